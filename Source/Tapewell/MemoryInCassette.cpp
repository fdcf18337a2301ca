/*
 * Adds up how much recorded material follows a tape position. Records are kept in the order they
 * were added and put into tape order on a copy for each query.
 */
#include "MemoryInCassette.h"

#include <algorithm>

bool LDateTime::operator>(const LDateTime& other) const
{
    for (int i = 0; i < 6; ++i)
        if (m_fields[i] != other.m_fields[i]) return m_fields[i] > other.m_fields[i];
    return false;
}

void MemoryInCassette::AddRecord(std::uint32_t startAtn, std::uint32_t endAtn, std::uint32_t durationMs,
                                 const LDateTime& date)
{
    m_records.push_back(Record{startAtn, endAtn, durationMs, date});
}

unsigned long MemoryInCassette::GetRecordedDuration(std::uint32_t from) const
{
    std::vector<Record> records = m_records;
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.startAtn < b.startAtn; });
    auto first = records.begin();
    // Without a match the sum is 0. A record that `from` falls inside counts with its whole
    // duration.
    if (from != 0)
        first = std::find_if(records.begin(), records.end(), [from](const Record& r) { return r.endAtn >= from; });
    unsigned long total = 0;
    for (auto at = first; at != records.end(); ++at) {
        // The record whose date goes back is itself left out. The first one is not compared with
        // anything before `from`.
        if (at != first && (at - 1)->date > at->date) break;
        total += at->durationMs;
    }
    return total;
}
