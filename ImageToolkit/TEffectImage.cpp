/*
 * Copies, mixes, fades, converts, turns and blurs pictures by working on their rows in memory,
 * with GDI for fills, plain copies and depth changes. The sign of a height tells the row order,
 * and helpers that count rows from the bottom or the top hide it. Scaling uses steps with 16
 * fraction bits; mix and fade levels are eighths. Depth change and reorientation build the result
 * in a temporary picture, then close the caller's picture and create it again, so pointers to its
 * old pixels must not be kept.
 */
#include "TEffectImage.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

int absHeight(const TImage& p)
{
    return p.GetHeight() < 0 ? -p.GetHeight() : p.GetHeight();
}

// Row k counted from the picture's bottom, whatever its row order.
BYTE* rowFromBottom(const TImage& p, BYTE* bits, int k)
{
    int memRow = p.GetHeight() > 0 ? k : absHeight(p) - 1 - k;
    return bits + static_cast<std::ptrdiff_t>(memRow) * p.GetStride();
}

// Row y counted from the picture's top.
BYTE* rowFromTop(const TImage& p, BYTE* bits, int y)
{
    return rowFromBottom(p, bits, absHeight(p) - 1 - y);
}

// Eight-level mix of one channel, as sums of truncated fractions.
inline BYTE mixWord(int t, unsigned d, unsigned s)
{
    // Each fraction is cut on its own, so results can differ from mixByte: at level 1, 7 towards 8
    // gives 7 + 1 - 0 = 8 here but 57 / 8 = 7 there. Level 4 of 255 onto 255 gives 127 + 127 =
    // 254.
    switch (t) {
    case 1: return BYTE(d + s / 8 - d / 8);
    case 2: return BYTE(d + s / 4 - d / 4);
    case 3: return BYTE(d + s / 4 + s / 8 - d / 4 - d / 8);
    case 4: return BYTE(d / 2 + s / 2);
    case 5: return BYTE(d + s / 8 + s / 2 - d / 8 - d / 2);
    case 6: return BYTE(d / 4 + s / 4 + s / 2);
    case 7: return BYTE(s + d / 8 - s / 8);
    default: return BYTE(s);
    }
}

inline BYTE mixByte(int t, unsigned d, unsigned s)
{
    return BYTE((d * (8 - t) + s * t) / 8);
}

// Level t as a sum of halves, quarters and eighths.
inline unsigned fraction(int t, unsigned v)
{
    // The bits of t choose the parts: t = 5 and v = 100 give 12 + 50 = 62. Level 8 has none of
    // these bits and would give 0, so the fades handle it apart.
    return ((t & 1) ? v / 8 : 0) + ((t & 2) ? v / 4 : 0) + ((t & 4) ? v / 2 : 0);
}

} // namespace

HRESULT TEffectImage::StretchCopy(TImage& dest, const RECT& rect, TImage& source)
{
    return StretchCopy(dest, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, source);
}

HRESULT TEffectImage::StretchCopy(TImage& dest, int x, int y, int w, int h, TImage& source)
{
    if (!dest.IsValid() || !source.IsValid()) return E_FAIL;
    if (x < 0 || y < 0 || w <= 0 || h <= 0) return E_FAIL;
    // Both sides are read and written as 24-bit rows; other depths would be
    // read past their end.
    if (dest.GetBitCount() != 24 || source.GetBitCount() != 24) return E_FAIL;
    const long long sw = source.GetWidth();
    const long long sh = absHeight(source);
    const int destW = dest.GetWidth();
    const int destH = absHeight(dest);
    const long long ex = (sw << 16) / w;
    const long long ey = (sh << 16) / h;
    // Rows below this count stop short of the last source row: 200 rows from 100 give 198. In
    // them, columns from u on repeat the source column found at u. With w = 3 and sw = 2, u is 1
    // and uColumn 0, so column 2 reads 0 there and 1 in the other rows.
    const long long fastRows = (((static_cast<long long>(h) << 16) / sh) * (sh - 1)) >> 16;
    const long long u = (((static_cast<long long>(w) << 16) / sw) * (sw - 1)) >> 16;
    const int uColumn = static_cast<int>((u * ex) >> 16);
    BYTE* dbits = dest.GetBits();
    BYTE* sbits = source.GetBits();
    for (int m = 0; m < h; ++m) {
        // Parts of the rectangle outside the destination are left out.
        const long long destRow = static_cast<long long>(destH) - y - h + m;
        // m counts from the rectangle's bottom. With destH 480, y 470 and h 20 the first row is
        // -10, so ten rows are skipped while the source row still advances with m.
        if (destRow < 0 || destRow >= destH) continue;
        BYTE* drow = rowFromBottom(dest, dbits, static_cast<int>(destRow));
        const BYTE* srow = rowFromBottom(source, sbits, static_cast<int>((m * ey) >> 16));
        const bool fast = m < fastRows;
        for (int i = 0; i < w && x + i < destW; ++i) {
            int column = fast && i >= u ? uColumn : static_cast<int>((i * ex) >> 16);
            std::memcpy(drow + 3 * (x + i), srow + 3 * column, 3);
        }
    }
    return S_OK;
}

HRESULT TEffectImage::FitCopy(TImage& dest, const RECT& rect, TImage& source)
{
    return FitCopy(dest, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, source);
}

HRESULT TEffectImage::FitCopy(TImage& dest, int x, int y, int w, int h, TImage& source)
{
    if (!dest.IsValid() || !source.IsValid() || x < 0 || y < 0 || w <= 0 || h <= 0) return E_FAIL;
    const double a = static_cast<double>(source.GetWidth()) / absHeight(source);
    int fw, fh;
    // A relatively wider source fills the width, another the height: 400 by 200 into 100 by 100
    // gives 100 by 50, placed 25 rows down. An extreme shape can cut the smaller side to 0;
    // StretchCopy then returns E_FAIL with the rectangle already black.
    if (a > static_cast<double>(w) / h) {
        fw = w;
        fh = static_cast<int>(w / a);
    } else {
        fw = static_cast<int>(a * h);
        fh = h;
    }
    RECT all{x, y, x + w, y + h};
    FillRect(dest.GetDC(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    dest.ReleaseDC();
    return StretchCopy(dest, x + (w - fw) / 2, y + (h - fh) / 2, fw, fh, source);
}

HRESULT TEffectImage::BlendStretch(TImage& dest, const RECT& rect, TImage& source, const RECT& sr, int level)
{
    return BlendStretch(dest, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, source, sr.left,
                        sr.top, sr.right - sr.left, sr.bottom - sr.top, level);
}

HRESULT TEffectImage::BlendStretch(TImage& dest, int x, int y, int w, int h, TImage& source, int sx, int sy, int sw,
                                   int sh, int t)
{
    if (!dest.IsValid() || !source.IsValid()) return E_FAIL;
    if (x < 0 || y < 0 || w <= 0 || h < 1 || sx < 0 || sy < 0 || sw < 1 || sh < 1) return E_FAIL;
    // Level 0 succeeds before the depth check, so it accepts any depth and leaves the target as it
    // was.
    if (t <= 0) return S_OK;
    if (t > 8) t = 8;
    if (dest.GetBitCount() != 24 || source.GetBitCount() != 24) return E_FAIL;
    const int srcW = source.GetWidth();
    const int srcH = absHeight(source);
    // The source rectangle must lie inside the source.
    if (static_cast<long long>(sx) + sw > srcW || static_cast<long long>(sy) + sh > srcH) return E_FAIL;
    const int destW = dest.GetWidth();
    const int destH = absHeight(dest);
    const long long ux = (static_cast<long long>(sw) << 16) / w;
    const long long uy = (static_cast<long long>(sh) << 16) / h;
    // Near the source's right and top edges the mix goes byte by byte.
    long long byteColumns = 1;
    if (sx + sw > srcW - 4) byteColumns = w - ((((static_cast<long long>(w) << 16) / sw) * (sw - 1)) >> 16);
    long long byteRows = 0;
    if (2LL * (srcH - sy - sh) > srcH - 4) byteRows = h - ((((static_cast<long long>(h) << 16) / sh) * (sh - 1)) >> 16);
    BYTE* dbits = dest.GetBits();
    BYTE* sbits = source.GetBits();
    // sy counts from the top but the loop from the bottom: with 480 rows, sy 100 and sh 200, 180
    // rows lie below the source rectangle.
    const int srcBottom = srcH - sy - sh;
    for (int m = 0; m < h; ++m) {
        const long long destRow = static_cast<long long>(destH) - y - h + m;
        if (destRow < 0 || destRow >= destH) continue;
        BYTE* drow = rowFromBottom(dest, dbits, static_cast<int>(destRow));
        const BYTE* srow = rowFromBottom(source, sbits, srcBottom + static_cast<int>((m * uy) >> 16));
        const bool rowBytes = m >= h - byteRows;
        for (int i = 0; i < w && x + i < destW; ++i) {
            const int column = static_cast<int>(((static_cast<long long>(sx) << 16) + i * ux) >> 16);
            BYTE* d = drow + 3 * (x + i);
            const BYTE* s = srow + 3 * column;
            if (rowBytes || i >= w - byteColumns) {
                for (int c = 0; c < 3; ++c) d[c] = mixByte(t, d[c], s[c]);
            } else {
                for (int c = 0; c < 3; ++c) d[c] = mixWord(t, d[c], s[c]);
            }
        }
    }
    return S_OK;
}

namespace {

// Common checks of the fades; the byte count of the 24-bit rows, or 0.
std::size_t fadeBytes(TImage& dest, TImage& source)
{
    if (!dest.IsValid() || !source.IsValid() || dest.GetWidth() != source.GetWidth() ||
        absHeight(dest) != absHeight(source))
        return 0;
    // Other depths hold fewer bytes than the 24-bit rows walked here.
    if (dest.GetBitCount() != 24 || source.GetBitCount() != 24) return 0;
    // Rows are padded to four bytes, so a width of 5 takes 16 bytes. The padding is counted too,
    // which lets the fades walk the picture as one run of bytes.
    return static_cast<std::size_t>((dest.GetWidth() * 3 + 3) & ~3) * absHeight(dest);
}

void copyWithBlt(TImage& dest, TImage& source)
{
    BitBlt(dest.GetDC(), 0, 0, dest.GetWidth(), absHeight(dest), source.GetDC(), 0, 0, SRCCOPY);
}

} // namespace

HRESULT TEffectImage::FadeToBlack(TImage& dest, TImage& source, int t)
{
    const std::size_t bytes = fadeBytes(dest, source);
    if (!bytes) return E_FAIL;
    BYTE* d = dest.GetBits();
    const BYTE* s = source.GetBits();
    if (t <= 0) {
        std::memset(d, 0, bytes);
    } else if (t >= 8) {
        copyWithBlt(dest, source);
    } else {
        for (std::size_t i = 0; i < bytes; ++i) d[i] = BYTE(fraction(t, s[i]));
    }
    dest.ReleaseDC();
    source.ReleaseDC();
    return S_OK;
}

// Runs the other way from FadeToBlack: level 0 is the picture and 8 is white. A level outside 0 to
// 8 is refused here, while FadeToBlack holds it at the nearer end.
HRESULT TEffectImage::FadeToWhite(TImage& dest, TImage& source, int t)
{
    const std::size_t bytes = fadeBytes(dest, source);
    if (!bytes || t < 0 || t > 8) return E_FAIL;
    BYTE* d = dest.GetBits();
    const BYTE* s = source.GetBits();
    if (t == 0) {
        copyWithBlt(dest, source);
    } else if (t == 8) {
        std::memset(d, 0xFF, bytes);
    } else {
        // Adds a part of the distance to white, which cannot pass 255: level 4 takes 155 to 155 +
        // 50 = 205.
        for (std::size_t i = 0; i < bytes; ++i) d[i] = BYTE(s[i] + fraction(t, 255u - s[i]));
    }
    dest.ReleaseDC();
    source.ReleaseDC();
    return S_OK;
}

HRESULT TEffectImage::ConvertDepth(TImage& picture, int n)
{
    if (!picture.IsValid()) return E_FAIL;
    if (n == picture.GetBitCount()) return S_OK;
    const std::string name = picture.GetName();
    const int w = picture.GetWidth();
    const int h = picture.GetHeight();
    const int rows = absHeight(picture);
    TImage temporary;
    // Created before the caller's picture is closed, so a failure here leaves that picture as it
    // was.
    if (!temporary.Create(w, h, n)) return E_FAIL;
    picture.CopyAttributesTo(temporary);
    BitBlt(temporary.GetDC(), 0, 0, w, rows, picture.GetDC(), 0, 0, SRCCOPY);
    temporary.ReleaseDC();
    picture.Close();
    if (!picture.Create(w, h, n)) return E_FAIL;
    temporary.CopyAttributesTo(picture);
    BitBlt(picture.GetDC(), 0, 0, w, rows, temporary.GetDC(), 0, 0, SRCCOPY);
    picture.ReleaseDC();
    picture.SetName(name.c_str());
    return S_OK;
}

// Takes the orientation numbers of EXIF; 1, which needs no change, is refused like any number
// outside 2 to 8.
HRESULT TEffectImage::ApplyOrientation(TImage& picture, int o)
{
    if (!picture.IsValid() || o < 2 || o > 8) return E_FAIL;
    const int bpp = picture.GetBitCount();
    const int b = bpp / 8;
    // Below 8 bits several pixels share a byte, so they go through GetPixel and SetPixel, and only
    // the half turn and the two quarter turns are accepted.
    if (b == 0 && o != 3 && o != 6 && o != 8) return E_FAIL;
    const std::string name = picture.GetName();
    const int W = picture.GetWidth();
    const int H = absHeight(picture);
    const int newW = o > 4 ? H : W;
    const int newH = o > 4 ? W : H;
    TImage temporary;
    if (!temporary.Create(newW, newH, bpp)) return E_FAIL;
    if (bpp <= 8) temporary.SetColorTable(picture.GetColorTable());
    picture.CopyAttributesTo(temporary);

    // Tells where source pixel x, y lands, both counted from the top left. With W = 4 and H = 3,
    // pixel 0, 0 goes to 2, 0 for number 6, a clockwise quarter turn, and to 0, 3 for number 8, a
    // counter-clockwise one.
    auto target = [&](int x, int y, int& tx, int& ty) {
        switch (o) {
        case 2:
            tx = W - 1 - x;
            ty = y;
            break;
        case 3:
            tx = W - 1 - x;
            ty = H - 1 - y;
            break;
        case 4:
            tx = x;
            ty = H - 1 - y;
            break;
        case 5:
            tx = y;
            ty = x;
            break;
        case 6:
            tx = H - 1 - y;
            ty = x;
            break;
        case 7:
            tx = H - 1 - y;
            ty = W - 1 - x;
            break;
        default:
            tx = y;
            ty = W - 1 - x;
            break;
        }
    };
    if (b >= 1) {
        BYTE* sbits = picture.GetBits();
        BYTE* tbits = temporary.GetBits();
        for (int y = 0; y < H; ++y) {
            const BYTE* srow = rowFromTop(picture, sbits, y);
            for (int x = 0; x < W; ++x) {
                int tx, ty;
                target(x, y, tx, ty);
                std::memcpy(rowFromTop(temporary, tbits, ty) + tx * b, srow + x * b, b);
            }
        }
    } else {
        HDC sdc = picture.GetDC();
        HDC tdc = temporary.GetDC();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                int tx, ty;
                target(x, y, tx, ty);
                SetPixel(tdc, tx, ty, GetPixel(sdc, x, y));
            }
        temporary.ReleaseDC();
        picture.ReleaseDC();
    }

    picture.Close();
    // Size and depth come from temporary, so both strides agree and the memcpy below can take all
    // rows at once. The new height was made positive above, so the picture ends bottom-up whatever
    // its order was.
    if (!picture.Create(temporary.GetWidth(), temporary.GetHeight(), bpp)) return E_FAIL;
    if (bpp <= 8) picture.SetColorTable(temporary.GetColorTable());
    temporary.CopyAttributesTo(picture);
    std::memcpy(picture.GetBits(), temporary.GetBits(),
                static_cast<std::size_t>(temporary.GetStride()) * absHeight(temporary));
    picture.SetName(name.c_str());
    return S_OK;
}

namespace {

// Mean over 2r + 1 samples along one line, the ends repeated; count samples
// spaced `step` bytes apart.
void blurLine(const BYTE* in, BYTE* out, int count, std::ptrdiff_t step, int r)
{
    // Replaces a division for each sample by a product and a shift, rounded down: r = 1 gives 341,
    // so three samples of 200 give 600 * 341 / 1024 = 199.
    const long long factor = 1024 / (2LL * r + 1);
    auto at = [&](long long i) {
        if (i < 0) i = 0;
        if (i >= count) i = count - 1;
        return static_cast<long long>(in[i * step]);
    };
    // The first window: the first sample r + 1 times, then the next r.
    long long sum = (r + 1LL) * at(0);
    // A short line runs out before r: with count 3 and r 5, two samples are read and the last is
    // added 3 more times, which with the first six makes 11.
    const long long direct = r < count ? r : count - 1;
    for (long long k = 1; k <= direct; ++k) sum += at(k);
    sum += (r - direct) * at(count - 1);
    for (int i = 0; i < count; ++i) {
        out[i * step] = static_cast<BYTE>((sum * factor) >> 10);
        // Slides the window by one: the next sample enters and the oldest leaves, so the cost does
        // not grow with r. The oldest is read again from in, so out must be another buffer.
        sum += at(i + r + 1LL) - at(i - static_cast<long long>(r));
    }
}

} // namespace

HRESULT TEffectImage::BoxBlur(TImage& picture, int rx, int ry)
{
    if (!picture.IsValid() || picture.GetBitCount() < 24 || rx < 0 || ry < 0) return E_FAIL;
    TImage temporary;
    if (!temporary.Create(picture.GetWidth(), picture.GetHeight(), picture.GetBitCount())) return E_FAIL;
    const int W = picture.GetWidth();
    const int H = absHeight(picture);
    const int bytesPerPixel = picture.GetBitCount() / 8;
    const int stride = picture.GetStride();
    BYTE* pbits = picture.GetBits();
    BYTE* tbits = temporary.GetBits();
    // Rows go into temporary, then columns back into picture; together they average a box of 2 *
    // rx + 1 by 2 * ry + 1 pixels. One stride serves both pictures because their size and depth
    // match. A radius of 0 gives factor 1024 and copies its line.
    for (int row = 0; row < H; ++row)
        for (int c = 0; c < bytesPerPixel; ++c)
            blurLine(pbits + static_cast<std::ptrdiff_t>(row) * stride + c,
                     tbits + static_cast<std::ptrdiff_t>(row) * stride + c, W, bytesPerPixel, rx);
    for (int col = 0; col < W; ++col)
        for (int c = 0; c < bytesPerPixel; ++c)
            blurLine(tbits + col * bytesPerPixel + c, pbits + col * bytesPerPixel + c, H, stride, ry);
    return S_OK;
}

HRESULT TEffectImage::Smooth(TImage& picture)
{
    if (!picture.IsValid() || picture.GetBitCount() < 24 || picture.GetWidth() < 3 || absHeight(picture) < 3)
        return E_FAIL;
    const int W = picture.GetWidth();
    const int H = absHeight(picture);
    const int bpp = picture.GetBitCount() / 8;
    const int stride = picture.GetStride();
    BYTE* bits = picture.GetBits();
    // Sums use the values from before the smoothing: sums of three rows
    // per byte column first, then of three neighbouring pixels, with the
    // edges repeated. Rows are overwritten in order, so the original of the
    // row above is kept aside.
    const int rowBytes = W * bpp;
    std::vector<BYTE> above(rowBytes), current(rowBytes);
    std::vector<unsigned> sums(rowBytes);
    std::memcpy(current.data(), bits, rowBytes);
    std::memcpy(above.data(), bits, rowBytes);
    for (int y = 0; y < H; ++y) {
        BYTE* out = bits + static_cast<std::ptrdiff_t>(y) * stride;
        // The row below has not been overwritten yet; the last row stands in for the one it lacks.
        const BYTE* down = y < H - 1 ? out + stride : current.data();
        for (int i = 0; i < rowBytes; ++i) sums[i] = above[i] + current[i] + down[i];
        for (int x = 0; x < W; ++x) {
            const int left = (x > 0 ? x - 1 : 0) * bpp, right = (x < W - 1 ? x + 1 : W - 1) * bpp;
            for (int c = 0; c < bpp; ++c) {
                unsigned sum = sums[left + c] + sums[x * bpp + c] + sums[right + c];
                // 455 / 4096 is just under a ninth: nine samples of 100 give 900 * 455 >> 12 = 99.
                out[x * bpp + c] = static_cast<BYTE>((sum * 455) >> 12);
            }
        }
        // The saved original becomes the row above without a copy, and the next row is saved
        // before the loop overwrites it. The last turn saves nothing, as no row follows.
        above.swap(current);
        if (y < H - 1) std::memcpy(current.data(), out + stride, rowBytes);
    }
    return S_OK;
}
