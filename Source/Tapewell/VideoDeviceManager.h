#pragma once
// The device manager: a locked front over at most one device, its observer
// list, the two capture threads and the hidden window that hears plug-in
// devices arrive and leave.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "CapturingHost.h"
#include "Capvault/CapvaultFramework.h"
#include "ILVideoDeviceManager.h"
#include "Pfsrc/SKSync.h"
#include "TapewellMessageReceiver.h"
#include "VideoDevice.h"

class AutoCapturing;
class BatchCapturing;
class VideoDeviceManager;

// Builds the device of a type (0 DV; Tapex devices are not built here), or
// null when no plug-in offers one or building it fails.
VideoDevice* CreateVideoDevice(int deviceType);

class VideoDevicePnPEventReceiver {
public:
    // Varnis::InstantiationException
    // "VideoDevicePnPEventReceiver::VideoDevicePnPEventReceiver".
    explicit VideoDevicePnPEventReceiver(VideoDeviceManager* manager);
    ~VideoDevicePnPEventReceiver();
    VideoDevicePnPEventReceiver(const VideoDevicePnPEventReceiver&) = delete;
    VideoDevicePnPEventReceiver& operator=(const VideoDevicePnPEventReceiver&) = delete;

private:
    static LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Release();

    VideoDeviceManager* m_manager;
    IDeviceEventManager* m_events;
    std::unique_ptr<TapewellMessageReceiver> m_receiver;
    DWORD m_cookie;
};

class VideoDeviceManager final : public CapturingHost, public virtual SKSyncObject {
public:
    VideoDeviceManager();
    ~VideoDeviceManager() override;

    void Release() override;
    bool Connect(const Varnis::LFolder& folder, const Varnis::LWindow* previewWindow, const Varnis::LRect* previewRect,
                 int deviceType, bool is625, bool wide, SKObserver* observer) override;
    void Disconnect() override;
    void Play() override;
    void Stop() override;
    void Pause() override;
    void FastForward() override;
    void Rewind() override;
    void StepForward() override;
    void StepReverse() override;
    void SetCaptureFolder(const Varnis::LFolder& folder) override;
    bool SetPreview(const Varnis::LWindow& owner, const Varnis::LRect& rect) override;
    int GetTransportState() override;
    int GetMediumState() override;
    int GetDeviceKind() override;
    bool StartCapture() override;
    void StopCapture() override;
    bool StartAutoCapturing(bool rewindFirst) override;
    void StopAutoCapturing() override;
    void AddObserver(SKObserver* observer) override;
    void RemoveObserver(SKObserver* observer) override;
    void AddCapturingEventListener(SKSafeEventListener<Varnis::LCapturingEvent>* listener) override;
    void RemoveCapturingEventListener(SKSafeEventListener<Varnis::LCapturingEvent>* listener) override;
    void GetTimecode(Varnis::LTimecode& timecode) override;
    void ScanTape(bool wholeTape) override;
    void ScanAbort() override;
    bool IsConnected() override;
    bool StartBatchCapturing(unsigned long pieceSeconds) override;
    int CaptureNextBatchItem() override;
    void StopBatchCapturing() override;
    void SetCaptureMode(int mode, unsigned long mpegBitRate) override;

    // What the capture threads use (CapturingHost.h).
    void AddObserverBoth(SKObserver* observer) override;
    void RemoveObserverBoth(SKObserver* observer) override;
    void AddInternalListener(SKSafeEventListener<Varnis::LCapturingEvent>* listener) override;
    void RemoveInternalListener(SKSafeEventListener<Varnis::LCapturingEvent>* listener) override;
    bool StartCaptureWith(bool automatic) override;
    void EndAutoCapturing(AutoCapturing* capture, Varnis::LCapturingEvent::CAPTURING_COMPLETE_CAUSE cause) override;
    void ForgetAutoCapturing(AutoCapturing* capture) override;
    void ReportProgress(std::uint32_t done, std::uint32_t total) override;
    bool CaptureBatchPiece(std::uint32_t startAtn, std::uint32_t endAtn, bool forceDividing) override;
    void ReportBatchPieceEnd(bool aborted) override;
    void ReportCaptureError(std::int32_t error) override;
    std::uint32_t RecordedDuration() override;

    // The plug-in event receiver's two handlers.
    void OnDeviceArrived();
    void OnDeviceRemoved();

private:
    bool Connected() const { return m_connected.load() && m_device; }
    // Forgets the device and deletes it with the monitor given up.
    void DeleteDevice();
    // Aborts a batch under the monitor and forgets it.
    void AbortBatch();
    // Under the monitor: waits for the device's deliveries still owed to a
    // removed observer or listener with the monitor given up (a delivery may
    // be waiting for it), the device kept from deletion meanwhile.
    void WaitForDeliveries(SKObserver* observer, SKSafeEventListener<Varnis::LCapturingEvent>* listener);

    VideoDevice* m_device = nullptr;
    std::atomic<bool> m_connected{false};
    std::unique_ptr<VideoDevicePnPEventReceiver> m_receiver;
    VideoDeviceObservable m_observers;
    // Waits for deliveries in progress; a device is deleted only at 0.
    std::mutex m_pinLock;
    std::condition_variable m_unpinned;
    int m_pins = 0; // under m_pinLock
    // Keeps a started capture thread's object for the manager's life: the
    // destructor waits for every run that may still call in, and a
    // notification already on its way to a finished run's observer still
    // finds it.
    void KeepRunning(std::shared_ptr<void> owner, HANDLE finished);

    // The record of the automatic capture has a lock of its own: the abort
    // and the run's end meet on it, never on the monitor.
    std::mutex m_autoLock;
    std::shared_ptr<AutoCapturing> m_auto;
    struct Running {
        std::shared_ptr<void> owner;
        HANDLE finished;
    };
    std::vector<Running> m_running; // under m_autoLock
    std::shared_ptr<BatchCapturing> m_batch; // under the monitor
    std::atomic<int> m_captureMode{0};
    std::atomic<std::uint32_t> m_mpegBitRate{0};
};
