#pragma once
// What every step view paints around its panels: the grey client with its
// foot line and the separator beside the task panel (WM_ERASEBKGND), and the
// non-client edge: the top band, the foot and the shadow right of the step
// panel (WM_NCPAINT). One set of pictures for all the screens.
#include "Mfc/Afx.h"
#include "Mfc/AfxGdi.h"
#include <string>

#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/Indicators.h"
#include "WidgetKit/TaskListTemplateDialog.h"

namespace Varnis {

class StepViewChrome {
public:
    StepViewChrome();
    // The client background, drawn off screen, with the separator picture
    // in `separator` (client coordinates).
    void PaintBackground(CWnd& view, CDC* dc, const RECT& separator) const;
    // The non-client edge of `view`; the shadow only while `stepPanel` has
    // a window.
    void PaintFrame(CWnd& view, CWnd& stepPanel) const;

private:
    CBitmap* m_band;
    CBitmap* m_shadow;
    CBitmap* m_shadowBottom;
    CBitmap* m_separatorTop;
    CBitmap* m_separatorRest;
};

// The disc indicator's state on a step panel: the started tenths of the
// disc that the project needs (11 and more: over full), clamped to 0..20; 0
// for a disc of no capacity.
int DvdIndicatorState(unsigned long used, unsigned long capacity);

// Where a step panel's edges lie in the current layout (panel coordinates).
struct StepPanelFrameRects {
    RECT leftStrip, bottomStrip, line;
};

// What every step panel paints: its face with the background picture, the
// left and bottom strips and the foot line where the layout puts them, and
// its static texts on its face. One set of pictures for all the panels.
class StepPanelChrome {
public:
    StepPanelChrome();
    // The whole panel, off screen (WM_PAINT); without frames (no layout
    // yet) only the face and the picture.
    void Paint(CWnd& panel, const StepPanelFrameRects* frames) const;
    // A static text's colours on the face; the face's brush (WM_CTLCOLOR).
    HBRUSH StaticColours(CDC* dc) const;

private:
    CBitmap* m_background;
    CBitmap* m_left[3];
    CBitmap* m_bottom;
    CBrush m_face;
};

// The step panel of the start, DVD-menu and writer screens (the foot of the
// right column): the disk and disc indicators, the work folder's usage text,
// which a timer keeps fresh (each refresh also asks the view for the disc's
// fill), the round button to another step with its tool tip, painted with
// the step panel chrome. Each screen's panel names its template, controls,
// timer and usage text, maps its button and gives its layout's edges.
class StepPanelDialog : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    struct Ids {
        UINT hdd, dvd, button, usageText;
        UINT usageFormat; // the usage text's string
        UINT_PTR timer;
    };
    static constexpr UINT kDiskTimerPeriod = 5000;

    BOOL OnInitDialog() override;
    // Starts the disk timer or stops it (nothing without a window).
    void EnableTimer(bool on);
    bool IsTimerRunning() const { return m_timerRunning; }
    // With a window: the timer on and its work once at once, or off.
    void ActivateStep(bool active);
    // The timer's work: the usage text and the disk indicator when the usage
    // changed, then WM_VARNIS_CALCULATE_DVD_CAPACITY posted to the view.
    void UpdateDiskUsage();
    HddIndicator& GetHddIndicator() { return m_hdd; }
    DvdIndicator& GetDvdIndicator() { return m_dvd; }
    CToolTip& GetToolTipCtrl() { return m_toolTip; }

protected:
    StepPanelDialog(UINT templateId, const Ids& ids) : CDialog(templateId), m_ids(ids) { }
    RoundButton& StepButton() { return m_button; }
    // The panel's edges in the current layout; false while it has none.
    virtual bool GetFrameRects(StepPanelFrameRects& frames) const = 0;

    void OnOK() override { }
    void OnCancel() override { }
    void OnPaint();
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);
    void OnTimer(UINT_PTR id);

private:
    Ids m_ids;
    HddIndicator m_hdd;
    DvdIndicator m_dvd;
    RoundButton m_button;
    CToolTip m_toolTip;
    StepPanelChrome m_chrome;
    bool m_timerRunning = false;
};

// A task list goes with its window, and its host forgets it then; a list
// whose host never made its window is the view's to free. The list is read
// only while its host still holds it: once destroyed it is gone.
void FreeUnshownTaskList(TaskListTemplateDialog& host, TaskListArrangementView* list);

// The screen title's font: the view's dialog font twice as high (normal
// layout) or half as high again (compact), normal weight, antialiased; set
// on the title control `titleId`, which `title` subclasses.
void SetStepTitleFont(CWnd& view, ViewTitleText& title, UINT titleId, CFont& font, bool compact);
// The project commands of a screen's accelerator table (new, open, save,
// help) sent on to the main window; false for any other command.
bool SendProjectCommand(UINT command);
// A resizable picture dialog's client: the face colour, the list frame
// around `framed` (two pixels out) and the size grip in the corner.
void PaintFramedDialog(CWnd& dialog, CWnd* framed);
// Enables or disables the dialog's control, touching it only on a change
// (a control without a window is left alone).
void EnableControl(HWND dialog, int id, bool on);
// The text a tool of `tips` shows (the tool being the window `tool`).
void SetToolText(CToolTip& tips, HWND tool, const std::u16string& text);

} // namespace Varnis
