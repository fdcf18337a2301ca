#pragma once
// The simulated camcorder bus of this process, seen as a device driver's
// announcements: each plugged or unplugged device, with its path. (Kept
// apart from the windowing layer's headers, whose picture types the media
// layer's clash with.)
#include <functional>
#include <string>

namespace Qdpatsvr {

using BusNotice = std::function<void(bool arrived, const std::u16string& path)>;
// A cookie for UnwatchSimulatedBus; notices come on the plugging thread.
int WatchSimulatedBus(BusNotice notice);
void UnwatchSimulatedBus(int cookie);

} // namespace Qdpatsvr
