// The component server's entry points: the checker and the verifier at
// their class ids, registered into the machine hive by the set-up step.
#include "Com/Object.h"
#include "Com/Registration.h"
#include "EsChecker.h"
#include "Verifier.h"

namespace DvdmlVerifier {
long LiveObjects();
} // namespace DvdmlVerifier

namespace {

Discaro::Com::ModuleLock g_lock;

const Discaro::Com::ClassInfo kClasses[] = {
    {CLSID_EsChecker, u"ESChecker Class", u"DvdmlVerifier.ESChecker.1", u"DvdmlVerifier.ESChecker", u"Both", false,
     nullptr, nullptr, 0},
    {CLSID_DvdmlVerifier, u"DVDML Verifier Class", u"DvdmlVerifier.Verifier.1", u"DvdmlVerifier.Verifier", u"Both",
     false, nullptr, nullptr, 0},
};

} // namespace

#define DVDML_VERIFIER_ENTRY extern "C" __attribute__((visibility("default")))

DVDML_VERIFIER_ENTRY HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    if (clsid == CLSID_EsChecker)
        return Discaro::Com::CreateClassFactory(&Discaro::Com::CreateObject<DvdmlVerifier::EsChecker>, &g_lock, iid,
                                                out);
    if (clsid == CLSID_DvdmlVerifier)
        return Discaro::Com::CreateClassFactory(&Discaro::Com::CreateObject<DvdmlVerifier::Verifier>, &g_lock, iid,
                                                out);
    return CLASS_E_CLASSNOTAVAILABLE;
}

DVDML_VERIFIER_ENTRY HRESULT DllCanUnloadNow()
{
    return DvdmlVerifier::LiveObjects() == 0 && g_lock.Count() == 0 ? S_OK : S_FALSE;
}

DVDML_VERIFIER_ENTRY HRESULT DllRegisterServer()
{
    // An address of this module's own: the entry points' names are also
    // exported by the multiplexer's server, which this module links.
    return Discaro::Com::RegisterClasses(static_cast<const void*>(kClasses), kClasses, 2);
}

DVDML_VERIFIER_ENTRY HRESULT DllUnregisterServer()
{
    return Discaro::Com::UnregisterClasses(kClasses, 2);
}
