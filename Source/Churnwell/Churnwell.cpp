// The processor: a request table ordered by priority, a table of running
// workers, the translator that turns task notices into manager notices, and
// the processor thread that polls the caller's signals (start, abort, quit)
// and moves tasks between the tables.
#include "ILFileChurnwellManager.h"

#include "Events/WinEvent.h"
#include "Pfsrc/SKObservable.h"
#include "Pfsrc/SKThread.h"
#include "Utility/Exceptions.h"
#include "TaskDispatcher.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <new>

namespace Varnis {

LFileChurnwellResult::LFileChurnwellResult(int type, unsigned progress, int errorCode, unsigned total, unsigned done,
                                           ILFileConversionTask* task)
    : m_type(type), m_progress(progress), m_errorCode(errorCode), m_total(total), m_done(done), m_task(task)
{ }
LFileChurnwellResult::~LFileChurnwellResult() = default;

ILFileChurnwellManager::~ILFileChurnwellManager() = default;

namespace {

// Shared by every manager in the process. It is atomic because a test sets it on its own thread
// while processor threads read it.
std::atomic<int> failingWorkerStarts{0};

using ConversionObservable = NoticeObservable<LFileChurnwellResult>;

// Workers and the processor thread both send through here. The lock is held while observers are
// called, so notices go out one at a time with matching counts; an observer must not wait for
// another thread that has a notice to send.
class ProgressTranslator final : public ILProgressTranslator, public SKSyncObject {
public:
    explicit ProgressTranslator(ConversionObservable& observable) : m_observable(observable) { }
    // Uses the observable, which must therefore outlive the translator.
    ~ProgressTranslator() override { m_observable.deleteObservers(); }

    // The counts stay in force until the next call and go into every task notice sent meanwhile.
    void SetCounts(unsigned total, unsigned done)
    {
        SKSynchronized hold(this);
        m_total = total;
        m_done = done;
    }

    void Translate(const LFileConversionTaskResult& result, ILFileConversionTask* sender) override
    {
        SKSynchronized hold(this);
        // Folds unknown types into 4, so a task cannot imitate a run notice: a task reporting 6
        // reaches observers as failed, not as run finished.
        const int type = result.m_type >= 0 && result.m_type <= 3 ? result.m_type : 4;
        // The peak is shared by all running tasks. If one has reported 70 and another then reports
        // 40, the notice says 70.
        m_peak = std::max<unsigned>(m_peak, static_cast<unsigned>(result.m_progress));
        LFileChurnwellResult notice(type, m_peak, result.m_errorCode, m_total, m_done, sender);
        m_observable.Notify(notice);
        // Reset only after sending, so the ending notice still carries the peak. A task still
        // running at 40 then brings it back to 40 with its next report.
        if (type >= 2) m_peak = 0;
    }

    void RunStarted()
    {
        SKSynchronized hold(this);
        LFileChurnwellResult notice(5, 0, 0, m_total, 0, nullptr);
        m_observable.Notify(notice);
    }
    void RunFinished()
    {
        SKSynchronized hold(this);
        LFileChurnwellResult notice(6, 100, 0, m_total, m_total, nullptr);
        // The notice already holds its own copies, so the counters can be cleared for the next run
        // before it is sent.
        m_total = m_done = m_peak = 0;
        m_observable.Notify(notice);
    }
    void RunAborted()
    {
        SKSynchronized hold(this);
        LFileChurnwellResult notice(7, 0, 0, m_total, m_done, nullptr);
        m_observable.Notify(notice);
    }
    void QueuedTaskAborted()
    {
        SKSynchronized hold(this);
        LFileChurnwellResult notice(3, 0, 0, m_total, m_done, nullptr);
        m_observable.Notify(notice);
    }

private:
    ConversionObservable& m_observable;
    unsigned m_total = 0;
    unsigned m_done = 0;
    unsigned m_peak = 0;
};

enum TaskState { QUEUED = 0, RUNNING = 1, FINISHED = 2 };

// m_states holds every task of the run until the table is emptied, while m_queue holds only those
// not yet taken. The run's total is therefore the size of m_states, and the table owns none of the
// tasks.
class ConversionRequestTable final : public SKSyncObject {
public:
    // The event is manual-reset and starts signalled: it releases all waiters at once, and a
    // manager that has been given no task counts as idle.
    ConversionRequestTable() : m_idle(CreateEventW(nullptr, TRUE, TRUE, nullptr))
    {
        if (!m_idle) throw NullPointerException("ConversionRequestTable::ConversionRequestTable()");
    }
    ~ConversionRequestTable() override { CloseHandle(m_idle); }

    bool Add(ILFileConversionTask* task)
    {
        SKSynchronized hold(this);
        // A finished task stays in m_states until the run ends, so it too is refused until then.
        if (m_states.count(task)) return false;
        // Reset here and not only at the start of the run, so that a caller who adds a task,
        // starts and waits is not let through before the processor has noticed the start.
        ResetEvent(m_idle);
        // Ascending by priority; a new task goes before the first one that is
        // not less, so that among equals the earliest sits nearest the back.
        const auto at = std::lower_bound(
            m_queue.begin(), m_queue.end(), task->GetPriority(),
            [](ILFileConversionTask* queued, int priority) { return queued->GetPriority() < priority; });
        // With priorities 1, 5, 9 queued, a new 5 gives 1, new 5, old 5, 9. Take removes from the
        // back, so the order of running is 9, old 5, new 5, 1.
        m_queue.insert(at, task);
        m_states[task] = QUEUED;
        return true;
    }

    // Both counts are filled in even when null is returned, and finished does not include the task
    // being taken.
    ILFileConversionTask* Take(unsigned& total, unsigned& finished)
    {
        SKSynchronized hold(this);
        total = static_cast<unsigned>(m_states.size());
        finished = countFinished();
        if (total == finished || m_queue.empty()) return nullptr;
        ILFileConversionTask* task = m_queue.back();
        m_queue.pop_back();
        m_states[task] = RUNNING;
        return task;
    }

    // The number of finished tasks afterwards.
    unsigned MarkFinished(ILFileConversionTask* task)
    {
        SKSynchronized hold(this);
        const auto it = m_states.find(task);
        // A task no longer in the table is ignored; indexing the map instead would insert it again
        // and leave the table non-empty.
        if (it != m_states.end()) it->second = FINISHED;
        return countFinished();
    }

    // Checking and clearing under one lock means a task added in between cannot be lost: it either
    // prolongs this run or enters the emptied table. An empty table also counts as done.
    bool FinishIfAllDone()
    {
        SKSynchronized hold(this);
        if (countFinished() != m_states.size()) return false;
        m_queue.clear();
        m_states.clear();
        return true;
    }

    unsigned GetCount()
    {
        SKSynchronized hold(this);
        return static_cast<unsigned>(m_states.size());
    }

    bool IsIdle()
    {
        SKSynchronized hold(this);
        // An empty table alone is not enough, because FinishIfAllDone empties it before the final
        // notice is sent and the event is set.
        return WaitForSingleObject(m_idle, 0) == WAIT_OBJECT_0 && m_states.empty();
    }

    void Clear()
    {
        SKSynchronized hold(this);
        m_queue.clear();
        m_states.clear();
    }

    void SetIdle() { SetEvent(m_idle); }
    void ResetIdle() { ResetEvent(m_idle); }
    HANDLE IdleEvent() const { return m_idle; }

private:
    // The caller must hold the lock.
    unsigned countFinished() const
    {
        return static_cast<unsigned>(std::count_if(m_states.begin(), m_states.end(),
                                                   [](const auto& entry) { return entry.second == FINISHED; }));
    }

    HANDLE m_idle;
    std::deque<ILFileConversionTask*> m_queue;
    std::map<ILFileConversionTask*, int> m_states;
};

// A worker runs one task; the task is the thread's user data.
struct TaskThreads {
    // MakeWorker stores the pointer as ILFileConversionTask, and the cast from void is valid only
    // for that same type.
    static ILFileConversionTask* TaskOf(SKThread* thread)
    {
        return static_cast<ILFileConversionTask*>(thread->getUserData());
    }
    static void Abort(SKThread* thread) { TaskOf(thread)->Abort(); }
};

class FileChurnwell;
using ChurnwellDispatcher = TaskDispatcher<FileChurnwell, ILFileConversionTask, SKThread, TaskThreads,
                                           ConversionRequestTable, ProgressTranslator>;

// Supplies the steps TaskDispatcher calls through its Derived parameter, all on the processor
// thread. They are public because the base class calls them from outside.
class FileChurnwell final : public ChurnwellDispatcher {
public:
    using ChurnwellDispatcher::ChurnwellDispatcher;

    // The thread of a task; null when it could not be made.
    SKThread* MakeWorker(ILFileConversionTask* task)
    {
        // After FailWorkerStarts(2), the next two calls return null and the third makes a thread
        // again.
        if (failingWorkerStarts.load() > 0) {
            --failingWorkerStarts;
            return nullptr;
        }
        // Lack of memory gives null here, and startWorker treats an exception as the same failure.
        SKThread* thread = new (std::nothrow) SKThread(task, DISPATCH_STACK_SIZE);
        if (thread) thread->setUserData(task);
        return thread;
    }
    void WorkerNotStarted(ILFileConversionTask* task, unsigned total)
    {
        // Marked finished first, so the failure notice counts the task itself: the first of three
        // tasks is reported as 1 of 3 done. The processor sends the notice because the task's own
        // run never happens.
        m_translator.SetCounts(total, m_table.MarkFinished(task));
        LFileConversionTaskResult failed(4, 100, CHURNWELL_WORKER_NOT_STARTED);
        m_translator.Translate(failed, task);
    }
    bool FinishRun() { return m_table.FinishIfAllDone(); }
    void BeforeRun() { }
    void AfterStart() { }
    void RunStarted(unsigned total)
    {
        m_translator.SetCounts(total, 0);
        // Add has reset the event already, but a task added while the previous run was closing may
        // have had that undone by its SetIdle.
        m_table.ResetIdle();
        m_translator.RunStarted();
    }
    void RunEnded()
    {
        // The notice goes out before the event is set, so whoever that event wakes finds the last
        // notice already delivered.
        m_translator.RunFinished();
        m_table.SetIdle();
    }
    void QueuedTaskAborted() { m_translator.QueuedTaskAborted(); }
    void RunAborted()
    {
        m_translator.RunAborted();
        m_table.SetIdle();
    }
};

unsigned Processors()
{
    // sysconf gives -1 when the number is unknown; one worker is used then.
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

class FileChurnwellManager final : public ILFileChurnwellManager {
public:
    explicit FileChurnwellManager(unsigned threads) : m_translator(m_observable)
    {
        // The worker limit belongs to this manager, so managers may coexist.
        auto* processor = new FileChurnwell(threads ? threads : Processors(), m_table, m_translator, m_signalsOwner);
        // The manager keeps no pointer to this thread, so nothing joins it; the destructor waits
        // for the ended signal instead.
        processor->setJoinable(false);
        processor->start();
    }
    ~FileChurnwellManager() override
    {
        m_signals.quit.post();
        // The processor thread uses the table and the translator inside this object, so they must
        // not be destroyed before it has signalled its end.
        m_signals.ended.wait();
    }

    void AddObserver(SKObserver* observer) override { m_observable.addObserver(observer); }
    void RemoveObserver(SKObserver* observer) override { m_observable.deleteObserver(observer); }
    void RemoveAllObservers() override { m_observable.deleteObservers(); }
    bool AddTask(ILFileConversionTask* task) override
    {
        if (!task) return false;
        // Must come before Add: once in the table during a run, the task may be taken and begin
        // reporting at once.
        task->SetObjectsForExecute(&m_translator);
        return m_table.Add(task);
    }
    unsigned Start() override
    {
        // The idle processor looks for this after each quit wait, so a run may begin up to about
        // 500 ms later. A start posted during a run is kept and taken up after it ends.
        m_signals.start.post();
        return m_table.GetCount();
    }
    unsigned long WaitForCompletion(unsigned long milliseconds) override
    {
        if (milliseconds != INFINITE) return WaitForSingleObject(m_table.IdleEvent(), static_cast<DWORD>(milliseconds));
        for (;;) {
            // The endless wait is made of slices of DISPATCH_POLL_MS, with the idle state checked
            // afresh after each.
            if (WaitForSingleObject(m_table.IdleEvent(), DISPATCH_POLL_MS) == WAIT_OBJECT_0) return 0;
            if (m_table.IsIdle()) return 0;
        }
    }
    // Only posts the request and returns; the tasks may still be running afterwards.
    void AbortAll() override { m_signals.abort.post(); }

private:
    // The order of these members matters: the translator refers to the observable and uses it in
    // its destructor, and m_signals is bound through m_signalsOwner.
    ConversionObservable m_observable;
    ProgressTranslator m_translator;
    ConversionRequestTable m_table;
    // Shared with the processor thread, whose post of ended may still be returning when the
    // manager wakes and goes away.
    std::shared_ptr<DispatchSignals> m_signalsOwner = std::make_shared<DispatchSignals>();
    DispatchSignals& m_signals = *m_signalsOwner;
};

} // namespace

ILFileChurnwellManager* CreateChurnwellManager(unsigned int threads)
{
    try {
        // The constructor throws, for instance, when the idle event cannot be created; callers get
        // null instead.
        return new FileChurnwellManager(threads);
    } catch (...) {
        return nullptr;
    }
}

void ChurnwellTesting::FailWorkerStarts(int n)
{
    failingWorkerStarts = n;
}

} // namespace Varnis
