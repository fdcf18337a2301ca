/*
 * Holds the constructors and destructors of the event classes. The shorter EventQuickora
 * constructors delegate to the one that takes a task index, which alone sets the members.
 */
#include "QuickoraEvents.h"

TaskIndex::~TaskIndex() = default;

namespace Quickora {

// With two integers after the id the first is the value, but with a single one it is the error:
// (1002, 0) means no error.
EventQuickora::EventQuickora(std::int32_t eventId, std::int32_t error) : EventQuickora(eventId, 0, error) { }

EventQuickora::EventQuickora(std::int32_t eventId, std::int32_t eventValue, std::int32_t error)
    : EventQuickora(eventId, eventValue, TaskIndex(), error)
{
}

EventQuickora::EventQuickora(std::int32_t eventId, std::int32_t eventValue, const TaskIndex& task,
                             std::int32_t error)
    : LEvent(eventId), value(eventValue), taskIndex(task), errorCode(error)
{
}

EventQuickora::~EventQuickora() = default;

EventCapture::EventCapture(std::int32_t eventId, const Varnis::LString& eventText, std::int64_t date,
                           std::uint32_t recordMs, std::int32_t eventValue, const TaskIndex& task, std::int32_t error)
    : EventQuickora(eventId, eventValue, task, error), text(eventText), recordingDate(date), recordTime(recordMs)
{
}

EventCapture::~EventCapture() = default;
EventTranslate::~EventTranslate() = default;
EventWrite::~EventWrite() = default;

} // namespace Quickora

EventConversionMode::~EventConversionMode() = default;
