/*
 * Drives named events, shared mappings and counted sections through real process boundaries. Where
 * a second process is needed, a test computes the name first, forks a child that opens it, and
 * reads the verdict from the child's exit status: 0 for success, otherwise a small number telling
 * which step failed. Pipes made before the fork fix the order of steps between the two sides.
 */
#include "Ipc/NamedObjects.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Events/Clock.h"

using namespace Discaro::Ipc;

namespace {

// A name of its own for every test, so runs never meet.
std::u16string UniqueName(const char* tag)
{
    // The pid is read at the call, so a test that forks has to build its name before Spawn; a
    // child calling this would get a different name.
    std::string s = std::string("IpcNamedTest-") + tag + "-" + std::to_string(::getpid());
    // Widens byte by byte, which is correct only for ASCII tags.
    return std::u16string(s.begin(), s.end());
}

// Runs body in a forked child and answers its exit status (the child's
// own gtest assertions are not seen; it reports by exit code).
pid_t Spawn(const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    // The locals of body are destroyed when it returns, but _exit then skips the objects copied
    // from the parent's stack, the exit handlers and gtest's own report.
    if (pid == 0) ::_exit(body());
    return pid;
}

int Reap(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    // Exit codes end at 255, so adding 1000 keeps a death by signal apart from them: SIGKILL, 9,
    // gives 1009.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// A one-byte pipe message between parent and child.
struct Pipe {
    Pipe() { EXPECT_EQ(::pipe(fd), 0); }
    ~Pipe()
    {
        ::close(fd[0]);
        ::close(fd[1]);
    }
    void Put(char c) { EXPECT_EQ(::write(fd[1], &c, 1), 1); }
    char Get()
    {
        char c = 0;
        // End of file or an error reads as 0, which differs from the letters the tests send.
        return ::read(fd[0], &c, 1) == 1 ? c : 0;
    }
    int fd[2];
};

bool SegmentExists(const std::u16string& name)
{
    // Without O_CREAT the look cannot create the segment it asks about.
    const int fd = ::shm_open(NamedObjectSegmentName(name).c_str(), O_RDONLY, 0);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

} // namespace

TEST(IpcNamedEvent, SetWakesAWaiterInAnotherProcessOnceAndResetWithdraws)
{
    const std::u16string name = UniqueName("event");
    NamedEvent event;
    ASSERT_TRUE(event.Create(name));
    Pipe ready;
    const pid_t child = Spawn([&] {
        NamedEvent e;
        if (!e.Create(name)) return 2;
        // Sent before the wait begins, so the parent's Set may come first; the event has to stay
        // set until this Wait consumes it.
        ready.Put('r');
        if (e.Wait(5000) != kWaitSignalled) return 3;
        // Auto-reset: the one set was consumed.
        if (e.Wait(50) != kWaitTimedOut) return 4;
        return 0;
    });
    ASSERT_EQ(ready.Get(), 'r');
    EXPECT_TRUE(event.Set());
    EXPECT_EQ(Reap(child), 0);

    EXPECT_TRUE(event.Set());
    EXPECT_TRUE(event.Reset());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(event.Wait(100), kWaitTimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(95));
    EXPECT_EQ(event.Wait(0), kWaitTimedOut);
    event.Close();
    EXPECT_EQ(event.Wait(0), kWaitFailed);
}

TEST(IpcNamedMapping, NewReadsZeroAnOpenerSharesItAndTheLastCloserRemovesIt)
{
    const std::u16string name = UniqueName("map");
    NamedMapping a;
    // Starts as the opposite of the expected answer, so the check proves that Create wrote it.
    bool existed = true;
    ASSERT_TRUE(a.Create(name, 32, &existed));
    EXPECT_FALSE(existed);
    for (std::size_t i = 0; i < 32; ++i) ASSERT_EQ(a.Data()[i], 0);
    std::memcpy(a.Data(), "hello", 5);

    const pid_t child = Spawn([&] {
        NamedMapping b;
        bool found = false;
        if (!b.Create(name, 32, &found) || !found) return 2;
        if (std::memcmp(b.Data(), "hello", 5) != 0) return 3;
        b.Data()[0] = 'j';
        NamedMapping other;
        if (other.Create(name, 64)) return 4; // another size
        NamedEvent sameName;
        if (sameName.Create(name)) return 5; // another kind
        return 0;
    });
    EXPECT_EQ(Reap(child), 0);
    EXPECT_EQ(a.Data()[0], 'j');
    EXPECT_TRUE(SegmentExists(name)); // the child's close left ours alive
    a.Close();
    EXPECT_FALSE(SegmentExists(name));
    NamedMapping fresh;
    ASSERT_TRUE(fresh.Create(name, 32, &existed));
    EXPECT_FALSE(existed);
    // The old mapping began with 'j', so a zero here shows new memory and not the removed segment.
    EXPECT_EQ(fresh.Data()[0], 0);
}

// Somebody else's segment, or one others may open, must never carry our
// records: it could be read or forged.
TEST(IpcNamedSecurity, ASegmentOfAnotherUserOrOpenToOthersIsRefused)
{
    const std::u16string name = UniqueName("foreign");
    const std::string segment = NamedObjectSegmentName(name);
    // Only root can switch to another uid, so the foreign-owner half runs for root alone. The
    // group changes first, because after setuid the process may no longer change it.
    if (::geteuid() == 0) {
        const pid_t child = Spawn([&] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 2;
            const int fd = ::shm_open(segment.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
            if (fd < 0) return 3;
            ::fchmod(fd, 0600); // private to its owner, who is not us
            return ::ftruncate(fd, 4096) == 0 ? 0 : 4;
        });
        ASSERT_EQ(Reap(child), 0);
        NamedEvent event;
        EXPECT_FALSE(event.Create(name));
        NamedMapping mapping;
        EXPECT_FALSE(mapping.Create(name, 16));
        ::shm_unlink(segment.c_str());
    }
    const int fd = ::shm_open(segment.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // Set explicitly because the umask can trim the mode given to shm_open. The owner is right
    // here, so the extra read bits are what must cause the refusal.
    ASSERT_EQ(::fchmod(fd, 0644), 0);
    ASSERT_EQ(::ftruncate(fd, 4096), 0);
    ::close(fd);
    NamedEvent event;
    EXPECT_FALSE(event.Create(name));
    ::shm_unlink(segment.c_str());
}

TEST(IpcNamedSection, RefusesBadCountsAndNames)
{
    struct Case {
        std::int32_t initial, maximum;
        std::size_t nameLength;
        int result;
    };
    // 128 is the longest name accepted and 129 the first refused; then come a zero maximum, an
    // initial count above the maximum and a negative one. The last case shows that an empty name
    // and an initial count of 0 are both allowed.
    const Case cases[] = {
        {1, 1, 128, 0}, {1, 1, 129, -1}, {0, 0, 4, -1}, {2, 1, 4, -1}, {-1, 1, 4, -1}, {0, 3, 0, 0},
    };
    for (const Case& c : cases) {
        std::u16string name = UniqueName("len");
        // Pads with 'x' or cuts to the exact length: 4 leaves "IpcN", 0 leaves an empty name.
        name.resize(c.nameLength, u'x');
        MeteredSection section;
        EXPECT_EQ(section.Create(c.initial, c.maximum, name), c.result)
            << c.initial << "/" << c.maximum << " name " << c.nameLength;
        if (c.result == 0) {
            EXPECT_EQ(section.Create(c.initial, c.maximum, name), -1) << "made twice";
        }
    }
}

TEST(IpcNamedSection, OneCountIsSharedAcrossProcessesAndReleaseStopsAtTheMaximum)
{
    const std::u16string name = UniqueName("section");
    MeteredSection section;
    ASSERT_EQ(section.Create(1, 1, name), 0);
    std::int32_t previous = -1;
    // A refused release still reports the count it found.
    EXPECT_FALSE(section.Release(1, &previous)); // already at its maximum
    EXPECT_EQ(previous, 1);
    EXPECT_FALSE(section.Release(-1));

    Pipe taken, go;
    const pid_t child = Spawn([&] {
        MeteredSection s;
        // If 5 replaced the existing maximum of 1, the parent's Acquire(0) below would succeed
        // while the child holds its count.
        if (s.Create(5, 5, name) != 0) return 2; // the first creator's counts hold
        if (s.Acquire(1000) != kWaitSignalled) return 3;
        taken.Put('t');
        go.Get();
        return s.Release(1) ? 0 : 4;
    });
    ASSERT_EQ(taken.Get(), 't');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(section.Acquire(0), kWaitTimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    go.Put('g');
    EXPECT_EQ(section.Acquire(5000), kWaitSignalled);
    EXPECT_EQ(Reap(child), 0);
    EXPECT_TRUE(section.Release(1, &previous));
    // The child's turn took the count 1 to 0 and back to 1, and the parent's Acquire took it to 0,
    // which is what this release finds.
    EXPECT_EQ(previous, 0);
}

TEST(IpcNamedSection, ACountHeldByAKilledProcessComesBack)
{
    const std::u16string name = UniqueName("killed");
    MeteredSection section;
    ASSERT_EQ(section.Create(1, 1, name), 0);
    Pipe taken;
    const pid_t child = Spawn([&] {
        MeteredSection s;
        if (s.Create(1, 1, name) != 0 || s.Acquire(1000) != kWaitSignalled) return 2;
        taken.Put('t');
        // Never releases, so only the death of this process can give the count back.
        for (;;) ::pause();
    });
    ASSERT_EQ(taken.Get(), 't');
    EXPECT_EQ(section.Acquire(0), kWaitTimedOut);
    ::kill(child, SIGKILL);
    // Reaping first makes sure the holder is dead before the count is asked for, and 1009 rules
    // out an early exit with 2.
    EXPECT_EQ(Reap(child), 1000 + SIGKILL);
    EXPECT_EQ(section.Acquire(3000), kWaitSignalled);
    EXPECT_TRUE(section.Release(1));
}

TEST(IpcNamedSection, ThreadsOfOneProcessTakeTurns)
{
    MeteredSection section;
    ASSERT_EQ(section.Create(1, 1, u""), 0);
    // Plain ints on purpose of the test: nothing but the section keeps the four threads apart. Two
    // threads inside together could raise inside to 2, and most would keep that value after they
    // left.
    int inside = 0, most = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                ASSERT_EQ(section.Acquire(kWaitForever), kWaitSignalled);
                most = std::max(most, ++inside);
                --inside;
                ASSERT_TRUE(section.Release(1));
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(most, 1);
}
