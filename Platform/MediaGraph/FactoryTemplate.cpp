/*
 * Turns a table of class templates into working COM classes: it hands out class factories for them
 * and keeps their registration under Software\Classes\CLSID in the registry store.
 * FactoryGetClassObject finds the template of a CLSID and wraps it in a ClassFactory, whose
 * CreateInstance calls back into that template. FactoryRegister writes or deletes one key tree per
 * template, and ReadFilterSetup reads such a tree back into a FilterSetup. Writer and reader share
 * only the key layout and the value names, so a change to either must be made on both sides.
 */
#include "FactoryTemplate.h"

#include "Com/Com.h"
#include "Com/Guid.h"
#include "Base/Utf8.h"

#include <atomic>
#include <cstring>
#include <new>

using Discaro::Registry::Hive;
using Discaro::Registry::Store;

namespace {

// Holds a bare pointer into the template table, so the table must outlive every factory made from
// it. The count starts at 0 and the object deletes itself when Release brings it back to 0; the
// private destructor keeps others from deleting it directly.
class ClassFactory final : public IClassFactory {
public:
    explicit ClassFactory(const CFactoryTemplate* t) : m_template(t) { }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) return GetInterface(this, out);
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override
    {
        // The decremented value is kept in a local because the member is gone after the delete.
        ULONG left = --m_ref;
        if (left == 0) delete this;
        return left;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Aggregation hands out the inner unknown only.
        if (outer && iid != IID_IUnknown) return E_NOINTERFACE;
        // Passed to the template's creator, which can report a failure through it even when it
        // returns an object; both results are checked below.
        HRESULT hr = S_OK;
        CUnknown* object = m_template->CreateInstance(outer, &hr);
        if (!object) return FAILED(hr) ? hr : E_OUTOFMEMORY;
        // Holds a reference across the query. The release below then leaves the caller's reference
        // as the only one on success, and destroys the object when construction or the query
        // failed.
        object->NonDelegatingAddRef();
        if (SUCCEEDED(hr)) hr = object->NonDelegatingQueryInterface(iid, out);
        object->NonDelegatingRelease();
        return hr;
    }
    HRESULT LockServer(BOOL lock) override
    {
        m_locks += lock ? 1 : -1;
        return S_OK;
    }

private:
    ~ClassFactory() override = default;
    const CFactoryTemplate* m_template;
    std::atomic<ULONG> m_ref{0};
    std::atomic<LONG> m_locks{0};
};

std::u16string Number(UINT n)
{
    return Discaro::Text::Utf8ToUtf16(std::to_string(n));
}

std::u16string ClassKey(REFCLSID clsid)
{
    return u"Software\\Classes\\CLSID\\" + Discaro::Com::GuidToString(clsid);
}

bool SetString(const Store& store, const std::u16string& key, const std::u16string& name, const std::u16string& value)
{
    // The size is in bytes and includes the terminating null: "Both" is stored as 5 units, 10
    // bytes.
    return store.SetValue(key, name, Discaro::Registry::REG_SZ, value.c_str(), (value.size() + 1) * sizeof(char16_t));
}

bool SetDword(const Store& store, const std::u16string& key, const std::u16string& name, DWORD value)
{
    return store.SetValue(key, name, Discaro::Registry::REG_DWORD, &value, sizeof value);
}

// Gives an empty string for a missing value or one of another type, so callers can't tell these
// from a stored empty string.
std::u16string GetString(const Store& store, const std::u16string& key, const std::u16string& name)
{
    auto v = store.GetValue(key, name);
    if (!v || v->type != Discaro::Registry::REG_SZ) return {};
    // Halving drops an odd last byte. The terminator that SetString stored is copied too and then
    // stripped: 10 bytes give 5 units, of which "Both" remains.
    std::u16string s(v->data.size() / 2, u'\0');
    std::memcpy(s.data(), v->data.data(), s.size() * 2);
    while (!s.empty() && s.back() == u'\0') s.pop_back();
    return s;
}

// Gives 0 when the value is missing, has another type or isn't exactly 4 bytes long.
DWORD GetDword(const Store& store, const std::u16string& key, const std::u16string& name)
{
    auto v = store.GetValue(key, name);
    DWORD d = 0;
    if (v && v->type == Discaro::Registry::REG_DWORD && v->data.size() == sizeof d)
        std::memcpy(&d, v->data.data(), sizeof d);
    return d;
}

} // namespace

HRESULT FactoryGetClassObject(const CFactoryTemplate* templates, int count, REFCLSID clsid, REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    for (int i = 0; i < count; ++i) {
        // An entry without a creator function is passed over here, though FactoryRegister still
        // registers it.
        if (!templates[i].IsClassID(clsid) || !templates[i].m_lpfnNew) continue;
        auto* factory = new (std::nothrow) ClassFactory(&templates[i]);
        if (!factory) return E_OUTOFMEMORY;
        // The count goes from 0 to 1; this reference belongs to the caller.
        factory->AddRef();
        *out = factory;
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

namespace {

// Writes one filter class afresh: pins of an older version do not linger.
bool WriteFilterClass(const Store& store, const CFactoryTemplate& t, const std::u16string& modulePath)
{
    const std::u16string key = ClassKey(*t.m_ClsID);
    store.DeleteTree(key);
    bool ok = SetString(store, key, u"", t.m_Name ? t.m_Name : u"") &&
        SetString(store, key + u"\\InprocServer32", u"", modulePath) &&
        SetString(store, key + u"\\InprocServer32", u"ThreadingModel", u"Both");
    if (const AMOVIESETUP_FILTER* f = t.m_pAMovieSetup_Filter) {
        ok = ok && SetDword(store, key, u"Merit", f->dwMerit);
        for (UINT p = 0; p < f->nPins && ok; ++p) {
            const AMOVIESETUP_PIN& pin = f->lpPin[p];
            // The pin's name is its key, so names must differ within one filter. A null or empty
            // name becomes "Pin " and the index, such as "Pin 0" for the first pin.
            const std::u16string pinKey = key + u"\\Pins\\" +
                (pin.strName && *pin.strName ? std::u16string(pin.strName) : u"Pin " + Number(p));
            ok = SetDword(store, pinKey, u"Direction", pin.bOutput ? 1 : 0) &&
                SetDword(store, pinKey, u"IsRendered", pin.bRendered ? 1 : 0) &&
                SetDword(store, pinKey, u"AllowedZero", pin.bZero ? 1 : 0) &&
                SetDword(store, pinKey, u"AllowedMany", pin.bMany ? 1 : 0);
            if (ok && pin.clsConnectsToFilter)
                ok = SetString(store, pinKey, u"ConnectsToFilter", Discaro::Com::GuidToString(*pin.clsConnectsToFilter));
            if (ok && pin.strConnectsToPin) ok = SetString(store, pinKey, u"ConnectsToPin", pin.strConnectsToPin);
            for (UINT m = 0; m < pin.nMediaTypes && ok; ++m) {
                const std::u16string typeKey = pinKey + u"\\Types\\" + Number(m);
                const AMOVIESETUP_MEDIATYPE& type = pin.lpMediaType[m];
                // A null type pointer is written as the all-zero GUID, which is also what
                // ReadFilterSetup falls back to.
                ok = SetString(store, typeKey, u"MajorType",
                               Discaro::Com::GuidToString(type.clsMajorType ? *type.clsMajorType : GUID{})) &&
                    SetString(store, typeKey, u"MinorType",
                              Discaro::Com::GuidToString(type.clsMinorType ? *type.clsMinorType : GUID{}));
            }
        }
    }
    return ok;
}

} // namespace

// Every template needs a class id, as it is dereferenced unchecked. Unregistering runs outside a
// transaction and stops at the first failure, with the classes before it already removed.
HRESULT FactoryRegister(const CFactoryTemplate* templates, int count, const std::u16string& modulePath, bool reg,
                        Hive hive)
{
    Store store(hive);
    if (!reg) {
        for (int i = 0; i < count; ++i)
            if (!store.DeleteTree(ClassKey(*templates[i].m_ClsID))) return E_FAIL;
        return S_OK;
    }
    // The module's classes in one transaction: a reader never finds a class
    // half written or missing while it is written afresh, and the store is
    // synced once rather than at each of its tens of values.
    const bool written = store.Transact([&] {
        for (int i = 0; i < count; ++i)
            if (!WriteFilterClass(store, templates[i], modulePath)) return false;
        return true;
    });
    return written ? S_OK : E_FAIL;
}

// Returns false, leaving the setup untouched, only for a null pointer or a class without a key.
// Missing values read as empty or 0.
bool ReadFilterSetup(REFCLSID clsid, Hive hive, FilterSetup* setup)
{
    if (!setup) return false;
    Store store(hive);
    const std::u16string key = ClassKey(clsid);
    if (!store.KeyExists(key)) return false;
    *setup = FilterSetup{};
    setup->name = GetString(store, key, u"");
    setup->merit = GetDword(store, key, u"Merit");
    auto pins = store.SubKeys(key + u"\\Pins");
    // A class without a Pins key still counts as registered; its pin list stays empty.
    if (!pins) return true;
    // Pins and types come in the order SubKeys lists them, which need not be the template's.
    for (const std::u16string& name : *pins) {
        const std::u16string pinKey = key + u"\\Pins\\" + name;
        FilterSetupPin pin;
        pin.name = name;
        pin.output = GetDword(store, pinKey, u"Direction") == 1;
        pin.rendered = GetDword(store, pinKey, u"IsRendered") != 0;
        pin.zero = GetDword(store, pinKey, u"AllowedZero") != 0;
        pin.many = GetDword(store, pinKey, u"AllowedMany") != 0;
        if (auto types = store.SubKeys(pinKey + u"\\Types")) {
            for (const std::u16string& t : *types) {
                const std::u16string typeKey = pinKey + u"\\Types\\" + t;
                auto major = Discaro::Com::ParseGuid(GetString(store, typeKey, u"MajorType"));
                auto minor = Discaro::Com::ParseGuid(GetString(store, typeKey, u"MinorType"));
                pin.types.emplace_back(major.value_or(GUID{}), minor.value_or(GUID{}));
            }
        }
        setup->pins.push_back(std::move(pin));
    }
    return true;
}
