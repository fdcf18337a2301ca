#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Ipc/NamedObjects.h"
#include "Pfsrc/SKObservable.h"
#include "Signalry/ILSignalry.h"
#include "Signalry/LReceivedData.h"
#include "Signalry/testing/PeerProcess.h"

using Signalry::Testing::PeerProcess;
using Signalry::Testing::UniqueChannel;
using namespace std::chrono_literals;

namespace {

PeerProcess Peer(const std::string& side, const std::string& name, int size, std::vector<std::string> extra = {})
{
    std::vector<std::string> args{DISCARO_SIGNALRY, side, name, std::to_string(size)};
    args.insert(args.end(), extra.begin(), extra.end());
    return PeerProcess(args);
}

std::u16string Wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// Collects what a channel of this process receives.
class Inbox : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        const auto* data = static_cast<const Varnis::LReceivedData*>(argument);
        std::lock_guard<std::mutex> hold(m_lock);
        m_messages.push_back(data->GetData());
        m_results.push_back(data->GetResult());
        m_arrived.notify_all();
    }
    std::vector<std::vector<std::uint8_t>> Messages()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_messages;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<std::vector<std::uint8_t>> m_messages;
    std::vector<std::uint32_t> m_results;
};

struct ChannelDeleter {
    void operator()(Varnis::ILSignalry* c) const { c->Release(); }
};
using Channel = std::unique_ptr<Varnis::ILSignalry, ChannelDeleter>;

} // namespace

// One server sends a run of messages to a client: S bytes arrive, S + 1
// fail and leave the direction empty, an empty message is acknowledged and
// reaches nobody, the spacing holds, and the sender never reads its own.
TEST(SignalryExchange, SizesEmptyMessagesSpacingAndNoOwnRecords)
{
    const std::string name = UniqueChannel("exchange");
    const std::string full(32, 'a'), over(34, 'b');
    PeerProcess client = Peer("client", name, 16, {"--expect", "2"});
    ASSERT_TRUE(client.WaitFor("open 0"));
    // Stamped, so the spacing is measured where the lines were written.
    PeerProcess server =
        Peer("server", name, 16, {"--stamps", "--send", full, "--send", over, "--send", "", "--send", "01"});
    EXPECT_EQ(server.Finish(), 1); // the over-long send failed
    EXPECT_EQ(server.Texts(), (std::vector<std::string>{"open 0", "sent 0", "sent 128", "sent 0", "sent 0"}));
    EXPECT_EQ(client.Finish(), 0);
    EXPECT_EQ(client.Texts(), (std::vector<std::string>{"open 0", "recv " + full, "recv 01"}));
    // A send that ran through is followed by the next one 200 ms after its
    // end; one that returned early counts from its start (so the over-long
    // send's successor may follow it at once).
    const auto& lines = server.Lines();
    for (std::size_t i = 2; i < lines.size(); ++i) {
        if (lines[i - 1].text == "sent 0") {
            EXPECT_GE(lines[i].at - lines[i - 1].at, 190ms) << "sends " << i - 1 << " and " << i;
        }
    }
}

TEST(SignalryExchange, BothDirectionsOfOneNameStayApart)
{
    const std::string name = UniqueChannel("both");
    PeerProcess server = Peer("server", name, 8, {"--expect", "1"});
    ASSERT_TRUE(server.WaitFor("open 0"));
    PeerProcess client = Peer("client", name, 8, {"--send", "c1", "--expect", "1"});
    ASSERT_TRUE(client.WaitFor("sent 0"));
    Channel second(Varnis::CreateCommunicator());
    // A second server in this process speaks to the same client.
    ASSERT_EQ(second->Open(0, Wide(name).c_str(), 8), 0);
    const std::uint8_t s1 = 0x51;
    EXPECT_EQ(second->Send(&s1, 1, 2000), 0);
    EXPECT_EQ(client.Finish(), 0);
    EXPECT_EQ(server.Finish(), 0);
    EXPECT_EQ(client.Texts(), (std::vector<std::string>{"open 0", "sent 0", "recv 51"}));
    EXPECT_EQ(server.Texts(), (std::vector<std::string>{"open 0", "recv c1"}));
}

// Nobody reads: the writer gives up after its time-out and withdraws the
// message, so a reader that comes later never sees it.
TEST(SignalryExchange, AMessageNobodyTookIsWithdrawn)
{
    const std::string name = UniqueChannel("alone");
    PeerProcess server = Peer("server", name, 8, {"--send", "aa", "--timeout", "300", "--expect", "1"});
    ASSERT_TRUE(server.WaitFor("open 0"));
    const auto start = PeerProcess::Clock::now();
    ASSERT_TRUE(server.WaitFor("sent 258"));
    EXPECT_GE(PeerProcess::Clock::now() - start, 290ms);
    PeerProcess client = Peer("client", name, 8, {"--send", "bb"});
    EXPECT_EQ(client.Finish(), 0);
    EXPECT_EQ(client.Texts(), (std::vector<std::string>{"open 0", "sent 0"}));
    EXPECT_EQ(server.Finish(), 1); // its own send failed
    EXPECT_EQ(server.Texts(), (std::vector<std::string>{"open 0", "sent 258", "recv bb"}));
}

TEST(SignalryOpen, AnOpenChannelAnswers183AndReopensAfterClose)
{
    const std::u16string name = Wide(UniqueChannel("reopen"));
    Channel channel(Varnis::CreateCommunicator());
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->Send("x", 1, 10), 128); // closed
    EXPECT_EQ(channel->Open(1, name.c_str(), 64), 0);
    EXPECT_EQ(channel->Open(1, name.c_str(), 64), 183);
    channel->Close();
    channel->Close(); // harmless
    EXPECT_EQ(channel->Open(1, name.c_str(), 64), 0);
    EXPECT_EQ(channel->Open(0, nullptr, 64), 183);
    channel->Close();
    EXPECT_EQ(channel->Open(0, name.c_str(), 0), -1);
}

TEST(SignalryOpen, AnotherSizeOnTheOtherSideFails)
{
    const std::string name = UniqueChannel("size");
    PeerProcess client = Peer("client", name, 1024, {"--expect", "1"});
    ASSERT_TRUE(client.WaitFor("open 0"));
    PeerProcess server = Peer("server", name, 512);
    EXPECT_EQ(server.Finish(), 1);
    EXPECT_EQ(server.Texts(), (std::vector<std::string>{"open -1"}));
    client.Kill(SIGTERM);
}

// A killed peer answers nothing (258); one started again takes messages.
TEST(SignalryPeers, AKilledPeerTimesOutAndARestartedOneWorks)
{
    const std::string name = UniqueChannel("killed");
    Channel server(Varnis::CreateCommunicator());
    ASSERT_EQ(server->Open(0, Wide(name).c_str(), 16), 0);
    const std::uint8_t m[] = {1, 2, 3};
    {
        PeerProcess first = Peer("client", name, 16, {"--expect", "100"});
        ASSERT_TRUE(first.WaitFor("open 0"));
        EXPECT_EQ(server->Send(m, 3, 2000), 0);
        ASSERT_TRUE(first.WaitFor("recv 010203"));
        first.Kill(SIGKILL);
        EXPECT_EQ(first.Finish(), 1000 + SIGKILL);
    }
    EXPECT_EQ(server->Send(m, 3, 300), 258);
    PeerProcess second = Peer("client", name, 16, {"--expect", "1"});
    ASSERT_TRUE(second.WaitFor("open 0"));
    EXPECT_EQ(server->Send(m + 1, 2, 2000), 0);
    EXPECT_EQ(second.Finish(), 0);
    EXPECT_EQ(second.Texts(), (std::vector<std::string>{"open 0", "recv 0203"}));
}

// An object of the channel made by another user (or open to others) could
// carry forged commands: the channel does not open on it.
TEST(SignalryPeers, ObjectsOfAnotherUserAreRefused)
{
    const std::string name = UniqueChannel("foreign");
    const std::string segment = Discaro::Ipc::NamedObjectSegmentName(
        Wide("FROM_SERVER_" + name + "_VARNIS_COMMUNICATION_SEND_EVENT_"));
    if (::geteuid() == 0) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            const int fd = ::shm_open(segment.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
            ::_exit(fd >= 0 && ::ftruncate(fd, 4096) == 0 ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
        const int fd = ::shm_open(segment.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::fchmod(fd, 0666), 0);
        ::close(fd);
    }
    Channel client(Varnis::CreateCommunicator());
    EXPECT_EQ(client->Open(1, Wide(name).c_str(), 16), -1);
    Channel server(Varnis::CreateCommunicator());
    EXPECT_EQ(server->Open(0, Wide(name).c_str(), 16), -1);
    ::shm_unlink(segment.c_str());
    EXPECT_EQ(client->Open(1, Wide(name).c_str(), 16), 0);
}

TEST(SignalryReceivedData, CopiesKeepTheirOwnResult)
{
    const std::uint8_t bytes[] = {7, 8, 9};
    Varnis::LReceivedData a(bytes, 3);
    a.SetResult(5);
    Varnis::LReceivedData b(a);
    EXPECT_EQ(b.GetData(), a.GetData());
    EXPECT_EQ(b.GetResult(), 0u);
    Varnis::LReceivedData c(128u);
    c = a;
    EXPECT_EQ(c.GetData().size(), 3u);
    EXPECT_EQ(c.GetResult(), 128u);
    c.Clear();
    EXPECT_TRUE(c.GetData().empty());
    EXPECT_EQ(c.GetResult(), 0u);
}

// The writer's direction already holds another size: the reader thread that
// was started first is stopped again, and the channel opens once the
// direction is gone.
TEST(SignalryOpen, AFailingWriterStopsTheReaderItStarted)
{
    const std::string name = UniqueChannel("writer");
    auto blocker = std::make_unique<Discaro::Ipc::NamedMapping>();
    ASSERT_TRUE(blocker->Create(Wide("FROM_SERVER_" + name + "_VARNIS_COMMUNICATION_DATA_INFO_"), 16));
    blocker->Data()[0] = 99; // size 99
    Channel server(Varnis::CreateCommunicator());
    EXPECT_EQ(server->Open(0, Wide(name).c_str(), 16), -1);
    EXPECT_EQ(server->Send("x", 1, 10), 128); // still closed
    blocker.reset();
    EXPECT_EQ(server->Open(0, Wide(name).c_str(), 16), 0);
    PeerProcess client = Peer("client", name, 16, {"--expect", "1"});
    ASSERT_TRUE(client.WaitFor("open 0"));
    EXPECT_EQ(server->Send("\x07", 1, 2000), 0);
    EXPECT_EQ(client.Finish(), 0);
}
