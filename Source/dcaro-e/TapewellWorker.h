#pragma once
// The capture screen's worker: one thread that runs every blocking call of
// the device manager, one numbered command after another. Callers on any
// thread hand a command over and wait a bounded time for that very command;
// a command that outlasts its caller's wait still runs, and its late end
// answers nobody else. Ending the worker waits for the command under way,
// so nothing the commands touch goes while one runs.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace Varnis {

class TapewellWorker {
public:
    // `perform` runs each command on the worker; `finish` runs there once
    // when the worker is asked to end.
    TapewellWorker(std::function<void(int)> perform, std::function<void()> finish);
    ~TapewellWorker();
    TapewellWorker(const TapewellWorker&) = delete;
    TapewellWorker& operator=(const TapewellWorker&) = delete;

    // Starts the thread unless it runs; false when it cannot be started.
    bool Start();
    // Queues the command (starting the worker) and waits up to `wait` for
    // it; true when it was done with in that time (run, or dropped by an
    // ending worker).
    bool Run(int command, std::chrono::milliseconds wait = std::chrono::milliseconds(30000));
    // Asks the worker to end after the command under way (queued ones are
    // dropped) and waits up to `wait`; true when it ended. A stopped worker
    // takes no further commands.
    bool Stop(std::chrono::milliseconds wait = std::chrono::milliseconds(30000));
    // Waits without limit for a worker asked to end.
    void Join();
    bool IsRunning() const;

private:
    struct Job {
        int command = 0;
        bool done = false;
    };
    void Loop();

    std::function<void(int)> m_perform;
    std::function<void()> m_finish;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<std::shared_ptr<Job>> m_queue;
    bool m_quit = false;
    bool m_closed = false;
    bool m_ended = false;
    std::thread m_thread;
};

} // namespace Varnis
