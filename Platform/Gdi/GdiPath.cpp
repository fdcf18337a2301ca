// Regions, pens, paths and their painting. Shapes are rasterised by cairo
// without antialiasing into an 8-bit mask of the shape's bounding box (the
// fill even-odd, pens centred on pixel centres with round joins and caps),
// and the mask is composited here, through the DC's clip, in the bitmap's
// own pixel format.
#include <cairo.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "GdiInternal.h"
#include "GdiPaint.h"

namespace gdi {

// Filled masks of recent shapes, by their points relative to the corner of
// their area: a control's texts are the same shapes at every paint, and an
// aliased fill moved by whole pixels is the same mask moved.
struct FilledMask {
    // Corner-relative points, kept with types and winding so that a hash match can be checked in
    // full before the mask is reused.
    std::vector<POINT> points;
    std::vector<BYTE> types;
    bool winding = false;
    // Rows of the mask are stride bytes apart, not width bytes, so any reader has to step by
    // stride.
    int width = 0, height = 0, stride = 0;
    std::vector<std::uint8_t> mask;
};

// Sets the region to a plain rectangle. A full region holds no mask, since its box says
// everything. An empty or inverted rectangle becomes the box 0,0,0,0 with full off, and other code
// relies on that form when it tests only left against right to see whether a region is empty.
void Region::setRect(const RECT& r)
{
    box = r;
    mask.clear();
    full = box.right > box.left && box.bottom > box.top;
    if (!full) box = RECT{0, 0, 0, 0};
}

// Shrinks a masked region to the tightest box around its set pixels and repacks the mask to the
// new width. In a 4 by 3 mask with only column 2 of row 1 set, left and right end as 2, top and
// bottom as 1, and the result is a one-pixel box at the old corner plus (2, 1). A mask without set
// pixels becomes the empty region. The full flag is left alone, even if the remaining mask is
// solid.
void Region::trim()
{
    if (full) return;
    const int w = box.right - box.left, h = box.bottom - box.top;
    if (w <= 0 || h <= 0) {
        box = RECT{0, 0, 0, 0};
        mask.clear();
        return;
    }
    int top = h, bottom = -1, left = w, right = -1;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = mask.data() + static_cast<std::size_t>(y) * w;
        const int first = firstSet(row, 0, w);
        if (first == w) continue;
        // The backward scan needs no lower limit: firstSet has just found a set pixel in this row,
        // so it stops there at the latest.
        int last = w - 1;
        while (!row[last]) --last;
        top = std::min(top, y);
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (bottom < 0) {
        box = RECT{0, 0, 0, 0};
        mask.clear();
        return;
    }
    // Already tight, so the copy below is spared.
    if (left == 0 && top == 0 && right == w - 1 && bottom == h - 1) return;
    const int nw = right - left + 1, nh = bottom - top + 1;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(nw) * nh);
    for (int y = 0; y < nh; ++y)
        std::memcpy(out.data() + static_cast<std::size_t>(y) * nw,
                    mask.data() + static_cast<std::size_t>(y + top) * w + left, nw);
    // Box edges on the right and bottom are exclusive while right and bottom here are the last set
    // pixels, hence the + 1. The new corner uses the old box.left and box.top, which are read
    // before the assignment takes effect.
    box = RECT{box.left + left, box.top + top, box.left + right + 1, box.top + bottom + 1};
    mask.swap(out);
}

// Applies dst = dst op src on masks of 0 and 1 bytes, each laid out over its region's own box.
// Rectangles and differences take short cuts; the remaining cases build a new mask row by row over
// a common box. src must not be the same object as dst, because the difference changes dst while
// src is still being read; CombineRgn makes a copy for that case.
void combine(Region& dst, const Region& src, int mode)
{
    bool dstEmpty = dst.box.left >= dst.box.right;
    bool srcEmpty = src.box.left >= src.box.right;
    RECT box;
    switch (mode) {
    case RGN_COPY:
        dst.box = src.box;
        dst.mask = src.mask;
        dst.full = src.full;
        return;
    case RGN_AND:
        box = dst.box;
        if (dstEmpty || srcEmpty || !intersect(box, src.box)) {
            dst.setRect(RECT{0, 0, 0, 0});
            return;
        }
        // Two rectangles intersect in a rectangle, so no mask is needed.
        if (dst.full && src.full) {
            dst.setRect(box);
            return;
        }
        // A rectangle holding the whole of the other side changes nothing.
        if (src.full && box.left == dst.box.left && box.top == dst.box.top && box.right == dst.box.right &&
            box.bottom == dst.box.bottom)
            return;
        break;
    case RGN_DIFF:
        box = dst.box;
        if (dstEmpty || srcEmpty) return;
        {
            RECT overlap = dst.box;
            if (!intersect(overlap, src.box)) return;
            // Taken out in place, over the overlap only: no new mask of the
            // whole box (a window's visible region loses its children so).
            const int w = dst.box.right - dst.box.left;
            // A rectangle has no mask to cut from, so it first gets one of all ones. Taking
            // 0,0,10,4 from 0,0,10,10 then clears rows 0 to 3, and trim leaves the box 0,4,10,10
            // with 60 set bytes. The result stays in mask form although it is a rectangle again.
            if (dst.full) {
                dst.mask.assign(static_cast<std::size_t>(w) * (dst.box.bottom - dst.box.top), 1);
                dst.full = false;
            }
            const int span = overlap.right - overlap.left;
            const int sw = src.box.right - src.box.left;
            for (int y = overlap.top; y < overlap.bottom; ++y) {
                std::uint8_t* row =
                    dst.mask.data() + static_cast<std::size_t>(y - dst.box.top) * w + (overlap.left - dst.box.left);
                if (src.full) {
                    std::memset(row, 0, static_cast<std::size_t>(span));
                    continue;
                }
                const std::uint8_t* cut =
                    src.mask.data() + static_cast<std::size_t>(y - src.box.top) * sw + (overlap.left - src.box.left);
                // The xor with 1 turns a cut pixel into 0 and an uncut one into 1, which works
                // only because region masks hold nothing but 0 and 1.
                for (int x = 0; x < span; ++x) row[x] &= static_cast<std::uint8_t>(cut[x] ^ 1);
            }
            dst.trim();
            return;
        }
        break;
    // The result may reach as far as either operand, so the box is the union of both. An empty
    // side is left out of it, as its 0,0,0,0 box would otherwise stretch the union to the origin.
    default: // RGN_OR, RGN_XOR
        if (dstEmpty)
            box = src.box;
        else if (srcEmpty)
            box = dst.box;
        else
            box = RECT{std::min(dst.box.left, src.box.left), std::min(dst.box.top, src.box.top),
                       std::max(dst.box.right, src.box.right), std::max(dst.box.bottom, src.box.bottom)};
        break;
    }
    // Reached when both sides are empty, as the box is then that of an empty region.
    if (box.left >= box.right || box.top >= box.bottom) {
        dst.setRect(RECT{0, 0, 0, 0});
        return;
    }
    Region out;
    out.box = box;
    out.mask.assign(static_cast<std::size_t>(box.right - box.left) * (box.bottom - box.top), 0);
    // Each operand's row, read where it lies inside the box.
    const int w = box.right - box.left;
    std::vector<std::uint8_t> ra(w), rb(w);
    // Expands one row of a region to the width of the common box, with zeros wherever the region
    // does not reach. For a box from 0 to 5 and a full region from 3 to 5 the row reads 0 0 0 1 1.
    // Operands with different boxes can thus be combined byte by byte at the same index.
    auto rowOf = [&box](const Region& r, int y, std::vector<std::uint8_t>& row) {
        std::fill(row.begin(), row.end(), 0);
        if (y < r.box.top || y >= r.box.bottom) return;
        int from = std::max(r.box.left, box.left), to = std::min(r.box.right, box.right);
        if (from >= to) return;
        if (r.full) {
            std::fill(row.begin() + (from - box.left), row.begin() + (to - box.left), 1);
            return;
        }
        const int rw = r.box.right - r.box.left;
        std::memcpy(row.data() + (from - box.left),
                    r.mask.data() + static_cast<std::size_t>(y - r.box.top) * rw + (from - r.box.left), to - from);
    };
    std::size_t i = 0;
    for (int y = box.top; y < box.bottom; ++y) {
        rowOf(dst, y, ra);
        rowOf(src, y, rb);
        // One loop per operation, so that each is a plain vector loop.
        std::uint8_t* o = out.mask.data() + i;
        const std::uint8_t* a = ra.data();
        const std::uint8_t* b = rb.data();
        switch (mode) {
        case RGN_AND:
            for (int x = 0; x < w; ++x) o[x] = a[x] & b[x];
            break;
        case RGN_DIFF:
            for (int x = 0; x < w; ++x) o[x] = a[x] & (b[x] ^ 1);
            break;
        case RGN_XOR:
            for (int x = 0; x < w; ++x) o[x] = a[x] ^ b[x];
            break;
        default:
            for (int x = 0; x < w; ++x) o[x] = a[x] | b[x];
            break;
        }
        i += static_cast<std::size_t>(w);
    }
    dst.box = out.box;
    dst.mask.swap(out.mask);
    dst.full = false;
    // An exclusive-or can clear whole edges or everything: two equal rectangles leave only zeros,
    // and trim turns that into the empty box by which emptiness is recognised.
    if (mode != RGN_AND) dst.trim();
}

namespace {

// Starts inside out, so the first point added sets all four edges, and left > right means that no
// point was added.
struct Bounds {
    double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
    void add(double x, double y)
    {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    bool empty() const { return left > right; }
};

// Control points of curves are counted like any others. A Bezier curve stays within the hull of
// its control points, so the box may be larger than the curve but never cuts it.
Bounds boundsOf(const Shape& shape)
{
    Bounds b;
    for (const POINT& p : shape.points) b.add(p.x, p.y);
    if (shape.ellipse) {
        b.add(shape.ellipseBox.left, shape.ellipseBox.top);
        b.add(shape.ellipseBox.right, shape.ellipseBox.bottom);
    }
    return b;
}

// Replays the shape as a cairo path. The offset moves every coordinate: 0 for fills, 0.5 for pens
// so that lines run through pixel centres. With closeAll, figures left open get a closing line;
// strokes pass false so that an open figure keeps its two ends.
void tracePath(cairo_t* cr, const Shape& shape, double offset, bool closeAll)
{
    if (shape.ellipse) {
        const RECT& r = shape.ellipseBox;
        double cx = (r.left + r.right) / 2.0 + offset, cy = (r.top + r.bottom) / 2.0 + offset;
        double rx = (r.right - r.left) / 2.0, ry = (r.bottom - r.top) / 2.0;
        // A box without width or height adds nothing to the path. Scaling by zero would also put
        // the cairo context into an error state.
        if (rx <= 0 || ry <= 0) return;
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        // The scale is undone before the caller strokes, otherwise the pen would be stretched
        // along with the unit circle.
        cairo_restore(cr);
        cairo_close_path(cr);
        return;
    }
    const auto& pts = shape.points;
    const auto& types = shape.types;
    bool figure = false;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        // The close flag is combined with the point type in one byte, so it is masked off to
        // compare the type and tested separately below.
        BYTE t = types[i] & ~PT_CLOSEFIGURE;
        if (t == PT_MOVETO) {
            if (figure && closeAll) cairo_close_path(cr);
            cairo_move_to(cr, pts[i].x + offset, pts[i].y + offset);
            figure = true;
        } else if (t == PT_LINETO) {
            cairo_line_to(cr, pts[i].x + offset, pts[i].y + offset);
        } else if (t == PT_BEZIERTO && i + 2 < pts.size()) {
            cairo_curve_to(cr, pts[i].x + offset, pts[i].y + offset, pts[i + 1].x + offset, pts[i + 1].y + offset,
                           pts[i + 2].x + offset, pts[i + 2].y + offset);
            // A curve uses three points. Stepping to the last of them also makes the test below
            // read the close flag from the curve's end point, where CloseFigure and Ellipse put
            // it.
            i += 2;
        }
        if (types[i] & PT_CLOSEFIGURE) {
            cairo_close_path(cr);
            figure = false;
        }
    }
    if (figure && closeAll) cairo_close_path(cr);
}

// Rasterises into a mask over `area` (device units): fill or stroke.
bool rasterise(const Shape& shape, const RECT& area, bool fill, int penWidth, std::vector<std::uint8_t>& mask,
               int& stride)
{
    int w = area.right - area.left, h = area.bottom - area.top;
    // Cairo chooses the row length and may pad it, for example 12 bytes for a width of 10, so
    // everything that reads the mask needs this stride.
    stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, w);
    // The buffer is kept between calls: its memory is reused, not mapped
    // anew for every shape.
    mask.resize(static_cast<std::size_t>(stride) * h);
    // Resizing keeps the old bytes, and cairo draws only the covered pixels, so the previous shape
    // would show through without this.
    std::fill(mask.begin(), mask.end(), 0);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(mask.data(), CAIRO_FORMAT_A8, w, h, stride);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_t* cr = cairo_create(surface);
    // Without antialiasing a pixel is either covered or not, which lets the readers of the mask
    // treat it as a yes or no per pixel.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    // Moves the area's corner to the mask's first byte, so shapes are traced in device units
    // whatever part of them is wanted.
    cairo_translate(cr, -area.left, -area.top);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    if (fill) {
        cairo_set_fill_rule(cr, shape.winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        tracePath(cr, shape, 0.0, true);
        cairo_fill(cr);
    } else {
        // A pen is centred on pixel centres; a 0-width pen draws one pixel.
        cairo_set_line_width(cr, penWidth < 1 ? 1.0 : penWidth);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        tracePath(cr, shape, 0.5, false);
        cairo_stroke(cr);
    }
    cairo_destroy(cr);
    // Cairo must finish its drawing before the caller reads the bytes directly. The surface only
    // borrows the buffer, so destroying it leaves the mask in place.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return true;
}

// Gives the part of the shape's surroundings that can be seen. The margin makes room for what
// reaches past the points, such as half a pen width. With margin 1, x from 10 to 20 gives 9 to 22
// before the cut to visibleRect. An empty shape or one out of sight yields 0,0,0,0, which callers
// detect by left not being below right.
RECT areaFor(const DC& dc, const Shape& shape, int margin)
{
    Bounds b = boundsOf(shape);
    if (b.empty()) return RECT{0, 0, 0, 0};
    // Limited to half the int range while still double, so that the conversion to LONG cannot
    // overflow for far-off points.
    RECT r{static_cast<LONG>(std::max<double>(INT_MIN / 2, std::floor(b.left) - margin)),
           static_cast<LONG>(std::max<double>(INT_MIN / 2, std::floor(b.top) - margin)),
           static_cast<LONG>(std::min<double>(INT_MAX / 2, std::ceil(b.right) + margin + 1)),
           static_cast<LONG>(std::min<double>(INT_MAX / 2, std::ceil(b.bottom) + margin + 1))};
    RECT v = visibleRect(dc);
    if (!intersect(r, v)) return RECT{0, 0, 0, 0};
    return r;
}

// Writes the colour wherever both the mask and the clip are set. The mask's first byte belongs to
// the area's top left corner. The coordinates are not checked against the bitmap here, so the area
// must already be cut to visibleRect, as areaFor and fillMask do.
void composite(DC& dc, const RECT& area, const std::uint8_t* mask, int stride, COLORREF colour)
{
    Bitmap& bm = *dc.bitmap;
    // Encoded once for the bitmap's format, as every pixel written gets the same value.
    std::uint32_t value = encode(bm, fromColorRef(colour));
    const Region* clip = dc.clipRegion.get();
    const int bytes = bm.bpp / 8;
    const bool direct = bm.bpp == 24 || bm.bpp == 32;
    const int clipWidth = clip ? clip->box.right - clip->box.left : 0;
    for (int y = area.top; y < area.bottom; ++y) {
        const std::uint8_t* m = mask + static_cast<std::size_t>(y - area.top) * stride;
        std::uint8_t* row = bm.row(y);
        int from = area.left, to = area.right;
        const std::uint8_t* clipRow = nullptr;
        // The clip's box narrows the row first. Only a clip that is not a rectangle needs a test
        // per pixel, and its row pointer is shifted back by box.left so that it can be indexed
        // with the device x, like the pixel row.
        if (clip) {
            if (y < clip->box.top || y >= clip->box.bottom) continue;
            from = std::max<int>(from, clip->box.left);
            to = std::min<int>(to, clip->box.right);
            if (!clip->full)
                clipRow = clip->mask.data() + static_cast<std::size_t>(y - clip->box.top) * clipWidth - clip->box.left;
        }
        for (int x = from; x < to; ++x) {
            if (m[x - area.left] == 0) continue;
            if (clipRow && !clipRow[x]) continue;
            if (direct) {
                // 24 bits: blue, green, red; 32 bits adds an alpha of 0.
                std::uint8_t* p = row + x * bytes;
                p[0] = static_cast<std::uint8_t>(value);
                p[1] = static_cast<std::uint8_t>(value >> 8);
                p[2] = static_cast<std::uint8_t>(value >> 16);
                if (bytes == 4) p[3] = static_cast<std::uint8_t>(value >> 24);
            } else {
                writeRawAt(bm.bpp, row, x, value);
            }
        }
    }
}

void composite(DC& dc, const RECT& area, const std::vector<std::uint8_t>& mask, int stride, COLORREF colour)
{
    composite(dc, area, mask.data(), stride, colour);
}

using CachedMask = FilledMask;

// Hashes the relative points, the types and the fill rule. Points and types are mixed in order, so
// the same points in another order normally give another key. Different shapes can still share a
// key, which is why filledMask compares the contents too.
std::size_t shapeKey(const std::vector<POINT>& points, const std::vector<BYTE>& types, bool winding)
{
    std::size_t h = winding ? 0x9E3779B97F4A7C15ull : 0x7F4A7C159E3779B9ull;
    auto mix = [&h](std::size_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
    for (const POINT& p : points) mix(static_cast<std::size_t>(static_cast<std::uint32_t>(p.x)) << 32 | static_cast<std::uint32_t>(p.y));
    for (BYTE t : types) mix(t);
    return h;
}

int penWidthOf(const DC& dc)
{
    return dc.pen ? dc.pen->width : 0;
}

} // namespace

// Fills first and strokes second, so the outline lies over the edge of the fill. Each step is
// skipped on its own if the brush or pen is absent, hollow or PS_NULL. Both share one buffer per
// thread, which is free again once composite has returned.
void paintShape(DC& dc, const Shape& shape, bool fill, bool stroke)
{
    if (!dc.bitmap || !dc.bitmap->bits) return;
    thread_local std::vector<std::uint8_t> mask;
    int stride = 0;
    if (fill && dc.brush && !dc.brush->hollow) {
        RECT area = areaFor(dc, shape, 1);
        if (area.left < area.right && rasterise(shape, area, true, 0, mask, stride))
            composite(dc, area, mask, stride, dc.brush->colour);
    }
    if (stroke && dc.pen && dc.pen->style != PS_NULL) {
        int width = penWidthOf(dc);
        // Half the pen width reaches past the points on each side, and 2 more pixels cover the
        // half-pixel offset and rounding: a width of 5 gives a margin of 4.
        RECT area = areaFor(dc, shape, width / 2 + 2);
        if (area.left < area.right && rasterise(shape, area, false, width, mask, stride))
            composite(dc, area, mask, stride, dc.pen->colour);
    }
}

// Looks the shape up in a cache for the current thread and rasterises it only on a miss. The whole
// area is rasterised, not just the visible part, so the mask serves any position and clip. Since
// points are stored relative to the corner of that area, a shape starting at x = 100 has
// whole.left = 99 and a smallest relative x of 1, the same as when it starts at x = 300.
std::shared_ptr<const FilledMask> filledMask(const Shape& shape, RECT& whole)
{
    const Bounds b = boundsOf(shape);
    if (b.empty()) return nullptr;
    whole = RECT{static_cast<LONG>(std::floor(b.left)) - 1, static_cast<LONG>(std::floor(b.top)) - 1,
                 static_cast<LONG>(std::ceil(b.right)) + 2, static_cast<LONG>(std::ceil(b.bottom)) + 2};
    const long long wholeW = static_cast<long long>(whole.right) - whole.left;
    const long long wholeH = static_cast<long long>(whole.bottom) - whole.top;
    // Keeps masks of at most 262144 pixels, so an area of 512 by 512 still fits. The product is
    // computed in 64 bits, as two large sides would overflow an int. Callers must be ready for
    // null and draw the shape directly, as fillShape does.
    if (shape.ellipse || wholeW <= 0 || wholeH <= 0 || wholeW * wholeH > 256 * 1024 || std::abs(b.left) > 1e6 ||
        std::abs(b.top) > 1e6 || std::abs(b.right) > 1e6 || std::abs(b.bottom) > 1e6)
        return nullptr;
    // One cache per thread, so lookups need no lock. Several entries may share a key, hence the
    // multimap.
    thread_local std::unordered_multimap<std::size_t, std::shared_ptr<const CachedMask>> cache;
    thread_local std::vector<POINT> relative;
    relative.resize(shape.points.size());
    for (std::size_t i = 0; i < relative.size(); ++i)
        relative[i] = POINT{shape.points[i].x - whole.left, shape.points[i].y - whole.top};
    const std::size_t key = shapeKey(relative, shape.types, shape.winding);
    // An equal key is only a hint: winding, types and every point must match before the entry is
    // used.
    for (auto [it, end] = cache.equal_range(key); it != end; ++it) {
        const CachedMask& c = *it->second;
        if (c.winding == shape.winding && c.types == shape.types && c.points.size() == relative.size() &&
            std::equal(relative.begin(), relative.end(), c.points.begin(),
                       [](const POINT& a, const POINT& o) { return a.x == o.x && a.y == o.y; }))
            return it->second;
    }
    thread_local std::vector<std::uint8_t> mask;
    int stride = 0;
    if (!rasterise(shape, whole, true, 0, mask, stride)) return nullptr;
    // The cache is emptied as a whole when it holds 4096 masks. Masks already handed out stay
    // valid, because their holders share ownership.
    if (cache.size() >= 4096) cache.clear();
    auto entry = std::make_shared<CachedMask>();
    entry->points = relative;
    entry->types = shape.types;
    entry->winding = shape.winding;
    entry->width = static_cast<int>(wholeW);
    entry->height = static_cast<int>(wholeH);
    entry->stride = stride;
    // Copied out of the thread's buffer, which the next rasterise call overwrites.
    entry->mask.assign(mask.begin(), mask.begin() + static_cast<std::ptrdiff_t>(stride) * entry->height);
    cache.emplace(key, entry);
    return entry;
}

// Draws a kept mask at the place given by whole, which must have the size filledMask reported for
// it. Only the position may differ.
void fillMask(DC& dc, const FilledMask& mask, const RECT& whole, COLORREF colour)
{
    if (!dc.bitmap || !dc.bitmap->bits) return;
    // The area fillShape fills: the shape's area as far as it is visible.
    RECT area = whole;
    if (!intersect(area, visibleRect(dc))) return;
    // Skips the rows and columns cut off by visibility. With 2 rows and 4 columns cut and a stride
    // of 12, drawing starts at byte 28. Rows are still the full mask's stride apart, however
    // narrow the visible part is.
    const std::uint8_t* start = mask.mask.data() + static_cast<std::size_t>(area.top - whole.top) * mask.stride +
                                (area.left - whole.left);
    composite(dc, area, start, mask.stride, colour);
}

// Checks visibility first, so a shape out of sight is neither rasterised nor added to the cache. A
// shape that filledMask declines is rasterised over its visible area alone, which limits the work
// for large ones.
void fillShape(DC& dc, const Shape& shape, COLORREF colour)
{
    if (!dc.bitmap || !dc.bitmap->bits) return;
    RECT area = areaFor(dc, shape, 1);
    if (area.left >= area.right) return;
    RECT whole{};
    if (auto kept = filledMask(shape, whole)) {
        fillMask(dc, *kept, whole, colour);
        return;
    }
    thread_local std::vector<std::uint8_t> mask;
    int stride = 0;
    if (rasterise(shape, area, true, 0, mask, stride)) composite(dc, area, mask, stride, colour);
}

// Limited to the bitmap but not to the current clip, since SelectClipPath combines the result with
// that clip afterwards. An empty shape, one outside the bitmap or a failed rasterisation gives an
// empty region.
Region regionOf(const DC& dc, const Shape& shape)
{
    Region r;
    Bounds b = boundsOf(shape);
    if (b.empty()) return r;
    RECT area{static_cast<LONG>(std::floor(b.left)) - 1, static_cast<LONG>(std::floor(b.top)) - 1,
              static_cast<LONG>(std::ceil(b.right)) + 2, static_cast<LONG>(std::ceil(b.bottom)) + 2};
    // Only the bitmap's pixels can ever be clipped.
    RECT bounds{0, 0, dc.bitmap ? dc.bitmap->width : 0, dc.bitmap ? dc.bitmap->absHeight() : 0};
    if (!intersect(area, bounds)) return r;
    thread_local std::vector<std::uint8_t> mask;
    int stride = 0;
    if (!rasterise(shape, area, true, 0, mask, stride)) return r;
    r.box = area;
    int w = area.right - area.left;
    r.mask.assign(static_cast<std::size_t>(w) * (area.bottom - area.top), 0);
    // Drops the stride's padding and turns covered bytes into exactly 1, the form that the bit
    // operations in combine need.
    for (int y = 0; y < area.bottom - area.top; ++y)
        for (int x = 0; x < w; ++x) r.mask[static_cast<std::size_t>(y) * w + x] = mask[y * stride + x] != 0;
    // Removes the margin added around the shape, so the region's box is that of its pixels.
    r.trim();
    return r;
}

} // namespace gdi

using namespace gdi;

namespace {

// The winding flag stays false, so paths are filled even-odd: a square inside another one becomes
// a hole, whichever way each was drawn.
Shape shapeOfPath(const Path& path)
{
    Shape s;
    s.points = path.points;
    s.types = path.types;
    return s;
}

// Records one point of an open path and keeps figureStart at the index of the current figure's
// PT_MOVETO; a negative value means that no figure is under way. If the pen stands at (5, 5) after
// CloseFigure and a line to (20, 5) follows, the path gains a move to (5, 5) and then the line.
// Callers must therefore update dc.current only after this call.
void addPoint(DC& dc, POINT p, BYTE type)
{
    Path& path = dc.path;
    if (type != PT_MOVETO && (path.figureStart < 0)) {
        // A figure begins where the pen stands.
        path.figureStart = static_cast<int>(path.points.size());
        path.points.push_back(dc.current);
        path.types.push_back(PT_MOVETO);
    }
    if (type == PT_MOVETO) path.figureStart = static_cast<int>(path.points.size());
    path.points.push_back(p);
    path.types.push_back(type);
}

// Logical to device units: with a viewport origin of (10, 0), x = 5 becomes 15. The current
// position and the path's points are stored after this step, so a later change of origin does not
// move them.
POINT device(const DC& dc, int x, int y)
{
    return POINT{x + dc.viewport.x, y + dc.viewport.y};
}

// The closed path of the DC, used once: painting or clipping consumes it.
bool takePath(DC& dc, Shape& shape)
{
    if (!dc.path.closed) return false;
    shape = shapeOfPath(dc.path);
    dc.path = Path{};
    return true;
}

} // namespace

namespace gdi {
// Takes points in device units with one type for each. It leaves dc.current alone and tracks
// figureStart as addPoint does; after a closing point no figure is under way, so a following line
// begins a new one at the current position.
void appendToPath(DC& dc, const std::vector<POINT>& points, const std::vector<BYTE>& types)
{
    for (std::size_t i = 0; i < points.size(); ++i) {
        BYTE t = types[i];
        if ((t & ~PT_CLOSEFIGURE) == PT_MOVETO) dc.path.figureStart = static_cast<int>(dc.path.points.size());
        dc.path.points.push_back(points[i]);
        dc.path.types.push_back(t);
        if (t & PT_CLOSEFIGURE) dc.path.figureStart = -1;
    }
}
} // namespace gdi

// The corners may come in any order. Equal edges give an empty region, still with a handle of its
// own.
HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    auto r = std::make_shared<Region>();
    r->setRect(RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)});
    return static_cast<HRGN>(insert(r));
}

int GetRgnBox(HRGN region, RECT* box)
{
    auto r = lookupRegion(region);
    if (!r || !box) return RGN_ERROR;
    *box = r->box;
    return r->box.left < r->box.right ? COMPLEXREGION : NULLREGION;
}

BOOL PtInRegion(HRGN region, int x, int y)
{
    auto r = lookupRegion(region);
    return r && r->contains(x, y) ? TRUE : FALSE;
}

// Copies the clip into the caller's region and returns 1. Without a clip it returns 0 and leaves
// the region as it was; -1 stands for a bad handle.
int GetClipRgn(HDC handle, HRGN region)
{
    auto dc = lookupDC(handle);
    auto r = lookupRegion(region);
    if (!dc || !r) return -1;
    if (!dc->clipped) return 0;
    // A clip held only as a rectangle has no clipRegion, so the region is built from dc->clip
    // instead.
    if (dc->clipRegion) {
        r->box = dc->clipRegion->box;
        r->mask = dc->clipRegion->mask;
        r->full = dc->clipRegion->full;
    } else {
        r->setRect(dc->clip);
    }
    return 1;
}

// Combines the region with the present clip and installs the result. A null region is accepted
// only with RGN_COPY, where it removes the clip.
int ExtSelectClipRgn(HDC handle, HRGN region, int mode)
{
    auto dc = lookupDC(handle);
    if (!dc) return RGN_ERROR;
    if (!region) {
        if (mode != RGN_COPY) return RGN_ERROR;
        setClip(*dc, nullptr);
        return SIMPLEREGION;
    }
    auto r = lookupRegion(region);
    if (!r) return RGN_ERROR;
    Region current;
    if (dc->clipRegion)
        current = *dc->clipRegion;
    else if (dc->clipped)
        current.setRect(dc->clip);
    else if (mode == RGN_AND || mode == RGN_DIFF)
        current.setRect(RECT{0, 0, dc->bitmap ? dc->bitmap->width : 0, dc->bitmap ? dc->bitmap->absHeight() : 0});
    combine(current, *r, mode);
    setClip(*dc, &current);
    return current.box.left < current.box.right ? COMPLEXREGION : NULLREGION;
}

// Needs a path closed by EndPath and uses it up. The path is turned into pixels first, so from
// then on the clip no longer depends on the path or the viewport.
BOOL SelectClipPath(HDC handle, int mode)
{
    auto dc = lookupDC(handle);
    if (!dc) return FALSE;
    Shape shape;
    if (!takePath(*dc, shape)) return FALSE;
    Region path = regionOf(*dc, shape);
    Region current;
    if (dc->clipRegion) {
        current = *dc->clipRegion;
    } else if (dc->clipped) {
        current.setRect(dc->clip);
    } else {
        // Without a clip every combination starts from the path alone.
        setClip(*dc, &path);
        return TRUE;
    }
    combine(current, path, mode);
    setClip(*dc, &current);
    return TRUE;
}

// Only solid and null pens exist here; other styles get no handle. A negative width counts as 0,
// which is drawn one pixel wide, and the colour's high byte is dropped.
HPEN CreatePen(int style, int width, COLORREF colour)
{
    if (style != PS_SOLID && style != PS_NULL) return nullptr;
    auto p = std::make_shared<Pen>();
    p->style = style;
    p->width = width < 0 ? 0 : width;
    p->colour = colour & 0xFFFFFF;
    return static_cast<HPEN>(insert(p));
}

BOOL SetViewportOrgEx(HDC handle, int x, int y, POINT* previous)
{
    auto dc = lookupDC(handle);
    if (!dc) return FALSE;
    if (previous) *previous = dc->viewport;
    dc->viewport = POINT{x, y};
    return TRUE;
}

UINT SetTextAlign(HDC handle, UINT align)
{
    auto dc = lookupDC(handle);
    if (!dc) return GDI_ERROR;
    UINT previous = dc->textAlign;
    dc->textAlign = align;
    return previous;
}

// Returns the previous mode, or 0 for a bad handle or an unknown mode, in which case nothing
// changes.
int SetBkMode(HDC handle, int mode)
{
    auto dc = lookupDC(handle);
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    int previous = dc->bkMode;
    dc->bkMode = mode;
    return previous;
}

COLORREF SetTextColor(HDC handle, COLORREF colour)
{
    auto dc = lookupDC(handle);
    if (!dc) return CLR_INVALID;
    COLORREF previous = dc->textColour;
    dc->textColour = colour & 0xFFFFFF;
    return previous;
}

// Drops any path the DC still holds, open or closed. While the new one is open, the drawing calls
// below record into it instead of painting.
BOOL BeginPath(HDC handle)
{
    auto dc = lookupDC(handle);
    if (!dc) return FALSE;
    dc->path = Path{};
    dc->path.open = true;
    return TRUE;
}

// Moves the path from open to closed, the state that GetPath and the painting and clipping calls
// require. Figures still open stay so: a stroke leaves the gap, a fill closes it.
BOOL EndPath(HDC handle)
{
    auto dc = lookupDC(handle);
    if (!dc || !dc->path.open) return FALSE;
    dc->path.open = false;
    dc->path.closed = true;
    return TRUE;
}

BOOL AbortPath(HDC handle)
{
    auto dc = lookupDC(handle);
    if (!dc) return FALSE;
    dc->path = Path{};
    return TRUE;
}

// Marks the last recorded point as closing and returns the pen to the figure's first point. With
// figureStart at -1, the next line starts a new figure from there. If no figure is under way, the
// call succeeds without marking a point.
BOOL CloseFigure(HDC handle)
{
    auto dc = lookupDC(handle);
    if (!dc || !dc->path.open) return FALSE;
    if (dc->path.figureStart >= 0 && !dc->path.types.empty()) {
        dc->path.types.back() |= PT_CLOSEFIGURE;
        dc->current = dc->path.points[dc->path.figureStart];
    }
    dc->path.figureStart = -1;
    return TRUE;
}

BOOL MoveToEx(HDC handle, int x, int y, POINT* previous)
{
    auto dc = lookupDC(handle);
    if (!dc) return FALSE;
    // The position is stored in device units, so it is converted back with the viewport origin in
    // force now, which may differ from the one it was set under.
    if (previous) *previous = POINT{dc->current.x - dc->viewport.x, dc->current.y - dc->viewport.y};
    POINT p = device(*dc, x, y);
    if (dc->path.open) addPoint(*dc, p, PT_MOVETO);
    dc->current = p;
    return TRUE;
}

// Records into an open path or draws at once. Thin pens take the pixel line of penLine, which
// leaves the end point out, so that joined lines do not draw a shared point twice; wider pens are
// stroked as a two-point shape. The current position moves last, as each branch starts from it.
BOOL LineTo(HDC handle, int x, int y)
{
    auto dc = lookupDC(handle);
    if (!dc) return FALSE;
    POINT p = device(*dc, x, y);
    if (dc->path.open) {
        addPoint(*dc, p, PT_LINETO);
    } else if (thinPen(*dc)) {
        penLine(*dc, dc->current, p);
    } else {
        Shape s;
        s.points = {dc->current, p};
        s.types = {PT_MOVETO, PT_LINETO};
        paintShape(*dc, s, false, true);
    }
    dc->current = p;
    return TRUE;
}

// Each curve takes two control points and an end point, and the next one starts at that end, so
// count must be a multiple of 3. Outside a path the current position is put in front as the start,
// so 6 points give a shape of 7. The curves are then stroked in one go, through paintShape even
// for thin pens.
BOOL PolyBezierTo(HDC handle, const POINT* points, DWORD count)
{
    auto dc = lookupDC(handle);
    if (!dc || !points || count % 3 != 0) return FALSE;
    Shape s;
    if (!dc->path.open) {
        s.points.push_back(dc->current);
        s.types.push_back(PT_MOVETO);
    }
    for (DWORD i = 0; i < count; ++i) {
        POINT p = device(*dc, points[i].x, points[i].y);
        if (dc->path.open)
            addPoint(*dc, p, PT_BEZIERTO);
        else {
            s.points.push_back(p);
            s.types.push_back(PT_BEZIERTO);
        }
        dc->current = p;
    }
    if (!dc->path.open) paintShape(*dc, s, false, true);
    return TRUE;
}

// Reads the closed path without using it up. A count of 0 asks for the number of points, so
// callers can size both arrays; a count that is too small fails without writing anything. Points
// are returned in logical units of the present viewport.
int GetPath(HDC handle, POINT* points, BYTE* types, int count)
{
    auto dc = lookupDC(handle);
    if (!dc || !dc->path.closed) return -1;
    int n = static_cast<int>(dc->path.points.size());
    if (count == 0) return n;
    if (count < n || !points || !types) return -1;
    for (int i = 0; i < n; ++i) {
        points[i] = POINT{dc->path.points[i].x - dc->viewport.x, dc->path.points[i].y - dc->viewport.y};
        types[i] = dc->path.types[i];
    }
    return n;
}

// The path is used up even if the pen is null and nothing is drawn. FillPath and StrokeAndFillPath
// treat it the same way.
BOOL StrokePath(HDC handle)
{
    auto dc = lookupDC(handle);
    Shape s;
    if (!dc || !takePath(*dc, s)) return FALSE;
    paintShape(*dc, s, false, true);
    return TRUE;
}

BOOL FillPath(HDC handle)
{
    auto dc = lookupDC(handle);
    Shape s;
    if (!dc || !takePath(*dc, s)) return FALSE;
    paintShape(*dc, s, true, false);
    return TRUE;
}

BOOL StrokeAndFillPath(HDC handle)
{
    auto dc = lookupDC(handle);
    Shape s;
    if (!dc || !takePath(*dc, s)) return FALSE;
    paintShape(*dc, s, true, true);
    return TRUE;
}

// Builds one closed figure from at least two points, and neither uses nor moves the current
// position. An open path records it; otherwise it is filled with the brush and outlined with the
// pen. A PS_NULL pen is not thin and takes the paintShape branch, where the stroke is skipped.
BOOL Polygon(HDC handle, const POINT* points, int count)
{
    auto dc = lookupDC(handle);
    if (!dc || !points || count < 2) return FALSE;
    std::vector<POINT> pts;
    std::vector<BYTE> types;
    for (int i = 0; i < count; ++i) {
        pts.push_back(device(*dc, points[i].x, points[i].y));
        types.push_back(i == 0 ? PT_MOVETO : PT_LINETO);
    }
    types.back() |= PT_CLOSEFIGURE;
    if (dc->path.open) {
        appendToPath(*dc, pts, types);
        return TRUE;
    }
    Shape s;
    s.points = pts;
    s.types = types;
    if (!thinPen(*dc)) {
        paintShape(*dc, s, true, true);
        return TRUE;
    }
    // Thin outlines are pixel lines that reach every vertex.
    paintShape(*dc, s, true, false);
    // The modulo brings the last edge back to the start: with 3 points the lines run 0-1, 1-2 and
    // 2-0. Since penLine omits end points, each vertex is drawn by the line that starts there.
    for (int i = 0; i < count; ++i) penLine(*dc, pts[i], pts[(i + 1) % count]);
    return TRUE;
}

// Ellipse(0, 0, 10, 10) gives the box 0 to 9. The outline is traced half a pixel further on, from
// 0.5 to 9.5, so a one-pixel pen covers pixels 0 to 9 and stays inside the box asked for.
BOOL Ellipse(HDC handle, int left, int top, int right, int bottom)
{
    auto dc = lookupDC(handle);
    if (!dc) return FALSE;
    POINT a = device(*dc, left, top), b = device(*dc, right, bottom);
    // The box excludes its right and bottom edges, as for rectangles.
    RECT box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) - 1, std::max(a.y, b.y) - 1};
    if (dc->path.open) {
        // Four cubic arcs, as the system records an ellipse.
        const double k = 0.5522847498;
        double cx = (box.left + box.right) / 2.0, cy = (box.top + box.bottom) / 2.0;
        double rx = (box.right - box.left) / 2.0, ry = (box.bottom - box.top) / 2.0;
        auto pt = [](double x, double y) {
            return POINT{static_cast<LONG>(std::lround(x)), static_cast<LONG>(std::lround(y))};
        };
        // One move and four curves of three points make 13, starting at the right and passing the
        // top, the left and the bottom. For the box 0 to 9 the first curve comes out as (9, 5),
        // (9, 2), (7, 0), (5, 0), since halves are rounded away from zero. The last point repeats
        // the first and carries the close flag.
        std::vector<POINT> pts{pt(cx + rx, cy), pt(cx + rx, cy - k * ry), pt(cx + k * rx, cy - ry),
                               pt(cx, cy - ry), pt(cx - k * rx, cy - ry), pt(cx - rx, cy - k * ry),
                               pt(cx - rx, cy), pt(cx - rx, cy + k * ry), pt(cx - k * rx, cy + ry),
                               pt(cx, cy + ry), pt(cx + k * rx, cy + ry), pt(cx + rx, cy + k * ry),
                               pt(cx + rx, cy)};
        std::vector<BYTE> types(pts.size(), PT_BEZIERTO);
        types[0] = PT_MOVETO;
        types.back() |= PT_CLOSEFIGURE;
        appendToPath(*dc, pts, types);
        return TRUE;
    }
    Shape s;
    s.ellipse = true;
    s.ellipseBox = box;
    paintShape(*dc, s, true, true);
    return TRUE;
}

// Unlike Ellipse, it keeps the right and bottom edges as given and applies no viewport, as no DC
// is involved. The temporary bitmap has a size but no pixels, which is enough because regionOf
// reads only its dimensions.
HRGN CreateEllipticRgn(int left, int top, int right, int bottom)
{
    gdi::Shape shape;
    shape.ellipse = true;
    shape.ellipseBox = RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    // Rasterised over a device just large enough to hold the box.
    gdi::DC device;
    device.bitmap = std::make_shared<gdi::Bitmap>();
    device.bitmap->width = std::max(0, static_cast<int>(shape.ellipseBox.right) + 1);
    device.bitmap->height = std::max(0, static_cast<int>(shape.ellipseBox.bottom) + 1);
    auto r = std::make_shared<gdi::Region>(gdi::regionOf(device, shape));
    return static_cast<HRGN>(gdi::insert(r));
}

// Stores first op second in destination, which may be the same region as either operand, and
// reports whether the result is empty, a rectangle or something else.
int CombineRgn(HRGN destination, HRGN first, HRGN second, int mode)
{
    auto dst = gdi::lookupRegion(destination);
    auto a = gdi::lookupRegion(first);
    // A copy ignores the second region, so its handle may be invalid or null in that mode.
    auto b = mode == RGN_COPY ? a : gdi::lookupRegion(second);
    if (!dst || !a || !b || mode < RGN_AND || mode > RGN_COPY) return RGN_ERROR;
    if (dst == a) {
        // In place (the common dst = dst op src): no copy of the mask.
        if (mode != RGN_COPY) {
            if (b == dst) {
                // With all three handles the same, combine would read the region it is changing,
                // so the source is copied first.
                const gdi::Region same = *b;
                gdi::combine(*dst, same, mode);
            } else {
                gdi::combine(*dst, *b, mode);
            }
        }
    } else {
        // Built apart from the destination, because that may be the second operand and must stay
        // unchanged until it has been read.
        gdi::Region result = *a;
        if (mode != RGN_COPY) gdi::combine(result, *b, mode);
        *dst = std::move(result);
    }
    if (dst->box.left >= dst->box.right || dst->box.top >= dst->box.bottom) return NULLREGION;
    // A result that fills its box is a rectangle, however it was made.
    const std::size_t area = static_cast<std::size_t>(dst->box.right - dst->box.left) * (dst->box.bottom - dst->box.top);
    // A mask without a single zero byte adds nothing to the box. Dropping it saves the memory and
    // lets later calls take the short cuts for rectangles.
    if (!dst->full && dst->mask.size() == area && std::memchr(dst->mask.data(), 0, area) == nullptr) {
        dst->full = true;
        dst->mask.clear();
    }
    return dst->full ? SIMPLEREGION : COMPLEXREGION;
}

// The mask is laid out relative to the box, so moving the box moves the whole region and no pixel
// is touched. An empty region stays at 0,0,0,0.
int OffsetRgn(HRGN region, int dx, int dy)
{
    auto r = gdi::lookupRegion(region);
    if (!r) return RGN_ERROR;
    if (r->box.left >= r->box.right || r->box.top >= r->box.bottom) return NULLREGION;
    r->box.left += dx;
    r->box.right += dx;
    r->box.top += dy;
    r->box.bottom += dy;
    return r->full ? SIMPLEREGION : COMPLEXREGION;
}
