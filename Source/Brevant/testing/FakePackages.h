#pragma once
// Scripted stand-ins for the packages the automatic mode observes. Each
// notifies its observers from a thread of its own, in the order the test
// scripted, as the real packages do from their worker threads.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Authorly/ILAuthorly.h"
#include "Authorly/ILAuthorlyObservable.h"
#include "Cutlane/ILCutlane.h"
#include "Cutlane/ILCutlaneObservable.h"
#include "Pfsrc/SKEvent.h"
#include "Pfsrc/SKObservable.h"
#include "Photarch/ILPhotarch.h"
#include "Photarch/ILPhotarchObservable.h"
#include "Tapewell/ILVideoDeviceManager.h"

namespace BrevantTest {

// A worker thread that runs what it is given, one task after another.
class ScriptThread {
public:
    ScriptThread();
    ~ScriptThread();
    ScriptThread(const ScriptThread&) = delete;
    ScriptThread& operator=(const ScriptThread&) = delete;

    void Run(std::function<void()> task);
    // Returns once every task given so far has run.
    void Drain();
    std::thread::id Id() const { return m_thread.get_id(); }

private:
    void Loop();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_busy = false;
    bool m_quit = false;
    std::thread m_thread;
};

// A failed file of a movie result: its path and error code.
using ErrorFile = std::pair<std::u16string, int>;

class FakeCutlane : public Varnis::ILCutlane {
public:
    void AddObserver(SKObserver* observer) override;
    void RemoveObserver(SKObserver* observer) override;
    // An LMovieCommandResult with these fields, from the package's thread.
    void Notify(std::int32_t commandId, std::int32_t resultCode, std::int32_t value1 = 0, std::int32_t value2 = 0,
                std::vector<ErrorFile> errorFiles = {});
    Varnis::ILCutlaneObservable observable;
    ScriptThread thread; // last: ends before what its tasks use
};

class FakePhotarch : public Varnis::ILPhotarch {
public:
    void AddObserver(SKObserver* observer) override;
    void RemoveObserver(SKObserver* observer) override;
    void Notify(std::int32_t commandId, std::int32_t state, std::uint32_t progress);
    Varnis::ILPhotarchObservable observable;
    ScriptThread thread;
};

// The producer; its multiplexer's observers go to the given observable (a
// real multiplexer's list, say) or to the fake's own.
class FakeAuthorly : public Varnis::ILAuthorly {
public:
    FakeAuthorly() = default;
    explicit FakeAuthorly(std::function<void(SKObserver*, bool)> muxObservers) : m_muxObservers(std::move(muxObservers))
    {
    }
    void AddObserver(SKObserver* observer) override;
    void RemoveObserver(SKObserver* observer) override;
    void AddDvdmlMuxObserver(SKObserver* observer) override;
    void RemoveDvdmlMuxObserver(SKObserver* observer) override;
    // An LAuthorlyCommandResult {command, kind, progress, current, total}.
    void Notify(std::int32_t commandId, std::int32_t kind, std::int32_t progress = 0, std::int32_t current = 0,
                std::int32_t total = 0);
    // An LDvdmlMuxResult {step, code, progress} to the multiplexer's observers.
    void NotifyMux(std::int32_t step, std::int32_t code, std::int32_t progress = 0);
    Varnis::ILAuthorlyObservable observable;
    SKObservable muxObservable;

private:
    std::function<void(SKObserver*, bool)> m_muxObservers;

public:
    ScriptThread thread;
};

class FakeVideoDeviceManager : public Varnis::ILVideoDeviceManager {
public:
    void AddObserver(SKObserver* observer) override;
    void RemoveObserver(SKObserver* observer) override;
    void AddCapturingEventListener(SKSafeEventListener<Varnis::LCapturingEvent>* listener) override;
    void RemoveCapturingEventListener(SKSafeEventListener<Varnis::LCapturingEvent>* listener) override;
    // A device notification: a pointer to a 32-bit kind.
    void NotifyDevice(std::int32_t kind);
    // A capture event, fired on the package's thread.
    void Fire(const Varnis::LCapturingEvent& event);
    SKObservable observable;
    SKSafeEventSource<Varnis::LCapturingEvent> events;
    ScriptThread thread;
};

} // namespace BrevantTest
