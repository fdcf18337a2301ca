// The movie edit screen's rectangles, both layouts, and its visitors.
#include "VarnisShell/AppHelpers.h"
#include "MovieEditView.h"
#include "VarnisApp.h"
#include "Keelform/ILGlyphCutList.h"
#include "Utility/LWindow.h"
#include "Utility/WindowSeam.h"
#include "WidgetKit/BitmapFactory.h"

namespace Varnis {

namespace {

// Table and output must share the length N or the call does not compile, so a table that gains a
// rectangle forces its getter to change too.
template <std::size_t N>
void Fill(std::array<RECT, N>& out, const RECT (&table)[N])
{
    for (std::size_t i = 0; i < N; ++i) out[i] = table[i];
}

// Each entry is left, top, right, bottom. The groups hold the view's size, places and strip, then
// the edit panel's places and paint areas, then the step panel's. Position inside a group is the
// meaning: the code below picks rectangles by index, so a reordered entry moves the wrong control.
// Places are relative to the window that holds them.
constexpr MovieEditRects kNormal = {
    {0, 0, 1018, 610},
    {{0, 0, 1018, 42}, {1, 42, 784, 598}, {784, 439, 1014, 598}, {784, 46, 1013, 180}, {796, 246, 1013, 439}},
    {784, 42, 799, 439},
    {{20, 18, 107, 33}, {20, 33, 107, 48}, {41, 96, 90, 152}, {122, 9, 775, 154}, {127, 165, 607, 525},
     {119, 533, 614, 550}, {642, 173, 760, 190}, {642, 190, 760, 208}, {627, 416, 772, 445}, {637, 451, 701, 479},
     {702, 451, 766, 479}, {637, 479, 701, 502}, {702, 479, 766, 502}, {638, 516, 764, 543}, {7, 471, 119, 505},
     {7, 509, 119, 543}},
    {{9, 7, 113, 54}, {120, 7, 777, 155}, {118, 159, 613, 531}, {631, 162, 766, 214}, {631, 445, 768, 507},
     {631, 511, 768, 548}, {614, 533, 631, 550}},
    {{18, 15, 116, 51}, {124, 15, 222, 51}, {51, 51, 87, 86}, {135, 58, 187, 75}, {23, 93, 114, 129},
     {115, 93, 207, 129}, {100, 75, 207, 93}},
    {{0, 0, 11, 159}, {11, 153, 232, 159}, {9, 130, 226, 131}},
};

// Must keep the order and counts of kNormal, since one set of indexes serves both tables. Only
// coordinates differ: the view shrinks from 1018 by 610 to 794 by 451, and the video place, entry
// 4 of the panel places, from 480 by 360 to 320 by 240.
constexpr MovieEditRects kCompact = {
    {0, 0, 794, 451},
    {{0, 0, 794, 26}, {1, 22, 592, 439}, {592, 300, 790, 439}, {592, 26, 789, 130}, {604, 166, 789, 300}},
    {592, 22, 607, 300},
    {{18, 16, 95, 31}, {18, 31, 95, 46}, {37, 84, 86, 140}, {109, 6, 581, 150}, {109, 155, 429, 395},
     {107, 397, 426, 414}, {455, 174, 573, 191}, {455, 191, 573, 209}, {439, 280, 584, 309}, {449, 315, 513, 343},
     {514, 315, 578, 343}, {449, 343, 513, 366}, {514, 343, 578, 366}, {449, 379, 576, 409}, {7, 337, 102, 371},
     {7, 375, 102, 409}},
    {{7, 5, 101, 52}, {107, 4, 583, 152}, {107, 153, 431, 397}, {444, 163, 579, 215}, {443, 309, 580, 371},
     {443, 375, 580, 412}, {426, 397, 443, 414}},
    {{9, 9, 103, 45}, {105, 9, 199, 45}, {32, 45, 68, 80}, {116, 45, 168, 62}, {4, 80, 95, 116},
     {96, 80, 188, 116}, {81, 62, 188, 80}},
    {{0, 0, 11, 139}, {11, 133, 200, 139}, {9, 117, 193, 118}},
};

void MoveTo(CWnd& window, const RECT& rect)
{
    // MoveWindow wants a width and a height, so the edges are subtracted: {784, 46, 1013, 180}
    // becomes 229 by 134 at 784, 46. A window that does not exist yet is skipped.
    if (window.m_hWnd) window.MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

void MoveItem(CWnd& parent, int id, const RECT& rect)
{
    // An id the dialog does not have yields null and is passed over.
    if (HWND control = ::GetDlgItem(parent.m_hWnd, id))
        ::MoveWindow(control, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

} // namespace

void MovieEditTableRectBuilder::GetViewSize(RECT& size) const { size = m_rects.viewSize; }
void MovieEditTableRectBuilder::GetViewLayout(std::array<RECT, 5>& rects) const { Fill(rects, m_rects.viewLayout); }
void MovieEditTableRectBuilder::GetViewStrip(RECT& strip) const { strip = m_rects.viewStrip; }
void MovieEditTableRectBuilder::GetPanelLayout(std::array<RECT, 16>& rects) const { Fill(rects, m_rects.panelLayout); }
void MovieEditTableRectBuilder::GetPanelPaint(std::array<RECT, 7>& rects) const { Fill(rects, m_rects.panelPaint); }
void MovieEditTableRectBuilder::GetStepLayout(std::array<RECT, 7>& rects) const { Fill(rects, m_rects.stepLayout); }
void MovieEditTableRectBuilder::GetStepPaint(std::array<RECT, 3>& rects) const { Fill(rects, m_rects.stepPaint); }

MovieEditNormalRectBuilder::MovieEditNormalRectBuilder() : MovieEditTableRectBuilder(kNormal) { }
MovieEditC1RectBuilder::MovieEditC1RectBuilder() : MovieEditTableRectBuilder(kCompact) { }

// ---------------------------------------------------------------------------

void MovieEditInitializeVisitor::VisitView(MovieEditView& view)
{
    // Stored before the builder check because VisitEditDialog takes the facade from m_view. The
    // view has to be visited before its panels: their windows are created here, and their own
    // visits do nothing without one.
    m_view = &view;
    if (!m_builder) return;
    std::array<RECT, 5> rects{};
    m_builder->GetViewLayout(rects);
    MoveTo(view.GetTitleText(), rects[0]);
    MovieEditEditDialog& panel = view.GetEditDialog();
    // Each of the four child windows is placed before it is shown; one that cannot be created is
    // passed over and the rest go on.
    if (panel.Create(137, &view)) {
        MoveTo(panel, rects[1]);
        panel.ShowWindow(SW_SHOW);
    }
    MovieEditStepDialog& step = view.GetStepDialog();
    if (step.Create(147, &view)) {
        MoveTo(step, rects[2]);
        step.ShowWindow(SW_SHOW);
    }
    TaskListTemplateDialog& material = view.GetMaterialHost();
    if (material.Create(&view)) {
        MoveTo(material, rects[3]);
        material.ShowWindow(SW_SHOW);
        view.GetMaterialTasklist().AddButtons();
    }
    TaskListTemplateDialog& clip = view.GetClipHost();
    if (clip.Create(&view)) {
        MoveTo(clip, rects[4]);
        clip.ShowWindow(SW_SHOW);
        view.GetClipTasklist().AddButtons();
    }
}

void MovieEditInitializeVisitor::VisitEditDialog(MovieEditEditDialog& panel)
{
    if (m_builder && m_view && panel.m_hWnd) panel.Initialize(*m_builder, m_view->GetFacade());
}

void MovieEditInitializeVisitor::VisitStepDialog(MovieEditStepDialog& panel)
{
    if (m_builder && panel.m_hWnd) panel.Initialize(*m_builder);
}

void MovieEditInitializeVisitor::VisitMaterialTasklist(MovieEditMaterialTasklistView& list)
{
    if (list.m_hWnd) list.Arrange(true);
}

void MovieEditInitializeVisitor::VisitClipTasklist(MovieEditClipTasklistView& list)
{
    if (list.m_hWnd) list.Arrange(true);
}

void MovieEditModeChangeVisitor::VisitView(MovieEditView& view)
{
    if (!m_builder || !view.m_hWnd) return;
    RECT size{};
    m_builder->GetViewSize(size);
    // SWP_NOMOVE makes the two zeros ignored, so only the size changes, to 794 by 451 with the
    // compact table.
    view.SetWindowPos(nullptr, 0, 0, size.right - size.left, size.bottom - size.top,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MovieEditToolTipVisitor::VisitEditDialog(MovieEditEditDialog& panel)
{
    if (!panel.m_hWnd) return;
    CToolTip& tips = panel.GetToolTip();
    tips.Create(&panel);
    // Pairs of control id and tip text id; a control the panel lacks gets no tip.
    const std::pair<int, UINT> tools[] = {{1068, 40400}, {1014, 40401}, {1007, 40402}, {1065, 40403}, {1063, 40404},
                                          {1064, 40405}, {1006, 40309}, {1017, 40312}, {1089, 40317}};
    for (const auto& [id, text] : tools)
        if (CWnd* control = panel.GetDlgItem(id)) tips.AddTool(control, text);
}

void MovieEditToolTipVisitor::VisitStepDialog(MovieEditStepDialog& panel)
{
    if (!panel.m_hWnd) return;
    CToolTip& tips = panel.GetToolTip();
    tips.Create(&panel);
    tips.AddTool(&panel.GetBackButton(), 40500u);
    tips.AddTool(&panel.GetNextButton(), 40501u);
}

// ---------------------------------------------------------------------------
// Placement of the panels' controls.

void MovieEditEditDialog::Initialize(const AbstractMovieEditRectBuilder& builder, MovieEditFacade& facade)
{
    // Entries 0 to 2 place the first three controls, 3 the tray, 4 the video window and 5 to 15
    // the controls listed in placed.
    std::array<RECT, 16> r{};
    builder.GetPanelLayout(r);
    MoveItem(*this, 1091, r[0]);
    MoveTo(m_totalTime, r[1]);
    MoveTo(m_trashbox, r[2]);
    // OnInitialUpdate runs only after a successful Create, when the tray has a window to work on.
    if (m_tray->Create(nullptr, u"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_TABSTOP, r[3], this, 0))
        m_tray->OnInitialUpdate();
    CWnd* const placed[11] = {&m_slider,      &m_cutNumber, &m_position,     &m_playAll,
                              &m_returnToTop, &m_playPause, &m_stepBack,     &m_stepForward,
                              &m_divideButton, &m_fileButton, &m_networkButton};
    // The order of placed must match entries 5 to 15: m_playPause has index 5, so it gets r[10],
    // which is {702, 451, 766, 479} in the normal table.
    for (int i = 0; i < 11; ++i) MoveTo(*placed[i], r[static_cast<std::size_t>(5 + i)]);
    if (m_video.Create(u"Static", u"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_TABSTOP | SS_BITMAP, r[4], this, 0))
        m_video.SetBitmap(static_cast<HBITMAP>(BitmapFactory::GetBitmap(GetVideoWindowBitmap())->m_hObject));
    // A process without the windowing layer's window seam has no usable
    // windows for the player: the preview then stays dark.
    if (m_video.m_hWnd && GetWindowSystem()) facade.SetWindow(LWindow(m_video.m_hWnd));
    // The story board is null without a movie package, and the tray has no window if its Create
    // failed; in both cases no cut list is set.
    if (ILGlyphCutList* board = facade.GetStoryBoard(); board && m_tray->m_hWnd) m_tray->SetCutList(board, false, true);
}

void MovieEditStepDialog::Initialize(const AbstractMovieEditRectBuilder& builder)
{
    std::array<RECT, 7> r{};
    builder.GetStepLayout(r);
    MoveTo(GetBackButton(), r[0]);
    MoveTo(GetNextButton(), r[1]);
    MoveTo(GetDvdIndicator(), r[2]);
    MoveTo(GetHddIndicator(), r[3]);
    MoveItem(*this, 1115, r[4]);
    MoveItem(*this, 1116, r[5]);
    MoveItem(*this, 1117, r[6]);
    // SS_CENTERIMAGE keeps a bitmap static at the size it was placed with; without it the control
    // would resize itself to the picture. Both styles go on before the first SetState.
    for (CStatic* indicator : {static_cast<CStatic*>(&GetDvdIndicator()), static_cast<CStatic*>(&GetHddIndicator())})
        if (indicator->m_hWnd) indicator->ModifyStyle(0, SS_BITMAP | SS_CENTERIMAGE);
    GetDvdIndicator().SetState(0);
    GetHddIndicator().SetState(0);
}

} // namespace Varnis
