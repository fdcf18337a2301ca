/*
 * Mirrors the folders and items of media servers as a tree of nodes, and passes requests made on a
 * node through the client manager to the binding. LumoraObjectsKeeper holds the kept servers;
 * FindServer and GetServerAt hand callers deep copies, and original_ ties each copied node to its
 * kept one. Children reported by the library enter the kept tree through AddChildren, and
 * UpdateServer then merges that tree into a caller's copy. The keeper's monitor guards both steps,
 * because they may run on different threads. A server has to be attached to a library server
 * before it can be browsed.
 */
#pragma once
// Inside the network-media client: the object tree over the media-server
// library's content objects, the keeper of the servers, the binding to the
// library, the transactions and the connector that files them.
#include "Fetchley/Lumora.h"

#include "Nestora/HmContentBaseObject.h"
#include "Nestora/HmContentClasses.h"
#include "Nestora/HmDeviceManager.h"
#include "Nestora/HmMediaServer.h"
#include "Nestora/HmMediaServerManager.h"

#include "Pfsrc/SKObservable.h"
#include "Pfsrc/SKSync.h"
#include "Pfsrc/SKThread.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Varnis {

class LumoraClientManager;
class LumoraServer;
class LumoraContainer;
class LumoraItem;
class LumoraObjectsKeeper;
class LumoraTransactionBase;
class HmLibServerManager;

// ---- objects --------------------------------------------------------------

class LumoraObject : public virtual ILLumoraObject {
public:
    // A new node is its own original. The owner may be null; requests on the node then return a
    // fixed code instead of reaching the manager.
    LumoraObject(LumoraClientManager* owner, LumoraObject* parent);
    // Takes over the source's parent_ and original_ unchanged, so a copied child still points at
    // the parent in the source tree, and climbing from it leads there.
    LumoraObject(const LumoraObject& other);
    // Nodes are told apart by address through original_, and subclasses own raw pointers, so
    // overwriting one node with another is ruled out.
    LumoraObject& operator=(const LumoraObject&) = delete;
    ~LumoraObject() override;

    void Release() override;
    void Accept(ILLumoraObjectVisitor* visitor) override;
    ILLumoraObject* GetParent() override;
    bool IsUpdated() override;
    void SetUpdated() override;
    void ClearUpdated() override;
    bool IsExpanded() override;
    void SetExpanded() override;
    void ClearExpanded() override;
    const LString& GetTitle() override;
    ILLumoraObject* GetOriginal() override;
    int GetStatus() override;
    int SetPassword(const LString& password) override;
    const LString& GetPassword() override;

    virtual LumoraObject* GetServer();
    virtual LumoraObject* Copy();
    // Brings this node's state into the copy, not the other way round: the receiver is the kept
    // node, the argument the caller's copy.
    virtual bool UpdateCopy(LumoraObject* copy);

    // Throws when there is no original, whereas OriginalOrNull leaves the null for the caller to
    // test.
    LumoraObject* getOriginalObject();
    LumoraObject* OriginalOrNull() const { return original_; }
    LumoraClientManager* Owner() const { return owner_; }

    // This reader and the two number readers below leave value untouched when they return false,
    // so a caller's default survives a missing property. For the "res@" names the index is the
    // resource.
    static bool ReadTextProperty(const CHmContentBaseObject* content, const char16_t* name, unsigned index,
                                 LString& value);
    static bool ReadNumberProperty(const CHmContentBaseObject* content, const char16_t* name, unsigned index,
                                   std::uint32_t& value);
    static bool ReadLongProperty(const CHmContentBaseObject* content, const char16_t* name, unsigned index,
                                 std::int64_t& value);
    static bool ReadMimeType(const CHmContentBaseObject* content, unsigned resourceIndex, LString& result);
    static bool ParseTimeText(const char* text, int& milliseconds);
    static LString ReadTitle(const CHmContentBaseObject* content);

protected:
    // Password status of a new container or item, asked of its server.
    void InitStatus(CHmContentBaseObject* content);
    // Shared by the containers' and items' SetPassword.
    int TryPassword(const LString& password, int (*apply)(LumoraObject*, const LString&));

    LumoraClientManager* owner_;
    // Not owned. Null marks the top of a tree, where GetServer stops climbing.
    LumoraObject* parent_;
    LString title_;
    // The node itself in a kept tree, the kept node in a copy. A copy of a copy keeps the same
    // original, so it can still be merged.
    LumoraObject* original_;
    int status_ = 0;
    LString password_;
    // Starts true, so a new node counts as updated until ClearUpdated is called.
    bool updated_ = true;
    bool expanded_ = false;
};

// Owns its children and releases them when it is destroyed. The library's content object is shared
// with its copies and is not deleted here.
class LumoraContainer : public ILLumoraContainer, public LumoraObject {
public:
    LumoraContainer(LumoraClientManager* owner, CHmContentBaseObject* content, LumoraObject* parent, bool root);
    LumoraContainer(const LumoraContainer& other);
    ~LumoraContainer() override;

    int GetContents() override;
    int GetNumberOfChildren() override;
    ILLumoraObject* GetChild(int index) override;
    bool IsRootContainer() override { return root_; }
    bool IsTunerContainer() override;

    void Accept(ILLumoraObjectVisitor* visitor) override;
    void SetExpanded() override;
    int SetPassword(const LString& password) override;
    LumoraObject* Copy() override;
    bool UpdateCopy(LumoraObject* copy) override;

    // Adding a content whose id is already listed leaves the one child, so pages that overlap need
    // no check by the caller.
    void AddItemChild(CHmContentBaseObject* content);
    void AddContainerChild(CHmContentBaseObject* content);
    CHmContentBaseObject* Content() const { return content_; }
    const std::vector<LumoraObject*>& Children() const { return children_; }

    static bool IsVideoItemContent(const CHmContentBaseObject* content);

private:
    // Children by kind and their content's object id, so that a page of a
    // large folder is merged in linear time.
    static std::u16string IdOf(const CHmContentBaseObject* content);
    void Append(LumoraObject* child, const std::u16string& key);
    // Calls make only after the search for a present child has failed, so no node is built just to
    // be thrown away.
    template <typename Kind, typename Make> void AddChild(CHmContentBaseObject* content, char16_t kind, Make make);

    CHmContentBaseObject* content_;
    std::vector<LumoraObject*> children_;
    bool root_;
    // Filled by AddChild; the entries point into children_ and own nothing. Copying appends
    // children without a key and merging clears the map, so a caller's copy carries no index.
    std::unordered_map<std::u16string, LumoraObject*> byId_;
    // Copy children a merge took out of the list: the editing program may
    // still point at them, so they live as long as this copy.
    std::vector<LumoraObject*> dropped_;
};

// One index, resourceIndex_, serves the selection, the download and the property reads. Selecting
// or downloading another resource therefore also changes what GetDuration and GetSize report.
class LumoraItem : public LumoraObject, public virtual ILLumoraItem {
public:
    LumoraItem(LumoraClientManager* owner, CHmContentBaseObject* content, LumoraObject* parent);
    LumoraItem(const LumoraItem& other);
    ~LumoraItem() override;

    int GetRecordingTime() override { return recordingTime_; }
    int GetDuration() override;
    std::int64_t GetSize() override;
    bool IsDownloadable() override { return downloadable_; }
    bool Select() override;
    bool IsSelected() override { return selected_; }
    void ClearSelectFlag() override;
    // Returns a new LFile on each call, which the caller owns, while the item keeps its own. Null
    // when no file is held.
    LFile* GetDownloadedFile(int* resourceIndex) override;
    void ClearDownloadedFile() override;
    int GetResourceIndex() override { return resourceIndex_; }
    int Download(int resourceIndex) override;
    bool IsDownloadingAllowed(int resourceIndex) override;
    void SelectResource(int resourceIndex) override;
    bool IsResourceSelected(int resourceIndex) override;

    void Accept(ILLumoraObjectVisitor* visitor) override;
    int SetPassword(const LString& password) override;
    LumoraObject* Copy() override;
    bool UpdateCopy(LumoraObject* copy) override;

    void SetDownloadedFile(const LFile& file);
    // Changes the index without setting the selected flag, unlike SelectResource.
    void SetResourceIndex(int index) { resourceIndex_ = index; }
    CHmContentBaseObject* Content() const { return content_; }

    // Seconds since 1970 of an "av:dateTime" text read as local time; -1
    // when it does not have all eight parts.
    static int ParseDateTime(const char* text);

protected:
    CHmContentBaseObject* content_;
    // The same object as content_, seen as an item; null when the content is of another class.
    CHmContentItem* contentItem_ = nullptr;
    // Stays -1 when the content has no date that can be read.
    int recordingTime_ = -1;
    // Owned. A copied item gets an LFile of its own, so two items never delete the same one.
    LFile* downloadedFile_ = nullptr;
    int resourceIndex_ = 0;
    bool selected_ = false;
    // Worked out once, at construction: true when at least one resource may be downloaded.
    // IsDownloadingAllowed asks the library about a single resource instead.
    bool downloadable_ = false;
};

// The constructor from a record throws when the time text cannot be parsed, so an entry without a
// time never gets into a list.
class LumoraFilmRollInfo : public ILLumoraFilmRollInfo {
public:
    explicit LumoraFilmRollInfo(const HM_FILMROLLINDEX_INFO& record);
    LumoraFilmRollInfo(int time, int first, int second, int third)
        : time_(time), first_(first), second_(second), third_(third) { }
    virtual ~LumoraFilmRollInfo() = default;
    int GetTime() const override { return time_; }
    int GetFirstValue() const override { return first_; }
    int GetSecondValue() const override { return second_; }
    int GetThirdValue() const override { return third_; }

private:
    int time_, first_, second_, third_;
};

// Reads rates, GOP size and frame rate from the library on each call, for the resource now in
// resourceIndex_. codec_ and recordStatus_ are read once, at construction, from index 0.
class LumoraVideoItem : public ILLumoraVideoItem, public LumoraItem {
public:
    LumoraVideoItem(LumoraClientManager* owner, CHmContentBaseObject* content, LumoraObject* parent);
    LumoraVideoItem(const LumoraVideoItem& other);
    ~LumoraVideoItem() override;

    int GetDvdSuitability(int videoSystem) override;
    bool IsMpeg2() override;
    bool IsMpeg2Ts() override;
    int GetBitrate() override;
    int GetMaxBitrate() override;
    int GetGopSize() override;
    int GetFrameRate() override;
    int GetAspectRatio() override { return 2; }
    int GetCodec() override { return codec_; }
    int GetRecordStatus() override { return recordStatus_; }
    bool HasFilmRollIndex() override { return !filmRoll_.empty(); }
    int GetNumberOfFilmRollIndex() override { return static_cast<int>(filmRoll_.size()); }
    // The pointer leads into filmRoll_, so it must not be kept across AddFilmRollIndex, which may
    // move the entries.
    ILLumoraFilmRollInfo* GetFilmRollIndex(int index) override;
    int GetReserved() override { return -1; }
    virtual int GetBitrateMode();

    void Accept(ILLumoraObjectVisitor* visitor) override;
    LumoraObject* Copy() override;

    void AddFilmRollIndex(const HM_FILMROLLINDEX_INFO& record);

    static int CodecOf(const LString& value);

private:
    std::uint32_t Number(const char16_t* name);
    // Held by value, so copying a video item copies its entries too.
    std::vector<LumoraFilmRollInfo> filmRoll_;
    int codec_ = 0;
    int recordStatus_ = 0;
};

// The top node of a tree: it has no parent, owns the root container and borrows the library's
// server object. The requests that need that object return -1 before it is attached.
class LumoraServer : public ILLumoraServer, public LumoraObject {
public:
    LumoraServer(LumoraClientManager* owner, const HM_SERVER_INFO& info);
    LumoraServer(const LumoraServer& other);
    ~LumoraServer() override;

    int GetServerKind() override { return kind_; }
    int GetRootContainerContents() override;
    ILLumoraContainer* GetRootContainer() override { return root_; }
    bool IsLocalMachine() override { return local_; }
    bool IsReserved() override { return false; }
    int GetProtocolVersion() override { return version_; }
    int DownloadSelected() override;
    int Cancel() override;
    void ClearSelectFlags() override;

    void Accept(ILLumoraObjectVisitor* visitor) override;
    void SetExpanded() override;
    int SetPassword(const LString& password) override;
    LumoraObject* Copy() override;
    bool UpdateCopy(LumoraObject* copy) override;

    IHmMediaServer* GetHmServer();
    bool Attach(IHmMediaServer* server);
    const LString& GetUDN() const { return udn_; }
    LumoraContainer* Root() const { return root_; }

    int SetContentNotifyCallback(HmGetContentNotifyFunc function, void* context);
    int SetCallbackForFilmRollIndex(HmFilmRollIndexFunc function, void* context);
    int FindChildContents(CHmContentBaseObject* parent);
    int PauseFindChildContents(CHmContentBaseObject* parent);

private:
    // Identifies the server in a search: AddServer returns the kept server with the same text
    // instead of adding a second.
    LString udn_;
    // 2 when the protocol version is 0, whatever makerServer says; otherwise 0 when makerServer is
    // set and 1 when it is not.
    int kind_;
    bool local_;
    int version_;
    // Not owned. Null until Attach succeeds; a copy made earlier fetches it from its original in
    // GetHmServer.
    IHmMediaServer* hmServer_ = nullptr;
    // Owned. Null until Attach has built it, so code that walks the tree has to test it.
    LumoraContainer* root_ = nullptr;
};

// Is its own monitor: methods that read or change the server list lock this object, except
// KeptServerOf, which relies on its caller to hold the lock.
class LumoraObjectsKeeper : public virtual SKSyncObject {
public:
    explicit LumoraObjectsKeeper(LumoraClientManager* owner) : owner_(owner) { }
    ~LumoraObjectsKeeper() override;

    LumoraServer* AddServer(const HM_SERVER_INFO& info);
    // The result is a copy that belongs to the caller, who ends it with Release. Null when the
    // object is not the original of a kept server.
    LumoraServer* FindServer(ILLumoraObject* object);
    int GetNumberOfServers();
    LumoraServer* GetServerAt(int index);
    bool UpdateServer(ILLumoraServer* copy);
    bool AttachServer(LumoraObject* object, IHmMediaServer* server);
    bool AddChildren(LumoraServer* server, LumoraContainer* container, const HM_GETCONTENTS_RESULT_INFO& record);
    void ClearServers();
    // The kept server whose original is the object's (null when none).
    LumoraServer* KeptServerOf(LumoraObject* object);

private:
    LumoraClientManager* owner_;
    // Servers of the local machine go in at the front, others at the back, so the local ones have
    // the lowest indexes.
    std::deque<LumoraServer*> servers_;
};

// ---- binding --------------------------------------------------------------

class IHmLibWrapper {
public:
    virtual void Notify(LLumoraClientResult* result) = 0;
    virtual void Finish(LLumoraClientResult* result, LumoraTransactionBase* transaction) = 0;
    virtual void Reset() = 0;
    virtual int StartDiscovery() = 0;
    virtual HmLibServerManager* GetServerManager() = 0;
    virtual LumoraObjectsKeeper* GetObjectsKeeper() = 0;
    // The monitor under which requests start and end, when there is one: a
    // step started from a library's thread takes it too, so that the end of
    // its request cannot delete it while it is still being started.
    virtual SKSyncObject* Monitor() { return nullptr; }
    virtual ~IHmLibWrapper() = default;
};

class HmLibServerManager {
public:
    HmLibServerManager(IHmDeviceManager* devices, HmMediaType type);
    virtual ~HmLibServerManager() = default;
    int SetCallbackForGetServer(HmGetServerFunc function, void* context);
    int SetCallBackFuncForServerNotify(HmServerNotifyFunc function, void* context);
    int CancelGetServer();
    int GetServerInfoByUDN(const char16_t* udn, HM_SERVER_INFO* info);
    int GetServerByUDN(LumoraServer* server);

private:
    IHmMediaServerManager* manager_ = nullptr;
};

class LumoraClientObservable : public SKObservable {
public:
    // Keeps the two steps together and in this order, so each result is marked as a change before
    // the observers are told.
    void NotifyResult(LLumoraClientResult* result)
    {
        setChanged();
        notifyObservers(result);
    }
};

class LumoraEventConnector : public virtual SKSyncObject {
public:
    LumoraEventConnector();
    ~LumoraEventConnector() override;

    void Add(ILLumoraObject* object, LumoraTransactionBase* transaction);
    void Remove(LumoraTransactionBase* transaction);
    void Clear();
    // Empties the map and hands its transactions over, so that the caller
    // deletes them where no lock a library thread may wait for is held.
    std::vector<LumoraTransactionBase*> Detach();
    // Works on the vector that Detach gave back, not on map_. Being static it needs no connector,
    // so a caller can run it after letting go of its locks.
    static void DeleteAll(std::vector<LumoraTransactionBase*>& transactions);

    int StartServerSearch(IHmLibWrapper* adopter, int timeoutMs);
    int GetServer(IHmLibWrapper* adopter, LumoraServer* server);
    int GetRootContainerContents(IHmLibWrapper* adopter, LumoraServer* server);
    int GetContents(IHmLibWrapper* adopter, LumoraContainer* container);
    int DownloadItem(IHmLibWrapper* adopter, int resourceIndex, LumoraItem* item);
    int DownloadSelected(IHmLibWrapper* adopter, LumoraServer* server);
    int CancelDownloadSelected(LumoraServer* server);
    int PlayItem(IHmLibWrapper* adopter, LumoraItem* item);

private:
    template <typename T, typename Make> int StartFor(LumoraObject* target, Make make);
    // Keyed by the object's address, so one object has at most one transaction filed at a time.
    std::map<ILLumoraObject*, LumoraTransactionBase*> map_;
};

// Hands itself out as the monitor, so a step started from a library thread and the end of a
// request exclude each other on this object.
class HmLibWrapper : public IHmLibWrapper, public virtual SKSyncObject {
public:
    HmLibWrapper(LumoraClientObservable* observable, LumoraObjectsKeeper* keeper);
    ~HmLibWrapper() override;

    void Notify(LLumoraClientResult* result) override;
    void Finish(LLumoraClientResult* result, LumoraTransactionBase* transaction) override;
    void Reset() override;
    int StartDiscovery() override;
    HmLibServerManager* GetServerManager() override { return current_; }
    LumoraObjectsKeeper* GetObjectsKeeper() override { return keeper_; }
    SKSyncObject* Monitor() override { return this; }

    // Deletes every transaction outside the binding's monitor: a library
    // thread may be waiting for the monitor while it holds the lock that a
    // transaction's destructor takes to unregister its callback.
    void DropTransactions();
    // Observers change only between two notifications.
    void AddObserver(SKObserver* observer);
    void RemoveObserver(SKObserver* observer);
    void RemoveAllObservers();

    int SearchServers(int timeoutMs);
    int GetServer(LumoraServer* server);
    int GetRootContainerContents(LumoraServer* server);
    int GetContents(LumoraContainer* container);
    int DownloadItem(int resourceIndex, LumoraItem* item);
    int DownloadSelected(LumoraServer* server);
    int CancelDownloadSelected(LumoraServer* server);
    int PlayItem(LumoraItem* item);

    static LString GetLocalComputerName();

private:
    bool CreateServerManagers();
    void DeleteServerManagers();

    // This and the keeper are passed in and held as raw pointers, so both have to outlive the
    // binding.
    LumoraClientObservable* observable_;
    LumoraObjectsKeeper* keeper_;
    LumoraEventConnector connector_;
    IHmDeviceManager* devices_ = nullptr;
    HmLibServerManager* video_ = nullptr;
    HmLibServerManager* liveVideo_ = nullptr;
    // The manager that GetServerManager hands out. It starts as null, so a caller has to allow for
    // that.
    HmLibServerManager* current_ = nullptr;
};

class LumoraClientManager : public ILLumoraClientManager {
public:
    LumoraClientManager();
    ~LumoraClientManager() override;

    void AddObserver(SKObserver* observer) override;
    void RemoveObserver(SKObserver* observer) override;
    void RemoveAllObservers() override;
    int SearchServers(int timeoutMs) override;
    ILLumoraServer* GetServer(ILLumoraObject* server) override;
    int GetNumberOfServers() override;
    ILLumoraServer* GetServerByIndex(int index) override;
    bool UpdateServer(ILLumoraServer* server) override;
    virtual int GetRootContainerContents(LumoraServer* server);

    int GetContents(LumoraContainer* container) { return wrapper_->GetContents(container); }
    int DownloadItem(int resourceIndex, LumoraItem* item) { return wrapper_->DownloadItem(resourceIndex, item); }
    int DownloadSelected(LumoraServer* server) { return wrapper_->DownloadSelected(server); }
    int CancelDownloadSelected(LumoraServer* server) { return wrapper_->CancelDownloadSelected(server); }
    // Called by LumoraItem::SetPassword through TryPassword, which takes 0 as success; with
    // another result it empties the password and puts the old status back.
    int SetPasswordAndPlay(LumoraItem* item, const LString& password);
    int SetPassword(LumoraContainer* container, const LString& password);
    // Called through InitStatus while the object is still being constructed. For a video item,
    // virtual calls made on it then still reach LumoraItem's versions.
    int IsPasswordProtected(LumoraObject* object, CHmContentBaseObject* content);

    LumoraObjectsKeeper* Keeper() { return &keeper_; }
    HmLibWrapper* Binding() { return wrapper_.get(); }

private:
    LumoraObjectsKeeper keeper_;
    LumoraClientObservable observable_;
    // Declared last and so destroyed first: the binding uses a keeper and an observable through
    // raw pointers, and the two above have to be there until it is gone.
    std::unique_ptr<HmLibWrapper> wrapper_;
};

} // namespace Varnis
