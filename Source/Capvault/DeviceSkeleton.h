#pragma once
// The device object both camcorder plug-ins build: a COM layer whose methods
// only post requests or read stored values, an inner device that owns the
// driver's capture filter, a main worker (open, close, graph events, stream
// checks, event sending) and a command worker (transport commands, polling,
// time code and seeks under the AV/C command lock), with a tape job (scan or
// batch capture) on a thread of its own. What a plug-in's device does with
// its own graphs, readers and commands it gives the skeleton as overrides of
// DeviceCore and DeviceObject.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Capvault/AvcCommandLock.h"
#include "Capvault/CapvaultCodes.h"
#include "Capvault/PluginDevice.h"
#include "Capvault/PluginShared.h"
#include "Capvault/RequestWorker.h"
#include "Com/Object.h"
#include "Events/ClockLock.h"
#include "MediaGraph/ExtDevice.h"
#include "MediaGraph/PropertyPage.h"

namespace Capvault {

// The request categories and codes the skeleton itself posts and runs; a
// plug-in adds its own beside them.
namespace DeviceRequests {
inline constexpr std::uint32_t kReceive = 0x2000000;
inline constexpr std::uint32_t kTransmit = 0x3000000;
inline constexpr std::uint32_t kPreview = 0x4000000;
inline constexpr std::uint32_t kTransport = 0x5000000;
inline constexpr std::uint32_t kBatch = 0x6000000; // the receive codes 1 to 8 too, on the batch graph
inline constexpr std::uint32_t kScan = 0x8000000;
inline constexpr std::uint32_t kDevice = 0xFF000000;

// Requests of category kDevice.
enum : std::uint32_t {
    kOpen = 1,
    kPollStep = 2,
    kClose = 3,
    kReopen = 4,
    kCloseOnEvent = 5, // the event manager's suspend
    kReopenOnEvent = 6,
    kGraphEvents = 7,
    kTimecodeRead = 9,
    kStreamCheck = 11,
    kSeek = 12,
};
// Internal events (category kDevice) the skeleton posts.
enum : std::uint32_t { kInOpenedAgain = 256, kInClosed = 257, kInFileCompleted = 258 };

// Receive requests (category kReceive; kBatch takes 1 to 8 as well).
enum : std::uint32_t {
    kCreate = 1,
    kSetFolder = 2,
    kSetFileName = 3,
    kSetSplitCondition = 4,
    kCaptureStart = 5,
    kCaptureStop = 6,
    kSetSplitFileSize = 7,
    kSetDiskReserve = 8,
    kSetCaptureFormat = 9,
};
// Batch requests (category kBatch).
enum : std::uint32_t { kBatchAdd = 65537, kBatchStart = 65538, kBatchAbort = 65539 };
// Preview requests (category kPreview).
enum : std::uint32_t { kSetVisible = 5, kSetRect = 7, kSetVolume = 8 };
// Write-back requests (category kTransmit).
enum : std::uint32_t { kTransmitCreate = 1, kTransmitStart = 16, kTransmitAbort = 17, kTransmitBlank = 18 };
// Scan requests (category kScan).
enum : std::uint32_t { kScanStart = 2, kScanAbort = 3 };
} // namespace DeviceRequests

struct FileNameRequest {
    std::u16string name;
    DWORD start;
};

struct BatchItem {
    DWORD start;
    DWORD end;
    bool named;
    std::u16string name;
    DWORD number; // 0 for an item without a name
};

// A split condition with its top bit set, applied to the writer's
// stop-condition word: bit 16 narrows the selection to speed 3 (else all of
// bits 2 to 5), bit 17 stops when the recording date goes backwards.
DWORD StopConditionWord(DWORD word, DWORD condition);

// The transport modes of DoCommand's codes 1 to 14 (index 0 unused), and
// the transport state of a mode (kTransportOther for any other).
extern const LONG kTransportModes[15];
DWORD TransportOfMode(LONG mode);

// How the two plug-ins' devices differ in the skeleton's own steps.
struct DeviceTraits {
    // The job's abort stays set until StopJob has seen the job end (else one
    // wait of the job takes it).
    bool manualResetAbort;
    // SendMessageTimeout's flags for the device events.
    UINT sendFlags;
    // Of the queued closes and reopens only the first runs; else they merge
    // as CloseReopenMerge says.
    bool firstCloseOrReopenOnly;
    // Polling is neither turned on nor off while a tape job runs.
    bool pollingWaitsForJob;
    // The internal events of a changed transport state, medium and kind.
    std::uint32_t transportEvent, mediumEvent, kindEvent;
};

// What both workers share: the driver's filter, what is known of the
// device, the registered windows and the tape job.
class DeviceCore {
public:
    explicit DeviceCore(const DeviceTraits& traits);
    virtual ~DeviceCore();
    DeviceCore(const DeviceCore&) = delete;
    DeviceCore& operator=(const DeviceCore&) = delete;

    const DeviceTraits traits;

    // Every use of the transport. Held across the device's own answer times
    // (a silent deck's included), so a thread waiting for it must not stand
    // a virtual clock still.
    Discaro::Events::ClockLock<std::recursive_mutex> deviceLock;
    Discaro::Com::Ptr<IBaseFilter> filter;
    Discaro::Com::Ptr<IAMExtTransport> transport;
    std::atomic<HANDLE> removed{nullptr}; // watched by the main worker
    std::atomic<bool> open{false};
    std::atomic<DWORD> videoSystem{0};
    std::atomic<DWORD> transportState{0}, mediumState{0}, deviceKind{0};

    // The graphs are built, used and destroyed on the main worker; the
    // stream-running flag is read by any thread.
    std::mutex graphLock;
    std::atomic<bool> hasGraph{false};
    std::atomic<DWORD> streamRunning{0};

    NotifyList notify;
    WorkerLink main;
    WorkerLink commandLink;

    std::u16string SystemName();
    void SetSystemName(std::u16string name);

    void PostMain(std::uint32_t category, std::uint32_t code, std::uintptr_t value = 0, std::shared_ptr<void> data = {})
    {
        main.Post(category, code, value, std::move(data));
    }
    void PostEvent(std::uint32_t code, std::uintptr_t value = 0) { PostMain(DeviceRequests::kDevice, code, value); }
    void Send(DWORD event, LPARAM parameter = 0);
    // A changed state is stored and its internal event posted.
    void Store(std::atomic<DWORD>& state, DWORD value, std::uint32_t event);

    // No cassette, or no answer about one.
    bool NoMedium() const;
    // A tape job may run: a cassette in a deck.
    bool DeckWithTape() const;

    // Event 4's record from a writer's file-done event (the file's name and
    // the writer's FileDoneInfo), posted for the windows.
    template <class Info>
    void PostFileCompleted(LONG_PTR name, LONG_PTR info)
    {
        auto record = std::make_shared<FileRecord>();
        if (name) record->path = reinterpret_cast<const char16_t*>(name);
        if (const auto* done = reinterpret_cast<const Info*>(info)) {
            record->value = done->fileIndex;
            if (done->date) {
                record->hasDate = true;
                record->date = ToRecordingDate(*done->date);
            }
        }
        PostMain(DeviceRequests::kDevice, DeviceRequests::kInFileCompleted, 0, std::move(record));
    }

    // Forgets what polling found (the overrides also the time code).
    virtual void ForgetStates();
    virtual void InvalidateTimecode() = 0;

    // ---------------------------------------------------------------- open and close (main worker)

    // Binds the system moniker's filter and attaches it under the device lock.
    HRESULT Open(IMoniker* system);
    // Attaches the filter of the remembered name again, after a removal.
    void Reopen();
    void Close();
    // The manager's suspend: a close the plug-in may report.
    virtual void CloseOnEvent() { Close(); }

    // ---------------------------------------------------------------- the main worker's hooks

    // The descriptor of the graph's events (-1: no graph).
    virtual int GraphDescriptor() = 0;
    virtual void TakeEvents() = 0;
    virtual void CheckStream() = 0;
    // How long the main worker waits for work with a graph before a stream
    // check.
    virtual DWORD StreamCheckWait() = 0;
    // The tape jobs (a request each, on the main worker).
    virtual void StartScan(DWORD parameter) = 0;
    virtual void StartBatch() = 0;

    // Before each wait with a graph: true for a stream check now.
    virtual bool StreamCheckDue() { return false; }
    // The requests of the plug-in's own categories and codes, the internal
    // events among them; the result completes a waiting caller.
    virtual HRESULT Handle(Request& r) = 0;

    // ---------------------------------------------------------------- the command worker's hooks

    virtual std::uint32_t NextMadeUp() = 0;
    // The request takes the AV/C lock for each of its own commands.
    virtual bool OwnsAvcLock(const Request&) { return false; }
    // Runs a command request; `avc` is the worker's hold of the AV/C lock.
    HRESULT RunCommand(const Request& r, bool polling, AvcCommandLock& avc);

    // ---------------------------------------------------------------- the event manager's hooks

    // A removal and a suspend; both post a close.
    virtual void OnRemoved();
    virtual void OnSuspend();

    // ---------------------------------------------------------------- the tape job

    std::mutex jobLock;
    std::atomic<DWORD> jobError{0};
    // Starts `run` on a thread of its own (COM initialised), the error
    // cleared; false when no thread could be made.
    bool StartJob(std::function<void()> run);
    // Ends a running job, giving it the error when there is one; false when
    // none ran.
    bool StopJob(DWORD error);
    bool JobRunning();
    // Before a new job: a cassette in a deck (and an open device where
    // `needOpen`), else `failedEvent` with the general error and false; the
    // job that runs is stopped.
    bool ReadyForJob(std::uint32_t failedEvent, bool needOpen = false);
    // Waits for the abort at most `waitMs`: true when the job is to end.
    bool Aborted(DWORD waitMs);
    HANDLE AbortEvent() const { return m_abortJob; }

    // The batch items in order of their start ATN (an item with the same
    // start goes after those there).
    void AddBatchItem(const BatchItem& item);
    // The first item; false when there is none.
    bool FirstBatchItem(BatchItem& item);
    void DropFirstBatchItem();
    void ClearBatchItems();
    DWORD FirstBatchItemEnd();

protected:
    // ---------------------------------------------------------------- a plug-in's own steps

    // Takes the transport of a bound filter and its removal event (steps
    // 2 and 3 of opening; under the device lock).
    HRESULT TakeFilter(Discaro::Com::Ptr<IBaseFilter> bound);
    // The rest of opening on a bound filter, marking the device open; under
    // the device lock.
    virtual HRESULT Attach(Discaro::Com::Ptr<IBaseFilter> bound) = 0;
    // Before the filter is bound: what the moniker's properties tell.
    virtual void ReadMoniker(IMoniker*) { }
    // After an open that attached, under the device lock.
    virtual void Opened() { }
    // Before a close takes the device lock (a job that waits for it ends).
    virtual void BeforeClose() = 0;
    virtual void DestroyGraphs(DWORD error) = 0;
    // The plug-in's own interfaces of the filter, let go on close.
    virtual void DropInterfaces() { }
    // After StopJob has seen a job end.
    virtual void JobEnded() { }

    // A raw AV/C command; the answer is written over the command.
    HRESULT Avc(BYTE* command, LONG length);
    // A seek: the time code and transport state are unknown until polled.
    HRESULT SeekWith(BYTE* command, LONG length);
    // The medium from the transport's status (false when it does not say).
    bool ReadMedium(DWORD before, DWORD& value);
    // Stores the medium; a cassette that has just gone takes the time code
    // and transport state with it (done on every poll it would make the
    // transport state flap between 2 and 1).
    void StoreMedium(DWORD before, DWORD value);
    // The transport state from the mode; `moved` hears of a change once it
    // is stored.
    void QueryTransport(const std::function<void()>& moved = {});

    virtual HRESULT PutTransport(DWORD command) = 0;
    virtual HRESULT PollStep(AvcCommandLock& avc) = 0;
    virtual HRESULT ReadTimecode() = 0;
    virtual HRESULT Seek(DWORD atn) = 0;
    // The plug-in's other command requests.
    virtual HRESULT OtherCommand(const Request&) { return E_FAIL; }

private:
    static DWORD JobThread(void* self);

    std::mutex m_nameLock;
    std::u16string m_systemName;
    LONG m_removedId = 0;
    HANDLE m_jobThread = nullptr;
    HANDLE m_abortJob = nullptr;
    std::function<void()> m_job;
    std::vector<BatchItem> m_batchItems; // under jobLock
};

class DeviceMainWorker : public RequestWorker {
public:
    explicit DeviceMainWorker(DeviceCore& device) : m_device(device) { }
    ~DeviceMainWorker() override { Stop(); }

protected:
    Request Fetch() override;
    bool Dispatch(Request& r) override;

private:
    bool TakeQueued(Request& r);

    DeviceCore& m_device;
};

class DeviceCommandWorker : public RequestWorker {
public:
    explicit DeviceCommandWorker(DeviceCore& device) : m_device(device) { }
    ~DeviceCommandWorker() override { Stop(); }

    std::atomic<bool> polling{false};

protected:
    Request Fetch() override;
    bool Dispatch(Request& r) override;

private:
    DeviceCore& m_device;
    AvcCommandLock m_avc;
};

// The COM side both devices share. The plug-in's class adds its own
// interfaces and answers what differs.
class DeviceObject : public IBasicDevice,
                     public IBasicDeviceControl,
                     public IAdvancedReceive,
                     public IBasicPreview,
                     public IMediaInformation,
                     public ISpecifyPropertyPages,
                     public Discaro::Com::ObjectRoot {
public:
    // IBasicDevice
    HRESULT RegisterNotifyWindow(HWND hwnd, DWORD* cookie) override;
    HRESULT UnregisterNotify(DWORD cookie) override;

    // IBasicDeviceControl (DoCommand and GetTimecode are the plug-in's)
    HRESULT GetState(DWORD item, DWORD* state) override;
    HRESULT SetStatusPolingEnable(DWORD enable) override;

    // IBasicReceive (SetCaptureFormat past its checks is the plug-in's)
    HRESULT Create() override { return Post(DeviceRequests::kReceive, DeviceRequests::kCreate); }
    HRESULT SetFolder(LPWSTR folder) override;
    HRESULT SetFileName(LPWSTR name, DWORD start) override;
    HRESULT SetSplitCondition(DWORD value) override
    {
        return Post(DeviceRequests::kReceive, DeviceRequests::kSetSplitCondition, value);
    }
    HRESULT SetCaptureFormat(FUNCTION_LIST* format) override;
    HRESULT CaptureStart() override { return Post(DeviceRequests::kReceive, DeviceRequests::kCaptureStart); }
    HRESULT CaptureStop() override { return Post(DeviceRequests::kReceive, DeviceRequests::kCaptureStop); }
    HRESULT IsStreamRunning(LONG* running) override;
    HRESULT SetSplitFileSize(ULONGLONG size) override
    {
        return Post(DeviceRequests::kReceive, DeviceRequests::kSetSplitFileSize, size);
    }
    HRESULT SetDiskReserveSize(ULONGLONG size) override
    {
        return Post(DeviceRequests::kReceive, DeviceRequests::kSetDiskReserve, size);
    }

    // IAdvancedReceive
    HRESULT CreateAdvancedReceive() override { return Post(DeviceRequests::kBatch, DeviceRequests::kCreate); }
    HRESULT AddBatchCaptureItem(DWORD start, DWORD end, LPWSTR name, DWORD number) override;
    HRESULT BatchCaptureStart() override { return Post(DeviceRequests::kBatch, DeviceRequests::kBatchStart); }
    HRESULT BatchCaptureAbort() override { return Post(DeviceRequests::kBatch, DeviceRequests::kBatchAbort); }

    // IBasicPreview (SetOwner is the plug-in's)
    HRESULT SetRect(RECT* rect) override;
    HRESULT SetVisible(LONG visible) override
    {
        return Post(DeviceRequests::kPreview, DeviceRequests::kSetVisible, static_cast<std::uintptr_t>(visible));
    }
    HRESULT SetVolume(DWORD volume) override
    {
        return Post(DeviceRequests::kPreview, DeviceRequests::kSetVolume, volume);
    }

    // IMediaInformation: the scan (the rest is the plug-in's)
    HRESULT ScanTape(DWORD parameter) override
    {
        return Post(DeviceRequests::kScan, DeviceRequests::kScanStart, parameter);
    }
    HRESULT ScanAbort() override { return Post(DeviceRequests::kScan, DeviceRequests::kScanAbort); }

    // ISpecifyPropertyPages
    HRESULT GetPages(CAUUID* pages) override;

protected:
    DeviceObject(std::shared_ptr<DeviceCore> device, REFCLSID page, std::unique_ptr<DeviceMutex> mutex,
                 std::u16string systemName, IMoniker* system);
    ~DeviceObject() override;

    void* GetInterface(REFIID iid) override;
    HRESULT FinalConstruct() override;
    void FinalRelease() override;

    HRESULT Post(std::uint32_t category, std::uint32_t code, std::uintptr_t value = 0, std::shared_ptr<void> data = {});
    // The ATN (GetState's item 4).
    virtual HRESULT ReadAtnState(DWORD* atn) = 0;
    // A format list past the shared checks (a count and a list).
    virtual HRESULT TakeCaptureFormat(const FUNCTION_LIST& format) = 0;
    // Before the open: false refuses the creation.
    virtual bool MayOpen() { return true; }

    DeviceCore& Core() { return *m_core; }
    DeviceMainWorker& MainWorker() { return m_main; }
    DeviceCommandWorker& CommandWorker() { return m_command; }

private:
    std::shared_ptr<DeviceCore> m_core;
    const CLSID m_page;
    std::unique_ptr<DeviceMutex> m_mutex;
    std::u16string m_systemName;
    Discaro::Com::Ptr<IMoniker> m_system;
    DeviceMainWorker m_main{*m_core};
    DeviceCommandWorker m_command{*m_core};
    EventManagerLink m_manager;
    std::atomic<DWORD> m_cookies{0};
};

} // namespace Capvault
