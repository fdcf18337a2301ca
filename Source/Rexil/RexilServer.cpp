// The cassette-memory reader's server: its one class.
#include <iterator>

#include "Com/Com.h"
#include "Com/Registration.h"
#include "RexilInternal.h"

namespace Rexil {

std::atomic<long> g_objects{0};

namespace {

Discaro::Com::ModuleLock g_lock;

// Used for registering and unregistering, while kServerClasses below is used for creating; a
// further class needs an entry in both.
const Discaro::Com::ClassInfo kClasses[] = {
    {CLSID_Mic, u"Mic Class", u"Rexil.Mic.2", u"Rexil.Mic", u"Both", false, &LIBID_REXILLib, nullptr, 0},
};

const Discaro::Com::ServerClass kServerClasses[] = {
    {&CLSID_Mic, &CreateMic},
};

HRESULT RegisterServer()
{
    return Discaro::Com::RegisterClasses(reinterpret_cast<const void*>(&RegisterServer), kClasses, std::size(kClasses));
}

} // namespace
} // namespace Rexil

// The condition needs both counts at zero, so a living object or a held server lock is each enough
// to keep it false.
DISCARO_COM_SERVER_ENTRIES(Rexil::kServerClasses, Rexil::g_lock,
                           Rexil::g_objects.load() == 0 && Rexil::g_lock.Count() == 0, Rexil::RegisterServer(),
                           Discaro::Com::UnregisterClasses(Rexil::kClasses, std::size(Rexil::kClasses)))
