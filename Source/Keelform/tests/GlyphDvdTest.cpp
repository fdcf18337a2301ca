/*
 * Checks the disc's menu tree root, its intro movie and the clip copies made for the jump root.
 * Most tests build a small tree of top, chapter and still groups, fill it through FilledPage, then
 * compare counts, running indexes, modified flags or a visitor's log with hand-worked values.
 * Defaults come from the LUnique singleton and the clip folder from the registry, so both are
 * state shared between tests. DiscSettings and JumpRootFixture put that state back afterwards. The
 * jump root tests work on real files in a temporary folder and, for the shipped clips, run
 * ffprobe.
 */
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/testing/Commands.h"
#include "Keelform/testing/FakeMaterials.h"
#include "Keelform/GlyphAttack.h"
#include "Keelform/GlyphButton.h"
#include "Keelform/GlyphDvd.h"
#include "Keelform/GlyphFactory.h"
#include "Keelform/GlyphVideo.h"
#include "Keelform/GlyphMenu.h"
#include "Keelform/GlyphMenuGroup.h"
#include "Utility/LRegistry.h"
#include "Utility/LUnique.h"
#include "MenuTestSupport.h"

using namespace Varnis;
using namespace MenuTests;
using KeelformFakes::FakeMaterialsScope;
using KeelformFakes::Utf16;
using KeelformFakes::Utf8;

namespace {

// Zero rectangle for buttons whose position plays no part in a check.
const LGlyphCoordinate kNowhere = Coordinate(0, 0, 0, 0);

// A page with a title, a button, the three navigation buttons and a free
// text, all named after the page.
GlyphMenu* FilledPage(ILGlyphMenuGroup& group, const std::string& name)
{
    // CreateMenu hands back the interface, but the title, button and text calls below go to the
    // concrete class. The group keeps the page, so callers use the pointer without deleting it.
    // The order of the calls below matters: PageVisit lists title, button, next, prev, ret and
    // free text in that same sequence.
    auto* page = dynamic_cast<GlyphMenu*>(group.CreateMenu(LString(), LString(), 0, 0));
    // Widens char by char, which is right for plain ASCII names such as "top1" but would garble
    // multi-byte text.
    const std::u16string n(name.begin(), name.end());
    const std::u16string title = n + u".title", button = n + u".button", free = n + u".free";
    page->SetMenuTitle(Coordinate(0, 0, 100, 20), FullRecord(title.c_str()));
    page->CreateButton(kNowhere, nullptr, nullptr, kNowhere, kNowhere, FullRecord(button.c_str()));
    page->CreateNextPageButton(kNowhere, nullptr, kNowhere, kNowhere, FullRecord(u"next"));
    page->CreatePreviousPageButton(kNowhere, nullptr, kNowhere, kNowhere, FullRecord(u"prev"));
    page->CreateReturnButton(kNowhere, nullptr, kNowhere, kNowhere, FullRecord(u"ret"));
    page->AddMenuText(CreateGlyphEffectText(0, 0, 5, 5, 0, FullRecord(free.c_str())));
    return page;
}

// The log a visitor should leave for one page from FilledPage. A button brackets its own label
// with "button" and "/button", while title and free text stand alone. For "top1" the log starts
// "menu", "text:top1.title", "button", "text:top1.button". A piece added to FilledPage has to be
// added here at the same place.
std::vector<std::string> PageVisit(const std::string& name)
{
    return {"menu",
            "text:" + name + ".title",
            "button",
            "text:" + name + ".button",
            "/button",
            "button",
            "text:next",
            "/button",
            "button",
            "text:prev",
            "/button",
            "button",
            "text:ret",
            "/button",
            "text:" + name + ".free",
            "/menu"};
}

// Restores the disc settings the tests change.
class DiscSettings {
public:
    // Writes fixed values (NTSC, normal aspect, start at the top menu) instead of saved ones, so
    // later tests start from these whatever was set before. As a destructor it also runs when a
    // failed ASSERT leaves the test early.
    ~DiscSettings()
    {
        LUnique* settings = LUnique::GetInstance();
        settings->SetVideoSystemToNTSC();
        settings->SetVideoAspectRatioToNormal();
        settings->SetTopMenuStart(true);
    }
};

} // namespace

// Runs once with the NTSC set of settings and once with the PAL set. Fields that follow the
// settings are written as pal ? x : y; the others must come out equal in both rounds.
TEST(GlyphDvd, NewRootTakesTheSettingsAndStartsUnmodified)
{
    DiscSettings restore;
    LUnique* settings = LUnique::GetInstance();
    for (bool pal : {false, true}) {
        SCOPED_TRACE(pal);
        if (pal) {
            settings->SetVideoSystemToPAL();
            settings->SetVideoAspectRatioToWide();
            settings->SetTopMenuStart(false);
        } else {
            settings->SetVideoSystemToNTSC();
            settings->SetVideoAspectRatioToNormal();
            settings->SetTopMenuStart(true);
        }
        // Built inside the loop, after the settings are changed, because the root picks them up at
        // construction. A root made before the loop would show the same system in both rounds.
        GlyphDvd dvd;
        EXPECT_EQ(1, dvd.GetVideoCodec());
        EXPECT_EQ(1, dvd.GetLanguageCode());
        EXPECT_EQ(0, dvd.GetMenuAspect());
        EXPECT_EQ(pal ? 1 : 0, dvd.GetSystemInformation());
        EXPECT_EQ(pal ? 1 : 0, dvd.GetResolution());
        EXPECT_EQ(720, dvd.GetResolutionSize().cx);
        // The height follows the system, 480 lines for NTSC and 576 for PAL, while the width stays
        // 720.
        EXPECT_EQ(pal ? 576 : 480, dvd.GetResolutionSize().cy);
        EXPECT_EQ(pal ? 576 : 480, dvd.GetContentAspectRatio().cy);
        EXPECT_EQ(pal ? 1 : 0, dvd.GetMenuAspectMode());
        EXPECT_EQ(pal ? 1 : 0, dvd.GetContentAspect());
        EXPECT_EQ(!pal, dvd.IsTopMenuStart());
        EXPECT_EQ(7620000u, dvd.GetDiscParameters().videoBitRate);
        EXPECT_EQ(0u, dvd.GetDiscParameters().reserved);
        EXPECT_EQ(4300u, dvd.GetDiscParameters().capacity);
        EXPECT_EQ(nullptr, dvd.GetTopMenuGroup());
        EXPECT_EQ(nullptr, dvd.GetStartGlyph());
        EXPECT_EQ(0u, dvd.GetMenuCount());
        EXPECT_EQ(0u, dvd.GetChildCount());
        // Taking over the settings must not count as an edit, or a new project would look changed
        // before the user touched it.
        EXPECT_FALSE(dvd.IsTreeModified());
        // With no top group, asking for its active menu throws, whereas GetTopMenuGroup above
        // answers null.
        EXPECT_THROW(dvd.GetTopActiveMenu(), ArrayIndexOutOfBoundsException);
    }
}

TEST(GlyphDvd, EditingSettersMarkOnlyChanges)
{
    GlyphDvd dvd;
    // The initial system comes from the shared settings, so it is set to 0 first. Otherwise the
    // change to 1 below might be no change and leave the flag clear.
    dvd.SetSystemInformation(0);
    dvd.ClearModified();
    dvd.SetSystemInformation(1);
    EXPECT_TRUE(dvd.IsModified());
    EXPECT_EQ(1, dvd.GetResolution());
    EXPECT_EQ(576, dvd.GetResolutionSize().cy);
    dvd.ClearModified();
    // These calls repeat the current values: the system was just set to 1, codec 1, language 1 and
    // aspect 0 are what a new root has, and the last two setters are fed from their own getters.
    // None may mark the root.
    dvd.SetSystemInformation(1);
    dvd.SetVideoCodec(1);
    dvd.SetLanguageCode(1);
    dvd.SetMenuAspect(0);
    dvd.SetMenuAspectMode(dvd.GetMenuAspectMode());
    dvd.SetTopMenuStart(dvd.IsTopMenuStart());
    // Invalidating the categories raises a flag of its own and leaves the modified flag alone, as
    // the next two checks show.
    dvd.InvalidateMenuGroupCategories();
    EXPECT_FALSE(dvd.IsModified());
    EXPECT_TRUE(dvd.AreMenuGroupCategoriesInvalid());
    dvd.SetLanguageCode(3);
    EXPECT_TRUE(dvd.IsModified());
    dvd.SetSystemInformation(0);
    EXPECT_EQ(480, dvd.GetResolutionSize().cy);

    dvd.ClearModified();
    // Adding a group changes the tree below the root and not the root itself, so a caller asking
    // whether to save needs IsTreeModified. ClearModified clears the whole tree, which the last
    // check confirms.
    dvd.CreateStillMenuGroup(MenuGroupColorRecord());
    EXPECT_FALSE(dvd.IsModified()); // the root's own list is untouched
    EXPECT_TRUE(dvd.IsTreeModified());
    dvd.ClearModified();
    EXPECT_FALSE(dvd.IsTreeModified());
}

TEST(GlyphDvd, RunningMenuIndexGoesTopChapterStill)
{
    GlyphDvd dvd;
    ILGlyphMenuGroup* top = dvd.CreateTopMenuGroup(MenuGroupColorRecord());
    ILGlyphMenuGroup* chapter = dvd.CreateChapterMenuGroup(MenuGroupColorRecord());
    // Just the two top pages get a music path, so CountPagesWithBgm gives 2 of 5 pages. Running
    // indexes 0 and 1 are the top pages, 2 to 4 the chapter pages.
    for (int i = 0; i < 2; ++i) top->CreateMenu(LString(), LString(u"/m.pcm"), 0, 0);
    for (int i = 0; i < 3; ++i) chapter->CreateMenu(LString(), LString(), 0, 0);
    EXPECT_EQ(5u, dvd.GetMenuCount());
    EXPECT_EQ(2u, dvd.CountPagesWithBgm());
    // Index 2 skips the two top pages and lands on chapter page 2 - 2 = 0.
    EXPECT_EQ(dynamic_cast<GlyphMenuGroup*>(chapter)->GetMenuAt(0), dvd.GetMenuAt(2));
    // 5 is one past the last page at this point. The same index becomes valid once the still group
    // below adds a sixth page.
    try {
        dvd.GetMenuAt(5);
        FAIL() << "no exception";
    } catch (const NoSuchElementException& e) {
        EXPECT_STREQ("GlyphDvd::GetMenuAt", e.what());
    }
    ILGlyphMenuGroup* still = dvd.CreateStillMenuGroup(MenuGroupColorRecord());
    still->CreateMenu(LString(), LString(), 0, 0);
    // Still pages follow top and chapter pages: 2 + 3 = 5 is the first still page, and the earlier
    // indexes do not move.
    EXPECT_EQ(dynamic_cast<GlyphMenuGroup*>(still)->GetMenuAt(0), dvd.GetMenuAt(5));
    EXPECT_EQ(1u, dvd.GetChapterMenuGroupCount());
    EXPECT_EQ(1u, dvd.GetStillMenuGroupCount());
    EXPECT_EQ(chapter, dvd.GetChapterMenuGroupAt(0));
    EXPECT_EQ(still, dvd.GetStillMenuGroupAt(0));
    EXPECT_THROW(dvd.GetStillMenuGroupAt(1), ArrayIndexOutOfBoundsException);
    // With no page chosen, the active menu of a group is its first page, hence indexes 0, 2 and 5.
    // The casts bring both sides to one interface type so that the pointers can be compared.
    EXPECT_EQ(dvd.GetMenuAt(0), dynamic_cast<ILGlyphMenu*>(dvd.GetTopActiveMenu()));
    EXPECT_EQ(dvd.GetMenuAt(2), dynamic_cast<ILGlyphMenu*>(dvd.GetChapterActiveMenu()));
    EXPECT_EQ(dvd.GetMenuAt(5), dynamic_cast<ILGlyphMenu*>(dvd.GetStillActiveMenuAt(0)));

    // Intros: the still group's comes after the chapter group's.
    dynamic_cast<GlyphMenuGroup*>(still)->SetAttack(LString(u"/s.mpg"), LString(u"/s.pcm"));
    // Set after the still group's intro, yet it must be found at index 0: the order comes from the
    // group's category and not from the order of the calls. Its music path is empty, so two intros
    // give one piece of music.
    dynamic_cast<GlyphMenuGroup*>(chapter)->SetAttack(LString(u"/c.mpg"), LString());
    EXPECT_EQ(2u, dvd.CountAttacks());
    EXPECT_EQ(1u, dvd.CountAttackMusic());
    EXPECT_EQ(chapter->GetAttack(), dvd.GetAttackMovieAt(0));
    EXPECT_EQ(still->GetAttack(), dvd.GetAttackMovieAt(1));
    EXPECT_THROW(dvd.GetAttackMovieAt(2), NoSuchElementException);
}

// The groups are created as chapter, still, top on purpose, so the expected order cannot come from
// creation order. The visit goes top, still, chapter, which differs from the running page index,
// where chapter pages come before still pages.
TEST(GlyphDvd, VisitorSeesTopStillChapterInDocumentOrder)
{
    GlyphDvd dvd;
    FilledPage(*dvd.CreateChapterMenuGroup(MenuGroupColorRecord()), "chapter");
    FilledPage(*dvd.CreateStillMenuGroup(MenuGroupColorRecord()), "still");
    ILGlyphMenuGroup* top = dvd.CreateTopMenuGroup(MenuGroupColorRecord());
    FilledPage(*top, "top1");
    FilledPage(*top, "top2");
    RecordingVisitor visitor;
    dvd.Accept(visitor);
    std::vector<std::string> expected = {"dvd", "group"};
    // Both top pages lie in one group, so no group mark separates them.
    for (const char* page : {"top1", "top2"}) {
        const auto visit = PageVisit(page);
        expected.insert(expected.end(), visit.begin(), visit.end());
    }
    for (const char* page : {"still", "chapter"}) {
        // Closes the group before this one and opens the next. The last group is therefore still
        // open after the loop and gets its "/group" below.
        expected.push_back("/group");
        expected.push_back("group");
        const auto visit = PageVisit(page);
        expected.insert(expected.end(), visit.begin(), visit.end());
    }
    expected.push_back("/group");
    expected.push_back("/dvd");
    EXPECT_EQ(expected, visitor.log);
}

TEST(GlyphDvd, ReturnTargetsReachChapterAndStillPagesOnly)
{
    GlyphDvd dvd;
    ILGlyphMenuGroup* top = dvd.CreateTopMenuGroup(MenuGroupColorRecord());
    GlyphMenu* topPage = FilledPage(*top, "t");
    GlyphMenu* chapterPage = FilledPage(*dvd.CreateChapterMenuGroup(MenuGroupColorRecord()), "c");
    GlyphMenu* stillPage = FilledPage(*dvd.CreateStillMenuGroup(MenuGroupColorRecord()), "s");
    // Gives chapter and still pages a way back to the top menu. A top page is already there, so
    // its return button keeps a null target.
    dvd.SetReturnTarget(top);
    EXPECT_EQ(nullptr, topPage->GetReturnButton()->GetJumpTarget());
    EXPECT_EQ(top, dynamic_cast<ILGlyphMenuGroup*>(chapterPage->GetReturnButton()->GetJumpTarget()));
    EXPECT_EQ(top, dynamic_cast<ILGlyphMenuGroup*>(stillPage->GetReturnButton()->GetJumpTarget()));
}

TEST(GlyphDvd, RecreatedCategoriesAreEmptyAndSettingsStay)
{
    GlyphDvd dvd;
    dvd.SetVideoCodec(0);
    dvd.SetSystemInformation(1);
    dvd.SetLanguageCode(4);
    ILGlyphMenuGroup* top = dvd.CreateTopMenuGroup(MenuGroupColorRecord());
    top->CreateMenu(LString(), LString(), 0, 0);
    // The start glyph now points into the menus that are about to be destroyed. Recreating the
    // categories has to clear it, or it would dangle.
    dvd.SetStartGlyph(top);
    // Invalidating destroys nothing yet: the top group is still there to receive the slide show
    // button below. The menus go when the categories are recreated, which also clears this flag.
    dvd.InvalidateMenuGroupCategories();
    EXPECT_FALSE(dvd.HasSlideShowButton());
    dvd.SetSlideShowButton();
    EXPECT_TRUE(dvd.HasSlideShowButton());
    dvd.RecreateMenuGroupCategories();
    EXPECT_FALSE(dvd.HasSlideShowButton()); // the top menu that had it is gone
    EXPECT_EQ(nullptr, dvd.GetTopMenuGroup());
    EXPECT_EQ(nullptr, dvd.GetStartGlyph()); // it went with the old menus
    EXPECT_EQ(0u, dvd.GetMenuCount());
    EXPECT_FALSE(dvd.AreMenuGroupCategoriesInvalid());
    // Codec, system and language belong to the root and not to its menus, so they survive with the
    // values set at the start.
    EXPECT_EQ(0, dvd.GetVideoCodec());
    EXPECT_EQ(1, dvd.GetSystemInformation());
    EXPECT_EQ(4, dvd.GetLanguageCode());

    GlyphButton story(nullptr); // a start glyph outside the menus stays
    dvd.SetStartGlyph(&story);
    dvd.RecreateMenuGroupCategories();
    EXPECT_EQ(&story, dvd.GetStartGlyph());
}

// ---- Intro movie --------------------------------------------------------------

TEST(GlyphAttack, NothingToDoWithoutPaths)
{
    FakeMaterialsScope scope;
    GlyphAttack attack(LString(), LString(), SIZE{720, 480});
    EXPECT_FALSE(attack.HasMovie());
    // With both paths empty, starting and aborting make no material and queue no task, so callers
    // need not test HasMovie first.
    attack.StartConvertingImage();
    attack.AbortConvertingImage();
    EXPECT_EQ(nullptr, attack.GetVideo());
    EXPECT_EQ(nullptr, attack.GetBgm());
    EXPECT_TRUE(scope.Queue().Records().empty());
}

TEST(GlyphAttack, VideoIsMadeOnceMusicEveryTime)
{
    FakeMaterialsScope scope(false);
    const LFile movie = scope.Video("intro.mpg");
    const LFile music = scope.File("intro.pcm");
    // Registers the file as audio with the fake cache, which is where the music is looked up.
    scope.cache.AddAudio(music);
    GlyphAttack attack(movie.GetPathName(), music.GetPathName(), SIZE{720, 576});
    attack.StartConvertingImage();
    ILGlyphVideo* video = attack.GetVideo();
    ASSERT_NE(nullptr, video);
    // 360 is half the width of 720, so the position is the centre of the picture and not its left
    // edge. The height is the full 576.
    EXPECT_EQ(360, video->GetPositionX());
    EXPECT_EQ(576, video->GetHeight());
    EXPECT_TRUE(dynamic_cast<GlyphVideo*>(video)->IsPrepackage());
    ASSERT_NE(nullptr, attack.GetBgm());
    // A second start keeps the video object, so pointers held to it stay valid, but it queues a
    // conversion again for both video and music.
    attack.StartConvertingImage();
    EXPECT_EQ(video, attack.GetVideo());
    int videoTasks = 0, audioTasks = 0;
    for (const auto& task : scope.Queue().Records()) {
        if (task.type == KeelformFakes::TaskRecord::VIDEO) {
            ++videoTasks;
            EXPECT_EQ(VIDEO_FORMAT_MPEG2_VIDEO, task.to);
        }
        if (task.type == KeelformFakes::TaskRecord::AUDIO) {
            ++audioTasks;
            EXPECT_EQ(AUDIO_FORMAT_PCM, task.to);
        }
    }
    // Two starts with one video and one music task apiece give two of both, although there is one
    // video object.
    EXPECT_EQ(2, videoTasks);
    EXPECT_EQ(2, audioTasks);
    attack.AbortConvertingImage();
    scope.Queue().StopConversion();
}

TEST(GlyphAttack, StillPictureGivesNoVideoAndMissingMusicThrowsWithoutMakingAFile)
{
    FakeMaterialsScope scope;
    const LFile picture = scope.Picture("intro.png");
    const std::string missing = scope.folder + "/missing.pcm";
    GlyphAttack attack(picture.GetPathName(), Utf16(missing), SIZE{720, 480});
    // The picture is opened before the music fails. The exception must release what was made by
    // then, which the count of living materials below checks.
    EXPECT_THROW(attack.StartConvertingImage(), NullPointerException);
    EXPECT_EQ(nullptr, attack.GetVideo());
    EXPECT_EQ(0, scope.cache.alive.load()); // the picture made on the way is gone
    // Opening a missing file for reading must not leave an empty one on disk.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// ---- Jump root ----------------------------------------------------------------

namespace {

// Gives the test its own work and clip folders inside the scope's temporary folder. Both paths
// live in process-wide or stored settings, so TearDown has to undo them for later tests.
class JumpRootFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must be read before the next line overwrites it. The folder itself is created
        // afterwards, as the copies and WorkFiles need it to exist.
        m_previousWork = LUnique::GetInstance()->GetWorkFolder().GetPath();
        LUnique::GetInstance()->SetWorkFolder(LFolder(Utf16(scope.folder + "/work")));
        std::filesystem::create_directories(scope.folder + "/work");
        SetClipFolder(scope.folder + "/clips");
    }
    void TearDown() override
    {
        // Resets the setting to empty and not to an earlier value. The scope is a member, so its
        // folder still exists while this runs.
        SetClipFolder("");
        LUnique::GetInstance()->SetWorkFolder(LFolder(m_previousWork));
    }
    static void SetClipFolder(const std::string& folder)
    {
        LRegistry registry{LString(u"Tervane\\Discaro\\1.3\\General")};
        // A failed ASSERT in this helper leaves just the helper, and the test goes on with the old
        // setting while the failure is recorded.
        ASSERT_TRUE(registry.Save(LString(u"DvdJumpRootFolderPath"), Utf16(folder)));
    }
    // The two files differ in content, so a test can tell from the bytes which clip was copied.
    void InstallClips()
    {
        std::filesystem::create_directories(scope.folder + "/clips");
        TestSupport::WriteFile(scope.folder + "/clips/JumpRoot43NTSC.m2v", "ntsc clip");
        TestSupport::WriteFile(scope.folder + "/clips/JumpRoot43PAL.m2v", "pal clip");
    }
    // "JR", six hexadecimal digits, ".m2v".
    static bool IsJumpRootCopyName(const std::string& name)
    {
        // Length 2 + 6 + 4 = 12, as in "JR00a1f3.m2v". The size test comes first, so the two
        // comparisons cannot run past the end.
        if (name.size() != 12 || name.compare(0, 2, "JR") != 0 || name.compare(8, 4, ".m2v") != 0) return false;
        // Scanning from index 2, the first character that is not a hexadecimal digit must be the
        // dot at index 8. Capital letters fail.
        return name.find_first_not_of("0123456789abcdef", 2) == 8;
    }
    // Returns names by value, so a snapshot stays usable after the files are gone. Throws if the
    // work folder does not exist.
    std::set<std::string> WorkFiles() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(scope.folder + "/work"))
            names.insert(entry.path().filename().string());
        return names;
    }
    static std::string Content(const LFile* file) { return TestSupport::ReadFile(Utf8(file->GetPathName())); }

    FakeMaterialsScope scope;
    LString m_previousWork;
};

} // namespace

TEST_F(JumpRootFixture, CopiesAppearInTheWorkFolderAndGoWithTheJumpRoot)
{
    InstallClips();
    std::set<std::string> first;
    {
        // The inner block ends the root's life before the last check, which expects its copies to
        // be deleted with it.
        GlyphDvd dvd;
        dvd.SetSystemInformation(0);
        LFile* ntsc = dvd.RecreateJumpRoot();
        ASSERT_NE(nullptr, ntsc);
        EXPECT_EQ("ntsc clip", Content(ntsc));
        EXPECT_FALSE(ntsc->IsReadOnly());
        first = WorkFiles();
        // Clips for both systems are copied, whichever one is selected. The returned file is the
        // one for the current system.
        ASSERT_EQ(2u, first.size());
        for (const std::string& file : first) EXPECT_TRUE(IsJumpRootCopyName(file)) << file;
        EXPECT_EQ(1u, first.count(Utf8(ntsc->GetFileName())));

        dvd.SetSystemInformation(1);
        LFile* pal = dvd.RecreateJumpRoot();
        EXPECT_EQ("pal clip", Content(pal));
        // Two files with no name in common with the first two: the old pair was deleted and new
        // names were drawn. The first pointer should not be used from here on.
        const std::set<std::string> second = WorkFiles();
        ASSERT_EQ(2u, second.size());
        for (const std::string& file : second) EXPECT_EQ(0u, first.count(file)) << file;
    }
    EXPECT_TRUE(WorkFiles().empty());
}

TEST_F(JumpRootFixture, ShippedClipsAreTheFirstPlayMovieOfEachSystem)
{
    // The video manager's menu cell plays frames 0 to 449 (NTSC) or 0 to 375
    // (PAL) of the clip; a DVD GOP holds at most 18 or 15 pictures.
    const struct {
        std::int32_t system;
        const char* stream; // format, codec, profile, width, height, aspect, frame rate
        // Counts are last frame + 1: 0 to 449 gives 450, and 0 to 375 gives 376.
        int frames;
        std::size_t longestGop;
    } cases[] = {
        {0, "mpegvideo mpeg2video Main 720 480 4:3 30000/1001", 450, 18},
        {1, "mpegvideo mpeg2video Main 720 576 4:3 25/1", 376, 15},
    };
    // Points at the real clips instead of the small text files of the other tests.
    SetClipFolder(DISCARO_JUMPROOT_FOLDER);
    GlyphDvd dvd;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system);
        dvd.SetSystemInformation(c.system);
        LFile* clip = dvd.RecreateJumpRoot();
        ASSERT_NE(nullptr, clip);
        const std::string path = Utf8(clip->GetPathName());
        // Prints bare values, one per line, for the video stream alone. The paths are put in
        // single quotes when appended.
        const std::string probe = "ffprobe -v error -select_streams v -of default=nw=1:nk=1 ";
        std::string stream = TestSupport::Capture(probe + "-show_entries format=format_name '" + path + "'");
        // ffprobe prints fields in its own order and not in the order asked for, so the expected
        // text has the aspect ratio before the frame rate.
        stream += TestSupport::Capture(probe +
                                       "-show_entries stream=codec_name,profile,width,height,r_frame_rate,"
                                       "display_aspect_ratio '" +
                                       path + "'");
        std::replace(stream.begin(), stream.end(), '\n', ' ');
        EXPECT_EQ(c.stream, TestSupport::Trim(stream));
        std::string pictures = TestSupport::Capture(probe + "-show_entries frame=pict_type '" + path + "'");
        // One letter per picture remains, as in "IBBPBB", so the string's length is the number of
        // frames and an index is a picture number.
        pictures.erase(std::remove(pictures.begin(), pictures.end(), '\n'), pictures.end());
        EXPECT_EQ(c.frames, static_cast<int>(pictures.size()));
        ASSERT_FALSE(pictures.empty());
        EXPECT_EQ('I', pictures[0]);
        for (std::size_t at = 0; at < pictures.size();) {
            const std::size_t next = pictures.find('I', at + 1);
            EXPECT_LE(std::min(next, pictures.size()) - at, c.longestGop) << "GOP at picture " << at;
            at = next == std::string::npos ? pictures.size() : next;
        }
    }
}

TEST_F(JumpRootFixture, MissingInstalledClipIsReportedAndNotCreated)
{
    std::filesystem::create_directories(scope.folder + "/clips");
    // InstallClips is not used here because it would write both clips. Since both are copied on
    // each recreation, the missing PAL clip alone makes the call fail.
    TestSupport::WriteFile(scope.folder + "/clips/JumpRoot43NTSC.m2v", "ntsc clip"); // no PAL clip
    GlyphDvd dvd;
    try {
        dvd.RecreateJumpRoot();
        FAIL() << "no exception";
    } catch (const FileOpenErrorException& e) {
        EXPECT_STREQ("JumpRoot::copyToWorkFolder", e.what());
    }
    EXPECT_FALSE(std::filesystem::exists(scope.folder + "/clips/JumpRoot43PAL.m2v"));
    EXPECT_TRUE(WorkFiles().empty()); // the NTSC copy went too

    SetClipFolder(""); // no setting: nothing installed
    // The constructor itself does the copying, so the failure shows without a root.
    EXPECT_THROW(JumpRoot(), FileOpenErrorException);
}
