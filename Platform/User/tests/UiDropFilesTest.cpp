// Files dropped from the desktop: the drop handle's queries, and the
// delivery to the window under the point that accepts files.
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "User/DropFiles.h"

using namespace uitest;

namespace {

// Builds drop handles directly and reads them back through the shell calls, then lets a simulated
// drop find its own window. The second test swaps in a window procedure that keeps the handle and
// the receiving window in two globals, which the test reads after pumping the queue.
class UiDropFiles : public UiTest { };

WPARAM g_dropped = 0;
HWND g_receiver = nullptr;

LRESULT Receiver(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DROPFILES) {
        g_dropped = wParam;
        g_receiver = window;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(UiDropFiles, TheHandleAnswersCountLengthAndTruncatedCopies)
{
    HDROP drop = Discaro::User::CreateDropFiles({u"/a/one.mpg", u"/b/two.mpg"});
    EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 2u);
    // Ten counts the characters of /b/two.mpg without the terminating null.
    EXPECT_EQ(DragQueryFileW(drop, 1, nullptr, 0), 10u);
    char16_t buffer[16] = {};
    EXPECT_EQ(DragQueryFileW(drop, 1, buffer, 16), 10u);
    EXPECT_EQ(std::u16string(buffer), u"/b/two.mpg");
    // A buffer of 5 holds 4 characters and the null, so the copy is cut to /a/o.
    EXPECT_EQ(DragQueryFileW(drop, 0, buffer, 5), 4u);
    EXPECT_EQ(std::u16string(buffer), u"/a/o");
    EXPECT_EQ(DragQueryFileW(drop, 2, buffer, 16), 0u);
    DragFinish(drop);
}

TEST_F(UiDropFiles, TheDropGoesToTheNearestAcceptingWindowUnderThePoint)
{
    // The point (20, 20) lies in the child, which never accepts files, so the drop has to climb to
    // its parent.
    HWND top = MakeTop(0, 0, 300, 200);
    HWND child = MakeChild(top, 5, 10, 10, 100, 100);
    SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Receiver));
    // Nobody accepts files yet: nothing is posted.
    EXPECT_FALSE(Discaro::User::DropFilesAt(POINT{20, 20}, {u"/x.mpg"}));
    DragAcceptFiles(top, TRUE);
    EXPECT_TRUE(Discaro::User::DropFilesAt(POINT{20, 20}, {u"/x.mpg", u"/y.mpg"}));
    Pump();
    EXPECT_EQ(g_receiver, top);
    ASSERT_NE(g_dropped, 0u);
    EXPECT_EQ(DragQueryFileW(reinterpret_cast<HDROP>(g_dropped), 0xFFFFFFFF, nullptr, 0), 2u);
    // The receiving side finishes the handle once it has read it.
    DragFinish(reinterpret_cast<HDROP>(g_dropped));
    DragAcceptFiles(top, FALSE);
    EXPECT_FALSE(Discaro::User::DropFilesAt(POINT{20, 20}, {u"/x.mpg"}));
    EXPECT_FALSE(Discaro::User::DropFilesAt(POINT{20, 20}, {}));
    DestroyWindow(child);
    DestroyWindow(top);
}

} // namespace
