#include "Base/ReadBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

// Every size gets memory that starts on a page and holds all of its bytes
// (an overrun shows under the sanitizers); a stream's reads land there.
TEST(ReadBuffer, StartsOnAPageAndHoldsEverySize)
{
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096},
                                   std::size_t{64 * 1024}, std::size_t{1} << 20, (std::size_t{1} << 20) + 3}) {
        SCOPED_TRACE(size);
        const Discaro::ReadBuffer buffer = Discaro::MakeReadBuffer(size);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.get()) % Discaro::kReadBufferAlignment, 0u);
        std::memset(buffer.get(), 0xA5, size);
        if (size > 0) {
            EXPECT_EQ(buffer[size - 1], 0xA5);
        }
    }
}
