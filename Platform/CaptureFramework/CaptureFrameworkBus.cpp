/*
 * Turns the tape bus's events into the framework's own changes with display names, so that the
 * framework needs no driver types.
 */
#include "CaptureFrameworkBus.h"

#include "TapeDriver/TapeBus.h"

namespace CaptureFramework {

int AddBusListener(BusListener listener)
{
    using Discaro::TapeDriver::TapeBus;
    const int cookie = TapeBus::Instance().AddListener(
        [listener](Discaro::TapeDriver::BusEvent event, const std::shared_ptr<Discaro::TapeDriver::TapeDriver>& driver) {
            if (driver)
                listener(event == Discaro::TapeDriver::BusEvent::Arrived ? BusChange::Arrived : BusChange::Removed,
                         Discaro::TapeDriver::DeviceDisplayName(*driver));
        });
    // Listed after the listener is added, so a device that comes between the two steps is not
    // missed.
    for (const auto& driver : TapeBus::Instance().Devices())
        listener(BusChange::Present, Discaro::TapeDriver::DeviceDisplayName(*driver));
    return cookie;
}

void RemoveBusListener(int cookie)
{
    Discaro::TapeDriver::TapeBus::Instance().RemoveListener(cookie);
}

} // namespace CaptureFramework
