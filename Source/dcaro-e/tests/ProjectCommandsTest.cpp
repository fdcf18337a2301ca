// The project commands through the frame, over the fake project package:
// the save question and who stops on it, New, Open, Save and Save As with
// the chooser answered by a hook, the two result tables, the exceptions of
// the package's requests, the loaded project's step, and the join that
// serves sends from the package's thread.
#include <fstream>

#include "ShellFixture.h"
#include "User/UserBackend.h"
#include "Utility/Exceptions.h"
#include "WidgetKit/RegisteredMessages.h"
#include "WidgetKit/VarnisMessageBox.h"
#include "Workara/ILWorkara.h"
#include "VarnisShell/AppHelpers.h"
#include "dcaro-e/ProjectFileDialog.h"
#include "dcaro-e/ProjectProcessDialog.h"
#include "dcaro-e/ShellIds.h"

namespace EditShellTest {
namespace {

using namespace Varnis;
using namespace Varnis::ShellIds;
using R = WorkaraCommandResultId;
using S = WorkaraCommandStepId;

// Runs the project commands through the frame against a fake project package and checks the calls
// it received, the boxes shown and the step reached. A test sets the modified flag, the project's
// name and path, the outcome of the next requests and the answers to the questions, then sends the
// command. Step changes are posted messages, so a test pumps the queue before it reads the step.
// EditCommandsProject works on a shell that is already started; EditCommandsStart lets each test
// start it with its own arguments, to follow a project or a capsule from the command line into the
// views.
class EditCommandsProject : public StartedShellTest {
protected:
    void SetUp() override
    {
        StartedShellTest::SetUp();
        // The hook stands in for the chooser. It stores the choice before filling in the answer,
        // so choices holds just what the frame asked for.
        SetFileChoiceHook([this](FileChoice& choice) {
            choices.push_back(choice);
            if (chosen.empty()) return IDCANCEL;
            choice.chosen = chosen;
            return IDOK;
        });
        Journal().clear();
    }
    void TearDown() override
    {
        // The hook captures this fixture, so it is taken out before the fixture goes away.
        SetFileChoiceHook(nullptr);
        StartedShellTest::TearDown();
    }
    void Modified(bool on) { hub->Ledger().SetAnswer("Workara.IsModified", on ? 1 : 0); }
    bool Called(const std::string& call) { return hub->Ledger().Count(call) > 0; }
    // Returns the package's calls in order, without the three plain queries, so that a test can
    // compare the whole list exactly and still not depend on how often the frame looks up the
    // name, the path or the modified flag. The rfind at position 0 is a test for the prefix.
    std::vector<std::string> ProjectCalls()
    {
        std::vector<std::string> calls;
        for (const std::string& call : hub->Ledger().Calls())
            if (call.rfind("Workara.", 0) == 0 && call != "Workara.GetProjectFileName" && call != "Workara.HasProjectPath" &&
                call != "Workara.IsModified")
                calls.push_back(call);
        return calls;
    }

    // Grows through the whole test, so an index counts the choosers since SetUp.
    std::vector<FileChoice> choices;
    std::u16string chosen; // empty: the chooser is cancelled
};

TEST_F(EditCommandsProject, TheSaveQuestionAndWhatItsAnswersDo)
{
    // Each row runs QuerySaveModified once. A caller may go on after IDNO, IDYES or IDOK and must
    // stop on IDCANCEL, which also stands for a save that failed or a chooser that was cancelled.
    // A project without a path goes through Save As, and its success comes back as IDOK, not
    // IDYES.
    struct Case {
        const char* name;
        bool modified;
        bool hasPath;
        int answer; // to 12017
        int saveResult;
        const char16_t* chooser;
        int expected;
        std::vector<std::string> calls;
        std::vector<UINT> boxes;
    } const cases[] = {
        {"unmodified asks nothing", false, true, IDYES, R::SCCEEDED, nullptr, IDNO, {}, {}},
        {"no", true, true, IDNO, R::SCCEEDED, nullptr, IDNO, {}, {kSaveQuestion}},
        {"cancel", true, true, IDCANCEL, R::SCCEEDED, nullptr, IDCANCEL, {}, {kSaveQuestion}},
        {"yes saves",
         true,
         true,
         IDYES,
         R::SCCEEDED,
         nullptr,
         IDYES,
         {"Workara.AddObserver", "Workara.SaveProject", "Workara.RemoveAllObservers"},
         {kSaveQuestion}},
        {"yes, the save fails: the caller must stop",
         true,
         true,
         IDYES,
         R::WRITE_ACCESS_DENIED,
         nullptr,
         IDCANCEL,
         {"Workara.AddObserver", "Workara.SaveProject", "Workara.RemoveAllObservers"},
         {kSaveQuestion, kWriteDenied}},
        {"yes without a path, chooser cancelled", true, false, IDYES, R::SCCEEDED, nullptr, IDCANCEL, {}, {kSaveQuestion}},
        {"yes without a path, saved as",
         true,
         false,
         IDYES,
         R::SCCEEDED,
         u"/p/trip",
         IDOK,
         {"Workara.AddObserver", "Workara.SaveProjectAs:/p/trip", "Workara.RemoveAllObservers"},
         {kSaveQuestion}},
        {"yes without a path, the save as fails",
         true,
         false,
         IDYES,
         R::LOCATION_CAPACITY_FULL,
         u"/p/trip",
         IDCANCEL,
         {"Workara.AddObserver", "Workara.SaveProjectAs:/p/trip", "Workara.RemoveAllObservers"},
         {kSaveQuestion, kSaveLocationFull}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One frame serves all rows, so the recorded calls and boxes are dropped and each scripted
        // value is set anew before the question.
        hub->Ledger().ClearCalls();
        boxes.clear();
        Modified(c.modified);
        // An empty path is what sends the save to the chooser; the name goes with it, as an
        // untitled project has neither.
        hub->Project()->SetProject(LString(c.hasPath ? u"Trip" : u""), LString(c.hasPath ? u"/p/Trip.qdp" : u""));
        hub->Project()->SetOutcome(c.saveResult, S::STARTING_STATE);
        answers[kSaveQuestion] = c.answer;
        chosen = c.chooser ? c.chooser : u"";
        EXPECT_EQ(frame->QuerySaveModified(), c.expected);
        EXPECT_EQ(ProjectCalls(), c.calls);
        EXPECT_EQ(BoxIds(), c.boxes);
    }
    // A request that answers no thread ran nothing: nothing failed.
    hub->Project()->ClearOutcome();
    hub->Project()->SetProject(LString(u"Trip"), LString(u"/p/Trip.qdp"));
    answers[kSaveQuestion] = IDYES;
    // The modified flag is still set from the last row, so the question is asked and its IDYES
    // comes back although the save gave no result.
    EXPECT_EQ(frame->QuerySaveModified(), IDYES);
    // The question names the project, or the untitled name.
    ASSERT_FALSE(boxes.empty());
    // The boxes were last cleared at the start of the table's last row, so the front one is that
    // row's question, asked while the project had no name. That is why the untitled name is
    // expected here, not "Trip".
    EXPECT_NE(boxes.front().text.find(Shell::LoadShellString(kUntitledProject)), std::u16string::npos);
    EXPECT_EQ(boxes.front().kind, Shell::BoxKind::YesNoCancel);
}

TEST_F(EditCommandsProject, NewOnAnUnmodifiedProjectAsksNothingAndReturnsToStartWithoutTheTitleWarning)
{
    // The warning is switched on, so its absence below says something about New and not about the
    // setting.
    SetGeneralDword(u"ShowTitleReflectWarning", 1);
    frame->PostMessage(WM_VARNIS_VIDEO_CAPTURING_VIEW, 0, 0);
    Pump();
    // Starting from the capture step makes the return to the start step a visible change.
    ASSERT_EQ(frame->GetCurrentStep(), kStepCapture);
    boxes.clear();
    Modified(false);
    hub->Project()->SetOutcome(R::SCCEEDED, S::STARTING_STATE);
    frame->SendMessage(WM_COMMAND, kCommandNew, 0);
    // The observer is added before the request and removed after it; the exact list also shows
    // that no save took place.
    EXPECT_EQ(ProjectCalls(), (std::vector<std::string>{"Workara.AddObserver", "Workara.NewProject",
                                                        "Workara.RemoveAllObservers"}));
    EXPECT_TRUE(Called("Authorly.ResetOrvelleMpegMode"));
    // The queue is served before the step is read, since New may only have posted the change.
    Pump();
    EXPECT_EQ(frame->GetCurrentStep(), kStepStart);
    EXPECT_TRUE(boxes.empty());
    // The document is the untitled project now.
    EXPECT_EQ(std::u16string(frame->GetCurrentStepView()->GetDocument()->GetTitle().GetString()),
              Shell::LoadShellString(kUntitledProject));
}

TEST_F(EditCommandsProject, ANewAfterAFailedSaveKeepsTheProject)
{
    Modified(true);
    hub->Project()->SetProject(LString(u"Trip"), LString(u"/ro/Trip.qdp"));
    // The outcome is meant for the save: it fails, QuerySaveModified answers IDCANCEL, and New
    // stops before its own request.
    hub->Project()->SetOutcome(R::WRITE_ACCESS_DENIED, S::STARTING_STATE);
    answers[kSaveQuestion] = IDYES;
    // This is the message form of New, which must ask the same question as the menu command.
    frame->SendMessage(WM_VARNIS_PROJECT_NEW, 0, 0);
    EXPECT_TRUE(Called("Workara.SaveProject"));
    EXPECT_FALSE(Called("Workara.NewProject"));
    EXPECT_EQ(BoxIds(), (std::vector<UINT>{kSaveQuestion, kWriteDenied}));
}

TEST_F(EditCommandsProject, SaveWithoutAPathIsSaveAsAndItsCancelChangesNothing)
{
    // The started shell has no project path yet, so the plain Save must open the chooser.
    frame->SendMessage(WM_COMMAND, kCommandSave, 0);
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_TRUE(choices[0].save);
    EXPECT_EQ(choices[0].flags, DWORD(OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT));
    EXPECT_EQ(choices[0].defaultExtension, u"qdp");
    EXPECT_EQ(choices[0].proposedName, Shell::LoadShellString(kUntitledProject));
    EXPECT_TRUE(ProjectCalls().empty());
    EXPECT_TRUE(boxes.empty());
    LString folder;
    // The folder is stored only for a path that was really chosen; a cancelled chooser leaves the
    // value absent.
    EXPECT_FALSE(LoadRegistryString(LString(u"Tervane\\Discaro\\1.3\\General"), LString(u"ProjectImportFolder"), folder));

    // A chosen path is remembered by its folder, where the next chooser
    // starts; Open asks for an existing file.
    hub->Project()->SetOutcome(R::SCCEEDED, S::STARTING_STATE);
    // The name has no extension and reaches the package like that, because the hook replaces the
    // chooser and its completion of the name.
    chosen = u"/p/holiday/trip";
    frame->SendMessage(WM_COMMAND, kMenuSaveAs, 0);
    EXPECT_TRUE(Called("Workara.SaveProjectAs:/p/holiday/trip"));
    chosen.clear();
    frame->SendMessage(WM_COMMAND, kCommandOpen, 0);
    // Three choosers so far: the cancelled Save, Save As and Open, so index 2 is Open's. Its start
    // folder is the path chosen before, cut at the last slash: "/p/holiday/trip" gives
    // "/p/holiday".
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_EQ(choices[2].initialFolder, u"/p/holiday");
    EXPECT_FALSE(choices[2].save);
    EXPECT_EQ(choices[2].flags, DWORD(0x1806));
}

TEST_F(EditCommandsProject, EachSaveResultHasItsWarning)
{
    hub->Project()->SetProject(LString(u"Trip"), LString(u"/p/Trip.qdp"));
    // Results without a warning of their own share the general one for a failed save.
    const std::pair<int, std::vector<UINT>> cases[] = {
        {R::SCCEEDED, {}},
        {R::UNKNOWN_ERROR, {kSaveFailed}},
        {R::INTERNAL_ERROR, {kSaveFailed}},
        {R::LOCATION_NOT_FOUND, {kSaveFailed}},
        {R::WRITE_ACCESS_DENIED, {kWriteDenied}},
        {R::LOCATION_CAPACITY_FULL, {kSaveLocationFull}},
        {R::PROJECT_DATA_WRITE_ERROR, {kProjectWriteError}},
        {R::ILLEGAL_PROJECT_DATA_FORMAT, {kSaveFailed}},
    };
    for (const auto& [result, warnings] : cases) {
        SCOPED_TRACE(result);
        boxes.clear();
        hub->Project()->SetOutcome(result, S::STARTING_STATE);
        // The project has a path, so each save runs at once, with no chooser and no question.
        frame->SendMessage(WM_COMMAND, kMenuSave, 0);
        EXPECT_EQ(BoxIds(), warnings);
        // The frame keeps the raw result, so results that share a warning can still be told apart.
        EXPECT_EQ(frame->GetLastProjectResult(), result);
    }
}

TEST_F(EditCommandsProject, ExceptionsOfTheRequestsWarnAndRemoveTheObservers)
{
    hub->Project()->SetProject(LString(u"Trip"), LString(u"/p/Trip.qdp"));
    // Each row throws one exception from a save and then from a load. The warning depends on the
    // direction too: the write error means write denied on a save and read denied on a load.
    struct Case {
        std::function<void()> raise;
        UINT save;
        UINT load;
    } const cases[] = {
        {[] { throw FileOpenErrorException("open"); }, kSaveFailed, kLoadFailed},
        {[] { throw FileWriteErrorException("write"); }, kWriteDenied, kReadDenied},
        {[] { throw std::runtime_error("other"); }, kSaveFailed, kLoadFailed},
    };
    for (const Case& c : cases) {
        // The callback runs ahead of the package's request, so the exception leaves through the
        // frame's own code, where the observers are already added.
        hub->Project()->SetBeforeRequest([&](const std::string&) { c.raise(); });
        boxes.clear();
        hub->Ledger().ClearCalls();
        frame->SendMessage(WM_COMMAND, kMenuSave, 0);
        frame->LoadProject(LString(u"/p/Other.qdp"));
        EXPECT_EQ(BoxIds(), (std::vector<UINT>{c.save, c.load}));
        // One removal for the save and one for the load: an exception must not leave an observer
        // behind.
        EXPECT_EQ(hub->Ledger().Count("Workara.RemoveAllObservers"), 2);
        // The load's progress dialog must be gone as well when the load ends by an exception.
        EXPECT_EQ(frame->GetLoadDialog(), nullptr);
        // Save As answers IDCANCEL then.
        chosen = u"/p/x.qdp";
        // IDCANCEL makes a caller such as New stop, just as after a failed save.
        EXPECT_EQ(frame->SaveProjectAs(), IDCANCEL);
        chosen.clear();
    }
}

TEST_F(EditCommandsProject, EachLoadResultAndTheStepItOpens)
{
    // A load that succeeds, or that only misses linked media, opens the project at its saved step;
    // any other result in the table warns and leaves the frame where it was. In the first
    // missing-media row the saved step is capture, where the case begins anyway, so the row after
    // it, with the start step, is the one that proves the move.
    struct Case {
        int result;
        int step;
        std::vector<UINT> boxes;
        int expectedStep; // kStepCapture is where each case begins
        // Seen by whether the load set an MPEG mode, which the failed ones must not do.
        bool applied;
    } const cases[] = {
        {R::SCCEEDED, S::STARTING_STATE, {}, kStepStart, true},
        {R::SCCEEDED, S::IMPORTING_STILL_STATE, {}, kStepStillImport, true},
        {R::LINKED_DATA_NOT_FOUND, S::CAPTURING_MOVIE_STATE, {kMediaMissing}, kStepCapture, true},
        {R::LINKED_DATA_NOT_FOUND, S::STARTING_STATE, {kMediaMissing}, kStepStart, true},
        {R::ILLEGAL_PROJECT_DATA_FORMAT, S::STARTING_STATE, {kProjectUnreadable}, kStepCapture, false},
        {R::PROJECT_DATA_READ_ERROR, S::WRITING_DVD_STATE, {kProjectUnreadable}, kStepCapture, false},
        {R::READ_ACCESS_DENIED, S::STARTING_STATE, {kReadDenied}, kStepCapture, false},
        {R::LOCATION_NOT_FOUND, S::STARTING_STATE, {kLoadFailed}, kStepCapture, false},
        {R::UNKNOWN_ERROR, S::STARTING_STATE, {kLoadFailed}, kStepCapture, false},
        {R::WRITE_ACCESS_DENIED, S::STARTING_STATE, {kLoadFailed}, kStepCapture, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.result) + " " + std::to_string(c.step));
        // The row before may have moved the frame, so each one goes back to capture first;
        // otherwise a failed load could not be seen to keep the step.
        frame->PostMessage(WM_VARNIS_VIDEO_CAPTURING_VIEW, 0, 0);
        Pump();
        ASSERT_EQ(frame->GetCurrentStep(), kStepCapture);
        boxes.clear();
        hub->Ledger().ClearCalls();
        hub->Project()->SetOutcome(c.result, c.step);
        // The answer differs between the two kinds of load that succeed, so both modes are seen:
        // MPEG-1 with missing media, MPEG-2 without.
        hub->Ledger().SetAnswer("Authorly.IsMpeg1Mode", c.result == R::LINKED_DATA_NOT_FOUND ? 1 : 0);
        frame->LoadProject(LString(u"/p/Trip.qdp"));
        EXPECT_EQ(frame->GetLoadDialog(), nullptr);
        // LoadProject has returned and its dialog is gone, but the new step is reached only when
        // the queue is served.
        Pump();
        EXPECT_EQ(BoxIds(), c.boxes);
        EXPECT_EQ(frame->GetCurrentStep(), c.expectedStep);
        EXPECT_EQ(Called("Authorly.SetMpeg1Mode") || Called("Authorly.SetMpeg2Mode"), c.applied);
        if (c.applied) {
            EXPECT_EQ(Called("Authorly.SetMpeg1Mode"), c.result == R::LINKED_DATA_NOT_FOUND);
        }
    }
}

TEST_F(EditCommandsProject, AProjectSavedAtTheWriteStepReopensThereAndConverts)
{
    hub->Project()->SetOutcome(R::SCCEEDED, S::WRITING_DVD_STATE);
    frame->LoadProject(LString(u"/p/Trip.qdp"));
    // The mark is set between the load and the arrival at the write step, which uses it up and
    // starts the conversion once.
    EXPECT_TRUE(frame->IsResumingWriting());
    Pump();
    EXPECT_EQ(frame->GetCurrentStep(), kStepWrite);
    EXPECT_FALSE(frame->IsResumingWriting());
    // The cast relies on the shell's step views being TestView objects, which count the
    // conversions they are asked to start.
    auto* write = static_cast<TestView*>(frame->GetStepView(kStepWrite));
    EXPECT_EQ(write->conversionStarts, 1);

    // Without room in the work folder: 21011.
    write->workSpace = false;
    // The frame leaves the write step, so the second load has to open it again.
    frame->PostMessage(WM_VARNIS_START_VIEW, 1, 0);
    Pump();
    frame->LoadProject(LString(u"/p/Trip.qdp"));
    Pump();
    // The list was not cleared between the two loads, so it also shows that the first one warned
    // of nothing.
    EXPECT_EQ(BoxIds(), (std::vector<UINT>{kNoWorkSpaceForConversion}));
    EXPECT_EQ(write->conversionStarts, 1);
}

TEST_F(EditCommandsProject, LoadedProjectsRefreshTheScreensThatExist)
{
    std::vector<std::string> refreshed;
    // The wrapped callbacks note their view before the write view throws, so its id is in the list
    // even though its refresh fails.
    for (UINT id : {kStartView, kCaptureView, kWriteView, kDvdMenuView}) {
        StepViewEntry entry = *StepViewTable::Find(id);
        entry.refreshProject = [&refreshed, id](AbstractView&) {
            refreshed.push_back(std::to_string(id));
            if (id == kWriteView) throw std::runtime_error("no title menu yet");
        };
        StepViewTable::Register(id, entry);
    }
    // Views are made when their step is first shown. Visiting these two makes them, the start view
    // exists from the start-up, and the DVD-menu view is left out on purpose.
    for (UINT message : {WM_VARNIS_VIDEO_CAPTURING_VIEW, WM_VARNIS_DVD_WRITER_VIEW}) {
        frame->PostMessage(message, 0, 0);
        Pump();
    }
    hub->Project()->SetOutcome(R::SCCEEDED, S::STARTING_STATE);
    frame->LoadProject(LString(u"/p/Trip.qdp"));
    // In order; the DVD-menu view was never made; the write view's throw is
    // ignored.
    EXPECT_EQ(refreshed, (std::vector<std::string>{"143", "130", "159"}));
}

TEST_F(EditCommandsProject, TheCaptionFollowsTheProjectsName)
{
    // The caption band of the frame as drawn on the screen.
    const auto caption = [this] {
        // Messages still waiting, a repaint among them, are handled before the picture is taken.
        Pump();
        const std::string picture = hives->root + "/frame.png";
        std::vector<std::uint32_t> pixels;
        int width = 0, height = 0;
        // EXPECT is used because ASSERT would need a plain return, which a lambda with a result
        // can't have.
        EXPECT_TRUE(Discaro::User::RenderToPng(frame->m_hWnd, picture));
        EXPECT_TRUE(Discaro::User::Testing::ReadPng(picture, pixels, width, height));
        // Pixels lie row by row from the top, so width times the caption's height keeps just the
        // title band, and changes in the views below can't affect the comparison.
        pixels.resize(static_cast<std::size_t>(width) * ::GetSystemMetrics(SM_CYCAPTION));
        return pixels;
    };
    const auto named = [this](const char16_t* name) {
        hub->Project()->SetProject(LString(name), LString(std::u16string(u"/p/") + name));
    };
    hub->Project()->SetOutcome(R::SCCEEDED, S::STARTING_STATE);
    const auto untitled = caption();
    chosen = u"/p/Trip.qdp";
    // The name is set before the save, because the fake does not derive it from the chosen path
    // and the frame takes its caption from the project.
    named(u"Trip.qdp");
    ASSERT_EQ(frame->SaveProjectAs(), IDOK);
    const auto trip = caption();
    EXPECT_NE(trip, untitled);
    named(u"Birthday.qdp");
    frame->LoadProject(LString(u"/p/Birthday.qdp"));
    EXPECT_NE(caption(), trip);
    named(u"Trip.qdp");
    frame->LoadProject(LString(u"/p/Trip.qdp"));
    // The same name must give the same picture again, which shows that the differences above came
    // from the name and not from some other change in the drawing.
    EXPECT_EQ(caption(), trip);
}

TEST_F(EditCommandsProject, TheJoinServesSendsFromThePackagesThreadOnly)
{
    hub->Project()->SetProject(LString(u"Trip"), LString(u"/p/Trip.qdp"));
    hub->Project()->SetOutcome(R::SCCEEDED, S::STARTING_STATE);
    HWND window = frame->m_hWnd;
    // Runs on the package's thread while the frame waits for it. The post goes first, so it is
    // already queued when the send arrives, and the join must still serve only the send. A send to
    // a window of another thread blocks until that thread answers, so a join that served none
    // would leave both waiting for each other.
    hub->Project()->SetDuringCommand([window] {
        ::PostMessageW(window, WM_VARNIS_VIDEO_CAPTURING_VIEW, 0, 0);
        ::SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"sent"));
    });
    frame->SendMessage(WM_COMMAND, kMenuSave, 0);
    CString text;
    frame->GetWindowText(text);
    // The text is there as soon as the command returns, so the send was served inside the join.
    EXPECT_EQ(std::u16string(text.GetString()), u"sent");
    EXPECT_EQ(frame->GetCurrentStep(), kStepStart); // the post waited
    EXPECT_TRUE(boxes.empty());
    hub->Project()->SetDuringCommand(nullptr);
    Pump();
    EXPECT_EQ(frame->GetCurrentStep(), kStepCapture);
}

// Each test calls Start itself, because the arguments and settings must be in place before the
// shell starts.
class EditCommandsStart : public ViewsShellTest {
protected:
    // Dispatches what is posted, but takes the capsules posted to views:
    // their texts, freed as their receivers would.
    void PumpTakingCapsules()
    {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) return;
            // A capsule addressed to the frame is dispatched as usual, since passing it on is what
            // the tests look at; only one that has reached a view is taken out.
            if (m.message == WM_VARNIS_SEND_VIDEO_CAPSULE && m.hwnd != Frame()->m_hWnd) {
                auto* text = reinterpret_cast<char16_t*>(m.lParam);
                // The pair copies the text into its own string, so the buffer can be freed right
                // after.
                capsules.push_back({::GetDlgCtrlID(m.hwnd), text});
                delete[] text;
                // The message must not be dispatched as well, or its receiver would get a pointer
                // already freed.
                continue;
            }
            if (app->PreTranslateMessage(&m)) continue;
            DispatchMessageW(&m);
        }
    }
    std::vector<std::pair<int, std::u16string>> capsules;
};

TEST_F(EditCommandsStart, TheFirstActivationLoadsTheProjectArgumentAndDeliversNoCapsule)
{
    hub->Project()->SetOutcome(R::SCCEEDED, S::STARTING_STATE);
    // (A path starting with a slash would be read as a switch.)
    ASSERT_TRUE(Start({u"Trip.qdp", u"/RX:/caps/a.rec"}));
    PumpTakingCapsules();
    Frame()->SendMessage(WM_VARNIS_INIT_PROJECT, 0, 0);
    PumpTakingCapsules();
    // Asks only for at least one load, so the test does not depend on how often the initialisation
    // ran.
    EXPECT_GT(hub->Ledger().Count("Workara.LoadProject:Trip.qdp"), 0);
    EXPECT_EQ(Frame()->GetCurrentStep(), kStepStart);
    // The command line named a capsule too, but the project argument takes precedence and the
    // frame stays at the start step.
    EXPECT_TRUE(capsules.empty());
}

TEST_F(EditCommandsStart, TheCommandLineCapsuleReachesTheCaptureView)
{
    // The space in the path must survive, as the whole argument is one path.
    ASSERT_TRUE(Start({u"/RX:/caps/a b.rec"}));
    PumpTakingCapsules();
    Frame()->SendMessage(WM_VARNIS_INIT_PROJECT, 0, 0);
    PumpTakingCapsules();
    EXPECT_EQ(Frame()->GetCurrentStep(), kStepCapture);
    // The receiver's control id is that of the frame's main pane, so the capsule went to the view
    // now on show.
    EXPECT_EQ(capsules, (decltype(capsules){{AFX_IDW_PANE_FIRST, u"/caps/a b.rec"}}));
    // The document is titled, though no project was named.
    EXPECT_EQ(std::u16string(Frame()->GetCurrentStepView()->GetDocument()->GetTitle().GetString()),
              Shell::LoadShellString(kUntitledProject));
}

TEST_F(EditCommandsStart, WithTheAnimationTheCapsuleWaitsForEachTransition)
{
    // The setting is saved before Start, since the first transition already runs when Start
    // returns.
    SetGeneralDword(u"ActivateAnimation", 1);
    ASSERT_TRUE(Start({u"/RX:/caps/a.rec"}));
    PumpTakingCapsules();
    CMainFrame* frame = Frame();
    // Steps the transition by sending its timer messages directly, so the test needs no real time;
    // after 100 rounds it gives up and the checks that follow fail.
    auto finish = [frame] {
        for (int i = 0; i < 100 && frame->IsTransitionRunning(); ++i) {
            frame->SendMessage(WM_TIMER, 325, 0);
            frame->SendMessage(WM_TIMER, 130, 0);
        }
    };
    ASSERT_TRUE(frame->IsTransitionRunning()); // into the start step
    frame->SendMessage(WM_VARNIS_INIT_PROJECT, 0, 0);
    // While the transition into the start step runs, this timer must do nothing: the step stays
    // and no capture view is made. The same message after finish moves the frame on.
    frame->SendMessage(WM_TIMER, 195, 0);
    EXPECT_EQ(frame->GetCurrentStep(), kStepStart);
    EXPECT_FALSE(frame->GetStepView(kStepCapture));
    finish();
    frame->SendMessage(WM_TIMER, 195, 0);
    EXPECT_EQ(frame->GetCurrentStep(), kStepCapture);
    ASSERT_TRUE(frame->IsTransitionRunning());
    // The delivery has the same rule: the capsule is held back until the transition into the
    // capture step has ended.
    frame->SendMessage(WM_TIMER, 260, 0);
    PumpTakingCapsules();
    EXPECT_TRUE(capsules.empty());
    finish();
    frame->SendMessage(WM_TIMER, 260, 0);
    PumpTakingCapsules();
    EXPECT_EQ(capsules, (decltype(capsules){{AFX_IDW_PANE_FIRST, u"/caps/a.rec"}}));
    // Each timer acted once.
    frame->SendMessage(WM_TIMER, 195, 0);
    frame->SendMessage(WM_TIMER, 260, 0);
    PumpTakingCapsules();
    EXPECT_EQ(capsules.size(), 1u);
}

TEST_F(EditCommandsStart, ACapsuleGoesOnlyToAnIdleCaptureOrTheMovieEdit)
{
    ASSERT_TRUE(Start());
    PumpTakingCapsules();
    CMainFrame* frame = Frame();
    bool capturing = false;
    StepViewEntry entry = *StepViewTable::Find(kCaptureView);
    entry.isCaptureRunning = [&capturing](AbstractView&) { return capturing; };
    StepViewTable::Register(kCaptureView, entry);
    // Only two rows forward: the capture step while idle and the movie edit. The forwarded value
    // is both the frame's expected answer and the number of capsules a view must receive, 0 or 1.
    struct Case {
        UINT step;
        bool capturing;
        LRESULT forwarded;
    } const cases[] = {
        {WM_VARNIS_START_VIEW, false, 0},         {WM_VARNIS_VIDEO_CAPTURING_VIEW, false, 1},
        {WM_VARNIS_VIDEO_CAPTURING_VIEW, true, 0}, {WM_VARNIS_MOVIE_EDIT_VIEW, false, 1},
        {WM_VARNIS_STILL_EDIT_VIEW, false, 0},     {WM_VARNIS_DVD_WRITER_VIEW, false, 0},
    };
    for (const Case& c : cases) {
        // The capture counts as idle while the step changes, so a running capture from the row
        // before can't hold the change up; the row's own value is set only afterwards.
        capturing = false;
        frame->PostMessage(c.step, 1, 0);
        PumpTakingCapsules();
        capturing = c.capturing;
        // Cleared right before the send, so that only this row's capsule is counted.
        capsules.clear();
        // The frame owns (and frees) what it is given with wParam 1.
        auto* text = new char16_t[3]{u'4', u'2', 0};
        EXPECT_EQ(frame->SendMessage(WM_VARNIS_SEND_VIDEO_CAPSULE, 1, reinterpret_cast<LPARAM>(text)), c.forwarded);
        PumpTakingCapsules();
        EXPECT_EQ(capsules.size(), static_cast<std::size_t>(c.forwarded));
    }
}

TEST(EditCommandsFileChoice, TheChoiceIsCheckedAsItsFlagsAsk)
{
    const std::filesystem::path root = std::filesystem::path(testing::TempDir()) / "edit-commands-choice";
    // Clears what an interrupted earlier run may have left, since a stray new.qdp would change the
    // expected answers.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "a b");
    std::ofstream(root / "a b" / "old.qdp") << "x";
    const std::u16string folder = Utf8ToUtf16((root / "a b").string());
    FileChoice open;
    // The same flags that the Open command passes to the chooser.
    open.flags = 0x1806;
    open.defaultExtension = u"qdp";
    open.initialFolder = folder;
    FileChoice save;
    save.save = true;
    save.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    save.defaultExtension = u"qdp";
    save.initialFolder = folder;
    struct Case {
        const FileChoice* choice;
        const char16_t* typed;
        // The flag whose condition the typed name fails, or 0 when the choice may stand.
        DWORD refused;
        std::u16string full;
    } const cases[] = {
        {&open, u"old", 0, folder + u"/old.qdp"},
        {&open, u"old.qdp", 0, folder + u"/old.qdp"},
        {&open, u"new", OFN_FILEMUSTEXIST, folder + u"/new.qdp"},
        {&open, u"/no/such/folder/x.qdp", OFN_PATHMUSTEXIST, u"/no/such/folder/x.qdp"},
        {&open, u"", OFN_FILEMUSTEXIST, folder + u"/"},
        {&save, u"new", 0, folder + u"/new.qdp"},
        {&save, u"old", OFN_OVERWRITEPROMPT, folder + u"/old.qdp"},
        {&save, u"../a b/./old.qdp", OFN_OVERWRITEPROMPT, folder + u"/old.qdp"},
    };
    // A bare name gets the initial folder and the default extension: "old" becomes old.qdp in "a
    // b", which exists, so Open accepts it and Save has to ask about overwriting. An empty name
    // resolves to the folder itself and does not count as a file. "../a b/./old.qdp" is reduced to
    // the same path as "old" before the check, so a detour can't get past the overwrite question.
    for (const Case& c : cases) {
        std::u16string full;
        EXPECT_EQ(CheckFileChoice(*c.choice, c.typed, full), c.refused) << Utf16ToUtf8(c.typed);
        // The full path is filled in for refused choices as well, so it is compared in each row.
        EXPECT_EQ(full, c.full) << Utf16ToUtf8(c.typed);
    }
    std::filesystem::remove_all(root);
}

} // namespace
} // namespace EditShellTest
