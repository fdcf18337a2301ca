// The capture screen inside the program, headless, over the real capture
// device manager, the camcorder plug-ins and simulated decks on the virtual
// clock: no camcorder, a DV deck plugged in and driven, manual and automatic
// captures handed to the movie package, a recorded and a cleaning Tapex
// tape, a camcorder of the other system and a deck unplugged while it is
// captured.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "../CaptureFixture.h"
#include "DeckRig.h"
#include "Utility/LVideoSource.h"
#include "WidgetKit/BitmapFactory.h"
#include "dcaro-e/ShellIds.h"

namespace EditShellTest {
namespace {

using namespace Varnis::Tapewell;
using CaptureDeck::Deck;
using Discaro::User::Testing::ExpectMatchesReference;
namespace fs = std::filesystem;

class CaptureScreenOnDeck : public CaptureScreenShell {
protected:
    static void SetUpTestSuite() { s_tapes = CaptureDeck::MakeTapes(); }

    void SetUp() override
    {
        CaptureScreenShell::SetUp();
        ASSERT_FALSE(s_tapes.empty());
        std::string failed;
        ASSERT_TRUE(CaptureDeck::RegisterPlugins(&failed)) << failed;
    }
    void TearDown() override
    {
        // The program, and with it the device manager, goes before the deck.
        Close();
        Unplug();
        CaptureScreenShell::TearDown();
    }

    void Plug(const char* tape)
    {
        deck = Deck::Plug(s_tapes, tape);
        ASSERT_TRUE(deck) << tape;
    }
    void Unplug() { deck.reset(); }
    // The NTSC tape's deck plugged in and connected: stopped (3), its
    // cassette in (1), a deck (kind 1), the tape's start in the time code.
    void Connect()
    {
        ASSERT_NO_FATAL_FAILURE(Plug("ntsc"));
        ASSERT_TRUE(PumpUntil([this] {
            const PanelState state = view->GetPanelState();
            return state.connected && state.transport == 3 && state.cassette == 1 && state.deviceMode == 1 &&
                Timecode() == u" 00:00:00:00";
        }, 10000)) << ::testing::PrintToString(Timecode()) << " transport " << view->GetPanelState().transport
                   << " cassette " << view->GetPanelState().cassette << " mode " << view->GetPanelState().deviceMode;
    }

    // Messages pumped while the clock runs: the devices' threads go on
    // while this one waits.
    void Settle() override
    {
        for (int i = 0; i < 10; ++i) {
            Pump();
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
        Pump();
    }
    bool PumpUntil(const std::function<bool()>& done, DWORD milliseconds = 60000)
    {
        const DWORD end = GetTickCount() + milliseconds;
        for (;;) {
            Pump();
            if (done()) return true;
            if (GetTickCount() >= end) return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        }
    }
    std::vector<fs::path> CaptureFiles()
    {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(hives->root + "/capture")) files.push_back(entry.path());
        return files;
    }
    // Each file the screen hands to the movie package and its size then.
    // The capture closes a file before it reports it, and the file goes
    // with its list as soon as the hand-over returns: a look at the capture
    // folder meanwhile may see it half written, or not at all.
    void WatchHandOvers()
    {
        hub->Movies()->SetOnSources([this](const LVideoSourceList& sources) {
            for (std::uint32_t i = 0; i < sources.GetCount(); ++i) {
                const fs::path file(sources.GetVideoSource(i).GetSourceFile().GetPathName().str());
                std::error_code ec;
                const std::uintmax_t size = fs::file_size(file, ec);
                handed[file.string()] = ec ? 0 : size;
            }
        });
    }
    std::u16string Timecode()
    {
        char16_t text[32] = {};
        ::GetWindowTextW(panel->GetTimecodeText().m_hWnd, text, 32);
        return text;
    }

    static inline std::string s_tapes;
    std::unique_ptr<Deck> deck;
    std::map<std::string, std::uintmax_t> handed;
};

TEST_F(CaptureScreenOnDeck, EmptyConnectedAndCapturingInBothLayouts)
{
    struct Case {
        int screenHeight;
        const char* layout;
        int viewWidth, viewHeight;
        RECT controlPanel;
    } const cases[] = {{768, "normal", 1018, 610, {1, 42, 784, 436}}, {600, "compact", 794, 451, {1, 22, 592, 297}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        Open(c.screenHeight);
        EXPECT_EQ(Frame()->GetCurrentStep(), kStepCapture);
        EXPECT_TRUE(boxes.empty());
        CRect rect;
        view->GetWindowRect(&rect);
        EXPECT_EQ(rect.Size(), CSize(c.viewWidth, c.viewHeight));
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
        ExpectMatchesReference(view->m_hWnd, DISCARO_CAPTURE_REFERENCES, std::string("capture-empty-") + c.layout);

        ASSERT_NO_FATAL_FAILURE(Connect());
        ChooseManual();
        ExpectMatchesReference(view->m_hWnd, DISCARO_CAPTURE_REFERENCES, std::string("capture-connected-") + c.layout);
        // Where the tape runs the time code shown depends on the moment of
        // the picture: the deck keeps it to itself.
        deck->SetTimecodeRefused(true);
        Send(WM_VARNIS_VIDEO_CAPTURING_MANUAL_CAPTURE);
        const auto captured = [this] {
            char16_t text[64] = {};
            ::GetWindowTextW(::GetDlgItem(view->GetEditPanel().m_hWnd, 1088), text, 64);
            return std::u16string(text);
        };
        ASSERT_TRUE(PumpUntil([&] {
            return view->IsManualCaptureRunning() && view->GetTransportState() == 1 &&
                Timecode() == u" --:--:--:--" && captured() == u"0:00:00";
        })) << ::testing::PrintToString(Timecode()) << ::testing::PrintToString(captured());
        ExpectMatchesReference(view->m_hWnd, DISCARO_CAPTURE_REFERENCES, std::string("capture-capturing-") + c.layout);
        Send(WM_VARNIS_VIDEO_CAPTURING_MANUAL_CAPTURE_STOP);
        Close();
        Unplug();
    }
}

TEST_F(CaptureScreenOnDeck, APluggedDeckConnectsAndThePanelFollowsItsStates)
{
    Open();
    ASSERT_NO_FATAL_FAILURE(Connect());
    EXPECT_EQ(view->GetConnectedDeviceKind(), 0);
    EXPECT_EQ(view->GetPreviewPicture(), 789u);
    ChooseManual();
    // The deck driven by hand: the transport buttons follow U, the capture
    // button M.
    struct Row {
        const char* name;
        std::function<void(Deck&)> act;
        int transport, cassette;
        bool stream;
        bool transportOn, captureOn;
    } const rows[] = {
        {"playing", [](Deck& d) { d.SetMode(CaptureDeck::Mode::Play); }, 1, 1, true, true, true},
        {"stopped", [](Deck& d) { d.SetMode(CaptureDeck::Mode::Stop); }, 3, 1, false, true, true},
        {"no cassette", [](Deck& d) { d.Eject(); }, 0, 2, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.act(*deck);
        EXPECT_TRUE(PumpUntil([&] {
            const PanelState state = view->GetPanelState();
            return state.transport == row.transport && state.cassette == row.cassette && state.deviceFlag == row.stream;
        })) << ::testing::PrintToString(view->GetPanelState().transport) << " "
            << view->GetPanelState().cassette << " " << view->GetPanelState().deviceFlag;
        Settle();
        for (int id : {kPlay, kPause, kStop, kFastForward, kRewind, kStepForward, kStepReverse})
            EXPECT_EQ(Enabled(id), row.transportOn) << id;
        EXPECT_EQ(Enabled(kManualCapture), row.captureOn);
    }
    EXPECT_EQ(view->GetPreviewPicture(), 20027u);

    // PLAY on the screen makes the deck play; the picture follows it.
    deck->Insert();
    ASSERT_TRUE(PumpUntil([this] { return view->GetPanelState().cassette == 1 && view->GetTransportState() == 3; }));
    Send(WM_VARNIS_VIDEO_CAPTURING_PLAY);
    ASSERT_TRUE(PumpUntil([this] { return view->GetTransportState() == 1; }));
    EXPECT_EQ(deck->GetMode(), CaptureDeck::Mode::Play);
    // The state is taken on the notification thread; the picture follows
    // with the refresh it posts.
    const auto playPicture = static_cast<HBITMAP>(BitmapFactory::GetBitmap(535)->m_hObject);
    EXPECT_TRUE(PumpUntil([&] { return panel->GetTransportPicture().GetBitmap() == playPicture; }));
    // Stopped a second in: the time code shown is the tape's.
    const DWORD playing = GetTickCount();
    ASSERT_TRUE(PumpUntil([&] { return GetTickCount() - playing >= 1000; }));
    Send(WM_VARNIS_VIDEO_CAPTURING_STOP);
    ASSERT_TRUE(PumpUntil([this] { return view->GetTransportState() == 3; }));
    EXPECT_GT(deck->HeadFrame(), 20u);
    EXPECT_TRUE(PumpUntil([this] { return Timecode() == deck->HeadTimecode(); }))
        << ::testing::PrintToString(Timecode()) << " " << ::testing::PrintToString(deck->HeadTimecode());
}

TEST_F(CaptureScreenOnDeck, TwoManualRecordingsBecomeOneSuperChapterOfFilesThatGoWithTheirCuts)
{
    Open();
    ASSERT_NO_FATAL_FAILURE(Connect());
    WatchHandOvers();
    ChooseManual();
    Send(WM_VARNIS_VIDEO_CAPTURING_MANUAL_CAPTURE);
    ASSERT_TRUE(view->IsManualCaptureRunning());
    EXPECT_FALSE(Enabled(kFileOpen));
    EXPECT_FALSE(Frame()->GetStepBar().IsWindowEnabled());
    EXPECT_FALSE(view->GetStepPanel().IsWindowEnabled());
    // The second recording begun a second into it and the first one's file
    // collected. A file counts as started with its first frame taken, and is
    // collected once the writer thread has closed it: on a loaded machine
    // that may come after the second recording has ended too.
    ASSERT_TRUE(PumpUntil([this] {
        return view->GetStartedCount() == 2 && view->GetCapturedCount() >= 1 && deck->HeadFrame() > 4 * 30;
    })) << "started " << view->GetStartedCount() << ", collected " << view->GetCapturedCount() << ", head "
        << deck->HeadFrame() << ", boxes " << ::testing::PrintToString(shown);
    // Nothing is handed over while the capture runs.
    EXPECT_EQ(hub->Ledger().Count("Cutlane.CreateCutsWithSuperChapter"), 0);
    Send(WM_VARNIS_VIDEO_CAPTURING_MANUAL_CAPTURE_STOP);
    ASSERT_TRUE(PumpUntil([this] { return hub->Ledger().Count("Cutlane.CreateCutsWithSuperChapter") > 0; }));
    Settle();
    EXPECT_EQ(hub->Ledger().Count("Cutlane.CreateCutsWithSuperChapter"), 1);
    EXPECT_FALSE(view->IsManualCaptureRunning());
    EXPECT_EQ(view->GetCapturedCount(), 0u);
    EXPECT_EQ(view->GetStartedCount(), 0);
    // A file for each recording, handed over together; the fake movie
    // package keeps no cut, so both went with the list.
    EXPECT_EQ(handed.size(), 2u) << ::testing::PrintToString(handed);
    for (const auto& [file, size] : handed) {
        EXPECT_GT(size, 0u) << file;
        EXPECT_FALSE(fs::exists(file)) << file;
    }
    EXPECT_TRUE(Frame()->GetStepBar().IsWindowEnabled());
    EXPECT_TRUE(Enabled(kFileOpen));
    EXPECT_TRUE(shown.empty());
}

TEST_F(CaptureScreenOnDeck, AutomaticCaptureRewindsFirstWhenAskedAndTakesTheWholeTape)
{
    Open();
    ASSERT_NO_FATAL_FAILURE(Connect());
    // Wound to the tape's end on the deck: the rewind takes a while.
    deck->SetMode(CaptureDeck::Mode::FastForward);
    ASSERT_TRUE(PumpUntil([this] { return deck->HeadFrame() > 17 * 30 && view->GetTransportState() == 3; }));
    SetGeneralDword(u"FirstRewind", 1);
    Send(WM_VARNIS_VIDEO_CAPTURING_AUTO_CAPTURE);
    EXPECT_TRUE(view->IsAutoCaptureRunning());
    EXPECT_TRUE(Visible(kAutoStop));
    std::vector<CaptureDeck::Mode> modes;
    std::map<std::string, std::uintmax_t> sizes; // the largest each file was seen at
    ASSERT_TRUE(PumpUntil([&] {
        if (modes.empty() || modes.back() != deck->GetMode()) modes.push_back(deck->GetMode());
        for (const fs::path& file : CaptureFiles()) {
            std::error_code ec;
            const std::uintmax_t size = fs::file_size(file, ec);
            // A file is written under its name with ".part" until it is whole.
            const std::string name = (file.extension() == ".part" ? file.stem() : file.filename()).string();
            if (!ec) sizes[name] = std::max(sizes[name], size);
        }
        return !view->IsAutoCaptureRunning();
    }));
    Settle();
    // Rewound before it played.
    const auto rewound = std::find(modes.begin(), modes.end(), CaptureDeck::Mode::Rewind);
    ASSERT_NE(rewound, modes.end()) << modes.size();
    EXPECT_NE(std::find(rewound, modes.end(), CaptureDeck::Mode::Play), modes.end());
    // A file per recording; every one went with its cut, and the one
    // opened on the blank went too.
    EXPECT_EQ(std::count_if(sizes.begin(), sizes.end(), [](const auto& file) { return file.second > 0; }), 2)
        << ::testing::PrintToString(sizes);
    EXPECT_TRUE(CaptureFiles().empty()) << ::testing::PrintToString(CaptureFiles());
    EXPECT_EQ(hub->Ledger().Count("Cutlane.CreateCutsWithSuperChapter"), 1);
    EXPECT_EQ(shown, (std::vector<UINT>{20030}));
}

TEST_F(CaptureScreenOnDeck, ACleaningTapexTapeIsNamedAndNotCaptured)
{
    Open();
    deck = Deck::PlugCleaningTapex();
    ASSERT_TRUE(PumpUntil([this] { return view->IsConnected() && view->GetPanelState().cassette == 1; }));
    EXPECT_EQ(view->GetConnectedDeviceKind(), 2);
    Send(WM_VARNIS_VIDEO_CAPTURING_AUTO_CAPTURE);
    ASSERT_TRUE(PumpUntil([this] { return !shown.empty(); }));
    Settle();
    EXPECT_EQ(shown, (std::vector<UINT>{30025}));
    EXPECT_FALSE(view->IsAutoCaptureRunning());
    EXPECT_NE(deck->GetMode(), CaptureDeck::Mode::Play);
    EXPECT_TRUE(CaptureFiles().empty());
}

TEST_F(CaptureScreenOnDeck, ATapexTapeCheckOfARecordedTapeStartsTheAutomaticCapture)
{
    Open();
    ASSERT_NO_FATAL_FAILURE(Plug("ts"));
    ASSERT_TRUE(PumpUntil([this] {
        const PanelState state = view->GetPanelState();
        return state.connected && state.cassette == 1 && view->GetTransportState() == 3;
    }));
    EXPECT_EQ(view->GetConnectedDeviceKind(), 2);
    WatchHandOvers();
    Send(WM_VARNIS_VIDEO_CAPTURING_AUTO_CAPTURE);
    // The tape's memory names recordings: the capture starts, takes the
    // tape and ends on the blank.
    ASSERT_TRUE(PumpUntil([this] { return view->IsAutoCaptureRunning() && deck->GetMode() == CaptureDeck::Mode::Play; }))
        << ::testing::PrintToString(shown);
    ASSERT_TRUE(PumpUntil([this] { return !view->IsAutoCaptureRunning() && !handed.empty(); }));
    Settle();
    // No DIT between the recordings: one file holds every packet of the
    // tape after the device's own three.
    const auto largest = std::max_element(handed.begin(), handed.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; });
    EXPECT_EQ(largest->second, 3 * 188 + fs::file_size(fs::path(s_tapes) / "ts.media"))
        << ::testing::PrintToString(handed);
    EXPECT_TRUE(CaptureFiles().empty()) << ::testing::PrintToString(CaptureFiles());
    EXPECT_EQ(hub->Ledger().Count("Cutlane.CreateCutsWithSuperChapter"), 1);
    EXPECT_EQ(shown, (std::vector<UINT>{20030}));
}

TEST_F(CaptureScreenOnDeck, ACamcorderOfTheOtherSystemIsNamedAndNotConnected)
{
    struct Case {
        const char* tape;
        bool projectNtsc;
        UINT warning;
    } const cases[] = {{"pal", true, 21027}, {"ntsc", false, 21028}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tape);
        shown.clear();
        SetGeneralDword(u"VideoMode", c.projectNtsc ? 0 : 1);
        Open();
        ASSERT_NO_FATAL_FAILURE(Plug(c.tape));
        ASSERT_TRUE(PumpUntil([this] { return !shown.empty(); }));
        Settle();
        EXPECT_FALSE(view->IsConnected());
        EXPECT_EQ(shown, std::vector<UINT>{c.warning});
        Close();
        Unplug();
    }
}

TEST_F(CaptureScreenOnDeck, UnpluggingDuringACaptureKeepsTheConnectionUntilItEnds)
{
    Open();
    ASSERT_NO_FATAL_FAILURE(Connect());
    Send(WM_VARNIS_VIDEO_CAPTURING_AUTO_CAPTURE);
    ASSERT_TRUE(PumpUntil([this] { return view->GetStartedCount() > 0 && deck->HeadFrame() > 30; }));
    deck->Unplug();
    bool droppedWhileCapturing = false;
    ASSERT_TRUE(PumpUntil([&] {
        droppedWhileCapturing |= view->IsAutoCaptureRunning() && !view->IsConnected();
        return !view->IsAutoCaptureRunning();
    }));
    Settle();
    EXPECT_FALSE(droppedWhileCapturing);
    // Error 7 disconnects before the hand-over; the box follows.
    EXPECT_FALSE(view->IsConnected());
    EXPECT_EQ(shown, (std::vector<UINT>{20032}));
}

} // namespace
} // namespace EditShellTest
