/*
 * Runs one capture device behind a COM object. Calls on DeviceObject mostly become requests queued
 * to its main worker, which opens and closes the filter, handles graph events and starts tape
 * jobs. A command worker sends transport commands, polls and seeks. Both workers act on a shared
 * DeviceCore, whose atomics hold the states they find: the device lock guards the transport, the
 * job lock guards the job's handle and the batch list. A changed state comes back to the main
 * worker as an internal event. Links to both workers must be set before these start and cleared
 * before the object goes.
 */
#include "DeviceSkeleton.h"

#include <poll.h>

#include <algorithm>

#include "Capvault/CapvaultCodes.h"
#include "Com/Com.h"
#include "Events/EventIds.h"
#include "Events/EventsWait.h"
#include "Events/WinEvent.h"
#include "Events/WinThread.h"

using Discaro::Com::Ptr;

namespace Capvault {

using namespace DeviceRequests;

// The position is the command code, and TransportOfMode derives the reported state from it, so
// reordering or inserting an entry changes both meanings.
const LONG kTransportModes[15] = {0,
                                  ED_MODE_PLAY,
                                  ED_MODE_FREEZE,
                                  ED_MODE_STOP,
                                  ED_MODE_RECORD,
                                  ED_MODE_RECORD_FREEZE,
                                  ED_MODE_REW,
                                  ED_MODE_FF,
                                  ED_MODE_PLAY_FASTEST_FWD,
                                  ED_MODE_PLAY_SLOWEST_FWD,
                                  ED_MODE_PLAY_FASTEST_REV,
                                  ED_MODE_PLAY_SLOWEST_REV,
                                  ED_MODE_STEP_FWD,
                                  ED_MODE_STEP_REV,
                                  ED_MODE_REV_PLAY};

// The search starts at 1 so that the placeholder in entry 0 cannot match. ED_MODE_PLAY at index 1
// gives 3, ED_MODE_STOP at index 3 gives 5, and ED_MODE_REV_PLAY at index 14 gives 16.
DWORD TransportOfMode(LONG mode)
{
    // Command c's mode is transport state c + 2.
    for (DWORD c = 1; c < std::size(kTransportModes); ++c)
        if (kTransportModes[c] == mode) return c + 2;
    return kTransportOther;
}

// Only bits 2 to 5 and bit 24 of the word can change. With word 0x3C and condition 0x30000 the
// result is 0x1000004; with condition 0 it is 0x3C.
DWORD StopConditionWord(DWORD word, DWORD condition)
{
    // The mask 0x38 covers bits 3 to 5 only, so bit 2 stays as the caller passed it; the other
    // branch sets all four bits.
    if (condition & 0x10000)
        word &= ~DWORD(0x38);
    else
        word |= 0x3C;
    if (condition & 0x20000)
        word |= 0x1000000;
    else
        word &= ~DWORD(0x1000000);
    return word;
}

// ---------------------------------------------------------------- DeviceCore

DeviceCore::DeviceCore(const DeviceTraits& given)
    : traits(given), m_abortJob(CreateEventW(nullptr, given.manualResetAbort ? TRUE : FALSE, FALSE, nullptr))
{ }

// The job waits on this event, so it must have ended by now; DeviceObject::FinalRelease stops it
// before giving up the core.
DeviceCore::~DeviceCore()
{
    CloseHandle(m_abortJob);
}

// Returns a copy made under the lock, because the event manager's callback asks for the name from
// outside the main worker.
std::u16string DeviceCore::SystemName()
{
    std::lock_guard hold(m_nameLock);
    return m_systemName;
}

void DeviceCore::SetSystemName(std::u16string name)
{
    std::lock_guard hold(m_nameLock);
    m_systemName = std::move(name);
}

void DeviceCore::Send(DWORD event, LPARAM parameter)
{
    SendDeviceEvent(notify.Windows(), event, parameter, traits.sendFlags);
}

// The exchange compares and stores in one step, so two threads that store the same new value post
// one event between them. The event carries the new value, and an unchanged state posts nothing.
void DeviceCore::Store(std::atomic<DWORD>& state, DWORD value, std::uint32_t event)
{
    if (state.exchange(value) != value) PostEvent(event, value);
}

bool DeviceCore::NoMedium() const
{
    // Read once, so that both comparisons judge the same value even if a poll stores a new one in
    // between.
    const DWORD medium = mediumState;
    return medium == kMediumNoAnswer || medium == kMediumNone;
}

bool DeviceCore::DeckWithTape() const
{
    return !NoMedium() && deviceKind == kKindDeck;
}

// Writes the states directly instead of through Store, so forgetting them posts no change events.
// The next poll that finds a value other than 0 does post one.
void DeviceCore::ForgetStates()
{
    transportState = 0;
    mediumState = 0;
    deviceKind = 0;
    InvalidateTimecode();
}

// Binding happens before the device lock is taken, so other users of the transport are not held up
// by it. Whether Opened runs depends on the `open` flag that Attach sets, not on Attach's result.
HRESULT DeviceCore::Open(IMoniker* system)
{
    if (!system) return E_POINTER;
    ReadMoniker(system);
    Ptr<IBaseFilter> bound;
    const HRESULT hr = system->BindToObject(nullptr, nullptr, IID_IBaseFilter, bound.OutVoid());
    if (FAILED(hr)) return hr;
    // A bind can report success and still hand back no filter; Attach must not be given a null
    // one.
    if (!bound) return E_FAIL;
    std::lock_guard hold(deviceLock);
    const HRESULT attached = Attach(bound);
    if (open) Opened();
    return attached;
}

// Gives up silently when no name is remembered or the bind fails; a later reopen request tries
// again from the start.
void DeviceCore::Reopen()
{
    if (open) return;
    const std::u16string name = SystemName();
    if (name.empty()) return;
    Ptr<IBaseFilter> bound;
    if (FAILED(BindFilterByName(name, bound))) return;
    std::lock_guard hold(deviceLock);
    // Checked a second time because the bind ran without the lock; attaching twice would replace a
    // filter in use.
    if (open) return;
    Attach(bound);
    if (open) PostEvent(kInOpenedAgain);
}

// Takes things down in the reverse of their dependence: the job first, then graphs, the removal
// event, the plug-in's interfaces, and the transport and filter last.
void DeviceCore::Close()
{
    BeforeClose();
    std::lock_guard hold(deviceLock);
    // Without a filter there is nothing to close, so a second close in a row posts no second
    // kInClosed.
    if (!filter) return;
    open = false;
    DestroyGraphs(kErrorRemoved);
    ForgetStates();
    // The id is given back through the transport, so this has to come before transport.Reset().
    if (m_removedId && transport) {
        LONG id = m_removedId;
        transport->GetStatus(ED_DEV_REMOVED_HEVENT_RELEASE, &id);
    }
    m_removedId = 0;
    // Fetch reads this before each wait; once it is null the main worker no longer waits on the
    // released event.
    removed = nullptr;
    DropInterfaces();
    transport.Reset();
    filter.Reset();
    PostEvent(kInClosed);
}

// Members are set only after the transport interface is obtained, so a failure leaves the core as
// it was. The removal event is optional: without an id the filter is still taken and S_OK
// returned.
HRESULT DeviceCore::TakeFilter(Ptr<IBaseFilter> bound)
{
    Ptr<IAMExtTransport> t;
    const HRESULT hr = bound->QueryInterface(IID_IAMExtTransport, t.OutVoid());
    if (FAILED(hr)) return hr;
    filter = bound;
    transport = t;
    LONG id = 0;
    if (SUCCEEDED(transport->GetStatus(ED_DEV_REMOVED_HEVENT_GET, &id)) && id) {
        m_removedId = id;
        removed = EventFromId(id);
    }
    return S_OK;
}

// The caller should hold deviceLock, as SeekWith does, since none is taken here. The byte buffer
// merely travels in a string-pointer parameter. `n` is a local copy, so the length the driver
// writes back does not reach the caller.
HRESULT DeviceCore::Avc(BYTE* command, LONG length)
{
    if (!transport) return E_FAIL;
    LONG n = length;
    auto data = reinterpret_cast<LPOLESTR>(command);
    return transport->GetTransportBasicParameters(ED_RAW_EXT_DEV_CMD, &n, &data);
}

HRESULT DeviceCore::SeekWith(BYTE* command, LONG length)
{
    std::lock_guard hold(deviceLock);
    if (!open || !transport) return E_FAIL;
    // Both are marked unknown before the command goes out, so they stay unknown if it fails. No
    // event is posted here; the next poll reports whatever state it finds.
    InvalidateTimecode();
    transportState = kTransportOther;
    return Avc(command, length);
}

// Needs a transport. `value` must be set by the caller beforehand: when `before` is above
// kMediumNone and the cassette is still there, it is not written although the result is true.
bool DeviceCore::ReadMedium(DWORD before, DWORD& value)
{
    LONG status = 0;
    if (FAILED(transport->GetStatus(ED_MEDIA_TYPE, &status))) return false;
    if (status == ED_MEDIA_NOT_PRESENT) {
        // The record inhibit is asked only when a cassette is new to us, which includes the 0 left
        // by ForgetStates; a known cassette costs one status query per poll.
        value = kMediumNone;
    } else if (before <= kMediumNone) {
        LONG inhibit = 0;
        if (FAILED(transport->GetStatus(ED_RECORD_INHIBIT, &inhibit)))
            value = kMediumNoAnswer;
        else
            value = inhibit ? kMediumProtected : kMediumRecordable;
    }
    return true;
}

void DeviceCore::StoreMedium(DWORD before, DWORD value)
{
    // Done before the medium is stored, so whoever handles the medium event does not read the time
    // code or transport state of the cassette that left.
    if (value == kMediumNone && before != kMediumNone) {
        InvalidateTimecode();
        transportState = kTransportOther;
    }
    Store(mediumState, value, traits.mediumEvent);
}

void DeviceCore::QueryTransport(const std::function<void()>& moved)
{
    // This value stands both without a cassette and when get_Mode fails.
    DWORD value = kTransportNoMedium;
    LONG mode = 0;
    if (!NoMedium() && SUCCEEDED(transport->get_Mode(&mode))) value = TransportOfMode(mode);
    // Stored before `moved` is told: whoever it wakes reads the state next,
    // and must not find the old one and wait again for a change already made.
    const bool changed = transportState != value;
    Store(transportState, value, traits.transportEvent);
    if (moved && changed) moved();
}

// Poll steps and time code reads already queued when polling is switched off end here with E_FAIL
// instead of touching the device. For the transport category the request's code is itself the
// command.
HRESULT DeviceCore::RunCommand(const Request& r, bool polling, AvcCommandLock& avc)
{
    if (r.category == kTransport) return PutTransport(r.code);
    if (r.category != kDevice) return OtherCommand(r);
    switch (r.code) {
    case kPollStep: return polling ? PollStep(avc) : E_FAIL;
    case kTimecodeRead: return polling ? ReadTimecode() : E_FAIL;
    case kSeek: return Seek(static_cast<DWORD>(r.value));
    default: return OtherCommand(r);
    }
}

// Posting instead of closing here keeps the close on the main worker, the thread that uses and
// destroys the graphs.
void DeviceCore::OnRemoved()
{
    PostMain(kDevice, kClose);
}

void DeviceCore::OnSuspend()
{
    PostMain(kDevice, kCloseOnEvent);
}

// Any earlier job must have been stopped first, as ReadyForJob does: this replaces both the
// function that job is running and its thread handle. If no thread is made the handle is null and
// JobRunning stays false.
bool DeviceCore::StartJob(std::function<void()> run)
{
    std::lock_guard hold(jobLock);
    jobError = 0;
    m_job = std::move(run);
    m_jobThread = CreateThread(nullptr, 0, &DeviceCore::JobThread, this, 0, nullptr);
    return m_jobThread != nullptr;
}

DWORD DeviceCore::JobThread(void* self)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    static_cast<DeviceCore*>(self)->m_job();
    CoUninitialize();
    return 0;
}

// Must not be called from the job itself, which would wait for its own end. The handle is swapped
// out under the lock, so of two callers one waits and the other gets false, perhaps while the job
// is still ending.
bool DeviceCore::StopJob(DWORD error)
{
    HANDLE thread = nullptr;
    {
        // The lock is held for the swap alone. The job may need it for the batch list, and waiting
        // for the job while holding it would deadlock.
        std::lock_guard hold(jobLock);
        std::swap(thread, m_jobThread);
    }
    if (!thread) return false;
    // Stored before the event is set, so a job woken by the abort finds its reason. An error of 0
    // leaves jobError as it is.
    if (error) jobError = error;
    SetEvent(m_abortJob);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    // The job may have ended without taking the signal; left set, it would abort the next job at
    // its first check.
    ResetEvent(m_abortJob);
    JobEnded();
    return true;
}

// The checks come before StopJob, so a refused request leaves the running job alone.
bool DeviceCore::ReadyForJob(std::uint32_t failedEvent, bool needOpen)
{
    if ((needOpen && !open) || !DeckWithTape()) {
        PostEvent(failedEvent, kErrorGeneral);
        return false;
    }
    StopJob(kErrorGeneral);
    return true;
}

// Tests the handle, not the thread: a job that has finished by itself still counts as running
// until StopJob collects it.
bool DeviceCore::JobRunning()
{
    std::lock_guard hold(jobLock);
    return m_jobThread != nullptr;
}

// With an auto-reset event a true result uses up the signal, so the job has to act on the first
// one. A wait of 0 just looks.
bool DeviceCore::Aborted(DWORD waitMs)
{
    return WaitForSingleObject(m_abortJob, waitMs) == WAIT_OBJECT_0;
}

// With starts 100 and 300 in the list, another 100 goes between them, and 0x80000000 goes to the
// end.
void DeviceCore::AddBatchItem(const BatchItem& item)
{
    std::lock_guard hold(jobLock);
    // Sorted by start as unsigned numbers: a flagged start goes last.
    const auto at = std::upper_bound(m_batchItems.begin(), m_batchItems.end(), item.start,
                                     [](DWORD start, const BatchItem& i) { return start < i.start; });
    m_batchItems.insert(at, item);
}

// Hands out a copy, so the lock is not held while the item is worked on. The item stays in the
// list until it is dropped or the list cleared.
bool DeviceCore::FirstBatchItem(BatchItem& item)
{
    std::lock_guard hold(jobLock);
    if (m_batchItems.empty()) return false;
    item = m_batchItems.front();
    return true;
}

void DeviceCore::DropFirstBatchItem()
{
    std::lock_guard hold(jobLock);
    if (!m_batchItems.empty()) m_batchItems.erase(m_batchItems.begin());
}

void DeviceCore::ClearBatchItems()
{
    std::lock_guard hold(jobLock);
    m_batchItems.clear();
}

// Gives 0 for an empty list, so callers cannot tell that from an item whose end is 0.
DWORD DeviceCore::FirstBatchItemEnd()
{
    std::lock_guard hold(jobLock);
    return m_batchItems.empty() ? 0 : m_batchItems.front().end;
}

// ---------------------------------------------------------------- the workers

bool DeviceMainWorker::TakeQueued(Request& r)
{
    // Codes 3 to 6 are kClose, kReopen, kCloseOnEvent and kReopenOnEvent.
    if (m_device.traits.firstCloseOrReopenOnly)
        return TakeNext(r, [](const Request& q) { return q.category == kDevice && q.code >= 3 && q.code <= 6; });
    // After a close nothing else of them, and no reopen after any.
    CloseReopenMerge merge;
    return TakeNextKeeping(r, [&](const Request& q) { return q.category != kDevice || merge.Keep(q.code); });
}

// Queued requests go first; only with none left does it wait, and what ends the wait becomes a
// made-up request. A signal on Wake() produces none: the loop goes round and looks in the queue
// again.
Request DeviceMainWorker::Fetch()
{
    for (;;) {
        Request r;
        if (TakeQueued(r)) return r;
        // Read afresh on each turn, since the request just dispatched may have opened or closed
        // the device or built a graph.
        HANDLE removed = m_device.removed;
        const int graphFd = m_device.GraphDescriptor();
        if (graphFd >= 0) {
            if (m_device.StreamCheckDue()) return Request{kDevice, kStreamCheck, 0, {}, nullptr};
            HANDLE handles[2] = {Wake(), removed};
            pollfd fd{graphFd, POLLIN, 0};
            const DWORD woke =
                WaitForObjectsOrDescriptors(removed ? 2 : 1, handles, &fd, 1, m_device.StreamCheckWait());
            // The descriptor's index follows the handles: 2 with a removal event, 1 without. Index
            // 1 therefore means a removal only when `removed` is set.
            if (woke == WAIT_OBJECT_0 + 1 && removed) return Request{kDevice, kClose, 0, {}, nullptr};
            if (woke == WAIT_OBJECT_0 + (removed ? 2 : 1)) return Request{kDevice, kGraphEvents, 0, {}, nullptr};
            if (woke == WAIT_TIMEOUT) return Request{kDevice, kStreamCheck, 0, {}, nullptr};
        } else if (removed) {
            // The removal event comes first because the lowest signalled index is returned, so a
            // removal wins over waiting work.
            const HANDLE both[2] = {removed, Wake()};
            if (WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0)
                return Request{kDevice, kClose, 0, {}, nullptr};
        } else {
            WaitForSingleObject(Wake(), INFINITE);
        }
    }
}

// Returns true only for the end request. Complete is called for kOpen and for what goes to Handle;
// the other requests are run without reporting a result.
bool DeviceMainWorker::Dispatch(Request& r)
{
    if (r.category == kEndCategory) return true;
    if (r.category == kNotifyCategory) {
        m_device.notify.Dispatch(r);
        return false;
    }
    // Only the three codes of its own are taken here; the receive codes on the batch graph fall
    // through to Handle.
    if (r.category == kBatch) {
        switch (r.code) {
        case kBatchAdd:
            if (r.data) m_device.AddBatchItem(*static_cast<const BatchItem*>(r.data.get()));
            return false;
        case kBatchStart: m_device.StartBatch(); return false;
        // An error of 0 leaves jobError untouched, so a requested abort is not recorded as a
        // failure.
        case kBatchAbort: m_device.StopJob(0); return false;
        default: break;
        }
    }
    if (r.category == kScan && (r.code == kScanStart || r.code == kScanAbort)) {
        if (r.code == kScanStart)
            m_device.StartScan(static_cast<DWORD>(r.value));
        else
            m_device.StopJob(0);
        return false;
    }
    if (r.category == kDevice) {
        switch (r.code) {
        case kGraphEvents: m_device.TakeEvents(); return false;
        case kStreamCheck: m_device.CheckStream(); return false;
        case kOpen: Complete(r, m_device.Open(static_cast<IMoniker*>(r.data.get()))); return false;
        case kClose: m_device.Close(); return false;
        case kCloseOnEvent: m_device.CloseOnEvent(); return false;
        case kReopen:
        case kReopenOnEvent: m_device.Reopen(); return false;
        default: break;
        }
    }
    Complete(r, m_device.Handle(r));
    return false;
}

Request DeviceCommandWorker::Fetch()
{
    // A made-up request gets its code from NextMadeUp and then takes the same way through Dispatch
    // and RunCommand as a posted one.
    return TakePaced(polling, [this] { return Request{kDevice, m_device.NextMadeUp(), 0, {}, nullptr}; });
}

bool DeviceCommandWorker::Dispatch(Request& r)
{
    if (r.category == kEndCategory) return true;
    if (!m_device.OwnsAvcLock(r)) m_avc.Acquire();
    const HRESULT hr = m_device.RunCommand(r, polling, m_avc);
    // Released before Complete, so a caller that is waiting for the result does not wake while
    // this worker still has the lock.
    m_avc.Release();
    Complete(r, hr);
    return false;
}

// ---------------------------------------------------------------- the event manager's callback

namespace {

// The inner device as the event manager sees it.
class ManagerCallback : public IEventManagerCallback, public Discaro::Com::ObjectRoot {
public:
    explicit ManagerCallback(std::shared_ptr<DeviceCore> device) : m_device(std::move(device)) { }

    HRESULT GetDisplayNames(FUNCTION_LIST* names) override { return DisplayNameList(m_device->SystemName(), names); }
    HRESULT OnDeviceEvent(DWORD code) override
    {
        switch (code) {
        // A return reopens at once; 13 (a return or removal that was held
        // back) never has one waiting here.
        case 1: m_device->PostMain(kDevice, kReopen); break;
        case 2: m_device->OnRemoved(); break;
        case 5: m_device->OnSuspend(); break;
        case 6:
        case 7:
        case 8: m_device->PostMain(kDevice, kReopenOnEvent); break;
        default: break;
        }
        return E_FAIL;
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        return iid == IID_IEventManagerCallback ? static_cast<IEventManagerCallback*>(this) : nullptr;
    }

private:
    // Keeps the core alive for as long as the event manager holds the callback, even past the
    // DeviceObject; the cleared links then stand in for the workers.
    std::shared_ptr<DeviceCore> m_device;
};

} // namespace

// ---------------------------------------------------------------- DeviceObject

DeviceObject::DeviceObject(std::shared_ptr<DeviceCore> device, REFCLSID page, std::unique_ptr<DeviceMutex> mutex,
                           std::u16string systemName, IMoniker* system)
    : m_core(std::move(device)),
      m_page(page),
      m_mutex(std::move(mutex)),
      m_systemName(std::move(systemName)),
      m_system(system, true)
{ }

// The links point at the two workers, which are members of this object, while the shared core may
// live on in the callback.
DeviceObject::~DeviceObject()
{
    m_core->main.Set(nullptr);
    m_core->commandLink.Set(nullptr);
}

void* DeviceObject::GetInterface(REFIID iid)
{
    if (iid == IID_IBasicDevice) return static_cast<IBasicDevice*>(this);
    if (iid == IID_IBasicDeviceControl) return static_cast<IBasicDeviceControl*>(this);
    // IBasicReceive is inherited only by way of IAdvancedReceive, hence the cast through it.
    if (iid == IID_IBasicReceive) return static_cast<IBasicReceive*>(static_cast<IAdvancedReceive*>(this));
    if (iid == IID_IAdvancedReceive) return static_cast<IAdvancedReceive*>(this);
    if (iid == IID_IBasicPreview) return static_cast<IBasicPreview*>(this);
    if (iid == IID_IMediaInformation) return static_cast<IMediaInformation*>(this);
    if (iid == IID_ISpecifyPropertyPages) return static_cast<ISpecifyPropertyPages*>(this);
    return nullptr;
}

// The name and links are set before the workers start and before the callback is registered,
// because either may use them at once. A callback that cannot be created is not an error. Without
// a system moniker the object is created with no device opened.
HRESULT DeviceObject::FinalConstruct()
{
    m_core->SetSystemName(m_systemName);
    m_core->main.Set(&m_main);
    m_core->commandLink.Set(&m_command);
    if (!m_main.Start() || !m_command.Start()) return E_OUTOFMEMORY;
    Ptr<IEventManagerCallback> callback;
    if (SUCCEEDED(Discaro::Com::CreateObject<ManagerCallback>(nullptr, IID_IEventManagerCallback, callback.OutVoid(),
                                                              m_core)))
        m_manager.Register(callback.Get());
    if (!m_system) return S_OK;
    if (!MayOpen()) return E_FAIL;
    // The system moniker travels in the request; the caller waits for the
    // open.
    IMoniker* system = m_system.Get();
    // The request holds a reference of its own, which the deleter below releases when the last
    // copy of the data goes.
    system->AddRef();
    std::shared_ptr<void> data(system, [](void* p) { static_cast<IMoniker*>(p)->Release(); });
    // Blocks until Dispatch completes the open, whose result becomes the result of the creation.
    return m_main.Call(Request{kDevice, kOpen, 0, std::move(data), nullptr});
}

// The close is queued ahead of the stop. The links are cleared only when both workers have been
// stopped, and the mutex is let go last, after the device is no longer in use here.
void DeviceObject::FinalRelease()
{
    m_main.Post(Request{kDevice, kClose, 0, {}, nullptr});
    m_main.Stop();
    // Comes after the main worker's stop, since scans and batches are started from that worker and
    // no new job can follow.
    m_core->StopJob(kErrorRemoved);
    m_command.Stop();
    m_core->commandLink.Set(nullptr);
    m_core->main.Set(nullptr);
    m_manager.Unregister();
    m_mutex.reset();
}

// S_OK says only that the request was queued; a failure while it runs does not come back to the
// caller.
HRESULT DeviceObject::Post(std::uint32_t category, std::uint32_t code, std::uintptr_t value, std::shared_ptr<void> data)
{
    m_main.Post(Request{category, code, value, std::move(data), nullptr});
    return S_OK;
}

HRESULT DeviceObject::RegisterNotifyWindow(HWND hwnd, DWORD* cookie)
{
    if (!cookie) return E_POINTER;
    m_main.Post(NotifyRegistration(hwnd, m_cookies, cookie));
    return S_OK;
}

HRESULT DeviceObject::UnregisterNotify(DWORD cookie)
{
    return Post(kNotifyCategory, 2, cookie);
}

HRESULT DeviceObject::GetState(DWORD item, DWORD* state)
{
    if (!state) return E_POINTER;
    switch (item) {
    case kItemTransport: *state = m_core->transportState; return S_OK;
    case kItemMedium: *state = m_core->mediumState; return S_OK;
    case kItemDeviceKind: *state = m_core->deviceKind; return S_OK;
    case kItemAtn: return ReadAtnState(state);
    // An unknown item succeeds and leaves *state as the caller had it.
    default: return S_OK;
    }
}

HRESULT DeviceObject::SetStatusPolingEnable(DWORD enable)
{
    if (m_core->traits.pollingWaitsForJob && m_core->JobRunning()) return E_FAIL;
    // Set before the states are forgotten: the other way round, a poll step could start in between
    // and fill them again. The step posted below makes a newly enabled poll begin at once; after a
    // disable, RunCommand turns it away.
    m_command.polling = enable != 0;
    if (!enable) m_core->ForgetStates();
    m_command.Post(Request{kDevice, kPollStep, 0, {}, nullptr});
    return S_OK;
}

HRESULT DeviceObject::SetFolder(LPWSTR folder)
{
    if (!folder) return E_INVALIDARG;
    auto copy = std::make_shared<std::u16string>(folder);
    // The empty test also guards back(). "/data" becomes "/data/", "/data/" stays as it is, and an
    // empty folder becomes "/".
    if (copy->empty() || copy->back() != u'/') copy->push_back(u'/');
    return Post(kReceive, kSetFolder, 0, copy);
}

HRESULT DeviceObject::SetFileName(LPWSTR name, DWORD start)
{
    if (!name) return E_INVALIDARG;
    return Post(kReceive, kSetFileName, 0, std::make_shared<FileNameRequest>(FileNameRequest{name, start}));
}

// The count is tested before the list, so a zero count gives E_FAIL even with a null list.
// TakeCaptureFormat runs on the caller's thread with the caller's memory and must copy what it
// wants to keep.
HRESULT DeviceObject::SetCaptureFormat(FUNCTION_LIST* format)
{
    if (!format) return E_INVALIDARG;
    if (!format->dwFunctions) return E_FAIL;
    if (!format->pguidFunctions) return E_INVALIDARG;
    return TakeCaptureFormat(*format);
}

HRESULT DeviceObject::IsStreamRunning(LONG* running)
{
    if (!running) return E_POINTER;
    *running = m_core->hasGraph ? static_cast<LONG>(m_core->streamRunning.load()) : 0;
    return S_OK;
}

// A null name makes an unnamed item and discards the number: null with 7 is stored as number 0. A
// name that is empty but not null still counts as named.
HRESULT DeviceObject::AddBatchCaptureItem(DWORD start, DWORD end, LPWSTR name, DWORD number)
{
    auto item =
        std::make_shared<BatchItem>(BatchItem{start, end, name != nullptr, name ? name : u"", name ? number : 0});
    return Post(kBatch, kBatchAdd, 0, item);
}

HRESULT DeviceObject::SetRect(RECT* rect)
{
    if (!rect) return E_POINTER;
    // Copied because the request runs after this call has returned, when the caller's rectangle
    // may be gone.
    return Post(kPreview, kSetRect, 0, std::make_shared<RECT>(*rect));
}

HRESULT DeviceObject::GetPages(CAUUID* pages)
{
    return OnePropertyPage(m_page, pages);
}

} // namespace Capvault
