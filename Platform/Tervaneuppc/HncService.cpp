/*
 * Ties a service proxy to its device by looking the service up again for each call and each new
 * subscription, so no endpoint is kept between them. Call goes through Endpoint to SoapCall, and
 * Text, Number and SignedNumber then read single arguments out of the answer. Events share one
 * subscription: RegisterEvent opens it with the first registration and UnregisterEvent ends it
 * with the last. eventLock_ guards both the registrations and the subscription number, and Deliver
 * holds it while callbacks run.
 */
#include "HncService.h"

#include "HncInternal.h"

#include <cstdlib>

HncService::HncService(const char16_t* udn, const char16_t* serviceId, const char* serviceTypePrefix)
    : udn_(Hnc::ToUtf8(udn)), serviceId_(Hnc::ToUtf8(serviceId)), typePrefix_(serviceTypePrefix),
      sink_(std::make_unique<Hnc::EventSink>())
{
    // The lambda keeps this, so the proxy has to stay at one address for as long as sink_ can be
    // called.
    sink_->deliver = [this](const std::string& name, const std::string& value, unsigned long sequence) {
        Deliver(name, value, sequence);
    };
}

HncService::~HncService()
{
    UnregisterEvent(nullptr, nullptr);
    // A callback that withdrew its own registration left the delivery it ran
    // in going on to the event's other variables, into this proxy's sink.
    if (everSubscribed_) Hnc::WaitForDeliveries();
}

hncStatus HncService::Endpoint(Hnc::ServiceEndpoint& endpoint, std::string& deviceIpv4) const
{
    Hnc::RootRecord root;
    if (!Hnc::FindRootDevice(udn_, root)) return HNC_ERR_FAILED;
    Hnc::DeviceModel device;
    if (!Hnc::FindDevice(udn_, device)) return HNC_ERR_FAILED;
    deviceIpv4 = root.ipv4;
    for (const Hnc::ServiceEndpoint& service : device.services) {
        // rfind from position 0 only tests the start: a prefix ending in "Foo:" matches "Foo:1" as
        // well as "Foo:2", and the first one listed wins.
        const bool match = serviceId_.empty() ? service.serviceType.rfind(typePrefix_, 0) == 0
                                              : service.serviceId == serviceId_;
        if (match) {
            endpoint = service;
            return HNC_OK;
        }
    }
    return HNC_ERR_FAILED;
}

hncStatus HncService::Call(const char* action, const std::vector<std::pair<std::string, std::string>>& in,
                           std::map<std::string, std::string>& out)
{
    Hnc::ServiceEndpoint endpoint;
    std::string ipv4;
    if (hncStatus status = Endpoint(endpoint, ipv4); status != HNC_OK) return status;
    return Hnc::SoapCall(endpoint, action, in, passwords_.get(), out);
}

hncStatus HncService::Text(const std::map<std::string, std::string>& out, const char* name, HncString* value)
{
    auto it = out.find(name);
    if (it == out.end()) return HNC_ERR_MALFORMED;
    if (value) value->assign(Hnc::ToUtf16(it->second));
    return HNC_OK;
}

hncStatus HncService::Number(const std::map<std::string, std::string>& out, const char* name, unsigned* value)
{
    auto it = out.find(name);
    // strtoul would accept "-1" and wrap it to a huge value, so a leading minus is refused
    // beforehand.
    if (it == out.end() || it->second.empty() || it->second[0] == '-') return HNC_ERR_MALFORMED;
    char* end = nullptr;
    const unsigned long number = std::strtoul(it->second.c_str(), &end, 10);
    // Text left after the digits, as in "12 dB", is refused. The range check matters where long
    // has 64 bits: 4294967296 would otherwise be cut to 0.
    if (*end || number > 0xFFFFFFFFul) return HNC_ERR_MALFORMED;
    if (value) *value = static_cast<unsigned>(number);
    return HNC_OK;
}

hncStatus HncService::SignedNumber(const std::map<std::string, std::string>& out, const char* name, int* value)
{
    auto it = out.find(name);
    if (it == out.end() || it->second.empty()) return HNC_ERR_MALFORMED;
    char* end = nullptr;
    const long number = std::strtol(it->second.c_str(), &end, 10);
    if (*end || number < INT32_MIN || number > INT32_MAX) return HNC_ERR_MALFORMED;
    if (value) *value = static_cast<int>(number);
    return HNC_OK;
}

hncStatus HncService::RegisterEvent(const char* variable, HncGENACallback callback, void* context)
{
    if (!variable || !*variable || !callback) return HNC_ERR_FAILED;
    std::lock_guard lock(eventLock_);
    // The registration goes in before Subscribe, and the lock is held until the end, so a first
    // event that arrives at once waits in Deliver and then finds it.
    registrations_.push_back({variable, callback, context});
    if (subscription_) return HNC_OK;
    Hnc::ServiceEndpoint endpoint;
    std::string ipv4;
    hncStatus status = Endpoint(endpoint, ipv4);
    if (status == HNC_OK) status = Hnc::Subscribe(endpoint, ipv4, sink_.get(), &subscription_);
    if (status == HNC_OK) everSubscribed_ = true;
    if (status != HNC_OK) {
        registrations_.pop_back();
        subscription_ = 0;
    }
    return status;
}

hncStatus HncService::UnregisterEvent(const char* variable, HncGENACallback callback)
{
    unsigned ending = 0;
    {
        std::lock_guard lock(eventLock_);
        std::erase_if(registrations_, [&](const Registration& r) {
            return (!variable || r.variable == variable) && (!callback || r.callback == callback);
        });
        // The number is taken and zeroed in one step under the lock, so a later RegisterEvent
        // subscribes afresh and no second caller ends the same subscription.
        if (registrations_.empty()) std::swap(ending, subscription_);
    }
    // Outside the proxy's lock: the hub waits for a running delivery, which
    // takes that lock.
    if (ending) Hnc::Unsubscribe(ending);
    return HNC_OK;
}

void HncService::Deliver(const std::string& name, const std::string& value, unsigned long sequence)
{
    // The callback gets pointers into these two strings, which last only until Deliver returns, so
    // it must copy what it wants to keep.
    const std::u16string wideName = Hnc::ToUtf16(name);
    const std::u16string wideValue = Hnc::ToUtf16(value);
    const hncNotifiedVariable variable{wideName.c_str(), wideValue.c_str()};
    // The mutex is recursive because a callback may call RegisterEvent or UnregisterEvent on this
    // thread while Deliver still holds it.
    std::lock_guard lock(eventLock_);
    // A callback may withdraw registrations (its own included).
    const std::vector<Registration> registrations = registrations_;
    for (const Registration& registration : registrations)
        if (registration.variable == "*" || registration.variable == name)
            registration.callback(registration.context, &variable, 1, sequence);
}
