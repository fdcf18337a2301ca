#include "LQltMpegEndCollect.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Varnis {

namespace {

constexpr std::uint8_t PROGRAM_END_CODE[4] = {0x00, 0x00, 0x01, 0xB9};
constexpr std::uint8_t PACK_START_CODE[4] = {0x00, 0x00, 0x01, 0xBA};
constexpr std::uint8_t SEQUENCE_HEADER_CODE[4] = {0x00, 0x00, 0x01, 0xB3};

constexpr std::uint32_t WINDOW_SIZE = 1048576;
constexpr std::uint32_t PACK_SIZE = 2048;
// The closing pack is written over a pack from its last header byte on.
constexpr std::int64_t CLOSING_PACK_OFFSET = 13;

// Last pack-header byte, a video PES of length 7 (empty MPEG-2 header and the
// sequence end code), then a padding packet of 2015 bytes filling the pack.
constexpr std::uint8_t TAIL_BLOCK[35] = {
    0x00,
    0x00, 0x00, 0x01, 0xE0, 0x00, 0x07, 0x80, 0x00, 0x00, 0x00, 0x00, 0x01, 0xB7,
    0x00, 0x00, 0x01, 0xBE, 0x07, 0xDF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};
constexpr std::uint32_t TAIL_PADDING = 2000;
constexpr std::uint32_t CLOSING_SIZE = sizeof(TAIL_BLOCK) + TAIL_PADDING + sizeof(PROGRAM_END_CODE);
static_assert(CLOSING_PACK_OFFSET + sizeof(TAIL_BLOCK) + TAIL_PADDING == PACK_SIZE);

class OpenFile {
public:
    OpenFile() = default;
    ~OpenFile()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    void reset(int fd)
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }
    int get() const { return m_fd; }

private:
    int m_fd = -1;
};

// The file opened for reading and writing, held exclusively, with its last
// window read into memory.
struct Tail {
    OpenFile file;
    int result = 0; // 0 when the tail was read; else the code to answer
    std::int64_t windowStart = 0;
    std::uint32_t windowLength = 0;
    std::unique_ptr<std::uint8_t[]> window;
};

int openExclusive(const LString& path)
{
    const int fd = ::open(path.GetMBCSString(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    // Another program working on the file keeps it locked; so does this one.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Fills tail from the file at path; tail.result tells whether it may be
// worked on.
void openTail(const LString& path, Tail& tail)
{
    tail.file.reset(openExclusive(path));
    const int fd = tail.file.get();
    if (fd < 0) {
        tail.result = LQltMpegEndCollect::RESULT_CANNOT_OPEN;
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        tail.result = LQltMpegEndCollect::RESULT_OTHER_FAILURE;
        return;
    }
    const std::int64_t size = info.st_size;
    // Anything shorter than one pack cannot be a program stream to repair.
    if (size < PACK_SIZE) {
        tail.result = LQltMpegEndCollect::RESULT_NOT_FOUND;
        return;
    }
    tail.windowLength = size < WINDOW_SIZE ? static_cast<std::uint32_t>(size) : WINDOW_SIZE;
    tail.windowStart = size - tail.windowLength;
    tail.window.reset(new (std::nothrow) std::uint8_t[tail.windowLength]);
    if (!tail.window) {
        tail.result = LQltMpegEndCollect::RESULT_NO_MEMORY;
        return;
    }
    std::uint32_t done = 0;
    while (done < tail.windowLength) {
        const ssize_t got = ::pread(fd, tail.window.get() + done, tail.windowLength - done,
                                    tail.windowStart + done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            tail.result = LQltMpegEndCollect::RESULT_READ_FAILED;
            return;
        }
        done += static_cast<std::uint32_t>(got);
    }
    if (std::memcmp(tail.window.get() + tail.windowLength - 4, PROGRAM_END_CODE, 4) == 0) {
        tail.result = LQltMpegEndCollect::RESULT_ALREADY_ENDED;
    }
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t length, std::int64_t position)
{
    std::size_t done = 0;
    while (done < length) {
        const ssize_t put = ::pwrite(fd, data + done, length - done, position + static_cast<std::int64_t>(done));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

} // namespace

int LQltMpegEndCollect::DoCollect(const LString& path)
{
    if (path.IsEmpty()) {
        return RESULT_CANNOT_OPEN;
    }
    try {
        const int result = cutAfterEndCode(path);
        if (result == RESULT_NOT_FOUND) {
            return appendEndCode(path);
        }
        return result;
    } catch (...) {
        return RESULT_OTHER_FAILURE;
    }
}

int LQltMpegEndCollect::cutAfterEndCode(const LString& path)
{
    Tail tail;
    openTail(path, tail);
    if (tail.result != 0) {
        return tail.result;
    }
    std::uint8_t* found = nullptr;
    std::uint32_t rest = 0;
    if (!findProgramEndCode(tail.window.get(), tail.windowLength, &found, &rest)) {
        return RESULT_NOT_FOUND;
    }
    const std::int64_t end = tail.windowStart + tail.windowLength - rest + 4;
    if (::ftruncate(tail.file.get(), end) != 0) {
        return RESULT_CUT_FAILED;
    }
    return RESULT_REPAIRED;
}

int LQltMpegEndCollect::appendEndCode(const LString& path)
{
    Tail tail;
    openTail(path, tail);
    if (tail.result != 0) {
        return tail.result;
    }

    // Find the last pack that holds a sequence header before touching the
    // file, so that a search that comes up empty leaves it as it was.
    std::uint32_t range = tail.windowLength;
    std::int64_t packPosition = -1;
    while (range > 0) {
        std::uint8_t* pack = nullptr;
        std::uint32_t rest = 0;
        if (!findStartCode(PACK_START_CODE, 4, tail.window.get(), range, &pack, &rest, 1)) {
            return RESULT_NOT_FOUND;
        }
        std::uint8_t* header = nullptr;
        std::uint32_t headerRest = 0;
        if (findStartCode(SEQUENCE_HEADER_CODE, 4, pack, rest, &header, &headerRest, 0)) {
            packPosition = tail.windowStart + (range - rest);
            break;
        }
        range -= rest;
    }
    if (packPosition < 0) {
        return RESULT_NOT_FOUND;
    }

    std::uint8_t closing[CLOSING_SIZE];
    std::memcpy(closing, TAIL_BLOCK, sizeof(TAIL_BLOCK));
    std::memset(closing + sizeof(TAIL_BLOCK), 0xFF, TAIL_PADDING);
    std::memcpy(closing + sizeof(TAIL_BLOCK) + TAIL_PADDING, PROGRAM_END_CODE, sizeof(PROGRAM_END_CODE));

    const std::int64_t position = packPosition + CLOSING_PACK_OFFSET;
    if (fileSeek(tail.file.get(), position, SEEK_SET) < 0) {
        return RESULT_OTHER_FAILURE;
    }
    if (!writeAll(tail.file.get(), closing, sizeof(closing), position)) {
        return RESULT_OTHER_FAILURE;
    }
    if (::ftruncate(tail.file.get(), position + static_cast<std::int64_t>(sizeof(closing))) != 0) {
        return RESULT_CUT_FAILED;
    }
    return RESULT_REPAIRED;
}

std::int64_t LQltMpegEndCollect::fileSeek(int file, std::int64_t distance, int method)
{
    const off_t position = ::lseek(file, static_cast<off_t>(distance), method);
    return position < 0 ? -1 : static_cast<std::int64_t>(position);
}

int LQltMpegEndCollect::findProgramEndCode(std::uint8_t* data, std::uint32_t length, std::uint8_t** found,
                                           std::uint32_t* rest)
{
    return findStartCode(PROGRAM_END_CODE, 4, data, length, found, rest, 0);
}

int LQltMpegEndCollect::findStartCode(const std::uint8_t* code, std::uint32_t codeLength, std::uint8_t* data,
                                      std::uint32_t length, std::uint8_t** found, std::uint32_t* rest,
                                      int findLast)
{
    if (codeLength == 0 || length < codeLength) {
        return 0;
    }
    const std::uint32_t last = length - codeLength;
    for (std::uint32_t n = 0; n <= last; ++n) {
        // The last match is sought from the end: the same answer, one pass.
        const std::uint32_t i = findLast ? last - n : n;
        if (std::memcmp(data + i, code, codeLength) == 0) {
            *found = data + i;
            *rest = length - i;
            return 1;
        }
    }
    return 0;
}

} // namespace Varnis
