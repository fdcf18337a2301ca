#pragma once
// The start screen, the first step of the main window (view 143): what the
// disc holds, the menu theme and the content title, how full the work
// folder's drive and the disc are, and the way to a new, opened or saved
// project. It keeps no project state: choices go to the packages through
// the facade at once and every activation reads them back.
#include <memory>

#include "ScreenFramework.h"
#include "StepViewChrome.h"
#include "StartContentDialog.h"
#include "StartFacade.h"
#include "StartRectBuilder.h"
#include "StartThemeDialog.h"
#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/Indicators.h"
#include "WidgetKit/TaskList.h"
#include "WidgetKit/TaskListTemplateDialog.h"

namespace Varnis {

class StartView;
class StartStepDialog;
class StartTaskListView;


class AbstractStartVisitor {
public:
    virtual ~AbstractStartVisitor() = default;
    virtual void VisitView(StartView& view) = 0;
    virtual void VisitThemeDialog(StartThemeDialog& dialog) = 0;
    virtual void VisitContentDialog(StartContentDialog& dialog) = 0;
    virtual void VisitStepDialog(StartStepDialog& dialog) = 0;
    virtual void VisitTaskList(StartTaskListView& view) = 0;
};

class StartInitializeVisitor final : public AbstractStartVisitor {
public:
    explicit StartInitializeVisitor(AbstractStartRectBuilder* builder) : m_builder(builder) { }
    void VisitView(StartView& view) override;
    void VisitThemeDialog(StartThemeDialog& dialog) override;
    void VisitContentDialog(StartContentDialog& dialog) override;
    void VisitStepDialog(StartStepDialog& dialog) override;
    void VisitTaskList(StartTaskListView& view) override;

private:
    AbstractStartRectBuilder* m_builder;
};

class StartModeChangeVisitor final : public AbstractStartVisitor {
public:
    explicit StartModeChangeVisitor(AbstractStartRectBuilder* builder) : m_builder(builder) { }
    void VisitView(StartView& view) override;
    void VisitThemeDialog(StartThemeDialog&) override { }
    void VisitContentDialog(StartContentDialog&) override { }
    void VisitStepDialog(StartStepDialog&) override { }
    void VisitTaskList(StartTaskListView&) override { }

private:
    AbstractStartRectBuilder* m_builder;
};

class StartToolTipVisitor final : public AbstractStartVisitor {
public:
    StartToolTipVisitor() = default;
    void VisitView(StartView&) override { }
    void VisitThemeDialog(StartThemeDialog& dialog) override;
    void VisitContentDialog(StartContentDialog&) override { }
    void VisitStepDialog(StartStepDialog& dialog) override;
    void VisitTaskList(StartTaskListView&) override { }
};

// The right column's foot: the disk and disc indicators, the usage text and
// the button to the next step. Its disk timer is 1001.
class StartStepDialog : public StepPanelDialog {
    DECLARE_MESSAGE_MAP()
public:
    StartStepDialog();
    void EnableNextButton(bool on);
    void SetRectBuilder(AbstractStartRectBuilder* builder) { m_builder = builder; }
    void Accept(AbstractStartVisitor& visitor) { visitor.VisitStepDialog(*this); }
    RoundButton& GetNextButton() { return StepButton(); }

protected:
    bool GetFrameRects(StepPanelFrameRects& frames) const override;
    void OnNext();

private:
    AbstractStartRectBuilder* m_builder = nullptr;
};

class StartTaskListView : public TaskListArrangementView {
    DECLARE_MESSAGE_MAP()
public:
    StartTaskListView();
    TaskListExecutableButton& GetOpenButton() { return m_open; }
    void CreateButtons();

protected:
    void OnOpenProject();

private:
    TaskListExecutableButton m_open;
};

class StartView : public StepScreenView {
    DECLARE_MESSAGE_MAP()
public:
    explicit StartView(ILHubward* hub);
    ~StartView() override;

    void SetLayoutMode(int mode);
    AbstractStartRectBuilder* GetRectBuilder() const { return m_builder; }
    void Accept(AbstractStartVisitor& visitor);
    void ActivateStep(bool active) override;
    void RefreshThemePreview();
    // After a project was loaded or made anew: the content choices, the
    // title field and the theme category read back from the project.
    void RefreshProject();
    // What the title field holds becomes the project's content title.
    void CommitContentTitle();

    StartThemeDialog& GetThemeDialog() { return m_themeDialog; }
    StartContentDialog& GetContentDialog() { return m_contentDialog; }
    StartStepDialog& GetStepDialog() { return m_stepDialog; }
    TaskListTemplateDialog& GetTaskListHost() { return m_taskListHost; }
    StartTaskListView* GetTaskListView() const { return m_taskList; }
    StartFacade& GetFacade() { return m_facade; }

protected:
    LRESULT OnThemeCategoryChange(WPARAM index, LPARAM);
    LRESULT OnThemeSelect(WPARAM index, LPARAM);
    LRESULT OnEnableVideoCapturing(WPARAM movie, LPARAM enableNext);
    LRESULT OnEnableStillImport(WPARAM still, LPARAM enableNext);
    LRESULT OnSetCreateStill(WPARAM on, LPARAM);
    LRESULT OnSetCreateAlbum(WPARAM on, LPARAM);
    LRESULT OnSetCreateSlideShow(WPARAM on, LPARAM);
    LRESULT OnSetMovieQuality(WPARAM quality, LPARAM);
    LRESULT OnSetContentTitle(WPARAM title, LPARAM);
    void OnDestroy();
    LRESULT OnCalculateDvdCapacity(WPARAM, LPARAM);

    void GetSeparatorRect(RECT& separator) const override { m_builder->GetSeparatorRect(separator); }
    CWnd& StepPanel() override { return m_stepDialog; }

private:
    void UpdateWriterStep();
    void SelectTheme(WPARAM index);
    void PostToMain(UINT message, WPARAM wParam, LPARAM lParam);

    StartFacade m_facade;
    AbstractStartRectBuilder* m_builder;
    StartNormalRectBuilder m_normal;
    StartC1RectBuilder m_compact;
    StartThemeDialog m_themeDialog;
    StartContentDialog m_contentDialog;
    StartStepDialog m_stepDialog;
    StartTaskListView* m_taskList;
    TaskListTemplateDialog m_taskListHost;
    bool m_firstActivation = true;
};

// Puts the start screen into the frame's step-view table; true once done.
bool RegisterStartScreen();

} // namespace Varnis
