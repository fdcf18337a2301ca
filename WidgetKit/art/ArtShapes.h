#pragma once
// What the screens' button pictures share: the four looks of a button face
// and the triangle of the transport glyphs.
#include "ArtColours.h"

namespace ArtShapes {

// A button's look: its gradient, its rim and the colour of its glyph.
struct Face {
    COLORREF top, bottom, line, ink;
};
// Normal, disabled, pressed, hover.
constexpr Face kFaces[4] = {{ArtColours::kWhite, RGB(214, 220, 230), ArtColours::kFrameLine, ArtColours::kText},
                            {ArtColours::kFace, ArtColours::kFace, ArtColours::kGrey, ArtColours::kGrey},
                            {RGB(200, 208, 222), ArtColours::kWhite, ArtColours::kFrameLine, ArtColours::kText},
                            {ArtColours::kHotTop, ArtColours::kHotBottom, ArtColours::kHotLine, ArtColours::kText}};

inline void ButtonFace(ArtCanvas& c, const Face& f)
{
    c.VerticalGradient(0, 0, c.Width(), c.Height(), f.top, f.bottom);
    c.FrameRect(0, 0, c.Width(), c.Height(), f.line);
}

// A triangle `height` high centred on row `cy`, its point `left` pixels
// in, pointing right or left.
inline void Triangle(ArtCanvas& c, int left, int cy, int height, COLORREF ink, bool right)
{
    for (int i = 0; i < height; ++i) {
        const int half = i < height / 2 ? i : height - 1 - i;
        for (int w = 0; w <= half; ++w) c.Set(right ? left + w : left - w, cy - height / 2 + i, ink);
    }
}

} // namespace ArtShapes
