#pragma once
// Inside the Tapex camcorder plug-in: what its classes make of each other.
#include <atomic>
#include <memory>
#include <string>

#include "Capvault/CapvaultInterfaces.h"
#include "Capvault/PluginShared.h"
#include "Capvault/PluginServer.h"
#include "Com/Object.h"

namespace Tessaro {

// The plug-in's key word for the device checker and its settings key.
inline constexpr char16_t kKeyWord[] = u"MPEG2TS Plugin";
inline constexpr char16_t kMonikerPrefix[] = u"M2TSPlugin.M2TSDeviceMoniker:";
// The one model this plug-in offers, as the system code page spells it.
inline constexpr char kDeckModel[] = "QKR-TPXDECK";

// Objects alive, for DllCanUnloadNow.
extern std::atomic<long> g_objects;
using Counted = Capvault::CountedBy<&g_objects>;

HRESULT CreatePlugin(IUnknown* outer, REFIID iid, void** out);
HRESULT CreateCategory(IUnknown* outer, REFIID iid, void** out);
HRESULT CreateDeviceMoniker(IMoniker* system, std::u16string systemName, REFIID iid, void** out);
HRESULT CreateEmptyMoniker(IUnknown* outer, REFIID iid, void** out);
// A device object that owns the mutex and opens the device on the system
// moniker before it is handed out; the open's failure is the creation's.
HRESULT CreateOpenDevice(std::unique_ptr<Capvault::DeviceMutex> mutex, std::u16string systemName, IMoniker* system,
                         REFIID iid, void** out);
HRESULT CreateClosedDevice(IUnknown* outer, REFIID iid, void** out);
HRESULT CreateEmptyRecInfo(IUnknown* outer, REFIID iid, void** out);
HRESULT CreatePropertyPage(IUnknown* outer, REFIID iid, void** out);
// Dispatches what waits in the calling thread's window queue.
void PumpWindowMessages();

} // namespace Tessaro
