// The still import screen's rules without windows: tile places, scroll
// heights, both Exif readings and the chooser's buttons.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "StillFakes.h"
#include "dcaro-e/StillImportRules.h"

namespace {

using namespace Varnis::StillImport;


// RECT is a plain struct with no comparison of its own, so the edges are compared one by one.
bool Same(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(StillImportRules, FolderTilesFillRowsOfThreeOrTwo)
{
    // Wide tiles step 206 across and 207 down from (16, 20): index 3 starts the second row at 20 +
    // 207 = 227. Compact rows hold two tiles and step 170 down from 0, so index 2 is already in
    // the second row.
    struct Case {
        int index;
        bool compact;
        RECT expected;
    } cases[] = {
        {0, false, {16, 20, 192, 208}},   {2, false, {428, 20, 604, 208}}, {3, false, {16, 227, 192, 415}},
        {6, false, {16, 434, 192, 622}},  {0, true, {32, 0, 208, 168}},    {1, true, {238, 0, 414, 168}},
        {2, true, {32, 170, 208, 338}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Same(FolderTileRect(c.index, c.compact), c.expected)) << c.index << " compact " << c.compact;
}

TEST(StillImportRules, ScrollHeightsCountStartedRows)
{
    // A started row counts in full: four wide tiles need two rows, 20 + 2 * 207 = 434, and three
    // compact ones 2 * 170 = 340. Without tiles only the top margin of 20 remains, or nothing when
    // compact.
    struct Case {
        int tiles;
        bool compact;
        int height;
    } cases[] = {{0, false, 20}, {3, false, 227}, {4, false, 434}, {7, false, 641},
                 {0, true, 0},   {2, true, 170},  {3, true, 340}};
    for (const Case& c : cases) EXPECT_EQ(FolderScrollHeight(c.tiles, c.compact), c.height) << c.tiles;
    EXPECT_EQ(FolderScrollStep(false), 207);
    EXPECT_EQ(FolderScrollStep(true), 170);
}

TEST(StillImportRules, ThumbnailsFillTheLeftColumnFirst)
{
    // Index 1 sits below index 0 and index 2 opens the next column, 74 to the right.
    EXPECT_TRUE(Same(ThumbnailCell(0, false), RECT{17, 43, 81, 92}));
    EXPECT_TRUE(Same(ThumbnailCell(1, false), RECT{17, 102, 81, 151}));
    EXPECT_TRUE(Same(ThumbnailCell(2, false), RECT{91, 43, 155, 92}));
    EXPECT_TRUE(Same(ThumbnailCell(3, true), RECT{91, 94, 155, 143}));
}

// Both readings on the edges of the valid range; they part where a
// separator sits beyond the 20th character or the digits are not at their
// places.
TEST(StillImportRules, ExifDatesAreValidFrom1970January2To2037)
{
    // The expected seconds are for UTC; mktime works in local time, so without this the results
    // would depend on the machine's zone.
    const StillTesting::ScopedZone utc("UTC");
    // "2021:5:6 7:8:9" has its digits out of place, so only the searching reader takes it. In the
    // last case the fixed reader finds zeros at the time's places and gives midnight, 25689
    // seconds before 07:08:09 on the same day.
    struct Case {
        const char* text;
        bool fixed, searched;
        std::time_t seconds;
    } cases[] = {
        {"1970:01:01 00:00:00", false, false, 0},
        {"1970:01:02 00:00:00", true, true, 86400},
        {"1970:02:01 00:00:00", true, true, 31 * 86400},
        // Valid by its fields, but mktime's answer is its failure.
        {"1969:12:31 23:59:59", false, false, 0},
        {"2037:12:31 23:59:59", true, true, 2145916799},
        {"2038:01:01 00:00:00", false, false, 0},
        {"2021:05:06 07:08:09", true, true, 1620284889},
        {"2021:5:6 7:8:9", false, true, 1620284889},
        {"0000:00:00 00:00:00", false, false, 0},
        {"    :  :     :  :  ", false, false, 0},
        {"2021:05:06", false, false, 0},
        {"2021:05:06 000000000:00", true, false, 1620259200},
    };
    for (const Case& c : cases) {
        std::time_t fixed = 0, searched = 0;
        EXPECT_EQ(ReadFixedExifDate(c.text, fixed), c.fixed) << c.text;
        EXPECT_EQ(ReadSearchedExifDate(c.text, searched), c.searched) << c.text;
        // The time is compared only where a reading should succeed; a refused text is checked by
        // its return value alone.
        if (c.fixed) {
            EXPECT_EQ(fixed, c.seconds) << c.text;
        }
        if (c.searched) {
            EXPECT_EQ(searched, c.seconds) << c.text;
        }
    }
}

TEST(StillImportRules, ChooserColumnsNeverDropToZero)
{
    // Zero and negative widths still give one column, so the count stays usable as a divisor.
    struct Case {
        int width;
        int columns;
    } cases[] = {{670, 6}, {118 + 16, 1}, {117 + 16, 1}, {0, 1}, {-50, 1}, {1000, 9}};
    for (const Case& c : cases) EXPECT_EQ(ChooserColumns(c.width, 16), c.columns) << c.width;
    // Tile 7 of 6 columns is the second tile of the second row. Scrolling by one row of 107 moves
    // its top from 141 to 34 and leaves its sides alone.
    EXPECT_TRUE(Same(ChooserTileRect(7, 6, 0), RECT{118, 141, 193, 213}));
    EXPECT_TRUE(Same(ChooserTileRect(7, 6, 107), RECT{118, 34, 193, 106}));
    // Twelve tiles fill two rows exactly; the thirteenth starts a third and adds another 107.
    EXPECT_EQ(ChooserScrollHeight(12, 6), 2 * 107 + 34);
    EXPECT_EQ(ChooserScrollHeight(13, 6), 3 * 107 + 34);
}

TEST(StillImportRules, ChooserButtonsFollowTheSelection)
{
    // Selecting all is off only when everything of a non-empty folder is selected: 0 of 0 still
    // leaves it on. Deselecting and importing both need at least one selected picture.
    struct Case {
        int selected, total;
        bool select, deselect, import;
    } cases[] = {{0, 12, true, false, false}, {5, 12, true, true, true}, {12, 12, false, true, true},
                 {0, 0, true, false, false}};
    for (const Case& c : cases) {
        const ChooserButtons b = ChooserButtonsFor(c.selected, c.total);
        EXPECT_EQ(b.selectAll, c.select) << c.selected << "/" << c.total;
        EXPECT_EQ(b.deselectAll, c.deselect) << c.selected << "/" << c.total;
        EXPECT_EQ(b.import, c.import) << c.selected << "/" << c.total;
    }
}

} // namespace
