// The still screens' decisions without windows: the tray grid, drop
// positions, click selection, panel button states, zoom steps, disc fill,
// local dates and dropped paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "dcaro-e/StillEditRules.h"

namespace {

using namespace Varnis::StillEdit;

TEST(StillEditRules, TrayHeightAndCellsFollowTheKindAndLayout)
{
    const TrayGeometry edit = GeometryFor(1, false);
    EXPECT_EQ(edit.columns, 5);
    // Rows are 113 high (101 for the still and 12 for the gap), so 12 stills in five columns need
    // three rows and give 339. Five stills fill one row exactly and must not start a second one;
    // an empty tray has no height, not even a margin.
    EXPECT_EQ(TotalHeight(edit, 12), 339);
    EXPECT_EQ(TotalHeight(edit, 0), 0);
    EXPECT_EQ(TotalHeight(edit, 5), 113);
    const TrayGeometry compact = GeometryFor(1, true);
    EXPECT_EQ(compact.columns, 3);
    const RECT still4 = CellRect(compact, 4); // row 1, column 1
    EXPECT_EQ(still4.left, 1 * (108 + 17) + 14);
    EXPECT_EQ(still4.top, 1 * (101 + 12) + 12);
    EXPECT_EQ(still4.right - still4.left, 108);
    EXPECT_EQ(still4.bottom - still4.top, 101);
    // The import geometry has five columns as well, so index 6 is row 1, column 1: 125 + 15 = 140
    // from the left and 113 + 13 = 126 from the top.
    const RECT import0 = CellRect(GeometryFor(0, false), 6);
    EXPECT_EQ(import0.left, 1 * (102 + 23) + 15);
    EXPECT_EQ(import0.top, 1 * (95 + 18) + 13);
}

TEST(StillEditRules, DropsInsertRightOfACellAtTheEndOrNowhere)
{
    const TrayGeometry g = GeometryFor(1, false);
    // Still 6 lies in row 1, column 1 of five columns. The gap on its right therefore means index
    // 7, and the left margin of its row means index 5, the first still of that row.
    const RECT six = CellRect(g, 6);
    struct Case {
        const char* where;
        POINT point;
        POINT scroll;
        int expected;
    } cases[] = {
        {"gap right of still 6", {six.right + 5, six.top + 10}, {0, 0}, 7},
        {"on still 6", {six.left + 20, six.top + 20}, {0, 0}, -1},
        {"between rows under still 6", {six.left + 20, six.bottom + 5}, {0, 0}, -1},
        {"below the last row", {six.left + 20, 3 * 113 + 40}, {0, 0}, 12},
        {"right of the last item", {CellRect(g, 12).left + 10, CellRect(g, 12).top + 10}, {0, 0}, 12},
        {"left of the margin in row 1", {5, six.top + 10}, {0, 0}, 5},
        {"above the top margin", {50, 5}, {0, 0}, -1},
        {"scrolled by one row", {six.right + 5, six.top + 10 - 113}, {0, 113}, 7},
    };
    // The point is relative to the visible part of the tray and the scroll offset counts on top of
    // it: 113 less in y with a scroll of 113 finds the same gap as the first case. A result of -1
    // means no insertion, 12 (the item count) means appending.
    for (const Case& c : cases) EXPECT_EQ(HitTestInsertPosition(g, c.point, c.scroll, 12), c.expected) << c.where;
}

// Writes a selection the way the cases spell it, one digit per still, so a failed check prints two
// strings that can be compared by eye.
std::string Bits(const std::vector<bool>& selected)
{
    std::string s;
    for (bool b : selected) s += b ? '1' : '0';
    return s;
}

TEST(StillEditRules, ClicksSelectRangesToggleAndKeepADraggableSelection)
{
    // An anchor of -1 stands for none. Shift selects from the anchor to the clicked still, both
    // ends included, and leaves the anchor where it was: 7 and 2 give 2 to 7. Without an anchor it
    // adds the clicked still and makes it the anchor.
    struct Case {
        const char* name;
        std::string before;
        int anchor;
        unsigned flags;
        int index;
        std::string after;
        int anchorAfter;
    } cases[] = {
        {"shift with anchor 7 on 2", "0000000000", 7, MK_LBUTTON | MK_SHIFT, 2, "0011111100", 7},
        {"shift without anchor", "1000000000", -1, MK_LBUTTON | MK_SHIFT, 4, "1000100000", 4},
        {"control toggles off", "0110000000", 1, MK_LBUTTON | MK_CONTROL, 2, "0100000000", 2},
        {"press on a selected keeps the rest", "0111000000", 1, MK_LBUTTON, 2, "0111000000", 1},
        {"release without drag selects only it", "0111000000", 1, MK_LBUTTON | kReleaseFlag, 2, "0010000000", 2},
        {"press on an unselected selects only it", "0111000000", 1, MK_LBUTTON, 5, "0000010000", 5},
        {"no left button does nothing", "0100000000", 1, MK_SHIFT, 5, "0100000000", 1},
    };
    for (const Case& c : cases) {
        std::vector<bool> selected;
        for (char ch : c.before) selected.push_back(ch == '1');
        int anchor = c.anchor;
        // Both the selection and the anchor are changed in place, which is why every case starts
        // from its own copies.
        ApplyItemClick(selected, anchor, c.flags, c.index);
        EXPECT_EQ(Bits(selected), c.after) << c.name;
        EXPECT_EQ(anchor, c.anchorAfter) << c.name;
    }
}

TEST(StillEditRules, PanelButtonsFollowTheSelectedCount)
{
    struct Case {
        int selected, total;
        bool turn, selectAll, clear;
    } cases[] = {{0, 0, false, false, false}, {0, 5, false, true, false}, {2, 5, true, true, true},
                 {5, 5, true, false, true}};
    // Selecting everything is offered while at least one still is unselected; turning, deleting
    // and clearing need at least one selected still.
    for (const Case& c : cases) {
        const SelectionButtons b = ButtonsFor(c.selected, c.total);
        EXPECT_EQ(b.turnAndDelete, c.turn) << c.selected << "/" << c.total;
        EXPECT_EQ(b.selectAll, c.selectAll) << c.selected << "/" << c.total;
        EXPECT_EQ(b.clear, c.clear) << c.selected << "/" << c.total;
    }
}

TEST(StillEditRules, ZoomStepsTruncateAndClampButFittingDoesNot)
{
    // A step multiplies or divides by 1.5 and drops the fraction: 10000 / 1.5 gives 6666, then
    // 4444. The last steps are clamped, 50625 to 40000 and 877 to 1000, so both loops end.
    std::vector<int> in{10000};
    while (in.back() < kMaxZoom) in.push_back(ZoomIn(in.back()));
    EXPECT_EQ(in, (std::vector<int>{10000, 15000, 22500, 33750, 40000}));
    std::vector<int> out{10000};
    while (out.back() > kMinZoom) out.push_back(ZoomOut(out.back()));
    EXPECT_EQ(out, (std::vector<int>{10000, 6666, 4444, 2962, 1974, 1316, 1000}));
    // The smaller ratio decides: 800 / 1600 is 0.5 and 450 / 1200 is 0.375, hence 3750. Turned by
    // 900 the sides swap, and 450 / 1600 gives 2812.5, cut to 2812.
    EXPECT_EQ(FitZoom(1600, 1200, 0, 800, 450), 3750);
    EXPECT_EQ(FitZoom(1600, 1200, 900, 800, 450), 2812);
    EXPECT_EQ(FitZoom(1600, 1200, 1800, 800, 450), 3750);
    EXPECT_EQ(FitZoom(100, 100, 0, 8000, 8000), 800000) << "not clamped";
}

TEST(StillEditRules, DiscLevelRoundsUpAndSurvivesNoCapacity)
{
    // The level counts tenths of the capacity, rounded up: 430 of 4300 is exactly one, 431 already
    // two, and one unit too many gives 11. A capacity of zero gives level 0 instead of a division
    // by zero.
    EXPECT_EQ(CapacityLevel(4301, 4300), 11u);
    EXPECT_EQ(CapacityLevel(0, 4300), 0u);
    EXPECT_EQ(CapacityLevel(430, 4300), 1u);
    EXPECT_EQ(CapacityLevel(431, 4300), 2u);
    EXPECT_EQ(CapacityLevel(500, 0), 0u);
}

// The seconds `date -d` gives for a local time in the zone.
long DateSeconds(const char* zone, const char* when)
{
    const std::string command = std::string("TZ=") + zone + " date -d '" + when + "' +%s";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -2;
    char line[64] = {};
    // An empty output must not reach atol, whose 0 would match the expected value of the 1970
    // case; -2 matches none of the cases.
    const bool read = fgets(line, sizeof(line), pipe) != nullptr;
    pclose(pipe);
    return read ? std::atol(line) : -2;
}

TEST(StillEditRules, PickedLocalTimesGiveTheSecondsOfTheZone)
{
    const char* previous = std::getenv("TZ");
    // The value is copied because setenv may invalidate the pointer from getenv. Afterwards the
    // pointer itself only tells whether TZ was set at all.
    const std::string saved = previous ? previous : "";
    struct Case {
        const char* zone;
        int y, mo, d, h, mi, s;
        const char* when;
    } cases[] = {
        {"Europe/Berlin", 2024, 7, 14, 15, 30, 5, "2024-07-14 15:30:05"},
        {"Europe/Berlin", 2024, 1, 2, 3, 4, 5, "2024-01-02 03:04:05"},
        {"America/New_York", 2010, 11, 7, 12, 0, 0, "2010-11-07 12:00:00"},
        {"UTC", 1970, 1, 1, 0, 0, 0, "1970-01-01 00:00:00"},
    };
    for (const Case& c : cases) {
        setenv("TZ", c.zone, 1);
        tzset();
        // The cases cover summer and winter time in Berlin and, in New York, noon of the day on
        // which summer time ended.
        const std::int32_t seconds = LocalTimeToSeconds(c.y, c.mo, c.d, c.h, c.mi, c.s);
        EXPECT_EQ(seconds, DateSeconds(c.zone, c.when)) << c.zone << " " << c.when;
        LocalFields back{};
        ASSERT_TRUE(SecondsToLocalTime(seconds, back));
        EXPECT_EQ(back.hour, c.h) << c.zone << " " << c.when;
        EXPECT_EQ(back.day, c.d) << c.zone << " " << c.when;
    }
    if (previous)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(StillEditRules, DroppedPathsAreTakenOnlyWhenShortAndRegular)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "still-drop";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "a.jpg";
    std::ofstream(file) << "x";
    const std::u16string shortPath = file.u16string();
    std::u16string longPath = folder.u16string() + u"/";
    while (longPath.size() < 300) longPath += u"d";
    EXPECT_TRUE(AcceptDroppedPath(shortPath));
    // The folder exists, so existence alone is not enough for a path to be accepted.
    EXPECT_FALSE(AcceptDroppedPath(folder.u16string())) << "a folder";
    EXPECT_FALSE(AcceptDroppedPath(shortPath + u".missing"));
    EXPECT_FALSE(AcceptDroppedPath(longPath)) << "longer than the buffer";
    std::filesystem::remove_all(folder);
}

} // namespace
