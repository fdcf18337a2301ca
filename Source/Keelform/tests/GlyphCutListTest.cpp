/*
 * Checks how a list of cuts keeps its order, counts chapters, tracks edits, plays its movies as
 * one sequence and estimates sizes. Bookkeeping tests fill the list with bare cuts that hold no
 * movie, while tests on files build theirs through a scope that supplies fake material, a folder
 * and a task queue. Cuts enter the list as raw pointers and belong to it from then on. Where a
 * scope is used, it is declared before the list, so the list and its cuts are destroyed while the
 * scope still stands.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Keelform/testing/CutStoryBoard.h"
#include "Keelform/ILGlyphVisitor.h"
#include "Keelform/ISuperChapterStrategy.h"
#include "Utility/LUnique.h"
#include "Keelform/PlayingGlyphCutList.h"

using namespace Varnis;
using namespace KeelformFakes;

namespace {

// Turns a throw into a comparable string, so one expectation checks both that the call threw and
// which function the exception names. Only exceptions derived from std::exception are caught;
// another type would leave the helper and fail the test by itself.
template <class Call>
std::string ThrownText(Call call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    // A call that returns normally yields this marker, so a missing throw appears as a readable
    // mismatch instead of an empty text.
    return "(nothing thrown)";
}

// Cuts without movies, for the list's own bookkeeping.
std::vector<GlyphCut*> AddEmptyCuts(GlyphCutList& list, int count)
{
    std::vector<GlyphCut*> cuts;
    for (int i = 0; i < count; ++i) {
        // The list takes over each cut. The returned pointers do not own anything and stay usable
        // only while the cut lives.
        cuts.push_back(new GlyphCut);
        list.AddGlyphCut(cuts.back());
    }
    return cuts;
}

// Reads the children back in list order, for comparison with the pointers returned by
// AddEmptyCuts. A child that is no cut would appear as null here, since both GetCut and the cast
// can give null.
std::vector<GlyphCut*> Order(GlyphCutList& list)
{
    std::vector<GlyphCut*> cuts;
    for (std::uint32_t i = 0; i < list.GetChildCount(); ++i) cuts.push_back(dynamic_cast<GlyphCut*>(list.GetCut(i)));
    return cuts;
}

} // namespace

TEST(GlyphCutList, NewListIsEmptyAndTakesItsAspectFromTheSettings)
{
    auto list = MakeList();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->IsAspectNormal());
    EXPECT_EQ(list->GetVideoFormat(), 0);
    EXPECT_EQ(list->GetMovieFormat().bitRate, 0u);
    EXPECT_EQ(list->GetMovieFormat().compressedAudio, 1u);
    EXPECT_EQ(list->GetAudioFormat(), AUDIO_FORMAT_AC3);
    EXPECT_EQ(list->GetChapterCount(), 0u);
    EXPECT_EQ(list->GetMaxCutCount(), 99u);
    // With no cut in the list there is nothing left to prepare, so an empty list already counts as
    // ready.
    EXPECT_TRUE(list->IsDvdReady());
    EXPECT_EQ(list->GetValue(), 0);
    EXPECT_FALSE(list->HasCurrentCut());
    EXPECT_EQ(list->ResetCutIterator(), nullptr);
    ASSERT_NE(list->GetPlayingCutList(), nullptr);
    EXPECT_EQ(list->GetPlayingCutList()->GetSourceCount(), 0u);
    // Checked after the queries above, so resetting the iterator and asking for the playing list
    // are shown not to count as edits.
    EXPECT_FALSE(list->IsModified());

    // The settings object is shared by the whole process, so it is put back to normal before the
    // expectation runs. The list must have taken the aspect when it was made: it still reports
    // wide after the setting has changed back.
    LUnique::GetInstance()->SetVideoAspectRatioToWide();
    auto wide = MakeList();
    LUnique::GetInstance()->SetVideoAspectRatioToNormal();
    EXPECT_TRUE(wide->IsAspectWide());
}

TEST(GlyphCutList, AspectSettersAreEditsOnlyWhenTheyChange)
{
    auto list = MakeList();
    list->SetAspectWide();
    EXPECT_TRUE(list->IsModified());
    // Without this the flag left by the first call would hide whether repeating the same aspect
    // counts as an edit.
    list->ClearModified();
    list->SetAspectWide();
    EXPECT_FALSE(list->IsModified());
    // The three aspect states exclude each other: choosing the file's own aspect ends wide without
    // falling back to normal.
    list->SetAspectDependentOnFile();
    EXPECT_TRUE(list->IsAspectDependentOnFile());
    EXPECT_FALSE(list->IsAspectWide());
    EXPECT_FALSE(list->IsAspectNormal());
    list->ClearModified();
    list->SetMovieFormat(LMovieFormat{7620000, 0}); // not an edit
    list->SetMpeg1(true);
    list->SetValue(3);
    EXPECT_FALSE(list->IsModified());
    EXPECT_EQ(list->GetAudioFormat(), AUDIO_FORMAT_PCM);
    EXPECT_EQ(list->GetVideoFormat(), 0); // still empty
}

// The limit of 99 concerns chapters, not cuts. A new cut starts as a chapter, and one added to a
// full list is still accepted but loses that state.
TEST(GlyphCutList, HoldsAtMostNinetyNineChapters)
{
    auto list = MakeList();
    AddEmptyCuts(*list, 99);
    EXPECT_EQ(list->GetChapterCount(), 99u);
    EXPECT_FALSE(list->CanAddChapter());

    auto* late = new GlyphCut;
    list->AddGlyphCut(late);
    EXPECT_FALSE(late->IsChapter());
    // SetChapter reports refusal through its result and leaves the cut as it was, so callers have
    // to look at the return value.
    EXPECT_FALSE(late->SetChapter(true));
    EXPECT_FALSE(late->IsChapter());
    EXPECT_EQ(list->GetChapterCount(), 99u);

    // Leaving a chapter frees the room again.
    ASSERT_TRUE(list->GetCut(0)->SetChapter(false));
    EXPECT_TRUE(late->SetChapter(true));
    EXPECT_EQ(list->GetChapterCount(), 99u);

    // Cuts moved into a full list arrive as plain cuts.
    auto source = MakeList();
    auto moved = AddEmptyCuts(*source, 2);
    source->TransferAllCut(*list);
    EXPECT_FALSE(moved[0]->IsChapter());
    EXPECT_FALSE(moved[1]->IsChapter());
    // 99 first cuts, the late one and the two moved ones make 102 children, while the chapter
    // count stays at 99.
    EXPECT_EQ(list->GetChildCount(), 102u);

    // Inserting does not look at the room.
    auto* inserted = new GlyphCut;
    list->InsertGlyphCut(inserted, 0);
    EXPECT_TRUE(inserted->IsChapter());
    // One above GetMaxCutCount, so code that subtracts the count from the maximum must expect the
    // count to be larger.
    EXPECT_EQ(list->GetChapterCount(), 100u);

    EXPECT_EQ(ThrownText([&] { list->AddGlyphCut(nullptr); }), "GlyphCutList::AddGlyphCut");
    // A null cut given to InsertGlyphCut is reported under the name of AddGlyphCut, so the text
    // alone does not tell the two calls apart.
    EXPECT_EQ(ThrownText([&] { list->InsertGlyphCut(nullptr, 0); }), "GlyphCutList::AddGlyphCut");
}

// With b and d selected in "abcd", index 1 names b itself, so the search goes on to c and the
// selected pair lands before it: "abdc". Index 3 names d and finds no unselected cut behind it, so
// the pair goes to the end: "acbd". An index beyond the list, such as 40, ends the same way. The
// selected cuts keep their order among themselves.
TEST(GlyphCutList, MovesTheSelectedCutsBeforeTheFirstUnselectedCutAtOrAfterTheIndex)
{
    const struct {
        std::uint32_t index;
        const char* expected;
    } cases[] = {{0, "bdac"}, {1, "abdc"}, {2, "abdc"}, {3, "acbd"}, {4, "acbd"}, {40, "acbd"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        auto list = MakeList();
        auto cuts = AddEmptyCuts(*list, 4); // a b c d
        // Every chapter is cleared first, so the single chapter found afterwards must come from
        // the move, which makes the cut now at the front a chapter.
        for (GlyphCut* cut : cuts) cut->SetChapter(false);
        cuts[1]->SetSelected(true);
        cuts[3]->SetSelected(true);
        list->MoveSelectedCutsTo(c.index);
        std::string order;
        for (GlyphCut* cut : Order(*list))
            order += static_cast<char>('a' + (std::find(cuts.begin(), cuts.end(), cut) - cuts.begin()));
        EXPECT_EQ(order, c.expected);
        EXPECT_TRUE(Order(*list)[0]->IsChapter());
        EXPECT_EQ(list->GetChapterCount(), 1u);
    }

    // Nothing selected: nothing moves.
    auto list = MakeList();
    auto cuts = AddEmptyCuts(*list, 3);
    cuts[0]->SetChapter(false);
    list->MoveSelectedCutsTo(0);
    EXPECT_EQ(Order(*list), cuts);
    // The front cut becomes a chapter only as part of a real move; a call with an empty selection
    // leaves even a list without a leading chapter untouched.
    EXPECT_FALSE(cuts[0]->IsChapter());

    list->SelectOnly(cuts[2]);
    EXPECT_FALSE(cuts[0]->IsSelected());
    EXPECT_TRUE(cuts[2]->IsSelected());
}

TEST(GlyphCutList, TransfersAndRemovesCutsInOrder)
{
    auto list = MakeList();
    auto cuts = AddEmptyCuts(*list, 3);
    auto target = MakeList();
    list->TransferAllCut(*target);
    EXPECT_EQ(list->GetChildCount(), 0u);
    EXPECT_EQ(Order(*target), cuts);
    EXPECT_EQ(cuts[0]->GetParent(), static_cast<ILGlyph*>(target.get()));

    // The cut now belongs to the target, so the old list answers false and leaves it alone instead
    // of throwing.
    EXPECT_FALSE(list->RemoveGlyphCut(cuts[1]));
    ASSERT_TRUE(target->RemoveGlyphCut(cuts[1]));
    // Removal hands the cut back to the caller, who has to delete it from here on.
    std::unique_ptr<GlyphCut> removed(cuts[1]);
    EXPECT_EQ(removed->GetParent(), nullptr);
    EXPECT_EQ(target->GetChildCount(), 2u);

    // The list accepts any glyph as a child. GetCut answers null for one that is no cut, but
    // TransferAllCut throws on meeting it, while an index past the children throws from the
    // composite below.
    target->AddLastChild(new Glyph); // not a cut
    target->InsertChild(new Glyph, 0);
    EXPECT_EQ(target->GetCut(0), nullptr);
    EXPECT_EQ(ThrownText([&] { target->TransferAllCut(*list); }), "GlyphCutList::TransferAllCut");
    EXPECT_EQ(ThrownText([&] { target->GetCut(9); }), "GlyphComposite::GetChildGlyph");
}

TEST(GlyphCutList, CutIterationSurvivesTheRemovalOfTheCurrentCut)
{
    auto list = MakeList();
    auto cuts = AddEmptyCuts(*list, 3);
    EXPECT_EQ(list->ResetCutIterator(), static_cast<ILGlyph*>(cuts[0]));
    EXPECT_EQ(list->NextCut(), static_cast<ILGlyph*>(cuts[1]));
    EXPECT_EQ(list->GetCurrentCut(), static_cast<ILGlyphCut*>(cuts[1]));
    // After this the third cut moves up to index 1. An iterator that merely stepped from 1 to 2
    // would skip it, so the following NextCut has to return the cut that took the freed place.
    list->DeleteChild(cuts[1]);
    EXPECT_FALSE(list->HasCurrentCut());
    // Between the removal and the next step there is no current cut, and asking for it gives null
    // rather than an exception.
    EXPECT_EQ(list->GetCurrentCut(), nullptr);
    EXPECT_EQ(list->NextCut(), static_cast<ILGlyph*>(cuts[2]));
    EXPECT_EQ(list->NextCut(), nullptr);
    EXPECT_FALSE(list->HasCurrentCut());
}

// The sequence itself is checked with the other playables
// (PlayableContractTest); here what is the list's own.
TEST(GlyphCutList, PlaysItsMoviesAsOneSequence)
{
    FakeMaterialsScope scope;
    auto list = MakeList();
    list->AddGlyphCut(MakeCut(scope, "first", {5000}).release());
    list->AddGlyphCut(MakeCut(scope, "second", {1000, 2000}).release());
    LSegment span;
    // Sources are numbered across cuts: 0 is the movie of the first cut, 1 and 2 are those of the
    // second, so index 2 means second-1.mpg.
    EXPECT_EQ(list->GetSourceFile(2), LFile(Utf16(scope.folder + "/second-1.mpg")));
    EXPECT_FALSE(list->IsSourceBilingual(2));
    EXPECT_TRUE(list->HasSourceFile(LFile(Utf16(scope.folder + "/first-0.mpg"))));

    auto empty = MakeList();
    for (GlyphCutList* sequence : {list.get(), empty.get()}) {
        // The count itself is the first invalid index: 3 for the filled list and 0 for the empty
        // one. GetSourceSegment and IsSourceBilingual report the name of GetSourceFile,
        // GetSourceInCutDuration its own.
        const std::uint32_t past = sequence->GetSourceCount();
        EXPECT_EQ(ThrownText([&] { sequence->GetSourceFile(past); }), "GlyphCutList::GetSourceFile");
        EXPECT_EQ(ThrownText([&] { sequence->GetSourceSegment(past, span); }), "GlyphCutList::GetSourceFile");
        EXPECT_EQ(ThrownText([&] { sequence->IsSourceBilingual(past); }), "GlyphCutList::GetSourceFile");
        EXPECT_EQ(ThrownText([&] { sequence->GetSourceInCutDuration(past); }), "GlyphCutList::GetSourceInCutDuration");
    }
    EXPECT_EQ(empty->GetPlayTime(), 0u);
}

TEST(PlayingGlyphCutList, PlaysTheSelectedCutsOnly)
{
    FakeMaterialsScope scope;
    auto list = MakeList();
    auto* x = MakeCut(scope, "x", {1000, 2000}).release();
    auto* y = MakeCut(scope, "y", {700}).release();
    auto* z = MakeCut(scope, "z", {500, 700, 900}).release();
    for (GlyphCut* cut : {x, y, z}) list->AddGlyphCut(cut);
    x->SetSelected(true);
    z->SetSelected(true);
    y->GetMovie(0)->SetSelected(true); // a selected glyph that is no cut
    list->SetSelected(true); // and another

    ILPlayable* playing = list->GetPlayingCutList();
    ASSERT_NE(playing, nullptr);
    // The four are x, z, the movie of y and the list itself. Only x and z may contribute, giving 2
    // + 3 sources and 3000 + 2100 ms.
    EXPECT_EQ(list->GetSelectedGlyphList()->GetCount(), 4u);
    // Selected glyphs that are no cuts play nothing; the sequence itself is
    // checked with the other playables (PlayableContractTest).
    EXPECT_EQ(playing->GetSourceCount(), 5u);
    EXPECT_EQ(playing->GetPlayTime(), 5100u);
    LSegment span;
    // Index 3 skips y entirely: x takes 0 and 1, so z starts at 2 and its second movie is 3.
    EXPECT_EQ(playing->GetSourceFile(3), LFile(Utf16(scope.folder + "/z-1.mpg")));
    EXPECT_EQ(ThrownText([&] { playing->GetSourceFile(5); }), "Out of range");
    EXPECT_EQ(ThrownText([&] { playing->GetSourceSegment(5, span); }), "Out of range");
    EXPECT_EQ(ThrownText([&] { playing->IsSourceBilingual(5); }), "Out of range");

    // The list follows the selection at each request.
    list->SelectOnly(y);
    list->SetSelected(false);
    y->GetMovie(0)->SetSelected(false);
    playing = list->GetPlayingCutList();
    EXPECT_EQ(playing->GetSourceCount(), 1u);
    EXPECT_EQ(playing->GetPlayTime(), 700u);
}

// The result is in mebibytes, rounded up: 9,630,000 bytes are about 9.2 and give 10. The video
// rate is the movie bit rate less 300,000. For a rate of 0 that unsigned subtraction would wrap to
// more than four billion, so it has to stop at zero, which leaves the audio alone: 384,000 x 10 /
// 8 = 480,000 bytes, or 1.
TEST(GlyphCutList, EstimatesTheDiscSizeWithoutWrappingAMissingBitRate)
{
    const struct {
        std::uint32_t bitRate;
        std::uint32_t compressed;
        bool bilingual;
        std::uint64_t mib;
    } cases[] = {
        {7620000, 1, false, 10}, // (7,320,000 + 384,000) x 10 s / 8 = 9,630,000 bytes
        {7620000, 0, false, 11}, // (7,320,000 + 1,536,000) x 10 s / 8 = 11,070,000
        {7620000, 1, true, 11}, // (7,320,000 + 3 x 384,000) x 10 s / 8 = 10,590,000
        {300000, 1, false, 1}, // no video rate left: 480,000
        {0, 1, false, 1}, // bit rates missing from the installation
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bitRate);
        FakeMaterialsScope scope;
        auto list = MakeList();
        list->AddGlyphCut(MakeCut(scope, "dv.avi", Clip(10000, VIDEO_FORMAT_KIND2), 0, c.bilingual).release());
        list->SetMovieFormat(LMovieFormat{c.bitRate, c.compressed});
        EXPECT_EQ(list->HasBilingualMovie(), c.bilingual);
        EXPECT_EQ(list->EstimateSize(), c.mib);
        // The getter returns the rate as it was set, without the 300,000 taken off for the
        // estimate.
        EXPECT_EQ(list->GetVideoBitRate(), c.bitRate);
    }
}

TEST(GlyphCutList, ReportsImageSourceAndWorkFileSizesInMebibytes)
{
    FakeMaterialsScope scope;
    auto list = MakeList();
    VideoSpec mpeg = Clip(10000);
    mpeg.bitRate = 8000000;
    auto* prepared = MakeCut(scope, "prepared.mpg", mpeg).release();
    auto* pending = MakeCut(scope, "pending.mpg", mpeg).release();
    list->AddGlyphCut(prepared);
    list->AddGlyphCut(pending);
    // Only one of the two cuts gets image sources. Their 1,302,400 bytes are about 1.24 MiB and
    // count as 1, whereas the movie estimate covers both cuts: 20,640,000 bytes are about 19.7 MiB
    // and count as 20.
    GiveImageSources(scope, *prepared, 600000);
    // 2 x 600,000 + 102,400 bytes, remainder dropped.
    EXPECT_EQ(list->GetDvdImageSourceSize(), 1u);
    // Twice (8,000,000 + 256,000) x 10 s / 8, rounded up.
    EXPECT_EQ(list->GetMaxEstimatedMovieSize(), 20u);
    // Each of the two movies brings one video and one audio stream.
    EXPECT_EQ(list->GetStreamCount(), 4u);
    list->ClearDvdImageSources();
    EXPECT_EQ(list->GetDvdImageSourceSize(), 0u);
}

TEST(GlyphCutList, ConversionTargetFollowsTheMpeg1Flag)
{
    FakeMaterialsScope scope(false); // tasks stay queued
    auto list = MakeList();
    list->AddGlyphCut(MakeCut(scope, "dv.avi", Clip(1000, VIDEO_FORMAT_KIND2)).release());
    EXPECT_FALSE(list->HasMpeg1Movie());
    list->AddGlyphCut(MakeCut(scope, "one.mpg", Clip(1000, VIDEO_FORMAT_MPEG1)).release());
    EXPECT_TRUE(list->HasMpeg1Movie());
    // The MPEG-1 movie is still in the list, yet the MPEG-2 one placed in front turns the answer
    // to no. The DV cut had no such effect.
    list->InsertGlyphCut(MakeCut(scope, "two.mpg", Clip(1000, VIDEO_FORMAT_MPEG2_PS)).release(), 0);
    EXPECT_FALSE(list->HasMpeg1Movie());
    EXPECT_EQ(list->GetVideoFormat(), 6);

    list->SetMpeg1(true);
    EXPECT_EQ(list->GetVideoFormat(), 4);
    list->SetMovieFormat(LMovieFormat{3670000, 1});
    // Three movies give three video and three audio tasks, so one.mpg is queued as well although
    // it is MPEG-1 already. The tasks must carry the list's target format and bit rate.
    list->RequestConversion();
    int video = 0, audio = 0;
    for (const TaskRecord& record : scope.Queue().Records()) {
        if (record.type == TaskRecord::VIDEO) {
            ++video;
            EXPECT_EQ(record.to, VIDEO_FORMAT_MPEG1);
            EXPECT_EQ(record.bitRate, 3670000u);
        } else if (record.type == TaskRecord::AUDIO) {
            ++audio;
            // The movie format asks for compressed audio with its 1, but the target is PCM while
            // the MPEG-1 flag is set.
            EXPECT_EQ(record.to, AUDIO_FORMAT_PCM);
        }
    }
    EXPECT_EQ(video, 3);
    EXPECT_EQ(audio, 3);

    // The argument selects the stronger treatment. The second call raises the state from
    // regulation to strong repair, and it reaches the last cut, the MPEG-1 one, too.
    list->RequireRegulation(false);
    EXPECT_TRUE(list->GetCut(0)->GetVideo(0)->GetMpegState() == LMpegState::REGULATION_REQUIRED);
    list->RequireRegulation(true);
    EXPECT_TRUE(list->GetCut(2)->GetVideo(0)->GetMpegState() == LMpegState::STRONG_REPAIR_REQUIRED);
    EXPECT_FALSE(list->IsDvdReady());
}

TEST(GlyphCutList, CreatesCutsOfSavedFrameRangesWithoutAddingThem)
{
    FakeMaterialsScope scope;
    const LFile file = scope.MovieFile("saved.mpg", Clip(10000), Sound(10000));
    auto list = MakeList();
    const LMpegState state(LMpegState::REGULATION_REQUIRED);
    // The caller owns the result, hence the unique_ptr. Both frame numbers are inclusive: at 10 ms
    // a frame, 100 to 299 runs from 1000 to (299 + 1) x 10 = 3000 ms, and the audio is cut to the
    // same span.
    std::unique_ptr<ILGlyphCut> cut(list->CreateCut(file.GetPathName(), 100, 299, &state, true));
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(list->GetChildCount(), 0u);
    EXPECT_EQ(cut->GetParent(), nullptr);
    EXPECT_EQ(scope.cache.lastOpening.first, 2);
    EXPECT_EQ(scope.cache.lastOpening.second, 2);
    ILGlyphVideo* video = cut->GetVideo(0);
    EXPECT_EQ(video->GetBeginFrame(), 100u);
    EXPECT_EQ(video->GetEndFrame(), 299u);
    EXPECT_EQ(cut->GetAudio(0)->GetInPoint(), 1000u);
    EXPECT_EQ(cut->GetAudio(0)->GetOutPoint(), 3000u);
    EXPECT_TRUE(video->GetMpegState() == LMpegState::REGULATION_REQUIRED);
    EXPECT_TRUE(dynamic_cast<GlyphCut*>(cut.get())->HasBilingualMovie());

    // Zero frames keep the whole file.
    std::unique_ptr<ILGlyphCut> whole(list->CreateCut(file.GetPathName(), 0, 0, nullptr, false));
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->GetDuration(), 10000u);

    // A file that gives no video material gives no cut; one that is not
    // there is not made either.
    EXPECT_EQ(list->CreateCut(LString(Utf16(scope.folder + "/unknown.mpg")), 0, 0, nullptr, false), nullptr);
    EXPECT_FALSE(std::filesystem::exists(scope.folder + "/unknown.mpg"));

    // Saved frames that do not make a range of the clip give no cut either.
    const struct {
        std::uint32_t begin, end;
    } broken[] = {{300, 100}, {1200, 0}, {2000000, 0}, {0, 2000000}}; // the clip has 1000 frames
    for (const auto& frames : broken) {
        SCOPED_TRACE(std::to_string(frames.begin) + "-" + std::to_string(frames.end));
        EXPECT_EQ(list->CreateCut(file.GetPathName(), frames.begin, frames.end, nullptr, false), nullptr);
    }
    // Both cuts hold opened material, so they have to go before the count is read. Reaching zero
    // also shows that the refused attempts above left nothing open.
    cut.reset();
    whole.reset();
    EXPECT_EQ(scope.cache.alive.load(), 0);
}

TEST(GlyphCutList, VisitsCutsAndAppliesSuperChapters)
{
    FakeMaterialsScope scope;
    auto list = MakeList();
    list->AddGlyphCut(MakeCut(scope, "p", {1000}).release());
    list->AddGlyphCut(MakeCut(scope, "q", {1000, 1000}).release());
    // Within this test the name hides the Order function above. Movies are not recorded, because
    // only the list and cut callbacks are overridden.
    struct Order : ILGlyphVisitor {
        std::vector<std::string> seen;
        void VisitCutList(ILGlyphCutList*) override { seen.push_back("list"); }
        void LeaveCutList(ILGlyphCutList*) override { seen.push_back("/list"); }
        void VisitCut(ILGlyphCut*) override { seen.push_back("cut"); }
        void LeaveCut(ILGlyphCut*) override { seen.push_back("/cut"); }
    } order;
    list->Accept(order);
    EXPECT_EQ(order.seen, (std::vector<std::string>{"list", "cut", "/cut", "cut", "/cut", "/list"}));

    struct FirstOnly : ISuperChapterStrategy {
        std::vector<bool> asked;
        bool IsNewSuperChapter(ILGlyphCut*, bool first) override
        {
            asked.push_back(first);
            return first;
        }
    } strategy;
    // The strategy is asked once for each cut, with true for the first one only, and its answer
    // replaces the chapter state in both directions: the second cut was a chapter when added and
    // is one no longer.
    list->ApplySuperChapterStrategy(strategy);
    EXPECT_EQ(strategy.asked, (std::vector<bool>{true, false}));
    EXPECT_TRUE(list->GetCut(0)->IsChapter());
    EXPECT_FALSE(list->GetCut(1)->IsChapter());
    EXPECT_EQ(list->GetChapterCount(), 1u);

    // The clips move onto the converted files the pair list names.
    const LFile source = list->GetSourceFile(0);
    const LFile converted = scope.File("converted.mpg", 64);
    // The converted file has to be known to the cache as a video, since the clip is about to take
    // its material from there.
    scope.cache.AddVideo(converted, Clip(1000));
    LPairFileList pairs;
    pairs.AddPair(source, converted);
    // The pair list itself acts as the visitor. Sources that it does not name, such as q-0.mpg,
    // stay where they are.
    list->AcceptMaterialPermutationVisitor(&pairs);
    EXPECT_EQ(list->GetSourceFile(0), converted);
    EXPECT_EQ(list->GetSourceFile(1), LFile(Utf16(scope.folder + "/q-0.mpg")));
}
