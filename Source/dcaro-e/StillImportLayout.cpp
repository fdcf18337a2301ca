// The still import screen's rectangles, both layouts, and its visitors.
#include "StillImportView.h"

namespace Varnis {

namespace {

// Title, browse, edit, step, task list and the two bars are in view coordinates; the later
// rectangles belong to the panel that uses them. The bars fill the gaps between panels: browse
// ends at 436, the horizontal bar covers 436 to 439, and edit starts at 439. The step side strip
// is 159 high because the step panel runs from 439 to 598, so a change to one needs the other.
constexpr StillImportRects kNormal = {
    {0, 0, 1018, 610},
    {0, 0, 1018, 42},
    {1, 42, 784, 436},
    {1, 439, 784, 598},
    {784, 439, 1014, 598},
    {784, 46, 1013, 180},
    {784, 42, 799, 439},
    {1, 436, 784, 439},
    {6, 12, 774, 49},
    {131, 49, 772, 331},
    {{227, 349, 360, 383}, {362, 349, 495, 383}, {497, 349, 630, 383}, {632, 342, 774, 386}},
    {{118, 49, 131, 331}, {120, 331, 774, 333}, {772, 49, 774, 331}},
    {124, 8, 772, 153},
    {122, 6, 774, 155},
    {{18, 15, 116, 51}, {124, 15, 222, 51}, {51, 51, 87, 86}, {135, 58, 187, 75}, {23, 93, 114, 129},
     {115, 93, 207, 129}, {100, 75, 207, 93}},
    {{0, 0, 11, 159}, {11, 153, 232, 159}, {9, 130, 226, 131}},
};

// The values stand in the same field order as the normal table, since both are filled by position.
// Here the step panel is 439 - 300 = 139 high, which the side strip in the last row repeats. The
// browse panel starts at 22, four pixels above the title's lower edge at 26.
constexpr StillImportRects kCompact = {
    {0, 0, 794, 451},
    {0, 0, 794, 26},
    {1, 22, 592, 297},
    {1, 300, 592, 439},
    {592, 300, 790, 439},
    {592, 26, 789, 130},
    {592, 22, 607, 300},
    {1, 297, 592, 300},
    {4, 19, 585, 56},
    {118, 56, 583, 226},
    {{0, 239, 150, 271}, {150, 239, 300, 271}, {300, 239, 450, 271}, {450, 233, 590, 274}},
    {{105, 56, 118, 226}, {107, 226, 585, 228}, {583, 56, 585, 226}},
    {109, 8, 583, 133},
    {107, 6, 585, 135},
    {{9, 9, 103, 45}, {105, 9, 199, 45}, {32, 45, 68, 80}, {116, 45, 168, 62}, {4, 80, 95, 116},
     {96, 80, 188, 116}, {81, 62, 188, 80}},
    {{0, 0, 11, 139}, {11, 133, 200, 139}, {9, 117, 193, 118}},
};

// Both arrays are taken by reference with one N, so a source and a target of different lengths do
// not compile.
template <std::size_t N>
void Copy(RECT (&out)[N], const RECT (&from)[N])
{
    for (std::size_t i = 0; i < N; ++i) out[i] = from[i];
}

// A window not yet created is left alone, so callers need not test each one. The rectangle holds
// edges while MoveWindow wants a size: {1, 42, 784, 436} becomes position 1, 42 with width 783 and
// height 394.
void MoveTo(CWnd& window, const RECT& rect)
{
    if (window.m_hWnd) window.MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

// For controls reached only by their dialog id. An id the dialog does not hold is passed over.
void MoveItem(CWnd& parent, int id, const RECT& rect)
{
    if (HWND control = ::GetDlgItem(parent.m_hWnd, id))
        ::MoveWindow(control, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

} // namespace

// The visitors pick these by index, so the order is fixed: 0 title, 1 browse, 2 edit, 3 step, 4
// task list.
void StillImportTableRectBuilder::GetViewRects(RECT (&rects)[5]) const
{
    const RECT all[5] = {m_rects.title, m_rects.browse, m_rects.edit, m_rects.step, m_rects.taskList};
    Copy(rects, all);
}

void StillImportTableRectBuilder::GetViewBars(RECT (&bars)[2]) const
{
    const RECT all[2] = {m_rects.verticalBar, m_rects.horizontalBar};
    Copy(bars, all);
}

// The four button rectangles keep the order of the control ids 1051 to 1054, behind the path area
// and the folder list.
void StillImportTableRectBuilder::GetBrowseRects(RECT (&rects)[6]) const
{
    const RECT all[6] = {m_rects.pathArea,         m_rects.folderList,       m_rects.browseButtons[0],
                         m_rects.browseButtons[1], m_rects.browseButtons[2], m_rects.browseButtons[3]};
    Copy(rects, all);
}

void StillImportTableRectBuilder::GetBrowseFrameRects(RECT (&edges)[3]) const { Copy(edges, m_rects.folderListEdges); }
void StillImportTableRectBuilder::GetStepRects(RECT (&rects)[7]) const { Copy(rects, m_rects.stepControls); }
void StillImportTableRectBuilder::GetStepPaintRects(RECT (&rects)[3]) const { Copy(rects, m_rects.stepPaint); }

StillImportNormalRectBuilder::StillImportNormalRectBuilder() : StillImportTableRectBuilder(kNormal) { }
StillImportC1RectBuilder::StillImportC1RectBuilder() : StillImportTableRectBuilder(kCompact) { }

// ---------------------------------------------------------------------------

void StillImportInitializeVisitor::VisitView(StillImportView& view)
{
    // Without a builder no panel gets a window, and the other visits of this visitor then do
    // nothing either.
    if (!m_builder) return;
    RECT rects[5];
    m_builder->GetViewRects(rects);
    MoveTo(view.GetTitleText(), rects[0]);
    const std::pair<CDialog*, UINT> panels[] = {
        {&view.GetBrowseDialog(), 149}, {&view.GetEditDialog(), 151}, {&view.GetStepDialog(), 141}};
    // Runs parallel to the panels above: entry i here is the place of panel i, so both arrays must
    // change together.
    const RECT* places[] = {&rects[1], &rects[2], &rects[3]};
    for (std::size_t i = 0; i < 3; ++i) {
        CDialog& panel = *panels[i].first;
        // A panel that cannot be created is skipped and the rest still appear. Its later visit
        // finds no window handle and leaves it out as well.
        if (!panel.Create(panels[i].second, &view)) continue;
        MoveTo(panel, *places[i]);
        panel.ShowWindow(SW_SHOW);
    }
    TaskListTemplateDialog& host = view.GetTaskListHost();
    if (host.Create(&view)) {
        MoveTo(host, rects[4]);
        if (StillImportStillTasklistView* list = view.GetTaskList()) {
            // The help button is attached to its dialog control first, so that AddControl receives
            // a button that already has its window.
            list->CreateButtons();
            list->AddControl(&list->GetHelpButton());
        }
        host.ShowWindow(SW_SHOW);
    }
}

void StillImportInitializeVisitor::VisitBrowseDialog(StillImportBrowseDialog& panel)
{
    if (m_builder && panel.m_hWnd) panel.Initialize(*m_builder);
}

void StillImportInitializeVisitor::VisitEditDialog(StillImportEditDialog& panel)
{
    if (m_builder && panel.m_hWnd) panel.Initialize(*m_builder);
}

void StillImportInitializeVisitor::VisitStepDialog(StillImportStepDialog& panel)
{
    // The seven rectangles are used in table order. The first four go to controls the panel holds
    // as members, the last three to plain controls found by id.
    if (!m_builder || !panel.m_hWnd) return;
    RECT r[7];
    m_builder->GetStepRects(r);
    MoveTo(panel.GetBackButton(), r[0]);
    MoveTo(panel.GetNextButton(), r[1]);
    MoveTo(panel.GetDvdIndicator(), r[2]);
    MoveTo(panel.GetHddIndicator(), r[3]);
    MoveItem(panel, 1115, r[4]);
    MoveItem(panel, 1116, r[5]);
    MoveItem(panel, 1117, r[6]);
    // SS_BITMAP makes the static control show an image instead of text, and SS_CENTERIMAGE centres
    // it in the rectangle set above. The styles are in place before the first state is set below.
    for (CStatic* indicator : {static_cast<CStatic*>(&panel.GetDvdIndicator()),
                               static_cast<CStatic*>(&panel.GetHddIndicator())})
        if (indicator->m_hWnd) indicator->ModifyStyle(0, SS_BITMAP | SS_CENTERIMAGE);
    panel.GetDvdIndicator().SetState(0);
    panel.GetHddIndicator().SetState(0);
}

void StillImportInitializeVisitor::VisitTaskList(StillImportStillTasklistView& list)
{
    if (list.m_hWnd) list.Arrange(true);
}

void StillImportModeChangeVisitor::VisitView(StillImportView& view)
{
    // Works on a screen that already exists: it moves windows and creates none, so a view without
    // a window is left alone.
    if (!m_builder || !view.m_hWnd) return;
    RECT size{};
    m_builder->GetViewRect(size);
    // Only the size of the view changes, for example to 794 by 451 in the compact layout. The
    // flags keep its position, its place in the window order and the activation as they are.
    view.SetWindowPos(nullptr, 0, 0, size.right - size.left, size.bottom - size.top,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT rects[5];
    m_builder->GetViewRects(rects);
    MoveTo(view.GetBrowseDialog(), rects[1]);
    MoveTo(view.GetEditDialog(), rects[2]);
    MoveTo(view.GetStepDialog(), rects[3]);
    MoveTo(view.GetTaskListHost(), rects[4]);
}

void StillImportToolTipVisitor::VisitBrowseDialog(StillImportBrowseDialog& panel)
{
    if (!panel.m_hWnd) return;
    CToolTip& tips = panel.GetToolTip();
    // The tool tip window has to exist before tools can be added to it.
    tips.Create(&panel);
    // Each pair is a control id and the id of its tip text. A control the panel lacks is skipped
    // in the loop.
    const std::pair<int, UINT> tools[] = {{1054, 40700}, {1051, 40701}, {1052, 40702}, {1053, 40703}};
    for (const auto& [id, text] : tools)
        if (CWnd* control = panel.GetDlgItem(id)) tips.AddTool(control, text);
}

void StillImportToolTipVisitor::VisitStepDialog(StillImportStepDialog& panel)
{
    if (!panel.m_hWnd) return;
    CToolTip& tips = panel.GetToolTip();
    tips.Create(&panel);
    tips.AddTool(&panel.GetBackButton(), 40600u);
    tips.AddTool(&panel.GetNextButton(), 40601u);
}

} // namespace Varnis
