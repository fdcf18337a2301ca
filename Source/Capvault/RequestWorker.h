#pragma once
// A thread with a queue of requests (category, code, a value, a data block
// the request owns, and an optional completion), running one request at a
// time. The owner supplies Fetch (which may wait and may make up requests
// of its own) and Dispatch; a caller that waits for its request gets the
// result Dispatch completed it with. Category 0xFFFFFFFF ends the thread.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "Base/WinTypes.h"

namespace Capvault {

inline constexpr std::uint32_t kEndCategory = 0xFFFFFFFFu;

struct Request {
    std::uint32_t category = 0;
    std::uint32_t code = 0;
    std::uintptr_t value = 0;
    std::shared_ptr<void> data;
    // Set by Call: the event its caller waits on.
    HANDLE completion = nullptr;
};

// A merge of queued closes (codes 3 and 5) and reopens (4 and 6), asked
// about them in queue order: the first is kept; after a kept close every
// later one goes, and a later reopen goes when any was kept. Other codes are
// kept.
class CloseReopenMerge {
public:
    bool Keep(std::uint32_t code)
    {
        if (code < 3 || code > 6) return true;
        const bool close = code == 3 || code == 5;
        if (m_keptClose || (m_keptAny && !close)) return false;
        m_keptAny = true;
        m_keptClose = close;
        return true;
    }

private:
    bool m_keptAny = false;
    bool m_keptClose = false;
};

class RequestWorker {
public:
    RequestWorker();
    virtual ~RequestWorker();
    RequestWorker(const RequestWorker&) = delete;
    RequestWorker& operator=(const RequestWorker&) = delete;

    // Makes the thread; false when it cannot.
    bool Start();
    // Posts the end request, waits for the thread and completes what is
    // still queued, and whatever comes later, with E_FAIL, so that no caller
    // is left waiting.
    void Stop();

    void Post(Request request);
    // Posts and waits for Dispatch's result (E_FAIL when the worker ended
    // first).
    HRESULT Call(Request request);

protected:
    // The next request to run (called on the worker thread).
    virtual Request Fetch() = 0;
    // Runs one request; true ends the thread.
    virtual bool Dispatch(Request& request) = 0;

    // For Fetch: takes the first queued request. Of the queued requests for
    // which `merge` holds only the first stays; the others are completed
    // with E_FAIL and dropped.
    bool TakeNext(Request& out, const std::function<bool(const Request&)>& merge = {});
    // For Fetch: takes the first queued request after asking `keep` about
    // every queued request in order; those it refuses are completed with
    // E_FAIL and dropped.
    bool TakeNextKeeping(Request& out, const std::function<bool(const Request&)>& keep);
    // For the Fetch of a worker that talks to a device: the first queued
    // request, else after a wait of at most 100 ms (polling) or without
    // limit, a queued one or the made-up one; any request but the end comes
    // at least 100 ms after the call.
    Request TakePaced(bool polling, const std::function<Request()>& madeUp);
    // Set whenever a request is posted (auto-reset).
    HANDLE Wake() const { return m_wake; }
    std::size_t Queued();
    // Hands the result to the request's waiting caller, if any.
    void Complete(Request& request, HRESULT result);

private:
    static DWORD Thread(void* self);

    std::mutex m_lock;
    std::deque<Request> m_queue;
    std::map<HANDLE, HRESULT> m_results;
    bool m_stopped = false; // requests posted after the end are answered at once
    HANDLE m_wake = nullptr;
    HANDLE m_thread = nullptr;
};

} // namespace Capvault
