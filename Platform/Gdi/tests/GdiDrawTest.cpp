// Paths, pens, clipping and fonts, with FreeType itself as the oracle of
// outlines.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Fonts/FontMatch.h"
#include "Gdi/Gdi.h"

// Sanitizer builds: fontconfig's configuration parser keeps one block
// unreachable from its first use on; that leak is the library's, not ours.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

// A top-down DIB section in its own memory DC.
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    // Memory of the DIB section, gone once the bitmap is deleted.
    BYTE* bits = nullptr;
    int width, height, bpp, stride;
    // Rows are padded to a multiple of 4 bytes: 50 pixels of 24 bits need 150 bytes, and (1200 +
    // 31) / 32 = 38 words give a stride of 152.
    Canvas(int w, int h, int depth) : width(w), height(h), bpp(depth), stride(((w * depth + 31) / 32) * 4)
    {
        BITMAPINFO info{};
        info.bmiHeader.biSize = 40;
        info.bmiHeader.biWidth = w;
        // A negative height stores the top row first, so at() can reach row y at y * stride.
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = static_cast<WORD>(depth);
        void* p = nullptr;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<BYTE*>(p);
        // Starts out white, fourth byte included. Counts of black pixels and the check of
        // untouched alpha both depend on this.
        std::memset(bits, 0xFF, static_cast<std::size_t>(stride) * h);
        dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, bitmap);
    }
    ~Canvas()
    {
        // Deleting the DC first leaves the bitmap unselected when its turn comes.
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    // Address of a pixel's first byte, for depths of whole bytes. Coordinates are not checked and
    // must lie within the canvas.
    const BYTE* at(int x, int y) const { return bits + y * stride + x * (bpp / 8); }
    // Compares the three colour bytes and leaves out the fourth, so the answer does not depend on
    // alpha.
    bool black(int x, int y) const { return at(x, y)[0] == 0 && at(x, y)[1] == 0 && at(x, y)[2] == 0; }
    int blackCount() const
    {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) n += black(x, y);
        return n;
    }
};

// Selects an object for the length of a scope, then puts the previous one back and deletes the
// object. Declare it after its canvas: locals are destroyed in reverse order, so the DC still
// exists when the selection is undone.
struct Selected {
    HDC dc;
    HGDIOBJ object, previous;
    Selected(HDC d, HGDIOBJ o) : dc(d), object(o), previous(SelectObject(d, o)) { }
    ~Selected()
    {
        // A null previous object means there is nothing to put back. The restore comes before the
        // delete because a selected object should not be deleted.
        if (previous && previous != object) SelectObject(dc, previous);
        DeleteObject(object);
    }
};

// Makes a font that the caller must delete. A positive height asks for the cell, a negative one
// for the em; width 0 keeps the natural proportions, and escapement is in tenths of a degree.
HFONT makeFont(const char* face, int height, int width = 0, int escapement = 0)
{
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfCharSet = DEFAULT_CHARSET;
    // Copies at most 31 bytes; the structure was zeroed, so a longer name still ends in a null.
    std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectA(&lf);
}

TEST(GdiPath, EvenOddFillLeavesTheStarsCentreEmpty)
{
    Canvas c(40, 40, 24);
    Selected brush(c.dc, CreateSolidBrush(0));
    // Without a pen, the pixels come from the fill alone.
    Selected pen(c.dc, GetStockObject(NULL_PEN));
    // The order skips neighbouring points, so the edges cross. Going right along row 20, two edges
    // (near x = 10 and x = 14) lie before x = 20: an even count, so outside. On row 6 only one
    // edge lies before x = 20.
    POINT star[] = {{20, 2}, {31, 36}, {2, 14}, {38, 14}, {9, 36}};
    ASSERT_TRUE(Polygon(c.dc, star, 5));
    EXPECT_FALSE(c.black(20, 20)); // inside twice
    EXPECT_TRUE(c.black(20, 6)); // a point of the star
}

TEST(GdiPath, RectangleFillExcludesRightAndBottomEdges)
{
    Canvas c(20, 20, 24);
    Selected brush(c.dc, CreateSolidBrush(0));
    Selected pen(c.dc, GetStockObject(NULL_PEN));
    // Columns 2 to 11 and rows 3 to 7 are filled, which makes 50 pixels; a pen would add the edges
    // being tested for.
    POINT box[] = {{2, 3}, {12, 3}, {12, 8}, {2, 8}};
    Polygon(c.dc, box, 4);
    EXPECT_EQ(c.blackCount(), 10 * 5);
    EXPECT_TRUE(c.black(2, 3));
    EXPECT_TRUE(c.black(11, 7));
}

TEST(GdiPath, PenWidths)
{
    struct Case {
        int width;
        int rows; // rows a horizontal line covers
    } cases[] = {{0, 1}, {1, 1}, {5, 5}};
    // Widths 0 and 1 must both give the thinnest line, one pixel.
    for (const Case& k : cases) {
        Canvas c(40, 40, 24);
        Selected pen(c.dc, CreatePen(PS_SOLID, k.width, 0));
        // Between BeginPath and EndPath the line is recorded instead of drawn; StrokePath then
        // draws it with the selected pen.
        BeginPath(c.dc);
        MoveToEx(c.dc, 10, 20, nullptr);
        LineTo(c.dc, 30, 20);
        EndPath(c.dc);
        ASSERT_TRUE(StrokePath(c.dc));
        int rows = 0;
        // Column 20 is midway between the ends, so the caps do not affect the count.
        for (int y = 0; y < 40; ++y) rows += c.black(20, y);
        EXPECT_EQ(rows, k.rows) << "width " << k.width;
        // Wide pens end in round caps beyond the end point.
        EXPECT_EQ(c.black(31, 20), k.width >= 5) << "width " << k.width;
    }
}

TEST(GdiPath, PaintingA32BitPictureWritesAlphaZero)
{
    Canvas c(10, 10, 32);
    Selected brush(c.dc, CreateSolidBrush(RGB(10, 20, 30)));
    Selected pen(c.dc, GetStockObject(NULL_PEN));
    POINT box[] = {{0, 0}, {5, 0}, {5, 5}, {0, 5}};
    Polygon(c.dc, box, 4);
    // Bytes are stored blue first, so RGB(10, 20, 30) reads back as 30, 20, 10.
    const BYTE* p = c.at(1, 1);
    EXPECT_EQ(p[0], 30);
    EXPECT_EQ(p[1], 20);
    EXPECT_EQ(p[2], 10);
    EXPECT_EQ(p[3], 0);
    EXPECT_EQ(c.at(7, 7)[3], 0xFF); // untouched
}

TEST(GdiPath, GetPathReturnsLogicalPointsAndReplays)
{
    Canvas c(50, 50, 24);
    // Shifts the device by (10, 5), so a path handed back in device units would start at (11, 7)
    // instead of (1, 2).
    SetViewportOrgEx(c.dc, 10, 5, nullptr);
    BeginPath(c.dc);
    MoveToEx(c.dc, 1, 2, nullptr);
    LineTo(c.dc, 20, 2);
    POINT curve[] = {{20, 10}, {10, 20}, {1, 20}};
    PolyBezierTo(c.dc, curve, 3);
    // Closing adds no point; it only sets a flag on the last one. The total stays at one move, one
    // line end and three curve points.
    CloseFigure(c.dc);
    EndPath(c.dc);
    // A size of 0 asks for the number of points without writing any.
    ASSERT_EQ(GetPath(c.dc, nullptr, nullptr, 0), 5);
    POINT pts[5];
    BYTE types[5];
    ASSERT_EQ(GetPath(c.dc, pts, types, 5), 5);
    EXPECT_EQ(pts[0].x, 1);
    EXPECT_EQ(pts[0].y, 2);
    EXPECT_EQ(types[0], PT_MOVETO);
    EXPECT_EQ(types[1], PT_LINETO);
    EXPECT_EQ(types[2], PT_BEZIERTO);
    EXPECT_EQ(types[4], PT_BEZIERTO | PT_CLOSEFIGURE);
    // The brush may come after the recording, since FillPath uses whatever is selected when it
    // runs.
    Selected brush(c.dc, CreateSolidBrush(0));
    ASSERT_TRUE(FillPath(c.dc));
    EXPECT_TRUE(c.black(15, 12)); // logical (5, 7) moved by the origin
    EXPECT_FALSE(c.black(5, 7));
    EXPECT_EQ(GetPath(c.dc, nullptr, nullptr, 0), -1); // painting used it up
}

TEST(GdiClip, PathsCombineIntoTheClip)
{
    Canvas c(40, 20, 24);
    // Records a full-height box from column l up to but not including r as the current path.
    // Nothing is painted, and SelectClipPath then uses the path up, so each combination needs a
    // new one.
    auto box = [&](int l, int r) {
        BeginPath(c.dc);
        POINT p[] = {{l, 0}, {r, 0}, {r, 20}, {l, 20}};
        Polygon(c.dc, p, 4);
        EndPath(c.dc);
    };
    IntersectClipRect(c.dc, 0, 0, 30, 20);
    box(5, 15);
    ASSERT_TRUE(SelectClipPath(c.dc, RGN_AND));
    box(25, 40);
    // The clip is 5 to 15 after the AND. OR adds 25 to 40 in full, past the earlier limit of 30,
    // which leaves two pieces and hence COMPLEXREGION.
    ASSERT_TRUE(SelectClipPath(c.dc, RGN_OR));
    RECT clipBox;
    ASSERT_EQ(GetClipBox(c.dc, &clipBox), COMPLEXREGION);
    EXPECT_EQ(clipBox.left, 5);
    EXPECT_EQ(clipBox.right, 40);
    HBRUSH black = CreateSolidBrush(0);
    RECT all{0, 0, 40, 20};
    FillRect(c.dc, &all, black);
    DeleteObject(black);
    // Right edges are exclusive: 14 is painted and 15 is not, while 24 lies in the gap and 25
    // starts the second piece.
    for (int x : {4, 15, 24}) EXPECT_FALSE(c.black(x, 10)) << x;
    for (int x : {5, 14, 25, 39}) EXPECT_TRUE(c.black(x, 10)) << x;

    // A saved clip comes back whole.
    HRGN saved = CreateRectRgn(0, 0, 0, 0);
    // GetClipRgn copies into a region that must already exist. It returns 1 when a clip is set and
    // 0 when there is none.
    ASSERT_EQ(GetClipRgn(c.dc, saved), 1);
    SelectClipRgn(c.dc, nullptr);
    EXPECT_EQ(GetClipRgn(c.dc, saved), 0);
    HRGN empty = CreateRectRgn(0, 0, 0, 0);
    // An empty region differs from a null one: null removes the clip, empty lets nothing through.
    SelectClipRgn(c.dc, empty);
    EXPECT_EQ(GetClipBox(c.dc, &clipBox), NULLREGION);
    DeleteObject(empty);
    DeleteObject(saved);
}

TEST(GdiClip, HugeRectanglesCostNoPixels)
{
    Canvas c(30, 30, 24);
    // The sides are 4,000,000,000 long, more than a signed 32-bit integer holds, so width and
    // height cannot be worked out in int.
    HRGN huge = CreateRectRgn(-2000000000, -2000000000, 2000000000, 2000000000);
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(SelectClipRgn(c.dc, huge), COMPLEXREGION);
    IntersectClipRect(c.dc, 10, 10, 20, 20);
    // Receives a copy of the clip, which stays as it is when the DC's clip is replaced below.
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    ASSERT_EQ(GetClipRgn(c.dc, copy), 1);
    EXPECT_TRUE(PtInRegion(copy, 15, 15));
    EXPECT_FALSE(PtInRegion(copy, 25, 15));
    HBRUSH black = CreateSolidBrush(0);
    RECT all{0, 0, 30, 30};
    FillRect(c.dc, &all, black);
    // The fill covers the whole canvas, but the clip leaves 10 x 10 pixels.
    EXPECT_EQ(c.blackCount(), 100);
    SelectClipRgn(c.dc, huge);
    // The same intersection in the other direction: the small region cuts the huge clip back to 10
    // to 20.
    ExtSelectClipRgn(c.dc, copy, RGN_AND);
    RECT box;
    GetClipBox(c.dc, &box);
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(box.right, 20);
    DeleteObject(black);
    DeleteObject(copy);
    DeleteObject(huge);
}

TEST(GdiFont, ArialIsLiberationSansByAliasAndReportsItsOwnName)
{
    // Our own table decides, not the configuration's preferences.
    EXPECT_STREQ(Discaro::Fonts::AliasedFamily("Arial"), "Liberation Sans");
    // The leading @ must not keep a face from being found in the table.
    EXPECT_STREQ(Discaro::Fonts::AliasedFamily(
                     "@\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF"),
                 "IPAPGothic");
    // Null means the name has no alias, not that the font is absent.
    EXPECT_EQ(Discaro::Fonts::AliasedFamily("Liberation Sans"), nullptr);
    Discaro::Fonts::MatchedFont m;
    ASSERT_TRUE(Discaro::Fonts::MatchFont("Arial", false, false, m));
    EXPECT_NE(m.file.find("LiberationSans-Regular"), std::string::npos) << m.file;
    // A font found through an alias reports the name it was asked for, @ included, not that of the
    // file that serves it.
    struct Case {
        const char* face;
        const char* reported;
    } cases[] = {
        {"Arial", "Arial"},
        {"Liberation Sans", "Liberation Sans"},
        {"\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF",
         "\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF"},
        {"@\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF",
         "@\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF"},
    };
    HDC screen = GetDC(nullptr);
    for (const Case& k : cases) {
        HFONT font = makeFont(k.face, 100);
        ASSERT_NE(font, nullptr) << k.face;
        HGDIOBJ old = SelectObject(screen, font);
        char face[32] = {};
        GetTextFaceA(screen, 32, face);
        EXPECT_STREQ(face, k.reported);
        // The font is deselected before it is deleted, and the next round starts from the DC's
        // original font.
        SelectObject(screen, old);
        DeleteObject(font);
    }
    // An unknown face still yields a usable font, but it reports the substitute's name, unlike an
    // alias.
    HFONT missing = makeFont("No Such Face Anywhere", 100);
    ASSERT_NE(missing, nullptr);
    HGDIOBJ old = SelectObject(screen, missing);
    char face[32] = {};
    GetTextFaceA(screen, 32, face);
    EXPECT_STRNE(face, "No Such Face Anywhere");
    SelectObject(screen, old);
    DeleteObject(missing);
    ReleaseDC(nullptr, screen);
}

TEST(GdiFont, HeightsWidthsAndMetricsFollowTheDesign)
{
    HDC screen = GetDC(nullptr);
    TEXTMETRICA cell{}, em{}, narrow{};
    // At such a size, rounding to whole pixels is tiny beside the measures, so tolerances of 1 are
    // enough.
    HFONT a = makeFont("Arial", 2048), b = makeFont("Arial", -2048);
    SelectObject(screen, a);
    GetTextMetricsA(screen, &cell);
    SelectObject(screen, b);
    GetTextMetricsA(screen, &em);
    // A positive height is the cell (ascent + descent), a negative one the em.
    EXPECT_NEAR(cell.tmHeight, 2048, 1);
    // Internal leading is the part of the cell beyond the em, so cell height less leading gives
    // the em back.
    EXPECT_NEAR(em.tmHeight - em.tmInternalLeading, 2048, 1);
    EXPECT_GT(em.tmHeight, cell.tmHeight);
    // Asking for half the average width squeezes the font sideways while its height stays.
    HFONT c = makeFont("Arial", 2048, cell.tmAveCharWidth / 2);
    SelectObject(screen, c);
    GetTextMetricsA(screen, &narrow);
    EXPECT_NEAR(narrow.tmAveCharWidth, cell.tmAveCharWidth / 2, 1);
    GLYPHMETRICS gm{}, gmNarrow{};
    // FIXED holds the fraction first and the whole part second, so {0, 1} is 1.0 and this is the
    // identity matrix.
    MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    ASSERT_NE(GetGlyphOutlineA(screen, 'W', GGO_METRICS, &gmNarrow, 0, nullptr, &identity), GDI_ERROR);
    // Back to the unsqueezed font, so the same letter is measured at both widths.
    SelectObject(screen, a);
    ASSERT_NE(GetGlyphOutlineA(screen, 'W', GGO_METRICS, &gm, 0, nullptr, &identity), GDI_ERROR);
    // Doubling the narrow advance doubles its rounding error too, hence the wider tolerance.
    EXPECT_NEAR(gmNarrow.gmCellIncX * 2, gm.gmCellIncX, 3);
    EXPECT_EQ(gm.gmCellIncY, 0);
    SelectObject(screen, GetStockObject(WHITE_BRUSH));
    ReleaseDC(nullptr, screen);
    DeleteObject(a);
    DeleteObject(b);
    DeleteObject(c);
}

// FreeType's own decomposition of "A" at 2048 pixels per em, unhinted.
struct Oracle {
    // Counted the way GetPath counts, so the two totals can be compared directly.
    int points = 0;
    int contours = 0;
    // In FreeType's 26.6 units, 64 to a pixel, with y growing upwards.
    FT_BBox box{};
};

// Loads the face directly through FreeType and walks the outline of "A" with counting callbacks,
// which gives the expected figures without using the drawing layer.
Oracle freeTypeA()
{
    Oracle o;
    Discaro::Fonts::MatchedFont m;
    EXPECT_TRUE(Discaro::Fonts::MatchFont("Liberation Sans", false, false, m));
    FT_Library lib;
    FT_Init_FreeType(&lib);
    FT_Face face;
    EXPECT_EQ(FT_New_Face(lib, m.file.c_str(), m.index, &face), 0);
    // A width of 0 takes the height's value, so the em is 2048 both ways, like a font height of
    // -2048.
    FT_Set_Pixel_Sizes(face, 0, 2048);
    FT_Load_Char(face, 'A', FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
    // A move starts a contour and counts as a point as well. FreeType ends a contour whose last
    // edge is straight with a line back to its start, so a plain triangle counts 4.
    FT_Outline_Funcs funcs{[](const FT_Vector*, void* u) {
                               ++static_cast<Oracle*>(u)->points, ++static_cast<Oracle*>(u)->contours;
                               return 0;
                           },
                           [](const FT_Vector*, void* u) {
                               ++static_cast<Oracle*>(u)->points;
                               return 0;
                           },
                           [](const FT_Vector*, const FT_Vector*, void* u) {
                               // A quadratic curve becomes a cubic in a GDI path, which takes two
                               // control points and an end: 3 points, though FreeType passes 2.
                               static_cast<Oracle*>(u)->points += 3;
                               return 0;
                           },
                           [](const FT_Vector*, const FT_Vector*, const FT_Vector*, void* u) {
                               static_cast<Oracle*>(u)->points += 3;
                               return 0;
                           },
                           0,
                           0};
    FT_Outline_Decompose(&face->glyph->outline, &funcs, &o);
    // The outline belongs to the face's glyph slot, so it is measured before the face is released.
    FT_Outline_Get_BBox(&face->glyph->outline, &o.box);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return o;
}

TEST(GdiFont, TextOutlineMatchesFreeType)
{
    Oracle o = freeTypeA();
    // Nothing is painted, so the canvas can be far smaller than the glyph: the text goes into a
    // path.
    Canvas c(4, 4, 24);
    HFONT font = makeFont("Arial", -2048);
    HGDIOBJ old = SelectObject(c.dc, font);
    // Puts the baseline at y = 0, where FreeType's outline has its origin.
    SetTextAlign(c.dc, TA_BASELINE);
    BeginPath(c.dc);
    ASSERT_TRUE(TextOutA(c.dc, 0, 0, "A", 1));
    EndPath(c.dc);
    int n = GetPath(c.dc, nullptr, nullptr, 0);
    // Asserted, because the arrays below are sized by n and the search for the extremes starts
    // from the first point.
    ASSERT_EQ(n, o.points);
    std::vector<POINT> pts(n);
    std::vector<BYTE> types(n);
    GetPath(c.dc, pts.data(), types.data(), n);
    EXPECT_EQ(std::count(types.begin(), types.end(), PT_MOVETO), o.contours);
    LONG minX = pts[0].x, maxX = pts[0].x, minY = pts[0].y, maxY = pts[0].y;
    for (const POINT& p : pts) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // 26.6 units; the device's y grows downwards from the baseline.
    EXPECT_NEAR(minX, o.box.xMin / 64.0, 1);
    EXPECT_NEAR(maxX, o.box.xMax / 64.0, 1);
    // Turning y round also swaps the extremes. A top 1400 pixels above the baseline is y = -1400
    // here and 89600 in the box, and 89600 / 64 = 1400.
    EXPECT_NEAR(-maxY, o.box.yMin / 64.0, 1);
    EXPECT_NEAR(-minY, o.box.yMax / 64.0, 1);
    // Reading a path does not use it up, so it is dropped explicitly.
    AbortPath(c.dc);
    SelectObject(c.dc, old);
    DeleteObject(font);
}

TEST(GdiFont, TextAlignmentAndEscapementPlaceTheGlyph)
{
    // Expected side of the reference point (100, 100) for most of the ink of an "L", which sits on
    // its baseline and runs to the right. The quarter turn sends right to up and up to left.
    struct Case {
        UINT align;
        int escapement;
        bool inkAbove; // ink above the reference point
        bool inkLeft;
    } cases[] = {
        {TA_BASELINE, 0, true, false},
        {TA_TOP, 0, false, false},
        {TA_BASELINE, 900, true, true}, // turned a quarter counter-clockwise: rises from the point
    };
    for (const Case& k : cases) {
        Canvas c(200, 200, 24);
        HFONT font = makeFont("Arial", -60, 0, k.escapement);
        HGDIOBJ old = SelectObject(c.dc, font);
        SetTextAlign(c.dc, k.align);
        TextOutA(c.dc, 100, 100, "L", 1);
        // Splits the black pixels by row and by column separately, so a pixel counts once in each
        // pair.
        int above = 0, below = 0, left = 0, right = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
                if (c.black(x, y)) {
                    (y < 100 ? above : below)++;
                    (x < 100 ? left : right)++;
                }
        // Makes sure something was drawn: with no ink, both comparisons would be false and the
        // TA_TOP case would pass.
        EXPECT_GT(above + below, 100);
        EXPECT_EQ(above > below, k.inkAbove) << k.align << " " << k.escapement;
        EXPECT_EQ(left > right, k.inkLeft) << k.align << " " << k.escapement;
        SelectObject(c.dc, old);
        DeleteObject(font);
    }
}

TEST(GdiFont, VerticalFacesTurnWideCharactersOnly)
{
    // The ideograph "one" is a wide, flat stroke: upright in the plain face,
    // standing (a quarter turn) in the vertical face. Latin letters stay.
    auto box = [](const char* face, const char* text) {
        Canvas c(4, 4, 24);
        HFONT font = makeFont(face, -200);
        HGDIOBJ old = SelectObject(c.dc, font);
        SetTextAlign(c.dc, TA_BASELINE);
        BeginPath(c.dc);
        TextOutA(c.dc, 0, 0, text, static_cast<int>(std::strlen(text)));
        EndPath(c.dc);
        int n = GetPath(c.dc, nullptr, nullptr, 0);
        // GetPath returns -1 when there is no path, which must not become a vector size.
        std::vector<POINT> pts(n > 0 ? n : 0);
        std::vector<BYTE> types(pts.size());
        if (n > 0) GetPath(c.dc, pts.data(), types.data(), n);
        // Starts inside out, left beyond right and top beyond bottom, so the first point sets all
        // four sides.
        RECT r{1 << 20, 1 << 20, -(1 << 20), -(1 << 20)};
        for (const POINT& p : pts) {
            r.left = std::min(r.left, p.x);
            r.right = std::max(r.right, p.x);
            r.top = std::min(r.top, p.y);
            r.bottom = std::max(r.bottom, p.y);
        }
        AbortPath(c.dc);
        SelectObject(c.dc, old);
        DeleteObject(font);
        return r;
    };
    const char gothic[] = "\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF";
    // A leading @ asks for the vertical form of the same face.
    const std::string vertical = std::string("@") + gothic;
    RECT flat = box(gothic, "\xE4\xB8\x80"), standing = box(vertical.c_str(), "\xE4\xB8\x80");
    // The factor of 4 needs a clearly flat shape here and a clearly upright one below, so small
    // differences in design do not matter.
    EXPECT_GT(flat.right - flat.left, 4 * (flat.bottom - flat.top));
    EXPECT_GT(standing.bottom - standing.top, 4 * (standing.right - standing.left));
    RECT latin = box(gothic, "l"), latinVertical = box(vertical.c_str(), "l");
    // Equal width and height show the Latin letter was not turned, as a narrow "l" would swap the
    // two.
    EXPECT_EQ(latin.right - latin.left, latinVertical.right - latinVertical.left);
    EXPECT_EQ(latin.bottom - latin.top, latinVertical.bottom - latinVertical.top);
}

} // namespace
