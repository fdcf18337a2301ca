// The preparation step's pure parts: IFOML time codes and the GOP that a
// frame starts or falls in.
#include <gtest/gtest.h>

#include "BuildSteps/Prepare.h"

namespace {

TEST(AssembloPrepare, TimeCodes)
{
    struct Case {
        const char* hex;
        bool ok;
        std::int64_t frames;
    } cases[] = {
        {"000000C0", true, 0}, // 30 frames a second
        {"00000041", true, 1}, // 25 frames a second, frame 1
        {"000000C1", true, 1}, // 30, frame 1
        {"00000140", true, 25}, // one second at 25
        {"00010040", true, 1500}, // one minute at 25
        {"010203D9", true, ((1 * 60 + 2) * 60 + 3) * 30 + 19},
        {"00000000", false, 0}, // no rate flag
        {"00000080", false, 0}, // rate flag 10
        {"0000005A", false, 0}, // BCD digit out of range
        {"00000065", false, 0}, // frame 25 at 25 frames a second
        {"00600040", false, 0}, // minute 60
        {"0000C0", false, 0}, // too short
        {"0000XYC0", false, 0},
    };
    for (const Case& c : cases) {
        std::int64_t frames = -1;
        EXPECT_EQ(c.ok, BuildSteps::TimeCodeFrames(c.hex, frames)) << c.hex;
        if (c.ok) {
            EXPECT_EQ(c.frames, frames) << c.hex;
        }
    }
}

TEST(AssembloPrepare, GopsOfFrames)
{
    const std::vector<std::int64_t> starts = {0, 15, 30, 45};
    int gop = -1;
    EXPECT_TRUE(BuildSteps::GopStartingAt(starts, 30, gop));
    EXPECT_EQ(2, gop);
    EXPECT_FALSE(BuildSteps::GopStartingAt(starts, 31, gop));
    EXPECT_FALSE(BuildSteps::GopStartingAt(starts, 60, gop));
    EXPECT_EQ(0, BuildSteps::GopHolding(starts, 0));
    EXPECT_EQ(0, BuildSteps::GopHolding(starts, 14));
    EXPECT_EQ(1, BuildSteps::GopHolding(starts, 15));
    EXPECT_EQ(3, BuildSteps::GopHolding(starts, 100));
}

} // namespace
