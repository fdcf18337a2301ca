/*
 * Carries a stream from one input pin through a parser to output pins that the parser asks for.
 * Pulled and pushed samples both enter at the input pin's Receive, which passes them to the filter
 * and on to the parser; payload comes back through each pin's PinSink into DeliverBytes and
 * gathers there until the filter has finished with the input sample. Connecting the input builds
 * the parser and disconnecting destroys it and retires the output pins. Settings are kept in the
 * filter as copies, so they outlive any one parser and are handed to the next.
 */
#include "SplitterFilter.h"

#include "Com/Com.h"
#include "Com/Object.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// ---------------------------------------------------------------- output pin

CMPEG2SplitterOutputPin::CMPEG2SplitterOutputPin(CMPEG2SplitterFilter* filter, CCritSec* lock, HRESULT* phr,
                                                 LPCWSTR name)
    : CBaseOutputPin("CMPEG2SplitterOutputPin", filter, lock, phr, name)
{ }

CMPEG2SplitterOutputPin::~CMPEG2SplitterOutputPin()
{
    // Covers a pin destroyed without a preceding Inactive; after Inactive the spare range is empty
    // and this does nothing.
    DropSpare();
}

// Accepts just the types the parser added through PinSink::AddMediaType, so a pin without any
// refuses every connection.
HRESULT CMPEG2SplitterOutputPin::CheckMediaType(const CMediaType* mt)
{
    for (const CMediaType& t : m_types)
        if (t == *mt) return S_OK;
    return S_FALSE;
}

HRESULT CMPEG2SplitterOutputPin::GetMediaType(int position, CMediaType* mt)
{
    // The sign test has to come first: cast to size_t, -1 would become a huge position and be
    // reported as the end of the list instead of an error. With two types, positions 0 and 1
    // answer and 2 ends the list.
    if (position < 0) return E_INVALIDARG;
    if (static_cast<std::size_t>(position) >= m_types.size()) return VFW_S_NO_MORE_ITEMS;
    *mt = m_types[static_cast<std::size_t>(position)];
    return S_OK;
}

HRESULT CMPEG2SplitterOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props)
{
    // One sample holds one packet's payload: a 188-byte transport packet less its 4-byte header
    // leaves at most 184 bytes.
    props->cBuffers = 2000;
    props->cbBuffer = 184;
    props->cbAlign = 1;
    props->cbPrefix = 0;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(props, &actual);
    if (FAILED(hr)) return hr;
    // Works from the count granted, not the one asked for: 2000 buffers give 500, while 3 give 0,
    // which is raised to 1 so that each packet passes at once. The limit must stay below the
    // buffer count, or the streaming thread could wait for a free buffer while holding them all in
    // m_pending itself.
    m_passAt = static_cast<std::size_t>(std::max<LONG>(1, actual.cBuffers / 4));
    // A larger buffer is fine, but a smaller one would make DeliverBytes cut payloads short.
    return actual.cbBuffer < 184 ? E_FAIL : S_OK;
}

HRESULT CMPEG2SplitterOutputPin::Active()
{
    m_discontinuity = true;
    if (!IsConnected()) return S_OK;
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    hr = S_OK;
    // The queue always uses its own worker thread and collects exact batches of 50, so a smaller
    // remainder stays in it until SendAnyway or the end of the stream. The constructor reports
    // failure only through hr; the queue is then dropped, and the other methods take a null
    // m_queue as inactive.
    m_queue = std::make_unique<COutputQueue>(GetConnected(), &hr, FALSE, TRUE, 50, TRUE, 50, 0);
    if (FAILED(hr)) m_queue.reset();
    m_pending.reserve(m_passAt);
    // Null for an allocator of another kind; DeliverBytes then fetches its buffers one at a time.
    m_runAllocator = dynamic_cast<CBaseAllocator*>(m_pAllocator);
    return hr;
}

HRESULT CMPEG2SplitterOutputPin::Inactive()
{
    // Gathered and spare samples go back before the base class decommits the allocator. Once
    // m_queue is gone, DeliverBytes answers S_FALSE.
    DropPending();
    DropSpare();
    const HRESULT hr = CBaseOutputPin::Inactive();
    m_queue.reset();
    return hr;
}

HRESULT CMPEG2SplitterOutputPin::DeliverEndOfStream()
{
    // Without this the end-of-stream mark would overtake the last packets still gathered here.
    PassPending();
    if (m_queue) m_queue->EOS();
    return S_OK;
}

HRESULT CMPEG2SplitterOutputPin::DeliverBeginFlush()
{
    if (m_queue) m_queue->BeginFlush();
    return S_OK;
}

HRESULT CMPEG2SplitterOutputPin::DeliverEndFlush()
{
    if (m_queue) m_queue->EndFlush();
    // Makes the first packet after the flush open a new segment in DeliverBytes.
    m_discontinuity = true;
    return S_OK;
}

void CMPEG2SplitterOutputPin::SendAnyway()
{
    PassPending(true);
}

void CMPEG2SplitterOutputPin::PassPending(bool sendNow)
{
    if (m_pending.empty()) {
        // An empty list does not mean an empty queue. With 300 buffers the list passes at 75
        // packets, which is one batch of 50 and 25 left over; if the input ends just there, this
        // call sends the 25.
        if (sendNow && m_queue) m_queue->SendAnyway();
        return;
    }
    LONG taken = 0;
    // The queue takes over every reference, also of samples it drops.
    if (m_queue && sendNow) {
        m_queue->ReceiveMultipleAndSendAnyway(m_pending.data(), static_cast<LONG>(m_pending.size()), &taken);
    } else if (m_queue) {
        m_queue->ReceiveMultiple(m_pending.data(), static_cast<LONG>(m_pending.size()), &taken);
    } else {
        // With no queue to take the references over, they are released here.
        for (IMediaSample* sample : m_pending) sample->Release();
    }
    m_pending.clear();
}

void CMPEG2SplitterOutputPin::DropPending()
{
    for (IMediaSample* sample : m_pending) sample->Release();
    m_pending.clear();
}

void CMPEG2SplitterOutputPin::DropSpare()
{
    while (m_spareNext < m_spareCount) m_spare[m_spareNext++]->Release();
    // The unused samples are those from m_spareNext up to m_spareCount, so equal counters mean
    // none. Clearing the allocator as well stops DeliverBytes from taking another run before the
    // next Active.
    m_spareCount = m_spareNext = 0;
    m_runAllocator = nullptr;
}

// Copies one payload into a sample of its own and adds it to m_pending. An unconnected or inactive
// pin answers S_FALSE, which drops the packet without counting as a failure.
HRESULT CMPEG2SplitterOutputPin::DeliverBytes(const BYTE* data, LONG length, REFERENCE_TIME start, bool hasTime)
{
    if (!IsConnected() || !m_queue) return S_FALSE;
    Discaro::Com::Ptr<IMediaSample> sample;
    HRESULT hr = S_OK;
    if (m_spareNext == m_spareCount && m_runAllocator) {
        m_spareCount = m_spareNext = 0;
        // A run may bring fewer than kSpareRun samples, since m_spareCount sets its end. If it
        // brings none and still succeeds, the code below falls back to GetDeliveryBuffer.
        hr = m_runAllocator->GetBuffers(m_spare, kSpareRun, &m_spareCount);
        if (FAILED(hr)) return hr;
    }
    if (m_spareNext < m_spareCount)
        sample = Discaro::Com::Ptr<IMediaSample>(m_spare[m_spareNext++]);
    else
        hr = GetDeliveryBuffer(sample.Out(), nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* out = nullptr;
    // A sample without memory is released again and its packet skipped, without an error to the
    // parser.
    if (FAILED(sample->GetPointer(&out)) || !out) return S_OK;
    const LONG n = std::min(length, sample->GetSize());
    std::memcpy(out, data, static_cast<std::size_t>(n));
    sample->SetActualDataLength(n);
    if (hasTime) {
        // The time marks a point rather than a span, so the stop lies one 100 ns unit after the
        // start.
        REFERENCE_TIME stop = start + 1;
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(TRUE);
    }
    // Read first: a locked exchange on every sample costs more than the copy.
    if (m_discontinuity.load(std::memory_order_relaxed) && m_discontinuity.exchange(false)) {
        sample->SetDiscontinuity(TRUE);
        // Packets gathered earlier must enter the queue ahead of NewSegment to stay in the old
        // segment. The current sample is added after it and so becomes the first of the new one.
        PassPending();
        m_queue->NewSegment(0, 0x7F00000000000000LL, 1.0);
    }
    // The list now owns the reference, until the queue takes it or DropPending releases it.
    m_pending.push_back(sample.Detach());
    if (m_pending.size() >= m_passAt) PassPending();
    return S_OK;
}

HRESULT CMPEG2SplitterOutputPin::PinSink::Deliver(const BYTE* data, LONG length, REFERENCE_TIME start, bool hasTime)
{
    return m_pin->DeliverBytes(data, length, start, hasTime);
}

HRESULT CMPEG2SplitterOutputPin::PinSink::AddMediaType(const CMediaType& type)
{
    m_pin->m_types.push_back(type);
    return S_OK;
}

HRESULT CMPEG2SplitterOutputPin::PinSink::GetConnectionMediaType(CMediaType* type)
{
    if (!type) return E_POINTER;
    if (!m_pin->IsConnected()) return VFW_E_NOT_CONNECTED;
    *type = m_pin->CurrentMediaType();
    return S_OK;
}

HRESULT CMPEG2SplitterOutputPin::PinSink::SetDiscontinuity(bool discontinuity)
{
    // Passing false also withdraws a mark not yet used, and with it the new segment that
    // DeliverBytes would have started.
    m_pin->m_discontinuity = discontinuity;
    return S_OK;
}

// ---------------------------------------------------------------- input pin

CMPEG2SplitterInputPin::CMPEG2SplitterInputPin(CMPEG2SplitterFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin("CMPEG2SplitterInputPin", filter, lock, phr, u"Input"), m_splitter(filter)
{ }

CMPEG2SplitterInputPin::~CMPEG2SplitterInputPin()
{
    m_pull.Disconnect();
}

HRESULT CMPEG2SplitterInputPin::CheckMediaType(const CMediaType* mt)
{
    return m_splitter->CheckInputType(mt) == S_OK ? S_OK : S_FALSE;
}

HRESULT CMPEG2SplitterInputPin::CheckConnect(IPin* pin)
{
    HRESULT hr = CBaseInputPin::CheckConnect(pin);
    if (FAILED(hr)) return hr;
    Discaro::Com::Ptr<IMemAllocator> allocator;
    hr = GetAllocator(allocator.Out());
    if (FAILED(hr)) return hr;
    // This call decides the mode: it succeeds if the upstream pin offers an asynchronous reader,
    // and failure just means that samples will be pushed. TRUE asks for synchronous reads.
    m_pullMode = SUCCEEDED(m_pull.Connect(pin, allocator.Get(), TRUE));
    return S_OK;
}

HRESULT CMPEG2SplitterInputPin::CompleteConnect(IPin* receivePin)
{
    HRESULT hr = CBaseInputPin::CompleteConnect(receivePin);
    if (FAILED(hr)) return hr;
    return m_splitter->CompleteConnect();
}

// Also runs when a connection attempt fails after CheckConnect, which is why the puller is
// released here. Clearing m_pullMode makes InputAllocator and Reader stop using it.
HRESULT CMPEG2SplitterInputPin::BreakConnect()
{
    m_splitter->BreakConnect();
    m_pull.Disconnect();
    m_pullMode = false;
    return CBaseInputPin::BreakConnect();
}

IMemAllocator* CMPEG2SplitterInputPin::InputAllocator()
{
    return m_pullMode ? m_pull.Allocator() : m_pAllocator;
}

HRESULT CMPEG2SplitterInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props)
{
    if (!props) return E_POINTER;
    // Asks for 8 buffers of 64 KB, 512 KB in all; the parser may change size and count in the
    // filter's CompleteConnect.
    props->cbBuffer = 65536;
    props->cBuffers = 8;
    props->cbAlign = 1;
    props->cbPrefix = 0;
    return S_OK;
}

HRESULT CMPEG2SplitterInputPin::Active()
{
    if (m_pullMode) {
        REFERENCE_TIME duration = 0;
        m_pull.Duration(&duration);
        // The range has to be set before Active starts the pulling thread. Each start from the
        // stopped state therefore reads from position 0 again.
        m_pull.Seek(0, duration);
        return m_pull.Active();
    }
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Commit();
}

HRESULT CMPEG2SplitterInputPin::Inactive()
{
    HRESULT hr = S_OK;
    if (m_pullMode)
        hr = m_pull.Inactive();
    else if (m_pAllocator)
        hr = m_pAllocator->Decommit();
    // Left set, these flags would make the base class refuse samples in the next run.
    m_bRunTimeError = false;
    m_bFlushing = false;
    return hr;
}

HRESULT CMPEG2SplitterInputPin::Receive(IMediaSample* sample)
{
    CAutoLock lock(m_splitter->ReceiveLock());
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr == S_OK) hr = m_splitter->Receive(sample);
    // S_FALSE, as during a flush, also ends up here, but only a real failure raises the abort
    // event. EndOfStream takes the receive lock a second time on this thread, so that lock must be
    // recursive.
    if (hr != S_OK) {
        if (FAILED(hr)) m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
        EndOfStream();
    }
    return hr;
}

HRESULT CMPEG2SplitterInputPin::EndOfStream()
{
    CAutoLock lock(m_splitter->ReceiveLock());
    // Keeps an end of stream from reaching the outputs while the pin is stopped, flushing or in
    // error.
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    return m_splitter->EndOfStream();
}

HRESULT CMPEG2SplitterInputPin::BeginFlush()
{
    // Takes the filter lock and not the receive lock: a Receive waiting for a free output buffer
    // holds the latter, and this flush is what frees it. The base call comes first so that new
    // samples are refused from then on.
    CAutoLock lock(m_pLock);
    CBaseInputPin::BeginFlush();
    return m_splitter->BeginFlush();
}

HRESULT CMPEG2SplitterInputPin::EndFlush()
{
    CAutoLock lock(m_splitter->ReceiveLock());
    CBaseInputPin::EndFlush();
    return m_splitter->EndFlush();
}

void CMPEG2SplitterInputPin::Puller::OnError(HRESULT hr)
{
    // A wrong-state result comes from reads cut off by a stop, so it is not reported as an error.
    if (hr == VFW_E_WRONG_STATE) return;
    m_pin->m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
    m_pin->EndOfStream();
}

// ---------------------------------------------------------------- base filter

CMPEG2SplitterFilter::CMPEG2SplitterFilter(const char* name, IUnknown* outer, REFCLSID clsid, HRESULT* phr)
    : CBaseFilter(name, outer, &m_csFilter, clsid, phr)
{
    HRESULT hr = S_OK;
    m_input = new CMPEG2SplitterInputPin(this, &m_csFilter, &hr);
    // Writes only a failure, so an error the base constructor stored is not replaced by S_OK.
    if (phr && FAILED(hr)) *phr = hr;
}

CMPEG2SplitterFilter::~CMPEG2SplitterFilter()
{
    // A pin is on one list or the other, not both, because BreakConnect empties m_outputs before
    // it fills m_retired; none is deleted twice.
    for (CMPEG2SplitterOutputPin* pin : m_outputs) delete pin;
    for (CMPEG2SplitterOutputPin* pin : m_retired) delete pin;
    m_outputs.clear();
    delete m_input;
}

// Returns a copy so that callers can call into the pins without holding the pin-list lock. The
// pointers stay valid for the filter's lifetime, since removed pins move to m_retired instead of
// being deleted.
std::vector<CMPEG2SplitterOutputPin*> CMPEG2SplitterFilter::OutputPins()
{
    CAutoLock lock(&m_csPins);
    return m_outputs;
}

int CMPEG2SplitterFilter::GetPinCount()
{
    CAutoLock lock(&m_csPins);
    return 1 + static_cast<int>(m_outputs.size());
}

CBasePin* CMPEG2SplitterFilter::GetPin(int n)
{
    CAutoLock lock(&m_csPins);
    if (n == 0) return m_input;
    // Outputs count from 1: with two of them, n = 2 gives m_outputs[1] and n = 3 gives null.
    if (n < 0 || static_cast<std::size_t>(n) > m_outputs.size()) return nullptr;
    return m_outputs[static_cast<std::size_t>(n - 1)];
}

void CMPEG2SplitterFilter::SetAllDiscontinuous()
{
    for (CMPEG2SplitterOutputPin* pin : OutputPins()) pin->SetDiscontinuityFlag();
}

HRESULT CMPEG2SplitterFilter::BeginFlush()
{
    for (CMPEG2SplitterOutputPin* pin : OutputPins())
        if (pin->IsConnected()) pin->DeliverBeginFlush();
    return S_OK;
}

HRESULT CMPEG2SplitterFilter::EndFlush()
{
    if (m_parser) m_parser->Reset();
    for (CMPEG2SplitterOutputPin* pin : OutputPins())
        if (pin->IsConnected()) pin->DeliverEndFlush();
    return S_OK;
}

HRESULT CMPEG2SplitterFilter::EndOfStream()
{
    if (m_parser) m_parser->Reset();
    for (CMPEG2SplitterOutputPin* pin : OutputPins())
        if (pin->IsConnected()) pin->DeliverEndOfStream();
    return S_OK;
}

HRESULT CMPEG2SplitterFilter::Receive(IMediaSample* sample)
{
    BYTE* data = nullptr;
    HRESULT hr = sample->GetPointer(&data);
    if (FAILED(hr)) return hr;
    const LONG length = sample->GetActualDataLength();
    if (m_parser) {
        LONG consumed = 0;
        hr = m_parser->Parse(data, length, &consumed);
        if (FAILED(hr)) return hr;
    }
    // Sends what Parse gathered, so no packet waits for the next input. After a parse failure this
    // is skipped, and the EndOfStream call in the input pin's Receive passes the gathered packets
    // on instead.
    for (CMPEG2SplitterOutputPin* pin : OutputPins()) pin->SendAnyway();
    return S_OK;
}

namespace {

// Synchronous reads over the upstream reader, from position 0 on.
class AsyncSyncReader final : public ISplitterReader {
public:
    explicit AsyncSyncReader(IAsyncReader* reader) : m_reader(reader) { }
    HRESULT Read(BYTE* buffer, LONG length) override
    {
        LONGLONG total = 0, available = 0;
        if (FAILED(m_reader->Length(&total, &available))) return E_FAIL;
        // The reader answers S_FALSE for a read that the stream's end cuts short.
        const LONG n = static_cast<LONG>(std::max<LONGLONG>(0, std::min<LONGLONG>(length, total - m_position)));
        // With 1000 bytes in all, position 900 and length 188, n is 100 and the answer S_FALSE;
        // the next call finds n = 0 and answers S_FALSE without reading.
        HRESULT hr = n > 0 ? m_reader->SyncRead(m_position, n, buffer) : S_FALSE;
        if (hr == S_OK && n < length) hr = S_FALSE;
        m_position += n;
        return hr;
    }

private:
    // Borrowed without a reference, as the object lives only as long as the Init call in
    // CompleteConnect.
    IAsyncReader* m_reader;
    LONGLONG m_position = 0;
};

} // namespace

HRESULT CMPEG2SplitterFilter::CompleteConnect()
{
    HRESULT hr = CreateParser(&m_site);
    if (FAILED(hr)) return hr;
    if (m_input->PullMode()) {
        // The reader is a local, so the parser may use it only inside Init. In push mode there is
        // nothing to read from, hence the null.
        AsyncSyncReader reader(m_input->Reader());
        hr = m_parser->Init(&reader);
    } else {
        hr = m_parser->Init(nullptr);
    }
    if (FAILED(hr)) return hr;
    if (IMemAllocator* allocator = m_input->InputAllocator()) {
        ALLOCATOR_PROPERTIES props{}, actual{};
        allocator->GetProperties(&props);
        // The parser adjusts size and count in place; alignment and prefix stay as the allocator
        // reported them.
        m_parser->GetAllocatorRequirements(&props.cbBuffer, &props.cBuffers);
        if (props.cbAlign <= 0) props.cbAlign = 1;
        allocator->SetProperties(&props, &actual);
    }
    return hr;
}

HRESULT CMPEG2SplitterFilter::BreakConnect()
{
    m_parser.reset();
    std::vector<CMPEG2SplitterOutputPin*> pins;
    {
        CAutoLock lock(&m_csFilter);
        CAutoLock pinLock(&m_csPins);
        // Emptying the list and raising the version under both locks makes lookups and enumerators
        // see the change as one step. The peers are disconnected after these locks are released,
        // because that calls into other filters.
        pins.swap(m_outputs);
        IncrementPinVersion();
    }
    for (CMPEG2SplitterOutputPin* pin : pins) {
        if (IPin* peer = pin->GetConnected()) {
            peer->Disconnect();
            pin->Disconnect();
        }
        CAutoLock pinLock(&m_csPins);
        m_retired.push_back(pin);
    }
    return S_OK;
}

HRESULT CMPEG2SplitterFilter::Pause()
{
    CAutoLock lock(&m_csFilter);
    if (m_State == State_Stopped) {
        // Outputs start before the input, because a pulling input begins to deliver at once and
        // needs their queues.
        for (CMPEG2SplitterOutputPin* pin : OutputPins()) {
            if (!pin->IsConnected()) continue;
            const HRESULT hr = pin->Active();
            if (FAILED(hr)) return hr;
        }
        // Held while the input starts, so that a first sample from the pulling thread waits until
        // the state is paused and the parser reset.
        CAutoLock receive(&m_csReceive);
        if (m_input->IsConnected()) {
            const HRESULT hr = m_input->Active();
            if (FAILED(hr)) return hr;
        }
        m_State = State_Paused;
        if (m_parser) m_parser->Reset();
        return S_OK;
    }
    const HRESULT hr = CBaseFilter::Pause();
    // A pushing source sets its own pace and may move on during a pause, so the next packet on
    // each output is marked. In pull mode reading is driven from here.
    if (!m_input->PullMode()) SetAllDiscontinuous();
    return hr;
}

HRESULT CMPEG2SplitterFilter::Stop()
{
    {
        CAutoLock lock(&m_csFilter);
        if (m_State == State_Stopped) return S_OK;
        // Must come before the receive lock is taken: stopping waits for the pulling thread, which
        // may itself be waiting for that lock in Receive.
        if (m_input->IsConnected()) m_input->Inactive();
        CAutoLock receive(&m_csReceive);
        for (CMPEG2SplitterOutputPin* pin : OutputPins())
            if (pin->IsConnected()) pin->Inactive();
        if (m_parser) m_parser->Reset();
        m_State = State_Stopped;
    }
    // Runs with neither lock held, and its result becomes that of Stop. A filter already stopped
    // returns earlier and does not get here.
    if (m_parser) return m_parser->OnStop();
    return S_OK;
}

HRESULT CMPEG2SplitterFilter::Site::CreateOutputPin(const char16_t* name, ISplitterStreamSink** sink)
{
    if (!sink) return E_POINTER;
    *sink = nullptr;
    HRESULT hr = S_OK;
    auto* pin = new (std::nothrow) CMPEG2SplitterOutputPin(m_filter, &m_filter->m_csFilter, &hr, name);
    if (!pin) return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete pin;
        return hr;
    }
    {
        CAutoLock lock(&m_filter->m_csFilter);
        CAutoLock pinLock(&m_filter->m_csPins);
        // Tells pin enumerators already handed out that their list is out of date. The filter owns
        // the pin from here on, and the sink given back is part of the pin.
        m_filter->IncrementPinVersion();
        m_filter->m_outputs.push_back(pin);
    }
    *sink = pin->StreamSink();
    return S_OK;
}

HRESULT CMPEG2SplitterFilter::Site::NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2)
{
    return m_filter->NotifyEvent(code, param1, param2);
}

HRESULT CMPEG2SplitterFilter::Site::StreamTime(REFERENCE_TIME* time)
{
    if (!time) return E_POINTER;
    *time = 0;
    // Without a clock the answer is time 0 with S_OK, so the parser cannot tell this from the
    // start of the stream.
    if (!m_filter->m_pClock) return S_OK;
    return m_filter->CBaseFilter::StreamTime(*time);
}

// ---------------------------------------------------------------- the TS splitter

namespace {

const BYTE kDefaultNonIntra[64] = {16, 17, 17, 18, 18, 18, 19, 19, 19, 19, 20, 20, 20, 20, 20, 21,
                                   21, 21, 21, 21, 21, 22, 22, 22, 22, 22, 22, 22, 23, 23, 23, 23,
                                   23, 23, 23, 23, 24, 24, 24, 25, 24, 24, 24, 25, 26, 26, 26, 26,
                                   25, 27, 27, 27, 27, 27, 28, 28, 28, 28, 30, 30, 30, 31, 31, 33};

} // namespace

SplitterVideoInfo CMPEG2TSSplitterFilter::DefaultVideoInfo()
{
    // Zeroes all fields first, so those not set below hold 0.
    SplitterVideoInfo v{};
    v.profile = 4;
    v.level = 8;
    v.aspect = 2;
    v.frameRateCode = 4;
    v.width = 720;
    v.height = 480;
    v.bitRate = 12000000;
    v.vbvSize = 229376;
    v.loadIntra = 0;
    v.loadNonIntra = 1;
    std::memcpy(v.nonIntraMatrix, kDefaultNonIntra, 64);
    return v;
}

CMPEG2TSSplitterFilter::CMPEG2TSSplitterFilter(IUnknown* outer, HRESULT* phr)
    : CMPEG2SplitterFilter("CMPEG2TSSplitterFilter", outer, CLSID_MPEG2TSSplitter, phr), m_videoInfo(DefaultVideoInfo())
{
    std::memcpy(m_audioHeader, kDefaultAudioHeader, 4);
}

CMPEG2TSSplitterFilter::~CMPEG2TSSplitterFilter()
{ }

CUnknown* CMPEG2TSSplitterFilter::CreateInstance(IUnknown* outer, HRESULT* phr)
{
    return new (std::nothrow) CMPEG2TSSplitterFilter(outer, phr);
}

HRESULT CMPEG2TSSplitterFilter::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    if (iid == IID_IMPEG2SplitterSettings) return ::GetInterface(static_cast<IMPEG2SplitterSettings*>(this), out);
    if (iid == IID_ISpecifyPropertyPages) return ::GetInterface(static_cast<ISpecifyPropertyPages*>(this), out);
    return CMPEG2SplitterFilter::NonDelegatingQueryInterface(iid, out);
}

HRESULT CMPEG2TSSplitterFilter::GetVideoInfo(SplitterVideoInfo* info)
{
    std::lock_guard<std::mutex> guard(m_infoLock);
    *info = m_videoInfo;
    return S_OK;
}

HRESULT CMPEG2TSSplitterFilter::SetVideoInfo(const SplitterVideoInfo* info)
{
    {
        std::lock_guard<std::mutex> guard(m_infoLock);
        m_videoInfo = *info;
    }
    // The info lock is already released here. The parser may call UpdateInfo under the receive
    // lock, which then takes the info lock; holding both here in the opposite order could
    // deadlock.
    CAutoLock receive(&m_csReceive);
    if (m_parser) m_parser->SetVideoInfo(*info);
    return S_OK;
}

HRESULT CMPEG2TSSplitterFilter::GetAudioHeader(std::uint32_t* header)
{
    std::lock_guard<std::mutex> guard(m_infoLock);
    // Copies the bytes in stream order, not as a number: FF FC C4 0C reads as 0x0CC4FCFF on a
    // little-endian machine.
    std::memcpy(header, m_audioHeader, 4);
    return S_OK;
}

HRESULT CMPEG2TSSplitterFilter::SetAudioHeader(const std::uint32_t* header)
{
    BYTE bytes[4];
    std::memcpy(bytes, header, 4);
    {
        std::lock_guard<std::mutex> guard(m_infoLock);
        std::memcpy(m_audioHeader, bytes, 4);
    }
    CAutoLock receive(&m_csReceive);
    if (m_parser) m_parser->SetAudioHeader(bytes);
    return S_OK;
}

HRESULT CMPEG2TSSplitterFilter::SetNotifyFlags(std::uint32_t flags)
{
    // Atomic, so Receive and CreateParser read it without the info lock.
    m_notifyFlags = flags;
    CAutoLock receive(&m_csReceive);
    if (m_parser) m_parser->SetNotifyFlags(flags);
    return S_OK;
}

HRESULT CMPEG2TSSplitterFilter::GetNotifyFlags(std::uint32_t* flags)
{
    *flags = m_notifyFlags;
    return S_OK;
}

// Gives the copy from the last UpdateInfo: all zero before the first, and unchanged by a
// disconnect.
HRESULT CMPEG2TSSplitterFilter::GetStreamInfo(SplitterStreamInfo* info)
{
    std::lock_guard<std::mutex> guard(m_infoLock);
    *info = m_streamInfo;
    return S_OK;
}

HRESULT CMPEG2TSSplitterFilter::GetPages(CAUUID* pages)
{
    if (!pages) return E_POINTER;
    pages->cElems = 3;
    // The caller frees this array with CoTaskMemFree, as COM requires of returned memory.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(3 * sizeof(GUID)));
    if (!pages->pElems) {
        pages->cElems = 0;
        return E_OUTOFMEMORY;
    }
    pages->pElems[0] = CLSID_DemuxaPropertyPage;
    pages->pElems[1] = CLSID_DemuxaVideoPropertyPage;
    pages->pElems[2] = CLSID_DemuxaAudioPropertyPage;
    return S_OK;
}

HRESULT CMPEG2TSSplitterFilter::Receive(IMediaSample* sample)
{
    // S_FALSE means no discontinuity and is a success code too, so the test must be against S_OK.
    // Marking the outputs before parsing puts the flag on the first packet each gets from this
    // sample.
    if (sample->IsDiscontinuity() == S_OK) {
        if (m_notifyFlags & SPLITTER_NOTIFY_DISCONTINUITY) NotifyEvent(EC_SPLITTER_NOTIFY, 10, 0);
        SetAllDiscontinuous();
    }
    return CMPEG2SplitterFilter::Receive(sample);
}

HRESULT CMPEG2TSSplitterFilter::CheckInputType(const CMediaType* mt)
{
    return mt->majortype == MEDIATYPE_Stream && mt->subtype == MEDIASUBTYPE_MPEG2_TRANSPORT ? S_OK : S_FALSE;
}

HRESULT CMPEG2TSSplitterFilter::CreateParser(ISplitterParserSite* site)
{
    m_parser.reset(new (std::nothrow) CTSStreamParser(site));
    if (!m_parser) return E_OUTOFMEMORY;
    SplitterVideoInfo video;
    BYTE audio[4];
    {
        std::lock_guard<std::mutex> guard(m_infoLock);
        video = m_videoInfo;
        std::memcpy(audio, m_audioHeader, 4);
    }
    m_parser->SetVideoInfo(video);
    m_parser->SetAudioHeader(audio);
    m_parser->SetNotifyFlags(m_notifyFlags);
    return S_OK;
}

HRESULT CMPEG2TSSplitterFilter::UpdateInfo()
{
    if (!m_parser) return S_OK;
    SplitterVideoInfo video;
    BYTE audio[4];
    SplitterStreamInfo stream;
    // Reads the parser before locking, for the same reason as in CreateParser. What the parser
    // reports replaces values set earlier through the settings interface.
    m_parser->GetVideoInfo(&video);
    m_parser->GetAudioHeader(audio);
    m_parser->GetStreamInfo(&stream);
    std::lock_guard<std::mutex> guard(m_infoLock);
    m_videoInfo = video;
    std::memcpy(m_audioHeader, audio, 4);
    m_streamInfo = stream;
    return S_OK;
}

HRESULT CMPEG2TSSplitterFilter::Stop()
{
    return CMPEG2SplitterFilter::Stop();
}

// ---------------------------------------------------------------- setup data

namespace {

// These tables only describe the filter in the registry; the types a pin really offers come from
// the parser or CheckInputType.
const AMOVIESETUP_MEDIATYPE kInputTypes[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_TRANSPORT}};
const AMOVIESETUP_MEDIATYPE kAudioTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1AudioPayloadTag}};
const AMOVIESETUP_MEDIATYPE kVideoTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO}};
// The outputs are registered as pins that may be absent, which fits a filter that has none until
// its parser creates them.
const AMOVIESETUP_PIN kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, kInputTypes},
    {u"Audio Output", FALSE, TRUE, TRUE, FALSE, nullptr, nullptr, 1, kAudioTypes},
    {u"Video Output", FALSE, TRUE, TRUE, FALSE, nullptr, nullptr, 1, kVideoTypes},
};

} // namespace

// The pin count of 3 must match kPins. A merit just above normal has the graph builder try this
// filter before those of normal merit.
const AMOVIESETUP_FILTER g_DemuxaSetup = {&CLSID_MPEG2TSSplitter, u"TERVANE MPEG2 TS Splitter", MERIT_NORMAL + 2, 3,
                                          kPins};
