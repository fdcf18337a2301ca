#pragma once
// The "Initialize P=" value both sides of the live link compute: a 64-bit
// FNV-1a over the client's IPv4 address (network order) and at most the
// first eight bytes of the connection's password.
#include <cstdint>
#include <string>

namespace VhExLiveWire {

inline std::uint64_t PassValue(std::uint32_t localAddressNetworkOrder, const std::string& password)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    auto mix = [&](unsigned char byte) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    };
    const auto* address = reinterpret_cast<const unsigned char*>(&localAddressNetworkOrder);
    for (int i = 0; i < 4; ++i) mix(address[i]);
    for (std::size_t i = 0; i < password.size() && i < 8; ++i) mix(static_cast<unsigned char>(password[i]));
    return hash;
}

} // namespace VhExLiveWire
