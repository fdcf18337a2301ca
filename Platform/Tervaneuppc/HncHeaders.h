#pragma once
// Header values sent with every HTTP request of the layer (SOAP, GET, POST,
// SUBSCRIBE, description fetches): "X-AV-Client-Info" and
// "X-AV-Physical-Unit-Info". A header line ("Name: value\r\n") may not pass
// 128 characters; a longer value is refused with HNC_ERR_HEADER_TOO_LONG
// and the previous one stays.
#include "HncTypes.h"

class TERVANEUPPC_API HncAVVersion {
public:
    static HncAVVersion* GetInstance();
    // UTF-16 value, sent as UTF-8.
    hncStatus SetHeaderValue(const char16_t* value);

private:
    HncAVVersion() = default;
};

class TERVANEUPPC_API HncAVPhysicalUnitInfo {
public:
    static HncAVPhysicalUnitInfo* GetInstance();
    // Sent as pa="NAME", or pa="NAME";pl="VALUE" when a value is given.
    hncStatus SetHeaderValue(const char16_t* name, const char16_t* value);

private:
    HncAVPhysicalUnitInfo() = default;
};
