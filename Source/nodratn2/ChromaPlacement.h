#pragma once
// Vertical chroma placement on contribution lines, written once for 128- and
// 256-bit vectors (the latter where the including file is compiled for
// AVX2). Every intermediate stays inside 16 bits for contributions of either
// coefficient set (at most 8266 in magnitude, blue's). Internal linkage:
// each including file gets a copy for its own instruction set.
#include <immintrin.h>

#include <cstdint>
#include <utility>

namespace Nodratn2 {

enum class Placement { FrameNear, FrameFar, FieldNear, FieldFar };

namespace {

inline __m128i Add16(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
inline __m128i Sub16(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
template <int n>
inline __m128i Sra16(__m128i a) { return _mm_srai_epi16(a, n); }
inline __m128i Splat16(__m128i, std::int16_t v) { return _mm_set1_epi16(v); }
inline __m128i LoadV(const __m128i*, const std::int16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
inline void StoreV(std::int16_t* p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
#ifdef __AVX2__
inline __m256i Add16(__m256i a, __m256i b) { return _mm256_add_epi16(a, b); }
inline __m256i Sub16(__m256i a, __m256i b) { return _mm256_sub_epi16(a, b); }
template <int n>
inline __m256i Sra16(__m256i a) { return _mm256_srai_epi16(a, n); }
inline __m256i Splat16(__m256i, std::int16_t v) { return _mm256_set1_epi16(v); }
inline __m256i LoadV(const __m256i*, const std::int16_t* p)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}
inline void StoreV(std::int16_t* p, __m256i v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }
#endif

// Frame: (3a + b + 2) >> 2 for the row nearer a; blue (s +- d + 1) >> 1.
// Fields, x = a nearer: (4x + ((y - x) >> 1) + 2) >> 2 and
// (2(x + y) + ((y - x) >> 1) + 2) >> 2; blue (2x + ((y - x) >> 2) + 1) >> 1
// and (x + y + ((y - x) >> 2) + 1) >> 1.
template <Placement p, bool blue, class V>
inline V Place(V a, V b)
{
    const V one = Splat16(a, 1), two = Splat16(a, 2);
    if constexpr (p == Placement::FrameNear || p == Placement::FrameFar) {
        if constexpr (blue) {
            const V s = Add16(a, b), d = Sra16<1>(Sub16(a, b));
            return Sra16<1>(Add16(p == Placement::FrameNear ? Add16(s, d) : Sub16(s, d), one));
        }
        if constexpr (p == Placement::FrameFar) std::swap(a, b);
        return Sra16<2>(Add16(Add16(a, Add16(a, a)), Add16(b, two)));
    } else if constexpr (p == Placement::FieldNear) {
        if constexpr (blue) return Sra16<1>(Add16(Add16(Add16(a, a), Sra16<2>(Sub16(b, a))), one));
        const V a2 = Add16(a, a);
        return Sra16<2>(Add16(Add16(Add16(a2, a2), Sra16<1>(Sub16(b, a))), two));
    } else {
        const V s = Add16(a, b), d = Sub16(b, a);
        if constexpr (blue) return Sra16<1>(Add16(Add16(s, Sra16<2>(d)), one));
        return Sra16<2>(Add16(Add16(Add16(s, s), Sra16<1>(d)), two));
    }
}

// Places lines a and b into o over n samples, rounded up to whole vectors.
template <Placement p, bool blue, class V>
void PlaceLine(const std::int16_t* a, const std::int16_t* b, std::int16_t* o, int n)
{
    constexpr int kLanes = static_cast<int>(sizeof(V) / 2);
    for (int i = 0; i < n; i += kLanes)
        StoreV(o + i, Place<p, blue>(LoadV(static_cast<const V*>(nullptr), a + i), LoadV(static_cast<const V*>(nullptr), b + i)));
}

} // namespace
} // namespace Nodratn2
