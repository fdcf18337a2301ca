#include "CaptureFiles.h"
#include "Base/DvdNumbers.h"

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "Events/Clock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdio.h>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

namespace Discaro::Capture {

std::uint32_t TickCount()
{
    return GetTickCount();
}

HRESULT CheckFileNamePattern(const std::string& t, IndexConversion conversion)
{
    // The pattern reaches snprintf as a C string: a NUL inside it would end
    // the pattern in the middle of a conversion.
    if (t.find('\0') != std::string::npos) return E_INVALIDARG;
    auto among = [](char c, std::string_view set) { return set.find(c) != std::string_view::npos; };
    int conversions = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '%') continue;
        if (i + 1 < t.size() && t[i + 1] == '%') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < t.size() && among(t[j], "-+ 0#")) ++j;
        // A file number never needs more than nine places; a wide field
        // would make a name of any length.
        const std::size_t digits = j;
        while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
        if (j - digits > 1) return E_INVALIDARG;
        if (j >= t.size() || !among(t[j], "diuxXo")) return E_INVALIDARG;
        if (++conversions > 1) return E_INVALIDARG;
        i = j;
    }
    if (conversion == IndexConversion::Required && conversions != 1) return E_INVALIDARG;
    return S_OK;
}

std::string FormatFileName(const std::string& pattern, std::uint32_t index)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int n = std::snprintf(nullptr, 0, pattern.c_str(), index);
    if (n < 0) return {};
    std::vector<char> out(static_cast<std::size_t>(n) + 1);
    std::snprintf(out.data(), out.size(), pattern.c_str(), index);
#pragma GCC diagnostic pop
    return std::string(out.data(), static_cast<std::size_t>(n));
}

std::u16string EscapePercent(const std::u16string& text)
{
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        out += c;
        if (c == u'%') out += u'%';
    }
    return out;
}

int CreateExclusive(const std::string& name, bool* direct)
{
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || !direct) return fd;
    // Asked after creation: a file system without direct I/O (tmpfs) refuses
    // the flag here, where a refused open would leave the new file behind.
    if (*direct) {
        const int flags = ::fcntl(fd, F_GETFL);
        *direct = flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_DIRECT) == 0;
    }
    return fd;
}

std::string UnfinishedName(const std::string& name)
{
    return name + ".part";
}

int CreateUnfinished(const std::string& name, bool* direct)
{
    struct stat st { };
    if (::lstat(name.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    const std::string unfinished = UnfinishedName(name);
    const int fd = CreateExclusive(unfinished, direct);
    // Held until the descriptor closes: a repair never takes a file that is
    // being written, and a writer that dies lets go of it.
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(unfinished.c_str());
        errno = error;
        return -1;
    }
    return fd;
}

bool FinishFile(const std::string& name)
{
    // Never over a file that appeared under the name meanwhile.
    return ::renameat2(AT_FDCWD, UnfinishedName(name).c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0;
}

std::vector<std::string> RepairLeftovers(const std::string& folder, const WholeBytes& whole)
{
    std::vector<std::string> kept;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return kept;
    constexpr std::string_view suffix = ".part";
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view n(e->d_name);
        if (n.size() > suffix.size() && n.substr(n.size() - suffix.size()) == suffix) names.emplace_back(n);
    }
    ::closedir(dir);
    for (const std::string& n : names) {
        const std::string path = (folder.empty() ? std::string() : folder + "/") + n;
        const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st { };
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            continue;
        }
        const long long keep = whole(fd, static_cast<std::uint64_t>(st.st_size));
        if (keep < 0) {
            ::close(fd);
            continue;
        }
        const std::string name = path.substr(0, path.size() - suffix.size());
        if (keep == 0) {
            ::unlink(path.c_str());
        } else if (::ftruncate(fd, static_cast<off_t>(keep)) == 0 && ::fsync(fd) == 0 && FinishFile(name)) {
            // Renamed while still locked: no other repair took it meanwhile.
            kept.push_back(name);
        }
        ::close(fd);
    }
    return kept;
}

long long WholeDvOrMpegBytes(int fd, std::uint64_t size)
{
    std::uint8_t head[4] = {};
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    if (got == 0) return 0;
    if (got != static_cast<ssize_t>(sizeof head)) return -1;
    // A DIF sequence's header block; bit 7 of its fourth byte: 625 lines.
    if (head[0] == 0x1F && (head[1] & 0xF0) == 0x00) {
        const std::uint64_t frame = (head[3] & 0x80) ? 144000 : 120000;
        return static_cast<long long>(size / frame * frame);
    }
    // A program stream's pack start.
    if (head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == ::Discaro::Dvd::PACK_START_CODE)
        return static_cast<long long>(size / ::Discaro::Dvd::PACK_SIZE * ::Discaro::Dvd::PACK_SIZE);
    return -1;
}

std::uint32_t DirectIoAlignment(const std::string& path)
{
    struct statx stx { };
    if (::statx(AT_FDCWD, path.empty() ? "." : path.c_str(), 0, STATX_DIOALIGN, &stx) == 0 &&
        (stx.stx_mask & STATX_DIOALIGN) && stx.stx_dio_offset_align != 0) {
        std::uint32_t align = std::max(stx.stx_dio_offset_align, stx.stx_dio_mem_align);
        // A power of two no larger than a page keeps the buffer's page alignment sufficient.
        if ((align & (align - 1)) == 0 && align <= 4096) return align;
    }
    return 4096;
}

bool WriteAll(int fd, const void* data, std::size_t length)
{
    auto* p = static_cast<const std::uint8_t*>(data);
    while (length > 0) {
        const ssize_t n = ::write(fd, p, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        p += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

void PostFileDone(const EventSink& sink, LONG code, const std::string& fileName, std::uint32_t index, struct tm* date)
{
    const std::u16string wide = Text::Utf8ToUtf16(fileName);
    auto* name = static_cast<char16_t*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(char16_t)));
    auto* info = static_cast<FileDoneInfo*>(CoTaskMemAlloc(sizeof(FileDoneInfo)));
    if (name && info && sink) {
        std::memcpy(name, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
        info->fileIndex = index;
        info->date = date;
        if (SUCCEEDED(sink(code, reinterpret_cast<LONG_PTR>(name), reinterpret_cast<LONG_PTR>(info)))) return;
    }
    CoTaskMemFree(name);
    CoTaskMemFree(info);
    CoTaskMemFree(date);
}

} // namespace Discaro::Capture
