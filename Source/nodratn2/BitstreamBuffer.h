#pragma once
// The decoder's input: samples are concatenated into one buffer that is
// parsed in place. Picture start codes and sequence ends are counted while
// bytes arrive, so the caller knows when a whole picture is present.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Nodratn2 {

// Sixteen bytes written after the data: two sequence_error_codes behind
// zeros, so a 32-bit load anywhere up to the write position stays defined
// and every search for a start code ends there.
inline constexpr std::uint8_t kEndMarker[16] = {0, 0, 0, 0, 0, 0, 1, 0xB4, 0, 0, 0, 0, 0, 0, 1, 0xB4};
inline constexpr std::uint32_t kEndMarkerSize = 16;
// Room kept behind the capacity for readers that load whole words.
inline constexpr std::uint32_t kReadSlack = 64;

class BitstreamBuffer {
public:
    BitstreamBuffer() = default;
    ~BitstreamBuffer();
    BitstreamBuffer(const BitstreamBuffer&) = delete;
    BitstreamBuffer& operator=(const BitstreamBuffer&) = delete;

    std::uint32_t Allocate(std::uint32_t size);
    void Reset();
    std::uint32_t Append(const std::uint8_t* bytes, std::uint32_t length);
    std::uint32_t AppendRaw(const std::uint8_t* bytes, std::uint32_t length);
    std::uint32_t Compact();
    void TakePending()
    {
        if (pending > 0) --pending;
    }
    // The sample path: an empty buffer starts afresh at the sample's first
    // start code with the stored sequence header in front. False when the
    // sample did not fit (the caller resets).
    bool Feed(const std::uint8_t* from, const std::uint8_t* to, const std::uint8_t* storedHeader,
              std::uint32_t storedLength);

    // The first start code of a picture, slice, sequence, extension, group
    // or system kind in [from, to); null when none.
    static const std::uint8_t* FindFirstStartCode(const std::uint8_t* from, const std::uint8_t* to);

    std::uint32_t Used() const { return static_cast<std::uint32_t>(writePosition - dataStart); }
    bool Consistent() const;

    std::uint8_t* dataStart = nullptr;
    std::uint8_t* readPosition = nullptr;
    std::uint8_t* writePosition = nullptr;
    std::uint32_t bitOffset = 0;
    std::uint8_t* allocation = nullptr;
    std::uint32_t capacity = 0;
    std::uint32_t discarded = 0;
    std::uint32_t scanState = 0;
    std::uint32_t pending = 0;
    std::uint32_t total = 0;
};

// The header reader: works through references to a buffer's read position,
// write position and bit offset, so every read moves the buffer itself.
class HeaderReader {
public:
    HeaderReader(std::uint8_t*& position, std::uint8_t*& end, std::uint32_t& bitOffset)
        : position_(&position), end_(&end), bitOffset_(&bitOffset)
    {
    }

    std::uint32_t PeekBits(int n) const
    {
        const std::uint8_t* p = *position_;
        const std::uint32_t word = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
            (std::uint32_t(p[2]) << 8) | p[3];
        return n == 0 ? 0 : (word << *bitOffset_) >> (32 - n);
    }
    std::uint32_t GetBits(int n)
    {
        const std::uint32_t v = PeekBits(n);
        SkipBits(n);
        return v;
    }
    void SkipBits(int n)
    {
        *bitOffset_ += static_cast<std::uint32_t>(n);
        *position_ += *bitOffset_ / 8;
        *bitOffset_ &= 7;
    }
    std::uint32_t GetBit() { return GetBits(1); }
    void Align()
    {
        if (*bitOffset_) {
            ++*position_;
            *bitOffset_ = 0;
        }
    }
    std::uint32_t PeekAligned32()
    {
        Align();
        return PeekBits(32);
    }
    std::uint32_t GetAligned32()
    {
        const std::uint32_t v = PeekAligned32();
        *position_ += 4;
        return v;
    }
    // 0x100 + the value of the next start code (the position left on its
    // first zero), or -1 when the data ends first.
    int NextStartCode();

    std::uint8_t* Position() const { return *position_; }
    std::uint8_t* End() const { return *end_; }
    std::uint32_t BitOffset() const { return *bitOffset_; }
    void SetPosition(std::uint8_t* p, std::uint32_t bitOffset)
    {
        *position_ = p;
        *bitOffset_ = bitOffset;
    }

private:
    std::uint8_t** position_;
    std::uint8_t** end_;
    std::uint32_t* bitOffset_;
};

// The same reader over a plain byte range, with its own position. The bytes
// are copied behind zeros so that a 32-bit load at the end stays defined.
class RangeReader {
public:
    RangeReader(const std::uint8_t* begin, const std::uint8_t* end)
        : bytes_(begin, end), reader(position_, end_, bitOffset_)
    {
        bytes_.resize(bytes_.size() + 8, 0);
        position_ = bytes_.data();
        end_ = bytes_.data() + (end - begin);
    }
    RangeReader(const RangeReader&) = delete;
    RangeReader& operator=(const RangeReader&) = delete;
    std::size_t Consumed() const { return static_cast<std::size_t>(position_ - bytes_.data()); }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint8_t* position_ = nullptr;
    std::uint8_t* end_ = nullptr;
    std::uint32_t bitOffset_ = 0;

public:
    HeaderReader reader;
};

} // namespace Nodratn2
