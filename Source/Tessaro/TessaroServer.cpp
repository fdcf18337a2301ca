// The Tapex camcorder plug-in's server: its classes, and registration with
// the plug-in's settings key and the friendly names by which the device
// checker knows transport-stream tape devices.
#include <iterator>

#include "Com/Com.h"
#include "Capvault/PluginServer.h"
#include "Com/Registration.h"
#include "TessaroInternal.h"

namespace Tessaro {

// The count is atomic because objects can be created and released on different threads.
// CreateRecInfo gets its address too, so the record objects made in GetRecInfo enter the same
// count.
std::atomic<long> g_objects{0};

namespace {

Discaro::Com::ModuleLock g_lock;

// The initialisers are positional, so their order must follow ClassInfo. Only the plug-in class
// carries a function list; the other five pass a null pointer with a count of 0. Under COM's rules
// a "Free" class asked for from a single-threaded apartment is reached through a proxy, while a
// "Both" class is created in the caller's own apartment.
const Discaro::Com::ClassInfo kClasses[] = {
    {CLSID_M2TSDevicePlugin, u"M2TSDevicePlugin Class", u"M2TSPlugin.M2TSDevicePlugin.2",
     u"M2TSPlugin.M2TSDevicePlugin", u"Free", false, &LIBID_M2TSPLUGINLib, Capvault::kTapexPluginFunctions,
     std::size(Capvault::kTapexPluginFunctions)},
    {CLSID_M2TSDeviceCategory, u"M2TSDeviceCategory Class", u"M2TSPlugin.M2TSDeviceCategory.2",
     u"M2TSPlugin.M2TSDeviceCategory", u"Free", false, &LIBID_M2TSPLUGINLib, nullptr, 0},
    {CLSID_M2TSDeviceMoniker, u"M2TSDeviceMoniker Class", u"M2TSPlugin.M2TSDeviceMoniker.2",
     u"M2TSPlugin.M2TSDeviceMoniker", u"Both", false, &LIBID_M2TSPLUGINLib, nullptr, 0},
    {CLSID_M2TSDevice, u"M2TSDevice Class", u"M2TSPlugin.M2TSDevice.2", u"M2TSPlugin.M2TSDevice", u"Free", false,
     &LIBID_M2TSPLUGINLib, nullptr, 0},
    {CLSID_M2TSDevicePropertyPage, u"M2TSDevicePropertyPage Class", u"M2TSPlugin.M2TSDevicePropertyPage.2",
     u"M2TSPlugin.M2TSDevicePropertyPage", u"Both", false, &LIBID_M2TSPLUGINLib, nullptr, 0},
    {CLSID_MediaRecInfo, u"MediaRecInfo Class", u"M2TSPlugin.MediaRecInfo.2", u"M2TSPlugin.MediaRecInfo", u"Both", true,
     &LIBID_M2TSPLUGINLib, nullptr, 0},
};

// These are the same six classes as in kClasses; one listed only there would be registered without
// a creator here. CreateOpenDevice is absent because it needs a mutex, a name and a moniker, which
// a class factory's caller cannot pass.
const Discaro::Com::ServerClass kServerClasses[] = {
    {&CLSID_M2TSDevicePlugin, &CreatePlugin},        {&CLSID_M2TSDeviceCategory, &CreateCategory},
    {&CLSID_M2TSDeviceMoniker, &CreateEmptyMoniker}, {&CLSID_M2TSDevice, &CreateClosedDevice},
    {&CLSID_M2TSDevicePropertyPage, &CreatePropertyPage}, {&CLSID_MediaRecInfo, &CreateEmptyRecInfo},
};

// Registering and unregistering both take this one record, so the two work from the same data.
const Capvault::PluginRegistration kRegistration = {
    kClasses,
    std::size(kClasses),
    &CLSID_M2TSDevicePlugin,
    &LIBID_M2TSPLUGINLib,
    "M2TSPlugin 1.0 Type Library",
    kKeyWord,
    u"FriendlyNameMPEG2TS",
    // The names of transport-stream tape devices' capture filters; the two
    // identifiers are the checker's own.
    {
        "Tervane MPEG Transport Stream",
        "Microsoft AV/C Tape Subunit Device",
        "Tervane MPEG2 Transport Stream",
        "{8C0F6AF2-0EDB-44c1-8AEB-59040BD830ED}",
        "{F6331D64-5BF0-11d3-AE89-00C0D0206258}",
    },
};

} // namespace
} // namespace Tessaro

// Both counts must be zero: with no objects left but one lock held, the condition is false.
// Unloading earlier would remove code that live objects still run.
DISCARO_COM_SERVER_ENTRIES(Tessaro::kServerClasses, Tessaro::g_lock,
                           Tessaro::g_objects.load() == 0 && Tessaro::g_lock.Count() == 0,
                           Capvault::RegisterPlugin(Tessaro::kRegistration, &Tessaro::g_objects),
                           Capvault::UnregisterPlugin(Tessaro::kRegistration))
