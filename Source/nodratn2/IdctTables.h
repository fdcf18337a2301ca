#pragma once
// Fixed-point basis of the 8-point inverse transform: kBasis[j][k] is
// 2^14 * sqrt(2) * C(j) * cos((2k + 1) j pi / 16), C(0) = 1/sqrt(2), so that
// frequency j contributes kBasis[j][k] * F(j) to sample k. Both passes use
// it; the first keeps 14 fraction bits less, the second 20, which together
// with the input's factor 8 gives the stored samples' (v + 32) >> 6.
#include <cstdint>

namespace Nodratn2 {

inline constexpr std::int32_t kCos[9] = {23170, 22725, 21407, 19266, 16384, 12873, 8867, 4520, 0};

constexpr std::int32_t BasisValue(int j, int k)
{
    if (j == 0) return 16384;
    int a = ((2 * k + 1) * j) % 32;
    if (a > 16) a = 32 - a;
    return a <= 8 ? kCos[a] : -kCos[16 - a];
}

struct BasisTable {
    std::int32_t v[8][8];
};

constexpr BasisTable MakeBasis()
{
    BasisTable t{};
    for (int j = 0; j < 8; ++j)
        for (int k = 0; k < 8; ++k) t.v[j][k] = BasisValue(j, k);
    return t;
}

inline constexpr BasisTable kBasis = MakeBasis();
inline constexpr int kFirstPassShift = 14;
inline constexpr int kSecondPassShift = 20;

// Internal linkage: this header is also compiled for AVX2, and no copy of a
// function from there may serve the other files.
static inline std::int16_t Saturate16(std::int32_t v)
{
    return static_cast<std::int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

} // namespace Nodratn2
