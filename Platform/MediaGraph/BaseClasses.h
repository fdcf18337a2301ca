#pragma once
// The base classes filters are written on: reference counting with
// aggregation, locks, events and worker threads, media types, samples and
// allocators, pins, filters, push sources, transforms, seeking, pull pins and
// output queues. Names and virtual hooks are those filter authors know, so a
// filter is written as the design describes it: override CheckMediaType,
// GetMediaType, DecideBufferSize, FillBuffer, Transform, Receive, ...
#include "MediaGraphExport.h"
#include "MediaType.h"
#include "Strmif.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#define NOERROR S_OK
#define INFINITE 0xFFFFFFFFu

// ---------------------------------------------------------------- locks and events

// A recursive lock, as filters take their lock again in nested calls.
class MEDIAGRAPH_API CCritSec {
public:
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

class CAutoLock {
public:
    explicit CAutoLock(CCritSec* lock) : m_lock(lock) { m_lock->Lock(); }
    ~CAutoLock() { m_lock->Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CCritSec* m_lock;
};

// A manual- or auto-reset event; waits in milliseconds on the monotonic clock.
class MEDIAGRAPH_API CAMEvent {
public:
    explicit CAMEvent(bool manualReset = false) : m_manual(manualReset) { }
    void Set();
    void Reset();
    bool Wait(DWORD timeoutMs = INFINITE);
    bool Check() { return Wait(0); }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_set = false;
    bool m_manual;
};

// A worker thread driven by commands: CallWorker posts a request and waits
// for the worker's Reply.
//
// A worker that asks for it (FollowVirtualClock) and is made while the
// process clock is virtual (tests) takes part in that time: time stands
// still while it works, and it waits for commands, and its callers for its
// replies, in the clock's own waits. On the real clock nothing changes.
class MEDIAGRAPH_API CAMThread {
public:
    CAMThread() = default;
    virtual ~CAMThread();
    CAMThread(const CAMThread&) = delete;
    CAMThread& operator=(const CAMThread&) = delete;

    bool Create();
    bool ThreadExists() const { return m_thread.joinable(); }
    void Close(); // joins
    DWORD CallWorker(DWORD request);
    // Worker side.
    DWORD GetRequest();
    bool CheckRequest(DWORD* request);
    void Reply(DWORD value);

    CCritSec m_AccessLock; // serialises callers of CallWorker
    CCritSec m_WorkerLock;

protected:
    virtual DWORD ThreadProc() = 0;
    // For workers whose every wait is for a command, for others' work or in
    // the clock's waits: one that blocked on something only time brings
    // would stop a virtual clock for good. Before Create.
    void FollowVirtualClock() { m_followsClock = true; }
    // Whether the running worker takes part in virtual time.
    bool InVirtualClock() const { return m_requestWake != nullptr; }

private:
    void Run();
    // Wakes the side waiting on `wake` (a clock event), or the condition.
    void Signal(void* wake);
    // Waits under guard until ready, in the clock's wait when wake is one.
    template <class Ready>
    void Await(std::unique_lock<std::mutex>& guard, void* wake, Ready ready);

    std::thread m_thread;
    bool m_followsClock = false;
    // While a worker made on a virtual clock runs: the clock's events that
    // wake it for a request and its caller for the reply.
    void* m_requestWake = nullptr;
    void* m_replyWake = nullptr;
    bool m_joined = false; // that worker takes part in virtual time
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_hasRequest = false;
    DWORD m_request = 0;
    bool m_hasReply = false;
    DWORD m_reply = 0;
};

// ---------------------------------------------------------------- unknown

struct INonDelegatingUnknown {
    virtual HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG NonDelegatingAddRef() = 0;
    virtual ULONG NonDelegatingRelease() = 0;

protected:
    ~INonDelegatingUnknown() = default;
};

class MEDIAGRAPH_API CBaseObject {
public:
    explicit CBaseObject(const char* name) : m_name(name ? name : "") { }
    virtual ~CBaseObject();
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;

private:
    const char* m_name;
};

// Reference counting with aggregation: the object's own unknown is the
// non-delegating one; the IUnknown of its interfaces goes to the owner
// (the outer object, or itself).
class MEDIAGRAPH_API CUnknown : public INonDelegatingUnknown, public CBaseObject {
public:
    CUnknown(const char* name, IUnknown* outer, HRESULT* phr = nullptr);
    ~CUnknown() override;

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;
    ULONG NonDelegatingAddRef() override;
    ULONG NonDelegatingRelease() override;
    IUnknown* GetOwner() const { return m_owner; }

protected:
    std::atomic<LONG> m_cRef{0};

private:
    // Presents the non-delegating methods as an IUnknown for the owner link.
    class Inner final : public IUnknown {
    public:
        explicit Inner(CUnknown* self) : m_self(self) { }
        ~Inner() override;
        HRESULT QueryInterface(REFIID iid, void** out) override
        {
            return m_self->NonDelegatingQueryInterface(iid, out);
        }
        ULONG AddRef() override { return m_self->NonDelegatingAddRef(); }
        ULONG Release() override { return m_self->NonDelegatingRelease(); }

    private:
        CUnknown* m_self;
    };
    Inner m_inner;
    IUnknown* m_owner;

public:
    IUnknown* NonDelegatingUnknown() { return &m_inner; }
};

// Hands out an interface pointer with a reference.
MEDIAGRAPH_API HRESULT GetInterface(IUnknown* unk, void** out);

#define DECLARE_IUNKNOWN                                                                                               \
    HRESULT QueryInterface(REFIID riid, void** ppv) override                                                           \
    {                                                                                                                  \
        return GetOwner()->QueryInterface(riid, ppv);                                                                  \
    }                                                                                                                  \
    ULONG AddRef() override                                                                                            \
    {                                                                                                                  \
        return GetOwner()->AddRef();                                                                                   \
    }                                                                                                                  \
    ULONG Release() override                                                                                           \
    {                                                                                                                  \
        return GetOwner()->Release();                                                                                  \
    }

// ---------------------------------------------------------------- samples and allocators

class CBaseAllocator;

class MEDIAGRAPH_API CMediaSample : public IMediaSample {
public:
    CMediaSample(const char* name, CBaseAllocator* allocator, HRESULT* phr, BYTE* buffer = nullptr, LONG length = 0);
    virtual ~CMediaSample();

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetPointer(BYTE** buffer) override;
    LONG GetSize() override;
    HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
    HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
    HRESULT IsSyncPoint() override;
    HRESULT SetSyncPoint(BOOL sync) override;
    HRESULT IsPreroll() override;
    HRESULT SetPreroll(BOOL preroll) override;
    LONG GetActualDataLength() override;
    HRESULT SetActualDataLength(LONG length) override;
    HRESULT GetMediaType(AM_MEDIA_TYPE** mt) override;
    HRESULT SetMediaType(AM_MEDIA_TYPE* mt) override;
    HRESULT IsDiscontinuity() override;
    HRESULT SetDiscontinuity(BOOL discontinuity) override;
    HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) override;
    HRESULT SetMediaTime(LONGLONG* start, LONGLONG* end) override;

    HRESULT SetPointer(BYTE* buffer, LONG length);
    // Clears times, flags and the type change before the sample is handed out again.
    void ResetProperties();

protected:
    friend class CBaseAllocator;
    friend class CMemAllocator;
    CBaseAllocator* m_pAllocator;
    BYTE* m_pBuffer;
    LONG m_cbBuffer;
    LONG m_lActual = 0;
    REFERENCE_TIME m_Start = 0, m_End = 0;
    LONGLONG m_MediaStart = 0, m_MediaEnd = 0;
    bool m_timeValid = false, m_stopValid = false, m_mediaTimeValid = false;
    bool m_sync = false, m_preroll = false, m_discontinuity = false;
    AM_MEDIA_TYPE* m_pMediaType = nullptr;
    std::atomic<LONG> m_cRef{0};
    std::uint32_t m_index = 0; // the allocator's number for it
};

// Samples come from a free list; GetBuffer waits for one, and fails once the
// allocator is decommitted (so a stop always frees a waiting thread).
//
// A splitter takes and returns a sample for every 184-byte packet, one thread
// taking while a queue's thread returns them in runs. Returned samples go
// onto a lock-free stack; a taker empties the whole stack at once into a
// reserve of its own and serves from that, so the two threads meet on a
// shared cache line once per run rather than twice per sample; a return
// pushes and counts itself with one exchange. A taker that knows it wants
// many (GetBuffers) takes a run at one visit of the take lock, whose locked
// instruction would otherwise wait, per sample, for the stores into the
// lines the other thread had. Takers, returners and the decommit each count
// on lines of their own; the mutex is taken only by a taker that must
// sleep, a return that must wake it, and around commit and decommit.
class MEDIAGRAPH_API CBaseAllocator : public CUnknown, public IMemAllocator {
public:
    CBaseAllocator(const char* name, IUnknown* outer, HRESULT* phr);
    ~CBaseAllocator() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) override;
    HRESULT Commit() override;
    HRESULT Decommit() override;
    HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) override;
    HRESULT ReleaseBuffer(IMediaSample* sample) override;
    // Up to count samples for one taker at one visit: the first waits as
    // GetBuffer does, the others are those free at the moment (at least one
    // on success). Each is the caller's, to release as one from GetBuffer.
    HRESULT GetBuffers(IMediaSample** samples, LONG count, LONG* got);

protected:
    virtual HRESULT Alloc();
    virtual void Free() = 0;

    // Under m_takeLock and m_listMutex (in that order). TakeAllSamples
    // forgets every sample (the caller deletes them) and answers false, with
    // no change, when some are still out; AdoptSamples makes the given ones
    // the free list; TakeFreeSamples takes just those at home.
    bool TakeAllSamples(std::vector<CMediaSample*>* samples);
    void AdoptSamples(std::vector<CMediaSample*> samples);
    std::vector<CMediaSample*> TakeFreeSamples();
    // Samples neither handed out nor on their way home.
    LONG FreeCount() const;

    CCritSec m_cs;
    std::mutex m_listMutex;
    std::condition_variable m_listCv;
    LONG m_lAllocated = 0;
    LONG m_lCount = 0, m_lSize = 0, m_lAlignment = 0, m_lPrefix = 0;
    bool m_bChanged = false;
    // Read by every taker or return, written rarely: a line of their own,
    // which neither side's writes for each sample take away from the other.
    alignas(64) std::atomic<bool> m_bCommitted{false};
    std::atomic<bool> m_bDecommitInProgress{false};
    // Takers asleep on m_listCv; changed under m_listMutex.
    std::atomic<int> m_waiters{0};
    // Held by a taker from its commit check until it has its sample (also
    // while it sleeps), so a decommit that holds it knows who is out. It
    // shares its line only with what the takers change under it.
    alignas(64) std::mutex m_takeLock;

private:
    HRESULT Take(IMediaSample** samples, LONG count, DWORD flags, LONG* got);
    static constexpr std::uint32_t kNoSample = 0xFFFFFFFFu;
    std::uint32_t NextOf(std::uint32_t index) const { return m_next[index]; }
    static std::uint32_t TopOf(std::uint64_t word) { return static_cast<std::uint32_t>(word); }
    static std::uint32_t ReturnedOf(std::uint64_t word) { return static_cast<std::uint32_t>(word >> 32); }

    // The takers' side: their reserve and how many they handed out.
    std::uint32_t m_reserve = kNoSample;
    std::atomic<std::uint64_t> m_handedOut{0};
    // The returners' side, in one word that one exchange changes: the
    // stack's top (low half) and how many came home (high half, wrapping).
    alignas(64) std::atomic<std::uint64_t> m_top{kNoSample};
    // Every sample, by index, and for each free one the index of the one
    // after it on its list (sixteen to a line, for a taker walking a run);
    // changed only while all are home.
    alignas(64) std::vector<CMediaSample*> m_samples;
    std::vector<std::uint32_t> m_next;
    // Each sample's memory as it was adopted, for fetching ahead only.
    std::vector<BYTE*> m_bufferOf;
};

class MEDIAGRAPH_API CMemAllocator : public CBaseAllocator {
public:
    CMemAllocator(const char* name, IUnknown* outer, HRESULT* phr);
    ~CMemAllocator() override;
    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    // A new allocator with one reference.
    static HRESULT Create(IMemAllocator** out);

protected:
    HRESULT Alloc() override;
    void Free() override;
    void ReallyFree();
    BYTE* m_pBuffer = nullptr;
};

// ---------------------------------------------------------------- pins and filters

class CBaseFilter;

class MEDIAGRAPH_API CBasePin : public CUnknown, public IPin, public IQualityControl {
public:
    CBasePin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name,
             PIN_DIRECTION dir);
    ~CBasePin() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;
    // A pin lives as long as its filter and counts on it.
    ULONG NonDelegatingAddRef() override;
    ULONG NonDelegatingRelease() override;

    HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt) override;
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** pin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* mt) override;
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    HRESULT QueryDirection(PIN_DIRECTION* dir) override;
    HRESULT QueryId(LPWSTR* id) override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE* mt) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes** out) override;
    HRESULT QueryInternalConnections(IPin** pins, ULONG* count) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override = 0;
    HRESULT EndFlush() override = 0;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    HRESULT Notify(IBaseFilter* self, Quality q) override;
    HRESULT SetSink(IQualityControl* sink) override;

    // Hooks of the connection protocol.
    virtual HRESULT CheckMediaType(const CMediaType* mt) = 0;
    virtual HRESULT SetMediaType(const CMediaType* mt);
    virtual HRESULT CheckConnect(IPin* pin);
    virtual HRESULT BreakConnect();
    virtual HRESULT CompleteConnect(IPin* receivePin);
    virtual HRESULT GetMediaType(int position, CMediaType* mt);
    virtual LONG GetMediaTypeVersion() { return m_TypeVersion; }
    void IncrementTypeVersion() { ++m_TypeVersion; }

    // State changes, called by the filter with its lock held.
    virtual HRESULT Active() { return S_OK; }
    virtual HRESULT Inactive() { return S_OK; }
    virtual HRESULT Run(REFERENCE_TIME) { return S_OK; }

    bool IsConnected() const { return m_Connected != nullptr; }
    IPin* GetConnected() const { return m_Connected; }
    bool IsStopped() const;
    const CMediaType& CurrentMediaType() const { return m_mt; }
    const std::u16string& Name() const { return m_pName; }
    REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
    REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
    double CurrentRate() const { return m_dRate; }

protected:
    HRESULT AgreeMediaType(IPin* receivePin, const CMediaType* mt);
    HRESULT TryMediaTypes(IPin* receivePin, const CMediaType* mt, IEnumMediaTypes* types);
    HRESULT AttemptConnection(IPin* receivePin, const CMediaType* mt);
    HRESULT DisconnectInternal();

    std::u16string m_pName;
    IPin* m_Connected = nullptr;
    PIN_DIRECTION m_dir;
    CCritSec* m_pLock;
    std::atomic<bool> m_bRunTimeError{false};
    bool m_bCanReconnectWhenActive = false;
    bool m_bTryMyTypesFirst = false;
    CBaseFilter* m_pFilter;
    IQualityControl* m_pQSink = nullptr;
    LONG m_TypeVersion = 1;
    CMediaType m_mt;
    REFERENCE_TIME m_tStart = 0, m_tStop = INT64_MAX;
    double m_dRate = 1.0;
};

class MEDIAGRAPH_API CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name);
    ~CBaseOutputPin() override;

    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    virtual HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator);
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) = 0;
    virtual HRESULT InitAllocator(IMemAllocator** allocator);
    virtual HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags);
    virtual HRESULT Deliver(IMediaSample* sample);
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

    // An output pin receives none of these from upstream.
    HRESULT EndOfStream() override { return E_UNEXPECTED; }
    HRESULT BeginFlush() override { return E_UNEXPECTED; }
    HRESULT EndFlush() override { return E_UNEXPECTED; }

    IMemAllocator* Allocator() const { return m_pAllocator; }
    IMemInputPin* InputPin() const { return m_pInputPin; }

protected:
    IMemAllocator* m_pAllocator = nullptr;
    IMemInputPin* m_pInputPin = nullptr;
};

class MEDIAGRAPH_API CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name);
    ~CBaseInputPin() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

    HRESULT GetAllocator(IMemAllocator** allocator) override;
    HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
    HRESULT ReceiveCanBlock() override;

    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT Inactive() override;

    // S_OK when samples may be taken now; S_FALSE while flushing.
    virtual HRESULT CheckStreaming();
    bool IsReadOnly() const { return m_bReadOnly; }
    bool IsFlushing() const { return m_bFlushing; }

protected:
    IMemAllocator* m_pAllocator = nullptr;
    bool m_bReadOnly = false;
    std::atomic<bool> m_bFlushing{false};
};

// The input of a filter that renders what it receives: end of stream becomes
// EC_COMPLETE, sent only while the filter runs (an end reached while paused
// is reported when the filter runs).
class MEDIAGRAPH_API CRenderedInputPin : public CBaseInputPin {
public:
    CRenderedInputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name);
    HRESULT EndOfStream() override;
    HRESULT EndFlush() override;
    HRESULT Active() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT QueryInternalConnections(IPin** pins, ULONG* count) override;

protected:
    void DoCompleteHandling();
    bool m_bAtEndOfStream = false;
    bool m_bCompleteNotified = false;
};

class MEDIAGRAPH_API CBaseFilter : public CUnknown, public IBaseFilter {
public:
    CBaseFilter(const char* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid, HRESULT* phr = nullptr);
    ~CBaseFilter() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) override;
    HRESULT SetSyncSource(IReferenceClock* clock) override;
    HRESULT GetSyncSource(IReferenceClock** clock) override;
    HRESULT EnumPins(IEnumPins** out) override;
    HRESULT FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    HRESULT QueryVendorInfo(LPWSTR* info) override;

    virtual int GetPinCount() = 0;
    virtual CBasePin* GetPin(int n) = 0;
    virtual LONG GetPinVersion() { return m_PinVersion; }
    void IncrementPinVersion() { ++m_PinVersion; }

    // The filter's events go to the graph's sink; EC_COMPLETE names the filter.
    HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2);
    HRESULT StreamTime(REFERENCE_TIME& time);
    bool IsActive();
    bool IsStopped() { return m_State == State_Stopped; }
    FILTER_STATE State() const { return m_State; }
    IFilterGraph* GetFilterGraph() const { return m_pGraph; }
    CCritSec* FilterLock() const { return m_pLock; }

protected:
    std::atomic<FILTER_STATE> m_State{State_Stopped};
    IReferenceClock* m_pClock = nullptr;
    std::atomic<REFERENCE_TIME> m_tStart{0}; // read by streaming threads
    CLSID m_clsid;
    CCritSec* m_pLock;
    std::u16string m_pName;
    IFilterGraph* m_pGraph = nullptr; // not counted: the graph owns the filter
    IMediaEventSink* m_pSink = nullptr;
    LONG m_PinVersion = 1;
};

// ---------------------------------------------------------------- push sources

class CSourceStream;

class MEDIAGRAPH_API CSource : public CBaseFilter {
public:
    CSource(const char* name, IUnknown* outer, REFCLSID clsid, HRESULT* phr = nullptr);
    ~CSource() override;
    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    HRESULT FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT AddPin(CSourceStream* pin);
    HRESULT RemovePin(CSourceStream* pin);
    CCritSec* pStateLock() { return &m_cStateLock; }

protected:
    std::vector<CSourceStream*> m_paStreams;
    CCritSec m_cStateLock;
};

// One output pin with its own streaming thread: it starts when the filter
// pauses, fills buffers in FillBuffer and delivers them until FillBuffer
// returns S_FALSE (end of stream) or an error (EC_ERRORABORT).
class MEDIAGRAPH_API CSourceStream : public CAMThread, public CBaseOutputPin {
public:
    CSourceStream(const char* objectName, HRESULT* phr, CSource* filter, LPCWSTR name);
    ~CSourceStream() override;

    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT GetMediaType(int position, CMediaType* mt) override;
    virtual HRESULT GetMediaType(CMediaType* mt)
    {
        (void)mt;
        return E_UNEXPECTED;
    }

    enum Command { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };
    HRESULT Init() { return CallWorker(CMD_INIT); }
    HRESULT Exit() { return CallWorker(CMD_EXIT); }
    HRESULT RunThread() { return CallWorker(CMD_RUN); }
    HRESULT PauseThread() { return CallWorker(CMD_PAUSE); }
    HRESULT StopThread() { return CallWorker(CMD_STOP); }

protected:
    virtual HRESULT FillBuffer(IMediaSample* sample) = 0;
    virtual HRESULT OnThreadCreate() { return S_OK; }
    virtual HRESULT OnThreadDestroy() { return S_OK; }
    virtual HRESULT OnThreadStartPlay() { return S_OK; }
    virtual HRESULT DoBufferProcessingLoop();
    DWORD ThreadProc() override;
    Command GetRequest() { return static_cast<Command>(CAMThread::GetRequest()); }
    bool CheckRequest(Command* com);

    CSource* m_pFilter;
};

// ---------------------------------------------------------------- seeking

// IMediaSeeking of a source pin in media time: keeps start, stop and rate,
// and calls ChangeStart/ChangeStop/ChangeRate for the pin to act.
class MEDIAGRAPH_API CSourceSeeking : public CUnknown, public IMediaSeeking {
public:
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

    HRESULT GetCapabilities(DWORD* caps) override;
    HRESULT CheckCapabilities(DWORD* caps) override;
    HRESULT IsFormatSupported(const GUID* format) override;
    HRESULT QueryPreferredFormat(GUID* format) override;
    HRESULT GetTimeFormat(GUID* format) override;
    HRESULT IsUsingTimeFormat(const GUID* format) override;
    HRESULT SetTimeFormat(const GUID* format) override;
    HRESULT GetDuration(LONGLONG* duration) override;
    HRESULT GetStopPosition(LONGLONG* stop) override;
    HRESULT GetCurrentPosition(LONGLONG* current) override;
    HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                              const GUID* sourceFormat) override;
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
    HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override;
    HRESULT GetPreroll(LONGLONG* preroll) override;

protected:
    CSourceSeeking(const char* name, IUnknown* outer, HRESULT* phr, CCritSec* lock);
    virtual HRESULT ChangeStart() = 0;
    virtual HRESULT ChangeStop() = 0;
    virtual HRESULT ChangeRate() = 0;

    REFERENCE_TIME m_rtDuration = 0;
    REFERENCE_TIME m_rtStart = 0;
    REFERENCE_TIME m_rtStop = 0;
    double m_dRateSeeking = 1.0;
    DWORD m_dwSeekingCaps;
    CCritSec* m_pLock;
};

// Passes IMediaSeeking and IMediaPosition upstream, through the pin the
// object is made for (the input pin of a transform or a renderer).
class MEDIAGRAPH_API CPosPassThru : public CUnknown, public IMediaSeeking, public IMediaPosition {
public:
    CPosPassThru(const char* name, IUnknown* outer, HRESULT* phr, IPin* pin);
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

    HRESULT GetCapabilities(DWORD* caps) override;
    HRESULT CheckCapabilities(DWORD* caps) override;
    HRESULT IsFormatSupported(const GUID* format) override;
    HRESULT QueryPreferredFormat(GUID* format) override;
    HRESULT GetTimeFormat(GUID* format) override;
    HRESULT IsUsingTimeFormat(const GUID* format) override;
    HRESULT SetTimeFormat(const GUID* format) override;
    HRESULT GetDuration(LONGLONG* duration) override;
    HRESULT GetStopPosition(LONGLONG* stop) override;
    HRESULT GetCurrentPosition(LONGLONG* current) override;
    HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                              const GUID* sourceFormat) override;
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
    HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override;
    HRESULT GetPreroll(LONGLONG* preroll) override;

    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override;
    HRESULT get_Duration(REFTIME* length) override;
    HRESULT put_CurrentPosition(REFTIME time) override;
    HRESULT get_CurrentPosition(REFTIME* time) override;
    HRESULT get_StopTime(REFTIME* time) override;
    HRESULT put_StopTime(REFTIME time) override;
    HRESULT get_PrerollTime(REFTIME* time) override;
    HRESULT put_PrerollTime(REFTIME time) override;
    HRESULT put_Rate(double rate) override;
    HRESULT get_Rate(double* rate) override;
    HRESULT CanSeekForward(LONG* can) override;
    HRESULT CanSeekBackward(LONG* can) override;

protected:
    // The upstream pin's IMediaSeeking, with a reference; null when unconnected.
    HRESULT GetPeerSeeking(IMediaSeeking** out);
    virtual HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end)
    {
        (void)start;
        (void)end;
        return E_FAIL;
    }
    IPin* m_pPin;
};

// The pass-through of a renderer: the current position is the end time of
// the last sample the renderer received (conversions outrun real time, so
// no clock is asked).
class MEDIAGRAPH_API CRendererPosPassThru : public CPosPassThru {
public:
    CRendererPosPassThru(const char* name, IUnknown* outer, HRESULT* phr, IPin* pin);
    HRESULT RegisterMediaTime(IMediaSample* sample);
    HRESULT ResetMediaTime();

protected:
    HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) override;
    std::mutex m_PositionLock;
    LONGLONG m_StartMedia = 0, m_EndMedia = 0;
    bool m_bReset = true;
};

// What a sink made of an aggregating object answers for IMediaPosition and
// IMediaSeeking: a pass-through over its input pin, made on the first such
// query and kept in *position with one reference (the owner gives it back
// with NonDelegatingRelease). The caller serialises the queries.
MEDIAGRAPH_API HRESULT QueryPositionPassThru(CPosPassThru** position, const char* name, IUnknown* owner, IPin* pin,
                                             REFIID iid, void** out);

// A class factory's creation of a T(outer, phr): null, with the failure in
// *phr, when the object cannot be made or its constructor reports one.
template <class T>
CUnknown* CreateCheckedInstance(IUnknown* outer, HRESULT* phr)
{
    HRESULT hr = S_OK;
    T* object = new (std::nothrow) T(outer, &hr);
    if (!object) hr = E_OUTOFMEMORY;
    if (object && FAILED(hr)) {
        delete object;
        object = nullptr;
    }
    if (phr) *phr = hr;
    return object;
}

// ---------------------------------------------------------------- helpers

// Time conversions between 100-ns units and seconds.
inline constexpr LONGLONG UNITS = 10000000;
inline constexpr LONGLONG MILLISECONDS = 10000;
