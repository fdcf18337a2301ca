// The window table: destruction order, stale handles, classes and atoms,
// window fields, subclassing, properties, enabling, message-only windows.
#include <gtest/gtest.h>

#include "UiTestSupport.h"

using namespace uitest;

class UiWindow : public UiTest { };

// WM_DESTROY travels down the tree, parent before child, while WM_NCDESTROY comes back up, child
// before parent. Here that gives top, a, a1, b and then a1, a, b, top.
TEST_F(UiWindow, DestroyGoesParentFirstThenFreesChildrenFirst)
{
    HWND top = MakeTop(0, 0, 200, 200);
    HWND a = MakeChild(top, 1, 0, 0, 50, 50);
    HWND a1 = MakeChild(a, 11, 0, 0, 10, 10);
    HWND b = MakeChild(top, 2, 60, 0, 50, 50);
    Log().clear();
    ASSERT_TRUE(DestroyWindow(top));
    const std::vector<std::pair<HWND, UINT>> expected = {
        {top, WM_DESTROY}, {a, WM_DESTROY}, {a1, WM_DESTROY}, {b, WM_DESTROY},
        {a1, WM_NCDESTROY}, {a, WM_NCDESTROY}, {b, WM_NCDESTROY}, {top, WM_NCDESTROY},
    };
    EXPECT_EQ(LogOf({WM_DESTROY, WM_NCDESTROY}), expected);
    for (HWND h : {top, a, a1, b}) {
        EXPECT_FALSE(IsWindow(h));
        // A stale handle makes every call fail instead of reaching freed state.
        EXPECT_FALSE(DestroyWindow(h));
        EXPECT_EQ(SendMessageW(h, WM_USER, 1, 2), 0);
        EXPECT_FALSE(PostMessageW(h, WM_USER, 1, 2));
        EXPECT_EQ(GetWindowLongPtrW(h, GWL_STYLE), 0);
    }
}

// Unlike a child, an owned window finishes both of its messages before its owner receives
// WM_DESTROY, so the two sequences do not interleave.
TEST_F(UiWindow, OwnedWindowsGoBeforeTheirOwner)
{
    HWND owner = MakeTop(0, 0, 100, 100);
    HWND owned = CreateWindowExW(0, u"Recorder", u"", WS_POPUP, 0, 0, 10, 10, owner, nullptr, nullptr, nullptr);
    ASSERT_EQ(GetWindow(owned, GW_OWNER), owner);
    Log().clear();
    DestroyWindow(owner);
    const std::vector<std::pair<HWND, UINT>> expected = {{owned, WM_DESTROY}, {owned, WM_NCDESTROY},
                                                         {owner, WM_DESTROY}, {owner, WM_NCDESTROY}};
    EXPECT_EQ(LogOf({WM_DESTROY, WM_NCDESTROY}), expected);
}

TEST_F(UiWindow, CreationMessagesAndRefusals)
{
    HWND top = MakeTop(0, 0, 100, 100);
    const std::vector<std::pair<HWND, UINT>> expected = {{top, WM_NCCREATE}, {top, WM_NCCALCSIZE}, {top, WM_CREATE},
                                                         {top, WM_SIZE}, {top, WM_MOVE}};
    auto creation = LogOf({WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE});
    ASSERT_GE(creation.size(), 5u);
    // Only the first five matches are compared, as showing the window may add more. The size check
    // above must come first, because resize would otherwise pad a short list with empty pairs.
    creation.resize(5);
    EXPECT_EQ(creation, expected);
    // WM_CREATE answering -1 and WM_NCCREATE answering FALSE both refuse.
    for (UINT refusing : {WM_CREATE, WM_NCCREATE}) {
        SetHandler([refusing](HWND, UINT m, WPARAM, LPARAM, LRESULT& r) {
            if (m != refusing) return false;
            // The two messages refuse with different values: -1 for WM_CREATE, FALSE for
            // WM_NCCREATE. A zero answer to WM_CREATE would let creation go on.
            r = m == WM_CREATE ? -1 : FALSE;
            return true;
        });
        Log().clear();
        EXPECT_EQ(MakeTop(0, 0, 10, 10), nullptr);
        ASSERT_FALSE(Log().empty());
        // Creation returned null, so the log is the only source of the handle the refused window
        // had while it was being created.
        EXPECT_FALSE(IsWindow(Log().front().window));
    }
    SetHandler(nullptr);
    EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    // The parent is a made-up handle that names no window, so the child must not be created.
    EXPECT_EQ(MakeChild(reinterpret_cast<HWND>(0x12345), 1, 0, 0, 1, 1), nullptr);
}

TEST_F(UiWindow, ClassNamesAndRegisteredMessagesAreCaselessAtoms)
{
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = DefWindowProcW;
    c.lpszClassName = u"recorder";
    // The fixture has already registered "Recorder", so this name differs from an existing class
    // only in case.
    EXPECT_EQ(RegisterClassExW(&c), 0) << "a second class of the same name, in another case";
    const UINT first = RegisterWindowMessageW(u"Discaro.Test.Message");
    // Registered message numbers share the range of string atoms, which starts at 0xC000.
    EXPECT_GE(first, 0xC000u);
    EXPECT_EQ(RegisterWindowMessageW(u"DISCARO.TEST.MESSAGE"), first);
    EXPECT_NE(RegisterWindowMessageW(u"Discaro.Test.Other"), first);
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
    WNDCLASSEXW info{};
    ASSERT_TRUE(GetClassInfoExW(nullptr, u"RECORDER", &info));
    const ATOM atom = GlobalFindAtomW(u"recorder");
    ASSERT_NE(atom, 0);
    HWND byAtom = CreateWindowExW(0, MAKEINTATOM(atom), u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(byAtom, nullptr);
    char16_t name[32];
    // The count is the eight letters of "Recorder" without the terminator, and the name comes back
    // in the case it was registered with, not the case it was looked up by.
    EXPECT_EQ(GetClassNameW(byAtom, name, 32), 8);
    EXPECT_EQ(std::u16string(name), u"Recorder");
    // byAtom is still alive at this point, which is what holds the class.
    EXPECT_FALSE(UnregisterClassW(u"Recorder", nullptr)) << "windows of the class still exist";
}

LRESULT SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// A window procedure has no parameter for its predecessor, so it is kept in a global. It must be
// set before SubclassProc passes a message on.
WNDPROC gPrevious = nullptr;
LRESULT SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Answered here without calling the previous procedure, so this message never reaches the
    // recorder's log.
    if (message == WM_USER + 7) return 77;
    return CallWindowProcW(gPrevious, window, message, wParam, lParam);
}

TEST_F(UiWindow, FieldsSubclassingAndProperties)
{
    HWND top = MakeTop(0, 0, 50, 50, WS_POPUP);
    HWND child = MakeChild(top, 1042, 0, 0, 10, 10);
    EXPECT_EQ(GetWindowLongPtrW(child, GWLP_ID), 1042);
    EXPECT_EQ(GetDlgItem(top, 1042), child);
    EXPECT_EQ(GetDlgCtrlID(child), 1042);
    EXPECT_EQ(SetWindowLongPtrW(top, GWLP_USERDATA, 0x1234), 0);
    EXPECT_EQ(GetWindowLongPtrW(top, GWLP_USERDATA), 0x1234);
    // Offset 8 is the last that fits an eight-byte value in the class's 16 extra bytes. The call
    // returns the old value, zero because extra bytes start out cleared.
    EXPECT_EQ(SetWindowLongPtrW(top, 8, -5), 0) << "class extra bytes";
    EXPECT_EQ(GetWindowLongPtrW(top, 8), -5);
    // Reading eight bytes from offset 12 would end at 20, beyond the 16 available, so the read
    // fails with 0.
    EXPECT_EQ(GetWindowLongPtrW(top, 12), 0) << "past the extra bytes";

    gPrevious = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc)));
    ASSERT_NE(gPrevious, nullptr);
    EXPECT_EQ(SendMessageW(top, WM_USER + 7, 0, 0), 77);
    Log().clear();
    SendMessageW(top, WM_USER + 8, 0, 0);
    ASSERT_EQ(Log().size(), 1u) << "the old procedure still gets what the new one passes on";

    Log().clear();
    SetWindowLongPtrW(top, GWL_STYLE, WS_POPUP | WS_BORDER);
    EXPECT_EQ(LogOf({WM_STYLECHANGING, WM_STYLECHANGED}).size(), 2u);
    EXPECT_EQ(GetWindowLongW(top, GWL_STYLE), static_cast<LONG>(WS_POPUP | WS_BORDER));

    // The property is set, read and removed under three spellings of one name, which shows that
    // the lookup ignores case.
    EXPECT_TRUE(SetPropW(top, u"Owner", reinterpret_cast<HANDLE>(5)));
    EXPECT_EQ(GetPropW(top, u"OWNER"), reinterpret_cast<HANDLE>(5));
    EXPECT_EQ(RemovePropW(top, u"owner"), reinterpret_cast<HANDLE>(5));
    EXPECT_EQ(GetPropW(top, u"Owner"), nullptr);

    SetWindowTextW(top, u"Caption \u00e9");
    char16_t text[4];
    // A buffer of four holds three characters and the terminator, so "Caption é" is cut to "Cap".
    // The length query below still reports all nine characters.
    EXPECT_EQ(GetWindowTextW(top, text, 4), 3) << "cut to the buffer";
    EXPECT_EQ(std::u16string(text), u"Cap");
    EXPECT_EQ(GetWindowTextLengthW(top), 9);
}

// EnableWindow returns whether the window was disabled before the call, not whether the call
// worked. Of the three calls the second changes nothing, so two WM_ENABLE messages are expected.
TEST_F(UiWindow, EnableSendsWmEnableOnlyOnChange)
{
    HWND top = MakeTop(0, 0, 50, 50);
    Log().clear();
    EXPECT_FALSE(EnableWindow(top, FALSE)) << "was enabled";
    EXPECT_TRUE(EnableWindow(top, FALSE)) << "was disabled";
    EXPECT_TRUE(EnableWindow(top, TRUE));
    const std::vector<std::pair<HWND, UINT>> expected = {{top, WM_ENABLE}, {top, WM_ENABLE}};
    EXPECT_EQ(LogOf({WM_ENABLE}), expected);
    EXPECT_EQ(Log()[0].wParam, static_cast<WPARAM>(FALSE));
    EXPECT_TRUE(IsWindowEnabled(top));
}

TEST_F(UiWindow, MessageOnlyWindowsTakeMessagesButNoPlace)
{
    // WS_VISIBLE is passed on purpose: a message-only window must stay invisible even when asked
    // to show, and the point (10, 10) must miss it although it lies inside the requested
    // rectangle.
    HWND sink = CreateWindowExW(0, u"Recorder", u"", WS_VISIBLE, 0, 0, 100, 100, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(sink, nullptr);
    EXPECT_FALSE(IsWindowVisible(sink));
    EXPECT_EQ(WindowFromPoint(POINT{10, 10}), nullptr);
    EXPECT_EQ(GetTopWindow(nullptr), nullptr);
    EXPECT_EQ(GetDC(sink), nullptr);
    PostMessageW(sink, WM_USER, 3, 4);
    MSG m;
    // GetMessageW blocks on an empty queue, so the post above has to come first.
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.hwnd, sink);
}

TEST_F(UiWindow, ZOrderAndGeometry)
{
    HWND top = MakeTop(100, 50, 300, 200, WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU);
    HWND first = MakeChild(top, 1, 10, 10, 50, 50);
    HWND second = MakeChild(top, 2, 20, 20, 50, 50);
    // New children go to the bottom: creation order is the walk order.
    EXPECT_EQ(GetWindow(top, GW_CHILD), first);
    EXPECT_EQ(GetWindow(first, GW_HWNDNEXT), second);
    EXPECT_TRUE(BringWindowToTop(second));
    EXPECT_EQ(GetWindow(top, GW_CHILD), second);
    // Both children cover (30, 30), the first spanning 10 to 60 and the second 20 to 70 on each
    // axis, so the answer depends on z-order alone.
    EXPECT_EQ(ChildWindowFromPoint(top, POINT{30, 30}), second);
    // The two flags make the call ignore the zero position and size, so only the z-order changes.
    SetWindowPos(second, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(ChildWindowFromPoint(top, POINT{30, 30}), first);

    RECT client{};
    GetClientRect(top, &client);
    // A caption of 25 and a dialog frame of 3 on every side.
    EXPECT_EQ(client.right, 300 - 6);
    EXPECT_EQ(client.bottom, 200 - 6 - 25);
    POINT p{0, 0};
    ClientToScreen(first, &p);
    // Window origin, frame and child offset add up: 100 + 3 + 10 = 113 across, and 50 + 3 + 25 +
    // 10 = 88 down with the caption.
    EXPECT_EQ(p.x, 100 + 3 + 10);
    EXPECT_EQ(p.y, 50 + 3 + 25 + 10);
    // The client size found above, fed back through the reverse calculation: 294 + 6 = 300 wide
    // and 169 + 6 + 25 = 200 high.
    RECT adjusted{0, 0, 294, 169};
    AdjustWindowRectEx(&adjusted, WS_POPUP | WS_CAPTION | WS_SYSMENU, FALSE, 0);
    EXPECT_EQ(adjusted.right - adjusted.left, 300);
    EXPECT_EQ(adjusted.bottom - adjusted.top, 200);
    EXPECT_EQ(GetAncestor(first, GA_ROOT), top);
    EXPECT_TRUE(IsChild(top, first));
}

TEST_F(UiWindow, SystemAnswersComeFromOneTable)
{
    const std::pair<int, int> metrics[] = {
        {SM_CXBORDER, 1}, {SM_CYBORDER, 1}, {SM_CXEDGE, 2}, {SM_CXDLGFRAME, 3}, {SM_CXFRAME, 4}, {SM_CYFRAME, 4},
        {SM_CYCAPTION, 25}, {SM_CYSMCAPTION, 19}, {SM_CXSIZE, 20}, {SM_CYSIZE, 24}, {SM_CXVSCROLL, 17},
        {SM_CYHSCROLL, 17}, {SM_CXHTHUMB, 17}, {SM_CXSCREEN, 1024}, {SM_CYSCREEN, 768},
    };
    for (auto [index, value] : metrics) EXPECT_EQ(GetSystemMetrics(index), value) << "metric " << index;
    // The structure has two accepted sizes, 504 bytes with the trailing iPaddedBorderWidth field
    // and 500 without it. Any other size, such as the 400 tried below, must be refused.
    for (UINT size : {500u, 504u}) {
        NONCLIENTMETRICSW m{};
        m.cbSize = size;
        ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, size, &m, 0)) << size;
        EXPECT_EQ(m.iCaptionWidth, 20);
        EXPECT_EQ(m.iCaptionHeight, 24);
        EXPECT_EQ(m.lfCaptionFont.lfWeight, FW_BOLD);
    }
    NONCLIENTMETRICSW bad{};
    bad.cbSize = 400;
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, 400, &bad, 0));
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    // The work area is as wide as the SM_CXSCREEN value in the table above.
    EXPECT_EQ(work.right, 1024);
    // Beeps are compared against a starting count, so the check holds even if some were recorded
    // earlier.
    const std::size_t before = Discaro::User::RecordedBeeps().size();
    MessageBeep(MB_ICONEXCLAMATION);
    ASSERT_EQ(Discaro::User::RecordedBeeps().size(), before + 1);
    EXPECT_EQ(Discaro::User::RecordedBeeps().back(), static_cast<UINT>(MB_ICONEXCLAMATION));
}
