/*
 * Drives a modal progress dialog from the numeric codes of command results. A result arrives on
 * another thread in update, is copied into m_last under m_lock, and a message without payload
 * moves the work to the window's own thread. There OnResult copies the result out,
 * ComputeAuthoringStep turns its code into a plain description of changes, and Apply carries them
 * out on the controls. Cancelling runs the other way: OnCancel asks the user, tells the owner
 * window, and leaves the closing to a later result whose step carries an end value.
 */
#include "AuthoringDialog.h"

#include <cstdarg>

#include "Base/TextFormat.h"
#include "WidgetKit/RegisteredMessages.h"
#include "WriterControls.h"
#include "WidgetKit/VarnisMessageBox.h"

namespace Varnis {

namespace {

constexpr UINT kResultMessage = WM_USER + 1;
constexpr UINT_PTR kAnimationTimer = 100;
// In milliseconds, as SetTimer takes it, so the animation steps about twice a second while the
// timer runs.
constexpr UINT kAnimationPeriod = 500;

constexpr UINT kReady = 10004;
constexpr UINT kWaitingForUser = 10005;
constexpr UINT kCancelling = 30009;
constexpr UINT kOtherStage = 30010;
constexpr UINT kMenuStage = 30012;
constexpr UINT kImageStage = 30013;
constexpr UINT kPrepareWrite = 30014;
constexpr UINT kWriting = 30015;
constexpr UINT kFinished = 30018;
constexpr UINT kMovieContents = 30019;
constexpr UINT kConversion = 30020;
constexpr UINT kSlideShow = 21022;
constexpr UINT kPreviewerRuns = 21020;
constexpr UINT kCancelWhileWriting = 12004;
constexpr UINT kCancelPreview = 21012;
constexpr UINT kCancelWork = 12031;

std::u16string Formatted(const std::u16string& format, ...)
{
    va_list args;
    va_start(args, format);
    std::u16string text = Discaro::Text::FormatV(format.c_str(), args);
    va_end(args);
    return text;
}

// The loaded text serves as the format and receives the task index first, the task count second.
// The casts matter because variadic arguments are not converted to what the format expects.
std::u16string WithCounts(UINT id, const LQuickoraCommandResult& r)
{
    return Formatted(LoadResourceText(id), static_cast<int>(r.taskIndex), static_cast<int>(r.taskCount));
}

bool Between(std::int32_t id, std::int32_t low, std::int32_t high) { return id >= low && id <= high; }

} // namespace

// Touches no window, so the whole table can be checked without a dialog. The blocks run in order
// and a later one may overwrite fields set by an earlier one; a field that no block sets keeps its
// default, which means no change, except that an empty text clears the status line. Code 41, for
// example, matches no branch: look, button and timer stay as they are and the line is emptied.
AuthoringStep ComputeAuthoringStep(const LQuickoraCommandResult& r, int mode)
{
    AuthoringStep step;
    const std::int32_t id = r.code;
    // First, what the stages around the disc image's end do to the button.
    if (id == 39 || id == 40) {
        step.text = WithCounts(kImageStage, r);
        step.look = AuthoringStep::kFirst;
        step.cancel = AuthoringStep::kCancelDisabled;
    }
    // These two codes go on to the third block for their text and look, while 39 and 40 match no
    // branch there and keep what was set above.
    if (id == 46 || id == 49) {
        step.cancel = AuthoringStep::kCancelDisabled;
        step.confirmation = AuthoringStep::kConfirmationNo;
    }
    // Second, the run's end.
    if (id == 1) {
        step.text = LoadResourceText(kCancelling);
        step.stopTimer = true;
        step.end = IDCANCEL;
    } else if (id == 47) {
        step.look = AuthoringStep::kSecond;
        step.text = LoadResourceText(kFinished);
        step.stopTimer = true;
        step.end = IDOK;
    }
    // Third, the stage's own line.
    if (id == 0 || Between(id, 2, 8)) {
        step.text = WithCounts(kOtherStage, r);
        step.look = AuthoringStep::kFirst;
    } else if (Between(id, 9, 12)) {
        step.text = WithCounts(kMovieContents, r);
        step.look = AuthoringStep::kFirst;
    } else if (Between(id, 13, 15) || Between(id, 17, 19)) {
        step.text = WithCounts(kConversion, r);
        step.look = AuthoringStep::kFirst;
    } else if (Between(id, 20, 22)) {
        step.text = LoadResourceText(kSlideShow);
        step.look = AuthoringStep::kFirst;
    } else if (Between(id, 23, 25)) {
        step.text = WithCounts(kMenuStage, r);
        step.look = AuthoringStep::kFirst;
    } else if (Between(id, 26, 38)) {
        step.text = WithCounts(kImageStage, r);
        step.look = AuthoringStep::kFirst;
        // In a preview, code 26 answers an open question with No. In a write the question stays up
        // with Yes disabled until code 27 enables both Yes and the cancel button again.
        if (id == 26) {
            step.confirmation = mode == 1 ? AuthoringStep::kConfirmationNo : AuthoringStep::kConfirmationYesOff;
            step.cancel = AuthoringStep::kCancelDisabled;
        } else if (id == 27) {
            step.confirmation = AuthoringStep::kConfirmationYesOn;
            step.cancel = AuthoringStep::kCancelEnabled;
        } else if (id == 38) {
            // A question opened before this stage gets the wording that AuthoringCancelQuestion
            // gives for code 38, so an open box and a new one ask the same.
            step.confirmation = AuthoringStep::kConfirmationAsk12004;
        }
    } else if (id == 42 || id == 43) {
        step.text = WithCounts(kPrepareWrite, r);
        step.look = AuthoringStep::kSecond;
    } else if (id == 44 || id == 45) {
        step.text = WithCounts(kWriting, r);
        step.look = AuthoringStep::kSecond;
    } else if (id == 46) {
        step.text = LoadResourceText(kFinished);
        step.look = AuthoringStep::kSecond;
    } else if (id == 48) {
        step.text = LoadResourceText(kWaitingForUser);
        step.look = AuthoringStep::kSecond;
    } else if (id == 49) {
        step.text = LoadResourceText(kPreviewerRuns);
        step.look = AuthoringStep::kFirst;
        step.stopTimer = true;
    } else if (id == 50 || id == 51) {
        step.look = AuthoringStep::kFirst;
        step.stopTimer = true;
        step.end = IDCANCEL;
    }
    return step;
}

UINT AuthoringCancelQuestion(std::int32_t lastCommand, int mode)
{
    // The write question takes precedence over the mode: code 44 gives 12004 in both modes, while
    // code 30 gives 21012 in a preview and 12031 in a write.
    if (lastCommand == 38 || Between(lastCommand, 41, 46)) return kCancelWhileWriting;
    return mode == 1 ? kCancelPreview : kCancelWork;
}

BEGIN_MESSAGE_MAP(AuthoringDialog, VarnisDialog)
    ON_MESSAGE(kResultMessage, OnResult)
    ON_WM_TIMER()
END_MESSAGE_MAP()

AuthoringDialog::AuthoringDialog(CWnd* parent) : VarnisDialog(kTemplate, parent) { }

AuthoringDialog::~AuthoringDialog() = default;

void AuthoringDialog::SetMode(int mode)
{
    m_mode = mode;
    m_animation.SetStyle(mode == 1 ? 1 : 0);
}

BOOL AuthoringDialog::OnInitDialog()
{
    VarnisDialog::OnInitDialog();
    m_animation.SubclassDlgItem(kAnimation, this);
    m_progress.SubclassDlgItem(kProgress, this);
    m_cancel.SubclassDlgItem(kCancel, this);
    // SetMode may have run before this window existed, or not at all, so the style is set from
    // m_mode here as well.
    m_animation.SetStyle(m_mode == 1 ? 1 : 0);
    CRect client;
    GetClientRect(&client);
    const int width = client.Width();
    // Centred by halving the space left over: in a client 420 wide the animation runs from 19 to
    // 400 and the bar below from 10 to 410.
    m_animation.MoveWindow(CRect((width - 381) / 2, 3, (width - 381) / 2 + 381, 113), TRUE);
    const int barLeft = (width - 400) / 2;
    m_progress.MoveWindow(CRect(barLeft, 131, barLeft + 400, 143), TRUE);
    m_progress.SetRange32(0, 100);
    ::SetWindowLongPtrW(m_progress.m_hWnd, GWL_EXSTYLE,
                        ::GetWindowLongPtrW(m_progress.m_hWnd, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(WS_EX_STATICEDGE));
    SetDlgItemText(kStatus, LoadResourceText(kReady).c_str());
    if (CWnd* status = GetDlgItem(kStatus)) status->MoveWindow(CRect(barLeft, 148, barLeft + 400, 168), TRUE);
    const int barRight = barLeft + 400;
    m_cancel.MoveWindow(CRect(barRight - 105, 173, barRight + 5, 206), TRUE);
    SetTimer(kAnimationTimer, kAnimationPeriod, nullptr);
    return TRUE;
}

void AuthoringDialog::update(SKObservable*, void* argument)
{
    try {
        if (!IsUpForOtherThreads() || !argument) return;
        // The argument must point to an LCommandResult, because dynamic_cast cannot start from a
        // void pointer. Results of another kind give null and are ignored.
        const auto* result = dynamic_cast<const LQuickoraCommandResult*>(static_cast<LCommandResult*>(argument));
        if (!result) return;
        {
            // Just the newest result is kept. If two arrive before the window handles the first
            // message, both messages find the second result.
            std::lock_guard<std::mutex> hold(m_lock);
            m_last = *result;
        }
        PostFromOtherThread(kResultMessage, 0, 0);
    } catch (...) {
        // A notification never ends the manager's thread.
    }
}

LRESULT AuthoringDialog::OnResult(WPARAM, LPARAM)
{
    LQuickoraCommandResult result;
    {
        // Copied out so that the lock is not held while controls change; update would otherwise
        // have to wait for the window.
        std::lock_guard<std::mutex> hold(m_lock);
        result = m_last;
    }
    Apply(ComputeAuthoringStep(result, m_mode), result.value);
    return 0;
}

void AuthoringDialog::Apply(const AuthoringStep& step, int progress)
{
    if (step.look == AuthoringStep::kFirst) {
        m_animation.Stop();
        m_progress.SetStoppedState();
    } else if (step.look == AuthoringStep::kSecond) {
        m_animation.Start();
        m_progress.SetCompletedState();
    }
    if (step.cancel != AuthoringStep::kCancelKept && m_cancel.m_hWnd)
        m_cancel.EnableWindow(step.cancel == AuthoringStep::kCancelEnabled);
    // Set only while OnCancel is inside DoModal, whose message loop still delivers results to this
    // dialog.
    if (m_confirmation) {
        switch (step.confirmation) {
        case AuthoringStep::kConfirmationNo: m_confirmation->EndDialog(IDNO); break;
        case AuthoringStep::kConfirmationYesOff: m_confirmation->EnableYes(false); break;
        case AuthoringStep::kConfirmationYesOn: m_confirmation->EnableYes(true); break;
        case AuthoringStep::kConfirmationAsk12004: m_confirmation->SetMessage(kCancelWhileWriting); break;
        case AuthoringStep::kConfirmationKept: break;
        }
    }
    if (step.stopTimer) KillTimer(kAnimationTimer);
    if (m_progress.m_hWnd) m_progress.SetPos(progress);
    SetTextIfChanged(GetDlgItem(kStatus), step.text);
    if (step.end) {
        // The question's modal loop is nested in this dialog's loop, so it has to end first. Its
        // IDNO also makes OnCancel return without asking the owner to cancel.
        if (m_confirmation) m_confirmation->EndDialog(IDNO);
        EndDialog(step.end);
    }
}

void AuthoringDialog::OnTimer(UINT_PTR id)
{
    if (id == kAnimationTimer) m_animation.Step();
}

void AuthoringDialog::OnOK()
{
    // The base version is not called, so the Enter key does not close the progress dialog.
    if (m_confirmation) m_confirmation->EndDialog(IDNO);
}

void AuthoringDialog::OnCancel()
{
    std::int32_t last;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        last = m_last.code;
    }
    m_question = AuthoringCancelQuestion(last, m_mode);
    // Escape reaches OnCancel without passing through the button, so the button's enabled state
    // has to be tested here.
    if (!m_cancel.m_hWnd || !m_cancel.IsWindowEnabled()) return;
    if (m_confirmation) m_confirmation->EndDialog(IDNO);
    VarnisYesNoMessageBox box(0, CString(LoadResourceText(m_question).c_str()), this);
    // The box lives on the stack, so the pointer is valid just for the length of DoModal and is
    // cleared right after it.
    m_confirmation = &box;
    const INT_PTR answer = box.DoModal();
    m_confirmation = nullptr;
    if (answer != IDYES) return;
    // Yes does not end the dialog. The disabled button prevents a second request, and the dialog
    // stays up until a result with an end value, such as code 1, arrives.
    m_cancel.EnableWindow(FALSE);
    SetTextIfChanged(GetDlgItem(kStatus), LoadResourceText(kCancelling));
    if (m_owner) m_owner->PostMessage(WM_VARNIS_AUTHORINGDIALOG_CLOSE, 0, 0);
}

} // namespace Varnis
