/*
 * Chooses the format class for a picture source and creates an empty object of it. Plain paths are
 * judged by extension, file parts and memory blocks by their first bytes; both ways end in a
 * format code that CreateByFormat turns into an object. The Create functions leave the source
 * unopened, so a caller must still call Open and Read, as LoadFromFile does. A separate probe
 * tells motion JPEG movies from others by their header.
 */
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "TImage.h"
#include "TImageBmp.h"
#include "TImageJpeg.h"
#include "TImagePng.h"
#include "TImageTiff.h"
#include "TPictureSource.h"
#include "TShellItem.h"

namespace {

bool isDirectory(const char* path)
{
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Read-only and non-blocking, so that a FIFO named like a picture cannot hang
// the factory; -1 for anything but a regular file.
int openRegular(const char* path)
{
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A failed query counts as size 0, which CreateFromFile then refuses as too small.
std::uint64_t fileSize(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

} // namespace

// Code 0 falls to the default, so callers can pass on the result of a failed detection unchecked
// and get null.
TImage* TImage::CreateByFormat(int format)
{
    switch (format) {
    case kFormatPng: return new TImagePng();
    case kFormatTiff: return new TImageTiff(1);
    case kFormatJpeg: return new TImageJpeg(84);
    case kFormatBmp: return new TImageBmp();
    default: return nullptr;
    }
}

int TImage::GetFormatFromExtension(const char* path)
{
    if (!path || isDirectory(path)) return 0;
    std::string_view text(path);
    // Only the last path component is searched for a dot: "/a.b/c" has no extension, although a
    // folder in it has a dot.
    std::size_t slash = text.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
    std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return 0;
    std::string extension(name.substr(dot));
    static const struct {
        const char* extension;
        int format;
    } table[] = {{".BMP", kFormatBmp},  {".JPG", kFormatJpeg},  {".JPEG", kFormatJpeg}, {".JPE", kFormatJpeg},
                 {".TIF", kFormatTiff}, {".TIFF", kFormatTiff}, {".PNG", kFormatPng}};
    for (const auto& entry : table)
        if (::strcasecmp(extension.c_str(), entry.extension) == 0) return entry.format;
    return 0;
}

int TImage::GetFormatFromSignature(const void* data, DWORD length)
{
    if (TImageBmp::IsBmp(data, length)) return kFormatBmp;
    if (TImageJpeg::IsJpeg(data, length)) return kFormatJpeg;
    if (TImageTiff::IsTiff(data, length)) return kFormatTiff;
    if (TImagePng::IsPng(data, length)) return kFormatPng;
    return 0;
}

const char* TImage::GetExtensionFromSignature(const void* data, DWORD length)
{
    switch (GetFormatFromSignature(data, length)) {
    case kFormatBmp: return "bmp";
    case kFormatJpeg: return "jpg";
    case kFormatTiff: return "tif";
    case kFormatPng: return "png";
    default: return "";
    }
}

TImage* TImage::CreateFromFile(const char* source)
{
    if (!source) return nullptr;
    std::string_view text(source);
    // The last comma or dot decides how the text is read. "a,b.bmp" ends with a dot and is a plain
    // path; "a.bmp,100,2000" ends with a comma and splits into a.bmp, offset 100 and length 2000.
    std::size_t last = text.find_last_of(",.");
    if (last != std::string_view::npos && text[last] == ',') {
        std::size_t previous = last == 0 ? std::string_view::npos : text.substr(0, last).find_last_of(",.");
        // Both numbers are required: in "a.bmp,100" the separator before the comma is the dot, so
        // the result is null.
        if (previous == std::string_view::npos || text[previous] != ',') return nullptr;
        const std::string path(text.substr(0, previous));
        // The conversion stops at the second comma, so the offset needs no copy of its own.
        const auto offset = static_cast<DWORD>(std::strtoll(source + previous + 1, nullptr, 10));
        const auto length = static_cast<DWORD>(std::strtoll(source + last + 1, nullptr, 10));
        return CreateFromFilePart(path.c_str(), offset, length);
    }
    const int format = GetFormatFromExtension(source);
    if (format == 0) return nullptr;
    const int fd = openRegular(source);
    if (fd < 0) return nullptr;
    const std::uint64_t size = fileSize(fd);
    ::close(fd);
    if ((size & 0xFFFFFFFFu) < 32) return nullptr;
    return CreateByFormat(format);
}

TImage* TImage::CreateFromFilePart(const char* path, DWORD offset, DWORD length)
{
    TMappedFile file(path);
    if (!file.IsOpen()) return nullptr;
    // The offset is checked first so that the subtraction cannot wrap. With 100 bytes, offset 90
    // and length 20, 20 exceeds the remaining 10 and the part is refused.
    if (offset > file.GetSize() || length > file.GetSize() - offset) return nullptr;
    return CreateByFormat(GetFormatFromSignature(file.GetData() + offset, length));
}

TImage* TImage::CreateFromMemory(const void* data, DWORD length)
{
    return CreateByFormat(GetFormatFromSignature(data, length));
}

TImage* TImage::CreateFromPidl(const void* idList)
{
    if (!idList) return nullptr;
    TShellItem item(static_cast<const ITEMIDLIST*>(idList));
    TString path;
    if (!item.GetPath(path) || ::access(path.GetBuffer(), F_OK) != 0) return nullptr;
    return CreateFromFile(path.GetBuffer());
}

HRESULT TImage::LoadFromFile(const char* path, TImage** picture)
{
    if (!picture) return E_FAIL;
    *picture = CreateFromFile(path);
    if (!*picture) return E_FAIL;
    // The same text goes to CreateFromFile and Open. Only a fully read picture reaches the caller,
    // who then owns it; otherwise it is deleted and null is stored.
    if (SUCCEEDED((*picture)->Open(path, kSourceFile, static_cast<DWORD>(-1), 0)) && SUCCEEDED((*picture)->Read(0)))
        return S_OK;
    delete *picture;
    *picture = nullptr;
    return E_FAIL;
}

int TImage::GetAviFormat(const char* path)
{
    const int fd = path ? openRegular(path) : -1;
    if (fd < 0) return kMovieOther;
    BYTE head[256];
    std::size_t got = 0;
    // A read may return fewer bytes than asked for, so it is repeated until the block is full, the
    // file ends or an error occurs.
    while (got < sizeof head) {
        ssize_t n = ::read(fd, head + got, sizeof head - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got < sizeof head) return kMovieOther;
    auto at = [&](std::size_t offset, const char* four) { return std::memcmp(head + offset, four, 4) == 0; };
    // These fixed offsets hold when the main header follows "hdrl" directly: its 56 bytes of data
    // start at 32, so the next list is at 32 + 56 = 88.
    if (!at(0, "RIFF") || !at(8, "AVI ") || !at(12, "LIST") || !at(20, "hdrl") || !at(88, "LIST") || !at(96, "strl"))
        return kMovieOther;
    // Offset 112 is the codec code of the first stream header, compared without regard to case.
    return ::strncasecmp(reinterpret_cast<const char*>(head + 112), "mjpg", 4) == 0 ? kMovieMotionJpeg : kMovieOther;
}
