#include "FakeCapvault.h"

#include <functional>
#include <string>

#include "Com/Com.h"
#include "Com/Object.h"
#include "User/User.h"

using Discaro::Com::Ptr;

namespace Capvault::Fake {

namespace {

class Factory : public IClassFactory, public Discaro::Com::ObjectRoot {
public:
    explicit Factory(std::function<HRESULT(REFIID, void**)> make) : m_make(std::move(make)) { }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return m_make(iid, out);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

protected:
    void* GetInterface(REFIID iid) override
    {
        return iid == IID_IClassFactory ? static_cast<IClassFactory*>(this) : nullptr;
    }

private:
    std::function<HRESULT(REFIID, void**)> m_make;
};

DWORD Register(REFCLSID clsid, std::function<HRESULT(REFIID, void**)> make)
{
    Ptr<IClassFactory> factory;
    if (FAILED(Discaro::Com::CreateObject<Factory>(nullptr, IID_IClassFactory, factory.OutVoid(), std::move(make))))
        return 0;
    DWORD cookie = 0;
    CoRegisterClassObject(clsid, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    return cookie;
}

class Device : public IBasicDevice, public IBasicDeviceControl, public Discaro::Com::ObjectRoot {
public:
    explicit Device(std::shared_ptr<DeviceScript> script) : m_script(std::move(script)) { ++m_script->objects; }
    ~Device() override { --m_script->objects; }

    HRESULT RegisterNotifyWindow(HWND hwnd, DWORD* cookie) override
    {
        if (!cookie) return E_POINTER;
        std::lock_guard hold(m_script->mutex);
        *cookie = m_script->nextCookie++;
        m_script->windows.emplace_back(hwnd, *cookie);
        return S_OK;
    }
    HRESULT UnregisterNotify(DWORD cookie) override
    {
        std::lock_guard hold(m_script->mutex);
        auto& w = m_script->windows;
        for (auto it = w.begin(); it != w.end(); ++it)
            if (it->second == cookie) {
                w.erase(it);
                break;
            }
        return S_OK;
    }

    HRESULT DoCommand(DWORD command) override
    {
        std::lock_guard hold(m_script->mutex);
        m_script->commands.push_back(command);
        return command >= 1 && command <= 14 ? S_OK : static_cast<HRESULT>(kUnknownCommandResult);
    }
    HRESULT GetState(DWORD item, DWORD* value) override
    {
        if (!value) return E_POINTER;
        std::lock_guard hold(m_script->mutex);
        m_script->stateQueries.push_back(item);
        auto it = m_script->states.find(item);
        if (it == m_script->states.end()) return S_OK;
        if (SUCCEEDED(it->second.first)) *value = it->second.second;
        return it->second.first;
    }
    HRESULT GetTimecode(TIMECODE* timecode) override
    {
        if (!timecode) return E_POINTER;
        std::lock_guard hold(m_script->mutex);
        if (SUCCEEDED(m_script->timecodeResult)) *timecode = m_script->timecode;
        return m_script->timecodeResult;
    }
    HRESULT SetStatusPolingEnable(DWORD) override { return S_OK; }

protected:
    void* GetInterface(REFIID iid) override
    {
        if (iid == IID_IBasicDevice) return static_cast<IBasicDevice*>(this);
        if (iid == IID_IBasicDeviceControl && !m_script->noControl) return static_cast<IBasicDeviceControl*>(this);
        return nullptr;
    }

private:
    std::shared_ptr<DeviceScript> m_script;
};

class Plugin : public IDeviceEnum, public Discaro::Com::ObjectRoot {
public:
    explicit Plugin(std::shared_ptr<PluginScript> script) : m_script(std::move(script)) { ++m_script->created; }

    HRESULT CreateEnumrator(IEnumMoniker** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (FAILED(m_script->enumResult)) return m_script->enumResult;
        std::vector<Ptr<IMoniker>> monikers;
        int n = 0;
        for (const auto& device : m_script->devices) {
            Discaro::Com::MonikerSpec spec;
            spec.displayName = u"@fake:device" + std::u16string(1, static_cast<char16_t>(u'0' + n++));
            auto script = m_script;
            spec.bind = [script, device](REFIID iid, void** object) -> HRESULT {
                if (FAILED(script->bindResult)) return script->bindResult;
                return CreateDevice(device, iid, object);
            };
            Ptr<IMoniker> m;
            const HRESULT hr = Discaro::Com::CreateMoniker(std::move(spec), m.Out());
            if (FAILED(hr)) return hr;
            monikers.push_back(m);
        }
        return Discaro::Com::CreateEnumMoniker(monikers, out);
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        return iid == IID_IDeviceEnum ? static_cast<IDeviceEnum*>(this) : nullptr;
    }

private:
    std::shared_ptr<PluginScript> m_script;
};

class FinderObject : public IPluginFinder, public Discaro::Com::ObjectRoot {
public:
    explicit FinderObject(std::shared_ptr<FinderScript> script) : m_script(std::move(script)) { ++m_script->created; }

    HRESULT FindPlugins(FUNCTION_LIST functions, CLASS_LIST* classes) override
    {
        if (!classes) return E_POINTER;
        m_script->asked.assign(functions.pguidFunctions, functions.pguidFunctions + functions.dwFunctions);
        if (FAILED(m_script->result)) return m_script->result;
        classes->dwClasses = static_cast<DWORD>(m_script->classes.size());
        classes->pClasses = static_cast<CLSID*>(CoTaskMemAlloc(sizeof(CLSID) * (m_script->classes.size() + 1)));
        if (!classes->pClasses) return E_OUTOFMEMORY;
        std::copy(m_script->classes.begin(), m_script->classes.end(), classes->pClasses);
        return S_OK;
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        return iid == IID_IPluginFinder ? static_cast<IPluginFinder*>(this) : nullptr;
    }

private:
    std::shared_ptr<FinderScript> m_script;
};

} // namespace

void DeviceScript::SendEvent(DWORD code, LPARAM parameter)
{
    std::vector<std::pair<HWND, DWORD>> targets;
    {
        std::lock_guard hold(mutex);
        targets = windows;
    }
    const UINT message = RegisterWindowMessageW(kDeviceEventMessage);
    DWORD words[2] = {0, code};
    for (const auto& [window, cookie] : targets) {
        words[0] = cookie;
        DWORD_PTR result = 0;
        SendMessageTimeoutW(window, message, reinterpret_cast<WPARAM>(words), parameter, SMTO_NORMAL, 10000, &result);
    }
}

HRESULT CreateDevice(std::shared_ptr<DeviceScript> script, REFIID iid, void** out)
{
    return Discaro::Com::CreateObject<Device>(nullptr, iid, out, std::move(script));
}

PluginClass::PluginClass(REFCLSID clsid, std::shared_ptr<PluginScript> script)
{
    m_cookie = Register(clsid, [script](REFIID iid, void** out) {
        return Discaro::Com::CreateObject<Plugin>(nullptr, iid, out, script);
    });
}

PluginClass::~PluginClass()
{
    if (m_cookie) CoRevokeClassObject(m_cookie);
}

Finder::Finder(std::shared_ptr<FinderScript> script)
{
    m_cookie = Register(CLSID_PluginFinder, [script](REFIID iid, void** out) {
        return Discaro::Com::CreateObject<FinderObject>(nullptr, iid, out, script);
    });
}

Finder::~Finder()
{
    if (m_cookie) CoRevokeClassObject(m_cookie);
}

} // namespace Capvault::Fake
