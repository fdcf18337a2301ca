// Pictures of the caption bars: the active and inactive backgrounds (small
// tiles for pattern brushes) and the 20 x 16 caption buttons (close,
// maximize, minimize, restore) in their normal, pressed, hover and disabled
// looks, for active and inactive windows.
#include "ArtColours.h"
#include "KitArt.h"
#include "WidgetKit/KitResourceIds.h"

namespace {

using namespace ArtColours;

constexpr COLORREF kCloseHot = RGB(232, 96, 80);

// Indexed by button number, so the order must match the groups of eight in captionButtons. Each
// glyph is 8 x 8, which Button's offsets rely on to centre it in 20 x 16.
const std::vector<std::string> kGlyphs[4] = {
    // close
    {"##    ##", "###  ###", " ###### ", "  ####  ", "  ####  ", " ###### ", "###  ###", "##    ##"},
    // maximize
    {"########", "########", "#      #", "#      #", "#      #", "#      #", "#      #", "########"},
    // minimize
    {"        ", "        ", "        ", "        ", "        ", "        ", "######  ", "######  "},
    // restore
    {"  ######", "  ######", "  #    #", "######  ", "###### #", "#    ## ", "#    #  ", "######  "},
};

// Starts from the normal look of an active or inactive window, then lets the state replace some of
// its colours. Disabled changes the ink alone; hover gives both kinds of window the same face but
// keeps their ink.
void Button(ArtCanvas& c, int button, int state, bool active, COLORREF tile)
{
    // The order is that of the four ids in each look's group.
    enum { Normal, Pressed, Hover, Disabled };
    c.Fill(tile);
    COLORREF top = active ? kWhite : kFace, bottom = active ? kPanel : ArtCanvas::Mix(kPanel, kFace, 128);
    COLORREF line = active ? kFrameLine : ArtCanvas::Mix(kFrameLine, kFace, 96), ink = active ? kText : kFrameLine;
    if (state == Pressed) top = kPanel, bottom = ArtCanvas::Mix(kPanel, kFace, 128);
    if (state == Hover) top = kHotTop, bottom = button == 0 ? kCloseHot : kHotBottom, line = kHotLine;
    if (state == Disabled) ink = kGrey;
    // Leaves a one-pixel border of the tile colour around the face. The frame comes second because
    // it covers the gradient's outer pixels.
    c.VerticalGradient(1, 1, 19, 15, top, bottom);
    c.FrameRect(1, 1, 19, 15, line);
    // A pressed glyph moves from (6, 4) to (7, 5), one pixel right and down.
    const int shift = state == Pressed ? 1 : 0;
    c.Pattern(6 + shift, 4 + shift, kGlyphs[button], [ink](char) { return ink; });
}

} // namespace

KIT_ART_AREA(Caption)
{
    const KitResourceIds& ids = EditingKitResourceIds();
    const COLORREF activeTile = kFace, inactiveTile = RGB(229, 229, 229);
    // Two dots half a tile apart, so the repeated tile shows staggered rows.
    KitArtBitmap(ids.captionActive, 8, 8, [activeTile](ArtCanvas& c) {
        c.Fill(activeTile);
        c.Set(0, 0, ArtCanvas::Mix(activeTile, kPanel, 96));
        c.Set(4, 4, ArtCanvas::Mix(activeTile, kPanel, 96));
    });
    KitArtBitmap(ids.captionInactive, 8, 8, [inactiveTile](ArtCanvas& c) { c.Fill(inactiveTile); });
    for (int button = 0; button < 4; ++button)
        for (int look = 0; look < 2; ++look)
            for (int state = 0; state < 4; ++state) {
                const bool active = look == 0;
                const COLORREF tile = active ? activeTile : inactiveTile;
                // Eight ids per button, four per look: minimize (2), inactive (1), hover (2) is 16
                // + 4 + 2 = 22.
                KitArtBitmap(ids.captionButtons[button * 8 + look * 4 + state], 20, 16,
                             [=](ArtCanvas& c) { Button(c, button, state, active, tile); });
            }
}
