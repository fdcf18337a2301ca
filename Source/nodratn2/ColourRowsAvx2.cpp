// The RGB32 row step in 256-bit lanes: 32 pixels (16 chroma samples) at a
// time with the arithmetic of the 128-bit step, so the bytes are the same.
// Compiled for AVX2 alone; called only where the processor has it.
#include <immintrin.h>

#include <cstdint>

namespace Nodratn2 {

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
