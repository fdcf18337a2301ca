/*
 * Runs the writer manager against an engine the test supplies and keeps what it reports.
 * ManagerFixture installs the engine before Make builds a manager on it and attaches the Recorder.
 * The manager's results then reach Recorder::update, on whichever thread sends them, and are
 * stored as Notes under one lock, which the test reads with Notes or waits on with WaitFor.
 * Teardown detaches the recorder, destroys the manager and then puts the previous engine back.
 */
#pragma once
// The writer manager over an installed engine, with an observer that keeps
// every notification and the thread it came on.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Burn/BurnEngine.h"
#include "Burnell/BurnellTesting.h"
#include "Burnell/ILBurnellManager.h"
#include "Taskry/ILTaskryManager.h"
#include "Keelform/NullDvdStructManager.h"

namespace BurnellTest {

struct Note {
    int commandId;
    int status;
    int progress;
    std::thread::id thread{};
    // The thread is left out, so a test can write an expected note as three numbers and match one
    // that came on another thread.
    bool operator==(const Note& o) const
    {
        return commandId == o.commandId && status == o.status && progress == o.progress;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Note& n)
{
    return out << "{" << n.commandId << ", " << n.status << ", " << n.progress << "}";
}

class Recorder : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        // The fields are copied out here, so a note does not depend on how long the sender keeps
        // its result object.
        const auto* r = static_cast<const Varnis::LBurnellCommandResult*>(argument);
        std::lock_guard<std::mutex> hold(lock);
        notes.push_back({r->commandId, r->status, r->progress, std::this_thread::get_id()});
        changed.notify_all();
    }
    std::vector<Note> Notes()
    {
        std::lock_guard<std::mutex> hold(lock);
        return notes;
    }
    // Waits (up to 20 s) until a note matches.
    bool WaitFor(const std::function<bool(const Note&)>& match)
    {
        // Looks through the notes kept since the last Clear, so one that arrived before the call
        // counts at once. The match runs with the lock held and must not call back into the
        // recorder, because the mutex is not recursive.
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(20), [&] {
            for (const Note& n : notes)
                if (match(n)) return true;
            return false;
        });
    }
    bool WaitFor(int commandId, int status)
    {
        return WaitFor([=](const Note& n) { return n.commandId == commandId && n.status == status; });
    }
    void Clear()
    {
        std::lock_guard<std::mutex> hold(lock);
        notes.clear();
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Note> notes;
};

// Installs the engine for the fixture's life; polls run every 10 ms.
class ManagerFixture {
public:
    explicit ManagerFixture(Discaro::Burn::IBurnEngine* engine)
        : previous(Discaro::Burn::InstallEngine(engine)), taskry(Varnis::CreateTaskryManager())
    {
        Varnis::BurnellTesting::SetPollPeriod(10);
    }
    ~ManagerFixture()
    {
        if (manager) {
            manager->RemoveObserver(&recorder);
            manager.reset();
        }
        Discaro::Burn::InstallEngine(previous);
    }
    ILBurnellManager& Make()
    {
        manager.reset(Varnis::CreateBurnellManager(*taskry, model));
        manager->AddObserver(&recorder);
        return *manager;
    }
    ILBurnellManager& Manager() { return *manager; }

    Recorder recorder;

private:
    Discaro::Burn::IBurnEngine* previous;
    std::unique_ptr<ILTaskryManager> taskry;
    Varnis::NullDvdStructManager model;
    std::unique_ptr<ILBurnellManager> manager;
};

} // namespace BurnellTest
