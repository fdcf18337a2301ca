// The live side of a media server: the media renderer embedded in its
// device, proxies of the renderer's services for the tuners, and the tuners
// themselves, found once at activation.
#include "HmMediaServer.h"
#include "HmTuner.h"

#include "Tervaneuppc/HncAVServices.h"
#include "Tervaneuppc/HncCDSBaseObject.h"
#include "Tervaneuppc/HncContentDirectory.h"
#include "Tervaneuppc/HncDeviceManager.h"

#include <memory>
#include <string_view>

namespace {

// Matches containers of the function class or a class derived from it that have a resource whose
// protocolInfo contains func-id. PrepareLive makes one tuner from each match it can read.
constexpr char16_t kTunerCriteria[] =
    u"upnp:class derivedfrom \"object.container.function\" and res@protocolInfo contains \"func-id\"";

// "urn:schemas-upnp-org:service:NAME:1" → NAME.
std::u16string_view ServiceTypeName(std::u16string_view type)
{
    // Steps over three colons and returns what lies before the fourth, or the rest when there is
    // no fourth. In the example above the colons are at 3, 20 and 28, so the name starts at 29.
    // With fewer than three colons the result is empty. The view points into the caller's text.
    std::size_t start = 0;
    for (int field = 0; field < 3; ++field) {
        const std::size_t colon = type.find(u':', start);
        if (colon == std::u16string_view::npos) return {};
        start = colon + 1;
    }
    return type.substr(start, type.find(u':', start) - start);
}

} // namespace

int CHmMediaServer::GetNumberOfTuners(int* out)
{
    if (!out) return HM_FAILED;
    std::lock_guard lock(liveLock_);
    *out = static_cast<int>(tuners_.size());
    return HM_OK;
}

// The server keeps ownership of the tuner. DeleteTuners, which PrepareLive also calls, makes the
// pointer invalid, so it must not be kept across an activation.
int CHmMediaServer::GetTunerByIndex(int index, IHmTuner** out)
{
    if (!out) return HM_FAILED;
    std::lock_guard lock(liveLock_);
    if (index < 0 || static_cast<std::size_t>(index) >= tuners_.size()) return HM_FAILED;
    *out = tuners_[static_cast<std::size_t>(index)];
    return HM_OK;
}

// The list is emptied under the lock and the tuners are deleted after it is released. Nobody can
// fetch a tuner that is being destroyed, and no destructor runs while liveLock_ is held.
void CHmMediaServer::DeleteTuners()
{
    std::vector<CHmTuner*> tuners;
    {
        std::lock_guard lock(liveLock_);
        tuners.swap(tuners_);
    }
    for (CHmTuner* tuner : tuners) delete tuner;
}

// Works on a copy of renderer_, so liveLock_ is not held during the queries. The first service
// whose type name matches wins, whatever its version. HM_OK with an empty serviceId means that the
// renderer lists no such service.
int CHmMediaServer::RendererServiceId(const char16_t* typeName, HncString* udn, HncString* serviceId)
{
    HncDeviceDescription renderer;
    {
        std::lock_guard lock(liveLock_);
        renderer = renderer_;
    }
    if (renderer.GetUDN(udn) != HNC_OK) return HM_FAILED;
    *serviceId = HncString();
    const unsigned count = renderer.GetNumberOfServices();
    for (unsigned i = 0; i < count; ++i) {
        HncServiceProperty service;
        HncString type;
        if (renderer.GetServiceProperty(i, &service) != HNC_OK || service.GetServiceType(&type) != HNC_OK)
            return HM_FAILED;
        if (ServiceTypeName(std::u16string_view(type.c_str())) == std::u16string_view(typeName))
            return service.GetServiceID(serviceId) == HNC_OK ? HM_OK : HM_FAILED;
    }
    return HM_OK;
}

// Each call creates a new proxy, which the caller owns and must delete.
int CHmMediaServer::GetMediaRendererCMS(HncConnectionManager** out)
{
    HncString udn;
    HncString serviceId;
    if (!out || RendererServiceId(u"ConnectionManager", &udn, &serviceId) != HM_OK) return HM_FAILED;
    *out = new HncConnectionManager(udn.c_str(), serviceId.c_str());
    return HM_OK;
}

// As GetMediaRendererCMS, but for the transport service; this proxy too belongs to the caller.
int CHmMediaServer::GetMediaRendererAVT(HncAVTransport** out)
{
    HncString udn;
    HncString serviceId;
    if (!out || RendererServiceId(u"AVTransport", &udn, &serviceId) != HM_OK) return HM_FAILED;
    *out = new HncAVTransport(udn.c_str(), serviceId.c_str());
    return HM_OK;
}

// Finds the embedded renderer first, then the tuners. Returns -1 when an embedded device cannot be
// read, -2 when none is a renderer, 3 when there are no tuners, and the failing call's code when
// no content directory can be had. A renderer already found stays stored even if the tuner search
// then fails.
int CHmMediaServer::PrepareLive()
{
    // A second activation finds the tuners again instead of adding them twice.
    DeleteTuners();
    HncDeviceManager* devices = HncDeviceManager::GetInstance();
    HmWString udn;
    {
        std::lock_guard lock(identityLock_);
        udn = deviceUdn_.size() ? deviceUdn_ : udn_;
    }
    HncRootDevice root;
    HncDeviceDescription server;
    if (!devices || udn.size() == 0 || devices->GetRootDeviceByID(udn.c_str(), &root) != HNC_OK ||
        root.GetMediaServerDescription(0, &server) != HNC_OK)
        return HM_FAILED;
    const unsigned embedded = server.GetNumberOfEmbeddedDevices();
    bool found = false;
    for (unsigned i = 0; i < embedded && !found; ++i) {
        HncDeviceDescription device;
        HncString type;
        if (server.GetEmbeddedDevice(i, &device) != HNC_OK || device.GetDeviceType(&type) != HNC_OK) return -1;
        if (std::u16string_view(type.c_str()).find(u"MediaRenderer") != std::u16string_view::npos) {
            std::lock_guard lock(liveLock_);
            renderer_ = device;
            found = true;
        }
    }
    if (!found) return -2;

    HncContentDirectory* proxy = nullptr;
    if (const int code = GetNewContentDirectory(&proxy); code != HM_OK) return code;
    // The proxy is deleted when this function returns, so a tuner may use it during PrepareChannel
    // but must not hold on to it.
    std::unique_ptr<HncContentDirectory> owned(proxy);
    unsigned returned = 0;
    unsigned total = 0;
    if (Search(proxy, kTunerCriteria, u"*", 0, 0, u"", &returned, &total) != HM_OK) return HM_FAILED;
    const unsigned containers = proxy->GetNumberOfContainers();
    int version = 0;
    GetProtocolVersion(&version);
    std::vector<CHmTuner*> tuners;
    for (unsigned i = 0; i < containers; ++i) {
        HncCDSBaseObject container;
        // A container that cannot be read is left out, so there may be fewer tuners than
        // containers.
        if (proxy->GetContainer(i, &container) != HNC_OK) continue;
        auto* tuner = new CHmTuner;
        tuner->FillProperty(&container);
        tuner->SetServer(this);
        tuner->SetBrowsedMap(browsed_);
        tuner->SetProtocolVersion(version);
        tuners.push_back(tuner);
    }
    // Each tuner browses its channels with the same proxy.
    for (CHmTuner* tuner : tuners) tuner->PrepareChannel(proxy);
    // The tuners are published only now, with their channels prepared, so GetTunerByIndex cannot
    // return a half-built one.
    std::lock_guard lock(liveLock_);
    tuners_ = std::move(tuners);
    return tuners_.empty() ? 3 : HM_OK;
}
