/*
 * Checks the drawing layer on small in-memory bitmaps: object lifetimes, pixel formats, blits,
 * stretches and sections over a mapped file. Most tests build a Surface, which ties a DIB section
 * to a memory DC, then write through the DC and read the raw bytes, or the other way round, so
 * that both views must agree. Expected values are worked out by hand from row padding, palette
 * distance and coverage weights. Two rules shape the order of calls: an object has to leave its DC
 * before it can be deleted, and a clip has to be lifted before pixels outside it can be read.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Gdi/Gdi.h"
#include "Gdi/GdiTesting.h"

namespace {

// A DIB section selected into its own memory DC.
struct Surface {
    HBITMAP bitmap = nullptr;
    HDC dc = nullptr;
    // The bitmap the DC held at first, kept so that the destructor can put it back and free ours.
    HGDIOBJ previous = nullptr;
    // Points into the section's own memory, so it is valid only while the bitmap lives.
    BYTE* bits = nullptr;
    int stride = 0;
    int height = 0;

    // A negative h makes a top-down section. Without colours biClrUsed stays 0, and the layer
    // fills in the palette size itself.
    Surface(int w, int h, int bpp, const std::vector<RGBQUAD>& colours = {})
    {
        // BITMAPINFO declares a single palette entry, so the block reserves room for 256. It
        // starts zeroed, which also leaves the compression at BI_RGB.
        std::vector<BYTE> block(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
        auto* info = reinterpret_cast<BITMAPINFO*>(block.data());
        info->bmiHeader.biSize = 40;
        info->bmiHeader.biWidth = w;
        info->bmiHeader.biHeight = h;
        info->bmiHeader.biPlanes = 1;
        info->bmiHeader.biBitCount = static_cast<WORD>(bpp);
        info->bmiHeader.biClrUsed = static_cast<DWORD>(colours.size());
        if (!colours.empty()) std::memcpy(info->bmiColors, colours.data(), colours.size() * sizeof(RGBQUAD));
        void* p = nullptr;
        bitmap = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<BYTE*>(p);
        // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
        // words, so 16 bytes.
        stride = ((w * bpp + 31) / 32) * 4;
        height = h < 0 ? -h : h;
        dc = CreateCompatibleDC(nullptr);
        previous = SelectObject(dc, bitmap);
    }
    ~Surface()
    {
        // The order matters: DeleteObject refuses a bitmap that is still selected, so the old one
        // goes back first.
        SelectObject(dc, previous);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    // Memory row of a top-down y.
    BYTE* row(int y) const { return bits + (height - 1 - y) * stride; }
};

// Entry i is grey i, so with 256 entries an index and its brightness are the same number. With 16
// entries the brightest is 15, and lighter colours all end there.
std::vector<RGBQUAD> greys(int n)
{
    std::vector<RGBQUAD> t;
    for (int i = 0; i < n; ++i) t.push_back(RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0});
    return t;
}

// Index 0 is white, so a set bit in a 1-bit row means black.
const std::vector<RGBQUAD> kMono = {{255, 255, 255, 0}, {0, 0, 0, 0}};
// RGBQUAD stores blue first: the entries are black, red, green and blue.
const std::vector<RGBQUAD> kFour = {{0, 0, 0, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};

TEST(GdiObjects, DibSectionDescribesItself)
{
    // The widths are chosen around the padding: 33 pixels of 1 bit need a second word, and 9
    // pixels of 4 bits are 36 bits, so both give a stride of 8. The colour count is 2 to the power
    // of bpp up to 8 bits and 0 above.
    struct Case {
        int w, h, bpp, stride, colours;
    } cases[] = {{1, 2, 1, 4, 2},  {33, 2, 1, 8, 2}, {5, 3, 2, 4, 4},    {9, 1, 4, 8, 16}, {5, 1, 8, 8, 256},
                 {3, 2, 16, 8, 0}, {1, 1, 24, 4, 0}, {5, -4, 24, 16, 0}, {3, 3, 32, 12, 0}};
    for (const Case& c : cases) {
        Surface s(c.w, c.h, c.bpp);
        ASSERT_NE(s.bitmap, nullptr) << c.bpp;
        DIBSECTION ds{};
        ASSERT_EQ(GetObject(s.bitmap, sizeof ds, &ds), int(sizeof ds));
        EXPECT_EQ(ds.dsBm.bmWidthBytes, c.stride) << c.w << "x" << c.bpp;
        // The BITMAP part reports the height without its sign, while the header below keeps the
        // sign that marks a top-down section.
        EXPECT_EQ(ds.dsBm.bmHeight, std::abs(c.h));
        EXPECT_EQ(ds.dsBmih.biHeight, c.h);
        // For 5 x -4 at 24 bits this is 16 * 4 = 64 bytes.
        EXPECT_EQ(ds.dsBmih.biSizeImage, DWORD(c.stride * std::abs(c.h)));
        EXPECT_EQ(ds.dsBmih.biClrUsed, DWORD(c.colours));
        EXPECT_EQ(ds.dsBm.bmBits, s.bits);
        EXPECT_EQ(GetDeviceCaps(s.dc, BITSPIXEL), c.bpp);
    }
}

TEST(GdiObjects, RejectsFormatsItCannotHold)
{
    BITMAPINFO info{};
    info.bmiHeader = {40, 4, 4, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    // Starts non-null so that the first refusal shows the pointer being cleared, not merely left
    // alone.
    void* bits = reinterpret_cast<void*>(1);
    for (WORD bpp : {0, 3, 12, 48}) {
        info.bmiHeader.biBitCount = bpp;
        EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
        EXPECT_EQ(bits, nullptr);
    }
    info.bmiHeader.biBitCount = 24;
    // At 24 bits this width needs about 6.4 thousand million bytes for one row.
    info.bmiHeader.biWidth = 0x7FFFFFFF; // more bytes than a section may hold
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    info.bmiHeader.biWidth = 0x40000001; // a stride of 2^32 + 4 bytes must not wrap to 4
    info.bmiHeader.biBitCount = 32;
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    // Width and depth return to values that are accepted, so the compression field alone causes
    // the refusal.
    info.bmiHeader.biWidth = 4;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = 3;
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

TEST(GdiObjects, SelectedBitmapIsNotDeletedAndNothingLeaks)
{
    // Counted before the inner block; its closing brace runs the Surface destructor before the
    // second count.
    long before = GdiTestLiveObjectCount();
    {
        Surface s(2, 2, 24);
        EXPECT_FALSE(DeleteObject(s.bitmap)); // still selected
        HDC other = CreateCompatibleDC(nullptr);
        EXPECT_EQ(SelectObject(other, s.bitmap), nullptr); // one DC at a time
        DeleteDC(other);
        HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
        // SelectObject returns what it replaces, here the white stock brush of a fresh DC.
        HGDIOBJ old = SelectObject(s.dc, brush);
        EXPECT_EQ(old, GetStockObject(WHITE_BRUSH));
        EXPECT_FALSE(DeleteObject(brush));
        // Taking the brush out of the DC is what lets the next DeleteObject succeed.
        SelectObject(s.dc, old);
        EXPECT_TRUE(DeleteObject(brush));
        EXPECT_FALSE(DeleteObject(brush)); // stale handle
        // A handle that names no live DC has to be refused rather than followed.
        EXPECT_EQ(GetPixel(reinterpret_cast<HDC>(brush), 0, 0), CLR_INVALID);
    }
    EXPECT_EQ(GdiTestLiveObjectCount(), before);
}

TEST(GdiPixels, RowsAreStoredBottomUpAndTopDownByHeightSign)
{
    // Two 24-bit pixels take 6 bytes, padded to a stride of 8. Pixel 1 starts at byte 3 of its
    // row.
    Surface up(2, 3, 24), down(2, -3, 24);
    SetPixel(up.dc, 1, 0, RGB(1, 2, 3));
    EXPECT_EQ(up.bits[2 * up.stride + 3], 3); // blue first, last memory row
    EXPECT_EQ(up.bits[2 * up.stride + 5], 1);
    SetPixel(down.dc, 1, 0, RGB(1, 2, 3));
    // With a negative height the top row is first in memory, so the same pixel needs no row
    // offset.
    EXPECT_EQ(down.bits[3], 3);
    EXPECT_EQ(GetPixel(up.dc, 1, 0), RGB(1, 2, 3));
    EXPECT_EQ(GetPixel(up.dc, 2, 0), CLR_INVALID);
    EXPECT_EQ(GetPixel(up.dc, 0, -1), CLR_INVALID);
}

TEST(GdiPixels, SetPixelPicksNearestEntryAndPacksSubBytePixels)
{
    Surface mono(10, 1, 1, kMono), two(5, 1, 2, kFour), four(3, 1, 4, greys(16));
    // SetPixel returns the colour stored, not the one asked for. Grey 100 is 100 from black and
    // 155 from white in each channel, so it turns black.
    EXPECT_EQ(SetPixel(mono.dc, 9, 0, RGB(100, 100, 100)), RGB(0, 0, 0));
    EXPECT_EQ(SetPixel(mono.dc, 8, 0, RGB(200, 200, 200)), RGB(255, 255, 255));
    EXPECT_EQ(mono.bits[1], 0x40); // pixel 9 is the second bit from the top of byte 1
    EXPECT_EQ(SetPixel(two.dc, 4, 0, RGB(0, 250, 10)), RGB(0, 255, 0));
    // Pixel 4 takes the top two bits of byte 1, and green is index 2: 2 << 6 = 0x80.
    EXPECT_EQ(two.bits[1], 0x80);
    // The squared distance to grey 15 is 1 + 0 + 1 = 2, against 0 + 1 + 4 = 5 for grey 14. An odd
    // pixel takes the low half of its byte.
    EXPECT_EQ(SetPixel(four.dc, 1, 0, RGB(14, 15, 16)), RGB(15, 15, 15));
    EXPECT_EQ(four.bits[0], 0x0F);
}

// Blits from a 24-bit row of colours into every depth, pixel by pixel.
TEST(GdiBlt, ConvertsBetweenDepths)
{
    const COLORREF colours[] = {RGB(10, 20, 30), RGB(200, 200, 200), RGB(100, 100, 100), RGB(255, 128, 7),
                                RGB(0, 0, 0)};
    Surface src(5, 1, 24);
    for (int x = 0; x < 5; ++x) SetPixel(src.dc, x, 0, colours[x]);
    struct Case {
        int bpp;
        std::vector<RGBQUAD> table;
        // Palette depths take the entry with the least squared distance. For RGB(255, 128, 7)
        // white is at 77633 and black at 81458, so 1 bit gives white. Grey 200 is equally far from
        // red, green and blue in kFour, and the first of them, red, is expected. At 16 bits each
        // channel keeps five bits and repeats its top ones: 200 becomes 25, then 200 + 6 = 206.
        COLORREF expected[5];
    } cases[] = {
        {1, kMono, {RGB(0, 0, 0), RGB(255, 255, 255), RGB(0, 0, 0), RGB(255, 255, 255), RGB(0, 0, 0)}},
        {2, kFour, {RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 0, 0)}},
        {4, greys(16), {RGB(15, 15, 15), RGB(15, 15, 15), RGB(15, 15, 15), RGB(15, 15, 15), 0}},
        {8, greys(256), {RGB(20, 20, 20), RGB(200, 200, 200), RGB(100, 100, 100), RGB(130, 130, 130), 0}},
        {16, {}, {RGB(8, 16, 24), RGB(206, 206, 206), RGB(99, 99, 99), RGB(255, 132, 0), 0}},
        {24, {}, {RGB(10, 20, 30), RGB(200, 200, 200), RGB(100, 100, 100), RGB(255, 128, 7), 0}},
        {32, {}, {RGB(10, 20, 30), RGB(200, 200, 200), RGB(100, 100, 100), RGB(255, 128, 7), 0}},
    };
    for (const Case& c : cases) {
        Surface dst(5, 1, c.bpp, c.table);
        ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 5, 1, src.dc, 0, 0, SRCCOPY));
        for (int x = 0; x < 5; ++x) EXPECT_EQ(GetPixel(dst.dc, x, 0), c.expected[x]) << c.bpp << " bpp, pixel " << x;
        // And back: the converted pixels read as 24-bit colours again.
        Surface back(5, 1, 24);
        // 24 bits can hold every converted colour, so the way back must change nothing more.
        ASSERT_TRUE(BitBlt(back.dc, 0, 0, 5, 1, dst.dc, 0, 0, SRCCOPY));
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(GetPixel(back.dc, x, 0), c.expected[x]) << c.bpp << " bpp back, pixel " << x;
    }
    Surface sixteen(1, 1, 16);
    SetPixel(sixteen.dc, 0, 0, RGB(255, 128, 7));
    // Red is 255 >> 3 = 31 in bits 10 to 14, green 128 >> 3 = 16 in bits 5 to 9, and blue 7 >> 3 =
    // 0. The low byte comes first.
    EXPECT_EQ(sixteen.bits[0] | (sixteen.bits[1] << 8), 0x7C00 | (16 << 5));
}

TEST(GdiBlt, ClipsToBothBitmapsAndKeepsOverlapsIntact)
{
    Surface s(4, 1, 8, greys(256));
    for (int x = 0; x < 4; ++x) s.row(0)[x] = BYTE(10 + x);
    // Pixels 0 to 2 move to 1 to 3, and the fourth falls outside. Copying left to right in place
    // would spread the first value and give 10, 10, 10, 10.
    ASSERT_TRUE(BitBlt(s.dc, 1, 0, 4, 1, s.dc, 0, 0, SRCCOPY)); // overlapping, reaches outside
    EXPECT_EQ(std::vector<BYTE>(s.row(0), s.row(0) + 4), (std::vector<BYTE>{10, 10, 11, 12}));
    Surface d(3, 3, 24);
    Surface src(2, 2, 24);
    RECT all{0, 0, 2, 2};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(src.dc, &all, red);
    // FillRect takes the brush as an argument, so it was not selected into the DC and can go at
    // once.
    DeleteObject(red);
    // Destination x 0 reads source column 1, the last one, and x 1 would need column 2. Of the
    // five rows asked for, only row 2 lies on the destination.
    ASSERT_TRUE(BitBlt(d.dc, -1, 2, 5, 5, src.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(d.dc, 0, 2), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(d.dc, 1, 2), RGB(0, 0, 0)); // beyond the source's right edge
    EXPECT_EQ(GetPixel(d.dc, 0, 1), RGB(0, 0, 0));
}

TEST(GdiBlt, CopiesThroughARegionClipTouchOnlyTheRegion)
{
    // An L-shaped clip over a 32-bit picture: the copy lands inside it, the
    // rest keeps its pixels, whatever the source's depth.
    for (int depth : {32, 24}) {
        Surface dst(12, 10, 32), src(12, 10, depth);
        // Each source pixel gets a colour of its own, and its blue of 7 differs from the
        // background's 3, so a misplaced or missing copy shows.
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x) {
                SetPixel(dst.dc, x, y, RGB(1, 2, 3));
                SetPixel(src.dc, x, y, RGB(10 * x, 20 * y, 7));
            }
        // Right and bottom edges are exclusive: this bar covers x 1 to 10 and y 1 to 2, and the
        // leg continues at y 3 without overlap.
        HRGN shape = CreateRectRgn(1, 1, 11, 3);
        HRGN leg = CreateRectRgn(1, 3, 4, 9);
        CombineRgn(shape, shape, leg, RGN_OR);
        SelectClipRgn(dst.dc, shape);
        // The source starts one column in, so destination x shows source x + 1. Inside the clip
        // that reaches column 11, the last.
        ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 12, 10, src.dc, 1, 0, SRCCOPY));
        // The clip has to go before the check, because GetPixel answers CLR_INVALID outside it.
        SelectClipRgn(dst.dc, nullptr);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x) {
                const bool inside = (y >= 1 && y < 3 && x >= 1 && x < 11) || (y >= 3 && y < 9 && x >= 1 && x < 4);
                EXPECT_EQ(GetPixel(dst.dc, x, y), inside ? RGB(10 * (x + 1), 20 * y, 7) : RGB(1, 2, 3))
                    << depth << " bits at " << x << "," << y;
            }
        DeleteObject(leg);
        DeleteObject(shape);
    }
}

TEST(GdiBlt, TernaryRasterOperations)
{
    // With this palette index and grey level are equal, so an operation gives the same result on
    // stored bytes and on colours.
    Surface src(1, 1, 8, greys(256)), dst(1, 1, 8, greys(256));
    struct Case {
        // The bytes 0x0F and 0x3C meet in all four bit combinations. SRCERASE, for example, is
        // source and not destination: 0x0F & 0xC3 = 0x03.
        DWORD rop;
        BYTE expected;
    } cases[] = {{SRCCOPY, 0x0F},   {SRCPAINT, 0x3F},  {SRCAND, 0x0C},    {SRCINVERT, 0x33}, {NOTSRCCOPY, 0xF0},
                 {DSTINVERT, 0xC3}, {BLACKNESS, 0x00}, {WHITENESS, 0xFF}, {SRCERASE, 0x03}};
    for (const Case& c : cases) {
        // Both bytes are set again each time, since the last operation overwrote the destination.
        src.bits[0] = 0x0F;
        dst.bits[0] = 0x3C;
        ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, c.rop));
        EXPECT_EQ(dst.bits[0], c.expected) << std::hex << c.rop;
    }
    // WHITENESS does not use a source, so a null source DC is accepted; SRCCOPY needs one and
    // fails.
    EXPECT_TRUE(BitBlt(dst.dc, 0, 0, 1, 1, nullptr, 0, 0, WHITENESS));
    EXPECT_FALSE(BitBlt(dst.dc, 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY));
}

TEST(GdiBlt, FillRectHonoursTheClipRectangle)
{
    Surface s(4, 4, 24);
    EXPECT_EQ(IntersectClipRect(s.dc, 1, 1, 3, 10), SIMPLEREGION);
    RECT box{};
    EXPECT_EQ(GetClipBox(s.dc, &box), SIMPLEREGION);
    // The clip was asked to reach y 10, but the box ends at the bitmap's height.
    EXPECT_EQ(box.bottom, 4);
    RECT all{0, 0, 4, 4};
    FillRect(s.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(GetPixel(s.dc, 1, 1), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(s.dc, 0, 0), CLR_INVALID); // outside the clip
    // Lifting the clip makes the pixels outside it readable, to show that the fill left them
    // black.
    SelectClipRgn(s.dc, nullptr);
    EXPECT_EQ(GetPixel(s.dc, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(s.dc, 3, 3), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(s.dc, 2, 3), RGB(255, 255, 255));
}

TEST(GdiStretch, HalftoneAveragesCoveredAreas)
{
    // A row of five reduced to three: (3 P0 + 2 P1) / 5, (P1 + 3 P2 + P3) / 5,
    // (2 P3 + 3 P4) / 5, rounded.
    Surface src(5, 1, 24), dst(3, 1, 24);
    // Blue carries 255 minus the value, so its rounding is tested from the other side: 255 - 12.4
    // = 242.6 gives 243.
    const BYTE p[5] = {0, 31, 60, 90, 121};
    for (int x = 0; x < 5; ++x) SetPixel(src.dc, x, 0, RGB(p[x], p[x], 255 - p[x]));
    // Returns the mode in force before, which for a new DC is BLACKONWHITE.
    EXPECT_EQ(SetStretchBltMode(dst.dc, HALFTONE), BLACKONWHITE);
    ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 3, 1, src.dc, 0, 0, 5, 1, SRCCOPY));
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(12, 12, 243)); // 62 / 5 = 12.4
    EXPECT_EQ(GetPixel(dst.dc, 1, 0), RGB(60, 60, 195)); // 301 / 5 = 60.2
    EXPECT_EQ(GetPixel(dst.dc, 2, 0), RGB(109, 109, 146)); // 543 / 5 = 108.6
    // Enlarging 2 x 2 to 4 x 4 repeats each pixel over its quarter.
    Surface small(2, 2, 24), big(4, 4, 24);
    SetPixel(small.dc, 1, 1, RGB(40, 80, 120));
    SetStretchBltMode(big.dc, HALFTONE);
    ASSERT_TRUE(StretchBlt(big.dc, 0, 0, 4, 4, small.dc, 0, 0, 2, 2, SRCCOPY));
    EXPECT_EQ(GetPixel(big.dc, 2, 2), RGB(40, 80, 120));
    EXPECT_EQ(GetPixel(big.dc, 3, 3), RGB(40, 80, 120));
    // This pixel belongs to source (0, 1), which stayed black.
    EXPECT_EQ(GetPixel(big.dc, 1, 3), RGB(0, 0, 0));
    // 3 to 2 mixes the middle pixel half and half.
    Surface three(3, 1, 8, greys(256)), two(2, 1, 8, greys(256));
    three.bits[0] = 0, three.bits[1] = 101, three.bits[2] = 200;
    SetStretchBltMode(two.dc, HALFTONE);
    ASSERT_TRUE(StretchBlt(two.dc, 0, 0, 2, 1, three.dc, 0, 0, 3, 1, SRCCOPY));
    EXPECT_EQ(two.bits[0], 34); // (2 * 0 + 101) / 3 = 33.7
    EXPECT_EQ(two.bits[1], 167); // (101 + 2 * 200) / 3 = 167
}

TEST(GdiStretch, OtherModesSamplePixelCentres)
{
    Surface src(4, 1, 8, greys(256)), dst(2, 1, 8, greys(256));
    // Values 10, 20, 30, 40. The centre of destination pixel 0 falls at source 0.5 * 2 = 1 and
    // that of pixel 1 at 1.5 * 2 = 3, hence 20 and 40 with no averaging.
    for (int x = 0; x < 4; ++x) src.bits[x] = BYTE(10 * (x + 1));
    ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 4, 1, SRCCOPY));
    EXPECT_EQ(dst.bits[0], 20);
    EXPECT_EQ(dst.bits[1], 40);
}

TEST(GdiStretch, SameWidthCopiesTheSourceColumnsInOrder)
{
    // 32-bit 4 x 2 source, pixel (x, y) = RGB(10 x + 1, 100 y + 1, 7).
    Surface src(4, 2, 32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) SetPixel(src.dc, x, y, RGB(10 * x + 1, 100 * y + 1, 7));
    struct Case {
        int x, sx, sw; // destination left, source left, width of both
        int firstColumn; // the source column at destination x 0
    };
    // Inside the source; cut at the destination's left edge; running past
    // the source's right edge (the last column repeats).
    for (const Case c : {Case{0, 1, 3, 1}, Case{-1, 0, 4, 1}, Case{0, 2, 3, 2}}) {
        SCOPED_TRACE(c.x * 100 + c.sx * 10 + c.sw);
        Surface dst(3, 4, 32);
        ASSERT_TRUE(StretchBlt(dst.dc, c.x, 0, c.sw, 4, src.dc, c.sx, 0, c.sw, 2, SRCCOPY));
        // Only the height is stretched, from 2 to 4, so y / 2 is the source row. The min holds the
        // column at 3 when the rectangle runs past the source: in the last case columns 2, 3, 3.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(GetPixel(dst.dc, x, y), RGB(10 * std::min(c.firstColumn + x, 3) + 1, 100 * (y / 2) + 1, 7))
                    << x << "," << y;
    }
}

TEST(GdiStretch, StretchDIBitsReadsBottomUpSourceFromItsLowerEdge)
{
    // Packed 2 x 2 DIB, 24 bits: bottom row first.
    BITMAPINFO info{};
    info.bmiHeader = {40, 2, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    // Each row is 6 bytes of pixels and 2 of padding. The greys 1 and 2 are the bottom row, 3 and
    // 4 the top one.
    BYTE bits[16] = {1, 1, 1, 2, 2, 2, 0, 0, 3, 3, 3, 4, 4, 4, 0, 0};
    Surface dst(1, 1, 24);
    // Source rectangle (1, 1) size 1 x 1, measured from the bottom: the top-right pixel.
    EXPECT_EQ(StretchDIBits(dst.dc, 0, 0, 1, 1, 1, 1, 1, 1, bits, &info, DIB_RGB_COLORS, SRCCOPY), 1);
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(4, 4, 4));
    EXPECT_EQ(StretchDIBits(dst.dc, 0, 0, 1, 1, 0, 0, 1, 1, bits, &info, DIB_RGB_COLORS, SRCCOPY), 1);
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(1, 1, 1));
    // Scan lines 1 to 1 only: the band holds the top row.
    Surface two(2, 2, 24);
    // The buffer starts at the first scan line of the band, so it is moved on by one stride of 8
    // bytes. The answer counts scan lines.
    EXPECT_EQ(SetDIBitsToDevice(two.dc, 0, 0, 2, 2, 0, 0, 1, 1, bits + 8, &info, DIB_RGB_COLORS), 1);
    EXPECT_EQ(GetPixel(two.dc, 1, 0), RGB(4, 4, 4));
    EXPECT_EQ(GetPixel(two.dc, 1, 1), RGB(0, 0, 0)); // scan line 0 is not in the band
    EXPECT_EQ(SetDIBitsToDevice(two.dc, 0, 0, 2, 2, 0, 0, 0, 2, bits, &info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(GetPixel(two.dc, 0, 1), RGB(1, 1, 1));
    EXPECT_EQ(GetPixel(two.dc, 1, 0), RGB(4, 4, 4));
}

// Each pixel of a packed DIB lands where it belongs, whichever way its rows
// are moved (copied whole, widened, or pixel by pixel): a part of the source
// placed over the destination's edge and beyond the source's own, top-down
// and bottom-up, under a clip that keeps one column.
TEST(GdiStretch, SetDIBitsToDevicePutsEveryPixelInItsPlace)
{
    struct Case {
        const char* name;
        int sourceBpp, destBpp;
        bool topDown;
    };
    const Case cases[] = {{"24 onto 24", 24, 24, false},
                          {"32 onto 32", 32, 32, true},
                          {"24 onto 32", 24, 32, false},
                          {"32 onto 24", 32, 24, true},
                          {"24 onto 24 top-down", 24, 24, true}};
    constexpr int W = 5, H = 3;
    // No two pixels of the source share a colour, so a swapped row or column cannot pass unseen.
    const auto colour = [](int column, int row) { return RGB(10 + 40 * column, 20 + 50 * row, 7 * column + row); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BITMAPINFO info{};
        info.bmiHeader = {40, W, c.topDown ? -H : H, 1, static_cast<WORD>(c.sourceBpp), BI_RGB, 0, 0, 0, 0, 0};
        // For five pixels the stride is 16 bytes at 24 bits, one of them padding, and 20 at 32
        // bits.
        const int bytes = c.sourceBpp / 8, stride = ((W * c.sourceBpp + 31) / 32) * 4;
        std::vector<BYTE> bits(static_cast<std::size_t>(stride) * H);
        for (int row = 0; row < H; ++row) {
            // Row counts from the top; a bottom-up picture stores it at H - 1 - row.
            BYTE* line = bits.data() + static_cast<std::size_t>(c.topDown ? row : H - 1 - row) * stride;
            for (int column = 0; column < W; ++column) {
                const COLORREF v = colour(column, row);
                line[column * bytes] = GetBValue(v);
                line[column * bytes + 1] = GetGValue(v);
                line[column * bytes + 2] = GetRValue(v);
            }
        }
        for (bool clipped : {false, true}) {
            SCOPED_TRACE(clipped ? "clipped" : "whole");
            Surface dst(6, 4, c.destBpp);
            // No source pixel has a red of 99, so untouched background cannot be taken for a
            // copied pixel.
            const HBRUSH grey = CreateSolidBrush(RGB(99, 99, 99));
            RECT all{0, 0, 6, 4};
            FillRect(dst.dc, &all, grey);
            DeleteObject(grey);
            // Covers x 3 only, as the right edge is exclusive.
            HRGN column = CreateRectRgn(3, 0, 4, 4);
            if (clipped) SelectClipRgn(dst.dc, column);
            // Source columns 2 to 4 and rows 1 to 2 (from the top), asked
            // for four columns and rows at (2, 1).
            EXPECT_EQ(
                SetDIBitsToDevice(dst.dc, 2, 1, 4, 2, 2, c.topDown ? 1 : 0, 0, H, bits.data(), &info, DIB_RGB_COLORS),
                H);
            // The answer was H, the scan lines handed over, although only two rows were drawn. The
            // clip is lifted here so that the loop can read every pixel.
            SelectClipRgn(dst.dc, nullptr);
            DeleteObject(column);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 6; ++x) {
                    // Source column 2 goes to x 2 and source row 1 to y 1, so a copied pixel has
                    // equal source and destination coordinates. Column 5 does not exist, which
                    // leaves x 5 grey.
                    const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3 && (!clipped || x == 3);
                    EXPECT_EQ(GetPixel(dst.dc, x, y), inside ? colour(x, y) : RGB(99, 99, 99)) << x << "," << y;
                }
        }
    }
}

TEST(GdiStretch, TestSwitchesHideCapsAndFailLargeRatios)
{
    Surface a(8, 8, 24), b(1, 1, 24);
    EXPECT_TRUE(GetDeviceCaps(a.dc, RASTERCAPS) & RC_STRETCHDIB);
    // Only the reported capability changes: the second StretchBlt below still works with its bit
    // removed.
    GdiTestSetRemovedRasterCaps(a.dc, RC_STRETCHDIB | RC_STRETCHBLT);
    EXPECT_EQ(GetDeviceCaps(a.dc, RASTERCAPS) & (RC_STRETCHDIB | RC_STRETCHBLT), 0);
    GdiTestSetStretchAreaLimit(a.dc, 16);
    EXPECT_FALSE(StretchBlt(a.dc, 0, 0, 8, 8, b.dc, 0, 0, 1, 1, SRCCOPY)); // 64 times the area
    // 4 x 4 is 16 times the source area, exactly the limit, and is still allowed.
    EXPECT_TRUE(StretchBlt(a.dc, 0, 0, 4, 4, b.dc, 0, 0, 1, 1, SRCCOPY));
}

TEST(GdiSection, DibSectionOverAMappedFile)
{
    std::string made = (std::filesystem::temp_directory_path() / "gdi-section-XXXXXX").string();
    // mkstemp writes the chosen name over the X characters in place, so path is taken from the
    // string only afterwards.
    int fd = mkstemp(made.data());
    const char* path = made.c_str();
    ASSERT_GE(fd, 0);
    std::vector<BYTE> data(12, 0);
    data[4 + 0] = 9, data[4 + 1] = 8, data[4 + 2] = 7; // one 24-bit pixel at offset 4
    ASSERT_EQ(write(fd, data.data(), data.size()), ssize_t(data.size()));
    HANDLE section = CreateFileSection(fd, PAGE_READWRITE);
    // The section has to keep working by itself once the descriptor is closed.
    close(fd);
    ASSERT_NE(section, nullptr);
    BITMAPINFO info{};
    info.bmiHeader = {40, 1, 1, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    // Offset 2 is refused because it is not a multiple of four, and offset 12 because it is the
    // file's end, with no room for a 4-byte row.
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, section, 2), nullptr);
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, section, 12), nullptr);
    HBITMAP bm = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, section, 4);
    ASSERT_NE(bm, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bm);
    // The bytes 9, 8, 7 are blue, green and red.
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(7, 8, 9));
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bm);
    // The bitmap is gone, yet the section can still be mapped. Offset 4 is not a page boundary,
    // and the view must begin exactly at that byte.
    void* view = MapViewOfFile(section, FILE_MAP_READ, 0, 4, 3);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(static_cast<BYTE*>(view)[0], 9);
    EXPECT_TRUE(UnmapViewOfFile(view));
    // An address that is no longer mapped as a view is refused.
    EXPECT_FALSE(UnmapViewOfFile(view));
    EXPECT_TRUE(CloseSection(section));
    unlink(path);
}

} // namespace
