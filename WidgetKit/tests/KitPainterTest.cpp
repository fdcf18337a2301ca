// The widget painter drawn with the probe bundle: which bitmap lands where
// for each kind and state, and what draws nothing.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "KitTestSupport.h"
#include "WidgetKit/WidgetPainter.h"

namespace {

using KitTesting::ExpectProbePixels;
using KitTesting::ProbePixel;
using KitTesting::Rgb;

// The probe name carries kind and look, such as "arrow-2-hot", so the twelve images cover the
// pairings of four glyphs and three sets.
TEST(KitPainterProbe, ArrowButtonsTakeTheirSetAndGlyph)
{
    // (1,1) is the set's top-left bitmap, (11,11) the glyph's centre.
    const char* looks[] = {"normal", "pressed", "hot"};
    // Runs parallel to looks: 373 is normal, 325 pressed, 364 hot. Reordering one array means
    // reordering the other.
    const unsigned corners[] = {373, 325, 364};
    // Indexed by kind alone; the glyph stays the same in all three looks, so kind 2 expects 319
    // whether pressed or hot.
    const unsigned glyphs[] = {308, 313, 319, 316};
    for (int kind = 0; kind < 4; ++kind)
        for (int look = 0; look < 3; ++look)
            ExpectProbePixels("arrow-" + std::to_string(kind) + "-" + looks[look],
                              {{1, 1, ProbePixel(corners[look])}, {11, 11, ProbePixel(glyphs[kind])}});
    // Kind 4 is one past the last arrow. Two opposite corners and the centre stay black, so
    // neither the set nor a glyph was drawn.
    ExpectProbePixels("arrow-4-normal", {{0, 0, Rgb(0, 0, 0)}, {11, 11, Rgb(0, 0, 0)}, {23, 23, Rgb(0, 0, 0)}});
}

class KitPainter : public KitTesting::KitProbeTest {
protected:
    using Surface = KitTesting::Surface;
    static COLORREF Probe(unsigned id) { return KitTesting::ProbeColour(id); }
};

TEST_F(KitPainter, StatesRankDisabledPressedHot)
{
    VarnisWidgetPainter painter;
    // Disabled outranks the other flags and shares the normal bitmaps: all three flags set still
    // gives 373 and 355. Pressed outranks hot, so pressed with hot gives 325, not 364.
    const struct {
        bool disabled, pressed, hot;
        unsigned arrowCorner, thumbCorner;
    } cases[] = {
        {false, false, false, 373, 355}, {false, false, true, 364, 346},  {false, true, false, 325, 337},
        {false, true, true, 325, 337},   {true, true, true, 373, 355},    {true, false, false, 373, 355},
    };
    for (const auto& c : cases) {
        // A new surface for each case keeps the last round's pixels from satisfying this round's
        // checks.
        Surface s(24, 24);
        painter.DrawArrowButton(s.dc(), RECT{0, 0, 24, 24}, 0, c.disabled, c.pressed, c.hot);
        EXPECT_EQ(s.at(0, 0), Probe(c.arrowCorner)) << c.disabled << c.pressed << c.hot;
        painter.DrawThumb(s.dc(), RECT{0, 0, 24, 24}, c.disabled, c.pressed, c.hot);
        EXPECT_EQ(s.at(0, 0), Probe(c.thumbCorner)) << c.disabled << c.pressed << c.hot;
    }
}

TEST_F(KitPainter, UnknownKindsAndTheBackgroundLeaveTheTargetAlone)
{
    VarnisWidgetPainter painter;
    Surface s(24, 24);
    // Takes the values just above and just below the valid kinds 0 to 3.
    for (int kind : {4, -1}) painter.DrawArrowButton(s.dc(), RECT{0, 0, 24, 24}, kind, false, true, true);
    painter.DrawBackground(s.dc(), RECT{0, 0, 24, 24}, false);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) ASSERT_EQ(s.at(x, y), RGB(1, 2, 3)) << x << "," << y;
}

TEST_F(KitPainter, GlyphsAreSevenByFiveAroundTheCentreUnclipped)
{
    VarnisWidgetPainter painter;
    // A 3 x 3 button at (10, 10): the glyph runs from (8, 9) to (15, 14).
    Surface s(24, 24);
    // The glyph is centred by (10 + 13 - 7) / 2 = 8 across and (10 + 13 - 5) / 2 = 9 down, and
    // spills over the button's edges.
    painter.DrawDropButton(s.dc(), RECT{10, 10, 13, 13}, false, false, false);
    EXPECT_EQ(s.at(8, 9), Probe(316));
    EXPECT_EQ(s.at(14, 13), Probe(316));
    // One pixel left of the glyph, and below it one pixel right: both keep the surface's fill,
    // which pins the width at seven.
    EXPECT_EQ(s.at(7, 9), RGB(1, 2, 3));
    EXPECT_EQ(s.at(15, 13), RGB(1, 2, 3));
    // Odd sums truncate toward zero: (-3 + 0 - 7) / 2 = -5.
    const RECT r = CentredGlyphRect(RECT{-3, -4, 0, 0}, 7, 5);
    EXPECT_EQ(r.left, -5);
    // The top is the case with a remainder: (-4 + 0 - 5) / 2 = -4.5 becomes -4, where rounding
    // down would give -5.
    EXPECT_EQ(r.top, -4);
    painter.DrawTrack(s.dc(), RECT{0, 20, 24, 24}, false, false, false);
    EXPECT_EQ(s.at(12, 22), Probe(329));
}

TEST_F(KitPainter, ASwappedIdTableIsDrawn)
{
    KitResourceIds swapped = EditingKitResourceIds();
    std::swap(swapped.arrowNormal, swapped.arrowHot);
    std::swap(swapped.glyphLeft, swapped.glyphRight);
    InstallKitResourceIds(swapped);
    VarnisWidgetPainter painter;
    Surface s(24, 24);
    painter.DrawArrowButton(s.dc(), RECT{0, 0, 24, 24}, AbstractWidgetPainter::kArrowLeft, false, false, false);
    // The normal look now draws 364, which was the hot corner, and the left arrow draws 313, which
    // was the right glyph.
    EXPECT_EQ(s.at(0, 0), Probe(364));
    EXPECT_EQ(s.at(11, 11), Probe(313));
}

} // namespace
