#pragma once
// The base of the service proxies: binding to a discovered device's service
// by (UDN, service id), SOAP calls on the calling thread, and GENA event
// registrations. Events arrive on the layer's event thread; a callback
// registered for "*" receives every variable. Destroying the proxy (or
// removing its last registration) unsubscribes, after which no callback of
// it runs.
#include "HncPasswordSetting.h"
#include "HncTypes.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Hnc {
struct EventSink;
struct ServiceEndpoint;
}

struct hncNotifiedVariable {
    const char16_t* name;
    const char16_t* value;
};

// (context, the variable, the number of variables (1), the event's SEQ)
using HncGENACallback = void (*)(void* context, const hncNotifiedVariable* variable, unsigned count,
                                 unsigned long sequence);

class TERVANEUPPC_API HncService {
public:
    virtual ~HncService();
    HncService(const HncService&) = delete;
    HncService& operator=(const HncService&) = delete;

    hncStatus RegisterEvent(const char* variable, HncGENACallback callback, void* context);
    // A null variable or callback withdraws every registration it matches.
    hncStatus UnregisterEvent(const char* variable, HncGENACallback callback);

protected:
    // serviceTypePrefix picks the device's first service of that type when
    // the service id is empty.
    HncService(const char16_t* udn, const char16_t* serviceId, const char* serviceTypePrefix);
    hncStatus Call(const char* action, const std::vector<std::pair<std::string, std::string>>& in,
                   std::map<std::string, std::string>& out);
    // A string argument of an answer, or HNC_ERR_MALFORMED.
    static hncStatus Text(const std::map<std::string, std::string>& out, const char* name, HncString* value);
    static hncStatus Number(const std::map<std::string, std::string>& out, const char* name, unsigned* value);
    static hncStatus SignedNumber(const std::map<std::string, std::string>& out, const char* name, int* value);

    std::unique_ptr<HncPasswordSetting> passwords_;

private:
    hncStatus Endpoint(Hnc::ServiceEndpoint& endpoint, std::string& deviceIpv4) const;
    void Deliver(const std::string& name, const std::string& value, unsigned long sequence);

    struct Registration {
        std::string variable;
        HncGENACallback callback;
        void* context;
    };
    std::string udn_;
    std::string serviceId_;
    std::string typePrefix_;
    std::recursive_mutex eventLock_;
    std::vector<Registration> registrations_;
    std::unique_ptr<Hnc::EventSink> sink_;
    unsigned subscription_ = 0;
    bool everSubscribed_ = false; // a delivery into sink_ may still run
};
