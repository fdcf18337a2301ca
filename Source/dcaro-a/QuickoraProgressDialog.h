#pragma once
// The automatic run's progress: a status text, a three-look bar and the
// working animation of the three stages, following the manager's results
// through its own queue. It ends with IDOK when the run finished (47, or
// the test mode's third simulated pass) and IDCANCEL when the manager
// reports the aborted run (1). Cancel asks first, and only while enabled;
// the dialog then waits for the manager's end.
#include <cstdint>

#include "Mfc/AfxGdi.h"
#include "Pfsrc/SKObservable.h"
#include "QuickoraCommandResultQueue.h"
#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/VarnisDialog.h"
#include "WidgetKit/VarnisMessageBox.h"
#include "WidgetKit/VarnisProgressCtrl.h"
#include "WorkFinishDialog.h"

namespace Varnis {

// What one result code does to the dialog.
struct ProgressStep {
    UINT text = 0; // 0: no text of its own
    bool withCounts = false; // the text takes (number, count)
    enum Stage { kStageKept, kStage0Reset, kStage1Stopped, kStage2Completed } stage = kStageKept;
    enum Cancel { kCancelKept, kCancelDisable, kCancelEnable, kCancelDisableIfEnabled } cancel = kCancelKept;
    enum Confirmation { kConfirmationKept, kYesOff, kYesOn, kAskLate, kEndYes, kEndNo } confirmation = kConfirmationKept;
    bool stopTimer = false;
    INT_PTR end = 0;
    bool closeRun = false; // 41: the screen is told to end the run
    bool handled = false;
};
ProgressStep ComputeProgressStep(std::int32_t resultCode);
// 20018 after 38 or 41 to 46, else 20017.
UINT ProgressCancelQuestion(std::int32_t lastResultCode);
// Elapsed share of an analog capture in percent: floating point,
// truncated, at most 100.
int AnalogPercent(std::uint32_t elapsedMs, std::uint32_t durationMs);

class AuthoringDialog final : public VarnisDialog, public SKObserver {
    DECLARE_MESSAGE_MAP()
public:
    AuthoringDialog(bool anotherDisc, bool analog, int captureMinutes, CWnd* parent);
    ~AuthoringDialog() override;
    void SetNotifyWindow(CWnd* window) { m_notify = window; }
    void update(SKObservable* source, void* argument) override;
    BOOL OnInitDialog() override;
    void OnOK() override { }
    void OnCancel() override;

    // For tests.
    int Stage() const { return m_animation.GetStage(); }
    int Position() { return m_progress.m_hWnd ? m_progress.GetPos() : 0; }
    int BarLook() const { return m_progress.GetState(); }
    bool CancelEnabled() { return m_cancel.m_hWnd && m_cancel.IsWindowEnabled(); }
    bool StopEnabled() { return m_stop.m_hWnd && m_stop.IsWindowEnabled(); }
    CString StatusText();
    int CompletedPasses() const { return m_passes; }

protected:
    LRESULT OnResult(WPARAM, LPARAM);
    void OnTimer(UINT_PTR id);
    void OnStop();
    void OnClose() { OnCancel(); }
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);

private:
    void SetStatus(const CString& text);
    void PostToScreen(UINT message);
    void OnLiveResult(unsigned code, int value);

    RectButton m_stop;
    RectButton m_cancel;
    Varnis3StateProgressCtrl m_progress;
    WorkingAnimation m_animation;
    CBrush m_staticBrush;
    QuickoraCommandResultRecord m_current{1, 0, 0, 1, 1};
    QuickoraCommandResultQueue m_queue;
    CWnd* m_notify = nullptr;
    bool m_analog;
    std::uint32_t m_analogDuration;
    std::uint32_t m_analogStart = 0;
    VarnisYesNoMessageBox* m_stopConfirmation = nullptr;
    bool m_anotherDisc;
    VarnisYesNoMessageBox* m_cancelConfirmation = nullptr;
    // Simulated passes of this dialog in test mode (each dialog counts its own).
    int m_passes = 0;
};

} // namespace Varnis
