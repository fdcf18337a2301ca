#include "FileInternal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Base/UniqueFd.h"
#include "FileLogHook.h"
#include "FileSystem/VolumeQuery.h"

namespace Varnis::FileInternal {

void LogFailure(const char16_t* operation, const LString& path, int err)
{
    // The system text is appended as it comes, ending in CR LF like the
    // message texts the log format was made for.
    char buffer[256];
    const char* text = ::strerror_r(err, buffer, sizeof buffer);
    LString line(operation);
    line.Append(u" to '");
    line.Append(path);
    line.Append(u"' failed. cause : ");
    line.Append(LString(Utf8ToUtf16(std::string(text) + "\r\n")));
    LogFileFailure(line);
}

void LogDeleted(const LString& path)
{
    LString line(u"Delete file succeeded. (");
    line.Append(path);
    line.Append(u")\n");
    LogFileFailure(line);
}

bool DeleteLogged(const LString& path)
{
    if (::unlink(ToNative(path).c_str()) == 0) {
        LogDeleted(path);
        return true;
    }
    LogFailure(u"DeleteFile", path, errno);
    return false;
}

LString MakeAbsolute(const LString& path)
{
    std::string native = ToNative(path);
    if (native.empty()) return path;
    if (native[0] != '/') {
        std::vector<char> cwd(4096);
        while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
            if (errno != ERANGE) return path;
            cwd.resize(cwd.size() * 2);
        }
        native = std::string(cwd.data()) + "/" + native;
    }
    const bool trailing = native.size() > 1 && native.back() == '/';
    std::vector<std::string> parts;
    std::string::size_type pos = 0;
    while (pos <= native.size()) {
        std::string::size_type next = native.find('/', pos);
        if (next == std::string::npos) next = native.size();
        const std::string part = native.substr(pos, next - pos);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = next + 1;
    }
    std::string result;
    for (const std::string& part : parts) {
        result.push_back('/');
        result.append(part);
    }
    if (result.empty() || trailing) result.push_back('/');
    return FromNative(result);
}

LString FolderOf(const LString& path)
{
    const std::u16string& text = path.str();
    const std::u16string::size_type slash = text.rfind(u'/');
    if (slash == std::u16string::npos) return LString(u".");
    return LString(slash == 0 ? std::u16string(u"/") : text.substr(0, slash));
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool CopyFileExclusive(const std::string& source, const std::string& destination)
{
    // Non-blocking so that a pipe with no writer cannot hold the open; only
    // regular files are copied (a pipe or a device has no end to copy to).
    const Discaro::UniqueFd in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!in) return false;
    struct stat st;
    if (::fstat(in.get(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    Discaro::UniqueFd out(
        ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777));
    if (!out) return false;
    bool ok = true;
    // As large as the file (up to 1 MiB) and never cleared: the settings and
    // schema files copied at every build are a few KiB.
    const auto size = static_cast<std::size_t>(std::clamp<off_t>(st.st_size + 1, 4096, 1 << 20));
    const auto buffer = std::make_unique_for_overwrite<char[]>(size);
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer.get(), size);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (!WriteAll(out.get(), buffer.get(), static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    int err = errno;
    if (ok) {
        // The copy keeps the time of the last change, as copies here always have.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out.get(), times);
    }
    if (!out.close() && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(destination.c_str());
        errno = err;
    }
    return ok;
}

bool CopyFileReplacing(const std::string& source, const std::string& destination)
{
    struct stat from, to;
    if (::stat(source.c_str(), &from) != 0) return false;
    // The file the copy would stand in is the source itself: it is kept as it
    // is, since removing it first would lose the only copy.
    if (::lstat(destination.c_str(), &to) == 0 && from.st_dev == to.st_dev && from.st_ino == to.st_ino) return true;
    // The copy is made whole under a name of its own beside the destination
    // and then renamed over it, which replaces a link standing there, never
    // what the link names.
    const std::size_t slash = destination.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : destination.substr(0, slash + 1);
    const std::string leaf = slash == std::string::npos ? destination : destination.substr(slash + 1);
    std::string beside;
    for (int attempt = 0;; ++attempt) {
        beside = folder + "." + leaf + ".copy-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        if (CopyFileExclusive(source, beside)) break;
        if (errno != EEXIST || attempt >= 100) return false;
    }
    if (::rename(beside.c_str(), destination.c_str()) != 0) {
        const int err = errno;
        ::unlink(beside.c_str());
        errno = err;
        return false;
    }
    return true;
}

bool ClearNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ((flags & O_NONBLOCK) == 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0);
}

char16_t ToLower(char16_t c)
{
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 0x20);
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return static_cast<char16_t>(c + 0x20);
    if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 0x20);
    if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 0x50);
    return c;
}

char16_t ToUpper(char16_t c)
{
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
    return c;
}

bool FolderIsEmpty(const LString& path)
{
    DIR* dir = ::opendir(ToNative(path).c_str());
    if (dir == nullptr) return false;
    bool empty = true;
    while (const dirent* d = ::readdir(dir)) {
        if (!IsDotEntry(d->d_name)) {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

bool AvailableBytes(const LString& path, std::uint64_t& bytes)
{
    Discaro::FileSystem::VolumeSpace space;
    if (!Discaro::FileSystem::CurrentVolumeQuery().GetSpace(ToNative(path), space)) return false;
    bytes = space.availableBytes;
    return true;
}

} // namespace Varnis::FileInternal
