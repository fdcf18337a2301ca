// The DV plug-in's device monikers: the shared moniker with the DV key word
// and the first properties of a DV camcorder.
#include <cstdio>
#include <optional>
#include <string>

#include "Base/Utf8.h"
#include "Capvault/CapvaultFramework.h"
#include "Com/Com.h"
#include "DovettaInternal.h"
#include "MediaGraph/ExtDevice.h"

using Discaro::Com::Ptr;

namespace Dovetta {

std::u16string PluginKey()
{
    return Capvault::PluginKeyOf(kKeyWord);
}

std::u16string DevicePropertyKey(std::u16string_view systemName)
{
    return Capvault::DevicePropertyKeyOf(kKeyWord, systemName);
}

namespace {

// The built-in capture unit's name and mark, and the maker's IEEE company
// identifier.
constexpr char16_t kBuiltInUnitName[] = u"Tervane DV Capture Unit";
constexpr char16_t kBuiltInMarkName[] = u"Built-in Unit";
constexpr BYTE kMakerCompanyId[3] = {0x00, 0xDC, 0xA0};

// Writes the EUI-64 first and then one device description, taken from the first source that has
// one: the registry's 1394ID match, the AV/C description, the system moniker's property bag, and
// last a fixed text. If the EUI-64 cannot be obtained or written, no description is written.
HRESULT FillDefaults(IMoniker* system, const Capvault::PropertyWriter& put)
{
    BYTE eui[8];
    HRESULT hr = Capvault::FilterEui(system, eui);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = put(u"EUI-64", Capvault::EuiText(eui)))) return hr;

    std::optional<std::u16string> description;
    char unitId[24];
    // Two groups of four bytes, so EUI bytes 00 80 45 00 00 00 0c 01 become 00804500:00000c01: 17
    // characters and the terminator, which fit the 24 bytes.
    std::snprintf(unitId, sizeof unitId, "%02x%02x%02x%02x:%02x%02x%02x%02x", eui[0], eui[1], eui[2], eui[3], eui[4],
                  eui[5], eui[6], eui[7]);
    if (auto known = Capvault::RegistryText(true, u"SOFTWARE\\Tervane\\Korb\\VxD", u"1394ID")) {
        std::u16string a = *known;
        const std::u16string b = Discaro::Text::Utf8ToUtf16(unitId);
        // Only the registry text needs folding, because %02x already gives lower-case digits;
        // without it an identifier stored in capitals would not match.
        for (char16_t& c : a)
            if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
        if (a == b) {
            description = kBuiltInUnitName;
            put(kBuiltInMarkName, u"1");
        }
    }
    if (!description) description = Capvault::AvcDeviceDescription(eui);
    if (!description) {
        Ptr<IPropertyBag> bag;
        if (SUCCEEDED(system->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.OutVoid())) && bag) {
            VARIANT v;
            VariantInit(&v);
            // The BSTR is copied into description before VariantClear frees it; VariantInit above
            // makes that clear valid even when Read fails.
            if (SUCCEEDED(bag->Read(u"Description", &v, nullptr)) && v.vt == VT_BSTR)
                description = std::u16string(Discaro::Com::BstrView(v.bstrVal));
            VariantClear(&v);
        }
    }
    if (!description) {
        const BYTE* maker = kMakerCompanyId;
        // The first three EUI-64 bytes hold the company identifier. Either branch yields a text,
        // so description is set by the time it is dereferenced below.
        description =
            eui[0] == maker[0] && eui[1] == maker[1] && eui[2] == maker[2] ? u"Tervane DV Device" : u"DV Device";
    }
    return put(u"Device Description", *description);
}

// Shared by both creation functions below, so a moniker made empty gets the same FillDefaults as
// one made over a system moniker.
const Capvault::DeviceMonikerKind kMonikerKind = {kMonikerPrefix, kKeyWord, &FillDefaults, &CreateOpenDevice,
                                                  &g_objects};

} // namespace

HRESULT CreateDeviceMoniker(IMoniker* system, std::u16string systemName, REFIID iid, void** out)
{
    return Capvault::CreateDeviceMoniker(kMonikerKind, system, std::move(systemName), iid, out);
}

HRESULT CreateEmptyMoniker(IUnknown* outer, REFIID iid, void** out)
{
    if (outer) {
        if (out) *out = nullptr;
        return CLASS_E_NOAGGREGATION;
    }
    return Capvault::CreateDeviceMoniker(kMonikerKind, nullptr, std::u16string(), iid, out);
}

} // namespace Dovetta
