/*
 * Gives callers value objects that answer questions about a discovered device from a private copy
 * of its parsed record. HncDeviceManager fills an HncRootDevice through Assign; that object hands
 * out HncDeviceDescription copies of devices in its tree, and those hand out HncServiceProperty
 * copies. Since each object owns its copy, a device that leaves the network later does not change
 * or invalidate what a caller holds. An object that was never assigned answers HNC_ERR_FAILED, or
 * 0 from the counting methods. The getters work from memory, except IsActionAvailable, which makes
 * an HTTP request.
 */
#include "HncDevice.h"

#include "HncInternal.h"

#include <cstdlib>
#include <cstring>

namespace {

bool IsMediaServer(const Hnc::DeviceModel& device)
{
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The version after the last colon is left open: both MediaServer:1 and MediaServer:2 pass.
    return device.deviceType.rfind("urn:schemas-upnp-org:device:MediaServer:", 0) == 0;
}

// Lists a device before its embedded ones, depth first, and this order defines the media server
// index. A root that is no server with two embedded servers gives indexes 0 and 1. The pointers
// lead into the caller's tree and are valid only while that tree is unchanged.
void CollectServers(const Hnc::DeviceModel& device, std::vector<const Hnc::DeviceModel*>& servers)
{
    if (IsMediaServer(device)) servers.push_back(&device);
    for (const Hnc::DeviceModel& embedded : device.embedded) CollectServers(embedded, servers);
}

// Depth first with an exact, case-sensitive comparison; if a UDN occurs twice, the first one met
// wins. The result points into the tree passed in.
const Hnc::DeviceModel* FindByUdn(const Hnc::DeviceModel& device, const std::string& udn)
{
    if (device.udn == udn) return &device;
    for (const Hnc::DeviceModel& embedded : device.embedded)
        if (const Hnc::DeviceModel* found = FindByUdn(embedded, udn)) return found;
    return nullptr;
}

// An empty value is no error here, so a getter for which empty means unknown has to check before
// calling, as GetIPAddress does.
hncStatus Text(const std::string& value, HncString* out)
{
    if (!out) return HNC_ERR_FAILED;
    out->assign(Hnc::ToUtf16(value));
    return HNC_OK;
}

} // namespace

// ---- HncServiceProperty ----------------------------------------------------

HncServiceProperty::HncServiceProperty() = default;
// Defined here rather than in the header, where ServiceEndpoint is only declared: unique_ptr needs
// the complete type to delete it.
HncServiceProperty::~HncServiceProperty() = default;
// A unique_ptr cannot be copied, so the endpoint itself is duplicated; copying an unassigned
// object gives another unassigned one.
HncServiceProperty::HncServiceProperty(const HncServiceProperty& other)
    : endpoint_(other.endpoint_ ? std::make_unique<Hnc::ServiceEndpoint>(*other.endpoint_) : nullptr) { }
HncServiceProperty& HncServiceProperty::operator=(const HncServiceProperty& other)
{
    // The new copy is complete before the old endpoint is released, so a failed allocation leaves
    // this object as it was.
    if (this != &other) endpoint_ = other.endpoint_ ? std::make_unique<Hnc::ServiceEndpoint>(*other.endpoint_) : nullptr;
    return *this;
}

void HncServiceProperty::Assign(const Hnc::ServiceEndpoint& endpoint) { endpoint_ = std::make_unique<Hnc::ServiceEndpoint>(endpoint); }

hncStatus HncServiceProperty::GetServiceType(HncString* out) const
{
    return endpoint_ ? Text(endpoint_->serviceType, out) : HNC_ERR_FAILED;
}

hncStatus HncServiceProperty::GetServiceID(HncString* out) const
{
    return endpoint_ ? Text(endpoint_->serviceId, out) : HNC_ERR_FAILED;
}

// Blocks the caller for an HTTP exchange, and fetches the description anew on each call because
// nothing is kept. HNC_ERR_FAILED can also mean an unassigned object, an empty action name or a
// service without an SCPD address.
hncStatus HncServiceProperty::IsActionAvailable(const char* action) const
{
    if (!endpoint_ || !action || !*action || endpoint_->scpdUrl.empty()) return HNC_ERR_FAILED;
    Hnc::HttpRequest request;
    request.url = endpoint_->scpdUrl;
    // Caps the answer's size, with the same limit that discovery uses for device descriptions.
    request.maxBody = Hnc::CurrentLimits().maxDescriptionBytes;
    Hnc::HttpResponse response;
    if (hncStatus status = Hnc::HttpExchange(request, response); status != HNC_OK) return status;
    if (response.status != 200) return HncStatusFromHttpStatus(response.status);
    std::vector<std::string> actions;
    if (hncStatus status = Hnc::ParseActionNames(response.body, actions); status != HNC_OK) return status;
    for (const std::string& name : actions)
        if (name == action) return HNC_OK;
    return HNC_ERR_FAILED;
}

// ---- HncDeviceDescription --------------------------------------------------

HncDeviceDescription::HncDeviceDescription() = default;
HncDeviceDescription::~HncDeviceDescription() = default;
HncDeviceDescription::HncDeviceDescription(const HncDeviceDescription& other)
    : model_(other.model_ ? std::make_unique<Hnc::DeviceModel>(*other.model_) : nullptr) { }
HncDeviceDescription& HncDeviceDescription::operator=(const HncDeviceDescription& other)
{
    if (this != &other) model_ = other.model_ ? std::make_unique<Hnc::DeviceModel>(*other.model_) : nullptr;
    return *this;
}

// The copy is made before the old model is destroyed, so the argument may lie inside the current
// model. GetEmbeddedDevice relies on this when out is the object it is called on.
void HncDeviceDescription::Assign(const Hnc::DeviceModel& model) { model_ = std::make_unique<Hnc::DeviceModel>(model); }

hncStatus HncDeviceDescription::GetUDN(HncString* out) const { return model_ ? Text(model_->udn, out) : HNC_ERR_FAILED; }
hncStatus HncDeviceDescription::GetFriendlyName(HncString* out) const
{
    return model_ ? Text(model_->friendlyName, out) : HNC_ERR_FAILED;
}
hncStatus HncDeviceDescription::GetDeviceType(HncString* out) const
{
    return model_ ? Text(model_->deviceType, out) : HNC_ERR_FAILED;
}
hncStatus HncDeviceDescription::GetModelDescription(HncString* out) const
{
    return model_ ? Text(model_->modelDescription, out) : HNC_ERR_FAILED;
}
hncStatus HncDeviceDescription::GetModelName(HncString* out) const
{
    return model_ ? Text(model_->modelName, out) : HNC_ERR_FAILED;
}

// A field that is absent fails, while one that is present but empty succeeds with empty text.
hncStatus HncDeviceDescription::MakerText(const char* field, HncString* out) const
{
    if (!model_) return HNC_ERR_FAILED;
    auto it = model_->makerFields.find(field);
    return it == model_->makerFields.end() ? HNC_ERR_FAILED : Text(it->second, out);
}

hncStatus HncDeviceDescription::MakerNumber(const char* field, unsigned* out) const
{
    if (!model_ || !out) return HNC_ERR_FAILED;
    auto it = model_->makerFields.find(field);
    if (it == model_->makerFields.end()) return HNC_ERR_FAILED;
    char* end = nullptr;
    // Base 0 lets the text choose its notation: "16" and "0x10" both give 16, but "010" is octal
    // and gives 8.
    const unsigned long value = std::strtoul(it->second.c_str(), &end, 0);
    // The first test rejects text without any digits, the second rejects leftovers such as the
    // "ab" of "12ab". On these failures *out keeps its old value.
    if (end == it->second.c_str() || *end) return HNC_ERR_FAILED;
    *out = static_cast<unsigned>(value);
    return HNC_OK;
}

hncStatus HncDeviceDescription::GetTervaneAVVersion(HncString* out) const { return MakerText("X_TervaneAVVersion", out); }
hncStatus HncDeviceDescription::GetTervaneMediaTypeCode(HncString* out) const
{
    return MakerText("X_TervaneMediaTypeCode", out);
}
hncStatus HncDeviceDescription::GetTervaneModelName(HncString* out) const { return MakerText("X_TervaneModelName", out); }
hncStatus HncDeviceDescription::GetTervaneModelVersion(HncString* out) const
{
    return MakerText("X_TervaneModelVersion", out);
}
hncStatus HncDeviceDescription::GetTervanePhysicalUnitID(HncString* out) const
{
    return MakerText("X_TervanePhysicalUnitID", out);
}
hncStatus HncDeviceDescription::GetTervaneVideoFunctionCode(unsigned* out) const
{
    return MakerNumber("X_TervaneVideoFunctionCode", out);
}
hncStatus HncDeviceDescription::GetTervanePhotoFunctionCode(unsigned* out) const
{
    return MakerNumber("X_TervanePhotoFunctionCode", out);
}
hncStatus HncDeviceDescription::GetTervaneMusicFunctionCode(unsigned* out) const
{
    return MakerNumber("X_TervaneMusicFunctionCode", out);
}

unsigned HncDeviceDescription::GetNumberOfServices() const
{
    return model_ ? static_cast<unsigned>(model_->services.size()) : 0u;
}

hncStatus HncDeviceDescription::GetServiceProperty(unsigned index, HncServiceProperty* out) const
{
    if (!model_ || !out || index >= model_->services.size()) return HNC_ERR_FAILED;
    out->Assign(model_->services[index]);
    return HNC_OK;
}

// Takes the first match of any version among this device's own services; those of embedded devices
// are not searched.
hncStatus HncDeviceDescription::GetContentDirectoryProperty(HncServiceProperty* out) const
{
    if (!model_ || !out) return HNC_ERR_FAILED;
    for (const Hnc::ServiceEndpoint& service : model_->services)
        if (service.serviceType.rfind("urn:schemas-upnp-org:service:ContentDirectory:", 0) == 0) {
            out->Assign(service);
            return HNC_OK;
        }
    return HNC_ERR_FAILED;
}

// Counts direct children only. Deeper levels are reached by calling GetEmbeddedDevice on each
// child in turn.
unsigned HncDeviceDescription::GetNumberOfEmbeddedDevices() const
{
    return model_ ? static_cast<unsigned>(model_->embedded.size()) : 0u;
}

hncStatus HncDeviceDescription::GetEmbeddedDevice(unsigned index, HncDeviceDescription* out) const
{
    if (!model_ || !out || index >= model_->embedded.size()) return HNC_ERR_FAILED;
    out->Assign(model_->embedded[index]);
    return HNC_OK;
}

// ---- HncRootDevice ---------------------------------------------------------

HncRootDevice::HncRootDevice() = default;
HncRootDevice::~HncRootDevice() = default;
HncRootDevice::HncRootDevice(const HncRootDevice& other)
    : record_(other.record_ ? std::make_unique<Hnc::RootRecord>(*other.record_) : nullptr) { }
HncRootDevice& HncRootDevice::operator=(const HncRootDevice& other)
{
    if (this != &other) record_ = other.record_ ? std::make_unique<Hnc::RootRecord>(*other.record_) : nullptr;
    return *this;
}

void HncRootDevice::Assign(const Hnc::RootRecord& record) { record_ = std::make_unique<Hnc::RootRecord>(record); }

hncStatus HncRootDevice::GetIPAddress(HncString* out) const
{
    if (!record_ || record_->ipv4.empty()) return HNC_ERR_FAILED;
    return Text(record_->ipv4, out);
}

// A null buffer just asks for the length.
hncStatus HncRootDevice::GetHardwareAddress(unsigned char* buffer, unsigned* length) const
{
    if (!record_ || !length) return HNC_ERR_FAILED;
    const std::size_t n = record_->hardwareAddress.size();
    // With a 6-byte address and *length 4, four bytes are copied and *length becomes 6, which
    // tells the caller that the copy was cut short.
    if (buffer && n) std::memcpy(buffer, record_->hardwareAddress.data(), std::min<std::size_t>(n, *length));
    *length = static_cast<unsigned>(n);
    return HNC_OK;
}

hncStatus HncRootDevice::GetLocationType(int* out) const
{
    if (!record_ || !out) return HNC_ERR_FAILED;
    *out = Local;
    return HNC_OK;
}

unsigned HncRootDevice::GetNumberOfMediaServers() const
{
    if (!record_) return 0;
    std::vector<const Hnc::DeviceModel*> servers;
    CollectServers(record_->device, servers);
    return static_cast<unsigned>(servers.size());
}

// Repeats the walk of GetNumberOfMediaServers, so indexes from 0 to that count minus 1 are valid
// until the object is assigned again.
hncStatus HncRootDevice::GetMediaServerDescription(unsigned index, HncDeviceDescription* out) const
{
    if (!record_ || !out) return HNC_ERR_FAILED;
    std::vector<const Hnc::DeviceModel*> servers;
    CollectServers(record_->device, servers);
    if (index >= servers.size()) return HNC_ERR_FAILED;
    out->Assign(*servers[index]);
    return HNC_OK;
}

// Searches the whole tree, root included, whether or not the device is a media server.
hncStatus HncRootDevice::GetDeviceDescriptionByID(const char16_t* udn, HncDeviceDescription* out) const
{
    if (!record_ || !udn || !out) return HNC_ERR_FAILED;
    const Hnc::DeviceModel* device = FindByUdn(record_->device, Hnc::ToUtf8(udn));
    if (!device) return HNC_ERR_FAILED;
    out->Assign(*device);
    return HNC_OK;
}
