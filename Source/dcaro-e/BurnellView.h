#pragma once
// The DVD-writer screen, the last step of the main window (view 159): the
// finished menus once more, group by group and page by page, and the two
// final actions, preview and write, run through its write function under
// the modal authoring dialog.
#include <functional>

#include "AuthoringDialog.h"
#include "BurnellRectBuilder.h"
#include "MenuPanelDialog.h"
#include "StepViewChrome.h"
#include "WriteStepView.h"
#include "WidgetKit/TaskList.h"
#include "WidgetKit/TaskListTemplateDialog.h"

namespace Varnis {

class BurnellView;
class BurnellEditDialog;
class BurnellStepDialog;
class BurnellEditMenuTasklistView;

class AbstractBurnellVisitor {
public:
    virtual ~AbstractBurnellVisitor() = default;
    virtual void VisitView(BurnellView& view) = 0;
    virtual void VisitEditDialog(BurnellEditDialog& dialog) = 0;
    virtual void VisitStepDialog(BurnellStepDialog& dialog) = 0;
    virtual void VisitTaskList(BurnellEditMenuTasklistView& list) = 0;
};

class BurnellInitializeVisitor final : public AbstractBurnellVisitor {
public:
    explicit BurnellInitializeVisitor(AbstractBurnellRectBuilder* builder) : m_builder(builder) { }
    void VisitView(BurnellView& view) override;
    void VisitEditDialog(BurnellEditDialog& dialog) override;
    void VisitStepDialog(BurnellStepDialog& dialog) override;
    void VisitTaskList(BurnellEditMenuTasklistView& list) override;

private:
    AbstractBurnellRectBuilder* m_builder;
};

class BurnellModeChangeVisitor final : public AbstractBurnellVisitor {
public:
    explicit BurnellModeChangeVisitor(AbstractBurnellRectBuilder* builder) : m_builder(builder) { }
    void VisitView(BurnellView& view) override;
    void VisitEditDialog(BurnellEditDialog&) override { }
    void VisitStepDialog(BurnellStepDialog&) override { }
    void VisitTaskList(BurnellEditMenuTasklistView&) override { }

private:
    AbstractBurnellRectBuilder* m_builder;
};

class BurnellToolTipVisitor final : public AbstractBurnellVisitor {
public:
    void VisitView(BurnellView&) override { }
    void VisitEditDialog(BurnellEditDialog& dialog) override;
    void VisitStepDialog(BurnellStepDialog& dialog) override;
    void VisitTaskList(BurnellEditMenuTasklistView&) override { }
};

// The left panel: a view-only menu preview, group buttons, page arrows and
// the preview and write buttons (template 161).
class BurnellEditDialog final : public MenuPanelDialog {
public:
    enum { kTemplate = 161 };
    explicit BurnellEditDialog(DvdMenuFacade* facade);
    void SetRectBuilder(AbstractBurnellRectBuilder* builder) { SetPanelRectSource(builder); }

protected:
    UINT PreviewMessage() const override;
    UINT WriteMessage() const override;
};

// The foot of the right column: disk and disc indicators, the free-space
// text and the way back to adding material (template 160, disk timer 1006).
class BurnellStepDialog final : public StepPanelDialog {
    DECLARE_MESSAGE_MAP()
public:
    enum { kTemplate = 160, kRoundButton = 1031, kHdd = 1096, kDvd = 1097, kUsageText = 1117 };
    static constexpr UINT_PTR kDiskTimer = 1006;
    explicit BurnellStepDialog(DvdMenuFacade* facade);
    void SetRectBuilder(AbstractBurnellRectBuilder* builder) { m_builder = builder; }
    RoundButton& GetRoundButton() { return StepButton(); }

protected:
    bool GetFrameRects(StepPanelFrameRects& frames) const override;
    void OnRoundButton();

private:
    DvdMenuFacade* m_facade;
    AbstractBurnellRectBuilder* m_builder = nullptr;
};

class BurnellEditMenuTasklistView final : public TaskListArrangementView {
    DECLARE_MESSAGE_MAP()
public:
    enum { kTemplate = 758, kCaption = 30005, kHelpButton = 1179 };
    BurnellEditMenuTasklistView();
    void CreateButtons();
    TaskListHelpButton& GetHelpButton() { return m_help; }

protected:
    void OnHelpButton();

private:
    TaskListHelpButton m_help;
};

class BurnellView final : public WriteStepView {
    DECLARE_MESSAGE_MAP()
public:
    explicit BurnellView(ILHubward* hub);
    ~BurnellView() override;

    void SetLayoutMode(int mode);
    AbstractBurnellRectBuilder* GetRectBuilder() const { return m_builder; }
    void Accept(AbstractBurnellVisitor& visitor);
    void ActivateStep(bool active) override;
    void SetVisited(bool rebuild) { m_rebuild = rebuild; }
    bool IsVisited() const { return m_rebuild; }

    BurnellEditDialog& GetEditDialog() { return m_editDialog; }
    BurnellStepDialog& GetStepDialog() { return m_stepDialog; }
    TaskListTemplateDialog& GetTaskListHost() { return m_taskListHost; }
    BurnellEditMenuTasklistView* GetTaskList() const { return m_taskList; }

protected:
    LRESULT OnSelectTitleMenu(WPARAM, LPARAM);
    LRESULT OnSelectMovieMenu(WPARAM, LPARAM);
    LRESULT OnSelectStillMenu(WPARAM group, LPARAM);
    LRESULT OnCreateDvdMenu(WPARAM rebuild, LPARAM);
    LRESULT OnSelectNextMenu(WPARAM, LPARAM);
    LRESULT OnSelectPreviousMenu(WPARAM, LPARAM);

    void GetSeparatorRect(RECT& separator) const override { m_builder->GetSeparatorRect(separator); }
    CWnd& StepPanel() override { return m_stepDialog; }
    void PauseStepPanel(bool paused) override { m_stepDialog.ActivateStep(!paused); }
    DvdIndicator& DiscIndicator() override { return m_stepDialog.GetDvdIndicator(); }
    // Drawing walks the menu's glyphs (see the menu screen).
    void OnMenuProduced(LAuthorlyCommandResult& produced) override;

private:
    void SelectGroup(int buttonIndex, int entry);
    void RefreshGroupButtons();
    void RefreshPageControls();

    AbstractBurnellRectBuilder* m_builder = nullptr;
    BurnellNormalRectBuilder m_normal;
    BurnellC1RectBuilder m_compact;
    BurnellEditDialog m_editDialog;
    BurnellStepDialog m_stepDialog;
    BurnellEditMenuTasklistView* m_taskList;
    TaskListTemplateDialog m_taskListHost;
    bool m_rebuild = true;
};

// The DVD-menu screen's left panel (template 156): the menu in edit mode,
// the group buttons and page arrows, the theme, music, text, slide-show and
// super-chapter buttons, and preview and write.
class DvdMenuEditDialog final : public MenuPanelDialog {
public:
    enum { kTemplate = 156, kSuperChapter = 1108, kSlideShow = 1107, kTextProperty = 1106, kMusic = 1105, kTheme = 1104 };
    explicit DvdMenuEditDialog(DvdMenuFacade* facade);
    void SetRectBuilder(const MenuPanelRectSource* builder) { SetPanelRectSource(builder); }
    void SetMenuGroup(int group) { SetSelectedGroup(group); }
    RectButton& GetSettingButton(UINT id);
    BOOL OnInitDialog() override;

protected:
    UINT PreviewMessage() const override;
    UINT WriteMessage() const override;
    bool OnOwnButton(UINT id) override;

private:
    RectButton m_settings[5]; // 1104 ... 1108
};

// Puts the writer screen into the frame's step-view table; true once done.
bool RegisterWriterScreen();

} // namespace Varnis
