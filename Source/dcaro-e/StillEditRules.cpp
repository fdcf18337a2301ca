/*
 * Computes the still screens' decisions from plain values, without touching a window. The tray
 * functions share one TrayGeometry: CellRect turns an index into a rectangle, and
 * HitTestInsertPosition goes the other way from a point to an index. Selection clicks change the
 * caller's vector and anchor in place. The remaining functions cover button states, zoom, disc
 * fill, local time and dropped paths, and keep no state between calls.
 */
#include "StillEditRules.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "Base/Utf8.h"

namespace Varnis::StillEdit {

TrayGeometry GeometryFor(int kind, bool compact)
{
    const int columns = compact ? 3 : 5;
    if (kind == 0) return TrayGeometry{columns, 102, 95, 15, 13, 23, 18};
    // The compact layout changes only the column count. In this tray a column step is 108 + 17 =
    // 125 and a row step 101 + 12 = 113.
    return TrayGeometry{columns, 108, 101, 14, 12, 17, 12};
}

RECT CellRect(const TrayGeometry& g, int index)
{
    RECT r{};
    // In the edit tray with 5 columns, index 7 is column 2 of row 1: left 2 * 125 + 14 = 264, top
    // 113 + 12 = 125.
    r.left = (index % g.columns) * (g.itemWidth + g.columnGap) + g.leftMargin;
    r.right = r.left + g.itemWidth;
    r.top = (index / g.columns) * (g.itemHeight + g.rowGap) + g.topMargin;
    r.bottom = r.top + g.itemHeight;
    return r;
}

int TotalHeight(const TrayGeometry& g, int count)
{
    if (count <= 0) return 0;
    const int rows = (count + g.columns - 1) / g.columns;
    // The last row has no gap below it. Seven import stills in 5 columns take 2 rows: 2 * 113 + 13
    // - 18 = 221.
    return rows * (g.itemHeight + g.rowGap) + g.topMargin - g.rowGap;
}

int HitTestInsertPosition(const TrayGeometry& g, POINT point, POINT scroll, int itemCount)
{
    const int px = g.itemWidth + g.columnGap;
    const int py = g.itemHeight + g.rowGap;
    const int y = scroll.y + point.y - g.topMargin;
    // Tested before dividing, because integer division rounds toward zero and would put a point
    // just above the grid into row 0.
    if (y < 0) return -1;
    const int row = y / py;
    const int x = scroll.x + point.x - g.leftMargin;
    if (x < 0) return row * g.columns;
    const int column = x / px;
    const int dx = x - column * px;
    const int dy = y - row * py;
    const int cell = row * g.columns + column;
    // In the unscrolled edit tray, point (130, 50) gives x 116 and y 38: column 0, and 116 is past
    // the width of 108, so the drop goes in at 1.
    if (dx > g.itemWidth && dy < g.itemHeight) return cell + 1;
    return cell >= itemCount ? itemCount : -1;
}

void ApplyItemClick(std::vector<bool>& selected, int& anchor, unsigned flags, int index)
{
    const int n = static_cast<int>(selected.size());
    // A release must still carry MK_LBUTTON beside kReleaseFlag, or it is ignored here.
    if (!(flags & MK_LBUTTON) || index < 0 || index >= n) return;
    if (flags & MK_SHIFT) {
        if (anchor < 0 || anchor >= n) {
            selected[static_cast<std::size_t>(index)] = true;
            anchor = index;
            return;
        }
        std::fill(selected.begin(), selected.end(), false);
        // The anchor stays put, so a further shift click spans anew from it: with anchor 2, a
        // click on 5 selects 2 to 5, then a click on 0 selects 0 to 2.
        for (int i = std::min(index, anchor); i <= std::max(index, anchor); ++i)
            selected[static_cast<std::size_t>(i)] = true;
        return;
    }
    if (flags & MK_CONTROL) {
        selected[static_cast<std::size_t>(index)] = !selected[static_cast<std::size_t>(index)];
        anchor = index;
        return;
    }
    // A press on a selected item keeps a multiple selection: it may start a drag.
    if (!(flags & kReleaseFlag) && selected[static_cast<std::size_t>(index)]) return;
    std::fill(selected.begin(), selected.end(), false);
    selected[static_cast<std::size_t>(index)] = true;
    anchor = index;
}

SelectionButtons ButtonsFor(int selected, int total)
{
    SelectionButtons b{};
    b.turnAndDelete = selected != 0;
    if (selected == 0) {
        b.clear = false;
        b.selectAll = total != 0;
    } else if (selected == total) {
        b.selectAll = false;
        b.clear = true;
    } else {
        b.selectAll = b.clear = true;
    }
    return b;
}

int ZoomIn(int zoom)
{
    // Fractions are cut off, so in and out are not exact inverses: 2001 becomes 3001 and then
    // 2000. 30000 would give 45000 and stops at 40000.
    const int next = static_cast<int>(static_cast<double>(zoom) * 1.5);
    return next >= kMaxZoom ? kMaxZoom : next;
}

int ZoomOut(int zoom)
{
    const int next = static_cast<int>(static_cast<double>(zoom) / 1.5);
    return next <= kMinZoom ? kMinZoom : next;
}

int FitZoom(int width, int height, int angle, int clientWidth, int clientHeight)
{
    if (width <= 0 || height <= 0) return 0;
    // An odd number of quarter turns swaps the sides. A 3200 by 2400 picture at 900 in an 800 by
    // 400 client counts as 2400 by 3200, and 400 / 3200 gives 1250.
    if ((angle / 900) % 2 != 0) std::swap(width, height);
    const double scale = std::min(static_cast<double>(clientHeight) / height, static_cast<double>(clientWidth) / width);
    return static_cast<int>(10000.0 * scale);
}

unsigned CapacityLevel(unsigned long usedMb, unsigned long capacityMb)
{
    if (capacityMb == 0) return 0;
    const unsigned used = static_cast<unsigned>(usedMb);
    const unsigned capacity = static_cast<unsigned>(capacityMb);
    // Adding capacity - 1 rounds up: of 4700, a need of 470 gives 1 and 471 gives 2. The level is
    // not capped; 5000 gives 11.
    return (used * 10u + capacity - 1u) / capacity;
}

std::int32_t LocalTimeToSeconds(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A negative value makes mktime work out daylight saving itself.
    t.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&t);
    if (seconds == static_cast<std::time_t>(-1) || seconds < INT32_MIN || seconds > INT32_MAX) return -1;
    return static_cast<std::int32_t>(seconds);
}

bool SecondsToLocalTime(std::int32_t seconds, LocalFields& out)
{
    const std::time_t value = seconds;
    std::tm t{};
    if (!localtime_r(&value, &t)) return false;
    out = LocalFields{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
    return true;
}

bool AcceptDroppedPath(const std::u16string& path)
{
    // A path of 259 characters passes; one of 260 would leave no room for the terminator.
    if (path.empty() || path.size() >= kMaxDroppedPath) return false;
    struct stat status{};
    if (::stat(Discaro::Text::Utf16ToUtf8(path, u'?').c_str(), &status) != 0) return false;
    // stat follows symbolic links, so a link to a regular file passes while a directory does not.
    return S_ISREG(status.st_mode);
}

} // namespace Varnis::StillEdit
