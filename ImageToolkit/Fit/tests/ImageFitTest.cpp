#include <gtest/gtest.h>

#include <cfenv>
#include <utility>
#include <vector>

#include "ImageToolkit/testing/TestPictures.h"
#include "ImageToolkit/Fit/ImageFit.h"

namespace {

// A picture of one row (or column) of grey values.
void Line(TImage& p, const std::vector<int>& values, bool vertical = false)
{
    int n = static_cast<int>(values.size());
    p.Create(vertical ? 1 : n, vertical ? n : 1, 24);
    for (int i = 0; i < n; ++i) Put(p, vertical ? 0 : i, vertical ? i : 0, Grey(BYTE(values[i])));
}

std::vector<int> Resampled(const std::vector<int>& values, int n, bool vertical = false)
{
    TImage src, dst;
    Line(src, values, vertical);
    dst.Create(vertical ? 1 : n, vertical ? n : 1, 24);
    EXPECT_EQ(ResampleImage(dst, src), 0);
    std::vector<int> out;
    for (int i = 0; i < n; ++i) out.push_back(Get(dst, vertical ? 0 : i, vertical ? i : 0).g);
    return out;
}

TEST(ImageFit, EqualSizesCopyEveryDepthByteForByte)
{
    for (int bpp : {8, 16, 24, 32}) {
        TImage a, b;
        a.Create(3, 2, bpp);
        b.Create(3, 2, bpp);
        for (int i = 0; i < a.GetStride() * 2; ++i) a.GetBits()[i] = BYTE(7 * i + 1);
        ASSERT_EQ(ResampleImage(b, a), 0) << bpp;
        EXPECT_EQ(std::vector<BYTE>(a.GetBits(), a.GetBits() + a.GetStride() * 2),
                  std::vector<BYTE>(b.GetBits(), b.GetBits() + b.GetStride() * 2));
    }
}

TEST(ImageFit, RefusesWhatItCannotResample)
{
    TImage a32, b32, a24, b8, empty, thin;
    a32.Create(4, 4, 32);
    b32.Create(2, 2, 32);
    a24.Create(4, 4, 24);
    b8.Create(4, 4, 8);
    thin.Create(4, 4, 4);
    EXPECT_EQ(ResampleImage(b32, a32), E_FAIL);
    EXPECT_EQ(ResampleImage(b8, a24), E_FAIL);
    EXPECT_EQ(ResampleImage(a24, empty), E_FAIL);
    EXPECT_EQ(ResampleImage(thin, thin), E_FAIL);
    EXPECT_EQ(StretchImage(b32, a32), E_FAIL);
}

TEST(ImageFit, ExactHalvesAndThirds)
{
    // 2 x 2 blocks: 10, 11, 11, 11 give 10.
    TImage src, dst;
    src.Create(4, 2, 24);
    Put(src, 0, 0, Grey(10));
    Put(src, 1, 0, Grey(11));
    Put(src, 0, 1, Grey(11));
    Put(src, 1, 1, Grey(11));
    dst.Create(2, 1, 24);
    ASSERT_EQ(ResampleImage(dst, src), 0);
    EXPECT_EQ(Get(dst, 0, 0), Grey(10));
    // 3 x 3 blocks, each byte on its own: (0 + ... + 8) / 9 and a 17 / 9.
    TImage s9, d3;
    s9.Create(9, 6, 24);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) Put(s9, x, y, Bgr{BYTE(3 * y + x), BYTE(x == 0 && y == 0 ? 17 : 0), 0});
    d3.Create(3, 2, 24);
    ASSERT_EQ(ResampleImage(d3, s9), 0);
    EXPECT_EQ(Get(d3, 0, 0), (Bgr{4, 1, 0}));
    // 9 x 6 into 3 x 3 is no third in both directions: rows reduce by area
    // (means of three), then columns halve.
    TImage d33;
    d33.Create(3, 3, 24);
    ASSERT_EQ(ResampleImage(d33, s9), 0);
    // Rows 0 and 1 of the top block: (0+1+2)/3 = 1 and (3+4+5)/3 = 4, then (1 + 4) / 2.
    EXPECT_EQ(Get(d33, 0, 0).b, 2);
    // 4 x 2 into 2 x 2 averages horizontal pairs and copies the rows.
    TImage p, q;
    p.Create(4, 2, 24);
    Put(p, 2, 1, Grey(9));
    Put(p, 3, 1, Grey(4));
    q.Create(2, 2, 24);
    ASSERT_EQ(ResampleImage(q, p), 0);
    EXPECT_EQ(Get(q, 1, 1), Grey(6));
    EXPECT_EQ(Get(q, 1, 0), Grey(0));
}

TEST(ImageFit, AreaReductionOnACommonGrid)
{
    // 5 to 3: (3 P0 + 2 P1) / 5, (P1 + 3 P2 + P3) / 5, (2 P3 + 3 P4) / 5.
    const std::vector<int> p = {10, 200, 31, 90, 255};
    const std::vector<int> want = {(3 * 10 + 2 * 200) / 5, (200 + 3 * 31 + 90) / 5, (2 * 90 + 3 * 255) / 5};
    EXPECT_EQ(Resampled(p, 3), want);
    EXPECT_EQ(Resampled(p, 3, true), want);
    EXPECT_EQ(GreatestCommonDivisor(12, 18), 6);
    EXPECT_EQ(GreatestCommonDivisor(640, 213), 1);
    EXPECT_EQ(GreatestCommonDivisor(5, 0), 0);
}

TEST(ImageFit, FourPointEnlargement)
{
    EnlargeTap on = ComputeEnlargeTap(2, 3, 5); // x = 1.0 exactly
    EXPECT_EQ(on.index, 1);
    EXPECT_EQ(std::vector<int>(on.weights, on.weights + 4), (std::vector<int>{0, 65536, 0, 0}));
    EnlargeTap half = ComputeEnlargeTap(3, 4, 7); // x = 1.5
    EXPECT_EQ(half.index, 1);
    EXPECT_EQ(std::vector<int>(half.weights, half.weights + 4), (std::vector<int>{-4095, 36864, 36864, -4095}));
    // 2 to 3: P0, the mean rounded up, P1.
    EXPECT_EQ(Resampled({10, 21}, 3), (std::vector<int>{10, 16, 21}));
    EXPECT_EQ(Resampled({10, 21}, 3, true), (std::vector<int>{10, 16, 21}));
    // Flat areas stay flat through the clamp.
    EXPECT_EQ(Resampled(std::vector<int>(4, 255), 7), std::vector<int>(7, 255));
    EXPECT_EQ(Resampled(std::vector<int>(4, 100), 7), std::vector<int>(7, 100));
    // 4 to 7, worked by hand: positions 0, .5, 1, 1.5, 2, 2.5, 3. Position
    // 1.5 is four-point: (-4095*0 + 36864*100 + 36864*100 - 4095*0 + 32768) >> 16;
    // 0.5 and 2.5 are linear.
    EXPECT_EQ(Resampled({0, 100, 100, 0}, 7), (std::vector<int>{0, 50, 100, 113, 100, 50, 0}));
    // A single pixel is repeated.
    EXPECT_EQ(Resampled({77}, 3), (std::vector<int>{77, 77, 77}));
}

TEST(ImageFit, EnlargementIgnoresAndKeepsTheCallersRoundingMode)
{
    const int before = std::fegetround();
    std::fesetround(FE_UPWARD);
    std::vector<int> up = Resampled({0, 100, 100, 0}, 7);
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    std::fesetround(before);
    EXPECT_EQ(up, (std::vector<int>{0, 50, 100, 113, 100, 50, 0}));
}

TEST(ImageFit, FitIntoABox)
{
    TImage box, pic;
    box.UseMemoryDib();
    box.Create(80, 60, 24);
    Fill(box, Grey(200));
    pic.Create(100, 200, 24);
    Fill(pic, Bgr{1, 2, 3});
    ASSERT_EQ(FitImageToBox(box, pic), 0);
    for (int y : {0, 59}) {
        EXPECT_EQ(Get(box, 24, y), Grey(0));
        EXPECT_EQ(Get(box, 25, y), (Bgr{1, 2, 3}));
        EXPECT_EQ(Get(box, 54, y), (Bgr{1, 2, 3}));
        EXPECT_EQ(Get(box, 55, y), Grey(0));
        EXPECT_EQ(Get(box, 79, y), Grey(0));
    }
    TImage same;
    same.Create(160, 120, 24);
    Fill(same, Grey(9));
    ASSERT_EQ(FitImageToBox(box, same), 0);
    EXPECT_EQ(Get(box, 0, 0), Grey(9));
    EXPECT_EQ(Get(box, 79, 59), Grey(9));
    // A picture too thin for one scaled row keeps one, centred on black.
    TImage line;
    line.Create(1000, 1, 24);
    Fill(line, Bgr{7, 8, 9});
    ASSERT_EQ(FitImageToBox(box, line), 0);
    EXPECT_EQ(Get(box, 0, 28), Grey(0));
    EXPECT_EQ(Get(box, 0, 29), (Bgr{7, 8, 9}));
    EXPECT_EQ(Get(box, 79, 29), (Bgr{7, 8, 9}));
    EXPECT_EQ(Get(box, 79, 30), Grey(0));
    TImage nothing;
    EXPECT_EQ(FitImageToBox(box, nothing), E_FAIL);
}

// A picture whose every pixel tells where it is, written by top-down
// coordinates whatever the layout in memory.
void Gradient(TImage& p, int w, int h, bool topDown)
{
    p.Create(w, topDown ? -h : h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            Put(p, x, y, Bgr{BYTE(x * 255 / (w - 1)), BYTE(y * 255 / (h - 1)), BYTE((x * 7 + y * 13) & 0xFF)});
}

std::vector<Bgr> Pixels(TImage& p)
{
    std::vector<Bgr> out;
    const int h = p.GetHeight() < 0 ? -p.GetHeight() : p.GetHeight();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < p.GetWidth(); ++x) out.push_back(Get(p, x, y));
    return out;
}

TEST(ImageFit, TopDownPicturesKeepTheirOrientation)
{
    // The same size, exactly half and a general ratio into a DVD-thumbnail box.
    for (auto [w, h] : {std::pair{80, 60}, std::pair{160, 120}, std::pair{200, 150}}) {
        std::vector<Bgr> reference;
        for (bool topDown : {false, true}) {
            TImage pic, box;
            Gradient(pic, w, h, topDown);
            box.UseMemoryDib();
            box.Create(80, 60, 24);
            ASSERT_EQ(FitImageToBox(box, pic), 0) << w << 'x' << h << (topDown ? " top-down" : "");
            // Top row dark in green, bottom row bright: upright.
            EXPECT_LT(Get(box, 40, 0).g, 8) << w << 'x' << h << (topDown ? " top-down" : "");
            EXPECT_GT(Get(box, 40, 59).g, 247) << w << 'x' << h << (topDown ? " top-down" : "");
            if (topDown)
                EXPECT_EQ(Pixels(box), reference) << w << 'x' << h;
            else
                reference = Pixels(box);
        }
        // Resampled straight into targets of either layout.
        for (bool sourceTopDown : {false, true}) {
            TImage pic;
            Gradient(pic, w, h, sourceTopDown);
            std::vector<Bgr> first;
            for (bool targetTopDown : {false, true}) {
                TImage target;
                target.Create(80, targetTopDown ? -60 : 60, 24);
                ASSERT_EQ(ResampleImage(target, pic), 0);
                EXPECT_EQ(Pixels(target), reference) << w << 'x' << h << ' ' << sourceTopDown << targetTopDown;
            }
        }
    }
    // An enlargement, both ways round.
    TImage small;
    Gradient(small, 30, 20, true);
    TImage up, down;
    up.Create(75, -47, 24);
    down.Create(75, 47, 24);
    ASSERT_EQ(ResampleImage(up, small), 0);
    ASSERT_EQ(ResampleImage(down, small), 0);
    EXPECT_EQ(Pixels(up), Pixels(down));
    EXPECT_LT(Get(down, 0, 0).g, 8);
    EXPECT_GT(Get(down, 0, 46).g, 247);
}

} // namespace
