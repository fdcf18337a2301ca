#pragma once
// The base of every content object: a keyed store of the object's DIDL-Lite
// values (by name and element index; a key keeps its first value), its kind,
// server, protocol version and browsed map; the choice of a typed class by
// upnp:class; permissions and passwords; Browse and Search with the
// passwords the server holds; the parent lookup on a worker thread.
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

    mutable std::recursive_mutex propertyLock_;
    std::map<Key, std::u16string> properties_;
    HM_CONTENT_TYPE contentType_ = HM_CONTENT_ITEM;
    bool container_ = false;
};
