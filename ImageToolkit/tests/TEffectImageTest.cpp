#include <gtest/gtest.h>

#include <vector>

#include "ImageToolkit/TEffectImage.h"
#include "ImageToolkit/testing/TestPictures.h"

namespace {

// A 24-bit picture whose pixel (x, y) is (x, y, tag).
void Pattern(TImage& p, int w, int h, BYTE tag = 0)
{
    p.Create(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) Put(p, x, y, Bgr{BYTE(x), BYTE(y), tag});
}

TEST(TEffectImage, FadesUseSumsOfTruncatedFractions)
{
    struct Case {
        bool toWhite;
        int level;
        BYTE in;
        BYTE out;
    } cases[] = {
        {false, 7, 255, 221}, {false, 1, 255, 31}, {false, 0, 200, 0},  {false, 8, 200, 200},
        {false, 9, 200, 200}, {false, -1, 9, 0},   {true, 4, 0, 127},   {true, 7, 0, 221},
        {true, 0, 77, 77},    {true, 8, 0, 255},   {true, 3, 100, 157}, // 100 + 19 + 38
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.toWhite ? "white " : "black ") << c.level);
        TImage src, dst;
        src.Create(3, 2, 24);
        dst.Create(3, 2, 24);
        Fill(src, Grey(c.in));
        Fill(dst, Grey(42));
        HRESULT r =
            c.toWhite ? TEffectImage::FadeToWhite(dst, src, c.level) : TEffectImage::FadeToBlack(dst, src, c.level);
        ASSERT_EQ(r, S_OK);
        EXPECT_EQ(Get(dst, 2, 1), Grey(c.out));
        EXPECT_EQ(Get(dst, 0, 0), Grey(c.out));
    }
    TImage a, b, eight;
    a.Create(3, 2, 24);
    b.Create(2, 3, 24);
    eight.Create(3, 2, 8);
    EXPECT_EQ(TEffectImage::FadeToWhite(a, a, 9), E_FAIL);
    EXPECT_EQ(TEffectImage::FadeToBlack(a, b, 3), E_FAIL);
    EXPECT_EQ(TEffectImage::FadeToBlack(eight, eight, 3), E_FAIL); // fewer bytes than 24-bit rows
}

TEST(TEffectImage, StretchCopyMapsInSixteenSixteenWithTheFastRowRule)
{
    // 3 x 2 source into 7 x 2: the bottom row is a "fast" row, whose columns
    // from u = 4 on all take source column 1; the top row maps each column.
    TImage src, dst;
    Pattern(src, 3, 2);
    dst.Create(9, 4, 24);
    Fill(dst, Grey(99));
    ASSERT_EQ(TEffectImage::StretchCopy(dst, 1, 1, 7, 2, src), S_OK);
    const int bottom[7] = {0, 0, 0, 1, 1, 1, 1};
    const int top[7] = {0, 0, 0, 1, 1, 2, 2};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(Get(dst, 1 + i, 2), (Bgr{BYTE(bottom[i]), 1, 0})) << i;
        EXPECT_EQ(Get(dst, 1 + i, 1), (Bgr{BYTE(top[i]), 0, 0})) << i;
    }
    EXPECT_EQ(Get(dst, 0, 1), Grey(99));
    EXPECT_EQ(Get(dst, 8, 1), Grey(99));
    EXPECT_EQ(Get(dst, 1, 0), Grey(99));
    // A rectangle reaching outside the destination is clipped to it.
    ASSERT_EQ(TEffectImage::StretchCopy(dst, 6, 2, 40, 40, src), S_OK);
    EXPECT_EQ(Get(dst, 8, 3).r, 0);
    TImage eight;
    eight.Create(3, 2, 8);
    EXPECT_EQ(TEffectImage::StretchCopy(dst, 0, 0, 2, 2, eight), E_FAIL);
    EXPECT_EQ(TEffectImage::StretchCopy(eight, 0, 0, 2, 2, src), E_FAIL);
    EXPECT_EQ(TEffectImage::StretchCopy(dst, -1, 0, 2, 2, src), E_FAIL);
    EXPECT_EQ(TEffectImage::StretchCopy(dst, 0, 0, 0, 2, src), E_FAIL);
}

TEST(TEffectImage, FitCopyLetterboxesOnBlack)
{
    TImage src, dst;
    src.Create(400, 300, 24);
    Fill(src, Bgr{1, 2, 3});
    dst.Create(220, 230, 24);
    Fill(dst, Grey(255));
    ASSERT_EQ(TEffectImage::FitCopy(dst, RECT{10, 20, 210, 220}, src), S_OK);
    EXPECT_EQ(Get(dst, 10, 20), Grey(0));
    EXPECT_EQ(Get(dst, 209, 44), Grey(0));
    EXPECT_EQ(Get(dst, 10, 45), (Bgr{1, 2, 3}));
    EXPECT_EQ(Get(dst, 209, 194), (Bgr{1, 2, 3}));
    EXPECT_EQ(Get(dst, 209, 195), Grey(0));
    EXPECT_EQ(Get(dst, 210, 45), Grey(255));
    EXPECT_EQ(Get(dst, 9, 45), Grey(255));
}

TEST(TEffectImage, BlendStretchLevelsAndForms)
{
    TImage white, black;
    white.Create(16, 16, 24);
    Fill(white, Grey(255));
    black.Create(16, 16, 24);
    for (int level : {4, 8, 0}) {
        TImage d;
        d.Create(4, 4, 24);
        ASSERT_EQ(TEffectImage::BlendStretch(d, 0, 0, 4, 4, white, 0, 8, 8, 8, level), S_OK);
        EXPECT_EQ(Get(d, 1, 1), Grey(level == 4 ? 127 : level == 8 ? 255 : 0)) << level;
    }
    TImage wide;
    wide.Create(4, 4, 32);
    EXPECT_EQ(TEffectImage::BlendStretch(wide, 0, 0, 4, 4, white, 0, 0, 4, 4, 0), S_OK);
    EXPECT_EQ(TEffectImage::BlendStretch(wide, 0, 0, 4, 4, white, 0, 0, 4, 4, 3), E_FAIL);

    // White over white at level 4: the word form gives 127 + 127, the byte
    // form 255. Away from the source's edges only the last column is bytes.
    TImage d;
    d.Create(8, 8, 24);
    Fill(d, Grey(255));
    ASSERT_EQ(TEffectImage::BlendStretch(d, 0, 0, 8, 8, white, 0, 8, 8, 8, 4), S_OK);
    EXPECT_EQ(Get(d, 0, 0), Grey(254));
    EXPECT_EQ(Get(d, 6, 7), Grey(254));
    EXPECT_EQ(Get(d, 7, 3), Grey(255));
    // Near the right edge the last q = 2 columns of a doubled width are
    // bytes; near the top the top r = 1 row is.
    TImage e;
    e.Create(16, 8, 24);
    Fill(e, Grey(255));
    ASSERT_EQ(TEffectImage::BlendStretch(e, 0, 0, 16, 8, white, 8, 0, 8, 8, 4), S_OK);
    EXPECT_EQ(Get(e, 13, 5), Grey(254));
    EXPECT_EQ(Get(e, 14, 5), Grey(255));
    EXPECT_EQ(Get(e, 3, 0), Grey(255));
    EXPECT_EQ(Get(e, 3, 1), Grey(254));
    // Level 3 mixes black into white by the sums of fractions.
    TImage f;
    f.Create(2, 2, 24);
    ASSERT_EQ(TEffectImage::BlendStretch(f, 0, 0, 2, 2, white, 0, 8, 8, 8, 3), S_OK);
    EXPECT_EQ(Get(f, 0, 0), Grey(94)); // 255/4 + 255/8, where the byte form would give 95
    EXPECT_EQ(Get(f, 1, 0), Grey(95)); // the last column mixes bytes
    // Source rectangles outside the source are refused.
    EXPECT_EQ(TEffectImage::BlendStretch(d, 0, 0, 8, 8, white, 10, 0, 8, 8, 4), E_FAIL);
    EXPECT_EQ(TEffectImage::BlendStretch(d, 0, 0, 8, 8, white, 0, 0, 8, 0, 4), E_FAIL);
}

TEST(TEffectImage, ApplyOrientationMovesEveryPixel)
{
    for (int o = 2; o <= 8; ++o) {
        SCOPED_TRACE(o);
        TImage p;
        Pattern(p, 3, 2, 7);
        p.SetName("/pics/p.jpg");
        p.SetInt("orientation", o);
        ASSERT_EQ(TEffectImage::ApplyOrientation(p, o), S_OK);
        EXPECT_STREQ(p.GetName(), "/pics/p.jpg");
        EXPECT_EQ(p.GetInt("orientation"), o);
        const int W = 3, H = 2;
        ASSERT_EQ(p.GetWidth(), o > 4 ? H : W);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                int tx, ty;
                switch (o) {
                case 2: tx = W - 1 - x, ty = y; break;
                case 3: tx = W - 1 - x, ty = H - 1 - y; break;
                case 4: tx = x, ty = H - 1 - y; break;
                case 5: tx = y, ty = x; break;
                case 6: tx = H - 1 - y, ty = x; break;
                case 7: tx = H - 1 - y, ty = W - 1 - x; break;
                default: tx = y, ty = W - 1 - x; break;
                }
                EXPECT_EQ(Get(p, tx, ty), (Bgr{BYTE(x), BYTE(y), 7}));
            }
    }
    TImage q;
    Pattern(q, 4, 2);
    ASSERT_EQ(TEffectImage::ApplyOrientation(q, 6), S_OK);
    EXPECT_EQ(q.GetWidth(), 2);
    EXPECT_EQ(Get(q, 1, 0), (Bgr{0, 0, 0})); // top right is the old top left
    EXPECT_EQ(TEffectImage::ApplyOrientation(q, 1), E_FAIL);
    // One-bit pictures turn only by 3, 6 and 8, through the device contexts.
    TImage mono;
    mono.Create(3, 1, 1);
    mono.GetBits()[0] = 0x80; // the left pixel is entry 1, black
    ASSERT_EQ(TEffectImage::ApplyOrientation(mono, 6), S_OK);
    EXPECT_EQ(mono.GetWidth(), 1);
    EXPECT_EQ(mono.GetHeight(), 3);
    EXPECT_EQ(GetPixel(mono.GetDC(), 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(mono.GetDC(), 0, 2), RGB(255, 255, 255));
    mono.ReleaseDC();
    EXPECT_EQ(TEffectImage::ApplyOrientation(mono, 2), E_FAIL);
    EXPECT_EQ(mono.GetHeight(), 3);
}

TEST(TEffectImage, ConvertDepthKeepsNameAndAttributes)
{
    TImage p;
    Pattern(p, 2, 1);
    Put(p, 0, 0, Grey(90));
    Put(p, 1, 0, Bgr{10, 20, 30});
    p.SetName("/pics/p.png");
    p.SetString("maker", "Tervane");
    ASSERT_EQ(TEffectImage::ConvertDepth(p, 24), S_OK);
    ASSERT_EQ(TEffectImage::ConvertDepth(p, 8), S_OK);
    EXPECT_EQ(p.GetBitCount(), 8);
    EXPECT_STREQ(p.GetName(), "/pics/p.png");
    EXPECT_STREQ(p.GetString("maker"), "Tervane");
    EXPECT_EQ(p.GetBits()[0], 90);
    EXPECT_EQ(p.GetBits()[1], 20); // the nearest grey
    ASSERT_EQ(TEffectImage::ConvertDepth(p, 32), S_OK);
    EXPECT_EQ(p.GetBits()[4], 20);
    EXPECT_EQ(TEffectImage::ConvertDepth(p, 12), E_FAIL);
    EXPECT_EQ(p.GetBitCount(), 32);
}

TEST(TEffectImage, BoxBlurAndSmooth)
{
    TImage p;
    p.Create(3, 1, 24);
    Put(p, 2, 0, Grey(90));
    ASSERT_EQ(TEffectImage::BoxBlur(p, 0, 0), S_OK);
    EXPECT_EQ(Get(p, 2, 0), Grey(90));
    ASSERT_EQ(TEffectImage::BoxBlur(p, 1, 0), S_OK);
    // Means of (0, 0, 0), (0, 0, 90), (0, 90, 90) as sum * 341 >> 10.
    EXPECT_EQ(Get(p, 0, 0), Grey(0));
    EXPECT_EQ(Get(p, 1, 0), Grey(29));
    EXPECT_EQ(Get(p, 2, 0), Grey(59));
    EXPECT_EQ(TEffectImage::BoxBlur(p, -1, 0), E_FAIL);
    // A radius far beyond the line takes the end samples many times.
    ASSERT_EQ(TEffectImage::BoxBlur(p, 1000, 0), S_OK);

    TImage u;
    u.Create(3, 3, 32);
    std::fill(u.GetBits(), u.GetBits() + 36, 255);
    ASSERT_EQ(TEffectImage::Smooth(u), S_OK);
    EXPECT_EQ(u.GetBits()[3], 254); // the fourth byte too
    EXPECT_EQ(u.GetBits()[20], 254);
    TImage s;
    s.Create(3, 3, 24);
    Put(s, 0, 0, Grey(90));
    ASSERT_EQ(TEffectImage::Smooth(s), S_OK);
    EXPECT_EQ(Get(s, 0, 0), Grey(39)); // the corner counts four times: 360 * 455 >> 12
    EXPECT_EQ(Get(s, 1, 1), Grey(9));
    EXPECT_EQ(Get(s, 2, 2), Grey(0));
    TImage small;
    small.Create(2, 3, 24);
    EXPECT_EQ(TEffectImage::Smooth(small), E_FAIL);
}

} // namespace
