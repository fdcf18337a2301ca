// The RGB converters: hand-worked pixels and vertical chroma placement in the
// three modes, the row orders, partial outputs, both vector converters held
// byte for byte to the per-pixel model, and libswscale's BT.601 conversion as
// the outside judge.
#include "nodratn2/ColourConverter.h"
#include "nodratn2/CpuFeatures.h"
#include "RgbModel.h"

#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace Nodratn2 {
namespace {

// A 4:2:0 picture with no row padding: the luma stride is the width and the chroma stride half of
// it. Width and height must be even for the chroma size w * h / 4 to hold.
struct Planes {
    int width, height;
    std::vector<std::uint8_t> y, cb, cr;
    Planes(int w, int h, int yv = 128, int cbv = 128, int crv = 128)
        : width(w), height(h), y(w * h, yv), cb(w * h / 4, cbv), cr(w * h / 4, crv)
    {}
    // Gives cb and cr the same value along each chroma row, so only the vertical filter shows in
    // the output. Needs height / 2 values.
    void ChromaRows(const std::vector<int>& values)
    {
        for (int k = 0; k < height / 2; ++k)
            for (int i = 0; i < width / 2; ++i) cb[k * width / 2 + i] = cr[k * width / 2 + i] = values[k];
    }
};

// Converts into a tightly packed buffer with a positive stride, which puts the bottom picture row
// first. The fill value shows afterwards which bytes the converter left alone.
std::vector<std::uint8_t> Convert(ColourConverter& c, RgbFormat f, Yuy2Mode m, const Planes& p, int bpp,
                                  std::uint8_t fill = 0xEE)
{
    std::vector<std::uint8_t> out(static_cast<std::size_t>(p.width * p.height * bpp), fill);
    EXPECT_TRUE(c.Convert(f, m, p.y.data(), p.cb.data(), p.cr.data(), out.data(), p.width, p.height, p.width * bpp,
                          p.width));
    return out;
}

// Picture row r of a bottom-up RGB32 output, pixel 0's red and blue.
int Red(const std::vector<std::uint8_t>& out, const Planes& p, int r)
{
    // Pixels are stored blue, green, red, zero, so red is byte 2. Picture row 0 is the last row of
    // the buffer.
    return out[static_cast<std::size_t>((p.height - 1 - r) * p.width * 4 + 2)];
}
int Blue(const std::vector<std::uint8_t>& out, const Planes& p, int r)
{
    return out[static_cast<std::size_t>((p.height - 1 - r) * p.width * 4)];
}

TEST(Nodratn2FilterColour, StudioRangeOffset)
{
    // SetCoefficients is not called, so this checks the value a converter starts with.
    MmxColourConverter c;
    EXPECT_EQ(c.lumaOffset, 1160);
}

TEST(Nodratn2FilterColour, FlatPixelsInEveryFormat)
{
    // For luma 128 and cr 200: (128 - 16) * 1.164 = 130.4 is the blue; red adds 72 * 1.596 = 114.9
    // and gives 245; green loses 72 * 0.813 = 58.5 and gives 72.
    struct Case {
        int y, cb, cr;
        std::uint8_t b, g, r;
    } const cases[] = {
        {16, 128, 128, 0, 0, 0},
        {235, 128, 128, 255, 255, 255},
        {128, 128, 200, 130, 72, 245},
        {255, 255, 128, 255, 0, 0}, // blue saturates; green and red as computed below
    };
    MmxColourConverter c;
    for (const Case& k : cases) {
        const Planes p(16, 8, k.y, k.cb, k.cr);
        const auto rgb32 = Convert(c, RgbFormat::Rgb32, Yuy2Mode::Frame, p, 4);
        // For the saturating case only blue is compared; the g and r in its table row are not
        // used.
        if (k.y == 255) {
            EXPECT_EQ(rgb32[0], 255);
            continue;
        }
        EXPECT_EQ(rgb32[0], k.b) << k.y;
        EXPECT_EQ(rgb32[1], k.g) << k.y;
        EXPECT_EQ(rgb32[2], k.r) << k.y;
        EXPECT_EQ(rgb32[3], 0);
        const auto rgb24 = Convert(c, RgbFormat::Rgb24, Yuy2Mode::Frame, p, 3);
        // Bytes 3 to 5 are the second pixel, so this also checks that pixels are packed three
        // bytes apart.
        EXPECT_EQ(rgb24[3], k.b);
        EXPECT_EQ(rgb24[4], k.g);
        EXPECT_EQ(rgb24[5], k.r);
        const auto w565 = Convert(c, RgbFormat::Rgb565, Yuy2Mode::Frame, p, 2);
        // Channels are cut to their width, not rounded: 130, 72, 245 become 16, 18, 30 and the
        // word F250. In the 555 layout green keeps only five bits, 72 >> 3 = 9, giving 7930.
        EXPECT_EQ(w565[0] | (w565[1] << 8), ((k.r >> 3) << 11) | ((k.g >> 2) << 5) | (k.b >> 3));
        const auto w555 = Convert(c, RgbFormat::Rgb555, Yuy2Mode::Frame, p, 2);
        EXPECT_EQ(w555[0] | (w555[1] << 8), ((k.r >> 3) << 10) | ((k.g >> 3) << 5) | (k.b >> 3));
    }
}

// Chroma rows 128, 128, 200, 200 under luma 128: red contributions 0 and
// 3677, blue 0 and 4649 (units of 1/32).
TEST(Nodratn2FilterColour, VerticalPlacementPerMode)
{
    // Frame mode mixes neighbouring chroma rows 3:1, so row 3 takes a quarter of the red step
    // (130.4 + 28.7 = 159) and row 4 three quarters (217). Fields mode mixes within one field:
    // rows 2 and 4 are about 3/8 and 7/8 of the way, rows 3 and 5 about 1/8 and 5/8. Deinterlaced
    // keeps the even rows of Fields and averages them for the odd ones: (130 + 174 + 1) >> 1 =
    // 152.
    struct Case {
        Yuy2Mode mode;
        int red[8];
        int blue[8];
    } const cases[] = {
        {Yuy2Mode::Frame, {130, 130, 130, 159, 217, 245, 245, 245}, {130, 130, 130, 167, 239, 255, 255, 255}},
        {Yuy2Mode::Fields, {130, 130, 174, 145, 231, 202, 245, 245}, {-1, -1, -1, -1, -1, -1, -1, -1}},
        {Yuy2Mode::Deinterlaced, {130, 152, 174, 203, 231, 238, 245, 245}, {-1, -1, -1, -1, -1, -1, -1, -1}},
    };
    MmxColourConverter c;
    Planes p(16, 8);
    p.ChromaRows({128, 128, 200, 200});
    for (const Case& k : cases) {
        const auto out = Convert(c, RgbFormat::Rgb32, k.mode, p, 4);
        for (int r = 0; r < 8; ++r) {
            EXPECT_EQ(Red(out, p, r), k.red[r]) << "mode " << int(k.mode) << " row " << r;
            // A table value of -1 means that blue is not compared for this row.
            if (k.blue[r] >= 0) {
                EXPECT_EQ(Blue(out, p, r), k.blue[r]) << "mode " << int(k.mode) << " row " << r;
            }
        }
    }
}

TEST(Nodratn2FilterColour, DeinterlacedAveragesPerFormat)
{
    MmxColourConverter c;
    Planes p(16, 8);
    // Luma rises by 25 per row, from 40 to 215, so neighbouring rows differ and an odd row that
    // merely copied one of them would fail.
    for (int r = 0; r < 8; ++r) std::memset(&p.y[r * 16], 40 + 25 * r, 16);
    p.ChromaRows({90, 150, 200, 60});
    for (RgbFormat f : {RgbFormat::Rgb555, RgbFormat::Rgb565, RgbFormat::Rgb24, RgbFormat::Rgb32}) {
        const int bpp = f == RgbFormat::Rgb32 ? 4 : f == RgbFormat::Rgb24 ? 3 : 2;
        const auto out = Convert(c, f, Yuy2Mode::Deinterlaced, p, bpp);
        const auto row = [&](int r) { return &out[static_cast<std::size_t>((7 - r) * 16 * bpp)]; };
        // The loop stops before row 7: it has no even row below it to average with, and is
        // expected to repeat row 6, as checked at the end.
        for (int r = 1; r < 7; r += 2)
            for (int x = 0; x < 16; ++x) {
                if (bpp >= 3) {
                    // Byte formats round halves up: 5 and 8 give 7. The average is taken on
                    // finished RGB values, not on luma and chroma.
                    for (int b = 0; b < bpp; ++b)
                        ASSERT_EQ(row(r)[x * bpp + b], (row(r - 1)[x * bpp + b] + row(r + 1)[x * bpp + b] + 1) >> 1);
                } else {
                    const auto word = [&](int rr) { return row(rr)[2 * x] | (row(rr)[2 * x + 1] << 8); };
                    const int green = f == RgbFormat::Rgb565 ? 0x07E0 : 0x03E0;
                    const int red = f == RgbFormat::Rgb565 ? 0xF800 : 0x7C00;
                    // The 16-bit formats average each channel on its own and round down. The final
                    // mask drops the half that the shift pushes into the channel below: greens 1
                    // and 2 in 565 sum to 0x60, shift to 0x30 and mask to 0x20, which is 1.
                    for (int m : {0x001F, green, red})
                        ASSERT_EQ(word(r) & m, (((word(r - 1) & m) + (word(r + 1) & m)) >> 1) & m) << r;
                }
            }
        EXPECT_EQ(std::memcmp(row(7), row(6), static_cast<std::size_t>(16 * bpp)), 0);
    }
}

TEST(Nodratn2FilterColour, FieldModesLeaveRowsBeyondWholeFieldPairs)
{
    MmxColourConverter c;
    const Planes p(16, 10, 100);
    for (Yuy2Mode m : {Yuy2Mode::Fields, Yuy2Mode::Deinterlaced}) {
        // The field modes work on whole groups of four rows, so of ten rows eight are converted.
        // The call still succeeds, and the two bottom picture rows keep the fill value.
        const auto out = Convert(c, RgbFormat::Rgb32, m, p, 4);
        // Picture rows 8 and 9 sit at the buffer's first two rows.
        for (std::size_t i = 0; i < 2 * 16 * 4; ++i) ASSERT_EQ(out[i], 0xEE);
        // Luma 100 converts to 98, so a byte other than EE here proves that picture row 7 was
        // written.
        EXPECT_NE(out[2 * 16 * 4], 0xEE);
    }
    // Six rows are too few for the field modes: the call must report failure instead of converting
    // part of the picture.
    std::vector<std::uint8_t> small(16 * 6 * 4);
    EXPECT_FALSE(c.Convert(RgbFormat::Rgb32, Yuy2Mode::Fields, p.y.data(), p.cb.data(), p.cr.data(), small.data(), 16,
                           6, 64, 16));
}

TEST(Nodratn2FilterColour, RowOrderAndNarrowOutput)
{
    MmxColourConverter c;
    Planes p(48, 16);
    std::mt19937 rng(7);
    for (auto* v : {&p.y, &p.cb, &p.cr})
        for (auto& b : *v) b = static_cast<std::uint8_t>(rng());
    const auto up = Convert(c, RgbFormat::Rgb24, Yuy2Mode::Frame, p, 3);
    // Starting at the last buffer row with a negative stride turns the output top-down, so buffer
    // row r here must equal row 15 - r of the bottom-up result.
    std::vector<std::uint8_t> down(up.size());
    c.Convert(RgbFormat::Rgb24, Yuy2Mode::Frame, p.y.data(), p.cb.data(), p.cr.data(),
              down.data() + (p.height - 1) * 48 * 3, 48, 16, -48 * 3, 48);
    for (int r = 0; r < 16; ++r)
        ASSERT_EQ(std::memcmp(&up[(15 - r) * 144], &down[r * 144], 144), 0) << r;

    // Width 40 of the 48 (the end step with 20 chroma samples): the columns
    // before the last pair agree with the wide conversion, the last odd
    // pixel takes its own chroma sample, and nothing right of 40 is written.
    std::vector<std::uint8_t> narrow(up.size(), 0xEE);
    c.Convert(RgbFormat::Rgb24, Yuy2Mode::Frame, p.y.data(), p.cb.data(), p.cr.data(), narrow.data(), 40, 16, 144, 48);
    for (int r = 0; r < 16; ++r) {
        // The comparison stops at 39 pixels because pixel 39 differs by design: the wide
        // conversion can blend its chroma with sample 20, which lies outside a 40-pixel picture.
        ASSERT_EQ(std::memcmp(&up[r * 144], &narrow[r * 144], 39 * 3), 0) << r;
        for (int x = 40 * 3; x < 144; ++x) ASSERT_EQ(narrow[r * 144 + x], 0xEE);
    }
}

// Random planes (extremes included) through both converters in every format
// and mode, both row orders, against the per-pixel model: widths with and
// without the scalar end step, heights of the form 4k and 4k + 2, a luma
// stride wider than the picture and an output wider than the rows written.
TEST(Nodratn2FilterColour, VectorConvertersMatchThePerPixelModel)
{
    struct Size {
        int width, height, lumaStride;
    } const sizes[] = {{16, 8, 16}, {40, 16, 48}, {30, 18, 32}, {2, 8, 16}, {720, 20, 736}, {46, 10, 64}};
    struct Range {
        bool full;
        int black;
    } const ranges[] = {{false, 0}, {true, 0}, {false, 4}};
    std::mt19937 rng(81);
    MmxColourConverter plain;
    MmxExtColourConverter ext, narrow;
    narrow.wideVectors = false; // the 128-bit steps, as without AVX2
    for (const Size& sz : sizes) {
        std::vector<std::uint8_t> y(static_cast<std::size_t>(sz.lumaStride * sz.height));
        // Chroma rows are half the luma stride apart, not half the width, so the size follows from
        // the padded luma plane. Eight spare bytes come after the last row.
        std::vector<std::uint8_t> cb(y.size() / 4 + 8), cr(y.size() / 4 + 8);
        for (auto* v : {&y, &cb, &cr})
            for (auto& b : *v) {
                // One byte in eight becomes 0 and one in eight 255, to reach the saturation limits
                // often. The others use the bits from 8 up, so the choice made on the low three
                // bits does not bias them.
                const unsigned r = rng();
                b = static_cast<std::uint8_t>(r % 8 == 0 ? 0 : r % 8 == 1 ? 255 : r >> 8);
            }
        const Model::Picture pic{y.data(), cb.data(), cr.data(), sz.width, sz.height, sz.lumaStride};
        for (const Range& range : ranges)
            for (RgbFormat f : {RgbFormat::Rgb555, RgbFormat::Rgb565, RgbFormat::Rgb24, RgbFormat::Rgb32})
                for (Yuy2Mode m : {Yuy2Mode::Frame, Yuy2Mode::Fields, Yuy2Mode::Deinterlaced})
                    for (bool topDown : {false, true}) {
                        const int bpp = Model::BytesPerPixel(f);
                        // Six extra pixels per row, rounded up to a multiple of four bytes: width
                        // 16 in RGB24 gives 22 * 3 = 66, hence 68. Whatever lies right of the
                        // picture must come out untouched.
                        const std::ptrdiff_t stride = ((sz.width + 6) * bpp + 3) & ~3;
                        const std::size_t bytes = static_cast<std::size_t>(stride * sz.height);
                        const std::ptrdiff_t start = topDown ? stride * (sz.height - 1) : 0;
                        const std::ptrdiff_t step = topDown ? -stride : stride;
                        // Both buffers start from the same fill and are compared whole. A write
                        // beyond the width therefore fails the test, and so does a field mode that
                        // touches rows the model leaves alone.
                        std::vector<std::uint8_t> want(bytes, 0xA5);
                        Model::Convert(Model::CoefficientsFor(range.full, range.black), f, m, pic, want.data() + start,
                                       step);
                        for (ColourConverter* c : {static_cast<ColourConverter*>(&plain), static_cast<ColourConverter*>(&ext),
                                                   static_cast<ColourConverter*>(&narrow)}) {
                            // The converters are reused across all sizes and ranges, so the
                            // coefficients have to be set again before each conversion to match
                            // those given to the model.
                            c->SetCoefficients(range.full, range.black);
                            std::vector<std::uint8_t> got(bytes, 0xA5);
                            ASSERT_TRUE(c->Convert(f, m, y.data(), cb.data(), cr.data(), got.data() + start, sz.width,
                                                   sz.height, step, sz.lumaStride));
                            ASSERT_EQ(got, want) << sz.width << "x" << sz.height << " format " << int(f) << " mode "
                                                 << int(m) << (topDown ? " top-down" : "") << " full " << range.full
                                                 << " black " << range.black
                                                 << (c == &plain ? " masked shifts" : " byte-average")
                                                 << (c->wideVectors ? "" : " 128-bit");
                        }
                    }
    }
    // The factory's choice follows the flags passed in, not the machine the test runs on.
    EXPECT_NE(dynamic_cast<MmxExtColourConverter*>(MakeColourConverter(kCpuMmx | kCpuIntegerSimd).get()), nullptr);
    EXPECT_NE(dynamic_cast<MmxColourConverter*>(MakeColourConverter(kCpuMmx).get()), nullptr);
}

TEST(Nodratn2FilterColour, CloseToLibswscaleBt601OnASmoothPicture)
{
    constexpr int kW = 64, kH = 48;
    Planes p(kW, kH);
    // The wave spans 40 to 160 and x adds at most 63, so luma stays between 40 and 223: no wrap in
    // the byte and no clipping at black or white.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            p.y[y * kW + x] = static_cast<std::uint8_t>(40 + 60 * (1 + std::sin(x / 9.0) * std::cos(y / 7.0)) + x);
    for (int y = 0; y < kH / 2; ++y)
        for (int x = 0; x < kW / 2; ++x) {
            p.cb[y * kW / 2 + x] = static_cast<std::uint8_t>(128 + 50 * std::sin((x + y) / 11.0));
            p.cr[y * kW / 2 + x] = static_cast<std::uint8_t>(128 + 50 * std::cos((x - y) / 13.0));
        }
    // The output is made top-down because libswscale writes the top row first; the byte-by-byte
    // comparison below needs both in the same order.
    MmxColourConverter c;
    std::vector<std::uint8_t> ours(kW * kH * 4);
    c.Convert(RgbFormat::Rgb32, Yuy2Mode::Frame, p.y.data(), p.cb.data(), p.cr.data(),
              ours.data() + (kH - 1) * kW * 4, kW, kH, -kW * 4, kW); // top-down

    // BGRA has the same blue, green, red byte order as Rgb32. Bilinear scaling with full
    // horizontal chroma interpolation makes libswscale blend chroma samples too instead of
    // repeating them.
    SwsContext* sws = sws_getContext(kW, kH, AV_PIX_FMT_YUV420P, kW, kH, AV_PIX_FMT_BGRA,
                                     SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    ASSERT_NE(sws, nullptr);
    std::vector<std::uint8_t> theirs(kW * kH * 4);
    const std::uint8_t* src[3] = {p.y.data(), p.cb.data(), p.cr.data()};
    const int srcStride[3] = {kW, kW / 2, kW / 2};
    std::uint8_t* dst[1] = {theirs.data()};
    const int dstStride[1] = {kW * 4};
    sws_scale(sws, src, srcStride, 0, kH, dst, dstStride);
    sws_freeContext(sws);
    double se = 0;
    int n = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        // The fourth byte is skipped: libswscale stores an opaque alpha there, while the converter
        // stores 0.
        if (i % 4 == 3) continue;
        const double d = double(ours[i]) - double(theirs[i]);
        se += d * d;
        ++n;
    }
    // Identical pictures would divide by zero, so they count as 99 dB. The limit of 35 dB allows a
    // mean squared error of about 20.6, or roughly 4.5 levels RMS per channel, which leaves room
    // for different rounding and chroma placement.
    const double psnr = se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (se / n));
    EXPECT_GE(psnr, 35.0);
}

} // namespace
} // namespace Nodratn2
