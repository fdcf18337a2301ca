// The maker's capture-plug-in framework, four in-process classes that the
// capture package and the plug-ins create by class id: the device-event
// manager (fed by the tape bus's arrivals and removals on a thread of its
// own), the plug-in finder (a component-category query), the device checker
// (the moniker's friendly name among the plug-in's registered names) and the
// cookie source (a counter).
#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "Capvault/CapvaultCodes.h"
#include "Capvault/CapvaultFramework.h"
#include "Com/Com.h"
#include "Com/Object.h"
#include "Com/Registration.h"
#include "Events/WinEvent.h"
#include "Events/WinThread.h"
#include "Registry/Registry.h"
#include "CaptureFrameworkBus.h"
#include "User/User.h"

using CaptureFramework::BusChange;
using Discaro::Com::Ptr;

namespace {

Discaro::Com::ModuleLock g_lock;
// Counts the living objects of all four classes; the module may unload only when this and g_lock's
// count are both zero.
std::atomic<long> g_objects{0};

// Letter case of A to Z only, as device paths compare.
bool SameName(std::u16string_view a, std::u16string_view b)
{
    // Only A to Z are folded, by adding 32: "CAM1" equals "cam1", while letters outside that range
    // must match exactly.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// Private base that ties an object's life to g_objects. The protected destructor keeps anyone from
// deleting an object through it.
class Counted {
protected:
    Counted() { ++g_objects; }
    ~Counted() { --g_objects; }
};

// ---------------------------------------------------------------- event manager

struct ManagerState {
    // A window and the functions it asked about; it hears of a device only if an owning plug-in
    // offers one of them.
    struct Window {
        HWND window;
        std::vector<GUID> functions;
    };
    // Guards the two maps, the cookie counter and the event queue, which callers, the bus and the
    // manager's thread share. The owners map is used by Deliver alone, on the manager's thread,
    // and takes no lock.
    std::mutex lock;
    std::map<DWORD, Window> windows;
    std::map<DWORD, Ptr<IEventManagerCallback>> devices;
    // One counter serves windows and devices, so a cookie lies in at most one of the two maps. The
    // first one given out is 1.
    DWORD lastCookie = 0;
    std::deque<std::pair<BusChange, std::u16string>> events;
    bool stopping = false;
    HANDLE wake = nullptr;

    // The plug-in classes that own each present device, found when it came
    // (a device that has left can no longer be asked about). Every plug-in
    // announces the plug-in-event function, so its category lists them all.
    std::map<std::u16string, std::vector<CLSID>> owners;

    // Asks every plug-in that can be created whether the device is its own; one that cannot be
    // created is passed over. More than one may claim the same device.
    static std::vector<CLSID> OwnersOf(const std::u16string& displayName)
    {
        std::vector<CLSID> found;
        for (const CLSID& c : Discaro::Com::ClassesInCategory(Capvault::kFunctionPluginEvents)) {
            Ptr<IBasicPlugin> plugin;
            if (FAILED(CoCreateInstance(c, nullptr, CLSCTX_INPROC_SERVER, IID_IBasicPlugin, plugin.OutVoid())))
                continue;
            // The call takes a writable string, so each plug-in gets a fresh copy and cannot
            // change the name the next one sees.
            std::u16string name = displayName;
            if (plugin->IsYourDisplayName(name.data()) == S_OK) found.push_back(c);
        }
        return found;
    }

    // The categories are looked up anew for each event, so plug-ins registered meanwhile count. An
    // empty function list matches nothing.
    static bool OffersOneOf(const std::vector<CLSID>& owners, const std::vector<GUID>& functions)
    {
        for (const GUID& f : functions)
            for (const CLSID& c : Discaro::Com::ClassesInCategory(f))
                if (std::find(owners.begin(), owners.end(), c) != owners.end()) return true;
        return false;
    }

    // The device's names come back in a FUNCTION_LIST whose pointer is really an array of strings,
    // allocated for the caller to free.
    static bool Serves(IEventManagerCallback* device, const std::u16string& displayName)
    {
        FUNCTION_LIST names{};
        if (FAILED(device->GetDisplayNames(&names)) || !names.pguidFunctions) return false;
        auto* list = reinterpret_cast<LPWSTR*>(names.pguidFunctions);
        bool found = false;
        // No early exit on a match: each string still has to be freed.
        for (DWORD i = 0; i < names.dwFunctions; ++i) {
            if (list[i] && SameName(list[i], displayName)) found = true;
            CoTaskMemFree(list[i]);
        }
        CoTaskMemFree(list);
        return found;
    }

    // Runs on the manager's thread, for one event at a time. It first settles which plug-ins own
    // the device, then tells the device callbacks that list its name, then the windows whose
    // functions an owner offers. On a removal the owners come from the map and their entry is
    // erased; a device never recorded has none, so no window hears of it.
    void Deliver(BusChange change, const std::u16string& displayName)
    {
        const bool arrived = change != BusChange::Removed;
        std::vector<CLSID> claimed;
        if (arrived) {
            claimed = OwnersOf(displayName);
        } else if (auto it = owners.find(displayName); it != owners.end()) {
            claimed = std::move(it->second);
            owners.erase(it);
        }
        if (arrived) owners[displayName] = claimed;
        // A device that was there at the start is only recorded, so that its later removal can
        // reach the windows; nothing is announced for it now.
        if (change == BusChange::Present) return;
        std::vector<Ptr<IEventManagerCallback>> callbacks;
        std::vector<std::pair<DWORD, Window>> listeners;
        {
            // Copied under the lock and called without it, so a callback may register or
            // unregister without deadlock. One that was unregistered in the meantime can still get
            // this event.
            std::lock_guard hold(lock);
            for (auto& [cookie, d] : devices) callbacks.push_back(d);
            for (auto& [cookie, w] : windows) listeners.emplace_back(cookie, w);
        }
        for (auto& d : callbacks)
            if (Serves(d.Get(), displayName)) d->OnDeviceEvent(arrived ? 1 : 2);
        if (listeners.empty() || claimed.empty()) return;
        const UINT message = RegisterWindowMessageW(Capvault::kPluginEventMessage);
        for (auto& [cookie, w] : listeners) {
            if (!OffersOneOf(claimed, w.functions)) continue;
            // With cookie 3, an arrival sends {3, 9} and a removal {3, 12}. The words lie on this
            // stack, so the window must read them while it handles the message.
            DWORD words[2] = {cookie, arrived ? 9u : 12u};
            DWORD_PTR result = 0;
            // Each window has up to 10 seconds to answer; one that hangs delays those after it but
            // does not stop the thread for good.
            SendMessageTimeoutW(w.window, message, reinterpret_cast<WPARAM>(words), 0, SMTO_NORMAL, 10000, &result);
        }
    }

    static DWORD Thread(void* argument)
    {
        auto* self = static_cast<ManagerState*>(argument);
        // The thread creates plug-ins and calls their methods, so it needs COM set up for itself.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        for (;;) {
            WaitForSingleObject(self->wake, INFINITE);
            // The wake event is auto-reset, and several signals can merge into one, so each wake
            // empties the whole queue before waiting again.
            for (;;) {
                std::pair<BusChange, std::u16string> next;
                {
                    std::lock_guard hold(self->lock);
                    // Checked before each event, so a stop takes effect after the delivery in
                    // progress.
                    if (self->stopping) {
                        CoUninitialize();
                        return 0;
                    }
                    if (self->events.empty()) break;
                    next = std::move(self->events.front());
                    self->events.pop_front();
                }
                // Delivered with the lock released, so the bus can queue more events while a slow
                // window or plug-in answers.
                self->Deliver(next.first, next.second);
            }
        }
    }
};

// Registrations live in a shared ManagerState and may be made before or after Start; they outlast
// a Stop. Start connects the bus to the state's queue and runs the thread that empties it.
class EventManager : public IDeviceEventManager, public Discaro::Com::ObjectRoot, private Counted {
public:
    EventManager() : m_state(std::make_shared<ManagerState>()) { m_state->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr); }
    // The thread waits on the wake event, so it is stopped before the handle is closed.
    ~EventManager() override
    {
        Stop();
        if (m_state->wake) CloseHandle(m_state->wake);
    }

    HRESULT Unregister(DWORD cookie) override
    {
        std::lock_guard hold(m_state->lock);
        // The sum makes both erases run, whichever kind the cookie belongs to; an unknown cookie
        // gives E_INVALIDARG.
        const bool found = m_state->windows.erase(cookie) + m_state->devices.erase(cookie) > 0;
        return found ? S_OK : E_INVALIDARG;
    }
    HRESULT RegisterWindow(HWND window, DWORD count, const GUID* functions, DWORD* cookie) override
    {
        if (!cookie) return E_POINTER;
        // A count of zero is accepted, even with a null list, but such a window matches no plug-in
        // and gets no message.
        if (!window || (count && !functions)) return E_INVALIDARG;
        std::lock_guard hold(m_state->lock);
        *cookie = ++m_state->lastCookie;
        m_state->windows[*cookie] = {window, std::vector<GUID>(functions, functions + count)};
        return S_OK;
    }
    HRESULT RegisterDevice(IEventManagerCallback* device, DWORD* cookie) override
    {
        if (!cookie) return E_POINTER;
        if (!device) return E_INVALIDARG;
        std::lock_guard hold(m_state->lock);
        *cookie = ++m_state->lastCookie;
        m_state->devices[*cookie] = Ptr<IEventManagerCallback>(device, true);
        return S_OK;
    }
    HRESULT Reserved() override { return E_NOTIMPL; }
    HRESULT Start() override
    {
        // A lock apart from the state's: it keeps Start and Stop from overlapping, while the
        // listener and the thread need only the state's lock. A second Start changes nothing and
        // returns S_OK.
        std::lock_guard hold(m_control);
        if (m_thread) return S_OK;
        if (!m_state->wake) return E_OUTOFMEMORY;
        // Cleared before the thread exists; left over from a Stop, it would end the new thread at
        // its first wake.
        m_state->stopping = false;
        m_thread = CreateThread(nullptr, 0, &ManagerState::Thread, m_state.get(), 0, &m_threadId);
        if (!m_thread) return E_FAIL;
        // The listener holds the state weakly, so a call from the bus after the manager has gone
        // finds nothing and returns. The devices already present are queued through it before
        // AddBusListener returns.
        std::weak_ptr<ManagerState> weak = m_state;
        m_listener = CaptureFramework::AddBusListener([weak](BusChange change, const std::u16string& displayName) {
            auto state = weak.lock();
            if (!state) return;
            {
                std::lock_guard queue(state->lock);
                state->events.emplace_back(change, displayName);
            }
            SetEvent(state->wake);
        });
        return S_OK;
    }
    HRESULT Stop() override
    {
        std::lock_guard hold(m_control);
        if (!m_thread) return S_FALSE;
        // The listener goes first, so that the bus is cut off before the queue is cleared and the
        // thread told to end.
        CaptureFramework::RemoveBusListener(m_listener);
        {
            std::lock_guard state(m_state->lock);
            m_state->stopping = true;
            m_state->events.clear();
        }
        SetEvent(m_state->wake);
        // Stopped from a callback on the manager's own thread: it ends by itself.
        if (GetCurrentThreadId() != m_threadId) WaitForSingleObject(m_thread, INFINITE);
        // Closing the handle does not end the thread; the null lets a later Start create a new
        // one.
        CloseHandle(m_thread);
        m_thread = nullptr;
        return S_OK;
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        return iid == IID_IDeviceEventManager ? static_cast<IDeviceEventManager*>(this) : nullptr;
    }

private:
    std::shared_ptr<ManagerState> m_state;
    std::mutex m_control;
    HANDLE m_thread = nullptr;
    DWORD m_threadId = 0;
    int m_listener = 0;
};

// ---------------------------------------------------------------- finder

class PluginFinder : public IPluginFinder, public Discaro::Com::ObjectRoot, private Counted {
public:
    // The classes that offer every function asked for, in the order of the
    // first function's category.
    HRESULT FindPlugins(FUNCTION_LIST functions, CLASS_LIST* classes) override
    {
        // Starts with the first function's category and strikes out what the others lack: {P, Q,
        // R} and then {R, P} leaves {P, R}. The result is emptied before the arguments are
        // checked, so an error leaves no stale pointer.
        if (!classes) return E_POINTER;
        *classes = {};
        if (!functions.dwFunctions || !functions.pguidFunctions) return E_INVALIDARG;
        std::vector<CLSID> found = Discaro::Com::ClassesInCategory(functions.pguidFunctions[0]);
        for (DWORD i = 1; i < functions.dwFunctions && !found.empty(); ++i) {
            const std::vector<CLSID> also = Discaro::Com::ClassesInCategory(functions.pguidFunctions[i]);
            std::erase_if(found, [&](const CLSID& c) { return std::find(also.begin(), also.end(), c) == also.end(); });
        }
        // No match is a success with zero classes; callers must look at the count.
        if (found.empty()) return S_OK;
        // Allocated with the COM task allocator, since the caller frees the array.
        auto* out = static_cast<CLSID*>(CoTaskMemAlloc(found.size() * sizeof(CLSID)));
        if (!out) return E_OUTOFMEMORY;
        std::copy(found.begin(), found.end(), out);
        classes->dwClasses = static_cast<DWORD>(found.size());
        classes->pClasses = out;
        return S_OK;
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        return iid == IID_IPluginFinder ? static_cast<IPluginFinder*>(this) : nullptr;
    }
};

// ---------------------------------------------------------------- checker

class DeviceChecker : public IDeviceChecker, public Discaro::Com::ObjectRoot, private Counted {
public:
    // S_OK means that the device's friendly name is registered under the key word; S_FALSE means
    // it is not, or that the moniker gave no name to compare.
    HRESULT IsPluginDevice(IMoniker* moniker, LPCWSTR keyword) override
    {
        if (!moniker || !keyword) return E_POINTER;
        const std::u16string_view word(keyword);
        // The key word names one key, never a path.
        if (word.empty() || word.find(u'\\') != std::u16string_view::npos) return E_INVALIDARG;
        Ptr<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.OutVoid())) || !bag) return S_FALSE;
        VARIANT v;
        VariantInit(&v);
        if (FAILED(bag->Read(u"FriendlyName", &v, nullptr)) || v.vt != VT_BSTR) {
            VariantClear(&v);
            return S_FALSE;
        }
        // Converted to UTF-8 because the registry data is compared as bytes below; an unpaired
        // surrogate becomes U+FFFD.
        const std::string name = Discaro::Text::Utf16ToUtf8(Discaro::Com::BstrView(v.bstrVal), U'\uFFFD');
        VariantClear(&v);
        const std::u16string key = std::u16string(Capvault::kPluginsKey) + u"\\" + std::u16string(word) + u"\\Friendly Names";
        // The user's own entries are searched first, then the machine's; a match in either is
        // enough, and a hive without the key is passed over.
        for (auto hive : {Discaro::Registry::Hive::CurrentUser, Discaro::Registry::Hive::LocalMachine}) {
            const Discaro::Registry::Store store(hive);
            const auto values = store.ValueNames(key);
            if (!values) continue;
            for (const auto& valueName : *values) {
                const auto value = store.GetValue(key, valueName);
                if (!value || value->type != Discaro::Registry::REG_SZ) continue;
                // The stored text may carry closing zeros, which are cut before the comparison.
                // Only the data counts, not the value's name, and letter case must match.
                std::string text(value->data.begin(), value->data.end());
                while (!text.empty() && text.back() == '\0') text.pop_back();
                if (text == name) return S_OK;
            }
        }
        return S_FALSE;
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        return iid == IID_IDeviceChecker ? static_cast<IDeviceChecker*>(this) : nullptr;
    }
};

// ---------------------------------------------------------------- cookie source

std::atomic<DWORD> g_cookies{0};

// All instances draw from one counter, so cookies from different objects differ too, until the 32
// bits wrap.
class CookieSource : public ICookieSource, public Discaro::Com::ObjectRoot, private Counted {
public:
    HRESULT NewCookie(DWORD* cookie) override
    {
        if (!cookie) return E_POINTER;
        DWORD next;
        // Zero is never handed out: after 0xFFFFFFFF the counter gives 0, and the loop goes on to
        // 1.
        do next = ++g_cookies;
        while (next == 0);
        *cookie = next;
        return S_OK;
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        return iid == IID_ICookieSource ? static_cast<ICookieSource*>(this) : nullptr;
    }
};

// ---------------------------------------------------------------- server

const Discaro::Com::ClassInfo kClasses[] = {
    {CLSID_DeviceEventManager, u"Device Event Manager", nullptr, nullptr, u"Free", false, nullptr, nullptr, 0},
    {CLSID_PluginFinder, u"Plugin Finder", nullptr, nullptr, u"Free", false, nullptr, nullptr, 0},
    {CLSID_DeviceChecker, u"Device Checker", nullptr, nullptr, u"Free", false, nullptr, nullptr, 0},
    {CLSID_CookieSource, u"Cookie Source", nullptr, nullptr, u"Free", false, nullptr, nullptr, 0},
};

// The factories behind the class ids; a class has to stand both here and in kClasses, which holds
// its registration.
const Discaro::Com::ServerClass kServerClasses[] = {
    {&CLSID_DeviceEventManager, &Discaro::Com::CreateObject<EventManager>},
    {&CLSID_PluginFinder, &Discaro::Com::CreateObject<PluginFinder>},
    {&CLSID_DeviceChecker, &Discaro::Com::CreateObject<DeviceChecker>},
    {&CLSID_CookieSource, &Discaro::Com::CreateObject<CookieSource>},
};

// Hands over its own address as a place inside this module, along with the class table.
HRESULT RegisterServer()
{
    return Discaro::Com::RegisterClasses(reinterpret_cast<const void*>(&RegisterServer), kClasses, std::size(kClasses));
}

} // namespace

// The third argument is the unload test: no living object and no server lock.
DISCARO_COM_SERVER_ENTRIES(kServerClasses, g_lock, g_objects.load() == 0 && g_lock.Count() == 0, RegisterServer(),
                           Discaro::Com::UnregisterClasses(kClasses, std::size(kClasses)))
