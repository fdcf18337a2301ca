#pragma once
// The deblocking edge filter on many lines at once, one per 16-bit lane, for
// 128- and 256-bit vectors (the latter where the including file is compiled
// for AVX2). Internal linkage: each including file gets its own copy.
#include <immintrin.h>

#include <cstdint>

namespace Nodratn2 {

// Settings saturated to 16 bits, which keeps every comparison with a sample
// difference (0..255) as it was.
struct EdgeSettings {
    int dbMode;
    std::int16_t division, threshold;
};

namespace {

inline __m128i Max16(__m128i a, __m128i b) { return _mm_max_epi16(a, b); }
inline __m128i Min16(__m128i a, __m128i b) { return _mm_min_epi16(a, b); }
inline __m128i Gt16(__m128i a, __m128i b) { return _mm_cmpgt_epi16(a, b); }
inline __m128i AndV(__m128i a, __m128i b) { return _mm_and_si128(a, b); }
inline __m128i OrV(__m128i a, __m128i b) { return _mm_or_si128(a, b); }
inline __m128i AndNotV(__m128i a, __m128i b) { return _mm_andnot_si128(a, b); }
inline __m128i XorV(__m128i a, __m128i b) { return _mm_xor_si128(a, b); }
inline __m128i Sub16V(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
inline __m128i Add16V(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
template <int n>
inline __m128i Sra16V(__m128i a) { return _mm_srai_epi16(a, n); }
inline __m128i Set16(__m128i, int v) { return _mm_set1_epi16(static_cast<std::int16_t>(v)); }
inline bool AllSet(__m128i m) { return _mm_movemask_epi8(m) == 0xFFFF; }
#ifdef __AVX2__
inline __m256i Max16(__m256i a, __m256i b) { return _mm256_max_epi16(a, b); }
inline __m256i Min16(__m256i a, __m256i b) { return _mm256_min_epi16(a, b); }
inline __m256i Gt16(__m256i a, __m256i b) { return _mm256_cmpgt_epi16(a, b); }
inline __m256i AndV(__m256i a, __m256i b) { return _mm256_and_si256(a, b); }
inline __m256i OrV(__m256i a, __m256i b) { return _mm256_or_si256(a, b); }
inline __m256i AndNotV(__m256i a, __m256i b) { return _mm256_andnot_si256(a, b); }
inline __m256i XorV(__m256i a, __m256i b) { return _mm256_xor_si256(a, b); }
inline __m256i Sub16V(__m256i a, __m256i b) { return _mm256_sub_epi16(a, b); }
inline __m256i Add16V(__m256i a, __m256i b) { return _mm256_add_epi16(a, b); }
template <int n>
inline __m256i Sra16V(__m256i a) { return _mm256_srai_epi16(a, n); }
inline __m256i Set16(__m256i, int v) { return _mm256_set1_epi16(static_cast<std::int16_t>(v)); }
inline bool AllSet(__m256i m) { return _mm256_movemask_epi8(m) == -1; }
#endif


template <class V>
inline V AbsDiff(V a, V b)
{
    const V d = Sub16V(a, b);
    return Max16(d, Sub16V(Set16(d, 0), d));
}

template <class V>
inline V Clamp8(V v)
{
    return Min16(Max16(v, Set16(v, 0)), Set16(v, 255));
}

// FilterEdgeLine on every lane: p[0..9] across the edge between p[4] and
// p[5]; p[1..8] are rewritten.
template <class V>
void FilterEdgeLanes(V* p, const EdgeSettings& k)
{
    V g[9];
    for (int i = 0; i < 9; ++i) g[i] = AbsDiff(p[i + 1], p[i]);
    const V e = g[4], zero = Set16(e, 0), ones = Gt16(Set16(e, 1), zero);
    const V division = Set16(e, k.division), threshold = Set16(e, k.threshold);
    const V others = Add16V(Add16V(Add16V(g[0], g[1]), Add16V(g[2], g[3])), Add16V(Add16V(g[5], g[6]), Add16V(g[7], g[8])));
    const V mean = Sra16V<3>(Add16V(others, Set16(e, 4)));
    // Filtered where e >= g3, e >= g5, e > mean and e < division.
    const V skip = OrV(OrV(Gt16(g[3], e), Gt16(g[5], e)),
                       OrV(XorV(Gt16(e, mean), ones), XorV(Gt16(division, e), ones)));
    if (AllSet(skip)) return;
    const V t = Sra16V<1>(AbsDiff(Add16V(p[4], p[6]), Add16V(p[3], p[5])));
    const V one = Set16(e, 1), two = Set16(e, 2);
    V a, strong = zero;
    if (k.dbMode == 1) {
        strong = AndNotV(skip, Gt16(g[2], threshold));
        for (int i = 3; i <= 6; ++i) strong = AndV(strong, Gt16(g[i], threshold));
        a = Sra16V<1>(Add16V(Sub16V(e, t), one));
    } else if (k.dbMode == 2) {
        const V sum = Add16V(e, t);
        const V low = Gt16(threshold, e);
        const V doubled = Sra16V<2>(Add16V(Add16V(sum, sum), two));
        const V plain = Sra16V<2>(Add16V(sum, two));
        a = OrV(AndV(low, doubled), AndNotV(low, plain));
    } else {
        a = Sra16V<2>(Add16V(Add16V(e, t), two));
    }
    V q[4];
    for (int i = 3; i <= 6; ++i) {
        const V curve = Sub16V(Add16V(p[i - 1], p[i + 1]), Add16V(p[i], p[i]));
        q[i - 3] = Clamp8(Add16V(p[i], Sra16V<2>(Add16V(curve, two))));
    }
    // s = a toward the higher side, nothing where skipped or filtered strongly.
    const V down = Gt16(p[4], p[5]);
    const V sv = AndNotV(OrV(skip, strong), Sub16V(XorV(a, down), down));
    const V parts[4] = {sv, Sra16V<1>(sv), Sra16V<2>(sv), Sra16V<3>(sv)};
    for (int shift = 0; shift < 4; ++shift) {
        p[4 - shift] = Clamp8(Add16V(p[4 - shift], parts[shift]));
        p[5 + shift] = Clamp8(Sub16V(p[5 + shift], parts[shift]));
    }
    for (int i = 3; i <= 6; ++i) p[i] = OrV(AndV(strong, q[i - 3]), AndNotV(strong, p[i]));
}

} // namespace
} // namespace Nodratn2
