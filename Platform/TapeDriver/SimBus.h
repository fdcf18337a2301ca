#pragma once
// Simulated devices shared by the processes of one user: the folder named by
// DISCARO_SIMBUS (the user's own, nobody else's to enter) holds one
// descriptor file per plugged device. Every process's bus (TapeBus.h)
// watches it with inotify from its first use: a descriptor appearing plugs a
// simulated deck of that identity into the process, its removal unplugs it,
// and a rewrite changes the camera status the deck answers. So a capture
// process and a watching program see one camcorder and share its AV/C log.
//
// A descriptor (text, one item a line, '#' starts a comment):
//   simbus 1
//   kind camera | deck | unit3838
//   model NAME                the rest of the line
//   eui64 HEX                 the device's identity (its path follows from it)
//   system dv625 | dv525 | ts625 | ts525
//   tape INDEX                a tape index (SimTape.h) to insert, optional
//   camera-status N           the maker's STATUS answer (-1: none)
//   avc-log PATH              the AV/C log file every process appends to
//   avc-answer-ms N           how long every AV/C answer takes
// Write it whole and move it in (WriteSimBusDevice does): a half-written
// descriptor is read as it stands.
#include <cstdint>
#include <filesystem>
#include <string>

#include "SimBusStart.h"
#include "TapeDriver.h"

namespace Discaro::TapeDriver {

struct SimBusDevice {
    DeviceIdentity identity;
    std::filesystem::path tape;
    int cameraStatus = -1;
    std::filesystem::path avcLog;
    unsigned avcAnswerMs = 0;
};

TAPEDRIVER_API std::string SimBusText(const SimBusDevice& device);
TAPEDRIVER_API bool ParseSimBus(const std::string& text, SimBusDevice& device);
// Writes folder/name atomically (a temporary beside it, then a rename).
TAPEDRIVER_API bool WriteSimBusDevice(const std::filesystem::path& folder, const std::string& name,
                                      const SimBusDevice& device);

} // namespace Discaro::TapeDriver
