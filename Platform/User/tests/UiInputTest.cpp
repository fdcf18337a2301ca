// Input: hit codes and the messages they route, capture, leave tracking,
// double clicks, characters, the move loop and the scroll-bar tracking loop.
#include <gtest/gtest.h>

#include "UiTestSupport.h"

using namespace Discaro::User;
using namespace uitest;

// Scripts mouse and keyboard input, lets the queue run, and compares what the windows logged with
// the messages expected. Scripted input is delivered only while Pump runs, so a test can clear the
// log after scripting and still catch the whole run. Calls that must fall between two input
// events, such as taking the capture, are scripted in line with them. The positions are screen
// coordinates worked out from the frame, caption and scroll-bar sizes, so a change to those
// metrics shifts many expectations at once.
class UiInput : public UiTest { };

TEST_F(UiInput, HitCodesOfTheDefaultFrame)
{
    // 200 x 150 at (100, 100): thick frame 4, caption 25, close, maximize
    // and minimize cells of 20 x 24 from the caption's right, both bars.
    HWND w = MakeTop(100, 100, 200, 150,
                     WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
                         WS_MAXIMIZEBOX | WS_VSCROLL | WS_HSCROLL);
    // Each case gives a screen point and its hit code. The window spans x 100..300, and the frame
    // of 4 puts the caption's right end at 296: close takes 276..296, maximize 256..276 and
    // minimize 236..256. The right edge is exclusive, so x 300 is already outside.
    struct Case {
        int x, y;
        LRESULT hit;
    } cases[] = {
        {150, 160, HTCLIENT},      {150, 110, HTCAPTION},   {110, 110, HTSYSMENU},  {290, 110, HTCLOSE},
        {270, 110, HTMAXBUTTON}, {250, 110, HTMINBUTTON}, {101, 180, HTLEFT},     {298, 180, HTRIGHT},
        {200, 101, HTTOP},       {200, 248, HTBOTTOM},    {101, 101, HTTOPLEFT},  {298, 101, HTTOPRIGHT},
        {101, 248, HTBOTTOMLEFT}, {298, 248, HTBOTTOMRIGHT}, {288, 180, HTVSCROLL}, {200, 238, HTHSCROLL},
        {288, 238, HTGROWBOX},   {99, 180, HTNOWHERE},    {300, 180, HTNOWHERE},
    };
    for (const Case& c : cases) {
        const POINT p{c.x, c.y};
        EXPECT_EQ(SendMessageW(w, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)), c.hit) << c.x << "," << c.y;
    }
    // Client point check in client units: inside the client area of
    // (100+4, 100+4+25) .. minus the bars.
    EXPECT_EQ(SendMessageW(w, WM_NCHITTEST, 0, MAKELPARAM(104, 129)), HTCLIENT);
    // One row above the first client row, 100 + 4 + 25 = 129, is still caption.
    EXPECT_EQ(SendMessageW(w, WM_NCHITTEST, 0, MAKELPARAM(104, 128)), HTCAPTION);

    // A help box takes the maximize cell's place; a border alone is HTBORDER.
    HWND help = MakeTop(400, 100, 200, 100, WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, WS_EX_CONTEXTHELP);
    // Here the frame is 3 wide, so the cells end at 597: close covers 577..597 and help 557..577.
    EXPECT_EQ(SendMessageW(help, WM_NCHITTEST, 0, MAKELPARAM(596, 110)), HTCLOSE);
    EXPECT_EQ(SendMessageW(help, WM_NCHITTEST, 0, MAKELPARAM(576, 110)), HTHELP);
    EXPECT_EQ(SendMessageW(help, WM_NCHITTEST, 0, MAKELPARAM(401, 150)), HTBORDER);
}

TEST_F(UiInput, ClicksRouteToClientOrFrameMessagesAndDoubleClickByClass)
{
    HWND top = MakeTop(100, 100, 200, 150, WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU);
    // The client starts at (103, 128), so this child covers x 203..253 and y 128..178 on the
    // screen, and the clicks at (250, 140) land in it.
    HWND plain = CreateWindowExW(0, u"Plain", u"", WS_CHILD | WS_VISIBLE, 100, 0, 50, 50, top, nullptr, nullptr, nullptr);
    Log().clear();
    ScriptClick(120, 140); // client of top (dialog frame 3, caption 25)
    ScriptClick(120, 140);
    ScriptClick(250, 140); // the Plain child: no CS_DBLCLKS
    ScriptClick(250, 140);
    ScriptMouseMove(150, 110); // caption
    Pump();
    // Each scripted click gives a move, a press and a release. The second press on top turns into
    // a double click, while Plain gets two ordinary presses because its class did not ask for
    // double clicks.
    const std::vector<std::pair<HWND, UINT>> expected = {
        {top, WM_MOUSEMOVE},   {top, WM_LBUTTONDOWN},   {top, WM_LBUTTONUP}, {top, WM_MOUSEMOVE},
        {top, WM_LBUTTONDBLCLK}, {top, WM_LBUTTONUP},   {plain, WM_MOUSEMOVE}, {plain, WM_LBUTTONDOWN},
        {plain, WM_LBUTTONUP}, {plain, WM_MOUSEMOVE},   {plain, WM_LBUTTONDOWN}, {plain, WM_LBUTTONUP},
        {top, WM_NCMOUSEMOVE},
    };
    auto seen = LogOf({WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_NCMOUSEMOVE});
    // Plain's messages were logged by the recorder procedure too.
    EXPECT_EQ(seen, expected);
    const Seen* down = nullptr;
    // The loop keeps the last match, but top logs just one WM_LBUTTONDOWN, since its second press
    // arrives as WM_LBUTTONDBLCLK.
    for (const Seen& s : Log())
        if (s.message == WM_LBUTTONDOWN && s.window == top) down = &s;
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(GET_X_LPARAM(down->lParam), 120 - 100 - 3);
    EXPECT_EQ(GET_Y_LPARAM(down->lParam), 140 - 100 - 3 - 25);
    EXPECT_EQ(down->wParam & MK_LBUTTON, static_cast<WPARAM>(MK_LBUTTON));
}

TEST_F(UiInput, CaptureTakesEveryMouseMessage)
{
    HWND left = MakeTop(0, 0, 100, 100);
    HWND right = MakeTop(200, 0, 100, 100);
    ScriptButtonDown(50, 50);
    // The capture must be taken after the press and before the move, so the call is scripted
    // between them instead of being made directly.
    ScriptCall([&] { SetCapture(left); });
    ScriptMouseMove(250, 50);
    ScriptButtonUp(250, 50);
    ScriptCall([] { ReleaseCapture(); });
    ScriptMouseMove(251, 50);
    Log().clear();
    Pump();
    const std::vector<std::pair<HWND, UINT>> expected = {
        {left, WM_LBUTTONDOWN}, {left, WM_MOUSEMOVE}, {left, WM_LBUTTONUP}, {left, WM_CAPTURECHANGED},
        {right, WM_MOUSEMOVE}};
    EXPECT_EQ(LogOf({WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP, WM_CAPTURECHANGED}), expected);
    const Seen* captured = nullptr;
    for (const Seen& s : Log())
        if (s.message == WM_MOUSEMOVE && s.window == left) captured = &s;
    ASSERT_NE(captured, nullptr);
    // A captured position is not clamped to the window: left is 100 wide and still sees x 250.
    EXPECT_EQ(GET_X_LPARAM(captured->lParam), 250) << "client units of the capturing window, outside it";
}

TEST_F(UiInput, LeaveTrackingPostsOnceAndCanBeCancelled)
{
    HWND top = MakeTop(0, 0, 200, 100, WS_POPUP | WS_VISIBLE | WS_CAPTION);
    // With a frame of 3 and a caption of 25, the child covers x 3..53 and y 28..78 on the screen,
    // so (10, 40) is inside it and (100, 60) is in the parent's own client.
    HWND child = MakeChild(top, 1, 0, 0, 50, 50);
    auto track = [](HWND w, DWORD flags) {
        TRACKMOUSEEVENT t{sizeof t, flags, w, HOVER_DEFAULT};
        return TrackMouseEvent(&t);
    };
    // Client: entering the child leaves the parent's client.
    ScriptMouseMove(100, 60);
    ScriptCall([&] { EXPECT_TRUE(track(top, TME_LEAVE)); });
    ScriptMouseMove(10, 40);
    // A second move inside the child must not bring a second leave, because the request was used
    // up by the first.
    ScriptMouseMove(10, 41);
    // Non-client: the caption, then back into the client.
    ScriptMouseMove(100, 10);
    ScriptCall([&] { EXPECT_TRUE(track(top, TME_LEAVE | TME_NONCLIENT)); });
    ScriptMouseMove(100, 60);
    // Cancelled: nothing comes.
    ScriptMouseMove(150, 60);
    ScriptCall([&] {
        track(top, TME_LEAVE);
        track(top, TME_LEAVE | TME_CANCEL);
    });
    // This goes outside the window and would post a leave if the cancelled request were still
    // alive.
    ScriptMouseMove(500, 500);
    Log().clear();
    Pump();
    const std::vector<std::pair<HWND, UINT>> expected = {{top, WM_MOUSELEAVE}, {top, WM_NCMOUSELEAVE}};
    EXPECT_EQ(LogOf({WM_MOUSELEAVE, WM_NCMOUSELEAVE}), expected);
    (void)child;
    // Tracking a window the pointer is not over leaves at once.
    Log().clear();
    // The pointer still rests at (500, 500), far from the child.
    track(child, TME_LEAVE);
    Pump();
    EXPECT_EQ(LogOf({WM_MOUSELEAVE}).size(), 1u);
}

TEST_F(UiInput, KeysAndUtf16CharactersGoToTheFocus)
{
    HWND top = MakeTop(0, 0, 100, 100);
    HWND child = MakeChild(top, 1, 0, 0, 50, 50);
    SetFocus(child);
    EXPECT_EQ(GetFocus(), child);
    // Focusing a child makes its top-level window the active one.
    EXPECT_EQ(GetActiveWindow(), top);
    ScriptKey(VK_RETURN);
    ScriptText(u"a\u00e9\U0001F600");
    Log().clear();
    Pump();
    std::vector<WPARAM> chars;
    for (const Seen& s : Log())
        if (s.message == WM_CHAR && s.window == child) chars.push_back(s.wParam);
    // Return arrives as character 13, and U+1F600 lies beyond 16 bits, so it comes as two WM_CHAR
    // messages holding its surrogates D83D and DE00.
    const std::vector<WPARAM> expected = {13, u'a', 0xE9, 0xD83D, 0xDE00};
    EXPECT_EQ(chars, expected);
    // The one down and one up belong to Return; scripted text brings characters without key
    // messages.
    EXPECT_EQ(LogOf({WM_KEYDOWN, WM_KEYUP}).size(), 2u);
    EXPECT_EQ(GetAsyncKeyState(VK_RETURN), 0);
}

TEST_F(UiInput, CaptionDragMovesTheWindowUnlessAHookSwallowsThePress)
{
    HWND top = MakeTop(100, 100, 200, 100, WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU);
    // The drag starts in the caption and travels 40 in both directions, so the window goes from
    // (100, 100) to (140, 140) and keeps its size.
    ScriptDrag(POINT{150, 110}, POINT{190, 150}, 4);
    Pump();
    RECT r{};
    GetWindowRect(top, &r);
    EXPECT_EQ(r.left, 140);
    EXPECT_EQ(r.top, 140);
    EXPECT_EQ(r.right - r.left, 200);
    EXPECT_EQ(LogOf({WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE}).size(), 2u);

    // The hook procedure is a lambda without captures, as a plain function pointer requires, so
    // the handle it passes on has to be static.
    static HHOOK hook;
    hook = SetWindowsHookExW(
        WH_GETMESSAGE,
        [](int code, WPARAM wParam, LPARAM lParam) -> LRESULT {
            auto* m = reinterpret_cast<MSG*>(lParam);
            // The hook rewrites the press before it is dispatched, so the caption never sees it
            // and no move loop starts.
            if (m->message == WM_NCLBUTTONDOWN) m->message = WM_NULL;
            return CallNextHookEx(hook, code, wParam, lParam);
        },
        nullptr, GetCurrentThreadId());
    // The window now sits at (140, 140), so this press is in its caption again.
    ScriptDrag(POINT{160, 150}, POINT{300, 300}, 3);
    Pump();
    GetWindowRect(top, &r);
    EXPECT_EQ(r.left, 140);
    EXPECT_EQ(r.top, 140);
    UnhookWindowsHookEx(hook);
}

TEST_F(UiInput, CloseButtonSendsCloseOnReleaseOverIt)
{
    HWND top = MakeTop(100, 100, 200, 100, WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU);
    // Pressed and released elsewhere: nothing.
    ScriptButtonDown(290, 110);
    // The release is over the caption, not the close cell, which cancels the press.
    ScriptButtonUp(200, 110);
    Pump();
    EXPECT_TRUE(IsWindow(top));
    ScriptClick(290, 110);
    Log().clear();
    Pump();
    EXPECT_FALSE(IsWindow(top));
    EXPECT_EQ(LogOf({WM_CLOSE}).size(), 1u);
    bool sawSysClose = false;
    // The close must travel as a system command before WM_CLOSE. The low four bits of wParam are
    // reserved for the system, so they are masked off before comparing.
    for (const Seen& s : Log())
        if (s.message == WM_SYSCOMMAND && (s.wParam & 0xFFF0) == SC_CLOSE) sawSysClose = true;
    EXPECT_TRUE(sawSysClose);
}

TEST_F(UiInput, ScrollTrackingLoopSendsTheScrollCodes)
{
    // Client 200 x 200 beside a vertical bar of 17 x 200 at x 200..217.
    HWND top = MakeTop(0, 0, 217, 200, WS_POPUP | WS_VISIBLE);
    // Range 0..99 with a page of 10 lets the position run from 0 to 99 - 10 + 1 = 90.
    SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 0, 0};
    SetScrollInfo(top, SB_VERT, &info, TRUE);
    ASSERT_TRUE(GetWindowLongW(top, GWL_STYLE) & WS_VSCROLL) << "the bar shows with a range";
    RECT client{};
    GetClientRect(top, &client);
    EXPECT_EQ(client.right, 200);
    std::vector<std::pair<int, int>> codes;
    // The handler only records and returns false, leaving the message untaken. It never sets a
    // position, so the thumb is still at the top when each later part begins.
    SetHandler([&](HWND, UINT m, WPARAM w, LPARAM, LRESULT&) {
        if (m == WM_VSCROLL) codes.emplace_back(LOWORD(w), static_cast<short>(HIWORD(w)));
        return false;
    });
    // The down arrow held for 480 ms: once at once, again after 400 ms, then
    // every 50 ms.
    ScriptButtonDown(208, 190);
    ScriptWait(480);
    ScriptButtonUp(208, 190);
    Pump();
    // Line steps fall at 0, 400 and 450 ms; the next would come at 500, after the release at 480.
    const std::vector<std::pair<int, int>> arrow = {{SB_LINEDOWN, 0}, {SB_LINEDOWN, 0}, {SB_LINEDOWN, 0}, {SB_ENDSCROLL, 0}};
    EXPECT_EQ(codes, arrow);
    // Page below the thumb (track 17..183, thumb of 16 at the top).
    codes.clear();
    // The thumb covers 17..33, so y 150 is in the track below it.
    ScriptClick(208, 150);
    Pump();
    const std::vector<std::pair<int, int>> page = {{SB_PAGEDOWN, 0}, {SB_ENDSCROLL, 0}};
    EXPECT_EQ(codes, page);
    // The thumb dragged half way and to the end.
    codes.clear();
    ScriptButtonDown(208, 20);
    // The thumb can travel 166 - 16 = 150 pixels for 90 positions, so 75 pixels make 75 * 90 / 150
    // = 45.
    ScriptMouseMove(208, 20 + 75);
    // The tracking position has to be read while the button is still down, hence a scripted call
    // inside the drag.
    ScriptCall([&] {
        SCROLLINFO track{sizeof track, SIF_TRACKPOS, 0, 0, 0, 0, 0};
        GetScrollInfo(top, SB_VERT, &track);
        EXPECT_EQ(track.nTrackPos, 45);
    });
    // This overshoots the end of the track, and the position stops at 90.
    ScriptMouseMove(208, 199);
    ScriptButtonUp(208, 199);
    Pump();
    const std::vector<std::pair<int, int>> thumb = {{SB_THUMBTRACK, 45}, {SB_THUMBTRACK, 90}, {SB_THUMBPOSITION, 90},
                                                    {SB_ENDSCROLL, 0}};
    EXPECT_EQ(codes, thumb);
    // No range: the bar goes and the client widens again.
    SCROLLINFO none{sizeof none, SIF_RANGE | SIF_PAGE, 0, 9, 10, 0, 0};
    SetScrollInfo(top, SB_VERT, &none, TRUE);
    EXPECT_FALSE(GetWindowLongW(top, GWL_STYLE) & WS_VSCROLL);
    GetClientRect(top, &client);
    EXPECT_EQ(client.right, 217);
}

TEST_F(UiInput, DisabledWindowsTakeNoClicksAndWindowFromPointSkipsThem)
{
    HWND top = MakeTop(0, 0, 100, 100);
    HWND child = MakeChild(top, 1, 0, 0, 50, 50);
    EXPECT_EQ(WindowFromPoint(POINT{10, 10}), child);
    EnableWindow(child, FALSE);
    EXPECT_EQ(WindowFromPoint(POINT{10, 10}), top);
    EnableWindow(top, FALSE);
    Log().clear();
    ScriptClick(10, 10);
    Pump();
    EXPECT_TRUE(LogOf({WM_LBUTTONDOWN}).empty());
}
