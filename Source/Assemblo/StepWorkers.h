#pragma once
// The BITGEN steps' worker threads. Each step runs on a thread of its own
// with its own stop event; the server thread waits for the group while it
// keeps taking its messages ("quit" or "close" stops every worker), and a
// watcher thread serves the stop channel, through which another process can
// stop the group. Stops are cooperative: a worker still running 10 s after
// its stop is reported and left to end on its own, and the server then
// leaves after the current build. Each worker's result is kept.
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BuildReporter.h"
#include "Events/WinEvent.h"

namespace Assemblo {

// One side of the build's stop channel, as the watcher uses it. The codes of
// Send and Receive: 0 done, 1 closed here, 2 timeout, 3 the other side has
// gone, 4 too long, -1 the wait failed.
class StopChannelEndpoint {
public:
    virtual ~StopChannelEndpoint();
    virtual bool Connect(const std::string& name, std::size_t capacity, unsigned timeoutMs) = 0;
    virtual int Send(const void* data, std::size_t length, unsigned timeoutMs) = 0;
    virtual int Receive(void* buffer, std::size_t length, unsigned timeoutMs) = 0;
    virtual void Disconnect() = 0;
};
using StopChannelFactory = std::unique_ptr<StopChannelEndpoint> (*)();
// Without a factory the watcher serves the user's shared-memory stop
// channel (Ipc/SharedMemoryChannel.h); tests give their own endpoints.
void SetStopChannelFactory(StopChannelFactory factory);

inline constexpr char kStopChannelName[] = "_Mirel-DVDSharedMemory_";
inline constexpr std::size_t kStopChannelCapacity = 256;

// Set once a worker outlived its stop: the server must not serve on.
bool ServerMustExit();

class StepWorkerGroup {
public:
    struct WaitResult {
        bool interrupted = false; // "quit" or "close" arrived
        bool failed = false; // a worker's step failed or was stopped
        HRESULT failure = S_OK; // the first such result
    };

    explicit StepWorkerGroup(BuildReporter& reporter);
    ~StepWorkerGroup();
    StepWorkerGroup(const StepWorkerGroup&) = delete;
    StepWorkerGroup& operator=(const StepWorkerGroup&) = delete;

    bool CreateWorker(const std::u16string& progId, const std::u16string& method, const std::u16string& parameters,
                      IMirelCall* callback);
    void StartWatcher();
    // Takes the messages of the calling thread's MessageLoop when it has
    // one, else those of the server program's serving loop.
    WaitResult WaitForWorkers();
    void StopAll();
    void Destroy();

    // How long a stopped worker or the watcher may take to end (tests shorten it).
    static void SetStopGrace(unsigned milliseconds);

private:
    struct Worker;
    void Record(HRESULT hr);
    void Watch();

    BuildReporter& m_reporter;
    HANDLE m_stopAll = nullptr;
    HANDLE m_quitWatcher = nullptr;
    HANDLE m_watcherEnded = nullptr;
    std::mutex m_lock;
    std::vector<std::shared_ptr<Worker>> m_workers;
    std::thread m_watcher;
    bool m_watcherStarted = false;
    bool m_destroyed = false;
    std::mutex m_resultLock;
    WaitResult m_result;
};

} // namespace Assemblo
