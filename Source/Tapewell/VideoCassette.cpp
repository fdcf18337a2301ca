/*
 * Holds the last known cassette state, recorded duration and scan segments; the state and the
 * duration are atomics, read without a lock.
 */
#include "VideoCassette.h"

VideoCassette::VideoCassette() : m_state(0), m_recordedDuration(0)
{ }

VideoCassette::~VideoCassette() = default;

void VideoCassette::SetCassetteState(std::int32_t state)
{
    m_state = state;
    // Runs even when the state is unchanged, so a duration has to be set after the state, not
    // before.
    m_recordedDuration = 0;
    m_segments.clear();
}

void VideoCassette::SetScanResults(std::uint32_t durationMs, const std::vector<ScanSegment>& segments)
{
    m_recordedDuration = durationMs;
    m_segments = segments;
}

void VideoCassette::SetRecordedDuration(std::uint32_t durationMs)
{
    m_recordedDuration = durationMs;
}

std::vector<ScanSegment>& VideoCassette::GetScanResults()
{
    return m_segments;
}

std::int32_t VideoCassette::GetCassetteState() const
{
    return m_state;
}

std::uint32_t VideoCassette::GetRecordedDuration() const
{
    return m_recordedDuration;
}
