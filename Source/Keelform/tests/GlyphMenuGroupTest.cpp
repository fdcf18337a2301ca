/*
 * Tests menu groups as part of a disc: a group creates pages, hands its colours down to them and
 * forwards edits to its active page, while the category above it numbers pages and intros across
 * groups. Groups are mostly obtained through a GlyphDvd, because creating a page needs a disc
 * above the group. Tests that read modification flags clear them after the setup, so that what
 * they see comes from the call under test.
 */
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Keelform/testing/FakeMaterials.h"
#include "Keelform/GlyphAttack.h"
#include "Keelform/GlyphButton.h"
#include "Keelform/GlyphDvd.h"
#include "Keelform/GlyphEffectText.h"
#include "Keelform/GlyphMaterial.h"
#include "Keelform/GlyphMenu.h"
#include "Keelform/GlyphMenuGroup.h"
#include "Keelform/GlyphVideo.h"
#include "MenuTestSupport.h"

using namespace Varnis;
using namespace MenuTests;
using KeelformFakes::FakeMaterialsScope;
using KeelformFakes::Utf16;

namespace {

// Gives the entries distinct values, so a mixed-up table, row or index shows. Button colours
// encode row and column: row 1, entry 0 is 0x2000 and row 2, entry 15 is 0x300F.
MenuGroupColorRecord Colors()
{
    MenuGroupColorRecord colors;
    for (std::uint32_t i = 0; i < 16; ++i) colors.colorMap[i] = 0x100 + i;
    for (std::uint32_t s = 0; s < 3; ++s)
        for (std::uint32_t i = 0; i < 16; ++i) colors.buttonColorInformation[s][i] = 0x1000 * (s + 1) + i;
    for (std::uint32_t i = 0; i < 8; ++i) colors.subPictureColorInformation[i] = 0x50 + i;
    return colors;
}

// Makes the group through the disc, so it has the disc above it and CreateMenu works, unlike for a
// group constructed on its own.
GlyphMenuGroup& TopGroup(GlyphDvd& dvd)
{
    return *dynamic_cast<GlyphMenuGroup*>(dvd.CreateTopMenuGroup(Colors()));
}

} // namespace

TEST(GlyphMenuGroup, ColoursArePassedThroughAndReachThePages)
{
    GlyphDvd dvd;
    GlyphMenuGroup& group = TopGroup(dvd);
    EXPECT_EQ(0x10Fu, group.GetColorMap(15));
    // The map has 16 entries, so 15 is the last valid index and 16 must throw.
    EXPECT_THROW(group.GetColorMap(16), ArrayIndexOutOfBoundsException);
    ILGlyphMenu* page = group.CreateMenu(LString(), LString(), 0, 0);
    ASSERT_NE(nullptr, page);
    // The page shows the three rows of 16 as one flat array: 16 is row 1, entry 0, and 47 is row
    // 2, entry 15.
    EXPECT_EQ(0x2000u, page->GetButtonColorInformation()[16]);
    EXPECT_EQ(0x300Fu, page->GetButtonColorInformation()[47]);
    EXPECT_EQ(0x57u, page->GetSubPictureColorInformation()[7]);
    EXPECT_TRUE(group.GetType() == u"top");
    EXPECT_TRUE(group.IsUseBgm());
}

TEST(GlyphMenuGroup, NewPageTakesBackgroundAndMusicAndLeavesNoFileForMissingPaths)
{
    FakeMaterialsScope scope;
    const LFile picture = scope.Picture("bg.png");
    GlyphDvd dvd;
    // Set before the page is made, since the background's place follows the system: here it is
    // centred at (360, 288) with height 576.
    dvd.SetSystemInformation(1);
    GlyphMenuGroup& group = TopGroup(dvd);
    // Forgets the changes made by the setup, so the modified tree checked below is due to
    // CreateMenu.
    dvd.ClearModified();
    auto* page = dynamic_cast<GlyphMenu*>(group.CreateMenu(picture.GetPathName(), LString(u"/music.pcm"), 1, 2));
    ASSERT_NE(nullptr, page);
    EXPECT_TRUE(page->GetActiveBgmPath() == u"/music.pcm");
    EXPECT_TRUE(page->GetDefaultBgmPath() == u"/music.pcm");
    EXPECT_EQ(1, page->GetNaviButtonColorIndex());
    EXPECT_EQ(2, page->GetButtonColorIndex());
    ASSERT_NE(nullptr, page->GetBackground());
    EXPECT_EQ(360, page->GetBackground()->GetPositionX());
    EXPECT_EQ(288, page->GetBackground()->GetPositionY());
    EXPECT_EQ(576, page->GetBackground()->GetHeight());
    EXPECT_EQ(&group, page->GetParentGlyph());
    EXPECT_TRUE(dvd.IsTreeModified());

    const std::string missing = scope.folder + "/missing.png";
    auto* bare = dynamic_cast<GlyphMenu*>(group.CreateMenu(Utf16(missing), LString(), 0, 0));
    // A missing picture does not stop the page from being made; it just has no background.
    ASSERT_NE(nullptr, bare);
    EXPECT_EQ(nullptr, bare->GetBackground());
    // Looking up the path must not leave an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(2u, group.GetChildCount());

    // This group has no disc above it, and creating a page fails for that reason.
    GlyphMenuGroup orphan(LString(u"top"), Colors());
    EXPECT_THROW(orphan.CreateMenu(LString(), LString(), 0, 0), NoSuchElementException);
}

TEST(GlyphMenuGroup, ActivePageOperations)
{
    FakeMaterialsScope scope;
    const LFile picture = scope.Picture("thumb.png");
    const LFile image = scope.File("menu.mpg");
    GlyphDvd dvd;
    GlyphMenuGroup& group = TopGroup(dvd);
    // There is no page yet, so the active index, whatever it is, points at nothing and the
    // forwarding calls throw as well.
    EXPECT_THROW(group.GetActiveMenu(), ArrayIndexOutOfBoundsException);
    EXPECT_THROW(group.CreateMenuText(0, 0, 10, 10, FullRecord()), ArrayIndexOutOfBoundsException);
    group.CreateMenu(LString(), LString(), 0, 0);
    auto* second = dynamic_cast<GlyphMenu*>(group.CreateMenu(LString(), LString(), 0, 0));
    // Makes the second page active, so that edits landing on the first one by mistake would be
    // noticed.
    EXPECT_EQ(second, group.SetActiveMenuIndex(1));
    EXPECT_EQ(1u, group.GetActiveMenuIndex());

    // The image is put in place so that adding the text can be seen to drop it.
    second->SetMenuImage(image, 100);
    ILGlyphEffectText* text = group.CreateMenuText(50, 60, 20, 10, FullRecord(u"free"));
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(0, text->GetAngle());
    EXPECT_EQ(1u, second->GetRoot().GetChildCount());
    EXPECT_FALSE(second->HasMenuImage());

    ILGlyphButton* button = group.CreateButton(40, 40, 80, 60, picture, 40, 80, 80, 20, FullRecord(u"go"), second);
    ASSERT_NE(nullptr, button);
    EXPECT_EQ(button, second->GetButton(0));
    EXPECT_THROW(button->GetFrameCoordinate(), NoSuchElementException);
    EXPECT_EQ(second, button->GetJumpTarget());
    // The file exists but is no registered picture, so no button is made; a button made by path on
    // the page itself would survive without its thumbnail.
    EXPECT_EQ(nullptr, group.CreateButton(0, 0, 1, 1, scope.File("none.bin"), 0, 0, 1, 1, FullRecord(), nullptr));

    ILGlyphMaterial* background = group.CreateMenuBackGroundMaterial(360, 240, 720, 480, picture);
    ASSERT_NE(nullptr, background);
    EXPECT_EQ(second->GetBackground(), dynamic_cast<GlyphMaterial*>(background));

    EXPECT_EQ(second, group.SetButtonSelectedColor(0xABC));
    EXPECT_EQ(0xABCu, second->GetButtonSelectedColor());
    FakeTextProperty property;
    EXPECT_TRUE(group.ApplyButtonCaptionProperty(property));
    EXPECT_EQ(24, button->GetCaptionText()->GetFontSize());
    group.SetActiveBgmPath(LString(u"/x.pcm"));
    EXPECT_TRUE(second->GetActiveBgmPath() == u"/x.pcm");
    EXPECT_EQ(2u, group.CountPagesWithBgm());
}

TEST(GlyphMenuGroup, IntroAndMusicFlag)
{
    GlyphDvd dvd;
    GlyphMenuGroup& group = TopGroup(dvd);
    group.SetAttack(LString(u"/intro.mpg"), LString());
    EXPECT_TRUE(group.HasAttack());
    EXPECT_FALSE(group.HasAttackMusic());
    group.SetAttack(LString(u"/intro.mpg"), LString(u"/intro.pcm"));
    EXPECT_TRUE(group.HasAttackMusic());
    // Without a movie path the intro is removed, even though a music path is given.
    group.SetAttack(LString(), LString(u"/intro.pcm"));
    EXPECT_EQ(nullptr, group.GetAttack());

    dvd.ClearModified();
    // The flag starts out true, so setting it to true is no change and must not mark the group.
    group.SetUseBgm(true);
    EXPECT_FALSE(group.IsModified());
    group.SetUseBgm(false);
    EXPECT_TRUE(group.IsModified());
    EXPECT_FALSE(group.IsUseBgm());
}

TEST(GlyphMenuGroupCategory, PagesAndIntrosAreNumberedAcrossGroups)
{
    GlyphDvd dvd;
    auto* first = dynamic_cast<GlyphMenuGroup*>(dvd.CreateChapterMenuGroup(Colors()));
    auto* second = dynamic_cast<GlyphMenuGroup*>(dvd.CreateChapterMenuGroup(Colors()));
    for (int i = 0; i < 3; ++i) first->CreateMenu(LString(), LString(), 0, 0);
    for (int i = 0; i < 2; ++i) second->CreateMenu(LString(), LString(), 0, 0);
    GlyphMenuGroupCategory category;
    // Both chapter groups hang below the same category, which is reached through the first group's
    // parent.
    auto* parent = dynamic_cast<GlyphMenuGroupCategory*>(first->GetParentGlyph());
    ASSERT_NE(nullptr, parent);
    EXPECT_EQ(5u, parent->CountMenus());
    // The first group holds pages 0 to 2, so index 3 is page 0 of the second group; with five
    // pages, index 5 is past the end.
    EXPECT_EQ(second->GetMenuAt(0), parent->GetMenuAt(3));
    EXPECT_THROW(parent->GetMenuAt(5), NoSuchElementException);

    second->SetAttack(LString(u"/b.mpg"), LString(u"/b.pcm"));
    EXPECT_EQ(1u, parent->CountAttacks());
    EXPECT_EQ(1u, parent->CountAttackMusic());
    // The first group has no intro and is skipped in the numbering, so index 0 belongs to the
    // second group.
    EXPECT_EQ(second->GetGlyphAttack(), parent->GetAttackMovieAt(0));
    try {
        parent->GetAttackMovieAt(1);
        FAIL() << "no exception";
    } catch (const NoSuchElementException& e) {
        EXPECT_STREQ("GlyphMenuGroupCategory::GetAttackMovieAt", e.what());
    }
    EXPECT_EQ(0u, category.CountMenus());
}
