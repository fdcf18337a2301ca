#pragma once
// What every step view paints around its panels: the grey client with its
// foot line and the separator beside the task panel (WM_ERASEBKGND), and the
// non-client edge: the top band, the foot and the shadow right of the step
// panel (WM_NCPAINT). One set of pictures for all the screens.
#include "Mfc/Afx.h"
#include "Mfc/AfxGdi.h"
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

// A task list goes with its window, and its host forgets it then; a list
// whose host never made its window is the view's to free. The list is read
// only while its host still holds it: once destroyed it is gone.
void FreeUnshownTaskList(TaskListTemplateDialog& host, TaskListArrangementView* list);

} // namespace Varnis
