// Pictures of the hover, recessed and step buttons: nine-part faces cut
// from small pictures (rectangular with a shadow at the right and bottom,
// round, the default look), the recessed faces, the glyphs of the colleague
// recessed buttons and the three-part highlights of the step buttons.
#include <memory>
#include <set>

#include "ArtColours.h"
#include "KitArt.h"
#include "WidgetKit/KitResourceIds.h"

namespace {

using namespace ArtColours;

constexpr COLORREF kStepTop = RGB(120, 170, 230);
constexpr COLORREF kStepBottom = RGB(52, 100, 180);

struct Look {
    COLORREF top, bottom, line;
};
const Look kNormal{kWhite, kPanel, kFrameLine};
const Look kDisabled{kFace, kFace, kGrey};
const Look kPressed{kPanel, ArtCanvas::Mix(kPanel, kFace, 128), kFrameLine};
const Look kHover{kHotTop, kHotBottom, kHotLine};

// A rectangular face leaving 4 pixels at the right and bottom for its
// shadow (the caption keeps clear of it).
void RectFace(ArtCanvas& c, const Look& look, bool shadow)
{
    const int w = c.Width(), h = c.Height();
    c.Fill(kFace);
    if (shadow) {
        c.FillRect(3, 3, w, h, ArtCanvas::Mix(kFace, kFrameLine, 70));
        c.FillRect(2, 2, w - 1, h - 1, ArtCanvas::Mix(kFace, kFrameLine, 120));
    }
    const int r = w - 4, b = h - 4;
    c.VerticalGradient(0, 0, r, b, look.top, look.bottom);
    c.FrameRect(0, 0, r, b, look.line);
    c.HLine(1, r - 1, 1, ArtCanvas::Mix(look.top, kWhite, 160));
}

// A round face: the corners are quarter circles of a 6-pixel radius.
void RoundFace(ArtCanvas& c, const Look& look, int frameWidth)
{
    const int w = c.Width(), h = c.Height();
    c.Fill(kFace);
    ArtCanvas fill(w, h, kFace);
    fill.FillEllipse(0, 0, 12, 12, look.line);
    fill.FillEllipse(w - 12, 0, w, 12, look.line);
    fill.FillEllipse(0, h - 12, 12, h, look.line);
    fill.FillEllipse(w - 12, h - 12, w, h, look.line);
    fill.FillRect(6, 0, w - 6, h, look.line);
    fill.FillRect(0, 6, w, h - 6, look.line);
    ArtCanvas inner(w, h, kFace);
    inner.VerticalGradient(0, 0, w, h, look.top, look.bottom);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (fill.Get(x, y) != look.line) continue;
            bool edge = false;
            for (int d = 1; d <= frameWidth && !edge; ++d)
                edge = x < d || y < d || x >= w - d || y >= h - d || fill.Get(x - d, y) != look.line ||
                    fill.Get(x + d, y) != look.line || fill.Get(x, y - d) != look.line ||
                    fill.Get(x, y + d) != look.line;
            c.Set(x, y, edge ? look.line : inner.Get(x, y));
        }
}

// A face sunk into the panel: dark at the top and left.
void Sunken(ArtCanvas& c, bool strongTop)
{
    const int w = c.Width(), h = c.Height();
    c.Fill(ArtCanvas::Mix(kPanel, kFace, 96));
    c.HLine(0, w, 0, kFrameLine);
    c.VLine(0, 0, h, kFrameLine);
    c.HLine(1, w, 1, ArtCanvas::Mix(kFrameLine, kPanel, 128));
    c.VLine(1, 1, h, ArtCanvas::Mix(kFrameLine, kPanel, 128));
    if (strongTop) c.HLine(0, w, 2, ArtCanvas::Mix(kFrameLine, kPanel, 200));
}

// Draws each id once: the recessed sets reuse pieces within and across sets.
class Pieces {
public:
    void Cut(UINT id, const ArtCanvas& from, int l, int t, int r, int b)
    {
        if (!drawn_.insert(id).second) return;
        auto picture = std::make_shared<ArtCanvas>(from.Cut(l, t, r, b));
        KitArtBitmap(id, r - l, b - t, [picture](ArtCanvas& c) { c = *picture; });
    }

private:
    std::set<UINT> drawn_;
};

// The recessed nine-part set as its ids use it: top-left, top (also the
// top-right), left, centre (also the right), bottom-left, bottom (also the
// bottom-right).
void RecessedSet(Pieces& pieces, const std::array<UINT, 9>& ids, bool strongTop)
{
    ArtCanvas c(12, 12);
    Sunken(c, strongTop);
    pieces.Cut(ids[0], c, 0, 0, 4, 4);
    pieces.Cut(ids[1], c, 4, 0, 8, 4);
    pieces.Cut(ids[3], c, 0, 4, 4, 8);
    pieces.Cut(ids[4], c, 4, 4, 8, 8);
    pieces.Cut(ids[6], c, 0, 8, 4, 12);
    pieces.Cut(ids[7], c, 4, 8, 8, 12);
}

// A 16 x 11 letter "A" over a line: the text-style glyph.
void Glyph(ArtCanvas& c, COLORREF ink, COLORREF back)
{
    c.Fill(back);
    c.Pattern(3, 0,
              {"    ##    ", "   ####   ", "   #  #   ", "  ##  ##  ", "  #    #  ", " ######## ", " #      # ",
               "##      ##", "          ", "##########"},
              [ink](char) { return ink; });
}

// A three-part step highlight cut into 8-pixel caps and a 4-pixel middle.
void Highlight(const UINT* ids, COLORREF top, COLORREF bottom, COLORREF line)
{
    auto picture = std::make_shared<ArtCanvas>(20, 38, kFace);
    picture->VerticalGradient(1, 1, 19, 37, top, bottom);
    picture->FrameRect(0, 0, 20, 38, line);
    picture->Set(0, 0, kFace);
    picture->Set(19, 0, kFace);
    picture->Set(0, 37, kFace);
    picture->Set(19, 37, kFace);
    const int xs[4] = {0, 8, 12, 20};
    for (int i = 0; i < 3; ++i) {
        const int l = xs[i], r = xs[i + 1];
        KitArtBitmap(ids[i], r - l, 38, [picture, l, r](ArtCanvas& c) { c = picture->Cut(l, 0, r, 38); });
    }
}

} // namespace

KIT_ART_AREA(Buttons)
{
    const KitResourceIds& ids = EditingKitResourceIds();
    const Look looks[4] = {kNormal, kDisabled, kPressed, kHover};
    const auto set = [](const std::array<UINT, 36>& all, int face) {
        std::array<UINT, 9> nine{};
        for (int i = 0; i < 9; ++i) nine[i] = all[face * 9 + i];
        return nine;
    };
    for (int face = 0; face < 4; ++face) {
        const Look look = looks[face];
        KitArtSlices(set(ids.rectButton, face), 16, 16, 6, 6,
                     [look, face](ArtCanvas& c) { RectFace(c, look, face != 2); });
        KitArtSlices(set(ids.roundButton, face), 18, 18, 6, 6, [look](ArtCanvas& c) { RoundFace(c, look, 1); });
        KitArtSlices(set(ids.defaultButton, face), 18, 18, 6, 6, [look](ArtCanvas& c) {
            RoundFace(c, Look{look.top, look.bottom, ArtCanvas::Mix(look.line, kText, 128)}, 2);
        });
    }
    Pieces pieces;
    RecessedSet(pieces, ids.kubomiRecessedStyle, true);
    RecessedSet(pieces, ids.kubomiRecessedPlain, false);
    // The round recessed toggle: its bottom row repeats the middle row.
    {
        ArtCanvas c(18, 12, kFace);
        ArtCanvas round(18, 18);
        RoundFace(round, Look{ArtCanvas::Mix(kPanel, kFrameLine, 60), kPanel, kFrameLine}, 1);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 18; ++x) c.Set(x, y, round.Get(x, y));
        const auto& r = ids.kubomiFontRecessed;
        pieces.Cut(r[0], c, 0, 0, 6, 6);
        pieces.Cut(r[1], c, 6, 0, 12, 6);
        pieces.Cut(r[2], c, 12, 0, 18, 6);
        pieces.Cut(r[3], c, 0, 6, 6, 12);
        pieces.Cut(r[4], c, 6, 6, 12, 12);
        pieces.Cut(r[5], c, 12, 6, 18, 12);
    }
    const COLORREF glyphInk[5] = {kText, kGrey, kText, kHotLine, kText};
    const COLORREF glyphBack[5] = {ArtCanvas::Mix(kWhite, kPanel, 128), kFace, kPanel,
                                   ArtCanvas::Mix(kHotTop, kHotBottom, 128), ArtCanvas::Mix(kPanel, kFace, 96)};
    for (int i = 0; i < 5; ++i) {
        const COLORREF ink = glyphInk[i], back = glyphBack[i];
        KitArtBitmap(ids.kubomiGlyphs[i], 16, 11, [ink, back](ArtCanvas& c) { Glyph(c, ink, back); });
    }
    Highlight(ids.naviHighlight.data(), kStepTop, kStepBottom, kText);
    for (const auto* pair : {&ids.naviUpper, &ids.naviLower}) {
        Highlight(pair->data(), kStepTop, kStepBottom, kText); // active
        Highlight(pair->data() + 3, kHotTop, kStepTop, kText); // active, hover
        Highlight(pair->data() + 6, ArtCanvas::Mix(kStepTop, kFace, 128), kStepTop, kFrameLine); // inactive
        Highlight(pair->data() + 9, kHotTop, ArtCanvas::Mix(kStepTop, kFace, 128), kFrameLine); // inactive, hover
    }
}
