#pragma once
// What the still screens decide without a window: the tray's grid, where a
// drop inserts, the selection rules of item clicks, the panel's button
// states, the magnifier's zoom steps, the disc-fill level and the local
// time the date pickers stand for.
#include <cstdint>
#include <string>
#include <vector>

#include "Base/WinTypes.h"
#include "User/User.h"

namespace Varnis::StillEdit {

// The grid of one tray kind (0 still import, 1 still edit).
struct TrayGeometry {
    int columns;
    int itemWidth, itemHeight;
    int leftMargin, topMargin;
    int columnGap, rowGap;
};
TrayGeometry GeometryFor(int kind, bool compact);

// Cell i in content coordinates.
RECT CellRect(const TrayGeometry& g, int index);
// The scroll height of count items; 0 without any.
int TotalHeight(const TrayGeometry& g, int count);
// Where a drop at the client point (with the scroll position) inserts: the
// index after a cell when the point lies in the gap right of it, the count
// past the last item, the row's first index left of the margin, -1 (no
// request) on an item or between rows.
int HitTestInsertPosition(const TrayGeometry& g, POINT point, POINT scroll, int itemCount);

// Mouse-key flags an item adds to a release without a drag.
inline constexpr unsigned kReleaseFlag = 0x10;
// Applies one item click to the selection; anchor -1 is none.
void ApplyItemClick(std::vector<bool>& selected, int& anchor, unsigned flags, int index);

// The panel buttons that follow the selection.
struct SelectionButtons {
    bool turnAndDelete; // 1074, 1075, 1078
    bool selectAll; // 1072
    bool clear; // 1073
};
SelectionButtons ButtonsFor(int selected, int total);

// Zoom in units of 1/10000.
inline constexpr int kMinZoom = 1000;
inline constexpr int kMaxZoom = 40000;
int ZoomIn(int zoom);
int ZoomOut(int zoom);
// The zoom at which a picture (turned by the angle, tenths of a degree)
// fits the client; not clamped. 0 without a picture side.
int FitZoom(int width, int height, int angle, int clientWidth, int clientHeight);

// Tenths of the disc the need takes, rounded up (0 for a capacity of 0).
unsigned CapacityLevel(unsigned long usedMb, unsigned long capacityMb);

// Seconds since 1970 (UTC) of a local calendar time, daylight saving
// decided by the system; -1 when the time cannot be represented.
std::int32_t LocalTimeToSeconds(int year, int month, int day, int hour, int minute, int second);
// The local calendar fields of seconds since 1970.
struct LocalFields {
    int year, month, day, hour, minute, second;
};
bool SecondsToLocalTime(std::int32_t seconds, LocalFields& out);

// A dropped path is taken only when it fits the 260-character buffer it is
// read into (a longer one is skipped, never cut) and names a regular file.
inline constexpr std::size_t kMaxDroppedPath = 260;
bool AcceptDroppedPath(const std::u16string& path);

} // namespace Varnis::StillEdit
