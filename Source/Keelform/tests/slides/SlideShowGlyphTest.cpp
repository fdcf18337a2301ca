// The slide show glyph over fake stills, fake materials and a fake
// transition package: settings, timing, music, cells and the generation
// thread's reports.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "SlideShowTestSupport.h"
#include "Keelform/ILGlyphVisitor.h"
#include "Keelform/PhotoStillList.h"
#include "Utility/LRegistry.h"

namespace SlideShowTest {
namespace {

using S = SlideShowGenerateStatus;

std::vector<std::pair<std::uint32_t, std::uint32_t>> Times(PhotoSlideShow& show)
{
    // The points are positions on the show's time line, in slide order, so each end can be
    // compared with the next start.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> times;
    for (std::uint32_t i = 0; i < show.GetSlideCount(); ++i)
        times.emplace_back(show.GetSlideCells().GetAt(i)->GetStartPoint(),
                           show.GetSlideCells().GetAt(i)->GetEndPoint());
    return times;
}

std::set<std::string> WorkFiles(const std::string& folder, const std::string& prefix)
{
    // Directory order is not fixed. A set gives sorted names, so two snapshots of the folder can
    // be compared directly.
    std::set<std::string> names;
    // Searching backward from position 0 can match only at the very start, which makes this a test
    // for the prefix.
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().rfind(prefix, 0) == 0) names.insert(e.path().filename().string());
    return names;
}

void SaveDefaultBgm(const std::string& path)
{
    LRegistry settings{LString(PhotoSlideShow::SETTINGS_KEY)};
    // A new show reads this value while it is being made, so it has to be saved before Make is
    // called.
    settings.Save(LString(PhotoSlideShow::BGM_FILE_PATH), Utf16(path));
}

// Turns a refusal into its text, so a test can compare it in one line. A call that succeeds yields
// "no exception", which then shows up in the failed comparison. Anything not derived from
// std::exception passes through.
template <class Call>
std::string FailureText(Call call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

using SlideShowGlyph = Fixture;

TEST_F(SlideShowGlyph, NewShowTakesItsMusicFromTheSettings)
{
    const LFile song = Music("default.pcm", 5000);
    struct Case {
        const char* what;
        std::string path; // "-": no value
        bool useBgm;
        std::uint32_t count;
    } cases[] = {
        {"no value", "-", false, 0},
        {"a usable file", Utf8(song.GetPathName()), true, 1},
        {"a file that is no music", scope.folder + "/missing.pcm", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A saved path is still there for the next case, so the case without a value has to come
        // first.
        if (c.path != "-") SaveDefaultBgm(c.path);
        PhotoSlideShow& slides = Make();
        EXPECT_EQ(slides.GetTransition(), 1);
        EXPECT_EQ(slides.GetPlayTime(), 5000u);
        EXPECT_EQ(slides.GetCalculateMode(), 0);
        // A path that is no music is passed over quietly here: the show is made with use-music off
        // and an empty list. Calling SetBgm with such a file throws instead.
        EXPECT_EQ(slides.IsUseBgm(), c.useBgm);
        EXPECT_EQ(slides.GetBgmCount(), c.count);
        EXPECT_EQ(slides.WillPlayBgm(), c.useBgm);
        EXPECT_EQ(slides.GetMovieFormat().videoBitRate, 3670000u);
        EXPECT_EQ(slides.GetMovieFormat().audioKind, 1);
        EXPECT_FALSE(slides.IsModified()); // defaults are no edit
        // The show is freed here, and the reference from Make must not be used after this.
        show.reset();
    }
    SaveDefaultBgm("");
}

TEST_F(SlideShowGlyph, SettingsMarkTheShowModifiedOnlyWhenTheyChange)
{
    PhotoSlideShow& slides = Make();
    const LFile song = Music("song.pcm", 5000);
    // The music is set before the table runs, so the "same music file" case has something to be
    // equal to.
    slides.SetBgm(song);
    struct Case {
        const char* what;
        std::function<void()> change;
        // The cases work on one show and run in order, so what counts as unchanged depends on the
        // rows before. The first rows use 1 and 5000, the values that a new show starts with.
        bool modified;
    } cases[] = {
        {"same transition", [&] { slides.SetTransition(1); }, false},
        {"other transition", [&] { slides.SetTransition(2); }, true},
        {"same play time", [&] { slides.SetPlayTime(5000); }, false},
        {"other play time", [&] { slides.SetPlayTime(4000); }, true},
        {"same music file", [&] { slides.SetBgm(song); }, false},
        {"other music file", [&] { slides.SetBgm(Music("other.pcm", 7000)); }, true},
        {"use-music unchanged", [&] { slides.SetUseBgm(slides.IsUseBgm()); }, false},
        {"use-music changed", [&] { slides.SetUseBgm(!slides.IsUseBgm()); }, true},
        {"by music, again", [&] { slides.SetCalculateFromBgm(); }, true},
        {"by play time", [&] { slides.SetCalculateFromPlayTime(); }, true},
        {"clearing the music", [&] { slides.ClearBgm(); }, false},
    };
    for (const Case& c : cases) {
        // The flag is lowered before each change, so it can only tell of that change and not of an
        // earlier one.
        slides.ClearModified();
        c.change();
        EXPECT_EQ(slides.IsModified(), c.modified) << c.what;
    }
}

TEST_F(SlideShowGlyph, MusicListHoldsOneFileAndRefusesWhatIsNoMusic)
{
    PhotoSlideShow& slides = Make();
    slides.SetBgm(Music("first.pcm", 5000));
    // A second file takes the place of the first instead of joining it, so the count stays 1.
    slides.SetBgm(Music("second.pcm", 8000));
    ASSERT_EQ(slides.GetBgmCount(), 1u);
    EXPECT_EQ(Utf8(slides.GetBgmFile(0).GetFileName()), "second.pcm");
    EXPECT_EQ(FailureText([&] { slides.SetBgm(scope.File("noise.pcm")); }), "GlyphSlideShow::SetBgm");
    // The refused file did not push out the music that was set before.
    EXPECT_EQ(Utf8(slides.GetBgmFile(0).GetFileName()), "second.pcm");
    EXPECT_EQ(FailureText([&] { slides.GetBgmFile(1); }), "GlyphSlideShow::GetBgmFile");
    EXPECT_EQ(FailureText([&] { slides.GetSlideCell(); }), "GlyphSlideShow::GetSlideCell");

    for (int i = 0; i < 4; ++i) AddStill("p" + std::to_string(i) + ".bmp");
    slides.SetCalculateFromBgm();
    // The music is repeated whole: 12000 / 8000 is 1.5, which goes up to 2 plays, or 16000 ms.
    EXPECT_EQ(slides.GetTotalPlayTime(), 8000u * 2); // 12000 ms for 4 slides: two plays
    // Four slides have three changes between them, at 2000 ms each.
    EXPECT_EQ(slides.GetTotalTransitionTime(), 6000u);
    slides.ClearBgm();
    EXPECT_EQ(slides.GetBgmCount(), 0u);
    EXPECT_EQ(slides.GetCalculateMode(), 0);
    // The total drops to 0 although four stills are there. The play time is not applied again
    // until a way of placing is chosen.
    EXPECT_EQ(slides.GetTotalPlayTime(), 0u);
    EXPECT_FALSE(slides.WillPlayBgm());
}

TEST_F(SlideShowGlyph, SlidesArePlacedByPlayTimeOrAlongTheMusic)
{
    struct Case {
        const char* what;
        int stills;
        std::uint32_t music; // 0: by play time
        // Read only when the music is 0; the rows with music leave it at 0.
        std::uint32_t playTime;
        // Along the music, each slide needs at least 3000 ms and the song is played whole as often
        // as that takes. Four slides need 12000 ms, so a 5000 ms song plays 3 times, and 15000 / 4
        // gives 3750 each. Ten slides need 30000 ms, which one play of 60000 covers. One slide
        // over 600000 ms is cut off at 494999.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> times;
    } cases[] = {
        {"4 slides of 5000 ms", 4, 0, 5000, {{0, 5000}, {5000, 10000}, {10000, 15000}, {15000, 20000}}},
        {"4 slides over 5000 ms of music", 4, 5000, 0, {{0, 3750}, {3750, 7500}, {7500, 11250}, {11250, 15000}}},
        {"10 slides over 60000 ms of music",
         10,
         60000,
         0,
         {{0, 6000},
          {6000, 12000},
          {12000, 18000},
          {18000, 24000},
          {24000, 30000},
          {30000, 36000},
          {36000, 42000},
          {42000, 48000},
          {48000, 54000},
          {54000, 60000}}},
        {"1 slide over a long song", 1, 600000, 0, {{0, 494999}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The list of stills is shared by all cases and must be emptied before each one adds its
        // own.
        stills.DeleteAllChildren();
        for (int i = 0; i < c.stills; ++i) AddStill("s" + std::to_string(i) + ".bmp");
        PhotoSlideShow& slides = Make();
        if (c.music) {
            slides.SetBgm(Music("song" + std::to_string(c.music) + ".pcm", c.music));
            slides.SetCalculateFromBgm();
        } else {
            slides.SetPlayTime(static_cast<std::int32_t>(c.playTime));
        }
        const std::uint32_t total = c.times.back().second;
        // The total is already known before anything is generated, from the settings and the
        // number of stills.
        EXPECT_EQ(slides.GetTotalPlayTime(), total);
        slides.GenerateSlideShow(stills);
        // The slides are finished on another thread, so nothing about them is read until its last
        // report has come.
        reports.Wait(slides);
        EXPECT_EQ(Times(slides), c.times);
        EXPECT_EQ(slides.GetCalculateMode(), c.music ? 1 : 0);
        // Each slide's picture cell plays what its transition movie leaves.
        for (std::uint32_t i = 0; i + 1 < slides.GetSlideCount(); ++i) {
            const auto [start, end] = c.times[i];
            // Cell 2 * i + 1 is the transition cell of slide i. It has to exist, since the next
            // check counts on its 2000 ms being gone: a slide of 3750 ms leaves 1750 for the
            // picture.
            ASSERT_NE(slides.GetSlideCellAt(2 * i + 1), nullptr) << i;
            EXPECT_EQ(slides.GetSlideCells().GetAt(i)->GetPictureCell()->GetDuration(), end - start - 2000) << i;
        }
        show.reset();
    }
}

TEST_F(SlideShowGlyph, GenerationIsRefusedWithoutRoomOrMaterial)
{
    struct Case {
        const char* what;
        int stills;
        // Each setter upsets one condition. A play time of 2000 ms is used up by the transition,
        // while 2001 leaves the 1 ms that a picture cell needs at least.
        std::function<void(PhotoSlideShow&)> set;
        bool refused;
    } cases[] = {
        {"no stills", 0, [](PhotoSlideShow&) {}, true},
        {"play time of the transition", 3, [](PhotoSlideShow& s) { s.SetPlayTime(2000); }, true},
        {"play time of the transition and 1 ms", 3, [](PhotoSlideShow& s) { s.SetPlayTime(2001); }, false},
        {"by music without music", 3, [](PhotoSlideShow& s) { s.SetCalculateFromBgm(); }, true},
        {"a transition the package lacks", 3, [](PhotoSlideShow& s) { s.SetTransition(9); }, true},
        {"no strategy after clearing the music", 3, [](PhotoSlideShow& s) { s.ClearBgm(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stills.DeleteAllChildren();
        for (int i = 0; i < c.stills; ++i) AddStill("r" + std::to_string(i) + ".bmp");
        PhotoSlideShow& slides = Make();
        c.set(slides);
        if (c.refused) {
            // A refusal is thrown by the call itself and not sent as a report, so there is nothing
            // to wait for. Every cause gives the same text.
            EXPECT_EQ(FailureText([&] { slides.GenerateSlideShow(stills); }), "GlyphSlideShow::GenerateSlideShow");
            if (c.stills == 0) {
                EXPECT_EQ(slides.GetSlideCount(), 0u);
            }
        } else {
            slides.GenerateSlideShow(stills);
            // Only the last report matters here; the steps on the way are checked in other tests.
            EXPECT_EQ(reports.Wait(slides).back(), std::make_pair(int{S::COMPLETED}, 0));
        }
        show.reset();
    }
}

TEST_F(SlideShowGlyph, FailedGenerationFreesThePreviousSlidesAndTheirMovies)
{
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) AddStill(name);
    PhotoSlideShow& slides = Make();
    slides.GenerateSlideShow(stills);
    reports.Wait(slides);
    // Three slides have two changes, and each one gets a movie file of its own.
    EXPECT_EQ(CountWork("TS"), 2);
    // 1500 ms is shorter than the 2000 ms transition, so the next generation is bound to be
    // refused.
    slides.SetPlayTime(1500);
    EXPECT_THROW(slides.GenerateSlideShow(stills), IllegalStateException);
    // The old slides are dropped even though no new ones replace them, and their movie files are
    // deleted with them.
    EXPECT_EQ(slides.GetSlideCount(), 0u);
    EXPECT_EQ(CountWork("TS"), 0);
}

TEST_F(SlideShowGlyph, CellsFollowTheStillsThatHaveAPicture)
{
    struct Case {
        const char* what;
        std::vector<std::string> pictures; // "" for a still without one
        // A slide counts two cells if a picture follows it and one if not. Three stills give 2 + 2
        // + 1 = 5. Without the middle picture, a.bmp is not joined to c.bmp, so both count one.
        std::uint32_t cells;
        // An empty list skips the check of names, as in the case of five stills, which looks at
        // the count alone.
        std::vector<std::pair<std::string, std::string>> slides; // picture, next
    } cases[] = {
        {"three stills", {"a.bmp", "b.bmp", "c.bmp"}, 5, {{"a.bmp", "b.bmp"}, {"b.bmp", "c.bmp"}, {"c.bmp", ""}}},
        {"the middle one without a picture", {"a.bmp", "", "c.bmp"}, 2, {{"a.bmp", ""}, {"c.bmp", ""}}},
        {"five stills", {"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp"}, 9, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stills.DeleteAllChildren();
        for (const std::string& p : c.pictures) AddStill(p);
        PhotoSlideShow& slides = Make();
        slides.GenerateSlideShow(stills);
        reports.Wait(slides);
        EXPECT_EQ(slides.GetSlideCellCount(), c.cells);
        for (std::size_t i = 0; i < c.slides.size(); ++i) {
            SlideCellAdapter* adapter = slides.GetSlideCells().GetAt(static_cast<std::uint32_t>(i));
            EXPECT_EQ(Utf8(adapter->GetPictureFile().GetFileName()), c.slides[i].first);
            EXPECT_EQ(Utf8(adapter->GetNextPictureFile().GetFileName()), c.slides[i].second);
        }
        // Index / 2 picks the slide: only past the last slide is out of range.
        EXPECT_EQ(slides.GetSlideCellAt(2 * slides.GetSlideCount() - 1), nullptr);
        EXPECT_EQ(FailureText([&] { slides.GetSlideCellAt(2 * slides.GetSlideCount()); }),
                  "invalid vector<T> subscript");
        show.reset();
    }
}

TEST_F(SlideShowGlyph, MusicIsSplitBetweenPictureAndTransitionCells)
{
    for (const char* name : {"a.bmp", "b.bmp"}) AddStill(name);
    PhotoSlideShow& slides = Make();
    slides.SetBgm(Music("song.pcm", 5000));
    slides.SetUseBgm(true); // off: the settings name no music here
    slides.GenerateSlideShow(stills);
    reports.Wait(slides);
    ASSERT_EQ(slides.GetSlideCellCount(), 3u);
    // The first slide's 5000 ms are split at 3000, where its transition starts. The second slide
    // begins at 5000, exactly where the song ends, so the song starts again, and as the last slide
    // it keeps all of it in one cell.
    struct Case {
        std::uint32_t cell;
        std::uint32_t in, out;
    } cases[] = {{0, 0, 3000}, {1, 3000, 5000}, {2, 0, 5000}};
    for (const Case& c : cases) {
        ILSlideCellWithOneCellOneVU* cell = slides.GetSlideCellAt(c.cell);
        // A transition cell may be null, so this has to stop the test before the pointer is used.
        ASSERT_NE(cell, nullptr);
        ASSERT_EQ(cell->GetSlideBgmCount(), 1u) << c.cell;
        EXPECT_EQ(cell->GetSlideBgm(0)->GetSegment().GetInPoint(), c.in) << c.cell;
        EXPECT_EQ(cell->GetSlideBgm(0)->GetSegment().GetOutPoint(), c.out) << c.cell;
    }
    // The movie itself lasts as long as the music part that goes with it, 5000 - 3000 ms.
    EXPECT_EQ(slides.GetSlideCellAt(1)->GetSlideUnit()->GetSegment().GetDuration(), 2000u);

    // Without use-music no cell gets any.
    slides.SetUseBgm(false);
    // The same show is generated again, so this also proves that music from the earlier slides is
    // not carried over.
    slides.GenerateSlideShow(stills);
    reports.Wait(slides);
    for (std::uint32_t i = 0; i < slides.GetSlideCellCount(); ++i)
        EXPECT_EQ(slides.GetSlideCellAt(i)->GetSlideBgmCount(), 0u) << i;
}

TEST_F(SlideShowGlyph, MusicIsConvertedToTheDiscsAudioForm)
{
    struct Case {
        const char* what;
        bool movieTitle;
        std::uint32_t compressedAudio;
        // PCM is chosen only if the disc has a movie title and its audio is not compressed.
        // Without a title the result is AC-3, whatever compressedAudio says.
        int format;
    } cases[] = {
        {"PCM movies", true, 0, AUDIO_FORMAT_PCM},
        {"AC-3 movies", true, 1, AUDIO_FORMAT_AC3},
        {"no movie title", false, 0, AUDIO_FORMAT_AC3},
    };
    for (const char* name : {"a.bmp", "b.bmp"}) AddStill(name);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        owner.movieTitle = c.movieTitle;
        LMovieFormat format;
        format.bitRate = 6000000;
        format.compressedAudio = c.compressedAudio;
        // The disc's movie format is put on the board before the show is made and generated, as
        // the music cells take their audio form from it.
        owner.board->SetMovieFormat(format);
        PhotoSlideShow& slides = Make();
        // The loop variable refers into the table, so the difference is the row number, and each
        // case gets a file of its own: tune-0, tune-1, tune-2.
        slides.SetBgm(Music(std::string("tune-") + std::to_string(&c - cases) + ".mp2", 9000));
        slides.SetUseBgm(true);
        slides.GenerateSlideShow(stills);
        reports.Wait(slides);
        // Picture and transition cells alike must carry the format, since they play one after the
        // other.
        for (std::uint32_t i = 0; i < slides.GetSlideCellCount(); ++i)
            EXPECT_EQ(slides.GetSlideCellAt(i)->GetAudioFormat(), c.format) << i;
        show.reset();
    }
}

TEST_F(SlideShowGlyph, ThreadReportsProgressAndReusesUnchangedMovies)
{
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) AddStill(name);
    PhotoSlideShow& slides = Make();
    slides.GenerateSlideShow(stills);
    // Progress is the share of slides done, cut to a whole number: 100 / 3 gives 33 and 200 / 3
    // gives 66. The last slide has no movie and sends no progress; the end is told by COMPLETED.
    EXPECT_EQ(reports.Wait(slides),
              (ReportList{{S::STARTED, 0}, {S::PROGRESS, 33}, {S::PROGRESS, 66}, {S::COMPLETED, 0}}));
    const auto first = WorkFiles(work, "TS");
    // The loop below proves nothing for an empty set, so the number of files is settled first.
    ASSERT_EQ(first.size(), 2u);
    for (const std::string& name : first)
        EXPECT_TRUE(std::regex_match(name, std::regex("TS[0-9A-Fa-f]{6}\\.m2v"))) << name;

    // Same pictures and transition: both movies reused, nothing rendered.
    slides.GenerateSlideShow(stills);
    // A reused movie still sends a report for its slide, but with 0 in place of the percentage.
    EXPECT_EQ(reports.Wait(slides),
              (ReportList{{S::STARTED, 0}, {S::PROGRESS, 0}, {S::PROGRESS, 0}, {S::COMPLETED, 0}}));
    // The log runs on through the whole test, so 2 means that the second generation rendered
    // nothing.
    EXPECT_EQ(FakeFadeling::Calls().size(), 2u);
    EXPECT_EQ(WorkFiles(work, "TS"), first);
    // The slides are new objects, so the reused movie must have been attached to them again, with
    // its length.
    ASSERT_NE(slides.GetSlideCellAt(1), nullptr);
    EXPECT_EQ(slides.GetSlideCellAt(1)->GetSlideUnit()->GetSegment().GetDuration(), 2000u);

    // Another transition: both made again, the old ones go with the old slides.
    slides.SetTransition(2);
    slides.GenerateSlideShow(stills);
    EXPECT_EQ(reports.Wait(slides),
              (ReportList{{S::STARTED, 0}, {S::PROGRESS, 33}, {S::PROGRESS, 66}, {S::COMPLETED, 0}}));
    const auto calls = FakeFadeling::Calls();
    // Two calls from the first generation, none from the second and two from this one. Index 2 is
    // therefore the first call with the new transition.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2].transition, 2);
    const auto second = WorkFiles(work, "TS");
    EXPECT_EQ(second.size(), 2u);
    // None of the earlier names comes back, and as there are still two files, the old ones must be
    // gone.
    for (const std::string& name : second) EXPECT_EQ(first.count(name), 0u) << name;
}

TEST_F(SlideShowGlyph, OneStillCompletesWithoutAMovie)
{
    AddStill("only.bmp");
    PhotoSlideShow& slides = Make();
    slides.GenerateSlideShow(stills);
    // A single slide has nothing to change to, so there is no progress between the start and the
    // end.
    EXPECT_EQ(reports.Wait(slides), (ReportList{{S::STARTED, 0}, {S::COMPLETED, 0}}));
    EXPECT_TRUE(FakeFadeling::Calls().empty());
    EXPECT_EQ(slides.GetSlideCellCount(), 1u);

    // A removed observer hears nothing of the next generation.
    Reports other;
    // The second observer is needed to know when the generation has ended, since the first one is
    // removed and cannot be waited on.
    slides.AddObserver(&other);
    slides.RemoveObserver(&reports);
    slides.GenerateSlideShow(stills);
    EXPECT_EQ(other.Wait(slides), (ReportList{{S::STARTED, 0}, {S::COMPLETED, 0}}));
    // The observer is a local object, so it has to be taken off the show before the test returns.
    slides.RemoveObserver(&other);
    // The earlier Wait took out the reports of the first generation, so anything found here would
    // come from the second.
    EXPECT_EQ(reports.Taken(), ReportList{});
}

TEST_F(SlideShowGlyph, SlidesAfterAStillWithoutPictureStillGetTheirMovies)
{
    // The empty name adds a still without a picture, which parts a.bmp from the two that follow.
    for (const char* name : {"a.bmp", "", "c.bmp", "d.bmp"}) AddStill(name);
    PhotoSlideShow& slides = Make();
    slides.GenerateSlideShow(stills);
    // Three slides are made, and a.bmp gets no movie as its neighbour has no picture. It sends no
    // progress either, so the first number is that of the second slide, 200 / 3 = 66.
    EXPECT_EQ(reports.Wait(slides), (ReportList{{S::STARTED, 0}, {S::PROGRESS, 66}, {S::COMPLETED, 0}}));
    const auto calls = FakeFadeling::Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(std::filesystem::path(calls[0].first).filename(), "c.bmp");
    EXPECT_EQ(std::filesystem::path(calls[0].second).filename(), "d.bmp");
    // Cells 0 and 1 belong to a.bmp and cells 2 and 3 to c.bmp. The missing movie leaves a gap at
    // 1 and does not move the later cells up.
    EXPECT_EQ(slides.GetSlideCellAt(1), nullptr);
    EXPECT_NE(slides.GetSlideCellAt(3), nullptr);
}

TEST_F(SlideShowGlyph, FailuresEndTheWalkAndEarlierSlidesKeepTheirMovies)
{
    struct Case {
        const char* what;
        // What the fake package does when it is asked for the second movie; the first one
        // succeeds.
        Movie second;
        int status;
    } cases[] = {
        {"no movie", Movie::NONE, S::FAILED},
        {"write error", Movie::WRITE_ERROR, S::WRITE_ERROR},
        {"out of memory", Movie::OUT_OF_MEMORY, S::OUT_OF_MEMORY},
    };
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) AddStill(name);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log is emptied for each case, so that script entry 1 again means the second movie of
        // this generation.
        FakeFadeling::ResetLog();
        FakeFadeling::Shared().script[1] = c.second;
        PhotoSlideShow& slides = Make();
        slides.GenerateSlideShow(stills);
        // The failure takes the place of the second progress report and ends the list: neither a
        // further slide nor COMPLETED follows.
        EXPECT_EQ(reports.Wait(slides), (ReportList{{S::STARTED, 0}, {S::PROGRESS, 33}, {c.status, 0}}));
        // The movie made before the failure stays attached, while the failed change at index 3 has
        // no cell.
        EXPECT_NE(slides.GetSlideCellAt(1), nullptr);
        EXPECT_EQ(slides.GetSlideCellAt(3), nullptr);
        // The name reserved for the failed movie does not stay behind.
        EXPECT_EQ(CountWork("TS"), 1);
        show.reset();
        // The remaining movie belongs to the slides and is deleted with the show.
        EXPECT_EQ(CountWork("TS"), 0);
    }
}

TEST_F(SlideShowGlyph, AbortIsHonouredBeforeTheNextSlide)
{
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) AddStill(name);
    PhotoSlideShow& slides = Make();
    // The fake calls this while it makes a movie, so the abort arrives in the middle of the first
    // one.
    FakeFadeling::Shared().during = [&slides](int) { slides.AbortGenerateSlideShow(); };
    slides.GenerateSlideShow(stills);
    // The movie in progress is finished and reported with 33. The request takes effect before the
    // second slide, so just one movie is rendered.
    EXPECT_EQ(reports.Wait(slides), (ReportList{{S::STARTED, 0}, {S::PROGRESS, 33}, {S::ABORTED, 0}}));
    EXPECT_EQ(FakeFadeling::Calls().size(), 1u);

    // The next generation starts with the flag cleared.
    FakeFadeling::Shared().during = nullptr;
    slides.GenerateSlideShow(stills);
    EXPECT_EQ(reports.Wait(slides).back(), std::make_pair(int{S::COMPLETED}, 0));
}

TEST_F(SlideShowGlyph, MovieFlagsFollowTheDiscFrame)
{
    struct Case {
        bool pal, wide;
        // The rate and line flags both follow PAL, and the wide flag follows the frame's shape
        // alone. The four rows cover each pairing.
        int pal25, lines576, wideFlag;
    } cases[] = {{false, false, 0, 0, 0}, {true, false, 1, 1, 0}, {false, true, 0, 0, 1}, {true, true, 1, 1, 1}};
    for (const char* name : {"a.bmp", "b.bmp"}) AddStill(name);
    for (const Case& c : cases) {
        FakeFadeling::ResetLog();
        // The frame is described by the list of stills, so it is set there before the generation
        // starts.
        stills.pal = c.pal;
        stills.wide = c.wide;
        PhotoSlideShow& slides = Make();
        slides.GenerateSlideShow(stills);
        reports.Wait(slides);
        const auto calls = FakeFadeling::Calls();
        // A new show per case has no earlier movies to reuse, so each one must render its single
        // change.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].pal25, c.pal25);
        EXPECT_EQ(calls[0].lines576, c.lines576);
        EXPECT_EQ(calls[0].wide, c.wideFlag);
        EXPECT_EQ(calls[0].quality, 1);
        // The movie is written straight into the work folder, where the other tests count the
        // files.
        EXPECT_EQ(std::filesystem::path(calls[0].output).parent_path(), std::filesystem::path(work));
        show.reset();
    }
}

TEST_F(SlideShowGlyph, ResetRestoresTheSettingsAndDropsTheSlides)
{
    for (const char* name : {"a.bmp", "b.bmp"}) AddStill(name);
    PhotoSlideShow& slides = Make();
    slides.GenerateSlideShow(stills);
    reports.Wait(slides);
    // The settings are moved away from their defaults after the slides exist, so Reset has both to
    // undo.
    slides.SetTransition(3);
    slides.SetPlayTime(7000);
    slides.SetCalculateFromBgm();
    slides.Reset();
    EXPECT_EQ(slides.GetTransition(), 1);
    EXPECT_EQ(slides.GetPlayTime(), 5000u);
    EXPECT_EQ(slides.GetCalculateMode(), 0);
    EXPECT_EQ(slides.GetSlideCount(), 0u);
    // Dropping the slides also deletes the movie that was made for their one change.
    EXPECT_EQ(CountWork("TS"), 0);
    // Going back to the defaults is not an edit, even though the setters before it were.
    EXPECT_FALSE(slides.IsModified());
}

TEST_F(SlideShowGlyph, VisitorsSeeTheShow)
{
    struct Visitor : ILGlyphVisitor {
        // A null show would be recorded as "null ", so the final text proves both the order of the
        // calls and that a real show was passed.
        void VisitSlideShow(ILGlyphSlideShow* s) override { seen += s ? "visit " : "null "; }
        void LeaveSlideShow(ILGlyphSlideShow*) override { seen += "leave"; }
        std::string seen;
    } visitor;
    Make().Accept(visitor);
    EXPECT_EQ(visitor.seen, "visit leave");
}

TEST_F(SlideShowGlyph, DefaultStillFactoryMakesThisSlideShow)
{
    PhotoStillFactory factory;
    // The factory hands over a raw pointer that the caller has to free. The cast then checks which
    // class was really made, as the return type names only the base.
    std::unique_ptr<GlyphSlideShow> made(factory.CreateSlideShow(owner));
    EXPECT_NE(dynamic_cast<PhotoSlideShow*>(made.get()), nullptr);
}

TEST_F(SlideShowGlyph, TransitionPackageIsReleasedWithTheShow)
{
    Make();
    show.reset();
    // The count must be exactly 1: the show gives its package back, and does so once.
    EXPECT_EQ(FakeFadeling::Shared().released, 1);
    // A factory without a package makes the construction fail. The text comes from the generator,
    // so the show lets that exception through.
    SlideTransitionMovieGenerator::SetManagerFactory([]() -> ILFadelingManager* { return nullptr; });
    EXPECT_EQ(FailureText([&] { PhotoSlideShow broken(owner); }),
              "SlideTransitionMovieGenerator::SlideTransitionMovieGenerator");
    // The factory is set for the whole program, so it has to be put back or no later show could be
    // made. EXPECT_EQ does not leave the test, so this line is reached even if the check above
    // fails.
    SlideTransitionMovieGenerator::SetManagerFactory(&FakeFadeling::Create);
}

} // namespace
} // namespace SlideShowTest
