/*
 * Commands pass from callers to one worker thread through m_queue. Run adds a job and sleeps on
 * m_done until that job's own flag is set; Loop sleeps on m_wake, takes jobs in order and sets the
 * flags. m_lock guards the queue, the flags and the thread handle. Stop closes the worker for good
 * and Join then waits for the thread.
 */
#include "TapewellWorker.h"

#include "Com/Com.h"

namespace Varnis {

TapewellWorker::TapewellWorker(std::function<void(int)> perform, std::function<void()> finish)
    : m_perform(std::move(perform)), m_finish(std::move(finish))
{
}

TapewellWorker::~TapewellWorker()
{
    // With no wait this only posts the request; the unlimited wait is Join's.
    Stop(std::chrono::milliseconds(0));
    Join();
}

bool TapewellWorker::IsRunning() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_thread.joinable() && !m_ended;
}

bool TapewellWorker::Start()
{
    std::unique_lock<std::mutex> hold(m_lock);
    if (m_closed) return false;
    if (m_thread.joinable()) {
        if (!m_ended) return true;
        // An ended worker is collected before a new one starts.
        std::thread old = std::move(m_thread);
        hold.unlock();
        old.join();
        hold.lock();
        // The lock was open during the join, so another caller may have started a thread
        // meanwhile.
        if (m_thread.joinable()) return true;
    }
    m_quit = false;
    m_ended = false;
    try {
        m_thread = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool TapewellWorker::Run(int command, std::chrono::milliseconds wait)
{
    if (!Start()) return false;
    auto job = std::make_shared<Job>();
    job->command = command;
    std::unique_lock<std::mutex> hold(m_lock);
    if (m_closed) return false;
    // The queue shares ownership, so the job outlives a caller whose wait ran out.
    m_queue.push_back(job);
    m_wake.notify_one();
    return m_done.wait_for(hold, wait, [&] { return job->done; });
}

bool TapewellWorker::Stop(std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> hold(m_lock);
    m_closed = true;
    if (!m_thread.joinable()) return true;
    m_quit = true;
    m_wake.notify_one();
    return m_done.wait_for(hold, wait, [&] { return m_ended; });
}

void TapewellWorker::Join()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Taken out under the lock but joined without it, because Loop needs m_lock to end.
        thread = std::move(m_thread);
    }
    if (thread.joinable()) thread.join();
}

void TapewellWorker::Loop()
{
    // The capture plug-ins are COM objects of the multithreaded apartment.
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    std::unique_lock<std::mutex> hold(m_lock);
    // If COM refuses the thread, the loop is skipped, queued jobs are answered unrun, and the next
    // Start may try a fresh thread.
    while (com) {
        m_wake.wait(hold, [&] { return m_quit || !m_queue.empty(); });
        if (m_quit) break;
        std::shared_ptr<Job> job = m_queue.front();
        m_queue.pop_front();
        // Open during the command, so callers can still queue jobs or ask for the end.
        hold.unlock();
        m_perform(job->command);
        hold.lock();
        job->done = true;
        m_done.notify_all();
    }
    // Commands that never ran answer their callers at once.
    for (const std::shared_ptr<Job>& job : m_queue) job->done = true;
    m_queue.clear();
    hold.unlock();
    if (com) {
        // Runs before CoUninitialize, while the thread's COM apartment still exists.
        m_finish();
        CoUninitialize();
    }
    hold.lock();
    m_ended = true;
    m_done.notify_all();
}

} // namespace Varnis
