/*
 * Pins the boundary values of three stateless calculators, mostly through tables of inputs and
 * expected results. Rates are checked on both sides of each duration limit, storage figures where
 * integer shifts drop a fraction, and time conversions at rounding edges and the ends of the
 * 64-bit range. Failures print the inputs, since one loop serves every row.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "Utility/Exceptions.h"
#include "VarnisKit/LMovieFormat.h"

using namespace Varnis;

TEST(LTpxAdequateMovieFormatCalculator, RateSteps)
{
    const struct {
        std::uint32_t ms;
        std::uint32_t rate;
    } cases[] = {
        {0, 8000000},       {3900000, 8000000}, {3900001, 6000000},
        {5400000, 6000000}, {5400001, 4000000}, {0xFFFFFFFFu, 4000000},
    };
    for (const auto& c : cases) {
        LMovieFormat format;
        // Starts at 0 so that the 1 expected below can only come from the calculator.
        format.compressedAudio = 0;
        LTpxAdequateMovieFormatCalculator::GetAdequateMovieFormat(c.ms, format);
        EXPECT_EQ(c.rate, format.bitRate) << c.ms;
        EXPECT_EQ(1u, format.compressedAudio) << c.ms;
    }
}

TEST(LDvdMaterialsStorageCalcurator, Figures)
{
    const struct {
        std::uint32_t mb, s, expected;
    } cases[] = {
        {0, 0, 1},          {4121, 3600, 4182}, // 4121 + 46 + 14 + 1
        {3602, 3600, 3657}, {2047, 255, 2070}, // 2047*23>>11 = 22; 1020>>10 = 0
        {0, 256, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, LDvdMaterialsStorageCalcurator::CalcurateMaterialsStorageOnDvd(c.mb, c.s))
            << c.mb << " MB, " << c.s << " s";
    }
}

TEST(LTimeFormatMediaTimeConverter, Conversions)
{
    EXPECT_EQ(36000000000ll, LTimeFormatMediaTimeConverter::ConvertMilliToMediaTime(3600000));
    EXPECT_EQ(42949672950000ll, LTimeFormatMediaTimeConverter::ConvertMilliToMediaTime(0xFFFFFFFFu));
    EXPECT_EQ(1u, LTimeFormatMediaTimeConverter::ConvertMediaTimeToMilli(19999));
    EXPECT_EQ(0u, LTimeFormatMediaTimeConverter::ConvertMediaTimeToMilli(-9999)); // toward zero
    // With a unit given, time is first cut to whole units, then rounded up to milliseconds: 400000
    // / 333667 is 1 unit, and 333667 / 10000 gives 34.
    EXPECT_EQ(34u, LTimeFormatMediaTimeConverter::ConvertMediaTimeToMilli(400000, 333667));
    EXPECT_EQ(0u, LTimeFormatMediaTimeConverter::ConvertMediaTimeToMilli(333666, 333667));
    EXPECT_EQ(2u, LTimeFormatMediaTimeConverter::ConvertMediaTimeToMilli(10001, 1));
    EXPECT_THROW(LTimeFormatMediaTimeConverter::ConvertMediaTimeToMilli(5, 0), IllegalArgumentException);
}

TEST(LTimeFormatMediaTimeConverter, ExtremeTimesKeepTheLowBits)
{
    // Neither a trap nor an overflow at the ends of the range: the rounded
    // millisecond count, taken to its low 32 bits.
    const struct {
        // The figures fit adding 9999 before a truncating division by 10000: -10000 becomes -1 and
        // gives 0. INT64_MIN / -1 does not fit in 64 bits, hence that row.
        std::int64_t time, unit;
        std::uint32_t expected;
    } cases[] = {
        {INT64_MIN, -1, 2728163228u},
        {INT64_MAX, 1, 1566804070u},
        {INT64_MAX, 10000, 1566804069u},
        {-10000, 1, 0u}, // rounding is toward zero below zero
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, LTimeFormatMediaTimeConverter::ConvertMediaTimeToMilli(c.time, c.unit))
            << c.time << " / " << c.unit;
    }
}
