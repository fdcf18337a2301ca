// Step switching through the frame: views made once and kept, the
// checks that refuse a switch, the dropped requests, the step-guide bar's
// pairs, the cut conversion around the capture pair, and the layout change.
#include "ShellFixture.h"

#include <filesystem>

#include "WidgetKit/RegisteredMessages.h"
#include "dcaro-e/ShellIds.h"

namespace EditShellTest {
namespace {

using namespace Varnis;
using namespace Varnis::ShellIds;

// Drives the real frame with test views in place of the step screens. Each view writes what
// happens to it into the shared Journal as "<view id> <event>", so a test can check the order of a
// switch as well as the step it ends on.
class EditShellSteps : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // Has to come before Start: the start view is made while the program starts, and View()
        // casts whatever the frame holds to TestView without a check.
        views = std::make_unique<TestViews>();
        ASSERT_TRUE(Start());
        Pump(); // the start view
        frame = Frame();
        // Drops the lines written while the start view was made, so the lists a test expects begin
        // with its own first request.
        Journal().clear();
    }
    void TearDown() override
    {
        views.reset();
        // A global outlives the fixture; left set, it would make that view fail in the next test
        // too.
        g_failingViewId = 0;
        ShellTest::TearDown();
    }
    // Takes the queued road of the step messages. The queue is pumped before returning, so a
    // caller can check the result on the next line.
    void Post(UINT message, WPARAM wParam = 0)
    {
        frame->PostMessage(message, wParam, 0);
        Pump();
    }
    // Takes the road of the bar's buttons and the accelerators: the frame handles the command
    // inside SendMessage, and the pump then runs whatever that posted.
    void Command(UINT id)
    {
        frame->SendMessage(WM_COMMAND, id, 0);
        Pump();
    }
    // Null until the step has been visited for the first time; tests use that to tell a view never
    // made from one that is hidden.
    TestView* View(int step) { return static_cast<TestView*>(frame->GetStepView(step)); }
    bool SecondVisible(UINT id) { return frame->GetStepBar().GetButton(id)->IsWindowVisible(); }

    std::unique_ptr<TestViews> views;
    CMainFrame* frame = nullptr;
};

TEST_F(EditShellSteps, ViewsAreMadeOnFirstUseAndKept)
{
    Post(WM_VARNIS_VIDEO_CAPTURING_VIEW);
    Post(WM_VARNIS_MOVIE_EDIT_VIEW);
    Post(WM_VARNIS_VIDEO_CAPTURING_VIEW);
    EXPECT_EQ(frame->GetCurrentStep(), kStepCapture);
    // The new view is made, laid out and initialised before the old one goes off, so a failure up
    // to there can leave the old view standing. The third request adds just "131 off", "130 on"
    // and "130 stop converting": no second "130 made", but the conversion is stopped on each entry
    // to the capture step.
    EXPECT_EQ(Journal(),
              (std::vector<std::string>{"130 made", "130 layout 0", "130 init 0", "130 tooltips", "143 off", "130 on",
                                        "130 stop converting", "131 made", "131 layout 0", "131 init 0", "131 tooltips",
                                        "130 off", "131 on", "131 off", "130 on", "130 stop converting"}));
    // One view is shown, and it holds the pane id.
    EXPECT_TRUE(View(kStepCapture)->IsWindowVisible());
    EXPECT_FALSE(View(kStepMovieEdit)->IsWindowVisible());
    EXPECT_FALSE(View(kStepStart)->IsWindowVisible());
    // MFC gives the client area left over by the bars to the child with this id, so the id has to
    // move to the view being shown.
    EXPECT_EQ(View(kStepCapture)->GetDlgCtrlID(), AFX_IDW_PANE_FIRST);
    EXPECT_EQ(frame->GetCurrentStepView(), View(kStepCapture));
}

TEST_F(EditShellSteps, TheTitleWarningOnlyForAnExistingStartViewAndNeverForWParamOne)
{
    SetGeneralDword(u"ShowTitleReflectWarning", 1);
    Post(WM_VARNIS_STILL_IMPORT_VIEW);
    Post(WM_VARNIS_START_VIEW, 1);
    EXPECT_TRUE(boxes.empty());
    // Away from the start step again, so that the next request is a real return to it. The button
    // and the message with wParam 0 both ask; wParam 1 goes back silently.
    Post(WM_VARNIS_STILL_IMPORT_VIEW);
    Command(kStartButton);
    EXPECT_EQ(BoxIds(), (std::vector<UINT>{kTitleReflect}));
    Post(WM_VARNIS_STILL_IMPORT_VIEW);
    Post(WM_VARNIS_START_VIEW, 0);
    EXPECT_EQ(BoxIds(), (std::vector<UINT>{kTitleReflect, kTitleReflect}));
    // Switched off: the box stays away and the switch goes on.
    SetGeneralDword(u"ShowTitleReflectWarning", 0);
    Post(WM_VARNIS_STILL_IMPORT_VIEW);
    Post(WM_VARNIS_START_VIEW, 0);
    // Still the two boxes from before: the setting is read at each switch, not once at the start.
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(frame->GetCurrentStep(), kStepStart);
}

TEST_F(EditShellSteps, LeavingTheStartStepAsksAboutTheQuality)
{
    SetGeneralDword(u"ShowQualityChangeWarning", 1);
    hub->Ledger().SetAnswer("Authorly.ShouldCreateMovieTitle", 1);
    answers[kQualityChange] = IDCANCEL;
    Post(WM_VARNIS_VIDEO_CAPTURING_VIEW);
    EXPECT_EQ(frame->GetCurrentStep(), kStepStart);
    // The question comes before the view is made, so a cancelled switch leaves nothing behind.
    EXPECT_EQ(View(kStepCapture), nullptr);
    // A movie title that will be made needs no question.
    hub->Ledger().SetAnswer("Authorly.WillCreateMovieTitle", 1);
    Post(WM_VARNIS_STILL_IMPORT_VIEW);
    EXPECT_EQ(frame->GetCurrentStep(), kStepStillImport);
    // Still the one box from the refused switch; the second switch added none.
    EXPECT_EQ(BoxIds(), (std::vector<UINT>{kQualityChange}));
}

TEST_F(EditShellSteps, StillImportInMpeg1IsRefusedEvenWhenCurrent)
{
    Post(WM_VARNIS_STILL_IMPORT_VIEW);
    hub->Ledger().SetAnswer("Authorly.IsMpeg1Mode", 1);
    Journal().clear();
    Post(WM_VARNIS_STILL_IMPORT_VIEW);
    Command(kStillImportButton);
    // One box for the message and one for the button, although the step is already current: the
    // MPEG-1 check runs before the test for the current step. The empty journal shows that the
    // view was not switched off and on again.
    EXPECT_EQ(BoxIds(), (std::vector<UINT>{kStillImportInMpeg1, kStillImportInMpeg1}));
    EXPECT_TRUE(Journal().empty());
}

TEST_F(EditShellSteps, RequestsDuringASwitchAreDropped)
{
    // Sets by hand the flag that the frame holds during a switch, then tries both roads, message
    // and command.
    frame->SetSwitching(true);
    Post(WM_VARNIS_VIDEO_CAPTURING_VIEW);
    Command(kStillImportButton);
    Post(WM_VARNIS_DVD_WRITER_VIEW, 1);
    EXPECT_EQ(frame->GetCurrentStep(), kStepStart);
    EXPECT_TRUE(Journal().empty());
    frame->SetSwitching(false);
    Post(WM_VARNIS_VIDEO_CAPTURING_VIEW);
    EXPECT_EQ(frame->GetCurrentStep(), kStepCapture);
}

TEST_F(EditShellSteps, AViewThatCannotBeMadeKeepsTheStep)
{
    g_failingViewId = kStillImportView;
    Post(WM_VARNIS_STILL_IMPORT_VIEW);
    EXPECT_EQ(BoxIds(), (std::vector<UINT>{kStepUnavailable}));
    EXPECT_EQ(frame->GetCurrentStep(), kStepStart);
    // The failure path has to clear this flag too; left set, it would make the frame drop all
    // later step requests.
    EXPECT_FALSE(frame->IsSwitching());
    EXPECT_TRUE(View(kStepStart)->IsWindowVisible());
    // Nothing registered for the id: the same.
    StepViewTable::Unregister(kCaptureView);
    Post(WM_VARNIS_VIDEO_CAPTURING_VIEW);
    EXPECT_EQ(BoxIds(), (std::vector<UINT>{kStepUnavailable, kStepUnavailable}));
    EXPECT_EQ(frame->GetCurrentStep(), kStepStart);
    // The frame still switches where it can.
    g_failingViewId = 0;
    Post(WM_VARNIS_STILL_IMPORT_VIEW);
    EXPECT_EQ(frame->GetCurrentStep(), kStepStillImport);
}

TEST_F(EditShellSteps, WriteAtTheWriteStepDoesNothing)
{
    Post(WM_VARNIS_DVD_WRITER_VIEW, 1);
    EXPECT_TRUE(View(kStepWrite)->visited);
    Journal().clear();
    // wParam 0 would clear the visited flag on a real switch, but the step is already current and
    // the request ends before touching the view.
    Post(WM_VARNIS_DVD_WRITER_VIEW, 0);
    Command(kWriteButton);
    EXPECT_TRUE(Journal().empty());
    // The DVD-menu step clears the write view's visited flag; the bar's
    // write command then passes the flag on.
    Post(WM_VARNIS_DVD_MENU_VIEW);
    EXPECT_FALSE(View(kStepWrite)->visited);
    Command(kWriteButton);
    EXPECT_EQ(frame->GetCurrentStep(), kStepWrite);
    EXPECT_FALSE(View(kStepWrite)->visited);
    // Going back to the start step sets the write view's flag again, even though that view is the
    // one being left.
    Post(WM_VARNIS_START_VIEW, 1);
    EXPECT_TRUE(View(kStepWrite)->visited);
}

TEST_F(EditShellSteps, PairsOnTheBarAndTheCutConversion)
{
    StepGuideBar& bar = frame->GetStepBar();
    EXPECT_TRUE(bar.IsHighlighted(kStartButton));
    for (UINT second : {kMovieEditButton, kStillEditButton, kDvdMenuButton}) EXPECT_FALSE(SecondVisible(second));
    Post(WM_VARNIS_VIDEO_CAPTURING_VIEW);
    EXPECT_FALSE(bar.IsHighlighted(kStartButton));
    EXPECT_TRUE(bar.IsActive(kCaptureButton));
    EXPECT_TRUE(SecondVisible(kMovieEditButton));
    EXPECT_EQ(View(kStepCapture)->conversionStops, 1);
    Post(WM_VARNIS_MOVIE_EDIT_VIEW);
    EXPECT_FALSE(bar.IsActive(kCaptureButton));
    EXPECT_TRUE(bar.IsActive(kMovieEditButton));
    // Moving inside the pair does not count as leaving it, so the conversion stays stopped while
    // movies are edited.
    EXPECT_EQ(View(kStepCapture)->conversionStarts, 0);
    // Leaving the capture pair collapses it and starts the conversion.
    Post(WM_VARNIS_STILL_IMPORT_VIEW);
    EXPECT_FALSE(SecondVisible(kMovieEditButton));
    EXPECT_TRUE(SecondVisible(kStillEditButton));
    // The pair was left from its second step, yet it is the capture view that is told to start
    // converting.
    EXPECT_EQ(View(kStepCapture)->conversionStarts, 1);
    // Without room in the work folder: a warning, and the switch completes.
    Post(WM_VARNIS_VIDEO_CAPTURING_VIEW);
    View(kStepCapture)->workSpace = false;
    // wParam 1 keeps the title warning out of the way, so the work-space warning is the one box
    // expected.
    Post(WM_VARNIS_START_VIEW, 1);
    EXPECT_EQ(BoxIds(), (std::vector<UINT>{kNoWorkSpaceForConversion}));
    EXPECT_EQ(frame->GetCurrentStep(), kStepStart);
    EXPECT_TRUE(bar.IsHighlighted(kStartButton));
    EXPECT_FALSE(SecondVisible(kMovieEditButton));
}

// A collapsed pair's second button leaves the bar's own picture behind on
// the screen, as a full repaint of the bar draws it, not a ghost of itself.
TEST_F(EditShellSteps, ACollapsedPairLeavesNoGhostOfItsSecondButton)
{
    StepGuideBar& bar = frame->GetStepBar();
    // Draws the bar into a temporary PNG and reads it back as one row-major run of pixels; the
    // width goes along because area() needs it to find a row.
    const auto screen = [&](const char* name) {
        const std::string file = (std::filesystem::temp_directory_path() / name).string();
        std::vector<std::uint32_t> pixels;
        int width = 0, height = 0;
        EXPECT_TRUE(Discaro::User::RenderToPng(bar.m_hWnd, file));
        EXPECT_TRUE(Discaro::User::Testing::ReadPng(file, pixels, width, height));
        std::filesystem::remove(file);
        return std::make_pair(pixels, width);
    };
    // Cuts a rectangle out of a shot. In a picture 1000 wide, the pixel at x 10, y 2 is number 2 *
    // 1000 + 10 = 2010.
    const auto area = [](const std::pair<std::vector<std::uint32_t>, int>& shot, const CRect& r) {
        std::vector<std::uint32_t> pixels;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) pixels.push_back(shot.first[y * shot.second + x]);
        return pixels;
    };
    Post(WM_VARNIS_VIDEO_CAPTURING_VIEW);
    CWnd* second = bar.GetButton(kMovieEditButton);
    ASSERT_TRUE(second->IsWindowVisible());
    CRect where;
    // Taken while the button is still shown, then turned from screen to bar coordinates, because
    // the shots start at the bar's own corner.
    second->GetWindowRect(&where);
    bar.ScreenToClient(&where);
    const auto expanded = area(screen("pair-expanded.png"), where);
    Post(WM_VARNIS_START_VIEW, 1);
    ASSERT_FALSE(second->IsWindowVisible());
    // Has to be taken before the forced repaint below, which would wipe out any ghost.
    const auto collapsed = area(screen("pair-collapsed.png"), where);
    ::RedrawWindow(bar.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    const auto repainted = area(screen("pair-repainted.png"), where);
    // Proves that the button can be told from the bar behind it; without this the next comparison
    // could pass with the button still drawn.
    EXPECT_NE(repainted, expanded);
    EXPECT_EQ(collapsed, repainted);
}

TEST_F(EditShellSteps, EnableFlagsReachTheButtonsInIdleTime)
{
    CWnd* capture = frame->GetStepBar().GetButton(kCaptureButton);
    // The enable message just stores a flag; the button takes it up when MFC's idle update
    // arrives, sent here by hand.
    frame->GetStepBar().SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
    EXPECT_FALSE(capture->IsWindowEnabled());
    Post(WM_VARNIS_ENABLE_VIDEO_CAPTURING, 1);
    frame->GetStepBar().SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
    EXPECT_TRUE(capture->IsWindowEnabled());
    Post(WM_VARNIS_ENABLE_VIDEO_CAPTURING, 2); // only 1 enables
    frame->GetStepBar().SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
    EXPECT_FALSE(capture->IsWindowEnabled());
    EXPECT_TRUE(frame->GetStepBar().GetButton(kDvdMenuButton)->IsWindowEnabled());
}

TEST_F(EditShellSteps, AClickOnAnEnabledStepButtonSwitches)
{
    CWnd* capture = frame->GetStepBar().GetButton(kCaptureButton);
    CRect place;
    capture->GetWindowRect(&place);
    auto click = [&] {
        // The click goes to screen coordinates through the scripted input, so a disabled button
        // refuses it as it would a person's.
        Discaro::User::ScriptClick(place.CenterPoint().x, place.CenterPoint().y);
        while (Discaro::User::RunScriptStep()) Pump();
        Pump();
    };
    frame->GetStepBar().SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
    click(); // disabled: nothing
    EXPECT_EQ(frame->GetCurrentStep(), kStepStart);
    Post(WM_VARNIS_ENABLE_VIDEO_CAPTURING, 1);
    frame->GetStepBar().SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
    click();
    EXPECT_EQ(frame->GetCurrentStep(), kStepCapture);
}

TEST_F(EditShellSteps, ALayoutChangeReachesOnlyTheViewsThatExist)
{
    Post(WM_VARNIS_STILL_IMPORT_VIEW);
    Journal().clear();
    app->SetLayoutMode(1);
    // Views are told in step order, layout before mode. The views not yet made write no line.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"143 layout 1", "143 mode 1", "132 layout 1", "132 mode 1"}));
    CRect window;
    frame->GetWindowRect(&window);
    EXPECT_EQ(window.Width(), 800);
    // A view made later starts in the new mode.
    Journal().clear();
    Post(WM_VARNIS_DVD_WRITER_VIEW, 1);
    // A new view writes made, layout, init, so index 2 is the init line, and its 1 is the compact
    // mode.
    EXPECT_EQ(Journal().at(2), "159 init 1");
    // The frame cannot be resized.
    MINMAXINFO info{};
    frame->SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    // Equal smallest and largest widths leave no room to drag. The structure started zeroed, so
    // both numbers come from the frame.
    EXPECT_EQ(info.ptMaxTrackSize.x, 800);
    EXPECT_EQ(info.ptMinTrackSize.x, 800);
}

TEST_F(EditShellSteps, TheCurrentViewsAcceleratorsUnlessADialogDeniesThem)
{
    // The test views' table is the frame's (template 101 has none).
    HACCEL table = LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kFrameResource));
    ASSERT_NE(table, nullptr);
    TestView* view = View(kStepStart);
    struct Access : AbstractView {
        static void Give(AbstractView* v, HACCEL t) { static_cast<Access*>(v)->m_accelerator = t; }
    };
    Access::Give(view, table);
    // A hand-made F1 press given straight to PreTranslateMessage, so neither focus nor the queue
    // plays a part.
    MSG key{view->m_hWnd, WM_KEYDOWN, VK_F1, 0, 0, {}};
    auto commands = [] {
        int n = 0;
        for (const auto& line : Journal())
            if (line == "143 command 32786") ++n;
        return n;
    };
    app->PreTranslateMessage(&key);
    EXPECT_EQ(commands(), 1);
    frame->SendMessage(WM_VARNIS_DENY_ACCELARATOR);
    // Denials are counted, not switched: after two of them one accept still leaves the keys dead,
    // and the second brings them back.
    frame->SendMessage(WM_VARNIS_DENY_ACCELARATOR);
    app->PreTranslateMessage(&key);
    frame->SendMessage(WM_VARNIS_ACCEPT_ACCELARATOR);
    app->PreTranslateMessage(&key); // one dialog is still open
    EXPECT_EQ(commands(), 1);
    frame->SendMessage(WM_VARNIS_ACCEPT_ACCELARATOR);
    app->PreTranslateMessage(&key);
    EXPECT_EQ(commands(), 2);
    MSG other{view->m_hWnd, WM_KEYDOWN, 'N', 0, 0, {}}; // Ctrl is not down
    app->PreTranslateMessage(&other);
    // The two lines are the F1 commands that got through; the plain N added nothing.
    EXPECT_EQ(Journal().size(), 2u);
    // Typed keys take the same road: Ctrl+N becomes the new-project command.
    ::SetFocus(view->m_hWnd);
    Discaro::User::ScriptKeyDown(VK_CONTROL);
    Discaro::User::ScriptKey('N');
    Discaro::User::ScriptKeyUp(VK_CONTROL);
    while (Discaro::User::RunScriptStep()) Pump();
    Pump();
    EXPECT_EQ(Journal().back(), "143 command 32783");
}

} // namespace
} // namespace EditShellTest

namespace EditShellTest {
namespace {

// The frame as the program shows it before any step screen exists (the
// box that says so answered by the hook), in both layouts, pixel for pixel.
class EditShellRender : public ShellTest { };

TEST_F(EditShellRender, TheFrameAfterTheStartInBothLayouts)
{
    // With no start view registered, the start ends in the step-unavailable box and the bare frame
    // is what gets drawn.
    Varnis::StepViewTable::Unregister(Varnis::ShellIds::kStartView);
    for (int height : {768, 600}) {
        SCOPED_TRACE(height);
        // Set before the program is made, because the layout follows from the screen height at the
        // start: 768 gives the normal one, 600 the compact one.
        Discaro::User::SetHeadlessScreen(1024, height);
        NewApp();
        // Without this the second pass would also count the first pass's box.
        boxes.clear();
        ASSERT_TRUE(Start());
        Pump();
        EXPECT_EQ(BoxIds(), (std::vector<UINT>{Varnis::ShellIds::kStepUnavailable}));
        Discaro::User::Testing::ExpectMatchesReference(app->m_pMainWnd->m_hWnd, DISCARO_EDIT_SHELL_REFERENCES,
                                                       height == 768 ? "frame-normal" : "frame-compact");
        // The frame and program of this pass have to be gone before the next pass makes new ones.
        app->m_pMainWnd->DestroyWindow();
        Pump();
        Exit();
    }
}

} // namespace
} // namespace EditShellTest
