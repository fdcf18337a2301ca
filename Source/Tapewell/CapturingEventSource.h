#pragma once
// The typed event source of capture events: each device keeps a public one
// (the callers' listeners) and an internal one (automatic and batch capture).
// Delivery is synchronous on the firing thread (Strandkit's safe source).
#include "LCapturingEvent.h"
#include "Pfsrc/SKEvent.h"

class CapturingEventSource : public SKSafeEventSource<Varnis::LCapturingEvent> {
public:
    ~CapturingEventSource() override;
};

// The fire operations both devices share: each builds one event and fires it.
namespace Tapewell {

void FireCaptureStarted(CapturingEventSource& source);
void FireFileCaptured(CapturingEventSource& source, const Varnis::LString& path, const long& recordingDate,
                      bool forceDividing);
void FireCaptureError(CapturingEventSource& source, std::int32_t error);
void FireCaptureComplete(CapturingEventSource& source, Varnis::LCapturingEvent::CAPTURING_COMPLETE_CAUSE cause);
void FireScanEnd(CapturingEventSource& source, std::uint32_t recordedTime, std::uint32_t segments);
void FireCassetteMemoryEnd(CapturingEventSource& source, std::uint32_t recordedTime, bool cleaningTape, bool blankTape);
void FireProgress(CapturingEventSource& source, std::uint32_t done, std::uint32_t total);
void FireBatchPieceEnd(CapturingEventSource& source, bool aborted);
void FireFramesDropped(CapturingEventSource& source, std::uint32_t count);
void AddListener(CapturingEventSource& source, SKSafeEventListener<Varnis::LCapturingEvent>* listener);
void RemoveListener(CapturingEventSource& source, SKSafeEventListener<Varnis::LCapturingEvent>* listener);

} // namespace Tapewell
