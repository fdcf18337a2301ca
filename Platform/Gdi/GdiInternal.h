#pragma once
// Objects behind the handles, the handle table, and the pixel-format helpers
// shared by the drawing calls. Not part of the layer's surface.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "Gdi.h"
#include "GdiWindowing.h"

namespace gdi {

enum class Kind { Bitmap, Brush, DC, Pen, Region, Font };

struct Object {
    explicit Object(Kind k) : kind(k) { }
    virtual ~Object() = default;
    Kind kind;
    bool stock = false;
    int selectCount = 0; // device contexts this object is selected into
};

// A bitmap: a DIB of 1, 2, 4, 8, 16 (5-5-5), 24 or 32 bits per pixel.
struct Bitmap : Object {
    Bitmap() : Object(Kind::Bitmap) { }
    ~Bitmap() override;
    int width = 0;
    int height = 0; // signed as given: positive means bottom-up rows
    int bpp = 0;
    int stride = 0;
    std::uint8_t* bits = nullptr;
    bool ownsBits = false;
    std::size_t pooledBytes = 0; // owned bits taken from the pixel pool
    void* mapBase = nullptr; // mapping that holds bits, for sections
    std::size_t mapLength = 0;
    std::vector<RGBQUAD> colours; // 2^bpp entries for 8 bits or fewer
    BITMAPINFOHEADER header{};
    HANDLE section = nullptr;
    DWORD offset = 0;
    bool isDib = true; // the stock bitmap of a fresh memory DC is not a DIB

    int absHeight() const { return height < 0 ? -height : height; }
    std::uint8_t* row(int y) const // y counted from the top
    {
        int memRow = height > 0 ? absHeight() - 1 - y : y;
        return bits + static_cast<std::ptrdiff_t>(memRow) * stride;
    }
};

struct Brush : Object {
    Brush() : Object(Kind::Brush) { }
    COLORREF colour = 0;
    bool hollow = false; // NULL_BRUSH: fills nothing
    std::shared_ptr<Bitmap> pattern; // a pattern brush's own copy of its bitmap
};

struct Pen : Object {
    Pen() : Object(Kind::Pen) { }
    int style = PS_SOLID;
    int width = 0;
    COLORREF colour = 0;
};

// A region: a pixel mask over its bounding box, device units. An empty
// region has an empty box.
struct Region : Object {
    Region() : Object(Kind::Region) { }
    RECT box{0, 0, 0, 0};
    // Box width x height, 1 inside; empty when the region is its whole box
    // (rectangles need no pixels of their own, however large).
    std::vector<std::uint8_t> mask;
    bool full = false;
    bool contains(int x, int y) const
    {
        return x >= box.left && x < box.right && y >= box.top && y < box.bottom &&
            (full || mask[static_cast<std::size_t>(y - box.top) * (box.right - box.left) + (x - box.left)] != 0);
    }
    void setRect(const RECT& r);
    void trim(); // shrinks the box to the set pixels
};
// dst = dst <mode> src (RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY).
void combine(Region& dst, const Region& src, int mode);

struct FontFace; // GdiFont.cpp
struct Font : Object {
    Font() : Object(Kind::Font) { }
    LOGFONTA description{};
    std::u16string wideFace; // the name given to CreateFontIndirectW
    std::shared_ptr<FontFace> face;
};

// A recorded path, device units.
struct Path {
    std::vector<POINT> points;
    std::vector<BYTE> types;
    bool open = false; // between BeginPath and EndPath
    bool closed = false; // after EndPath, until used
    int figureStart = -1;
};

struct DC : Object {
    DC() : Object(Kind::DC) { }
    std::shared_ptr<Bitmap> bitmap;
    HGDIOBJ bitmapHandle = nullptr;
    std::shared_ptr<Brush> brush;
    HGDIOBJ brushHandle = nullptr;
    int stretchMode = BLACKONWHITE;
    bool clipped = false;
    RECT clip{}; // device coordinates, right and bottom exclusive
    int removedCaps = 0;
    int deviceDepth = 0; // what BITSPIXEL says of a screen's DC; 0: its bitmap's
    std::shared_ptr<Region> clipRegion; // when the clip is not a rectangle
    std::shared_ptr<Pen> pen;
    HGDIOBJ penHandle = nullptr;
    std::shared_ptr<Font> font;
    HGDIOBJ fontHandle = nullptr;
    POINT viewport{0, 0};
    POINT current{0, 0}; // device units
    UINT textAlign = TA_TOP;
    int bkMode = OPAQUE;
    COLORREF textColour = 0;
    COLORREF bkColour = 0xFFFFFF;
    int rop2 = 13; // R2_COPYPEN
    POINT brushOrigin{0, 0};
    Path path;
    HGDIOBJ ownedBitmap = nullptr; // the screen DC's own picture
    // A window's DC: the view of its store (deleted with the DC) and the
    // visible region every clip is held inside.
    HGDIOBJ surfaceView = nullptr;
    std::shared_ptr<Region> systemClip;
    long long stretchAreaLimit = 0;
};

// A zeroed 32-bit top-down DIB section (CreateCompatibleBitmap's).
HBITMAP newTopDown32(int width, int height, void** pixels);

// DEFAULT_GUI_FONT, made on first use.
HGDIOBJ defaultGuiFontHandle();

// Handle table.
HGDIOBJ insert(std::shared_ptr<Object> object);
std::shared_ptr<Object> lookup(HGDIOBJ handle);
std::shared_ptr<Bitmap> lookupBitmap(HGDIOBJ handle);
std::shared_ptr<Brush> lookupBrush(HGDIOBJ handle);
std::shared_ptr<DC> lookupDC(HDC handle);
std::shared_ptr<Pen> lookupPen(HGDIOBJ handle);
std::shared_ptr<Region> lookupRegion(HGDIOBJ handle);
std::shared_ptr<Font> lookupFont(HGDIOBJ handle);
// Whether a device pixel lies inside the DC's clip (its bitmap bounds are
// the caller's to check).
inline bool clipAllows(const DC& dc, int x, int y)
{
    if (!dc.clipped) return true;
    if (dc.clipRegion) return dc.clipRegion->contains(x, y);
    return x >= dc.clip.left && x < dc.clip.right && y >= dc.clip.top && y < dc.clip.bottom;
}
// Sets count 32-bit pixels to value. The build's optimisation level leaves
// a plain loop storing one pixel at a time, several times slower than the
// memory allows; fills are most of what a window's paint writes.
inline void fillPixels(std::uint32_t* pixels, std::size_t count, std::uint32_t value)
{
#ifdef __SSE2__
    const __m128i four = _mm_set1_epi32(static_cast<int>(value));
    for (; count >= 4; count -= 4, pixels += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), four);
#endif
    for (; count > 0; --count) *pixels++ = value;
}
// The index of the first nonzero byte of bytes[from, end), or end. Empty
// stretches of a region's mask are passed over eight bytes at a time.
inline int firstSet(const std::uint8_t* bytes, int from, int end)
{
    while (from + 8 <= end) {
        std::uint64_t word;
        std::memcpy(&word, bytes + from, 8);
        if (word) break;
        from += 8;
    }
    while (from < end && !bytes[from]) ++from;
    return from;
}
// Replaces the DC's clip by a region (copied), or removes it.
void setClip(DC& dc, const Region* region);
// The windowing layer's answer to GetDC/ReleaseDC, when it is loaded.
const ::GdiWindowDcProvider* windowDcProvider();

// Pixels.
struct Rgb {
    std::uint8_t r, g, b;
};
std::uint32_t readRawAt(int bpp, const std::uint8_t* row, int x);
void writeRawAt(int bpp, std::uint8_t* row, int x, std::uint32_t value);
inline std::uint32_t readRaw(const Bitmap& bm, int x, int y)
{
    return readRawAt(bm.bpp, bm.row(y), x);
}
inline void writeRaw(const Bitmap& bm, int x, int y, std::uint32_t v)
{
    writeRawAt(bm.bpp, bm.row(y), x, v);
}
Rgb decode(const Bitmap& bm, std::uint32_t raw);
std::uint32_t encode(const Bitmap& bm, Rgb colour);
inline Rgb fromColorRef(COLORREF c)
{
    return Rgb{GetRValue(c), GetGValue(c), GetBValue(c)};
}
inline COLORREF toColorRef(Rgb c)
{
    return RGB(c.r, c.g, c.b);
}
// Turns raw values of one bitmap into raw values of another; remembers the
// last colour looked up, since pictures repeat colours in runs.
class Converter {
public:
    Converter(const Bitmap& from, const Bitmap& to);
    std::uint32_t operator()(std::uint32_t raw);
    bool identity() const { return identity_; }

private:
    const Bitmap& from_;
    const Bitmap& to_;
    bool identity_;
    bool cached_ = false;
    std::uint32_t lastIn_ = 0, lastOut_ = 0;
};
inline Rgb readRgb(const Bitmap& bm, int x, int y)
{
    return decode(bm, readRaw(bm, x, y));
}
std::uint32_t rawMask(int bpp);
// Applies a ternary raster operation bit by bit.
std::uint32_t applyRop(DWORD rop, std::uint32_t pattern, std::uint32_t source, std::uint32_t dest);
bool ropUsesSource(DWORD rop);
bool ropUsesDest(DWORD rop);
bool ropUsesPattern(DWORD rop);

// Validates a DIB header for our formats; fills bpp, stride and colour count.
bool checkInfo(const BITMAPINFO* info, UINT usage);
int strideOf(int width, int bpp);
// A non-owning bitmap view over a packed DIB's header, colours and pixels.
bool makeView(const BITMAPINFO* info, const void* bits, Bitmap& view);

// The visible area of a DC: its bitmap bounds intersected with its clip.
RECT visibleRect(const DC& dc);
bool intersect(RECT& a, const RECT& b);
// The rectangle at (x, y) of the given size, its far edges held inside the
// coordinate range instead of overflowing.
RECT rectOf(long long x, long long y, long long width, long long height);

} // namespace gdi
