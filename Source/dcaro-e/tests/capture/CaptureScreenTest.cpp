// The capture screen inside the program, headless, over the hub of fakes
// and a scripted device manager: the step opens without a camcorder, a
// plugged camcorder connects, the panel follows its states, captures hand
// their files to the movie package, and closing waits for the worker.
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

TEST_F(CaptureScreen, OpensWithoutACamcorderInBothLayouts)
{
    struct Case {
        int screenHeight;
        int viewWidth, viewHeight;
        RECT controlPanel;
    } const cases[] = {{768, 1018, 610, {1, 42, 784, 436}}, {600, 794, 451, {1, 22, 592, 297}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screenHeight);
        Open(c.screenHeight);
        EXPECT_EQ(Frame()->GetCurrentStep(), kStepCapture);
        EXPECT_TRUE(view->IsWindowVisible());
        EXPECT_TRUE(boxes.empty());
        CRect rect;
        view->GetWindowRect(&rect);
        EXPECT_EQ(rect.Width(), c.viewWidth);
        EXPECT_EQ(rect.Height(), c.viewHeight);
        panel->GetWindowRect(&rect);
        view->ScreenToClient(&rect);
        EXPECT_EQ(rect, CRect(c.controlPanel));
        EXPECT_EQ(view->GetInputSource(), 0);
        EXPECT_EQ(panel->GetDevicePage(), 0);
        EXPECT_FALSE(view->IsConnected());
        EXPECT_EQ(view->GetPreviewPicture(), 20028u);
        for (int id : {kPlay, kPause, kStop, kFastForward, kRewind, kStepForward, kStepReverse, kAutoCapture})
            EXPECT_FALSE(Enabled(id)) << id;
        EXPECT_TRUE(Visible(kAutoCapture));
        EXPECT_FALSE(Visible(kManualCapture));
        EXPECT_TRUE(Enabled(kFileOpen));
        // It asked for a DV camcorder, then a Tapex one, each in both
        // systems (the second only to tell the user why).
        EXPECT_EQ(devices.Calls(), (std::vector<std::string>{"Connect 0 ntsc", "Connect 0 pal", "Connect 1 ntsc",
                                                             "Connect 1 pal"}));
        ExpectMatchesReference(view->m_hWnd, DISCARO_CAPTURE_REFERENCES,
                               c.screenHeight == 768 ? "capture-empty-normal" : "capture-empty-compact");
        app->m_pMainWnd->DestroyWindow();
        Pump();
        app->ExitInstance();
        devices.ClearCalls();
    }
}

TEST_F(CaptureScreen, APluggedCamcorderConnectsAndThePanelFollowsItsStates)
{
    Open();
    devices.transport = 3;
    devices.medium = 1;
    devices.kind = 1;
    Connect();
    EXPECT_EQ(view->GetConnectedDeviceKind(), 0);
    EXPECT_EQ(view->GetPreviewPicture(), 789u);
    EXPECT_EQ(devices.Count("AddListener"), 1);
    // The timecode timer shows the tape's position.
    Discaro::Events::Clock::Advance(250);
    Pump();
    char16_t text[32] = {};
    ::GetWindowTextW(panel->GetTimecodeText().m_hWnd, text, 32);
    EXPECT_EQ(std::u16string(text), u" 01:02:03:04");

    // Manual mode: the transport follows U, the capture button M.
    view->GetControlPanel().GetManualRadio().SetCheck(BST_CHECKED);
    view->GetControlPanel().GetAutoRadio().SetCheck(BST_UNCHECKED);
    Send(WM_VARNIS_VIDEO_CAPTURING_MANUAL_CAPTURE_RADIO);
    struct Row {
        const char* name;
        int code, value;
        bool transport, capture;
    } const rows[] = {
        {"stopped", 2, 3, true, true},
        {"playing", 2, 1, true, false},
        {"stream arrives", 5, 0, true, true},
        {"recording", 2, 4, false, false},
        {"no cassette", 3, 2, false, false},
        {"camera mode", 4, 0, false, true},
        {"stream stops", 6, 0, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        devices.SetState(row.code, row.value);
        Settle();
        for (int id : {kPlay, kPause, kStop, kFastForward, kRewind, kStepForward, kStepReverse})
            EXPECT_EQ(Enabled(id), row.transport) << id;
        EXPECT_EQ(Enabled(kManualCapture), row.capture);
    }
    // No cassette and no stream: the preview says so.
    EXPECT_EQ(view->GetPreviewPicture(), 20027u);
    devices.SetState(3, 1);
    devices.SetState(4, 1);
    devices.SetState(2, 3);
    Settle();

    // PLAY reaches the device and the transport picture follows it.
    Send(WM_VARNIS_VIDEO_CAPTURING_PLAY);
    EXPECT_EQ(devices.Count("Play"), 1);
    EXPECT_EQ(view->GetTransportState(), 1);
    EXPECT_EQ(panel->GetTransportPicture().GetBitmap(),
              static_cast<HBITMAP>(BitmapFactory::GetBitmap(535)->m_hObject));
}

TEST_F(CaptureScreen, ConnectedAndCapturingInBothLayouts)
{
    for (const auto& [height, layout] : {std::pair<int, const char*>{768, "normal"}, {600, "compact"}}) {
        SCOPED_TRACE(layout);
        Open(height);
        Connect();
        panel->GetManualRadio().SetCheck(BST_CHECKED);
        panel->GetAutoRadio().SetCheck(BST_UNCHECKED);
        Send(WM_VARNIS_VIDEO_CAPTURING_MANUAL_CAPTURE_RADIO);
        ExpectMatchesReference(view->m_hWnd, DISCARO_CAPTURE_REFERENCES, std::string("capture-connected-") + layout);
        Send(WM_VARNIS_VIDEO_CAPTURING_MANUAL_CAPTURE);
        ExpectMatchesReference(view->m_hWnd, DISCARO_CAPTURE_REFERENCES, std::string("capture-capturing-") + layout);
        Send(WM_VARNIS_VIDEO_CAPTURING_MANUAL_CAPTURE_STOP);
        app->m_pMainWnd->DestroyWindow();
        Pump();
        app->ExitInstance();
        devices.Unplug();
        devices.thread.Drain();
    }
}

TEST_F(CaptureScreen, TransportAcceleratorsAndButtonsReachTheCamcorder)
{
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
    panel->SendMessage(WM_COMMAND, MAKEWPARAM(kLanexTab, BN_CLICKED), 0);
    panel->SendMessage(WM_COMMAND, MAKEWPARAM(kAnalogTab, BN_CLICKED), 0);
    Settle();
    EXPECT_EQ(view->GetInputSource(), 0);
    EXPECT_EQ(panel->GetDevicePage(), 0);
    EXPECT_TRUE(view->IsConnected());
    EXPECT_TRUE(devices.Calls().empty());
}

TEST_F(CaptureScreen, TwoManualRecordingsBecomeOneSuperChapterOfFilesThatGoWithTheirCuts)
{
    Open();
    Connect();
    view->GetControlPanel().GetManualRadio().SetCheck(BST_CHECKED);
    view->GetControlPanel().GetAutoRadio().SetCheck(BST_UNCHECKED);
    Send(WM_VARNIS_VIDEO_CAPTURING_MANUAL_CAPTURE);
    EXPECT_TRUE(view->IsManualCaptureRunning());
    EXPECT_EQ(devices.Count("StartCapture"), 1);
    EXPECT_EQ(devices.Count("SetCaptureFolder"), 1);
    EXPECT_EQ(devices.Count("SetCaptureMode 0 0"), 1);
    EXPECT_FALSE(Enabled(kFileOpen));
    EXPECT_FALSE(Frame()->GetStepBar().IsWindowEnabled());
    EXPECT_FALSE(view->GetStepPanel().IsWindowEnabled());

    std::vector<std::string> files;
    for (int i = 0; i < 2; ++i) {
        files.push_back(hives->root + "/capture/take" + std::to_string(i) + ".dv");
        std::ofstream(files.back()) << "dv";
        devices.Fire(LCapturingEvent(TAPEWELL_EVENT_FILE_STARTED));
        devices.Fire(LCapturingEvent(LString(Utf8ToUtf16(files.back()).c_str()), 1000L + i, false));
    }
    Settle();
    // Collected while the capture runs; nothing handed over yet.
    EXPECT_EQ(view->GetCapturedCount(), 2u);
    EXPECT_EQ(hub->Ledger().Count("Cutlane.CreateCutsWithSuperChapter"), 0);
    Send(WM_VARNIS_VIDEO_CAPTURING_MANUAL_CAPTURE_STOP);
    EXPECT_EQ(devices.Count("StopCapture"), 1);
    EXPECT_EQ(hub->Ledger().Count("Cutlane.CreateCutsWithSuperChapter"), 1);
    EXPECT_EQ(view->GetCapturedCount(), 0u);
    EXPECT_EQ(view->GetStartedCount(), 0);
    // The fake movie package keeps no cut: both files went with the list.
    for (const std::string& file : files) EXPECT_FALSE(std::filesystem::exists(file)) << file;
    EXPECT_TRUE(Frame()->GetStepBar().IsWindowEnabled());
    EXPECT_TRUE(Enabled(kFileOpen));
}

TEST_F(CaptureScreen, AutomaticCaptureRewindsFirstWhenAskedAndRefusesACleaningTape)
{
    Open();
    Connect();
    SettingsTest::PutDword(hives->User(), u"Software\\Tervane\\Discaro\\1.3\\General", u"FirstRewind", 1);
    Send(WM_VARNIS_VIDEO_CAPTURING_AUTO_CAPTURE);
    EXPECT_EQ(devices.Count("StartAutoCapturing rewind"), 1);
    EXPECT_TRUE(view->IsAutoCaptureRunning());
    EXPECT_TRUE(Visible(kAutoStop));
    view->SendMessage(WM_VARNIS_VIDEO_CAPTURING_AUTO_CAPTURE_STOP, 0, 0);
    Settle();
    EXPECT_EQ(devices.Count("StopAutoCapturing"), 1);
    EXPECT_FALSE(view->IsAutoCaptureRunning());

    // A Tapex camcorder: the tape is checked first; a cleaning tape ends it.
    Send(WM_VARNIS_VIDEO_CAPTURING_AUTO_CAPTURE); // still the DV one: starts at once
    view->SendMessage(WM_VARNIS_VIDEO_CAPTURING_AUTO_CAPTURE_STOP, 0, 0);
    devices.Unplug();
    Settle();
    ASSERT_FALSE(view->IsConnected());
    Connect(1);
    EXPECT_EQ(view->GetConnectedDeviceKind(), 2);
    devices.ClearCalls();
    Send(WM_VARNIS_VIDEO_CAPTURING_AUTO_CAPTURE);
    EXPECT_EQ(devices.Calls(), (std::vector<std::string>{"ScanTape"}));
    devices.Fire(LCapturingEvent(0u, true, false, false));
    Settle();
    EXPECT_FALSE(view->IsAutoCaptureRunning());
    EXPECT_EQ(shown, (std::vector<UINT>{30025}));
    EXPECT_EQ(devices.Count("StartAutoCapturing rewind"), 0);
    // A recorded tape starts the capture from the event.
    Send(WM_VARNIS_VIDEO_CAPTURING_AUTO_CAPTURE);
    devices.Fire(LCapturingEvent(0u, false, false, false));
    Settle();
    EXPECT_TRUE(view->IsAutoCaptureRunning());
    EXPECT_EQ(devices.Count("StartAutoCapturing rewind"), 1);
}

TEST_F(CaptureScreen, AutomaticCaptureEndsOnlyWhenEveryStartedFileArrived)
{
    Open();
    Connect();
    Send(WM_VARNIS_VIDEO_CAPTURING_AUTO_CAPTURE);
    const std::string file = hives->root + "/capture/auto.dv";
    std::ofstream(file) << "dv";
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
    devices.Fire(LCapturingEvent(LString(Utf8ToUtf16(file + "2").c_str()), 1001L, false));
    devices.Fire(complete);
    Settle();
    EXPECT_FALSE(view->IsAutoCaptureRunning());
    EXPECT_EQ(hub->Ledger().Count("Cutlane.CreateCutsWithSuperChapter"), 1);
    EXPECT_EQ(shown, (std::vector<UINT>{20030}));
}

TEST_F(CaptureScreen, DroppedFramesStopOnlyAnMpegCaptureAndTurnMpegCaptureOff)
{
    Open();
    Connect();
    panel->GetManualRadio().SetCheck(BST_CHECKED);
    panel->GetAutoRadio().SetCheck(BST_UNCHECKED);
    for (const bool mpeg : {false, true}) {
        SCOPED_TRACE(mpeg);
        LUnique::GetInstance()->UseMpegCaptureWhenEditMode(mpeg);
        devices.ClearCalls();
        Send(WM_VARNIS_VIDEO_CAPTURING_MANUAL_CAPTURE);
        ASSERT_TRUE(view->IsManualCaptureRunning());
        EXPECT_EQ(devices.Count(mpeg ? "SetCaptureMode 1 " + std::to_string(view->GetFacade().GetMovieBitRate())
                                     : "SetCaptureMode 0 0"),
                  1);
        devices.Fire(LCapturingEvent(TAPEWELL_EVENT_FRAMES_DROPPED));
        Settle();
        EXPECT_EQ(view->IsManualCaptureRunning(), !mpeg);
        EXPECT_EQ(devices.Count("StopCapture"), mpeg ? 1 : 0);
        EXPECT_EQ(shown, mpeg ? std::vector<UINT>{30026} : std::vector<UINT>{});
        if (!mpeg) Send(WM_VARNIS_VIDEO_CAPTURING_MANUAL_CAPTURE_STOP);
    }
    EXPECT_FALSE(LUnique::GetInstance()->ShouldUseMpegCaptureWhenEditMode());
}

TEST_F(CaptureScreen, AProjectInMpeg1ModeTakesNoCapture)
{
    Open();
    Connect();
    hub->Ledger().SetAnswer("Authorly.IsMpeg1Mode", 1);
    devices.ClearCalls();
    Send(WM_VARNIS_VIDEO_CAPTURING_AUTO_CAPTURE);
    Send(WM_VARNIS_VIDEO_CAPTURING_MANUAL_CAPTURE);
    EXPECT_FALSE(view->IsCaptureRunning());
    EXPECT_EQ(shown, (std::vector<UINT>{20039, 20039}));
    EXPECT_TRUE(devices.Calls().empty());
}

TEST_F(CaptureScreen, ACamcorderOfTheOtherSystemIsNamedAndNotConnected)
{
    Open();
    devices.Plug(0, true);
    Settle();
    EXPECT_FALSE(view->IsConnected());
    EXPECT_EQ(shown, (std::vector<UINT>{21027}));
    EXPECT_EQ(devices.Count("Disconnect"), 1);
}

TEST_F(CaptureScreen, UnpluggingDuringACaptureKeepsTheConnectionUntilItEnds)
{
    Open();
    Connect();
    Send(WM_VARNIS_VIDEO_CAPTURING_AUTO_CAPTURE);
    ASSERT_TRUE(view->IsAutoCaptureRunning());
    devices.Unplug();
    Settle();
    EXPECT_TRUE(view->IsConnected());
    devices.Fire(LCapturingEvent(TAPEWELL_ERROR_DEVICE_REMOVED));
    Settle();
    EXPECT_FALSE(view->IsAutoCaptureRunning());
    // Error 7 disconnects before the hand-over; the box follows.
    EXPECT_FALSE(view->IsConnected());
    EXPECT_EQ(shown, (std::vector<UINT>{20032}));
}

TEST_F(CaptureScreen, StoredSettingsChooseThePageAndTheRewindBoxAndAreWrittenOnExit)
{
    const char16_t* tapewell = u"Software\\Tervane\\Discaro\\1.3\\Tapewell";
    const char16_t* general = u"Software\\Tervane\\Discaro\\1.3\\General";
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
        user.DeleteValue(tapewell, u"CurrentDevice");
        user.DeleteValue(general, u"FirstRewind");
        if (c.device) SettingsTest::PutDword(user, tapewell, u"CurrentDevice", *c.device);
        if (c.rewind) SettingsTest::PutDword(user, general, u"FirstRewind", *c.rewind);
        Open();
        EXPECT_EQ(view->GetInputSource(), c.source);
        EXPECT_EQ(panel->GetCheckBox().GetCheck() == BST_CHECKED, c.ticked);
        EXPECT_EQ(SettingsTest::GetDword(user, general, u"FirstRewind"),
                  c.rewind ? *c.rewind : 1u);
        panel->GetCheckBox().SetCheck(c.ticked ? BST_UNCHECKED : BST_CHECKED);
        app->m_pMainWnd->DestroyWindow();
        Pump();
        app->ExitInstance();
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
    entry->setLayoutMode(*view, 1);
    entry->changeMode(*view);
    CRect rect;
    view->GetWindowRect(&rect);
    EXPECT_EQ(rect.Size(), CSize(794, 451));
    std::array<RECT, 6> want{};
    TapewellC1RectBuilder().GetScreenRects(want);
    CWnd* const panels[6] = {&view->GetTitleText(), &view->GetControlPanel(), &view->GetMaterialHost(),
                             &view->GetClipHost(), &view->GetEditPanel(), &view->GetStepPanel()};
    for (std::size_t i = 0; i < 6; ++i) {
        panels[i]->GetWindowRect(&rect);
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
    devices.HoldStart();
    devices.Fire(LCapturingEvent(0u, false, false, false));
    while (!devices.IsStarting()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::atomic<bool> released{false};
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
    EXPECT_EQ(devices.Calls().back(), "Disconnect");
}

} // namespace
} // namespace EditShellTest
