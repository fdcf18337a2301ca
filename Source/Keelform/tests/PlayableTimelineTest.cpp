/*
 * Adds sources to a timeline as a cut index and a length in milliseconds, then checks the spans
 * and durations it derives. Sources are numbered in the order they were added, across cuts. Cut
 * time starts again at 0 with each cut, while sequence time runs on.
 */
#include <gtest/gtest.h>

#include "Exceptions.h"
#include "PlayableTimeline.h"

using namespace Varnis;

TEST(PlayableTimeline, SourcesFollowEachOtherInTheirCut)
{
    PlayableTimeline timeline;
    for (std::uint32_t d : {3000u, 2000u, 4000u}) timeline.AddSource(0, d);
    LSegment segment;
    ASSERT_TRUE(timeline.GetSourceSegmentInCut(2, segment));
    // Sources 0 and 1 take 3000 + 2000, so source 2 runs from 5000 to 9000.
    EXPECT_EQ(segment.GetInPoint(), 5000u);
    EXPECT_EQ(segment.GetOutPoint(), 9000u);
    EXPECT_EQ(timeline.GetPlayTime(), 9000u);
    EXPECT_EQ(timeline.GetCutDurationOfSource(1), 9000u);
}

TEST(PlayableTimeline, SequenceTimeAddsTheEarlierCuts)
{
    PlayableTimeline timeline;
    timeline.AddSource(0, 2000);
    timeline.AddSource(0, 3000); // first cut: 5000 ms
    timeline.AddSource(1, 1000);
    timeline.AddSource(1, 2000);
    LSegment inCut, inSequence;
    ASSERT_TRUE(timeline.GetSourceSegmentInCut(3, inCut));
    ASSERT_TRUE(timeline.GetSourceSegmentInSequence(3, inSequence));
    EXPECT_EQ(inCut.GetInPoint(), 1000u);
    EXPECT_EQ(inCut.GetOutPoint(), 3000u);
    // Source 3 starts 1000 into its cut, and the first cut adds 5000 before it.
    EXPECT_EQ(inSequence.GetInPoint(), 6000u);
    EXPECT_EQ(inSequence.GetOutPoint(), 8000u);
    EXPECT_EQ(timeline.GetCutIndexOfSource(3), 1);
    EXPECT_EQ(timeline.GetCutDurationOfSource(3), 3000u);
    EXPECT_EQ(timeline.GetCutDurationOfSource(0), 5000u);
    EXPECT_EQ(timeline.GetPlayTime(), 8000u);
}

TEST(PlayableTimeline, EmptySequenceAnswersNothing)
{
    PlayableTimeline timeline;
    // Starting from values other than 0 shows that a failed query leaves the caller's segment
    // alone.
    LSegment segment(7, 9);
    EXPECT_EQ(timeline.GetSourceCount(), 0u);
    EXPECT_EQ(timeline.GetPlayTime(), 0u);
    EXPECT_FALSE(timeline.GetSourceSegmentInCut(0, segment));
    EXPECT_FALSE(timeline.GetSourceSegmentInSequence(0, segment));
    EXPECT_EQ(segment.GetInPoint(), 7u);
    EXPECT_EQ(timeline.GetCutIndexOfSource(0), -1);
    EXPECT_THROW(timeline.GetCutDurationOfSource(0), ArrayIndexOutOfBoundsException);
}
