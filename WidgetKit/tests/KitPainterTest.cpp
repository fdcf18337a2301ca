// The widget painter drawn with the probe bundle: which bitmap lands where
// for each kind and state, and what draws nothing.
#include <gtest/gtest.h>

#include "KitTestSupport.h"
#include "WidgetKit/WidgetPainter.h"

namespace {

using KitTesting::ExpectProbePixels;
using KitTesting::ProbePixel;
using KitTesting::Rgb;

TEST(KitPainterProbe, ArrowButtonsTakeTheirSetAndGlyph)
{
    // (1,1) is the set's top-left bitmap, (11,11) the glyph's centre.
    const struct {
        const char* entry;
        unsigned corner, glyph;
    } cases[] = {
        {"arrow-0-normal", 373, 308},  {"arrow-1-pressed", 325, 313}, {"arrow-2-hot", 364, 319},
        {"arrow-3-normal", 373, 316},  {"arrow-3-pressed", 325, 316}, {"arrow-3-hot", 364, 316},
    };
    for (const auto& c : cases)
        ExpectProbePixels(c.entry, {{1, 1, ProbePixel(c.corner)}, {11, 11, ProbePixel(c.glyph)}});
    ExpectProbePixels("arrow-4-normal", {{0, 0, Rgb(0, 0, 0)}, {11, 11, Rgb(0, 0, 0)}, {23, 23, Rgb(0, 0, 0)}});
}

} // namespace
