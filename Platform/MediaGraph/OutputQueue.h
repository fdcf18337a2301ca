#pragma once
// COutputQueue: delivers samples, end of stream and new segments to a
// downstream input pin in order, batched, either directly on the caller's
// thread or from a thread of its own (automatic mode: a thread only when the
// downstream pin says Receive can block). Flushes go straight through.
#include "BaseClasses.h"
#include "MediaGraphExport.h"

#include <cstdint>
#include <vector>

#define DEFAULTCACHE 10

// The list size is a cache hint and the priority a request that only a
// lowering could honour (the platform raises no thread); both are accepted
// and not needed here. bFlushingOpt changes nothing: flushes always drop
// what waits.
//
// A queue made while the process clock is virtual (tests) has its thread
// take part in that time, waiting for work in the clock's own waits: time
// stands still while it delivers, so the stream downstream is as late as
// on an idle machine, however slow this one is.
class MEDIAGRAPH_API COutputQueue : public CBaseObject {
public:
    COutputQueue(IPin* pInputPin, HRESULT* phr, BOOL bAuto = TRUE, BOOL bQueue = TRUE, LONG lBatchSize = 1,
                 BOOL bBatchExact = FALSE, LONG lListSize = DEFAULTCACHE, DWORD dwPriority = 0,
                 bool bFlushingOpt = false);
    ~COutputQueue() override;

    void BeginFlush();
    void EndFlush();
    void EOS();
    void SendAnyway();
    void NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);
    // Takes over the caller's reference to the sample.
    HRESULT Receive(IMediaSample* pSample);
    HRESULT ReceiveMultiple(IMediaSample** ppSamples, LONG nSamples, LONG* nSamplesProcessed);
    // ReceiveMultiple then SendAnyway, in one step: the worker wakes once
    // for both, rather than once for a part and again for the rest.
    HRESULT ReceiveMultipleAndSendAnyway(IMediaSample** ppSamples, LONG nSamples, LONG* nSamplesProcessed);
    void Reset();
    // With a thread: the samples that wait before the worker is woken for
    // them (1, the default: each sample wakes it). A worker faster than its
    // sender otherwise sleeps after every sample, and each wake-up costs a
    // system call and a switch of threads, on a busy machine a wait for a
    // processor too. Ends, segments, sends and flushes wake it at once. Only
    // for a sender whose samples come from a pool of at least twice as many
    // buffers, none held downstream past its Receive: once the pool is dry,
    // a batch waits here and so has woken the worker.
    void SetWakeBatch(LONG samples);
    bool IsIdle();
    bool IsQueued() const { return m_bQueue; }

private:
    enum class Kind : std::uint32_t { Sample, EndOfStream, Segment, SendNow };
    // Small, so that a run of samples costs the sender and the worker few
    // cache lines: a segment's times wait in a list of their own, in order.
    struct Item {
        IMediaSample* sample = nullptr;
        Kind kind = Kind::Sample;
        std::uint32_t segment = 0; // index into the segment list taken with it
    };
    struct Segment {
        REFERENCE_TIME start, stop;
        double rate;
    };
    HRESULT Enqueue(IMediaSample** ppSamples, LONG nSamples, LONG* nSamplesProcessed, bool sendNow);
    void Worker();
    // Wakes the worker for what was queued.
    void WakeWorker();
    // Sends what is batched (on whichever thread delivers).
    void FlushBatch();
    void Handle(const Item& item, const Segment* segments, bool moreWaiting);
    void FreeAll();

    IPin* m_pPin;
    IMemInputPin* m_pInputPin = nullptr;
    bool m_bQueue;
    LONG m_lBatchSize;
    bool m_bBatchExact;
    std::atomic<HRESULT> m_hr{S_OK};
    std::thread m_thread;
    std::mutex m_deliverLock; // whoever delivers holds it; it guards the batch
    std::vector<IMediaSample*> m_batch;
    // What sender and worker share sits on cache lines of its own: the
    // worker writes the batch for every sample, and a sender that takes
    // the mutex for every sample should not have to fetch the line back.
    alignas(64) std::mutex m_mutex;
    std::condition_variable m_cv;
    // On a virtual clock: the worker's wake-up, an event of the clock's
    // (null on the real clock, where the worker waits on m_cv).
    void* m_clockWake = nullptr;
    bool m_joined = false; // the worker takes part in virtual time
    // The worker takes everything waiting at once, so that it and the
    // sender meet on the mutex once per run of items, not once per sample.
    std::vector<Item> m_items;
    std::vector<Segment> m_segments;
    // Written under m_mutex; the worker reads it between the items it took.
    std::atomic<bool> m_bFlushing{false};
    bool m_bTerminate = false;
    bool m_bBusy = false;
    std::size_t m_wakeBatch = 1;
};
