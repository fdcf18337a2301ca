// Menus built from the suite's themes over models of 0, 4, 10 and 150
// chapters and stills: groups, pages, buttons, links, captions and the
// sub-pictures; and what survives building again.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Keelform/GlyphButton.h"
#include "Keelform/GlyphMenuGroup.h"
#include "Keelform/ILGlyphButton.h"
#include "Keelform/ILGlyphEffectText.h"
#include "Keelform/ILGlyphMenu.h"
#include "Keelform/ILGlyphMenuGroup.h"
#include "Stylestead/DvdThemeFileManager.h"
#include "Stylestead/DvdThemeGenerator.h"
#include "Stylestead/DvdThemeList.h"
#include "Stylestead/DvdThemeLogic.h"
#include "Stylestead/MenuTitles.h"
#include "Stylestead/StylesteadExceptions.h"
#include "Utility/Exceptions.h"
#include "Utility/LUnique.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "MenuModel.h"
#include "ThemeFolder.h"

using namespace Varnis;
using namespace MenuModel;
namespace fs = std::filesystem;

namespace {

// The result is a string of its own, so it may outlive the LString passed in, which is often a
// temporary.
std::string U8(const LString& s)
{
    return s.GetMBCSString();
}

// Keeps child order, so index p is page p. A child that is no ILGlyphMenu would show up as a null
// entry rather than be left out. The pointers belong to the group; the tests call this again after
// each build instead of keeping them.
std::vector<ILGlyphMenu*> Pages(ILGlyphMenuGroup& group)
{
    std::vector<ILGlyphMenu*> pages;
    for (std::uint32_t i = 0; i < group.GetChildCount(); ++i)
        pages.push_back(dynamic_cast<ILGlyphMenu*>(group.GetChildAt(i)));
    return pages;
}

// Lets a missing button and an expected null target be compared in one expression. A button
// without a target gives null too, so callers that care whether the button exists check that
// separately.
ILGlyph* Target(ILGlyphButton* button)
{
    return button ? button->GetJumpTarget() : nullptr;
}

std::string TitleOf(ILGlyphMenu& page)
{
    return U8(page.GetMenuTitle()->GetText());
}

// The theme's seven title strings of its top menu.
std::vector<std::string> TopTitles(ILDvdTheme& theme)
{
    DvdThemeLogic logic(theme);
    // ReadMenu takes no argument that says which menu to read, so the top menu group has to be
    // selected first.
    logic.SelectTopMenuGroup();
    ThemeMenuInformation menu;
    logic.ReadMenu(menu);
    std::vector<std::string> titles;
    for (const LString& t : menu.titles) titles.push_back(U8(t));
    // The tests use the titles by position: 0 movie, 1 chapter menu, 2 slide show, 3 a still group
    // that is the only one, 4 to 6 the still groups when there are several.
    return titles;
}

// Every page of an item group: page sizes, links between pages and to the
// items, captions, the way back to the top menu, a sub-picture.
void CheckItemGroup(Model& m, ILGlyphMenuGroup& group, const std::vector<ILGlyph*>& items,
                    const std::vector<std::string>& captions, std::uint32_t perPage, const std::string& title)
{
    const std::vector<ILGlyphMenu*> pages = Pages(group);
    // Rounds up: 100 chapters at 6 per page make (100 + 5) / 6 = 17 pages. A group without items
    // still has one page, which the rounding alone would put at 0.
    const std::size_t expectedPages = items.empty() ? 1 : (items.size() + perPage - 1) / perPage;
    // A fatal failure here leaves this helper, which keeps the loop below from working with a
    // wrong number of pages.
    ASSERT_EQ(pages.size(), expectedPages);
    std::size_t item = 0;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p));
        ILGlyphMenu& page = *pages[p];
        // The last page takes what is left: with 100 items at 6, page 16 starts at item 96 and has
        // min(6, 4) = 4 buttons. With no items the single page has none.
        const std::size_t buttons = std::min<std::size_t>(perPage, items.size() - item);
        ASSERT_EQ(page.GetButtonCount(), buttons);
        // item runs on across the pages while b starts again on each, so an item repeated or
        // skipped at a page break shows up as a wrong target.
        for (std::uint32_t b = 0; b < buttons; ++b, ++item) {
            EXPECT_EQ(page.GetButton(b)->GetJumpTarget(), items[item]) << "button " << b;
            EXPECT_EQ(U8(page.GetButton(b)->GetCaptionText()->GetText()), captions[item]) << "button " << b;
        }
        // Neighbouring pages must link to each other by identity. The first page has no previous
        // button and the last no next button, and the existence checks tell a missing button from
        // one that leads nowhere.
        EXPECT_EQ(Target(page.GetNextPageButton()), p + 1 < pages.size() ? pages[p + 1] : nullptr);
        EXPECT_EQ(page.GetNextPageButton() != nullptr, p + 1 < pages.size());
        EXPECT_EQ(page.GetPreviousPageButton() != nullptr, p > 0);
        if (p > 0) {
            EXPECT_EQ(Target(page.GetPreviousPageButton()), pages[p - 1]);
        }
        ASSERT_NE(page.GetReturnButton(), nullptr);
        // The way back leads to the top group, not to its page, so the whole disc must have been
        // built before this helper is called.
        EXPECT_EQ(Target(page.GetReturnButton()), m.dvd.GetTopMenuGroup());
        EXPECT_EQ(TitleOf(page), title);
        EXPECT_TRUE(fs::exists(U8(page.GetMenuSubPicturePath())));
    }
    EXPECT_EQ(item, items.size());
}

// Fixture that gives each test a temporary work folder, a theme folder with its loaded catalogue
// and an empty disc model. A test may call Load again with its own entries to change the page
// sizes the theme list gives.
class MenuGenerationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The work folder is set before anything is built, so that files made during a build land
        // in the temporary folder.
        LUnique::GetInstance()->SetWorkFolder(LFolder(StylesteadTest::L(work.path() + "/")));
        Load();
    }
    // Puts a new theme folder and then a new catalogue in place of the old ones. Themes found
    // earlier came from the old catalogue, so look them up again after a call. A catalogue that
    // does not load is a fatal failure, which in SetUp keeps the test body from running.
    void Load(const std::vector<ThemeEntry>& entries = {})
    {
        folder = std::make_unique<ThemeFolder>(entries);
        files = std::make_unique<DvdThemeFileManager>();
        ASSERT_TRUE(DvdThemeCatalogLoader().Load(*files));
    }
    // Flattens the catalogue in category order, then in theme order within each category.
    std::vector<ILDvdTheme*> Themes()
    {
        std::vector<ILDvdTheme*> themes;
        for (unsigned c = 0; c < files->GetThemeCategoryCount(); ++c)
            for (unsigned t = 0; t < files->GetThemeCategory(c)->GetThemeCount(); ++t)
                themes.push_back(files->GetThemeCategory(c)->GetTheme(t));
        return themes;
    }
    // Throws for an unknown name instead of returning null, so callers can use the reference at
    // once and a misspelt name fails the test with a message. The first theme of that name wins.
    ILDvdTheme& Theme(const std::string& name)
    {
        for (ILDvdTheme* theme : Themes())
            if (U8(theme->GetName()) == name) return *theme;
        throw std::runtime_error("no theme " + name);
    }

    // Members are destroyed in reverse order: the model goes first, then the catalogue, then the
    // theme folder it was loaded from, and the work folder and settings last. Keep this order when
    // adding members.
    SettingsTest::ScopedHives hives{"menu-generation"};
    TestSupport::TempDir work;
    std::unique_ptr<ThemeFolder> folder;
    std::unique_ptr<DvdThemeFileManager> files;
    Model model;
};

TEST_F(MenuGenerationTest, ShippedThemesBuildEveryGroupPageAndLink)
{
    struct Case {
        int cuts;
        int stills;
    };
    // The sizes cover no items, part of a page, more than one page and several still groups: 150
    // stills fall into groups of 99 and 51, and 250 into 99, 99 and 52. The last case reaches the
    // three still groups that the titles allow.
    const Case cases[] = {{0, 0}, {4, 4}, {10, 10}, {150, 150}, {1, 250}};
    for (ILDvdTheme* theme : Themes()) {
        const std::vector<std::string> titles = TopTitles(*theme);
        for (const Case& c : cases) {
            SCOPED_TRACE(U8(theme->GetName()) + ", " + std::to_string(c.cuts) + " items");
            // A new model and a new generator for each case, so no captions, music or titles of an
            // earlier build can be carried over into this one.
            Model m;
            m.slideShowTitle = true;
            // Every third cut is no chapter; stills are chapters but for
            // every fifth.
            m.AddCuts(c.cuts, [](int i) { return i % 3 != 2; });
            m.AddStills(c.stills, [](int i) { return i % 5 != 4; });
            DvdThemeGenerator generator(m);
            ASSERT_TRUE(generator.GenerateMenu(theme, u"My disc"));
            EXPECT_EQ(m.startUpdates, 1);

            // The expected chapters are worked out with the same rule that marked them: of 10
            // cuts, 2, 5 and 8 drop out, leaving seven buttons on pages of six and one.
            std::vector<ILGlyph*> chapters;
            std::vector<std::string> chapterCaptions;
            for (int i = 0; i < c.cuts; ++i)
                if (i % 3 != 2) {
                    chapters.push_back(m.cuts[i]);
                    chapterCaptions.push_back("Cut " + std::to_string(i));
                }
            // The chapter group depends on there being cuts at all, not on how many of them are
            // chapters.
            ASSERT_EQ(m.dvd.GetChapterMenuGroupCount(), c.cuts ? 1u : 0u);
            if (c.cuts) CheckItemGroup(m, *m.dvd.GetChapterMenuGroupAt(0), chapters, chapterCaptions, 6, "My disc");

            // Groups are cut by position in the still list, 99 at a time, rounding up: 0 stills
            // give 98 / 99 = 0 groups, 4 give 102 / 99 = 1 and 150 give 248 / 99 = 2.
            const std::uint32_t stillGroups = (c.stills + 98) / 99;
            ASSERT_EQ(m.dvd.GetStillMenuGroupCount(), stillGroups);
            std::vector<ILGlyph*> top;
            std::vector<std::string> topCaptions;
            // Top buttons come in a fixed order: the movie, which jumps to the story board, the
            // chapter group, the slide show, then the still groups.
            if (c.cuts) {
                top = {m.board.get(), m.dvd.GetChapterMenuGroupAt(0)};
                topCaptions = {titles[0], titles[1]};
            }
            if (c.stills) {
                top.push_back(&m.slideShow);
                topCaptions.push_back(titles[2]);
            }
            for (std::uint32_t g = 0; g < stillGroups; ++g) {
                SCOPED_TRACE("still group " + std::to_string(g));
                std::vector<ILGlyph*> stills;
                std::vector<std::string> texts;
                // Stills that are no chapters still use up places in their group. The first group
                // of 150 holds stills 0 to 98, 19 of them no chapters, so it has 80 buttons on ten
                // full pages; the second holds 99 to 149 and has 40.
                for (int i = int(g) * 99; i < std::min(c.stills, int(g + 1) * 99); ++i)
                    if (i % 5 != 4) {
                        stills.push_back(m.stillGlyphs[i]);
                        texts.push_back("Still " + std::to_string(i));
                    }
                CheckItemGroup(m, *m.dvd.GetStillMenuGroupAt(g), stills, texts, 8, "My disc");
                top.push_back(m.dvd.GetStillMenuGroupAt(g));
                // A single still group takes title 3. With several, group g takes title 4 + g, so
                // the third one uses title 6, the last of the seven.
                topCaptions.push_back(titles[stillGroups == 1 ? 3 : 4 + g]);
            }
            ILGlyphMenuGroup* topGroup = m.dvd.GetTopMenuGroup();
            ASSERT_NE(topGroup, nullptr);
            const std::vector<ILGlyphMenu*> topPages = Pages(*topGroup);
            ASSERT_EQ(topPages.size(), 1u) << "one top page whatever the page size";
            ILGlyphMenu& topPage = *topPages[0];
            ASSERT_EQ(topPage.GetButtonCount(), top.size());
            // Targets and captions are compared by position, so a button out of order fails even
            // if its caption fits its target. With no cuts and no stills the top page is still
            // built, without buttons.
            for (std::uint32_t b = 0; b < top.size(); ++b) {
                EXPECT_EQ(topPage.GetButton(b)->GetJumpTarget(), top[b]) << "top button " << b;
                EXPECT_EQ(U8(topPage.GetButton(b)->GetCaptionText()->GetText()), topCaptions[b]) << "top button " << b;
            }
            EXPECT_EQ(topPage.GetNextPageButton(), nullptr);
            EXPECT_EQ(topPage.GetPreviousPageButton(), nullptr);
            EXPECT_EQ(topPage.GetReturnButton(), nullptr);
            EXPECT_TRUE(fs::exists(U8(topPage.GetMenuSubPicturePath())));
            EXPECT_EQ(m.dvd.HasSlideShowButton(), c.stills > 0);
            // Motion themes give every group the theme's intro movie.
            EXPECT_EQ(topGroup->GetAttack() != nullptr, theme->UsesMotionMenu());
        }
    }
}

TEST_F(MenuGenerationTest, PageSizesOfTheListOverrideTheThemeFile)
{
    struct Case {
        int cuts;
        int stills;
        int chapterMax; // 0: the theme file's own page size (6)
        int stillMax; // 0: the theme file's own page size (8)
    };
    // 10 cuts at 4 make pages of 4, 4 and 2; 8 and 4 fill their pages exactly and must not add an
    // empty one; 12 stills at 5 make 5, 5 and 2. The last case leaves both sizes to the theme
    // file.
    const Case cases[] = {{10, 0, 4, 0}, {8, 0, 4, 0}, {4, 0, 4, 0}, {0, 12, 0, 5}, {3, 3, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cuts) + " cuts at " + std::to_string(c.chapterMax) + ", " +
                     std::to_string(c.stills) + " stills at " + std::to_string(c.stillMax));
        // The entry's two numbers are the page sizes under test. Harbour is looked up after this
        // call because the catalogue is a new one for each case.
        Load({{"Harbour", c.chapterMax, c.stillMax}});
        Model m;
        m.AddCuts(c.cuts, [](int) { return true; });
        m.AddStills(c.stills, [](int) { return true; });
        ASSERT_TRUE(DvdThemeGenerator(m).GenerateMenu(&Theme("Harbour"), u"Holiday"));
        const std::uint32_t chapterPage = c.chapterMax ? c.chapterMax : 6, stillPage = c.stillMax ? c.stillMax : 8;
        ASSERT_EQ(m.dvd.GetChapterMenuGroupCount(), c.cuts ? 1u : 0u);
        if (c.cuts) {
            std::vector<ILGlyph*> chapters(m.cuts.begin(), m.cuts.end());
            std::vector<std::string> captions;
            for (int i = 0; i < c.cuts; ++i) captions.push_back("Cut " + std::to_string(i));
            CheckItemGroup(m, *m.dvd.GetChapterMenuGroupAt(0), chapters, captions, chapterPage, "Holiday");
            // The build also leaves the page size it used on the story board, and below on the
            // still list, whether it came from the list or from the theme file.
            EXPECT_EQ(m.board->GetMenuButtonMax(), std::int32_t(chapterPage));
        }
        ASSERT_EQ(m.dvd.GetStillMenuGroupCount(), c.stills ? 1u : 0u);
        if (c.stills) {
            std::vector<ILGlyph*> stills(m.stillGlyphs.begin(), m.stillGlyphs.end());
            std::vector<std::string> captions;
            for (int i = 0; i < c.stills; ++i) captions.push_back("Still " + std::to_string(i));
            CheckItemGroup(m, *m.dvd.GetStillMenuGroupAt(0), stills, captions, stillPage, "Holiday");
            EXPECT_EQ(m.stills.GetMenuButtonMax(), std::int32_t(stillPage));
        }
    }
}

TEST_F(MenuGenerationTest, APalDiscGetsThePalVariant)
{
    model.AddCuts(2, [](int) { return true; });
    // Has to be set before the build, which picks the theme variant by it. The sub-picture of the
    // PAL variant reaches down to 576, the number of lines in a PAL picture.
    model.dvd.SetSystemInformation(1);
    ASSERT_TRUE(DvdThemeGenerator(model).GenerateMenu(&Theme("Harbour"), u"Disc"));
    for (ILGlyphMenuGroup* group : {model.dvd.GetTopMenuGroup(), model.dvd.GetChapterMenuGroupAt(0)}) {
        RECT rect{};
        Pages(*group)[0]->GetSubPictureRect(rect);
        EXPECT_EQ(rect.bottom, 576);
    }
}

TEST_F(MenuGenerationTest, AThemePageSizeOfZeroBuildsNoPageForItems)
{
    // Harbour with a chapter menu of no buttons per page.
    ThemeFolder themes({{"Broken", 0, 0}});
    // The entry names a folder that does not exist yet; it is filled here, before the catalogue is
    // loaded. The edits are made to this copy, so the shipped theme stays as it is for the other
    // tests.
    const fs::path broken = themes.dir.path() + "/Broken";
    fs::copy(fs::path(DISCARO_THEME_FOLDER) / "Harbour", broken, fs::copy_options::recursive);
    // Both variants are changed, so the outcome does not hang on the disc's television system.
    for (const char* variant : {"NTSC", "PAL"}) {
        const fs::path file = broken / variant / "Theme.xml";
        std::string xml = TestSupport::ReadFile(file.string());
        const std::string six = "max_button_num=\"6\"";
        // Finds the second page size of 6 in the file, the chapter menu's, by searching from one
        // past the first. If there is no first, npos + 1 wraps to 0, the search fails again and
        // the assertion below reports it.
        const std::size_t chapter = xml.find(six, xml.find(six) + 1);
        ASSERT_NE(chapter, std::string::npos);
        xml.replace(chapter, six.size(), "max_button_num=\"0\"");
        TestSupport::WriteFile(file.string(), xml);
    }
    DvdThemeFileManager catalogue;
    ASSERT_TRUE(DvdThemeCatalogLoader().Load(catalogue));
    ILDvdTheme& theme = *catalogue.GetThemeCategory(0)->GetTheme(0);

    model.AddCuts(3, [](int) { return true; });
    EXPECT_FALSE(DvdThemeGenerator(model).GenerateMenu(&theme, u"Disc"));
    // The chapter group is made before its pages, so it stays behind empty; the build stops there,
    // ahead of the top group and the start update.
    ASSERT_EQ(model.dvd.GetChapterMenuGroupCount(), 1u);
    EXPECT_EQ(model.dvd.GetChapterMenuGroupAt(0)->GetChildCount(), 0u);
    EXPECT_EQ(model.dvd.GetTopMenuGroup(), nullptr);
    EXPECT_EQ(model.startUpdates, 0);

    Model empty; // no chapters: one page without item buttons
    empty.AddStills(1, [](int) { return true; });
    empty.movieTitle = false;
    // Just the chapter menu's size was changed, so the still page is built as usual and the same
    // theme succeeds on a disc without chapters.
    EXPECT_TRUE(DvdThemeGenerator(empty).GenerateMenu(&theme, u"Disc"));
}

// A disc root whose chapter groups make only so many pages.
class RefusingDvd : public GlyphDvd {
public:
    explicit RefusingDvd(int pages) : m_pages(pages) { }

    // In the place of the group the root makes: pages look up the tree.
    ILGlyphMenuGroup* CreateChapterMenuGroup(const MenuGroupColorRecord& colors) override
    {
        // The base class decides where the group belongs, so its own group is made first, just to
        // learn its parent. It is detached before it is deleted; otherwise the category would keep
        // a pointer to a deleted child.
        auto* made = dynamic_cast<GlyphMenuGroup*>(GlyphDvd::CreateChapterMenuGroup(colors));
        auto* category = dynamic_cast<ILGlyphComposite*>(made->GetParent());
        category->DetachChild(made);
        delete made;
        m_groups.push_back(new Group(colors, m_pages));
        // The replacement must hang in the tree before it is returned, because the builder starts
        // adding pages to it at once.
        category->AddLastChild(m_groups.back());
        return m_groups.back();
    }
    int Refused() const
    {
        int refused = 0;
        for (const auto& g : m_groups) refused += g->refused;
        return refused;
    }

private:
    class Group : public GlyphMenuGroup {
    public:
        Group(const MenuGroupColorRecord& colors, int pages) : GlyphMenuGroup(LString(u"chapter"), colors), left(pages)
        { }
        // Lets the first `left` calls through to the real group and answers the rest with null.
        // With left = 1 the first call makes a page and the second is refused; with 0 the first
        // one is refused already.
        ILGlyphMenu* CreateMenu(const LString& background, const LString& music, int navi, int button) override
        {
            if (left-- <= 0) {
                ++refused;
                return nullptr;
            }
            return GlyphMenuGroup::CreateMenu(background, music, navi, button);
        }
        int left;
        int refused = 0;
    };

    int m_pages;
    std::vector<Group*> m_groups; // owned by the chapter category
};

// A chapter page the group refuses to make, the first or a later one, ends
// the building with false before any top page or start update.
TEST_F(MenuGenerationTest, APageTheGroupRefusesEndsTheBuilding)
{
    for (int pages : {0, 1}) {
        SCOPED_TRACE(std::to_string(pages) + " pages made");
        // Hands the generator the refusing root in place of the model's own dvd, so the results
        // have to be read from m.refusing; m.dvd plays no part in the build.
        struct Refusing : Model {
            explicit Refusing(int pages) : refusing(pages) { }
            ILGlyphDvd* GetGlyphDvd() override { return &refusing; }
            RefusingDvd refusing;
        } m(pages);
        m.AddCuts(10, [](int) { return true; }); // two pages of six and four
        EXPECT_FALSE(DvdThemeGenerator(m).GenerateMenu(&Theme("Harbour"), u"Disc"));
        // Exactly one refusal: the builder stops at the first null page and neither tries again
        // nor goes on to the next.
        EXPECT_EQ(m.refusing.Refused(), 1);
        EXPECT_EQ(m.refusing.GetTopMenuGroup(), nullptr);
        EXPECT_EQ(m.startUpdates, 0);
    }
}

// A chapter nobody named shows its number among the story board's chapters
// on every page (cuts that are no chapters are not counted); a named one
// shows its name.
TEST_F(MenuGenerationTest, AnUnnamedChapterButtonShowsItsChapterNumber)
{
    Model m;
    m.AddCuts(12, [](int i) { return i != 4; }); // eleven chapters: pages of six and five
    // AddCuts has captioned the chapters "Cut i"; this clears all but cuts 0 and 8, one named
    // chapter on each page.
    for (int i = 0; i < 12; ++i)
        if (i != 0 && i != 8) m.cuts[i]->SetCaptionTitle(LString());
    ASSERT_TRUE(DvdThemeGenerator(m).GenerateMenu(&Theme("Harbour"), u"Disc"));
    std::vector<ILGlyph*> chapters;
    std::vector<std::string> captions;
    // The number counts named chapters too but skips cut 4, so cut 3 is "Chapter 4" and cut 5 is
    // "Chapter 5". The second page begins with cut 7 as "Chapter 7", which shows that numbering
    // does not start again on a new page.
    for (int i = 0, number = 1; i < 12; ++i) {
        if (i == 4) continue;
        chapters.push_back(m.cuts[i]);
        captions.push_back(i == 0 || i == 8 ? "Cut " + std::to_string(i) : "Chapter " + std::to_string(number));
        ++number;
    }
    ASSERT_EQ(m.dvd.GetChapterMenuGroupCount(), 1u);
    CheckItemGroup(m, *m.dvd.GetChapterMenuGroupAt(0), chapters, captions, 6, "Disc");
    // The names stay the model's: none was given to a cut.
    EXPECT_TRUE(m.cuts[1]->GetCaptionTitle().IsEmpty());
}

// Pictures still being converted when the menus are made (a project just
// opened): every still button waits for its picture instead of showing only
// its caption.
TEST_F(MenuGenerationTest, EveryStillButtonShowsItsPictureEvenWhileItIsConverted)
{
    Model m;
    m.AddStills(10, [](int) { return true; });
    // From here on each still has no normal picture until someone calls WaitForConversion on it,
    // so a build that does not wait finds nothing to show.
    for (std::size_t i = 0; i < m.stillGlyphs.size(); ++i)
        dynamic_cast<Still*>(m.stillGlyphs[i])->ConvertLater(m.scope.Picture("photo" + std::to_string(i) + ".jpg"));
    ASSERT_TRUE(DvdThemeGenerator(m).GenerateMenu(Themes().front(), u"Holiday"));
    ASSERT_EQ(m.dvd.GetStillMenuGroupCount(), 1u);
    std::size_t buttons = 0;
    for (ILGlyphMenu* page : Pages(*m.dvd.GetStillMenuGroupAt(0)))
        for (std::uint32_t b = 0; b < page->GetButtonCount(); ++b, ++buttons) {
            auto* button = dynamic_cast<GlyphButton*>(page->GetButton(b));
            ASSERT_NE(button, nullptr);
            EXPECT_NE(button->GetThumbnail(), nullptr) << "still " << buttons;
        }
    // Guards the loops above, which would pass without checking anything if the pages had no
    // buttons.
    EXPECT_EQ(buttons, 10u);
}

TEST_F(MenuGenerationTest, FiveTopButtonsInOrderForMovieSlideShowAndTwoStillGroups)
{
    ILDvdTheme& theme = Theme("Meadow");
    model.slideShowTitle = true;
    model.AddCuts(3, [](int) { return true; });
    // 120 stills make (120 + 98) / 99 = 2 groups. With movie, chapters and slide show that gives
    // five buttons.
    model.AddStills(120, [](int) { return true; });
    ASSERT_TRUE(DvdThemeGenerator(model).GenerateMenu(&theme, u"Disc"));
    ILGlyphMenu& top = *Pages(*model.dvd.GetTopMenuGroup())[0];
    ASSERT_EQ(top.GetButtonCount(), 5u);
    const std::vector<ILGlyph*> expected = {model.board.get(), model.dvd.GetChapterMenuGroupAt(0), &model.slideShow,
                                            model.dvd.GetStillMenuGroupAt(0), model.dvd.GetStillMenuGroupAt(1)};
    for (std::uint32_t b = 0; b < 5; ++b) EXPECT_EQ(top.GetButton(b)->GetJumpTarget(), expected[b]) << b;
    const std::vector<std::string> titles = TopTitles(theme);
    // Title 3 is left out: it belongs to a single still group, and the two groups here take titles
    // 4 and 5.
    const std::vector<std::string> captions = {titles[0], titles[1], titles[2], titles[4], titles[5]};
    for (std::uint32_t b = 0; b < 5; ++b) EXPECT_EQ(U8(top.GetButton(b)->GetCaptionText()->GetText()), captions[b]);
}

TEST_F(MenuGenerationTest, TooManyStillGroupsThrowBeforeAnyTopPage)
{
    // 298 is the smallest number that makes four groups: (298 + 98) / 99 = 4, while 297 still
    // gives 3. There are titles for three.
    model.AddStills(298, [](int) { return true; });
    try {
        DvdThemeGenerator(model).GenerateMenu(&Theme("Harbour"), u"Disc");
        ADD_FAILURE() << "no exception";
    } catch (const MenuGroupCountOverException& e) {
        EXPECT_STREQ(e.what(), "TopMenuButtonInformationSet::setStillMenuCaptionTextString");
    }
    // The exception comes late: the four still groups and an empty top group are already in the
    // tree and are not taken back.
    EXPECT_EQ(model.dvd.GetStillMenuGroupCount(), 4u);
    ASSERT_NE(model.dvd.GetTopMenuGroup(), nullptr);
    EXPECT_EQ(model.dvd.GetTopMenuGroup()->GetChildCount(), 0u);
    EXPECT_EQ(model.startUpdates, 0);
}

TEST_F(MenuGenerationTest, FailuresBeforeBuildingLeaveTheMenus)
{
    model.AddCuts(2, [](int) { return true; });
    DvdThemeGenerator generator(model);
    ASSERT_TRUE(generator.GenerateMenu(&Theme("Harbour"), u"Disc"));
    // Kept to compare by identity: the same top group after each failed call shows that the old
    // menus were not torn down.
    ILGlyphMenuGroup* top = model.dvd.GetTopMenuGroup();

    StylesteadTest::FakeTheme missing; // its theme file is the null file
    EXPECT_FALSE(generator.GenerateMenu(&missing, u"Disc"));
    EXPECT_EQ(model.dvd.GetTopMenuGroup(), top);

    // The model now returns null for its disc root, so the generator has nothing to build into.
    // The test itself still reaches the menus through model.dvd.
    model.hasDvd = false;
    EXPECT_FALSE(generator.GenerateMenu(&Theme("Harbour"), u"Disc"));
    model.hasDvd = true;
    EXPECT_EQ(model.dvd.GetTopMenuGroup(), top);
}

// ---- Building again ------------------------------------------------------------

class RegenerationTest : public MenuGenerationTest {
protected:
    void SetUp() override
    {
        MenuGenerationTest::SetUp();
        // Eight chapters at six per page give two pages. Edit changes the title of the second one,
        // so fewer than seven would break it.
        model.AddCuts(8, [](int) { return true; });
        model.AddStills(5, [](int) { return true; });
    }
    // These look the groups up on each call, so they give the menus of the latest build; a
    // reference kept from before a rebuild does not.
    ILGlyphMenuGroup& Chapters() { return *model.dvd.GetChapterMenuGroupAt(0); }
    ILGlyphMenuGroup& Stills() { return *model.dvd.GetStillMenuGroupAt(0); }
    ILGlyphMenu& TopPage() { return *Pages(*model.dvd.GetTopMenuGroup())[0]; }

    // What the user changed: a page title with a style, the caption style
    // of the chapter pages, the music of both groups, the top captions.
    void Edit()
    {
        ILGlyphEffectText* title = Pages(Chapters())[1]->GetMenuTitle();
        title->SetText(u"Second page");
        title->ApplyTextProperty(style);
        Chapters().ApplyButtonCaptionProperty(style);
        Chapters().SetUseBgm(false);
        Stills().SetActiveBgmPath(StylesteadTest::L(work.path() + "/mine.mp3"));
        Stills().SetUseBgm(true);
        for (std::uint32_t b = 0; b < TopPage().GetButtonCount(); ++b)
            TopPage().GetButton(b)->GetCaptionText()->SetText(
                StylesteadTest::L("Top " + std::to_string(b)).GetString());
    }

    // The values have to differ from what the themes use, since the tests also expect Styled to be
    // false after a change of theme.
    struct Style : ILTextProperty {
        const char16_t* GetSingleByteFontFace() const override { return u"Liberation Serif"; }
        const char16_t* GetMultiByteFontFace() const override { return u"IPAPGothic"; }
        int GetFontSize() const override { return 41; }
        bool IsBold() const override { return true; }
        bool IsItalic() const override { return true; }
        bool IsEdge() const override { return true; }
        bool IsShade() const override { return false; }
        std::uint32_t GetTextColor() const override { return 0x00123456; }
        std::uint32_t GetShadeColor() const override { return 0x00010203; }
        std::uint32_t GetEdgeColor() const override { return 0x00040506; }
        int GetHorizontalAlign() const override { return 2; }
    } style;
};

// Samples three of the style's values. The font name is wrapped in a u16string so that its text is
// compared, not its address.
bool Styled(const ILGlyphEffectText& text)
{
    return text.GetFontSize() == 41 && text.GetTextColor() == 0x00123456 &&
        std::u16string(text.GetSingleByteFontFace()) == u"Liberation Serif";
}

TEST_F(RegenerationTest, SameThemeAndTitleBringEverythingBack)
{
    DvdThemeGenerator generator(model);
    ASSERT_TRUE(generator.GenerateMenu(&Theme("Harbour"), u"Disc"));
    Edit();
    // The same generator, theme, title and set of top buttons as before. Each of the tests below
    // changes one of these and checks what no longer comes back.
    ASSERT_TRUE(generator.GenerateMenu(&Theme("Harbour"), u"Disc"));

    ILGlyphEffectText& title = *Pages(Chapters())[1]->GetMenuTitle();
    EXPECT_EQ(U8(title.GetText()), "Second page");
    EXPECT_TRUE(Styled(title));
    // The first page's title was not edited and stays the disc title, so an edited title returns
    // to its own page only.
    EXPECT_EQ(TitleOf(*Pages(Chapters())[0]), "Disc");
    EXPECT_TRUE(Styled(*Pages(Chapters())[0]->GetButton(0)->GetCaptionText()));
    EXPECT_FALSE(Chapters().IsUseBgm());
    EXPECT_TRUE(Stills().IsUseBgm());
    EXPECT_EQ(U8(Pages(Stills())[0]->GetActiveBgmPath()), work.path() + "/mine.mp3");
    for (std::uint32_t b = 0; b < TopPage().GetButtonCount(); ++b)
        EXPECT_EQ(U8(TopPage().GetButton(b)->GetCaptionText()->GetText()), "Top " + std::to_string(b));
}

TEST_F(RegenerationTest, AnotherThemeKeepsTextsAndMusicButNotStyles)
{
    DvdThemeGenerator generator(model);
    ASSERT_TRUE(generator.GenerateMenu(&Theme("Harbour"), u"Disc"));
    Edit();
    // The chapter group keeps Harbour's sample music, which must not follow
    // the user to the next theme.
    const LString harbourSample = Theme("Harbour").GetThemeSampleBgm().GetPathName();
    // The music now looks like a user's choice, but its path is the old theme's sample. The build
    // has to recognise it and drop it, while the user's own file on the still group stays.
    Chapters().SetActiveBgmPath(harbourSample);
    ASSERT_TRUE(generator.GenerateMenu(&Theme("Meadow"), u"Disc"));

    ILGlyphEffectText& title = *Pages(Chapters())[1]->GetMenuTitle();
    EXPECT_EQ(U8(title.GetText()), "Second page");
    EXPECT_FALSE(Styled(title));
    EXPECT_FALSE(Styled(*Pages(Chapters())[0]->GetButton(0)->GetCaptionText()));
    EXPECT_FALSE(Chapters().IsUseBgm());
    EXPECT_NE(Pages(Chapters())[0]->GetActiveBgmPath(), harbourSample);
    EXPECT_EQ(U8(Pages(Stills())[0]->GetActiveBgmPath()), work.path() + "/mine.mp3");
    for (std::uint32_t b = 0; b < TopPage().GetButtonCount(); ++b)
        EXPECT_EQ(U8(TopPage().GetButton(b)->GetCaptionText()->GetText()), "Top " + std::to_string(b));
}

TEST_F(RegenerationTest, ANewContentTitleReplacesEveryPageTitle)
{
    DvdThemeGenerator generator(model);
    ASSERT_TRUE(generator.GenerateMenu(&Theme("Harbour"), u"Disc"));
    Edit();
    ASSERT_TRUE(generator.GenerateMenu(&Theme("Harbour"), u"Another disc"));
    // The edited "Second page" is replaced as well: a new disc title wins over titles changed by
    // hand.
    for (ILGlyphMenuGroup* group : {&Chapters(), &Stills(), model.dvd.GetTopMenuGroup()})
        for (ILGlyphMenu* page : Pages(*group)) EXPECT_EQ(TitleOf(*page), "Another disc");
    EXPECT_TRUE(Styled(*Pages(Chapters())[1]->GetMenuTitle())) << "the style stays with the same theme";
}

TEST_F(RegenerationTest, TopCaptionsReturnToButtonsOfTheirKind)
{
    DvdThemeGenerator generator(model);
    ASSERT_TRUE(generator.GenerateMenu(&Theme("Harbour"), u"Disc"));
    Edit(); // movie "Top 0", chapters "Top 1", still group "Top 2"
    model.slideShowTitle = true;
    ASSERT_TRUE(generator.GenerateMenu(&Theme("Harbour"), u"Disc"));
    ASSERT_EQ(TopPage().GetButtonCount(), 4u);
    const std::string slideShowTitle = TopTitles(Theme("Harbour"))[2];
    // With the slide show switched on, the still group moves from button 2 to button 3 and its
    // caption goes with it. Matching by position would put "Top 2" on the new slide show button.
    const std::vector<std::string> expected = {"Top 0", "Top 1", slideShowTitle, "Top 2"};
    for (std::uint32_t b = 0; b < 4; ++b)
        EXPECT_EQ(U8(TopPage().GetButton(b)->GetCaptionText()->GetText()), expected[b]);
    EXPECT_TRUE(model.dvd.HasSlideShowButton());

    // The slide-show caption the user gives now comes back after the next
    // build, because the flag of the last build says there was one.
    TopPage().GetButton(2)->GetCaptionText()->SetText(u"Slides");
    ASSERT_TRUE(generator.GenerateMenu(&Theme("Harbour"), u"Disc"));
    EXPECT_EQ(U8(TopPage().GetButton(2)->GetCaptionText()->GetText()), "Slides");
}

TEST_F(RegenerationTest, FirstBuildOverOldMenusKeepsTextsButNotTheirMusicFiles)
{
    ASSERT_TRUE(DvdThemeGenerator(model).GenerateMenu(&Theme("Harbour"), u"Disc"));
    Edit();
    // A new generator knows no theme built before.
    DvdThemeGenerator fresh(model);
    ASSERT_TRUE(fresh.GenerateMenu(&Theme("Harbour"), u"Disc"));
    // The music file is dropped when the generator has no last theme to compare with, yet the
    // switches for using music are kept for both groups.
    EXPECT_NE(U8(Pages(Stills())[0]->GetActiveBgmPath()), work.path() + "/mine.mp3");
    EXPECT_TRUE(Stills().IsUseBgm());
    EXPECT_FALSE(Chapters().IsUseBgm());
    EXPECT_EQ(U8(TopPage().GetButton(0)->GetCaptionText()->GetText()), "Top 0");
    EXPECT_EQ(TitleOf(*Pages(Chapters())[1]), "Disc") << "the (empty) last title differs";
}

} // namespace
