// Font families against a font configuration of the test's own: copies of a
// Debian font renamed to made-up families at scan time, and a bitmap font
// written here, so that nothing depends on the machine's fonts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Utility/LFontFamily.h"
#include "Utility/testing/SettingsTestSupport.h"

using namespace Varnis;
namespace fs = std::filesystem;

namespace {

// Ends in a slash because addFont appends the file name directly. The fonts have to be installed
// there, or copy_file throws.
const char* const DEJAVU = "/usr/share/fonts/truetype/dejavu/";

// Answers the window queries behind LWindow. enabled decides whether a non-null window is valid
// and giveContext whether it yields a device context, so a test can make either step fail by
// itself.
class FakeWindows : public ILWindowSystem {
public:
    bool enabled = true;
    bool giveContext = true;
    bool IsWindowEnabled(HWND window) override { return window != nullptr && enabled; }
    bool GetClientRect(HWND, RECT&) override { return false; }
    // The handle only has to differ from null to count as a context.
    HDC GetDC(HWND) override { return giveContext ? reinterpret_cast<HDC>(0x40) : nullptr; }
};

// A one-glyph BDF font that SetUp puts into "first". It gives the configuration a family that is
// not scalable, which the lists have to leave out.
const char* const BITMAP_FONT =
    "STARTFONT 2.1\n"
    "FONT -misc-quillmark-medium-r-normal--8-80-75-75-c-80-iso10646-1\n"
    "SIZE 8 75 75\nFONTBOUNDINGBOX 8 8 0 0\n"
    "STARTPROPERTIES 3\nFAMILY_NAME \"Quillmark Bitmap\"\nFONT_ASCENT 8\nFONT_DESCENT 0\nENDPROPERTIES\n"
    "CHARS 1\nSTARTCHAR A\nENCODING 65\nSWIDTH 500 0\nDWIDTH 8 0\nBBX 8 8 0 0\nBITMAP\n"
    "FF\n81\n81\n81\n81\n81\n81\nFF\nENDCHAR\nENDFONT\n";

// Copies at most LF_FACESIZE - 1 characters into a zeroed structure, so the face name always stays
// terminated. Without a face the name is empty and does not narrow the families.
LOGFONTW describe(BYTE charSet, const std::u16string& face = u"")
{
    LOGFONTW font{};
    font.lfCharSet = charSet;
    for (std::size_t i = 0; i < face.size() && i < LF_FACESIZE - 1; ++i) {
        font.lfFaceName[i] = face[i];
    }
    return font;
}

// Keeps the order of the family list, which the tests compare as well as the names.
std::vector<std::string> names(const LFontFamily& family)
{
    std::vector<std::string> out;
    for (int i = 0; i < family.GetCount(); ++i) {
        out.push_back(Utf16ToUtf8(family.GetFontName(static_cast<unsigned>(i)).str()));
    }
    return out;
}

// A test calls addFont for its fonts, then writeConfig, then withFonts. writeConfig writes out the
// rename rules collected so far, so a font added later would keep its real family name.
class FontFamily : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = SettingsTest::MakeTempFolder("fonts");
        fs::create_directories(m_root + "/first");
        fs::create_directories(m_root + "/second");
        // The temporary stream is closed at the end of this statement, so the font is complete on
        // disk before any scan.
        std::ofstream(m_root + "/first/d.bdf") << BITMAP_FONT;
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Copies a Debian font into folder under file, renamed to family.
    void addFont(const std::string& file, const char* source, const std::string& family)
    {
        fs::copy_file(std::string(DEJAVU) + source, m_root + "/" + file);
        // The rule matches the copy by its full path while fontconfig scans it and replaces all
        // its family names. The font file itself stays unchanged.
        m_renames += "<match target=\"scan\"><test name=\"file\"><string>" + m_root + "/" + file +
            "</string></test><edit name=\"family\" mode=\"assign_replace\" binding=\"same\"><string>" + family +
            "</string></edit></match>\n";
    }
    void writeConfig(const std::vector<std::string>& folders)
    {
        std::ofstream conf(m_root + "/fonts.conf");
        conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
        for (const std::string& folder : folders) {
            conf << "<dir>" << m_root << "/" << folder << "</dir>\n";
        }
        // The cache lies inside the test's folder, so scan results are neither taken from nor left
        // in the user's cache.
        conf << "<cachedir>" << m_root << "/cache</cachedir>\n" << m_renames << "</fontconfig>\n";
    }
    // Runs fn in a child whose font configuration is the test's.
    template <class Fn>
    bool withFonts(Fn fn)
    {
        // fontconfig loads its configuration once per process and keeps it. A child per call lets
        // every test start with its own, provided the environment is set before the first font
        // query.
        return SettingsTest::InChild([&] {
            setenv("FONTCONFIG_FILE", (m_root + "/fonts.conf").c_str(), 1);
            unsetenv("FONTCONFIG_PATH");
            FakeWindows windows;
            SetWindowSystem(&windows);
            const bool ok = fn(windows);
            // windows is local to the child's function, so the pointer is withdrawn before the
            // object goes.
            SetWindowSystem(nullptr);
            return ok;
        });
    }

    std::string m_root;
    // The rename rules as XML text, one added by each addFont call.
    std::string m_renames;
};

} // namespace

TEST_F(FontFamily, ListsTrueTypeFamiliesOnceInConfigurationOrder)
{
    addFont("first/a.ttf", "DejaVuSans.ttf", "Zephyrine Black");
    addFont("first/b.ttf", "DejaVuSans-Bold.ttf", "Zephyrine Black");
    addFont("first/c.ttf", "DejaVuSans-Oblique.ttf", "Zephyrine Black");
    addFont("first/e.ttf", "DejaVuSerif.ttf", "@Zephyrine Upright");
    addFont("second/a.ttf", "DejaVuSansMono.ttf", "Zephyrine");
    addFont("second/b.ttf", "DejaVuSerif-Bold.ttf", "Orlanth");
    addFont("second/c.ttf", "DejaVuSansMono-Bold.ttf", "Orlanth Serif");
    // The folder order here decides the order of the expected names: families from "first" come
    // before those from "second".
    writeConfig({"first", "second"});
    // A gtest failure recorded in a child process does not reach the parent, so the body reports
    // through its return value.
    EXPECT_TRUE(withFonts([](FakeWindows&) {
        LOGFONTW all = describe(DEFAULT_CHARSET);
        LFontFamily family(LWindow(reinterpret_cast<HWND>(0x10)), all);
        // Three styles of one family give one name; the upright twin and the
        // bitmap font are left out; a name that is part of an earlier one is
        // dropped, while a longer name after a shorter one is kept.
        const std::vector<std::string> expected = {"Zephyrine Black", "Orlanth", "Orlanth Serif"};
        CHILD_CHECK(names(family) == expected);
        try {
            // Three names occupy the indexes 0 to 2, so 3 is the first one out of range.
            family.GetFontName(3);
            return false;
        } catch (const ArrayIndexOutOfBoundsException& e) {
            CHILD_CHECK(std::string(e.what()) == "LFontFamily::GetFontName");
        }
        return true;
    }));
}

TEST_F(FontFamily, FaceNameAndCharacterSetSelect)
{
    addFont("first/a.ttf", "DejaVuSans.ttf", "Zephyrine Black");
    addFont("first/b.ttf", "DejaVuSerif.ttf", "Orlanth");
    writeConfig({"first"});
    EXPECT_TRUE(withFonts([](FakeWindows&) {
        // A face name matches regardless of letter case but only as a whole: "orlanth" finds
        // Orlanth, "Orl" finds nothing. Naming the bitmap font does not bring it in. The Russian
        // row finds both families because the DejaVu fonts cover Cyrillic.
        const struct {
            BYTE charSet;
            std::u16string face;
            std::vector<std::string> expected;
        } cases[] = {
            {DEFAULT_CHARSET, u"orlanth", {"Orlanth"}},
            {DEFAULT_CHARSET, u"Orl", {}},
            {DEFAULT_CHARSET, u"Quillmark Bitmap", {}},
            {RUSSIAN_CHARSET, u"", {"Zephyrine Black", "Orlanth"}},
            {SHIFTJIS_CHARSET, u"", {}}, // no Japanese among these fonts
            {77, u"", {}}, // a set the configuration cannot be asked about
        };
        for (const auto& c : cases) {
            LOGFONTW font = describe(c.charSet, c.face);
            LFontFamily family(LWindow(reinterpret_cast<HWND>(0x10)), font);
            if (names(family) != c.expected) {
                std::fprintf(stderr, "charset %d face %s: %zu names\n", c.charSet, Utf16ToUtf8(c.face).c_str(),
                             names(family).size());
                return false;
            }
        }
        LOGFONTW none = describe(SHIFTJIS_CHARSET);
        // Finding no family is not an error: the object is made with a count of 0, and even index
        // 0 is refused.
        LFontFamily empty(LWindow(reinterpret_cast<HWND>(0x10)), none);
        CHILD_CHECK(empty.GetCount() == 0);
        try {
            empty.GetFontName(0);
            return false;
        } catch (const ArrayIndexOutOfBoundsException&) { }
        return true;
    }));
}

TEST_F(FontFamily, UnusableWindowThrows)
{
    addFont("first/a.ttf", "DejaVuSans.ttf", "Zephyrine Black");
    writeConfig({"first"});
    EXPECT_TRUE(withFonts([](FakeWindows& windows) {
        LOGFONTW font = describe(DEFAULT_CHARSET);
        // Made while the window is still enabled, so the failures below come from building the
        // LFontFamily.
        LWindow window(reinterpret_cast<HWND>(0x10));
        windows.giveContext = false;
        try {
            LFontFamily family(window, font);
            return false;
        } catch (const InvalidWindowException& e) {
            CHILD_CHECK(std::string(e.what()) == "LWindow::GetDC");
        }
        // giveContext is still false, yet the error now names checkValidWindow: the window is
        // checked before its context is requested.
        windows.enabled = false; // disabled after the value was made
        try {
            LFontFamily family(window, font);
            return false;
        } catch (const InvalidWindowException& e) {
            CHILD_CHECK(std::string(e.what()) == "LWindow::checkValidWindow");
        }
        return true;
    }));
}
