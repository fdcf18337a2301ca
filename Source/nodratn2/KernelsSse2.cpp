// The vector kernels (SSE2, part of every x86-64 processor). Every result
// equals the scalar set's byte for byte: the transform is exact integer
// arithmetic with the same rounding points, the averages are the same
// rounded means.
#include "IdctTables.h"
#include "Kernels.h"

#include <emmintrin.h>

#include <cstring>

namespace Nodratn2 {

namespace {

struct PassConstants {
    __m128i even[4][2]; // (j 0, 2), (j 4, 6) for output k
    __m128i odd[4][2];  // (j 1, 3), (j 5, 7)
};

inline __m128i Pair(std::int32_t low, std::int32_t high)
{
    return _mm_set1_epi32(static_cast<std::int32_t>((static_cast<std::uint32_t>(high) << 16) |
                                                    (static_cast<std::uint32_t>(low) & 0xFFFF)));
}

const PassConstants& Constants()
{
    static const PassConstants c = [] {
        PassConstants p;
        for (int k = 0; k < 4; ++k) {
            p.even[k][0] = Pair(kBasis.v[0][k], kBasis.v[2][k]);
            p.even[k][1] = Pair(kBasis.v[4][k], kBasis.v[6][k]);
            p.odd[k][0] = Pair(kBasis.v[1][k], kBasis.v[3][k]);
            p.odd[k][1] = Pair(kBasis.v[5][k], kBasis.v[7][k]);
        }
        return p;
    }();
    return c;
}

// out[k] = sat16((sum_j basis[j][k] * in[j] + round) >> shift), lane by
// lane. half: in[4..7] are zero.
template <int Shift, bool Half>
inline void Pass(const __m128i* in, __m128i* out)
{
    const PassConstants& c = Constants();
    const __m128i round = _mm_set1_epi32(1 << (Shift - 1));
    const __m128i e0l = _mm_unpacklo_epi16(in[0], in[2]), e0h = _mm_unpackhi_epi16(in[0], in[2]);
    const __m128i o0l = _mm_unpacklo_epi16(in[1], in[3]), o0h = _mm_unpackhi_epi16(in[1], in[3]);
    __m128i e1l = _mm_setzero_si128(), e1h = e1l, o1l = e1l, o1h = e1l;
    if (!Half) {
        e1l = _mm_unpacklo_epi16(in[4], in[6]);
        e1h = _mm_unpackhi_epi16(in[4], in[6]);
        o1l = _mm_unpacklo_epi16(in[5], in[7]);
        o1h = _mm_unpackhi_epi16(in[5], in[7]);
    }
    for (int k = 0; k < 4; ++k) {
        __m128i el = _mm_madd_epi16(e0l, c.even[k][0]);
        __m128i eh = _mm_madd_epi16(e0h, c.even[k][0]);
        __m128i ol = _mm_madd_epi16(o0l, c.odd[k][0]);
        __m128i oh = _mm_madd_epi16(o0h, c.odd[k][0]);
        if (!Half) {
            el = _mm_add_epi32(el, _mm_madd_epi16(e1l, c.even[k][1]));
            eh = _mm_add_epi32(eh, _mm_madd_epi16(e1h, c.even[k][1]));
            ol = _mm_add_epi32(ol, _mm_madd_epi16(o1l, c.odd[k][1]));
            oh = _mm_add_epi32(oh, _mm_madd_epi16(o1h, c.odd[k][1]));
        }
        el = _mm_add_epi32(el, round);
        eh = _mm_add_epi32(eh, round);
        const __m128i pl = _mm_srai_epi32(_mm_add_epi32(el, ol), Shift);
        const __m128i ph = _mm_srai_epi32(_mm_add_epi32(eh, oh), Shift);
        const __m128i ml = _mm_srai_epi32(_mm_sub_epi32(el, ol), Shift);
        const __m128i mh = _mm_srai_epi32(_mm_sub_epi32(eh, oh), Shift);
        out[k] = _mm_packs_epi32(pl, ph);
        out[7 - k] = _mm_packs_epi32(ml, mh);
    }
}

inline void Transpose(__m128i* r)
{
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

// The eight rows of samples (row = vertical position); the block is cleared.
inline void Transform(std::int16_t* block, __m128i* rows, std::uint32_t mask)
{
    __m128i l[8];
    for (int i = 0; i < 8; ++i) l[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(block) + i);
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 8; ++i) _mm_store_si128(reinterpret_cast<__m128i*>(block) + i, zero);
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
        Pass<kFirstPassShift, false>(m, t);
    else
        Pass<kFirstPassShift, true>(m, t);
    Transpose(t);
    if (mask & 0xFF00)
        Pass<kSecondPassShift, false>(t, rows);
    else
        Pass<kSecondPassShift, true>(t, rows);
}

inline bool DcOnly(const std::int16_t* block, std::uint32_t mask)
{
    return mask == 1 && block[1] == 0 && block[2] == 0 && block[3] == 0;
}

void IdctPutSse2(std::int16_t* block, std::uint8_t* dst, int stride, std::uint32_t mask)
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
    Transform(block, rows, mask);
    for (int y = 0; y < 8; y += 2) {
        const __m128i p = _mm_packus_epi16(rows[y], rows[y + 1]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + y * stride), p);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (y + 1) * stride), _mm_srli_si128(p, 8));
    }
}

void IdctAddSse2(std::int16_t* block, std::uint8_t* dst, int stride, const std::uint8_t* pred, int predStride,
                 std::uint32_t mask)
{
    __m128i rows[8];
    if (DcOnly(block, mask)) {
        const __m128i v = _mm_set1_epi16(static_cast<short>((block[0] + 32) >> 6));
        block[0] = 0;
        for (int y = 0; y < 8; ++y) rows[y] = v;
    } else {
        Transform(block, rows, mask);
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

template <int W>
inline __m128i Load(const std::uint8_t* p)
{
    return W == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
                   : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

template <int W>
inline void Store(std::uint8_t* p, __m128i v)
{
    if (W == 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    else
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

template <int W>
void Copy(std::uint8_t* dst, int dstStride, const std::uint8_t* src, int srcStride, int h)
{
    for (int y = 0; y < h; ++y, dst += dstStride, src += srcStride) Store<W>(dst, Load<W>(src));
}

template <int W>
void HalfH(std::uint8_t* dst, int dstStride, const std::uint8_t* src, int srcStride, int h)
{
    for (int y = 0; y < h; ++y, dst += dstStride, src += srcStride)
        Store<W>(dst, _mm_avg_epu8(Load<W>(src), Load<W>(src + 1)));
}

template <int W>
void HalfV(std::uint8_t* dst, int dstStride, const std::uint8_t* src, int srcStride, int h)
{
    __m128i above = Load<W>(src);
    for (int y = 0; y < h; ++y, dst += dstStride) {
        src += srcStride;
        const __m128i below = Load<W>(src);
        Store<W>(dst, _mm_avg_epu8(above, below));
        above = below;
    }
}

template <int W>
void HalfHV(std::uint8_t* dst, int dstStride, const std::uint8_t* src, int srcStride, int h)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    __m128i a = Load<W>(src), b = Load<W>(src + 1);
    __m128i sumLo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    __m128i sumHi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
    for (int y = 0; y < h; ++y, dst += dstStride) {
        src += srcStride;
        a = Load<W>(src);
        b = Load<W>(src + 1);
        const __m128i nextLo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
        const __m128i nextHi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
        const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(sumLo, nextLo), two), 2);
        const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(sumHi, nextHi), two), 2);
        Store<W>(dst, _mm_packus_epi16(lo, hi));
        sumLo = nextLo;
        sumHi = nextHi;
    }
}

void CopySse2(std::uint8_t* dst, int dstStride, const std::uint8_t* src, int srcStride, int w, int h)
{
    if (w == 16)
        Copy<16>(dst, dstStride, src, srcStride, h);
    else
        Copy<8>(dst, dstStride, src, srcStride, h);
}

void PredictHSse2(std::uint8_t* dst, int dstStride, const std::uint8_t* src, int srcStride, int w, int h)
{
    if (w == 16)
        HalfH<16>(dst, dstStride, src, srcStride, h);
    else
        HalfH<8>(dst, dstStride, src, srcStride, h);
}

void PredictVSse2(std::uint8_t* dst, int dstStride, const std::uint8_t* src, int srcStride, int w, int h)
{
    if (w == 16)
        HalfV<16>(dst, dstStride, src, srcStride, h);
    else
        HalfV<8>(dst, dstStride, src, srcStride, h);
}

void PredictHVSse2(std::uint8_t* dst, int dstStride, const std::uint8_t* src, int srcStride, int w, int h)
{
    if (w == 16)
        HalfHV<16>(dst, dstStride, src, srcStride, h);
    else
        HalfHV<8>(dst, dstStride, src, srcStride, h);
}

void AverageIntoSse2(std::uint8_t* first, const std::uint8_t* second)
{
    for (int i = 0; i < 384; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(first + i), _mm_avg_epu8(a, b));
    }
}

void Yuy2RowSse2(std::uint8_t* dst, const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* cb0,
                 const std::uint8_t* cb1, const std::uint8_t* cr0, const std::uint8_t* cr1, int width)
{
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i y = _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y0 + x)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(y1 + x)));
        const __m128i b = _mm_avg_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb0 + x / 2)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb1 + x / 2)));
        const __m128i r = _mm_avg_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr0 + x / 2)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr1 + x / 2)));
        const __m128i c = _mm_unpacklo_epi8(b, r);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * x), _mm_unpacklo_epi8(y, c));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * x + 16), _mm_unpackhi_epi8(y, c));
    }
    if (x < width) Yuy2RowReference(dst + 2 * x, y0 + x, y1 + x, cb0 + x / 2, cb1 + x / 2, cr0 + x / 2, cr1 + x / 2, width - x);
}

const KernelSet kSimd = {
    "sse2", IdctPutSse2, IdctAddSse2, {CopySse2, PredictHSse2, PredictVSse2, PredictHVSse2}, AverageIntoSse2,
    CopySse2, Yuy2RowSse2,
};

} // namespace

const KernelSet& SimdKernels()
{
    return kSimd;
}

} // namespace Nodratn2
