#pragma once
// What the automatic and batch captures (AutoCapturing.h, BatchCapturing.h)
// ask of the device manager that runs them, beyond its public operations:
// the captures reach the manager through this interface, not through the
// manager's own header, which makes them.
#include <cstdint>

#include "ILVideoDeviceManager.h"
#include "LCapturingEvent.h"
#include "Pfsrc/SKEvent.h"
#include "Pfsrc/SKObservable.h"

class AutoCapturing;

class CapturingHost : public Varnis::ILVideoDeviceManager {
public:
    // Each needs a device, not the connection.
    virtual void AddObserverBoth(SKObserver* observer) = 0;
    virtual void RemoveObserverBoth(SKObserver* observer) = 0;
    virtual void AddInternalListener(SKSafeEventListener<Varnis::LCapturingEvent>* listener) = 0;
    virtual void RemoveInternalListener(SKSafeEventListener<Varnis::LCapturingEvent>* listener) = 0;
    virtual bool StartCaptureWith(bool automatic) = 0;
    // Forgets the automatic capture (when it is the one recorded), then
    // fires kind 3 with the cause.
    virtual void EndAutoCapturing(AutoCapturing* capture, Varnis::LCapturingEvent::CAPTURING_COMPLETE_CAUSE cause) = 0;
    virtual void ForgetAutoCapturing(AutoCapturing* capture) = 0;
    virtual void ReportProgress(std::uint32_t done, std::uint32_t total) = 0;
    virtual bool CaptureBatchPiece(std::uint32_t startAtn, std::uint32_t endAtn, bool forceDividing) = 0;
    virtual void ReportBatchPieceEnd(bool aborted) = 0;
    virtual void ReportCaptureError(std::int32_t error) = 0;
    virtual std::uint32_t RecordedDuration() = 0;

protected:
    ~CapturingHost() override = default;
};
