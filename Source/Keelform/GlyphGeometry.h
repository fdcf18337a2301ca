#pragma once
// Turning points and rectangles by whole tenths of a degree through a
// precomputed sine table, so that the frequent hit tests and bound updates
// of glyphs need no trigonometric calls.
#include "KeelformExport.h"
#include "Base/WinTypes.h"

namespace Varnis {

// Number of table entries: one per tenth of a degree.
inline constexpr int SINE_TABLE_SIZE = 3600;

// Fills the table; runs when the library is loaded, later calls do nothing.
KEELFORM_API void InitSineTable();

// Turns the point in place about (cx, cy). With y growing downwards a
// positive angle turns anticlockwise on the screen; results are rounded to
// the nearest integer, halves to even. Angle 0 leaves the point untouched.
KEELFORM_API void RotatePoint(POINT& point, int cx, int cy, int angle);
// Corners in the order top-left, top-right, bottom-right, bottom-left.
KEELFORM_API void RotateRectangle(const RECT& rect, int cx, int cy, int angle, POINT corners[4]);
// Smallest rectangle (left/top = minimum, right/bottom = maximum) that holds
// the points; count must be at least 1.
KEELFORM_API void GetPointsBounds(const POINT* points, int count, RECT& rect);

} // namespace Varnis
