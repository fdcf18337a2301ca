// The converter's steps in 256-bit lanes with the arithmetic of the 128-bit
// ones, so the bytes are the same: chroma placement, contributions (16
// samples a step) and the RGB32 row (32 pixels a step). Compiled for AVX2
// alone; called only where the processor has it.
#include "ChromaPlacement.h"

#include <immintrin.h>

#include <cstdint>

namespace Nodratn2 {

void PlaceLineAvx2(Placement p, bool blue, const std::int16_t* a, const std::int16_t* b, std::int16_t* o, int n)
{
    switch (p) {
    case Placement::FrameNear:
        return blue ? PlaceLine<Placement::FrameNear, true, __m256i>(a, b, o, n)
                    : PlaceLine<Placement::FrameNear, false, __m256i>(a, b, o, n);
    case Placement::FrameFar:
        return blue ? PlaceLine<Placement::FrameFar, true, __m256i>(a, b, o, n)
                    : PlaceLine<Placement::FrameFar, false, __m256i>(a, b, o, n);
    case Placement::FieldNear:
        return blue ? PlaceLine<Placement::FieldNear, true, __m256i>(a, b, o, n)
                    : PlaceLine<Placement::FieldNear, false, __m256i>(a, b, o, n);
    case Placement::FieldFar:
        return blue ? PlaceLine<Placement::FieldFar, true, __m256i>(a, b, o, n)
                    : PlaceLine<Placement::FieldFar, false, __m256i>(a, b, o, n);
    }
}

// factors: Kr, Kgr, Kgb, Kb. Interleaved (Cr', Cb') pairs against (Kr, 0),
// (Kgr, Kgb) and (0, Kb); lines: red, green, blue.
int ContributionsAvx2(const std::uint8_t* cb, const std::uint8_t* cr, int count, std::int16_t* const* lines,
                      const int* factors)
{
    const auto pair = [](int low, int high) {
        return _mm256_set1_epi32(static_cast<std::int32_t>((static_cast<std::uint32_t>(low) & 0xFFFF) |
                                                           (static_cast<std::uint32_t>(high) << 16)));
    };
    const __m256i k[3] = {pair(factors[0], 0), pair(factors[1], factors[2]), pair(0, factors[3])};
    const __m256i add[3] = {_mm256_setzero_si256(), _mm256_set1_epi32(128), _mm256_setzero_si256()};
    const __m256i bias = _mm256_set1_epi16(128);
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i u = _mm256_sub_epi16(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + i))), bias);
        const __m256i v = _mm256_sub_epi16(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + i))), bias);
        // Within lanes: samples 0-3 and 8-11 low, 4-7 and 12-15 high; the
        // pack puts them back in order.
        const __m256i lo = _mm256_unpacklo_epi16(v, u), hi = _mm256_unpackhi_epi16(v, u);
        for (int c = 0; c < 3; ++c) {
            const __m256i l = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(lo, k[c]), add[c]), 8);
            const __m256i h = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(hi, k[c]), add[c]), 8);
            _mm256_store_si256(reinterpret_cast<__m256i*>(lines[c] + i), _mm256_packs_epi32(l, h));
        }
    }
    return i;
}

int Rgb32RowAvx2(const std::uint8_t* y, int samples, const std::int16_t* const* c, std::uint8_t* out, int gain,
                 int offset)
{
    const __m256i zero = _mm256_setzero_si256(), gainV = _mm256_set1_epi16(static_cast<std::int16_t>(gain));
    const __m256i offsetV = _mm256_set1_epi16(static_cast<std::int16_t>(offset));
    const auto luma = [&](__m256i v) {
        const __m256i t = _mm256_mulhi_epi16(_mm256_slli_epi16(v, 7), gainV);
        return _mm256_sub_epi16(_mm256_add_epi16(t, t), offsetV);
    };
    int i = 0;
    for (; i + 16 <= samples; i += 16) {
        // Per 128-bit lane the halves hold pixels 0-15 and 16-31; unpacking
        // within lanes keeps luma and chroma of the same pixels together.
        const __m256i yv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + 2 * i));
        const __m256i tlo = luma(_mm256_unpacklo_epi8(yv, zero)), thi = luma(_mm256_unpackhi_epi8(yv, zero));
        __m256i comp[3];
        for (int k = 0; k < 3; ++k) {
            // Samples 0-7 and 8-15 go to the lanes of pixels 0-15 and 16-31.
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c[k] + i));
            const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c[k] + i + 1));
            const __m256i even = _mm256_add_epi16(a, a), odd = _mm256_add_epi16(a, n);
            comp[k] = _mm256_packus_epi16(
                _mm256_srai_epi16(_mm256_adds_epi16(tlo, _mm256_unpacklo_epi16(even, odd)), 6),
                _mm256_srai_epi16(_mm256_adds_epi16(thi, _mm256_unpackhi_epi16(even, odd)), 6));
        }
        const __m256i bgLo = _mm256_unpacklo_epi8(comp[2], comp[1]), bgHi = _mm256_unpackhi_epi8(comp[2], comp[1]);
        const __m256i r0Lo = _mm256_unpacklo_epi8(comp[0], zero), r0Hi = _mm256_unpackhi_epi8(comp[0], zero);
        // Lane 0: pixels 0-3, 4-7, 8-11, 12-15; lane 1: the same plus 16.
        const __m256i q0 = _mm256_unpacklo_epi16(bgLo, r0Lo), q1 = _mm256_unpackhi_epi16(bgLo, r0Lo);
        const __m256i q2 = _mm256_unpacklo_epi16(bgHi, r0Hi), q3 = _mm256_unpackhi_epi16(bgHi, r0Hi);
        auto* o = reinterpret_cast<__m256i*>(out + 8 * i);
        _mm256_storeu_si256(o, _mm256_permute2x128_si256(q0, q1, 0x20));
        _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(q2, q3, 0x20));
        _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(q0, q1, 0x31));
        _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(q2, q3, 0x31));
    }
    return i;
}

} // namespace Nodratn2
