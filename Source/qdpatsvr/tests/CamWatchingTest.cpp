// Camcorder watching over the simulated camcorder and a fake automatic-mode
// program: the program's side of the channel lives in the test, the GUI
// lock is the test's own, and starting the program runs a script that
// writes down its arguments.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "Base/testing/ScopedEnv.h"
#include "Com/Com.h"
#include "Events/WinEvent.h"
#include "Ipc/SingleInstance.h"
#include "Signalry/ILSignalry.h"
#include "Signalry/LReceivedData.h"
#include "TapeDriver/SimTape.h"
#include "TapeDriver/TapeBus.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "qdpatsvr/CamWatching.h"
#include "qdpatsvr/TrayConfig.h"

using namespace Qdpatsvr;
using Discaro::Ipc::SingleInstance;
using namespace Discaro::TapeDriver;
using namespace std::chrono_literals;

namespace {

// Polls the predicate every 5 ms until it holds or the limit passes. The predicate runs before the
// clock is read, so it is tried at least once even with a limit of zero, and a condition that
// already holds costs no sleep.
template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 5000ms)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The automatic-mode program's side of the channel: it takes every command
// record and can send link records back.
class FakeProgram : public SKObserver {
public:
    FakeProgram() : m_channel(Varnis::CreateCommunicator())
    {
        // The observer is attached before the channel opens, so a record that comes in right after
        // Open already finds it.
        m_channel->AddObserver(this);
        EXPECT_EQ(m_channel->Open(1, kChannelName, kChannelSize), 0);
    }
    ~FakeProgram() override
    {
        // Detaching comes first because update() writes to the mutex and the list that end with
        // this object.
        m_channel->RemoveObserver(this);
        m_channel->Release();
    }
    void update(SKObservable*, void* argument) override
    {
        const auto* data = static_cast<const Varnis::LReceivedData*>(argument);
        // Records that are not four bytes long are passed over, which is what lets Commands() read
        // byte 1 without a check.
        if (!data || data->GetData().size() != 4) return;
        std::lock_guard hold(m_mutex);
        m_received.push_back(data->GetData());
    }
    std::vector<std::vector<std::uint8_t>> Received()
    {
        // The copy is made under the lock that update() takes, so a test can walk the result while
        // more records come in.
        std::lock_guard hold(m_mutex);
        return m_received;
    }
    std::vector<std::uint8_t> Commands()
    {
        std::vector<std::uint8_t> out;
        for (auto& r : Received()) out.push_back(r[1]);
        return out;
    }
    // The bytes go out as given, with no check of their number, so a test can also send records
    // that are too short or too long. True means the channel's Send returned 0.
    bool Send(std::vector<std::uint8_t> bytes)
    {
        return m_channel->Send(bytes.data(), static_cast<int>(bytes.size()), 2000) == 0;
    }

private:
    Varnis::ILSignalry* m_channel;
    std::mutex m_mutex;
    std::vector<std::vector<std::uint8_t>> m_received;
};

class QdpatsvrWatching : public ::testing::Test {
protected:
    QdpatsvrWatching()
        : m_scope("DISCARO_IPC_SCOPE", hives.root),
          m_start(hives.root + "/auto-program.sh"),
          m_started(hives.root + "/started.txt")
    {
        // Each run appends one line, so the line count is the number of starts, and a line holds
        // the script's path and arguments. The unnamed stream closes at the end of the statement,
        // so the script is complete before it is made executable.
        std::ofstream(m_start) << "#!/bin/sh\necho \"$0 $*\" >> '" << m_started << "'\n";
        ::chmod(m_start.c_str(), 0700);
        // The path is widened byte by byte, which is right for an ASCII path. It has to be stored
        // before a test calls ReadTraySettings().
        EXPECT_TRUE(SettingsTest::PutText(hives.Machine(), kSettingsKey, kAutoAppPathValue,
                                          std::u16string(m_start.begin(), m_start.end())));
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    }
    ~QdpatsvrWatching() override
    {
        // The bus is shared by the whole process, so a deck left plugged could be found by the
        // next test's Scan().
        for (auto& d : m_decks) TapeBus::Instance().Unplug(d);
        CoUninitialize();
    }

    // The camera status is set before the deck joins the bus, so a scan cannot meet the deck
    // without it. m_decks keeps the plug order, which a test may index, and holds the decks for
    // the destructor to unplug.
    std::shared_ptr<SimTapeDeck> Plug(int cameraStatus, StreamKind system = StreamKind::Dv625, std::uint64_t eui = 1)
    {
        DeviceIdentity id;
        id.kind = DeviceKind::Camera;
        id.model = "Sim Camcorder";
        id.eui64 = eui;
        id.system = system;
        auto deck = std::make_shared<SimTapeDeck>(id);
        deck->SetCameraStatus(cameraStatus);
        TapeBus::Instance().Plug(deck);
        m_decks.push_back(deck);
        return deck;
    }

    // A file that does not exist yet reads as no lines, so this can be called before the program
    // has started.
    std::vector<std::string> Starts()
    {
        std::vector<std::string> lines;
        std::ifstream in(m_started);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // This must stay ahead of the members below: they are initialised in the order declared, and
    // m_scope, m_start and m_started are built from hives.root.
    SettingsTest::ScopedHives hives{"qdpatsvr"};
    TestSupport::ScopedEnv m_scope;
    std::string m_start;
    std::string m_started;
    std::vector<std::shared_ptr<SimTapeDeck>> m_decks;
};

// One tick of a script: the camera's status, and a link record the program
// sends before the tick (code < 0: none).
struct Tick {
    int camera;
    // The code becomes byte 1 and the flag byte 5 of an eight-byte record: {16, 5, 1} sends 0 5 0
    // 0 0 1 0 0 and then sets the camera to 16.
    int code = -1;
    std::uint8_t flag = 0;
};

struct Script {
    const char* name;
    bool guiRunning;
    // A script whose ticks carry a code needs this set, because the record is sent through the
    // fake program. The commands list is compared only then, too.
    bool listening;
    std::vector<Tick> ticks;
    std::vector<std::uint8_t> commands; // what the program takes, in order
    // One entry for each tick, since a tick polls once; the probe made by Scan() is not expected
    // here.
    std::vector<BYTE> hosts; // the host status of every exchange
    std::size_t starts;
};

// In CommandsOncePerEdge the changes to 19, 65, 19, 67, 68 and 254 give commands 0, 2, 0, 1, 5 and
// 4, and a repeated status gives none. What a poll causes shows in the next exchange: in
// StartsOnceAfter16 the first 17 starts the program while the host status is still 16, and 240
// follows one tick later. A record is handled before the poll, so it shows in the same tick: {16,
// 5, 1} gives 48 at once.
const Script kScripts[] = {
    // 0 with no program: state 0 (16); 16 then 17 starts once; 17 again does not.
    {"StartsOnceAfter16", false, false, {{0}, {16}, {17}, {17}, {16}}, {}, {0, 16, 16, 240, 240}, 1},
    {"NoStartWhileGuiRuns", true, true, {{0}, {16}, {17}}, {}, {0, 0, 0}, 0},
    {"StartNeedsLinkState0", false, false, {{16}, {17}}, {}, {0, 0}, 0},
    // Each status sends its command once per edge; 254 delivered: state 15.
    {"CommandsOncePerEdge",
     true,
     true,
     {{19}, {19}, {65}, {65}, {19}, {67}, {68}, {68}, {254}, {254}},
     {0, 2, 0, 1, 5, 4},
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     0},
    // 254 with nobody running afterwards: state 0 (16).
    {"EndWithoutProgramGoesIdle", false, true, {{254}, {0}}, {4}, {0, 16}, 0},
    // Undelivered: state 16 (224) at the next exchange.
    {"UndeliveredGives224", true, false, {{19}, {19}, {65}}, {}, {0, 224, 224}, 0},
    // Link records: code 5 shows 48 only with its flag; others map by table.
    {"RecordCode5Flagged", true, true, {{16}, {16, 5, 1}, {16, 5, 0}, {16, 0}, {16, 13}}, {}, {0, 48, 240, 17, 0}, 0},
    {"RecordRefusalGives224", true, true, {{16}, {16, 255}}, {}, {0, 224}, 0},
    {"RecordCodesIgnored", true, true, {{16, 1}, {16, 12}, {16, 14}, {16, 254}}, {}, {66, 66, 66, 66}, 0},
    {"RecordStates",
     true,
     true,
     {{16, 2}, {16, 3}, {16, 4}, {16, 6}, {16, 7}, {16, 8}, {16, 9}, {16, 10}, {16, 11}},
     {},
     {226, 225, 32, 56, 63, 64, 66, 226, 225},
     0},
};

void PrintTo(const Script& s, std::ostream* os)
{
    *os << s.name;
}

class QdpatsvrScript : public QdpatsvrWatching, public ::testing::WithParamInterface<Script> { };

// The test does the watcher's work itself: it takes records off the link and polls once a tick, so
// each exchange falls at a known point of the script.
TEST_P(QdpatsvrScript, CameraStatusesDriveTheProgram)
{
    const Script& s = GetParam();
    auto deck = Plug(0x10); // passes the probe; the script takes over
    std::unique_ptr<SingleInstance> gui;
    // The lock is held until the test ends, so the GUI program counts as running through the whole
    // script.
    if (s.guiRunning) {
        gui = std::make_unique<SingleInstance>(kGuiLockName);
        ASSERT_EQ(gui->Acquire(), SingleInstance::kFirst);
    }
    const TraySettings settings = ReadTraySettings();
    DiscaroManager link(settings);
    std::unique_ptr<FakeProgram> program;
    if (s.listening) program = std::make_unique<FakeProgram>();
    LanexDeviceManager devices(settings);
    ASSERT_TRUE(devices.Scan());
    DevAppMediator mediator;
    mediator.Attach(&link, &devices);

    for (const Tick& t : s.ticks) {
        if (t.code >= 0) {
            ASSERT_TRUE(program);
            ASSERT_TRUE(program->Send({0, static_cast<std::uint8_t>(t.code), 0, 0, 0, t.flag, 0, 0}));
            // The record comes in through the channel on its own time, so the queue event is
            // awaited before the pop.
            ASSERT_EQ(WaitForSingleObject(link.QueueEvent(), 5000), WAIT_OBJECT_0);
            LinkRecord record;
            ASSERT_TRUE(link.PopRecord(record));
            mediator.OnLinkRecord(record);
        }
        // Set before the poll, so that this tick's exchange reads this tick's status.
        deck->SetCameraStatus(t.camera);
        mediator.Poll();
    }
    EXPECT_EQ(deck->HostStatuses(), s.hosts);
    if (program) {
        // Delivery may lag behind the polls, so the count is awaited first; the exact comparison
        // then also catches a wrong order or a surplus command that has arrived.
        EXPECT_TRUE(WaitFor([&] { return program->Commands().size() >= s.commands.size(); }));
        EXPECT_EQ(program->Commands(), s.commands);
    }
    if (s.starts) {
        EXPECT_TRUE(WaitFor([&] { return Starts().size() >= s.starts; }));
    }
    // Gives an unwanted start time to write its line. Scripts with no expected start have waited
    // for nothing so far, and a second start in StartsOnceAfter16 would make the count 2.
    std::this_thread::sleep_for(100ms);
    const auto starts = Starts();
    ASSERT_EQ(starts.size(), s.starts);
    for (auto& line : starts) EXPECT_EQ(line, m_start + " /AUTOSTART");
}

INSTANTIATE_TEST_SUITE_P(Table, QdpatsvrScript, ::testing::ValuesIn(kScripts),
                         [](const auto& param) { return std::string(param.param.name); });

// The sequence counter is the process's: a test finds it wherever the
// sends of earlier tests left it.
TEST_F(QdpatsvrWatching, TheSequenceRunsFrom1To127ThenStartsAgain)
{
    DiscaroManager link(ReadTraySettings());
    FakeProgram program;
    for (int i = 0; i < 128; ++i) ASSERT_TRUE(link.SendCommand(kCommandStatus19)) << i;
    ASSERT_TRUE(WaitFor([&] { return program.Received().size() == 128; }));
    const auto received = program.Received();
    EXPECT_GE(received[0][0], 1);
    EXPECT_LE(received[0][0], 127);
    for (std::size_t i = 1; i < received.size(); ++i) {
        const int before = received[i - 1][0];
        // If the first send took 100, the numbers run 100 to 127, then 1 to 99, and the 128th send
        // takes 100 again. Zero is never expected.
        EXPECT_EQ(received[i][0], before == 127 ? 1 : before + 1) << "send " << i;
    }
    // 127 numbers a round: the 128th send takes the first one's again.
    EXPECT_EQ(received[127], (std::vector<std::uint8_t>{received[0][0], kCommandStatus19, 0, 0}));
}

TEST_F(QdpatsvrWatching, UndeliveredAttemptsTakeSequenceNumbers)
{
    DiscaroManager link(ReadTraySettings());
    // This link uses a channel name that the fake program does not open, so its send fails, yet it
    // draws on the same counter as the other link.
    DiscaroManager unheard(ReadTraySettings(), u"QdpatsvrNobodyListens");
    FakeProgram program;
    EXPECT_TRUE(link.SendCommand(kCommandStatus65));
    EXPECT_FALSE(unheard.SendCommand(kCommandStatus65));
    EXPECT_TRUE(link.SendCommand(kCommandStatus65));
    ASSERT_TRUE(WaitFor([&] { return program.Received().size() == 2; }));
    const int first = program.Received()[0][0];
    // The failed send took the number in between, so the second record is two steps on: 125 gives
    // 127, 126 gives 1 (126 - 125), and 127 gives 2.
    EXPECT_EQ(program.Received()[1][0], first >= 126 ? first - 125 : first + 2) << "after " << first;
}

TEST_F(QdpatsvrWatching, ShortRecordsAreDroppedAndLongOnesCut)
{
    DiscaroManager link(ReadTraySettings());
    FakeProgram program;
    // Seven bytes, one too few. Had it been queued, it would be popped ahead of the next record
    // and byte 0 would read 1 instead of 2.
    ASSERT_TRUE(program.Send({1, 5, 0, 0, 0, 1, 0}));
    ASSERT_TRUE(program.Send({2, 255, 0, 0, 0, 0, 2, 0, 9, 9}));
    ASSERT_EQ(WaitForSingleObject(link.QueueEvent(), 5000), WAIT_OBJECT_0);
    LinkRecord record;
    ASSERT_TRUE(link.PopRecord(record));
    EXPECT_EQ(record, (LinkRecord{2, 255, 0, 0, 0, 0, 2, 0}));
    EXPECT_FALSE(link.PopRecord(record));
}

TEST_F(QdpatsvrWatching, ACompetingProgramKeepsEveryCommandOffTheBus)
{
    auto deck = Plug(19);
    const std::string log = hives.root + "/avc.log";
    SingleInstance competing(kCompetingLockFirst);
    ASSERT_EQ(competing.Acquire(), SingleInstance::kFirst);
    const TraySettings settings = ReadTraySettings();
    DiscaroManager link(settings);
    FakeProgram program;
    LanexDeviceManager devices(settings);
    ASSERT_TRUE(devices.Scan());
    // The log is named after the scan, so the probe's own commands stay out of it and an empty log
    // speaks for the polls alone.
    deck->SetAvcLog(log);
    DevAppMediator mediator;
    mediator.Attach(&link, &devices);
    // State 16 makes the host status 224. A poll handled as a failed exchange would reset that to
    // 0, so the value shows whether skipped polls left it alone.
    mediator.SetState(16, true);
    for (int i = 0; i < 3; ++i) mediator.Poll();
    // The tick changes nothing: no command, no status forgotten.
    EXPECT_TRUE(deck->HostStatuses().empty());
    // peek() gives end of file for a missing log as well as for an empty one, so either passes.
    EXPECT_EQ(std::ifstream(log).peek(), std::char_traits<char>::eof());
    EXPECT_TRUE(program.Received().empty());
    EXPECT_EQ(mediator.HostStatus(), 224);
}

TEST_F(QdpatsvrWatching, TheConfiguredCompetingLockCounts)
{
    auto deck = Plug(19);
    // The lock name is a setting, so it is stored before ReadTraySettings() takes the values the
    // device manager works with.
    ASSERT_TRUE(SettingsTest::PutText(hives.Machine(), kSettingsKey, kCompetingLockValue, u"other-capture"));
    SingleInstance competing("other-capture");
    ASSERT_EQ(competing.Acquire(), SingleInstance::kFirst);
    const TraySettings settings = ReadTraySettings();
    LanexDeviceManager devices(settings);
    ASSERT_TRUE(devices.Scan());
    BYTE status = 0;
    EXPECT_EQ(devices.Exchange(status, 0), ExchangeResult::Skipped);
    EXPECT_TRUE(deck->HostStatuses().empty());
}

TEST_F(QdpatsvrWatching, AFailedExchangeForgetsHostAndLastStatus)
{
    auto deck = Plug(19);
    const TraySettings settings = ReadTraySettings();
    DiscaroManager link(settings);
    FakeProgram program;
    LanexDeviceManager devices(settings);
    ASSERT_TRUE(devices.Scan());
    DevAppMediator mediator;
    mediator.Attach(&link, &devices);
    mediator.SetState(2, true);
    mediator.Poll();
    EXPECT_EQ(mediator.LastCameraStatus(), 19);
    // Rejecting opcode 0x00 is enough to make the next exchange fail, although the camera still
    // stands at 19.
    deck->SetAvcFault(0x00, AvcFault::Rejected);
    mediator.Poll();
    EXPECT_EQ(mediator.HostStatus(), 0);
    EXPECT_EQ(mediator.LastCameraStatus(), 0);
    // The status is new again: the command goes out once more.
    deck->SetAvcFault(0x00, AvcFault::None);
    mediator.Poll();
    // The camera stays at 19 throughout, so the second command can only follow from the cleared
    // last status. Had 19 been remembered, the third poll would be a repeat and send nothing.
    ASSERT_TRUE(WaitFor([&] { return program.Commands().size() == 2; }));
}

struct ProbeCase {
    const char* name;
    int cameraStatus; // -1: the device does not answer the maker's STATUS
    StreamKind system;
    std::uint32_t configuredCompanyId;
    bool found;
};

// Each failing row differs from the first in one field, so it shows that this field alone is
// enough to turn the device down. The status bound lies between 0x0F, which fails, and 0x10, which
// passes.
const ProbeCase kProbes[] = {
    {"MakersCamcorder", 0x10, StreamKind::Dv625, kDefaultCompanyId, true},
    {"StatusBelow0x10", 0x0F, StreamKind::Dv625, kDefaultCompanyId, false},
    {"AnotherMaker", -1, StreamKind::Dv625, kDefaultCompanyId, false},
    {"AnotherCompanyIdConfigured", 0x10, StreamKind::Dv625, 0x080046, false},
    {"NotListedAsTheDvDriver", 0x10, StreamKind::Ts625, kDefaultCompanyId, false},
};

void PrintTo(const ProbeCase& c, std::ostream* os)
{
    *os << c.name;
}

class QdpatsvrProbe : public QdpatsvrWatching, public ::testing::WithParamInterface<ProbeCase> { };

TEST_P(QdpatsvrProbe, ScanKeepsOnlyTheMakersDvCamcorder)
{
    const ProbeCase& c = GetParam();
    ASSERT_TRUE(SettingsTest::PutDword(hives.Machine(), kSettingsKey, kCompanyIdValue, c.configuredCompanyId));
    Plug(c.cameraStatus, c.system);
    LanexDeviceManager devices(ReadTraySettings());
    EXPECT_EQ(devices.Scan(), c.found);
    EXPECT_EQ(devices.HasDevice(), c.found);
}

INSTANTIATE_TEST_SUITE_P(Table, QdpatsvrProbe, ::testing::ValuesIn(kProbes),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(QdpatsvrWatching, OnlyTheFirstPassingCamcorderIsWatched)
{
    // The first deck does not answer the probe, while the second and third both would pass; the
    // scan has to go past the first and stop at the second.
    Plug(-1, StreamKind::Dv625, 1);
    auto second = Plug(0x10, StreamKind::Dv625, 2);
    Plug(0x10, StreamKind::Dv625, 3);
    LanexDeviceManager devices(ReadTraySettings());
    ASSERT_TRUE(devices.Scan());
    EXPECT_FALSE(devices.Scan()); // a device is current: no second scan
    std::u16string path = second->DevicePath();
    EXPECT_TRUE(devices.IsCurrentDevice(path));
    // The same path in capitals must still match, so the comparison ignores case.
    for (auto& c : path) c = static_cast<char16_t>(std::toupper(c));
    EXPECT_TRUE(devices.IsCurrentDevice(path));
    EXPECT_FALSE(devices.IsCurrentDevice(m_decks[2]->DevicePath()));
}

class IconCounter final : public TrayAnimation {
public:
    virtual ~IconCounter() = default;
    void StartAnimation() override { ++starts; }
    void StopAnimation() override { ++stops; }
    // Atomic, so that a count may be raised on one thread while the test reads it on another.
    std::atomic<int> starts{0}, stops{0};
};

TEST_F(QdpatsvrWatching, TheWatcherPollsAndFollowsArrivalAndRemoval)
{
    IconCounter icon;
    const TraySettings settings = ReadTraySettings();
    CamWatchingManager manager(&icon, settings, 50);
    // Starting with no camcorder still leaves the manager enabled, which is why the later arrival
    // is acted on.
    manager.Start(); // nothing plugged: nothing watched
    EXPECT_EQ(icon.starts, 0);
    auto deck = Plug(16);
    manager.OnDeviceArrival();
    EXPECT_EQ(icon.starts, 1);
    // Several exchanges after a single arrival show that the watcher keeps polling by itself.
    EXPECT_TRUE(WaitFor([&] { return deck->HostStatuses().size() >= 3; }));

    // Another device's removal changes nothing; the watched one's stops.
    manager.OnDeviceRemoval(u"\\\\?\\avc#other");
    EXPECT_EQ(icon.stops, 0);
    manager.OnDeviceRemoval(deck->DevicePath());
    EXPECT_EQ(icon.stops, 1);
    const std::size_t seen = deck->HostStatuses().size();
    std::this_thread::sleep_for(200ms);
    // One more exchange is allowed, as one may have been under way when the removal came.
    EXPECT_LE(deck->HostStatuses().size(), seen + 1);

    // A record wakes the watcher at once.
    FakeProgram program;
    // The deck was reported as removed but never left the bus, so this arrival finds it again and
    // starts the icon a second time.
    manager.OnDeviceArrival();
    ASSERT_TRUE(program.Send({0, 5, 0, 0, 0, 1, 0, 0}));
    EXPECT_TRUE(WaitFor([&] {
        const auto h = deck->HostStatuses();
        // Code 5 with its flag set gives host status 48, as in the RecordCode5Flagged script.
        return !h.empty() && h.back() == 48;
    }));

    manager.Stop();
    EXPECT_FALSE(manager.Enabled());
    manager.OnDeviceArrival(); // disabled: not acted on
    // The two arrivals while enabled make 2; the one after Stop() must not add a third.
    EXPECT_EQ(icon.starts, 2);
}

TEST_F(QdpatsvrWatching, BusyOnlyWhileAGuiProgramRunsAndTheLinkWorks)
{
    const TraySettings settings = ReadTraySettings();
    CamWatchingManager manager(nullptr, settings);
    // The manager is not started here, so the state stays as the test sets it and the GUI lock is
    // the other thing that varies.
    manager.Mediator().SetState(2, true);
    EXPECT_FALSE(manager.IsBusy());
    SingleInstance gui(kGuiLockName);
    ASSERT_EQ(gui.Acquire(), SingleInstance::kFirst);
    EXPECT_TRUE(manager.IsBusy());
    // The lock is still held, so these states alone make the answer false.
    for (int idle : {0, 1, 15}) {
        manager.Mediator().SetState(idle, true);
        EXPECT_FALSE(manager.IsBusy()) << idle;
    }
}

} // namespace
