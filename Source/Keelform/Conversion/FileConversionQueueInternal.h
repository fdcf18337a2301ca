#pragma once
// The conversion queue behind Convertible: the task container, the worker
// thread that runs one task at a time, the holder of the running task, the
// observer of the converters the tasks drive, and the manager that owns
// them all and reports to the cut observers.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "Base/WinTypes.h"
#include "Events/WinEvent.h"
#include "Keelform/Convertible.h"
#include "Pfsrc/SKObservable.h"
#include "Pfsrc/SKSync.h"
#include "Pfsrc/SKThread.h"

namespace Varnis {

class ILSectora;
class QueueConversionManager;

// Tasks waiting in arrival order. The work event wakes the worker on a push,
// a clear or an abort request; the condition wakes those who wait for the
// queue to drain, so that an endless wait sleeps instead of polling.
class FileConversionQueue {
public:
    FileConversionQueue();
    ~FileConversionQueue();
    FileConversionQueue(const FileConversionQueue&) = delete;
    FileConversionQueue& operator=(const FileConversionQueue&) = delete;

    void Push(FileConversionTask* task);
    // The front task or null; when empty, waits up to ms on the work event
    // and tries once more. doomed tells whether the task was queued before
    // the last abort request. The task counts as in hand, and the in-hand
    // hook runs, under the same lock as the removal, so that a waiter never
    // sees the queue empty before the worker holds its task.
    template <class InHand>
    FileConversionTask* Take(DWORD ms, bool& doomed, InHand inHand)
    {
        if (FileConversionTask* task = tryTake(doomed, inHand)) return task;
        WaitForSingleObject(m_work, ms);
        return tryTake(doomed, inHand);
    }
    // The tasks waiting now are to be reported aborted instead of run;
    // those queued later run as usual.
    void MarkAbort();
    // The front task was queued before the last abort request.
    bool HasDoomed();
    // While closed, Take hands out only doomed tasks: a stop holds back
    // every task queued after it, even from a worker already waiting.
    void SetOpen(bool open);
    // The task in hand has been dropped.
    void Release();
    std::int32_t GetCount();
    bool IsEmpty();
    // Deletes every waiting task.
    void Clear();
    void Wake();
    // True once nothing waits (and, with inHandToo, nothing is in hand)
    // within ms (INFINITE: no limit); stop ends the wait early with true.
    bool WaitUntilDrained(DWORD ms, bool inHandToo, const std::atomic<bool>& stop);
    // Wakes every drained waiter, to see stop.
    void WakeWaiters();

private:
    template <class InHand>
    FileConversionTask* tryTake(bool& doomed, InHand inHand)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_tasks.empty()) return nullptr;
        if (!m_open && m_tasks.front().sequence >= m_abortBefore) return nullptr;
        const Entry entry = m_tasks.front();
        m_tasks.pop_front();
        doomed = entry.sequence < m_abortBefore;
        ++m_inHand;
        inHand();
        return entry.task;
    }

    struct Entry {
        std::uint64_t sequence;
        FileConversionTask* task; // owned
    };

    std::mutex m_lock;
    std::condition_variable m_drained;
    std::deque<Entry> m_tasks;
    std::uint64_t m_nextSequence = 0;
    std::uint64_t m_abortBefore = 0;
    int m_inHand = 0;
    bool m_open = true;
    HANDLE m_work;
};

// The running task, under a re-entrant monitor: an abort or a completion
// from another thread waits until the task's Run has returned.
class TaskWrapper : public SKSyncObject {
public:
    TaskWrapper() = default;
    ~TaskWrapper() override;
    // Stores the task, then deletes the one held before outside the monitor.
    void SetTask(FileConversionTask* task);
    // The task's Run, -1 without a task.
    int Run();
    void Abort();
    void OnFinished();
    void OnFailed();
    // The file a media conversion task handed its converter; else the null
    // file.
    LFile Input();

private:
    FileConversionTask* m_task = nullptr;
};

class FileConversionQueueThread : public SKThread {
public:
    // OutOfMemoryException "FileConversionQueueThread::FileConversionQueueThread"
    // when an event cannot be made.
    FileConversionQueueThread(QueueConversionManager* manager, FileConversionQueue* queue);
    ~FileConversionQueueThread() override;

    void run() override;

    void AbortCurrentTask();
    bool WaitForEmpty(DWORD ms);
    bool WaitForTaskEnd(DWORD ms);
    void Stop();
    void Start();
    // Final: the loop ends, a running task is dropped, and a worker waiting
    // for that task's end is released.
    void Terminate();
    void OnTaskFinished();
    void OnTaskFailed();
    // The file the running media conversion converts (see TaskWrapper).
    LFile Input() { return m_current.Input(); }

private:
    void runOne();

    QueueConversionManager* m_manager;
    FileConversionQueue* m_queue;
    std::atomic<bool> m_terminated{false};
    HANDLE m_taskDone = nullptr; // auto-reset
    HANDLE m_taskEnded = nullptr; // manual-reset, set while no task is in hand
    HANDLE m_start = nullptr; // manual-reset
    std::atomic<bool> m_started{true};
    TaskWrapper m_current;
};

// Hears the converters of the running task and turns their reports into
// the queue's.
class FileConversionObserver : public SKSafeObserver {
public:
    explicit FileConversionObserver(QueueConversionManager* manager) : m_manager(manager) { }
    void update(SKObservable* source, void* argument) override;

private:
    QueueConversionManager* m_manager;
};

class FileConversionObservable : public SKSafeObservable { };

class QueueConversionManager : public FileConversionManager, public SKSyncObject {
public:
    QueueConversionManager();
    ~QueueConversionManager() override;

    void AddCutObserver(SKObserver* observer) override;
    void RemoveCutObserver(SKObserver* observer) override;
    FileConversionTask* AddVideoConversionTask(const LFile& file, LVideoFormat from, LVideoFormat to,
                                               std::uint32_t videoBitRate, GlyphVideo* target) override;
    FileConversionTask* AddAudioConversionTask(const LFile& file, LAudioFormat from, LAudioFormat to,
                                               GlyphAudio* target) override;
    FileConversionTask* AddPrepackageTask(const LFile& file, bool flag) override;
    FileConversionTask* AddNoConversionTask() override;
    FileConversionTask* AddEncodeToMpegTask(GlyphStillList* stills, LVideoFormat target) override;
    int AbortConversion() override;
    void WaitForConversion() override;
    int StopConversion() override;
    int StartConversion() override;

    void NotifyConversion(std::int32_t status, std::int32_t value, std::int32_t kind, const LFile& file = LFile());
    FileConversionQueueThread& Worker() { return *m_worker; }

private:
    FileConversionTask* add(FileConversionTask* task);

    FileConversionQueue m_queue;
    FileConversionQueueThread* m_worker = nullptr; // owned; deleted by its join
    FileConversionObserver m_observer;
    ILSectora* m_sectora = nullptr; // owned
    FileConversionObservable m_observable;
};

} // namespace Varnis
