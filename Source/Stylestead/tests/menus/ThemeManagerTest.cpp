// The theme manager: loading the catalogue, the active category and its
// setting, the modified flags, the button maxima pushed to the story board
// and menu generation from the active theme.
#include <gtest/gtest.h>

#include <memory>

#include "Keelform/ILGlyphMenuGroup.h"
#include "Stylestead/ILDvdThemeManager.h"
#include "Stylestead/StylesteadExceptions.h"
#include "Utility/Exceptions.h"
#include "Utility/LRegistry.h"
#include "Utility/LUnique.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "MenuModel.h"
#include "ThemeFolder.h"

using namespace Varnis;
using namespace MenuModel;

namespace {

// The manager is given back through Release() and not deleted, so the smart pointer needs this
// deleter.
struct Releaser {
    void operator()(ILDvdThemeManager* manager) const { manager->Release(); }
};
using Manager = std::unique_ptr<ILDvdThemeManager, Releaser>;

std::uint32_t SelectedCategory()
{
    // Starts at a value that no test uses as an index, so a setting that was not loaded cannot
    // pass for a real selection.
    std::uint32_t value = 0xFFFFFFFF;
    LRegistry(LString(u"Tervane\\Discaro\\1.3\\DvdTheme")).Load(LString(u"SelectedCategory"), value);
    return value;
}

// Members are built in the order written: the settings hives come first and go last, so the model
// lives entirely within them. A test must create its ThemeFolder before it calls Make(), because
// the folder's constructor writes the settings from which the catalogue is loaded.
class ThemeManagerTest : public ::testing::Test {
protected:
    void SetUp() override { LUnique::GetInstance()->SetWorkFolder(LFolder(StylesteadTest::L(work.path() + "/"))); }
    Manager Make() { return Manager(CreateDvdThemeManager(model)); }

    SettingsTest::ScopedHives hives{"theme-manager"};
    TestSupport::TempDir work;
    Model model;
};

TEST_F(ThemeManagerTest, ACatalogueThatDoesNotLoadIsNoManager)
{
    // No settings name a theme folder.
    try {
        Make();
        ADD_FAILURE() << "no exception";
    } catch (const InstantiationException& e) {
        EXPECT_STREQ(e.what(), "DvdThemeController");
    }
}

TEST_F(ThemeManagerTest, CategoriesAndTheActiveOne)
{
    ThemeFolder folder;
    Manager manager = Make();
    ASSERT_TRUE(manager);
    const LStringArray& names = manager->GetThemeCategoryNameList();
    ASSERT_EQ(names.GetCount(), 2u);
    EXPECT_EQ(names.GetString(1), LString(u"Motion menus"));
    EXPECT_EQ(manager->GetThemeCategory(1), static_cast<const ILDvdThemeManager&>(*manager).GetThemeCategory(1));
    EXPECT_EQ(manager->GetActiveThemeCategoryIndex(), 0u);
    EXPECT_FALSE(manager->IsModified());

    // There are two categories, so 2 is the first invalid index and 7 one well beyond.
    for (unsigned bad : {2u, 7u}) {
        try {
            manager->GetThemeCategory(bad);
            ADD_FAILURE() << bad;
        } catch (const ArrayIndexOutOfBoundsException& e) {
            EXPECT_STREQ(e.what(), "DvdThemeFacade::GetThemeCategory");
        }
    }

    struct Step {
        unsigned index;
        bool throws;
        unsigned active; // afterwards
        bool modified; // afterwards, from a cleared state
    };
    // The steps build on each other, each starting from the active category the last one left.
    // Selecting 1 twice succeeds both times but sets the modified flag only the first time, and
    // the refused 2 leaves category 1 active.
    const Step steps[] = {{1, false, 1, true}, {1, false, 1, false}, {2, true, 1, false}, {0, false, 0, true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.index);
        manager->ClearModified();
        // Plants a value that no step selects. It shows a write even where the index stays the
        // same, and shows that the refused step wrote nothing.
        LRegistry(LString(u"Tervane\\Discaro\\1.3\\DvdTheme")).Save(LString(u"SelectedCategory"), std::uint32_t(9));
        if (s.throws) {
            EXPECT_THROW(manager->SetActiveThemeCategoryIndex(s.index), ArrayIndexOutOfBoundsException);
            EXPECT_EQ(SelectedCategory(), 9u) << "nothing written";
        } else {
            EXPECT_TRUE(manager->SetActiveThemeCategoryIndex(s.index));
            EXPECT_EQ(SelectedCategory(), s.index) << "written even when unchanged";
        }
        EXPECT_EQ(manager->GetActiveThemeCategoryIndex(), s.active);
        EXPECT_EQ(manager->IsModified(), s.modified);
    }
}

TEST_F(ThemeManagerTest, ContentTitleAndModifiedFlags)
{
    ThemeFolder folder;
    Manager manager = Make();
    manager->SetContentTitle(u"Disc");
    EXPECT_TRUE(manager->IsModified());
    manager->ClearModified();
    // Setting an equal title is no change and leaves the flag cleared.
    manager->SetContentTitle(u"Disc");
    EXPECT_FALSE(manager->IsModified());
    manager->SetContentTitle(u"disc");
    EXPECT_TRUE(manager->IsModified()) << "letter case counts";

    manager->ClearModified();
    manager->GetThemeCategory(0)->SetActiveThemeIndex(1);
    EXPECT_TRUE(manager->IsModified()) << "a category's change is the manager's";
    manager->SetActiveThemeCategoryIndex(1);
    // Clear resets the title and the modified flag but keeps the selections: category 1 stays
    // active, and category 0 keeps its theme 1.
    manager->Clear();
    EXPECT_FALSE(manager->IsModified());
    EXPECT_TRUE(manager->GetContentTitle().IsEmpty());
    EXPECT_EQ(manager->GetActiveThemeCategoryIndex(), 1u);
    EXPECT_EQ(manager->GetThemeCategory(0)->GetActiveThemeIndex(), 1u);
}

TEST_F(ThemeManagerTest, AnyCategorysActiveThemePushesItsMaxima)
{
    ThemeFolder folder({{"Harbour", 4, 3}, {"Meadow", 0, 0}, {"Aurora", 5, 2}}, true);
    // A marker that differs from the maxima in the list, so a push during loading would be seen.
    model.stills.SetMenuButtonMax(-1);
    Manager manager = Make();
    EXPECT_EQ(model.board->GetMenuButtonMax(), 0) << "nothing pushed while loading";
    EXPECT_EQ(model.stills.GetMenuButtonMax(), -1);
    struct Step {
        unsigned category;
        std::int32_t chapters;
        std::int32_t stills;
    };
    // Category 0 stays the active one throughout.
    for (const Step& s : {Step{2, 5, 2}, Step{1, 0, 0}, Step{0, 4, 3}}) {
        manager->GetThemeCategory(s.category)->SetActiveThemeIndex(0);
        EXPECT_EQ(model.board->GetMenuButtonMax(), s.chapters) << s.category;
        EXPECT_EQ(model.stills.GetMenuButtonMax(), s.stills) << s.category;
    }
}

TEST_F(ThemeManagerTest, GeneratesFromTheActiveCategorysActiveTheme)
{
    ThemeFolder folder({{"Harbour", 4, 0}, {"Meadow", 2, 0}}, true);
    Manager manager = Make();
    model.AddCuts(6, [](int) { return true; });
    manager->SetActiveThemeCategoryIndex(1);
    manager->ClearModified();
    ASSERT_TRUE(manager->GenerateMenu(u"Disc"));
    // Six chapters at 2 a page make 3 pages; Harbour's maximum of 4 would make 2, so the count
    // tells which theme was used.
    EXPECT_EQ(model.dvd.GetChapterMenuGroupAt(0)->GetChildCount(), 3u) << "Meadow's pages of 2";
    EXPECT_FALSE(manager->IsModified());
    EXPECT_TRUE(manager->GetContentTitle().IsEmpty()) << "the title generated with is not stored";
}

TEST_F(ThemeManagerTest, AnEmptyCatalogueLoadsButCannotGenerate)
{
    // The last argument asks for a list without categories; no themes alone would select the
    // shipped list.
    ThemeFolder folder({}, false, true);
    Manager manager = Make();
    EXPECT_EQ(manager->GetThemeCategoryNameList().GetCount(), 0u);
    // The index is 0 although no category has that number. Generating then looks up category 0,
    // and the exception comes from that lookup.
    EXPECT_EQ(manager->GetActiveThemeCategoryIndex(), 0u);
    try {
        manager->GenerateMenu(u"Disc");
        ADD_FAILURE() << "no exception";
    } catch (const ArrayIndexOutOfBoundsException& e) {
        EXPECT_STREQ(e.what(), "DvdThemeFacade::GetThemeCategory");
    }
}

} // namespace
