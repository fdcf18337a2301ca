/*
 * Checks how the factory functions turn files into glyphs: which kind of material wins, how a
 * video range is validated, and which failures come back as null and which as exceptions. The
 * tests register files in the fake cache of a FakeMaterialsScope, some with a chosen failure, then
 * call the factory and read the glyph and the cache's counters. Glyphs are held in unique_ptr
 * because the final count of living materials depends on their deletion.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Keelform/testing/FakeMaterials.h"
#include "Keelform/GlyphFactory.h"
#include "Keelform/GlyphMovie.h"
#include "Keelform/GlyphPicture.h"

using namespace Varnis;
using namespace KeelformFakes;

TEST(GlyphFactory, MaterialFromFileTriesVideoFirstThenPicture)
{
    FakeMaterialsScope scope;
    const LFile both = scope.Video("both.mpg");
    // Registered as video and as picture, so nothing but the order of the attempts decides what
    // comes out.
    scope.cache.AddPicture(both);
    const LFile pictureOnly = scope.Picture("still.jpg");
    VideoSpec broken;
    broken.failure = 5;
    const LFile brokenVideo = scope.Video("broken.mpg", broken);
    // Without this picture the fallback after the failed video would have nothing to find.
    scope.cache.AddPicture(brokenVideo);
    const LFile neither = scope.File("notes.txt");

    std::unique_ptr<GlyphMaterial> a(CreateGlyphMaterialFromFile(both, 10, 20, 30, 40, 0));
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->IsVideo());
    EXPECT_EQ(a->GetPositionX(), 10);
    EXPECT_EQ(a->GetWidth(), 30);
    std::unique_ptr<GlyphMaterial> b(CreateGlyphMaterialFromFile(pictureOnly, 10, 20, 30, 40, 0));
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->IsVideo());
    std::unique_ptr<GlyphMaterial> c(CreateGlyphMaterialFromFile(brokenVideo, 10, 20, 30, 40, 0));
    ASSERT_TRUE(c); // the video failure is swallowed and the picture taken
    EXPECT_NE(dynamic_cast<GlyphPicture*>(c.get()), nullptr);
    EXPECT_EQ(CreateGlyphMaterialFromFile(neither, 0, 0, 1, 1, 0), nullptr);

    const int lookups = scope.cache.lookups.load();
    EXPECT_EQ(CreateGlyphMaterialFromFile(LFile(), 0, 0, 1, 1, 0), nullptr);
    EXPECT_EQ(scope.cache.lookups.load(), lookups); // a missing file asks nothing
}

TEST(GlyphFactory, VideoRangeNeedsInBeforeOutAndClampsTheOutPoint)
{
    FakeMaterialsScope scope;
    const LFile file = scope.Video("clip.mpg"); // 10 s
    try {
        // In and out are equal here, so the check has to refuse equality too, although the message
        // speaks of an in point behind the out point.
        CreateGlyphVideoRange(file, LMpegState(), 0, 0, 5000, 5000);
        ADD_FAILURE() << "in == out accepted";
    } catch (const IllegalArgumentException& e) {
        EXPECT_STREQ(e.what(), "GlyphFactory.cpp:in点がout点よりも後ろに指定されました");
    }
    std::unique_ptr<GlyphVideo> video(
        CreateGlyphVideoRange(file, LMpegState(LMpegState::REGULATED), 3, 4, 1000, 60000));
    ASSERT_TRUE(video);
    EXPECT_EQ(scope.cache.lastOpening.first, 3);
    EXPECT_EQ(scope.cache.lastOpening.second, 4);
    // The out point 60000 lies far beyond the 10 s clip; at about 30 frames a second its frames
    // run from 0 to 299.
    EXPECT_EQ(video->GetEndFrame(), 299u); // clamped to the material's last frame
    EXPECT_TRUE(video->GetMpegState() == LMpegState::REGULATED);
    // The range itself is valid, so null comes from the file having no video material, not from
    // the range check.
    EXPECT_EQ(CreateGlyphVideoRange(scope.File("none.mpg"), LMpegState(), 0, 0, 0, 10), nullptr);
}

TEST(GlyphFactory, VideoAnalysisFailuresPassThroughAndReferencesBalance)
{
    FakeMaterialsScope scope;
    VideoSpec tooShort;
    tooShort.failure = 6;
    EXPECT_THROW(CreateGlyphVideo(scope.Video("short.mpg", tooShort), 0, 100), TooShortMediaDurationException);
    VideoSpec unopenable;
    unopenable.failure = 0x100;
    const LFile bad = scope.MovieFile("bad.mpg", unopenable);
    EXPECT_THROW(CreateGlyphMovie(bad, 0, 0, LMpegState(), false), FileOpenErrorException);
    EXPECT_EQ(scope.cache.alive.load(), 0); // the audio made before the failure is gone

    const LFile file = scope.MovieFile("movie.mpg");
    {
        std::unique_ptr<GlyphMovie> movie(CreateGlyphMovie(file, 0, 0, LMpegState(), false));
        std::unique_ptr<GlyphMovie> copy(CopyGlyphMovie(movie.get()));
        // The copy shares the original's video and audio, hence two references on one material
        // instead of two materials.
        EXPECT_EQ(scope.cache.FindVideo(file)->GetReferenceCount(), 2);
        EXPECT_EQ(scope.cache.FindAudio(file)->GetReferenceCount(), 2);
    }
    // Checked after the inner block so that both movies have already released their references.
    EXPECT_EQ(scope.cache.alive.load(), 0);
    EXPECT_EQ(CopyGlyphMovie(nullptr), nullptr);
    EXPECT_EQ(CopyGlyphVideo(nullptr), nullptr);
    EXPECT_EQ(CopyGlyphAudio(nullptr), nullptr);
}
