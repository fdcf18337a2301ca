// The DVD menu screen's decisions that need no window.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "dcaro-e/DvdMenuLayout.h"
#include "dcaro-e/MenuScreenRules.h"
#include "dcaro-e/StepViewChrome.h"

namespace {

using namespace Varnis;
using namespace Varnis::MenuScreenRules;

// Checks the menu screen's decisions as plain functions, mostly with tables of inputs and expected
// answers. Super-chapter numbering, chapter clicks, slide-show times, group and page buttons and
// the disc fill come first; the rectangles of the two layouts come last. No test creates a window
// or keeps state for another, so they can run in any order. Rows turns a readable pattern into the
// chapter flags that the numbering takes.
std::vector<bool> Rows(const char* pattern)
{
    std::vector<bool> rows;
    for (const char* c = pattern; *c; ++c) {
        // "C" marks a chapter row and any other character but a space a plain one: "C N C" gives
        // true, false, true.
        if (*c != ' ') rows.push_back(*c == 'C');
    }
    return rows;
}

// A new number starts when a chapter comes after perGroup chapters have been counted. In "C C C C
// N C" with 3 per group, the fourth chapter opens number 2, and the plain row after it stays
// there. Plain rows ahead of the first chapter belong to number 1 and use up no place, so "N N C
// C" with 2 per group is 1 throughout.
TEST(MenuScreenSuperChapters, NumbersFollowTheChaptersPerGroup)
{
    struct Case {
        const char* rows;
        int perGroup;
        std::vector<int> numbers;
    };
    const Case cases[] = {
        {"C C C C N C", 3, {1, 1, 1, 2, 2, 2}},
        {"C N C C N N C", 1, {1, 1, 2, 3, 3, 3, 4}},
        {"N N C C", 2, {1, 1, 1, 1}},
        {"C C C C C C C", 3, {1, 1, 1, 2, 2, 2, 3}},
        {"", 3, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NumberSuperChapters(Rows(c.rows), c.perGroup), c.numbers) << c.rows << " per " << c.perGroup;
    }
}

TEST(MenuScreenSuperChapters, ClicksOnTheChapterMark)
{
    // row counts from 0, chapter is the row's mark before the click, chapters is how many rows are
    // marked now, and a limit of -1 means none. The first row is refused whatever the limit. With
    // a limit of 99, a 99th chapter may still be switched on, but a 100th may not.
    struct Case {
        int row;
        bool chapter;
        int rows;
        int chapters;
        int limit;
        ChapterClick expected;
    };
    const Case cases[] = {
        {0, true, 5, 5, 99, ChapterClick::RefuseFirstRow},
        {0, true, 5, 5, -1, ChapterClick::RefuseFirstRow},
        {3, true, 120, 99, 99, ChapterClick::Toggle},  // switching off is always allowed
        {3, false, 120, 99, 99, ChapterClick::RefuseLimit},
        {3, false, 120, 98, 99, ChapterClick::Toggle},
        {3, false, 50, 50, 99, ChapterClick::Toggle},   // fewer rows than the limit
        {3, false, 99, 98, 99, ChapterClick::Toggle},
        {3, false, 500, 500, -1, ChapterClick::Toggle}, // stills: no limit
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecideChapterClick(c.row, c.chapter, c.rows, c.chapters, c.limit), c.expected)
            << "row " << c.row << " rows " << c.rows << " chapters " << c.chapters;
    }
}

TEST(MenuScreenSlideShow, TimesAndRadiosRoundTripAndOddTimesStoreFiveSeconds)
{
    const std::pair<int, UINT> pairs[] = {{0, 1142}, {3000, 1139}, {5000, 1140}, {10000, 1141}};
    for (const auto& [ms, radio] : pairs) {
        EXPECT_EQ(RadioOfPlayTime(ms), radio);
        EXPECT_EQ(PlayTimeOfRadio(radio), ms);
    }
    // A time without a radio button gives 0, and PlayTimeOfRadio(0) gives 5000. A stored 2000
    // therefore selects no button and comes back as five seconds.
    for (const int odd : {1, 2000, 4000, 7000, -5000}) {
        EXPECT_EQ(RadioOfPlayTime(odd), 0u) << odd;
    }
    EXPECT_EQ(PlayTimeOfRadio(0), 5000);
}

// The first argument is the group's type, the second whether a movie group is listed, and the
// result the position in the list. Among the groups 0, 2, 3, 4 type 4 sits at position 3; with a
// movie group in between, type and position agree.
TEST(MenuScreenGroups, StillEntriesDependOnTheMovieGroup)
{
    EXPECT_EQ(StillGroupEntry(2, false), 1);
    EXPECT_EQ(StillGroupEntry(4, false), 3);
    EXPECT_EQ(StillGroupEntry(2, true), 2);
    EXPECT_EQ(StillGroupEntry(3, true), 3);
}

// The numbers are group types: 0 title, 1 movie, 2 and up stills. The first still button is
// numbered once a second still group exists to tell it from.
TEST(MenuScreenGroups, ButtonsFollowTheListedGroups)
{
    const GroupButtons one = GroupButtonsOf({0, 1, 2});
    EXPECT_TRUE(one.movieEnabled);
    EXPECT_TRUE(one.firstStillEnabled);
    EXPECT_FALSE(one.firstStillNumbered);
    EXPECT_FALSE(one.secondStillShown);
    const GroupButtons two = GroupButtonsOf({0, 2, 3});
    EXPECT_FALSE(two.movieEnabled);
    EXPECT_TRUE(two.firstStillNumbered);
    EXPECT_TRUE(two.secondStillShown);
    EXPECT_FALSE(two.thirdStillShown);
}

// Page indexes count from 0 and the shown number from 1, so index 2 of 3 is shown as 3 and has no
// next page.
TEST(MenuScreenGroups, PageButtonsAndText)
{
    struct Case {
        int index, count;
        bool previous, next;
    };
    const Case cases[] = {{0, 1, false, false}, {0, 3, false, true}, {1, 3, true, true}, {2, 3, true, false}};
    for (const Case& c : cases) {
        const PageButtons b = PageButtonsOf(c.index, c.count);
        EXPECT_EQ(b.previousEnabled, c.previous) << c.index << "/" << c.count;
        EXPECT_EQ(b.nextEnabled, c.next) << c.index << "/" << c.count;
        EXPECT_EQ(b.shownIndex, c.index + 1);
        EXPECT_EQ(b.shownCount, c.count);
    }
}

// The first argument is the size, the second the capacity. 470 of 4700 is exactly one tenth, while
// 471 is slightly more and counts as two. An overfull disc goes past 10, and a capacity of 0 gives
// 0 instead of a division by zero.
TEST(MenuScreenGroups, DiscFillIsTenthsRoundedUp)
{
    EXPECT_EQ(DiscFillState(4700, 4700), 10u);
    EXPECT_EQ(DiscFillState(9400, 4700), 20u);
    EXPECT_EQ(DiscFillState(1, 4700), 1u);
    EXPECT_EQ(DiscFillState(0, 4700), 0u);
    EXPECT_EQ(DiscFillState(470, 4700), 1u);
    EXPECT_EQ(DiscFillState(471, 4700), 2u);
    EXPECT_EQ(DiscFillState(100, 0), 0u);
}

TEST(MenuScreenGroups, ASizeWhoseTenthsPassTheWordSizeStillFillsTheDisc)
{
    // Ten times this size wraps a 64-bit sum round to 14.
    const unsigned long wrapping = std::numeric_limits<unsigned long>::max() / 10 + 2;
    // Taken at face value, the wrapped 14 would show a nearly empty disc. The fill stops at the
    // largest unsigned value instead, and the indicator at 20.
    EXPECT_EQ(DiscFillState(wrapping, 4700), std::numeric_limits<unsigned>::max());
    EXPECT_EQ(DvdIndicatorState(wrapping, 4700), 20);
}

TEST(MenuScreenLayout, GroupButtonsAndMenuWindowKeepTheirSpacing)
{
    DvdMenuNormalRectBuilder normal;
    DvdMenuC1RectBuilder compact;
    const struct {
        const AbstractDvdMenuRectBuilder* builder;
        int pitch, height, windowWidth, windowHeight;
    } layouts[] = {{&normal, 36, 29, 480, 360}, {&compact, 35, 28, 320, 240}};
    for (const auto& layout : layouts) {
        RECT rects[AbstractDvdMenuRectBuilder::kEditControlCount];
        layout.builder->GetEditDialogRects(rects);
        // The first five rectangles are the group buttons, top to bottom. Pitch less height leaves
        // a gap of 7 in both layouts, and the first button has none above it to measure from.
        for (int g = 0; g < 5; ++g) {
            EXPECT_EQ(rects[g].bottom - rects[g].top, layout.height);
            if (g > 0) {
                EXPECT_EQ(rects[g].top - rects[g - 1].top, layout.pitch) << g;
            }
        }
        const RECT& window = rects[AbstractDvdMenuRectBuilder::kMenuWindow];
        EXPECT_EQ(window.right - window.left, layout.windowWidth);
        EXPECT_EQ(window.bottom - window.top, layout.windowHeight);
        // The page text lies between the two page buttons.
        EXPECT_EQ(rects[AbstractDvdMenuRectBuilder::kPageText].left,
                  rects[AbstractDvdMenuRectBuilder::kPreviousPage].right);
        EXPECT_EQ(rects[AbstractDvdMenuRectBuilder::kPageText].right,
                  rects[AbstractDvdMenuRectBuilder::kNextPage].left);
    }
}

} // namespace
