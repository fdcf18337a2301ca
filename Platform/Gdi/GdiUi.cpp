// The drawing calls of dialogs and controls: system colours, one-pixel pen
// lines through the mix mode, rectangles, focus rectangles and edges,
// pattern brushes, clip exclusion, compatible bitmaps and constant-alpha
// blending. Pen lines are plotted here pixel by pixel (outlines must land on
// exact pixels and XOR modes must touch each pixel once).
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "GdiInternal.h"
#include "GdiPaint.h"

namespace gdi {

namespace {

// Writes one device pixel through the DC's mix mode, inside its bitmap and
// clip. 32-bit pictures get alpha 0.
void plot(DC& dc, int x, int y, COLORREF colour)
{
    Bitmap& bm = *dc.bitmap;
    // The bounds come before any access, so callers may plot points outside the picture.
    if (x < 0 || y < 0 || x >= bm.width || y >= bm.absHeight() || !clipAllows(dc, x, y)) return;
    // Cuts the result to the pixel's depth, because the complement below also sets the bits above
    // it. At 8 bits, 0x0F with 0x33 gives 0x3C under XOR and 0xC3 under NOTXOR.
    std::uint32_t mask = rawMask(bm.bpp);
    std::uint32_t value = encode(bm, fromColorRef(colour));
    if (dc.rop2 == R2_XORPEN || dc.rop2 == R2_NOTXORPEN) {
        // Colour-table pictures mix their entries' indices, as the system's did.
        std::uint32_t d = readRaw(bm, x, y);
        value = dc.rop2 == R2_XORPEN ? (d ^ value) : ~(d ^ value);
    }
    writeRaw(bm, x, y, value & mask & (bm.bpp == 32 ? 0xFFFFFFu : 0xFFFFFFFFu));
}

} // namespace

// Width 0 counts as one pixel. A missing or null-style pen is not thin, so callers that need to
// tell it from a wide pen must test for it as well.
bool thinPen(const DC& dc)
{
    return dc.pen && dc.pen->style != PS_NULL && dc.pen->width <= 1;
}

// Takes device coordinates; callers add the viewport first. Equal end points draw nothing.
void penLine(DC& dc, POINT from, POINT to)
{
    if (!dc.bitmap || !dc.bitmap->bits || !dc.pen || dc.pen->style == PS_NULL) return;
    // Bresenham, stepping along the longer axis; the last point is left out.
    long long x = from.x, y = from.y;
    const long long dx = std::llabs(static_cast<long long>(to.x) - from.x);
    const long long dy = -std::llabs(static_cast<long long>(to.y) - from.y);
    const int sx = from.x < to.x ? 1 : -1, sy = from.y < to.y ? 1 : -1;
    // The error term weighs both axes at once. From (0,0) to (4,2) it starts at 4 - 2 = 2 and the
    // walk plots (0,0), (1,1), (2,1) and (3,2).
    long long err = dx + dy;
    // Points far outside every bitmap stop the walk early.
    long long steps = std::max(dx, -dy);
    // A line of more than 2^26 steps is left out entirely, which bounds the time one call can
    // take.
    if (steps > (1LL << 26)) return;
    while (x != to.x || y != to.y) {
        plot(dc, static_cast<int>(x), static_cast<int>(y), dc.pen->colour);
        // Saved before either test, so that both see the same error and a step may move along both
        // axes at once.
        long long e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

// Tiles the pattern over r, lined up with the brush origin and not with r, so neighbouring fills
// join without a seam. The rectangle must be in device coordinates and already within the bitmap,
// because rows are written directly with just the clip tested.
void patternFill(DC& dc, RECT r, const Brush& brush)
{
    const Bitmap& pat = *brush.pattern;
    Bitmap& dst = *dc.bitmap;
    const int pw = pat.width, ph = pat.absHeight();
    if (pw <= 0 || ph <= 0) return;
    Converter convert(pat, dst);
    for (int y = r.top; y < r.bottom; ++y) {
        // In C++ the remainder keeps the sign of the left side, hence the second step: with a
        // height of 8, y = -3 gives -3, then 5.
        int py = ((y - dc.brushOrigin.y) % ph + ph) % ph;
        std::uint8_t* row = dst.row(y);
        const std::uint8_t* prow = pat.row(py);
        for (int x = r.left; x < r.right; ++x) {
            if (!clipAllows(dc, x, y)) continue;
            int px = ((x - dc.brushOrigin.x) % pw + pw) % pw;
            std::uint32_t v = convert(readRawAt(pat.bpp, prow, px));
            // In 32-bit pictures the top byte is cleared, as plot does too.
            writeRawAt(dst.bpp, row, x, dst.bpp == 32 ? (v & 0xFFFFFFu) : v);
        }
    }
}

namespace {

// The classic table: index → colour.
constexpr std::array<COLORREF, 25> kSysColours{
    0xC8D0D4, // SCROLLBAR
    0xA56E3A, // BACKGROUND
    0x6A240A, // ACTIVECAPTION
    0x808080, // INACTIVECAPTION
    0xC8D0D4, // MENU
    0xFFFFFF, // WINDOW
    0x000000, // WINDOWFRAME
    0x000000, // MENUTEXT
    0x000000, // WINDOWTEXT
    0xFFFFFF, // CAPTIONTEXT
    0xC8D0D4, // ACTIVEBORDER
    0xC8D0D4, // INACTIVEBORDER
    0x808080, // APPWORKSPACE
    0x6A240A, // HIGHLIGHT
    0xFFFFFF, // HIGHLIGHTTEXT
    0xC8D0D4, // BTNFACE
    0x808080, // BTNSHADOW
    0x808080, // GRAYTEXT
    0x000000, // BTNTEXT
    0xC8D0D4, // INACTIVECAPTIONTEXT
    0xFFFFFF, // BTNHIGHLIGHT
    0x404040, // 3DDKSHADOW
    0xC8D0D4, // 3DLIGHT
    0x000000, // INFOTEXT
    0xE1FFFF, // INFOBK
};

// Fills r, in logical coordinates, with a brush that exists for this call alone. The result is
// null and means nothing.
HBRUSH solid(HDC dc, COLORREF colour, RECT r)
{
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    return nullptr;
}

} // namespace

} // namespace gdi

using namespace gdi;

// Colours are COLORREFs with red in the low byte, so 0xE1FFFF is a light yellow. An unknown index
// gives 0, which is also the value of black.
DWORD GetSysColor(int index)
{
    if (index < 0 || index >= static_cast<int>(kSysColours.size())) return 0;
    return kSysColours[static_cast<std::size_t>(index)];
}

// Every caller shares the same brushes, made together on the first valid call; the static's
// initialisation is thread-safe.
HBRUSH GetSysColorBrush(int index)
{
    if (index < 0 || index >= static_cast<int>(kSysColours.size())) return nullptr;
    static const std::array<HBRUSH, 25> brushes = [] {
        std::array<HBRUSH, 25> out{};
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = CreateSolidBrush(kSysColours[i]);
            // Marked as stock because these brushes belong to the layer and not to whoever asked
            // for one.
            if (auto o = lookup(out[i])) o->stock = true;
        }
        return out;
    }();
    return brushes[static_cast<std::size_t>(index)];
}

// Accepts just the modes plot handles. Any other returns 0 and leaves the current mode in place.
int SetROP2(HDC handle, int mode)
{
    auto dc = lookupDC(handle);
    if (!dc || (mode != R2_COPYPEN && mode != R2_XORPEN && mode != R2_NOTXORPEN)) return 0;
    int previous = dc->rop2;
    dc->rop2 = mode;
    return previous;
}

HBRUSH CreatePatternBrush(HBITMAP bitmap)
{
    auto bm = lookupBitmap(bitmap);
    if (!bm || !bm->bits || bm->width <= 0 || bm->absHeight() <= 0) return nullptr;
    // The brush keeps its own copy: the bitmap may be changed or deleted.
    auto copy = std::make_shared<Bitmap>();
    copy->width = bm->width;
    // Copied with its sign, so the copy has its rows in the same order as the original.
    copy->height = bm->height;
    copy->bpp = bm->bpp;
    copy->stride = bm->stride;
    copy->colours = bm->colours;
    copy->header = bm->header;
    std::size_t bytes = static_cast<std::size_t>(bm->stride) * bm->absHeight();
    // The bitmap frees what it owns with free().
    copy->bits = static_cast<std::uint8_t*>(std::malloc(bytes ? bytes : 1));
    if (!copy->bits) return nullptr;
    // Set once there is memory to own; from here the copy's bits are freed along with it.
    copy->ownsBits = true;
    std::memcpy(copy->bits, bm->bits, bytes);
    auto br = std::make_shared<Brush>();
    br->pattern = copy;
    return static_cast<HBRUSH>(insert(br));
}

// The origin is in device pixels: patternFill subtracts it without adding the viewport.
BOOL SetBrushOrgEx(HDC handle, int x, int y, POINT* previous)
{
    auto dc = lookupDC(handle);
    if (!dc) return FALSE;
    if (previous) *previous = dc->brushOrigin;
    dc->brushOrigin = POINT{x, y};
    return TRUE;
}

BOOL Polyline(HDC handle, const POINT* points, int count)
{
    auto dc = lookupDC(handle);
    if (!dc || !points || count < 2) return FALSE;
    POINT keep{};
    // Saves the current position and at the same time sets the start that the LineTo calls below
    // continue from.
    MoveToEx(handle, points[0].x, points[0].y, &keep);
    // An open path has to collect the lines, and wide pens need more than single pixels, so both
    // go through LineTo. A null pen takes this way too.
    if (dc->path.open || !thinPen(*dc)) {
        for (int i = 1; i < count; ++i) LineTo(handle, points[i].x, points[i].y);
    } else {
        // Each segment omits its end and the next one starts there, so joints are plotted once, as
        // XOR needs. The very last point stays undrawn.
        for (int i = 1; i < count; ++i)
            penLine(*dc, POINT{points[i - 1].x + dc->viewport.x, points[i - 1].y + dc->viewport.y},
                    POINT{points[i].x + dc->viewport.x, points[i].y + dc->viewport.y});
    }
    // Polyline neither uses nor moves the current position.
    MoveToEx(handle, keep.x - dc->viewport.x, keep.y - dc->viewport.y, nullptr);
    return TRUE;
}

BOOL Rectangle(HDC handle, int left, int top, int right, int bottom)
{
    auto dc = lookupDC(handle);
    if (!dc) return FALSE;
    // Corners may come in any order; the code below relies on left <= right and top <= bottom.
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    // The right and bottom edges are outside the box, so the polygon's corners lie one less: a box
    // from 0 to 10 has them at 0 and 9.
    if (dc->path.open || (!thinPen(*dc) && dc->pen && dc->pen->style != PS_NULL)) {
        POINT pts[4]{{left, top}, {right - 1, top}, {right - 1, bottom - 1}, {left, bottom - 1}};
        return Polygon(handle, pts, 4);
    }
    bool outline = thinPen(*dc);
    // The outline lies inside the box; the brush fills within it.
    RECT inner = outline ? RECT{left + 1, top + 1, right - 1, bottom - 1} : RECT{left, top, right - 1, bottom - 1};
    // A DC whose brush has no handle of its own is filled with the stock white brush.
    if (dc->brush && inner.left < inner.right && inner.top < inner.bottom)
        FillRect(handle, &inner, reinterpret_cast<HBRUSH>(dc->brushHandle ? dc->brushHandle : GetStockObject(WHITE_BRUSH)));
    if (outline && right - left >= 1 && bottom - top >= 1) {
        int l = left + dc->viewport.x, t = top + dc->viewport.y, r = right - 1 + dc->viewport.x,
            b = bottom - 1 + dc->viewport.y;
        // A box one pixel wide or high is drawn as one line, since going there and back would plot
        // its pixels twice and XOR would erase them. The end moves one further because penLine
        // leaves it out.
        if (l == r || t == b) {
            penLine(*dc, POINT{l, t}, POINT{r + (l == r ? 0 : 1), b + (t == b ? 0 : 1)});
            // For a single pixel both ends of the line above are equal and it draws nothing, so
            // the pixel is plotted here.
            if (l == r && t == b) penLine(*dc, POINT{l, t}, POINT{l + 1, t});
        } else {
            // Four lines head to tail: each leaves out the corner where the next begins, so every
            // corner is plotted once. A 3 x 3 box gets 4 * 2 = 8 pixels.
            penLine(*dc, POINT{l, t}, POINT{r, t});
            penLine(*dc, POINT{r, t}, POINT{r, b});
            penLine(*dc, POINT{r, b}, POINT{l, b});
            penLine(*dc, POINT{l, b}, POINT{l, t});
        }
    }
    return TRUE;
}

int FrameRect(HDC handle, const RECT* rect, HBRUSH brush)
{
    if (!rect || !lookupDC(handle) || !lookupBrush(brush)) return 0;
    // An empty rectangle succeeds without drawing.
    if (rect->right <= rect->left || rect->bottom <= rect->top) return 1;
    // The top and bottom sides take the corners; the left and right sides run between them.
    RECT sides[4]{{rect->left, rect->top, rect->right, rect->top + 1},
                  {rect->left, rect->bottom - 1, rect->right, rect->bottom},
                  {rect->left, rect->top + 1, rect->left + 1, rect->bottom - 1},
                  {rect->right - 1, rect->top + 1, rect->right, rect->bottom - 1}};
    for (const RECT& side : sides)
        if (side.left < side.right && side.top < side.bottom) FillRect(handle, &side, brush);
    return 1;
}

BOOL DrawFocusRect(HDC handle, const RECT* rect)
{
    auto dc = lookupDC(handle);
    if (!dc || !rect || !dc->bitmap || !dc->bitmap->bits) return FALSE;
    // Every other pixel of the frame inverted, so drawing twice undoes it.
    int l = rect->left + dc->viewport.x, t = rect->top + dc->viewport.y, r = rect->right - 1 + dc->viewport.x,
        b = rect->bottom - 1 + dc->viewport.y;
    if (r < l || b < t) return TRUE;
    Bitmap& bm = *dc->bitmap;
    // In 32-bit pictures the top byte is masked off and stays 0 after inversion.
    std::uint32_t mask = rawMask(bm.bpp) & (bm.bpp == 32 ? 0xFFFFFFu : 0xFFFFFFFFu);
    auto invert = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= bm.width || y >= bm.absHeight() || !clipAllows(*dc, x, y)) return;
        writeRaw(bm, x, y, ~readRaw(bm, x, y) & mask);
    };
    // Parity is counted from the top left corner on every side, so the dots alternate around the
    // frame. With corners (0,0) and (4,3) the top inverts x = 0, 2, 4 and the bottom x = 1, 3.
    for (int x = l; x <= r; ++x) {
        if (((x - l) & 1) == 0) invert(x, t);
        // Without the test for b != t, a frame one row high would be inverted twice and show
        // nothing.
        if (b != t && ((x - l + b - t) & 1) == 0) invert(x, b);
    }
    // The corner rows were handled above and are skipped here.
    for (int y = t + 1; y < b; ++y) {
        if (((y - t) & 1) == 0) invert(l, y);
        if (r != l && ((r - l + y - t) & 1) == 0) invert(r, y);
    }
    return TRUE;
}

BOOL DrawEdge(HDC handle, RECT* rect, UINT edge, UINT flags)
{
    if (!rect || !lookupDC(handle)) return FALSE;
    // The borders shrink this copy; the caller's rectangle is just read.
    RECT r = *rect;
    // Outer then inner border: (top-left colour, bottom-right colour).
    auto border = [&](COLORREF topLeft, COLORREF bottomRight) {
        if (r.right - r.left < 1 || r.bottom - r.top < 1) return;
        if (flags & BF_LEFT) solid(handle, topLeft, RECT{r.left, r.top, r.left + 1, r.bottom});
        if (flags & BF_TOP) solid(handle, topLeft, RECT{r.left, r.top, r.right, r.top + 1});
        // Drawn after left and top, so the shared top-right and bottom-left corners take the
        // bottom-right colour.
        if (flags & BF_RIGHT) solid(handle, bottomRight, RECT{r.right - 1, r.top, r.right, r.bottom});
        if (flags & BF_BOTTOM) solid(handle, bottomRight, RECT{r.left, r.bottom - 1, r.right, r.bottom});
        // Moves in just on the sides that were drawn, so the inner border sits directly inside the
        // outer one. With all four flags {0, 0, 20, 10} becomes {1, 1, 19, 9}.
        if (flags & BF_LEFT) ++r.left;
        if (flags & BF_TOP) ++r.top;
        if (flags & BF_RIGHT) --r.right;
        if (flags & BF_BOTTOM) --r.bottom;
    };
    // Raised wins if both outer bits are set. With neither, nothing shrinks and the inner border
    // lies on the rectangle's edge.
    if (edge & BDR_RAISEDOUTER)
        border(GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW));
    else if (edge & BDR_SUNKENOUTER)
        border(GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    if (edge & BDR_RAISEDINNER)
        border(GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
    else if (edge & BDR_SUNKENINNER)
        border(GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT));
    return TRUE;
}

// Subtracts the rectangle from the clip region, which is kept in device coordinates, hence the
// viewport added to the cut. The result is what SelectClipRgn reports.
int ExcludeClipRect(HDC handle, int left, int top, int right, int bottom)
{
    auto dc = lookupDC(handle);
    if (!dc || !dc->bitmap) return RGN_ERROR;
    HRGN current = CreateRectRgn(0, 0, 0, 0);
    // Any result but 1 means there is no clip region to cut from, so the whole bitmap serves as
    // the starting region.
    if (GetClipRgn(handle, current) != 1) {
        DeleteObject(current);
        current = CreateRectRgn(0, 0, dc->bitmap->width, dc->bitmap->absHeight());
    }
    HRGN cut = CreateRectRgn(left + dc->viewport.x, top + dc->viewport.y, right + dc->viewport.x,
                             bottom + dc->viewport.y);
    CombineRgn(current, current, cut, RGN_DIFF);
    int kind = SelectClipRgn(handle, current);
    DeleteObject(cut);
    DeleteObject(current);
    return kind;
}

// The result has 32 bits per pixel whatever the DC's own depth; the DC is just checked for being
// valid.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height)
{
    if (!lookupDC(dc)) return nullptr;
    return gdi::newTopDown32(width, height, nullptr);
}

HBITMAP gdi::newTopDown32(int width, int height, void** pixels)
{
    if (width <= 0 || height <= 0) return nullptr;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // Negative for top-down rows, so the first byte of pixels is the top left pixel, as
    // iconFromSurface needs for its copy.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    // Its bits come zeroed.
    HBITMAP bm = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (pixels) *pixels = bits;
    return bm;
}

BOOL AlphaBlend(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sourceWidth,
                int sourceHeight, BLENDFUNCTION blend)
{
    auto ddc = lookupDC(dest);
    auto sdc = lookupDC(source);
    if (!ddc || !sdc || !ddc->bitmap || !sdc->bitmap || !ddc->bitmap->bits || !sdc->bitmap->bits ||
        blend.BlendOp != AC_SRC_OVER || width < 0 || height < 0 || sourceWidth < 0 || sourceHeight < 0)
        return FALSE;
    Bitmap& dst = *ddc->bitmap;
    const Bitmap& src = *sdc->bitmap;
    // The source rectangle must lie wholly inside the source picture, so the sampling below needs
    // no bounds test. The sums are widened so that they cannot overflow.
    if (sx < 0 || sy < 0 || sx + static_cast<long long>(sourceWidth) > src.width ||
        sy + static_cast<long long>(sourceHeight) > src.absHeight())
        return FALSE;
    // Also keeps the divisions by width and height below away from zero.
    if (width == 0 || height == 0 || sourceWidth == 0 || sourceHeight == 0) return TRUE;
    // Source alpha counts just in 32-bit pictures; at other depths the constant alone is the
    // weight.
    const bool perPixel = (blend.AlphaFormat & AC_SRC_ALPHA) && src.bpp == 32;
    const unsigned constant = blend.SourceConstantAlpha;
    RECT r = rectOf(static_cast<long long>(x) + ddc->viewport.x, static_cast<long long>(y) + ddc->viewport.y, width,
                    height);
    if (!intersect(r, visibleRect(*ddc))) return TRUE;
    // Adding 127 rounds to the nearest value. With s = 200, d = 100 and a = 128 this is (25600 +
    // 12700 + 127) / 255 = 150; a = 255 gives exactly s and a = 0 exactly d.
    auto mix = [](unsigned s, unsigned d, unsigned a) { return (s * a + d * (255 - a) + 127) / 255; };
    for (int yy = r.top; yy < r.bottom; ++yy) {
        // Counted from the unclipped top, so a clipped blend shows the same pixels it would show
        // unclipped.
        int srcY = sy + static_cast<int>((static_cast<long long>(yy - (y + ddc->viewport.y)) * sourceHeight) / height);
        for (int xx = r.left; xx < r.right; ++xx) {
            if (!clipAllows(*ddc, xx, yy)) continue;
            int srcX = sx + static_cast<int>((static_cast<long long>(xx - (x + ddc->viewport.x)) * sourceWidth) / width);
            Rgb s = readRgb(src, srcX, srcY);
            Rgb d = readRgb(dst, xx, yy);
            Rgb out;
            if (perPixel) {
                // Premultiplied source: dst = src·c + dst·(1 − αs·c).
                unsigned as = src.row(srcY)[srcX * 4 + 3];
                // The effective coverage. With source alpha 128 and constant 255 it is 128, so a
                // source channel of 128 over 200 gives 128 + 100 = 228.
                unsigned a = (as * constant + 127) / 255;
                auto over = [&](unsigned sc, unsigned dc2) {
                    // The two terms are rounded separately, and a source channel may exceed its
                    // alpha, so the sum can pass 255 and is capped before it is narrowed to a
                    // byte.
                    return std::min(255u, (sc * constant + 127) / 255 + (dc2 * (255 - a) + 127) / 255);
                };
                out = Rgb{static_cast<std::uint8_t>(over(s.r, d.r)), static_cast<std::uint8_t>(over(s.g, d.g)),
                          static_cast<std::uint8_t>(over(s.b, d.b))};
            } else {
                out = Rgb{static_cast<std::uint8_t>(mix(s.r, d.r, constant)),
                          static_cast<std::uint8_t>(mix(s.g, d.g, constant)),
                          static_cast<std::uint8_t>(mix(s.b, d.b, constant))};
            }
            std::uint32_t v = encode(dst, out);
            writeRaw(dst, xx, yy, dst.bpp == 32 ? (v & 0xFFFFFFu) : v);
        }
    }
    return TRUE;
}
