#pragma once
// Vertical chroma placement on contribution lines, written once for 128- and
// 256-bit vectors (the latter where the including file is compiled for
// AVX2). Every intermediate stays inside 16 bits for contributions of either
// coefficient set (at most 8266 in magnitude, blue's). Internal linkage:
// each including file gets a copy for its own instruction set.
#include "VectorLanes.h"

#include <cstdint>
#include <utility>

namespace Nodratn2 {

enum class Placement { FrameNear, FrameFar, FieldNear, FieldFar };

namespace {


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
