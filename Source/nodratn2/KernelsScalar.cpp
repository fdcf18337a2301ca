// The scalar kernels: the reference for the vector set, which must give the
// same bytes.
#include "IdctTables.h"
#include "Kernels.h"

#include <cstring>

namespace Nodratn2 {

namespace {

inline std::uint8_t Clamp255(int v)
{
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Sums wrap at 32 bits exactly as the vector lanes do, whatever the order.
inline std::int32_t Wrap(std::uint32_t v)
{
    return static_cast<std::int32_t>(v);
}

// Both passes in natural order; rows whose mask bits are clear are zero and
// are skipped (a zero row stays zero through the first pass).
void Transform(const std::int16_t* block, std::int16_t* out, std::uint32_t mask)
{
    // The block is unpacked through LayoutPosition before any arithmetic, because its entries are
    // not stored in row and column order. From here on f[v][u] is plain row v, column u.
    std::int16_t f[8][8];
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) f[v][u] = block[LayoutPosition(v, u)];
    // With bits 8 to 15 of the mask all clear, rows 4 to 7 are not read in either pass. A caller
    // must therefore set one of those bits whenever these rows hold a coefficient, or it is lost
    // without notice.
    const int rows = (mask & 0xFF00) ? 8 : 4;
    // Zeroed at the start because skipped rows are never written, yet the second pass still reads
    // every row below the limit.
    std::int16_t t[8][8] = {};
    for (int v = 0; v < rows; ++v) {
        bool any = false;
        for (int u = 0; u < 8; ++u) any |= f[v][u] != 0;
        if (!any) continue;
        for (int x = 0; x < 8; ++x) {
            std::uint32_t s = 0;
            // The products are summed as unsigned numbers, since signed overflow is undefined in
            // C++ while unsigned sums wrap.
            for (int u = 0; u < 8; ++u)
                s += static_cast<std::uint32_t>(kBasis.v[u][x] * f[v][u]);
            // Adding half the divisor before the shift rounds to nearest. Saturating to 16 bits at
            // this point is part of the result, so it cannot be put off to the second pass.
            t[v][x] = Saturate16(Wrap(s + (1u << (kFirstPassShift - 1))) >> kFirstPassShift);
        }
    }
    for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 8; ++y) {
            std::uint32_t s = 0;
            for (int v = 0; v < rows; ++v) s += static_cast<std::uint32_t>(kBasis.v[v][y] * t[v][x]);
            out[y * 8 + x] = Saturate16(Wrap(s + (1u << (kSecondPassShift - 1))) >> kSecondPassShift);
        }
    }
}

// A mask of 1 alone is not enough for the short path: the three entries after the first must be
// zero as well, or they would be dropped.
inline bool DcOnly(const std::int16_t* block, std::uint32_t mask)
{
    return mask == 1 && block[1] == 0 && block[2] == 0 && block[3] == 0;
}

void IdctPutScalar(std::int16_t* block, std::uint8_t* dst, int stride, std::uint32_t mask)
{
    if (DcOnly(block, mask)) {
        // A lone first coefficient gives one flat value for all 64 pixels: 1000 becomes (1000 +
        // 32) >> 6 = 16, and 20000 becomes 313, which is clamped to 255.
        const std::uint8_t v = Clamp255((block[0] + 32) >> 6);
        // The block is handed back zeroed. On this path only its first entry can be set, so one
        // store does what the 128-byte clear does below.
        block[0] = 0;
        for (int y = 0; y < 8; ++y) std::memset(dst + y * stride, v, 8);
        return;
    }
    std::int16_t out[64];
    Transform(block, out, mask);
    std::memset(block, 0, 128);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) dst[y * stride + x] = Clamp255(out[y * 8 + x]);
}

// The prediction has its own stride and is only read. The sum is clamped after the addition, so
// 250 + 10 gives 255 and 5 - 9 gives 0; clamping the residual first would give other bytes.
void IdctAddScalar(std::int16_t* block, std::uint8_t* dst, int stride, const std::uint8_t* pred, int predStride,
                   std::uint32_t mask)
{
    std::int16_t out[64];
    if (DcOnly(block, mask)) {
        const int v = (block[0] + 32) >> 6;
        // The flat value fits 16 bits, as the largest input gives (32767 + 32) >> 6 = 512.
        for (int i = 0; i < 64; ++i) out[i] = static_cast<std::int16_t>(v);
    } else {
        Transform(block, out, mask);
    }
    std::memset(block, 0, 128);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) dst[y * stride + x] = Clamp255(pred[y * predStride + x] + out[y * 8 + x]);
}

void PredictCopy(std::uint8_t* dst, int dstStride, const std::uint8_t* src, int srcStride, int w, int h)
{
    for (int y = 0; y < h; ++y) std::memcpy(dst + y * dstStride, src + y * srcStride, static_cast<std::size_t>(w));
}

// Each row reads w + 1 source bytes, so the source needs one valid column to the right of the
// block. Halves round up: 10 and 13 give 12.
void PredictH(std::uint8_t* dst, int dstStride, const std::uint8_t* src, int srcStride, int w, int h)
{
    for (int y = 0; y < h; ++y, dst += dstStride, src += srcStride)
        for (int x = 0; x < w; ++x) dst[x] = static_cast<std::uint8_t>((src[x] + src[x + 1] + 1) >> 1);
}

// Reads h + 1 source rows, the last one just below the block.
void PredictV(std::uint8_t* dst, int dstStride, const std::uint8_t* src, int srcStride, int w, int h)
{
    for (int y = 0; y < h; ++y, dst += dstStride, src += srcStride)
        for (int x = 0; x < w; ++x) dst[x] = static_cast<std::uint8_t>((src[x] + src[x + srcStride] + 1) >> 1);
}

// Needs both the extra column and the extra row. The four pixels are rounded once, not pair by
// pair: 0, 1, 0, 0 gives (1 + 2) >> 2 = 0, where a mean of rounded means would give 1.
void PredictHV(std::uint8_t* dst, int dstStride, const std::uint8_t* src, int srcStride, int w, int h)
{
    for (int y = 0; y < h; ++y, dst += dstStride, src += srcStride)
        for (int x = 0; x < w; ++x)
            dst[x] = static_cast<std::uint8_t>(
                (src[x] + src[x + 1] + src[x + srcStride] + src[x + srcStride + 1] + 2) >> 2);
}

template <PredictKernel Predict>
void PredictChroma(std::uint8_t* cbOut, std::uint8_t* crOut, int outStride, const std::uint8_t* cb,
                   const std::uint8_t* cr, int stride, int h)
{
    Predict(cbOut, outStride, cb, stride, 8, h);
    Predict(crOut, outStride, cr, stride, 8, h);
}

// The second prediction is one packed run of 384 bytes: 16 rows of 16 luma bytes, then 8 rows of 8
// for Cb from 256 and for Cr from 320. The first prediction is overwritten in place.
void AverageIntoScalar(std::uint8_t* y, int stride, std::uint8_t* cb, std::uint8_t* cr, int chromaStride,
                       const std::uint8_t* second)
{
    auto mean = [](std::uint8_t* a, int w, const std::uint8_t* b) {
        for (int i = 0; i < w; ++i) a[i] = static_cast<std::uint8_t>((a[i] + b[i] + 1) >> 1);
    };
    for (int r = 0; r < 16; ++r) mean(y + r * stride, 16, second + 16 * r);
    for (int r = 0; r < 8; ++r) {
        mean(cb + r * chromaStride, 8, second + 256 + 8 * r);
        mean(cr + r * chromaStride, 8, second + 320 + 8 * r);
    }
}

// Writes Y, Cb, Y, Cr for each pair of pixels, so width must be even. Each output is the rounded
// mean of two rows; passing the same row twice gives that row unchanged, as (a + a + 1) >> 1 = a.
void Yuy2RowScalar(std::uint8_t* dst, const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* cb0,
                   const std::uint8_t* cb1, const std::uint8_t* cr0, const std::uint8_t* cr1, int width)
{
    for (int x = 0; x < width; x += 2) {
        const int c = x / 2;
        dst[2 * x] = static_cast<std::uint8_t>((y0[x] + y1[x] + 1) >> 1);
        dst[2 * x + 1] = static_cast<std::uint8_t>((cb0[c] + cb1[c] + 1) >> 1);
        dst[2 * x + 2] = static_cast<std::uint8_t>((y0[x + 1] + y1[x + 1] + 1) >> 1);
        dst[2 * x + 3] = static_cast<std::uint8_t>((cr0[c] + cr1[c] + 1) >> 1);
    }
}

// Filled by position, so the order must follow the fields of KernelSet. The prediction tables run
// full, horizontal half, vertical half, both, the same order as in the vector set.
const KernelSet kScalar = {
    "scalar", IdctPutScalar, IdctAddScalar, {PredictCopy, PredictH, PredictV, PredictHV},
    {PredictChroma<PredictCopy>, PredictChroma<PredictH>, PredictChroma<PredictV>, PredictChroma<PredictHV>},
    AverageIntoScalar,
    PredictCopy, PutEach<IdctPutScalar>, AddEach<IdctAddScalar>, Yuy2RowScalar,
};

} // namespace

void Yuy2RowReference(std::uint8_t* dst, const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* cb0,
                      const std::uint8_t* cb1, const std::uint8_t* cr0, const std::uint8_t* cr1, int width)
{
    Yuy2RowScalar(dst, y0, y1, cb0, cb1, cr0, cr1, width);
}

// Runs all eight rows with no flat shortcut, and leaves the block uncleared and the results
// unclamped, unlike the put and add kernels.
void IdctCore(const std::int16_t* block, std::int16_t* out)
{
    Transform(block, out, 0xFFFF);
}

const KernelSet& ScalarKernels()
{
    return kScalar;
}

// One bit of the feature word picks the set. Whether AVX2 is used is not read from this word:
// SimdKernels asks the processor itself.
const KernelSet& KernelsFor(std::uint32_t features)
{
    return (features & 0x200) ? SimdKernels() : ScalarKernels();
}

} // namespace Nodratn2
