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

// The eight rows of samples (row = vertical position); the block is cleared.
template <class P>
[[gnu::always_inline]] inline void Transform(std::int16_t* block, __m128i* rows, std::uint32_t mask)
{
    __m128i l[8];
    for (int i = 0; i < 8; ++i) l[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(block) + i);
    const __m128i zero = _mm_setzero_si128();
    // Eight plain stores: written as a loop, the compiler turns them into a
    // string instruction that costs more than the whole first pass.
    __m128i* b = reinterpret_cast<__m128i*>(block);
    _mm_store_si128(b + 0, zero);
    _mm_store_si128(b + 1, zero);
    _mm_store_si128(b + 2, zero);
    _mm_store_si128(b + 3, zero);
    _mm_store_si128(b + 4, zero);
    _mm_store_si128(b + 5, zero);
    _mm_store_si128(b + 6, zero);
    _mm_store_si128(b + 7, zero);
    // Register u holds F(0..7, u): the quadrant-transposed layout gives the
    // first four vertical frequencies in the low halves of rows 0-3 and the
    // last four in the low halves of rows 4-7.
    __m128i m[8];
    for (int r = 0; r < 4; ++r) {
        m[r] = _mm_unpacklo_epi64(l[r], l[r + 4]);
        m[r + 4] = _mm_unpackhi_epi64(l[r], l[r + 4]);
    }
    __m128i t[8];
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
        for (int y = 0; y < 8; ++y) _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + y * stride), fill);
        return;
    }
    __m128i rows[8];
    Transform<P>(block, rows, mask);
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
        for (int y = 0; y < 8; ++y) rows[y] = v;
    } else {
        Transform<P>(block, rows, mask);
    }
    const __m128i zero = _mm_setzero_si128();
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
