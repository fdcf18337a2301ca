/*
 * Reads files through a plain POSIX descriptor, decodes them as little-endian 16-bit text and
 * turns a link file into the path it names. Opening a text reader consumes the byte order mark, so
 * the first ReadLine starts at the first real character. Failures come back as false or 0, and a
 * descriptor of -1 means nothing is open.
 */
#include "ThemeTextFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace Varnis::Stylestead {

LFileReader::LFileReader() : m_fd(-1)
{ }

LFileReader::~LFileReader()
{
    LFileReader::Close();
}

bool LFileReader::Open(const LFile& file)
{
    return Open(file.GetPathName());
}

bool LFileReader::Open(const LString& path)
{
    // The former file goes first, so a failed Open leaves the reader closed rather than on the old
    // file.
    Close();
    if (path.IsEmpty()) return false;
    const std::string native = path.GetMBCSString();
    m_fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    return m_fd >= 0;
}

void LFileReader::Close()
{
    if (m_fd >= 0) ::close(m_fd);
    // Makes a second Close do nothing, as when the destructor follows an explicit one.
    m_fd = -1;
}

bool LFileReader::Read(std::size_t count, void* buffer)
{
    if (m_fd < 0) return false;
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(m_fd, out + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        // 0 is the end of the file: a short file fails, though buffer may already hold its first
        // bytes.
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

bool LFileReader::Seek(std::int64_t position)
{
    if (m_fd < 0) return false;
    return ::lseek(m_fd, off_t(position), SEEK_SET) != off_t(-1);
}

bool LTextFileReader::Open(const LString& path)
{
    if (!LFileReader::Open(path)) return false;
    // The bytes FF FE give 0xFF | 0xFE << 8 = 0xFEFF; an empty file gives 0 and is refused too.
    if (ReadChar() != 0xFEFF) {
        Close();
        return false;
    }
    return true;
}

char16_t LTextFileReader::ReadChar()
{
    unsigned char bytes[2];
    if (!Read(2, bytes)) return 0;
    return char16_t(bytes[0] | (bytes[1] << 8));
}

bool LTextFileReader::ReadLine(LString& line)
{
    if (m_fd < 0) return false;
    std::u16string text;
    for (;;) {
        const char16_t unit = ReadChar();
        if (unit == 0 || unit == u'\n') break;
        if (unit == u'\r') continue;
        text.push_back(unit);
    }
    line = LString(text);
    return !text.empty();
}

bool ReadLinkedFilePath(LString& path, const LString& linkPath)
{
    const std::u16string& link = linkPath.str();
    const std::u16string::size_type slash = link.rfind(u'/');
    // For "/a/b/link.txt" the last slash is at 4, so the folder is "/a/b/".
    const std::u16string folder = slash == std::u16string::npos ? std::u16string() : link.substr(0, slash + 1);
    LTextFileReader reader;
    if (!reader.Open(linkPath)) return false;
    LString line;
    const bool read = reader.ReadLine(line);
    reader.Close();
    if (!read) {
        path.Erase();
        return false;
    }
    path = LString(folder + line.str());
    return true;
}

bool ReadLinkedFilePath(LString& path, const LFile& link)
{
    return ReadLinkedFilePath(path, link.GetPathName());
}

} // namespace Varnis::Stylestead
