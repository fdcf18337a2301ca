/*
 * Runs requests on a worker thread and lets callers post them or wait for their result. Post
 * queues a request and signals the wake event; the thread loops over Fetch and Dispatch, and the
 * take methods pull from the queue. A waiting caller is identified by its completion event, under
 * which Complete files the result for Call to collect. One lock guards the queue, the results and
 * the stopped flag.
 */
#include "RequestWorker.h"

#include "Com/Com.h"
#include "Events/Clock.h"
#include "Events/WinEvent.h"
#include "Events/WinThread.h"

#include <vector>

namespace Capvault {

// Auto-reset: several posts may leave a single signal, so a taker must look in the queue before it
// waits.
RequestWorker::RequestWorker() : m_wake(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{ }

RequestWorker::~RequestWorker()
{
    Stop();
    if (m_wake) CloseHandle(m_wake);
}

bool RequestWorker::Start()
{
    if (m_thread) return true;
    if (!m_wake) return false;
    m_thread = CreateThread(nullptr, 0, &RequestWorker::Thread, this, 0, nullptr);
    return m_thread != nullptr;
}

// Must not run on the worker thread, which would then wait for its own end.
void RequestWorker::Stop()
{
    if (m_thread) {
        Request end;
        end.category = kEndCategory;
        Post(std::move(end));
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
        m_thread = nullptr;
    }
    std::deque<Request> left;
    {
        std::lock_guard hold(m_lock);
        m_stopped = true;
        left.swap(m_queue);
    }
    // Done after the lock is released, since Complete takes it too.
    for (Request& r : left) Complete(r, E_FAIL);
}

void RequestWorker::Post(Request request)
{
    {
        std::lock_guard hold(m_lock);
        if (!m_stopped) {
            m_queue.push_back(std::move(request));
            // Moving a raw handle leaves it in the source; without this line the Complete below
            // would answer a request that is still queued.
            request.completion = nullptr;
        }
    }
    Complete(request, E_FAIL);
    SetEvent(m_wake);
}

std::size_t RequestWorker::Queued()
{
    std::lock_guard hold(m_lock);
    return m_queue.size();
}

// Blocks until the request is completed, so calling it from the worker thread would hang.
HRESULT RequestWorker::Call(Request request)
{
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!done) return E_OUTOFMEMORY;
    request.completion = done;
    Post(std::move(request));
    WaitForSingleObject(done, INFINITE);
    HRESULT result = E_FAIL;
    {
        std::lock_guard hold(m_lock);
        auto it = m_results.find(done);
        if (it != m_results.end()) {
            result = it->second;
            m_results.erase(it);
        }
    }
    // Closed only after the result is erased, so a later event that reuses the handle value finds
    // no stale entry.
    CloseHandle(done);
    return result;
}

// Keeps the first queued request that merge matches and drops the later ones. With A1 B A2 and a
// merge matching A, A1 is taken, B stays and A2 is answered with E_FAIL.
bool RequestWorker::TakeNext(Request& out, const std::function<bool(const Request&)>& merge)
{
    if (!merge) return TakeNextKeeping(out, {});
    bool kept = false;
    return TakeNextKeeping(out, [&](const Request& q) {
        if (!merge(q)) return true;
        if (kept) return false;
        kept = true;
        return true;
    });
}

bool RequestWorker::TakeNextKeeping(Request& out, const std::function<bool(const Request&)>& keep)
{
    // A vector: an empty one costs nothing, and most calls drop nothing
    // (a polling worker takes twice every 100 ms).
    std::vector<Request> dropped;
    {
        std::lock_guard hold(m_lock);
        if (keep) {
            for (auto it = m_queue.begin(); it != m_queue.end();) {
                if (keep(*it)) {
                    ++it;
                } else {
                    dropped.push_back(std::move(*it));
                    it = m_queue.erase(it);
                }
            }
        }
        if (!m_queue.empty()) {
            out = std::move(m_queue.front());
            m_queue.pop_front();
        } else {
            out = Request{};
            // Category 0 stands for an empty queue, so no real request may use it.
            out.category = 0;
        }
    }
    // A dropped request's caller would otherwise wait for ever.
    for (Request& r : dropped) Complete(r, E_FAIL);
    return out.category != 0;
}

Request RequestWorker::TakePaced(bool polling, const std::function<Request()>& madeUp)
{
    const DWORD start = GetTickCount();
    Request r;
    if (!TakeNext(r)) {
        WaitForSingleObject(Wake(), polling ? 100 : INFINITE);
        if (!TakeNext(r)) r = madeUp();
    }
    if (r.category != kEndCategory) {
        // Unsigned subtraction survives the tick counter's wrap. A turn that took 30 ms sleeps 70
        // more; the end request skips this, so Stop is not held up.
        const DWORD spent = GetTickCount() - start;
        if (spent < 100) Sleep(100 - spent);
    }
    return r;
}

void RequestWorker::Complete(Request& request, HRESULT result)
{
    if (!request.completion) return;
    HANDLE done = request.completion;
    // Cleared so that a second Complete on the same request does nothing.
    request.completion = nullptr;
    {
        std::lock_guard hold(m_lock);
        // Stored before the event is set, or the woken caller could find no result.
        m_results[done] = result;
    }
    SetEvent(done);
}

DWORD RequestWorker::Thread(void* argument)
{
    auto* self = static_cast<RequestWorker*>(argument);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (;;) {
        Request request = self->Fetch();
        const bool end = self->Dispatch(request);
        // Answers a request that Dispatch left open; one already completed is unaffected.
        self->Complete(request, E_FAIL);
        if (end) break;
    }
    CoUninitialize();
    return 0;
}

} // namespace Capvault
