#pragma once
// What discovery learnt of a device: its root device (address, hardware
// address, media servers) and the descriptions of the root and its embedded
// devices, including the maker's description fields.
#include "HncTypes.h"

#include <memory>
#include <vector>

namespace Hnc {
struct RootRecord;
struct DeviceModel;
struct ServiceEndpoint;
}

// One service of a description.
class TERVANEUPPC_API HncServiceProperty {
public:
    HncServiceProperty();
    virtual ~HncServiceProperty();
    HncServiceProperty(const HncServiceProperty&);
    HncServiceProperty& operator=(const HncServiceProperty&);

    hncStatus GetServiceType(HncString* out) const;
    hncStatus GetServiceID(HncString* out) const;
    // Reads the service's description (SCPD) and answers HNC_OK when it
    // lists the action; HNC_ERR_FAILED when it does not.
    hncStatus IsActionAvailable(const char* action) const;

    void Assign(const Hnc::ServiceEndpoint& endpoint);

private:
    std::unique_ptr<Hnc::ServiceEndpoint> endpoint_;
};

class TERVANEUPPC_API HncDeviceDescription {
public:
    HncDeviceDescription();
    virtual ~HncDeviceDescription();
    HncDeviceDescription(const HncDeviceDescription&);
    HncDeviceDescription& operator=(const HncDeviceDescription&);

    hncStatus GetUDN(HncString* out) const;
    hncStatus GetFriendlyName(HncString* out) const;
    hncStatus GetDeviceType(HncString* out) const;
    hncStatus GetModelDescription(HncString* out) const;
    hncStatus GetModelName(HncString* out) const;
    // The maker's fields; HNC_ERR_FAILED when the description has none.
    hncStatus GetTervaneAVVersion(HncString* out) const;
    hncStatus GetTervaneMediaTypeCode(HncString* out) const;
    hncStatus GetTervaneModelName(HncString* out) const;
    hncStatus GetTervaneModelVersion(HncString* out) const;
    hncStatus GetTervanePhysicalUnitID(HncString* out) const;
    hncStatus GetTervaneVideoFunctionCode(unsigned* out) const;
    hncStatus GetTervanePhotoFunctionCode(unsigned* out) const;
    hncStatus GetTervaneMusicFunctionCode(unsigned* out) const;

    unsigned GetNumberOfServices() const;
    hncStatus GetServiceProperty(unsigned index, HncServiceProperty* out) const;
    hncStatus GetContentDirectoryProperty(HncServiceProperty* out) const;
    unsigned GetNumberOfEmbeddedDevices() const;
    hncStatus GetEmbeddedDevice(unsigned index, HncDeviceDescription* out) const;

    void Assign(const Hnc::DeviceModel& model);

private:
    hncStatus MakerText(const char* field, HncString* out) const;
    hncStatus MakerNumber(const char* field, unsigned* out) const;
    std::unique_ptr<Hnc::DeviceModel> model_;
};

class TERVANEUPPC_API HncRootDevice {
public:
    enum LocationType { Local = 0, Gateway = 1 };

    HncRootDevice();
    virtual ~HncRootDevice();
    HncRootDevice(const HncRootDevice&);
    HncRootDevice& operator=(const HncRootDevice&);

    // Dotted IPv4 text of the description's address.
    hncStatus GetIPAddress(HncString* out) const;
    // Copies up to *length bytes; *length becomes the address's length
    // (0 when the neighbour table does not know it).
    hncStatus GetHardwareAddress(unsigned char* buffer, unsigned* length) const;
    hncStatus GetLocationType(int* out) const;
    // The media servers among the root and its embedded devices.
    unsigned GetNumberOfMediaServers() const;
    hncStatus GetMediaServerDescription(unsigned index, HncDeviceDescription* out) const;
    // The description of the root or an embedded device by UDN.
    hncStatus GetDeviceDescriptionByID(const char16_t* udn, HncDeviceDescription* out) const;

    void Assign(const Hnc::RootRecord& record);

private:
    std::unique_ptr<Hnc::RootRecord> record_;
};
