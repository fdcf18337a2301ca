#pragma once
// The two ways of grouping cuts into super chapters by their recording
// time: a new one after a fixed interval, or a new one for each local
// calendar day. A cut recorded earlier than the one before it always starts
// a new super chapter.
#include <cstdint>

#include "ISuperChapterStrategy.h"

namespace Varnis {

class KEELFORM_API SuperChapterTimeStrategy : public ISuperChapterStrategy {
public:
    explicit SuperChapterTimeStrategy(std::int64_t intervalSeconds) : m_interval(intervalSeconds) { }
    bool IsNewSuperChapter(ILGlyphCut* cut, bool first) override;

private:
    std::int64_t m_interval;
    std::int64_t m_nextBoundary = 0;
    std::int64_t m_lastTime = 0;
};

class KEELFORM_API SuperChapterDateStrategy : public ISuperChapterStrategy {
public:
    bool IsNewSuperChapter(ILGlyphCut* cut, bool first) override;

private:
    std::int64_t m_nextBoundary = 0;
    std::int64_t m_lastTime = 0;
};

} // namespace Varnis
