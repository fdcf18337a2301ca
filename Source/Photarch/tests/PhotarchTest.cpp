// The still package over the real disc model (fake materials): the commands
// and their results, the observers that turn the still creator's and the
// conversion queue's reports into the package's results, the rotator and
// the chapter-mark page.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Keelform/Conversion/ConversionResults.h"
#include "Keelform/ILDvdStructManager.h"
#include "Keelform/ILGlyphStill.h"
#include "Keelform/ILGlyphStillList.h"
#include "Keelform/PhotoStillList.h"
#include "Keelform/LStillCreateResult.h"
#include "Keelform/testing/FakeMaterials.h"
#include "Keelform/testing/ManagerTestSupport.h"
#include "Photarch/PhotarchInternal.h"
#include "Taskry/ILTaskryManager.h"
#include "Utility/LErrorFileList.h"
#include "Utility/LFileList.h"
#include "Utility/LFolder.h"
#include "Utility/LUnique.h"
#include "Utility/testing/SettingsTestSupport.h"

namespace {

using namespace Varnis;

// Static initialisation builds this object ahead of the tests and it lives until the program ends,
// so the tests in this file share one instance.
const SettingsTest::ScopedHives g_root("photarch-tests");

// Copies every result, as the package's observers must; results from other
// threads are waited for.
class ResultLog : public SKObserver {
public:
    // Runs on whichever thread sends the report, so it takes the lock before touching the list.
    // ASSERT_NE needs a function that returns void: on a foreign argument it records the failure
    // and leaves before the null result is read.
    void update(SKObservable* source, void* argument) override
    {
        EXPECT_NE(dynamic_cast<ILPhotarchObservable*>(source), nullptr);
        // The pointer travels as void*, so it must first go back to the type it was sent as,
        // LCommandResult*. Only then can dynamic_cast find the derived type.
        auto* result = dynamic_cast<LStillListCommandResult*>(static_cast<LCommandResult*>(argument));
        ASSERT_NE(result, nullptr);
        std::lock_guard<std::mutex> hold(m_lock);
        m_results.push_back(*result);
        m_changed.notify_all();
    }
    // Returns a copy made under the lock, so a test can walk it while another thread is still
    // adding results.
    std::vector<LStillListCommandResult> Results()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_results;
    }
    LStillListCommandResult Last()
    {
        auto all = Results();
        // An empty log yields a default result, and a default result already has the state
        // StillListCompleted. A check of the state alone therefore does not prove that a report
        // came.
        return all.empty() ? LStillListCommandResult() : all.back();
    }
    // Waits until count results with the id and state have come.
    bool WaitFor(std::int32_t id, std::int32_t state, int count = 1)
    {
        // The predicate counts over the whole log at each wake, so results that came before the
        // call count too. After 30 seconds without enough matches it gives false instead of
        // hanging the test run.
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(30), [&] {
            int seen = 0;
            // The comparison is a bool added as 0 or 1.
            for (const auto& r : m_results) seen += r.GetCommandID() == id && r.GetState() == state;
            return seen >= count;
        });
    }
    void Clear()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_results.clear();
    }

private:
    // Guards m_results: the package's worker threads write it through update while the test thread
    // reads or clears it.
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<LStillListCommandResult> m_results;
};

// File name as UTF-8, so that it compares with plain string literals.
std::string Name(const LFile& file)
{
    return KeelformFakes::Utf8(file.GetFileName());
}

class PhotarchTest : public ::testing::Test {
protected:
    PhotarchTest()
    {
        // The folder is made on disk before LUnique is pointed at it. LUnique is reached through a
        // single shared instance, so each fixture has to set its own work folder anew.
        std::filesystem::create_directories(scope.folder + "/work");
        LUnique::GetInstance()->SetWorkFolder(LFolder(KeelformFakes::Utf16(scope.folder + "/work/")));
        // The task manager and the disc model come first because CreatePhotarch takes both by
        // reference. The package must therefore be destroyed before either of them.
        taskry.reset(CreateTaskryManager());
        manager = CreateDvdStructManager();
        package.reset(CreatePhotarch(*taskry, *manager));
        package->AddObserver(&log);
    }
    ~PhotarchTest() override
    {
        package.reset();
        // Members are destroyed after this body has run, so without the explicit reset above the
        // package would outlive the model. The order matters most when a rotator or creator thread
        // is still working on the model's list.
        manager->Release();
    }
    // Puts a still straight into the model's list, past the package, so no command result reaches
    // the log. The original's path is just put together from the name here; the picture made by
    // the scope goes in as the last argument.
    ILGlyphStill* AddStill(const std::string& name)
    {
        const LFile copy = scope.Picture(name);
        return manager->GetGlyphStillList()->AddStill(KeelformFakes::Utf16(scope.folder + "/original-" + name), 0,
                                                      1234, 0, copy.GetPathName());
    }
    // The observer tests need getObservable of the concrete class. The cast relies on
    // CreatePhotarch having made a Photarch.
    Photarch& Package() { return static_cast<Photarch&>(*package); }

    // Declaration order matters from here on: the scope is built first and goes last, and the log
    // is declared before the package, so it is still there for reports sent while the package
    // shuts down.
    KeelformFakes::FakeMaterialsScope scope;
    ResultLog log;
    std::unique_ptr<ILTaskryManager> taskry;
    ILDvdStructManager* manager = nullptr;
    std::unique_ptr<ILPhotarch> package;
};

// ---- Commands ---------------------------------------------------------------------------

TEST_F(PhotarchTest, DirectRotationKeepsTheRemainderWithTheDividendsSign)
{
    ILGlyphStill* still = AddStill("a.jpg");
    ASSERT_NE(still, nullptr);
    // The expected angle is the remainder of before + step by 3600, a full turn, with C++'s sign
    // rule. 2700 + 900 = 3600 gives 0, 900 + 3600 = 4500 gives 900, and 1800 - 3700 = -1900 stays
    // negative instead of becoming 1700.
    struct Case {
        int before, step, after;
    } cases[] = {{2700, 900, 0}, {0, -900, -900}, {-2700, -900, 0}, {900, 3600, 900}, {1800, -3700, -1900}};
    for (const Case& c : cases) {
        still->SetAngle(c.before);
        // Emptied for each case so that Last cannot return the result of the case before.
        log.Clear();
        EXPECT_EQ(package->RotatePictureDirect(still, c.step), 0);
        EXPECT_EQ(still->GetAngle(), c.after) << c.before << " + " << c.step;
        // No wait is needed: the direct rotation has reported by the time the call returns.
        const LStillListCommandResult r = log.Last();
        EXPECT_EQ(r.GetCommandID(), CommandRotatePictureDirect);
        EXPECT_EQ(r.GetResult(), 0);
        EXPECT_EQ(r.GetStillList(), manager->GetGlyphStillList());
    }
}

TEST_F(PhotarchTest, AddingNothingFailsAndStartsNothing)
{
    LFileList none;
    // The call itself returns 0 even though nothing was added; the failure shows only in the
    // reported result.
    EXPECT_EQ(package->AddNewStill(&none), 0);
    LStillListCommandResult r = log.Last();
    EXPECT_EQ(r.GetCommandID(), CommandAddNewStill);
    EXPECT_EQ(r.GetResult(), StillListFailed);
    EXPECT_EQ(r.GetState(), StillListCompleted);
    // A null list is answered like an empty one.
    EXPECT_EQ(package->AddNewStillWithoutDuplicateCheck(nullptr), 0);
    EXPECT_EQ(log.Last().GetResult(), StillListFailed);
    // One result for each of the two commands. A creator that had been started would report under
    // the same id and raise the count.
    EXPECT_EQ(log.Results().size(), 2u) << "no creator reports";
}

TEST_F(PhotarchTest, DeletingTakesTheSelectedStillsAndRefusesAnEmptyList)
{
    std::vector<ILGlyphStill*> stills;
    for (int i = 0; i < 5; ++i) stills.push_back(AddStill("s" + std::to_string(i) + ".jpg"));
    // The selection holds two neighbours, 3 and 4, the latter at the end of the list. A deletion
    // loop that steps forward after removing 3 would pass over 4, and the count below would be 3
    // instead of 2.
    stills[1]->SetSelected(true);
    stills[3]->SetSelected(true);
    stills[4]->SetSelected(true);
    EXPECT_EQ(package->DeletePictures(), 0);
    EXPECT_EQ(package->GetStillCount(), 2);
    ILGlyphStillList* list = package->GetStillList();
    // The stills left behind are the same objects in their old relative order, moved up to close
    // the gaps.
    EXPECT_EQ(list->GetStillAt(0), stills[0]);
    EXPECT_EQ(list->GetStillAt(1), stills[2]);
    EXPECT_EQ(log.Last().GetCommandID(), CommandDeletePictures);

    EXPECT_EQ(package->DeletePictureDirect(stills[0]), 0);
    EXPECT_EQ(package->DeletePictureDirect(stills[2]), 0);
    EXPECT_EQ(log.Last().GetResult(), 0);
    // Both remaining stills are gone by now, so the null is passed to an empty list. Again the
    // return value stays 0 and the result carries the failure.
    EXPECT_EQ(package->DeletePictureDirect(nullptr), 0);
    EXPECT_EQ(log.Last().GetCommandID(), CommandDeletePictureDirect);
    EXPECT_EQ(log.Last().GetResult(), StillListFailed) << "the list is empty";
}

TEST_F(PhotarchTest, OrderDatesAndTheSelectionMoveReportTheirIds)
{
    ILGlyphStill* a = AddStill("a.jpg");
    ILGlyphStill* b = AddStill("b.jpg");
    ILGlyphStill* c = AddStill("c.jpg");
    // Index 0 goes to index 2. Only the moved still's place is checked below, not how the other
    // two lie.
    EXPECT_EQ(package->ChangePictureOrderAt(0, 2), 0);
    EXPECT_EQ(log.Last().GetCommandID(), CommandChangePictureOrder);
    EXPECT_EQ(log.Last().GetResult(), 0);
    EXPECT_EQ(package->GetStillList()->GetStillAt(2), a);
    // A null still is reported as a failure, not returned as one.
    EXPECT_EQ(package->ChangePictureOrder(nullptr, 0), 0);
    EXPECT_EQ(log.Last().GetResult(), StillListFailed);

    EXPECT_EQ(package->SetPictureDate(b, 1234567), 0);
    EXPECT_EQ(b->GetPhotoDateTime(), 1234567);
    EXPECT_EQ(log.Last().GetCommandID(), CommandSetPictureDate);

    c->SetSelected(true);
    EXPECT_EQ(package->ChangeSelectPictureOrder(0), 0);
    EXPECT_EQ(log.Last().GetCommandID(), CommandChangeSelectPictureOrder);
    // Observers must be ready for a result without a list; CanvasObserver tests for it before it
    // lays anything out.
    EXPECT_EQ(log.Last().GetStillList(), nullptr) << "the selection move names no list";

    // The two sorts are checked here for their ids alone; the order by date is tested with the
    // dated import further down.
    EXPECT_EQ(package->SortPicturesByName(), 0);
    EXPECT_EQ(log.Last().GetCommandID(), CommandSortPicturesByName);
    EXPECT_EQ(package->SortPicturesByDate(), 0);
    EXPECT_EQ(log.Last().GetCommandID(), CommandSortPicturesByDate);
}

TEST_F(PhotarchTest, RotatingASelectionReportsEachStillThenTheEndFromItsThread)
{
    std::vector<ILGlyphStill*> stills;
    for (int i = 0; i < 4; ++i) stills.push_back(AddStill("r" + std::to_string(i) + ".jpg"));
    // Still 1 stays unselected as the control that must keep its angle.
    for (int i : {0, 2, 3}) stills[static_cast<std::size_t>(i)]->SetSelected(true);
    // 2700 + 900 makes a full turn, so this still must end at 0 and not at 3600.
    stills[3]->SetAngle(2700);
    EXPECT_EQ(package->RotatePictures(900), 0);
    // Two completed results are awaited because the command's own result already carries that id
    // and state. Waiting for one would return before the rotator had finished.
    ASSERT_TRUE(log.WaitFor(CommandRotatePictures, StillListCompleted, 2));
    // Each entry reads state:progress/range. The command's own result has the defaults, 2:0/100,
    // then the three selected stills give 1:1/3 to 1:3/3, and the end is 2:0/100 again.
    std::string trace;
    for (const auto& r : log.Results())
        trace += std::to_string(r.GetState()) + ":" + std::to_string(r.GetProgress()) + "/" +
                 std::to_string(r.GetRange()) + " ";
    // The command's own result first, then the rotator's.
    EXPECT_EQ(trace, "2:0/100 1:1/3 1:2/3 1:3/3 2:0/100 ");
    EXPECT_EQ(stills[0]->GetAngle(), 900);
    EXPECT_EQ(stills[1]->GetAngle(), 0);
    EXPECT_EQ(stills[3]->GetAngle(), 0);
}

// The rotator reports into the package until its end: a package that goes
// meanwhile waits for that end instead of leaving the thread its remains.
TEST_F(PhotarchTest, APackageThatGoesWhileItRotatesWaitsForTheRotatorsEnd)
{
    // A long list makes it likely that the rotator is still at work when the package is reset.
    for (int i = 0; i < 300; ++i) AddStill("g" + std::to_string(i) + ".jpg")->SetSelected(true);
    EXPECT_EQ(package->RotatePictures(900), 0);
    package.reset();
    // Read without WaitFor on purpose: once the reset has returned, the rotator must have sent its
    // last report.
    const std::vector<LStillListCommandResult> all = log.Results();
    // 1 result of the command, 300 progress reports and 1 end make 302.
    ASSERT_EQ(all.size(), 302u);
    EXPECT_EQ(all.back().GetState(), StillListCompleted);
}

TEST_F(PhotarchTest, InformationPagesHoldNinetyNineStillsAndApplyTheirMarks)
{
    // 101 stills fill the first page with 99 and leave 2 for the second.
    for (int i = 0; i < 101; ++i) ASSERT_NE(AddStill("p" + std::to_string(i) + ".jpg"), nullptr);
    manager->GetGlyphStillList()->SetMenuButtonMax(6);
    ILStillInformationSet& first = package->GetStillInformationSet(0);
    EXPECT_EQ(first.GetCount(), 99);
    EXPECT_EQ(first.GetStillMenuButtonMax(), 6);
    // Page 0 covers stills 0 to 98, so its index 99 throws instead of running on into the next
    // page.
    EXPECT_THROW(first.GetAt(99), std::out_of_range);
    ILStillInformationSet& second = package->GetStillInformationSet(1);
    ASSERT_EQ(second.GetCount(), 2);
    // Entry 1 of page 1 is still 99 + 1 = 100 of the list. The old mark is read first so that the
    // test does not depend on what a new still's default is.
    const bool was = package->GetStillList()->GetStillAt(100)->IsChapter();
    second.GetAt(1).SetChapter(!was);
    EXPECT_EQ(package->GetStillList()->GetStillAt(100)->IsChapter(), was) << "nothing before the page is applied";
    package->ApplyStillInformationSet();
    EXPECT_EQ(package->GetStillList()->GetStillAt(100)->IsChapter(), !was);
    // A page beyond the last still is empty and does not throw.
    EXPECT_EQ(package->GetStillInformationSet(2).GetCount(), 0);
}

TEST_F(PhotarchTest, ASmallListHasNoSecondPage)
{
    for (int i = 0; i < 3; ++i) AddStill("q" + std::to_string(i) + ".jpg");
    // The missing page is asked for first, to show that it does not spoil the request for page 0
    // that follows.
    EXPECT_EQ(package->GetStillInformationSet(1).GetCount(), 0);
    EXPECT_EQ(package->GetStillInformationSet(0).GetCount(), 3);
}

// ---- Observers ----------------------------------------------------------------------------

TEST_F(PhotarchTest, CreatorReportsBecomeStatesAndTheRefusalsSortIntoThreeLists)
{
    ILGlyphStillList& list = *manager->GetGlyphStillList();
    // A failure and a full disk share state 4 and differ only in the result, 0 against -2. A
    // reader that looks at the result alone would therefore take FAILED for success.
    struct Case {
        LStillCreateResult::STATUS_CODE status;
        std::int32_t state, result;
    } cases[] = {
        {LStillCreateResult::STARTED, 0, 0},   {LStillCreateResult::PROGRESS, 1, 0},
        {LStillCreateResult::COMPLETED, 2, 0}, {LStillCreateResult::FAILED, 4, 0},
        {LStillCreateResult::ABORTED, 3, 0},   {LStillCreateResult::DISK_FULL, 4, -2},
    };
    // Built on the package's own observable, so whatever it passes on arrives in the log, which is
    // attached to the package. No creator runs in this test.
    StillCreateObserver observer(static_cast<PhotarchObservable&>(Package().getObservable()));
    for (const Case& c : cases) {
        // The numbers are range and progress, in that order. They differ, and neither is a
        // default, so a swap or a dropped value would show.
        LStillCreateResult created(list, c.status, 7, 5);
        // The cast to LCommandResult* must come before the pointer turns into void*, as the
        // receiving side casts back to that type. The source is null because the observer is
        // judged by its argument here.
        observer.update(nullptr, static_cast<LCommandResult*>(&created));
        const LStillListCommandResult r = log.Last();
        EXPECT_EQ(r.GetCommandID(), CommandAddNewStill) << c.status;
        EXPECT_EQ(r.GetState(), c.state) << c.status;
        EXPECT_EQ(r.GetResult(), c.result) << c.status;
        EXPECT_EQ(r.GetRange(), 7u);
        EXPECT_EQ(r.GetProgress(), 5u);
        EXPECT_EQ(r.GetStillList(), &list);
    }

    LErrorFileList refused;
    refused.AddErrorFile(scope.File("dup.jpg"), LStillCreateResult::DUPLICATE);
    refused.AddErrorFile(scope.File("full.jpg"), LStillCreateResult::LIST_FULL);
    refused.AddErrorFile(scope.File("bad.jpg"), LStillCreateResult::NOT_USABLE);
    // A code outside the known three falls into the general error list, so that list gets two
    // files and no refused file is lost.
    refused.AddErrorFile(scope.File("odd.jpg"), 42);
    LStillCreateResult done(list, LStillCreateResult::COMPLETED, 100, 100);
    done.SetErrorFiles(&refused);
    observer.update(nullptr, static_cast<LCommandResult*>(&done));
    const LStillListCommandResult r = log.Last();
    ASSERT_EQ(r.GetDuplicationStillList().GetCount(), 1u);
    ASSERT_EQ(r.GetLimitExceededStillList().GetCount(), 1u);
    ASSERT_EQ(r.GetErrorStillList().GetCount(), 2u);
    EXPECT_EQ(Name(r.GetDuplicationStillList().GetFile(0)), "dup.jpg");
    EXPECT_EQ(Name(r.GetLimitExceededStillList().GetFile(0)), "full.jpg");
    // Files keep the order in which they were added to the refusals.
    EXPECT_EQ(Name(r.GetErrorStillList().GetFile(0)), "bad.jpg");
    EXPECT_EQ(Name(r.GetErrorStillList().GetFile(1)), "odd.jpg");

    // A result of another kind is not the creator's.
    LFileConversionResult stranger(LFileConversionResult::FINISHED, 100, 0, LFileConversionResult::KIND_MEDIA);
    // The number of results is compared because a foreign result must be dropped silently, without
    // even a failure report.
    const std::size_t before = log.Results().size();
    observer.update(nullptr, static_cast<LCommandResult*>(&stranger));
    EXPECT_EQ(log.Results().size(), before);
}

TEST_F(PhotarchTest, TheEncodingObserverReportsOnlyStillEncodingsAndLeavesAtTheEnd)
{
    // The value becomes progress only while an encoding runs: PROGRESS with 40 gives 40, but
    // FINISHED with 100 gives 0. The last column says whether the observer is still attached
    // afterwards; the three ends detach it.
    struct Case {
        std::int32_t status, value;
        std::int32_t state;
        std::uint32_t progress;
        bool stays;
    } cases[] = {
        {LFileConversionResult::STARTED, 0, 0, 0, true},   {LFileConversionResult::PROGRESS, 40, 1, 40, true},
        {LFileConversionResult::FINISHED, 100, 2, 0, false}, {LFileConversionResult::ABORTED, 0, 3, 0, false},
        {LFileConversionResult::FAILED, 0, 4, 0, false},
    };
    MpegEncodeObserver observer(static_cast<PhotarchObservable&>(Package().getObservable()));
    for (const Case& c : cases) {
        // A new queue for each case, since the observer takes itself off the old one when an
        // encoding ends.
        SKObservable queue;
        queue.addObserver(&observer);
        // The same status under another kind comes first. For the end states this also shows that
        // a foreign end does not detach the observer, as the encoding's report must still get
        // through afterwards.
        LFileConversionResult other(c.status, c.value, 0, LFileConversionResult::KIND_MEDIA);
        log.Clear();
        queue.setChanged();
        queue.notifyObservers(static_cast<LCommandResult*>(&other));
        EXPECT_TRUE(log.Results().empty()) << "a media conversion is not the still list's";
        LFileConversionResult encoding(c.status, c.value, 0, LFileConversionResult::KIND_STILL_MPEG);
        // The changed flag is set anew for the second notification.
        queue.setChanged();
        queue.notifyObservers(static_cast<LCommandResult*>(&encoding));
        ASSERT_EQ(log.Results().size(), 1u) << c.status;
        const LStillListCommandResult r = log.Last();
        EXPECT_EQ(r.GetCommandID(), CommandEncodeStillsToMpeg);
        EXPECT_EQ(r.GetState(), c.state) << c.status;
        EXPECT_EQ(r.GetProgress(), c.progress) << c.status;
        EXPECT_EQ(r.GetStillList(), nullptr);
        EXPECT_EQ(queue.containsObserver(&observer), c.stays) << c.status;
    }
}

TEST(PhotarchResult, ProgressStopsAtTheRangeAndNullFilesAreRefused)
{
    // A fresh result stands for a finished command with a range of 100; that is why commands which
    // set neither show up as 2:0/100 in the rotation test.
    LStillListCommandResult r;
    EXPECT_EQ(r.GetState(), StillListCompleted);
    EXPECT_EQ(r.GetRange(), 100u);
    // Progress above the range is cut to it, so 150 of 100 reads 100. With the range at 3, a
    // progress of 2 fits and is kept.
    r.SetProgress(150);
    EXPECT_EQ(r.GetProgress(), 100u);
    r.SetRange(3);
    r.SetProgress(2);
    EXPECT_EQ(r.GetProgress(), 2u);
    EXPECT_FALSE(r.AddErrorStillList(nullptr));
    EXPECT_FALSE(r.AddDuplicationStillList(nullptr));
    EXPECT_FALSE(r.AddLimitExceededStillList(nullptr));
    // The refused null left no empty entry behind.
    EXPECT_EQ(r.GetErrorStillList().GetCount(), 0u);
}

} // namespace

namespace {

using namespace Varnis;

// The model's stills made by the test factory, installed before the model.
struct WithTestStills {
    ManagerTests::InstalledStillFactory stills;
};
// Bases are built from left to right and destroyed in reverse. The factory is thus installed
// before PhotarchTest creates the model and goes only after the model is released; swapping the
// bases would break both.
class PhotarchImportTest : public WithTestStills, public PhotarchTest {};

// Pictures through the still list's own creator thread: the command's own
// result first, the creator's reports after it.
TEST_F(PhotarchImportTest, PicturesComeFromTheCreatorsThreadIntoTheList)
{
    LFileList files;
    for (const char* name : {"b.jpg", "a.png"}) files.AddFile(scope.Picture(name));
    EXPECT_EQ(package->AddNewStill(&files), 0);
    // As with the rotator, the first completed result is the command's own, so the creator's end
    // is the second one.
    ASSERT_TRUE(log.WaitFor(CommandAddNewStill, StillListCompleted, 2));
    const std::vector<LStillListCommandResult> all = log.Results();
    EXPECT_EQ(all.front().GetState(), StillListCompleted) << "the command's own result";
    // A reference into the local copy, which has to stay alive for the checks below.
    const LStillListCommandResult& done = all.back();
    EXPECT_EQ(done.GetResult(), 0);
    EXPECT_EQ(done.GetStillList(), manager->GetGlyphStillList());
    EXPECT_EQ(done.GetErrorStillList().GetCount(), 0u);
    package->WaitForStillConversions();
    // Counted after the conversions have been waited for, so the import is over in full.
    EXPECT_EQ(package->GetStillCount(), 2);
    EXPECT_FALSE(manager->IsMpeg1Mode());
}

// Stills dated by the digit their picture's name carries ("d3.jpg": 3 s).
class DatedStillFactory : public ManagerTests::FakeStillFactory {
public:
    // The date is the character at index 1 less '0', so "d3.jpg" gives 3. Names used with this
    // factory need a single digit in that place.
    GlyphStill* CreateStill(const LFile&, const LFile& original) override
    {
        // The fake picture is the original; its copy is no picture of the fakes.
        return PhotoStillFactory().CreateStill(original.GetPathName(), Name(original)[1] - '0', 1234, original);
    }
};
struct WithDatedStills {
    DatedStillFactory factory;
    // Initialised after factory because members follow their declaration order. Install hands back
    // the factory that was active before.
    StillGlyphFactory* previous = StillGlyphFactory::Install(&factory);
    // The earlier factory is put back while this one still exists, so the installed pointer does
    // not dangle between fixtures.
    ~WithDatedStills() { StillGlyphFactory::Install(previous); }
};
// The base order matters as in PhotarchImportTest: the package, and with it the creator thread
// that calls the factory, is gone before the factory is.
class PhotarchDatedImportTest : public WithDatedStills, public PhotarchTest {};

// The creator fills the list on its own thread: the first import's date
// order holds once it has ended, whenever the creator adds its stills.
TEST_F(PhotarchDatedImportTest, TheFirstImportEndsInDateOrder)
{
    LFileList files;
    // Added in the order 3, 1, 2, so that neither the given order nor its reverse passes for a
    // sorted list.
    for (const char* name : {"d3.jpg", "d1.jpg", "d2.jpg"}) files.AddFile(scope.Picture(name));
    EXPECT_EQ(package->AddNewStill(&files), 0);
    ASSERT_TRUE(log.WaitFor(CommandAddNewStill, StillListCompleted, 2));
    ILGlyphStillList* list = package->GetStillList();
    ASSERT_EQ(list->GetChildCount(), 3u);
    // Index 0 must hold date 1, index 1 date 2 and index 2 date 3. Nothing is waited for after the
    // second completed result, so the sorting has to be done before that report goes out.
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(list->GetStillAt(i)->GetPhotoDateTime(), static_cast<int>(i) + 1);
    EXPECT_FALSE(manager->IsMpeg1Mode());
}

TEST_F(PhotarchImportTest, APackageThatGoesWhileItImportsWaitsForTheCreatorsEnd)
{
    LFileList files;
    // Enough pictures that the creator is probably still busy when the package is reset.
    for (int i = 0; i < 20; ++i) files.AddFile(scope.Picture("w" + std::to_string(i) + ".jpg"));
    EXPECT_EQ(package->AddNewStill(&files), 0);
    package.reset();
    const std::vector<LStillListCommandResult> all = log.Results();
    ASSERT_EQ(all.size(), 22u) << "the command's result, a progress per picture, the end";
    EXPECT_EQ(all.back().GetState(), StillListCompleted);
    // The end comes with the range 100, not with the number of pictures.
    EXPECT_EQ(all.back().GetRange(), 100u);
}

} // namespace
