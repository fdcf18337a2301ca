/*
 * Sends UPnP actions to a renderer's connection and transport services and decodes the event text
 * of the latter. The proxy methods share one path: arguments are turned into named UTF-8 strings,
 * Call (from HncService) runs the action, and the answer comes back as a name-to-text map from
 * which Text and SignedNumber fill the caller's pointers. The event reader stands apart from that
 * path. Its Parse fills instances_, which the lookup method then reads, so a lookup finds nothing
 * before a successful Parse.
 */
#include "HncAVServices.h"

#include "HncInternal.h"

#include "Xml/XmlSupport.h"

namespace {

// Action arguments travel as text, so numbers are written in decimal with their sign: a peer
// connection id of -1 is sent as "-1".
std::string Decimal(long value) { return std::to_string(value); }

} // namespace

// ---- ConnectionManager -------------------------------------------------------

HncConnectionManager::HncConnectionManager(const char16_t* udn, const char16_t* serviceId)
    : HncService(udn, serviceId, "urn:schemas-upnp-org:service:ConnectionManager:") { }

HncConnectionManager::~HncConnectionManager() = default;

hncStatus HncConnectionManager::GetProtocolInfo(HncString* source, HncString* sink)
{
    std::map<std::string, std::string> out;
    if (hncStatus status = Call("GetProtocolInfo", {}, out); status != HNC_OK) return status;
    // The two reads run in order and stop at the first failure, so source may already be written
    // when sink fails. Callers should use the outputs only after HNC_OK.
    if (Text(out, "Source", source) != HNC_OK || Text(out, "Sink", sink) != HNC_OK) return HNC_ERR_MALFORMED;
    return HNC_OK;
}

hncStatus HncConnectionManager::PrepareForConnection(const char16_t* remoteProtocolInfo,
                                                     const char16_t* peerConnectionManager, int peerConnectionId,
                                                     const char16_t* direction, int* connectionId, int* avTransportId,
                                                     int* rcsId)
{
    std::map<std::string, std::string> out;
    hncStatus status = Call("PrepareForConnection",
                            {{"RemoteProtocolInfo", Hnc::ToUtf8(remoteProtocolInfo)},
                             {"PeerConnectionManager", Hnc::ToUtf8(peerConnectionManager)},
                             {"PeerConnectionID", Decimal(peerConnectionId)},
                             {"Direction", Hnc::ToUtf8(direction)}},
                            out);
    if (status != HNC_OK) return status;
    // All three ids must be readable for the call to succeed. An answer lacking a usable one is
    // reported as malformed even though the action itself went through on the device.
    if (SignedNumber(out, "ConnectionID", connectionId) != HNC_OK ||
        SignedNumber(out, "AVTransportID", avTransportId) != HNC_OK || SignedNumber(out, "RcsID", rcsId) != HNC_OK)
        return HNC_ERR_MALFORMED;
    return HNC_OK;
}

hncStatus HncConnectionManager::ConnectionComplete(int connectionId)
{
    std::map<std::string, std::string> out;
    // Call needs a map for the answer, but nothing is read from it here: the status of the action
    // is the whole result.
    return Call("ConnectionComplete", {{"ConnectionID", Decimal(connectionId)}}, out);
}

hncStatus HncConnectionManager::GetCurrentConnectionIDs(HncString* ids)
{
    std::map<std::string, std::string> out;
    if (hncStatus status = Call("GetCurrentConnectionIDs", {}, out); status != HNC_OK) return status;
    // The status of Text is passed on unchanged here, whereas the methods that read several values
    // turn a failed read into HNC_ERR_MALFORMED.
    return Text(out, "ConnectionIDs", ids);
}

hncStatus HncConnectionManager::GetCurrentConnectionInfo(int connectionId, int* rcsId, int* avTransportId,
                                                         HncString* protocolInfo, HncString* peerConnectionManager,
                                                         int* peerConnectionId, HncString* direction, HncString* status)
{
    std::map<std::string, std::string> out;
    // The local is called rc because status is already the name of an output parameter, the
    // connection's own status text.
    if (hncStatus rc = Call("GetCurrentConnectionInfo", {{"ConnectionID", Decimal(connectionId)}}, out); rc != HNC_OK)
        return rc;
    if (SignedNumber(out, "RcsID", rcsId) != HNC_OK || SignedNumber(out, "AVTransportID", avTransportId) != HNC_OK ||
        Text(out, "ProtocolInfo", protocolInfo) != HNC_OK ||
        Text(out, "PeerConnectionManager", peerConnectionManager) != HNC_OK ||
        SignedNumber(out, "PeerConnectionID", peerConnectionId) != HNC_OK || Text(out, "Direction", direction) != HNC_OK ||
        Text(out, "Status", status) != HNC_OK)
        return HNC_ERR_MALFORMED;
    return HNC_OK;
}

// ---- AVTransport -----------------------------------------------------------

HncAVTransport::HncAVTransport(const char16_t* udn, const char16_t* serviceId)
    : HncService(udn, serviceId, "urn:schemas-upnp-org:service:AVTransport:") { }

HncAVTransport::~HncAVTransport() = default;

hncStatus HncAVTransport::SetAVTransportURI(unsigned instanceId, const char16_t* uri, const char16_t* metadata)
{
    std::map<std::string, std::string> out;
    return Call("SetAVTransportURI",
                {{"InstanceID", Decimal(instanceId)},
                 {"CurrentURI", Hnc::ToUtf8(uri)},
                 {"CurrentURIMetaData", Hnc::ToUtf8(metadata)}},
                out);
}

hncStatus HncAVTransport::Play(unsigned instanceId, const char16_t* speed)
{
    std::map<std::string, std::string> out;
    // A null speed is replaced by "1", so the Speed argument is sent in either case.
    return Call("Play", {{"InstanceID", Decimal(instanceId)}, {"Speed", speed ? Hnc::ToUtf8(speed) : "1"}}, out);
}

hncStatus HncAVTransport::Seek(unsigned instanceId, const char16_t* unit, const char16_t* target)
{
    std::map<std::string, std::string> out;
    return Call("Seek", {{"InstanceID", Decimal(instanceId)}, {"Unit", Hnc::ToUtf8(unit)}, {"Target", Hnc::ToUtf8(target)}},
                out);
}

hncStatus HncAVTransport::Stop(unsigned instanceId)
{
    std::map<std::string, std::string> out;
    return Call("Stop", {{"InstanceID", Decimal(instanceId)}}, out);
}

// ---- LastChange --------------------------------------------------------------

HncLastChangeStateVariable::HncLastChangeStateVariable() = default;
HncLastChangeStateVariable::~HncLastChangeStateVariable() = default;
// The members are maps of strings, so the default copy is a full one: parsing another event into
// one object leaves its copies as they were.
HncLastChangeStateVariable::HncLastChangeStateVariable(const HncLastChangeStateVariable&) = default;
HncLastChangeStateVariable& HncLastChangeStateVariable::operator=(const HncLastChangeStateVariable&) = default;

hncStatus HncLastChangeStateVariable::Parse(const char16_t* text)
{
    // Emptied before any check, so that after a failure lookups cannot answer from the previous
    // event. The checks that can fail all come before the first insertion.
    instances_.clear();
    if (!text) return HNC_ERR_FAILED;
    Discaro::Xml::DocumentPtr document;
    if (Discaro::Xml::ParseMemory(Hnc::ToUtf8(text), document) != Discaro::Xml::ParseResult::Ok) return HNC_ERR_MALFORMED;
    // The nodes walked below belong to document, which must live until the loops end. What is kept
    // in instances_ is copied text, so nothing points into the tree afterwards.
    xmlNode* event = xmlDocGetRootElement(document.get());
    // A document may lack a root element, hence the null test. Only the local name is compared;
    // the namespace of the root is not looked at.
    if (!event || xmlStrcmp(event->name, reinterpret_cast<const xmlChar*>("Event")) != 0) return HNC_ERR_MALFORMED;
    auto value = [](xmlAttr* attribute) {
        // libxml2 returns a newly allocated string that must be released with xmlFree, after the
        // conversion has copied it. It returns null for an attribute with no content, which is
        // kept as an empty string.
        xmlChar* raw = xmlNodeListGetString(attribute->doc, attribute->children, 1);
        std::u16string out = Hnc::ToUtf16(raw ? reinterpret_cast<const char*>(raw) : "");
        xmlFree(raw);
        return out;
    };
    for (xmlNode* instance = event->children; instance; instance = instance->next) {
        // The children of a node include the whitespace text between elements, so the node type is
        // tested before the name.
        if (instance->type != XML_ELEMENT_NODE ||
            xmlStrcmp(instance->name, reinterpret_cast<const xmlChar*>("InstanceID")) != 0)
            continue;
        xmlAttr* id = xmlHasProp(instance, reinterpret_cast<const xmlChar*>("val"));
        // Without a val there is no key to file the variables under, so the element is skipped and
        // the rest of the event is still read.
        if (!id) continue;
        // operator[] creates the entry on first sight, so an instance without variables still
        // exists, and two InstanceID elements with the same val share one map.
        auto& variables = instances_[value(id)];
        for (xmlNode* variable = instance->children; variable; variable = variable->next) {
            if (variable->type != XML_ELEMENT_NODE) continue;
            const std::u16string name = Hnc::ToUtf16(reinterpret_cast<const char*>(variable->name));
            // One entry is made per attribute: <Volume channel="Master" val="10"/> gives
            // "Volume@channel" = "Master" and "Volume@val" = "10". emplace does not overwrite, so
            // when a key repeats within an instance the first value stays.
            for (xmlAttr* attribute = variable->properties; attribute; attribute = attribute->next)
                variables.emplace(name + u"@" + Hnc::ToUtf16(reinterpret_cast<const char*>(attribute->name)),
                                  value(attribute));
        }
    }
    return HNC_OK;
}

hncStatus HncLastChangeStateVariable::GetStateVariableByInstanceIDVal(const char16_t* instanceId, const char16_t* name,
                                                                      HncString* value) const
{
    if (!instanceId || !name || !value) return HNC_ERR_FAILED;
    // Keys are compared as text, so instance "0" is not found as "00". An unknown instance and an
    // unknown variable give the same status as a null argument, and value is left untouched.
    auto instance = instances_.find(instanceId);
    if (instance == instances_.end()) return HNC_ERR_FAILED;
    auto variable = instance->second.find(name);
    if (variable == instance->second.end()) return HNC_ERR_FAILED;
    value->assign(variable->second);
    return HNC_OK;
}
