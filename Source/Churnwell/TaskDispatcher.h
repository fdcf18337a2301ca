#pragma once
// The processor thread of a conversion engine: it polls the caller's
// signals (start, abort, quit), starts a worker for the next queued task
// while a slot is free, takes finished workers back and ends the run when
// every task has finished. The engines differ in their tables, their
// notices and what surrounds a run; Derived supplies those:
//   Thread* MakeWorker(Task*)            null when none could be made
//   void WorkerNotStarted(Task*, unsigned total)   the task failed to start
//   bool FinishRun()                     true when every task has finished
//   void RunStarted(unsigned total), RunEnded(), QueuedTaskAborted(),
//   RunAborted()                         the run's notices
//   void BeforeRun(), AfterStart()       around a started run (may be empty)
// Table gives GetCount(), Take(total, finished), MarkFinished(task) and
// Clear(); Translator gives SetCounts(total, done).
#include <memory>

#include "Pfsrc/SKObservable.h"
#include "Pfsrc/SKThread.h"
#include "WorkerTable.h"

namespace Varnis {

inline constexpr int DISPATCH_POLL_MS = 500;
inline constexpr int DISPATCH_STACK_SIZE = 16384;

// Hands an engine's notices to its observers. The notices come from the
// engine's workers while observers come and go on the caller's threads, so
// the list is the thread-safe one (a snapshot per notice, delivered
// without the list's lock).
template <class Notice>
class NoticeObservable final : public SKSafeObservable {
public:
    void Notify(Notice& notice)
    {
        setChanged();
        notifyObservers(&notice);
    }
};

struct DispatchSignals {
    SKSemaphore quit{0};
    SKSemaphore ended{0};
    SKSemaphore start{0};
    SKSemaphore abort{0};
};

template <class Derived, class Task, class Thread, class Threads, class Table, class Translator>
class TaskDispatcher : public SKThread {
public:
    TaskDispatcher(unsigned limit, Table& table, Translator& translator, std::shared_ptr<DispatchSignals> signals)
        : SKThread(DISPATCH_STACK_SIZE),
          m_table(table),
          m_translator(translator),
          m_workers(limit),
          m_signalsOwner(std::move(signals)),
          m_signals(*m_signalsOwner)
    { }

    void run() override
    {
        for (;;) {
            if (m_signals.quit.wait(DISPATCH_POLL_MS)) break;
            if (!m_signals.start.wait(0)) {
                // An abort while nothing runs has nothing to stop.
                while (m_signals.abort.wait(0)) { }
                continue;
            }
            if (m_table.GetCount() > 0) {
                self().BeforeRun();
                if (runTasks()) break;
            }
            self().AfterStart();
        }
        m_workers.AbortAll();
        m_workers.SetLimit(0);
        // The manager frees everything this thread points to once this is posted.
        m_signals.ended.post();
    }

protected:
    Table& m_table;
    Translator& m_translator;

private:
    Derived& self() { return static_cast<Derived&>(*this); }

    bool startWorker(Task* task)
    {
        try {
            return m_workers.Start(self().MakeWorker(task));
        } catch (...) {
            return false;
        }
    }

    // True when the run ended through quit.
    bool runTasks()
    {
        self().RunStarted(m_table.GetCount());
        for (;;) {
            if (m_signals.quit.wait(DISPATCH_POLL_MS)) {
                self().RunEnded();
                return true;
            }
            if (m_signals.abort.wait(0)) {
                abortRun();
                return false;
            }
            unsigned runTotal = 0, finished = 0;
            if (m_workers.HasFreeSlot()) {
                if (Task* task = m_table.Take(runTotal, finished)) {
                    if (startWorker(task))
                        m_translator.SetCounts(runTotal, finished);
                    else
                        // Without a worker the task would stay running for
                        // ever and the run could never end: it fails instead.
                        self().WorkerNotStarted(task, runTotal);
                }
            }
            if (Task* task = m_workers.CollectFinished()) {
                const unsigned done = m_table.MarkFinished(task);
                m_translator.SetCounts(m_table.GetCount(), done);
            }
            if (self().FinishRun()) {
                self().RunEnded();
                return false;
            }
        }
    }

    void abortRun()
    {
        m_workers.AbortAll();
        unsigned total = 0, finished = 0;
        while (Task* task = m_table.Take(total, finished)) {
            m_table.MarkFinished(task);
            const unsigned done = finished + 1;
            if (done >= total) break;
            m_translator.SetCounts(total, done);
            self().QueuedTaskAborted();
        }
        total = m_table.GetCount();
        m_table.Clear();
        m_translator.SetCounts(total, total);
        self().RunAborted();
    }

    WorkerTable<Thread, Task, Threads> m_workers;
    // Kept until the thread object goes: the manager may be gone as soon
    // as ended is posted.
    std::shared_ptr<DispatchSignals> m_signalsOwner;
    DispatchSignals& m_signals;
};

} // namespace Varnis
