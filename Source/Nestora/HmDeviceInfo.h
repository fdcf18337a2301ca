#pragma once
// What the device search learnt of one device, as the device manager
// queues it and the media-server manager of its kind adds it.
#include <netinet/in.h>

#include "HmTypes.h"

// One discovered device.
struct NESTORA_API __INTERNAL_DEVICE_INFO {
    HmWString udn;
    int protocolVersion = 0;
    unsigned mediaTypeCode = 0;
    HmWString avVersion;
    HmWString modelName;
    HmWString modelVersion;
    HmWString physicalUnitId;
    unsigned videoFunctionCode = 0;
    unsigned musicFunctionCode = 0;
    unsigned photoFunctionCode = 0;
    HmWString reserved1;
    HmWString reserved2;
    in_addr address{};
    unsigned char hardwareAddress[20] = {};
    unsigned hardwareAddressLength = 0;
};
