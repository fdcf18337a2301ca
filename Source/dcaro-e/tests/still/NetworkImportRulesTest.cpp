// The network import's rules: eligibility and row looks, the selection
// check, sorting, texts, the client's events and film-roll walks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Utility/testing/SettingsTestSupport.h"
#include "WidgetKit/KitDrawing.h"
#include "dcaro-e/NetworkImportRules.h"

namespace {

using namespace Varnis::NetworkImport;

// Checks the import's decisions as functions over plain values, without a window or a client; only
// the threshold test touches the registry. RowImage and RowEnabled judge one recording against the
// project, and CheckSelection applies such rules to a whole selection, with rows built by Video
// and Container. BrowseMessage and DownloadPosts turn client events into window messages,
// ResultWarning maps a download's end to a box, and WalkFilmRoll derives in points and the
// bilingual share. Most tests are tables whose case name or input is printed on failure.
SelectedRow Video(int kind = 1, std::int64_t bytes = 10 << 20)
{
    SelectedRow row;
    row.facts.kind = kind;
    row.sizeBytes = bytes;
    return row;
}

SelectedRow Container()
{
    // The facts keep their defaults. Between two videos of different kinds such a row neither sets
    // the kind nor hides the clash.
    SelectedRow row;
    row.container = true;
    return row;
}

TEST(NetworkImportRules, EligibilityFollowsTheProjectsSystemAndAspect)
{
    struct Case {
        const char* name;
        // Filled by position: downloadable, status, suitability, frame-rate class, aspect class,
        // kind. An empty pair of braces is an eligible recording, so each row shows what its one
        // changed value does.
        VideoFacts facts;
        int system, aspect;
        int image;
        bool enabled;
    } cases[] = {
        {"plain", {}, kNtsc, kNormal, 1, true},
        {"NTSC rate in PAL", {true, 0, 0, 1, 0, 1}, kPal, kNormal, 2, false},
        {"NTSC rate in NTSC", {true, 0, 0, 1, 0, 1}, kNtsc, kNormal, 1, true},
        {"PAL rate in NTSC", {true, 0, 0, 2, 0, 1}, kNtsc, kNormal, 2, false},
        {"unsuitable", {true, 0, 2, 0, 0, 1}, kNtsc, kNormal, 2, false},
        {"not downloadable", {false, 0, 0, 0, 0, 1}, kNtsc, kNormal, 2, false},
        {"normal item, wide project", {true, 0, 0, 0, 0, 1}, kNtsc, kWide, 2, false},
        {"wide item, normal project", {true, 0, 0, 0, 1, 1}, kNtsc, kNormal, 2, false},
        {"wide item, wide project", {true, 0, 0, 0, 1, 1}, kNtsc, kWide, 1, true},
        {"status 1", {true, 1, 0, 0, 0, 1}, kNtsc, kNormal, 3, false},
        {"status 2", {true, 2, 0, 0, 0, 1}, kNtsc, kNormal, 4, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RowImage(c.facts, c.system, c.aspect), c.image) << c.name;
        EXPECT_EQ(RowEnabled(c.facts, c.system, c.aspect), c.enabled) << c.name;
    }
    EXPECT_EQ(SuitabilityQuestion(kPal), 2);
    EXPECT_EQ(SuitabilityQuestion(kNtsc), 1);
}

TEST(NetworkImportRules, ServerIconsFollowConnectionAndLock)
{
    // The lock matters for connections 0 and 1: lock 2 shows the connection's own picture, lock 1
    // gives 2, and 0 or 3 give 3. Connection 2 gives 3 with either lock tried, and connection 3
    // gives 4.
    struct Case {
        int connection, lock, image;
    } cases[] = {{0, 2, 0}, {1, 2, 1}, {0, 1, 2}, {1, 1, 2}, {0, 0, 3}, {1, 3, 3}, {2, 2, 3}, {2, 1, 3}, {3, 2, 4}};
    for (const Case& c : cases) EXPECT_EQ(ServerImage(c.connection, c.lock), c.image) << c.connection << "/" << c.lock;
}

// The first refusal wins; a refused selection has no size.
TEST(NetworkImportRules, TheSelectionCheckRefusesTheFirstFault)
{
    // Starts from a row that passes and changes only its facts, so a refusal comes from the change
    // and the project's settings.
    const auto with = [](auto change) {
        SelectedRow row = Video();
        change(row.facts);
        return row;
    };
    // Rows with two faults fix the order of the checks: status 2 is told before not downloadable,
    // and the frame rate before the kind. Reordering the checks would change which box the user
    // sees.
    struct Case {
        const char* name;
        std::vector<SelectedRow> rows;
        int required, system, aspect;
        UINT refusal;
        // Counts every row, containers included: in the case of kind 1 then 2 the container is row
        // 1, so the refused video is row 2.
        int row;
    } cases[] = {
        {"status 2 before not downloadable", {with([](VideoFacts& f) { f.status = 2; f.downloadable = false; })}, 0,
         kNtsc, kNormal, 9123, 0},
        {"not downloadable", {Video(), with([](VideoFacts& f) { f.downloadable = false; })}, 0, kNtsc, kNormal, 9101, 1},
        {"unsuitable", {with([](VideoFacts& f) { f.suitability = 2; })}, 0, kNtsc, kNormal, 9102, 0},
        {"NTSC rate in PAL", {with([](VideoFacts& f) { f.frameRateClass = 1; })}, 0, kPal, kNormal, 9112, 0},
        {"PAL rate in NTSC", {with([](VideoFacts& f) { f.frameRateClass = 2; })}, 0, kNtsc, kNormal, 9111, 0},
        {"kind 2 where 1 is required", {Video(2)}, 1, kNtsc, kNormal, 9108, 0},
        {"kind 1 where 2 is required", {Video(1)}, 2, kNtsc, kNormal, 9120, 0},
        {"kind 1 then 2, none required", {Video(1), Container(), Video(2)}, 0, kNtsc, kNormal, 9108, 2},
        {"kind 2 then 1, none required", {Video(2), Video(1)}, 0, kNtsc, kNormal, 9120, 1},
        {"normal item, wide project", {with([](VideoFacts& f) { f.aspectClass = 0; })}, 0, kNtsc, kWide, 9116, 0},
        {"wide item, normal project", {with([](VideoFacts& f) { f.aspectClass = 1; })}, 0, kNtsc, kNormal, 9115, 0},
        {"rate before kind", {with([](VideoFacts& f) { f.frameRateClass = 1; f.kind = 2; })}, 1, kPal, kNormal, 9112, 0},
    };
    for (const Case& c : cases) {
        const SelectionVerdict v = CheckSelection(c.rows, c.required, c.system, c.aspect);
        EXPECT_EQ(v.refusal, c.refusal) << c.name;
        EXPECT_EQ(v.refusedRow, c.row) << c.name;
        // Holds even when good rows come first: in the not downloadable case row 0 alone would
        // bring 10240 kilobytes.
        EXPECT_EQ(v.totalKilobytes, 0u) << c.name;
        EXPECT_FALSE(v.acceptable) << c.name;
    }
}

TEST(NetworkImportRules, ThirtyItemsAreTakenThirtyOneAreNot)
{
    std::vector<SelectedRow> rows(30, Video(1, 3 << 20));
    SelectionVerdict v = CheckSelection(rows, 0, kNtsc, kNormal);
    EXPECT_EQ(v.refusal, 0u);
    EXPECT_TRUE(v.acceptable);
    // 30 times 3072 is 92160 kilobytes, which divided by 1024 gives the 90 megabytes below.
    EXPECT_EQ(v.totalKilobytes, 30u * 3 * 1024);
    EXPECT_DOUBLE_EQ(Megabytes(v.totalKilobytes), 90.0);
    rows.push_back(Video());
    v = CheckSelection(rows, 0, kNtsc, kNormal);
    EXPECT_EQ(v.refusal, 9119u);
    EXPECT_EQ(v.totalKilobytes, 0u);
    // Containers alone are acceptable: OK opens the first of them.
    v = CheckSelection({Container(), Video(2, 1536)}, 0, kNtsc, kNormal);
    EXPECT_TRUE(v.acceptable);
    // 1536 bytes are one and a half kilobytes, cut to 1; the container adds nothing.
    EXPECT_EQ(v.totalKilobytes, 1u);
}

TEST(NetworkImportRules, DurationsAreTwoDigitFields)
{
    // Fractions of a second are cut, so 59999 is still 59 seconds, and a negative duration counts
    // as zero. Two digits are a minimum: 360000000 is 100 hours and is written in full.
    struct Case {
        int ms;
        const char16_t* text;
    } cases[] = {{0, u"00:00:00"}, {59999, u"00:00:59"}, {3723000, u"01:02:03"}, {-5, u"00:00:00"},
                 {360000000, u"100:00:00"}};
    for (const Case& c : cases) EXPECT_EQ(DurationText(u"%H:%M:%S", c.ms), c.text) << c.ms;
    // The seconds field is what remains after whole minutes, so 61000 gives 01 even where the
    // format has no minutes. Unknown fields and a doubled percent sign pass through unchanged.
    EXPECT_EQ(DurationText(u"%S s, %% %X", 61000), u"01 s, %% %X");
}

// Containers first when ascending (and so last when the order is turned);
// containers tie on date, duration and size; equal titles are "smaller".
TEST(NetworkImportRules, RowsSortWithContainersFirst)
{
    const SortRow box{true, u"Box", 0, 0, 0};
    const SortRow other{true, u"Album", 5, 5, 5};
    // After the title come date, duration and size, matching keys 1 to 3. The two rows disagree
    // from key to key: small has the earlier date and lesser size, but the longer duration and
    // later title.
    const SortRow small{false, u"b", 10, 100, 1};
    const SortRow large{false, u"a", 20, 50, 9};
    for (int key = 0; key < 4; ++key) {
        EXPECT_LT(CompareRows(box, small, key), 0) << key;
        EXPECT_GT(CompareRows(large, box, key), 0) << key;
    }
    EXPECT_LT(CompareRows(small, large, 3), 0);
    EXPECT_GT(CompareRows(small, large, 0), 0);
    EXPECT_LT(CompareRows(small, large, 1), 0);
    EXPECT_GT(CompareRows(small, large, 2), 0);
    // Their sizes are 0 and 5, yet containers tie, so the numbers of a container have no say.
    EXPECT_EQ(CompareRows(box, other, 3), 0);
    // A result of zero therefore cannot be used to detect equal titles.
    EXPECT_LT(CompareRows(small, small, 0), 0);
}

TEST(NetworkImportRules, ClientEventsBecomeTheDialogsMessages)
{
    // Pairs of event and message; 0 means that the browse dialog is sent nothing for that event.
    const int browsing[][2] = {{11, 401}, {14, 411}, {32, 401}, {34, 412}, {41, 401}, {42, 401}, {44, 412},
                               {10, 0},   {12, 0},   {13, 0},   {20, 0},   {30, 0},   {31, 0},   {33, 0},
                               {40, 0},   {43, 0},   {50, 0},   {70, 0}};
    for (const auto& [code, message] : browsing) EXPECT_EQ(BrowseMessage(code), static_cast<UINT>(message)) << code;
    using Posts = std::vector<std::pair<UINT, INT_PTR>>;
    // The second argument says whether the item is new, which puts a report ahead of the position.
    // Event 70 always starts the bar at 0, so the 55 is dropped.
    EXPECT_EQ(DownloadPosts(70, true, 55, 0), (Posts{{1, 0}, {2, 0}}));
    EXPECT_EQ(DownloadPosts(71, true, 40, 0), (Posts{{1, 0}, {2, 40}}));
    EXPECT_EQ(DownloadPosts(71, false, 41, 0), (Posts{{2, 41}}));
    EXPECT_EQ(DownloadPosts(72, false, 100, 0), (Posts{{3, 1}}));
    EXPECT_EQ(DownloadPosts(73, true, 0, 0), (Posts{{3, 3}}));
    // Only the failure event looks at the reason: 3 gives -101, while 2 gives the general -100.
    EXPECT_EQ(DownloadPosts(74, false, 0, 3), (Posts{{3, -101}}));
    EXPECT_EQ(DownloadPosts(74, false, 0, 2), (Posts{{3, -100}}));
    EXPECT_EQ(DownloadPosts(50, true, 10, 0), Posts{});
    EXPECT_EQ(ResultWarning(-100), 9106u);
    EXPECT_EQ(ResultWarning(-101), 9117u);
    // Finished, ended with 3 and cancelled all pass without a warning.
    for (INT_PTR kept : {1, 3, 2 /* IDCANCEL */}) EXPECT_EQ(ResultWarning(kept), 0u) << kept;
}

TEST(NetworkImportRules, FilmRollsGiveInPointsAndTheBilingualShare)
{
    struct Case {
        const char* name;
        // Here the kind comes before the time. An in point is a change of kind, or a first entry
        // later than 0. In the repeats case kind 2 starts at 9000 and is cut off at the duration
        // of 10000, giving 10 percent; its entry at 12000 adds nothing. A duration of 0 gives 0
        // percent but keeps the in points.
        std::vector<FilmRollEntry> entries;
        int duration;
        std::vector<int> inPoints;
        unsigned percent;
    } cases[] = {
        {"none", {}, 100000, {}, 0},
        {"a quarter in kind 2", {{1, 0}, {2, 25000}, {1, 50000}}, 100000, {25000, 50000}, 25},
        {"kind 2 to the end", {{1, 0}, {2, 60000}}, 100000, {60000}, 40},
        {"kind 2 from the start", {{2, 0}, {2, 10000}, {1, 30000}}, 100000, {30000}, 30},
        {"first entry later", {{2, 10000}, {1, 30000}}, 100000, {10000, 30000}, 20},
        {"repeats do not count", {{1, 5000}, {1, 7000}, {2, 9000}, {2, 12000}}, 10000, {5000, 9000}, 10},
        {"no duration", {{1, 0}, {2, 10}}, 0, {10}, 0},
    };
    for (const Case& c : cases) {
        const FilmRollOutcome o = WalkFilmRoll(c.entries, c.duration, 20);
        EXPECT_EQ(o.inPoints, c.inPoints) << c.name;
        EXPECT_EQ(o.kind2Percent, c.percent) << c.name;
    }
    const std::vector<FilmRollEntry> quarter{{1, 0}, {2, 25000}, {1, 50000}};
    EXPECT_TRUE(WalkFilmRoll(quarter, 100000, 20).bilingual);
    EXPECT_FALSE(WalkFilmRoll(quarter, 100000, 30).bilingual);
    // A share of 0 would reach a threshold of 0, so the empty roll has to be ruled out separately.
    EXPECT_FALSE(WalkFilmRoll({}, 100000, 0).bilingual) << "no film roll, not bilingual";
}

TEST(NetworkImportRules, TheBilingualThresholdIsTwentyUnlessSet)
{
    // Must live until the last read, as it holds the registry that this test writes to.
    const SettingsTest::ScopedHives hives("network-import");
    EXPECT_EQ(BilingualThreshold(), 20u);
    // The leading backslash is part of the value's name. The second read sees the new value, so
    // the threshold is not kept from the first call.
    SaveRegistryDword(Varnis::LString(u"Tervane\\Discaro\\1.3\\Orvelle"), Varnis::LString(u"\\BilingualThreshold"), 30);
    EXPECT_EQ(BilingualThreshold(), 30u);
}

} // namespace
