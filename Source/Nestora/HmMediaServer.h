#pragma once
// One media server of the home network, as the caller of the library sees
// it, and the object behind it: identity fed by discovery, activation (the
// capabilities and the root container), fetches by id and the notification
// thread that hands every asynchronous result to the caller's callback.
#include "HmContentServer.h"
#include "HmContentWorkers.h"
#include "HmTypes.h"

#include "Base/WinTypes.h"
#include "Tervaneuppc/HncDevice.h"
#include "Tervaneuppc/HncService.h"

#include <netinet/in.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class CHmBrowsedMap;
class CHmRootContainer;
class HncCDSBaseObject;

using HmGetContentNotifyFunc = void (*)(void* userData, HM_GETCONTENTS_RESULT_INFO* info);
using HmServerEventNotifyFunc = void (*)(void* userData, HM_SERVER_EVENT_INFO* info);
using HmImageDataFunc = void (*)(void* userData, HM_IMAGE_DATA data);
using HmFilmRollIndexFunc = void (*)(void* userData, HM_GETFILMROLLINDEX_STATE state, CHmContentBaseObject* object,
                                     HM_FILMROLLINDEX_INFO* info);
using HmFilmRollFunc = void (*)(void* userData, HM_GETFILMROLL_STATE state, CHmContentBaseObject* object,
                                HM_FILMROLLIMAGE_INFO** images, int count);

// The operations in the order of the library's table, then the server
// services, the tuners, and the uploads, server-side changes, pictures and
// streaming of an object.
class NESTORA_API IHmMediaServer {
public:
    virtual ~IHmMediaServer() = default;
    virtual int SetCallBackFuncForGetContentNotify(HmGetContentNotifyFunc fn, void* userData) = 0;
    virtual int SetDefaultSortProperty(int sortOrder, const char16_t* property) = 0;
    virtual int SetPMLookAheadSetting(int mediaType, int lookAheadCount, const HM_IMAGETRANSLATE_INFO* info) = 0;
    virtual int GetCurrentSortProperty(CHmContentBaseObject* object, int* sortOrder, HmWString* property) = 0;
    virtual int GetRootContainer(CHmContentBaseObject** out) = 0;
    virtual int GetContentByID(const char16_t* id, const HmWString* propertyList, int propertyCount) = 0;
    virtual int GetParent(CHmContentBaseObject* object, const HmWString* propertyList, int propertyCount) = 0;
    virtual int FindChildContents(CHmContentBaseObject* object, int requestCount, int sortOrder,
                                  const char16_t* sortProperty, const HmWString* propertyList, int propertyCount) = 0;
    virtual int FindChildContentsForPMPhoto(CHmContentBaseObject* object, int requestCount, int lookAheadCount,
                                            int sortOrder, const char16_t* sortProperty,
                                            const HM_IMAGETRANSLATE_INFO* translate, const HmWString* propertyList,
                                            int propertyCount) = 0;
    virtual int FindChildContentsForPMVideo(CHmContentBaseObject* object, int requestCount, int lookAheadCount,
                                            int sortOrder, const char16_t* sortProperty,
                                            const HmWString* propertyList, int propertyCount) = 0;
    virtual int FindChildContentsForPMMusic(CHmContentBaseObject* object, int requestCount, int lookAheadCount,
                                            int sortOrder, const char16_t* sortProperty,
                                            const HmWString* propertyList, int propertyCount) = 0;
    virtual int GetChildContentByIndex(CHmContentBaseObject* object, unsigned index, CHmContentBaseObject** out) = 0;
    virtual int RemoveContent(CHmContentBaseObject* parent, CHmContentBaseObject* child) = 0;
    virtual int PauseFindChildContents(CHmContentBaseObject* object) = 0;
    virtual int GetCurrentNumberOfChildContents(CHmContentBaseObject* object, int* out) = 0;
    virtual int GetTotalNumberOfChildContents(CHmContentBaseObject* object, int* out) = 0;
    virtual int GetNumberOfChildContentsAboutOneClass(CHmContentBaseObject* object, const char16_t* upnpClass,
                                                      int* out) = 0;
    virtual int GetProtocolVersion(int* out) = 0;
    virtual int SortChildContents(CHmContentBaseObject* object, int sortOrder, const char16_t* sortProperty,
                                  int requestCount, const HmWString* propertyList, int propertyCount) = 0;
    virtual int UpdateChildren(CHmContentBaseObject* object, int requestCount, int sortOrder,
                               const char16_t* sortProperty, const HmWString* propertyList, int propertyCount) = 0;
    virtual int ClearServerCache() = 0;
    virtual int SearchThisServer(const char16_t* criteria, int requestCount, int resultLimit, int sortOrder,
                                 const char16_t* sortProperty, const HmWString* propertyList, int propertyCount) = 0;
    virtual int CancelSearchThisServer(const char16_t* criteria) = 0;
    virtual int PauseSearchThisServer(const char16_t* criteria) = 0;
    virtual int SetCallBackFuncForEventNotify(HmServerEventNotifyFunc fn, void* userData) = 0;
    virtual int EnableEvent(long mask) = 0;
    virtual int DisableEvent(long mask) = 0;
    virtual int GetCurrentEvent(long* out) = 0;
    virtual int SetCallbackForFilmRollIndex(HmFilmRollIndexFunc fn, void* userData) = 0;
    virtual int SetCallbackForFilmRoll(HmFilmRollFunc fn, void* userData) = 0;
    virtual int IsSortable(CHmContentBaseObject* object, const char16_t* property, bool* out) = 0;
    virtual int IsSortable(const char16_t* property, bool* out) = 0;
    virtual int IsSearchable(const char16_t* property, bool* out) = 0;
    virtual int GetSortCapabilities(HM_SORTCAPABILITY* out) = 0;
    virtual int GetSearchCapabilities(HM_SEARCHCAPABILITY* out) = 0;
    virtual int GetSearchCapabilityAboutOneClass(const char16_t* upnpClass, HM_SEARCHCLASS* out) = 0;
    virtual int GetSchemaAboutOneClass(const char16_t* upnpClass, HM_CLASSSCHEMA* out) = 0;
    virtual int GetPropertyCapabilityAboutOneClass(const char16_t* upnpClass, unsigned count,
                                                   const HmWString* properties, HM_CLASSSCHEMA* out) = 0;
    virtual int SetCallbackFuncForGetImageData(HmImageDataFunc fn, void* userData) = 0;
    virtual int amIPylo(bool* out) = 0;
    virtual int IsLocalMachine(bool* out) = 0;
    virtual int IsSupportedDeleteAction(bool* out) = 0;

    // Server services: waking the server, passwords, film-roll readers.
    virtual int WakeOnLAN() = 0;
    virtual int SetPassword(CHmContentBaseObject* object, const char* password) = 0;
    virtual int GetPassword(CHmContentBaseObject* object, HM_PASSWORD_INFO* info, int* count) = 0;
    virtual int IsPasswordProtected(CHmContentBaseObject* object, int* out) = 0;
    virtual int IsWritePasswordProtected(int* out) = 0;
    virtual int SetWritePassword(const char* password) = 0;
    virtual int IsPasswordAlreadySet(const char16_t* id, bool* out) = 0;
    virtual int StartGetFilmRollIndex(CHmContentBaseObject* object, HM_TIME_POSITION* position) = 0;
    virtual int StopGetFilmRollIndex(CHmContentBaseObject* object) = 0;
    virtual int GetFilmRollImageData(CHmContentBaseObject* object, HM_TIME_POSITION* position, int count) = 0;
    virtual int StopGetFilmRollImageData(CHmContentBaseObject* object) = 0;
    // The tuners of a live-video server, found at activation.
    virtual int GetNumberOfTuners(int* out) = 0;
    virtual int GetTunerByIndex(int index, class IHmTuner** out) = 0;
    // Each hands the request to the server's own object (1 when it does not
    // know it), with the write password it holds.
    virtual int PutContent(CHmContentBaseObject* container, const char16_t* title, const char* filePath,
                           const char16_t* upnpClass, int formatKind, HmChangeNotifyFunc fn, void* userData,
                           unsigned chunkSize, bool progress) = 0;
    virtual int CancelPutContent(CHmContentBaseObject* object) = 0;
    virtual int OverWriteItemBinary(CHmContentBaseObject* item, const char* localFile, int contentTypeIndex,
                                    HmChangeNotifyFunc fn, void* userData, unsigned chunkSize, bool progress) = 0;
    virtual int CancelOverWriteItemBinary(CHmContentBaseObject* object) = 0;
    virtual int UpdateServerContentProperty(CHmContentBaseObject* object, const char16_t* name,
                                            const char16_t* currentValue, const char16_t* newValue,
                                            HmChangeNotifyFunc fn, void* userData) = 0;
    virtual int CancelUpdateServerContentProperty(CHmContentBaseObject* object) = 0;
    virtual int DeleteServerContent(CHmContentBaseObject* object, HmChangeNotifyFunc fn, void* userData) = 0;
    virtual int CancelDeleteServerContent(CHmContentBaseObject* object) = 0;
    // The object as it comes when the server does not know it.
    virtual int StreamingContent(CHmContentBaseObject* object, HmWString* subscriptionId) = 0;
    virtual int StopStreamingContent(CHmContentBaseObject* object) = 0;
    virtual int GetBinaryImageDataWithTranslate(CHmContentBaseObject* object, const char16_t* name,
                                                const HM_IMAGETRANSLATE_INFO* info, const char* filePath) = 0;
    virtual int ClearBinaryImageData(CHmContentBaseObject* object) = 0;
    virtual int GetTranslateResourceURL(CHmContentBaseObject* object, const char16_t* name,
                                        const HM_IMAGETRANSLATE_INFO* info) = 0;
};

class NESTORA_API CHmMediaServer : public IHmMediaServer, public IHmContentServer {
public:
    CHmMediaServer();
    ~CHmMediaServer() override;
    CHmMediaServer(const CHmMediaServer&) = delete;
    CHmMediaServer& operator=(const CHmMediaServer&) = delete;

    // IHmMediaServer
    int SetCallBackFuncForGetContentNotify(HmGetContentNotifyFunc fn, void* userData) override;
    int SetDefaultSortProperty(int sortOrder, const char16_t* property) override;
    int SetPMLookAheadSetting(int mediaType, int lookAheadCount, const HM_IMAGETRANSLATE_INFO* info) override;
    int GetCurrentSortProperty(CHmContentBaseObject* object, int* sortOrder, HmWString* property) override;
    int GetRootContainer(CHmContentBaseObject** out) override;
    int GetContentByID(const char16_t* id, const HmWString* propertyList, int propertyCount) override;
    int GetParent(CHmContentBaseObject* object, const HmWString* propertyList, int propertyCount) override;
    int FindChildContents(CHmContentBaseObject* object, int requestCount, int sortOrder, const char16_t* sortProperty,
                          const HmWString* propertyList, int propertyCount) override;
    int FindChildContentsForPMPhoto(CHmContentBaseObject* object, int requestCount, int lookAheadCount,
                                    int sortOrder, const char16_t* sortProperty,
                                    const HM_IMAGETRANSLATE_INFO* translate, const HmWString* propertyList,
                                    int propertyCount) override;
    int FindChildContentsForPMVideo(CHmContentBaseObject* object, int requestCount, int lookAheadCount,
                                    int sortOrder, const char16_t* sortProperty,
                                    const HmWString* propertyList, int propertyCount) override;
    int FindChildContentsForPMMusic(CHmContentBaseObject* object, int requestCount, int lookAheadCount,
                                    int sortOrder, const char16_t* sortProperty,
                                    const HmWString* propertyList, int propertyCount) override;
    int GetChildContentByIndex(CHmContentBaseObject* object, unsigned index, CHmContentBaseObject** out) override;
    int RemoveContent(CHmContentBaseObject* parent, CHmContentBaseObject* child) override;
    int PauseFindChildContents(CHmContentBaseObject* object) override;
    int GetCurrentNumberOfChildContents(CHmContentBaseObject* object, int* out) override;
    int GetTotalNumberOfChildContents(CHmContentBaseObject* object, int* out) override;
    int GetNumberOfChildContentsAboutOneClass(CHmContentBaseObject* object, const char16_t* upnpClass,
                                              int* out) override;
    int GetProtocolVersion(int* out) override;
    int SortChildContents(CHmContentBaseObject* object, int sortOrder, const char16_t* sortProperty,
                          int requestCount, const HmWString* propertyList, int propertyCount) override;
    int UpdateChildren(CHmContentBaseObject* object, int requestCount, int sortOrder,
                       const char16_t* sortProperty, const HmWString* propertyList, int propertyCount) override;
    int ClearServerCache() override;
    int SearchThisServer(const char16_t* criteria, int requestCount, int resultLimit, int sortOrder,
                         const char16_t* sortProperty, const HmWString* propertyList, int propertyCount) override;
    int CancelSearchThisServer(const char16_t* criteria) override;
    int PauseSearchThisServer(const char16_t* criteria) override;
    int SetCallBackFuncForEventNotify(HmServerEventNotifyFunc fn, void* userData) override;
    int EnableEvent(long mask) override;
    int DisableEvent(long mask) override;
    int GetCurrentEvent(long* out) override;
    int SetCallbackForFilmRollIndex(HmFilmRollIndexFunc fn, void* userData) override;
    int SetCallbackForFilmRoll(HmFilmRollFunc fn, void* userData) override;
    int IsSortable(CHmContentBaseObject* object, const char16_t* property, bool* out) override;
    int IsSortable(const char16_t* property, bool* out) override;
    int IsSearchable(const char16_t* property, bool* out) override;
    int GetSortCapabilities(HM_SORTCAPABILITY* out) override;
    int GetSearchCapabilities(HM_SEARCHCAPABILITY* out) override;
    int GetSearchCapabilityAboutOneClass(const char16_t* upnpClass, HM_SEARCHCLASS* out) override;
    int GetSchemaAboutOneClass(const char16_t* upnpClass, HM_CLASSSCHEMA* out) override;
    int GetPropertyCapabilityAboutOneClass(const char16_t* upnpClass, unsigned count, const HmWString* properties,
                                           HM_CLASSSCHEMA* out) override;
    int SetCallbackFuncForGetImageData(HmImageDataFunc fn, void* userData) override;
    int amIPylo(bool* out) override;
    int IsLocalMachine(bool* out) override;
    int IsSupportedDeleteAction(bool* out) override;

    // IHmContentServer
    int GetNewContentDirectory(HncContentDirectory** out) override;
    int _GetPasswordByID(const char* id, std::string* password) override;
    int NotifyGetContentResult(HM_GETCONTENTS_RESULT_INFO* info) override;
    int NotifyGENAEvent(HM_SERVER_EVENT_INFO* info) override;
    int NotifySENAEvent(HM_SERVER_EVENT_INFO* info) override;
    int NotifyGetImageResult(HM_IMAGE_DATA* data) override;
    int NotifyFilmRollIndexEvent(HM_GETFILMROLLINDEX_STATE state, CHmContentBaseObject* object,
                                 HM_FILMROLLINDEX_INFO* info) override;
    int NotifyFilmRollEvent(HM_GETFILMROLL_STATE state, CHmContentBaseObject* object, HM_FILMROLLIMAGE_INFO** images,
                            int count) override;
    int RemoveContent(CHmContentBaseObject* object) override;
    int GetMediaRendererCMS(HncConnectionManager** out) override;
    int GetMediaRendererAVT(HncAVTransport** out) override;
    // The content directory's event callback (context: the server).
    static void CallbackCDSGENAEvent(void* context, const hncNotifiedVariable* variable, unsigned count,
                                     unsigned long sequence);

    // What the media-server manager sets and reads.
    int SetProtocolVersion(int version);
    int SetIPAddress(in_addr address);
    int GetIPAddress(in_addr* out);
    int SetHardwareAddress(const unsigned char* buffer, unsigned long length);
    int GetHardwareAddress(unsigned char* buffer, unsigned long* length);
    int SetDeviceDescription(const char16_t* udn);
    int SetMediaType(HmMediaType type);
    HmMediaType GetMediaType() const { return mediaType_; }
    int SetFunctionalCode(unsigned code);
    int GetFunctionalCode(unsigned* out);
    int SetActive(bool active);
    bool IsActive();
    bool IsInitialized();
    int SetUDN(const char16_t* udn);
    int GetUDN(HmWString* out);
    int SetFriendlyName(const char16_t* name);
    int GetFriendlyName(HmWString* out);
    // 0 when ready; 1 when it failed; HM_ACTIVATION_CANCELLED when the
    // cancel event (not owned) was set on the way.
    int Activation(HANDLE cancelEvent);
    int HeartBeat();
    int GetDefaultPropertyList(const HmWString** list, int* count) const;

    static constexpr int HM_ACTIVATION_CANCELLED = -1;

private:
    struct Cancelled { };
    // The identity members are read and written under their lock.
    template <typename T> int Put(T& member, T value)
    {
        std::lock_guard lock(identityLock_);
        member = std::move(value);
        return HM_OK;
    }
    template <typename T> int Take(const T& member, T* out)
    {
        if (!out) return HM_FAILED;
        std::lock_guard lock(identityLock_);
        *out = member;
        return HM_OK;
    }
    void ThrowIfCancelled();
    // This server's own object of the same identity; 1 when it has none.
    int GetEntityContent(CHmContentBaseObject* object, CHmContentBaseObject** out);
    // The object resolved to one of this server's containers (null: 1),
    // for the operations that need an active server.
    int ActiveContainer(CHmContentBaseObject* object, class CHmContentContainer** out);
    // The browse of every FindChildContents form: kind 0 plain, 1 photo,
    // 2 video, 3 music (whose default lists those media types give).
    int StartChildren(CHmContentBaseObject* object, int kind, int listType, int requestCount, int lookAhead,
                      int sortOrder, const char16_t* sortProperty, const HM_IMAGETRANSLATE_INFO* translate,
                      const HmWString* propertyList, int propertyCount);
    // The caller's list, or the default of the media type.
    bool ListOrDefault(int mediaType, const HmWString** list, int* count) const;
    // The caller's sort, or the default sort.
    void SortOrDefault(int* order, const char16_t* property, HmWString* out);
    // The content directory of the device's first media server.
    int FindContentDirectory(HncString* serverUdn, HncServiceProperty* service);
    int CreateRootContainer();
    int ParseSearchClass(HncCDSBaseObject* root);
    int Browse(HncContentDirectory* proxy, const char16_t* id, const char16_t* flag, const char16_t* filter,
               unsigned start, unsigned count, const char16_t* sort, unsigned* returned, unsigned* total);
    // A search of the whole server (container "0"), with the passwords.
    int Search(HncContentDirectory* proxy, const char16_t* criteria, const char16_t* filter, unsigned start,
               unsigned count, const char16_t* sort, unsigned* returned, unsigned* total);
    // The passwords given to the proxy around one request.
    int WithPasswords(HncContentDirectory* proxy, const std::function<hncStatus()>& request);
    void FetchContent(std::u16string id, std::vector<HmWString> names);
    void NotificationThread();

    std::mutex initLock_;
    bool initialized_ = false;
    HANDLE cancelEvent_ = nullptr;

    std::map<std::u16string, HM_SEARCHCLASS> searchClasses_;
    std::mutex passwordLock_;
    std::map<std::string, std::string> passwords_;

    std::mutex lookAheadLock_;
    int browseKind_ = 0;
    int lookAheadCount_ = 0;
    HM_IMAGETRANSLATE_INFO translate_;

    std::recursive_mutex searchLock_;
    std::map<std::u16string, class CHmSearchResult*> searchResults_;

    std::mutex sortLock_;
    int defaultSortOrder_ = 0;
    HmWString defaultSortProperty_;

    // One notification: 0 a content result, 1 a GENA event, 2 a SENA event.
    struct Entry {
        int kind = 0;
        HM_GETCONTENTS_RESULT_INFO content;
        HM_SERVER_EVENT_INFO event;
    };
    int Post(Entry entry);
    int PostEvent(int kind, const HM_SERVER_EVENT_INFO* info);
    // Registers the proxy for the variables of the enabled mask it does not
    // carry yet.
    void RegisterEnabledEvents();
    // The schema of one class asked of the server (filter: the names).
    int QuerySchema(const char16_t* upnpClass, const char16_t* filter, HM_CLASSSCHEMA* out);

    std::mutex queueLock_;
    std::deque<Entry> queue_;
    HANDLE stopEvent_ = nullptr;
    HANDLE queueEvent_ = nullptr;
    std::thread notifier_;

    std::mutex descriptionLock_;
    HncDeviceDescription description_;
    HncContentDirectory* directory_ = nullptr;

    CHmRootContainer* root_ = nullptr;
    CHmBrowsedMap* browsed_ = nullptr;

    std::mutex identityLock_;
    int protocolVersion_ = 0;
    in_addr address_{};
    std::vector<unsigned char> hardwareAddress_;
    bool active_ = false;
    HmWString udn_;
    // The UDN the device announced; the maker's product is shown under its
    // normalised UDN, which the network does not know.
    HmWString deviceUdn_;
    HmWString friendlyName_;
    HmMediaType mediaType_ = static_cast<HmMediaType>(-1);
    unsigned functionalCode_ = 0;

    // A callback and its user data under their own lock; called only when
    // both are set.
    template <typename Fn, typename Lock = std::recursive_mutex> // re-entrant: a callback may unregister itself
    struct Callback {
        Lock lock;
        Fn fn = nullptr;
        void* userData = nullptr;
        int Set(Fn newFn, void* newUserData)
        {
            std::lock_guard guard(lock);
            fn = newFn;
            userData = newUserData;
            return HM_OK;
        }
        template <typename... Args> void CallLocked(Args&&... args)
        {
            std::lock_guard guard(lock);
            if (fn && userData) fn(userData, std::forward<Args>(args)...);
        }
        // Calls with the lock released once the pair is read.
        template <typename... Args> void CallUnlocked(Args&&... args)
        {
            Fn called;
            void* data;
            {
                std::lock_guard guard(lock);
                called = fn;
                data = userData;
            }
            if (called && data) called(data, std::forward<Args>(args)...);
        }
    };
    Callback<HmGetContentNotifyFunc> notify_;
    Callback<HmServerEventNotifyFunc> event_;
    Callback<HmImageDataFunc> image_;
    Callback<HmFilmRollIndexFunc, std::mutex> filmRollIndex_;
    Callback<HmFilmRollFunc, std::mutex> filmRoll_;
    // Written by the caller only; the bits registered on the proxy are kept
    // under the description lock with the proxy.
    std::atomic<long> enabledEvents_{0};
    long registeredEvents_ = 0;

    // Ids being fetched; an entry goes once its result is posted, so a
    // failed fetch can be asked again. The destructor joins the threads.
    std::mutex pendingLock_;
    std::map<std::u16string, std::thread> pending_;
    std::vector<std::thread> finished_;

    HM_SORTCAPABILITY sortCapabilities_;
    HM_SEARCHCAPABILITY searchCapabilities_;
    // Class name to its schema; nothing of the library fills it.
    std::map<std::u16string, HM_CLASSSCHEMA> schemas_;

public:
    // Server services (waking, passwords, film-roll readers).
    int WakeOnLAN() override;
    int SetPassword(CHmContentBaseObject* object, const char* password) override;
    int GetPassword(CHmContentBaseObject* object, HM_PASSWORD_INFO* info, int* count) override;
    int IsPasswordProtected(CHmContentBaseObject* object, int* out) override;
    int IsWritePasswordProtected(int* out) override;
    int SetWritePassword(const char* password) override;
    int IsPasswordAlreadySet(const char16_t* id, bool* out) override;
    int _GetWritePassword(std::string* out);
    int StartGetFilmRollIndex(CHmContentBaseObject* object, HM_TIME_POSITION* position) override;
    int StopGetFilmRollIndex(CHmContentBaseObject* object) override;
    int GetFilmRollImageData(CHmContentBaseObject* object, HM_TIME_POSITION* position, int count) override;
    int StopGetFilmRollImageData(CHmContentBaseObject* object) override;
    int GetNumberOfTuners(int* out) override;
    int GetTunerByIndex(int index, IHmTuner** out) override;
    int PutContent(CHmContentBaseObject* container, const char16_t* title, const char* filePath,
                   const char16_t* upnpClass, int formatKind, HmChangeNotifyFunc fn, void* userData,
                   unsigned chunkSize, bool progress) override;
    int CancelPutContent(CHmContentBaseObject* object) override;
    int OverWriteItemBinary(CHmContentBaseObject* item, const char* localFile, int contentTypeIndex,
                            HmChangeNotifyFunc fn, void* userData, unsigned chunkSize, bool progress) override;
    int CancelOverWriteItemBinary(CHmContentBaseObject* object) override;
    int UpdateServerContentProperty(CHmContentBaseObject* object, const char16_t* name, const char16_t* currentValue,
                                    const char16_t* newValue, HmChangeNotifyFunc fn, void* userData) override;
    int CancelUpdateServerContentProperty(CHmContentBaseObject* object) override;
    int DeleteServerContent(CHmContentBaseObject* object, HmChangeNotifyFunc fn, void* userData) override;
    int CancelDeleteServerContent(CHmContentBaseObject* object) override;
    int StreamingContent(CHmContentBaseObject* object, HmWString* subscriptionId) override;
    int StopStreamingContent(CHmContentBaseObject* object) override;
    int GetBinaryImageDataWithTranslate(CHmContentBaseObject* object, const char16_t* name,
                                        const HM_IMAGETRANSLATE_INFO* info, const char* filePath) override;
    int ClearBinaryImageData(CHmContentBaseObject* object) override;
    int GetTranslateResourceURL(CHmContentBaseObject* object, const char16_t* name,
                                const HM_IMAGETRANSLATE_INFO* info) override;
    // The renderer and the tuners of a live-video server: 0; 3 when it has
    // no tuner; 1, 2, -1 or -2 when a step fails (no tuner then).
    int PrepareLive();

private:
    // The service id of the renderer's first service of that type name
    // (empty when it lists none); 1 when the description cannot be read.
    int RendererServiceId(const char16_t* typeName, HncString* udn, HncString* serviceId);
    void DeleteTuners();

    std::mutex liveLock_;
    HncDeviceDescription renderer_;        // under liveLock_
    std::vector<class CHmTuner*> tuners_;  // under liveLock_, owned

    // The recording this server knows for the object; 1 when none.
    int KnownRecording(CHmContentBaseObject* object, class CHmOrvelle** out);

    std::string writePassword_; // under passwordLock_
};
