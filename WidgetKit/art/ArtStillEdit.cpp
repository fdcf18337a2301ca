// The still screens' pictures: the tray items, the turning buttons of the
// edit panel and the magnifier, the magnifier's zoom, fit and browse
// buttons and its size grip.
#include <array>

#include "ArtColours.h"
#include "KitArt.h"

namespace {

using namespace ArtColours;

constexpr COLORREF kTray = RGB(229, 229, 229);
constexpr COLORREF kSelected = RGB(96, 140, 196);

// The four looks of a button: normal, disabled, pressed, hover.
struct Look {
    COLORREF top, bottom, line, ink;
};
constexpr Look kLooks[4] = {{kWhite, RGB(214, 220, 230), kFrameLine, kText},
                            {kFace, kFace, kGrey, kGrey},
                            {RGB(200, 208, 222), kWhite, kFrameLine, kText},
                            {kHotTop, kHotBottom, kHotLine, kText}};

void Face(ArtCanvas& c, const Look& look)
{
    c.VerticalGradient(0, 0, c.Width(), c.Height(), look.top, look.bottom);
    c.FrameRect(0, 0, c.Width(), c.Height(), look.line);
}

enum class Glyph { TurnLeft, TurnRight, ZoomIn, ZoomOut, Fit };

// A quarter-circle arrow: its arc and the head at the end it turns to.
void Turn(ArtCanvas& c, bool left, COLORREF ink)
{
    const int cx = c.Width() / 2, cy = c.Height() / 2;
    c.FrameEllipse(cx - 8, cy - 8, cx + 9, cy + 9, ink);
    c.FillRect(left ? cx - 9 : cx, cy - 9, left ? cx : cx + 10, cy, c.Get(1, cy));
    const int hx = left ? cx - 8 : cx + 8;
    for (int i = 0; i < 4; ++i) c.HLine(hx - i, hx + i + 1, cy - 3 + i, ink);
}

void Magnifier(ArtCanvas& c, COLORREF ink, int sign)
{
    const int cx = c.Width() / 2 - 2, cy = c.Height() / 2 - 2;
    c.FrameEllipse(cx - 7, cy - 7, cx + 8, cy + 8, ink);
    for (int i = 0; i < 6; ++i) c.FillRect(cx + 5 + i, cy + 5 + i, cx + 7 + i, cy + 7 + i, ink);
    c.HLine(cx - 3, cx + 4, cy, ink);
    if (sign > 0) c.VLine(cx, cy - 3, cy + 4, ink);
}

void DrawGlyph(ArtCanvas& c, Glyph glyph, COLORREF ink)
{
    switch (glyph) {
    case Glyph::TurnLeft: Turn(c, true, ink); break;
    case Glyph::TurnRight: Turn(c, false, ink); break;
    case Glyph::ZoomIn: Magnifier(c, ink, 1); break;
    case Glyph::ZoomOut: Magnifier(c, ink, -1); break;
    case Glyph::Fit: {
        const int w = c.Width(), h = c.Height();
        c.FrameRect(w / 2 - 9, h / 2 - 7, w / 2 + 9, h / 2 + 7, ink);
        c.FrameRect(w / 2 - 5, h / 2 - 4, w / 2 + 5, h / 2 + 4, ink);
        break;
    }
    }
}

// Normal, disabled, pressed, hover ids.
void IconSet(const std::array<unsigned, 4>& ids, int width, int height, Glyph glyph)
{
    for (int look = 0; look < 4; ++look)
        KitArtBitmap(ids[static_cast<std::size_t>(look)], width, height, [look, glyph](ArtCanvas& c) {
            Face(c, kLooks[look]);
            DrawGlyph(c, glyph, kLooks[look].ink);
        });
}

// The twelve pictures of a browse button: left, middle and right of each
// look; the arrow sits in the left part (previous) or the right (next).
void ArrowSet(const std::array<unsigned, 12>& ids, bool previous)
{
    for (int look = 0; look < 4; ++look)
        for (int part = 0; part < 3; ++part)
            KitArtBitmap(ids[static_cast<std::size_t>(look * 3 + part)], part == 1 ? 4 : 18, 32,
                         [look, part, previous](ArtCanvas& c) {
                             const Look& l = kLooks[look];
                             c.VerticalGradient(0, 0, c.Width(), c.Height(), l.top, l.bottom);
                             c.HLine(0, c.Width(), 0, l.line);
                             c.HLine(0, c.Width(), c.Height() - 1, l.line);
                             if (part == 0) c.VLine(0, 0, c.Height(), l.line);
                             if (part == 2) c.VLine(c.Width() - 1, 0, c.Height(), l.line);
                             if ((part == 0) != previous || part == 1) return;
                             const int tip = previous ? 5 : 12;
                             for (int i = 0; i < 6; ++i) {
                                 const int x = previous ? tip + i : tip - i;
                                 c.VLine(x, 16 - i, 16 + i + 1, l.ink);
                             }
                         });
}

// A tray item's frame: the picture's place on the tray's grey.
void Item(unsigned id, int width, int height, COLORREF line, bool thick)
{
    KitArtBitmap(id, width, height, [line, thick](ArtCanvas& c) {
        c.Fill(kTray);
        c.FillRect(2, 2, c.Width() - 2, c.Height() - 2, kWhite);
        c.FrameRect(0, 0, c.Width(), c.Height(), line);
        if (thick) c.FrameRect(1, 1, c.Width() - 1, c.Height() - 1, line);
    });
}

} // namespace

KIT_ART_AREA(StillEdit)
{
    Item(219, 108, 101, kSelected, true);
    Item(220, 108, 101, kFrameLine, false);
    Item(721, 102, 95, kFrameLine, false);
    // The edit panel's turning buttons, normal and compact layout.
    IconSet({446, 443, 444, 445}, 59, 29, Glyph::TurnLeft);
    IconSet({450, 447, 448, 449}, 51, 30, Glyph::TurnLeft);
    IconSet({458, 455, 456, 457}, 59, 29, Glyph::TurnRight);
    IconSet({462, 459, 460, 461}, 51, 30, Glyph::TurnRight);
    // The magnifier's buttons.
    IconSet({442, 451, 452, 453}, 36, 32, Glyph::TurnLeft);
    IconSet({454, 463, 464, 465}, 36, 32, Glyph::TurnRight);
    IconSet({689, 692, 690, 691}, 36, 32, Glyph::ZoomIn);
    IconSet({685, 688, 686, 687}, 36, 32, Glyph::ZoomOut);
    IconSet({677, 680, 678, 679}, 36, 32, Glyph::Fit);
    ArrowSet({706, 705, 707, 697, 708, 698, 700, 699, 701, 703, 702, 704}, true);
    ArrowSet({719, 718, 720, 710, 709, 711, 713, 712, 714, 716, 715, 717}, false);
    KitArtBitmap(676, 10, 10, [](ArtCanvas& c) {
        c.Fill(kFace);
        for (int d = 3; d < 10; d += 3)
            for (int i = 0; i < 10 - d; ++i) c.Set(d + i, 9 - i, kFrameLine);
    });
}
