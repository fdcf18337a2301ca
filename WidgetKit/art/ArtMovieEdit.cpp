// The movie edit screen's pictures: its panel frames, the preview buttons,
// the divide button, the slider, the chapter tray's items and buttons, the
// trash box and the video window's blank picture.
#include <array>

#include "ArtColours.h"
#include "ArtShapes.h"
#include "KitArt.h"

namespace {

using namespace ArtColours;
using namespace ArtShapes;

constexpr COLORREF kPanelFace = RGB(216, 244, 245);
constexpr COLORREF kDeep = RGB(128, 130, 135);
constexpr COLORREF kTray = RGB(229, 229, 229);
constexpr COLORREF kSelected = RGB(96, 140, 196);

// A glyph centred on a button face: play, pause, step, back to the start.
enum class Glyph { PlayPause, ReturnToTop, StepForward, StepBack, PlayAll, Combine };

void DrawGlyph(ArtCanvas& c, Glyph glyph, COLORREF ink)
{
    const int cx = c.Width() / 2, cy = c.Height() / 2;
    switch (glyph) {
    case Glyph::PlayPause:
        Triangle(c, cx - 9, cy, 13, ink, true);
        c.FillRect(cx + 2, cy - 6, cx + 5, cy + 7, ink);
        c.FillRect(cx + 7, cy - 6, cx + 10, cy + 7, ink);
        break;
    case Glyph::ReturnToTop:
        c.FillRect(cx - 8, cy - 6, cx - 6, cy + 7, ink);
        Triangle(c, cx + 1, cy, 13, ink, false);
        Triangle(c, cx + 8, cy, 13, ink, false);
        break;
    case Glyph::StepForward:
        Triangle(c, cx - 4, cy, 11, ink, true);
        c.FillRect(cx + 3, cy - 5, cx + 5, cy + 6, ink);
        break;
    case Glyph::StepBack:
        c.FillRect(cx - 5, cy - 5, cx - 3, cy + 6, ink);
        Triangle(c, cx + 4, cy, 11, ink, false);
        break;
    case Glyph::PlayAll:
        Triangle(c, cx - 6, cy, 15, ink, true);
        c.FillRect(cx + 4, cy - 7, cx + 6, cy + 8, ink);
        break;
    case Glyph::Combine:
        c.FillRect(cx - 12, cy - 1, cx + 12, cy + 1, ink);
        Triangle(c, cx - 4, cy, 9, ink, false);
        Triangle(c, cx + 4, cy, 9, ink, true);
        break;
    }
}

void IconSet(const std::array<unsigned, 4>& ids, int width, int height, Glyph glyph)
{
    for (int face = 0; face < 4; ++face)
        KitArtBitmap(ids[static_cast<std::size_t>(face)], width, height, [face, glyph](ArtCanvas& c) {
            ButtonFace(c, kFaces[face]);
            DrawGlyph(c, glyph, kFaces[face].ink);
        });
}

// A nine-part frame of one colour on a fill.
void FrameSet(const std::array<UINT, 9>& ids, COLORREF fill, COLORREF line, COLORREF outside)
{
    KitArtSlices(ids, 12, 12, 4, 4, [fill, line, outside](ArtCanvas& c) {
        c.Fill(outside);
        c.FillRect(1, 1, 11, 11, fill);
        c.HLine(2, 10, 0, line);
        c.HLine(2, 10, 11, line);
        c.VLine(0, 2, 10, line);
        c.VLine(11, 2, 10, line);
        c.Set(1, 1, line);
        c.Set(10, 1, line);
        c.Set(1, 10, line);
        c.Set(10, 10, line);
    });
}

void Solid(unsigned id, int width, int height, COLORREF colour)
{
    KitArtBitmap(id, width, height, [colour](ArtCanvas& c) { c.Fill(colour); });
}

void Bin(ArtCanvas& c, bool full, bool hot)
{
    c.Fill(kPanelFace);
    if (hot) c.FillRect(1, 1, c.Width() - 1, c.Height() - 1, kHotBottom);
    const COLORREF body = hot ? kHotLine : kFrameLine;
    c.FillRect(8, 10, 41, 13, body); // lid
    c.FillRect(20, 7, 29, 10, body);
    for (int y = 14; y < 52; ++y) {
        const int inset = (y - 14) / 8;
        c.HLine(11 + inset, 38 - inset, y, y == 14 || y == 51 ? body : kWhite);
        c.Set(11 + inset, y, body);
        c.Set(37 - inset, y, body);
    }
    for (int x = 17; x <= 31; x += 7) c.VLine(x, 18, 48, kGrey);
    if (full) {
        c.FillRect(14, 3, 26, 9, kSelected);
        c.FillRect(24, 1, 34, 8, RGB(120, 170, 120));
    }
}

} // namespace

KIT_ART_AREA(MovieEdit)
{
    // The panel: the frames of the totals and the cut number, the compact
    // video frame, the pictures under the preview buttons. (The panel's
    // background, the normal video frame, the separator strip and the step
    // panel's pictures are the screens' shared pictures, drawn with the
    // start screen's.)
    FrameSet({381, 380, 382, 378, 377, 379, 375, 306, 376}, kWhite, kFrameLine, kPanelFace);
    for (unsigned id : {901u, 900u, 895u, 898u, 899u, 896u, 902u, 897u}) Solid(id, 4, 4, kDeep);
    Solid(627, 8, 8, RGB(200, 228, 232));
    Solid(626, 8, 8, RGB(200, 228, 232));
    Solid(668, 8, 8, kPanelFace);
    // The video window's blank picture, both layouts.
    KitArtBitmap(789, 480, 360, [](ArtCanvas& c) { c.Fill(RGB(16, 16, 20)); });
    KitArtBitmap(790, 320, 240, [](ArtCanvas& c) { c.Fill(RGB(16, 16, 20)); });

    // Preview buttons, play-all, divide.
    IconSet({503, 504, 506, 505}, 64, 28, Glyph::PlayPause);
    IconSet({507, 508, 510, 509}, 64, 28, Glyph::ReturnToTop);
    IconSet({511, 512, 514, 513}, 64, 23, Glyph::StepForward);
    IconSet({515, 516, 518, 517}, 64, 23, Glyph::StepBack);
    IconSet({527, 528, 530, 529}, 29, 29, Glyph::PlayAll);
    const std::array<std::array<UINT, 9>, 4> divide = {{{662, 661, 655, 659, 658, 660, 656, 663, 657},
                                                         {635, 634, 628, 632, 631, 633, 629, 636, 630},
                                                         {644, 643, 637, 641, 640, 642, 638, 645, 639},
                                                         {653, 652, 646, 650, 649, 651, 647, 654, 648}}};
    for (int face = 0; face < 4; ++face)
        KitArtSlices(divide[static_cast<std::size_t>(face)], 16, 16, 6, 6,
                     [face](ArtCanvas& c) { ButtonFace(c, kFaces[face]); });

    // Sliders: the panel's (17 high) and the tray item's (11 high); left,
    // middle, right and thumb, enabled then disabled.
    struct SliderSet {
        std::array<unsigned, 4> enabled, disabled;
        int height;
    };
    const SliderSet sliders[] = {{{665, 667, 666, 664}, {816, 819, 817, 815}, 17},
                                 {{672, 674, 673, 671}, {825, 827, 826, 824}, 11}};
    for (const SliderSet& s : sliders) {
        for (int look = 0; look < 2; ++look) {
            const auto& ids = look == 0 ? s.enabled : s.disabled;
            const COLORREF track = look == 0 ? kFrameLine : kGrey;
            const int h = s.height;
            for (int part = 0; part < 3; ++part)
                KitArtBitmap(ids[static_cast<std::size_t>(part)], 4, h, [track, h](ArtCanvas& c) {
                    c.Fill(kPanelFace);
                    c.FillRect(0, h / 2 - 1, 4, h / 2 + 2, track);
                });
            KitArtBitmap(ids[3], 9, h, [look](ArtCanvas& c) {
                ButtonFace(c, kFaces[look == 0 ? 0 : 1]);
            });
        }
    }

    // The tray: items (normal, selected; capture kind 106 high), move-to
    // and combine buttons, the trash box picture.
    const auto item = [](unsigned id, int height, bool selected) {
        KitArtBitmap(id, 108, height, [selected](ArtCanvas& c) {
            c.Fill(kPanel);
            c.FrameRect(0, 0, c.Width(), c.Height(), selected ? kSelected : kFrameLine);
            if (selected) c.FrameRect(1, 1, c.Width() - 1, c.Height() - 1, kSelected);
            c.FillRect(11, 11, 93, 73, RGB(40, 40, 46));
        });
    };
    item(595, 106, false);
    item(596, 106, true);
    item(597, 101, false);
    item(598, 101, true);
    const std::array<unsigned, 4> moveTo = {523, 524, 526, 525};
    for (int face = 0; face < 4; ++face)
        KitArtBitmap(moveTo[static_cast<std::size_t>(face)], 21, 30, [face](ArtCanvas& c) {
            c.Fill(kTray);
            const COLORREF ink = face == 3 ? kHotLine : face == 1 ? kGrey : kFrameLine;
            c.FillRect(9, 3, 12, 27, ink);
            Triangle(c, 10, 6, 7, ink, false);
            Triangle(c, 11, 6, 7, ink, true);
            if (face == 3) c.FrameRect(0, 0, 21, 30, kHotLine);
        });
    IconSet({519, 520, 522, 521}, 52, 23, Glyph::Combine);
    KitArtBitmap(1365, 49, 56, [](ArtCanvas& c) { Bin(c, true, false); });
    KitArtBitmap(1366, 49, 56, [](ArtCanvas& c) { Bin(c, true, true); });
    KitArtBitmap(1368, 49, 56, [](ArtCanvas& c) { Bin(c, false, false); });
    KitArtBitmap(1369, 49, 56, [](ArtCanvas& c) { Bin(c, false, true); });
}
