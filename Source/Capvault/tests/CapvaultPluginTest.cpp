// What the plug-ins compile in: the AV/C command lock across processes, the
// request worker's queue, and filters made from modules beside a module.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Capvault/AvcCommandLock.h"
#include "Capvault/CapvaultFramework.h"
#include "Capvault/DeviceSkeleton.h"
#include "Capvault/PluginModule.h"
#include "Capvault/RequestWorker.h"
#include "Com/Com.h"
#include "Com/Object.h"
#include "Events/Clock.h"
#include "Events/WinEvent.h"

namespace {

// Two lock objects compete even within one thread, so ownership belongs to the object and not to
// the thread or the process. The second one fails twice while the first holds and succeeds once
// the first has let go.
TEST(CapvaultAvcLock, OneHolderAtATimeAndAFailedTakeGivesNothingBack)
{
    Capvault::AvcCommandLock first, second;
    ASSERT_TRUE(first.Acquire());
    // The failed take must have waited at least 250 ms for the holder instead of giving up at
    // once. The unsigned difference stays right when the tick count wraps.
    const DWORD start = GetTickCount();
    EXPECT_FALSE(second.Acquire());
    EXPECT_GE(GetTickCount() - start, 250u);
    // Not held: must not free the first holder's slot.
    second.Release();
    // This second failure is the proof: had the Release above freed the slot, the take would
    // succeed here.
    EXPECT_FALSE(second.Acquire());
    first.Release();
    EXPECT_TRUE(second.Acquire());
    second.Release();
}

// SIGKILL ends the child without a destructor or Release running, so the lock must become takeable
// through the holder's death alone.
TEST(CapvaultAvcLock, AHolderKilledInsideLeavesItUsable)
{
    // The pipe carries one byte, written after the child's take, so the parent does not try the
    // lock before the child has it.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child sits in pause() with the lock held until it is killed. It leaves through _exit so
    // that the exit handlers and test teardown inherited from the parent do not run a second time.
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
    // Failing here shows that the hold reaches across processes; without it the success after the
    // kill would prove nothing.
    EXPECT_FALSE(mine.Acquire());
    kill(child, SIGKILL);
    // kill() only sends the signal. Waiting for the child makes sure that it has ended before the
    // next take, and reaps it.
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
    // Both events are manual-reset and start unset: once set they stay set, so a wait that begins
    // after the SetEvent still passes.
    Recorder() : gate(CreateEventW(nullptr, TRUE, FALSE, nullptr)), running(CreateEventW(nullptr, TRUE, FALSE, nullptr)) { }
    // The gate opens first so that a request blocked on it can finish. Stop comes before the
    // handles are closed and the members go, because the worker's thread uses them and calls this
    // class's overrides.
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
    // The predicate marks codes 3 to 6 as the ones that may be merged. When TakeNext has nothing
    // to give, the thread sleeps on the wake handle and then asks again, so a wake without a
    // request does no harm.
    Capvault::Request Fetch() override
    {
        Capvault::Request r;
        while (!TakeNext(r, [](const Capvault::Request& q) { return q.code >= 3 && q.code <= 6; }))
            WaitForSingleObject(Wake(), INFINITE);
        return r;
    }
    // True, given for the end category, ends the worker, and that request is not recorded. Other
    // requests are answered with their own code as the result, so a call with code 9 returns
    // HRESULT(9) and a test can tell a run request from a failed one.
    bool Dispatch(Capvault::Request& r) override
    {
        if (r.category == Capvault::kEndCategory) return true;
        // Setting running before blocking tells the test that code 100 has left the queue, so
        // whatever is posted from then on piles up behind it.
        if (r.code == 100) {
            SetEvent(running);
            WaitForSingleObject(gate, INFINITE);
        }
        {
            // The code is recorded before Complete, so a caller that has its answer finds its code
            // in the list. The lock is dropped first and is not held while the caller is woken.
            std::lock_guard hold(lock);
            ran.push_back(r.code);
        }
        Complete(r, static_cast<HRESULT>(r.code));
        return false;
    }
};

// Behind the blocked 100 the queue becomes 3, 7, 3, 4, 8, 5, 6. The first 3 is kept, the later 3,
// 4, 5 and 6 fall away, and 7 and 8 keep their places, which gives 100, 3, 7, 8 and then the final
// 9.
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
    // Call blocks until it is answered, so it needs a thread of its own while the test still holds
    // the gate shut.
    std::thread caller([&] {
        dropped = worker.Call({1, 6, 0, {}, nullptr});
        SetEvent(done);
    });
    while (worker.Waiting() < 7) Sleep(5);
    // By now seven requests wait, the six posted and the caller's 6, so the merge sees them all
    // together.
    SetEvent(worker.gate);
    EXPECT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
    caller.join();
    CloseHandle(done);
    EXPECT_EQ(dropped, E_FAIL);
    // This call is queued last, so its answer means that the earlier requests are done and the
    // recorded list is complete.
    EXPECT_EQ(worker.Call({1, 9, 0, {}, nullptr}), HRESULT(9));
    std::lock_guard hold(worker.lock);
    EXPECT_EQ(worker.ran, (std::vector<std::uint32_t>{100, 3, 7, 8, 9}));
}

// In this table 3 and 5 act as closes, 4 and 6 as reopens. After a kept reopen further reopens are
// dropped but a close still passes; after a kept close none of the four passes. So 4, 3, 6, 5
// leaves 4, 3. Other codes pass at any point and do not reset the merge, as the 7 and 2 in the
// fifth row show.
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
        // Keep remembers what it has let through, so each row needs a fresh merge.
        Capvault::CloseReopenMerge merge;
        std::vector<std::uint32_t> kept;
        for (std::uint32_t code : c.queued)
            if (merge.Keep(code)) kept.push_back(code);
        EXPECT_EQ(kept, c.kept) << ::testing::PrintToString(c.queued);
    }
}

// The first call shows that the thread was up and answering, so the E_FAIL of the second comes
// from the stop.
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

// The queue holds the end and then 42 while 100 is blocked. Once the gate opens, 100 finishes and
// is recorded, the end stops the loop, and 42 is answered with E_FAIL without being run.
TEST(CapvaultRequestWorker, StoppingAnswersWhatIsStillQueued)
{
    Recorder worker;
    ASSERT_TRUE(worker.Start());
    worker.Post({1, 100, 0, {}, nullptr});
    ASSERT_EQ(WaitForSingleObject(worker.running, 5000), WAIT_OBJECT_0);
    // The end is queued first; the call behind it never runs.
    worker.Post({Capvault::kEndCategory, 0, 0, {}, nullptr});
    // Starts as S_OK so that the E_FAIL checked below must have come from the call.
    HRESULT answer = S_OK;
    std::thread caller([&] { answer = worker.Call({1, 42, 0, {}, nullptr}); });
    while (worker.Waiting() < 2) Sleep(5);
    // Opened before Stop, since the worker's thread is still blocked inside code 100 and could not
    // end.
    SetEvent(worker.gate);
    worker.Stop();
    // If the queued call were left without an answer, the test would hang in this join.
    caller.join();
    EXPECT_EQ(answer, E_FAIL);
    std::lock_guard hold(worker.lock);
    EXPECT_EQ(worker.ran, (std::vector<std::uint32_t>{100}));
}

TEST(CapvaultPluginModule, MakesFiltersOnlyFromModulesBesideItsOwn)
{
    // The framework module lies beside the component layer's library.
    const void* here = reinterpret_cast<const void*>(&CoCreateInstance);
    // A class the module does not know passes the module's own error through, while a missing
    // file, a name with a directory part and an empty name each give E_FAIL.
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
        // A non-null start value makes the null check on the failing rows meaningful: the function
        // itself must have cleared the pointer.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(Capvault::CreateFilterFromModule(here, c.file, c.clsid, IID_ICookieSource, &object), c.expected)
            << c.file;
        if (c.expected == S_OK) {
            ASSERT_NE(object, nullptr);
            // Two different cookies show that the object really works, beyond a pointer having
            // been returned.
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

// A device core with nothing of a device behind it: the tape job, its abort
// and the batch items as the skeleton runs them for both plug-ins.
class BareCore : public Capvault::DeviceCore {
public:
    explicit BareCore(bool manualResetAbort)
        : Capvault::DeviceCore(Capvault::DeviceTraits{manualResetAbort, Capvault::kSendNormal, true, false, 1, 2, 3})
    { }
    // Stops a job while this class's overrides still exist; with no job running StopJob just
    // answers false.
    ~BareCore() override { StopJob(0); }

    using Capvault::DeviceCore::QueryTransport;

    void InvalidateTimecode() override { }
    int GraphDescriptor() override { return -1; }
    void TakeEvents() override { }
    void CheckStream() override { }
    DWORD StreamCheckWait() override { return 100; }
    HRESULT Handle(Capvault::Request&) override { return E_FAIL; }
    std::uint32_t NextMadeUp() override { return 0; }
    void StartScan(DWORD) override { }
    void StartBatch() override { }

protected:
    HRESULT Attach(Discaro::Com::Ptr<IBaseFilter>) override { return E_FAIL; }
    void BeforeClose() override { }
    void DestroyGraphs(DWORD) override { }
    HRESULT PutTransport(DWORD) override { return E_FAIL; }
    HRESULT PollStep(Capvault::AvcCommandLock&) override { return E_FAIL; }
    HRESULT ReadTimecode() override { return E_FAIL; }
    HRESULT Seek(DWORD) override { return E_FAIL; }
};

TEST(CapvaultDeviceSkeleton, BatchItemsGoByStartAndEqualStartsKeepTheirOrder)
{
    BareCore core(true);
    // With the top bit set, 50 becomes 0x80000032, which sorts behind 300 as an unsigned number. A
    // signed comparison would put it first.
    const DWORD soft = 0x80000000u;
    for (const auto& [start, name] : std::vector<std::pair<DWORD, const char16_t*>>{
             {300, u"c"}, {soft | 50, u"last"}, {100, u"a"}, {200, u"b1"}, {100, u"a2"}, {200, u"b2"}})
        core.AddBatchItem(Capvault::BatchItem{start, start + 10, true, name, 0});
    // The earliest item starts at 100 and ends ten later, hence 110. With an empty list the answer
    // is 0, as checked at the end.
    EXPECT_EQ(core.FirstBatchItemEnd(), 110u);
    std::vector<std::u16string> order;
    Capvault::BatchItem item{};
    // FirstBatchItem hands out the front item without removing it, so the loop ends only because
    // each pass drops one.
    while (core.FirstBatchItem(item)) {
        order.push_back(item.name);
        core.DropFirstBatchItem();
    }
    EXPECT_EQ(order, (std::vector<std::u16string>{u"a", u"a2", u"b1", u"b2", u"c", u"last"}));
    EXPECT_EQ(core.FirstBatchItemEnd(), 0u);
}

// With a manual-reset abort the second look still sees it; otherwise the first look uses it up and
// the second finds nothing.
TEST(CapvaultDeviceSkeleton, AStoppedJobGetsTheErrorAndSeesTheAbortOnceOrUntilItEnds)
{
    for (const bool manual : {true, false}) {
        BareCore core(manual);
        bool first = false, second = false;
        DWORD error = 0;
        HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ASSERT_TRUE(core.StartJob([&] {
            SetEvent(started);
            // The first look sleeps until StopJob sets the abort, the second asks without waiting.
            // The error is read after the abort was seen, so it must have been stored before the
            // abort was set.
            first = core.Aborted(INFINITE);
            second = core.Aborted(0);
            error = core.jobError;
        }));
        ASSERT_EQ(WaitForSingleObject(started, 5000), WAIT_OBJECT_0);
        EXPECT_TRUE(core.JobRunning());
        // StopJob must not return before the job has ended: the plain locals that the job writes
        // are read right after it, and its event is closed.
        EXPECT_TRUE(core.StopJob(Capvault::kErrorRemoved));
        CloseHandle(started);
        EXPECT_TRUE(first) << manual;
        EXPECT_EQ(second, manual) << "an abort that stays set until the job has ended: " << manual;
        EXPECT_EQ(error, Capvault::kErrorRemoved);
        EXPECT_FALSE(core.JobRunning());
        EXPECT_FALSE(core.StopJob(0));
        // The next job starts without the last one's error or abort.
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // In the manual case second is still true and error still holds the removal code from the
        // first job, so both must be overwritten with cleared values.
        ASSERT_TRUE(core.StartJob([&] {
            second = core.Aborted(0);
            error = core.jobError;
            SetEvent(done);
        }));
        ASSERT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
        CloseHandle(done);
        // The job may or may not have returned after setting done; StopJob is expected to answer
        // true either way, as nobody has stopped this job yet.
        EXPECT_TRUE(core.StopJob(0));
        EXPECT_FALSE(second);
        EXPECT_EQ(error, 0u);
    }
}

// A transport whose mode the test sets.
class ModeOnlyTransport : public IAMExtTransport, public Discaro::Com::ObjectRoot {
public:
    std::atomic<LONG> mode{ED_MODE_STOP};

    HRESULT GetCapability(LONG, LONG*, double*) override { return E_NOTIMPL; }
    HRESULT GetStatus(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT GetTransportBasicParameters(LONG, LONG*, LPOLESTR*) override { return E_NOTIMPL; }
    HRESULT SetTransportBasicParameters(LONG, LONG, LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT put_Mode(LONG) override { return E_NOTIMPL; }
    HRESULT get_Mode(LONG* out) override
    {
        *out = mode;
        return S_OK;
    }
    HRESULT put_Rate(double) override { return E_NOTIMPL; }
    HRESULT get_Rate(double*) override { return E_NOTIMPL; }

protected:
    void* GetInterface(REFIID iid) override
    {
        return iid == IID_IAMExtTransport ? static_cast<IAMExtTransport*>(this) : nullptr;
    }
};

// A job woken by a change of the transport reads the state at once and waits
// again when it is not the one it waits for: the change must be there to be
// read, or the job sleeps through it (a batch item whose tape stopped).
TEST(CapvaultDeviceSkeleton, WhoeverAChangeOfTheTransportWakesReadsTheNewState)
{
    BareCore core(true);
    Discaro::Com::Ptr<IAMExtTransport> transport;
    ASSERT_EQ(Discaro::Com::CreateObject<ModeOnlyTransport>(nullptr, IID_IAMExtTransport, transport.OutVoid()), S_OK);
    // The concrete type is needed to set the mode; the core reads it back through the interface.
    auto& modes = static_cast<ModeOnlyTransport&>(*transport.Get());
    core.transport = transport;
    core.mediumState = Capvault::kMediumRecordable;
    std::vector<DWORD> seen;
    // Records the state at the moment of the call. If the core called this before storing the new
    // state, the list would show the old one.
    const auto moved = [&] { seen.push_back(core.transportState); };
    // Four queries give three entries, because the repeated play is no change and must not call
    // back.
    for (const LONG mode : {ED_MODE_PLAY, ED_MODE_PLAY, ED_MODE_STOP, ED_MODE_FREEZE}) {
        modes.mode = mode;
        core.QueryTransport(moved);
    }
    EXPECT_EQ(seen, (std::vector<DWORD>{Capvault::kTransportPlay, Capvault::kTransportStop,
                                        Capvault::kTransportPause}));
}

// Runs the mode table both ways: a command's mode, turned back into a state, must be the command
// plus 2. Stop is compared with its named state, and modes outside the table, such as 0, become
// the other state.
TEST(CapvaultDeviceSkeleton, EachCommandsModeIsTheTransportStateTwoAbove)
{
    for (DWORD command = Capvault::kCommandPlay; command <= Capvault::kCommandReversePlay; ++command)
        EXPECT_EQ(Capvault::TransportOfMode(Capvault::kTransportModes[command]), command + 2) << command;
    EXPECT_EQ(Capvault::TransportOfMode(Capvault::kTransportModes[Capvault::kCommandStop]), Capvault::kTransportStop);
    EXPECT_EQ(Capvault::TransportOfMode(0), Capvault::kTransportOther);
    EXPECT_EQ(Capvault::TransportOfMode(ED_MODE_PLAY - 1), Capvault::kTransportOther);
}

// In these rows bit 16 of the condition narrows the selection from 0x3F to 0x07, and bit 17 adds
// the date stop, 0x1000000. Both are set anew from the condition: 0x100003F with 0x80010000 loses
// the date stop and becomes 0x07.
TEST(CapvaultDeviceSkeleton, TheSplitConditionsTopFormSetsTheSelectionAndTheDateStop)
{
    const struct {
        DWORD word, condition, expected;
    } cases[] = {
        {0x3F, 0x80000000u, 0x3F}, // all speeds, no date stop
        {0x3F, 0x80010000u, 0x07}, // speed 3 only
        {0x07, 0x80000000u, 0x3F}, // all speeds again
        {0x3F, 0x80020000u, 0x100003F}, // the date stop
        {0x100003F, 0x80010000u, 0x07}, // and off again, with the selection
        {0x1000007, 0x80030000u, 0x1000007},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Capvault::StopConditionWord(c.word, c.condition), c.expected)
            << std::hex << c.word << " " << c.condition;
}

} // namespace
