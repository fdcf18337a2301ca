// Modal loops with idle kicks, and data exchange that refuses a value and
// keeps the loop running.
#include <gtest/gtest.h>

#include <vector>

#include "Mfc/AfxData.h"
#include "User/testing/Headless.h"

namespace {

// Runs modal loops directly on plain windows and checks when they send idle kicks, how they end
// and how data exchange can hold them open. Modal steers itself from its kick handler: the outer
// window posts a message whose handler runs the inner window's loop, and each loop ends with its
// own result. Form ends its loop only when UpdateData accepts what stands in its controls.
// Scripted calls are queued before RunModalLoop, since that call blocks.
class Modal : public CWnd {
public:
    std::vector<LONG> kicks;
    Modal* nested = nullptr;
    int nestedResult = 0;
    bool nestedRan = false;
    LRESULT OnKickIdle(WPARAM, LPARAM count)
    {
        kicks.push_back(static_cast<LONG>(count));
        // Posted and not called directly, so the nested loop starts from the outer loop's message
        // handling. That message also restarts the outer idle count, which gives the kicks 0 and
        // 0.
        if (nested && !nestedRan && count == 0) PostMessage(WM_USER + 1);
        if (nested && nestedRan) EndModalLoop(3);
        // The innermost window has nothing nested and ends on its third kick, after the counts 0,
        // 1 and 2.
        if (!nested && count == 2) EndModalLoop(7);
        // TRUE asks for another kick with the next count; Form returns FALSE, which stops the
        // kicks until another message has come.
        return TRUE;
    }
    LRESULT OnRunNested(WPARAM, LPARAM)
    {
        // This does not return until the inner loop ends, so the outer window gets no kicks
        // meanwhile.
        nestedResult = nested->RunModalLoop();
        nestedRan = true;
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Modal, CWnd)
    ON_MESSAGE(WM_KICKIDLE, OnKickIdle)
    ON_MESSAGE(WM_USER + 1, OnRunNested)
END_MESSAGE_MAP()

class UiMfcModal : public Discaro::User::Testing::HeadlessTest { };

TEST_F(UiMfcModal, NestedLoopsKickIdleWithTheirOwnCounts)
{
    Modal outer, inner;
    ASSERT_TRUE(outer.CreateEx(0, nullptr, u"outer", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr));
    ASSERT_TRUE(inner.CreateEx(0, nullptr, u"inner", WS_POPUP | WS_VISIBLE, 0, 0, 20, 20, nullptr, nullptr));
    outer.nested = &inner;
    EXPECT_EQ(outer.RunModalLoop(), 3);
    EXPECT_EQ(outer.nestedResult, 7);
    // The inner loop idled from 0 while the outer waited in its handler;
    // then the outer started again from 0 after the message.
    EXPECT_EQ(inner.kicks, (std::vector<LONG>{0, 1, 2}));
    EXPECT_EQ(outer.kicks, (std::vector<LONG>{0, 0}));
    // Without kicks the loop waits for messages only.
    Modal quiet;
    ASSERT_TRUE(quiet.CreateEx(0, nullptr, u"quiet", WS_POPUP, 0, 0, 20, 20, nullptr, nullptr));
    Discaro::User::ScriptCall([&] { quiet.EndModalLoop(5); });
    EXPECT_EQ(quiet.RunModalLoop(MLF_NOKICKIDLE), 5);
    EXPECT_TRUE(quiet.kicks.empty());
}

class Form : public CWnd {
public:
    UINT count = 0;
    CString name;
    // The same function serves both directions, as dx decides whether members are read or written.
    // The range check must directly follow the exchange of its own control, because a refusal puts
    // the focus on the control exchanged last.
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Text(dx, 10, name);
        DDX_Text(dx, 11, count);
        DDV_MinMaxUInt(dx, count, 1, 120);
    }
    void OnOK()
    {
        if (!UpdateData(TRUE)) return; // refused: the loop goes on
        EndModalLoop(IDOK);
    }
    LRESULT OnKickIdle(WPARAM, LPARAM) { return FALSE; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Form, CWnd)
    ON_COMMAND(IDOK, OnOK)
    ON_MESSAGE(WM_KICKIDLE, OnKickIdle)
END_MESSAGE_MAP()

TEST_F(UiMfcModal, MinMaxRefuses121AndKeepsTheLoopOpen)
{
    Form form;
    ASSERT_TRUE(form.CreateEx(0, nullptr, u"form", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr));
    auto edit = [&](int id) {
        return CreateWindowExW(0, AfxRegisterWndClass(0), u"", WS_CHILD | WS_VISIBLE, 0, id * 10, 50, 10, form,
                               reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
    };
    HWND nameEdit = edit(10), countEdit = edit(11);
    form.name = u"Holiday";
    form.count = 4;
    // Writes the members into the controls. This also puts the name there, so later reads in the
    // other direction bring back the same text.
    ASSERT_TRUE(form.UpdateData(FALSE));
    CString text;
    CWnd::FromHandle(countEdit)->GetWindowText(text);
    EXPECT_EQ(text, u"4");

    struct Step {
        const char16_t* typed;
        // 121 is one above the maximum, x1 and the empty text are no numbers, and 120 is the
        // largest value allowed, accepted with spaces around it.
        bool ends;
    } steps[] = {{u"121", false}, {u"x1", false}, {u"", false}, {u" 120 ", true}};
    int okPresses = 0;
    for (const Step& s : steps) {
        // The step is captured by value, because the call runs in the modal loop long after this
        // iteration has ended. The focus first moves to the name, so finding it on the count later
        // proves that the refusal put it there. The command is posted, so it is handled after this
        // call returns.
        Discaro::User::ScriptCall([&form, countEdit, nameEdit, s, &okPresses] {
            ::SetFocus(nameEdit);
            ::SetWindowTextW(countEdit, s.typed);
            form.PostMessage(WM_COMMAND, IDOK, 0);
            ++okPresses;
        });
        if (!s.ends)
            Discaro::User::ScriptCall([countEdit] {
                // Still running, and the refused control has the focus.
                EXPECT_EQ(::GetFocus(), countEdit);
            });
    }
    EXPECT_EQ(form.RunModalLoop(), IDOK);
    EXPECT_EQ(okPresses, 4);
    // The refused texts must not have ended the loop; the value comes from the fourth press.
    EXPECT_EQ(form.count, 120u);
    EXPECT_EQ(form.name, u"Holiday");
}

} // namespace
