/*
 * Searches for devices and hands each usable one to the media-server managers that should list it.
 * The discovery library calls DeviceNotifyCallback, which turns a message into a queued record; a
 * single change thread empties the queues and calls the managers. InitializeForMedia makes the
 * managers, mapLock_ guards their map, and they live until the destructor. A device reaches only
 * managers that exist when it is routed, so the wanted types are initialised before
 * StartDiscovery. The other methods pass header values, gateway and proxy settings on to the
 * underlying library.
 */
#include "HmDeviceManager.h"

#include "HmMediaServerManager.h"

#include "Events/WinEvent.h"
#include "Tervaneuppc/HncDevice.h"
#include "Tervaneuppc/HncDeviceManager.h"

#include <algorithm>
#include "Tervaneuppc/HncHeaders.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

namespace {

CHmDeviceManager* g_instance = nullptr;

constexpr std::size_t kHeaderLineLimit = 128;
constexpr char16_t kHeaderName[] = u"X-AV-Client-Info: ";

std::wstring Wide(std::u16string_view text)
{
    return std::wstring(text.begin(), text.end());
}

// What the C library's integer parse reads at the start of the text.
long LeadingInteger(std::u16string_view text)
{
    // Text without leading digits gives 0, and whatever follows the digits is ignored: "12abc"
    // gives 12.
    return std::wcstol(Wide(text).c_str(), nullptr, 10);
}

std::u16string Text(const HncString& text)
{
    return text.str();
}

} // namespace

// ---- rules -------------------------------------------------------------------

HmWString HmBuildClientInfo(const char16_t* av, const char16_t* hn, const char16_t* cn, const char16_t* mn,
                            const char16_t* mv)
{
    auto field = [](const char16_t* text) { return std::u16string(text ? text : u""); };
    std::u16string value = u"av=" + field(av) + u";";
    if (HmIsAscii(hn ? hn : u"")) value += u"hn=\"" + field(hn) + u"\";";
    value += u"cn=\"" + field(cn) + u"\";";
    value += u"mn=\"" + field(mn) + u"\";";
    value += u"mv=\"" + field(mv) + u"\"";
    return HmWString(value.c_str());
}

bool HmShortenClientInfo(const HmWString& value, const char16_t* hn, HmWString* out)
{
    std::u16string host(hn ? hn : u"");
    std::u16string text(value.c_str(), value.size());
    // The header name with its colon and space takes 18 characters and CR LF takes 2, so a value
    // of up to 108 characters needs no cut.
    std::size_t line = std::char_traits<char16_t>::length(kHeaderName) + text.size() + 2;
    if (line <= kHeaderLineLimit || host.empty() || !HmIsAscii(host.c_str())) return false;
    std::size_t excess = line - kHeaderLineLimit;
    std::size_t at = text.find(host);
    // At least one character of the host must stay. A value of 113 characters makes a line of 133,
    // an excess of 5, so a host of 12 characters keeps its first 7.
    if (excess >= host.size() || at == std::u16string::npos) return false;
    text.replace(at, host.size(), host.substr(0, host.size() - excess));
    *out = text.c_str();
    return true;
}

int HmClassifyThirdGeneration(const char16_t* avVersions)
{
    std::vector<HmWString> pieces;
    HmSplitEscapedComma(avVersions ? avVersions : u"", pieces);
    for (const HmWString& piece : pieces) {
        std::wstring wide = Wide(std::u16string_view(piece.c_str(), piece.size()));
        wchar_t* end = nullptr;
        double version = std::wcstod(wide.c_str(), &end);
        // One matching piece is enough: pieces 1.0 and 2.1 give 2, while 3.0 alone gives 0. A
        // piece without a number leaves end at its start and is passed over.
        if (end != wide.c_str() && version >= 2.0 && version < 3.0) return 2;
    }
    return 0;
}

// For "av:1.0:7:x" the dot is at 4 and the next colons at 6 and 8; the text before the dot reads
// as 1 and the code between the colons is 7. The code is written only on a match.
bool HmClassifySecondGeneration(const char16_t* modelDescription, unsigned* mediaTypeCode)
{
    std::u16string_view text(modelDescription ? modelDescription : u"");
    if (text.substr(0, 3) != u"av:") return false;
    std::size_t dot = text.find(u'.');
    if (dot == std::u16string_view::npos || LeadingInteger(text.substr(3, dot - 3)) != 1) return false;
    std::size_t second = text.find(u':', 3);
    // The dot has to lie inside the version field, so "av:1:7.0:x" is refused.
    if (second == std::u16string_view::npos || dot > second) return false;
    std::size_t third = text.find(u':', second + 1);
    if (third == std::u16string_view::npos) return false;
    if (mediaTypeCode)
        *mediaTypeCode = static_cast<unsigned>(LeadingInteger(text.substr(second + 1, third - second - 1)));
    return true;
}

int HmGatewayStatusToCode(int status)
{
    static constexpr struct {
        int status;
        int code;
    } kTable[] = {{0, 0},     {21, 9},   {190, 26}, {207, 40}, {208, 27}, {209, 28}, {210, 29}, {211, 30},
                  {212, 31},  {213, 32}, {214, 33}, {215, 34}, {216, 35}, {217, 36}, {218, 37}, {219, 38},
                  {220, 39},  {221, 41}, {222, 42}, {223, 43}, {224, 44}, {225, 45}, {227, 46}, {234, 21},
                  {235, 25},  {236, 22}, {237, 23}, {238, 24}};
    // Status 209 gives 28; a status without a row, such as 226, gives 1.
    for (const auto& row : kTable)
        if (row.status == status) return row.code;
    return 1;
}

// ---- the singleton ---------------------------------------------------------------

int IHmDeviceManager::CreateDeviceManager(IHmDeviceManager** out)
{
    if (!out) return HM_FAILED;
    if (!g_instance) {
        // When construction throws, *out becomes null while the result is still HM_OK, so callers
        // test the pointer.
        try {
            g_instance = new CHmDeviceManager;
        } catch (...) {
            g_instance = nullptr;
        }
    }
    *out = g_instance;
    return HM_OK;
}

// The argument is not looked at: the one instance is deleted whichever pointer is passed.
int IHmDeviceManager::DeleteDeviceManager(const IHmDeviceManager*)
{
    delete g_instance;
    g_instance = nullptr;
    return HM_OK;
}

CHmDeviceManager::CHmDeviceManager()
{
    devices_ = HncDeviceManager::GetInstance();
    gateway_ = HncGatewayConnectionManager::GetInstance();
    // The wake event resets itself when a wait takes it, while the stop event stays set. Several
    // wakes can merge into one, which is why the thread empties both queues each time.
    wakeEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Started last, once the events and members it uses exist. Without both events there is no
    // thread, and the two Queue methods drop what they are given.
    if (wakeEvent_ && stopEvent_) changeThread_ = std::thread([this] { ChangeDeviceThread(); });
}

// The order matters: the callback and the search go first, then the thread is joined, because it
// uses the events and managers that are released after it.
CHmDeviceManager::~CHmDeviceManager()
{
    SetCallbackFuncForConnectAppGW(nullptr, nullptr);
    if (devices_) devices_->CancelAsyncGetDeviceList();
    if (changeThread_.joinable()) {
        SetEvent(stopEvent_);
        changeThread_.join();
    }
    if (wakeEvent_) CloseHandle(wakeEvent_);
    if (stopEvent_) CloseHandle(stopEvent_);
    {
        std::lock_guard lock(mapLock_);
        for (auto& [type, manager] : managers_) delete manager;
        managers_.clear();
    }
    if (devices_) HncDeviceManager::RemoveInstance();
}

// ---- interface -----------------------------------------------------------------

int CHmDeviceManager::SetApplicationData(const char16_t* av, const char16_t* hn, const char16_t* cn,
                                         const char16_t* mn, const char16_t* mv)
{
    HmWString value = HmBuildClientInfo(av, hn, cn, mn, mv);
    bool asciiHost = HmIsAscii(hn ? hn : u"");
    if (HncAVPhysicalUnitInfo* unit = HncAVPhysicalUnitInfo::GetInstance()) {
        if (asciiHost) unit->SetHeaderValue(hn ? hn : u"", nullptr);
        else unit->SetHeaderValue(u"Pylo", hn);
    }
    HncAVVersion* version = HncAVVersion::GetInstance();
    if (!version) return HM_FAILED;
    hncStatus status = version->SetHeaderValue(value.c_str());
    if (status == HNC_OK) return HM_OK;
    // Only a refusal for length is tried again, with a shorter host name. When cutting the host
    // cannot help, the call still reports success.
    if (status != HNC_ERR_HEADER_TOO_LONG) return HM_FAILED;
    HmWString shorter;
    if (!HmShortenClientInfo(value, hn, &shorter)) return HM_OK;
    return version->SetHeaderValue(shorter.c_str()) == HNC_OK ? HM_OK : HM_FAILED;
}

int CHmDeviceManager::InitializeForMedia(HmMediaType type)
{
    std::lock_guard lock(mapLock_);
    // A type keeps its first manager, so pointers already handed out stay valid.
    if (managers_.count(type)) return HM_ALREADY_INITIALISED;
    managers_[type] = new CHmMediaServerManager(type);
    return HM_OK;
}

int CHmDeviceManager::StartDiscovery()
{
    if (!devices_) return HM_DISCOVERY_NOT_STARTED;
    // The old search is cancelled and the lists are cleared before the new search starts; clearing
    // later could wipe its first results.
    devices_->CancelAsyncGetDeviceList();
    {
        std::lock_guard lock(mapLock_);
        for (auto& [type, manager] : managers_) manager->ClearServer();
    }
    int kind = mode_ == 1 ? HncDeviceManager::ThroughGateway : HncDeviceManager::LocalNetwork;
    if (devices_->AsyncGetDeviceList(&CHmDeviceManager::DeviceNotifyCallback, this, kind) != HNC_OK)
        return HM_DISCOVERY_NOT_STARTED;
    return HM_OK;
}

int CHmDeviceManager::ContinueDiscovery()
{
    if (devices_) devices_->AsyncGetNewLocalDeviceList();
    return HM_OK;
}

// The caller holds mapLock_. Null means that the type was not initialised.
CHmMediaServerManager* CHmDeviceManager::Manager(int type)
{
    auto found = managers_.find(type);
    return found == managers_.end() ? nullptr : found->second;
}

int CHmDeviceManager::GetMediaServerManagerByType(HmMediaType type, IHmMediaServerManager** out)
{
    std::lock_guard lock(mapLock_);
    CHmMediaServerManager* manager = Manager(type);
    if (!manager) return HM_NO_SUCH_MANAGER;
    if (out) *out = manager;
    return HM_OK;
}

int CHmDeviceManager::HeartBeatServer(HmMediaType type, const char16_t* udn)
{
    CHmMediaServerManager* manager = nullptr;
    {
        std::lock_guard lock(mapLock_);
        manager = Manager(type);
    }
    if (!manager) return HM_NO_SUCH_MANAGER;
    // Called without mapLock_, so a slow server does not hold up routing. The pointer stays valid
    // because managers are deleted only in the destructor.
    return manager->HeartBeatServer(udn);
}

// The search is cancelled even when the change then fails, and mode_ follows only a mode the
// gateway accepted. Nothing is restarted here; the next StartDiscovery reads mode_.
int CHmDeviceManager::EnterMode(int mode)
{
    if (devices_) devices_->CancelAsyncGetDeviceList();
    if (!gateway_ || gateway_->SetMode(mode) != HNC_OK) return HM_FAILED;
    mode_ = mode;
    return HM_OK;
}

int CHmDeviceManager::EnterMobileMode()
{
    return EnterMode(1);
}

int CHmDeviceManager::EnterLocalMode()
{
    return EnterMode(0);
}

// The lock is also held while the callback runs. The old callback is therefore no longer running
// when this returns, and a callback must not call this method itself, since it would wait for its
// own lock.
int CHmDeviceManager::SetCallbackFuncForConnectAppGW(HmConnectAppGWFunc fn, void* userData)
{
    std::lock_guard lock(gatewayLock_);
    gatewayFn_ = fn;
    gatewayUserData_ = userData;
    return HM_OK;
}

int CHmDeviceManager::GetLocationMode(int* out)
{
    if (!out) return HM_FAILED;
    *out = mode_;
    return HM_OK;
}

int CHmDeviceManager::SetGateway(const char16_t* address)
{
    return gateway_ && gateway_->SetGatewayAddress(address) == HNC_OK ? 0 : -1;
}

// The result tells which step failed: -1 the address or a missing gateway, -2 the user id, -3 the
// password. Earlier steps are not undone.
int CHmDeviceManager::SetProxyByID(const char16_t* address, const char16_t* userId, const char16_t* password)
{
    if (!gateway_ || gateway_->SetProxyAddress(address) != HNC_OK) return -1;
    if (gateway_->SetProxyUserID(userId) != HNC_OK) return -2;
    if (gateway_->SetProxyPassword(password) != HNC_OK) return -3;
    return 0;
}

// ---- discovery ---------------------------------------------------------------------

void CHmDeviceManager::DeviceNotifyCallback(void* context, int message, const char16_t* udn, int status)
{
    auto* self = static_cast<CHmDeviceManager*>(context);
    std::lock_guard lock(self->discoveryLock_);
    switch (message) {
    case HncDeviceManager::DeviceGone:
        if (udn) self->QueueRemovedDevice(udn);
        break;
    case HncDeviceManager::GatewayStatus: {
        std::lock_guard gateway(self->gatewayLock_);
        if (self->gatewayFn_) self->gatewayFn_(self->gatewayUserData_, HmGatewayStatusToCode(status));
        break;
    }
    case HncDeviceManager::DeviceFound:
        if (udn) self->OnDeviceFound(udn);
        break;
    }
}

// Nothing is queued when the root device or its description cannot be had, or when it has no media
// server. The address, hardware address and maker's fields are optional and otherwise keep their
// defaults.
void CHmDeviceManager::OnDeviceFound(const char16_t* udn)
{
    __INTERNAL_DEVICE_INFO device;
    device.udn = udn;
    HncRootDevice root;
    if (!devices_ || devices_->GetRootDeviceByID(udn, &root) != HNC_OK) return;
    HncString text;
    if (root.GetIPAddress(&text) == HNC_OK) {
        std::string dotted(text.str().begin(), text.str().end());
        inet_pton(AF_INET, dotted.c_str(), &device.address);
    }
    // Passed in as the room available and read back as the length; the clamp keeps the stored
    // length within the array.
    unsigned length = sizeof(device.hardwareAddress);
    if (root.GetHardwareAddress(device.hardwareAddress, &length) == HNC_OK)
        device.hardwareAddressLength = std::min<unsigned>(length, sizeof(device.hardwareAddress));
    HncDeviceDescription description;
    if (root.GetDeviceDescriptionByID(udn, &description) != HNC_OK) return;
    if (root.GetNumberOfMediaServers() == 0) return;

    HncString avVersion;
    if (description.GetTervaneAVVersion(&avVersion) == HNC_OK) {
        device.avVersion = avVersion.c_str();
        if (description.GetTervaneMediaTypeCode(&text) == HNC_OK)
            device.mediaTypeCode = static_cast<unsigned>(LeadingInteger(Text(text)));
        if (description.GetTervaneModelName(&text) == HNC_OK) device.modelName = text.c_str();
        if (description.GetTervaneModelVersion(&text) == HNC_OK) device.modelVersion = text.c_str();
        if (description.GetTervanePhysicalUnitID(&text) == HNC_OK) device.physicalUnitId = text.c_str();
        description.GetTervaneVideoFunctionCode(&device.videoFunctionCode);
        description.GetTervanePhotoFunctionCode(&device.photoFunctionCode);
        description.GetTervaneMusicFunctionCode(&device.musicFunctionCode);
        device.protocolVersion = HmClassifyThirdGeneration(avVersion.c_str());
    }
    // The model description is the fallback, and its code replaces one read above. A device that
    // matches neither rule keeps version 0 and is still queued.
    if (device.protocolVersion == 0) {
        unsigned code = 0;
        if (description.GetModelDescription(&text) == HNC_OK && HmClassifySecondGeneration(text.c_str(), &code)) {
            device.mediaTypeCode = code;
            device.protocolVersion = 1;
        }
    }
    QueueAddedDevice(device);
}

void CHmDeviceManager::QueueAddedDevice(const __INTERNAL_DEVICE_INFO& device)
{
    if (!changeThread_.joinable()) return;
    {
        std::lock_guard lock(addedLock_);
        added_.push_back(device);
    }
    SetEvent(wakeEvent_);
}

void CHmDeviceManager::QueueRemovedDevice(const char16_t* udn)
{
    if (!changeThread_.joinable()) return;
    {
        std::lock_guard lock(removedLock_);
        removed_.emplace_back(udn);
    }
    SetEvent(wakeEvent_);
}

// Generations 1 and 2 go by the bits of mediaTypeCode, so a device with none of the three bits
// reaches no manager, not even the live one. Version 0 goes to every existing manager, the live
// one only when bit 0x20 of the video function code is set.
void CHmDeviceManager::Route(const __INTERNAL_DEVICE_INFO& device)
{
    bool live = (device.videoFunctionCode & 0x20) != 0;
    if (device.protocolVersion == 1 || device.protocolVersion == 2) {
        for (int type : {HM_MEDIA_MUSIC, HM_MEDIA_PHOTO, HM_MEDIA_VIDEO}) {
            if (!(device.mediaTypeCode & static_cast<unsigned>(type))) continue;
            std::lock_guard lock(mapLock_);
            if (CHmMediaServerManager* manager = Manager(type)) manager->AddDevice(&device);
            if (live)
                if (CHmMediaServerManager* manager = Manager(HM_MEDIA_LIVE_VIDEO)) manager->AddDevice(&device);
        }
        return;
    }
    std::lock_guard lock(mapLock_);
    for (auto& [type, manager] : managers_)
        if (type != HM_MEDIA_LIVE_VIDEO || live) manager->AddDevice(&device);
}

void CHmDeviceManager::ChangeDeviceThread()
{
    HANDLE events[2] = {stopEvent_, wakeEvent_};
    for (;;) {
        // The stop event is first in the array, so it wins when both are set, and records still
        // queued are then dropped. A failed wait ends the thread too.
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
        for (;;) {
            __INTERNAL_DEVICE_INFO device;
            {
                // Locked just to take one record, so discovery can queue more while Route works.
                std::lock_guard lock(addedLock_);
                if (added_.empty()) break;
                device = added_.front();
                added_.pop_front();
            }
            Route(device);
        }
        // Removals follow the queued additions, so a device found and then lost between two wakes
        // ends up removed.
        for (;;) {
            HmWString udn;
            {
                std::lock_guard lock(removedLock_);
                if (removed_.empty()) break;
                udn = removed_.front();
                removed_.pop_front();
            }
            if (udn.size() == 0) continue;
            std::lock_guard lock(mapLock_);
            for (auto& [type, manager] : managers_) manager->RemoveDevice(udn.c_str());
        }
    }
}
