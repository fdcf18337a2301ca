// The client manager, its factory and the binding to the media-server
// library through which every request starts and every result goes out.
#include "LumoraTransactions.h"

#include <new>
#include <unistd.h>

namespace Varnis {

// ---- HmLibServerManager ---------------------------------------------------

HmLibServerManager::HmLibServerManager(IHmDeviceManager* devices, HmMediaType type)
{
    // A missing device manager, a non-zero status and a null result all throw, so a constructed
    // object has a usable manager_ and the forwarding methods below need no check of it.
    if (!devices || devices->GetMediaServerManagerByType(type, &manager_) != 0 || !manager_)
        throw LumoraNetworkException("HmLibServerManager::HmLibServerManager");
}

int HmLibServerManager::SetCallbackForGetServer(HmGetServerFunc function, void* context)
{
    return manager_->SetCallbackForGetServer(function, context);
}

int HmLibServerManager::SetCallBackFuncForServerNotify(HmServerNotifyFunc function, void* context)
{
    return manager_->SetCallBackFuncForServerNotify(function, context);
}

int HmLibServerManager::CancelGetServer() { return manager_->CancelGetServer(); }

int HmLibServerManager::GetServerInfoByUDN(const char16_t* udn, HM_SERVER_INFO* info)
{
    return manager_->GetServerInfoByUDN(udn, info);
}

int HmLibServerManager::GetServerByUDN(LumoraServer* server)
{
    return manager_->GetServerByUDN(server->GetUDN().GetString());
}

// ---- HmLibWrapper ---------------------------------------------------------

LString HmLibWrapper::GetLocalComputerName()
{
    // A Windows computer name: the host name's first label, at most fifteen
    // characters; empty when the host name cannot be read.
    char host[256] = {};
    // The buffer starts zeroed and its last byte is withheld from the call, so even a host name
    // that fills the rest ends in a zero.
    if (gethostname(host, sizeof host - 1) != 0) return LString();
    std::u16string name;
    // A host named "editing-workstation.local" gives "editing-worksta". The cast to unsigned char
    // keeps bytes above 127 from being sign-extended into wrong UTF-16 units.
    for (const char* p = host; *p && *p != '.' && name.size() < 15; ++p) name.push_back(static_cast<unsigned char>(*p));
    return LString(name);
}

// Either binds the library completely or throws. The destructor does not run after a throw here,
// so the failure path below has to undo the work itself.
HmLibWrapper::HmLibWrapper(LumoraClientObservable* observable, LumoraObjectsKeeper* keeper)
    : observable_(observable), keeper_(keeper)
{
    IHmDeviceManager* devices = nullptr;
    if (IHmDeviceManager::CreateDeviceManager(&devices) == 0 && devices) {
        const LString host = GetLocalComputerName();
        if (devices->SetApplicationData(u"2.0", host.GetString(), u"Tervane", u"Discaro", u"1.3.00") == 0)
            devices_ = devices;
    }
    if (!devices_) throw LumoraNetworkException("HmLibWrapper::HmLibWrapper");
    // A video type that was not yet initialised means no other binding holds
    // the library's device manager: a failure from here on deletes it.
    const bool createdDevices = devices_->InitializeForMedia(HM_MEDIA_VIDEO) == 0;
    // The live type is tried only after the video type succeeded. createdDevices stays true when a
    // later step fails, and that flag decides whether the device manager is deleted.
    bool initialised = createdDevices && devices_->InitializeForMedia(HM_MEDIA_LIVE_VIDEO) == 0;
    if (initialised) initialised = CreateServerManagers();
    if (!initialised) {
        // Another live binding of this process may own the library's device
        // manager; one this binding created alone goes with it.
        if (createdDevices) IHmDeviceManager::DeleteDeviceManager(devices_);
        devices_ = nullptr;
        throw LumoraNetworkException("HmLibWrapper::HmLibWrapper");
    }
}

HmLibWrapper::~HmLibWrapper()
{
    // Transactions go first because they may still use the server managers, and those go before
    // the device manager they were obtained from.
    DropTransactions();
    DeleteServerManagers();
    if (devices_) IHmDeviceManager::DeleteDeviceManager(devices_);
}

bool HmLibWrapper::CreateServerManagers()
{
    // Makes both managers or neither: when the second constructor throws, the first manager is
    // deleted again. Requests begin with the video manager as the current one.
    DeleteServerManagers();
    try {
        video_ = new HmLibServerManager(devices_, HM_MEDIA_VIDEO);
        liveVideo_ = new HmLibServerManager(devices_, HM_MEDIA_LIVE_VIDEO);
    } catch (...) {
        DeleteServerManagers();
        return false;
    }
    current_ = video_;
    return true;
}

void HmLibWrapper::DeleteServerManagers()
{
    // The pointers are cleared so that a repeated call deletes nothing twice, as when the
    // destructor follows a Reset.
    current_ = nullptr;
    delete video_;
    delete liveVideo_;
    video_ = nullptr;
    liveVideo_ = nullptr;
}

void HmLibWrapper::Notify(LLumoraClientResult* result)
{
    // Holds the same lock as the observer methods below, so another thread cannot change the
    // observer list while a result is going out.
    SKSynchronized hold(this);
    observable_->NotifyResult(result);
}

void HmLibWrapper::Finish(LLumoraClientResult* result, LumoraTransactionBase* transaction)
{
    // Observers hear the end before the connector removes the transaction, and both steps happen
    // under one hold of the lock, so no new request can slip in between.
    SKSynchronized hold(this);
    observable_->NotifyResult(result);
    connector_.Remove(transaction);
}

void HmLibWrapper::Reset()
{
    // Leaves the device manager in place and removes only the two server managers. Until
    // CreateServerManagers runs again there is no current manager, which is why StartDiscovery
    // calls it straight afterwards.
    connector_.Clear();
    if (devices_) devices_->EnterLocalMode();
    DeleteServerManagers();
}

void HmLibWrapper::DropTransactions()
{
    // The transactions are taken out under the lock but deleted after it is released. A destructor
    // such as the one of DownloadItemTransaction waits for its thread, and that thread may be
    // waiting for this lock to deliver a result; deleting under the lock could block both for
    // good.
    std::vector<LumoraTransactionBase*> detached;
    {
        SKSynchronized hold(this);
        detached = connector_.Detach();
    }
    LumoraEventConnector::DeleteAll(detached);
}

int HmLibWrapper::StartDiscovery()
{
    // Returns -3 when the server managers cannot be made again, otherwise the library's own
    // status.
    Reset();
    if (!CreateServerManagers()) return -3;
    return devices_->StartDiscovery();
}

void HmLibWrapper::AddObserver(SKObserver* observer)
{
    SKSynchronized hold(this);
    observable_->addObserver(observer);
}

void HmLibWrapper::RemoveObserver(SKObserver* observer)
{
    SKSynchronized hold(this);
    observable_->deleteObserver(observer);
}

void HmLibWrapper::RemoveAllObservers()
{
    SKSynchronized hold(this);
    observable_->deleteObservers();
}

int HmLibWrapper::SearchServers(int timeoutMs)
{
    // Like the request methods below, starts the request under the lock that Notify and Finish
    // take, so a result from another thread is delivered only once the connector has finished
    // starting it.
    SKSynchronized hold(this);
    return connector_.StartServerSearch(this, timeoutMs);
}

int HmLibWrapper::GetServer(LumoraServer* server)
{
    SKSynchronized hold(this);
    return connector_.GetServer(this, server);
}

int HmLibWrapper::GetRootContainerContents(LumoraServer* server)
{
    SKSynchronized hold(this);
    return connector_.GetRootContainerContents(this, server);
}

int HmLibWrapper::GetContents(LumoraContainer* container)
{
    SKSynchronized hold(this);
    return connector_.GetContents(this, container);
}

int HmLibWrapper::DownloadItem(int resourceIndex, LumoraItem* item)
{
    SKSynchronized hold(this);
    // A downloaded file belongs to one resource. An item that holds resource 0 and is asked for
    // resource 1 drops its file before the index changes; asked for 0 again, it keeps it. A null
    // item goes on to the connector.
    if (item && item->GetResourceIndex() != resourceIndex) {
        item->ClearDownloadedFile();
        item->SetResourceIndex(resourceIndex);
    }
    return connector_.DownloadItem(this, resourceIndex, item);
}

int HmLibWrapper::DownloadSelected(LumoraServer* server)
{
    SKSynchronized hold(this);
    return connector_.DownloadSelected(this, server);
}

int HmLibWrapper::CancelDownloadSelected(LumoraServer* server)
{
    SKSynchronized hold(this);
    return connector_.CancelDownloadSelected(server);
}

int HmLibWrapper::PlayItem(LumoraItem* item)
{
    SKSynchronized hold(this);
    return connector_.PlayItem(this, item);
}

// ---- LumoraClientManager --------------------------------------------------

void ILLumoraClientManager::Release()
{
    delete this;
}

ILLumoraClientManager::~ILLumoraClientManager() = default;

// The wrapper keeps the addresses of observable_ and keeper_, so it must not outlive them. If it
// throws, construction fails and the factory returns null.
LumoraClientManager::LumoraClientManager() : keeper_(this)
{
    wrapper_ = std::make_unique<HmLibWrapper>(&observable_, &keeper_);
}

LumoraClientManager::~LumoraClientManager()
{
    // The order matters. Observers leave first and hear nothing of the teardown; dropping the
    // transactions cancels the downloads; the wait then covers threads that delete themselves and
    // still hold plain item pointers. Only after that may the servers, which own the tree, be
    // cleared. The wait counts the download threads of the whole process, including those of
    // another manager.
    if (!wrapper_) return;
    wrapper_->RemoveAllObservers();
    wrapper_->DropTransactions();
    DownloadItemThread::WaitForAll();
    wrapper_->Reset();
    keeper_.ClearServers();
    wrapper_.reset();
}

void LumoraClientManager::AddObserver(SKObserver* observer) { wrapper_->AddObserver(observer); }
void LumoraClientManager::RemoveObserver(SKObserver* observer) { wrapper_->RemoveObserver(observer); }
void LumoraClientManager::RemoveAllObservers() { wrapper_->RemoveAllObservers(); }

int LumoraClientManager::SearchServers(int timeoutMs)
{
    // The running requests go first (outside every lock a library thread may
    // be waiting on), so that nothing is still filling the servers that are
    // deleted next.
    wrapper_->DropTransactions();
    keeper_.ClearServers();
    return wrapper_->SearchServers(timeoutMs);
}

ILLumoraServer* LumoraClientManager::GetServer(ILLumoraObject* object)
{
    // The caller gets a copy to release, or null for an unknown object. A copy without a root
    // container has one requested, but that request's status is dropped and the copy is returned
    // either way.
    LumoraServer* copy = keeper_.FindServer(object);
    if (!copy) return nullptr;
    if (!copy->GetRootContainer()) wrapper_->GetServer(copy);
    return copy;
}

int LumoraClientManager::GetNumberOfServers() { return keeper_.GetNumberOfServers(); }

ILLumoraServer* LumoraClientManager::GetServerByIndex(int index) { return keeper_.GetServerAt(index); }

bool LumoraClientManager::UpdateServer(ILLumoraServer* server) { return keeper_.UpdateServer(server); }

int LumoraClientManager::GetRootContainerContents(LumoraServer* server)
{
    return wrapper_->GetRootContainerContents(server);
}

namespace {
LumoraServer* LibraryServerOf(LumoraObject* object)
{
    // A null object, an object without a server and a server without its library counterpart all
    // come back as null, so callers test one pointer.
    auto* server = object ? dynamic_cast<LumoraServer*>(object->GetServer()) : nullptr;
    return server && server->GetHmServer() ? server : nullptr;
}
} // namespace

namespace {
// 0 when the object's library server took the password for its content.
int GivePassword(LumoraObject* object, CHmContentBaseObject* content, const LString& password)
{
    // Every failure is 50, including an exception from the text conversion; a password that
    // converts to null is passed as an empty string.
    LumoraServer* server = LibraryServerOf(object);
    if (!server || !content) return 50;
    try {
        const char* text = password.GetMBCSString();
        return server->GetHmServer()->SetPassword(content, text ? text : "") == 0 ? 0 : 50;
    } catch (...) {
        return 50;
    }
}
} // namespace

int LumoraClientManager::SetPasswordAndPlay(LumoraItem* item, const LString& password)
{
    // Playing starts only after the password was taken; from then on the status is the one of
    // PlayItem.
    if (GivePassword(item, item ? item->Content() : nullptr, password) != 0) return 50;
    return wrapper_->PlayItem(item);
}

int LumoraClientManager::SetPassword(LumoraContainer* container, const LString& password)
{
    return GivePassword(container, container ? container->Content() : nullptr, password);
}

int LumoraClientManager::IsPasswordProtected(LumoraObject* object, CHmContentBaseObject* content)
{
    LumoraServer* server = LibraryServerOf(object);
    if (!server || !content) return 0;
    int protectedFlag = 0;
    // A query that fails gives 0, just like content without protection, so the caller cannot tell
    // the two apart.
    if (server->GetHmServer()->IsPasswordProtected(content, &protectedFlag) != 0)
        return 0;
    return protectedFlag ? 2 : 0;
}

ILLumoraClientManager* CreateLumoraClientManager()
{
    // Catches both a failed allocation and the LumoraNetworkException of the wrapper, so callers
    // have only null to check.
    try {
        return new LumoraClientManager();
    } catch (...) {
        return nullptr;
    }
}

} // namespace Varnis
