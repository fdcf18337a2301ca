#pragma once
// The capture package's device for DV camcorders and decks, over the DV
// plug-in's device object: its transport context with the thirteen states,
// its receive object, its preview and the hidden window that turns the
// plug-in's device events into device calls.
#include <atomic>
#include <memory>

#include "DvTransport.h"
#include "DvVideoDevicePreview.h"
#include "TapewellMessageReceiver.h"
#include "PluginVideoDevice.h"
#include "VideoDevice.h"

class DvVideoDevice;

// The hidden window registered with the plug-in for device events. Events
// whose data lives only during the plug-in's send are handled inside it;
// the rest are posted to the window and handled after the send returned.
class DvVideoDeviceMessageReceiver {
public:
    // Varnis::InstantiationException
    // "DvVideoDeviceMessageReceiver::DvVideoDeviceMessageReceiver".
    DvVideoDeviceMessageReceiver(IBasicDevice** plugin, DvVideoDevice* device);
    ~DvVideoDeviceMessageReceiver();
    DvVideoDeviceMessageReceiver(const DvVideoDeviceMessageReceiver&) = delete;
    DvVideoDeviceMessageReceiver& operator=(const DvVideoDeviceMessageReceiver&) = delete;

    // The plug-in's device error as a capture error code.
    static std::int32_t MapError(std::uint32_t pluginError);

private:
    static LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void OnEvent(HWND window, std::uint32_t code, LPARAM lParam);
    void OnPosted(WPARAM code, LPARAM lParam);

    IBasicDevice** m_plugin;
    DvVideoDevice* m_device;
    DWORD m_cookie;
    std::unique_ptr<TapewellMessageReceiver> m_receiver;
};

class DvVideoDevice final : public PluginVideoDevice {
public:
    // Varnis::InstantiationException "DvVideoDevice::DvVideoDevice" when the
    // moniker does not bind.
    explicit DvVideoDevice(IMoniker* moniker);
    ~DvVideoDevice() override;
    DvVideoDevice(const DvVideoDevice&) = delete;
    DvVideoDevice& operator=(const DvVideoDevice&) = delete;

    bool Open(int is625, int wide, bool preview) override;
    void Play() override;
    void Stop() override;
    void Pause() override;
    void FastForward() override;
    void Rewind() override;
    void StepForward() override;
    void StepReverse() override;
    void SetCaptureFolder(const Varnis::LFolder& folder) override;
    int GetTransportState() override;
    int GetMediumState() override;
    int GetDeviceKind() override;
    void StartCapture(bool automatic) override;
    void StopCapture() override;
    void OnCaptureError(std::int32_t error) override;
    void OnTransportStateChanged() override;
    void OnMediumStateChanged() override;
    void OnDeviceKindChanged() override;
    void OnStreamRunningChanged(bool running) override;
    void OnFileCaptured(const Varnis::LString& path, const long& recordingDate) override;
    void GetTimecode(Varnis::LTimecode& timecode) override;
    bool ScanTape(bool wholeTape) override;
    void ScanAbort() override;
    void OnScanCompleted() override;
    void OnScanFailed() override;
    void NotifyBatchPieceEnd(bool aborted) override;
    void OnBatchPieceFinished() override;
    std::uint32_t GetRecordedDuration() override;
    bool StartBatchMode() override;
    bool CaptureBatchPiece(std::uint32_t startAtn, std::uint32_t endAtn, bool forceDividing) override;
    void AbortBatchPiece() override;
    std::vector<ScanSegment>& GetScanResults() override;
    void EndBatchMode() override;
    void NotifyCaptureError(std::int32_t error) override;
    int GetDeviceType() override;
    void SetCaptureFormat(int mode, std::uint32_t mpegBitRate) override;

    void OnFramesDropped(std::uint32_t count);
    // The date stop and the decode quality as read when opened.
    bool DateStop() const { return m_dateStop; }

private:
    DvTransportContext* Context() { return static_cast<DvTransportContext*>(m_common.context); }
    // Reads the recorded scenes from the plug-in; false when that fails.
    bool ReadScanResults(std::uint32_t& durationMs, std::vector<ScanSegment>& segments);
    void Teardown();

    std::atomic<bool> m_forceDividing{false};
    bool m_dateStop = true;
};
