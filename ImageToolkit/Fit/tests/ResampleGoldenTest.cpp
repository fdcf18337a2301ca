// Pins the resampler's output, pixel for pixel, on the sizes the other tests
// and the benchmark use and on every path the size relation can choose: any
// change to the arithmetic, the tap layout or the pass order shows here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ImageToolkit/Fit/ImageFit.h"

namespace {

// The benchmark's fill: a multiplicative hash of the byte offset, so that
// neighbouring bytes differ and every tap weight matters.
void FillHashed(TImage& p)
{
    const int h = p.GetHeight() < 0 ? -p.GetHeight() : p.GetHeight();
    BYTE* bits = p.GetBits();
    for (long long i = 0; i < static_cast<long long>(p.GetStride()) * h; ++i)
        bits[i] = static_cast<BYTE>(static_cast<std::uint32_t>(i) * 2654435761u >> 24);
}

// FNV-1a over the pixel bytes only (row padding is not part of the picture).
std::uint64_t PixelDigest(TImage& p)
{
    const int h = p.GetHeight() < 0 ? -p.GetHeight() : p.GetHeight();
    std::uint64_t d = 14695981039346656037ull;
    for (int y = 0; y < h; ++y) {
        const BYTE* row = p.GetBits() + static_cast<std::ptrdiff_t>(y) * p.GetStride();
        for (int i = 0; i < 3 * p.GetWidth(); ++i) {
            d ^= row[i];
            d *= 1099511628211ull;
        }
    }
    return d;
}

struct GoldenCase {
    int sw, sh, tw, th;
    std::uint64_t digest;
};

// Source and target share one orientation in each run (both bottom-up, then
// both top-down): with the fill laid in storage order, one digest fits both.
const GoldenCase kCases[] = {
    // The benchmark's sizes.
    {640, 480, 720, 540, 0x2b7877f507f9903dull},
    {640, 480, 213, 160, 0x2888e54357ff7705ull},
    {640, 480, 320, 240, 0xcc2ce98d5eaefaa1ull},
    {1920, 1080, 720, 480, 0xce09d5be067488a8ull},
    {3000, 2000, 720, 540, 0x0c7ff89cb85e24c5ull},
    {720, 480, 80, 60, 0x041506dda07144d7ull},
    // Exact thirds; halved width with area-reduced height; halved height
    // with area-reduced width; one side kept; enlargement both ways and
    // mixed; reductions to a single row and column.
    {639, 480, 213, 160, 0x299232f3498e850eull},
    {640, 480, 320, 200, 0x2709d1f198bc3651ull},
    {641, 480, 300, 240, 0xc3b96ad51ecc2b9full},
    {640, 480, 640, 301, 0x911b0f7471b3802cull},
    {640, 480, 199, 480, 0x0f2bef986873f585ull},
    {100, 80, 333, 251, 0xa417f578feee183bull},
    {301, 200, 120, 377, 0x0408d8093e055015ull},
    {160, 90, 700, 45, 0x672c80d10a03ef49ull},
    {97, 61, 1, 1, 0xaddc5d1975af1b3full},
    {5, 3, 17, 2, 0xe8c9b4fbfa34b147ull},
    // Prime lengths: many grid units per target pixel, wide tap windows.
    {9973, 3, 7, 2, 0x89d3ccdc5076059bull},
    {4, 9973, 3, 5, 0x548741220fa0c2d3ull},
    {1009, 997, 101, 89, 0xf52b976448f122c7ull},
};

TEST(ResampleGolden, EveryPathKeepsItsPixels)
{
    const bool print = std::getenv("DISCARO_PRINT_GOLDEN") != nullptr;
    for (const GoldenCase& c : kCases) {
        for (int sign : {1, -1}) {
            TImage source, target;
            ASSERT_TRUE(source.Create(c.sw, sign * c.sh, 24));
            ASSERT_TRUE(target.Create(c.tw, sign * c.th, 24));
            FillHashed(source);
            ASSERT_EQ(ResampleImage(target, source), 0);
            const std::uint64_t d = PixelDigest(target);
            if (print && sign == 1)
                std::printf("    {%d, %d, %d, %d, 0x%016llxull},\n", c.sw, c.sh, c.tw, c.th,
                            static_cast<unsigned long long>(d));
            else
                EXPECT_EQ(d, c.digest) << c.sw << 'x' << sign * c.sh << " -> " << c.tw << 'x' << sign * c.th;
        }
    }
}

} // namespace
