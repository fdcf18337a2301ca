#pragma once
// A scripted camcorder world for the capture package's tests: a fake device
// object (IBasicDevice, IBasicDeviceControl) whose answers a test sets and
// whose calls it reads back, fake plug-in classes whose moniker enumerators
// bind to such devices, and a fake plug-in finder. The classes are process
// classes for as long as their registration objects live.
#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <memory>
#include <mutex>
#include <ctime>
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
    int polling = -1; // the last SetStatusPolingEnable, -1 before any
    // What was asked.
    std::vector<DWORD> commands;
    std::vector<DWORD> stateQueries;
    std::vector<std::pair<HWND, DWORD>> windows;
    DWORD nextCookie = 1;
    std::atomic<int> objects{0}; // device objects alive

    // The capture, preview and tape-information faces (answered unless
    // noReceive): every call is logged as "Name(arguments)", hexadecimal for
    // numbers ("SetSplitCondition(0x1f)", "SetCaptureFormat(0227cfb5)",
    // "SetFolder(/path)", "SetFileName(Capture...-%03d,0x1)"), and a call
    // whose name is in failing answers that code.
    bool noReceive = false;
    bool noPreview = false;
    std::vector<std::string> calls;
    std::map<std::string, HRESULT> failing;
    // The formats the camcorder accepts (SetCaptureFormat with another fails).
    std::vector<GUID> acceptedFormats;
    // Tape scan (or cassette memory) results: start, end, duration, and
    // the recording time (year, month, day of week, day, hour, minute,
    // second; all 0: GetRecTime answers E_NOTIMPL).
    struct Recording {
        DWORD start, end, duration;
        std::array<WORD, 7> time{};
    };
    std::vector<Recording> recordings;
    HRESULT recInfoCountResult = S_OK;
    // The cassette memory: ReadMIC is logged; a cleaning tape; the label
    // (none: GetCassetteLabel succeeds with no text).
    bool cleaningTape = false;
    std::u16string cassetteLabel;
    // Called, outside the lock, after each logged call and each DoCommand.
    std::function<void(const std::string&)> onCall;

    // Sends a device event to every registered window, one after the other,
    // as the plug-ins do (wParam: the window's cookie and the code).
    void SendEvent(DWORD code, LPARAM parameter);
    // Queues the event for a sender thread of its own (taking part in the
    // process clock), as a plug-in's event thread sends them. Events of one
    // script are sent in order. FileCompleted carries its own block.
    void PostEvent(DWORD code, LPARAM parameter);
    void PostFileCompleted(const std::u16string& path, const std::tm* date);
    // Waits until every posted event was sent.
    void Drain();
    ~DeviceScript();

    // Log helpers for tests.
    std::vector<std::string> CallsNamed(const std::string& prefix);
    void ClearCalls();

private:
    struct Posted {
        DWORD code;
        LPARAM parameter;
        std::u16string path;
        bool hasDate = false;
        std::tm date{};
        bool file = false;
    };
    void Enqueue(Posted posted);
    static DWORD SenderThread(void* self);
    std::mutex m_queueLock;
    std::deque<Posted> m_queue;
    HANDLE m_sender = nullptr;
    HANDLE m_wake = nullptr;
    HANDLE m_idle = nullptr;
    bool m_quit = false;
    bool m_busy = false;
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

// The outside device-event manager: windows registered through it hear the
// plug-in event message that a test sends.
struct EventManagerScript {
    std::mutex mutex;
    std::vector<std::pair<HWND, DWORD>> windows;
    std::vector<std::vector<GUID>> functions; // of each registration
    std::vector<std::string> calls; // "Register", "Start", "Unregister(n)"
    HRESULT registerResult = S_OK;
    HRESULT startResult = S_OK;
    DWORD nextCookie = 1;
    std::atomic<int> objects{0};
    // Sends "TERVANEZIRDPLUGINEVENTMESSAGEID" with {0, code} and lParam.
    void SendEvent(DWORD code, LPARAM parameter);
};

class EventManager {
public:
    explicit EventManager(std::shared_ptr<EventManagerScript> script);
    ~EventManager();
    EventManager(const EventManager&) = delete;
    EventManager& operator=(const EventManager&) = delete;

private:
    DWORD m_cookie = 0;
};

} // namespace Capvault::Fake
