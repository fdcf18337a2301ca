/*
 * Turns a key and a byte string into a 64-bit number: four state words start from the key, absorb
 * the data in eight-byte blocks plus a closing block, and are folded into one after four more
 * rounds.
 */
#pragma once
// SipHash-2-4: a keyed hash whose outputs tell nothing of the key, for names
// that others may see but must not be able to work out in advance.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Discaro {

struct SipKey {
    std::uint64_t k0 = 0, k1 = 0;
};

inline std::uint64_t SipHash24(const SipKey& key, std::string_view data)
{
    const auto rotl = [](std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
    std::uint64_t v0 = key.k0 ^ 0x736f6d6570736575ull;
    std::uint64_t v1 = key.k1 ^ 0x646f72616e646f6dull;
    std::uint64_t v2 = key.k0 ^ 0x6c7967656e657261ull;
    std::uint64_t v3 = key.k1 ^ 0x7465646279746573ull;
    const auto round = [&] {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    };
    const auto absorb = [&](std::uint64_t m) {
        v3 ^= m;
        round();
        round();
        v0 ^= m;
    };
    const std::size_t whole = data.size() / 8 * 8;
    for (std::size_t at = 0; at < whole; at += 8) {
        std::uint64_t m = 0;
        // Going from the highest byte down puts the first byte in the low bits, so the hash does
        // not depend on the machine's byte order.
        for (int i = 7; i >= 0; --i) m = m << 8 | static_cast<unsigned char>(data[at + static_cast<std::size_t>(i)]);
        absorb(m);
    }
    // The length modulo 256 takes the top byte, leaving seven for the tail: 13 bytes make one
    // whole block, then five tail bytes below the 13. Empty data still absorbs this block.
    std::uint64_t last = static_cast<std::uint64_t>(data.size()) << 56;
    for (std::size_t i = whole; i < data.size(); ++i)
        last |= static_cast<std::uint64_t>(static_cast<unsigned char>(data[i])) << (8 * (i - whole));
    absorb(last);
    v2 ^= 0xff;
    for (int i = 0; i < 4; ++i) round();
    return v0 ^ v1 ^ v2 ^ v3;
}

} // namespace Discaro
