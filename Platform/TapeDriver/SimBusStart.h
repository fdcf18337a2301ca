#pragma once
// What the bus (TapeBus.h) asks of the shared simulated devices (SimBus.h),
// apart from the rest of them: the simulated bus plugs its devices into the
// bus, so the bus may know of it no more than this.
#include "TapeDriver.h"

namespace Discaro::TapeDriver {

// The variable that names the folder of the shared devices.
inline constexpr char kSimBusEnv[] = "DISCARO_SIMBUS";

// Starts watching DISCARO_SIMBUS once per process (the bus calls it); the
// devices already there are plugged before it returns. False without the
// variable or when the folder is not the user's own.
TAPEDRIVER_API bool StartSimBus();

} // namespace Discaro::TapeDriver
