// The cut manager over the fake materials: creation and its error codes,
// the cut limit, the MPEG mode, editing, super chapters, capsule recordings,
// image sources, sizes and the single-file queries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Keelform/CutManager.h"
#include "Keelform/testing/CutStoryBoard.h"
#include "Keelform/NullDvdStructManager.h"
#include "Keelform/ILGlyphVideo.h"
#include "Orvelle/testing/FakeOrvelle.h"
#include "Utility/LErrorFileList.h"
#include "Utility/LUnique.h"
#include "Utility/testing/SettingsTestSupport.h"

using namespace KeelformFakes;
using namespace Varnis;

namespace {

// A manager that answers only the two questions the cut manager asks.
class FakeStructManager : public NullDvdStructManager {
public:
    // While false, a project without cuts counts as empty. Setting it makes the project count as
    // not empty even with no cut on either list.
    bool slideShow = false;
    bool stillTitle = false;

    bool WillCreateSlideShow() override { return slideShow; }
    bool WillCreateStillTitle() override { return stillTitle; }
};

using FakeRecording = FakeOrvelle;

// Gives every test a cut manager of its own. The error list is shared by all creations within one
// test, so a check on Codes also covers what earlier calls recorded.
class CutManagerTest : public ::testing::Test {
protected:
    LFile Movie(const std::string& name, std::uint32_t ms = 3000, LVideoFormat format = VIDEO_FORMAT_MPEG2_PS)
    {
        return scope.MovieFile(name, Clip(ms, format), Sound(ms));
    }
    ILGlyphCut* Create(const LFile& file, std::int64_t recorded = 1000000000)
    {
        return cuts.CreateCut(LVideoSource(file, recorded, false), errors, 0, 0, LMpegState());
    }
    GlyphCutList& Board() { return cuts.GetStoryBoard(); }
    GlyphCutList& Trash() { return cuts.GetMovieTrash(); }
    // The cast gives null if the cut is not a GlyphCut.
    GlyphCut* BoardCut(std::uint32_t i) { return dynamic_cast<GlyphCut*>(Board().GetCut(i)); }
    std::vector<std::uint32_t> Durations(GlyphCutList& list)
    {
        std::vector<std::uint32_t> out;
        for (std::uint32_t i = 0; i < list.GetChildCount(); ++i) out.push_back(list.GetCut(i)->GetDuration());
        return out;
    }
    std::vector<int> Codes()
    {
        std::vector<int> out;
        for (std::uint32_t i = 0; i < errors.GetCount(); ++i) out.push_back(errors.GetErrorCode(i));
        return out;
    }

    // The order of these members matters: the fakes must be in place before the cut manager is
    // built and must outlive it, and the cut manager is built on the struct manager declared
    // before it.
    FakeMaterialsScope scope;
    FakeStructManager manager;
    CutManager cuts{manager};
    LErrorFileList errors;
};

// ---- Creation ----------------------------------------------------------------------

TEST_F(CutManagerTest, EachFailureOfCreationIsRecordedWithItsCodeAndNothingIsAdded)
{
    constexpr LVideoFormat NONE = VIDEO_FORMAT_UNKNOWN;
    struct Case {
        const char* what;
        LVideoFormat before; // a cut already made of this format (NONE: empty project)
        LVideoFormat format;
        // Zero lets the file open, so the refusal then comes from the cut manager's own checks.
        // 0x100 is reported as code 0, while 3, 5, 6, 7 and 8 are reported under the same number.
        int failure;
        bool sameFileAsBefore;
        int code;
    };
    const Case cases[] = {
        {"file cannot be opened", NONE, VIDEO_FORMAT_MPEG2_PS, 0x100, false, 0},
        {"already on the story board", VIDEO_FORMAT_MPEG2_PS, VIDEO_FORMAT_MPEG2_PS, 0, true, 1},
        {"another file error", NONE, VIDEO_FORMAT_MPEG2_PS, 3, false, 3},
        {"unsupported video", NONE, VIDEO_FORMAT_MPEG2_PS, 5, false, 5},
        {"too short", NONE, VIDEO_FORMAT_MPEG2_PS, 6, false, 6},
        {"unusable aspect", NONE, VIDEO_FORMAT_MPEG2_PS, 7, false, 7},
        {"unusable TV system", NONE, VIDEO_FORMAT_MPEG2_PS, 8, false, 8},
        {"MPEG-1 in an MPEG-2 project", VIDEO_FORMAT_MPEG2_PS, VIDEO_FORMAT_MPEG1, 0, false, 9},
        {"MPEG-2 in an MPEG-1 project", VIDEO_FORMAT_MPEG1, VIDEO_FORMAT_MPEG2_PS, 0, false, 10},
        {"other video in an MPEG-1 project", VIDEO_FORMAT_MPEG1, VIDEO_FORMAT_KIND2, 0, false, 10},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new manager for each case, so that neither the board nor the MPEG mode decided by one
        // case reaches the next.
        FakeStructManager owner;
        CutManager fresh(owner);
        LErrorFileList list;
        const std::string stem = "case" + std::to_string(n++);
        LFile earlier;
        if (c.before != NONE) {
            earlier = Movie(stem + "-before.mpg", 3000, c.before);
            // This cut decides the project's MPEG mode, which is what the format cases then
            // collide with. It must succeed, or the case would test an empty project.
            ASSERT_NE(fresh.CreateCut(LVideoSource(earlier, 1, false), list, 0, 0, LMpegState()), nullptr);
        }
        VideoSpec spec = Clip(3000, c.format);
        spec.failure = c.failure;
        const LFile file = c.sameFileAsBefore ? earlier : scope.MovieFile(stem + ".mpg", spec, Sound(3000));
        // 0 for an empty project and 1 after an earlier cut; a refused file must leave it
        // unchanged.
        const std::uint32_t before = fresh.GetStoryBoard().GetChildCount();

        EXPECT_EQ(fresh.CreateCut(LVideoSource(file, 1, false), list, 0, 0, LMpegState()), nullptr);
        ASSERT_EQ(list.GetCount(), 1u);
        EXPECT_EQ(list.GetErrorCode(0), c.code);
        EXPECT_TRUE(list.GetFile(0) == file);
        EXPECT_EQ(fresh.GetStoryBoard().GetChildCount(), before);
    }
}

TEST_F(CutManagerTest, TheLimitCountsStoryBoardAndTrashAndRefusesThe298thCut)
{
    LVideoSourceList many;
    const LFile repeated = Movie("repeated.mpg");
    // The same file can be added 296 times because this way of creating cuts skips the duplicate
    // check.
    for (int i = 0; i < 296; ++i) many.AddVideoSource(LVideoSource(repeated, 1, false));
    EXPECT_TRUE(cuts.CreateCutsWithoutDuplicateCheck(many, errors, 0, 0, LMpegState()));
    ASSERT_EQ(Board().GetChildCount(), 296u);
    for (std::uint32_t i = 0; i < 100; ++i) Board().GetCut(i)->SetSelected(true);
    EXPECT_TRUE(cuts.RemoveCut());
    ASSERT_EQ(Trash().GetChildCount(), 100u);

    // The board now holds 196 cuts and the trash 100, together 296. This one makes 297 and is the
    // last to be accepted.
    EXPECT_NE(Create(Movie("297th.mpg")), nullptr);
    EXPECT_TRUE(Codes().empty());

    const LFile refused = Movie("298th.mpg");
    EXPECT_EQ(Create(refused), nullptr);
    EXPECT_EQ(Codes(), std::vector<int>{11});
    // Dividing would add a cut as well, so it is refused at the limit too, with its own result 2,
    // and the board stays at 197.
    EXPECT_EQ(cuts.DivideCut(0, 1500), 2);
    EXPECT_EQ(Board().GetChildCount(), 197u);

    LVideoSourceList one;
    one.AddVideoSource(LVideoSource(refused, 1, false));
    EXPECT_FALSE(cuts.CreateCutsWithSuperChapter(one, errors, 0, 0, LMpegState()));
    // The same file was refused a second time, yet the list holds one entry and not two.
    EXPECT_EQ(Codes(), std::vector<int>{11});
}

TEST_F(CutManagerTest, OnlyTheStoryBoardIsSearchedForDuplicates)
{
    const LFile file = Movie("twice.mpg");
    ASSERT_NE(Create(file), nullptr);
    Board().GetCut(0)->SetSelected(true);
    cuts.RemoveCut();
    ASSERT_EQ(Trash().GetChildCount(), 1u);
    // The same file on the story board would give code 1; a cut that lies in the trash does not
    // block it.
    EXPECT_NE(Create(file), nullptr);
    EXPECT_TRUE(Codes().empty());
}

TEST_F(CutManagerTest, TheFirstCutDecidesTheMpegModeAndAFailureInAnEmptyProjectUndecidesIt)
{
    EXPECT_EQ(cuts.GetMpegMode(), CutManager::MODE_UNDECIDED);
    ASSERT_NE(Create(Movie("first.mpg", 3000, VIDEO_FORMAT_MPEG1)), nullptr);
    EXPECT_TRUE(cuts.IsMpeg1Mode());
    EXPECT_TRUE(Board().IsMpeg1());
    EXPECT_TRUE(cuts.HasMpeg1Movie());

    // Emptying the project keeps the mode; a refused cut then resets it so
    // that the next file decides again.
    Board().GetCut(0)->SetSelected(true);
    cuts.RemoveCut();
    Trash().DeleteAllChildren();
    EXPECT_TRUE(cuts.IsMpeg1Mode());
    // Both lists are empty, but the mode is still MPEG-1, so an MPEG-2 file is refused with code
    // 10. Only that refusal resets the mode, which is why the same file is accepted on the next
    // attempt.
    EXPECT_EQ(Create(Movie("second.mpg")), nullptr);
    EXPECT_EQ(Codes(), std::vector<int>{10});
    EXPECT_EQ(cuts.GetMpegMode(), CutManager::MODE_UNDECIDED);
    EXPECT_FALSE(Board().IsMpeg1());
    EXPECT_NE(Create(Movie("second.mpg")), nullptr);
    EXPECT_EQ(cuts.GetMpegMode(), CutManager::MODE_MPEG2);

    // In a project that is not empty (a slide show will be made) the mode
    // survives a failure.
    cuts.Clear();
    // There is still no cut, but the coming slide show makes the project count as not empty, so
    // the failure below must not touch the mode.
    manager.slideShow = true;
    EXPECT_TRUE(cuts.SetMpeg1Mode());
    VideoSpec broken = Clip(3000);
    broken.failure = 5;
    EXPECT_EQ(Create(scope.MovieFile("broken.mpg", broken, Sound(3000))), nullptr);
    EXPECT_TRUE(cuts.IsMpeg1Mode());
    // Only this flag changes between the two attempts with the broken file, so it alone accounts
    // for the mode being reset now.
    manager.slideShow = false;
    EXPECT_EQ(Create(scope.MovieFile("broken.mpg", broken, Sound(3000))), nullptr);
    EXPECT_EQ(cuts.GetMpegMode(), CutManager::MODE_UNDECIDED);
}

TEST_F(CutManagerTest, TheDiscValuesBecomeOpeningValuesAndTheMenuAspectSetsBothEmptyLists)
{
    // Both lists start out normal, so the wide aspect checked below can only come from the
    // creation.
    Board().SetAspectNormal();
    Trash().SetAspectNormal();
    ASSERT_NE(cuts.CreateCut(LVideoSource(Movie("a.mpg"), 1, false), errors, -1, 1, LMpegState()), nullptr);
    // The disc values -1 and 1 reach the material as 1 and 1; further down, 0 and 7 arrive as 0
    // and 2.
    EXPECT_EQ(scope.cache.lastOpening.first, 1);
    EXPECT_EQ(scope.cache.lastOpening.second, 1);
    EXPECT_TRUE(Board().IsAspectWide());
    EXPECT_TRUE(Trash().IsAspectWide());

    // A list that follows the file takes the aspect of each new cut.
    cuts.Clear();
    // Must be set before the cut is created, because the aspect is taken over at creation. Here it
    // is the wide file that makes the board wide.
    Board().SetAspectDependentOnFile();
    VideoSpec wide = Clip(3000);
    wide.wide = true;
    ASSERT_NE(
        cuts.CreateCut(LVideoSource(scope.MovieFile("w.mpg", wide, Sound(3000)), 1, false), errors, 0, 7, LMpegState()),
        nullptr);
    EXPECT_EQ(scope.cache.lastOpening.first, 0);
    EXPECT_EQ(scope.cache.lastOpening.second, 2);
    EXPECT_TRUE(Board().IsAspectWide());
}

TEST_F(CutManagerTest, ForcedRegulationAndConversionReachTheNewCut)
{
    LVideoSource plain(Movie("plain.mpg"), 1, false);
    ILGlyphCut* regulated = cuts.CreateCut(plain, errors, 0, 0, LMpegState(LMpegState::REGULATION_REQUIRED));
    ASSERT_NE(regulated, nullptr);
    EXPECT_TRUE(regulated->GetVideo(0)->GetMpegState() == LMpegState::REGULATION_REQUIRED);

    LVideoSource source(Movie("avi.avi", 3000, VIDEO_FORMAT_KIND2), 1, false);
    ASSERT_NE(cuts.CreateCutWithConverting(source, errors, 0, 0, LMpegState()), nullptr);
    // The conversion tasks run on the queue, so their records are complete only after this wait.
    scope.Queue().WaitForConversion();
    bool video = false, audio = false;
    for (const TaskRecord& task : scope.Queue().Records()) {
        // If there are several tasks of one type, the last record decides the flag.
        if (task.type == TaskRecord::VIDEO) video = task.to == VIDEO_FORMAT_MPEG2_PS;
        if (task.type == TaskRecord::AUDIO) audio = task.to == AUDIO_FORMAT_PCM;
    }
    EXPECT_TRUE(video);
    EXPECT_TRUE(audio);
}

TEST_F(CutManagerTest, InPointsSplitTheSourceAndShortPiecesAreDropped)
{
    struct Case {
        std::vector<std::uint32_t> inPoints;
        std::vector<std::uint32_t> durations;
    };
    // Each movie lasts 3000 ms and pieces under 1000 ms are dropped. Points 0 and 500 leave only
    // 500 to 3000, which is 2500 ms. Points 1000 and 2000 give three pieces of exactly 1000, which
    // are kept. Points 1500 and 2500 give 1500 and 1000, and the last 500 ms are lost.
    const Case cases[] = {
        {{0, 500}, {2500}},
        {{1000, 2000}, {1000, 1000, 1000}},
        {{1500, 2500}, {1500, 1000}},
    };
    int n = 0;
    for (const Case& c : cases) {
        cuts.Clear();
        LVideoSource source(Movie("split" + std::to_string(n++) + ".mpg", 3000), 1, false);
        for (std::uint32_t point : c.inPoints) source.SetInPoint(point);
        LVideoSourceList list;
        list.AddVideoSource(source);
        list.AddVideoSource(LVideoSource()); // the null file is skipped
        // Neither a dropped piece nor the null file counts as a failure, so the result is still
        // true.
        EXPECT_TRUE(cuts.CreateCutsWithoutDuplicateCheck(list, errors, 0, 0, LMpegState()));
        EXPECT_EQ(Durations(Board()), c.durations);
    }
}

// ---- Editing -------------------------------------------------------------------------

TEST_F(CutManagerTest, RemoveAndRestoreMoveTheSelectedCutsBetweenTheLists)
{
    for (const char* name : {"a.mpg", "b.mpg", "c.mpg"}) ASSERT_NE(Create(Movie(name)), nullptr);
    GlyphCut* a = BoardCut(0);
    GlyphCut* b = BoardCut(1);
    GlyphCut* c = BoardCut(2);
    b->SetChapter(false);
    a->SetSelected(true);
    c->SetSelected(true);

    EXPECT_TRUE(cuts.RemoveCut());
    ASSERT_EQ(Board().GetChildCount(), 1u);
    EXPECT_EQ(BoardCut(0), b);
    // Its chapter mark was cleared above. With a gone, b is the first cut on the board, and the
    // first cut becomes a chapter again.
    EXPECT_TRUE(b->IsChapter());
    ASSERT_EQ(Trash().GetChildCount(), 2u);
    // The selected cuts arrive in the trash in reverse order, c before a.
    EXPECT_EQ(Trash().GetCut(0), c);
    EXPECT_EQ(Trash().GetCut(1), a);
    EXPECT_FALSE(a->IsSelected());

    a->SetSelected(true);
    c->SetSelected(true);
    EXPECT_TRUE(cuts.RestoreCut());
    EXPECT_EQ(Trash().GetChildCount(), 0u);
    ASSERT_EQ(Board().GetChildCount(), 3u);
    // Restoring reverses the order once more, so a comes before c again. Both are appended behind
    // b and do not return to their old places.
    EXPECT_EQ(BoardCut(1), a);
    EXPECT_EQ(BoardCut(2), c);
    EXPECT_FALSE(a->IsSelected() || c->IsSelected());
}

TEST_F(CutManagerTest, CombineJoinsTheSecondCutIntoTheFirst)
{
    ASSERT_NE(Create(Movie("a.mpg", 2000)), nullptr);
    ASSERT_NE(Create(Movie("b.mpg", 3000)), nullptr);
    // Result 1 means refused: a cut cannot be joined to itself, and index 7 does not exist. The
    // board must stay as it was.
    EXPECT_EQ(cuts.CombineCut(0, 0), 1);
    EXPECT_EQ(cuts.CombineCut(0, 7), 1);
    EXPECT_EQ(Board().GetChildCount(), 2u);

    EXPECT_EQ(cuts.CombineCut(0, 1), 0);
    ASSERT_EQ(Board().GetChildCount(), 1u);
    // 2000 ms and 3000 ms give 5000 ms, and the joined cut ends up selected.
    EXPECT_EQ(BoardCut(0)->GetDuration(), 5000u);
    EXPECT_TRUE(BoardCut(0)->IsSelected());
}

TEST_F(CutManagerTest, DivideKeepsOnlyPartsOfAtLeastOneSecond)
{
    struct Case {
        std::uint32_t length, position;
        int result;
        std::vector<std::uint32_t> durations; // after the 3000 ms cut in front
        int selected; // index on the board, -1 none
    };
    // The front cut starts selected; a failed division changes nothing.
    const Case cases[] = {
        {1500, 600, 0, {3000}, -1},    {2500, 600, 0, {3000, 1900}, 1},  {2500, 1200, 0, {3000, 1200, 1300}, 2},
        {2500, 0, 1, {3000, 2500}, 0}, {2500, 2500, 1, {3000, 2500}, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        cuts.Clear();
        ASSERT_NE(Create(Movie("front" + std::to_string(n) + ".mpg", 3000)), nullptr);
        ASSERT_NE(Create(Movie("cut" + std::to_string(n++) + ".mpg", c.length)), nullptr);
        BoardCut(0)->SetSelected(true);
        EXPECT_EQ(cuts.DivideCut(1, c.position), c.result);
        EXPECT_EQ(Durations(Board()), c.durations);
        for (std::uint32_t i = 0; i < Board().GetChildCount(); ++i)
            EXPECT_EQ(BoardCut(i)->IsSelected(), static_cast<int>(i) == c.selected);
    }
    // The last case leaves two cuts on the board, so index 9 is out of range and gives 1 like a
    // bad position.
    EXPECT_EQ(cuts.DivideCut(9, 100), 1);
}

// ---- Super chapters ----------------------------------------------------------------

// The C library reads TZ again both when the zone is set and when the old
// one is back.
class TimeZone {
public:
    explicit TimeZone(const char* zone) : m_tz(std::in_place, "TZ", zone) { tzset(); }
    ~TimeZone()
    {
        // The old value must be back before tzset runs. Left to the member's own destructor, it
        // would return only after this body, and the C library would keep the test's zone.
        m_tz.reset();
        tzset();
    }

private:
    // Optional, so that the destructor can end the override early instead of at member
    // destruction.
    std::optional<SettingsTest::ScopedEnv> m_tz;
};

TEST_F(CutManagerTest, SuperChaptersFollowTheIntervalOrTheLocalDay)
{
    // Japan has no daylight saving time: local midnight is 15:00 UTC.
    const TimeZone zone("JST-9");
    const std::int64_t day = 1700006400; // 2023-11-15 00:00 UTC
    const std::int64_t ten = day + 10 * 3600;
    // POSIX counts zones west of UTC as positive, so JST-9 is nine hours ahead, and local midnight
    // falls 54000 seconds after the start of the UTC day.
    const std::int64_t localMidnight = day + 15 * 3600;
    struct Case {
        // In minutes: 10 asks for 600 seconds. Zero makes every cut a chapter, even with equal
        // times. 1440 goes by the local calendar day and not by 24 hours.
        std::uint32_t interval;
        std::vector<std::int64_t> recorded;
        std::vector<bool> chapters;
    };
    // With 10 minutes, the cut at 600 is only 300 after the one before but 600 after the last
    // chapter, so it starts a new one; the step back to 540 does so too. With 1440, two cuts 120
    // seconds apart are separated by midnight, while 60 and 86000 after midnight share a day.
    const Case cases[] = {
        {0, {ten, ten, ten + 60}, {true, true, true}},
        {10, {ten, ten + 300, ten + 600, ten + 540}, {true, false, true, true}},
        {60, {ten, ten + 3599, ten + 3600}, {true, false, true}},
        {1440, {localMidnight - 60, localMidnight + 60, localMidnight + 3600}, {true, true, false}},
        {1440, {localMidnight + 60, localMidnight + 86000}, {true, false}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        cuts.Clear();
        // The interval is a shared setting and not an argument, so it has to be set before the
        // cuts are created.
        LUnique::GetInstance()->SetSuperChapterTimeInterval(c.interval);
        LVideoSourceList list;
        for (std::int64_t t : c.recorded)
            list.AddVideoSource(LVideoSource(Movie("sc" + std::to_string(n++) + ".mpg"), t, false));
        EXPECT_TRUE(cuts.CreateCutsWithSuperChapter(list, errors, 0, 0, LMpegState()));
        std::vector<bool> chapters;
        for (std::uint32_t i = 0; i < Board().GetChildCount(); ++i) chapters.push_back(Board().GetCut(i)->IsChapter());
        EXPECT_EQ(chapters, c.chapters);
    }

    // Rearranging the story board applies the current interval to it.
    LUnique::GetInstance()->SetSuperChapterTimeInterval(0);
    // The board still holds the last case, whose second cut was no chapter. Under interval 0 it
    // must become one.
    cuts.ApplySuperChapterStrategy(Board());
    EXPECT_TRUE(Board().GetCut(1)->IsChapter());
}

TEST_F(CutManagerTest, SuperChapterCreationRefusesFilesAlreadyOnTheBoardOrInTheList)
{
    LUnique::GetInstance()->SetSuperChapterTimeInterval(0);
    const LFile on = Movie("on.mpg");
    ASSERT_NE(Create(on), nullptr);
    const LFile twice = Movie("twice.mpg");
    LVideoSourceList list;
    // The first file is already on the board and the third repeats the second, so two are refused
    // with code 1 each. The second file is still added, although the call returns false.
    for (const LFile& file : {on, twice, twice}) list.AddVideoSource(LVideoSource(file, 1, false));
    EXPECT_FALSE(cuts.CreateCutsWithSuperChapter(list, errors, 0, 0, LMpegState()));
    EXPECT_EQ(Codes(), (std::vector<int>{1, 1}));
    EXPECT_EQ(Board().GetChildCount(), 2u);
}

// ---- Recorder recordings ------------------------------------------------------------

TEST_F(CutManagerTest, ARecordingBecomesOneTitledCutPerScene)
{
    struct Case {
        std::vector<std::pair<std::string, std::uint32_t>> scenes;
        std::vector<std::uint32_t> durations;
        std::vector<std::string> titles;
    };
    // The recording lasts 10000 ms and a scene runs to the start of the next one or to the end. In
    // the second case, 0 to 2000 has no title, A runs from 2000 to 9500, and the 500 ms of B are
    // too short.
    const Case cases[] = {
        {{{"Opening", 0}, {"News", 4000}, {"Weather", 8000}}, {4000, 4000, 2000}, {"Opening", "News", "Weather"}},
        // The opening before a late first scene stays as an untitled cut;
        // a scene shorter than a second is dropped.
        {{{"A", 2000}, {"B", 9500}}, {2000, 7500}, {"", "A"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        cuts.Clear();
        FakeRecording recording;
        recording.file = Movie("rec" + std::to_string(n++) + ".mpg", 10000);
        recording.yarrow = true;
        for (const auto& [title, start] : c.scenes) recording.scenes.emplace_back(Utf16(title), start);
        // The result is the number of cuts made, so dropped scenes are not counted.
        EXPECT_EQ(cuts.CreateCutsFromOrvelle(recording, errors, 0, 0, LMpegState()),
                  static_cast<int>(c.durations.size()));
        EXPECT_EQ(Durations(Board()), c.durations);
        std::vector<std::string> titles;
        for (std::uint32_t i = 0; i < Board().GetChildCount(); ++i) {
            titles.push_back(Utf8(Board().GetCut(i)->GetCaptionTitle()));
            // Cuts from a recording require regulation even though the state passed in was the
            // default one.
            EXPECT_TRUE(Board().GetCut(i)->GetVideo(0)->GetMpegState() == LMpegState::REGULATION_REQUIRED);
        }
        EXPECT_EQ(titles, c.titles);
        // The recording value is the date of the undivided recording.
        EXPECT_EQ(BoardCut(0)->GetRecordingDateTime(), static_cast<std::int64_t>(recording.recordingDate));
    }
    // Neither scenes nor the yarrow flag are set here. The result is 0 cuts.
    FakeRecording silent;
    silent.file = Movie("silent.mpg");
    EXPECT_EQ(cuts.CreateCutsFromOrvelle(silent, errors, 0, 0, LMpegState()), 0);
}

// ---- Image sources, sizes, files -------------------------------------------------------

TEST_F(CutManagerTest, ImageSourcesAndSizesComeFromTheStoryBoard)
{
    // An empty board answers zero to both size questions.
    EXPECT_EQ(cuts.GetTotalDvdImageSourceSize(), 0u);
    EXPECT_EQ(cuts.GetMaxEstimatedMovieSize(), 0u);
    ASSERT_NE(Create(Movie("a.mpg")), nullptr);
    ASSERT_NE(Create(Movie("b.mpg")), nullptr);
    GiveImageSources(scope, *BoardCut(0));
    GiveImageSources(scope, *BoardCut(1));
    EXPECT_EQ(FakeDvdImageSource::alive.load(), 2);

    // Prepare counts the sources of both cuts. A second start is refused while the first has not
    // been ended, and End answers 0 after the abort.
    EXPECT_EQ(cuts.PrepareDvdImageSources(), 2);
    EXPECT_TRUE(cuts.StartCreatingDvdImageSources());
    EXPECT_FALSE(cuts.StartCreatingDvdImageSources());
    cuts.AbortCreatingDvdImageSources();
    EXPECT_EQ(cuts.EndCreatingDvdImageSources(), 0);

    // Clearing returns the number of sources removed and destroys them. The movie estimate stays
    // above zero, because the cuts themselves are still on the board.
    EXPECT_EQ(cuts.ClearDvdImageSources(), 2);
    EXPECT_EQ(FakeDvdImageSource::alive.load(), 0);
    EXPECT_EQ(cuts.GetTotalDvdImageSourceSize(), 0u);
    EXPECT_GT(cuts.GetMaxEstimatedMovieSize(), 0u);
}

TEST_F(CutManagerTest, FileQueriesAnswerFromTheVideoMaterial)
{
    VideoSpec palWide = Clip(3000, VIDEO_FORMAT_MPEG1);
    palWide.frameDuration = LFrame::PAL_FRAME;
    palWide.wide = true;
    const LFile pal = scope.Video("pal.mpg", palWide);
    EXPECT_EQ(cuts.GetVideoFormatOfFile(pal), VIDEO_FORMAT_MPEG1);
    EXPECT_TRUE(cuts.IsWideVideoFile(pal));
    EXPECT_FALSE(cuts.IsNormalVideoFile(pal));
    EXPECT_FALSE(cuts.IsNtscVideoFile(pal));
    EXPECT_TRUE(cuts.IsPalVideoFile(pal));

    // No video: a missing file and the three failures that mean "not a
    // video"; the other failures reach the caller.
    std::vector<LFile> none{LFile(Utf16(scope.folder + "/missing.mpg"))};
    // Together with the missing file these give four files that answer no to every question. A no
    // to wide therefore does not mean that the file is normal.
    for (int failure : {0x100, 5, 6}) {
        VideoSpec spec;
        spec.failure = failure;
        none.push_back(scope.Video("f" + std::to_string(failure) + ".mpg", spec));
    }
    for (const LFile& file : none) {
        EXPECT_EQ(cuts.GetVideoFormatOfFile(file), VIDEO_FORMAT_UNKNOWN);
        EXPECT_FALSE(cuts.IsWideVideoFile(file) || cuts.IsNormalVideoFile(file) || cuts.IsNtscVideoFile(file) ||
                     cuts.IsPalVideoFile(file));
    }
    VideoSpec aspect;
    // An unusable aspect is not treated as "not a video", so a caller of these queries must be
    // ready for the exception.
    aspect.failure = 7;
    EXPECT_THROW(cuts.IsWideVideoFile(scope.Video("aspect.mpg", aspect)), IllegalVideoAspectException);
}

} // namespace
