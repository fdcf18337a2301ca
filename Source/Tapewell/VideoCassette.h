#pragma once
// The device's record of the cassette in the deck: its state (0 unknown, 1 a
// cassette is in, 2 none), the recorded duration in milliseconds and the
// segments that the last tape scan found. A change of the cassette state
// forgets the duration and the scan.
#include <atomic>
#include <cstdint>
#include <vector>

struct ScanSegment {
    std::uint32_t startAtn;
    std::uint32_t endAtn;
    std::uint32_t durationMs;
    std::uint32_t extra; // filled by the DV device, read by nobody here
};

class VideoCassette {
public:
    VideoCassette();
    virtual ~VideoCassette();

    void SetCassetteState(std::int32_t state);
    void SetScanResults(std::uint32_t durationMs, const std::vector<ScanSegment>& segments);
    void SetRecordedDuration(std::uint32_t durationMs);
    std::vector<ScanSegment>& GetScanResults();
    std::int32_t GetCassetteState() const;
    std::uint32_t GetRecordedDuration() const;

private:
    // Set on the device's message thread, read by the manager's callers.
    std::atomic<std::int32_t> m_state;
    std::atomic<std::uint32_t> m_recordedDuration;
    std::vector<ScanSegment> m_segments;
};
