#pragma once
// A device manager that never finds a camcorder: every connection fails,
// commands do nothing, queries answer 0. For processes and tests that take
// no tape; header only. Release does nothing: the owner ends it.
#include "ILVideoDeviceManager.h"

namespace Varnis {

class InertVideoDeviceManager : public ILVideoDeviceManager {
public:
    void Release() override { }
    bool Connect(const LFolder&, const LWindow*, const LRect*, int, bool, bool, SKObserver*) override { return false; }
    void Disconnect() override { }
    void Play() override { }
    void Stop() override { }
    void Pause() override { }
    void FastForward() override { }
    void Rewind() override { }
    void StepForward() override { }
    void StepReverse() override { }
    void SetCaptureFolder(const LFolder&) override { }
    bool SetPreview(const LWindow&, const LRect&) override { return false; }
    int GetTransportState() override { return 0; }
    int GetMediumState() override { return 0; }
    int GetDeviceKind() override { return 0; }
    bool StartCapture() override { return false; }
    void StopCapture() override { }
    bool StartAutoCapturing(bool) override { return false; }
    void StopAutoCapturing() override { }
    void AddObserver(SKObserver*) override { }
    void RemoveObserver(SKObserver*) override { }
    void AddCapturingEventListener(SKSafeEventListener<LCapturingEvent>*) override { }
    void RemoveCapturingEventListener(SKSafeEventListener<LCapturingEvent>*) override { }
    void GetTimecode(LTimecode&) override { }
    void ScanTape(bool) override { }
    void ScanAbort() override { }
    bool IsConnected() override { return false; }
    bool StartBatchCapturing(unsigned long) override { return false; }
    int CaptureNextBatchItem() override { return 1; }
    void StopBatchCapturing() override { }
    void SetCaptureMode(int, unsigned long) override { }
};

} // namespace Varnis
