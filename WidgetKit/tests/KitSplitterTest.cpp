// The splitter: where a drag may take the bar, what its owner is told, and
// how a pane's edge follows.
#include <gtest/gtest.h>

#include <vector>

#include "KitTestSupport.h"
#include "WidgetKit/SplitterControl.h"

namespace {

// The dialog that holds the bar: records each notification's code and
// distance.
class PaneHost : public CWnd {
public:
    // A copy of the fields the tests need. The structure behind lParam belongs to the sender, so
    // its address must not be kept after the handler returns.
    struct Notice {
        UINT code;
        int delta;
        UINT_PTR id;
    };
    std::vector<Notice> notices;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Each WM_NOTIFY is read as the splitter's own structure, so the host's children that
        // notify must be splitters. The message ends here and does not reach CWnd.
        if (message == WM_NOTIFY) {
            const auto* n = reinterpret_cast<const SPC_NMHDR*>(lParam);
            notices.push_back({n->hdr.code, n->delta, n->hdr.idFrom});
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// Remembers where the track line went (screen coordinates).
class TracingSplitter : public CSplitterControl {
public:
    std::vector<POINT> lines;
    // Records the point and then draws as usual, so the drag behaves as it does without the
    // recording. Erasing also comes through here, as a second drawing of the same line.
    void DrawTrackLine(CDC* dc, int x, int y) override
    {
        lines.push_back(POINT{x, y});
        CSplitterControl::DrawTrackLine(dc, x, y);
    }
};

class KitSplitter : public Discaro::User::Testing::HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        // At (100, 50) on the screen, so that client and screen points differ.
        ASSERT_TRUE(host.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 100, 50, 600, 400, nullptr, nullptr));
    }
    void TearDown() override
    {
        // The host window goes before the base class takes down the environment it was created in,
        // the reverse of SetUp.
        host.DestroyWindow();
        HeadlessTest::TearDown();
    }
    // Press on the bar, move to `to` (client coordinates of the host), release.
    void Drag(CSplitterControl& bar, std::vector<POINT> moves)
    {
        // The press lands in the middle of the bar. For a bar 4 wide and 400 high that is (2, 200)
        // in its own coordinates, or x 202 in the host.
        CRect r;
        bar.GetWindowRect(&r);
        bar.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.Width() / 2, r.Height() / 2));
        for (POINT to : moves) {
            // Mouse messages carry coordinates of the window that receives them, so the point goes
            // from host to screen to bar. With the bar at 200, host x 350 becomes 150, and host x
            // 5 becomes -195, which must survive as a signed 16 bit value.
            host.ClientToScreen(&to);
            bar.ScreenToClient(&to);
            bar.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to.x, to.y));
        }
        // The release carries the point (0, 0), far from the last move. The distances expected
        // below therefore show that the last move decides where the bar ends.
        bar.SendMessage(WM_LBUTTONUP, 0, 0);
    }
    // The rectangle of a child in the host's client coordinates; it serves for panes as well as
    // bars.
    CRect BarRect(CWnd& bar)
    {
        CRect r;
        bar.GetWindowRect(&r);
        host.ScreenToClient(&r);
        return r;
    }
    PaneHost host;
};

TEST_F(KitSplitter, OrientationComesFromTheRectangle)
{
    // The longer side decides: 4 by 400 is vertical, 600 by 4 is horizontal.
    CSplitterControl vertical, horizontal;
    ASSERT_TRUE(vertical.Create(WS_CHILD | WS_VISIBLE, CRect(200, 0, 204, 400), &host, 1007));
    ASSERT_TRUE(horizontal.Create(WS_CHILD | WS_VISIBLE, CRect(0, 200, 600, 204), &host, 1008));
    EXPECT_EQ(vertical.GetOrientation(), CSplitterControl::kVertical);
    EXPECT_EQ(horizontal.GetOrientation(), CSplitterControl::kHorizontal);
    // The style passed to Create lacks SS_NOTIFY, so the control adds it. A static control without
    // it lets mouse input fall through to its parent.
    EXPECT_TRUE(vertical.GetStyle() & SS_NOTIFY);
    // Until a range is given the bar sits at its own centre.
    EXPECT_EQ(vertical.GetMinimum(), 202);
    // The middle of 200 and 204. With both limits equal, a drag has no room to move the bar.
    EXPECT_EQ(vertical.GetMaximum(), 202);
    EXPECT_EQ(horizontal.GetMinimum(), 202);
}

TEST_F(KitSplitter, DragsEndClampedToTheRangeAndReportTheDistance)
{
    const struct {
        const char* name;
        int minimum, maximum; // -1: no range given
        std::vector<POINT> moves;
        // The range limits the bar's centre, which starts at 202, not its left edge. Moving to 350
        // gives 350 - 202 = 148 and a left edge of 348. At the maximum it is 480 - 202 = 278 and
        // 478, at the minimum 120 - 202 = -82 and 118.
        int delta, left;
    } cases[] = {
        {"no range", -1, -1, {{350, 100}}, 0, 200},
        {"inside", 120, 480, {{300, 100}, {350, 90}}, 148, 348},
        {"past the maximum", 120, 480, {{590, 100}}, 278, 478},
        {"past the minimum", 120, 480, {{5, 100}}, -82, 118},
        {"press and release", 120, 480, {}, 0, 200},
    };
    for (const auto& c : cases) {
        CSplitterControl bar;
        ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, CRect(200, 0, 204, 400), &host, 1007));
        if (c.minimum >= 0) bar.SetRange(c.minimum, c.maximum);
        // The bars share one host, so the notices of the previous case have to go first.
        host.notices.clear();
        Drag(bar, c.moves);
        // One notice for a whole drag, however many moves it had, and also when the distance is 0.
        ASSERT_EQ(host.notices.size(), 1u) << c.name;
        EXPECT_EQ(host.notices[0].code, static_cast<UINT>(SPN_SIZED)) << c.name;
        EXPECT_EQ(host.notices[0].id, 1007u) << c.name;
        EXPECT_EQ(host.notices[0].delta, c.delta) << c.name;
        EXPECT_EQ(BarRect(bar).left, c.left) << c.name;
        EXPECT_FALSE(bar.IsDragging()) << c.name;
        // Capture left behind would keep sending mouse input to the bar after the drag.
        EXPECT_EQ(::GetCapture(), nullptr) << c.name;
        bar.DestroyWindow();
    }
}

TEST_F(KitSplitter, BothCoordinatesOfTheTrackTakeTheAxisRange)
{
    TracingSplitter bar;
    ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, CRect(200, 0, 204, 400), &host, 1007));
    bar.SetRange(150, 300);
    // The six lines are: press draws [0], the first move erases [1] and draws [2], the second
    // erases [3] and draws [4], release erases [5].
    Drag(bar, {{250, 10}, {260, 380}});
    // Each move erases the last line and draws the new one; release erases.
    ASSERT_EQ(bar.lines.size(), 6u);
    // Screen = client + (100, 50): y 10 clamps to 150, y 380 to 300.
    EXPECT_EQ(bar.lines[2].x, 350);
    // The range 150 to 300 is meant for x here but limits y too: 150 + 50 = 200.
    EXPECT_EQ(bar.lines[2].y, 200);
    EXPECT_EQ(bar.lines[4].x, 360);
    EXPECT_EQ(bar.lines[4].y, 350);
    // The erasing line must fall exactly on the last one drawn, or the inverted pixels would stay
    // on the screen.
    EXPECT_EQ(bar.lines[5].x, bar.lines[4].x);
}

TEST_F(KitSplitter, TheTrackLineTwiceRestoresTheScreen)
{
    CSplitterControl bar;
    ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, CRect(200, 0, 204, 400), &host, 1007));
    CBitmap surface;
    // Large enough for the host's screen area, which ends at (700, 450), because the track line is
    // drawn in screen coordinates.
    ASSERT_TRUE(surface.CreateBitmap32(700, 500));
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&surface);
    dc.FillSolidRect(0, 0, 700, 500, RGB(10, 120, 200));
    bar.DrawTrackLine(&dc, 300, 100);
    // NOT-XOR with 200 grey: 200 ^ ~c per channel.
    const COLORREF drawn = dc.GetPixel(299, 200);
    // For red, 10 ^ 200 is 194 and its complement 61; green gives 79 and blue 255.
    EXPECT_EQ(drawn, RGB(~(10 ^ 200) & 0xFF, ~(120 ^ 200) & 0xFF, ~(200 ^ 200) & 0xFF));
    EXPECT_EQ(dc.GetPixel(301, 200), drawn);
    // Column 300 stays untouched between 299 and 301, so the line is drawn around the given x and
    // not on it.
    EXPECT_EQ(dc.GetPixel(300, 200), RGB(10, 120, 200));
    // The same operation twice gives back the old colour, so no copy of the screen has to be saved
    // during a drag.
    bar.DrawTrackLine(&dc, 300, 100);
    EXPECT_EQ(dc.GetPixel(299, 200), RGB(10, 120, 200));
}

TEST_F(KitSplitter, ChangeWidthMovesOneEdgeOfAPane)
{
    CWnd pane;
    ASSERT_TRUE(pane.Create(u"Static", u"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 200, 300), &host, 5));
    CSplitterControl::ChangeWidth(&pane, 30, CSplitterControl::kRightEdge);
    EXPECT_EQ(BarRect(pane), CRect(10, 10, 230, 300));
    // A positive amount widens the pane at either edge: the left edge goes from 10 to -10 while
    // the right one stays at 230.
    CSplitterControl::ChangeWidth(&pane, 20, CSplitterControl::kLeftEdge);
    EXPECT_EQ(BarRect(pane), CRect(-10, 10, 230, 300));
    // A value that names neither edge leaves the pane as it is.
    CSplitterControl::ChangeWidth(&pane, 50, 3);
    EXPECT_EQ(BarRect(pane), CRect(-10, 10, 230, 300));
    // A null pane must be tolerated; reaching the end of the test is the check.
    CSplitterControl::ChangeWidth(nullptr, 50, 1);
}

TEST_F(KitSplitter, TheSizingCursorOfItsOrientationOverTheBar)
{
    CSplitterControl vertical, horizontal;
    ASSERT_TRUE(vertical.Create(WS_CHILD | WS_VISIBLE, CRect(200, 0, 204, 400), &host, 1));
    ASSERT_TRUE(horizontal.Create(WS_CHILD | WS_VISIBLE, CRect(0, 200, 600, 204), &host, 2));
    // Sent directly, with the hit test code in the low word and the mouse message in the high
    // word, so no real pointer has to be over the bar.
    vertical.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(vertical.m_hWnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    // System cursors are shared, so loading one again gives the same handle and the handles can be
    // compared.
    EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_SIZEWE));
    horizontal.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(horizontal.m_hWnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_SIZENS));
}

} // namespace
