#pragma once
// What a visitor of the automatic screen meets: the screen, its control
// panel and its two error panels (the visitors themselves are
// QuickoraVisitors.h, made by the screen).

class TaskListArrangementView;

namespace Varnis {

class CVarnisQuickoraView;
class QuickoraThemeDialog;

class AbstractQuickoraVisitor {
public:
    virtual ~AbstractQuickoraVisitor() = default;
    virtual void VisitView(CVarnisQuickoraView& view) = 0;
    virtual void VisitControlPanel(QuickoraThemeDialog& panel) = 0;
    virtual void VisitDvdErrorList(TaskListArrangementView& panel) = 0;
    virtual void VisitDvErrorList(TaskListArrangementView& panel) = 0;
};

} // namespace Varnis
