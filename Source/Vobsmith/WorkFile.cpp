/*
 * Reads and writes a file through one descriptor, with a read-ahead buffer that line reads and raw
 * reads share. While readEnd_ is above zero, the descriptor stands at bufferBase_ + readEnd_ but
 * the position callers see is bufferBase_ + readPos_; with readEnd_ at zero the descriptor's own
 * offset is the position. Fill keeps this rule when it loads the buffer, DropReadAhead restores
 * the plain state before a write, and Seek and Position translate between the two. The text calls
 * are built on ReadAnsiLine for input and WriteRaw for output.
 */
#include "WorkFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Base/Utf8.h"
#include "Base/NewFile.h"

namespace Vobsmith {

namespace {

// Also the size from which ReadBytes bypasses the buffer.
constexpr std::size_t READ_AHEAD = 64 * 1024;
constexpr std::size_t FORMAT_UNITS = 512;

} // namespace

WorkFile::~WorkFile()
{
    Close();
}

// Only the first letter of mode counts, and a null mode means reading. The members are set after
// the last check, so a failed Open leaves the object closed with just the error and ansiText_ set.
int WorkFile::Open(const std::string& path, const char* mode, int ansiText)
{
    Close();
    ansiText_ = ansiText;
    const bool write = mode != nullptr && mode[0] == 'w';
    const int fd = write ? Discaro::OpenNewFile(path)
                         : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        lastError_ = errno;
        return 0;
    }
    struct stat st { };
    // Opening a directory read-only succeeds on POSIX systems, so it is turned away here rather
    // than at the first read.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        lastError_ = EISDIR;
        return 0;
    }
    fd_ = fd;
    forWriting_ = write ? 1 : 0;
    path_ = path;
    return 1;
}

void WorkFile::Close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Closing also clears the error, so LastError has to be asked before Close or a new Open.
    lastError_ = 0;
    ansiText_ = 0;
    forWriting_ = 0;
    path_.clear();
    readPos_ = readEnd_ = 0;
}

// Moves the descriptor back to the caller's position. With base 0, 65536 bytes read and the cursor
// at 100, it seeks to 100; without that a write would land at 65536.
void WorkFile::DropReadAhead()
{
    if (readEnd_ > 0 && fd_ >= 0)
        ::lseek(fd_, static_cast<off_t>(bufferBase_ + static_cast<std::int64_t>(readPos_)), SEEK_SET);
    readPos_ = readEnd_ = 0;
}

// To be called only when the buffer is used up, as the old contents are overwritten.
int WorkFile::Fill()
{
    if (!readAhead_) readAhead_ = Discaro::MakeReadBuffer(READ_AHEAD);
    std::int64_t base = 0;
    if (readEnd_ > 0) {
        // The descriptor already stands at the end of the old buffer, so the new base needs no
        // system call.
        base = bufferBase_ + static_cast<std::int64_t>(readEnd_);
    } else {
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        if (at < 0) {
            lastError_ = errno;
            return -1;
        }
        base = at;
    }
    ssize_t n;
    do {
        n = ::read(fd_, readAhead_.get(), READ_AHEAD);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        lastError_ = errno;
        // An empty buffer makes the descriptor's offset the position again; a failed read has not
        // moved it.
        readPos_ = readEnd_ = 0;
        return -1;
    }
    bufferBase_ = base;
    readPos_ = 0;
    readEnd_ = static_cast<std::size_t>(n);
    return n > 0 ? 1 : 0;
}

int WorkFile::NextByte(unsigned char& byte)
{
    if (readPos_ == readEnd_) {
        const int r = Fill();
        if (r <= 0) return r;
    }
    byte = readAhead_[readPos_++];
    return 1;
}

// maxChars includes room for a terminator, so at most maxChars - 1 units are taken. A dropped CR
// still counts: "ab", CR, LF with maxChars 4 gives "ab", and the LF is left for the next call. The
// result is false only when the end or a failure comes before anything was taken, so an empty line
// ended by a NUL is still true.
bool WorkFile::ReadAnsiLine(std::string& bytes, std::size_t maxChars, std::u16string* wide)
{
    bytes.clear();
    if (wide) wide->clear();
    if (fd_ < 0 || maxChars == 0) return false;
    std::size_t taken = 0;
    bool readNothing = false;
    if (ansiText_) {
        // The same rules a byte at a time, taken a run of plain bytes at a
        // time from the read-ahead buffer: the work files are read per line.
        while (taken + 1 < maxChars) {
            if (readPos_ == readEnd_ && Fill() <= 0) {
                readNothing = true;
                break;
            }
            const unsigned char* run = readAhead_.get() + readPos_;
            const std::size_t limit = std::min(readEnd_ - readPos_, maxChars - 1 - taken);
            std::size_t n = 0;
            while (n < limit && run[n] != '\n' && run[n] != '\r' && run[n] != 0) ++n;
            bytes.append(reinterpret_cast<const char*>(run), n);
            taken += n;
            readPos_ += n;
            // Stopped by the end of the buffer or by the line limit, not by a special byte; the
            // loop condition and Fill decide which.
            if (n == limit) continue;
            const unsigned char end = run[n];
            ++readPos_;
            if (end == 0) break;
            ++taken;
            if (end == '\r') continue;
            bytes += '\n';
            break;
        }
        return !(readNothing && taken == 0);
    }
    while (taken + 1 < maxChars) {
        unsigned char b0 = 0;
        int r = NextByte(b0);
        if (r <= 0) {
            readNothing = true;
            break;
        }
        char16_t unit = b0;
        if (!ansiText_) {
            unsigned char b1 = 0;
            r = NextByte(b1);
            if (r < 0) break;
            // Low byte first: 41 00 gives U+0041. A lone last byte of an odd-sized file is taken
            // with a high byte of zero.
            unit = static_cast<char16_t>(b0 | (r > 0 ? b1 << 8 : 0));
        }
        if (unit == 0) break;
        ++taken;
        if (unit == u'\r') continue;
        if (ansiText_)
            bytes += static_cast<char>(b0);
        else if (wide)
            *wide += unit;
        if (unit == u'\n') break;
    }
    return !(readNothing && taken == 0);
}

bool WorkFile::ReadLine(std::u16string& line, std::size_t maxChars)
{
    std::string bytes;
    const bool got = ReadAnsiLine(bytes, maxChars, &line);
    // In 8-bit mode the units were not stored in line, only the bytes, which are converted once
    // the whole line is there.
    if (ansiText_) line = Discaro::Text::Utf8ToUtf16(bytes);
    return got;
}

char16_t* WorkFile::ReadLine(char16_t* buffer, std::size_t maxChars)
{
    if (buffer == nullptr || maxChars == 0) return nullptr;
    std::u16string line;
    const bool got = ReadLine(line, maxChars);
    // Terminated before the result is tested, so a null return leaves an empty string in the
    // buffer.
    buffer[0] = 0;
    if (!got) return nullptr;
    // Conversion from UTF-8 never lengthens: each byte gives at most one unit.
    const std::size_t n = line.size() < maxChars ? line.size() : maxChars - 1;
    std::memcpy(buffer, line.data(), n * sizeof(char16_t));
    buffer[n] = 0;
    return buffer;
}

// Repeats short writes until all is written. A failure after some bytes returns their count, not
// -1, so a caller has to compare the result with count.
long WorkFile::WriteRaw(const void* buffer, std::size_t count)
{
    if (fd_ < 0) {
        lastError_ = EBADF;
        return -1;
    }
    DropReadAhead();
    const auto* p = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            lastError_ = errno;
            return done > 0 ? static_cast<long>(done) : -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

long WorkFile::ReadBytes(void* buffer, std::size_t count)
{
    if (fd_ < 0) {
        lastError_ = EBADF;
        return -1;
    }
    auto* p = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        if (readPos_ < readEnd_) {
            const std::size_t n = std::min(count - done, readEnd_ - readPos_);
            std::memcpy(p + done, readAhead_.get() + readPos_, n);
            readPos_ += n;
            done += n;
            continue;
        }
        // Reached only with the buffer used up. Dropping it makes the descriptor's offset the
        // position, which the direct read then advances. A request for 200000 bytes with 1000
        // buffered copies those first, then reads the other 199000 directly.
        if (count - done >= READ_AHEAD) {
            // Large reads go straight to the caller.
            DropReadAhead();
            const ssize_t n = ::read(fd_, p + done, count - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                lastError_ = errno;
                return done > 0 ? static_cast<long>(done) : -1;
            }
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
            continue;
        }
        const int r = Fill();
        if (r < 0) return done > 0 ? static_cast<long>(done) : -1;
        if (r == 0) break;
    }
    return static_cast<long>(done);
}

// Splits each unit by hand, low byte first, whatever the machine's byte order and whatever
// ansiText_ says. The result counts bytes, two per unit.
long WorkFile::WriteText(std::u16string_view text)
{
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return WriteRaw(bytes.data(), bytes.size());
}

long WorkFile::WriteAnsiText(std::string_view text)
{
    return WriteRaw(text.data(), text.size());
}

long WorkFile::WriteFormatted(const char* format, ...)
{
    // UTF-8 takes at most three bytes per UTF-16 unit, so even output cut at 2047 bytes gives more
    // than the 511 units kept below, and a character split by that cut is not written.
    char buffer[FORMAT_UNITS * 4];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::u16string text = Discaro::Text::Utf8ToUtf16(buffer);
    if (text.size() > FORMAT_UNITS - 1) text.resize(FORMAT_UNITS - 1);
    // Taken before the CRs are added: a lone LF returns 2 although four bytes go out.
    const long length = static_cast<long>(text.size());
    std::u16string out;
    out.reserve(text.size() + 8);
    for (char16_t c : text) {
        if (c == u'\n') out += u'\r';
        out += c;
    }
    WriteText(out);
    return 2 * length;
}

void WorkFile::WriteDecimal64(std::uint32_t low, std::uint32_t high)
{
    // With high at most 3 the value stays below 2^34, at most 17179869183, which fits eleven
    // digits.
    if (high > 3) {
        WriteFormatted("Overflow");
        return;
    }
    // Eleven digits each, least significant first.
    int a[11] = {};
    int b[11] = {};
    std::uint64_t v = low;
    for (int& d : a) {
        d = static_cast<int>(v % 10);
        v /= 10;
    }
    v = static_cast<std::uint64_t>(high) << 32;
    for (int& d : b) {
        d = static_cast<int>(v % 10);
        v /= 10;
    }
    int sum[12] = {};
    int carry = 0;
    // Adds the halves as on paper. For high 1 and low 5, the last digits 6 and 5 give 1 carry 1,
    // then 9 and the carry give 0 carry 1, and so on to 4294967301.
    for (int i = 0; i < 11; ++i) {
        const int s = a[i] + b[i] + carry;
        sum[i] = s % 10;
        carry = s / 10;
    }
    sum[11] = carry;
    // Stops at digit 0, so that zero is written as "0".
    int top = 11;
    while (top > 0 && sum[top] == 0) --top;
    for (int i = top; i >= 0; --i) WriteFormatted("%d", sum[i]);
}

// Offsets from Current count from the position the caller sees, not from the descriptor, which may
// be further on.
std::int64_t WorkFile::Seek(std::int64_t offset, Origin origin)
{
    if (fd_ < 0) {
        lastError_ = EBADF;
        return -1;
    }
    std::int64_t target = offset;
    if (origin == Current) {
        const std::int64_t at = Position();
        if (at < 0) return -1;
        target = at + offset;
    } else if (origin == End) {
        const std::int64_t size = Size();
        if (size < 0) return -1;
        target = size + offset;
    }
    // Within what was read ahead, a seek moves only the cursor.
    if (readEnd_ > 0 && target >= bufferBase_ && target <= bufferBase_ + static_cast<std::int64_t>(readEnd_)) {
        // The end of the buffer counts as inside: the cursor then equals readEnd_, and the next
        // Fill reads on from the descriptor, which stands at that very place.
        readPos_ = static_cast<std::size_t>(target - bufferBase_);
        return target;
    }
    // No need to give bytes back here, since the absolute seek below sets the descriptor anyway.
    readPos_ = readEnd_ = 0;
    const off_t r = ::lseek(fd_, static_cast<off_t>(target), SEEK_SET);
    if (r < 0) {
        lastError_ = errno;
        return -1;
    }
    return r;
}

std::int64_t WorkFile::Position()
{
    if (fd_ < 0) {
        lastError_ = EBADF;
        return -1;
    }
    if (readEnd_ > 0) return bufferBase_ + static_cast<std::int64_t>(readPos_);
    const off_t r = ::lseek(fd_, 0, SEEK_CUR);
    if (r < 0) {
        lastError_ = errno;
        return -1;
    }
    return r;
}

// Asks the system at each call, so bytes written since Open are included.
std::int64_t WorkFile::Size()
{
    struct stat st { };
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        lastError_ = fd_ < 0 ? EBADF : errno;
        return -1;
    }
    return st.st_size;
}

} // namespace Vobsmith
