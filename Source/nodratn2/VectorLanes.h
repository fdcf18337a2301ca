/*
 * Gives vector code one set of names for both widths, so that the same template can run on 8 or 16
 * lanes, with the argument types choosing the overload. The functions keep no state and mostly
 * wrap one intrinsic each. Internal linkage matters because merged inline copies could bring AVX2
 * instructions into code meant for lesser processors.
 */
#pragma once
// The 16-bit lane operations the vector steps are written with, for 128-bit
// vectors and, where the including file is compiled for AVX2, 256-bit ones.
// Internal linkage: each including file gets a copy for its instruction set.
#include <immintrin.h>

#include <cstdint>

namespace Nodratn2 {
namespace {

// Addition and subtraction wrap instead of saturating: 32767 + 1 gives -32768.
inline __m128i Add16(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
inline __m128i Sub16(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
// Copies the sign in, so it rounds towards minus infinity: -3 shifted by 1 is -2.
template <int n>
inline __m128i Sra16(__m128i a) { return _mm_srai_epi16(a, n); }
// The unnamed first argument only selects the width, as overloads cannot differ by return type
// alone.
inline __m128i Splat16(__m128i, std::int16_t v) { return _mm_set1_epi16(v); }
// The first pointer is never read. p must be 16-byte aligned, as for StoreV; the 256-bit forms
// need 32.
inline __m128i LoadV(const __m128i*, const std::int16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
inline void StoreV(std::int16_t* p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m128i Max16(__m128i a, __m128i b) { return _mm_max_epi16(a, b); }
inline __m128i Min16(__m128i a, __m128i b) { return _mm_min_epi16(a, b); }
// Signed compare; a true lane becomes 0xFFFF, ready as a mask.
inline __m128i Gt16(__m128i a, __m128i b) { return _mm_cmpgt_epi16(a, b); }
inline __m128i AndV(__m128i a, __m128i b) { return _mm_and_si128(a, b); }
inline __m128i OrV(__m128i a, __m128i b) { return _mm_or_si128(a, b); }
// Inverts a, not b, so the mask goes first.
inline __m128i AndNotV(__m128i a, __m128i b) { return _mm_andnot_si128(a, b); }
inline __m128i XorV(__m128i a, __m128i b) { return _mm_xor_si128(a, b); }
inline bool AllSet(__m128i m) { return _mm_movemask_epi8(m) == 0xFFFF; }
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
inline __m256i Max16(__m256i a, __m256i b) { return _mm256_max_epi16(a, b); }
inline __m256i Min16(__m256i a, __m256i b) { return _mm256_min_epi16(a, b); }
inline __m256i Gt16(__m256i a, __m256i b) { return _mm256_cmpgt_epi16(a, b); }
inline __m256i AndV(__m256i a, __m256i b) { return _mm256_and_si256(a, b); }
inline __m256i OrV(__m256i a, __m256i b) { return _mm256_or_si256(a, b); }
inline __m256i AndNotV(__m256i a, __m256i b) { return _mm256_andnot_si256(a, b); }
inline __m256i XorV(__m256i a, __m256i b) { return _mm256_xor_si256(a, b); }
// All 32 mask bits set read as int -1.
inline bool AllSet(__m256i m) { return _mm256_movemask_epi8(m) == -1; }
#endif

} // namespace
} // namespace Nodratn2
