/*
 * Moves the process into a network namespace of its own, where loopback is the one interface, and
 * makes that interface usable for multicast. EnterPrivateNetwork unshares, maps the user when it
 * is not root, brings lo up and adds the multicast route, in that order, since each step needs the
 * rights or the interface from the one before. Its success is remembered in g_entered, which
 * AddLoopbackAddress checks before it touches lo.
 */
#include "PrivateNetwork.h"

#include <fcntl.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace TervaneuppcTesting {

namespace {

// Set only at the very end of EnterPrivateNetwork, so a partly made network does not count as
// entered.
bool g_entered = false;

// The kernel judges a map when it is written, not when the file is opened, so the flush has to
// come before the result is taken.
bool WriteFile(const char* path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out.flush());
}

// Reads errno, so nothing that may change it can come between the failed call and this one.
bool Fail(std::string* reason, const std::string& what)
{
    if (reason) *reason = what + ": " + std::strerror(errno);
    return false;
}

} // namespace

bool EnterPrivateNetwork(std::string* reason)
{
    if (g_entered) return true;
    // Taken before unshare: in a new user namespace without maps both calls would return the
    // overflow id.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid == 0) {
        if (::unshare(CLONE_NEWNET) != 0) return Fail(reason, "unshare(CLONE_NEWNET)");
    } else {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return Fail(reason, "unshare(CLONE_NEWUSER|CLONE_NEWNET)");
        // An unprivileged process may write gid_map only after setgroups is denied. The maps keep
        // the ids as they were: uid 1000 writes "1000 1000 1", a range of one id.
        if (!WriteFile("/proc/self/setgroups", "deny") ||
            !WriteFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
            !WriteFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
            return Fail(reason, "user namespace maps");
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Fail(reason, "socket");
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first, so that the two new ones are added and the others kept.
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP | IFF_MULTICAST;
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    if (!ok) {
        // close may change errno, which Fail still has to turn into text.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return Fail(reason, "bringing lo up");
    }
    // Multicast leaves through lo too (SSDP's group 239.255.255.250).
    rtentry route{};
    auto* destination = reinterpret_cast<sockaddr_in*>(&route.rt_dst);
    destination->sin_family = AF_INET;
    destination->sin_addr.s_addr = htonl(0xE0000000u);
    auto* mask = reinterpret_cast<sockaddr_in*>(&route.rt_genmask);
    mask->sin_family = AF_INET;
    mask->sin_addr.s_addr = htonl(0xF0000000u);
    reinterpret_cast<sockaddr_in*>(&route.rt_gateway)->sin_family = AF_INET;
    route.rt_flags = RTF_UP;
    char device[] = "lo";
    route.rt_dev = device;
    ::ioctl(fd, SIOCADDRT, &route); // an existing route is as good
    ::close(fd);
    g_entered = true;
    return true;
}

bool InPrivateNetwork() { return g_entered; }

bool AddLoopbackAddress(const std::string& ipv4)
{
    // Outside the private network this would change the machine's own loopback interface.
    if (!g_entered) return false;
    in_addr address{};
    if (::inet_pton(AF_INET, ipv4.c_str(), &address) != 1) return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // An alias of lo named after the address's last byte.
    ifreq request{};
    const std::string label = "lo:" + std::to_string(ntohl(address.s_addr) & 0xff);
    std::strncpy(request.ifr_name, label.c_str(), IFNAMSIZ - 1);
    auto* value = reinterpret_cast<sockaddr_in*>(&request.ifr_addr);
    value->sin_family = AF_INET;
    value->sin_addr = address;
    bool ok = ::ioctl(fd, SIOCSIFADDR, &request) == 0;
    // The address and the netmask share one union in ifreq, so value now fills in the mask, a
    // single host. The address goes first because setting it creates the alias.
    value->sin_addr.s_addr = htonl(0xffffffffu);
    ok = ok && ::ioctl(fd, SIOCSIFNETMASK, &request) == 0;
    ::close(fd);
    return ok;
}

} // namespace TervaneuppcTesting
