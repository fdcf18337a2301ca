/*
 * Fixes a source's place when it is added, from the entry before it and the running play time, so
 * that the segment queries need no summing. Clear has to drop entries, cut totals and play time
 * together, since AddSource builds on all three.
 */
#include "PlayableTimeline.h"

#include "Exceptions.h"

namespace Varnis {

void PlayableTimeline::AddSource(std::uint32_t cutIndex, std::uint32_t duration)
{
    Entry entry{cutIndex, duration, 0, m_playTime};
    // Durations 10 and 20 in cut 0, then 5 in cut 1, give starts in the cut of 0, 10 and 0, cut
    // starts of 0, 0 and 30, and cut totals of 30 and 5.
    if (!m_entries.empty() && m_entries.back().cut == cutIndex) {
        const Entry& previous = m_entries.back();
        entry.startInCut = previous.startInCut + previous.duration;
        entry.cutStart = previous.cutStart;
        m_cutDurations.back() += duration;
    } else {
        m_cutDurations.push_back(duration);
    }
    m_entries.push_back(entry);
    m_playTime += duration;
}

void PlayableTimeline::Clear()
{
    m_entries.clear();
    m_cutDurations.clear();
    m_playTime = 0;
}

std::uint32_t PlayableTimeline::GetSourceCount() const
{
    return static_cast<std::uint32_t>(m_entries.size());
}

std::uint32_t PlayableTimeline::GetPlayTime() const
{
    return m_playTime;
}

bool PlayableTimeline::GetSourceSegmentInCut(std::uint32_t source, LSegment& segment) const
{
    if (source >= m_entries.size()) return false;
    const Entry& entry = m_entries[source];
    segment.SetSegment(entry.startInCut, entry.startInCut + entry.duration);
    return true;
}

bool PlayableTimeline::GetSourceSegmentInSequence(std::uint32_t source, LSegment& segment) const
{
    if (source >= m_entries.size()) return false;
    const Entry& entry = m_entries[source];
    const std::uint32_t in = entry.cutStart + entry.startInCut;
    segment.SetSegment(in, in + entry.duration);
    return true;
}

std::int32_t PlayableTimeline::GetCutIndexOfSource(std::uint32_t source) const
{
    if (source >= m_entries.size()) return -1;
    return static_cast<std::int32_t>(m_entries[source].cut);
}

std::uint32_t PlayableTimeline::GetCutDurationOfSource(std::uint32_t source) const
{
    if (source >= m_entries.size()) throw ArrayIndexOutOfBoundsException("PlayableTimeline::GetCutDurationOfSource");
    // Cuts appear in the order their sources were added.
    std::size_t position = 0;
    // Counts the changes of cut up to the source instead of using the cut index, since indices may
    // skip: with cuts 0, 0, 3, source 2 is at position 1.
    for (std::size_t i = 1; i <= source; ++i)
        if (m_entries[i].cut != m_entries[i - 1].cut) ++position;
    return m_cutDurations[position];
}

} // namespace Varnis
