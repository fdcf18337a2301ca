/*
 * Feeds small inline theme files to DvdThemeLogic and checks what it reads back. The string
 * helpers build a MenuGroup from GroupParts, ThemeFixture writes it with its link files into a
 * temporary folder, and a FakeTheme hands the file to the logic. A test then selects a group and
 * calls a read method, which works on the group selected last. The folder that relative sources
 * are resolved against is shared by all logic objects, so the order in which they are constructed
 * matters.
 */
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <memory>
#include <string>

#include "Stylestead/DvdThemeLogic.h"
#include "StylesteadTestSupport.h"
#include "Stylestead/ThemeReaders.h"

using namespace StylesteadTest;
using namespace Varnis;

namespace {

// The percent sign marks the caption's place, which TextOf looks up, so the rest of the string
// must not contain another one before it.
const std::string kText = "<Text x='1' y='2' width='3' height='4' string='%'><Font auto_size='off'/>"
                          "<Style bold='off' italic='off'/><Align horiz_align='center' vert_align='middle'/></Text>";

// The caption goes into a single-quoted XML attribute as it is, so it must not hold a quote, an
// ampersand or a less-than sign.
std::string TextOf(const std::string& string)
{
    std::string t = kText;
    t.replace(t.find('%'), 1, string);
    return t;
}

std::string Button(const std::string& caption)
{
    // No b.png is written by the fixture: reading a button resolves the path but does not need the
    // picture to exist.
    return "<Button>" + TextOf(caption) + "<ButtonPicture x='5' y='6' width='7' height='8' source='b.png'/></Button>";
}

std::string NaviGroup()
{
    std::string out = "<NaviButtonGroup color_info_table_index='2'>";
    // Each button's caption is its own element name, so a test can tell from the text which of the
    // three was read.
    for (const char* kind : {"PreviousMenuButton", "NextMenuButton", "TopMenuButton"})
        out += std::string("<") + kind + ">" + Button(kind) + "</" + kind + ">";
    return out + "</NaviButtonGroup>";
}

// The defaults describe a Top group whose menu and buttons both read with S_OK: two buttons for a
// maximum of two, a valid link and a background. A test changes just the part it is about.
struct GroupParts {
    std::string type = "Top";
    int maxButtons = 2;
    int buttons = 2;
    std::string menuTail = "<Bgm source='menu.txt'/><BackGroundPicture source='bg.png'/>";
    std::string beforeTitle; // placed between the background and the title
    std::string afterTitle = NaviGroup();
    std::string badButton; // appended to the ButtonGroup
};

// The order of the parts inside Menu matters, since the title is found by position: whatever
// stands in beforeTitle comes ahead of it, afterTitle behind it.
std::string Group(const GroupParts& p)
{
    std::string buttons;
    for (int i = 0; i < p.buttons; ++i) buttons += Button("B" + std::to_string(i + 1));
    return "<MenuGroup menu_type='" + p.type + "'><Menu all_play_title='All' still_menu_title3='S3'>" +
        "<ButtonListTable max_button_num='" + std::to_string(p.maxButtons) + "' color_info_table_index='1'/>" +
        p.menuTail + p.beforeTitle + TextOf("Title of " + p.type) + p.afterTitle + "</Menu><ButtonGroup>" +
        "<SubPicture source='sp.bmp' x='0' y='0' width='720' height='480'/>" + buttons + p.badButton +
        "</ButtonGroup></MenuGroup>";
}

// A theme file with the given groups in a folder of its own, its link files
// beside it.
struct ThemeFixture {
    // The Dvd element goes ahead of the groups, and an empty dvd leaves it out. The folder gets
    // two links with the same name in them, menu.txt in UTF-16 with its FF FE mark and plain.txt
    // without, so a test can choose the good or the bad one by its source attribute.
    explicit ThemeFixture(const std::string& body, const std::string& dvd = "<Dvd language='en'/>")
    {
        TestSupport::WriteFile(dir / "menu.txt", LinkBytes(u"Menu.wav\r\n"));
        TestSupport::WriteFile(dir / "plain.txt", "Menu.wav\r\n");
        theme.file = LFile(L(TestSupport::WriteFile(dir / "Theme.xml", "<DvdTheme>" + dvd + body + "</DvdTheme>")));
    }
    std::string Folder() const { return dir.path() + "/"; }

    TestSupport::TempDir dir;
    FakeTheme theme;
};

TEST(DvdThemeLogic, OpeningFailsForFilesThatAreNoThemeFile)
{
    TestSupport::TempDir dir;
    FakeTheme theme;
    EXPECT_THROW(DvdThemeLogic logic(theme), OutOfMemoryException) << "the null file";
    theme.file = LFile(L(TestSupport::WriteFile(dir / "empty.xml", "")));
    EXPECT_THROW(DvdThemeLogic logic(theme), OutOfMemoryException);
    theme.file = LFile(L(TestSupport::WriteFile(dir / "broken.xml", "<DvdTheme>")));
    // Caught by hand instead of with EXPECT_THROW, because the message is checked too: it names
    // the constructor.
    try {
        DvdThemeLogic logic(theme);
        ADD_FAILURE();
    } catch (const OutOfMemoryException& e) {
        EXPECT_STREQ(e.what(), "DvdThemeLogic::DvdThemeLogic");
    }
}

TEST(DvdThemeLogic, LanguageFallsBackToEnglish)
{
    // Codes without an entry of their own end at 1, the index of English: 'ja-JP' is not cut down
    // to 'ja', and a missing attribute or element counts the same. In the last row the nested Dvd
    // comes first in document order and wins, giving 8 and not 0.
    const struct {
        std::string dvd;
        int index;
    } cases[] = {
        {"<Dvd language='ja'/>", 0},
        {"<Dvd language='en'/>", 1},
        {"<Dvd language='EN'/>", 1},
        {"<Dvd language='ja-JP'/>", 1},
        {"<Dvd language='de'/>", 2},
        {"<Dvd language='fr'/>", 3},
        {"<Dvd language='it'/>", 4},
        {"<Dvd language='pt'/>", 5},
        {"<Dvd language='es'/>", 6},
        {"<Dvd language='zh'/>", 7},
        {"<Dvd language='ko'/>", 8},
        {"<Dvd/>", 1},
        {"", 1},
        {"<x><Dvd language='ko'/></x><Dvd language='ja'/>", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dvd);
        ThemeFixture f("", c.dvd);
        DvdThemeLogic logic(f.theme);
        EXPECT_EQ(logic.GetLanguageIndex(), c.index);
    }
}

TEST(DvdThemeLogic, ReadsAMenuWithItsFilesResolvedInTheThemeFolder)
{
    GroupParts top;
    top.menuTail += "<BackGroundMovie source='bg.mpg'/>";
    ThemeFixture f(Group(top));
    DvdThemeLogic logic(f.theme);
    logic.SelectTopMenuGroup();
    ThemeMenuInformation menu;
    ASSERT_EQ(logic.ReadMenu(menu), S_OK);
    // all_play_title lands in slot 0 and still_menu_title3 in slot 6. Captions whose attributes
    // are absent stay empty, as slot 1 shows.
    EXPECT_EQ(menu.titles[0], u"All");
    EXPECT_EQ(menu.titles[6], u"S3");
    EXPECT_TRUE(menu.titles[1].IsEmpty());
    EXPECT_EQ(menu.maxButtonsPerPage, 2);
    EXPECT_EQ(menu.buttonColorIndex, 1);
    // The path is not that of menu.txt but of the name inside it, without its line end and joined
    // to the theme's folder.
    EXPECT_EQ(menu.bgmPath, L(f.Folder() + "Menu.wav"));
    EXPECT_EQ(menu.backgroundPicturePath, L(f.Folder() + "bg.png"));
    EXPECT_EQ(menu.backgroundMoviePath, L(f.Folder() + "bg.mpg"));
    EXPECT_EQ(menu.title.text, u"Title of Top");
    EXPECT_EQ(menu.naviColorIndex, 2);
    EXPECT_EQ(menu.previousButton.text.text, u"PreviousMenuButton");
    EXPECT_EQ(menu.nextButton.text.text, u"NextMenuButton");
    EXPECT_EQ(menu.topButton.text.text, u"TopMenuButton");
    // The 7 is the width Button writes into ButtonPicture, so the picture was read along with the
    // caption.
    EXPECT_EQ(menu.topButton.picture.area.width, 7);
    EXPECT_EQ(CurrentThemeFileFolder(), L(f.Folder()));
}

TEST(DvdThemeLogic, MenuCases)
{
    // The check is null for rows that expect E_FAIL, as the content of the menu after a failure is
    // not laid down here.
    struct MenuCase {
        const char* what;
        GroupParts parts;
        HRESULT result;
        std::function<void(const ThemeMenuInformation&)> check;
    };
    // Returns a changed copy of the defaults, so each row can state its one difference in place.
    auto parts = [](auto change) {
        GroupParts p;
        change(p);
        return p;
    };
    const MenuCase cases[] = {
        {"no navigation group: index -1, zero-size buttons", parts([](GroupParts& p) { p.afterTitle.clear(); }), S_OK,
         [](const ThemeMenuInformation& m) {
             EXPECT_EQ(m.naviColorIndex, -1);
             EXPECT_EQ(m.previousButton.picture.area.width, 0);
             EXPECT_EQ(m.topButton.text.area.height, 0);
             EXPECT_EQ(m.nextButton.frame.area.width, 0);
         }},
        {"a navigation group lacking a button clears all three", parts([](GroupParts& p) {
             // Only the previous button is present. The colour index 2 is still taken and the
             // button's x of 5 survives, but its width of 7 is reset to 0, so a set lacking one
             // button shows none.
             p.afterTitle = "<NaviButtonGroup color_info_table_index='2'><PreviousMenuButton>" + Button("p") +
                 "</PreviousMenuButton></NaviButtonGroup>";
         }),
         S_OK,
         [](const ThemeMenuInformation& m) {
             EXPECT_EQ(m.naviColorIndex, 2);
             EXPECT_EQ(m.previousButton.picture.area.width, 0);
             EXPECT_EQ(m.previousButton.picture.area.x, 5) << "positions stay, sizes go";
         }},
        {"a title after the navigation buttons reads the first button's text", parts([](GroupParts& p) {
             // The title is taken from the first Text in the menu. With the navigation group moved
             // ahead of it, that is the caption of PreviousMenuButton.
             p.beforeTitle = NaviGroup();
             p.afterTitle.clear();
         }),
         S_OK, [](const ThemeMenuInformation& m) { EXPECT_EQ(m.title.text, u"PreviousMenuButton"); }},
        {"a background movie without source reads as none",
         parts([](GroupParts& p) { p.menuTail += "<BackGroundMovie/>"; }), S_OK,
         [](const ThemeMenuInformation& m) { EXPECT_TRUE(m.backgroundMoviePath.IsEmpty()); }},
        {"a Bgm link without FEFF fails",
         parts([](GroupParts& p) { p.menuTail = "<Bgm source='plain.txt'/><BackGroundPicture source='bg.png'/>"; }),
         E_FAIL, nullptr},
        {"a Bgm naming a missing link fails",
         parts([](GroupParts& p) { p.menuTail = "<Bgm source='gone.txt'/><BackGroundPicture source='bg.png'/>"; }),
         E_FAIL, nullptr},
        {"a Bgm without source fails",
         parts([](GroupParts& p) { p.menuTail = "<Bgm/><BackGroundPicture source='bg.png'/>"; }), E_FAIL, nullptr},
        {"no background picture fails", parts([](GroupParts& p) { p.menuTail = "<Bgm source='menu.txt'/>"; }), E_FAIL,
         nullptr},
        {"an empty background picture source fails",
         parts([](GroupParts& p) { p.menuTail = "<Bgm source='menu.txt'/><BackGroundPicture source=''/>"; }), E_FAIL,
         nullptr},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.what);
        ThemeFixture f(Group(c.parts));
        DvdThemeLogic logic(f.theme);
        logic.SelectTopMenuGroup();
        ThemeMenuInformation menu;
        EXPECT_EQ(logic.ReadMenu(menu), c.result);
        if (c.check) c.check(menu);
    }
}

TEST(DvdThemeLogic, CatalogueMaximaOverrideChapterAndStillGroups)
{
    GroupParts top, chapter, still;
    chapter.type = "Chapter";
    still.type = "Still";
    top.maxButtons = chapter.maxButtons = still.maxButtons = 4;
    top.buttons = chapter.buttons = still.buttons = 4;
    ThemeFixture f(Group(top) + Group(chapter) + Group(still));
    // A maximum of 0 leaves the theme file's value of 4 in force. With {6, 0} the chapter group
    // reports 6 while the still group keeps 4, and the top group stays at 4 in every row because
    // the catalogue has no value for it.
    const struct {
        int chapterMax, stillMax, top, chapter, still;
    } cases[] = {{0, 0, 4, 4, 4}, {6, 0, 4, 6, 4}, {0, 9, 4, 4, 9}, {6, 9, 4, 6, 9}};
    for (const auto& c : cases) {
        // Set before the logic is built, so the test does not depend on whether the maxima are
        // read at construction or in ReadMenu.
        f.theme.chapterMax = c.chapterMax;
        f.theme.stillMax = c.stillMax;
        DvdThemeLogic logic(f.theme);
        ThemeMenuInformation menu;
        // One logic object goes through all three groups and fills the same menu, so each read has
        // to replace the value left by the one before.
        logic.SelectTopMenuGroup();
        ASSERT_EQ(logic.ReadMenu(menu), S_OK);
        EXPECT_EQ(menu.maxButtonsPerPage, c.top);
        logic.SelectChapterMenuGroup();
        ASSERT_EQ(logic.ReadMenu(menu), S_OK);
        EXPECT_EQ(menu.maxButtonsPerPage, c.chapter);
        logic.SelectStillMenuGroup();
        ASSERT_EQ(logic.ReadMenu(menu), S_OK);
        EXPECT_EQ(menu.maxButtonsPerPage, c.still);
    }
}

TEST(DvdThemeLogic, ButtonsComeInFullSetsOrNotAtAll)
{
    using List = std::list<std::unique_ptr<ThemeButtonInformation>>;
    // Here count means the buttons added, without the one already in the list. The last row has
    // two good buttons and an empty one, three in all for a maximum of three, so it is the
    // unreadable button and not the number that makes it fail.
    const struct {
        const char* what;
        int maxButtons, buttons;
        std::string bad;
        HRESULT result;
        std::size_t count;
    } cases[] = {
        {"as many as the maximum", 6, 6, "", S_OK, 6},
        {"one short", 6, 5, "", S_OK, 0},
        {"one over", 6, 7, "", S_OK, 0},
        {"a button that cannot be read", 3, 2, "<Button/>", E_FAIL, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GroupParts p;
        p.maxButtons = c.maxButtons;
        p.buttons = c.buttons;
        p.badButton = c.bad;
        ThemeFixture f(Group(p));
        DvdThemeLogic logic(f.theme);
        logic.SelectTopMenuGroup();
        List buttons;
        buttons.push_back(std::make_unique<ThemeButtonInformation>()); // the caller's own
        EXPECT_EQ(logic.ReadButtons(buttons), c.result);
        // Six of six leave 7 entries, five or seven of six leave the caller's 1 with S_OK, and a
        // failed read leaves 0.
        EXPECT_EQ(buttons.size(), c.result == S_OK ? c.count + 1 : 0u) << "a failure empties the caller's list";
    }
    GroupParts p;
    ThemeFixture f(Group(p));
    DvdThemeLogic logic(f.theme);
    logic.SelectTopMenuGroup();
    List buttons;
    ASSERT_EQ(logic.ReadButtons(buttons), S_OK);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons.front()->text.text, u"B1");
    EXPECT_EQ(buttons.back()->picture.path, L(f.Folder() + "b.png"));
}

TEST(DvdThemeLogic, SubPictureAndColoursOfTheSelectedGroup)
{
    GroupParts p;
    ThemeFixture f(Group(p) +
                   "<MenuGroup menu_type='Still'><ButtonGroup><SubPicture x='1' width='5' height='6'/>"
                   "</ButtonGroup></MenuGroup>");
    DvdThemeLogic logic(f.theme);
    ThemePicture picture;
    logic.SelectTopMenuGroup();
    ASSERT_EQ(logic.ReadSubPicture(picture), S_OK);
    EXPECT_EQ(picture.path, L(f.Folder() + "sp.bmp"));
    EXPECT_EQ(picture.area.width, 720);
    logic.SelectStillMenuGroup();
    // The picture still carries the size and path of the Top group, so the zeros and the empty
    // path below show that the read clears old values.
    picture.area.x = 99;
    EXPECT_EQ(logic.ReadSubPicture(picture), S_OK) << "a sub-picture without source reads as empty";
    EXPECT_EQ(picture.area.width, 0);
    EXPECT_EQ(picture.area.height, 0);
    EXPECT_TRUE(picture.path.IsEmpty());
    ThemeColorInformation colors;
    // The Still group holds nothing but its ButtonGroup, so the colours fail although the
    // sub-picture has just been read with S_OK.
    EXPECT_EQ(logic.ReadThemeColors(colors), E_FAIL);
    logic.SelectChapterMenuGroup(); // there is none
    ThemeMenuInformation menu;
    // Selecting an absent group is no error in itself; it shows up as E_FAIL from each of the four
    // read methods.
    EXPECT_EQ(logic.ReadMenu(menu), E_FAIL);
    EXPECT_EQ(logic.ReadSubPicture(picture), E_FAIL);
    EXPECT_EQ(logic.ReadThemeColors(colors), E_FAIL);
    std::list<std::unique_ptr<ThemeButtonInformation>> buttons;
    EXPECT_EQ(logic.ReadButtons(buttons), E_FAIL);
}

TEST(DvdThemeLogic, TheFolderOfTheLastOpenedThemeFileWins)
{
    GroupParts p;
    ThemeFixture first(Group(p));
    ThemeFixture second(Group(p));
    DvdThemeLogic a(first.theme);
    // Constructing b moves the shared folder to the second theme. Object a still reads its own
    // document, yet its relative sp.bmp now resolves beside the second file.
    DvdThemeLogic b(second.theme);
    a.SelectTopMenuGroup();
    ThemePicture picture;
    ASSERT_EQ(a.ReadSubPicture(picture), S_OK);
    EXPECT_EQ(picture.path, L(second.Folder() + "sp.bmp"));
}

} // namespace
