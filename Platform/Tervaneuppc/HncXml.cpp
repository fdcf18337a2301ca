// The readers of the documents servers send: SOAP answers, DIDL-Lite and
// device descriptions. Each goes through the suite's safe libxml2 set-up
// (no network, no DTD, no declared entity), so a hostile answer fails with
// HNC_ERR_MALFORMED instead of fetching or expanding anything.
#include "HncInternal.h"

#include "Base/Utf8.h"
#include "Xml/XmlSupport.h"

#include <arpa/inet.h>
#include <glib.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace Hnc {

namespace {

// Is compares namespaces as whole strings, so a document may choose its own prefixes, but another
// version of a namespace does not match.
constexpr char kSoapNamespace[] = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr char kControlNamespace[] = "urn:schemas-upnp-org:control-1-0";
constexpr char kDeviceNamespace[] = "urn:schemas-upnp-org:device-1-0";

// Namespaces of DIDL-Lite names and the prefixes the layer's names use.
struct NamespacePrefix {
    const char* uri;
    const char* prefix; // "" for DIDL-Lite's own
};
// The DIDL-Lite entry must stay first, because ParseDidl takes its namespace from index 0. A
// prefix changed here must also change in the header that WriteDidl writes.
constexpr NamespacePrefix kDidlPrefixes[] = {
    {"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/", ""},
    {"http://purl.org/dc/elements/1.1/", "dc"},
    {"urn:schemas-upnp-org:metadata-1-0/upnp/", "upnp"},
    {"urn:schemas-dlna-org:metadata-1-0/", "dlna"},
    {kHncAvNamespace, "av"},
};

const char* Chars(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

// A null ns accepts an element of whatever namespace. A null node gives false, so callers can pass
// a root without testing it first.
bool Is(const xmlNode* node, const char* ns, const char* local)
{
    return node && node->type == XML_ELEMENT_NODE && std::strcmp(Chars(node->name), local) == 0 &&
           (!ns || (node->ns && node->ns->href && std::strcmp(Chars(node->ns->href), ns) == 0));
}

std::string Content(const xmlNode* node)
{
    // libxml2 returns a new buffer with the text of the node and all its descendants. The caller
    // owns it, hence the copy and xmlFree.
    xmlChar* text = xmlNodeGetContent(node);
    std::string value = text ? Chars(text) : "";
    xmlFree(text);
    return value;
}

// "prefix:local" with the layer's prefix for a known namespace, the
// document's own prefix otherwise.
std::string DidlName(const xmlNs* ns, const xmlChar* local)
{
    // A title in the Dublin Core namespace becomes "dc:title" even when the document calls the
    // prefix "x". DIDL-Lite's own names, and attributes without a namespace such as id, stay bare.
    std::string name;
    if (ns && ns->href) {
        bool known = false;
        for (const NamespacePrefix& entry : kDidlPrefixes) {
            if (std::strcmp(Chars(ns->href), entry.uri) == 0) {
                name = entry.prefix;
                known = true;
                break;
            }
        }
        if (!known && ns->prefix) name = Chars(ns->prefix);
        if (!name.empty()) name += ':';
    }
    return name + Chars(local);
}

std::string AttributeValue(xmlAttr* attribute)
{
    // The last argument asks for entities to be replaced by their text. An attribute with an empty
    // value may give null, which becomes an empty string.
    xmlChar* text = xmlNodeListGetString(attribute->doc, attribute->children, 1);
    std::string value = text ? Chars(text) : "";
    xmlFree(text);
    return value;
}

void ReadObject(xmlNode* element, HncCDSBaseObject& object)
{
    // The namespace can be ignored here because ParseDidl passes only item and container elements
    // it has already matched.
    object.SetHolderType(Is(element, nullptr, "container") ? HncCDSBaseObject::Container : HncCDSBaseObject::Item);
    // The object's own attributes are stored under names that begin with "@", such as "@id".
    // WriteDidl relies on that mark to put them back on the outer element.
    for (xmlAttr* attribute = element->properties; attribute; attribute = attribute->next)
        object.SetNewPropertyAndValue(ToUtf16("@" + DidlName(attribute->ns, attribute->name)).c_str(),
                                      ToUtf16(AttributeValue(attribute)).c_str(), 0);
    std::map<std::string, unsigned> seen;
    for (xmlNode* child = element->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        const std::string name = DidlName(child->ns, child->name);
        // The count runs separately for each name: in res, dc:title, res the two res elements get
        // 0 and 1, and the title gets 0.
        const unsigned index = seen[name]++;
        object.SetNewPropertyAndValue(ToUtf16(name).c_str(), ToUtf16(Content(child)).c_str(), index);
        // An attribute takes the index of its element, so "res@size" at index 1 belongs to the
        // second res. WriteDidl joins them again by that index.
        for (xmlAttr* attribute = child->properties; attribute; attribute = attribute->next)
            object.SetNewPropertyAndValue(ToUtf16(name + "@" + DidlName(attribute->ns, attribute->name)).c_str(),
                                          ToUtf16(AttributeValue(attribute)).c_str(), index);
    }
}

hncStatus Parse(std::string_view xml, Discaro::Xml::DocumentPtr& document)
{
    switch (Discaro::Xml::ParseMemory(xml, document)) {
    case Discaro::Xml::ParseResult::Ok: return HNC_OK;
    // Running out of memory is a local failure and says nothing about the document, so it is kept
    // apart from HNC_ERR_MALFORMED.
    case Discaro::Xml::ParseResult::NoMemory: return HNC_ERR_FAILED;
    default: return HNC_ERR_MALFORMED;
    }
}

std::string Resolve(const std::string& base, const std::string& reference)
{
    // An empty reference would resolve to the base itself, and a missing URL element would then
    // look like a valid address.
    if (reference.empty()) return {};
    gchar* resolved = g_uri_resolve_relative(base.c_str(), reference.c_str(), G_URI_FLAGS_NONE, nullptr);
    std::string result = resolved ? resolved : "";
    g_free(resolved);
    return result;
}

std::string ChildText(xmlNode* parent, const char* local)
{
    // Only direct children are searched and the first match wins, so a device's friendlyName is
    // not mixed up with that of a device embedded in it.
    for (xmlNode* child = parent->children; child; child = child->next)
        if (Is(child, kDeviceNamespace, local)) return Content(child);
    return {};
}

std::string HostOf(const std::string& url)
{
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return {};
    const char* host = g_uri_get_host(uri);
    std::string result = host ? host : "";
    g_uri_unref(uri);
    // Host names do not depend on case, so both sides of the comparison in OnHost are brought to
    // lower case here.
    for (char& c : result) c = static_cast<char>(g_ascii_tolower(c));
    return result;
}

// A service address on the device's own host, else empty.
std::string OnHost(const std::string& url, const std::string& host)
{
    return !url.empty() && !host.empty() && HostOf(url) == host ? url : std::string();
}

void ReadDevice(xmlNode* element, const std::string& base, const std::string& host, DeviceModel& device)
{
    device.deviceType = ChildText(element, "deviceType");
    device.friendlyName = ChildText(element, "friendlyName");
    device.manufacturer = ChildText(element, "manufacturer");
    device.modelDescription = ChildText(element, "modelDescription");
    device.modelName = ChildText(element, "modelName");
    device.modelNumber = ChildText(element, "modelNumber");
    device.udn = ChildText(element, "UDN");
    for (xmlNode* child = element->children; child; child = child->next) {
        // The element's own name is passed as the name to match, so this tests the namespace
        // alone. emplace keeps the first value when a field is repeated.
        if (Is(child, kHncAvNamespace, Chars(child->name))) {
            device.makerFields.emplace(Chars(child->name), Content(child));
        } else if (Is(child, kDeviceNamespace, "serviceList")) {
            for (xmlNode* service = child->children; service; service = service->next) {
                if (!Is(service, kDeviceNamespace, "service")) continue;
                ServiceEndpoint endpoint;
                endpoint.serviceType = ChildText(service, "serviceType");
                endpoint.serviceId = ChildText(service, "serviceId");
                endpoint.controlUrl = OnHost(Resolve(base, ChildText(service, "controlURL")), host);
                endpoint.eventSubUrl = OnHost(Resolve(base, ChildText(service, "eventSubURL")), host);
                endpoint.scpdUrl = OnHost(Resolve(base, ChildText(service, "SCPDURL")), host);
                device.services.push_back(std::move(endpoint));
            }
        } else if (Is(child, kDeviceNamespace, "deviceList")) {
            for (xmlNode* sub = child->children; sub; sub = sub->next) {
                if (!Is(sub, kDeviceNamespace, "device")) continue;
                DeviceModel embedded;
                // Embedded devices are read by the same method to whatever depth they nest, with
                // the base and host of the whole description.
                ReadDevice(sub, base, host, embedded);
                device.embedded.push_back(std::move(embedded));
            }
        }
    }
}

} // namespace

std::string ToUtf8(const char16_t* text) { return text ? Discaro::Text::Utf16ToUtf8(text, U'\uFFFD') : std::string(); }
std::u16string ToUtf16(std::string_view text) { return Discaro::Text::Utf8ToUtf16(text); }

// Both kinds of quote are replaced too, so the result fits in attribute values as well as in text.
// Working byte by byte is sound because no byte of a multi-byte UTF-8 character equals one of
// these five.
std::string EscapeXml(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

hncStatus ReadSoapAnswer(unsigned httpStatus, std::string_view body, const std::string& action,
                         std::map<std::string, std::string>& out)
{
    out.clear();
    // SOAP over HTTP sends its faults with status 500, so that body is read like a 200 one to find
    // the UPnP error. Other statuses are mapped without looking at the body.
    if (httpStatus != 200 && httpStatus != 500) return HncStatusFromHttpStatus(httpStatus);
    Discaro::Xml::DocumentPtr document;
    if (hncStatus status = Parse(body, document); status != HNC_OK) return status;
    xmlNode* envelope = xmlDocGetRootElement(document.get());
    if (!Is(envelope, kSoapNamespace, "Envelope")) return HNC_ERR_MALFORMED;
    xmlNode* soapBody = nullptr;
    for (xmlNode* child = envelope->children; child; child = child->next)
        if (Is(child, kSoapNamespace, "Body")) soapBody = child;
    if (!soapBody) return HNC_ERR_MALFORMED;
    // White space between tags shows up as text nodes, so the first real element has to be
    // searched for.
    xmlNode* answer = soapBody->children;
    while (answer && answer->type != XML_ELEMENT_NODE) answer = answer->next;
    if (!answer) return HNC_ERR_MALFORMED;
    if (Is(answer, kSoapNamespace, "Fault")) {
        // detail/UPnPError/errorCode
        for (xmlNode* node = answer->children; node; node = node->next) {
            // SOAP 1.1 leaves detail without a namespace, so only its local name is compared.
            if (node->type != XML_ELEMENT_NODE || std::strcmp(Chars(node->name), "detail") != 0) continue;
            for (xmlNode* error = node->children; error; error = error->next) {
                if (!Is(error, kControlNamespace, "UPnPError")) continue;
                // An errorCode of 701 returns HNC_ERR_NO_SUCH_OBJECT. Text that is not a number
                // reads as 0, which is not in the table and so ends as HNC_ERR_PEER.
                for (xmlNode* code = error->children; code; code = code->next)
                    if (Is(code, kControlNamespace, "errorCode"))
                        return HncStatusFromUpnpError(std::atoi(Content(code).c_str()));
            }
        }
        return HNC_ERR_PEER;
    }
    // This comes after the Fault test, so a fault is reported by its own code under either status.
    // A 500 that carries no Fault ends here as HNC_ERR_PEER.
    if (httpStatus != 200) return HncStatusFromHttpStatus(httpStatus);
    // Only the local name is compared: the answer to Browse must be called BrowseResponse, in
    // whatever namespace the server puts it.
    if (std::strcmp(Chars(answer->name), (action + "Response").c_str()) != 0) return HNC_ERR_MALFORMED;
    // Arguments are stored by local name, and a repeated one overwrites the earlier value.
    for (xmlNode* argument = answer->children; argument; argument = argument->next)
        if (argument->type == XML_ELEMENT_NODE) out[Chars(argument->name)] = Content(argument);
    return HNC_OK;
}

hncStatus SoapCall(const ServiceEndpoint& service, const std::string& action, const SoapArguments& in,
                   const HncPasswordSetting* passwords, std::map<std::string, std::string>& out)
{
    out.clear();
    // ReadDevice leaves controlUrl empty when the address is missing or on another host, so such a
    // service fails here before anything is sent.
    if (service.controlUrl.empty() || service.serviceType.empty()) return HNC_ERR_FAILED;
    std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                       "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                       "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:";
    body += action + " xmlns:u=\"" + EscapeXml(service.serviceType) + "\">";
    // Arguments are written in the order given, which UPnP expects to be the order of the service
    // description. Values are escaped but names are not, so the caller must pass valid XML names.
    for (const auto& [name, value] : in) body += "<" + name + ">" + EscapeXml(value) + "</" + name + ">";
    body += "</u:" + action + "></s:Body></s:Envelope>";

    HttpRequest request;
    request.method = "POST";
    request.url = service.controlUrl;
    request.headers.emplace_back("SOAPACTION", "\"" + service.serviceType + "#" + action + "\"");
    request.contentType = "text/xml; charset=\"utf-8\"";
    request.body = std::move(body);
    request.passwords = passwords;
    request.maxBody = CurrentLimits().maxSoapBytes;
    HttpResponse response;
    // A failed exchange returns before there is a body to read, and out stays empty from the clear
    // above.
    if (hncStatus status = HttpExchange(request, response); status != HNC_OK) return status;
    return ReadSoapAnswer(response.status, response.body, action, out);
}

hncStatus ParseDidl(std::string_view xml, std::vector<HncCDSBaseObject>& objects)
{
    objects.clear();
    Discaro::Xml::DocumentPtr document;
    if (hncStatus status = Parse(xml, document); status != HNC_OK) return status;
    xmlNode* root = xmlDocGetRootElement(document.get());
    if (!Is(root, kDidlPrefixes[0].uri, "DIDL-Lite")) return HNC_ERR_MALFORMED;
    for (xmlNode* child = root->children; child; child = child->next) {
        // Other elements under the root are skipped without an error, so a result with no objects
        // is HNC_OK and an empty list.
        if (!Is(child, kDidlPrefixes[0].uri, "item") && !Is(child, kDidlPrefixes[0].uri, "container")) continue;
        // The object is created in the vector and filled in place. The reference from back() holds
        // only until the next emplace_back, which may move the storage.
        objects.emplace_back();
        ReadObject(child, objects.back());
    }
    return HNC_OK;
}

hncStatus ParseDescription(std::string_view xml, const std::string& location, DeviceModel& root)
{
    root = {};
    Discaro::Xml::DocumentPtr document;
    if (hncStatus status = Parse(xml, document); status != HNC_OK) return status;
    xmlNode* top = xmlDocGetRootElement(document.get());
    if (!Is(top, kDeviceNamespace, "root")) return HNC_ERR_MALFORMED;
    std::string base = ChildText(top, "URLBase");
    // URLBase may itself be relative and is then resolved against location. Without one, location
    // is the base.
    base = base.empty() ? location : Resolve(location, base);
    for (xmlNode* child = top->children; child; child = child->next) {
        if (Is(child, kDeviceNamespace, "device")) {
            // The host comes from location and not from URLBase, so a URLBase that names another
            // host leaves the service addresses empty instead of sending requests there.
            ReadDevice(child, base, HostOf(location), root);
            // The first device element decides the result. A description without a UDN is refused,
            // since HncService finds its device by that value.
            return root.udn.empty() ? HNC_ERR_MALFORMED : HNC_OK;
        }
    }
    return HNC_ERR_MALFORMED;
}

hncStatus ParseActionNames(std::string_view xml, std::vector<std::string>& actions)
{
    actions.clear();
    constexpr char kServiceNamespace[] = "urn:schemas-upnp-org:service-1-0";
    Discaro::Xml::DocumentPtr document;
    if (hncStatus status = Parse(xml, document); status != HNC_OK) return status;
    xmlNode* top = xmlDocGetRootElement(document.get());
    if (!Is(top, kServiceNamespace, "scpd")) return HNC_ERR_MALFORMED;
    for (xmlNode* list = top->children; list; list = list->next) {
        // A description without an actionList is still valid and gives HNC_OK with no names.
        if (!Is(list, kServiceNamespace, "actionList")) continue;
        // Only a name directly under action is taken. The names of its arguments sit deeper,
        // inside argumentList, and are not reached.
        for (xmlNode* action = list->children; action; action = action->next)
            if (Is(action, kServiceNamespace, "action"))
                for (xmlNode* name = action->children; name; name = name->next)
                    if (Is(name, kServiceNamespace, "name")) actions.push_back(Content(name));
    }
    return HNC_OK;
}

// Turns the flat names that ReadObject stores back into elements and attributes.
std::string WriteDidl(const HncCDSBaseObject& object)
{
    // name -> element index -> (value, attributes)
    struct Element {
        std::string value;
        std::vector<std::pair<std::string, std::string>> attributes;
    };
    // The maps sort elements by name and then by index, so repeated elements keep their order, but
    // the order between different names in a source document is lost.
    std::map<std::string, std::map<unsigned, Element>> elements;
    std::vector<std::pair<std::string, std::string>> objectAttributes;
    for (const auto& [wideName, values] : object.Values()) {
        const std::string name = ToUtf8(wideName.c_str());
        // The place of "@" sorts the names: "@id" has it at 0 and goes on the object, "dc:title"
        // has none and is element text, and "res@size" splits into element res and attribute size.
        const std::size_t at = name.find('@');
        for (const HncCDSBaseObject::Value& value : values) {
            const std::string text = ToUtf8(value.text.c_str());
            if (at == 0) objectAttributes.emplace_back(name.substr(1), text);
            else if (at == std::string::npos) elements[name][value.element].value = text;
            else elements[name.substr(0, at)][value.element].attributes.emplace_back(name.substr(at + 1), text);
        }
    }
    const bool container = object.GetHolderType() == HncCDSBaseObject::Container;
    // The prefixes declared here are the ones DidlName produces, so stored names can be written
    // out unchanged.
    std::string out = "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
                      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                      "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
                      "xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\" xmlns:av=\"" +
                      std::string(kHncAvNamespace) + "\"><" + (container ? "container" : "item");
    for (const auto& [name, value] : objectAttributes) out += " " + name + "=\"" + EscapeXml(value) + "\"";
    out += ">";
    // An element known only by its attributes is written too, with empty text between its tags.
    for (const auto& [name, byIndex] : elements)
        for (const auto& [index, element] : byIndex) {
            out += "<" + name;
            for (const auto& [attribute, value] : element.attributes)
                out += " " + attribute + "=\"" + EscapeXml(value) + "\"";
            out += ">" + EscapeXml(element.value) + "</" + name + ">";
        }
    out += std::string("</") + (container ? "container" : "item") + "></DIDL-Lite>";
    return out;
}

hncStatus ParseSchema(std::string_view xml, std::vector<SchemaProperty>& properties)
{
    properties.clear();
    Discaro::Xml::DocumentPtr document;
    if (hncStatus status = Parse(xml, document); status != HNC_OK) return status;
    xmlNode* top = xmlDocGetRootElement(document.get());
    if (!Is(top, kSchemaNamespace, "schema")) return HNC_ERR_MALFORMED;
    // Returns false and leaves value alone when the attribute is absent, so optional fields keep
    // what they held before.
    auto attribute = [](xmlNode* node, const char* name, std::string& value) {
        xmlChar* text = xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(name));
        if (!text) return false;
        value = Chars(text);
        xmlFree(text);
        return true;
    };
    for (xmlNode* node = top->children; node; node = node->next) {
        if (!Is(node, kSchemaNamespace, "property")) continue;
        SchemaProperty property;
        std::string number;
        // One property without a name fails the whole schema. Those read before it are still in
        // the list, so a caller must look at the status first.
        if (!attribute(node, "name", property.name)) return HNC_ERR_MALFORMED;
        attribute(node, "operations", property.operations);
        // The flag tells a missing minOccurs from one that is 0, and text that is not a number
        // also reads as 0.
        if (attribute(node, "minOccurs", number)) {
            property.minOccurs = std::atoi(number.c_str());
            property.hasMinOccurs = true;
        }
        if (attribute(node, "maxOccurs", number)) {
            property.maxOccurs = std::atoi(number.c_str());
            property.hasMaxOccurs = true;
        }
        for (xmlNode* child = node->children; child; child = child->next) {
            if (Is(child, kSchemaNamespace, "allowedValue")) property.allowedValues.push_back(Content(child));
            if (Is(child, kSchemaNamespace, "allowedValueRange")) {
                // The range counts as present even when a bound is missing, and that bound then
                // keeps its initial value.
                property.hasRange = true;
                attribute(child, "minimum", property.minimum);
                attribute(child, "maximum", property.maximum);
                attribute(child, "step", property.step);
            }
        }
        properties.push_back(std::move(property));
    }
    return HNC_OK;
}

std::string Ipv4OfUrl(const std::string& url)
{
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return {};
    const char* host = g_uri_get_host(uri);
    // g_hostname_is_ip_address accepts IPv6 as well, and the search for a colon rules that out.
    // The host belongs to uri, so it is copied before the unref.
    std::string result = host && g_hostname_is_ip_address(host) && !std::strchr(host, ':') ? host : "";
    g_uri_unref(uri);
    return result;
}

bool LocationOfSender(const std::string& location, const std::string& sender)
{
    GUri* uri = g_uri_parse(location.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return false;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    in_addr named{}, from{};
    // inet_pton takes only numeric addresses, so a host name gives false and no lookup is made.
    // The two addresses are compared in binary form, and the scheme must be http.
    const bool same = scheme && std::strcmp(scheme, "http") == 0 && host && ::inet_pton(AF_INET, host, &named) == 1 &&
                      ::inet_pton(AF_INET, sender.c_str(), &from) == 1 && named.s_addr == from.s_addr;
    g_uri_unref(uri);
    return same;
}

std::vector<unsigned char> HardwareAddressOf(const std::string& ipv4, const std::string& arpTable)
{
    std::ifstream table(arpTable);
    std::string line;
    // If the table cannot be opened, this read and the loop's both fail, and the result is empty.
    std::getline(table, line); // column titles
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string ip, type, flags, mac;
        // Lines with fewer than four fields are passed over, as are those for other addresses.
        if (!(fields >> ip >> type >> flags >> mac) || ip != ipv4) continue;
        std::vector<unsigned char> address;
        // Each step of 3 covers two hex digits and a separator: "00:1a:2b" is read at 0, 3 and 6
        // and gives 0x00, 0x1a, 0x2b.
        for (std::size_t i = 0; i + 1 < mac.size() + 1; i += 3) {
            unsigned value = 0;
            // One pair that is not hex makes the whole address unknown, so no partial address is
            // returned.
            if (std::sscanf(mac.c_str() + i, "%2x", &value) != 1) return {};
            address.push_back(static_cast<unsigned char>(value));
        }
        // An incomplete entry reads as all zeros.
        for (unsigned char byte : address)
            if (byte) return address;
        // The first line for the address decides, and later lines for it are not tried.
        return {};
    }
    return {};
}

} // namespace Hnc
