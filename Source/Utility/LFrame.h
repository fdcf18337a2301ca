#pragma once
// In and out points: LSegment is a range of milliseconds, LFrame a range of
// whole video frames with the length of one frame (units of 100 ns).
// Arithmetic is 32-bit with the conversions' truncation.
#include <cstdint>

#include "Exceptions.h"
#include "UtilityExport.h"

namespace Varnis {

class UTILITY_API LSegmentFrameConverter {
public:
    // The frame that has started at time (ms).
    static std::uint32_t SegmentToFrame(std::uint32_t time, std::uint32_t frameLength);
    // The first whole millisecond that SegmentToFrame maps to frame.
    static std::uint32_t FrameToSegment(std::uint32_t frame, std::uint32_t frameLength);
};

class UTILITY_API LSegment {
public:
    // Both throw IllegalArgumentException "LSegment::setupSegment" when out < in.
    LSegment(std::uint32_t in = 0, std::uint32_t out = 0);
    void SetSegment(std::uint32_t in, std::uint32_t out);

    std::uint32_t GetInPoint() const;
    std::uint32_t GetOutPoint() const;
    std::uint32_t GetDuration() const;
    // Both ends belong to the range.
    bool IsValidRange(std::uint32_t time) const;

private:
    void setupSegment(std::uint32_t in, std::uint32_t out);

    std::uint32_t m_in;
    std::uint32_t m_out;
};

class UTILITY_API LFrame {
public:
    static const std::uint32_t NTSC_FRAME; // 333667: 29.97 frames per second
    static const std::uint32_t PAL_FRAME; // 400000: 25 frames per second

    explicit LFrame(std::uint32_t frameLength);

    std::uint32_t GetBeginFrame() const;
    std::uint32_t GetEndFrame() const;
    std::uint32_t GetFrameCount() const;
    // Frame numbers above 1,000,000 are refused (false, nothing changes).
    bool SetBeginFrame(std::uint32_t frame);
    bool SetEndFrame(std::uint32_t frame);
    // Takes other's frames; this range keeps its frame length.
    void SetBeginEndPoint(const LFrame& other);

    std::uint32_t TimeToFrame(std::uint32_t time) const;
    // First millisecond of the begin frame; first millisecond after the end
    // frame; the time of the frame count. 0 when the frame length is 0.
    std::uint32_t GetInPoint() const;
    std::uint32_t GetOutPoint() const;
    std::uint32_t GetDuration() const;
    // Times above 28,800,000 ms (8 hours) are refused.
    bool SetSegment(std::uint32_t in, std::uint32_t out);

private:
    std::uint32_t frameToTime(std::uint32_t frame) const;

    std::uint64_t m_frameLength;
    std::uint32_t m_beginFrame;
    std::uint32_t m_endFrame;
};

} // namespace Varnis
