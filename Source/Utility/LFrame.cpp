/*
 * Converts between milliseconds and frame numbers and keeps ranges in either unit. LSegment stores
 * its ends as given once their order is checked. LFrame stores frame numbers, both ends inclusive,
 * and works out its times from them on request through LSegmentFrameConverter, so setting a time
 * and reading it back can give a different millisecond.
 */
#include "LFrame.h"

#include <algorithm>

namespace Varnis {

namespace {
constexpr std::uint32_t MAX_FRAME = 1000000;
constexpr std::uint32_t MAX_TIME = 28800000; // 8 hours in ms
} // namespace

// ---- LSegmentFrameConverter ------------------------------------------------

std::uint32_t LSegmentFrameConverter::SegmentToFrame(std::uint32_t time, std::uint32_t frameLength)
{
    if (frameLength == 0) return 0; // no frames to count in
    // The product needs 64 bits: 28,800,000 ms times 10,000 is 288,000,000,000.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(time) * 10000u / frameLength);
}

std::uint32_t LSegmentFrameConverter::FrameToSegment(std::uint32_t frame, std::uint32_t frameLength)
{
    std::uint32_t t = static_cast<std::uint32_t>(static_cast<std::uint64_t>(frame) * frameLength / 10000u);
    // The division may land just before the frame starts. For frame 1 at 333667 it gives 33, which
    // maps back to frame 0, so the answer is 34.
    if (SegmentToFrame(t, frameLength) != frame) ++t;
    return t;
}

// ---- LSegment --------------------------------------------------------------

LSegment::LSegment(std::uint32_t in, std::uint32_t out) : m_in(0), m_out(0)
{
    setupSegment(in, out);
}

void LSegment::SetSegment(std::uint32_t in, std::uint32_t out)
{
    setupSegment(in, out);
}

void LSegment::setupSegment(std::uint32_t in, std::uint32_t out)
{
    if (out < in) throw IllegalArgumentException("LSegment::setupSegment");
    m_in = in;
    m_out = out;
}

std::uint32_t LSegment::GetInPoint() const
{
    return m_in;
}
std::uint32_t LSegment::GetOutPoint() const
{
    return m_out;
}
std::uint32_t LSegment::GetDuration() const
{
    return m_out - m_in;
}

bool LSegment::IsValidRange(std::uint32_t time) const
{
    return m_in <= time && time <= m_out;
}

// ---- LFrame ----------------------------------------------------------------

const std::uint32_t LFrame::NTSC_FRAME = 333667;
const std::uint32_t LFrame::PAL_FRAME = 400000;

LFrame::LFrame(std::uint32_t frameLength) : m_frameLength(frameLength), m_beginFrame(0), m_endFrame(0)
{ }

std::uint32_t LFrame::GetBeginFrame() const
{
    return m_beginFrame;
}
std::uint32_t LFrame::GetEndFrame() const
{
    return m_endFrame;
}

std::uint32_t LFrame::GetFrameCount() const
{
    // Both ends count, so a new range, 0 to 0, holds one frame.
    return m_endFrame - m_beginFrame + 1u;
}

bool LFrame::SetBeginFrame(std::uint32_t frame)
{
    if (frame > MAX_FRAME) return false;
    m_beginFrame = frame;
    return true;
}

bool LFrame::SetEndFrame(std::uint32_t frame)
{
    if (frame > MAX_FRAME) return false;
    m_endFrame = frame;
    return true;
}

void LFrame::SetBeginEndPoint(const LFrame& other)
{
    m_beginFrame = other.m_beginFrame;
    m_endFrame = other.m_endFrame;
}

std::uint32_t LFrame::TimeToFrame(std::uint32_t time) const
{
    if (m_frameLength == 0) return 0;
    return LSegmentFrameConverter::SegmentToFrame(time, static_cast<std::uint32_t>(m_frameLength));
}

std::uint32_t LFrame::frameToTime(std::uint32_t frame) const
{
    // A range without a frame length has no times; answer 0 instead of dividing by it.
    if (m_frameLength == 0) return 0;
    return LSegmentFrameConverter::FrameToSegment(frame, static_cast<std::uint32_t>(m_frameLength));
}

std::uint32_t LFrame::GetInPoint() const
{
    return frameToTime(m_beginFrame);
}
std::uint32_t LFrame::GetOutPoint() const
{
    return frameToTime(m_endFrame + 1u);
}
std::uint32_t LFrame::GetDuration() const
{
    // Taken from the count, not as out minus in, which rounding can make differ: at 333667 frame 1
    // alone runs from 34 to 67, yet lasts 34.
    return frameToTime(GetFrameCount());
}

bool LFrame::SetSegment(std::uint32_t in, std::uint32_t out)
{
    if (in > MAX_TIME || out > MAX_TIME) return false;
    // Looking one millisecond ahead lets an in point just short of a frame's start select that
    // frame: at 400000, 39 gives frame 0 but 40 gives 1, so begin is 1.
    m_beginFrame = std::max(TimeToFrame(in), TimeToFrame(in + 1));
    m_endFrame = TimeToFrame(out);
    return true;
}

} // namespace Varnis
