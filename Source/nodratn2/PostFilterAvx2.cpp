// The post pass's edge filters in 256-bit lanes with the arithmetic of the
// 128-bit ones, so the bytes are the same: vertical edges sixteen rows at a
// time, horizontal edges sixteen columns a vector. Compiled for AVX2 alone;
// called only where the processor has it.
#include "PostLanes.h"
#include "Transpose.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace Nodratn2 {

// Widens each strip to 16 bits, transposes it so that one vector holds one column, filters in the
// store and transposes back. Returns how many rows from the top are done, a multiple of 16; the
// rows below are left as they were.
int VerticalEdgesAvx2(std::uint8_t* plane, int width, int height, const EdgeSettings& k)
{
    // Zero rows done, here or when the allocation fails, means the plane is untouched.
    if (width % 8) return 0;
    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    const std::size_t bytes = (static_cast<std::size_t>(width) + 8) * sizeof(__m256i);
    std::unique_ptr<void, Free> store(std::aligned_alloc(32, bytes));
    if (!store) return 0;
    auto* columns = static_cast<__m256i*>(store.get());
    const __m128i zero = _mm_setzero_si128();
    int y = 0;
    for (; y + 16 <= height; y += 16) {
        // Lane 0 holds rows 0-7 of the strip, lane 1 rows 8-15.
        std::uint8_t* strip = plane + static_cast<std::ptrdiff_t>(y) * width;
        const auto row = [&](int r, int x) { return strip + static_cast<std::ptrdiff_t>(r) * width + x; };
        for (int x = 0; x < width; x += 8) {
            __m256i* c = columns + x;
            for (int r = 0; r < 8; ++r) {
                const __m128i top = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row(r, x))), zero);
                const __m128i low =
                    _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row(r + 8, x))), zero);
                c[r] = _mm256_inserti128_si256(_mm256_castsi128_si256(top), low, 1);
            }
            Transpose8x8(c);
        }
        // p[0] is column x - 5 and p[9] column x + 4, hence the bound. Edges must go left to
        // right: edge 8 rewrites columns 4 to 11, and edge 16 then reads the filtered column 11 as
        // its p[0].
        for (int x = 8; x + 4 < width; x += 8) FilterEdgeLanes(columns + x - 5, k);
        for (int x = 0; x < width; x += 8) {
            __m256i c[8];
            for (int r = 0; r < 8; ++r) c[r] = columns[x + r];
            Transpose8x8(c);
            for (int r = 0; r < 8; ++r) {
                // The pack works within each lane, so row r ends in the low 8 bytes of lane 0 and
                // row r + 8 in those of lane 1.
                const __m256i packed = _mm256_packus_epi16(c[r], c[r]);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(row(r, x)), _mm256_castsi256_si128(packed));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(row(r + 8, x)), _mm256_extracti128_si256(packed, 1));
            }
        }
    }
    return y;
}

// Needs no transposing, as a row already lies along the vector. Returns how many columns from the
// left are done; up to 15 on the right stay unfiltered.
int HorizontalEdgesAvx2(std::uint8_t* plane, int width, int height, const EdgeSettings& k)
{
    const int columns = width & ~15;
    // With height 20 the edge at 16 is skipped, since its p[9] would be row 20.
    for (int y = 8; y + 4 < height; y += 8) {
        std::uint8_t* row = plane + static_cast<std::ptrdiff_t>(y) * width;
        for (int x = 0; x < columns; x += 16) {
            __m256i p[10];
            for (int i = 0; i < 10; ++i)
                p[i] = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + (i - 5) * width + x)));
            FilterEdgeLanes(p, k);
            for (int i = 1; i < 9; ++i) {
                // The pack leaves columns 0-7 in quadword 0 and 8-15 in quadword 2; 0x08 brings
                // the two together.
                const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(p[i], p[i]), 0x08);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row + (i - 5) * width + x), _mm256_castsi256_si128(packed));
            }
        }
    }
    return columns;
}

} // namespace Nodratn2
