#pragma once
// The automatic screen's parts are placed and their choices kept by
// visitors: the initialising one creates and lays out the control panel
// and the error panels by the screen's rectangle builder when the screen
// is first shown; the terminating one stores the source choice when the
// screen goes. The screen applies a visitor to itself, then to the
// control panel, then to the disc and the camcorder error panels.
#include <vector>

#include "Base/WinTypes.h"
#include "QuickoraVisitor.h"

class TaskListArrangementView;
class TaskListControl;
class TaskListTemplateDialog;
class CWnd;

namespace Varnis {

class AbstractQuickoraRectBuilder;
class CVarnisQuickoraView;
class QuickoraThemeDialog;

class QuickoraInitializeVisitor final : public AbstractQuickoraVisitor {
public:
    explicit QuickoraInitializeVisitor(const AbstractQuickoraRectBuilder& builder) : m_builder(builder) { }
    void VisitView(CVarnisQuickoraView& view) override;
    void VisitControlPanel(QuickoraThemeDialog& panel) override;
    void VisitDvdErrorList(TaskListArrangementView& panel) override;
    void VisitDvErrorList(TaskListArrangementView& panel) override;

    // An error panel's host created on the screen at its rectangle, the
    // panel's lines added to its arrangement in the order given, shown.
    static void PlaceErrorPanel(CWnd& screen, TaskListTemplateDialog& host, const RECT& rect,
                                TaskListArrangementView& panel, const std::vector<TaskListControl*>& lines);

private:
    const AbstractQuickoraRectBuilder& m_builder;
};

// Stores "CurrentDevice" and "CurrentAnalogVideoInput" under the
// camcorder settings, only when analog capture was possible.
class QuickoraTerminateVisitor final : public AbstractQuickoraVisitor {
public:
    void VisitView(CVarnisQuickoraView&) override { }
    void VisitControlPanel(QuickoraThemeDialog& panel) override;
    void VisitDvdErrorList(TaskListArrangementView&) override { }
    void VisitDvErrorList(TaskListArrangementView&) override { }
};

} // namespace Varnis
