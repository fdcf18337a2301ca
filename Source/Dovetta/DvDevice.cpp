// The DV device object on the capture plug-ins' device skeleton: the driver's
// capture filter and its time-code reader, the capture, batch, scan and
// write-back graphs on the main worker, and the DV cassette's transport,
// medium and kind asked with raw AV/C commands where the driver does not
// answer.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "Capvault/CapvaultCodes.h"
#include "Capvault/CapvaultFramework.h"
#include "Capvault/DeviceSkeleton.h"
#include "CaptureKit/CaptureFiles.h"
#include "Base/Utf8.h"
#include "Com/Com.h"
#include "DovettaInternal.h"
#include "DvCaptureGraph.h"
#include "StreamCheck.h"
#include "Events/Clock.h"
#include "Events/WinEvent.h"
#include "Events/WinThread.h"
#include "MediaGraph/BaseClasses.h"
#include "MediaGraph/ExtDevice.h"
#include "MediaGraph/PropertyPage.h"
#include "MediaGraph/Uuids.h"

using Capvault::BatchItem;
using Capvault::FileNameRequest;
using Capvault::Request;
using Discaro::Com::Ptr;
using namespace Capvault::DeviceRequests;

namespace Dovetta {

namespace {

// The batch graph's creation (category kBatch).
constexpr std::uint32_t kBatchCreate = kCreate;
// A flag on the top bit of an item's start or end. RunBatch masks it off before it seeks or
// compares, and Preroll reads it from the start to decide whether the range may begin at the track
// number the tape has really reached.
constexpr DWORD kSoftAtn = 0x80000000u;

// Internal events and the device events they become.
enum : std::uint32_t {
    kInFrameCount = 261,
    kInSecondFrameCount = 262,
    kInStreamSystem = 266,
    kInStreamFlag = 267,
    kInWriteBackCompleted = 263,
    kInWriteBackStarted = 264,
    kInWriteBackError = 265,
    kInWriteBackGraphFailed = 269,
    kInTransport = 271,
    kInKind = 272,
    kInMedium = 273,
    // Lies inside the range Handle passes on, so Handle leaves it out by name; RelayedEvent has no
    // device event for it either.
    kInJobAtn = 275,
    // The upper bound of Handle's range check and the same number as kInScanFailed. An event added
    // above 294 has to raise it too, or Handle returns before Relay sees the event.
    kInLast = 294,
};

// Lies above the 0x09000000 limit of GetTimecode, so a time code that was never read, was
// invalidated or failed to read makes that call fail without a separate flag.
constexpr DWORD kInvalidTimecode = 0xFFFFFFFFu;

// The decode size (category kReceive).
constexpr std::uint32_t kSetVideoDecodeSize = 10;

// The two values of one decode-size call, carried as the request's shared data so that they are
// stored and applied together on the worker.
struct DecodeSizeRequest {
    LONG size;
    LONG interlace;
};

enum : std::uint32_t {
    kInFirstFrame = 259,
    kInCaptureError = 260,
    kInCaptureGraphFailed = 268,
    kInStreamRunning = 274,
    kInOperationFailed = 276,
    kInScanFailed = 294,
};

// Larger than kLastAtn, so the one test against kLastAtn in RunScan also rejects a start position
// that could not be read.
constexpr DWORD kNoAtn = 0xFFFFFFFFu;
constexpr DWORD kLastAtn = 0x7F0000;
constexpr DWORD kScanComplete = 0x80C9;

#ifndef EC_DEVICE_LOST
#define EC_DEVICE_LOST 0x1F
#endif

// The mode word's bits.
constexpr DWORD kMode525 = 0x1, kMode625 = 0x2;

// Returns 0 for a code with no device event, such as 270 or 275, and Relay then sends nothing. A
// new internal event needs its case here as well as its number in the enums.
DWORD RelayedEvent(std::uint32_t code)
{
    switch (code) {
    case 256: return Capvault::kEventOpenedAgain;
    case 257: return Capvault::kEventClosed;
    case 258: return Capvault::kEventFileCompleted;
    case 259: return Capvault::kEventFirstFrameWritten;
    case 260: return Capvault::kEventCaptureError;
    case 261: return Capvault::kEventFrameCount;
    case 262: return Capvault::kEventSecondFrameCount;
    case 263: return Capvault::kEventWriteBackCompleted;
    case 264: return Capvault::kEventWriteBackStarted;
    case 265: return Capvault::kEventWriteBackError;
    case 266: return Capvault::kEventStreamSystem;
    case 267: return Capvault::kEventStreamFlag;
    case 268: return Capvault::kEventCaptureGraphFailed;
    case 269: return Capvault::kEventWriteBackGraphFailed;
    case 271: return Capvault::kEventTransportChanged;
    case 272: return Capvault::kEventDeviceKindChanged;
    case 273: return Capvault::kEventMediumChanged;
    case 274: return Capvault::kEventStreamRunning;
    case 276: return Capvault::kEventOperationFailed;
    case 294: return Capvault::kEventScanFailed;
    default: return 0;
    }
}

// Process-wide, as the device objects of one process share the bus: the
// alternation of made-up command requests and the poll step.
std::atomic<unsigned> g_madeUp{0};
std::atomic<unsigned> g_pollStep{0};

// An abort that one wait of the job takes; hung windows are waited on; of
// queued closes and reopens only the first runs; polling may change during
// a job.
constexpr Capvault::DeviceTraits kTraits{.manualResetAbort = false,
                                         .sendFlags = Capvault::kSendNormal,
                                         .firstCloseOrReopenOnly = true,
                                         .pollingWaitsForJob = false,
                                         .transportEvent = kInTransport,
                                         .mediumEvent = kInMedium,
                                         .kindEvent = kInKind};

// The DV inner device: what both workers share beyond the skeleton's, the
// time-code reader, the graphs and the job's signals.
class InnerDevice : public Capvault::DeviceCore {
public:
    InnerDevice() : Capvault::DeviceCore(kTraits) { }

    // May stay null: Attach does not fail when the driver's filter lacks this interface, so
    // ReadAtn tests it before use. Used under deviceLock.
    Ptr<IAMTimecodeReader> reader;
    // The four bytes of the deck's last answer packed into one word. It is atomic because
    // GetTimecode reads it on the caller's thread without a lock while ReadTimecode replaces it.
    std::atomic<DWORD> timecode{kInvalidTimecode};
    std::atomic<LONG> videoRate{8000000}, audioRate{256000};

    // The capture graph: built, used and destroyed on the main worker;
    // callers that hand the writer settings take the lock too.
    std::unique_ptr<CaptureGraph> capture;
    // The accept flags of the writer, kept here and not in the graph so that a graph built later
    // starts with the conditions set before it existed. The two lowest bits are kMode525 and
    // kMode625; StartBatch derives its own flags from this word without changing it.
    DWORD modeWord = 0x3F;
    // Chooses the writer's output type in HandOutputType and the extension SetFileName adds. It
    // follows the last capture format set and outlives the graph.
    bool mpeg = false;
    // At most one of capture, scan and transmit exists at a time, because whoever builds one calls
    // DestroyGraphs first and holds deviceLock across both steps. GraphDescriptor and CheckStream
    // rely on this when they take the first one they find.
    std::unique_ptr<ScanGraph> scan;
    std::unique_ptr<TransmitGraph> transmit;
    // The preview settings, under graphLock like the graphs they go to.
    PreviewSettings preview;

    // The last scan's scenes.
    std::mutex sceneLock;
    // Tells a scan that found no scene from no scan at all: GetRecInfoCount gives 0 in the first
    // case and fails in the second. A later scan that fetches nothing leaves the earlier scenes in
    // place.
    bool hasScenes = false;
    std::vector<DvScene> scenes;

    // What the job thread waits on, signalled by the workers.
    struct JobSignals {
        // All four events reset themselves when a wait takes them, so a signal wakes one wait.
        // Transport is set from PollStep, stream from CheckStream, atn from the batch graph's
        // events, and rangeDone from those events or from CheckStream when the stream dies within
        // a range.
        HANDLE transport = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        HANDLE stream = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        HANDLE rangeDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        HANDLE atn = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        // The state behind the stream event. CheckStream stores it before it sets the event, so a
        // job that wakes reads the new value.
        std::atomic<DWORD> streamValue{0};
        // Runs when the last holder lets go. The job and the workers hold their own references
        // while they use the handles, so JobEnded can drop the device's reference without closing
        // a handle somebody is waiting on.
        ~JobSignals()
        {
            CloseHandle(transport);
            CloseHandle(stream);
            CloseHandle(rangeDone);
            CloseHandle(atn);
        }
    };
    // Null when no job runs, so whoever signals tests it first. StartScan and StartBatch put a
    // fresh set here for each job, which keeps signals left over from an earlier job from waking
    // the new one.
    std::shared_ptr<JobSignals> signals; // under jobLock
    // Written under jobLock before the job starts and read once at the beginning of RunScan.
    DWORD scanParameter = 0;

    // The job's function works on this object's graphs, locks and signals. They are destroyed
    // before the base class's destructor runs, so the job has to be over here and not later.
    ~InnerDevice() override { StopJob(0); }
    // Hands out a counted reference, not a bare pointer: the events stay open while the caller
    // uses them, even if the job ends in between.
    std::shared_ptr<JobSignals> Signals()
    {
        std::lock_guard hold(jobLock);
        return signals;
    }

    void InvalidateTimecode() override { timecode = kInvalidTimecode; }

    void PostCommand(std::uint32_t category, std::uint32_t code, std::uintptr_t value = 0)
    {
        commandLink.Post(category, code, value);
    }
    // The job that calls is stopped before the worker goes.
    HRESULT CallCommand(std::uint32_t category, std::uint32_t code, std::uintptr_t value = 0)
    {
        return commandLink.Call(category, code, value);
    }

protected:
    // Step 4 of opening: the time-code reader and the video system of the
    // output pin's interleaved type.
    HRESULT Attach(Ptr<IBaseFilter> bound) override
    {
        const HRESULT hr = TakeFilter(bound);
        if (FAILED(hr)) return hr;
        // The result is left unchecked on purpose of opening: without the reader the device still
        // works, and ReadAtn alone fails.
        bound->QueryInterface(IID_IAMTimecodeReader, reader.OutVoid());
        // From here the device counts as open. The pin search below only refines videoSystem, so a
        // filter that will not list its pins or types still opens with the value it had.
        open = true;
        Ptr<IEnumPins> pins;
        if (FAILED(filter->EnumPins(pins.Out())) || !pins) return S_OK;
        Ptr<IPin> pin;
        while (pins->Next(1, pin.Out(), nullptr) == S_OK) {
            PIN_DIRECTION direction = PINDIR_INPUT;
            if (FAILED(pin->QueryDirection(&direction)) || direction != PINDIR_OUTPUT) continue;
            Ptr<IEnumMediaTypes> types;
            if (FAILED(pin->EnumMediaTypes(types.Out())) || !types) continue;
            AM_MEDIA_TYPE* type = nullptr;
            while (types->Next(1, &type, nullptr) == S_OK && type) {
                if (type->majortype == MEDIATYPE_Interleaved) {
                    // The sample size is that of one DV frame: 120000 bytes for the 525-line
                    // system and 144000 for the 625-line one. Other sizes leave videoSystem alone,
                    // and if both are offered the type listed last decides. TakeCaptureFormat
                    // compares the formats it is given with this value.
                    if (type->lSampleSize == 120000) videoSystem = 0;
                    if (type->lSampleSize == 144000) videoSystem = 1;
                }
                // The enumerator hands over ownership of each type it returns, so it is freed
                // whether or not it was of interest.
                DeleteMediaType(type);
                type = nullptr;
            }
        }
        return S_OK;
    }

    // The job may be waiting for the command worker, which needs the
    // device lock: it ends before the lock is taken.
    void BeforeClose() override
    {
        if (filter) StopJob(Capvault::kErrorRemoved);
    }
    void DropInterfaces() override { reader.Reset(); }
    // Takes the signals away from the workers once the job is over; they then find null and skip
    // their SetEvent.
    void JobEnded() override
    {
        std::lock_guard hold(jobLock);
        signals.reset();
    }

public:
    // ---------------------------------------------------------------- receive

    // The writer's output type from the device's settings.
    HRESULT HandOutputType()
    {
        // Has to run again whenever mpeg or a rate changes, since the writer is told the values
        // and not where they are kept. The raw format takes no parameters, hence the zeros.
        if (!capture) return E_FAIL;
        return mpeg ? capture->Writer()->SetOutputFormat(RAWDV_OUTPUT_MPEG2, 2, static_cast<DWORD>(videoRate.load()),
                                                         static_cast<DWORD>(audioRate.load()))
                    : capture->Writer()->SetOutputFormat(RAWDV_OUTPUT_RAW, 0, 0, 0);
    }

    // The writer's path once both folder and name are known; a '%' of the
    // folder would otherwise be read as a conversion of the name's pattern.
    void HandPath()
    {
        // Called after either part changes, so folder and name may arrive in any order and the
        // first of them has no effect here. The name goes in unescaped, which keeps its own number
        // pattern working.
        if (!capture || capture->folder.empty() || capture->name.empty()) return;
        capture->Sink()->SetFileName((Discaro::Capture::EscapePercent(capture->folder) + capture->name).c_str(),
                                     nullptr);
    }

    // Under the graph lock, with a graph.
    HRESULT SetFileName(std::u16string name, DWORD start)
    {
        capture->Writer()->SetFileIndex(start);
        const auto dot = name.find(u'.');
        // A name without an extension gets the one that fits the output: "clip" becomes "clip.dv",
        // or "clip.mpg" when mpeg is set, while "clip.dv" stays as it is. The length is tested
        // after the addition, so a name that no longer fits in 259 characters is refused before it
        // replaces the one in use.
        if (dot == std::u16string::npos || dot + 1 == name.size()) {
            name += mpeg ? u".mpg" : u".dv";
            if (name.size() > 259) return E_FAIL;
        }
        capture->name = name;
        HandPath();
        return S_OK;
    }

    // Before a new graph and on close. A writer still writing is stopped
    // and reported; the files it closed are still reported.
    void DestroyGraphs(DWORD error) override
    {
        std::lock_guard hold(graphLock);
        scan.reset();
        // A running write-back is reported as an error before it is stopped, as its completion
        // event will not come any more. One that stands still goes without a report.
        if (transmit) {
            if (transmit->running) PostEvent(kInWriteBackError, Capvault::kErrorGeneral);
            transmit->Stop();
            transmit.reset();
        }
        if (!capture) {
            hasGraph = false;
            streamRunning = 0;
            return;
        }
        // The order matters: the writer is stopped first so that it closes its file, then the
        // graph is stopped, and then the events still queued are read. Resetting the graph before
        // that would lose the reports of the files just closed.
        if (capture->writing) {
            capture->Writer()->StopRecording();
            capture->writing = false;
            PostEvent(kInCaptureError, error);
        }
        capture->Stop();
        // Draining keeps a queued stream error from rebuilding and running a graph that is about
        // to be destroyed.
        TakeGraphEvents(true);
        capture.reset();
        hasGraph = false;
        streamRunning = 0;
    }

    HRESULT Receive(Request& r)
    {
        if (r.code == kCreate) return BuildCapture(false);
        // Taken before OnGraph because the size is kept with the preview settings and is valid
        // without a capture graph, where OnGraph would refuse it.
        if (r.code == kSetVideoDecodeSize) {
            const auto* given = static_cast<const DecodeSizeRequest*>(r.data.get());
            return given ? SetDecodeSize(given->size, given->interlace) : E_FAIL;
        }
        return OnGraph(r);
    }

    // ---------------------------------------------------------------- preview

    // Under graphLock.
    PreviewSettings* PreviewForBuild() { return preview.enabled ? &preview : nullptr; }
    // The graph the window settings and the volume go to: never the batch
    // graph.
    DeviceGraph* WindowGraph()
    {
        // A batch graph yields null and does not fall through to the write-back graph, so window
        // and volume changes made during a batch are stored but do not touch it.
        if (capture) return capture->batch ? nullptr : capture.get();
        return transmit.get();
    }
    // Unlike WindowGraph this includes the batch graph, whose decoder may take a new size.
    DeviceGraph* DecodeGraph() { return capture ? static_cast<DeviceGraph*>(capture.get()) : transmit.get(); }

    // Under graphLock. A capture graph whose stream is not running and whose
    // preview is hidden is stopped around the change, which a running
    // renderer would otherwise show only with its next picture.
    void ApplyWindowSettings()
    {
        DeviceGraph* graph = WindowGraph();
        if (!graph) return;
        // The pause is taken for a capture graph alone, and only with no stream and a hidden
        // preview, so no recording of incoming pictures is interrupted. The callers hold graphLock
        // through the half second, and the workers' stream checks wait for it.
        if (graph == capture.get() && !streamRunning && !preview.visible && graph->IsRunning()) {
            graph->Stop();
            graph->ApplyWindow(preview);
            Sleep(500);
            graph->Run();
            return;
        }
        graph->ApplyWindow(preview);
    }

    void ApplyVolume()
    {
        // Passed by reference: when the request asks for a read-back, the renderer's own level
        // replaces it in the settings and later graphs start from that level.
        if (DeviceGraph* graph = WindowGraph()) graph->ApplyVolume(preview.volume);
    }

    HRESULT SetDecodeSize(LONG size, LONG interlace)
    {
        std::lock_guard hold(graphLock);
        // Stored before anything can refuse it, so the next graph is built with it. S_OK therefore
        // means accepted, not yet visible: a graph without a decoder, a capture that is writing
        // and a running write-back all keep their present size.
        preview.decodeSize = size;
        preview.interlace = interlace;
        DeviceGraph* graph = DecodeGraph();
        if (!graph || !graph->HasDecoder() || (capture && capture->writing)) return S_OK;
        // A write-back graph takes it only while it stands still.
        if (graph == transmit.get()) return transmit->running ? S_OK : graph->SetDecodeSize(size, interlace);
        // A running capture graph is stopped for the change and started again afterwards, even if
        // the decoder refused the size. The result returned is the decoder's, not that of the
        // restart.
        const bool running = graph->IsRunning();
        if (running) graph->Stop();
        const HRESULT hr = graph->SetDecodeSize(size, interlace);
        if (running) graph->Run();
        return hr;
    }

    void Preview(Request& r)
    {
        std::lock_guard hold(graphLock);
        switch (r.code) {
        case kSetVisible:
            switch (r.value) {
            case 0:
            case 1: {
                const bool show = r.value == 1;
                preview.enabled = true;
                preview.follow = false;
                // Asking for the state already in force leaves the window alone, which also avoids
                // the stop and the half-second wait in ApplyWindowSettings.
                if (preview.visible != show) {
                    preview.visible = show;
                    ApplyWindowSettings();
                }
                break;
            }
            // Visibility stays as it is until the stream next starts or stops, when CheckStream
            // calls FollowStream.
            case 2:
                preview.enabled = true;
                preview.follow = true;
                break;
            // Read when a graph is built, through PreviewForBuild. A graph that already has its
            // preview branch keeps it.
            case 3: preview.enabled = false; break;
            default: break;
            }
            break;
        case kSetRect:
            if (const auto* rect = static_cast<const RECT*>(r.data.get())) {
                preview.rect = *rect;
                preview.hasRect = true;
                ApplyWindowSettings();
            }
            break;
        case kSetVolume:
            preview.volume = static_cast<DWORD>(r.value);
            ApplyVolume();
            break;
        default: break;
        }
    }

    // ---------------------------------------------------------------- write-back

    HRESULT Transmit(Request& r)
    {
        // Creation is handled before the locks are taken, because BuildTransmit has to end the job
        // first, and a job may be waiting for a command that needs deviceLock.
        if (r.code == kTransmitCreate) {
            const auto* file = static_cast<const std::u16string*>(r.data.get());
            return file ? BuildTransmit(*file) : E_FAIL;
        }
        // Where both locks are needed, deviceLock comes before graphLock, here as in
        // BuildTransmit, BuildCapture, StartScan and TakeEvents. The reverse order in one place
        // could block two threads on each other.
        std::lock_guard device(deviceLock);
        std::lock_guard hold(graphLock);
        switch (r.code) {
        case kTransmitStart: {
            if (!filter || !transmit || transmit->file.empty()) return E_FAIL;
            const HRESULT hr = transmit->Run();
            if (SUCCEEDED(hr)) {
                transmit->running = true;
                PostEvent(kInWriteBackStarted, GetTickCount());
            } else {
                PostEvent(kInWriteBackError, Capvault::kErrorGeneral);
            }
            return hr;
        }
        case kTransmitAbort: {
            // Aborting a write-back that is not running fails. A successful abort posts no event,
            // as the caller already knows of it.
            if (!transmit || !transmit->running) return E_FAIL;
            transmit->Stop();
            transmit->running = false;
            return S_OK;
        }
        // Both numbers arrive in one 64-bit value, the first in the low half: 30 before and 60
        // after come as 0x0000003C0000001E.
        case kTransmitBlank:
            return transmit ? transmit->SetBlank(static_cast<DWORD>(r.value), static_cast<DWORD>(r.value >> 32))
                            : E_FAIL;
        default: return E_FAIL;
        }
    }

    HRESULT BuildTransmit(const std::u16string& file)
    {
        StopJob(Capvault::kErrorGeneral);
        std::lock_guard device(deviceLock);
        if (!filter) return E_FAIL;
        // The earlier graphs are gone from here on, even if the new one cannot be built.
        // DestroyGraphs takes graphLock itself, so it is called before the lock below.
        DestroyGraphs(Capvault::kErrorGeneral);
        std::lock_guard hold(graphLock);
        const HRESULT hr = TransmitGraph::Build(filter.Get(), file, PreviewForBuild(), transmit);
        if (FAILED(hr)) {
            transmit.reset();
            PostEvent(kInWriteBackGraphFailed);
            return hr;
        }
        hasGraph = true;
        streamRunning = 0;
        return S_OK;
    }

    // Under the device and graph locks.
    void TakeTransmitEvents()
    {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        while (transmit && transmit->NextEvent(code, p1, p2)) {
            // The end of the file does not stop a DirectShow graph by itself, so it is stopped
            // here. The running flag is cleared before that, so CheckStream and DestroyGraphs no
            // longer treat the write-back as active.
            if (code == EC_COMPLETE) {
                transmit->running = false;
                transmit->Stop();
                PostEvent(kInWriteBackCompleted);
            } else if (code == EC_DEVICE_LOST) {
                if (transmit->running) {
                    transmit->running = false;
                    PostEvent(kInWriteBackError, Capvault::kErrorRemoved);
                }
                // Posted and not done on the spot: closing destroys this graph, while the loop
                // still has to free the event and ask for the next one.
                PostMain(kDevice, kClose);
            }
            // Each event that NextEvent delivers is freed once, after its parameters were used,
            // since they may own memory.
            transmit->FreeEvent(code, p1, p2);
        }
    }

    // Under graphLock: a preview that follows the stream shows while it runs.
    void FollowStream(DWORD running)
    {
        // Does nothing if the window already matches the stream, so repeated calls cost no graph
        // change.
        if (!preview.follow || preview.visible == (running != 0)) return;
        preview.visible = running != 0;
        ApplyWindowSettings();
    }

    HRESULT BuildCapture(bool batch)
    {
        {
            // A first look, so that a closed device refuses without ending a running job. The lock
            // is released before StopJob, because the job may be waiting for a command that needs
            // it; the filter is therefore tested again below, as the device may have been closed
            // meanwhile.
            std::lock_guard hold(deviceLock);
            if (!filter) return E_FAIL;
        }
        if (batch) StopJob(Capvault::kErrorGeneral);
        std::lock_guard hold(deviceLock);
        if (!filter) return E_FAIL;
        {
            DestroyGraphs(Capvault::kErrorGeneral);
            std::lock_guard graph(graphLock);
            HRESULT hr = CaptureGraph::Build(filter.Get(), PreviewForBuild(), capture);
            if (SUCCEEDED(hr)) capture->batch = batch;
            // The settings kept in the device are handed to the new writer here. Folder and file
            // name live in the graph and start empty, so they have to be sent again after each
            // build.
            if (SUCCEEDED(hr)) hr = capture->Writer()->SetAcceptFlags(modeWord);
            if (SUCCEEDED(hr)) hr = HandOutputType();
            // A graph that was built but whose writer refused the settings is dropped as well, so
            // that capture is never left set without hasGraph.
            if (FAILED(hr)) {
                capture.reset();
                PostEvent(kInCaptureGraphFailed);
                return hr;
            }
            hasGraph = true;
            return S_OK;
        }
    }

    // The receive requests that act on an existing graph.
    HRESULT OnGraph(Request& r)
    {
        std::lock_guard hold(graphLock);
        if (r.code == kSetCaptureFormat) {
            const auto* list = static_cast<const std::vector<GUID>*>(r.data.get());
            if (!list) return E_FAIL;
            // Both system bits are replaced by what the list names, the others stay: from 0x3F, a
            // list with a 625 format alone gives 0x3E, and one with both systems gives 0x3F again.
            // This needs no graph; the word is used when one is built.
            modeWord &= ~(kMode525 | kMode625);
            for (const GUID& g : *list) {
                if (g == Capvault::kFormatDv525 || g == Capvault::kFormatDv525Mpeg) modeWord |= kMode525;
                if (g == Capvault::kFormatDv625 || g == Capvault::kFormatDv625Mpeg) modeWord |= kMode625;
                // The last entry decides, which is enough because TakeCaptureFormat refuses a list
                // that mixes raw and MPEG formats.
                mpeg = g == Capvault::kFormatDv525Mpeg || g == Capvault::kFormatDv625Mpeg;
            }
            return capture ? HandOutputType() : S_OK;
        }
        if (!capture) return E_FAIL;
        IRawDvWriter* writer = capture->Writer();
        switch (r.code) {
        case kSetFolder: {
            const auto* folder = static_cast<const std::u16string*>(r.data.get());
            if (!folder) return E_FAIL;
            capture->folder = *folder;
            HandPath();
            return writer->SetFolder(folder->c_str());
        }
        case kSetFileName: {
            const auto* given = static_cast<const FileNameRequest*>(r.data.get());
            if (!given) return E_FAIL;
            return SetFileName(given->name, given->start);
        }
        // One request serves two settings, told apart by the top bit. Without it the low five bits
        // are the split conditions, so 0x25 hands over 5. With it the value is merged into
        // modeWord, where it stays for later graphs, and the writer gets the whole word.
        case kSetSplitCondition: {
            const DWORD value = static_cast<DWORD>(r.value);
            if (!(value & 0x80000000u)) return writer->SetSplitConditions(value & 0x1F);
            modeWord = Capvault::StopConditionWord(modeWord, value);
            return writer->SetAcceptFlags(modeWord);
        }
        case kCaptureStart: {
            const HRESULT hr = writer->StartRecording();
            // The flag says that a recording is open. CheckStream, DestroyGraphs and SetDecodeSize
            // act on it, so it is set only after the writer has agreed; a refusal is both posted
            // and returned.
            if (SUCCEEDED(hr))
                capture->writing = true;
            else
                PostEvent(kInCaptureError, Capvault::WriterStartError(hr));
            return hr;
        }
        case kCaptureStop: capture->writing = false; return writer->StopRecording();
        // The writer takes the size as two 32-bit halves: 5 GiB is 0x140000000 and goes in as
        // 0x40000000 and 1.
        case kSetSplitFileSize:
            return writer->SetMaxFileSize(static_cast<DWORD>(r.value),
                                          static_cast<DWORD>(std::uint64_t(r.value) >> 32));
        case kSetDiskReserve:
            return writer->SetFreeSpaceReserve(static_cast<DWORD>(r.value),
                                               static_cast<DWORD>(std::uint64_t(r.value) >> 32));
        default: return E_FAIL;
        }
    }

    // The graph's events; draining (the graph is going) relays the writer's
    // reports only.
    void TakeGraphEvents(bool draining = false)
    {
        if (scan) {
            LONG code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            while (scan->NextEvent(code, p1, p2)) {
                if (code == static_cast<LONG>(kScanComplete)) scan->complete = true;
                scan->FreeEvent(code, p1, p2);
            }
        }
        if (transmit) TakeTransmitEvents();
        if (!capture) return;
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        while (capture && capture->NextEvent(code, p1, p2)) {
            // A batch graph's events go to the job's handling first. What that takes is freed here
            // and does not reach the switch; the rest, such as finished files and frame counts, is
            // treated as for an ordinary capture.
            if (capture->batch && BatchGraphEvent(code, p1, p2)) {
                capture->FreeEvent(code, p1, p2);
                continue;
            }
            switch (code) {
            case EC_ERRORABORT:
            case EC_DEVICE_LOST:
                if (draining) break;
                // This one abort is answered by taking the graph apart and connecting it again
                // with the same writer. Other aborts, and a lost device, end the recording if one
                // is open and are otherwise ignored.
                if (code == EC_ERRORABORT && static_cast<HRESULT>(p1) == E_INVALIDARG) {
                    // TakeEvents already holds this lock when it comes here, so deviceLock must
                    // remain one that its holder can take again.
                    std::lock_guard hold(deviceLock);
                    if (!filter || FAILED(capture->Rebuild(filter.Get(), PreviewForBuild())))
                        PostEvent(kInCaptureGraphFailed);
                } else if (capture->writing) {
                    // Posted, so that the writer is stopped by a later request and not in the
                    // middle of reading its graph's events.
                    PostMain(kReceive, kCaptureStop);
                    PostEvent(kInOperationFailed,
                              code == EC_DEVICE_LOST ? Capvault::kErrorRemoved : Capvault::kErrorGeneral);
                }
                break;
            case EC_RAWDV_FILE_STARTED: PostEvent(kInFirstFrame, static_cast<std::uintptr_t>(p1)); break;
            case EC_RAWDV_FILE_DONE: PostFileCompleted<RawDvFileDoneInfo>(p1, p2); break;
            case EC_RAWDV_STATUS:
                // The writer has given up by itself. Without this, CheckStream would later try to
                // close and reopen a recording that is no longer there.
                capture->writing = false;
                PostEvent(kInCaptureError, WriterError(p1, p2));
                break;
            case EC_RAWDV_FRAMES_DROPPED:
            case EC_RAWDV_BUFFER_FULL: {
                // The two counts travel as a shared object that Relay hands on, since the posted
                // request outlives this event's parameters.
                auto counts = std::make_shared<Capvault::FrameCountEvent>(
                    Capvault::FrameCountEvent{static_cast<std::uint32_t>(p1), static_cast<std::uint32_t>(p2)});
                PostMain(kDevice, code == EC_RAWDV_FRAMES_DROPPED ? kInFrameCount : kInSecondFrameCount, 0, counts);
                break;
            }
            case EC_RAWDV_VIDEO_SYSTEM: PostEvent(kInStreamSystem, static_cast<std::uintptr_t>(p1)); break;
            case EC_RAWDV_ASPECT: PostEvent(kInStreamFlag, static_cast<std::uintptr_t>(p1)); break;
            default: break;
            }
            capture->FreeEvent(code, p1, p2);
        }
    }

    // The batch graph's own handling; false for what the capture graph's
    // handling takes.
    bool BatchGraphEvent(LONG code, LONG_PTR p1, LONG_PTR p2)
    {
        // Null if the batch graph exists but its job has not started or is over. The events then
        // still update the graph's flags and wake nobody.
        const auto job = Signals();
        switch (code) {
        case EC_RAWDV_STATUS:
            capture->writing = false;
            PostEvent(kInOperationFailed, WriterError(p1, p2));
            PostMain(kBatch, kBatchAbort);
            return true;
        case EC_RAWDV_STOPPED:
            capture->writing = false;
            // Just the reached end of the range wakes the job. A stop for another reason, such as
            // the StopRecording the job itself calls, clears the flag without counting as the end
            // of an item.
            if (p1 == RAWDV_END_REACHED && job) SetEvent(job->rangeDone);
            return true;
        case EC_RAWDV_ATN:
            if (p1 == 0 && job) SetEvent(job->atn);
            // Remembered for CheckStream, which lets a dying stream finish the item only after
            // this was seen; before it, a gap in the pictures while the tape starts would end the
            // item with nothing written.
            if (p1 == RAWDV_END_REACHED) capture->rangeStartSeen = true;
            return true;
        default: return false;
        }
    }

    static DWORD WriterError(LONG_PTR cause, LONG_PTR detail)
    {
        switch (cause) {
        case RAWDV_STATUS_FILE_EXISTS: return Capvault::kErrorFileExists;
        case RAWDV_STATUS_DISK_FULL: return Capvault::kErrorDiskFull;
        case RAWDV_STATUS_COPY_RESTRICTED: return Capvault::kErrorCopyProtected;
        case RAWDV_STATUS_DATE_ERROR: return Capvault::kErrorDateWentBack;
        // The one cause whose detail is already an error code, so it is passed on unchanged.
        case RAWDV_STATUS_FILE_ERROR: return static_cast<DWORD>(detail);
        default: return Capvault::kErrorGeneral;
        }
    }

    // How long the main worker waits for work before the next stream check
    // (StreamCheck.h): a capture's running stream is not checked again
    // before it may be found stopped.
    DWORD StreamCheckWait() override
    {
        std::lock_guard hold(graphLock);
        if (!capture || !open) return kStreamCheckMs;
        DWORD last = 0;
        capture->Writer()->GetLastFrameTime(&last);
        // A last time of 0 means that no frame has come, and the first argument then keeps the
        // difference from counting. The unsigned subtraction stays right when the tick count
        // wraps: 0x10 minus 0xFFFFFFF0 is 32 ms.
        return StreamCheckDelay(streamRunning && last != 0, GetTickCount() - last);
    }

    void CheckStream() override
    {
        std::lock_guard hold(graphLock);
        if (scan && open) {
            DWORD last = 0;
            scan->Scan()->GetLastFrameTime(&last);
            // For a scan the stream counts as running while the last frame is less than a second
            // old and the filter has not said it is done. A change goes to the job alone; no
            // device event is posted and the preview is not touched.
            const DWORD running = !scan->complete && last != 0 && GetTickCount() - last < 1000 ? 1 : 0;
            if (streamRunning.exchange(running) != running)
                if (auto job = Signals()) {
                    job->streamValue = running;
                    SetEvent(job->stream);
                }
            return;
        }
        if (transmit && open) {
            const DWORD running = transmit->running ? 1 : 0;
            if (streamRunning.exchange(running) != running) FollowStream(running);
            return;
        }
        if (!capture || !open) return;
        DWORD last = 0;
        capture->Writer()->GetLastFrameTime(&last);
        const DWORD running = last != 0 && GetTickCount() - last < kStreamQuietMs ? 1 : 0;
        // Everything below happens on a change of the flag, once for each start or stop of the
        // stream, not on each check.
        if (streamRunning.exchange(running) == running) return;
        PostEvent(kInStreamRunning, running);
        FollowStream(running);
        if (capture->batch) {
            const auto job = Signals();
            // The tape ran out of pictures inside the range, so the writer will not report the
            // range's end. The recording is closed here and the job is woken as if the end had
            // been reached.
            if (!running && capture->writing && capture->rangeStartSeen) {
                capture->Writer()->StopRecording();
                capture->writing = false;
                if (job) SetEvent(job->rangeDone);
            }
            if (job) {
                job->streamValue = running;
                SetEvent(job->stream);
            }
            return;
        }
        // A new file begins when the stream comes back.
        if (!running && capture->writing) {
            PostMain(kReceive, kCaptureStop);
            PostMain(kReceive, kCaptureStart);
        }
    }

    // ---------------------------------------------------------------- tape jobs

    void StartScan(DWORD parameter) override
    {
        if (!ReadyForJob(kInScanFailed, true)) return;
        std::lock_guard device(deviceLock);
        if (!filter) {
            PostEvent(kInScanFailed, Capvault::kErrorGeneral);
            return;
        }
        DestroyGraphs(Capvault::kErrorGeneral);
        {
            std::lock_guard graph(graphLock);
            const BYTE setting = static_cast<BYTE>(((parameter >> 13) << 8) | (parameter & 0x20));
            if (FAILED(ScanGraph::Build(filter.Get(), setting, scan))) {
                scan.reset();
                PostEvent(kInScanFailed, Capvault::kErrorGeneral);
                return;
            }
            hasGraph = true;
            streamRunning = 0;
        }
        {
            // The signals must be in place before StartJob, because RunScan fetches them first and
            // returns at once if there are none.
            std::lock_guard hold(jobLock);
            signals = std::make_shared<JobSignals>();
            scanParameter = parameter;
        }
        if (!StartJob([this] { RunScan(); })) PostEvent(kInScanFailed, Capvault::kErrorGeneral);
    }

    // Every 100 ms: the target reached (0), an unexpected state when one
    // is tolerated (error 0x20000006), or past the limit (E_FAIL).
    HRESULT WaitForState(DWORD target, DWORD tolerated, DWORD limitMs)
    {
        const DWORD start = GetTickCount();
        for (;;) {
            const DWORD state = transportState;
            if (state == target) return S_OK;
            // With 0 for the tolerated state this test is off and the wait ends by the target, the
            // limit or an abort. Otherwise states 1 and 2 are let through as well. E_FAIL with
            // jobError set means the deck went elsewhere; E_FAIL without it means the time is up.
            if (tolerated && state != 1 && state != 2 && state != tolerated) {
                jobError = Capvault::kErrorLeftMode;
                return E_FAIL;
            }
            if (limitMs != INFINITE && GetTickCount() - start > limitMs) return E_FAIL;
            // This is both the pause between two looks and the test for an abort, so an abort is
            // noticed within 100 ms.
            if (Aborted(100)) return E_ABORT;
        }
    }

    HRESULT WaitUntilStopped(DWORD state)
    {
        // A command shows in the polled state with a delay. Without this first wait the Stop from
        // before the command would be taken for its end. Not seeing the state within 2 s is
        // accepted, since a short wind may be over between two polls; an abort alone ends the wait
        // here.
        if (state) {
            const HRESULT hr = WaitForState(state, 0, 2000);
            if (hr == E_ABORT) return hr;
        }
        return WaitForState(Capvault::kTransportStop, state, INFINITE);
    }

    // Plays in `state` until the deck stops or its pictures end. The play
    // has begun once polling finds the state or pictures come: a play that
    // is over between two polls (a short tape at the fastest speed) shows
    // only by its pictures. Neither within 5 s fails.
    HRESULT PlayToEndOfStream(JobSignals& job, DWORD state)
    {
        const DWORD start = GetTickCount();
        bool played = false, pictures = false;
        for (;;) {
            // Reset before the state and the stream are read: a change in
            // between still wakes.
            ResetEvent(job.transport);
            ResetEvent(job.stream);
            const DWORD now = transportState;
            const bool running = job.streamValue != 0;
            // Tested before the flag is updated, so it needs pictures seen in an earlier round.
            // Example: the stream goes 0, 1, 0 while polling shows Stop throughout; the second
            // round sets the flag and the third returns S_OK.
            if (pictures && !running) return S_OK;
            pictures = pictures || running;
            played = played || now == state;
            // Before the play is seen the state may still be the one before it.
            if (played && now == Capvault::kTransportStop) return S_OK;
            if (played && now != state) {
                jobError = Capvault::kErrorLeftMode;
                return E_FAIL;
            }
            // Until something is seen the wait gets what is left of the 5 s, for example 3800 ms
            // after 1200 ms. After that it has no limit and depends on the transport and stream
            // signals to wake it.
            DWORD limit = INFINITE;
            if (!played && !pictures) {
                const DWORD spent = GetTickCount() - start;
                if (spent >= 5000) return E_FAIL;
                limit = 5000 - spent;
            }
            // The abort event stands first because WaitForMultipleObjects reports the lowest
            // signalled index, so an abort wins over a change that comes at the same moment.
            const HANDLE waits[3] = {AbortEvent(), job.transport, job.stream};
            if (WaitForMultipleObjects(3, waits, FALSE, limit) == WAIT_OBJECT_0) return E_ABORT;
        }
    }

    void RunScan()
    {
        const std::shared_ptr<JobSignals> job = Signals();
        if (!job) return;
        const DWORD parameter = scanParameter;
        // Whoever started the scan waits for its end: one that fails says
        // so, unless it was asked to stop.
        auto fail = [&](HRESULT hr) {
            const DWORD error = jobError;
            if (hr != E_ABORT || error)
                Send(Capvault::kEventScanFailed, static_cast<LPARAM>(error ? error : Capvault::kErrorGeneral));
        };
        // Read before the rewind, as the position is lost afterwards. The value stays kNoAtn if
        // the device cannot tell it, and the return at the end then goes to the first scene
        // instead.
        DWORD startAtn = kNoAtn;
        if (parameter & 0x10) {
            DWORD atn = 0;
            if (SUCCEEDED(ReadAtn(&atn))) startAtn = atn;
        }
        if (parameter & 0x01) {
            PostCommand(kTransport, Capvault::kCommandRewind);
            const HRESULT hr = WaitUntilStopped(Capvault::kTransportRewind);
            if (FAILED(hr)) {
                // After an abort the tape is still winding, so it is told to stop. The other
                // failures leave the transport as they found it.
                if (hr == E_ABORT) PostCommand(kTransport, Capvault::kCommandStop);
                fail(hr);
                return;
            }
        }
        PostCommand(kTransport, Capvault::kCommandPlayFastestForward);
        HRESULT hr = PlayToEndOfStream(*job, Capvault::kTransportPlayFastestForward);
        PostCommand(kTransport, Capvault::kCommandStop);
        // Up to five seconds pass between the stop and the reading of the scenes. An abort in this
        // time replaces the result of the play, good or bad.
        if (Aborted(5000)) hr = E_ABORT;
        if (FAILED(hr)) {
            fail(hr);
            return;
        }

        // Room for ten scenes as a first try. If the filter fails with a larger count, say 14, the
        // list is enlarged to 14 and asked for once more.
        std::vector<DvScene> found(10);
        bool fetched = false;
        {
            std::lock_guard graph(graphLock);
            if (scan) {
                // The scan filter closes its last scene when its stream stops.
                scan->Stop();
                // Set by hand because the stopped filter may not report completion any more;
                // CheckStream then counts the stream as ended.
                scan->complete = true;
                DvSceneList list{static_cast<std::uint32_t>(found.size()), found.data()};
                HRESULT got = scan->Scan()->GetScenes(&list);
                if (got == E_FAIL && list.Count > found.size()) {
                    found.resize(list.Count);
                    list.Entries = found.data();
                    got = scan->Scan()->GetScenes(&list);
                }
                if (SUCCEEDED(got)) {
                    // Cuts the list to what was delivered, and never beyond the room that was
                    // given, whatever count comes back.
                    found.resize(std::min<std::size_t>(list.Count, found.size()));
                    fetched = true;
                }
            }
        }
        if (fetched) {
            // The scenes have their own lock, so callers reading them do not wait for graph work.
            // The old list is replaced in one step, after the whole new one was fetched.
            std::lock_guard hold(sceneLock);
            scenes = found;
            hasScenes = true;
        }

        if (parameter & 0x10) {
            DWORD target = kNoAtn;
            if (startAtn <= kLastAtn)
                target = startAtn;
            else if (fetched && !found.empty() && found[0].StartAtn <= kLastAtn)
                target = found[0].StartAtn;
            if (target != kNoAtn) {
                CallCommand(kDevice, kSeek, target);
                if (WaitUntilStopped(Capvault::kTransportPlayFastestForward) == E_ABORT) return fail(E_ABORT);
                // Five single steps back, 100 ms apart, before the tape is stopped. CallCommand is
                // used so that each step is taken by the command worker before the pause begins.
                for (int i = 0; i < 5; ++i) {
                    CallCommand(kTransport, Capvault::kCommandStepReverse);
                    if (Aborted(100)) return fail(E_ABORT);
                }
                PostCommand(kTransport, Capvault::kCommandStop);
            }
        }
        if (WaitUntilStopped(0) == E_ABORT) return fail(E_ABORT);
        // The result is sent last, after the tape has been brought back, so a listener that reacts
        // to it does not meet a moving tape. Failing to fetch the scenes is a failed scan even
        // though the play itself succeeded.
        if (fetched)
            Send(Capvault::kEventScanCompleted, 0);
        else
            Send(Capvault::kEventScanFailed, static_cast<LPARAM>(Capvault::kErrorGeneral));
    }

    // ---------------------------------------------------------------- batch capture

    void StartBatch() override
    {
        if (!ReadyForJob(kInOperationFailed)) return;
        {
            std::lock_guard graph(graphLock);
            if (!capture || !capture->batch) {
                PostEvent(kInOperationFailed, Capvault::kErrorGeneral);
                return;
            }
            // Range mode: normal speed only, within the item's range.
            capture->Writer()->SetAcceptFlags((modeWord & ~DWORD(0x38)) | 0x4 | RAWDV_ACCEPT_ATN_RANGE);
        }
        {
            std::lock_guard hold(jobLock);
            signals = std::make_shared<JobSignals>();
        }
        if (!StartJob([this] { RunBatch(); })) PostEvent(kInOperationFailed, Capvault::kErrorGeneral);
    }

    // The writer of the batch graph, under the graph lock.
    template <class F>
    HRESULT OnWriter(F f)
    {
        // The lock is held for the one call, and the graph is looked up anew each time, since it
        // may be destroyed between two calls of the job. E_FAIL then stands for a missing graph.
        // The function passed in must not command the tape or wait.
        std::lock_guard graph(graphLock);
        if (!capture) return E_FAIL;
        return f(*capture, capture->Writer());
    }

    HRESULT WaitForAtn(JobSignals& job, DWORD limitMs)
    {
        // Old signals are dropped first, so success means that a track number was seen after this
        // call, not one left from before the last tape movement.
        for (HANDLE h : {job.transport, job.stream, job.rangeDone, job.atn}) ResetEvent(h);
        const HANDLE waits[2] = {AbortEvent(), job.atn};
        const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, limitMs);
        if (woke == WAIT_OBJECT_0) return E_ABORT;
        return woke == WAIT_OBJECT_0 + 1 ? S_OK : E_FAIL;
    }

    HRESULT PlayToEndOfRange(JobSignals& job, DWORD state)
    {
        // The range's end is kept from the recording's start on: a short
        // range can be written before the play is seen, and the tape would
        // run on to its end. It is never reset here.
        const DWORD start = GetTickCount();
        // Gives polling up to 2 s to show the play. After that the loop below judges the state as
        // it is, so a deck that is still paused then counts as having left the mode.
        while (transportState != state && GetTickCount() - start <= 2000) {
            const HANDLE waits[2] = {AbortEvent(), job.rangeDone};
            const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, 100);
            if (woke == WAIT_OBJECT_0) return E_ABORT;
            if (woke == WAIT_OBJECT_0 + 1) return S_OK;
        }
        for (;;) {
            // Reset before the state is read: a change in between still wakes.
            ResetEvent(job.transport);
            if (WaitForSingleObject(job.rangeDone, 0) == WAIT_OBJECT_0) return S_OK;
            const DWORD now = transportState;
            // The tape stopped by itself, for instance at its end. What was written up to there
            // counts as the item.
            if (now == Capvault::kTransportStop) return S_OK;
            if (now != state) {
                jobError = Capvault::kErrorLeftMode;
                return E_FAIL;
            }
            const HANDLE waits[3] = {AbortEvent(), job.transport, job.rangeDone};
            const DWORD woke = WaitForMultipleObjects(3, waits, FALSE, INFINITE);
            if (woke == WAIT_OBJECT_0) return E_ABORT;
            if (woke == WAIT_OBJECT_0 + 2) return S_OK;
        }
    }

    // Steps back until the writer sees track numbers before the range.
    HRESULT Preroll(JobSignals& job, DWORD start)
    {
        // The first pass steps back and waits for a track number; passes 2 to 10 then step back
        // nine more times, 100 ms apart. If the first pass times out, counting goes on at 3, which
        // leaves eight steps.
        int repeats = 0;
        for (int pass = 1; pass <= 10; ++pass) {
            CallCommand(kTransport, Capvault::kCommandStepReverse);
            if (pass > 1) {
                if (Aborted(100)) return E_ABORT;
                continue;
            }
            const HRESULT hr = WaitForAtn(job, 5000);
            if (hr == E_ABORT) return hr;
            if (FAILED(hr)) {
                ++pass; // a time-out counts as the second pass
                continue;
            }
            // Without the flag the range must start exactly where it was asked to. With it, the
            // start is moved to the track number just read, so the recording begins at the place
            // the tape could reach.
            if (!(start & kSoftAtn)) continue;
            const bool moved = SUCCEEDED(OnWriter([&](CaptureGraph&, IRawDvWriter* w) {
                DWORD atn = 0;
                if (FAILED(w->GetAtn(&atn, FALSE)) || atn > kLastAtn) return E_FAIL;
                return w->SetAtnRange(atn | kSoftAtn, FirstBatchItemEnd());
            }));
            if (moved) continue;
            // A track number that cannot be read or set repeats the first pass, one more step back
            // each time. The 31st failure gives up, which keeps an unreadable tape from being
            // stepped back without end.
            if (++repeats == 31) return E_FAIL;
            pass = 0; // the first pass again
        }
        return S_OK;
    }

    void EndBatchOnAbort()
    {
        // The recording is closed before the tape is stopped. A caller's own abort leaves jobError
        // at 0 and sends no failure event. The remaining items are removed, so none of them is
        // captured after an abort.
        OnWriter([&](CaptureGraph& g, IRawDvWriter* w) {
            g.writing = false;
            return w->StopRecording();
        });
        PutTransport(Capvault::kCommandStop);
        if (const DWORD error = jobError) Send(Capvault::kEventOperationFailed, static_cast<LPARAM>(error));
        ClearBatchItems();
    }

    // Runs on the job's thread, one item per round: name the file, seek, wait for the pause, step
    // back, start the writer, then play until the range's end. The item stays at the head of the
    // queue until its round is over, because Preroll asks the queue for its end.
    void RunBatch()
    {
        const std::shared_ptr<JobSignals> job = Signals();
        if (!job) return;
        for (;;) {
            BatchItem item;
            if (!FirstBatchItem(item)) break;
            if (item.named) OnWriter([&](CaptureGraph&, IRawDvWriter*) { return SetFileName(item.name, item.number); });
            Send(Capvault::kEventBatchItemStarted, 0);
            OnWriter([](CaptureGraph&, IRawDvWriter* w) { return w->SetNotifyFlags(RAWDV_NOTIFY_ATN); });
            bool skipped = false;
            for (DWORD attempt = 0; attempt < 3; ++attempt) {
                OnWriter([](CaptureGraph&, IRawDvWriter* w) { return w->ResetAtn(); });
                // Each further attempt aims 160 track numbers later, so a start of 5000 is tried
                // at 5000, 5160 and 5320. The flag bit is masked off, as it is no part of the
                // position.
                CallCommand(kDevice, kSeek, (item.start & ~kSoftAtn) + 160 * attempt);
                Send(Capvault::kEventBatchItemPositioned, 0);
                // A seek winds the tape there (8 or 9) before it pauses.
                HRESULT hr = WaitForPosition(1000);
                // A deck that did not get there has up to five seconds in which an abort may still
                // follow; if one does, the batch ends. Otherwise this item alone is skipped and
                // the next one is tried.
                if (hr == E_ABORT || (FAILED(hr) && Aborted(5000))) {
                    EndBatchOnAbort();
                    return;
                }
                if (FAILED(hr)) {
                    Send(Capvault::kEventBatchItemSkipped, 0);
                    skipped = true;
                    break;
                }
                ResetEvent(job->stream);
                if (WaitForAtn(*job, 1000) == E_ABORT) {
                    EndBatchOnAbort();
                    return;
                }
                // The step is commanded outside the graph's lock, which the
                // main worker's stream check takes meanwhile.
                bool noAtn = false;
                OnWriter([&](CaptureGraph&, IRawDvWriter* w) {
                    DWORD atn = 0;
                    noAtn = FAILED(w->GetAtn(&atn, FALSE));
                    return S_OK;
                });
                // The writer has not seen a track number yet, so one step back brings pictures
                // past it before the range is set.
                if (noAtn) CallCommand(kTransport, Capvault::kCommandStepReverse);
                OnWriter([&](CaptureGraph&, IRawDvWriter* w) {
                    // Compared without the flag bit, which would make a flagged start larger than
                    // any plain end. The range is handed over with the flags in place.
                    const DWORD s0 = item.start & ~kSoftAtn, e0 = item.end & ~kSoftAtn;
                    if (e0 >= s0 && e0 <= kLastAtn) w->SetAtnRange(item.start, item.end);
                    return S_OK;
                });
                hr = Preroll(*job, item.start);
                if (hr == E_ABORT) {
                    EndBatchOnAbort();
                    return;
                }
                if (SUCCEEDED(hr)) break;
            }
            if (skipped) {
                DropFirstBatchItem();
                continue;
            }
            // In this order under one lock: track number reports are switched off, the mark of the
            // previous item's range is cleared, and then the writer starts. Clearing it later
            // could wipe out a mark that belongs to this recording.
            const HRESULT started = OnWriter([](CaptureGraph& g, IRawDvWriter* w) {
                w->SetNotifyFlags(0);
                g.rangeStartSeen = false;
                const HRESULT hr = w->StartRecording();
                g.writing = SUCCEEDED(hr);
                return hr;
            });
            // A piece that cannot be written ends the batch, as a writer that stops does.
            if (FAILED(started)) {
                jobError = Capvault::WriterStartError(started);
                EndBatchOnAbort();
                return;
            }
            if (WaitForAtn(*job, 2000) == E_ABORT) {
                EndBatchOnAbort();
                return;
            }
            PostCommand(kTransport, Capvault::kCommandPlay);
            if (PlayToEndOfRange(*job, Capvault::kTransportPlay) == E_ABORT) {
                OnWriter([](CaptureGraph& g, IRawDvWriter* w) {
                    g.writing = false;
                    return w->StopRecording();
                });
                PostCommand(kTransport, Capvault::kCommandStop);
                if (const DWORD error = jobError) Send(Capvault::kEventOperationFailed, static_cast<LPARAM>(error));
                ClearBatchItems();
                return;
            }
            // Also called when the writer has already stopped itself at the range's end, so that
            // after this point no item is left open whichever way the play ended.
            OnWriter([](CaptureGraph& g, IRawDvWriter* w) {
                g.writing = false;
                return w->StopRecording();
            });
            PostCommand(kTransport, Capvault::kCommandStop);
            // The name and the start number belonged to this item. They are cleared so that an
            // unnamed item after it does not count on from them.
            if (item.named)
                OnWriter([](CaptureGraph& g, IRawDvWriter* w) {
                    g.name.clear();
                    return w->SetFileIndex(0);
                });
            Send(Capvault::kEventBatchItemCaptured, 0);
            DropFirstBatchItem();
        }
        Send(Capvault::kEventBatchFinished, 0);
    }

    // Paused at the seek's target; winding on the way there is expected,
    // and the limit counts from when the tape stops winding (a wind across
    // the tape takes far longer than the pause may).
    HRESULT WaitForPosition(DWORD limitMs)
    {
        DWORD start = GetTickCount();
        for (;;) {
            const DWORD state = transportState;
            if (state == Capvault::kTransportPause) return S_OK;
            const bool winding = state == Capvault::kTransportRewind || state == Capvault::kTransportFastForward;
            const bool onTheWay =
                winding || state == Capvault::kTransportNoMedium || state == Capvault::kTransportOther;
            if (!onTheWay) {
                jobError = Capvault::kErrorLeftMode;
                return E_FAIL;
            }
            // Each look at a winding tape starts the limit again. A rewind of 40 s is therefore no
            // failure, but more than limitMs in another in-between state after it is.
            if (winding) start = GetTickCount();
            if (GetTickCount() - start > limitMs) return E_FAIL;
            if (Aborted(100)) return E_ABORT;
        }
    }

    HRESULT PutTransport(DWORD command) override
    {
        std::lock_guard hold(deviceLock);
        // The range test guards the index into kTransportModes. Whether the deck obeys is not
        // reported here; waits look at the polled transport state instead.
        if (!open || !filter || !transport || command < 1 || command > 14) return E_FAIL;
        transport->put_Mode(Capvault::kTransportModes[command]);
        return S_OK;
    }

    HRESULT PollStep(Capvault::AvcCommandLock&) override
    {
        std::lock_guard hold(deviceLock);
        if (!open || !transport) return E_FAIL;
        // A cycle of nine: step 1 asks for the kind, steps 2 and 6 for the medium, and the other
        // six for the transport, which changes most often and which the jobs wait on. The counter
        // is shared by the device objects of the process.
        const unsigned step = g_pollStep.fetch_add(1) % 9 + 1;
        if (step == 1)
            QueryKind();
        else if (step == 2 || step == 6)
            QueryMedium();
        else
            QueryTransport([this] {
                if (auto job = Signals()) SetEvent(job->transport);
            });
        return S_OK;
    }

    void QueryMedium()
    {
        const DWORD before = mediumState;
        DWORD value = before;
        if (!ReadMedium(before, value)) {
            // Asked when the driver gives no answer. Avc writes the reply over the command, so the
            // byte compared below comes from the deck, not from this initial value.
            BYTE command[4] = {0x01, 0x20, 0xD0, 0x7F};
            if (SUCCEEDED(Avc(command, 4)))
                value = command[2] == 0xC1 ? Capvault::kMediumNone : Capvault::kMediumRecordable;
            else
                value = Capvault::kMediumNoAnswer;
        }
        StoreMedium(before, value);
    }

    void QueryKind()
    {
        DWORD value = Capvault::kKindNoAnswer;
        BYTE status[8] = {0x01, 0xFF, 0x20, 0xF0, 0xFF, 0xFF, 0x20, 0x20};
        if (SUCCEEDED(Avc(status, 8))) {
            if (status[4] == 0x38 && status[5] == 0x38)
                value = Capvault::kKindUnit3838;
            else if (status[4] == 0 && status[5] == 0)
                value = Capvault::kKindDeck;
            else
                value = Capvault::kKindCamera;
        } else {
            BYTE info[8] = {0x01, 0xFF, 0x31, 0x07, 0xFF, 0xFF, 0xFF, 0xFF};
            if (SUCCEEDED(Avc(info, 8))) {
                bool tape = false, camera = false;
                for (int i = 4; i < 8; ++i) {
                    // The upper five bits of an entry are the subunit type: 0x20 gives 4, a tape
                    // recorder, and 0x38 gives 7, a camera. An empty entry, 0xFF, gives 31 and
                    // matches neither. A unit that lists both counts as a camera.
                    const int type = info[i] >> 3;
                    tape = tape || type == 4;
                    camera = camera || type == 7;
                }
                value = tape && !camera ? Capvault::kKindDeck : Capvault::kKindCamera;
            }
        }
        Store(deviceKind, value, kInKind);
    }

    HRESULT ReadTimecode() override
    {
        std::lock_guard hold(deviceLock);
        if (!open || !transport) return E_FAIL;
        // Without a cassette nothing is asked and the stored value is not changed; this is no
        // error.
        if (NoMedium()) return S_OK;
        BYTE command[8] = {0x01, 0x20, 0x51, 0x71, 0xFF, 0xFF, 0xFF, 0xFF};
        const HRESULT hr = Avc(command, 8);
        // The first byte of the answer becomes the lowest: 10 05 30 01 in hexadecimal is stored as
        // 0x01300510. A failed command replaces the old value, so a stale time is not shown as
        // current.
        timecode = SUCCEEDED(hr)
            ? DWORD(command[4]) | DWORD(command[5]) << 8 | DWORD(command[6]) << 16 | DWORD(command[7]) << 24
            : kInvalidTimecode;
        return hr;
    }

    HRESULT Seek(DWORD atn) override
    {
        BYTE command[8] = {0x00, 0x20, 0x52, 0x20, BYTE(atn & 0x7F), BYTE(atn >> 7), BYTE(atn >> 15), 0xFF};
        return SeekWith(command, 8);
    }

    HRESULT ReadAtn(DWORD* atn)
    {
        std::lock_guard hold(deviceLock);
        if (!open || !reader || NoMedium()) return E_FAIL;
        TIMECODE_SAMPLE sample{};
        sample.dwFlags = ED_DEVCAP_ATN_READ;
        // The driver's reader delivers the absolute track number through the time-code structure,
        // in its frame field. On failure the caller's variable is left untouched, which RunScan
        // relies on.
        const HRESULT hr = reader->GetTimecode(&sample);
        if (FAILED(hr)) return hr;
        *atn = sample.timecode.dwFrames;
        return S_OK;
    }


    void Relay(Request& r)
    {
        const DWORD event = RelayedEvent(r.code);
        if (!event) return;
        // These events carry their content in the request's shared data and need their own
        // senders; the others fit in the plain value.
        if (r.code == kInFrameCount || r.code == kInSecondFrameCount) {
            Capvault::SendFrameCounts(notify.Windows(), event,
                                      static_cast<const Capvault::FrameCountEvent*>(r.data.get()), traits.sendFlags);
        } else if (r.code == kInFileCompleted) {
            Capvault::SendFileCompleted(notify.Windows(), event, static_cast<const Capvault::FileRecord*>(r.data.get()),
                                        traits.sendFlags);
        } else {
            std::uintptr_t value = r.value;
            if (r.code == kInStreamSystem || r.code == kInStreamFlag) value = value == 1 ? 1 : 0;
            Send(event, static_cast<LPARAM>(value));
        }
    }

    // ---------------------------------------------------------------- the workers' requests

    int GraphDescriptor() override
    {
        // Follows whichever graph exists, so the worker waits on the right event queue after a
        // rebuild or a change of graph; -1 stands for none.
        return capture ? capture->EventDescriptor()
            : scan     ? scan->EventDescriptor()
            : transmit ? transmit->EventDescriptor()
                       : -1;
    }

    void TakeEvents() override
    {
        std::lock_guard device(deviceLock);
        std::lock_guard hold(graphLock);
        TakeGraphEvents();
    }

    HRESULT Handle(Request& r) override
    {
        if (r.category == kReceive) return Receive(r);
        if (r.category == kPreview) {
            Preview(r);
            return E_FAIL;
        }
        if (r.category == kTransmit) return Transmit(r);
        if (r.category == kBatch && r.code == kBatchCreate) return BuildCapture(true);
        // Events posted by the workers come back here as device requests and are passed on to the
        // listeners' windows. E_FAIL is returned for them too, as it is for preview requests,
        // since neither has a result.
        if (r.category == kDevice && r.code >= kInOpenedAgain && r.code <= kInLast && r.code != kInJobAtn) Relay(r);
        return E_FAIL;
    }

    // Even counts give a poll step and odd ones a time-code read, starting with the poll.
    std::uint32_t NextMadeUp() override { return g_madeUp.fetch_add(1) % 2 ? kTimecodeRead : kPollStep; }
};

// Counted first: the module counts the object until the skeleton's workers
// and inner device are gone.
class DvDevice : private Counted,
                 public Capvault::DeviceObject,
                 public IDVPluginMpegCapture,
                 public IBasicTransmit,
                 public IDVPluginOriginal {
public:
    DvDevice() : DvDevice(nullptr, {}, nullptr) { }
    DvDevice(std::unique_ptr<DeviceMutex> mutex, std::u16string systemName, IMoniker* system)
        : Capvault::DeviceObject(std::make_shared<InnerDevice>(), CLSID_DVDevicePropertyPage, std::move(mutex),
                                 std::move(systemName), system)
    { }

    // IBasicDeviceControl
    HRESULT DoCommand(DWORD command) override
    {
        // The range is tested here so that the caller hears of a bad number at once. S_OK means
        // that the command was queued, not that the deck carried it out.
        if (command < 1 || command > 14) return static_cast<HRESULT>(Capvault::kUnknownCommandResult);
        CommandWorker().Post(Request{kTransport, command, 0, {}, nullptr});
        return S_OK;
    }
    HRESULT GetTimecode(TIMECODE* timecode) override
    {
        if (!timecode) return E_POINTER;
        const DWORD value = m_device->timecode;
        // Answers from the last value polled, without touching the bus. A highest byte of 9 or
        // more is no time this device reports, which covers kInvalidTimecode as well.
        if (value >= 0x09000000) return E_FAIL;
        timecode->wFrameRate = 0;
        timecode->wFrameFract = 0;
        timecode->dwFrames = value;
        return S_OK;
    }

    // IMediaInformation: a DV cassette has no memory to read.
    HRESULT GetTapeID(ULONGLONG*) override { return E_NOTIMPL; }
    HRESULT GetLastRecID(DWORD*) override { return E_NOTIMPL; }
    HRESULT ReadMIC() override { return E_NOTIMPL; }
    HRESULT GetCassetteLabel(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT IsCleaningTape(LONG*) override { return E_NOTIMPL; }
    HRESULT GetRecInfoCount(DWORD* count) override
    {
        if (!count) return E_POINTER;
        std::lock_guard hold(m_device->sceneLock);
        if (!m_device->hasScenes) return E_FAIL;
        *count = static_cast<DWORD>(m_device->scenes.size());
        return S_OK;
    }
    HRESULT GetRecInfo(DWORD request, IMediaRecInfo** infos, DWORD* fetched) override
    {
        if (!infos || !fetched) return E_POINTER;
        std::lock_guard hold(m_device->sceneLock);
        if (!m_device->hasScenes) return E_FAIL;
        const auto& scenes = m_device->scenes;
        // Gives what there is: asked for five with three scenes known, it fills three, sets the
        // count to 3 and succeeds. The caller owns a reference on each object it gets.
        const DWORD n = std::min<DWORD>(request, static_cast<DWORD>(scenes.size()));
        *fetched = n;
        for (DWORD i = 0; i < n; ++i) {
            const DvScene& scene = scenes[i];
            const HRESULT hr = CreateRecInfo(i, scene.StartAtn, scene.EndAtn,
                                             SceneDuration(scene.StartAtn, scene.EndAtn, scene.TrackFormat), &infos[i]);
            if (FAILED(hr)) {
                // All or nothing: the objects already made are released and the count is set to 0,
                // so the caller has nothing to clean up after a failure.
                for (DWORD k = 0; k < i; ++k) infos[k]->Release();
                *fetched = 0;
                return hr;
            }
        }
        return S_OK;
    }

    // IDVPluginMpegCapture
    HRESULT GetMpegVideoBitRate(LONG* rate) override { return Read(m_device->videoRate, rate); }
    HRESULT SetMpegVideoBitRate(LONG rate) override { return SetRate(m_device->videoRate, rate); }
    HRESULT GetMpegAudioBitRate(LONG* rate) override { return Read(m_device->audioRate, rate); }
    HRESULT SetMpegAudioBitRate(LONG rate) override { return SetRate(m_device->audioRate, rate); }

    // IBasicTransmit
    using Capvault::DeviceObject::Create;
    HRESULT Create(LPWSTR file) override
    {
        if (!file) return E_INVALIDARG;
        std::u16string name(file);
        struct stat info{};
        // The path must name an existing regular file before the request is queued, which lets a
        // wrong name fail here, before the graphs in use are torn down.
        if (name.empty() || stat(Discaro::Text::Utf16ToUtf8(name, U'\uFFFD').c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return E_INVALIDARG;
        return Post(kTransmit, kTransmitCreate, 0, std::make_shared<std::u16string>(std::move(name)));
    }
    HRESULT TransmitStart() override { return Post(kTransmit, kTransmitStart); }
    HRESULT TransmitAbort() override { return Post(kTransmit, kTransmitAbort); }
    HRESULT SetBlank(DWORD start, DWORD end) override
    {
        // One request value holds both numbers, the start in the low 32 bits; Transmit takes them
        // apart again.
        return Post(kTransmit, kTransmitBlank, std::uint64_t(start) | (std::uint64_t(end) << 32));
    }

    // IBasicPreview
    HRESULT SetOwner(HWND owner) override
    {
        // Applied on the caller's thread under graphLock instead of through a request, so the
        // window has its new owner when the call returns.
        std::lock_guard hold(m_device->graphLock);
        m_device->preview.owner = owner;
        m_device->ApplyWindowSettings();
        return S_OK;
    }

    // IDVPluginOriginal
    HRESULT IsTervaneDVDecoder(LONG* makers) override
    {
        if (!makers) return E_POINTER;
        std::lock_guard hold(m_device->graphLock);
        // A decoder in use answers for itself. A graph without one is answered by trying the
        // module's file, and no graph at all by trying the class table.
        if (DeviceGraph* graph = m_device->DecodeGraph())
            *makers = graph->HasDecoder() ? graph->MakersDecoder() : MakersDecoderAvailable(true);
        else
            *makers = MakersDecoderAvailable(false);
        return S_OK;
    }
    HRESULT GetVideoDecodeSize(LONG* size, LONG* interlace) override
    {
        if (!size || !interlace) return E_POINTER;
        std::lock_guard hold(m_device->graphLock);
        *size = m_device->preview.decodeSize;
        *interlace = m_device->preview.interlace;
        // Asked from the decoder because it can differ from the stored setting: a running
        // write-back graph does not take a new size.
        if (m_device->transmit && m_device->transmit->HasDecoder())
            return m_device->transmit->GetDecodeSize(*size, *interlace);
        return S_OK;
    }
    HRESULT SetVideoDecodeSize(LONG size, LONG interlace) override
    {
        return Post(kReceive, kSetVideoDecodeSize, 0,
                    std::make_shared<DecodeSizeRequest>(DecodeSizeRequest{size, interlace}));
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        // The casts are needed because each interface is a separate base at its own address;
        // returning the plain object pointer would hand out the wrong method table.
        if (void* shared = Capvault::DeviceObject::GetInterface(iid)) return shared;
        if (iid == IID_IDVPluginOriginal) return static_cast<IDVPluginOriginal*>(this);
        if (iid == IID_IBasicTransmit) return static_cast<IBasicTransmit*>(this);
        if (iid == IID_IDVPluginMpegCapture) return static_cast<IDVPluginMpegCapture*>(this);
        return nullptr;
    }

    HRESULT ReadAtnState(DWORD* atn) override { return m_device->ReadAtn(atn); }

    HRESULT TakeCaptureFormat(const FUNCTION_LIST& format) override
    {
        bool raw = false, mpeg = false, matches = false;
        // At least one format must fit the system found by Attach. On a 625-line device a list
        // with the 625 format passes, also next to the 525 one; the 525 format alone, or an empty
        // list, fails with E_FAIL. Unknown formats and a mix of raw and MPEG are E_INVALIDARG.
        const bool is625 = m_device->videoSystem == 1;
        for (DWORD i = 0; i < format.dwFunctions; ++i) {
            const GUID& g = format.pguidFunctions[i];
            const bool is525Format = g == Capvault::kFormatDv525 || g == Capvault::kFormatDv525Mpeg;
            const bool is625Format = g == Capvault::kFormatDv625 || g == Capvault::kFormatDv625Mpeg;
            if (!is525Format && !is625Format) return E_INVALIDARG;
            (g == Capvault::kFormatDv525 || g == Capvault::kFormatDv625 ? raw : mpeg) = true;
            matches = matches || (is625 ? is625Format : is525Format);
        }
        if (raw && mpeg) return E_INVALIDARG;
        if (!matches) return E_FAIL;
        return Post(
            kReceive, kSetCaptureFormat, 0,
            std::make_shared<std::vector<GUID>>(format.pguidFunctions, format.pguidFunctions + format.dwFunctions));
    }

    bool MayOpen() override
    {
        Ptr<IRunningObjectTable> table;
        return SUCCEEDED(GetRunningObjectTable(0, table.Out()));
    }

private:
    // A new rate reaches a writer at once.
    HRESULT SetRate(std::atomic<LONG>& stored, LONG rate)
    {
        // Stored before the writer is told, as HandOutputType reads it from there. With raw output
        // or no graph it just waits for the next one.
        stored = rate;
        std::lock_guard hold(m_device->graphLock);
        if (m_device->capture && m_device->mpeg) m_device->HandOutputType();
        return S_OK;
    }

    static HRESULT Read(const std::atomic<LONG>& value, LONG* out)
    {
        if (!out) return E_POINTER;
        *out = value;
        return S_OK;
    }

    // A typed view of the object the constructor passed to the base class, which is ready by the
    // time this member is set. It owns nothing; the base class keeps the object alive.
    InnerDevice* const m_device = &static_cast<InnerDevice&>(Core());
};

} // namespace

HRESULT CreateOpenDevice(std::unique_ptr<DeviceMutex> mutex, std::u16string systemName, IMoniker* system, REFIID iid,
                         void** out)
{
    return Discaro::Com::CreateObject<DvDevice>(nullptr, iid, out, std::move(mutex), std::move(systemName), system);
}

HRESULT CreateClosedDevice(IUnknown* outer, REFIID iid, void** out)
{
    return Discaro::Com::CreateObject<DvDevice>(outer, iid, out);
}

} // namespace Dovetta
