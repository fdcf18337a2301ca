/*
 * Builds monikers, property bags, bind contexts and the process-wide table of running objects on
 * one reference-counted base. A moniker answers binds from the callback and properties in its
 * spec, and offers its display name as comparison data. The table turns that data into byte keys,
 * so two different moniker objects with the same name find the same entry. MkParseDisplayName
 * tries the registered prefix parsers first and then falls back to names in the table. State that
 * changes after creation sits behind a mutex of its owner; a moniker's spec does not change, so it
 * has none.
 */
#include "Com/Moniker.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "Com/Com.h"

#ifndef MK_S_MONIKERALREADYREGISTERED
// The top bit is clear, so SUCCEEDED accepts this value; a caller that cares about duplicates has
// to compare against it explicitly.
#define MK_S_MONIKERALREADYREGISTERED ((HRESULT)0x000401E7L)
#endif

using Discaro::Com::Ptr;

namespace {

// The caller owns the result and frees it with CoTaskMemFree. The extra unit is the terminator:
// "ab" takes (2 + 1) * 2 = 6 bytes.
LPOLESTR CopyToTaskMem(std::u16string_view text)
{
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (!out) return nullptr;
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = 0;
    return out;
}

// Folds ASCII letters only; other characters must match exactly. "AB:x" starts with "ab:", and an
// empty prefix matches every text.
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix)
{
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char16_t a = text[i], b = prefix[i];
        if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
        if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b - u'A' + u'a');
        if (a != b) return false;
    }
    return true;
}

// ---------------------------------------------------------------- property bag

class PropertyBag : public IPropertyBag, public Discaro::Com::ObjectRoot {
public:
    // VARIANT has no destructor, so strings and interface pointers held by the values are given
    // back here.
    ~PropertyBag() override
    {
        for (auto& entry : m_values) VariantClear(&entry.second);
    }

    // Takes no lock because CreatePropertyBag calls it before anyone else can hold the bag. On a
    // failed copy the values already stored stay in the list and go with the bag's destructor.
    HRESULT Init(const Discaro::Com::PropertyList& values)
    {
        for (const auto& [name, value] : values) {
            VARIANT v;
            VariantInit(&v);
            const HRESULT hr = VariantCopy(&v, &value);
            if (FAILED(hr)) return hr;
            m_values.emplace_back(name, v);
        }
        return S_OK;
    }

    // Names compare case-sensitively. The value is handed out in its stored type, whatever type
    // the caller put in the variant, and since VariantCopy clears its destination first, the
    // caller must pass an initialised one.
    HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override
    {
        if (!name || !value) return E_POINTER;
        std::lock_guard hold(m_mutex);
        for (auto& entry : m_values)
            if (entry.first == name) return VariantCopy(value, &entry.second);
        return E_INVALIDARG;
    }

    HRESULT Write(LPCOLESTR name, VARIANT* value) override
    {
        if (!name || !value) return E_POINTER;
        VARIANT v;
        VariantInit(&v);
        // Copying before the lock and before the old value is touched means a failed copy leaves
        // the bag as it was.
        const HRESULT hr = VariantCopy(&v, value);
        if (FAILED(hr)) return hr;
        std::lock_guard hold(m_mutex);
        for (auto& entry : m_values)
            if (entry.first == name) {
                VariantClear(&entry.second);
                // A plain structure assignment hands the contents of v over to the entry, so v
                // must not be cleared afterwards.
                entry.second = v;
                return S_OK;
            }
        m_values.emplace_back(name, v);
        return S_OK;
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        return iid == IID_IPropertyBag ? static_cast<IPropertyBag*>(this) : nullptr;
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<std::u16string, VARIANT>> m_values;
};

// ---------------------------------------------------------------- moniker

class Moniker : public IMoniker, public IROTData, public Discaro::Com::ObjectRoot {
public:
    explicit Moniker(Discaro::Com::MonikerSpec spec) : m_spec(std::move(spec)) { }

    // A moniker to the left is refused, since these monikers do not take part in composites. An
    // empty callback means the name has no object to bind to.
    HRESULT BindToObject(IBindCtx*, IMoniker* left, REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (left) return E_INVALIDARG;
        if (!m_spec.bind) return MK_E_NOOBJECT;
        return m_spec.bind(iid, out);
    }

    // The storage of such a moniker is its property object, so the caller normally asks for
    // IID_IPropertyBag here.
    HRESULT BindToStorage(IBindCtx*, IMoniker* left, REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (left) return E_INVALIDARG;
        if (!m_spec.properties) return MK_E_NOSTORAGE;
        return m_spec.properties->QueryInterface(iid, out);
    }

    // Compares names through the interface, so a moniker of another implementation can be equal
    // too. The comparison is case-sensitive.
    HRESULT IsEqual(IMoniker* other) override
    {
        if (!other) return E_INVALIDARG;
        return Discaro::Com::DisplayNameOf(other) == m_spec.displayName ? S_OK : S_FALSE;
    }

    // A moniker just registered that equals this one settles the answer without a look at the
    // table. If the table cannot be had, the object counts as not running.
    HRESULT IsRunning(IBindCtx*, IMoniker*, IMoniker* newlyRunning) override
    {
        if (newlyRunning && IsEqual(newlyRunning) == S_OK) return S_OK;
        Ptr<IRunningObjectTable> table;
        if (FAILED(::GetRunningObjectTable(0, table.Out()))) return S_FALSE;
        return table->IsRunning(this);
    }

    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override
    {
        if (!name) return E_POINTER;
        *name = CopyToTaskMem(m_spec.displayName);
        return *name ? S_OK : E_OUTOFMEMORY;
    }

    // The needed size is stored before the size check, so a caller can ask with size 0, read it
    // from used despite E_OUTOFMEMORY, and call again with a large enough buffer. The terminator
    // is part of the data.
    HRESULT GetComparisonData(BYTE* data, ULONG size, ULONG* used) override
    {
        if (!data || !used) return E_POINTER;
        const ULONG need = static_cast<ULONG>((m_spec.displayName.size() + 1) * sizeof(char16_t));
        *used = need;
        if (size < need) return E_OUTOFMEMORY;
        std::memcpy(data, m_spec.displayName.c_str(), need);
        return S_OK;
    }

protected:
    // The result travels as void*, so the cast must choose the base subobject of the requested
    // interface; a bare this would give callers the wrong vtable.
    void* GetInterface(REFIID iid) override
    {
        if (iid == IID_IMoniker) return static_cast<IMoniker*>(this);
        if (iid == IID_IROTData) return static_cast<IROTData*>(this);
        return nullptr;
    }

private:
    Discaro::Com::MonikerSpec m_spec;
};

// ---------------------------------------------------------------- enumerator

class EnumMoniker : public IEnumMoniker, public Discaro::Com::ObjectRoot {
public:
    EnumMoniker(std::vector<Ptr<IMoniker>> monikers, std::size_t position)
        : m_monikers(std::move(monikers)), m_position(position)
    { }

    // A short batch gives S_FALSE: with five monikers and the position at 3, a request for 4
    // yields 2. Without fetched only a count of 1 is accepted, because then the result alone tells
    // how many were given. Each moniker handed out carries a reference the caller releases.
    HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) override
    {
        if (!monikers) return E_POINTER;
        if (count != 1 && !fetched) return E_INVALIDARG;
        std::lock_guard hold(m_mutex);
        ULONG given = 0;
        while (given < count && m_position < m_monikers.size()) {
            IMoniker* m = m_monikers[m_position++].Get();
            m->AddRef();
            monikers[given++] = m;
        }
        if (fetched) *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }

    HRESULT Skip(ULONG count) override
    {
        std::lock_guard hold(m_mutex);
        // The position never passes the end, so this cannot wrap. With two left, Skip(4) moves to
        // the end and returns S_FALSE.
        const std::size_t left = m_monikers.size() - m_position;
        m_position += std::min<std::size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }

    HRESULT Reset() override
    {
        std::lock_guard hold(m_mutex);
        m_position = 0;
        return S_OK;
    }

    HRESULT Clone(IEnumMoniker** out) override
    {
        // The lock keeps the position steady while it is copied; afterwards the clone advances
        // independently.
        std::lock_guard hold(m_mutex);
        return Discaro::Com::CreateObject<EnumMoniker>(nullptr, IID_IEnumMoniker, reinterpret_cast<void**>(out),
                                                       m_monikers, m_position);
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        return iid == IID_IEnumMoniker ? static_cast<IEnumMoniker*>(this) : nullptr;
    }

private:
    std::mutex m_mutex;
    std::vector<Ptr<IMoniker>> m_monikers;
    std::size_t m_position;
};

// ---------------------------------------------------------------- running object table

struct RunningEntry {
    DWORD cookie;
    // Computed once at registration, so lookups compare bytes without calling the moniker again.
    std::vector<BYTE> key;
    Ptr<IMoniker> name;
    Ptr<IUnknown> object;
};

// Monikers are told apart by their comparison data, else by display name.
std::vector<BYTE> KeyOf(IMoniker* name)
{
    std::vector<BYTE> key;
    Ptr<IROTData> data;
    if (SUCCEEDED(name->QueryInterface(IID_IROTData, data.OutVoid()))) {
        ULONG used = 0;
        BYTE probe[1];
        // The result is ignored on purpose: size 0 is expected to fail, and only the size left in
        // used matters. The one-byte probe is there because a null buffer is refused.
        data->GetComparisonData(probe, 0, &used);
        key.resize(used);
        if (used && SUCCEEDED(data->GetComparisonData(key.data(), used, &used))) return key;
        key.clear();
    }
    // Uses the same layout as Moniker::GetComparisonData, terminator included, so a moniker
    // without IROTData still matches one of this file's monikers with the same name.
    const std::u16string text = Discaro::Com::DisplayNameOf(name);
    key.resize((text.size() + 1) * sizeof(char16_t));
    std::memcpy(key.data(), text.c_str(), key.size());
    return key;
}

// Entries stay in registration order, and several may share a key; lookups give the oldest one
// still registered.
class RunningObjectTable : public IRunningObjectTable, public Discaro::Com::ObjectRoot {
public:
    HRESULT Register(DWORD, IUnknown* object, IMoniker* name, DWORD* cookie) override
    {
        if (!object || !name || !cookie) return E_INVALIDARG;
        // Worked out before the lock, because it calls into the moniker, which may be foreign
        // code.
        std::vector<BYTE> key = KeyOf(name);
        std::lock_guard hold(m_mutex);
        // Must be asked before the new entry is added, or it would find itself. A duplicate is
        // still registered, with its own cookie, and GetObject returns it once the older entries
        // are revoked.
        const bool already = Find(key) != m_entries.end();
        *cookie = ++m_lastCookie;
        m_entries.push_back({*cookie, std::move(key), Ptr<IMoniker>(name, true), Ptr<IUnknown>(object, true)});
        return already ? MK_S_MONIKERALREADYREGISTERED : S_OK;
    }

    HRESULT Revoke(DWORD cookie) override
    {
        // Releasing may run a destructor that calls back into the table, and the mutex is not
        // recursive. Both pointers are declared before the inner block so that they outlive the
        // guard.
        Ptr<IUnknown> doomed; // released outside the lock
        Ptr<IMoniker> name;
        {
            std::lock_guard hold(m_mutex);
            auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](auto& e) { return e.cookie == cookie; });
            if (it == m_entries.end()) return E_INVALIDARG;
            doomed = std::move(it->object);
            name = std::move(it->name);
            m_entries.erase(it);
        }
        return S_OK;
    }

    HRESULT IsRunning(IMoniker* name) override
    {
        if (!name) return E_INVALIDARG;
        const std::vector<BYTE> key = KeyOf(name);
        std::lock_guard hold(m_mutex);
        return Find(key) != m_entries.end() ? S_OK : S_FALSE;
    }

    // The reference is added while the lock is held; otherwise a Revoke on another thread could
    // release the object between the lookup and AddRef.
    HRESULT GetObject(IMoniker* name, IUnknown** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (!name) return E_INVALIDARG;
        const std::vector<BYTE> key = KeyOf(name);
        std::lock_guard hold(m_mutex);
        auto it = Find(key);
        if (it == m_entries.end()) return MK_E_UNAVAILABLE;
        *object = it->object.Get();
        (*object)->AddRef();
        return S_OK;
    }

    HRESULT EnumRunning(IEnumMoniker** out) override
    {
        // The enumerator works on this snapshot, so later registrations and revocations do not
        // disturb it. A name registered twice appears twice.
        std::vector<Ptr<IMoniker>> names;
        {
            std::lock_guard hold(m_mutex);
            for (auto& e : m_entries) names.push_back(e.name);
        }
        return Discaro::Com::CreateEnumMoniker(names, out);
    }

    // The entry registered under this display name, for MkParseDisplayName.
    Ptr<IMoniker> NameFor(std::u16string_view display)
    {
        std::lock_guard hold(m_mutex);
        for (auto& e : m_entries)
            if (Discaro::Com::DisplayNameOf(e.name.Get()) == display) return e.name;
        return {};
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        return iid == IID_IRunningObjectTable ? static_cast<IRunningObjectTable*>(this) : nullptr;
    }

private:
    std::vector<RunningEntry>::iterator Find(const std::vector<BYTE>& key)
    {
        return std::find_if(m_entries.begin(), m_entries.end(), [&](auto& e) { return e.key == key; });
    }

    std::mutex m_mutex;
    std::vector<RunningEntry> m_entries;
    DWORD m_lastCookie = 0;
};

// Lives as long as the process; never released.
RunningObjectTable* TheTable()
{
    // Initialisation of a local static runs once even with concurrent first callers. The creation
    // reference is kept for good, so callers' releases cannot destroy the table. A failed creation
    // leaves null, which GetRunningObjectTable reports as E_OUTOFMEMORY.
    static RunningObjectTable* table = [] {
        IRunningObjectTable* t = nullptr;
        Discaro::Com::CreateObject<RunningObjectTable>(nullptr, IID_IRunningObjectTable, reinterpret_cast<void**>(&t));
        return static_cast<RunningObjectTable*>(t);
    }();
    return table;
}

// ---------------------------------------------------------------- bind context

class BindCtx : public IBindCtx, public Discaro::Com::ObjectRoot {
public:
    // The leading :: is needed because the method hides the global function of the same name.
    HRESULT GetRunningObjectTable(IRunningObjectTable** table) override { return ::GetRunningObjectTable(0, table); }

    // Registering a key again replaces its object. Keys are case-sensitive and belong to this
    // context alone.
    HRESULT RegisterObjectParam(LPOLESTR key, IUnknown* object) override
    {
        if (!key || !object) return E_INVALIDARG;
        std::lock_guard hold(m_mutex);
        m_params[key] = Ptr<IUnknown>(object, true);
        return S_OK;
    }

    HRESULT GetObjectParam(LPOLESTR key, IUnknown** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (!key) return E_INVALIDARG;
        std::lock_guard hold(m_mutex);
        auto it = m_params.find(key);
        if (it == m_params.end()) return E_FAIL;
        *object = it->second.Get();
        (*object)->AddRef();
        return S_OK;
    }

    HRESULT RevokeObjectParam(LPOLESTR key) override
    {
        if (!key) return E_INVALIDARG;
        std::lock_guard hold(m_mutex);
        return m_params.erase(key) ? S_OK : S_FALSE;
    }

protected:
    void* GetInterface(REFIID iid) override { return iid == IID_IBindCtx ? static_cast<IBindCtx*>(this) : nullptr; }

private:
    std::mutex m_mutex;
    std::map<std::u16string, Ptr<IUnknown>> m_params;
};

// ---------------------------------------------------------------- parsers

struct ParserEntry {
    // Identifies the entry for removal, since two registrations may use the same prefix.
    std::uint64_t id;
    std::u16string prefix;
    Discaro::Com::DisplayNameParser parser;
};

// This and Parsers are function statics, so registrations made during static initialisation find
// them ready. A static registration finishes its constructor after them and is therefore destroyed
// before them, so its destructor can still use both.
std::mutex& ParserMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<ParserEntry>& Parsers()
{
    static std::vector<ParserEntry> parsers;
    return parsers;
}

} // namespace

namespace Discaro::Com {

HRESULT CreateMoniker(MonikerSpec spec, IMoniker** out)
{
    return CreateObject<Moniker>(nullptr, IID_IMoniker, reinterpret_cast<void**>(out), std::move(spec));
}

HRESULT CreateEnumMoniker(const std::vector<Ptr<IMoniker>>& monikers, IEnumMoniker** out)
{
    // Refused here because Next calls AddRef on each element without checking it.
    for (const auto& m : monikers)
        if (!m) return E_INVALIDARG;
    return CreateObject<EnumMoniker>(nullptr, IID_IEnumMoniker, reinterpret_cast<void**>(out), monikers,
                                     std::size_t{0});
}

HRESULT CreatePropertyBag(const PropertyList& values, IPropertyBag** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    // Holds the bag until Init succeeds, so a failure releases the half-filled bag and the caller
    // sees null.
    Ptr<IPropertyBag> bag;
    HRESULT hr = CreateObject<PropertyBag>(nullptr, IID_IPropertyBag, bag.OutVoid());
    if (FAILED(hr)) return hr;
    hr = static_cast<PropertyBag*>(bag.Get())->Init(values);
    if (FAILED(hr)) return hr;
    *out = bag.Detach();
    return S_OK;
}

// Null, a failed call and a missing name all give an empty string, so callers cannot tell these
// apart. The text is copied and the task memory freed here.
std::u16string DisplayNameOf(IMoniker* moniker)
{
    if (!moniker) return {};
    LPOLESTR name = nullptr;
    if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &name)) || !name) return {};
    std::u16string text(name);
    CoTaskMemFree(name);
    return text;
}

DisplayNameParserRegistration::DisplayNameParserRegistration(std::u16string prefix, DisplayNameParser parser)
{
    static std::uint64_t lastId = 0;
    std::lock_guard hold(ParserMutex());
    // The counter is guarded by the parser mutex, so it is advanced only after the lock is taken.
    m_id = ++lastId;
    Parsers().push_back({m_id, std::move(prefix), std::move(parser)});
}

DisplayNameParserRegistration::~DisplayNameParserRegistration()
{
    std::lock_guard hold(ParserMutex());
    auto& list = Parsers();
    list.erase(std::remove_if(list.begin(), list.end(), [&](auto& e) { return e.id == m_id; }), list.end());
}

} // namespace Discaro::Com

HRESULT CreateBindCtx(DWORD, IBindCtx** out)
{
    return Discaro::Com::CreateObject<BindCtx>(nullptr, IID_IBindCtx, reinterpret_cast<void**>(out));
}

HRESULT GetRunningObjectTable(DWORD, IRunningObjectTable** out)
{
    if (!out) return E_POINTER;
    *out = TheTable();
    if (!*out) return E_OUTOFMEMORY;
    (*out)->AddRef();
    return S_OK;
}

HRESULT MkParseDisplayName(IBindCtx* context, LPCOLESTR name, ULONG* eaten, IMoniker** out)
{
    if (!out || !eaten) return E_POINTER;
    *out = nullptr;
    *eaten = 0;
    if (!name || !context) return E_INVALIDARG;
    const std::u16string_view text(name);
    // The parser is copied out: it may take long and must not hold the list.
    std::vector<Discaro::Com::DisplayNameParser> candidates;
    {
        std::lock_guard hold(ParserMutex());
        for (auto& e : Parsers())
            if (StartsWithNoCase(text, e.prefix)) candidates.push_back(e.parser);
    }
    // Candidates run in registration order with the full text, prefix included, and the first that
    // succeeds with a moniker wins. With the mutex free, a parser may itself parse another name.
    // Failure codes are dropped, and the next candidate gets its turn.
    for (auto& parser : candidates) {
        const HRESULT hr = parser(context, text, out);
        if (SUCCEEDED(hr) && *out) {
            *eaten = static_cast<ULONG>(text.size());
            return S_OK;
        }
    }
    // The table is matched by exact display name, so case counts here although it does not for
    // ASCII letters in prefixes. As with parsers, success reports the whole name as eaten; a
    // partial parse is never reported.
    if (Ptr<IMoniker> running = TheTable()->NameFor(text)) {
        *out = running.Detach();
        *eaten = static_cast<ULONG>(text.size());
        return S_OK;
    }
    return MK_E_SYNTAX;
}
