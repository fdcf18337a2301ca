// What the plug-ins compile in: the AV/C command lock across processes, the
// request worker's queue, and filters made from modules beside a module.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "Capvault/AvcCommandLock.h"
#include "Capvault/CapvaultFramework.h"
#include "Capvault/PluginModule.h"
#include "Capvault/RequestWorker.h"
#include "Com/Com.h"
#include "Events/Clock.h"
#include "Events/WinEvent.h"

namespace {

TEST(CapvaultAvcLock, OneHolderAtATimeAndAFailedTakeGivesNothingBack)
{
    Capvault::AvcCommandLock first, second;
    ASSERT_TRUE(first.Acquire());
    const DWORD start = GetTickCount();
    EXPECT_FALSE(second.Acquire());
    EXPECT_GE(GetTickCount() - start, 250u);
    // Not held: must not free the first holder's slot.
    second.Release();
    EXPECT_FALSE(second.Acquire());
    first.Release();
    EXPECT_TRUE(second.Acquire());
    second.Release();
}

TEST(CapvaultAvcLock, AHolderKilledInsideLeavesItUsable)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Capvault::AvcCommandLock lock;
        const char held = lock.Acquire() ? 'y' : 'n';
        if (write(ready[1], &held, 1) != 1) _exit(2);
        pause();
        _exit(0);
    }
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    ASSERT_EQ(held, 'y');
    Capvault::AvcCommandLock mine;
    EXPECT_FALSE(mine.Acquire());
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(mine.Acquire());
    mine.Release();
    close(ready[0]);
    close(ready[1]);
}

// A worker whose first request blocks until released, so that a test can
// queue behind it; it records what it ran.
class Recorder : public Capvault::RequestWorker {
public:
    Recorder() : gate(CreateEventW(nullptr, TRUE, FALSE, nullptr)), running(CreateEventW(nullptr, TRUE, FALSE, nullptr)) { }
    ~Recorder() override
    {
        SetEvent(gate);
        Stop();
        CloseHandle(gate);
        CloseHandle(running);
    }
    HANDLE gate, running;
    std::size_t Waiting() { return Queued(); }
    std::mutex lock;
    std::vector<std::uint32_t> ran;

protected:
    Capvault::Request Fetch() override
    {
        Capvault::Request r;
        while (!TakeNext(r, [](const Capvault::Request& q) { return q.code >= 3 && q.code <= 6; }))
            WaitForSingleObject(Wake(), INFINITE);
        return r;
    }
    bool Dispatch(Capvault::Request& r) override
    {
        if (r.category == Capvault::kEndCategory) return true;
        if (r.code == 100) {
            SetEvent(running);
            WaitForSingleObject(gate, INFINITE);
        }
        {
            std::lock_guard hold(lock);
            ran.push_back(r.code);
        }
        Complete(r, static_cast<HRESULT>(r.code));
        return false;
    }
};

TEST(CapvaultRequestWorker, QueuedClosesAndReopensRunOnceAndEveryCallerGetsAnAnswer)
{
    Recorder worker;
    ASSERT_TRUE(worker.Start());
    worker.Post({1, 100, 0, {}, nullptr});
    ASSERT_EQ(WaitForSingleObject(worker.running, 5000), WAIT_OBJECT_0);
    for (std::uint32_t code : {3u, 7u, 3u, 4u, 8u, 5u}) worker.Post({1, code, 0, {}, nullptr});
    // A caller whose request is merged away still gets its answer.
    HRESULT dropped = S_OK;
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread caller([&] {
        dropped = worker.Call({1, 6, 0, {}, nullptr});
        SetEvent(done);
    });
    while (worker.Waiting() < 7) Sleep(5);
    SetEvent(worker.gate);
    EXPECT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
    caller.join();
    CloseHandle(done);
    EXPECT_EQ(dropped, E_FAIL);
    EXPECT_EQ(worker.Call({1, 9, 0, {}, nullptr}), HRESULT(9));
    std::lock_guard hold(worker.lock);
    EXPECT_EQ(worker.ran, (std::vector<std::uint32_t>{100, 3, 7, 8, 9}));
}

TEST(CapvaultRequestWorker, CloseReopenMergeKeepsTheFirstAndNothingAfterAClose)
{
    const struct {
        std::vector<std::uint32_t> queued, kept;
    } cases[] = {
        {{3, 4, 5, 6}, {3}},
        {{5, 3}, {5}},
        {{4, 6, 4}, {4}},
        {{4, 3, 6, 5}, {4, 3}},
        {{6, 7, 5, 2, 4, 3}, {6, 7, 5, 2}},
        {{1, 2, 7}, {1, 2, 7}},
    };
    for (const auto& c : cases) {
        Capvault::CloseReopenMerge merge;
        std::vector<std::uint32_t> kept;
        for (std::uint32_t code : c.queued)
            if (merge.Keep(code)) kept.push_back(code);
        EXPECT_EQ(kept, c.kept) << ::testing::PrintToString(c.queued);
    }
}

TEST(CapvaultRequestWorker, AWorkerThatEndedAnswersAtOnce)
{
    Recorder worker;
    ASSERT_TRUE(worker.Start());
    SetEvent(worker.gate);
    EXPECT_EQ(worker.Call({1, 5, 0, {}, nullptr}), HRESULT(5));
    worker.Stop();
    // Not left waiting for a thread that is gone.
    EXPECT_EQ(worker.Call({1, 6, 0, {}, nullptr}), E_FAIL);
}

TEST(CapvaultRequestWorker, StoppingAnswersWhatIsStillQueued)
{
    Recorder worker;
    ASSERT_TRUE(worker.Start());
    worker.Post({1, 100, 0, {}, nullptr});
    ASSERT_EQ(WaitForSingleObject(worker.running, 5000), WAIT_OBJECT_0);
    // The end is queued first; the call behind it never runs.
    worker.Post({Capvault::kEndCategory, 0, 0, {}, nullptr});
    HRESULT answer = S_OK;
    std::thread caller([&] { answer = worker.Call({1, 42, 0, {}, nullptr}); });
    while (worker.Waiting() < 2) Sleep(5);
    SetEvent(worker.gate);
    worker.Stop();
    caller.join();
    EXPECT_EQ(answer, E_FAIL);
    std::lock_guard hold(worker.lock);
    EXPECT_EQ(worker.ran, (std::vector<std::uint32_t>{100}));
}

TEST(CapvaultPluginModule, MakesFiltersOnlyFromModulesBesideItsOwn)
{
    // The framework module lies beside the component layer's library.
    const void* here = reinterpret_cast<const void*>(&CoCreateInstance);
    struct Case {
        const char* file;
        CLSID clsid;
        HRESULT expected;
    } cases[] = {
        {"CaptureFramework.so", CLSID_CookieSource, S_OK},
        {"CaptureFramework.so", CLSID_DVDevice, CLASS_E_CLASSNOTAVAILABLE},
        {"NoSuchModule.so", CLSID_CookieSource, E_FAIL},
        {"../lib/CaptureFramework.so", CLSID_CookieSource, E_FAIL},
        {"", CLSID_CookieSource, E_FAIL},
    };
    for (const Case& c : cases) {
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(Capvault::CreateFilterFromModule(here, c.file, c.clsid, IID_ICookieSource, &object), c.expected)
            << c.file;
        if (c.expected == S_OK) {
            ASSERT_NE(object, nullptr);
            DWORD a = 0, b = 0;
            auto* source = static_cast<ICookieSource*>(object);
            EXPECT_EQ(source->NewCookie(&a), S_OK);
            EXPECT_EQ(source->NewCookie(&b), S_OK);
            EXPECT_NE(a, b);
            source->Release();
        } else {
            EXPECT_EQ(object, nullptr) << c.file;
        }
    }
}

} // namespace
