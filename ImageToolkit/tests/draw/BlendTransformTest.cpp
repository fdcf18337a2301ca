// The alpha and turning blends and the geometric transforms.
#include <gtest/gtest.h>

#include <cstring>

#include "ImageToolkit/TAlphaBlend.h"
#include "ImageToolkit/TIplImage.h"
#include "ImageToolkit/testing/TestPictures.h"

namespace {

// The picture must have 32 bits per pixel. With 24 bits the fourth byte would land in the blue of
// the next pixel, or past the end of the row.
void Put32(TImage& p, int x, int y, BYTE b, BYTE g, BYTE r, BYTE a)
{
    BYTE* px = PixelAt(p, x, y);
    px[0] = b, px[1] = g, px[2] = r, px[3] = a;
}

TEST(AlphaBlend, ChannelsMoveTowardTheSourceByAlpha)
{
    // The expected values fit dst + (src - dst) * alpha / 255. From 255 to 0 at 128 the step is
    // -128, leaving 127; from 100 to 101 it is 128 / 255, which truncates to 0. Alpha 255 must
    // reach the source exactly.
    struct Case {
        BYTE dst, src, alpha, expected;
    } cases[] = {
        {10, 200, 0, 10},   {10, 200, 255, 200}, {200, 10, 255, 10},
        {0, 255, 128, 128}, {255, 0, 128, 127},  {100, 101, 128, 100}, // truncated toward zero
    };
    for (const Case& k : cases)
        EXPECT_EQ(TAlphaBlendTables::BlendChannel(k.dst, k.src, k.alpha), k.expected)
            << int(k.dst) << " " << int(k.src) << " " << int(k.alpha);
    EXPECT_EQ(TAlphaBlendTables::Sine(0), 0);
    // Angles count 4096 steps to a full turn and results are scaled by 65536, so 1024 is a quarter
    // turn with sine 1 and 3072 gives -1.
    EXPECT_EQ(TAlphaBlendTables::Sine(1024), 65536);
    EXPECT_EQ(TAlphaBlendTables::Sine(512), 46340); // 46340.95 truncated
    EXPECT_EQ(TAlphaBlendTables::Sine(3072), -65536);
}

TEST(AlphaBlend, BlendPictureAtClipsAndRefusesOtherDepths)
{
    TImage target, source, wrong;
    ASSERT_TRUE(target.Create(8, 8, 24));
    ASSERT_TRUE(source.Create(4, 4, 32));
    ASSERT_TRUE(wrong.Create(4, 4, 24));
    Fill(target, Grey(0));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) Put32(source, x, y, 255, 255, 255, 255);
    // The 4 x 4 picture placed at 6, 6 runs past the 8 x 8 target, so only columns and rows 6 and
    // 7 are painted. The call still counts as a success.
    EXPECT_EQ(BlendPictureAt(target, 6, 6, 4, 4, source, 0, 0), 1); // only 2 x 2 inside
    EXPECT_EQ(Get(target, 7, 7), Grey(255));
    EXPECT_EQ(Get(target, 5, 5), Grey(0));
    // Column 8 is the first one outside the target, so nothing is left to paint and the result is
    // 0.
    EXPECT_EQ(BlendPictureAt(target, 8, 0, 4, 4, source, 0, 0), 0);
    EXPECT_EQ(BlendPictureAt(target, 0, 0, 4, 4, wrong, 0, 0), 0);
    EXPECT_EQ(BlendPictureAt(source, 0, 0, 4, 4, source, 0, 0), 0);
    // The turning blends refuse wrong depths as well: this target has 32 bits instead of 24, and
    // the source in the next call has 24 instead of 32.
    EXPECT_EQ(RotateBlendPicture(source, 2, 2, 4, 4, 0, source), 0);
    EXPECT_EQ(RotateBlendPictureSmooth(wrong, 2, 2, 4, 4, 0, wrong), 0);
}

TEST(AlphaBlend, RotateBlendCentresAndTurnsCounterClockwise)
{
    // A 10 x 10 source whose top row is red, the rest blue, all opaque.
    TImage source;
    ASSERT_TRUE(source.Create(10, 10, 32));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) Put32(source, x, y, y == 0 ? 0 : 255, 0, y == 0 ? 255 : 0, 255);
    const Bgr red{0, 0, 255}, blue{255, 0, 0};
    struct Case {
        int angle;
        // The 10 x 10 picture centred on 20, 20 covers 15 to 24 both ways. Unturned, the red row
        // lies at y = 15; a quarter turn counter-clockwise brings it to the left edge, x = 15. A
        // clockwise turn would put it on the right instead.
        int redX, redY; // a pixel of the red edge after turning
    } cases[] = {{0, 20, 15}, {1024, 15, 20}};
    for (const Case& k : cases) {
        TImage target;
        ASSERT_TRUE(target.Create(40, 40, 24));
        Fill(target, Grey(0));
        ASSERT_EQ(RotateBlendPicture(target, 20, 20, 10, 10, k.angle, source), 1);
        EXPECT_EQ(Get(target, k.redX, k.redY), red) << k.angle;
        EXPECT_EQ(Get(target, 20, 20), blue) << k.angle;
        // This point and the next lie outside the 15 to 24 square, so they show that the blend
        // does not spill over.
        EXPECT_EQ(Get(target, 10, 20), Grey(0)) << k.angle;
        EXPECT_EQ(Get(target, 20, 26), Grey(0)) << k.angle;
    }
    TImage clipped;
    ASSERT_TRUE(clipped.Create(40, 40, 24));
    // The clip leaves only 30 to 39, while the picture centred on 10, 10 covers 5 to 14. Without
    // any overlap the blend reports 0.
    IntersectClipRect(clipped.GetDC(), 30, 30, 40, 40);
    EXPECT_EQ(RotateBlendPicture(clipped, 10, 10, 10, 10, 0, source), 0);
    SelectClipRgn(clipped.GetDC(), nullptr);
}

TEST(IplImage, AttachTakesEightTwentyFourAndThirtyTwoBits)
{
    for (int bits : {8, 16, 24, 32}) {
        TImage p;
        ASSERT_TRUE(p.Create(4, 4, bits));
        TIplImage view;
        EXPECT_EQ(view.Attach(p), bits != 16) << bits;
        EXPECT_EQ(view.GetHeader() != nullptr, bits != 16) << bits;
    }
    TImage p;
    ASSERT_TRUE(p.Create(4, 4, 24));
    TIplImage view(p);
    ASSERT_TRUE(view.SetRoi(0, 0, 2, 2));
    IplROI* first = view.GetRoi();
    ASSERT_TRUE(view.SetRoi(1, 1, 3, 3));
    // A second SetRoi rewrites the existing region object instead of allocating another, so a
    // pointer fetched earlier stays valid and sees the new offsets.
    EXPECT_EQ(view.GetRoi(), first);
    EXPECT_EQ(view.GetHeader()->roi->xOffset, 1);
}

TEST(IplImage, DecimateTakesEveryBlocksCentre)
{
    TImage big, small;
    ASSERT_TRUE(big.Create(300, 300, 32));
    ASSERT_TRUE(small.Create(100, 100, 32));
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x) {
            // Each 3 x 3 block holds its value in the middle pixel only and 7 in the other eight,
            // so any mixing with neighbours changes the result. The largest value is 99 + 99 =
            // 198, so nothing wraps.
            bool centre = x % 3 == 1 && y % 3 == 1;
            BYTE v = centre ? static_cast<BYTE>((x / 3 + y / 3) % 256) : 7;
            Put32(big, x, y, v, v, v, v);
        }
    ASSERT_TRUE(TIplImage::Decimate(big, small, kIplLinear));
    for (int y : {0, 50, 99})
        for (int x : {0, 33, 99}) EXPECT_EQ(PixelAt(small, x, y)[0], (x + y) % 256) << x << "," << y;
    // Supersampling averages the whole block instead.
    ASSERT_TRUE(TIplImage::Decimate(big, small, kIplSuperSample));
    // Eight pixels of 7 and a centre of 10 + 10 = 20 add up to 76. Adding 4, half the divisor,
    // rounds to the nearest: 80 / 9 gives 8.
    EXPECT_EQ(PixelAt(small, 10, 10)[0], (8 * 7 + 20 + 4) / 9);
}

TEST(IplImage, WarpsOntoTheOwnCornersReproduceTheSource)
{
    TImage source;
    ASSERT_TRUE(source.Create(16, 12, 24));
    // The factors keep the channels within a byte (15 * 15 = 225, 11 * 20 = 220) and give every
    // pixel its own colour, so a shift or flip by even one pixel fails.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) Put(source, x, y, Bgr{static_cast<BYTE>(x * 15), static_cast<BYTE>(y * 20), 9});
    // The corners lie on the outer edges, 16 and 12, not on the last pixels, 15 and 11. That makes
    // the mapping one to one, so samples fall exactly on source pixels and even the cubic filter
    // must return them unchanged.
    const double quad[4][2] = {{0, 0}, {16, 0}, {16, 12}, {0, 12}};
    const double affine[2][3] = {{1, 0, 0}, {0, 1, 0}};
    for (int interpolation : {kIplNearest, kIplLinear, kIplCubic}) {
        for (int kind = 0; kind < 3; ++kind) {
            TImage dest;
            ASSERT_TRUE(dest.Create(16, 12, 24));
            Fill(dest, Grey(0));
            bool ok = kind == 0 ? TIplImage::WarpBilinear(source, dest, quad, interpolation)
                : kind == 1     ? TIplImage::WarpPerspective(source, dest, quad, interpolation)
                                : TIplImage::WarpAffine(source, dest, affine, interpolation);
            ASSERT_TRUE(ok);
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 16; ++x)
                    ASSERT_EQ(Get(dest, x, y), Get(source, x, y))
                        << kind << " " << interpolation << " " << x << "," << y;
        }
    }
}

TEST(IplImage, WarpFillsTheQuadrangleInsideTheRegionOnly)
{
    TImage source, dest;
    ASSERT_TRUE(source.Create(4, 4, 24));
    ASSERT_TRUE(dest.Create(20, 20, 24));
    Fill(source, Grey(200));
    Fill(dest, Grey(0));
    // Rows count from the bottom: the quadrangle covers screen rows 10 to 14.
    const double quad[4][2] = {{2, 5}, {12, 5}, {12, 10}, {2, 10}};
    TIplImage s(source), d(dest);
    // The region keeps columns 0 to 9 over the full height, so the quadrangle, which spans columns
    // 2 to 11, is cut after column 9.
    ASSERT_TRUE(d.SetRoi(0, 0, 10, 20));
    ASSERT_TRUE(TIplImage::WarpBilinear(s, d, quad, kIplLinear));
    // These two points are opposite corners of the area that must be filled; the four after them
    // lie one pixel beyond it on each side.
    EXPECT_EQ(Get(dest, 2, 14), Grey(200));
    EXPECT_EQ(Get(dest, 9, 10), Grey(200));
    EXPECT_EQ(Get(dest, 10, 12), Grey(0)); // outside the region
    EXPECT_EQ(Get(dest, 1, 12), Grey(0));
    EXPECT_EQ(Get(dest, 5, 15), Grey(0));
    EXPECT_EQ(Get(dest, 5, 9), Grey(0));
}

TEST(IplImage, ResizeAndRotate)
{
    TImage source, dest;
    ASSERT_TRUE(source.Create(2, 2, 24));
    ASSERT_TRUE(dest.Create(4, 4, 24));
    Put(source, 0, 0, Grey(10));
    Put(source, 1, 0, Grey(20));
    Put(source, 0, 1, Grey(30));
    Put(source, 1, 1, Grey(40));
    ASSERT_TRUE(TIplImage::Resize(source, dest, kIplNearest));
    // Each source pixel becomes a 2 x 2 block, so 1, 1 still shows the top left pixel and 2, 3 the
    // bottom right one.
    EXPECT_EQ(Get(dest, 1, 1), Grey(10));
    EXPECT_EQ(Get(dest, 2, 3), Grey(40));
    // Half a turn about the centre swaps opposite corners.
    TImage turned;
    ASSERT_TRUE(turned.Create(2, 2, 24));
    ASSERT_TRUE(TIplImage::Rotate(source, turned, 180.0, 0.0, 0));
    EXPECT_EQ(Get(turned, 0, 0), Grey(40));
    EXPECT_EQ(Get(turned, 1, 1), Grey(10));
    TImage odd;
    ASSERT_TRUE(odd.Create(2, 2, 16));
    EXPECT_FALSE(TIplImage::Resize(odd, dest, kIplLinear));
}

} // namespace
