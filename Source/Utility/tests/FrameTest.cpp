/*
 * Checks time segments in milliseconds, the conversion between times and frame numbers, and
 * LFrame, which keeps a range of frames and reports it as times. LFrame's setters answer false for
 * values beyond a limit, while LSegment throws on reversed ends; in both cases the earlier range
 * survives. Frame ranges include their last frame, so the out point lies at that frame's end.
 */
#include <gtest/gtest.h>

#include "Utility/LFrame.h"

using namespace Varnis;

TEST(LSegment, IsAnInclusiveRangeThatRefusesReversedEnds)
{
    LSegment empty;
    EXPECT_EQ(empty.GetInPoint(), 0u);
    EXPECT_EQ(empty.GetOutPoint(), 0u);
    LSegment point(5000, 5000);
    // Duration is out minus in, so a single point lasts 0 ms yet still contains itself.
    EXPECT_EQ(point.GetDuration(), 0u);
    EXPECT_TRUE(point.IsValidRange(5000));
    EXPECT_FALSE(point.IsValidRange(5001));
    EXPECT_THROW(LSegment(5001, 5000), IllegalArgumentException);
    try {
        point.SetSegment(10, 9);
        FAIL();
    } catch (const IllegalArgumentException& e) {
        EXPECT_STREQ(e.what(), "LSegment::setupSegment");
    }
    EXPECT_EQ(point.GetInPoint(), 5000u); // unchanged
    point.SetSegment(100, 350);
    EXPECT_EQ(point.GetDuration(), 250u);
}

TEST(LSegmentFrameConverter, MapsTimesAndFramesBothWays)
{
    struct Case {
        std::uint32_t frame, length, time;
    };
    const Case cases[] = {
        {1, LFrame::NTSC_FRAME, 34}, {3, LFrame::NTSC_FRAME, 101},  {30, LFrame::NTSC_FRAME, 1002},
        {1, LFrame::PAL_FRAME, 40},  {25, LFrame::PAL_FRAME, 1000}, {0, LFrame::PAL_FRAME, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LSegmentFrameConverter::FrameToSegment(c.frame, c.length), c.time) << c.frame;
        EXPECT_EQ(LSegmentFrameConverter::SegmentToFrame(c.time, c.length), c.frame) << c.time;
        // A frame's time is the first millisecond that belongs to it: for NTSC, 34 gives frame 1
        // and 33 gives frame 0. Time 0 is skipped because 0 - 1 would wrap around in unsigned
        // arithmetic.
        if (c.time) {
            EXPECT_EQ(LSegmentFrameConverter::SegmentToFrame(c.time - 1, c.length), c.frame - 1);
        }
    }
}

TEST(LFrame, RangesOfFramesAndTheirTimes)
{
    LFrame fresh(LFrame::PAL_FRAME);
    EXPECT_EQ(fresh.GetFrameCount(), 1u);

    LFrame pal(LFrame::PAL_FRAME);
    ASSERT_TRUE(pal.SetEndFrame(24));
    EXPECT_EQ(pal.GetFrameCount(), 25u);
    EXPECT_EQ(pal.GetInPoint(), 0u);
    // Frames 0 to 24 are 25 frames of 40 ms, so the range ends at 25 * 40 = 1000.
    EXPECT_EQ(pal.GetOutPoint(), 1000u);
    EXPECT_EQ(pal.GetDuration(), 1000u);

    LFrame ntsc(LFrame::NTSC_FRAME);
    ASSERT_TRUE(ntsc.SetEndFrame(29));
    EXPECT_EQ(ntsc.GetOutPoint(), 1002u);

    ASSERT_TRUE(pal.SetSegment(0, 1000));
    EXPECT_EQ(pal.GetBeginFrame(), 0u);
    EXPECT_EQ(pal.GetEndFrame(), 25u);
    ASSERT_TRUE(pal.SetSegment(40, 80)); // the frame of the millisecond after in
    EXPECT_EQ(pal.GetBeginFrame(), 1u);
    // 39 + 1 = 40 is already the start of frame 1, so in points 39 and 40 both begin there.
    ASSERT_TRUE(pal.SetSegment(39, 80));
    EXPECT_EQ(pal.GetBeginFrame(), 1u);
    // The limit is 28800000 ms, which is eight hours, and the limit itself is accepted.
    EXPECT_FALSE(pal.SetSegment(28800001, 0));
    EXPECT_FALSE(pal.SetSegment(0, 28800001));
    EXPECT_EQ(pal.GetBeginFrame(), 1u);
    EXPECT_TRUE(pal.SetSegment(28800000, 28800000));

    EXPECT_TRUE(pal.SetBeginFrame(1000000));
    EXPECT_FALSE(pal.SetBeginFrame(1000001));
    EXPECT_FALSE(pal.SetEndFrame(1000001));
    EXPECT_EQ(pal.GetBeginFrame(), 1000000u);

    // Copying the range keeps the frame length.
    ntsc.SetBeginEndPoint(pal);
    EXPECT_EQ(ntsc.GetBeginFrame(), 1000000u);
    // With the PAL length, 1002 would fall in frame 25; 30 shows that the NTSC length stayed.
    EXPECT_EQ(ntsc.TimeToFrame(1002), 30u);
}

TEST(LFrame, WithoutAFrameLengthEveryTimeIsZero)
{
    LFrame none(0);
    ASSERT_TRUE(none.SetEndFrame(10));
    for (std::uint32_t t : {0u, 1u, 1000u, 28800000u}) EXPECT_EQ(none.TimeToFrame(t), 0u);
    EXPECT_EQ(none.GetInPoint(), 0u);
    EXPECT_EQ(none.GetOutPoint(), 0u);
    EXPECT_EQ(none.GetDuration(), 0u);
}
