/*
 * Tests how a theme list becomes categories and themes, how a theme finds its sample files, and
 * how the active theme is recorded. The fixture writes a list and small theme folders into a
 * temporary directory and stores their location as settings, because the loader is handed only the
 * manager to fill. A test therefore writes variants, list and settings first and calls Load last.
 * The last two tests build their categories and readers directly, without a list.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "Stylestead/DvdThemeList.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "StylesteadTestSupport.h"

using namespace StylesteadTest;
using namespace Varnis;

namespace {

// One set of file names serves every theme of a list; each name is looked up in the theme's NTSC
// or PAL folder. The Bgm entry names a link file, not the music itself.
const std::string kFileNames = "<ThemeXmlFile name='Theme.xml'/><BackgroundPicture name='Sample.png'/>"
                               "<BackgroundMovie name='Sample.mpg'/><Bgm name='SampleBgm.txt'/>";

// A theme folder with a list and the files of the themes it names.
class CatalogFixture {
public:
    CatalogFixture() : hives("stylestead-catalog") { }

    // The body goes under the root element unchecked, so a case can pass in XML that is not well
    // formed.
    void List(const std::string& body) { TestSupport::WriteFile(dir / "List.xml", "<L>" + body + "</L>"); }
    // Files of one variant; movie and music may be left out or empty.
    void Variant(const std::string& folder, const std::string& system, bool movie = true, bool music = true)
    {
        const std::string base = dir / (folder + "/" + system);
        std::filesystem::create_directories(base);
        TestSupport::WriteFile(base + "/Theme.xml", "<DvdTheme/>");
        TestSupport::WriteFile(base + "/Sample.png", "png");
        // Written even when music is false; the link then names a file that is not there.
        TestSupport::WriteFile(base + "/SampleBgm.txt", LinkBytes(u"Music.wav\r\n"));
        if (movie) TestSupport::WriteFile(base + "/Sample.mpg", "mpg");
        if (music) TestSupport::WriteFile(base + "/Music.wav", "wav");
    }
    void Theme(const std::string& folder)
    {
        Variant(folder, "NTSC");
        Variant(folder, "PAL");
    }
    // Leaving out either value makes Load fail before it has added a category.
    void Settings(bool folder = true, bool listName = true)
    {
        DvdThemeRegistry registry;
        if (folder) registry.Save(u"ThemeFolder", L(dir.path()));
        if (listName) registry.Save(u"ThemeListXmlFileName", u"List.xml");
    }

    // Members are destroyed in reverse order, so the hives outlive the directory and the manager.
    SettingsTest::ScopedHives hives;
    TestSupport::TempDir dir;
    DvdThemeFileManager manager;
};

TEST(Catalog, LoadsCategoriesAndThemesInListOrder)
{
    CatalogFixture f;
    f.Theme("One");
    f.Theme("Two");
    // The attributes probe the parsing: '8x' must give 8, because digits count up to the first
    // other character, a missing maximum gives 0 and a missing category name an empty text. 'TRUE'
    // must not count as true, since case matters.
    f.List(kFileNames +
           "<ThemeCategory name='Still'><Theme folder_name='One' name='First' still_menu_button_max='8x'/>"
           "<Theme folder_name='Two' name='Second' chapter_menu_button_max='6'/></ThemeCategory>"
           "<ThemeCategory use_motion_menu='TRUE'><Theme folder_name='One' name='Again'/></ThemeCategory>"
           "<ThemeCategory name='Empty' use_motion_menu='1'/>");
    f.Settings();
    ASSERT_TRUE(DvdThemeCatalogLoader().Load(f.manager));
    ASSERT_EQ(f.manager.GetThemeCategoryCount(), 3u);
    EXPECT_EQ(f.manager.GetThemeCategoryNameList().GetString(0), u"Still");
    EXPECT_TRUE(f.manager.GetThemeCategoryNameList().GetString(1).IsEmpty());
    ThemeCategory* still = f.manager.GetThemeCategory(0);
    ASSERT_EQ(still->GetThemeCount(), 2u);
    EXPECT_FALSE(still->UsesMotionMenu());
    ILDvdTheme* first = still->GetTheme(0);
    EXPECT_EQ(first->GetName(), u"First");
    EXPECT_EQ(first->GetStillMenuButtonMax(), 8);
    EXPECT_EQ(first->GetChapterMenuButtonMax(), 0);
    EXPECT_EQ(still->GetTheme(1)->GetChapterMenuButtonMax(), 6);
    // No variant has been selected yet, so this also fixes NTSC as the one a loaded theme starts
    // with.
    EXPECT_EQ(first->GetThemeXmlFile().GetPathName(), L(f.dir / "One/NTSC/Theme.xml"));
    first->SelectPal();
    EXPECT_EQ(first->GetThemeSamplePicture().GetPathName(), L(f.dir / "One/PAL/Sample.png"));
    ASSERT_TRUE(first->HasThemeSampleMovie());
    EXPECT_EQ(first->GetThemeSampleMovie().GetPathName(), L(f.dir / "One/PAL/Sample.mpg"));
    ASSERT_TRUE(first->HasThemeSampleBgm());
    // The path is the one the link file leads to: the PAL folder plus its first line, Music.wav.
    EXPECT_EQ(first->GetThemeSampleBgm().GetPathName(), L(f.dir / "One/PAL/Music.wav"));
    EXPECT_FALSE(f.manager.GetThemeCategory(1)->UsesMotionMenu()) << "only \"true\" makes a motion category";
    EXPECT_EQ(f.manager.GetThemeCategory(2)->GetThemeCount(), 0u);
    // With three categories the valid indices are 0 to 2, so 3 is the first one refused; likewise
    // 2 for the two themes below.
    EXPECT_THROW(f.manager.GetThemeCategory(3), ArrayIndexOutOfBoundsException);
    EXPECT_THROW(still->GetTheme(2), ArrayIndexOutOfBoundsException);
}

TEST(Catalog, LoadFailures)
{
    // The setting flags leave out a stored setting, the movie flags leave out a variant's
    // Sample.mpg, and categories is the count the manager holds after Load, whether that succeeded
    // or not.
    struct LoadCase {
        const char* what;
        std::string list;
        bool folderSetting, listSetting;
        bool ntscMovie, palMovie;
        bool ok;
        unsigned categories;
    };
    // Both categories use the same theme folder, so a missing movie can only matter to the second,
    // which is a motion category.
    const std::string motion = "<ThemeCategory name='Still'><Theme folder_name='T' name='t'/></ThemeCategory>"
                               "<ThemeCategory name='Motion' use_motion_menu='true'><Theme folder_name='T' name='t'/>"
                               "</ThemeCategory>";
    // Without the NTSC movie the still category is already added when the motion theme fails,
    // hence false with 1 category. Without the PAL movie alone, Load succeeds with both. Missing
    // names or settings and broken XML stop it at 0.
    const LoadCase cases[] = {
        {"no category at all", kFileNames, true, true, true, true, true, 0},
        {"no theme folder setting", kFileNames + motion, false, true, true, true, false, 0},
        {"no list name setting", kFileNames + motion, true, false, true, true, false, 0},
        {"no Bgm element",
         "<ThemeXmlFile name='Theme.xml'/><BackgroundPicture name='Sample.png'/>"
         "<BackgroundMovie name='Sample.mpg'/>" +
             motion,
         true, true, true, true, false, 0},
        {"no ThemeXmlFile element",
         "<BackgroundPicture name='Sample.png'/><BackgroundMovie name='Sample.mpg'/>"
         "<Bgm name='SampleBgm.txt'/>" +
             motion,
         true, true, true, true, false, 0},
        {"file names inside the first theme still count",
         "<ThemeCategory name='C'><Theme folder_name='T' name='t'>" + kFileNames + "</Theme></ThemeCategory>", true,
         true, true, true, true, 1},
        {"motion theme without NTSC sample movie", kFileNames + motion, true, true, false, true, false, 1},
        {"motion theme without PAL sample movie", kFileNames + motion, true, true, true, false, true, 2},
        {"not well formed", kFileNames + "<ThemeCategory>", true, true, true, true, false, 0},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for each case keeps the settings and categories of one from reaching the
        // next.
        CatalogFixture f;
        f.Variant("T", "NTSC", c.ntscMovie);
        f.Variant("T", "PAL", c.palMovie);
        f.List(c.list);
        f.Settings(c.folderSetting, c.listSetting);
        EXPECT_EQ(DvdThemeCatalogLoader().Load(f.manager), c.ok);
        EXPECT_EQ(f.manager.GetThemeCategoryCount(), c.categories) << "categories before a failure stay";
    }
}

TEST(Catalog, SamplesMustExistAndHoldSomething)
{
    CatalogFixture f;
    f.Variant("T", "NTSC", true, true);
    f.Variant("T", "PAL", false, false);
    // These replace the files Variant has just written, so T has empty samples in NTSC and absent
    // ones in PAL; both must read as having none.
    TestSupport::WriteFile(f.dir / "T/NTSC/Sample.mpg", "");
    TestSupport::WriteFile(f.dir / "T/NTSC/Music.wav", "");
    f.Variant("U", "NTSC");
    f.Variant("U", "PAL");
    // Plain bytes without the FF FE mark: 'M' and 'u' form the unit 0x754D instead of 0xFEFF, so
    // the text reader refuses the file.
    TestSupport::WriteFile(f.dir / "U/NTSC/SampleBgm.txt", "Music.wav\r\n");
    // Removed before Load, which must still succeed: in a category without motion menus, missing
    // files show only when the theme is asked for them.
    std::filesystem::remove(f.dir / "U/PAL/Theme.xml");
    std::filesystem::remove(f.dir / "U/PAL/Sample.png");
    std::filesystem::remove(f.dir / "U/PAL/SampleBgm.txt");
    f.List(kFileNames + "<ThemeCategory><Theme folder_name='T'/><Theme folder_name='U'/></ThemeCategory>");
    f.Settings();
    ASSERT_TRUE(DvdThemeCatalogLoader().Load(f.manager));
    ILDvdTheme* t = f.manager.GetThemeCategory(0)->GetTheme(0);
    EXPECT_FALSE(t->HasThemeSampleMovie()) << "0 bytes is no movie";
    EXPECT_FALSE(t->HasThemeSampleBgm()) << "0 bytes is no music";
    // Caught by hand because the message is checked as well as the type; ADD_FAILURE runs only if
    // nothing was thrown.
    try {
        t->GetThemeSampleMovie();
        ADD_FAILURE();
    } catch (const NullPointerException& e) {
        EXPECT_STREQ(e.what(), "DvdTheme::GetThemeSampleMovie");
    }
    t->SelectPal();
    EXPECT_FALSE(t->HasThemeSampleMovie());
    // The PAL link file is intact here, but the Music.wav it names was never written.
    EXPECT_THROW(t->GetThemeSampleBgm(), NullPointerException);
    t->SelectNtsc();
    EXPECT_EQ(t->GetThemeXmlFile().GetPathName(), L(f.dir / "T/NTSC/Theme.xml"));
    ILDvdTheme* u = f.manager.GetThemeCategory(0)->GetTheme(1);
    EXPECT_FALSE(u->HasThemeSampleBgm()) << "a link file the reader refuses";
    EXPECT_EQ(TestSupport::ReadFile(f.dir / "U/NTSC/SampleBgm.txt"), "Music.wav\r\n") << "left as it was";
    u->SelectPal();
    // Missing files read as missing; nothing is created in the theme folder.
    EXPECT_TRUE(u->GetThemeXmlFile().IsNullFile());
    EXPECT_TRUE(u->GetThemeSamplePicture().IsNullFile());
    // Checked after the getters above, since a lookup that opened files for writing would have
    // created them by now.
    EXPECT_FALSE(std::filesystem::exists(f.dir / "U/PAL/Theme.xml"));
    EXPECT_FALSE(std::filesystem::exists(f.dir / "U/PAL/Sample.png"));
    EXPECT_FALSE(std::filesystem::exists(f.dir / "U/PAL/SampleBgm.txt"));
}

class CountingObserver : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        ++calls;
        lastArgument = argument;
    }
    int calls = 0;
    // Starts as a non-null value, so a null found later must have come through update.
    void* lastArgument = reinterpret_cast<void*>(1);
};

TEST(Catalog, ActiveThemeNotifiesAndIsWrittenEveryTime)
{
    SettingsTest::ScopedHives hives("stylestead-active");
    TestSupport::TempDir dir;
    ThemeCategory first(u"A", false), second(u"B", false);
    // Three themes each make 0 to 2 the valid indices, and 3 the first bad one further down.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(first.AddTheme(new DvdTheme(L(dir.path() + "/"), u"p", u"m", u"l", u"t", u"x", false)));
        ASSERT_TRUE(second.AddTheme(new DvdTheme(L(dir.path() + "/"), u"p", u"m", u"l", u"t", u"x", false)));
    }
    CountingObserver observer;
    first.AddCutObserver(&observer);
    EXPECT_THROW(first.AddCutObserver(nullptr), NullPointerException);

    // Choosing the index that is already active must still notify, but must not mark the category
    // as modified.
    EXPECT_TRUE(first.SetActiveThemeIndex(0));
    EXPECT_EQ(observer.calls, 1) << "notified although nothing changed";
    EXPECT_EQ(observer.lastArgument, nullptr);
    EXPECT_FALSE(first.IsModified());
    EXPECT_EQ(SettingsTest::GetDword(hives.User(), u"Software\\Tervane\\Discaro\\1.3\\DvdTheme", u"SelectedTheme"), 0u);

    EXPECT_TRUE(first.SetActiveThemeIndex(2));
    EXPECT_TRUE(first.IsModified());
    EXPECT_EQ(first.GetActiveThemeIndex(), 2u);
    EXPECT_TRUE(second.SetActiveThemeIndex(1));
    // The 2 stored by the first category has been replaced by the second's 1, while the first
    // keeps 2 as its own active index.
    EXPECT_EQ(SettingsTest::GetDword(hives.User(), u"Software\\Tervane\\Discaro\\1.3\\DvdTheme", u"SelectedTheme"), 1u)
        << "one value for every category";

    try {
        first.SetActiveThemeIndex(3);
        ADD_FAILURE();
    } catch (const ArrayIndexOutOfBoundsException& e) {
        EXPECT_STREQ(e.what(), "ThemeCategory::SetActiveThemeIndex");
    }
    // One call came from index 0 and one from index 2. The second category has no observer, and
    // the bad index must be refused before anything is notified, changed or stored.
    EXPECT_EQ(observer.calls, 2) << "no notification for a bad index";
    EXPECT_EQ(first.GetActiveThemeIndex(), 2u);
    EXPECT_EQ(SettingsTest::GetDword(hives.User(), u"Software\\Tervane\\Discaro\\1.3\\DvdTheme", u"SelectedTheme"), 1u);
    first.ClearModified();
    EXPECT_FALSE(first.IsModified());
    // The observer was declared after the category and is destroyed before it, so it is taken off
    // first; otherwise the category would be left with a dangling pointer.
    first.deleteObserver(&observer);
}

TEST(Catalog, NullsAreRefused)
{
    DvdThemeFileManager manager;
    // Adding null is answered with false, unlike a null observer, which throws.
    EXPECT_FALSE(manager.AddThemeCategory(nullptr));
    ThemeCategory category(u"c", true);
    EXPECT_FALSE(category.AddTheme(nullptr));
    DvdThemeListDomReader reader;
    DomNodeList list;
    // A reader that has opened no list must answer with 0 and false instead of failing on the
    // absent document.
    EXPECT_EQ(reader.SelectThemeCategories(&list), 0u) << "nothing open";
    LString name;
    EXPECT_FALSE(reader.GetBgmName(name));
}

} // namespace
