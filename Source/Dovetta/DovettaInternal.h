#pragma once
// Inside the DV camcorder plug-in: what its classes make of each other.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Capvault/CapvaultInterfaces.h"
#include "Capvault/PluginShared.h"
#include "Capvault/PluginServer.h"
#include "Com/Object.h"

namespace Dovetta {

// The plug-in's key word for the device checker and its settings key.
inline constexpr char16_t kKeyWord[] = u"MSDV Plugin";
inline constexpr char16_t kMonikerPrefix[] = u"DVPlugin.DVDeviceMoniker:";

// Objects alive, for DllCanUnloadNow.
extern std::atomic<long> g_objects;
using Counted = Capvault::CountedBy<&g_objects>;

using Capvault::DeviceMutex;
using Capvault::RegistryName;
using Capvault::TaskCopy;

// Software\Tervane\Capvault\MSDV Plugin and its two subkeys.
std::u16string PluginKey();
std::u16string DevicePropertyKey(std::u16string_view systemName);

HRESULT CreatePlugin(IUnknown* outer, REFIID iid, void** out);
// A category filled with the connected devices of the plug-in (E_FAIL when
// there is none).
HRESULT CreateCategory(IUnknown* outer, REFIID iid, void** out);
// A device moniker over a system moniker; without one (class creation) it
// names no device.
HRESULT CreateDeviceMoniker(IMoniker* system, std::u16string systemName, REFIID iid, void** out);
HRESULT CreateEmptyMoniker(IUnknown* outer, REFIID iid, void** out);
// A device object that owns the mutex and opens the device on the system
// moniker before it is handed out; the open's failure is the creation's.
HRESULT CreateOpenDevice(std::unique_ptr<DeviceMutex> mutex, std::u16string systemName, IMoniker* system, REFIID iid,
                         void** out);
HRESULT CreateClosedDevice(IUnknown* outer, REFIID iid, void** out);

// A scene's length in milliseconds from its ATN range and the scan's kind
// (1, 2, 3: ATN per frame-twelfth, eighth, eighteenth; others: 0), in
// unsigned 32-bit arithmetic.
DWORD SceneDuration(DWORD start, DWORD end, std::int32_t kind);
HRESULT CreateRecInfo(DWORD id, DWORD start, DWORD end, DWORD duration, IMediaRecInfo** out);
HRESULT CreateEmptyRecInfo(IUnknown* outer, REFIID iid, void** out);
HRESULT CreatePropertyPage(IUnknown* outer, REFIID iid, void** out);

} // namespace Dovetta
