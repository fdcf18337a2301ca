#pragma once
// What the device objects of both camcorder plug-ins do alike: the list of
// windows that hear device events, the registration with the outside
// device-event manager, cookies for notify windows, the display-name list
// the manager asks for, and the one property page.
#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "Capvault/CapvaultFramework.h"
#include "Capvault/CapvaultInterfaces.h"
#include "Capvault/RequestWorker.h"
#include "Com/Com.h"
#include "MediaGraph/Strmif.h"

struct CAUUID;

namespace Capvault {

// The windows and their cookies, in registration order; senders take a copy.
class NotifyList {
public:
    void Add(HWND window, DWORD cookie);
    void Remove(DWORD cookie);
    std::vector<std::pair<HWND, DWORD>> Windows();
    // Runs a notify request (category 0x1000000: 1 register with a
    // NotifyEntry, 2 unregister the cookie in the value).
    void Dispatch(const Request& request);

private:
    std::mutex m_lock;
    std::vector<std::pair<HWND, DWORD>> m_windows;
};

inline constexpr std::uint32_t kNotifyCategory = 0x1000000;
struct NotifyEntry {
    HWND window;
    DWORD cookie;
};
// The register request of a window, with its new cookie: the outside
// cookie source's, else the next of `counter`.
Request NotifyRegistration(HWND window, std::atomic<DWORD>& counter, DWORD* cookie);

// A worker that requests may be posted to while it lives.
class WorkerLink {
public:
    void Set(RequestWorker* worker);
    void Post(std::uint32_t category, std::uint32_t code, std::uintptr_t value = 0, std::shared_ptr<void> data = {});
    // Posts and waits; E_FAIL without a worker. The caller must be stopped
    // before the worker goes.
    HRESULT Call(std::uint32_t category, std::uint32_t code, std::uintptr_t value = 0);

private:
    std::mutex m_lock;
    RequestWorker* m_worker = nullptr;
};

// The inner device's registration with the outside device-event manager.
class EventManagerLink {
public:
    // Creates the manager, starts it and registers the callback (nothing
    // when there is no manager).
    void Register(IEventManagerCallback* callback);
    void Unregister();

private:
    Discaro::Com::Ptr<IDeviceEventManager> m_manager;
    DWORD m_cookie = 0;
};

// Binds the device of a system display name to its capture filter.
HRESULT BindFilterByName(std::u16string_view name, Discaro::Com::Ptr<IBaseFilter>& out);

// The manager's slot 3: a list of one task-memory copy of the name.
HRESULT DisplayNameList(std::u16string_view name, FUNCTION_LIST* names);
// ISpecifyPropertyPages::GetPages with the one page.
HRESULT OnePropertyPage(REFCLSID page, CAUUID* pages);

} // namespace Capvault
