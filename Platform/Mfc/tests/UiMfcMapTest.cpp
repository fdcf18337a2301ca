// Message maps: every entry kind reaches its handler with its arguments
// cracked, registered ids are read when the message comes, and control
// notifications reach the control's own object before its parent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Mfc/AfxGdi.h"
#include "User/testing/Headless.h"

namespace {

// Sends messages to windows with message maps and compares the recorded handler calls and the
// returned results with tables of expected values. MapWnd covers the kinds of map entries and the
// update pass, ReflectingButton and ListeningParent share out a control's notifications, and Base
// and Made show runtime classes at work without a window. The handlers write to this shared list
// through Record, so each case clears it before sending and then sees the calls of that message
// alone, in order.
std::vector<std::string> calls;

void Record(const std::string& what)
{
    calls.push_back(what);
}

UINT registeredId = 0; // set by the test after the table exists

class MapWnd : public CWnd {
public:
    LRESULT OnUser(WPARAM w, LPARAM l)
    {
        Record("message " + std::to_string(w) + " " + std::to_string(l));
        // The value travels back as the result of SendMessage, so a number no default handling
        // would give shows that this handler answered.
        return 77;
    }
    LRESULT OnRegistered(WPARAM w, LPARAM)
    {
        Record("registered " + std::to_string(w));
        return 5;
    }
    void OnOpen() { Record("command 100"); }
    void OnRange(UINT id) { Record("range " + std::to_string(id)); }
    // FALSE means the command was looked at but not taken. The call is recorded, yet the search
    // goes on, and with no other taker the sender gets 0.
    BOOL OnPassOn(UINT id)
    {
        Record("command-ex " + std::to_string(id));
        return FALSE;
    }
    // It leaves the control's state alone. That it ran at all keeps the automatic enabling by
    // command handlers from applying.
    void OnUpdateOpen(CCmdUI* ui) { Record("update " + std::to_string(ui->m_nID)); }
    void OnClicked() { Record("clicked 300"); }
    void OnItemNotify(NMHDR* header, LRESULT* result)
    {
        // The code is unsigned, so -12 is recorded as 4294967296 - 12 = 4294967284.
        Record("notify " + std::to_string(header->code));
        *result = 9;
    }
    void OnLButtonDown(UINT flags, CPoint p)
    {
        // The coordinates must be cracked as signed 16-bit values: -3 travels as 65533 in the low
        // word and has to arrive as -3 again.
        Record("lbuttondown " + std::to_string(flags) + " " + std::to_string(p.x) + "," + std::to_string(p.y));
    }
    void OnSize(UINT kind, int cx, int cy)
    {
        Record("size " + std::to_string(kind) + " " + std::to_string(cx) + "x" + std::to_string(cy));
    }
    void OnTimer(UINT_PTR id) { Record("timer " + std::to_string(id)); }

    DECLARE_MESSAGE_MAP()
};

// The range entry includes both ends, so 205 reaches OnRange while 211 is the first id past it.
BEGIN_MESSAGE_MAP(MapWnd, CWnd)
    ON_MESSAGE(WM_USER + 1, OnUser)
    ON_REGISTERED_MESSAGE(registeredId, OnRegistered)
    ON_COMMAND(100, OnOpen)
    ON_COMMAND_RANGE(200, 210, OnRange)
    ON_COMMAND_EX(250, OnPassOn)
    ON_UPDATE_COMMAND_UI(100, OnUpdateOpen)
    ON_BN_CLICKED(300, OnClicked)
    ON_NOTIFY(static_cast<UINT>(-12), 400, OnItemNotify)
    ON_WM_LBUTTONDOWN()
    ON_WM_SIZE()
    ON_WM_TIMER()
END_MESSAGE_MAP()

class UiMfcMap : public Discaro::User::Testing::HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        calls.clear();
    }
};

TEST_F(UiMfcMap, EachEntryKindReachesItsHandlerWithItsArguments)
{
    MapWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, u"map", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr));
    // The table is built before the id exists: the entry holds the variable.
    ASSERT_NE(wnd.FindMessageEntry(WM_USER + 1, 0, 0), nullptr);
    // This has to come before the table of cases, which copies the value of registeredId when it
    // is built.
    registeredId = RegisterWindowMessageW(u"UiMfcMapTestMessage");
    // The sender's handle is null, so there is no control object to ask first and the notification
    // is looked up in this window's own map by id 400.
    NMHDR header{nullptr, 400, static_cast<UINT>(-12)};
    struct Case {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        const char* call; // null: no handler runs
        // A command that was taken gives 1 and one that was not gives 0. The message and notify
        // entries pass their handler's own value on, and the mouse, size and timer handlers return
        // nothing, which arrives as 0.
        LRESULT result;
    } cases[] = {
        {WM_USER + 1, 3, 4, "message 3 4", 77},
        {registeredId, 6, 0, "registered 6", 5},
        {WM_COMMAND, 100, 0, "command 100", 1},
        {WM_COMMAND, 205, 0, "range 205", 1},
        {WM_COMMAND, 211, 0, nullptr, 0},
        {WM_COMMAND, 250, 0, "command-ex 250", 0},
        {WM_COMMAND, MAKEWPARAM(300, BN_CLICKED), 0, "clicked 300", 1},
        {WM_NOTIFY, 400, reinterpret_cast<LPARAM>(&header), "notify 4294967284", 9},
        {WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(-3, 12), "lbuttondown 1 -3,12", 0},
        {WM_SIZE, SIZE_RESTORED, MAKELPARAM(40, 30), "size 0 40x30", 0},
        {WM_TIMER, 8, 0, "timer 8", 0},
        {WM_USER + 2, 0, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        // Creating the window can already have recorded messages such as WM_SIZE, so the list is
        // emptied before the first case too.
        calls.clear();
        const LRESULT r = wnd.SendMessage(c.message, c.wParam, c.lParam);
        SCOPED_TRACE(c.call ? c.call : "no handler");
        if (c.call) {
            // This must stop the test on a mismatch, because the next line reads the first
            // element.
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0], c.call);
        } else {
            EXPECT_TRUE(calls.empty());
        }
        EXPECT_EQ(r, c.result);
    }
    // Another registered message is not taken by the entry.
    calls.clear();
    wnd.SendMessage(RegisterWindowMessageW(u"UiMfcMapTestOther"), 1, 0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(UiMfcMap, UpdatePassFollowsTheHandlerElseTheCommandTable)
{
    MapWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, u"map", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr));
    HWND button = CreateWindowExW(0, AfxRegisterWndClass(0), u"", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, wnd, nullptr,
                                  nullptr, nullptr);
    // The button was made without an object, so this is a temporary wrapper, needed because CCmdUI
    // takes a CWnd and not a handle.
    CWnd* control = CWnd::FromHandle(button);
    struct Case {
        UINT id;
        bool enabled;
        const char* call;
    } cases[] = {
        {100, false, "update 100"}, // the update handler decides (and enables nothing)
        {205, true, nullptr},       // a command handler and no update handler
        {250, true, nullptr},
        {999, false, nullptr},      // nobody takes it
    };
    for (const Case& c : cases) {
        // Where no update handler runs, the button starts in the opposite of the expected state,
        // so the pass must really change it: 205 starts disabled and ends enabled, 999 the other
        // way round. Case 100 starts disabled and has to stay so, because its handler changes
        // nothing.
        calls.clear();
        ::EnableWindow(button, c.call ? FALSE : !c.enabled);
        CCmdUI ui;
        ui.m_nID = c.id;
        ui.m_pOther = control;
        // TRUE asks for the control to be disabled when nobody handles its id, which is what turns
        // 999 off; for 205 and 250 a command entry is found and enables it.
        ui.DoUpdate(&wnd, TRUE);
        SCOPED_TRACE(c.id);
        EXPECT_EQ(::IsWindowEnabled(button) != 0, c.enabled);
        EXPECT_EQ(calls.size(), c.call ? 1u : 0u);
    }
}

// A control with reflected handlers and a parent that also listens.
class ReflectingButton : public CWnd {
public:
    BOOL passOn = FALSE;
    void OnReflectedClick() { Record("child clicked"); }
    // The result of an EX handler says whether the child keeps the notification. With passOn FALSE
    // it returns TRUE and the parent hears nothing; with passOn TRUE it returns FALSE and the
    // parent is asked next.
    BOOL OnReflectedDouble()
    {
        Record("child double");
        return !passOn;
    }
    void OnReflectedNotify(NMHDR*, LRESULT* result)
    {
        Record("child notify");
        *result = 3;
    }
    void DrawItem(DRAWITEMSTRUCT* item) override { Record("child draw " + std::to_string(item->itemID)); }
    // The kind is the control type number and not the message, so WM_CTLCOLORBTN arrives as 3.
    HBRUSH CtlColor(CDC*, UINT kind)
    {
        Record("child colour " + std::to_string(kind));
        // This is only a recognisable value to compare and must not be used for painting. It has
        // to be non-null, since a null brush means that the child has no answer and the parent is
        // asked.
        return reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(0x1234));
    }
    DECLARE_MESSAGE_MAP()
};

// Reflected entries carry no control id, because the control only hears about itself here.
BEGIN_MESSAGE_MAP(ReflectingButton, CWnd)
    ON_CONTROL_REFLECT(BN_CLICKED, OnReflectedClick)
    ON_CONTROL_REFLECT_EX(BN_DOUBLECLICKED, OnReflectedDouble)
    ON_NOTIFY_REFLECT(static_cast<UINT>(-2), OnReflectedNotify)
    ON_WM_DRAWITEM_REFLECT()
    ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

class ListeningParent : public CWnd {
public:
    void OnClicked() { Record("parent clicked"); }
    void OnDouble() { Record("parent double"); }
    void OnOther() { Record("parent other"); }
    void OnNotifyClick(NMHDR*, LRESULT*) { Record("parent notify"); }
    void OnDrawItem(int, DRAWITEMSTRUCT*) { Record("parent draw"); }
    HBRUSH OnCtlColor(CDC*, CWnd*, UINT)
    {
        Record("parent colour");
        // The null brush shows up as the result 0 in the case of the plain control.
        return nullptr;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ListeningParent, CWnd)
    ON_BN_CLICKED(7, OnClicked)
    ON_BN_DOUBLECLICKED(7, OnDouble)
    ON_BN_CLICKED(8, OnOther)
    ON_NOTIFY(static_cast<UINT>(-2), 7, OnNotifyClick)
    ON_WM_DRAWITEM()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

TEST_F(UiMfcMap, NotificationsReachTheControlFirstAndTheParentOnlyByTheExForms)
{
    ListeningParent parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, u"parent", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr));
    ReflectingButton child;
    // The id 7 is the one the parent's own click, double-click and notify entries listen for, so
    // the parent's silence in a case means that the child came first.
    ASSERT_TRUE(child.Create(nullptr, u"", WS_VISIBLE, CRect(0, 0, 20, 20), &parent, 7));
    // A control without an object: its notification goes to the parent.
    HWND plain = CreateWindowExW(0, AfxRegisterWndClass(0), u"", WS_CHILD, 0, 0, 5, 5, parent, nullptr, nullptr,
                                 nullptr);
    NMHDR header{child, 7, static_cast<UINT>(-2)};
    // The third value, 42, is the item id that DrawItem records; the handle of the child further
    // on tells whose item it is.
    DRAWITEMSTRUCT item{ODT_BUTTON, 7, 42, 0, 0, child, nullptr, {0, 0, 20, 20}, 0};
    struct Case {
        BOOL passOn;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        // The order counts: for a passed-on double click the child must be recorded before the
        // parent.
        std::vector<std::string> expected;
        LRESULT result;
    } cases[] = {
        {FALSE, WM_COMMAND, MAKEWPARAM(7, BN_CLICKED), reinterpret_cast<LPARAM>(child.m_hWnd), {"child clicked"}, 1},
        {FALSE, WM_COMMAND, MAKEWPARAM(7, BN_DOUBLECLICKED), reinterpret_cast<LPARAM>(child.m_hWnd),
         {"child double"}, 1},
        {TRUE, WM_COMMAND, MAKEWPARAM(7, BN_DOUBLECLICKED), reinterpret_cast<LPARAM>(child.m_hWnd),
         {"child double", "parent double"}, 1},
        {FALSE, WM_COMMAND, MAKEWPARAM(8, BN_CLICKED), reinterpret_cast<LPARAM>(plain), {"parent other"}, 1},
        {FALSE, WM_NOTIFY, 7, reinterpret_cast<LPARAM>(&header), {"child notify"}, 3},
        {FALSE, WM_DRAWITEM, 7, reinterpret_cast<LPARAM>(&item), {"child draw 42"}, TRUE},
        {FALSE, WM_CTLCOLORBTN, 0, reinterpret_cast<LPARAM>(child.m_hWnd), {"child colour 3"}, 0x1234},
        {FALSE, WM_CTLCOLORSTATIC, 0, reinterpret_cast<LPARAM>(plain), {"parent colour"}, 0},
    };
    for (const Case& c : cases) {
        calls.clear();
        child.passOn = c.passOn;
        // The messages go to the parent, as real controls send them, and the parent's side hands
        // them to the child's object.
        const LRESULT r = parent.SendMessage(c.message, c.wParam, c.lParam);
        SCOPED_TRACE(c.expected.front());
        EXPECT_EQ(calls, c.expected);
        EXPECT_EQ(r, c.result);
    }
}

// A dynamic class knows its name and its base, so IsKindOf works, but it cannot be created through
// its runtime class.
class Base : public CCmdTarget {
    DECLARE_DYNAMIC(Base)
};
IMPLEMENT_DYNAMIC(Base, CCmdTarget)

class Made : public Base {
    DECLARE_DYNCREATE(Made)
};
IMPLEMENT_DYNCREATE(Made, Base)

TEST_F(UiMfcMap, RuntimeClassesKnowTheirKinAndMakeObjectsByName)
{
    const CRuntimeClass* made = CRuntimeClass::FromName("Made");
    ASSERT_EQ(made, RUNTIME_CLASS(Made));
    // CreateObject leaves the new object to the caller, so a unique_ptr deletes it.
    std::unique_ptr<CObject> object(made->CreateObject());
    ASSERT_TRUE(object);
    EXPECT_TRUE(object->IsKindOf(RUNTIME_CLASS(Base)));
    EXPECT_TRUE(object->IsKindOf(RUNTIME_CLASS(CCmdTarget)));
    // Made and CWnd both descend from CCmdTarget, but siblings are not kin of each other.
    EXPECT_FALSE(object->IsKindOf(RUNTIME_CLASS(CWnd)));
    EXPECT_EQ(RUNTIME_CLASS(Base)->CreateObject(), nullptr); // dynamic, not creatable
    // In contrast to Made, a class that cannot be created is not found by name either.
    EXPECT_EQ(CRuntimeClass::FromName("Base"), nullptr);
    // Only the object is made here; no window is created with it.
    std::unique_ptr<CObject> window(CRuntimeClass::FromName("CWnd")->CreateObject());
    EXPECT_TRUE(window->IsKindOf(RUNTIME_CLASS(CCmdTarget)));
}

} // namespace
