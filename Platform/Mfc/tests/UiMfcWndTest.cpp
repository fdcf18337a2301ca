// Windows bound to objects: handle maps, creation through any class,
// subclassing, the current-message record under nested sends, the end of a
// window's object, and the application's pump.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Mfc/AfxGdi.h"
#include "User/testing/Headless.h"

namespace {

struct Seen {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Seen> plainSeen;

// A window procedure of its own, as a control's class has.
LRESULT PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message >= WM_USER) {
        plainSeen.push_back({window, message, wParam, lParam});
        return static_cast<LRESULT>(wParam + 1000);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LPCWSTR PlainClass()
{
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &PlainProc;
        wc.lpszClassName = u"UiMfcPlain";
        return RegisterClassExW(&wc) != 0;
    }();
    return registered ? u"UiMfcPlain" : nullptr;
}

class UiMfcWnd : public Discaro::User::Testing::HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        plainSeen.clear();
    }
};

class Subclassed : public CWnd {
public:
    int preSubclassCalls = 0;
    HWND nestedTarget = nullptr;
    void PreSubclassWindow() override
    {
        ++preSubclassCalls;
        // The object is bound and the window has its handle already.
        EXPECT_EQ(FromHandlePermanent(m_hWnd), this);
    }
    LRESULT OnOuter(WPARAM, LPARAM)
    {
        // A send inside the handler dispatches through the same record...
        if (nestedTarget) ::SendMessageW(nestedTarget, WM_USER + 2, 11, 12);
        // ...and the outer Default still passes the outer arguments on.
        return Default();
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Subclassed, CWnd)
    ON_MESSAGE(WM_USER + 1, OnOuter)
END_MESSAGE_MAP()

TEST_F(UiMfcWnd, SubclassDlgItemBindsTheControlAndDefaultReachesItsProcedure)
{
    HWND parent = CreateWindowExW(0, PlainClass(), u"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    HWND item = CreateWindowExW(0, PlainClass(), u"", WS_CHILD, 0, 0, 10, 10, parent,
                                reinterpret_cast<HMENU>(static_cast<UINT_PTR>(55)), nullptr, nullptr);
    CWnd* parentObject = CWnd::FromHandle(parent);
    Subclassed control;
    EXPECT_FALSE(control.SubclassDlgItem(56, parentObject));
    EXPECT_EQ(control.preSubclassCalls, 0);
    ASSERT_TRUE(control.SubclassDlgItem(55, parentObject));
    EXPECT_EQ(control.preSubclassCalls, 1);
    EXPECT_EQ(control.m_hWnd, item);
    // A window already bound to an object cannot be taken again.
    Subclassed second;
    EXPECT_FALSE(second.SubclassWindow(item));
    EXPECT_EQ(second.m_hWnd, nullptr);
    // An unhandled message and the handler's Default both reach PlainProc.
    EXPECT_EQ(::SendMessageW(item, WM_USER + 5, 1, 2), 1001);
    EXPECT_EQ(::SendMessageW(item, WM_USER + 1, 3, 4), 1003);
    ASSERT_EQ(plainSeen.size(), 2u);
    EXPECT_EQ(plainSeen[1].message, static_cast<UINT>(WM_USER + 1));
    EXPECT_EQ(control.UnsubclassWindow(), item);
    EXPECT_EQ(CWnd::FromHandlePermanent(item), nullptr);
    EXPECT_EQ(GetWindowLongPtrW(item, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&PlainProc));
}

TEST_F(UiMfcWnd, ANestedSendLeavesTheOuterDefaultItsOwnArguments)
{
    HWND a = CreateWindowExW(0, PlainClass(), u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND b = CreateWindowExW(0, PlainClass(), u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    Subclassed outer, inner;
    ASSERT_TRUE(outer.SubclassWindow(a));
    ASSERT_TRUE(inner.SubclassWindow(b));
    outer.nestedTarget = b;
    EXPECT_EQ(::SendMessageW(a, WM_USER + 1, 7, 8), 1007);
    ASSERT_EQ(plainSeen.size(), 2u);
    EXPECT_EQ(plainSeen[0].window, b);
    EXPECT_EQ(plainSeen[0].wParam, 11u);
    EXPECT_EQ(plainSeen[1].window, a);
    EXPECT_EQ(plainSeen[1].message, static_cast<UINT>(WM_USER + 1));
    EXPECT_EQ(plainSeen[1].wParam, 7u);
    EXPECT_EQ(plainSeen[1].lParam, 8);
    // Outside any dispatch the record is empty again.
    EXPECT_EQ(CWnd::GetCurrentMessage()->hwnd, nullptr);
}

class Created : public CWnd {
public:
    std::vector<UINT> first;
    bool* deleted = nullptr;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (first.size() < 2) first.push_back(message);
        return CWnd::WindowProc(message, wParam, lParam);
    }
    void PostNcDestroy() override
    {
        if (deleted) *deleted = true;
    }
};

TEST_F(UiMfcWnd, CreateExBindsAWindowOfAnyClassFromItsFirstMessage)
{
    Created wnd;
    ASSERT_TRUE(wnd.CreateEx(0, PlainClass(), u"made", WS_POPUP, 0, 0, 30, 30, nullptr, nullptr));
    ASSERT_GE(wnd.first.size(), 1u);
    EXPECT_EQ(wnd.first[0], static_cast<UINT>(WM_NCCREATE));
    EXPECT_EQ(wnd.SendMessage(WM_USER + 3, 4, 0), 1004); // the class procedure answers
    bool ended = false;
    wnd.deleted = &ended;
    HWND window = wnd.m_hWnd;
    EXPECT_TRUE(wnd.DestroyWindow());
    EXPECT_TRUE(ended);
    EXPECT_EQ(wnd.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(window), nullptr);
}

// A frame-like object that deletes itself when its window goes.
class SelfDeleting : public CWnd {
public:
    static int alive;
    SelfDeleting() { ++alive; }
    ~SelfDeleting() override { --alive; }
    void PostNcDestroy() override { delete this; }
};
int SelfDeleting::alive = 0;

TEST_F(UiMfcWnd, HandleMapsKeepBoundObjectsAndDropTemporaryOnes)
{
    HWND plain = CreateWindowExW(0, PlainClass(), u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(plain), nullptr);
    CWnd* temporary = CWnd::FromHandle(plain);
    ASSERT_NE(temporary, nullptr);
    EXPECT_EQ(CWnd::FromHandle(plain), temporary);
    EXPECT_EQ(CWnd::FromHandle(nullptr), nullptr);
    CWnd::DeleteTempMap();
    EXPECT_EQ(CWnd::FromHandlePermanent(plain), nullptr);

    CWnd attached;
    ASSERT_TRUE(attached.Attach(plain));
    EXPECT_EQ(CWnd::FromHandle(plain), &attached);
    CWnd other;
    EXPECT_FALSE(other.Attach(plain));
    EXPECT_EQ(attached.Detach(), plain);
    EXPECT_EQ(CWnd::FromHandlePermanent(plain), nullptr);

    auto* child = new SelfDeleting;
    ASSERT_TRUE(child->Create(nullptr, u"", 0, CRect(0, 0, 5, 5), CWnd::FromHandle(plain), 9));
    HWND childWindow = child->m_hWnd;
    EXPECT_EQ(SelfDeleting::alive, 1);
    ::DestroyWindow(plain); // the child goes with its parent
    EXPECT_EQ(SelfDeleting::alive, 0);
    EXPECT_EQ(CWnd::FromHandlePermanent(childWindow), nullptr);
}

class CountingApp : public CWinApp {
public:
    std::vector<LONG> idleCounts;
    std::vector<HWND> preTranslated;
    BOOL OnIdle(LONG count) override
    {
        idleCounts.push_back(count);
        return CWinApp::OnIdle(count);
    }
};

class Translating : public CWnd {
public:
    std::vector<HWND>* log = nullptr;
    BOOL eat = FALSE;
    BOOL PreTranslateMessage(MSG* message) override
    {
        log->push_back(m_hWnd);
        return eat && message->message == WM_USER + 9;
    }
};

TEST_F(UiMfcWnd, RunPreTranslatesUpTheParentChainAndIdlesWithACount)
{
    CountingApp app;
    Translating frame, child;
    frame.log = child.log = &app.preTranslated;
    ASSERT_TRUE(frame.CreateEx(0, PlainClass(), u"", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr));
    ASSERT_TRUE(child.Create(PlainClass(), u"", 0, CRect(0, 0, 5, 5), &frame, 3));
    app.m_pMainWnd = &frame;
    EXPECT_EQ(AfxGetMainWnd(), &frame);
    child.PostMessage(WM_USER + 8, 1, 0);
    Discaro::User::ScriptCall([&] {
        // The first round of idle work is done; the next message starts it
        // again from 0.
        EXPECT_EQ(app.idleCounts, (std::vector<LONG>{0, 1}));
        frame.eat = TRUE;
        child.PostMessage(WM_USER + 9, 2, 0);
        Discaro::User::ScriptCall([] { PostQuitMessage(4); });
    });
    EXPECT_EQ(app.Run(), 4);
    EXPECT_EQ(app.idleCounts, (std::vector<LONG>{0, 1, 0, 1}));
    // Each message went to the child, then its parent; the second was eaten
    // by the frame and never dispatched.
    EXPECT_EQ(app.preTranslated, (std::vector<HWND>{child, frame, child, frame}));
    ASSERT_EQ(plainSeen.size(), 1u);
    EXPECT_EQ(plainSeen[0].message, static_cast<UINT>(WM_USER + 8));
    app.m_pMainWnd = nullptr;
}

} // namespace
