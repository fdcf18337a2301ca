/*
 * Checks the timing rules around decoding: how lateness narrows the mask of pictures to decode,
 * how the time left widens it again, how time stamps are kept by picture number, and which number
 * an output picture gets. In the mask and ring tests each step builds on the state left by the one
 * before, so their order matters.
 */
#include "nodratn2/Streaming.h"

#include <gtest/gtest.h>

namespace Nodratn2 {
namespace {

TEST(Nodratn2FilterStreaming, QualityMessages)
{
    // Only the low 32 bits count, read as signed: 0x80000000 is negative and gives lateness 0, and
    // 0x100000005 gives 5. The mask drops from 3 to 1 just above 2310000.
    struct Case {
        std::int64_t late;
        int mask;
        std::uint32_t lateness;
    } const cases[] = {
        {1000000, 3, 1000000}, {3000000, 1, 3000000}, {-1, 7, 0},          {750000, 7, 750000},
        {2310000, 3, 2310000}, {2310001, 1, 2310001}, {0x80000000ll, 7, 0}, {0x100000000ll + 5, 7, 5},
    };
    for (const Case& c : cases) {
        QualityState q;
        // 5 is none of the expected masks, so a match shows that Alter set it.
        q.decodeMask = 5;
        q.Alter(c.late);
        EXPECT_EQ(q.decodeMask, c.mask) << c.late;
        EXPECT_EQ(q.lateness, c.lateness) << c.late;
    }
}

TEST(Nodratn2FilterStreaming, MaskBeforeEachPicture)
{
    constexpr std::int64_t kFrame = 400000, kUnknown = 0x7FFFFFFFFFFFFFFFll;
    QualityState q;
    q.Alter(1000000);
    q.BeforePicture(kUnknown, 0, kFrame, 7);
    EXPECT_EQ(q.decodeMask, 3); // still late
    q.Alter(3000000);
    q.BeforePicture(kUnknown, 0, kFrame, 7);
    EXPECT_EQ(q.decodeMask, 1);
    q.BeforePicture(10 * kFrame, 9 * kFrame, kFrame, 7); // one frame left: everything
    EXPECT_EQ(q.decodeMask, 7);
    q.Alter(3000000);
    q.BeforePicture(20 * kFrame, 10 * kFrame, kFrame, 7); // under a second, more than two frames
    EXPECT_EQ(q.decodeMask, 3);
    q.Alter(-1);
    q.BeforePicture(kUnknown, -3 * kFrame, kFrame, 7); // pre-roll: no B pictures
    EXPECT_EQ(q.decodeMask, 3);
    EXPECT_EQ(q.preRoll, 1);
    q.BeforePicture(kUnknown, kResetTime + kFrame, kFrame, 7, false); // time not known yet
    EXPECT_EQ(q.preRoll, 0);
    q.BeforePicture(kUnknown, -3 * kFrame, kFrame, 7);
    // The expected 3 is the low three bits of 0x33333333.
    q.BeforePicture(kUnknown, 0, kFrame, 0x33333333);
    EXPECT_EQ(q.decodeMask, 3);
    EXPECT_EQ(q.preRoll, 0);
}

TEST(Nodratn2FilterStreaming, RingSlotsByPictureNumber)
{
    TimestampRing ring;
    std::int64_t t = 0;
    EXPECT_FALSE(ring.Latest(t));
    ring.Stamp(1000, 3);
    ring.Stamp(2000, 19); // same slot, newer number
    EXPECT_FALSE(ring.Take(3, t));
    EXPECT_FALSE(ring.Take(19, t)); // the failed take cleared the slot
    ring.Stamp(3000, 5);
    EXPECT_TRUE(ring.Latest(t));
    EXPECT_EQ(t, 3000);
    EXPECT_TRUE(ring.Take(5, t));
    EXPECT_FALSE(ring.Take(5, t));
    EXPECT_TRUE(ring.Latest(t)); // latest survives a take
    ring.Clear();
    EXPECT_FALSE(ring.Latest(t));
}

TEST(Nodratn2FilterStreaming, OutputPictureNumbers)
{
    // With a third argument of 3 the result is 10 - 1 - 2 = 7; the other values step back further.
    EXPECT_EQ(OutputPictureNumber(10, 0, 3), 9u);
    EXPECT_EQ(OutputPictureNumber(10, 2, 3), 7u);
    EXPECT_EQ(OutputPictureNumber(20, 2, 1), 14u);
    EXPECT_EQ(OutputPictureNumber(20, 0, 2), 18u);
}

} // namespace
} // namespace Nodratn2
