#pragma once
// The MPEG audio frame-header scanner: finds three headers in a row at
// frame-length distances (within the first 11 520 examined bytes), then
// follows the stream header by header, skipping every frame body by count,
// and hands each frame's parameters to the audio index. A frame length that
// changes once the stream is confirmed fails it.
#include <cstddef>
#include <cstdint>

namespace MirelStager {

class CAudioIPF;

struct MpegAudioHeader {
    std::uint32_t raw = 0xA5A55A5A; // no real header has this value
    std::int32_t version = 0; // 1: ISO/IEC 11172-3, 2: 13818-3 low rates
    std::int32_t layer = 0; // 1..3, 4 reserved
    bool crc = false;
    std::int32_t bitRate = 0; // bit/s
    std::int32_t frequency = 0; // Hz
    bool padding = false;
    bool privateBit = false;
    std::int32_t mode = 0;
    std::int32_t emphasis = 0;
    std::int32_t frameLength = 0;
    std::int32_t samples = 0;
    std::uint64_t position = 0;

    void Parse(std::uint32_t header);
};

class MpegAudioScanner {
public:
    enum Failure : std::uint32_t { kNone = 0, kNoSync = 19777, kVariable = 19778 };
    explicit MpegAudioScanner(CAudioIPF& index) : index_(index) { }

    // One examined byte at stream position `position`, after `skipped` bytes
    // the caller passed over; answers how many of the following bytes the
    // scanner does not need.
    std::uint64_t Feed(std::uint8_t byte, std::uint64_t position, std::uint64_t skipped);
    Failure GetFailure() const { return failure_; }
    std::int32_t Accepted() const { return accepted_; }
    const MpegAudioHeader& First() const { return headers_[0]; }

private:
    void Accept(std::uint64_t position);

    CAudioIPF& index_;
    MpegAudioHeader headers_[3];
    MpegAudioHeader candidate_;
    std::uint32_t window_ = 0;
    std::int32_t accepted_ = 0;
    std::uint64_t examined_ = 0;
    std::uint64_t sinceLast_ = 0;
    std::uint64_t skip_ = 0;
    Failure failure_ = kNone;
};

} // namespace MirelStager
