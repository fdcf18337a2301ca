// The step transition: the records queued for every way between steps,
// nothing at all without the switch in the store, the phases through the
// two timers with the layered windows composed on the headless screen
// (reference pictures of ticks 0, 4 and 9), and the switching flag held
// until the end.
#include "ShellFixture.h"
#include "User/UserBackend.h"
#include "User/testing/Headless.h"
#include "WidgetKit/RegisteredMessages.h"
#include "dcaro-e/ShellIds.h"

namespace EditShellTest {
namespace {

using namespace Varnis;
using namespace Varnis::ShellIds;
using Step = CMainFrame::TransitionStep;

// Read when asked: the messages are registered while the program starts.
UINT StepMessage(int step)
{
    const UINT messages[7] = {WM_VARNIS_START_VIEW,        WM_VARNIS_VIDEO_CAPTURING_VIEW, WM_VARNIS_MOVIE_EDIT_VIEW,
                              WM_VARNIS_STILL_IMPORT_VIEW, WM_VARNIS_STILL_EDIT_VIEW,      WM_VARNIS_DVD_WRITER_VIEW,
                              WM_VARNIS_DVD_MENU_VIEW};
    return messages[step];
}

class EditCommandsTransition : public ViewsShellTest {
protected:
    void Go(CMainFrame* frame, int step)
    {
        frame->PostMessage(StepMessage(step), 1, 0);
        Pump();
        ASSERT_EQ(frame->GetCurrentStep(), step);
    }
    std::vector<Step> Queue(CMainFrame* frame, int target)
    {
        frame->ClearTransitionQueue();
        using Builder = void (CMainFrame::*)();
        const Builder builders[7] = {&CMainFrame::QueueStartTransition,       &CMainFrame::QueueCaptureTransition,
                                     &CMainFrame::QueueMovieEditTransition,   &CMainFrame::QueueStillImportTransition,
                                     &CMainFrame::QueueStillEditTransition,   &CMainFrame::QueueWriteTransition,
                                     &CMainFrame::QueueDvdMenuTransition};
        (frame->*builders[target])();
        std::vector<Step> queued(frame->GetTransitionQueue().begin(), frame->GetTransitionQueue().end());
        frame->ClearTransitionQueue();
        return queued;
    }
    int Ticks(CMainFrame* frame, UINT_PTR timer, int most)
    {
        int n = 0;
        for (; n < most && frame->IsTransitionRunning(); ++n) frame->SendMessage(WM_TIMER, timer, 0);
        return n;
    }
};

TEST_F(EditCommandsTransition, EveryWayQueuesItsRecords)
{
    // Pictures: capture 886, DVD menu 887, write 888, movie edit 889,
    // start 890, still edit 891, still import 892.
    const Step l = {10, 0, 0, 30}, r = {-10, 0, 0, 30}, up = {0, 10, 0, 30}, down = {0, -10, 0, 30};
    auto at = [](Step s, int picture) {
        s.bitmapId = picture;
        return s;
    };
    using Q = std::vector<Step>;
    // [to][from]: from none yet, start, capture, movie edit, still import,
    // still edit, write, DVD menu.
    const Q expected[7][8] = {
        {{at(l, 890)}, {}, {at(l, 890)}, {at(up, 886), at(l, 890)}, {at(l, 890)}, {at(up, 892), at(l, 890)},
         {at(l, 890)}, {at(up, 888), at(l, 890)}},
        {{}, {at(r, 886)}, {}, {at(up, 886)}, {at(l, 886)}, {at(up, 892), at(l, 886)}, {at(l, 886)},
         {at(up, 887), at(l, 886)}},
        {{}, {}, {at(down, 889)}, {}, {}, {}, {}, {}},
        {{}, {at(r, 892)}, {at(r, 892)}, {at(up, 886), at(r, 892)}, {}, {at(up, 892)}, {at(l, 892)},
         {at(up, 888), at(l, 892)}},
        {{}, {}, {}, {}, {at(down, 891)}, {}, {}, {}},
        {{}, {at(r, 888)}, {at(r, 888)}, {at(up, 886), at(r, 888)}, {at(r, 888)}, {at(up, 892), at(r, 888)}, {},
         {at(up, 888)}},
        {{}, {}, {}, {}, {}, {}, {at(down, 887)}, {}},
    };
    ASSERT_TRUE(Start());
    CMainFrame* frame = Frame();
    for (int to = 0; to < 7; ++to) EXPECT_EQ(Queue(frame, to), expected[to][0]) << "to " << to << " from none";
    Pump();
    for (int from = 0; from < 7; ++from) {
        for (int to = 0; to < 7; ++to) {
            if (to == from) continue;
            Go(frame, from);
            EXPECT_EQ(Queue(frame, to), expected[to][from + 1]) << "to " << to << " from " << from;
        }
    }
    // The compact layout's pictures are 17 further; the backdrop stays.
    frame->DestroyWindow();
    Pump();
    Exit();
    Discaro::User::SetHeadlessScreen(1024, 600);
    NewApp();
    ASSERT_TRUE(Start());
    Pump();
    Go(Frame(), kStepDvdMenu);
    EXPECT_EQ(Queue(Frame(), kStepCapture), (Q{at(up, 904), at(l, 903)}));
}

TEST_F(EditCommandsTransition, WithoutTheSwitchNothingIsMade)
{
    SetGeneralDword(u"ActivateAnimation", 2);
    ASSERT_TRUE(Start());
    Pump();
    CMainFrame* frame = Frame();
    frame->PostMessage(WM_VARNIS_VIDEO_CAPTURING_VIEW, 0, 0);
    Pump();
    EXPECT_EQ(frame->GetCurrentStep(), kStepCapture);
    EXPECT_FALSE(frame->IsTransitionRunning());
    EXPECT_FALSE(frame->IsSwitching());
    EXPECT_TRUE(frame->GetTransitionQueue().empty());
    for (const char16_t* name : {u"Before", u"Beta", u"After"}) EXPECT_EQ(frame->GetTransitionWindow(name), nullptr);
}

TEST_F(EditCommandsTransition, TwoLegsFromMovieEditToStartWithTheSwitchHeld)
{
    ASSERT_TRUE(Start());
    Pump();
    CMainFrame* frame = Frame();
    Go(frame, kStepCapture);
    Go(frame, kStepMovieEdit);
    // The start screen's preview and music start once, when the
    // transition has ended.
    int previews = 0;
    StepViewEntry start = *StepViewTable::Find(kStartView);
    start.refreshThemePreview = [&previews](AbstractView&) { ++previews; };
    StepViewTable::Register(kStartView, start);
    SetGeneralDword(u"ActivateAnimation", 1);
    frame->PostMessage(WM_VARNIS_START_VIEW, 1, 0);
    Pump();
    ASSERT_TRUE(frame->IsTransitionRunning());
    EXPECT_EQ(previews, 0);
    EXPECT_TRUE(frame->IsSwitching());
    EXPECT_EQ(frame->GetCurrentStep(), kStepStart); // switched underneath
    EXPECT_NE(frame->GetTransitionWindow(u"Before"), nullptr);
    EXPECT_NE(frame->GetTransitionWindow(u"Beta"), nullptr);
    // A request meanwhile is lost.
    frame->PostMessage(WM_VARNIS_VIDEO_CAPTURING_VIEW, 0, 0);
    Pump();
    EXPECT_EQ(frame->GetCurrentStep(), kStepStart);
    // Slide-out: nine moving ticks, the phase ends on the tenth.
    EXPECT_EQ(Ticks(frame, 130, 3), 3); // not yet sliding in: nothing
    EXPECT_EQ(frame->GetTransitionProgress(), 0);
    EXPECT_EQ(Ticks(frame, 325, 10), 10);
    EXPECT_EQ(frame->GetTransitionWindow(u"Before"), nullptr);
    ASSERT_NE(frame->GetTransitionWindow(u"After"), nullptr);
    // Two legs of slide-in, ten ticks each, the last one ends it all.
    EXPECT_EQ(Ticks(frame, 130, 100), 20);
    EXPECT_FALSE(frame->IsTransitionRunning());
    EXPECT_EQ(previews, 1);
    EXPECT_FALSE(frame->IsSwitching());
    for (const char16_t* name : {u"Before", u"Beta", u"After"}) EXPECT_EQ(frame->GetTransitionWindow(name), nullptr);
    // The timers of a transition that already ended do nothing.
    frame->SendMessage(WM_TIMER, 130, 0);
    frame->PostMessage(WM_VARNIS_VIDEO_CAPTURING_VIEW, 0, 0);
    Pump();
    EXPECT_EQ(frame->GetCurrentStep(), kStepCapture);
}

TEST_F(EditCommandsTransition, TheTicksOnTheScreen)
{
    ASSERT_TRUE(Start());
    Pump();
    CMainFrame* frame = Frame();
    SetGeneralDword(u"ActivateAnimation", 1);
    frame->PostMessage(WM_VARNIS_VIDEO_CAPTURING_VIEW, 0, 0);
    Pump();
    ASSERT_TRUE(frame->IsTransitionRunning());
    for (int tick = 0; tick <= 9; ++tick) {
        if (tick == 0 || tick == 4 || tick == 9)
            Discaro::User::Testing::ExpectMatchesReference(nullptr, DISCARO_EDIT_SHELL_REFERENCES,
                                                           "slide-out-" + std::to_string(tick));
        frame->SendMessage(WM_TIMER, 325, 0); // the tenth ends the slide-out
    }
    EXPECT_NE(frame->GetTransitionWindow(u"After"), nullptr);
    frame->SendMessage(WM_TIMER, 325, 0); // late: nothing
    for (int tick = 0; tick <= 9; ++tick) {
        if (tick == 0 || tick == 4 || tick == 9)
            Discaro::User::Testing::ExpectMatchesReference(nullptr, DISCARO_EDIT_SHELL_REFERENCES,
                                                           "slide-in-" + std::to_string(tick));
        frame->SendMessage(WM_TIMER, 130, 0); // the tenth ends the transition
    }
    EXPECT_FALSE(frame->IsTransitionRunning());
}

} // namespace
} // namespace EditShellTest
