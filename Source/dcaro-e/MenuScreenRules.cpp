/*
 * Pure functions from plain values to plain values: each answer depends on the arguments alone, so
 * the dialogs can ask at any time and in any order.
 */
#include "MenuScreenRules.h"

#include <climits>

namespace Varnis::MenuScreenRules {

std::vector<int> NumberSuperChapters(const std::vector<bool>& chapters, int perGroup)
{
    std::vector<int> numbers;
    numbers.reserve(chapters.size());
    int group = 1;
    int run = 0;
    // With perGroup 2, the marks yes, yes, no, yes give 1, 1, 1, 2: the third row leaves run at 2,
    // so the next chapter opens group 2 with run 1.
    for (const bool chapter : chapters) {
        if (chapter) {
            if (run == perGroup) {
                ++group;
                run = 1;
            } else {
                ++run;
            }
        }
        numbers.push_back(group);
    }
    return numbers;
}

ChapterClick DecideChapterClick(int row, bool isChapter, int rowCount, int chapterCount, int limit)
{
    if (row == 0) {
        return ChapterClick::RefuseFirstRow;
    }
    // Unmarking is never limited. A new mark is refused only when both the rows and the chapters
    // have reached the limit.
    if (isChapter || limit < 0 || rowCount < limit || chapterCount < limit) {
        return ChapterClick::Toggle;
    }
    return ChapterClick::RefuseLimit;
}

UINT RadioOfPlayTime(int milliseconds)
{
    switch (milliseconds) {
    case 0: return 1142;
    case 3000: return 1139;
    case 5000: return 1140;
    case 10000: return 1141;
    default: return 0;
    }
}

int PlayTimeOfRadio(UINT radio)
{
    switch (radio) {
    case 1142: return 0;
    case 1139: return 3000;
    case 1141: return 10000;
    default: return 5000;
    }
}

int StillGroupEntry(int type, bool entryOneIsMovie)
{
    // Still types start at 2: type 3 stands at entry 3 after a movie entry, at entry 2 without
    // one.
    return (entryOneIsMovie ? 2 : 1) + (type - 2);
}

GroupButtons GroupButtonsOf(const std::vector<int>& types)
{
    GroupButtons buttons;
    for (const int type : types) {
        switch (type) {
        case 1: buttons.movieEnabled = true; break;
        case 2: buttons.firstStillEnabled = true; break;
        case 3:
            buttons.secondStillShown = true;
            // The first still button needs its number only once a second one stands beside it.
            buttons.firstStillNumbered = true;
            break;
        case 4: buttons.thirdStillShown = true; break;
        default: break;
        }
    }
    return buttons;
}

PageButtons PageButtonsOf(int pageIndex, int pageCount)
{
    PageButtons buttons;
    if (pageCount != 1) {
        buttons.previousEnabled = pageIndex != 0;
        buttons.nextEnabled = pageIndex + 1 != pageCount;
    }
    buttons.shownIndex = pageIndex + 1;
    buttons.shownCount = pageCount;
    return buttons;
}

unsigned DiscFillState(unsigned long size, unsigned long capacity)
{
    if (capacity == 0) {
        return 0;
    }
    // Wide enough that no size wraps round to a small state.
    const unsigned __int128 tenths = (static_cast<unsigned __int128>(size) * 10 + capacity - 1) / capacity;
    return tenths > UINT_MAX ? UINT_MAX : static_cast<unsigned>(tenths);
}

} // namespace Varnis::MenuScreenRules
