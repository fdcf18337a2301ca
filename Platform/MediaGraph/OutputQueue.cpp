/*
 * Passes samples, segments and stream ends to a downstream input pin in order, gathering samples
 * into batches. In direct mode the caller's thread delivers; in queued mode calls append items and
 * a worker thread takes them all at once and delivers them through Handle. m_mutex guards the
 * waiting items and segments, while m_deliverLock covers m_batch and the delivery; where both are
 * held, m_deliverLock is taken first. The queue takes over the caller's reference on each sample
 * and releases it after delivery or when dropping it. The first result other than S_OK stays in
 * m_hr and stops sample delivery until EndFlush or Reset.
 */
#include "OutputQueue.h"

#include "Events/Clock.h"

COutputQueue::COutputQueue(IPin* pInputPin, HRESULT* phr, BOOL bAuto, BOOL bQueue, LONG lBatchSize, BOOL bBatchExact,
                           LONG, DWORD, bool)
    : CBaseObject("COutputQueue"),
      m_pPin(pInputPin),
      m_bQueue(bQueue != FALSE),
      m_lBatchSize(std::max<LONG>(1, lBatchSize)),
      m_bBatchExact(bBatchExact != FALSE)
{
    if (!pInputPin) {
        if (phr) *phr = E_POINTER;
        return;
    }
    m_pPin->AddRef();
    HRESULT hr = m_pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
    if (FAILED(hr)) {
        if (phr) *phr = hr;
        return;
    }
    // With bAuto the pin's answer replaces bQueue: a thread is used only if receiving can block.
    if (bAuto) m_bQueue = m_pInputPin->ReceiveCanBlock() == S_OK;
    // Made before the thread starts, because Worker reads m_clockWake to choose how it waits.
    if (m_bQueue && Discaro::Events::Clock::IsVirtual()) m_clockWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (m_bQueue) m_thread = std::thread([this] { Worker(); });
    if (m_clockWake) {
        // Not before the worker takes part: time could jump past what is
        // queued before it runs.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_joined; });
    }
}

COutputQueue::~COutputQueue()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_bTerminate = true;
    }
    WakeWorker();
    // The worker may be waiting on m_clockWake or using the pins, so it must have ended before
    // these are closed and released. Items still queued are not delivered; FreeAll releases them.
    if (m_thread.joinable()) m_thread.join();
    if (m_clockWake) CloseHandle(m_clockWake);
    FreeAll();
    if (m_pInputPin) m_pInputPin->Release();
    if (m_pPin) m_pPin->Release();
}

void COutputQueue::FreeAll()
{
    std::vector<Item> items;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        items.swap(m_items);
        m_segments.clear();
    }
    for (Item& i : items)
        if (i.sample) i.sample->Release();
    for (IMediaSample* s : m_batch) s->Release();
    m_batch.clear();
}

// The caller holds m_deliverLock. Once m_hr is not S_OK the batch is released without being sent.
void COutputQueue::FlushBatch()
{
    if (m_batch.empty()) return;
    LONG done = 0;
    HRESULT hr = S_OK;
    if (m_hr == S_OK) hr = m_pInputPin->ReceiveMultiple(m_batch.data(), static_cast<LONG>(m_batch.size()), &done);
    for (IMediaSample* s : m_batch) s->Release();
    m_batch.clear();
    if (hr != S_OK && m_hr == S_OK) m_hr = hr;
}

void COutputQueue::Handle(const Item& item, const Segment* segments, bool moreWaiting)
{
    switch (item.kind) {
    case Kind::Sample:
        m_batch.push_back(item.sample);
        // With a batch size of 4, three samples wait for a fourth if batches must be exact;
        // otherwise they go as soon as nothing more is waiting.
        if (static_cast<LONG>(m_batch.size()) >= m_lBatchSize || (!m_bBatchExact && !moreWaiting)) FlushBatch();
        break;
    case Kind::SendNow: FlushBatch(); break;
    case Kind::EndOfStream:
        // Samples that came before the end must reach the pin before it, even as a partial batch;
        // the same goes for a segment.
        FlushBatch();
        m_pPin->EndOfStream();
        break;
    case Kind::Segment: {
        FlushBatch();
        const Segment& segment = segments[item.segment];
        m_pPin->NewSegment(segment.start, segment.stop, segment.rate);
        break;
    }
    }
}

void COutputQueue::WakeWorker()
{
    if (m_clockWake)
        SetEvent(m_clockWake);
    else
        m_cv.notify_all();
}

void COutputQueue::Worker()
{
    std::vector<Item> taken;
    std::vector<Segment> segments;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_clockWake) {
        Discaro::Events::Clock::JoinThread();
        m_joined = true;
        m_cv.notify_all();
    }
    for (;;) {
        if (m_clockWake) {
            while (!m_bTerminate && m_items.empty()) {
                lock.unlock();
                // An event set between the unlock and this wait stays set until the wait takes it,
                // so no wake is lost. The loop tests the queue again afterwards, which makes a
                // leftover wake harmless.
                WaitForSingleObject(m_clockWake, INFINITE);
                lock.lock();
            }
        } else {
            m_cv.wait(lock, [this] { return m_bTerminate || !m_items.empty(); });
        }
        if (m_bTerminate) {
            if (m_clockWake) Discaro::Events::Clock::LeaveThread();
            return;
        }
        // Items and segments are swapped under one lock because an item's segment number indexes
        // the list it was queued with. Numbers start again at 0 in the emptied list.
        taken.swap(m_items);
        segments.swap(m_segments);
        // Set before the lock is dropped, so BeginFlush sees that taken items are still in hand
        // although m_items is empty.
        m_bBusy = true;
        lock.unlock();
        {
            std::lock_guard<std::mutex> deliver(m_deliverLock);
            for (std::size_t i = 0; i < taken.size(); ++i) {
                Item& item = taken[i];
                // A flush begun meanwhile drops the rest, as it drops what
                // still waits in the queue.
                if (m_bFlushing.load(std::memory_order_relaxed)) {
                    if (item.sample) item.sample->Release();
                    continue;
                }
                bool more = i + 1 < taken.size();
                // For the last sample taken, look whether more arrived meanwhile; if so the
                // partial batch can wait and grow.
                if (!more && item.kind == Kind::Sample && !m_bBatchExact) {
                    std::lock_guard<std::mutex> guard(m_mutex);
                    more = !m_items.empty();
                }
                Handle(item, segments.data(), more);
            }
        }
        taken.clear();
        segments.clear();
        lock.lock();
        m_bBusy = false;
        // Wakes a BeginFlush that is waiting for m_bBusy to clear.
        m_cv.notify_all();
    }
}

HRESULT COutputQueue::Receive(IMediaSample* pSample)
{
    LONG done = 0;
    return ReceiveMultiple(&pSample, 1, &done);
}

HRESULT COutputQueue::ReceiveMultiple(IMediaSample** ppSamples, LONG nSamples, LONG* nSamplesProcessed)
{
    return Enqueue(ppSamples, nSamples, nSamplesProcessed, false);
}

HRESULT COutputQueue::ReceiveMultipleAndSendAnyway(IMediaSample** ppSamples, LONG nSamples, LONG* nSamplesProcessed)
{
    return Enqueue(ppSamples, nSamples, nSamplesProcessed, true);
}

HRESULT COutputQueue::Enqueue(IMediaSample** ppSamples, LONG nSamples, LONG* nSamplesProcessed, bool sendNow)
{
    if (!ppSamples || !nSamplesProcessed) return E_POINTER;
    *nSamplesProcessed = 0;
    if (!m_bQueue) {
        std::lock_guard<std::mutex> deliver(m_deliverLock);
        for (LONG i = 0; i < nSamples; ++i) {
            const Item item{ppSamples[i]};
            // Direct: a partial batch waits only when batches must be exact.
            Handle(item, nullptr, m_bBatchExact || i + 1 < nSamples);
            ++*nSamplesProcessed;
        }
        if (sendNow) FlushBatch();
        return m_hr;
    }
    bool wake = true;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (LONG i = 0; i < nSamples; ++i) {
            if (m_bFlushing) {
                // Dropped samples are released but not counted in nSamplesProcessed.
                ppSamples[i]->Release(); // a flush drops what arrives meanwhile
                continue;
            }
            m_items.push_back({ppSamples[i]});
            ++*nSamplesProcessed;
        }
        if (sendNow) {
            m_items.push_back({nullptr, Kind::SendNow});
        } else if (m_bBatchExact) {
            // With exact batches nothing can go before a batch is full (or a
            // send, end or segment comes, which always wake the worker):
            // waking it for every sample only costs a system call each.
            // Nor for every sample after the batch filled before the worker
            // came: once when it fills.
            const auto after = static_cast<LONG>(m_items.size());
            // With a batch size of 4, going from 3 waiting items to 4 wakes the worker; going from
            // 4 to 5 does not.
            wake = after >= m_lBatchSize && after - *nSamplesProcessed < m_lBatchSize;
        } else {
            wake = m_items.size() >= m_wakeBatch;
        }
    }
    if (wake) WakeWorker();
    // In queued mode this tells how deliveries have gone so far, not what becomes of the samples
    // just queued.
    return m_hr;
}

void COutputQueue::EOS()
{
    if (!m_bQueue) {
        std::lock_guard<std::mutex> deliver(m_deliverLock);
        Handle({nullptr, Kind::EndOfStream}, nullptr, false);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // The end of a stream being flushed: were it queued, the worker
        // could deliver it after the flush ends, and the pin would take
        // the stream that follows (a seek's) as already ended.
        if (m_bFlushing) return;
        m_items.push_back({nullptr, Kind::EndOfStream});
    }
    WakeWorker();
}

void COutputQueue::SendAnyway()
{
    if (!m_bQueue) {
        std::lock_guard<std::mutex> deliver(m_deliverLock);
        FlushBatch();
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_items.push_back({nullptr, Kind::SendNow});
    }
    WakeWorker();
}

void COutputQueue::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    const Segment segment{tStart, tStop, dRate};
    if (!m_bQueue) {
        std::lock_guard<std::mutex> deliver(m_deliverLock);
        // In direct mode segment number 0 refers to the local segment, which Handle uses before
        // returning.
        Handle({nullptr, Kind::Segment, 0}, &segment, false);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // The number is the list's size before the push below, which is where the segment will
        // land.
        m_items.push_back({nullptr, Kind::Segment, static_cast<std::uint32_t>(m_segments.size())});
        m_segments.push_back(segment);
    }
    WakeWorker();
}

// Must not be called from within a delivery on the worker thread: it waits for m_bBusy to clear,
// which that thread does only after the delivery returns.
void COutputQueue::BeginFlush()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Set first, so that samples arriving from now on are dropped and the worker skips those
        // it has already taken.
        m_bFlushing = true;
    }
    // Downstream first, so that a delivery under way returns; then drop the rest.
    m_pPin->BeginFlush();
    std::vector<Item> dropped;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        dropped.swap(m_items);
        m_segments.clear();
        m_cv.wait(lock, [this] { return !m_bBusy; });
    }
    for (Item& i : dropped)
        if (i.sample) i.sample->Release();
    // A direct delivery does not set m_bBusy; taking this lock waits for it before the partial
    // batch is dropped.
    std::lock_guard<std::mutex> deliver(m_deliverLock);
    for (IMediaSample* s : m_batch) s->Release();
    m_batch.clear();
}

void COutputQueue::EndFlush()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_bFlushing = false;
    }
    // Clears an error or refusal from before the flush, so that the samples that follow are
    // delivered again.
    m_hr = S_OK;
    m_pPin->EndFlush();
}

void COutputQueue::Reset()
{
    m_hr = S_OK;
}

void COutputQueue::SetWakeBatch(LONG samples)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // At least 1, which wakes the worker for each sample. A larger value lets samples gather when
    // batches need not be exact; stream ends, segments and SendAnyway wake it regardless.
    m_wakeBatch = static_cast<std::size_t>(std::max<LONG>(1, samples));
}

bool COutputQueue::IsIdle()
{
    // Waits for a delivery under way to finish. A partial batch held back for exactness still
    // counts as work, so the queue is not idle then.
    std::lock_guard<std::mutex> deliver(m_deliverLock);
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_items.empty() && !m_bBusy && m_batch.empty();
}
