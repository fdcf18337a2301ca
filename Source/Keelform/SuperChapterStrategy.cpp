#include "SuperChapterStrategy.h"

#include <ctime>

#include "ILGlyphCut.h"

namespace Varnis {

namespace {

// The first local midnight after t; the C library carries the day over
// month and year ends and finds the offset that holds on the new day.
std::int64_t nextLocalMidnight(std::int64_t t)
{
    const std::time_t when = static_cast<std::time_t>(t);
    std::tm local{};
    if (!localtime_r(&when, &local)) return t + 24 * 60 * 60;
    local.tm_mday += 1;
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    const std::time_t midnight = std::mktime(&local);
    return midnight == static_cast<std::time_t>(-1) ? t + 24 * 60 * 60 : static_cast<std::int64_t>(midnight);
}

} // namespace

bool SuperChapterTimeStrategy::IsNewSuperChapter(ILGlyphCut* cut, bool first)
{
    const std::int64_t t = cut ? cut->GetRecordingDateTime() : 0;
    const bool isNew = first || t >= m_nextBoundary || t < m_lastTime;
    m_lastTime = t;
    if (!isNew) return false;
    m_nextBoundary = t + m_interval;
    return true;
}

bool SuperChapterDateStrategy::IsNewSuperChapter(ILGlyphCut* cut, bool first)
{
    const std::int64_t t = cut ? cut->GetRecordingDateTime() : 0;
    const bool isNew = first || t >= m_nextBoundary || t < m_lastTime;
    m_lastTime = t;
    if (!isNew) return false;
    m_nextBoundary = nextLocalMidnight(t);
    return true;
}

} // namespace Varnis
