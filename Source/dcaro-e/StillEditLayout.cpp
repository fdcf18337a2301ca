// The still edit screen's rectangles, both layouts, and its visitors.
#include "StillEditView.h"

namespace Varnis {

namespace {

// N is deduced from both arguments, so a table whose length differs from the caller's array does
// not compile.
template <std::size_t N>
void Fill(std::array<RECT, N>& out, const RECT (&table)[N])
{
    for (std::size_t i = 0; i < N; ++i) out[i] = table[i];
}

// The order of the entries decides which control gets which rectangle. In the group of fourteen,
// entry 0 is the tray and entries 1 to 13 follow the ids array in StillEditEditDialog::Initialize.
// In the group of seven come the back button, the next button, the two indicators and then
// controls 1115 to 1117. Controls and frames are measured from their own panel, panels from the
// view.
constexpr StillEditRects kNormal = {
    {0, 0, 1018, 610},
    {{0, 0, 1018, 42}, {1, 42, 784, 598}, {784, 439, 1014, 598}, {784, 46, 1013, 180}},
    {784, 42, 799, 439},
    {{130, 9, 778, 463}, {5, 109, 124, 138}, {5, 145, 124, 174}, {5, 9, 64, 38}, {65, 9, 124, 38},
     {5, 45, 124, 74}, {5, 369, 124, 398}, {5, 405, 124, 434}, {569, 511, 769, 543}, {347, 478, 497, 497},
     {347, 500, 497, 519}, {347, 520, 497, 539}, {497, 478, 767, 497}, {5, 441, 124, 470}},
    {{128, 7, 780, 465}, {332, 473, 773, 546}},
    {{18, 15, 116, 51}, {124, 15, 222, 51}, {51, 51, 87, 86}, {135, 58, 187, 75}, {23, 93, 114, 129},
     {115, 93, 207, 129}, {100, 75, 207, 93}},
    {{0, 0, 11, 159}, {11, 153, 232, 159}, {9, 130, 226, 131}},
};

// Same order as kNormal, used in layout mode 1. An entry added or moved in one table needs the
// same change in the other.
constexpr StillEditRects kCompact = {
    {0, 0, 794, 451},
    {{0, 0, 794, 26}, {1, 22, 592, 439}, {592, 300, 790, 439}, {592, 26, 789, 130}},
    {592, 22, 607, 300},
    {{129, 7, 583, 333}, {5, 104, 127, 134}, {5, 140, 127, 170}, {5, 4, 56, 34}, {76, 4, 127, 34},
     {5, 40, 127, 70}, {5, 238, 127, 268}, {5, 274, 127, 304}, {380, 372, 581, 405}, {159, 345, 309, 364},
     {159, 365, 309, 384}, {159, 385, 309, 404}, {309, 345, 579, 364}, {5, 310, 127, 340}},
    {{127, 5, 585, 335}, {144, 340, 585, 408}},
    {{9, 9, 103, 45}, {105, 9, 199, 45}, {32, 45, 68, 80}, {116, 45, 168, 62}, {4, 80, 95, 116},
     {96, 80, 188, 116}, {81, 62, 188, 80}},
    {{0, 0, 11, 139}, {11, 133, 200, 139}, {9, 117, 193, 118}},
};

void MoveTo(CWnd& window, const RECT& rect)
{
    // MoveWindow wants a size, not a second corner: {1, 42, 784, 598} becomes 783 by 556 at (1,
    // 42). A window that has not been created is skipped.
    if (window.m_hWnd) window.MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

void MoveItem(CWnd& parent, int id, const RECT& rect)
{
    // An id the dialog lacks gives a null handle and is passed over.
    if (HWND control = ::GetDlgItem(parent.m_hWnd, id))
        ::MoveWindow(control, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

} // namespace

void StillEditTableRectBuilder::GetViewRect(RECT& view) const { view = m_rects.view; }
void StillEditTableRectBuilder::GetPanelRects(std::array<RECT, 4>& rects) const { Fill(rects, m_rects.panels); }
void StillEditTableRectBuilder::GetSeparatorRect(RECT& strip) const { strip = m_rects.separator; }
void StillEditTableRectBuilder::GetEditDialogRects(std::array<RECT, 14>& rects) const { Fill(rects, m_rects.edit); }
void StillEditTableRectBuilder::GetEditDialogFrameRects(std::array<RECT, 2>& rects) const
{
    Fill(rects, m_rects.editFrames);
}
void StillEditTableRectBuilder::GetStepDialogControlRects(std::array<RECT, 7>& rects) const
{
    Fill(rects, m_rects.step);
}
void StillEditTableRectBuilder::GetStepDialogFrameRects(std::array<RECT, 3>& rects) const
{
    Fill(rects, m_rects.stepFrames);
}

// The two layouts differ only in their table. Another layout needs a table, a builder like these
// and a branch in StillEditView::SetLayoutMode.
StillEditNormalRectBuilder::StillEditNormalRectBuilder() : StillEditTableRectBuilder(kNormal) { }
StillEditC1RectBuilder::StillEditC1RectBuilder() : StillEditTableRectBuilder(kCompact) { }

// ---------------------------------------------------------------------------

void StillEditInitializeVisitor::VisitView(StillEditView& view)
{
    // Without a builder no panel is created, and the two visits that follow then do nothing.
    if (!m_builder) return;
    std::array<RECT, 4> rects{};
    m_builder->GetPanelRects(rects);
    MoveTo(view.GetTitleText(), rects[0]);
    StillEditEditDialog& panel = view.GetEditDialog();
    if (panel.Create(154, &view)) {
        MoveTo(panel, rects[1]);
        panel.ShowWindow(SW_SHOW);
    }
    StillEditStepDialog& step = view.GetStepDialog();
    if (step.Create(152, &view)) {
        MoveTo(step, rects[2]);
        step.ShowWindow(SW_SHOW);
    }
}

void StillEditInitializeVisitor::VisitEditDialog(StillEditEditDialog& panel)
{
    // The window test covers a panel whose Create failed in VisitView.
    if (m_builder && panel.m_hWnd) panel.Initialize(*m_builder);
}

void StillEditInitializeVisitor::VisitStepDialog(StillEditStepDialog& panel)
{
    if (m_builder && panel.m_hWnd) panel.Initialize(*m_builder);
}

void StillEditModeChangeVisitor::VisitView(StillEditView& view)
{
    if (!m_builder || !view.m_hWnd) return;
    RECT size{};
    m_builder->GetViewRect(size);
    // SWP_NOMOVE makes the two zeros before the size irrelevant. Right and bottom can serve as
    // width and height because the view rectangles of both tables start at 0, 0.
    view.SetWindowPos(nullptr, 0, 0, size.right, size.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    std::array<RECT, 4> rects{};
    m_builder->GetPanelRects(rects);
    MoveTo(view.GetEditDialog(), rects[1]);
    MoveTo(view.GetStepDialog(), rects[2]);
}

void StillEditToolTipVisitor::VisitEditDialog(StillEditEditDialog& panel)
{
    if (!panel.m_hWnd) return;
    CToolTip& tips = panel.GetToolTip();
    tips.Create(&panel);
    // Each pair is a control id and the string id of its tip. The controls are not in numeric
    // order, so a text id cannot be computed from a control id.
    const std::pair<int, UINT> tools[] = {{1092, 40900}, {1073, 40901}, {1075, 40902}, {1074, 40903},
                                          {1077, 40904}, {1072, 40905}, {1076, 40906}, {1078, 40907}};
    for (const auto& [id, text] : tools)
        if (CWnd* control = panel.GetDlgItem(id)) tips.AddTool(control, text);
}

void StillEditToolTipVisitor::VisitStepDialog(StillEditStepDialog& panel)
{
    if (!panel.m_hWnd) return;
    CToolTip& tips = panel.GetToolTipCtrl();
    tips.Create(&panel);
    tips.AddTool(&panel.GetBackButton(), 40800u);
    tips.AddTool(&panel.GetNextButton(), 40801u);
}

// ---------------------------------------------------------------------------
// Placement of the panels' controls.

void StillEditEditDialog::Initialize(const AbstractStillEditRectBuilder& builder)
{
    std::array<RECT, 14> r{};
    builder.GetEditDialogRects(r);
    // The tray is created here because its rectangle comes from the builder. A frame would
    // normally trigger a view's OnInitialUpdate; this view is a plain child window, so the call is
    // made by hand, and only when the window exists.
    if (m_tray->Create(nullptr, u"StillEditChapterTray", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_TABSTOP, r[0],
                       this, 1071))
        m_tray->OnInitialUpdate();
    const int ids[13] = {1072, 1073, 1074, 1075, 1076, 1077, 1078, 1092, 1377, 1378, 1379, 1095, 1200};
    // Rectangle 0 went to the tray, so control i takes rectangle i + 1: 1072 gets r[1] and 1200
    // gets r[13].
    for (int i = 0; i < 13; ++i) MoveItem(*this, ids[i], r[static_cast<std::size_t>(i + 1)]);
}

void StillEditStepDialog::Initialize(const AbstractStillEditRectBuilder& builder)
{
    std::array<RECT, 7> r{};
    builder.GetStepDialogControlRects(r);
    MoveTo(m_back, r[0]);
    MoveTo(m_next, r[1]);
    MoveTo(m_disc, r[2]);
    MoveTo(m_disk, r[3]);
    MoveItem(*this, 1115, r[4]);
    MoveItem(*this, 1116, r[5]);
    MoveItem(*this, 1117, r[6]);
    // SS_BITMAP makes a static control show a bitmap, and SS_CENTERIMAGE centres it within the
    // placed rectangle. Both styles are set before the first state.
    for (CStatic* indicator : {static_cast<CStatic*>(&m_disc), static_cast<CStatic*>(&m_disk)})
        if (indicator->m_hWnd) indicator->ModifyStyle(0, SS_BITMAP | SS_CENTERIMAGE);
    // Both indicators start at 0; StillEditStepDialog::OnTimer and the view's capacity message
    // bring the real levels.
    m_disc.SetState(0);
    m_disk.SetState(0);
}

} // namespace Varnis
