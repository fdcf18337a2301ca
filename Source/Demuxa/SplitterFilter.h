#pragma once
// The MPEG-2 TS splitter filter: one input pin that pulls from an upstream
// reader or takes pushed samples, and output pins that the stream parser
// creates ("Video", "Audio"), each with a delivery queue of its own.
//
// Locks: the filter lock guards state changes, the pin list and
// BeginFlush; the receive lock guards Receive, EndOfStream and EndFlush
// and is taken inside the filter lock when Pause and Stop change the pins'
// activity, so a state change waits for a sample in progress; the pin-list
// lock is taken inside the filter lock when output pins come and go.
#include "SplitterSettings.h"
#include "TSStreamParser.h"

#include "MediaGraph/BaseClasses.h"
#include "MediaGraph/FactoryTemplate.h"
#include "MediaGraph/OutputQueue.h"
#include "MediaGraph/PropertyPage.h"
#include "MediaGraph/PullPin.h"

#include <memory>
#include <mutex>
#include <vector>

class CMPEG2SplitterFilter;

class CMPEG2SplitterOutputPin : public CBaseOutputPin {
public:
    CMPEG2SplitterOutputPin(CMPEG2SplitterFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name);
    ~CMPEG2SplitterOutputPin() override;

    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT GetMediaType(int position, CMediaType* mt) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT DeliverEndOfStream() override;
    HRESULT DeliverBeginFlush() override;
    HRESULT DeliverEndFlush() override;
    HRESULT QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }

    void SetDiscontinuityFlag() { m_discontinuity = true; }
    void SendAnyway();
    ISplitterStreamSink* StreamSink() { return &m_sink; }

private:
    class PinSink final : public ISplitterStreamSink {
    public:
        explicit PinSink(CMPEG2SplitterOutputPin* pin) : m_pin(pin) { }
        HRESULT Deliver(const BYTE* data, LONG length, REFERENCE_TIME start, bool hasTime) override;
        HRESULT AddMediaType(const CMediaType& type) override;
        HRESULT GetConnectionMediaType(CMediaType* type) override;
        HRESULT SetDiscontinuity(bool discontinuity) override;

    private:
        CMPEG2SplitterOutputPin* m_pin;
    };
    HRESULT DeliverBytes(const BYTE* data, LONG length, REFERENCE_TIME start, bool hasTime);
    // Hands the samples gathered from the current input to the queue, and
    // with sendNow has it deliver them (and any partial batch) at once.
    void PassPending(bool sendNow = false);
    void DropPending();

    PinSink m_sink{this};
    std::vector<CMediaType> m_types;
    std::atomic<bool> m_discontinuity{true};
    std::unique_ptr<COutputQueue> m_queue;
    // An input's packets reach the queue together, at its end (or sooner
    // when a quarter of the buffers wait): the queue's lock and its worker's
    // wake-up then come once per input, not once per 184-byte packet. Only
    // the streaming thread, or a state change under the receive lock, touches
    // the list, so it takes no lock: a flush begun meanwhile from another
    // thread leaves it alone, and the flushing queue drops what it passes.
    std::vector<IMediaSample*> m_pending;
    std::size_t m_passAt = 1;
    // Empty samples taken from the allocator several at one visit, when it
    // is one of ours: its take lock then comes once per run of packets, not
    // once per packet. Touched like m_pending; given back when inactive.
    void DropSpare();
    static constexpr LONG kSpareRun = 32;
    CBaseAllocator* m_runAllocator = nullptr;
    IMediaSample* m_spare[kSpareRun] = {};
    LONG m_spareCount = 0, m_spareNext = 0;
};

class CMPEG2SplitterInputPin : public CBaseInputPin {
public:
    CMPEG2SplitterInputPin(CMPEG2SplitterFilter* filter, CCritSec* lock, HRESULT* phr);
    ~CMPEG2SplitterInputPin() override;

    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT BreakConnect() override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
    HRESULT QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }

    bool PullMode() const { return m_pullMode; }
    IAsyncReader* Reader() { return m_pullMode ? m_pull.GetReader() : nullptr; }
    // The allocator the samples come from (the pull pin's in pull mode).
    IMemAllocator* InputAllocator();

private:
    class Puller final : public CPullPin {
    public:
        explicit Puller(CMPEG2SplitterInputPin* pin) : m_pin(pin) { }
        HRESULT Receive(IMediaSample* sample) override { return m_pin->Receive(sample); }
        HRESULT EndOfStream() override { return m_pin->EndOfStream(); }
        void OnError(HRESULT hr) override;
        HRESULT BeginFlush() override { return m_pin->BeginFlush(); }
        HRESULT EndFlush() override { return m_pin->EndFlush(); }
        IMemAllocator* Allocator() const { return m_pAlloc; }

    private:
        CMPEG2SplitterInputPin* m_pin;
    };
    Puller m_pull{this};
    bool m_pullMode = false;
    CMPEG2SplitterFilter* m_splitter;
};

class CMPEG2SplitterFilter : public CBaseFilter {
public:
    CMPEG2SplitterFilter(const char* name, IUnknown* outer, REFCLSID clsid, HRESULT* phr);
    ~CMPEG2SplitterFilter() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    HRESULT Pause() override;
    HRESULT Stop() override;

    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT EndOfStream();
    virtual HRESULT Receive(IMediaSample* sample);
    virtual HRESULT CheckInputType(const CMediaType* mt) = 0;
    virtual HRESULT CompleteConnect();
    virtual HRESULT CreateParser(ISplitterParserSite* site) = 0;
    virtual HRESULT BreakConnect();
    virtual HRESULT UpdateInfo() = 0;

    CCritSec* ReceiveLock() { return &m_csReceive; }
    CMPEG2SplitterInputPin* InputPin() const { return m_input; }

protected:
    class Site final : public ISplitterParserSite {
    public:
        explicit Site(CMPEG2SplitterFilter* filter) : m_filter(filter) { }
        HRESULT CreateOutputPin(const char16_t* name, ISplitterStreamSink** sink) override;
        HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) override;
        HRESULT InfoChanged() override { return m_filter->UpdateInfo(); }
        HRESULT StreamTime(REFERENCE_TIME* time) override;

    private:
        CMPEG2SplitterFilter* m_filter;
    };
    std::vector<CMPEG2SplitterOutputPin*> OutputPins();
    void SetAllDiscontinuous();

    CCritSec m_csFilter, m_csReceive, m_csPins;
    CMPEG2SplitterInputPin* m_input = nullptr;
    std::vector<CMPEG2SplitterOutputPin*> m_outputs;
    // Pins taken off the list: whoever still holds one counts on the filter,
    // so they go with it.
    std::vector<CMPEG2SplitterOutputPin*> m_retired;
    std::unique_ptr<CTSStreamParser> m_parser;
    Site m_site{this};
};

// The filter of Demuxa.ax.
class CMPEG2TSSplitterFilter final : public CMPEG2SplitterFilter,
                                     public IMPEG2SplitterSettings,
                                     public ISpecifyPropertyPages {
public:
    CMPEG2TSSplitterFilter(IUnknown* outer, HRESULT* phr);
    ~CMPEG2TSSplitterFilter() override;
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

    HRESULT GetVideoInfo(SplitterVideoInfo* info) override;
    HRESULT SetVideoInfo(const SplitterVideoInfo* info) override;
    HRESULT GetAudioHeader(std::uint32_t* header) override;
    HRESULT SetAudioHeader(const std::uint32_t* header) override;
    HRESULT SetNotifyFlags(std::uint32_t flags) override;
    HRESULT GetNotifyFlags(std::uint32_t* flags) override;
    HRESULT GetStreamInfo(SplitterStreamInfo* info) override;
    HRESULT GetPages(CAUUID* pages) override;

    HRESULT Receive(IMediaSample* sample) override;
    HRESULT CheckInputType(const CMediaType* mt) override;
    HRESULT CreateParser(ISplitterParserSite* site) override;
    HRESULT UpdateInfo() override;
    HRESULT Stop() override;

    // The defaults a new filter starts with.
    static SplitterVideoInfo DefaultVideoInfo();
    static constexpr BYTE kDefaultAudioHeader[4] = {0xFF, 0xFC, 0xC4, 0x0C};

private:
    std::mutex m_infoLock; // the copies below, read by the host's thread
    SplitterVideoInfo m_videoInfo;
    BYTE m_audioHeader[4];
    std::atomic<std::uint32_t> m_notifyFlags{SPLITTER_NOTIFY_DIT};
    SplitterStreamInfo m_streamInfo{};
};

// The module's setup data (registered pin names differ from the runtime ones).
extern const AMOVIESETUP_FILTER g_DemuxaSetup;
