// Locks, events, worker threads, reference counting, samples and allocators.
#include "BaseClasses.h"

#include "Com/Com.h"
#include "Events/Clock.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------- events

void CAMEvent::Set()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_set = true;
    }
    // Every waiter is woken, but an auto-reset event still lets only one through: the first to
    // retake the mutex clears m_set in Wait, and the others find it false and sleep again.
    m_cv.notify_all();
}

void CAMEvent::Reset()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_set = false;
}

// Returns true if the event was set and false only when the time ran out. The predicate form of
// the waits absorbs spurious wakes.
bool CAMEvent::Wait(DWORD timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    auto ready = [this] { return m_set; };
    // A look without waiting: a timed wait of zero still goes to sleep on
    // the condition until its deadline passes, a switch away and back.
    if (timeoutMs == 0) {
        if (!m_set) return false;
    } else if (timeoutMs == INFINITE) {
        m_cv.wait(lock, ready);
    } else if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
        return false;
    }
    // Cleared while the mutex is still held, so two waiters cannot both use up the same Set.
    if (!m_manual) m_set = false;
    return true;
}

// ---------------------------------------------------------------- worker threads

CAMThread::~CAMThread()
{
    // Destroying a joinable std::thread ends the process, so the worker is joined here. This
    // blocks until ThreadProc returns, so the worker must already have been told to finish.
    Close();
}

bool CAMThread::Create()
{
    CAutoLock lock(&m_AccessLock);
    if (ThreadExists()) return false;
    // The two wake events exist only for a worker that follows a virtual clock. Whether they are
    // null is what later picks the path in Run, Signal and Await, so they must be in place before
    // the thread starts.
    if (m_followsClock && Discaro::Events::Clock::IsVirtual()) {
        m_requestWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        m_replyWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    // Cleared before the thread starts, because a second Create would otherwise find it true from
    // the previous run and not wait for the new worker.
    m_joined = false;
    m_thread = std::thread([this] { Run(); });
    if (m_requestWake) {
        // Not before the worker takes part: time could jump past the
        // commands that start it.
        std::unique_lock<std::mutex> guard(m_mutex);
        m_cv.wait(guard, [this] { return m_joined; });
    }
    return true;
}

void CAMThread::Run()
{
    const bool clocked = m_requestWake != nullptr;
    if (clocked) {
        Discaro::Events::Clock::JoinThread();
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_joined = true;
        }
        m_cv.notify_all();
    }
    ThreadProc();
    if (clocked) Discaro::Events::Clock::LeaveThread();
}

// Waits for the worker but does not ask it to stop. It does nothing if no thread was started, or
// if the worker itself calls, since a thread cannot join itself. The handles are closed only after
// the join because the worker may use them until it ends.
void CAMThread::Close()
{
    if (!m_thread.joinable() || m_thread.get_id() == std::this_thread::get_id()) return;
    m_thread.join();
    for (void** wake : {&m_requestWake, &m_replyWake}) {
        if (*wake) CloseHandle(*wake);
        *wake = nullptr;
    }
}

void CAMThread::Signal(void* wake)
{
    if (wake)
        SetEvent(wake);
    else
        m_cv.notify_all();
}

// The flag behind ready decides, not the event. The event is waited on with the mutex released so
// that the other side can set the flag, and an auto-reset event remembers a SetEvent that falls
// between the unlock and the wait. If the flag was already set on entry, the event stays
// signalled; the next wait then falls through once, finds the flag false and waits again.
template <class Ready>
void CAMThread::Await(std::unique_lock<std::mutex>& guard, void* wake, Ready ready)
{
    if (!wake) {
        m_cv.wait(guard, ready);
        return;
    }
    while (!ready()) {
        guard.unlock();
        WaitForSingleObject(wake, INFINITE);
        guard.lock();
    }
}

// Posts one request and blocks until the worker answers with Reply. m_AccessLock is held
// throughout, so callers queue and m_request never holds two requests at once. Without a thread
// the result is E_FAIL as a DWORD, in the same channel as real replies. The worker must not call
// this on itself, as it would wait for its own reply.
DWORD CAMThread::CallWorker(DWORD request)
{
    CAutoLock lock(&m_AccessLock);
    if (!ThreadExists()) return static_cast<DWORD>(E_FAIL);
    std::unique_lock<std::mutex> guard(m_mutex);
    m_request = request;
    m_hasRequest = true;
    // Drops a reply nobody asked for, which would otherwise be taken as the answer to this
    // request.
    m_hasReply = false;
    Signal(m_requestWake);
    Await(guard, m_replyWake, [this] { return m_hasReply; });
    m_hasReply = false;
    return m_reply;
}

// Takes the pending request, waiting for one if needed. The thread in CallWorker stays blocked
// until the worker calls Reply, so each request taken needs one.
DWORD CAMThread::GetRequest()
{
    std::unique_lock<std::mutex> guard(m_mutex);
    Await(guard, m_requestWake, [this] { return m_hasRequest; });
    m_hasRequest = false;
    return m_request;
}

// Looks without taking: the request stays pending until GetRequest, so a busy worker can poll this
// between pieces of work. The pointer may be null when only the answer matters.
bool CAMThread::CheckRequest(DWORD* request)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_hasRequest) return false;
    if (request) *request = m_request;
    return true;
}

void CAMThread::Reply(DWORD value)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_reply = value;
        m_hasReply = true;
    }
    Signal(m_replyWake);
}

// ---------------------------------------------------------------- unknown

CBaseObject::~CBaseObject() = default;

CUnknown::Inner::~Inner() = default;

CUnknown::CUnknown(const char* name, IUnknown* outer, HRESULT*)
    : CBaseObject(name), m_inner(this), m_owner(outer ? outer : &m_inner)
{ }

CUnknown::~CUnknown() = default;

// End of the query chain: derived classes test their own interfaces first and then fall through to
// here. IUnknown is answered with m_inner rather than the owner, so an outer object gets an
// identity that is separate from its own.
HRESULT CUnknown::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown) return GetInterface(&m_inner, out);
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef()
{
    return static_cast<ULONG>(++m_cRef);
}

ULONG CUnknown::NonDelegatingRelease()
{
    LONG left = --m_cRef;
    if (left == 0) {
        // Guards against a destructor that takes and drops a reference again.
        m_cRef = 1;
        // No member may be touched after this, so the result is a constant.
        delete this;
        return 0;
    }
    return static_cast<ULONG>(left);
}

// The reference added here belongs to the caller, who must release it. The object pointer must not
// be null.
HRESULT GetInterface(IUnknown* unk, void** out)
{
    if (!out) return E_POINTER;
    *out = unk;
    unk->AddRef();
    return S_OK;
}

// ---------------------------------------------------------------- samples

CMediaSample::CMediaSample(const char*, CBaseAllocator* allocator, HRESULT* phr, BYTE* buffer, LONG length)
    : m_pAllocator(allocator), m_pBuffer(buffer), m_cbBuffer(length)
{
    if (length < 0 && phr) *phr = VFW_E_BUFFER_OVERFLOW;
}

// The sample owns its copy of the media type but not the bytes at m_pBuffer, which it never frees.
CMediaSample::~CMediaSample()
{
    DeleteMediaType(m_pMediaType);
}

HRESULT CMediaSample::QueryInterface(REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    if (iid == IID_IMediaSample || iid == IID_IUnknown) return GetInterface(this, out);
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef()
{
    return static_cast<ULONG>(++m_cRef);
}

// A count of zero recycles the sample instead of deleting it. The properties are reset first,
// because once ReleaseBuffer has pushed the sample another thread may take it at once. After that
// call only the local count is read.
ULONG CMediaSample::Release()
{
    LONG left = --m_cRef;
    if (left == 0) {
        // Back to its allocator's free list, clean for the next user.
        ResetProperties();
        m_pAllocator->ReleaseBuffer(this);
    }
    return static_cast<ULONG>(left);
}

void CMediaSample::ResetProperties()
{
    // The stored times keep their old values; the getters refuse to return them while these flags
    // are false.
    m_timeValid = m_stopValid = m_mediaTimeValid = false;
    m_sync = m_preroll = m_discontinuity = false;
    m_lActual = m_cbBuffer;
    DeleteMediaType(m_pMediaType);
    m_pMediaType = nullptr;
}

HRESULT CMediaSample::SetPointer(BYTE* buffer, LONG length)
{
    if (length < 0) return VFW_E_BUFFER_OVERFLOW;
    m_pBuffer = buffer;
    m_cbBuffer = length;
    m_lActual = length;
    return S_OK;
}

HRESULT CMediaSample::GetPointer(BYTE** buffer)
{
    if (!buffer) return E_POINTER;
    *buffer = m_pBuffer;
    return S_OK;
}

LONG CMediaSample::GetSize()
{
    return m_cbBuffer;
}

// A missing stop time is reported as a success code, with the end set one unit after the start: a
// start of 5000000 gives an end of 5000001. Callers that need a real end must compare with S_OK,
// not just test SUCCEEDED.
HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end)
{
    if (!m_timeValid) return VFW_E_SAMPLE_TIME_NOT_SET;
    if (!start || !end) return E_POINTER;
    *start = m_Start;
    if (m_stopValid) {
        *end = m_End;
        return S_OK;
    }
    *end = m_Start + 1;
    return VFW_S_NO_STOP_TIME;
}

// A null start clears both times. A null end keeps the start and marks the stop time as absent.
HRESULT CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end)
{
    if (!start) {
        m_timeValid = m_stopValid = false;
        return S_OK;
    }
    m_Start = *start;
    m_timeValid = true;
    m_stopValid = end != nullptr;
    if (end) m_End = *end;
    return S_OK;
}

HRESULT CMediaSample::IsSyncPoint()
{
    // S_FALSE is also a success code, so callers must compare with S_OK; SUCCEEDED would be true
    // for both answers. The preroll and discontinuity queries work the same way.
    return m_sync ? S_OK : S_FALSE;
}
HRESULT CMediaSample::SetSyncPoint(BOOL sync)
{
    m_sync = sync != FALSE;
    return S_OK;
}
HRESULT CMediaSample::IsPreroll()
{
    return m_preroll ? S_OK : S_FALSE;
}
HRESULT CMediaSample::SetPreroll(BOOL preroll)
{
    m_preroll = preroll != FALSE;
    return S_OK;
}
LONG CMediaSample::GetActualDataLength()
{
    return m_lActual;
}

// The full buffer size is allowed. A refused length leaves the earlier one in force.
HRESULT CMediaSample::SetActualDataLength(LONG length)
{
    if (length < 0 || length > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
    m_lActual = length;
    return S_OK;
}

// The caller gets a copy of its own and must free it with DeleteMediaType. A sample without a type
// gives null and S_FALSE.
HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** mt)
{
    if (!mt) return E_POINTER;
    if (!m_pMediaType) {
        *mt = nullptr;
        return S_FALSE;
    }
    *mt = CreateMediaType(m_pMediaType);
    return *mt ? S_OK : E_OUTOFMEMORY;
}

// The old type goes first, so a failed copy leaves the sample with no type rather than the
// previous one. Passing null just clears it.
HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE* mt)
{
    DeleteMediaType(m_pMediaType);
    m_pMediaType = nullptr;
    if (!mt) return S_OK;
    m_pMediaType = CreateMediaType(mt);
    return m_pMediaType ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::IsDiscontinuity()
{
    return m_discontinuity ? S_OK : S_FALSE;
}
HRESULT CMediaSample::SetDiscontinuity(BOOL discontinuity)
{
    m_discontinuity = discontinuity != FALSE;
    return S_OK;
}

HRESULT CMediaSample::GetMediaTime(LONGLONG* start, LONGLONG* end)
{
    if (!m_mediaTimeValid) return VFW_E_MEDIA_TIME_NOT_SET;
    if (!start || !end) return E_POINTER;
    *start = m_MediaStart;
    *end = m_MediaEnd;
    return S_OK;
}

// Unlike SetTime, a start without an end is refused, and the earlier times then stay as they were.
HRESULT CMediaSample::SetMediaTime(LONGLONG* start, LONGLONG* end)
{
    if (!start) {
        m_mediaTimeValid = false;
        return S_OK;
    }
    if (!end) return E_POINTER;
    m_MediaStart = *start;
    m_MediaEnd = *end;
    m_mediaTimeValid = true;
    return S_OK;
}

// ---------------------------------------------------------------- allocators

namespace {

// Asks for the lines of a sample about to be handed out, for writing: its
// last holder's thread has them, and a taker that waits for them at the
// locked instruction of its next take waits once per sample.
inline void FetchForWriting(const void* p, std::size_t bytes)
{
    const char* c = static_cast<const char*>(p);
    // One request for each 64-byte step: 256 bytes give four, at offsets 0, 64, 128 and 192. A
    // prefetch is only a hint and changes no data.
    for (std::size_t at = 0; at < bytes; at += 64) {
#if defined(__x86_64__)
        asm volatile("prefetchw %0" : : "m"(c[at]));
#else
        __builtin_prefetch(c + at, 1);
#endif
    }
}

} // namespace

CBaseAllocator::CBaseAllocator(const char* name, IUnknown* outer, HRESULT* phr) : CUnknown(name, outer, phr)
{ }

CBaseAllocator::~CBaseAllocator() = default;

HRESULT CBaseAllocator::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    if (iid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
}

// Only records the wishes; memory changes at the next Commit, when m_bChanged tells Alloc to
// rebuild. It is refused while committed or while a sample is out. Where these locks nest, the
// order is m_cs, then m_takeLock, then m_listMutex, and new code must keep to it to avoid a
// deadlock.
HRESULT CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual)
{
    if (!request || !actual) return E_POINTER;
    CAutoLock lock(&m_cs);
    if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
    {
        std::lock_guard<std::mutex> take(m_takeLock);
        std::lock_guard<std::mutex> guard(m_listMutex);
        if (m_lAllocated != FreeCount()) return VFW_E_BUFFERS_OUTSTANDING;
    }
    if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbAlign < 0 || request->cbPrefix < 0)
        return E_INVALIDARG;
    actual->cbBuffer = m_lSize = request->cbBuffer;
    actual->cBuffers = m_lCount = request->cBuffers;
    actual->cbAlign = m_lAlignment = request->cbAlign;
    actual->cbPrefix = m_lPrefix = request->cbPrefix;
    m_bChanged = true;
    return S_OK;
}

HRESULT CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* props)
{
    if (!props) return E_POINTER;
    CAutoLock lock(&m_cs);
    props->cbBuffer = m_lSize;
    props->cBuffers = m_lCount;
    props->cbAlign = m_lAlignment;
    props->cbPrefix = m_lPrefix;
    return S_OK;
}

HRESULT CBaseAllocator::Commit()
{
    CAutoLock lock(&m_cs);
    if (m_bCommitted) return S_OK;
    // Cancels a release still pending from an earlier Decommit: samples that come home after this
    // must not free memory that is in use again.
    m_bDecommitInProgress = false;
    HRESULT hr = Alloc();
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> guard(m_listMutex);
    // Set only once Alloc has succeeded, so that takers cannot get past their commit check before
    // there are samples.
    m_bCommitted = true;
    return S_OK;
}

HRESULT CBaseAllocator::Decommit()
{
    bool release = false;
    {
        CAutoLock lock(&m_cs);
        {
            std::lock_guard<std::mutex> guard(m_listMutex);
            if (!m_bCommitted) return S_OK;
            m_bCommitted = false;
        }
        // Threads waiting in GetBuffer give up now, and let go of the take
        // lock; a taker that got past its commit check finishes first.
        m_listCv.notify_all();
        std::lock_guard<std::mutex> take(m_takeLock);
        std::lock_guard<std::mutex> guard(m_listMutex);
        // Either this sees the last sample home, or the return that brings
        // it sees the decommit (both sequentially consistent); under the
        // mutex only one of them frees.
        m_bDecommitInProgress = true;
        release = m_lAllocated == FreeCount();
        if (release) m_bDecommitInProgress = false;
    }
    // Free runs with m_takeLock and m_listMutex dropped, so that an override may take them itself.
    if (release) {
        CAutoLock lock(&m_cs);
        Free();
    }
    return S_OK;
}

// Only checks that count and size are set; overrides call it before they allocate. Zeros pass
// SetProperties and are refused here, at Commit.
HRESULT CBaseAllocator::Alloc()
{
    if (m_lCount <= 0 || m_lSize <= 0) return VFW_E_SIZENOTSET;
    return S_OK;
}

// m_top packs two values: the low half is the index on top of the stack of returned samples, the
// high half counts returns. Samples out are those handed out minus those returned, so 10 handed
// out and 7 returned leave 3 out, and 2 of 5 at home. Unsigned subtraction keeps this right when
// the 32-bit count wraps.
LONG CBaseAllocator::FreeCount() const
{
    // Fewer than 2^31 are ever out, so the counts' low halves tell.
    const std::uint32_t out = static_cast<std::uint32_t>(m_handedOut.load()) - ReturnedOf(m_top.load());
    return m_lAllocated - static_cast<LONG>(out);
}

// Passes ownership of all samples to the caller, or changes nothing and returns false if one is
// still out. Callers hold both m_takeLock and m_listMutex.
bool CBaseAllocator::TakeAllSamples(std::vector<CMediaSample*>* samples)
{
    if (FreeCount() != m_lAllocated) return false;
    samples->swap(m_samples);
    m_samples.clear();
    m_next.clear();
    m_bufferOf.clear();
    m_reserve = kNoSample;
    // This clears the count of returns along with the stack, so m_handedOut must go to zero with
    // it or FreeCount would be wrong.
    m_top = kNoSample;
    m_handedOut = 0;
    m_lAllocated = 0;
    return true;
}

// Expects the lists to be empty, as TakeAllSamples leaves them. The samples are chained by index
// in m_next and start in the takers' reserve: three samples give the links 1, 2, none and a
// reserve of 0. Each sample keeps its index so that ReleaseBuffer can find its link.
void CBaseAllocator::AdoptSamples(std::vector<CMediaSample*> samples)
{
    const auto n = static_cast<std::uint32_t>(samples.size());
    m_next.assign(n, kNoSample);
    // The lowest index is handed out first, as from the list before.
    for (std::uint32_t i = 0; i < n; ++i) {
        samples[i]->m_index = i;
        if (i + 1 < n) m_next[i] = i + 1;
    }
    // Copied out so that Take can prefetch a buffer without first reading the sample's own memory.
    m_bufferOf.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) m_bufferOf[i] = samples[i]->m_pBuffer;
    m_samples = std::move(samples);
    m_lAllocated = static_cast<LONG>(n);
    m_reserve = n ? 0 : kNoSample;
}

// Gathers the samples at home from both places, the takers' reserve and the stack of returns. The
// count of returns is kept, since samples still out are reckoned against it.
std::vector<CMediaSample*> CBaseAllocator::TakeFreeSamples()
{
    std::vector<CMediaSample*> free;
    for (std::uint32_t i = m_reserve; i != kNoSample; i = NextOf(i)) free.push_back(m_samples[i]);
    const std::uint64_t top = m_top.load();
    for (std::uint32_t i = TopOf(top); i != kNoSample; i = NextOf(i)) free.push_back(m_samples[i]);
    m_reserve = kNoSample;
    m_top = (top & ~std::uint64_t(0xFFFFFFFFu)) | kNoSample;
    return free;
}

HRESULT CBaseAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD flags)
{
    if (!sample) return E_POINTER;
    *sample = nullptr;
    LONG got = 0;
    return Take(sample, 1, flags, &got);
}

// Waits for the first sample only, so it may succeed with fewer than asked for; callers must go by
// got.
HRESULT CBaseAllocator::GetBuffers(IMediaSample** samples, LONG count, LONG* got)
{
    if (!samples || !got) return E_POINTER;
    *got = 0;
    if (count <= 0) return E_INVALIDARG;
    return Take(samples, count, 0, got);
}

// Returned samples are pushed on m_top without a lock, while m_reserve belongs to whoever holds
// m_takeLock. When the reserve runs out, the whole stack moves into it by one atomic operation,
// and samples are then unlinked without further atomics on m_top. The lock stays held while
// waiting, so other takers queue behind the one that sleeps.
HRESULT CBaseAllocator::Take(IMediaSample** samples, LONG count, DWORD flags, LONG* got)
{
    std::lock_guard<std::mutex> take(m_takeLock);
    // Each wake starts again from the commit check, since it may come from a return, a Decommit or
    // nothing at all.
    for (;;) {
        if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
        // The whole stack at once; the count of returns stays.
        if (m_reserve == kNoSample && TopOf(m_top.load(std::memory_order_relaxed)) != kNoSample)
            m_reserve = TopOf(m_top.fetch_or(kNoSample, std::memory_order_acquire));
        if (m_reserve != kNoSample) break;
        if (flags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
        std::unique_lock<std::mutex> guard(m_listMutex);
        // Counted before the last look: a return that comes after that look
        // sees this waiter and wakes it under the mutex.
        m_waiters.fetch_add(1);
        // The commit flag is read again because Decommit clears it under this mutex; otherwise its
        // notify could come just before the wait and be missed.
        if (TopOf(m_top.load()) == kNoSample && m_bCommitted) m_listCv.wait(guard);
        m_waiters.fetch_sub(1);
    }
    // The first may have waited; the others are only those at home now.
    LONG n = 0;
    // With 8 asked for, 3 in the reserve and 2 on the stack, this drains the reserve, refills it
    // once and ends with 5.
    while (n < count) {
        if (m_reserve == kNoSample) {
            if (TopOf(m_top.load(std::memory_order_relaxed)) == kNoSample) break;
            m_reserve = TopOf(m_top.fetch_or(kNoSample, std::memory_order_acquire));
            if (m_reserve == kNoSample) break;
        }
        const std::uint32_t index = m_reserve;
        m_reserve = NextOf(index);
        // The next sample is fetched ahead while this one is handed out, with at most the first
        // 256 bytes of its buffer.
        if (m_reserve != kNoSample) {
            FetchForWriting(m_samples[m_reserve], sizeof(CMediaSample));
            FetchForWriting(m_bufferOf[m_reserve], std::min<std::size_t>(static_cast<std::size_t>(m_lSize), 256));
        }
        CMediaSample* s = m_samples[index];
        // The sample is this taker's alone now (the exchange above acquired
        // it); a fenced store would wait here for the line its last holder has.
        s->m_cRef.store(1, std::memory_order_relaxed);
        samples[n++] = s;
    }
    // Only takers, under the take lock, write this count.
    m_handedOut.store(m_handedOut.load(std::memory_order_relaxed) + static_cast<std::uint64_t>(n),
                      std::memory_order_relaxed);
    *got = n;
    return S_OK;
}

// Reached when a sample's last reference goes. With 2 on top after 7 returns, releasing index 0
// links it to 2 and makes the top index 0 with 8 returns.
HRESULT CBaseAllocator::ReleaseBuffer(IMediaSample* sample)
{
    auto* s = static_cast<CMediaSample*>(sample);
    const std::uint32_t index = s->m_index;
    // Pushed and counted by one exchange: one locked instruction a sample.
    std::uint64_t top = m_top.load(std::memory_order_relaxed);
    std::uint64_t next;
    do {
        // Written again on every try, because a failed exchange loads a newer top, and before the
        // exchange, because a taker may follow the link as soon as it succeeds.
        m_next[index] = TopOf(top);
        next = (static_cast<std::uint64_t>(ReturnedOf(top) + 1u) << 32) | index;
    } while (!m_top.compare_exchange_weak(top, next, std::memory_order_seq_cst, std::memory_order_relaxed));
    // The usual way out, without a mutex. It relies on sequential consistency: either this sees
    // the waiter or the decommit, or that side's later look at m_top sees this sample.
    if (m_waiters.load() == 0 && !m_bDecommitInProgress.load()) return S_OK;
    bool release;
    {
        std::lock_guard<std::mutex> guard(m_listMutex);
        release = m_bDecommitInProgress && !m_bCommitted && m_lAllocated == FreeCount();
        if (release) m_bDecommitInProgress = false;
    }
    // One is enough, since takers sleep with m_takeLock held and so at most one can be waiting.
    m_listCv.notify_one();
    if (release) {
        // The last sample out came home after a decommit: the memory can go.
        CAutoLock lock(&m_cs);
        Free();
    }
    return S_OK;
}

CMemAllocator::CMemAllocator(const char* name, IUnknown* outer, HRESULT* phr) : CBaseAllocator(name, outer, phr)
{ }

// Decommit turns takers away first. The memory needs its own call because Free keeps it.
CMemAllocator::~CMemAllocator()
{
    Decommit();
    ReallyFree();
}

HRESULT CMemAllocator::Create(IMemAllocator** out)
{
    if (!out) return E_POINTER;
    HRESULT hr = S_OK;
    auto* allocator = new (std::nothrow) CMemAllocator("CMemAllocator", nullptr, &hr);
    if (!allocator) return E_OUTOFMEMORY;
    // This reference is the caller's.
    allocator->NonDelegatingAddRef();
    *out = allocator;
    return S_OK;
}

HRESULT CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual)
{
    if (!request || !actual) return E_POINTER;
    // Alignment must be a power of two; buffers are whole multiples of it.
    LONG align = request->cbAlign == 0 ? 1 : request->cbAlign;
    // A power of two shares no bit with the number below it: 16 & 15 is 0, while 12 & 11 is 8 and
    // is refused.
    if (align < 0 || (align & (align - 1)) != 0) return VFW_E_BADALIGN;
    ALLOCATOR_PROPERTIES adjusted = *request;
    adjusted.cbAlign = align;
    // Computed in 64 bits so that the sum cannot overflow before the range check. Prefix and
    // buffer are rounded up together: 100 bytes with a prefix of 16 and an alignment of 64 make
    // 116, rounded to 128, so the buffer becomes 112.
    const long long size = static_cast<long long>(request->cbBuffer) + request->cbPrefix;
    long long rounded = (size + align - 1) / align * align;
    if (rounded > INT32_MAX || request->cbBuffer < 0 || request->cbPrefix < 0) return E_INVALIDARG;
    adjusted.cbBuffer = static_cast<LONG>(rounded - request->cbPrefix);
    return CBaseAllocator::SetProperties(&adjusted, actual);
}

HRESULT CMemAllocator::Alloc()
{
    HRESULT hr = CBaseAllocator::Alloc();
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> take(m_takeLock);
    std::lock_guard<std::mutex> guard(m_listMutex);
    // Memory kept from an earlier commit is used again if no properties were set since.
    if (m_pBuffer && !m_bChanged && m_lAllocated == m_lCount) return S_OK;
    std::vector<CMediaSample*> samples;
    if (!TakeAllSamples(&samples)) return VFW_E_BUFFERS_OUTSTANDING;
    for (CMediaSample* s : samples) delete s;
    samples.clear();
    std::free(m_pBuffer);
    m_pBuffer = nullptr;
    const std::size_t align = static_cast<std::size_t>(m_lAlignment);
    const std::size_t each = static_cast<std::size_t>(m_lSize) + static_cast<std::size_t>(m_lPrefix);
    const std::size_t total = each * static_cast<std::size_t>(m_lCount);
    // Dividing back catches a product that wrapped, and the cap refuses totals above 16 GiB. The
    // count is above zero here, as the base Alloc has checked.
    if (total / static_cast<std::size_t>(m_lCount) != each || total > (std::size_t(1) << 34)) return E_OUTOFMEMORY;
    const std::size_t blockAlign = std::max<std::size_t>(align, alignof(std::max_align_t));
    // aligned_alloc wants a size that is a multiple of the alignment, so the total is rounded up:
    // 1000 bytes at 16 become 1008.
    m_pBuffer = static_cast<BYTE*>(std::aligned_alloc(blockAlign, (total + blockAlign - 1) / blockAlign * blockAlign));
    if (!m_pBuffer) return E_OUTOFMEMORY;
    for (LONG i = 0; i < m_lCount; ++i) {
        HRESULT ignored = S_OK;
        // Each buffer starts after its own prefix: with 112 bytes and a prefix of 16, they begin
        // at offsets 16, 144, 272 and so on.
        auto* s = new (std::nothrow) CMediaSample("sample", this, &ignored, m_pBuffer + i * each + m_lPrefix, m_lSize);
        if (!s) {
            for (CMediaSample* made : samples) delete made;
            std::free(m_pBuffer);
            m_pBuffer = nullptr;
            return E_OUTOFMEMORY;
        }
        s->m_lActual = m_lSize;
        samples.push_back(s);
    }
    AdoptSamples(std::move(samples));
    // Cleared only on success, so a failed attempt is made again at the next Commit.
    m_bChanged = false;
    return S_OK;
}

void CMemAllocator::Free()
{
    // The memory stays until the properties change or the allocator goes,
    // so that a pause after a stop does not allocate again.
}

// The whole block goes, including the buffers of samples still out, so holders must have released
// them before the allocator is destroyed.
void CMemAllocator::ReallyFree()
{
    std::lock_guard<std::mutex> take(m_takeLock);
    std::lock_guard<std::mutex> guard(m_listMutex);
    std::vector<CMediaSample*> samples;
    // Samples still out at the end are their holders' fault: the ones at
    // home go, as before.
    if (!TakeAllSamples(&samples)) samples = TakeFreeSamples();
    for (CMediaSample* s : samples) delete s;
    std::free(m_pBuffer);
    m_pBuffer = nullptr;
}
