// The transform against the IEEE 1180 accuracy rules, the two kernel sets
// against each other, and the processor probe's rules.
#include "nodratn2/CpuFeatures.h"
#include "nodratn2/Kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace Nodratn2;

// The IEEE 1180 generator.
class Ieee1180Random {
public:
    // Returns an integer from -low to high, both ends included: the quotient stays below 1, so
    // truncation gives at most low + high before low is subtracted. With Next(256, 255) the first
    // state is 1103527590, the quotient about 0.51387, the product about 263.1, and the result 263
    // - 256 = 7.
    int Next(long low, long high)
    {
        // The generator's long wraps; unsigned arithmetic wraps the same way
        // without the overflow a signed long is not allowed.
        state_ = state_ * 1103515245u + 12345u;
        // The mask keeps bits 1 to 30, so the width of unsigned long does not matter: higher bits
        // never feed back into the lower ones of this product and sum.
        const long i = static_cast<long>(state_ & 0x7FFFFFFE);
        double x = double(i) / double(0x7FFFFFFF);
        x *= double(low + high + 1);
        return static_cast<int>(long(x) - low);
    }

private:
    // Starting from 1 in a new object makes the sequence repeatable. The accuracy test builds a
    // new generator for each range and sign, so a sign of -1 gets exactly the negated samples of
    // the run before.
    unsigned long state_ = 1;
};

// The transform written straight from its definition, 64 cosine products for each of the 64
// outputs, in double precision and without any fast factoring. Indices are [row][column], v being
// the vertical frequency and u the horizontal one.
void ForwardDct(const double in[8][8], double out[8][8])
{
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            double s = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    s += in[y][x] * std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
            // The zero frequencies carry a factor of 1/sqrt(2), which makes the pair of transforms
            // inverse to one another. A flat block of 16 sums to 1024, and 1024 * 1/2 / 4 gives a
            // DC of 128.
            const double cu = u ? 1 : M_SQRT1_2, cv = v ? 1 : M_SQRT1_2;
            out[v][u] = s * cu * cv / 4;
        }
}

// The reference that IdctCore is measured against. It uses the same scaling as ForwardDct, so a
// lone DC of 128 comes back as 128 * 1/2 / 4 = 16 in all 64 samples.
void InverseDct(const double in[8][8], double out[8][8])
{
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u) {
                    const double cu = u ? 1 : M_SQRT1_2, cv = v ? 1 : M_SQRT1_2;
                    s += cu * cv * in[v][u] * std::cos((2 * x + 1) * u * M_PI / 16) *
                        std::cos((2 * y + 1) * v * M_PI / 16);
                }
            out[y][x] = s / 4;
        }
}

double Clip(double v, double low, double high)
{
    return v < low ? low : v > high ? high : v;
}

TEST(Nodratn2CoreIdct, MeetsIeee1180)
{
    struct Range {
        long low, high;
    };
    // Each range runs once as drawn and once negated, since a rounding bias can show for one sign
    // and cancel for the other.
    for (const Range range : {Range{256, 255}, Range{5, 5}, Range{300, 300}}) {
        for (const int sign : {1, -1}) {
            Ieee1180Random random;
            // Sums are kept per pixel position over the 10000 blocks. The signed sum exposes a
            // bias, the squared sum the size and frequency of errors whose signs would cancel.
            double pixelError[64] = {}, pixelSquared[64] = {};
            int peak = 0;
            for (int block = 0; block < 10000; ++block) {
                double samples[8][8], coefficients[8][8], reference[8][8];
                for (auto& row : samples)
                    for (double& s : row) s = sign * random.Next(range.low, range.high);
                ForwardDct(samples, coefficients);
                alignas(16) std::int16_t stored[64];
                for (int v = 0; v < 8; ++v)
                    for (int u = 0; u < 8; ++u) {
                        // Rounding and clipping happen before either inverse runs, so both start
                        // from identical integers and the comparison measures the inverse
                        // transform alone, not the loss of the forward step.
                        coefficients[v][u] = Clip(std::nearbyint(coefficients[v][u]), -2048, 2047);
                        // The core takes coefficients at eight times their value, in its own
                        // storage order. The clipped range still fits 16 bits: -2048 becomes
                        // -16384 and 2047 becomes 16376.
                        stored[LayoutPosition(v, u)] = static_cast<std::int16_t>(8 * coefficients[v][u]);
                    }
                InverseDct(coefficients, reference);
                std::int16_t out[64];
                IdctCore(stored, out);
                for (int i = 0; i < 64; ++i) {
                    // The core's output is row-major, so index 19 is row 2, column 3. Both sides
                    // are clipped to -256..255 before subtracting, so a difference beyond that
                    // range does not count as an error.
                    const double expected = Clip(std::nearbyint(reference[i / 8][i % 8]), -256, 255);
                    const int error = static_cast<int>(Clip(out[i], -256, 255) - expected);
                    peak = std::max(peak, std::abs(error));
                    pixelError[i] += error;
                    pixelSquared[i] += error * error;
                }
            }
            double totalError = 0, totalSquared = 0;
            for (int i = 0; i < 64; ++i) {
                // Over 10000 blocks these limits allow a signed sum of 150 and a squared sum of
                // 600 at one position. With errors of at most 1, that is a wrong value in no more
                // than 600 blocks.
                EXPECT_LE(std::fabs(pixelError[i]) / 10000, 0.015) << range.low << " sign " << sign << " pixel " << i;
                EXPECT_LE(pixelSquared[i] / 10000, 0.06) << range.low << " sign " << sign << " pixel " << i;
                totalError += pixelError[i];
                totalSquared += pixelSquared[i];
            }
            EXPECT_LE(peak, 1) << range.low << " sign " << sign;
            // 640000 is 64 positions times 10000 blocks. The limits over the whole block are
            // stricter than those per pixel: a signed sum of 960 and a squared sum of 12800.
            EXPECT_LE(std::fabs(totalError) / 640000, 0.0015) << range.low << " sign " << sign;
            EXPECT_LE(totalSquared / 640000, 0.02) << range.low << " sign " << sign;
        }
    }
    // A block of zeros has to give exact zeros, which the statistical limits above would not
    // prove: a rounding constant that leaks through would show here.
    alignas(16) std::int16_t zero[64] = {};
    std::int16_t out[64];
    IdctCore(zero, out);
    for (std::int16_t v : out) EXPECT_EQ(v, 0);
}

// The coefficient at (v, u) of the natural order lands in its quadrant's
// transposed place, and a single coefficient transforms as that basis
// function does.
TEST(Nodratn2CoreIdct, ReadsTheQuadrantTransposedLayout)
{
    EXPECT_EQ(LayoutPosition(0, 1), 8);
    EXPECT_EQ(LayoutPosition(1, 0), 1);
    EXPECT_EQ(LayoutPosition(0, 4), 4);
    // Row and column swap inside a 4x4 quadrant while the quadrant itself stays put. (5, 2) is
    // place (1, 2) of the lower left quadrant, which becomes (2, 1) there, so row 6, column 1, or
    // 49.
    EXPECT_EQ(LayoutPosition(5, 2), 8 * 6 + 1);
    EXPECT_EQ(LayoutPosition(7, 7), 63);
    alignas(16) std::int16_t block[64] = {};
    block[LayoutPosition(0, 1)] = 8 * 200; // horizontal frequency only
    std::int16_t out[64];
    IdctCore(block, out);
    // With no vertical frequency the eight rows must be identical. Reading the block with the axes
    // swapped would make the columns identical instead and fail here.
    for (int y = 1; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(out[y * 8 + x], out[x]) << y;
    // The first horizontal cosine is positive at the left edge and negative at the right, so the
    // two signs also catch a mirrored output.
    EXPECT_GT(out[0], 0);
    EXPECT_LT(out[7], 0);
}

struct KernelPair {
    const KernelSet& scalar = ScalarKernels();
    const KernelSet& simd;
};

// The parameter selects the vector set under test: 0 takes Sse2Kernels(), 1 takes SimdKernels().
// The scalar set is the reference in both runs.
class Nodratn2CoreKernels : public ::testing::TestWithParam<int> {};

// The SSE2 set, and the best set of this processor (AVX2 transform).
TEST_P(Nodratn2CoreKernels, VectorSetGivesTheScalarBytes)
{
    KernelPair k{ScalarKernels(), GetParam() ? SimdKernels() : Sse2Kernels()};
    std::mt19937 random(7);
    // Sparse, dense, lower-half and DC-only blocks, up to the limits.
    auto fill = [&](std::int16_t* block, int kind, int range) {
        // The mask has two bits for each stored row, one for each half of four coefficients.
        // Position 13 is row 1, column 5, so it sets bit 2 * 1 + 1 = 3; a full block gives 0xFFFF.
        std::uint32_t mask = 0;
        for (int i = 0; i < 64; ++i) {
            const bool take = kind == 1 || (kind == 0 && random() % 8 == 0) ||
                              (kind == 2 && i < 32 && random() % 3 == 0) || (kind == 3 && i == 0);
            if (!take) continue;
            // Values run from -range to range - 1 before the factor of 8, so a range of 2048 spans
            // -16384 to 16376. A taken place may draw zero and still set its mask bit, so a set
            // bit promises nothing about nonzero values.
            block[i] = static_cast<std::int16_t>(8 * (int(random() % (2 * range)) - range));
            mask |= 1u << (2 * (i >> 3) + ((i & 7) >> 2));
        }
        return mask;
    };
    for (int trial = 0; trial < 4000; ++trial) {
        // The block has to start at zero because fill writes just the places it takes. The trial
        // number picks kind by 4 and range by 3, and as these share no factor, twelve trials pair
        // every kind with both ranges.
        alignas(16) std::int16_t a[64] = {}, b[64];
        const std::uint32_t mask = fill(a, trial % 4, trial % 3 == 0 ? 2048 : 64);
        // The kernels clear the block they are given, so each set needs its own copy.
        std::memcpy(b, a, sizeof a);
        std::uint8_t pred[8 * 16], outA[8 * 16], outB[8 * 16];
        for (auto& p : pred) p = static_cast<std::uint8_t>(random());
        // Both outputs start with the same bytes, and the block covers 8 of the 16 columns.
        // Comparing the whole arrays therefore also catches a write to the right of the block by
        // one of the sets.
        std::memcpy(outA, pred, sizeof pred);
        std::memcpy(outB, pred, sizeof pred);
        if (trial & 1) {
            k.scalar.idctAdd(a, outA, 16, pred, 16, mask);
            k.simd.idctAdd(b, outB, 16, pred, 16, mask);
        } else {
            k.scalar.idctPut(a, outA, 16, mask);
            k.simd.idctPut(b, outB, 16, mask);
        }
        ASSERT_EQ(0, std::memcmp(outA, outB, sizeof outA)) << trial;
        // The OR is zero only if both copies are. Callers that write just the nonzero coefficients
        // depend on getting the block back cleared.
        for (int i = 0; i < 64; ++i) ASSERT_EQ(a[i] | b[i], 0) << "the block is cleared";
    }
    // Side-by-side pairs, every mix of kinds, the prediction read in place too.
    for (int trial = 0; trial < 2000; ++trial) {
        // The two blocks lie one after the other, at 0 and 64, each with its own mask. Bits 0-1
        // and 2-3 of the trial pick their kinds, bit 4 add or put, bit 5 the spacing.
        alignas(16) std::int16_t a[128] = {}, b[128];
        std::uint32_t masks[2];
        for (int half = 0; half < 2; ++half)
            masks[half] = fill(a + 64 * half, (trial >> (2 * half)) % 4, trial % 3 == 0 ? 2048 : 64);
        std::memcpy(b, a, sizeof a);
        std::uint8_t outA[8 * 24], outB[8 * 24];
        for (auto& p : outA) p = static_cast<std::uint8_t>(random());
        std::memcpy(outB, outA, sizeof outA);
        // Side by side, or apart as Cb and Cr are.
        const int apart = trial & 32 ? 12 : 8;
        // With a spacing of 12 the second block covers columns 12 to 19 of the 24, leaving 8 to 11
        // and 20 to 23 as bytes that must stay equal; with 8 the spare columns are 16 to 23.
        std::uint8_t* const dstA[2] = {outA, outA + apart};
        std::uint8_t* const dstB[2] = {outB, outB + apart};
        if (trial & 16) {
            // Destination and prediction are the same pointers, so a kernel must have read a
            // prediction sample before it overwrites it. The put branch below ignores the earlier
            // contents.
            k.scalar.idctAddPair(a, dstA, 24, dstA, 24, masks);
            k.simd.idctAddPair(b, dstB, 24, dstB, 24, masks);
        } else {
            k.scalar.idctPutPair(a, dstA, 24, masks);
            k.simd.idctPutPair(b, dstB, 24, masks);
        }
        ASSERT_EQ(0, std::memcmp(outA, outB, sizeof outA)) << trial;
        for (int i = 0; i < 128; ++i) ASSERT_EQ(a[i] | b[i], 0) << "the blocks are cleared";
    }
    for (int trial = 0; trial < 400; ++trial) {
        std::uint8_t src[40 * 40], outA[16 * 17], outB[16 * 17];
        for (auto& p : src) p = static_cast<std::uint8_t>(random());
        // The height cycles through 4, 8 and 16. The source starts at row 1, column 1 of a
        // 40-byte-wide picture, which leaves room for the neighbours to the right and below.
        const int w = trial % 2 ? 16 : 8, h = 4 << (trial % 3), mode = trial % 4;
        k.scalar.predict[mode](outA, 16, src + 41, 40, w, h);
        k.simd.predict[mode](outB, 16, src + 41, 40, w, h);
        // The outputs are not initialised, so just the w columns and h rows the kernel has to
        // write may be compared.
        for (int y = 0; y < h; ++y) ASSERT_EQ(0, std::memcmp(outA + 16 * y, outB + 16 * y, std::size_t(w))) << trial;
        // Both chroma planes at once (two blocks of the same source here,
        // side by side in the output): each as the one-plane kernel gives it.
        k.simd.predictChroma[mode](outB, outB + 8, 16, src + 41, src + 85, 40, h);
        // The expected bytes come from two separate 8-wide calls, the second placed 8 columns to
        // the right. Its source, offset 85, is row 2, column 5, so swapped planes would show.
        k.scalar.predict[mode](outA, 16, src + 41, 40, 8, h);
        k.scalar.predict[mode](outA + 8, 16, src + 85, 40, 8, h);
        for (int y = 0; y < h; ++y) ASSERT_EQ(0, std::memcmp(outA + 16 * y, outB + 16 * y, 16)) << trial;
    }
    // Steps of 32 and 16 pixels and the scalar end, alone and together;
    // luma and chroma rows each given once or twice.
    for (int width : {2, 16, 32, 40, 62, 352, 720})
        for (int shared = 0; shared < 4; ++shared) {
            // Six rows of 720 bytes: two of luma from 0, two of Cb from 1440, two of Cr from 2880.
            // The outputs start zeroed and are compared in full, so a write past 2 * width by one
            // set shows up.
            std::vector<std::uint8_t> rows(6 * 720), a(2 * 720), b(2 * 720);
            for (auto& v : rows) v = static_cast<std::uint8_t>(random());
            const std::uint8_t* r = rows.data();
            // Bit 0 of shared passes the same luma row twice, bit 1 the same chroma rows;
            // otherwise the second pointer goes to the next row of 720 bytes.
            const std::uint8_t* y1 = shared & 1 ? r : r + 720;
            const std::uint8_t *cb1 = shared & 2 ? r + 1440 : r + 2160, *cr1 = shared & 2 ? r + 2880 : r + 3600;
            k.scalar.yuy2Row(a.data(), r, y1, r + 1440, cb1, r + 2880, cr1, width);
            k.simd.yuy2Row(b.data(), r, y1, r + 1440, cb1, r + 2880, cr1, width);
            EXPECT_EQ(a, b) << width << " " << shared;
        }
    // A prediction averaged into a macroblock's place in a picture (luma
    // stride 40, chroma stride 24) and into another prediction.
    std::uint8_t first[1024], second[384], copy[1024], original[1024];
    for (int i = 0; i < 1024; ++i) first[i] = static_cast<std::uint8_t>(random());
    for (int i = 0; i < 384; ++i) second[i] = static_cast<std::uint8_t>(random());
    std::memcpy(copy, first, sizeof first);
    std::memcpy(original, first, sizeof first);
    // The second prediction is packed: 256 luma bytes at stride 16, then Cb at 256 and Cr at 320,
    // both at stride 8. In the picture, luma ends before 640, Cb before 820 and Cr before 1024, so
    // the three areas do not overlap.
    k.scalar.averageInto(first + 3, 40, first + 640, first + 820, 24, second);
    k.simd.averageInto(copy + 3, 40, copy + 640, copy + 820, 24, second);
    EXPECT_EQ(0, std::memcmp(first, copy, sizeof first));
    // These checks tie the scalar set to the rule itself, as equality between the sets would not
    // notice a shared mistake. The mean rounds up: 10 and 13 give 12.
    EXPECT_EQ(first[3 + 40 + 5], (original[3 + 40 + 5] + second[16 + 5] + 1) >> 1);
    EXPECT_EQ(first[820 + 2 * 24 + 3], (original[820 + 2 * 24 + 3] + second[320 + 16 + 3] + 1) >> 1);
    // Column 16 of the first row is the first byte to the right of the macroblock and has to keep
    // its value.
    EXPECT_EQ(first[3 + 16], original[3 + 16]);
    // The destination now has the packed layout of a prediction, so the strides are 16 and 8 and
    // 384 bytes matter. The inputs are equal because the previous comparison found both arrays
    // equal.
    k.scalar.averageInto(first, 16, first + 256, first + 320, 8, second);
    k.simd.averageInto(copy, 16, copy + 256, copy + 320, 8, second);
    EXPECT_EQ(0, std::memcmp(first, copy, 384));
}

INSTANTIATE_TEST_SUITE_P(Nodratn2Core, Nodratn2CoreKernels, ::testing::Values(0, 1));

TEST(Nodratn2CoreReconstruction, SaturatesAndKeepsThePrediction)
{
    for (const KernelSet* k : {&ScalarKernels(), &Sse2Kernels(), &SimdKernels()}) {
        alignas(16) std::int16_t block[64] = {};
        std::uint8_t pred[64], out[64];
        std::memset(pred, 250, 64);
        // A DC of 320 at the stored scale of 8 is 2560, and the transform divides DC by 8, giving
        // 40 for each pixel. Added to 250 that is 290, which must stop at 255 instead of wrapping
        // to 34.
        block[0] = 8 * 8 * 40; // +40 everywhere
        k->idctAdd(block, out, 8, pred, 8, 1);
        for (std::uint8_t v : out) EXPECT_EQ(v, 255) << k->name;
        std::memset(pred, 5, 64);
        // Only position 0 is written again, which relies on the previous call having cleared the
        // block. 5 - 40 is -35 and must stop at 0.
        block[0] = -8 * 8 * 40;
        k->idctAdd(block, out, 8, pred, 8, 1);
        for (std::uint8_t v : out) EXPECT_EQ(v, 0) << k->name;
        block[0] = 8 * 8 * 300;
        k->idctPut(block, out, 8, 1);
        for (std::uint8_t v : out) EXPECT_EQ(v, 255) << k->name;
        // A coded block of zeros: exactly the prediction.
        for (int i = 0; i < 64; ++i) pred[i] = static_cast<std::uint8_t>(i * 3);
        // The block is zero because idctPut cleared it. The full mask claims coefficients
        // everywhere, so no shortcut for sparse blocks is offered, and the rounding must still
        // leave the prediction unchanged.
        k->idctAdd(block, out, 8, pred, 8, 0xFFFF);
        EXPECT_EQ(0, std::memcmp(out, pred, 64)) << k->name;
    }
}

TEST(Nodratn2CoreCpu, FeatureWordFollowsTheProbeRules)
{
    struct Case {
        const char* what;
        CpuidAnswers answers;
        // Bits that must be on and bits that must be off. A bit in neither word is not checked, so
        // a case states just the rule it is about.
        std::uint32_t set, clear;
    };
    // The base for the two SSE cases: bits 23, 25 and 26 of the leaf 1 EDX word are MMX, SSE and
    // SSE2.
    auto intel = [] {
        CpuidAnswers a;
        a.maxStandard = 1;
        std::strcpy(a.vendor, "GenuineIntel");
        a.f1Edx = (1u << 23) | (1u << 25) | (1u << 26);
        return a;
    };
    auto noOsSse = intel();
    // The processor still reports SSE and only the trial execution fails, so the case separates
    // what CPUID claims from what the operating system lets run.
    noOsSse.sseExecutes = false;
    CpuidAnswers amdExt;
    amdExt.maxStandard = 1;
    std::strcpy(amdExt.vendor, "AuthenticAMD");
    amdExt.f1Edx = 1u << 23;
    amdExt.f1Eax = 0x58C;
    amdExt.maxExtended = 0x80000001u;
    // Bits 22 and 31 of the extended EDX word are AMD's MMX extensions and 3DNow!. Integer SIMD
    // has to follow from the first although the leaf 1 word lacks the SSE bit.
    amdExt.e1Edx = (1u << 22) | (1u << 31);
    CpuidAnswers noMmx;
    noMmx.maxStandard = 1;
    CpuidAnswers fault;
    // If CPUID itself does not work, the full clear mask demands a feature word of zero, whatever
    // the other answers hold.
    fault.works = false;
    const Case cases[] = {
        {"SSE with operating-system support", intel(), kCpuMmx | kCpuIntegerSimd | kCpuSseOs | kCpuSse2, 0},
        {"SSE without operating-system support", noOsSse, kCpuIntegerSimd, kCpuSseOs},
        {"AMD MMX extensions without SSE", amdExt, kCpuIntegerSimd | kCpu3dNow | kCpuK6Range | kCpuExtendedFunctions,
         kCpuSseOs},
        {"no MMX", noMmx, kCpuStandardFunctions, kCpuMmx | kCpuIntegerSimd},
        {"CPUID faults", fault, 0, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        const std::uint32_t w = CpuFeaturesFrom(c.answers);
        EXPECT_EQ(w & c.set, c.set) << c.what;
        EXPECT_EQ(w & c.clear, 0u) << c.what;
    }
    // The one check of the real probe instead of made-up answers; it expects the machine running
    // the test to have MMX.
    EXPECT_NE(CpuFeatures() & kCpuMmx, 0u);
}

} // namespace
