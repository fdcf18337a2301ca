/*
 * Pins down the exact results of three small pieces of arithmetic: centres of coordinates,
 * comparison and text form of resolutions, and integer colour conversion. Most tests compare
 * against tables or values worked out by hand. The colour tests pack channels with a local helper,
 * convert them to luma and chroma and back, and end with a run over all 256 x 256 x 256 colours.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Keelform/ColorConversion.h"
#include "Keelform/LGlyphCoordinate.h"
#include "Keelform/LResolution.h"

using namespace Varnis;

namespace {

TEST(LGlyphCoordinateTest, StartsAtZeroAndStoresFields)
{
    LGlyphCoordinate coordinate;
    EXPECT_EQ(coordinate.GetPositionX(), 0);
    EXPECT_EQ(coordinate.GetPositionY(), 0);
    EXPECT_EQ(coordinate.GetWidth(), 0);
    EXPECT_EQ(coordinate.GetHeight(), 0);
    EXPECT_EQ(coordinate.GetAngle(), 0);

    coordinate.SetPositionX(1);
    coordinate.SetPositionY(2);
    coordinate.SetWidth(3);
    coordinate.SetHeight(4);
    coordinate.SetAngle(-5);
    LGlyphCoordinate copy = coordinate;
    EXPECT_EQ(copy.GetPositionX(), 1);
    EXPECT_EQ(copy.GetPositionY(), 2);
    EXPECT_EQ(copy.GetWidth(), 3);
    EXPECT_EQ(copy.GetHeight(), 4);
    EXPECT_EQ(copy.GetAngle(), -5);
}

TEST(LGlyphCoordinateTest, CentreTruncatesTowardZero)
{
    struct Case {
        int position, size, centre;
    };
    // Half the size is truncated first and then added to the position. 10 with -5 gives 10 - 2 =
    // 8, where rounding down would give 7; -10 with 7 gives -10 + 3 = -7, where truncating the sum
    // -6.5 would give -6.
    const Case cases[] = {{10, 5, 12}, {10, -5, 8}, {10, 4, 12}, {-10, 7, -7}, {0, 0, 0}};
    for (const Case& c : cases) {
        LGlyphCoordinate coordinate;
        coordinate.SetPositionX(c.position);
        coordinate.SetWidth(c.size);
        coordinate.SetPositionY(c.position);
        coordinate.SetHeight(c.size);
        EXPECT_EQ(coordinate.GetCenterPositionX(), c.centre) << c.position << " " << c.size;
        EXPECT_EQ(coordinate.GetCenterPositionY(), c.centre) << c.position << " " << c.size;
    }
}

TEST(LResolutionTest, ConstantsHaveTheirSizes)
{
    struct Case {
        const LResolution& value;
        std::uint32_t width, height;
    };
    const Case cases[] = {
        {LResolution::NTSC_FULL_D1, 720, 480},   {LResolution::NTSC_CROPPED_D1, 704, 480},
        {LResolution::NTSC_HALF_D1, 352, 480},   {LResolution::NTSC_SVCD, 480, 480},
        {LResolution::NTSC_SIF, 352, 240},       {LResolution::PAL_FULL_D1, 720, 576},
        {LResolution::PAL_CROPPED_D1, 704, 576}, {LResolution::PAL_HALF_D1, 352, 576},
        {LResolution::PAL_SVCD, 480, 576},       {LResolution::PAL_SIF, 352, 288},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.GetWidth(), c.width);
        EXPECT_EQ(c.value.GetHeight(), c.height);
    }
}

TEST(LResolutionTest, TextForm)
{
    EXPECT_TRUE(LResolution::NTSC_FULL_D1.ToString() == u"720x480");
    EXPECT_TRUE(LResolution().ToString() == u"0x0");
    // 4000000000 does not fit a signed 32-bit integer, so formatting it as signed would print a
    // negative number.
    EXPECT_TRUE(LResolution(4000000000u, 1).ToString() == u"4000000000x1");
}

TEST(LResolutionTest, ComparisonsLookAtEitherDimension)
{
    const LResolution ntsc(720, 480);
    const LResolution croppedPal(704, 576);
    // Both hold at once: 480 is less than 576, and 720 is greater than 704. The operators are
    // therefore no ordering to sort by or to key a map with.
    EXPECT_TRUE(ntsc < croppedPal);
    EXPECT_TRUE(ntsc > croppedPal);
    EXPECT_TRUE(croppedPal < ntsc);
    EXPECT_TRUE(croppedPal > ntsc);

    EXPECT_TRUE(LResolution::NTSC_SIF < LResolution::NTSC_FULL_D1);
    EXPECT_FALSE(LResolution::NTSC_SIF > LResolution::NTSC_FULL_D1);
    EXPECT_FALSE(ntsc < ntsc);
    EXPECT_FALSE(ntsc > ntsc);

    EXPECT_TRUE(ntsc == LResolution::NTSC_FULL_D1);
    EXPECT_FALSE(ntsc != LResolution::NTSC_FULL_D1);
    // One differing dimension is enough to make two sizes unequal.
    EXPECT_TRUE(ntsc != LResolution(720, 481));
    LResolution assigned;
    assigned = croppedPal;
    EXPECT_TRUE(assigned == LResolution::PAL_CROPPED_D1);
}

// Red goes in the lowest byte, then green, then blue: Pack(255, 0, 128) is 0x008000FF. Each
// argument must lie in 0 to 255, or it spills into the next channel.
std::uint32_t Pack(int r, int g, int b)
{
    return static_cast<std::uint32_t>(r | (g << 8) | (b << 16));
}

TEST(ColorConversionTest, WhiteConvertsAndComesBack)
{
    int y = 0, cb = 0, cr = 0;
    RgbToYCbCr(Pack(255, 255, 255), y, cb, cr);
    // Luma is scaled by 2048, but the weights add up to 2047, so white gives 521985, about 254.88
    // once divided. The way back must round this up to 255. The small chroma values are likewise
    // well under one unit.
    EXPECT_EQ(y, 255 * (612 + 1201 + 234));
    EXPECT_EQ(cb, 255);
    EXPECT_EQ(cr, 64);
    EXPECT_EQ(YCbCrToRgb(y, cb, cr), Pack(255, 255, 255));

    RgbToYCbCr(Pack(255, 0, 0), y, cb, cr);
    EXPECT_EQ(YCbCrToRgb(y, cb, cr), Pack(255, 0, 0));
}

TEST(ColorConversionTest, BlackAndClamping)
{
    EXPECT_EQ(YCbCrToRgb(0, 0, 0), 0u);
    // Far outside the colour cube every channel clamps instead of wrapping.
    EXPECT_EQ(YCbCrToRgb(-100000, 0, 0), 0u);
    // The factor 2048 is the fixed-point scale, so this is a luma of 400, beyond the top of the
    // range.
    EXPECT_EQ(YCbCrToRgb(2048 * 400, 0, 0), Pack(255, 255, 255));
    // Luma 128 with a red difference of 200 drives red above 255 and green below 0, while blue
    // keeps 128.
    EXPECT_EQ(YCbCrToRgb(2048 * 128, 0, 2048 * 200), Pack(255, 0, 128));
    // These values are close to the largest 32-bit int, so the result must still clamp properly
    // where a plain 32-bit product would overflow.
    EXPECT_EQ(YCbCrToRgb(0, 2000000000, 2000000000), Pack(255, 0, 255));
    // Bits above blue are ignored.
    int y1 = 0, cb1 = 0, cr1 = 0, y2 = 0, cb2 = 0, cr2 = 0;
    RgbToYCbCr(0xFF102030u, y1, cb1, cr1);
    RgbToYCbCr(0x00102030u, y2, cb2, cr2);
    EXPECT_EQ(y1, y2);
    EXPECT_EQ(cb1, cb2);
    EXPECT_EQ(cr1, cr2);
}

// Judged against the floating-point full-range BT.601 equations, and every
// colour of the cube comes back unchanged.
TEST(ColorConversionTest, AgreesWithBt601AndRoundTripsOverTheCube)
{
    double worst = 0.0;
    int mismatches = 0;
    for (int r = 0; r < 256; ++r) {
        for (int g = 0; g < 256; ++g) {
            for (int b = 0; b < 256; ++b) {
                int y = 0, cb = 0, cr = 0;
                RgbToYCbCr(Pack(r, g, b), y, cb, cr);
                // True only when all three channels are multiples of 8. The floating-point
                // comparison thus runs on 32 x 32 x 32 colours, while the round trip below covers
                // every one.
                if (((r | g | b) & 7) == 0) {
                    const double refY = 0.299 * r + 0.587 * g + 0.114 * b;
                    const double refCb = -0.168736 * r - 0.331264 * g + 0.5 * b;
                    const double refCr = 0.5 * r - 0.418688 * g - 0.081312 * b;
                    worst = std::fmax(worst, std::fabs(y / 2048.0 - refY));
                    worst = std::fmax(worst, std::fabs(cb / 2048.0 - refCb));
                    worst = std::fmax(worst, std::fabs(cr / 2048.0 - refCr));
                }
                // Mismatches are counted and checked once at the end, so a broken conversion gives
                // one failure instead of millions.
                if (YCbCrToRgb(y, cb, cr) != Pack(r, g, b)) ++mismatches;
            }
        }
    }
    // The largest error in any of the three components must stay below a quarter of one colour
    // step.
    EXPECT_LT(worst, 0.25);
    EXPECT_EQ(mismatches, 0);
}

} // namespace
