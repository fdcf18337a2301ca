#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <sys/resource.h>

#include "KitTestSupport.h"
#include "Pfsrc/SKThread.h"

namespace {

class Probe : public SKThread {
public:
    using SKThread::findThread;
};

int nameNumber(SKThread* t)
{
    return std::stoi(std::string(t->getName()).substr(1));
}

TEST(Thread, UnnamedThreadsCountUpAndTheAdoptedThreadIsMain)
{
    SKThread* main = SKThread::currentThread();
    ASSERT_NE(nullptr, main);
    EXPECT_STREQ("Main", main->getName());
    EXPECT_EQ(SKThread::currentThreadId(), main->getId());
    EXPECT_TRUE(main->isAlive());
    EXPECT_EQ(main, SKThread::currentThread());

    SKThread* a = new SKThread(SKThread::DEFAULT_STACK_SIZE);
    SKThread* b = new SKThread(SKThread::DEFAULT_STACK_SIZE);
    EXPECT_EQ('t', a->getName()[0]);
    EXPECT_EQ(nameNumber(a) + 1, nameNumber(b));
    EXPECT_FALSE(a->isAlive());
    EXPECT_NE(SKThread::None, a->getId());
    // Never started: joined at once (and deleted), or deleted directly.
    EXPECT_EQ(0, a->join());
    delete b;
}

TEST(Thread, RunsTargetOnItsOwnThreadAfterStart)
{
    struct Target final : SKRunnable {
        std::atomic<int> ranOn{0};
        SKThread* seen = nullptr;
        void run() override
        {
            ranOn = SKThread::currentThreadId();
            seen = SKThread::currentThread();
        }
    } target;
    SKThread* t = new SKThread(&target, SKThread::DEFAULT_STACK_SIZE);
    const int id = t->getId();
    EXPECT_EQ(0, target.ranOn.load());
    t->start();
    EXPECT_EQ(0, t->join());
    EXPECT_EQ(id, target.ranOn.load());
    EXPECT_EQ(t, target.seen);
}

TEST(Thread, JoinAnswersTimeOutThenTheExitCode)
{
    SKSemaphore release(0);
    SKThread* t = new FunctionThread([&] { release.wait(); });
    t->start();
    EXPECT_TRUE(t->isAlive());
    EXPECT_EQ(SKThread::JOIN_TIMEOUT, t->join(10));
    EXPECT_TRUE(t->isAlive());
    release.post();
    EXPECT_EQ(0, t->join());
}

TEST(Thread, DetachedThreadDeletesItselfAndCannotBeJoined)
{
    struct Detached : SKThread {
        SKSemaphore& go;
        std::atomic<bool>& deleted;
        Detached(SKSemaphore& start, std::atomic<bool>& gone)
            : SKThread(SKThread::DEFAULT_STACK_SIZE), go(start), deleted(gone)
        { }
        ~Detached() override { deleted = true; }
        void run() override { go.wait(); }
    };
    SKSemaphore go(0);
    std::atomic<bool> deleted{false};
    SKThread* t = new Detached(go, deleted);
    t->setJoinable(false);
    EXPECT_FALSE(t->isJoinable());
    t->start();
    EXPECT_EQ(SKThread::NOT_JOINABLE, t->join());
    go.post();
    waitUntil([&] { return deleted.load(); });
}

TEST(Thread, MainThreadStaysMainAndAlive)
{
    SKThread* main = SKThread::currentThread();
    main->setJoinable(true);
    EXPECT_FALSE(main->isJoinable());
    EXPECT_EQ(SKThread::NOT_JOINABLE, main->join());
    EXPECT_TRUE(main->isAlive());
}

TEST(Thread, UserDataIsKept)
{
    SKThread* t = new SKThread(SKThread::DEFAULT_STACK_SIZE);
    EXPECT_EQ(nullptr, t->getUserData());
    int marker = 0;
    t->setUserData(&marker);
    EXPECT_EQ(&marker, t->getUserData());
    delete t;
}

TEST(Thread, PrioritiesReadBackThroughTheSystemScale)
{
    SKThread* t = new SKThread(SKThread::DEFAULT_STACK_SIZE);
    const int readBack[] = {0, 1, 1, 3, 3, 5, 5, 7, 7, 10, 10};
    for (int pri = SKThread::MIN_PRIORITY; pri <= SKThread::MAX_PRIORITY; ++pri) {
        t->setPriority(pri);
        EXPECT_EQ(readBack[pri], t->getPriority()) << pri;
    }
    t->join();
}

TEST(Thread, OnlyLoweringIsAppliedAndTheRequestIsRemembered)
{
    SKThread* t = new SKThread(SKThread::DEFAULT_STACK_SIZE);
    errno = 0;
    const int before = getpriority(PRIO_PROCESS, static_cast<id_t>(t->getId()));
    if (before >= 19) {
        // A run at the weakest nice value has nothing left to lower.
        t->join();
        GTEST_SKIP() << "the test run is already at nice " << before;
    }
    t->setPriority(2);
    const int lowered = getpriority(PRIO_PROCESS, static_cast<id_t>(t->getId()));
    EXPECT_GT(lowered, before);
    t->setPriority(10);
    EXPECT_EQ(10, t->getPriority());
    EXPECT_EQ(lowered, getpriority(PRIO_PROCESS, static_cast<id_t>(t->getId())));
    t->join();
}

// A program started under `nice` keeps its threads' spread above its own
// nice value, capped at the weakest. Each case runs in a fresh process (the
// main thread's nice value stands for the process's, and cannot be raised
// again once lowered), re-executed rather than forked so that no lock or
// condition of this process's threads is copied half-held.
TEST(Thread, LoweredThreadsStayRelativeToTheProcesssNice)
{
    useThreadsafeDeathTests();
    const struct Case {
        int processRaise, priority, offset;
    } cases[] = {{0, 2, 10}, {5, 2, 10}, {5, 3, 5}, {5, 5, 0}, {12, 2, 10}, {19, 1, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "process raised by " << c.processRaise << ", priority " << c.priority);
        EXPECT_EXIT(
            {
                errno = 0;
                const int base = getpriority(PRIO_PROCESS, 0);
                if (setpriority(PRIO_PROCESS, 0, base + c.processRaise) != 0) std::_Exit(2);
                const int processNice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
                SKThread* t = new SKThread(SKThread::DEFAULT_STACK_SIZE);
                t->setPriority(c.priority);
                const int threadNice = getpriority(PRIO_PROCESS, static_cast<id_t>(t->getId()));
                t->join();
                std::fprintf(stderr, "process at nice %d, thread at nice %d\n", processNice, threadNice);
                std::_Exit(threadNice == std::min(processNice + c.offset, 19) ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "process at nice");
    }
}

TEST(Thread, NewThreadsTakeTheirCreatorsPriority)
{
    std::atomic<int> childPriority{0};
    SKThread* parent = new FunctionThread([&] {
        SKThread* child = new SKThread(SKThread::DEFAULT_STACK_SIZE);
        childPriority = child->getPriority();
        child->join();
    });
    parent->setPriority(8);
    parent->start();
    parent->join();
    EXPECT_EQ(7, childPriority.load());

    // The adopted thread has no record of its own: its threads start normal.
    SKThread* fromMain = new SKThread(SKThread::DEFAULT_STACK_SIZE);
    EXPECT_EQ(5, fromMain->getPriority());
    delete fromMain;
}

// No time at all, or a negative time, only yields: it must come back (a
// negative count read as a huge unsigned wait would not); a real time is
// slept at least in full. The bounds are correctness limits, far from any
// speed expectation.
TEST(Thread, SleepOfZeroOrLessOnlyYields)
{
    using Clock = std::chrono::steady_clock;
    for (int ms : {0, -5, -1000000}) {
        const Clock::time_point start = Clock::now();
        SKThread::sleep(ms);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << ms;
    }
    const Clock::time_point start = Clock::now();
    SKThread::sleep(20);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(20));
}

// A joiner that the kit did not start has no object to be recorded as the
// joiner; the end must reach it all the same.
TEST(Thread, JoinFromAThreadTheKitDidNotStartReturns)
{
    ASSERT_NE(nullptr, SKThread::currentThread()); // this thread is Main
    SKSemaphore release(0);
    SKThread* t = new FunctionThread([&] { release.wait(); });
    t->start();
    std::atomic<int> code{-1};
    std::atomic<bool> joining{false};
    std::thread outsider([&] {
        EXPECT_EQ(nullptr, SKThread::currentThread());
        joining = true;
        code = t->join();
    });
    waitUntil([&] { return joining.load(); });
    SKThread::sleep(20); // lets the outsider settle into its wait
    release.post();
    outsider.join();
    EXPECT_EQ(0, code.load());
}

// A joinable thread that nobody joins keeps its object, but its id leaves the
// table when the thread ends: a later thread with the same system id must not
// be taken for it.
TEST(Thread, EndedThreadLeavesNoEntryForItsId)
{
    SKThread* t = new FunctionThread([] {});
    const int id = t->getId();
    EXPECT_EQ(t, Probe::findThread(id));
    t->start();
    waitUntil([&] { return !t->isAlive(); });
    EXPECT_EQ(nullptr, Probe::findThread(id));
    EXPECT_EQ(0, t->join());
}

TEST(ThreadDeathTest, MisuseEndsTheProcess)
{
    useThreadsafeDeathTests();
    EXPECT_DEATH((new SKThread(SKThread::DEFAULT_STACK_SIZE))->setPriority(0),
                 "^invalid!! SKThread\\.cpp:[0-9]+ pri < MIN_PRIORITY \\|\\| pri > MAX_PRIORITY\n$");
    EXPECT_DEATH((new SKThread(SKThread::DEFAULT_STACK_SIZE))->setPriority(11),
                 "^invalid!! SKThread\\.cpp:[0-9]+ pri < MIN_PRIORITY \\|\\| pri > MAX_PRIORITY\n$");
    // A plain thread with a target: a subclass's own destructor would already
    // have run by the time the kit can refuse.
    struct Blocked final : SKRunnable {
        SKSemaphore never{0};
        void run() override { never.wait(); }
    };
    EXPECT_DEATH(
        {
            Blocked target;
            SKThread* t = new SKThread(&target, SKThread::DEFAULT_STACK_SIZE);
            t->start();
            delete t;
        },
        "^invalid!! SKThread\\.cpp:[0-9]+ Please do not delete SKThread\\.\n$");
}

} // namespace
