/*
 * Checks a single cut: how times map onto its movies, how it is divided and joined, and when
 * prepared image sources are dropped. A time in the cut is turned into a movie and a time within
 * that movie, which thumbnails, the in point and division all rely on. Dividing hands the later
 * part to a new cut that the caller owns, and joining moves the movies of another cut over and
 * leaves that cut empty. Edits set the modified flag, and setting it discards image sources, so
 * tests clear the flag before the step they examine.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Keelform/testing/CutStoryBoard.h"
#include "Keelform/ILGlyphVisitor.h"

using namespace Varnis;
using namespace KeelformFakes;

namespace {

// The index must name a movie that has a video, because the pointer is dereferenced unchecked.
GlyphVideo& VideoOf(GlyphCut& cut, std::uint32_t movie)
{
    return *cut.GetGlyphVideo(movie);
}

} // namespace

// An empty cut answers most questions with zero or null, but asking for a video by index throws,
// so callers have to check the movie count first. No list is involved: a cut works without a
// parent.
TEST(GlyphCut, NewCutIsAnEmptyChapter)
{
    GlyphCut cut;
    EXPECT_TRUE(cut.IsChapter());
    EXPECT_TRUE(cut.GetCaptionTitle().IsEmpty());
    EXPECT_EQ(cut.GetInPoint(), 0u);
    EXPECT_EQ(cut.GetValue(), -1);
    EXPECT_EQ(cut.GetMovieCount(), 0u);
    EXPECT_EQ(cut.GetDuration(), 0u);
    EXPECT_EQ(cut.GetThumbnailAt(0), nullptr);
    EXPECT_EQ(cut.CreateVideoChain(), nullptr);
    EXPECT_EQ(cut.Divide(0), nullptr);
    EXPECT_THROW(cut.AddMovie(nullptr), NullPointerException);
    EXPECT_THROW(cut.GetVideo(0), ArrayIndexOutOfBoundsException);
    // The value is not part of the edited content, so changing it leaves the modified flag alone.
    cut.SetValue(7);
    EXPECT_EQ(cut.GetValue(), 7);
    EXPECT_FALSE(cut.IsModified());
}

// The sequence itself is checked with the other playables
// (PlayableContractTest); here what is the cut's own.
TEST(GlyphCut, SourcesAreItsMoviesFilesAndOutOfRangeNamesTheCut)
{
    FakeMaterialsScope scope;
    auto cut = MakeCut(scope, "three", {3000, 2000, 4000});
    EXPECT_EQ(cut->GetSourceFile(1), LFile(Utf16(scope.folder + "/three-1.mpg")));
    EXPECT_TRUE(cut->HasSourceFile(LFile(Utf16(scope.folder + "/three-2.mpg"))));
    EXPECT_FALSE(cut->HasSourceFile(scope.File("elsewhere.mpg")));
    // A plain EXPECT_THROW would accept the right type with any text; catching by hand also checks
    // that the message names the cut's function and not the list's.
    try {
        cut->GetSourceInCutDuration(3);
        FAIL() << "no exception";
    } catch (const ArrayIndexOutOfBoundsException& e) {
        EXPECT_STREQ(e.what(), "GlyphCut::GetSourceInCutDuration");
    }
    // One video and one audio stream for each of the three movies.
    EXPECT_EQ(cut->GetStreamCount(), 6u);
}

TEST(GlyphCut, ThumbnailsComeFromTheVideoHoldingTheTimeAndAreCached)
{
    FakeMaterialsScope scope;
    auto cut = MakeCut(scope, "thumb", {3000, 2000});
    FakeMaterialVideo* first = scope.cache.FindVideo(cut->GetSourceFile(0));
    FakeMaterialVideo* second = scope.cache.FindVideo(cut->GetSourceFile(1));
    ASSERT_TRUE(first && second);

    // A boundary belongs to the later video: 3000 is frame 0 of the second, and 4000 lies 1000 ms
    // into it, which is frame 100 at 10 ms a frame. The very end, 5000, still gives a picture, and
    // one millisecond more gives none. The times must differ from row to row, because a repeated
    // one would come from the cache and no video would be asked.
    const struct {
        std::uint32_t time;
        FakeMaterialVideo* asked; // null: no picture
        std::int64_t frame; // -1: not checked
    } cases[] = {
        {0, first, 0},       {2999, first, -1},  {3000, second, 0},
        {4000, second, 100}, {5000, second, -1}, {5001, nullptr, -1},
    };
    for (const auto& c : cases) {
        // Resetting both markers shows which video was asked in this row; otherwise a frame left
        // from an earlier row would pass for a new request.
        first->lastSnapshotFrame = -1;
        second->lastSnapshotFrame = -1;
        std::unique_ptr<TImage> picture(cut->GetThumbnailAt(c.time));
        SCOPED_TRACE(c.time);
        if (!c.asked) {
            EXPECT_EQ(picture, nullptr);
            continue;
        }
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->GetWidth(), 80);
        EXPECT_EQ(picture->GetHeight(), 60);
        FakeMaterialVideo* other = c.asked == first ? second : first;
        EXPECT_NE(c.asked->lastSnapshotFrame.load(), -1);
        EXPECT_EQ(other->lastSnapshotFrame.load(), -1);
        if (c.frame >= 0) {
            EXPECT_EQ(c.asked->lastSnapshotFrame.load(), c.frame);
            // The fake picture carries its frame number in its first byte, so the content can be
            // told apart as well as the request.
            EXPECT_EQ(picture->GetBits()[0], static_cast<unsigned char>(c.frame));
        }
    }

    // The same moment again is a copy of the cached picture.
    std::unique_ptr<TImage> once(cut->GetThumbnailAt(4000));
    // Reset after the first request, so a marker still at -1 proves that the second picture did
    // not need the video. Each caller nevertheless gets an image of its own to delete.
    second->lastSnapshotFrame = -1;
    std::unique_ptr<TImage> again(cut->GetThumbnailAt(4000));
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again.get(), once.get());
    EXPECT_EQ(second->lastSnapshotFrame.load(), -1);
    EXPECT_EQ(again->GetBits()[0], 100);
}

TEST(GlyphCut, TwoClipsOfOneFileDoNotShareAThumbnail)
{
    FakeMaterialsScope scope;
    auto cut = MakeCut(scope, "same.mpg", Clip(1000));
    std::unique_ptr<GlyphCut> rest(cut->Divide(300));
    ASSERT_NE(rest, nullptr);
    // The first division leaves 0..300 in the cut and 300..1000 in the rest; the second takes
    // 600..1000 from that. Leaving out the middle keeps the two clips apart when they are joined.
    std::unique_ptr<GlyphCut> tail(rest->Divide(300)); // the file's 600..1000
    ASSERT_NE(tail, nullptr);
    ASSERT_TRUE(cut->JoinCut(tail.get()));
    ASSERT_EQ(cut->GetMovieCount(), 2u); // not contiguous: appended
    std::unique_ptr<TImage> atStart(cut->GetThumbnailAt(0));
    std::unique_ptr<TImage> atSecond(cut->GetThumbnailAt(300));
    ASSERT_TRUE(atStart && atSecond);
    EXPECT_EQ(atStart->GetBits()[0], 0);
    // Time 300 is the start of the second clip, which is 600 ms into the file and so frame 60. A
    // cache that knew only the file and the time within the clip would return frame 0 again.
    EXPECT_EQ(atSecond->GetBits()[0], 60);
}

TEST(GlyphCut, InPointGoesToTheVideoWhoseSpanHoldsIt)
{
    FakeMaterialsScope scope;
    auto cut = MakeCut(scope, "in", {3000, 2000});
    const struct {
        std::uint32_t time;
        bool firstHolds;
        std::uint32_t point;
    } cases[] = {{2999, true, 2999}, {3000, false, 0}, {0, true, 0}, {4500, false, 1500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        cut->ClearModified();
        const bool changes = c.time != cut->GetInPoint();
        cut->SetInPoint(c.time);
        EXPECT_EQ(cut->GetInPoint(), c.time);
        EXPECT_EQ(cut->IsModified(), changes);
        GlyphVideo& holder = VideoOf(*cut, c.firstHolds ? 0 : 1);
        GlyphVideo& other = VideoOf(*cut, c.firstHolds ? 1 : 0);
        // A point at 0 counts as set, so having a point has to be asked separately from its value.
        // Moving the in point to another video must clear the old one, or two videos would claim
        // it.
        EXPECT_TRUE(holder.HasThumbnailPoint());
        EXPECT_EQ(holder.GetThumbnailPoint(), c.point);
        EXPECT_FALSE(other.HasThumbnailPoint());
    }
}

TEST(GlyphCut, ChapterAndCaptionCountAsEditsOnlyWhenTheyChange)
{
    GlyphCut cut;
    // The result says whether the cut is now in the wanted state, not whether something changed:
    // repeating a value returns true without an edit.
    EXPECT_TRUE(cut.SetChapter(true));
    EXPECT_FALSE(cut.IsModified());
    EXPECT_TRUE(cut.SetCaptionTitle(LString(u"Beach")));
    EXPECT_TRUE(cut.IsModified());
    cut.ClearModified();
    EXPECT_TRUE(cut.SetCaptionTitle(LString(u"Beach")));
    EXPECT_FALSE(cut.IsModified());
    EXPECT_TRUE(cut.SetChapter(false));
    EXPECT_TRUE(cut.IsModified());
    // Only a chapter takes a caption. The refusal keeps the old text, which also survived leaving
    // the chapter state.
    EXPECT_FALSE(cut.SetCaptionTitle(LString(u"Hills")));
    EXPECT_EQ(cut.GetCaptionTitle(), LString(u"Beach"));
    cut.ClearModified();
    cut.SetRecordingDateTime(0); // always an edit
    EXPECT_TRUE(cut.IsModified());
}

TEST(GlyphCut, SettingTheModifiedFlagDropsEveryImageSource)
{
    FakeMaterialsScope scope;
    auto cut = MakeCut(scope, "img", {1000, 2000});
    // The counter is shared by all fake sources, so the checks compare with its value at the start
    // instead of with zero.
    const int before = FakeDvdImageSource::alive.load();
    GiveImageSources(scope, *cut);
    EXPECT_EQ(FakeDvdImageSource::alive.load(), before + 2);
    // Two movies with 104,400 bytes each make 208,800.
    EXPECT_EQ(cut->GetDvdImageSourceSize(), 2u * (2000 + 102400)); // not bilingual: two bilingual files left out
    EXPECT_NE(cut->GetDvdImageSource(1), nullptr);

    cut->ClearModified(); // clearing keeps them
    cut->SetChapter(true); // no change, no edit
    EXPECT_EQ(FakeDvdImageSource::alive.load(), before + 2);

    cut->SetModified(true);
    EXPECT_EQ(FakeDvdImageSource::alive.load(), before);
    // Once dropped, a source cannot be fetched as null; the getter throws, so its presence has to
    // be checked beforehand.
    EXPECT_THROW(cut->GetDvdImageSource(0), NullPointerException);

    // An edit does the same.
    GiveImageSources(scope, *cut);
    cut->ClearModified();
    // The in point was 0, so this is a real change and takes the same path as setting the flag
    // directly.
    cut->SetInPoint(1500);
    EXPECT_EQ(FakeDvdImageSource::alive.load(), before);
}

TEST(GlyphCut, DivisionIsFrameAlignedAndRefusesTheEnds)
{
    FakeMaterialsScope scope;
    VideoSpec ntsc;
    ntsc.duration = 5000;
    ntsc.frameCount = 150;
    auto cut = MakeCut(scope, "ntsc.mpg", ntsc);
    // The length and last frame are read from the cut, because NTSC frames of about 33.37 ms do
    // not fit the round 5000 ms of the spec.
    const std::uint32_t duration = cut->GetDuration();
    const std::uint32_t endFrame = VideoOf(*cut, 0).GetEndFrame();

    // A division at either end would leave one side empty, so it gives null and the cut keeps its
    // movie and length.
    for (std::uint32_t refused : {0u, duration, duration + 1}) {
        EXPECT_EQ(cut->Divide(refused), nullptr);
        EXPECT_EQ(cut->GetMovieCount(), 1u);
        EXPECT_EQ(cut->GetDuration(), duration);
    }

    // The point lies in the part that stays, yet the division resets it to 0 on both sides.
    cut->SetInPoint(1000);
    std::unique_ptr<GlyphCut> rest(cut->Divide(2000));
    ASSERT_NE(rest, nullptr);
    const LFrame ntscFrames(LFrame::NTSC_FRAME);
    // The frame that holds the time becomes the first of the new cut, and the kept part ends one
    // frame earlier. With inclusive end frames no frame is lost or doubled.
    const std::uint32_t holding = ntscFrames.TimeToFrame(2000);
    EXPECT_EQ(VideoOf(*cut, 0).GetEndFrame() + 1, holding);
    EXPECT_EQ(VideoOf(*rest, 0).GetBeginFrame(), holding);
    EXPECT_EQ(VideoOf(*rest, 0).GetEndFrame(), endFrame);
    EXPECT_EQ(cut->GetInPoint(), 0u);
    EXPECT_EQ(rest->GetInPoint(), 0u);
    EXPECT_TRUE(rest->IsChapter());
    EXPECT_TRUE(cut->IsModified());
    // The audio follows the video on both sides.
    EXPECT_EQ(cut->GetAudio(0)->GetOutPoint(), VideoOf(*cut, 0).GetOutPoint());
    EXPECT_EQ(rest->GetAudio(0)->GetInPoint(), VideoOf(*rest, 0).GetInPoint());

    // Joining the parts back extends the first movie instead of adding one.
    ASSERT_TRUE(cut->JoinCut(rest.get()));
    // The movie count stays at one because the parts come from the same file and the second begins
    // right after the first ends. The emptied cut remains with its owner.
    EXPECT_EQ(rest->GetMovieCount(), 0u);
    ASSERT_EQ(cut->GetMovieCount(), 1u);
    EXPECT_EQ(VideoOf(*cut, 0).GetBeginFrame(), 0u);
    EXPECT_EQ(VideoOf(*cut, 0).GetEndFrame(), endFrame);
    EXPECT_EQ(cut->GetDuration(), duration);
}

TEST(GlyphCut, DivisionMovesWholeMoviesAtABoundary)
{
    FakeMaterialsScope scope;
    const struct {
        std::uint32_t time;
        std::vector<std::uint32_t> kept, moved;
        bool secondMovieMovesWhole;
    } cases[] = {
        {3000, {3000}, {2000}, true},
        {4000, {3000, 1000}, {1000}, false},
        {1000, {1000}, {2000, 2000}, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        // The counter gives each row its own file names, since the rows share one scope.
        auto cut = MakeCut(scope, "split" + std::to_string(n++), {3000, 2000});
        GlyphMovie* second = cut->GetMovie(1);
        std::unique_ptr<GlyphCut> rest(cut->Divide(c.time));
        ASSERT_NE(rest, nullptr);
        std::vector<std::uint32_t> kept, moved;
        for (std::uint32_t i = 0; i < cut->GetMovieCount(); ++i) kept.push_back(VideoOf(*cut, i).GetDuration());
        for (std::uint32_t i = 0; i < rest->GetMovieCount(); ++i) moved.push_back(VideoOf(*rest, i).GetDuration());
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(moved, c.moved);
        EXPECT_EQ(rest->GetMovie(0) == second, c.secondMovieMovesWhole);
        EXPECT_EQ(rest->GetMovie(0)->GetParent(), static_cast<ILGlyph*>(rest.get()));
    }
}

TEST(GlyphCut, JoiningAppendsMoviesOfOtherFilesAndRefusesItself)
{
    FakeMaterialsScope scope;
    auto cut = MakeCut(scope, "a.mpg", Clip(1000));
    auto other = MakeCut(scope, "b", {2000, 3000});
    // Null and the cut itself are refused by the result alone, without an exception, and the movie
    // count stays as it was.
    EXPECT_FALSE(cut->JoinCut(nullptr));
    EXPECT_FALSE(cut->JoinCut(cut.get()));
    EXPECT_EQ(cut->GetMovieCount(), 1u);
    cut->ClearModified();
    ASSERT_TRUE(cut->JoinCut(other.get()));
    EXPECT_EQ(cut->GetMovieCount(), 3u);
    EXPECT_EQ(other->GetMovieCount(), 0u);
    EXPECT_EQ(cut->GetDuration(), 6000u);
    EXPECT_TRUE(cut->IsModified());
    EXPECT_EQ(cut->GetSourceFile(2), LFile(Utf16(scope.folder + "/b-1.mpg")));
}

TEST(GlyphCut, VisitsItsMoviesAndTogglesItsSelectionOnAHit)
{
    FakeMaterialsScope scope;
    auto cut = MakeCut(scope, "v", {1000, 1000});
    struct Order : ILGlyphVisitor {
        std::vector<std::string> seen;
        void VisitCut(ILGlyphCut*) override { seen.push_back("cut"); }
        void LeaveCut(ILGlyphCut*) override { seen.push_back("/cut"); }
        void VisitMovie(ILGlyphMovie*) override { seen.push_back("movie"); }
    } order;
    cut->Accept(order);
    EXPECT_EQ(order.seen, (std::vector<std::string>{"cut", "movie", "movie", "/cut"}));

    cut->SetPositionX(50);
    cut->SetPositionY(50);
    cut->SetWidth(20);
    cut->SetHeight(20);
    EXPECT_EQ(cut->SelectAt(POINT{50, 50}), cut.get());
    EXPECT_TRUE(cut->IsSelected());
    // The result reports the hit, not the new state: the second click returns the cut as well but
    // takes the selection away. Only a miss returns null.
    EXPECT_EQ(cut->SelectAt(POINT{50, 50}), cut.get());
    EXPECT_FALSE(cut->IsSelected());
    EXPECT_EQ(cut->SelectAt(POINT{5, 5}), nullptr);
}

TEST(GlyphCut, VideoChainCopiesTheVideosInOrder)
{
    FakeMaterialsScope scope;
    auto cut = MakeCut(scope, "chain", {1000, 2000});
    // 1500 falls 500 ms into the second video, so its copy has to carry that point while the first
    // copy has none.
    cut->SetInPoint(1500);
    ILGlyphVideo* first = cut->CreateVideoChain();
    ASSERT_NE(first, nullptr);
    // The chain consists of new objects, and the caller becomes the owner of its head. Later
    // videos are reached through the head.
    std::unique_ptr<GlyphVideo> owner(dynamic_cast<GlyphVideo*>(first));
    ASSERT_NE(owner, nullptr);
    EXPECT_NE(owner.get(), cut->GetGlyphVideo(0));
    EXPECT_EQ(first->GetFile(), cut->GetSourceFile(0));
    EXPECT_FALSE(first->HasThumbnailPoint());
    ILGlyphVideo* second = first->GetNextVideo();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetFile(), cut->GetSourceFile(1));
    EXPECT_EQ(second->GetThumbnailPoint(), 500u);
    EXPECT_EQ(second->GetFirstVideo(), first);
    EXPECT_EQ(second->GetNextVideo(), nullptr);
}

TEST(GlyphCut, StrongRepairDropsPreparedSourcesOnce)
{
    FakeMaterialsScope scope;
    const LFile file = scope.MovieFile("ready.mpg", Clip(1000), Sound(1000, AUDIO_FORMAT_PCM));
    std::unique_ptr<GlyphCut> cut(CreateGlyphCut(LVideoSource(file, 0, false), 0, 0, LMpegState(), false));
    EXPECT_TRUE(cut->IsDvdReady());
    EXPECT_TRUE(cut->HasVideoInEveryMovie());
    GiveImageSources(scope, *cut);
    // The result tells whether a prepared source was dropped. A repeated call finds none and
    // returns false, while the cut remains not ready until it is repaired.
    EXPECT_TRUE(cut->RequireStrongRepair());
    EXPECT_FALSE(cut->GetMovie(0)->HasDvdImageSource());
    EXPECT_FALSE(cut->IsDvdReady());
    EXPECT_FALSE(cut->RequireStrongRepair()); // nothing left to drop

    auto regulated = MakeCut(scope, "reg.mpg", Clip(1000));
    GiveImageSources(scope, *regulated);
    // A state that asks for no work leaves the prepared sources valid. The weaker request that
    // follows does not pull a regulated video back.
    regulated->RequireRegulation(LMpegState(LMpegState::REGULATED)); // no work: kept
    EXPECT_TRUE(regulated->GetMovie(0)->HasDvdImageSource());
    regulated->RequireRegulation(LMpegState(LMpegState::REGULATION_REQUIRED)); // never falls
    EXPECT_TRUE(VideoOf(*regulated, 0).GetMpegState() == LMpegState::REGULATED);
}

TEST(GlyphCut, EstimatesCountMpegVideosAtTheirOwnRate)
{
    FakeMaterialsScope scope;
    VideoSpec dv = Clip(8000, VIDEO_FORMAT_KIND2);
    dv.bitRate = 25000000;
    dv.width = 352;
    dv.height = 576;
    VideoSpec mpeg = Clip(4000, VIDEO_FORMAT_MPEG2_PS);
    mpeg.bitRate = 6000000;
    auto cut = MakeCut(scope, "dv.avi", dv);
    auto second = MakeCut(scope, "m.mpg", mpeg);
    cut->JoinCut(second.get());
    // (1,000,000 + 384,000) x 8 s / 8 + (6,000,000 + 384,000) x 4 s / 8
    EXPECT_EQ(cut->EstimateSize(1000000, 384000), 1384000u + 3192000u);
    // The movie estimate: own bit rate plus 256 kbit/s.
    EXPECT_EQ(cut->GetMaxEstimatedMovieSize(), (25000000ull + 256000) * 8 / 8);
    // The answer is the resolution of one video, not the maximum of each dimension: a mixture
    // would give 720 by 576, taking the height from the first.
    const LResolution largest = cut->GetLargestResolution();
    EXPECT_EQ(largest.GetWidth(), 720u); // the second video is larger in width
    EXPECT_EQ(largest.GetHeight(), 480u);
}

TEST(GlyphCut, SourceFilesGoWithTheirLastHolderUnlessKept)
{
    for (bool keep : {true, false}) {
        FakeMaterialsScope scope;
        const std::string path = scope.folder + "/kept.mpg";
        {
            auto cut = MakeCut(scope, "kept.mpg", Clip(1000));
            cut->SetSourceFilesKept(keep);
        }
        EXPECT_EQ(std::filesystem::exists(path), keep) << keep;
        // Keeping concerns the file on disk only; the opened material is released in both cases.
        EXPECT_EQ(scope.cache.alive.load(), 0);
    }
}
