/*
 * Keeps the list of windows that hear device events, passes requests to a worker and handles the
 * registration with the outside event manager. A window joins by request: NotifyRegistration packs
 * the window and its cookie, Dispatch unpacks them into the list, and the cookie alone later takes
 * the window out. NotifyList and WorkerLink guard their state with a lock; EventManagerLink has
 * none, so its calls must not overlap.
 */
#include "PluginDevice.h"

#include <algorithm>

#include "MediaGraph/ExtDevice.h"
#include "MediaGraph/PropertyPage.h"
#include "PluginShared.h"

using Discaro::Com::Ptr;

namespace Capvault {

void NotifyList::Add(HWND window, DWORD cookie)
{
    std::lock_guard hold(m_lock);
    m_windows.emplace_back(window, cookie);
}

void NotifyList::Remove(DWORD cookie)
{
    std::lock_guard hold(m_lock);
    // Add does not look for duplicates, so only the earliest entry with this cookie goes; an
    // unknown cookie changes nothing.
    auto it = std::find_if(m_windows.begin(), m_windows.end(), [&](auto& e) { return e.second == cookie; });
    if (it != m_windows.end()) m_windows.erase(it);
}

std::vector<std::pair<HWND, DWORD>> NotifyList::Windows()
{
    std::lock_guard hold(m_lock);
    return m_windows;
}

void NotifyList::Dispatch(const Request& r)
{
    // The data is untyped and cast unchecked, so a code 1 request must carry a NotifyEntry.
    if (r.code == 1 && r.data) {
        const auto* entry = static_cast<const NotifyEntry*>(r.data.get());
        Add(entry->window, entry->cookie);
    } else if (r.code == 2) {
        Remove(static_cast<DWORD>(r.value));
    }
}

Request NotifyRegistration(HWND window, std::atomic<DWORD>& counter, DWORD* cookie)
{
    DWORD value = 0;
    Ptr<ICookieSource> source;
    // The source is used only when its creation succeeded; either failure falls back to the
    // counter, so a counter at 4 gives cookie 5.
    if (FAILED(
            CoCreateInstance(CLSID_CookieSource, nullptr, CLSCTX_INPROC_SERVER, IID_ICookieSource, source.OutVoid())) ||
        FAILED(source->NewCookie(&value)))
        value = ++counter;
    *cookie = value;
    return Request{kNotifyCategory, 1, 0, std::make_shared<NotifyEntry>(NotifyEntry{window, value}), nullptr};
}

void WorkerLink::Set(RequestWorker* worker)
{
    std::lock_guard hold(m_lock);
    m_worker = worker;
}

void WorkerLink::Post(std::uint32_t category, std::uint32_t code, std::uintptr_t value, std::shared_ptr<void> data)
{
    std::lock_guard hold(m_lock);
    // Posting under the lock means that once Set(nullptr) has returned, no Post still uses the old
    // worker. Without a worker the request is dropped.
    if (m_worker) m_worker->Post(Request{category, code, value, std::move(data), nullptr});
}

HRESULT WorkerLink::Call(std::uint32_t category, std::uint32_t code, std::uintptr_t value)
{
    RequestWorker* worker = nullptr;
    {
        // The lock covers only the read of the pointer: Call waits for its answer, and holding on
        // would block Post and Set meanwhile.
        std::lock_guard hold(m_lock);
        worker = m_worker;
    }
    return worker ? worker->Call(Request{category, code, value, {}, nullptr}) : E_FAIL;
}

void EventManagerLink::Register(IEventManagerCallback* callback)
{
    if (FAILED(CoCreateInstance(CLSID_DeviceEventManager, nullptr, CLSCTX_INPROC_SERVER, IID_IDeviceEventManager,
                                m_manager.OutVoid())))
        return;
    m_manager->Start();
    if (FAILED(m_manager->RegisterDevice(callback, &m_cookie))) m_cookie = 0;
}

void EventManagerLink::Unregister()
{
    if (!m_manager) return;
    // Stop is due even when the registration failed, as Register had started the manager by then;
    // cookie 0 means there is nothing to unregister.
    m_manager->Stop();
    if (m_cookie) m_manager->Unregister(m_cookie);
    m_cookie = 0;
    m_manager.Reset();
}

HRESULT BindFilterByName(std::u16string_view name, Ptr<IBaseFilter>& out)
{
    Ptr<IBindCtx> context;
    Ptr<IMoniker> system;
    ULONG eaten = 0;
    const std::u16string text(name);
    HRESULT hr = CreateBindCtx(0, context.Out());
    if (SUCCEEDED(hr)) hr = MkParseDisplayName(context.Get(), text.c_str(), &eaten, system.Out());
    if (SUCCEEDED(hr) && !system) hr = E_FAIL;
    if (SUCCEEDED(hr)) hr = system->BindToObject(context.Get(), nullptr, IID_IBaseFilter, out.OutVoid());
    if (SUCCEEDED(hr) && !out) hr = E_FAIL;
    return hr;
}

HRESULT DisplayNameList(std::u16string_view name, FUNCTION_LIST* names)
{
    if (!names) return E_POINTER;
    if (name.empty()) return E_FAIL;
    auto* list = static_cast<LPWSTR*>(CoTaskMemAlloc(sizeof(LPWSTR)));
    LPWSTR text = TaskCopy(name);
    if (!list || !text) {
        CoTaskMemFree(list);
        CoTaskMemFree(text);
        return E_OUTOFMEMORY;
    }
    list[0] = text;
    names->dwFunctions = 1;
    // The string array travels in a field typed for GUIDs, so the receiver has to cast it back to
    // LPWSTR*.
    names->pguidFunctions = reinterpret_cast<GUID*>(list);
    return S_OK;
}

HRESULT OnePropertyPage(REFCLSID page, CAUUID* pages)
{
    if (!pages) return E_POINTER;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems) {
        pages->cElems = 0;
        return E_OUTOFMEMORY;
    }
    pages->cElems = 1;
    pages->pElems[0] = page;
    return S_OK;
}

} // namespace Capvault
