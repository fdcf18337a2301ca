/*
 * Supplies the exported functions through which a filter module hands out class objects and
 * registers itself. A module expands the macro with its factory table and entry count. Requests
 * for class objects go straight to FactoryGetClassObject, while registering and unregistering
 * share Register and differ only in its last argument.
 */
#pragma once
// The entry points of a filter module (a ".ax" file): class objects from the
// module's factory table, and self-registration of its classes with their
// setup data into the hive discaro-regsvr chose.
#include "MediaGraph/FactoryTemplate.h"

namespace Discaro::FilterModule {

// address: any address inside the calling module.
HRESULT Register(const CFactoryTemplate* templates, int count, const void* address, bool reg);

} // namespace Discaro::FilterModule

// Expand this once per module, at global scope, because it defines functions with fixed names. The
// extern "C" linkage keeps those names unmangled for lookup with dlsym, and default visibility
// exports them even when the module is built with hidden symbols. Both arguments are pasted into
// the function bodies, so they must be visible at the point of expansion. DllGetClassObject
// doubles as the address from which Register finds the module's file.
#define DISCARO_FILTER_MODULE_ENTRIES(templates, count)                                                                \
    extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid,            \
                                                                                void** out)                            \
    {                                                                                                                  \
        return FactoryGetClassObject(templates, count, clsid, iid, out);                                               \
    }                                                                                                                  \
    extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer()                                      \
    {                                                                                                                  \
        return Discaro::FilterModule::Register(templates, count, reinterpret_cast<const void*>(&DllGetClassObject),    \
                                               true);                                                                  \
    }                                                                                                                  \
    extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer()                                    \
    {                                                                                                                  \
        return Discaro::FilterModule::Register(templates, count, reinterpret_cast<const void*>(&DllGetClassObject),    \
                                               false);                                                                 \
    }
