// The process's class table and module loader.
#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ClassStore.h"
#include "Base/ModuleFile.h"
#include "Base/Utf8.h"
#include "Base/WinError.h"
#include "Com/Com.h"
#include "Com/Object.h"

namespace Discaro::Com {

namespace {

struct Registration {
    DWORD cookie;
    CLSID clsid;
    IUnknown* factory;
    DWORD context;
};

using GetClassObjectFunction = HRESULT (*)(REFCLSID, REFIID, void**);

struct Table {
    std::mutex lock;
    std::vector<Registration> classes; // newest last; the newest answers
    DWORD nextCookie = 1;

    std::mutex moduleLock;
    std::map<std::string, void*> modules; // path -> handle, kept loaded

    std::atomic<LocalServerActivator> localServer{nullptr};
};

Table& TheTable()
{
    // Never destroyed: modules may revoke their classes from their own static
    // destructors after this library's have run.
    static Table* table = new Table;
    return *table;
}

thread_local int t_initCount = 0;
std::atomic<HRESULT> g_failNextInit{S_OK};

// The newest process registration of clsid for context, with a reference.
IUnknown* FindProcessClass(REFCLSID clsid, DWORD context)
{
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    for (auto it = t.classes.rbegin(); it != t.classes.rend(); ++it) {
        if (it->clsid == clsid && (it->context & context)) {
            it->factory->AddRef();
            return it->factory;
        }
    }
    return nullptr;
}

// Loads path once and keeps it; the handle or null with a reason.
void* LoadModule(const std::string& path, HRESULT& failure)
{
    Table& t = TheTable();
    {
        std::lock_guard<std::mutex> guard(t.moduleLock);
        auto it = t.modules.find(path);
        if (it != t.modules.end()) return it->second;
    }
    // Outside the lock: the module's constructors may register classes or
    // create objects themselves.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        failure = HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(t.moduleLock);
    t.modules.emplace(path, handle); // a racing loader got the same handle
    return handle;
}

// The module of the in-process server registered for clsid, loaded; null
// with the reason when there is none or it may not or cannot be loaded.
void* RegisteredModule(REFCLSID clsid, HRESULT& failure)
{
    const std::u16string key =
        std::u16string(Detail::CLASSES_ROOT) + u"\\CLSID\\" + GuidToString(clsid) + u"\\InprocServer32";
    const auto server = Detail::ReadClassText(key, u"");
    const auto fail = [&failure](HRESULT why) -> void* {
        failure = why;
        return nullptr;
    };
    if (!server) return fail(REGDB_E_CLASSNOTREG);
    // A lone surrogate has no file-name form; U+FFFD never names a real file.
    const std::string path = Text::Utf16ToUtf8(*server, 0xFFFD);
    // Only an absolute path to a regular file is loaded: an empty or relative
    // value would otherwise load whatever lies in the current folder.
    if (path.empty() || path.front() != '/') return fail(CO_E_DLLNOTFOUND);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return fail(HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    if (!S_ISREG(st.st_mode)) return fail(CO_E_DLLNOTFOUND);
    // A module another user could have replaced is never run, not even when
    // root registered it from a folder everybody may write.
    if (!IsLoadableModule(path)) return fail(E_ACCESSDENIED);
    return LoadModule(path, failure);
}

// The in-process server registered for clsid, through its DllGetClassObject.
HRESULT GetRegisteredClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    HRESULT failure = S_OK;
    void* module = RegisteredModule(clsid, failure);
    if (!module) return failure;
    auto entry = reinterpret_cast<GetClassObjectFunction>(dlsym(module, "DllGetClassObject"));
    if (!entry) return CO_E_ERRORINDLL;
    return entry(clsid, iid, out);
}

} // namespace

HRESULT LoadClassModule(REFCLSID clsid)
{
    if (IUnknown* factory = FindProcessClass(clsid, CLSCTX_INPROC_SERVER)) {
        factory->Release();
        return S_OK;
    }
    HRESULT failure = S_OK;
    return RegisteredModule(clsid, failure) ? S_OK : failure;
}

void SetLocalServerActivator(LocalServerActivator activator)
{
    TheTable().localServer.store(activator);
}

ProcessClass::ProcessClass(REFCLSID clsid, Create create, DWORD context)
{
    IUnknown* factory = nullptr;
    if (FAILED(CreateClassFactory(create, nullptr, IID_IUnknown, reinterpret_cast<void**>(&factory)))) return;
    DWORD cookie = 0;
    if (SUCCEEDED(CoRegisterClassObject(clsid, factory, context, REGCLS_MULTIPLEUSE, &cookie))) m_cookie = cookie;
    factory->Release();
}

ProcessClass::~ProcessClass()
{
    if (m_cookie) CoRevokeClassObject(m_cookie);
}

namespace Testing {

void FailNextCoInitialize(HRESULT hr)
{
    g_failNextInit.store(hr);
}

std::size_t LoadedModuleCount()
{
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.moduleLock);
    return t.modules.size();
}

} // namespace Testing

} // namespace Discaro::Com

using namespace Discaro::Com;

HRESULT CoInitialize(void* reserved)
{
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(void*, DWORD)
{
    const HRESULT injected = g_failNextInit.exchange(S_OK);
    if (FAILED(injected)) return injected;
    return t_initCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    if (t_initCount > 0) --t_initCount;
}

void* CoTaskMemAlloc(std::size_t size)
{
    return std::malloc(size ? size : 1);
}

void* CoTaskMemRealloc(void* block, std::size_t size)
{
    return std::realloc(block, size ? size : 1);
}

void CoTaskMemFree(void* block)
{
    std::free(block);
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD, DWORD* cookie)
{
    if (!factory || !cookie) return E_INVALIDARG;
    *cookie = 0;
    Table& t = TheTable();
    factory->AddRef();
    std::lock_guard<std::mutex> guard(t.lock);
    const DWORD id = t.nextCookie++;
    t.classes.push_back(Registration{id, clsid, factory, context ? context : CLSCTX_INPROC_SERVER});
    *cookie = id;
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie)
{
    Table& t = TheTable();
    IUnknown* factory = nullptr;
    {
        std::lock_guard<std::mutex> guard(t.lock);
        for (auto it = t.classes.begin(); it != t.classes.end(); ++it) {
            if (it->cookie == cookie) {
                factory = it->factory;
                t.classes.erase(it);
                break;
            }
        }
    }
    if (!factory) return CO_E_OBJNOTREG;
    factory->Release(); // outside the lock: a factory's end may revoke others
    return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    if (IUnknown* factory = FindProcessClass(clsid, context)) {
        const HRESULT hr = factory->QueryInterface(iid, out);
        factory->Release();
        return hr;
    }
    HRESULT hr = REGDB_E_CLASSNOTREG;
    if (context & CLSCTX_INPROC) {
        hr = GetRegisteredClassObject(clsid, iid, out);
        if (hr != REGDB_E_CLASSNOTREG) return hr;
    }
    if (context & CLSCTX_LOCAL_SERVER) {
        if (LocalServerActivator activate = TheTable().localServer.load()) return activate(clsid, iid, out);
    }
    return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    if (!factory) return E_UNEXPECTED; // a server that answered S_OK with nothing
    hr = factory->CreateInstance(outer, iid, out);
    factory->Release();
    return hr;
}

HRESULT CLSIDFromProgID(const OLECHAR* progId, CLSID* clsid)
{
    if (!progId || !clsid) return E_INVALIDARG;
    *clsid = CLSID_NULL;
    std::u16string name(progId);
    // CurVer chains are short; a loop in a damaged store must not hang.
    for (int hop = 0; hop < 8; ++hop) {
        if (name.empty() || name.find(u'\\') != std::u16string::npos) return CO_E_CLASSSTRING;
        const std::u16string key = std::u16string(Detail::CLASSES_ROOT) + u"\\" + name;
        if (auto current = Detail::ReadClassText(key + u"\\CurVer", u""); current && *current != name) {
            name = *current;
            continue;
        }
        const auto text = Detail::ReadClassText(key + u"\\CLSID", u"");
        if (!text) return CO_E_CLASSSTRING;
        const auto id = ParseGuid(*text);
        if (!id) return CO_E_CLASSSTRING;
        *clsid = *id;
        return S_OK;
    }
    return CO_E_CLASSSTRING;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId)
{
    if (!progId) return E_INVALIDARG;
    *progId = nullptr;
    const std::u16string key = std::u16string(Detail::CLASSES_ROOT) + u"\\CLSID\\" + GuidToString(clsid) + u"\\ProgID";
    const auto text = Detail::ReadClassText(key, u"");
    if (!text || text->empty()) return REGDB_E_CLASSNOTREG;
    auto* out = static_cast<OLECHAR*>(CoTaskMemAlloc((text->size() + 1) * sizeof(OLECHAR)));
    if (!out) return E_OUTOFMEMORY;
    std::char_traits<char16_t>::copy(out, text->data(), text->size());
    out[text->size()] = 0;
    *progId = out;
    return S_OK;
}
