#pragma once
// A UPnP root device made by hand, for what the control point must
// withstand from the network: its description served on a chosen address
// (whole, or one byte at a time), and ssdp:alive announcements sent from a
// chosen address naming whatever LOCATION the test wants. Every request it
// hears is kept; whether the client hung up before the end of an answer can
// be waited for.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace TervaneuppcTesting {

class RawDevice {
public:
    struct Options {
        std::string udn;
        std::string address = "127.0.0.1"; // where its HTTP listens
        // The pause between the bytes of an answer; 0: the answer at once.
        std::chrono::milliseconds trickle{0};
    };

    explicit RawDevice(Options options);
    ~RawDevice();
    RawDevice(const RawDevice&) = delete;
    RawDevice& operator=(const RawDevice&) = delete;

    bool Start();
    std::string Location() const; // http://address:port/description.xml
    std::vector<std::string> Requests() const; // request lines, in order
    bool WaitForRequest(std::chrono::milliseconds limit) const;
    // Until a client closes its connection before its answer has all gone.
    bool WaitForHangUp(std::chrono::milliseconds limit) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Announces a root device (NOTIFY ssdp:alive for upnp:rootdevice) from the
// address from, again every period, until destroyed.
class Announcer {
public:
    Announcer(const std::string& from, const std::string& udn, const std::string& location,
              std::chrono::milliseconds period);
    ~Announcer();
    Announcer(const Announcer&) = delete;
    Announcer& operator=(const Announcer&) = delete;

    bool Sending() const; // the socket could be made and bound to from
    // Until the first announcement has been sent (it is on every listener's
    // socket then: multicast on this machine is delivered as it is sent).
    bool WaitForFirst(std::chrono::milliseconds limit) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace TervaneuppcTesting
