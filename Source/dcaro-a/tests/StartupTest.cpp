// The start-up's refusals and choices, and the exit's undoing of them.
#include <unistd.h>

#include <atomic>

#include "Base/Utf8.h"
#include "Ipc/SingleInstance.h"
#include "QuickoraFixture.h"
#include "User/UserBackend.h"
#include "Utility/LFolder.h"
#include "Utility/LUnique.h"
#include "VarnisShell/AppHelpers.h"
#include "dcaro-a/QuickoraIds.h"

namespace DcaroATest {
namespace {

using namespace Varnis;
using namespace Varnis::QuickoraIds;
using Strings = std::vector<std::string>;

// Starts the program under arranged conditions and compares what each start leaves behind: boxes,
// the camcorder link's events, the release of the hub and the published DiscaroState. Conditions
// are set on the fixture before Start, because the start reads them as it goes. Tests that start
// more than once renew the program between cases, either with TearDown and SetUp or with NewApp
// and Close.
class DcaroAStartup : public QuickoraTest { };

// Each refusal: its boxes, what the camcorder link was told, in order.
TEST_F(DcaroAStartup, RefusalsAnswerTheCamcorderBeforeEveryBoxAndEndTheLinkWhereTheyMust)
{
    // The process id keeps test processes running side by side apart. The name has to be the one
    // the tested program uses, or holding it would not refuse the start.
    const std::string name = "dcaro-a-test-" + std::to_string(getpid());
    struct Case {
        const char* what;
        // Receives the holder of the other instance, so that the instance it makes lives on while
        // Start runs.
        std::function<void(QuickoraTest&, std::unique_ptr<Discaro::Ipc::SingleInstance>&)> arrange;
        std::vector<UINT> boxes;
        Strings link;
        bool hubReleased;
    };
    const Case cases[] = {
        {"no resource module", [](QuickoraTest& t, auto&) { t.app->SetResourceModuleName(u"no-such-module"); }, {}, {},
         false},
        {"link not made", [](QuickoraTest& t, auto&) { t.giveLink = false; }, {}, {}, false},
        {"link not opened", [](QuickoraTest& t, auto&) { t.link.openResult = -1; }, {}, {"Open", "Release"}, false},
        {"this program runs",
         [&](QuickoraTest& t, auto& first) {
             first = std::make_unique<Discaro::Ipc::SingleInstance>(name);
             first->Acquire();
             // The state tells which program holds the guard: 1 is refused without a box, while 2
             // in the next row answers the camcorder and then names the editing program.
             t.SetGeneralDword(u"DiscaroState", 1);
         },
         {},
         {"Open", "End", "Release"},
         false},
        {"the editing program runs",
         [&](QuickoraTest& t, auto& first) {
             first = std::make_unique<Discaro::Ipc::SingleInstance>(name);
             first->Acquire();
             t.SetGeneralDword(u"DiscaroState", 2);
         },
         {kEditingProgramRuns},
         {"Open", "Reply 0", "End", "Release"},
         false},
        {"the guard cannot be made", [](QuickoraTest& t, auto&) { t.app->SetInstanceName("no/such/name"); },
         {kInstanceAccessDenied}, {"Open", "Reply 0", "End", "Release"}, false},
        {"display too small", [](QuickoraTest&, auto&) { Discaro::User::SetHeadlessScreen(799, 599); },
         {kDisplayRefused}, {"Open", "Reply 0", "End", "Release"}, false},
        {"no hub", [](QuickoraTest& t, auto&) { t.giveHub = false; }, {kPackagesMissing},
         {"Open", "Reply 0", "End", "Release"}, false},
        // The hub keeps the link: releasing the hub releases it.
        {"no automatic-mode manager", [](QuickoraTest& t, auto&) { t.hub->DropQuickoraManager(); },
         {kPackagesMissing}, {"Open", "Reply 0", "End"}, true},
        {"no movie package", [](QuickoraTest& t, auto&) { t.hub->DropCutlane(); }, {kPackagesMissing},
         {"Open", "Reply 0", "End"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The framework has already called SetUp once. Tearing down first gives each row a fresh
        // fixture and leaves one set up for the framework's own TearDown.
        TearDown();
        SetUp();
        // Put back by hand, so the row that makes opening fail does not affect the rows after it.
        link.openResult = 0;
        // Declared inside the loop, so the guard is given up before the next row starts.
        std::unique_ptr<Discaro::Ipc::SingleInstance> first;
        c.arrange(*this, first);
        // Read after arranging, because some rows write the state themselves.
        const auto stateBefore = GeneralDword(u"DiscaroState");
        EXPECT_FALSE(Start());
        // A refused start never reaches the message loop, so the exit is called directly; the
        // link's and hub's final events are compared after it.
        app->ExitInstance();
        EXPECT_EQ(BoxIds(), c.boxes);
        EXPECT_EQ(link.Events(), c.link);
        EXPECT_EQ(hub->Released(), c.hubReleased);
        // A refused start leaves the other program's state alone.
        EXPECT_EQ(GeneralDword(u"DiscaroState"), stateBefore);
        EXPECT_EQ(app->m_pMainWnd, nullptr);
    }
}

TEST_F(DcaroAStartup, ASecondCopyRaisesTheFirstWithoutABox)
{
    const std::string name = "dcaro-a-test-" + std::to_string(getpid());
    Discaro::Ipc::SingleInstance first(name);
    ASSERT_EQ(first.Acquire(), Discaro::Ipc::SingleInstance::kFirst);
    // Atomic because the listener may be called on another thread.
    std::atomic<int> raises{0};
    first.Listen([&](const Discaro::Ipc::InstanceMessage& m) {
        if (m.request == Discaro::Ipc::InstanceRequest::kRaise) ++raises;
    });
    // With state 2 the start would show a box instead of raising the first copy.
    SetGeneralDword(u"DiscaroState", 1);
    EXPECT_FALSE(Start());
    app->ExitInstance();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(raises.load(), 1);
    // The exit of the refused copy must not reset the state, which belongs to the first.
    EXPECT_EQ(GeneralDword(u"DiscaroState"), 1u);
}

TEST_F(DcaroAStartup, ScreenHeightAndTheSwitchChooseTheLayoutAndTheFrameSize)
{
    // A height of 600 still gives layout 1, and 601 is the first to give layout 0. The switch
    // forces layout 1 with either prefix and in either case. The frame's size follows the layout,
    // not the screen: layout 0 has a client height of 638 even on a screen 601 high.
    struct Case {
        int width, height;
        std::vector<std::u16string> arguments;
        int mode;
        int frameWidth, clientHeight;
    } const cases[] = {
        {1024, 600, {}, 1, 800, 519},
        {1024, 601, {}, 0, 1024, 638},
        {1024, 601, {u"/C1"}, 1, 800, 519},
        {1024, 768, {u"-c1", u"/nocheck"}, 1, 800, 519},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        Discaro::User::SetHeadlessScreen(c.width, c.height);
        // The screen size is set before the new program is made, so the start sees it.
        NewApp();
        ASSERT_TRUE(Start(c.arguments));
        EXPECT_EQ(app->GetLayoutMode(), c.mode);
        CRect window;
        app->m_pMainWnd->GetWindowRect(&window);
        EXPECT_EQ(window.Width(), c.frameWidth);
        // The caption is the only addition to the client height; no border is counted.
        EXPECT_EQ(window.Height(), GetSystemMetrics(SM_CYCAPTION) + c.clientHeight);
        Close();
    }
}

TEST_F(DcaroAStartup, AStartPublishesTheStateAndTheExitTakesItBack)
{
    ASSERT_TRUE(Start());
    EXPECT_TRUE(Pump());
    EXPECT_EQ(GeneralDword(u"DiscaroState"), 1u);
    EXPECT_TRUE(boxes.empty());
    // While the program runs, the link has been opened but neither ended nor released.
    EXPECT_EQ(link.Events(), (Strings{"Open"}));
    EXPECT_EQ(hub->Quickora()->ObserverCount(), 1);
    Close();
    // The state is set to 0 rather than removed.
    EXPECT_EQ(GeneralDword(u"DiscaroState"), 0u);
    EXPECT_TRUE(hub->Released());
    // The screen has to take itself off the manager's list, which still exists in this test after
    // the hub was released.
    EXPECT_EQ(hub->Quickora()->ObserverCount(), 0);
}

TEST_F(DcaroAStartup, MissingFoldersAreReplacedAndNamedAfterTheCamcorderWasAnswered)
{
    LUnique::GetInstance()->SetWorkFolder(LFolder(LString(u"/no/such/work/folder/")));
    LUnique::GetInstance()->SetCaptureFolder(LFolder(LString(u"/no/such/capture/folder/")));
    ASSERT_TRUE(Start());
    ASSERT_EQ(BoxIds(), (std::vector<UINT>{kWorkFolderReplaced, kCaptureFolderReplaced}));
    CString temp;
    ASSERT_TRUE(GetTempFolder(temp));
    // Both texts name the temporary folder as the replacement. Find returns -1 when the text is
    // not there.
    for (const auto& box : boxes) EXPECT_NE(box.text.Find(temp.GetString()), -1) << Discaro::Text::Utf16ToUtf8(box.text.Str(), U'?');
    // One reply for each box, so the second folder's box does not rely on the first reply.
    EXPECT_EQ(ManagerCalls(), (Strings{"ReplyToCamcorder", "ReplyToCamcorder"}));
}

// Without a writer (or without an answer about it) the program closes
// without a word; in test mode it does not ask.
TEST_F(DcaroAStartup, TheInitialUpdateClosesSilentlyWithoutAWriter)
{
    // `answer` is whether the manager answers the status question at all. The third row has a
    // writer but no answer, and closes just as if there were none.
    struct Case {
        const char* what;
        bool writer, answer;
        std::vector<std::u16string> arguments;
        bool stays;
    } const cases[] = {
        {"writer", true, true, {}, true},
        {"no writer", false, true, {}, false},
        {"no answer", true, false, {}, false},
        {"no writer, test mode", false, true, {u"/NOCHECK"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        ::Quickora::LQuickoraStatus status;
        status.writerAvailable = c.writer;
        status.driveFound = true;
        status.discState = 2;
        Manager().SetStatus(status);
        Manager().SetAnswerStatus(c.answer);
        // The start itself succeeds in every row; the closing happens only once Pump handles the
        // messages.
        ASSERT_TRUE(Start(c.arguments));
        Pump();
        EXPECT_EQ(app->m_pMainWnd != nullptr, c.stays);
        EXPECT_TRUE(boxes.empty());
    }
}

} // namespace
} // namespace DcaroATest
