#include "WidgetKit/TaskListTemplateDialog.h"

#include <array>

#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/KitResourceIds.h"

// ---- TaskListTemplateDialog -------------------------------------------------------

IMPLEMENT_DYNAMIC(TaskListTemplateDialog, BalloonDialog)


BEGIN_MESSAGE_MAP(TaskListTemplateDialog, BalloonDialog)
ON_WM_DESTROY()
ON_WM_ERASEBKGND()
ON_WM_PAINT()
END_MESSAGE_MAP()

TaskListTemplateDialog::TaskListTemplateDialog(TaskListArrangementView* view, int style, UINT viewId, CWnd* parent)
    : BalloonDialog(KitIds().taskTemplateDialog, parent, style, nullptr), m_view(view), m_viewId(viewId)
{
    LoadFrameBitmaps();
}

TaskListTemplateDialog::~TaskListTemplateDialog() = default;

const UINT* TaskListTemplateDialog::FrameIdsOf(int style)
{
    if (style == 1) return KitIds().taskFrameStyle1.data();
    if (style == 3) return KitIds().taskFrameStyle3.data();
    static const std::array<UINT, 9> none{};
    if (style > 3 && CurrentKitProfile().emptyFramesBeyondStyle3) return none.data();
    return KitIds().taskFrameStyle2.data();
}

namespace {

// The balloon keeps its pieces bottom row first, each row centre, left,
// right; the tables and the drawing go top-left to bottom-right.
int RowMajorIndex(int balloonIndex)
{
    static const int column[3] = {1, 0, 2};
    return (2 - balloonIndex / 3) * 3 + column[balloonIndex % 3];
}

} // namespace

void TaskListTemplateDialog::LoadFrameBitmaps()
{
    const UINT* ids = FrameIdsOf(m_style);
    for (int i = 0; i < 9; ++i) {
        m_frameBitmapIds[i] = ids[RowMajorIndex(i)];
        m_frameBitmaps[i] = BitmapFactory::GetBitmap(m_frameBitmapIds[i]);
    }
}

void TaskListTemplateDialog::GetFrame(CBitmap* parts[9]) const
{
    for (int i = 0; i < 9; ++i) parts[RowMajorIndex(i)] = m_frameBitmaps[i];
}

BOOL TaskListTemplateDialog::Create(CWnd* parent)
{
    return BalloonDialog::Create(KitIds().taskTemplateDialog, parent);
}

BOOL TaskListTemplateDialog::OnInitDialog()
{
    BalloonDialog::OnInitDialog();
    if (m_view) {
        m_view->Create(nullptr, nullptr, 0, CRect(0, 0, 0, 0), this, m_viewId, nullptr);
        m_scrollPainter.Install(m_view);
    }
    return TRUE;
}

void TaskListTemplateDialog::OnDestroy()
{
    Default();
    if (m_view && m_view->m_hWnd) m_view->DestroyWindow();
    m_view = nullptr;
}

void TaskListTemplateDialog::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    CBitmap* parts[9];
    GetFrame(parts);
    DrawNinePartBitmap(&dc, client, parts);
}
