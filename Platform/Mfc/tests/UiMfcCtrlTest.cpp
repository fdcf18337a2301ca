// Control wrappers send their controls' own messages, and an owner-drawn
// button draws through its own DrawItem.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Mfc/AfxCtrl.h"
#include "User/testing/Headless.h"

namespace {

struct Sent {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Sent&) const = default;
};
// A window procedure is a plain function, so it shares its log with the tests through this global.
// Clear it before each call to be checked.
std::vector<Sent> sent;

LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The range takes in the control messages, such as EM_SETSEL (0x00B1) and CB_ADDSTRING
    // (0x0143), and stops below WM_USER + 0x100. Creation messages such as WM_CREATE (0x0001) fall
    // outside and get default handling.
    if (message >= 0x00B0 && message < WM_USER + 0x100 && message != WM_NCHITTEST) {
        sent.push_back({message, wParam, lParam});
        // A fixed answer to each recorded message, which lets the GetCheck case see that the
        // control's result is passed back.
        return 9;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class UiMfcCtrl : public Discaro::User::Testing::HeadlessTest {
protected:
    HWND MakeControl(HWND parent, int id)
    {
        // A class name can be registered only once per process, so the static keeps the first
        // call's result for later ones.
        static const bool registered = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = &RecordingProc;
            wc.lpszClassName = u"UiMfcRecordingControl";
            return RegisterClassExW(&wc) != 0;
        }();
        EXPECT_TRUE(registered);
        // For a child window the menu parameter carries the control id, by which SubclassDlgItem
        // finds it.
        return CreateWindowExW(0, u"UiMfcRecordingControl", u"", WS_CHILD, 0, 0, 10, 10, parent,
                               reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
    }
};

TEST_F(UiMfcCtrl, WrappersSendTheirControlsMessages)
{
    HWND parent = CreateWindowExW(0, AfxRegisterWndClass(0), u"", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                                  nullptr);
    HWND control = MakeControl(parent, 5);
    CButton button;
    CComboBox combo;
    CListBox list;
    CProgressCtrl progress;
    CSliderCtrl slider;
    CSpinButtonCtrl spin;
    CEdit edit;
    // The literal's address is compared, not its text, so AddString must pass its pointer on
    // unchanged and equal literals must share one address.
    const auto text = reinterpret_cast<LPARAM>(u"item");
    struct Case {
        CWnd* wrapper;
        std::function<void()> call;
        std::vector<Sent> expected;
    } cases[] = {
        {&button, [&] { button.SetCheck(1); }, {{BM_SETCHECK, 1, 0}}},
        {&button, [&] { EXPECT_EQ(button.GetCheck(), 9); }, {{BM_GETCHECK, 0, 0}}},
        {&combo, [&] { combo.AddString(u"item"); }, {{CB_ADDSTRING, 0, text}}},
        {&combo, [&] { combo.SetCurSel(2); }, {{CB_SETCURSEL, 2, 0}}},
        {&list, [&] { list.SetItemData(1, 77); }, {{LB_SETITEMDATA, 1, 77}}},
        {&progress, [&] { progress.SetRange32(0, 500); }, {{PBM_SETRANGE32, 0, 500}}},
        {&slider, [&] { slider.SetRange(-5, 5); }, {{TBM_SETRANGEMIN, 0, -5}, {TBM_SETRANGEMAX, 0, 5}}},
        {&slider, [&] { slider.SetPos(3); }, {{TBM_SETPOS, 1, 3}}},
        {&spin, [&] { spin.SetPos32(-2); }, {{UDM_SETPOS32, 0, -2}}},
        {&edit, [&] { edit.SetSel(1, 4); }, {{EM_SETSEL, 1, 4}}},
    };
    for (Case& c : cases) {
        ASSERT_TRUE(c.wrapper->SubclassDlgItem(5, CWnd::FromHandle(parent)));
        // Cleared after subclassing, so that only the call's own messages are compared.
        sent.clear();
        c.call();
        EXPECT_EQ(sent, c.expected);
        // The window must be released before the next wrapper can take it.
        c.wrapper->UnsubclassWindow();
    }
    // With each wrapper gone, the window is back on its first procedure.
    EXPECT_EQ(GetWindowLongPtrW(control, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&RecordingProc));
}

class OwnerDrawn : public CButton {
public:
    std::vector<UINT> drawn;
    void DrawItem(DRAWITEMSTRUCT* item) override { drawn.push_back(item->itemState); }
};

TEST_F(UiMfcCtrl, TheParentsDrawItemReachesTheButtonsDrawItem)
{
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, u"", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr));
    MakeControl(parent, 6);
    OwnerDrawn button;
    ASSERT_TRUE(button.SubclassDlgItem(6, &parent));
    // The button converts to its window handle here, which names the control the message is about.
    // The DC can be null because DrawItem only records the state.
    DRAWITEMSTRUCT item{ODT_BUTTON, 6, 0, 1, 0x10, button, nullptr, {0, 0, 10, 10}, 0};
    EXPECT_EQ(parent.SendMessage(WM_DRAWITEM, 6, reinterpret_cast<LPARAM>(&item)), TRUE);
    EXPECT_EQ(button.drawn, (std::vector<UINT>{0x10}));
    // A menu's owner-draw call is not a control's.
    item.CtlType = ODT_MENU;
    parent.SendMessage(WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(button.drawn.size(), 1u);
}

TEST_F(UiMfcCtrl, PointerMapLooksUpSetsAndRemoves)
{
    CMapPtrToPtr map;
    int a = 0, b = 0;
    void* value = nullptr;
    EXPECT_FALSE(map.Lookup(&a, value));
    map.SetAt(&a, &b);
    ASSERT_TRUE(map.Lookup(&a, value));
    EXPECT_EQ(value, &b);
    // Indexing adds a missing key, and a null value still counts as an entry, hence two.
    map[&b] = nullptr;
    EXPECT_EQ(map.GetCount(), 2);
    EXPECT_TRUE(map.RemoveKey(&a));
    EXPECT_FALSE(map.RemoveKey(&a));
    EXPECT_EQ(map.GetCount(), 1);
}

} // namespace
