// Window hooks: chain order, passing on with Default, unhooking in any
// order, automatic unhooking at WM_NCDESTROY, nested sends, coordinates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "User/testing/Headless.h"
#include "WidgetKit/SubclassWnd.h"

namespace {

constexpr UINT kPing = WM_USER + 1;
// A second number for the nested send, so that a hook reacting to kPing does not start another one
// and recurse.
constexpr UINT kInner = WM_USER + 2;

// The shared log. Hooks and the window procedure append to it as they are called, so its order is
// the order of the chain. It outlives a test and is cleared in SetUp.
std::vector<std::string> seen;

LRESULT WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kPing || message == kInner) {
        seen.push_back("window " + std::to_string(wParam));
        // Returning wParam lets the sender see which value reached the end of the chain.
        return static_cast<LRESULT>(wParam);
    }
    if (message == WM_NCDESTROY) seen.push_back("window ncdestroy");
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// A hook that logs its name and wParam. Its three switches make it stop the message, send another
// from inside, or alter the argument before passing it on.
class Hook : public CSubclassWnd {
public:
    explicit Hook(std::string name) : name_(std::move(name)) { }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_NCDESTROY) seen.push_back(name_ + " ncdestroy");
        if (message != kPing && message != kInner) return CSubclassWnd::WindowProc(message, wParam, lParam);
        seen.push_back(name_ + " " + std::to_string(wParam));
        // Returns without Default, so neither older hooks nor the window get the message, and the
        // sender receives 7.
        if (swallow) return 7;
        if (message == kPing && sendInner) ::SendMessageW(GetHookedWindow()->m_hWnd, kInner, 99, 0);
        // Default takes no arguments and passes on the thread's current message, so a change has
        // to be written there and not to the local wParam.
        if (message == kPing && changeWParam) AfxGetCurrentMessage()->wParam = 55;
        return Default();
    }
    bool swallow = false, sendInner = false, changeWParam = false;

private:
    std::string name_;
};

class KitSubclassWnd : public Discaro::User::Testing::HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        seen.clear();
        // The class stays registered for the whole process and registering it twice fails, so a
        // static initializer does it once for all tests.
        static const bool registered = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = &WindowProcedure;
            wc.lpszClassName = u"KitHookTarget";
            return ::RegisterClassExW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        // Attach ties the handle to the CWnd without replacing the window procedure, so Procedure
        // still gives WindowProcedure until a hook is set.
        window.Attach(::CreateWindowExW(0, u"KitHookTarget", u"", WS_POPUP | WS_VISIBLE, 100, 50, 60, 40, nullptr,
                                        nullptr, nullptr, nullptr));
        ASSERT_NE(window.m_hWnd, nullptr);
    }
    void TearDown() override
    {
        // A test may have destroyed the window already. Detach then drops the handle, so the
        // CWnd's destructor has nothing left to destroy.
        if (window.m_hWnd && ::IsWindow(window.m_hWnd)) ::DestroyWindow(window.m_hWnd);
        window.Detach();
        HeadlessTest::TearDown();
    }
    WNDPROC Procedure() const { return reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(window.m_hWnd, GWLP_WNDPROC)); }
    CWnd window;
};

TEST_F(KitSubclassWnd, NewestHookSeesFirstAndDefaultPassesOn)
{
    Hook older("older"), newer("newer");
    older.HookWindow(&window);
    newer.HookWindow(&window);
    // The window's result travels back through both Default calls unchanged.
    EXPECT_EQ(::SendMessageW(window.m_hWnd, kPing, 3, 0), 3);
    EXPECT_EQ(seen, (std::vector<std::string>{"newer 3", "older 3", "window 3"}));

    // A hook that swallows hides the message from the older ones.
    seen.clear();
    newer.swallow = true;
    EXPECT_EQ(::SendMessageW(window.m_hWnd, kPing, 4, 0), 7);
    EXPECT_EQ(seen, (std::vector<std::string>{"newer 4"}));
    // Hooking null unhooks. It is done here because the hooks are locals and go away before the
    // window does.
    newer.HookWindow(nullptr);
    older.HookWindow(nullptr);
}

TEST_F(KitSubclassWnd, UnhookingInAnyOrderRestoresTheProcedureLast)
{
    const WNDPROC original = Procedure();
    Hook older("older"), newer("newer");
    older.HookWindow(&window);
    newer.HookWindow(&window);
    EXPECT_EQ(Procedure(), &SubclassWindowProc);
    older.HookWindow(nullptr);
    EXPECT_FALSE(older.IsHooked());
    // One hook is still left, so the shared procedure must stay; the original returns when the
    // last hook goes.
    EXPECT_EQ(Procedure(), &SubclassWindowProc);
    ::SendMessageW(window.m_hWnd, kPing, 1, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"newer 1", "window 1"}));
    newer.HookWindow(nullptr);
    EXPECT_EQ(Procedure(), original);
    EXPECT_EQ(CSubclassWndMap::Instance().FindHook(window.m_hWnd), nullptr);

    // Removing the newest of three relinks to the middle one.
    Hook a("a"), b("b"), c("c");
    a.HookWindow(&window);
    b.HookWindow(&window);
    c.HookWindow(&window);
    // The middle one leaves first, so c has to be linked to a. When c leaves too, the map must
    // name a as the newest hook.
    b.HookWindow(nullptr);
    seen.clear();
    ::SendMessageW(window.m_hWnd, kPing, 2, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"c 2", "a 2", "window 2"}));
    c.HookWindow(nullptr);
    EXPECT_EQ(CSubclassWndMap::Instance().FindHook(window.m_hWnd), &a);
    a.HookWindow(nullptr);
    EXPECT_EQ(Procedure(), original);
}

TEST_F(KitSubclassWnd, DestroyingTheWindowUnhooksEveryHookBeforeTheWindowSeesIt)
{
    Hook a("a"), b("b"), c("c");
    a.HookWindow(&window);
    b.HookWindow(&window);
    c.HookWindow(&window);
    // Kept in a local because it is needed as a lookup key after the window is gone.
    HWND handle = window.m_hWnd;
    ::DestroyWindow(handle);
    EXPECT_FALSE(a.IsHooked());
    EXPECT_FALSE(b.IsHooked());
    EXPECT_FALSE(c.IsHooked());
    EXPECT_EQ(CSubclassWndMap::Instance().FindHook(handle), nullptr);
    // The hooks would log this message if they saw it. Their absence shows that they were unhooked
    // first, while the window still got it.
    EXPECT_EQ(seen, (std::vector<std::string>{"window ncdestroy"}));
}

TEST_F(KitSubclassWnd, DefaultPassesTheOuterMessageAfterANestedSendAndAChangedArgument)
{
    Hook older("older"), newer("newer");
    older.HookWindow(&window);
    newer.HookWindow(&window);
    // While handling 5, newer sends 99 through the whole chain. That send replaces the current
    // message, so it has to be restored before newer calls Default, or older would get 99 again in
    // place of 5.
    newer.sendInner = true;
    EXPECT_EQ(::SendMessageW(window.m_hWnd, kPing, 5, 0), 5);
    EXPECT_EQ(seen, (std::vector<std::string>{"newer 5", "newer 99", "older 99", "window 99", "older 5", "window 5"}));

    seen.clear();
    newer.sendInner = false;
    newer.changeWParam = true;
    // A copy, since the pointer leads to a structure that the next send overwrites.
    const MSG before = *AfxGetCurrentMessage();
    EXPECT_EQ(::SendMessageW(window.m_hWnd, kPing, 6, 0), 55);
    EXPECT_EQ(seen, (std::vector<std::string>{"newer 6", "older 55", "window 55"}));
    // The altered 55 must not outlast the send; the message that was current before it is back.
    EXPECT_EQ(AfxGetCurrentMessage()->wParam, before.wParam);
    EXPECT_EQ(AfxGetCurrentMessage()->message, before.message);
    newer.HookWindow(nullptr);
    older.HookWindow(nullptr);
}

TEST_F(KitSubclassWnd, ScreenCoordinatesBecomeWindowCoordinates)
{
    Hook hook("h");
    RECT rect{110, 60, 130, 70};
    POINT point{105, 52};
    // Without a hooked window there is no origin to subtract, so the call fails and leaves the
    // rectangle alone.
    EXPECT_FALSE(hook.ScreenToWindowRect(&rect));
    EXPECT_EQ(rect.left, 110);
    hook.HookWindow(&window);
    ASSERT_TRUE(hook.ScreenToWindowRect(&rect));
    // The window's corner is at (100, 50): 110 - 100 = 10 and 60 - 50 = 10, and in the same way
    // 130 and 70 become 30 and 20.
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 10);
    EXPECT_EQ(rect.right, 30);
    EXPECT_EQ(rect.bottom, 20);
    ASSERT_TRUE(hook.ScreenToWindowPoint(&point));
    EXPECT_EQ(point.x, 5);
    EXPECT_EQ(point.y, 2);
    hook.HookWindow(nullptr);
}

} // namespace
