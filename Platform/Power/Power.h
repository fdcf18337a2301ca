#pragma once
// GetSystemPowerStatus over /sys/class/power_supply. The AC line is on
// (1) when a supply of type Mains (or USB, a charger port) reports online,
// or when the machine lists no such supply (a desktop); otherwise it is off
// (0) and the batteries' charge is reported. The folder read can be
// replaced (tests), and so can the whole answer.
#include <functional>
#include <string>

#include "Base/WinTypes.h"

struct SYSTEM_POWER_STATUS {
    BYTE ACLineStatus; // 0 off line, 1 on line, 255 unknown
    BYTE BatteryFlag; // 1 high, 2 low, 4 critical, 8 charging, 128 no battery, 255 unknown
    BYTE BatteryLifePercent; // 0-100, 255 unknown
    BYTE SystemStatusFlag;
    DWORD BatteryLifeTime; // seconds, 0xFFFFFFFF unknown
    DWORD BatteryFullLifeTime;
};
using LPSYSTEM_POWER_STATUS = SYSTEM_POWER_STATUS*;

// FALSE only for a null argument or when a replacement answer says so.
BOOL GetSystemPowerStatus(LPSYSTEM_POWER_STATUS status);

namespace Discaro::Power {

// The folder holding one sub-folder per supply; empty restores the kernel's.
void SetPowerSupplyRoot(const std::string& folder);
// An answer in place of the folder's (tests); null restores the reading.
using PowerStatusHook = std::function<BOOL(SYSTEM_POWER_STATUS&)>;
void SetPowerStatusHook(PowerStatusHook hook);

} // namespace Discaro::Power
