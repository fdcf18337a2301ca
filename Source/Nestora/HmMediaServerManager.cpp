/*
 * Keeps a list of media servers and hands out ones that are ready for use. Discovery adds or
 * revives entries through AddDevice, while RemoveDevice only marks them inactive, so an index
 * stays valid until ClearServer or RemoveSelectedBefore takes entries out. A fetch by index or UDN
 * first cancels the fetch in progress, then delivers an initialized server on the caller's thread
 * or starts a thread that activates it and reports through the get-server callback. The list and
 * the two callbacks each have a recursive lock, since methods holding the list lock call others
 * that take it again.
 */
#include "HmMediaServerManager.h"

#include "HmDeviceInfo.h"
#include "HmMediaServer.h"

#include "Events/WinEvent.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <system_error>

// Version 1 cuts the prefix for any server, version 2 only for the maker's. "Den - Music" becomes
// "Music", and "A - B - C" becomes "B - C" because the first separator counts. A name without the
// separator is kept whole, and null gives an empty name.
HmWString HmDisplayName(const char16_t* friendlyName, int protocolVersion, bool makerServer)
{
    std::u16string_view name(friendlyName ? friendlyName : u"");
    if (protocolVersion == 1 || (protocolVersion == 2 && makerServer)) {
        auto dash = name.find(u" - ");
        // The 3 skips the separator itself: in "Den - Music" it is found at 3, so 6 characters go.
        if (dash != std::u16string_view::npos) name.remove_prefix(dash + 3);
    }
    HmWString out;
    out.assign(name.data(), name.size());
    return out;
}

CHmMediaServerManager::CHmMediaServerManager() : CHmMediaServerManager(static_cast<HmMediaType>(-1)) { }

CHmMediaServerManager::CHmMediaServerManager(HmMediaType type) : mediaType_(type)
{
    // An auto-reset event, initially clear: a wait that succeeds consumes the signal.
    // GetServerThread therefore looks at both the activation's result and the event to recognise a
    // cancel.
    cancelEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

// The notify callback goes first, so none is sent during teardown. The fetch thread must be joined
// before the servers are deleted, because it works on a raw pointer into the list.
CHmMediaServerManager::~CHmMediaServerManager()
{
    SetCallBackFuncForServerNotify(nullptr, nullptr);
    CancelGetServer();
    if (cancelEvent_) CloseHandle(cancelEvent_);
    std::lock_guard lock(listLock_);
    for (CHmMediaServer* server : servers_) delete server;
    servers_.clear();
}

int CHmMediaServerManager::GetNumberOfServer(int* out)
{
    if (!out) return HM_FAILED;
    std::lock_guard lock(listLock_);
    *out = static_cast<int>(servers_.size());
    return HM_OK;
}

void CHmMediaServerManager::FillInfo(CHmMediaServer* server, HM_SERVER_INFO* out)
{
    HmWString name;
    server->GetFriendlyName(&name);
    server->GetUDN(&out->udn);
    out->active = server->IsActive();
    server->GetProtocolVersion(&out->protocolVersion);
    bool maker = false;
    if (server->amIPylo(&maker) != HM_OK) maker = false;
    out->makerServer = maker;
    bool local = false;
    server->IsLocalMachine(&local);
    out->localMachine = local;
    // Needs the protocol version and the maker flag, so it has to come after both have been read.
    out->friendlyName = HmDisplayName(name.c_str(), out->protocolVersion, maker);
    server->GetFunctionalCode(&out->functionalCode);
}

int CHmMediaServerManager::GetServerInfo(unsigned index, HM_SERVER_INFO* out)
{
    if (!out) return HM_FAILED;
    std::lock_guard lock(listLock_);
    if (index >= servers_.size()) return HM_FAILED;
    FillInfo(servers_[index], out);
    return HM_OK;
}

int CHmMediaServerManager::GetServerInfoByUDN(const char16_t* udn, HM_SERVER_INFO* out)
{
    if (!out) return HM_FAILED;
    std::lock_guard lock(listLock_);
    CHmMediaServer* server = FindServerFromMap(udn);
    if (!server) return HM_FAILED;
    FillInfo(server, out);
    return HM_OK;
}

// Compares the UDN exactly, without normalising it. The list still owns the server returned; a
// caller that goes on using it should hold listLock_ around both steps, so that it is not deleted
// in between.
CHmMediaServer* CHmMediaServerManager::FindServerFromMap(const char16_t* udn)
{
    if (!udn) return nullptr;
    std::lock_guard lock(listLock_);
    for (CHmMediaServer* server : servers_) {
        HmWString own;
        server->GetUDN(&own);
        if (own.compare(udn) == 0) return server;
    }
    return nullptr;
}

int CHmMediaServerManager::SetCallbackForGetServer(HmGetServerFunc fn, void* userData)
{
    std::lock_guard lock(getServerLock_);
    getServerFn_ = fn;
    getServerUserData_ = userData;
    return HM_OK;
}

int CHmMediaServerManager::SetCallBackFuncForServerNotify(HmServerNotifyFunc fn, void* userData)
{
    std::lock_guard lock(notifyLock_);
    notifyFn_ = fn;
    notifyUserData_ = userData;
    return HM_OK;
}

// Hands over the server only with status 0; any other status carries null. The result is a local,
// valid only during the callback.
void CHmMediaServerManager::Deliver(int status, CHmMediaServer* server)
{
    HM_GETSERVER_RESULT result;
    result.status = status;
    result.server = status == 0 ? server : nullptr;
    std::lock_guard lock(getServerLock_);
    // A function registered with null user data is not called.
    if (getServerFn_ && getServerUserData_) getServerFn_(getServerUserData_, &result);
}

int CHmMediaServerManager::GetServerByIndex(unsigned index)
{
    // Comes before listLock_ is taken: the cancel joins the fetch thread, whose callback may
    // itself need that lock, and holding it here would deadlock.
    CancelGetServer();
    std::lock_guard lock(listLock_);
    // Past the list is a bad index (nothing would ever answer otherwise).
    if (index >= servers_.size()) return HM_FAILED;
    return Fetch(servers_[index]);
}

int CHmMediaServerManager::GetServerByUDN(const char16_t* udn)
{
    CancelGetServer();
    CHmMediaServer* server = FindServerFromMap(udn);
    if (!server) return HM_FAILED;
    return Fetch(server);
}

// HM_OK means the server was delivered or its activation has started. An inactive server is
// refused by the return value alone, with no callback.
int CHmMediaServerManager::Fetch(CHmMediaServer* server)
{
    if (!server->IsActive()) return HM_SERVER_NOT_ACTIVE;
    if (server->IsInitialized()) {
        Deliver(0, server);
        return HM_OK;
    }
    // Clears a leftover signal, which would cancel the new activation at once.
    ResetEvent(cancelEvent_);
    // The thread copies nothing it needs the caller to hold, so the start
    // gate of the original design is the thread's construction itself.
    try {
        // Assigning over a joinable std::thread ends the process, so the earlier thread has to be
        // joined before this point.
        getServerThread_ = std::thread([this, server] { GetServerThread(server); });
    } catch (const std::system_error&) {
        return HM_FAILED;
    }
    return HM_OK;
}

void CHmMediaServerManager::GetServerThread(CHmMediaServer* server)
{
    int rc = server->Activation(cancelEvent_);
    // Status 0 is success, 1 cancelled, 2 any other failure.
    int status = rc == HM_OK ? 0 : rc == CHmMediaServer::HM_ACTIVATION_CANCELLED ? 1 : 2;
    // Polls with no wait for a cancel that came after the activation finished. Such a fetch
    // reports 1 and the server is withheld.
    if (WaitForSingleObject(cancelEvent_, 0) == WAIT_OBJECT_0) status = 1;
    Deliver(status, server);
    ResetEvent(cancelEvent_);
}

int CHmMediaServerManager::CancelGetServer()
{
    // From inside the get-server callback the thread is ending by itself.
    if (getServerThread_.joinable() && getServerThread_.get_id() != std::this_thread::get_id()) {
        SetEvent(cancelEvent_);
        getServerThread_.join();
        // The thread may already have passed its last look at the event when the signal was set,
        // so it is cleared again here.
        ResetEvent(cancelEvent_);
    }
    return HM_OK;
}

int CHmMediaServerManager::WakeOnLAN(const char16_t* udn)
{
    std::lock_guard lock(listLock_);
    CHmMediaServer* server = FindServerFromMap(udn);
    if (!server) return HM_FAILED;
    server->WakeOnLAN(); // the send's own result is not looked at
    return HM_OK;
}

int CHmMediaServerManager::SearchAllServer(const char16_t*, int)
{
    return HM_OK;
}

int CHmMediaServerManager::GetSelectedServerInfo(const char16_t* udn, HM_SELECTED_SERVERINFO* out)
{
    if (!out) return HM_FAILED;
    std::lock_guard lock(listLock_);
    CHmMediaServer* server = FindServerFromMap(udn);
    if (!server) return HM_FAILED;
    // FillInfo overwrites the active flag. The caller's own value is kept across the call and put
    // back.
    bool active = out->active;
    FillInfo(server, out);
    out->active = active;
    // Holds the buffer size going in and the address length coming out; a failed read is reported
    // as length 0.
    unsigned long length = sizeof(out->hardwareAddress);
    if (server->GetHardwareAddress(out->hardwareAddress, &length) != HM_OK) length = 0;
    out->hardwareAddressLength = static_cast<unsigned>(length);
    return HM_OK;
}

int CHmMediaServerManager::SetSelectedBefore(const HM_SELECTED_SERVERINFO* list, unsigned count)
{
    if (!list && count) return HM_FAILED;
    std::lock_guard lock(listLock_);
    for (unsigned i = 0; i < count; ++i) {
        const HM_SELECTED_SERVERINFO& record = list[i];
        // Known servers are left as they are. A UDN repeated within the list is also skipped,
        // since its first record is already in servers_.
        if (FindServerFromMap(record.udn.c_str())) continue;
        auto* server = new CHmMediaServer;
        server->SetUDN(record.udn.c_str());
        server->SetFriendlyName(record.friendlyName.c_str());
        server->SetProtocolVersion(record.protocolVersion);
        // The length is capped at the size of the record's array, so an oversized value cannot
        // make the read run past it.
        server->SetHardwareAddress(record.hardwareAddress,
                                   std::min<unsigned>(record.hardwareAddressLength, sizeof(record.hardwareAddress)));
        server->SetMediaType(mediaType_);
        // Stays inactive until AddDevice finds the same UDN; until then Fetch answers
        // HM_SERVER_NOT_ACTIVE.
        server->SetActive(false);
        servers_.push_back(server);
    }
    return HM_OK;
}

int CHmMediaServerManager::RemoveSelectedBefore(const char16_t* udn)
{
    std::lock_guard lock(listLock_);
    CHmMediaServer* server = FindServerFromMap(udn);
    // An unknown UDN counts as success because there is nothing left to remove. An active server
    // is refused below.
    if (!server) return HM_OK;
    if (server->IsActive()) return HM_FAILED;
    servers_.erase(std::find(servers_.begin(), servers_.end(), server));
    delete server;
    return HM_OK;
}

int CHmMediaServerManager::AddDevice(const __INTERNAL_DEVICE_INFO* device)
{
    if (!device) return HM_FAILED;
    HmWString normalised = device->udn;
    HmNormalizeUdn(&normalised);
    HmMediaServerEvent event = HM_SERVER_UPDATED;
    CHmMediaServer* server = nullptr;
    {
        std::lock_guard lock(listLock_);
        // The maker's servers are stored under the normalised UDN and others under the raw one, so
        // both spellings are tried before a new server is created.
        server = FindServerFromMap(device->udn.c_str());
        if (!server) server = FindServerFromMap(normalised.c_str());
        bool created = !server;
        if (created) {
            server = new CHmMediaServer;
            event = HM_SERVER_ADDED;
        }
        server->SetProtocolVersion(device->protocolVersion);
        server->SetIPAddress(device->address);
        server->SetHardwareAddress(device->hardwareAddress, device->hardwareAddressLength);
        // If the description cannot be set, the UDN is still stored, so that later lookups find
        // this entry.
        if (server->SetDeviceDescription(device->udn.c_str()) != HM_OK) server->SetUDN(device->udn.c_str());
        server->SetMediaType(mediaType_);
        switch (mediaType_) {
        case HM_MEDIA_MUSIC: server->SetFunctionalCode(device->musicFunctionCode); break;
        case HM_MEDIA_PHOTO: server->SetFunctionalCode(device->photoFunctionCode); break;
        case HM_MEDIA_VIDEO:
        case HM_MEDIA_LIVE_VIDEO: server->SetFunctionalCode(device->videoFunctionCode); break;
        }
        // A new server joins the list only after its fields are filled; a known one keeps its
        // place.
        if (created) servers_.push_back(server);
        server->SetActive(true);
    }
    bool maker = false;
    if (server->amIPylo(&maker) != HM_OK) maker = false;
    // The callback gets the same spelling that the server is stored under, so it can be used for a
    // lookup.
    HmWString udn = maker ? normalised : device->udn;
    if (maker) server->SetUDN(normalised.c_str());
    std::lock_guard lock(notifyLock_);
    if (notifyFn_ && notifyUserData_) notifyFn_(notifyUserData_, event, udn.c_str());
    return HM_OK;
}

// Marks matching servers inactive without deleting them, and reports the spelling that matched,
// raw before normalised. HM_FAILED means no entry matched.
int CHmMediaServerManager::RemoveDevice(const char16_t* udn)
{
    if (!udn) return HM_FAILED;
    HmWString normalised(udn);
    HmNormalizeUdn(&normalised);
    int rc = HM_FAILED;
    std::lock_guard lock(listLock_);
    for (CHmMediaServer* server : servers_) {
        HmWString own;
        server->GetUDN(&own);
        const char16_t* matched = own.compare(udn) == 0 ? udn : own.compare(normalised.c_str()) == 0 ? normalised.c_str() : nullptr;
        if (!matched) continue;
        server->SetActive(false);
        rc = HM_OK;
        std::lock_guard notify(notifyLock_);
        if (notifyFn_ && notifyUserData_) notifyFn_(notifyUserData_, HM_SERVER_REMOVED, matched);
    }
    return rc;
}

int CHmMediaServerManager::ClearServer()
{
    // The fetch thread holds a raw pointer to its server, so it must end before the servers are
    // deleted.
    CancelGetServer();
    std::lock_guard lock(listLock_);
    for (CHmMediaServer* server : servers_) delete server;
    servers_.clear();
    return HM_OK;
}

int CHmMediaServerManager::HeartBeatServer(const char16_t* udn)
{
    CHmMediaServer* server = FindServerFromMap(udn);
    return server ? server->HeartBeat() : HM_FAILED;
}
