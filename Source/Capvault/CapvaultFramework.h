#pragma once
// What the capture package and the plug-ins use of the maker's outside
// capture-framework components. The plug-in finder: for a list of function
// GUIDs it answers the classes of the registered plug-ins that offer them.
#include "CapvaultInterfaces.h"

inline constexpr CLSID CLSID_PluginFinder = Capvault::PluginId(0x0227CF51);
inline constexpr IID IID_IPluginFinder = Capvault::PluginId(0x0227CF05);

// The finder's answer: classes allocated by the finder with the task
// allocator, freed by the caller with it.
struct CLASS_LIST {
    DWORD dwClasses;
    CLSID* pClasses;
};

struct DISCARO_COM_INTERFACE IPluginFinder : IUnknown {
    // Slot 3: the list goes by value.
    virtual HRESULT FindPlugins(FUNCTION_LIST functions, CLASS_LIST* classes) = 0;
};

// The device-event manager: tells registered windows, by the message
// "TERVANEZIRDPLUGINEVENTMESSAGEID", of plug-in devices arriving (event 9 or
// 11) and leaving (12); wParam points to two 32-bit words, the second the
// event code, and lParam is 0. Devices register themselves for device-level
// events (codes through IEventManagerCallback::OnDeviceEvent).
inline constexpr CLSID CLSID_DeviceEventManager = Capvault::PluginId(0x0227CF50);
inline constexpr IID IID_IDeviceEventManager = Capvault::PluginId(0x0227CF00);

namespace Capvault {
// Codes of the plug-in event message.
inline constexpr DWORD kPluginArrived = 9;
inline constexpr DWORD kPluginArrivedAgain = 11;
inline constexpr DWORD kPluginRemoved = 12;
} // namespace Capvault

struct DISCARO_COM_INTERFACE IDeviceEventManager : IUnknown {
    // Slot 3: ends a registration of slot 4 or 5.
    virtual HRESULT Unregister(DWORD cookie) = 0;
    // Slot 4: the window hears of devices that offer one of the functions.
    virtual HRESULT RegisterWindow(HWND window, DWORD count, GUID* functions, DWORD* cookie) = 0;
    // Slot 5: a device hears device-level events.
    virtual HRESULT RegisterDevice(IEventManagerCallback* device, DWORD* cookie) = 0;
    // Slot 6: sends a device-level event code to the registered devices.
    virtual HRESULT PostDeviceEvent(DWORD code) = 0;
    // Slot 7 starts and slot 8 stops the delivery.
    virtual HRESULT Start() = 0;
    virtual HRESULT Stop() = 0;
};
