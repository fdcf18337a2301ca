// The Tapex camcorder plug-in's server: its classes, and registration with
// the plug-in's settings key and the friendly names by which the device
// checker knows transport-stream tape devices.
#include <iterator>
#include <string>

#include "Base/Utf8.h"
#include "Capvault/PluginModule.h"
#include "Com/Com.h"
#include "Com/Registration.h"
#include "Registry/Registry.h"
#include "TessaroInternal.h"

namespace Tessaro {

std::atomic<long> g_objects{0};

namespace {

Discaro::Com::ModuleLock g_lock;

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
    {CLSID_MediaRecInfo, u"MediaRecInfo Class", u"M2TSPlugin.MediaRecInfo.2", u"M2TSPlugin.MediaRecInfo", u"Both", true,
     &LIBID_M2TSPLUGINLib, nullptr, 0},
};

const Discaro::Com::ServerClass kServerClasses[] = {
    {&CLSID_M2TSDevicePlugin, &CreatePlugin},        {&CLSID_M2TSDeviceCategory, &CreateCategory},
    {&CLSID_M2TSDeviceMoniker, &CreateEmptyMoniker}, {&CLSID_M2TSDevice, &CreateClosedDevice},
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
    return u"Software\\Classes\\TypeLib\\" + Discaro::Com::GuidToString(LIBID_M2TSPLUGINLib);
}

// The names of transport-stream tape devices' capture filters; the two
// identifiers are the checker's own.
constexpr const char* kFriendlyNames[] = {
    "Tervane MPEG Transport Stream",          "Microsoft AV/C Tape Subunit Device",
    "Tervane MPEG2 Transport Stream",         "{8C0F6AF2-0EDB-44c1-8AEB-59040BD830ED}",
    "{F6331D64-5BF0-11d3-AE89-00C0D0206258}",
};

HRESULT RegisterServer()
{
    const Discaro::Registry::Store store(TargetHive());
    // The categories are written afresh, never merged with old ones.
    store.DeleteTree(u"Software\\Classes\\CLSID\\" + Discaro::Com::GuidToString(CLSID_M2TSDevicePlugin) +
                     u"\\Implemented Categories");
    HRESULT hr =
        Discaro::Com::RegisterClasses(reinterpret_cast<const void*>(&RegisterServer), kClasses, std::size(kClasses));
    if (FAILED(hr)) return hr;
    const std::string module = Discaro::Com::ModulePath(reinterpret_cast<const void*>(&RegisterServer));
    const std::string folder = module.substr(0, module.rfind('/') + 1);
    auto wide = [&](const std::u16string& key, const std::string& value) {
        const std::u16string w = Discaro::Text::Utf8ToUtf16(value);
        return store.SetValue(key, u"", Discaro::Registry::REG_SZ, w.c_str(), (w.size() + 1) * sizeof(char16_t));
    };
    const std::u16string pluginKey = Capvault::PluginKeyOf(kKeyWord);
    bool ok = wide(TypeLibKey() + u"\\1.0", "M2TSPlugin 1.0 Type Library") &&
        wide(TypeLibKey() + u"\\1.0\\HELPDIR", folder) && store.CreateKey(pluginKey + u"\\Device Property");
    for (std::size_t i = 0; ok && i < std::size(kFriendlyNames); ++i) {
        const std::string& value = kFriendlyNames[i];
        ok = store.SetValue(pluginKey + u"\\Friendly Names",
                            u"FriendlyNameMPEG2TS" + std::u16string(1, char16_t(u'0' + i)), Discaro::Registry::REG_SZ,
                            value.c_str(), value.size() + 1);
    }
    if (!ok) {
        Discaro::Com::UnregisterClasses(kClasses, std::size(kClasses));
        return SELFREG_E_CLASS;
    }
    Capvault::GrantKeyAccess((pluginKey + u"\\Device Property").c_str());
    return S_OK;
}

HRESULT UnregisterServer()
{
    const Discaro::Registry::Store store(TargetHive());
    // Software\Tervane\Capvault stays for the other plug-ins.
    store.DeleteTree(Capvault::PluginKeyOf(kKeyWord));
    store.DeleteTree(TypeLibKey());
    return Discaro::Com::UnregisterClasses(kClasses, std::size(kClasses));
}

} // namespace
} // namespace Tessaro

DISCARO_COM_SERVER_ENTRIES(Tessaro::kServerClasses, Tessaro::g_lock,
                           Tessaro::g_objects.load() == 0 && Tessaro::g_lock.Count() == 0, Tessaro::RegisterServer(),
                           Tessaro::UnregisterServer())
