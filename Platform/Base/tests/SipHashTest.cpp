// SipHash-2-4 against the reference vectors of its authors (key 00..0f,
// messages 00, 00 01, ... of each length).
#include <gtest/gtest.h>

#include <string>

#include "Base/SipHash.h"

namespace {

TEST(SipHash, ReferenceVectors)
{
    const Discaro::SipKey key{0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull};
    struct Case {
        std::size_t length;
        std::uint64_t hash;
    } cases[] = {
        {0, 0x726fdb47dd0e0e31ull},
        {1, 0x74f839c593dc67fdull},
        {7, 0xab0200f58b01d137ull},
        {8, 0x93f5f5799a932462ull},
        {15, 0xa129ca6149be45e5ull},
    };
    for (const Case& c : cases) {
        std::string message;
        for (std::size_t i = 0; i < c.length; ++i) message.push_back(static_cast<char>(i));
        EXPECT_EQ(Discaro::SipHash24(key, message), c.hash) << c.length;
    }
}

} // namespace
