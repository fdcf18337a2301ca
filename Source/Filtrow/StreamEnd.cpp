#include "StreamEnd.h"
#include "Base/DvdNumbers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "Base/ReadBuffer.h"
#include "Base/UniqueFd.h"

namespace Varnis::FiltrowStream {

namespace {

// Reads forward through the file with one buffer; peeks a few bytes at an
// offset.
class Reader {
public:
    explicit Reader(int fd, std::uint64_t size) : m_fd(fd), m_size(size), m_buffer(Discaro::MakeReadBuffer(kBuffer)) { }
    // The n bytes at offset (n <= 16), or false at the end of the file.
    bool Peek(std::uint64_t offset, std::size_t n, const std::uint8_t*& bytes)
    {
        if (offset + n > m_size) return false;
        if (offset < m_start || offset + n > m_start + m_filled) {
            const ssize_t got = ::pread(m_fd, m_buffer.get(), kBuffer, static_cast<off_t>(offset));
            if (got < static_cast<ssize_t>(n)) return false;
            m_start = offset;
            m_filled = static_cast<std::size_t>(got);
        }
        bytes = m_buffer.get() + (offset - m_start);
        return true;
    }

private:
    static constexpr std::size_t kBuffer = 1 << 20;
    int m_fd;
    std::uint64_t m_size;
    Discaro::ReadBuffer m_buffer;
    std::uint64_t m_start = 0;
    std::size_t m_filled = 0;
};

// What a peek answers: the bytes, none (past the end of the file, or
// unreadable), or not seen yet (a walk over another reader's reads).
enum Peeked { kPastEnd = 0, kHave = 1, kUnseen = -1 };

enum class Unit { Next, Whole, Cut, Unseen };

// The unit (pack, packet or end code) at `at`, and its length when Next.
template <class Peek>
Unit Judge(Peek& peek, std::uint64_t at, std::uint64_t size, std::uint64_t& length)
{
    const std::uint8_t* b = nullptr;
    int got = peek(at, 4, b);
    if (got == kUnseen) return Unit::Unseen;
    if (got == kPastEnd) return Unit::Whole; // too few bytes left for a start code
    if (b[0] != 0 || b[1] != 0 || b[2] != 1) return Unit::Whole; // not ours to judge from here on
    const std::uint8_t id = b[3];
    if (id == 0xB9) {
        length = 4;
    } else if (id == Discaro::Dvd::PACK_START_CODE) {
        got = peek(at, 14, b);
        if (got == kUnseen) return Unit::Unseen;
        if (got == kPastEnd) return Unit::Cut;
        if ((b[4] & 0xC0) == 0x40)
            length = 14 + (b[13] & 0x07);
        else if ((b[4] & 0xF0) == 0x20)
            length = 12;
        else
            return Unit::Whole;
    } else if (id >= Discaro::Dvd::SYSTEM_HEADER_START_CODE) {
        got = peek(at, 6, b);
        if (got == kUnseen) return Unit::Unseen;
        if (got == kPastEnd) return Unit::Cut;
        length = 6 + ((std::uint64_t(b[4]) << 8) | b[5]);
    } else {
        return Unit::Whole;
    }
    return at + length > size ? Unit::Cut : Unit::Next;
}

// Walks on from `at`: true with the answer, false at a byte not seen yet
// (the walk then resumes from `at` with more bytes).
template <class Peek>
bool Walk(Peek& peek, std::uint64_t size, std::uint64_t& at, bool& started, EndCheck& answer,
          const std::atomic<bool>* stop)
{
    if (!started) {
        // A program stream starts with a pack header.
        const std::uint8_t* b = nullptr;
        const int got = peek(0, 4, b);
        if (got == kUnseen) return false;
        if (got == kPastEnd || b[0] != 0 || b[1] != 0 || b[2] != 1 || b[3] != Discaro::Dvd::PACK_START_CODE) {
            answer = {};
            return true;
        }
        started = true;
    }
    std::uint64_t asked = 0;
    while (at < size) {
        // Asked once a megabyte or so: a pack is 2 KB.
        if (stop && ++asked % 512 == 0 && stop->load(std::memory_order_relaxed)) {
            answer = {};
            return true;
        }
        std::uint64_t length = 0;
        switch (Judge(peek, at, size, length)) {
        case Unit::Unseen: return false;
        case Unit::Whole: answer = {}; return true;
        case Unit::Cut: answer = {false, at}; return true;
        case Unit::Next: at += length; break;
        }
    }
    answer = {};
    return true;
}

// The walk over the file's own bytes from `at` on.
EndCheck WalkFile(int fd, std::uint64_t size, std::uint64_t at, bool started, const std::atomic<bool>* stop)
{
    Reader reader(fd, size);
    auto peek = [&reader](std::uint64_t offset, std::size_t n, const std::uint8_t*& b) {
        return reader.Peek(offset, n, b) ? kHave : kPastEnd;
    };
    EndCheck answer;
    Walk(peek, size, at, started, answer, stop);
    return answer;
}

} // namespace

EndCheck CheckProgramStreamEnd(const std::string& path, const std::atomic<bool>* stop)
{
    const Discaro::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st { };
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return WalkFile(fd.get(), static_cast<std::uint64_t>(st.st_size), 0, false, stop);
}

void StreamEndWalk::Seen(std::uint64_t position, const std::uint8_t* bytes, std::size_t length)
{
    if (length == 0 || !bytes) return;
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_done) return;
    const bool follows = m_tailLength > 0 && m_tailEnd == position;
    std::uint8_t joined[2 * kTail];
    auto peek = [&](std::uint64_t at, std::size_t n, const std::uint8_t*& b) {
        if (at + n > m_size) return kPastEnd;
        if (at >= position && at + n <= position + length) {
            b = bytes + (at - position);
            return kHave;
        }
        // A header that the reads before began (and this one may end).
        if (follows && at < position && at >= position - m_tailLength && at + n <= position + length) {
            const std::size_t fromTail = std::min(static_cast<std::size_t>(position - at), n);
            std::memcpy(joined, m_tail + (m_tailLength - (position - at)), fromTail);
            std::memcpy(joined + fromTail, bytes, n - fromTail);
            b = joined;
            return kHave;
        }
        return kUnseen;
    };
    m_done = Walk(peek, m_size, m_at, m_started, m_answer, nullptr);
    // The read's last bytes (after those before it, when it follows them).
    if (length >= kTail) {
        std::memcpy(m_tail, bytes + length - kTail, kTail);
        m_tailLength = kTail;
    } else {
        const std::size_t keep = follows ? std::min(m_tailLength, kTail - length) : 0;
        std::memmove(m_tail, m_tail + m_tailLength - keep, keep);
        std::memcpy(m_tail + keep, bytes, length);
        m_tailLength = keep + length;
    }
    m_tailEnd = position + length;
}

EndCheck StreamEndWalk::Finish(const std::string& path)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_done) return m_answer;
    m_done = true;
    const Discaro::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st { };
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        m_answer = {};
        return m_answer;
    }
    m_answer = WalkFile(fd.get(), m_size, m_at, m_started, nullptr);
    return m_answer;
}

} // namespace Varnis::FiltrowStream
