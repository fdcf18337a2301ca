#include "Com/Registration.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <atomic>
#include <set>

#include "ClassStore.h"
#include "Base/Utf8.h"
#include "Base/WinTypes.h"

namespace Discaro::Com {

namespace {

std::atomic<RegistrationTarget> g_target{RegistrationTarget::Machine};
std::atomic<int> g_failAfter{-1};

Registry::Store TargetStore()
{
    return Registry::Store(g_target.load() == RegistrationTarget::User ? Registry::Hive::CurrentUser
                                                                       : Registry::Hive::LocalMachine);
}

std::u16string ClassKey(REFCLSID clsid)
{
    return std::u16string(Detail::CLASSES_ROOT) + u"\\CLSID\\" + GuidToString(clsid);
}

std::u16string ProgIdKey(const char16_t* progId)
{
    return std::u16string(Detail::CLASSES_ROOT) + u"\\" + progId;
}

// A ProgID is one key name: no separators, not empty.
bool IsValidProgId(const char16_t* progId)
{
    if (!progId || !*progId) return false;
    for (const char16_t* p = progId; *p; ++p)
        if (*p == u'\\') return false;
    return true;
}

// Writes through the store; the test hook may make a write fail. A checker
// writes nothing: it answers whether the store holds each value (type and
// bytes) and key already.
class Writer {
public:
    enum class Mode { Write, Check };
    explicit Writer(const Registry::Store& store, Mode mode = Mode::Write) : m_store(store), m_mode(mode) { }

    bool Text(const std::u16string& key, std::u16string_view name, std::u16string_view text)
    {
        if (m_mode == Mode::Check) return Holds(key, name, text);
        return Allowed() && Detail::WriteText(m_store, key, name, text);
    }
    bool Key(const std::u16string& key)
    {
        if (m_mode == Mode::Check) return m_store.KeyExists(key);
        return Allowed() && m_store.CreateKey(key);
    }

private:
    static bool Allowed()
    {
        int left = g_failAfter.load();
        while (left >= 0) {
            if (left == 0) return false;
            if (g_failAfter.compare_exchange_weak(left, left - 1)) return true;
        }
        return true;
    }

    // The value as WriteText writes it: REG_SZ, UTF-16LE with its terminator.
    bool Holds(const std::u16string& key, std::u16string_view name, std::u16string_view text) const
    {
        const auto value = m_store.GetValue(key, name);
        if (!value || value->type != Registry::REG_SZ || value->data.size() != text.size() * 2 + 2) return false;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (value->data[2 * i] != (text[i] & 0xFF) || value->data[2 * i + 1] != (text[i] >> 8)) return false;
        return value->data[2 * text.size()] == 0 && value->data[2 * text.size() + 1] == 0;
    }

    const Registry::Store& m_store;
    Mode m_mode;
};

bool WriteClass(Writer& w, const ClassInfo& info, const std::u16string& path, bool localServer)
{
    const std::u16string key = ClassKey(info.clsid);
    const std::u16string description = info.description ? info.description : u"";
    if (!w.Text(key, u"", description)) return false;
    if (info.progId && !w.Text(key + u"\\ProgID", u"", info.progId)) return false;
    if (info.versionIndependentProgId &&
        !w.Text(key + u"\\VersionIndependentProgID", u"", info.versionIndependentProgId))
        return false;
    if (localServer) {
        if (!w.Text(key + u"\\LocalServer32", u"", path)) return false;
    } else {
        if (!w.Text(key + u"\\InprocServer32", u"", path)) return false;
        if (info.threadingModel && !w.Text(key + u"\\InprocServer32", u"ThreadingModel", info.threadingModel))
            return false;
    }
    if (info.programmable && !w.Key(key + u"\\Programmable")) return false;
    if (info.typeLib && !w.Text(key + u"\\TypeLib", u"", GuidToString(*info.typeLib))) return false;
    for (std::size_t i = 0; i < info.categoryCount; ++i)
        if (!w.Key(key + u"\\Implemented Categories\\" + GuidToString(info.categories[i]))) return false;

    const std::u16string clsidText = GuidToString(info.clsid);
    if (info.progId) {
        const std::u16string pkey = ProgIdKey(info.progId);
        if (!w.Text(pkey, u"", description) || !w.Text(pkey + u"\\CLSID", u"", clsidText)) return false;
    }
    if (info.versionIndependentProgId) {
        const std::u16string vkey = ProgIdKey(info.versionIndependentProgId);
        if (!w.Text(vkey, u"", description) || !w.Text(vkey + u"\\CLSID", u"", clsidText)) return false;
        if (info.progId && !w.Text(vkey + u"\\CurVer", u"", info.progId)) return false;
    }
    return true;
}

// Removes a ProgID key only when it names this class (or names none), so
// that another class's ProgID of the same spelling survives.
bool RemoveProgId(const Registry::Store& store, const char16_t* progId, REFCLSID clsid)
{
    if (!IsValidProgId(progId)) return true;
    const std::u16string key = ProgIdKey(progId);
    if (!store.KeyExists(key)) return true;
    const auto named = Detail::ReadText(store, key + u"\\CLSID", u"");
    if (named) {
        const auto id = ParseGuid(*named);
        if (id && *id != clsid) return true;
    }
    return store.DeleteTree(key);
}

} // namespace

void SetRegistrationTarget(RegistrationTarget target)
{
    g_target.store(target);
}

RegistrationTarget GetRegistrationTarget()
{
    return g_target.load();
}

std::string ModulePath(const void* address)
{
    Dl_info info{};
    if (!address || !dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return {};
    char resolved[PATH_MAX];
    if (!realpath(info.dli_fname, resolved)) return {};
    return resolved;
}

namespace {

HRESULT WriteClasses(const std::string& path, const ClassInfo* classes, std::size_t count, bool localServer)
{
    if (!classes && count) return E_INVALIDARG;
    if (path.empty() || path.front() != '/') return SELFREG_E_CLASS;
    for (std::size_t i = 0; i < count; ++i) {
        if ((classes[i].progId && !IsValidProgId(classes[i].progId)) ||
            (classes[i].versionIndependentProgId && !IsValidProgId(classes[i].versionIndependentProgId)) ||
            IsNullGuid(classes[i].clsid) || (classes[i].categoryCount && !classes[i].categories))
            return E_INVALIDARG;
    }
    const Registry::Store store = TargetStore();
    const std::u16string widePath = Text::Utf8ToUtf16(path);
    // A registration the store holds already, value for value, is not
    // written again: the write's transaction and sync are most of what a
    // program that registers its modules at every start spends on them.
    // Keys and value names keep their first spelling on a write anyway, so
    // the store stays as a write would leave it.
    Writer checker(store, Writer::Mode::Check);
    const bool registered = store.Read([&] {
        for (std::size_t i = 0; i < count; ++i)
            if (!WriteClass(checker, classes[i], widePath, localServer)) return false;
        return true;
    });
    if (registered) return S_OK;
    Writer writer(store);
    // One transaction for all the classes: a failure halfway keeps nothing
    // of it (an earlier registration stays as it was), and the store is
    // synced once rather than at each of the module's tens of values.
    const bool written = store.Transact([&] {
        for (std::size_t i = 0; i < count; ++i)
            if (!WriteClass(writer, classes[i], widePath, localServer)) return false;
        return true;
    });
    return written ? S_OK : SELFREG_E_CLASS;
}

} // namespace

HRESULT RegisterClasses(const void* addressInModule, const ClassInfo* classes, std::size_t count)
{
    if (!classes && count) return E_INVALIDARG;
    return WriteClasses(ModulePath(addressInModule), classes, count, false);
}

HRESULT RegisterLocalServerClasses(const std::string& program, const ClassInfo* classes, std::size_t count)
{
    if (!classes && count) return E_INVALIDARG;
    char resolved[PATH_MAX];
    if (program.empty() || program.front() != '/' || !realpath(program.c_str(), resolved)) return SELFREG_E_CLASS;
    return WriteClasses(resolved, classes, count, true);
}

HRESULT UnregisterClasses(const ClassInfo* classes, std::size_t count)
{
    if (!classes && count) return E_INVALIDARG;
    const Registry::Store store = TargetStore();
    bool ok = true;
    for (std::size_t i = 0; i < count; ++i) {
        if (IsNullGuid(classes[i].clsid)) continue; // would name the CLSID root's neighbour, never the root
        ok = RemoveProgId(store, classes[i].progId, classes[i].clsid) && ok;
        ok = RemoveProgId(store, classes[i].versionIndependentProgId, classes[i].clsid) && ok;
        ok = store.DeleteTree(ClassKey(classes[i].clsid)) && ok;
    }
    return ok ? S_OK : SELFREG_E_CLASS;
}

std::vector<CLSID> ClassesInCategory(REFCATID category)
{
    std::vector<CLSID> found;
    std::set<CLSID, GuidLess> seen;
    const std::u16string root = std::u16string(Detail::CLASSES_ROOT) + u"\\CLSID";
    const std::u16string suffix = u"\\Implemented Categories\\" + GuidToString(category);
    for (Registry::Hive hive : {Registry::Hive::CurrentUser, Registry::Hive::LocalMachine}) {
        const Registry::Store store(hive);
        const auto keys = store.SubKeys(root);
        if (!keys) continue;
        for (const std::u16string& name : *keys) {
            const auto id = ParseGuid(name);
            if (!id || seen.count(*id)) continue;
            if (store.KeyExists(root + u"\\" + name + suffix)) {
                seen.insert(*id);
                found.push_back(*id);
            }
        }
    }
    return found;
}

namespace Testing {

void FailRegistrationWriteAfter(int n)
{
    g_failAfter.store(n);
}

} // namespace Testing

} // namespace Discaro::Com
