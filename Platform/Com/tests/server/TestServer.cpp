// A small in-process server: dual, aggregatable, in a category, registering
// itself into the class table.
#include <atomic>
#include <string>

#include "Com/Com.h"
#include "Com/Object.h"
#include "Com/Registration.h"
#include "TestServer.h"

using namespace Discaro::Com;

namespace ComTest {
namespace {

// A loadable test component that offers one class both through its own interface and through
// late-bound dispatch. DllGetClassObject hands out a factory that builds the object; a dispatch
// call goes from Invoke through the member table to a handler, which calls the same virtual method
// a direct caller would use. The module lock and the live-object counter together decide whether
// the module may be unloaded.
Discaro::Com::ModuleLock g_lock;
std::atomic<LONG> g_live{0};

class TestServer : public ITestServer, public ObjectRoot {
public:
    static constexpr bool Aggregatable = true;
    TestServer() { ++g_live; }
    ~TestServer() override { --g_live; }

    // With text "a", count 3 and suffix "x" the result is "a:3/x"; with the suffix missing it is
    // "a:3". A suffix that is present but not a string is refused before its bstrVal is read, and
    // *result is then left unwritten.
    HRESULT Describe(BSTR text, LONG count, VARIANT suffix, BSTR* result) override
    {
        if (!result) return E_POINTER;
        std::u16string out(BstrView(text));
        const std::string n = std::to_string(count);
        out += u':';
        out.append(n.begin(), n.end());
        if (!IsMissing(suffix)) {
            if (suffix.vt != VT_BSTR) return E_INVALIDARG;
            out += u'/';
            out += BstrView(suffix.bstrVal);
        }
        *result = AllocBstr(out);
        return *result ? S_OK : E_OUTOFMEMORY;
    }
    LONG LiveObjects() override { return g_live.load(); }

    HRESULT GetTypeInfoCount(UINT* count) override { return NoTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override { return NoTypeInfo(info); }
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        return DispatchGetIDsOfNames(TABLE, iid, names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* ex,
                   UINT* argErr) override
    {
        // The handlers cast their void* straight back to ITestServer*, so the pointer has to be
        // exactly that base and not the TestServer object's own type.
        return DispatchInvoke(TABLE, static_cast<ITestServer*>(this), id, iid, flags, params, result, ex, argErr);
    }

    static const DispatchTable TABLE;

protected:
    void* GetInterface(REFIID iid) override
    {
        return (iid == IID_ITestServer || iid == IID_IDispatch) ? static_cast<ITestServer*>(this) : nullptr;
    }
};

const VARTYPE DESCRIBE_ARGS[] = {VT_BSTR, VT_I4, VT_BSTR};

HRESULT InvokeDescribe(void* object, DispatchCall& call)
{
    BSTR out = nullptr;
    const HRESULT hr =
        static_cast<ITestServer*>(object)->Describe(call.Arg(0).bstrVal, call.Arg(1).lVal, call.Arg(2), &out);
    // The string passes to the caller's result only on success.
    if (SUCCEEDED(hr)) {
        call.result->vt = VT_BSTR;
        call.result->bstrVal = out;
    }
    return hr;
}

HRESULT InvokeLiveObjects(void* object, DispatchCall& call)
{
    call.result->vt = VT_I4;
    call.result->lVal = static_cast<ITestServer*>(object)->LiveObjects();
    return S_OK;
}

const DispatchMember MEMBERS[] = {
    {u"Describe", 1, DISPATCH_METHOD, DESCRIBE_ARGS, 3, 2, &InvokeDescribe},
    {u"LiveObjects", 2, DISPATCH_PROPERTYGET, nullptr, 0, 0, &InvokeLiveObjects},
};

const CATID CATEGORIES[] = {CATID_TestPlugins};
// Register and unregister both pass a literal count of 1, so another row here needs both changed.
const ClassInfo CLASSES[] = {
    {CLSID_TestServer, u"Discaro component test server", TEST_PROGID, TEST_VI_PROGID, u"Both", true, &LIBID_TestServer,
     CATEGORIES, 1},
};

} // namespace

// Defined down here because MEMBERS refers to handlers that follow the class.
const DispatchTable TestServer::TABLE{MEMBERS, sizeof MEMBERS / sizeof MEMBERS[0]};

} // namespace ComTest

DISCARO_COM_ENTRY HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    // *out is already null at this point, so an unknown class leaves no stale pointer behind.
    if (clsid != ComTest::CLSID_TestServer) return CLASS_E_CLASSNOTAVAILABLE;
    return CreateClassFactory(&CreateObject<ComTest::TestServer>, &ComTest::g_lock, iid, out);
}

DISCARO_COM_ENTRY HRESULT DllCanUnloadNow()
{
    // Both counts must be zero: one live object keeps the answer at S_FALSE even with no lock
    // held.
    return ComTest::g_lock.Count() == 0 && ComTest::g_live.load() == 0 ? S_OK : S_FALSE;
}

DISCARO_COM_ENTRY HRESULT DllRegisterServer()
{
    return RegisterClasses(reinterpret_cast<const void*>(&DllRegisterServer), ComTest::CLASSES, 1);
}

DISCARO_COM_ENTRY HRESULT DllUnregisterServer()
{
    return UnregisterClasses(ComTest::CLASSES, 1);
}
