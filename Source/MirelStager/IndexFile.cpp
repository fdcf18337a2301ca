/*
 * Passes file transfers through one 64 KiB buffer over a POSIX descriptor. When reading, begin_ to
 * end_ is the part not yet handed out; when writing, end_ counts the bytes waiting for Flush. A
 * writer fills a temporary file that Commit renames over the target, while Close, also run by the
 * destructor and by Open, deletes it.
 */
#include "IndexFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace MirelStager {

namespace {
constexpr std::size_t kBufferSize = 64 * 1024;
} // namespace

IndexFile::~IndexFile()
{
    Close();
}

bool IndexFile::Open(const std::string& path, Mode mode)
{
    Close();
    mode_ = mode;
    path_ = path;
    failed_ = false;
    begin_ = end_ = 0;
    if (mode == Mode::Read) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return false;
        struct stat st { };
        // Checked on the open descriptor, so the answer concerns the very file that will be read.
        // A directory can be opened read-only and is turned away here.
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            Close();
            return false;
        }
        size_ = static_cast<std::uint64_t>(st.st_size);
        consumed_ = 0;
    } else {
        // Staying in the target's folder keeps the rename within one file system. mkostemp creates
        // the file with mode 0600, which fchmod then widens.
        temporary_ = path + ".XXXXXX";
        fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
        if (fd_ < 0) {
            temporary_.clear();
            return false;
        }
        ::fchmod(fd_, 0644);
    }
    try {
        buffer_.resize(kBufferSize);
    } catch (...) {
        Close();
        return false;
    }
    return true;
}

std::size_t IndexFile::Read(void* data, std::size_t size)
{
    auto* out = static_cast<std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < size && fd_ >= 0) {
        if (begin_ == end_) {
            ssize_t n;
            do {
                n = ::read(fd_, buffer_.data(), buffer_.size());
            } while (n < 0 && errno == EINTR);
            // End of file and a read error both end the loop; the caller sees only a short count.
            if (n <= 0) break;
            begin_ = 0;
            end_ = static_cast<std::size_t>(n);
        }
        std::size_t take = std::min(size - done, end_ - begin_);
        std::memcpy(out + done, buffer_.data() + begin_, take);
        begin_ += take;
        done += take;
    }
    consumed_ += done;
    return done;
}

std::size_t IndexFile::Write(const void* data, std::size_t size)
{
    if (fd_ < 0 || failed_) return 0;
    const auto* in = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < size) {
        // A full buffer is flushed only when more bytes arrive. The count returned is what the
        // buffer accepted, so a disc error may not show until a later Write or Commit.
        if (end_ == buffer_.size() && !Flush()) return done;
        std::size_t take = std::min(size - done, buffer_.size() - end_);
        std::memcpy(buffer_.data() + end_, in + done, take);
        end_ += take;
        done += take;
    }
    return done;
}

bool IndexFile::Reserve(std::uint64_t size)
{
    if (fd_ < 0 || mode_ != Mode::Write || failed_) return false;
    if (size == 0) return true;
    if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    // Lengthening alone would make a sparse file that claims no space:
    // the blocks are allocated, so a full disc answers now.
    int status;
    do {
        // posix_fallocate returns the error number and does not set errno. It rejects a length of
        // 0, hence the early return above.
        status = ::posix_fallocate(fd_, 0, static_cast<off_t>(size));
    } while (status == EINTR);
    return status == 0;
}

bool IndexFile::Flush()
{
    std::size_t at = 0;
    while (at < end_) {
        ssize_t n = ::write(fd_, buffer_.data() + at, end_ - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Sticky: later Write calls return 0 and Commit fails.
            failed_ = true;
            return false;
        }
        at += static_cast<std::size_t>(n);
    }
    end_ = 0;
    return true;
}

bool IndexFile::Commit(IndexFile::Durability durability)
{
    if (fd_ < 0 || mode_ != Mode::Write) return false;
    // The data must be flushed and synced before the rename, or a crash could leave the target
    // name on an incomplete file.
    bool ok = !failed_ && Flush() && (durability == Durability::WriteBack || ::fsync(fd_) == 0);
    ::close(fd_);
    fd_ = -1;
    if (ok) ok = ::rename(temporary_.c_str(), path_.c_str()) == 0;
    if (!ok) ::unlink(temporary_.c_str());
    temporary_.clear();
    return ok;
}

void IndexFile::Close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    begin_ = end_ = 0;
}

} // namespace MirelStager
