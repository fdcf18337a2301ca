// The DV camcorder plug-in's server: its classes, and registration with the
// plug-in's settings key and the friendly names by which the device checker
// knows the DV driver's capture filter.
#include <iterator>
#include <string>

#include "Capvault/CapvaultInterfaces.h"
#include "Com/Com.h"
#include "Capvault/PluginServer.h"
#include "Com/Registration.h"
#include "DovettaInternal.h"
#include "DvPropertyPage.h"

HMODULE DiscaroResourceModule_Dovetta();

namespace Dovetta {

// Zero here is one half of the unload test at the end of the file; the other half is the lock
// count.
std::atomic<long> g_objects{0};

// The class table calls creators with outer, iid and out alone, so the resource module the page
// needs is added here.
HRESULT CreatePropertyPage(IUnknown* outer, REFIID iid, void** out)
{
    return DvDevicePropertyPage::Create(DiscaroResourceModule_Dovetta(), outer, iid, out);
}

namespace {

Discaro::Com::ModuleLock g_lock;

// What gets written at registration. Only the plug-in class brings a function table, so the other
// rows pass null and 0. The two tables must list the same classes: one found here alone would be
// registered with no creator behind it.
const Discaro::Com::ClassInfo kClasses[] = {
    {CLSID_DVDevicePlugin, u"DVDevicePlugin Class", u"DVPlugin.DVDevicePlugin.2", u"DVPlugin.DVDevicePlugin", u"Free",
     false, &LIBID_DVPLUGINLib, Capvault::kDvPluginFunctions, std::size(Capvault::kDvPluginFunctions)},
    {CLSID_DVDeviceCategory, u"DVDeviceCategory Class", u"DVPlugin.DVDeviceCategory.2", u"DVPlugin.DVDeviceCategory",
     u"Free", false, &LIBID_DVPLUGINLib, nullptr, 0},
    {CLSID_DVDeviceMoniker, u"DVDeviceMoniker Class", u"DVPlugin.DVDeviceMoniker.2", u"DVPlugin.DVDeviceMoniker",
     u"Both", false, &LIBID_DVPLUGINLib, nullptr, 0},
    {CLSID_DVDevice, u"DVDevice Class", u"DVPlugin.DVDevice.2", u"DVPlugin.DVDevice", u"Free", false,
     &LIBID_DVPLUGINLib, nullptr, 0},
    {CLSID_DVDevicePropertyPage, u"DVDevicePropertyPage Class", u"DVPlugin.DVDevicePropertyPage.2",
     u"DVPlugin.DVDevicePropertyPage", u"Both", false, &LIBID_DVPLUGINLib, nullptr, 0},
    {CLSID_MediaRecInfo, u"MediaRecInfo Class", u"DVPlugin.MediaRecInfo.2", u"DVPlugin.MediaRecInfo", u"Both", true,
     &LIBID_DVPLUGINLib, nullptr, 0},
};

// The creators behind the class identifiers. A moniker or device made this way comes from the
// empty or closed variant and stands for no camcorder yet.
const Discaro::Com::ServerClass kServerClasses[] = {
    {&CLSID_DVDevicePlugin, &CreatePlugin},        {&CLSID_DVDeviceCategory, &CreateCategory},
    {&CLSID_DVDeviceMoniker, &CreateEmptyMoniker}, {&CLSID_DVDevice, &CreateClosedDevice},
    {&CLSID_DVDevicePropertyPage, &CreatePropertyPage}, {&CLSID_MediaRecInfo, &CreateEmptyRecInfo},
};

// Filled by position, so the order must follow the members of PluginRegistration. In the names, a
// hex escape takes in every hex digit after it: a letter from a to f directly behind one needs a
// split literal.
const Capvault::PluginRegistration kRegistration = {
    kClasses,
    std::size(kClasses),
    &CLSID_DVDevicePlugin,
    &LIBID_DVPLUGINLib,
    "DVPlugin 1.0 Type Library",
    kKeyWord,
    u"FriendlyNameMSDV",
    // The DV driver's capture filter in its languages, as the system code
    // page spells them; the fifth begins with five bytes of its own.
    {
        "Microsoft DV Camera and VCR",
        "Microsoft DV-camera en videorecorder",
        "Cam\xC3\xA9ra et magn\xC3\xA9toscope num\xC3\xA9riques DV Microsoft",
        "Microsoft DV-Kamera und Videorekorder",
        "Videocamera e videoregistratore Microsoft DV",
        std::string("\x56\xFA\x81\x65\x6F") + " y c\xC3\xA1mara DV de Microsoft",
        "Microsoft-DV-camera en -videorecorder",
        "Cam\xC3\xA9ra et magn\xC3\xA9toscope vid\xC3\xA9o-num\xC3\xA9riques (DV) Microsoft",
        "Fotocamera DV e videoregistratore Microsoft",
        "Microsoft DV \xEC\xB9\xB4\xEB\xA9\x94\xEB\x9D\xBC\xEC\x99\x80 VCR",
    },
};

} // namespace
} // namespace Dovetta

// Both counts must be zero before the module may go: with no object alive but one lock held, it
// stays loaded.
DISCARO_COM_SERVER_ENTRIES(Dovetta::kServerClasses, Dovetta::g_lock,
                           Dovetta::g_objects.load() == 0 && Dovetta::g_lock.Count() == 0,
                           Capvault::RegisterPlugin(Dovetta::kRegistration, &Dovetta::g_objects),
                           Capvault::UnregisterPlugin(Dovetta::kRegistration))
