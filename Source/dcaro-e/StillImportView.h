#pragma once
// The still import screen (step 132): the view, its browse panel (folder
// tiles, see StillImportBrowse.h), the edit panel with the passive still
// tray, the step panel, the task list, the rectangle builders of both
// layouts and the visitors the frame applies. The view works only through
// its facade; the still package notifies on its own threads and the view
// posts to its window, and only while it is shown.
#include <atomic>

#include "Mfc/AfxDialog.h"
#include "Mfc/AfxGdi.h"
#include "ScreenFramework.h"
#include "ScreenPanels.h"
#include "StepViewChrome.h"
#include "StillChapterTray.h"
#include "StillEditFacade.h"
#include "StillImportBrowse.h"
#include "StillImportRectBuilder.h"
#include "WidgetKit/Indicators.h"
#include "WidgetKit/TaskList.h"
#include "WidgetKit/TaskListTemplateDialog.h"

namespace Varnis {

// The still package and the producer as this screen sees them: the same
// one way as the edit screen's, so a box attached to it behaves alike.
class StillImportFacade final : public StillEditFacade {
public:
    using StillEditFacade::StillEditFacade;
};

class StillImportTableRectBuilder : public AbstractStillImportRectBuilder {
public:
    explicit StillImportTableRectBuilder(const StillImportRects& rects) : m_rects(rects) { }
    void GetViewRect(RECT& view) const override { view = m_rects.view; }
    void GetViewRects(RECT (&rects)[5]) const override;
    void GetViewBars(RECT (&bars)[2]) const override;
    void GetBrowseRects(RECT (&rects)[6]) const override;
    void GetBrowseFrameRects(RECT (&edges)[3]) const override;
    void GetTrayRect(RECT& tray) const override { tray = m_rects.tray; }
    void GetTrayFrameRect(RECT& frame) const override { frame = m_rects.trayFrame; }
    void GetStepRects(RECT (&rects)[7]) const override;
    void GetStepPaintRects(RECT (&rects)[3]) const override;

private:
    const StillImportRects& m_rects;
};

class StillImportNormalRectBuilder final : public StillImportTableRectBuilder {
public:
    StillImportNormalRectBuilder();
};

class StillImportC1RectBuilder final : public StillImportTableRectBuilder {
public:
    StillImportC1RectBuilder();
};

class StillImportView;
class AbstractStillImportVisitor;

// The edit panel (template 151): the project's stills in a passive tray.
class StillImportEditDialog : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    explicit StillImportEditDialog(CWnd* parent);
    ~StillImportEditDialog() override;
    void SetRectBuilder(const AbstractStillImportRectBuilder* builder) { m_builder = builder; }
    StillChapterTray* GetChapterTray() const { return m_tray; }
    // Makes the tray at its rectangle (initialise visitor).
    void Initialize(const AbstractStillImportRectBuilder& builder);

protected:
    void OnOK() override { }
    void OnCancel() override { }
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }

private:
    StillChapterTray* m_tray;
    const AbstractStillImportRectBuilder* m_builder = nullptr;
};

// The step panel (template 141): back leads to the capture step only when
// the project makes a movie title.
class StillImportStepDialog final : public ScreenStepDialog {
    DECLARE_MESSAGE_MAP()
public:
    StillImportStepDialog(AbstractStillFacade& facade, CWnd* parent);
    void SetRectBuilder(const AbstractStillImportRectBuilder* builder);

protected:
    void OnBackToPrevious();

private:
    AbstractStillFacade& m_facade;
    const AbstractStillImportRectBuilder* m_builder = nullptr;
};

class StillImportStillTasklistView final : public TaskListArrangementView {
    DECLARE_MESSAGE_MAP()
public:
    enum { kTemplate = 756, kCaption = 30004, kHelpButton = 1174 };
    StillImportStillTasklistView();
    void CreateButtons();
    TaskListHelpButton& GetHelpButton() { return m_help; }

protected:
    void OnHelpButton();

private:
    TaskListHelpButton m_help;
};

class AbstractStillImportVisitor {
public:
    virtual ~AbstractStillImportVisitor() = default;
    virtual void VisitView(StillImportView&) { }
    virtual void VisitBrowseDialog(StillImportBrowseDialog&) { }
    virtual void VisitEditDialog(StillImportEditDialog&) { }
    virtual void VisitStepDialog(StillImportStepDialog&) { }
    virtual void VisitTaskList(StillImportStillTasklistView&) { }
};

class StillImportInitializeVisitor final : public AbstractStillImportVisitor {
public:
    explicit StillImportInitializeVisitor(const AbstractStillImportRectBuilder* builder) : m_builder(builder) { }
    void VisitView(StillImportView& view) override;
    void VisitBrowseDialog(StillImportBrowseDialog& panel) override;
    void VisitEditDialog(StillImportEditDialog& panel) override;
    void VisitStepDialog(StillImportStepDialog& panel) override;
    void VisitTaskList(StillImportStillTasklistView& list) override;

private:
    const AbstractStillImportRectBuilder* m_builder;
};

class StillImportModeChangeVisitor final : public AbstractStillImportVisitor {
public:
    explicit StillImportModeChangeVisitor(const AbstractStillImportRectBuilder* builder) : m_builder(builder) { }
    void VisitView(StillImportView& view) override;

private:
    const AbstractStillImportRectBuilder* m_builder;
};

class StillImportToolTipVisitor final : public AbstractStillImportVisitor {
public:
    void VisitBrowseDialog(StillImportBrowseDialog& panel) override;
    void VisitStepDialog(StillImportStepDialog& panel) override;
};

class StillImportView : public AbstractView, public SKObserver {
    DECLARE_DYNAMIC(StillImportView)
    DECLARE_MESSAGE_MAP()
public:
    explicit StillImportView(ILHubward* hub);
    ~StillImportView() override;

    void OnInitialUpdate() override;
    void ActivateStep(bool active) override;
    void SetLayoutMode(int mode);
    const AbstractStillImportRectBuilder* GetRectBuilder() const { return m_builder; }
    void Accept(AbstractStillImportVisitor& visitor);
    // Any thread.
    void update(SKObservable* source, void* argument) override;

    StillImportFacade& GetFacade() { return m_facade; }
    StillImportBrowseDialog& GetBrowseDialog() { return m_browseDialog; }
    StillImportEditDialog& GetEditDialog() { return m_editDialog; }
    StillImportStepDialog& GetStepDialog() { return m_stepDialog; }
    StillImportStillTasklistView* GetTaskList() { return m_taskList; }
    TaskListTemplateDialog& GetTaskListHost() { return m_taskListHost; }
    ViewTitleText& GetTitleText() { return m_title; }
    void UpdateStillTray();
    void UpdateStepEnables();
    // How often the tray was refreshed (the tests count them).
    int GetTrayRefreshCount() const { return m_trayRefreshes; }

protected:
    BOOL OnEraseBkgnd(CDC* dc);
    LRESULT OnNcPaintMessage(WPARAM, LPARAM);
    void OnDestroy();
    void OnShowWindow(BOOL show, UINT status);
    LRESULT OnUpdate(WPARAM, LPARAM);
    LRESULT OnAddNewStill(WPARAM, LPARAM);
    LRESULT OnCalculateDvdCapacity(WPARAM, LPARAM);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    ViewTitleText m_title;
    StillImportFacade m_facade;
    const AbstractStillImportRectBuilder* m_builder = nullptr;
    StillImportNormalRectBuilder m_normalBuilder;
    StillImportC1RectBuilder m_compactBuilder;
    StillImportBrowseDialog m_browseDialog;
    StillImportEditDialog m_editDialog;
    StillImportStillTasklistView* m_taskList;
    TaskListTemplateDialog m_taskListHost;
    StillImportStepDialog m_stepDialog;
    CFont m_titleFont;
    StepViewChrome m_chrome;
    // Whether the window is shown, for the notifying threads.
    std::atomic<bool> m_shown{false};
    int m_trayRefreshes = 0;
};

// Adds the still import screen to the frame's step-view table.
void RegisterStillImportScreen();

} // namespace Varnis
