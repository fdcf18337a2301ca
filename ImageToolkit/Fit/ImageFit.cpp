#include "ImageFit.h"

#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

int absHeight(const TImage& p)
{
    return p.GetHeight() < 0 ? -p.GetHeight() : p.GetHeight();
}

// A line of 24-bit pixels: first byte and the distance between pixels.
struct Line {
    BYTE* base;
    std::ptrdiff_t step;
    BYTE* at(int i) const { return base + i * step; }
};

// Keeps the floating-point unit rounding to nearest for a call and puts the
// caller's mode back afterwards.
class NearestRounding {
public:
    NearestRounding() : m_saved(std::fegetround()) { std::fesetround(FE_TONEAREST); }
    ~NearestRounding() { std::fesetround(m_saved); }

private:
    int m_saved;
};

// Adds 0.5 and truncates toward zero: -4096 becomes -4095.
int roundHalfUpTowardZero(double v)
{
    return static_cast<int>(v + 0.5);
}

// The source pixels and weights of every target pixel of a reduction from
// N to n on the common grid of both lengths; the weights of one target
// pixel add up to b.
struct ReducePlan {
    long long b = 1;
    std::vector<int> first; // n + 1 offsets into the two lists below
    std::vector<int> index;
    std::vector<long long> weight;
};

ReducePlan reducePlan(int N, int n)
{
    ReducePlan plan;
    const long long g = GreatestCommonDivisor(N, n);
    const long long L = static_cast<long long>(N) / g * n; // least common multiple
    const long long a = L / N; // grid units per source pixel
    const long long b = L / n; // grid units per target pixel
    plan.b = b;
    long long c = 0;
    int p = 0;
    auto add = [&](long long w) {
        plan.index.push_back(p < N ? p : N - 1);
        plan.weight.push_back(w);
    };
    for (int j = 0; j < n; ++j) {
        plan.first.push_back(static_cast<int>(plan.index.size()));
        if (c > 0) {
            add(c);
            ++p;
        }
        while (c + a <= b) {
            add(a);
            ++p;
            c += a;
        }
        if (c < b) {
            add(b - c);
            c += a;
        }
        c -= b;
    }
    plan.first.push_back(static_cast<int>(plan.index.size()));
    return plan;
}

// floor(x / b) for every x up to 255 b as one multiply and one shift: with
// 2^s above 255 b^2, the error of the rounded-up reciprocal stays below the
// 1/b that separates x / b from the next whole number.
struct Divider {
    std::uint32_t m = 1;
    int s = 0;
    explicit Divider(std::uint32_t b)
    {
        while ((1ull << s) <= 255ull * b * b) ++s;
        m = static_cast<std::uint32_t>((1ull << s) / b + 1);
    }
    BYTE operator()(std::uint32_t x) const { return static_cast<BYTE>(static_cast<std::uint64_t>(x) * m >> s); }
};

// Beyond this many grid units per target pixel the sums could leave 32 bits
// and the reciprocal 32 bits; such reductions keep the plain 64-bit lines.
constexpr long long kFlatLimit = 1ll << 22;

// A reduction plan laid out for the inner loops: every target pixel reads
// the same number of neighbouring source pixels from its own start, unused
// places weighing nothing. The sums are those of the plan it comes from.
struct FlatPlan {
    int taps = 0;
    std::vector<int> start;
    std::vector<std::uint32_t> weight; // taps per target pixel
    Divider divide{1};
};

bool flatFits(int N, int n)
{
    return static_cast<long long>(N) / GreatestCommonDivisor(N, n) <= kFlatLimit;
}

FlatPlan flatPlan(int N, int n)
{
    const ReducePlan plan = reducePlan(N, n);
    FlatPlan flat;
    flat.divide = Divider(static_cast<std::uint32_t>(plan.b));
    for (int j = 0; j < n; ++j) {
        const auto [lo, hi] =
            std::minmax_element(plan.index.begin() + plan.first[j], plan.index.begin() + plan.first[j + 1]);
        flat.taps = std::max(flat.taps, *hi - *lo + 1);
    }
    flat.taps = std::min(flat.taps, N);
    const auto K = static_cast<std::size_t>(flat.taps);
    flat.start.resize(static_cast<std::size_t>(n));
    flat.weight.assign(K * static_cast<std::size_t>(n), 0);
    for (int j = 0; j < n; ++j) {
        const int lo = *std::min_element(plan.index.begin() + plan.first[j], plan.index.begin() + plan.first[j + 1]);
        const int first = std::min(lo, N - flat.taps);
        flat.start[static_cast<std::size_t>(j)] = first;
        for (int k = plan.first[j]; k < plan.first[j + 1]; ++k)
            flat.weight[K * static_cast<std::size_t>(j) + static_cast<std::size_t>(plan.index[k] - first)] +=
                static_cast<std::uint32_t>(plan.weight[k]);
    }
    return flat;
}

// One row of 24-bit pixels reduced in width; the tap count fixed at compile
// time for the common reductions lets the compiler unroll the sums.
template <int K>
void reduceRowFixed(const BYTE* in, BYTE* out, const FlatPlan& plan, int n, int taps)
{
    const int count = K > 0 ? K : taps;
    const std::uint32_t* w = plan.weight.data();
    const int* start = plan.start.data();
    const Divider divide = plan.divide;
    for (int j = 0; j < n; ++j, w += count) {
        const BYTE* p = in + 3 * start[j];
        std::uint32_t a0 = 0, a1 = 0, a2 = 0;
        for (int k = 0; k < count; ++k) {
            a0 += w[k] * p[3 * k];
            a1 += w[k] * p[3 * k + 1];
            a2 += w[k] * p[3 * k + 2];
        }
        out[3 * j] = divide(a0);
        out[3 * j + 1] = divide(a1);
        out[3 * j + 2] = divide(a2);
    }
}

using RowReducer = void (*)(const BYTE*, BYTE*, const FlatPlan&, int, int);

RowReducer rowReducer(int taps)
{
    switch (taps) {
    case 1: return reduceRowFixed<1>;
    case 2: return reduceRowFixed<2>;
    case 3: return reduceRowFixed<3>;
    case 4: return reduceRowFixed<4>;
    case 5: return reduceRowFixed<5>;
    case 6: return reduceRowFixed<6>;
    case 7: return reduceRowFixed<7>;
    case 8: return reduceRowFixed<8>;
    case 9: return reduceRowFixed<9>;
    case 10: return reduceRowFixed<10>;
    default: return reduceRowFixed<0>;
    }
}

// Clones are chosen by an ifunc resolver, which runs before a sanitizer's
// runtime is ready; sanitized builds keep the baseline code only.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define WIDER_VECTORS_PAY
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define WIDER_VECTORS_PAY
#endif
#endif
#ifndef WIDER_VECTORS_PAY
#define WIDER_VECTORS_PAY __attribute__((target_clones("avx2", "default")))
#endif

// One target row as the weighted sum of `taps` source rows, in strips that
// stay in the first-level cache. Wider vector units pay here, where every
// byte is independent.
WIDER_VECTORS_PAY
void combineRows(const BYTE* const* rows, const std::uint32_t* w, int taps, int bytes, BYTE* out, Divider divide)
{
    constexpr int kStrip = 512;
    std::uint32_t sums[kStrip];
    const std::uint64_t m = divide.m;
    const int s = divide.s;
    for (int i0 = 0; i0 < bytes; i0 += kStrip) {
        const int count = std::min(kStrip, bytes - i0);
        const BYTE* r0 = rows[0] + i0;
        const std::uint32_t w0 = w[0];
        for (int i = 0; i < count; ++i) sums[i] = w0 * r0[i];
        for (int k = 1; k < taps; ++k) {
            const BYTE* r = rows[k] + i0;
            const std::uint32_t wk = w[k];
            for (int i = 0; i < count; ++i) sums[i] += wk * r[i];
        }
        BYTE* o = out + i0;
        for (int i = 0; i < count; ++i) o[i] = static_cast<BYTE>(sums[i] * m >> s);
    }
}

void reduceLine(const Line& in, const Line& out, const ReducePlan& plan, int n)
{
    const auto b = static_cast<unsigned long long>(plan.b);
    for (int j = 0; j < n; ++j) {
        unsigned long long sums[3] = {0, 0, 0};
        for (int k = plan.first[j]; k < plan.first[j + 1]; ++k) {
            const BYTE* s = in.at(plan.index[k]);
            const auto w = static_cast<unsigned long long>(plan.weight[k]);
            sums[0] += w * s[0];
            sums[1] += w * s[1];
            sums[2] += w * s[2];
        }
        BYTE* d = out.at(j);
        for (int c = 0; c < 3; ++c) d[c] = static_cast<BYTE>(sums[c] / b);
    }
}

void enlargeLine(const Line& in, int N, const Line& out, const std::vector<EnlargeTap>& taps)
{
    const int n = static_cast<int>(taps.size());
    if (N == 1) {
        // Nothing to interpolate between: the one pixel is repeated.
        for (int j = 0; j < n; ++j) std::memcpy(out.at(j), in.at(0), 3);
        return;
    }
    for (int j = 0; j < n; ++j) {
        const EnlargeTap& t = taps[static_cast<std::size_t>(j)];
        const int f = t.index;
        BYTE* d = out.at(j);
        if (f >= N - 1) {
            std::memcpy(d, in.at(N - 1), 3);
        } else if (f < 1 || f >= N - 2) {
            const BYTE* p0 = in.at(f);
            const BYTE* p1 = in.at(f + 1);
            for (int k = 0; k < 3; ++k)
                d[k] = static_cast<BYTE>(static_cast<int>(p0[k] * (1.0 - t.fraction) + p1[k] * t.fraction + 0.5));
        } else {
            const BYTE* pm = in.at(f - 1);
            const BYTE* p0 = in.at(f);
            const BYTE* p1 = in.at(f + 1);
            const BYTE* p2 = in.at(f + 2);
            for (int k = 0; k < 3; ++k) {
                std::int32_t v =
                    t.weights[0] * pm[k] + t.weights[1] * p0[k] + t.weights[2] * p1[k] + t.weights[3] * p2[k] + 32768;
                if (v < 0) v = 0;
                if (v > 0xFF0000) v = 0xFF0000;
                d[k] = static_cast<BYTE>(v >> 16);
            }
        }
    }
}

std::vector<EnlargeTap> enlargeTaps(int N, int n)
{
    std::vector<EnlargeTap> taps(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) taps[static_cast<std::size_t>(j)] = ComputeEnlargeTap(j, N, n);
    return taps;
}

Line rowLine(TImage& p, BYTE* bits, int row)
{
    return Line{bits + static_cast<std::ptrdiff_t>(row) * p.GetStride(), 3};
}

// The workers walk rows in the source's storage order. A target stored the
// other way up (top-down against bottom-up) takes row j at the far end, so
// the picture keeps its orientation whatever the two pictures' layouts.
struct TargetRows {
    BYTE* bits;
    std::ptrdiff_t stride;
    int rows;
    bool flip;
    BYTE* operator()(int j) const { return bits + static_cast<std::ptrdiff_t>(flip ? rows - 1 - j : j) * stride; }
};

TargetRows targetRows(const TImage& source, TImage& target)
{
    return TargetRows{target.GetBits(), target.GetStride(), absHeight(target),
                      (source.GetHeight() < 0) != (target.GetHeight() < 0)};
}

} // namespace

int GreatestCommonDivisor(int a, int b)
{
    if (b == 0) return 0;
    for (;;) {
        int r = a % b;
        if (r == 0) return b;
        a = b;
        b = r;
    }
}

EnlargeTap ComputeEnlargeTap(int j, int N, int n)
{
    EnlargeTap tap{};
    const double x = n > 1 ? static_cast<double>(j) * (N - 1) / (n - 1) : 0.0;
    tap.index = static_cast<int>(x);
    tap.fraction = x - tap.index;
    const double t = tap.fraction + 1.0;
    tap.weights[0] = roundHalfUpTowardZero((t - 1) * (t - 2) * (t - 3) * 65536.0 / -6.0);
    tap.weights[1] = roundHalfUpTowardZero(t * (t - 2) * (t - 3) * 65536.0 / 2.0);
    tap.weights[2] = roundHalfUpTowardZero(t * (t - 1) * (t - 3) * 65536.0 / -2.0);
    tap.weights[3] = roundHalfUpTowardZero(t * (t - 1) * (t - 2) * 65536.0 / 6.0);
    return tap;
}

void ReduceImage24By3(TImage& source, TImage& target)
{
    BYTE* s = source.GetBits();
    const TargetRows d = targetRows(source, target);
    const int T = target.GetWidth();
    const int V = absHeight(target);
    const int ss = source.GetStride();
    for (int y = 0; y < V; ++y) {
        BYTE* out = d(y);
        for (int x = 0; x < T; ++x)
            for (int k = 0; k < 3; ++k) {
                unsigned sum = 0;
                for (int dy = 0; dy < 3; ++dy) {
                    const BYTE* row = s + static_cast<std::ptrdiff_t>(3 * y + dy) * ss;
                    for (int dx = 0; dx < 3; ++dx) sum += row[3 * (3 * x + dx) + k];
                }
                out[3 * x + k] = static_cast<BYTE>(sum / 9);
            }
    }
}

void ReduceWidth24(TImage& source, TImage& target)
{
    BYTE* s = source.GetBits();
    const TargetRows d = targetRows(source, target);
    const int rows = absHeight(target);
    if (flatFits(source.GetWidth(), target.GetWidth())) {
        const FlatPlan plan = flatPlan(source.GetWidth(), target.GetWidth());
        const RowReducer reduce = rowReducer(plan.taps);
        for (int r = 0; r < rows; ++r) reduce(rowLine(source, s, r).base, d(r), plan, target.GetWidth(), plan.taps);
        return;
    }
    const ReducePlan plan = reducePlan(source.GetWidth(), target.GetWidth());
    for (int r = 0; r < rows; ++r) reduceLine(rowLine(source, s, r), Line{d(r), 3}, plan, target.GetWidth());
}

void ReduceHeight24(TImage& source, TImage& target)
{
    // Whole rows at a time: the same sums as column by column, in the
    // order the rows lie in memory.
    BYTE* s = source.GetBits();
    const TargetRows d = targetRows(source, target);
    const int V = absHeight(target);
    const int bytes = 3 * target.GetWidth();
    if (flatFits(absHeight(source), V)) {
        const FlatPlan plan = flatPlan(absHeight(source), V);
        std::vector<const BYTE*> rows(static_cast<std::size_t>(plan.taps));
        for (int j = 0; j < V; ++j) {
            for (int k = 0; k < plan.taps; ++k)
                rows[static_cast<std::size_t>(k)] =
                    s + static_cast<std::ptrdiff_t>(plan.start[j] + k) * source.GetStride();
            combineRows(rows.data(), plan.weight.data() + static_cast<std::ptrdiff_t>(j) * plan.taps, plan.taps, bytes,
                        d(j), plan.divide);
        }
        return;
    }
    const ReducePlan plan = reducePlan(absHeight(source), V);
    const auto b = static_cast<unsigned long long>(plan.b);
    std::vector<unsigned long long> sums(static_cast<std::size_t>(bytes));
    for (int j = 0; j < V; ++j) {
        std::fill(sums.begin(), sums.end(), 0);
        for (int k = plan.first[j]; k < plan.first[j + 1]; ++k) {
            const BYTE* row = s + static_cast<std::ptrdiff_t>(plan.index[k]) * source.GetStride();
            const auto w = static_cast<unsigned long long>(plan.weight[k]);
            for (int i = 0; i < bytes; ++i) sums[i] += w * row[i];
        }
        BYTE* out = d(j);
        for (int i = 0; i < bytes; ++i) out[i] = static_cast<BYTE>(sums[i] / b);
    }
}

void EnlargeWidth24(TImage& source, TImage& target)
{
    NearestRounding nearest;
    BYTE* s = source.GetBits();
    const TargetRows d = targetRows(source, target);
    const auto taps = enlargeTaps(source.GetWidth(), target.GetWidth());
    const int rows = absHeight(target);
    for (int r = 0; r < rows; ++r) enlargeLine(rowLine(source, s, r), source.GetWidth(), Line{d(r), 3}, taps);
}

void EnlargeHeight24(TImage& source, TImage& target)
{
    NearestRounding nearest;
    BYTE* s = source.GetBits();
    const TargetRows d = targetRows(source, target);
    const int N = absHeight(source);
    const int V = absHeight(target);
    const int bytes = 3 * target.GetWidth();
    const auto taps = enlargeTaps(N, V);
    auto row = [&](int k) { return s + static_cast<std::ptrdiff_t>(k) * source.GetStride(); };
    // Whole rows at a time, with the arithmetic of the column-wise line.
    for (int j = 0; j < V; ++j) {
        const EnlargeTap& t = taps[static_cast<std::size_t>(j)];
        const int f = t.index;
        BYTE* out = d(j);
        if (N == 1 || f >= N - 1) {
            std::memcpy(out, row(N - 1), bytes);
        } else if (f < 1 || f >= N - 2) {
            const BYTE* p0 = row(f);
            const BYTE* p1 = row(f + 1);
            for (int i = 0; i < bytes; ++i)
                out[i] = static_cast<BYTE>(static_cast<int>(p0[i] * (1.0 - t.fraction) + p1[i] * t.fraction + 0.5));
        } else {
            const BYTE* pm = row(f - 1);
            const BYTE* p0 = row(f);
            const BYTE* p1 = row(f + 1);
            const BYTE* p2 = row(f + 2);
            const std::int32_t w0 = t.weights[0], w1 = t.weights[1], w2 = t.weights[2], w3 = t.weights[3];
            for (int i = 0; i < bytes; ++i) {
                std::int32_t v = w0 * pm[i] + w1 * p0[i] + w2 * p1[i] + w3 * p2[i] + 32768;
                v = v < 0 ? 0 : v > 0xFF0000 ? 0xFF0000 : v;
                out[i] = static_cast<BYTE>(v >> 16);
            }
        }
    }
}

void HalveHeight24(TImage& source, TImage& target)
{
    BYTE* s = source.GetBits();
    const TargetRows d = targetRows(source, target);
    const int T = target.GetWidth();
    const int V = absHeight(target);
    for (int y = 0; y < V; ++y) {
        const BYTE* a = s + static_cast<std::ptrdiff_t>(2 * y) * source.GetStride();
        const BYTE* b = a + source.GetStride();
        BYTE* out = d(y);
        for (int i = 0; i < 3 * T; ++i) out[i] = static_cast<BYTE>((a[i] + b[i]) / 2);
    }
}

bool ResampleImage24(TImage& source, TImage& target)
{
    const int S = source.GetWidth();
    const int H = absHeight(source);
    const int T = target.GetWidth();
    const int V = absHeight(target);
    BYTE* s = source.GetBits();
    const int ss = source.GetStride();

    if (T * 2 == S && V * 2 == H) {
        const TargetRows d = targetRows(source, target);
        for (int y = 0; y < V; ++y) {
            const BYTE* a = s + static_cast<std::ptrdiff_t>(2 * y) * ss;
            const BYTE* b = a + ss;
            BYTE* out = d(y);
            for (int x = 0; x < T; ++x)
                for (int k = 0; k < 3; ++k)
                    out[3 * x + k] =
                        static_cast<BYTE>((a[6 * x + k] + a[6 * x + 3 + k] + b[6 * x + k] + b[6 * x + 3 + k]) / 4);
        }
        return true;
    }
    if (T * 3 == S && V * 3 == H) {
        ReduceImage24By3(source, target);
        return true;
    }

    if (S > T && T * 2 != S && H > V && V * 2 != H && flatFits(S, T) && flatFits(H, V)) {
        // Area both ways: each intermediate row is made when the vertical
        // pass first needs it and kept only while a window still covers
        // it, so no whole intermediate picture is made or read back.
        const FlatPlan across = flatPlan(S, T);
        const FlatPlan down = flatPlan(H, V);
        const RowReducer reduce = rowReducer(across.taps);
        const int K = down.taps;
        const std::size_t rowBytes = static_cast<std::size_t>(3) * T;
        std::vector<BYTE> ring(rowBytes * static_cast<std::size_t>(K));
        std::vector<const BYTE*> rows(static_cast<std::size_t>(K));
        const TargetRows d = targetRows(source, target);
        int next = 0;
        for (int j = 0; j < V; ++j) {
            const int first = down.start[j];
            for (; next < first + K; ++next)
                reduce(s + static_cast<std::ptrdiff_t>(next) * ss,
                       ring.data() + rowBytes * static_cast<std::size_t>(next % K), across, T, across.taps);
            for (int k = 0; k < K; ++k)
                rows[static_cast<std::size_t>(k)] = ring.data() + rowBytes * static_cast<std::size_t>((first + k) % K);
            combineRows(rows.data(), down.weight.data() + static_cast<std::ptrdiff_t>(j) * K, K, 3 * T, d(j),
                        down.divide);
        }
        return true;
    }

    // The intermediate shares the source's orientation; only the last pass
    // may have to turn rows round.
    TImage middle;
    if (!middle.Create(T, source.GetHeight() < 0 ? -H : H, source.GetBitCount())) return false;
    BYTE* m = middle.GetBits();
    if (S == T) {
        std::memcpy(m, s, static_cast<std::size_t>(ss) * H);
    } else if (T * 2 == S) {
        for (int y = 0; y < H; ++y) {
            const BYTE* in = s + static_cast<std::ptrdiff_t>(y) * ss;
            BYTE* out = m + static_cast<std::ptrdiff_t>(y) * middle.GetStride();
            for (int x = 0; x < T; ++x)
                for (int k = 0; k < 3; ++k) out[3 * x + k] = static_cast<BYTE>((in[6 * x + k] + in[6 * x + 3 + k]) / 2);
        }
    } else if (S > T) {
        ReduceWidth24(source, middle);
    } else {
        EnlargeWidth24(source, middle);
    }

    if (H == V) {
        const TargetRows d = targetRows(middle, target);
        for (int y = 0; y < V; ++y)
            std::memcpy(d(y), m + static_cast<std::ptrdiff_t>(y) * middle.GetStride(), static_cast<std::size_t>(3) * T);
    } else if (V * 2 == H)
        HalveHeight24(middle, target);
    else if (H > V)
        ReduceHeight24(middle, target);
    else
        EnlargeHeight24(middle, target);
    return true;
}

HRESULT ResampleImage(TImage& target, TImage& source)
{
    if (!source.IsValid() || source.GetBitCount() < 8 || source.GetBitCount() != target.GetBitCount()) return E_FAIL;
    if (target.GetWidth() == source.GetWidth() && target.GetHeight() == source.GetHeight()) {
        std::memcpy(target.GetBits(), source.GetBits(),
                    static_cast<std::size_t>(source.GetStride()) * absHeight(source));
        return 0;
    }
    if (target.GetWidth() > 0 && target.GetHeight() != 0 && source.GetBitCount() == 24)
        return ResampleImage24(source, target) ? 0 : E_FAIL;
    return E_FAIL;
}

HRESULT StretchImage(TImage& target, TImage& source)
{
    return ResampleImage(target, source);
}

HRESULT FitImageToBox(TImage& box, TImage& picture)
{
    // A picture without pixels has no proportions to keep.
    if (!box.IsValid() || !picture.IsValid()) return E_FAIL;
    const long long BW = box.GetWidth();
    const long long BH = absHeight(box);
    const long long PW = picture.GetWidth();
    const long long PH = absHeight(picture);
    long long fw, fh;
    if (BW * PH > BH * PW) {
        fw = BH * PW / PH;
        fh = BH;
    } else {
        fw = BW;
        fh = BW * PH / PW;
    }
    // A thin picture still keeps a line of itself: 1000 x 5 into 80 x 1
    // would scale to no row at all and leave the box unmade.
    fw = std::max(fw, 1LL);
    fh = std::max(fh, 1LL);
    TImage temporary;
    temporary.Create(static_cast<int>(fw), static_cast<int>(fh), picture.GetBitCount());
    HRESULT r = ResampleImage(temporary, picture);
    if (r >= 0) {
        std::memset(box.GetBits(), 0, static_cast<std::size_t>(box.GetStride()) * BH);
        HDC dc = box.GetDC();
        temporary.Draw(dc, static_cast<int>((BW - fw) / 2), static_cast<int>((BH - fh) / 2), SRCCOPY);
        box.ReleaseDC();
    }
    return r;
}
