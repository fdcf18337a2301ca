/*
 * Reads and changes a file's write permission, takes advisory locks and finds a file's age through
 * direct system calls. SetReadOnly reads the current mode, has ReadOnlyMode work out the new one
 * and calls chmod only when the two differ. A failed system call comes back as false.
 */
#include "FileAccess.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

namespace Discaro::FileSystem {

namespace {
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
} // namespace

unsigned ReadOnlyMode(unsigned mode, bool readOnly)
{
    // The file-type bits of st_mode are dropped here. Setting turns 0764 into 0544; clearing then
    // gives 0744, since group write is not remembered.
    mode &= 07777;
    return readOnly ? (mode & ~kWriteBits) : (mode | S_IWUSR);
}

bool IsReadOnlyMode(unsigned mode)
{
    return (mode & kWriteBits) == 0;
}

bool IsReadOnly(const std::string& path, bool& readOnly)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    readOnly = IsReadOnlyMode(st.st_mode);
    return true;
}

bool SetReadOnly(const std::string& path, bool readOnly)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    const mode_t mode = st.st_mode & 07777;
    const mode_t wanted = ReadOnlyMode(mode, readOnly);
    if (wanted == mode) return true;
    return ::chmod(path.c_str(), wanted) == 0;
}

bool TryLock(int fd, LockKind kind)
{
    const int op = (kind == LockKind::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    int rc;
    do {
        rc = ::flock(fd, op);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool GetCreationTime(const std::string& path, std::int64_t& seconds)
{
    struct statx stx;
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &stx) != 0) return false;
    // statx succeeds even where no birth time is kept; the returned mask tells whether stx_btime
    // was filled.
    if (stx.stx_mask & STATX_BTIME) {
        seconds = stx.stx_btime.tv_sec;
    } else {
        seconds = stx.stx_mtime.tv_sec;
    }
    return true;
}

} // namespace Discaro::FileSystem
