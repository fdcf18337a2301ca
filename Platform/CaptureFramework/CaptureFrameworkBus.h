#pragma once
// The tape bus as the event manager hears it: arrivals and removals by the
// device's display name, on the thread that plugged or unplugged it.
#include <functional>
#include <string>

namespace CaptureFramework {

using BusListener = std::function<void(bool arrived, const std::u16string& displayName)>;
int AddBusListener(BusListener listener);
void RemoveBusListener(int cookie);

} // namespace CaptureFramework
