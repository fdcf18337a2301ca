#pragma once
// The application's drawing and settings helpers the kit and the screens
// share: bitmaps stretched into rectangles (whole, in three parts with
// fixed ends, in nine parts with fixed corners) and DWORD settings under
// "Software\" + key.
#include <string>

#include "Mfc/AfxGdi.h"
#include "Utility/LString.h"

// Stretches the whole bitmap into the rectangle (SRCCOPY) from a memory DC
// compatible with the target; the result of the stretch. A bitmap without
// a handle or size, or no memory DC, draws nothing and gives FALSE.
BOOL DrawStretchedBitmap(CDC* dc, const RECT& rect, CBitmap* bitmap);
// Left and right bitmaps at their own widths at the edges, the centre
// stretched between them, all over the full height; the AND of the three.
BOOL DrawHorizontalThreePartBitmap(CDC* dc, const RECT& rect, CBitmap* left, CBitmap* centre, CBitmap* right);
// The same vertically: top and bottom at their own heights.
BOOL DrawVerticalThreePartBitmap(CDC* dc, const RECT& rect, CBitmap* top, CBitmap* middle, CBitmap* bottom);
// Nine bitmaps: top-left, top, top-right, left, centre, right, bottom-left,
// bottom, bottom-right. Rows as high as the top-left and the bottom-right
// bitmaps, the middle row between them; the AND of the three rows.
BOOL DrawNinePartBitmap(CDC* dc, const RECT& rect, CBitmap* const parts[9]);

// The window's text.
std::u16string GetWindowTextString(HWND window);

// The bitmap's pixel size; false (and 0 x 0) for a missing bitmap.
bool GetBitmapSize(CBitmap* bitmap, SIZE& size);

// A DWORD under "Software\" + key, the user's hive first, then the
// machine's; false, leaving value unchanged, when there is none.
bool LoadRegistryDword(const Varnis::LString& key, const Varnis::LString& name, DWORD& value);
// Writes the DWORD under "Software\" + key in the user's hive.
bool SaveRegistryDword(const Varnis::LString& key, const Varnis::LString& name, DWORD value);
