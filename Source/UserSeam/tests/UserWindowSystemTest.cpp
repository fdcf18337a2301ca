/*
 * Checks that installing twice yields the same object and that its answers follow one window from
 * creation through disabling to destruction.
 */
#include "UserSeam/UserWindowSystem.h"

#include <gtest/gtest.h>

#include "User/testing/Headless.h"

class UiSeam : public Discaro::User::Testing::HeadlessTest { };

TEST_F(UiSeam, TheClassLibraryAsksTheWindowingLayer)
{
    Varnis::ILWindowSystem& installed = Varnis::InstallUserWindowSystem();
    EXPECT_EQ(Varnis::GetWindowSystem(), &installed);
    EXPECT_EQ(&Varnis::InstallUserWindowSystem(), &installed) << "installed once";
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = DefWindowProcW;
    c.lpszClassName = u"SeamWindow";
    RegisterClassExW(&c);
    // The border takes one pixel on each side, so the client area is 102 - 2 = 100 by 52 - 2 = 50.
    HWND w = CreateWindowExW(0, u"SeamWindow", u"", WS_POPUP | WS_VISIBLE | WS_BORDER, 0, 0, 102, 52, nullptr, nullptr,
                             nullptr, nullptr);
    RECT client{};
    ASSERT_TRUE(installed.GetClientRect(w, client));
    EXPECT_EQ(client.right, 100);
    EXPECT_EQ(client.bottom, 50);
    EXPECT_TRUE(installed.IsWindowEnabled(w));
    HDC dc = installed.GetDC(w);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(ReleaseDC(w, dc), 1);
    EnableWindow(w, FALSE);
    EXPECT_FALSE(installed.IsWindowEnabled(w));
    DestroyWindow(w);
    // The handle is stale from here on, and each question must be refused.
    EXPECT_FALSE(installed.IsWindowEnabled(w));
    EXPECT_FALSE(installed.GetClientRect(w, client));
    EXPECT_EQ(installed.GetDC(w), nullptr);
    // The registration is process-wide; clearing it keeps later tests from inheriting it.
    Varnis::SetWindowSystem(nullptr);
}
