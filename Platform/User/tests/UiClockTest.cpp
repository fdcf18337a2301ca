// The process clock: virtual time jumps to the nearest deadline only when
// every taking-part thread waits; thread handles wait and report.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "Events/Clock.h"
#include "Events/ClockLock.h"
#include "Events/WinThread.h"

using Discaro::Events::Clock;

namespace {

struct VirtualTime {
    VirtualTime() { Clock::UseVirtual(5000); }
    ~VirtualTime() { Clock::UseReal(); }
};

} // namespace

TEST(UiClock, SleepsJumpWhenEveryThreadWaits)
{
    VirtualTime virtualTime;
    const auto realStart = std::chrono::steady_clock::now();
    const DWORD start = GetTickCount();
    Sleep(60000);
    EXPECT_EQ(GetTickCount() - start, 60000u);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(5));
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(never, 250), WAIT_TIMEOUT);
    EXPECT_EQ(GetTickCount() - start, 60250u);
    CloseHandle(never);
}

TEST(UiClock, ABusyThreadHoldsTimeBack)
{
    VirtualTime virtualTime;
    static std::atomic<bool> release{false};
    static std::atomic<bool> running{false};
    // A taking-part thread busy outside any wait of ours (spinning here, as
    // one blocked in a read would be).
    HANDLE busy = CreateThread(
        nullptr, 0,
        [](void*) -> DWORD {
            running = true;
            while (!release) std::this_thread::yield();
            Sleep(10);
            return 42;
        },
        nullptr, 0, nullptr);
    while (!running) std::this_thread::yield();
    const std::uint64_t before = Clock::Now();
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        release = true;
    });
    // The main thread takes part too.
    Clock::JoinThread();
    Sleep(1000);
    Clock::LeaveThread();
    releaser.join();
    // The jump could only come after the busy thread waited (its 10 ms).
    EXPECT_EQ(Clock::Now() - before, 1000u);
    EXPECT_EQ(WaitForSingleObject(busy, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(busy, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_TRUE(CloseHandle(busy)) << "one CloseHandle releases it, the thread having ended";
}

TEST(UiClock, AThreadWaitingForAClockLockLetsItsHolderSleep)
{
    // The holder sleeps with the lock held, as a disconnect that stops a
    // device's paced workers does; the other thread blocks on the lock. A
    // plain lock would count the blocked thread busy and stand time still.
    // Once let go, the blocked thread is busy until it has the lock: the
    // holder's next sleep must not move time on before it looks.
    VirtualTime virtualTime;
    static Discaro::Events::ClockLock<std::recursive_mutex> lock;
    static HANDLE held;
    held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // This thread takes part until both threads are counted: otherwise, on a
    // loaded machine, the holder alone could sleep its way to the end before
    // the other was made.
    Clock::JoinThread();
    const std::uint64_t start = Clock::Now();
    const auto run = [](LPTHREAD_START_ROUTINE body) { return CreateThread(nullptr, 0, body, nullptr, 0, nullptr); };
    HANDLE holder = run([](void*) -> DWORD {
        {
            std::lock_guard hold(lock);
            SetEvent(held);
            Sleep(500);
        }
        Sleep(1000);
        return 0;
    });
    HANDLE blocked = run([](void*) -> DWORD {
        WaitForSingleObject(held, INFINITE);
        std::lock_guard hold(lock);
        return static_cast<DWORD>(GetTickCount());
    });
    Clock::LeaveThread();
    // This thread may take part all the same: a thread owning a message
    // queue does, as this one does once an earlier test of the process made
    // a window. So it waits in a wait of the clock's with no deadline, which
    // holds no time back, while a thread outside the clock bounds the wait
    // in real time.
    HANDLE watched = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool ran = false, ended = false;
    std::thread watch([&] {
        auto both = std::async(std::launch::async, [&] {
            return WaitForSingleObject(holder, INFINITE) == WAIT_OBJECT_0 &&
                WaitForSingleObject(blocked, INFINITE) == WAIT_OBJECT_0;
        });
        ran = both.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        if (!ran) Clock::UseReal(); // lets the threads end
        ended = both.get();
        SetEvent(watched);
    });
    WaitForSingleObject(watched, INFINITE);
    watch.join();
    CloseHandle(watched);
    ASSERT_TRUE(ran) << "virtual time stood still";
    EXPECT_TRUE(ended);
    DWORD took = 0;
    GetExitCodeThread(blocked, &took);
    EXPECT_EQ(took - static_cast<DWORD>(start), 500u) << "the lock was taken once the holder's sleep ended";
    for (HANDLE h : {holder, blocked, held}) CloseHandle(h);
}

TEST(UiClock, AdvanceWakesDueWaitsAndThreadIdsAreReal)
{
    VirtualTime virtualTime;
    Clock::JoinThread(); // time waits for this thread's Advance
    static HANDLE started;
    started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD id = 0;
    HANDLE sleeper = CreateThread(
        nullptr, 0,
        [](void*) -> DWORD {
            SetEvent(started);
            Sleep(500);
            return GetCurrentThreadId();
        },
        nullptr, 0, &id);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(WaitForSingleObject(started, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(sleeper, &code);
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    Clock::Advance(499);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    GetExitCodeThread(sleeper, &code);
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    Clock::Advance(1);
    EXPECT_EQ(WaitForSingleObject(sleeper, 0) == WAIT_OBJECT_0 || WaitForSingleObject(sleeper, INFINITE) == WAIT_OBJECT_0,
              true);
    GetExitCodeThread(sleeper, &code);
    EXPECT_EQ(code, id);
    Clock::LeaveThread();
    CloseHandle(sleeper);
    CloseHandle(started);
}
