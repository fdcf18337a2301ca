// Slide-show titles: cells, their music and the stream they play on.
#include <gtest/gtest.h>

#include "DiscFixture.h"

namespace {

using namespace TagwrightFakes;

// Generates slide-show discs from fake model objects and checks the resulting DVDML by XPath. The
// tests cover the time codes of music that runs on from piece to piece, the choice of the audio
// stream, and the place of the slide title among the others. Each fixture is filled first, with
// switches such as movieTitle set, then generated once, then queried. Indexes such as PGCI[2] or
// VOB_BLK[2] depend on which titles the fixture produces, so adding content to a fixture shifts
// them.
TEST(TagwrightSlideShow, MusicPiecesDoNotRepeatTheFrameTheyContinue)
{
    struct Case {
        int system;
        const char* secondIn;
        const char* secondOut;
    };
    // NTSC: the frame of 10001 ms is 299, one more is 300 = 00:00:10:00;
    // PAL: 250, one more is 251 = 00:00:10:01.
    for (const Case& c : {Case{0, "00:00:10:00", "00:00:20:00"}, Case{1, "00:00:10:01", "00:00:20:01"}}) {
        DiscFixture fixture;
        fixture.manager.movieTitle = false;
        fixture.disc.system = c.system;
        // The second piece starts at the very millisecond where the first ends, which is the case
        // where a frame could be played twice.
        fixture.AddSlide({{0, 10000}, {10000, 20000}});
        ASSERT_TRUE(fixture.Generate());
        EXPECT_EQ(fixture.Values("//VTSTT/VOBS//CELL/AUDIO/AU/@In"),
                  (std::vector<std::string>{"00:00:00:00", c.secondIn}))
            << c.system;
        // Out is one past the frame of the end time. For 20000 ms NTSC gives 599 + 1 = 600, or
        // 20:00, and PAL gives 500 + 1 = 501, or 20:01.
        EXPECT_EQ(fixture.Value("//VTSTT/VOBS//CELL/AUDIO[2]/AU/@Out"), c.secondOut);
        // The slide lasts 5000 ms: NTSC 149 + 1 = 150 frames, PAL 125 + 1 = 126, which is five
        // seconds and one frame.
        EXPECT_EQ(fixture.Value("//VTSTT/VOBS//CELL/VIDEO/VU/@Out"), c.system == 1 ? "00:00:05:01" : "00:00:05:00");
        EXPECT_TRUE(fixture.NoGlyphHoldsAnId());
    }
}

TEST(TagwrightSlideShow, StreamsComeFromTheFirstCellThatNeedsOne)
{
    // Slides after an AC-3 movie keep its one stream; alone, the first slide
    // with music declares a PCM stream of its own.
    DiscFixture afterMovie;
    afterMovie.AddCut();
    afterMovie.AddSlide();
    afterMovie.AddSlide({{0, 5000}});
    ASSERT_TRUE(afterMovie.Generate());
    EXPECT_EQ(afterMovie.Count("//VTSTT/VOBS/AST_ATR"), 1u);
    EXPECT_EQ(afterMovie.Value("//VTSTT/VOBS/AST_ATR/@Coding"), "AC-3");
    // VOB_BLK[2] holds the slides, after the movie's block. Its second cell has the music and must
    // name the ID of the one declared stream.
    EXPECT_EQ(afterMovie.Value("//VTSTT/VOBS/VOB_BLK[2]//CELL[2]/AUDIO/@Stream"),
              afterMovie.Value("//VTSTT/VOBS/AST_ATR/AST/@ID"));
    EXPECT_EQ(afterMovie.Count("//VTSTT/VOBS/VOB_BLK[2]//CELL[1]/AUDIO"), 0u);
    // The slide title's chain selects stream 0 for its music.
    EXPECT_EQ(afterMovie.Value("//VTSTT/PGCIT/PGCI[2]/PGC_AST_CTLT/PGC_AST_CTL/@Audio"),
              afterMovie.Value("//VTSTT/VOBS/AST_ATR/AST/@ID"));

    DiscFixture alone;
    alone.manager.movieTitle = false;
    alone.AddSlide();
    alone.AddSlide({{0, 5000}});
    ASSERT_TRUE(alone.Generate());
    EXPECT_EQ(alone.Value("//VTSTT/VOBS/AST_ATR/@Coding"), "PCM");
    EXPECT_EQ(alone.Value("//VTSTT/VOBS/AST_ATR/@Quantization"), "16Bit");
    EXPECT_EQ(alone.Value("//VTSTT/VOBS/AST_ATR/@fs"), "48kHz");
    EXPECT_EQ(alone.Count("//VTSTT/VOBS/AST_ATR/*"), 3u);
    // Each of the three paths matches at most one node, so a count of 3 proves the order ACH, ACH,
    // AST and not merely the presence of the elements.
    EXPECT_EQ(alone.Count("//VTSTT/VOBS/AST_ATR/*[1][self::ACH] | //VTSTT/VOBS/AST_ATR/*[2][self::ACH] | "
                          "//VTSTT/VOBS/AST_ATR/*[3][self::AST]"),
              3u);
}

TEST(TagwrightSlideShow, UnattachedCellsAreSkippedAndTitlesFollowTheStills)
{
    DiscFixture fixture;
    fixture.AddGroup(true); // a root menu for the titles to return to
    fixture.AddCut();
    fixture.AddStill();
    fixture.AddSlide();
    // The null cell sits between two real slides, so the test also shows that the walk goes on
    // after the gap.
    fixture.slideShow.cells.push_back(nullptr);
    fixture.AddSlide();
    ASSERT_TRUE(fixture.Generate());
    EXPECT_EQ(fixture.Count("//VTSTT/TTU"), 3u);
    // The third chain belongs to the slides, after movie and stills. Three cells, one of them
    // null, leave two programs.
    EXPECT_EQ(fixture.Count("//VTSTT/PGCIT/PGCI[3]/PG"), 2u);
    EXPECT_EQ(fixture.Values("//VTSTT/PGCIT/PGCI[3]/PG/C/@Still_Time"), (std::vector<std::string>{"0", "0"}));
    // The call to the menu names the first cell of its own chain, not the last one played.
    EXPECT_EQ(fixture.Value("//VTSTT/PGCIT/PGCI[3]/POST_CMD/CMD/CallSS/@CN"),
              fixture.Value("//VTSTT/PGCIT/PGCI[3]/PG[1]/C/@ID"));

    DiscFixture noPhotos;
    noPhotos.AddCut();
    noPhotos.AddStill();
    noPhotos.AddSlide();
    // Switching off photo content drops both the stills and the slides, so of three possible
    // titles only the movie is left.
    noPhotos.manager.photoContent = false;
    ASSERT_TRUE(noPhotos.Generate());
    EXPECT_EQ(noPhotos.Count("//VTSTT/TTU"), 1u);
}

} // namespace
