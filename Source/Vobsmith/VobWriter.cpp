/*
 * Collects output bytes in a ring of buffers and writes them to the VOB file on a thread of its
 * own. SetOutputName comes first, then Open; the Put calls fill the current buffer, and Flush
 * hands it on as a job and moves to the next one. The caller's thread and the writer share the job
 * queue, the use counts of the buffers and the first error, all under one lock. A write error
 * therefore shows up late, at a later Flush or at Finish, and stays until the next Open.
 */
#include "VobWriter.h"

#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

#include "Base/NewFile.h"

namespace Vobsmith {

VobWriter::VobWriter() : ring_(std::make_unique<unsigned char[]>(VOB_BUFFER_RING * VOB_BUFFER_BYTES))
{
    buffer_ = ring_.get();
    cursor_ = buffer_;
}

// Close also joins the thread; destroying a std::thread that is still joinable would end the
// process.
VobWriter::~VobWriter()
{
    Close();
}

// The cursor moves without a check, so the caller must Flush before the buffer's VOB_BUFFER_BYTES
// are used up.
void VobWriter::PutBytes(const void* source, std::size_t count)
{
    std::memcpy(cursor_, source, count);
    cursor_ += count;
}

void VobWriter::PutUInt16BE(unsigned value)
{
    PutByte(value >> 8);
    PutByte(value);
}

void VobWriter::PutUInt32BE(std::uint32_t value)
{
    PutByte(value >> 24);
    PutByte(value >> 16);
    PutByte(value >> 8);
    PutByte(value);
}

// Takes VIDEO_TS or VTS_nn_0 and VTS_nn_1, in any case and with or without .VOB, and builds the
// upper-case file name. "/out/vts_03_1" becomes "/out/VTS_03_1.VOB". Split mode 1 keeps to a
// single file; mode 2, for names ending in _1, lets Queue go on to further files. 0 means the name
// was refused.
int VobWriter::SetOutputName(const std::string& path)
{
    requestedPath_ = path;
    const std::size_t slash = path.rfind('/');
    // Without a folder the name would land wherever the process happens to run.
    if (slash == std::string::npos) return 0;
    folder_ = path.substr(0, slash + 1);
    const std::string name = path.substr(slash + 1);
    if (name.size() > 12) return 0;
    auto is = [&](const char* text) { return ::strcasecmp(name.c_str(), text) == 0; };
    if (is("VIDEO_TS") || is("VIDEO_TS.VOB")) {
        outputPath_ = folder_ + "VIDEO_TS.VOB";
        splitMode_ = 1;
        return 1;
    }
    if (name.size() < 8 || ::strncasecmp(name.c_str(), "VTS_", 4) != 0) return 0;
    const std::string tail = name.substr(6);
    if (!(::strcasecmp(tail.c_str(), "_0") == 0 || ::strcasecmp(tail.c_str(), "_0.VOB") == 0 ||
          ::strcasecmp(tail.c_str(), "_1") == 0 || ::strcasecmp(tail.c_str(), "_1.VOB") == 0))
        return 0;
    const std::string nn = name.substr(4, 2);
    if (nn < "01" || nn > "99") return 0;
    outputPath_ = folder_ + "VTS_" + name.substr(4, 4) + ".VOB";
    splitMode_ = name[7] == '0' ? 1 : 2;
    return 1;
}

int VobWriter::Open()
{
    Close();
    current_ = 0;
    buffer_ = ring_.get();
    cursor_ = buffer_;
    packBytes_ = 0;
    fileBytes_ = 0;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        error_ = 0;
        failedPath_.clear();
    }
    fd_ = Discaro::OpenNewFile(outputPath_);
    if (fd_ < 0) return 0;
    try {
        thread_ = std::thread([this] { Write(); });
        threaded_ = true;
    } catch (const std::system_error&) {
        threaded_ = false; // the writes run at the flush
    }
    return 1;
}

// The descriptor is closed by a job, so it stays valid for the writes queued before it. Bytes put
// since the last Flush are not written, so Flush first. The error is kept and can still be asked
// for afterwards.
void VobWriter::Close()
{
    if (fd_ >= 0) {
        Job last;
        last.fd = fd_;
        last.close = true;
        Hand(std::move(last));
        fd_ = -1;
    }
    StopThread();
}

void VobWriter::StopThread()
{
    if (!threaded_) return;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join(); // after the jobs handed on
    threaded_ = false;
    stop_ = false;
}

void VobWriter::Hand(Job job)
{
    // Without a thread the write is finished on return, so the buffer never needs to be marked as
    // in use.
    if (!threaded_) {
        Do(job);
        return;
    }
    bool wake = false;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        if (job.slot >= 0) ++inUse_[job.slot];
        // Waking the writer for a batch saves switches between threads. Jobs short of a batch may
        // lie in the queue until Flush or Finish needs them and wakes it.
        wake = job.close || jobs_.size() + 1 >= VOB_WAKE_JOBS;
        jobs_.push_back(std::move(job));
    }
    if (wake) changed_.notify_all();
}

// The lock is released only while a job is being done, so the caller can go on queueing. busy_
// stands for the job that has left the queue but is not yet finished; without it Finish could
// return too early.
void VobWriter::Write()
{
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        changed_.wait(hold, [&] { return stop_ || !jobs_.empty(); });
        if (jobs_.empty()) return; // stopped, and every job done
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        hold.unlock();
        Do(job);
        hold.lock();
        busy_ = false;
        if (job.slot >= 0) --inUse_[job.slot];
        changed_.notify_all();
    }
}

void VobWriter::Do(const Job& job)
{
    if (job.close) {
        // The system may give the same descriptor number to the next file, which must not inherit
        // this file's write-back position.
        if (writebackFd_ == job.fd) writebackFd_ = -1;
        ::close(job.fd);
        return;
    }
    {
        // Nothing is written after a failed write, as a writer that stopped
        // at the failure would not have.
        const std::lock_guard<std::mutex> hold(lock_);
        if (error_ != 0) return;
    }
    std::size_t done = 0;
    int error = 0;
    // write may take fewer bytes than asked, so the loop goes on with the rest. A result of 0 is
    // treated as EIO, as it could otherwise repeat forever.
    while (done < job.count) {
        const ssize_t n = ::write(job.fd, job.data + done, job.count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (error != 0) {
        const std::lock_guard<std::mutex> hold(lock_);
        error_ = error;
        failedPath_ = job.path;
        return;
    }
    StartWriteback(job.fd, job.at + static_cast<std::int64_t>(job.count));
}

// Asks the kernel to start writing out the finished range without waiting for it, so that
// unwritten pages do not pile up. Smaller amounts are left until VOB_WRITEBACK_BYTES have
// gathered.
void VobWriter::StartWriteback(int fd, std::int64_t end)
{
    if (fd != writebackFd_) {
        writebackFd_ = fd;
        writebackFrom_ = 0;
    }
    if (end - writebackFrom_ < static_cast<std::int64_t>(VOB_WRITEBACK_BYTES)) return;
    ::sync_file_range(fd, writebackFrom_, end - writebackFrom_, SYNC_FILE_RANGE_WRITE);
    writebackFrom_ = end;
}

// Queues the bytes for the current file and splits them where the size limit falls. With a limit
// of 1000, 900 bytes so far and 300 more, 100 go to the old file and 200 to the next. Both jobs
// then use the same buffer, which is why inUse_ is a count. fileBytes_ counts bytes handed on, not
// yet those on disk.
int VobWriter::Queue(const unsigned char* bytes, std::size_t count, int slot)
{
    if (fd_ < 0) return 0;
    auto write = [&](const unsigned char* from, std::size_t n) {
        Job job;
        job.fd = fd_;
        job.data = from;
        job.count = n;
        job.at = static_cast<std::int64_t>(fileBytes_);
        job.slot = slot;
        // The path travels with the job, since outputPath_ may already name the next file when the
        // write fails.
        job.path = outputPath_;
        Hand(std::move(job));
        fileBytes_ += n;
    };
    if (fileBytes_ + count <= limit_) {
        write(bytes, count);
        return 1;
    }
    const std::size_t first = static_cast<std::size_t>(limit_ - fileBytes_);
    if (first > 0) write(bytes, first);
    if (splitMode_ == 1) return 0;
    const std::string current = OutputPath();
    // "VTS_nn_d.VOB": the digit sits four from the end.
    if (current.size() < 5) return 0;
    const char digit = current[current.size() - 5];
    // Files run from _1 to _9, so a full _9 has no successor: VTS_03_1.VOB is followed by
    // VTS_03_2.VOB.
    if (digit < '1' || digit >= '9') return 0;
    outputPath_ = folder_ + current.substr(current.rfind('/') + 1, 7) + static_cast<char>(digit + 1) + ".VOB";
    Job full;
    full.fd = fd_;
    full.close = true;
    Hand(std::move(full));
    fileBytes_ = 0;
    fd_ = Discaro::OpenNewFile(outputPath_);
    if (fd_ < 0) return 0;
    write(bytes + first, count - first);
    return 1;
}

int VobWriter::Flush()
{
    const std::size_t count = static_cast<std::size_t>(cursor_ - buffer_);
    int ok = 1;
    if (count > 0) {
        ok = Queue(buffer_, count, current_);
        // The next buffer of the ring, once the writes from it are done.
        current_ = (current_ + 1) % VOB_BUFFER_RING;
        buffer_ = ring_.get() + static_cast<std::size_t>(current_) * VOB_BUFFER_BYTES;
    }
    {
        std::unique_lock<std::mutex> hold(lock_);
        if (inUse_[current_] != 0) changed_.notify_all(); // what waits to be written, short of a batch
        // The ring limits how far the caller can run ahead: if the next buffer still waits to be
        // written, Flush blocks here. Reusing it sooner would overwrite bytes the writer has yet
        // to read.
        changed_.wait(hold, [&] { return inUse_[current_] == 0; });
        if (error_ != 0) ok = 0;
    }
    cursor_ = buffer_;
    packBytes_ = 0;
    return ok;
}

// Waits until everything handed on has been written and reports whether an error has occurred
// since Open. It does not hand on the current buffer; that is up to Flush.
int VobWriter::Finish()
{
    std::unique_lock<std::mutex> hold(lock_);
    if (!jobs_.empty()) changed_.notify_all();
    changed_.wait(hold, [&] { return jobs_.empty() && !busy_; });
    return error_ == 0 ? 1 : 0;
}

std::string VobWriter::FailedPath() const
{
    const std::lock_guard<std::mutex> hold(lock_);
    // With no write error this is the current name, which also fits a file that could not be
    // opened, as the name is set before the attempt.
    return error_ != 0 ? failedPath_ : outputPath_;
}

int VobWriter::WriteError() const
{
    const std::lock_guard<std::mutex> hold(lock_);
    return error_;
}

} // namespace Vobsmith
