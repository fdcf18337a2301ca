#pragma once
// The name of the metered section every sender of raw AV/C commands shares,
// in whatever process (the capture plug-ins, the cassette-memory reader, the
// tray program): one spelling, since two that drift apart would silently end
// the programs' exclusion on the bus.

namespace Capvault {

inline constexpr char16_t kAvcLockName[] = u"Tervane1394AVCCommandLockMeterdSection";

} // namespace Capvault
