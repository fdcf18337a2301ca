// Device monikers, their property bag in the settings store and the
// camcorder's exclusive hold.

#include <cstdio>
#include <optional>
#include <string>

#include "Base/Utf8.h"
#include "Capvault/CapvaultFramework.h"
#include "Capvault/PluginModule.h"
#include "Com/Com.h"
#include "DovettaInternal.h"
#include "MediaGraph/ExtDevice.h"
#include "Registry/Registry.h"

using Discaro::Com::Ptr;
using Discaro::Registry::Hive;
using Discaro::Registry::Store;

namespace Dovetta {

std::u16string PluginKey()
{
    return std::u16string(Capvault::kPluginsKey) + u"\\" + kKeyWord;
}

std::u16string DevicePropertyKey(std::u16string_view systemName)
{
    return PluginKey() + u"\\Device Property\\" + RegistryName(systemName);
}

namespace {

// ---------------------------------------------------------------- properties

// Device properties are text in the system code page (UTF-8 here).
bool WriteText(const Store& store, const std::u16string& key, std::u16string_view name, std::u16string_view text)
{
    const std::string bytes = Discaro::Text::Utf16ToUtf8(text, U'\uFFFD');
    return store.SetValue(key, name, Discaro::Registry::REG_SZ, bytes.c_str(), bytes.size() + 1);
}

std::optional<std::u16string> ReadText(const Store& store, const std::u16string& key, std::u16string_view name)
{
    const auto value = store.GetValue(key, name);
    if (!value || (value->type != Discaro::Registry::REG_SZ && value->type != Discaro::Registry::REG_EXPAND_SZ))
        return std::nullopt;
    std::string text(value->data.begin(), value->data.begin() + std::min<std::size_t>(value->data.size(), 1024));
    const auto nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return Discaro::Text::Utf8ToUtf16(text);
}

// The built-in capture unit's name and mark, and the maker's IEEE company
// identifier.
constexpr char16_t kBuiltInUnitName[] = u"Tervane DV Capture Unit";
constexpr char16_t kBuiltInMarkName[] = u"Built-in Unit";
constexpr BYTE kMakerCompanyId[3] = {0x00, 0xDC, 0xA0};

class DeviceMoniker : public IMoniker, public IROTData, public IDevicePropertyBag, public Discaro::Com::ObjectRoot,
                      private Counted {
public:
    DeviceMoniker() = default;
    DeviceMoniker(IMoniker* system, std::u16string systemName)
        : m_system(system, true), m_systemName(std::move(systemName))
    {
    }

    // IMoniker
    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!m_system || m_systemName.empty()) return E_FAIL;
        auto mutex = DeviceMutex::Take(m_systemName);
        if (!mutex) return E_FAIL;
        return CreateOpenDevice(std::move(mutex), m_systemName, m_system.Get(), iid, out);
    }
    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID, void** out) override
    {
        if (out) *out = nullptr;
        return MK_E_NOSTORAGE;
    }
    HRESULT IsEqual(IMoniker* other) override
    {
        if (!other) return E_INVALIDARG;
        Ptr<IBindCtx> context;
        LPOLESTR name = nullptr;
        if (FAILED(CreateBindCtx(0, context.Out())) || FAILED(other->GetDisplayName(context.Get(), nullptr, &name)) ||
            !name)
            return S_FALSE;
        const std::u16string theirs(name);
        CoTaskMemFree(name);
        const std::u16string mine = DisplayName();
        if (theirs.size() != mine.size()) return S_FALSE;
        auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
        for (std::size_t i = 0; i < mine.size(); ++i)
            if (fold(mine[i]) != fold(theirs[i])) return S_FALSE;
        return S_OK;
    }
    HRESULT IsRunning(IBindCtx* context, IMoniker*, IMoniker*) override
    {
        Ptr<IRunningObjectTable> table;
        const HRESULT hr = context ? context->GetRunningObjectTable(table.Out()) : GetRunningObjectTable(0, table.Out());
        if (FAILED(hr) || !table) return FAILED(hr) ? hr : E_FAIL;
        return table->IsRunning(this);
    }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override
    {
        if (!name) return E_POINTER;
        *name = TaskCopy(DisplayName());
        return *name ? S_OK : E_OUTOFMEMORY;
    }

    // IROTData
    HRESULT GetComparisonData(BYTE* data, ULONG size, ULONG* used) override
    {
        const std::u16string name = DisplayName();
        const ULONG bytes = static_cast<ULONG>((name.size() + 1) * sizeof(char16_t));
        if (!data || size < bytes) return E_OUTOFMEMORY;
        std::copy_n(reinterpret_cast<const BYTE*>(name.c_str()), bytes, data);
        if (used) *used = bytes;
        return S_OK;
    }

    // IDevicePropertyBag
    HRESULT Read(LPWSTR name, LPWSTR* value) override
    {
        if (!value) return E_POINTER;
        *value = nullptr;
        if (!name) return E_INVALIDARG;
        if (m_systemName.empty()) return E_FAIL;
        const std::u16string key = DevicePropertyKey(m_systemName);
        bool keyFound = false;
        for (Hive hive : {Hive::CurrentUser, Hive::LocalMachine}) {
            const Store store(hive);
            if (!store.KeyExists(key)) continue;
            keyFound = true;
            if (auto text = ReadText(store, key, name)) {
                *value = TaskCopy(*text);
                return *value ? S_OK : E_OUTOFMEMORY;
            }
        }
        if (keyFound) return E_FAIL;
        if (FAILED(FillDefaults()) || !Store(Hive::CurrentUser).KeyExists(key)) return E_FAIL;
        return Read(name, value);
    }
    HRESULT Write(LPWSTR name, LPWSTR value) override
    {
        if (!name || !value) return E_INVALIDARG;
        if (m_systemName.empty()) return E_FAIL;
        const std::u16string key = DevicePropertyKey(m_systemName);
        const Store store(Hive::CurrentUser);
        if (!store.CreateKey(key)) return E_FAIL;
        Capvault::GrantKeyAccess(key.c_str());
        return WriteText(store, key, name, value) ? S_OK : E_FAIL;
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        if (iid == IID_IMoniker) return static_cast<IMoniker*>(this);
        if (iid == IID_IROTData) return static_cast<IROTData*>(this);
        if (iid == IID_IDevicePropertyBag) return static_cast<IDevicePropertyBag*>(this);
        return nullptr;
    }

private:
    std::u16string DisplayName() const { return kMonikerPrefix + m_systemName; }

    HRESULT Put(std::u16string_view name, std::u16string_view text)
    {
        std::u16string n(name), t(text);
        return Write(n.data(), t.data());
    }

    // The first properties of a device never seen before.
    HRESULT FillDefaults()
    {
        Ptr<IBaseFilter> filter;
        HRESULT hr = m_system->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.OutVoid());
        if (FAILED(hr)) return hr;
        Ptr<IAMExtDevice> device;
        if (FAILED(hr = filter->QueryInterface(IID_IAMExtDevice, device.OutVoid()))) return hr;
        LPOLESTR id = nullptr;
        if (FAILED(hr = device->get_ExternalDeviceID(&id))) return hr;
        const std::u16string idText = id ? std::u16string(id) : std::u16string();
        CoTaskMemFree(id);
        BYTE eui[8];
        if (idText.size() != 16) return E_FAIL;
        for (int i = 0; i < 8; ++i) {
            unsigned byte = 0;
            for (int k = 0; k < 2; ++k) {
                const char16_t c = idText[2 * i + k];
                const int digit = c >= u'0' && c <= u'9' ? c - u'0'
                                  : c >= u'a' && c <= u'f' ? c - u'a' + 10
                                  : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                           : -1;
                if (digit < 0) return E_FAIL;
                byte = byte * 16 + static_cast<unsigned>(digit);
            }
            eui[i] = static_cast<BYTE>(byte);
        }
        char text[40];
        std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x%02x%02x", eui[0], eui[1], eui[2], eui[3], eui[4],
                      eui[5], eui[6], eui[7]);
        if (FAILED(hr = Put(u"EUI-64", Discaro::Text::Utf8ToUtf16(text)))) return hr;

        std::optional<std::u16string> description;
        const Store machine(Hive::LocalMachine);
        char unitId[24];
        std::snprintf(unitId, sizeof unitId, "%02x%02x%02x%02x:%02x%02x%02x%02x", eui[0], eui[1], eui[2], eui[3],
                      eui[4], eui[5], eui[6], eui[7]);
        if (auto known = ReadText(machine, u"SOFTWARE\\Tervane\\Korb\\VxD", u"1394ID")) {
            std::u16string a = *known;
            const std::u16string b = Discaro::Text::Utf8ToUtf16(unitId);
            for (char16_t& c : a)
                if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
            if (a == b) {
                description = kBuiltInUnitName;
                Put(kBuiltInMarkName, u"1");
            }
        }
        if (!description) {
            char reversed[24];
            std::snprintf(reversed, sizeof reversed, "%02x%02x%02x%02x%02x%02x%02x%02x", eui[7], eui[6], eui[5],
                          eui[4], eui[3], eui[2], eui[1], eui[0]);
            if (const auto kinds = machine.SubKeys(u"Enum\\AVC")) {
                for (const auto& kind : *kinds) {
                    const std::u16string key = u"Enum\\AVC\\" + kind + u"\\" + Discaro::Text::Utf8ToUtf16(reversed);
                    if (!machine.KeyExists(key)) continue;
                    description = ReadText(machine, key, u"DeviceDesc");
                    break;
                }
            }
        }
        if (!description) {
            Ptr<IPropertyBag> bag;
            if (SUCCEEDED(m_system->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.OutVoid())) && bag) {
                VARIANT v;
                VariantInit(&v);
                if (SUCCEEDED(bag->Read(u"Description", &v, nullptr)) && v.vt == VT_BSTR)
                    description = std::u16string(Discaro::Com::BstrView(v.bstrVal));
                VariantClear(&v);
            }
        }
        if (!description) {
            const BYTE* maker = kMakerCompanyId;
            description = eui[0] == maker[0] && eui[1] == maker[1] && eui[2] == maker[2] ? u"Tervane DV Device"
                                                                                          : u"DV Device";
        }
        return Put(u"Device Description", *description);
    }

    Ptr<IMoniker> m_system;
    std::u16string m_systemName;
};

} // namespace

HRESULT CreateDeviceMoniker(IMoniker* system, std::u16string systemName, REFIID iid, void** out)
{
    return Discaro::Com::CreateObject<DeviceMoniker>(nullptr, iid, out, system, std::move(systemName));
}

HRESULT CreateEmptyMoniker(IUnknown* outer, REFIID iid, void** out)
{
    return Discaro::Com::CreateObject<DeviceMoniker>(outer, iid, out);
}

} // namespace Dovetta
