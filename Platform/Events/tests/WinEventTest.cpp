/*
 * Pins down how events behave under the wait calls: what a set releases in auto-reset and
 * manual-reset mode, how a wait ends at its limit, which of several handles is reported, and which
 * requests are refused. Waits with a limit of 0 serve as probes of the state; on an auto-reset
 * event a successful probe also consumes the set.
 */
#include "Events/WinEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Closes the event even when a failed ASSERT returns early from the test.
struct Owned {
    HANDLE handle;
    Owned(BOOL manual, BOOL initial) : handle(CreateEventW(nullptr, manual, initial, nullptr)) { }
    ~Owned() { CloseHandle(handle); }
};

TEST(WinEvent, AutoResetKeepsAnEarlySetForExactlyOneWait)
{
    Owned done(FALSE, FALSE);
    ASSERT_NE(done.handle, nullptr);
    EXPECT_EQ(WaitForSingleObject(done.handle, 0), WAIT_TIMEOUT);
    SetEvent(done.handle);
    SetEvent(done.handle); // sets do not count up
    EXPECT_EQ(WaitForSingleObject(done.handle, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(done.handle, 0), WAIT_TIMEOUT);
}

TEST(WinEvent, ManualResetReleasesEveryWaiterUntilReset)
{
    Owned gate(TRUE, FALSE);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (WaitForSingleObject(gate.handle, INFINITE) == WAIT_OBJECT_0) ++released;
        });
    // Some threads may not be waiting yet. They still pass, because the event stays set until
    // ResetEvent.
    SetEvent(gate.handle);
    for (auto& waiter : waiters) waiter.join();
    EXPECT_EQ(released.load(), 4);
    EXPECT_EQ(WaitForSingleObject(gate.handle, 0), WAIT_OBJECT_0);
    ResetEvent(gate.handle);
    EXPECT_EQ(WaitForSingleObject(gate.handle, 0), WAIT_TIMEOUT);
}

TEST(WinEvent, AutoResetReleasesOneWaiterPerSet)
{
    Owned token(FALSE, FALSE);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (WaitForSingleObject(token.handle, 2000) == WAIT_OBJECT_0) ++released;
        });
    for (int i = 0; i < 3; ++i) {
        // The next set is held back until this one has been counted. Sets do not add up, so two in
        // a row could release a single waiter and leave another to time out.
        SetEvent(token.handle);
        while (released.load() < i + 1) std::this_thread::yield();
    }
    for (auto& waiter : waiters) waiter.join();
    EXPECT_EQ(released.load(), 3);
    EXPECT_EQ(WaitForSingleObject(token.handle, 0), WAIT_TIMEOUT);
}

TEST(WinEvent, TimedWaitEndsAfterItsLimit)
{
    Owned never(FALSE, FALSE);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(never.handle, 30), WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST(WinEvent, WaitOnSeveralAnswersTheLowestSetAndConsumesOnlyIt)
{
    // stop is manual-reset and clear, the other two are auto-reset and start set. The first wait
    // answers index 1 and clears it, the second answers index 2, and the third finds nothing set.
    Owned stop(TRUE, FALSE), first(FALSE, TRUE), second(FALSE, TRUE);
    HANDLE all[] = {stop.handle, first.handle, second.handle};
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_TIMEOUT);
    std::thread setter([&] { SetEvent(stop.handle); });
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, INFINITE), WAIT_OBJECT_0);
    setter.join();
}

TEST(WinEvent, RefusesWhatItCannotServe)
{
    EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, u"Global\\x"), nullptr);
    // A non-null pointer that CreateEventW never returned must be refused, not used as an event.
    int notAnEvent = 0;
    EXPECT_EQ(WaitForSingleObject(&notAnEvent, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_EQ(SetEvent(nullptr), FALSE);
    Owned one(FALSE, FALSE);
    HANDLE both[] = {one.handle, one.handle};
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_FAILED);
}

} // namespace
