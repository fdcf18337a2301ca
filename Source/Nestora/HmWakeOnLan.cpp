/*
 * Builds a wake-up packet, picks a broadcast address from this machine's interfaces and sends the
 * packet there once over UDP. HmSendWakeOnLan ties the other two together and opens a socket only
 * when both succeed.
 */
#include "HmWakeOnLan.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace {
constexpr std::size_t kAddressBytes = 6;
constexpr uint16_t kDiscardPort = 9;
} // namespace

bool HmMakeWakeOnLanPacket(const unsigned char* address, std::size_t length, HmWakeOnLanPacket* packet)
{
    if (!address || length != kAddressBytes || !packet) return false;
    std::fill_n(packet->begin(), kAddressBytes, 0xFF);
    // Copy k starts at byte 6 * (k + 1): the first at 6, the last at 96, filling the 102 bytes
    // exactly.
    for (std::size_t k = 0; k < 16; ++k) std::copy_n(address, kAddressBytes, packet->begin() + kAddressBytes * (k + 1));
    return true;
}

bool HmWakeOnLanDestination(in_addr* out)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface may be listed without an address, so the pointer is tested before its
        // family is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_netmask) continue;
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK)) continue;
        const in_addr address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
        const in_addr mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr;
        out->s_addr = ~mask.s_addr | address.s_addr;
        found = true;
    }
    freeifaddrs(list);
    return found;
}

int HmSendWakeOnLan(const unsigned char* address, std::size_t length)
{
    HmWakeOnLanPacket packet;
    in_addr destination{};
    if (!HmMakeWakeOnLanPacket(address, length, &packet) || !HmWakeOnLanDestination(&destination)) return HM_FAILED;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return HM_FAILED;
    // Without it a directed broadcast is refused (EACCES).
    const int on = 1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kDiscardPort);
    to.sin_addr = destination;
    // Sends only if the broadcast option was set. Success means the whole datagram was handed to
    // the network; UDP tells nothing of its arrival.
    const bool sent = setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0 &&
                      sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
                          static_cast<ssize_t>(packet.size());
    close(fd);
    return sent ? HM_OK : HM_FAILED;
}
