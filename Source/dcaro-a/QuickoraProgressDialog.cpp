/*
 * Follows an automatic run in a modal dialog. Results from the manager's thread reach update,
 * which queues each one and posts a message; OnResult then takes one record per message on the
 * dialog's thread, turns its code into a ProgressStep and applies that to the animation, bar,
 * buttons, status text and open questions. Live-link results skip the queue and change the
 * controls directly. The user's answers go to the screen as posted messages, and after a cancel
 * the dialog stays open until a result code ends it.
 */
#include "QuickoraProgressDialog.h"

#include "Brevant/QuickoraResults.h"
#include "QuickoraServices.h"
#include "QuickoraBoxes.h"
#include "QuickoraIds.h"
#include "QuickoraMessages.h"
#include "VhExLive/VhExLive.h"

#ifndef CTLCOLOR_STATIC
// The value Windows gives static controls, for headers that lack the name.
#define CTLCOLOR_STATIC 6
#endif

namespace Varnis {

using namespace QuickoraIds;

namespace {

// Separate ids let the analog clock stop and start while the animation keeps running.
constexpr UINT_PTR kAnimationTimer = 1;
constexpr UINT_PTR kAnalogTimer = 2;

// The no-check start doubles as the test mode, in which OnTimer moves the bar by itself.
bool TestMode()
{
    return QuickoraNoCheck();
}

} // namespace

// Pure lookup from result code to dialog changes, with no window touched, so it can be tested
// alone. Fields a case does not set keep their "leave as is" defaults. Codes without a case, such
// as 7, 12, 16 to 22, 39 and 40, come back with handled false and OnResult drops them.
ProgressStep ComputeProgressStep(std::int32_t code)
{
    ProgressStep step;
    step.handled = true;
    switch (code) {
    case 0: case 2: case 3: step.text = kStarting; break;
    // The aborted run: IDCANCEL is what DoModal returns to the screen.
    case 1:
        step.text = kEnded;
        step.stopTimer = true;
        step.end = IDCANCEL;
        break;
    case 4: case 5: case 6: step.text = kCapturing; step.withCounts = true; break;
    case 9:
        step.stage = ProgressStep::kStage0Reset;
        step.text = kScanning;
        step.withCounts = true;
        break;
    case 10: case 11: step.text = kScanning; step.withCounts = true; break;
    case 13: case 14: case 15:
        step.stage = ProgressStep::kStage1Stopped;
        step.text = kImporting;
        step.withCounts = true;
        break;
    case 23: case 24: case 25: step.text = kTranslating; step.withCounts = true; break;
    // 26 and 27 work as a pair: 26 locks both the cancel button and the Yes of an open question,
    // 27 unlocks them again.
    case 26:
        step.confirmation = ProgressStep::kYesOff;
        step.cancel = ProgressStep::kCancelDisable;
        step.text = kPreparing;
        step.withCounts = true;
        break;
    case 27:
        step.confirmation = ProgressStep::kYesOn;
        step.cancel = ProgressStep::kCancelEnable;
        step.text = kPreparing;
        step.withCounts = true;
        break;
    case 28: case 29: case 30: case 31: case 32: case 33: case 34: case 35: case 36: case 37:
        step.text = kPreparing;
        step.withCounts = true;
        break;
    // From here a cancel gets the later wording, and a question already on show is reworded too.
    case 38:
        step.confirmation = ProgressStep::kAskLate;
        step.text = kPreparing;
        step.withCounts = true;
        break;
    // The run is being cancelled, so an open cancel question ends as if answered Yes and the
    // screen is told to close the run.
    case 41:
        step.confirmation = ProgressStep::kEndYes;
        step.cancel = ProgressStep::kCancelDisable;
        step.text = kCancelling;
        step.closeRun = true;
        break;
    case 42: case 43:
        step.text = kWriting;
        step.withCounts = true;
        step.stage = ProgressStep::kStage2Completed;
        break;
    case 44:
        step.text = kFinishing;
        step.withCounts = true;
        step.stage = ProgressStep::kStage2Completed;
        break;
    case 45: step.text = kFinishing; step.withCounts = true; break;
    // Too late to cancel: an open question ends as No. The dialog itself stays open until 47.
    case 46:
        step.cancel = ProgressStep::kCancelDisableIfEnabled;
        step.confirmation = ProgressStep::kEndNo;
        step.text = kEnded;
        break;
    case 47:
        step.text = kEnded;
        step.stopTimer = true;
        step.end = IDOK;
        break;
    default: step.handled = false; break;
    }
    return step;
}

// Must agree with code 38 above, which puts the same later question into an open box.
UINT ProgressCancelQuestion(std::int32_t last)
{
    return last == 38 || (last >= 41 && last <= 46) ? kCancelQuestionLate : kCancelQuestion;
}

// A zero duration counts as finished, which also avoids the division by zero. With a one-minute
// capture, 5000 ms of 60000 gives 8.33 and so 8; anything past the end stays at 100.
int AnalogPercent(std::uint32_t elapsedMs, std::uint32_t durationMs)
{
    if (durationMs == 0) return 100;
    const double percent = static_cast<double>(elapsedMs) / static_cast<double>(durationMs) * 100.0;
    return percent >= 100.0 ? 100 : static_cast<int>(percent);
}

// Queued results, both timers and the buttons all arrive here on the dialog's own thread.
BEGIN_MESSAGE_MAP(AuthoringDialog, VarnisDialog)
ON_MESSAGE(kDialogResultMessage, OnResult)
ON_WM_TIMER()
ON_WM_CLOSE()
ON_WM_CTLCOLOR()
ON_BN_CLICKED(kStopButton, OnStop)
ON_BN_CLICKED(kCancelButton, OnCancel)
END_MESSAGE_MAP()

AuthoringDialog::AuthoringDialog(bool anotherDisc, bool analog, int captureMinutes, CWnd* parent)
    : VarnisDialog(kProgressTemplate, parent),
      m_animation(analog),
      m_analog(analog),
      m_analogDuration(static_cast<std::uint32_t>(captureMinutes) * 60000u),
      m_anotherDisc(anotherDisc)
{
    // Same colour as the text background in OnCtlColor, so no box shows around the status text.
    m_staticBrush.CreateSolidBrush(RGB(245, 245, 247));
}

AuthoringDialog::~AuthoringDialog() = default;

// Places the parts from the top down, each from the one above, centred in the client width. With a
// client 420 wide the animation starts at 19, the bar runs from 10 to 410, and the cancel button
// from 305 to 415 with its top at 183.
BOOL AuthoringDialog::OnInitDialog()
{
    VarnisDialog::OnInitDialog();
    m_stop.SubclassDlgItem(kStopButton, this);
    m_cancel.SubclassDlgItem(kCancelButton, this);
    m_progress.SubclassDlgItem(kProgressBar, this);
    m_animation.SubclassDlgItem(kAnimation, this);
    CRect client;
    GetClientRect(&client);
    const int width = client.Width();
    m_animation.MoveWindow(CRect((width - 381) / 2, 3, (width - 381) / 2 + 381, 113), TRUE);
    const int barLeft = (width - 400) / 2;
    const int barRight = barLeft + 400;
    m_progress.MoveWindow(CRect(barLeft, 131, barRight, 143), TRUE);
    m_progress.SetRange32(0, 100);
    ::SetWindowLongPtrW(m_progress.m_hWnd, GWL_EXSTYLE,
                        ::GetWindowLongPtrW(m_progress.m_hWnd, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(WS_EX_STATICEDGE));
    const int statusTop = 143 + 5;
    if (CWnd* status = GetDlgItem(kStatusText)) status->MoveWindow(CRect(barLeft, statusTop, barRight, statusTop + 30), TRUE);
    const int buttonTop = statusTop + 30 + 5;
    m_cancel.MoveWindow(CRect(barRight + 5 - 110, buttonTop, barRight + 5, buttonTop + 33), TRUE);
    if (m_analog) {
        m_stop.MoveWindow(CRect(barLeft + 5, buttonTop, barLeft + 5 + 135, buttonTop + 33), TRUE);
        CString text;
        text.Format(Quickora::LoadQuickoraString(kCapturing).GetString(), 1, 1);
        SetStatus(text);
        // Both buttons wait for the live link: code 14 with value 0 enables them in OnLiveResult.
        // Until then cancel is available only when m_anotherDisc is set.
        m_cancel.EnableWindow(m_anotherDisc);
        m_stop.EnableWindow(FALSE);
        m_stop.ShowWindow(SW_SHOW);
    } else {
        SetStatus(Quickora::LoadQuickoraString(kStarting));
    }
    // The dialog ends 5 pixels below the cancel button.
    CRect window;
    GetWindowRect(&window);
    CRect cancel;
    m_cancel.GetWindowRect(&cancel);
    // Both rectangles are in screen coordinates, so the bottoms can be mixed without conversion.
    window.bottom = cancel.bottom + 5;
    SetWindowPos(nullptr, 0, 0, window.Width(), window.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // In test mode each tick also moves the bar one step, so 100 ticks of 100 ms fill it in about
    // ten seconds.
    SetTimer(kAnimationTimer, TestMode() ? 100 : 500, nullptr);
    return TRUE;
}

// Can run on the manager's thread, so for its results it touches no control and only queues and
// posts.
void AuthoringDialog::update(SKObservable*, void* argument)
{
    try {
        if (!IsUpForOtherThreads() || !argument) return;
        auto* base = static_cast<LCommandResult*>(argument);
        // Live-link results come on this thread.
        if (const auto* live = dynamic_cast<const LVhExLiveResult*>(base)) {
            OnLiveResult(live->GetCode(), live->GetValue());
            return;
        }
        const auto* result = dynamic_cast<const LQuickoraCommandResult*>(base);
        if (!result) return; // statuses are the screen's
        // Push comes before the post, so the record is there when OnResult handles the message.
        m_queue.Push(*result);
        PostFromOtherThread(kDialogResultMessage, 0, 0);
    } catch (...) {
        // A notification never ends the manager's thread.
    }
}

// Code 14 with value 0 starts the analog clock and any other value stops it; 15 ends the capture.
void AuthoringDialog::OnLiveResult(unsigned code, int value)
{
    if (code == 14 && value == 0) {
        m_cancel.EnableWindow(TRUE);
        m_stop.EnableWindow(TRUE);
        // The start time is taken before the timer is set, because every tick measures from it.
        // The bar then moves once every five seconds.
        m_analogStart = GetTickCount();
        SetTimer(kAnalogTimer, 5000, nullptr);
        m_animation.SetStage0();
        m_progress.ResetState();
    } else if (code == 14) {
        KillTimer(kAnalogTimer);
    } else if (code == 15) {
        // IDCANCEL is not IDYES, so OnStop returns without asking the screen to stop a capture
        // that has already ended.
        if (m_stopConfirmation) m_stopConfirmation->EndDialog(IDCANCEL);
        KillTimer(kAnalogTimer);
        m_stop.EnableWindow(FALSE);
    }
}

CString AuthoringDialog::StatusText()
{
    CString text;
    if (CWnd* status = GetDlgItem(kStatusText)) status->GetWindowText(text);
    return text;
}

// Writes only a changed text, so a series of results with the same wording does not repaint the
// status.
void AuthoringDialog::SetStatus(const CString& text)
{
    CWnd* status = GetDlgItem(kStatusText);
    if (!status) return;
    CString shown;
    status->GetWindowText(shown);
    if (shown != text) status->SetWindowText(text.GetString());
}

// Posted, not sent, so the dialog finishes its own handling before the screen acts. Without a live
// notify window the message is dropped.
void AuthoringDialog::PostToScreen(UINT message)
{
    if (m_notify && m_notify->m_hWnd) m_notify->PostMessage(message, 0, 0);
}

LRESULT AuthoringDialog::OnResult(WPARAM, LPARAM)
{
    QuickoraCommandResultRecord record;
    if (!m_queue.Pop(record)) return 0;
    // Kept even for codes without a step, since OnCancel picks its question from the last code
    // received.
    m_current = record;
    const ProgressStep step = ComputeProgressStep(record.resultCode);
    if (!step.handled) return 0;
    switch (step.stage) {
    case ProgressStep::kStage0Reset:
        m_animation.SetStage0();
        m_progress.ResetState();
        break;
    case ProgressStep::kStage1Stopped:
        m_animation.SetStage1();
        m_progress.SetStoppedState();
        break;
    case ProgressStep::kStage2Completed:
        m_animation.SetStage2();
        m_progress.SetCompletedState();
        break;
    case ProgressStep::kStageKept: break;
    }
    switch (step.cancel) {
    case ProgressStep::kCancelDisable: m_cancel.EnableWindow(FALSE); break;
    case ProgressStep::kCancelEnable: m_cancel.EnableWindow(TRUE); break;
    case ProgressStep::kCancelDisableIfEnabled:
        if (m_cancel.IsWindowEnabled()) m_cancel.EnableWindow(FALSE);
        break;
    case ProgressStep::kCancelKept: break;
    }
    // The box exists only while OnCancel is inside DoModal; its message loop is what lets this
    // handler run meanwhile.
    if (m_cancelConfirmation) {
        switch (step.confirmation) {
        case ProgressStep::kYesOff: m_cancelConfirmation->EnableYes(false); break;
        case ProgressStep::kYesOn: m_cancelConfirmation->EnableYes(true); break;
        case ProgressStep::kAskLate: m_cancelConfirmation->SetMessage(kCancelQuestionLate); break;
        case ProgressStep::kEndYes: m_cancelConfirmation->EndDialog(IDYES); break;
        case ProgressStep::kEndNo: m_cancelConfirmation->EndDialog(IDNO); break;
        case ProgressStep::kConfirmationKept: break;
        }
    }
    if (step.closeRun) PostToScreen(WM_VARNISQUICKORA_AUTHORINGDIALOG_CLOSE);
    if (step.stopTimer) KillTimer(kAnimationTimer);
    // Comes after the stage change, so the record's position is the last one set.
    m_progress.SetPos(record.progress);
    CString text = Quickora::LoadQuickoraString(step.text);
    if (step.withCounts) {
        // Format writes into text, so the pattern is copied first and not read from the buffer
        // being replaced.
        CString format = text;
        text.Format(format.GetString(), record.taskNumber, record.taskCount);
    }
    SetStatus(text);
    // Zero means the dialog stays open; only codes 1 and 47 set an end value.
    if (step.end) {
        // A confirmation still open ends with its owner.
        if (m_cancelConfirmation) m_cancelConfirmation->EndDialog(IDNO);
        if (m_stopConfirmation) m_stopConfirmation->EndDialog(IDNO);
        EndDialog(static_cast<int>(step.end));
    }
    return 0;
}

// The animation timer runs for the whole dialog; any other id is taken as the analog clock. In
// test mode, the third time a tick finds the bar at 100 ends the dialog with IDOK.
void AuthoringDialog::OnTimer(UINT_PTR id)
{
    if (id == kAnimationTimer) {
        m_animation.NextFrame();
        if (TestMode()) {
            const int position = m_progress.GetPos();
            if (position < 100) {
                m_progress.SetPos(position + 1);
            } else if (++m_passes >= 3) {
                KillTimer(kAnimationTimer);
                EndDialog(IDOK);
            } else {
                m_animation.NextStage();
                m_progress.StepState();
            }
        }
    } else {
        // The unsigned difference stays right when the tick count wraps past zero during a
        // capture.
        m_progress.SetPos(AnalogPercent(GetTickCount() - m_analogStart, m_analogDuration));
    }
}

// Reached from the cancel button and, through OnClose, from closing the window. While a question
// is already open, a second call only updates its wording.
void AuthoringDialog::OnCancel()
{
    const UINT question = ProgressCancelQuestion(m_current.resultCode);
    if (m_cancelConfirmation) {
        m_cancelConfirmation->SetMessage(question);
        return;
    }
    // Closing the window does not go through the button, so its enabled state is tested here too.
    if (!m_cancel.m_hWnd || !m_cancel.IsWindowEnabled()) return;
    VarnisYesNoMessageBox box(0, Quickora::LoadQuickoraString(question), this);
    // Points at a local box, so it must be cleared as soon as DoModal returns; OnResult uses it in
    // between.
    m_cancelConfirmation = &box;
    const INT_PTR answer = box.DoModal();
    m_cancelConfirmation = nullptr;
    if (answer != IDYES) return;
    m_cancel.EnableWindow(FALSE);
    SetStatus(Quickora::LoadQuickoraString(kCancelling));
    // An analog run still at stage 0 has a capture to cancel; at later stages the whole run is
    // closed instead.
    if (m_analog && m_animation.GetStage() == 0) {
        PostToScreen(WM_VARNISQUICKORA_USER_CANCEL_ANALOG_CAPTURING);
        m_stop.EnableWindow(FALSE);
    } else {
        PostToScreen(WM_VARNISQUICKORA_AUTHORINGDIALOG_CLOSE);
    }
}

void AuthoringDialog::OnStop()
{
    VarnisYesNoMessageBox box(0, Quickora::LoadQuickoraString(kStopQuestion), this);
    // Lets OnLiveResult and OnResult end the question from outside while it is open.
    m_stopConfirmation = &box;
    const INT_PTR answer = box.DoModal();
    m_stopConfirmation = nullptr;
    if (answer == IDYES) PostToScreen(WM_VARNISQUICKORA_USER_STOP_ANALOG_CAPTURING);
}

HBRUSH AuthoringDialog::OnCtlColor(CDC* dc, CWnd* control, UINT kind)
{
    if (kind == CTLCOLOR_STATIC) {
        dc->SetTextColor(RGB(39, 43, 64));
        dc->SetBkColor(RGB(245, 245, 247));
        // The brush stays owned by the dialog; Windows only borrows the handle.
        return static_cast<HBRUSH>(m_staticBrush.m_hObject);
    }
    return VarnisDialog::OnCtlColor(dc, control, kind);
}

} // namespace Varnis
