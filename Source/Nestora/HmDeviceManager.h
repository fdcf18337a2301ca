#pragma once
// The library's entry point: one process-wide device manager that names
// the application to the servers (header values), owns one media-server
// manager per media type, classifies what discovery finds by the maker's
// protocol generation and routes it to the managers of the types it serves.
#include "HmDeviceInfo.h"
#include "HmTypes.h"

#include "Base/WinTypes.h"

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <netinet/in.h>

class CHmMediaServerManager;
class IHmMediaServerManager;
class HncDeviceDescription;
class HncDeviceManager;
class HncGatewayConnectionManager;

using HmConnectAppGWFunc = void (*)(void* userData, int code);

class NESTORA_API IHmDeviceManager {
public:
    static int CreateDeviceManager(IHmDeviceManager** out);
    static int DeleteDeviceManager(const IHmDeviceManager* manager);

    virtual ~IHmDeviceManager() = default;
    virtual int SetApplicationData(const char16_t* av, const char16_t* hn, const char16_t* cn, const char16_t* mn,
                                   const char16_t* mv) = 0;
    virtual int InitializeForMedia(HmMediaType type) = 0;
    virtual int StartDiscovery() = 0;
    virtual int ContinueDiscovery() = 0;
    virtual int GetMediaServerManagerByType(HmMediaType type, IHmMediaServerManager** out) = 0;
    virtual int HeartBeatServer(HmMediaType type, const char16_t* udn) = 0;
    virtual int EnterMobileMode() = 0;
    virtual int SetCallbackFuncForConnectAppGW(HmConnectAppGWFunc fn, void* userData) = 0;
    virtual int EnterLocalMode() = 0;
    virtual int GetLocationMode(int* out) = 0;
    virtual int SetGateway(const char16_t* address) = 0;
    virtual int SetProxyByID(const char16_t* address, const char16_t* userId, const char16_t* password) = 0;
};

class NESTORA_API CHmDeviceManager : public IHmDeviceManager {
public:
    CHmDeviceManager();
    ~CHmDeviceManager() override;
    CHmDeviceManager(const CHmDeviceManager&) = delete;
    CHmDeviceManager& operator=(const CHmDeviceManager&) = delete;

    int SetApplicationData(const char16_t* av, const char16_t* hn, const char16_t* cn, const char16_t* mn,
                           const char16_t* mv) override;
    int InitializeForMedia(HmMediaType type) override;
    int StartDiscovery() override;
    int ContinueDiscovery() override;
    int GetMediaServerManagerByType(HmMediaType type, IHmMediaServerManager** out) override;
    int HeartBeatServer(HmMediaType type, const char16_t* udn) override;
    int EnterMobileMode() override;
    int SetCallbackFuncForConnectAppGW(HmConnectAppGWFunc fn, void* userData) override;
    int EnterLocalMode() override;
    int GetLocationMode(int* out) override;
    int SetGateway(const char16_t* address) override;
    int SetProxyByID(const char16_t* address, const char16_t* userId, const char16_t* password) override;

    // What the library's callback does with one message; public for the
    // routing tests, which feed records without a network.
    void QueueAddedDevice(const __INTERNAL_DEVICE_INFO& device);
    void QueueRemovedDevice(const char16_t* udn);

private:
    static void DeviceNotifyCallback(void* context, int message, const char16_t* udn, int status);
    void OnDeviceFound(const char16_t* udn);
    void ChangeDeviceThread();
    void Route(const __INTERNAL_DEVICE_INFO& device);
    CHmMediaServerManager* Manager(int type);
    int EnterMode(int mode);

    std::mutex addedLock_;
    std::deque<__INTERNAL_DEVICE_INFO> added_;
    std::mutex removedLock_;
    std::deque<HmWString> removed_;
    std::thread changeThread_;
    HANDLE stopEvent_ = nullptr;
    HANDLE wakeEvent_ = nullptr;
    HncDeviceManager* devices_ = nullptr;
    HncGatewayConnectionManager* gateway_ = nullptr;
    std::mutex mapLock_;
    std::map<int, CHmMediaServerManager*> managers_;
    std::mutex discoveryLock_;
    int mode_ = 0;
    std::mutex gatewayLock_;
    HmConnectAppGWFunc gatewayFn_ = nullptr;
    void* gatewayUserData_ = nullptr;
};

// ---- the pieces of the above that have rules of their own -----------------

// The X-AV-Client-Info value; hn only for a 7-bit host name.
NESTORA_API HmWString HmBuildClientInfo(const char16_t* av, const char16_t* hn, const char16_t* cn, const char16_t* mn,
                                       const char16_t* mv);
// The value with the host name cut so that "X-AV-Client-Info: VALUE\r\n" is
// exactly 128 characters; false when cutting the host cannot get there.
NESTORA_API bool HmShortenClientInfo(const HmWString& value, const char16_t* hn, HmWString* out);
// Generation from the maker's fields: 2 when one AV version of the list is
// in [2.0, 3.0); else 1 when the model description reads "av:1.x:CODE:..."
// (the code goes to *mediaTypeCode); else 0.
NESTORA_API int HmClassifyThirdGeneration(const char16_t* avVersions);
NESTORA_API bool HmClassifySecondGeneration(const char16_t* modelDescription, unsigned* mediaTypeCode);
// Gateway connection status to the code the caller's callback receives.
NESTORA_API int HmGatewayStatusToCode(int status);
