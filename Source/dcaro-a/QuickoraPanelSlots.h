#pragma once
// The automatic screen's error panels as the screen (QuickoraView.h) holds
// them and the panels (QuickoraErrorPanels.h) fill them.
#include <vector>

#include "Base/WinTypes.h"

class TaskListArrangementView;
class TaskListControl;
class TaskListTemplateDialog;

namespace Varnis {

// Which error panel lines the status asks for.
struct QuickoraPanelLines {
    bool discHost = false; // line 10031 with it
    bool camcorderHost = false;
    UINT camcorderLine = 0; // 10026, 10027, 10029 or 10030; 0 none
};

// An error panel as the screen hosts it: the panel, its host and its lines
// in the order they join the panel's arrangement. Empty slots are skipped.
struct QuickoraErrorPanelSlot {
    TaskListArrangementView* panel = nullptr;
    TaskListTemplateDialog* host = nullptr;
    std::vector<TaskListControl*> lines;
};

} // namespace Varnis
