// The DVD menu screen's own pictures: the alignment buttons and the size
// slider of the menu-text dialog, the bottom row and the tab corners of its
// page frames, and the right end of the chapter dialog's slider.
#include "ArtColours.h"
#include "KitArt.h"

namespace {

using namespace ArtColours;

constexpr COLORREF kPage = 0xE5E5E5;

// Three or four short text lines set left (0), centred (1) or right (2).
void AlignmentGlyph(ArtCanvas& c, int alignment, COLORREF ink)
{
    const int widths[4] = {17, 11, 15, 9};
    for (int line = 0; line < 4; ++line) {
        const int w = widths[line];
        const int left = alignment == 0 ? 8 : alignment == 1 ? (c.Width() - w) / 2 : c.Width() - 8 - w;
        c.HLine(left, left + w, 4 + line * 3, ink);
    }
}

void AlignmentButton(ArtCanvas& c, int alignment, bool selected)
{
    if (selected) {
        c.VerticalGradient(0, 0, c.Width(), c.Height(), kHotBottom, kHotTop);
        c.FrameRect(0, 0, c.Width(), c.Height(), kHotLine);
    } else {
        c.VerticalGradient(0, 0, c.Width(), c.Height(), kWhite, kFace);
        c.FrameRect(0, 0, c.Width(), c.Height(), kFrameLine);
    }
    AlignmentGlyph(c, alignment, kText);
}

} // namespace

KIT_ART_AREA(MenuScreen)
{
    // Alignment: (unselected, selected) for left, centre and right.
    const struct {
        unsigned plain, selected;
        int alignment;
    } aligns[] = {{764, 765, 0}, {762, 763, 1}, {766, 767, 2}};
    for (const auto& a : aligns) {
        const int alignment = a.alignment;
        KitArtBitmap(a.plain, 35, 18, [alignment](ArtCanvas& c) { AlignmentButton(c, alignment, false); });
        KitArtBitmap(a.selected, 35, 18, [alignment](ArtCanvas& c) { AlignmentButton(c, alignment, true); });
    }
    // The pages' frame: bottom-left, bottom, bottom-right, 6 x 6 like the
    // recessed tab's top row.
    KitArtBitmap(772, 6, 6, [](ArtCanvas& c) {
        c.Fill(kPage);
        c.VLine(0, 0, 6, kFrameLine);
        c.HLine(0, 6, 5, kFrameLine);
    });
    KitArtBitmap(771, 6, 6, [](ArtCanvas& c) {
        c.Fill(kPage);
        c.HLine(0, 6, 5, kFrameLine);
    });
    KitArtBitmap(773, 6, 6, [](ArtCanvas& c) {
        c.Fill(kPage);
        c.VLine(5, 0, 6, kFrameLine);
        c.HLine(0, 6, 5, kFrameLine);
    });
    // The tab corners that join a page to its tab: the page colour with the
    // frame's side line.
    KitArtBitmap(777, 6, 6, [](ArtCanvas& c) {
        c.Fill(kPage);
        c.VLine(0, 0, 6, kFrameLine);
    });
    KitArtBitmap(775, 6, 6, [](ArtCanvas& c) {
        c.Fill(kPage);
        c.VLine(5, 0, 6, kFrameLine);
    });
    // The size slider: track ends, track, thumb.
    KitArtBitmap(784, 4, 17, [](ArtCanvas& c) {
        c.Fill(kPage);
        c.FillRect(0, 7, 4, 10, kFrameLine);
    });
    KitArtBitmap(783, 4, 17, [](ArtCanvas& c) {
        c.Fill(kPage);
        c.HLine(0, 4, 7, kFrameLine);
        c.HLine(0, 4, 8, kWhite);
        c.HLine(0, 4, 9, kFrameLine);
    });
    KitArtBitmap(785, 9, 17, [](ArtCanvas& c) {
        c.Fill(kPage);
        c.VerticalGradient(0, 1, 9, 16, kWhite, kHotBottom);
        c.FrameRect(0, 1, 9, 16, kHotLine);
    });
    // The chapter slider's right end.
    KitArtBitmap(788, 4, 17, [](ArtCanvas& c) {
        c.Fill(kFace);
        c.FillRect(0, 7, 3, 10, kFrameLine);
    });
}
