/*
 * Tests the platform layer beneath the kit: the priority mapping, answers for unknown thread ids,
 * the text of fatal reports, and how conditions release their waiters. The report cases run in a
 * child process, since both report functions end the process that calls them. The condition tests
 * share a Waiters object whose counters change only under its mutex, so a test can tell that a
 * thread is already waiting before it signals. The last test makes one platform function at a time
 * fail and checks which kit operation reports it.
 */
#include <atomic>
#include <cerrno>
#include <vector>

#include <sys/resource.h>

#include "KitTestSupport.h"
#include "Pfsrc/SKPlatform.h"
#include "Pfsrc/SKQueue.h"
#include "Pfsrc/SKSync.h"

namespace {

TEST(Platform, PrioritiesMapToSystemAndBack)
{
    // Indexed by kit priority. 0 and 11 lie outside the kit's range and map to the normal level 0.
    // Neighbours share a level, so the way back loses detail: 8 becomes 1 and reads back as 7.
    const int system[] = {0, -2, -2, -1, -1, 0, 0, 1, 1, 2, 2, 0};
    const int readBack[] = {5, 1, 1, 3, 3, 5, 5, 7, 7, 10, 10, 5};
    for (int kit = 0; kit <= 11; ++kit) {
        EXPECT_EQ(system[kit], sk_priority_to_system(kit)) << kit;
        EXPECT_EQ(readBack[kit], sk_priority_from_system(sk_priority_to_system(kit))) << kit;
    }
    // System values outside -2 to 2 read back as the normal priority 5.
    EXPECT_EQ(5, sk_priority_from_system(-15)); // idle
    EXPECT_EQ(5, sk_priority_from_system(15)); // time critical
}

TEST(Platform, UnknownThreadIdsFailOrReadNormal)
{
    const int unknown = 0x7FFFFFF0;
    EXPECT_EQ(ESRCH, sk_thread_resume(unknown));
    EXPECT_EQ(ESRCH, sk_thread_setprio(unknown, 3));
    // Starts at 0 so that the 5 below must come from the call: reading an unknown id succeeds,
    // while resuming it or setting its priority fails.
    int pri = 0;
    EXPECT_EQ(0, sk_thread_getprio(unknown, &pri));
    EXPECT_EQ(5, pri);
}

// file and text only point at their characters, so the strings behind them must outlive the table.
struct Report {
    bool invalid;
    const char* file;
    int line;
    const char* text;
    int error;
    std::string expected;
};

TEST(Platform, ReportsAreOneLineOfWholePieces)
{
    // With the 10 characters of the invalid prefix this name alone passes the limit of 128. The
    // line number and text would fit without it but must be missing too: after a dropped piece
    // only the newline follows.
    const std::string longFile(120, 'f');
    // 8 + 6 + 2 + 100 = 116. The 7 characters of " errno=" would still fit at 123, but its message
    // would not, so label and message are dropped together.
    const std::string text100(100, 'x');
    const std::string text109(109, 'y'); // 8 + 6 + 2 + 109 = 125 < 128
    const std::string text111(111, 'z'); // 8 + 6 + 2 + 111 = 127 < 128
    const std::string text112(112, 'w'); // 128: dropped
    const Report cases[] = {
        {false, "SKMutex.cpp", 31, "SKMutex::SKMutex", SK_ENOMEM,
         "error!! SKMutex.cpp:31 SKMutex::SKMutex errno=Cannot allocate memory\n"},
        {true, "SKQueue.cpp", 7, "SKQueue::send: invalid length", 0,
         "invalid!! SKQueue.cpp:7 SKQueue::send: invalid length\n"},
        {true, longFile.c_str(), 5, "text", 0, "invalid!! \n"},
        {false, "f.cpp", 9, text100.c_str(), EAGAIN, "error!! f.cpp:9 " + text100 + "\n"},
        {false, "f.cpp", 9, text109.c_str(), EAGAIN, "error!! f.cpp:9 " + text109 + "\n"},
        {false, "f.cpp", 9, text111.c_str(), EAGAIN, "error!! f.cpp:9 " + text111 + "\n"},
        {false, "f.cpp", 9, text112.c_str(), EAGAIN, "error!! f.cpp:9 \n"},
    };
    for (const Report& r : cases) {
        bool aborted = false;
        std::string out = stderrOfChild(
            [&] {
                if (r.invalid)
                    sk_report_invalid(r.file, r.line, r.text);
                else
                    sk_report_error(r.file, r.line, r.text, r.error);
            },
            &aborted);
        EXPECT_TRUE(aborted);
        EXPECT_EQ(r.expected, out);
    }
}

// Waiters on one condition, each entered in a known order.
struct Waiters {
    // Declared before sync, which is built on it, so that it is constructed first and destroyed
    // last.
    SKMutex mutex;
    SKSync sync{&mutex};
    int listed = 0;
    std::vector<int> released;

    // The count goes up under the mutex, which stays held until sync.wait() has put the thread on
    // the list. Whoever reads the new count under the mutex therefore knows that this thread is
    // waiting. The mutex is held again when the wait returns, which guards released.
    void wait(int who)
    {
        mutex.lock();
        ++listed;
        sync.wait();
        released.push_back(who);
        mutex.unlock();
    }

    // The plain auto return type gives the caller a copy made while the mutex was held.
    template <class F>
    auto locked(F f)
    {
        mutex.lock();
        auto v = f();
        mutex.unlock();
        return v;
    }
};

TEST(Platform, SignalReleasesWaitersFirstComeFirstServed)
{
    Waiters w;
    std::vector<SKThread*> threads;
    for (int i = 1; i <= 3; ++i) {
        threads.push_back(new FunctionThread([&w, i] { w.wait(i); }));
        threads.back()->start();
        // The next thread starts only once this one is counted, which fixes the order of entry as
        // 1, 2, 3.
        waitUntil([&] { return w.locked([&] { return w.listed; }) == i; });
    }
    for (size_t i = 1; i <= 3; ++i) {
        w.sync.signal();
        // Each waiter must record itself before the next signal: two awake together could race for
        // the mutex and swap places in released.
        waitUntil([&] { return w.locked([&] { return w.released.size(); }) == i; });
    }
    for (SKThread* t : threads) EXPECT_EQ(0, t->join());
    EXPECT_EQ((std::vector<int>{1, 2, 3}), w.released);
}

TEST(Platform, TimedOutWaiterLeavesTheListAndSignalsGoToTheNext)
{
    Waiters w;
    std::atomic<int> timedOut{-1};
    SKThread* first = new FunctionThread([&] {
        w.mutex.lock();
        ++w.listed;
        timedOut = w.sync.timedwait(20) ? 0 : 1;
        w.mutex.unlock();
    });
    first->start();
    waitUntil([&] { return w.locked([&] { return w.listed; }) == 1; });
    SKThread* second = new FunctionThread([&] { w.wait(2); });
    second->start();
    waitUntil([&] { return w.locked([&] { return w.listed; }) == 2; });
    // The join proves that the first wait has ended. If its entry were still at the head of the
    // list, the signal would be spent on it and the second thread would never wake.
    EXPECT_EQ(0, first->join());
    EXPECT_EQ(1, timedOut.load());
    w.sync.signal();
    EXPECT_EQ(0, second->join());
    EXPECT_EQ((std::vector<int>{2}), w.released);
}

TEST(Platform, SignalWithNobodyWaitingIsLost)
{
    Waiters w;
    w.sync.signal();
    w.sync.broadcast();
    w.mutex.lock();
    // A remembered signal or broadcast would make this return true.
    EXPECT_FALSE(w.sync.timedwait(10));
    w.mutex.unlock();
}

TEST(Platform, BroadcastReleasesEveryWaiter)
{
    Waiters w;
    std::vector<SKThread*> threads;
    for (int i = 1; i <= 3; ++i) {
        threads.push_back(new FunctionThread([&w, i] { w.wait(i); }));
        threads.back()->start();
    }
    waitUntil([&] { return w.locked([&] { return w.listed; }) == 3; });
    w.sync.broadcast();
    for (SKThread* t : threads) EXPECT_EQ(0, t->join());
    EXPECT_EQ(3u, w.released.size());
}

// Every failure of the platform layer ends the process with the operation's
// report.
struct Injected {
    const char* function;
    int error;
    std::function<void()> action;
    // A regular expression for the whole output, with the source line number left open.
    const char* report;
};

TEST(PlatformDeathTest, InjectedFailuresEndTheProcessWithTheirReport)
{
    useThreadsafeDeathTests();
    const Injected cases[] = {
        {"sk_mutex_init", SK_ENOMEM, [] { SKMutex m; },
         "^error!! SKMutex\\.cpp:[0-9]+ SKMutex::SKMutex errno=Cannot allocate memory\n$"},
        {"sk_cond_init", SK_ENOMEM,
         [] {
             SKMutex m;
             SKSync s(&m);
         },
         "^error!! SKSync\\.cpp:[0-9]+ SKSync::SKSync errno=Cannot allocate memory\n$"},
        {"sk_cond_timedwait", EINVAL,
         [] {
             SKMutex m;
             SKSync s(&m);
             m.lock();
             // wait() also goes through sk_cond_timedwait, but must report under its own name.
             s.wait();
         },
         "^error!! SKSync\\.cpp:[0-9]+ SKSync::wait errno=Invalid argument\n$"},
        {"sk_cond_timedwait", EINVAL,
         [] {
             SKMutex m;
             SKSync s(&m);
             m.lock();
             s.timedwait(5);
         },
         "^error!! SKSync\\.cpp:[0-9]+ SKSync::timedwait errno=Invalid argument\n$"},
        {"sk_cond_signal", EINVAL,
         [] {
             SKMutex m;
             SKSync s(&m);
             s.signal();
         },
         "^error!! SKSync\\.cpp:[0-9]+ SKSync::signal errno=Invalid argument\n$"},
        {"sk_cond_broadcast", EINVAL,
         [] {
             SKMutex m;
             SKSync s(&m);
             s.broadcast();
         },
         "^error!! SKSync\\.cpp:[0-9]+ SKSync::broadcast errno=Invalid argument\n$"},
        {"sk_thread_create", EAGAIN, [] { new SKThread(SKThread::DEFAULT_STACK_SIZE); },
         "^error!! SKThread\\.cpp:[0-9]+ SKThread::newContext errno=Resource temporarily unavailable\n$"},
        {"sk_thread_resume", ESRCH, [] { (new SKThread(SKThread::DEFAULT_STACK_SIZE))->start(); },
         "^error!! SKThread\\.cpp:[0-9]+ SKThread::start errno=No such process\n$"},
        {"sk_thread_setprio", EPERM, [] { (new SKThread(SKThread::DEFAULT_STACK_SIZE))->setPriority(3); },
         "^error!! SKThread\\.cpp:[0-9]+ SKThread::setPriority errno=Operation not permitted\n$"},
        {"sk_thread_getprio", EPERM, [] { SKThread::currentThread()->getPriority(); },
         "^error!! SKThread\\.cpp:[0-9]+ SKThread::getPriority errno=Operation not permitted\n$"},
        {"sk_msgq_create", SK_ENOMEM, [] { SKQueue q(2, 8); },
         "^error!! SKQueue\\.cpp:[0-9]+ SKQueue::SKQueue errno=Cannot allocate memory\n$"},
        {"sk_msgq_send", EINVAL,
         [] {
             SKQueue q(2, 8);
             q.send("abc", 3);
         },
         "^error!! SKQueue\\.cpp:[0-9]+ SKQueue::send errno=Invalid argument\n$"},
        {"sk_msgq_receive", EINVAL,
         [] {
             SKQueue q(2, 8);
             char b[8];
             q.receive(b, 8, 0);
         },
         "^error!! SKQueue\\.cpp:[0-9]+ SKQueue::receive errno=Invalid argument\n$"},
    };
    for (const Injected& c : cases) {
        // The failure is armed inside the child, right before the action, so calls in the parent
        // process are unaffected.
        EXPECT_DEATH(
            {
                sk_test_fail_next(c.function, c.error);
                c.action();
            },
            c.report)
            << c.function;
    }
}

} // namespace
