// The transform in 256-bit vectors (AVX2): a lone block's passes eight
// lanes of 32 bits wide, a pair of side-by-side blocks a block per 128-bit
// half; the same products and rounding points as the SSE2 and scalar sets.
// YUY2 rows 32 pixels a step. Compiled for AVX2 and used only where the
// processor has it.
#include "IdctVector.h"
#include "Kernels.h"

namespace Nodratn2 {

namespace {

inline __m256i Constant256(const std::int32_t* lanes)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
}

struct Pass256 {
    template <int Shift, bool Half>
    [[gnu::always_inline]] static void Run(const __m128i* in, __m128i* out)
    {
        const __m256i round = _mm256_set1_epi32(1 << (Shift - 1));
        auto interleave = [](__m128i a, __m128i b) {
            return _mm256_set_m128i(_mm_unpackhi_epi16(a, b), _mm_unpacklo_epi16(a, b));
        };
        const __m256i e0 = interleave(in[0], in[2]);
        const __m256i o0 = interleave(in[1], in[3]);
        __m256i e1 = _mm256_setzero_si256(), o1 = e1;
        if (!Half) {
            e1 = interleave(in[4], in[6]);
            o1 = interleave(in[5], in[7]);
        }
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            __m256i e = _mm256_madd_epi16(e0, Constant256(kPass.even[k][0]));
            __m256i o = _mm256_madd_epi16(o0, Constant256(kPass.odd[k][0]));
            if (!Half) {
                e = _mm256_add_epi32(e, _mm256_madd_epi16(e1, Constant256(kPass.even[k][1])));
                o = _mm256_add_epi32(o, _mm256_madd_epi16(o1, Constant256(kPass.odd[k][1])));
            }
            e = _mm256_add_epi32(e, round);
            const __m256i plus = _mm256_srai_epi32(_mm256_add_epi32(e, o), Shift);
            const __m256i minus = _mm256_srai_epi32(_mm256_sub_epi32(e, o), Shift);
            // Lanes (plus 0-3, minus 0-3 | plus 4-7, minus 4-7), then quarters reordered.
            const __m256i both = _mm256_permute4x64_epi64(_mm256_packs_epi32(plus, minus), 0xD8);
            out[k] = _mm256_castsi256_si128(both);
            out[7 - k] = _mm256_extracti128_si256(both, 1);
        }
    }
};

} // namespace

void IdctPutAvx2(std::int16_t* block, std::uint8_t* dst, int stride, std::uint32_t mask)
{
    IdctPut<Pass256>(block, dst, stride, mask);
}

void IdctAddAvx2(std::int16_t* block, std::uint8_t* dst, int stride, const std::uint8_t* pred, int predStride,
                 std::uint32_t mask)
{
    IdctAdd<Pass256>(block, dst, stride, pred, predStride, mask);
}

// Rows y and y + 1 of both blocks (16-bit, the first block in the low
// halves) saturated to bytes: 16-byte rows when the blocks lie side by side.
inline void StoreRows(std::uint8_t* const* dst, int stride, int y, __m256i upper, __m256i lower)
{
    const __m256i bytes = _mm256_packus_epi16(upper, lower); // (A y, A y+1 | B y, B y+1)
    std::uint8_t* a = dst[0] + y * stride;
    std::uint8_t* b = dst[1] + y * stride;
    if (b == a + 8) {
        const __m256i rows = _mm256_permute4x64_epi64(bytes, 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a), _mm256_castsi256_si128(rows));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a + stride), _mm256_extracti128_si256(rows, 1));
        return;
    }
    const __m128i first = _mm256_castsi256_si128(bytes), second = _mm256_extracti128_si256(bytes, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(a), first);
    StoreHigh8(a + stride, first);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(b), second);
    StoreHigh8(b + stride, second);
}

void IdctPutPairAvx2(std::int16_t* blocks, std::uint8_t* const* dst, int stride, const std::uint32_t* masks)
{
    if (DcOnly(blocks, masks[0]) && DcOnly(blocks + 64, masks[1])) {
        IdctPutAvx2(blocks, dst[0], stride, masks[0]);
        IdctPutAvx2(blocks + 64, dst[1], stride, masks[1]);
        return;
    }
    __m256i rows[8];
    Transform<Pass128>(blocks, rows, masks[0] | masks[1]);
#pragma GCC unroll 4
    for (int y = 0; y < 8; y += 2) StoreRows(dst, stride, y, rows[y], rows[y + 1]);
}

void IdctAddPairAvx2(std::int16_t* blocks, std::uint8_t* const* dst, int stride, const std::uint8_t* const* pred,
                     int predStride, const std::uint32_t* masks)
{
    if (DcOnly(blocks, masks[0]) && DcOnly(blocks + 64, masks[1])) {
        IdctAddAvx2(blocks, dst[0], stride, pred[0], predStride, masks[0]);
        IdctAddAvx2(blocks + 64, dst[1], stride, pred[1], predStride, masks[1]);
        return;
    }
    __m256i rows[8];
    Transform<Pass128>(blocks, rows, masks[0] | masks[1]);
#pragma GCC unroll 4
    for (int y = 0; y < 8; y += 2) {
        auto row = [&](int r) {
            const std::size_t at = std::size_t(r) * predStride;
            const __m128i both =
                LoadHigh8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pred[0] + at)), pred[1] + at);
            return _mm256_adds_epi16(rows[r], _mm256_cvtepu8_epi16(both));
        };
        StoreRows(dst, stride, y, row(y), row(y + 1));
    }
}

namespace {

// Most rows take luma or chroma from one source row (the mean of a row with
// itself is the row), so those rows skip the second load and the mean.
template <bool LumaMean, bool ChromaMean>
int Yuy2Steps(std::uint8_t* dst, const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* cb0,
              const std::uint8_t* cb1, const std::uint8_t* cr0, const std::uint8_t* cr1, int width)
{
    auto load16 = [](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        // The destination is seldom still cached when a picture goes out:
        // asking for its lines ahead overlaps their reads for ownership
        // with the work instead of stalling each store on them.
        _mm_prefetch(reinterpret_cast<const char*>(dst + 2 * x + 512), _MM_HINT_T0);
        __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y0 + x));
        if (LumaMean) y = _mm256_avg_epu8(y, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y1 + x)));
        __m128i b = load16(cb0 + x / 2), r = load16(cr0 + x / 2);
        if (ChromaMean) {
            b = _mm_avg_epu8(b, load16(cb1 + x / 2));
            r = _mm_avg_epu8(r, load16(cr1 + x / 2));
        }
        const __m256i c = _mm256_set_m128i(_mm_unpackhi_epi8(b, r), _mm_unpacklo_epi8(b, r));
        // Pixels (0-7 | 16-23) and (8-15 | 24-31).
        const __m256i low = _mm256_unpacklo_epi8(y, c), high = _mm256_unpackhi_epi8(y, c);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * x), _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * x + 32), _mm256_permute2x128_si256(low, high, 0x31));
    }
    return x;
}

} // namespace

// 32 pixels a step, then 16, then the scalar row for what is left; the same
// rounded means as the other sets.
void Yuy2RowAvx2(std::uint8_t* dst, const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* cb0,
                 const std::uint8_t* cb1, const std::uint8_t* cr0, const std::uint8_t* cr1, int width)
{
    auto load16 = [](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const bool luma = y0 != y1, chroma = cb0 != cb1 || cr0 != cr1;
    int x = luma && chroma ? Yuy2Steps<true, true>(dst, y0, y1, cb0, cb1, cr0, cr1, width)
            : luma         ? Yuy2Steps<true, false>(dst, y0, y1, cb0, cb1, cr0, cr1, width)
            : chroma       ? Yuy2Steps<false, true>(dst, y0, y1, cb0, cb1, cr0, cr1, width)
                           : Yuy2Steps<false, false>(dst, y0, y1, cb0, cb1, cr0, cr1, width);
    if (x + 16 <= width) {
        const __m128i y = _mm_avg_epu8(load16(y0 + x), load16(y1 + x));
        const __m128i b = _mm_avg_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb0 + x / 2)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb1 + x / 2)));
        const __m128i r = _mm_avg_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr0 + x / 2)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr1 + x / 2)));
        const __m128i c = _mm_unpacklo_epi8(b, r);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * x), _mm_unpacklo_epi8(y, c));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * x + 16), _mm_unpackhi_epi8(y, c));
        x += 16;
    }
    if (x < width)
        Yuy2RowReference(dst + 2 * x, y0 + x, y1 + x, cb0 + x / 2, cb1 + x / 2, cr0 + x / 2, cr1 + x / 2, width - x);
}

} // namespace Nodratn2
