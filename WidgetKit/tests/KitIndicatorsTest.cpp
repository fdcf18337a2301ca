// The statics every screen shares: which bitmap each indicator state shows
// and which states it ignores, the animation's frames and captions, the
// tool tip's settings, the frame static's repaint of its top child.
#include <gtest/gtest.h>

#include "KitTestSupport.h"
#include "Mfc/AfxFormView.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/Indicators.h"

namespace {

using KitTesting::ExpectProbePixels;
using KitTesting::ProbePixel;
using KitTesting::Rgb;

// Each test gets a popup host window, and Make hangs the control under test in it as a child
// Static. Pictures are compared by handle, the one the control holds against the one BitmapFactory
// gives for an id, so no pixels need reading.
class KitIndicators : public KitTesting::KitProbeTest {
protected:
    void SetUp() override
    {
        KitProbeTest::SetUp();
        ASSERT_TRUE(host.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 200, nullptr, nullptr));
    }
    void TearDown() override
    {
        // The reverse of SetUp: the host goes while the base fixture still stands. The controls
        // are locals of the test bodies and are gone before this runs.
        host.DestroyWindow();
        KitProbeTest::TearDown();
    }
    // ASSERT_TRUE needs a void function, so the control comes in by reference. On failure it
    // leaves Make only, and the test body runs on.
    template <typename Control>
    void Make(Control& control, DWORD style = 0, LPCWSTR text = u"")
    {
        ASSERT_TRUE(control.Create(u"Static", text, WS_CHILD | WS_VISIBLE | style, CRect(0, 0, 320, 96), &host, 1));
    }
    static HGDIOBJ Shown(CStatic& control) { return reinterpret_cast<HGDIOBJ>(control.GetBitmap()); }
    // The result is dereferenced at once, so the id must be one the factory can load.
    static HGDIOBJ Bitmap(unsigned id) { return BitmapFactory::GetBitmap(id)->m_hObject; }
    CWnd host;
};

TEST_F(KitIndicators, DiskStatesOutsideZeroToTenAreIgnored)
{
    HddIndicator disk;
    Make(disk, SS_BITMAP | SS_CENTERIMAGE);
    // The steps run in order on one control, and an ignored state must leave what the step before
    // it set. State 0 shows 431; 11 and -1 keep both state 0 and 431; 10 gives 431 + 10 = 441 and
    // 7 gives 438.
    const struct {
        int state;
        int expectState;
        unsigned shows; // 0: nothing was set
    } steps[] = {{0, 0, 431}, {11, 0, 431}, {-1, 0, 431}, {10, 10, 441}, {7, 7, 438}};
    for (const auto& s : steps) {
        disk.SetState(s.state);
        EXPECT_EQ(disk.GetState(), s.expectState) << s.state;
        EXPECT_EQ(Shown(disk), Bitmap(s.shows)) << s.state;
    }
    // The same state again sends nothing: an image taken away stays away.
    disk.SetBitmap(nullptr);
    disk.SetState(7);
    // Had the second 7 been carried out, 438 would be back here.
    EXPECT_EQ(Shown(disk), nullptr);
}

TEST_F(KitIndicators, DiscStatesAreClampedAndAboveTenUseTheOverCapacitySet)
{
    DvdIndicator disc;
    Make(disc, SS_BITMAP | SS_CENTERIMAGE);
    // Up to ten the picture is 420 plus the state, above ten it is 910 plus the state. So 11 gives
    // 921, and 25 is cut to 20 and gives 930. The -4 is raised to 0 and keeps 420.
    const struct {
        int state, expectState;
        unsigned shows;
    } steps[] = {{0, 0, 420}, {-4, 0, 420}, {10, 10, 430}, {11, 11, 921}, {25, 20, 930}, {3, 3, 423}};
    for (const auto& s : steps) {
        disc.SetState(s.state);
        EXPECT_EQ(disc.GetState(), s.expectState) << s.state;
        EXPECT_EQ(Shown(disc), Bitmap(s.shows)) << s.state;
    }
    // The table ended at state 3, so this first brings the disc to 20. Only then can 30 show that
    // the comparison with the current state comes after the clamping.
    disc.SetState(25);
    disc.SetBitmap(nullptr);
    disc.SetState(30); // clamps to the current 20: nothing happens
    EXPECT_EQ(Shown(disc), nullptr);
}

TEST_F(KitIndicators, TheFirstStateAfterConstructionIsShown)
{
    HddIndicator disk;
    DvdIndicator disc;
    // 100 lies outside both ranges, 0 to 10 and 0 to 20. The first SetState(0) therefore differs
    // from the current state and is not dropped as a repeat, which would leave the control without
    // a picture.
    EXPECT_EQ(disk.GetState(), 100);
    EXPECT_EQ(disc.GetState(), 100);
    Make(disk, SS_BITMAP);
    disk.SetState(0);
    EXPECT_EQ(Shown(disk), Bitmap(431));
}

TEST_F(KitIndicators, AnimationFramesCycleWithinTheirPhase)
{
    WorkingAnimation animation;
    Make(animation);
    // The ids by frame number for each phase. They do not run in sequence, so the order here is
    // what is being tested.
    const unsigned stopped[] = {804, 800, 801};
    const unsigned running[] = {802, 803, 799};
    // Four passes over three frames: i = 3 expects frame 0 again, which proves the wrap. The
    // fourth Step then leaves frame 1, which the checks after the loop rely on.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(animation.GetCurrentBitmap()->m_hObject, Bitmap(stopped[i % 3])) << i;
        animation.Step();
    }
    // Stop while stopped keeps the frame; Start begins at frame 0.
    ASSERT_EQ(animation.GetFrame(), 1);
    animation.Stop();
    EXPECT_EQ(animation.GetFrame(), 1);
    animation.Start();
    EXPECT_TRUE(animation.IsRunning());
    EXPECT_EQ(animation.GetFrame(), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(animation.GetCurrentBitmap()->m_hObject, Bitmap(running[i]));
        animation.Step();
    }
    // The three steps above came round to frame 0. One more makes it 1, so that a Start which
    // wrongly began again would be seen.
    animation.Step();
    animation.Start(); // already running: the frame stays
    EXPECT_EQ(animation.GetFrame(), 1);
    animation.Stop();
    // Stop while running does go back to frame 0, unlike Stop while stopped.
    EXPECT_EQ(animation.GetFrame(), 0);
    EXPECT_FALSE(animation.IsRunning());
}

TEST_F(KitIndicators, StyleOneHasNoRightCaptionSoNeverTheSmallerFont)
{
    WorkingAnimation animation;
    Make(animation);
    EXPECT_EQ(animation.GetLeftCaption(), u"Preparing");
    EXPECT_EQ(animation.GetRightCaption(), u"Writing");
    HDC dc = ::GetDC(animation.m_hWnd);
    EXPECT_FALSE(WorkingAnimation::NeedsSmallerFont(dc, animation.GetRightCaption()));
    animation.SetStyle(1);
    // With style 1 the right caption is empty and there is nothing to measure. Style 2 brings the
    // caption back, so the style chooses the text at each call and does not erase it.
    EXPECT_TRUE(animation.GetRightCaption().IsEmpty());
    EXPECT_FALSE(WorkingAnimation::NeedsSmallerFont(dc, animation.GetRightCaption()));
    animation.SetStyle(2);
    EXPECT_EQ(animation.GetRightCaption(), u"Writing");
    ::ReleaseDC(animation.m_hWnd, dc);
}

TEST_F(KitIndicators, ARightCaptionWiderThanItsCellAsksForTheSmallerFont)
{
    WorkingAnimation animation;
    Make(animation);
    HDC dc = ::GetDC(animation.m_hWnd);
    ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    // The same DC and font serve both calls, so only the length of the text can make the answers
    // differ.
    EXPECT_TRUE(WorkingAnimation::NeedsSmallerFont(dc, u"Writing the finished disc image to the drive now"));
    EXPECT_FALSE(WorkingAnimation::NeedsSmallerFont(dc, u"Writing"));
    ::ReleaseDC(animation.m_hWnd, dc);
}

TEST_F(KitIndicators, TheFrameStaticRepaintsItsTopChild)
{
    StimulateTopWindowStatic frame;
    Make(frame);
    CWnd child;
    // The child starts at 10,10, clear of the 5 by 5 corner invalidated below. Its update area can
    // then come only from the frame's own painting, not from an overlap.
    ASSERT_TRUE(child.Create(u"Static", u"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 50, 50), &frame, 2));
    ::UpdateWindow(host.m_hWnd);
    ::ValidateRect(child.m_hWnd, nullptr);
    RECT update{};
    // The child must start with nothing to repaint, or the last check would pass without the frame
    // doing anything.
    ASSERT_FALSE(::GetUpdateRect(child.m_hWnd, &update, FALSE));
    ::InvalidateRect(frame.m_hWnd, CRect(0, 0, 5, 5), FALSE);
    ::UpdateWindow(frame.m_hWnd);
    EXPECT_TRUE(::GetUpdateRect(child.m_hWnd, &update, FALSE));
}

TEST_F(KitIndicators, TheToolTipShowsAtOnceForLongInTheKitsColours)
{
    CToolTip tip;
    ASSERT_TRUE(tip.Create(&host));
    // The times are in milliseconds: the tip stays for 30 seconds and appears with no delay.
    EXPECT_EQ(tip.SendMessage(TTM_GETDELAYTIME, TTDT_AUTOPOP), 30000);
    EXPECT_EQ(tip.SendMessage(TTM_GETDELAYTIME, TTDT_INITIAL), 0);
    EXPECT_EQ(tip.SendMessage(TTM_GETDELAYTIME, TTDT_RESHOW), 0);
    EXPECT_EQ(tip.SendMessage(TTM_GETMAXTIPWIDTH), 500);
    EXPECT_EQ(static_cast<COLORREF>(tip.SendMessage(TTM_GETTIPBKCOLOR)), RGB(245, 245, 247));
    EXPECT_EQ(static_cast<COLORREF>(tip.SendMessage(TTM_GETTIPTEXTCOLOR)), RGB(39, 43, 64));

    CWnd control;
    ASSERT_TRUE(control.Create(u"Static", u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 20, 20), &host, 3));
    // Five characters are far below 500, so the width stays as it was.
    EXPECT_TRUE(tip.AddTool(&control, u"Hello"));
    EXPECT_EQ(tip.SendMessage(TTM_GETMAXTIPWIDTH), 500);
    // A string longer in characters than the width raises the width to its length.
    tip.SendMessage(TTM_SETMAXTIPWIDTH, 0, 4);
    EXPECT_TRUE(tip.AddTool(&control, KitIds().workingLeftCaption));
    EXPECT_EQ(tip.SendMessage(TTM_GETMAXTIPWIDTH), 9); // "Preparing"
    tip.DestroyWindow();
}

// Each entry is a point and the colour expected there. State 25 must show 930 here as well, the
// picture of the clamped state 20.
TEST(KitIndicatorsProbe, IndicatorsAndTitleDrawTheirBitmaps)
{
    ExpectProbePixels("dvdindicator-25", {{20, 20, ProbePixel(930)}});
    ExpectProbePixels("dvdindicator-7", {{20, 20, ProbePixel(427)}});
    ExpectProbePixels("hddindicator-7", {{20, 20, ProbePixel(438)}});
    ExpectProbePixels("viewtitle-icon", {{150, 5, ProbePixel(466)}, {150, 20, Rgb(128, 130, 135)}, {299, 29, Rgb(128, 130, 135)}});
    // Running: the second frame of the running set under the captions.
    ExpectProbePixels("working-running", {{5, 5, ProbePixel(803)}, {160, 40, ProbePixel(803)}});
}

} // namespace
