// The vector kernels (SSE2, part of every x86-64 processor). Every result
// equals the scalar set's byte for byte: the transform is exact integer
// arithmetic with the same rounding points, the averages are the same
// rounded means.
#include "IdctVector.h"
#include "Kernels.h"

#include <emmintrin.h>

#include <cstring>

namespace Nodratn2 {

namespace {

// For a width of 8 only 8 bytes are read and the upper half of the register is zero, so narrow
// blocks never touch memory beyond their own row.
template <int W>
inline __m128i Load(const std::uint8_t* p)
{
    return W == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
                   : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

template <int W>
inline void Store(std::uint8_t* p, __m128i v)
{
    if (W == 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    else
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// Heights are multiples of four (4, 8 or 16): four rows a step, so the
// loop's own work is a quarter of a row's.
template <int W>
void Copy(std::uint8_t* dst, int dstStride, const std::uint8_t* src, int srcStride, int h)
{
    // A height of 6 would still run two steps and write 8 rows, so the rule on heights also
    // protects the memory behind the block.
    for (int y = 0; y < h; y += 4)
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k, dst += dstStride, src += srcStride) Store<W>(dst, Load<W>(src));
}

// The byte average instruction computes (a + b + 1) >> 1, which is the scalar PredictH formula.
// The second load starts one byte later and so reaches the column just right of the block.
template <int W>
void HalfH(std::uint8_t* dst, int dstStride, const std::uint8_t* src, int srcStride, int h)
{
    for (int y = 0; y < h; y += 4)
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k, dst += dstStride, src += srcStride)
            Store<W>(dst, _mm_avg_epu8(Load<W>(src), Load<W>(src + 1)));
}

template <int W>
void HalfV(std::uint8_t* dst, int dstStride, const std::uint8_t* src, int srcStride, int h)
{
    // The row above is carried over from step to step, so each source row is loaded once although
    // it takes part in two outputs.
    __m128i above = Load<W>(src);
    for (int y = 0; y < h; y += 4)
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k, dst += dstStride) {
            // The source moves on before the load, so the last pass reads row h, one below the
            // block.
            src += srcStride;
            const __m128i below = Load<W>(src);
            Store<W>(dst, _mm_avg_epu8(above, below));
            above = below;
        }
}

// (a + b + c + d + 2) >> 2 exactly from byte averages: the mean of the two
// rounded pair means, less one where both roundings went up and the sum of
// the two is odd.
template <int W>
void HalfHV(std::uint8_t* dst, int dstStride, const std::uint8_t* src, int srcStride, int h)
{
    const __m128i one = _mm_set1_epi8(1);
    __m128i a = Load<W>(src), b = Load<W>(src + 1);
    // The low bit of a ^ b is set exactly when a + b is odd, that is, when the pair mean was
    // rounded up. The other bits of odd mean nothing and are masked off by one later.
    __m128i mean = _mm_avg_epu8(a, b), odd = _mm_xor_si128(a, b);
    for (int y = 0; y < h; y += 4)
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k, dst += dstStride) {
            src += srcStride;
            a = Load<W>(src);
            b = Load<W>(src + 1);
            const __m128i nextMean = _mm_avg_epu8(a, b), nextOdd = _mm_xor_si128(a, b);
            // The correction is 1 where the two means differ in their low bit and at least one
            // pair had an odd sum. With 0, 1 above 0, 0 the means are 1 and 0, their average is 1,
            // the correction is 1 and the result is 0, equal to (1 + 2) >> 2.
            const __m128i fix =
                _mm_and_si128(_mm_and_si128(_mm_xor_si128(mean, nextMean), _mm_or_si128(odd, nextOdd)), one);
            // The subtraction cannot wrap below zero: a correction of 1 needs two different means,
            // and their rounded-up average is then at least 1.
            Store<W>(dst, _mm_sub_epi8(_mm_avg_epu8(mean, nextMean), fix));
            mean = nextMean;
            odd = nextOdd;
        }
}

// The two chroma planes side by side in one vector: Cb's row in the low
// half, Cr's in the high half; the same rounded means as above.
inline __m128i LoadPair(const std::uint8_t* cb, const std::uint8_t* cr)
{
    return LoadHigh8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb)), cr);
}

inline void StorePair(std::uint8_t* cb, std::uint8_t* cr, __m128i v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cb), v);
    StoreHigh8(cr, v);
}

// Case 0 full, 1 horizontal half, 2 vertical half, 3 both.
template <int Case>
void ChromaPair(std::uint8_t* cbOut, std::uint8_t* crOut, int outStride, const std::uint8_t* cb, const std::uint8_t* cr,
                int stride, int h)
{
    // Odd cases add the neighbour to the right. In the even ones b is simply a, so the pair mean
    // is a itself and no column beyond the block is read.
    const int step = Case & 1;
    __m128i a = LoadPair(cb, cr), b = step ? LoadPair(cb + 1, cr + 1) : a;
    // These starting values serve as the row above for cases 2 and 3; cases 0 and 1 load their
    // rows again inside the loop.
    __m128i mean = _mm_avg_epu8(a, b), odd = _mm_xor_si128(a, b);
    const __m128i one = _mm_set1_epi8(1);
    for (int y = 0; y < h; y += 4)
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k, cbOut += outStride, crOut += outStride) {
            // Without a vertical half the row is loaded before the pointers move, so exactly h
            // rows are read. The vertical cases below move first and read h + 1 rows.
            if (Case < 2) {
                a = LoadPair(cb, cr);
                StorePair(cbOut, crOut, Case == 0 ? a : _mm_avg_epu8(a, LoadPair(cb + 1, cr + 1)));
                cb += stride;
                cr += stride;
                continue;
            }
            cb += stride;
            cr += stride;
            a = LoadPair(cb, cr);
            b = step ? LoadPair(cb + 1, cr + 1) : a;
            const __m128i nextMean = _mm_avg_epu8(a, b);
            // Each mean is here an unrounded source row, so one average of the two is already
            // exact and no correction is due.
            if (Case == 2) {
                StorePair(cbOut, crOut, _mm_avg_epu8(mean, nextMean));
            } else {
                // The same correction as in HalfHV, applied to both planes at once.
                const __m128i nextOdd = _mm_xor_si128(a, b);
                const __m128i fix =
                    _mm_and_si128(_mm_and_si128(_mm_xor_si128(mean, nextMean), _mm_or_si128(odd, nextOdd)), one);
                StorePair(cbOut, crOut, _mm_sub_epi8(_mm_avg_epu8(mean, nextMean), fix));
                odd = nextOdd;
            }
            mean = nextMean;
        }
}

// Any width other than 16 is treated as 8. The scalar kernels accept every width, so callers that
// may get either set must keep to 8 and 16.
void CopySse2(std::uint8_t* dst, int dstStride, const std::uint8_t* src, int srcStride, int w, int h)
{
    if (w == 16)
        Copy<16>(dst, dstStride, src, srcStride, h);
    else
        Copy<8>(dst, dstStride, src, srcStride, h);
}

void PredictHSse2(std::uint8_t* dst, int dstStride, const std::uint8_t* src, int srcStride, int w, int h)
{
    if (w == 16)
        HalfH<16>(dst, dstStride, src, srcStride, h);
    else
        HalfH<8>(dst, dstStride, src, srcStride, h);
}

void PredictVSse2(std::uint8_t* dst, int dstStride, const std::uint8_t* src, int srcStride, int w, int h)
{
    if (w == 16)
        HalfV<16>(dst, dstStride, src, srcStride, h);
    else
        HalfV<8>(dst, dstStride, src, srcStride, h);
}

void PredictHVSse2(std::uint8_t* dst, int dstStride, const std::uint8_t* src, int srcStride, int w, int h)
{
    if (w == 16)
        HalfHV<16>(dst, dstStride, src, srcStride, h);
    else
        HalfHV<8>(dst, dstStride, src, srcStride, h);
}

void AverageIntoSse2(std::uint8_t* y, int stride, std::uint8_t* cb, std::uint8_t* cr, int chromaStride,
                     const std::uint8_t* second)
{
#pragma GCC unroll 4
    for (int r = 0; r < 16; ++r, y += stride) Store<16>(y, _mm_avg_epu8(Load<16>(y), Load<16>(second + 16 * r)));
#pragma GCC unroll 4
    for (int r = 0; r < 8; ++r, cb += chromaStride, cr += chromaStride)
        StorePair(cb, cr, _mm_avg_epu8(LoadPair(cb, cr), LoadPair(second + 256 + 8 * r, second + 320 + 8 * r)));
}

void Yuy2RowSse2(std::uint8_t* dst, const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* cb0,
                 const std::uint8_t* cb1, const std::uint8_t* cr0, const std::uint8_t* cr1, int width)
{
    int x = 0;
    // A step takes 16 luma bytes and 8 of each chroma plane and writes 32 bytes.
    for (; x + 16 <= width; x += 16) {
        const __m128i y = _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y0 + x)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(y1 + x)));
        const __m128i b = _mm_avg_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb0 + x / 2)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb1 + x / 2)));
        const __m128i r = _mm_avg_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr0 + x / 2)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr1 + x / 2)));
        // Interleaving Cb with Cr gives b0 r0 b1 r1, and interleaving luma with that gives y0 b0
        // y1 r0, the YUY2 order. The low halves hold pixels 0 to 7, the high halves 8 to 15.
        const __m128i c = _mm_unpacklo_epi8(b, r);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * x), _mm_unpacklo_epi8(y, c));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * x + 16), _mm_unpackhi_epi8(y, c));
    }
    // The rest of the row goes to the scalar code. With a width of 24 one step covers 16 pixels,
    // then 8 remain, starting at byte 32 of dst and byte 8 of the chroma rows. Chroma offsets are
    // x / 2, which is exact because x is a multiple of 16.
    if (x < width) Yuy2RowReference(dst + 2 * x, y0 + x, y1 + x, cb0 + x / 2, cb1 + x / 2, cr0 + x / 2, cr1 + x / 2, width - x);
}

// Must keep the slot order of the scalar set, as callers index the prediction tables without
// knowing which set they hold.
const KernelSet kSimd = {
    "sse2", IdctPut<Pass128>, IdctAdd<Pass128>, {CopySse2, PredictHSse2, PredictVSse2, PredictHVSse2},
    {ChromaPair<0>, ChromaPair<1>, ChromaPair<2>, ChromaPair<3>}, AverageIntoSse2,
    CopySse2, PutEach<IdctPut<Pass128>>, AddEach<IdctAdd<Pass128>>, Yuy2RowSse2,
};

} // namespace

// Gives the plain SSE2 set even on a processor with AVX2; SimdKernels is the one that upgrades.
const KernelSet& Sse2Kernels()
{
    return kSimd;
}

const KernelSet& SimdKernels()
{
    // The AVX2 transform where the processor has it; the bytes are the same.
    static const KernelSet best = [] {
        // Starting from a copy leaves kSimd itself unchanged, and the slots not replaced below,
        // such as the predictions and AverageInto, stay SSE2.
        KernelSet k = kSimd;
        if (__builtin_cpu_supports("avx2")) {
            k.name = "sse2+avx2";
            k.idctPut = IdctPutAvx2;
            k.idctAdd = IdctAddAvx2;
            k.idctPutPair = IdctPutPairAvx2;
            k.idctAddPair = IdctAddPairAvx2;
            k.yuy2Row = Yuy2RowAvx2;
        }
        return k;
    }();
    // The set is built on the first call only, and C++ makes that safe across threads. It lives
    // until the program ends, so callers may keep the reference.
    return best;
}

} // namespace Nodratn2
