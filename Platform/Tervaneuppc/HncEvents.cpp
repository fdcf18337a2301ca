// GENA: subscriptions of service proxies and the server that receives their
// NOTIFY messages. The server runs on a GLib loop thread of its own (the
// layer's event thread), created with the first subscription and ended
// with the last; SUBSCRIBE and UNSUBSCRIBE go out on the caller's thread,
// renewals on a renewal thread.
#include "HncInternal.h"

#include "Xml/XmlSupport.h"

#include <libsoup/soup.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <thread>

namespace Hnc {

namespace {

using Clock = std::chrono::steady_clock;

// Asked for in a SUBSCRIBE and in a renewal, and also the duration assumed when an answer gives
// none that TimeoutOf accepts.
constexpr unsigned kRequestedSeconds = 1800;
constexpr std::size_t kMaxNotifyBytes = 256 * 1024;
constexpr char kEventNamespace[] = "urn:schemas-upnp-org:event-1-0";

// One entry of the Hub's table. The sid stays empty until the device has answered the SUBSCRIBE;
// until then the entry is not renewed and a NOTIFY for it is not compared with a SID. The sink is
// a plain pointer that nothing here deletes, so it must stay valid while events can still reach
// the entry.
struct Subscription {
    ServiceEndpoint service;
    std::string callbackUrl;
    std::string sid;
    Clock::time_point renewAt;
    EventSink* sink = nullptr;
};

// The local address that reaches the device (the one a CALLBACK must name).
std::string LocalAddressTowards(const std::string& url)
{
    const std::string peer = Ipv4OfUrl(url);
    if (peer.empty()) return {};
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    ::inet_pton(AF_INET, peer.c_str(), &to.sin_addr);
    std::string local;
    sockaddr_in self{};
    socklen_t length = sizeof self;
    // Connecting a datagram socket sends nothing. It only makes the kernel choose a route, and
    // getsockname then tells the local address of that route.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &length) == 0) {
        char text[INET_ADDRSTRLEN];
        if (::inet_ntop(AF_INET, &self.sin_addr, text, sizeof text)) local = text;
    }
    ::close(fd);
    return local;
}

// Reads the granted duration; the name is looked up in lower case because the HTTP layer lowers
// the names of answer headers. "Second-300" gives 300. A missing header, another prefix, text that
// is no number (read as 0) or a value outside 60 to 86400 gives kRequestedSeconds. Callers halve
// the result, so 300 means a renewal after 150 seconds.
unsigned TimeoutOf(const std::map<std::string, std::string>& headers)
{
    auto it = headers.find("timeout");
    if (it == headers.end() || it->second.rfind("Second-", 0) != 0) return kRequestedSeconds;
    const unsigned long seconds = std::strtoul(it->second.c_str() + 7, nullptr, 10);
    return seconds >= 60 && seconds <= 86400 ? static_cast<unsigned>(seconds) : kRequestedSeconds;
}

// Owns the notification server, the table of subscriptions and two threads: one runs the GLib loop
// and delivers events, the other renews. lock_ guards the table and is released during HTTP
// requests and sink calls, while deliverLock_ is held for a whole delivery. Where both are needed,
// deliverLock_ is taken first, as in Deliver.
class Hub {
public:
    Hub()
    {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        std::promise<void> started;
        loopThread_ = std::thread([this, &started] {
            // Must come before Listen: libsoup attaches the server's sources to the thread-default
            // context, and without this they would sit on a context that loop_ does not run.
            g_main_context_push_thread_default(context_);
            loopId_ = std::this_thread::get_id();
            Listen();
            started.set_value();
            g_main_loop_run(loop_);
            if (server_) {
                soup_server_disconnect(server_);
                g_object_unref(server_);
            }
            g_main_context_pop_thread_default(context_);
        });
        // Waits until Listen has run, so port_ and loopId_ are set before another thread reads
        // them. Neither is written afterwards, which is why Port and OnLoopThread take no lock.
        started.get_future().wait();
        renewer_ = std::thread([this] { Renew(); });
    }

    // Ends the renewer first, then the loop. A renewal already on its way is not cut short, so the
    // join can last as long as that request. This must not run on the loop thread, which cannot
    // join itself.
    ~Hub()
    {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        renewer_.join();
        g_main_loop_quit(loop_);
        loopThread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    bool OnLoopThread() const { return std::this_thread::get_id() == loopId_; }
    unsigned Port() const { return port_; }

    unsigned Add(Subscription subscription)
    {
        std::lock_guard guard(lock_);
        const unsigned handle = next_++;
        subscriptions_[handle] = std::move(subscription);
        return handle;
    }

    // Completes an entry once the device has accepted it. From here on its SID is compared, and it
    // is renewed at half its time: 1800 seconds give a renewal after 900. The notify makes Renew
    // work out its next wake-up again, since it may be waiting without a limit or for a later
    // entry. A handle already removed is ignored.
    void Confirm(unsigned handle, const std::string& sid, unsigned seconds)
    {
        {
            std::lock_guard guard(lock_);
            auto it = subscriptions_.find(handle);
            if (it == subscriptions_.end()) return;
            it->second.sid = sid;
            it->second.renewAt = Clock::now() + std::chrono::seconds(seconds / 2);
        }
        wake_.notify_all();
    }

    // Hands the entry over to the caller, so of two calls for one handle only the first gets true.
    // The wait comes after lock_ is released: Deliver takes lock_ while holding deliverLock_, and
    // the opposite order here could deadlock.
    bool Remove(unsigned handle, Subscription& removed)
    {
        {
            std::lock_guard guard(lock_);
            auto it = subscriptions_.find(handle);
            if (it == subscriptions_.end()) return false;
            removed = std::move(it->second);
            subscriptions_.erase(it);
        }
        // A delivery to it that is running ends before the caller goes on.
        WaitForDelivery();
        return true;
    }

    // Taking the lock and dropping it is enough, as another thread gets it only between
    // deliveries. Inside a delivery on the loop thread the recursive lock lets the call through at
    // once.
    void WaitForDelivery() { std::lock_guard wait(deliverLock_); }

private:
    void Listen()
    {
        server_ = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(server_, "/gena/", OnNotify, this, nullptr);
        g_signal_connect(server_, "request-started", G_CALLBACK(OnStarted), this);
        GInetAddress* any = g_inet_address_new_any(G_SOCKET_FAMILY_IPV4);
        // Port 0 lets the kernel pick a free one, which is read back from the server's URI below.
        // If listening fails port_ stays 0, and Subscribe takes that as a failure.
        GSocketAddress* address = g_inet_socket_address_new(any, 0);
        g_object_unref(any);
        if (soup_server_listen(server_, address, static_cast<SoupServerListenOptions>(0), nullptr)) {
            GSList* uris = soup_server_get_uris(server_);
            if (uris) port_ = static_cast<unsigned>(g_uri_get_port(static_cast<GUri*>(uris->data)));
            g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
        }
        g_object_unref(address);
    }

    // A NOTIFY larger than any property set is refused before its body.
    static void OnGotHeaders(SoupServerMessage* message, gpointer)
    {
        SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
        // A body without a declared length, such as a chunked one, is refused as well, because its
        // size cannot be judged beforehand.
        if (soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH ||
            soup_message_headers_get_content_length(headers) > static_cast<goffset>(kMaxNotifyBytes))
            soup_server_message_set_status(message, SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE, nullptr);
    }

    static void OnStarted(SoupServer*, SoupServerMessage* message, gpointer)
    {
        g_signal_connect(message, "got-headers", G_CALLBACK(OnGotHeaders), nullptr);
    }

    static void OnNotify(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data)
    {
        auto* self = static_cast<Hub*>(data);
        if (soup_server_message_get_status(message) != 0) return; // refused at its headers
        soup_server_message_set_status(message, self->Deliver(message, path), nullptr);
    }

    // Checks a NOTIFY, passes its variables to the sink and returns the HTTP status to answer
    // with. Method, NT, NTS and the XML are checked before a lock is taken; the handle and the SID
    // are checked under lock_ and give 412 when they do not match.
    unsigned Deliver(SoupServerMessage* message, const char* path)
    {
        if (std::strcmp(soup_server_message_get_method(message), "NOTIFY") != 0) return SOUP_STATUS_METHOD_NOT_ALLOWED;
        SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
        const char* nt = soup_message_headers_get_one(headers, "NT");
        const char* nts = soup_message_headers_get_one(headers, "NTS");
        const char* sid = soup_message_headers_get_one(headers, "SID");
        const char* seq = soup_message_headers_get_one(headers, "SEQ");
        if (!nt || !nts || std::strcmp(nt, "upnp:event") != 0 || std::strcmp(nts, "upnp:propchange") != 0)
            return SOUP_STATUS_BAD_REQUEST;
        // "/gena/7" gives 7. Text that is no number gives 0, while handles are counted from 1, so
        // the lookup below finds no entry.
        const unsigned handle = static_cast<unsigned>(std::strtoul(path + std::strlen("/gena/"), nullptr, 10));
        SoupMessageBody* body = soup_server_message_get_request_body(message);
        const std::string_view bytes = body && body->data
                                           ? std::string_view(body->data, static_cast<std::size_t>(body->length))
                                           : std::string_view();
        Discaro::Xml::DocumentPtr document;
        if (bytes.size() > kMaxNotifyBytes || Discaro::Xml::ParseMemory(bytes, document) != Discaro::Xml::ParseResult::Ok)
            return SOUP_STATUS_BAD_REQUEST;
        xmlNode* set = xmlDocGetRootElement(document.get());
        if (!set || !set->ns || std::strcmp(reinterpret_cast<const char*>(set->ns->href), kEventNamespace) != 0)
            return SOUP_STATUS_BAD_REQUEST;

        // Held until the last variable is delivered, so Remove on another thread cannot return
        // while the sink is in use. lock_ is dropped before the sink is called, so that a callback
        // may itself unsubscribe.
        std::lock_guard deliver(deliverLock_);
        EventSink* sink = nullptr;
        {
            std::lock_guard guard(lock_);
            auto it = subscriptions_.find(handle);
            // The first event may overtake the SUBSCRIBE answer: until the
            // SID is known any SID is taken.
            if (it == subscriptions_.end() || !sid || (!it->second.sid.empty() && it->second.sid != sid))
                return SOUP_STATUS_PRECONDITION_FAILED;
            sink = it->second.sink;
        }
        const unsigned long sequence = seq ? std::strtoul(seq, nullptr, 10) : 0;
        // Goes two levels down: a property element that holds Volume with the text 12 leads to
        // deliver("Volume", "12", sequence). Whitespace between elements appears as text nodes and
        // is skipped.
        for (xmlNode* property = set->children; property; property = property->next) {
            if (property->type != XML_ELEMENT_NODE) continue;
            for (xmlNode* variable = property->children; variable; variable = variable->next) {
                if (variable->type != XML_ELEMENT_NODE) continue;
                xmlChar* value = xmlNodeGetContent(variable);
                sink->deliver(reinterpret_cast<const char*>(variable->name), value ? reinterpret_cast<char*>(value) : "",
                              sequence);
                xmlFree(value);
            }
        }
        return SOUP_STATUS_OK;
    }

    // Sleeps until the earliest confirmed entry is due, renews one entry and starts over. Confirm
    // and the destructor wake it early.
    void Renew()
    {
        std::unique_lock guard(lock_);
        while (!stopping_) {
            auto due = Clock::time_point::max();
            for (const auto& [handle, subscription] : subscriptions_)
                if (!subscription.sid.empty()) due = std::min(due, subscription.renewAt);
            if (due == Clock::time_point::max()) {
                wake_.wait(guard);
                continue;
            }
            if (Clock::now() < due) {
                wake_.wait_until(guard, due);
                continue;
            }
            for (auto& [handle, subscription] : subscriptions_) {
                if (subscription.sid.empty() || subscription.renewAt > Clock::now()) continue;
                HttpRequest request;
                request.method = "SUBSCRIBE";
                request.url = subscription.service.eventSubUrl;
                request.headers = {{"SID", subscription.sid}, {"TIMEOUT", "Second-" + std::to_string(kRequestedSeconds)}};
                request.maxBody = 64 * 1024;
                // Once the lock is open the entry may be erased and the reference into the map
                // with it, so the number is copied and looked up again after the request.
                const unsigned renewing = handle;
                guard.unlock();
                HttpResponse response;
                const bool renewed = HttpExchange(request, response) == HNC_OK && response.status == 200;
                guard.lock();
                auto it = subscriptions_.find(renewing);
                // A granted renewal waits half the new duration; a failed or refused one is tried
                // again after 30 seconds. An entry removed during the request is passed over.
                if (it != subscriptions_.end())
                    it->second.renewAt = Clock::now() + std::chrono::seconds(renewed ? TimeoutOf(response.headers) / 2 : 30);
                break; // the map may have changed meanwhile
            }
        }
    }

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread loopThread_;
    std::thread::id loopId_;
    SoupServer* server_ = nullptr;
    unsigned port_ = 0;

    std::mutex lock_;
    std::recursive_mutex deliverLock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::map<unsigned, Subscription> subscriptions_;
    unsigned next_ = 1;
    std::thread renewer_;
};

std::mutex g_hubLock;
Hub* g_hub = nullptr;
// Counts subscriptions and callers that hold the hub for a moment, such as WaitForDeliveries. It
// is guarded by g_hubLock like g_hub, and can be 0 while g_hub is still set, after a last release
// on the loop thread.
int g_hubUsers = 0;

Hub* AcquireHub()
{
    std::lock_guard guard(g_hubLock);
    if (!g_hub) g_hub = new Hub;
    ++g_hubUsers;
    return g_hub;
}

void ReleaseHub()
{
    Hub* ending = nullptr;
    {
        std::lock_guard guard(g_hubLock);
        // Released from its own event thread (inside a delivery), the hub
        // stays for the next subscription instead of joining itself.
        if (--g_hubUsers == 0 && !g_hub->OnLoopThread()) {
            ending = g_hub;
            g_hub = nullptr;
        }
    }
    // Done outside g_hubLock: the destructor joins the loop thread, and a callback still running
    // there may need that lock.
    delete ending;
}

} // namespace

// Blocks until the device has answered or the request has failed. After AcquireHub, each failing
// path gives the hub back and a success keeps it for the subscription. The handle is written only
// on success.
hncStatus Subscribe(const ServiceEndpoint& service, const std::string& deviceIpv4, EventSink* sink, unsigned* handle)
{
    if (!sink || !handle || service.eventSubUrl.empty()) return HNC_ERR_FAILED;
    std::string local = LocalAddressTowards(service.eventSubUrl);
    if (local.empty()) local = LocalAddressTowards("http://" + deviceIpv4 + "/");
    if (local.empty()) return HNC_ERR_UNREACHABLE;
    Hub* hub = AcquireHub();
    if (hub->Port() == 0) {
        ReleaseHub();
        return HNC_ERR_FAILED;
    }
    Subscription subscription;
    subscription.service = service;
    subscription.sink = sink;
    // Entered before the request goes out, because the callback URL contains the handle and the
    // first NOTIFY may come before the answer.
    const unsigned id = hub->Add(subscription);
    const std::string callback = "http://" + local + ":" + std::to_string(hub->Port()) + "/gena/" + std::to_string(id);

    HttpRequest request;
    request.method = "SUBSCRIBE";
    request.url = service.eventSubUrl;
    request.headers = {{"CALLBACK", "<" + callback + ">"},
                       {"NT", "upnp:event"},
                       {"TIMEOUT", "Second-" + std::to_string(kRequestedSeconds)}};
    request.maxBody = 64 * 1024;
    HttpResponse response;
    hncStatus status = HttpExchange(request, response);
    auto sid = response.headers.find("sid");
    if (status == HNC_OK && response.status != 200) status = HncStatusFromHttpStatus(response.status);
    // A 200 without a SID is of no use, since neither a renewal nor an UNSUBSCRIBE could name the
    // subscription.
    if (status == HNC_OK && (sid == response.headers.end() || sid->second.empty())) status = HNC_ERR_MALFORMED;
    if (status != HNC_OK) {
        Subscription removed;
        hub->Remove(id, removed);
        ReleaseHub();
        return status;
    }
    hub->Confirm(id, sid->second, TimeoutOf(response.headers));
    *handle = id;
    return HNC_OK;
}

void WaitForDeliveries()
{
    Hub* hub;
    {
        std::lock_guard guard(g_hubLock);
        if (!g_hub) return;
        hub = g_hub;
        ++g_hubUsers; // kept while it is waited on
    }
    hub->WaitForDelivery();
    ReleaseHub();
}

// Removes the entry first, which stops its renewals and turns later NOTIFY messages away with 412,
// and only then tells the device. An unknown handle returns before ReleaseHub, so a repeated call
// does not lower the user count twice.
void Unsubscribe(unsigned handle)
{
    Hub* hub;
    {
        std::lock_guard guard(g_hubLock);
        hub = g_hub;
    }
    Subscription removed;
    if (!hub || !hub->Remove(handle, removed)) return;
    if (!removed.sid.empty()) {
        HttpRequest request;
        request.method = "UNSUBSCRIBE";
        request.url = removed.service.eventSubUrl;
        request.headers = {{"SID", removed.sid}};
        request.maxBody = 64 * 1024;
        HttpResponse response;
        HttpExchange(request, response); // the device forgets it on expiry otherwise
    }
    ReleaseHub();
}

} // namespace Hnc
