// The DV device and its transport states, the device manager, automatic
// whole-tape capture and batch capture, on the scripted fake plug-in (a
// deck that follows its commands) and the virtual clock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "BatchCapturing.h"
#include "CaptureListeners.h"
#include "Capvault/testing/FakeCapvault.h"
#include "DvTransport.h"
#include "DvVideoDevice.h"
#include "MemoryInCassette.h"
#include "TpxVideoDevice.h"
#include "Events/Clock.h"
#include "FileSystem/VolumeQuery.h"
#include "ILVideoDeviceManager.h"
#include "Registry/Registry.h"
#include "TapewellSettings.h"
#include "Utility/LRegistry.h"
#include "VideoDeviceManager.h"
#include "VirtualTime.h"

using Varnis::LCapturingEvent;
using Varnis::LString;

namespace {

// The finder script lists this id and the fake plug-in class registers under it, so a search by
// the manager ends at the rig's scripted device.
constexpr CLSID kDvPlugin = Capvault::PluginId(0x0227AB01);

// ---------------------------------------------------------------- helpers

// Waits (real time) until the condition holds; events posted to a window
// are handled after any send, so a round trip does not flush them.
template <class Condition>
bool Eventually(Condition condition)
{
    // The limit is 500 tries of 5 ms, about 2.5 s in all. A condition that already holds returns
    // without any sleep.
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        Sleep(5);
    }
    // One more check covers a condition that became true during the last sleep.
    return condition();
}

// A DV deck behind the fake plug-in: commands move its transport at once
// and report it, play makes the stream arrive, a capture start writes its
// first frame and a stop completes the file.
struct Rig {
    // The scripts are declared before the fakes that take them, so they are built first and
    // destroyed last. Tests keep using the same script objects to steer the fakes and to read back
    // what was called.
    std::shared_ptr<Capvault::Fake::FinderScript> finder = std::make_shared<Capvault::Fake::FinderScript>();
    std::shared_ptr<Capvault::Fake::PluginScript> plugin = std::make_shared<Capvault::Fake::PluginScript>();
    std::shared_ptr<Capvault::Fake::DeviceScript> device = std::make_shared<Capvault::Fake::DeviceScript>();
    std::shared_ptr<Capvault::Fake::EventManagerScript> events =
        std::make_shared<Capvault::Fake::EventManagerScript>();
    Capvault::Fake::Finder finderClass{finder};
    Capvault::Fake::PluginClass pluginClass{kDvPlugin, plugin};
    Capvault::Fake::EventManager eventClass{events};
    bool follows = false; // the deck reacts to commands
    // When false, play reports the new transport mode but no running stream, as on a blank stretch
    // of tape.
    bool streamOnPlay = true;
    // When false, a batch piece writes its first frame and then stays open, which lets a test ask
    // for the next piece or abort while one is still running.
    bool finishBatchPieces = true;
    // Picks the letter in the name of the next batch file: piece-a.dv, piece-b.dv and so on. It
    // counts across the whole life of the rig, not per batch.
    int files = 0;
    // True from CaptureStart until the first CaptureStop. A further stop finds it false and
    // completes no second file; a batch start sets it to false, because batch files are completed
    // by the batch branch instead.
    std::atomic<bool> capturing{false};

    explicit Rig(bool is625 = true)
    {
        // Settings outlive a single test, so each rig starts from none. A test that needs a
        // setting has to save it after building the Rig and before the call that reads it, or this
        // line wipes it.
        ClearSettings();
        finder->classes = {kDvPlugin};
        plugin->devices = {device};
        // Just one of the two plain DV formats is accepted, so connecting for the other line
        // system is refused. Both MPEG formats are accepted whatever the system.
        device->acceptedFormats = {is625 ? Capvault::kFormatDv625 : Capvault::kFormatDv525, Capvault::kFormatDv625Mpeg,
                                   Capvault::kFormatDv525Mpeg};
        SetState(Capvault::kTransportStop);
        // Each entry pairs the result of the read with the value read, so a test can make a single
        // item fail without touching the others.
        device->states[Capvault::kItemMedium] = {S_OK, Capvault::kMediumRecordable};
        device->states[Capvault::kItemDeviceKind] = {S_OK, Capvault::kKindDeck};
    }
    // Events may still be queued when a test ends, and onCall holds a pointer to this rig. They
    // are drained here, while the scripts and the rig's members still exist.
    ~Rig() { device->Drain(); }

    void SetState(DWORD value)
    {
        // The mutex covers just this write and is free again when the method returns, so Report
        // posts its event without holding it.
        std::lock_guard hold(device->mutex);
        device->states[Capvault::kItemTransport] = {S_OK, value};
    }
    // The deck's report of a new transport mode.
    void Report(DWORD value)
    {
        // The value has to be stored before the event goes out: the event itself carries 0, not
        // the mode, so a receiver that reads the transport on hearing it would otherwise still
        // find the old mode.
        SetState(value);
        device->PostEvent(Capvault::kEventTransportChanged, 0);
    }
    // Makes the deck react to the calls it receives. Without it commands are recorded but the
    // transport stays where it was, so tests that don't call it move the deck themselves through
    // Report.
    void Follow()
    {
        follows = true;
        // The fake passes each call as text, with commands in hex. Play (0x1), stop (0x3), rewind
        // (0x6) and fast forward (0x7) are followed; other commands, such as 0x8 or 0xa, change
        // nothing. Rewind stays in rewind, since nothing here plays the arrival at the start of
        // the tape.
        device->onCall = [this](const std::string& call) {
            if (call == "DoCommand(0x1)") {
                Report(Capvault::kTransportPlay);
                if (streamOnPlay) device->PostEvent(Capvault::kEventStreamRunning, 1);
            } else if (call == "DoCommand(0x3)") {
                // The transport is reported before the stream ends, so a listener learns that the
                // deck stopped before it learns that the picture is gone.
                Report(Capvault::kTransportStop);
                device->PostEvent(Capvault::kEventStreamRunning, 0);
            } else if (call == "DoCommand(0x6)") {
                Report(Capvault::kTransportRewind);
            } else if (call == "DoCommand(0x7)") {
                Report(Capvault::kTransportFastForward);
            } else if (call == "CaptureStart()" || call == "BatchCaptureStart()") {
                capturing = call == "CaptureStart()";
                device->PostEvent(Capvault::kEventFirstFrameWritten, 0);
                if (call == "BatchCaptureStart()" && finishBatchPieces) {
                    // Year 126 counts from 1900 and the month is left at 0, so the date is 1
                    // January 2026. A tm_isdst of -1 leaves it to the C library to work out
                    // whether daylight saving applies.
                    std::tm date{};
                    date.tm_year = 126;
                    date.tm_mday = 1;
                    date.tm_isdst = -1;
                    // The file is completed before the batch is reported finished, so the file's
                    // event is in the queue ahead of the one that ends the piece.
                    device->PostFileCompleted(u"/capture/piece-" + std::u16string(1, u'a' + files++) + u".dv", &date);
                    device->PostEvent(Capvault::kEventBatchFinished, 0);
                }
            } else if (call == "CaptureStop()" && capturing.exchange(false)) {
                // The exchange in the condition reads and clears the flag in one step, so one
                // start yields at most one completed file however many stops follow.
                device->PostFileCompleted(u"/capture/file.dv", nullptr);
            }
        };
    }
};

// An unset or empty TMPDIR falls back to /tmp. The path is widened byte by byte, one UTF-16 unit
// for each, so it is expected to be ASCII.
Varnis::LFolder TempFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string path = tmp && *tmp ? tmp : "/tmp";
    return Varnis::LFolder(LString(std::u16string(path.begin(), path.end()).c_str()));
}

// A fake plug-in device object alone, for the parts built on it.
struct FakePlugin {
    std::shared_ptr<Capvault::Fake::DeviceScript> script = std::make_shared<Capvault::Fake::DeviceScript>();
    IBasicDevice* plugin = nullptr;
    FakePlugin() { Capvault::Fake::CreateDevice(script, IID_IBasicDevice, reinterpret_cast<void**>(&plugin)); }
    // Gives back the reference that CreateDevice stored in the constructor.
    ~FakePlugin() { plugin->Release(); }
};

// A 625-line DV transport context on it.
struct FakeContext : FakePlugin {
    // The base is built first, so the plug-in pointer is set when the context receives it. On the
    // way out the context goes first, while the plug-in still exists.
    DvTransportContext context{plugin, 1};
};

// Holds the manager's one reference and releases it at the end of the scope. The tests declare it
// after the Rig, so the manager and its device are gone before the fakes they talk to.
struct Manager {
    Varnis::ILVideoDeviceManager* m = Varnis::CreateVideoDeviceManager();
    ~Manager() { m->Release(); }
    Varnis::ILVideoDeviceManager* operator->() { return m; }
    // Type 0 asks for a DV device and 1 for a Tapex one. Both window arguments are null, so the
    // device opens without a picture and with its sound off.
    bool Connect(bool is625 = true, SKObserver* observer = nullptr, int type = 0)
    {
        return m->Connect(TempFolder(), nullptr, nullptr, type, is625, false, observer);
    }
};

// Scans the deck's recordings through the manager; true when the scan's
// end was heard.
bool ScanTape(Rig& rig, Manager& manager, Heard& heard, std::vector<Capvault::Fake::DeviceScript::Recording> recordings)
{
    // The recordings must be in the script before the scan ends, as the results are taken from
    // them. The end is posted by hand, since the rig does not finish a scan itself. The wait is
    // met by the first tape information event, so use this once for each Heard.
    rig.device->recordings = std::move(recordings);
    manager->ScanTape(true);
    rig.device->PostEvent(Capvault::kEventScanCompleted, 0);
    return heard.WaitFor(Varnis::TAPEWELL_EVENT_TAPE_INFORMATION);
}

} // namespace

// ---------------------------------------------------------------- Tapex

TEST(TapewellTapexStates, EachStateSendsItsCommandAndStartsItsCapture)
{
    // Works on the transport context alone, without a manager or a window, so the state changes
    // just when RefreshTransportState is called.
    FakePlugin fake;
    auto& script = fake.script;
    script->acceptedFormats = {Capvault::kFormatTpx2};
    TpxTransportContext context(fake.plugin, 1);
    // Plug-in transport value, state id, the commands of play, stop, fast
    // forward, rewind, pause (0: none), then a manual start's transport
    // calls and captures (the receive start is "R").
    struct Row {
        // An example: in row 5, the stop state, fast forward sends 7, while in row 3 it sends 8,
        // so the same button depends on the mode the deck is in.
        DWORD value;
        int id;
        std::vector<DWORD> commands;
        std::vector<std::string> manualStart;
        // Kept apart from the manual start because the two differ: rows 11, 16 and 14 accept a
        // manual capture but refuse an automatic one.
        bool automaticStarts;
    } rows[] = {
        {5, 3, {1, 3, 7, 6, 0}, {"R", "DoCommand(0x1)"}, true},
        {3, 1, {0, 3, 8, 10, 2}, {"R"}, true},
        {4, 2, {1, 3, 8, 10, 1}, {"R", "DoCommand(0x1)"}, true},
        {9, 7, {1, 3, 0, 6, 0}, {}, false},
        {8, 6, {1, 3, 7, 0, 0}, {}, false},
        {10, 8, {1, 3, 0, 10, 2}, {}, false},
        {12, 10, {1, 3, 8, 0, 2}, {}, false},
        {6, 4, {0, 0, 0, 0, 0}, {}, false},
        {7, 5, {0, 0, 0, 0, 0}, {"R"}, true},
        // Slow, reverse-play and step modes are unknown here: a manual
        // capture starts, an automatic one does not.
        {11, 0, {0, 0, 0, 0, 0}, {"R"}, false},
        {16, 0, {0, 0, 0, 0, 0}, {"R"}, false},
        {14, 0, {0, 0, 0, 0, 0}, {"R"}, false},
    };
    // The order has to match the columns of commands in the rows, because both are read with the
    // same index.
    void (TpxTransportContext::*buttons[5])() = {&TpxTransportContext::Play, &TpxTransportContext::Stop,
                                                  &TpxTransportContext::FastForward, &TpxTransportContext::Rewind,
                                                  &TpxTransportContext::Pause};
    for (const Row& row : rows) {
        // Item 1 is the transport. One refresh serves all five buttons of the row, as pressing a
        // button does not change the context's state.
        script->states = {{1, {S_OK, row.value}}};
        context.RefreshTransportState();
        EXPECT_EQ(context.GetStateId(), row.id) << row.value;
        for (int b = 0; b < 5; ++b) {
            script->commands.clear();
            (context.*buttons[b])();
            // A 0 in the table turns into an empty list, so a button that must do nothing is
            // checked as strictly as one that sends a command.
            const std::vector<DWORD> expected =
                row.commands[b] ? std::vector<DWORD>{row.commands[b]} : std::vector<DWORD>{};
            EXPECT_EQ(script->commands, expected) << "value " << row.value << " button " << b;
        }
        script->ClearCalls();
        // A manual start is expected to succeed exactly where the row lists calls; an empty list
        // means both a refusal and no call to the deck.
        EXPECT_EQ(context.StartCapture(false, true), !row.manualStart.empty()) << row.value;
        std::vector<std::string> seen;
        for (const auto& call : script->calls) {
            if (call == "CaptureStart()") seen.push_back("R");
            if (call.rfind("DoCommand", 0) == 0) seen.push_back(call);
            // Searching backwards from position 0 matches a prefix only. The date split is the
            // condition whose text starts with 0x8, and a manual start must not set it; the plain
            // size condition 0xf may appear.
            EXPECT_NE(call.rfind("SetSplitCondition(0x8", 0), 0u) << "a manual capture splits by date: " << call;
        }
        EXPECT_EQ(seen, row.manualStart) << row.value;
        script->ClearCalls();
        EXPECT_EQ(context.StartCapture(true, true), row.automaticStarts) << row.value;
    }
}

// The duration is summed over records in tape order, starting at the given position, and the sum
// ends at the first record dated before the one ahead of it. Stale recordings further along the
// tape are left out that way.
TEST(TapewellTapexMemory, RecordedDurationStopsAtTheFirstEarlierDate)
{
    const LDateTime may1(2026, 5, 1, 10, 0, 0), may2(2026, 5, 2, 10, 0, 0), may3(2026, 5, 3, 10, 0, 0);
    struct Record {
        std::uint32_t start, end;
        LDateTime date;
    };
    // Each record lasts 60000 ms whatever its positions are. In the first dated case May 1 and May
    // 3 add up to 120000 and May 2 ends the walk. From 150, the record 100 to 200 counts in full
    // and the next one too, again 120000.
    struct Case {
        const char* what;
        std::vector<Record> records;
        std::uint32_t from;
        unsigned long expected;
    } cases[] = {
        {"empty", {}, 0, 0},
        {"the walk ends at the earlier date", {{0, 100, may1}, {100, 200, may3}, {200, 300, may2}}, 0, 120000},
        {"records count in tape order", {{200, 300, may2}, {0, 100, may1}, {100, 200, may3}}, 0, 120000},
        {"from inside a record counts it whole", {{0, 100, may1}, {100, 200, may2}, {200, 300, may3}}, 150, 120000},
        {"from at a record's end counts it", {{0, 100, may1}, {100, 200, may2}}, 100, 120000},
        {"from past the last record", {{0, 100, may1}, {100, 200, may2}}, 201, 0},
        {"equal dates both count", {{0, 100, may2}, {100, 200, may2}}, 0, 120000},
    };
    for (const Case& c : cases) {
        MemoryInCassette memory;
        for (const Record& r : c.records) memory.AddRecord(r.start, r.end, 60000, r.date);
        EXPECT_EQ(memory.GetRecordedDuration(c.from), c.expected) << c.what;
    }
    // The comparison is strict, which is why equal dates do not end the walk. In the last check a
    // later year wins even though the other fields of the earlier date are all 255.
    EXPECT_TRUE(LDateTime(2026, 5, 1, 10, 0, 1) > LDateTime(2026, 5, 1, 10, 0, 0));
    EXPECT_FALSE(may1 > may1);
    EXPECT_TRUE(LDateTime(2027, 1, 1, 0, 0, 0) > LDateTime(2026, 255, 255, 255, 255, 255));
}

// The decode setting maps to a property value: missing or 0 gives 7, 1 gives 3, 2 gives 1, and a
// value outside that range, here 5, is treated like 1. It is read while the device opens, so it is
// saved before Connect.
TEST(TapewellTapexDevice, OpensAsTypeOneAndTellsTheDecodingAndTheFormat)
{
    struct Case {
        std::optional<std::uint32_t> setting;
        DWORD decoding;
    } cases[] = {{{}, 7}, {0u, 7}, {1u, 3}, {2u, 1}, {5u, 3}};
    for (const Case& c : cases) {
        Rig rig;
        rig.device->acceptedFormats = {Capvault::kFormatTpx2};
        if (c.setting) SaveSetting(Tapewell::kSettingsKey, u"DecodeProperty", *c.setting);
        Manager manager;
        ASSERT_TRUE(manager.Connect(true, nullptr, 1));
        EXPECT_EQ(rig.device->CallsNamed("SetCaptureFormat"), std::vector<std::string>{"SetCaptureFormat(0227cfd3)"});
        EXPECT_EQ(rig.device->CallsNamed("SetVideoDecodeProperty"),
                  std::vector<std::string>{"SetVideoDecodeProperty(" + std::to_string(c.decoding) + ")"});
        EXPECT_EQ(rig.device->polling, 1);
    }
    // The other system's format is refused: no device.
    Rig rig;
    // The connection asks for 625 lines while the plug-in takes just the other Tapex format, so
    // setting the format fails and Connect with it.
    rig.device->acceptedFormats = {Capvault::kFormatTpx1};
    Manager manager;
    EXPECT_FALSE(manager.Connect(true, nullptr, 1));
}

TEST(TapewellTapexDevice, CassetteMemoryGivesTheDurationAndTheTapesFlags)
{
    using Recording = Capvault::Fake::DeviceScript::Recording;
    // In the first case the days run 1, 2, 1, so the third record is behind the second and the
    // duration is 60000 + 30000 = 90000. A cleaning tape reports 0 in spite of its record, and a
    // tape is blank just when it has neither records nor a label.
    struct Case {
        const char* what;
        std::vector<Recording> recordings;
        bool cleaning;
        std::u16string label;
        std::uint32_t duration;
        bool blank;
    } cases[] = {
        {"dates in order, then one back",
         {{0, 100, 60000, {2026, 5, 0, 1, 10, 0, 0}},
          {100, 200, 30000, {2026, 5, 0, 2, 10, 0, 0}},
          {200, 300, 20000, {2026, 5, 0, 1, 12, 0, 0}}},
         false, u"", 90000, false},
        {"a cleaning tape", {{0, 100, 60000, {}}}, true, u"", 0, false},
        {"no records and no label", {}, false, u"", 0, true},
        {"no records but a label", {}, false, u"HOLIDAY", 0, false},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.device->acceptedFormats = {Capvault::kFormatTpx2};
        rig.device->recordings = c.recordings;
        rig.device->cleaningTape = c.cleaning;
        rig.device->cassetteLabel = c.label;
        Heard heard;
        Manager manager;
        ASSERT_TRUE(manager.Connect(true, nullptr, 1)) << c.what;
        manager->AddCapturingEventListener(&heard);
        // On this device a scan reads the cassette memory instead of running the tape: one ReadMIC
        // call goes out at once, and the result follows when the plug-in reports the memory as
        // read.
        manager->ScanTape(true);
        EXPECT_EQ(rig.device->CallsNamed("ReadMIC").size(), 1u) << c.what;
        rig.device->PostEvent(Capvault::kEventMemoryRead, 0);
        ASSERT_TRUE(heard.WaitFor(Varnis::TAPEWELL_EVENT_TAPE_INFORMATION)) << c.what;
        const LCapturingEvent e = heard.Of(Varnis::TAPEWELL_EVENT_TAPE_INFORMATION)[0];
        EXPECT_EQ(e.GetRecordTime(), c.duration) << c.what;
        EXPECT_EQ(e.IsCleaningTape(), c.cleaning) << c.what;
        EXPECT_EQ(e.IsBlankTape(), c.blank) << c.what;
        manager->RemoveCapturingEventListener(&heard);
    }
}

TEST(TapewellTapexDevice, AManualCaptureEndsWithErrorTwoWhenTheTapeLeavesPlay)
{
    Rig rig;
    rig.device->acceptedFormats = {Capvault::kFormatTpx2};
    Heard heard;
    Manager manager;
    ASSERT_TRUE(manager.Connect(true, nullptr, 1));
    manager->AddCapturingEventListener(&heard);
    rig.Report(Capvault::kTransportPlay);
    // The report is handled on the device's own thread. Starting before the manager has seen play
    // would make the capture send a play command, and the check below would fail.
    ASSERT_TRUE(Eventually([&] { return manager->GetTransportState() == kStatePlay; }));
    ASSERT_TRUE(manager->StartCapture());
    EXPECT_TRUE(rig.device->CallsNamed("DoCommand").empty()) << "playing already";
    // The tape leaves play during a manual capture. The capture is ended with one stop call, and
    // the listener hears error 2.
    rig.Report(Capvault::kTransportFastForward);
    ASSERT_TRUE(heard.WaitFor(Varnis::TAPEWELL_EVENT_ERROR));
    EXPECT_EQ(heard.Of(Varnis::TAPEWELL_EVENT_ERROR)[0].GetCapturingError(), 2);
    EXPECT_EQ(rig.device->CallsNamed("CaptureStop").size(), 1u);
    manager->RemoveCapturingEventListener(&heard);
}

// ---------------------------------------------------------------- transport states

TEST(TapewellDvStates, EachStateSendsItsCommandForEachButton)
{
    FakeContext fake;
    auto& script = fake.script;
    auto& context = fake.context;
    // Plug-in transport value, state id, then the command of play, stop,
    // fast forward, rewind, pause, step forward, step reverse (0: none).
    struct Row {
        DWORD value;
        int id;
        // The command depends on the mode. Fast forward sends 7 from stop (5) but 8 from pause
        // (4), and rewind sends 6 from stop but 10 from pause. Values without a known state, such
        // as 14 or 2, get id 0 and send nothing for any button.
        std::vector<DWORD> commands;
    } rows[] = {
        {5, 3, {1, 3, 7, 6, 0, 0, 0}},     {3, 1, {0, 3, 8, 10, 2, 2, 2}},    {4, 2, {1, 3, 8, 10, 1, 12, 13}},
        {9, 7, {1, 3, 0, 6, 0, 0, 0}},     {8, 6, {1, 3, 7, 0, 0, 0, 0}},     {10, 8, {1, 3, 0, 10, 2, 0, 10}},
        {12, 10, {1, 3, 8, 0, 2, 8, 0}},   {11, 9, {1, 3, 8, 10, 2, 0, 11}},  {13, 11, {1, 3, 8, 10, 2, 9, 0}},
        {16, 15, {1, 3, 8, 10, 2, 0, 0}},  {6, 4, {0, 0, 0, 0, 0, 0, 0}},     {7, 5, {0, 0, 0, 0, 0, 0, 0}},
        {0, 0, {0, 0, 0, 0, 0, 0, 0}},     {14, 0, {0, 0, 0, 0, 0, 0, 0}},    {15, 0, {0, 0, 0, 0, 0, 0, 0}},
        {17, 0, {0, 0, 0, 0, 0, 0, 0}},    {2, 0, {0, 0, 0, 0, 0, 0, 0}},
    };
    // Same order as the seven command columns, since one index serves both.
    void (DvTransportContext::*buttons[7])() = {&DvTransportContext::Play,        &DvTransportContext::Stop,
                                                 &DvTransportContext::FastForward, &DvTransportContext::Rewind,
                                                 &DvTransportContext::Pause,       &DvTransportContext::StepForward,
                                                 &DvTransportContext::StepReverse};
    for (const Row& row : rows) {
        script->states = {{1, {S_OK, row.value}}};
        context.RefreshTransportState();
        EXPECT_EQ(context.GetStateId(), row.id) << row.value;
        for (int b = 0; b < 7; ++b) {
            script->commands.clear();
            (context.*buttons[b])();
            const std::vector<DWORD> expected =
                row.commands[b] ? std::vector<DWORD>{row.commands[b]} : std::vector<DWORD>{};
            EXPECT_EQ(script->commands, expected) << "value " << row.value << " button " << b;
        }
    }
    // A command never moves the current state; only a report does.
    script->states = {{1, {S_OK, 5}}};
    // The context reads stop, then the plug-in's value changes to 3 without a refresh. Play must
    // leave the state id at stop, as a command is a request and the deck may not carry it out.
    context.RefreshTransportState();
    script->states = {{1, {S_OK, 3}}};
    context.Play();
    EXPECT_EQ(context.GetStateId(), kStateStop);
    // The value 3 beside the failure would be a known state, so this shows that the result code
    // decides and the value of a failed read is not used.
    script->states = {{1, {E_FAIL, 3}}};
    context.RefreshTransportState();
    EXPECT_EQ(context.GetStateId(), kStateUnknown) << "a failed read";
}

// Checks for each state whether a capture starts, in which order the writer and the deck are
// called, and that the capturing flag follows the result. An automatic start from stop adds the
// date split to the size split, two separate calls.
TEST(TapewellDvStates, CaptureStartsByState)
{
    FakeContext fake;
    auto& script = fake.script;
    auto& context = fake.context;
    struct Case {
        DWORD value;
        bool stream;
        HRESULT startResult;
        bool automatic;
        bool started;
        std::vector<std::string> calls; // DoCommand, CaptureStart and split conditions, in order
    } cases[] = {
        // Stop: the writer first, then play, and only when it started.
        {5, false, S_OK, true, true,
         {"SetSplitCondition(0xf)", "SetSplitCondition(0x80030000)", "CaptureStart()", "DoCommand(0x1)"}},
        {5, false, E_FAIL, false, false, {"SetSplitCondition(0xf)", "CaptureStart()"}},
        // Pause: play first, even when the writer then fails.
        {4, false, E_FAIL, false, false, {"DoCommand(0x1)", "SetSplitCondition(0xf)", "CaptureStart()"}},
        {3, false, S_OK, false, true, {"SetSplitCondition(0xf)", "CaptureStart()"}},
        {6, false, S_OK, false, true, {"SetSplitCondition(0xf)", "CaptureStart()"}},
        {7, false, S_OK, false, true, {"SetSplitCondition(0xf)", "CaptureStart()"}},
        // Unknown: only with a stream, and without the automatic split.
        {0, false, S_OK, true, false, {}},
        {0, true, S_OK, true, true, {"SetSplitCondition(0xf)", "CaptureStart()"}},
        {8, true, S_OK, true, false, {}},
        {9, true, S_OK, false, false, {}},
        {10, true, S_OK, false, false, {}},
        {16, true, S_OK, false, false, {}},
    };
    // Whether the context is capturing while the writer is asked to start:
    // the plug-in's error about the start (a full disk), heard only while
    // capturing, may come on its own thread before the start returns.
    std::atomic<int> capturingAtStart{-1};
    // Runs inside StartCapture, at the moment the writer is called, so it sees the flag as an
    // error handler would see it. It must already be set, although it has to be taken back when
    // the start fails.
    script->onCall = [&](const std::string& call) {
        if (call == "CaptureStart()") capturingAtStart = context.IsCapturing() ? 1 : 0;
    };
    for (const Case& c : cases) {
        script->states = {{1, {S_OK, c.value}}};
        context.RefreshTransportState();
        // There is no window to bring stream events here, so the stream flag is set directly. It
        // decides the unknown state: value 0 refuses without a stream and starts with one.
        context.SetStreamRunning(c.stream);
        script->failing = {{"CaptureStart", c.startResult}};
        script->ClearCalls();
        // Minus one means the writer was not asked, which keeps refused rows apart from rows where
        // it was asked while the flag was off.
        capturingAtStart = -1;
        EXPECT_EQ(context.StartCapture(c.automatic, true), c.started) << c.value;
        const bool asked = std::find(c.calls.begin(), c.calls.end(), "CaptureStart()") != c.calls.end();
        EXPECT_EQ(capturingAtStart.load(), asked ? 1 : -1) << c.value;
        std::vector<std::string> seen;
        for (const auto& call : script->calls)
            if (call.rfind("DoCommand", 0) == 0 || call.rfind("CaptureStart", 0) == 0 ||
                call.rfind("SetSplitCondition", 0) == 0)
                seen.push_back(call);
        EXPECT_EQ(seen, c.calls) << c.value;
        EXPECT_EQ(context.IsCapturing(), c.started) << c.value;
        // A refused automatic start must not leave the automatic flag behind. Value 8 shows it:
        // the start is asked for with the flag set, is refused, and false is expected.
        EXPECT_EQ(context.IsAutomatic(), c.started && c.automatic) << "the flag given is kept: " << c.value;
        // Called for refused rows as well, so the next row begins with no capture and a stop
        // without one is seen to do no harm to the flag.
        context.StopCapture();
        EXPECT_FALSE(context.IsCapturing());
    }
    // The callback refers to locals of this test that are destroyed before the fake, so it is
    // taken off before the context and plug-in are torn down.
    script->onCall = nullptr;
}

TEST(TapewellDvStates, OnlyADeckShowsItsTimecode)
{
    FakeContext fake;
    auto& script = fake.script;
    auto& context = fake.context;
    script->timecodeResult = S_OK;
    // The time is packed with two decimal digits in each byte: 01, 02, 30 and 04 read as
    // 01:02:30:04. A field read as a plain number would show 48 instead of 30.
    script->timecode = TIMECODE{0, 0, 0x01023004};
    // Item 3 is the device kind. Of these values just kind 3 shows the time; for the others the
    // text stays at dashes even though the plug-in would answer.
    for (DWORD kind : {0u, 2u, 3u, 4u}) {
        script->states = {{3, {S_OK, kind}}};
        context.RefreshDeviceKind();
        Varnis::LTimecode timecode;
        context.ReadTimecode(timecode);
        EXPECT_EQ(std::u16string(timecode.GetTimecodeString().GetString()),
                  kind == 3 ? u" 01:02:30:04" : u" --:--:--:--")
            << kind;
    }
}

// ---------------------------------------------------------------- DV device

TEST(TapewellDvDevice, PluginErrorsMapToCaptureErrors)
{
    // The order differs on the two sides: plug-in codes 1 to 3 become 5 to 7, but 4 stays 4, 5
    // becomes 8 and 7 becomes 3. Codes without a counterpart, such as 6, 8 or plain 0, give 0.
    const std::pair<std::uint32_t, std::int32_t> cases[] = {
        {0x20000001, 5}, {0x20000002, 6}, {0x20000003, 7}, {0x20000004, 4}, {0x20000005, 8},
        {0x20000007, 3}, {0x20000006, 0}, {0x20000000, 0}, {0, 0},          {0x20000008, 0},
    };
    for (const auto& [plugin, error] : cases)
        EXPECT_EQ(DvVideoDeviceMessageReceiver::MapError(plugin), error) << std::hex << plugin;
}

TEST(TapewellDvDevice, OpeningReadsItsSettings)
{
    // Quality 1 and 2 are added to 1000, and a missing value or one out of range, like 7, gives
    // 1000. With RecDateStop at 0 the split loses the bit 0x20000 and both scans lose 0x20, so
    // 0x32 becomes 0x12; a missing value, 1 and 5 keep them.
    struct Case {
        std::optional<std::uint32_t> quality, dateStop;
        std::string decode, automaticSplit, wholeScan, partScan;
    } cases[] = {
        {std::nullopt, std::nullopt, "SetVideoDecodeSize(1000,0)", "SetSplitCondition(0x80030000)",
         "ScanTape(0x21)", "ScanTape(0x32)"},
        {2, 0, "SetVideoDecodeSize(1002,0)", "SetSplitCondition(0x80010000)", "ScanTape(0x1)", "ScanTape(0x12)"},
        {1, 1, "SetVideoDecodeSize(1001,0)", "SetSplitCondition(0x80030000)", "ScanTape(0x21)", "ScanTape(0x32)"},
        {7, 5, "SetVideoDecodeSize(1000,0)", "SetSplitCondition(0x80030000)", "ScanTape(0x21)", "ScanTape(0x32)"},
    };
    for (const Case& c : cases) {
        // Declared ahead of the rig and the manager, so the virtual clock is in place before they
        // start and is taken away after they are gone.
        VirtualTime time;
        Rig rig;
        rig.Follow();
        if (c.quality) SaveSetting(Tapewell::kSettingsKey, u"DecodeQuality", *c.quality);
        if (c.dateStop) SaveSetting(Tapewell::kSettingsKey, u"RecDateStop", *c.dateStop);
        Heard heard;
        Manager manager;
        ASSERT_TRUE(manager.Connect());
        EXPECT_EQ(rig.device->CallsNamed("SetVideoDecodeSize"), std::vector<std::string>{c.decode});
        EXPECT_EQ(rig.device->CallsNamed("SetVolume"), std::vector<std::string>{"SetVolume(0x0)"})
            << "no preview window: silent";
        EXPECT_EQ(rig.device->CallsNamed("SetVisible"), std::vector<std::string>{"SetVisible(0x3)"});
        // Drops the calls made while opening, so that the first two split conditions found below
        // belong to the automatic capture.
        rig.device->ClearCalls();
        manager->AddCapturingEventListener(&heard);
        ASSERT_TRUE(manager->StartAutoCapturing(false));
        // The capture runs on its own thread. Stopping before the file has started could end it
        // before the split conditions were set.
        ASSERT_TRUE(heard.WaitFor(Varnis::TAPEWELL_EVENT_FILE_STARTED));
        manager->StopAutoCapturing();
        ASSERT_TRUE(heard.WaitFor(Varnis::TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE));
        manager->RemoveCapturingEventListener(&heard);
        const auto splits = rig.device->CallsNamed("SetSplitCondition");
        // An assertion rather than an expectation, because the next lines read the first two
        // elements.
        ASSERT_GE(splits.size(), 2u);
        EXPECT_EQ(splits[0], "SetSplitCondition(0xf)");
        EXPECT_EQ(splits[1], c.automaticSplit);
        manager->ScanTape(true);
        manager->ScanTape(false);
        EXPECT_EQ(rig.device->CallsNamed("ScanTape"), (std::vector<std::string>{c.wholeScan, c.partScan}));
    }
    ClearSettings();
}

TEST(TapewellDvDevice, FoldersThatCannotHoldLargeFilesSplitSmaller)
{
    // Stands in for the volume the folder lies on and denies large files, which adds the bit 0x10
    // to the split condition: 0x0F becomes 0x1F. Without a folder the plain condition is used.
    struct Fat : Discaro::FileSystem::VolumeQuery {
        bool GetSpace(const std::string&, Discaro::FileSystem::VolumeSpace&) const override { return false; }
        bool CanHoldLargeFiles(const std::string&) const override { return false; }
        bool IsSameVolume(const std::string&, const std::string&) const override { return true; }
    } fat;
    EXPECT_EQ(DvVideoDeviceReceive::SplitCondition(nullptr), 0x0Fu);
    const Varnis::LFolder folder = TempFolder();
    EXPECT_EQ(DvVideoDeviceReceive::SplitCondition(&folder), 0x0Fu);
    Discaro::FileSystem::SetVolumeQuery(&fat);
    EXPECT_EQ(DvVideoDeviceReceive::SplitCondition(&folder), 0x1Fu);
    // The query object is a local of this test, so the global pointer to it must be reset before
    // it goes out of scope.
    Discaro::FileSystem::SetVolumeQuery(nullptr);
}

TEST(TapewellDvDevice, ConnectFailsForTheOtherSystemAndWithoutParts)
{
    Rig rig; // a 625-line camcorder
    Manager manager;
    EXPECT_FALSE(manager.Connect(false)) << "the plug-in refuses the 525-line format";
    EXPECT_FALSE(manager->IsConnected());
    EXPECT_EQ(rig.device->objects, 0) << "the refused device is gone";
    EXPECT_TRUE(rig.device->windows.empty());
    EXPECT_FALSE(manager.Connect(true, nullptr, 1)) << "no Tapex plug-in";
    EXPECT_FALSE(manager.Connect(true, nullptr, 2));
    // Here the format fits, so the failure comes later, when the capture graph is made. It has to
    // end like a refused format, with no device left open.
    rig.device->failing = {{"Create", E_FAIL}};
    EXPECT_FALSE(manager.Connect(true)) << "no capture graph";
    rig.device->failing.clear();
    // The value is untouched after the failed attempts and becomes 1 once a device has opened.
    EXPECT_EQ(rig.device->polling, -1);
    EXPECT_TRUE(manager.Connect(true));
    EXPECT_EQ(rig.device->windows.size(), 1u) << "the device's window is registered";
    EXPECT_EQ(rig.device->polling, 1) << "the plug-in polls while the device is open";
}

// A plug-in without a preview captures for callers that want no picture;
// one that wants a picture is refused.
TEST(TapewellDvDevice, APreviewIsNeededOnlyWhenOneIsWanted)
{
    Rig rig;
    rig.device->noPreview = true;
    {
        Manager manager;
        EXPECT_TRUE(manager.Connect(true)) << "no window given";
    }
    // The device is used directly here, since the manager helper passes no window and so cannot
    // ask for a picture. The moniker is taken after Find has succeeded.
    VideoDeviceFinder finder(0);
    ASSERT_TRUE(finder.Find());
    DvVideoDevice device(finder.GetMoniker());
    EXPECT_FALSE(device.Open(1, 0, true));
    // The rig's deck reports stop, so a state of 0 shows that the refused device did not go on to
    // read it.
    EXPECT_EQ(device.GetTransportState(), 0) << "left unopened";
}

TEST(TapewellDvDevice, PluginEventsBecomeNotificationsAndCaptureEvents)
{
    Rig rig;
    Heard heard;
    Codes codes;
    Manager manager;
    ASSERT_TRUE(manager.Connect(true, &codes));
    // The window reads transport, kind and medium once when it is made.
    EXPECT_EQ(codes.Take(), (std::vector<std::int32_t>{2, 4, 3}));
    EXPECT_EQ(manager->GetTransportState(), kStateStop);
    EXPECT_EQ(manager->GetMediumState(), 1);
    EXPECT_EQ(manager->GetDeviceKind(), 1);
    manager->AddCapturingEventListener(&heard);
    auto& d = *rig.device;
    // Posted halves are handled in order: once the codes are in, so is
    // this error, which finds no capture.
    d.PostEvent(Capvault::kEventCaptureError, Capvault::kErrorDiskFull);
    d.PostEvent(Capvault::kEventStreamRunning, 1);
    d.PostEvent(Capvault::kEventStreamFlag, 1);
    d.PostEvent(Capvault::kEventStreamFlag, 7);
    d.PostEvent(Capvault::kEventStreamSystem, 1);
    d.PostEvent(Capvault::kEventStreamRunning, 0);
    d.PostEvent(Capvault::kEventClosed, 0);
    d.PostEvent(Capvault::kEventOperationFailed, 0);
    Capvault::FrameCountEvent frames{100, 4};
    // Sent and not posted, since the event carries a pointer to the local struct. The second
    // number of the struct comes out as the 4 dropped frames checked below.
    d.SendEvent(Capvault::kEventFrameCount, reinterpret_cast<LPARAM>(&frames));
    d.PostFileCompleted(u"/capture/a.dv", nullptr);
    d.Drain();
    ASSERT_TRUE(Eventually([&] { return codes.Size() >= 4; }));
    EXPECT_EQ(codes.Take(), (std::vector<std::int32_t>{5, 10, 8, 6}));
    {
        // The events are added on another thread, so the list is read under its lock. Exactly two
        // are expected, the frame count and the file; a third would mean that the early disk error
        // got through.
        std::lock_guard hold(heard.lock);
        ASSERT_EQ(heard.events.size(), 2u);
        EXPECT_EQ(heard.events[0].GetDoroppedFrames(), 4u);
        EXPECT_EQ(heard.events[1].GetRecordingDate(), 0) << "no date block";
        EXPECT_EQ(std::u16string(heard.events[1].GetCapturedFilename().GetString()), u"/capture/a.dv");
    }
    // A 525-line stream into a 625-line capture ends it with error 1.
    ASSERT_TRUE(manager->StartCapture());
    d.PostEvent(Capvault::kEventStreamSystem, 0);
    d.Drain();
    ASSERT_TRUE(heard.WaitFor(Varnis::TAPEWELL_EVENT_ERROR));
    EXPECT_EQ(heard.Of(Varnis::TAPEWELL_EVENT_ERROR)[0].GetCapturingError(), 1);
    EXPECT_EQ(d.CallsNamed("CaptureStop").size(), 1u);
    // A device error while capturing: mapped, on the public source.
    ASSERT_TRUE(manager->StartCapture());
    d.PostEvent(Capvault::kEventCaptureError, Capvault::kErrorDiskFull);
    ASSERT_TRUE(heard.WaitFor(Varnis::TAPEWELL_EVENT_ERROR, 2));
    EXPECT_EQ(heard.Of(Varnis::TAPEWELL_EVENT_ERROR)[1].GetCapturingError(), 6);
    manager->RemoveCapturingEventListener(&heard);
}

// The owner of a listener deletes it once its removal returns: the removal
// waits for a delivery already under way on the device's thread, and waits
// without the manager's monitor, which that delivery may need.
TEST(TapewellDvDevice, RemovingAListenerWaitsForItsDeliveryWithoutTheMonitor)
{
    Rig rig;
    Manager manager;
    ASSERT_TRUE(manager.Connect());
    // The listener holds the delivery open: it signals that it has been entered, waits for the
    // test's permission, then calls the manager from the delivering thread before it sets done.
    struct Slow : SKSafeEventListener<LCapturingEvent> {
        Varnis::ILVideoDeviceManager* devices = nullptr;
        std::promise<void> entered;
        std::promise<void> release;
        std::atomic<bool> first{true};
        std::atomic<bool> done{false};
        void update(const LCapturingEvent&) override
        {
            // A promise can be set once, and a second set_value would throw. Later deliveries
            // therefore return at once.
            if (!first.exchange(false)) return;
            entered.set_value();
            release.get_future().wait();
            // If the removal waited while holding the manager's monitor, this call would wait for
            // the monitor and the removal for this call, and neither would go on.
            devices->GetTransportState();
            done = true;
        }
    } slow;
    slow.devices = manager.m;
    manager->AddCapturingEventListener(&slow);
    rig.device->PostFileCompleted(u"/capture/a.dv", nullptr);
    ASSERT_EQ(slow.entered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    std::atomic<bool> removed{false};
    // The removal blocks, so it needs its own thread; this one has to stay free to let the
    // listener go on.
    std::thread remover([&] {
        manager->RemoveCapturingEventListener(&slow);
        removed = true;
    });
    // Gives a removal that does not wait enough time to return and set the flag. A correct one is
    // still blocked after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(removed) << "returned while the delivery was still in the listener";
    slow.release.set_value();
    remover.join();
    // Done is the last thing the delivery sets, so finding it true after the join shows that the
    // removal outlasted the delivery.
    EXPECT_TRUE(slow.done);
}

TEST(TapewellDvDevice, AManualCaptureEndsWhenTheTapeLeavesPlay)
{
    Rig rig;
    Heard heard;
    Codes codes;
    Manager manager;
    ASSERT_TRUE(manager.Connect(true, &codes));
    manager->AddCapturingEventListener(&heard);
    rig.Report(Capvault::kTransportPlay);
    ASSERT_TRUE(Eventually([&] { return manager->GetTransportState() == kStatePlay; }));
    // Mode 1 changes the capture format from DV to MPEG and hands on the bit rate, which is why
    // the last format set is the one that counts.
    manager->SetCaptureMode(1, 6000000);
    ASSERT_TRUE(manager->StartCapture());
    EXPECT_EQ(rig.device->CallsNamed("SetCaptureFormat").back(), "SetCaptureFormat(0227cfcf)");
    EXPECT_EQ(rig.device->CallsNamed("SetMpegVideoBitRate"), std::vector<std::string>{"SetMpegVideoBitRate(6000000)"});
    // Drops the codes from connecting and from the change to play, so that just the code of the
    // fast forward remains to be compared.
    codes.Take();
    rig.Report(Capvault::kTransportFastForward);
    ASSERT_TRUE(heard.WaitFor(Varnis::TAPEWELL_EVENT_ERROR));
    ASSERT_TRUE(Eventually([&] { return codes.Size() != 0; }));
    EXPECT_EQ(heard.Of(Varnis::TAPEWELL_EVENT_ERROR)[0].GetCapturingError(), 2);
    EXPECT_EQ(codes.Take(), std::vector<std::int32_t>{2}) << "the error comes before the notification";
    EXPECT_EQ(manager->GetTransportState(), kStateFastForward);
    manager->RemoveCapturingEventListener(&heard);
}

// A frame lasts 1001/30 ms at 525 lines, so ten frames are about 334 ms. Three recordings give
// 60000 + 30000 + 10000 + 3 x 334 = 101002.
TEST(TapewellDvDevice, ScanResultsCountTenFramesOfMarginEach)
{
    Rig rig(false); // 525-line
    Heard heard;
    Manager manager;
    ASSERT_TRUE(manager.Connect(false));
    manager->AddCapturingEventListener(&heard);
    ASSERT_TRUE(ScanTape(rig, manager, heard, {{0, 18000, 60000}, {18000, 27000, 30000}, {30000, 33000, 10000}}));
    auto scan = heard.Of(Varnis::TAPEWELL_EVENT_TAPE_INFORMATION)[0];
    EXPECT_EQ(scan.GetRecordTime(), 101002u);
    EXPECT_EQ(scan.GetNumOfBatchCapturing(), 3u);
    EXPECT_EQ(rig.device->CallsNamed("Create").size(), 2u) << "the capture graph is made again";
    // A failed scan still sends tape information, with zero time and zero pieces, so a caller
    // waiting for the end of the scan is not left hanging and does not keep the old figures.
    rig.device->PostEvent(Capvault::kEventScanFailed, 0);
    ASSERT_TRUE(heard.WaitFor(Varnis::TAPEWELL_EVENT_TAPE_INFORMATION, 2));
    scan = heard.Of(Varnis::TAPEWELL_EVENT_TAPE_INFORMATION)[1];
    EXPECT_EQ(scan.GetRecordTime(), 0u);
    EXPECT_EQ(scan.GetNumOfBatchCapturing(), 0u);
    manager->RemoveCapturingEventListener(&heard);
}

// ---------------------------------------------------------------- manager

TEST(TapewellManager, NothingHappensBeforeConnect)
{
    Rig rig;
    Manager manager;
    manager->Play();
    manager->Stop();
    manager->Rewind();
    manager->StartCapture();
    EXPECT_EQ(manager->GetTransportState(), 0);
    EXPECT_EQ(manager->GetMediumState(), 0);
    Varnis::LTimecode timecode;
    // This form shows three fields instead of four. If the manager wrote to the timecode without a
    // device, the text would change.
    timecode.ResetNoFrameRate();
    manager->GetTimecode(timecode);
    EXPECT_EQ(std::u16string(timecode.GetTimecodeString().GetString()), u" --:--:--") << "left as it was";
    EXPECT_FALSE(manager->StartAutoCapturing(false));
    EXPECT_FALSE(manager->StartBatchCapturing(300));
    // Tells three outcomes apart: 0 when a piece was released, 2 when no piece is left, and 1 when
    // there is no batch or the running one had to be aborted.
    EXPECT_EQ(manager->CaptureNextBatchItem(), 1);
    EXPECT_TRUE(rig.device->commands.empty());
    EXPECT_EQ(rig.device->objects, 0);
}

// An observer passed to Connect ends up in two places, the manager's list for plug-in arrival and
// the device's list for deck events. The second Connect fills just the second, so the two
// observers hear different things.
TEST(TapewellManager, ConnectReplacesTheDeviceAndKeepsTheFirstObserver)
{
    Rig rig;
    Codes first, later;
    Manager manager;
    ASSERT_TRUE(manager.Connect(true, &first));
    EXPECT_EQ(rig.events->functions, std::vector<std::vector<GUID>>{{Capvault::kFunctionPluginEvents}});
    EXPECT_EQ(rig.events->calls, (std::vector<std::string>{"Register", "Start"}));
    ASSERT_TRUE(manager.Connect(true, &later));
    EXPECT_EQ(rig.device->objects, 1) << "the first device was deleted";
    EXPECT_EQ(rig.events->windows.size(), 1u) << "one receiver across connections";
    first.Take();
    later.Take();
    // Arrival reaches the manager's list only: the first observer.
    rig.events->SendEvent(Capvault::kPluginArrived, 0);
    // Four events go out and two codes are expected. The unknown event 10 and the arrival with a
    // second argument of 5 must be ignored.
    rig.events->SendEvent(Capvault::kPluginArrivedAgain, 0);
    rig.events->SendEvent(10, 0);
    rig.events->SendEvent(Capvault::kPluginArrived, 5);
    ASSERT_TRUE(Eventually([&] { return first.Size() >= 2; }));
    // The two codes are already there; this wait leaves time for an unwanted third to show up.
    Sleep(50);
    EXPECT_EQ(first.Take(), (std::vector<std::int32_t>{0, 0}));
    EXPECT_TRUE(later.Take().empty());
    // Device notifications reach the later one (device list).
    rig.device->SendEvent(Capvault::kEventStreamRunning, 1);
    ASSERT_TRUE(Eventually([&] { return later.Size() != 0; }));
    EXPECT_EQ(later.Take(), std::vector<std::int32_t>{5});
    EXPECT_TRUE(first.Take().empty());
    // A failing Connect leaves nothing.
    rig.device->failing = {{"Create", E_FAIL}};
    EXPECT_FALSE(manager.Connect(true, &later));
    EXPECT_FALSE(manager->IsConnected());
    EXPECT_EQ(rig.device->objects, 0);
}

TEST(TapewellManager, RemovalDisconnectsButKeepsTheDeviceUntilDisconnect)
{
    Rig rig;
    Codes codes;
    Manager manager;
    ASSERT_TRUE(manager.Connect(true, &codes));
    codes.Take();
    rig.events->SendEvent(Capvault::kPluginRemoved, 0);
    // The removal is handled on another thread, so both the connection state and the code are
    // waited for.
    ASSERT_TRUE(Eventually([&] { return !manager->IsConnected(); }));
    ASSERT_TRUE(Eventually([&] { return codes.Size() != 0; }));
    EXPECT_EQ(codes.Take(), std::vector<std::int32_t>{1});
    EXPECT_FALSE(manager->IsConnected());
    // Unplugging marks the manager as disconnected, so play no longer reaches the deck, but the
    // device object is kept. Disconnect is what deletes it and takes its window away.
    rig.device->ClearCalls();
    manager->Play();
    EXPECT_TRUE(rig.device->commands.empty());
    EXPECT_EQ(rig.device->objects, 1);
    rig.device->SendEvent(Capvault::kEventStreamRunning, 1);
    Sleep(50);
    EXPECT_TRUE(codes.Take().empty()) << "the device's list was emptied";
    manager->Disconnect();
    EXPECT_EQ(rig.device->objects, 0);
    EXPECT_TRUE(rig.device->windows.empty());
}

// The receiver for plug-in events comes first in Connect. When it cannot register, Connect gives
// up before creating a device and drops the receiver, so the next call builds a new one: the log
// shows two Register calls and one Start.
TEST(TapewellManager, AReceiverThatCannotRegisterIsMadeAgainByTheNextConnect)
{
    Rig rig;
    Manager manager;
    rig.events->registerResult = E_FAIL;
    EXPECT_FALSE(manager.Connect());
    EXPECT_EQ(rig.plugin->created, 0) << "no device is looked for without the receiver";
    EXPECT_EQ(rig.events->objects, 0) << "the failed receiver let its event manager go";
    rig.events->registerResult = S_OK;
    EXPECT_TRUE(manager.Connect());
    EXPECT_EQ(rig.events->calls, (std::vector<std::string>{"Register", "Register", "Start"}));
}

// The manager lives in an inner block so that the rig is still there to show what its release
// undid: the receiver is unregistered and both the event manager and the device are gone.
TEST(TapewellManager, ReleaseUnregistersTheReceiver)
{
    Rig rig;
    {
        Manager manager;
        ASSERT_TRUE(manager.Connect());
    }
    EXPECT_EQ(rig.events->calls.back(), "Unregister(1)");
    EXPECT_EQ(rig.events->objects, 0);
    EXPECT_EQ(rig.device->objects, 0);
}

// ---------------------------------------------------------------- batch pieces

TEST(TapewellBatchPieces, SegmentsAreCutIntoEqualPieces)
{
    // This flag marks an end that is also an end of the scanned segment. Cuts made inside a
    // segment go without it, so a first piece carries it at its start and a last piece at its end.
    const std::uint32_t F = kSegmentBoundary;
    struct Case {
        const char* what;
        int is625;
        std::uint32_t seconds;
        std::vector<ScanSegment> segments;
        // In the first case 30000 over eleven pieces is 2727 each with 3 left over, so the last
        // runs from 27270 to 30000 and is 2730 long. The time is shared equally all the same:
        // 99000 / 11 = 9000 ms. A segment with its ends reversed stays one piece as given.
        std::vector<BatchPiece> pieces;
    } cases[] = {
        {"eleven pieces, the last takes the rest", 0, 10, {{0, 30000, 99000, 0}},
         {{0 | F, 2727, 9000},      {2727, 5454, 9000},        {5454, 8181, 9000},  {8181, 10908, 9000},
          {10908, 13635, 9000},     {13635, 16362, 9000},      {16362, 19089, 9000}, {19089, 21816, 9000},
          {21816, 24543, 9000},     {24543, 27270, 9000},      {27270, 30000 | F, 9000}}},
        {"shorter than a piece", 1, 300, {{1200, 13200, 40000, 0}}, {{1200 | F, 13200 | F, 40000}}},
        // 625-line, 9000 ATN in 93750 ms: 1125 frames of 8 ATN (class 1);
        // 30 s pieces are 750 frames, 6000 ATN: two pieces.
        {"long play by its duration", 1, 30, {{0, 9000, 45000, 0}}, {{0 | F, 4500, 22500}, {4500, 9000 | F, 22500}}},
        // 525-line long play: the class is chosen by 20/3 ATN per frame,
        // the piece measured with 7: 10 s = 299 frames, 2093 ATN, three
        // pieces (four if measured with 20/3).
        {"525 long play", 0, 10, {{0, 6000, 29700, 0}},
         {{0 | F, 2000, 9900}, {2000, 4000, 9900}, {4000, 6000 | F, 9900}}},
        {"ends reversed", 1, 300, {{500, 100, 1000, 0}}, {{500 | F, 100 | F, 1000}}},
        {"nothing scanned", 1, 300, {}, {}},
    };
    for (const Case& c : cases) {
        const auto pieces = MakeBatchPieces(c.is625, c.seconds, c.segments);
        EXPECT_EQ(std::vector<BatchPiece>(pieces.begin(), pieces.end()), c.pieces) << c.what;
    }
}

// ---------------------------------------------------------------- automatic capture

TEST(TapewellAutoCapture, EndsAfterTheBlankOutlastsNoRecordDuration)
{
    VirtualTime time;
    Rig rig;
    rig.Follow();
    Heard heard;
    Manager manager;
    ASSERT_TRUE(manager.Connect());
    manager->AddCapturingEventListener(&heard);
    ASSERT_TRUE(manager->StartAutoCapturing(false));
    // Refused while the first run is still going; the run itself is not disturbed.
    EXPECT_FALSE(manager->StartAutoCapturing(false)) << "one at a time";
    ASSERT_TRUE(heard.WaitFor(Varnis::TAPEWELL_EVENT_FILE_STARTED));
    Sleep(60000);
    // A gap shorter than the blank limit is part of the tape.
    rig.device->PostEvent(Capvault::kEventStreamRunning, 0);
    // One second under the limit of 10 s, so the stream comes back in time and the same file goes
    // on. The single captured file checked below depends on this.
    Sleep(9000);
    rig.device->PostEvent(Capvault::kEventStreamRunning, 1);
    Sleep(30000);
    rig.device->PostEvent(Capvault::kEventStreamRunning, 0);
    // The end of the stream has to be handled before the time is read, or the measured blank would
    // not start where the capture counts it from.
    rig.device->Drain();
    const DWORD blankFrom = GetTickCount();
    ASSERT_TRUE(heard.WaitFor(Varnis::TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE));
    const auto done = heard.Of(Varnis::TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE)[0];
    EXPECT_EQ(done.GetCapturingCompleteCause(), LCapturingEvent::CAPTURING_COMPLETE_NORMAL);
    EXPECT_EQ(heard.TimeOf(Varnis::TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE) - blankFrom, 10000u);
    EXPECT_TRUE(heard.Of(Varnis::TAPEWELL_EVENT_ERROR).empty());
    EXPECT_TRUE(heard.Of(Varnis::TAPEWELL_EVENT_PROGRESS).empty()) << "no scan, no progress";
    EXPECT_EQ(heard.Of(Varnis::TAPEWELL_EVENT_FILE_CAPTURED).size(), 1u) << "the file closed before the end";
    EXPECT_EQ(rig.device->commands, (std::vector<DWORD>{1, 3})) << "play, then stop at the end";
    // The finished run has been cleared away, so a new one may start at once. It is stopped and
    // waited for, so that nothing is still running when the listener is removed.
    EXPECT_TRUE(manager->StartAutoCapturing(false)) << "again after the end";
    manager->StopAutoCapturing();
    ASSERT_TRUE(heard.WaitFor(Varnis::TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE, 2));
    manager->RemoveCapturingEventListener(&heard);
}

TEST(TapewellAutoCapture, EndedRuns)
{
    // Each case ends a running capture in another way. A stop asked for by the caller gives the
    // cause ABORTED and the rest give EARLY. Stopping the deck by hand counts as an early end but
    // not as an error, so no error event is expected for it.
    struct Case {
        const char* what;
        std::function<void(Rig&, Varnis::ILVideoDeviceManager&)> act;
        std::optional<std::int32_t> error;
        LCapturingEvent::CAPTURING_COMPLETE_CAUSE cause;
    } cases[] = {
        {"fast forward on the deck", [](Rig& rig, auto&) { rig.Report(Capvault::kTransportFastForward); }, 2,
         LCapturingEvent::CAPTURING_COMPLETE_EARLY},
        {"stop on the deck", [](Rig& rig, auto&) { rig.Report(Capvault::kTransportStop); }, std::nullopt,
         LCapturingEvent::CAPTURING_COMPLETE_EARLY},
        {"unplugged", [](Rig& rig, auto&) { rig.events->SendEvent(Capvault::kPluginRemoved, 0); }, 7,
         LCapturingEvent::CAPTURING_COMPLETE_EARLY},
        {"other system", [](Rig& rig, auto&) { rig.device->PostEvent(Capvault::kEventStreamSystem, 0); }, 1,
         LCapturingEvent::CAPTURING_COMPLETE_EARLY},
        {"disk full",
         [](Rig& rig, auto&) { rig.device->PostEvent(Capvault::kEventCaptureError, Capvault::kErrorDiskFull); }, 6,
         LCapturingEvent::CAPTURING_COMPLETE_EARLY},
        {"stopped by the caller", [](Rig&, Varnis::ILVideoDeviceManager& m) { m.StopAutoCapturing(); },
         std::nullopt, LCapturingEvent::CAPTURING_COMPLETE_ABORTED},
    };
    for (const Case& c : cases) {
        VirtualTime time;
        Rig rig;
        rig.Follow();
        Heard heard;
        Manager manager;
        ASSERT_TRUE(manager.Connect());
        manager->AddCapturingEventListener(&heard);
        ASSERT_TRUE(manager->StartAutoCapturing(false)) << c.what;
        ASSERT_TRUE(heard.WaitFor(Varnis::TAPEWELL_EVENT_FILE_STARTED)) << c.what;
        // Lets the capture run for a while, so the action meets a capture in progress and not one
        // that is just starting.
        Sleep(5000);
        c.act(rig, *manager.m);
        ASSERT_TRUE(heard.WaitFor(Varnis::TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE)) << c.what;
        const auto errors = heard.Of(Varnis::TAPEWELL_EVENT_ERROR);
        if (c.error) {
            ASSERT_EQ(errors.size(), 1u) << c.what;
            EXPECT_EQ(errors[0].GetCapturingError(), *c.error) << c.what;
        } else {
            EXPECT_TRUE(errors.empty()) << c.what;
        }
        EXPECT_EQ(heard.Of(Varnis::TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE)[0].GetCapturingCompleteCause(), c.cause)
            << c.what;
        // In the unplugged case the manager is no longer connected, so the removal is skipped
        // there. The listener is declared before the manager and outlives it.
        if (manager->IsConnected()) manager->RemoveCapturingEventListener(&heard);
        // The deck stops reacting, so calls made while the manager is torn down cause no new
        // events.
        rig.device->onCall = nullptr;
    }
}

TEST(TapewellAutoCapture, StopWhileRewindingEndsThePreparation)
{
    VirtualTime time;
    Rig rig;
    rig.Follow();
    Heard heard;
    Manager manager;
    ASSERT_TRUE(manager.Connect());
    manager->AddCapturingEventListener(&heard);
    // The argument true asks for a rewind before the capture. The expected commands show the
    // steps: 3 stops the deck, 6 rewinds it, and the last 3 comes from the abort.
    ASSERT_TRUE(manager->StartAutoCapturing(true));
    while (manager->GetTransportState() != kStateRewind) Sleep(100);
    // The rig's deck stays in rewind until told otherwise, so the preparation is still waiting
    // when the stop arrives.
    Sleep(20000); // a long tape
    manager->StopAutoCapturing();
    ASSERT_TRUE(heard.WaitFor(Varnis::TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE));
    EXPECT_EQ(heard.Of(Varnis::TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE)[0].GetCapturingCompleteCause(),
              LCapturingEvent::CAPTURING_COMPLETE_ABORTED);
    EXPECT_TRUE(heard.Of(Varnis::TAPEWELL_EVENT_ERROR).empty());
    EXPECT_TRUE(rig.device->CallsNamed("CaptureStart").empty()) << "nothing was captured";
    EXPECT_EQ(rig.device->commands, (std::vector<DWORD>{3, 6, 3}));
    manager->RemoveCapturingEventListener(&heard);
}

// A setting of 0 for MaxRecordingTime allows five minutes. The scanned tape is longer than that,
// so the limit ends the run at 300 s, which counts as early but not as an error.
TEST(TapewellAutoCapture, AfterAScanProgressRunsAndTheTimeLimitStops)
{
    VirtualTime time;
    Rig rig;
    rig.Follow();
    SaveSetting(Tapewell::kGeneralKey, u"MaxRecordingTime", 0);
    Heard heard;
    Manager manager;
    ASSERT_TRUE(manager.Connect());
    manager->AddCapturingEventListener(&heard);
    ASSERT_TRUE(ScanTape(rig, manager, heard, {{0, 120000, 400000}, {130000, 240000, 366000}}));
    // The margin is ten frames for each recording, 400 ms at 25 frames a second, so the total is
    // 766800 ms.
    const std::uint32_t recorded = 400000 + 366000 + 2 * 400;
    const DWORD start = GetTickCount();
    ASSERT_TRUE(manager->StartAutoCapturing(false));
    ASSERT_TRUE(heard.WaitFor(Varnis::TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE));
    EXPECT_EQ(heard.Of(Varnis::TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE)[0].GetCapturingCompleteCause(),
              LCapturingEvent::CAPTURING_COMPLETE_EARLY);
    EXPECT_TRUE(heard.Of(Varnis::TAPEWELL_EVENT_ERROR).empty());
    const DWORD took = heard.TimeOf(Varnis::TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE) - start;
    EXPECT_GE(took, 300000u);
    EXPECT_LT(took, 302000u);
    const auto progress = heard.Of(Varnis::TAPEWELL_EVENT_PROGRESS);
    ASSERT_GE(progress.size(), 299u);
    // Total: the recorded time, 2 when the deck was not playing, 10 s margin.
    EXPECT_EQ(progress[0].GetProgress(), 1000u * 100u / (recorded + 2 + 10000));
    EXPECT_EQ(progress[299].GetProgress(), 300000u * 100u / (recorded + 2 + 10000));
    manager->RemoveCapturingEventListener(&heard);
    ClearSettings();
}

// ---------------------------------------------------------------- batch capture

TEST(TapewellBatchCapture, CapturesEveryPieceInTurn)
{
    VirtualTime time;
    Rig rig;
    rig.Follow();
    Heard heard;
    Manager manager;
    ASSERT_TRUE(manager.Connect());
    manager->AddCapturingEventListener(&heard);
    // 625-line: 36000 ATN in 120 s (class 0, 12 ATN a frame) and a short one.
    ASSERT_TRUE(ScanTape(rig, manager, heard, {{0, 36000, 120000}, {40000, 41200, 4000}}));
    // Leaves out the calls of opening and scanning, so that the first call and the counts below
    // belong to the batch alone.
    rig.device->ClearCalls();
    ASSERT_TRUE(manager->StartBatchCapturing(30));
    EXPECT_EQ(rig.device->calls.front(), "SetCaptureFormat(0227cfb5)");
    EXPECT_EQ(rig.device->CallsNamed("CreateAdvancedReceive").size(), 1u);
    // The number of the piece is also the number of events to wait for, so each round waits for
    // its own end. Asking for the next piece while one is running would abort the batch.
    for (std::size_t piece = 1; piece <= 6; ++piece) {
        ASSERT_EQ(manager->CaptureNextBatchItem(), 0) << piece;
        ASSERT_TRUE(heard.WaitFor(Varnis::TAPEWELL_EVENT_BATCH_PIECE_CAPTURED, piece)) << piece;
    }
    // The sixth piece was the last, so this call finds nothing left and closes the batch. The one
    // after it finds no batch at all, hence 1 and not 2.
    EXPECT_EQ(manager->CaptureNextBatchItem(), 2);
    EXPECT_EQ(manager->CaptureNextBatchItem(), 1) << "the batch is over";
    // The first segment is cut into five pieces of 7200, which is 0x1c20, and the last ends at
    // 36000, or 0x8ca0. The top bit marks the segment's own ends; the short second segment, 40000
    // to 41200, has it on both.
    EXPECT_EQ(rig.device->CallsNamed("AddBatchCaptureItem"),
              (std::vector<std::string>{"AddBatchCaptureItem(0x80000000,0x1c20,null,0x0)",
                                        "AddBatchCaptureItem(0x1c20,0x3840,null,0x0)",
                                        "AddBatchCaptureItem(0x3840,0x5460,null,0x0)",
                                        "AddBatchCaptureItem(0x5460,0x7080,null,0x0)",
                                        "AddBatchCaptureItem(0x7080,0x80008ca0,null,0x0)",
                                        "AddBatchCaptureItem(0x80009c40,0x8000a0f0,null,0x0)"}));
    const auto files = heard.Of(Varnis::TAPEWELL_EVENT_FILE_CAPTURED);
    ASSERT_EQ(files.size(), 6u);
    // A file is marked as divided by force when its piece begins at a cut inside a segment. That
    // holds for pieces two to five; the first and the sixth begin where a recording begins.
    const bool forced[] = {false, true, true, true, true, false};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(files[i].IsForceDividing(), forced[i]) << i;
    for (const auto& e : heard.Of(Varnis::TAPEWELL_EVENT_BATCH_PIECE_CAPTURED))
        EXPECT_EQ(e.GetCapturingCompleteCause(), LCapturingEvent::CAPTURING_COMPLETE_NORMAL);
    EXPECT_EQ(rig.device->CallsNamed("Create()").size(), 1u) << "the plain graph is back";
    manager->RemoveCapturingEventListener(&heard);
}

TEST(TapewellBatchCapture, StoppingOrAskingTooEarlyAbortsWithOneEvent)
{
    for (const bool askTooEarly : {false, true}) {
        VirtualTime time;
        Rig rig;
        rig.Follow();
        // The piece starts writing but does not finish, so the second request meets a piece in
        // progress.
        rig.finishBatchPieces = false;
        Heard heard;
        Manager manager;
        ASSERT_TRUE(manager.Connect());
        manager->AddCapturingEventListener(&heard);
        ASSERT_TRUE(ScanTape(rig, manager, heard, {{0, 36000, 120000}}));
        ASSERT_TRUE(manager->StartBatchCapturing(300));
        if (askTooEarly) {
            ASSERT_EQ(manager->CaptureNextBatchItem(), 0);
            ASSERT_TRUE(heard.WaitFor(Varnis::TAPEWELL_EVENT_FILE_STARTED));
            EXPECT_EQ(manager->CaptureNextBatchItem(), 1) << "the piece still runs";
            EXPECT_EQ(rig.device->CallsNamed("BatchCaptureAbort").size(), 1u);
        } else {
            // Stops the batch before any piece has been asked for. The caller still gets one end
            // event, the same as when a running piece is aborted.
            manager->StopBatchCapturing();
        }
        ASSERT_TRUE(heard.WaitFor(Varnis::TAPEWELL_EVENT_BATCH_PIECE_CAPTURED));
        // Twenty seconds of virtual time in which a second end event, for example from a late
        // timeout, would have to appear.
        Sleep(20000);
        const auto ends = heard.Of(Varnis::TAPEWELL_EVENT_BATCH_PIECE_CAPTURED);
        ASSERT_EQ(ends.size(), 1u) << askTooEarly;
        EXPECT_EQ(ends[0].GetCapturingCompleteCause(), LCapturingEvent::CAPTURING_COMPLETE_ABORTED);
        EXPECT_EQ(manager->CaptureNextBatchItem(), 1) << "forgotten";
        manager->RemoveCapturingEventListener(&heard);
    }
}

// A length of 0 is refused at the start. A batch without a scan does start, but it has no pieces,
// so the first request already answers that none is left.
TEST(TapewellBatchCapture, RefusedWithoutLengthAndEmptyWithoutScan)
{
    Rig rig;
    Manager manager;
    ASSERT_TRUE(manager.Connect());
    EXPECT_FALSE(manager->StartBatchCapturing(0));
    ASSERT_TRUE(manager->StartBatchCapturing(300));
    EXPECT_EQ(manager->CaptureNextBatchItem(), 2) << "no scan, no pieces";
}

TEST(TapewellBatchCapture, TheTotalLimitIsCheckedBeforeEachRelease)
{
    VirtualTime time;
    Rig rig;
    rig.Follow();
    SaveSetting(Tapewell::kGeneralKey, u"MaxRecordingTime", 0); // 5 minutes in all
    Heard heard;
    Manager manager;
    ASSERT_TRUE(manager.Connect());
    manager->AddCapturingEventListener(&heard);
    // Four segments of 120 s: the third crosses 300 s and is captured whole.
    ASSERT_TRUE(ScanTape(rig, manager, heard,
                         {{0, 36000, 120000}, {40000, 76000, 120000}, {80000, 116000, 120000}, {120000, 156000, 120000}}));
    ASSERT_TRUE(manager->StartBatchCapturing(300));
    // Before the third piece about 240 s are done, which is under the limit of 300 s, so it is
    // released and runs to its end. Before the fourth about 360 s are done, and the request is
    // answered with 2 although a segment is left.
    for (std::size_t piece = 1; piece <= 3; ++piece) {
        ASSERT_EQ(manager->CaptureNextBatchItem(), 0) << piece;
        ASSERT_TRUE(heard.WaitFor(Varnis::TAPEWELL_EVENT_BATCH_PIECE_CAPTURED, piece)) << piece;
    }
    EXPECT_EQ(manager->CaptureNextBatchItem(), 2);
    manager->RemoveCapturingEventListener(&heard);
    // The limit was saved in the shared settings, so it is removed again and cannot shorten a
    // later capture.
    ClearSettings();
}
