/*
 * Answers a host's questions about one plug-in, and writes or removes its registration. A Plugin
 * object is driven wholly by the PluginDescription it is given: names, function list and category
 * creator come from there, and its constructor and destructor move the shared live-object count.
 * RegisterPlugin clears the old categories, registers the classes, and only then writes the type
 * library and settings values; UnregisterPlugin deletes those keys and the classes. Both work in
 * the hive that TargetHive picks from the current registration target, so the two calls need the
 * same target.
 */
#include "PluginServer.h"

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "PluginModule.h"
#include "PluginShared.h"
#include "Registry/Registry.h"

using Discaro::Registry::Store;

namespace Capvault {

namespace {

// Keeps only a reference to the description, which must therefore outlive each object made from
// it.
class Plugin : public IBasicPlugin, public IDeviceEnum, public Discaro::Com::ObjectRoot {
public:
    explicit Plugin(const PluginDescription& plugin) : m_plugin(plugin) { ++*m_plugin.objects; }
    ~Plugin() override { --*m_plugin.objects; }

    HRESULT IsYourDisplayName(LPWSTR name) override { return IsPluginDisplayName(m_plugin.keyWord, name); }
    HRESULT GetFunctions(FUNCTION_LIST* functions) override
    {
        if (!functions) return E_POINTER;
        // Task memory, because the caller frees the list; three functions take 48 bytes. The
        // caller's fields are set only once the allocation has succeeded.
        auto* list = static_cast<GUID*>(CoTaskMemAlloc(m_plugin.functionCount * sizeof(GUID)));
        if (!list) return E_OUTOFMEMORY;
        std::copy(m_plugin.functions, m_plugin.functions + m_plugin.functionCount, list);
        functions->dwFunctions = static_cast<DWORD>(m_plugin.functionCount);
        functions->pguidFunctions = list;
        return S_OK;
    }
    HRESULT GetInfo(COMPONENT_INFO* info) override
    {
        if (!info) return E_POINTER;
        info->dwMajor = 1;
        info->dwMinor = 0;
        info->pstrComponentName = TaskCopy(m_plugin.info[0]);
        info->pstrModuleName = TaskCopy(m_plugin.info[1]);
        info->pstrProviderName = TaskCopy(m_plugin.info[2]);
        info->pstrCopyright = TaskCopy(m_plugin.info[3]);
        return S_OK;
    }
    HRESULT CreateEnumrator(IEnumMoniker** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Any failure of the creator reaches the host as E_FAIL, and any success, S_FALSE
        // included, as S_OK.
        return FAILED(m_plugin.createCategory(nullptr, IID_IEnumMoniker, reinterpret_cast<void**>(out))) ? E_FAIL
                                                                                                         : S_OK;
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        // Each cast picks the base subobject with the right method table; a bare this turned into
        // void* would not be adjusted.
        if (iid == IID_IBasicPlugin) return static_cast<IBasicPlugin*>(this);
        if (iid == IID_IDeviceEnum) return static_cast<IDeviceEnum*>(this);
        return nullptr;
    }

private:
    const PluginDescription& m_plugin;
};

Discaro::Registry::Hive TargetHive()
{
    return Discaro::Com::GetRegistrationTarget() == Discaro::Com::RegistrationTarget::User
        ? Discaro::Registry::Hive::CurrentUser
        : Discaro::Registry::Hive::LocalMachine;
}

std::u16string TypeLibKey(const GUID& typeLib)
{
    return u"Software\\Classes\\TypeLib\\" + Discaro::Com::GuidToString(typeLib);
}

} // namespace

HRESULT CreatePluginObject(const PluginDescription& plugin, IUnknown* outer, REFIID iid, void** out)
{
    return Discaro::Com::CreateObject<Plugin>(outer, iid, out, plugin);
}

HRESULT RegisterPlugin(const PluginRegistration& plugin, const void* addressInModule)
{
    const Store store(TargetHive());
    // The categories are written afresh, never merged with old ones.
    store.DeleteTree(u"Software\\Classes\\CLSID\\" + Discaro::Com::GuidToString(*plugin.pluginClass) +
                     u"\\Implemented Categories");
    HRESULT hr = Discaro::Com::RegisterClasses(addressInModule, plugin.classes, plugin.classCount);
    if (FAILED(hr)) return hr;
    const std::string module = Discaro::Com::ModulePath(addressInModule);
    // Keeps the last slash: /opt/a/b.so gives /opt/a/. Without a slash, npos + 1 wraps to 0 and
    // the folder is empty.
    const std::string folder = module.substr(0, module.rfind('/') + 1);
    // Sizes are in bytes and count the null: abc takes 4 bytes narrow and 8 wide.
    auto text = [&](const std::u16string& key, std::u16string_view name, const std::string& value, bool wide) {
        if (!wide) return store.SetValue(key, name, Discaro::Registry::REG_SZ, value.c_str(), value.size() + 1);
        const std::u16string w = Discaro::Text::Utf8ToUtf16(value);
        return store.SetValue(key, name, Discaro::Registry::REG_SZ, w.c_str(), (w.size() + 1) * sizeof(char16_t));
    };
    const std::u16string typeLib = TypeLibKey(*plugin.typeLib), pluginKey = PluginKeyOf(plugin.keyWord);
    // The plug-in's own values in one transaction (one sync of the store).
    const bool ok = store.Transact([&] {
        bool written = text(typeLib + u"\\1.0", u"", plugin.typeLibName, true) &&
            text(typeLib + u"\\1.0\\HELPDIR", u"", folder, true) && store.CreateKey(pluginKey + u"\\Device Property");
        const std::u16string names = pluginKey + u"\\Friendly Names";
        // The first failed write ends the loop, and its false becomes the result of the
        // transaction. The index turns into a digit, so i = 0 gives the prefix followed by 0.
        for (std::size_t i = 0; written && i < plugin.friendlyNames.size(); ++i)
            written = text(names, plugin.friendlyNamePrefix + std::u16string(1, char16_t(u'0' + i)),
                           plugin.friendlyNames[i], false);
        return written;
    });
    if (!ok) {
        // The classes were registered before the transaction and outside it, so they are taken
        // back here.
        Discaro::Com::UnregisterClasses(plugin.classes, plugin.classCount);
        return SELFREG_E_CLASS;
    }
    // Has to follow the transaction, which is what creates this key.
    GrantKeyAccess((pluginKey + u"\\Device Property").c_str());
    return S_OK;
}

HRESULT UnregisterPlugin(const PluginRegistration& plugin)
{
    const Store store(TargetHive());
    store.DeleteTree(PluginKeyOf(plugin.keyWord));
    store.DeleteTree(TypeLibKey(*plugin.typeLib));
    return Discaro::Com::UnregisterClasses(plugin.classes, plugin.classCount);
}

} // namespace Capvault
