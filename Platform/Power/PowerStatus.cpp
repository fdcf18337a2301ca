/*
 * Answers a power query by walking a folder of supplies and folding their small text files into
 * one status record. The folder and an optional replacement answer are globals guarded by one
 * mutex; a query copies both and then works without the lock. Fields start as unknown and are
 * overwritten only where the folder gives a usable value.
 */
#include "Power.h"

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <mutex>

namespace {

std::mutex g_lock;
std::string g_root;
Discaro::Power::PowerStatusHook g_hook;

// A file that cannot be opened gives an empty string, which matches none of the compared words.
std::string ReadWord(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string word;
    in >> word;
    return word;
}

} // namespace

namespace Discaro::Power {

void SetPowerSupplyRoot(const std::string& folder)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_root = folder;
}

void SetPowerStatusHook(PowerStatusHook hook)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_hook = std::move(hook);
}

} // namespace Discaro::Power

BOOL GetSystemPowerStatus(LPSYSTEM_POWER_STATUS status)
{
    if (!status) return FALSE;
    std::string root;
    Discaro::Power::PowerStatusHook hook;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        root = g_root.empty() ? std::string("/sys/class/power_supply") : g_root;
        // Calling the copy after the lock is released lets a hook call the setters without
        // deadlock.
        hook = g_hook;
    }
    *status = SYSTEM_POWER_STATUS{255, 255, 255, 0, 0xFFFFFFFFu, 0xFFFFFFFFu};
    if (hook) return hook(*status);

    bool chargerListed = false, chargerOnline = false, battery = false, charging = false;
    int capacity = -1;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        const std::string type = ReadWord(entry.path() / "type");
        if (type == "Mains" || type == "USB") {
            chargerListed = true;
            if (ReadWord(entry.path() / "online") == "1") chargerOnline = true;
        } else if (type == "Battery") {
            if (ReadWord(entry.path() / "present") == "0") continue;
            battery = true;
            if (ReadWord(entry.path() / "status") == "Charging") charging = true;
            const std::string level = ReadWord(entry.path() / "capacity");
            // At most three digits reach stoi, so it cannot throw; "250" passes and is capped to
            // 100.
            if (!level.empty() && level.find_first_not_of("0123456789") == std::string::npos && level.size() <= 3)
                capacity = std::min(100, std::stoi(level));
        }
    }
    status->ACLineStatus = (chargerOnline || !chargerListed) ? 1 : 0;
    if (!battery) {
        status->BatteryFlag = 128;
    } else if (capacity >= 0) {
        status->BatteryLifePercent = static_cast<BYTE>(capacity);
        // Level bits by charge: 80 gives 1, 50 gives 0, 20 gives 2 and 3 gives 4; charging adds 8.
        status->BatteryFlag = static_cast<BYTE>((capacity > 66 ? 1 : capacity < 5 ? 4 : capacity < 33 ? 2 : 0) |
                                                (charging ? 8 : 0));
    }
    return TRUE;
}
