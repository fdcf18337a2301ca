/*
 * Checks division that rounds up, at the edges of a unit and at the 64-bit limit, and one sector
 * count.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "Base/DvdNumbers.h"

namespace Dvd = Discaro::Dvd;

TEST(DvdNumbers, DivRoundUpCountsAStartedUnitWholeWithoutOverflow)
{
    // With MAX and 2048, a + b - 1 would wrap to 2046 and the quotient come out as 0.
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t a, b, expected;
    } const cases[] = {
        {0, 2048, 0},
        {1, 2048, 1},
        {2047, 2048, 1},
        {2048, 2048, 1},
        {2049, 2048, 2},
        // a + b - 1 would wrap here.
        {MAX, 2048, MAX / 2048 + 1},
        {MAX, 1, MAX},
        {MAX, MAX, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(Dvd::DivRoundUp(c.a, c.b), c.expected) << c.a << " / " << c.b;
    EXPECT_EQ(Dvd::SectorsFor(Dvd::MAX_VOB_FILE_BYTES), 524287u);
}
