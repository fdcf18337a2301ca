#pragma once
// The modeless host of a task-list panel view.
#include "WidgetKit/ScrollBarPainter.h"
#include "WidgetKit/SmallDialogs.h"
#include "WidgetKit/TaskList.h"

// The modeless host of one panel view (template 142): a balloon frame of
// nine pictures by style round the view, Enter and Escape ignored. Its
// window's end destroys the view's window, which deletes the view.
class TaskListTemplateDialog : public BalloonDialog {
    DECLARE_DYNAMIC(TaskListTemplateDialog)
    DECLARE_MESSAGE_MAP()
public:
    TaskListTemplateDialog(TaskListArrangementView* view, int style, UINT viewId = 0, CWnd* parent = nullptr);
    ~TaskListTemplateDialog() override;

    BOOL Create(CWnd* parent);
    TaskListArrangementView* GetView() const { return m_view; }
    // The nine frame ids of a style, top-left to bottom-right.
    static const UINT* FrameIdsOf(int style);
    // The balloon's frame pieces, top-left to bottom-right.
    void GetFrame(CBitmap* parts[9]) const;

protected:
    void LoadFrameBitmaps() override;
    BOOL OnInitDialog() override;
    void OnOK() override { }
    void OnCancel() override { }
    void OnDestroy();
    BOOL OnEraseBkgnd(CDC*) { return FALSE; }
    void OnPaint();

private:
    TaskListArrangementView* m_view;
    UINT m_viewId;
    VarnisScrollBarPainter m_scrollPainter;
};
