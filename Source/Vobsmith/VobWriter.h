#pragma once
// VobWriter: the output side of the composer. It checks and resolves the
// output name of a run (VIDEO_TS.VOB, VTS_nn_0.VOB, VTS_nn_1.VOB), holds up
// to sixty-four sectors that the composer builds in place (a write per 128
// KiB rather than per ten sectors: the calls showed in every build), and
// writes them out, continuing a title domain in VTS_nn_2.VOB .. VTS_nn_9.VOB
// whenever a file reaches 0x3FFFF800 bytes (split inside a flush, at
// exactly that size).
//
// Copying a VOB into the page cache took as long as composing it, on the
// same thread: a flush hands its buffer to a writing thread of the writer's
// own and the composer goes on in the next of a ring of buffers, waiting
// only when the whole ring waits to be written. The writes keep their order,
// so the files hold what writing on the composer's thread gave. Where a
// flush ends a file (its size limit, the last of the nine) is settled at the
// flush, as before; a write that fails on the writing thread makes every
// later flush and Finish fail, writes nothing after it, and names its file
// (FailedPath). Without a thread to be had the writes run at the flush.
//
// The build flushes every VOB to the disk before it puts the disc in place;
// so that this flush finds little left to write, the writer starts the
// disk's writing of each VOB_WRITEBACK_BYTES written (a hint to the system,
// whose failure changes nothing) while it goes on composing.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Base/DvdNumbers.h"

namespace Vobsmith {

inline constexpr std::uint64_t VOB_FILE_LIMIT = 0x3FFFF800;
inline constexpr std::size_t VOB_BUFFER_BYTES = 64 * Discaro::Dvd::PACK_SIZE + 160;
inline constexpr std::uint64_t VOB_WRITEBACK_BYTES = 8 << 20;
// Buffers in the ring: a megabyte on its way to the page cache.
inline constexpr int VOB_BUFFER_RING = 8;
// Buffers handed on before the writing thread is woken: woken for each, it
// wrote one and slept again, a wake-up and a switch of threads every 128 KiB
// that on a busy machine made the composer wait its turn for a processor
// thousands of times a gigabyte. A flush that must wait for its buffer, and
// the end, wake it for whatever is handed on.
inline constexpr std::size_t VOB_WAKE_JOBS = VOB_BUFFER_RING / 2;

class VobWriter {
public:
    VobWriter();
    ~VobWriter();
    VobWriter(const VobWriter&) = delete;
    VobWriter& operator=(const VobWriter&) = delete;

    // 1 when the name is accepted (the file to write is then OutputPath()).
    int SetOutputName(const std::string& path);
    // Creates OutputPath() anew; 1 on success. An open writer is closed first.
    int Open();
    // Waits for the writes handed on, then closes the file.
    void Close();
    int IsOpen() const { return fd_ >= 0 ? 1 : 0; }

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

    // Hands the buffer up to the cursor on to be written; the buffer is
    // emptied either way. 0 when the bytes have nowhere to go (the last file
    // is full, the next cannot be made) or a write handed on before failed.
    int Flush();
    // Waits until everything handed on is written; 0 when a write failed.
    int Finish();
    // The file a failed write was meant for (else the file being written).
    std::string FailedPath() const;
    // The failed write's errno, 0 while none failed.
    int WriteError() const;

    const std::string& OutputPath() const { return outputPath_; }
    int SplitMode() const { return splitMode_; }
    // Test hook: the size at which a file is continued.
    void SetFileLimitForTest(std::uint64_t limit) { limit_ = limit; }

private:
    // One write (or, with no bytes, the closing of a file whose writes went
    // before), in the order handed on.
    struct Job {
        int fd = -1;
        const unsigned char* data = nullptr;
        std::size_t count = 0;
        std::int64_t at = 0; // where in the file the bytes go
        int slot = -1; // the ring's buffer the bytes lie in
        bool close = false;
        std::string path;
    };

    // Queues the bytes for the file being written, continuing it in the
    // next file at the limit; 0 where the bytes have nowhere to go.
    int Queue(const unsigned char* bytes, std::size_t count, int slot);
    void Hand(Job job);
    // Runs one job on the writing thread (or the caller's without one).
    void Do(const Job& job);
    void Write();
    // Starts the disk's writing of what was written since the last start.
    void StartWriteback(int fd, std::int64_t end);
    void StopThread();

    std::string outputPath_;
    std::string folder_;
    std::string requestedPath_;
    int splitMode_ = 0;
    std::uint16_t packBytes_ = 0;
    unsigned char* cursor_;
    unsigned char* buffer_; // the ring's buffer being composed in
    int current_ = 0;
    std::unique_ptr<unsigned char[]> ring_;
    std::uint64_t limit_ = VOB_FILE_LIMIT;
    int fd_ = -1; // of the file being written (closed by the writing thread once its writes are done)
    std::uint64_t fileBytes_ = 0; // handed on for it

    // Shared with the writing thread, under lock_.
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    int inUse_[VOB_BUFFER_RING] = {}; // jobs not yet done per buffer
    bool busy_ = false; // a job is being done
    bool stop_ = false;
    int error_ = 0;
    std::string failedPath_;
    std::thread thread_;
    bool threaded_ = false;

    // The writing thread's own (the caller's without one).
    int writebackFd_ = -1;
    std::int64_t writebackFrom_ = 0;
};

} // namespace Vobsmith
