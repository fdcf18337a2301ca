/*
 * Stands for one media server: keeps its identity, reads its root container and capabilities, and
 * answers requests for content, children and searches. SetDeviceDescription or SetUDN must name
 * the device before Activation, which builds root_ through a proxy from GetNewContentDirectory.
 * GetContentByID, the child walks and SearchThisServer are refused while IsActive is false.
 * Objects found by id are shared through browsed_ and search results through searchResults_, and
 * GetEntityContent maps a caller's object to the one held here before work is passed to it.
 * Fetches by id run on threads in pending_ and report through NotifyGetContentResult, so the
 * destructor ends them before it deletes what they use.
 */
#include "HmMediaServer.h"

#include "HmBrowsedMap.h"
#include "HmContentClasses.h"
#include "HmPropertyLists.h"

#include "Events/WinEvent.h"
#include "Tervaneuppc/HncContentDirectory.h"
#include "Tervaneuppc/HncDeviceManager.h"
#include "Tervaneuppc/HncPasswordSetting.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cwchar>
#include <memory>

namespace {

constexpr uint32_t kRequestById = 4;
constexpr uint32_t kStateFound = 18;
constexpr uint32_t kStateNotFound = 20;

// Splits the text at its commas and keeps empty pieces: "a,b" gives two names, "a,b," gives three
// with the last one empty. An empty text gives count 0 and null names, which CreateRootContainer
// takes as not yet read.
void StoreList(const HncString& text, HM_SORTCAPABILITY* out)
{
    std::vector<HmWString> pieces;
    std::u16string rest = text.str();
    // Capabilities are a plain comma list (no escapes).
    std::size_t start = 0;
    // The test allows start to equal the size, so that the empty piece after a trailing comma is
    // still stored. After the last piece start is size + 1, which ends the loop.
    while (!rest.empty() && start <= rest.size()) {
        std::size_t comma = rest.find(u',', start);
        if (comma == std::u16string::npos) comma = rest.size();
        pieces.emplace_back(HmWString(rest.substr(start, comma - start).c_str()));
        start = comma + 1;
    }
    HM_SORTCAPABILITY list;
    list.count = static_cast<int>(pieces.size());
    list.names = list.count ? new HmWString[pieces.size()] : nullptr;
    for (std::size_t i = 0; i < pieces.size(); ++i) list.names[i] = pieces[i];
    *out = list;
}

int ToInteger(const HmWString& text)
{
    // Widens one UTF-16 unit at a time, which is enough for digits, because wcstol needs wchar_t.
    // Text that doesn't start with a number gives 0, and "12x" gives 12.
    std::wstring wide(text.c_str(), text.c_str() + text.size());
    return static_cast<int>(std::wcstol(wide.c_str(), nullptr, 10));
}

} // namespace

CHmMediaServer::CHmMediaServer()
{
    // Both events reset themselves after one wait and start unsignalled.
    stopEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    queueEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    browsed_ = new CHmBrowsedMap;
    // The thread starts only when both events exist. Otherwise notifier_ stays not joinable, which
    // is what the destructor tests before it signals and joins.
    if (stopEvent_ && queueEvent_) notifier_ = std::thread([this] { NotificationThread(); });
}

CHmMediaServer::~CHmMediaServer()
{
    // Nothing more reaches the caller, queued or not.
    SetCallBackFuncForGetContentNotify(nullptr, nullptr);
    SetCallbackForFilmRollIndex(nullptr, nullptr);
    SetCallbackForFilmRoll(nullptr, nullptr);
    SetCallbackFuncForGetImageData(nullptr, nullptr);
    SetCallBackFuncForEventNotify(nullptr, nullptr);
    // Fetch threads use the map and the queue: they end first.
    std::map<std::u16string, std::thread> running;
    std::vector<std::thread> finished;
    {
        // The threads are taken out under the lock but joined without it: FetchContent takes
        // pendingLock_ near its end, so a join with the lock held would never return. A fetch that
        // ends after the swap finds no entry of its own in pending_ and leaves its handle here.
        std::lock_guard lock(pendingLock_);
        running.swap(pending_);
        finished.swap(finished_);
    }
    for (auto& [id, thread] : running)
        if (thread.joinable()) thread.join();
    for (auto& thread : finished)
        if (thread.joinable()) thread.join();
    // Tuners stop their renderer connections and streams first.
    DeleteTuners();
    // Needs root_ and browsed_ alive, so it runs before they are deleted.
    ClearServerCache();
    delete root_;
    delete browsed_;
    delete directory_;
    // Joined after the fetches, since they still post notifications until they end. The events are
    // closed last because the thread may be waiting on them until the join returns.
    if (notifier_.joinable()) {
        SetEvent(stopEvent_);
        notifier_.join();
    }
    if (stopEvent_) CloseHandle(stopEvent_);
    if (queueEvent_) CloseHandle(queueEvent_);
}

// ---- identity ------------------------------------------------------------

int CHmMediaServer::SetProtocolVersion(int version) { return Put(protocolVersion_, version); }

int CHmMediaServer::GetProtocolVersion(int* out) { return Take(protocolVersion_, out); }

int CHmMediaServer::SetIPAddress(in_addr address) { return Put(address_, address); }

int CHmMediaServer::GetIPAddress(in_addr* out) { return Take(address_, out); }

int CHmMediaServer::SetHardwareAddress(const unsigned char* buffer, unsigned long length)
{
    // An empty address is refused, so a stored one can be replaced but not cleared here.
    if (!buffer || !length) return HM_FAILED;
    std::lock_guard lock(identityLock_);
    hardwareAddress_.assign(buffer, buffer + length);
    return HM_OK;
}

int CHmMediaServer::GetHardwareAddress(unsigned char* buffer, unsigned long* length)
{
    if (!length) return HM_FAILED;
    std::lock_guard lock(identityLock_);
    // On entry *length is the room in the buffer, on return the size of the address. For a stored
    // address of 6 bytes, a call with a null buffer fails but sets *length to 6, and a second call
    // with 6 bytes of room succeeds. With nothing stored the call fails and *length is 0.
    if (hardwareAddress_.empty() || !buffer || *length < hardwareAddress_.size()) {
        *length = hardwareAddress_.size();
        return HM_FAILED;
    }
    std::copy(hardwareAddress_.begin(), hardwareAddress_.end(), buffer);
    *length = hardwareAddress_.size();
    return HM_OK;
}

int CHmMediaServer::SetMediaType(HmMediaType type)
{
    mediaType_ = type;
    return HM_OK;
}

int CHmMediaServer::SetFunctionalCode(unsigned code) { return Put(functionalCode_, code); }

int CHmMediaServer::GetFunctionalCode(unsigned* out) { return Take(functionalCode_, out); }

int CHmMediaServer::SetActive(bool active) { return Put(active_, active); }

bool CHmMediaServer::IsActive()
{
    std::lock_guard lock(identityLock_);
    return active_;
}

bool CHmMediaServer::IsInitialized()
{
    std::lock_guard lock(initLock_);
    return initialized_;
}

int CHmMediaServer::SetUDN(const char16_t* udn)
{
    std::lock_guard lock(identityLock_);
    // Null clears the UDN, while SetFriendlyName refuses null and keeps the old name.
    udn_ = udn ? udn : u"";
    return HM_OK;
}

int CHmMediaServer::GetUDN(HmWString* out) { return Take(udn_, out); }

int CHmMediaServer::SetFriendlyName(const char16_t* name)
{
    if (!name) return HM_FAILED;
    std::lock_guard lock(identityLock_);
    friendlyName_ = name;
    return HM_OK;
}

int CHmMediaServer::GetFriendlyName(HmWString* out) { return Take(friendlyName_, out); }

// Version 1 is answered with true without looking at the description. Version 2 is decided by the
// model name, and other versions fail and leave *out untouched.
int CHmMediaServer::amIPylo(bool* out)
{
    if (!out) return HM_FAILED;
    int version = 0;
    GetProtocolVersion(&version);
    if (version == 1) {
        *out = true;
        return HM_OK;
    }
    if (version != 2) return HM_FAILED;
    HncString model;
    {
        std::lock_guard lock(descriptionLock_);
        // The name has to begin with the ten characters "Pylo Media": "Pylo Media 3" matches,
        // while a shorter name or another case doesn't.
        if (description_.GetTervaneModelName(&model) != HNC_OK) return HM_FAILED;
    }
    *out = model.str().compare(0, 10, u"Pylo Media") == 0;
    return HM_OK;
}

int CHmMediaServer::IsLocalMachine(bool* out)
{
    if (!out) return HM_FAILED;
    *out = false;
    in_addr address{};
    GetIPAddress(&address);
    bool maker = false;
    if (address.s_addr == htonl(INADDR_LOOPBACK) && amIPylo(&maker) == HM_OK) *out = maker;
    return HM_OK;
}

// ---- description and proxies ---------------------------------------------

int CHmMediaServer::SetDeviceDescription(const char16_t* udn)
{
    // Identity and description are stored before the proxy is built, because
    // GetNewContentDirectory looks the device up by the stored UDN. If the proxy can't be built
    // the new identity stays, and directory_ keeps the old proxy.
    HncDeviceManager* devices = HncDeviceManager::GetInstance();
    if (!udn || !devices) return HM_FAILED;
    HncRootDevice root;
    HncDeviceDescription description;
    if (devices->GetRootDeviceByID(udn, &root) != HNC_OK || root.GetDeviceDescriptionByID(udn, &description) != HNC_OK)
        return HM_FAILED;
    HncString text;
    if (description.GetUDN(&text) == HNC_OK) {
        SetUDN(text.c_str());
        std::lock_guard lock(identityLock_);
        // Kept apart from udn_, which SetUDN can change later. FindContentDirectory prefers this
        // one.
        deviceUdn_ = text.c_str();
    }
    if (description.GetFriendlyName(&text) == HNC_OK) SetFriendlyName(text.c_str());
    {
        std::lock_guard lock(descriptionLock_);
        description_ = description;
    }
    // Built before descriptionLock_ is taken, so the lock covers just the exchange. HeartBeat uses
    // directory_ under the same lock, so the old proxy is not deleted in the middle of its call.
    HncContentDirectory* proxy = nullptr;
    if (GetNewContentDirectory(&proxy) != HM_OK) return HM_FAILED;
    {
        std::lock_guard lock(descriptionLock_);
        delete directory_;
        directory_ = proxy;
        // The registrations belonged to the deleted proxy. Cleared, they no longer count as done
        // when RegisterEnabledEvents runs for the new one.
        registeredEvents_ = 0;
    }
    // The events enabled before follow the new proxy.
    RegisterEnabledEvents();
    return HM_OK;
}

// Goes from the device's UDN to its root device, then to the first media server in it, and returns
// that server's own UDN, which can differ from the UDN looked up. On failure serverUdn may already
// be written.
int CHmMediaServer::FindContentDirectory(HncString* serverUdn, HncServiceProperty* service)
{
    HncDeviceManager* devices = HncDeviceManager::GetInstance();
    if (!devices) return HM_FAILED;
    HmWString udn;
    {
        std::lock_guard lock(identityLock_);
        // The UDN from the device description comes first; the one from SetUDN serves when no
        // description has been set.
        udn = deviceUdn_.size() ? deviceUdn_ : udn_;
    }
    HncRootDevice root;
    HncDeviceDescription server;
    // The order matters: each step reads what the one before it filled in, and the first failure
    // ends the chain.
    if (udn.size() == 0 || devices->GetRootDeviceByID(udn.c_str(), &root) != HNC_OK ||
        root.GetMediaServerDescription(0, &server) != HNC_OK || server.GetUDN(serverUdn) != HNC_OK ||
        server.GetContentDirectoryProperty(service) != HNC_OK)
        return HM_FAILED;
    return HM_OK;
}

// Makes a new proxy on each successful call, and the caller owns it. CreateRootContainer and
// FetchContent drop theirs when they finish, while SetDeviceDescription keeps its proxy as
// directory_. On failure *out is not written.
int CHmMediaServer::GetNewContentDirectory(HncContentDirectory** out)
{
    HncString serverUdn;
    HncServiceProperty service;
    HncString serviceId;
    if (!out || FindContentDirectory(&serverUdn, &service) != HM_OK || service.GetServiceID(&serviceId) != HNC_OK)
        return HM_FAILED;
    *out = new HncContentDirectory(serverUdn.c_str(), serviceId.c_str());
    return HM_OK;
}

int CHmMediaServer::_GetPasswordByID(const char* id, std::string* password)
{
    if (!id || !password) return HM_FAILED;
    std::lock_guard lock(passwordLock_);
    auto found = passwords_.find(id);
    if (found == passwords_.end()) return HM_FAILED;
    *password = found->second;
    return HM_OK;
}

// Runs one request on the proxy with the known content passwords attached. On success the results
// stay in the proxy, so the caller reads them with GetContainer or GetObject before the next
// request clears them.
int CHmMediaServer::WithPasswords(HncContentDirectory* proxy, const std::function<hncStatus()>& request)
{
    proxy->DeleteAllItemsAndContainers();
    {
        // The lock covers the copying of the passwords and not the request, so a slow server
        // doesn't block other users of passwords_. One password that can't be added fails the
        // whole call, and nothing is sent.
        std::lock_guard lock(passwordLock_);
        if (!passwords_.empty()) {
            HncPasswordSetting setting;
            for (const auto& [content, password] : passwords_)
                if (setting.AddPassword(0, content.c_str(), password.c_str()) != HNC_OK) return HM_FAILED;
            if (proxy->SetPasswordInfo(setting) != HNC_OK) return HM_FAILED;
        }
    }
    proxy->DeleteAllItemsAndContainers();
    if (request() != HNC_OK) return HM_FAILED;
    proxy->CancelPasswordInfo();
    return HM_OK;
}

int CHmMediaServer::Browse(HncContentDirectory* proxy, const char16_t* id, const char16_t* flag,
                           const char16_t* filter, unsigned start, unsigned count, const char16_t* sort,
                           unsigned* returned, unsigned* total)
{
    unsigned updateId = 0;
    // Capturing by reference works because WithPasswords runs the function before it returns. The
    // update id is required by the proxy call but not passed on.
    return WithPasswords(proxy, [&] {
        return proxy->Browse(id, flag, filter, start, count, sort, returned, total, &updateId);
    });
}

int CHmMediaServer::Search(HncContentDirectory* proxy, const char16_t* criteria, const char16_t* filter,
                           unsigned start, unsigned count, const char16_t* sort, unsigned* returned, unsigned* total)
{
    unsigned updateId = 0;
    return WithPasswords(proxy, [&] {
        // Starts at container "0", the root, so the criteria apply to the whole server.
        return proxy->Search(u"0", criteria, filter, start, count, sort, returned, total, &updateId);
    });
}

// ---- activation ----------------------------------------------------------

void CHmMediaServer::ThrowIfCancelled()
{
    HANDLE cancel;
    {
        // The handle is copied under the lock and tested outside it. The wait has a timeout of 0,
        // so it just polls. A null handle means that the activation can't be cancelled.
        std::lock_guard lock(initLock_);
        cancel = cancelEvent_;
    }
    if (cancel && WaitForSingleObject(cancel, 0) == WAIT_OBJECT_0) throw Cancelled{};
}

// Can be called again after a failure or a cancel: CreateRootContainer keeps the capability lists
// and the root it already has and asks for the rest. The event handle must stay open while this
// runs, as it is polled between the steps.
int CHmMediaServer::Activation(HANDLE cancelEvent)
{
    {
        std::lock_guard lock(initLock_);
        cancelEvent_ = cancelEvent;
    }
    try {
        if (CreateRootContainer() != HM_OK) return HM_FAILED;
        ThrowIfCancelled();
        int version = 0;
        unsigned code = 0;
        GetProtocolVersion(&version);
        GetFunctionalCode(&code);
        // Live video needs all three: the media type bit, protocol version 2 and bit 0x20 of the
        // functional code. A code of 0x21 passes, 0x10 doesn't.
        if ((GetMediaType() & HM_MEDIA_LIVE_VIDEO) && version == 2 && (code & 0x20)) {
            PrepareLive(); // a server without tuners still serves its content
            ThrowIfCancelled();
        }
    } catch (const Cancelled&) {
        return HM_ACTIVATION_CANCELLED;
    }
    // Reached only when no step failed or was cancelled, so IsInitialized stays false after an
    // incomplete first activation.
    std::lock_guard lock(initLock_);
    initialized_ = true;
    return HM_OK;
}

int CHmMediaServer::CreateRootContainer()
{
    HncContentDirectory* proxy = nullptr;
    if (GetNewContentDirectory(&proxy) != HM_OK) return HM_FAILED;
    // ThrowIfCancelled leaves this method by an exception, and the owner releases the proxy on
    // that path too.
    std::unique_ptr<HncContentDirectory> owned(proxy);
    HncString text;
    // A failed capability request isn't an error. The list stays empty, IsSearchable answers false
    // for every property, and the next activation asks again.
    if (searchCapabilities_.count == 0 && proxy->GetSearchCapabilities(&text) == HNC_OK)
        StoreList(text, &searchCapabilities_);
    ThrowIfCancelled();
    if (sortCapabilities_.count == 0 && proxy->GetSortCapabilities(&text) == HNC_OK)
        StoreList(text, &sortCapabilities_);
    ThrowIfCancelled();
    // An existing root is kept, as callers may hold the pointer from GetRootContainer.
    if (root_) return HM_OK;

    unsigned returned = 0;
    unsigned total = 0;
    if (Browse(proxy, u"0", u"BrowseMetadata", kHmRootContainerFilter, 0, 0, u"", &returned, &total) != HM_OK)
        return HM_FAILED;
    ThrowIfCancelled();
    HncCDSBaseObject object;
    // Reads the object that the Browse above left in the proxy, so no other request may come
    // between the two.
    if (proxy->GetContainer(0, &object) != HNC_OK) return HM_FAILED;
    auto* root = new CHmRootContainer;
    root->FillProperty(&object);
    root->SetBrowsedMap(browsed_);
    root->SetServer(this);
    int version = 0;
    GetProtocolVersion(&version);
    root->SetProtocolVersion(version);
    // The result is ignored on purpose of use: a server whose search classes can't be read still
    // gets its root.
    if (version == 2) ParseSearchClass(&object);
    // Stored last, so a failure or a cancel further up never leaves a half-filled root behind.
    root_ = root;
    return HM_OK;
}

// Fills searchClasses_ from the root's metadata. A root that says it isn't searchable gives HM_OK
// and no classes, while one without the attribute gives HM_FAILED.
int CHmMediaServer::ParseSearchClass(HncCDSBaseObject* root)
{
    HncString searchable;
    if (root->GetPropertyValue(u"@searchable", 0, &searchable) != HNC_OK) return HM_FAILED;
    if (searchable.str() != u"true" && searchable.str() != u"yes" && searchable.str() != u"1") return HM_OK;
    unsigned classes = 0;
    unsigned propertyTexts = 0;
    unsigned operatorTexts = 0;
    if (root->GetNumberOfProperty(u"upnp:searchClass", &classes) != HNC_OK ||
        root->GetNumberOfProperty(u"upnp:searchClass@av:properties", &propertyTexts) != HNC_OK ||
        root->GetNumberOfProperty(u"upnp:searchClass@av:operators", &operatorTexts) != HNC_OK)
        return HM_FAILED;
    // The attribute values belong to the element they sit on, not to the
    // value of the same position.
    auto byElement = [root](const char16_t* name, unsigned count) {
        // Example: of three classes only elements 0 and 2 carry the attribute, so count is 2.
        // Value 0 goes to key 0 and value 1 to key 2. Used as a plain position, value 1 would end
        // up with the class of element 1.
        std::map<unsigned, HncString> texts;
        for (unsigned i = 0; i < count; ++i) {
            HncString value;
            unsigned element = 0;
            if (root->GetPropertyValue(name, i, &value) != HNC_OK ||
                root->GetElementIndexByPropertyName(name, i, &element) != HNC_OK)
                continue;
            texts[element] = value;
        }
        return texts;
    };
    auto properties = byElement(u"upnp:searchClass@av:properties", propertyTexts);
    auto operators = byElement(u"upnp:searchClass@av:operators", operatorTexts);
    for (unsigned i = 0; i < classes; ++i) {
        HncString name;
        if (root->GetPropertyValue(u"upnp:searchClass", i, &name) != HNC_OK) continue;
        HM_SEARCHCLASS record;
        record.className = name.c_str();
        auto p = properties.find(i);
        auto o = operators.find(i);
        // The two lists describe pairs, so a class with just one of them is stored by name alone.
        if (p != properties.end() && o != operators.end()) {
            std::vector<HmWString> names;
            std::vector<HmWString> codes;
            HmSplitEscapedComma(p->second.c_str(), names);
            HmSplitEscapedComma(o->second.c_str(), codes);
            // Entry k of one list belongs to entry k of the other: two properties with codes "1,3"
            // give operators 1 and 3. Lists of different length can't be paired, and the record
            // then keeps just its class name.
            if (names.size() == codes.size() && !names.empty()) {
                record.count = static_cast<int>(names.size());
                record.properties = new HmWString[names.size()];
                record.operators = new int[names.size()];
                for (std::size_t k = 0; k < names.size(); ++k) {
                    record.properties[k] = names[k];
                    record.operators[k] = ToInteger(codes[k]);
                }
            }
        }
        // Keyed by class name, so when a name is repeated the later element replaces the earlier
        // one.
        searchClasses_[name.str()] = record;
    }
    return HM_OK;
}

// Calls the server for the sake of the call: both the answer and its status are dropped, and the
// result is HM_OK even without a proxy. The lock is held throughout, so SetDeviceDescription waits
// for it before replacing directory_.
int CHmMediaServer::HeartBeat()
{
    std::lock_guard lock(descriptionLock_);
    if (directory_) {
        HncString ignored;
        directory_->GetSearchCapabilities(&ignored);
    }
    return HM_OK;
}

// ---- settings and capabilities ---------------------------------------------

int CHmMediaServer::SetDefaultSortProperty(int sortOrder, const char16_t* property)
{
    // Order and property are stored under one lock because SortOrDefault takes them as a pair. A
    // null property is stored as empty.
    std::lock_guard lock(sortLock_);
    defaultSortOrder_ = sortOrder;
    defaultSortProperty_ = property ? property : u"";
    return HM_OK;
}

// Hands out the server's own object, which the caller must not delete. Before the root exists this
// still returns HM_OK, with null in *out.
int CHmMediaServer::GetRootContainer(CHmContentBaseObject** out)
{
    if (!out) return HM_FAILED;
    *out = root_;
    return HM_OK;
}

int CHmMediaServer::GetSortCapabilities(HM_SORTCAPABILITY* out)
{
    if (!out) return HM_FAILED;
    *out = sortCapabilities_;
    return HM_OK;
}

int CHmMediaServer::GetSearchCapabilities(HM_SEARCHCAPABILITY* out)
{
    if (!out) return HM_FAILED;
    *out = searchCapabilities_;
    return HM_OK;
}

namespace {

// "*" first means every property.
bool Lists(const HM_SORTCAPABILITY& capabilities, const char16_t* property)
{
    // Has to come first, since names is null when the count is 0. A "*" further down the list is
    // compared as an ordinary name, and a null property matches only through a leading "*".
    if (capabilities.count == 0) return false;
    if (capabilities.names[0].compare(u"*") == 0) return true;
    for (int i = 0; i < capabilities.count; ++i)
        if (property && capabilities.names[i].compare(property) == 0) return true;
    return false;
}

} // namespace

int CHmMediaServer::ClearServerCache()
{
    // The root and every walk below it stop before their objects go.
    if (root_) root_->ForgetChildren();
    {
        std::lock_guard lock(searchLock_);
        // Search results were given browsed_ when they were made, so they are deleted before the
        // map is emptied. Pointers to results or browsed contents that a caller still holds are
        // invalid afterwards, while root_ itself stays.
        for (auto& [criteria, result] : searchResults_) delete result;
        searchResults_.clear();
    }
    browsed_->DeleteAllContents();
    std::lock_guard lock(passwordLock_);
    passwords_.clear();
    return HM_OK;
}

int CHmMediaServer::IsSortable(const char16_t* property, bool* out)
{
    if (!out) return HM_FAILED;
    *out = Lists(sortCapabilities_, property);
    return HM_OK;
}

int CHmMediaServer::IsSearchable(const char16_t* property, bool* out)
{
    if (!out) return HM_FAILED;
    *out = Lists(searchCapabilities_, property);
    return HM_OK;
}

int CHmMediaServer::GetDefaultPropertyList(const HmWString** list, int* count) const
{
    return HmGetDefaultPropertyList(mediaType_, list, count);
}

// ---- fetch by id -----------------------------------------------------------

int CHmMediaServer::GetContentByID(const char16_t* id, const HmWString* propertyList, int propertyCount)
{
    // The content comes through the notification and not the return value. A known object is
    // reported from within this call, an unknown one by a fetch thread, so HM_OK means that the
    // request was accepted and not that the content exists.
    if (!IsActive()) return HM_SERVER_NOT_ACTIVE;
    if (!id || !root_) return HM_FAILED;
    CHmContentBaseObject* known = nullptr;
    if (std::u16string_view(id) == u"0") known = root_;
    else browsed_->FindContent(id, &known);
    if (known) {
        HM_GETCONTENTS_RESULT_INFO info;
        info.requestKind = kRequestById;
        info.state = kStateFound;
        info.content = known;
        return NotifyGetContentResult(&info);
    }
    if (!ListOrDefault(mediaType_, &propertyList, &propertyCount)) return HM_FAILED;
    // The thread outlives this call, so it gets its own copy of the names. A negative count is
    // taken as 0.
    std::vector<HmWString> names(propertyList, propertyList + std::max(propertyCount, 0));
    // Held until the thread is stored in pending_. FetchContent takes the same lock before it
    // looks for its entry, so even a very quick fetch finds it there.
    std::lock_guard lock(pendingLock_);
    std::u16string key(id);
    // A fetch for this id is already running, and its one notification answers this request too.
    // The property list of that first request is the one used.
    if (pending_.count(key)) return HM_OK;
    pending_.emplace(key, std::thread([this, key, names = std::move(names)]() mutable {
        FetchContent(key, std::move(names));
    }));
    return HM_OK;
}

void CHmMediaServer::FetchContent(std::u16string id, std::vector<HmWString> names)
{
    // Starts as not found, so the failure paths below need no handling of their own and still end
    // in a notification.
    HM_GETCONTENTS_RESULT_INFO info;
    info.requestKind = kRequestById;
    info.state = kStateNotFound;
    HmWString filter;
    root_->CreateFilterFromPropertyList(names.data(), static_cast<int>(names.size()), &filter);
    HncContentDirectory* proxy = nullptr;
    if (GetNewContentDirectory(&proxy) == HM_OK) {
        std::unique_ptr<HncContentDirectory> owned(proxy);
        HncCDSBaseObject object;
        HncString foundId;
        HncString parentId;
        unsigned returned = 0;
        unsigned total = 0;
        // The id is compared because a server may answer with some other object, which must not be
        // stored under the id that was asked for.
        if (Browse(proxy, id.c_str(), u"BrowseMetadata", filter.c_str(), 0, 0, u"", &returned, &total) == HM_OK &&
            proxy->GetObject(0, &object) == HNC_OK && object.GetPropertyValue(u"@id", 0, &foundId) == HNC_OK &&
            foundId.str() == id) {
            CHmContentBaseObject* content = nullptr;
            if (root_->CreateContent(&object, &content) == HM_OK && content) {
                // The content is completed before AddContent, since from then on other threads can
                // find it in the map.
                CHmContentBaseObject::FillContentProperty(&object, content, names.data(),
                                                          static_cast<int>(names.size()));
                content->SetServer(this);
                int version = 0;
                GetProtocolVersion(&version);
                content->SetProtocolVersion(version);
                content->SetBrowsedMap(browsed_);
                if (object.GetPropertyValue(u"@parentID", 0, &parentId) == HNC_OK)
                    content->SetAttributeByName(u"@parentID", parentId.c_str(), 0);
                if (browsed_->AddContent(id.c_str(), content) != HM_OK) {
                    // Found meanwhile by another request: that object stays.
                    delete content;
                    browsed_->FindContent(id.c_str(), &content);
                }
                info.state = kStateFound;
                info.content = content;
            }
        }
    }
    // Forgotten before the caller hears of it: a request made from the
    // notification on must start a fetch of its own.
    {
        std::lock_guard lock(pendingLock_);
        auto entry = pending_.find(id);
        if (entry != pending_.end()) {
            // A thread can't join itself, and erasing the entry with a joinable thread in it would
            // end the program. The handle is therefore moved to finished_, where the destructor
            // joins it.
            finished_.push_back(std::move(entry->second));
            pending_.erase(entry);
        }
    }
    // Sent with pendingLock_ released, as a GetContentByID made in response needs that lock.
    NotifyGetContentResult(&info);
}

// ---- children ----------------------------------------------------------------

int CHmMediaServer::GetEntityContent(CHmContentBaseObject* object, CHmContentBaseObject** out)
{
    // The caller's object serves as a key only: a search result is found by its criteria, the root
    // by id "0", and anything else by its @id in browsed_. An object that the server no longer
    // holds gives HM_FAILED.
    if (!object || !out) return HM_FAILED;
    HM_CONTENT_TYPE type = HM_CONTENT_ITEM;
    if (object->GetContentType(&type) != HM_OK) return HM_FAILED;
    if (type == HM_CONTENT_SEARCH_RESULT) {
        auto* result = dynamic_cast<CHmSearchResult*>(object);
        HmWString criteria;
        if (!result || result->GetSearchCriteria(&criteria) != HM_OK) return HM_FAILED;
        // The lock covers the lookup but not the use of the pointer, which ends when
        // CancelSearchThisServer or ClearServerCache deletes the result.
        std::lock_guard lock(searchLock_);
        auto found = searchResults_.find(std::u16string(criteria.c_str(), criteria.size()));
        if (found == searchResults_.end()) return HM_FAILED;
        *out = found->second;
        return HM_OK;
    }
    HmWString id;
    if (object->GetPropertyByName(u"@id", &id) != HM_OK) return HM_FAILED;
    if (id.compare(u"0") == 0) {
        if (!root_) return HM_FAILED;
        *out = root_;
        return HM_OK;
    }
    CHmContentBaseObject* found = nullptr;
    if (browsed_->FindContent(id.c_str(), &found) != HM_OK || !found) return HM_FAILED;
    *out = found;
    return HM_OK;
}

int CHmMediaServer::ActiveContainer(CHmContentBaseObject* object, CHmContentContainer** out)
{
    // Inactive has its own code, and callers pass it on unchanged to keep it apart from HM_FAILED.
    // An object that isn't a container fails too, with *out set to null.
    if (!IsActive()) return HM_SERVER_NOT_ACTIVE;
    CHmContentBaseObject* own = nullptr;
    if (GetEntityContent(object, &own) != HM_OK) return HM_FAILED;
    *out = dynamic_cast<CHmContentContainer*>(own);
    return *out ? HM_OK : HM_FAILED;
}

bool CHmMediaServer::ListOrDefault(int mediaType, const HmWString** list, int* count) const
{
    // A list that was passed in is kept with its count, even a count of 0. Only a null pointer is
    // replaced, and then pointer and count change together.
    return *list || HmGetDefaultPropertyList(mediaType, list, count) == HM_OK;
}

void CHmMediaServer::SortOrDefault(int* order, const char16_t* property, HmWString* out)
{
    // Null asks for the default and replaces the order as well; an empty text doesn't. With a
    // default of 1 and "dc:title", a call with order 0 and null gives 1 and "dc:title", while
    // order 0 and u"" stays as it is.
    if (property) {
        *out = property;
        return;
    }
    std::lock_guard lock(sortLock_);
    *order = defaultSortOrder_;
    *out = defaultSortProperty_;
}

int CHmMediaServer::StartChildren(CHmContentBaseObject* object, int kind, int listType, int requestCount,
                                  int lookAhead, int sortOrder, const char16_t* sortProperty,
                                  const HM_IMAGETRANSLATE_INFO* translate, const HmWString* propertyList,
                                  int propertyCount)
{
    // Common path of the four FindChildContents methods, which differ in the kind (0 to 3), the
    // media type for the default list, and the look-ahead. The children are reported through the
    // notification, not through the return value.
    if (!IsActive()) return HM_SERVER_NOT_ACTIVE;
    {
        // Nobody would hear of the children.
        std::lock_guard lock(notify_.lock);
        if (!notify_.fn) return HM_FAILED;
    }
    CHmContentContainer* container = nullptr;
    if (int rc = ActiveContainer(object, &container); rc != HM_OK) return rc;
    // Uses listType, so a photo walk gets the photo defaults whatever mediaType_ is.
    if (!ListOrDefault(listType, &propertyList, &propertyCount)) return HM_FAILED;
    HmWString property;
    SortOrDefault(&sortOrder, sortProperty, &property);
    return container->FindChildContents(requestCount, kind, lookAhead, propertyList, propertyCount, sortOrder,
                                        property.c_str(), translate);
}

int CHmMediaServer::FindChildContents(CHmContentBaseObject* object, int requestCount, int sortOrder,
                                      const char16_t* sortProperty, const HmWString* propertyList, int propertyCount)
{
    return StartChildren(object, 0, mediaType_, requestCount, 0, sortOrder, sortProperty, nullptr, propertyList,
                         propertyCount);
}

int CHmMediaServer::FindChildContentsForPMPhoto(CHmContentBaseObject* object, int requestCount, int lookAheadCount,
                                                int sortOrder, const char16_t* sortProperty,
                                                const HM_IMAGETRANSLATE_INFO* translate,
                                                const HmWString* propertyList, int propertyCount)
{
    // Tested here as well as in StartChildren, so that a refused call leaves the look-ahead
    // settings unchanged.
    if (!IsActive()) return HM_SERVER_NOT_ACTIVE;
    // This walk gets its values as arguments. They are also stored because SearchThisServer gives
    // them to the search results it creates later.
    SetPMLookAheadSetting(HM_MEDIA_PHOTO, lookAheadCount, translate);
    return StartChildren(object, 1, HM_MEDIA_PHOTO, requestCount, lookAheadCount, sortOrder, sortProperty, translate,
                         propertyList, propertyCount);
}

int CHmMediaServer::FindChildContentsForPMVideo(CHmContentBaseObject* object, int requestCount, int lookAheadCount,
                                                int sortOrder, const char16_t* sortProperty,
                                                const HmWString* propertyList, int propertyCount)
{
    if (!IsActive()) return HM_SERVER_NOT_ACTIVE;
    // The null leaves the image translation of an earlier photo walk in place.
    SetPMLookAheadSetting(HM_MEDIA_VIDEO, lookAheadCount, nullptr);
    return StartChildren(object, 2, HM_MEDIA_VIDEO, requestCount, lookAheadCount, sortOrder, sortProperty, nullptr,
                         propertyList, propertyCount);
}

int CHmMediaServer::FindChildContentsForPMMusic(CHmContentBaseObject* object, int requestCount, int lookAheadCount,
                                                int sortOrder, const char16_t* sortProperty,
                                                const HmWString* propertyList, int propertyCount)
{
    if (!IsActive()) return HM_SERVER_NOT_ACTIVE;
    SetPMLookAheadSetting(HM_MEDIA_MUSIC, lookAheadCount, nullptr);
    return StartChildren(object, 3, HM_MEDIA_MUSIC, requestCount, lookAheadCount, sortOrder, sortProperty, nullptr,
                         propertyList, propertyCount);
}

int CHmMediaServer::UpdateChildren(CHmContentBaseObject* object, int requestCount, int sortOrder,
                                   const char16_t* sortProperty, const HmWString* propertyList, int propertyCount)
{
    CHmContentContainer* container = nullptr;
    if (int rc = ActiveContainer(object, &container); rc != HM_OK) return rc;
    if (!ListOrDefault(mediaType_, &propertyList, &propertyCount)) return HM_FAILED;
    HmWString property;
    SortOrDefault(&sortOrder, sortProperty, &property);
    // A search result is a container too, but its children come from a search, so it has to be
    // tested for before the general call.
    if (auto* result = dynamic_cast<CHmSearchResult*>(container))
        return result->UpdateSearch(requestCount, propertyList, propertyCount, sortOrder, property.c_str());
    return container->UpdateChildren(requestCount, propertyList, propertyCount, sortOrder, property.c_str());
}

int CHmMediaServer::SortChildContents(CHmContentBaseObject* object, int sortOrder, const char16_t* sortProperty,
                                      int requestCount, const HmWString* propertyList, int propertyCount)
{
    CHmContentContainer* container = nullptr;
    if (int rc = ActiveContainer(object, &container); rc != HM_OK) return rc;
    if (!ListOrDefault(mediaType_, &propertyList, &propertyCount)) return HM_FAILED;
    // Unlike in UpdateChildren, the order and property go on as the caller gave them, without the
    // default from SetDefaultSortProperty.
    if (auto* result = dynamic_cast<CHmSearchResult*>(container))
        return result->SortSearch(sortOrder, sortProperty, requestCount, propertyList, propertyCount);
    return container->UpdateChildren(requestCount, propertyList, propertyCount, sortOrder, sortProperty);
}

int CHmMediaServer::GetParent(CHmContentBaseObject* object, const HmWString* propertyList, int propertyCount)
{
    if (!IsActive()) return HM_SERVER_NOT_ACTIVE;
    CHmContentBaseObject* own = nullptr;
    if (GetEntityContent(object, &own) != HM_OK) return HM_FAILED;
    HmWString id;
    // The root, id "0", has no parent, so asking for one fails.
    if (own->GetPropertyByName(u"@id", &id) != HM_OK || id.compare(u"0") == 0) return HM_FAILED;
    if (!ListOrDefault(mediaType_, &propertyList, &propertyCount)) return HM_FAILED;
    return own->GetParent(propertyList, propertyCount);
}

int CHmMediaServer::RemoveContent(CHmContentBaseObject* parent, CHmContentBaseObject* child)
{
    CHmContentBaseObject* own = nullptr;
    // Only the parent is mapped to the server's own object; the child is passed on as given. There
    // is no test for an active server, so this works on an inactive one too.
    if (GetEntityContent(parent, &own) != HM_OK) return HM_FAILED;
    return own->RemoveContent(child);
}

int CHmMediaServer::GetCurrentSortProperty(CHmContentBaseObject* object, int* sortOrder, HmWString* property)
{
    CHmContentBaseObject* own = nullptr;
    if (!sortOrder || !property || GetEntityContent(object, &own) != HM_OK) return HM_FAILED;
    // Items have no sort order, so just containers, search results included, get past this point.
    auto* container = dynamic_cast<CHmContentContainer*>(own);
    if (!container) return HM_FAILED;
    container->GetSortOrder(sortOrder);
    return container->GetSortProperty(property);
}

int CHmMediaServer::GetChildContentByIndex(CHmContentBaseObject* object, unsigned index, CHmContentBaseObject** out)
{
    CHmContentContainer* container = nullptr;
    if (int rc = ActiveContainer(object, &container); rc != HM_OK) return rc;
    return container->GetChildContentByIndex(index, out);
}

int CHmMediaServer::PauseFindChildContents(CHmContentBaseObject* object)
{
    CHmContentContainer* container = nullptr;
    if (int rc = ActiveContainer(object, &container); rc != HM_OK) return rc;
    return container->PauseFindChildContents();
}

int CHmMediaServer::GetCurrentNumberOfChildContents(CHmContentBaseObject* object, int* out)
{
    CHmContentContainer* container = nullptr;
    if (int rc = ActiveContainer(object, &container); rc != HM_OK) return rc;
    unsigned count = 0;
    if (!out || container->GetCurrentNumberOfChildContents(&count) != HM_OK) return HM_FAILED;
    *out = static_cast<int>(count);
    return HM_OK;
}

int CHmMediaServer::GetTotalNumberOfChildContents(CHmContentBaseObject* object, int* out)
{
    CHmContentContainer* container = nullptr;
    if (int rc = ActiveContainer(object, &container); rc != HM_OK) return rc;
    unsigned count = 0;
    if (!out || container->GetTotalNumberOfChildContents(&count) != HM_OK) return HM_FAILED;
    *out = static_cast<int>(count);
    return HM_OK;
}

int CHmMediaServer::SetPMLookAheadSetting(int mediaType, int lookAheadCount, const HM_IMAGETRANSLATE_INFO* info)
{
    std::lock_guard lock(lookAheadLock_);
    // Gives the same kind numbers that the FindChildContents methods pass: photo 1, video 2, music
    // 3. The type is compared as a whole, so a combination of media types gives 0.
    browseKind_ = mediaType == HM_MEDIA_MUSIC ? 3 : mediaType == HM_MEDIA_PHOTO ? 1 : mediaType == HM_MEDIA_VIDEO ? 2 : 0;
    lookAheadCount_ = lookAheadCount;
    if (info) translate_ = *info;
    return HM_OK;
}

// ---- search --------------------------------------------------------------------

int CHmMediaServer::SearchThisServer(const char16_t* criteria, int requestCount, int resultLimit, int sortOrder,
                                     const char16_t* sortProperty, const HmWString* propertyList, int propertyCount)
{
    if (!IsActive()) return HM_SERVER_NOT_ACTIVE;
    if (!criteria) return HM_FAILED;
    if (!ListOrDefault(mediaType_, &propertyList, &propertyCount)) return HM_FAILED;
    HmWString property;
    SortOrDefault(&sortOrder, sortProperty, &property);
    // Held until StartSearch returns, so CancelSearchThisServer can't delete the result in
    // between. lookAheadLock_ and passwordLock_ are taken inside it, and code that needs both must
    // keep this order or it can deadlock.
    std::lock_guard lock(searchLock_);
    // Indexing adds a null entry for new criteria, and the reference lets the block below fill it
    // in place. Known criteria reuse their result, which keeps the look-ahead settings and
    // password ids it was created with.
    CHmSearchResult*& result = searchResults_[criteria];
    if (!result) {
        result = new CHmSearchResult;
        result->SetServer(this);
        result->SetSearchCriteria(criteria);
        result->SetBrowsedMap(browsed_);
        int version = 0;
        GetProtocolVersion(&version);
        result->SetProtocolVersion(version);
        {
            std::lock_guard settings(lookAheadLock_);
            result->SetBrowseSettings(browseKind_, lookAheadCount_, translate_);
        }
        std::lock_guard passwords(passwordLock_);
        for (const auto& [id, password] : passwords_) result->AddContentIDOfNeededPassword(id.c_str());
    }
    return result->StartSearch(requestCount, propertyList, propertyCount, sortOrder, property.c_str(), resultLimit);
}

int CHmMediaServer::CancelSearchThisServer(const char16_t* criteria)
{
    if (!criteria) return HM_FAILED;
    std::lock_guard lock(searchLock_);
    auto found = searchResults_.find(criteria);
    if (found == searchResults_.end()) return HM_FAILED;
    // The search is stopped before its object is deleted, and the entry is erased last because it
    // holds the pointer. A caller's pointer to this result is invalid from here on.
    found->second->CancelSearch();
    delete found->second;
    searchResults_.erase(found);
    return HM_OK;
}

int CHmMediaServer::PauseSearchThisServer(const char16_t* criteria)
{
    if (!criteria) return HM_FAILED;
    std::lock_guard lock(searchLock_);
    auto found = searchResults_.find(criteria);
    if (found == searchResults_.end()) return HM_FAILED;
    // The result stays in the map, so a later SearchThisServer with the same criteria goes on with
    // this object instead of a new one.
    return found->second->PauseSearch();
}
