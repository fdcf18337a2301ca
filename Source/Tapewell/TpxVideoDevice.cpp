/*
 * Drives a tape device through its plug-in's COM interfaces. Open builds the optional preview, the
 * transport context and the hidden window, and Teardown deletes them with the window first.
 * Plug-in events come in as window messages: two are handled inside the send, the other known ones
 * are posted back to the same window and then turned into calls on the device. Those calls refresh
 * the values cached in the context, fire listener events or notify observers with a code. Commands
 * go the other way, through the context's current state object. The capture flags and the
 * cassette-memory read have a lock each.
 */
#include "TpxVideoDevice.h"

#include <ctime>

#include "Capvault/CapvaultCodes.h"
#include "Com/Com.h"
#include "DvVideoDeviceReceive.h"
#include "TapewellSettings.h"
#include "Utility/Exceptions.h"

using Varnis::LCapturingEvent;

namespace {

// Only casts const away for the plug-in's LPWSTR parameters; nothing is copied here, so the string
// must outlive the call.
LPWSTR Text(const Varnis::LString& s)
{
    return const_cast<LPWSTR>(s.GetString());
}

// A plug-in interface for the length of one call.
template <class I>
Discaro::Com::Ptr<I> Face(IBasicDevice* plugin, REFIID iid)
{
    // Stays empty when there is no plug-in or it lacks the interface, so callers test the result
    // before use.
    Discaro::Com::Ptr<I> face;
    if (plugin) plugin->QueryInterface(iid, face.OutVoid());
    return face;
}

} // namespace

// ---------------------------------------------------------------- receive

TpxVideoDeviceReceive::TpxVideoDeviceReceive(IBasicDevice* plugin, int is625) : m_basic(nullptr)
{
    GUID format = is625 ? Capvault::kFormatTpx2 : Capvault::kFormatTpx1;
    FUNCTION_LIST list{1, &format};
    // The steps depend on each other: interface, then format, then graph. The destructor does not
    // run when a constructor throws, so an interface already obtained has to be released here.
    if (!plugin || plugin->QueryInterface(IID_IBasicReceive, reinterpret_cast<void**>(&m_basic)) != S_OK ||
        FAILED(m_basic->SetCaptureFormat(&list)) || FAILED(m_basic->Create())) {
        if (m_basic) m_basic->Release();
        throw Varnis::InstantiationException("TpxVideoDeviceReceive::TpxVideoDeviceReceive");
    }
}

TpxVideoDeviceReceive::~TpxVideoDeviceReceive()
{
    m_basic->Release();
}

bool TpxVideoDeviceReceive::Start(bool automatic, bool dateStop)
{
    // Without a folder neither the folder nor a split condition is sent. An automatic capture
    // sends its own condition after the folder's, with kDateStop added only when dateStop is set.
    if (m_folder) {
        m_basic->SetFolder(Text(m_folder->GetPath()));
        m_basic->SetSplitCondition(DvVideoDeviceReceive::SplitCondition(m_folder.get()));
        if (automatic) m_basic->SetSplitCondition(DvSplit::kAutomatic | (dateStop ? DvSplit::kDateStop : 0));
    }
    Varnis::LString name;
    MakeCaptureFileName(name);
    m_basic->SetFileName(Text(name), 1);
    return SUCCEEDED(m_basic->CaptureStart());
}

void TpxVideoDeviceReceive::StopCapture()
{
    m_basic->CaptureStop();
}

void TpxVideoDeviceReceive::SetCaptureFolder(const Varnis::LFolder& folder)
{
    // Keeps a copy that only Start hands to the plug-in, so a folder set during a capture counts
    // from the next Start.
    m_folder = std::make_unique<Varnis::LFolder>(folder);
}

// ---------------------------------------------------------------- transport

TpxTransportContext::TpxTransportContext(IBasicDevice* plugin, int is625) : m_current(&m_unknown)
{
    // m_current already points at m_unknown, so it is never null; the controller has to exist
    // before RefreshTransportState asks it for the real state.
    m_controller =
        std::make_unique<VideoDeviceController>(plugin, kTransportStateTable, std::size(kTransportStateTable));
    m_receive = std::make_unique<TpxVideoDeviceReceive>(plugin, is625);
    RefreshTransportState();
}

TpxTransportContext::~TpxTransportContext()
{
    m_receive.reset();
    m_controller.reset();
}

VideoDeviceState& TpxTransportContext::StateFor(int id)
{
    // The states are members of the context, so a pointer to one stays valid as long as the
    // context, and a change of state is a single atomic store.
    switch (id) {
    case kStatePlay: return m_play;
    case kStatePause: return m_pause;
    case kStateStop: return m_stop;
    case kStateRecord: return m_record;
    case kStateRecordPause: return m_recordPause;
    case kStateRewind: return m_rewind;
    case kStateFastForward: return m_fastForward;
    case kStatePlayFastestForward: return m_playFastestForward;
    case kStatePlayFastestReverse: return m_playFastestReverse;
    default: return m_unknown; // the slow, reverse-play and step modes too
    }
}

bool TpxTransportContext::ReadAtn(std::uint32_t& atn)
{
    // An ATN of 0 stands for "not readable"; atn is overwritten with 0 in that case too.
    atn = m_controller->GetAtn();
    return atn != 0;
}

void TpxTransportContext::ReadTimecode(Varnis::LTimecode& timecode)
{
    timecode.ResetNoFrameRate();
    m_controller->GetTimecode(timecode);
    // Only a deck's time code is shown.
    if (m_deviceKind.load() != 1) timecode.ResetNoFrameRate();
}

// ---------------------------------------------------------------- message receiver

namespace {

const char kReceiverName[] = "TpxVideoDeviceMessageReceiver::TpxVideoDeviceMessageReceiver";

TpxVideoDeviceMessageReceiver* ReceiverOf(HWND window)
{
    // Null until the constructor has stored its pointer; Procedure passes messages that come
    // earlier to DefWindowProcW.
    return reinterpret_cast<TpxVideoDeviceMessageReceiver*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

} // namespace

TpxVideoDeviceMessageReceiver::TpxVideoDeviceMessageReceiver(IBasicDevice** plugin, TpxVideoDevice* device)
    : m_plugin(plugin), m_device(device), m_cookie(0)
{
    if (!Tapewell::DeviceEventMessage() || !Tapewell::ReceiverPrivateMessage())
        throw Varnis::InstantiationException(kReceiverName);
    m_receiver = std::make_unique<TapewellMessageReceiver>();
    HWND window = m_receiver->Create(&TpxVideoDeviceMessageReceiver::Procedure,
                                     Varnis::LString(u"TpxVideoDeviceMessageReceiver"));
    if (!window) throw Varnis::InstantiationException(kReceiverName);
    // Stored before RegisterNotifyWindow, so that an event sent as soon as the window is
    // registered already finds its receiver.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    if (ReceiverOf(window) != this || !*m_plugin || FAILED((*m_plugin)->RegisterNotifyWindow(window, &m_cookie))) {
        // Detaches the window from this object before the throw, since messages could otherwise
        // still reach a receiver that was never completed.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        m_cookie = 0;
        throw Varnis::InstantiationException(kReceiverName);
    }
    // Fills the cached values once, without waiting for a first event. The device must already
    // have its context, or these calls return at once.
    m_device->OnTransportStateChanged();
    m_device->OnDeviceKindChanged();
    m_device->OnMediumStateChanged();
}

TpxVideoDeviceMessageReceiver::~TpxVideoDeviceMessageReceiver()
{
    // Unregisters while the window still exists, so the plug-in does not go on notifying a
    // destroyed one. A cookie of 0 means nothing was registered.
    if (m_cookie && *m_plugin) (*m_plugin)->UnregisterNotify(m_cookie);
    m_receiver.reset();
}

LRESULT TpxVideoDeviceMessageReceiver::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    TpxVideoDeviceMessageReceiver* self = ReceiverOf(window);
    if (self && message == Tapewell::DeviceEventMessage()) {
        // wParam points at an array of DWORDs whose second element is the event code; a null
        // pointer is swallowed as handled.
        if (wParam) self->OnEvent(window, reinterpret_cast<const DWORD*>(wParam)[1], lParam);
        return 0;
    }
    if (self && message == Tapewell::ReceiverPrivateMessage()) {
        self->OnPosted(wParam, lParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void TpxVideoDeviceMessageReceiver::OnEvent(HWND window, std::uint32_t code, LPARAM lParam)
{
    // Posting lets the plug-in's send return before the device reacts, for example before a
    // capture error calls CaptureStop on that same plug-in. Only events whose lParam is a plain
    // value, or is not needed, can wait like this, because a pointer would no longer be valid.
    const UINT later = Tapewell::ReceiverPrivateMessage();
    switch (code) {
    case Capvault::kEventFirstFrameWritten: m_device->OnCaptureStarted(); break;
    case Capvault::kEventFileCompleted:
        if (lParam) {
            // The block and its date are the plug-in's until the send returns.
            const auto* block = reinterpret_cast<const Capvault::FileCompletedEvent*>(lParam);
            long date = 0;
            if (block->date) {
                // mktime takes the fields as local time. A block without a date reports 0.
                std::tm local = Capvault::FromRecordingDate(*block->date);
                date = static_cast<long>(std::mktime(&local));
            }
            m_device->OnFileCaptured(Varnis::LString(block->path ? block->path : u""), date);
        }
        break;
    case Capvault::kEventCaptureError:
    case Capvault::kEventStreamSystem:
    case Capvault::kEventStreamFlag:
    case Capvault::kEventMemoryRead:
    case Capvault::kEventMemoryReadFailed:
    case Capvault::kEventStreamRunning: PostMessageW(window, later, code, lParam); break;
    // These events only say that something changed; the device asks the controller for the new
    // value, so lParam is dropped.
    case Capvault::kEventClosed:
    case Capvault::kEventTransportChanged:
    case Capvault::kEventDeviceKindChanged:
    case Capvault::kEventMediumChanged: PostMessageW(window, later, code, 0); break;
    default: break;
    }
}

void TpxVideoDeviceMessageReceiver::OnPosted(WPARAM code, LPARAM lParam)
{
    switch (code) {
    case Capvault::kEventCaptureError:
        m_device->OnCaptureError(DvVideoDeviceMessageReceiver::MapError(static_cast<std::uint32_t>(lParam)));
        break;
    case Capvault::kEventStreamSystem: m_device->OnStreamSystemReported(lParam != 0 ? 1 : 0); break;
    // Folds the value into three cases: 0 stays 0, 1 stays 1 and anything else, such as 7, becomes
    // 2.
    case Capvault::kEventStreamFlag: m_device->OnStreamFlagReported(lParam == 0 ? 0 : lParam == 1 ? 1 : 2); break;
    // A failed read ends the same way as a good one, so that m_reading is cleared and the
    // listeners get their end event.
    case Capvault::kEventMemoryRead:
    case Capvault::kEventMemoryReadFailed: m_device->OnScanCompleted(); break;
    case Capvault::kEventTransportChanged: m_device->OnTransportStateChanged(); break;
    case Capvault::kEventDeviceKindChanged: m_device->OnDeviceKindChanged(); break;
    case Capvault::kEventMediumChanged: m_device->OnMediumStateChanged(); break;
    case Capvault::kEventStreamRunning: m_device->OnStreamRunningChanged(lParam != 0); break;
    default: break; // the device closing (2) tells the device nothing
    }
}

// ---------------------------------------------------------------- device

TpxVideoDevice::TpxVideoDevice(IMoniker* moniker)
{
    m_common.Bind(moniker, "TpxVideoDevice::TpxVideoDevice");
}

TpxVideoDevice::~TpxVideoDevice()
{
    Teardown();
}

// Clears each pointer after its delete, so the destructor can run this again after a failed Open
// has already done so.
void TpxVideoDevice::Teardown()
{
    // The window goes first: its thread calls into the parts below.
    delete static_cast<TpxVideoDeviceMessageReceiver*>(m_common.receiver);
    m_common.receiver = nullptr;
    delete static_cast<DvVideoDevicePreview*>(m_common.preview);
    m_common.preview = nullptr;
    delete Context();
    m_common.context = nullptr;
}

// Open passes 0 for a missing setting, which gives 7; a setting of 1, or any above 2, gives 3.
LONG TpxVideoDevice::DecodeProperty(std::uint32_t setting)
{
    switch (setting) {
    case 0: return 7; // every picture type
    case 2: return 1; // intra pictures
    default: return 3; // intra and predicted pictures
    }
}

bool TpxVideoDevice::Open(int is625, int wide, bool preview)
{
    m_common.is625 = is625;
    m_common.wide = wide;
    // An exception from any of the three parts removes those already built and turns into a false
    // result.
    try {
        // A plug-in without a preview still captures: only a caller that
        // wants a picture needs one.
        if (preview || DvVideoDevicePreview::Offered(m_common.plugin))
            m_common.preview = new DvVideoDevicePreview(m_common.plugin, preview);
        // Must come before the receiver, whose constructor calls back into this device and needs
        // the context to store the first transport, kind and medium values.
        m_common.context = new TpxTransportContext(m_common.plugin, is625);
        m_common.receiver = new TpxVideoDeviceMessageReceiver(&m_common.plugin, this);
    } catch (...) {
        Teardown();
        return false;
    }
    // The plug-in learns the transport, the cassette and the kind only by
    // polling, for as long as the device is open.
    if (auto control = Face<IBasicDeviceControl>(m_common.plugin, IID_IBasicDeviceControl))
        control->SetStatusPolingEnable(1);
    const std::uint32_t setting = Tapewell::ReadSetting(Tapewell::kSettingsKey, u"DecodeProperty").value_or(0);
    if (auto original = Face<IM2TSPluginOriginal>(m_common.plugin, IID_IM2TSPluginOriginal))
        original->SetVideoDecodeProperty(static_cast<DWORD>(DecodeProperty(setting)));
    return true;
}

void TpxVideoDevice::Play()
{
    // Without a context, that is before Open or after Teardown, this and the commands below do
    // nothing.
    if (Context()) Context()->Play();
}
void TpxVideoDevice::Stop()
{
    if (Context()) Context()->Stop();
}
void TpxVideoDevice::Pause()
{
    if (Context()) Context()->Pause();
}
void TpxVideoDevice::FastForward()
{
    if (Context()) Context()->FastForward();
}
void TpxVideoDevice::Rewind()
{
    if (Context()) Context()->Rewind();
}

void TpxVideoDevice::SetCaptureFolder(const Varnis::LFolder& folder)
{
    if (Context()) Context()->Receive().SetCaptureFolder(folder);
}


int TpxVideoDevice::GetTransportState()
{
    return Context() ? Context()->GetStateId() : 0;
}

int TpxVideoDevice::GetMediumState()
{
    return Context() ? Context()->GetMediumState() : 0;
}

int TpxVideoDevice::GetDeviceKind()
{
    return Context() ? Context()->GetDeviceKind() : 0;
}

// A manual capture always stops at a change of date. For an automatic one a missing "RecDateStop"
// compares unequal to 0 and so counts as on: missing gives true, 1 gives true, 0 gives false.
void TpxVideoDevice::StartCapture(bool automatic)
{
    if (!Context()) return;
    // "RecDateStop" 0 keeps one file across a change of recording date.
    const bool dateStop = !automatic || Tapewell::ReadSetting(Tapewell::kSettingsKey, u"RecDateStop") != 0u;
    // A refused or failed start leaves the flags as they were.
    if (!Context()->StartCapture(automatic, dateStop)) return;
    std::lock_guard hold(m_flagLock);
    m_capturing = true;
    m_automatic = automatic;
}

void TpxVideoDevice::StopCapture()
{
    if (Context()) Context()->Receive().StopCapture();
    std::lock_guard hold(m_flagLock);
    m_capturing = false;
    m_automatic = false;
}

void TpxVideoDevice::OnCaptureError(std::int32_t error)
{
    // Stops first, so that listeners, internal ones before public ones, find the capture flags
    // already cleared.
    StopCapture();
    Tapewell::FireCaptureError(m_common.internalEvents, error);
    Tapewell::FireCaptureError(m_common.publicEvents, error);
}

void TpxVideoDevice::OnTransportStateChanged()
{
    if (!Context()) return;
    // The flags are copied under the lock and the lock is released before OnCaptureError runs
    // listener code. The state tested below is the cached one from before this event, so
    // kStatePlay there means that the device was playing until now; refreshing earlier would lose
    // that.
    bool manual = false;
    {
        std::lock_guard hold(m_flagLock);
        manual = m_capturing && !m_automatic;
    }
    // A manual capture is of what plays: leaving play ends it.
    if (manual && Context()->GetStateId() == kStatePlay) OnCaptureError(Varnis::TAPEWELL_ERROR_TRANSPORT_LEFT_PLAY);
    Context()->RefreshTransportState();
    // Observers get a bare code and have to ask the device for the value, so the refresh must come
    // first. The codes sent in this class are 2 transport, 3 medium, 4 device kind, 5 stream
    // running and 6 stream stopped.
    m_common.observers.NotifyCode(2);
}

void TpxVideoDevice::OnMediumStateChanged()
{
    if (!Context()) return;
    // Also resets the recorded duration to 0, because VideoCassette forgets it with each state it
    // is given.
    Context()->RefreshMediumState();
    m_common.observers.NotifyCode(3);
}

void TpxVideoDevice::OnDeviceKindChanged()
{
    if (!Context()) return;
    Context()->RefreshDeviceKind();
    m_common.observers.NotifyCode(4);
}

void TpxVideoDevice::OnStreamRunningChanged(bool running)
{
    m_common.observers.NotifyCode(running ? 5 : 6);
}




void TpxVideoDevice::OnFileCaptured(const Varnis::LString& path, const long& recordingDate)
{
    Tapewell::FireFileCaptured(m_common.internalEvents, path, recordingDate, false);
    Tapewell::FireFileCaptured(m_common.publicEvents, path, recordingDate, false);
}




void TpxVideoDevice::GetTimecode(Varnis::LTimecode& timecode)
{
    if (Context()) Context()->ReadTimecode(timecode);
}

bool TpxVideoDevice::ScanTape(bool wholeTape)
{
    // Held across ReadMIC: if the read ends at once, OnScanCompleted waits on this lock until
    // m_readFrom has been stored. A second read is refused while one is pending.
    std::lock_guard hold(m_scanLock);
    if (m_reading || !Context()) return false;
    auto information = Face<IMediaInformation>(m_common.plugin, IID_IMediaInformation);
    if (!information || information->ReadMIC() != S_OK) return false;
    std::uint32_t from = 0;
    // When the ATN cannot be read, from stays 0 and the result covers the tape from its start.
    if (!wholeTape) Context()->ReadAtn(from);
    m_reading = true;
    m_readFrom = from;
    return true;
}

void TpxVideoDevice::ScanAbort()
{
    // The plug-in's read runs on; its end still reports (from the start).
    std::lock_guard hold(m_scanLock);
    m_reading = false;
    m_readFrom = 0;
}

void TpxVideoDevice::ReadMemory(MemoryInCassette& memory, bool& cleaning, bool& blank)
{
    cleaning = blank = false;
    auto information = Face<IMediaInformation>(m_common.plugin, IID_IMediaInformation);
    if (!information) return;
    LONG isCleaning = 0;
    // A cleaning tape is reported by its flag alone; no records are read from it.
    if (SUCCEEDED(information->IsCleaningTape(&isCleaning)) && isCleaning) {
        cleaning = true;
        return;
    }
    DWORD count = 0;
    if (FAILED(information->GetRecInfoCount(&count))) return;
    LPWSTR label = nullptr;
    // Blank needs both signs: the label query succeeds without giving a label, and there are no
    // records. CoTaskMemFree accepts the null label.
    if (SUCCEEDED(information->GetCassetteLabel(&label)) && !label && count == 0) blank = true;
    CoTaskMemFree(label);
    if (count == 0) return;
    auto** records = static_cast<IMediaRecInfo**>(CoTaskMemAlloc(count * sizeof(IMediaRecInfo*)));
    if (!records) return;
    DWORD fetched = 0;
    if (SUCCEEDED(information->GetRecInfo(count, records, &fetched))) {
        // Bounded by count as well as fetched, so a larger fetched value cannot run past the
        // array. Each record is a reference to release, and the array is freed separately.
        for (DWORD i = 0; i < fetched && i < count; ++i) {
            DWORD duration = 0, start = 0, end = 0;
            WORD year = 0, month = 0, weekday = 0, day = 0, hour = 0, minute = 0, second = 0;
            records[i]->GetRecDuration(&duration);
            records[i]->GetRecPoint(&start, &end);
            records[i]->GetRecTime(&year, &month, &weekday, &day, &hour, &minute, &second);
            // GetRecTime puts the weekday between month and day; it is left out of the date here.
            memory.AddRecord(start, end, duration, LDateTime(year, month, day, hour, minute, second));
            records[i]->Release();
        }
    }
    CoTaskMemFree(records);
}

void TpxVideoDevice::OnScanCompleted()
{
    MemoryInCassette memory;
    bool cleaning = false, blank = false;
    // Reads the memory before taking the lock, so ScanTape and ScanAbort are not held up by the
    // plug-in calls.
    ReadMemory(memory, cleaning, blank);
    std::uint32_t from = 0;
    {
        std::lock_guard hold(m_scanLock);
        from = m_readFrom;
    }
    const auto duration = static_cast<std::uint32_t>(memory.GetRecordedDuration(from));
    if (Context()) Context()->SetRecordedDuration(duration);
    Tapewell::FireCassetteMemoryEnd(m_common.publicEvents, duration, cleaning, blank);
    // Cleared only after the end event has fired, so a ScanTape called from a listener during that
    // event is still refused.
    std::lock_guard hold(m_scanLock);
    m_reading = false;
    m_readFrom = 0;
}

std::uint32_t TpxVideoDevice::GetRecordedDuration()
{
    return Context() ? Context()->GetRecordedDuration() : 0;
}



int TpxVideoDevice::GetDeviceType()
{
    // The same number makes VideoDeviceFinder look for plug-ins with the two Tpx formats.
    return 1;
}
