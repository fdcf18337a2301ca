// The capture screen's windowless decisions and its worker.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "dcaro-e/TapewellRules.h"
#include "dcaro-e/TapewellWorker.h"

namespace {

using namespace Varnis;
using namespace Varnis::Tapewell;

// The last enable (1/0) and show (1/0) each control got; -1 untouched.
std::map<int, std::pair<int, int>> Final(const std::vector<ControlChange>& changes)
{
    // Replays the changes in order, so a later one for the same control wins and a -1 leaves the
    // earlier value standing. A control without any change has no entry, and reading it with []
    // adds one holding (0, 0), so being untouched has to be checked with count().
    std::map<int, std::pair<int, int>> out;
    for (const ControlChange& c : changes) {
        auto& slot = out.try_emplace(c.id, -1, -1).first->second;
        if (c.enable >= 0) slot.first = c.enable;
        if (c.show >= 0) slot.second = c.show;
    }
    return out;
}

PanelState Connected(int transport, int cassette = 1, int mode = 1)
{
    // By default every condition for capturing from a device is met, so a test changes only what
    // it is about. In the case names below, transport 1 is playing, 2 paused, 3 stopped, 4
    // recording and 5 record-paused.
    PanelState s;
    s.connected = true;
    s.transport = transport;
    s.cassette = cassette;
    s.deviceMode = mode;
    s.deviceKind = 0;
    s.inputSource = 0;
    return s;
}

TEST(CaptureScreenRules, TheThreeConditionsFollowTheirDefinitions)
{
    struct Case {
        const char* name;
        PanelState state;
        bool u, a, m;
    };
    // The flag is the stream of the case names. Playing or paused, a manual capture is impossible
    // without it, while a stopped device allows one even with the flag off.
    PanelState flagPlaying = Connected(1);
    flagPlaying.deviceFlag = true;
    PanelState flagCamera = Connected(0, 1, 0);
    flagCamera.deviceFlag = true;
    // A running capture rules out the other kind only: manual running turns the automatic
    // condition off and the reverse, and the transport condition stays true in both.
    PanelState manual = Connected(3);
    manual.manualRunning = true;
    PanelState automatic = Connected(3);
    automatic.autoRunning = true;
    const Case cases[] = {
        {"nothing connected", PanelState{}, false, false, false},
        {"stopped", Connected(3), true, true, true},
        {"playing without stream", Connected(1), true, true, false},
        {"playing with stream", flagPlaying, true, true, true},
        {"paused without stream", Connected(2), true, true, false},
        {"recording", Connected(4), false, false, false},
        {"record-paused", Connected(5), false, false, false},
        {"no cassette, stopped", Connected(3, 2), false, false, true},
        {"camera mode with stream", flagCamera, false, false, true},
        {"camera mode without stream", Connected(0, 1, 0), false, false, false},
        {"manual capture running", manual, true, false, true},
        {"automatic capture running", automatic, true, true, false},
    };
    // The expected u, a and m belong to the transport, automatic and manual conditions, in that
    // order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TransportUsable(c.state), c.u);
        EXPECT_EQ(AutoCapturePossible(c.state), c.a);
        EXPECT_EQ(ManualCapturePossible(c.state), c.m);
    }
}

TEST(CaptureScreenRules, TheAutomaticRadioDisablesEveryTransportButton)
{
    // A stopped device would allow every button, as the manual mode test shows, so the radio alone
    // is what disables them here.
    PanelState s = Connected(3);
    s.autoRadioSelected = true;
    auto f = Final(MediatePanel(s));
    for (int id : {kPlay, kFastForward, kRewind, kStepForward, kStepReverse, kStop, kPause})
        EXPECT_EQ(f[id].first, 0) << id;
    // The pair is enable first, show second: the button can be pressed and is visible.
    EXPECT_EQ(f[kAutoCapture], std::make_pair(1, 1));
    EXPECT_EQ(f[kAutoStop].second, 0);
    EXPECT_EQ(f[kManualCapture].second, 0);
    EXPECT_EQ(f[kRewindFirst].second, 1);
    EXPECT_EQ(f[kAutoCaption].second, 1);

    // Once the capture runs, the start button gives its place to the stop button, and bringing in
    // files or network material is shut off.
    s.autoRunning = true;
    f = Final(MediatePanel(s));
    EXPECT_EQ(f[kAutoCapture].second, 0);
    EXPECT_EQ(f[kAutoStop].second, 1);
    EXPECT_EQ(f[kFileOpen].first, 0);
    EXPECT_EQ(f[kNetworkOpen].first, 0);
}

TEST(CaptureScreenRules, ManualModeEnablesTheStepsOnlyForDv)
{
    struct Case {
        int kind;
        bool steps;
    };
    // Kind 0 is the DV device and kind 2 the other one; the two step buttons are the only
    // difference between them.
    for (const Case c : {Case{0, true}, Case{2, false}}) {
        PanelState s = Connected(3);
        s.deviceKind = c.kind;
        auto f = Final(MediatePanel(s));
        for (int id : {kPlay, kFastForward, kRewind, kStop, kPause}) EXPECT_EQ(f[id].first, 1) << c.kind << " " << id;
        EXPECT_EQ(f[kStepForward].first, c.steps ? 1 : 0);
        EXPECT_EQ(f[kStepReverse].first, c.steps ? 1 : 0);
        EXPECT_EQ(f[kManualCapture], std::make_pair(1, 1));
        EXPECT_EQ(f[kManualStop].second, 0);
        for (int id : {kAutoCapture, kRewindFirst, kAutoCaption}) EXPECT_EQ(f[id].second, 0) << id;
    }
    // A running manual capture: transport off, its stop button shown.
    PanelState s = Connected(1);
    // The transport condition stays true during a manual capture, as the table of conditions
    // shows, so the panel itself has to turn the buttons off.
    s.manualRunning = true;
    auto f = Final(MediatePanel(s));
    EXPECT_EQ(f[kPlay].first, 0);
    EXPECT_EQ(f[kManualCapture].second, 0);
    EXPECT_EQ(f[kManualStop].second, 1);
    EXPECT_EQ(f[kFileOpen].first, 0);
}

TEST(CaptureScreenRules, WithoutAChosenSourceOnlyTheAnalogRuleApplies)
{
    PanelState s;
    auto f = Final(MediatePanel(s));
    EXPECT_EQ(f[kAutoCapture].second, 0);
    EXPECT_EQ(f[kManualCapture], std::make_pair(0, 1));
    // The play button is left untouched rather than disabled, which only the missing entry can
    // show.
    EXPECT_EQ(f.count(kPlay), 0u);
    // With source 1 the permission alone enables the manual button, although no device is
    // connected.
    s.inputSource = 1;
    s.analogAllowed = true;
    EXPECT_EQ(Final(MediatePanel(s))[kManualCapture], std::make_pair(1, 1));
}

TEST(CaptureScreenRules, OutsideControlsByPageAndCapture)
{
    OutsideState s;
    s.capturing = true;
    s.page = 0;
    auto f = Final(OutsideControls(s));
    for (int id : {kAutoRadio, kManualRadio, kRewindFirst}) EXPECT_EQ(f[id].first, 0);
    EXPECT_EQ(f.count(kAnalogTab), 0u); // no TV software known
    // Now that the TV software is known the tab gets a change of its own, and the running capture
    // disables it.
    s.tvKnown = true;
    EXPECT_EQ(Final(OutsideControls(s))[kAnalogTab].first, 0);
    s.capturing = false;
    // With the capture over the radios come back, but a TV system that does not match keeps the
    // analog tab disabled.
    s.tvSystemMatches = false;
    f = Final(OutsideControls(s));
    EXPECT_EQ(f[kAutoRadio].first, 1);
    EXPECT_EQ(f[kAnalogTab].first, 0);
    s.page = 1;
    s.inputFlags = 0x10;
    f = Final(OutsideControls(s));
    EXPECT_EQ(f[kLanexTab].first, 1);
    EXPECT_EQ(f[kVideo1].first, 1);
    EXPECT_EQ(f[kVideo2].first, 0);
}

TEST(CaptureScreenRules, PicturesBoxesAndTabs)
{
    // For most rows the picture is 534 plus the state, so 1 gives 535 and 11 gives 545. State 12
    // reaches 546 by the same sum, and 0, 3 and 15 are given that picture as well.
    const std::pair<int, UINT> pictures[] = {{1, 535}, {2, 536}, {3, 546}, {4, 538}, {5, 539}, {6, 540},
                                             {7, 541}, {8, 542}, {11, 545}, {12, 546}, {15, 546}, {0, 546}};
    for (const auto& [state, id] : pictures) EXPECT_EQ(TransportPicture(state), id) << state;
    // An error without a text of its own gives 0, as 3, 5 and 9 do, while 2, 7 and 8 share one
    // text.
    const std::pair<int, UINT> errors[] = {{0, 0},     {1, 21029}, {2, 20032}, {3, 0},  {4, 20029},
                                           {5, 0},     {6, 20035}, {7, 20032}, {8, 20032}, {9, 0}};
    for (const auto& [error, id] : errors) EXPECT_EQ(CaptureErrorString(error), id) << error;

    // Tabs sit one pixel (compact four) above the panel table's places;
    // the recessed one grows by 1, 4 (2), 2 and 6.
    auto same = [](const RECT& a, const RECT& b) {
        // RECT has no comparison operator, so the four edges are compared one by one.
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    EXPECT_TRUE(same(TabRect(0, false), RECT{5, 16, 116, 45}));
    EXPECT_TRUE(same(TabRect(1, false), RECT{5, 52, 116, 81}));
    EXPECT_TRUE(same(TabRect(1, true), RECT{5, 49, 103, 77}));
    // From the normal tab 5, 16, 116, 45 the edges move to 5 - 1 = 4, 16 - 4 = 12, 116 + 2 = 118
    // and 45 + 6 = 51.
    EXPECT_TRUE(same(RecessedTabRect(0, false), RECT{4, 12, 118, 51}));
    EXPECT_TRUE(same(RecessedTabRect(0, true), RECT{4, 12, 105, 48}));
    // The connector starts at the left edge of the given rectangle, is 13 wide and takes the
    // height of the recessed tab: for tab 1 that is 52 - 4 = 48 to 81 + 6 = 87, and in the compact
    // layout 49 - 2 = 47 to 77 + 6 = 83.
    EXPECT_TRUE(same(TabConnectorRect(RECT{118, 12, 613, 384}, 1, false), RECT{118, 48, 131, 87}));
    EXPECT_TRUE(same(TabConnectorRect(RECT{105, 12, 440, 264}, 1, true), RECT{105, 47, 118, 83}));
}

// Two threads hand over 100 commands each: every command runs exactly
// once and every caller is answered by its own command.
TEST(CaptureScreenWorker, CommandsFromTwoThreadsRunExactlyOnceEach)
{
    // Guards the map, which the worker's thread writes while both callers read it. It is declared
    // before the worker, so it is still there when the worker is destroyed.
    std::mutex lock;
    std::map<int, int> runs;
    TapewellWorker worker(
        [&](int command) {
            // Gives the two callers more chance to hand over their commands in between each other.
            std::this_thread::yield();
            std::lock_guard<std::mutex> hold(lock);
            ++runs[command];
        },
        [] {});
    std::atomic<int> answered{0};
    // The bases 1000 and 2000 keep the two ranges apart, so the map must end with 200 different
    // commands, each run once.
    auto caller = [&](int base) {
        for (int i = 0; i < 100; ++i) {
            const int command = base + i;
            if (worker.Run(command)) {
                std::lock_guard<std::mutex> hold(lock);
                // The answer comes only after this very command ran.
                if (runs[command] == 1) ++answered;
            }
        }
    };
    std::thread ui(caller, 1000);
    std::thread events(caller, 2000);
    ui.join();
    events.join();
    EXPECT_EQ(answered, 200);
    EXPECT_EQ(runs.size(), 200u);
    for (const auto& [command, count] : runs) EXPECT_EQ(count, 1) << command;
}

// A caller that gave up on a slow command is not answered by it later:
// the next caller waits for its own command.
TEST(CaptureScreenWorker, ALateEndAnswersNoOtherCaller)
{
    std::atomic<bool> release{false};
    std::vector<int> order;
    std::mutex lock;
    TapewellWorker worker(
        [&](int command) {
            while (command == 1 && !release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::lock_guard<std::mutex> hold(lock);
            order.push_back(command);
        },
        [] {});
    // The caller gives up after 20 ms, but the command itself goes on until it is released.
    EXPECT_FALSE(worker.Run(1, std::chrono::milliseconds(20)));
    // The release has to come from another thread, because this one is blocked in the next Run
    // until command 1 has ended.
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release = true;
    });
    // Command 1 ends while this call is waiting. If that end were taken for the answer, Run could
    // return before command 2 had been added to the order.
    EXPECT_TRUE(worker.Run(2));
    late.join();
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// Ending waits for the command under way, then runs the finish once;
// queued commands are dropped and their callers answered.
TEST(CaptureScreenWorker, EndingWaitsForTheCommandUnderWay)
{
    std::atomic<bool> release{false};
    std::atomic<bool> started{false};
    std::atomic<int> finished{0};
    std::atomic<bool> commandDone{false};
    // Held by pointer so that the test can destroy the worker in the middle and look at the flags
    // afterwards.
    auto worker = std::make_unique<TapewellWorker>(
        [&](int command) {
            if (command == 1) started = true;
            while (command == 1 && !release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (command == 1) commandDone = true;
            if (command == 2) ADD_FAILURE() << "a dropped command ran";
        },
        [&] { ++finished; });
    // A limit of zero returns at once with the command handed over but not finished. Waiting for
    // started then makes sure it is under way, since a command still queued would be dropped by
    // Stop.
    EXPECT_FALSE(worker->Run(1, std::chrono::milliseconds(0)));
    while (!started) std::this_thread::yield();
    std::atomic<bool> answered{false};
    std::thread queued([&] { answered = worker->Run(2, std::chrono::milliseconds(5000)); });
    // Leaves the second thread time to get command 2 into the queue behind the blocked one.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The command under way is still held, so Stop runs out of its 20 ms and says so, without
    // breaking the command off.
    EXPECT_FALSE(worker->Stop(std::chrono::milliseconds(20)));
    EXPECT_FALSE(commandDone);
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release = true;
    });
    queued.join();
    // True here means that the caller was let go, not that its command ran: command 2 was dropped,
    // and running it would fail the test.
    EXPECT_TRUE(answered);
    worker.reset(); // waits without limit
    EXPECT_TRUE(commandDone);
    // Stop and the destructor both ended the worker, yet the finish may run only once.
    EXPECT_EQ(finished, 1);
    late.join();
}

} // namespace
