// The capture screen inside the program, headless, over the hub of fakes
// and a scripted device manager, for what the simulated decks cannot stage
// or do not show: commands routed to the camcorder, completions in every
// order, dropped frames, stored settings, the step's own buttons, and
// closing while a command hangs.
#include "../ShellFixture.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "Base/Utf8.h"
#include "CaptureFixture.h"
#include "Utility/LUnique.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/RegisteredMessages.h"
#include "dcaro-e/ShellIds.h"
#include "dcaro-e/TapewellView.h"

namespace EditShellTest {
namespace {

using namespace Varnis;
using namespace Varnis::Tapewell;
using CaptureTest::ScriptedDevices;
using Discaro::User::Testing::ExpectMatchesReference;

TEST_F(CaptureScreen, TransportAcceleratorsAndButtonsReachTheCamcorder)
{
    // The calls are not cleared between the two loops, so each count builds up: the menu command
    // gives 1, and the panel button for Play, Pause or StepReverse makes it 2.
    Open();
    Connect();
    const std::pair<int, const char*> commands[] = {{32787, "Play"},        {32789, "Pause"},
                                                    {32788, "Stop"},        {32791, "Rewind"},
                                                    {32790, "FastForward"}, {32792, "StepForward"},
                                                    {32793, "StepReverse"}};
    for (const auto& [command, call] : commands) {
        view->SendMessage(WM_COMMAND, static_cast<WPARAM>(command), 0);
        Settle();
        EXPECT_EQ(devices.Count(call), 1) << command;
    }
    const std::pair<int, const char*> buttons[] = {{kPlay, "Play"}, {kPause, "Pause"}, {kStepReverse, "StepReverse"}};
    for (const auto& [id, call] : buttons) {
        panel->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        Settle();
        EXPECT_EQ(devices.Count(call), 2) << id;
    }
    // The tab of the page shown sends nothing; the analog tab finds no TV
    // software and the camcorder page stays, still connected.
    devices.ClearCalls();
    // The calls were cleared above, so the empty list at the end covers these two clicks alone.
    panel->SendMessage(WM_COMMAND, MAKEWPARAM(kLanexTab, BN_CLICKED), 0);
    panel->SendMessage(WM_COMMAND, MAKEWPARAM(kAnalogTab, BN_CLICKED), 0);
    Settle();
    EXPECT_EQ(view->GetInputSource(), 0);
    EXPECT_EQ(panel->GetDevicePage(), 0);
    EXPECT_TRUE(view->IsConnected());
    EXPECT_TRUE(devices.Calls().empty());
}

TEST_F(CaptureScreen, AutomaticCaptureEndsOnlyWhenEveryStartedFileArrived)
{
    Open();
    Connect();
    Send(WM_VARNIS_VIDEO_CAPTURING_AUTO_CAPTURE);
    const std::string file = hives->root + "/capture/auto.dv";
    // The temporary stream closes at the end of this statement, so the file exists with its two
    // bytes before any event names it.
    std::ofstream(file) << "dv";
    // Two starts are announced but only one file is reported before the first completion, so the
    // screen has to weigh started files against arrived ones instead of trusting the completion
    // event.
    devices.Fire(LCapturingEvent(TAPEWELL_EVENT_FILE_STARTED));
    devices.Fire(LCapturingEvent(TAPEWELL_EVENT_FILE_STARTED));
    devices.Fire(LCapturingEvent(LString(Utf8ToUtf16(file).c_str()), 1000L, false));
    LCapturingEvent complete(TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE);
    complete.SetCapturingCompleteCause(LCapturingEvent::CAPTURING_COMPLETE_NORMAL);
    devices.Fire(complete);
    Settle();
    // One file is still missing: nothing ends, nothing is handed over.
    EXPECT_TRUE(view->IsAutoCaptureRunning());
    EXPECT_EQ(hub->Ledger().Count("Cutlane.CreateCutsWithSuperChapter"), 0);
    // This path ("auto.dv2") is never written to disk: it is the report of the second file that
    // makes the count two of two, after which the same completion ends the capture.
    devices.Fire(LCapturingEvent(LString(Utf8ToUtf16(file + "2").c_str()), 1001L, false));
    devices.Fire(complete);
    Settle();
    EXPECT_FALSE(view->IsAutoCaptureRunning());
    EXPECT_EQ(hub->Ledger().Count("Cutlane.CreateCutsWithSuperChapter"), 1);
    // One box for two completion events: the completion that came too early must not have shown
    // it.
    EXPECT_EQ(shown, (std::vector<UINT>{20030}));
}

// The captured time counts on while a capture runs, from its first file's
// start, and stands still once it ended.
TEST_F(CaptureScreen, TheCapturedTimeMovesWhileACaptureRuns)
{
    Open();
    Connect();
    CWnd& edit = view->GetEditPanel();
    // Reads the captured-time control of the edit panel afresh at each call, converted to UTF-8 so
    // that it can be searched with plain literals and printed on failure.
    const auto Counter = [&] {
        char16_t text[64] = {};
        ::GetWindowTextW(::GetDlgItem(edit.m_hWnd, 1088), text, 64);
        return Utf16ToUtf8(text);
    };
    // Taken before the capture and compared only at the end, to show that the frozen text is a
    // counted value and not the one the screen opened with.
    const std::string before = Counter();
    Send(WM_VARNIS_VIDEO_CAPTURING_AUTO_CAPTURE);
    ASSERT_TRUE(view->IsAutoCaptureRunning());
    devices.Fire(LCapturingEvent(TAPEWELL_EVENT_FILE_STARTED));
    Settle();
    // The advances add up: 1000 ms shows 0:00:01, another 4000 gives 0:00:05, and another 60000
    // makes 65 seconds, 0:01:05.
    struct Step {
        std::uint64_t advanceMs;
        const char* text;
    } steps[] = {{1000, "0:00:01"}, {4000, "0:00:05"}, {60000, "0:01:05"}};
    for (const Step& step : steps) {
        // Moves the program's own clock, so the minute passes without a real wait; Settle then
        // lets the screen act on it before the text is read.
        Discaro::Events::Clock::Advance(step.advanceMs);
        Settle();
        // Searches for the time instead of comparing the whole text, so anything else the control
        // shows around it does not matter.
        EXPECT_NE(Counter().find(step.text), std::string::npos) << Counter() << " after " << step.advanceMs;
    }
    // There is no Settle before the next check: the capture must already count as ended when Send
    // returns.
    Send(WM_VARNIS_VIDEO_CAPTURING_AUTO_CAPTURE_STOP);
    EXPECT_FALSE(view->IsAutoCaptureRunning());
    const std::string stopped = Counter();
    // A counter still running would go from 0:01:05 to 0:01:10 here.
    Discaro::Events::Clock::Advance(5000);
    Settle();
    EXPECT_EQ(Counter(), stopped);
    EXPECT_NE(before, stopped);
}

TEST_F(CaptureScreen, DroppedFramesStopOnlyAnMpegCaptureAndTurnMpegCaptureOff)
{
    Open();
    Connect();
    // Setting a check mark from code neither sends a click nor clears the other radio button, so
    // both are set by hand.
    panel->GetManualRadio().SetCheck(BST_CHECKED);
    panel->GetAutoRadio().SetCheck(BST_UNCHECKED);
    // The plain pass has to come first: shown is not cleared between passes, so it is empty for
    // the first and holds just 30026 after the second.
    for (const bool mpeg : {false, true}) {
        SCOPED_TRACE(mpeg);
        LUnique::GetInstance()->UseMpegCaptureWhenEditMode(mpeg);
        devices.ClearCalls();
        Send(WM_VARNIS_VIDEO_CAPTURING_MANUAL_CAPTURE);
        ASSERT_TRUE(view->IsManualCaptureRunning());
        // The expected text has to match what ScriptedDevices::SetCaptureMode records, mode and
        // then rate: the movie bit rate for MPEG, zero otherwise.
        EXPECT_EQ(devices.Count(mpeg ? "SetCaptureMode 1 " + std::to_string(view->GetFacade().GetMovieBitRate())
                                     : "SetCaptureMode 0 0"),
                  1);
        devices.Fire(LCapturingEvent(TAPEWELL_EVENT_FRAMES_DROPPED));
        Settle();
        EXPECT_EQ(view->IsManualCaptureRunning(), !mpeg);
        EXPECT_EQ(devices.Count("StopCapture"), mpeg ? 1 : 0);
        EXPECT_EQ(shown, mpeg ? std::vector<UINT>{30026} : std::vector<UINT>{});
        // The plain capture survives the dropped frames, so it is stopped here; otherwise the MPEG
        // pass would begin with a capture still running. The StopCapture count above was read
        // before this.
        if (!mpeg) Send(WM_VARNIS_VIDEO_CAPTURING_MANUAL_CAPTURE_STOP);
    }
    // The last pass switched the setting on, so finding it off shows that the dropped frames
    // cleared it.
    EXPECT_FALSE(LUnique::GetInstance()->ShouldUseMpegCaptureWhenEditMode());
}

TEST_F(CaptureScreen, AProjectInMpeg1ModeTakesNoCapture)
{
    Open();
    Connect();
    // The answer is changed only after connecting, so the refusal comes from the capture commands
    // and not from a failed connection.
    hub->Ledger().SetAnswer("Authorly.IsMpeg1Mode", 1);
    devices.ClearCalls();
    Send(WM_VARNIS_VIDEO_CAPTURING_AUTO_CAPTURE);
    Send(WM_VARNIS_VIDEO_CAPTURING_MANUAL_CAPTURE);
    EXPECT_FALSE(view->IsCaptureRunning());
    // One box for each of the two commands. The manager sees neither of them, not even a
    // SetCaptureMode.
    EXPECT_EQ(shown, (std::vector<UINT>{20039, 20039}));
    EXPECT_TRUE(devices.Calls().empty());
}

TEST_F(CaptureScreen, StoredSettingsChooseThePageAndTheRewindBoxAndAreWrittenOnExit)
{
    const char16_t* tapewell = u"Software\\Tervane\\Discaro\\1.3\\Tapewell";
    const char16_t* general = u"Software\\Tervane\\Discaro\\1.3\\General";
    // An empty optional leaves the value out of the registry, which is a different case from
    // storing 0. The source is the page expected after opening, with -1 for a stored number that
    // names no page.
    struct Case {
        const char* name;
        std::optional<std::uint32_t> device, rewind;
        int source;
        bool ticked;
    } const cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, 0, true},
        // The TV software cannot be reached: its page falls back to the
        // camcorder's.
        {"analog page, rewind off", 1u, 0u, 0, false},
        {"unknown page", 7u, 1u, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Discaro::Registry::Store user = hives->User();
        // Closing the screen writes both values, so what the previous case left has to go before
        // this one is set up.
        user.DeleteValue(tapewell, u"CurrentDevice");
        user.DeleteValue(general, u"FirstRewind");
        if (c.device) SettingsTest::PutDword(user, tapewell, u"CurrentDevice", *c.device);
        if (c.rewind) SettingsTest::PutDword(user, general, u"FirstRewind", *c.rewind);
        Open();
        EXPECT_EQ(view->GetInputSource(), c.source);
        EXPECT_EQ(panel->GetCheckBox().GetCheck() == BST_CHECKED, c.ticked);
        // Read while the screen is still open: with nothing stored, opening alone must already
        // have written the default of 1.
        EXPECT_EQ(SettingsTest::GetDword(user, general, u"FirstRewind"),
                  c.rewind ? *c.rewind : 1u);
        // The box is flipped so that the value found after Close can only come from the box. In
        // the second case the stored 0 leaves it clear, it is ticked here, and 1 is expected.
        panel->GetCheckBox().SetCheck(c.ticked ? BST_UNCHECKED : BST_CHECKED);
        Close();
        // All three cases end with 0, including the stored 7 that opened with source -1; the
        // analog input is not written at all.
        EXPECT_EQ(SettingsTest::GetDword(user, tapewell, u"CurrentDevice"), 0u);
        EXPECT_EQ(SettingsTest::GetDword(user, tapewell, u"CurrentAnalogVideoInput"), std::nullopt);
        EXPECT_EQ(SettingsTest::GetDword(user, general, u"FirstRewind"),
                  c.ticked ? 0u : 1u);
    }
}

TEST_F(CaptureScreen, TheNextButtonGoesToTheWriterUnlessTheProjectUsesPhotos)
{
    Open();
    // What the step panel posts to the frame, taken from the queue.
    const auto asked = [this](bool photos) {
        hub->Ledger().SetAnswer("Authorly.ShouldUsePhotoContent", photos ? 1 : 0);
        view->GetStepPanel().SendMessage(WM_COMMAND, MAKEWPARAM(1040, BN_CLICKED), 0);
        std::vector<std::pair<UINT, WPARAM>> posted;
        MSG m;
        // Messages are removed from the queue before the frame can handle them, so no step change
        // happens and the same panel can be asked a second time. Registered window messages start
        // at 0xC000; the filter below drops everything lower.
        while (PeekMessageW(&m, Frame()->m_hWnd, 0, 0, PM_REMOVE))
            if (m.message >= 0xC000) posted.emplace_back(m.message, m.wParam);
        return posted;
    };
    EXPECT_EQ(asked(false), (std::vector<std::pair<UINT, WPARAM>>{{WM_VARNIS_DVD_WRITER_VIEW, 1}}));
    EXPECT_EQ(asked(true), (std::vector<std::pair<UINT, WPARAM>>{{WM_VARNIS_STILL_IMPORT_VIEW, 0}}));
}

TEST_F(CaptureScreen, TheDiskWatchAsksForTheDiscFillAtOnceAndEveryFiveSeconds)
{
    Open();
    // Opening may ask more than once, so the later counts are relative to this one: each step of
    // 5000 ms must add exactly one.
    const int atStart = hub->Ledger().Count("Authorly.GetDiscCapacity");
    EXPECT_GE(atStart, 1);
    for (int tick = 1; tick <= 2; ++tick) {
        Discaro::Events::Clock::Advance(5000);
        Settle();
        EXPECT_EQ(hub->Ledger().Count("Authorly.GetDiscCapacity"), atStart + tick);
    }
}

TEST_F(CaptureScreen, ALayoutChangePutsEveryPanelInItsCompactPlace)
{
    Open();
    const StepViewEntry* entry = StepViewTable::Find(ShellIds::kCaptureView);
    ASSERT_NE(entry, nullptr);
    // The layout is changed through the step table's entry for this view and not by calling the
    // view directly; the mode is set before changeMode is called.
    entry->setLayoutMode(*view, 1);
    entry->changeMode(*view);
    CRect rect;
    view->GetWindowRect(&rect);
    EXPECT_EQ(rect.Size(), CSize(794, 451));
    // The expected places come from the rectangle builder, so what is tested is that the view puts
    // each panel where the builder says.
    std::array<RECT, 6> want{};
    TapewellC1RectBuilder().GetScreenRects(want);
    // The order must be that of the builder's rectangles, since the two arrays are compared index
    // by index.
    CWnd* const panels[6] = {&view->GetTitleText(), &view->GetControlPanel(), &view->GetMaterialHost(),
                             &view->GetClipHost(), &view->GetEditPanel(), &view->GetStepPanel()};
    for (std::size_t i = 0; i < 6; ++i) {
        panels[i]->GetWindowRect(&rect);
        // GetWindowRect gives screen coordinates, while the builder's rectangles are compared
        // relative to the view's client area.
        view->ScreenToClient(&rect);
        EXPECT_EQ(rect, CRect(want[i])) << i;
    }
}

TEST_F(CaptureScreen, TheFrameWillNotCloseWhileACaptureRuns)
{
    Open();
    Connect();
    Send(WM_VARNIS_VIDEO_CAPTURING_AUTO_CAPTURE);
    ASSERT_TRUE(view->IsCaptureRunning());
    // Sent and not posted, so the frame has dealt with the close request before this returns.
    Frame()->SendMessage(WM_CLOSE, 0, 0);
    Settle();
    EXPECT_NE(app->m_pMainWnd->m_hWnd, nullptr);
    EXPECT_EQ(BoxIds(), std::vector<UINT>{20007});
}

// The tape check's event starts the capture from the package's thread; the
// camcorder takes its time. Closing the program waits for that command and
// for the event's delivery, and nothing is touched after it is freed.
TEST_F(CaptureScreen, ClosingWhileACommandHangsWaitsForIt)
{
    Open();
    Connect();
    // Must come before the event: a start that is not held could return before the window is
    // destroyed, and nothing would be left to wait for.
    devices.HoldStart();
    devices.Fire(LCapturingEvent(0u, false, false, false));
    while (!devices.IsStarting()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::atomic<bool> released{false};
    // The release needs its own thread because this one is busy in DestroyWindow. The flag is set
    // before the start is let go, so a DestroyWindow that waited for the command returns with it
    // true; one that did not would come back well within the 300 ms and find it false.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        released = true;
        devices.ReleaseStart();
    });
    app->m_pMainWnd->DestroyWindow();
    EXPECT_TRUE(released);
    releaser.join();
    devices.thread.Drain();
    Pump();
    // Disconnect as the last entry shows that the late start led to no further command once the
    // screen had gone.
    EXPECT_EQ(devices.Calls().back(), "Disconnect");
}

} // namespace
} // namespace EditShellTest
