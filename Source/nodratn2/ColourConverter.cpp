#include "ColourConverter.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Nodratn2 {

namespace {

std::uint8_t Component(int t, int c)
{
    // The 16-bit saturation before the shift gives the same as the clamp after.
    const int v = (t + c) >> 6;
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Frame placement: the row nearer a and the row nearer b.
inline std::int16_t FrameNear(int a, int b, bool blue)
{
    if (blue) {
        const int s = a + b, d = (a - b) >> 1;
        return static_cast<std::int16_t>((s + d + 1) >> 1);
    }
    return static_cast<std::int16_t>((3 * a + b + 2) >> 2);
}
inline std::int16_t FrameFar(int a, int b, bool blue)
{
    if (blue) {
        const int s = a + b, d = (a - b) >> 1;
        return static_cast<std::int16_t>((s - d + 1) >> 1);
    }
    return static_cast<std::int16_t>((a + 3 * b + 2) >> 2);
}

// Field placement of a pair: x' nearer x (7/8), y' the 3/8 - 5/8 row.
inline std::int16_t FieldNear(int x, int y, bool blue)
{
    if (blue) return static_cast<std::int16_t>((2 * x + ((y - x) >> 2) + 1) >> 1);
    return static_cast<std::int16_t>((4 * x + ((y - x) >> 1) + 2) >> 2);
}
inline std::int16_t FieldFar(int x, int y, bool blue)
{
    if (blue) return static_cast<std::int16_t>((x + y + ((y - x) >> 2) + 1) >> 1);
    return static_cast<std::int16_t>((2 * (x + y) + ((y - x) >> 1) + 2) >> 2);
}

int BytesPerPixel(RgbFormat f) { return f == RgbFormat::Rgb32 ? 4 : f == RgbFormat::Rgb24 ? 3 : 2; }

void AverageRow(RgbFormat format, const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, int width)
{
    if (format == RgbFormat::Rgb24 || format == RgbFormat::Rgb32) {
        const int n = width * BytesPerPixel(format);
        for (int i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((a[i] + b[i] + 1) >> 1);
        return;
    }
    const bool is565 = format == RgbFormat::Rgb565;
    const unsigned masks[3] = {0x001Fu, is565 ? 0x07E0u : 0x03E0u, is565 ? 0xF800u : 0x7C00u};
    for (int i = 0; i < width; ++i) {
        const unsigned u = a[2 * i] | (a[2 * i + 1] << 8), v = b[2 * i] | (b[2 * i + 1] << 8);
        unsigned w = 0;
        for (unsigned m : masks) w |= (((u & m) + (v & m)) >> 1) & m;
        out[2 * i] = static_cast<std::uint8_t>(w);
        out[2 * i + 1] = static_cast<std::uint8_t>(w >> 8);
    }
}

} // namespace

void ColourConverter::SetCoefficients(bool fullRange, int blackLevel)
{
    if (fullRange) {
        kb = 14508, kgb = -2818, kgr = -5849, kr = 11485, lumaGain = 16384;
    } else {
        kb = 16531, kgb = -3203, kgr = -6660, kr = 13074, lumaGain = 19076;
    }
    lumaOffset = (((16 - blackLevel) * lumaGain * 128) >> 15) - 32;
}

void ColourConverter::Contributions(const std::uint8_t* cb, const std::uint8_t* cr, int count, int line)
{
    std::int16_t* r = &lines_[static_cast<std::size_t>(3 * line) * capacity_];
    std::int16_t* g = r + capacity_;
    std::int16_t* b = g + capacity_;
    for (int i = 0; i < count; ++i) {
        const int u = cb[i] - 128, v = cr[i] - 128;
        r[i] = static_cast<std::int16_t>((kr * v) >> 8);
        b[i] = static_cast<std::int16_t>((kb * u) >> 8);
        g[i] = static_cast<std::int16_t>((kgr * v + kgb * u + 128) >> 8);
    }
}

void ColourConverter::WriteRow(RgbFormat format, const std::uint8_t* y, int width, const std::int16_t* r,
                               const std::int16_t* g, const std::int16_t* b, std::uint8_t* out) const
{
    const int samples = width / 2;
    for (int x = 0; x < width; ++x) {
        const int i = x >> 1;
        const int j = (x & 1) && i + 1 < samples ? i + 1 : i;
        const int t = 2 * ((y[x] * 128 * lumaGain) >> 16) - lumaOffset;
        const std::uint8_t rr = Component(t, r[i] + r[j]);
        const std::uint8_t gg = Component(t, g[i] + g[j]);
        const std::uint8_t bb = Component(t, b[i] + b[j]);
        switch (format) {
        case RgbFormat::Rgb32:
            out[4 * x] = bb, out[4 * x + 1] = gg, out[4 * x + 2] = rr, out[4 * x + 3] = 0;
            break;
        case RgbFormat::Rgb24:
            out[3 * x] = bb, out[3 * x + 1] = gg, out[3 * x + 2] = rr;
            break;
        case RgbFormat::Rgb565: {
            const unsigned w = ((rr >> 3u) << 11) | ((gg >> 2u) << 5) | (bb >> 3u);
            out[2 * x] = static_cast<std::uint8_t>(w), out[2 * x + 1] = static_cast<std::uint8_t>(w >> 8);
            break;
        }
        case RgbFormat::Rgb555: {
            const unsigned w = ((rr >> 3u) << 10) | ((gg >> 3u) << 5) | (bb >> 3u);
            out[2 * x] = static_cast<std::uint8_t>(w), out[2 * x + 1] = static_cast<std::uint8_t>(w >> 8);
            break;
        }
        }
    }
}

bool ColourConverter::Convert(RgbFormat format, Yuy2Mode mode, const std::uint8_t* y, const std::uint8_t* cb,
                              const std::uint8_t* cr, std::uint8_t* out, int width, int height, std::ptrdiff_t stride,
                              int lumaStride)
{
    width &= ~1;
    if (width < 2 || height < (mode == Yuy2Mode::Frame ? 4 : 8)) return false;
    const int samples = width / 2;
    if (samples > capacity_) {
        try {
            lines_.assign(static_cast<std::size_t>(9) * static_cast<std::size_t>(samples), 0);
            capacity_ = samples;
        } catch (const std::bad_alloc&) {
            lines_.clear();
            capacity_ = 0;
            return false;
        }
    }
    const int chromaStride = lumaStride / 2;
    auto rowOut = [&](int row) { return out + stride * (height - 1 - row); };
    auto line = [&](int l, int colour) { return &lines_[static_cast<std::size_t>(3 * l + colour) * capacity_]; };
    // Places two chroma lines (0 and 1) into line 2 with f and writes a row.
    auto place = [&](int row, auto&& f) {
        for (int c = 0; c < 3; ++c) {
            const std::int16_t* a = line(0, c);
            const std::int16_t* b = line(1, c);
            std::int16_t* o = line(2, c);
            for (int i = 0; i < samples; ++i) o[i] = f(a[i], b[i], c == 2);
        }
        WriteRow(format, y + static_cast<std::ptrdiff_t>(row) * lumaStride, width, line(2, 0), line(2, 1), line(2, 2),
                 rowOut(row));
    };
    auto plain = [&](int row, int l) {
        WriteRow(format, y + static_cast<std::ptrdiff_t>(row) * lumaStride, width, line(l, 0), line(l, 1), line(l, 2),
                 rowOut(row));
    };
    auto chroma = [&](int k, int l) {
        Contributions(cb + static_cast<std::ptrdiff_t>(k) * chromaStride, cr + static_cast<std::ptrdiff_t>(k) * chromaStride,
                      samples, l);
    };

    if (mode == Yuy2Mode::Frame) {
        height &= ~1;
        const int chromaRows = height / 2;
        chroma(0, 0);
        plain(0, 0);
        for (int k = 0; k + 1 < chromaRows; ++k) {
            chroma(k + 1, 1);
            place(2 * k + 1, [](int a, int b, bool blue) { return FrameNear(a, b, blue); });
            place(2 * k + 2, [](int a, int b, bool blue) { return FrameFar(a, b, blue); });
            std::memcpy(line(0, 0), line(1, 0), sizeof(std::int16_t) * 3 * static_cast<std::size_t>(capacity_));
        }
        plain(height - 1, 0);
        return true;
    }

    const int rows = 4 * (height / 4);
    const int fieldChroma = rows / 4;
    for (int bottom = 0; bottom < (mode == Yuy2Mode::Fields ? 2 : 1); ++bottom) {
        chroma(bottom, 0);
        plain(bottom, 0);
        for (int k = 0; k + 1 < fieldChroma; ++k) {
            chroma(2 * (k + 1) + bottom, 1);
            if (bottom) {
                // x is the earlier row p: 7/8 p at 4k+3, 3/8 p at 4k+5.
                place(4 * k + 3, [](int p, int n, bool blue) { return FieldNear(p, n, blue); });
                place(4 * k + 5, [](int p, int n, bool blue) { return FieldFar(p, n, blue); });
            } else {
                // x is the next row n: 7/8 n at 4k+4, 3/8 n at 4k+2.
                place(4 * k + 2, [](int p, int n, bool blue) { return FieldFar(n, p, blue); });
                place(4 * k + 4, [](int p, int n, bool blue) { return FieldNear(n, p, blue); });
            }
            std::memcpy(line(0, 0), line(1, 0), sizeof(std::int16_t) * 3 * static_cast<std::size_t>(capacity_));
        }
        plain(rows - 2 + bottom, 0);
    }
    if (mode == Yuy2Mode::Deinterlaced) {
        const int bytes = width * BytesPerPixel(format);
        for (int row = 1; row + 1 < rows; row += 2) AverageRow(format, rowOut(row - 1), rowOut(row + 1), rowOut(row), width);
        std::memcpy(rowOut(rows - 1), rowOut(rows - 2), static_cast<std::size_t>(bytes));
    }
    return true;
}

} // namespace Nodratn2
