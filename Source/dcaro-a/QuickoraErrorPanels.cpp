/*
 * Builds the disc and camcorder warning panels inside their hosts and shows a decision on them.
 * The constructor fills the caller's two slots with plain pointers into these objects, so the
 * slots must not be used once this object is gone. Show sets the lines first, then restacks them,
 * then shows or hides the host.
 */
#include "QuickoraErrorPanels.h"

namespace Varnis {

namespace {

void ShowHost(TaskListTemplateDialog& host, bool show)
{
    // Without a window the call does nothing and is not remembered.
    if (host.m_hWnd) host.ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// The lines left shown stack from the panel's top again.
void Rearrange(TaskListArrangementView& panel)
{
    if (panel.m_hWnd) panel.Arrange(true);
}

} // namespace

// The hosts' initialisers use the panels, which works because the class declares the panels first;
// members are made in declaration order.
QuickoraErrorPanels::QuickoraErrorPanels(QuickoraErrorPanelSlot& disc, QuickoraErrorPanelSlot& camcorder)
    : m_disc(new DvdErrorTasklistView), m_camcorder(new DvErrorTasklistView),
      m_discHost(std::make_unique<TaskListTemplateDialog>(m_disc, m_disc->GetStyle())),
      m_camcorderHost(std::make_unique<TaskListTemplateDialog>(m_camcorder, m_camcorder->GetStyle()))
{
    disc = QuickoraErrorPanelSlot{m_disc, m_discHost.get(), {&m_disc->GetErrorLine()}};
    camcorder = QuickoraErrorPanelSlot{m_camcorder, m_camcorderHost.get(),
                                       {&m_camcorder->GetLine5(), &m_camcorder->GetLine4(), &m_camcorder->GetLine3(),
                                        &m_camcorder->GetLine2(), &m_camcorder->GetLine1()}};
}

QuickoraErrorPanels::~QuickoraErrorPanels()
{
    // A host that had a window destroyed its panel with it and forgot it.
    if (m_discHost->GetView() && !m_disc->m_hWnd) delete m_disc;
    if (m_camcorderHost->GetView() && !m_camcorder->m_hWnd) delete m_camcorder;
}

void QuickoraErrorPanels::Show(const QuickoraPanelLines& lines, bool analogLinked)
{
    m_disc->GetErrorLine().Enable(lines.discHost);
    Rearrange(*m_disc);
    ShowHost(*m_discHost, lines.discHost);
    if (analogLinked) {
        ShowHost(*m_camcorderHost, false);
        return;
    }
    TaskListStatic* camcorderLines[] = {&m_camcorder->GetLine1(), &m_camcorder->GetLine2(), &m_camcorder->GetLine3(),
                                        &m_camcorder->GetLine4(), &m_camcorder->GetLine5()};
    // Entry i of the array must be the line whose id is kLineIds[i]: an id equal to kLineIds[2]
    // enables only GetLine3, and an id found nowhere disables all five.
    for (int i = 0; i < 5; ++i) camcorderLines[i]->Enable(DvErrorTasklistView::kLineIds[i] == lines.camcorderLine);
    Rearrange(*m_camcorder);
    ShowHost(*m_camcorderHost, lines.camcorderHost);
}

} // namespace Varnis
