/*
 * Runs a window on a thread of its own and keeps the library's module handle and registered
 * message numbers. Create registers the class, starts the thread and blocks on m_ready until the
 * window has been tried; the thread then pumps messages until m_quit is set. The destructor sets
 * m_quit, waits for the thread and only then unregisters the class and closes the events.
 */
#include "TapewellMessageReceiver.h"

#include <dlfcn.h>

#include "Capvault/CapvaultCodes.h"
#include "Com/Com.h"
#include "Events/WinThread.h"
#include "Utility/Exceptions.h"

namespace {

HINSTANCE FindModuleHandle()
{
    Dl_info info{};
    // Looks up the address of a function in this library, which yields this library's load base
    // and not the host program's.
    if (dladdr(reinterpret_cast<void*>(&FindModuleHandle), &info) == 0) return nullptr;
    return reinterpret_cast<HINSTANCE>(info.dli_fbase);
}

const HINSTANCE g_module = FindModuleHandle();
const UINT g_deviceEvent = RegisterWindowMessageW(Capvault::kDeviceEventMessage);
const UINT g_receiverPrivate = RegisterWindowMessageW(u"LMessageReceiveWindowClass");
const UINT g_pluginEvent = RegisterWindowMessageW(Capvault::kPluginEventMessage);
const UINT g_pnpReceiver = RegisterWindowMessageW(u"VideoDevicePnPEventReceiver");

} // namespace

namespace Tapewell {

HINSTANCE ModuleHandle()
{
    return g_module;
}
UINT DeviceEventMessage()
{
    return g_deviceEvent;
}
UINT ReceiverPrivateMessage()
{
    return g_receiverPrivate;
}
UINT PluginEventMessage()
{
    return g_pluginEvent;
}
UINT PnPReceiverMessage()
{
    return g_pnpReceiver;
}

} // namespace Tapewell

TapewellMessageReceiver::TapewellMessageReceiver()
    : m_window(nullptr),
      m_thread(nullptr),
      m_quit(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_ready(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
    if (!m_quit || !m_ready) {
        // The destructor does not run when a constructor throws, so the event that was made is
        // closed here.
        if (m_quit) CloseHandle(m_quit);
        if (m_ready) CloseHandle(m_ready);
        throw Varnis::InstantiationException("TapewellMessageReceiver::TapewellMessageReceiver");
    }
}

TapewellMessageReceiver::~TapewellMessageReceiver()
{
    if (m_thread) {
        // The wait has no limit, so the receiver must not be destroyed from its own window
        // procedure: the thread would wait for itself.
        if (SetEvent(m_quit)) WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
    }
    // Comes after the thread has ended, since a class cannot be unregistered while a window of it
    // exists. The name is empty if registration never succeeded.
    if (!m_className.IsEmpty()) UnregisterClassW(m_className.GetString(), Tapewell::ModuleHandle());
    CloseHandle(m_quit);
    CloseHandle(m_ready);
}

HWND TapewellMessageReceiver::Create(WNDPROC procedure, const Varnis::LString& className)
{
    if (!procedure || m_window || m_thread) return nullptr;
    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    // The window is created with a null instance; a global class can be found without naming the
    // module that registered it.
    description.style = CS_GLOBALCLASS;
    description.lpfnWndProc = procedure;
    description.hInstance = Tapewell::ModuleHandle();
    description.lpszClassName = className.GetString();
    if (!RegisterClassExW(&description)) return nullptr;
    // Kept only once registered: unregistering a name that another receiver
    // holds would take its class away.
    m_className = className;
    m_thread = CreateThread(nullptr, 0, &TapewellMessageReceiver::WindowThread, this, 0, nullptr);
    if (!m_thread) return nullptr;
    // m_window is written before m_ready is set, so it is settled after this wait. If it is null,
    // the thread still runs until the destructor ends it.
    WaitForSingleObject(m_ready, INFINITE);
    return m_window;
}

DWORD TapewellMessageReceiver::WindowThread(void* argument)
{
    auto* self = static_cast<TapewellMessageReceiver*>(argument);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    self->m_window =
        CreateWindowExW(0, self->m_className.GetString(), nullptr, 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    SetEvent(self->m_ready);
    for (bool quit = false; !quit;) {
        const DWORD woke = MsgWaitForMultipleObjects(1, &self->m_quit, FALSE, INFINITE, QS_ALLINPUT);
        if (woke == WAIT_OBJECT_0) break;
        if (woke != WAIT_OBJECT_0 + 1) continue;
        MSG message{};
        // Empties the queue before waiting again, because the wait wakes for new input and not for
        // messages it has already reported.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
            // Checked after each message so that a busy queue cannot hold up the end. The event
            // resets itself when this wait takes it, so the flag has to carry the result to the
            // outer loop.
            if (WaitForSingleObject(self->m_quit, 0) == WAIT_OBJECT_0) {
                quit = true;
                break;
            }
        }
    }
    // Windows go with the thread that made them.
    if (self->m_window) DestroyWindow(self->m_window);
    CoUninitialize();
    return 0;
}
