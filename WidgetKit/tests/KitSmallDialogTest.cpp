// The small dialogs: the import question's four answers, the text input's
// caption and text, the finished-writing dialog's eject message, the
// balloon's tail.
#include <gtest/gtest.h>

#include <functional>

#include "User/UserBackend.h"
#include "WidgetKit/RegisteredMessages.h"
#include "WidgetKit/SmallDialogs.h"
#include "WidgetKit/tests/KitDialogTestSupport.h"
#include "WidgetKit/tests/KitTestSupport.h"

namespace {

// Shorthands for the scripts. A script is queued before DoModal, which blocks, and is played while
// the dialog is open, so Top must be called inside a scripted call and not before it.
class KitSmallDialog : public KitTesting::KitProbeTest {
protected:
    static HWND Top() { return KitTesting::TopDialog(); }
    static void Click(int id) { KitTesting::ScriptPress(id); }
    static void Close() { KitTesting::ScriptClose(); }
};

TEST_F(KitSmallDialog, ImportDuplicateAnswers)
{
    struct Case {
        // Queues the input that ends the dialog. Enter gives the same answer as button 1162;
        // Escape and closing the window give the same as button 1383.
        std::function<void()> script;
        INT_PTR answer;
    } cases[] = {
        {[] { Discaro::User::ScriptKey(VK_RETURN); }, IDYES},
        {[] { Discaro::User::ScriptKey(VK_ESCAPE); }, IDCANCEL},
        {[] { Close(); }, IDCANCEL},
        {[] { Click(1162); }, IDYES},
        {[] { Click(1381); }, 11},
        {[] { Click(1163); }, IDNO},
        {[] { Click(1383); }, IDCANCEL},
    };
    for (const Case& c : cases) {
        ImportDuplicateDialog dialog(CString(u"a.mpg is already in the project."), nullptr);
        // Must come before DoModal, which does not return until something ends the dialog.
        c.script();
        EXPECT_EQ(dialog.DoModal(), c.answer);
    }
    // A long path makes it taller, the four buttons 30 pixels below the text.
    ImportDuplicateDialog tall(CString(u"/home/user/Videos/holiday/2026/august/the harbour at dusk, "
                                       u"second take with the long lens and the boats coming in.mpg is "
                                       u"already in the project."),
                               nullptr);
    // The lambda holds the dialog by reference, which works because it runs inside the DoModal
    // call below. Its EndDialog is what lets that call return.
    Discaro::User::ScriptCall([&] {
        RECT text{};
        ::GetWindowRect(::GetDlgItem(Top(), 1384), &text);
        for (int id : {1162, 1381, 1163, 1383}) {
            RECT b{};
            ::GetWindowRect(::GetDlgItem(Top(), id), &b);
            // Both rectangles are in screen coordinates, so they compare without conversion.
            EXPECT_EQ(b.top, text.bottom + 30) << id;
        }
        // Shows that the text control really grew, so the 30 pixel gap was measured against a
        // moved bottom edge.
        EXPECT_GT(text.bottom - text.top, 20);
        tall.EndDialog(IDNO);
    });
    EXPECT_EQ(tall.DoModal(), IDNO);
}

TEST_F(KitSmallDialog, TextInputKeepsItsTextUnlessOk)
{
    struct Case {
        // Id 0 stands for no caption resource; the dialog is then expected to show "Name". A
        // nonzero id is loaded as a string.
        UINT caption;
        int key;
        INT_PTR result;
        const char16_t* text;
    } cases[] = {{0, VK_ESCAPE, IDCANCEL, u"Summer"}, {EditingKitResourceIds().okCancelOkCaption, VK_RETURN, IDOK, u"Winter"}};
    for (const Case& c : cases) {
        TextInputDialog dialog(CString(u"Summer"), c.caption, nullptr);
        CString caption;
        // Queued ahead of the key, so the edit control already holds "Winter" when Enter or Escape
        // arrives. With Escape, GetText must still give "Summer".
        Discaro::User::ScriptCall([&] {
            // Read while the dialog is open, as its window is gone once DoModal returns.
            CWnd::FromHandle(Top())->GetWindowText(caption);
            ::SetDlgItemTextW(Top(), TextInputDialog::kEdit, u"Winter");
        });
        Discaro::User::ScriptKey(c.key);
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_EQ(dialog.GetText(), CString(c.text));
        CString expected(u"Name");
        if (c.caption) expected.LoadString(c.caption);
        EXPECT_EQ(caption, expected);
    }
}

// A window that counts the eject messages it receives through its message map.
class EjectCounter : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    int ejects = 0;
    LRESULT OnEject(WPARAM, LPARAM)
    {
        ++ejects;
        return 0;
    }
};
// A registered message gets its number at run time, so it needs this macro, which reads the number
// from a variable, and not ON_MESSAGE.
BEGIN_MESSAGE_MAP(EjectCounter, CWnd)
ON_REGISTERED_MESSAGE(WM_VARNIS_EJECTMEDIA, OnEject)
END_MESSAGE_MAP()

TEST_F(KitSmallDialog, WorkFinishPostsEjectOnceForEitherButton)
{
    // Declared outside the loop so that it outlives the dialogs that hold its address.
    EjectCounter notify;
    ASSERT_TRUE(notify.CreateEx(0, nullptr, u"screen", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    struct Case {
        std::function<void()> script;
        INT_PTR result;
    } cases[] = {
        {[] { Click(1162); }, IDOK},
        {[] { Click(1163); }, IDCANCEL},
        {[] { Discaro::User::ScriptKey(VK_ESCAPE); }, IDCANCEL},
        {[] { Close(); }, IDCANCEL},
    };
    for (const Case& c : cases) {
        WorkFinishDialog dialog(nullptr);
        dialog.SetNotifyWindow(&notify);
        notify.ejects = 0;
        // Enter first: nothing happens.
        Discaro::User::ScriptKey(VK_RETURN);
        // Runs after the Enter key; a dialog still on top shows that Enter did not close it.
        Discaro::User::ScriptCall([] { EXPECT_NE(Top(), nullptr); });
        c.script();
        EXPECT_EQ(dialog.DoModal(), c.result);
        // A posted message may still be waiting when the modal loop ends, so the queue is emptied
        // by hand before the count is read.
        MSG m;
        while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&m);
        // One eject is expected for the cancelling answers as well as for IDOK.
        EXPECT_EQ(notify.ejects, 1);
    }
}

// A balloon built on the text input's template. It hands on the address of the caller's point,
// which in the test is an element of an array that outlives the balloon.
class TestBalloon : public BalloonDialog {
public:
    TestBalloon(const POINT& anchor) : BalloonDialog(EditingKitResourceIds().textInputTemplate, nullptr, 0, &anchor) { }
};

TEST_F(KitSmallDialog, TheBalloonsTailFacesItsAnchor)
{
    struct Case {
        POINT anchor;
        // The balloon covers x 100 to 500 and y 100 to 400. An anchor to its left gives 3, to its
        // right 4, above 1, below 2. (10, 60) is both left and above and gives 3, so the
        // horizontal test wins; (400, 300) lies inside and gives 2.
        int side;
    } cases[] = {{{10, 60}, 3}, {{900, 60}, 4}, {{400, 5}, 1}, {{400, 500}, 2}, {{400, 300}, 2}};
    for (const Case& c : cases) {
        TestBalloon balloon(c.anchor);
        ASSERT_TRUE(balloon.Create(EditingKitResourceIds().textInputTemplate, nullptr));
        // Fixes the rectangle after creation, since the size from the template would not give
        // known numbers.
        balloon.MoveWindow(100, 100, 400, 300, FALSE);
        RECT tail{};
        // The result is the pointer passed in, so the call can be used directly as an argument.
        EXPECT_EQ(balloon.GetTailRect(&tail), &tail);
        EXPECT_EQ(balloon.TailSide(), c.side);
        // For the anchor (10, 60) the tail runs from y 55 to 70. That is above the balloon's top
        // at 100, so the tail follows the anchor and is not held to the balloon's edge.
        if (c.side == 3) {
            // 10 x 15 on the left edge, its top 5 above the anchor.
            EXPECT_EQ(tail.left, 100);
            EXPECT_EQ(tail.right - tail.left, 10);
            EXPECT_EQ(tail.top, c.anchor.y - 5);
            EXPECT_EQ(tail.bottom - tail.top, 15);
        }
        balloon.DestroyWindow();
    }
}

} // namespace
