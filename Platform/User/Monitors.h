#pragma once
// Monitors with Win32's calls: this layer has one screen, so every rectangle,
// window and point is nearest to the one monitor, whose work area is the
// screen (SPI_GETWORKAREA).
#include "User.h"

struct HMONITOR__;
typedef HMONITOR__* HMONITOR;

#define MONITOR_DEFAULTTONULL 0x00000000
#define MONITOR_DEFAULTTOPRIMARY 0x00000001
#define MONITOR_DEFAULTTONEAREST 0x00000002
#define MONITORINFOF_PRIMARY 0x00000001

struct MONITORINFO {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
};

// With MONITOR_DEFAULTTONULL, null when the rectangle, window or point lies
// off the screen.
USER_API HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
USER_API HMONITOR MonitorFromWindow(HWND window, DWORD flags);
USER_API HMONITOR MonitorFromPoint(POINT point, DWORD flags);
// FALSE for a size other than sizeof(MONITORINFO) or an unknown monitor.
USER_API BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info);
