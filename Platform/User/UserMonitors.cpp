// The one monitor of this layer.
#include "Monitors.h"

namespace {

// An invented non-null value that GetMonitorInfoW compares with; nothing here dereferences it.
HMONITOR const kTheMonitor = reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(1));

RECT Screen()
{
    return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

// The comparisons are strict, so a rectangle that merely touches a screen edge does not meet the
// screen.
bool Meets(const RECT& r)
{
    const RECT s = Screen();
    return r.left < s.right && r.right > s.left && r.top < s.bottom && r.bottom > s.top;
}

// With nothing on screen, MONITOR_DEFAULTTONULL alone gives null; nearest and primary come to the
// same monitor.
HMONITOR Answer(bool onScreen, DWORD flags)
{
    return onScreen || flags != MONITOR_DEFAULTTONULL ? kTheMonitor : nullptr;
}

} // namespace

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags)
{
    return Answer(rect && Meets(*rect), flags);
}

HMONITOR MonitorFromWindow(HWND window, DWORD flags)
{
    RECT r{};
    return Answer(window && GetWindowRect(window, &r) && Meets(r), flags);
}

// The point becomes a one-pixel rectangle, so an x equal to the screen width misses.
HMONITOR MonitorFromPoint(POINT point, DWORD flags)
{
    return Answer(Meets(RECT{point.x, point.y, point.x + 1, point.y + 1}), flags);
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info)
{
    if (monitor != kTheMonitor || !info || info->cbSize != sizeof(MONITORINFO)) return FALSE;
    info->rcMonitor = Screen();
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &info->rcWork, 0);
    info->dwFlags = MONITORINFOF_PRIMARY;
    return TRUE;
}
