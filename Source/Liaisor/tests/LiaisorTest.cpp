/*
 * Tests the link against a peer process that plays the tray program on the same channel. Two
 * tables place the stage in a state, send one record or command, and compare the bytes the tray
 * received, the next state and the result or publication. Single tests then cover the send
 * permission, the sequence byte, short messages, a detached observer and the inert link. LinkTest
 * opens a fresh link for each case; the tests wait for the tray's "open 0" before they send or
 * judge anything.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Liaisor/Liaisor.h"
#include "Pfsrc/SKObservable.h"
#include "Signalry/testing/PeerProcess.h"
#include "Liaisor/StageCamcorder.h"
#include "Utility/LUnique.h"

using namespace Varnis::Link;
using Signalry::Testing::PeerProcess;
using namespace std::chrono_literals;

namespace {

constexpr std::int32_t E = kNothingSent;

// Each test process has the channel "CORVIA_DVD" to itself.
void OwnScope()
{
    // A static local runs its initializer once per process; a second run would append the suffix
    // again and change the scope between tests.
    static const bool done = [] {
        const char* base = ::getenv("DISCARO_IPC_SCOPE");
        const std::string scope = std::string(base ? base : "") + "/liaisor-" + std::to_string(::getpid());
        ::setenv("DISCARO_IPC_SCOPE", scope.c_str(), 1);
        return true;
    }();
    (void)done;
}

// The tray program's side: a server-side discaro-signalry.
PeerProcess Tray(std::vector<std::string> sends = {})
{
    std::vector<std::string> args{DISCARO_SIGNALRY, "server", "CORVIA_DVD", "1024", "--expect", "1000"};
    // Each string is a message in hex: 21040000 is sequence 0x21, command 4 and two zero bytes.
    for (const std::string& s : sends) {
        args.push_back("--send");
        args.push_back(s);
    }
    return PeerProcess(args);
}

// The records the tray received (its "recv" lines, also those read while
// waiting for another line), read until `count` came and then a little
// longer, so that a record too many shows.
std::vector<std::string> Received(PeerProcess& tray, std::size_t count)
{
    const auto records = [&] {
        std::vector<std::string> found;
        for (const std::string& line : tray.Texts())
            if (line.rfind("recv ", 0) == 0) found.push_back(line.substr(5));
        return found;
    };
    // A missing record ends the wait after about five seconds, and the shorter list then fails the
    // caller's comparison.
    const auto deadline = PeerProcess::Clock::now() + 5s;
    while (records().size() < count && PeerProcess::Clock::now() < deadline) tray.Next(1s);
    // Reads on until 300 ms pass without a line; with a count of 0 this is the whole wait for
    // unwanted records.
    while (!tray.Next(300ms).empty()) { }
    return records();
}

// Written by the channel's reader thread and read by the test, hence the lock and the returned
// copy.
class CommandRecorder : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Copies the value, since the link overwrites the pointed-to storage with the next
        // published command.
        m_commands.push_back(*static_cast<std::uint32_t*>(argument));
    }
    std::vector<std::uint32_t> Commands()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_commands;
    }
    // The commands once `count` came (or after a while).
    std::vector<std::uint32_t> Await(std::size_t count)
    {
        // At most 300 pauses of 10 ms, about three seconds; on time-out the caller gets what came.
        for (int i = 0; i < 300 && Commands().size() < count; ++i) std::this_thread::sleep_for(10ms);
        return Commands();
    }

private:
    std::mutex m_lock;
    std::vector<std::uint32_t> m_commands;
};

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OwnScope();
        Varnis::LUnique::GetInstance()->SetCamcorderCollaborationMode(true);
        // Made directly, not through CreateLiaisor, so that tests can reach Stage and
        // HasPermission.
        m_link = new Liaisor();
        ASSERT_EQ(m_link->Open(), 0);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, where a throwing constructor leaves the pointer
        // null.
        if (m_link != nullptr) m_link->Release();
    }
    void Enter(StateId id) { m_link->Stage().MoveTo(id); }

    // Observers outlive the link, whose reader thread may still be
    // publishing to them until it is released.
    CommandRecorder m_observer;
    CommandRecorder m_second;

    Liaisor* m_link = nullptr;
};

// A record as the tray sees it: sequence, code, three values, flag, replied.
std::string Record(int code, int replied = 0, int sequence = 0)
{
    // Eight bytes make 16 hex digits plus the terminating zero: Record(255, 3, 0x21) is
    // 21ff000000000300.
    char text[17];
    std::snprintf(text, sizeof text, "%02x%02x00000000%02x00", sequence, code, replied);
    return text;
}

// Outgoing records through the stage: what reaches the tray, where the
// stage goes and what the caller gets. Replies answer command 3.
struct Outgoing {
    StateId state;
    int code;
    std::vector<std::string> wire;
    StateId next;
    std::int32_t result;
};

// Two records for code 255 in Start come from its OnEvent and then Error's entry. In Error, codes
// 1 and 11 reach the wire as 0 and 8, because the entered state rewrites them. Code 5 in Start
// moves to Progress but sends nothing, hence E.
const Outgoing kOutgoing[] = {
    {kStart, 0, {Record(0)}, kInitialized, 0},
    {kStart, 2, {}, kStart, E},
    {kStart, 5, {}, kProgress, E},
    {kStart, 8, {}, kStart, E},
    {kStart, 12, {}, kStart, E},
    {kStart, 13, {Record(13)}, kFinished, 0},
    {kStart, 255, {Record(255, 3), Record(255, 3)}, kError, 0},
    {kInitialized, 0, {}, kInitialized, E},
    {kInitialized, 1, {Record(1)}, kDiscCheck, 0},
    {kInitialized, 7, {Record(7)}, kProgress, 0},
    {kInitialized, 10, {Record(10)}, kInitialized, 0},
    {kInitialized, 200, {Record(200)}, kInitialized, 0},
    {kInitialized, 255, {Record(255, 3)}, kError, 0},
    {kDiscCheck, 3, {Record(3)}, kDiscCheck, 0},
    {kDiscCheck, 4, {Record(4)}, kProgress, 0},
    {kDiscCheck, 8, {}, kDiscCheck, E},
    {kDiscCheck, 13, {Record(13)}, kFinished, 0},
    {kProgress, 8, {Record(8)}, kOneMoreDisc, 0},
    {kProgress, 6, {Record(6)}, kProgress, 0},
    {kProgress, 0, {}, kProgress, E},
    {kProgress, 255, {Record(255, 3)}, kError, 0},
    {kOneMoreDisc, 9, {Record(9)}, kDiscCheck, 0},
    {kOneMoreDisc, 5, {Record(5)}, kProgress, 0},
    {kOneMoreDisc, 2, {Record(2)}, kOneMoreDisc, 0},
    {kOneMoreDisc, 8, {}, kOneMoreDisc, E},
    {kFinished, 0, {}, kFinished, E},
    {kFinished, 4, {}, kFinished, E},
    {kFinished, 13, {}, kFinished, E},
    {kFinished, 255, {}, kFinished, E},
    {kError, 0, {Record(0)}, kInitialized, 0},
    {kError, 1, {Record(0)}, kInitialized, 0},
    {kError, 6, {}, kProgress, E},
    {kError, 8, {Record(8)}, kOneMoreDisc, 0},
    {kError, 11, {Record(8)}, kOneMoreDisc, 0},
    {kError, 12, {Record(12)}, kError, 0},
    {kError, 13, {Record(13)}, kFinished, 0},
    {kError, 255, {Record(255, 3)}, kError, 0},
};

class LiaisorOutgoing : public LinkTest, public ::testing::WithParamInterface<Outgoing> { };

TEST_P(LiaisorOutgoing, SendsMovesAndAnswersAsTheTableSays)
{
    const Outgoing& row = GetParam();
    PeerProcess tray = Tray();
    ASSERT_TRUE(tray.WaitFor("open 0"));
    Enter(row.state);
    // Goes to the stage directly, as Liaisor::SendCode would answer 128 without the permission.
    // Code 255 uses SendReply because only that fills byte 6.
    const std::int32_t result =
        row.code == 255 ? m_link->Stage().SendReply(3, 2000) : m_link->Stage().SendCode(row.code, 2000);
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(m_link->Stage().CurrentStateId(), row.next);
    EXPECT_EQ(Received(tray, row.wire.size()), row.wire);
}

INSTANTIATE_TEST_SUITE_P(Table, LiaisorOutgoing, ::testing::ValuesIn(kOutgoing));

// Commands from the tray: passed on to the observers, or refused with a
// reply (the command's sequence byte, code 255, the command in byte 6).
struct Incoming {
    StateId state;
    int command;
    bool published;
    std::vector<std::string> wire;
    StateId next;
};

// The sequence 0x21 returns in the refusals. Start's reply goes out twice, as in the outgoing
// table. Finished refuses command 1 too, but sends no reply and stays.
const Incoming kIncoming[] = {
    {kStart, 4, false, {Record(255, 4, 0x21), Record(255, 4, 0x21)}, kError},
    {kInitialized, 0, true, {}, kInitialized},
    {kInitialized, 1, false, {Record(255, 1, 0x21)}, kError},
    {kDiscCheck, 5, true, {}, kDiscCheck},
    {kProgress, 4, true, {}, kProgress},
    {kProgress, 5, false, {Record(255, 5, 0x21)}, kError},
    {kOneMoreDisc, 2, true, {}, kOneMoreDisc},
    {kFinished, 4, true, {}, kFinished},
    {kFinished, 1, false, {}, kFinished},
    {kError, 0, true, {}, kError},
    {kError, 7, false, {Record(255, 7, 0x21)}, kError},
};

class LiaisorIncoming : public LinkTest, public ::testing::WithParamInterface<Incoming> { };

TEST_P(LiaisorIncoming, PassesOnOrRefusesAsTheStateAccepts)
{
    const Incoming& row = GetParam();
    CommandRecorder& observer = m_observer;
    // Adding an observer is what attaches the link to the channel; without it the command would
    // not reach OnMessage.
    m_link->AddObserver(&observer);
    Enter(row.state);
    char command[9];
    std::snprintf(command, sizeof command, "21%02x0000", row.command);
    PeerProcess tray = Tray({command});
    ASSERT_TRUE(tray.WaitFor("open 0"));
    ASSERT_TRUE(tray.WaitFor("sent 0"));
    EXPECT_EQ(Received(tray, row.wire.size()), row.wire);
    EXPECT_EQ(m_link->Stage().CurrentStateId(), row.next);
    if (row.published) {
        // Byte 0 is the low byte, so command 4 arrives as 0x0421.
        EXPECT_EQ(observer.Await(1), std::vector<std::uint32_t>{0x21u | (static_cast<std::uint32_t>(row.command) << 8)});
    } else {
        EXPECT_TRUE(observer.Commands().empty());
    }
    m_link->RemoveObserver(&observer);
}

INSTANTIATE_TEST_SUITE_P(Table, LiaisorIncoming, ::testing::ValuesIn(kIncoming));

TEST_F(LinkTest, LiaisorPermissionComesWithAStatusOrCommandZeroAndGoesWithClose)
{
    PeerProcess tray = Tray();
    ASSERT_TRUE(tray.WaitFor("open 0"));
    Enter(kInitialized);
    // Initialized would send code 2, so the 128 and the empty wire come from the missing
    // permission.
    EXPECT_EQ(m_link->SendCode(2, 1000), 128);
    EXPECT_EQ(Received(tray, 0), std::vector<std::string>{});
    // 0x103 becomes 03 and 0x1ff becomes ff; the flag is byte 5. Code 3 also moves the stage to
    // DiscCheck, which sends the following code 2.
    EXPECT_EQ(m_link->SendStatus(0x103, 0x1ff, 2, 3, true, 1000), 0); // codes keep their low byte
    EXPECT_EQ(m_link->SendCode(2, 1000), 0);
    EXPECT_EQ(Received(tray, 2), (std::vector<std::string>{"0003ff0203010000", Record(2)}));
    m_link->Close();
    EXPECT_FALSE(m_link->HasPermission());
    EXPECT_EQ(m_link->SendCode(2, 1000), 128);
}

TEST_F(LinkTest, LiaisorOnlyTheFirstRecordAfterACommandCarriesItsSequence)
{
    CommandRecorder& observer = m_observer;
    m_link->AddObserver(&observer);
    Enter(kInitialized);
    PeerProcess tray = Tray({"3500000000"}); // command 0, one byte longer than a record
    ASSERT_TRUE(tray.WaitFor("open 0"));
    ASSERT_TRUE(tray.WaitFor("sent 0"));
    // Sequence 0x35 and command 0 make 0x35; the fifth byte is dropped.
    EXPECT_EQ(observer.Await(1), std::vector<std::uint32_t>{0x35u});
    EXPECT_TRUE(m_link->HasPermission());
    // Initialized sends 9 and 10 without a transition. The first takes 0x35, the second finds 0.
    EXPECT_EQ(m_link->SendCode(9, 1000), 0);
    EXPECT_EQ(m_link->SendCode(10, 1000), 0);
    EXPECT_EQ(Received(tray, 2), (std::vector<std::string>{Record(9, 0, 0x35), Record(10)}));
    m_link->RemoveObserver(&observer);
}

TEST_F(LinkTest, LiaisorShortMessagesAndADetachedObserverChangeNothing)
{
    CommandRecorder& first = m_observer;
    CommandRecorder& second = m_second;
    m_link->AddObserver(&first);
    m_link->AddObserver(&second);
    m_link->RemoveObserver(&first); // detaches the link from the channel
    Enter(kInitialized);
    {
        // If attached, the link would refuse 2201000000, command 1 in Initialized, with a reply
        // and a move to Error. The block destroys this tray before the next serves the same
        // channel.
        PeerProcess tray = Tray({"2101", "2201000000"});
        ASSERT_TRUE(tray.WaitFor("open 0"));
        EXPECT_EQ(Received(tray, 0), std::vector<std::string>{});
        EXPECT_EQ(tray.Texts(), (std::vector<std::string>{"open 0", "sent 0", "sent 0"}));
    }
    EXPECT_EQ(m_link->Stage().CurrentStateId(), kInitialized);
    EXPECT_TRUE(second.Commands().empty());
    // Attaches the link again; second is still in the list, so it gets the command too.
    m_link->AddObserver(&first);
    PeerProcess tray = Tray({"2101", "2304000000"});
    ASSERT_TRUE(tray.WaitFor("open 0"));
    EXPECT_EQ(Received(tray, 0), std::vector<std::string>{}); // the short one is ignored, 4 accepted
    EXPECT_EQ(second.Await(1), std::vector<std::uint32_t>{0x0423u});
    EXPECT_EQ(m_link->Stage().CurrentStateId(), kInitialized);
    m_link->RemoveObserver(&first);
    m_link->RemoveObserver(&second);
}

TEST(LiaisorMode, OutsideCollaborationModeNothingTravels)
{
    OwnScope();
    Varnis::LUnique::GetInstance()->SetCamcorderCollaborationMode(false);
    // The tray runs so that any traffic from the inert link would show.
    PeerProcess tray = Tray();
    ASSERT_TRUE(tray.WaitFor("open 0"));
    Varnis::ILLiaisor* link = Varnis::CreateLiaisor();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->Open(), 0);
    link->SendStart(100);
    EXPECT_EQ(link->SendStatus(1, 2, 3, 4, true, 100), 0);
    EXPECT_EQ(link->SendCode(2, 100), 0);
    EXPECT_EQ(link->SendReply(1, 100), 0);
    link->SendEnd(100);
    link->Close();
    link->Release();
    EXPECT_EQ(Received(tray, 0), std::vector<std::string>{});

    Varnis::LUnique::GetInstance()->SetCamcorderCollaborationMode(true);
    link = Varnis::CreateLiaisor();
    ASSERT_NE(link, nullptr);
    EXPECT_NE(dynamic_cast<Liaisor*>(link), nullptr);
    EXPECT_EQ(link->Open(), 0);
    EXPECT_EQ(link->Open(), 183);
    // The stage is in Start, and SendStart needs no permission: the entry into Initialized sends
    // the one record.
    link->SendStart(1000);
    EXPECT_EQ(Received(tray, 1), std::vector<std::string>{Record(0)});
    link->Release();
}

} // namespace
