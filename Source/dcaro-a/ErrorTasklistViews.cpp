/*
 * Two task-list panels that show warnings as static lines. Each constructor hands its template and
 * style to the base and sets the caption from a string resource; Create then makes the window and
 * runs one data exchange, in which DoDataExchange attaches the line members to the template's
 * controls. The line members therefore have no control behind them until Create has run.
 */
#include "ErrorTasklistViews.h"

#include "Mfc/AfxData.h"

namespace Varnis {

namespace {

// A panel's window and its first data exchange, which binds its lines (a
// line its template lacks stays unbound; the window stands).
template <class Panel>
BOOL CreateAndBind(Panel& panel, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect,
                   CWnd* parent, UINT id, void* context)
{
    // The qualified name reaches the base's Create directly. A plain panel.Create would dispatch
    // to the panel's own override, which calls this helper again without end.
    if (!panel.TaskListArrangementView::Create(className, windowName, style, rect, parent, id, context)) return FALSE;
    panel.UpdateData(FALSE);
    return TRUE;
}

} // namespace

// ---- The disc panel ------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(DvdErrorTasklistView, TaskListArrangementView)

BEGIN_MESSAGE_MAP(DvdErrorTasklistView, TaskListArrangementView)
END_MESSAGE_MAP()

DvdErrorTasklistView::DvdErrorTasklistView() : TaskListArrangementView(kTemplate, kStyle, 0)
{
    // The caption comes from the current resource module, so a panel has to be constructed after
    // the program has set that module.
    CString caption;
    caption.LoadString(kCaption);
    SetCaption(caption.GetString());
}

DvdErrorTasklistView::~DvdErrorTasklistView() = default;

BOOL DvdErrorTasklistView::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                                  UINT id, void* context)
{
    return CreateAndBind(*this, className, windowName, style, rect, parent, id, context);
}

void DvdErrorTasklistView::DoDataExchange(CDataExchange* dx)
{
    TaskListArrangementView::DoDataExchange(dx);
    DDX_Control(dx, kErrorLineId, m_errorLine);
}

// ---- The camcorder panel -------------------------------------------------------------------

IMPLEMENT_DYNCREATE(DvErrorTasklistView, TaskListArrangementView)

BEGIN_MESSAGE_MAP(DvErrorTasklistView, TaskListArrangementView)
END_MESSAGE_MAP()

DvErrorTasklistView::DvErrorTasklistView() : TaskListArrangementView(kTemplate, kStyle, 0)
{
    CString caption;
    caption.LoadString(kCaption);
    SetCaption(caption.GetString());
}

DvErrorTasklistView::~DvErrorTasklistView() = default;

BOOL DvErrorTasklistView::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                                 UINT id, void* context)
{
    return CreateAndBind(*this, className, windowName, style, rect, parent, id, context);
}

void DvErrorTasklistView::DoDataExchange(CDataExchange* dx)
{
    TaskListArrangementView::DoDataExchange(dx);
    // The order here must match kLineIds, whose ids do not ascend: index 0 ties m_line1 to 10028
    // and index 2 ties m_line3 to 10026. A further line needs an entry in both arrays and a higher
    // loop bound.
    TaskListStatic* lines[] = {&m_line1, &m_line2, &m_line3, &m_line4, &m_line5};
    for (int i = 0; i < 5; ++i) DDX_Control(dx, static_cast<int>(kLineIds[i]), *lines[i]);
}

} // namespace Varnis
