#pragma once
// Output files are always made new. A file opened for writing by its name
// would follow a link planted in its place (by anybody who may write in the
// folder) and overwrite what the link names; so the name is created with
// O_EXCL | O_NOFOLLOW. A file of this user's standing there (an earlier
// run's, or this one's being written again) is removed first; a link, or a
// file of somebody else's, is refused and named on standard error.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace Discaro {

// A descriptor open for writing on a new, empty file (mode 0644 before the
// umask), or -1 with errno set (ELOOP: a link stands there; EEXIST:
// somebody else's file or something other than a file does).
inline int OpenNewFile(const std::string& path, bool readToo = false)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd =
            ::open(path.c_str(), (readToo ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) return fd;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue; // gone meanwhile
        if (S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            std::fprintf(stderr, "%s: refusing to write through %s: it is %s\n", program_invocation_short_name,
                         path.c_str(), S_ISLNK(st.st_mode) ? "a link" : "not a file of this user's");
            errno = S_ISLNK(st.st_mode) ? ELOOP : EEXIST;
            return -1;
        }
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
    }
    errno = EEXIST;
    return -1;
}

// std::fopen for a mode that starts with 'w' ("w", "wb", "w+"), made new as
// above; any other mode is opened as std::fopen does.
inline std::FILE* FopenNew(const std::string& path, const char* mode)
{
    if (mode == nullptr || mode[0] != 'w') return std::fopen(path.c_str(), mode);
    const bool readToo = std::strchr(mode, '+') != nullptr;
    const int fd = OpenNewFile(path, readToo);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, readToo ? "w+e" : "we");
    if (f == nullptr) ::close(fd);
    return f;
}

} // namespace Discaro
