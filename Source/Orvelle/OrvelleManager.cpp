/*
 * Serves capsule requests one after another on a background worker and tells observers how they
 * went. A request puts its number into a queue; the worker takes it out, opens the capsule through
 * a reader it keeps between requests and runs the import, which notifies through the manager's
 * observable. The worker refers to members of the manager, so the destructor has to wait for its
 * end. The format query bypasses the queue and uses a short-lived thread of its own.
 */
#include <new>

#include "Com/Com.h"
#include "Com/Object.h"
#include "Events/WinEvent.h"
#include "LOrvelleAsyncProperty.h"
#include "OrvelleInternal.h"

namespace Varnis {

namespace {
constexpr int kStackSize = 16384;
constexpr int kLowestPriority = 1;
} // namespace

// ---- Queue ----------------------------------------------------------------------

OrvelleQueue::OrvelleQueue() : m_count(0) { }

void OrvelleQueue::Push(std::uint32_t number)
{
    lock();
    m_numbers.push_back(number);
    unlock();
    // Posted after the entry is in, so a Pop that gets the count finds a number at the front.
    m_count.post();
}

std::uint32_t OrvelleQueue::Pop()
{
    m_count.wait();
    lock();
    const std::uint32_t number = m_numbers.front();
    m_numbers.pop_front();
    unlock();
    return number;
}

void OrvelleQueue::Clear()
{
    lock();
    while (!m_numbers.empty()) {
        // Every entry has its count; the worker may have taken the count
        // of the front one and be on its way to the lock.
        if (!m_count.wait(0)) break;
        // With 5, 6 and 7 queued and one count already taken by the worker, two counts remain: 5
        // and 6 go, and the worker gets 7.
        m_numbers.pop_front();
    }
    unlock();
}

// ---- Worker ------------------------------------------------------------------------

OrvelleThread::OrvelleThread(OrvelleQueue& queue, OrvelleObservable& observable)
    : SKThread(kStackSize), m_queue(queue), m_observable(observable)
{
}

OrvelleThread::~OrvelleThread()
{
    // Set on destruction, so the manager's wait also ends when run() gave up early. The manager
    // closes the handle.
    if (m_ended) SetEvent(m_ended);
}

HANDLE OrvelleThread::Launch(HANDLE cancel)
{
    HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!ended) return nullptr;
    m_ended = ended;
    m_cancel = cancel;
    setJoinable(false);
    setPriority(kLowestPriority);
    start();
    // The local is returned because the running worker may be destroyed before this line is
    // reached.
    return ended;
}

void OrvelleThread::run()
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return;
    // The reader is a local of Serve, so its COM interfaces are released before CoUninitialize.
    Serve();
    CoUninitialize();
}

namespace {

// Errors with no capsule to name go out under a fresh capsule numbered 0; if it cannot be
// allocated, nothing is sent.
void notifyPlaceholder(OrvelleObservable& observable, unsigned long code)
{
    const Discaro::Com::Ptr<Orvelle> placeholder(CreateUnnamedOrvelle());
    if (placeholder) observable.NotifyError(*placeholder.Get(), code);
}

} // namespace

// The store may be missing, or go away in the middle of a request: each
// request then ends with one error, and the next one reaches for a store
// afresh, so that the worker serves the manager for its whole life.
void OrvelleThread::Serve()
{
    std::unique_ptr<OrvelleReader> reader;
    for (;;) {
        const std::uint32_t number = m_queue.Pop();
        if (number == 0) break;
        if (!reader) {
            try {
                reader = std::make_unique<OrvelleReader>();
            } catch (const std::exception&) {
                notifyPlaceholder(m_observable, LOrvelleAsyncProperty::VCR_ERROR_OPEN_FAILED);
                continue;
            }
        }
        try {
            const unsigned long opened = reader->Open(number);
            if (opened != LOrvelleAsyncProperty::VCR_ERROR_SUCCESS) {
                notifyPlaceholder(m_observable, opened);
                continue;
            }
            // Only the notifications are wanted here: the capsule goes at once.
            Discaro::Com::Ptr<Orvelle>(AcquireOrvelle(*reader, m_observable, m_cancel)).Reset();
            reader->Close();
        } catch (const OrvelleComError& e) {
            reader.reset();
            // An error that observers have already had is not sent twice. Going through 32 bits
            // prevents sign extension: where unsigned long has 64 bits, E_FAIL stays 0x80004005
            // instead of 0xFFFFFFFF80004005.
            if (!e.Reported()) notifyPlaceholder(m_observable, static_cast<std::uint32_t>(e.Code()));
        } catch (const std::exception&) {
            reader.reset();
            notifyPlaceholder(m_observable, static_cast<std::uint32_t>(E_FAIL));
        }
    }
}

// ---- Manager ------------------------------------------------------------------------

OrvelleManager::OrvelleManager()
{
    m_cancel = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    OrvelleThread* worker = new (std::nothrow) OrvelleThread(m_queue, m_observable);
    if (worker) {
        m_ended = worker->Launch(m_cancel);
        if (!m_ended) delete worker;
    }
}

OrvelleManager::~OrvelleManager()
{
    // Comes before the 0, which its Clear could otherwise remove. The wait in turn comes before
    // the handles are closed, because a running import still uses the cancel event.
    CancelAll();
    m_queue.Push(0);
    if (m_ended) {
        WaitForSingleObject(m_ended, INFINITE);
        CloseHandle(m_ended);
    }
    if (m_cancel) CloseHandle(m_cancel);
    ClearGrabbedFiles();
}

void OrvelleManager::Release() { delete this; }
void OrvelleManager::AddObserver(SKObserver* observer) { m_observable.AddObserver(observer); }
void OrvelleManager::RemoveObserver(SKObserver* observer) { m_observable.RemoveObserver(observer); }

void OrvelleManager::Request(unsigned long capsuleNo)
{
    if (capsuleNo == 0) return; // 0 is the worker's stop value, never a capsule
    // The event is manual-reset, so one set by an earlier CancelAll would cancel this request too.
    ResetEvent(m_cancel);
    m_queue.Push(static_cast<std::uint32_t>(capsuleNo));
}

void OrvelleManager::CancelAll()
{
    m_queue.Clear();
    SetEvent(m_cancel);
}

// The namespace is spelled out because the bare name would call this method again.
void OrvelleManager::SetMpeg1Allowed(bool allowed) { Varnis::SetMpeg1Allowed(allowed); }
bool OrvelleManager::IsMpeg1Allowed() { return Varnis::IsMpeg1Allowed(); }
void OrvelleManager::SetMpeg2Allowed(bool allowed) { Varnis::SetMpeg2Allowed(allowed); }
bool OrvelleManager::IsMpeg2Allowed() { return Varnis::IsMpeg2Allowed(); }

int OrvelleManager::GetFormat(unsigned long capsuleNo)
{
    // Lives on this stack while the other thread writes to it, so join() must come before the
    // result is read. Failures leave it 0.
    FormatAcquisitor acquisitor(capsuleNo);
    SKThread* thread = new (std::nothrow) SKThread(&acquisitor, kStackSize);
    if (!thread) return 0;
    thread->start();
    thread->join();
    return acquisitor.Result();
}

void OrvelleManager::FormatAcquisitor::run()
{
    m_format = 0;
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return;
    try {
        OrvelleReader reader;
        if (reader.Open(m_number) == LOrvelleAsyncProperty::VCR_ERROR_SUCCESS) {
            if (reader.IsMpeg1())
                m_format = 1;
            else if (reader.IsMpeg2())
                m_format = 2;
        }
    } catch (const OrvelleComError&) {
        // The store cannot tell: unknown.
    }
    CoUninitialize();
}

ILOrvelleManager* CreateOrvelleManager()
{
    try {
        return new (std::nothrow) OrvelleManager;
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace Varnis
