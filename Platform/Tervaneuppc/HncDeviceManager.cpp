#include "HncDeviceManager.h"

#include "HncInternal.h"
#include "HncLoopCall.h"

#include <libgssdp/gssdp.h>

#include <ifaddrs.h>
#include <net/if.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace Hnc {

namespace {

std::mutex g_registryLock;
std::map<std::string, RootRecord>& Registry()
{
    static std::map<std::string, RootRecord> registry;
    return registry;
}

const DeviceModel* FindIn(const DeviceModel& device, const std::string& udn)
{
    if (device.udn == udn) return &device;
    for (const DeviceModel& embedded : device.embedded)
        if (const DeviceModel* found = FindIn(embedded, udn)) return found;
    return nullptr;
}

} // namespace

bool FindRootDevice(const std::string& udn, RootRecord& out)
{
    std::lock_guard lock(g_registryLock);
    for (const auto& [root, record] : Registry())
        if (FindIn(record.device, udn)) {
            out = record;
            return true;
        }
    return false;
}

bool FindDevice(const std::string& udn, DeviceModel& out)
{
    std::lock_guard lock(g_registryLock);
    for (const auto& [root, record] : Registry())
        if (const DeviceModel* device = FindIn(record.device, udn)) {
            out = *device;
            return true;
        }
    return false;
}

void StoreRootDevice(const RootRecord& record)
{
    std::lock_guard lock(g_registryLock);
    Registry()[record.device.udn] = record;
}

void ForgetRootDevice(const std::string& udn)
{
    std::lock_guard lock(g_registryLock);
    Registry().erase(udn);
}

} // namespace Hnc

namespace {

// "uuid:X::upnp:rootdevice" -> "uuid:X"
std::string UdnOfUsn(const char* usn)
{
    std::string text = usn ? usn : "";
    const std::size_t end = text.find("::");
    return end == std::string::npos ? text : text.substr(0, end);
}

// The IPv4 interfaces that can carry SSDP (up and multicast); in a test's
// private network that is the loopback interface alone.
std::vector<std::string> MulticastInterfaces()
{
    std::vector<std::string> names;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return names;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        if (!(entry->ifa_flags & IFF_UP) || !(entry->ifa_flags & IFF_MULTICAST)) continue;
        std::string name = entry->ifa_name;
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    freeifaddrs(list);
    return names;
}

constexpr char kRootTarget[] = "upnp:rootdevice";

// Descriptions read at once, each on a reader of its own: one device that
// answers slowly (until its time-out) holds up only its own.
constexpr std::size_t kDescriptionReaders = 8;

} // namespace

struct HncDeviceManager::Impl {
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread loopThread;
    std::thread::id loopId;

    // Loop-thread state.
    std::vector<GSSDPClient*> clients;
    std::vector<GSSDPResourceBrowser*> browsers;
    // The sender of the SSDP message being handled: the browsers report a
    // new device while they handle its announcement or search answer.
    std::string messageSender;

    // The request and its callback; a new or cancelled request moves the
    // generation on so late work of an earlier one reports nothing.
    std::recursive_mutex callbackLock;
    HncDeviceListCallback callback = nullptr;
    void* callbackContext = nullptr;
    std::set<std::string> reported;
    std::atomic<unsigned> generation{0};

    // Description readers.
    struct Task {
        std::string udn;
        std::string location;
        unsigned farewellsBefore; // of its UDN, when it was announced
    };
    // Farewells heard per UDN. A server may say farewell while its
    // description is being read; the description is then dropped instead of
    // listing a server that has gone until its announcement's age runs out.
    // Held from the check through the found report, so a farewell lands
    // either before the check or after the report.
    std::mutex presenceLock;
    std::map<std::string, unsigned> farewells;
    // The UDNs whose description is queued or being read, each with the
    // request generation of its latest announcement. One read per device at
    // a time: an announcement heard meanwhile (an answer to the search that
    // left before a farewell and came after it) joins the read under way
    // instead of starting a second one on another reader, which would list
    // the server the farewell of the first read's time has withdrawn.
    std::map<std::string, unsigned> describing;
    std::mutex taskLock;
    std::condition_variable taskWake;
    std::deque<Task> tasks;
    bool stopping = false;
    GCancellable* stopReads = g_cancellable_new(); // ends the reads under way at the end
    std::vector<std::thread> describers;

    Impl()
    {
        context = g_main_context_new();
        loop = g_main_loop_new(context, FALSE);
        std::promise<void> started;
        loopThread = std::thread([this, &started] {
            g_main_context_push_thread_default(context);
            loopId = std::this_thread::get_id();
            started.set_value();
            g_main_loop_run(loop);
            StopBrowsing();
            for (GSSDPClient* client : clients) g_object_unref(client);
            clients.clear();
            g_main_context_pop_thread_default(context);
        });
        started.get_future().wait();
        for (std::size_t i = 0; i < kDescriptionReaders; ++i) describers.emplace_back([this] { Describe(); });
    }

    ~Impl()
    {
        {
            std::lock_guard lock(taskLock);
            stopping = true;
        }
        taskWake.notify_all();
        g_cancellable_cancel(stopReads);
        for (std::thread& describer : describers) describer.join();
        g_object_unref(stopReads);
        g_main_loop_quit(loop);
        loopThread.join();
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    bool OnDescriber() const
    {
        for (const std::thread& describer : describers)
            if (describer.get_id() == std::this_thread::get_id()) return true;
        return false;
    }

    // Runs work on the loop thread and waits for it; on the loop thread
    // itself it simply runs.
    void OnLoop(const std::function<void()>& work)
    {
        if (std::this_thread::get_id() == loopId) {
            work();
            return;
        }
        if (OnDescriber()) {
            // From a callback on a description reader: the loop may be
            // waiting for the callback lock this thread holds, so the work is
            // queued, not waited for (the request's generation has moved on,
            // so nothing more is reported meanwhile).
            auto* queued = new std::function<void()>(work);
            g_main_context_invoke_full(
                context, G_PRIORITY_DEFAULT,
                [](gpointer data) -> gboolean {
                    (*static_cast<std::function<void()>*>(data))();
                    return G_SOURCE_REMOVE;
                },
                queued, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
            return;
        }
        Hnc::CallOnContext(context, work);
    }

    void Report(unsigned forGeneration, int message, const std::string& udn, hncStatus status)
    {
        std::lock_guard lock(callbackLock);
        if (forGeneration != generation.load() || !callback) return;
        if (message == HncDeviceManager::DeviceFound && !reported.insert(udn).second) return;
        if (message == HncDeviceManager::DeviceGone && reported.erase(udn) == 0) return;
        callback(callbackContext, message, Hnc::ToUtf16(udn).c_str(), status);
    }

    static void OnMessage(GSSDPClient*, const char* fromIp, guint, gint, gpointer, gpointer data)
    {
        static_cast<Impl*>(data)->messageSender = fromIp ? fromIp : "";
    }

    static void OnMessageHandled(GSSDPClient*, const char*, guint, gint, gpointer, gpointer data)
    {
        static_cast<Impl*>(data)->messageSender.clear();
    }

    static void OnAvailable(GSSDPResourceBrowser*, const char* usn, GList* locations, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        if (!locations) return;
        Task task{UdnOfUsn(usn), static_cast<const char*>(locations->data), 0};
        if (task.udn.empty()) return;
        // A datagram's word is no reason to send a request anywhere but to
        // its sender (least of all to this machine's own loopback services
        // on behalf of another host).
        if (!Hnc::LocationOfSender(task.location, self->messageSender)) return;
        {
            std::lock_guard presence(self->presenceLock);
            if (!self->describing.insert_or_assign(task.udn, self->generation.load()).second) return;
            task.farewellsBefore = self->farewells[task.udn];
        }
        {
            std::lock_guard lock(self->taskLock);
            self->tasks.push_back(std::move(task));
        }
        self->taskWake.notify_one();
    }

    static void OnUnavailable(GSSDPResourceBrowser*, const char* usn, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        const std::string udn = UdnOfUsn(usn);
        {
            std::lock_guard presence(self->presenceLock);
            ++self->farewells[udn];
            Hnc::ForgetRootDevice(udn);
        }
        self->Report(self->generation.load(), HncDeviceManager::DeviceGone, udn, HNC_OK);
    }

    void Describe()
    {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(taskLock);
                taskWake.wait(lock, [this] { return stopping || !tasks.empty(); });
                if (stopping) return;
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            unsigned forGeneration;
            {
                std::lock_guard presence(presenceLock);
                forGeneration = describing[task.udn];
                if (forGeneration != generation.load()) {
                    describing.erase(task.udn);
                    continue;
                }
            }
            Hnc::RootRecord record;
            const bool read = Read(task, record, stopReads);
            std::lock_guard presence(presenceLock);
            // A request begun meanwhile that heard the device joined this read.
            forGeneration = describing[task.udn];
            describing.erase(task.udn);
            if (!read || farewells[task.udn] != task.farewellsBefore) continue;
            Hnc::StoreRootDevice(record);
            Report(forGeneration, HncDeviceManager::DeviceFound, task.udn, HNC_OK);
        }
    }

    // The device's description from its LOCATION, when it is its own.
    static bool Read(const Task& task, Hnc::RootRecord& record, GCancellable* stop)
    {
        Hnc::HttpRequest request;
        request.url = task.location;
        request.maxBody = Hnc::CurrentLimits().maxDescriptionBytes;
        request.timeout = Hnc::CurrentLimits().descriptionTimeout;
        request.cancellable = stop;
        Hnc::HttpResponse response;
        if (Hnc::HttpExchange(request, response) != HNC_OK || response.status != 200) return false;
        if (Hnc::ParseDescription(response.body, task.location, record.device) != HNC_OK) return false;
        if (record.device.udn != task.udn) return false; // the announcement and the description disagree
        record.location = task.location;
        record.ipv4 = Hnc::Ipv4OfUrl(task.location);
        if (!record.ipv4.empty()) record.hardwareAddress = Hnc::HardwareAddressOf(record.ipv4);
        return true;
    }

    // Loop thread.
    bool StartBrowsing()
    {
        if (clients.empty()) {
            for (const std::string& name : MulticastInterfaces()) {
                GError* error = nullptr;
                GSSDPClient* client = gssdp_client_new_full(name.c_str(), nullptr, 0, GSSDP_UDA_VERSION_1_0, &error);
                if (client) {
                    // Before any browser's handler and after all of them.
                    g_signal_connect(client, "message-received", G_CALLBACK(OnMessage), this);
                    g_signal_connect_after(client, "message-received", G_CALLBACK(OnMessageHandled), this);
                    clients.push_back(client);
                }
                g_clear_error(&error);
            }
        }
        if (clients.empty()) return false;
        for (GSSDPClient* client : clients) {
            GSSDPResourceBrowser* browser = gssdp_resource_browser_new(client, kRootTarget);
            g_signal_connect(browser, "resource-available", G_CALLBACK(OnAvailable), this);
            g_signal_connect(browser, "resource-unavailable", G_CALLBACK(OnUnavailable), this);
            gssdp_resource_browser_set_active(browser, TRUE);
            browsers.push_back(browser);
        }
        return true;
    }

    void StopBrowsing()
    {
        for (GSSDPResourceBrowser* browser : browsers) {
            g_signal_handlers_disconnect_by_data(browser, this);
            gssdp_resource_browser_set_active(browser, FALSE);
            g_object_unref(browser);
        }
        browsers.clear();
    }

    void Cancel()
    {
        std::lock_guard lock(callbackLock);
        ++generation;
        callback = nullptr;
        callbackContext = nullptr;
        reported.clear();
    }
};

namespace {
std::mutex g_instanceLock;
HncDeviceManager* g_instance = nullptr;
int g_gatewayMode = 0;
} // namespace

HncDeviceManager::HncDeviceManager() : impl_(new Impl) { }

HncDeviceManager::~HncDeviceManager()
{
    CancelAsyncGetDeviceList();
    delete impl_;
}

HncDeviceManager* HncDeviceManager::GetInstance()
{
    std::lock_guard lock(g_instanceLock);
    if (!g_instance) g_instance = new HncDeviceManager;
    return g_instance;
}

void HncDeviceManager::RemoveInstance()
{
    HncDeviceManager* ending;
    {
        std::lock_guard lock(g_instanceLock);
        ending = g_instance;
        g_instance = nullptr;
    }
    // Outside the instance lock: a callback that runs meanwhile holds the
    // callback lock, which the destructor waits for.
    delete ending;
}

hncStatus HncDeviceManager::AsyncGetDeviceList(HncDeviceListCallback callback, void* context, int kind)
{
    if (!callback || (kind != LocalNetwork && kind != ThroughGateway)) return HNC_ERR_FAILED;
    if (impl_->OnDescriber()) return HNC_ERR_FAILED; // see the header
    CancelAsyncGetDeviceList();
    {
        std::lock_guard lock(impl_->callbackLock);
        impl_->callback = callback;
        impl_->callbackContext = context;
    }
    bool started = true;
    impl_->OnLoop([&] {
        if (kind == ThroughGateway) {
            // No gateway protocol is available to this layer: the request
            // ends with the connection status "unreachable".
            g_main_context_invoke(
                impl_->context,
                [](gpointer data) -> gboolean {
                    auto* self = static_cast<Impl*>(data);
                    self->Report(self->generation.load(), GatewayStatus, "", HNC_ERR_UNREACHABLE);
                    return G_SOURCE_REMOVE;
                },
                impl_);
            return;
        }
        started = impl_->StartBrowsing();
    });
    if (!started) {
        impl_->Cancel();
        return HNC_ERR_FAILED;
    }
    return HNC_OK;
}

hncStatus HncDeviceManager::AsyncGetNewLocalDeviceList()
{
    if (impl_->OnDescriber()) return HNC_ERR_FAILED;
    bool any = false;
    impl_->OnLoop([&] {
        for (GSSDPResourceBrowser* browser : impl_->browsers) any = gssdp_resource_browser_rescan(browser) || any;
    });
    return any ? HNC_OK : HNC_ERR_FAILED;
}

hncStatus HncDeviceManager::CancelAsyncGetDeviceList()
{
    impl_->Cancel();
    impl_->OnLoop([&] { impl_->StopBrowsing(); });
    return HNC_OK;
}

hncStatus HncDeviceManager::GetRootDeviceByID(const char16_t* udn, HncRootDevice* out)
{
    if (!udn || !out) return HNC_ERR_FAILED;
    Hnc::RootRecord record;
    if (!Hnc::FindRootDevice(Hnc::ToUtf8(udn), record)) return HNC_ERR_FAILED;
    out->Assign(record);
    return HNC_OK;
}

HncGatewayConnectionManager* HncGatewayConnectionManager::GetInstance()
{
    static HncGatewayConnectionManager instance;
    return &instance;
}

hncStatus HncGatewayConnectionManager::SetMode(int mode)
{
    if (mode != 0 && mode != 1) return HNC_ERR_FAILED;
    std::lock_guard lock(g_instanceLock);
    g_gatewayMode = mode;
    return HNC_OK;
}

int HncGatewayConnectionManager::GetMode() const
{
    std::lock_guard lock(g_instanceLock);
    return g_gatewayMode;
}

// Gateway and proxy settings are accepted and kept nowhere: without a
// gateway protocol nothing would use them, and a proxy password must not
// linger in memory for nothing.
hncStatus HncGatewayConnectionManager::SetGatewayAddress(const char16_t* address) { return address ? HNC_OK : HNC_ERR_FAILED; }
hncStatus HncGatewayConnectionManager::SetProxyAddress(const char16_t* address) { return address ? HNC_OK : HNC_ERR_FAILED; }
hncStatus HncGatewayConnectionManager::SetProxyUserID(const char16_t* user) { return user ? HNC_OK : HNC_ERR_FAILED; }
hncStatus HncGatewayConnectionManager::SetProxyPassword(const char16_t* password) { return password ? HNC_OK : HNC_ERR_FAILED; }
