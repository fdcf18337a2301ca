// Filters and push sources.
#include "GraphInternal.h"

#include "Com/Com.h"
#include "Com/Object.h"
#include "Events/Clock.h"

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

using Discaro::Com::Ptr;

// Implements the filter side of a media graph: stop, pause and run for a filter and its connected
// pins, and sources that push samples from a worker thread per pin. State changes pass from the
// filter to its pins under one state lock; pausing from stopped activates a source pin, which
// starts its thread. That thread answers commands, fills buffers and delivers them downstream
// until a command, the end of the data or a failure stops it. Events travel back through the sink
// taken from the graph when the filter joined.
void CopyName(WCHAR* target, std::size_t capacity, const std::u16string& name)
{
    // One place is kept for the terminator, so capacity must be at least 1. With capacity 4, a
    // six-character name gives three characters and a zero at index 3. The byte copy relies on
    // WCHAR being as wide as char16_t.
    const std::size_t n = std::min(name.size(), capacity - 1);
    std::memcpy(target, name.data(), n * sizeof(WCHAR));
    target[n] = 0;
}

// ---------------------------------------------------------------- base filter

CBaseFilter::CBaseFilter(const char* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid, HRESULT* phr)
    : CUnknown(name, outer, phr), m_clsid(clsid), m_pLock(lock)
{ }

CBaseFilter::~CBaseFilter()
{
    if (m_pClock) m_pClock->Release();
}

HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    // IBaseFilter derives from IMediaFilter, which derives from IPersist, so one pointer answers
    // for all three.
    if (iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist)
        return GetInterface(static_cast<IBaseFilter*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT CBaseFilter::GetClassID(CLSID* clsid)
{
    if (!clsid) return E_POINTER;
    *clsid = m_clsid;
    return S_OK;
}

HRESULT CBaseFilter::Stop()
{
    CAutoLock lock(m_pLock);
    HRESULT result = S_OK;
    if (m_State != State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Inactive();
                // The first failure is kept for the caller, but the loop goes on so that the
                // remaining pins are stopped too.
                if (FAILED(hr) && SUCCEEDED(result)) result = hr;
            }
        }
    }
    m_State = State_Stopped;
    return result;
}

HRESULT CBaseFilter::Pause()
{
    CAutoLock lock(m_pLock);
    // Pins are activated only on leaving the stopped state; going from running to paused just
    // records the new state.
    if (m_State == State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Active();
                if (FAILED(hr)) return hr;
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME start)
{
    CAutoLock lock(m_pLock);
    // Stored before any pin runs, and also when the filter is already running, so a repeated Run
    // moves the origin that StreamTime subtracts.
    m_tStart = start;
    if (m_State == State_Stopped) {
        // Pins must be active before they run. Pause takes the same lock again, so the lock has to
        // be recursive.
        HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    if (m_State != State_Running) {
        // Running before the pins hear of it: an end of stream that arrives
        // meanwhile is reported at once, and the pins report one that came
        // while paused.
        m_State = State_Running;
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Run(start);
                if (FAILED(hr)) return hr;
            }
        }
    }
    return S_OK;
}

// Ignores the timeout and takes no lock: it reports the recorded state at once.
HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* state)
{
    if (!state) return E_POINTER;
    *state = m_State;
    return S_OK;
}

HRESULT CBaseFilter::SetSyncSource(IReferenceClock* clock)
{
    CAutoLock lock(m_pLock);
    // The new clock is referenced before the old one is released: setting the same clock again
    // could otherwise destroy it in between.
    if (clock) clock->AddRef();
    if (m_pClock) m_pClock->Release();
    m_pClock = clock;
    return S_OK;
}

HRESULT CBaseFilter::GetSyncSource(IReferenceClock** clock)
{
    if (!clock) return E_POINTER;
    CAutoLock lock(m_pLock);
    *clock = m_pClock;
    // The caller owns this reference. Having no clock is still a success, with a null result.
    if (m_pClock) m_pClock->AddRef();
    return S_OK;
}

HRESULT CBaseFilter::StreamTime(REFERENCE_TIME& time)
{
    if (!m_pClock) return VFW_E_NO_CLOCK;
    HRESULT hr = m_pClock->GetTime(&time);
    if (FAILED(hr)) return hr;
    // With a start of 10,000,000 and a clock reading of 15,000,000, stream time is 5,000,000 units
    // of 100 ns, or half a second. It is negative until the start time arrives.
    time -= m_tStart;
    return S_OK;
}

bool CBaseFilter::IsActive()
{
    CAutoLock lock(m_pLock);
    return m_State != State_Stopped;
}

HRESULT CBaseFilter::EnumPins(IEnumPins** out)
{
    if (!out) return E_POINTER;
    // The pins are gathered under the lock in index order, and the enumerator is built after the
    // lock is dropped.
    std::vector<IPin*> pins;
    {
        CAutoLock lock(m_pLock);
        for (int i = 0; i < GetPinCount(); ++i)
            if (CBasePin* pin = GetPin(i)) pins.push_back(static_cast<IPin*>(pin));
    }
    return MakePinEnumerator(std::move(pins), out);
}

HRESULT CBaseFilter::FindPin(LPCWSTR id, IPin** pin)
{
    if (!id || !pin) return E_POINTER;
    CAutoLock lock(m_pLock);
    for (int i = 0; i < GetPinCount(); ++i) {
        CBasePin* p = GetPin(i);
        if (p && p->Name() == id) {
            *pin = p;
            p->AddRef();
            return S_OK;
        }
    }
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* info)
{
    if (!info) return E_POINTER;
    CAutoLock lock(m_pLock);
    CopyName(info->achName, MAX_FILTER_NAME, m_pName);
    info->pGraph = m_pGraph;
    // The caller must release pGraph when it is not null.
    if (m_pGraph) m_pGraph->AddRef();
    return S_OK;
}

// A null graph means leaving: graph pointer, sink and name are all cleared.
HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name)
{
    CAutoLock lock(m_pLock);
    // The graph holds the filter; the filter does not hold the graph back.
    m_pGraph = graph;
    m_pSink = nullptr;
    if (graph) {
        IMediaEventSink* sink = nullptr;
        if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)))) {
            m_pSink = sink;
            // Only the plain pointer is kept, for the same reason as with the graph: a held
            // reference would make a cycle.
            sink->Release();
        }
    }
    m_pName = name && graph ? name : u"";
    return S_OK;
}

HRESULT CBaseFilter::QueryVendorInfo(LPWSTR*)
{
    return E_NOTIMPL;
}

// Takes no lock, because a source's worker thread calls it while Inactive may hold the state lock
// and wait for that thread.
HRESULT CBaseFilter::NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2)
{
    IMediaEventSink* sink = m_pSink;
    if (!sink) return E_NOTIMPL;
    // A completion without a sender gets this filter as its second parameter, so the sink can tell
    // who finished.
    if (code == EC_COMPLETE && param2 == 0) param2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
    return sink->Notify(code, param1, param2);
}

// ---------------------------------------------------------------- push source

CSource::CSource(const char* name, IUnknown* outer, REFCLSID clsid, HRESULT* phr)
    : CBaseFilter(name, outer, &m_cStateLock, clsid, phr)
{ }

CSource::~CSource()
{
    // Pins remove themselves from the list as they go.
    while (!m_paStreams.empty()) delete m_paStreams.back();
}

int CSource::GetPinCount()
{
    CAutoLock lock(&m_cStateLock);
    return static_cast<int>(m_paStreams.size());
}

CBasePin* CSource::GetPin(int n)
{
    CAutoLock lock(&m_cStateLock);
    if (n < 0 || n >= static_cast<int>(m_paStreams.size())) return nullptr;
    return m_paStreams[n];
}

HRESULT CSource::FindPin(LPCWSTR id, IPin** pin)
{
    return CBaseFilter::FindPin(id, pin);
}

HRESULT CSource::AddPin(CSourceStream* pin)
{
    CAutoLock lock(&m_cStateLock);
    m_paStreams.push_back(pin);
    IncrementPinVersion();
    return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream* pin)
{
    CAutoLock lock(&m_cStateLock);
    for (auto it = m_paStreams.begin(); it != m_paStreams.end(); ++it) {
        if (*it == pin) {
            m_paStreams.erase(it);
            IncrementPinVersion();
            return S_OK;
        }
    }
    // A pin that is not in the list is no failure.
    return S_FALSE;
}

CSourceStream::CSourceStream(const char* objectName, HRESULT* phr, CSource* filter, LPCWSTR name)
    : CBaseOutputPin(objectName, filter, filter->pStateLock(), phr, name), m_pFilter(filter)
{
    // Its waits are for commands, for buffers (see below) and downstream's:
    // on a virtual clock time stands still while it reads and delivers.
    FollowVirtualClock();
    filter->AddPin(this);
}

CSourceStream::~CSourceStream()
{
    m_pFilter->RemovePin(this);
}

// Accepts exactly the one type the stream offers, by comparing against a freshly fetched copy.
HRESULT CSourceStream::CheckMediaType(const CMediaType* mt)
{
    CAutoLock lock(m_pFilter->pStateLock());
    CMediaType own;
    if (FAILED(GetMediaType(&own))) return E_FAIL;
    return own == *mt ? S_OK : E_FAIL;
}

HRESULT CSourceStream::GetMediaType(int position, CMediaType* mt)
{
    if (position < 0) return E_INVALIDARG;
    // This is a success code, so callers walking the types must compare with S_OK, not test
    // SUCCEEDED.
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    return GetMediaType(mt);
}

HRESULT CSourceStream::Active()
{
    CAutoLock lock(m_pFilter->pStateLock());
    if (ThreadExists()) return S_FALSE;
    if (!IsConnected()) return S_OK;
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    if (!Create()) return E_FAIL;
    hr = Init();
    if (FAILED(hr)) {
        // After a failed start ThreadProc has already returned, so there is only the thread to
        // close and no exit command to send.
        Close();
        return hr;
    }
    // Streaming begins on pause, so samples can reach downstream before the graph runs.
    return PauseThread();
}

HRESULT CSourceStream::Inactive()
{
    CAutoLock lock(m_pFilter->pStateLock());
    if (!IsConnected()) return S_OK;
    // Decommit first: a thread waiting for a buffer gives up and hears the stop.
    HRESULT hr = CBaseOutputPin::Inactive();
    if (FAILED(hr)) return hr;
    if (ThreadExists()) {
        // The order matters: stop ends the streaming loop, exit ends ThreadProc, and Close comes
        // last. The state lock is held throughout, so FillBuffer and the thread hooks must not
        // wait for it.
        StopThread();
        Exit();
        Close();
    }
    return S_OK;
}

// Only peeks: the request stays pending, and its sender waiting, until GetRequest and Reply deal
// with it.
bool CSourceStream::CheckRequest(Command* com)
{
    DWORD request;
    if (!CAMThread::CheckRequest(&request)) return false;
    if (com) *com = static_cast<Command>(request);
    return true;
}

DWORD CSourceStream::ThreadProc()
{
    Command com;
    do {
        com = GetRequest();
        // Until initialised, the thread refuses other commands but still replies, since each
        // sender waits for an answer.
        if (com != CMD_INIT) Reply(static_cast<DWORD>(E_UNEXPECTED));
    } while (com != CMD_INIT);
    HRESULT hr = OnThreadCreate();
    if (FAILED(hr)) {
        OnThreadDestroy();
        Reply(static_cast<DWORD>(hr));
        return 1;
    }
    Reply(S_OK);
    for (;;) {
        com = GetRequest();
        switch (com) {
        case CMD_EXIT:
            Reply(S_OK);
            // Runs after the reply, so cleanup may still be under way when the exit command has
            // been answered.
            OnThreadDestroy();
            return 0;
        case CMD_RUN:
        case CMD_PAUSE:
            Reply(S_OK);
            // Returns on a pending command, at the end of the data or on a refused delivery; the
            // thread then waits in GetRequest. A later run or pause enters the loop afresh.
            DoBufferProcessingLoop();
            break;
        case CMD_STOP: Reply(S_OK); break;
        default: Reply(static_cast<DWORD>(E_NOTIMPL)); break;
        }
    }
}

HRESULT CSourceStream::DoBufferProcessingLoop()
{
    OnThreadStartPlay();
    for (;;) {
        Command com;
        while (!CheckRequest(&com)) {
            Ptr<IMediaSample> sample;
            // On a virtual clock the first try does not wait, so the thread steps off the clock
            // only when no buffer is free.
            HRESULT hr = GetDeliveryBuffer(sample.Out(), nullptr, nullptr, InVirtualClock() ? AM_GBF_NOWAIT : 0);
            if (FAILED(hr) && InVirtualClock()) {
                // Every buffer is downstream, which may hold it until a
                // time comes: waiting for one, this thread holds no time.
                Discaro::Events::Clock::LeaveThread();
                hr = GetDeliveryBuffer(sample.Out(), nullptr, nullptr, 0);
                // Rejoins whether or not a buffer came, before the result is examined, to keep
                // leave and join paired.
                Discaro::Events::Clock::JoinThread();
            }
            if (FAILED(hr)) {
                // Decommitted for a stop: wait for the command that follows.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            hr = FillBuffer(sample.Get());
            if (hr == S_OK) {
                // S_FALSE counts as a refusal too, and no end of stream is sent in either case.
                if (Deliver(sample.Get()) != S_OK) return S_OK; // downstream refused or is stopping
            } else if (hr == S_FALSE) {
                // The sample goes back before the end does.
                sample.Reset();
                DeliverEndOfStream();
                return S_OK;
            } else {
                sample.Reset();
                DeliverEndOfStream();
                // Sent after the end of stream, with the failure code as first parameter.
                m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
                return hr;
            }
        }
        // A run or pause while streaming changes nothing here; anything else
        // is for ThreadProc to answer.
        if (com != CMD_RUN && com != CMD_PAUSE) return S_FALSE;
        GetRequest();
        Reply(S_OK);
    }
}
