// The channel between two sides (threads of this process or other
// processes) and the build's stop protocol over it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Utf8.h"
#include "Base/testing/ScopedEnv.h"
#include "Base/testing/TempDir.h"
#include "Ipc/NamedObjects.h"
#include "Ipc/SharedMemoryChannel.h"

extern char** environ;

using namespace Discaro::Ipc;
using Clock = std::chrono::steady_clock;

namespace {

// A side of a channel lives on one thread (its mutex belongs to the thread
// that connected): an actor runs every call of one side on its own thread.
class Actor {
public:
    Actor() : m_thread([this] { Loop(); }) { }
    ~Actor()
    {
        Post(nullptr);
        m_thread.join();
    }
    Actor(const Actor&) = delete;
    Actor& operator=(const Actor&) = delete;
    template <class F>
    auto Run(F f) -> std::future<decltype(f())>
    {
        auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
        auto result = task->get_future();
        Post([task] { (*task)(); });
        return result;
    }
    template <class F>
    auto Do(F f) -> decltype(f())
    {
        return Run(std::move(f)).get();
    }

private:
    void Post(std::function<void()> f)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_tasks.push_back(std::move(f));
        m_changed.notify_all();
    }
    void Loop()
    {
        for (;;) {
            std::function<void()> f;
            {
                std::unique_lock<std::mutex> guard(m_lock);
                m_changed.wait(guard, [&] { return !m_tasks.empty(); });
                f = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            if (!f) return;
            f();
        }
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_tasks;
    std::thread m_thread;
};

// A name of this test alone: programs of other test runs share /dev/shm.
class IpcChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        name = u"discaro-test-" + Discaro::Text::Utf8ToUtf16(info->name()) + u"-" +
            Discaro::Text::Utf8ToUtf16(std::to_string(::getpid()));
        RemoveChannel(name);
    }
    void TearDown() override { RemoveChannel(name); }

    std::string Name8() const { return Discaro::Text::Utf16ToUtf8(name, 0xFFFD); }

    // Connects a (on actor ta, waiting as side 0) and b (on tb) as the two sides.
    // b probes with a timeout of 0 until a waits; a probe takes side 0 for a
    // moment when side 0 is free, and an a that comes just then becomes side
    // 1: it connects to the probe (the sides swapped) or, when the probe
    // is not waiting yet, fails at once. Both happen on a busy machine; the
    // pairing is then made again.
    void Pair(Actor& ta, SharedMemoryChannel& a, Actor& tb, SharedMemoryChannel& b, std::int32_t capacity = 16)
    {
        for (int round = 0; round < 20; ++round) {
            auto first = ta.Run([&] { return a.Connect(name, capacity, 5000); });
            const bool second = tb.Do([&] {
                const auto until = Clock::now() + std::chrono::seconds(10);
                while (Clock::now() < until) {
                    if (b.Connect(name, capacity, 0)) return true;
                    if (first.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) return false;
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                return false;
            });
            const bool waited = first.get();
            if (waited && second && a.Side() == 0 && b.Side() == 1) return;
            ta.Do([&] { a.Disconnect(); });
            tb.Do([&] { b.Disconnect(); });
        }
        FAIL() << "the two sides did not connect";
    }

    std::u16string name;
};

// The peer runs with this process's environment, but for the settings
// (NAME=VALUE) of `changed`.
pid_t Spawn(const std::vector<std::string>& args, int* out = nullptr, const std::vector<std::string>& changed = {})
{
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const bool replaced = std::any_of(changed.begin(), changed.end(), [&](const std::string& c) {
            return entry.compare(0, c.find('=') + 1, c, 0, c.find('=') + 1) == 0;
        });
        if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), changed.begin(), changed.end());
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<char*> argv;
    std::string program = DISCARO_IPC_PEER;
    argv.push_back(program.data());
    std::vector<std::string> copies(args);
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    if (out) {
        if (::pipe(pipeFds) != 0) return -1;
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (out) {
        ::close(pipeFds[1]);
        *out = pipeFds[0];
    }
    return pid;
}

int ExitCode(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(IpcChannel, ConnectRefusesWhatCanNeverWork)
{
    SharedMemoryChannel c;
    struct Case {
        const char* what;
        std::u16string name;
        std::int32_t capacity;
    } cases[] = {
        {"empty name", u"", 16},
        {"250 characters", std::u16string(250, u'n'), 16},
        {"capacity 0", name, 0},
        {"negative capacity", name, -4},
    };
    for (const Case& k : cases) {
        const auto start = Clock::now();
        EXPECT_FALSE(c.Connect(k.name, k.capacity, 2000)) << k.what;
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500)) << k.what << " waited";
    }
    // Nothing was made for a refused name.
    const std::string segment = ChannelSegmentName(std::u16string(250, u'n'));
    EXPECT_LT(::shm_open(segment.c_str(), O_RDONLY, 0), 0);
}

TEST_F(IpcChannel, MessagesTravelBothWaysInOrder)
{
    Actor ta, tb;
    SharedMemoryChannel a, b;
    ASSERT_NO_FATAL_FAILURE(Pair(ta, a, tb, b, 16));
    EXPECT_TRUE(a.Connected());
    EXPECT_FALSE(ta.Do([&] { return a.Connect(name, 16, 0); })); // already connected
    // b sends each number, a answers it doubled.
    auto echo = ta.Run([&] {
        for (std::uint32_t i = 0; i < 50; ++i) {
            std::uint32_t got = ~0u;
            if (a.Receive(&got, 4, 2000) != kChannelDone || got != i) return false;
            got *= 2;
            if (a.Send(&got, 4, 2000) != kChannelDone) return false;
        }
        return true;
    });
    tb.Do([&] {
        for (std::uint32_t i = 0; i < 50; ++i) {
            ASSERT_EQ(b.Send(&i, 4, 2000), kChannelDone);
            std::uint32_t got = 0;
            ASSERT_EQ(b.Receive(&got, 4, 2000), kChannelDone);
            EXPECT_EQ(got, 2 * i);
        }
    });
    EXPECT_TRUE(echo.get());
    // The inbox holds one message: a second send waits for the read.
    const char full[16] = "fifteen chars!!";
    ta.Do([&] {
        ASSERT_EQ(a.Send(full, 16, 1000), kChannelDone);
        EXPECT_EQ(a.Send(full, 16, 50), kChannelTimeout);
    });
    tb.Do([&] {
        char read[16] = {};
        ASSERT_EQ(b.Receive(read, 16, 1000), kChannelDone);
        EXPECT_EQ(std::memcmp(read, full, 16), 0);
    });
    EXPECT_EQ(ta.Do([&] { return a.Send(full, 16, 1000); }), kChannelDone);
    ta.Do([&] { a.Disconnect(); });
    tb.Do([&] { b.Disconnect(); });
}

TEST_F(IpcChannel, TooLongIsRefusedAndLosesNothing)
{
    Actor ta, tb;
    SharedMemoryChannel a, b;
    ASSERT_NO_FATAL_FAILURE(Pair(ta, a, tb, b, 8));
    ta.Do([&] {
        char big[9] = "12345678";
        EXPECT_EQ(a.Send(big, 9, 100), kChannelTooLong);
        // The refused send did not take the other side's inbox.
        EXPECT_EQ(a.Send(big, 8, 100), kChannelDone);
    });
    tb.Do([&] {
        char read[9] = {};
        EXPECT_EQ(b.Receive(read, 9, 100), kChannelTooLong);
        // The message is still there for a read that fits.
        ASSERT_EQ(b.Receive(read, 8, 100), kChannelDone);
        EXPECT_EQ(std::string(read, 8), "12345678");
    });
    ta.Do([&] { a.Disconnect(); });
    tb.Do([&] { b.Disconnect(); });
}

TEST_F(IpcChannel, WaitsEndByTimeoutCloseOrThePeersLeaving)
{
    Actor ta, tb;
    SharedMemoryChannel a, b;
    ASSERT_NO_FATAL_FAILURE(Pair(ta, a, tb, b));
    std::uint32_t v = 0;
    ta.Do([&] {
        const auto start = Clock::now();
        EXPECT_EQ(a.Receive(&v, 4, 60), kChannelTimeout);
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(55));
    });

    auto closed = ta.Run([&] { return a.Receive(&v, 4, 0xFFFFFFFFu); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    a.Close(); // from another thread
    EXPECT_EQ(closed.get(), kChannelClosed);
    EXPECT_EQ(ta.Do([&] { return a.Send(&v, 4, 0); }), kChannelClosed);

    std::uint32_t w = 0;
    auto gone = tb.Run([&] { return b.Receive(&w, 4, 5000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ta.Do([&] { a.Disconnect(); });
    EXPECT_FALSE(a.Connected());
    EXPECT_EQ(gone.get(), kChannelPeerGone);
    EXPECT_EQ(tb.Do([&] { return b.Send(&w, 4, 1000); }), kChannelPeerGone);
    ta.Do([&] { a.Disconnect(); }); // nothing when not connected
    tb.Do([&] { b.Disconnect(); });
}

TEST_F(IpcChannel, SideOneConnectsOnlyToAWaitingSideZero)
{
    Actor ta;
    SharedMemoryChannel lone;
    const auto start = Clock::now();
    EXPECT_FALSE(ta.Do([&] { return lone.Connect(name, kStopChannelCapacity, 100); })); // side 0, nobody came
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(95));

    // A side 0 that waits takes the peer as side 1. A peer that starts
    // before the waiting side took side 0 (a busy machine) is side 0 itself:
    // then the order is set up again with a longer head start.
    int out = -1;
    pid_t holder = -1;
    SharedMemoryChannel waiting;
    std::string line;
    bool ordered = false;
    for (int round = 1; round <= 8 && !ordered; ++round) {
        auto wait = ta.Run([&] { return waiting.Connect(name, kStopChannelCapacity, 5000); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50 * round));
        holder = Spawn({"hold", Name8()}, &out);
        ASSERT_GT(holder, 0);
        char text[32] = {};
        const ssize_t got = ::read(out, text, sizeof text - 1);
        line = got > 0 ? std::string(text, static_cast<std::size_t>(got)) : std::string();
        ordered = wait.get() && waiting.Side() == 0;
        if (ordered) break;
        ::kill(holder, SIGKILL);
        ExitCode(holder);
        ::close(out);
        ta.Do([&] { waiting.Disconnect(); });
    }
    ASSERT_TRUE(ordered) << "the last peer said: " << line;
    EXPECT_EQ(line, "connected 1\n");
    // Both sides taken: a third fails at once.
    Actor tc;
    SharedMemoryChannel third;
    const auto third0 = Clock::now();
    EXPECT_FALSE(tc.Do([&] { return third.Connect(name, kStopChannelCapacity, 2000); }));
    EXPECT_LT(Clock::now() - third0, std::chrono::seconds(1));
    ::kill(holder, SIGKILL);
    ExitCode(holder);
    ::close(out);
    ta.Do([&] { waiting.Disconnect(); });
}

TEST_F(IpcChannel, AnotherCapacityIsRefused)
{
    SharedMemoryChannel a;
    EXPECT_FALSE(a.Connect(name, 16, 10)); // makes the channel with 16
    SharedMemoryChannel b;
    EXPECT_FALSE(b.Connect(name, 32, 10));
    EXPECT_FALSE(b.Connected());
}

TEST_F(IpcChannel, AKilledPeerIsGoneAndItsSideCanBeTakenAgain)
{
    Actor ta;
    SharedMemoryChannel mine;
    auto connected = ta.Run([&] { return mine.Connect(name, kStopChannelCapacity, 5000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int out = -1;
    const pid_t peer = Spawn({"hold", Name8()}, &out);
    ASSERT_GT(peer, 0);
    ASSERT_TRUE(connected.get());
    char line[32] = {};
    ASSERT_GT(::read(out, line, sizeof line - 1), 0);
    ::close(out);
    std::uint32_t v = 0;
    auto gone = ta.Run([&] { return mine.Receive(&v, 4, 10000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(peer, SIGKILL); // its mutex is abandoned, never released
    ExitCode(peer);
    const auto killed = Clock::now();
    EXPECT_EQ(gone.get(), kChannelPeerGone);
    EXPECT_LT(Clock::now() - killed, std::chrono::seconds(1));
    ta.Do([&] { mine.Disconnect(); });

    // The abandoned side is free for the next pair.
    Actor t1, t2;
    SharedMemoryChannel a, b;
    ASSERT_NO_FATAL_FAILURE(Pair(t1, a, t2, b, kStopChannelCapacity));
    std::uint32_t hello = 7;
    EXPECT_EQ(t2.Do([&] { return b.Send(&hello, 4, 1000); }), kChannelDone);
    EXPECT_EQ(t1.Do([&] { return a.Receive(&v, 4, 1000); }), kChannelDone);
    EXPECT_EQ(v, 7u);
    t1.Do([&] { a.Disconnect(); });
    t2.Do([&] { b.Disconnect(); });
}

TEST_F(IpcChannel, TheSegmentIsPrivateToTheUser)
{
    SharedMemoryChannel a;
    EXPECT_FALSE(a.Connect(name, 16, 0));
    const std::string segment = ChannelSegmentName(name);
    const int fd = ::shm_open(segment.c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    ::close(fd);
    EXPECT_NE(segment.find(std::to_string(::geteuid())), std::string::npos);

    // Another user cannot open it.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(2);
        if (::geteuid() == 0) ::_exit(2);
        const int other = ::shm_open(segment.c_str(), O_RDWR, 0);
        ::_exit(other >= 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), ::geteuid() == 0 ? 1 : 2);

    // A segment of the name that others may open, or that someone else
    // owns, is not used.
    RemoveChannel(name);
    const int planted = ::shm_open(segment.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(planted, 0);
    ASSERT_EQ(::fchmod(planted, 0644), 0);
    ASSERT_EQ(::ftruncate(planted, 65536), 0);
    SharedMemoryChannel b;
    EXPECT_FALSE(b.Connect(name, 16, 0));
    if (::geteuid() == 0) {
        ASSERT_EQ(::fchmod(planted, 0600), 0);
        ASSERT_EQ(::fchown(planted, 65534, 65534), 0);
        EXPECT_FALSE(b.Connect(name, 16, 0));
    }
    ::close(planted);
}

// The segment name anyone could work out for a channel of ours: the one it
// gets without the user's secret (here: no runtime folder to keep one in),
// made of what is public alone.
std::string GuessedSegmentName(std::u16string_view name)
{
    TestSupport::TempDir runtime;
    ::mkdir((runtime.path() + "/discaro").c_str(), 0755); // others may enter: not used
    const TestSupport::ScopedEnv unusable("XDG_RUNTIME_DIR", runtime.path());
    return ChannelSegmentName(name);
}

// Another user who takes the names he can work out first, open to all,
// keeps neither the channel nor a named object of the name from working.
TEST_F(IpcChannel, SegmentsAnotherUserTookFirstDoNotBlockTheChannel)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    const std::string guessed = GuessedSegmentName(name);
    const pid_t other = ::fork();
    if (other == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        for (const std::string& segment : {guessed, guessed + "-n"}) {
            const int fd = ::shm_open(segment.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
            if (fd < 0 || ::fchmod(fd, 0666) != 0 || ::ftruncate(fd, 65536) != 0) ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    Actor t1, t2;
    SharedMemoryChannel a, b;
    ASSERT_NO_FATAL_FAILURE(Pair(t1, a, t2, b));
    std::uint32_t hello = 7, v = 0;
    EXPECT_EQ(t2.Do([&] { return b.Send(&hello, 4, 1000); }), kChannelDone);
    EXPECT_EQ(t1.Do([&] { return a.Receive(&v, 4, 1000); }), kChannelDone);
    EXPECT_EQ(v, 7u);
    t1.Do([&] { a.Disconnect(); });
    t2.Do([&] { b.Disconnect(); });
    NamedEvent event;
    EXPECT_TRUE(event.Create(name));
    event.Close();
    for (const std::string& segment : {guessed, guessed + "-n"}) ::shm_unlink(segment.c_str());
    ::shm_unlink(NamedObjectSegmentName(name).c_str());
}

bool QuitFlag(void* context)
{
    return static_cast<std::atomic<bool>*>(context)->load();
}

TEST_F(IpcChannel, AThirdProcessStopsTheWatcher)
{
    std::atomic<bool> quit{false};
    auto watcher = std::async(std::launch::async, [&] { return WatchStopChannel(&QuitFlag, &quit, name); });
    // A value other than 0 is ignored: the peer is dropped without an answer.
    EXPECT_EQ(ExitCode(Spawn({"send", Name8(), "1"})), kChannelPeerGone);
    EXPECT_EQ(watcher.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // 0 stops it and is answered with 0.
    EXPECT_EQ(ExitCode(Spawn({"stop", Name8()})), 0);
    ASSERT_EQ(watcher.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(watcher.get());
}

// Runs of one user that must not meet (two test trees, two test cases side
// by side) each stop only their own builds: a stop asked within another
// scope, or under another runtime folder's secret, finds nobody, and the
// watcher still waits for its own peer.
TEST_F(IpcChannel, AStopOfAnotherScopeOrRuntimeFolderDoesNotReachTheWatcher)
{
    std::atomic<bool> quit{false};
    auto watcher = std::async(std::launch::async, [&] { return WatchStopChannel(&QuitFlag, &quit, name); });
    // Waiting: a peer of its own scope that says something else is dropped.
    EXPECT_EQ(ExitCode(Spawn({"send", Name8(), "1"})), kChannelPeerGone);
    const char* scope = std::getenv("DISCARO_IPC_SCOPE");
    const std::string anotherScope = "DISCARO_IPC_SCOPE=" + std::string(scope ? scope : "") + "/another";
    TestSupport::TempDir runtime;
    EXPECT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
    const std::string anotherFolder = "XDG_RUNTIME_DIR=" + runtime.path();
    for (const std::string& another : {anotherScope, anotherFolder}) {
        SCOPED_TRACE(another);
        EXPECT_EQ(ExitCode(Spawn({"stop", Name8(), "1000"}, nullptr, {another})), 1);
        // The segment the stop made there.
        EXPECT_EQ(ExitCode(Spawn({"remove", Name8()}, nullptr, {another})), 0);
    }
    EXPECT_EQ(watcher.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // The stop of its own scope and folder ends it.
    EXPECT_EQ(ExitCode(Spawn({"stop", Name8()})), 0);
    EXPECT_EQ(watcher.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    quit = true; // ends a watcher the stop missed
    EXPECT_TRUE(watcher.get());
}

TEST_F(IpcChannel, TheWatcherEndsWhenAskedToQuit)
{
    std::atomic<bool> quit{false};
    auto watcher = std::async(std::launch::async, [&] { return WatchStopChannel(&QuitFlag, &quit, name); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    quit = true;
    const auto asked = Clock::now();
    // It looks while it waits for a peer, not only between its attempts of
    // about a second: every build step group that ends waits for it.
    ASSERT_EQ(watcher.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    EXPECT_FALSE(watcher.get());
    EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(600));
}

TEST_F(IpcChannel, RequestStopWithoutAServerFails)
{
    EXPECT_FALSE(RequestStop(100, name));
}

} // namespace
