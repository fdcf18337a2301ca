// The producer over the real disc model (fake materials): disc-space
// estimates, transcode fitting, the menu commands and information objects,
// and the two progress observers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Authorly/AuthorlyInternal.h"
#include "Keelform/Conversion/ConversionResults.h"
#include "Keelform/ILDvdStructManager.h"
#include "Keelform/ILGlyphButton.h"
#include "Keelform/ILGlyphCut.h"
#include "Keelform/ILGlyphCutList.h"
#include "Keelform/ILGlyphDvd.h"
#include "Keelform/ILGlyphEffectText.h"
#include "Keelform/ILGlyphMenu.h"
#include "Keelform/ILGlyphMenuGroup.h"
#include "Keelform/ILGlyphSlideShow.h"
#include "Keelform/ILGlyphStill.h"
#include "Keelform/ILGlyphStillList.h"
#include "Keelform/testing/FakeMaterials.h"
#include "Motionry/ILDvdMenuCreateManager.h"
#include "Orvelle/InertOrvelleManager.h"
#include "Tapeforge/ILTapeforge.h"
#include "Taskry/ILTaskryManager.h"
#include "Utility/Exceptions.h"
#include "Utility/LErrorFileList.h"
#include "Utility/LRegistry.h"
#include "Utility/LUnique.h"
#include "Utility/LVideoSource.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "VarnisKit/LMovieFormat.h"

namespace {

using namespace Varnis;

// Drives one producer through its public calls and checks what comes back two ways: the values it
// returns and the command results it sends to a log attached as observer. The fixture builds the
// task manager and disc model before the producer that refers to them, and replaces the recorder
// and tape converter with fakes that note how they are called. Some tests go past the producer and
// feed hand-made notices into its slide-show and motion-menu observers, so every state can be
// reached without encoding. Disc-wide settings live in a singleton and in the registry, so tests
// that change them have to put them back.
const SettingsTest::ScopedHives g_root("authorly-tests");

// Notes the two permission calls in the order they arrive, so a test can check the sequence as
// well as the final state.
class RecordingOrvelle : public InertOrvelleManager {
public:
    void SetMpeg1Allowed(bool allowed) override { calls.push_back(allowed ? "mpeg1 on" : "mpeg1 off"); }
    void SetMpeg2Allowed(bool allowed) override { calls.push_back(allowed ? "mpeg2 on" : "mpeg2 off"); }
    std::vector<std::string> calls;
};

// Does nothing and reports success at once; only Abort leaves a trace, which is how a test sees
// that the producer stopped a running conversion.
class RecordingTapeforge : public ILTapeforge {
public:
    void AddObserver(SKObserver*) override { }
    void RemoveObserver(SKObserver*) override { }
    void RemoveAllObservers() override { }
    unsigned ConvertFiles() override { return 0; }
    unsigned long WaitForCompletion(unsigned long) override { return 0; }
    void Abort() override { ++aborts; }
    void Release() override { }
    int aborts = 0;
};

// Copies every result, as the producer's observers must.
class ResultLog : public SKObserver {
public:
    // May run on a worker thread while the test reads, so the results are only touched under the
    // lock. The argument belongs to the sender and is copied before the call returns.
    void update(SKObservable* source, void* argument) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        EXPECT_NE(dynamic_cast<ILAuthorlyObservable*>(source), nullptr);
        // The void pointer must be turned back into exactly the type it was made from,
        // LCommandResult, before the dynamic cast can look for the derived result. Casting
        // straight to the derived type would depend on both having the same address.
        auto* result = dynamic_cast<LAuthorlyCommandResult*>(static_cast<LCommandResult*>(argument));
        ASSERT_NE(result, nullptr);
        m_results.push_back(*result);
    }
    // Returns a copy, so callers can walk it while workers go on adding results.
    std::vector<LAuthorlyCommandResult> Results()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_results;
    }
    // Takes no lock itself: Results already does, and std::mutex must not be locked twice by one
    // thread. With nothing logged it gives command id -1, so a comparison fails cleanly where
    // back() on an empty vector would be undefined.
    LAuthorlyCommandResult Last()
    {
        auto all = Results();
        return all.empty() ? LAuthorlyCommandResult(-1) : all.back();
    }

private:
    std::mutex m_lock;
    std::vector<LAuthorlyCommandResult> m_results;
};

LString L(const std::string& utf8)
{
    LString s;
    s.SetMBCSString(utf8.c_str());
    return s;
}

std::string U(const LString& text)
{
    return Utf16ToUtf8(text.str());
}

// Builds a centred 24-point text. The string is handed over as a plain pointer, so callers keep it
// alive until the record has been used.
TextPropertyRecord Record(const char16_t* text)
{
    TextPropertyRecord record;
    // The record carries its own size, which has to be filled in by whoever builds it.
    record.size = sizeof(TextPropertyRecord);
    record.text = text;
    record.singleByteFontFace = u"DejaVu Sans";
    record.multiByteFontFace = u"DejaVu Sans";
    record.fontSize = 24;
    record.alignment = 1;
    return record;
}

LGlyphCoordinate Box(int x, int y, int width, int height)
{
    LGlyphCoordinate c;
    c.SetPositionX(x);
    c.SetPositionY(y);
    c.SetWidth(width);
    c.SetHeight(height);
    return c;
}

class AuthorlyTest : public ::testing::Test {
protected:
    // The work folder is made on disk and set in the singleton first. The manager must exist
    // before CreateAuthorly, which takes it by reference, and the log is attached last so it hears
    // every command of the test body.
    AuthorlyTest()
    {
        std::filesystem::create_directories(scope.folder + "/work");
        LUnique::GetInstance()->SetWorkFolder(LFolder(L(scope.folder + "/work/")));
        taskry.reset(CreateTaskryManager());
        manager = CreateDvdStructManager();
        producer = CreateAuthorly(*taskry, *manager, orvelle, tapeforge);
        producer->AddObserver(&log);
        // The disc parameters of the estimates: compressed disc audio.
        manager->GetGlyphDvd()->GetDiscParameters().reserved = 1;
    }
    // The producer goes first because it was built on references to the manager and the task
    // manager. The latter is a member and so is destroyed only after this body has run, and still
    // before the log it may have reported to.
    ~AuthorlyTest() override
    {
        producer->Release();
        manager->Release();
        // A fitting test saves another minimum, and an assertion that returns early would leave it
        // there for the next test; writing it here restores it whatever the outcome.
        LRegistry(L("Tervane\\Discaro\\1.3\\General")).Save(L("TranscodeBitRateMinimum"), 4000000u);
    }

    // An unchecked downcast: it holds only while CreateAuthorly hands out an
    // AuthorlyCommandController.
    AuthorlyCommandController& Controller() { return static_cast<AuthorlyCommandController&>(*producer); }

    // Makes a movie with sound of equal length and puts it on the board. Load errors are dropped,
    // so callers must test the returned pointer for null.
    ILGlyphCut* AddCut(const std::string& name, std::uint32_t ms,
                       LVideoFormat format = VIDEO_FORMAT_MPEG2_PS)
    {
        KeelformFakes::VideoSpec video;
        video.duration = ms;
        // Frames at 30000/1001 a second, rounded down: 5000 ms gives 150000 / 1001 = 149. The
        // product is 32-bit and holds up to about 39 hours of milliseconds, far above the three
        // hours used here.
        video.frameCount = ms * 30 / 1001;
        video.format = format;
        KeelformFakes::AudioSpec audio;
        audio.duration = ms;
        const LFile file = scope.MovieFile(name, video, audio);
        LErrorFileList errors;
        return manager->CreateCut(LVideoSource(file, false), errors);
    }
    // The picture made here is passed as the still's copy; the original's path is just a distinct
    // name, and this helper creates no file for it.
    ILGlyphStill* AddStill(const std::string& name)
    {
        const LFile copy = scope.Picture(name);
        return manager->GetGlyphStillList()->AddStill(L(scope.folder + "/original-" + name), 0, 1234, 0,
                                                      copy.GetPathName());
    }
    // Photo content with only the still title.
    void StillTitleOnly()
    {
        manager->SetShouldCreateMovieTitle(false);
        manager->SetShouldUsePhotoContent(true);
        manager->SetShouldCreateStillTitle(true);
        manager->SetShouldCreateSlideShow(false);
        manager->SetShouldCopyOriginalImage(false);
    }
    // Drops the success flag and gives only the figure, which starts at 0 so that a call that
    // stores nothing is not read as a stray value.
    unsigned long Usage()
    {
        unsigned long megabytes = 0;
        producer->CalculateDiscUsage(megabytes);
        return megabytes;
    }
    // A menu group of the disc with pages whose backgrounds are pictures.
    ILGlyphMenuGroup* Group(ILGlyphMenuGroup* group, int pages)
    {
        for (int i = 0; i < pages; ++i) {
            // The running number gives each background its own file name, also across groups, so
            // one group's pages do not overwrite another's.
            const LFile background = scope.Picture("back" + std::to_string(m_pictures++) + ".png",
                                                   KeelformFakes::PictureSpec{720, 480, true, 24, true});
            EXPECT_NE(group->CreateMenu(background.GetPathName(), LString(), 0, 0), nullptr);
        }
        // Starts every group on its first page, whatever page was active after the creation calls.
        group->SetActiveMenuIndex(0);
        return group;
    }

    KeelformFakes::FakeMaterialsScope scope;
    RecordingOrvelle orvelle;
    RecordingTapeforge tapeforge;
    ResultLog log;
    std::unique_ptr<ILTaskryManager> taskry;
    ILDvdStructManager* manager = nullptr;
    ILAuthorly* producer = nullptr;

private:
    int m_pictures = 0;
};

// ---- Disc-space estimates ------------------------------------------------------------

TEST_F(AuthorlyTest, TopMenuAloneTakesTheMenuAndTheFixedShares)
{
    manager->SetShouldCreateMovieTitle(false);
    manager->SetShouldUsePhotoContent(false);
    struct Case {
        std::uint32_t audioValue;
        unsigned long megabytes;
    } cases[] = {{1, 42}, {0, 45}};
    for (const Case& c : cases) {
        // Overrides the value 1 set by the fixture. The menu and the fixed shares stay the same in
        // both cases, so the 3 MB between 42 and 45 come from the audio setting alone.
        manager->GetGlyphDvd()->GetDiscParameters().reserved = c.audioValue;
        unsigned long megabytes = 0;
        EXPECT_TRUE(producer->CalculateDiscUsage(megabytes)) << c.audioValue;
        EXPECT_EQ(megabytes, c.megabytes) << c.audioValue;
        EXPECT_TRUE(producer->FitsOnDisc());
    }
}

TEST_F(AuthorlyTest, StillTitleCountsPicturesPagesAndPlayTime)
{
    StillTitleOnly();
    // Six buttons a page makes the page count predictable: 1 still needs one page, while 10 and 11
    // both need two. The step from 79 to 80 therefore comes from the eleventh still itself and not
    // from another menu page.
    manager->GetGlyphStillList()->SetMenuButtonMax(6);
    // 10 stills: 1 MB of pictures, 2 pages (35 s, 36 MB), 150 s of stills.
    struct Case {
        int stills;
        unsigned long megabytes;
    } cases[] = {{1, 64}, {10, 79}, {11, 80}};
    int made = 0;
    for (const Case& c : cases) {
        // The counter is kept across the cases, so stills accumulate: 1 is made, then 9 more, then
        // 1 more, each under its own name.
        for (; made < c.stills; ++made) ASSERT_NE(AddStill("s" + std::to_string(made) + ".jpg"), nullptr);
        EXPECT_EQ(Usage(), c.megabytes) << c.stills;
    }
}

TEST_F(AuthorlyTest, StillMegabytesRoundUpAtHundredKilobytesAPicture)
{
    // Both ends of the rounding are covered: 10 pictures are exactly 1 MB, the eleventh starts a
    // second, and 297 pictures make 29.7 MB, counted as 30. No pictures cost nothing.
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {{0, 0}, {1, 1}, {10, 1}, {11, 2}, {297, 30}};
    for (const auto& [stills, megabytes] : cases) EXPECT_EQ(StillMegabytes(stills), megabytes) << stills;
    // 64-bit products: four hours at 9.8 Mbit/s.
    EXPECT_EQ(StreamMegabytes(9800000, 4ULL * 3600 * 1000), 17640u);
    // 7620000 * 20 s / 8 is 19.05 million bytes, so a part of a megabyte counts as a whole one.
    EXPECT_EQ(StreamMegabytes(7620000, 20000), 20u);
}

// A limit of 0 items a page must not be divided by. It means no limit, so 30 items cost exactly as
// much as one item on one page.
TEST_F(AuthorlyTest, PageCountOfZeroPutsEveryItemOnOnePage)
{
    DiscUsageCalculator usage(*manager);
    const UsagePart zero = usage.MenuPages(30, 0);
    const UsagePart one = usage.MenuPages(1, 1);
    EXPECT_TRUE(zero.ok);
    EXPECT_EQ(zero.seconds, one.seconds);
    EXPECT_EQ(zero.megabytes, one.megabytes);
}

TEST_F(AuthorlyTest, WorkFolderNeedsForWritingTheDiscOnceMore)
{
    const struct {
        std::int64_t disc, unconverted, converted;
    } cases[] = {{42, 0, 0}, {4300, 900, 100}, {79, 0, 5000}};
    for (const auto& c : cases) {
        // The second argument is the number of disc copies the folder has to hold: one for
        // building, two when the disc is also written from it.
        const std::int64_t plain = WorkFolderNeed(c.disc, 1, c.unconverted, c.converted);
        const std::int64_t writing = WorkFolderNeed(c.disc, 2, c.unconverted, c.converted);
        // Once converted files outweigh the rest, the need is held at 0 and the second copy may
        // vanish in that limit. With 79 MB of disc and 5000 MB converted the difference says
        // nothing, so it is compared only for a positive need.
        if (plain > 0) {
            EXPECT_EQ(writing - plain, c.disc) << c.disc;
        }
        EXPECT_GE(plain, 0) << c.disc; // many converted sources need nothing, not a huge unsigned number
    }
    manager->SetShouldCreateMovieTitle(false);
    manager->SetShouldUsePhotoContent(false);
    // The disc's 42 MB and 50 more are free on any machine that runs this.
    EXPECT_TRUE(producer->HasEnoughWorkFolderSpace(false));
    EXPECT_TRUE(producer->HasEnoughWorkFolderSpaceForWriting(true));
    EXPECT_TRUE(producer->HasEnoughWorkFolderSpaceForSources());
}

// ---- Transcode fitting -------------------------------------------------------------------

TEST_F(AuthorlyTest, FittingSetsOneRateOnEveryCut)
{
    struct Case {
        std::uint32_t ms;
        int result;
        std::int32_t rate;
    } cases[] = {{3600000, 0, 8893777}, {7200000, 0, 4239333}, {10800000, 1, -1}};
    int n = 0;
    for (const Case& c : cases) {
        // Takes away the movie of the case before. If it stayed, its playing time would be added
        // to the next one's and the rates below would no longer hold.
        manager->GetStoryBoard()->DeleteChildAt(0);
        ILGlyphCut* cut = AddCut("movie" + std::to_string(n++) + ".mpg", c.ms);
        ASSERT_NE(cut, nullptr);
        // -1 marks a cut without a rate of its own, so a refused fitting can be told from one that
        // wrote something.
        cut->SetValue(-1);
        manager->SetShouldCreateMovieTitle(true);
        manager->SetShouldUsePhotoContent(false);
        LMovieFormat format;
        format.bitRate = 7620000;
        format.compressedAudio = 1;
        manager->GetStoryBoard()->SetMovieFormat(format);
        ASSERT_EQ(manager->GetStoryBoard()->GetChapterCount(), 1u);
        // Twice the playing time leaves less than half the rate, 4239333 against 8893777, because
        // part of the stream's rate is not the picture's to give. Three hours fall under the
        // minimum: the result is 1 and the cut keeps its -1.
        EXPECT_EQ(producer->FitMoviesToDisc(), c.result) << c.ms;
        EXPECT_EQ(cut->GetValue(), c.rate) << c.ms;
        producer->ClearTranscodeBitRates();
        EXPECT_EQ(cut->GetValue(), -1);
    }
}

TEST_F(AuthorlyTest, FittingRefusesMpeg1EmptyBoardsAndReadsTheMinimum)
{
    manager->SetShouldUsePhotoContent(false);
    // Must come before any cut is added: an empty board is answered with 3 and not treated as a
    // movie of length 0.
    EXPECT_EQ(producer->FitMoviesToDisc(), 3); // no movie on the board

    ILGlyphCut* cut = AddCut("movie.mpg", 3600000);
    ASSERT_NE(cut, nullptr);
    cut->SetValue(-1);
    LMovieFormat format;
    format.compressedAudio = 1;
    manager->GetStoryBoard()->SetMovieFormat(format);
    // One hour can have 8893777 bits a second, as the fitting test above shows. A minimum of
    // 9300000 lies over that, so the same movie is refused now and accepted again when the minimum
    // is back at 4000000.
    LRegistry(L("Tervane\\Discaro\\1.3\\General")).Save(L("TranscodeBitRateMinimum"), 9300000u);
    EXPECT_EQ(ReadTranscodeBitRateMinimum(), 9300000u);
    // The minimum is read again at each fitting, so the saved value takes effect on the producer
    // that is already running.
    EXPECT_EQ(producer->FitMoviesToDisc(), 1);
    EXPECT_EQ(cut->GetValue(), -1);
    LRegistry(L("Tervane\\Discaro\\1.3\\General")).Save(L("TranscodeBitRateMinimum"), 4000000u);
    EXPECT_EQ(producer->FitMoviesToDisc(), 0);

    // The MPEG-1 answer depends on the first movie on the board, so the MPEG-2 one has to go
    // before the other is added.
    manager->GetStoryBoard()->DeleteChildAt(0);
    ASSERT_TRUE(producer->SetMpeg1Mode());
    ILGlyphCut* old = AddCut("old.mpg", 3600000, VIDEO_FORMAT_MPEG1);
    ASSERT_NE(old, nullptr);
    old->SetValue(-1);
    EXPECT_EQ(producer->FitMoviesToDisc(), 2);
    EXPECT_EQ(old->GetValue(), -1);
}

// ---- Settings, modes ---------------------------------------------------------------------------

TEST_F(AuthorlyTest, MpegModesTellTheRecorderCapsules)
{
    ASSERT_TRUE(producer->SetMpeg2Mode());
    producer->ResetOrvelleMpegMode();
    // The two calls send a pair each, MPEG-1 first, and the reset repeats the current mode even
    // though nothing has changed.
    EXPECT_EQ(orvelle.calls, (std::vector<std::string>{"mpeg1 off", "mpeg2 on", "mpeg1 off", "mpeg2 on"}));
    orvelle.calls.clear();
    // Either answer is accepted. If the mode is taken, photo content is switched off and the
    // recorder is told; if it is refused, the recorder must hear nothing.
    if (producer->SetMpeg1Mode()) {
        EXPECT_FALSE(producer->ShouldUsePhotoContent());
        EXPECT_EQ(orvelle.calls, (std::vector<std::string>{"mpeg1 on", "mpeg2 off"}));
    } else {
        EXPECT_TRUE(orvelle.calls.empty());
    }
}

TEST_F(AuthorlyTest, DiscSettersRefuseOnceTheProjectHoldsContent)
{
    // Succeeds because the project is still empty, and fixes the starting state that the refused
    // calls below must leave as it is.
    ASSERT_TRUE(producer->SetVideoSystemToNTSC());
    ASSERT_NE(AddCut("movie.mpg", 5000), nullptr);
    EXPECT_FALSE(producer->SetVideoSystemToPAL());
    EXPECT_FALSE(producer->SetVideoAspectRatioToWide());
    EXPECT_FALSE(producer->SetDvdAspectRatioToWide());
    // The video system is held twice, in the singleton and in the disc model, so a refusal has to
    // leave both alone.
    EXPECT_TRUE(LUnique::GetInstance()->IsVideoSystemNTSC());
    EXPECT_EQ(manager->GetGlyphDvd()->GetSystemInformation(), 0);
    EXPECT_EQ(manager->GetGlyphDvd()->GetMenuAspectMode(), 0);

    // Changes the setting behind the producer's back. Syncing then carries it to the disc although
    // content is present, unlike the setters, and returns 1 for PAL and 0 for NTSC. The last
    // switch also leaves the singleton on NTSC for later tests.
    LUnique::GetInstance()->SetVideoSystemToPAL();
    EXPECT_EQ(producer->SyncVideoSystemWithSetting(), 1);
    EXPECT_EQ(manager->GetGlyphDvd()->GetSystemInformation(), 1);
    LUnique::GetInstance()->SetVideoSystemToNTSC();
    EXPECT_EQ(producer->SyncVideoSystemWithSetting(), 0);
}

TEST_F(AuthorlyTest, SwitchingTheMovieTitleOffStopsTheTapeConverterFirst)
{
    ASSERT_NE(AddCut("movie.mpg", 5000), nullptr);
    // Switching the title off stops the converter and empties the board. Switching it on again
    // must not stop it a second time, so the count stays at 1.
    producer->SetShouldCreateMovieTitle(false);
    EXPECT_EQ(tapeforge.aborts, 1);
    EXPECT_EQ(manager->GetStoryBoard()->GetChildCount(), 0u);
    producer->SetShouldCreateMovieTitle(true);
    EXPECT_EQ(tapeforge.aborts, 1);
}

// ---- Menu groups, commands and information objects ------------------------------------------

class AuthorlyMenuTest : public AuthorlyTest {
protected:
    // Gives the groups different page counts, 1, 2, 1 and 2, so a wrong group shows up in a count.
    AuthorlyMenuTest()
    {
        ILGlyphDvd* dvd = manager->GetGlyphDvd();
        const MenuGroupColorRecord colors;
        top = Group(dvd->CreateTopMenuGroup(colors), 1);
        chapters = Group(dvd->CreateChapterMenuGroup(colors), 2);
        for (int i = 0; i < 2; ++i) stills[i] = Group(dvd->CreateStillMenuGroup(colors), i + 1);
        // Leaves the second still group on its second page, so selecting that group must report
        // its own active page and not simply the first.
        stills[1]->SetActiveMenuIndex(1);
    }
    ILGlyphMenuGroup* top = nullptr;
    ILGlyphMenuGroup* chapters = nullptr;
    ILGlyphMenuGroup* stills[2] = {};
};

// The cases run in order on one producer and build on each other: the refused type 7 is expected
// to leave the 2 chosen just before it. Type 4 is a valid type whose group does not exist here, so
// it succeeds with the top menu group.
TEST_F(AuthorlyMenuTest, MenuGroupsAreListedInTypeOrderAndSelectionFallsBackToTheTop)
{
    const ILMenuGroupInformationSet& set = producer->GetMenuGroupInformationSet();
    ASSERT_EQ(set.GetCount(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(set.GetAt(i).GetType(), i);
    EXPECT_THROW(set.GetAt(4), std::out_of_range);
    EXPECT_EQ(producer->GetSelectedMenuGroupType(), 0);

    struct Case {
        int type;
        ILGlyph* glyph;
        int result;
        int selected;
    } cases[] = {
        {3, stills[1]->GetActiveMenu(), 0, 3},
        {1, chapters->GetActiveMenu(), 0, 1},
        {0, top->GetActiveMenu(), 0, 0},
        {4, top->GetActiveMenu(), 0, 0}, // no third still group: the top menu group
        {2, stills[0]->GetActiveMenu(), 0, 2},
        {7, nullptr, 1, 2}, // refused: the selection stays
    };
    for (const Case& c : cases) {
        producer->SelectMenuGroup(MenuGroupInformation(c.type));
        const LAuthorlyCommandResult last = log.Last();
        EXPECT_EQ(last.commandId, 21) << c.type;
        EXPECT_EQ(last.result, c.result) << c.type;
        // A null in the table means the glyph is not compared for that case.
        if (c.glyph) {
            EXPECT_EQ(last.glyph, c.glyph) << c.type;
        }
        EXPECT_EQ(producer->GetSelectedMenuGroupType(), c.selected) << c.type;
    }
    EXPECT_EQ(producer->GetMenuPageCount(), 1);
}

TEST_F(AuthorlyMenuTest, PagesOfTheSelectedGroup)
{
    producer->SelectMenuGroup(MenuGroupInformation(1));
    EXPECT_EQ(producer->GetMenuPageCount(), 2);
    producer->SelectMenu(1);
    EXPECT_EQ(log.Last().commandId, 20);
    EXPECT_EQ(log.Last().glyph, chapters->GetActiveMenu());
    EXPECT_EQ(producer->GetActiveMenuIndex(), 1);
    // Counts the pages of all groups, not only of the selected one: 6 in this fixture.
    EXPECT_EQ(producer->GetMenuCount(), 1 + 2 + 1 + 2);
}

TEST_F(AuthorlyMenuTest, TextsKeepTheirStringsAndTheirRectangles)
{
    {
        std::u16string text = u"Urlaub · Sommer";
        TextPropertyRecord record = Record(text.c_str());
        ASSERT_EQ(producer->CreateMenuText(101, 51, 40, 21, record), 0);
        // The new text has the same length, so the characters are overwritten in the same buffer.
        // A glyph that had kept the pointer would now read back as a row of x.
        text.assign(text.size(), u'x'); // the caller's strings go
    }
    const LAuthorlyCommandResult made = log.Last();
    EXPECT_EQ(made.commandId, 5);
    EXPECT_EQ(made.result, 0);
    // The result names the page that was changed, not the new text, which has to be looked up as
    // the last child of the page's selecting root.
    ASSERT_EQ(made.glyph, top->GetActiveMenu());
    ILGlyphComposite* root = top->GetActiveMenu()->GetSelectingRoot();
    ASSERT_GT(root->GetChildCount(), 0u);
    auto* text = dynamic_cast<ILGlyphEffectText*>(root->GetChildAt(root->GetChildCount() - 1));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(U(text->GetText()), "Urlaub · Sommer");

    // Left and top are the centre less half the size, truncated toward 0.
    const struct {
        int x, y, w, h;
        int left, top;
    } rects[] = {{101, 51, 40, 21, 81, 41}, {5, 3, 11, 9, 0, -1}, {0, 0, 3, 3, -1, -1}};
    for (const auto& r : rects) {
        text->SetPositionX(r.x);
        text->SetPositionY(r.y);
        text->SetWidth(r.w);
        text->SetHeight(r.h);
        // The half is truncated before it is subtracted: for 51 and a height of 21 that is 51 - 10
        // = 41, while truncating 40.5 would give 40. A result may be negative, as 3 - 9 / 2 = 3 -
        // 4 = -1 shows.
        const LRect rect = TextRectOf(*text);
        EXPECT_EQ(rect.GetRect().left, r.left) << r.x;
        EXPECT_EQ(rect.GetRect().top, r.top) << r.x;
    }
}

// A button linked to a still shows the still's caption, so editing the button's text has to reach
// the still. A button without one changes only its own text.
TEST_F(AuthorlyMenuTest, ButtonCaptionsFollowTheirStillAndFillTheRectangleList)
{
    ILGlyphStill* still = AddStill("still.jpg");
    ASSERT_NE(still, nullptr);
    ILGlyphMenu* page = top->GetActiveMenu();
    const TextPropertyRecord record = Record(u"Titel");
    page->SetMenuTitle(Box(360, 40, 200, 30), record);
    ILGlyphButton* toStill = page->CreateButtonFromFile(Box(200, 200, 100, 80), still, LString(),
                                                        Box(200, 200, 100, 80), Box(200, 260, 100, 20), record);
    ILGlyphButton* plain = page->CreateButtonFromFile(Box(400, 200, 100, 80), nullptr, LString(),
                                                      Box(400, 200, 100, 80), Box(400, 260, 100, 20), record);
    ASSERT_NE(toStill, nullptr);
    ASSERT_NE(plain, nullptr);

    producer->SetTextStringData(toStill->GetCaptionText(), L("Strand"));
    EXPECT_EQ(log.Last().commandId, 19);
    EXPECT_EQ(U(still->GetCaptionTitle()), "Strand");
    producer->SetTextStringData(plain->GetCaptionText(), L("Nur Text"));
    EXPECT_EQ(U(plain->GetCaptionText()->GetText()), "Nur Text");
    EXPECT_EQ(U(still->GetCaptionTitle()), "Strand");
    // A null text is refused with result 1 and reported without a glyph; it does not throw.
    producer->SetTextStringData(nullptr, L("x"));
    EXPECT_EQ(log.Last().result, 1);
    EXPECT_EQ(log.Last().glyph, nullptr);

    const ILMenuTextRectsListInformation& rects = producer->GetMenuTextRectsListInformation();
    ASSERT_EQ(rects.GetCount(), 3);
    // The model places texts by their top-left corner and keeps centres.
    EXPECT_EQ(rects.GetTextRect(0).GetRect().left, 360);
    EXPECT_EQ(rects.GetTextRect(0).GetRect().top, 40);
    EXPECT_EQ(rects.GetTextRect(2).GetRect().left, 400);
    // Caught by hand because the message is checked too. Index 3 equals the count, the first value
    // outside the range.
    try {
        rects.GetTextRect(3);
        ADD_FAILURE();
    } catch (const IllegalArgumentException& e) {
        EXPECT_STREQ(e.what(), "MenuTextRectsListInformation::GetTextRect");
    }
}

TEST_F(AuthorlyMenuTest, AlignmentTravelsThroughThePropertyObjects)
{
    ILGlyphMenu* page = top->GetActiveMenu();
    page->SetMenuTitle(Box(360, 40, 200, 30), Record(u"Titel"));
    // The glyph stores alignment as bits and the property objects as 0 left, 1 centre, 2 right.
    // Bits outside the three known ones are ignored, so 8 | 4 is still right, and no bit at all
    // means centre.
    const std::pair<std::uint32_t, int> cases[] = {{2, 0}, {4, 2}, {1, 1}, {8 | 4, 2}, {0, 1}};
    for (const auto& [bits, align] : cases) EXPECT_EQ(AlignmentFromBits(bits), align) << bits;

    ILGlyphEffectText* title = producer->GetMenuTitleGlyph();
    title->SetHorizontalAlign(4);
    ILTextPropertyInformation& property = producer->GetMenuTitleProperty();
    EXPECT_EQ(property.GetHorizontalAlign(), 2);
    EXPECT_EQ(property.GetFontSize(), 24);

    // Applied to another text it makes that one right-aligned too.
    producer->CreateMenuText(100, 100, 50, 20, Record(u"frei"));
    ILGlyphComposite* root = page->GetSelectingRoot();
    auto* other = dynamic_cast<ILGlyphEffectText*>(root->GetChildAt(root->GetChildCount() - 1));
    ASSERT_NE(other, nullptr);
    // The getter returns the producer's own object, which later getter calls refill. A copy keeps
    // the title's values fixed for both calls below.
    TextPropertyInformation copy = static_cast<TextPropertyInformation&>(property);
    producer->SetMenuTitleProperty(other, copy);
    EXPECT_EQ(log.Last().commandId, 16);
    // Only the three alignment bits are compared, since the value may carry others as well. The
    // call works on a free text, not just on a page's title.
    EXPECT_EQ(other->GetHorizontalAlign() & 7, 4u);
    producer->SetMenuTitleProperty(nullptr, copy);
    EXPECT_EQ(log.Last().result, 1);
}

TEST_F(AuthorlyMenuTest, MenuGettersWithoutWhatTheyReadThrow)
{
    // The page has no button yet, so there is no caption whose properties could be read.
    EXPECT_THROW(producer->GetMenuButtonCaptionProperty(), IllegalStateException);
    ILGlyphDvd* dvd = manager->GetGlyphDvd();
    dvd->RecreateMenuGroupCategories();
    EXPECT_THROW(producer->GetMenuTitleGlyph(), std::exception);
    // With the menu groups gone the title getter throws, but the rectangle list answers with an
    // empty list, so a caller can ask for it without an active menu.
    EXPECT_EQ(producer->GetMenuTextRectsListInformation().GetCount(), 0);
}

TEST_F(AuthorlyMenuTest, DvdmlThatCannotBeWrittenIsResultThree)
{
    // The folder does not exist. The failure arrives as result 3 through the observers and not as
    // an exception.
    producer->GenerateDvdml(L(scope.folder + "/no/such/folder/x.xml"));
    const LAuthorlyCommandResult last = log.Last();
    EXPECT_EQ(last.commandId, 7);
    EXPECT_EQ(last.result, 3);
    EXPECT_EQ(last.glyph, nullptr);
}

TEST_F(AuthorlyMenuTest, MusicThatIsGoneEndsTheMotionMenuRunAsAFailedItem)
{
    top->GetActiveMenu()->SetActiveBgmPath(L(scope.folder + "/gone.wav"));
    EXPECT_NO_THROW(producer->CreateMenus());
    // The results are read only after this call. Before it returns the worker may still be
    // reporting, and the last result could be missed.
    producer->CancelCreateMenus(); // returns once the creator's worker ended
    std::vector<int> kinds;
    for (const auto& r : log.Results())
        if (r.commandId == 22) kinds.push_back(r.result);
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.back(), 7);
    // The failed item must end the run once; a second 7 would tell observers of an end they have
    // already handled.
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 7), 1);
}

TEST_F(AuthorlyMenuTest, CancellingTheMenuVideosReportsNine)
{
    // A moving background: the page is encoded frame by frame over its
    // 15 seconds, long enough to be cancelled while it runs.
    KeelformFakes::VideoSpec video;
    video.duration = 20000;
    // 20000 * 30 / 1001 = 599 frames, and the clip outlasts the 15 seconds of the page.
    video.frameCount = 599;
    const LFile clip = scope.Video("clip.mpg", video);
    ASSERT_EQ(producer->CreateMenuBackGroundMaterial(360, 240, 720, 480, clip), 0);
    ASSERT_TRUE(top->GetActiveMenu()->IsMotionMenu());
    const auto kinds = [&] {
        std::vector<int> found;
        for (const auto& r : log.Results())
            if (r.commandId == 22) found.push_back(r.result);
        return found;
    };
    producer->CreateMenus();
    // Waits up to 60 seconds for the first report, so that the cancellation meets a run that has
    // really begun.
    for (int i = 0; i < 600 && kinds().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_FALSE(kinds().empty());
    EXPECT_EQ(kinds().front(), 4);
    producer->CancelCreateMenus();
    const std::vector<int> all = kinds();
    ASSERT_EQ(all.back(), 9);
    // The encoder and the cancelling call both see the end, but observers must hear of it once, as
    // the last report.
    EXPECT_EQ(std::count(all.begin(), all.end(), 9), 1);
}

TEST(AuthorlyInformation, EmptySetsAndFreshObjects)
{
    MenuGroupInformationSet set;
    EXPECT_EQ(set.GetCount(), 0);
    EXPECT_THROW(set.GetAt(0), std::out_of_range);
    // A negative index must be refused as well and not be turned into a huge unsigned one that
    // happens to fail.
    EXPECT_THROW(set.GetAt(-1), std::out_of_range);
    MenuTextRectsListInformation rects;
    EXPECT_THROW(rects.GetTextRect(0), IllegalArgumentException);
    rects.Add(LRect(1, 2, 3, 4));
    rects.Add(LRect(5, 6, 7, 8));
    EXPECT_EQ(rects.GetTextRect(rects.GetCount() - 1).GetRect().left, 5);
    TextPropertyInformation empty;
    // An unset font face is an empty string that can be read, while an unset text is a null
    // pointer that callers have to test for.
    EXPECT_EQ(std::u16string(empty.GetSingleByteFontFace()), u"");
    EXPECT_EQ(empty.GetText(), nullptr);
}

// ---- Slide show ---------------------------------------------------------------------------------

TEST_F(AuthorlyTest, SlideShowSettingsAreWrittenBackInOneStep)
{
    ILGlyphSlideShow* show = manager->GetGlyphSlideShow();
    show->SetUseBgm(false);
    show->SetCalculateFromBgm();
    ILSlideShowInformation& info = producer->GetSlideShowInformation();
    // Here 0 is a marker, not a duration. Written back unchanged it must keep the mode at 1, or
    // every slide would last no time.
    EXPECT_EQ(info.GetPlayTime(), 0); // durations follow the music
    EXPECT_TRUE(U(info.GetBgmFile()).empty());
    producer->ReflectSlideShowInformation();
    EXPECT_EQ(show->GetCalculateMode(), 1);
    // A successful write-back ends the edit, so a second one has nothing to write. Callers fetch a
    // new object for each edit and drop the old reference.
    EXPECT_THROW(producer->ReflectSlideShowInformation(), IllegalStateException);

    ILSlideShowInformation& edit = producer->GetSlideShowInformation();
    // Any real duration takes the show out of the follow-the-music mode, which is why the mode is
    // 0 afterwards.
    edit.SetPlayTime(7000);
    edit.SetTransition(3);
    edit.SetBgmFile(L(scope.folder + "/gone.wav")); // not used while the music is off
    producer->ReflectSlideShowInformation();
    EXPECT_EQ(show->GetCalculateMode(), 0);
    EXPECT_EQ(show->GetPlayTime(), 7000u);
    EXPECT_EQ(show->GetTransition(), 3);
    EXPECT_EQ(show->GetBgmCount(), 0u);

    // Music that is gone: the write-back stops there, the object stays,
    // and no file appears at the path.
    ILSlideShowInformation& music = producer->GetSlideShowInformation();
    music.SetUseBgm(true);
    music.SetBgmFile(L(scope.folder + "/gone.wav"));
    EXPECT_THROW(producer->ReflectSlideShowInformation(), FileErrorException);
    EXPECT_FALSE(std::filesystem::exists(scope.folder + "/gone.wav"));
    // The failed write-back kept the object, so the same reference can be corrected and written
    // again. With the music off, the missing file no longer matters.
    music.SetUseBgm(false);
    producer->ReflectSlideShowInformation();
    EXPECT_FALSE(show->IsUseBgm());
}

TEST_F(AuthorlyTest, SlideShowNoticesBecomeCommandEight)
{
    // Built over the producer's own observable, so what it sends ends up in the log although no
    // slide show is running.
    GenerateSlideShowObserver observer(static_cast<AuthorlyObservable&>(Controller().getObservable()));
    const struct {
        std::int32_t kind, value;
        int result, progress; // -1: nothing sent
    } cases[] = {{0, 0, 10, 0},  {1, 40, 11, 40}, {2, 0, 12, 100}, {3, 60, 15, 60},
                 {4, 20, 13, 20}, {5, 30, 14, 30}, {6, 10, 13, 10}, {7, 10, -1, -1}};
    for (const auto& c : cases) {
        const std::size_t before = log.Results().size();
        SlideShowGenerateStatus status{c.kind, c.value};
        // Each notice gives at most one report. Kind 2 reports 100 although its value is 0, kinds
        // 4 and 6 both become result 13, and the unknown kind 7 is dropped.
        observer.update(nullptr, &status);
        const auto results = log.Results();
        if (c.result < 0) {
            EXPECT_EQ(results.size(), before) << c.kind;
            continue;
        }
        ASSERT_EQ(results.size(), before + 1) << c.kind;
        EXPECT_EQ(results.back().commandId, 8);
        EXPECT_EQ(results.back().result, c.result) << c.kind;
        EXPECT_EQ(results.back().progress, c.progress) << c.kind;
    }
}

TEST_F(AuthorlyTest, SlideShowWithoutStillsFailsAtOnce)
{
    // Attached before the start, because a show without stills fails inside the starting call; the
    // result can be read without waiting.
    producer->AttachSlideShowObserver();
    producer->GenerateSlideShow();
    producer->DetachSlideShowObserver();
    const auto results = log.Results();
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.back().commandId, 8);
    EXPECT_EQ(results.back().result, 13);
    EXPECT_EQ(results.back().progress, 0);
}

// ---- Motion-menu progress -------------------------------------------------------------------------

class AuthorlyMotionTest : public AuthorlyMenuTest {
protected:
    void Menu(int state)
    {
        LMotionryResult result(LMotionryResult::CREATE, state);
        // Converted to LCommandResult first, the type a receiver casts the void pointer back to.
        // The result lives on the stack, so the observer must be done with it when the call
        // returns.
        observer.update(nullptr, static_cast<LCommandResult*>(&result));
    }
    void Conversion(std::int32_t state)
    {
        LFileConversionResult result(state, 0, 0, LFileConversionResult::KIND_MEDIA);
        observer.update(nullptr, static_cast<LCommandResult*>(&result));
    }
    std::vector<int> Kinds()
    {
        std::vector<int> kinds;
        for (const auto& r : log.Results())
            if (r.commandId == 22) kinds.push_back(r.result);
        return kinds;
    }
    // The counts are set before the observer is attached, so no notice can arrive while the totals
    // are still those of an earlier run.
    void Attach(int media, int menus)
    {
        observer.SetMediaDataCount(media, menus);
        manager->AddObserver(&observer);
    }
    MenuCreateObserver observer{static_cast<AuthorlyObservable&>(Controller().getObservable()), Controller()};
};

// Reaching the total is not enough to finish: as long as a menu lacks its image, the total is
// raised along with the count. Completion needs both conditions.
TEST_F(AuthorlyMotionTest, RunCompletesOnceEveryItemEndedAndEveryMenuHasItsImage)
{
    Attach(0, 3);
    Menu(LMotionryResult::ENCODER_READY);
    Conversion(LFileConversionResult::STARTED);
    Menu(LMotionryResult::DONE); // the command's own report
    Menu(LMotionryResult::FRAME);
    for (int i = 0; i < 6; ++i) Menu(LMotionryResult::COMPLETED);
    // No menu has its image yet: the run stays open, and grows.
    EXPECT_EQ(Kinds(), (std::vector<int>{4, 5, 5, 5, 5, 5, 5, 5}));
    const LAuthorlyCommandResult last = log.Last();
    EXPECT_EQ(last.count, 6);
    EXPECT_EQ(last.total, 6);
    EXPECT_EQ(last.progress, 100);
    EXPECT_EQ(last.glyph, nullptr);

    const LFile image = scope.File("menu.m2v");
    ILGlyphDvd* dvd = manager->GetGlyphDvd();
    for (std::uint32_t i = 0; i < dvd->GetMenuCount(); ++i) dvd->GetMenuAt(i)->SetMenuImage(image, 15000);
    Conversion(LFileConversionResult::FINISHED);
    ASSERT_EQ(Kinds().back(), 6);
    EXPECT_EQ(log.Last().count, 7);
    EXPECT_EQ(log.Last().total, 7);
    const std::size_t reports = log.Results().size();
    // This helper calls the observer directly, not through the manager's list, so the silence
    // shows that the observer itself takes nothing more after its end.
    Conversion(LFileConversionResult::FINISHED); // detached: nothing more
    EXPECT_EQ(log.Results().size(), reports);
}

TEST_F(AuthorlyMotionTest, FailuresAndCancellationsEndTheRun)
{
    const struct {
        bool menu;
        int state;
        int result;
    } cases[] = {
        {true, LMotionryResult::CANCELLED, 9},       {true, LMotionryResult::FAILED, 8},
        {true, LMotionryResult::OUT_OF_MEMORY, 7},   {true, LMotionryResult::NO_MENU, 7},
        {false, LFileConversionResult::ABORTED, 9},  {false, LFileConversionResult::FAILED, 7},
    };
    // One observer serves all cases: attaching again with new counts has to reopen it after the
    // previous end. The two sources are told apart, as a failed menu gives 8 and a failed
    // conversion 7.
    for (const auto& c : cases) {
        Attach(1, 1);
        if (c.menu)
            Menu(c.state);
        else
            Conversion(c.state);
        const std::size_t reports = log.Results().size();
        EXPECT_EQ(log.Last().result, c.result) << c.state;
        Menu(LMotionryResult::COMPLETED);
        EXPECT_EQ(log.Results().size(), reports) << c.state;
    }
}

TEST_F(AuthorlyMotionTest, TwoReportingThreadsLoseNoCount)
{
    const LFile image = scope.File("menu.m2v");
    ILGlyphDvd* dvd = manager->GetGlyphDvd();
    // With every menu image in place beforehand, only the count decides when the run completes.
    for (std::uint32_t i = 0; i < dvd->GetMenuCount(); ++i) dvd->GetMenuAt(i)->SetMenuImage(image, 15000);
    constexpr int each = 2000;
    Attach(each, 0); // total 2 × each: both threads' ends
    std::thread creator([&] {
        for (int i = 0; i < each; ++i) Menu(LMotionryResult::COMPLETED);
    });
    std::thread queue([&] {
        for (int i = 0; i < each; ++i) Conversion(LFileConversionResult::FINISHED);
    });
    creator.join();
    queue.join();
    const auto kinds = Kinds();
    ASSERT_EQ(kinds.size(), static_cast<std::size_t>(2 * each));
    // Every notice must give its own report, 4000 in all. A lost increment would leave the count
    // below the total and no 6 at all; a race at the end could produce two.
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 6), 1);
    // Also checks the order: the report logged last carries the highest count. If counting and
    // sending were not done as one step, a thread could be overtaken in between and log a lower
    // count last.
    EXPECT_EQ(log.Last().count, 2 * each);
}

} // namespace
