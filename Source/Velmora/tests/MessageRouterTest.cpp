// The stage runner's arguments and the message routes: tags around printed
// text, numbered error lines in mux_error.log, kinds routed to the
// callback's methods, stop requests, and texts without a callback.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Base/testing/ScopedEnv.h"
#include "StageHarness.h"
#include "Velmora/WorkFiles.h"

using namespace Velmora;
using VelmoraTest::StageHarness;

namespace {

// The arguments seen by the last run of CaptureArguments, held as copies so that they can be
// compared after the runner has returned.
std::vector<std::string> g_argv;

int CaptureArguments(int argc, char** argv)
{
    g_argv.assign(argv, argv + argc);
    return 0;
}

int PrintsCellConfiguration(int argc, char** argv)
{
    BeginStage(argc, argv, "def_cell", "1.12", "Cell configuration...\n");
    return 0;
}

int FailsToOpen(int argc, char** argv)
{
    BeginStage(argc, argv, "def_cell", "1.12", "Cell configuration...\n");
    // The slot is set before the failure because the text of message 1 is built from it.
    SetSlot(0, "x.info");
    return FailWithMessage(1);
}

// Does not call BeginStage, so whatever such a run prints or returns comes from the runner alone.
int ReturnsSeven(int, char**)
{
    return 7;
}

TEST(VelmoraRunner, SplitsTheWorkingPathAtCommaTabAndLineFeedOnly)
{
    struct Case {
        const char16_t* path;
        std::vector<std::string> argv;
    };
    // The tag is argv[0], and parts between separators count only if they are not empty. The array
    // ends at ten entries with the tag, so of twelve parts the last three are dropped without an
    // error. A null path acts like an empty one.
    const Case cases[] = {
        {u"/work/VOB,-v", {"Tag", "/work/VOB", "-v"}},
        {u"/my work/VOB", {"Tag", "/my work/VOB"}},
        {u"", {"Tag"}},
        {nullptr, {"Tag"}},
        {u",,a\t\tb\n,c,", {"Tag", "a", "b", "c"}},
        {u"1,2,3,4,5,6,7,8,9,10,11,12", {"Tag", "1", "2", "3", "4", "5", "6", "7", "8", "9"}},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a stage that was not called cannot pass with the arguments of
        // the case before.
        g_argv.clear();
        Discaro::Com::Bstr path;
        if (c.path) path = Discaro::Com::Bstr(std::u16string_view(c.path));
        EXPECT_EQ(S_OK, VobStageRunner(&CaptureArguments, "Tag", path.Get()));
        EXPECT_EQ(c.argv, g_argv);
    }
}

TEST(VelmoraRunner, TheStageResultIsTheMethodResult)
{
    StageHarness h;
    // 7 is neither S_OK nor an error code, so it shows that the number is passed on as it is and
    // not mapped to success or failure.
    EXPECT_EQ(7, h.Run("DefCell", &ReturnsSeven));
    ASSERT_FALSE(h.call.prints.empty());
    EXPECT_EQ("<DefCell>Start...</DefCell>", h.call.prints.front());
}

int ThrowsOutOfRange(int, char**)
{
    throw std::out_of_range("slot 12");
}

// An exception must not leave the runner. Its text goes out in the method's tags like any other
// print, and the method fails with E_FAIL.
TEST(VelmoraRunner, AnUnexpectedExceptionIsReportedAndFailsTheMethod)
{
    StageHarness h;
    EXPECT_EQ(E_FAIL, h.Run("DefCell", &ThrowsOutOfRange));
    ASSERT_FALSE(h.call.prints.empty());
    EXPECT_EQ("<DefCell>slot 12</DefCell>", h.call.prints.back());
}

TEST(VelmoraRunner, StartTextInJapaneseWhenTheLocaleAsks)
{
    StageHarness h;
    {
        // The block limits the changed locale to the run, so that later tests do not start with
        // it.
        TestSupport::ScopedEnv locale("LC_ALL", "ja_JP.UTF-8");
        h.Run("SetFlags", &ReturnsSeven);
    }
    ASSERT_FALSE(h.call.prints.empty());
    EXPECT_EQ("<SetFlags>開始...</SetFlags>", h.call.prints.front());
}

TEST(VelmoraMessages, StagePrintIsWrappedInTheMethodTags)
{
    StageHarness h;
    EXPECT_EQ(S_OK, h.Run("DefCell", &PrintsCellConfiguration));
    EXPECT_EQ("<DefCell>Cell configuration...\n</DefCell>", h.LastPrint());
    EXPECT_EQ("def_cell             1.12\n", h.Read("mux.history"));
}

// One failure shows in three places: the method result, a tagged print, and a log line with the
// module name in front and a line feed at the end.
TEST(VelmoraMessages, NumberedFailureLogsReportsAndEndsTheStage)
{
    StageHarness h;
    EXPECT_EQ(static_cast<HRESULT>(0x8004FFE0), h.Run("DefCell", &FailsToOpen));
    EXPECT_EQ("<DefCell>Error: Failed to open x.info</DefCell>", h.LastPrint());
    EXPECT_EQ("Module:def_cell Error: Failed to open x.info\n", h.Read("mux_error.log"));
    // The log only grows.
    h.Run("DefCell", &FailsToOpen);
    EXPECT_EQ("Module:def_cell Error: Failed to open x.info\nModule:def_cell Error: Failed to open x.info\n",
              h.Read("mux_error.log"));
}

TEST(VelmoraMessages, ErrorTextFillsPlaceholdersFromTheSlots)
{
    SetSlot(0, "zero");
    SetSlot(1, "one");
    SetSlot(2, "two");
    struct Case {
        int id;
        std::string text;
    };
    // Placeholders name their slot, so message 7 uses slot 1 before slot 0, and message 15 uses
    // slot 0 twice. Only the low 16 bits of the number choose the text: 65536 + 3 gives message 3.
    // A number without a text still yields a line that names it.
    const Case cases[] = {
        {7, "Error: VOB_id one in \"interleave.info\" is inconsistent with \"vob_struc.info\"\nLine:zero"},
        {15, "Error: zero in pack.info is inconsistent with zero in aui.file"},
        {19, "Error: Invalid zero. one two"},
        {0, "Error: "},
        {40, "Error: Undefined error [message id 40]\n"},
        {65536 + 3, "Error: Failed to set VOBU flag. GOP:zero"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, FormatErrorText(260, c.id)) << c.id;
    // Two limits apply in turn. The slot keeps 255 of the 300 characters. Message 1 would then
    // have 22 + 255 = 277, and a size of 260 leaves 259, one place being kept for the terminator.
    SetSlot(0, "%s", std::string(300, 'x').c_str());
    EXPECT_EQ(255u, Globals().slots[0].size());
    EXPECT_EQ(259u, FormatErrorText(260, 1).size());
}

TEST(VelmoraMessages, KindsReachTheirCallbackMethods)
{
    StageHarness h;
    h.state_.SetCallback(&h.call);
    // Gives the log lines their module name and folder. No stage tags are set here, so the texts
    // below arrive without any.
    SetLogIdentity(u"LeadVOB", std::u16string(h.Folder().begin(), h.Folder().end()));
    EXPECT_EQ(S_OK, RouteByKind('W', u"careful"));
    EXPECT_EQ(S_OK, RouteByKind('E', u"broken"));
    EXPECT_EQ(S_OK, RouteByKind('s', u"busy"));
    EXPECT_EQ(S_OK, RouteByKind('x', u"plain"));
    EXPECT_EQ(S_OK, StageMessage(0, "%d items", 3));
    // Warnings and errors share one callback method and differ in the level, 1 for 'W' and 0 for
    // 'E'. Only these two kinds also reach the log, and a kind without a route of its own, such as
    // 'x', is printed.
    ASSERT_EQ(2u, h.call.errors.size());
    EXPECT_EQ(1, h.call.errors[0].level);
    EXPECT_EQ("careful", h.call.errors[0].text);
    EXPECT_EQ(0, h.call.errors[1].level);
    EXPECT_EQ(std::vector<std::string>{"busy"}, h.call.statuses);
    EXPECT_EQ((std::vector<std::string>{"plain", "3 items"}), h.call.prints);
    EXPECT_EQ("Module:LeadVOB careful\nModule:LeadVOB broken\n", h.Read("mux_error.log"));
}

TEST(VelmoraMessages, StopFlagOfTheCallback)
{
    StageHarness h;
    h.state_.SetCallback(&h.call);
    h.call.stopFlag = VARIANT_TRUE;
    // The flag is asked for at each call and not remembered, so clearing it lets the next call
    // return S_OK.
    EXPECT_EQ(static_cast<HRESULT>(0xC0A00001), StopRequested());
    h.call.stopFlag = VARIANT_FALSE;
    EXPECT_EQ(S_OK, StopRequested());
    // With no current object there is nobody to ask, and that counts as no stop request.
    SetCurrentVobCore(nullptr);
    EXPECT_EQ(S_OK, StopRequested());
}

TEST(VelmoraMessages, WithoutCallbackTextsGoToTheUnattendedRouteNeverToARootFile)
{
    StageHarness h;
    // The null path gives the stage no working folder. Its result does not matter here.
    VobStageRunner(&ReturnsSeven, "x", nullptr);
    SetStageTags(h.state_, u"DefCell");
    PrintById(h.state_, IDS_START);
    ASSERT_EQ(1u, StageHarness::unattended().size());
    EXPECT_EQ("<DefCell>Start...</DefCell>", StageHarness::unattended()[0]);
    // No wide folder set: the error line goes the same way.
    AppendErrorLogW(u"lost");
    ASSERT_EQ(2u, StageHarness::unattended().size());
    EXPECT_EQ("Module:noName lost\n", StageHarness::unattended()[1]);
    // Status and errors need a callback; without one nothing is shown.
    StatusById(h.state_, IDS_PLAIN, u"quiet");
    // The count is still 2, so the status text was dropped and not sent the unattended way.
    EXPECT_EQ(2u, StageHarness::unattended().size());
}

TEST(VelmoraRunner, WithoutCallbackTheStageStillRuns)
{
    StageHarness h;
    const std::u16string path(h.Folder().begin(), h.Folder().end());
    Discaro::Com::Bstr b(path);
    EXPECT_EQ(S_OK, RunMethod(h.state_, nullptr, "DefCell", &PrintsCellConfiguration, b.Get()));
    EXPECT_TRUE(h.call.prints.empty());
    // The start text and the stage's own print. The history is still written, as the folder comes
    // from the path and not from the callback.
    ASSERT_EQ(2u, StageHarness::unattended().size());
    EXPECT_EQ("<DefCell>Start...</DefCell>", StageHarness::unattended()[0]);
    EXPECT_EQ("def_cell             1.12\n", h.Read("mux.history"));
}

TEST(VelmoraMessages, NoCurrentObjectLogsAndReturns)
{
    StageHarness h;
    SetStageIdentity("def_cell", h.Folder());
    SetCurrentVobCore(nullptr);
    SetSlot(0, "y.info");
    // Here the call comes back with -1, while under RunMethod the same failure becomes 0x8004FFE0.
    // The log line is written either way, as it needs only the identity set above.
    EXPECT_EQ(-1, FailWithMessage(1));
    EXPECT_EQ("Module:def_cell Error: Failed to open y.info\n", h.Read("mux_error.log"));
    EXPECT_EQ(S_OK, RouteByKind('E', u"nobody"));
}

TEST(VelmoraMessages, TagsAreCutAndEmptyNamesKeepThem)
{
    VobCoreState s;
    SetStageTags(s, u"Abc");
    // An empty name must not clear the tags: the ones for Abc stay in force.
    SetStageTags(s, u"");
    EXPECT_EQ(u"<Abc>", s.openTag);
    SetStageTags(s, std::u16string(100, u'n'));
    // A name is cut to 64 characters: the opening tag adds 2 and makes 66, the closing tag adds 3
    // and makes 67.
    EXPECT_EQ(66u, s.openTag.size());
    EXPECT_EQ(67u, s.closeTag.size());
    EXPECT_TRUE(HasStageTags(s));
    // An opening tag without its ">" does not count as a tag, even though the closing one is still
    // whole.
    s.openTag = u"<open";
    EXPECT_FALSE(HasStageTags(s));
}

} // namespace
