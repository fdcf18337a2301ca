#pragma once
// The entry half both camcorder plug-ins build alike: the plug-in object
// (IBasicPlugin and IDeviceEnum) and the registration of the plug-in's
// settings key, friendly names and type library beside its classes.
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "Capvault/CapvaultInterfaces.h"
#include "Com/Registration.h"

namespace Capvault {

// Counts a plug-in's live objects, for DllCanUnloadNow.
template <std::atomic<long>* Objects>
struct CountedBy {
    CountedBy() { ++*Objects; }
    ~CountedBy() { --*Objects; }
    CountedBy(const CountedBy&) = delete;
    CountedBy& operator=(const CountedBy&) = delete;
};

struct PluginDescription {
    const char16_t* keyWord; // for the device checker
    const GUID* functions;
    std::size_t functionCount;
    const char16_t* info[4]; // component, module, provider, copyright
    HRESULT (*createCategory)(IUnknown* outer, REFIID iid, void** out);
    std::atomic<long>* objects;
};
HRESULT CreatePluginObject(const PluginDescription& plugin, IUnknown* outer, REFIID iid, void** out);

struct PluginRegistration {
    const Discaro::Com::ClassInfo* classes;
    std::size_t classCount;
    const CLSID* pluginClass; // its categories are written afresh
    const GUID* typeLib;
    const char* typeLibName;
    const char16_t* keyWord;
    const char16_t* friendlyNamePrefix; // values prefix0, prefix1, ...
    std::vector<std::string> friendlyNames; // in the system code page
};
// Registers the classes of the module holding `addressInModule`, the type
// library, and the plug-in's key with "Device Property" and "Friendly
// Names", then grants access to "Device Property".
HRESULT RegisterPlugin(const PluginRegistration& plugin, const void* addressInModule);
// Removes the classes, the type library and the plug-in's key (the upper
// keys stay for the other plug-ins).
HRESULT UnregisterPlugin(const PluginRegistration& plugin);

} // namespace Capvault
