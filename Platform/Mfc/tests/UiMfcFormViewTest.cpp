// Windows made from templates inside others: a form view made by its
// run-time class, a dialog bar docked in its frame, and the system cursors.
#include <gtest/gtest.h>

#include "Mfc/AfxFormView.h"
#include "User/UserBackend.h"
#include "User/testing/Headless.h"

namespace {

// Creates windows from dialog templates inside other windows and checks their parent, size, focus
// and command flow, then checks the shared system cursors. TestForm is made through its runtime
// class and counts WM_INITDIALOG before passing it to the base; StepFrame counts a command that a
// docked bar hands on. The form views live on the heap and disappear with their parent window,
// whereas the frame and the bar are stack objects that the test closes itself.
class TestForm : public CFormView {
    DECLARE_DYNCREATE(TestForm)
    DECLARE_MESSAGE_MAP()
public:
    TestForm() : CFormView(210) { }
    int initDialogs = 0;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // The count grows only if the window handle already belongs to this object when the
        // message is sent.
        if (message == WM_INITDIALOG) ++initDialogs;
        return CFormView::WindowProc(message, wParam, lParam);
    }
};
IMPLEMENT_DYNCREATE(TestForm, CFormView)
BEGIN_MESSAGE_MAP(TestForm, CFormView)
END_MESSAGE_MAP()

class StepFrame : public CFrameWnd {
    DECLARE_MESSAGE_MAP()
public:
    int steps = 0;
    void OnStep() { ++steps; }
    // The base version deletes the frame object. StepFrame lives on the stack, so that step is
    // left empty.
    void PostNcDestroy() override { }
};
BEGIN_MESSAGE_MAP(StepFrame, CFrameWnd)
ON_COMMAND(303, OnStep)
END_MESSAGE_MAP()

class UiMfcFormView : public Discaro::User::Testing::HeadlessTest { };

TEST_F(UiMfcFormView, AFormViewMadeByItsClassIsAChildDialogOfItsTemplate)
{
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr));
    CDocument document;
    CCreateContext context;
    context.m_pCurrentDoc = &document;
    // The test does not delete the form: once its window exists, the view's lifetime is tied to
    // that window.
    auto* form = static_cast<TestForm*>(RUNTIME_CLASS(TestForm)->CreateObject());
    ASSERT_NE(form, nullptr);
    // The rectangle gives left, top, right and bottom, so the view is 100 by 100 at 10,20, smaller
    // than the 240 by 160 reported as its total size.
    ASSERT_TRUE(form->Create(nullptr, nullptr, 0, CRect(10, 20, 110, 120), &parent, 7, &context));
    EXPECT_EQ(form->initDialogs, 1); // bound before the dialog started
    EXPECT_EQ(::GetParent(form->m_hWnd), parent.m_hWnd);
    EXPECT_TRUE(form->GetStyle() & WS_CHILD);
    EXPECT_EQ(form->GetDlgCtrlID(), 7);
    EXPECT_NE(::GetDlgItem(form->m_hWnd, 301), nullptr);
    EXPECT_EQ(form->GetDocument(), &document);
    EXPECT_EQ(form->GetTotalSize(), CSize(240, 160));
    CRect r;
    form->GetWindowRect(&r);
    // GetWindowRect answers in screen coordinates; converting them makes the comparison
    // independent of where the parent stands.
    parent.ScreenToClient(&r);
    EXPECT_EQ(r, CRect(10, 20, 110, 120));
    // Smaller than its template: the bars show.
    EXPECT_TRUE(form->GetStyle() & WS_VSCROLL);
    // The handle is copied now because form points to a deleted object once the parent is
    // destroyed.
    const HWND window = form->m_hWnd;
    parent.DestroyWindow(); // the view deletes itself with its window
    EXPECT_FALSE(::IsWindow(window));
    // The view has to leave the document's list as it goes, or the document, which outlives it
    // here, would keep a dangling pointer.
    EXPECT_TRUE(document.Views().empty());
}

TEST_F(UiMfcFormView, TabMovesTheFocusInsideTheFormThroughThePreTranslation)
{
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr));
    auto* form = static_cast<TestForm*>(RUNTIME_CLASS(TestForm)->CreateObject());
    ASSERT_TRUE(form->Create(nullptr, nullptr, 0, CRect(0, 0, 300, 200), &parent, 7, nullptr));
    HWND edit = ::GetDlgItem(form->m_hWnd, 301), go = ::GetDlgItem(form->m_hWnd, 302);
    ::SetFocus(edit);
    Discaro::User::ScriptKey(VK_TAB);
    // This runs after the Tab has been handled, checks the focus and then posts the quit that
    // makes AfxPumpMessage return FALSE.
    Discaro::User::ScriptCall([&] {
        EXPECT_EQ(::GetFocus(), go);
        ::PostQuitMessage(0);
    });
    // AfxPumpMessage offers each message to PreTranslateMessage before dispatching it, and that is
    // where the form turns Tab into a focus move.
    while (AfxPumpMessage()) { }
    MSG quit;
    // Without this drain the leftover WM_QUIT would end the second loop before Shift+Tab was
    // handled.
    while (::PeekMessageW(&quit, nullptr, 0, 0, PM_REMOVE)) { } // the loop's WM_QUIT, posted again
    // Shift+Tab goes back.
    Discaro::User::ScriptKeyDown(VK_SHIFT);
    // Shift has to be down while Tab is handled, so its release is scripted only afterwards.
    Discaro::User::ScriptKey(VK_TAB);
    Discaro::User::ScriptKeyUp(VK_SHIFT);
    Discaro::User::ScriptCall([&] {
        EXPECT_EQ(::GetFocus(), edit);
        ::PostQuitMessage(0);
    });
    while (AfxPumpMessage()) { }
    while (::PeekMessageW(&quit, nullptr, 0, 0, PM_REMOVE)) { }
    parent.DestroyWindow();
}

TEST_F(UiMfcFormView, ADialogBarDocksInItsFrameAndPassesCommandsOn)
{
    StepFrame frame;
    ASSERT_TRUE(frame.Create(nullptr, u"", WS_POPUP | WS_VISIBLE, CRect(0, 0, 500, 300)));
    CDialogBar bar;
    ASSERT_TRUE(bar.Create(&frame, 211, CBRS_TOP, 100));
    EXPECT_EQ(bar.GetDlgCtrlID(), 100);
    CRect r;
    bar.GetWindowRect(&r);
    frame.ScreenToClient(&r);
    // No size was passed to Create: docking at the top stretches the bar over the frame's 500 wide
    // client area.
    EXPECT_EQ(r, CRect(0, 0, 500, 40));
    HWND step = ::GetDlgItem(bar.m_hWnd, 303);
    // The command is sent to the bar, which has no handler of its own for 303, so a step counted
    // in the frame proves that it was handed on.
    bar.SendMessage(WM_COMMAND, MAKEWPARAM(303, BN_CLICKED), reinterpret_cast<LPARAM>(step));
    EXPECT_EQ(frame.steps, 1);
    // The idle update: the frame takes 303, nobody takes 304.
    bar.SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
    EXPECT_TRUE(::IsWindowEnabled(step));
    // The TRUE in the update message asks for controls without a handler to be disabled.
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(bar.m_hWnd, 304)));
    bar.DestroyWindow();
    frame.DestroyWindow();
}

TEST_F(UiMfcFormView, SystemCursorsAreOneHandleEach)
{
    const LPCWSTR ids[] = {IDC_ARROW, IDC_HAND, IDC_SIZEWE, IDC_SIZENS, IDC_IBEAM, IDC_WAIT};
    for (LPCWSTR id : ids) {
        HCURSOR cursor = ::LoadCursorW(nullptr, id);
        ASSERT_NE(cursor, nullptr);
        // Loading the same id again must give the same handle, while the inner loop shows that two
        // different ids do not share one.
        EXPECT_EQ(::LoadCursorW(nullptr, id), cursor);
        for (LPCWSTR other : ids) {
            if (other != id) {
                EXPECT_NE(::LoadCursorW(nullptr, other), cursor);
            }
        }
    }
    // An id that names no system cursor gives null and not some default cursor.
    EXPECT_EQ(::LoadCursorW(nullptr, MAKEINTRESOURCEW(5)), nullptr);
    ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
    EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_HAND));
}

} // namespace
