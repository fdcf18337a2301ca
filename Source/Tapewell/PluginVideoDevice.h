#pragma once
// What the DV and the Tapex device do alike over their plug-in's device
// object: the shared fields, the observer and listener slots, the
// notifications that only touch those, the preview's two calls and the
// release of the plug-in's device when the device goes.
#include "VideoDevice.h"

class PluginVideoDevice : public VideoDevice {
public:
    ~PluginVideoDevice() override;

    bool SetPreview(const Varnis::LWindow& owner, const Varnis::LRect& rect) override;
    void OnStreamSystemReported(std::int32_t is625) override;
    void OnStreamFlagReported(std::int32_t flag) override;
    void OnCaptureStarted() override;
    void NotifyCaptureComplete(Varnis::LCapturingEvent::CAPTURING_COMPLETE_CAUSE cause) override;
    void NotifyProgress(std::uint32_t done, std::uint32_t total) override;
    void AddObserver(SKObserver* observer) override;
    void RemoveObserver(SKObserver* observer) override;
    void RemoveAllObservers() override;
    void AddCapturingEventListener(SKSafeEventListener<Varnis::LCapturingEvent>* listener, bool internal) override;
    void RemoveCapturingEventListener(SKSafeEventListener<Varnis::LCapturingEvent>* listener, bool internal) override;
    void WaitForDeliveries(SKObserver* observer, SKSafeEventListener<Varnis::LCapturingEvent>* listener) override;
    bool SetVolume(std::uint32_t volume) override;
    int GetVideoSystem() override;

protected:
    PluginVideoDevice() = default;

    VideoDeviceCommon m_common;
};
