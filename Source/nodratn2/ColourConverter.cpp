/*
 * Turns planar pictures with chroma halved both ways into packed RGB rows, the last picture row
 * first in memory. Convert sizes the line store with Grow, lets Contributions reduce a chroma row
 * to red, green and blue terms, blends two such lines into a third for rows that lie between
 * chroma rows, and has WriteRow add the luma and pack the pixels. The lines are reused down the
 * picture, so a line must be filled before WriteRow reads it. Vector loops hand the rest of a row
 * to scalar loops with the same arithmetic.
 */
#include "ColourConverter.h"
#include "ChromaPlacement.h"

#include <emmintrin.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace Nodratn2 {

// Placement, contributions and RGB32 rows in 256-bit lanes; the last two
// return the chroma samples they converted.
void PlaceLineAvx2(Placement p, bool blue, const std::int16_t* a, const std::int16_t* b, std::int16_t* o, int n);
int ContributionsAvx2(const std::uint8_t* cb, const std::uint8_t* cr, int count, std::int16_t* const* lines,
                      const int* factors);
int Rgb32RowAvx2(const std::uint8_t* y, int samples, const std::int16_t* const* c, std::uint8_t* out, int gain,
                 int offset);

namespace {

// Tested once at start-up. The constructor copies it into wideVectors, which picks the path from
// then on.
const bool kAvx2 = __builtin_cpu_supports("avx2");

std::uint8_t Component(int t, int c)
{
    // The 16-bit saturation of the vector step gives the same as this clamp.
    const int v = (t + c) >> 6;
    // With the limited-range factors and black level 0, y = 255 gives t = 17840 and the largest
    // blue term is 16400. Their sum, 34240, stops at 32767 in the vector step, which is 511 after
    // the shift and still packs to 255.
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

void StorePixel(RgbFormat format, std::uint8_t* out, int x, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    switch (format) {
    case RgbFormat::Rgb32:
        out[4 * x] = b, out[4 * x + 1] = g, out[4 * x + 2] = r, out[4 * x + 3] = 0;
        break;
    case RgbFormat::Rgb24:
        out[3 * x] = b, out[3 * x + 1] = g, out[3 * x + 2] = r;
        break;
    case RgbFormat::Rgb565: {
        // White gives 0xF800 | 0x07E0 | 0x001F = 0xFFFF. The low byte goes out first, the order in
        // which the vector path stores its words.
        const unsigned w = ((r >> 3u) << 11) | ((g >> 2u) << 5) | (b >> 3u);
        out[2 * x] = static_cast<std::uint8_t>(w), out[2 * x + 1] = static_cast<std::uint8_t>(w >> 8);
        break;
    }
    case RgbFormat::Rgb555: {
        // Five bits per colour leave the top bit zero, so white is 0x7FFF.
        const unsigned w = ((r >> 3u) << 10) | ((g >> 3u) << 5) | (b >> 3u);
        out[2 * x] = static_cast<std::uint8_t>(w), out[2 * x + 1] = static_cast<std::uint8_t>(w >> 8);
        break;
    }
    }
}

int BytesPerPixel(RgbFormat f) { return f == RgbFormat::Rgb32 ? 4 : f == RgbFormat::Rgb24 ? 3 : 2; }

} // namespace

ColourConverter::ColourConverter() : wideVectors(kAvx2)
{
    // Gives the factors and the offset usable values, so Convert can run before a caller has
    // chosen any.
    SetCoefficients(false, 0);
}

ColourConverter::~ColourConverter() = default;

void ColourConverter::Free::operator()(std::int16_t* p) const { std::free(p); }

void ColourConverter::SetCoefficients(bool fullRange, int blackLevel)
{
    // Chroma factors count in 1/8192 and lumaGain in 1/16384, because terms are shifted down by 8,
    // added in pairs and shifted by 6 at the end. So 16531 stands for about 2.018, 19076 for about
    // 1.164, and 16384 leaves luma unscaled.
    if (fullRange) {
        kb = 14508, kgb = -2818, kgr = -5849, kr = 11485, lumaGain = 16384;
    } else {
        kb = 16531, kgb = -3203, kgr = -6660, kr = 13074, lumaGain = 19076;
    }
    // The 32 is half of the final division by 64, folded in here so that the shift rounds to
    // nearest. With 19076 and black level 0 the offset is 1192 - 32 = 1160. Luma 16 then gives
    // 1192 - 1160 = 32, which shifts down to 0, and luma 235 gives 16350, which becomes 255.
    lumaOffset = (((16 - blackLevel) * lumaGain * 128) >> 15) - 32;
}

// For 360 samples h is 368: the 361 entries that include the repeated sample, rounded up to whole
// steps of 16.
bool ColourConverter::Grow(int samples)
{
    // Room for every vector step of a line and the repeated last sample.
    const int h = (samples + 23) & ~15;
    if (h <= capacity_) return true;
    lines_.reset();
    // Cleared along with the lines, so a failed allocation leaves an empty store and the next call
    // tries again.
    capacity_ = 0;
    // Three lines of three colours. As h is a multiple of 16, the size is a multiple of the
    // 32-byte alignment, and lines laid end to end start aligned as well.
    const std::size_t bytes = static_cast<std::size_t>(9) * static_cast<std::size_t>(h) * sizeof(std::int16_t);
    auto* p = static_cast<std::int16_t*>(std::aligned_alloc(32, bytes));
    if (!p) return false;
    std::memset(p, 0, bytes);
    lines_.reset(p);
    capacity_ = h;
    return true;
}

// Needs count to be at least 1, because the last sample is repeated behind the line. Chroma is
// centred on 128, so grey gives zero terms; cr = 255 with kr = 13074 gives (13074 * 127) >> 8 =
// 6485 for red.
void ColourConverter::Contributions(const std::uint8_t* cb, const std::uint8_t* cr, int count, int line)
{
    std::int16_t* r = Line(line, 0);
    std::int16_t* g = Line(line, 1);
    std::int16_t* b = Line(line, 2);
    // Interleaved (Cr', Cb') pairs against (Kr, 0), (Kgr, Kgb) and (0, Kb).
    const __m128i kRed = _mm_set1_epi32(static_cast<std::int32_t>((kr & 0xFFFF) | 0));
    // The mask keeps the sign bits of the negative kgr out of the upper half, where kgb sits.
    const __m128i kGreen = _mm_set1_epi32(static_cast<std::int32_t>((kgr & 0xFFFF) | (static_cast<std::uint32_t>(kgb) << 16)));
    const __m128i kBlue = _mm_set1_epi32(static_cast<std::int32_t>(static_cast<std::uint32_t>(kb) << 16));
    const __m128i bias = _mm_set1_epi16(128), round = _mm_set1_epi32(128), zero = _mm_setzero_si128();
    int i = 0;
    // The return value is where the 8-sample loop takes over; the scalar loop then finishes what
    // is left.
    if (wideVectors) {
        std::int16_t* const lines[3] = {r, g, b};
        const int factors[4] = {kr, kgr, kgb, kb};
        i = ContributionsAvx2(cb, cr, count, lines, factors);
    }
    for (; i + 8 <= count; i += 8) {
        const __m128i u = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + i)), zero), bias);
        const __m128i v = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + i)), zero), bias);
        const __m128i lo = _mm_unpacklo_epi16(v, u), hi = _mm_unpackhi_epi16(v, u);
        // The products are summed in 32 bits. After the shift they are at most 8266 in magnitude,
        // so narrowing to 16 bits clips nothing.
        const auto colour = [&](__m128i k, __m128i add) {
            return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(lo, k), add), 8),
                                   _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(hi, k), add), 8));
        };
        // These stores need 16-byte alignment, so i has to stay a multiple of 8 from an aligned
        // line start.
        _mm_store_si128(reinterpret_cast<__m128i*>(r + i), colour(kRed, zero));
        _mm_store_si128(reinterpret_cast<__m128i*>(g + i), colour(kGreen, round));
        _mm_store_si128(reinterpret_cast<__m128i*>(b + i), colour(kBlue, zero));
    }
    for (; i < count; ++i) {
        const int u = cb[i] - 128, v = cr[i] - 128;
        r[i] = static_cast<std::int16_t>((kr * v) >> 8);
        // Only green adds half before the shift; red and blue round down. The vector step does the
        // same, so a sample's value does not depend on which loop reaches it.
        g[i] = static_cast<std::int16_t>((kgr * v + kgb * u + 128) >> 8);
        b[i] = static_cast<std::int16_t>((kb * u) >> 8);
    }
    // The odd pixel of the last sample takes that sample again.
    r[count] = r[count - 1], g[count] = g[count - 1], b[count] = b[count - 1];
}

void ColourConverter::WriteRow(RgbFormat format, const std::uint8_t* y, int width, int line, std::uint8_t* out) const
{
    const std::int16_t* c[3] = {Line(line, 0), Line(line, 1), Line(line, 2)};
    const int samples = width / 2;
    const __m128i zero = _mm_setzero_si128(), gain = _mm_set1_epi16(static_cast<std::int16_t>(lumaGain));
    const __m128i offset = _mm_set1_epi16(static_cast<std::int16_t>(lumaOffset));
    const auto luma = [&](__m128i v) {
        // 255 << 7 is 32640, which still fits a signed 16-bit lane. The high half of the product
        // is doubled afterwards, and the scalar loop has to truncate at the same point.
        const __m128i t = _mm_mulhi_epi16(_mm_slli_epi16(v, 7), gain);
        return _mm_sub_epi16(_mm_add_epi16(t, t), offset);
    };
    int i = 0;
    if (format == RgbFormat::Rgb32 && wideVectors) i = Rgb32RowAvx2(y, samples, c, out, lumaGain, lumaOffset);
    for (; i + 8 <= samples; i += 8) {
        const __m128i yv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 2 * i));
        const __m128i tlo = luma(_mm_unpacklo_epi8(yv, zero)), thi = luma(_mm_unpackhi_epi8(yv, zero));
        __m128i comp[3]; // red, green, blue bytes of the 16 pixels
        for (int k = 0; k < 3; ++k) {
            const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(c[k] + i));
            // One sample to the right, hence the unaligned load. In the last step it can reach
            // c[k][samples], the repeated sample.
            const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c[k] + i + 1));
            // Even pixels sit on a chroma sample and odd ones halfway to the next. Both are kept
            // doubled: 100 followed by 200 gives 200 and 300, standing for 100 and 150.
            const __m128i even = _mm_add_epi16(a, a), odd = _mm_add_epi16(a, n);
            comp[k] = _mm_packus_epi16(_mm_srai_epi16(_mm_adds_epi16(tlo, _mm_unpacklo_epi16(even, odd)), 6),
                                       _mm_srai_epi16(_mm_adds_epi16(thi, _mm_unpackhi_epi16(even, odd)), 6));
        }
        std::uint8_t* o = out + static_cast<std::ptrdiff_t>(2 * i) * BytesPerPixel(format);
        if (format == RgbFormat::Rgb32 || format == RgbFormat::Rgb24) {
            const __m128i bgLo = _mm_unpacklo_epi8(comp[2], comp[1]), bgHi = _mm_unpackhi_epi8(comp[2], comp[1]);
            const __m128i r0Lo = _mm_unpacklo_epi8(comp[0], zero), r0Hi = _mm_unpackhi_epi8(comp[0], zero);
            const __m128i px[4] = {_mm_unpacklo_epi16(bgLo, r0Lo), _mm_unpackhi_epi16(bgLo, r0Lo),
                                   _mm_unpacklo_epi16(bgHi, r0Hi), _mm_unpackhi_epi16(bgHi, r0Hi)};
            if (format == RgbFormat::Rgb32) {
                for (int k = 0; k < 4; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16 * k), px[k]);
            } else {
                // Pixels are built four bytes wide and copied three at a time, so nothing is
                // written past the 48 bytes of these 16 pixels.
                alignas(16) std::uint8_t quad[64];
                for (int k = 0; k < 4; ++k) _mm_store_si128(reinterpret_cast<__m128i*>(quad + 16 * k), px[k]);
                for (int x = 0; x < 16; ++x) std::memcpy(o + 3 * x, quad + 4 * x, 3);
            }
            continue;
        }
        const bool is565 = format == RgbFormat::Rgb565;
        const __m128i top = _mm_set1_epi16(0xF8), greenMask = _mm_set1_epi16(is565 ? 0xFC : 0xF8);
        for (int h = 0; h < 2; ++h) {
            const __m128i r = h ? _mm_unpackhi_epi8(comp[0], zero) : _mm_unpacklo_epi8(comp[0], zero);
            const __m128i g = h ? _mm_unpackhi_epi8(comp[1], zero) : _mm_unpacklo_epi8(comp[1], zero);
            const __m128i b = h ? _mm_unpackhi_epi8(comp[2], zero) : _mm_unpacklo_epi8(comp[2], zero);
            // Masking first keeps the dropped low bits out of the neighbouring field. Red 255
            // becomes 0xF800 in 565 and 0x7C00 in 555.
            const __m128i rr = is565 ? _mm_slli_epi16(_mm_and_si128(r, top), 8) : _mm_slli_epi16(_mm_and_si128(r, top), 7);
            const __m128i gg = _mm_slli_epi16(_mm_and_si128(g, greenMask), is565 ? 3 : 2);
            const __m128i w = _mm_or_si128(_mm_or_si128(rr, gg), _mm_srli_epi16(b, 3));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16 * h), w);
        }
    }
    const int t0 = lumaOffset;
    for (; i < samples; ++i)
        for (int x = 2 * i; x < 2 * i + 2; ++x) {
            const int t = 2 * ((y[x] * 128 * lumaGain) >> 16) - t0;
            const int j = x & 1 ? i + 1 : i; // the repeated last sample where i + 1 is past the end
            StorePixel(format, out, x, Component(t, c[0][i] + c[0][j]), Component(t, c[1][i] + c[1][j]),
                       Component(t, c[2][i] + c[2][j]));
        }
}

void ColourConverter::AverageRow(RgbFormat format, const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                                 int width) const
{
    if (format == RgbFormat::Rgb24 || format == RgbFormat::Rgb32) {
        AverageBytes(a, b, out, static_cast<std::size_t>(width) * static_cast<std::size_t>(BytesPerPixel(format)));
        return;
    }
    // Truncated mean per colour field: (a & b) + ((a ^ b) >> 1), with the bit
    // each field would take from the one above masked off.
    const std::uint16_t keep = format == RgbFormat::Rgb565 ? 0x7BEF : 0x3DEF;
    const __m128i mask = _mm_set1_epi16(static_cast<std::int16_t>(keep));
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2 * x));
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2 * x));
        const __m128i w = _mm_add_epi16(_mm_and_si128(u, v), _mm_and_si128(_mm_srli_epi16(_mm_xor_si128(u, v), 1), mask));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), w);
    }
    for (; x < width; ++x) {
        const unsigned u = a[2 * x] | (a[2 * x + 1] << 8), v = b[2 * x] | (b[2 * x + 1] << 8);
        const unsigned w = (u & v) + (((u ^ v) >> 1) & keep);
        out[2 * x] = static_cast<std::uint8_t>(w), out[2 * x + 1] = static_cast<std::uint8_t>(w >> 8);
    }
}

void MmxColourConverter::AverageBytes(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                                      std::size_t n) const
{
    // Rounded up: (a | b) - ((a ^ b) >> 1), the shift masked to each byte.
    const __m128i low7 = _mm_set1_epi8(0x7F);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        // The shift works on 16-bit lanes, so the mask removes the bit that drops from the upper
        // byte into the lower one. Bytes 1 and 2 give 3 - 1 = 2.
        const __m128i w = _mm_sub_epi8(_mm_or_si128(u, v), _mm_and_si128(_mm_srli_epi16(_mm_xor_si128(u, v), 1), low7));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), w);
    }
    for (; i < n; ++i) out[i] = static_cast<std::uint8_t>((a[i] | b[i]) - ((a[i] ^ b[i]) >> 1));
}

void MmxExtColourConverter::AverageBytes(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                                         std::size_t n) const
{
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        // The instruction computes (a + b + 1) >> 1, so both classes produce identical bytes.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_avg_epu8(u, v));
    }
    for (; i < n; ++i) out[i] = static_cast<std::uint8_t>((a[i] + b[i] + 1) >> 1);
}

std::unique_ptr<ColourConverter> MakeColourConverter(std::uint32_t features)
{
    // The bit selects only how bytes are averaged; the picture is the same either way.
    if (features & 0x200u) return std::make_unique<MmxExtColourConverter>();
    return std::make_unique<MmxColourConverter>();
}

bool ColourConverter::Convert(RgbFormat format, Yuy2Mode mode, const std::uint8_t* y, const std::uint8_t* cb,
                              const std::uint8_t* cr, std::uint8_t* out, int width, int height, std::ptrdiff_t stride,
                              int lumaStride)
{
    width &= ~1;
    // Too small a picture is refused before anything is written.
    if (width < 2 || height < (mode == Yuy2Mode::Frame ? 4 : 8)) return false;
    const int samples = width / 2;
    if (!Grow(samples)) return false;
    const int chromaStride = lumaStride / 2;
    // Lines: the earlier chroma row, the next one, the placed row.
    int earlier = 0, next = 1;
    constexpr int placed = 2;
    // Row 0 goes to the highest line: with height 480 it lands at stride * 479.
    auto rowOut = [&](int row) { return out + stride * (height - 1 - row); };
    auto write = [&](int row, int line) {
        WriteRow(format, y + static_cast<std::ptrdiff_t>(row) * lumaStride, width, line, rowOut(row));
    };
    auto chroma = [&](int k, int line) {
        Contributions(cb + static_cast<std::ptrdiff_t>(k) * chromaStride, cr + static_cast<std::ptrdiff_t>(k) * chromaStride,
                      samples, line);
    };
    // Places (x, y) = (first, second) line into the placed line, the padded
    // sample included, and writes the row.
    auto place = [&]<Placement p>(int row, int first, int second) {
        // Blue has its own formula because 4 * 8266 = 33064 would overflow 16 bits. The sources
        // stay untouched, as both lines are needed again for the next placement.
        for (int colour = 0; colour < 3; ++colour) {
            if (wideVectors)
                PlaceLineAvx2(p, colour == 2, Line(first, colour), Line(second, colour), Line(placed, colour),
                              samples + 1);
            else if (colour == 2)
                PlaceLine<p, true, __m128i>(Line(first, 2), Line(second, 2), Line(placed, 2), samples + 1);
            else
                PlaceLine<p, false, __m128i>(Line(first, colour), Line(second, colour), Line(placed, colour),
                                             samples + 1);
        }
        write(row, placed);
    };

    if (mode == Yuy2Mode::Frame) {
        // Must come before the first write, because rowOut sees height by reference: 5 becomes 4,
        // and row 0 lands at stride * 3.
        height &= ~1;
        const int chromaRows = height / 2;
        chroma(0, earlier);
        write(0, earlier);
        // Rows 2k + 1 and 2k + 2 lie between chroma rows k and k + 1 and take 3/4 of the nearer
        // one. The first and last rows have a chroma row on one side only and use it unblended.
        for (int k = 0; k + 1 < chromaRows; ++k) {
            chroma(k + 1, next);
            place.template operator()<Placement::FrameNear>(2 * k + 1, earlier, next);
            place.template operator()<Placement::FrameFar>(2 * k + 2, earlier, next);
            // Swapping the indices keeps the newer line, so each chroma row is converted only
            // once.
            std::swap(earlier, next);
        }
        write(height - 1, earlier);
        return true;
    }

    const int rows = 4 * (height / 4);
    const int fieldChroma = rows / 4;
    // Chroma rows alternate between the fields, so each field blends only with its own. With 8
    // rows the first pass writes 0, 2, 4 and 6 and the second, run only for Fields, writes 1, 3, 5
    // and 7.
    for (int bottom = 0; bottom < (mode == Yuy2Mode::Fields ? 2 : 1); ++bottom) {
        chroma(bottom, earlier);
        write(bottom, earlier);
        for (int k = 0; k + 1 < fieldChroma; ++k) {
            chroma(2 * (k + 1) + bottom, next);
            if (bottom) {
                // x is the earlier row p: 7/8 p at 4k+3, 3/8 p at 4k+5.
                place.template operator()<Placement::FieldNear>(4 * k + 3, earlier, next);
                // The remaining 5/8 comes from the second argument, the nearer row here.
                place.template operator()<Placement::FieldFar>(4 * k + 5, earlier, next);
            } else {
                // x is the next row n: 3/8 n at 4k+2, 7/8 n at 4k+4.
                place.template operator()<Placement::FieldFar>(4 * k + 2, next, earlier);
                place.template operator()<Placement::FieldNear>(4 * k + 4, next, earlier);
            }
            std::swap(earlier, next);
        }
        write(rows - 2 + bottom, earlier);
    }
    if (mode == Yuy2Mode::Deinterlaced) {
        const int bytes = width * BytesPerPixel(format);
        // Reads finished RGB rows back from the output, so all even rows must be written first.
        for (int row = 1; row + 1 < rows; row += 2) AverageRow(format, rowOut(row - 1), rowOut(row + 1), rowOut(row), width);
        // The last odd row has no even row below it and repeats the one above. Only the pixel
        // bytes are copied, not the rest of the stride.
        std::memcpy(rowOut(rows - 1), rowOut(rows - 2), static_cast<std::size_t>(bytes));
    }
    return true;
}

} // namespace Nodratn2
