// The movie edit screen's decisions without windows: times, slider and
// seek arithmetic, thinning of thumb tracking, dividing, the tray's button
// plan, capsule payloads and texts, and the error reports.
#include <gtest/gtest.h>

#include <cstring>

#include "dcaro-e/MovieEditRules.h"

namespace {

using namespace Varnis::MovieEdit;

TEST(MovieEditRules, LengthsSplitWithHoursWrappingAtTheScreensModulus)
{
    struct Case {
        std::int64_t ms;
        std::uint32_t modulus;
        Hms expected;
    } cases[] = {
        {0, 99, {0, 0, 0}},
        {3725000, 99, {1, 2, 5}},
        {100LL * 3600000, 99, {1, 0, 0}}, // a 100-hour board shows 1 hour here
        {100LL * 3600000, 100, {0, 0, 0}}, // and 0 on the capture screen
        {59999, 99, {0, 0, 59}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitLength(c.ms, c.modulus), c.expected) << c.ms;
    EXPECT_EQ(TimeText(u"%d:%02d:%02d", SplitLength(3725000)), u"1:02:05");
}

TEST(MovieEditRules, SliderAndSeekArithmeticTruncatesAndNeverDividesByZero)
{
    EXPECT_EQ(SliderPositionFor(5000, 10000, 0, 99), 50); // 5000 * 100 / 10000
    EXPECT_EQ(SliderPositionFor(3333, 10000, 0, 99), 33);
    EXPECT_EQ(SliderPositionFor(5000, 0, 7, 99), 7); // nothing selected: the minimum
    EXPECT_EQ(SeekTargetFor(0, 100, 10000), 0);
    EXPECT_EQ(SeekTargetFor(50, 100, 10000), 5000);
    EXPECT_EQ(SeekTargetFor(1, 3, 10000), 3333);
    EXPECT_EQ(SeekTargetFor(50, 0, 10000), 0); // a range maximum of 0 seeks to 0
}

TEST(MovieEditRules, OnlyEveryFifthTrackingMessageSeeksAndTheReleaseAlways)
{
    ThumbTracking tracking;
    int seeks = 0;
    for (int i = 0; i < 25; ++i)
        if (tracking.Next(5 /* SB_THUMBTRACK */) == ThumbTracking::Verdict::Seek) ++seeks;
    EXPECT_EQ(seeks, 5);
    EXPECT_EQ(tracking.Next(8 /* SB_ENDSCROLL */), ThumbTracking::Verdict::Ignore);
    // The counter carries on until the fifth; the release switches tracking off.
    EXPECT_EQ(tracking.Next(4 /* SB_THUMBPOSITION */), ThumbTracking::Verdict::Seek);
    EXPECT_FALSE(tracking.Tracking());
    EXPECT_EQ(tracking.Next(0), ThumbTracking::Verdict::StepBack);
    EXPECT_EQ(tracking.Next(1), ThumbTracking::Verdict::StepForward);
    EXPECT_EQ(tracking.Next(2 /* SB_PAGELEFT */), ThumbTracking::Verdict::Seek);
}

TEST(MovieEditRules, DividingNeedsAnInnerPointAndAsksWithinOneSecondOfAnEnd)
{
    struct Case {
        std::uint32_t offset, length;
        DivideAction expected;
    } cases[] = {
        {0, 10000, DivideAction::Nothing},   {10000, 10000, DivideAction::Nothing},
        {999, 10000, DivideAction::Ask},     {1000, 10000, DivideAction::Divide},
        {9001, 10000, DivideAction::Ask},    {9000, 10000, DivideAction::Divide},
        {2000, 4000, DivideAction::Divide},  {12000, 10000, DivideAction::Nothing},
    };
    for (const Case& c : cases) EXPECT_EQ(DecideDivide(c.offset, c.length), c.expected) << c.offset << "/" << c.length;
}

TEST(MovieEditRules, MovieNotificationsSelectAndScrollByCommand)
{
    struct Case {
        int command;
        bool handled, select, scroll;
    } cases[] = {{1, true, true, true},    {3, true, true, true},    {7, true, true, true},  {9, true, false, true},
                 {8, true, false, false},  {10, true, false, false}, {11, true, false, false}, {15, true, false, false},
                 {2, false, false, false}, {6, false, false, false}, {13, false, false, false}, {14, false, false, false},
                 {99, false, false, false}};
    for (const Case& c : cases) {
        const MovieNotificationRow row = RowForMovieCommand(c.command);
        EXPECT_EQ(row.handled, c.handled) << c.command;
        EXPECT_EQ(row.selectNew, c.select) << c.command;
        EXPECT_EQ(row.autoScroll, c.scroll) << c.command;
    }
}

TEST(MovieEditRules, CapacityLevelIsTheCeilingOfTenthsOfTheDisc)
{
    EXPECT_EQ(CapacityLevel(0, 4480), 0u);
    EXPECT_EQ(CapacityLevel(1, 4480), 1u);
    EXPECT_EQ(CapacityLevel(4480, 4480), 10u);
    EXPECT_EQ(CapacityLevel(4481, 4480), 11u);
}

TEST(MovieEditRules, TrayButtonsGrowAndShrinkByPosition)
{
    // From one cut to two: move-to 0, 1, 2 and combine 0 first.
    ButtonPlan grow = PlanButtons(1, 2, 0, 0);
    EXPECT_EQ(grow.addMoveTo, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(grow.addCombine, (std::vector<int>{0}));
    grow = PlanButtons(0, 4, 0, 0);
    EXPECT_EQ(grow.addMoveTo, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(grow.addCombine, (std::vector<int>{0, 1, 2}));
    // From three to five: move-to 4, 5 and combine 2, 3.
    grow = PlanButtons(3, 5, 4, 2);
    EXPECT_EQ(grow.addMoveTo, (std::vector<int>{4, 5}));
    EXPECT_EQ(grow.addCombine, (std::vector<int>{2, 3}));
    const ButtonPlan shrink = PlanButtons(5, 3, 6, 4);
    EXPECT_TRUE(shrink.shrink);
    EXPECT_EQ(shrink.keepMoveTo, 4u);
    EXPECT_EQ(shrink.keepCombine, 2u);
    EXPECT_TRUE(PlanButtons(5, 1, 6, 4).removeAll);
    EXPECT_TRUE(PlanButtons(3, 3, 4, 2).unchanged);
    // Ids: move-to k + 1, combine k + 299, in the gaps and under them.
    EXPECT_EQ(MoveToButtonRect(2), (Box{261, 40, 282, 70}));
    EXPECT_EQ(CombineButtonRect(1), (Box{245, 107, 297, 130}));
}

TEST(MovieEditRules, MovieTrayScrollsOnlyPastItsClientWidth)
{
    // 23 + n * 129 + 21 against the client width, less the bar height + 1.
    EXPECT_EQ(MovieTrayScrollExtent(4, 653, 17), 0);
    EXPECT_EQ(MovieTrayScrollExtent(5, 653, 17), 23 + 5 * 129 + 21 - 18);
}

std::vector<unsigned char> Multi(std::int32_t count, std::vector<std::uint32_t> ids, std::size_t size)
{
    std::vector<unsigned char> bytes(size, 0);
    if (size >= 4) std::memcpy(bytes.data(), &count, 4);
    for (std::size_t i = 0; i < ids.size() && 8 + 8 * i + 4 <= size; ++i)
        std::memcpy(bytes.data() + 8 + 8 * i, &ids[i], 4);
    return bytes;
}

TEST(MovieEditRules, CapsulePayloadsWithBadLayoutsAreRefused)
{
    const auto three = Multi(3, {11, 12, 13}, 32);
    EXPECT_EQ(ReadCapsuleList(three.data(), three.size()), (std::vector<std::uint32_t>{11, 12, 13}));
    const auto empty = Multi(0, {}, 8);
    EXPECT_EQ(ReadCapsuleList(empty.data(), empty.size()), std::vector<std::uint32_t>{});
    const std::vector<unsigned char> bad[] = {Multi(3, {1, 2}, 3), Multi(-1, {}, 64), Multi(3, {1, 2, 3}, 31),
                                             Multi(0x7FFFFFFF, {}, 64)};
    for (const auto& payload : bad) EXPECT_FALSE(ReadCapsuleList(payload.data(), payload.size()));
    const std::uint32_t one = 77;
    EXPECT_EQ(ReadSingleCapsule(&one, 4), 77u);
    EXPECT_FALSE(ReadSingleCapsule(&one, 3));
    EXPECT_FALSE(ReadSingleCapsule(nullptr, 4));
}

TEST(MovieEditRules, CapsuleTextsYieldOnlyWholeNumbersInRange)
{
    std::vector<std::u16string> rejected;
    EXPECT_EQ(ParseCapsuleText(u" 12 7  4294967295 ", &rejected), (std::vector<std::uint32_t>{12, 7, 4294967295u}));
    EXPECT_TRUE(rejected.empty());
    EXPECT_EQ(ParseCapsuleText(u"/home/u/a.vcp 0 4294967296 -3 5x 9", &rejected), (std::vector<std::uint32_t>{9}));
    EXPECT_EQ(rejected, (std::vector<std::u16string>{u"/home/u/a.vcp", u"0", u"4294967296", u"-3", u"5x"}));
}

TEST(MovieEditRules, MovieReportGivesOneBoxPerCodeListingItsFiles)
{
    ReportContext file;
    file.operationKind = kOperationFileImport;
    const std::vector<std::pair<int, std::u16string>> entries = {
        {9, u"b.mpg"}, {5, u"a.txt"}, {1, u"dup.mpg"}, {0, u"x"}, {4, u"y"}, {5, u"c.txt"}};
    EXPECT_EQ(PlanMovieReport(entries, file),
              (std::vector<ReportBox>{{20008, false, u"\na.txt\nc.txt"}, {20009, false, u"\nb.mpg"}}));
    // A capsule import does not report code 5; code 11 is plain everywhere.
    ReportContext capsule;
    capsule.operationKind = kOperationCapsuleImport;
    EXPECT_EQ(PlanMovieReport({{5, u"a"}, {11, u"b"}}, capsule), (std::vector<ReportBox>{{30021, true, {}}}));
    ReportContext divide;
    divide.operationKind = kOperationDivide;
    divide.lastResultCode = 15;
    EXPECT_EQ(PlanMovieReport({}, divide), (std::vector<ReportBox>{{20058, true, {}}}));
    divide.lastResultCode = 13;
    EXPECT_EQ(PlanMovieReport({}, divide), (std::vector<ReportBox>{{30024, true, {}}}));
}

TEST(MovieEditRules, AspectAndSystemMismatchesPickTheirStringByCutsAndProject)
{
    struct Case {
        int code;
        bool cuts, normal, ntsc;
        unsigned expected;
    } cases[] = {{7, true, true, true, 20016},  {7, true, false, true, 20017}, {7, false, true, true, 20012},
                 {7, false, false, true, 20013}, {8, true, true, true, 20020},  {8, true, true, false, 20021},
                 {8, false, true, true, 20018},  {8, false, true, false, 20019}};
    for (const Case& c : cases) {
        ReportContext context;
        context.operationKind = kOperationFileImport;
        context.cutsExist = c.cuts;
        context.normalAspect = c.normal;
        context.ntsc = c.ntsc;
        const auto boxes = PlanMovieReport({{c.code, u"f"}}, context);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].stringId, c.expected) << c.code << c.cuts << c.normal << c.ntsc;
    }
}

TEST(MovieEditRules, TheFileFilterTakesItsFirstGroupCaseInsensitively)
{
    const auto patterns = FirstFilterPatterns(u"Video files|*.mpg;*.VOB;*.m2ts|All files|*.*||");
    EXPECT_EQ(patterns, (std::vector<std::u16string>{u"*.mpg", u"*.VOB", u"*.m2ts"}));
    struct Case {
        const char16_t* name;
        bool matches;
    } cases[] = {{u"a.mpg", true}, {u"B.MPG", true}, {u"c.vob", true}, {u"notes.txt", false}, {u"mpg", false},
                 {u"x.m2ts", true}, {u"x.m2t", false}};
    for (const Case& c : cases) EXPECT_EQ(MatchesPatterns(c.name, patterns), c.matches);
    EXPECT_TRUE(MatchesPatterns(u"anything", FirstFilterPatterns(u"All|*.*||")));
}

TEST(MovieEditRules, PlayerReportShowsOnlyTheFirstUsableEntry)
{
    EXPECT_EQ(PlanPlayerReport({{5, u"skip"}, {3, u"gone.mpg"}, {0, u"second.mpg"}}),
              (ReportBox{20037, false, u"\ngone.mpg"}));
    EXPECT_EQ(PlanPlayerReport({{2, u"a.mpg"}}), (ReportBox{20036, false, u"\na.mpg"}));
    EXPECT_FALSE(PlanPlayerReport({{7, u"a"}}));
}

} // namespace
