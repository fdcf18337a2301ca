#pragma once
// Waking a sleeping server: one UDP datagram to port 9 at the directed
// broadcast address of this PC's network, six 0xFF bytes and then the
// server's 6-byte hardware address sixteen times.
#include "HmTypes.h"

#include <netinet/in.h>

#include <array>
#include <cstddef>

using HmWakeOnLanPacket = std::array<unsigned char, 102>;

// False for an address not of 6 bytes.
NESTORA_API bool HmMakeWakeOnLanPacket(const unsigned char* address, std::size_t length, HmWakeOnLanPacket* packet);
// (NOT netmask) OR address of the last interface that is up, not loopback
// and of IPv4 with a netmask; false when none is.
NESTORA_API bool HmWakeOnLanDestination(in_addr* out);
// 0 when the packet was sent; 1 for an address not of 6 bytes, no
// interface, or a send that failed.
NESTORA_API int HmSendWakeOnLan(const unsigned char* address, std::size_t length);
