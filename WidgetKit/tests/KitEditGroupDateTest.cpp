// The date-time control's hover and press tracking, the edit box's border,
// the group box's frame and caption.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KitTestSupport.h"
#include "WidgetKit/VarnisDateTimeCtrl.h"
#include "WidgetKit/VarnisEdit.h"

namespace {

using KitTesting::ExpectProbePixels;
using KitTesting::ProbePixel;
using KitTesting::Rgb;

// The drop-button looks asked for: "normal", "pressed" or "hot".
class LookRecorder : public AbstractWidgetPainter {
public:
    void DrawBackground(CDC*, const RECT&, bool) override { }
    void DrawDropButton(CDC*, const RECT& r, bool, bool pressed, bool hot) override
    {
        // Pressed wins over hot: when both flags are set the look is recorded as "pressed".
        looks.push_back(pressed ? "pressed" : hot ? "hot" : "normal");
        button = r;
    }
    void DrawFrame(CDC*, const RECT&, bool) override { }
    void DrawArrowButton(CDC*, const RECT&, int, bool, bool, bool) override { }
    void DrawTrack(CDC*, const RECT&, bool, bool, bool) override { }
    void DrawThumb(CDC*, const RECT&, bool, bool, bool) override { }
    std::vector<std::string> looks;
    RECT button{};
};

class KitDateTime : public KitTesting::KitProbeTest {
protected:
    void SetUp() override
    {
        KitProbeTest::SetUp();
        control = std::make_unique<VarnisDateTimeCtrl>();
        // At (100, 100), 120 x 24, no border: the tracked button runs from
        // screen x 220 - 2 - 17 = 201 to 218.
        ASSERT_TRUE(control->CreateEx(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 100, 100, 120, 24, nullptr, nullptr));
        // The recorder is set only after the window exists, so nothing drawn during creation is in
        // its list.
        control->SetPainter(&recorder);
    }
    void TearDown() override
    {
        if (control && control->m_hWnd) control->DestroyWindow();
        control.reset();
        KitProbeTest::TearDown();
    }
    void Step()
    {
        Discaro::User::RunScriptStep();
        MSG m;
        while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            // Timer messages from the queue are dropped. The tests send the tracking timer
            // themselves, so one call of TrackAt is exactly one tick.
            if (m.message != WM_TIMER) ::DispatchMessageW(&m);
        }
    }
    // Moves the cursor and lets the tracking timer run once.
    std::string TrackAt(int x, int y)
    {
        Discaro::User::ScriptMouseMove(x, y);
        Step();
        // Emptied after the cursor has moved, so the result tells only what this tick drew; "-"
        // means that it drew nothing.
        recorder.looks.clear();
        control->SendMessage(WM_TIMER, AbstractDateTimeCtrl::kTrackTimer, 0);
        return recorder.looks.empty() ? "-" : recorder.looks.back();
    }
    // Declared before control and therefore destroyed after it, as the control keeps a pointer to
    // the recorder.
    LookRecorder recorder;
    std::unique_ptr<VarnisDateTimeCtrl> control;
};

// The cursor goes from the button to the field, out of the control and back while the mouse button
// stays down; the release then ends the tracking.
TEST_F(KitDateTime, PressTrackingFollowsTheCursorUntilTheButtonIsReleased)
{
    // The point lies in the tracked button, whose screen x runs from 201 to 218.
    Discaro::User::ScriptButtonDown(210, 110);
    Step();
    control->SendMessage(0x0129, 0, 0); // the drop-down begins
    EXPECT_EQ(recorder.looks.back(), "pressed");
    EXPECT_EQ(TrackAt(210, 110), "pressed");
    EXPECT_TRUE(control->IsPressed());
    // Pressed and hot hold together here, and the recorder reports the stronger of the two.
    EXPECT_TRUE(control->IsHot());
    EXPECT_EQ(TrackAt(150, 110), "normal"); // inside, off the button
    EXPECT_FALSE(control->IsHot());
    EXPECT_EQ(TrackAt(150, 110), "-") << "an unmoved cursor redraws nothing";
    // The control covers x 100 to 220 and y 100 to 124, so this point is outside it altogether.
    EXPECT_EQ(TrackAt(300, 300), "normal");
    EXPECT_TRUE(control->IsOutside());
    // Coming back onto the button shows it hot and not pressed, although the mouse button is still
    // down.
    EXPECT_EQ(TrackAt(205, 105), "hot"); // back in, on the button
    EXPECT_FALSE(control->IsOutside());
    EXPECT_TRUE(control->IsHot());
    Discaro::User::ScriptButtonUp(205, 105);
    Step();
    // The cursor has not moved and is still over the button, yet the release redraws it as normal
    // and clears both flags.
    EXPECT_EQ(TrackAt(205, 105), "normal");
    EXPECT_FALSE(control->IsPressed());
    EXPECT_FALSE(control->IsHot());
}

TEST_F(KitDateTime, HoverOverTheButton)
{
    // The client-side button: the last SM_CXVSCROLL pixels.
    control->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(110, 10));
    EXPECT_TRUE(control->IsHot());
    EXPECT_EQ(recorder.looks.back(), "hot");
    // With a scroll bar 17 wide the area is 120 - 17 = 103 to 120, two pixels further right than
    // the button tracked during a press.
    EXPECT_EQ(recorder.button.left, 103);
    EXPECT_EQ(recorder.button.right, 120);
    control->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(20, 10));
    EXPECT_FALSE(control->IsHot());
    EXPECT_EQ(recorder.looks.back(), "normal");
    control->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(110, 10));
    // The last move made the button hot again, so this shows that leaving the window clears it
    // without another move.
    control->SendMessage(WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(control->IsHot());
}

TEST_F(KitDateTime, UpDownModeLeavesTheMouseToTheSystem)
{
    EXPECT_FALSE(control->SubclassUpDown(nullptr));
    CWnd spin;
    // The pointer is valid this time, so the refusal comes from the missing style.
    EXPECT_FALSE(control->SubclassUpDown(&spin)) << "no DTS_UPDOWN, nothing to bind";
    control->ModifyStyle(0, DTS_UPDOWN);
    recorder.looks.clear();
    // The same point made the button hot in the hover test; with DTS_UPDOWN set it must change and
    // draw nothing.
    control->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(110, 10));
    EXPECT_FALSE(control->IsHot());
    EXPECT_TRUE(recorder.looks.empty());
}

using KitGroupBox = KitTesting::KitProbeTest;

TEST_F(KitGroupBox, FrameSitsHalfALineDownAndTheCaptionKeepsItsMargin)
{
    const COLORREF frame = RGB(0x80, 0x82, 0x87), back = RGB(0xF5, 0xF5, 0xF7);
    // Both rounds use the same points, so the effect of the caption on the line stands out from
    // the frame itself.
    for (const bool withText : {false, true}) {
        GroupBox box(RGB(0x27, 0x2B, 0x40), frame, back);
        // BS_RIGHT puts the caption at the right end, where its margin can be measured from a
        // known edge whatever the width of the text.
        ASSERT_TRUE(box.CreateEx(0, u"Button", withText ? u"Chapters" : u"", WS_POPUP | BS_GROUPBOX | BS_RIGHT, 0, 0,
                                 160, 60, nullptr, nullptr));
        HDC screen = ::GetDC(nullptr);
        CDC dc;
        dc.Attach(::CreateCompatibleDC(screen));
        CBitmap bitmap;
        bitmap.CreateBitmap32(160, 60);
        HGDIOBJ old = dc.SelectObject(&bitmap);
        // Any pixel that DrawGroup leaves alone reads as the background colour.
        dc.FillSolidRect(0, 0, 160, 60, back);
        SIZE r{};
        ::GetTextExtentPoint32W(dc.m_hDC, u"R", 1, &r);
        box.DrawGroup(&dc, CRect(0, 0, 160, 60));
        // Half the height of a text line in the DC's font: a height of 16 would put the frame's
        // top line at row 8.
        const int top = r.cy / 2;
        EXPECT_EQ(dc.GetPixel(80, top - 1), back) << withText;
        EXPECT_EQ(dc.GetPixel(2, top), frame) << withText << " the chamfered corner begins at left + 2";
        EXPECT_EQ(dc.GetPixel(1, top), back) << withText;
        EXPECT_EQ(dc.GetPixel(152, top), frame) << withText << " the line 7 pixels from the right";
        EXPECT_EQ(dc.GetPixel(20, top), frame) << withText;
        if (withText) {
            // The caption's rectangle ends 7 from the edge and its text 2
            // before that: the opaque text hides the line up to there.
            EXPECT_NE(dc.GetPixel(150, top), frame);
            // The text ends at 160 - 7 - 2 = 151, so column 150 is the last one it hides and the
            // line shows again from 151.
            EXPECT_EQ(dc.GetPixel(151, top), frame);
        } else {
            EXPECT_EQ(dc.GetPixel(151, top), frame);
        }
        // The bitmap has to be out of the DC before either is deleted.
        dc.SelectObject(old);
        dc.DeleteDC();
        ::ReleaseDC(nullptr, screen);
        box.DestroyWindow();
    }
}

// The samples at (0, 0) and (1, 1) expect the same picture, so both rows of the border must come
// from the corner bitmap.
TEST(KitEditProbe, NinePartBorder)
{
    // A client edge of 2 pixels: the frame's corners are the probe's 4 x 4
    // bitmaps, cut to the 2-pixel border.
    ExpectProbePixels("edit", {{0, 0, ProbePixel(234)}, {1, 1, ProbePixel(234)}, {60, 0, ProbePixel(233)},
                               {119, 23, ProbePixel(230)}, {0, 12, ProbePixel(231)}});
}

} // namespace
