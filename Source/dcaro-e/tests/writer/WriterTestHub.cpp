/*
 * Replays scripted results to the writer screen and records what the screen asks for. Replay fills
 * a queue and starts the event thread, Run takes results off it one by one, and Notify hands each
 * to the observers. The manager's m_lock guards its queue, observers and flags, and is released
 * while observers run. The log has a lock of its own, because the test's thread and the event
 * thread can both write to it.
 */
#include "WriterTestHub.h"

#include <algorithm>

namespace WriterTest {

void Calls::Add(const std::string& call)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_calls.push_back(call);
}

std::vector<std::string> Calls::All()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_calls;
}

int Calls::Count(const std::string& call)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // The whole string must match, arguments included: "Producer.SelectMenu" does not count an
    // entry "Producer.SelectMenu 1".
    return static_cast<int>(std::count(m_calls.begin(), m_calls.end(), call));
}

void Calls::Clear()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_calls.clear();
}

// The command lands in the field named code, and the parameter named code lands in errorCode.
// Result(44, 0, 40, 1, 2) gives code 44, errorCode 0, value 40, task 1 of 2.
LQuickoraCommandResult Result(int command, int code, int progress, unsigned index, unsigned count)
{
    LQuickoraCommandResult result;
    result.code = command;
    result.errorCode = code;
    result.value = progress;
    result.taskIndex = index;
    result.taskCount = count;
    return result;
}

ScriptedConversionManager::~ScriptedConversionManager()
{
    {
        // Set under the lock, so Run cannot test its wait condition, miss the change and then
        // sleep through the wake-up.
        std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    // Not joinable when Replay was never called. Otherwise the thread must end here, before the
    // members it uses are destroyed.
    if (m_thread.joinable()) m_thread.join();
}

void ScriptedConversionManager::AddObserver(SKObserver* observer)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_calls.Add("Manager.AddObserver");
    m_observers.push_back(observer);
}

void ScriptedConversionManager::RemoveObserver(SKObserver* observer)
{
    // An observer must not call this from inside its own update: m_notifying clears only after
    // update returns, so the wait would not end.
    std::unique_lock<std::mutex> hold(m_lock);
    m_calls.Add("Manager.RemoveObserver");
    // Never while a notification is inside the observer.
    m_wake.wait(hold, [&] { return !m_notifying; });
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

int ScriptedConversionManager::ObserverCount()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<int>(m_observers.size());
}

void ScriptedConversionManager::SetDriveStatuses(std::vector<Varnis::WriterDriveStatus> statuses)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_statuses = std::move(statuses);
}

Varnis::WriterDriveStatus ScriptedConversionManager::GetDriveStatus()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_calls.Add("Manager.GetDriveStatus");
    Varnis::WriterDriveStatus status = m_statuses.front();
    // With answers A and B, the calls return A, B, B and so on. The list needs at least one entry,
    // since front() is read unconditionally.
    if (m_statuses.size() > 1) m_statuses.erase(m_statuses.begin());
    return status;
}

void ScriptedConversionManager::Notify(const LQuickoraCommandResult& result)
{
    std::vector<SKObserver*> observers;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // The copy lets observers run without m_lock, so one may call GetDriveStatus or
        // AddObserver from update. An observer added then first hears the next result.
        observers = m_observers;
        m_notifying = true;
    }
    // The manager reuses its record: observers must copy.
    LQuickoraCommandResult record = result;
    for (SKObserver* observer : observers) observer->update(nullptr, static_cast<Varnis::LCommandResult*>(&record));
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_notifying = false;
    }
    m_wake.notify_all();
}

void ScriptedConversionManager::Replay(std::vector<LQuickoraCommandResult> script)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto& result : script) m_queue.push_back(std::move(result));
    // One thread serves later scripts too. It starts while m_lock is held, so Run waits at its
    // first lock until this method lets go.
    if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
    m_wake.notify_all();
}

void ScriptedConversionManager::Drain()
{
    std::unique_lock<std::mutex> hold(m_lock);
    m_wake.wait(hold, [&] { return m_queue.empty() && !m_notifying; });
}

void ScriptedConversionManager::Run()
{
    for (;;) {
        LQuickoraCommandResult next;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            m_wake.wait(hold, [&] { return m_stop || !m_queue.empty(); });
            // Stopping wins over waiting results: what is still queued at destruction is not
            // played.
            if (m_stop) return;
            next = m_queue.front();
            m_queue.pop_front();
        }
        // Called with the lock released, because Notify takes the same non-recursive mutex.
        Notify(next);
    }
}

void MenuAuthorly::AddObserver(SKObserver* observer)
{
    m_calls.Add("Producer.AddObserver");
    m_observers.push_back(observer);
}

void MenuAuthorly::RemoveObserver(SKObserver* observer)
{
    m_calls.Add("Producer.RemoveObserver");
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

int MenuAuthorly::SelectMenuGroup(const Varnis::ILMenuGroupInformation& group)
{
    m_calls.Add("Producer.SelectMenuGroup " + std::to_string(group.GetType()));
    selectedType = group.GetType();
    return 0;
}

int MenuAuthorly::SelectMenu(int index)
{
    m_calls.Add("Producer.SelectMenu " + std::to_string(index));
    page = index;
    return 0;
}

bool MenuAuthorly::CalculateDiscUsage(unsigned long& megabytes)
{
    megabytes = needed;
    // The usage is reported whether or not it fits, and an exact fit counts: 4300 needed of 4300
    // is true.
    return needed <= capacity;
}

bool MenuAuthorly::FitsOnDisc()
{
    m_calls.Add("Producer.FitsOnDisc");
    return Answer("FitsOnDisc");
}

int MenuAuthorly::FitMoviesToDisc()
{
    m_calls.Add("Producer.FitMoviesToDisc");
    return fitByTranscoding;
}

bool MenuAuthorly::HasEnoughWorkFolderSpace(bool reencode)
{
    // The flag shows in the log only; the answer is the same for both values.
    m_calls.Add(std::string("Producer.HasEnoughWorkFolderSpace ") + (reencode ? "1" : "0"));
    return Answer("HasEnoughWorkFolderSpace");
}

bool MenuAuthorly::HasEnoughWorkFolderSpaceForWriting(bool reencode)
{
    m_calls.Add(std::string("Producer.HasEnoughWorkFolderSpaceForWriting ") + (reencode ? "1" : "0"));
    return Answer("HasEnoughWorkFolderSpaceForWriting");
}

bool TestThemes::GenerateMenu(const Varnis::LString&)
{
    m_calls.Add("Themes.GenerateMenu");
    return generates;
}

WriterTestHub::WriterTestHub() = default;
WriterTestHub::~WriterTestHub() = default;

} // namespace WriterTest
