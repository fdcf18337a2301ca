#include "StreamEnd.h"
#include "Base/DvdNumbers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Base/ReadBuffer.h"
#include "Base/UniqueFd.h"

namespace Varnis::FiltrowStream {

namespace {

// Reads forward through the file with one buffer; peeks a few bytes at an
// offset.
class Reader {
public:
    explicit Reader(int fd, std::uint64_t size) : m_fd(fd), m_size(size), m_buffer(Discaro::MakeReadBuffer(kBuffer))
    { }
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

} // namespace

EndCheck CheckProgramStreamEnd(const std::string& path, const std::atomic<bool>* stop)
{
    EndCheck check;
    const Discaro::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st { };
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return check;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    Reader reader(fd.get(), size);
    const std::uint8_t* b = nullptr;
    // A program stream starts with a pack header.
    if (!reader.Peek(0, 4, b) || b[0] != 0 || b[1] != 0 || b[2] != 1 || b[3] != Discaro::Dvd::PACK_START_CODE) return check;
    std::uint64_t at = 0;
    std::uint64_t asked = 0;
    while (at < size) {
        // Asked once a megabyte or so: a pack is 2 KB.
        if (stop && ++asked % 512 == 0 && stop->load(std::memory_order_relaxed)) return EndCheck{};
        if (!reader.Peek(at, 4, b)) break;
        if (b[0] != 0 || b[1] != 0 || b[2] != 1) return check; // not ours to judge from here on
        const std::uint8_t id = b[3];
        std::uint64_t length = 0;
        if (id == 0xB9) {
            length = 4;
        } else if (id == Discaro::Dvd::PACK_START_CODE) {
            if (!reader.Peek(at, 14, b)) {
                check = {false, at};
                return check;
            }
            if ((b[4] & 0xC0) == 0x40)
                length = 14 + (b[13] & 0x07);
            else if ((b[4] & 0xF0) == 0x20)
                length = 12;
            else
                return check;
        } else if (id >= Discaro::Dvd::SYSTEM_HEADER_START_CODE) {
            if (!reader.Peek(at, 6, b)) {
                check = {false, at};
                return check;
            }
            length = 6 + ((std::uint64_t(b[4]) << 8) | b[5]);
        } else {
            return check;
        }
        if (at + length > size) {
            check = {false, at};
            return check;
        }
        at += length;
    }
    return check;
}

} // namespace Varnis::FiltrowStream
