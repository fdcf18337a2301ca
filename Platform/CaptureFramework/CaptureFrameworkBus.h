#pragma once
// The tape bus as the event manager hears it, by the device's display name:
// arrivals and removals on the thread that plugged or unplugged it, and at
// once, the devices present when the listener is added.
#include <functional>
#include <string>

namespace CaptureFramework {

enum class BusChange { Arrived, Removed, Present };
using BusListener = std::function<void(BusChange change, const std::u16string& displayName)>;
int AddBusListener(BusListener listener);
void RemoveBusListener(int cookie);

} // namespace CaptureFramework
