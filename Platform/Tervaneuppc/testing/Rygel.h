#pragma once
// Rygel as the real peer of UpdateObject and of a POST into an importUri:
// its media-export plug-in (uploads on, Tracker off) on loopback with its own
// port, configuration, cache and session bus (a dbus-daemon of its own),
// inside the caller's private network. Both processes are stopped by their
// pids.
#include <string>
#include <sys/types.h>

namespace TervaneuppcTesting {

class Rygel {
public:
    // folder: where its configuration, cache, bus, log and media live.
    Rygel(std::string folder, unsigned port);
    ~Rygel();
    Rygel(const Rygel&) = delete;
    Rygel& operator=(const Rygel&) = delete;

    // Shared (and harvested before Start returns); uploads land in it.
    std::string MediaFolder() const { return folder_ + "/media"; }
    // Starts the bus and the server and waits (up to timeoutSeconds) until
    // its description is served and the media folder is harvested; false
    // with the reason otherwise.
    bool Start(unsigned timeoutSeconds, std::string* reason);
    void Stop();

    std::string Udn() const { return udn_; } // "uuid:…", known once started
    std::string Location() const;
    std::string ControlUrl() const;
    std::string Log() const;

private:
    std::string folder_;
    unsigned port_;
    std::string udn_;
    pid_t bus_ = -1;
    pid_t pid_ = -1;
};

} // namespace TervaneuppcTesting
