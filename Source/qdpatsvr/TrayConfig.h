#pragma once
// What the tray program shares with the rest of the suite: the names of the
// locks it looks at, the channel to the automatic-mode program, and the
// installation's values it reads from the machine hive.
#include <array>
#include <cstdint>
#include <string>

namespace Qdpatsvr {

// The one-instance lock both GUI programs of the suite hold (the editing
// program and the automatic-mode program): while it is held, "a GUI program
// runs". The tray program only looks at it.
inline constexpr char kGuiLockName[] = "discaro-gui";
// The tray program's own one-instance lock (one per user session).
inline constexpr char kTrayLockName[] = "5DE6F67E-2D81-4ddb-869A-7799D3C4F5A9";
// Locks of the maker's other capture programs: while one is held the tray
// program leaves the camcorder alone. The third name is configured.
inline constexpr char kCompetingLockFirst[] = "E7E0F077-F4E2-4d90-8B4B-CE29C1E89006";
inline constexpr char kCompetingLockLast[] = "5683BD4D-E20B-4637-BC3A-3F915E9A785E";

inline constexpr char16_t kChannelName[] = u"CORVIA_DVD";
inline constexpr int kChannelSize = 1024;

inline constexpr char16_t kSettingsKey[] = u"Software\\Tervane\\Discaro\\1.3\\General";
inline constexpr char16_t kAutoAppPathValue[] = u"AutoAppPath";
inline constexpr char16_t kCompanyIdValue[] = u"CamcorderCompanyId"; // DWORD, 24 bits
inline constexpr char16_t kCompetingLockValue[] = u"CompetingCaptureLock"; // string

// The maker's IEEE company identifier when none is configured.
inline constexpr std::uint32_t kDefaultCompanyId = 0x00DCA0;

struct TraySettings {
    std::string autoAppPath; // UTF-8; empty when not configured or not a string
    std::array<std::uint8_t, 3> companyId{kDefaultCompanyId >> 16, (kDefaultCompanyId >> 8) & 0xFF,
                                          kDefaultCompanyId & 0xFF}; // most significant byte first
    std::string competingLock; // a lock name, or empty
};

// Read from the machine hive at every call.
TraySettings ReadTraySettings();

// Whether a GUI program of the suite runs (its lock is held, or its lock
// file may not be opened).
bool IsGuiProgramRunning();

// Whether one of the competing capture programs runs.
bool IsCompetingProgramRunning(const std::string& configuredLock);

// One line on the program's diagnostic output, prefixed "qdpatsvr: ".
void TrayLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace Qdpatsvr
