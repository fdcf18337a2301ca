// The still import screen's pictures: the folder and memory-card icons of
// the path area, the folder tiles' frames and thumbnail cells (normal and
// selected), and the picture chooser's tile frames.
#include "ArtColours.h"
#include "KitArt.h"

namespace {

using namespace ArtColours;

constexpr COLORREF kTile = RGB(250, 250, 250);
constexpr COLORREF kSelectedTile = RGB(226, 236, 250);
constexpr COLORREF kSelectedLine = RGB(96, 140, 196);
constexpr COLORREF kCell = RGB(229, 229, 229);

// A tile frame cut in three: a rounded top, a middle to stretch, a rounded
// bottom. The top carries the name band.
void TileFrame(unsigned top, unsigned middle, unsigned bottom, bool selected)
{
    const COLORREF fill = selected ? kSelectedTile : kTile;
    const COLORREF line = selected ? kSelectedLine : kFrameLine;
    KitArtBitmap(top, 176, 34, [fill, line, selected](ArtCanvas& c) {
        c.Fill(kPanel);
        c.FillRect(2, 0, 174, 1, line);
        c.FillRect(1, 1, 175, 34, line);
        c.FillRect(2, 1, 174, 34, fill);
        c.VerticalGradient(2, 2, 174, 30, selected ? RGB(206, 222, 244) : RGB(238, 238, 242), fill);
        c.HLine(10, 166, 31, selected ? kSelectedLine : kPanel);
    });
    KitArtBitmap(middle, 176, 4, [fill, line](ArtCanvas& c) {
        c.Fill(fill);
        c.VLine(0, 0, 4, kPanel);
        c.VLine(175, 0, 4, kPanel);
        c.VLine(1, 0, 4, line);
        c.VLine(174, 0, 4, line);
    });
    KitArtBitmap(bottom, 176, 34, [fill, line, selected](ArtCanvas& c) {
        c.Fill(kPanel);
        c.FillRect(1, 0, 175, 33, line);
        c.FillRect(2, 0, 174, 32, fill);
        c.HLine(10, 166, 4, selected ? kSelectedLine : kPanel);
        c.HLine(3, 173, 33, RGB(170, 168, 178));
    });
}

void Cell(unsigned id, bool selected)
{
    KitArtBitmap(id, 64, 49, [selected](ArtCanvas& c) {
        c.Fill(selected ? RGB(206, 222, 244) : kCell);
        c.FrameRect(0, 0, 64, 49, selected ? kSelectedLine : RGB(180, 178, 186));
    });
}

void ChooserTile(unsigned id, bool selected)
{
    KitArtBitmap(id, 75, 72, [selected](ArtCanvas& c) {
        c.Fill(RGB(229, 229, 229));
        const COLORREF line = selected ? kSelectedLine : kFrameLine;
        c.FillRect(0, 0, 70, 67, selected ? kSelectedTile : kTile);
        c.FrameRect(0, 0, 70, 67, line);
        if (selected) c.FrameRect(1, 1, 69, 66, line);
        c.FillRect(70, 3, 73, 70, RGB(190, 190, 196));
        c.FillRect(3, 67, 73, 70, RGB(190, 190, 196));
        // A tick in the corner of a chosen picture.
        if (selected)
            c.Pattern(54, 52, {"      ##", "     ## ", "#   ##  ", "## ##   ", " ###    ", "  #     "},
                      [](char) { return kSelectedLine; });
    });
}

} // namespace

KIT_ART_AREA(StillImport)
{
    // The folder icon: a tab and a body.
    KitArtBitmap(474, 14, 10, [](ArtCanvas& c) {
        c.Fill(kFace);
        c.FillRect(0, 0, 6, 2, RGB(214, 168, 64));
        c.FillRect(0, 2, 14, 10, RGB(240, 196, 86));
        c.FrameRect(0, 2, 14, 10, RGB(176, 130, 40));
    });
    // The memory card: a body with a cut corner and contacts.
    KitArtBitmap(879, 14, 10, [](ArtCanvas& c) {
        c.Fill(kFace);
        c.FillRect(2, 0, 12, 10, RGB(70, 80, 96));
        c.FillRect(0, 2, 2, 10, RGB(70, 80, 96));
        for (int x = 4; x < 12; x += 2) c.FillRect(x, 1, x + 1, 4, RGB(230, 196, 90));
    });
    TileFrame(591, 590, 589, false);
    TileFrame(594, 593, 592, true);
    Cell(587, false);
    Cell(588, true);
    ChooserTile(749, false);
    ChooserTile(750, true);
}
