#pragma once
// The vector transform shared by the SSE2 and the AVX2 kernel sets: each
// including file supplies its pass (P::Run) and gets its own copy of all
// of this (internal linkage), compiled for its own instruction set.
#include "IdctTables.h"
#include "Transpose.h"

#include <immintrin.h>

#include <cstdint>

namespace Nodratn2 {
namespace {

// Eight bytes to or from the high half of a vector at any address (movhps).
// The double-typed forms dereference a double*, whose alignment the
// picture rows do not have.
inline void StoreHigh8(std::uint8_t* p, __m128i v)
{
    _mm_storeh_pi(reinterpret_cast<__m64*>(p), _mm_castsi128_ps(v));
}

inline __m128i LoadHigh8(__m128i low, const std::uint8_t* p)
{
    return _mm_castps_si128(_mm_loadh_pi(_mm_castsi128_ps(low), reinterpret_cast<const __m64*>(p)));
}

// Pairs of basis values as the multiply-adds take them, (j, j + 2) for
// output k, repeated over eight 32-bit lanes: loads, not a function call,
// on the transform's path. even: (j 0, 2), (j 4, 6); odd: (j 1, 3), (j 5, 7).
struct PassConstants {
    alignas(32) std::int32_t even[4][2][8];
    alignas(32) std::int32_t odd[4][2][8];
};

constexpr std::int32_t Pair(std::int32_t low, std::int32_t high)
{
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(high) << 16) |
                                     (static_cast<std::uint32_t>(low) & 0xFFFF));
}

constexpr PassConstants MakePassConstants()
{
    PassConstants p{};
    for (int k = 0; k < 4; ++k)
        for (int lane = 0; lane < 8; ++lane) {
            p.even[k][0][lane] = Pair(kBasis.v[0][k], kBasis.v[2][k]);
            p.even[k][1][lane] = Pair(kBasis.v[4][k], kBasis.v[6][k]);
            p.odd[k][0][lane] = Pair(kBasis.v[1][k], kBasis.v[3][k]);
            p.odd[k][1][lane] = Pair(kBasis.v[5][k], kBasis.v[7][k]);
        }
    return p;
}

alignas(32) inline constexpr PassConstants kPass = MakePassConstants();

inline __m128i Constant128(const std::int32_t* lanes)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
}

// The 32-bit lane operations of a pass, for one block in 128-bit vectors
// and, where the including file is compiled for AVX2, two blocks side by
// side in 256-bit ones (a block per 128-bit half).
inline __m128i Madd(__m128i a, __m128i b) { return _mm_madd_epi16(a, b); }
inline __m128i Add32(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
inline __m128i Sub32(__m128i a, __m128i b) { return _mm_sub_epi32(a, b); }
template <int n>
inline __m128i Sra32(__m128i a) { return _mm_srai_epi32(a, n); }
inline __m128i Packs32(__m128i a, __m128i b) { return _mm_packs_epi32(a, b); }
inline __m128i Low16(__m128i a, __m128i b) { return _mm_unpacklo_epi16(a, b); }
inline __m128i High16(__m128i a, __m128i b) { return _mm_unpackhi_epi16(a, b); }
inline __m128i Low64(__m128i a, __m128i b) { return _mm_unpacklo_epi64(a, b); }
inline __m128i High64(__m128i a, __m128i b) { return _mm_unpackhi_epi64(a, b); }
inline __m128i Splat32(__m128i, std::int32_t v) { return _mm_set1_epi32(v); }
inline __m128i Lanes(__m128i, const std::int32_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Zero(__m128i) { return _mm_setzero_si128(); }
// Row i of the stored block, and of the one after it for two blocks.
inline __m128i BlockRow(__m128i, const std::int16_t* block, int i)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(block) + i);
}
// The i-th vector of the block(s) to zero.
inline void Clear(__m128i, std::int16_t* block, int i)
{
    _mm_store_si128(reinterpret_cast<__m128i*>(block) + i, _mm_setzero_si128());
}
#ifdef __AVX2__
inline void Clear(__m256i, std::int16_t* block, int i)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(block) + i, _mm256_setzero_si256());
}
inline __m256i Madd(__m256i a, __m256i b) { return _mm256_madd_epi16(a, b); }
inline __m256i Add32(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
inline __m256i Sub32(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
template <int n>
inline __m256i Sra32(__m256i a) { return _mm256_srai_epi32(a, n); }
inline __m256i Packs32(__m256i a, __m256i b) { return _mm256_packs_epi32(a, b); }
inline __m256i Low16(__m256i a, __m256i b) { return _mm256_unpacklo_epi16(a, b); }
inline __m256i High16(__m256i a, __m256i b) { return _mm256_unpackhi_epi16(a, b); }
inline __m256i Low64(__m256i a, __m256i b) { return _mm256_unpacklo_epi64(a, b); }
inline __m256i High64(__m256i a, __m256i b) { return _mm256_unpackhi_epi64(a, b); }
inline __m256i Splat32(__m256i, std::int32_t v) { return _mm256_set1_epi32(v); }
inline __m256i Lanes(__m256i, const std::int32_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
inline __m256i Zero(__m256i) { return _mm256_setzero_si256(); }
inline __m256i BlockRow(__m256i, const std::int16_t* block, int i)
{
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(block + 64) + i,
                               reinterpret_cast<const __m128i*>(block) + i);
}
#endif

// out[k] = sat16((sum_j basis[j][k] * in[j] + round) >> shift), lane by
// lane. Half: in[4..7] are zero.
template <int Shift, bool Half, class V>
[[gnu::always_inline]] inline void ColumnPass(const V* in, V* out)
{
    const V round = Splat32(V(), 1 << (Shift - 1));
    const V e0l = Low16(in[0], in[2]), e0h = High16(in[0], in[2]);
    const V o0l = Low16(in[1], in[3]), o0h = High16(in[1], in[3]);
    V e1l = Zero(V()), e1h = e1l, o1l = e1l, o1h = e1l;
    if (!Half) {
        e1l = Low16(in[4], in[6]);
        e1h = High16(in[4], in[6]);
        o1l = Low16(in[5], in[7]);
        o1h = High16(in[5], in[7]);
    }
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        const V ce0 = Lanes(V(), kPass.even[k][0]), co0 = Lanes(V(), kPass.odd[k][0]);
        V el = Madd(e0l, ce0);
        V eh = Madd(e0h, ce0);
        V ol = Madd(o0l, co0);
        V oh = Madd(o0h, co0);
        if (!Half) {
            const V ce1 = Lanes(V(), kPass.even[k][1]), co1 = Lanes(V(), kPass.odd[k][1]);
            el = Add32(el, Madd(e1l, ce1));
            eh = Add32(eh, Madd(e1h, ce1));
            ol = Add32(ol, Madd(o1l, co1));
            oh = Add32(oh, Madd(o1h, co1));
        }
        el = Add32(el, round);
        eh = Add32(eh, round);
        out[k] = Packs32(Sra32<Shift>(Add32(el, ol)), Sra32<Shift>(Add32(eh, oh)));
        out[7 - k] = Packs32(Sra32<Shift>(Sub32(el, ol)), Sra32<Shift>(Sub32(eh, oh)));
    }
}

// A block in 128-bit vectors (or two in 256-bit ones), eight lanes a vector.
struct Pass128 {
    template <int Shift, bool Half, class V>
    [[gnu::always_inline]] static void Run(const V* in, V* out)
    {
        ColumnPass<Shift, Half>(in, out);
    }
};

// The eight rows of samples (row = vertical position) of a block, or in
// 256-bit vectors of two consecutive blocks (the first in the low halves);
// the blocks are cleared.
template <class P, class V>
[[gnu::always_inline]] inline void Transform(std::int16_t* block, V* rows, std::uint32_t mask)
{
    V l[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) l[i] = BlockRow(V(), block, i);
    // Plain stores: written as a loop of narrower ones, the compiler turns
    // them into a string instruction that costs more than the whole first pass.
    Clear(V(), block, 0);
    Clear(V(), block, 1);
    Clear(V(), block, 2);
    Clear(V(), block, 3);
    Clear(V(), block, 4);
    Clear(V(), block, 5);
    Clear(V(), block, 6);
    Clear(V(), block, 7);
    // Register u holds F(0..7, u): the quadrant-transposed layout gives the
    // first four vertical frequencies in the low halves of rows 0-3 and the
    // last four in the low halves of rows 4-7.
    V m[8];
#pragma GCC unroll 4
    for (int r = 0; r < 4; ++r) {
        m[r] = Low64(l[r], l[r + 4]);
        m[r + 4] = High64(l[r], l[r + 4]);
    }
    V t[8];
    // Columns 4-7 of the layout hold the horizontal frequencies 4-7: when
    // all are zero the first pass has half the products (exactly).
    if (mask & 0xAAAA)
        P::template Run<kFirstPassShift, false>(m, t);
    else
        P::template Run<kFirstPassShift, true>(m, t);
    Transpose8x8(t);
    if (mask & 0xFF00)
        P::template Run<kSecondPassShift, false>(t, rows);
    else
        P::template Run<kSecondPassShift, true>(t, rows);
}

inline bool DcOnly(const std::int16_t* block, std::uint32_t mask)
{
    return mask == 1 && block[1] == 0 && block[2] == 0 && block[3] == 0;
}

template <class P>
void IdctPut(std::int16_t* block, std::uint8_t* dst, int stride, std::uint32_t mask)
{
    if (DcOnly(block, mask)) {
        const int v = (block[0] + 32) >> 6;
        block[0] = 0;
        const std::uint8_t b = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        const __m128i fill = _mm_set1_epi8(static_cast<char>(b));
#pragma GCC unroll 8
        for (int y = 0; y < 8; ++y) _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + y * stride), fill);
        return;
    }
    __m128i rows[8];
    Transform<P>(block, rows, mask);
#pragma GCC unroll 4
    for (int y = 0; y < 8; y += 2) {
        const __m128i p = _mm_packus_epi16(rows[y], rows[y + 1]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + y * stride), p);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (y + 1) * stride), _mm_srli_si128(p, 8));
    }
}

template <class P>
void IdctAdd(std::int16_t* block, std::uint8_t* dst, int stride, const std::uint8_t* pred, int predStride,
                 std::uint32_t mask)
{
    __m128i rows[8];
    if (DcOnly(block, mask)) {
        const __m128i v = _mm_set1_epi16(static_cast<short>((block[0] + 32) >> 6));
        block[0] = 0;
#pragma GCC unroll 8
        for (int y = 0; y < 8; ++y) rows[y] = v;
    } else {
        Transform<P>(block, rows, mask);
    }
    const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 4
    for (int y = 0; y < 8; y += 2) {
        const __m128i p0 =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pred + y * predStride)), zero);
        const __m128i p1 =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pred + (y + 1) * predStride)), zero);
        const __m128i s = _mm_packus_epi16(_mm_adds_epi16(p0, rows[y]), _mm_adds_epi16(p1, rows[y + 1]));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + y * stride), s);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (y + 1) * stride), _mm_srli_si128(s, 8));
    }
}

} // namespace
} // namespace Nodratn2
