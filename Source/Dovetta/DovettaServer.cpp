// The DV camcorder plug-in's server: its classes, and registration with the
// plug-in's settings key and the friendly names by which the device checker
// knows the DV driver's capture filter.
#include <iterator>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "Capvault/CapvaultInterfaces.h"
#include "Capvault/PluginModule.h"
#include "Com/Com.h"
#include "Com/Registration.h"
#include "DovettaInternal.h"
#include "Registry/Registry.h"

namespace Dovetta {

std::atomic<long> g_objects{0};

namespace {

Discaro::Com::ModuleLock g_lock;

const Discaro::Com::ClassInfo kClasses[] = {
    {CLSID_DVDevicePlugin, u"DVDevicePlugin Class", u"DVPlugin.DVDevicePlugin.2", u"DVPlugin.DVDevicePlugin", u"Free",
     false, &LIBID_DVPLUGINLib, Capvault::kDvPluginFunctions, std::size(Capvault::kDvPluginFunctions)},
    {CLSID_DVDeviceCategory, u"DVDeviceCategory Class", u"DVPlugin.DVDeviceCategory.2", u"DVPlugin.DVDeviceCategory",
     u"Free", false, &LIBID_DVPLUGINLib, nullptr, 0},
    {CLSID_DVDeviceMoniker, u"DVDeviceMoniker Class", u"DVPlugin.DVDeviceMoniker.2", u"DVPlugin.DVDeviceMoniker",
     u"Both", false, &LIBID_DVPLUGINLib, nullptr, 0},
    {CLSID_DVDevice, u"DVDevice Class", u"DVPlugin.DVDevice.2", u"DVPlugin.DVDevice", u"Free", false,
     &LIBID_DVPLUGINLib, nullptr, 0},
    {CLSID_MediaRecInfo, u"MediaRecInfo Class", u"DVPlugin.MediaRecInfo.2", u"DVPlugin.MediaRecInfo", u"Both", true,
     &LIBID_DVPLUGINLib, nullptr, 0},
};

const Discaro::Com::ServerClass kServerClasses[] = {
    {&CLSID_DVDevicePlugin, &CreatePlugin},
    {&CLSID_DVDeviceCategory, &CreateCategory},
    {&CLSID_DVDeviceMoniker, &CreateEmptyMoniker},
    {&CLSID_DVDevice, &CreateClosedDevice},
    {&CLSID_MediaRecInfo, &CreateEmptyRecInfo},
};

Discaro::Registry::Hive TargetHive()
{
    return Discaro::Com::GetRegistrationTarget() == Discaro::Com::RegistrationTarget::User
               ? Discaro::Registry::Hive::CurrentUser
               : Discaro::Registry::Hive::LocalMachine;
}

std::u16string TypeLibKey()
{
    return u"Software\\Classes\\TypeLib\\" + Discaro::Com::GuidToString(LIBID_DVPLUGINLib);
}

// The DV driver's capture filter in its languages, as the system code page
// spells them; the fifth begins with five bytes of its own.
std::vector<std::string> FriendlyNames()
{
    return {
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
    };
}

HRESULT RegisterServer()
{
    const Discaro::Registry::Store store(TargetHive());
    // The categories are written afresh, never merged with old ones.
    store.DeleteTree(u"Software\\Classes\\CLSID\\" + Discaro::Com::GuidToString(CLSID_DVDevicePlugin) +
                     u"\\Implemented Categories");
    HRESULT hr =
        Discaro::Com::RegisterClasses(reinterpret_cast<const void*>(&RegisterServer), kClasses, std::size(kClasses));
    if (FAILED(hr)) return hr;
    const std::string module = Discaro::Com::ModulePath(reinterpret_cast<const void*>(&RegisterServer));
    const std::string folder = module.substr(0, module.rfind('/') + 1);
    auto text = [&](const std::u16string& key, std::u16string_view name, const std::string& value, bool wide) {
        if (!wide) return store.SetValue(key, name, Discaro::Registry::REG_SZ, value.c_str(), value.size() + 1);
        const std::u16string w = Discaro::Text::Utf8ToUtf16(value);
        return store.SetValue(key, name, Discaro::Registry::REG_SZ, w.c_str(), (w.size() + 1) * sizeof(char16_t));
    };
    bool ok = text(TypeLibKey() + u"\\1.0", u"", "DVPlugin 1.0 Type Library", true) &&
              text(TypeLibKey() + u"\\1.0\\HELPDIR", u"", folder, true) &&
              store.CreateKey(PluginKey() + u"\\Device Property");
    const std::u16string names = PluginKey() + u"\\Friendly Names";
    const auto list = FriendlyNames();
    for (std::size_t i = 0; ok && i < list.size(); ++i)
        ok = text(names, u"FriendlyNameMSDV" + std::u16string(1, char16_t(u'0' + i)), list[i], false);
    if (!ok) {
        Discaro::Com::UnregisterClasses(kClasses, std::size(kClasses));
        return SELFREG_E_CLASS;
    }
    Capvault::GrantKeyAccess((PluginKey() + u"\\Device Property").c_str());
    return S_OK;
}

HRESULT UnregisterServer()
{
    const Discaro::Registry::Store store(TargetHive());
    // Software\Tervane\Capvault stays for the other plug-ins.
    store.DeleteTree(PluginKey());
    store.DeleteTree(TypeLibKey());
    return Discaro::Com::UnregisterClasses(kClasses, std::size(kClasses));
}

} // namespace
} // namespace Dovetta

DISCARO_COM_SERVER_ENTRIES(Dovetta::kServerClasses, Dovetta::g_lock,
                           Dovetta::g_objects.load() == 0 && Dovetta::g_lock.Count() == 0,
                           Dovetta::RegisterServer(), Dovetta::UnregisterServer())
