#pragma once
// The time arithmetic every ILPlayable shares: sources laid end to end
// inside their cut, cuts laid end to end in the sequence. An implementation
// adds its sources in play order with the index of the cut that holds them
// and their durations, then answers the positional queries from here.
#include <cstdint>
#include <vector>

#include "KeelformExport.h"
#include "LFrame.h"

namespace Varnis {

class KEELFORM_API PlayableTimeline {
public:
    // Cut indices must not decrease from one source to the next.
    void AddSource(std::uint32_t cutIndex, std::uint32_t duration);
    void Clear();

    std::uint32_t GetSourceCount() const;
    // The sum of all durations.
    std::uint32_t GetPlayTime() const;
    // False past the last source; the segment is then untouched.
    bool GetSourceSegmentInCut(std::uint32_t source, LSegment& segment) const;
    bool GetSourceSegmentInSequence(std::uint32_t source, LSegment& segment) const;
    // -1 past the last source.
    std::int32_t GetCutIndexOfSource(std::uint32_t source) const;
    // The total of the cut that holds the source; ArrayIndexOutOfBoundsException
    // "PlayableTimeline::GetCutDurationOfSource" past the last source.
    std::uint32_t GetCutDurationOfSource(std::uint32_t source) const;

private:
    struct Entry {
        std::uint32_t cut;
        std::uint32_t duration;
        std::uint32_t startInCut;
        std::uint32_t cutStart; // where the source's cut begins in the sequence
    };
    std::vector<Entry> m_entries;
    std::vector<std::uint32_t> m_cutDurations; // by position of the cut among those added
    std::uint32_t m_playTime = 0;
};

} // namespace Varnis
