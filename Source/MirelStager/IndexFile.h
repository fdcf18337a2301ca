#pragma once
// The open file under an index or pack file. Every field is still one
// transfer of exactly its size, but the transfers go through a buffer, so an
// index of thousands of GOPs is not thousands of system calls; the bytes on
// file are the same. Writers hold the file exclusively and publish it by
// renaming a temporary file over the target when it is complete, so a reader
// never sees a half-written index; readers take a shared lock, so a file that
// is being replaced in place by someone else cannot be opened.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace MirelStager {

class IndexFile {
public:
    enum class Mode { Read, Write };
    IndexFile() = default;
    ~IndexFile();
    IndexFile(const IndexFile&) = delete;
    IndexFile& operator=(const IndexFile&) = delete;

    // Read: an existing regular file. Write: a new file replacing the target
    // when Commit is called. Both fail with false.
    bool Open(const std::string& path, Mode mode);
    bool IsOpen() const { return fd_ >= 0; }

    // Returns how many bytes were transferred: fewer than asked means the
    // file ended (read) or the disc refused them (write).
    std::size_t Read(void* data, std::size_t size);
    std::size_t Write(const void* data, std::size_t size);
    // Write mode, before the first Write: allocates `size` bytes on disc for
    // the file and makes it that long, so that a disc too full for the whole
    // file fails here and not part way through. False when the space cannot
    // be had; the writes then fill the allocated space from the start.
    bool Reserve(std::uint64_t size);
    // Read mode: bytes not yet read. A count read from a file can be checked
    // against it before anything is sized from it.
    std::uint64_t Remaining() const { return size_ - consumed_; }

    // How a written file reaches the disc before it is renamed into place:
    // synced, or left to the system's write-back, for a file that can be
    // made again and whose reader refuses it cut short (a crash can leave
    // the renamed file without all its bytes).
    enum class Durability { Synced, WriteBack };
    // Write mode: flushes, syncs as asked and renames into place; false on
    // failure (the target is then untouched and the temporary file gone).
    bool Commit(Durability durability = Durability::Synced);
    // Drops a write without touching the target, or closes a read.
    void Close();

private:
    bool Flush();

    int fd_ = -1;
    Mode mode_ = Mode::Read;
    bool failed_ = false;
    std::string path_;
    std::string temporary_;
    std::vector<std::uint8_t> buffer_;
    std::size_t begin_ = 0; // read position inside buffer_
    std::size_t end_ = 0; // valid bytes in buffer_
    std::uint64_t size_ = 0;
    std::uint64_t consumed_ = 0;
};

} // namespace MirelStager
