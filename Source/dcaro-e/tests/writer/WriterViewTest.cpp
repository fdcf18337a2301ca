// The writer screen in the program, headless: the frame makes view 159
// from the step-view table over a hub of test packages.
#include "../ShellFixture.h"
#include "Power/Power.h"
#include "User/UserBackend.h"
#include "WidgetKit/RegisteredMessages.h"
#include "WriterTestHub.h"
#include "dcaro-e/BurnellView.h"
#include "dcaro-e/WriterControls.h"

namespace EditShellTest {
namespace {

using namespace Varnis;
using WriterTest::Result;
using WriterTest::TestGroup;
using WriterTest::WriterTestHub;

// Starts the program over a WriterTestHub and opens the writer step. Message boxes and the power
// status go through hooks, so that no test waits for a user or depends on the machine it runs on.
class WriterScreenView : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        RegisterWriterScreen();
        // Reports mains power, whatever the machine says.
        Discaro::Power::SetPowerStatusHook([](SYSTEM_POWER_STATUS& s) {
            s.ACLineStatus = 1;
            return TRUE;
        });
        // Records the string id and agrees at once: Yes to a yes/no box, OK to the others. A test
        // that needs another answer installs its own hook.
        SetWriteBoxHook([this](const WriteBox& box) -> INT_PTR {
            writeBoxes.push_back(box.stringId);
            return box.kind == WriteBoxKind::YesNo ? IDYES : IDOK;
        });
    }
    void TearDown() override
    {
        SetWriteBoxHook(nullptr);
        Discaro::Power::SetPowerStatusHook(nullptr);
        ShellTest::TearDown();
        // Released after the base class has torn down, since the factory gave the program a raw
        // pointer to this hub.
        writer.reset();
    }
    // The program over the test hub, then the writer step (rebuilding the
    // menus when `rebuild`).
    void ShowWriter(bool rebuild = true)
    {
        // The first call builds the hub and starts the program. Later calls in the same test only
        // switch to the step again, so prepare does not run twice.
        if (!writer) {
            writer = std::make_unique<WriterTestHub>();
            // Packages the test hub lacks come from the fixture's own hub.
            writer->rest = hub.get();
            // Runs before Start, so the screen finds the chosen groups and answers when it is
            // first built.
            prepare(*writer);
            app->SetHubwardFactory([this]() -> ILHubward* { return writer.get(); });
            ASSERT_TRUE(Start());
            Pump();
        }
        Frame()->SendMessage(WM_VARNIS_DVD_WRITER_VIEW, rebuild ? 1 : 0, 0);
        Pump();
        view = dynamic_cast<BurnellView*>(Frame()->GetStepView(kStepWrite));
        // A failed assertion here leaves ShowWriter only, not the test that called it. The cast
        // gives null when the step holds a view of another type.
        ASSERT_NE(view, nullptr);
    }
    MenuPanelDialog& Panel() { return view->GetEditDialog(); }
    std::u16string PageText() { return WindowText(Panel().GetDlgItem(MenuPanelDialog::kPageText)); }
    bool Enabled(int group) { return Panel().GetGroupButton(group).IsWindowEnabled() != FALSE; }
    bool Shown(int group) { return Panel().GetGroupButton(group).IsWindowVisible() != FALSE; }

    // Set this before the first ShowWriter; it has no effect once the hub exists.
    std::function<void(WriterTestHub&)> prepare = [](WriterTestHub&) { };
    std::unique_ptr<WriterTestHub> writer;
    BurnellView* view = nullptr;
    std::vector<UINT> writeBoxes;
};

// With the hub's defaults there is one group of type 0 and one page. The still buttons 1 and 2 are
// disabled but not asserted hidden, while 3 and 4 must be hidden.
TEST_F(WriterScreenView, TitleMenuOnlyOnOnePage)
{
    ShowWriter();
    EXPECT_EQ(writer->calls.Count("Themes.GenerateMenu"), 1);
    EXPECT_TRUE(Enabled(0));
    EXPECT_FALSE(Enabled(1));
    EXPECT_FALSE(Enabled(2));
    EXPECT_FALSE(Shown(3));
    EXPECT_FALSE(Shown(4));
    EXPECT_TRUE(PageText() == u"1 / 1");
    EXPECT_FALSE(Panel().GetPreviousButton().IsWindowEnabled());
    EXPECT_FALSE(Panel().GetNextButton().IsWindowEnabled());
    EXPECT_EQ(Panel().GetSelectedGroup(), 0);
    EXPECT_TRUE(Panel().GetGroupButton(0).IsRecessed());
    // Next on the last page and previous on the first do nothing.
    view->SendMessage(WM_VARNIS_SELECT_NEXT_MENU, 0, 0);
    view->SendMessage(WM_VARNIS_SELECT_PREVIOUS_MENU, 0, 0);
    // From page 0 an unchecked step would ask for page 1 or -1. The fake logs any index it gets,
    // so a count of zero shows that neither request was made.
    EXPECT_EQ(writer->calls.Count("Producer.SelectMenu 1"), 0);
    EXPECT_EQ(writer->calls.Count("Producer.SelectMenu -1"), 0);
}

TEST_F(WriterScreenView, MovieAndThreeStillGroupsNumberTheFirstOnce)
{
    prepare = [](WriterTestHub& h) {
        h.producer.groups.groups = {TestGroup(0), TestGroup(1), TestGroup(2), TestGroup(3), TestGroup(4)};
        h.producer.pages = 3;
    };
    ShowWriter();
    // The caption after the first build is the reference for the rebuilds that follow.
    const std::u16string first = WindowText(&Panel().GetGroupButton(2));
    // Two more rebuilds would show a number added each time, as in a caption ending " 1 1".
    for (int i = 0; i < 2; ++i) {
        view->SendMessage(WM_VARNIS_CREATE_DVD_MENU, 0, 0);
        Pump();
    }
    for (int group = 0; group < 5; ++group) {
        EXPECT_TRUE(Enabled(group)) << group;
        EXPECT_TRUE(Shown(group)) << group;
    }
    EXPECT_TRUE(WindowText(&Panel().GetGroupButton(2)) == first);
    // The size check keeps substr from throwing on a caption shorter than two characters.
    EXPECT_EQ(first.size() >= 2 ? first.substr(first.size() - 2) : first, u" 1");
    // The first " 1" has to be the last two characters. In a caption ending " 1 1" it would be
    // found two places earlier.
    EXPECT_EQ(first.find(u" 1"), first.size() - 2);
    // Pages: 1 / 3 with only next on; next twice reaches the end.
    EXPECT_TRUE(PageText() == u"1 / 3");
    EXPECT_FALSE(Panel().GetPreviousButton().IsWindowEnabled());
    EXPECT_TRUE(Panel().GetNextButton().IsWindowEnabled());
    view->SendMessage(WM_VARNIS_SELECT_NEXT_MENU, 0, 0);
    view->SendMessage(WM_VARNIS_SELECT_NEXT_MENU, 0, 0);
    // The third step is one more than three pages allow, so the text has to stay at 3 / 3.
    view->SendMessage(WM_VARNIS_SELECT_NEXT_MENU, 0, 0);
    EXPECT_TRUE(PageText() == u"3 / 3");
    EXPECT_TRUE(Panel().GetPreviousButton().IsWindowEnabled());
    EXPECT_FALSE(Panel().GetNextButton().IsWindowEnabled());
    // A still group's entry skips the movie group: wParam 3 is entry 3.
    writer->calls.Clear();
    Panel().SendMessage(WM_COMMAND, MAKEWPARAM(MenuPanelDialog::kStillGroup2, BN_CLICKED), 0);
    EXPECT_EQ(writer->calls.Count("Producer.SelectMenuGroup 3"), 1);
    EXPECT_EQ(Panel().GetSelectedGroup(), 3);
    // The selected group's button again sends nothing.
    writer->calls.Clear();
    Panel().SendMessage(WM_COMMAND, MAKEWPARAM(MenuPanelDialog::kStillGroup2, BN_CLICKED), 0);
    EXPECT_TRUE(writer->calls.All().empty());
}

TEST_F(WriterScreenView, TheRebuildFlagFollowsTheFrame)
{
    ShowWriter(false);
    // The frame got 0 as wParam, so opening the step must not generate a menu.
    EXPECT_EQ(writer->calls.Count("Themes.GenerateMenu"), 0);
    EXPECT_TRUE(view->IsVisited()); // set again by the activation
    // Activating with true asks for the rebuild directly, without the frame's message, and brings
    // the count from 0 to 1.
    view->ActivateStep(true);
    Pump();
    EXPECT_EQ(writer->calls.Count("Themes.GenerateMenu"), 1);
}

TEST_F(WriterScreenView, AFailedGenerationShowsAnErrorAndKeepsTheScreen)
{
    prepare = [](WriterTestHub& h) {
        h.producer.groups.groups = {TestGroup(0), TestGroup(1)};
    };
    ShowWriter();
    ASSERT_TRUE(Enabled(1));
    // Generation fails and the movie group disappears at the same time. If the screen refreshed
    // itself in spite of the failure, button 1 would become disabled, which the check below would
    // catch.
    writer->themes.generates = false;
    writer->producer.groups.groups = {TestGroup(0)};
    view->SendMessage(WM_VARNIS_CREATE_DVD_MENU, 1, 0);
    Pump();
    // Exactly one box, with this string id, is expected.
    EXPECT_EQ(writeBoxes, std::vector<UINT>{20220});
    EXPECT_TRUE(Enabled(1)); // as it was
    // The program runs on: the step still switches.
    EXPECT_EQ(Frame()->GetCurrentStep(), kStepWrite);
    EXPECT_TRUE(Pump());
}

TEST_F(WriterScreenView, WriteButtonAsksAboutMissingContentsFirst)
{
    prepare = [](WriterTestHub& h) {
        // The contents are wanted, while the matching "WillCreate" answers are not set and so stay
        // false. That mismatch is what makes the screen ask.
        h.producer.answers["ShouldCreateMovieTitle"] = true;
        h.producer.answers["ShouldUsePhotoContent"] = true;
    };
    ShowWriter();
    std::vector<UINT> seen;
    // Replaces the fixture's hook to refuse the question 12007 and accept others.
    SetWriteBoxHook([&](const WriteBox& box) -> INT_PTR {
        seen.push_back(box.stringId);
        return box.stringId == 12007 ? IDNO : IDYES;
    });
    Panel().SendMessage(WM_COMMAND, MAKEWPARAM(MenuPanelDialog::kWrite, BN_CLICKED), 0);
    Pump();
    // A No ends it: no further box is shown, and the next check finds no write started.
    EXPECT_EQ(seen, std::vector<UINT>{12007});
    EXPECT_EQ(writer->calls.Count("Manager.StartWrite"), 0);
}

TEST_F(WriterScreenView, DiscIndicatorInStartedTenths)
{
    // The capacity is 4300, so a tenth is 430. With 431 the second tenth has just begun, which
    // gives state 2.
    prepare = [](WriterTestHub& h) { h.producer.needed = 431; };
    ShowWriter();
    view->SendMessage(WM_VARNIS_CALCULATE_DVD_CAPACITY, 0, 0);
    EXPECT_EQ(view->GetStepDialog().GetDvdIndicator().GetState(), 2);
    // This is more than 23 times the capacity, so the indicator must stop at its highest expected
    // state, 20, instead of following the number.
    writer->producer.needed = 100000;
    view->SendMessage(WM_VARNIS_CALCULATE_DVD_CAPACITY, 0, 0);
    EXPECT_EQ(view->GetStepDialog().GetDvdIndicator().GetState(), 20);
}

} // namespace
} // namespace EditShellTest

namespace EditShellTest {
namespace {

// The screen and its authoring dialog as the program shows them, pixel for
// pixel (DISCARO_UPDATE_REFERENCES=1 writes the pictures).
class WriterScreenRender : public WriterScreenView { };

TEST_F(WriterScreenRender, TheScreenInBothLayouts)
{
    for (int height : {768, 600}) {
        SCOPED_TRACE(height);
        // The screen size is set before the program is created, so the windows are laid out for it
        // from the start.
        Discaro::User::SetHeadlessScreen(1024, height);
        NewApp();
        // Without this, ShowWriter would take the hub for a running program's and skip prepare and
        // Start.
        writer.reset();
        prepare = [](WriterTestHub& h) {
            h.producer.groups.groups = {TestGroup(0), TestGroup(1), TestGroup(2)};
            h.producer.pages = 2;
        };
        ShowWriter();
        Pump();
        Discaro::User::Testing::ExpectMatchesReference(app->m_pMainWnd->m_hWnd, DISCARO_WRITER_REFERENCES,
                                                       height == 768 ? "writer-normal" : "writer-compact");
        // The program is closed completely before the next height starts a new one.
        app->m_pMainWnd->DestroyWindow();
        Pump();
        Exit();
    }
}

TEST_F(WriterScreenRender, TheAuthoringDialogWhileWriting)
{
    ShowWriter();
    bool captured = false;
    // The hook queues three steps for the dialog: a progress result, the picture, and a last
    // result. The picture has to come between the two, while the progress is showing.
    view->SetAuthoringHook([&](AuthoringDialog& dialog) {
        // Progress 40 in task 1 of 2. Notify calls the observers on this thread, so they have been
        // told by the time the step ends.
        Discaro::User::ScriptCall([&] { writer->conversion.Notify(Result(44, 0, 40, 1, 2)); });
        Discaro::User::ScriptCall([&] {
            Discaro::User::Testing::ExpectMatchesReference(dialog.m_hWnd, DISCARO_WRITER_REFERENCES, "authoring-writing");
            captured = true;
        });
        Discaro::User::ScriptCall([&] { writer->conversion.Notify(Result(1, 0)); });
    });
    view->SendMessage(WM_VARNIS_WRITER_EDIT_START, 0, 0);
    // The picture is compared inside a queued step, so without this check a script that never ran
    // would pass unnoticed.
    EXPECT_TRUE(captured);
    EXPECT_EQ(writer->calls.Count("Manager.StartWrite"), 1);
    EXPECT_EQ(writer->calls.Count("Manager.Abort"), 1);
    Discaro::User::ClearScript();
}

} // namespace
} // namespace EditShellTest
