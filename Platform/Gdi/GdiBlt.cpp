// Block transfers, stretching, fills and single pixels.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "GdiInternal.h"
#include "GdiPaint.h"

using namespace gdi;

namespace {

// Pattern value of the DC's brush in the destination's format.
std::uint32_t patternOf(const DC& dc)
{
    COLORREF c = dc.brush ? dc.brush->colour : RGB(255, 255, 255);
    return encode(*dc.bitmap, fromColorRef(c));
}

// Writes one destination pixel through the raster operation.
inline void put(const Bitmap& dst, std::uint8_t* row, int x, DWORD rop, std::uint32_t pattern, std::uint32_t source,
                bool usesDest)
{
    std::uint32_t d = usesDest ? readRawAt(dst.bpp, row, x) : 0;
    writeRawAt(dst.bpp, row, x, applyRop(rop, pattern, source, d) & rawMask(dst.bpp));
}

// A snapshot of source pixels when source and destination are one bitmap,
// so overlapping copies read what was there before.
struct Snapshot {
    Bitmap copy;
    explicit Snapshot(const Bitmap& from)
    {
        copy.width = from.width;
        copy.height = from.height;
        copy.bpp = from.bpp;
        copy.stride = from.stride;
        copy.colours = from.colours;
        std::size_t bytes = static_cast<std::size_t>(from.stride) * from.absHeight();
        copy.bits = static_cast<std::uint8_t*>(std::malloc(bytes));
        copy.ownsBits = copy.bits != nullptr;
        if (copy.bits) std::memcpy(copy.bits, from.bits, bytes);
    }
};

// Blits honour the clip box; where the clip is a region (a window's visible
// region, a selected shape) the pixels of the box outside it are put back as
// they were once the blit is done.
class OutsideClipGuard {
public:
    OutsideClipGuard(DC& dc, const RECT& r) : dc_(dc), r_(r)
    {
        const Region* mask = dc.clipRegion.get();
        if (!mask || mask->full || !dc.bitmap || r.left >= r.right || r.top >= r.bottom) return;
        if (insideMask(*mask, r)) return; // nothing outside to put back
        active_ = true;
        const std::size_t width = static_cast<std::size_t>(r.right - r.left);
        saved_.resize(width * (r.bottom - r.top));
        std::size_t i = 0;
        for (int y = r.top; y < r.bottom; ++y, i += width) {
            const std::uint8_t* row = dc.bitmap->row(y);
            if (dc.bitmap->bpp == 32) {
                std::memcpy(&saved_[i], row + static_cast<std::size_t>(r.left) * 4, width * 4);
                continue;
            }
            for (int x = r.left; x < r.right; ++x) saved_[i + static_cast<std::size_t>(x - r.left)] = readRawAt(dc.bitmap->bpp, row, x);
        }
    }
    ~OutsideClipGuard()
    {
        if (!active_) return;
        const Region& mask = *dc_.clipRegion;
        const int bpp = dc_.bitmap->bpp;
        const std::size_t width = static_cast<std::size_t>(r_.right - r_.left);
        const int boxWidth = mask.box.right - mask.box.left;
        std::size_t i = 0;
        for (int y = r_.top; y < r_.bottom; ++y, i += width) {
            std::uint8_t* row = dc_.bitmap->row(y);
            // A row outside the region's box is put back whole.
            if (y < mask.box.top || y >= mask.box.bottom) {
                if (bpp == 32) {
                    std::memcpy(row + static_cast<std::size_t>(r_.left) * 4, &saved_[i], width * 4);
                } else {
                    for (int x = r_.left; x < r_.right; ++x)
                        writeRawAt(bpp, row, x, saved_[i + static_cast<std::size_t>(x - r_.left)]);
                }
                continue;
            }
            const std::uint8_t* inside = mask.mask.data() + static_cast<std::size_t>(y - mask.box.top) * boxWidth;
            if (bpp == 32) {
                auto* pixels = reinterpret_cast<std::uint32_t*>(row);
                for (int x = r_.left; x < r_.right; ++x) {
                    const bool kept = x >= mask.box.left && x < mask.box.right && inside[x - mask.box.left] != 0;
                    if (!kept) pixels[x] = saved_[i + static_cast<std::size_t>(x - r_.left)];
                }
                continue;
            }
            for (int x = r_.left; x < r_.right; ++x) {
                const bool kept = x >= mask.box.left && x < mask.box.right && inside[x - mask.box.left] != 0;
                if (!kept) writeRawAt(bpp, row, x, saved_[i + static_cast<std::size_t>(x - r_.left)]);
            }
        }
    }
    OutsideClipGuard(const OutsideClipGuard&) = delete;
    OutsideClipGuard& operator=(const OutsideClipGuard&) = delete;

private:
    // Whether every pixel of r is inside the (mask) region.
    static bool insideMask(const Region& mask, const RECT& r)
    {
        if (r.left < mask.box.left || r.right > mask.box.right || r.top < mask.box.top || r.bottom > mask.box.bottom)
            return false;
        const std::size_t boxWidth = static_cast<std::size_t>(mask.box.right - mask.box.left);
        const std::size_t width = static_cast<std::size_t>(r.right - r.left);
        for (int y = r.top; y < r.bottom; ++y) {
            const std::uint8_t* inside =
                mask.mask.data() + static_cast<std::size_t>(y - mask.box.top) * boxWidth + (r.left - mask.box.left);
            if (std::memchr(inside, 0, width)) return false;
        }
        return true;
    }

    DC& dc_;
    RECT r_;
    bool active_ = false;
    std::vector<std::uint32_t> saved_;
};

// 24-bit pixels as 32-bit ones, as the converter makes them (the fourth
// byte 0); the kit's art is 24-bit and reaches 32-bit windows this way on
// every paint.
inline void widen24(const std::uint8_t* from, std::uint32_t* to, int count)
{
    for (int i = 0; i < count; ++i, from += 3)
        to[i] = from[0] | (static_cast<std::uint32_t>(from[1]) << 8) | (static_cast<std::uint32_t>(from[2]) << 16);
}

// Whether no pixel of r lies inside the clip region, so that drawing there
// changes nothing (a picture under a child window that clips it away).
bool ClippedAway(const DC& dc, const RECT& r)
{
    const Region* mask = dc.clipRegion.get();
    if (!mask || mask->full) return false;
    const int left = std::max(r.left, mask->box.left), right = std::min(r.right, mask->box.right);
    const int top = std::max(r.top, mask->box.top), bottom = std::min(r.bottom, mask->box.bottom);
    if (left >= right || top >= bottom) return true;
    const int boxWidth = mask->box.right - mask->box.left;
    for (int y = top; y < bottom; ++y) {
        const std::uint8_t* inside = mask->mask.data() + static_cast<std::size_t>(y - mask->box.top) * boxWidth;
        const int end = right - mask->box.left;
        if (firstSet(inside, left - mask->box.left, end) < end) return false;
    }
    return true;
}

// Calls run(y, from, to) for every stretch [from, to) of a row of r that lies
// inside the mask region, row by row; a stretch's end is found with memchr,
// so long runs go at memory speed.
template <class Run>
void forEachInsideRun(const Region& mask, RECT r, Run&& run)
{
    if (!intersect(r, mask.box)) return;
    const int maskWidth = mask.box.right - mask.box.left;
    for (int yy = r.top; yy < r.bottom; ++yy) {
        const std::uint8_t* inside = mask.mask.data() + static_cast<std::size_t>(yy - mask.box.top) * maskWidth;
        int xx = r.left - mask.box.left;
        const int end = r.right - mask.box.left;
        while (xx < end) {
            xx = firstSet(inside, xx, end);
            if (xx >= end) break;
            const void* found = std::memchr(inside + xx, 0, static_cast<std::size_t>(end - xx));
            const int stop = found ? static_cast<int>(static_cast<const std::uint8_t*>(found) - inside) : end;
            run(yy, xx + mask.box.left, stop + mask.box.left);
            xx = stop;
        }
    }
}

bool blt(DC& ddc, int x, int y, int w, int h, const Bitmap* src, int sx, int sy, DWORD rop)
{
    Bitmap& dst = *ddc.bitmap;
    if (w < 0 || h < 0) return false;
    RECT r = rectOf(x, y, w, h);
    RECT vis = visibleRect(ddc);
    if (!intersect(r, vis)) return true;
    if (src) {
        RECT s = rectOf(static_cast<long long>(x) - sx, static_cast<long long>(y) - sy, src->width, src->absHeight());
        if (!intersect(r, s)) return true;
    }
    std::optional<OutsideClipGuard> keep;
    std::uint32_t pattern = ropUsesPattern(rop) ? patternOf(ddc) : 0;
    bool usesDest = ropUsesDest(rop);
    if (!src) {
        keep.emplace(ddc, r);
        for (int yy = r.top; yy < r.bottom; ++yy) {
            std::uint8_t* row = dst.row(yy);
            for (int xx = r.left; xx < r.right; ++xx) put(dst, row, xx, rop, pattern, 0, usesDest);
        }
        return true;
    }
    std::unique_ptr<Snapshot> snap;
    if (src == &dst) {
        snap = std::make_unique<Snapshot>(dst);
        if (!snap->copy.bits) return false;
        src = &snap->copy;
    }
    Converter convert(*src, dst);
    const Region* mask = ddc.clipRegion.get();
    if (mask && !mask->full && rop == SRCCOPY && dst.bpp == 32 && (convert.identity() || src->bpp == 24)) {
        // A plain copy through a region clip: only the stretches inside it
        // are written, instead of saving and putting back the rest.
        forEachInsideRun(*mask, r, [&](int yy, int from, int to) {
            const std::uint8_t* srow = src->row(yy - y + sy);
            auto* drow = reinterpret_cast<std::uint32_t*>(dst.row(yy));
            const int column = from - x + sx;
            if (src->bpp == 32)
                std::memcpy(drow + from, srow + static_cast<std::size_t>(column) * 4,
                            static_cast<std::size_t>(to - from) * 4);
            else
                widen24(srow + static_cast<std::size_t>(column) * 3, drow + from, to - from);
        });
        return true;
    }
    keep.emplace(ddc, r);
    if (rop == SRCCOPY && convert.identity() && dst.bpp >= 8) {
        int bytesPerPixel = dst.bpp / 8;
        for (int yy = r.top; yy < r.bottom; ++yy)
            std::memcpy(dst.row(yy) + r.left * bytesPerPixel, src->row(yy - y + sy) + (r.left - x + sx) * bytesPerPixel,
                        static_cast<std::size_t>(r.right - r.left) * bytesPerPixel);
        return true;
    }
    if (rop == SRCCOPY && src->bpp == 24 && dst.bpp == 32) {
        for (int yy = r.top; yy < r.bottom; ++yy)
            widen24(src->row(yy - y + sy) + 3 * (r.left - x + sx),
                    reinterpret_cast<std::uint32_t*>(dst.row(yy)) + r.left, r.right - r.left);
        return true;
    }
    for (int yy = r.top; yy < r.bottom; ++yy) {
        std::uint8_t* row = dst.row(yy);
        const std::uint8_t* srow = src->row(yy - y + sy);
        for (int xx = r.left; xx < r.right; ++xx)
            put(dst, row, xx, rop, pattern, convert(readRawAt(src->bpp, srow, xx - x + sx)), usesDest);
    }
    return true;
}

// One entry of a one-dimensional area-weight table.
struct Span {
    int index;
    long long weight;
};

// Source pixels covering each destination position of a length-n stretch of
// a length-N source, with integer overlap weights that add up to N.
std::vector<std::vector<Span>> areaTable(int n, int N, int first, int last)
{
    std::vector<std::vector<Span>> table(static_cast<std::size_t>(last - first));
    for (int i = first; i < last; ++i) {
        long long lo = static_cast<long long>(i) * N;
        long long hi = lo + N;
        auto& spans = table[static_cast<std::size_t>(i - first)];
        for (long long k = lo / n; k * n < hi; ++k) {
            long long a = std::max(lo, k * n);
            long long b = std::min(hi, (k + 1) * n);
            if (b > a) spans.push_back(Span{static_cast<int>(k), b - a});
        }
    }
    return table;
}

// The source column of every destination column of r in a stretch of sw
// columns from sx over w columns from x: each destination pixel's centre
// mapped back, floor((2i + 1) sw / 2w), clamped to the source. The quotient
// is stepped on with its remainder instead of divided out per column (the
// divisions were most of the cost of the kit's wide nine-part pieces).
void sourceColumns(std::vector<int>& columns, const RECT& r, int x, int w, int sx, int sw, int srcW)
{
    columns.resize(static_cast<std::size_t>(r.right - r.left));
    const long long denominator = 2LL * w;
    const long long numerator = (2LL * (r.left - x) + 1) * sw;
    long long quotient = numerator / denominator, remainder = numerator % denominator;
    const long long stepQuotient = (2LL * sw) / denominator, stepRemainder = (2LL * sw) % denominator;
    for (int& column : columns) {
        column = std::clamp(sx + static_cast<int>(quotient), 0, srcW - 1);
        quotient += stepQuotient;
        remainder += stepRemainder;
        if (remainder >= denominator) {
            remainder -= denominator;
            ++quotient;
        }
    }
}

bool stretch(DC& ddc, int x, int y, int w, int h, const Bitmap& srcIn, int sx, int sy, int sw, int sh, DWORD rop)
{
    if (!ddc.bitmap || w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return false;
    if (ddc.stretchAreaLimit > 0) {
        long long a = static_cast<long long>(w) * h;
        long long b = static_cast<long long>(sw) * sh;
        if (a > b * ddc.stretchAreaLimit || b > a * ddc.stretchAreaLimit) return false;
    }
    Bitmap& dst = *ddc.bitmap;
    RECT r = rectOf(x, y, w, h);
    if (!intersect(r, visibleRect(ddc)) || ClippedAway(ddc, r)) return true;
    OutsideClipGuard keep(ddc, r);
    std::unique_ptr<Snapshot> snap;
    const Bitmap* src = &srcIn;
    if (src == &dst) {
        snap = std::make_unique<Snapshot>(dst);
        if (!snap->copy.bits) return false;
        src = &snap->copy;
    }
    const int srcW = src->width;
    const int srcH = src->absHeight();
    auto clampX = [&](int v) { return std::clamp(v, 0, srcW - 1); };
    auto clampY = [&](int v) { return std::clamp(v, 0, srcH - 1); };
    std::uint32_t pattern = ropUsesPattern(rop) ? patternOf(ddc) : 0;
    bool usesDest = ropUsesDest(rop);

    if (ddc.stretchMode != HALFTONE && rop == SRCCOPY && src->bpp == 32 && dst.bpp == 32) {
        // The common copy between 32-bit pictures: the column of each source
        // pixel worked out once, and a row that repeats the one above copied
        // whole (enlarging repeats most rows).
        thread_local std::vector<int> columns;
        sourceColumns(columns, r, x, w, sx, sw, srcW);
        int previousY = -1;
        const std::uint32_t* previousRow = nullptr;
        const std::size_t bytes = static_cast<std::size_t>(r.right - r.left) * 4;
        // Same width and inside the source (a video picture shown at its own
        // size): each row is one copy.
        const bool sameWidth = sw == w && sx >= 0 && sx + sw <= srcW;
        for (int yy = r.top; yy < r.bottom; ++yy) {
            const int srcY = clampY(sy + static_cast<int>(((2LL * (yy - y) + 1) * sh) / (2LL * h)));
            auto* row = reinterpret_cast<std::uint32_t*>(dst.row(yy)) + r.left;
            if (srcY == previousY) {
                std::memcpy(row, previousRow, bytes);
                continue;
            }
            const auto* srow = reinterpret_cast<const std::uint32_t*>(src->row(srcY));
            const int* col = columns.data();
            if (sameWidth)
                std::memcpy(row, srow + col[0], bytes);
            else
                for (int k = 0, n = r.right - r.left; k < n; ++k) row[k] = srow[col[k]];
            previousY = srcY;
            previousRow = row;
        }
        return true;
    }
    if (ddc.stretchMode != HALFTONE && rop == SRCCOPY && dst.bpp == 32) {
        // Other depths into a 32-bit picture (the kit's resource bitmaps are
        // 24-bit): each source row converted once, then gathered as above.
        Converter convert(*src, dst);
        thread_local std::vector<int> columns;
        thread_local std::vector<std::uint32_t> converted;
        sourceColumns(columns, r, x, w, sx, sw, srcW);
        converted.resize(static_cast<std::size_t>(srcW));
        // Only the source columns the visible part reads (a piece of a
        // picture of many pieces is the usual source).
        const int firstColumn = *std::min_element(columns.begin(), columns.end());
        const int lastColumn = *std::max_element(columns.begin(), columns.end());
        int convertedY = -1;
        const std::uint32_t* previousRow = nullptr;
        const std::size_t bytes = static_cast<std::size_t>(r.right - r.left) * 4;
        const bool sameWidth = sw == w && sx >= 0 && sx + sw <= srcW;
        for (int yy = r.top; yy < r.bottom; ++yy) {
            const int srcY = clampY(sy + static_cast<int>(((2LL * (yy - y) + 1) * sh) / (2LL * h)));
            auto* row = reinterpret_cast<std::uint32_t*>(dst.row(yy)) + r.left;
            if (srcY == convertedY) {
                std::memcpy(row, previousRow, bytes);
                continue;
            }
            const std::uint8_t* srow = src->row(srcY);
            if (sameWidth && src->bpp == 24) {
                // A piece shown at its own width: widened straight into place
                // (a repeat of this row copies the destination row, as below).
                widen24(srow + 3 * firstColumn, row, r.right - r.left);
                convertedY = srcY;
                previousRow = row;
                continue;
            }
            if (src->bpp == 24)
                widen24(srow + 3 * firstColumn, converted.data() + firstColumn, lastColumn - firstColumn + 1);
            else
                for (int c = firstColumn; c <= lastColumn; ++c)
                    converted[static_cast<std::size_t>(c)] =
                        applyRop(SRCCOPY, 0, convert(readRawAt(src->bpp, srow, c)), 0);
            convertedY = srcY;
            const int* col = columns.data();
            for (int k = 0, n = r.right - r.left; k < n; ++k) row[k] = converted[static_cast<std::size_t>(col[k])];
            previousRow = row;
        }
        return true;
    }
    if (ddc.stretchMode != HALFTONE) {
        Converter convert(*src, dst);
        for (int yy = r.top; yy < r.bottom; ++yy) {
            long long j = yy - y;
            int srcY = clampY(sy + static_cast<int>(((2 * j + 1) * sh) / (2LL * h)));
            const std::uint8_t* srow = src->row(srcY);
            std::uint8_t* row = dst.row(yy);
            for (int xx = r.left; xx < r.right; ++xx) {
                long long i = xx - x;
                int srcX = clampX(sx + static_cast<int>(((2 * i + 1) * sw) / (2LL * w)));
                put(dst, row, xx, rop, pattern, convert(readRawAt(src->bpp, srow, srcX)), usesDest);
            }
        }
        return true;
    }

    // Halftone: every destination pixel is the mean of the source area it
    // covers, each source pixel weighted by the part of it that lies inside.
    auto cols = areaTable(w, sw, r.left - x, r.right - x);
    auto rows = areaTable(h, sh, r.top - y, r.bottom - y);
    const long long total = static_cast<long long>(sw) * sh;
    const int visibleW = r.right - r.left;
    std::vector<std::uint64_t> horizontal(static_cast<std::size_t>(visibleW) * 3);
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(visibleW) * 3);
    for (int yy = r.top; yy < r.bottom; ++yy) {
        std::fill(sums.begin(), sums.end(), 0);
        for (const Span& rs : rows[static_cast<std::size_t>(yy - r.top)]) {
            const std::uint8_t* srow = src->row(clampY(sy + rs.index));
            for (int c = 0; c < visibleW; ++c) {
                std::uint64_t rr = 0, gg = 0, bb = 0;
                for (const Span& cs : cols[static_cast<std::size_t>(c)]) {
                    Rgb p = decode(*src, readRawAt(src->bpp, srow, clampX(sx + cs.index)));
                    rr += p.r * static_cast<std::uint64_t>(cs.weight);
                    gg += p.g * static_cast<std::uint64_t>(cs.weight);
                    bb += p.b * static_cast<std::uint64_t>(cs.weight);
                }
                sums[3 * c] += rr * static_cast<std::uint64_t>(rs.weight);
                sums[3 * c + 1] += gg * static_cast<std::uint64_t>(rs.weight);
                sums[3 * c + 2] += bb * static_cast<std::uint64_t>(rs.weight);
            }
        }
        std::uint8_t* row = dst.row(yy);
        std::uint64_t half = static_cast<std::uint64_t>(total) / 2;
        for (int c = 0; c < visibleW; ++c) {
            Rgb mean{static_cast<std::uint8_t>((sums[3 * c] + half) / total),
                     static_cast<std::uint8_t>((sums[3 * c + 1] + half) / total),
                     static_cast<std::uint8_t>((sums[3 * c + 2] + half) / total)};
            put(dst, row, r.left + c, rop, pattern, encode(dst, mean), usesDest);
        }
    }
    return true;
}

} // namespace

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop)
{
    auto ddc = lookupDC(dest);
    if (!ddc || !ddc->bitmap) return FALSE;
    std::shared_ptr<DC> sdc;
    if (ropUsesSource(rop)) {
        sdc = lookupDC(source);
        if (!sdc || !sdc->bitmap) return FALSE;
    }
    return blt(*ddc, x, y, width, height, sdc ? sdc->bitmap.get() : nullptr, sx, sy, rop) ? TRUE : FALSE;
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sourceWidth,
                int sourceHeight, DWORD rop)
{
    auto ddc = lookupDC(dest);
    auto sdc = lookupDC(source);
    if (!ddc || !sdc || !ddc->bitmap || !sdc->bitmap) return FALSE;
    return stretch(*ddc, x, y, width, height, *sdc->bitmap, sx, sy, sourceWidth, sourceHeight, rop) ? TRUE : FALSE;
}

int StretchDIBits(HDC dest, int x, int y, int width, int height, int sx, int sy, int sourceWidth, int sourceHeight,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop)
{
    auto ddc = lookupDC(dest);
    Bitmap view;
    if (!ddc || !ddc->bitmap || usage != DIB_RGB_COLORS || !makeView(info, bits, view)) return 0;
    // The source rectangle of a bottom-up DIB is measured from its lower edge.
    int top = view.height > 0 ? view.absHeight() - sy - sourceHeight : sy;
    if (!stretch(*ddc, x, y, width, height, view, sx, top, sourceWidth, sourceHeight, rop)) return 0;
    return sourceHeight;
}

int SetDIBitsToDevice(HDC dest, int x, int y, DWORD width, DWORD height, int sx, int sy, UINT startScan, UINT lines,
                      const void* bits, const BITMAPINFO* info, UINT usage)
{
    auto ddc = lookupDC(dest);
    if (!ddc || !ddc->bitmap || usage != DIB_RGB_COLORS || !bits || lines == 0 || !checkInfo(info, usage)) return 0;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    long long fullHeight = h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight;
    if (static_cast<long long>(startScan) + lines > fullHeight) return 0;
    // The band holds only the given scan lines.
    BITMAPINFO* band = nullptr;
    std::vector<std::uint8_t> header(h.biSize + 256 * sizeof(RGBQUAD));
    std::memcpy(header.data(), info,
                h.biSize +
                    (h.biBitCount <= 8 ? (h.biClrUsed ? h.biClrUsed : 1u << h.biBitCount) * sizeof(RGBQUAD) : 0));
    band = reinterpret_cast<BITMAPINFO*>(header.data());
    band->bmiHeader.biHeight = h.biHeight < 0 ? -static_cast<LONG>(lines) : static_cast<LONG>(lines);
    Bitmap view;
    if (!makeView(band, bits, view)) return 0;
    Bitmap& dst = *ddc->bitmap;
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF) return 0;
    RECT r = rectOf(x, y, width, height);
    if (!intersect(r, visibleRect(*ddc))) return static_cast<int>(lines);
    OutsideClipGuard keep(*ddc, r);
    Converter convert(view, dst);
    bool bottomUp = h.biHeight > 0;
    // The columns of the destination that the source's columns reach.
    const int first = static_cast<int>(std::max<long long>(r.left, static_cast<long long>(x) - sx));
    const int end = static_cast<int>(std::min<long long>(r.right, static_cast<long long>(x) - sx + view.width));
    // Whole bytes of one format, or 24-bit pixels onto 32-bit ones: rows
    // copied, not pixel by pixel (a menu video draws a movie's picture so
    // each of its frames).
    const bool copyRows = convert.identity() && dst.bpp >= 8;
    const bool widenRows = !copyRows && view.bpp == 24 && dst.bpp == 32;
    for (int yy = r.top; yy < r.bottom; ++yy) {
        long long j = yy - y;
        // Scan line numbers count from the bottom of a bottom-up DIB and
        // from the top of a top-down one.
        long long scan = bottomUp ? sy + (static_cast<long long>(height) - 1 - j) : sy + j;
        if (scan < startScan || scan >= static_cast<long long>(startScan) + lines) continue;
        long long memRow = scan - startScan;
        const std::uint8_t* srow = view.bits + memRow * view.stride;
        std::uint8_t* row = dst.row(yy);
        if ((copyRows || widenRows) && first < end) {
            const long long column = sx + static_cast<long long>(first - x);
            if (copyRows) {
                const int bytes = dst.bpp / 8;
                std::memcpy(row + static_cast<std::size_t>(first) * bytes,
                            srow + static_cast<std::size_t>(column) * bytes,
                            static_cast<std::size_t>(end - first) * bytes);
            } else {
                widen24(srow + static_cast<std::size_t>(column) * 3, reinterpret_cast<std::uint32_t*>(row) + first,
                        end - first);
            }
            continue;
        }
        if (copyRows || widenRows) continue;
        for (int xx = r.left; xx < r.right; ++xx) {
            long long col = sx + static_cast<long long>(xx - x);
            if (col < 0 || col >= view.width) continue;
            writeRawAt(dst.bpp, row, xx, convert(readRawAt(view.bpp, srow, static_cast<int>(col))));
        }
    }
    return static_cast<int>(lines);
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    auto d = lookupDC(dc);
    auto b = lookupBrush(brush);
    if (!d || !b || !rect || !d->bitmap) return 0;
    Bitmap& dst = *d->bitmap;
    if (b->hollow) return 1;
    RECT r{rect->left + d->viewport.x, rect->top + d->viewport.y, rect->right + d->viewport.x,
           rect->bottom + d->viewport.y};
    if (!intersect(r, visibleRect(*d))) return 1;
    if (b->pattern) {
        patternFill(*d, r, *b);
        return 1;
    }
    std::uint32_t value = encode(dst, fromColorRef(b->colour));
    const Region* mask = d->clipRegion.get();
    if (mask && mask->full) mask = nullptr; // a rectangle: the clip box already holds it
    if (!mask && dst.bpp == 32) {
        // Whole pixels stored row by row: no pattern row to build and read
        // back (paints fill many small rectangles, and the window's erase
        // one of its whole size).
        const std::size_t width = static_cast<std::size_t>(r.right - r.left);
        for (int yy = r.top; yy < r.bottom; ++yy)
            fillPixels(reinterpret_cast<std::uint32_t*>(dst.row(yy)) + r.left, width, value);
        return 1;
    }
    if (!mask && dst.bpp == 24) {
        // One row of the colour, copied into every row.
        const int bytes = dst.bpp / 8, width = r.right - r.left;
        std::vector<std::uint8_t> pattern(static_cast<std::size_t>(width) * bytes);
        for (int i = 0; i < width; ++i)
            for (int k = 0; k < bytes; ++k) pattern[i * bytes + k] = static_cast<std::uint8_t>(value >> (8 * k));
        for (int yy = r.top; yy < r.bottom; ++yy)
            std::memcpy(dst.row(yy) + r.left * bytes, pattern.data(), pattern.size());
        return 1;
    }
    if (mask && !mask->full && dst.bpp == 32) {
        forEachInsideRun(*mask, r, [&](int yy, int from, int to) {
            auto* row = reinterpret_cast<std::uint32_t*>(dst.row(yy));
            fillPixels(row + from, static_cast<std::size_t>(to - from), value);
        });
        return 1;
    }
    for (int yy = r.top; yy < r.bottom; ++yy) {
        std::uint8_t* row = dst.row(yy);
        for (int xx = r.left; xx < r.right; ++xx)
            if (!mask || mask->contains(xx, yy)) writeRawAt(dst.bpp, row, xx, value);
    }
    return 1;
}

namespace {
bool inside(const DC& dc, int x, int y)
{
    RECT r = visibleRect(dc);
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}
} // namespace

COLORREF GetPixel(HDC dc, int x, int y)
{
    auto d = lookupDC(dc);
    if (!d || !d->bitmap || !inside(*d, x, y)) return CLR_INVALID;
    return toColorRef(readRgb(*d->bitmap, x, y));
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour)
{
    auto d = lookupDC(dc);
    if (!d || !d->bitmap || !inside(*d, x, y)) return CLR_INVALID;
    std::uint32_t raw = encode(*d->bitmap, fromColorRef(colour));
    writeRaw(*d->bitmap, x, y, raw);
    return toColorRef(decode(*d->bitmap, raw));
}
