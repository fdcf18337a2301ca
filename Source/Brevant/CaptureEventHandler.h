#pragma once
// The event handler of the capture stage: turns the device manager's
// notifications, the capture package's capture events and the movie
// package's results into the stage's events, and makes every event the
// stage and its states post themselves.
#include <cstdint>

#include "EventHandler.h"
#include "Pfsrc/SKEvent.h"
#include "Tapewell/LCapturingEvent.h"
#include "Utility/LHardDiskCapacityList.h"

namespace Varnis {
class LMovieCommandResult;
}

namespace Quickora {

// What the handler reads of the capture stage, from the packages' threads
// and without a lock: both change on the event thread only.
class CaptureStageView {
public:
    // Set while a batch capture runs: a too-short file is skipped by two.
    virtual bool IsBatchMode() const = 0;
    // Captured files or cuts exist.
    virtual bool HasCapturedMaterial() const = 0;

protected:
    virtual ~CaptureStageView() = default;
};

class CaptureEventHandler : public EventHandler, public SKSafeEventListener<Varnis::LCapturingEvent> {
public:
    explicit CaptureEventHandler(CaptureStageView& stage);
    ~CaptureEventHandler() override;

    // A movie package result when the source is the movie package's
    // observable, else a device notification (its first 32-bit value is the
    // kind).
    void update(SKObservable* source, void* argument) override;
    // The capture listener's entry.
    void update(const Varnis::LCapturingEvent& event) override;
    void OnCapturingEvent(const Varnis::LCapturingEvent& event);

    // The events the stage and its states post; on the event thread, without
    // the handler's monitor.
    void PostEvent(std::int32_t eventId);
    // 1208 when there is captured material, else 1207; error 3.
    void PostCaptureFailedEvent();
    // 1207 with an error code (10 nothing recorded, 15 the MPEG capture failed).
    void PostCaptureErrorEvent(std::int32_t errorCode);
    // 1207 with error 9 and a copy of the shortages.
    void PostShortageEvent(const Varnis::LHardDiskCapacityList& shortages);
    // 1208 with error 14: the recording is longer than allowed.
    void PostRecordingTooLongEvent(std::int64_t scanTime);

private:
    void createEventFromCutlane(const Varnis::LMovieCommandResult& result);
    void Post(std::int32_t eventId, const Varnis::LString& text, std::int32_t value, std::int32_t errorCode,
              std::int64_t date = 0, std::uint32_t recordTime = 0);

    CaptureStageView& m_stage;
};

} // namespace Quickora
