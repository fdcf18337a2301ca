#pragma once
// The modal progress dialog in front of the DVD-menu or DVD-writer screen
// while the conversion manager previews or writes: a working animation, a
// progress bar with three looks, one line of status per stage and a cancel
// button that asks first. It learns everything from the manager's command
// results (through the screen's facade) and ends itself when the run ends:
// IDOK for a finished disc, IDCANCEL otherwise.
#include <mutex>
#include <string>

#include "User/Controls.h"
#include "Brevant/QuickoraResults.h"
#include "Pfsrc/SKObservable.h"
#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/Indicators.h"
#include "WidgetKit/VarnisDialog.h"
#include "WidgetKit/VarnisProgressCtrl.h"

class VarnisYesNoMessageBox;

namespace Varnis {

// What one result does to the dialog, by its command table.
struct AuthoringStep {
    enum Look { kKeep = 0, kFirst = 1, kSecond = 2 };
    enum Cancel { kCancelKept, kCancelDisabled, kCancelEnabled };
    enum Confirmation { kConfirmationKept, kConfirmationNo, kConfirmationYesOff, kConfirmationYesOn, kConfirmationAsk12004 };
    std::u16string text; // the status line; empty empties it
    // Animation frame set (first: preparing, second: writing) and bar look
    // (first: the second look, second: the third).
    Look look = kKeep;
    Cancel cancel = kCancelKept;
    Confirmation confirmation = kConfirmationKept;
    bool stopTimer = false;
    int end = 0; // 0: stays open; IDOK or IDCANCEL
};

// mode 0 write, 1 preview.
AuthoringStep ComputeAuthoringStep(const LQuickoraCommandResult& result, int mode);
// The cancel question for the last command id.
UINT AuthoringCancelQuestion(std::int32_t lastCommand, int mode);

class AuthoringDialog : public VarnisDialog, public SKObserver {
    DECLARE_MESSAGE_MAP()
public:
    enum { kTemplate = 799, kAnimation = 1044, kProgress = 1021, kCancel = 1022, kStatus = 1045 };
    explicit AuthoringDialog(CWnd* parent = nullptr);
    ~AuthoringDialog() override;

    void SetOwnerView(CWnd* view) { m_owner = view; }
    void SetMode(int mode);
    int GetMode() const { return m_mode; }

    // The manager's event thread: copy, then post WM_USER+1.
    void update(SKObservable* source, void* argument) override;
    bool isSafe() override { return false; }

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    // For tests and the screens' pictures.
    WorkingAnimation& GetAnimation() { return m_animation; }
    Varnis3StateProgressCtrl& GetProgress() { return m_progress; }
    RectButton& GetCancelButton() { return m_cancel; }
    VarnisYesNoMessageBox* GetOpenConfirmation() const { return m_confirmation; }
    UINT GetCancelQuestion() const { return m_question; }

protected:
    LRESULT OnResult(WPARAM, LPARAM);
    void OnTimer(UINT_PTR id);

private:
    void Apply(const AuthoringStep& step, int progress);

    WorkingAnimation m_animation;
    Varnis3StateProgressCtrl m_progress;
    RectButton m_cancel;
    int m_mode = 0;
    UINT m_question = 12004;
    CWnd* m_owner = nullptr;
    VarnisYesNoMessageBox* m_confirmation = nullptr;
    std::mutex m_lock;
    LQuickoraCommandResult m_last;
};

} // namespace Varnis
