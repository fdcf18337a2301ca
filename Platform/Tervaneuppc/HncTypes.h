#pragma once
// Value types shared by every class of the control-point layer: the status
// every operation answers, the wide text it passes, and the one table that
// turns HTTP and UPnP failures into statuses.
#include <cstdint>
#include <string>

#define TERVANEUPPC_API __attribute__((visibility("default")))

using hncStatus = int32_t;

// Statuses. 0 is success; the others name one cause each, so that the
// caller's mapping (a few of them are folded into its own codes) stays a
// plain table. Every failure of a request ends in exactly one of these.
enum : hncStatus {
    HNC_OK = 0,
    HNC_ERR_FAILED = 1,            // bad argument, unknown device or service, local failure
    HNC_ERR_UNREACHABLE = 21,      // no connection to the peer (refused, no route, gateway mode)
    HNC_ERR_BUSY = 25,             // the peer asks to try again (HTTP 503, UPnP 501)
    HNC_ERR_AUTHENTICATION = 38,   // password missing or refused (HTTP 401, 403; UPnP 606)
    HNC_ERR_NO_SUCH_OBJECT = 82,   // UPnP 701, HTTP 404
    HNC_ERR_INVALID_ARGUMENT = 106,// UPnP 402, 600, 601, 709, 714 and HTTP 400
    HNC_ERR_RESTRICTED = 109,      // UPnP 711, 712, 713, 715
    HNC_ERR_TIMEOUT = 110,         // no answer, or a stalled one, within the time allowed
    HNC_ERR_NO_RESOURCES = 121,    // UPnP 703: the renderer has no network resources for a connection
    HNC_ERR_LOCAL_RESTRICTIONS = 124, // UPnP 704: the renderer refuses the connection for reasons of its own
    HNC_ERR_MALFORMED = 132,       // an answer that is not the expected document, or is cut
    HNC_ERR_TOO_LARGE = 148,       // an answer past the size the layer reads
    HNC_ERR_PEER = 163,            // any other UPnP fault or HTTP failure status
    HNC_ERR_NO_SUCH_CONTAINER = 173, // UPnP 710
    HNC_ERR_UNSUPPORTED = 208,     // UPnP 401 (no such action), 708 (criteria not supported)
    HNC_ERR_HEADER_TOO_LONG = 248, // a request header line would pass 128 characters
};

// One UPnP error code or HTTP status to a status (never HNC_OK).
TERVANEUPPC_API hncStatus HncStatusFromUpnpError(int upnpError);
TERVANEUPPC_API hncStatus HncStatusFromHttpStatus(unsigned httpStatus);

// UTF-16 text of the layer's interface.
class TERVANEUPPC_API HncString {
public:
    HncString() = default;
    HncString(const char16_t* text) : text_(text ? text : u"") { }
    HncString(std::u16string text) : text_(std::move(text)) { }
    virtual ~HncString() = default;
    HncString(const HncString&) = default;
    HncString& operator=(const HncString&) = default;

    const char16_t* c_str() const { return text_.c_str(); }
    std::size_t size() const { return text_.size(); }
    // 0 when equal, otherwise the sign of the first difference.
    int compare(const char16_t* text) const { return text_.compare(text ? text : u""); }
    void erase() { text_.clear(); }
    const std::u16string& str() const { return text_; }
    void assign(std::u16string text) { text_ = std::move(text); }

private:
    std::u16string text_;
};
