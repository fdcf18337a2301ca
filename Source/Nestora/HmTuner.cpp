/*
 * Fills tuner and channel objects from ContentDirectory items by copying fixed lists of
 * properties, and drives a media renderer to play the tuner's resource. Play runs PlaySteps, which
 * opens a connection, sets the address, registers for events and starts playback; SelectChannel
 * starts the tuner if needed and then seeks. The proxies, ids and session set on that path are the
 * shared state of a run, and Stop clears it from whatever point was reached. Events come back
 * through static callbacks that carry the tuner pointer, and go through Deliver to the server. A
 * server must be set before playing, and PrepareChannel fills the child list that the channel
 * getters read.
 */
#include "HmTuner.h"

#include "HmBrowsedMap.h"
#include "HmContentServer.h"
#include "HmMIMEType.h"

#include "Base/Utf8.h"
#include "Tervaneuppc/HncAVServices.h"
#include "Tervaneuppc/HncCDSBaseObject.h"
#include "Tervaneuppc/HncContentDirectory.h"

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <thread>

namespace {

// The res and res@ entries are parallel lists: the value at one index of "res@protocolInfo"
// belongs to the address at the same index of "res", which is what useResourceIndex_ relies on.
constexpr const char16_t* kTunerList[] = {
    u"@id", u"dc:title", u"upnp:class", u"@restricted", u"@parentID", u"av:eventingURI", u"res",
    u"res@protocolInfo", u"res@av:useAVT", u"res@av:codec", u"av:allowedOperation", u"res@bitrate",
    u"av:broadcastSystem"};

constexpr const char16_t* kChannelList[] = {u"@id",        u"dc:title",         u"upnp:class",
                                            u"@restricted", u"@parentID",        u"upnp:channelName",
                                            u"upnp:channelNr", u"av:broadcastSystem"};

// A renderer that refuses a connection is asked again for this long; the
// pause keeps the tries from flooding it.
constexpr auto kConnectionRetry = std::chrono::milliseconds(4000);
constexpr auto kConnectionRetryPause = std::chrono::milliseconds(100);

// The library statuses of an unreachable or busy peer are one code.
int RendererCode(hncStatus status) { return status == HNC_ERR_UNREACHABLE || status == HNC_ERR_BUSY ? HM_CDS_UNREACHABLE : HM_FAILED; }

// Borrows the characters of the string without copying, so the string must outlive the view and
// stay unchanged while it is used.
std::u16string_view View(const HmWString& text) { return {text.c_str(), text.size()}; }

} // namespace

// ---- channels ----------------------------------------------------------------------

CHmChannel::CHmChannel() { SetContentType(HM_CONTENT_CHANNEL); }
CHmChannel::CHmChannel(const CHmChannel& other) : CHmContentItem(other), IHmChannel(other) { }
CHmChannel& CHmChannel::operator=(const CHmChannel& other)
{
    CHmContentItem::operator=(other);
    return *this;
}
CHmChannel::~CHmChannel() = default;

int CHmChannel::FillProperty(HncCDSBaseObject* source) { return CopyList(source, kChannelList, std::size(kChannelList)); }

int CHmChannel::GetChannelNum(HmWString* out) { return GetPropertyByName(u"upnp:channelNr", out); }

int CHmChannel::GetChannelName(HmWString* out) { return GetPropertyByName(u"upnp:channelName", out); }

// ---- tuners ------------------------------------------------------------------------

CHmTuner::CHmTuner() { SetContentType(HM_CONTENT_VIDEO_TUNER); }

// Only the resource choice is taken over. Session, proxies and connection id keep their member
// initialisers, so the copy has an empty session id and connection id -1.
CHmTuner::CHmTuner(const CHmTuner& other)
    : CHmContentContainer(other), IHmTuner(other), useResourceIndex_(other.useResourceIndex_)
{
}

CHmTuner& CHmTuner::operator=(const CHmTuner& other)
{
    // Without this test, assigning a tuner to itself would end its own playback.
    if (this == &other) return *this;
    // The proxies stay with the tuner that made them.
    Stop();
    // The old run is closed before the content it was started from is replaced.
    CHmContentContainer::operator=(other);
    useResourceIndex_ = other.useResourceIndex_;
    return *this;
}

// The event registrations hold this object's address, so they have to be withdrawn before its
// members are destroyed.
CHmTuner::~CHmTuner() { Stop(); }

int CHmTuner::FillProperty(HncCDSBaseObject* source) { return CopyList(source, kTunerList, std::size(kTunerList)); }

int CHmTuner::GetNumberOfPropertyByName(const char16_t* name, int* count)
{
    return GetNubmerOfPropertyByName(name, count);
}

int CHmTuner::GetPropertyByNameAndIndex(const char16_t* name, int index, HmWString* value)
{
    // A negative index would turn into a very large unsigned one in the cast below.
    if (index < 0) return HM_FAILED;
    return CHmContentBaseObject::GetPropertyByNameAndIndex(name, static_cast<unsigned>(index), value);
}

// The position of a name in kSystems is the enum value in IHmTuner, so both must keep the same
// order: "BSDigital" is at position 5 and gives kBSDigital. A system that is not in the table
// gives kOther with HM_OK; a missing property is a failure and leaves the output untouched.
int CHmTuner::GetTunerType(int* type)
{
    if (!type) return HM_FAILED;
    HmWString system;
    if (GetPropertyByName(u"av:broadcastSystem", &system) != HM_OK) return HM_FAILED;
    static constexpr std::u16string_view kSystems[] = {u"Terrestrial", u"DigitalTerrestrial", u"CS", u"CS-110",
                                                       u"BS",          u"BSDigital",          u"CATV", u"ExternalInput"};
    *type = kOther;
    // The names are compared whole and differ from one another, so at most one entry matches and
    // the loop needs no early exit.
    for (std::size_t i = 0; i < std::size(kSystems); ++i)
        if (View(system) == kSystems[i]) *type = static_cast<int>(i);
    return HM_OK;
}

int CHmTuner::GetNumberOfChannels(int* count)
{
    unsigned number = 0;
    if (!count || GetCurrentNumberOfChildContents(&number) != HM_OK) return HM_FAILED;
    *count = static_cast<int>(number);
    return HM_OK;
}

// The result is the child object itself, not a copy. A child that is not a CHmChannel also yields
// null, because the cast fails.
int CHmTuner::GetChannelByIndex(int index, IHmChannel** channel)
{
    if (!channel) return HM_FAILED;
    *channel = nullptr;
    CHmContentBaseObject* child = nullptr;
    if (index >= 0 && GetChildContentByIndex(static_cast<unsigned>(index), &child) == HM_OK)
        *channel = dynamic_cast<CHmChannel*>(child);
    return HM_OK;
}

// Accepts only an index of an existing "res" value: with two of them, 0 and 1 pass and 2 is
// refused, keeping the earlier choice. A run already started keeps the address it was given; the
// next Play reads the new index.
int CHmTuner::SetUseResourceIndex(int index)
{
    int count = 0;
    if (GetNubmerOfPropertyByName(u"res", &count) != HM_OK || index < 0 || index >= count) return HM_FAILED;
    useResourceIndex_ = index;
    return HM_OK;
}

int CHmTuner::GetSessionID(HmWString* id)
{
    // The id exists from the StreamingContent step of PlaySteps until Stop erases it, so an empty
    // one means there is no session to report.
    if (!id || sessionId_.size() == 0) return HM_FAILED;
    *id = sessionId_;
    return HM_OK;
}

int CHmTuner::GetConnectionID(int* id)
{
    // -1 stands for no open connection, which is the state before PrepareForConnection succeeds
    // and after Stop.
    if (!id || connectionId_ == -1) return HM_FAILED;
    *id = connectionId_;
    return HM_OK;
}

int CHmTuner::Pause() { return HM_OK; }

// ---- protocolInfo matching ---------------------------------------------------------------

int CHmTuner::_GetFuncIdFromAdditionalInfoOfProtocolInfo(const char16_t* additionalInfo, HmWString* funcId)
{
    if (!additionalInfo || !funcId) return HM_FAILED;
    // Walks the pieces between "&" signs and returns the first match with its prefix:
    // "a=1&func-id=12&b=2" gives "func-id=12".
    std::u16string_view rest(additionalInfo);
    while (!rest.empty()) {
        const std::size_t amp = rest.find(u'&');
        // With no "&" left, amp is npos and substr takes all the remaining text, so the last piece
        // is tested as well.
        const std::u16string_view piece = rest.substr(0, amp);
        if (piece.starts_with(u"func-id=")) {
            funcId->assign(piece.data(), piece.size());
            return HM_OK;
        }
        // This exit is essential: npos + 1 wraps to 0, so the remainder would never shrink and the
        // loop would not end.
        if (amp == std::u16string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return HM_FAILED;
}

// Returns the matching entry whole and unchanged, since PlaySteps hands it to the renderer as the
// protocolInfo of the new connection.
int CHmTuner::RetrieveValidMediaRendererProtocolInfo(const char16_t* list, const char16_t* funcId, HmWString* entry)
{
    if (!list || !funcId || !entry) return HM_FAILED;
    std::vector<HmWString> entries;
    HmSplitEscapedComma(list, entries);
    for (const HmWString& candidate : entries) {
        CHmProtocolInfo info;
        HmWString protocol;
        HmWString format;
        HmWString additional;
        HmWString token;
        // An entry that cannot be parsed is passed over, so one bad entry does not hide a good one
        // after it.
        if (info.SetProtocolInfo(candidate.c_str()) != HM_OK || info.GetProtocolValue(&protocol) != HM_OK ||
            info.GetContentFormatValue(&format) != HM_OK || info.GetAdditionalInfoValue(&additional) != HM_OK)
            continue;
        // Both tokens include the "func-id=" prefix and are compared in full, so "func-id=1" does
        // not match "func-id=12".
        if (View(protocol) == u"internal" && View(format) == u"application/x-av-tuner-content" &&
            _GetFuncIdFromAdditionalInfoOfProtocolInfo(additional.c_str(), &token) == HM_OK &&
            View(token) == std::u16string_view(funcId)) {
            *entry = candidate;
            return HM_OK;
        }
    }
    return HM_FAILED;
}

// Reads the token from the protocolInfo of the chosen resource. It fails when the resource has no
// protocolInfo or its last field has no func-id piece.
int CHmTuner::FuncIdToken(HmWString* token)
{
    HmWString protocolInfo;
    CHmProtocolInfo info;
    HmWString additional;
    if (CHmContentBaseObject::GetPropertyByNameAndIndex(u"res@protocolInfo", static_cast<unsigned>(useResourceIndex_),
                                                        &protocolInfo) != HM_OK ||
        info.SetProtocolInfo(protocolInfo.c_str()) != HM_OK || info.GetAdditionalInfoValue(&additional) != HM_OK)
        return HM_FAILED;
    return _GetFuncIdFromAdditionalInfoOfProtocolInfo(additional.c_str(), token);
}

int CHmTuner::GetNumberOfConnectionAboutOneResourceURL(int, int* count)
{
    if (!count) return HM_FAILED;
    HmWString protocolInfo;
    if (CHmContentBaseObject::GetPropertyByNameAndIndex(u"res@protocolInfo", static_cast<unsigned>(useResourceIndex_),
                                                        &protocolInfo) != HM_OK)
        return HM_FAILED;
    std::u16string_view rest = View(protocolInfo);
    // Skips three colon-ended fields to reach the fourth: "internal:x:y:func-id=5" leaves
    // "func-id=5". Fewer than three colons is a failure.
    for (int colons = 0; colons < 3; ++colons) {
        const std::size_t colon = rest.find(u':');
        if (colon == std::u16string_view::npos) return HM_FAILED;
        rest.remove_prefix(colon + 1);
    }
    if (rest.find(u"func-id=") == std::u16string_view::npos) return HM_FAILED;
    const std::u16string token(rest.substr(0, rest.find_first_of(u"&:")));

    IHmContentServer* server = GetServer();
    HncConnectionManager* proxy = nullptr;
    if (!server || server->GetMediaRendererCMS(&proxy) != HM_OK || !proxy) return HM_FAILED;
    // This proxy is separate from cms_, so counting works on a stopped tuner and does not disturb
    // a running one. The unique_ptr frees it on each return path below.
    std::unique_ptr<HncConnectionManager> owned(proxy);
    HncString ids;
    if (owned->GetCurrentConnectionIDs(&ids) != HNC_OK) return HM_FAILED;
    std::vector<HmWString> list;
    HmSplitEscapedComma(ids.c_str(), list);
    int found = 0;
    for (const HmWString& id : list) {
        const std::string number = Discaro::Text::Utf16ToUtf8(View(id), U'?');
        int rcs = 0;
        int avt = 0;
        int peerId = 0;
        HncString connectionInfo, peer, direction, status;
        // A connection may close between the listing and this query, so one whose details cannot
        // be read is skipped and the count goes on.
        if (owned->GetCurrentConnectionInfo(std::atoi(number.c_str()), &rcs, &avt, &connectionInfo, &peer, &peerId,
                                            &direction, &status) != HNC_OK)
            continue;
        HmWString entry;
        // The protocolInfo of one connection is treated as a one-entry list; only whether it
        // matches counts, and the entry is dropped.
        if (RetrieveValidMediaRendererProtocolInfo(connectionInfo.c_str(), token.c_str(), &entry) == HM_OK) ++found;
    }
    *count = found;
    return HM_OK;
}

// ---- playing ---------------------------------------------------------------------------

int CHmTuner::Play()
{
    // A failed step can leave proxies, an open connection or registrations behind; Stop releases
    // them, so callers need no cleanup of their own.
    const int code = PlaySteps();
    if (code != HM_OK) Stop();
    return code;
}

// Each resource is stored in its member as soon as it is obtained, before the next step can fail,
// because Stop finds what to undo by looking at those members.
int CHmTuner::PlaySteps()
{
    IHmContentServer* server = GetServer();
    HmWString token;
    if (!server || FuncIdToken(&token) != HM_OK) return HM_FAILED;

    HncConnectionManager* cms = nullptr;
    if (server->GetMediaRendererCMS(&cms) != HM_OK || !cms) return HM_FAILED;
    cms_.reset(cms);
    HncString source;
    HncString sink;
    // Only the sink list is searched below, because the renderer is the receiving end of the
    // connection.
    if (const hncStatus status = cms_->GetProtocolInfo(&source, &sink); status != HNC_OK) return RendererCode(status);
    HmWString entry;
    if (RetrieveValidMediaRendererProtocolInfo(sink.c_str(), token.c_str(), &entry) != HM_OK)
        return HM_RENDERER_NO_TUNER_INPUT;

    const auto first = std::chrono::steady_clock::now();
    int connection = -1;
    int instance = 0;
    int rcs = 0;
    hncStatus status;
    // Tries at least once and repeats on every failure status, blocking the calling thread. The
    // time is checked before the pause, so a try that fails at 3950 ms is followed by one more at
    // about 4050 ms.
    while ((status = cms_->PrepareForConnection(entry.c_str(), u"", -1, u"Input", &connection, &instance, &rcs)) !=
               HNC_OK &&
           std::chrono::steady_clock::now() - first < kConnectionRetry)
        std::this_thread::sleep_for(kConnectionRetryPause);
    // Only the status of the last try decides the result.
    switch (status) {
    case HNC_OK: break;
    case HNC_ERR_NO_RESOURCES: return HM_RENDERER_NO_RESOURCES;
    case HNC_ERR_LOCAL_RESTRICTIONS: return HM_RENDERER_RESTRICTED;
    default: return RendererCode(status);
    }
    // Set only after the renderer has accepted, so Stop sends ConnectionComplete just for a
    // connection that was really opened.
    connectionId_ = connection;
    // Stored before the events are registered, because the LastChange handler uses it to pick out
    // the values of this connection's instance.
    instanceId_ = instance;

    HncAVTransport* avt = nullptr;
    if (server->GetMediaRendererAVT(&avt) != HM_OK || !avt) return HM_FAILED;
    avt_.reset(avt);
    HmWString address;
    if (CHmContentBaseObject::GetPropertyByNameAndIndex(u"res", static_cast<unsigned>(useResourceIndex_), &address) !=
        HM_OK)
        return HM_FAILED;
    if (const hncStatus set = avt_->SetAVTransportURI(static_cast<unsigned>(instance), address.c_str(), u"");
        set != HNC_OK)
        return RendererCode(set);
    // Registered before the transport plays, so that the state changes playback causes can be
    // reported. The pointer passed must be a CHmTuner pointer, as the callbacks cast it back to
    // that type.
    if (cms_->RegisterEvent("*", &CHmTuner::CallbackCMGENAEvent, this) != HNC_OK ||
        avt_->RegisterEvent("*", &CHmTuner::CallbackAVTGENAEvent, this) != HNC_OK)
        return HM_FAILED;
    if (StreamingContent(&sessionId_) != HM_OK) return HM_FAILED;
    // "1" is the AVTransport play speed for normal playback.
    if (const hncStatus play = avt_->Play(static_cast<unsigned>(instance), u"1"); play != HNC_OK)
        return RendererCode(play);
    return HM_OK;
}

int CHmTuner::SelectChannel(IHmChannel* channel)
{
    // A failed Play resets avt_ through Stop, so a set proxy means the tuner has been started and
    // the connection can be reused.
    if (!avt_)
        if (const int code = Play(); code != HM_OK) return code;
    HmWString number;
    if (!channel || channel->GetChannelNum(&number) != HM_OK) return HM_FAILED;
    // Changing the channel is a seek on the running instance with the channel number as its
    // target; the connection and the transport address stay as they are.
    const hncStatus status = avt_->Seek(static_cast<unsigned>(instanceId_.load()), u"CHANNEL_FREQ", number.c_str());
    return status == HNC_OK ? HM_OK : RendererCode(status);
}

// Can be called in any state, including twice in a row or after a partly finished PlaySteps.
// Results of the renderer calls are ignored, so an unreachable renderer does not keep the local
// state from being cleared.
int CHmTuner::Stop()
{
    if (avt_) {
        // The transport is stopped first because its instance belongs to the connection that is
        // completed below.
        avt_->Stop(static_cast<unsigned>(instanceId_.load()));
        avt_->UnregisterEvent(nullptr, nullptr);
        avt_.reset();
    }
    if (cms_) {
        // PlaySteps may have failed after creating the proxy but before getting a connection; then
        // there is nothing to complete.
        if (connectionId_ != -1) cms_->ConnectionComplete(connectionId_);
        cms_->UnregisterEvent(nullptr, nullptr);
        cms_.reset();
    }
    StopStreamingContent();
    sessionId_.erase();
    connectionId_ = -1;
    return HM_OK;
}

// ---- channels of the tuner ----------------------------------------------------------------

int CHmTuner::PrepareChannel(HncContentDirectory* proxy)
{
    // Checked before the old children are dropped, so a call that lacks one of these leaves the
    // present channel list alone.
    if (!GetServer() || !proxy || !GetBrowsedMap()) return HM_FAILED;
    ForgetChildren();
    HmWString id;
    if (GetPropertyByName(u"@id", &id) != HM_OK) return HM_FAILED;
    unsigned returned = 0;
    unsigned total = 0;
    unsigned updateId = 0;
    // A start of 0 with a requested count of 0 asks ContentDirectory for all children, and "*" for
    // all their properties.
    if (_Browse(proxy, id.c_str(), u"BrowseDirectChildren", u"*", 0, 0, u"", &returned, &total, &updateId) != HM_OK)
        return HM_FAILED;
    const unsigned count = proxy->GetNumberOfItems();
    for (unsigned i = 0; i < count; ++i) {
        HncCDSBaseObject item;
        HncString childId;
        // A child without an id cannot be listed or stored in the map, so it is skipped and the
        // others are still taken.
        if (proxy->GetItem(i, &item) != HNC_OK || item.GetPropertyValue(u"@id", 0, &childId) != HNC_OK) continue;
        auto* channel = new CHmChannel;
        // The properties have to be copied now, as the item lasts only for this pass of the loop.
        channel->FillProperty(&item);
        const HmWString key(childId.c_str());
        // The tuner keeps only the id. It is listed even when the map refuses the new object
        // below, because the object already held under that id then serves as the child.
        AppendChildId(key);
        channel->SetParent(this);
        channel->SetProtocolVersion(GetProtocolVersion());
        channel->SetServer(GetServer());
        channel->SetBrowsedMap(GetBrowsedMap());
        // An id the map holds keeps its object.
        if (GetBrowsedMap()->AddContent(key.c_str(), channel) != HM_OK) delete channel;
    }
    return HM_OK;
}

// ---- renderer events ---------------------------------------------------------------------

void CHmTuner::Deliver(int kind, const char16_t* value)
{
    // Without a server there is no receiver, and the event is dropped.
    IHmContentServer* server = GetServer();
    if (!server) return;
    HM_SERVER_EVENT_INFO info;
    info.kind = kind;
    info.value = value ? value : u"";
    // The info is a local object, so its address is good only for the duration of this call.
    server->NotifyGENAEvent(&info);
}

void CHmTuner::CallbackCMGENAEvent(void* tuner, const hncNotifiedVariable* variable, unsigned, unsigned long)
{
    // The context is the pointer PlaySteps registered. Casting it straight back is valid only for
    // that exact type: with two base classes, an IHmTuner pointer may hold a different address.
    if (tuner && variable) static_cast<CHmTuner*>(tuner)->_CallbackCMGENAEvent(variable);
}

void CHmTuner::CallbackAVTGENAEvent(void* tuner, const hncNotifiedVariable* variable, unsigned, unsigned long)
{
    if (tuner && variable) static_cast<CHmTuner*>(tuner)->_CallbackAVTGENAEvent(variable);
}

void CHmTuner::_CallbackCMGENAEvent(const hncNotifiedVariable* variable)
{
    // A null name becomes empty and is therefore delivered as HM_EVENT_OTHER.
    const std::u16string_view name = variable->name ? variable->name : u"";
    Deliver(name == u"CurrentConnectionIDs" ? HM_EVENT_CURRENT_CONNECTION_IDS : HM_EVENT_OTHER, variable->value);
}

void CHmTuner::_CallbackAVTGENAEvent(const hncNotifiedVariable* variable)
{
    const std::u16string_view name = variable->name ? variable->name : u"";
    // LastChange packs several variables into one document and is unpacked below; a variable sent
    // on its own is passed on with its value as it came.
    if (name != u"LastChange") {
        Deliver(name == u"X_StreamBufferStatus" ? HM_EVENT_STREAM_BUFFER_STATUS : HM_EVENT_OTHER, variable->value);
        return;
    }
    HncLastChangeStateVariable change;
    // A LastChange that is null or cannot be parsed produces no event at all.
    if (!variable->value || change.Parse(variable->value) != HNC_OK) return;
    const std::string instance = std::to_string(instanceId_.load());
    // Decimal digits and a minus sign have the same codes in UTF-16, so copying character by
    // character is a correct conversion.
    const std::u16string instanceId(instance.begin(), instance.end());
    static constexpr struct {
        const char16_t* name;
        int kind;
    } kVariables[] = {{u"TransportState@val", HM_EVENT_TRANSPORT_STATE},
                      {u"X_CurrentChannelNr@val", HM_EVENT_CURRENT_CHANNEL},
                      {u"AVTransportURI@val", HM_EVENT_TRANSPORT_URI}};
    // Sends one event for each listed variable present for this instance, in table order. A change
    // holding a transport state and a URI gives two events, the state first; values of other
    // instances and variables outside the table are not passed on.
    for (const auto& wanted : kVariables) {
        HncString value;
        if (change.GetStateVariableByInstanceIDVal(instanceId.c_str(), wanted.name, &value) == HNC_OK)
            Deliver(wanted.kind, value.c_str());
    }
}
