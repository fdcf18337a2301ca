#pragma once
// The texts that describe a resource: a UPnP protocolInfo (four fields
// split at ":") and a MIME type (type/subtype and parameters).
#include "HmTypes.h"

#include <map>

class NESTORA_API CHmMIMEType {
public:
    CHmMIMEType() = default;
    CHmMIMEType(const CHmMIMEType&) = default;
    CHmMIMEType& operator=(const CHmMIMEType&) = default;
    virtual ~CHmMIMEType() = default;

    // 0 or 1. A failed parse keeps what it wrote (the type/subtype part and
    // the parameters stored before the fault), not the whole text or flag.
    int SetMIMEType(const char16_t* text);
    int GetMIMEType(HmWString* out) const;
    int GetTopLevelAndSubType(HmWString* out) const;
    int GetTopLevelType(HmWString* out) const;
    int GetSubType(HmWString* out) const;
    int GetNumberOfParameter(unsigned* out) const;
    int GetParameterName(unsigned* capacity, HmWString* names) const;
    int GetParameterValueByParameterName(const char16_t* name, HmWString* out) const;
    int CompareTopLevelAndSubType(const char16_t* text, bool* out) const;

private:
    struct Less {
        bool operator()(const HmWString& a, const HmWString& b) const { return a < b; }
    };
    bool set_ = false;
    HmWString whole_;
    HmWString typeAndSubtype_;
    std::map<HmWString, HmWString, Less> parameters_;
};

class NESTORA_API CHmProtocolInfo {
public:
    CHmProtocolInfo() = default;
    CHmProtocolInfo(const CHmProtocolInfo&) = default;
    CHmProtocolInfo& operator=(const CHmProtocolInfo&) = default;
    virtual ~CHmProtocolInfo() = default;

    // 0 or 1; the set flag is true afterwards either way.
    int SetProtocolInfo(const char16_t* text);
    int GetProtocolValue(HmWString* out) const;
    int GetNetworkValue(HmWString* out) const;
    int GetContentFormatValue(HmWString* out) const;
    int GetAdditionalInfoValue(HmWString* out) const;
    // The content format when the protocol is exactly "http-get".
    int GetMIMETypeValue(HmWString* out) const;
    int GetMIMETypeValue(CHmMIMEType* out) const;

private:
    int Field(const HmWString& field, HmWString* out) const;
    bool set_ = false;
    HmWString protocol_;
    HmWString network_;
    HmWString contentFormat_;
    HmWString additionalInfo_;
};
