// The plug-in object, and its moniker enumerator (the category object) over
// the DV devices.
#include <vector>

#include "Capvault/CapvaultFramework.h"
#include "Com/Com.h"
#include "DovettaInternal.h"
#include "MediaGraph/ExtDevice.h"

using Discaro::Com::Ptr;

namespace Dovetta {

namespace {

// CreateCategory goes in by address, so the framework can reach the enumerator from the plug-in
// object; std::size keeps the function count in step with its table.
const Capvault::PluginDescription kPlugin = {
    kKeyWord,
    Capvault::kDvPluginFunctions,
    std::size(Capvault::kDvPluginFunctions),
    {u"MSDV plugin", u"DOVETTA.DLL", u"Tervane", u"Copyright (C) Tervane. All rights reserved."},
    &CreateCategory,
    &g_objects,
};

} // namespace

HRESULT CreatePlugin(IUnknown* outer, REFIID iid, void** out)
{
    return Capvault::CreatePluginObject(kPlugin, outer, iid, out);
}

// Refuses aggregation, clearing *out first when the caller gave one. CreateDeviceMoniker is passed
// as the callback that wraps a system moniker as a DV one.
HRESULT CreateCategory(IUnknown* outer, REFIID iid, void** out)
{
    if (outer) {
        if (out) *out = nullptr;
        return CLASS_E_NOAGGREGATION;
    }
    return Capvault::CreateDeviceCategory(kKeyWord, nullptr, &CreateDeviceMoniker, &g_objects, iid, out);
}

} // namespace Dovetta
