// Effect texts: layout into lines and runs, faces, fitting and painting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ImageToolkit/TTextEffectPainter.h"
#include "ImageToolkit/testing/TestPictures.h"

// Sanitizer builds: fontconfig's configuration parser keeps one block
// unreachable from its first use on; that leak is the library's, not ours.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    // The leak checker finds this hook by name at run time, hence the C linkage and the default
    // visibility. The pattern matches any leak with that library in its call stack, so other leaks
    // through it stay silent too.
    return "leak:libfontconfig.so\n";
}

namespace {

// The name that face 1 falls back to, spelled as UTF-8 bytes so that the test does not depend on
// the encoding of the source file.
const char kGothic[] = "\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF";

std::vector<int> runsPerLine(TTextEffectPainter& t)
{
    std::vector<int> out;
    for (const auto& line : t.GetLines()) out.push_back(static_cast<int>(line->runs.size()));
    return out;
}

TEST(TextEffect, LineBreaks)
{
    // A carriage return and line feed together make one break, and either alone makes one too. An
    // empty text still has one line without runs, and a trailing break opens an empty line, so
    // "AB\n" gives 2 and 0. Each character here forms its own run.
    struct Case {
        const char* text;
        std::vector<int> runs;
    } cases[] = {
        {"", {0}}, {"A\r\nB", {1, 1}}, {"A\rB", {1, 1}}, {"A\nB", {1, 1}}, {"A\r\n\r\nB", {1, 0, 1}}, {"AB\n", {2, 0}},
    };
    for (const Case& k : cases) {
        TTextEffectPainter t;
        t.SetFontSize(40);
        t.SetText(k.text);
        ASSERT_TRUE(t.Layout());
        EXPECT_EQ(runsPerLine(t), k.runs) << k.text;
    }
}

TEST(TextEffect, CharactersTakeTheirFaceAndByteLength)
{
    struct Case {
        // The length counts UTF-8 bytes and does not decide the face: the accented letter takes
        // two bytes yet stays with face 0.
        const char* text;
        int face, length;
    } cases[] = {
        {"A", 0, 1},
        {"\xC3\xA9", 0, 2}, // é: one byte in the code pages of the West
        {"\xE6\x97\xA5", 1, 3}, // 日
        {"\xEF\xBD\xB1", 1, 3}, // half-width katakana
        {"\xEF\xBC\xA1", 1, 3}, // full-width A
    };
    for (const Case& k : cases) {
        TTextEffectPainter t;
        t.SetFontSize(40);
        t.SetText(k.text);
        ASSERT_TRUE(t.Layout());
        ASSERT_EQ(t.GetLines().size(), 1u);
        ASSERT_EQ(t.GetLines()[0]->runs.size(), 1u) << k.text;
        const TTextRun& r = *t.GetLines()[0]->runs[0];
        EXPECT_EQ(r.face, k.face) << k.text;
        EXPECT_EQ(r.length, k.length) << k.text;
        EXPECT_GT(r.advance, 0) << k.text;
    }
}

TEST(TextEffect, FacesFallBack)
{
    TTextEffectPainter t;
    t.SetFace(0, "No Such Face Anywhere");
    EXPECT_STREQ(t.GetFace(0), "Arial");
    EXPECT_EQ(t.GetRulingFace(), 0);
    t.SetFace(1, "No Such Face Anywhere");
    EXPECT_STREQ(t.GetFace(1), kGothic);
    // The leading @ survives the fallback and is put in front of the substitute name.
    t.SetFace(1, "@No Such Face Anywhere");
    EXPECT_EQ(std::string(t.GetFace(1)), std::string("@") + kGothic);
    // Face 1 already bears the fallback name here, yet face 0 still rules. Only asking for that
    // name directly, as below, makes face 1 the ruling one.
    EXPECT_EQ(t.GetRulingFace(), 0);
    t.SetFace(1, kGothic);
    EXPECT_STREQ(t.GetFace(1), kGothic);
    EXPECT_EQ(t.GetRulingFace(), 1);
}

TEST(TextEffect, SizesShadesAndEdges)
{
    TTextEffectPainter t;
    t.SetFontSize(0);
    EXPECT_EQ(t.GetFontSize(), 1);
    int dx = 0, dy = 0;
    t.SetRelativeShade(true, 0, 100, 0);
    t.GetShadeOffset(40, &dx, &dy);
    // Relative offsets are thousandths of the font size: 100 at size 40 gives 4. Absolute offsets,
    // set next, ignore the size.
    EXPECT_EQ(dy, 4);
    t.SetAbsoluteShade(true, -6, 3, 0);
    t.GetShadeOffset(40, &dx, &dy);
    EXPECT_EQ(dx, -6);
    struct Case {
        int perMille, size, width;
    } cases[] = {{10, 40, 1}, {10, 300, 3}, {0, 300, 0}, {1, 10, 1}};
    for (const Case& k : cases) {
        t.SetRelativeEdge1(k.perMille, 0);
        // Starting at -1 keeps an unwritten result from passing the case that expects 0.
        int w = -1;
        t.GetEdgeWidth(k.size, 1, &w);
        EXPECT_EQ(w, k.width) << k.perMille << " at " << k.size;
    }
    t.SetEdge2(5, 0);
    int w = 0;
    t.GetEdgeWidth(300, 2, &w);
    EXPECT_EQ(w, 5);
}

// The first estimate of the fit, from the measured text at 2048.
int firstEstimate(const char* text, int boxW, int boxH, bool* byHeight)
{
    TTextEffectPainter t;
    t.SetText(text);
    t.SetFontSize(2048);
    EXPECT_TRUE(t.Layout());
    int widest = 0;
    for (const auto& line : t.GetLines()) widest = std::max(widest, line->Width());
    // The height is one line pitch for each line after the first plus one full font size, so a
    // single line measures 2048. If the text is narrower in proportion than the box, the height is
    // the limit: a box 50 high then gives 50 * 2048 / 2048 = 50.
    double W = widest, H = t.GetLinePitch() * (static_cast<int>(t.GetLines().size()) - 1) + 2048.0;
    *byHeight = W / H < static_cast<double>(boxW) / boxH;
    return static_cast<int>(std::lround(*byHeight ? boxH * 2048.0 / H : boxW * 2048.0 / W));
}

TEST(TextEffect, FitTextToBoxSizesByTheTighterSide)
{
    struct Case {
        int w, h;
        bool byHeight;
    } cases[] = {{200, 50, true}, {100, 100, false}};
    for (const Case& k : cases) {
        bool byHeight = false;
        int estimate = firstEstimate("AB", k.w, k.h, &byHeight);
        EXPECT_EQ(byHeight, k.byHeight);
        TTextEffectPainter t;
        t.SetText("AB");
        t.SetBox(100, 100, k.w, k.h, 0);
        t.FitTextToBox();
        EXPECT_LE(t.GetFontSize(), estimate);
        // The fit may step down from the estimate but by no more than a fifth: an estimate of 50
        // allows 40 to 50.
        EXPECT_GE(t.GetFontSize(), estimate - estimate / 5);
        int w = 0, h = 0;
        ASSERT_TRUE(t.GetExtent(nullptr, nullptr, &w, &h));
        EXPECT_LE(w, k.w + 2);
    }
    TTextEffectPainter tiny;
    tiny.SetText("WWWWWWWW");
    // No size fits eight wide letters into one pixel, so the search has to stop at 1 rather than
    // reach 0 or loop.
    tiny.SetBox(0, 0, 1, 1, 0);
    tiny.FitTextToBox();
    EXPECT_EQ(tiny.GetFontSize(), 1);
}

struct Ink {
    // The limits start inverted, so the first matching pixel sets all four. If none matches, count
    // stays 0 and the limits mean nothing.
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1, count = 0;
};

Ink inkOf(TImage& p, Bgr colour)
{
    Ink ink;
    // A bitmap height can be negative for rows stored from the top, so only its magnitude bounds
    // the loop.
    int h = std::abs(p.GetHeight());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < p.GetWidth(); ++x)
            if (Get(p, x, y) == colour) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
                ++ink.count;
            }
    return ink;
}

TEST(TextEffect, SmallTextsAreSupersampled)
{
    struct Case {
        // The factor grows as the text shrinks: 40 is painted directly, 31 and 20 at double size,
        // 15 and 10 at triple size.
        int size, factor;
    } cases[] = {{40, 1}, {20, 2}, {10, 3}, {31, 2}, {15, 3}};
    for (const Case& k : cases) {
        TImage target;
        ASSERT_TRUE(target.Create(200, 100, 24));
        Fill(target, Grey(255));
        TTextEffectPainter t;
        t.SetText("Hi");
        t.SetFontSize(k.size);
        t.SetTextColor(RGB(0, 0, 0));
        t.SetBox(100, 50, 180, 80, 0);
        t.SetAlign(0x21);
        ASSERT_TRUE(t.Render(target));
        EXPECT_EQ(t.GetSupersamplingFactor(), k.factor) << k.size;
        // Something dark near the centre; anti-aliased edges for the small.
        Ink dark = inkOf(target, Grey(0));
        int grey = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) {
                Bgr c = Get(target, x, y);
                // Text is black on white, so a value in between can only come from scaling down a
                // larger drawing. At factor 1 none may appear.
                if (c.b > 0 && c.b < 255) ++grey;
            }
        // Black and grey are added up because thin strokes of a small text may leave hardly any
        // fully black pixel.
        EXPECT_GT(dark.count + grey, 10) << k.size;
        EXPECT_EQ(grey > 0, k.factor > 1) << k.size;
    }
}

TEST(TextEffect, RenderOutsideTheClipDrawsNothing)
{
    TImage target;
    ASSERT_TRUE(target.Create(100, 100, 24));
    Fill(target, Grey(255));
    IntersectClipRect(target.GetDC(), 0, 0, 10, 10);
    TTextEffectPainter t;
    t.SetText("Hi");
    t.SetFontSize(40);
    t.SetBox(70, 70, 40, 40, 0);
    EXPECT_FALSE(t.Render(target));
    SelectClipRgn(target.GetDC(), nullptr);
    // All 10,000 pixels must still be white, so a refused Render leaves no partial drawing behind.
    EXPECT_EQ(inkOf(target, Grey(255)).count, 100 * 100);
}

TEST(TextEffect, GradientRampsLeftToRightInsideTheGlyphsOnly)
{
    TImage target;
    ASSERT_TRUE(target.Create(400, 120, 24));
    // The three channels differ, so the background can never be taken for a grey of the ramp.
    const Bgr background{10, 200, 30};
    Fill(target, background);
    TTextEffectPainter t;
    t.SetText("MMMM");
    t.SetFontSize(80);
    // The box is given by its centre: 380 wide around x = 200 spans 10 to 390, and row 60, scanned
    // below, runs through its middle.
    t.SetBox(200, 60, 380, 100, 0);
    t.SetAlign(0x21);
    t.SetGradient(2, RGB(0, 0, 0), RGB(255, 255, 255));
    ASSERT_TRUE(t.Render(target));
    // Glyph pixels are greys growing to the right; the rest is untouched.
    int lastGrey = -1, greys = 0;
    for (int x = 0; x < 400; ++x) {
        Bgr c = Get(target, x, 60);
        if (c == background) continue;
        EXPECT_TRUE(c.b == c.g && c.g == c.r) << x;
        // Equal neighbours are allowed because the ramp may hold one grey over several columns.
        // Starting from -1 lets the first glyph pixel be black.
        EXPECT_GE(c.b, lastGrey) << x;
        lastGrey = c.b;
        ++greys;
    }
    EXPECT_GT(greys, 50);
    EXPECT_EQ(Get(target, 5, 5), background);
}

TEST(TextEffect, CentredShadeMovesTheBodyHalfItsOffset)
{
    const Bgr body{0, 0, 255}, shade{255, 0, 0};
    // Paints the same letter with or without the shade and returns the extents of both colours.
    // RGB takes red first while Bgr lists blue first, so RGB(255, 0, 0) is the body colour {0, 0,
    // 255}.
    auto bodyInk = [&](bool withShade) {
        TImage target;
        EXPECT_TRUE(target.Create(300, 100, 24));
        Fill(target, Grey(255));
        TTextEffectPainter t;
        t.SetText("I");
        t.SetFontSize(60);
        t.SetTextColor(RGB(255, 0, 0));
        t.SetBox(150, 50, 280, 90, 0);
        t.SetAlign(0x21);
        t.SetAbsoluteShade(withShade, -6, 0, RGB(0, 0, 255));
        t.Render(target);
        return std::make_pair(inkOf(target, body), inkOf(target, shade));
    };
    auto plain = bodyInk(false), shaded = bodyInk(true);
    EXPECT_EQ(plain.second.count, 0);
    EXPECT_EQ(shaded.first.left, plain.first.left - 3);
    // The shade is measured from the body's shifted place: 3 + 6 puts it 9 pixels left of where
    // the plain letter starts.
    EXPECT_EQ(shaded.second.left, shaded.first.left - 6);
}

} // namespace
