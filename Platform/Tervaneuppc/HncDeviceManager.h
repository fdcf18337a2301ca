#pragma once
// Discovery of UPnP devices. The layer's GLib main loop runs on one thread
// of its own ("the library's thread"); SSDP announcements arrive there and
// the descriptions are read by reader threads of the layer, several at once,
// so a slow or stalled device never holds up announcements, bye-byes or the
// descriptions of other devices (its own read ends with the description
// time-out, 10 s, however its answer trickles in). A description is read
// only from the host that sent the announcement. The device-list callback
// runs on these threads, never on the caller's, with one lock held:
//   message 0  device found (its description has been read), status 0
//   message 1  device gone (bye-bye or expiry), status 0
//   message 5  gateway connection status (mobile mode: status 21, no
//              gateway protocol is available)
#include "HncDevice.h"
#include "HncTypes.h"

using HncDeviceListCallback = void (*)(void* context, int message, const char16_t* udn, hncStatus status);

class TERVANEUPPC_API HncDeviceManager {
public:
    enum Kind { LocalNetwork = 1, ThroughGateway = 2 };
    enum Message { DeviceFound = 0, DeviceGone = 1, GatewayStatus = 5 };

    static HncDeviceManager* GetInstance();
    static void RemoveInstance();

    // Starts a device-list request (a running one is cancelled first): every
    // device on the local network is reported once as found, then as it
    // appears and goes. Not from inside a "found" callback (refused there:
    // cancel in the callback and start again from another thread).
    hncStatus AsyncGetDeviceList(HncDeviceListCallback callback, void* context, int kind);
    // Searches again; only devices not reported yet are reported.
    hncStatus AsyncGetNewLocalDeviceList();
    // No callback of the request runs once this returns (unless called
    // from inside a callback, which then finishes).
    hncStatus CancelAsyncGetDeviceList();
    hncStatus GetRootDeviceByID(const char16_t* udn, HncRootDevice* out);

    HncDeviceManager(const HncDeviceManager&) = delete;
    HncDeviceManager& operator=(const HncDeviceManager&) = delete;

private:
    HncDeviceManager();
    ~HncDeviceManager();
    struct Impl;
    Impl* impl_;
};

// Local network or the maker's remote gateway.
class TERVANEUPPC_API HncGatewayConnectionManager {
public:
    static HncGatewayConnectionManager* GetInstance();
    // 0 local, 1 mobile (through the gateway).
    hncStatus SetMode(int mode);
    int GetMode() const;
    hncStatus SetGatewayAddress(const char16_t* address);
    hncStatus SetProxyAddress(const char16_t* address);
    hncStatus SetProxyUserID(const char16_t* user);
    hncStatus SetProxyPassword(const char16_t* password);

private:
    HncGatewayConnectionManager() = default;
};
