/*
 * Turns a planar picture with half-size chroma into 32, 24 or 16-bit RGB. For each pixel Convert
 * scales the luma, gets each colour's chroma share from Placed, which blends the Contribution of
 * two chroma rows according to the mode, and has Pixel pack the clamped sum. Deinterlaced mode
 * runs in two steps: the even rows are converted first, then the odd rows are averaged from those
 * finished output rows.
 */
#pragma once
// A plain per-pixel statement of the RGB conversion, row by row from its
// formulas, to hold the vector converters to: every output row is computed
// from the chroma rows it is placed between, with no state carried along.
#include "nodratn2/ColourConverter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Nodratn2::Model {

// The four chroma factors are in units of 1/8192 and gain in units of 1/16384, so a gain of 16384
// leaves luma unscaled.
struct Coefficients {
    int kb, kgb, kgr, kr, gain, offset;
};

inline Coefficients CoefficientsFor(bool fullRange, int blackLevel)
{
    Coefficients c = fullRange ? Coefficients{14508, -2818, -5849, 11485, 16384, 0}
                               : Coefficients{16531, -3203, -6660, 13074, 19076, 0};
    // The offset counts 1/64 of an output step, and the -32 makes the final >> 6 round. With
    // limited range and blackLevel 0 it is 1192 - 32 = 1160, so luma 16 gives 2 * 596 - 1160 = 32,
    // which shifts down to 0.
    c.offset = (((16 - blackLevel) * c.gain * 128) >> 15) - 32;
    return c;
}

// Rounds towards minus infinity, where plain division would round towards zero: -1 gives -1 and
// -257 gives -2.
inline int FloorDiv256(int v) { return v >= 0 ? v / 256 : -((-v + 255) / 256); }

// Contribution of one chroma sample to colour 0 red, 1 green, 2 blue.
inline int Contribution(const Coefficients& k, int colour, int cbv, int crv)
{
    const int u = cbv - 128, v = crv - 128;
    if (colour == 0) return FloorDiv256(k.kr * v);
    if (colour == 2) return FloorDiv256(k.kb * u);
    // Green rounds once, after both products are summed; red and blue are only floored.
    return FloorDiv256(k.kgr * v + k.kgb * u + 128);
}

// Frame placement between chroma rows a (nearer) and b.
inline int FrameNear(int a, int b, bool blue)
{
    if (!blue) return (3 * a + b + 2) >> 2;
    const int s = a + b, d = (a - b) >> 1;
    return (s + d + 1) >> 1;
}
inline int FrameFar(int a, int b, bool blue)
{
    if (!blue) return (a + 3 * b + 2) >> 2;
    // Halving the difference first makes blue round differently: a = 1, b = 0 gives 1 here but (1
    // + 0 + 2) >> 2 = 0 for the other colours. The two forms cannot be merged.
    const int s = a + b, d = (a - b) >> 1;
    return (s - d + 1) >> 1;
}
// Field placement of a pair (X, Y), X nearer: X' and Y'.
inline int FieldX(int x, int y, bool blue)
{
    // Weighs x by 7/8 and y by 1/8: 80 and 0 give 70.
    return blue ? (2 * x + ((y - x) >> 2) + 1) >> 1 : (4 * x + ((y - x) >> 1) + 2) >> 2;
}
inline int FieldY(int x, int y, bool blue)
{
    // Weighs x by 3/8 and y by 5/8: 80 and 0 give 30.
    return blue ? (x + y + ((y - x) >> 2) + 1) >> 1 : (2 * (x + y) + ((y - x) >> 1) + 2) >> 2;
}

struct Picture {
    const std::uint8_t *y, *cb, *cr;
    int width, height, lumaStride;
};

// The placed contribution of sample i of colour for picture row `row`.
inline int Placed(const Coefficients& k, const Picture& p, Yuy2Mode mode, int row, int i, int colour)
{
    const int cs = p.lumaStride / 2;
    // Samples become contributions before rows are blended, so the rounding happens in that order.
    const auto c = [&](int chromaRow) {
        return Contribution(k, colour, p.cb[chromaRow * cs + i], p.cr[chromaRow * cs + i]);
    };
    const bool blue = colour == 2;
    if (mode == Yuy2Mode::Frame) {
        // The first and last rows have a chroma row on one side only and take it alone. Between
        // them, rows 1 and 2 both blend chroma rows 0 and 1, row 1 nearer to 0 and row 2 nearer to
        // 1.
        const int h = p.height & ~1, last = h / 2 - 1;
        if (row == 0) return c(0);
        if (row == h - 1) return c(last);
        const int kk = (row - 1) / 2;
        return row % 2 ? FrameNear(c(kk), c(kk + 1), blue) : FrameFar(c(kk), c(kk + 1), blue);
    }
    // Four picture rows share two chroma rows, one for each field, so rows beyond a multiple of
    // four are left out.
    const int rows = 4 * (p.height / 4), fieldRows = rows / 4;
    const bool bottom = row % 2;
    const auto fc = [&](int j) { return c(2 * j + (bottom ? 1 : 0)); }; // j-th chroma row of the field
    if (row == (bottom ? 1 : 0)) return fc(0);
    if (row == rows - 2 + (bottom ? 1 : 0)) return fc(fieldRows - 1);
    if (!bottom) {
        // 4k + 2 and 4k + 4, X the next row.
        const int kk = (row - 2) / 4;
        // Row 2 takes 5/8 of pv and 3/8 of nv, row 4 takes 1/8 and 7/8.
        const int pv = fc(kk), nv = fc(kk + 1);
        return row % 4 == 2 ? FieldY(nv, pv, blue) : FieldX(nv, pv, blue);
    }
    // 4k + 3 and 4k + 5, X the earlier row.
    const int kk = (row - 3) / 4;
    // Row 3 takes 7/8 of pv and 1/8 of nv, row 5 takes 3/8 and 5/8.
    const int pv = fc(kk), nv = fc(kk + 1);
    return row % 4 == 3 ? FieldX(pv, nv, blue) : FieldY(pv, nv, blue);
}

inline int BytesPerPixel(RgbFormat f) { return f == RgbFormat::Rgb32 ? 4 : f == RgbFormat::Rgb24 ? 3 : 2; }

inline void Pixel(RgbFormat f, std::uint8_t* o, int r, int g, int b)
{
    switch (f) {
    case RgbFormat::Rgb32: o[0] = std::uint8_t(b), o[1] = std::uint8_t(g), o[2] = std::uint8_t(r), o[3] = 0; break;
    case RgbFormat::Rgb24: o[0] = std::uint8_t(b), o[1] = std::uint8_t(g), o[2] = std::uint8_t(r); break;
    case RgbFormat::Rgb565: {
        // Pure red 255 gives 31 * 2048 = 0xF800, stored low byte first as 00 F8.
        const int w = (r >> 3) * 2048 + (g >> 2) * 32 + (b >> 3);
        o[0] = std::uint8_t(w & 255), o[1] = std::uint8_t(w >> 8);
        break;
    }
    case RgbFormat::Rgb555: {
        const int w = (r >> 3) * 1024 + (g >> 3) * 32 + (b >> 3);
        o[0] = std::uint8_t(w & 255), o[1] = std::uint8_t(w >> 8);
        break;
    }
    }
}

// Converts like ColourConverter::Convert (same arguments and row placement).
inline void Convert(const Coefficients& k, RgbFormat f, Yuy2Mode mode, const Picture& pic, std::uint8_t* out,
                    std::ptrdiff_t stride)
{
    Picture p = pic;
    p.width &= ~1;
    const int samples = p.width / 2, bpp = BytesPerPixel(f);
    // Rows are stored bottom-up, counted from the unrounded height: with height 5 in Frame mode,
    // row 0 goes to output row 4 and output row 0 is not written.
    const auto rowOut = [&](int row) { return out + stride * (pic.height - 1 - row); };
    const int rows = mode == Yuy2Mode::Frame ? p.height & ~1 : 4 * (p.height / 4);
    for (int row = 0; row < rows; ++row) {
        if (mode == Yuy2Mode::Deinterlaced && row % 2) continue;
        for (int x = 0; x < p.width; ++x) {
            const int t = 2 * ((p.y[row * p.lumaStride + x] * 128 * k.gain) >> 16) - k.offset;
            int comp[3];
            for (int colour = 0; colour < 3; ++colour) {
                // Odd pixels sum two neighbouring chroma samples and even ones double their own,
                // so both have the same scale. At the right border the last sample is repeated.
                const int i = x / 2, j = std::min(i + 1, samples - 1);
                const int c = x % 2 ? Placed(k, p, mode, row, i, colour) + Placed(k, p, mode, row, j, colour)
                                    : 2 * Placed(k, p, mode, row, i, colour);
                comp[colour] = std::clamp((t + c) >> 6, 0, 255);
            }
            Pixel(f, rowOut(row) + x * bpp, comp[0], comp[1], comp[2]);
        }
    }
    if (mode != Yuy2Mode::Deinterlaced) return;
    for (int row = 1; row < rows; row += 2) {
        std::uint8_t* o = rowOut(row);
        // The last odd row has no even row after it, so it copies the one before.
        if (row == rows - 1) {
            std::memcpy(o, rowOut(row - 1), static_cast<std::size_t>(p.width * bpp));
            continue;
        }
        const std::uint8_t *a = rowOut(row - 1), *b = rowOut(row + 1);
        if (bpp >= 3) {
            for (int i = 0; i < p.width * bpp; ++i) o[i] = std::uint8_t((a[i] + b[i] + 1) / 2);
            continue;
        }
        const int shifts[3] = {0, 5, f == RgbFormat::Rgb565 ? 11 : 10};
        const int widths[3] = {5, f == RgbFormat::Rgb565 ? 6 : 5, 5};
        for (int x = 0; x < p.width; ++x) {
            const int wa = a[2 * x] + 256 * a[2 * x + 1], wb = b[2 * x] + 256 * b[2 * x + 1];
            int w = 0;
            for (int fld = 0; fld < 3; ++fld) {
                const int m = (1 << widths[fld]) - 1;
                // Each colour field is averaged by itself so that no carry spills into its
                // neighbour. It rounds down, unlike the byte formats: 31 and 30 give 30.
                w += (((wa >> shifts[fld]) & m) + ((wb >> shifts[fld]) & m)) / 2 << shifts[fld];
            }
            o[2 * x] = std::uint8_t(w & 255), o[2 * x + 1] = std::uint8_t(w >> 8);
        }
    }
}

} // namespace Nodratn2::Model
