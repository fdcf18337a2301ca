#pragma once
// The media servers of one media type: the list discovery feeds (servers
// found again keep their object and place, lost ones stay inactive),
// servers remembered by the caller, and fetching a ready server, which
// activates it on a thread of its own the first time.
#include "HmTypes.h"

#include "Base/WinTypes.h"

#include <mutex>
#include <thread>
#include <vector>

class CHmMediaServer;
struct __INTERNAL_DEVICE_INFO;

using HmGetServerFunc = void (*)(void* userData, HM_GETSERVER_RESULT* result);
using HmServerNotifyFunc = void (*)(void* userData, HmMediaServerEvent event, const char16_t* udn);

class NESTORA_API IHmMediaServerManager {
public:
    virtual ~IHmMediaServerManager() = default;
    virtual int GetNumberOfServer(int* out) = 0;
    virtual int GetServerInfo(unsigned index, HM_SERVER_INFO* out) = 0;
    virtual int GetServerInfoByUDN(const char16_t* udn, HM_SERVER_INFO* out) = 0;
    virtual int SetCallbackForGetServer(HmGetServerFunc fn, void* userData) = 0;
    virtual int GetServerByIndex(unsigned index) = 0;
    virtual int GetServerByUDN(const char16_t* udn) = 0;
    virtual int CancelGetServer() = 0;
    virtual int WakeOnLAN(const char16_t* udn) = 0;
    virtual int SearchAllServer(const char16_t* text, int value) = 0;
    virtual int SetCallBackFuncForServerNotify(HmServerNotifyFunc fn, void* userData) = 0;
    virtual int GetSelectedServerInfo(const char16_t* udn, HM_SELECTED_SERVERINFO* out) = 0;
    virtual int SetSelectedBefore(const HM_SELECTED_SERVERINFO* list, unsigned count) = 0;
    virtual int RemoveSelectedBefore(const char16_t* udn) = 0;
};

class NESTORA_API CHmMediaServerManager : public IHmMediaServerManager {
public:
    CHmMediaServerManager();
    explicit CHmMediaServerManager(HmMediaType type);
    ~CHmMediaServerManager() override;
    CHmMediaServerManager(const CHmMediaServerManager&) = delete;
    CHmMediaServerManager& operator=(const CHmMediaServerManager&) = delete;

    int GetNumberOfServer(int* out) override;
    int GetServerInfo(unsigned index, HM_SERVER_INFO* out) override;
    int GetServerInfoByUDN(const char16_t* udn, HM_SERVER_INFO* out) override;
    int SetCallbackForGetServer(HmGetServerFunc fn, void* userData) override;
    int GetServerByIndex(unsigned index) override;
    int GetServerByUDN(const char16_t* udn) override;
    int CancelGetServer() override;
    int WakeOnLAN(const char16_t* udn) override;
    int SearchAllServer(const char16_t* text, int value) override;
    int SetCallBackFuncForServerNotify(HmServerNotifyFunc fn, void* userData) override;
    int GetSelectedServerInfo(const char16_t* udn, HM_SELECTED_SERVERINFO* out) override;
    int SetSelectedBefore(const HM_SELECTED_SERVERINFO* list, unsigned count) override;
    int RemoveSelectedBefore(const char16_t* udn) override;

    // Discovery's side (the device manager's thread).
    int AddDevice(const __INTERNAL_DEVICE_INFO* device);
    int RemoveDevice(const char16_t* udn);
    int ClearServer();
    int HeartBeatServer(const char16_t* udn);

private:
    CHmMediaServer* FindServerFromMap(const char16_t* udn);
    void FillInfo(CHmMediaServer* server, HM_SERVER_INFO* out);
    // Delivers an initialised server at once or starts its activation.
    int Fetch(CHmMediaServer* server);
    void GetServerThread(CHmMediaServer* server);
    void Deliver(int status, CHmMediaServer* server);

    std::thread getServerThread_;
    HANDLE cancelEvent_ = nullptr;
    std::recursive_mutex getServerLock_; // a callback may unregister itself
    HmGetServerFunc getServerFn_ = nullptr;
    void* getServerUserData_ = nullptr;
    std::recursive_mutex listLock_;
    std::vector<CHmMediaServer*> servers_;
    HmMediaType mediaType_ = static_cast<HmMediaType>(-1);
    std::recursive_mutex notifyLock_; // a callback may unregister itself
    HmServerNotifyFunc notifyFn_ = nullptr;
    void* notifyUserData_ = nullptr;
};

// The display name of a server: for the maker's second generation (or its
// media-server product of the third) the part after the first " - ".
NESTORA_API HmWString HmDisplayName(const char16_t* friendlyName, int protocolVersion, bool makerServer);
