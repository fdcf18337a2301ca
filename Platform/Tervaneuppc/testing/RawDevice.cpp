/*
 * Plays a UPnP device with plain sockets: RawDevice answers HTTP requests with one description,
 * and Announcer multicasts ssdp:alive messages. RawDevice runs an accepting thread that starts one
 * more thread per connection; these record what they see under a lock, and the waiting methods
 * sleep on a condition variable until it is there. Announcer has a single sending thread that
 * sleeps between messages. Both destructors signal their threads to stop and join them before the
 * shared state goes away.
 */
#include "RawDevice.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "Base/UniqueFd.h"

namespace TervaneuppcTesting {

namespace {

using Discaro::UniqueFd;

// Port 0 leaves the choice to the system when the address is bound. False when text is not a
// dotted IPv4 address.
bool Ipv4(const std::string& text, sockaddr_in& address, unsigned short port)
{
    address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    return ::inet_pton(AF_INET, text.c_str(), &address.sin_addr) == 1;
}

// Waits until fd is readable or stop is signalled; false on stop or time-out.
bool Readable(int fd, int stop, int timeoutMs)
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
    // A stop signal wins even when fd is readable too. Hang-ups and errors count as readable, so
    // that the caller's next recv or accept finds out about them.
    return ::poll(fds, 2, timeoutMs) > 0 && !(fds[1].revents & POLLIN) && (fds[0].revents & (POLLIN | POLLHUP | POLLERR));
}

} // namespace

struct RawDevice::Impl {
    Options options;
    UniqueFd listener;
    // Written once by the destructor and not read by the threads, so it stays readable and wakes
    // all of them.
    UniqueFd stop{::eventfd(0, EFD_CLOEXEC)};
    unsigned short port = 0;
    std::thread acceptor;
    // Filled by the accepting thread alone, without the lock; the destructor reads it after
    // joining that thread.
    std::vector<std::thread> connections;

    // Guards requests and hungUp. options, port and listener are set before the accepting thread
    // starts and only read afterwards.
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::vector<std::string> requests;
    bool hungUp = false;

    std::string Description() const
    {
        // Padding that is still a well-formed document, so that a trickled
        // answer takes long whatever the pause.
        return "<?xml version=\"1.0\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><specVersion><major>1</major>"
               "<minor>0</minor></specVersion><!--" +
               std::string(options.trickle.count() > 0 ? 64 * 1024 : 16, '.') +
               "--><device><deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>"
               "<friendlyName>Raw device</friendlyName><manufacturer>Discaro tests</manufacturer>"
               "<modelName>Raw</modelName><UDN>" +
               options.udn + "</UDN></device></root>\n";
    }

    void Serve(UniqueFd connection)
    {
        std::string request;
        char buffer[2048];
        // The end of the headers may come split over several reads, so the search runs over all
        // that has arrived. A client silent for 10 s is dropped without being recorded.
        while (request.find("\r\n\r\n") == std::string::npos) {
            if (!Readable(connection.get(), stop.get(), 10000)) return;
            const ssize_t got = ::recv(connection.get(), buffer, sizeof buffer, 0);
            if (got <= 0) return;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        {
            // Recorded before the answer is sent, so a test can see the request while a trickled
            // answer is still under way.
            std::lock_guard guard(lock);
            requests.push_back(request.substr(0, request.find("\r\n")));
        }
        changed.notify_all();
        const std::string body = Description();
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\n\r\n" + body;
        if (options.trickle.count() == 0) {
            ::send(connection.get(), answer.data(), answer.size(), MSG_NOSIGNAL);
            return;
        }
        for (const char byte : answer) {
            if (::send(connection.get(), &byte, 1, MSG_NOSIGNAL) != 1) break;
            // The pause is spent watching for the client to hang up.
            if (Readable(connection.get(), stop.get(), static_cast<int>(options.trickle.count()))) {
                // Readable means either more data or the end. Data is read away and the answer
                // goes on; 0 or an error means that the client has gone.
                if (::recv(connection.get(), buffer, sizeof buffer, MSG_DONTWAIT) > 0) continue;
                std::lock_guard guard(lock);
                hungUp = true;
                changed.notify_all();
                return;
            }
            // Readable returned false for a passed pause and for stop alike; this look without
            // waiting tells them apart.
            pollfd stopping{stop.get(), POLLIN, 0};
            if (::poll(&stopping, 1, 0) > 0) return;
        }
    }

    void Accept()
    {
        while (Readable(listener.get(), stop.get(), -1)) {
            UniqueFd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!connection) continue;
            // Each connection has its own thread, so a slow trickle does not hold up the next
            // client. The threads are kept until the destructor joins them.
            connections.emplace_back([this, c = std::move(connection)]() mutable { Serve(std::move(c)); });
        }
    }
};

RawDevice::RawDevice(Options options) : impl_(std::make_unique<Impl>())
{
    impl_->options = std::move(options);
}

// The accepting thread is joined first because it may still be adding to connections; after that
// the list no longer changes. Without Start there is no thread to join.
RawDevice::~RawDevice()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(impl_->stop.get(), &one, sizeof one);
    if (impl_->acceptor.joinable()) impl_->acceptor.join();
    for (std::thread& connection : impl_->connections) connection.join();
}

bool RawDevice::Start()
{
    sockaddr_in address{};
    if (!impl_->stop || !Ipv4(impl_->options.address, address, 0)) return false;
    impl_->listener = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    socklen_t length = sizeof address;
    // getsockname overwrites address with the port the system chose for port 0, which Location
    // needs. The socket listens before Start returns, so clients can connect even before the
    // thread runs.
    if (!impl_->listener || ::bind(impl_->listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(impl_->listener.get(), 16) != 0 ||
        ::getsockname(impl_->listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    impl_->port = ntohs(address.sin_port);
    impl_->acceptor = std::thread([this] { impl_->Accept(); });
    return true;
}

std::string RawDevice::Location() const
{
    return "http://" + impl_->options.address + ":" + std::to_string(impl_->port) + "/description.xml";
}

std::vector<std::string> RawDevice::Requests() const
{
    std::lock_guard guard(impl_->lock);
    return impl_->requests;
}

bool RawDevice::WaitForRequest(std::chrono::milliseconds limit) const
{
    std::unique_lock guard(impl_->lock);
    // The condition is tested before sleeping, so a request heard before the call returns true at
    // once.
    return impl_->changed.wait_for(guard, limit, [this] { return !impl_->requests.empty(); });
}

bool RawDevice::WaitForHangUp(std::chrono::milliseconds limit) const
{
    std::unique_lock guard(impl_->lock);
    return impl_->changed.wait_for(guard, limit, [this] { return impl_->hungUp; });
}

// socket and message are complete before the sender starts; stopping and sent are guarded by lock.
struct Announcer::Impl {
    UniqueFd socket;
    std::string message;
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    bool sent = false; // the first announcement has left
    std::condition_variable sentChanged;
    std::thread sender;
};

Announcer::Announcer(const std::string& from, const std::string& udn, const std::string& location,
                     std::chrono::milliseconds period)
    : impl_(std::make_unique<Impl>())
{
    sockaddr_in source{};
    if (!Ipv4(from, source, 0)) return;
    // Moved into impl_ only when every step has worked, so Sending tells the outcome of the
    // constructor. On failure no thread is started.
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // Out through the interface that holds the address, from that address.
    if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::setsockopt(fd.get(), IPPROTO_IP, IP_MULTICAST_IF, &source.sin_addr, sizeof source.sin_addr) != 0)
        return;
    impl_->socket = std::move(fd);
    impl_->message = "NOTIFY * HTTP/1.1\r\nHost: 239.255.255.250:1900\r\nCache-Control: max-age=1800\r\nLocation: " +
                     location + "\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\nServer: Linux/6 UPnP/1.0 Raw/1\r\nUSN: " +
                     udn + "::upnp:rootdevice\r\n\r\n";
    impl_->sender = std::thread([this, period] {
        sockaddr_in group{};
        Ipv4("239.255.255.250", group, 1900);
        std::unique_lock guard(impl_->lock);
        // The first message leaves at once. The wait gives up the lock and returns false when
        // period has passed, which sends again, or true when stopping is set, which ends the
        // thread without waiting out the period.
        do {
            ::sendto(impl_->socket.get(), impl_->message.data(), impl_->message.size(), 0,
                     reinterpret_cast<sockaddr*>(&group), sizeof group);
            impl_->sent = true;
            impl_->sentChanged.notify_all();
        } while (!impl_->wake.wait_for(guard, period, [this] { return impl_->stopping; }));
    });
}

Announcer::~Announcer()
{
    {
        std::lock_guard guard(impl_->lock);
        impl_->stopping = true;
    }
    impl_->wake.notify_all();
    if (impl_->sender.joinable()) impl_->sender.join();
}

bool Announcer::Sending() const { return impl_->socket.valid(); }

bool Announcer::WaitForFirst(std::chrono::milliseconds limit) const
{
    std::unique_lock guard(impl_->lock);
    // When the constructor failed nothing sets sent, and the call returns false after the whole
    // limit.
    return impl_->sentChanged.wait_for(guard, limit, [this] { return impl_->sent; });
}

} // namespace TervaneuppcTesting
