/*
 * Passes an application's transport, preview and capture requests to the one connected tape
 * device, and runs automatic and batch captures on top of it. Connect creates the device; requests
 * then reach it under the manager's monitor and do nothing, or answer with a default, when none is
 * connected. Plug-in arrivals and removals come in through a message window and go out to
 * observers as codes 0 and 1. The monitor guards the device and the batch, m_autoLock the
 * automatic capture and the list of started captures, and m_pinLock the count that holds off
 * deletion of the device. Where both are needed, the monitor is taken before m_autoLock.
 */
#include "VideoDeviceManager.h"

#include "AutoCapturing.h"
#include "BatchCapturing.h"
#include "Com/Com.h"
#include "DvVideoDevice.h"
#include "TpxVideoDevice.h"
#include "TapewellSettings.h"
#include "Utility/Exceptions.h"

using Varnis::LCapturingEvent;

// ---------------------------------------------------------------- factory

VideoDevice* CreateVideoDevice(int deviceType)
{
    // Type 0 makes a DV device and 1 a Tapex device; another type, an empty search and an
    // exception all give null. The device is constructed while the finder that supplied the
    // moniker still exists.
    try {
        VideoDeviceFinder finder(deviceType);
        if (!finder.Find()) return nullptr;
        if (deviceType == 0) return new DvVideoDevice(finder.GetMoniker());
        if (deviceType == 1) return new TpxVideoDevice(finder.GetMoniker());
    } catch (...) {
        // A failed lookup or a device that cannot bind: no device.
    }
    return nullptr;
}

namespace Varnis {

ILVideoDeviceManager* CreateVideoDeviceManager()
{
    // No exception leaves this function: the caller gets null instead, and ends a manager it did
    // get with Release, which deletes it.
    try {
        return new VideoDeviceManager();
    } catch (...) {
        return nullptr;
    }
}

} // namespace Varnis

// ---------------------------------------------------------------- plug-in events

namespace {

const char kPnPName[] = "VideoDevicePnPEventReceiver::VideoDevicePnPEventReceiver";

// Gives null until the constructor below has stored the manager in the window, and again once a
// failed construction has cleared it; Procedure then leaves messages to the default handling.
VideoDeviceManager* ManagerOf(HWND window)
{
    return reinterpret_cast<VideoDeviceManager*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

} // namespace

VideoDevicePnPEventReceiver::VideoDevicePnPEventReceiver(VideoDeviceManager* manager)
    : m_manager(manager), m_events(nullptr), m_cookie(0)
{
    // Both message numbers must be non-zero, as Procedure compares incoming messages with them and
    // 0 is WM_NULL.
    if (!Tapewell::PluginEventMessage() || !Tapewell::PnPReceiverMessage())
        throw Varnis::InstantiationException(kPnPName);
    m_receiver = std::make_unique<TapewellMessageReceiver>();
    HWND window =
        m_receiver->Create(&VideoDevicePnPEventReceiver::Procedure, Varnis::LString(u"VideoDevicePnPEventReceiver"));
    if (!window) throw Varnis::InstantiationException(kPnPName);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m_manager));
    // SetWindowLongPtrW returns the previous value, which is 0 for a new window and so looks like
    // a failure. Reading the pointer back settles whether it was stored.
    bool ok = ManagerOf(window) == m_manager &&
              SUCCEEDED(CoCreateInstance(CLSID_DeviceEventManager, nullptr, CLSCTX_INPROC_SERVER, IID_IDeviceEventManager,
                                         reinterpret_cast<void**>(&m_events))) &&
              m_events;
    if (ok) {
        auto* functions = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
        ok = functions != nullptr;
        if (ok) {
            functions[0] = Capvault::kFunctionPluginEvents;
            // The array is needed only for this call and is freed whether or not the registration
            // succeeds. Start follows only when it did.
            ok = SUCCEEDED(m_events->RegisterWindow(window, 1, functions, &m_cookie));
            CoTaskMemFree(functions);
        }
        ok = ok && SUCCEEDED(m_events->Start());
    }
    if (!ok) {
        // A constructor that throws gets no destructor call, so the cleanup is done here. The
        // window loses its manager first, so a message that arrives during the cleanup cannot
        // reach it.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        Release();
        throw Varnis::InstantiationException(kPnPName);
    }
}

VideoDevicePnPEventReceiver::~VideoDevicePnPEventReceiver()
{
    Release();
}

void VideoDevicePnPEventReceiver::Release()
{
    // The window is unregistered while it still exists, and the event manager is released last
    // because Unregister needs it. Each member is cleared afterwards, so a partly built receiver
    // or a second call is handled too.
    if (m_events && m_cookie) m_events->Unregister(m_cookie);
    m_cookie = 0;
    m_receiver.reset();
    if (m_events) m_events->Release();
    m_events = nullptr;
}

LRESULT VideoDevicePnPEventReceiver::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    VideoDeviceManager* manager = ManagerOf(window);
    if (manager && message == Tapewell::PluginEventMessage()) {
        // The block is the sender's: read inside the send, act after it.
        const DWORD code = wParam ? reinterpret_cast<const DWORD*>(wParam)[1] : 0;
        // The work is posted to the same window rather than done here, so the sender is not held
        // up by the observers. The code travels in wParam, so nothing in the sender's block is
        // needed later.
        if (lParam == 0 &&
            (code == Capvault::kPluginArrived || code == Capvault::kPluginArrivedAgain ||
             code == Capvault::kPluginRemoved))
            PostMessageW(window, Tapewell::PnPReceiverMessage(), code, 0);
        return 0;
    }
    if (manager && message == Tapewell::PnPReceiverMessage()) {
        // Only three codes are ever posted above, so whatever is not a removal is one of the two
        // arrival codes.
        if (wParam == Capvault::kPluginRemoved)
            manager->OnDeviceRemoved();
        else
            manager->OnDeviceArrived();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// ---------------------------------------------------------------- manager

VideoDeviceManager::VideoDeviceManager() = default;

VideoDeviceManager::~VideoDeviceManager()
{
    // Callers should stop both captures first; what still runs is stopped
    // here and waited for, as it calls the manager until its end.
    std::shared_ptr<AutoCapturing> automatic;
    {
        // Only the reference is copied under the lock. Abort runs without it, because a run that
        // is ending needs the same lock in ForgetAutoCapturing.
        std::lock_guard hold(m_autoLock);
        automatic = m_auto;
    }
    if (automatic) automatic->Abort();
    {
        SKSynchronized hold(this);
        if (m_batch) AbortBatch();
    }
    std::vector<Running> running;
    {
        std::lock_guard hold(m_autoLock);
        // The list is moved out so that the wait below holds neither m_autoLock nor the monitor; a
        // capture that is finishing may need both, as in EndAutoCapturing.
        running.swap(m_running);
    }
    for (const Running& r : running) WaitForSingleObject(r.finished, INFINITE);
    // The receiver's window is gone before the device, so no handler meets
    // a deleted one; the device's own window thread ends with the device.
    m_receiver.reset();
    DeleteDevice();
    m_observers.deleteObservers();
    // Only now can no notification still be on its way to a capture
    // thread's observer: the objects go last.
    running.clear();
    automatic.reset();
}

void VideoDeviceManager::KeepRunning(std::shared_ptr<void> owner, HANDLE finished)
{
    // The untyped owner lets automatic and batch captures share one list. It keeps the capture
    // object alive after m_auto or m_batch has let go of it, until the destructor has waited for
    // its event.
    std::lock_guard hold(m_autoLock);
    m_running.push_back(Running{std::move(owner), finished});
}

void VideoDeviceManager::Release()
{
    delete this;
}

void VideoDeviceManager::DeleteDevice()
{
    // The member is cleared before the monitor is given up, so other threads see no device from
    // then on and only this call deletes it.
    SKSynchronized hold(this);
    VideoDevice* device = m_device;
    m_device = nullptr;
    m_connected = false;
    if (!device) return;
    // Deleting a device ends its window thread, whose handlers may be
    // waiting for the monitor: it is given up meanwhile.
    SKSynchronized release(this, true);
    {
        std::unique_lock pins(m_pinLock);
        // A thread in WaitForDeliveries still uses the device without the monitor; deletion waits
        // until the last such pin is gone.
        m_unpinned.wait(pins, [this] { return m_pins == 0; });
    }
    delete device;
}

void VideoDeviceManager::WaitForDeliveries(SKObserver* observer, SKSafeEventListener<LCapturingEvent>* listener)
{
    // Called with the monitor held. The pin is taken before the monitor is given up, so
    // DeleteDevice on another thread may clear m_device meanwhile but cannot delete the object.
    // The local pointer therefore stays valid through the wait. Giving the monitor up lets a
    // delivery that needs it finish.
    VideoDevice* device = m_device;
    if (!device) return;
    {
        std::lock_guard pins(m_pinLock);
        ++m_pins;
    }
    SKSynchronized release(this, true);
    device->WaitForDeliveries(observer, listener);
    {
        std::lock_guard pins(m_pinLock);
        --m_pins;
    }
    m_unpinned.notify_all();
}

bool VideoDeviceManager::Connect(const Varnis::LFolder& folder, const Varnis::LWindow* previewWindow,
                                 const Varnis::LRect* previewRect, int deviceType, bool is625, bool wide,
                                 SKObserver* observer)
{
    // The receiver is made on the first connect and kept by Disconnect, so arrivals and removals
    // are still reported while no device is connected.
    if (!m_receiver) {
        try {
            m_receiver = std::make_unique<VideoDevicePnPEventReceiver>(this);
        } catch (...) {
            return false;
        }
        m_observers.addObserver(observer);
    }
    SKSynchronized hold(this);
    // The monitor is given up while a device is deleted: another Connect
    // may have slipped in.
    do DeleteDevice();
    while (m_device);
    m_device = CreateVideoDevice(deviceType);
    if (!m_device) return false;
    m_connected = true;
    // The observer is added before Open, so codes the device reports while opening reach it as
    // well.
    if (observer) m_device->AddObserver(observer);
    if (!m_device->Open(is625 ? 1 : 0, wide ? 1 : 0, previewWindow != nullptr)) {
        DeleteDevice();
        return false;
    }
    m_device->SetCaptureFolder(folder);
    // A preview needs both the window and the rectangle; with either missing the device is muted
    // instead.
    if (previewWindow && previewRect)
        m_device->SetPreview(*previewWindow, *previewRect);
    else
        m_device->SetVolume(0);
    return true;
}

void VideoDeviceManager::Disconnect()
{
    DeleteDevice();
}

// The lock is declared in the calling function's own scope and lasts to its end, so the macro fits
// once in a function. A result of the forwarded call is dropped, as with ScanTape.
#define FORWARD(call)                                                                                                  \
    SKSynchronized hold(this);                                                                                         \
    if (Connected()) m_device->call

void VideoDeviceManager::Play()
{
    FORWARD(Play());
}
void VideoDeviceManager::Stop()
{
    FORWARD(Stop());
}
void VideoDeviceManager::Pause()
{
    FORWARD(Pause());
}
void VideoDeviceManager::FastForward()
{
    FORWARD(FastForward());
}
void VideoDeviceManager::Rewind()
{
    FORWARD(Rewind());
}
void VideoDeviceManager::StepForward()
{
    FORWARD(StepForward());
}
void VideoDeviceManager::StepReverse()
{
    FORWARD(StepReverse());
}
void VideoDeviceManager::SetCaptureFolder(const Varnis::LFolder& folder)
{
    FORWARD(SetCaptureFolder(folder));
}
void VideoDeviceManager::StopCapture()
{
    FORWARD(StopCapture());
}
void VideoDeviceManager::AddCapturingEventListener(SKSafeEventListener<LCapturingEvent>* listener)
{
    FORWARD(AddCapturingEventListener(listener, false));
}
// The caller may delete the listener once this returns: no event still on
// its way to it from another thread is left.
void VideoDeviceManager::RemoveCapturingEventListener(SKSafeEventListener<LCapturingEvent>* listener)
{
    SKSynchronized hold(this);
    // The listener is removed before the wait, so no new event can start on its way to it while
    // the old ones drain.
    if (Connected()) m_device->RemoveCapturingEventListener(listener, false);
    WaitForDeliveries(nullptr, listener);
}
void VideoDeviceManager::GetTimecode(Varnis::LTimecode& timecode)
{
    FORWARD(GetTimecode(timecode));
}
void VideoDeviceManager::ScanTape(bool wholeTape)
{
    FORWARD(ScanTape(wholeTape));
}
void VideoDeviceManager::ScanAbort()
{
    FORWARD(ScanAbort());
}

#undef FORWARD

bool VideoDeviceManager::SetPreview(const Varnis::LWindow& owner, const Varnis::LRect& rect)
{
    SKSynchronized hold(this);
    return Connected() && m_device->SetPreview(owner, rect);
}

int VideoDeviceManager::GetTransportState()
{
    SKSynchronized hold(this);
    // 0 is kStateUnknown; the two getters below likewise use their "unknown" value when there is
    // no device.
    return Connected() ? m_device->GetTransportState() : 0;
}

int VideoDeviceManager::GetMediumState()
{
    SKSynchronized hold(this);
    return Connected() ? m_device->GetMediumState() : 0;
}

int VideoDeviceManager::GetDeviceKind()
{
    SKSynchronized hold(this);
    return Connected() ? m_device->GetDeviceKind() : 0;
}

bool VideoDeviceManager::IsConnected()
{
    // Read without the monitor, so it answers at once even while another thread holds that for a
    // long call.
    return m_connected.load();
}

void VideoDeviceManager::SetCaptureMode(int mode, unsigned long mpegBitRate)
{
    // The values are only stored here; StartCaptureWith hands them to the device, so a change
    // takes effect with the next capture started.
    m_captureMode = mode;
    m_mpegBitRate = static_cast<std::uint32_t>(mpegBitRate);
}

bool VideoDeviceManager::StartCaptureWith(bool automatic)
{
    SKSynchronized hold(this);
    if (!Connected()) return false;
    m_device->SetCaptureFormat(m_captureMode.load(), m_mpegBitRate.load());
    // StartCapture returns nothing, so true means that a connected device was asked to start, not
    // that recording is under way.
    m_device->StartCapture(automatic);
    return true;
}

bool VideoDeviceManager::StartCapture()
{
    return StartCaptureWith(false);
}

// ---------------------------------------------------------------- observers

void VideoDeviceManager::AddObserver(SKObserver* observer)
{
    // The manager's own list carries codes 0 and 1 and the device's list codes 2 to 10, so an
    // observer has to be in both to hear everything.
    m_observers.addObserver(observer);
    SKSynchronized hold(this);
    if (Connected()) m_device->AddObserver(observer);
}

// As the listener's removal: the caller may delete the observer on return.
void VideoDeviceManager::RemoveObserver(SKObserver* observer)
{
    // This wait comes before the monitor is taken, so a notification whose observer needs the
    // monitor can still finish.
    m_observers.deleteObserverAndWait(observer);
    SKSynchronized hold(this);
    if (Connected()) m_device->RemoveObserver(observer);
    WaitForDeliveries(observer, nullptr);
}

void VideoDeviceManager::AddObserverBoth(SKObserver* observer)
{
    // Unlike AddObserver, this holds the monitor across both lists and asks only whether a device
    // exists, not whether it is still connected.
    SKSynchronized hold(this);
    m_observers.addObserver(observer);
    if (m_device) m_device->AddObserver(observer);
}

void VideoDeviceManager::RemoveObserverBoth(SKObserver* observer)
{
    SKSynchronized hold(this);
    // Does not wait for notifications already under way, so the observer must stay alive beyond
    // this call. Captures held in m_running do, until the destructor.
    m_observers.deleteObserver(observer);
    if (m_device) m_device->RemoveObserver(observer);
}

void VideoDeviceManager::AddInternalListener(SKSafeEventListener<LCapturingEvent>* listener)
{
    SKSynchronized hold(this);
    // The flag true selects the device's internal event list, which is separate from the one
    // public listeners join.
    if (m_device) m_device->AddCapturingEventListener(listener, true);
}

void VideoDeviceManager::RemoveInternalListener(SKSafeEventListener<LCapturingEvent>* listener)
{
    SKSynchronized hold(this);
    if (m_device) m_device->RemoveCapturingEventListener(listener, true);
}

void VideoDeviceManager::OnDeviceArrived()
{
    m_observers.NotifyCode(0);
}

void VideoDeviceManager::OnDeviceRemoved()
{
    {
        // Under the monitor, so that a Connect or Disconnect on another
        // thread cannot delete the device while its list is emptied.
        SKSynchronized hold(this);
        // After a removal the device object stays until the next Connect, Disconnect or
        // destruction. Clearing m_connected stops requests from reaching it, while the reports
        // below still do, as they test only m_device.
        if (m_device) m_device->RemoveAllObservers();
        m_connected = false;
    }
    // Sent after the monitor is released, so an observer may wait for a thread that needs it.
    m_observers.NotifyCode(1);
}

// ---------------------------------------------------------------- reports of the capture threads

void VideoDeviceManager::ReportProgress(std::uint32_t done, std::uint32_t total)
{
    SKSynchronized hold(this);
    if (m_device) m_device->NotifyProgress(done, total);
}

bool VideoDeviceManager::CaptureBatchPiece(std::uint32_t startAtn, std::uint32_t endAtn, bool forceDividing)
{
    SKSynchronized hold(this);
    // Only type 0, the DV device, takes batch pieces; false also covers the case of no device.
    return m_device && m_device->GetDeviceType() == 0 && m_device->CaptureBatchPiece(startAtn, endAtn, forceDividing);
}

void VideoDeviceManager::ReportBatchPieceEnd(bool aborted)
{
    SKSynchronized hold(this);
    if (m_device) m_device->NotifyBatchPieceEnd(aborted);
}

void VideoDeviceManager::ReportCaptureError(std::int32_t error)
{
    SKSynchronized hold(this);
    if (m_device) m_device->NotifyCaptureError(error);
}

std::uint32_t VideoDeviceManager::RecordedDuration()
{
    SKSynchronized hold(this);
    return m_device ? m_device->GetRecordedDuration() : 0;
}

// ---------------------------------------------------------------- automatic capture

bool VideoDeviceManager::StartAutoCapturing(bool rewindFirst)
{
    {
        std::lock_guard hold(m_autoLock);
        // An early answer that spares the wait for the monitor. It is not binding, as m_autoLock
        // is dropped again, so the test is repeated where m_auto is set.
        if (m_auto) return false;
    }
    SKSynchronized hold(this);
    if (!Connected()) return false;
    try {
        auto capture = std::make_shared<AutoCapturing>(*this, m_device->GetVideoSystem());
        {
            std::lock_guard record(m_autoLock);
            if (m_auto) return false; // another caller won the race
            m_auto = capture;
        }
        // Listed before Start, so the destructor finds the event of any run that got going.
        KeepRunning(capture, capture->Finished());
        if (capture->Start(rewindFirst)) return true;
        // Without this a failed start would leave m_auto set, and each later attempt would be
        // refused.
        ForgetAutoCapturing(capture.get());
    } catch (...) {
        // Events or observer could not be made: no automatic capture.
    }
    return false;
}

void VideoDeviceManager::StopAutoCapturing()
{
    std::shared_ptr<AutoCapturing> capture;
    {
        std::lock_guard hold(m_autoLock);
        capture = m_auto;
    }
    // The reference keeps the object for the abort even when the run ends
    // meanwhile.
    if (capture) capture->Abort();
}

void VideoDeviceManager::ForgetAutoCapturing(AutoCapturing* capture)
{
    std::lock_guard hold(m_autoLock);
    // The comparison keeps a run that ends late from clearing a newer one that has taken its
    // place.
    if (m_auto.get() == capture) m_auto.reset();
}

void VideoDeviceManager::EndAutoCapturing(AutoCapturing* capture, LCapturingEvent::CAPTURING_COMPLETE_CAUSE cause)
{
    SKSynchronized hold(this);
    // Forgotten before the completion event goes out, so a listener that reacts by starting
    // another automatic capture is not refused for the old one.
    ForgetAutoCapturing(capture);
    if (m_device) m_device->NotifyCaptureComplete(cause);
}

// ---------------------------------------------------------------- batch capture

void VideoDeviceManager::AbortBatch()
{
    // Needs m_batch set and the monitor held. Dropping the reference does not destroy the object,
    // since m_running holds another.
    m_batch->Abort();
    m_batch.reset();
}

bool VideoDeviceManager::StartBatchCapturing(unsigned long pieceSeconds)
{
    if (pieceSeconds == 0) return false;
    SKSynchronized hold(this);
    if (!Connected() || m_device->GetDeviceType() != 0) return false;
    // A new batch replaces one still present instead of being refused, unlike an automatic
    // capture.
    if (m_batch) AbortBatch();
    try {
        auto batch = std::make_shared<BatchCapturing>(*this, m_device->GetVideoSystem(),
                                                      static_cast<std::uint32_t>(pieceSeconds),
                                                      m_device->GetScanResults(), Tapewell::MaxRecordingMinutes());
        KeepRunning(batch, batch->Finished());
        if (!batch->Start()) return false;
        // Set only after a successful start. The monitor is held throughout, so a piece requested
        // from another thread through CaptureBatchPiece waits until this function returns.
        m_batch = batch;
    } catch (...) {
        return false;
    }
    return m_device->StartBatchMode();
}

int VideoDeviceManager::CaptureNextBatchItem()
{
    SKSynchronized hold(this);
    if (!Connected() || !m_batch) return 1;
    if (m_device->GetDeviceType() != 0) return 1;
    // Answer 2 drops the batch without aborting it and ends batch mode. Answer 1 aborts the
    // current piece and the batch; the nested call can take the monitor again on this thread.
    // Other answers leave the batch in place for the next call. The caller also gets 1 when there
    // is no batch or no DV device.
    const int answer = m_batch->Next();
    if (answer == 2) {
        m_batch.reset();
        m_device->EndBatchMode();
    } else if (answer == 1) {
        StopBatchCapturing();
    }
    return answer;
}

void VideoDeviceManager::StopBatchCapturing()
{
    SKSynchronized hold(this);
    if (!Connected() || !m_batch || m_device->GetDeviceType() != 0) return;
    // The device gives up its current piece first, then the batch is aborted, and batch mode ends
    // last. With no batch the test above returns early, so a repeated stop does nothing.
    m_device->AbortBatchPiece();
    AbortBatch();
    m_device->EndBatchMode();
}
