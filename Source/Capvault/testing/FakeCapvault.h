#pragma once
// A scripted camcorder world for the capture package's tests: a fake device
// object (IBasicDevice, IBasicDeviceControl) whose answers a test sets and
// whose calls it reads back, fake plug-in classes whose moniker enumerators
// bind to such devices, and a fake plug-in finder. The classes are process
// classes for as long as their registration objects live.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Capvault/CapvaultCodes.h"
#include "Capvault/CapvaultFramework.h"
#include "Capvault/CapvaultInterfaces.h"

namespace Capvault::Fake {

struct DeviceScript {
    std::mutex mutex;
    // GetState: item -> (result, value); an item not here answers S_OK and
    // leaves the caller's value.
    std::map<DWORD, std::pair<HRESULT, DWORD>> states;
    HRESULT timecodeResult = E_FAIL;
    TIMECODE timecode{};
    bool noControl = false; // answers no IBasicDeviceControl
    // What was asked.
    std::vector<DWORD> commands;
    std::vector<DWORD> stateQueries;
    std::vector<std::pair<HWND, DWORD>> windows;
    DWORD nextCookie = 1;
    std::atomic<int> objects{0}; // device objects alive

    // Sends a device event to every registered window, one after the other,
    // as the plug-ins do (wParam: the window's cookie and the code).
    void SendEvent(DWORD code, LPARAM parameter);
};

HRESULT CreateDevice(std::shared_ptr<DeviceScript> script, REFIID iid, void** out);

struct PluginScript {
    std::vector<std::shared_ptr<DeviceScript>> devices; // one moniker each
    HRESULT enumResult = S_OK; // of CreateEnumrator
    HRESULT bindResult = S_OK; // of the monikers' BindToObject
    std::atomic<int> created{0}; // plug-in objects made
};

class PluginClass {
public:
    PluginClass(REFCLSID clsid, std::shared_ptr<PluginScript> script);
    ~PluginClass();
    PluginClass(const PluginClass&) = delete;
    PluginClass& operator=(const PluginClass&) = delete;

private:
    DWORD m_cookie = 0;
};

struct FinderScript {
    std::vector<CLSID> classes;
    HRESULT result = S_OK;
    std::vector<GUID> asked; // the functions of the last query
    std::atomic<int> created{0};
};

class Finder {
public:
    explicit Finder(std::shared_ptr<FinderScript> script);
    ~Finder();
    Finder(const Finder&) = delete;
    Finder& operator=(const Finder&) = delete;

private:
    DWORD m_cookie = 0;
};

} // namespace Capvault::Fake
