#include "LQltMpegEndCollect.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Base/DvdNumbers.h"
#include "Base/UniqueFd.h"

namespace Varnis {

namespace {

namespace Dvd = Discaro::Dvd;

constexpr std::uint8_t PROGRAM_END_CODE[4] = {0x00, 0x00, 0x01, Dvd::PROGRAM_END_CODE};
constexpr std::uint8_t PACK_START_CODE[4] = {0x00, 0x00, 0x01, Dvd::PACK_START_CODE};
constexpr std::uint8_t SEQUENCE_HEADER_CODE[4] = {0x00, 0x00, 0x01, Dvd::SEQUENCE_HEADER_CODE};

constexpr std::uint32_t WINDOW_SIZE = 1048576;
// The closing pack is written over a pack from its last header byte on.
constexpr std::int64_t CLOSING_PACK_OFFSET = 13;

// Last pack-header byte, a video PES of length 7 (empty MPEG-2 header and the
// sequence end code), then a padding packet of 2015 bytes filling the pack.
constexpr std::uint8_t TAIL_BLOCK[35] = {
    0x00,
    0x00,
    0x00,
    0x01,
    Dvd::VIDEO_STREAM_FIRST,
    0x00,
    0x07,
    0x80,
    0x00,
    0x00,
    0x00,
    0x00,
    0x01,
    Dvd::SEQUENCE_END_CODE,
    0x00,
    0x00,
    0x01,
    Dvd::PADDING_STREAM,
    0x07,
    0xDF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
};
constexpr std::uint32_t TAIL_PADDING = 2000;
constexpr std::uint32_t CLOSING_SIZE = sizeof(TAIL_BLOCK) + TAIL_PADDING + sizeof(PROGRAM_END_CODE);
static_assert(CLOSING_PACK_OFFSET + sizeof(TAIL_BLOCK) + TAIL_PADDING == Dvd::PACK_SIZE);

// Where the stream's own structure puts packs and the end code in a window.
// Start-code bytes also occur inside packet payloads (two quiet LPCM samples
// read 00 00 01 B9), so a code counts only where a pack or packet may
// start: the walk begins at a pack header and steps by header and packet
// lengths. A walk that meets anything else was begun at a false pack header
// or runs into damage; it is given up and the next pack start code tried.
struct Layout {
    // Offsets in the window, ascending, of MPEG-2 packs: the closing pack
    // replaces a 14-byte pack header from its last byte on, which an
    // MPEG-1 pack (12 bytes) does not have.
    std::vector<std::uint32_t> packs;
    std::int64_t endCode = -1; // offset of the first reachable end code
    bool tailInPacket = false; // a walk reached the window's end inside a header or packet
};

enum class Step { Broken, WindowEnds, EndCode };

// The size of the pack header at p, 0 when the bytes are none, or -1 when
// the window ends inside it.
std::int64_t packHeaderSize(const std::uint8_t* p, std::uint32_t left)
{
    if (left < 5) return -1;
    if ((p[4] & 0xC0) == 0x40) { // MPEG-2: 14 bytes and up to 7 of stuffing
        if (left < 14) return -1;
        return 14 + (p[13] & 0x07);
    }
    if ((p[4] & 0xF0) == 0x20) return 12; // MPEG-1
    return 0;
}

Layout walkPacks(const std::uint8_t* data, std::uint32_t length)
{
    Layout layout;
    // Each position is stepped on by one walk at most: a later walk that
    // reaches it would only retrace a walk already given up, so the work
    // stays linear in the window whatever the bytes are.
    std::vector<bool> visited(length, false);
    std::vector<std::uint32_t> chain;
    std::uint32_t from = 0;
    while (from + sizeof(PACK_START_CODE) <= length) {
        const std::uint8_t* found =
            std::search(data + from, data + length, PACK_START_CODE, PACK_START_CODE + sizeof(PACK_START_CODE));
        if (found == data + length) break;
        const std::uint32_t start = static_cast<std::uint32_t>(found - data);
        chain.clear();
        Step outcome = Step::Broken;
        std::uint32_t at = start;
        for (;;) {
            const std::uint32_t left = length - at;
            if (left < 4) {
                // The last bytes belong to the element before.
                layout.tailInPacket = true;
                outcome = Step::WindowEnds;
                break;
            }
            if (visited[at]) break;
            visited[at] = true;
            const std::uint8_t* p = data + at;
            if (p[0] != 0x00 || p[1] != 0x00 || p[2] != 0x01) break;
            std::int64_t size = 0;
            if (p[3] == Dvd::PROGRAM_END_CODE) {
                if (layout.endCode < 0) layout.endCode = at;
                outcome = Step::EndCode;
                break;
            }
            if (p[3] == Dvd::PACK_START_CODE) {
                size = packHeaderSize(p, left);
                if (size == 0) break;
                if (size >= 14) chain.push_back(at);
            } else if (p[3] >= Dvd::SYSTEM_HEADER_START_CODE) {
                size = left < 6 ? -1 : 6 + ((p[4] << 8) | p[5]);
            } else {
                break;
            }
            if (size < 0 || size >= left) {
                layout.tailInPacket = true;
                outcome = Step::WindowEnds;
                break;
            }
            at += static_cast<std::uint32_t>(size);
        }
        // The last pack of a broken walk was not followed by another: it
        // may have been a false header.
        if (outcome == Step::Broken && !chain.empty()) chain.pop_back();
        layout.packs.insert(layout.packs.end(), chain.begin(), chain.end());
        if (outcome == Step::WindowEnds) break;
        // What follows an end code (another stream, or junk) is walked
        // afresh, so that the window's tail is known either way.
        from = outcome == Step::EndCode ? at + 4 : start + 1;
    }
    std::sort(layout.packs.begin(), layout.packs.end());
    layout.packs.erase(std::unique(layout.packs.begin(), layout.packs.end()), layout.packs.end());
    return layout;
}

// The file opened for reading and writing, held exclusively, with its last
// window read into memory.
struct Tail {
    Discaro::UniqueFd file;
    int result = 0; // 0 when the tail was read; else the code to answer
    std::int64_t windowStart = 0;
    std::uint32_t windowLength = 0;
    std::unique_ptr<std::uint8_t[]> window;
    Layout layout;
};

Discaro::UniqueFd openExclusive(const LString& path)
{
    Discaro::UniqueFd fd(::open(path.GetMBCSString(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return fd;
    struct stat info { };
    // Another program working on the file keeps it locked; so does this one.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        return Discaro::UniqueFd();
    }
    return fd;
}

// Fills tail from the file at path; tail.result tells whether it may be
// worked on.
void openTail(const LString& path, Tail& tail)
{
    tail.file = openExclusive(path);
    const int fd = tail.file.get();
    if (fd < 0) {
        tail.result = LQltMpegEndCollect::RESULT_CANNOT_OPEN;
        return;
    }
    struct stat info { };
    if (::fstat(fd, &info) != 0) {
        tail.result = LQltMpegEndCollect::RESULT_OTHER_FAILURE;
        return;
    }
    const std::int64_t size = info.st_size;
    // Too short to hold even the end code: nothing to look at.
    if (size < static_cast<std::int64_t>(sizeof(PROGRAM_END_CODE))) {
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
        const ssize_t got = ::pread(fd, tail.window.get() + done, tail.windowLength - done, tail.windowStart + done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            tail.result = LQltMpegEndCollect::RESULT_READ_FAILED;
            return;
        }
        done += static_cast<std::uint32_t>(got);
    }
    tail.layout = walkPacks(tail.window.get(), tail.windowLength);
    // The last four bytes end the stream unless they are the end of a packet.
    if (std::memcmp(tail.window.get() + tail.windowLength - 4, PROGRAM_END_CODE, 4) == 0 && !tail.layout.tailInPacket) {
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
    // Without the end code's bytes anywhere there is no structure to walk.
    if (!findProgramEndCode(tail.window.get(), tail.windowLength, &found, &rest)) {
        return RESULT_NOT_FOUND;
    }
    if (tail.layout.endCode < 0) {
        return RESULT_NOT_FOUND;
    }
    const std::int64_t end = tail.windowStart + tail.layout.endCode + 4;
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
    // file, so that a search that comes up empty leaves it as it was. Only
    // packs the walk confirms are candidates: the closing pack written over
    // a false pack header would cut a packet in two.
    const Layout& layout = tail.layout;
    std::uint32_t rangeEnd = tail.windowLength;
    std::int64_t packPosition = -1;
    for (auto pack = layout.packs.rbegin(); pack != layout.packs.rend(); ++pack) {
        std::uint8_t* header = nullptr;
        std::uint32_t headerRest = 0;
        if (findStartCode(SEQUENCE_HEADER_CODE, 4, tail.window.get() + *pack, rangeEnd - *pack, &header, &headerRest,
                          0)) {
            packPosition = tail.windowStart + *pack;
            break;
        }
        rangeEnd = *pack;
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
                                      std::uint32_t length, std::uint8_t** found, std::uint32_t* rest, int findLast)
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
