// The skinned combo box: hover and its timers, focus holding it hot, the
// list painter on and off each time the list opens, the disabled look, and
// the probe picture.
#include <gtest/gtest.h>

#include <memory>

#include "KitTestSupport.h"
#include "WidgetKit/VarnisComboBox.h"

namespace {

using KitTesting::ExpectProbePixels;
using KitTesting::ProbePixel;

// Records what the combo box asks of its painter.
class RecordingPainter : public AbstractWidgetPainter {
public:
    void DrawBackground(CDC*, const RECT&, bool d) override { backgroundDisabled = d; }
    void DrawDropButton(CDC*, const RECT& r, bool d, bool p, bool h) override
    {
        button = r;
        disabled = d;
        pressed = p;
        hot = h;
        ++buttons;
    }
    void DrawFrame(CDC*, const RECT&, bool p) override { plain = p; }
    void DrawArrowButton(CDC*, const RECT&, int, bool, bool, bool) override { }
    void DrawTrack(CDC*, const RECT&, bool, bool, bool) override { }
    void DrawThumb(CDC*, const RECT&, bool, bool, bool) override { }
    RECT button{};
    bool backgroundDisabled = false, disabled = false, pressed = false, hot = false, plain = false;
    int buttons = 0;
};

class KitCombo : public KitTesting::KitProbeTest {
protected:
    void SetUp() override
    {
        KitProbeTest::SetUp();
        ASSERT_TRUE(parent.CreateEx(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
        combo = std::make_unique<VarnisComboBox>();
        ASSERT_TRUE(combo->Create(u"ComboBox", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST,
                                  CRect(10, 10, 130, 34), &parent, 7));
        for (const char16_t* item : {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h"}) combo->AddString(item);
    }
    void TearDown() override
    {
        if (combo && combo->m_hWnd) combo->DestroyWindow();
        combo.reset();
        parent.DestroyWindow();
        KitProbeTest::TearDown();
    }
    // Moves the cursor to the screen point (the scripted mouse).
    void Cursor(int x, int y)
    {
        Discaro::User::ScriptMouseMove(x, y);
        Discaro::User::RunScriptStep();
        MSG m;
        while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&m);
    }
    CWnd parent;
    std::unique_ptr<VarnisComboBox> combo;
};

TEST_F(KitCombo, HoverStartsItsTimersAndEndsWhenTheCursorLeaves)
{
    // Client 120 x 24: I runs to 120 - 2 - 17 = 101; the button's hover
    // area starts at 101 + 2 + 1 = 104.
    combo->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(20, 10));
    EXPECT_TRUE(combo->IsHot());
    EXPECT_TRUE(combo->HoverTimerRuns());
    EXPECT_FALSE(combo->IsButtonHot());
    combo->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(103, 10));
    EXPECT_FALSE(combo->IsButtonHot());
    combo->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(104, 10));
    EXPECT_TRUE(combo->IsButtonHot());
    EXPECT_TRUE(combo->ButtonTimerRuns());

    Cursor(60, 20); // inside the combo, off the button
    combo->SendMessage(WM_TIMER, AbstractComboBox::kButtonTimer, 0);
    EXPECT_FALSE(combo->IsButtonHot());
    EXPECT_FALSE(combo->ButtonTimerRuns());
    combo->SendMessage(WM_TIMER, AbstractComboBox::kHoverTimer, 0);
    EXPECT_TRUE(combo->IsHot());
    Cursor(250, 150);
    combo->SendMessage(WM_TIMER, AbstractComboBox::kHoverTimer, 0);
    EXPECT_FALSE(combo->IsHot());
    EXPECT_FALSE(combo->HoverTimerRuns());
}

TEST_F(KitCombo, FocusHoldsItHotUntilLost)
{
    combo->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(20, 10));
    combo->SetFocus();
    EXPECT_TRUE(combo->IsHot());
    EXPECT_FALSE(combo->HoverTimerRuns()) << "focus stops the hover timer";
    Cursor(250, 150);
    EXPECT_TRUE(combo->IsHot());
    parent.SetFocus();
    EXPECT_FALSE(combo->IsHot());
    // Idle until the mouse enters again.
    combo->SendMessage(WM_TIMER, AbstractComboBox::kHoverTimer, 0);
    EXPECT_FALSE(combo->IsHot());
    combo->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(20, 10));
    EXPECT_TRUE(combo->IsHot());
}

TEST_F(KitCombo, EachOpeningSkinsTheListUntilItCloses)
{
    for (int round = 0; round < 2; ++round) {
        combo->SendMessage(CB_SHOWDROPDOWN, TRUE, 0);
        EXPECT_TRUE(combo->DropTimerRuns()) << round;
        HWND list = combo->AttachedList();
        if (!list) {
            // The list asks its colours when it first paints.
            MSG m;
            while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&m);
            list = combo->AttachedList();
        }
        ASSERT_NE(list, nullptr) << round;
        EXPECT_NE(CSubclassWndMap::Instance().FindHook(list), nullptr) << round;
        combo->SendMessage(CB_SHOWDROPDOWN, FALSE, 0);
        EXPECT_FALSE(combo->DropTimerRuns()) << round;
        EXPECT_EQ(combo->AttachedList(), nullptr) << round;
        EXPECT_EQ(CSubclassWndMap::Instance().FindHook(list), nullptr) << round;
        EXPECT_FALSE(combo->IsPressed());
    }
}

TEST_F(KitCombo, DisabledDrawsTheDisabledButtonAndAPlainFrame)
{
    RecordingPainter painter;
    combo->SetPainter(&painter);
    combo->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(110, 10));
    EXPECT_FALSE(painter.plain);
    EXPECT_TRUE(painter.hot);
    EXPECT_EQ(painter.button.left, 101);
    EXPECT_EQ(painter.button.right, 118);
    EXPECT_EQ(painter.button.top, 2);
    // The system sizes the combo box to its font: 20 high here.
    EXPECT_EQ(painter.button.bottom, 18);
    combo->EnableWindow(FALSE);
    combo->DrawCombo();
    EXPECT_TRUE(painter.disabled);
    EXPECT_TRUE(painter.backgroundDisabled);
    EXPECT_TRUE(painter.plain);
}

TEST(KitComboProbe, FrameAndDropButton)
{
    // 120 x 20 (the system's height for the font): frame top-left at (0,0);
    // the button's top-left corner at (101, 2); its down glyph from (106, 7)
    // to (113, 12).
    ExpectProbePixels("combo", {{0, 0, ProbePixel(234)}, {101, 2, ProbePixel(373)}, {109, 9, ProbePixel(316)}});
}

} // namespace
