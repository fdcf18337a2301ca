/*
 * Filters events by id on their way to the state machine. A listed id ends here with null;
 * otherwise the same pointer comes back, so callers go on with the returned pointer only.
 */
#include "EventTranslator.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace Quickora {

namespace {

// Progress of capture, cuts, conversion, building and writing.
constexpr std::int32_t kReportOnly[] = {1204, 1302, 2001, 2101, 2201, 2301, 2502, 2507, 2510, 3101, 3102};

} // namespace

EventTranslator::~EventTranslator() = default;

LEvent* EventTranslator::Translate(LEvent* event)
{
    if (event == nullptr) return nullptr;
    if (std::find(std::begin(kReportOnly), std::end(kReportOnly), event->id) != std::end(kReportOnly)) {
        delete event;
        return nullptr;
    }
    return event;
}

} // namespace Quickora
