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

const Discaro::Com::ServerClass kServerClasses[] = {
    {&CLSID_EsChecker, &Discaro::Com::CreateObject<DvdmlVerifier::EsChecker>},
    {&CLSID_DvdmlVerifier, &Discaro::Com::CreateObject<DvdmlVerifier::Verifier>},
};

} // namespace

// The registration names an address of this module's own (its class
// table): the entry points' names are also exported by the multiplexer's
// server, which this module links.
DISCARO_COM_SERVER_ENTRIES(kServerClasses, g_lock, DvdmlVerifier::LiveObjects() == 0 && g_lock.Count() == 0,
                           Discaro::Com::RegisterClasses(kClasses, kClasses, 2),
                           Discaro::Com::UnregisterClasses(kClasses, 2))
