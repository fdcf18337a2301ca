#pragma once
// VobWriter: the output side of the composer. It checks and resolves the
// output name of a run (VIDEO_TS.VOB, VTS_nn_0.VOB, VTS_nn_1.VOB), holds up
// to sixty-four sectors that the composer builds in place (a write per 128
// KiB rather than per ten sectors: the calls showed in every build), and
// writes them out, continuing a title domain in VTS_nn_2.VOB .. VTS_nn_9.VOB
// whenever a file reaches 0x3FFFF800 bytes (split inside a flush, at
// exactly that size).
//
// The build flushes every VOB to the disk before it puts the disc in place;
// so that this flush finds little left to write, the writer starts the
// disk's writing of each VOB_WRITEBACK_BYTES written (a hint to the system,
// whose failure changes nothing) while it goes on composing.
#include <cstdint>
#include <string>

#include "Base/DvdNumbers.h"
#include "WorkFile.h"

namespace Vobsmith {

inline constexpr std::uint64_t VOB_FILE_LIMIT = 0x3FFFF800;
inline constexpr std::size_t VOB_BUFFER_BYTES = 64 * Discaro::Dvd::PACK_SIZE + 160;
inline constexpr std::uint64_t VOB_WRITEBACK_BYTES = 8 << 20;

class VobWriter : public WorkFile {
public:
    VobWriter();
    ~VobWriter() override;

    // 1 when the name is accepted (the file to write is then OutputPath()).
    int SetOutputName(const std::string& path);
    int Open();

    void PutByte(unsigned value) { *cursor_++ = static_cast<unsigned char>(value); }
    void PutBytes(const void* source, std::size_t count);
    void PutUInt16BE(unsigned value);
    void PutUInt32BE(std::uint32_t value);
    unsigned char PeekByte(std::ptrdiff_t index) const { return cursor_[index]; }
    void Skip(std::ptrdiff_t count) { cursor_ += count; }
    unsigned char* Cursor() { return cursor_; }
    void SetCursor(unsigned char* position) { cursor_ = position; }
    // Bytes left in the buffer from the cursor on.
    std::size_t Room() const { return static_cast<std::size_t>(buffer_ + VOB_BUFFER_BYTES - cursor_); }

    void CountPackBytes(unsigned count) { packBytes_ = static_cast<std::uint16_t>(packBytes_ + count); }
    std::uint16_t PackBytes() const { return packBytes_; }
    void SetPackBytes(unsigned value) { packBytes_ = static_cast<std::uint16_t>(value); }

    // Writes the buffer up to the cursor; the buffer is emptied either way.
    int Flush();
    int WriteBytes(const void* data, std::size_t count);

    const std::string& OutputPath() const { return outputPath_; }
    int SplitMode() const { return splitMode_; }
    // Test hook: the size at which a file is continued.
    void SetFileLimitForTest(std::uint64_t limit) { limit_ = limit; }

private:
    // Starts the writing to the disk of what was written since the last start.
    void StartWriteback(std::int64_t end);

    std::string outputPath_;
    std::string folder_;
    std::string requestedPath_;
    int splitMode_ = 0;
    std::uint16_t packBytes_ = 0;
    unsigned char* cursor_;
    unsigned char buffer_[VOB_BUFFER_BYTES];
    std::uint64_t limit_ = VOB_FILE_LIMIT;
    std::int64_t writebackFrom_ = 0; // of the open file
};

} // namespace Vobsmith
