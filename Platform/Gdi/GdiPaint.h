#pragma once
// Painting of shapes (paths, polygons, ellipses, text outlines) shared by the
// path and font calls. Not part of the layer's surface.
#include <memory>
#include <vector>

#include "GdiInternal.h"

namespace gdi {

// Device-unit figures in the PT_ encoding of paths, or an ellipse.
struct Shape {
    std::vector<POINT> points;
    std::vector<BYTE> types;
    bool ellipse = false;
    RECT ellipseBox{};
    bool winding = false;
};

// Fills with the DC's brush and/or strokes with its pen, through its clip.
void paintShape(DC& dc, const Shape& shape, bool fill, bool stroke);
// Fills in one colour (text outside a path).
void fillShape(DC& dc, const Shape& shape, COLORREF colour);
// The filled mask of a small shape as fillShape keeps it, over `whole` (its
// area before any clip); null for shapes too large to keep.
struct FilledMask;
std::shared_ptr<const FilledMask> filledMask(const Shape& shape, RECT& whole);
// What fillShape draws for the shape that mask came from.
void fillMask(DC& dc, const FilledMask& mask, const RECT& whole, COLORREF colour);
// The pixels a shape fills, as a region limited to the DC's bitmap.
Region regionOf(const DC& dc, const Shape& shape);
// Adds figures to the DC's open path.
void appendToPath(DC& dc, const std::vector<POINT>& points, const std::vector<BYTE>& types);

// A one-pixel line of the DC's pen through its raster mode (R2_), device
// units, the end point left out.
void penLine(DC& dc, POINT from, POINT to);
// Whether the pen draws one-pixel lines (width 0 or 1, not PS_NULL).
bool thinPen(const DC& dc);
// Fills a device rectangle with a pattern brush, aligned to the device
// origin moved by the brush origin, through the clip.
void patternFill(DC& dc, RECT r, const Brush& brush);

} // namespace gdi
