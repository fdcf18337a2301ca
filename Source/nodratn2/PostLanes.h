#pragma once
// The deblocking edge filter on many lines at once, one per 16-bit lane, for
// 128- and 256-bit vectors (the latter where the including file is compiled
// for AVX2). Internal linkage: each including file gets its own copy.
#include "VectorLanes.h"

#include <cstdint>

namespace Nodratn2 {

// Settings saturated to 16 bits, which keeps every comparison with a sample
// difference (0..255) as it was.
struct EdgeSettings {
    int dbMode;
    std::int16_t division, threshold;
};

namespace {



template <class V>
inline V AbsDiff(V a, V b)
{
    const V d = Sub16(a, b);
    return Max16(d, Sub16(Splat16(d, 0), d));
}

template <class V>
inline V Clamp8(V v)
{
    return Min16(Max16(v, Splat16(v, 0)), Splat16(v, 255));
}

// FilterEdgeLine on every lane: p[0..9] across the edge between p[4] and
// p[5]; p[1..8] are rewritten.
template <class V>
void FilterEdgeLanes(V* p, const EdgeSettings& k)
{
    V g[9];
    for (int i = 0; i < 9; ++i) g[i] = AbsDiff(p[i + 1], p[i]);
    const V e = g[4], zero = Splat16(e, 0), ones = Gt16(Splat16(e, 1), zero);
    const V division = Splat16(e, k.division), threshold = Splat16(e, k.threshold);
    const V others = Add16(Add16(Add16(g[0], g[1]), Add16(g[2], g[3])), Add16(Add16(g[5], g[6]), Add16(g[7], g[8])));
    const V mean = Sra16<3>(Add16(others, Splat16(e, 4)));
    // Filtered where e >= g3, e >= g5, e > mean and e < division.
    const V skip = OrV(OrV(Gt16(g[3], e), Gt16(g[5], e)),
                       OrV(XorV(Gt16(e, mean), ones), XorV(Gt16(division, e), ones)));
    if (AllSet(skip)) return;
    const V t = Sra16<1>(AbsDiff(Add16(p[4], p[6]), Add16(p[3], p[5])));
    const V one = Splat16(e, 1), two = Splat16(e, 2);
    V a, strong = zero;
    if (k.dbMode == 1) {
        strong = AndNotV(skip, Gt16(g[2], threshold));
        for (int i = 3; i <= 6; ++i) strong = AndV(strong, Gt16(g[i], threshold));
        a = Sra16<1>(Add16(Sub16(e, t), one));
    } else if (k.dbMode == 2) {
        const V sum = Add16(e, t);
        const V low = Gt16(threshold, e);
        const V doubled = Sra16<2>(Add16(Add16(sum, sum), two));
        const V plain = Sra16<2>(Add16(sum, two));
        a = OrV(AndV(low, doubled), AndNotV(low, plain));
    } else {
        a = Sra16<2>(Add16(Add16(e, t), two));
    }
    V q[4];
    for (int i = 3; i <= 6; ++i) {
        const V curve = Sub16(Add16(p[i - 1], p[i + 1]), Add16(p[i], p[i]));
        q[i - 3] = Clamp8(Add16(p[i], Sra16<2>(Add16(curve, two))));
    }
    // s = a toward the higher side, nothing where skipped or filtered strongly.
    const V down = Gt16(p[4], p[5]);
    const V sv = AndNotV(OrV(skip, strong), Sub16(XorV(a, down), down));
    const V parts[4] = {sv, Sra16<1>(sv), Sra16<2>(sv), Sra16<3>(sv)};
    for (int shift = 0; shift < 4; ++shift) {
        p[4 - shift] = Clamp8(Add16(p[4 - shift], parts[shift]));
        p[5 + shift] = Clamp8(Sub16(p[5 + shift], parts[shift]));
    }
    for (int i = 3; i <= 6; ++i) p[i] = OrV(AndV(strong, q[i - 3]), AndNotV(strong, p[i]));
}

} // namespace
} // namespace Nodratn2
