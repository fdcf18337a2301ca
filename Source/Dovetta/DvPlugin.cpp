// The plug-in object and its moniker enumerator (the category object).
#include <vector>

#include "Capvault/CapvaultFramework.h"
#include "Com/Com.h"
#include "DovettaInternal.h"
#include "MediaGraph/ExtDevice.h"

using Discaro::Com::Ptr;

namespace Dovetta {

namespace {

class Category : public IEnumMoniker, public Discaro::Com::ObjectRoot, private Counted {
public:
    // The connected devices of this plug-in; false when there is none.
    HRESULT Fill()
    {
        m_devices.clear();
        m_cursor = 0;
        Ptr<IDeviceChecker> checker;
        if (FAILED(CoCreateInstance(CLSID_DeviceChecker, nullptr, CLSCTX_INPROC_SERVER, IID_IDeviceChecker,
                                    checker.OutVoid())))
            return E_FAIL;
        Ptr<ICreateDevEnum> devices;
        Ptr<IEnumMoniker> list;
        if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                    devices.OutVoid())) ||
            devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, list.Out(), 0) != S_OK || !list)
            return E_FAIL;
        Ptr<IMoniker> moniker;
        while (list->Next(1, moniker.Out(), nullptr) == S_OK && moniker)
            if (checker->IsPluginDevice(moniker.Get(), kKeyWord) == S_OK) m_devices.push_back(moniker);
        return m_devices.empty() ? E_FAIL : S_OK;
    }

    HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) override
    {
        if (fetched) *fetched = 0;
        if (m_devices.empty()) return E_FAIL;
        if (!monikers) return E_POINTER;
        ULONG made = 0;
        for (ULONG looked = 0; looked < count && m_cursor < m_devices.size(); ++looked) {
            IMoniker* system = m_devices[m_cursor++].Get();
            const std::u16string name = Discaro::Com::DisplayNameOf(system);
            if (name.empty()) continue;
            const HRESULT hr = CreateDeviceMoniker(system, name, IID_IMoniker, reinterpret_cast<void**>(&monikers[made]));
            if (FAILED(hr)) {
                if (fetched) *fetched = made;
                return E_OUTOFMEMORY;
            }
            ++made;
        }
        if (fetched) *fetched = made;
        return made == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        for (ULONG i = 0; i < count; ++i) {
            if (m_cursor >= m_devices.size()) return S_FALSE;
            ++m_cursor;
        }
        return S_OK;
    }
    HRESULT Reset() override
    {
        m_cursor = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumMoniker** out) override
    {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        return iid == IID_IEnumMoniker ? static_cast<IEnumMoniker*>(this) : nullptr;
    }
    HRESULT FinalConstruct() override { return Fill(); }

private:
    std::vector<Ptr<IMoniker>> m_devices;
    std::size_t m_cursor = 0;
};

class Plugin : public IBasicPlugin, public IDeviceEnum, public Discaro::Com::ObjectRoot, private Counted {
public:
    HRESULT IsYourDisplayName(LPWSTR name) override
    {
        if (!name) return E_INVALIDARG;
        Ptr<IDeviceChecker> checker;
        HRESULT hr = CoCreateInstance(CLSID_DeviceChecker, nullptr, CLSCTX_INPROC_SERVER, IID_IDeviceChecker,
                                      checker.OutVoid());
        if (FAILED(hr)) return hr;
        Ptr<IBindCtx> context;
        if (FAILED(hr = CreateBindCtx(0, context.Out()))) return hr;
        Ptr<IMoniker> moniker;
        ULONG eaten = 0;
        if (FAILED(hr = MkParseDisplayName(context.Get(), name, &eaten, moniker.Out()))) return hr;
        hr = checker->IsPluginDevice(moniker.Get(), kKeyWord);
        return hr == S_FALSE ? E_FAIL : hr;
    }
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
    return Discaro::Com::CreateObject<Category>(outer, iid, out);
}

} // namespace Dovetta
