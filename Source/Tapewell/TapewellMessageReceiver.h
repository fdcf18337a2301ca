#pragma once
// A hidden window with a thread of its own that pumps its messages, so that
// registered messages from the plug-ins and their event manager arrive
// whether or not the calling program's threads pump. The owner keeps itself
// in the window's user data.
#include "Events/WinEvent.h"
#include "User/User.h"
#include "Utility/LString.h"

class TapewellMessageReceiver {
public:
    // Varnis::InstantiationException
    // "TapewellMessageReceiver::TapewellMessageReceiver" when its events
    // cannot be made.
    TapewellMessageReceiver();
    // Ends the thread (which destroys the window) and unregisters the class.
    ~TapewellMessageReceiver();
    TapewellMessageReceiver(const TapewellMessageReceiver&) = delete;
    TapewellMessageReceiver& operator=(const TapewellMessageReceiver&) = delete;

    // Registers the class and makes the window on the new thread. Null for a
    // null procedure, a second call, a class name already registered (a
    // second receiver of one name), or a window that could not be made.
    HWND Create(WNDPROC procedure, const Varnis::LString& className);

private:
    static DWORD WindowThread(void* self);

    HWND m_window;
    Varnis::LString m_className;
    HANDLE m_thread;
    HANDLE m_quit;
    HANDLE m_ready;
};

namespace Tapewell {

// Kept when the library loads: its module handle and the registered
// messages ("TERVANEZIRDDEVICEEVENTMESSAGEID", the private
// "LMessageReceiveWindowClass", "TERVANEZIRDPLUGINEVENTMESSAGEID" and
// "VideoDevicePnPEventReceiver"); 0 when a registration failed.
HINSTANCE ModuleHandle();
UINT DeviceEventMessage();
UINT ReceiverPrivateMessage();
UINT PluginEventMessage();
UINT PnPReceiverMessage();

} // namespace Tapewell
