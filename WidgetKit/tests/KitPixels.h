#pragma once
// Reading what a window shows after a full repaint, for the kit's tests.
#include <cstdint>
#include <cstdlib>

#include "User/User.h"
#include "Gdi/Gdi.h"

namespace KitTesting {

inline std::uint32_t ToRgb(COLORREF c)
{
    return (static_cast<std::uint32_t>(GetRValue(c)) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

// Within `tolerance` summed over the channels (smoothed text never hits
// its colour exactly).
inline bool NearColour(COLORREF a, COLORREF b, int tolerance)
{
    return std::abs(GetRValue(a) - GetRValue(b)) + std::abs(GetGValue(a) - GetGValue(b)) +
        std::abs(GetBValue(a) - GetBValue(b)) <=
        tolerance;
}

inline void Repaint(HWND window)
{
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

// The window's pixel after a full repaint, as 0x00RRGGBB.
inline std::uint32_t WindowPixel(HWND window, int x, int y)
{
    Repaint(window);
    HDC dc = ::GetDC(window);
    const COLORREF c = ::GetPixel(dc, x, y);
    ::ReleaseDC(window, dc);
    return ToRgb(c);
}

// The box of the pixels near the colour after a full repaint; empty when none.
inline RECT BoxOfColour(HWND window, COLORREF colour, int tolerance)
{
    Repaint(window);
    RECT client{};
    ::GetClientRect(window, &client);
    HDC dc = ::GetDC(window);
    RECT box{client.right, client.bottom, -1, -1};
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x)
            if (NearColour(::GetPixel(dc, x, y), colour, tolerance)) {
                if (x < box.left) box.left = x;
                if (y < box.top) box.top = y;
                if (x + 1 > box.right) box.right = x + 1;
                if (y + 1 > box.bottom) box.bottom = y + 1;
            }
    ::ReleaseDC(window, dc);
    return box.right < 0 ? RECT{0, 0, 0, 0} : box;
}

// Whether some pixel of the rectangle is near the colour after a repaint.
inline bool ShowsColour(HWND window, const RECT& r, COLORREF colour, int tolerance)
{
    Repaint(window);
    HDC dc = ::GetDC(window);
    bool found = false;
    for (int y = r.top; y < r.bottom && !found; ++y)
        for (int x = r.left; x < r.right && !found; ++x) found = NearColour(::GetPixel(dc, x, y), colour, tolerance);
    ::ReleaseDC(window, dc);
    return found;
}

} // namespace KitTesting
