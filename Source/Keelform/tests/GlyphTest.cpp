/*
 * Pins down the geometry, hit testing, selection and parent queries of a plain Glyph. A glyph is
 * placed by its centre; width, height and angle read back as given, and the bounding rectangle and
 * the hit test take the turn into account. Aspect questions are passed up the parent chain until
 * an ancestor answers, and fail when there is none. Moving, resizing and selecting do not mark the
 * glyph as modified.
 */
#include <gtest/gtest.h>

#include "Utility/Exceptions.h"
#include "Keelform/Glyph.h"
#include "Keelform/GlyphComposite.h"

using namespace Varnis;

namespace {

RECT Bounds(Glyph& glyph)
{
    // Filled with -1 so that a call which leaves the rectangle untouched cannot pass for an empty
    // one at 0, 0.
    RECT rect{-1, -1, -1, -1};
    glyph.GetBoundingRect(rect);
    return rect;
}

void ExpectRect(const RECT& rect, int left, int top, int right, int bottom)
{
    EXPECT_EQ(rect.left, left);
    EXPECT_EQ(rect.top, top);
    EXPECT_EQ(rect.right, right);
    EXPECT_EQ(rect.bottom, bottom);
}

void Place(Glyph& glyph, int x, int y, int width, int height, int angle = 0)
{
    glyph.SetPositionX(x);
    glyph.SetPositionY(y);
    glyph.SetWidth(width);
    glyph.SetHeight(height);
    glyph.SetAngle(angle);
}

TEST(GlyphTest, NewGlyphIsEmptyAndContainsNothing)
{
    Glyph glyph;
    EXPECT_EQ(glyph.GetPositionX(), 0);
    EXPECT_EQ(glyph.GetPositionY(), 0);
    EXPECT_EQ(glyph.GetWidth(), 0);
    EXPECT_EQ(glyph.GetHeight(), 0);
    EXPECT_EQ(glyph.GetAngle(), 0);
    EXPECT_FALSE(glyph.IsSelected());
    EXPECT_FALSE(glyph.IsModified());
    EXPECT_EQ(glyph.GetParent(), nullptr);
    EXPECT_EQ(glyph.GetParentGlyph(), nullptr);
    EXPECT_EQ(glyph.GetKind(), GLYPH_KIND_PLAIN);
    for (POINT point : {POINT{0, 0}, POINT{-1, -1}, POINT{1, 0}}) EXPECT_FALSE(glyph.IsInside(point));
    ExpectRect(Bounds(glyph), 0, 0, 0, 0);
}

TEST(GlyphTest, SizeIsSetAboutTheCentreWithTruncation)
{
    struct Case {
        int centre, size, low, high;
    };
    // An odd size puts the extra unit on the right (bottom); negative sizes
    // truncate toward zero too.
    const Case cases[] = {{10, 5, 8, 13}, {10, 4, 8, 12}, {0, 7, -3, 4}, {-10, 5, -12, -7}, {10, -5, 12, 7}};
    // The low edge is centre - size / 2 and the high edge is low + size: 10 and 5 give 8 and 13.
    // For size -5 the half is -2, so the edges are 12 and 7, and the bounds come back sorted,
    // which is why the checks use min and max.
    for (const Case& c : cases) {
        Glyph glyph;
        Place(glyph, c.centre, c.centre, c.size, c.size);
        EXPECT_EQ(glyph.GetWidth(), c.size);
        EXPECT_EQ(glyph.GetHeight(), c.size);
        // Averaging the edges would not do: -12 and -7 give -19 / 2 = -9, yet the centre must read
        // back as -10.
        EXPECT_EQ(glyph.GetPositionX(), c.centre);
        EXPECT_EQ(glyph.GetPositionY(), c.centre);
        RECT rect = Bounds(glyph);
        EXPECT_EQ(rect.left, std::min(c.low, c.high)) << c.centre << " " << c.size;
        EXPECT_EQ(rect.right, std::max(c.low, c.high)) << c.centre << " " << c.size;
        EXPECT_EQ(rect.top, std::min(c.low, c.high));
        EXPECT_EQ(rect.bottom, std::max(c.low, c.high));
    }
}

TEST(GlyphTest, MovingKeepsSizeAndResizingKeepsCentre)
{
    Glyph glyph;
    Place(glyph, 100, 50, 31, 20);
    glyph.SetPositionX(-7);
    glyph.SetPositionY(9);
    EXPECT_EQ(glyph.GetWidth(), 31);
    EXPECT_EQ(glyph.GetHeight(), 20);
    // 31 / 2 is 15, so the left edge is -7 - 15 = -22 and the right edge is -22 + 31 = 9.
    ExpectRect(Bounds(glyph), -22, -1, 9, 19);
    glyph.SetWidth(10);
    EXPECT_EQ(glyph.GetPositionX(), -7);
    ExpectRect(Bounds(glyph), -12, -1, -2, 19);
    // Geometry is not an edit.
    EXPECT_FALSE(glyph.IsModified());
}

TEST(GlyphTest, HitTestIsHalfOpenOnEveryEdge)
{
    Glyph glyph;
    Place(glyph, 10, 20, 10, 6); // left 5, right 15, top 17, bottom 23
    struct Case {
        POINT point;
        bool inside;
    };
    // The left and top edges belong to the glyph, the right and bottom ones do not: x = 14 hits
    // and x = 15 misses, so two glyphs that touch do not both claim the shared edge.
    const Case cases[] = {
        {{5, 17}, true},  {{14, 22}, true},  {{15, 20}, false}, {{10, 23}, false},
        {{4, 20}, false}, {{10, 16}, false}, {{5, 22}, true},   {{15, 23}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(glyph.IsInside(c.point), c.inside) << c.point.x << "," << c.point.y;
}

TEST(GlyphTest, QuarterTurnSwapsTheSpanOfTheBounds)
{
    Glyph glyph;
    Place(glyph, 0, 0, 100, 50, 900);
    RECT rect = Bounds(glyph);
    EXPECT_EQ(rect.right - rect.left, 50);
    EXPECT_EQ(rect.bottom - rect.top, 100);
    ExpectRect(rect, -25, -50, 25, 50);
    // Size and angle read back as given; only the derived bounds turn.
    EXPECT_EQ(glyph.GetWidth(), 100);
    EXPECT_EQ(glyph.GetHeight(), 50);
    EXPECT_EQ(glyph.GetAngle(), 900);

    // Hits are judged in the turned frame.
    EXPECT_TRUE(glyph.IsInside(POINT{20, 40}));
    EXPECT_FALSE(glyph.IsInside(POINT{40, 20}));
    EXPECT_TRUE(glyph.IsInside(POINT{-24, -49}));
}

TEST(GlyphTest, BoundsFollowLaterChangesAndRotationAboutOffOriginCentre)
{
    Glyph glyph;
    Place(glyph, 360, 240, 100, 50, 900);
    ExpectRect(Bounds(glyph), 335, 190, 385, 290);
    glyph.SetAngle(1800);
    ExpectRect(Bounds(glyph), 310, 215, 410, 265);
    glyph.SetAngle(450);
    RECT rect = Bounds(glyph);
    // 100x50 at 45 degrees spans (100 + 50) / sqrt(2) both ways.
    EXPECT_NEAR(rect.right - rect.left, 106, 1);
    EXPECT_NEAR(rect.bottom - rect.top, 106, 1);
    glyph.SetAngle(0);
    glyph.SetPositionX(0);
    // Exact values are expected even after the 45 degree step, so its rounding must not be carried
    // into later bounds.
    ExpectRect(Bounds(glyph), -50, 215, 50, 265);
}

TEST(GlyphTest, SelectAtSelectsOnlyOnAHit)
{
    Glyph glyph;
    Place(glyph, 0, 0, 10, 10);
    EXPECT_EQ(glyph.SelectAt(POINT{50, 50}), nullptr);
    EXPECT_FALSE(glyph.IsSelected());
    EXPECT_EQ(glyph.SelectAt(POINT{0, 0}), &glyph);
    EXPECT_TRUE(glyph.IsSelected());
    // A miss leaves an earlier selection alone.
    EXPECT_EQ(glyph.SelectAt(POINT{50, 50}), nullptr);
    EXPECT_TRUE(glyph.IsSelected());
    glyph.DeselectAll();
    EXPECT_FALSE(glyph.IsSelected());
    EXPECT_FALSE(glyph.IsModified());
}

TEST(GlyphTest, DetachedGlyphCannotAnswerAspectQueries)
{
    Glyph glyph;
    // Runs one query and checks that the exception carries the name of the method that was called.
    // A query that returns normally has to be reported as a failure, or the test would pass
    // without having checked anything.
    const auto expectThrow = [](auto query, const char* text) {
        try {
            query();
            ADD_FAILURE() << "no exception for " << text;
        } catch (const NoSuchElementException& e) {
            EXPECT_STREQ(e.what(), text);
        }
    };
    expectThrow([&] { glyph.GetContentAspectRatio(); }, "Glyph::GetContentAspectRatio");
    expectThrow([&] { glyph.GetContentAspect(); }, "Glyph::GetContentAspect");
    expectThrow([&] { glyph.GetMenuAspect(); }, "Glyph::GetMenuAspect");
}

// A root that answers the aspect questions itself, as the disc root does.
class AspectRoot : public GlyphComposite {
public:
    SIZE GetContentAspectRatio() const override { return SIZE{720, 576}; }
    int GetContentAspect() const override { return 1; }
    int GetMenuAspect() const override { return 0; }
};

TEST(GlyphTest, AspectQueriesClimbToTheRoot)
{
    AspectRoot root;
    // Children are made with new because the composite takes them over. After DetachChild, middle
    // is the test's again and has to be deleted here.
    GlyphComposite* middle = new GlyphComposite;
    Glyph* leaf = new Glyph;
    root.AddLastChild(middle);
    middle->AddLastChild(leaf);
    const SIZE size = leaf->GetContentAspectRatio();
    EXPECT_EQ(size.cx, 720);
    EXPECT_EQ(size.cy, 576);
    EXPECT_EQ(leaf->GetContentAspect(), 1);
    EXPECT_EQ(leaf->GetMenuAspect(), 0);

    root.DetachChild(middle);
    // The climb from leaf now ends at middle, which has no parent and no answer of its own.
    EXPECT_THROW(leaf->GetMenuAspect(), NoSuchElementException);
    delete middle;
}

TEST(GlyphTest, KindCodesReadAsTheirCharactersInMemory)
{
    const auto bytes = [](std::uint32_t code) {
        std::string text(4, '\0');
        // Takes the lowest byte first, as a little-endian machine stores it: 0x504D4367 gives 67,
        // 43, 4D, 50, which reads gCMP.
        for (int i = 0; i < 4; ++i) text[i] = static_cast<char>((code >> (8 * i)) & 0xFF);
        return text;
    };
    EXPECT_EQ(bytes(GLYPH_KIND_COMPOSITE), "gCMP");
    EXPECT_EQ(bytes(GLYPH_KIND_EFFECT_TEXT), "GETX");
    EXPECT_EQ(GLYPH_KIND_COMPOSITE, 0x504D4367u);
    EXPECT_EQ(GlyphComposite().GetKind(), GLYPH_KIND_COMPOSITE);
}

} // namespace
