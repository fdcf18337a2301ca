/*
 * Checks GlyphMovie against fake materials: a FakeMaterialsScope supplies the files, the material
 * cache and its count of live materials, the factory builds a movie from a file, and the tests
 * read back what the movie and its video and audio parts report. Some tests end by resetting the
 * movie and checking that the live count is zero, so a reference that is not given back shows up
 * as a failure. A conversion runs in the background and has to be waited for before its result is
 * read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Keelform/testing/FakeMaterials.h"
#include "Keelform/GlyphFactory.h"
#include "Keelform/GlyphMovie.h"
#include "Keelform/ILGlyphVisitor.h"

using namespace Varnis;
using namespace KeelformFakes;

namespace {

// Registers a movie file in the scope and builds a glyph on it, which the caller then owns. Tests
// declare the scope before the movie, so that the movie is destroyed first and its materials go
// back while the cache still exists.
std::unique_ptr<GlyphMovie> MakeMovie(FakeMaterialsScope& scope, const std::string& name, const VideoSpec& video = {},
                                      const AudioSpec& audio = {}, bool bilingual = false)
{
    const LFile file = scope.MovieFile(name, video, audio);
    return std::unique_ptr<GlyphMovie>(CreateGlyphMovie(file, 2, 2, LMpegState(), bilingual));
}

} // namespace

TEST(GlyphMovie, HoldsItsPartsAndVisitsVideoBeforeAudio)
{
    FakeMaterialsScope scope;
    auto movie = MakeMovie(scope, "movie.mpg");
    ASSERT_TRUE(movie->GetVideo());
    ASSERT_TRUE(movie->GetAudio());
    EXPECT_EQ(movie->GetVideo()->GetParent(), static_cast<ILGlyph*>(movie.get()));
    EXPECT_EQ(movie->GetAudio()->GetParent(), static_cast<ILGlyph*>(movie.get()));
    EXPECT_EQ(movie->GetStreamCount(), 2u);
    EXPECT_TRUE(movie->HasVideo());
    EXPECT_EQ(scope.cache.lastOpening.first, 2);
    EXPECT_EQ(scope.cache.lastOpening.second, 2);

    // Records the calls in order; the closing entry shows that the movie is left after both parts
    // have been visited.
    struct Order : ILGlyphVisitor {
        std::vector<std::string> seen;
        void VisitMovie(ILGlyphMovie*) override { seen.push_back("movie"); }
        void LeaveMovie(ILGlyphMovie*) override { seen.push_back("/movie"); }
        void VisitVideo(ILGlyphVideo*) override { seen.push_back("video"); }
        void VisitAudio(ILGlyphAudio*) override { seen.push_back("audio"); }
    } order;
    movie->Accept(order);
    EXPECT_EQ(order.seen, (std::vector<std::string>{"movie", "video", "audio", "/movie"}));

    movie->SetBilingual(0x100); // only the low byte counts
    EXPECT_FALSE(movie->IsBilingual());
    movie->SetBilingual(1);
    EXPECT_TRUE(movie->IsBilingual());
    std::unique_ptr<GlyphMovie> copy(CopyGlyphMovie(movie.get()));
    EXPECT_TRUE(copy->IsBilingual());
    copy.reset();
    movie.reset();
    EXPECT_EQ(scope.cache.alive.load(), 0);
}

TEST(GlyphMovie, DvdFormNeedsPcmAudioAndAnMpegVideoWithoutPendingWork)
{
    FakeMaterialsScope scope;
    const struct {
        LAudioFormat audio;
        LVideoFormat video;
        LMpegState::Flag state;
        bool inForm;
    } cases[] = {
        {AUDIO_FORMAT_PCM, VIDEO_FORMAT_MPEG2_PS, LMpegState::REGULATED, true},
        {AUDIO_FORMAT_PCM, VIDEO_FORMAT_MPEG1, LMpegState::NO_REQUISITE_OPERATION, true},
        {AUDIO_FORMAT_PCM, VIDEO_FORMAT_MPEG2_PS, LMpegState::REGULATION_REQUIRED, false},
        {AUDIO_FORMAT_PCM, VIDEO_FORMAT_MPEG2_PS, LMpegState::STRONG_REPAIR_REQUIRED, false},
        {AUDIO_FORMAT_MPEG_TYPE1, VIDEO_FORMAT_MPEG2_PS, LMpegState::REGULATED, false},
        {AUDIO_FORMAT_PCM, VIDEO_FORMAT_MPEG2_TYPE2, LMpegState::REGULATED, false},
    };
    // Gives each case its own file name. It is raised while the name is built, so a failure
    // message shows one more than the file number: the case on m0.mpg reports 1.
    int n = 0;
    for (const auto& c : cases) {
        VideoSpec video;
        video.format = c.video;
        AudioSpec audio;
        audio.format = c.audio;
        const LFile file = scope.MovieFile("m" + std::to_string(n++) + ".mpg", video, audio);
        std::unique_ptr<GlyphMovie> movie(CreateGlyphMovie(file, 0, 0, LMpegState(c.state), false));
        EXPECT_EQ(movie->IsInDvdForm(), c.inForm) << n;
    }
    // A movie without audio is never in DVD form.
    VideoSpec video;
    const LFile silent = scope.Video("silent.mpg", video);
    std::unique_ptr<GlyphMovie> movie(CreateGlyphMovie(silent, 0, 0, LMpegState(), false));
    EXPECT_EQ(movie->GetAudio(), nullptr);
    EXPECT_FALSE(movie->IsInDvdForm());
}

TEST(GlyphMovie, DivideSplitsOnAFrameAndLeavesTheMovieAloneAtTheEnds)
{
    FakeMaterialsScope scope;
    auto movie = MakeMovie(scope, "ten.mpg"); // NTSC, 10 s
    GlyphVideo* video = movie->GetVideo();
    const std::uint32_t begin = video->GetBeginFrame();
    const std::uint32_t end = video->GetEndFrame();
    movie->SetDvdImageSource(new FakeDvdImageSource(LFile(), LFile(), LFile(), LFile()));

    // A cut at 0 or at exactly the duration would leave one part empty, so both return null, as
    // does a cut beyond the end.
    EXPECT_EQ(movie->Divide(0), nullptr);
    EXPECT_EQ(movie->Divide(video->GetDuration()), nullptr);
    EXPECT_EQ(movie->Divide(video->GetDuration() + 500), nullptr);
    EXPECT_EQ(video->GetEndFrame(), end);
    EXPECT_TRUE(movie->HasDvdImageSource());

    std::unique_ptr<GlyphMovie> rest(movie->Divide(4000));
    ASSERT_TRUE(rest);
    // At the NTSC rate 4000 ms is 4000 * 30 / 1001 = 119.88 frames, cut down to 119. Frame 119
    // opens the second part and frame 118 closes the first, so no frame is lost or doubled.
    EXPECT_EQ(video->GetBeginFrame(), begin);
    EXPECT_EQ(video->GetEndFrame(), begin + 118);
    EXPECT_EQ(rest->GetVideo()->GetBeginFrame(), begin + 119);
    EXPECT_EQ(rest->GetVideo()->GetEndFrame(), end);
    EXPECT_EQ(movie->GetAudio()->GetOutPoint(), video->GetOutPoint());
    EXPECT_EQ(rest->GetAudio()->GetInPoint(), rest->GetVideo()->GetInPoint());
    // A split that succeeds also destroys the movie's image source, while the refused ones above
    // left it in place.
    EXPECT_FALSE(movie->HasDvdImageSource());
    EXPECT_EQ(FakeDvdImageSource::alive.load(), 0);

    GlyphMovie empty(nullptr, nullptr, 0);
    try {
        empty.Divide(1000);
        ADD_FAILURE() << "divided a movie without video";
    } catch (const NullPointerException& e) {
        EXPECT_STREQ(e.what(), "GlyphMovie::GetSegment");
    }
}

TEST(GlyphMovie, ImageSourceSizeCountsTheBilingualFilesAndReportsUnreadableOnes)
{
    FakeMaterialsScope scope;
    auto movie = MakeMovie(scope, "movie.mpg");
    EXPECT_EQ(movie->GetDvdImageSourceSize(), 0u);
    try {
        movie->GetDvdImageSource();
        ADD_FAILURE();
    } catch (const NullPointerException& e) {
        EXPECT_STREQ(e.what(), "GlyphMovie::GetDvdImageSource");
    }
    const LFile audio = scope.File("s.pcm", 1000);
    const LFile first = scope.File("s1.pcm", 200);
    const LFile second = scope.File("s2.pcm", 30);
    const LFile video = scope.File("s.m2v", 5000);
    // The movie takes ownership of the source. Its size is 1000 + 5000 + 102400 = 108400 at first;
    // the two middle files count once the movie is bilingual and add 230 bytes, which makes
    // 108630.
    movie->SetDvdImageSource(new FakeDvdImageSource(audio, first, second, video));
    EXPECT_EQ(movie->GetDvdImageSourceSize(), 1000u + 5000u + 102400u);
    movie->SetBilingual(1);
    EXPECT_EQ(movie->GetDvdImageSourceSize(), 1000u + 200u + 30u + 5000u + 102400u);

    // A stream that has gone is a failure, not a size of 0.
    std::filesystem::remove(Utf8(first.GetPathName()));
    EXPECT_THROW(movie->GetDvdImageSourceSize(), FileErrorException);
    movie->ClearDvdImageSource();
    EXPECT_EQ(FakeDvdImageSource::alive.load(), 0);
}

TEST(GlyphMovie, SizeEstimateUsesTheMovieBitRatePlusAudio)
{
    FakeMaterialsScope scope;
    VideoSpec spec;
    spec.bitRate = 8000000;
    auto movie = MakeMovie(scope, "movie.mpg", spec);
    const std::uint64_t duration = movie->GetVideo()->GetDuration();
    // Bits per second times milliseconds, over 1000 and 8, gives bytes: 10000 ms would give
    // 8256000 * 10000 / 1000 / 8 = 10320000. The product before the divisions exceeds 32 bits,
    // hence the 64-bit operands.
    EXPECT_EQ(movie->EstimateSize(), (8000000ull + 256000ull) * duration / 1000 / 8);
    movie->SetDvdImageSource(new FakeDvdImageSource(LFile(), LFile(), LFile(), LFile()));
    // With an image source attached the estimate is 0, so a caller adding up sizes has to ask
    // GetDvdImageSourceSize for such a movie.
    EXPECT_EQ(movie->EstimateSize(), 0u);
    GlyphMovie noVideo(nullptr, nullptr, 0);
    EXPECT_EQ(noVideo.EstimateSize(), 0u);
    EXPECT_FALSE(noVideo.HasVideo());
    EXPECT_FALSE(noVideo.IsWide());
}

TEST(GlyphMovie, RequestedConversionBringsTheMovieIntoDvdFormAndDeletesOnlyConvertedFiles)
{
    FakeMaterialsScope scope;
    VideoSpec video;
    video.format = VIDEO_FORMAT_KIND2;
    const LFile source = scope.MovieFile("camera.avi", video);
    std::unique_ptr<GlyphMovie> movie(CreateGlyphMovie(source, 0, 0, LMpegState(), false));
    EXPECT_FALSE(movie->IsInDvdForm());

    movie->RequestConversion(AUDIO_FORMAT_PCM, VIDEO_FORMAT_MPEG2_PS, 6000000);
    // The conversion finishes on another thread; without this wait the checks below could run
    // before the movie has changed to the new file.
    Convertible::WaitForConversion();
    EXPECT_TRUE(movie->IsInDvdForm());
    // Kept by value, since the deletion below may change which file the video reports.
    const LFile converted = movie->GetVideo()->GetFile();
    EXPECT_NE(converted, source);

    movie->DeleteConvertedMpeg();
    EXPECT_FALSE(std::filesystem::exists(Utf8(converted.GetPathName())));
    EXPECT_TRUE(std::filesystem::exists(Utf8(source.GetPathName())));
    movie.reset();
    EXPECT_EQ(scope.cache.alive.load(), 0);
}
