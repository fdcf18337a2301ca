/*
 * Declares two request classes built on HncService and one value class holding decoded event text.
 * The proxies add no data members: answers go straight into the caller's output pointers, and the
 * returned status tells whether those may be read. The event class is not linked to them; the
 * caller hands it the text and then asks for single variables.
 */
#pragma once
// Proxies of a media renderer's ConnectionManager and AVTransport services,
// and the reader of AVTransport's evented "LastChange".
#include "HncService.h"

#include <map>
#include <memory>

class TERVANEUPPC_API HncConnectionManager : public HncService {
public:
    HncConnectionManager(const char16_t* udn, const char16_t* serviceId);
    ~HncConnectionManager() override;

    hncStatus GetProtocolInfo(HncString* source, HncString* sink);
    // The three ids at the end are outputs, meaningful only when HNC_OK is returned.
    hncStatus PrepareForConnection(const char16_t* remoteProtocolInfo, const char16_t* peerConnectionManager,
                                   int peerConnectionId, const char16_t* direction, int* connectionId,
                                   int* avTransportId, int* rcsId);
    hncStatus ConnectionComplete(int connectionId);
    hncStatus GetCurrentConnectionIDs(HncString* ids);
    hncStatus GetCurrentConnectionInfo(int connectionId, int* rcsId, int* avTransportId, HncString* protocolInfo,
                                       HncString* peerConnectionManager, int* peerConnectionId, HncString* direction,
                                       HncString* status);
};

class TERVANEUPPC_API HncAVTransport : public HncService {
public:
    HncAVTransport(const char16_t* udn, const char16_t* serviceId);
    ~HncAVTransport() override;

    hncStatus SetAVTransportURI(unsigned instanceId, const char16_t* uri, const char16_t* metadata);
    // A null speed is sent as "1".
    hncStatus Play(unsigned instanceId, const char16_t* speed);
    hncStatus Seek(unsigned instanceId, const char16_t* unit, const char16_t* target);
    hncStatus Stop(unsigned instanceId);
};

// A LastChange event: per instance ("InstanceID@val"), the variables as
// "Name@attribute" (so "TransportState@val").
class TERVANEUPPC_API HncLastChangeStateVariable {
public:
    HncLastChangeStateVariable();
    virtual ~HncLastChangeStateVariable();
    HncLastChangeStateVariable(const HncLastChangeStateVariable&);
    HncLastChangeStateVariable& operator=(const HncLastChangeStateVariable&);

    // HNC_ERR_MALFORMED (and nothing kept) for a text that is not an event.
    hncStatus Parse(const char16_t* text);
    // Both keys must match exactly; on failure value is not changed.
    hncStatus GetStateVariableByInstanceIDVal(const char16_t* instanceId, const char16_t* name, HncString* value) const;

private:
    // Outer key: the instance's val as text. Inner key: the variable with its attribute. Each
    // Parse empties it first, so it describes one event and does not accumulate state across
    // events.
    std::map<std::u16string, std::map<std::u16string, std::u16string>> instances_;
};
