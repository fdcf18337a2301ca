/*
 * Forwards the events of the process-wide TapeBus to a callback until the cookie is handed back.
 */
#include "SimulatedBus.h"

#include "TapeDriver/TapeBus.h"

namespace Qdpatsvr {

int WatchSimulatedBus(BusNotice notice)
{
    using namespace Discaro::TapeDriver;
    return TapeBus::Instance().AddListener(
        [notice = std::move(notice)](BusEvent event, const std::shared_ptr<TapeDriver>& driver) {
            // An event other than Arrived is reported as false.
            notice(event == BusEvent::Arrived, driver->DevicePath());
        });
}

void UnwatchSimulatedBus(int cookie)
{
    Discaro::TapeDriver::TapeBus::Instance().RemoveListener(cookie);
}

} // namespace Qdpatsvr
