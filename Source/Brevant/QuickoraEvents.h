#pragma once
// The events of the automatic mode and of the edit-mode conversion. Every
// event is a heap object; whoever takes it from the queue deletes it after
// its dispatch.
#include <cstdint>

#include "QuickoraCore/QuickoraCore.h"
#include "TaskIndex.h"
#include "Utility/LHardDiskCapacityList.h"
#include "Utility/LString.h"

namespace Quickora {

class EventQuickora : public LEvent {
public:
    // Value 0, task {1, 1}.
    EventQuickora(std::int32_t eventId, std::int32_t error);
    // Task {1, 1}.
    EventQuickora(std::int32_t eventId, std::int32_t eventValue, std::int32_t error);
    EventQuickora(std::int32_t eventId, std::int32_t eventValue, const TaskIndex& task, std::int32_t error);
    ~EventQuickora() override;

    std::int32_t value; // a count, a progress value or 0
    TaskIndex taskIndex;
    std::int32_t errorCode; // 0 when none
};

// An event with capture data: the text is a file path, a run's title or
// empty; the capacity list holds the disk shortages of 1207 with error 9.
class EventCapture : public EventQuickora {
public:
    EventCapture(std::int32_t eventId, const Varnis::LString& eventText, std::int64_t date, std::uint32_t recordMs,
                 std::int32_t eventValue, const TaskIndex& task, std::int32_t error);
    ~EventCapture() override;

    Varnis::LString text;
    std::int64_t recordingDate; // seconds since 1970 (local calendar time)
    std::uint32_t recordTime; // milliseconds
    Varnis::LHardDiskCapacityList capacityList;
};

// The events of the translate stage.
class EventTranslate : public EventQuickora {
public:
    using EventQuickora::EventQuickora;
    ~EventTranslate() override;
};

// The events of the write stage.
class EventWrite : public EventQuickora {
public:
    using EventQuickora::EventQuickora;
    ~EventWrite() override;
};

} // namespace Quickora

// The events of the edit-mode conversion manager.
class EventConversionMode : public Quickora::LEvent {
public:
    using Quickora::LEvent::LEvent;
    ~EventConversionMode() override;
};
