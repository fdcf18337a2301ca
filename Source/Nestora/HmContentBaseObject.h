#pragma once
// The base of every content object: a keyed store of the object's DIDL-Lite
// values (by name and element index; a key keeps its first value), its kind,
// server, protocol version and browsed map; the choice of a typed class by
// upnp:class; permissions and passwords; Browse and Search with the
// passwords the server holds; the parent lookup on a worker thread.
#include "HmContentWorkers.h"
#include "HmTypes.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class CHmBrowsedMap;
class HncCDSBaseObject;
class HncContentDirectory;
class IHmContentServer;

class NESTORA_API CHmContentBaseObject {
public:
    // Request kinds and states of the parent lookup's result.
    enum { kRequestParent = 1, kStateDone = 7, kStateCancelled = 8, kStateFailed = 9 };

    CHmContentBaseObject();
    virtual ~CHmContentBaseObject();
    CHmContentBaseObject& operator=(const CHmContentBaseObject& other);

    // ---- public (the network-media package) ----
    int GetPropertyByName(const char16_t* name, HmWString* out) const;
    int GetPropertyByNameAndIndex(const char16_t* name, unsigned index, HmWString* out) const;
    int GetNubmerOfPropertyByName(const char16_t* name, int* count) const;
    int IsContainer(bool* out) const;
    int GetContentType(HM_CONTENT_TYPE* out) const;
    int IsDownloadingAllowed(unsigned resourceIndex, bool* out) const;
    int IsPlayingAllowed(unsigned resourceIndex, bool* out) const;
    bool operator==(const CHmContentBaseObject& other) const;

    // ---- the typed operations (items, containers, search results) ----
    virtual int GetSortProperty(HmWString* out) = 0;
    virtual int DeleteChildContents() = 0;
    virtual int FindChildContents(const HmWString* names, int count) = 0;
    virtual int RemoveContent(CHmContentBaseObject* child) = 0;
    virtual int GetChildContentByIndex(unsigned index, CHmContentBaseObject** out) = 0;
    virtual int PauseFindChildContents() = 0;
    virtual int ResumeFindChildContents() = 0;
    virtual int FillProperty(HncCDSBaseObject* source) = 0;
    virtual int GetCurrentNumberOfChildContents(unsigned* out) = 0;
    virtual int GetTotalNumberOfChildContents(unsigned* out) = 0;
    virtual int PutContent(const char16_t* path, const char16_t* title) = 0;
    virtual int CancelPutContent() = 0;
    virtual int RemoveChildEntryFromMap() = 0;
    virtual int UpdateChildren() = 0;
    virtual int SetSortProperty(const char16_t* sort) = 0;

    // ---- for the server object and the container and search classes ----
    int SetServer(IHmContentServer* server);
    int SetProtocolVersion(int version);
    int SetBrowsedMap(CHmBrowsedMap* map);
    int SetContentType(HM_CONTENT_TYPE type);
    int SetParent(CHmContentBaseObject* parent);
    int SetAttributeByName(const char16_t* name, const char16_t* value, unsigned index);
    int CopyPropertyFromCDSObject(HncCDSBaseObject* source, const char16_t* name);
    static int FillContentProperty(HncCDSBaseObject* source, CHmContentBaseObject* target, const HmWString* names,
                                   int count);
    int CreateFilterFromPropertyList(const HmWString* names, int count, HmWString* filter) const;
    int CreateContent(HncCDSBaseObject* source, CHmContentBaseObject** out) const;
    int GetParent(const HmWString* names, int count);
    int CancelGetParent();
    // A streaming-event subscription to "av:eventingURI", delivered as the
    // server's SENA events; a copy of the object starts without one.
    int StreamingContent(HmWString* subscriptionId);
    int StopStreamingContent();
    int AddContentIDOfNeededPassword(const char* id);
    int GetPassword(HM_PASSWORD_INFO* out, int* count);
    int IsPasswordProtected(int* out) const;
    int _Browse(HncContentDirectory* directory, const char16_t* objectId, const char16_t* browseFlag,
                const char16_t* filter, unsigned startingIndex, unsigned requestedCount, const char16_t* sortCriteria,
                unsigned* numberReturned, unsigned* totalMatches, unsigned* updateId);
    int _Search(HncContentDirectory* directory, const char16_t* searchCriteria, const char16_t* filter,
                unsigned startingIndex, unsigned requestedCount, const char16_t* sortCriteria,
                unsigned* numberReturned, unsigned* totalMatches, unsigned* updateId);
    static int ReplaceHncStatusToHmErrorCode(int* status);

    IHmContentServer* GetServer() const { return server_; }
    CHmBrowsedMap* GetBrowsedMap() const { return browsedMap_; }
    int GetProtocolVersion() const { return protocolVersion_; }
    HmWString GetParentID() const;

protected:
    // The copy constructors of the subclasses start from a fresh object and
    // take the kind, flag, search criteria and properties of the source.
    void CopyContentFrom(const CHmContentBaseObject& source);
    void SetContainerFlag(bool container) { container_ = container; }
    int CopyList(HncCDSBaseObject* source, const char16_t* const* names, std::size_t count);
    // The child needs every password this object needs, and its own when
    // it is protected.
    void PassNeededPasswordsTo(CHmContentBaseObject* child) const;

    HmWString searchCriteria_;

private:
    using Key = std::pair<std::u16string, unsigned>;
    bool LookUp(const std::u16string& name, unsigned index, std::u16string& value) const;
    int Permission(unsigned resourceIndex, const char16_t* operation, bool defaultWhenAbsent, bool* out) const;
    void ParentWorker(std::vector<HmWString> names);
    // The passwords the server holds for the needed ids, the previous result
    // dropped, the request, and its status as a library code.
    int RunDirectoryRequest(HncContentDirectory* directory, const std::function<int()>& request);
    int AnswerParentFromCache();
    int StartParentWorker(const HmWString* names, int count); // under the parent lock

    int protocolVersion_ = 0;
    IHmContentServer* server_ = nullptr;
    CHmBrowsedMap* browsedMap_ = nullptr;

    mutable std::recursive_mutex passwordLock_;
    std::vector<std::string> neededPasswords_;

    std::thread parentWorker_;
    std::atomic<bool> parentRunning_{false};
    void* parentCancel_ = nullptr; // auto-reset event
    HmWString parentId_;
    mutable std::recursive_mutex parentLock_;

    class CHmSENAClient* senaClient_ = nullptr;

    mutable std::recursive_mutex propertyLock_;
    std::map<Key, std::u16string> properties_;
    HM_CONTENT_TYPE contentType_ = HM_CONTENT_ITEM;
    bool container_ = false;

public:
    // ---- images and changes on the server (each on a worker thread) ----
    // 1 when the property has no value, or an image worker still runs.
    // filePath (may be null) also receives the image; download false only
    // finds the translated address.
    int GetBinaryImageDataWithTranslate(const char16_t* name, const HM_IMAGETRANSLATE_INFO* info,
                                        const char* filePath, bool download);
    int ClearBinaryImage();
    int TranslateImageURL(const char16_t* name, const HM_IMAGETRANSLATE_INFO& info, HmWString* url, long* size,
                          HmResourceAttributes* out);
    int CreateTranslateCriteria(const char16_t* name, const HmWString& protocolInfo, const HmWString& resolution,
                                const HmWString& convertMode, const HmWString& bgColor,
                                const HmWString& convertSetting, HmWString* out) const;
    static int _CreateTranslateCriteria(const HmWString& id, const char16_t* name, const HmWString& protocolInfo,
                                        const HmWString& resolution, const HmWString& convertMode,
                                        const HmWString& bgColor, const HmWString& convertSetting, HmWString* out);
    static HmWString EscapeQuotations(const HmWString& text);
    static HmWString EscapeCSVComma(const HmWString& text);
    // Reads url into the image block (and into filePath, written beside it
    // and renamed once whole); 0 when the whole resource arrived.
    int DownloadBinaryImage(const char16_t* url, const char* filePath, long sizeHint);
    static int _MakeContentMIMEType(int index, HmWString* out);
    int OverWriteItemBinary(const char* localFile, int contentTypeIndex, HmChangeNotifyFunc fn, void* context,
                            const char* writePassword, unsigned chunkSize, bool progress);
    int CancelOverWriteItemBinary();
    int UpdateServerContentProperty(const char16_t* name, const char16_t* currentValue, const char16_t* newValue,
                                    HmChangeNotifyFunc fn, void* context, const char* writePassword);
    int CancelUpdateServerContentProperty();
    int DeleteServerContent(HmChangeNotifyFunc fn, void* context, const char* writePassword);
    int CancelDeleteServerContent();

protected:
    // A container's upload: CreateObject of a new child, then the file's
    // bytes by POST to its import address.
    int StartUpload(const char16_t* title, const char* filePath, const char16_t* upnpClass, int formatKind,
                    HmChangeNotifyFunc fn, void* context, const char* writePassword, unsigned chunkSize,
                    bool progress);
    int CancelUpload();

private:
    void UploadWorker(HmWString title, std::string filePath, HmWString upnpClass, int formatKind,
                      HmChangeNotifyFunc fn, void* context, std::string writePassword, unsigned chunkSize,
                      bool progress);
    void ImageWorker(HmWString name, HM_IMAGETRANSLATE_INFO info, bool translate, std::string filePath,
                     bool download);
    // The read passwords the server holds for the needed ids, and the write
    // password (empty: none); false when one cannot be added.
    bool ChangePasswords(const char* writePassword, class HncPasswordSetting* setting);
    void OverwriteWorker(std::string localFile, int contentTypeIndex, HmChangeNotifyFunc fn, void* context,
                         std::string writePassword, unsigned chunkSize, bool progress);
    void UpdateWorker(HmWString name, bool hasCurrent, HmWString currentValue, HmWString newValue,
                      HmChangeNotifyFunc fn, void* context, std::string writePassword);
    void DeleteWorker(HmChangeNotifyFunc fn, void* context, std::string writePassword);

    // Last: its end stops the workers while the values above still live.
    CHmContentWorkers workers_;
};
