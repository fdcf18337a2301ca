/*
 * Turns calls on the fake into ledger entries and work items that one thread runs in the order
 * they were queued. Command, Notify and RequestStatus queue through Post; Run takes items off
 * m_work and calls them with m_lock released, and Deliver, called from such items, passes a record
 * to the observers. m_changed signals the other way: WaitIdle waits on it for an empty queue,
 * RemoveObserver for the end of a notification. The constructor returns once the thread has joined
 * the clock, and the destructor lets the thread finish the queue first.
 */
#include "Hubward/testing/FakeQuickoraManager.h"

#include <algorithm>
#include <future>

#include "Hubward/testing/FakeHubward.h"
#include "Events/Clock.h"
#include "Pfsrc/SKObservable.h"

namespace Varnis::Testing {

FakeQuickoraManager::FakeQuickoraManager(FakeLedger& ledger) : m_ledger(ledger)
{
    m_status.writerAvailable = true;
    m_status.driveFound = true;
    m_status.discState = 2;
    m_status.camcorderConnected = true;
    m_status.playbackMode = true;
    m_workEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The thread takes part in the clock before anyone can wait for it, so
    // virtual time never jumps past a command it has not yet seen.
    std::promise<void> joined;
    std::future<void> ready = joined.get_future();
    m_thread = std::thread([this, &joined] {
        Discaro::Events::Clock::JoinThread();
        joined.set_value();
        Run();
        Discaro::Events::Clock::LeaveThread();
    });
    // The thread holds a reference to joined, a local, so the constructor must not return before
    // set_value.
    ready.wait();
}

// Items still queued run before the thread ends, so registered observers must outlive this call.
FakeQuickoraManager::~FakeQuickoraManager()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopping = true;
    }
    SetEvent(m_workEvent);
    m_thread.join();
    CloseHandle(m_workEvent);
}

void FakeQuickoraManager::Run()
{
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        // The event may be set with nothing queued: a Post during work() sets it, Run takes that
        // item without waiting, and the next wait returns at once to an empty queue.
        while (!m_stopping && m_work.empty()) {
            hold.unlock();
            WaitForSingleObject(m_workEvent, INFINITE);
            hold.lock();
        }
        if (m_work.empty()) return;
        std::function<void()> work = std::move(m_work.front());
        m_work.pop_front();
        // Set under the same lock as the pop, so WaitIdle never sees an empty queue while an item
        // is still to run.
        m_running = true;
        hold.unlock();
        work();
        hold.lock();
        m_running = false;
        m_changed.notify_all();
    }
}

void FakeQuickoraManager::Post(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_work.push_back(std::move(work));
    }
    SetEvent(m_workEvent);
}

// Must not be called from a work item: m_running stays true until that item returns.
void FakeQuickoraManager::WaitIdle()
{
    std::unique_lock<std::mutex> hold(m_lock);
    m_changed.wait(hold, [&] { return m_work.empty() && !m_running; });
}

void FakeQuickoraManager::Deliver(Varnis::LCommandResult& record)
{
    std::vector<SKObserver*> observers;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        observers = m_observers;
        // Raised together with the copy of the list, so RemoveObserver either comes before the
        // copy or waits until the loop is over. An update must therefore not call RemoveObserver
        // itself.
        m_notifying = true;
    }
    for (SKObserver* observer : observers) observer->update(nullptr, &record);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_notifying = false;
    }
    m_changed.notify_all();
}

void FakeQuickoraManager::SetStatus(const Quickora::LQuickoraStatus& status)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_status = status;
}

void FakeQuickoraManager::SetAnswerStatus(bool answer)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_answerStatus = answer;
}

void FakeQuickoraManager::Notify(const LQuickoraCommandResult& result)
{
    Post([this, result] {
        LQuickoraCommandResult copy(result);
        Deliver(copy);
    });
}

void FakeQuickoraManager::NotifyResult(int code, int errorCode, int progress)
{
    LQuickoraCommandResult result;
    result.code = code;
    result.errorCode = errorCode;
    result.value = progress;
    Notify(result);
}

// The key has no "Quickora." prefix, as in "Start". A second call for the same command replaces
// the reaction, and an empty function turns it off.
void FakeQuickoraManager::OnCommand(const std::string& command, std::function<void()> reaction)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_reactions[command] = std::move(reaction);
}

void FakeQuickoraManager::Command(const std::string& name)
{
    m_ledger.Record("Quickora." + name);
    std::function<void()> reaction;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_reactions.find(name);
        if (it != m_reactions.end()) reaction = it->second;
    }
    if (reaction) Post(reaction);
}

int FakeQuickoraManager::ObserverCount()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<int>(m_observers.size());
}

Varnis::LString FakeQuickoraManager::LastTitle()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_lastTitle;
}

Varnis::LString FakeQuickoraManager::LastFile()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_lastFile;
}

void FakeQuickoraManager::Start(const Varnis::LString& title)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Stored before Command queues the reaction, so a reaction that reads LastTitle finds this
        // title.
        m_lastTitle = title;
    }
    Command("Start");
}

void FakeQuickoraManager::StartPlain(const Varnis::LString& title)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_lastTitle = title;
    }
    Command("StartPlain");
}

void FakeQuickoraManager::StartFromFile(const Varnis::LString& title, const Varnis::LString& path,
                                        const Varnis::LMovieFormat&)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_lastTitle = title;
        m_lastFile = path;
    }
    Command("StartFromFile");
}

void FakeQuickoraManager::AddObserver(SKObserver* observer)
{
    m_ledger.Record("Quickora.AddObserver");
    std::lock_guard<std::mutex> hold(m_lock);
    m_observers.push_back(observer);
}

void FakeQuickoraManager::RemoveObserver(SKObserver* observer)
{
    m_ledger.Record("Quickora.RemoveObserver");
    std::unique_lock<std::mutex> hold(m_lock);
    m_changed.wait(hold, [&] { return !m_notifying; });
    // Removes every entry of an observer that was added more than once.
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

void FakeQuickoraManager::RequestStatus()
{
    m_ledger.Record("Quickora.RequestStatus");
    // The status is read when the item runs, so a SetStatus made after the request but before that
    // point still counts.
    Post([this] {
        Quickora::LQuickoraStatus status;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (!m_answerStatus) return;
            status = m_status;
        }
        Deliver(status);
    });
}

void FakeQuickoraManager::ReportDiscState(int discState)
{
    m_ledger.Record("Quickora.ReportDiscState " + std::to_string(discState));
}

} // namespace Varnis::Testing
