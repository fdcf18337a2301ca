// The processor with tasks of the test's own: order of running, the notices
// of a run and of an abort, the shared peak, the waits, batches, and tasks
// whose worker cannot start.
#include "Churnwell/ILFileChurnwellManager.h"

#include "Events/WinEvent.h"
#include "Pfsrc/SKObservable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Varnis;
using namespace std::chrono_literals;

namespace {

// One notice as a plain value, so a whole run can be compared in one expectation. In type the
// tests expect 0 to 4 for a task started, progressing, finished, aborted and failed, and 5, 6 and
// 7 for a run begun, finished and aborted. A queued task dropped by an abort gives a 3 without a
// name.
struct Notice {
    int type;
    unsigned progress;
    int error;
    unsigned total, done;
    std::string task; // empty for processor notices
    bool operator==(const Notice&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Notice& n)
{
    return out << "{" << n.type << "," << n.progress << "," << n.error << "," << n.total << "," << n.done << ","
               << n.task << "}";
}

// A shared log of what ran and what was aborted, and a way to wait for it.
class Log {
public:
    void Add(const std::string& entry)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_entries.push_back(entry);
        m_changed.notify_all();
    }
    std::vector<std::string> Entries()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_entries;
    }
    // Looks through the entire list, so an entry added before the call counts too. After 10
    // seconds it gives false, which turns a lost worker into a failed test instead of a hang.
    bool WaitFor(const std::string& entry)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, 10s, [&] {
            for (const auto& e : m_entries)
                if (e == entry) return true;
            return false;
        });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_entries;
};

// A task whose run the test scripts: report a percent, wait for a gate, end
// by finishing, or wait until aborted.
class FakeTask final : public ILFileConversionTask {
public:
    FakeTask(std::string taskName, int priority, Log& log)
        : ILFileConversionTask(priority), name(std::move(taskName)), m_log(log)
    { }

    std::function<void(FakeTask&)> body = [](FakeTask& t) {
        t.Start();
        t.Finish();
    };
    const std::string name;

    // The entry is added before the body runs, so a test that waits for "run A" knows the worker
    // has entered the task, though perhaps not yet reached Hold.
    void run() override
    {
        m_log.Add("run " + name);
        body(*this);
    }
    // The flag stays set, so an abort that comes before Hold is reached still ends it at once. A
    // task that never ran gets its log entry but sends no notice.
    void Abort() override
    {
        m_log.Add("abort " + name);
        std::lock_guard<std::mutex> guard(m_lock);
        m_aborted = true;
        m_changed.notify_all();
    }

    void Start() { notifyStartConversion(); }
    void Progress(unsigned long percent) { notifyProgressConversion(percent); }
    void Finish() { notifyFinishConversion(); }
    void Fail(int code) { notifyConversionError(LErrorCode(code)); }
    // Waits until aborted (then reports it) or the gate is opened.
    void Hold()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return m_aborted || m_open; });
        // The answer is copied and the lock dropped before the notice goes out, so observers never
        // run under the task's lock. If the gate was opened as well, the abort wins.
        const bool aborted = m_aborted;
        lock.unlock();
        if (aborted) notifyAbortConversion();
    }
    void Open()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

private:
    Log& m_log;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_aborted = false;
    bool m_open = false;
};

class Recorder final : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        const auto* r = dynamic_cast<const LFileChurnwellResult*>(static_cast<LCommandResult*>(argument));
        if (!r) return;
        // A null task, or one that is not a FakeTask such as a batch, leaves the name empty, so
        // Processor() would count it as a processor notice.
        const auto* task = dynamic_cast<const FakeTask*>(r->m_task);
        std::lock_guard<std::mutex> guard(m_lock);
        m_notices.push_back(
            {r->m_type, r->m_progress, r->m_errorCode, r->m_total, r->m_done, task ? task->name : std::string()});
        m_changed.notify_all();
    }
    std::vector<Notice> Notices()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_notices;
    }
    // Waits for the run's end (run finished or run aborted).
    bool WaitForRunEnd()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // An end already recorded counts as well, so this fits a recorder that sees a single run;
        // a second run would be answered by the first one's 6 or 7.
        return m_changed.wait_for(lock, 20s, [this] {
            for (const auto& n : m_notices)
                if (n.type == 6 || n.type == 7) return true;
            return false;
        });
    }
    std::vector<Notice> Processor()
    {
        std::vector<Notice> out;
        for (const auto& n : Notices())
            if (n.task.empty()) out.push_back(n);
        return out;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Notice> m_notices;
};

// The destructor body deletes the manager before the recorder member goes, so notices sent during
// the teardown still find their observer. Tests declare their log and tasks before it, so that
// these outlive the manager too.
struct Manager {
    explicit Manager(unsigned threads) : manager(CreateChurnwellManager(threads)) { manager->AddObserver(&recorder); }
    ~Manager() { delete manager; }
    ILFileChurnwellManager* operator->() { return manager; }

    Recorder recorder;
    ILFileChurnwellManager* manager;
};

// With one worker and everything queued before Start, the log shows the order in which tasks were
// picked. In the third case the priorities are -3, 7, 2, 7: B and D share 7 and B came first, then
// C with 2, then A.
TEST(Churnwell, HighestPriorityFirstAndEqualPrioritiesInOrderOfArrival)
{
    struct Case {
        std::vector<std::pair<std::string, int>> tasks;
        std::vector<std::string> order;
    } cases[] = {
        {{{"A", 0}, {"B", 5}, {"C", 5}}, {"run B", "run C", "run A"}},
        {{{"A", 0}, {"B", 0}, {"C", 0}}, {"run A", "run B", "run C"}},
        {{{"A", -3}, {"B", 7}, {"C", 2}, {"D", 7}}, {"run B", "run D", "run C", "run A"}},
    };
    for (const Case& c : cases) {
        Log log;
        std::vector<std::unique_ptr<FakeTask>> tasks;
        Manager m(1);
        for (const auto& [name, priority] : c.tasks) {
            tasks.push_back(std::make_unique<FakeTask>(name, priority, log));
            ASSERT_TRUE(m->AddTask(tasks.back().get()));
        }
        EXPECT_EQ(m->Start(), c.tasks.size());
        EXPECT_EQ(m->WaitForCompletion(INFINITE), 0u);
        EXPECT_EQ(log.Entries(), c.order);
        // Read straight after the wait, so the closing notice must be out before WaitForCompletion
        // returns. For three tasks the pair is {5,0,0,3,0} and {6,100,0,3,3}.
        const auto processor = m.recorder.Processor();
        const unsigned n = static_cast<unsigned>(c.tasks.size());
        EXPECT_EQ(processor, (std::vector<Notice>{{5, 0, 0, n, 0, ""}, {6, 100, 0, n, n, ""}}));
    }
}

// The four notices are 5, A started, A finished and 6. A's finish still carries done 0: the task
// is counted only after its own notice.
TEST(Churnwell, TaskAddedTwiceRunsOnce)
{
    Log log;
    FakeTask a("A", 0, log);
    Manager m(2);
    EXPECT_FALSE(m->AddTask(nullptr));
    EXPECT_TRUE(m->AddTask(&a));
    EXPECT_FALSE(m->AddTask(&a));
    EXPECT_EQ(m->Start(), 1u);
    m->WaitForCompletion(INFINITE);
    EXPECT_EQ(log.Entries(), std::vector<std::string>{"run A"});
    const auto notices = m.recorder.Notices();
    // The task's own notices carry the run's counts.
    ASSERT_EQ(notices.size(), 4u);
    EXPECT_EQ(notices[1], (Notice{0, 0, 0, 1, 0, "A"}));
    EXPECT_EQ(notices[2], (Notice{2, 100, 0, 1, 0, "A"}));
}

TEST(Churnwell, StartWithNothingQueuedReportsNothing)
{
    Manager m(1);
    EXPECT_EQ(m->Start(), 0u);
    std::this_thread::sleep_for(1200ms);
    EXPECT_TRUE(m.recorder.Notices().empty());
}

// An abort with no run to stop must not be kept for later. The pause lets the manager deal with it
// before A is queued; the run then has to end with 6, not 7.
TEST(Churnwell, AbortWhileIdleDoesNotReachTheNextRun)
{
    Log log;
    FakeTask a("A", 0, log);
    Manager m(1);
    m->AbortAll();
    std::this_thread::sleep_for(1200ms);
    ASSERT_TRUE(m->AddTask(&a));
    m->Start();
    ASSERT_TRUE(m.recorder.WaitForRunEnd());
    EXPECT_EQ(log.Entries(), std::vector<std::string>{"run A"});
    EXPECT_EQ(m.recorder.Processor().back().type, 6);
}

// A and B fill both slots and stay in Hold, so C, D and E are still queued at the abort. With 5 in
// total and none finished, the dropped ones report done 1, 2 and 3, and the end notice gives 5.
// The notices of A and B bear names, so Processor() leaves them out.
TEST(Churnwell, AbortStopsRunningTasksAndDropsQueuedOnes)
{
    Log log;
    std::vector<std::unique_ptr<FakeTask>> tasks;
    Manager m(2);
    for (const char* name : {"A", "B", "C", "D", "E"}) {
        tasks.push_back(std::make_unique<FakeTask>(name, 0, log));
        tasks.back()->body = [](FakeTask& t) {
            t.Start();
            t.Hold();
        };
        m->AddTask(tasks.back().get());
    }
    m->Start();
    ASSERT_TRUE(log.WaitFor("run A"));
    ASSERT_TRUE(log.WaitFor("run B"));
    m->AbortAll();
    ASSERT_TRUE(m.recorder.WaitForRunEnd());
    const auto entries = log.Entries();
    EXPECT_EQ(entries.size(), 4u); // run A, run B, abort A, abort B in some order
    for (const char* name : {"C", "D", "E"})
        EXPECT_EQ(std::count(entries.begin(), entries.end(), std::string("run ") + name), 0);
    // The queued ones: done = finished + 1, the one reaching the total unreported.
    EXPECT_EQ(
        m.recorder.Processor(),
        (std::vector<Notice>{
            {5, 0, 0, 5, 0, ""}, {3, 0, 0, 5, 1, ""}, {3, 0, 0, 5, 2, ""}, {3, 0, 0, 5, 3, ""}, {7, 0, 0, 5, 5, ""}}));
    EXPECT_EQ(m->WaitForCompletion(INFINITE), 0u);
}

// The abort has to win over the first pick although Start came before it. Of the three dropped
// tasks two report done 1 and 2; the third reaches the total, so the 7 stands in for it with done
// 3.
TEST(Churnwell, AbortRightAfterStartRunsNothing)
{
    Log log;
    std::vector<std::unique_ptr<FakeTask>> tasks;
    Manager m(1);
    for (const char* name : {"A", "B", "C"}) {
        tasks.push_back(std::make_unique<FakeTask>(name, 0, log));
        m->AddTask(tasks.back().get());
    }
    m->Start();
    m->AbortAll();
    ASSERT_TRUE(m.recorder.WaitForRunEnd());
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_EQ(
        m.recorder.Notices(),
        (std::vector<Notice>{{5, 0, 0, 3, 0, ""}, {3, 0, 0, 3, 1, ""}, {3, 0, 0, 3, 2, ""}, {7, 0, 0, 3, 3, ""}}));
}

// X reports 60, then Y reports 20 and is shown as 60, the highest so far among the running tasks.
// Once X has finished the peak is dropped, so Y's 30 shows as 30. The stages force this order
// across the two workers.
TEST(Churnwell, PeakIsSharedByRunningTasksUntilOneEnds)
{
    Log log;
    FakeTask x("X", 0, log), y("Y", 0, log);
    std::mutex step;
    std::condition_variable stepped;
    int stage = 0;
    auto waitStage = [&](int s) {
        std::unique_lock<std::mutex> lock(step);
        stepped.wait(lock, [&] { return stage >= s; });
    };
    auto setStage = [&](int s) {
        std::lock_guard<std::mutex> guard(step);
        stage = s;
        stepped.notify_all();
    };
    x.body = [&](FakeTask& t) {
        t.Progress(60);
        setStage(1);
        waitStage(2);
        t.Finish();
        // Set only after Finish has returned, so the end of X is reported before Y sends its 30.
        setStage(3);
    };
    y.body = [&](FakeTask& t) {
        waitStage(1);
        t.Progress(20);
        setStage(2);
        waitStage(3);
        t.Progress(30);
        t.Finish();
    };
    Manager m(2);
    m->AddTask(&x);
    m->AddTask(&y);
    m->Start();
    m->WaitForCompletion(INFINITE);
    std::vector<std::pair<std::string, unsigned>> progress;
    for (const auto& n : m.recorder.Notices())
        if (!n.task.empty()) progress.emplace_back(n.task + std::to_string(n.type), n.progress);
    EXPECT_EQ(
        progress,
        (std::vector<std::pair<std::string, unsigned>>{{"X1", 60}, {"Y1", 60}, {"X2", 100}, {"Y1", 30}, {"Y2", 100}}));
}

// A queued task makes the manager busy even before Start, hence the WAIT_TIMEOUT after AddTask.
// INFINITE is used only once the gate is open, as A would otherwise hold forever.
TEST(Churnwell, WaitForCompletionTellsIdleFromBusy)
{
    Log log;
    FakeTask a("A", 0, log);
    a.body = [](FakeTask& t) { t.Hold(); };
    Manager m(1);
    EXPECT_EQ(m->WaitForCompletion(0), WAIT_OBJECT_0);
    m->AddTask(&a);
    EXPECT_EQ(m->WaitForCompletion(0), WAIT_TIMEOUT);
    m->Start();
    ASSERT_TRUE(log.WaitFor("run A"));
    EXPECT_EQ(m->WaitForCompletion(100), WAIT_TIMEOUT);
    a.Open();
    EXPECT_EQ(m->WaitForCompletion(INFINITE), 0u);
    EXPECT_EQ(m->WaitForCompletion(0), WAIT_OBJECT_0);
}

// The null subtask is skipped. The abort also reaches the third, which never ran: it logs "abort
// 3" but sends nothing, as only Hold reports an abort. In the reports each string is name then
// type, so "23" is task 2 aborted.
TEST(Churnwell, BatchAbortedInItsSecondSubtask)
{
    Log log;
    FakeTask first("1", 0, log), second("2", 0, log), third("3", 0, log);
    second.body = [](FakeTask& t) {
        t.Start();
        t.Hold();
    };
    ILFileConversionBatchTask batch(0);
    batch.AddTask(&first);
    batch.AddTask(nullptr);
    batch.AddTask(&second);
    batch.AddTask(&third);
    Manager m(1);
    m->AddTask(&batch);
    m->Start();
    ASSERT_TRUE(log.WaitFor("run 2"));
    m->AbortAll();
    ASSERT_TRUE(m.recorder.WaitForRunEnd());
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"run 1", "run 2", "abort 2", "abort 3"}));
    // The subtasks report through the manager they reached with the batch.
    std::vector<std::string> reports;
    for (const auto& n : m.recorder.Notices())
        if (!n.task.empty()) reports.push_back(n.task + std::to_string(n.type));
    EXPECT_EQ(reports, (std::vector<std::string>{"10", "12", "20", "23"}));
}

TEST(Churnwell, TaskWhoseWorkerCannotStartFailsAndTheRunEnds)
{
    Log log;
    FakeTask a("A", 1, log), b("B", 0, log);
    Manager m(1);
    m->AddTask(&a);
    m->AddTask(&b);
    // A has the higher priority, so the one failed start falls on it.
    ChurnwellTesting::FailWorkerStarts(1);
    m->Start();
    EXPECT_EQ(m->WaitForCompletion(INFINITE), 0u);
    ChurnwellTesting::FailWorkerStarts(0);
    EXPECT_EQ(log.Entries(), std::vector<std::string>{"run B"});
    const auto notices = m.recorder.Notices();
    ASSERT_GE(notices.size(), 2u);
    // A failed start counts the task as done, 1 of 2, and the run goes on to B.
    EXPECT_EQ(notices[1], (Notice{4, 100, CHURNWELL_WORKER_NOT_STARTED, 2, 1, "A"}));
    EXPECT_EQ(notices.back(), (Notice{6, 100, 0, 2, 2, ""}));
}

// If the limit were shared, A in its Hold would keep B from starting and the wait for "run B"
// would run out.
TEST(Churnwell, ManagersKeepTheirOwnWorkerLimits)
{
    Log log;
    FakeTask a("A", 0, log), b("B", 0, log);
    Manager first(1);
    Manager second(1);
    for (FakeTask* t : {&a, &b}) t->body = [](FakeTask& task) { task.Hold(); };
    first->AddTask(&a);
    second->AddTask(&b);
    first->Start();
    second->Start();
    // Both run at once, each under its own limit of one.
    ASSERT_TRUE(log.WaitFor("run A"));
    ASSERT_TRUE(log.WaitFor("run B"));
    a.Open();
    b.Open();
    EXPECT_EQ(first->WaitForCompletion(INFINITE), 0u);
    EXPECT_EQ(second->WaitForCompletion(INFINITE), 0u);
}

// Nothing opens the gate, so only the abort made while the manager is deleted can end A. Log and
// task sit outside the block because they are needed until the manager is gone.
TEST(Churnwell, ReleaseDuringARunAbortsItsWorkers)
{
    Log log;
    FakeTask a("A", 0, log);
    a.body = [](FakeTask& t) { t.Hold(); };
    {
        Manager m(1);
        m->AddTask(&a);
        m->Start();
        ASSERT_TRUE(log.WaitFor("run A"));
    }
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"run A", "abort A"}));
}

// Progress notices come from the worker while the caller's thread adds and
// removes an observer over and over: every notice reaches the observer that
// stays, and the list is never read while it is being changed.
TEST(Churnwell, ObserversComeAndGoWhileAWorkerReports)
{
    Log log;
    FakeTask a("A", 0, log);
    std::atomic<bool> stop{false};
    std::atomic<unsigned> reported{0};
    a.body = [&](FakeTask& t) {
        t.Start();
        while (!stop) {
            t.Progress(reported % 100);
            ++reported;
        }
        t.Finish();
    };
    Manager m(1);
    Recorder passing;
    m->AddTask(&a);
    m->Start();
    ASSERT_TRUE(log.WaitFor("run A"));
    // Goes on past 2000 rounds until 100 reports are in, so that list changes and notices overlap
    // even if the worker is slow. Each round removes what it added, so the passing observer is not
    // in the list when it is destroyed.
    for (int i = 0; i < 2000 || reported < 100; ++i) {
        m->AddObserver(&passing);
        m->RemoveObserver(&passing);
    }
    stop = true;
    EXPECT_EQ(m->WaitForCompletion(INFINITE), 0u);
    ASSERT_TRUE(m.recorder.WaitForRunEnd());
    unsigned progress = 0;
    for (const Notice& n : m.recorder.Notices())
        if (n.task == "A" && n.type == 1) ++progress;
    EXPECT_EQ(progress, reported.load());
}

} // namespace
