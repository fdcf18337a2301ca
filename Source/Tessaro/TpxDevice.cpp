// The Tapex device object on the capture plug-ins' device skeleton: the
// capture filter, its time-code reader and the cassette-memory reader; the
// capture and batch graphs run on the main worker, the batch job on a thread
// of its own; so does the write-back graph. Cassette-memory reads run on the
// command worker.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "Base/Utf8.h"
#include "Capvault/CapvaultCodes.h"
#include "Capvault/CapvaultFramework.h"
#include "Capvault/DeviceSkeleton.h"
#include "CaptureKit/CaptureFiles.h"
#include "Com/Com.h"
#include "Events/Clock.h"
#include "Events/WinEvent.h"
#include "Events/WinThread.h"
#include "MediaGraph/ExtDevice.h"
#include "MediaGraph/PropertyPage.h"
#include "Rexil/Mic.h"
#include "TessaroInternal.h"
#include "TpxGraph.h"
#include "TpxTransmitGraph.h"

using Capvault::BatchItem;
using Capvault::FileNameRequest;
using Capvault::Request;
using Discaro::Com::Ptr;
using namespace Capvault::DeviceRequests;

namespace Tessaro {

namespace {

// The batch graph's receive requests, and the scan and memory read.
constexpr std::uint32_t kAdvanced = kBatch;
constexpr std::uint32_t kMedia = kScan;
constexpr std::uint32_t kAdvancedTransmit = 0x7000000;

// Requests of category kDevice beyond the skeleton's.
enum : std::uint32_t { kScenePicture = 13, kAtnRead = 16 };
// The memory read (category kMedia), on the command worker.
constexpr std::uint32_t kReadMemory = 1;
// The decode property (category kReceive).
constexpr std::uint32_t kSetDecodeProperty = 10;
// The write-back's files (category kAdvancedTransmit).
constexpr std::uint32_t kTransmitAddFile = 65553;

// Internal events.
enum : std::uint32_t {
    kInFirstData = 259,
    kInCaptureError = 260,
    kInOverflow = 261,
    kInTransmitCompleted = 262,
    kInTransmitStarted = 263,
    kInTransmitFailed = 264,
    kInStreamSystem = 265,
    kInStreamFlag = 266,
    kInCaptureGraphFailed = 267,
    kInTransmitGraphFailed = 268,
    kInGraphAborted = 269,
    kInStreamRunning = 273,
    kInOperationFailed = 276,
    kInTransport = 270,
    kInKind = 271,
    kInMedium = 272,
    kInIdentified = 288,
    kInNewRecording = 289,
    kInMemoryRead = 290,
    kInChecked = 292,
    kInScenePicture = 291,
    kInMemoryReadFailed = 293,
    kInScanFailed = 294,
    kInScanCompleted = 295,
};
// The device events of internal events 256 to 295 (0: none).
DWORD RelayedEvent(std::uint32_t code)
{
    static constexpr DWORD kEvents[] = {
        1,  2, 4, 3, 5, 6, 9, 7, 8, 10, 11, 12, 13, 14, 29, 30, 31, 32, 0,  0,
        22, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  15, 16, 18, 19, 17, 24, 20, 21,
    };
    return code >= 256 && code < 256 + std::size(kEvents) ? kEvents[code - 256] : 0;
}

constexpr DWORD kInvalidFrames = 0xFFFFFFFFu;

// The graph event of a device that went away.
constexpr LONG kDeviceLost = 0x1F;

// A scene picture on its way to the windows: task memory, freed after the
// sends.
struct ScenePicture {
    BYTE* picture = nullptr;
    LONG scene = 0;
    LONG word = 0;
    ~ScenePicture() { CoTaskMemFree(picture); }
};

struct TransmitFile {
    std::u16string name;
    DWORD type;
};

// The device error of the writer's stop cause.
DWORD WriterStopCause(LONG_PTR cause, LONG_PTR detail, bool dateBack)
{
    switch (cause) {
    case TSWRITER_E_EXISTS: return Capvault::kErrorFileExists;
    case TSWRITER_E_DISK_FULL: return Capvault::kErrorDiskFull;
    case 0x8085: return Capvault::kErrorCopyProtected;
    case TSWRITER_E_TIME_BACKWARDS: return dateBack ? Capvault::kErrorDateWentBack : Capvault::kErrorGeneral;
    case TSWRITER_E_FILE: return static_cast<DWORD>(detail);
    default: return Capvault::kErrorGeneral;
    }
}

// The writer's split mode of a split condition: bit 0 stays, bit 4 becomes
// bit 1.
DWORD SplitModeOf(DWORD value)
{
    return (value & 1) | ((value >> 3) & 2);
}

// The name with the capture files' extension when it has none ("clip" and
// "clip." gain ".tpx", "clip.ts" stays).
std::u16string WithExtension(std::u16string name)
{
    const auto dot = name.find(u'.');
    if (dot == std::u16string::npos || dot + 1 == name.size()) name += u".tpx";
    return name;
}

constexpr DWORD kNoAtn = 0xFFFFFFFFu;
constexpr HRESULT kPending = static_cast<HRESULT>(0x8000000AL);

// Process-wide, as the device objects of one process share the bus: the
// alternation of made-up command requests (time code, poll, then time code,
// time code, poll, ...) and the poll step. With two devices in one process
// their sequences interleave.
std::atomic<int> g_alternation{0};
std::atomic<unsigned> g_pollStep{0};

std::uint32_t NextMadeUpCode()
{
    int now = g_alternation.load();
    for (;;) {
        const int next = now <= 0 ? now + 1 : now - 2;
        if (g_alternation.compare_exchange_weak(now, next)) return now <= 0 ? kTimecodeRead : kPollStep;
    }
}

// The time code flags of the newest system.
constexpr LONG kTimecodeFlags = ED_DEVCAP_RTC_READ;

// An abort that stays set until the job has ended; a hung window is given
// up on; queued closes and reopens merge; polling stays as it is during a
// job.
constexpr Capvault::DeviceTraits kTraits{.manualResetAbort = true,
                                         .sendFlags = Capvault::kSendAbortIfHung,
                                         .firstCloseOrReopenOnly = false,
                                         .pollingWaitsForJob = true,
                                         .transportEvent = kInTransport,
                                         .mediumEvent = kInMedium,
                                         .kindEvent = kInKind};

// The Tapex inner device: what both workers share beyond the skeleton's,
// the time-code reader, the cassette-memory reader and the graphs.
class InnerDevice : public Capvault::DeviceCore {
public:
    InnerDevice() : Capvault::DeviceCore(kTraits) { }

    // Every use of the time-code reader and the memory reader takes the
    // device lock too.
    Ptr<IAMTimecodeReader> timecodeReader;
    Ptr<IAMExtDevice> extDevice;
    std::atomic<DWORD> bitRate{0};
    std::atomic<DWORD> transmitRate{0};
    LONG inputSignal = 0, outputSignal = 0;
    std::atomic<DWORD> lastAtn{kNoAtn};
    HANDLE suspendDone = CreateEventW(nullptr, TRUE, TRUE, nullptr);

    ~InnerDevice() override { CloseHandle(suspendDone); }

    // The time code (its frame value all ones while invalid).
    void SetTimecode(const TIMECODE& t)
    {
        std::lock_guard hold(m_valueLock);
        m_timecode = t;
    }
    TIMECODE Timecode()
    {
        std::lock_guard hold(m_valueLock);
        return m_timecode;
    }
    void InvalidateTimecode() override { SetTimecode(TIMECODE{0, 0, kInvalidFrames}); }

    // The cassette memory's identification.
    bool Identified(ULONGLONG* tape, WORD* last)
    {
        std::lock_guard hold(m_valueLock);
        if (tape) *tape = m_tapeId;
        if (last) *last = m_lastRecId;
        return m_identified;
    }
    void Identify(ULONGLONG tape, WORD last)
    {
        std::lock_guard hold(m_valueLock);
        m_identified = true;
        m_tapeId = tape;
        m_lastRecId = last;
    }
    void ForgetIdentification()
    {
        std::lock_guard hold(m_valueLock);
        m_identified = false;
        m_tapeId = 0;
        m_lastRecId = 0;
    }

    Ptr<IMic> Reader()
    {
        std::lock_guard hold(m_valueLock);
        return m_reader;
    }
    void SetReader(Ptr<IMic> reader)
    {
        std::lock_guard hold(m_valueLock);
        m_reader = std::move(reader);
    }

    void ForgetStates() override
    {
        Capvault::DeviceCore::ForgetStates();
        ForgetIdentification();
    }

    // ---------------------------------------------------------------- open and close

protected:
    // The rate the write-back sends at, from the moniker's properties.
    void ReadMoniker(IMoniker* system) override
    {
        Ptr<IPropertyBag> bag;
        if (FAILED(system->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.OutVoid())) || !bag) return;
        VARIANT v;
        VariantInit(&v);
        if (SUCCEEDED(bag->Read(u"DeviceOPcr0DataRate", &v, nullptr)) && v.vt == VT_I4) {
            // A field below 2 would make the rate negative: none.
            const auto p = static_cast<std::uint64_t>(static_cast<std::uint32_t>(v.lVal));
            transmitRate = p >= 2 ? static_cast<DWORD>((p * 4 - 8) / 192 * 12032000u) : 0;
        }
        VariantClear(&v);
    }

    // The reader (once); the result of making it when one was made.
    HRESULT Attach(Ptr<IBaseFilter> bound) override
    {
        HRESULT hr = TakeFilter(bound);
        if (FAILED(hr)) return hr;
        if (!Reader()) {
            Ptr<IMic> reader;
            hr = CoCreateInstance(CLSID_Mic, nullptr, CLSCTX_INPROC_SERVER, IID_IMic, reader.OutVoid());
            if (SUCCEEDED(hr)) {
                reader->SetDeviceFilter(filter.Get());
                SetReader(reader);
            }
        }
        open = true;
        return hr;
    }

    // The video system of the output signal.
    void Opened() override
    {
        LONG signal = 0;
        if (SUCCEEDED(transport->GetTransportBasicParameters(ED_TRANSBASIC_OUTPUT_SIGNAL, &signal, nullptr))) {
            if (signal == ED_TRANSBASIC_SIGNAL_1250_60_MPEG) videoSystem = 0;
            if (signal == ED_TRANSBASIC_SIGNAL_1250_50_MPEG) videoSystem = 1;
        }
    }

    void BeforeClose() override
    {
        // A read in progress holds the device lock: it stops first.
        if (const Ptr<IMic> reader = Reader()) reader->ReadMICAbort();
        // The job waits for the workers and the device lock: it ends first.
        open = false;
        StopJob(Capvault::kErrorRemoved);
    }

    void DropInterfaces() override
    {
        SetReader({});
        timecodeReader.Reset();
        extDevice.Reset();
    }

public:
    // ---------------------------------------------------------------- commands

    HRESULT PutTransport(DWORD code) override
    {
        std::lock_guard hold(deviceLock);
        if (!open || !filter) return E_FAIL;
        if (!transport && FAILED(filter->QueryInterface(IID_IAMExtTransport, transport.OutVoid()))) return E_FAIL;
        if (code < 1 || code > 13) return E_FAIL;
        return transport->put_Mode(Capvault::kTransportModes[code]);
    }

    // avc: the command worker's hold of the AV/C lock. The memory check lets
    // it go first: its reader takes the lock for each of its own commands,
    // and the lock is no one's twice.
    HRESULT PollStep(Capvault::AvcCommandLock& avc) override
    {
        std::lock_guard hold(deviceLock);
        if (!open || !filter) return E_FAIL;
        if (!transport && FAILED(filter->QueryInterface(IID_IAMExtTransport, transport.OutVoid()))) return E_FAIL;
        if (inputSignal == 0 || outputSignal == 0) {
            transport->GetTransportBasicParameters(ED_TRANSBASIC_OUTPUT_SIGNAL, &outputSignal, nullptr);
            transport->GetTransportBasicParameters(ED_TRANSBASIC_INPUT_SIGNAL, &inputSignal, nullptr);
            switch (inputSignal) {
            case ED_TRANSBASIC_SIGNAL_2500_60_MPEG:
            case ED_TRANSBASIC_SIGNAL_2500_50_MPEG: bitRate = 25000000; break;
            case ED_TRANSBASIC_SIGNAL_1250_60_MPEG:
            case ED_TRANSBASIC_SIGNAL_1250_50_MPEG: bitRate = 12500000; break;
            case ED_TRANSBASIC_SIGNAL_0625_60_MPEG:
            case ED_TRANSBASIC_SIGNAL_0625_50_MPEG: bitRate = 6250000; break;
            default: break;
            }
        }
        const unsigned step = g_pollStep.fetch_add(1) % 9 + 1;
        if (step == 1) return QueryMedium();
        if (step == 2) return QueryKind();
        if (step == 6) {
            avc.Release();
            return CheckMemory();
        }
        QueryTransport();
        return S_OK;
    }

    HRESULT QueryKind()
    {
        if (!extDevice && FAILED(filter->QueryInterface(IID_IAMExtDevice, extDevice.OutVoid()))) return E_FAIL;
        LONG type = 0;
        DWORD value = Capvault::kKindNoAnswer;
        // A recorder is kind 3, a camera kind 4, anything else kind 2.
        if (SUCCEEDED(extDevice->GetCapability(ED_DEVCAP_DEVICE_TYPE, &type, nullptr)))
            value = type == ED_DEVTYPE_VCR ? 3 : type == ED_DEVTYPE_CAMERA ? 4 : 2;
        Store(deviceKind, value, kInKind);
        return S_OK;
    }

    HRESULT QueryMedium()
    {
        const DWORD before = mediumState;
        DWORD value = before;
        // Only an answer of no cassette says none.
        if (ReadMedium(before, value) && value == Capvault::kMediumNone) ForgetIdentification();
        StoreMedium(before, value);
        return S_OK;
    }

    // Whether the cassette in the deck is the one identified, and whether a
    // recording was added to it.
    HRESULT CheckMemory()
    {
        const DWORD medium = mediumState;
        const Ptr<IMic> reader = Reader();
        if (medium == Capvault::kMediumNotKnown || medium == Capvault::kMediumNone || !reader) return S_OK;
        ULONGLONG knownTape = 0;
        WORD knownLast = 0;
        LONG changed = 0;
        if (!Identified(&knownTape, &knownLast)) {
            reader->InitializeData();
            HRESULT hr = reader->CheckMICUpdate(&changed);
            if (FAILED(hr)) return hr;
            ULONGLONG tape = 0;
            WORD last = 0;
            reader->GetTapeID(&tape);
            reader->GetLastRecID(&last);
            Identify(tape, last);
            PostEvent(kInIdentified);
            return S_OK;
        }
        if (FAILED(reader->CheckMICUpdate(&changed)) || !changed) return S_OK;
        ULONGLONG tape = 0;
        if (FAILED(reader->GetTapeID(&tape)) || tape != knownTape) return S_OK;
        WORD last = 0;
        if (FAILED(reader->GetLastRecID(&last))) return S_OK;
        if (last != knownLast) {
            Identify(tape, last);
            PostEvent(kInNewRecording);
            PostEvent(kInIdentified);
        } else {
            PostEvent(kInChecked);
        }
        return S_OK;
    }

    // The time code, or with ATN flags the absolute track number.
    HRESULT ReadCode(LONG flags)
    {
        std::lock_guard hold(deviceLock);
        if (!open || !filter || NoMedium()) return E_FAIL;
        if (!timecodeReader && FAILED(filter->QueryInterface(IID_IAMTimecodeReader, timecodeReader.OutVoid())))
            return E_FAIL;
        TIMECODE_SAMPLE sample{};
        sample.dwFlags = static_cast<DWORD>(flags);
        const HRESULT hr = timecodeReader->GetTimecode(&sample);
        if (FAILED(hr)) return hr;
        if (flags == ED_DEVCAP_ATN_READ)
            lastAtn = sample.timecode.dwFrames;
        else
            SetTimecode(sample.timecode);
        return S_OK;
    }

    HRESULT ReadTimecode() override { return ReadCode(kTimecodeFlags); }

    HRESULT Seek(DWORD atn) override
    {
        BYTE command[16] = {0x00, 0x20, 0x00, kMakerId[0], kMakerId[1],    kMakerId[2],     0x02, 0x04, 0x02,
                            0x02, 0x53, 0x20, BYTE(atn),   BYTE(atn >> 8), BYTE(atn >> 16), 0x17};
        return SeekWith(command, 16);
    }

    HRESULT ReadMemory()
    {
        std::lock_guard hold(deviceLock);
        const Ptr<IMic> reader = Reader();
        if (!open || !filter || !reader) return E_FAIL;
        const HRESULT hr = reader->ReadMIC();
        PostEvent(SUCCEEDED(hr) ? kInMemoryRead : kInMemoryReadFailed);
        return hr;
    }

    // ---------------------------------------------------------------- graphs

    // The capture or batch graph: built, used and destroyed on the main
    // worker; the stream-running flag is read by any thread.
    std::unique_ptr<TpxGraph> graph;
    std::unique_ptr<TpxScanGraph> scan;
    std::unique_ptr<TpxTransmitGraph> transmit;
    DWORD stopWord = 0x3F;
    // Under the graph lock; applied to every capture graph.
    PreviewSettings preview;

    // The capture graph (not the batch graph), under the graph lock.
    TpxGraph* CaptureGraph() { return graph && !graph->batch ? graph.get() : nullptr; }

    // The stored property; a capture graph's decoder is asked first, and a
    // capture graph without one has nothing to answer. The graph lock keeps
    // the main worker from destroying the graph meanwhile.
    HRESULT GetDecodeProperty(DWORD* value)
    {
        std::lock_guard hold(graphLock);
        HRESULT hr = S_OK;
        if (TpxGraph* g = CaptureGraph()) {
            if (!g->preview.HasDecoder()) return E_FAIL;
            hr = g->preview.ReadDecodeProperty();
        }
        *value = preview.decodeProperty;
        return hr;
    }

    HRESULT SetOwner(HWND owner)
    {
        std::lock_guard hold(graphLock);
        preview.owner = owner;
        if (TpxGraph* g = CaptureGraph()) g->preview.ApplyWindow(preview);
        return S_OK;
    }

    HRESULT Preview(const Request& r)
    {
        std::lock_guard hold(graphLock);
        TpxGraph* g = CaptureGraph();
        switch (r.code) {
        case kSetRect:
            if (const auto* rect = static_cast<const RECT*>(r.data.get())) {
                preview.rect = *rect;
                preview.rectSet = true;
            }
            if (g) g->preview.ApplyWindow(preview);
            return S_OK;
        case kSetVisible: {
            const auto value = static_cast<LONG>(r.value);
            if (value == 0 || value == 1) {
                preview.enabled = true;
                preview.follow = false;
                const bool changes = preview.visible != (value == 1);
                preview.visible = value == 1;
                if (changes && g) g->preview.ApplyWindow(preview);
            } else if (value == 2) {
                preview.enabled = true;
                preview.follow = true;
            } else if (value == 3) {
                preview.enabled = false;
            }
            return S_OK;
        }
        case kSetVolume:
            preview.volume = static_cast<DWORD>(r.value);
            return g ? g->preview.ApplyVolume(preview) : E_FAIL;
        default: return E_FAIL;
        }
    }

    int GraphDescriptor() override
    {
        return graph       ? graph->EventDescriptor()
            : scan       ? scan->EventDescriptor()
            : transmit ? transmit->EventDescriptor()
                       : -1;
    }

    // Before a new graph and on close, under the device lock (stops and
    // disconnections touch the driver's filter). A writer still writing is
    // stopped and reported; the files it closed are still reported.
    void DestroyGraphs(DWORD error) override
    {
        std::lock_guard hold(graphLock);
        if (graph) {
            if (graph->writing && graph->Writer()) {
                if (graph->batch) Sleep(5000);
                graph->Writer()->StopWriting();
                graph->writing = false;
                if (!graph->batch) PostEvent(kInCaptureError, error);
            }
            graph->Stop();
            TakeGraphEvents(true);
            graph.reset();
        }
        if (scan) {
            scan->Stop();
            scan->DisconnectDriver();
            TakeScanEvents(true);
            scan.reset();
        }
        if (transmit) {
            if (transmit->running) PostEvent(kInTransmitFailed, error);
            transmit.reset();
        }
        hasGraph = false;
        streamRunning = 0;
    }

    HRESULT BuildGraph(bool batch)
    {
        if (batch) StopJob(Capvault::kErrorGeneral);
        std::lock_guard hold(deviceLock);
        if (!filter) return E_FAIL;
        DestroyGraphs(Capvault::kErrorGeneral);
        std::lock_guard lock(graphLock);
        const HRESULT hr = TpxGraph::Build(filter.Get(), videoSystem, bitRate, batch, &preview, graph);
        if (FAILED(hr)) {
            graph.reset();
            PostEvent(kInCaptureGraphFailed);
            return hr;
        }
        if (graph->Writer()) graph->Writer()->SetOptions(stopWord);
        hasGraph = true;
        return S_OK;
    }

    // The writer's path once both folder and name are known; a '%' of the
    // folder would otherwise be read as a conversion of the name's pattern.
    void HandPath()
    {
        if (!graph->Sink() || graph->folder.empty() || graph->name.empty()) return;
        graph->Sink()->SetFileName((Discaro::Capture::EscapePercent(graph->folder) + graph->name).c_str(), nullptr);
    }

    // Under the graph lock, with a graph.
    HRESULT SetFileName(const std::u16string& given, DWORD start)
    {
        ITsFileWriterControl* writer = graph->Writer();
        if (!writer) return E_FAIL;
        writer->SetFileIndex(start);
        std::u16string name = WithExtension(given);
        if (name.size() > 259) return E_FAIL;
        graph->name = std::move(name);
        HandPath();
        return S_OK;
    }

    // The receive requests; those but Create need a graph.
    HRESULT Receive(const Request& r)
    {
        if (r.code == kCreate) return BuildGraph(r.category == kAdvanced);
        if (r.code == kSetCaptureFormat) return S_OK; // the graph is the same for both systems
        if (r.code == kSetDecodeProperty) {
            std::lock_guard hold(graphLock);
            preview.decodeProperty = static_cast<DWORD>(r.value);
            if (TpxGraph* g = CaptureGraph()) return g->preview.SetDecodeProperty(preview.decodeProperty);
            return S_OK;
        }
        std::lock_guard hold(graphLock);
        if (!graph || !graph->Writer()) return E_FAIL;
        ITsFileWriterControl* writer = graph->Writer();
        switch (r.code) {
        case kSetFolder: {
            const auto* folder = static_cast<const std::u16string*>(r.data.get());
            if (!folder) return E_FAIL;
            graph->folder = *folder;
            HandPath();
            return writer->SetFreeSpaceFolder(folder->c_str());
        }
        case kSetFileName: {
            const auto* given = static_cast<const FileNameRequest*>(r.data.get());
            return given ? SetFileName(given->name, given->start) : E_FAIL;
        }
        case kSetSplitCondition: {
            const DWORD value = static_cast<DWORD>(r.value);
            if (!(value & 0x80000000u)) return writer->SetSplitMode(SplitModeOf(value & 0xFFFF));
            stopWord = Capvault::StopConditionWord(stopWord, value);
            return writer->SetOptions(stopWord);
        }
        case kCaptureStart: {
            const HRESULT hr = graph->batch ? writer->StartWritingEx(1) : writer->StartWriting();
            if (SUCCEEDED(hr))
                graph->writing = true;
            else
                PostEvent(kInCaptureError, Capvault::WriterStartError(hr));
            return hr;
        }
        case kCaptureStop:
            if (graph->batch) Sleep(5000);
            graph->writing = false;
            return writer->StopWriting();
        case kSetSplitFileSize:
            return writer->SetSplitSize(static_cast<DWORD>(r.value), static_cast<DWORD>(std::uint64_t(r.value) >> 32));
        case kSetDiskReserve:
            return writer->SetFreeSpaceReserve(static_cast<DWORD>(r.value),
                                               static_cast<DWORD>(std::uint64_t(r.value) >> 32));
        default: return E_FAIL;
        }
    }

    // The graph's events, under the graph lock; draining (the graph is
    // going) relays the writer's reports only.
    void TakeGraphEvents(bool draining = false)
    {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        while (graph && graph->NextEvent(code, p1, p2)) {
            GraphEvent(code, p1, p2, draining);
            graph->FreeEvent(code, p1, p2);
        }
    }

    void GraphEvent(LONG code, LONG_PTR p1, LONG_PTR p2, bool draining)
    {
        const bool batch = graph->batch;
        switch (code) {
        case EC_ERRORABORT:
            if (draining) return;
            if (!batch)
                PostEvent(kInGraphAborted);
            else if (graph->writing)
                PostMain(kReceive, kCaptureStop);
            return;
        case EC_SPLITTER_NOTIFY:
            if (batch || draining) return;
            if (p1 == 1 && graph->firstInformation) {
                graph->firstInformation = false;
                SplitterStreamInfo info{};
                if (graph->Splitter() && SUCCEEDED(graph->Splitter()->GetStreamInfo(&info)))
                    PostEvent(kInStreamSystem, info.pal != 0 ? 1 : 0);
            } else if (p1 == 2) {
                // The splitter's outputs are ready: a preview over them, when
                // one is wanted.
                if (preview.enabled) graph->BuildPreview(preview, true);
            } else if (p1 == 4) {
                PostEvent(kInStreamSystem, p2 == 0x80 ? 1 : 0);
            }
            return;
        case EC_TSWRITER_FIRST_DATA: PostEvent(kInFirstData, static_cast<std::uintptr_t>(p1)); return;
        case EC_TSWRITER_FILE_DONE: PostFileCompleted<TsFileDoneInfo>(p1, p2); return;
        case EC_TSWRITER_ERROR: {
            graph->writing = false;
            const DWORD cause = WriterStopCause(p1, p2, !batch);
            if (!batch) {
                PostEvent(kInCaptureError, cause);
            } else {
                PostEvent(kInOperationFailed, cause);
                PostMain(kAdvanced, kBatchAbort);
            }
            return;
        }
        case EC_TSWRITER_OVERFLOW: {
            auto counts = std::make_shared<Capvault::FrameCountEvent>(
                Capvault::FrameCountEvent{static_cast<std::uint32_t>(p1), static_cast<std::uint32_t>(p2)});
            PostMain(kDevice, kInOverflow, 0, counts);
            if (batch) graph->writing = false;
            return;
        }
        case 0x8068:
        case EC_TSWRITER_AUX_FLAG:
            if (p1 == 0 || p1 == 1)
                PostEvent(code == 0x8068 ? kInStreamSystem : kInStreamFlag, static_cast<std::uintptr_t>(p1));
            return;
        default: return;
        }
    }

    void TakeScanEvents(bool draining = false)
    {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        while (scan && scan->NextEvent(code, p1, p2)) {
            if (!draining && code == EC_ERRORABORT) PostEvent(kInGraphAborted);
            if (!draining && code == EC_SCENE_START && p1 >= 0)
                main.Post(kDevice, kScenePicture, static_cast<std::uintptr_t>(p1));
            scan->FreeEvent(code, p1, p2);
        }
    }

    // The last picture of the scene before (from the recent store), then
    // the first of scene n (-1: the final flush, only the former).
    HRESULT TakeScenePictures(LONG n)
    {
        std::lock_guard hold(graphLock);
        if (!scan) return E_FAIL;
        ISceneThumbnails* thumbnails = scan->Thumbnails();
        if (!thumbnails) return E_FAIL;
        LONG size = 0;
        HRESULT hr = thumbnails->GetThumbnailSize(&size);
        if (FAILED(hr) || size == 0) return FAILED(hr) ? hr : S_OK;
        if (scan->lastScene != -1) {
            hr = TakeScenePicture(&ISceneThumbnails::GetRecentThumbnail, scan->lastScene);
            if (hr == E_OUTOFMEMORY) return hr;
        }
        if (n != -1) hr = TakeScenePicture(&ISceneThumbnails::GetSceneThumbnail, n);
        if (hr == E_OUTOFMEMORY) return hr;
        scan->lastScene = n;
        return hr;
    }

    // One take into a buffer of the size the decoder asks for (a picture
    // larger than the nominal size is the stream's real size, not an
    // overflow); a picture that does not fit is refused and sends nothing.
    HRESULT TakeScenePicture(HRESULT (ISceneThumbnails::*take)(LONG, BYTE*, LONG*, LONG*), LONG scene)
    {
        ISceneThumbnails* thumbnails = scan->Thumbnails();
        LONG size = 0;
        (thumbnails->*take)(scene, nullptr, &size, nullptr);
        if (size <= 0) size = scan->pictureBytes;
        auto picture = std::make_shared<ScenePicture>();
        picture->picture = static_cast<BYTE*>(CoTaskMemAlloc(static_cast<std::size_t>(size)));
        if (!picture->picture) return E_OUTOFMEMORY;
        std::memset(picture->picture, 0, static_cast<std::size_t>(size));
        LONG capacity = size;
        const HRESULT hr = (thumbnails->*take)(scene, picture->picture, &capacity, &picture->word);
        if (FAILED(hr)) return hr;
        picture->scene = scene;
        PostMain(kDevice, kInScenePicture, 0, picture);
        return hr;
    }

    // ---------------------------------------------------------------- write-back

    HRESULT BuildTransmit(const std::u16string* file)
    {
        std::lock_guard hold(deviceLock);
        if (!filter) return E_FAIL;
        DestroyGraphs(Capvault::kErrorGeneral);
        std::lock_guard lock(graphLock);
        const HRESULT hr = TpxTransmitGraph::Build(filter.Get(), file, transmit);
        if (FAILED(hr)) {
            transmit.reset();
            PostEvent(kInTransmitGraphFailed);
            return hr;
        }
        transmit->WriteRates(transmitRate, bitRate);
        hasGraph = true;
        return S_OK;
    }

    HRESULT Transmit(const Request& r)
    {
        if (r.code == kTransmitCreate) {
            const auto* file = static_cast<const std::u16string*>(r.data.get());
            return BuildTransmit(r.category == kTransmit ? file : nullptr);
        }
        if (r.code == kTransmitBlank) return E_FAIL;
        // The graph touches the driver's filter: the device lock first, as
        // everywhere (the command worker holds it around the transport).
        std::lock_guard device(deviceLock);
        std::lock_guard hold(graphLock);
        switch (r.code) {
        case kTransmitAddFile: {
            const auto* file = static_cast<const TransmitFile*>(r.data.get());
            if (!transmit || !file) return E_FAIL;
            return transmit->AddFile(file->name, file->type);
        }
        case kTransmitStart: {
            if (!filter || !transmit || !transmit->HasFile()) return E_FAIL;
            const HRESULT hr = transmit->Start();
            if (FAILED(hr))
                PostEvent(kInTransmitFailed, Capvault::kErrorGeneral);
            else
                PostEvent(kInTransmitStarted, GetTickCount());
            return hr;
        }
        case kTransmitAbort: return filter && transmit ? transmit->Abort() : E_FAIL;
        default: return E_FAIL;
        }
    }

    // A completion stops the graph, which touches the driver's filter: under
    // the device lock, then the graph lock.
    void TakeTransmitEvents()
    {
        if (!transmit) return; // only the main worker, this thread, makes one
        std::lock_guard device(deviceLock);
        std::lock_guard hold(graphLock);
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        while (transmit && transmit->NextEvent(code, p1, p2)) {
            switch (code) {
            case EC_COMPLETE:
                transmit->running = false;
                transmit->Stop();
                // The reader ending before its list did is an early end.
                if (transmit->ReadWhole())
                    PostEvent(kInTransmitCompleted);
                else
                    PostEvent(kInTransmitFailed, Capvault::kErrorGeneral);
                break;
            case EC_ERRORABORT:
            case kDeviceLost:
                transmit->running = false;
                PostEvent(kInTransmitFailed, Capvault::kErrorGeneral);
                break;
            default: break;
            }
            transmit->FreeEvent(code, p1, p2);
        }
    }

    // Running once two checks in a row see new data within 2000 ms.
    void CheckStream() override
    {
        std::lock_guard hold(graphLock);
        if (!graph || !graph->Writer() || !open) return;
        std::uint32_t tick = 0;
        graph->Writer()->GetLastVideoTick(&tick);
        const bool recent = tick != 0 && GetTickCount() - tick <= 2000;
        DWORD running = streamRunning;
        if (!recent) {
            running = 0;
            graph->seenOnce = false;
        } else if (tick != graph->lastTick) {
            if (graph->seenOnce) running = 1;
            graph->seenOnce = true;
        }
        graph->lastTick = tick;
        if (streamRunning.exchange(running) == running || graph->batch) return;
        PostEvent(kInStreamRunning, running);
        if (preview.follow) {
            preview.visible = running != 0;
            graph->preview.ApplyWindow(preview);
        }
        // A new file begins when the stream comes back.
        if (!running && graph->writing) {
            PostMain(kReceive, kCaptureStop);
            PostMain(kReceive, kCaptureStart);
        }
    }

    // ---------------------------------------------------------------- batch job

    void StartBatch() override
    {
        if (!ReadyForJob(kInOperationFailed)) return;
        {
            std::lock_guard graphHold(graphLock);
            if (!graph || !graph->batch || !graph->Writer()) return;
        }
        if (!StartJob([this] { RunBatch(); })) PostEvent(kInOperationFailed, Capvault::kErrorGeneral);
    }

    // The batch graph's writer, under the graph lock.
    template <class F>
    HRESULT OnGraph(F f)
    {
        std::lock_guard hold(graphLock);
        if (!graph || !graph->Writer()) return E_FAIL;
        return f(*graph);
    }
    HRESULT StopWriter()
    {
        return OnGraph([](TpxGraph& g) {
            Sleep(5000);
            g.writing = false;
            return g.Writer()->StopWriting();
        });
    }

    // Every 100 ms: the state within 2000 ms, then stop without limit; a
    // state other than 1, 2, that one and stop meanwhile is a failure
    // (0x20000006).
    HRESULT WaitUntilStopped(DWORD expected)
    {
        const DWORD start = GetTickCount();
        while (transportState != expected && GetTickCount() - start < 2000)
            if (Aborted(100)) return E_ABORT;
        for (;;) {
            const DWORD state = transportState;
            if (state == Capvault::kTransportStop) return S_OK;
            if (state != 1 && state != 2 && state != expected) {
                jobError = Capvault::kErrorLeftMode;
                return E_FAIL;
            }
            if (Aborted(100)) return E_ABORT;
        }
    }

    void StartScan(DWORD parameter) override
    {
        if (!ReadyForJob(kInScanFailed)) {
            Send(Capvault::kEventScanFailed, 0);
            return;
        }
        {
            std::lock_guard hold(deviceLock);
            if (!filter) return;
            DestroyGraphs(Capvault::kErrorGeneral);
            std::lock_guard lock(graphLock);
            if (FAILED(TpxScanGraph::Build(filter.Get(), static_cast<WORD>(parameter & 0xFF00), scan))) {
                scan.reset();
                return;
            }
            hasGraph = true;
        }
        scanMode = parameter & 0xFF;
        StartJob([this] { RunScan(); });
    }

    DWORD scanMode = 0; // read by the job, set before it starts

    void RunScan()
    {
        if (scanMode == 1) {
            commandLink.Post(kTransport, 6);
            const HRESULT hr = WaitUntilStopped(Capvault::kTransportRewind);
            if (FAILED(hr)) {
                if (hr == E_ABORT) commandLink.Post(kTransport, 3);
                if (const DWORD error = jobError) Send(Capvault::kEventScanFailed, static_cast<LPARAM>(error));
                return;
            }
        }
        commandLink.Post(kTransport, 8);
        const HRESULT hr = WaitUntilStopped(Capvault::kTransportPlayFastestForward);
        if (FAILED(hr)) {
            if (hr == E_ABORT) commandLink.Post(kTransport, 3);
            if (const DWORD error = jobError) PostEvent(kInScanFailed, error);
            return;
        }
        // The last scene's last picture, then the completion, both from the
        // main worker, in that order. (Waiting here for the picture would
        // deadlock with a close, which waits for this job.)
        main.Post(kDevice, kScenePicture, static_cast<std::uintptr_t>(-1));
    }

    // A job that was aborted ends the writer and the tape and reports the
    // error it was given.
    void EndAborted(bool direct)
    {
        StopWriter();
        if (direct) {
            std::lock_guard hold(deviceLock);
            if (transport) transport->put_Mode(ED_MODE_STOP);
        } else {
            commandLink.Post(kTransport, 3);
        }
        if (const DWORD error = jobError) PostEvent(kInOperationFailed, error);
        ClearBatchItems();
    }

    void RunBatch()
    {
        for (;;) {
            BatchItem item;
            if (!FirstBatchItem(item)) break;
            if (item.named) OnGraph([&](TpxGraph&) { return SetFileName(item.name, item.number); });
            Send(Capvault::kEventBatchItemStarted);
            const HRESULT seek = commandLink.Call(kDevice, kSeek, item.start);
            Send(Capvault::kEventBatchItemPositioned);
            if (FAILED(seek)) {
                if (Aborted(5000)) return EndAborted(true);
                Send(Capvault::kEventBatchItemSkipped);
            } else {
                if (WaitUntilStopped(Capvault::kTransportPlay) == E_ABORT) return EndAborted(false);
                StopWriter();
                Send(Capvault::kEventBatchItemCaptured);
            }
            DropFirstBatchItem();
        }
        Send(Capvault::kEventBatchFinished);
    }


    // ---------------------------------------------------------------- events

    void Relay(const Request& r)
    {
        const DWORD event = RelayedEvent(r.code);
        if (!event) return;
        if (r.code == kInOverflow) {
            Capvault::SendFrameCounts(notify.Windows(), event,
                                      static_cast<const Capvault::FrameCountEvent*>(r.data.get()),
                                      traits.sendFlags);
        } else if (r.code == kInScenePicture) {
            const auto* given = static_cast<const ScenePicture*>(r.data.get());
            if (!given) return;
            auto* record =
                static_cast<Capvault::ScenePictureEvent*>(CoTaskMemAlloc(sizeof(Capvault::ScenePictureEvent)));
            if (!record) return;
            *record = {given->picture, static_cast<ULONG_PTR>(given->scene), static_cast<ULONG_PTR>(given->word)};
            Send(event, reinterpret_cast<LPARAM>(record));
            CoTaskMemFree(record);
        } else if (r.code == kInFileCompleted) {
            Capvault::SendFileCompleted(notify.Windows(), event, static_cast<const Capvault::FileRecord*>(r.data.get()),
                                        traits.sendFlags);
        } else {
            Send(event, static_cast<LPARAM>(r.value));
        }
    }

    // ---------------------------------------------------------------- the workers' requests

    void TakeEvents() override
    {
        {
            std::lock_guard hold(graphLock);
            TakeGraphEvents();
            TakeScanEvents();
        }
        TakeTransmitEvents();
    }

    HRESULT Handle(Request& r) override
    {
        if (r.category == kReceive || (r.category == kAdvanced && r.code <= kSetCaptureFormat)) return Receive(r);
        if (r.category == kPreview) return Preview(r);
        if (r.category == kTransmit || r.category == kAdvancedTransmit) return Transmit(r);
        if (r.category != kDevice) return E_FAIL;
        if (r.code == kScenePicture) {
            const auto scene = static_cast<LONG>(r.value);
            const HRESULT hr = TakeScenePictures(scene);
            if (scene == -1) PostEvent(kInScanCompleted);
            return hr;
        }
        Relay(r);
        return E_FAIL;
    }

    // A graph's events, and a stream check every 100 ms however busy the
    // graph is; a preview's window is the main worker's.
    bool StreamCheckDue() override
    {
        PumpWindowMessages();
        if (GetTickCount() - m_lastCheck < 100) return false;
        m_lastCheck = GetTickCount();
        return true;
    }
    DWORD StreamCheckWait() override { return 100; }

    void CloseOnEvent() override
    {
        Close();
        SetEvent(suspendDone);
    }

    // The device is not to be used from the moment it goes; a suspend waits
    // (at most 3 s) for the close.
    void OnRemoved() override
    {
        open = false;
        PostMain(kDevice, kClose);
    }
    void OnSuspend() override
    {
        open = false;
        ResetEvent(suspendDone);
        PostMain(kDevice, kCloseOnEvent);
        WaitForSingleObject(suspendDone, 3000);
    }

    std::uint32_t NextMadeUp() override { return NextMadeUpCode(); }
    // The reader takes the AV/C lock for each of its own commands.
    bool OwnsAvcLock(const Request& r) override { return r.category == kMedia && r.code == kReadMemory; }
    HRESULT OtherCommand(const Request& r) override
    {
        if (r.category == kMedia && r.code == kReadMemory) return ReadMemory();
        if (r.category == kDevice && r.code == kAtnRead) return ReadCode(ED_DEVCAP_ATN_READ);
        return E_FAIL;
    }

private:
    // The company identifier the seek carries.
    static constexpr BYTE kMakerId[3] = {0x00, 0xDC, 0xA0};

    std::mutex m_valueLock;
    TIMECODE m_timecode{0, 0, kInvalidFrames};
    bool m_identified = false;
    ULONGLONG m_tapeId = 0;
    WORD m_lastRecId = 0;
    Ptr<IMic> m_reader;
    DWORD m_lastCheck = 0; // main worker
};

WORD Known(BYTE value)
{
    return value == 0xFF ? 0xFFFF : value;
}

// Counted first: the module counts the object until the skeleton's workers
// and inner device are gone.
class TpxDevice : private Counted,
                  public Capvault::DeviceObject,
                  public IAdvancedTransmit,
                  public IM2TSPluginOriginal {
public:
    TpxDevice() : TpxDevice(nullptr, {}, nullptr) { }
    TpxDevice(std::unique_ptr<Capvault::DeviceMutex> mutex, std::u16string systemName, IMoniker* system)
        : Capvault::DeviceObject(std::make_shared<InnerDevice>(), CLSID_M2TSDevicePropertyPage, std::move(mutex),
                                 std::move(systemName), system)
    { }

    // IBasicDeviceControl
    HRESULT DoCommand(DWORD command) override
    {
        if (command & Capvault::kCommandSeekBit) {
            CommandWorker().Post(Request{kDevice, kSeek, command & ~Capvault::kCommandSeekBit, {}, nullptr});
            return S_OK;
        }
        if (command < 1 || command > 13) return static_cast<HRESULT>(Capvault::kUnknownCommandResult);
        CommandWorker().Post(Request{kTransport, command, 0, {}, nullptr});
        return S_OK;
    }
    HRESULT GetTimecode(TIMECODE* timecode) override
    {
        if (!timecode) return E_POINTER;
        const TIMECODE t = m_device->Timecode();
        if (t.dwFrames > 0x08FFFFFF) return E_FAIL;
        *timecode = t;
        return S_OK;
    }

    // IBasicPreview
    HRESULT SetOwner(HWND owner) override { return m_device->SetOwner(owner); }

    // IBasicTransmit (its Create takes the file to send)
    using Capvault::DeviceObject::Create;
    HRESULT Create(LPWSTR file) override
    {
        if (!file) return E_INVALIDARG;
        return Post(kTransmit, kTransmitCreate, 0, std::make_shared<std::u16string>(file));
    }
    HRESULT TransmitStart() override { return Post(kTransmit, kTransmitStart); }
    HRESULT TransmitAbort() override { return Post(kTransmit, kTransmitAbort); }
    HRESULT SetBlank(DWORD start, DWORD end) override
    {
        return Post(kTransmit, kTransmitBlank, std::uint64_t(end) << 32 | start);
    }

    // IAdvancedTransmit
    HRESULT CreateAdvancedTransmit() override { return Post(kAdvancedTransmit, kTransmitCreate); }
    HRESULT AddTransmitFile(LPWSTR file, DWORD type, DWORD, DWORD) override
    {
        if (!file) return E_INVALIDARG;
        return Post(kAdvancedTransmit, kTransmitAddFile, 0, std::make_shared<TransmitFile>(TransmitFile{file, type}));
    }

    // IMediaInformation
    HRESULT GetTapeID(ULONGLONG* id) override
    {
        if (!id) return E_POINTER;
        ULONGLONG tape = 0;
        if (!m_device->Identified(&tape, nullptr)) return kPending;
        *id = tape;
        return S_OK;
    }
    HRESULT GetLastRecID(DWORD* id) override
    {
        if (!id) return E_POINTER;
        WORD last = 0;
        if (!m_device->Identified(nullptr, &last)) return kPending;
        *id = last;
        return S_OK;
    }
    HRESULT ReadMIC() override
    {
        CommandWorker().Post(Request{kMedia, kReadMemory, 0, {}, nullptr});
        return S_OK;
    }
    HRESULT GetCassetteLabel(LPWSTR* label) override
    {
        if (!label) return E_POINTER;
        const Ptr<IMic> reader = m_device->Reader();
        return reader ? reader->GetCassetteLabel(label) : E_FAIL;
    }
    HRESULT IsCleaningTape(LONG* cleaning) override
    {
        if (!cleaning) return E_POINTER;
        const Ptr<IMic> reader = m_device->Reader();
        return reader ? reader->IsCleaningTape(cleaning) : E_FAIL;
    }
    HRESULT GetRecInfoCount(DWORD* count) override
    {
        if (!count) return E_POINTER;
        const Ptr<IMic> reader = m_device->Reader();
        if (!reader) return E_FAIL;
        WORD n = 0;
        const HRESULT hr = reader->GetRecInfoCount(&n);
        if (SUCCEEDED(hr)) *count = n;
        return hr;
    }
    HRESULT GetRecInfo(DWORD request, IMediaRecInfo** infos, DWORD* fetched) override
    {
        if (!infos) return E_POINTER;
        const Ptr<IMic> reader = m_device->Reader();
        if (!reader) return E_FAIL;
        MIC_RECINFO_LIST list{};
        HRESULT hr = reader->GetRecInfoAll(&list);
        if (FAILED(hr)) return hr;
        const DWORD n = std::min(list.dwCount, request);
        DWORD made = 0;
        for (; made < n && SUCCEEDED(hr); ++made) {
            const MIC_RECINFO& e = list.pRecInfo[made];
            Capvault::RecInfoFields fields;
            fields.id = e.wMIC_ID;
            fields.start = e.dwRecStartPoint;
            fields.end = e.dwRecEndPoint;
            fields.duration = ((e.dwRecEndPoint & ~0x800000u) - (e.dwRecStartPoint & ~0x800000u)) * 10;
            const WORD time[7] = {e.bYear == 0xFF ? WORD(0xFFFF) : WORD(2000 + e.bYear),
                                  Known(e.bMonth),
                                  Known(e.bWeek),
                                  Known(e.bDay),
                                  Known(e.bHour),
                                  Known(e.bMinite),
                                  0xFFFF};
            std::copy(std::begin(time), std::end(time), fields.time);
            if (e.pszTitle) fields.title = Discaro::Text::Utf8ToUtf16(e.pszTitle);
            hr = Capvault::CreateRecInfo(std::move(fields), &g_objects, IID_IMediaRecInfo,
                                         reinterpret_cast<void**>(&infos[made]));
        }
        for (DWORD i = 0; i < list.dwCount; ++i) CoTaskMemFree(list.pRecInfo[i].pszTitle);
        CoTaskMemFree(list.pRecInfo);
        if (FAILED(hr)) {
            for (DWORD k = 0; k + 1 < made; ++k) infos[k]->Release();
            if (fetched) *fetched = 0;
            return hr;
        }
        if (fetched) *fetched = n;
        return S_OK;
    }

    // IM2TSPluginOriginal
    HRESULT GetVideoDecodeProperty(DWORD* value) override
    {
        if (!value) return E_POINTER;
        return m_device->GetDecodeProperty(value);
    }
    HRESULT SetVideoDecodeProperty(DWORD value) override { return Post(kReceive, kSetDecodeProperty, value); }

protected:
    void* GetInterface(REFIID iid) override
    {
        if (void* shared = Capvault::DeviceObject::GetInterface(iid)) return shared;
        if (iid == IID_IBasicTransmit) return static_cast<IBasicTransmit*>(static_cast<IAdvancedTransmit*>(this));
        if (iid == IID_IAdvancedTransmit) return static_cast<IAdvancedTransmit*>(this);
        if (iid == IID_IM2TSPluginOriginal) return static_cast<IM2TSPluginOriginal*>(this);
        return nullptr;
    }

    HRESULT ReadAtnState(DWORD* state) override
    {
        CommandWorker().Call(Request{kDevice, kAtnRead, 0, {}, nullptr});
        const DWORD atn = m_device->lastAtn;
        if (atn == kNoAtn) return E_FAIL;
        *state = atn;
        return S_OK;
    }

    // Either system's format matches its own system; the graph is the same
    // for both, so nothing changes when one matches.
    HRESULT TakeCaptureFormat(const FUNCTION_LIST& format) override
    {
        const DWORD system = m_device->videoSystem;
        bool matches = false;
        for (DWORD i = 0; i < format.dwFunctions; ++i) {
            const GUID& g = format.pguidFunctions[i];
            matches = matches || (g == Capvault::kFormatTpx1 && system == 0) || (g == Capvault::kFormatTpx2 && system == 1);
        }
        if (!matches) return E_FAIL;
        return Post(kReceive, kSetCaptureFormat);
    }

private:
    InnerDevice* const m_device = &static_cast<InnerDevice&>(Core());
};

} // namespace

HRESULT CreateOpenDevice(std::unique_ptr<Capvault::DeviceMutex> mutex, std::u16string systemName, IMoniker* system,
                         REFIID iid, void** out)
{
    return Discaro::Com::CreateObject<TpxDevice>(nullptr, iid, out, std::move(mutex), std::move(systemName), system);
}

HRESULT CreateClosedDevice(IUnknown* outer, REFIID iid, void** out)
{
    return Discaro::Com::CreateObject<TpxDevice>(outer, iid, out);
}

} // namespace Tessaro
