#include <atomic>
#include <cstdint>
#include <vector>

#include "Events/Clock.h"
#include "KitTestSupport.h"
#include "Pfsrc/SKSync.h"

namespace {

using Monitor = Watched<SKSyncObject>;

// Enters the monitor on its own thread and stays until told to leave.
struct Visitor {
    Monitor& monitor;
    std::atomic<bool> inside{false};
    SKSemaphore leave{0};
    SKThread* thread;

    explicit Visitor(Monitor& m) : monitor(m)
    {
        thread = new FunctionThread([this] {
            SKSynchronized hold(&monitor);
            inside = true;
            leave.wait();
            inside = false;
        });
        thread->start();
    }
    void finish()
    {
        leave.post();
        thread->join();
    }
};

TEST(SyncObject, NestedLocksReleaseTheMonitorOnlyAtTheLastUnlock)
{
    Monitor m;
    m.lock();
    m.lock();
    m.lock();
    Visitor v(m);
    waitUntil([&] { return m.waiting() == 1; });
    m.unlock();
    m.unlock();
    EXPECT_EQ(SKThread::currentThreadId(), m.owner());
    EXPECT_FALSE(v.inside);
    m.unlock();
    waitUntil([&] { return v.inside.load(); });
    EXPECT_EQ(v.thread->getId(), m.owner());
    v.finish();
    EXPECT_EQ(SKThread::None, m.owner());
}

TEST(SyncObject, AFormerOwnerWaitsLikeAnyOtherThread)
{
    // Re-entry is decided without the entry lock: a thread that held the
    // monitor before must not take it for its own while another holds it.
    Monitor m;
    SKSemaphore left{0}, again{0};
    std::atomic<bool> entered{false};
    SKThread* former = new FunctionThread([&] {
        m.lock();
        m.lock();
        m.unlock();
        m.unlock();
        left.post();
        again.wait();
        m.lock();
        entered = true;
        m.unlock();
    });
    former->start();
    left.wait();
    Visitor v(m);
    waitUntil([&] { return v.inside.load(); });
    again.post();
    waitUntil([&] { return m.waiting() == 1; });
    EXPECT_FALSE(entered);
    v.finish();
    former->join();
    EXPECT_TRUE(entered);
    EXPECT_EQ(SKThread::None, m.owner());
}

TEST(SyncObject, ReleaseGuardFreesEveryHoldForItsScopeAndRestoresThem)
{
    Monitor m;
    m.lock();
    m.lock();
    m.lock();
    {
        SKSynchronized release(&m, true);
        EXPECT_EQ(SKThread::None, m.owner());
        Visitor v(m); // another thread can enter meanwhile
        waitUntil([&] { return v.inside.load(); });
        v.finish();
    }
    EXPECT_EQ(SKThread::currentThreadId(), m.owner());
    EXPECT_EQ(3, m.unlockAll());
    EXPECT_EQ(SKThread::None, m.owner());
}

TEST(SyncObject, ReleaseGuardWithoutHoldsChangesNothing)
{
    Monitor m;
    Visitor v(m);
    waitUntil([&] { return v.inside.load(); });
    {
        SKSynchronized release(&m, true);
        EXPECT_EQ(v.thread->getId(), m.owner());
    }
    EXPECT_EQ(v.thread->getId(), m.owner());
    EXPECT_EQ(0, m.unlockAll());
    v.finish();
    m.relock(0);
    EXPECT_EQ(SKThread::None, m.owner());
}

TEST(SyncObject, UnlockAllWakesEveryWaiterAndOneEntersAtATime)
{
    Monitor m;
    m.lock();
    m.lock();
    Visitor a(m);
    Visitor b(m);
    waitUntil([&] { return m.waiting() == 2; });
    EXPECT_EQ(2, m.unlockAll());
    // One enters; the other counts itself again and waits.
    waitUntil([&] { return (a.inside || b.inside) && m.waiting() == 1; });
    EXPECT_NE(a.inside.load(), b.inside.load());
    Visitor& first = a.inside ? a : b;
    Visitor& second = a.inside ? b : a;
    first.finish();
    waitUntil([&] { return second.inside.load(); });
    second.finish();
}

TEST(SyncObject, ThreadsTakingTurnsNeitherOverlapNorStrand)
{
    // Entry and exit without the entry lock race with sleepers counting
    // themselves: a lost wake-up leaves a thread asleep for ever (the test
    // hangs), a missed exclusion shows in the plain counter (and to the
    // thread sanitizer). Nested holds and release guards mix in.
    Monitor m;
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    long counter = 0;
    int inside = 0;
    std::atomic<bool> overlapped{false};
    std::vector<SKThread*> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.push_back(new FunctionThread([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                SKSynchronized hold(&m);
                if (++inside != 1) overlapped = true;
                ++counter;
                if ((i + t) % 97 == 0) {
                    SKSynchronized again(&m);
                    --inside;
                    {
                        SKSynchronized release(&m, true);
                    }
                    ++inside;
                }
                --inside;
            }
        }));
    for (SKThread* thread : threads) thread->start();
    for (SKThread* thread : threads) thread->join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(static_cast<long>(kThreads) * kRounds, counter);
    EXPECT_EQ(SKThread::None, m.owner());
    EXPECT_EQ(0, m.waiting());
}

class CountingSemaphore : public SKSemaphore {
public:
    using SKSemaphore::SKSemaphore;
    int blockedNow()
    {
        mutex.lock();
        int b = blocked;
        mutex.unlock();
        return b;
    }
};

TEST(Semaphore, WaitAndPostCounts)
{
    CountingSemaphore s(0);
    s.post();
    s.wait();
    EXPECT_FALSE(s.wait(0));
    EXPECT_FALSE(s.wait(10));
    s.post();
    EXPECT_TRUE(s.wait(0));
    s.post();
    EXPECT_TRUE(s.wait(SK_INFINITE));
    s.post();
    EXPECT_TRUE(s.wait(1000));
    EXPECT_EQ(0, s.blockedNow());
}

TEST(Semaphore, TwoPostsReleaseTwoBlockedThreads)
{
    CountingSemaphore s(0);
    std::atomic<int> through{0};
    SKThread* a = new FunctionThread([&] {
        s.wait();
        ++through;
    });
    SKThread* b = new FunctionThread([&] {
        EXPECT_TRUE(s.wait(60000));
        ++through;
    });
    a->start();
    b->start();
    waitUntil([&] { return s.blockedNow() == 2; });
    s.post();
    s.post();
    EXPECT_EQ(0, a->join());
    EXPECT_EQ(0, b->join());
    EXPECT_EQ(2, through.load());
    EXPECT_EQ(0, s.blockedNow());
}

// A post can find a waiter still counted that the post before it released;
// that waiter, back for more, then takes this post's count at once. A waiter
// that ends the semaphore after its last wait (the usual end of a hand-over)
// must not do so while a post still signals on it.
TEST(Semaphore, AWaiterMayEndTheSemaphoreAsSoonAsItsLastWaitReturns)
{
    for (int round = 0; round < 2000; ++round) {
        auto* s = new SKSemaphore(0);
        SKThread* poster = new FunctionThread([s] {
            s->post();
            s->post();
        });
        poster->start();
        s->wait();
        s->wait();
        delete s;
        ASSERT_EQ(0, poster->join()) << "round " << round;
    }
}

// The kit on the process's clock made virtual by a test: the timed waits and
// sleeps of a thread that takes part in that clock follow it.
using Discaro::Events::Clock;

// Virtual time for one test, the test's thread taking part.
struct VirtualClock {
    VirtualClock()
    {
        Clock::UseVirtual(1000);
        Clock::JoinThread();
    }
    ~VirtualClock()
    {
        Clock::LeaveThread();
        Clock::UseReal();
    }
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;
};

TEST(KitOnTheVirtualClock, TimedWaitsAndSleepsRunOutOnItAtOnce)
{
    const VirtualClock clock;
    CountingSemaphore s(0);
    const std::uint64_t start = Clock::Now();
    EXPECT_FALSE(s.wait(600000));
    EXPECT_EQ(Clock::Now() - start, 600000u);
    SKThread::sleep(300000);
    EXPECT_EQ(Clock::Now() - start, 900000u);
    EXPECT_EQ(0, s.blockedNow());
}

// A post still ends a timed wait before its limit: here from a thread that
// takes part too, so that the time stands while it runs.
TEST(KitOnTheVirtualClock, APostEndsATimedWaitBeforeItsLimit)
{
    const VirtualClock clock;
    CountingSemaphore s(0);
    SKSemaphore joined(0);
    SKThread* poster = new FunctionThread([&] {
        Clock::JoinThread();
        joined.post();
        waitUntil([&] { return s.blockedNow() == 1; });
        s.post();
        Clock::LeaveThread();
    });
    poster->start();
    joined.wait();
    const std::uint64_t start = Clock::Now();
    EXPECT_TRUE(s.wait(600000));
    EXPECT_LT(Clock::Now() - start, 600000u);
    EXPECT_EQ(0, poster->join());
}

} // namespace
