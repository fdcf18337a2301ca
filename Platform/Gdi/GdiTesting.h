#pragma once
// Switches that let tests reach the paths a real display or printer driver
// would force: a device that cannot stretch, or one whose stretches fail
// beyond some ratio of areas.
#include "Gdi.h"

// Raster capabilities to hide from GetDeviceCaps(dc, RASTERCAPS).
GDI_API BOOL GdiTestSetRemovedRasterCaps(HDC dc, int removedCaps);
// StretchBlt and StretchDIBits into dc fail when one area exceeds the other
// by more than this factor; 0 lifts the limit.
GDI_API BOOL GdiTestSetStretchAreaLimit(HDC dc, long long factor);
// Number of GDI objects (bitmaps, brushes, device contexts) alive now,
// stock objects excluded; lets tests check that nothing leaks.
GDI_API long GdiTestLiveObjectCount();
