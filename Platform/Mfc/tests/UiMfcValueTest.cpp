// Value classes: UTF-16 strings and rectangles.
#include <gtest/gtest.h>

#include "Mfc/Afx.h"

namespace {

TEST(UiMfcValue, StringEditsAndSearches)
{
    CString s(u"  Disc Title  ");
    s.Trim();
    EXPECT_EQ(s, u"Disc Title");
    EXPECT_EQ(s.Left(4), u"Disc");
    EXPECT_EQ(s.Right(5), u"Title");
    // Indexes count from 0 in "Disc Title": the space is 4 and the T is 5, so Mid(5) starts at the
    // second word.
    EXPECT_EQ(s.Mid(5), u"Title");
    EXPECT_EQ(s.Mid(5, 2), u"Ti");
    EXPECT_EQ(s.Mid(40), u"");
    EXPECT_EQ(s.Left(-1), u"");
    EXPECT_EQ(s.Find(u'T'), 5);
    EXPECT_EQ(s.Find(u"tle"), 7);
    EXPECT_EQ(s.Find(u'x'), -1);
    EXPECT_EQ(s.Find(u'D', 99), -1);
    EXPECT_EQ(s.ReverseFind(u'i'), 6);
    EXPECT_EQ(s.CompareNoCase(u"DISC TITLE"), 0);
    // The shorter string is a prefix of the other, so it sorts first.
    EXPECT_LT(s.CompareNoCase(u"disc titles"), 0);
    CString r(u"a-b-c");
    // A replacement holding the pattern is not searched again.
    EXPECT_EQ(r.Replace(u"-", u"--"), 2);
    EXPECT_EQ(r, u"a--b--c");
    // Remove returns how many characters went: two pairs of dashes make 4.
    EXPECT_EQ(r.Remove(u'-'), 4);
    EXPECT_EQ(r, u"abc");
    // "abc" becomes "aXYbc" here, and deleting index 0 then leaves "XYbc".
    r.Insert(1, u"XY");
    r.Delete(0);
    EXPECT_EQ(r, u"XYbc");
    r.MakeLower();
    EXPECT_EQ(r, u"xybc");
}

TEST(UiMfcValue, FormatTakesUtf16ArgumentsAndBuffersTakeTheirLength)
{
    CString s;
    s.Format(u"%s %d/%02d", u"Chapter", 3, 7);
    EXPECT_EQ(s, u"Chapter 3/07");
    s.AppendFormat(u" %u%%", 50u);
    EXPECT_EQ(s, u"Chapter 3/07 50%");
    CString b;
    char16_t* p = b.GetBuffer(8);
    p[0] = u'o';
    p[1] = u'k';
    p[2] = 0;
    // With no length given, ReleaseBuffer measures up to the terminator, so p[2] must be set
    // before this call.
    b.ReleaseBuffer();
    EXPECT_EQ(b.GetLength(), 2);
    EXPECT_EQ(b, u"ok");
}

TEST(UiMfcValue, LoadStringReadsTheResourceHandlesTable)
{
    CString s(u"kept");
    ASSERT_TRUE(s.LoadString(101));
    EXPECT_EQ(s, u"Disc menu");
    ASSERT_TRUE(s.LoadString(102));
    EXPECT_EQ(s, u"caf\u00e9");
    EXPECT_FALSE(s.LoadString(103));
    EXPECT_EQ(s, u"caf\u00e9"); // a missing id leaves the string as it was
    // Another module as the resource handle: the program's strings are not
    // there, and FindResourceHandle falls back to the program.
    HINSTANCE program = AfxGetResourceHandle();
    EXPECT_EQ(AfxGetInstanceHandle(), program);
    // The handle only has to differ from the program's; the lookup for id 101, which worked above,
    // must now fail.
    AfxSetResourceHandle(reinterpret_cast<HINSTANCE>(static_cast<UINT_PTR>(0x5EED0000)));
    EXPECT_FALSE(s.LoadString(101));
    // The resource handle is shared state, so it is put back before the test ends; null selects
    // the program again.
    AfxSetResourceHandle(nullptr);
    EXPECT_EQ(AfxGetResourceHandle(), program);
}

TEST(UiMfcValue, RectanglesIntersectAndUnite)
{
    struct Case {
        // `union` is a C++ keyword, so the expected union needs another spelling.
        CRect a, b, intersection, onion;
        bool meet;
    } cases[] = {
        {{0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}, {0, 0, 20, 20}, true},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, {0, 0, 0, 0}, {0, 0, 20, 10}, false}, // edges touch only
        {{0, 0, 0, 0}, {3, 4, 5, 6}, {0, 0, 0, 0}, {3, 4, 5, 6}, false},       // an empty one adds nothing
    };
    for (const Case& c : cases) {
        CRect i, u;
        EXPECT_EQ(i.IntersectRect(c.a, c.b), c.meet);
        EXPECT_EQ(i, c.intersection);
        u.UnionRect(c.a, c.b);
        EXPECT_EQ(u, c.onion);
    }
    // Left 10 exceeds right 0 and top 20 exceeds bottom 5, so NormalizeRect has to swap both
    // pairs.
    CRect n(10, 20, 0, 5);
    n.NormalizeRect();
    EXPECT_EQ(n, CRect(0, 5, 10, 20));
    // The left and top edges belong to a rectangle, the right and bottom ones do not: x = 0 is
    // inside and x = 10 is outside.
    EXPECT_TRUE(n.PtInRect(CPoint(0, 5)));
    EXPECT_FALSE(n.PtInRect(CPoint(10, 5)));
    // The low word holds -2 as 0xFFFE, so the point must sign-extend each half or x would come out
    // as 65534.
    EXPECT_EQ(CPoint(MAKELPARAM(-2, 7)), CPoint(-2, 7));
}

} // namespace
