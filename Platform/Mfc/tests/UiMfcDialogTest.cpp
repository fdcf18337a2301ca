// Dialogs from templates: the modal run with its owner disabled, results of
// the default handlers and of EndDialog (also from OnInitDialog), keys
// through the dialog manager, nested runs, a missing template.
#include <gtest/gtest.h>

#include <functional>

#include "Mfc/AfxDialog.h"
#include "User/testing/Headless.h"

namespace {

// Runs dialogs from templates and checks what DoModal returns, how the owner window is enabled or
// disabled around the run, and when initialisation happens. Question counts its initialisations
// and hands itself to an optional callback, so a test can act from inside OnInitDialog. DoModal
// blocks, so keys and calls are scripted beforehand and consumed by the loop that it runs.
class Question : public CDialog {
public:
    explicit Question(CWnd* parent = nullptr, UINT id = 200) : CDialog(id, parent) { }
    std::function<void(Question&)> onInit;
    int inits = 0;
    bool ownerDisabledInside = false;
    BOOL OnInitDialog() override
    {
        ++inits;
        // The base handler goes first, so onInit works on a dialog the base has already
        // initialised.
        CDialog::OnInitDialog();
        if (onInit) onInit(*this);
        return TRUE;
    }
};

class UiMfcDialog : public Discaro::User::Testing::HeadlessTest { };

TEST_F(UiMfcDialog, KeysAndButtonsEndTheRunWithTheirResults)
{
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, u"owner", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
    struct Case {
        std::function<void()> script;
        INT_PTR result;
    } cases[] = {
        {[] { Discaro::User::ScriptKey(VK_ESCAPE); }, IDCANCEL},
        {[] { Discaro::User::ScriptKey(VK_RETURN); }, IDOK},
    };
    for (const Case& c : cases) {
        Question q(&owner);
        // Queued ahead of the key, so these checks run while the dialog is still up. After the key
        // the run is over and the owner enabled again.
        Discaro::User::ScriptCall([&] {
            EXPECT_FALSE(owner.IsWindowEnabled());
            EXPECT_TRUE(q.m_hWnd != nullptr && ::IsWindowVisible(q.m_hWnd));
        });
        c.script();
        EXPECT_EQ(q.DoModal(), c.result);
        EXPECT_TRUE(owner.IsWindowEnabled());
        EXPECT_EQ(q.m_hWnd, nullptr);
        EXPECT_EQ(q.inits, 1);
    }
    // The caption's close button answers as Cancel does.
    Question closed(&owner);
    Discaro::User::ScriptCall([&] { closed.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0); });
    EXPECT_EQ(closed.DoModal(), IDCANCEL);
}

TEST_F(UiMfcDialog, EndDialogDuringInitialisationSkipsTheLoop)
{
    Question q;
    // Nothing is scripted in this test, so if the loop did start, no key or call would be there to
    // end it. The 42 has to win although OnInitDialog still returns TRUE.
    q.onInit = [](Question& self) { self.EndDialog(42); };
    EXPECT_EQ(q.DoModal(), 42);
    EXPECT_EQ(q.m_hWnd, nullptr);
}

TEST_F(UiMfcDialog, NestedRunsLeaveTheOuterOwnerDisabledUntilTheOuterEnds)
{
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, u"owner", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
    Question outer(&owner), inner(&owner);
    INT_PTR innerResult = 0;
    // The outer loop runs this call and stays inside it while inner.DoModal runs its own loop.
    // That inner loop takes the next call, which ends it with 7; only then can the outer loop
    // reach the third call and end with 8.
    Discaro::User::ScriptCall([&] { innerResult = inner.DoModal(); });
    Discaro::User::ScriptCall([&] { inner.EndDialog(7); });
    Discaro::User::ScriptCall([&] {
        // The inner run found the owner disabled and left it so.
        EXPECT_FALSE(owner.IsWindowEnabled());
        outer.EndDialog(8);
    });
    EXPECT_EQ(outer.DoModal(), 8);
    EXPECT_EQ(innerResult, 7);
    EXPECT_TRUE(owner.IsWindowEnabled());
}

TEST_F(UiMfcDialog, MissingTemplateAnswersMinusOneAndLeavesTheOwnerAlone)
{
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, u"owner", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
    Question q(&owner, 999);
    EXPECT_EQ(q.DoModal(), -1);
    EXPECT_TRUE(owner.IsWindowEnabled());
    // The failure comes before any window exists, so OnInitDialog is not reached.
    EXPECT_EQ(q.inits, 0);
}

TEST_F(UiMfcDialog, ModelessCreateBindsTheObjectBeforeInitialisation)
{
    Question q;
    HWND seen = nullptr;
    // The handle is copied during initialisation, so a binding made only after Create returned
    // would leave null here.
    q.onInit = [&](Question& self) { seen = self.m_hWnd; };
    ASSERT_TRUE(q.Create(200));
    EXPECT_EQ(seen, q.m_hWnd);
    EXPECT_EQ(CWnd::FromHandlePermanent(q.m_hWnd), &q);
    q.DestroyWindow();
}

} // namespace
