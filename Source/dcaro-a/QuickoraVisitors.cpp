/*
 * Creates, places and fills the automatic screen on its first showing, and writes back the source
 * choice at its end. VisitView makes the control panel's window and the error panels' hosts, so it
 * has to run before VisitControlPanel, which moves controls that exist only once that window does.
 * The rectangles come from the builder the visitor holds by reference, so the builder must outlive
 * the visitor.
 */
#include "QuickoraVisitors.h"

#include "QuickoraRectBuilder.h"
#include "QuickoraThemeDialog.h"
#include "QuickoraView.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/TaskList.h"
#include "WidgetKit/TaskListTemplateDialog.h"

namespace Varnis {

namespace {

const char16_t kTapewellKey[] = u"Tervane\\Discaro\\1.3\\Tapewell";

void Place(CWnd* window, const RECT& rect)
{
    // A control that is null or has no window yet is passed over, so callers can hand in whatever
    // a lookup returned.
    if (window && window->m_hWnd) window->MoveWindow(rect, TRUE);
}

bool Checked(CButton& button)
{
    return button.m_hWnd && button.GetCheck() == BST_CHECKED;
}

} // namespace

void QuickoraInitializeVisitor::VisitView(CVarnisQuickoraView& view)
{
    QuickoraViewRects rects;
    m_builder.GetViewRects(rects);
    Place(&view.TitleText1(), rects.title1);
    Place(&view.TitleText2(), rects.title2);
    QuickoraThemeDialog& panel = view.ControlPanel();
    // An existing panel is reused. If creation fails, the visit ends here and the error panels are
    // not placed either.
    if (!panel.m_hWnd && !panel.Create(QuickoraThemeDialog::kTemplate, &view)) return;
    Place(&panel, rects.controlPanel);
    panel.ShowWindow(SW_SHOW);
    for (QuickoraErrorPanelSlot* slot : {&view.DiscErrorSlot(), &view.CamcorderErrorSlot()}) {
        if (!slot->host || !slot->panel) continue;
        PlaceErrorPanel(view, *slot->host, slot == &view.DiscErrorSlot() ? rects.discErrorHost : rects.camcorderErrorHost,
                        *slot->panel, slot->lines);
    }
}

void QuickoraInitializeVisitor::PlaceErrorPanel(CWnd& screen, TaskListTemplateDialog& host, const RECT& rect,
                                                TaskListArrangementView& panel,
                                                const std::vector<TaskListControl*>& lines)
{
    if (!host.m_hWnd && !host.Create(&screen)) return;
    Place(&host, rect);
    for (TaskListControl* line : lines) panel.AddControl(line);
    host.ShowWindow(SW_SHOW);
}

void QuickoraInitializeVisitor::VisitControlPanel(QuickoraThemeDialog& panel)
{
    RECT placed[12];
    m_builder.GetPanelRects(placed);
    // Rectangles and control ids are paired by index alone, so the builder must fill them in the
    // order of the id table; the same holds for the source rectangles below.
    for (std::size_t i = 0; i < std::size(placed); ++i) Place(panel.Control(kQuickoraPanelRectIds[i]), placed[i]);
    RECT sources[13];
    m_builder.GetSourceRects(sources);
    for (std::size_t i = 0; i < std::size(sources); ++i) Place(panel.Control(kQuickoraSourceRectIds[i]), sources[i]);
    // The mute box takes its stored state first thing in the refresh.
    panel.RefreshTheme();
    for (int i = 0; i < 4; ++i)
        if (panel.GetIconButton(i).m_hWnd) panel.GetIconButton(i).FitWidthToText();
}

void QuickoraInitializeVisitor::VisitDvdErrorList(TaskListArrangementView& panel)
{
    panel.Arrange(true);
}

void QuickoraInitializeVisitor::VisitDvErrorList(TaskListArrangementView& panel)
{
    panel.Arrange(true);
}

void QuickoraTerminateVisitor::VisitControlPanel(QuickoraThemeDialog& panel)
{
    // Leaving here keeps whatever choice was stored earlier.
    if (!panel.GetSourceFlags().analogPossible) return;
    // The camcorder radio stores 0, otherwise 1; below, input 2 stores 2, otherwise 1. A radio
    // without a window counts as unchecked.
    SaveRegistryDword(LString(kTapewellKey), LString(u"CurrentDevice"), Checked(panel.GetCamcorderRadio()) ? 0 : 1);
    SaveRegistryDword(LString(kTapewellKey), LString(u"CurrentAnalogVideoInput"),
                      Checked(panel.GetInput2Radio()) ? 2 : 1);
}

} // namespace Varnis
