/*
 * Paints effect text with shade, two edges and a plain or graded fill, by recording glyph outlines
 * as paths and replaying them. Render is the entry: it clips the target to the turned box and
 * calls the base class's Paint, which comes back through BeginPass, DrawRun and EndPass. Pass -1
 * records the shade's outlines, pass 0 paints them and records the text's own, passes 1 and 2
 * stroke the edges, pass 3 fills and pass 4 frees the outlines. Text below size 32 is painted two
 * or three times larger, then smoothed, shrunk and blended in by BlendInk. The GDI objects of a
 * pass live in members until its EndPass.
 */
#include "TTextEffectPainter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "TAlphaBlend.h"
#include "TEffectImage.h"
#include "TImage.h"
#include "TIplImage.h"

namespace {

// Mixes in 32nds, channel by channel: k = 32 gives x, k = 0 gives y. With k = 8, 200 and 100 give
// (1600 + 2400) / 32 = 125.
COLORREF bandColour(int k, COLORREF x, COLORREF y)
{
    auto mix = [&](int shift) { return ((k * ((x >> shift) & 0xFF) + (32 - k) * ((y >> shift) & 0xFF)) / 32) & 0xFF; };
    return RGB(mix(0), mix(8), mix(16));
}

// Maps a point relative to the box centre to the picture, with the same rotation as Paint; the
// casts cut towards zero.
struct Turn {
    double cx, cy, c, s;
    POINT operator()(double x, double y) const
    {
        return POINT{static_cast<LONG>(cx + x * c + y * s), static_cast<LONG>(cy - x * s + y * c)};
    }
};

} // namespace

TTextEffectPainter::~TTextEffectPainter()
{
    DeletePassObjects();
}

// Runs after each finished pass and in the destructor, so the handles are set to null to keep them
// from being deleted twice. None may still be selected into a DC, which is why DrawRun puts the
// old objects back each time.
void TTextEffectPainter::DeletePassObjects()
{
    for (Edge& e : m_edges)
        if (e.pen) {
            DeleteObject(e.pen);
            e.pen = nullptr;
        }
    if (m_passPen) DeleteObject(m_passPen);
    if (m_passBrush) DeleteObject(m_passBrush);
    if (m_gradientClip) DeleteObject(m_gradientClip);
    if (m_savedClip) DeleteObject(m_savedClip);
    m_passPen = nullptr;
    m_passBrush = nullptr;
    m_gradientClip = nullptr;
    m_savedClip = nullptr;
}

// An edge is either absolute or relative: the public setters pass 0 for the other measure, so a
// new setting replaces the old kind.
void TTextEffectPainter::SetEdge(Edge& edge, int width, int relative, COLORREF colour)
{
    if (edge.width == width && edge.relative == relative && edge.colour == colour) return;
    edge.width = width;
    edge.relative = relative;
    edge.colour = colour;
    m_layoutDirty = m_fitDirty = true;
}

void TTextEffectPainter::SetEdge1(int width, COLORREF colour)
{
    SetEdge(m_edges[0], width, 0, colour);
}

void TTextEffectPainter::SetEdge2(int width, COLORREF colour)
{
    SetEdge(m_edges[1], width, 0, colour);
}

void TTextEffectPainter::SetRelativeEdge1(int perMille, COLORREF colour)
{
    SetEdge(m_edges[0], 0, perMille, colour);
}

void TTextEffectPainter::SetRelativeEdge2(int perMille, COLORREF colour)
{
    SetEdge(m_edges[1], 0, perMille, colour);
}

void TTextEffectPainter::SetGradient(int mode, COLORREF a, COLORREF b)
{
    if (mode == m_gradientMode && a == m_gradientA && b == m_gradientB) return;
    m_gradientMode = mode;
    m_gradientA = a;
    m_gradientB = b;
    m_layoutDirty = true;
}

void TTextEffectPainter::GetEdgeWidth(int size, int which, int* width)
{
    const Edge& e = m_edges[which == 2 ? 1 : 0];
    if (e.width > 0)
        *width = e.width;
    else if (e.relative > 0)
        *width = std::max(1, size * e.relative / 1000);
    else
        *width = 0;
}

bool TTextEffectPainter::BeginPass(int pass)
{
    switch (pass) {
    case -1: return true;
    case 0:
        if (ShadeOn()) {
            // As wide as the larger edge, so the shade has the silhouette of the text with its
            // edges. Without edges the width is 0, which GDI draws one pixel wide.
            m_passPen = CreatePen(PS_SOLID, m_factor * LargerEdgeWidth(m_fontSize), m_shadeColour);
            m_passBrush = CreateSolidBrush(m_shadeColour);
        }
        return true;
    case 1:
    case 2: {
        Edge& e = m_edges[pass - 1];
        // An edge that is not set skips its whole pass.
        if (e.width <= 0 && e.relative <= 0) return false;
        int w = 0;
        GetEdgeWidth(m_fontSize, pass, &w);
        e.pen = CreatePen(PS_SOLID, m_factor * w, e.colour);
        return e.pen != nullptr;
    }
    case 3:
        if (m_gradientMode == 0) {
            m_passPen = CreatePen(PS_SOLID, 0, m_textColour);
            m_passBrush = CreateSolidBrush(m_textColour);
            return true;
        }
        // The glyphs gather into an empty clip; the clip of before is kept
        // to bound the gradient and to come back afterwards.
        m_savedClip = CreateRectRgn(0, 0, 0, 0);
        // GetClipRgn returns 1 only if the DC has a clip. Without one the saved region stays empty
        // and must not be used as a limit.
        m_hadClip = GetClipRgn(m_dc, m_savedClip) == 1;
        m_gradientClip = CreateRectRgn(0, 0, 0, 0);
        SelectClipRgn(m_dc, m_gradientClip);
        return true;
    case 4: return true;
    default: return false;
    }
}

void TTextEffectPainter::EndPass(int pass)
{
    // The region exists only for a graded fill, so it also tells the two kinds of pass 3 apart. By
    // now the clip is the union of all glyphs; it is cut to the earlier clip, painted over, and
    // the earlier clip put back before the regions are deleted.
    if (pass == 3 && m_gradientClip) {
        if (m_hadClip) ExtSelectClipRgn(m_dc, m_savedClip, RGN_AND);
        PaintGradient();
        SelectClipRgn(m_dc, m_hadClip ? m_savedClip : nullptr);
    }
    DeletePassObjects();
}

// Between BeginPath and EndPath TextOut draws nothing and only adds its outline. The first GetPath
// asks for the number of points, the second fetches them. A character without an outline, such as
// a space, leaves both vectors empty.
void TTextEffectPainter::Record(TTextRun& run, int x, int y)
{
    run.points.clear();
    run.types.clear();
    BeginPath(m_dc);
    TextOutA(m_dc, x, y, m_text.data() + run.offset, run.length);
    EndPath(m_dc);
    int n = GetPath(m_dc, nullptr, nullptr, 0);
    if (n > 0) {
        run.points.resize(n);
        run.types.resize(n);
        if (GetPath(m_dc, run.points.data(), run.types.data(), n) != n) {
            run.points.clear();
            run.types.clear();
        }
    }
    // GetPath leaves the path in the DC, so it is dropped here.
    AbortPath(m_dc);
}

// Feeds the recorded points into the path the caller has opened; it draws nothing itself.
void TTextEffectPainter::Replay(const TTextRun& run)
{
    const auto& p = run.points;
    const auto& t = run.types;
    for (std::size_t i = 0; i < p.size(); ++i) {
        switch (t[i] & ~PT_CLOSEFIGURE) {
        case PT_MOVETO: MoveToEx(m_dc, p[i].x, p[i].y, nullptr); break;
        case PT_LINETO: LineTo(m_dc, p[i].x, p[i].y); break;
        case PT_BEZIERTO:
            if (i + 2 < p.size()) {
                // A curve takes three points at once. Moving i to the last of them also lets the
                // test below see the close flag, which sits on that point.
                PolyBezierTo(m_dc, &p[i], 3);
                i += 2;
            }
            break;
        default: break;
        }
        if (t[i] & PT_CLOSEFIGURE) CloseFigure(m_dc);
    }
    CloseFigure(m_dc);
}

void TTextEffectPainter::DrawRun(int pass, int x, int y, TTextRun& run)
{
    switch (pass) {
    case -1: Record(run, x, y); break;
    case 0:
        // The outlines used here were recorded in pass -1 at the shifted place. Only after that
        // does Record replace them with the unshifted ones for the passes to come.
        if (ShadeOn() && m_passPen && m_passBrush) {
            HGDIOBJ oldPen = SelectObject(m_dc, m_passPen);
            HGDIOBJ oldBrush = SelectObject(m_dc, m_passBrush);
            BeginPath(m_dc);
            Replay(run);
            EndPath(m_dc);
            StrokeAndFillPath(m_dc);
            SelectObject(m_dc, oldPen);
            SelectObject(m_dc, oldBrush);
        }
        Record(run, x, y);
        break;
    case 1:
    case 2: {
        // Edge 2 goes over edge 1, and the fill later covers the inner halves. With widths 6 and
        // 2, edge 1 stays visible from 1 to 3 pixels outside the outline.
        HGDIOBJ oldPen = SelectObject(m_dc, m_edges[pass - 1].pen);
        BeginPath(m_dc);
        Replay(run);
        EndPath(m_dc);
        StrokePath(m_dc);
        SelectObject(m_dc, oldPen);
        break;
    }
    case 3:
        BeginPath(m_dc);
        Replay(run);
        EndPath(m_dc);
        if (m_gradientMode == 0) {
            HGDIOBJ oldPen = SelectObject(m_dc, m_passPen);
            HGDIOBJ oldBrush = SelectObject(m_dc, m_passBrush);
            StrokeAndFillPath(m_dc);
            SelectObject(m_dc, oldPen);
            SelectObject(m_dc, oldBrush);
        } else {
            // Adds this glyph to the clip, which BeginPass left empty; the colour follows for all
            // glyphs together in EndPass.
            SelectClipPath(m_dc, RGN_OR);
        }
        break;
    case 4:
        // clear alone would keep the memory, and a long text holds two vectors for each character.
        run.points.clear();
        run.points.shrink_to_fit();
        run.types.clear();
        run.types.shrink_to_fit();
        break;
    default: break;
    }
}

// Paints 33 overlapping shapes from the largest to the smallest, so that of each only a strip
// stays visible. The glyph clip set up in pass 3 confines them to the text.
void TTextEffectPainter::PaintGradient()
{
    const int f = m_factor;
    const double theta = m_angle * 0.0017453292519943279;
    Turn turn{static_cast<double>(f * m_centreX), static_cast<double>(f * m_centreY), std::cos(theta), std::sin(theta)};
    const int hw = f * m_width / 2, hh = f * m_height / 2;
    auto band = [&](COLORREF colour, auto draw) {
        HPEN pen = CreatePen(PS_SOLID, 0, colour);
        HBRUSH brush = CreateSolidBrush(colour);
        HGDIOBJ oldPen = SelectObject(m_dc, pen);
        HGDIOBJ oldBrush = SelectObject(m_dc, brush);
        draw();
        SelectObject(m_dc, oldPen);
        SelectObject(m_dc, oldBrush);
        DeleteObject(pen);
        DeleteObject(brush);
    };
    if (m_gradientMode == 1 || m_gradientMode == 2) {
        for (int k = 32; k >= 0; --k) {
            COLORREF colour = bandColour(k, m_gradientB, m_gradientA);
            POINT q[4];
            if (m_gradientMode == 1) {
                // Mode 1 runs from colour A at the top to B at the bottom. With a height of 64 and
                // a factor of 1, k = 32 reaches v = 32, the lower side, and k = 16 reaches v = 0,
                // the middle.
                int v = k * f * m_height / 32 - hh;
                q[0] = turn(-hw, -hh), q[1] = turn(hw, -hh), q[2] = turn(hw, v), q[3] = turn(-hw, v);
            } else {
                // The same along the width: A at the left, B at the right, before turning.
                int u = f * m_width * k / 32 - hw;
                q[0] = turn(-hw, -hh), q[1] = turn(u, -hh), q[2] = turn(u, hh), q[3] = turn(-hw, hh);
            }
            band(colour, [&] { Polygon(m_dc, q, 4); });
        }
    } else if (m_gradientMode == 3) {
        // Half the diagonal, so the largest circle reaches the corners: a box of 300 x 400 gives
        // 250. Colour B lies outside and A in the centre, where k = 32 makes the radius 0.
        int R = static_cast<int>(
                    std::sqrt(static_cast<double>(m_width) * m_width + static_cast<double>(m_height) * m_height)) /
            2;
        for (int k = 0; k <= 32; ++k) {
            COLORREF colour = bandColour(k, m_gradientA, m_gradientB);
            int r = R * (32 - k) * f / 32;
            int cx = static_cast<int>(turn.cx), cy = static_cast<int>(turn.cy);
            band(colour, [&] { Ellipse(m_dc, cx - r, cy - r, cx + r, cy + r); });
        }
    }
}

// The ink rectangle is in pixels of the large picture, counted from its top, with right and bottom
// exclusive; left and top say where that picture lies in the target.
void TTextEffectPainter::BlendInk(TImage& target, TImage& big, int left, int top, int w, int h, const RECT& ink)
{
    // Smoothing, shrinking and blending only the part of the large picture
    // around the ink gives the same pixels as doing all of it: elsewhere
    // alpha stays 0. The part keeps two clear pixels around the ink (so the
    // smoothing reads what it would read in the whole), whole blocks of the
    // factor (so the shrinking takes the same pixels), and its blend stops
    // where the whole one would (w - 1, h - 1).
    const int f = m_factor;
    const int bw = f * w, bh = f * h;
    int x0 = std::max(0, static_cast<int>(ink.left) - 2 - f), y0 = std::max(0, static_cast<int>(ink.top) - 2 - f);
    int x1 = std::min(bw, static_cast<int>(ink.right) + 2 + f), y1 = std::min(bh, static_cast<int>(ink.bottom) + 2 + f);
    // Left and top go down to a multiple of the factor, right and bottom up to one. With f = 3, an
    // ink from 22 to 41 widens to 17 and 46 and ends as 15 to 48. The outer % f adds nothing to a
    // value that already fits.
    x0 -= x0 % f;
    y0 -= y0 % f;
    x1 = std::min(bw, x1 + (f - x1 % f) % f);
    y1 = std::min(bh, y1 + (f - y1 % f) % f);
    const int pw = x1 - x0, ph = y1 - y0;
    TImage part;
    // A part under three blocks in either direction, or one that cannot be made, falls back to
    // treating the whole picture.
    if (pw < 3 * f || ph < 3 * f || !part.Create(pw, ph, 32) || !part.IsValid()) {
        x0 = y0 = 0;
        m_touched = RECT{left, top, left + w, top + h};
        TEffectImage::Smooth(big);
        TImage small;
        if (small.Create(w, h, 32) && small.IsValid() && TIplImage::Decimate(big, small, kIplLinear))
            BlendPictureAt(target, left, top, w - 1, h - 1, small, 0, 0);
        return;
    }
    const BYTE* from = big.GetBits();
    BYTE* to = part.GetBits();
    // Rows are stored from the bottom up, so row y from the top is ph - 1 - y in the part and bh -
    // 1 - (y0 + y) in the large picture.
    for (int y = 0; y < ph; ++y)
        std::memcpy(to + static_cast<std::ptrdiff_t>(ph - 1 - y) * part.GetStride(),
                    from + static_cast<std::ptrdiff_t>(bh - 1 - (y0 + y)) * big.GetStride() + 4 * x0, 4 * pw);
    TEffectImage::Smooth(part);
    TImage small;
    if (!small.Create(pw / f, ph / f, 32) || !small.IsValid() || !TIplImage::Decimate(part, small, kIplLinear)) return;
    m_touched = RECT{left + x0 / f, top + y0 / f, left + x1 / f, top + y1 / f};
    const int sx = x0 / f, sy = y0 / f;
    // Render makes w and h one larger than the clip, and this limit keeps that extra column and
    // row out of the target.
    const int bw2 = std::min(pw / f, w - 1 - sx), bh2 = std::min(ph / f, h - 1 - sy);
    if (bw2 > 0 && bh2 > 0) BlendPictureAt(target, left + sx, top + sy, bw2, bh2, small, 0, 0);
}

// The upright rectangle around the turned box, with a margin, found without painting. A box of 40
// x 20 at (100, 50), unturned, gives 78, 38, 123, 63.
RECT TTextEffectPainter::Reach() const
{
    // Rounded up, so an odd size loses no pixel: 5 gives 3 on each side.
    const int a = (m_width + 1) / 2, b = (m_height + 1) / 2;
    const double theta = m_angle * 0.0017453292519943279;
    Turn turn{static_cast<double>(m_centreX), static_cast<double>(m_centreY), std::cos(theta), std::sin(theta)};
    const POINT corners[4] = {turn(-a, -b), turn(a, -b), turn(a, b), turn(-a, b)};
    RECT reach{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const POINT& p : corners) {
        reach.left = std::min(reach.left, p.x);
        reach.top = std::min(reach.top, p.y);
        reach.right = std::max(reach.right, p.x);
        reach.bottom = std::max(reach.bottom, p.y);
    }
    // The clip path's pixels lie within a pixel of its corners; painting
    // two or three times larger reads one column and one row past the clip.
    return RECT{reach.left - 2, reach.top - 2, reach.right + 3, reach.bottom + 3};
}

// Returns false when the layout fails, there are no lines, or the clip leaves nothing to paint on.
// m_touched is emptied first, so it never keeps the area of an earlier call.
bool TTextEffectPainter::Render(TImage& target)
{
    m_touched = RECT{};
    if (m_layoutDirty) {
        if (!Layout()) return false;
        m_layoutDirty = false;
    }
    if (m_lines.empty()) return false;
    const int a = (m_width + 1) / 2, b = (m_height + 1) / 2;
    const double theta = m_angle * 0.0017453292519943279;
    Turn turn{static_cast<double>(m_centreX), static_cast<double>(m_centreY), std::cos(theta), std::sin(theta)};
    POINT corners[4] = {turn(-a, -b), turn(a, -b), turn(a, b), turn(-a, b)};
    HDC dc = target.GetDC();
    BeginPath(dc);
    Polygon(dc, corners, 4);
    EndPath(dc);
    // The turned box becomes the clip, so that no ink lands outside it; both ways out below remove
    // it again.
    SelectClipPath(dc, RGN_AND);
    RECT clip;
    int kind = GetClipBox(dc, &clip);
    if (kind == RGN_ERROR || kind == NULLREGION || clip.left >= clip.right || clip.top >= clip.bottom) {
        SelectClipRgn(dc, nullptr);
        return false;
    }
    // Size 32 and up goes straight onto the target at factor 1. Sizes 16 to 31 are painted at
    // twice the size, smaller ones at three times.
    if (m_fontSize >= 32) {
        m_factor = 1;
        m_touched = clip;
        Paint(dc);
    } else {
        m_factor = m_fontSize < 16 ? 3 : 2;
        const int f = m_factor;
        const int w = clip.right - clip.left + 1, h = clip.bottom - clip.top + 1;
        TImage big;
        // The large picture starts as a copy of the background, so the pixels next to the ink have
        // the target's colours when they are smoothed and shrunk together.
        if (big.Create(f * w, f * h, 32) && big.IsValid()) {
            HDC bigDC = big.GetDC();
            BYTE* bits = big.GetBits();
            const int stride = big.GetStride();
            const int rows = std::abs(big.GetHeight());
            if (target.GetBitCount() == 24) {
                // The target's pixels, each repeated f x f times (a stretch by
                // a whole factor), opaque.
                const BYTE* tbits = target.GetBits();
                const int th = std::abs(target.GetHeight()), tw = target.GetWidth();
                for (int y = 0; y < rows; ++y) {
                    const int ty = clip.top + y / f;
                    BYTE* out = bits + static_cast<std::ptrdiff_t>(rows - 1 - y) * stride;
                    // Below the target's last row there is nothing to copy, but alpha must still
                    // be opaque, or the flip after painting would take these pixels for ink.
                    if (ty >= th) {
                        for (int x = 0; x < f * w; ++x) out[4 * x + 3] = 0xFF;
                        continue;
                    }
                    // A positive height means the rows are stored from the bottom up, a negative
                    // one from the top down.
                    const int memRow = target.GetHeight() > 0 ? th - 1 - ty : ty;
                    const BYTE* in = tbits + static_cast<std::ptrdiff_t>(memRow) * target.GetStride();
                    for (int x = 0; x < f * w; ++x) {
                        const int tx = clip.left + x / f;
                        if (tx < tw) std::memcpy(out + 4 * x, in + 3 * tx, 3);
                        out[4 * x + 3] = 0xFF;
                    }
                }
            } else {
                StretchBlt(bigDC, 0, 0, f * w, f * h, dc, clip.left, clip.top, w, h, SRCCOPY);
                // The stretch settles the colours only; alpha is set by hand so that every pixel
                // starts at 0xFF.
                for (int y = 0; y < rows; ++y)
                    for (int x = 0; x < f * w; ++x) bits[y * stride + 4 * x + 3] = 0xFF;
            }
            // Paint works in target coordinates times f, and this shifts them to the clip's
            // corner. With f = 2 and a clip from 50, a point at 60 goes to 120 - 100 = 20. It
            // comes after the stretch, which uses unshifted coordinates.
            SetViewportOrgEx(bigDC, -f * clip.left, -f * clip.top, nullptr);
            Paint(bigDC);
            SetViewportOrgEx(bigDC, 0, 0, nullptr);
            // What GDI painted has alpha 0: turned opaque, the rest clear.
            int inkTop = rows, inkBottom = -1, inkLeft = f * w, inkRight = -1; // rows from the top
            for (int y = 0; y < rows; ++y) {
                BYTE* row = bits + static_cast<std::ptrdiff_t>(rows - 1 - y) * stride;
                for (int x = 0; x < f * w; ++x) {
                    // Untouched pixels go from 0xFF to 0, painted ones from 0 to 0xFF, so alpha
                    // now marks exactly the ink.
                    row[4 * x + 3] ^= 0xFF;
                    if (row[4 * x + 3]) {
                        inkTop = std::min(inkTop, y);
                        inkBottom = y;
                        inkLeft = std::min(inkLeft, x);
                        inkRight = std::max(inkRight, x);
                    }
                }
            }
            // inkBottom is still -1 if nothing was painted, and then the target stays as it is.
            // The + 1 turns the last ink column and row into exclusive bounds.
            if (inkBottom >= 0)
                BlendInk(target, big, clip.left, clip.top, w, h, RECT{inkLeft, inkTop, inkRight + 1, inkBottom + 1});
        }
    }
    SelectClipRgn(dc, nullptr);
    return true;
}
