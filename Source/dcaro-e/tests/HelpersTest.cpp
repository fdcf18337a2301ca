// The command line, the display rule, the disk-usage figures and the help
// target: tables of the cases where an off-by-one or a wrong comparison
// would change what the program does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "VarnisShell/AppHelpers.h"
#include "dcaro-e/VarnisApp.h"
#include "Utility/LRegistry.h"
#include "Utility/testing/SettingsTestSupport.h"

namespace {

using namespace Varnis;

// Checks the shell's helper functions without a frame, mostly by tables of input and expected
// result. The hives live as long as the process, so the registry values one test saves are still
// there for the next. Help has state of its own: LoadOptionalApis must run before ShowHtmlHelp
// opens anything, and CloseHtmlHelp ends that again. The extension test loads the APIs and does
// not close help, so the help test, which expects a start without help, stands before it.
const SettingsTest::ScopedHives g_hives("edit-shell-helpers");

// The arguments come without the program's name. An empty capsule or project means that none was
// given.
struct CommandLineCase {
    std::vector<std::u16string> arguments;
    bool compact;
    std::u16string capsule;
    std::u16string project;
};

TEST(EditShellCommandLine, SwitchesAndTheProjectFile)
{
    // A capsule path is the text from the fifth character on: "/RX:/c" gives "/c", while "/RX" and
    // "/RX:" are too short to give one. The compact switch must match as a whole, in either case,
    // so "/c12" is not it. Of several files the last one wins.
    const CommandLineCase cases[] = {
        {{u"/c1"}, true, u"", u""},
        {{u"-C1"}, true, u"", u""},
        {{u"/c12"}, false, u"", u""},
        {{u"c1"}, false, u"", u"c1"}, // no switch character: a file
        {{u"/RX:/home/u/rec.cap"}, false, u"/home/u/rec.cap", u""},
        {{u"-rx=/srv/a b"}, false, u"/srv/a b", u""},
        {{u"/RXC:/x"}, false, u":/x", u""}, // the character after RX is always skipped
        {{u"/RX"}, false, u"", u""},
        {{u"/RX:"}, false, u"", u""},
        {{u"/RXTRA"}, false, u"RA", u""}, // any switch starting with RX
        {{u"/AUTOSTART", u"/nocheck", u"/OpenImportDlg"}, false, u"", u""},
        {{u"a.qdp", u"b.qdp"}, false, u"", u"b.qdp"},
        {{u"a.qdp", u"/c1", u"b.qdp", u"/RX:/c"}, true, u"/c", u"b.qdp"},
        {{u"/"}, false, u"", u""},
    };
    for (const auto& c : cases) {
        CVarnisCommandLineInfo info;
        info.ParseCommandLine(c.arguments);
        // Copying the characters one by one into a narrow string is enough, as the table's
        // arguments are plain ASCII.
        SCOPED_TRACE(std::string(c.arguments.front().begin(), c.arguments.front().end()));
        EXPECT_EQ(info.IsCompactRequested(), c.compact);
        EXPECT_EQ(info.GetCapsulePath().str(), c.capsule);
        EXPECT_EQ(info.GetProjectFile().str(), c.project);
        EXPECT_TRUE(info.m_showSplash);
    }
    // An absolute path that exists is the project even though "/" starts
    // switches too.
    const std::string existing = (std::filesystem::temp_directory_path() / "edit-shell-project.qdp").string();
    { std::ofstream(existing) << "x"; }
    // The path passes as a project only because the file was just made; the stream closed it at
    // the end of its statement.
    CVarnisCommandLineInfo info;
    info.ParseCommandLine({std::u16string(existing.begin(), existing.end()), u"/c1"});
    EXPECT_EQ(info.GetProjectFile().str(), std::u16string(existing.begin(), existing.end()));
    EXPECT_TRUE(info.IsCompactRequested());
    std::filesystem::remove(existing);
}

TEST(EditShellDisplay, RefusedSizesAndDepths)
{
    // A size is refused only when width and height both fall short of one of two pairs, 800 by 600
    // or 1024 by 480. So 799x600 passes on its height, and 800x479 fails the second pair. Apart
    // from that, a depth below 16 is refused at any size in the table.
    struct Case {
        int width, height, depth;
        bool refused;
    } const cases[] = {
        {800, 600, 16, false}, {1024, 480, 16, false}, {799, 599, 32, true},   {1023, 479, 32, true},
        {700, 800, 32, false}, {1024, 768, 8, true},   {1024, 768, 15, true},  {1023, 480, 16, false},
        {799, 600, 16, false}, {800, 479, 16, true},   {1024, 479, 16, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DisplayRefused(c.width, c.height, c.depth), c.refused)
            << c.width << "x" << c.height << "x" << c.depth;
}

TEST(EditShellDiskUsage, FiguresAndTenths)
{
    DiskUsageFigures f;
    // The arguments are free and total megabytes: 102400 - 25600 = 76800 used, which over 1024
    // gives 75 gigabytes.
    ASSERT_TRUE(ComputeDiskUsage(25600, 102400, f));
    EXPECT_DOUBLE_EQ(f.usedGigabytes, 75.0);
    EXPECT_DOUBLE_EQ(f.totalGigabytes, 100.0);
    EXPECT_EQ(f.tenths, 7); // 7.5 truncated
    // A full disk gives 10, so tenths runs from 0 to 10, eleven values.
    ASSERT_TRUE(ComputeDiskUsage(0, 1000, f));
    EXPECT_EQ(f.tenths, 10);
    ASSERT_TRUE(ComputeDiskUsage(1000, 1000, f));
    EXPECT_EQ(f.tenths, 0);
    // A volume without a size: no figures, no division by zero.
    EXPECT_FALSE(ComputeDiskUsage(0, 0, f));
    EXPECT_EQ(f.tenths, 0);
    // More free than total would make the used part negative, so it is refused too.
    EXPECT_FALSE(ComputeDiskUsage(10, 5, f));
    // Both outputs start with stale values, so the test sees that a failure resets them.
    CString text(u"old");
    int tenths = 3;
    EXPECT_FALSE(FormatDiskUsageText(20201, nullptr, text, tenths));
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(tenths, 0);
}

TEST(EditShellHelp, FileAndContextAfterInitialisationOnly)
{
    std::vector<std::string> opened;
    // The launcher holds a reference to the local list, so it must be taken out before the test
    // returns.
    SetHelpLauncher([&](const std::string& target) {
        opened.push_back(target);
        return true;
    });
    LRegistry general(LString(u"Tervane\\Discaro\\1.3\\General"));
    // The path is saved before the first call, so that call's silence can only come from help not
    // being initialised.
    general.Save(LString(u"HelpFilePath-e"), LString(u"/usr/share/doc/discaro/help.html"));
    ShowHtmlHelp(nullptr, 0, 0); // before the start-up initialised help
    EXPECT_TRUE(opened.empty());
    LoadOptionalApis();
    ShowHtmlHelp(nullptr, 0, 0);
    // A context that isn't zero becomes the fragment after the file's path; the 15 leaves no trace
    // in the target.
    ShowHtmlHelp(nullptr, 15, 4021);
    EXPECT_EQ(opened,
              (std::vector<std::string>{"/usr/share/doc/discaro/help.html", "/usr/share/doc/discaro/help.html#4021"}));
    CloseHtmlHelp();
    ShowHtmlHelp(nullptr, 0, 0);
    EXPECT_EQ(opened.size(), 2u);
    SetHelpLauncher(nullptr);
}

TEST(EditShellHelpers, ExtensionListsInTheirOrder)
{
    LoadOptionalApis();
    LoadOptionalApis(); // a second call adds nothing
    const LStringArray& stills = GetStillExtensionList();
    ASSERT_EQ(stills.GetCount(), 5u);
    EXPECT_EQ(stills.GetString(0).str(), u"jpg");
    EXPECT_EQ(stills.GetString(4).str(), u"tif");
    ASSERT_EQ(GetAudioExtensionList().GetCount(), 2u);
    EXPECT_EQ(GetAudioExtensionList().GetString(1).str(), u"mp3");
}

TEST(EditShellHelpers, FirstBootOnlyWhenAsked)
{
    LRegistry general(LString(u"Tervane\\Discaro\\1.3\\General"));
    // 7 is neither the flag's set nor its cleared value, so the 0 at the end must have been read
    // from the registry.
    std::uint32_t value = 7;
    ApplyFirstBootSettings(); // absent: nothing written
    EXPECT_FALSE(general.Load(LString(u"FirstBoot"), value));
    general.Save(LString(u"FirstBoot"), std::uint32_t{1});
    // The flag is cleared once used, so the settings apply one time for each request.
    ApplyFirstBootSettings();
    ASSERT_TRUE(general.Load(LString(u"FirstBoot"), value));
    EXPECT_EQ(value, 0u);
}

} // namespace
