#include "CaptureFrameworkBus.h"

#include "TapeDriver/TapeBus.h"

namespace CaptureFramework {

int AddBusListener(BusListener listener)
{
    return Discaro::TapeDriver::TapeBus::Instance().AddListener(
        [listener = std::move(listener)](Discaro::TapeDriver::BusEvent event,
                                         const std::shared_ptr<Discaro::TapeDriver::TapeDriver>& driver) {
            if (driver)
                listener(event == Discaro::TapeDriver::BusEvent::Arrived, Discaro::TapeDriver::DeviceDisplayName(*driver));
        });
}

void RemoveBusListener(int cookie)
{
    Discaro::TapeDriver::TapeBus::Instance().RemoveListener(cookie);
}

} // namespace CaptureFramework
