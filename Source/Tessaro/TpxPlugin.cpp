// The plug-in object, the enumeration of Tapex decks (the one accepted model
// among the devices the checker gives the plug-in), the device monikers'
// first properties, and recording information.
#include <cstring>
#include <optional>

#include "Base/Utf8.h"
#include "Capvault/CapvaultFramework.h"
#include "Com/Com.h"
#include "MediaGraph/ExtDevice.h"
#include "TessaroInternal.h"

using Discaro::Com::Ptr;

namespace Tessaro {

namespace {

// The maker's IEEE company identifier, as the vendor-dependent seek carries it.
constexpr BYTE kMakerCompanyId[3] = {0x00, 0xDC, 0xA0};

// Needs a non-null moniker. A failed bind gives a null pointer, which callers must test.
Ptr<IPropertyBag> BagOf(IMoniker* system)
{
    Ptr<IPropertyBag> bag;
    if (FAILED(system->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.OutVoid()))) bag.Reset();
    return bag;
}

// A missing value or one that is not a string gives nullopt, which differs from a string that is
// present but empty. The text is copied out before VariantClear frees the BSTR.
std::optional<std::u16string> BagText(IPropertyBag* bag, const char16_t* name)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    std::optional<std::u16string> text;
    if (SUCCEEDED(bag->Read(name, &v, nullptr)) && v.vt == VT_BSTR)
        text = std::u16string(Discaro::Com::BstrView(v.bstrVal));
    VariantClear(&v);
    return text;
}

// Leaves the requested type empty so the bag returns the value as stored, then converts it. The
// cast keeps the bits: a signed -2 comes out as 0xFFFFFFFE.
std::optional<std::uint32_t> BagWord(IPropertyBag* bag, const char16_t* name)
{
    VARIANT v, word;
    VariantInit(&v);
    VariantInit(&word);
    std::optional<std::uint32_t> value;
    if (SUCCEEDED(bag->Read(name, &v, nullptr)) && SUCCEEDED(VariantChangeType(&word, &v, 0, VT_I4)))
        value = static_cast<std::uint32_t>(word.lVal);
    VariantClear(&v);
    VariantClear(&word);
    return value;
}

// Only the accepted model, compared whole and case by case in the system
// code page.
bool IsTapexDeck(IMoniker* system)
{
    // A device without a property bag or without a UnitModelText is turned down, not reported as
    // an error. The text is converted to UTF-8 before the comparison.
    const Ptr<IPropertyBag> bag = BagOf(system);
    if (!bag) return false;
    const auto model = BagText(bag.Get(), u"UnitModelText");
    return model && Discaro::Text::Utf16ToUtf8(*model, U'\uFFFD') == kDeckModel;
}

// Finds the EUI-64 first, since the description lookup and the maker test both depend on it.
// Without one, nothing is put and the error is returned.
HRESULT FillDefaults(IMoniker* system, const Capvault::PropertyWriter& put)
{
    BYTE eui[8];
    bool known = false;
    if (const Ptr<IPropertyBag> bag = BagOf(system)) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_UNKNOWN;
        // When UniqueID can be read, the two halves are not tried and the identifier comes from
        // FilterEui below. FilterEui also serves when either half is missing.
        const bool whole = SUCCEEDED(bag->Read(u"UniqueID", &v, nullptr));
        VariantClear(&v);
        const auto high = whole ? std::nullopt : BagWord(bag.Get(), u"UniqueID_High");
        const auto low = whole ? std::nullopt : BagWord(bag.Get(), u"UniqueID_Low");
        if (high && low) {
            // Each half is stored lowest byte first, the low half in front. A low half of
            // 0x12A0DC00 gives 00 DC A0 12, so the company identifier lands in the first three
            // bytes, where the test below looks for it.
            for (int i = 0; i < 4; ++i) {
                eui[i] = static_cast<BYTE>(*low >> (8 * i));
                eui[4 + i] = static_cast<BYTE>(*high >> (8 * i));
            }
            known = true;
        }
    }
    HRESULT hr = known ? S_OK : Capvault::FilterEui(system, eui);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = put(u"EUI-64", Capvault::EuiText(eui)))) return hr;

    // A description found this way ends the fill: ModelText and UnitModelText are put only on the
    // fallback path below.
    if (const auto description = Capvault::AvcDeviceDescription(eui)) return put(u"Device Description", *description);
    const Ptr<IPropertyBag> bag = BagOf(system);
    if (!bag) return E_FAIL;
    auto description = BagText(bag.Get(), u"Description");
    // The first three bytes of an EUI-64 name the maker, so they choose between the two stock
    // texts.
    if (!description)
        description = std::memcmp(eui, kMakerCompanyId, 3) == 0 ? u"Tervane MPEG2-TS Device" : u"MPEG2 Device";
    hr = put(u"Device Description", *description);
    // A text the bag does not have is skipped, leaving that property unset.
    for (const char16_t* name : {u"ModelText", u"UnitModelText"})
        if (const auto text = BagText(bag.Get(), name)) hr = put(name, *text);
    return hr;
}

// Shared by CreateDeviceMoniker and CreateEmptyMoniker, so a change here affects both kinds of
// moniker.
const Capvault::DeviceMonikerKind kMonikerKind = {kMonikerPrefix, kKeyWord, &FillDefaults, &CreateOpenDevice,
                                                  &g_objects};

const Capvault::PluginDescription kPlugin = {
    kKeyWord,
    Capvault::kTapexPluginFunctions,
    std::size(Capvault::kTapexPluginFunctions),
    {u"TBD:ComponentName", u"TBD:ModuleName", u"TBD:ProviderName", u"TBD:Copyright"},
    &CreateCategory,
    &g_objects,
};

// On refusal the caller's pointer is cleared, as COM expects of a failed creation; on S_OK it is
// left for the real creation call to fill.
HRESULT Unaggregated(IUnknown* outer, void** out)
{
    if (!outer) return S_OK;
    if (out) *out = nullptr;
    return CLASS_E_NOAGGREGATION;
}

} // namespace

// Unlike the other creators that take an outer object, this one passes it on instead of refusing
// it here.
HRESULT CreatePlugin(IUnknown* outer, REFIID iid, void** out)
{
    return Capvault::CreatePluginObject(kPlugin, outer, iid, out);
}

// Hands over two callbacks: IsTapexDeck to judge a system moniker and CreateDeviceMoniker to make
// the plug-in's own moniker from one.
HRESULT CreateCategory(IUnknown* outer, REFIID iid, void** out)
{
    if (const HRESULT hr = Unaggregated(outer, out); FAILED(hr)) return hr;
    return Capvault::CreateDeviceCategory(kKeyWord, &IsTapexDeck, &CreateDeviceMoniker, &g_objects, iid, out);
}

HRESULT CreateDeviceMoniker(IMoniker* system, std::u16string systemName, REFIID iid, void** out)
{
    return Capvault::CreateDeviceMoniker(kMonikerKind, system, std::move(systemName), iid, out);
}

// Makes a moniker bound to no device: the system moniker is null and the name empty.
HRESULT CreateEmptyMoniker(IUnknown* outer, REFIID iid, void** out)
{
    if (const HRESULT hr = Unaggregated(outer, out); FAILED(hr)) return hr;
    return Capvault::CreateDeviceMoniker(kMonikerKind, nullptr, std::u16string(), iid, out);
}

// Starts from a value-initialized argument, so the new object carries no recording data from here.
HRESULT CreateEmptyRecInfo(IUnknown* outer, REFIID iid, void** out)
{
    if (const HRESULT hr = Unaggregated(outer, out); FAILED(hr)) return hr;
    return Capvault::CreateRecInfo({}, &g_objects, iid, out);
}

} // namespace Tessaro
