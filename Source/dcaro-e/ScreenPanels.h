#pragma once
// What the capture and movie edit screens share of their panels. The step
// panel: the back and next buttons, the disc and disk indicators, the disk
// watch on the screen's own timer (one tick at once, then every 5 s, each
// asking the screen to recount the disc) and the panel's painting. The
// material task list: one button that asks the screen to add files.
#include <array>
#include <functional>

#include "User/Controls.h"
#include "Mfc/AfxDialog.h"
#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/Indicators.h"
#include "WidgetKit/TaskList.h"

namespace Varnis {

class ScreenStepDialog : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    // `backMessage`: what the back button posts to the main window.
    ScreenStepDialog(UINT templateId, UINT_PTR timerId, const UINT* backMessage, CWnd* parent);
    ~ScreenStepDialog() override;
    ScreenStepDialog(const ScreenStepDialog&) = delete;
    ScreenStepDialog& operator=(const ScreenStepDialog&) = delete;

    void WatchDiskSpace(bool on);
    // The disk watched is the capture folder's unless this is set.
    void WatchWorkFolder() { m_workFolder = true; }
    // True when the project uses photos: next leads to the still import.
    void SetPhotoQuestion(std::function<bool()> question) { m_usesPhotos = std::move(question); }
    // The left strip, the bottom strip and the separator line; false when
    // the layout is not known yet.
    void SetPaintRects(std::function<bool(std::array<RECT, 3>&)> rects) { m_paintRects = std::move(rects); }
    RoundButton& GetBackButton() { return m_back; }
    RoundButton& GetNextButton() { return m_next; }
    DvdIndicator& GetDvdIndicator() { return m_disc; }
    HddIndicator& GetHddIndicator() { return m_disk; }
    CToolTip& GetToolTip() { return m_toolTip; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override { }
    void OnCancel() override { }
    void OnBack();
    void OnNext();
    void OnTimer(UINT_PTR id);
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);

private:
    HddIndicator m_disk;
    DvdIndicator m_disc;
    RoundButton m_back;
    RoundButton m_next;
    CToolTip m_toolTip;
    UINT_PTR m_timerId;
    const UINT* m_backMessage;
    std::function<bool()> m_usesPhotos;
    std::function<bool(std::array<RECT, 3>&)> m_paintRects;
    HBRUSH m_brush;
    bool m_workFolder = false;
};

class MaterialTasklistView : public TaskListArrangementView {
    DECLARE_MESSAGE_MAP()
public:
    // `fileOpenMessage`: what button 1006 posts to the screen.
    MaterialTasklistView(UINT templateId, const UINT* fileOpenMessage);
    void AddButtons();
    TaskListExecutableButton& GetFileButton() { return m_file; }

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    TaskListExecutableButton m_file;
    const UINT* m_fileOpenMessage;
};

} // namespace Varnis
