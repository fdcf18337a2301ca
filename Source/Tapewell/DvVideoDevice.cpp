/*
 * Drives a DV device through the plug-in's interfaces and turns the plug-in's reports into device
 * calls and listener events. Commands go from the device to its transport context, and from there
 * to the receive object. Reports come back through a hidden window, whose procedure handles them
 * during the plug-in's send or posts them to itself for later. Open creates the preview, the
 * context and the window in that order, and Teardown removes the window first. Without a context
 * most commands do nothing and the state getters return zero. Internal and public listeners are
 * separate lists, and each handler picks which of them hears an event.
 */
#include "DvVideoDevice.h"

#include <ctime>

#include "Capvault/CapvaultCodes.h"
#include "Com/Com.h"
#include "Com/Object.h"
#include "TapewellSettings.h"
#include "Utility/Exceptions.h"

using Varnis::LCapturingEvent;

// ---------------------------------------------------------------- message receiver

namespace {

const char kReceiverName[] = "DvVideoDeviceMessageReceiver::DvVideoDeviceMessageReceiver";

// Null until the constructor has stored the object in the window, so messages that arrive during
// window creation fall through to DefWindowProcW.
DvVideoDeviceMessageReceiver* ReceiverOf(HWND window)
{
    return reinterpret_cast<DvVideoDeviceMessageReceiver*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

} // namespace

// Keeps the address of the device's plug-in pointer, not a copy of the pointer, and needs the
// device's context to exist already, because the calls at the end refresh states held there.
DvVideoDeviceMessageReceiver::DvVideoDeviceMessageReceiver(IBasicDevice** plugin, DvVideoDevice* device)
    : m_plugin(plugin), m_device(device), m_cookie(0)
{
    // A message number of zero counts as failure: Procedure compares against these numbers, and
    // zero would match WM_NULL.
    if (!Tapewell::DeviceEventMessage() || !Tapewell::ReceiverPrivateMessage())
        throw Varnis::InstantiationException(kReceiverName);
    m_receiver = std::make_unique<TapewellMessageReceiver>();
    HWND window = m_receiver->Create(&DvVideoDeviceMessageReceiver::Procedure,
                                     Varnis::LString(u"DvVideoDeviceMessageReceiver"));
    if (!window) throw Varnis::InstantiationException(kReceiverName);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // SetWindowLongPtrW returns the previous value, which is zero for a new window and so looks
    // like a failure; reading the pointer back settles it. The pointer is stored before
    // registering, so an event sent during registration already finds its object.
    if (ReceiverOf(window) != this || !*m_plugin || FAILED((*m_plugin)->RegisterNotifyWindow(window, &m_cookie))) {
        // Throwing from a constructor skips the destructor, while the member window is still
        // destroyed. Clearing the pointer keeps the window's last messages away from this
        // half-built object.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        m_cookie = 0;
        throw Varnis::InstantiationException(kReceiverName);
    }
    // Reads the starting states once, so that they are known without waiting for a first change
    // event.
    m_device->OnTransportStateChanged();
    m_device->OnDeviceKindChanged();
    m_device->OnMediumStateChanged();
}

DvVideoDeviceMessageReceiver::~DvVideoDeviceMessageReceiver()
{
    // Unregisters while the window still exists, so the plug-in does not keep a handle to a
    // destroyed one. A zero cookie means that there is no registration to undo.
    if (m_cookie && *m_plugin) (*m_plugin)->UnregisterNotify(m_cookie);
    m_receiver.reset();
}

std::int32_t DvVideoDeviceMessageReceiver::MapError(std::uint32_t pluginError)
{
    switch (pluginError) {
    case Capvault::kErrorFileExists: return Varnis::TAPEWELL_ERROR_FILE_EXISTS;
    case Capvault::kErrorDiskFull: return Varnis::TAPEWELL_ERROR_DISK_FULL;
    case Capvault::kErrorRemoved: return Varnis::TAPEWELL_ERROR_DEVICE_REMOVED;
    case Capvault::kErrorCopyProtected: return Varnis::TAPEWELL_ERROR_COPY_PROTECTED;
    case Capvault::kErrorSuspending: return Varnis::TAPEWELL_ERROR_SUSPENDING;
    case Capvault::kErrorDateWentBack: return Varnis::TAPEWELL_ERROR_DATE_WENT_BACK;
    // Codes without a case of their own are reported as a general failure, so an unfamiliar number
    // from the plug-in still reaches the listeners as an error.
    default: return Varnis::TAPEWELL_ERROR_FAILURE;
    }
}

LRESULT DvVideoDeviceMessageReceiver::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DvVideoDeviceMessageReceiver* self = ReceiverOf(window);
    if (self && message == Tapewell::DeviceEventMessage()) {
        // For device events wParam is the address of an array of DWORDs whose second element is
        // the event code. A null address is swallowed without reaching the device.
        if (wParam) self->OnEvent(window, reinterpret_cast<const DWORD*>(wParam)[1], lParam);
        return 0;
    }
    if (self && message == Tapewell::ReceiverPrivateMessage()) {
        self->OnPosted(wParam, lParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Runs inside the plug-in's send. Posted events return to the same window under the private
// message, with the event code in wParam, and end up in OnPosted. Handlers that call back into the
// plug-in, such as the capture stop after an error, therefore run once the send is over.
void DvVideoDeviceMessageReceiver::OnEvent(HWND window, std::uint32_t code, LPARAM lParam)
{
    const UINT later = Tapewell::ReceiverPrivateMessage();
    switch (code) {
    case Capvault::kEventFirstFrameWritten: m_device->OnCaptureStarted(); break;
    case Capvault::kEventFileCompleted:
        if (lParam) {
            // The block and its date are the plug-in's until the send returns.
            const auto* block = reinterpret_cast<const Capvault::FileCompletedEvent*>(lParam);
            // Stays 0 when the block carries no date; otherwise mktime reads the fields as local
            // time.
            long date = 0;
            if (block->date) {
                std::tm local = Capvault::FromRecordingDate(*block->date);
                date = static_cast<long>(std::mktime(&local));
            }
            const Varnis::LString path(block->path ? block->path : u"");
            m_device->OnFileCaptured(path, date);
        }
        break;
    case Capvault::kEventFrameCount:
    case Capvault::kEventSecondFrameCount:
        if (lParam) m_device->OnFramesDropped(reinterpret_cast<const Capvault::FrameCountEvent*>(lParam)->dropped);
        break;
    case Capvault::kEventCaptureError:
    case Capvault::kEventStreamSystem:
    case Capvault::kEventStreamFlag:
    case Capvault::kEventScanFailed:
    // OnPosted uses lParam of these events as a plain number, not as an address, so it can outlive
    // the send.
    case Capvault::kEventStreamRunning: PostMessageW(window, later, code, lParam); break;
    // A skipped batch item is posted under the capture error code, so it takes the same path
    // through MapError and OnCaptureError.
    case Capvault::kEventBatchItemSkipped: PostMessageW(window, later, Capvault::kEventCaptureError, lParam); break;
    case Capvault::kEventClosed:
    case Capvault::kEventScanCompleted:
    case Capvault::kEventBatchFinished:
    case Capvault::kEventTransportChanged:
    case Capvault::kEventDeviceKindChanged:
    // OnPosted reads no lParam for these codes, so zero is posted in its place.
    case Capvault::kEventMediumChanged: PostMessageW(window, later, code, 0); break;
    default: break;
    }
}

void DvVideoDeviceMessageReceiver::OnPosted(WPARAM code, LPARAM lParam)
{
    switch (code) {
    case Capvault::kEventCaptureError:
        m_device->OnCaptureError(MapError(static_cast<std::uint32_t>(lParam)));
        break;
    case Capvault::kEventStreamSystem: m_device->OnStreamSystemReported(lParam != 0 ? 1 : 0); break;
    // Folds the value into three: 0 and 1 stay as they are and anything else becomes 2, so 7 is
    // reported as 2.
    case Capvault::kEventStreamFlag: m_device->OnStreamFlagReported(lParam == 0 ? 0 : lParam == 1 ? 1 : 2); break;
    case Capvault::kEventScanFailed: m_device->OnScanFailed(); break;
    case Capvault::kEventScanCompleted: m_device->OnScanCompleted(); break;
    case Capvault::kEventBatchFinished: m_device->OnBatchPieceFinished(); break;
    case Capvault::kEventTransportChanged: m_device->OnTransportStateChanged(); break;
    case Capvault::kEventDeviceKindChanged: m_device->OnDeviceKindChanged(); break;
    case Capvault::kEventMediumChanged: m_device->OnMediumStateChanged(); break;
    case Capvault::kEventStreamRunning: m_device->OnStreamRunningChanged(lParam != 0); break;
    default: break; // the device closing (2) tells the device nothing
    }
}

// ---------------------------------------------------------------- device

DvVideoDevice::DvVideoDevice(IMoniker* moniker)
{
    m_common.Bind(moniker, "DvVideoDevice::DvVideoDevice");
}

DvVideoDevice::~DvVideoDevice()
{
    Teardown();
}

// Serves both the destructor and a failed Open. Each pointer is cleared after its delete, so a
// second run finds nothing left to delete.
void DvVideoDevice::Teardown()
{
    // The window goes first, so that no event reaches a part being deleted.
    delete static_cast<DvVideoDeviceMessageReceiver*>(m_common.receiver);
    m_common.receiver = nullptr;
    delete static_cast<DvVideoDevicePreview*>(m_common.preview);
    m_common.preview = nullptr;
    delete Context();
    m_common.context = nullptr;
}

// Returns false, with the parts already made deleted again, when one of them throws. The context
// has to come before the receiver, whose constructor calls back into this device and would find no
// states to refresh.
bool DvVideoDevice::Open(int is625, int wide, bool preview)
{
    // Kept first: the window's events read the system as soon as it exists.
    m_common.is625 = is625;
    m_common.wide = wide;
    try {
        // A plug-in without a preview still captures: only a caller that
        // wants a picture needs one.
        if (preview || DvVideoDevicePreview::Offered(m_common.plugin))
            m_common.preview = new DvVideoDevicePreview(m_common.plugin, preview);
        m_common.context = new DvTransportContext(m_common.plugin, is625);
        m_common.receiver = new DvVideoDeviceMessageReceiver(&m_common.plugin, this);
    } catch (...) {
        Teardown();
        return false;
    }
    // The plug-in learns the transport, the cassette and the device kind
    // only by polling, and refuses scans and captures while they are not
    // known: it polls for as long as the device is open. Its changes reach
    // the window made above.
    Discaro::Com::Ptr<IBasicDeviceControl> control;
    // This interface and the decoder below are optional: a plug-in without them still opens.
    if (SUCCEEDED(m_common.plugin->QueryInterface(IID_IBasicDeviceControl, control.OutVoid())) && control)
        control->SetStatusPolingEnable(1);
    const std::uint32_t quality = Tapewell::ReadSetting(Tapewell::kSettingsKey, u"DecodeQuality").value_or(0);
    Discaro::Com::Ptr<IDVPluginOriginal> decoder;
    // Settings 0 to 2 become 1000 to 1002. A missing setting counts as 0 and a larger one falls
    // back to it, so both 0 and 7 give 1000.
    if (SUCCEEDED(m_common.plugin->QueryInterface(IID_IDVPluginOriginal, decoder.OutVoid())) && decoder)
        decoder->SetVideoDecodeSize(static_cast<LONG>(1000 + (quality <= 2 ? quality : 0)), 0);
    // The date stop stays on unless the setting exists and is 0: an absent value does not compare
    // equal to 0.
    if (Tapewell::ReadSetting(Tapewell::kSettingsKey, u"RecDateStop") == 0u) m_dateStop = false;
    return true;
}

// The transport commands from here on are dropped silently while there is no context.
void DvVideoDevice::Play()
{
    if (Context()) Context()->Play();
}
void DvVideoDevice::Stop()
{
    if (Context()) Context()->Stop();
}
void DvVideoDevice::Pause()
{
    if (Context()) Context()->Pause();
}
void DvVideoDevice::FastForward()
{
    if (Context()) Context()->FastForward();
}
void DvVideoDevice::Rewind()
{
    if (Context()) Context()->Rewind();
}
void DvVideoDevice::StepForward()
{
    if (Context()) Context()->StepForward();
}
void DvVideoDevice::StepReverse()
{
    if (Context()) Context()->StepReverse();
}

// The folder is kept by the receive object, so one given before Open is lost.
void DvVideoDevice::SetCaptureFolder(const Varnis::LFolder& folder)
{
    if (Context()) Context()->Receive().SetCaptureFolder(folder);
}


int DvVideoDevice::GetTransportState()
{
    return Context() ? Context()->GetStateId() : 0;
}

int DvVideoDevice::GetMediumState()
{
    return Context() ? Context()->GetMediumState() : 0;
}

int DvVideoDevice::GetDeviceKind()
{
    return Context() ? Context()->GetDeviceKind() : 0;
}

void DvVideoDevice::StartCapture(bool automatic)
{
    if (Context()) Context()->StartCapture(automatic, m_dateStop);
}

void DvVideoDevice::StopCapture()
{
    if (Context()) Context()->StopCapture();
}

// Errors outside a capture are dropped. The automatic flag is read before the stop, so that it
// describes the capture that failed; it sends the error to the internal listeners for an automatic
// capture and to the public ones for a manual one.
void DvVideoDevice::OnCaptureError(std::int32_t error)
{
    if (!Context() || !Context()->IsCapturing()) return;
    const bool automatic = Context()->IsAutomatic();
    StopCapture();
    Tapewell::FireCaptureError(automatic ? m_common.internalEvents : m_common.publicEvents, error);
}

void DvVideoDevice::OnTransportStateChanged()
{
    if (!Context()) return;
    // A manual capture is of what plays: leaving play ends it.
    if (Context()->IsCapturing() && !Context()->IsAutomatic() && Context()->GetStateId() == kStatePlay)
        OnCaptureError(Varnis::TAPEWELL_ERROR_TRANSPORT_LEFT_PLAY);
    // Has to follow the check above: until this refresh the context still gives the state being
    // left, so play found there means the tape has just left it.
    Context()->RefreshTransportState();
    // Observers are told after the refresh, so they read the new state. The code says what
    // changed: 2 the transport, 3 the medium, 4 the device kind, 5 and 6 the stream running or
    // stopped.
    m_common.observers.NotifyCode(2);
}

void DvVideoDevice::OnMediumStateChanged()
{
    if (!Context()) return;
    Context()->RefreshMediumState();
    m_common.observers.NotifyCode(3);
}

void DvVideoDevice::OnDeviceKindChanged()
{
    if (!Context()) return;
    Context()->RefreshDeviceKind();
    m_common.observers.NotifyCode(4);
}

void DvVideoDevice::OnStreamRunningChanged(bool running)
{
    if (Context()) Context()->SetStreamRunning(running);
    m_common.observers.NotifyCode(running ? 5 : 6);
}




// Both listener lists get the file, but only the public one learns of a forced division.
// CaptureBatchPiece sets that flag and the first file uses it up: if one piece gives two files,
// the second is reported with false.
void DvVideoDevice::OnFileCaptured(const Varnis::LString& path, const long& recordingDate)
{
    Tapewell::FireFileCaptured(m_common.internalEvents, path, recordingDate, false);
    Tapewell::FireFileCaptured(m_common.publicEvents, path, recordingDate, m_forceDividing.load());
    m_forceDividing = false;
}

void DvVideoDevice::GetTimecode(Varnis::LTimecode& timecode)
{
    if (Context()) Context()->ReadTimecode(timecode);
}

// True means that the scan was requested; its outcome arrives later as OnScanCompleted or
// OnScanFailed. With the date stop on, a whole-tape scan sends 0x21 and the other kind 0x32.
bool DvVideoDevice::ScanTape(bool wholeTape)
{
    Discaro::Com::Ptr<IMediaInformation> information;
    if (FAILED(m_common.plugin->QueryInterface(IID_IMediaInformation, information.OutVoid())) || !information)
        return false;
    // 0x01 rewinds first; 0x10 winds back to where the scan began; 0x20
    // stops a scene where the recording date goes back.
    information->ScanTape((wholeTape ? 0x01u : 0x12u) | (m_dateStop ? 0x20u : 0u));
    return true;
}

void DvVideoDevice::ScanAbort()
{
    Discaro::Com::Ptr<IMediaInformation> information;
    if (FAILED(m_common.plugin->QueryInterface(IID_IMediaInformation, information.OutVoid())) || !information)
        return;
    information->ScanAbort();
    // Has the plain capture graph built again after the scan, as OnScanCompleted does, so that a
    // later capture finds it in place.
    if (Context()) Context()->Receive().RecreateGraph();
}

// Asks for the number of scenes first, then fetches them into an array of that size. A tape
// without scenes is a success with an empty list; false leaves the duration at 0 and the list
// empty.
bool DvVideoDevice::ReadScanResults(std::uint32_t& durationMs, std::vector<ScanSegment>& segments)
{
    durationMs = 0;
    segments.clear();
    Discaro::Com::Ptr<IMediaInformation> information;
    if (FAILED(m_common.plugin->QueryInterface(IID_IMediaInformation, information.OutVoid())) || !information)
        return false;
    bool ok = false;
    DWORD count = 0;
    if (SUCCEEDED(information->GetRecInfoCount(&count))) {
        if (count == 0) {
            ok = true;
        } else if (auto** records = static_cast<IMediaRecInfo**>(CoTaskMemAlloc(count * sizeof(IMediaRecInfo*)))) {
            DWORD fetched = 0;
            information->GetRecInfo(count, records, &fetched);
            // Each scene counts ten frames beyond its duration.
            const std::uint32_t margin = m_common.is625 ? 400 : 334;
            // Bounded by both numbers, so that neither an unfilled entry nor one past the array is
            // read.
            for (DWORD i = 0; i < fetched && i < count; ++i) {
                DWORD duration = 0, start = 0, end = 0;
                records[i]->GetRecDuration(&duration);
                records[i]->GetRecPoint(&start, &end);
                segments.push_back(ScanSegment{start, end, duration, 0});
                durationMs += duration + margin;
                // The caller owns a reference to each fetched record, apart from the array's
                // memory, which is freed after the loop.
                records[i]->Release();
            }
            CoTaskMemFree(records);
            ok = true;
        }
    }
    return ok;
}

void DvVideoDevice::OnScanCompleted()
{
    std::uint32_t duration = 0;
    std::vector<ScanSegment> segments;
    if (ReadScanResults(duration, segments) && Context()) {
        Context()->SetScanResults(duration, segments);
        Context()->Receive().RecreateGraph();
    }
    // Sent even when the results could not be read, with 0 and 0 as in OnScanFailed, so a listener
    // waiting for the end is not left hanging.
    Tapewell::FireScanEnd(m_common.publicEvents, duration, static_cast<std::uint32_t>(segments.size()));
}

void DvVideoDevice::OnScanFailed()
{
    Tapewell::FireScanEnd(m_common.publicEvents, 0, 0);
}

void DvVideoDevice::NotifyBatchPieceEnd(bool aborted)
{
    Tapewell::FireBatchPieceEnd(m_common.publicEvents, aborted);
}

// The plug-in's own report goes to the internal listeners only; the public ones hear of a piece's
// end through NotifyBatchPieceEnd.
void DvVideoDevice::OnBatchPieceFinished()
{
    Tapewell::FireBatchPieceEnd(m_common.internalEvents, false);
}

std::uint32_t DvVideoDevice::GetRecordedDuration()
{
    return Context() ? Context()->GetRecordedDuration() : 0;
}

bool DvVideoDevice::StartBatchMode()
{
    return Context() && Context()->StartBatchMode(m_dateStop);
}

bool DvVideoDevice::CaptureBatchPiece(std::uint32_t startAtn, std::uint32_t endAtn, bool forceDividing)
{
    if (!Context()) return false;
    // Set before the capture starts, because the file event that reads it can arrive as soon as
    // the piece runs.
    m_forceDividing = forceDividing;
    return Context()->Receive().CaptureBatchPiece(startAtn, endAtn);
}

void DvVideoDevice::AbortBatchPiece()
{
    // Cleared before the abort, so that a file completed by it is not reported as a forced
    // division.
    m_forceDividing = false;
    if (Context()) Context()->AbortBatchPiece();
}



// A reference cannot say "none", so a missing context throws here instead of giving an empty
// answer. The reference is obtained from the context and must not be kept beyond Teardown.
std::vector<ScanSegment>& DvVideoDevice::GetScanResults()
{
    if (!Context()) throw Varnis::NullPointerException("DvVideoDevice::GetScanResults()");
    return Context()->GetScanResults();
}

// Returns to the plain capture graph after StartBatchMode had the advanced one built.
void DvVideoDevice::EndBatchMode()
{
    if (Context()) Context()->Receive().RecreateGraph();
}

// Passes the error straight to the public listeners; unlike OnCaptureError it neither checks for a
// running capture nor stops one.
void DvVideoDevice::NotifyCaptureError(std::int32_t error)
{
    Tapewell::FireCaptureError(m_common.publicEvents, error);
}

int DvVideoDevice::GetDeviceType()
{
    return 0;
}

void DvVideoDevice::SetCaptureFormat(int mode, std::uint32_t mpegBitRate)
{
    if (Context()) Context()->Receive().SetCaptureFormat(mode, mpegBitRate);
}

void DvVideoDevice::OnFramesDropped(std::uint32_t count)
{
    Tapewell::FireFramesDropped(m_common.publicEvents, count);
}
