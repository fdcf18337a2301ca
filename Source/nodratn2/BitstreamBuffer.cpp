#include "BitstreamBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <emmintrin.h>

namespace Nodratn2 {

namespace {

// Prefix machine: 0 nothing, 1 one zero, 2 two or more zeros, 3 the byte
// just taken is a start-code value.
inline std::uint32_t Step(std::uint32_t state, std::uint8_t b)
{
    if (b == 0) return state >= 1 && state <= 2 ? 2 : 1;
    if (b == 1) return state == 2 ? 3 : 0;
    return 0;
}

// Bytes from p, in 16-byte steps, in which no two zero bytes follow each
// other (the pair may end in the byte after a step). Entered in state 0,
// such bytes leave the machine in state 0 or in state 1 before a byte that
// is not a zero, which then takes it back to 0: skipping them is exact.
inline std::size_t PairFreeRun(const std::uint8_t* p, const std::uint8_t* end)
{
    const __m128i zero = _mm_setzero_si128();
    const std::uint8_t* q = p;
    while (end - q >= 17) {
        const __m128i a = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), zero);
        const __m128i b = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1)), zero);
        if (_mm_movemask_epi8(_mm_and_si128(a, b))) break;
        q += 16;
    }
    return static_cast<std::size_t>(q - p);
}

} // namespace

BitstreamBuffer::~BitstreamBuffer()
{
    std::free(allocation);
}

std::uint32_t BitstreamBuffer::Allocate(std::uint32_t size)
{
    std::free(allocation);
    allocation = nullptr;
    capacity = 0;
    if (size) {
        allocation = static_cast<std::uint8_t*>(std::calloc(std::size_t(size) + kReadSlack, 1));
        if (allocation) capacity = size;
    }
    dataStart = readPosition = writePosition = allocation;
    bitOffset = discarded = scanState = 0;
    pending = total = 0;
    return allocation ? size : 0;
}

void BitstreamBuffer::Reset()
{
    dataStart = readPosition = writePosition = allocation;
    bitOffset = discarded = scanState = pending = total = 0;
}

bool BitstreamBuffer::Consistent() const
{
    return allocation && dataStart == allocation && dataStart <= readPosition && readPosition <= writePosition &&
        std::uint32_t(writePosition - dataStart) <= capacity;
}

std::uint32_t BitstreamBuffer::Append(const std::uint8_t* bytes, std::uint32_t length)
{
    if (!Consistent()) return 0;
    const std::int64_t room = std::int64_t(capacity) - Used() - kEndMarkerSize;
    const std::uint32_t n = room <= 0 ? 0 : static_cast<std::uint32_t>(std::min<std::int64_t>(length, room));
    std::uint32_t state = scanState;
    std::uint32_t counted = 0;
    std::uint32_t i = 0;
    while (i < n) {
        // Skip blocks that can neither hold nor finish a prefix.
        if (state == 0) {
            const std::size_t run = PairFreeRun(bytes + i, bytes + n);
            i += static_cast<std::uint32_t>(run);
            if (i >= n) break;
        }
        const std::uint8_t b = bytes[i++];
        if (state == 3) {
            if (b == 0x00 || b == 0xB7) ++counted;
            state = 0;
            continue;
        }
        state = Step(state, b);
    }
    std::memcpy(writePosition, bytes, n);
    writePosition += n;
    scanState = state;
    pending += counted;
    total += counted;
    std::memcpy(writePosition, kEndMarker, kEndMarkerSize);
    return n;
}

std::uint32_t BitstreamBuffer::AppendRaw(const std::uint8_t* bytes, std::uint32_t length)
{
    if (!Consistent()) return 0;
    const std::uint32_t room = capacity - Used();
    const std::uint32_t n = length < room ? length : room;
    std::memcpy(writePosition, bytes, n);
    writePosition += n;
    return n;
}

std::uint32_t BitstreamBuffer::Compact()
{
    if (!Consistent() || readPosition == dataStart) return 0;
    const std::uint32_t moved = static_cast<std::uint32_t>(readPosition - dataStart);
    const std::uint32_t unread = static_cast<std::uint32_t>(writePosition - readPosition);
    std::memmove(dataStart, readPosition, unread);
    discarded += moved;
    readPosition -= moved;
    writePosition -= moved;
    std::memcpy(writePosition, kEndMarker, kEndMarkerSize);
    return moved;
}

const std::uint8_t* BitstreamBuffer::FindFirstStartCode(const std::uint8_t* from, const std::uint8_t* to)
{
    std::uint32_t state = 0;
    const std::uint8_t* p = from;
    while (p < to) {
        if (state == 0) {
            p += PairFreeRun(p, to);
            if (p >= to) break;
        }
        const std::uint8_t b = *p++;
        if (state == 3) {
            if (b <= 0x01 || b >= 0xB0) return p - 4;
            state = 0;
            continue;
        }
        state = Step(state, b);
    }
    return nullptr;
}

bool BitstreamBuffer::Feed(const std::uint8_t* from, const std::uint8_t* to, const std::uint8_t* storedHeader,
                           std::uint32_t storedLength)
{
    if (readPosition == writePosition) {
        Reset();
        const std::uint8_t* first = FindFirstStartCode(from, to);
        if (!first) return true;
        from = first;
        if (storedHeader && storedLength) AppendRaw(storedHeader, storedLength);
    }
    const std::uint32_t length = static_cast<std::uint32_t>(to - from);
    return Append(from, length) == length;
}

int HeaderReader::NextStartCode()
{
    Align();
    std::uint8_t* p = *position_;
    std::uint8_t* const end = *end_;
    while (p < end) {
        std::uint8_t* zero = static_cast<std::uint8_t*>(std::memchr(p, 0, static_cast<std::size_t>(end - p)));
        if (!zero) return -1;
        // Confirm 00 00 01 vv with vv inside the data.
        if (end - zero >= 4) {
            if (zero[1] == 0 && zero[2] == 1) {
                *position_ = zero;
                return 0x100 + zero[3];
            }
            p = zero + 1;
            continue;
        }
        // The data ends within three bytes of this zero: leave the position
        // on the first byte of a partial prefix (00, 00 00 or 00 00 01).
        static constexpr std::uint8_t kPrefix[3] = {0, 0, 1};
        for (std::uint8_t* q = zero; q < end; ++q) {
            if (std::memcmp(q, kPrefix, static_cast<std::size_t>(end - q)) == 0) {
                *position_ = q;
                return -1;
            }
        }
        return -1;
    }
    return -1;
}

} // namespace Nodratn2
