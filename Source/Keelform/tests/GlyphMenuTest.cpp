/*
 * Covers a single menu page and the two groups inside it: the selecting root with title, buttons
 * and free texts, and the navigation buttons. The rendered menu image is the state that ties the
 * tests together: edits of the page's content drop it, while edits of navigation buttons keep it
 * but still mark the page modified. Other tests follow how buttons, background and music are made
 * from files, how a point is resolved to a glyph, and in which order a visitor sees the page.
 * FakeMaterialsScope supplies files and a conversion queue, and tests wait for the queue where
 * work may be pending.
 */
#include <filesystem>
#include <functional>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Keelform/testing/FakeMaterials.h"
#include "Keelform/GlyphAudio.h"
#include "Keelform/GlyphButton.h"
#include "Keelform/GlyphCut.h"
#include "Keelform/GlyphDvd.h"
#include "Keelform/GlyphEffectText.h"
#include "Keelform/GlyphFactory.h"
#include "Keelform/GlyphMenu.h"
#include "Keelform/GlyphMenuGroup.h"
#include "Keelform/GlyphPicture.h"
#include "Keelform/ILSelectedGlyphList.h"
#include "Utility/LUnique.h"
#include "MenuTestSupport.h"

using namespace Varnis;
using namespace MenuTests;
using KeelformFakes::FakeMaterialsScope;

namespace {

// Stands in for coordinates whose position does not matter to the test.
const LGlyphCoordinate kNowhere = Coordinate(0, 0, 0, 0);

// A button of the page whose caption (and so extent) covers the rectangle.
ILGlyphButton* AddButton(GlyphMenu& page, int left, int top, int width, int height, const char16_t* caption = u"b")
{
    // Has neither a jump target nor a thumbnail; the rectangle serves both as frame and as
    // caption.
    return page.CreateButton(kNowhere, nullptr, nullptr, Coordinate(left, top, width, height),
                             Coordinate(left, top, width, height), FullRecord(caption));
}

} // namespace

TEST(GlyphMenu, FreshPageHasNoImageMusicOrButtons)
{
    GlyphMenu page(0, 0);
    EXPECT_FALSE(page.HasMenuImage());
    // Absence is reported in two ways: some getters throw, with a type that depends on what is
    // lacking, while others such as GetBgm and the navigation buttons return null.
    EXPECT_THROW(page.GetMenuImageFile(), IllegalStateException);
    EXPECT_EQ(nullptr, page.GetBgm());
    EXPECT_EQ(0u, page.GetButtonCount());
    EXPECT_THROW(page.GetButton(0), ArrayIndexOutOfBoundsException);
    EXPECT_THROW(page.GetMenuTitle(), ArrayIndexOutOfBoundsException);
    EXPECT_THROW(page.GetMenuSubPicturePath(), NullPointerException);
    RECT rect;
    EXPECT_THROW(page.GetSubPictureRect(rect), NullPointerException);
    // The page stands alone here, so the search upwards for a disc or for the group's colours
    // finds nothing.
    EXPECT_THROW(page.GetDvdOwnMe(), NoSuchElementException);
    EXPECT_THROW(page.GetButtonColorInformation(), NoSuchElementException);
    EXPECT_EQ(nullptr, page.GetPreviousPageButton());
    EXPECT_EQ(nullptr, page.GetNextPageButton());
    EXPECT_EQ(nullptr, page.GetReturnButton());
    EXPECT_FALSE(page.IsMotionMenu());
    EXPECT_EQ(0u, page.GetMenuImageDuration()); // outside a disc
    EXPECT_EQ(GLYPH_KIND_COMPOSITE, page.GetKind());
}

TEST(GlyphMenu, ColourIndexesReachTheSelectingRootSwapped)
{
    GlyphMenu page(1, 2); // navigation 1, buttons 2
    EXPECT_EQ(1, page.GetNaviButtonColorIndex());
    EXPECT_EQ(2, page.GetButtonColorIndex());
    // The constructor takes the navigation index first, but the root holds the ordinary buttons
    // and so must get the second argument, 2.
    EXPECT_EQ(2, page.GetRoot().GetButtonColorIndex());
}

TEST(GlyphMenu, MenuImageIsACopyAndLogged)
{
    FakeMaterialsScope scope;
    const LFile image = scope.File("menu.mpg");
    GlyphMenu page(0, 0);
    const LFile* stored = page.SetMenuImage(image, 20000);
    ASSERT_NE(nullptr, stored);
    EXPECT_TRUE(page.HasMenuImage());
    EXPECT_TRUE(page.GetMenuImageFile() == image);
    EXPECT_EQ(20000u, page.GetMenuImageDuration());
    // Storing a rendered image is not an edit of the page, so the flag stays clear.
    EXPECT_FALSE(page.IsModified());
    // The exporter re-sets the stored image with a new duration.
    stored = page.SetMenuImage(page.GetMenuImageFile(), 30000);
    ASSERT_NE(nullptr, stored);
    // The file passed in was the page's own stored image, so replacing it must also work when old
    // and new are the same file.
    EXPECT_TRUE(page.GetMenuImageFile() == image);
    EXPECT_EQ(30000u, page.GetMenuImageDuration());
    page.PrepackageMenuImage();
    // Lets the queued work on the image finish before the image is dropped.
    scope.Queue().WaitForConversion();
    page.DestroyMenuImage();
    EXPECT_FALSE(page.HasMenuImage());
    page.DestroyMenuImage(); // nothing left to drop
    // With the image gone this call has nothing to hand to the queue and must simply return.
    page.PrepackageMenuImage();
    scope.Queue().WaitForConversion();

    LFile* logFile = LUnique::GetInstance()->GetLogFile();
    ASSERT_NE(nullptr, logFile);
    const std::string log = KeelformFakes::Utf8(logFile->GetPathName());
    const std::string bytes = TestSupport::ReadFile(log);
    auto contains = [&](const std::u16string& text) {
        // The log is written as UTF-16, so the search compares raw bytes, two for each code unit,
        // instead of converting the whole file.
        const std::string pattern(reinterpret_cast<const char*>(text.data()), text.size() * 2);
        return bytes.find(pattern) != std::string::npos;
    };
    EXPECT_TRUE(contains(u"GlyphMenu::SetMenuImage image file = " + image.GetPathName().str()));
    EXPECT_TRUE(contains(u"GlyphMenu::DestroyMenuImage ★☆ Destroy Menu Image Data ☆★"));
}

TEST(GlyphMenu, PrepackagingQueuesTheImageOnce)
{
    // With false the queue leaves its tasks pending, so the test can look at them.
    FakeMaterialsScope scope(false);
    const LFile image = scope.File("menu.mpg");
    GlyphMenu page(0, 0);
    // There is no image yet, so this call adds nothing and the single record below comes from the
    // second call.
    page.PrepackageMenuImage();
    page.SetMenuImage(image, 100);
    page.PrepackageMenuImage();
    EXPECT_EQ(1u, scope.Queue().Pending());
    const auto queued = scope.Queue().Records();
    ASSERT_EQ(1u, queued.size());
    EXPECT_EQ(KeelformFakes::TaskRecord::PREPACKAGE, queued[0].type);
    EXPECT_EQ(KeelformFakes::Utf8(image.GetPathName()), queued[0].file);
    EXPECT_TRUE(queued[0].flag);
}

TEST(GlyphMenu, ImageDurationDefaultsFollowTheDiscSystem)
{
    GlyphDvd dvd;
    MenuGroupColorRecord colors;
    ILGlyphMenuGroup* group = dvd.CreateTopMenuGroup(colors);
    // Made before the loop but not asked for its duration until after it, so nothing has been
    // derived for it yet.
    auto* page = dynamic_cast<GlyphMenu*>(group->CreateMenu(LString(), LString(), 0, 0));
    ASSERT_NE(nullptr, page);
    const int systems[] = {0, 1, -1};
    const std::uint32_t durations[] = {15033, 15040, 0};
    for (int i = 0; i < 3; ++i) {
        // A new page is needed for each system because a page keeps its duration once derived; the
        // system is set after creation to show that the value is worked out on reading.
        GlyphMenu* fresh = dynamic_cast<GlyphMenu*>(group->CreateMenu(LString(), LString(), 0, 0));
        dvd.SetSystemInformation(systems[i]);
        EXPECT_EQ(durations[i], fresh->GetMenuImageDuration()) << systems[i];
    }
    dvd.SetSystemInformation(0);
    // First read under system 0, which fixes 15033; the later switch to system 1 would give a new
    // page 15040.
    EXPECT_EQ(15033u, page->GetMenuImageDuration());
    dvd.SetSystemInformation(1);
    EXPECT_EQ(15033u, page->GetMenuImageDuration()); // kept once derived
}

TEST(GlyphMenu, ContentEditsDropTheImageNavigationEditsDoNot)
{
    FakeMaterialsScope scope;
    const LFile image = scope.File("menu.mpg");
    const LFile picture = scope.Picture("bg.png");
    GlyphMenu page(0, 0);
    ILGlyphButton* next = page.CreateNextPageButton(kNowhere, nullptr, Coordinate(0, 0, 10, 10),
                                                    Coordinate(0, 0, 10, 10), FullRecord(u"next"));
    ASSERT_NE(nullptr, next);
    // A navigation button reports no parent, yet edits to it still have to reach the page's
    // modified flag.
    EXPECT_EQ(nullptr, next->GetParent());
    page.SetMenuImage(image, 100);
    // Creating the button and setting the image came first, so the flag seen below stems from the
    // caption and target edits.
    page.ClearModified();
    next->GetCaptionText()->SetTextColor(5);
    page.SetNextPage(&page);
    EXPECT_TRUE(page.HasMenuImage());
    EXPECT_TRUE(page.IsModified()); // through the navigation group
    EXPECT_EQ(&page, next->GetJumpTarget());

    // Same value: no edit.
    page.SetActiveBgmPath(LString(u"/no/music.wav"));
    // The music path set just before counts as an edit and may have dropped the image, so the
    // image is stored again before the same path is repeated.
    page.SetMenuImage(image, 100);
    page.ClearModified();
    page.SetActiveBgmPath(LString(u"/no/music.wav"));
    EXPECT_TRUE(page.HasMenuImage());
    EXPECT_FALSE(page.IsModified());
    // Storing a sub-picture or the selected colour through these setters keeps the image and
    // leaves the flag clear, whereas AttachSubPicture in the table below counts as an edit.
    page.SetSubPicture(RECT{1, 2, 3, 4}, LString(u"/sp.bmp"));
    page.SetButtonSelectedColor(7);
    EXPECT_TRUE(page.HasMenuImage());
    EXPECT_FALSE(page.IsModified());

    using Edit = std::pair<const char*, std::function<void()>>;
    // One entry for each kind of content edit; a new setter that changes what the page shows
    // belongs here too.
    const std::vector<Edit> edits = {
        {"active music", [&] { page.SetActiveBgmPath(LString(u"/other.wav")); }},
        {"default music", [&] { page.SetDefaultBgmPath(LString(u"/default.wav")); }},
        {"title", [&] { page.SetMenuTitle(Coordinate(0, 0, 100, 20), FullRecord(u"T")); }},
        {"button", [&] { AddButton(page, 0, 0, 10, 10); }},
        {"free text", [&] { page.AddMenuText(CreateGlyphEffectText(0, 0, 5, 5, 0, FullRecord())); }},
        {"background", [&] { page.SetBackground(CreateGlyphPicture(0, 0, 5, 5, 0, picture)); }},
        {"sub-picture",
         [&] {
             page.AttachSubPicture(new SubPicture(RECT{0, 0, 1, 1}, LString(u"/a")));
         }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.first);
        // Restores the starting state for every edit, since the previous one has just dropped the
        // image and set a flag.
        page.SetMenuImage(image, 100);
        page.ClearModified();
        edit.second();
        EXPECT_FALSE(page.HasMenuImage());
        // Some edits mark the page itself and others the root below it, so either flag is
        // accepted.
        EXPECT_TRUE(page.IsModified() || page.GetRoot().IsModified());
    }
    // The attached sub-picture has replaced the earlier /sp.bmp, while the selected colour has
    // outlived all the edits.
    EXPECT_TRUE(page.GetMenuSubPicturePath() == u"/a");
    EXPECT_EQ(7u, page.GetButtonSelectedColor());
}

TEST(GlyphMenu, IncompleteRecordsChangeNothing)
{
    GlyphMenu page(0, 0);
    TextPropertyRecord record = FullRecord();
    // The record states its own size, and 95 makes it count as incomplete; the calls below must
    // then leave the page as it was, returning null where they return a button.
    record.size = 95;
    page.SetMenuTitle(Coordinate(0, 0, 10, 10), record);
    EXPECT_EQ(0u, page.GetRoot().GetTitle().GetChildCount());
    EXPECT_EQ(nullptr, page.CreateButton(kNowhere, nullptr, nullptr, kNowhere, kNowhere, record));
    EXPECT_EQ(nullptr, page.CreateReturnButton(kNowhere, nullptr, kNowhere, kNowhere, record));
    EXPECT_EQ(0u, page.GetButtonCount());
    EXPECT_EQ(nullptr, page.GetReturnButton());
    EXPECT_FALSE(page.IsModified());
}

TEST(GlyphMenu, ButtonsFromFilesTakeTheCoordinateCentreAndSkipMissingFiles)
{
    FakeMaterialsScope scope;
    const LFile picture = scope.Picture("thumb.png");
    GlyphButton target(nullptr);
    GlyphMenu page(0, 0);
    ILGlyphButton* made =
        page.CreateButtonFromFile(Coordinate(100, 100, 80, 60), &target, picture.GetPathName(),
                                  Coordinate(90, 90, 100, 80), Coordinate(100, 170, 80, 20), FullRecord());
    auto* button = dynamic_cast<GlyphButton*>(made);
    ASSERT_NE(nullptr, button);
    ASSERT_NE(nullptr, button->GetThumbnail());
    // Coordinates come in as left, top, width and height, while glyphs are placed by their centre:
    // 100 + 80 / 2 = 140 and 100 + 60 / 2 = 130.
    EXPECT_EQ(140, button->GetThumbnail()->GetPositionX());
    EXPECT_EQ(130, button->GetThumbnail()->GetPositionY());
    EXPECT_EQ(140, button->GetCaption()->GetPositionX());
    // The caption is centred the same way, 170 + 20 / 2 = 180, whereas the frame below keeps its
    // left edge of 90.
    EXPECT_EQ(180, button->GetCaption()->GetPositionY());
    EXPECT_EQ(90, button->GetFrameCoordinate().GetPositionX());
    EXPECT_EQ(&target, button->GetJumpTarget());
    EXPECT_EQ(made, page.GetButton(0));

    const std::string missing = scope.folder + "/missing.png";
    ILGlyphButton* bare = page.CreateButtonFromFile(Coordinate(0, 0, 10, 10), nullptr, KeelformFakes::Utf16(missing),
                                                    kNowhere, kNowhere, FullRecord());
    // A missing picture costs the button its thumbnail but not its existence, and the page counts
    // it as usual.
    ASSERT_NE(nullptr, bare);
    EXPECT_EQ(nullptr, dynamic_cast<GlyphButton*>(bare)->GetThumbnail());
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(2u, page.GetButtonCount());
}

TEST(GlyphMenu, MotionMenuByVideoBackgroundOrCutJump)
{
    FakeMaterialsScope scope;
    const LFile picture = scope.Picture("bg.png");
    const LFile video = scope.Video("bg.mpg");
    // Declared before the page so that it is destroyed after it, as a button of the page points to
    // it.
    GlyphCut cut;
    GlyphMenu page(0, 0);
    page.SetBackground(CreateGlyphPicture(0, 0, 10, 10, 0, picture));
    EXPECT_FALSE(page.IsMotionMenu());
    // A jump to another menu page does not make the menu a motion menu; the jump to a cut further
    // down does, even with a still background.
    page.CreateButton(kNowhere, &page, nullptr, kNowhere, kNowhere, FullRecord());
    EXPECT_FALSE(page.IsMotionMenu());
    page.CreateButton(kNowhere, &cut, nullptr, kNowhere, kNowhere, FullRecord());
    EXPECT_TRUE(page.IsMotionMenu());

    GlyphMenu moving(0, 0);
    // The file is registered as a video, so the factory yields a video background, which is enough
    // without any button.
    moving.SetBackground(CreateGlyphMaterialFromFile(video, 0, 0, 10, 10, 0));
    EXPECT_TRUE(moving.IsMotionMenu());
}

TEST(GlyphMenu, BackgroundMusicComesFromTheActivePath)
{
    FakeMaterialsScope scope;
    const LFile music = scope.File("music.pcm");
    scope.cache.AddAudio(music);
    GlyphMenu page(0, 0);
    // An empty path means no music and is answered with false, not with an exception.
    EXPECT_FALSE(page.ConvertBgmMediaData());
    page.SetActiveBgmPath(music.GetPathName());
    EXPECT_TRUE(page.ConvertBgmMediaData());
    ASSERT_NE(nullptr, page.GetBgm());
    EXPECT_EQ(&page, page.GetBgm()->GetParent());
    // The conversion started above must be finished before the music is taken away again.
    scope.Queue().WaitForConversion();
    page.SetActiveBgmPath(LString());
    EXPECT_FALSE(page.ConvertBgmMediaData());
    // Converting with an empty path also removes the music made earlier.
    EXPECT_EQ(nullptr, page.GetBgm());

    const std::string missing = scope.folder + "/missing.pcm";
    page.SetActiveBgmPath(KeelformFakes::Utf16(missing));
    // A path that is set but leads to no file is an error, unlike the empty path, and the attempt
    // must not create the file.
    EXPECT_THROW(page.ConvertBgmMediaData(), NullPointerException);
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(GlyphMenu, SubPictureIsStoredAndReplaced)
{
    GlyphMenu page(0, 0);
    page.SetSubPicture(RECT{1, 2, 3, 4}, LString(u"/first.bmp"));
    page.SetSubPicture(RECT{5, 6, 7, 8}, LString(u"/second.bmp"));
    RECT rect;
    // Rectangle and path are replaced together, so both must come from the second call.
    page.GetSubPictureRect(rect);
    EXPECT_EQ(5, rect.left);
    EXPECT_EQ(8, rect.bottom);
    EXPECT_TRUE(page.GetMenuSubPicturePath() == u"/second.bmp");
}

TEST(GlyphSelectingRoot, PointingPrefersTheTitleAndNeverPicksFreeTextsOrNavigation)
{
    GlyphMenu page(0, 0);
    page.SetMenuTitle(Coordinate(0, 0, 100, 20), FullRecord(u"title"));
    ILGlyphButton* button = AddButton(page, 50, 10, 100, 40);
    page.AddMenuText(CreateGlyphEffectText(300, 300, 50, 50, 0, FullRecord(u"free")));
    page.CreateReturnButton(kNowhere, nullptr, kNowhere, Coordinate(400, 400, 50, 50), FullRecord(u"ret"));

    // The title covers x 0 to 100 and y 0 to 20, the button x 50 to 150 and y 10 to 50. Point (60,
    // 15) lies in both and the title wins; (60, 40) is below the title and hits the button.
    EXPECT_EQ(page.GetMenuTitle(), dynamic_cast<ILGlyphEffectText*>(page.SelectAt(POINT{60, 15})));
    EXPECT_EQ(button, dynamic_cast<ILGlyphButton*>(page.SelectAt(POINT{60, 40})));
    EXPECT_FALSE(page.GetMenuTitle()->IsSelected()); // deselected first
    // Lies within the free text, and the next point within the return button's caption; neither
    // may be picked.
    EXPECT_EQ(nullptr, page.SelectAt(POINT{310, 310}));
    EXPECT_EQ(nullptr, page.SelectAt(POINT{410, 410}));

    // Selects the button again, because the two misses in between may have cleared the selection.
    page.SelectAt(POINT{60, 40});
    ILSelectedGlyphList* selected = page.GetSelectedGlyphList();
    ASSERT_EQ(1u, selected->GetCount());
    EXPECT_EQ(button, dynamic_cast<ILGlyphButton*>(selected->GetGlyph(0)));
}

TEST(GlyphSelectingRoot, FreeTextEditsDoNotCountAddingDoes)
{
    GlyphMenu page(0, 0);
    auto* text = CreateGlyphEffectText(0, 0, 5, 5, 0, FullRecord());
    // The pointer is kept after the handover so that the text can be edited behind the page's
    // back.
    page.AddMenuText(text);
    EXPECT_TRUE(page.GetRoot().IsModified());
    page.ClearModified();
    EXPECT_FALSE(text->IsModified());
    // The edit marks the text alone; unlike a navigation caption, a free text does not pass its
    // change up to root or page.
    text->SetBold(false);
    EXPECT_TRUE(text->IsModified());
    EXPECT_FALSE(page.GetRoot().IsModified());
    EXPECT_FALSE(page.IsModified());
}

TEST(GlyphSelectingRoot, SecondTitleReplacesTheFirst)
{
    GlyphMenu page(0, 0);
    page.SetMenuTitle(Coordinate(0, 0, 10, 10), FullRecord(u"one"));
    page.SetMenuTitle(Coordinate(0, 0, 10, 10), FullRecord(u"two"));
    // The title group is replaced, not appended to, so one child remains.
    EXPECT_EQ(1u, page.GetRoot().GetTitle().GetChildCount());
    EXPECT_TRUE(page.GetMenuTitle()->GetText() == u"two");
}

TEST(GlyphSelectingRoot, PageIsVisitedInDocumentOrder)
{
    FakeMaterialsScope scope;
    const LFile picture = scope.Picture("bg.png");
    GlyphMenu page(0, 0);
    page.SetBackground(CreateGlyphPicture(0, 0, 10, 10, 0, picture));
    // Parts are added in an order unlike the expected one, so a visit that merely follows creation
    // would fail.
    page.AddMenuText(CreateGlyphEffectText(0, 0, 5, 5, 0, FullRecord(u"free")));
    page.CreateReturnButton(kNowhere, nullptr, kNowhere, kNowhere, FullRecord(u"return"));
    page.CreatePreviousPageButton(kNowhere, nullptr, kNowhere, kNowhere, FullRecord(u"previous"));
    page.CreateNextPageButton(kNowhere, nullptr, kNowhere, kNowhere, FullRecord(u"next"));
    page.CreateButtonFromFile(Coordinate(0, 0, 10, 10), nullptr, picture.GetPathName(), kNowhere, kNowhere,
                              FullRecord(u"b1"));
    AddButton(page, 0, 0, 10, 10, u"b2");
    page.SetMenuTitle(Coordinate(0, 0, 10, 10), FullRecord(u"title"));
    RecordingVisitor visitor;
    page.Accept(visitor);
    // Background, title, ordinary buttons in creation order, then next, previous and return, and
    // free texts last. b1 has a thumbnail, so a picture comes before its caption; b2 has none.
    const std::vector<std::string> expected = {
        "menu",          "picture", "text:title", "button",      "picture",   "text:b1",   "/button",
        "button",        "text:b2", "/button",    "button",      "text:next", "/button",   "button",
        "text:previous", "/button", "button",     "text:return", "/button",   "text:free", "/menu"};
    EXPECT_EQ(expected, visitor.log);
}

TEST(GlyphNaviButtonGroup, WithoutButtonsNothingIsVisitedOrTargeted)
{
    GlyphNaviButtonGroup group(3);
    EXPECT_EQ(3, group.GetButtonColorIndex());
    GlyphMenu page(0, 0);
    // A target has no button to go to here, so it is ignored and does not count as a change.
    group.SetNextPageTarget(&page);
    group.SetReturnTarget(&page);
    EXPECT_FALSE(group.IsModified());
    RecordingVisitor visitor;
    group.Accept(visitor);
    // The group adds no entry of its own to the visit, so without buttons the log stays empty.
    EXPECT_TRUE(visitor.log.empty());
    page.SetNextPage(&page); // no next-page button: nothing
    EXPECT_FALSE(page.IsModified());
}

TEST(GlyphNaviButtonGroup, ReplacingAButtonDeletesTheOldOne)
{
    GlyphMenu page(0, 0);
    page.CreateReturnButton(kNowhere, nullptr, kNowhere, kNowhere, FullRecord(u"a"));
    page.CreateReturnButton(kNowhere, nullptr, kNowhere, kNowhere, FullRecord(u"b"));
    // The slot holds one return button, so the getter must give the second one.
    EXPECT_TRUE(page.GetReturnButton()->GetCaptionText()->GetText() == u"b");
    // The sanitizer build reports the first one should it be lost.
}
