// Caption painting: the cached looks of the frame painter, its button
// tracking and system commands, the dialog hook, and the probe render of a
// frame's caption.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "KitCaptionTestFrame.h"
#include "KitTestSupport.h"

namespace {

using KitTesting::ExpectProbePixels;
using KitTesting::ProbePixel;

// Records the system commands that reach the window and does none of them.
class RecordingFrame : public KitCaptionTestFrame {
public:
    std::vector<WPARAM> commands;
    int colourMessages = 0;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == 0x0015 /* WM_SYSCOLORCHANGE */) ++colourMessages;
        if (message == WM_SYSCOMMAND) {
            // The low four bits of a WM_SYSCOMMAND parameter belong to the system and must be
            // masked off before comparing with the SC_ constants. Returning 0 then keeps the
            // command from acting, so SC_CLOSE does not destroy the frame in the middle of a test.
            commands.push_back(wParam & 0xFFF0);
            return 0;
        }
        return KitCaptionTestFrame::WindowProc(message, wParam, lParam);
    }
};

// A plain window that carries the dialog hook as a member. System commands other than SC_MAXIMIZE
// are recorded and go no further.
class RecordingDialog : public CWnd {
public:
    TaviDialogCapPaintCallBack hook;
    std::vector<WPARAM> commands;
    // Static so that the repaint callback, a lambda without captures, can reach it. It is shared
    // by all instances, so a test must reset it before counting.
    static int repaints;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) != SC_MAXIMIZE) {
            commands.push_back(wParam & 0xFFF0);
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};
int RecordingDialog::repaints = 0;

// Dispatches what is queued for this thread and returns without waiting once the queue is empty.
// Posted system commands reach WindowProc only through this, so a test must call it before looking
// at the recorded commands.
void Pump()
{
    MSG m;
    while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&m);
        ::DispatchMessageW(&m);
    }
}

// A screen point of the window where its hit test gives `code`.
bool FindHit(CWnd& window, int code, POINT& at)
{
    // Tries every pixel row by row from the top left, so the tests need no fixed button positions.
    // The result is the leftmost point in the topmost matching row.
    RECT r{};
    window.GetWindowRect(&r);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (window.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(x, y)) == code) {
                at = POINT{x, y};
                return true;
            }
    // The caller's point is left unchanged when nothing matches.
    return false;
}

// Turns a screen point into the parameter of a client mouse message. The caption lies above the
// client area, so y is negative; going through short and WORD keeps the sign in 16 bits, and -10
// travels as 0xFFF6.
LPARAM Client(CWnd& window, POINT screen)
{
    window.ScreenToClient(&screen);
    return MAKELPARAM(static_cast<WORD>(static_cast<short>(screen.x)), static_cast<WORD>(static_cast<short>(screen.y)));
}

// Leaves out WS_MAXIMIZEBOX, so that tests can add it and compare the behaviour with and without
// it.
constexpr DWORD kFrameStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE;

class KitCaption : public KitTesting::KitProbeTest {
protected:
    // Made after the probe module is in place: the painter takes its
    // pictures from the bitmap cache, which the set-up empties.
    void SetUp() override
    {
        KitProbeTest::SetUp();
        frame = std::make_unique<RecordingFrame>();
    }
    void TearDown() override
    {
        // The window goes first, while the frame object can still handle its messages, and the
        // object goes before the base class ends its set-up.
        if (frame->m_hWnd) frame->DestroyWindow();
        frame.reset();
        KitProbeTest::TearDown();
    }
    void Make(DWORD style = kFrameStyle)
    {
        ASSERT_TRUE(frame->Make(style, u"Frame", 50, 50, 300, 100));
        // Creating a visible window leaves messages in the queue. They are dispatched here so that
        // they do not disturb counts a test takes later.
        Pump();
    }
    std::unique_ptr<RecordingFrame> frame;
};

} // namespace

// Follows the render count through the cache: two rounds of switching add one render for the
// inactive look, a new width adds one for the active look, and the next switch adds one for the
// inactive look at that width.
TEST_F(KitCaption, EachLookIsRenderedOncePerSize)
{
    Make();
    // Makes sure the active look is in the cache before counting starts.
    frame->painter.PaintCaption();
    const int start = frame->painter.RenderCount();
    EXPECT_TRUE(frame->painter.IsActive());
    for (int round = 0; round < 2; ++round) {
        frame->SendMessage(WM_NCACTIVATE, FALSE);
        EXPECT_FALSE(frame->painter.IsActive());
        frame->SendMessage(WM_NCACTIVATE, TRUE);
        EXPECT_TRUE(frame->painter.IsActive());
    }
    EXPECT_EQ(frame->painter.RenderCount(), start + 1); // the inactive look, once
    // A new size renders the current look anew, the other when it is needed.
    frame->MoveWindow(50, 50, 320, 100);
    frame->painter.PaintCaption();
    EXPECT_EQ(frame->painter.RenderCount(), start + 2);
    EXPECT_EQ(frame->painter.CachedSize().cx, CaptionRect(frame.get()).Width());
    frame->painter.PaintCaption();
    EXPECT_EQ(frame->painter.RenderCount(), start + 2);
    frame->SendMessage(WM_NCACTIVATE, FALSE);
    EXPECT_EQ(frame->painter.RenderCount(), start + 3);
}

TEST_F(KitCaption, AnIconicFramePaintsNoCaption)
{
    Make();
    frame->ShowWindow(SW_MINIMIZE);
    ASSERT_TRUE(::IsIconic(*frame));
    // With an empty cache a paint would have to render, so an unchanged count proves that nothing
    // was painted and not merely that the cache was used.
    frame->painter.DropCache();
    const int before = frame->painter.RenderCount();
    frame->painter.PaintCaption();
    EXPECT_EQ(frame->painter.RenderCount(), before);
}

TEST_F(KitCaption, ColourChangesReachTheFrameOnlyAsTheEmptyPaintMessage)
{
    Make();
    frame->painter.PaintCaption();
    const int requests = frame->paintRequests;
    frame->SendMessage(0x0015 /* WM_SYSCOLORCHANGE */);
    EXPECT_EQ(frame->colourChanges, 1);
    // The message is taken before it gets to this class's WindowProc, while the frame's colour
    // change counter still goes up.
    EXPECT_EQ(frame->colourMessages, 0);
    EXPECT_EQ(frame->paintRequests, requests);
    // The cached looks are dropped even though no paint was requested, so the old colours cannot
    // be shown again.
    EXPECT_EQ(frame->painter.CachedSize(), CSize(0, 0));
    // A text change drops the cache and renders again.
    frame->SetWindowText(u"Other");
    EXPECT_GT(frame->paintRequests, requests);
}

TEST_F(KitCaption, APressMovedOffAndReleasedElsewherePostsNothing)
{
    Make();
    POINT minimize{}, close{};
    ASSERT_TRUE(FindHit(*frame, HTMINBUTTON, minimize));
    ASSERT_TRUE(FindHit(*frame, HTCLOSE, close));
    // The result 0 shows that the painter handled the press. The default handling would run the
    // system's own button tracking loop, which waits for real mouse input.
    EXPECT_EQ(frame->SendMessage(WM_NCLBUTTONDOWN, HTMINBUTTON, MAKELPARAM(minimize.x, minimize.y)), 0);
    EXPECT_TRUE(frame->painter.Tracking());
    EXPECT_EQ(frame->painter.PressedHit(), HTMINBUTTON);
    EXPECT_TRUE(frame->painter.PressedIn());
    // During tracking the mouse messages carry client coordinates, while the press above carried
    // screen coordinates.
    frame->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, Client(*frame, close));
    EXPECT_FALSE(frame->painter.PressedIn());
    frame->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, Client(*frame, minimize));
    EXPECT_TRUE(frame->painter.PressedIn()); // back on it: pressed again
    frame->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, Client(*frame, close));
    frame->SendMessage(WM_LBUTTONUP, 0, Client(*frame, close));
    // Delivers anything that was posted, so that the empty list below is proof.
    Pump();
    EXPECT_TRUE(frame->commands.empty());
    EXPECT_FALSE(frame->painter.Tracking());
    EXPECT_EQ(frame->painter.PressedHit(), 0);
    EXPECT_FALSE(frame->painter.PressedIn());
    EXPECT_EQ(::GetCapture(), nullptr);
}

// Press and release on the same button give exactly one command.
TEST_F(KitCaption, ReleaseOverTheCloseButtonPostsCloseOnce)
{
    Make();
    POINT close{};
    ASSERT_TRUE(FindHit(*frame, HTCLOSE, close));
    frame->SendMessage(WM_NCLBUTTONDOWN, HTCLOSE, MAKELPARAM(close.x, close.y));
    frame->SendMessage(WM_LBUTTONUP, 0, Client(*frame, close));
    EXPECT_TRUE(frame->commands.empty()); // posted, not sent
    Pump();
    EXPECT_EQ(frame->commands, (std::vector<WPARAM>{SC_CLOSE}));
}

TEST_F(KitCaption, DoublePressMaximizesOnlyWithAMaximizeBox)
{
    Make();
    frame->SendMessage(WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
    Pump();
    EXPECT_TRUE(frame->commands.empty());
    // The same frame object is used again for the second window. The command list is still empty,
    // so the later comparison sees only the new double press.
    frame->DestroyWindow();
    Make(kFrameStyle | WS_MAXIMIZEBOX);
    frame->SendMessage(WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
    Pump();
    EXPECT_EQ(frame->commands, (std::vector<WPARAM>{SC_MAXIMIZE}));
}

// Each change of the hovered button costs one render, both on entering and on leaving; a repeated
// move over the same button costs none.
TEST_F(KitCaption, HoverStartsAndStopsTheHoverTimer)
{
    Make();
    POINT close{};
    ASSERT_TRUE(FindHit(*frame, HTCLOSE, close));
    const int before = frame->painter.RenderCount();
    frame->SendMessage(WM_NCMOUSEMOVE, HTCLOSE, MAKELPARAM(close.x, close.y));
    EXPECT_EQ(frame->painter.HoverHit(), HTCLOSE);
    EXPECT_EQ(frame->painter.RenderCount(), before + 1);
    frame->SendMessage(WM_NCMOUSEMOVE, HTCLOSE, MAKELPARAM(close.x, close.y));
    EXPECT_EQ(frame->painter.RenderCount(), before + 1); // the same button: nothing more
    // The pointer is elsewhere when the timer asks.
    ::SetCursorPos(5, 700);
    // The timer message is sent by hand, so the test does not wait. The cursor at (5, 700) is
    // outside the frame, which covers 50 to 350 across and 50 to 150 down.
    frame->SendMessage(WM_TIMER, TaviCapPainter::kHoverTimer);
    EXPECT_NE(frame->painter.HoverHit(), HTCLOSE);
    EXPECT_EQ(frame->painter.RenderCount(), before + 2);
}

TEST_F(KitCaption, TheFramePainterTracksMaximizeOnlyWithTheBox)
{
    Make();
    const struct {
        int hit;
        bool button;
    } cases[] = {{HTCLOSE, true}, {HTHELP, true}, {HTMINBUTTON, true}, {HTMAXBUTTON, false}, {HTCAPTION, false}};
    for (const auto& c : cases) EXPECT_EQ(frame->painter.IsButtonHit(c.hit), c.button) << c.hit;
    // The style is looked up at each question, so adding the box to an existing window takes
    // effect without making a new painter.
    frame->ModifyStyle(0, WS_MAXIMIZEBOX);
    EXPECT_TRUE(frame->painter.IsButtonHit(HTMAXBUTTON));
}

// Unlike the frame painter, the hook also tracks a maximize button that the style lacks; HasButton
// tells which buttons the style really gives.
TEST_F(KitCaption, DialogHookTracksEveryButtonButPostsOnlyWhatTheStyleHas)
{
    RecordingDialog dialog;
    ASSERT_TRUE(dialog.CreateEx(0, nullptr, u"Dialog", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE,
                                60, 60, 240, 120, nullptr, nullptr));
    ASSERT_TRUE(dialog.hook.Install(&dialog, [](CWnd*) { ++RecordingDialog::repaints; }));
    const struct {
        int kind;
        bool has;
    } kinds[] = {{0, true}, {1, true}, {2, false}, {3, false}, {1024, false}, {7, false}};
    for (const auto& k : kinds) EXPECT_EQ(dialog.hook.HasButton(k.kind), k.has) << k.kind;
    // The disabled maximize button is tracked; its release posts nothing.
    RecordingDialog::repaints = 0;
    EXPECT_EQ(dialog.SendMessage(WM_NCLBUTTONDOWN, HTMAXBUTTON, 0), 0);
    EXPECT_EQ(dialog.hook.PressedHit(), HTMAXBUTTON);
    EXPECT_TRUE(dialog.hook.Tracking());
    EXPECT_GT(RecordingDialog::repaints, 0);
    dialog.SendMessage(WM_LBUTTONUP, 0, 0);
    Pump();
    EXPECT_TRUE(dialog.commands.empty());
    // A maximized dialog cannot be dragged: the caption press is swallowed.
    dialog.ShowWindow(SW_MAXIMIZE);
    ASSERT_TRUE(::IsZoomed(dialog));
    EXPECT_EQ(dialog.SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, 0), 0);
    // Icons are refused; text changes repaint.
    const int repaints = RecordingDialog::repaints;
    EXPECT_EQ(dialog.SendMessage(0x0080 /* WM_SETICON */, 0, 0), 0);
    dialog.SetWindowText(u"Renamed");
    EXPECT_GT(RecordingDialog::repaints, repaints);
    // The hook is a member and is destroyed before the CWnd base, so the window must be gone while
    // the hook still exists.
    dialog.DestroyWindow();
}

TEST(KitCaptionProbe, FrameCaptionButtonsAndBackground)
{
    // One point on the plain caption background and one on each of three buttons, which stand 20
    // pixels apart in the same row.
    ExpectProbePixels("caption-frame",
                      {{100, 13, ProbePixel(10001)},
                       {287, 13, ProbePixel(1332)},
                       {267, 13, ProbePixel(1343)},
                       {247, 13, ProbePixel(1348)}});
}
