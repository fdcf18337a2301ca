#pragma once
// The end of an automatic run: the user finishes the work or asks for
// another disc, and the screen ejects the written disc first. The dialog
// also listens to the manager's results, so the camcorder side can choose
// the same way (41 finish, 54 another disc); those choices are posted to
// the dialog and carried out on its own thread. WorkingAnimation is the
// progress dialog's picture of the run's three stages.
#include <atomic>
#include <cstdint>

#include "User/Controls.h"
#include "Mfc/AfxCtrl.h"
#include "Mfc/AfxGdi.h"
#include "Pfsrc/SKObservable.h"
#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/VarnisDialog.h"

namespace Varnis {

class WorkFinishDialog final : public VarnisDialog, public SKObserver {
    DECLARE_MESSAGE_MAP()
public:
    explicit WorkFinishDialog(CWnd* parent);
    ~WorkFinishDialog() override;
    void SetNotifyWindow(CWnd* window) { m_notify = window; }
    void update(SKObservable* source, void* argument) override;
    BOOL OnInitDialog() override;
    void OnOK() override { }
    void OnCancel() override { }
    // The last result code the manager reported while the dialog was open.
    std::int32_t LastResultCode() const { return m_lastCode.load(); }

protected:
    void OnFinish();
    void OnAnotherDisc();
    void OnClose();
    LRESULT OnCamcorderChoice(WPARAM code, LPARAM);
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);

private:
    void SendEject();
    RectButton m_another;
    RectButton m_finish;
    std::atomic<std::int32_t> m_lastCode{0};
    CWnd* m_notify = nullptr;
    CBrush m_staticBrush;
};

class WorkingAnimation final : public CStatic {
    DECLARE_MESSAGE_MAP()
public:
    explicit WorkingAnimation(bool analog);
    void NextFrame();
    void NextStage();
    void SetStage0() { SetStage(0); }
    void SetStage1() { SetStage(1); }
    void SetStage2() { SetStage(2); }
    int GetStage() const { return m_stage; }
    int GetFrame() const { return m_frame; }
    // The caption cells: thirds of the width (integer), 20 pixels high.
    static RECT CaptionRect(int index, int width, int height);

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }

private:
    void SetStage(int stage);
    void Repaint();
    UINT m_bitmaps[9];
    int m_stage = 0;
    int m_frame = 0;
    CString m_captions[3];
};

} // namespace Varnis
