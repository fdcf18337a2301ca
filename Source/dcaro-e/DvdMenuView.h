#pragma once
// The DVD-menu screen (view 134): the menus the theme produced, group by
// group and page by page, with their texts, fonts, theme, music, slide-show
// timing and chapters, and the way on to preview and write. The view routes
// the panels' requests and opens the modal dialogs; the packages are
// reached through its facade only.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "AuthoringDialog.h"
#include "BurnellView.h"
#include "DvdMenuLayout.h"
#include "MenuDialogFacade.h"
#include "StepViewChrome.h"
#include "WriteStepView.h"
#include "StartFacade.h"
#include "WidgetKit/Indicators.h"
#include "WidgetKit/TaskList.h"
#include "WidgetKit/TaskListTemplateDialog.h"
#include "WidgetKit/VarnisDialog.h"

namespace Varnis {

class DvdMenuView;
class DvdMenuStepDialog;
class DvdMenuEditTitleMenuTasklistView;
class DvdMenuEditMovieMenuTasklistView;
class DvdMenuEditStillMenuTasklistView;

class AbstractDvdMenuVisitor {
public:
    virtual ~AbstractDvdMenuVisitor() = default;
    virtual void VisitView(DvdMenuView& view) = 0;
    virtual void VisitEditDialog(DvdMenuEditDialog& dialog) = 0;
    virtual void VisitStepDialog(DvdMenuStepDialog& dialog) = 0;
    virtual void VisitTitleMenuTaskList(DvdMenuEditTitleMenuTasklistView& list) = 0;
    virtual void VisitMovieMenuTaskList(DvdMenuEditMovieMenuTasklistView& list) = 0;
    virtual void VisitStillMenuTaskList(DvdMenuEditStillMenuTasklistView& list) = 0;
};

class DvdMenuInitializeVisitor final : public AbstractDvdMenuVisitor {
public:
    explicit DvdMenuInitializeVisitor(AbstractDvdMenuRectBuilder* builder) : m_builder(builder) { }
    void VisitView(DvdMenuView& view) override;
    void VisitEditDialog(DvdMenuEditDialog& dialog) override;
    void VisitStepDialog(DvdMenuStepDialog& dialog) override;
    void VisitTitleMenuTaskList(DvdMenuEditTitleMenuTasklistView& list) override;
    void VisitMovieMenuTaskList(DvdMenuEditMovieMenuTasklistView& list) override;
    void VisitStillMenuTaskList(DvdMenuEditStillMenuTasklistView& list) override;

private:
    AbstractDvdMenuRectBuilder* m_builder;
};

class DvdMenuModeChangeVisitor final : public AbstractDvdMenuVisitor {
public:
    explicit DvdMenuModeChangeVisitor(AbstractDvdMenuRectBuilder* builder) : m_builder(builder) { }
    void VisitView(DvdMenuView& view) override;
    void VisitEditDialog(DvdMenuEditDialog&) override { }
    void VisitStepDialog(DvdMenuStepDialog&) override { }
    void VisitTitleMenuTaskList(DvdMenuEditTitleMenuTasklistView&) override { }
    void VisitMovieMenuTaskList(DvdMenuEditMovieMenuTasklistView&) override { }
    void VisitStillMenuTaskList(DvdMenuEditStillMenuTasklistView&) override { }

private:
    AbstractDvdMenuRectBuilder* m_builder;
};

class DvdMenuToolTipVisitor final : public AbstractDvdMenuVisitor {
public:
    void VisitView(DvdMenuView&) override { }
    void VisitEditDialog(DvdMenuEditDialog& dialog) override;
    void VisitStepDialog(DvdMenuStepDialog& dialog) override;
    void VisitTitleMenuTaskList(DvdMenuEditTitleMenuTasklistView&) override { }
    void VisitMovieMenuTaskList(DvdMenuEditMovieMenuTasklistView&) override { }
    void VisitStillMenuTaskList(DvdMenuEditStillMenuTasklistView&) override { }
};

// The foot of the right column: disc and disk indicators, the free-space
// text and the way on to the writer screen (template 158, disk timer 1007).
class DvdMenuStepDialog final : public StepPanelDialog {
    DECLARE_MESSAGE_MAP()
public:
    enum { kTemplate = 158, kWriterButton = 1031, kHdd = 1096, kDvd = 1097, kUsageText = 1117 };
    static constexpr UINT_PTR kTimer = 1007;
    static constexpr UINT kPeriod = kDiskTimerPeriod;

    DvdMenuStepDialog();
    void SetRectBuilder(AbstractDvdMenuRectBuilder* builder) { m_builder = builder; }
    // EnableTimer, and when on the timer's work once at once.
    void Activate(bool on);
    RoundButton& GetWriterButton() { return StepButton(); }

protected:
    bool GetFrameRects(StepPanelFrameRects& frames) const override;
    void OnWriterButton();

private:
    AbstractDvdMenuRectBuilder* m_builder = nullptr;
};

// One task list of a menu-group kind: its buttons in arrangement order;
// the text and font buttons act only while a menu is selected.
class DvdMenuTasklistView : public TaskListArrangementView {
    DECLARE_MESSAGE_MAP()
public:
    struct Button {
        UINT id;
        enum Action { kEditTitle, kTitleFont, kButtonFont, kHelp, kSuperChapter } action;
    };
    DvdMenuTasklistView(UINT templateId, UINT captionId, std::vector<Button> buttons, UINT titleCaption,
                        UINT helpContext, DvdMenuFacade* facade);
    ~DvdMenuTasklistView() override;
    // Subclasses the buttons and adds them in arrangement order.
    void CreateButtons();
    TaskListButton* GetButton(UINT id);

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void Act(Button::Action action);
    CWnd* View();

    std::vector<Button> m_buttons;
    std::vector<TaskListButton*> m_controls;
    UINT m_titleCaption;
    UINT m_helpContext;
    DvdMenuFacade* m_facade;
};

class DvdMenuEditTitleMenuTasklistView final : public DvdMenuTasklistView {
public:
    explicit DvdMenuEditTitleMenuTasklistView(DvdMenuFacade* facade);
};
class DvdMenuEditMovieMenuTasklistView final : public DvdMenuTasklistView {
public:
    explicit DvdMenuEditMovieMenuTasklistView(DvdMenuFacade* facade);
};
class DvdMenuEditStillMenuTasklistView final : public DvdMenuTasklistView {
public:
    explicit DvdMenuEditStillMenuTasklistView(DvdMenuFacade* facade);
};

// What the screen's dialogs ask of the DVD menu facade.
class DvdMenuDialogAdapter final : public MenuDialogFacade, public ThemeChoiceFacade {
public:
    explicit DvdMenuDialogAdapter(DvdMenuFacade& facade) : m_facade(facade) { }
    LString GetMenuCurrentBgmFile() override { return m_facade.GetMenuCurrentBgmFile(); }
    LString GetMenuDefaultBgmFile() override { return m_facade.GetMenuDefaultBgmFile(); }
    bool IsMenuBgmEnabled() override { return m_facade.IsMenuBgmEnabled(); }
    void SetMenuBgmEnabled(bool on) override { m_facade.SetMenuBgmEnabled(on); }
    int CreateBGM(const LString& path) override { return m_facade.CreateBGM(path); }
    bool IsThemeBgmMuteOn() override { return m_facade.IsThemeBgmMuteOn(); }
    void ThemeBgmMuteOn() override { m_facade.ThemeBgmMuteOn(); }
    void ThemeBgmMuteOff() override { m_facade.ThemeBgmMuteOff(); }
    ILGlyphEffectText* GetMenuTitleGlyph() override { return m_facade.GetMenuTitleGlyph(); }
    int SetMenuTitleProperty(ILGlyphEffectText* title, const ILTextProperty& property) override
    {
        return m_facade.SetMenuTitleProperty(title, property);
    }
    int SetMenuButtonProperty(const ILTextProperty& property) override { return m_facade.SetMenuButtonProperty(property); }
    ILCutInformationSet* GetCutInformationSet() override { return m_facade.GetCutInformationSet(); }
    ILStillInformationSet& GetStillInformationSet(int group) override { return m_facade.GetStillInformationSet(group); }
    const LStringArray& GetThemeCategoryNameList() override { return m_facade.GetThemeCategoryNameList(); }
    ILThemeCategory* GetThemeCategoryObservable(unsigned index) override
    {
        return m_facade.GetThemeCategoryObservable(index);
    }
    void SetActiveThemeCategoryIndex(unsigned index) override { m_facade.SetActiveThemeCategoryIndex(index); }
    unsigned GetActiveThemeCategoryIndex() override { return m_facade.GetActiveThemeCategoryIndex(); }

private:
    DvdMenuFacade& m_facade;
};

class DvdMenuView final : public WriteStepView {
    DECLARE_MESSAGE_MAP()
public:
    explicit DvdMenuView(ILHubward* hub);
    ~DvdMenuView() override;

    void SetLayoutMode(int mode);
    AbstractDvdMenuRectBuilder* GetRectBuilder() const { return m_builder; }
    void Accept(AbstractDvdMenuVisitor& visitor);
    void ActivateStep(bool active) override;

    DvdMenuDialogAdapter& GetDialogFacade() { return m_adapter; }
    DvdMenuEditDialog& GetEditDialog() { return m_editDialog; }
    DvdMenuStepDialog& GetStepDialog() { return m_stepDialog; }
    DvdMenuEditTitleMenuTasklistView* GetTitleTaskList() const { return m_titleList; }
    DvdMenuEditMovieMenuTasklistView* GetMovieTaskList() const { return m_movieList; }
    DvdMenuEditStillMenuTasklistView* GetStillTaskList() const { return m_stillList; }
    TaskListTemplateDialog& GetTitleTaskHost() { return m_titleHost; }
    TaskListTemplateDialog& GetMovieTaskHost() { return m_movieHost; }
    TaskListTemplateDialog& GetStillTaskHost() { return m_stillHost; }
    // The selected group as the edit dialog shows it (0 title ... 4).
    int GetSelectedGroup() const;

    // Tests: the text input (old text and caption id in, the new text or
    // nothing for Cancel) and every other modal dialog before its run (the
    // hook answers in its place); the work-finished dialog and the authoring
    // run as on the writer screen.
    using TextInputHook = std::function<std::optional<std::u16string>(const std::u16string& old, UINT caption)>;
    void SetTextInputHook(TextInputHook hook) { m_textInputHook = std::move(hook); }
    void SetModalHook(std::function<INT_PTR(VarnisDialog&)> hook) { m_modalHook = std::move(hook); }

protected:
    LRESULT OnSelectTitleMenu(WPARAM, LPARAM);
    LRESULT OnSelectMovieMenu(WPARAM, LPARAM);
    LRESULT OnSelectStillMenu(WPARAM type, LPARAM);
    LRESULT OnCreateDvdMenu(WPARAM generate, LPARAM);
    LRESULT OnSelectNextMenu(WPARAM, LPARAM);
    LRESULT OnSelectPreviousMenu(WPARAM, LPARAM);
    LRESULT OnSetTextString(WPARAM glyph, LPARAM caption);
    LRESULT OnSetTextProperty(WPARAM titlePage, LPARAM);
    LRESULT OnSetBgm(WPARAM, LPARAM);
    LRESULT OnSetTheme(WPARAM, LPARAM);
    LRESULT OnSetSuperChapter(WPARAM, LPARAM);
    LRESULT OnSettingSlideShow(WPARAM, LPARAM);
    LRESULT OnRefreshTextFrames(WPARAM, LPARAM);

    void GetSeparatorRect(RECT& separator) const override { m_builder->GetSeparatorRect(separator); }
    CWnd& StepPanel() override { return m_stepDialog; }
    void PauseStepPanel(bool paused) override { m_stepDialog.EnableTimer(!paused); }
    DvdIndicator& DiscIndicator() override { return m_stepDialog.GetDvdIndicator(); }
    void OnMenuProduced(LAuthorlyCommandResult& produced) override;

private:
    void SelectTitleMenu();
    void SelectMovieMenu();
    void SelectStillMenu(int type);
    void SelectGroupEntry(int group, int entry);
    void UpdateGroupButtons();
    void UpdatePageButtons();
    void UpdateGroupTools();
    void ShowGroupTaskList();
    // Reselects the group the producer remembers.
    void SelectRememberedGroup();
    void ReportMenuFailure();
    INT_PTR RunModal(VarnisDialog& dialog);

    DvdMenuDialogAdapter m_adapter;
    AbstractDvdMenuRectBuilder* m_builder = nullptr;
    DvdMenuNormalRectBuilder m_normal;
    DvdMenuC1RectBuilder m_compact;
    DvdMenuEditDialog m_editDialog;
    DvdMenuEditMovieMenuTasklistView* m_movieList;
    DvdMenuEditStillMenuTasklistView* m_stillList;
    DvdMenuEditTitleMenuTasklistView* m_titleList;
    TaskListTemplateDialog m_movieHost;
    TaskListTemplateDialog m_stillHost;
    TaskListTemplateDialog m_titleHost;
    DvdMenuStepDialog m_stepDialog;
    TextInputHook m_textInputHook;
    std::function<INT_PTR(VarnisDialog&)> m_modalHook;
};

// Puts the DVD-menu screen into the frame's step-view table; true once done.
bool RegisterDvdMenuScreen();

} // namespace Varnis
