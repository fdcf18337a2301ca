#pragma once
// What the windowing layer plugs into the drawing layer: its answer to
// GetDC/ReleaseDC, and device contexts over a window's part of a store.
#include <cstdint>

#include "Gdi.h"

struct GdiWindowDcProvider {
    HDC (*getDC)(HWND window); // null window: the screen
    int (*releaseDC)(HWND window, HDC dc);
};

// Installs the provider (null removes it); it must outlive its use. Without
// one, GetDC(NULL) is a one-pixel screen and every window has no DC.
GDI_API void GdiSetWindowDcProvider(const GdiWindowDcProvider* provider);

// A device context drawing into 32-bit top-down pixels at `bits` (`stride`
// bytes a row) as a device of width x height whose drawing never leaves
// `visible` (device units; the DC takes the region, whose handle is then
// deleted), whatever clip is selected later;
// selecting no clip selects `visible`. DeleteDC releases it. `bits` may lie
// before the store when the window starts outside it: the visible region
// must lie within the store.
GDI_API HDC GdiCreateSurfaceDC(std::uintptr_t bits, int stride, int width, int height, HRGN visible);

// The bits a pixel GetDeviceCaps(BITSPIXEL) reports for a DC of the screen:
// its surface is always 32-bit, the display behind it may have fewer.
GDI_API BOOL GdiSetDeviceDepth(HDC dc, int bitsPerPixel);

// The same over a region the caller keeps: the handle stays the caller's, and
// the region must not change while a DC made over it lives (replace it with a
// new one instead). A window's unchanged visible region serves every DC so.
GDI_API HDC GdiCreateSurfaceDCSharing(std::uintptr_t bits, int stride, int width, int height, HRGN visible);
