// The authoring dialog: its command table, the cancel questions, and whole
// modal runs stepped through the headless back end's script.
#include "User/UserBackend.h"
#include "WriterFixture.h"
#include "dcaro-e/AuthoringDialog.h"
#include "dcaro-e/WriterControls.h"

using namespace Varnis;

namespace WriterTest {
namespace {

// Fetches an expected line from the same resources the dialog uses, so the checks that go through
// it depend on the id and not on the wording.
std::u16string Text(UINT id) { return LoadResourceText(id); }

using Step = AuthoringStep;

// The texts come from the program's resources.
class WriterScreenAuthoringTable : public WriterScreenFixture {
};

// Each row is one call of ComputeAuthoringStep, with no window involved. For example, command 26
// with counts 2 and 5 gives "Making the disc image (2 of 5)" in both modes, but in mode 0 the open
// question only loses its Yes, while in mode 1 it is answered No.
TEST_F(WriterScreenAuthoringTable, EveryCommandIdTakesItsRow)
{
    struct Row {
        int command;
        // 0 is a run that writes, 1 a preview. Only command 26 is listed under both.
        int mode;
        std::u16string text; // "": the line is emptied
        Step::Look look;
        // What happens to the dialog's own Cancel button; the kept value leaves it as the previous
        // command set it.
        Step::Cancel cancel;
        // Acts on a cancel question that is already open: grey or restore its Yes, answer it No,
        // or change what it asks.
        Step::Confirmation confirmation;
        // Independent of the end value: command 49 stops the timer while the dialog stays up.
        bool stopTimer;
        // The result the modal run closes with; 0 keeps it running.
        int end;
    };
    // The texts with the counts 2 of 5 where they take them.
    const std::vector<Row> rows = {
        {0, 0, u"Preparing (2 of 5)", Step::kFirst, Step::kCancelKept, Step::kConfirmationKept, false, 0},
        {5, 0, u"Preparing (2 of 5)", Step::kFirst, Step::kCancelKept, Step::kConfirmationKept, false, 0},
        {1, 0, u"Stopping...", Step::kKeep, Step::kCancelKept, Step::kConfirmationKept, true, IDCANCEL},
        {10, 0, u"Converting the movie contents (2 of 5)", Step::kFirst, Step::kCancelKept, Step::kConfirmationKept, false, 0},
        {14, 0, u"Converting (2 of 5)", Step::kFirst, Step::kCancelKept, Step::kConfirmationKept, false, 0},
        {18, 0, u"Converting (2 of 5)", Step::kFirst, Step::kCancelKept, Step::kConfirmationKept, false, 0},
        {16, 0, u"", Step::kKeep, Step::kCancelKept, Step::kConfirmationKept, false, 0},
        {21, 0, u"Making the slide show", Step::kFirst, Step::kCancelKept, Step::kConfirmationKept, false, 0},
        {24, 0, u"Making the menus (2 of 5)", Step::kFirst, Step::kCancelKept, Step::kConfirmationKept, false, 0},
        {26, 0, u"Making the disc image (2 of 5)", Step::kFirst, Step::kCancelDisabled, Step::kConfirmationYesOff, false, 0},
        {26, 1, u"Making the disc image (2 of 5)", Step::kFirst, Step::kCancelDisabled, Step::kConfirmationNo, false, 0},
        {27, 0, u"Making the disc image (2 of 5)", Step::kFirst, Step::kCancelEnabled, Step::kConfirmationYesOn, false, 0},
        {30, 0, u"Making the disc image (2 of 5)", Step::kFirst, Step::kCancelKept, Step::kConfirmationKept, false, 0},
        {38, 0, u"Making the disc image (2 of 5)", Step::kFirst, Step::kCancelKept, Step::kConfirmationAsk12004, false, 0},
        {39, 0, u"Making the disc image (2 of 5)", Step::kFirst, Step::kCancelDisabled, Step::kConfirmationKept, false, 0},
        {40, 0, u"Making the disc image (2 of 5)", Step::kFirst, Step::kCancelDisabled, Step::kConfirmationKept, false, 0},
        {41, 0, u"", Step::kKeep, Step::kCancelKept, Step::kConfirmationKept, false, 0},
        {43, 0, u"Preparing to write (2 of 5)", Step::kSecond, Step::kCancelKept, Step::kConfirmationKept, false, 0},
        {45, 0, u"Writing the disc (2 of 5)", Step::kSecond, Step::kCancelKept, Step::kConfirmationKept, false, 0},
        {46, 0, u"The disc is finished.", Step::kSecond, Step::kCancelDisabled, Step::kConfirmationNo, false, 0},
        {47, 0, u"The disc is finished.", Step::kSecond, Step::kCancelKept, Step::kConfirmationKept, true, IDOK},
        {48, 0, Text(10005), Step::kSecond, Step::kCancelKept, Step::kConfirmationKept, false, 0},
        {49, 1, u"The preview is playing.", Step::kFirst, Step::kCancelDisabled, Step::kConfirmationNo, true, 0},
        {50, 1, u"", Step::kFirst, Step::kCancelKept, Step::kConfirmationKept, true, IDCANCEL},
        {51, 1, u"", Step::kFirst, Step::kCancelKept, Step::kConfirmationKept, true, IDCANCEL},
        {52, 0, u"", Step::kKeep, Step::kCancelKept, Step::kConfirmationKept, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "command " << row.command << " mode " << row.mode);
        const Step step = ComputeAuthoringStep(Result(row.command, 0, 40, 2, 5), row.mode);
        // A mismatch here prints neither text, so the trace above is what tells which row failed.
        EXPECT_TRUE(step.text == row.text);
        EXPECT_EQ(step.look, row.look);
        EXPECT_EQ(step.cancel, row.cancel);
        EXPECT_EQ(step.confirmation, row.confirmation);
        EXPECT_EQ(step.stopTimer, row.stopTimer);
        EXPECT_EQ(step.end, row.end);
    }
}

// The question depends on how far the run has come as well as on the mode. After command 37 a
// write asks 12031 and a preview 21012, but after 38 both ask 12004.
TEST_F(WriterScreenAuthoringTable, CancelQuestionByLastCommandAndMode)
{
    struct {
        int last, mode;
        UINT question;
    } cases[] = {{38, 0, 12004}, {38, 1, 12004}, {41, 1, 12004}, {46, 0, 12004}, {47, 0, 12031},
                 {37, 0, 12031}, {37, 1, 21012}, {0, 1, 21012}};
    for (const auto& c : cases) EXPECT_EQ(AuthoringCancelQuestion(c.last, c.mode), c.question) << c.last;
}

// Runs the real dialog modally. DoModal blocks, so a test queues all its steps first and calls Run
// last; the steps then play in order inside the modal loop. The last result delivered has to be
// one that ends the dialog, such as 47, 50 or 1.
class WriterScreenAuthoringDialog : public WriterScreenFixture {
protected:
    void TearDown() override
    {
        // Steps left over from a failed run hold references to the test's locals, which are gone
        // by now, so they are dropped before anything can play them.
        Discaro::User::ClearScript();
        WriterScreenFixture::TearDown();
    }
    // The dialog as a screen runs it, observing the conversion manager.
    INT_PTR Run(AuthoringDialog& dialog, int mode)
    {
        dialog.SetMode(mode);
        // The notifications queued by Deliver reach the dialog only through this registration. It
        // is undone after the run because the dialog is a local of the test and is destroyed
        // before the hub's manager is.
        hub->conversion.AddObserver(&dialog);
        const INT_PTR result = dialog.DoModal();
        hub->conversion.RemoveObserver(&dialog);
        return result;
    }
    // Only queues the call. Within this class the name hides the Step alias for AuthoringStep.
    void Step(std::function<void()> call) { Discaro::User::ScriptCall(std::move(call)); }
    void Deliver(const LQuickoraCommandResult& result)
    {
        // The result is captured by value, since the caller's temporary no longer exists when the
        // step plays.
        Step([this, result] { hub->conversion.Notify(result); });
    }
};

TEST_F(WriterScreenAuthoringDialog, AFinishedDiscEndsWithOk)
{
    AuthoringDialog dialog;
    std::vector<std::u16string> lines;
    // Read before any result arrives, this is the dialog's opening line, text 10004.
    Step([&] { lines.push_back(WindowText(dialog.GetDlgItem(AuthoringDialog::kStatus))); });
    Deliver(Result(42, 0, 10, 1, 2));
    Step([&] { lines.push_back(WindowText(dialog.GetDlgItem(AuthoringDialog::kStatus))); });
    Deliver(Result(44, 0, 60, 2, 2));
    Step([&] {
        lines.push_back(WindowText(dialog.GetDlgItem(AuthoringDialog::kStatus)));
        EXPECT_EQ(dialog.GetProgress().GetState(), Varnis3StateProgressCtrl::kCompleted);
        EXPECT_TRUE(dialog.GetAnimation().IsRunning());
        // The third argument of the last result, 60, is the bar's position.
        EXPECT_EQ(dialog.GetProgress().GetPos(), 60);
    });
    Deliver(Result(47, 0, 100));
    EXPECT_EQ(Run(dialog, 0), IDOK);
    EXPECT_EQ(lines, (std::vector<std::u16string>{Text(10004), u"Preparing to write (1 of 2)", u"Writing the disc (2 of 2)"}));
}

// Follows one open question through a preview: after command 20 it asks 21012, 38 changes it to
// 12004 in place, and 26 closes it with No and greys Cancel until 27.
TEST_F(WriterScreenAuthoringDialog, PreviewConfirmationEndsAtTheImagesFirstStep)
{
    AuthoringDialog dialog;
    Deliver(Result(20, 0));
    // Posted, not sent, so this step returns at once and the following steps can play while the
    // question is open.
    Step([&] { dialog.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); });
    Step([&] {
        // A failed assertion leaves only this step, before the null pointer is used; the later
        // steps still play.
        ASSERT_NE(dialog.GetOpenConfirmation(), nullptr);
        EXPECT_EQ(dialog.GetCancelQuestion(), 21012u);
        EXPECT_TRUE(dialog.GetOpenConfirmation()->Message() == CString(Text(21012).c_str()));
    });
    Deliver(Result(38, 0));
    Step([&] {
        ASSERT_NE(dialog.GetOpenConfirmation(), nullptr);
        EXPECT_TRUE(dialog.GetOpenConfirmation()->Message() == CString(Text(12004).c_str()));
    });
    Deliver(Result(26, 0));
    Step([&] {
        EXPECT_EQ(dialog.GetOpenConfirmation(), nullptr); // answered No
        EXPECT_FALSE(dialog.GetCancelButton().IsWindowEnabled());
    });
    Deliver(Result(27, 0));
    Step([&] { EXPECT_TRUE(dialog.GetCancelButton().IsWindowEnabled()); });
    Deliver(Result(50, 0));
    EXPECT_EQ(Run(dialog, 1), IDCANCEL);
}

TEST_F(WriterScreenAuthoringDialog, WriteConfirmationGreysYesAtTheImagesFirstStepAndCancels)
{
    AuthoringDialog dialog;
    int closes = 0;
    Deliver(Result(43, 0));
    Step([&] { dialog.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); });
    // A function, not a pointer, because no question exists yet while the steps are being queued.
    auto yes = [&] { return dialog.GetOpenConfirmation()->GetDlgItem(FittedMessageBox::kYes); };
    Step([&] {
        ASSERT_NE(dialog.GetOpenConfirmation(), nullptr);
        EXPECT_EQ(dialog.GetCancelQuestion(), 12004u);
    });
    Deliver(Result(26, 0));
    Step([&] {
        ASSERT_NE(dialog.GetOpenConfirmation(), nullptr); // still open in write mode
        EXPECT_FALSE(yes()->IsWindowEnabled());
    });
    Deliver(Result(27, 0));
    Step([&] {
        ASSERT_NE(dialog.GetOpenConfirmation(), nullptr);
        EXPECT_TRUE(yes()->IsWindowEnabled());
        dialog.GetOpenConfirmation()->PostMessage(WM_COMMAND, MAKEWPARAM(FittedMessageBox::kYes, BN_CLICKED),
                                                  reinterpret_cast<LPARAM>(yes()->m_hWnd));
    });
    // Yes does not end the run by itself: the question closes, Cancel is greyed and the line
    // changes to text 30009. The dialog waits for command 1 before it returns IDCANCEL.
    Step([&] {
        EXPECT_EQ(dialog.GetOpenConfirmation(), nullptr);
        EXPECT_FALSE(dialog.GetCancelButton().IsWindowEnabled());
        EXPECT_TRUE(WindowText(dialog.GetDlgItem(AuthoringDialog::kStatus)) == Text(30009));
        ++closes;
    });
    Deliver(Result(1, 0));
    EXPECT_EQ(Run(dialog, 0), IDCANCEL);
    // Proves that the step above was played; its checks could not fail if it had been skipped.
    EXPECT_EQ(closes, 1);
}

TEST_F(WriterScreenAuthoringDialog, ATranslationFailureEmptiesTheLine)
{
    AuthoringDialog dialog;
    // Puts a menu line with counts 1 of 3 up first, so that the empty line afterwards is a real
    // change. Command 16 does not close the dialog, hence the final command 1.
    Deliver(Result(24, 0, 5, 1, 3));
    Deliver(Result(16, 22));
    Step([&] { EXPECT_TRUE(WindowText(dialog.GetDlgItem(AuthoringDialog::kStatus)).empty()); });
    Deliver(Result(1, 0));
    EXPECT_EQ(Run(dialog, 0), IDCANCEL);
}

} // namespace
} // namespace WriterTest
