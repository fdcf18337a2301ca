// The face lists of the menu-text dialog over the machine's test fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "Mfc/AfxDialog.h"
#include "MenuScreenFixture.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "User/Controls.h"
#include "WidgetKit/KitDrawing.h"
#include "VarnisShell/AppHelpers.h"
#include "Fonts/FontCharsets.h"
#include "dcaro-e/FontTypeList.h"

namespace {

using namespace Varnis;

// The first family name of every TrueType font covering the language, as
// the font configuration's own lister reports them (same configuration:
// the test's FONTCONFIG_FILE is inherited).
std::vector<std::u16string> ListedFamilies(const char* language)
{
    // With "ja" the command reads "fc-list :fontformat=TrueType:lang=ja family". The last word
    // limits the output to family names, a line per match.
    const std::string command = std::string("fc-list :fontformat=TrueType:lang=") + language + " family";
    std::vector<std::u16string> names;
    FILE* pipe = popen(command.c_str(), "r");
    // A lister that cannot be started gives an empty list, which the check on the Japanese
    // families below turns into a failure.
    if (pipe == nullptr) return names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string name(line);
        // A family with names in several languages is printed as "First,Second", so the cut at the
        // comma keeps "First". For a single name the cut falls on the line break that fgets leaves
        // in the buffer.
        name = name.substr(0, name.find_first_of(",\n"));
        const std::u16string face = Discaro::Text::Utf8ToUtf16(name);
        if (face.empty() || face[0] == u'@' || face[0] == u'$') continue;
        // Two lines can shorten to the same first name, and a combo box is expected to list a
        // family once.
        if (std::find(names.begin(), names.end(), face) == names.end()) names.push_back(face);
    }
    pclose(pipe);
    // Sorted by code unit, so that the result can be compared with a combo box's rows by plain
    // equality, order included.
    std::sort(names.begin(), names.end());
    return names;
}

// Two empty drop-down lists on a popup that is not shown, ready for a FontTypeList to fill.
class MenuScreenFonts : public MenuScreenTest::Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        ASSERT_TRUE(host.CreateEx(0, u"STATIC", u"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr));
        // Without CBS_SORT the rows stay in the order they were added, so the order the tests see
        // is the filling code's own.
        ASSERT_TRUE(japanese.Create(u"ComboBox", u"", CBS_DROPDOWNLIST | WS_CHILD, CRect(0, 0, 200, 100), &host, 1006));
        ASSERT_TRUE(general.Create(u"ComboBox", u"", CBS_DROPDOWNLIST | WS_CHILD, CRect(0, 30, 200, 130), &host, 1189));
        // The call is static, so what it drops is shared between list objects and would otherwise
        // reach from one test into the next.
        FontTypeList::ForgetLastTaken();
    }
    void TearDown() override
    {
        // Destroying the host takes its two child combo boxes with it, and must come before the
        // headless base is torn down.
        if (host.m_hWnd) host.DestroyWindow();
        Fixture::TearDown();
    }
    static std::vector<std::u16string> Items(CComboBox& combo)
    {
        std::vector<std::u16string> items;
        for (int i = 0; i < combo.GetCount(); ++i) {
            // CB_GETLBTEXTLEN leaves out the closing null but CB_GETLBTEXT writes it. It lands on
            // the string's own terminator, so no extra character is needed.
            std::u16string text(static_cast<std::size_t>(combo.SendMessage(CB_GETLBTEXTLEN, i, 0)), u'\0');
            combo.SendMessage(CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
            items.push_back(text);
        }
        return items;
    }
    CWnd host;
    CComboBox japanese;
    CComboBox general;
};

TEST_F(MenuScreenFonts, JapaneseListIsTheConfigurationsJapaneseTrueTypeFamiliesAndTheGeneralListHoldsNone)
{
    SettingsTest::ScopedHives hives("menu-fonts");
    FontTypeList list;
    // One list object fills both boxes, the Japanese one first. The next test shows that the
    // general box can be filled without this step.
    list.FillJapaneseFonts(japanese);
    list.EnumerateFonts();
    list.FillFontCombo(general);

    const std::vector<std::u16string> expected = ListedFamilies("ja");
    // An empty expectation would let an empty combo box pass and leave the loop below with nothing
    // to check.
    ASSERT_FALSE(expected.empty()) << "the test fonts include a Japanese TrueType family";
    EXPECT_EQ(Items(japanese), expected);
    const std::vector<std::u16string> offered = Items(general);
    EXPECT_FALSE(offered.empty());
    for (const std::u16string& face : expected) {
        EXPECT_EQ(std::find(offered.begin(), offered.end(), face), offered.end());
    }
    EXPECT_TRUE(std::is_sorted(offered.begin(), offered.end()));
    // The general list is the Latin TrueType families that are not Japanese.
    std::vector<std::u16string> latin = ListedFamilies("en");
    // A family that covers both languages counts as Japanese: {A, B, C} for "en" and {B} for "ja"
    // leave {A, C}. The removal keeps the order, so the result is still sorted.
    latin.erase(std::remove_if(latin.begin(), latin.end(),
                               [&](const std::u16string& f) {
                                   return std::find(expected.begin(), expected.end(), f) != expected.end();
                               }),
                latin.end());
    EXPECT_EQ(offered, latin);
}

TEST_F(MenuScreenFonts, TheSameAsJapaneseItemLeadsOnlyUnderTheJapaneseSetting)
{
    SettingsTest::ScopedHives hives("menu-fonts-ja");
    CString same;
    // The item's text comes from the resource module that the fixture installed, so the test
    // follows whatever wording the module holds.
    ASSERT_TRUE(same.LoadString(61206));
    for (const DWORD japaneseSetting : {0u, 1u}) {
        // The same combo box serves both rounds, and the count below must not include rows of the
        // round before.
        general.ResetContent();
        // Saved before the list object exists, so the value is in place whether it is read on
        // construction or on filling.
        ASSERT_TRUE(SaveRegistryDword(u"Tervane\\Discaro\\1.3\\General", u"IsJapanese", japaneseSetting));
        FontTypeList list;
        list.EnumerateFonts();
        list.FillFontCombo(general);
        const std::vector<std::u16string> items = Items(general);
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(items.front() == same.Str(), japaneseSetting == 1) << japaneseSetting;
        // The check on the first row would miss the item further down or a second copy of it; the
        // count rules out both.
        EXPECT_EQ(std::count(items.begin(), items.end(), same.Str()), japaneseSetting == 1 ? 1 : 0);
    }
}

// The face rules look at name, type and character set alone, so no window is needed. IPAGothic
// passes both rules: keeping Japanese families out of the general box is therefore not the work of
// TakesGeneralFace. The three "Sans" rows differ in type only, and the last shows that the
// TrueType flag combined with another flag is refused.
TEST(MenuScreenFontRules, FacesTakenByEachList)
{
    struct Case {
        const char16_t* face;
        DWORD type;
        int charSet;
        bool japanese;
        bool general;
    };
    const Case cases[] = {
        {u"IPAGothic", TRUETYPE_FONTTYPE, SHIFTJIS_CHARSET, true, true},
        {u"@IPAGothic", TRUETYPE_FONTTYPE, SHIFTJIS_CHARSET, true, false}, // vertical twin: listed, not offered
        {u"$Hidden", TRUETYPE_FONTTYPE, SHIFTJIS_CHARSET, false, false},
        {u"", TRUETYPE_FONTTYPE, ANSI_CHARSET, false, false},
        {u"Sans", TRUETYPE_FONTTYPE, ANSI_CHARSET, false, true},
        {u"Sans", RASTER_FONTTYPE, ANSI_CHARSET, false, false},
        {u"Sans", TRUETYPE_FONTTYPE | DEVICE_FONTTYPE, ANSI_CHARSET, false, false},
        {u"Symbols", TRUETYPE_FONTTYPE, SYMBOL_CHARSET, false, false},
        {u"Hanzi", TRUETYPE_FONTTYPE, GB2312_CHARSET, false, false},
    };
    for (const Case& c : cases) {
        const std::u16string face = c.face;
        EXPECT_EQ(FontTypeList::TakesJapaneseFace(face, c.type, c.charSet), c.japanese);
        EXPECT_EQ(FontTypeList::TakesGeneralFace(face, c.type, c.charSet), c.general);
    }
}

} // namespace
