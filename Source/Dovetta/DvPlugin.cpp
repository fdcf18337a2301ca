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

class Plugin : public IBasicPlugin, public IDeviceEnum, public Discaro::Com::ObjectRoot, private Counted {
public:
    HRESULT IsYourDisplayName(LPWSTR name) override { return Capvault::IsPluginDisplayName(kKeyWord, name); }
    HRESULT GetFunctions(FUNCTION_LIST* functions) override
    {
        if (!functions) return E_POINTER;
        auto* list = static_cast<GUID*>(CoTaskMemAlloc(sizeof Capvault::kDvPluginFunctions));
        if (!list) return E_OUTOFMEMORY;
        std::copy(std::begin(Capvault::kDvPluginFunctions), std::end(Capvault::kDvPluginFunctions), list);
        functions->dwFunctions = static_cast<DWORD>(std::size(Capvault::kDvPluginFunctions));
        functions->pguidFunctions = list;
        return S_OK;
    }
    HRESULT GetInfo(COMPONENT_INFO* info) override
    {
        if (!info) return E_POINTER;
        info->dwMajor = 1;
        info->dwMinor = 0;
        info->pstrComponentName = TaskCopy(u"MSDV plugin");
        info->pstrModuleName = TaskCopy(u"DOVETTA.DLL");
        info->pstrProviderName = TaskCopy(u"Tervane");
        info->pstrCopyright = TaskCopy(u"Copyright (C) Tervane. All rights reserved.");
        return S_OK;
    }
    HRESULT CreateEnumrator(IEnumMoniker** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        return FAILED(CreateCategory(nullptr, IID_IEnumMoniker, reinterpret_cast<void**>(out))) ? E_FAIL : S_OK;
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        if (iid == IID_IBasicPlugin) return static_cast<IBasicPlugin*>(this);
        if (iid == IID_IDeviceEnum) return static_cast<IDeviceEnum*>(this);
        return nullptr;
    }
};

} // namespace

HRESULT CreatePlugin(IUnknown* outer, REFIID iid, void** out)
{
    return Discaro::Com::CreateObject<Plugin>(outer, iid, out);
}

HRESULT CreateCategory(IUnknown* outer, REFIID iid, void** out)
{
    if (outer) {
        if (out) *out = nullptr;
        return CLASS_E_NOAGGREGATION;
    }
    return Capvault::CreateDeviceCategory(kKeyWord, nullptr, &CreateDeviceMoniker, &g_objects, iid, out);
}

} // namespace Dovetta
