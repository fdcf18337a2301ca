#pragma once
// Decides which reported events also go to the state machine: progress
// events are only reported.
#include "QuickoraCore/QuickoraCore.h"

namespace Quickora {

class EventTranslator {
public:
    EventTranslator() = default;
    EventTranslator(const EventTranslator&) = delete;
    EventTranslator& operator=(const EventTranslator&) = delete;
    virtual ~EventTranslator();

    // The event to post, or null: a progress event is deleted here.
    virtual LEvent* Translate(LEvent* event);
};

} // namespace Quickora
