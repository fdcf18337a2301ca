// UI text and drawing: DrawTextW's layout against FreeType's own advances,
// pixel rules of lines, rectangles, polygons and focus rectangles, pattern
// alignment, regions and blending. Fonts come from the test configuration.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Fonts/FontMatch.h"
#include "Gdi/Gdi.h"

// The leak checker looks this hook up by name at run time, so it needs C linkage and default
// visibility. Leaks whose stack passes through fontconfig are then not reported.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

// The test fonts, before fontconfig first reads its configuration.
const bool kFontsSet = [] {
    // This runs while the globals are initialised, before any test. The last argument replaces a
    // value inherited from the environment.
    setenv("FONTCONFIG_FILE", DISCARO_TEST_FONTS_CONF, 1);
    return true;
}();

// A 32-bit bitmap in its own memory DC, filled with one colour. Tests draw through dc and compare
// either single pixels or the whole memory, so two canvases of the same size can be checked for
// identical output.
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    // Belongs to the bitmap and must not be used after it. Each pixel is four bytes, so rows have
    // no padding.
    BYTE* bits = nullptr;
    int width, height;
    Canvas(int w, int h, COLORREF background = RGB(255, 255, 255)) : width(w), height(h)
    {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateCompatibleBitmap(dc, w, h);
        // Asking for a DIBSECTION is how the pixel pointer is reached, as CreateCompatibleBitmap
        // returns just a handle.
        DIBSECTION ds{};
        GetObjectW(bitmap, sizeof ds, &ds);
        bits = static_cast<BYTE*>(ds.dsBm.bmBits);
        // The DC's first bitmap is not kept, so the destructor cannot select it back and relies on
        // deleting the DC first.
        SelectObject(dc, bitmap);
        RECT all{0, 0, w, h};
        HBRUSH b = CreateSolidBrush(background);
        FillRect(dc, &all, b);
        DeleteObject(b);
    }
    ~Canvas()
    {
        // The DC goes first: that ends the selection, and the bitmap can then be deleted.
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    COLORREF at(int x, int y) const { return GetPixel(dc, x, y); }
    // Copies the fourth byte of each pixel too, so comparisons also notice a change there.
    std::vector<BYTE> pixels() const { return std::vector<BYTE>(bits, bits + static_cast<std::size_t>(width) * height * 4); }
    // Counts what differs from white, so it is meaningful on a canvas with the default background.
    int inked() const
    {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) n += at(x, y) != RGB(255, 255, 255);
        return n;
    }
};

// FreeType's advance of a text in Liberation Sans at 12 pixels an em,
// rounded to whole pixels per character, as the layer draws it.
int freeTypeWidth(const std::u16string& text)
{
    // Library and face are made on the first call and reused for the rest of the run.
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        FT_Init_FreeType(&l);
        return l;
    }();
    static FT_Face face = [] {
        Discaro::Fonts::MatchedFont m;
        EXPECT_TRUE(Discaro::Fonts::MatchFont("Liberation Sans", false, false, m));
        FT_Face f = nullptr;
        FT_New_Face(lib, m.file.c_str(), m.index, &f);
        // Sizes are in 1/64 point, and at 72 dots an inch a point is a pixel, so 12 * 64 means 12
        // pixels.
        FT_Set_Char_Size(f, 12 * 64, 12 * 64, 72, 72);
        return f;
    }();
    int width = 0;
    for (char16_t c : text) {
        // Without hinting the advance keeps its fraction, and the rounding below is the only one.
        FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
        // Advances are in 1/64 pixel, and adding 32 rounds to the nearest: 480, or 7.5 pixels,
        // gives 512 >> 6 = 8. Each character is rounded before adding, so the sum can differ from
        // a rounded total.
        width += static_cast<int>((face->glyph->advance.x + 32) >> 6);
    }
    return width;
}

int lineHeight(HDC dc)
{
    TEXTMETRICW tm{};
    EXPECT_TRUE(GetTextMetricsW(dc, &tm));
    return tm.tmHeight;
}

TEST(UiGdiText, DefaultGuiFontIsLiberationSansNinePoints)
{
    LOGFONTW lf{};
    ASSERT_EQ(GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf), static_cast<int>(sizeof lf));
    // Nine points at 96 dots an inch are 9 * 96 / 72 = 12 pixels. The minus sign means em height,
    // not cell height.
    EXPECT_EQ(lf.lfHeight, -12);
    EXPECT_EQ(std::u16string(lf.lfFaceName), u"Liberation Sans");
    Canvas c(8, 8);
    EXPECT_EQ(GetDeviceCaps(c.dc, LOGPIXELSY), 96);
    SIZE size{};
    // No font was selected, so this also shows that a new DC measures with the default GUI font.
    ASSERT_TRUE(GetTextExtentPoint32W(c.dc, u"Hello, world", 12, &size));
    EXPECT_EQ(size.cx, freeTypeWidth(u"Hello, world"));
    EXPECT_EQ(size.cy, lineHeight(c.dc));
}

TEST(UiGdiText, FontHeightsAreEmOrCell)
{
    Canvas c(8, 8);
    auto make = [&](LONG height) {
        LOGFONTW lf{};
        lf.lfHeight = height;
        std::u16string face = u"Liberation Sans";
        // One element more than the name's length is copied, to include the terminator, at two
        // bytes each.
        std::memcpy(lf.lfFaceName, face.c_str(), (face.size() + 1) * 2);
        return CreateFontIndirectW(&lf);
    };
    // A negative height sets the em, a positive one the whole cell.
    HFONT em = make(-40), cell = make(40);
    HGDIOBJ old = SelectObject(c.dc, em);
    TEXTMETRICW tm{};
    GetTextMetricsW(c.dc, &tm);
    // The cell without its internal leading is the em.
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 40);
    SelectObject(c.dc, cell);
    GetTextMetricsW(c.dc, &tm);
    // Scaling a font to a cell height involves rounding, so one pixel either way is accepted.
    EXPECT_NEAR(tm.tmHeight, 40, 1);
    SelectObject(c.dc, old);
    DeleteObject(em);
    DeleteObject(cell);
}

// One measurement: width is what the rectangle offers, lines and widest are what the layout should
// make of it.
struct CalcCase {
    const char16_t* text;
    int width;
    UINT flags;
    int lines;
    std::u16string widest; // the line whose width the rectangle takes
};

TEST(UiGdiText, CalcRectLaysOutLines)
{
    Canvas c(8, 8);
    const int h = lineHeight(c.dc);
    // Two pixels of slack let "alpha beta" fit while a third word does not.
    const int narrow = freeTypeWidth(u"alpha beta") + 2;
    // Beyond wrapping, the cases fix some finer rules: a carriage return with a line feed is one
    // break, a single line drops its line feed ("onetwo"), a doubled & shows one, and an empty
    // text is still one line high with no width.
    const CalcCase cases[] = {
        {u"Hello world", 10, DT_SINGLELINE, 1, u"Hello world"},
        {u"alpha beta gamma", narrow, DT_WORDBREAK, 2, u"alpha beta"},
        {u"alpha beta alpha beta", narrow, DT_WORDBREAK, 2, u"alpha beta"},
        {u"a extraordinarily b", 20, DT_WORDBREAK, 3, u"extraordinarily"}, // a wide word widens it
        {u"one\ntwo three", 400, 0, 2, u"two three"},
        {u"one\r\ntwo", 400, 0, 2, u"one"},
        {u"&File", 400, DT_SINGLELINE, 1, u"File"},
        {u"&File", 400, DT_SINGLELINE | DT_NOPREFIX, 1, u"&File"},
        {u"Save && quit", 400, DT_SINGLELINE, 1, u"Save & quit"},
        {u"one\ntwo", 400, DT_SINGLELINE, 1, u"onetwo"},
        {u"", 400, DT_SINGLELINE, 1, u""},
    };
    for (const CalcCase& k : cases) {
        // The characters are narrowed one by one, which is enough because these texts are ASCII.
        SCOPED_TRACE(std::string(k.text, k.text + std::char_traits<char16_t>::length(k.text)));
        // A corner away from zero shows whether the result is placed relative to the rectangle.
        // The bottom starts far too low and has to be pulled up.
        RECT r{5, 7, 5 + k.width, 1000};
        int height = DrawTextW(c.dc, k.text, -1, &r, k.flags | DT_CALCRECT);
        EXPECT_EQ(height, k.lines * h);
        EXPECT_EQ(r.bottom, 7 + k.lines * h);
        // The right edge moves both ways: "&File" shrinks from 400 to its text, and "Hello world"
        // grows beyond the 10 it was given.
        EXPECT_EQ(r.right, 5 + freeTypeWidth(k.widest));
        EXPECT_EQ(c.inked(), 0); // measuring draws nothing
    }
}

// Draws text into a fresh canvas and returns its pixels.
std::vector<BYTE> render(const char16_t* text, RECT r, UINT flags, HFONT font = nullptr)
{
    // Every call starts from an equal white canvas, so two results differ only through text,
    // rectangle, flags or font.
    Canvas c(160, 40);
    if (font) SelectObject(c.dc, font);
    // Without background boxes, only the glyphs and the underline can change pixels.
    SetBkMode(c.dc, TRANSPARENT);
    DrawTextW(c.dc, text, -1, &r, flags);
    return c.pixels();
}

TEST(UiGdiText, EllipsisEndsTheCutLineWithinTheWidth)
{
    // One pixel more than the expected result needs, which leaves no room for another character
    // before the dots.
    const int width = freeTypeWidth(u"Hello...") + 1;
    auto cut = render(u"Hello wonderful world", RECT{2, 2, 2 + width, 30}, DT_SINGLELINE | DT_END_ELLIPSIS);
    auto expected = render(u"Hello...", RECT{2, 2, 2 + width, 30}, DT_SINGLELINE);
    EXPECT_EQ(cut, expected);
    // A line that fits is left alone.
    EXPECT_EQ(render(u"Hi", RECT{2, 2, 100, 30}, DT_SINGLELINE | DT_END_ELLIPSIS),
              render(u"Hi", RECT{2, 2, 100, 30}, DT_SINGLELINE));
}

TEST(UiGdiText, PrefixUnderlinesItsCharacter)
{
    auto plain = render(u"File", RECT{2, 2, 100, 30}, DT_SINGLELINE);
    auto marked = render(u"&File", RECT{2, 2, 100, 30}, DT_SINGLELINE);
    auto noPrefix = render(u"&File", RECT{2, 2, 100, 30}, DT_SINGLELINE | DT_NOPREFIX);
    EXPECT_NE(plain, marked);
    EXPECT_NE(plain, noPrefix);
    // The underline is one row under the F, as wide as its advance.
    Canvas c(160, 40);
    RECT r{2, 2, 100, 30};
    DrawTextW(c.dc, u"&File", -1, &r, DT_SINGLELINE);
    TEXTMETRICW tm{};
    GetTextMetricsW(c.dc, &tm);
    // The text starts at y 2 and its baseline lies tmAscent below that; the underline is expected
    // one row further down. F has nothing under the baseline, so the black pixels there are the
    // underline alone.
    const int row = 2 + tm.tmAscent + 1;
    int dark = 0;
    // The comparison counts as 1 for each black pixel.
    for (int x = 0; x < 160; ++x) dark += c.at(x, row) == RGB(0, 0, 0);
    EXPECT_EQ(dark, freeTypeWidth(u"F"));
}

TEST(UiGdiText, AlignmentMovesTheLine)
{
    const int w = freeTypeWidth(u"Mid");
    auto left = render(u"Mid", RECT{0, 0, 100, 40}, DT_SINGLELINE);
    auto centred = render(u"Mid", RECT{0, 0, 100, 40}, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    Canvas probe(8, 8);
    const int h = lineHeight(probe.dc);
    // Centring is checked against plain text placed at the computed corner. The halves are integer
    // divisions, so an odd remainder has to go to the right and bottom. The rectangle is larger,
    // so that it does not cut the text.
    auto moved = render(u"Mid", RECT{(100 - w) / 2, (40 - h) / 2, 200, 80}, DT_SINGLELINE);
    EXPECT_EQ(centred, moved);
    auto right = render(u"Mid", RECT{0, 0, 100, 40}, DT_SINGLELINE | DT_RIGHT | DT_BOTTOM);
    EXPECT_EQ(right, render(u"Mid", RECT{100 - w, 40 - h, 200, 80}, DT_SINGLELINE));
    EXPECT_NE(left, centred);
    // DT_VCENTER means nothing without DT_SINGLELINE.
    EXPECT_EQ(render(u"Mid", RECT{0, 0, 100, 40}, DT_VCENTER), left);
}

TEST(UiGdiText, ClipsToTheRectangleUnlessNoClip)
{
    // This rectangle is 18 pixels wide, too narrow for the text. DT_NOCLIP must give the same
    // pixels as the wide rectangle, not merely more than the clipped one.
    auto clipped = render(u"Clipped text", RECT{2, 2, 20, 30}, DT_SINGLELINE);
    auto free = render(u"Clipped text", RECT{2, 2, 20, 30}, DT_SINGLELINE | DT_NOCLIP);
    auto whole = render(u"Clipped text", RECT{2, 2, 150, 30}, DT_SINGLELINE);
    EXPECT_NE(clipped, free);
    EXPECT_EQ(free, whole);
}

TEST(UiGdiText, OpaqueTextFillsItsCells)
{
    Canvas c(100, 30);
    // The background mode is not set, so this relies on a new DC being opaque.
    SetBkColor(c.dc, RGB(10, 20, 30));
    RECT r{0, 0, 100, 30};
    DrawTextW(c.dc, u"Ab", -1, &r, DT_SINGLELINE);
    // The last column of the final cell is filled and one beyond the text's advance is not, so the
    // fill follows the text and not the rectangle.
    EXPECT_EQ(c.at(freeTypeWidth(u"Ab") - 1, 0), RGB(10, 20, 30));
    EXPECT_EQ(c.at(freeTypeWidth(u"Ab") + 1, 0), RGB(255, 255, 255));
}

TEST(UiGdiText, NonAntialiasedQualityDrawsOnlyTheInk)
{
    LOGFONTW lf{};
    lf.lfHeight = -12;
    lf.lfQuality = NONANTIALIASED_QUALITY;
    std::u16string face = u"Liberation Sans";
    std::memcpy(lf.lfFaceName, face.c_str(), (face.size() + 1) * 2);
    HFONT mono = CreateFontIndirectW(&lf);
    Canvas c(120, 20);
    HGDIOBJ old = SelectObject(c.dc, mono);
    SetBkMode(c.dc, TRANSPARENT);
    RECT r{0, 0, 120, 20};
    DrawTextW(c.dc, u"Crisp text", -1, &r, DT_SINGLELINE);
    int ink = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const COLORREF p = c.at(x, y);
            // Smoothed edges would show as greys, so only pure black and pure white are accepted.
            EXPECT_TRUE(p == RGB(0, 0, 0) || p == RGB(255, 255, 255)) << x << "," << y;
            ink += p == RGB(0, 0, 0);
        }
    // Guards against an empty canvas, which would satisfy the colour check above.
    EXPECT_GT(ink, 40);
    SelectObject(c.dc, old);
    DeleteObject(mono);
}

TEST(UiGdiText, JapaneseComesFromIpaPGothic)
{
    LOGFONTW lf{};
    lf.lfHeight = -12;
    std::u16string face = u"IPAPGothic";
    std::memcpy(lf.lfFaceName, face.c_str(), (face.size() + 1) * 2);
    HFONT ipa = CreateFontIndirectW(&lf);
    const char16_t* text = u"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8";
    // The first render uses the default font and must find these characters by fallback, the
    // second names the font. Equal pixels mean that glyphs, size and position all agree.
    auto fallback = render(text, RECT{2, 2, 150, 30}, DT_SINGLELINE);
    auto direct = render(text, RECT{2, 2, 150, 30}, DT_SINGLELINE, ipa);
    EXPECT_EQ(fallback, direct);
    // Nine distinct glyphs, none the empty box of a missing character.
    Canvas c(160, 40);
    SelectObject(c.dc, ipa);
    RECT r{2, 2, 150, 30};
    DrawTextW(c.dc, text, -1, &r, DT_SINGLELINE);
    EXPECT_GT(c.inked(), 100);
    // ipa is still selected here and could not be deleted, so its DC goes first. The new DC gives
    // the canvas destructor something to delete.
    DeleteDC(c.dc);
    c.dc = CreateCompatibleDC(nullptr);
    DeleteObject(ipa);
}

TEST(UiGdiColours, ClassicTable)
{
    // A COLORREF holds red in its lowest byte, so 0xC8D0D4 is red 212, green 208, blue 200.
    const std::pair<int, COLORREF> table[] = {
        {COLOR_BTNFACE, 0xC8D0D4},     {COLOR_3DLIGHT, 0xC8D0D4},     {COLOR_BTNHIGHLIGHT, 0xFFFFFF},
        {COLOR_WINDOW, 0xFFFFFF},      {COLOR_BTNSHADOW, 0x808080},   {COLOR_GRAYTEXT, 0x808080},
        {COLOR_3DDKSHADOW, 0x404040},  {COLOR_BTNTEXT, 0},            {COLOR_WINDOWTEXT, 0},
        {COLOR_HIGHLIGHT, 0x6A240A},
    };
    Canvas c(1, 1);
    for (auto [index, colour] : table) {
        EXPECT_EQ(GetSysColor(index), colour) << index;
        RECT r{0, 0, 1, 1};
        FillRect(c.dc, &r, GetSysColorBrush(index));
        EXPECT_EQ(c.at(0, 0), colour) << index;
        // DeleteObject reports success on a system brush without destroying it; the next check
        // asks for the colour again.
        EXPECT_TRUE(DeleteObject(GetSysColorBrush(index)));
        EXPECT_EQ(GetSysColor(index), colour); // a stock brush outlives DeleteObject
    }
}

// The set pixels of a canvas as "x,y" strings, for readable failures.
std::vector<std::string> dots(const Canvas& c)
{
    // Filled row by row from the top, left to right. Expected lists have to be written in that
    // order.
    std::vector<std::string> out;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if (c.at(x, y) != RGB(255, 255, 255)) out.push_back(std::to_string(x) + "," + std::to_string(y));
    return out;
}

TEST(UiGdiDraw, LinesLeaveOutTheirEndPoint)
{
    Canvas c(8, 8);
    MoveToEx(c.dc, 1, 1, nullptr);
    LineTo(c.dc, 4, 1);
    EXPECT_EQ(dots(c), (std::vector<std::string>{"1,1", "2,1", "3,1"}));
    Canvas p(8, 8);
    // The corner (3, 1) is left out by the first segment and drawn as the start of the second.
    // Only (3, 3), the end of the whole line, stays blank.
    const POINT pts[] = {{1, 1}, {3, 1}, {3, 3}};
    Polyline(p.dc, pts, 3);
    EXPECT_EQ(dots(p), (std::vector<std::string>{"1,1", "2,1", "3,1", "3,2"}));
}

TEST(UiGdiDraw, RectangleOutlinesInsideAndFillsWithin)
{
    Canvas c(8, 8);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(c.dc, red);
    // Right and bottom are exclusive: the outline runs over x 1 to 4 and y 1 to 3, which leaves x
    // 2 to 3 on row 2 for the brush.
    Rectangle(c.dc, 1, 1, 5, 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            bool edge = (x >= 1 && x <= 4 && (y == 1 || y == 3)) || (y >= 1 && y <= 3 && (x == 1 || x == 4));
            bool inside = x >= 2 && x <= 3 && y == 2;
            COLORREF want = edge ? RGB(0, 0, 0) : inside ? RGB(255, 0, 0) : RGB(255, 255, 255);
            EXPECT_EQ(c.at(x, y), want) << x << "," << y;
        }
    // The brush has to leave the DC before it can be deleted.
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(red);
}

TEST(UiGdiDraw, PolygonReachesEveryVertex)
{
    Canvas c(10, 10);
    // With no fill the inside stays white, as the check of (3, 3) below needs.
    SelectObject(c.dc, GetStockObject(NULL_BRUSH));
    const POINT tri[] = {{1, 1}, {7, 1}, {1, 7}};
    // The polygon closes itself, so the last vertex is drawn too, unlike the open line above.
    Polygon(c.dc, tri, 3);
    for (const POINT& p : tri) EXPECT_EQ(c.at(p.x, p.y), RGB(0, 0, 0));
    EXPECT_EQ(c.at(3, 3), RGB(255, 255, 255));
}

TEST(UiGdiDraw, FocusRectAndXorPenUndoThemselves)
{
    Canvas c(12, 12, RGB(200, 100, 50));
    auto before = c.pixels();
    RECT r{1, 1, 9, 7};
    DrawFocusRect(c.dc, &r);
    EXPECT_NE(c.pixels(), before);
    // Each channel is inverted: 255 - 200 = 55, 155 and 205. Its neighbour keeps its colour
    // because the outline is dotted.
    EXPECT_EQ(c.at(1, 1), RGB(55, 155, 205));
    EXPECT_EQ(c.at(2, 1), RGB(200, 100, 50));
    // Inverting the same dots again restores them, which is how a focus rectangle is removed.
    DrawFocusRect(c.dc, &r);
    EXPECT_EQ(c.pixels(), before);
    // Both modes undo themselves. For red, 200 ^ 17 = 217 and 217 ^ 17 = 200; the inverted form
    // gives 38 and then 200 again.
    for (int mode : {R2_NOTXORPEN, R2_XORPEN}) {
        SetROP2(c.dc, mode);
        HPEN pen = CreatePen(PS_SOLID, 1, RGB(17, 34, 51));
        HGDIOBJ old = SelectObject(c.dc, pen);
        for (int k = 0; k < 2; ++k) {
            MoveToEx(c.dc, 0, 5, nullptr);
            LineTo(c.dc, 11, 9);
            // Without this check, a pen that drew nothing would pass as having undone itself.
            if (k == 0) {
                EXPECT_NE(c.pixels(), before);
            }
        }
        EXPECT_EQ(c.pixels(), before) << mode;
        SelectObject(c.dc, old);
        DeleteObject(pen);
    }
}

TEST(UiGdiDraw, PatternBrushAlignsToTheDeviceOrigin)
{
    Canvas pattern(2, 2);
    // Black where x + y is even, white elsewhere.
    SetPixel(pattern.dc, 0, 0, RGB(0, 0, 0));
    SetPixel(pattern.dc, 1, 1, RGB(0, 0, 0));
    HBRUSH brush = CreatePatternBrush(pattern.bitmap);
    Canvas c(8, 8);
    // The second rectangle starts at (4, 3), where x + y is odd. Its corner must be white; a
    // pattern restarted at each rectangle would make it black.
    for (RECT r : {RECT{1, 1, 4, 4}, RECT{4, 3, 7, 8}}) FillRect(c.dc, &r, brush);
    for (int y = 1; y < 4; ++y)
        for (int x = 1; x < 4; ++x) EXPECT_EQ(c.at(x, y), (x + y) % 2 ? RGB(255, 255, 255) : RGB(0, 0, 0));
    for (int y = 3; y < 8; ++y)
        for (int x = 4; x < 7; ++x) EXPECT_EQ(c.at(x, y), (x + y) % 2 ? RGB(255, 255, 255) : RGB(0, 0, 0));
    // Moves the pattern one pixel to the right, so (0, 0) now shows its column 1, which is white
    // on row 0.
    SetBrushOrgEx(c.dc, 1, 0, nullptr);
    RECT r{0, 0, 2, 1};
    FillRect(c.dc, &r, brush);
    EXPECT_EQ(c.at(0, 0), RGB(255, 255, 255));
    EXPECT_EQ(c.at(1, 0), RGB(0, 0, 0));
    DeleteObject(brush);
}

TEST(UiGdiDraw, RegionCombinationResults)
{
    // The first operand is the 10 x 10 square at the origin. Results turn on shape: two rectangles
    // that share a full edge merge into a simple region, while an overlap at the corner or a hole
    // makes a complex one. RGN_COPY ignores the second operand.
    struct Case {
        int mode;
        RECT second;
        int result;
    } cases[] = {
        {RGN_AND, {5, 5, 15, 15}, SIMPLEREGION}, {RGN_AND, {20, 20, 30, 30}, NULLREGION},
        {RGN_OR, {5, 5, 15, 15}, COMPLEXREGION}, {RGN_OR, {10, 0, 20, 10}, SIMPLEREGION},
        {RGN_XOR, {0, 0, 10, 10}, NULLREGION},   {RGN_XOR, {5, 5, 15, 15}, COMPLEXREGION},
        {RGN_DIFF, {5, 0, 10, 10}, SIMPLEREGION}, {RGN_DIFF, {3, 3, 6, 6}, COMPLEXREGION},
        {RGN_COPY, {3, 3, 6, 6}, SIMPLEREGION},
    };
    for (const Case& k : cases) {
        HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(k.second.left, k.second.top, k.second.right,
                                                                k.second.bottom);
        // CombineRgn writes into an existing region, so an empty one is made beforehand.
        HRGN out = CreateRectRgn(0, 0, 0, 0);
        EXPECT_EQ(CombineRgn(out, a, b, k.mode), k.result) << k.mode;
        // A shift does not change the shape, so the same kind is expected.
        EXPECT_EQ(OffsetRgn(out, 100, 0), k.result);
        DeleteObject(a);
        DeleteObject(b);
        DeleteObject(out);
    }
}

TEST(UiGdiDraw, ExcludeClipRectKeepsTheHoleUnpainted)
{
    Canvas c(6, 6);
    // The hole covers x and y 2 to 3. The edge at 4 is exclusive, so (4, 4) is painted.
    EXPECT_EQ(ExcludeClipRect(c.dc, 2, 2, 4, 4), COMPLEXREGION);
    RECT all{0, 0, 6, 6};
    FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(c.at(2, 2), RGB(255, 255, 255));
    EXPECT_EQ(c.at(3, 3), RGB(255, 255, 255));
    EXPECT_EQ(c.at(4, 4), RGB(0, 0, 0));
    EXPECT_EQ(c.at(1, 2), RGB(0, 0, 0));
}

TEST(UiGdiDraw, EdgesUseTheSystemColours)
{
    Canvas c(6, 6);
    RECT r{0, 0, 6, 6};
    // Two rings, each one pixel wide: light on the left, dark on the right, with the outer colour
    // read at x 0 and 5 and the inner at x 1 and 4.
    DrawEdge(c.dc, &r, EDGE_RAISED, BF_RECT);
    EXPECT_EQ(c.at(0, 3), GetSysColor(COLOR_3DLIGHT));
    EXPECT_EQ(c.at(1, 3), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(c.at(5, 3), GetSysColor(COLOR_3DDKSHADOW));
    EXPECT_EQ(c.at(4, 3), GetSysColor(COLOR_BTNSHADOW));
    // Drawn over the same two rings, so the colours checked next must replace the raised ones.
    DrawEdge(c.dc, &r, EDGE_SUNKEN, BF_RECT);
    EXPECT_EQ(c.at(3, 0), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(c.at(3, 1), GetSysColor(COLOR_3DDKSHADOW));
    EXPECT_EQ(c.at(3, 5), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(c.at(3, 4), GetSysColor(COLOR_3DLIGHT));
}

TEST(UiGdiDraw, AlphaBlendConstant)
{
    Canvas dst(4, 4, RGB(229, 229, 229));
    Canvas src(2, 2, RGB(255, 0, 0));
    // The constant 63 weighs the whole source, and the last 0 means no alpha per pixel.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 63, 0};
    ASSERT_TRUE(AlphaBlend(dst.dc, 1, 1, 2, 2, src.dc, 0, 0, 2, 2, blend));
    COLORREF p = dst.at(1, 1);
    // Red is 229 + (255 - 229) * 63 / 255 = 235.4, and green is 229 * 192 / 255 = 172.4.
    EXPECT_NEAR(GetRValue(p), 235, 1);
    EXPECT_NEAR(GetGValue(p), 172, 1);
    EXPECT_NEAR(GetBValue(p), 172, 1);
    EXPECT_EQ(dst.at(0, 0), RGB(229, 229, 229));
    // Byte 3 of pixel (1, 1): one row of four pixels plus one, times four bytes.
    EXPECT_EQ(dst.bits[(1 * 4 + 1) * 4 + 3], 0); // painting writes alpha 0
}

TEST(UiGdiDraw, CompatibleBitmapIsZeroed32Bit)
{
    Canvas c(1, 1);
    HBITMAP bm = CreateCompatibleBitmap(c.dc, 5, 3);
    DIBSECTION ds{};
    ASSERT_EQ(GetObjectW(bm, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 32);
    EXPECT_EQ(ds.dsBm.bmWidth, 5);
    const BYTE* bits = static_cast<const BYTE*>(ds.dsBm.bmBits);
    // Stops at the first byte that is not zero, among the 60 of the bitmap.
    for (int i = 0; i < 5 * 3 * 4; ++i) ASSERT_EQ(bits[i], 0);
    DeleteObject(bm);
}

} // namespace

namespace {

TEST(UiGdiPictures, BitmapFromTheModuleKeepsItsPixels)
{
    // Here id 5 is a bitmap and id 6 an icon in the test's own module; a null module finds them.
    HBITMAP bm = LoadBitmapW(nullptr, MAKEINTRESOURCEW(5));
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(LoadBitmapW(nullptr, MAKEINTRESOURCEW(6)), nullptr); // an icon id is not a bitmap
    BITMAP info{};
    ASSERT_EQ(GetObjectW(bm, sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmWidth, 3);
    EXPECT_EQ(info.bmHeight, 2);
    EXPECT_EQ(info.bmBitsPixel, 24);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bm);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 2, 0), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(250, 251, 252));
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bm);
}

TEST(UiGdiPictures, ImageFromAFileIsARegularBmpOnly)
{
    const std::string folder = DISCARO_GDI_UITESTS;
    const std::u16string bmp(std::u16string(folder.begin(), folder.end()) + u"/small.bmp");
    // LR_LOADFROMFILE makes the text a path. In the last call of this test the flag is absent, and
    // the argument is a resource id.
    HBITMAP bm = static_cast<HBITMAP>(LoadImageW(nullptr, bmp.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    ASSERT_NE(bm, nullptr);
    BITMAP info{};
    GetObjectW(bm, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 3);
    DeleteObject(bm);
    const std::u16string png(std::u16string(folder.begin(), folder.end()) + u"/small.png");
    // Three kinds of bad input: a file in another format, a device that never ends and so cannot
    // be read to its end, and a path with no file.
    for (const std::u16string& path : {png, std::u16string(u"/dev/zero"), std::u16string(u"/nonexistent.bmp")})
        EXPECT_EQ(LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
    HANDLE fromModule = LoadImageW(nullptr, MAKEINTRESOURCEW(5), IMAGE_BITMAP, 0, 0, 0);
    EXPECT_NE(fromModule, nullptr);
    DeleteObject(fromModule);
}

TEST(UiGdiPictures, IconBlendsItsOwnAlpha)
{
    // The module handle is given here; a null one below asks for the system's own icons.
    HICON icon = LoadIconW(GetModuleHandleA(nullptr), MAKEINTRESOURCEW(6));
    ASSERT_NE(icon, nullptr);
    Canvas c(4, 4, RGB(0, 255, 0));
    // Width and height 0 draw the icon in its own size. Its pixel (0, 0) lands at (1, 1).
    ASSERT_TRUE(DrawIconEx(c.dc, 1, 1, icon, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(c.at(1, 1), RGB(255, 0, 0)); // opaque
    EXPECT_EQ(c.at(1, 2), RGB(0, 255, 0)); // transparent
    COLORREF half = c.at(2, 1); // blue at 128 over green
    // Blue is 255 * 128 / 255 = 128, and the green below keeps the remaining 127 parts.
    EXPECT_NEAR(GetBValue(half), 128, 1);
    EXPECT_NEAR(GetGValue(half), 127, 1);
    EXPECT_TRUE(DestroyIcon(icon));
    // The first call ended the handle, so a second one has to fail.
    EXPECT_FALSE(DestroyIcon(icon));
    for (const char16_t* id : {IDI_WARNING, IDI_INFORMATION, IDI_ERROR}) {
        HICON own = LoadIconW(nullptr, id);
        ASSERT_NE(own, nullptr);
        Canvas s(32, 32);
        DrawIconEx(s.dc, 0, 0, own, 32, 32, 0, nullptr, DI_NORMAL);
        // Of the 1024 pixels of the canvas, more than 300 must be coloured, which rules out an
        // empty or broken picture.
        EXPECT_GT(s.inked(), 300);
        DestroyIcon(own);
    }
}

TEST(UiGdiPictures, ImageListMasksByColourKey)
{
    // Two 2 x 1 images: each has one key pixel and one coloured pixel.
    for (COLORREF key : {RGB(255, 0, 255), RGB(255, 255, 255)}) {
        // White as key equals the canvas background. The key pixels are still drawn, so both runs
        // have the same strip layout.
        Canvas strip(4, 1);
        SetPixel(strip.dc, 0, 0, key);
        SetPixel(strip.dc, 1, 0, RGB(10, 20, 30));
        SetPixel(strip.dc, 2, 0, RGB(40, 50, 60));
        SetPixel(strip.dc, 3, 0, key);
        // Room for one image, growing by one, while each strip brings two.
        HIMAGELIST list = ImageList_Create(2, 1, ILC_COLOR24 | ILC_MASK, 1, 1);
        // The answer is the index of the first image added. A strip 4 wide holds images 0 and 1,
        // so the second call starts at 2.
        ASSERT_EQ(ImageList_AddMasked(list, strip.bitmap, key), 0);
        ASSERT_EQ(ImageList_AddMasked(list, strip.bitmap, key), 2); // grows past its first size
        EXPECT_EQ(ImageList_GetImageCount(list), 4);
        Canvas c(8, 4, RGB(1, 2, 3));
        // Image 1 is the coloured pixel followed by the key pixel. Drawn 4 x 2, twice its size, it
        // fills x 2 to 3 and leaves x 4 to 5.
        ASSERT_TRUE(ImageList_DrawEx(list, 1, c.dc, 2, 1, 4, 2, CLR_NONE, CLR_NONE, ILD_TRANSPARENT));
        for (int y = 1; y < 3; ++y) {
            EXPECT_EQ(c.at(2, y), RGB(40, 50, 60));
            EXPECT_EQ(c.at(3, y), RGB(40, 50, 60));
            EXPECT_EQ(c.at(4, y), RGB(1, 2, 3)); // the key's pixels are left alone
            EXPECT_EQ(c.at(5, y), RGB(1, 2, 3));
        }
        EXPECT_EQ(c.at(2, 0), RGB(1, 2, 3));
        // Valid indices end at 3, so 4 has to be refused.
        EXPECT_FALSE(ImageList_DrawEx(list, 4, c.dc, 0, 0, 0, 0, CLR_NONE, CLR_NONE, ILD_TRANSPARENT));
        EXPECT_TRUE(ImageList_Destroy(list));
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The renders above as one reference picture, compared pixel for pixel.
// DISCARO_UPDATE_REFERENCES=1 rewrites it; a mismatch leaves the actual
// picture in $TMPDIR.
#include <cairo.h>

namespace {

// Puts text, edges, shapes and a line on one sheet. Text colour, background mode and brush carry
// over from one step to the next, so the order of calls is part of the picture, and any change
// here needs a new reference.
void DrawSheet(Canvas& c)
{
    SetBkMode(c.dc, TRANSPARENT);
    RECT r{4, 4, 156, 20};
    DrawTextW(c.dc, u"&File  Save && quit", -1, &r, DT_SINGLELINE);
    r = RECT{4, 22, 90, 80};
    // The rectangle is 86 pixels wide, so the sentence has to break into several lines.
    DrawTextW(c.dc, u"Word breaking keeps whole words on lines", -1, &r, DT_WORDBREAK);
    r = RECT{100, 22, 196, 40};
    DrawTextW(c.dc, u"An ellipsis ends this", -1, &r, DT_SINGLELINE | DT_END_ELLIPSIS);
    r = RECT{100, 40, 196, 60};
    DrawTextW(c.dc, u"Right", -1, &r, DT_SINGLELINE | DT_RIGHT | DT_VCENTER);
    r = RECT{4, 84, 196, 104};
    DrawTextW(c.dc, u"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8 Japanese", -1, &r, DT_SINGLELINE);
    // From here text fills its background, which gives the next text the look of a selection.
    SetBkMode(c.dc, OPAQUE);
    SetBkColor(c.dc, GetSysColor(COLOR_HIGHLIGHT));
    SetTextColor(c.dc, RGB(255, 255, 255));
    // No rectangle and no options are given, so the filled area comes from the background mode
    // alone. The 8 is the text's length.
    ExtTextOutW(c.dc, 4, 106, 0, nullptr, u"Selected", 8, nullptr);
    SetTextColor(c.dc, 0);
    RECT edge{100, 62, 196, 82};
    DrawEdge(c.dc, &edge, EDGE_RAISED, BF_RECT);
    RECT focus{104, 66, 192, 78};
    DrawFocusRect(c.dc, &focus);
    // Used as the fill of both the rectangle and the polygon.
    SelectObject(c.dc, GetSysColorBrush(COLOR_BTNFACE));
    Rectangle(c.dc, 100, 106, 140, 124);
    const POINT tri[] = {{150, 106}, {196, 124}, {150, 124}};
    Polygon(c.dc, tri, 3);
    // Takes the system brush out of the DC again. The line that follows is drawn with the pen.
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    MoveToEx(c.dc, 4, 126, nullptr);
    LineTo(c.dc, 196, 136);
}

TEST(UiGdiReference, SheetMatchesItsPicture)
{
    Canvas c(200, 140);
    DrawSheet(c);
    const std::string reference = std::string(DISCARO_GDI_TESTDATA) + "/ui-sheet.png";
    // The surface uses the canvas memory directly instead of copying it, so the canvas must
    // outlive it. It is made after all drawing is done.
    cairo_surface_t* actual = cairo_image_surface_create_for_data(c.bits, CAIRO_FORMAT_RGB24, c.width, c.height,
                                                                  c.width * 4);
    const char* update = std::getenv("DISCARO_UPDATE_REFERENCES");
    // The rewrite comes before the reading, so an updating run compares the sheet with the file it
    // just wrote.
    if (update && std::string(update) == "1") {
        ASSERT_EQ(cairo_surface_write_to_png(actual, reference.c_str()), CAIRO_STATUS_SUCCESS);
    }
    cairo_surface_t* expected = cairo_image_surface_create_from_png(reference.c_str());
    // On a missing or unreadable file cairo returns a surface in an error state, not null, so the
    // status is what tells.
    ASSERT_EQ(cairo_surface_status(expected), CAIRO_STATUS_SUCCESS) << reference;
    // Both sizes have to match before the loop, which indexes the reference by the canvas's width
    // and height.
    ASSERT_EQ(cairo_image_surface_get_width(expected), c.width);
    ASSERT_EQ(cairo_image_surface_get_height(expected), c.height);
    cairo_surface_flush(expected);
    const unsigned char* want = cairo_image_surface_get_data(expected);
    // The reference has its own row length, chosen by cairo, and is not assumed to be width * 4.
    const int stride = cairo_image_surface_get_stride(expected);
    long differing = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            std::uint32_t a, b;
            std::memcpy(&a, c.bits + (static_cast<std::size_t>(y) * c.width + x) * 4, 4);
            std::memcpy(&b, want + static_cast<std::size_t>(y) * stride + x * 4, 4);
            // The top byte is unused in this format and may hold anything, so only the colour bits
            // count.
            differing += (a & 0xFFFFFF) != (b & 0xFFFFFF);
        }
    // The actual picture is written only on a mismatch, so a passing run leaves no file.
    if (differing) {
        const char* tmp = std::getenv("TMPDIR");
        cairo_surface_write_to_png(actual, ((tmp ? std::string(tmp) : std::string("/tmp")) + "/ui-sheet.actual.png").c_str());
    }
    EXPECT_EQ(differing, 0);
    cairo_surface_destroy(expected);
    cairo_surface_destroy(actual);
}

} // namespace
