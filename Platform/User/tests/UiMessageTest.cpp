// The message core: posts and filters, sends between threads (served in the
// target's loops, never in a plain wait), timers, hooks, waits on handles,
// threads and descriptors.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "Events/WinThread.h"
#include "UiTestSupport.h"

using namespace uitest;

// Drives the message queue from both sides: the test thread posts, sends, sets timers and installs
// hooks, then pulls messages itself and checks their order and content. Where a second thread is
// involved, events and atomics order the two, and the test waits for that thread before the state
// it shares goes away. A send from another thread runs only when the owning thread is in a message
// loop or is itself waiting inside a send. Waits carry timeouts in many places, so a message that
// never comes shows up as a failure.
class UiMessage : public UiTest { };

TEST_F(UiMessage, PostsComeInOrderThroughFilters)
{
    HWND a = MakeTop(0, 0, 10, 10, WS_POPUP);
    HWND b = MakeTop(0, 0, 10, 10, WS_POPUP);
    PostMessageW(a, WM_USER + 1, 0, 0);
    PostMessageW(b, WM_USER + 2, 0, 0);
    PostMessageW(a, WM_USER + 3, 0, 0);
    PostThreadMessageW(GetCurrentThreadId(), WM_USER + 4, 0, 0);
    MSG m;
    // A window filter, then a range filter, then thread messages only.
    ASSERT_TRUE(PeekMessageW(&m, b, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 2));
    // PM_NOREMOVE leaves WM_USER + 3 in the queue, so it comes again after WM_USER + 1 below.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_USER + 3, WM_USER + 3, PM_NOREMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 3));
    // A window of -1 asks for messages posted to the thread and to no window.
    ASSERT_TRUE(PeekMessageW(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 4));
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 1));
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 3));
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    PostQuitMessage(7);
    // GetMessageW returns FALSE for the quit message, whose wParam carries the exit code 7.
    EXPECT_FALSE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.wParam, 7u);
}

// Shared between the test and its worker. The test fills in target and started before it creates
// the thread; the worker writes result, which is atomic because the test reads it from another
// thread. The job lives on the test's stack, so the worker has to end before the test returns.
struct SendJob {
    HWND target;
    std::atomic<LRESULT> result{0};
    HANDLE started;
};

DWORD SendFromWorker(void* parameter)
{
    auto* job = static_cast<SendJob*>(parameter);
    // Signalled before the send, because the send itself blocks until the test thread runs a loop.
    SetEvent(job->started);
    job->result = SendMessageW(job->target, WM_USER + 9, 5, 6);
    return 0;
}

TEST_F(UiMessage, CrossThreadSendIsServedInsideANestedLoopNotAPlainWait)
{
    HWND top = MakeTop(0, 0, 10, 10, WS_POPUP);
    DWORD servedOn = 0;
    // Returning false passes on messages that are not the one under test; for that one the answer
    // goes out through r, here 5 + 6 = 11.
    SetHandler([&](HWND, UINT m, WPARAM w, LPARAM l, LRESULT& r) {
        if (m != WM_USER + 9) return false;
        servedOn = GetCurrentThreadId();
        r = static_cast<LRESULT>(w + l);
        return true;
    });
    SendJob job;
    job.target = top;
    job.started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE worker = CreateThread(nullptr, 0, SendFromWorker, &job, 0, nullptr);
    ASSERT_NE(worker, nullptr);
    ASSERT_EQ(WaitForSingleObject(job.started, 5000), WAIT_OBJECT_0);
    // A plain wait on the worker does not serve its send.
    EXPECT_EQ(WaitForSingleObject(worker, 200), WAIT_TIMEOUT);
    EXPECT_EQ(servedOn, 0u);
    // A loop nested in a handler (as a modal loop is) serves it.
    bool done = false;
    {
        // Names the loop, so that a loop left with nothing to wait for can be reported by name.
        Discaro::User::LoopScope scope("nested test loop");
        while (!done) {
            // WAIT_OBJECT_0 means the worker has ended and WAIT_OBJECT_0 + 1 means the queue has
            // something. Either way the queue is drained, since pulling messages is what serves
            // the waiting send.
            const DWORD r = MsgWaitForMultipleObjects(1, &worker, FALSE, 5000, QS_ALLINPUT);
            ASSERT_NE(r, WAIT_TIMEOUT);
            if (r == WAIT_OBJECT_0) done = true;
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        }
    }
    EXPECT_EQ(servedOn, GetCurrentThreadId());
    EXPECT_EQ(job.result.load(), 11);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(worker, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(CloseHandle(worker));
    CloseHandle(job.started);
}

TEST_F(UiMessage, SendsToTheWaitingSenderAreServedWhileItWaits)
{
    HWND mine = MakeTop(0, 0, 10, 10, WS_POPUP);
    // The window procedure and the thread procedure are lambdas without captures, so what they
    // need from the test is reached through statics.
    static HWND sMine;
    sMine = mine;
    struct Ctx {
        HWND worker = nullptr;
        // A manual-reset event that tells the test when worker holds a valid window.
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    } ctx;
    static Ctx* sCtx;
    sCtx = &ctx;
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void*) -> DWORD {
            WNDCLASSEXW c{};
            c.cbSize = sizeof c;
            c.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                // Asks back the main thread before answering.
                if (m == WM_USER + 20) return SendMessageW(sMine, WM_USER + 21, wp, lp) + 1;
                if (m == WM_USER + 22) {
                    // PostQuitMessage acts on the calling thread, so the worker has to do it
                    // itself; the test can only ask by posting.
                    PostQuitMessage(3);
                    return 0;
                }
                return DefWindowProcW(w, m, wp, lp);
            };
            c.lpszClassName = u"WorkerClass";
            RegisterClassExW(&c);
            // The window belongs to the thread that creates it, so sends to it are answered in the
            // loop below.
            sCtx->worker = CreateWindowExW(0, u"WorkerClass", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
            SetEvent(sCtx->ready);
            MSG m;
            while (GetMessageW(&m, nullptr, 0, 0)) DispatchMessageW(&m);
            // Only the thread that created a window may destroy it.
            DestroyWindow(sCtx->worker);
            // The quit code 3 becomes the thread's exit code, which the test checks.
            return static_cast<DWORD>(m.wParam);
        },
        nullptr, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(ctx.ready, 5000), WAIT_OBJECT_0);
    SetHandler([](HWND, UINT m, WPARAM w, LPARAM, LRESULT& r) {
        if (m != WM_USER + 21) return false;
        r = static_cast<LRESULT>(w * 10);
        return true;
    });
    EXPECT_EQ(SendMessageW(ctx.worker, WM_USER + 20, 4, 0), 41);
    PostMessageW(ctx.worker, WM_USER + 22, 0, 0);
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 3u);
    CloseHandle(thread);
    CloseHandle(ctx.ready);
}

TEST_F(UiMessage, TimersFireFromAnEmptyQueueOncePerLateTick)
{
    HWND top = MakeTop(0, 0, 10, 10, WS_POPUP);
    ASSERT_EQ(SetTimer(top, 5, 100, nullptr), 5u);
    ASSERT_EQ(SetTimer(top, 6, 250, nullptr), 6u);
    const DWORD start = GetTickCount();
    MSG m;
    // Posted messages come before a due timer.
    Sleep(300);
    PostMessageW(top, WM_USER, 0, 0);
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));
    // Three periods late, timer 5 fires once, not three times.
    std::vector<std::pair<WPARAM, DWORD>> fired;
    while (fired.size() < 5) {
        ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
        ASSERT_EQ(m.message, static_cast<UINT>(WM_TIMER));
        fired.emplace_back(m.wParam, GetTickCount() - start);
    }
    // Both late timers fire at 300 and count their next period from there: timer 5 at 400 and 500,
    // timer 6 at 300 + 250 = 550 and not at 500. The times are compared exactly, so the test needs
    // a clock that moves by nothing but the waits.
    const std::vector<std::pair<WPARAM, DWORD>> expected = {{5, 300}, {6, 300}, {5, 400}, {5, 500}, {6, 550}};
    EXPECT_EQ(fired, expected);
    EXPECT_TRUE(KillTimer(top, 5));
    EXPECT_FALSE(KillTimer(top, 5));
    EXPECT_TRUE(KillTimer(top, 6));
    EXPECT_EQ(SetTimer(reinterpret_cast<HWND>(0x999), 1, 10, nullptr), 0u) << "no such window";
}

TEST_F(UiMessage, TimersOfADestroyedWindowGoWithIt)
{
    HWND top = MakeTop(0, 0, 10, 10, WS_POPUP);
    SetTimer(top, 1, 50, nullptr);
    DestroyWindow(top);
    MSG m;
    // Twice the period, so the timer would be due if it had outlived its window.
    Sleep(100);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

// Each hook procedure is a plain function and needs its own handle for CallNextHookEx, so the
// handles are global.
HHOOK gHooks[2];
// Pairs of hook number and the message as that hook saw it, before it changed anything.
std::vector<std::pair<int, UINT>> gHookLog;

// Logs the message, then turns WM_USER + 1 into WM_NULL, but only when the message is being
// removed, so a mere peek leaves it as it is.
LRESULT FirstHook(int code, WPARAM wParam, LPARAM lParam)
{
    auto* m = reinterpret_cast<MSG*>(lParam);
    gHookLog.emplace_back(1, m->message);
    if (m->message == WM_USER + 1 && wParam == PM_REMOVE) m->message = WM_NULL; // swallowed
    return CallNextHookEx(gHooks[0], code, wParam, lParam);
}

// Installed last and therefore called first; it changes the wParam of WM_USER + 2, which shows
// that the caller receives the edited message.
LRESULT SecondHook(int code, WPARAM wParam, LPARAM lParam)
{
    auto* m = reinterpret_cast<MSG*>(lParam);
    gHookLog.emplace_back(2, m->message);
    if (m->message == WM_USER + 2) m->wParam = 99;
    return CallNextHookEx(gHooks[1], code, wParam, lParam);
}

TEST_F(UiMessage, GetMessageHooksRunNewestFirstAndMayChangeOrSwallow)
{
    HWND top = MakeTop(0, 0, 10, 10, WS_POPUP);
    gHookLog.clear();
    gHooks[0] = SetWindowsHookExW(WH_GETMESSAGE, FirstHook, nullptr, GetCurrentThreadId());
    gHooks[1] = SetWindowsHookExW(WH_GETMESSAGE, SecondHook, nullptr, GetCurrentThreadId());
    ASSERT_NE(gHooks[0], nullptr);
    ASSERT_NE(gHooks[1], nullptr);
    PostMessageW(top, WM_USER + 1, 1, 0);
    PostMessageW(top, WM_USER + 2, 1, 0);
    MSG m;
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    // A swallowed message still returns from GetMessageW, but as WM_NULL.
    EXPECT_EQ(m.message, static_cast<UINT>(WM_NULL));
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.wParam, 99u);
    const std::vector<std::pair<int, UINT>> expected = {
        {2, WM_USER + 1}, {1, WM_USER + 1}, {2, WM_USER + 2}, {1, WM_USER + 2}};
    EXPECT_EQ(gHookLog, expected);
    // Unhooking in either order leaves the chain whole.
    EXPECT_TRUE(UnhookWindowsHookEx(gHooks[0]));
    gHookLog.clear();
    PostMessageW(top, WM_USER + 1, 1, 0);
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 1));
    EXPECT_EQ(gHookLog.size(), 1u);
    EXPECT_TRUE(UnhookWindowsHookEx(gHooks[1]));
    EXPECT_FALSE(UnhookWindowsHookEx(gHooks[1]));
}

TEST_F(UiMessage, MsgWaitWakesForHandlesQueueAndDescriptors)
{
    HWND top = MakeTop(0, 0, 10, 10, WS_POPUP);
    // An auto-reset event: the successful wait below uses up the signal, so the wait after that
    // can only be woken by the queue.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 50, QS_ALLINPUT), WAIT_TIMEOUT);
    SetEvent(event);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 50, QS_ALLINPUT), WAIT_OBJECT_0);
    PostMessageW(top, WM_USER, 0, 0);
    // One past the last handle index stands for the queue, so with one handle it is WAIT_OBJECT_0
    // + 1.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 50, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));

    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ASSERT_TRUE(WatchDescriptor(pair[0], POLLIN, top, WM_USER + 30));
    // Nothing has been written yet, and the queue was emptied above, so the wait runs out.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT), WAIT_TIMEOUT);
    ASSERT_EQ(write(pair[1], "x", 1), 1);
    // With no handles, the queue's own index is 0.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT), WAIT_OBJECT_0);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 30));
    // The posted message carries the descriptor in wParam and the ready events in lParam.
    EXPECT_EQ(m.wParam, static_cast<WPARAM>(pair[0]));
    EXPECT_TRUE(m.lParam & POLLIN);
    // The watch rests until armed again, though the byte is still unread.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT), WAIT_TIMEOUT);
    close(pair[0]);
    close(pair[1]);
    CloseHandle(event);
}

TEST_F(UiMessage, AnIdleLoopWithNothingScriptedFailsNamingTheLoop)
{
    std::string failed;
    // Captures the report of an idle loop, so the test can check which name it gives.
    Discaro::User::SetIdleFailureHandler([&](const std::string& loop) { failed = loop; });
    MSG m;
    {
        Discaro::User::LoopScope scope("test loop");
        EXPECT_FALSE(GetMessageW(&m, nullptr, 0, 0)) << "ends as if WM_QUIT came";
    }
    EXPECT_EQ(failed, "test loop");
}

// The sender goes on after the reply and may end before the handler does:
// the end of the handling must not reach for the ended thread.
TEST_F(UiMessage, ReplyMessageFreesTheSenderEarly)
{
    HWND top = MakeTop(0, 0, 10, 10, WS_POPUP);
    std::thread worker;
    std::atomic<LRESULT> result{0};
    bool served = false;
    SetHandler([&](HWND, UINT m, WPARAM, LPARAM, LRESULT& r) {
        if (m != WM_USER + 40) return false;
        EXPECT_TRUE(InSendMessage());
        ReplyMessage(123);
        // Once the reply is out, the handler no longer counts as running for a sender.
        EXPECT_FALSE(InSendMessage());
        // This join would hang if the reply had not released the worker, because the worker is
        // blocked in its send until then.
        worker.join();
        EXPECT_EQ(result.load(), 123);
        served = true;
        // Comes after the reply and is ignored: the sender keeps 123.
        r = 5;
        return true;
    });
    worker = std::thread([&] { result = SendMessageW(top, WM_USER + 40, 0, 0); });
    while (!served) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    EXPECT_EQ(result.load(), 123);
}

// A window's thread may end between another thread's lookup of the window
// and its send, post or redraw: the call fails or lands while the thread is
// still there, and never reaches for the ended thread's freed state (the
// sanitizers watch the race; the calls after the end fail every time).
TEST_F(UiMessage, CallsRacingTheEndOfTheWindowsThreadFailOrLandBeforeIt)
{
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = &DefWindowProcW;
    c.lpszClassName = u"EndingThreadClass";
    RegisterClassExW(&c);
    // The outcome depends on timing, so the race is run many times.
    for (int round = 0; round < 100; ++round) {
        std::atomic<HWND> made{nullptr};
        std::thread owner([&] {
            // The thread ends as soon as the handle is stored, which leaves the test a narrow
            // window in which the handle may still be good.
            made = CreateWindowExW(0, u"EndingThreadClass", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        });
        HWND window = nullptr;
        while (!(window = made.load())) std::this_thread::yield();
        // Never served: the thread ends without a loop, which fails the send.
        DWORD_PTR answer = 7;
        EXPECT_EQ(SendMessageTimeoutW(window, WM_USER + 50, 0, 0, SMTO_NORMAL, 0, &answer), 0);
        // The results of these three calls go unchecked, since the thread may or may not have
        // ended yet.
        SendNotifyMessageW(window, WM_USER + 51, 0, 0);
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME);
        GetWindowThreadProcessId(window, nullptr);
        // From here on the thread is certainly gone, so each call below must fail.
        owner.join();
        EXPECT_EQ(SendMessageTimeoutW(window, WM_USER + 50, 0, 0, SMTO_NORMAL, 0, &answer), 0);
        EXPECT_FALSE(SendNotifyMessageW(window, WM_USER + 51, 0, 0));
        EXPECT_FALSE(RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME));
        EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), 0u);
    }
}
