#pragma once
// The automatic-mode manager for the GUI programs' tests: every command is
// recorded ("Quickora.Start", ...) and may have a scripted reaction; the
// status request is answered with the status the test set; statuses and
// results reach the observers on the manager's own event thread, in order,
// as the real manager's do. An observer is never removed while a
// notification is inside it.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Brevant/ILQuickoraManager.h"
#include "Brevant/QuickoraResults.h"
#include "Events/WinEvent.h"

namespace Varnis::Testing {

class FakeLedger;

class FakeQuickoraManager final : public ILQuickoraManager {
public:
    explicit FakeQuickoraManager(FakeLedger& ledger);
    ~FakeQuickoraManager() override;

    // What RequestStatus answers; answerStatus false leaves it unanswered.
    void SetStatus(const Quickora::LQuickoraStatus& status);
    void SetAnswerStatus(bool answer);
    // Queues a result for the event thread.
    void Notify(const LQuickoraCommandResult& result);
    // Queues a result with its code, error code and progress.
    void NotifyResult(int code, int errorCode = 0, int progress = 0);
    // Runs on the event thread after the command was recorded.
    void OnCommand(const std::string& command, std::function<void()> reaction);
    // Until everything queued so far reached the observers.
    void WaitIdle();
    int ObserverCount();
    // The title and the file of the last start.
    Varnis::LString LastTitle();
    Varnis::LString LastFile();

    void Start(const Varnis::LString& title) override;
    void StartPlain(const Varnis::LString& title) override;
    void StartFromFile(const Varnis::LString& title, const Varnis::LString& path,
                       const Varnis::LMovieFormat& format) override;
    void Abort() override { Command("Abort"); }
    void Continue() override { Command("Continue"); }
    void Overwrite() override { Command("Overwrite"); }
    void Eject() override { Command("Eject"); }
    void AddObserver(SKObserver* observer) override;
    void RemoveObserver(SKObserver* observer) override;
    void RequestStatus() override;
    void ReportDiscState(int discState) override;
    void ReplyToCamcorder() override { Command("ReplyToCamcorder"); }

private:
    void Command(const std::string& name);
    void Post(std::function<void()> work);
    void Deliver(Varnis::LCommandResult& record);
    void Run();

    FakeLedger& m_ledger;
    std::mutex m_lock;
    std::condition_variable m_changed;
    // The event thread waits for work on the events layer's event, so it
    // takes part in a test's virtual time: busy while it delivers, idle
    // while it waits.
    HANDLE m_workEvent = nullptr;
    std::deque<std::function<void()>> m_work;
    bool m_running = false; // a work item is being run
    bool m_stopping = false;
    std::vector<SKObserver*> m_observers;
    bool m_notifying = false;
    std::map<std::string, std::function<void()>> m_reactions;
    Quickora::LQuickoraStatus m_status;
    bool m_answerStatus = true;
    Varnis::LString m_lastTitle;
    Varnis::LString m_lastFile;
    std::thread m_thread;
};

} // namespace Varnis::Testing
