#pragma once
// Inner pieces of the control-point layer, shared by its classes and its
// tests (which link the static core): HTTP over libsoup's synchronous API on
// the calling thread, SOAP, the readers of descriptions and DIDL-Lite.
#include "HncCDSBaseObject.h"
#include "HncPasswordSetting.h"
#include "HncTypes.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <memory>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Hnc {

// ---- limits -------------------------------------------------------------
// Answers are outside input: bodies are capped, and an exchange (connecting
// and the whole answer) fails when it has not ended within its time-out,
// however steadily the answer trickles in.
struct Limits {
    std::size_t maxDescriptionBytes = 256 * 1024;
    std::size_t maxSoapBytes = 8 * 1024 * 1024;
    std::chrono::milliseconds requestTimeout{30000};
    std::chrono::milliseconds descriptionTimeout{10000};
};
Limits& CurrentLimits();

// ---- header values sent with every request -------------------------------
void SetClientInfo(std::string value);
void SetPhysicalUnitInfo(std::string value);
std::vector<std::pair<std::string, std::string>> CommonHeaders();

// ---- HTTP ----------------------------------------------------------------
struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string contentType; // with a body
    std::string body;
    const HncPasswordSetting* passwords = nullptr;
    std::size_t maxBody = 0;
    // The whole exchange's; for a stream, reaching its answer's headers and
    // then the longest a read may stall. 0: CurrentLimits().requestTimeout.
    std::chrono::milliseconds timeout{0};
    void* cancellable = nullptr; // a GCancellable that ends the exchange at once
};

struct HttpResponse {
    unsigned status = 0;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
};

// A whole exchange. HNC_OK whenever a complete answer came (any HTTP status);
// transport failures, time-outs, cut and oversized bodies give their status.
hncStatus HttpExchange(const HttpRequest& request, HttpResponse& response);

// An upload whose body the caller writes into a pipe (fd, read end, taken
// over). preflight, when given, runs first on the same session (a HEAD that
// gets the Digest challenge answered before the body goes out).
struct HttpBodyStream {
    int fd;
    uint64_t length;
    std::string contentType;
    void* cancellable = nullptr; // a GCancellable that ends the exchange at once
};
hncStatus HttpUpload(const HttpRequest* preflight, const HttpRequest& request, const HttpBodyStream& body,
                     HttpResponse& response);

// A streamed GET: Open sends the request and reads the header (within the
// request's time-out); Read gives the next bytes (0 at the end). A read
// that stalls for the request's time-out fails with HNC_ERR_TIMEOUT.
class HttpStream {
public:
    HttpStream();
    ~HttpStream();
    HttpStream(const HttpStream&) = delete;
    HttpStream& operator=(const HttpStream&) = delete;
    hncStatus Open(const HttpRequest& request, unsigned* httpStatus);
    hncStatus Read(char* buffer, std::size_t size, std::size_t* got);
    // Ends a Read blocked on another thread (it fails); safe from any thread.
    void Cancel();
    void Close();
    // The answer's headers, names in lower case.
    const std::map<std::string, std::string>& Headers() const;

private:
    struct State;
    State* state_;
};

// A GET whose answer is read line by line on a thread of the layer. Close
// ends it; no callback runs once Close returns (called from a callback, the
// reading ends after that callback).
class LineStream {
public:
    using OnLine = std::function<void(const std::string& line)>;
    // 0: the server ended the stream; otherwise the failure's status.
    using OnEnd = std::function<void(hncStatus status)>;
    static constexpr std::size_t kMaxLine = 64 * 1024;

    LineStream() = default;
    ~LineStream();
    LineStream(const LineStream&) = delete;
    LineStream& operator=(const LineStream&) = delete;

    // The request's answer on the caller's thread: HNC_OK for 200 (then the
    // reading starts), else the HTTP status's or the transport's status.
    hncStatus Open(const HttpRequest& request, OnLine onLine, OnEnd onEnd);
    void Close();
    const std::map<std::string, std::string>& Headers() const { return stream_.Headers(); }

private:
    void Run();
    HttpStream stream_;
    OnLine onLine_;
    OnEnd onEnd_;
    std::thread reader_;
    std::atomic<bool> closing_{false};
    std::recursive_mutex callbackLock_;
};

// ---- XML -------------------------------------------------------------------
std::string EscapeXml(std::string_view text);

// ---- SOAP ----------------------------------------------------------------
struct ServiceEndpoint {
    std::string serviceType;
    std::string serviceId;
    std::string controlUrl;
    std::string eventSubUrl;
    std::string scpdUrl;
};

using SoapArguments = std::vector<std::pair<std::string, std::string>>;

// Calls action; out receives the answer's arguments by name. UPnP faults
// become their status (HncStatusFromUpnpError).
hncStatus SoapCall(const ServiceEndpoint& service, const std::string& action, const SoapArguments& in,
                   const HncPasswordSetting* passwords, std::map<std::string, std::string>& out);

// Reads a SOAP answer (HTTP status and body) into out.
hncStatus ReadSoapAnswer(unsigned httpStatus, std::string_view body, const std::string& action,
                         std::map<std::string, std::string>& out);

// ---- DIDL-Lite ----------------------------------------------------------
// Every item and container of a DIDL-Lite document, in document order.
hncStatus ParseDidl(std::string_view xml, std::vector<HncCDSBaseObject>& objects);

// One object as a DIDL-Lite document (for CreateObject): names written with
// the layer's prefixes and their namespaces declared.
std::string WriteDidl(const HncCDSBaseObject& object);

// The maker's class schema answer (X_TervaneGetSchema's "Schema").
struct SchemaProperty {
    std::string name, operations, minimum, maximum, step;
    int minOccurs = 0, maxOccurs = 0;
    bool hasMinOccurs = false, hasMaxOccurs = false, hasRange = false;
    std::vector<std::string> allowedValues;
};
hncStatus ParseSchema(std::string_view xml, std::vector<SchemaProperty>& properties);
inline constexpr char kSchemaNamespace[] = "urn:schemas-tervane-com:av-schema";

// ---- device descriptions -------------------------------------------------
struct DeviceModel {
    std::string deviceType, friendlyName, manufacturer, modelDescription, modelName, modelNumber, udn;
    // The maker's fields, by local name in kHncAvNamespace (X_AVVersion, ...).
    std::map<std::string, std::string> makerFields;
    std::vector<ServiceEndpoint> services;
    std::vector<DeviceModel> embedded;
};

// Parses a description fetched from location; relative URLs are resolved
// against URLBase or the location. A service whose addresses lie on another
// host than the location's keeps them empty: a device names only itself.
hncStatus ParseDescription(std::string_view xml, const std::string& location, DeviceModel& root);

// The names of the actions a service description (SCPD) lists.
hncStatus ParseActionNames(std::string_view xml, std::vector<std::string>& actions);

// The IPv4 address of a URL's host ("" when it is not an IPv4 literal).
std::string Ipv4OfUrl(const std::string& url);
// Whether an announcement from sender (an IPv4 address) may have its
// description read from location: an http URL on the sender itself. Whatever
// a datagram names elsewhere (the machine's own loopback services, another
// host) is not fetched on its word.
bool LocationOfSender(const std::string& location, const std::string& sender);
// The hardware address of an IPv4 neighbour from arpTable (/proc/net/arp).
std::vector<unsigned char> HardwareAddressOf(const std::string& ipv4, const std::string& arpTable = "/proc/net/arp");

// ---- GENA ------------------------------------------------------------------
// One subscription of a service proxy; the event hub delivers NOTIFY
// properties to deliver() on its own thread (the library's event thread).
struct EventSink {
    std::function<void(const std::string& name, const std::string& value, unsigned long sequence)> deliver;
};
// Subscribes sink to the service's events; 0 and a handle, or a status.
hncStatus Subscribe(const ServiceEndpoint& service, const std::string& deviceIpv4, EventSink* sink, unsigned* handle);
// Unsubscribes; no delivery to the sink runs once this returns.
void Unsubscribe(unsigned handle);
// Waits for the event delivery running on the hub's thread, if any. A
// callback may withdraw its own registration: that unsubscribe cannot wait
// for the delivery it runs in, which goes on with the event's other
// variables, so a sink's owner calls this before the sink goes.
void WaitForDeliveries();

// ---- discovered devices (kept by the device manager) ---------------------
struct RootRecord {
    std::string location;
    std::string ipv4;
    std::vector<unsigned char> hardwareAddress;
    DeviceModel device;
};

// Copies of what discovery knows; false when the UDN is unknown. The root
// record of an embedded device's UDN is its root device's.
bool FindRootDevice(const std::string& udn, RootRecord& out);
// The device (root or embedded) of that UDN.
bool FindDevice(const std::string& udn, DeviceModel& out);
void StoreRootDevice(const RootRecord& record);
void ForgetRootDevice(const std::string& udn);

std::string ToUtf8(const char16_t* text);
std::u16string ToUtf16(std::string_view text);

} // namespace Hnc
