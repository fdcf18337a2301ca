#pragma once
// The automatic screen's two warning panels as the screen holds them: made
// with the screen, each in its balloon host, filling the screen's slots
// that the layout places; the readiness check's decision shown on their
// lines and hosts.
#include <memory>

#include "ErrorTasklistViews.h"
#include "QuickoraPanelSlots.h"
#include "WidgetKit/TaskListTemplateDialog.h"

namespace Varnis {

class QuickoraErrorPanels {
public:
    QuickoraErrorPanels(QuickoraErrorPanelSlot& disc, QuickoraErrorPanelSlot& camcorder);
    ~QuickoraErrorPanels();
    QuickoraErrorPanels(const QuickoraErrorPanels&) = delete;
    QuickoraErrorPanels& operator=(const QuickoraErrorPanels&) = delete;

    // The disc line and its host as decided; of the camcorder lines only the
    // decided one, its host when it shows one. With the analog input chosen
    // over the live link the camcorder host hides and its lines stay.
    void Show(const QuickoraPanelLines& lines, bool analogLinked);

private:
    // Deleted by their windows' end, or here when they never had one.
    DvdErrorTasklistView* m_disc;
    DvErrorTasklistView* m_camcorder;
    std::unique_ptr<TaskListTemplateDialog> m_discHost;
    std::unique_ptr<TaskListTemplateDialog> m_camcorderHost;
};

} // namespace Varnis
