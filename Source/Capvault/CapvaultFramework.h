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

// The device-event manager: each caller makes its own. Windows registered
// with RegisterWindow are sent kPluginEventMessage when a device of one of
// their functions arrives (9) or leaves (12), lParam 0; devices registered
// with RegisterDevice are told of their own comings and goings through
// IEventManagerCallback::OnDeviceEvent (1 back, 2 removed). Nothing is sent
// before Start or after Stop.
inline constexpr CLSID CLSID_DeviceEventManager = Capvault::PluginId(0x0227CF50);
inline constexpr IID IID_IDeviceEventManager = Capvault::PluginId(0x0227CF00);

struct DISCARO_COM_INTERFACE IDeviceEventManager : IUnknown {
    virtual HRESULT Unregister(DWORD cookie) = 0;
    virtual HRESULT RegisterWindow(HWND window, DWORD count, const GUID* functions, DWORD* cookie) = 0;
    virtual HRESULT RegisterDevice(IEventManagerCallback* device, DWORD* cookie) = 0;
    // Slot 6 keeps its place in the table; no caller uses it.
    virtual HRESULT Reserved() = 0;
    virtual HRESULT Start() = 0;
    virtual HRESULT Stop() = 0;
};

// The device checker: S_OK when the moniker is a device of the plug-in of
// that key word ("MSDV Plugin", "MPEG2TS Plugin"), S_FALSE when not.
inline constexpr CLSID CLSID_DeviceChecker = Discaro::Com::MakeGuid("E70B4BA0-1F20-11D6-A4E5-00E02921EA26");
inline constexpr IID IID_IDeviceChecker = Discaro::Com::MakeGuid("10686BC1-2199-11D6-A4E5-00E02921EA26");

struct DISCARO_COM_INTERFACE IDeviceChecker : IUnknown {
    virtual HRESULT IsPluginDevice(IMoniker* moniker, LPCWSTR keyword) = 0;
};

// The cookie source: a new 32-bit cookie per call.
inline constexpr CLSID CLSID_CookieSource = Discaro::Com::MakeGuid("B0121D00-1FBF-11D6-A4E5-00E02921EA26");
inline constexpr IID IID_ICookieSource = Discaro::Com::MakeGuid("45D66640-2199-11D6-A4E5-00E02921EA26");

struct DISCARO_COM_INTERFACE ICookieSource : IUnknown {
    virtual HRESULT NewCookie(DWORD* cookie) = 0;
};

namespace Capvault {
// Below HKEY_LOCAL_MACHINE\Software: a plug-in's key is kPluginsKey + '\' +
// its key word, with subkeys "Friendly Names" and "Device Property".
inline constexpr char16_t kPluginsKey[] = u"Software\\Tervane\\Capvault";
} // namespace Capvault

namespace Capvault {
// Codes of the plug-in event message (the second word wParam points to).
inline constexpr DWORD kPluginArrived = 9;
inline constexpr DWORD kPluginArrivedAgain = 11;
inline constexpr DWORD kPluginRemoved = 12;
} // namespace Capvault
