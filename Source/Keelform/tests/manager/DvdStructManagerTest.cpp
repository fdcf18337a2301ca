// The structure manager through its factory, over the fake materials: its
// defaults, flags, quality and MPEG-mode rules, clearing, and the relay of
// the conversion queue's and the image-sources creator's reports to its
// observers.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "Utility/Exceptions.h"
#include "Keelform/GlyphButton.h"
#include "Keelform/GlyphCut.h"
#include "Keelform/GlyphDvd.h"
#include "Keelform/GlyphEffectText.h"
#include "Keelform/GlyphPicture.h"
#include "Keelform/ILGlyphCut.h"
#include "Keelform/ILGlyphDvd.h"
#include "Keelform/ILGlyphMenuGroup.h"
#include "Keelform/testing/ManagerTestSupport.h"
#include "Keelform/tests/MenuTestSupport.h"
#include "Pfsrc/SKObservable.h"
#include "Pfsrc/SKThread.h"

using namespace ManagerTests;

namespace {

// ---- Defaults, flags and quality ----------------------------------------------

TEST(DvdStructManager, NewManagerReportsTheDefaults)
{
    // ManagerFixture builds the manager in its default constructor; ManagerFixture(false) leaves
    // that to a later Make(), so a test can first change what the constructor will meet.
    ManagerFixture f;
    ILDvdStructManager& m = f.Manager();
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_FALSE(m.IsModified());
    EXPECT_FALSE(m.IsMpeg1Mode());
    EXPECT_TRUE(m.ShouldCreateMovieTitle());
    EXPECT_TRUE(m.ShouldCreateSlideShow());
    EXPECT_TRUE(m.ShouldCreateStillTitle());
    EXPECT_FALSE(m.ShouldCopyOriginalImage());
    EXPECT_FALSE(m.ShouldUsePhotoContent());
    EXPECT_EQ(m.GetMovieQuality(), 0);
    EXPECT_EQ(m.GetDiscCapacity(), 4300);
    EXPECT_FALSE(m.WillCreateMovieTitle());
    EXPECT_FALSE(m.WillCreateSlideShow());
    EXPECT_FALSE(m.WillCreateStillTitle());
    EXPECT_FALSE(m.ReservedQuery(&m));

    // These are ASSERTs because the pointers are dereferenced below; a null has to end the test
    // here instead of crashing it.
    ASSERT_NE(m.GetGlyphDvd(), nullptr);
    ASSERT_NE(m.GetGlyphStillList(), nullptr);
    ASSERT_NE(m.GetGlyphSlideShow(), nullptr);
    ASSERT_NE(m.GetStoryBoard(), nullptr);
    ASSERT_NE(m.GetMovieTrash(), nullptr);
    EXPECT_NE(m.GetStoryBoard(), m.GetMovieTrash());
    EXPECT_EQ(m.GetStoryBoard()->GetChildCount(), 0u);
    EXPECT_EQ(m.GetMovieTrash()->GetChildCount(), 0u);
    // Building the manager initializes the still services exactly once. Clear counts separately,
    // as a reset, in the test of the cleared state.
    EXPECT_EQ(f.stills.factory.counters.initializations.load(), 1);
    // Quality 0 is applied to the story board at construction.
    EXPECT_EQ(m.GetStoryBoard()->GetMovieFormat().bitRate, HIGH_RATE);
    // The story board's video format is 0 while it holds no cut. Tests further down read 6 after
    // an MPEG-2 cut and 4 after an MPEG-1 cut.
    EXPECT_EQ(m.GetStoryBoard()->GetVideoFormat(), 0);
    EXPECT_EQ(m.GetTotalDvdImageSourceSize(), 0u);
    EXPECT_EQ(m.GetMaxEstimatedMovieSize(), 0u);
}

TEST(DvdStructManager, FlagSettersMarkTheProjectOnlyWhenTheValueChanges)
{
    // Pointers to members let one loop drive each setter with its getter. The initial value must
    // equal the default of a new manager, because the loop's first call relies on being no change
    // at all.
    struct Case {
        const char* name;
        void (ILDvdStructManager::*set)(bool);
        bool (ILDvdStructManager::*get)();
        bool initial;
    };
    const Case cases[] = {
        {"slide show", &ILDvdStructManager::SetShouldCreateSlideShow, &ILDvdStructManager::ShouldCreateSlideShow, true},
        {"still title", &ILDvdStructManager::SetShouldCreateStillTitle, &ILDvdStructManager::ShouldCreateStillTitle,
         true},
        {"copy original", &ILDvdStructManager::SetShouldCopyOriginalImage, &ILDvdStructManager::ShouldCopyOriginalImage,
         false},
        {"movie title", &ILDvdStructManager::SetShouldCreateMovieTitle, &ILDvdStructManager::ShouldCreateMovieTitle,
         true},
    };
    ManagerFixture f;
    ILDvdStructManager& m = f.Manager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (m.*c.set)(c.initial);
        // Storing the value already held must leave the project clean; a setter that marked it
        // without comparing would fail here.
        EXPECT_FALSE(m.IsModified());
        (m.*c.set)(!c.initial);
        EXPECT_EQ((m.*c.get)(), !c.initial);
        EXPECT_TRUE(m.IsModified());
        // The mark is cleared before the way back, so the next check can be met by the second
        // change alone and not by what the first one left.
        m.ClearModified();
        (m.*c.set)(c.initial);
        EXPECT_TRUE(m.IsModified());
        // The cases share one manager, so each has to hand it on unmarked and with its flag at the
        // initial value.
        m.ClearModified();
    }
}

TEST(DvdStructManager, MovieQualityWritesTheSettingsRateOnce)
{
    struct Case {
        int quality;
        std::uint32_t rate;
    };
    // The order matters. A new manager already holds quality 0, so a leading 0 would be no change
    // and the first IsModified check would fail; it comes last, after 7. Quality 7 has no rate of
    // its own: the number is stored as given and the story board gets rate 0.
    const Case cases[] = {{1, NORMAL_RATE}, {2, LONG_TIME_RATE}, {7, 0}, {0, HIGH_RATE}};
    ManagerFixture f;
    ILDvdStructManager& m = f.Manager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        m.SetMovieQuality(c.quality);
        EXPECT_TRUE(m.IsModified());
        EXPECT_EQ(m.GetMovieQuality(), c.quality);
        EXPECT_EQ(m.GetStoryBoard()->GetMovieFormat().bitRate, c.rate);
        m.ClearModified();
        // The same quality again changes nothing, not even a rate written
        // behind the manager's back.
        LMovieFormat changed = m.GetStoryBoard()->GetMovieFormat();
        changed.bitRate = 1;
        // Writing the format straight to the list must not mark the project either, or the
        // IsModified check below would fail whatever SetMovieQuality did.
        m.GetStoryBoard()->SetMovieFormat(changed);
        m.SetMovieQuality(c.quality);
        EXPECT_FALSE(m.IsModified());
        EXPECT_EQ(m.GetStoryBoard()->GetMovieFormat().bitRate, 1u);
    }
}

TEST(DvdStructManager, AGlyphEditAfterClearModifiedShowsThroughTheTree)
{
    ManagerFixture f;
    ILDvdStructManager& m = f.Manager();
    // A changed flag gives ClearModified a mark of the manager's own to remove, apart from the
    // marks of the glyphs below it.
    m.SetShouldCopyOriginalImage(true);
    m.ClearModified();
    EXPECT_FALSE(m.IsModified());
    ILGlyphDvd* dvd = m.GetGlyphDvd();
    // Picking whichever of 0 and 1 is not held makes this a real change without relying on the
    // default. The manager is not told of it, so IsModified has to find the change in the glyphs.
    dvd->SetSystemInformation(dvd->GetSystemInformation() == 0 ? 1 : 0);
    EXPECT_TRUE(m.IsModified());
    m.ClearModified();
    EXPECT_FALSE(m.IsModified());
    // A change deep in a menu-group category counts too.
    dvd->CreateTopMenuGroup(MenuGroupColorRecord{});
    EXPECT_TRUE(m.IsModified());
}

TEST(DvdStructManager, PhotoContentAndStills)
{
    ManagerFixture f;
    ILDvdStructManager& m = f.Manager();
    // Without stills the flag is stored and the answer is false.
    EXPECT_FALSE(m.SetShouldUsePhotoContent(true));
    // The setter's answer and the stored flag are two things: the call above answers false, yet
    // the flag is now true and the project is marked.
    EXPECT_TRUE(m.ShouldUsePhotoContent());
    EXPECT_TRUE(m.IsModified());
    EXPECT_TRUE(m.IsEmpty());

    f.AddStill();
    // The flag stored before there were stills takes effect as soon as one is added; nobody has to
    // set it again.
    EXPECT_TRUE(m.WillCreateSlideShow());
    EXPECT_TRUE(m.WillCreateStillTitle());
    EXPECT_FALSE(m.IsEmpty());
    // With stills, photo content fixes the project to MPEG-2.
    EXPECT_TRUE(m.SetShouldUsePhotoContent(true));
    EXPECT_FALSE(m.SetMpeg1Mode());
    EXPECT_FALSE(m.IsMpeg1Mode());

    // With the slide show off, the still title alone keeps the project from being empty.
    m.SetShouldCreateSlideShow(false);
    EXPECT_FALSE(m.WillCreateSlideShow());
    EXPECT_TRUE(m.WillCreateStillTitle());
    // The still is left in its list, but with photo content off nothing would be made from it.
    // IsEmpty therefore judges what the project would create, not whether its lists hold anything.
    m.SetShouldUsePhotoContent(false);
    EXPECT_FALSE(m.WillCreateStillTitle());
    EXPECT_TRUE(m.IsEmpty());
}

TEST(DvdStructManager, Mpeg1ModeRefusesPhotoContentAndMpeg2)
{
    ManagerFixture f;
    ILDvdStructManager& m = f.Manager();
    // A still by itself does not count as photo content, because that flag is still at its default
    // of false. MPEG-1 is therefore open to the project in the next call.
    f.AddStill();
    EXPECT_TRUE(m.SetMpeg1Mode()); // empty project: no photo content yet
    EXPECT_TRUE(m.IsMpeg1Mode());
    EXPECT_TRUE(m.SetMpeg1Mode()); // already MPEG-1
    // There is no cut on the story board, and the switch back is refused all the same. The mode a
    // project has taken is kept, and the call says so by its answer.
    EXPECT_FALSE(m.SetMpeg2Mode());
    EXPECT_TRUE(m.IsMpeg1Mode());
    m.ClearModified();
    // True does not mean that the flag was stored. With a still present the call answers true, but
    // in MPEG-1 mode the flag stays false and the project unmarked, so a caller has to read
    // ShouldUsePhotoContent to know.
    EXPECT_TRUE(m.SetShouldUsePhotoContent(true));
    EXPECT_FALSE(m.ShouldUsePhotoContent());
    EXPECT_FALSE(m.IsModified());
}

TEST(DvdStructManager, Mpeg1ModeIsRefusedForAProjectWithAnMpeg2Cut)
{
    ManagerFixture f;
    ILDvdStructManager& m = f.Manager();
    // AddCut without a clip description makes an MPEG-2 movie. It leaves the mode as it was, but
    // its presence is what makes SetMpeg1Mode refuse.
    ASSERT_NE(f.AddCut("mpeg2.mpg"), nullptr);
    EXPECT_FALSE(m.IsMpeg1Mode());
    EXPECT_FALSE(m.SetMpeg1Mode());
    EXPECT_FALSE(m.IsMpeg1Mode());
    EXPECT_TRUE(m.SetMpeg2Mode());
    EXPECT_EQ(m.GetStoryBoard()->GetVideoFormat(), 6);
}

TEST(DvdStructManager, UpdateMpegModeFollowsTheStoryBoard)
{
    ManagerFixture f;
    ILDvdStructManager& m = f.Manager();
    ASSERT_NE(f.AddCut("mpeg1.mpg", Clip(5000, VIDEO_FORMAT_MPEG1)), nullptr);
    // The first cut of an empty project decides the mode: nothing here calls SetMpeg1Mode, yet the
    // MPEG-1 clip has switched it.
    ASSERT_TRUE(m.IsMpeg1Mode());
    EXPECT_EQ(m.GetStoryBoard()->GetVideoFormat(), 4);
    m.UpdateMpegMode();
    EXPECT_TRUE(m.IsMpeg1Mode());

    // Once the story board holds no MPEG-1 movie any more the project goes
    // back to MPEG-2.
    f.StoryBoard().DeleteAllChildren();
    // The cuts were deleted through the list itself and not through the manager, so the test asks
    // for the mode to be worked out again.
    m.UpdateMpegMode();
    EXPECT_FALSE(m.IsMpeg1Mode());
}

TEST(DvdStructManager, SwitchingTheMovieTitleOffEmptiesStoryBoardAndTrash)
{
    ManagerFixture f;
    ILDvdStructManager& m = f.Manager();
    ASSERT_NE(f.AddCut("a.mpg"), nullptr);
    ASSERT_NE(f.AddCut("b.mpg"), nullptr);
    // RemoveCut takes no index but works on the selection. With one of the two cuts selected, one
    // stays on the story board and one lands in the trash, which gives the switch below something
    // to empty in both lists.
    f.StoryBoard().GetCut(0)->SetSelected(true);
    ASSERT_TRUE(m.RemoveCut());
    ASSERT_EQ(m.GetStoryBoard()->GetChildCount(), 1u);
    ASSERT_EQ(m.GetMovieTrash()->GetChildCount(), 1u);
    EXPECT_TRUE(m.WillCreateMovieTitle());
    // The count is taken just before the switch because earlier steps may have aborted conversions
    // too. The check below therefore asks for growth and not for a fixed number.
    const int abortsBefore = f.Queue().aborts.load();

    m.SetShouldCreateMovieTitle(false);
    EXPECT_FALSE(m.ShouldCreateMovieTitle());
    EXPECT_EQ(m.GetStoryBoard()->GetChildCount(), 0u);
    EXPECT_EQ(m.GetMovieTrash()->GetChildCount(), 0u);
    EXPECT_GT(f.Queue().aborts.load(), abortsBefore);
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_TRUE(m.IsModified());
}

TEST(DvdStructManager, SwitchingTheMovieTitleOnWithPhotoContentFixesMpeg2)
{
    ManagerFixture f;
    ILDvdStructManager& m = f.Manager();
    // The title goes off first, so that switching it on below is a real change; setting a value
    // already held would do nothing.
    m.SetShouldCreateMovieTitle(false);
    f.AddStill();
    m.SetShouldUsePhotoContent(true);
    m.SetShouldCreateMovieTitle(true);
    EXPECT_FALSE(m.SetMpeg1Mode());
}

TEST(DvdStructManager, StartGlyphIsTheTopMenuOrTheStoryBoard)
{
    ManagerFixture f;
    ILDvdStructManager& m = f.Manager();
    ILGlyphDvd* dvd = m.GetGlyphDvd();
    ILGlyphMenuGroup* top = dvd->CreateTopMenuGroup(MenuGroupColorRecord{});
    ASSERT_NE(top, nullptr);

    // False asks for the movie to start the disc, but the request can be met only once the story
    // board has a cut.
    dvd->SetTopMenuStart(false);
    m.UpdateStartGlyph(); // no movie title: the top menu stays
    EXPECT_EQ(dvd->GetStartGlyph(), static_cast<ILGlyph*>(top));

    ASSERT_NE(f.AddCut("a.mpg"), nullptr);
    // The start glyph is worked out in UpdateStartGlyph from the flag and the story board, so the
    // test calls it after each change before reading the result.
    m.UpdateStartGlyph();
    EXPECT_EQ(dvd->GetStartGlyph(), static_cast<ILGlyph*>(m.GetStoryBoard()));

    dvd->SetTopMenuStart(true);
    m.UpdateStartGlyph();
    EXPECT_EQ(dvd->GetStartGlyph(), static_cast<ILGlyph*>(top));
}

TEST(DvdStructManager, ClearReturnsToTheNewStateWithTheSameObjects)
{
    ManagerFixture f;
    ILDvdStructManager& m = f.Manager();
    // The pointers are taken before Clear to compare them afterwards. Code that holds the disc,
    // the lists or the slide show may keep its pointer across a Clear; what those objects
    // contained is gone.
    ILGlyphDvd* dvd = m.GetGlyphDvd();
    ILGlyphCutList* storyBoard = m.GetStoryBoard();
    ILGlyphStillList* stills = m.GetGlyphStillList();
    ILGlyphSlideShow* slideShow = m.GetGlyphSlideShow();
    // Everything from here to Clear moves the project away from its new state: the mode, the
    // lists, the menu, two flags and the quality. A value left at its default would prove nothing
    // about Clear.
    ASSERT_NE(f.AddCut("mpeg1.mpg", Clip(5000, VIDEO_FORMAT_MPEG1)), nullptr);
    f.AddStill();
    dvd->CreateTopMenuGroup(MenuGroupColorRecord{});
    m.SetShouldCreateSlideShow(false);
    m.SetShouldCopyOriginalImage(true);
    m.SetMovieQuality(2);

    m.Clear();
    EXPECT_EQ(m.GetGlyphDvd(), dvd);
    EXPECT_EQ(m.GetStoryBoard(), storyBoard);
    EXPECT_EQ(m.GetGlyphStillList(), stills);
    EXPECT_EQ(m.GetGlyphSlideShow(), slideShow);
    EXPECT_EQ(storyBoard->GetChildCount(), 0u);
    EXPECT_EQ(stills->GetChildCount(), 0u);
    EXPECT_EQ(dvd->GetTopMenuGroup(), nullptr);
    // The still services are reset once and keep their objects, which is why the still list and
    // slide show pointers above still match.
    EXPECT_EQ(f.stills.factory.counters.resets.load(), 1);
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_FALSE(m.IsModified());
    EXPECT_FALSE(m.IsMpeg1Mode());
    EXPECT_TRUE(m.ShouldCreateSlideShow());
    EXPECT_FALSE(m.ShouldCopyOriginalImage());
    EXPECT_EQ(m.GetMovieQuality(), 0);
    EXPECT_EQ(storyBoard->GetMovieFormat().bitRate, HIGH_RATE);
}

// ---- Model operations -------------------------------------------------------------

TEST(DvdStructManager, SelectGlyphAtSelectsTheHitGlyphAndKeepsEarlierSelections)
{
    ManagerFixture f;
    ILDvdStructManager& m = f.Manager();
    GlyphComposite root;
    auto* left = new Glyph;
    auto* right = new Glyph;
    // The position is the glyph's centre: 50 with a width of 100 covers x from 0 to 100, and the
    // right glyph at 250 covers 200 to 300. The point (260, 40) is inside the right one and (10,
    // 10) inside the left one.
    SetGlyphCoordinate(left, 50, 50, 100, 100, 0);
    SetGlyphCoordinate(right, 250, 50, 100, 100, 0);
    root.AddLastChild(left);
    root.AddLastChild(right);

    EXPECT_EQ(m.SelectGlyphAt(&root, POINT{260, 40}), static_cast<ILGlyph*>(right));
    EXPECT_EQ(m.SelectGlyphAt(&root, POINT{10, 10}), static_cast<ILGlyph*>(left));
    EXPECT_TRUE(left->IsSelected());
    EXPECT_TRUE(right->IsSelected());
    // x = 170 lies in the gap between 100 and 200, so no glyph is hit and the answer is null.
    EXPECT_EQ(m.SelectGlyphAt(&root, POINT{170, 50}), nullptr);
    EXPECT_EQ(m.SelectGlyphAt(nullptr, POINT{10, 10}), nullptr);
}

TEST(DvdStructManager, OperationsOnMissingGlyphsAnswerNullOrFalse)
{
    ManagerFixture f;
    ILDvdStructManager& m = f.Manager();
    TextPropertyRecord record;
    EXPECT_EQ(m.SetTextProperty(nullptr, &record), nullptr);
    EXPECT_EQ(m.SetButtonThumbnail(nullptr, nullptr), nullptr);
    EXPECT_FALSE(m.SetSuperChapterTitle(nullptr, LString(u"Day 1")));
}

TEST(DvdStructManager, SuperChapterTitleIsTheCutsCaption)
{
    ManagerFixture f;
    ILDvdStructManager& m = f.Manager();
    ILGlyphCut* cut = f.AddCut("a.mpg");
    ASSERT_NE(cut, nullptr);
    ASSERT_TRUE(m.SetSuperChapterTitle(cut, LString(u"Day 1")));
    EXPECT_EQ(Utf8(cut->GetCaptionTitle()), "Day 1");
}

TEST(DvdStructManager, TextPropertiesAndThumbnailsChangeTheModelsGlyphs)
{
    ManagerFixture f;
    ILDvdStructManager& m = f.Manager();
    ILGlyphMenuGroup* group = m.GetGlyphDvd()->CreateTopMenuGroup(MenuGroupColorRecord{});
    ASSERT_NE(group->CreateMenu(LString(), LString(), 0, 0), nullptr);
    const LFile thumbnail = f.scope.Picture("thumb.png");
    ILGlyphButton* button =
        group->CreateButton(100, 100, 80, 60, thumbnail, 100, 150, 80, 20, MenuTests::FullRecord(u"old"), nullptr);
    ASSERT_NE(button, nullptr);

    ILGlyphEffectText* caption = button->GetCaptionText();
    const TextPropertyRecord record = MenuTests::FullRecord(u"new");
    // Success is reported by returning the glyph that was passed in; a null record, like a null
    // glyph, gives null.
    EXPECT_EQ(m.SetTextProperty(caption, &record), static_cast<ILGlyph*>(caption));
    EXPECT_EQ(Utf8(caption->GetText()), "new");
    EXPECT_EQ(m.SetTextProperty(caption, nullptr), nullptr);

    GlyphPicture* picture = CreateGlyphPicture(0, 0, 80, 60, 0, thumbnail);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(m.SetButtonThumbnail(button, picture), button);
    // The button holds the very picture it was given, not a copy, since the pointers are compared.
    // The null call below is refused and must leave this picture in place.
    EXPECT_EQ(dynamic_cast<GlyphButton*>(button)->GetThumbnail(), static_cast<GlyphMaterial*>(picture));
    EXPECT_EQ(m.SetButtonThumbnail(button, nullptr), nullptr);
    EXPECT_EQ(dynamic_cast<GlyphButton*>(button)->GetThumbnail(), static_cast<GlyphMaterial*>(picture));
}

TEST(DvdStructManager, UnsupportedVideosOfTheDiscAreConvertedToTheStoryBoardsFormat)
{
    ManagerFixture f;
    ILDvdStructManager& m = f.Manager();
    ILGlyphMenuGroup* group = m.GetGlyphDvd()->CreateTopMenuGroup(MenuGroupColorRecord{});
    ASSERT_NE(group->CreateMenu(LString(), LString(), 0, 0), nullptr);
    VideoSpec other = Clip(5000, VIDEO_FORMAT_KIND2);
    ASSERT_NE(group->CreateMenuBackGroundMaterial(360, 240, 720, 480, f.scope.Video("background.avi", other)), nullptr);

    // Without a cut there is no target format: nothing is queued.
    m.ConvertUnsupportedVideos();
    // Waiting comes before reading the records; otherwise an empty list could merely mean that the
    // queue had not got to the task yet.
    m.WaitForConversions();
    EXPECT_TRUE(f.Queue().Records().empty());

    ASSERT_NE(f.AddCut("movie.mpg"), nullptr);
    m.ConvertUnsupportedVideos();
    m.WaitForConversions();
    const auto records = f.Queue().Records();
    // One record covers both calls and the added cut: the movie is already in the target format,
    // so the menu background alone is converted. The target is the cut's MPEG-2 format at the rate
    // of quality 0.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].type, TaskRecord::VIDEO);
    EXPECT_NE(records[0].file.find("background.avi"), std::string::npos);
    EXPECT_EQ(records[0].from, VIDEO_FORMAT_KIND2);
    EXPECT_EQ(records[0].to, VIDEO_FORMAT_MPEG2_PS);
    EXPECT_EQ(records[0].bitRate, HIGH_RATE);
}

TEST(DvdStructManager, FileQueriesOfAMissingFileAnswerNoVideo)
{
    ManagerFixture f;
    ILDvdStructManager& m = f.Manager();
    const LFile missing(Utf16(f.scope.folder + "/missing.mpg"));
    EXPECT_EQ(m.GetVideoFormatOfFile(missing), VIDEO_FORMAT_UNKNOWN);
    // Wide and normal are both false here, as are NTSC and PAL below, so a caller must not take
    // one as the negation of the other.
    EXPECT_FALSE(m.IsWideVideoFile(missing));
    EXPECT_FALSE(m.IsNormalVideoFile(missing));
    EXPECT_FALSE(m.IsNtscVideoFile(missing));
    EXPECT_FALSE(m.IsPalVideoFile(missing));
}

TEST(DvdStructManager, StillListEncodingAndMaterialCacheGoToTheirServices)
{
    ManagerFixture f;
    ILDvdStructManager& m = f.Manager();
    m.EncodeStillListToMpeg();
    EXPECT_EQ(f.stills.factory.counters.encodings.load(), 1);
    // The cache may have been cleared before this point, so the call is measured against a count
    // taken here.
    const int clears = f.scope.cache.clears.load();
    m.ClearMaterialCache();
    EXPECT_EQ(f.scope.cache.clears.load(), clears + 1);
}

// ---- Construction failures ----------------------------------------------------------

TEST(DvdStructManager, AMissingStillListOrSlideShowFailsConstruction)
{
    for (int failing = 0; failing < 2; ++failing) {
        SCOPED_TRACE(failing == 0 ? "still list" : "slide show");
        // The manager is left unbuilt so that the failure can be switched on before Make runs the
        // constructor.
        ManagerFixture f(false);
        (failing == 0 ? f.stills.factory.failStillList : f.stills.factory.failSlideShow) = true;
        try {
            f.Make();
            ADD_FAILURE() << "no exception";
        } catch (const OutOfMemoryException& e) {
            EXPECT_STREQ(e.what(), "DvdStructManager::DvdStructManager");
        }
        // Nothing of the failed manager stays attached to the queue.
        Convertible::AddNoConversionTask();
        // The task has to run to its end before the count is read. Its report would go to an
        // observer that the failed constructor had left registered, and that object no longer
        // exists.
        Convertible::WaitForConversion();
        EXPECT_EQ(f.Queue().failedTasks.load(), 0);
    }
}

TEST(DvdStructManager, ConversionOperationsWithoutAQueueAnswerZero)
{
    ManagerFixture f;
    ILDvdStructManager& m = f.Manager();
    m.StopConversions();
    // With a queue present the restart answers 1; the same call answers 0 further down, once the
    // queue is gone.
    EXPECT_EQ(m.StartConversions(), 1);
    // Another owner took the queue away: the manager neither waits nor
    // fails, and still ends cleanly.
    Convertible::DeleteManager();
    EXPECT_EQ(m.StopConversions(), 0);
    EXPECT_EQ(m.StartConversions(), 0);
    m.WaitForConversions();
    m.AbortConversions();
}

// ---- Relay ------------------------------------------------------------------------------

// Records every report it gets; safe to be called from several threads.
class RecordingObserver : public SKObserver {
public:
    struct Report {
        // Source and argument are kept as addresses to compare. The event's type is copied during
        // the update, because nothing here keeps the event alive afterwards.
        SKObservable* source;
        void* argument;
        int thread;
        int eventType;
    };
    void update(SKObservable* source, void* argument) override
    {
        int type = -1;
        // The cast is valid only if the argument really is a ConversionEvent. An observer that may
        // also get other reports must have readsEvents off; its types then stay -1.
        if (readsEvents && argument) type = static_cast<ConversionEvent*>(argument)->type;
        std::lock_guard<std::mutex> lock(m_lock);
        m_reports.push_back({source, argument, SKThread::currentThreadId(), type});
    }
    std::vector<Report> Reports()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The list is returned as a copy made under the lock, so a test can go through it while
        // further reports arrive.
        return m_reports;
    }

    // This is read without the lock, so it has to be set before the observer is added.
    bool readsEvents = true;

private:
    std::mutex m_lock;
    std::vector<Report> m_reports;
};

TEST(DvdStructManager, QueueReportsReachTheObserversWithTheSameArgumentOnTheQueueThread)
{
    ManagerFixture f;
    ILDvdStructManager& m = f.Manager();
    RecordingObserver observer;
    RecordingObserver direct; // sees what the queue itself sends
    m.AddObserver(&observer);
    f.Queue().AddCutObserver(&direct);

    Convertible::AddNoConversionTask();
    Convertible::AddPrepackageTask(f.scope.File("menu.mpg"), true);
    m.WaitForConversions();

    const auto relayed = observer.Reports();
    const auto sent = direct.Reports();
    // Both sizes are asserted because the loop below indexes the two lists side by side.
    ASSERT_EQ(relayed.size(), 2u);
    ASSERT_EQ(sent.size(), 2u);
    for (std::size_t i = 0; i < relayed.size(); ++i) {
        EXPECT_EQ(relayed[i].argument, sent[i].argument);
        // The relay is a direct call on the queue's worker thread and is not handed over to the
        // thread that added the observer. An observer must therefore guard whatever it shares with
        // other threads.
        EXPECT_EQ(relayed[i].thread, f.Queue().WorkerThreadId());
        EXPECT_NE(relayed[i].thread, SKThread::currentThreadId());
        // The source is the manager's own list, not the queue.
        EXPECT_NE(relayed[i].source, nullptr);
        EXPECT_NE(relayed[i].source, sent[i].source);
    }
    EXPECT_EQ(relayed[0].eventType, TaskRecord::NO_CONVERSION);
    EXPECT_EQ(relayed[1].eventType, TaskRecord::PREPACKAGE);

    // A removed observer hears nothing more; the manager's own operations
    // report nothing.
    m.RemoveObserver(&observer);
    Convertible::AddNoConversionTask();
    m.SetMovieQuality(1);
    m.WaitForConversions();
    EXPECT_EQ(observer.Reports().size(), 2u);
    // The local observers are destroyed before the fixture, which was declared first, so the queue
    // must forget this one while it still exists.
    f.Queue().RemoveCutObserver(&direct);
}

// Observers hear a report in the order they were added, also after one of
// them went and came back.
TEST(DvdStructManager, ObserversAreCalledInTheOrderTheyWereAdded)
{
    ManagerFixture f;
    ILDvdStructManager& m = f.Manager();
    std::mutex lock;
    std::vector<int> calls;
    class Numbered : public SKObserver {
    public:
        // A local class cannot use the test's local variables, so the lock and the call list are
        // passed in by reference.
        Numbered(int number, std::mutex& lock, std::vector<int>& calls) : m_number(number), m_lock(lock), m_calls(calls)
        { }
        void update(SKObservable*, void*) override
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_calls.push_back(m_number);
        }

    private:
        int m_number;
        std::mutex& m_lock;
        std::vector<int>& m_calls;
    };
    Numbered first(1, lock, calls), second(2, lock, calls), third(3, lock, calls);
    m.AddObserver(&first);
    m.AddObserver(&second);
    m.AddObserver(&third);
    Convertible::AddNoConversionTask();
    m.WaitForConversions();
    // Adding an observer again puts it at the end and not in its old place. The first task gives
    // 1, 2, 3 and the second 2, 3, 1.
    m.RemoveObserver(&first);
    m.AddObserver(&first);
    Convertible::AddNoConversionTask();
    m.WaitForConversions();
    m.RemoveObserver(&first);
    m.RemoveObserver(&second);
    m.RemoveObserver(&third);
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3, 2, 3, 1}));
}

// An image-sources creator whose Start has several worker threads report at
// once through the manager, as the conversion processor's workers do.
class ThreadedCreator : public DvdImageSourcesCreator {
public:
    static constexpr int WORKERS = 4;
    static constexpr int REPORTS = 200;

    explicit ThreadedCreator(ILDvdStructManager& manager) : m_manager(manager) { }
    // Destroying a std::thread that is still joinable ends the program, so the workers are joined
    // even if nobody called End.
    ~ThreadedCreator() override { End(); }
    int Prepare() override { return WORKERS; }
    bool Start() override
    {
        for (int w = 0; w < WORKERS; ++w)
            m_workers.emplace_back([this, w] {
                // Each report passes the address of an element of its own, which gives 4 * 200 =
                // 800 distinct arguments. The address identifies the report; the stored zeros are
                // never used.
                for (int r = 0; r < REPORTS; ++r) RelayToDvdStructObservers(m_manager, &reports[w][r]);
            });
        return true;
    }
    void Abort() override { }
    int End() override
    {
        for (std::thread& t : m_workers) t.join();
        // Clearing the joined threads makes a second End harmless, as when the destructor follows
        // an explicit call.
        m_workers.clear();
        return 0;
    }

    int reports[WORKERS][REPORTS] = {};
    // The factory is a plain function with no test object to report to, so it leaves the new
    // creator here for the test to find.
    static inline ThreadedCreator* last = nullptr;
    static DvdImageSourcesCreator* Create(ILDvdStructManager& manager, GlyphCutList&)
    {
        return last = new ThreadedCreator(manager);
    }

private:
    ILDvdStructManager& m_manager;
    std::vector<std::thread> m_workers;
};

TEST(DvdStructManager, ReportsFromSeveralThreadsAreAllDeliveredWhileObserversComeAndGo)
{
    ManagerFixture f(false);
    // The factory has to be in place before Make, since the manager gets its creator while it is
    // built. The previous one goes back right after, so managers made later are not affected.
    const auto previous = DvdImageSourcesCreator::SetFactory(&ThreadedCreator::Create);
    f.Make();
    DvdImageSourcesCreator::SetFactory(previous);
    ILDvdStructManager& m = f.Manager();
    ASSERT_NE(ThreadedCreator::last, nullptr);
    ThreadedCreator& creator = *ThreadedCreator::last;

    RecordingObserver steady;
    steady.readsEvents = false; // creator reports are no queue events
    m.AddObserver(&steady);
    // Holding the observers by unique_ptr keeps their addresses fixed while the vector grows; the
    // manager knows them by address.
    std::vector<std::unique_ptr<RecordingObserver>> passing;

    constexpr int TASKS = 50;
    ASSERT_EQ(m.PrepareDvdImageSources(), ThreadedCreator::WORKERS);
    ASSERT_TRUE(m.StartCreatingDvdImageSources());
    for (int i = 0; i < TASKS; ++i) {
        Convertible::AddNoConversionTask();
        passing.push_back(std::make_unique<RecordingObserver>());
        passing.back()->readsEvents = false;
        m.AddObserver(passing.back().get());
        // Each odd round removes the observer added in the round before: i = 1 removes number 0, i
        // = 3 number 2. Of the 50, 25 leave while the workers report and 25 stay until the end.
        if (i % 2) m.RemoveObserver(passing[i - 1].get());
    }
    // Ending the creation joins the workers and the next call drains the queue, so no report can
    // still arrive when the list is read.
    m.EndCreatingDvdImageSources();
    m.WaitForConversions();

    // Every report exactly once: none lost to another arriving meanwhile.
    std::map<void*, int> seen;
    int queueReports = 0;
    for (const auto& report : steady.Reports()) {
        const auto* first = &creator.reports[0][0];
        const auto* end = first + ThreadedCreator::WORKERS * ThreadedCreator::REPORTS;
        // The two kinds of report are told apart by address: one inside the creator's array came
        // from a worker, any other from the queue.
        if (report.argument >= first && report.argument < end)
            ++seen[report.argument];
        else
            ++queueReports;
    }
    EXPECT_EQ(queueReports, TASKS);
    // 800 different addresses prove that none is missing, and the count of 1 for each proves that
    // none came twice.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(ThreadedCreator::WORKERS * ThreadedCreator::REPORTS));
    for (const auto& [argument, count] : seen) ASSERT_EQ(count, 1) << argument;
    // This also removes the observers that left during the loop, so removing one that is no longer
    // registered has to be accepted.
    for (auto& observer : passing) m.RemoveObserver(observer.get());
    m.RemoveObserver(&steady);
    ThreadedCreator::last = nullptr;
}

} // namespace
