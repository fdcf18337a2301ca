// The tests' step class as an in-process server module, for builds that run
// in the build server program: methods that record, fail, wait for their
// stop or ignore it (AssembloTestSupport.h).
#include "AssembloTestSupport.h"
#include "Com/Registration.h"

namespace {

Discaro::Com::ModuleLock g_lock;

const Discaro::Com::ClassInfo kClass{AssembloTest::CLSID_TestStep,
                                     u"Assemblo test step",
                                     AssembloTest::kTestProgId,
                                     nullptr,
                                     u"Both",
                                     true,
                                     nullptr,
                                     nullptr,
                                     0};

} // namespace

DISCARO_COM_ENTRY HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    if (clsid != AssembloTest::CLSID_TestStep) return CLASS_E_CLASSNOTAVAILABLE;
    return Discaro::Com::CreateClassFactory(&Discaro::Com::CreateObject<AssembloTest::TestStep>, &g_lock, iid, out);
}

DISCARO_COM_ENTRY HRESULT DllCanUnloadNow()
{
    return S_FALSE;
}

DISCARO_COM_ENTRY HRESULT DllRegisterServer()
{
    return Discaro::Com::RegisterClasses(reinterpret_cast<const void*>(&DllRegisterServer), &kClass, 1);
}

DISCARO_COM_ENTRY HRESULT DllUnregisterServer()
{
    return Discaro::Com::UnregisterClasses(&kClass, 1);
}
