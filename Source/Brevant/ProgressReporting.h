#pragma once
// The event handler of a top stage: every event the sub-stages publish
// passes here. The manager's observers get a command result for the events
// they know, the tray program a progress status through the camcorder link,
// and the state machine whatever the translator lets through.
#include <cstdint>
#include <mutex>

#include "EventHandler.h"
#include "QuickoraResults.h"

namespace Varnis {
class ILLiaisor;
}

namespace Quickora {

class EventTranslator;
class StageTopMainBase;

// The status records the tray program is sent: four tables of steps, each
// event a step and a part of its progress.
class ProgressEventSender {
public:
    struct Entry {
        std::int32_t statusCode = 4;
        std::uint8_t phase = 1;
        std::uint8_t low = 0; // 255: the end of the step
        std::uint8_t high = 0;
        bool flag = true;
    };
    // The record as the link takes it.
    struct Status {
        std::int32_t statusCode;
        std::int32_t steps; // the number of steps of the entry's table
        std::int32_t phase;
        std::int32_t percent; // 0 to 100, 255 when the step is finished
        bool flag;
    };

    // The first table that holds the event id gives the entry; steps is the
    // number of steps of that table.
    static bool Lookup(std::int32_t eventId, Entry& entry, std::int32_t* steps = nullptr);
    static std::uint8_t Percent(const EventQuickora& event, const Entry& entry);
    // True when a status was sent and accepted. Within one step (compared by
    // number alone) only a rise goes out, below 100 only by 10 or more.
    static bool Send(Varnis::ILLiaisor& link, const EventQuickora& event);
    // The last status the link accepted, process-wide.
    static Status LastSent();
};

class VarnisProgressEventHandler : public EventHandler {
public:
    // Without a translator the plain EventTranslator is used; it is owned.
    VarnisProgressEventHandler(StageTopMainBase* stage, Varnis::ILLiaisor* link, EventTranslator* translator);
    ~VarnisProgressEventHandler() override;

    // argument: an EventQuickora*, which this handler takes over.
    void update(SKObservable* source, void* argument) override;
    void PublishStatus(LQuickoraStatus& status);

    // The result code of an event id, 0 when it has none; the result's error
    // code of an event's error code.
    static std::int32_t ResultCodeOf(std::int32_t eventId);
    static std::int32_t ErrorCodeOf(std::int32_t eventError);

private:
    void NotifyProgress(const EventQuickora& event);

    StageTopMainBase* m_stage; // not owned
    std::recursive_mutex m_resultLock; // the result is filled and notified under it
    LQuickoraCommandResult m_result;
    EventTranslator* m_translator; // owned
    Varnis::ILLiaisor* m_link; // not owned, may be null
};

} // namespace Quickora
