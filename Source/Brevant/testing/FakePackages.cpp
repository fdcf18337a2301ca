/*
 * Queues scripted notifications and delivers them to registered observers from a worker thread. A
 * test calls Notify, NotifyMux, NotifyDevice or Fire, which copies its arguments into a task and
 * returns without waiting. ScriptThread::Loop later runs the tasks in the order given, and the
 * result is built there, on the worker's stack, before its address goes to the observers. The
 * three package fakes with a notifyLock hold it both while delivering and while changing the
 * observer list, so a removal waits for a delivery in progress.
 */
#include "FakePackages.h"

#include "AuthorlyResults/LAuthorlyCommandResult.h"
#include "Cutlane/LMovieCommandResult.h"
#include "Ovenry/ILDvdmlMuxManager.h"
#include "Photarch/LStillListCommandResult.h"

namespace BrevantTest {

ScriptThread::ScriptThread() : m_thread([this] { Loop(); }) { }

ScriptThread::~ScriptThread()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Loop returns only when the queue is empty, so tasks still queued at this point run
        // before the join below completes.
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void ScriptThread::Run(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_tasks.push_back(std::move(task));
    }
    // Loop and Drain wait on the same condition. Waking just one waiter could pick a Drain that
    // cannot proceed and leave Loop asleep.
    m_wake.notify_all();
}

void ScriptThread::Drain()
{
    std::unique_lock<std::mutex> hold(m_lock);
    // Must not be called from a task, since m_busy stays true until that task returns. A caller
    // holding a notifyLock that a queued task needs would wait forever too.
    m_wake.wait(hold, [this] { return m_tasks.empty() && !m_busy; });
}

void ScriptThread::Loop()
{
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        m_wake.wait(hold, [this] { return m_quit || !m_tasks.empty(); });
        if (m_tasks.empty()) return;
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        // Set before the lock is released, or Drain could see an empty queue while the last task
        // is still running.
        m_busy = true;
        hold.unlock();
        // Runs unlocked so that a task may call Run itself. An exception leaving the task would
        // terminate the process.
        task();
        hold.lock();
        m_busy = false;
        m_wake.notify_all();
    }
}

// ---------------------------------------------------------------------------

namespace {

// The argument reaches observers as a void pointer made from an LCommandResult pointer. They have
// to cast back to that base first and only then to the concrete result, and must copy what they
// keep.
void NotifyResult(SKObservable& observable, Varnis::LCommandResult& result)
{
    observable.setChanged();
    observable.notifyObservers(&result);
}

} // namespace

void FakeCutlane::AddObserver(SKObserver* observer)
{
    std::lock_guard<std::recursive_mutex> hold(notifyLock);
    observable.addObserver(observer);
}

void FakeCutlane::RemoveObserver(SKObserver* observer)
{
    std::lock_guard<std::recursive_mutex> hold(notifyLock);
    observable.deleteObserver(observer);
}

void FakeCutlane::Notify(std::int32_t commandId, std::int32_t resultCode, std::int32_t value1, std::int32_t value2,
                         std::vector<ErrorFile> errorFiles)
{
    thread.Run([=, this] {
        Varnis::LMovieCommandResult result;
        result.commandId = commandId;
        result.resultCode = resultCode;
        result.value1 = value1;
        result.value2 = value2;
        for (const ErrorFile& f : errorFiles) result.errorFiles.AddErrorFile(Varnis::LString(f.first), f.second);
        std::lock_guard<std::recursive_mutex> hold(notifyLock);
        NotifyResult(observable, result);
    });
}

void FakePhotarch::AddObserver(SKObserver* observer)
{
    std::lock_guard<std::recursive_mutex> hold(notifyLock);
    observable.addObserver(observer);
}

void FakePhotarch::RemoveObserver(SKObserver* observer)
{
    std::lock_guard<std::recursive_mutex> hold(notifyLock);
    observable.deleteObserver(observer);
}

void FakePhotarch::Notify(std::int32_t commandId, std::int32_t state, std::uint32_t progress)
{
    thread.Run([=, this] {
        Varnis::LStillListCommandResult result;
        result.SetCommandID(commandId);
        result.SetState(state);
        result.SetProgress(progress);
        std::lock_guard<std::recursive_mutex> hold(notifyLock);
        NotifyResult(observable, result);
    });
}

void FakeAuthorly::AddObserver(SKObserver* observer)
{
    std::lock_guard<std::recursive_mutex> hold(notifyLock);
    observable.addObserver(observer);
}

void FakeAuthorly::RemoveObserver(SKObserver* observer)
{
    std::lock_guard<std::recursive_mutex> hold(notifyLock);
    observable.deleteObserver(observer);
}

void FakeAuthorly::AddMuxObserver(SKObserver* observer)
{
    std::lock_guard<std::recursive_mutex> hold(notifyLock);
    // The hook runs with notifyLock held, so it must not wait for a queued delivery.
    if (m_muxObservers)
        m_muxObservers(observer, true);
    else
        muxObservable.addObserver(observer);
}

void FakeAuthorly::RemoveMuxObserver(SKObserver* observer)
{
    std::lock_guard<std::recursive_mutex> hold(notifyLock);
    if (m_muxObservers)
        m_muxObservers(observer, false);
    else
        muxObservable.deleteObserver(observer);
}

void FakeAuthorly::Notify(std::int32_t commandId, std::int32_t kind, std::int32_t progress, std::int32_t current,
                          std::int32_t total)
{
    thread.Run([=, this] {
        Varnis::LAuthorlyCommandResult result(commandId);
        result.result = kind;
        result.progress = progress;
        result.count = current;
        result.total = total;
        std::lock_guard<std::recursive_mutex> hold(notifyLock);
        NotifyResult(observable, result);
    });
}

void FakeAuthorly::NotifyMux(std::int32_t step, std::int32_t code, std::int32_t progress)
{
    thread.Run([=, this] {
        Varnis::LDvdmlMuxResult result(step, code, progress);
        std::lock_guard<std::recursive_mutex> hold(notifyLock);
        NotifyResult(muxObservable, result);
    });
}

void FakeVideoDeviceManager::AddObserver(SKObserver* observer)
{
    observable.addObserver(observer);
}

void FakeVideoDeviceManager::RemoveObserver(SKObserver* observer)
{
    observable.deleteObserverAndWait(observer);
}

void FakeVideoDeviceManager::AddCapturingEventListener(SKSafeEventListener<Varnis::LCapturingEvent>* listener)
{
    events.addListener(listener);
}

void FakeVideoDeviceManager::RemoveCapturingEventListener(SKSafeEventListener<Varnis::LCapturingEvent>* listener)
{
    events.removeListenerAndWait(listener);
}

void FakeVideoDeviceManager::NotifyDevice(std::int32_t kind)
{
    thread.Run([=, this] {
        // The captured kind is const inside this lambda, so its address would not convert to the
        // plain void pointer that update takes.
        std::int32_t code = kind;
        observable.setChanged();
        observable.notifyObservers(&code);
    });
}

void FakeVideoDeviceManager::Fire(const Varnis::LCapturingEvent& event)
{
    // The capture copies the event itself, not the reference, so the caller's object may be gone
    // when the task runs.
    thread.Run([=, this] { events.fireEvent(event); });
}

} // namespace BrevantTest
