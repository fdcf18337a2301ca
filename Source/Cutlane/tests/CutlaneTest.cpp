// The movie package over the real disc model (fake materials): commands and
// their codes, the story board's layout, the conversion notices, the
// super-chapter information and the work-folder estimate.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Churnwell/ILFileChurnwellManager.h"
#include "Cutlane/CutlaneInternal.h"
#include "Keelform/Conversion/ConversionResults.h"
#include "Keelform/ILDvdStructManager.h"
#include "Keelform/ILGlyphCut.h"
#include "Keelform/ILGlyphCutList.h"
#include "Keelform/ILGlyphVideo.h"
#include "Orvelle/testing/FakeOrvelle.h"
#include "Keelform/testing/CutStoryBoard.h"
#include "Keelform/testing/FakeMaterials.h"
#include "Tapeforge/ILTapeforge.h"
#include "Taskry/ILTaskryManager.h"
#include "Utility/LErrorFileList.h"
#include "Utility/LFolder.h"
#include "Utility/LUnique.h"
#include "Utility/LVideoSource.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "VarnisKit/LQltUtility.h"

namespace {

using namespace Varnis;
using KeelformFakes::Clip;

// Built before main and kept to the end of the run, so it is in place before any fixture
// constructor creates a package.
const SettingsTest::ScopedHives g_root("cutlane-tests");

// Copies each result as it arrives. The argument belongs to the sender, and conversion notices may
// come from another thread, so tests read the stored copies and never the sender's object.
class ResultLog : public SKObserver {
public:
    // The senders turn an LCommandResult pointer into the void pointer, so it has to go back to
    // exactly that type before the checked cast finds the derived class. ASSERT_NE leaves the
    // function on a null or foreign result, so the copy below never dereferences null.
    void update(SKObservable* source, void* argument) override
    {
        EXPECT_NE(dynamic_cast<ILCutlaneObservable*>(source), nullptr);
        auto* result = dynamic_cast<LMovieCommandResult*>(static_cast<LCommandResult*>(argument));
        ASSERT_NE(result, nullptr);
        std::lock_guard<std::mutex> hold(m_lock);
        m_results.push_back(*result);
    }
    // The returned vector is copied before the lock is released, so a caller can walk it while
    // another thread appends.
    std::vector<LMovieCommandResult> Results()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_results;
    }
    // Takes no lock itself: Results() locks the mutex, which is not recursive. An empty log gives
    // a default result with command id 0 and code MovieSucceeded, so a zero code alone does not
    // prove that a notice came; the command id or the number of results does.
    LMovieCommandResult Last()
    {
        auto all = Results();
        return all.empty() ? LMovieCommandResult() : all.back();
    }
    // Called before a step so that Last() can only show what that step sent.
    void Clear()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_results.clear();
    }

private:
    std::mutex m_lock;
    std::vector<LMovieCommandResult> m_results;
};

// A converter that converts nothing. It keeps the observers registered with it, so a test can call
// their update() with any notice it likes, on its own thread and without waiting.
class RecordingTapeforge : public ILTapeforge {
public:
    void AddObserver(SKObserver* o) override { observers.push_back(o); }
    // Removes every equal entry, so one call undoes repeated registrations, and an unknown
    // observer changes nothing.
    void RemoveObserver(SKObserver* o) override { std::erase(observers, o); }
    void RemoveAllObservers() override { observers.clear(); }
    unsigned ConvertFiles() override { return pending; }
    unsigned long WaitForCompletion(unsigned long) override { return 0; }
    void Abort() override { ++aborts; }
    // Does nothing because the object is a member of the fixture, which destroys it.
    void Release() override { }
    std::vector<SKObserver*> observers;
    unsigned pending = 0;
    int aborts = 0;
};

// A recording with scenes at the given starts, all called "scene".
class Capsule : public FakeOrvelle {
public:
    // The starts are appended in the order given, unsorted and with duplicates kept; an empty list
    // adds no scene.
    Capsule(const LFile& recording, const std::vector<std::uint32_t>& starts)
    {
        file = recording;
        recordingDate = 1000000000;
        for (std::uint32_t s : starts) scenes.emplace_back(LString(u"scene"), s);
    }
};

// Joins a real disc model and a real package to the fake materials and the recording converter.
// The package uses the processors, the model and the converter by reference, so all three have to
// outlive it.
class CutlaneTest : public ::testing::Test {
protected:
    // The processors and the model come first because CreateCutlane takes references to them. The
    // log is added at once and so sees every command result, while conversion notices also need
    // AttachObservers.
    CutlaneTest()
    {
        taskry.reset(CreateTaskryManager());
        manager = CreateDvdStructManager();
        package = CreateCutlane(*taskry, *manager, tapeforge);
        package->AddObserver(&log);
    }
    // The package goes before the model it works on. The members are destroyed only after this
    // body, so the log, the converter and the processors still exist during Release. The null
    // check serves a test that has already released the package itself.
    ~CutlaneTest() override
    {
        if (package) package->Release();
        manager->Release();
    }
    // Picture and sound get the same length, which gives each cut two materials. Frames are
    // counted at 30000/1001 per second, multiplying first: 10000 x 30 / 1001 = 299, whereas
    // dividing first would give 9 x 30 = 270.
    LFile Movie(const std::string& name, std::uint32_t ms = 10000)
    {
        KeelformFakes::VideoSpec video;
        video.duration = ms;
        video.frameCount = ms * 30 / 1001;
        KeelformFakes::AudioSpec audio;
        audio.duration = ms;
        return scope.MovieFile(name, video, audio);
    }
    ILGlyphCutList& Board() { return *manager->GetStoryBoard(); }
    // Reaches members such as MaterialCount that the interface lacks. The cast is unchecked and
    // relies on CreateCutlane making a Cutlane.
    Cutlane& Package() { return static_cast<Cutlane&>(*package); }

    KeelformFakes::FakeMaterialsScope scope;
    RecordingTapeforge tapeforge;
    ResultLog log;
    std::unique_ptr<ILTaskryManager> taskry;
    ILDvdStructManager* manager = nullptr;
    ILCutlane* package = nullptr;
};

// ---- Commands and their codes -------------------------------------------------------------

TEST_F(CutlaneTest, CutsAreLaidOutAsThumbnailsInARow)
{
    for (const char* name : {"a.mpg", "b.mpg", "c.mpg"}) EXPECT_EQ(package->CreateCut(Movie(name)), 0);
    const LMovieCommandResult r = log.Last();
    EXPECT_EQ(r.commandId, MovieCreateCut);
    EXPECT_EQ(r.resultCode, 0);
    EXPECT_EQ(r.storyBoard, &Board());
    ASSERT_EQ(package->GetStoryBoardCutCount(), 3u);
    // Slots are 100 apart, starting at 50. With a width of 80 the first cut covers 10 to 90 and
    // the second 110 to 190, which leaves 20 between neighbours.
    const int centres[] = {50, 150, 250};
    for (std::uint32_t i = 0; i < 3; ++i) {
        ILGlyph& cut = *Board().GetCut(i);
        EXPECT_EQ(cut.GetPositionX(), centres[i]) << i;
        EXPECT_EQ(cut.GetPositionY(), 40) << i;
        EXPECT_EQ(cut.GetWidth(), 80);
        EXPECT_EQ(cut.GetHeight(), 60);
    }
}

TEST_F(CutlaneTest, ARefusedFileReportsTheModelsErrorList)
{
    const LFile file = Movie("a.mpg");
    // Both calls return 0 although the second is refused: the refusal is told only through the
    // observers. The second goes through the converting command, so the duplicate check holds
    // across the two ways of making a cut.
    EXPECT_EQ(package->CreateCut(file), 0);
    EXPECT_EQ(package->CreateCutWithConverting(file), 0);
    const LMovieCommandResult r = log.Last();
    EXPECT_EQ(r.commandId, MovieCreateCutWithConverting);
    EXPECT_EQ(r.resultCode, MovieFailed);
    ASSERT_EQ(r.errorFiles.GetCount(), 1u);
    EXPECT_EQ(r.errorFiles.GetErrorCode(0), 1) << "already on the story board";
    EXPECT_TRUE(package->IsFileInStoryBoard(file));
}

// The combination that succeeds stands last. The four refusals before it must leave both cuts
// untouched, or it would have nothing to join and the final count of one would not hold.
TEST_F(CutlaneTest, CombiningAndDividingTranslateTheModelsAnswers)
{
    EXPECT_EQ(package->CreateCut(Movie("a.mpg")), 0);
    EXPECT_EQ(package->CreateCut(Movie("b.mpg")), 0);
    struct Case {
        const char* what;
        std::function<int()> call;
        std::int32_t id, code;
    } cases[] = {
        {"a cut with itself", [&] { return package->CombineCut(0, 0); }, MovieCombineCut, MovieFailed},
        {"a missing cut", [&] { return package->CombineCut(0, 7); }, MovieCombineCut, MovieFailed},
        {"a division past the cuts", [&] { return package->DivideCut(9, 1000); }, MovieDivideCut, MovieFailed},
        {"a division before the cut", [&] { return package->DivideCut(0, -5); }, MovieDivideCut, MovieFailed},
        {"two cuts", [&] { return package->CombineCut(0, 1); }, MovieCombineCut, MovieSucceeded},
    };
    for (const Case& c : cases) {
        // Without this, a call that sent nothing could pass on the previous case's result; with
        // it, Last() gives command id 0, which matches no case.
        log.Clear();
        EXPECT_EQ(c.call(), 0) << c.what;
        const LMovieCommandResult r = log.Last();
        EXPECT_EQ(r.commandId, c.id) << c.what;
        EXPECT_EQ(r.resultCode, c.code) << c.what;
        EXPECT_EQ(r.storyBoard, &Board()) << c.what;
    }
    EXPECT_EQ(package->GetStoryBoardCutCount(), 1u);
}

TEST_F(CutlaneTest, ARecordingThatLosesScenesSaysSo)
{
    // Scenes are cut from the last: the one at 0 divides nothing and ends
    // the cutting, so five scenes give three cuts.
    Capsule lossy(Movie("rec.mpg"), {0, 0, 0, 4000, 8000});
    // The recording lasts 10000 ms. The cut at 8000 and then the one at 4000 make three pieces,
    // and the scene at 0 ends the work. Three cuts against five scenes gives MovieSomeScenesLost,
    // although the cuts stay on the board.
    EXPECT_EQ(package->CreateCutFromOrvelle(&lossy), 0);
    LMovieCommandResult r = log.Last();
    EXPECT_EQ(r.commandId, MovieCreateCutFromOrvelle);
    EXPECT_EQ(package->GetStoryBoardCutCount(), 3u);
    EXPECT_EQ(r.resultCode, MovieSomeScenesLost);
    EXPECT_EQ(lossy.refs, 1); // the command held the recording and gave it back

    // A recording without scenes and a null recording are both answered with a MovieFailed notice,
    // while the call still returns 0.
    Capsule none(Movie("empty.mpg"), {});
    EXPECT_EQ(package->CreateCutFromOrvelle(&none), 0);
    EXPECT_EQ(log.Last().resultCode, MovieFailed);
    EXPECT_EQ(package->CreateCutFromOrvelle(nullptr), 0);
    EXPECT_EQ(log.Last().resultCode, MovieFailed);
}

TEST_F(CutlaneTest, ASuperChapterTitleOnANonChapterIsRefusedWithoutABoard)
{
    EXPECT_EQ(package->CreateCut(Movie("a.mpg")), 0);
    EXPECT_EQ(package->CreateCut(Movie("b.mpg")), 0);
    ILGlyphCut* second = Board().GetCut(1);
    second->SetChapter(false);
    // The refusal depends on this flag, so the test stops here if the cut is still a chapter.
    ASSERT_FALSE(second->IsChapter());
    EXPECT_EQ(package->SetSuperChapterTitle(second, LString(u"Holiday")), 0);
    LMovieCommandResult r = log.Last();
    EXPECT_EQ(r.commandId, MovieSetSuperChapterTitle);
    EXPECT_EQ(r.resultCode, MovieNotChapter);
    EXPECT_EQ(r.storyBoard, nullptr);
    // With no story board and no other composite set, the canvas gets null and has nothing to lay
    // out.
    EXPECT_EQ(r.GetGlyph(), nullptr);
}

TEST_F(CutlaneTest, RemovingAndRestoringMoveTheSelectedCutsThroughTheTrash)
{
    EXPECT_EQ(package->CreateCut(Movie("a.mpg")), 0);
    EXPECT_EQ(package->CreateCut(Movie("b.mpg")), 0);
    // Each command works on the selection of its own list: RemoveCut on the story board's,
    // RestoreCut on the trash's. That is why the cut is selected again in the trash before it is
    // restored.
    Board().GetCut(0)->SetSelected(true);
    EXPECT_EQ(package->RemoveCut(), 0);
    EXPECT_EQ(log.Last().commandId, MovieRemoveCut);
    EXPECT_EQ(log.Last().resultCode, 0);
    EXPECT_EQ(package->GetStoryBoardCutCount(), 1u);
    ASSERT_EQ(package->GetMovieTrash()->GetChildCount(), 1u);
    // The second movie stood at 150 and has moved up into the first slot.
    EXPECT_EQ(Board().GetCut(0)->GetPositionX(), 50) << "the board is laid out again";
    package->GetMovieTrash()->GetCut(0)->SetSelected(true);
    EXPECT_EQ(package->RestoreCut(), 0);
    EXPECT_EQ(log.Last().commandId, MovieRestoreCut);
    EXPECT_EQ(package->GetStoryBoardCutCount(), 2u);
}

// ---- Conversion notices ------------------------------------------------------------------

TEST_F(CutlaneTest, ModelNoticesBecomeConversionCodes)
{
    // Built directly on the package's observable, so its translated notices reach the log without
    // AttachObservers or a running conversion.
    CutlaneNamespace::KeelformObserver observer(static_cast<CutlaneObservable&>(Package().getObservable()));
    // States 0 to 4 map to the code one higher, and an unknown state such as 9 counts as failed.
    struct Queue {
        std::int32_t state, code;
    } queued[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {9, 5}};
    for (const Queue& q : queued) {
        LFileConversionResult r(q.state, 40, 3, LFileConversionResult::KIND_MEDIA);
        // The source may be null: the observer goes by the result's type, and the log sees the
        // package's observable as the sender.
        observer.update(nullptr, static_cast<LCommandResult*>(&r));
        const LMovieCommandResult n = log.Last();
        EXPECT_EQ(n.commandId, MovieConversion);
        EXPECT_EQ(n.resultCode, q.code) << q.state;
        EXPECT_EQ(n.value1, 40);
        EXPECT_EQ(n.value2, 3);
        EXPECT_EQ(n.storyBoard, nullptr);
    }
    // State 4 depends on the reason: 5 gives MovieAbortedByProcessor, while 2 gives a plain
    // failure. Unlike the queue, an unknown state such as 6 gives 0 here, and value2 stays 0
    // whatever counts the result carries.
    struct Processor {
        int state, reason;
        std::int32_t code;
    } processed[] = {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 0, 4}, {4, 5, 17}, {4, 2, 5}, {6, 0, 0}};
    for (const Processor& p : processed) {
        LFileChurnwellResult r(p.state, 70, p.reason, 4, 1, nullptr);
        observer.update(nullptr, static_cast<LCommandResult*>(&r));
        const LMovieCommandResult n = log.Last();
        EXPECT_EQ(n.resultCode, p.code) << p.state << "/" << p.reason;
        EXPECT_EQ(n.value1, 70);
        EXPECT_EQ(n.value2, 0);
    }
    // The sizes are compared because Last() would go on showing the previous notice if the
    // stranger were dropped, as it must be.
    const std::size_t before = log.Results().size();
    LMovieCommandResult stranger;
    observer.update(nullptr, static_cast<LCommandResult*>(&stranger));
    EXPECT_EQ(log.Results().size(), before);
}

TEST_F(CutlaneTest, TapeNoticesCountTheStoryBoardsMaterialsAndSkipTheRunsOwn)
{
    EXPECT_EQ(package->CreateCut(Movie("a.mpg")), 0);
    EXPECT_EQ(package->CreateCut(Movie("b.mpg")), 0);
    package->AttachObservers();
    // Stops the test before the index below would read an empty list.
    ASSERT_EQ(tapeforge.observers.size(), 1u);
    EXPECT_EQ(Package().MaterialCount(), 4) << "a video and a sound per movie";
    SKObserver& observer = *tapeforge.observers[0];
    ILGlyphCut* cut = Board().GetCut(0);
    // The error matters as well as the state: state 2 is finished with error 0 but failed with
    // error 3. An unknown state such as 8 gives code 0.
    struct Case {
        int state, error;
        std::int32_t code;
    } cases[] = {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {2, 3, 5}, {3, 0, 4}, {4, 1, 5}, {8, 0, 0}};
    for (const Case& c : cases) {
        LTpxFileConversionResult r(c.state, 55, 2, 5, 3, c.error, cut);
        log.Clear();
        observer.update(nullptr, static_cast<LCommandResult*>(&r));
        ASSERT_EQ(log.Results().size(), 1u) << c.state;
        EXPECT_EQ(log.Last().resultCode, c.code) << c.state << "/" << c.error;
        EXPECT_EQ(log.Last().value1, 55);
        // Two files still pending plus the four materials on the board give 6.
        EXPECT_EQ(log.Last().value2, 2 + 4);
    }
    log.Clear();
    // A null cut marks a notice about the whole run, which is not passed on. The other kind of
    // result and the null argument that follow must be dropped too.
    LTpxFileConversionResult runNotice(0, 0, 2, 5, 0, 0, nullptr);
    observer.update(nullptr, static_cast<LCommandResult*>(&runNotice));
    LFileConversionResult wrongKind(2, 100, 0, LFileConversionResult::KIND_MEDIA);
    observer.update(nullptr, static_cast<LCommandResult*>(&wrongKind));
    observer.update(nullptr, nullptr);
    EXPECT_TRUE(log.Results().empty());
}

TEST_F(CutlaneTest, ReleaseLeavesNoObserverWithTheConverter)
{
    package->AttachObservers();
    EXPECT_EQ(tapeforge.observers.size(), 1u);
    package->Release();
    package = nullptr;
    // The test never calls DetachObservers, so Release has to take the observer off itself;
    // otherwise the converter would keep a pointer into a deleted package.
    EXPECT_TRUE(tapeforge.observers.empty());
}

// ---- Information and estimates -------------------------------------------------------------

TEST_F(CutlaneTest, InformationKeepsEditsUntilAppliedAndCachesOneThumbnail)
{
    EXPECT_EQ(package->CreateCut(Movie("a.mpg")), 0);
    EXPECT_EQ(package->CreateCut(Movie("b.mpg")), 0);
    ILCutInformationSet* set = package->GetCutInformationSet();
    ASSERT_EQ(set->GetCount(), 2u);
    EXPECT_THROW(set->GetAt(2), std::out_of_range);
    // Applying the set ends this reference's life, so the checks after that read the board
    // instead.
    ILCutInformation& second = set->GetAt(1);
    EXPECT_EQ(second.GetMaxCutCount(), 99u);
    // A lower bound leaves room for whole frames: 299 of them last about 9977 ms, not 10000.
    EXPECT_GT(second.GetDuration(), 9000u);
    TImage* picture = second.GetThumbnail(1000);
    EXPECT_EQ(second.GetThumbnail(1000), picture) << "the same position is not asked for again";
    second.SetChapter(false);
    second.SetInPoint(2500);
    // The edit so far lives only in the set; the board's cut changes when the set is applied.
    EXPECT_TRUE(Board().GetCut(1)->IsChapter());
    package->ApplyCutInformationSet();
    EXPECT_FALSE(Board().GetCut(1)->IsChapter());
    EXPECT_EQ(Board().GetCut(1)->GetInPoint(), 2500u);
    EXPECT_EQ(package->GetCutInformationSet()->GetCount(), 2u);
}

TEST(CutlaneEstimate, WorkFolderNeedFollowsRatesFormatsAndBilingualSound)
{
    KeelformFakes::FakeMaterialsScope scope;
    struct Case {
        const char* what;
        LVideoFormat format;
        bool bilingual;
        std::uint64_t megabytes;
    } cases[] = {
        // (6 000 000 + 384 000 + 1 536 000) x 60 bits = 59.4 million bytes.
        {"MPEG-1 at the board's rate", VIDEO_FORMAT_MPEG1, false, 57},
        // Not MPEG: twice the video rate.
        {"a tape-format source", VIDEO_FORMAT_KIND2, false, 100},
        // Bilingual: (6 000 000 + 3 x 384 000 + 1 536 000) x 60.
        {"MPEG-1 with bilingual sound", VIDEO_FORMAT_MPEG1, true, 63},
    };
    for (const Case& c : cases) {
        auto board = KeelformFakes::MakeList();
        board->SetMovieFormat(LMovieFormat{6000000, 1});
        KeelformFakes::VideoSpec spec = Clip(60000, c.format);
        auto cut = KeelformFakes::MakeCut(scope, std::string("m") + std::to_string(c.megabytes) + ".mpg", spec,
                                          1000000000, c.bilingual);
        ASSERT_NE(cut, nullptr) << c.what;
        // The test's pointer gives the cut up here, so it will not delete what the board now
        // holds.
        board->AddLastChild(cut.release());
        EXPECT_EQ(NeededWorkFolderMegabytes(*board), c.megabytes) << c.what;
    }
    auto empty = KeelformFakes::MakeList();
    EXPECT_EQ(NeededWorkFolderMegabytes(*empty), 0u);
}

TEST(CutlaneEstimate, AnMpeg2SourceKeepsItsOwnRate)
{
    KeelformFakes::FakeMaterialsScope scope;
    auto board = KeelformFakes::MakeList();
    board->SetMovieFormat(LMovieFormat{6000000, 1});
    auto cut = KeelformFakes::MakeCut(scope, "m2.mpg", Clip(60000, VIDEO_FORMAT_MPEG2_PS));
    // Read before release() below, which leaves the pointer empty.
    const std::uint64_t rate = cut->GetVideo(0)->GetMediaBitRate();
    board->AddLastChild(cut.release());
    const std::uint64_t bits = (rate + 384000 + 1536000) * 60;
    // Rounds up twice, first from bits to bytes and then to units of 1048576 bytes, so a partly
    // used unit still counts as a whole one.
    EXPECT_EQ(NeededWorkFolderMegabytes(*board), ((bits + 7) / 8 + 1048575) / 1048576);
}

} // namespace

namespace {

TEST_F(CutlaneTest, AnEmptyBoardNeedsNoRoomAndHasNothingToConvert)
{
    // The space check needs a work folder to look at, so it is set before the question is asked.
    LUnique::GetInstance()->SetWorkFolder(LFolder(KeelformFakes::Utf16(scope.folder + "/")));
    EXPECT_TRUE(package->HasEnoughWorkFolderSpace());
    EXPECT_TRUE(package->IsStoryBoardFinishConversion());
    EXPECT_EQ(package->GetStoryBoardSourceCount(), 0u);
    package->SetStoryBoardEncodeSetting(LMovieFormat{3000000, 0});
    // Stops before the next line would dereference null. The setting was passed as a temporary, so
    // what is read back is the value the board keeps.
    ASSERT_NE(package->GetStoryBoardEncodeSetting(), nullptr);
    EXPECT_EQ(package->GetStoryBoardEncodeSetting()->bitRate, 3000000u);
}

} // namespace

namespace {

TEST(CutlaneLayout, TheLayoutStopsAtTheFirstChildThatIsNoCut)
{
    KeelformFakes::FakeMaterialsScope scope;
    auto board = KeelformFakes::MakeList();
    // Plain pointers are kept for the checks below, while the cuts themselves are handed to the
    // board.
    ILGlyphCut* first = KeelformFakes::MakeCut(scope, "a.mpg", Clip(1000)).release();
    ILGlyphCut* second = KeelformFakes::MakeCut(scope, "b.mpg", Clip(1000)).release();
    ILGlyphCut* after = KeelformFakes::MakeCut(scope, "c.mpg", Clip(1000)).release();
    board->AddLastChild(first);
    board->AddLastChild(second);
    board->AddLastChild(KeelformFakes::MakeList().release()); // a composite, no cut
    board->AddLastChild(after);
    // The slots lie at 50, 150, 250 and so on, so 7 can only remain if the layout never touched
    // this cut.
    static_cast<ILGlyph*>(after)->SetPositionX(7);
    LayOutStoryBoard(board.get());
    EXPECT_EQ(static_cast<ILGlyph*>(first)->GetPositionX(), 50);
    EXPECT_EQ(static_cast<ILGlyph*>(second)->GetPositionX(), 150);
    EXPECT_EQ(static_cast<ILGlyph*>(after)->GetPositionX(), 7) << "not reached";
    // A null list has to be accepted and do nothing.
    LayOutStoryBoard(nullptr);
}

} // namespace
