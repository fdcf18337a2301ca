/*
 * Runs the DVD menu screen, where the generated menus are looked at and edited. Visitors create,
 * place and label the child windows; after that, clicks in the panels and task lists reach the
 * view as registered messages. A handler opens a dialog or picks a group or page, passes the
 * change to the facade, and refreshes the buttons. The selected group lives both in the edit
 * dialog and in the producer, and SelectGroupEntry sets the two together. Menu output comes back
 * through OnMenuProduced, which may be called on other threads. Generation failures end in
 * ReportMenuFailure.
 */
#include "DvdMenuView.h"

#include <stdexcept>

#include "VarnisShell/AppHelpers.h"
#include "Authorly/ILAuthorlyInformation.h"
#include "AuthorlyResults/LAuthorlyCommandResult.h"
#include "FontFormDialogs.h"
#include "Keelform/ILGlyphEffectText.h"
#include "Keelform/ILGlyphMenu.h"
#include "Keelform/ModelHold.h"
#include "MenuScreenBoxes.h"
#include "MenuScreenIds.h"
#include "MenuScreenRules.h"
#include "MenuSettingsDialogs.h"
#include "MenuSuperChapterDialogs.h"
#include "ShellIds.h"
#include "ThemeSelectDialog.h"
#include "Utility/LUnique.h"
#include "ShellServices.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/OffscreenDC.h"
#include "WidgetKit/RegisteredMessages.h"
#include "WidgetKit/SmallDialogs.h"
#include "WriterControls.h"

namespace Varnis {

namespace {

constexpr UINT kTitleText = 1050;
constexpr UINT kMenuGenerationFailed = 20220;
constexpr UINT kStatic1115 = 1115;
constexpr UINT kStatic1116 = 1116;
constexpr UINT kWriterTip = 41100;
constexpr UINT kHelpContextCommand = 15;
constexpr UINT kRefreshTextFrames = WM_APP + 0x62; // posted: the menu creation's reports from its threads

// The edit dialog's fourteen tools and their tips.
constexpr struct {
    // Looked up by id, so the order of the rows does not matter here, unlike in the layout's id
    // arrays.
    UINT control;
    UINT tip;
} kEditTips[] = {{1098, 41213}, {1099, 41212}, {1101, 41211}, {1102, 41210}, {1103, 41209}, {1104, 41206},
                 {1105, 41205}, {1106, 41204}, {1107, 41203}, {1108, 41202}, {1111, 41201}, {1112, 41200},
                 {1113, 41208}, {1114, 41207}};

// Can be null, for instance while the application shuts down, so callers test it.
CWnd* MainWindow() { return AfxGetMainWnd(); }

void createHost(TaskListTemplateDialog& host, DvdMenuTasklistView* list, DvdMenuView& view, const RECT& rect)
{
    // The buttons come last, since CreateButtons does nothing until the list has a window. The
    // three hosts get the same rectangle and lie on top of each other; ShowGroupTaskList later
    // leaves one visible.
    host.Create(&view);
    MoveControl(&host, rect);
    host.ShowWindow(SW_SHOW);
    if (list != nullptr) list->CreateButtons();
}

} // namespace

// ---------------------------------------------------------------- visitors

void DvdMenuInitializeVisitor::VisitView(DvdMenuView& view)
{
    // Creates the child windows that the later visits of the same round move and fill, which is
    // why Accept calls this one first.
    RECT panels[AbstractDvdMenuRectBuilder::kPanelCount];
    m_builder->GetPanelRects(panels);
    MoveControl(&view.GetTitleText(), panels[AbstractDvdMenuRectBuilder::kTitleText]);
    DvdMenuEditDialog& edit = view.GetEditDialog();
    edit.Create(DvdMenuEditDialog::kTemplate, &view);
    MoveControl(&edit, panels[AbstractDvdMenuRectBuilder::kEditDialog]);
    edit.ShowWindow(SW_SHOW);
    DvdMenuStepDialog& step = view.GetStepDialog();
    step.Create(DvdMenuStepDialog::kTemplate, &view);
    MoveControl(&step, panels[AbstractDvdMenuRectBuilder::kStepDialog]);
    step.ShowWindow(SW_SHOW);
    const RECT& lists = panels[AbstractDvdMenuRectBuilder::kTaskList];
    createHost(view.GetTitleTaskHost(), view.GetTitleTaskList(), view, lists);
    createHost(view.GetMovieTaskHost(), view.GetMovieTaskList(), view, lists);
    createHost(view.GetStillTaskHost(), view.GetStillTaskList(), view, lists);
}

void DvdMenuInitializeVisitor::VisitEditDialog(DvdMenuEditDialog& dialog)
{
    RECT rects[AbstractDvdMenuRectBuilder::kEditControlCount];
    m_builder->GetEditDialogRects(rects);
    // Ids and rectangles are paired by index: with the normal layout, i = 0 moves control 1098 to
    // 5, 37, 116, 66.
    for (int i = 0; i < AbstractDvdMenuRectBuilder::kEditControlCount; ++i) {
        MoveControl(dialog.GetDlgItem(static_cast<int>(kDvdMenuEditControlIds[i])), rects[i]);
    }
    // The panel starts on the title group; the producer's own selection is not touched here and is
    // taken over when the menu is refreshed.
    dialog.SetMenuGroup(0);
}

void DvdMenuInitializeVisitor::VisitStepDialog(DvdMenuStepDialog& dialog)
{
    RECT rects[AbstractDvdMenuRectBuilder::kStepControlCount];
    m_builder->GetStepDialogControlRects(rects);
    for (int i = 0; i < AbstractDvdMenuRectBuilder::kStepControlCount; ++i) {
        MoveControl(dialog.GetDlgItem(static_cast<int>(kDvdMenuStepControlIds[i])), rects[i]);
    }
    // The casts give both indicators one type, which the braced list needs.
    for (CStatic* indicator : {static_cast<CStatic*>(&dialog.GetDvdIndicator()), static_cast<CStatic*>(&dialog.GetHddIndicator())}) {
        // A style can be changed only on an existing window. SS_BITMAP makes the control show a
        // picture, and SS_CENTERIMAGE centres it.
        if (indicator->m_hWnd) indicator->ModifyStyle(0, SS_BITMAP | SS_CENTERIMAGE);
    }
    dialog.GetDvdIndicator().SetState(0);
    dialog.GetHddIndicator().SetState(0);
}

void DvdMenuInitializeVisitor::VisitTitleMenuTaskList(DvdMenuEditTitleMenuTasklistView& list)
{
    // The lists get their windows through their hosts, so one whose host was not created is passed
    // over.
    if (list.m_hWnd) list.Arrange(true);
}

void DvdMenuInitializeVisitor::VisitMovieMenuTaskList(DvdMenuEditMovieMenuTasklistView& list)
{
    if (list.m_hWnd) list.Arrange(true);
}

void DvdMenuInitializeVisitor::VisitStillMenuTaskList(DvdMenuEditStillMenuTasklistView& list)
{
    if (list.m_hWnd) list.Arrange(true);
}

void DvdMenuModeChangeVisitor::VisitView(DvdMenuView& view)
{
    RECT whole;
    m_builder->GetViewRect(whole);
    // Changes the size alone, 1018 by 610 in the normal layout; position, stacking order and
    // activation stay as they are.
    view.SetWindowPos(nullptr, 0, 0, whole.right - whole.left, whole.bottom - whole.top,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT panels[AbstractDvdMenuRectBuilder::kPanelCount];
    m_builder->GetPanelRects(panels);
    MoveControl(&view.GetEditDialog(), panels[AbstractDvdMenuRectBuilder::kEditDialog]);
    MoveControl(&view.GetStepDialog(), panels[AbstractDvdMenuRectBuilder::kStepDialog]);
}

void DvdMenuToolTipVisitor::VisitEditDialog(DvdMenuEditDialog& dialog)
{
    if (!dialog.m_hWnd) return;
    CToolTip& tips = dialog.GetToolTipCtrl();
    // The tip window is made on the first visit and reused afterwards.
    if (!tips.m_hWnd) tips.Create(&dialog, 0);
    for (const auto& tool : kEditTips) {
        // A tool whose control is not in the dialog is skipped instead of registering a null
        // window.
        if (CWnd* control = dialog.GetDlgItem(static_cast<int>(tool.control))) tips.AddTool(control, tool.tip);
    }
}

void DvdMenuToolTipVisitor::VisitStepDialog(DvdMenuStepDialog& dialog)
{
    if (!dialog.m_hWnd) return;
    CToolTip& tips = dialog.GetToolTipCtrl();
    if (!tips.m_hWnd) tips.Create(&dialog, 0);
    if (dialog.GetWriterButton().m_hWnd) tips.AddTool(&dialog.GetWriterButton(), kWriterTip);
}

// ------------------------------------------------------------- step dialog

BEGIN_MESSAGE_MAP(DvdMenuStepDialog, StepPanelDialog)
ON_BN_CLICKED(DvdMenuStepDialog::kWriterButton, OnWriterButton)
END_MESSAGE_MAP()

DvdMenuStepDialog::DvdMenuStepDialog()
    : StepPanelDialog(kTemplate, {kHdd, kDvd, kWriterButton, kUsageText, MenuScreenIds::kDiskUsageFormat, kTimer})
{
}

void DvdMenuStepDialog::Activate(bool on)
{
    // Refreshing right after the timer starts keeps the user from looking at an old figure until
    // the first tick.
    EnableTimer(on);
    if (on) UpdateDiskUsage();
}

void DvdMenuStepDialog::OnWriterButton()
{
    // Posted, not sent, so this click handler has returned before the frame acts on the request to
    // change screens.
    if (CWnd* main = MainWindow()) main->PostMessage(WM_VARNIS_DVD_WRITER_VIEW, 0, 0);
}

bool DvdMenuStepDialog::GetFrameRects(StepPanelFrameRects& frames) const
{
    // Without a builder there are no rectangles to give, and false says so. The view sets one in
    // its constructor and again in SetLayoutMode.
    if (!m_builder) return false;
    RECT rects[AbstractDvdMenuRectBuilder::kStepFrameCount];
    m_builder->GetStepDialogFrameRects(rects);
    frames = {rects[AbstractDvdMenuRectBuilder::kLeftEdge], rects[AbstractDvdMenuRectBuilder::kBottomEdge],
              rects[AbstractDvdMenuRectBuilder::kLine]};
    return true;
}

// -------------------------------------------------------------- task lists

BEGIN_MESSAGE_MAP(DvdMenuTasklistView, TaskListArrangementView)
END_MESSAGE_MAP()

DvdMenuTasklistView::DvdMenuTasklistView(UINT templateId, UINT captionId, std::vector<Button> buttons,
                                         UINT titleCaption, UINT helpContext, DvdMenuFacade* facade)
    : TaskListArrangementView(templateId, 2, captionId), m_buttons(std::move(buttons)),
      m_titleCaption(titleCaption), m_helpContext(helpContext), m_facade(facade)
{
    // Builds m_controls in step with m_buttons: entry i of one belongs to entry i of the other,
    // and CreateButtons and GetButton rely on that. Neither vector may be sorted or shortened
    // alone.
    for (const Button& button : m_buttons) {
        m_controls.push_back(button.action == Button::kHelp ? static_cast<TaskListButton*>(new TaskListHelpButton)
                                                            : new TaskListExecutableButton);
    }
}

DvdMenuTasklistView::~DvdMenuTasklistView()
{
    // The list owns its button objects, which were made with new in the constructor.
    for (TaskListButton* control : m_controls) delete control;
}

void DvdMenuTasklistView::CreateButtons()
{
    if (!m_hWnd) return;
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        // Buttons that already have a window are skipped, so calling this again adds nothing
        // twice. A button whose id is missing from the template fails to subclass and is not
        // added.
        if (!m_controls[i]->m_hWnd && m_controls[i]->SubclassDlgItem(static_cast<int>(m_buttons[i].id), this)) {
            AddControl(m_controls[i]);
        }
    }
}

TaskListButton* DvdMenuTasklistView::GetButton(UINT id)
{
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        if (m_buttons[i].id == id) return m_controls[i];
    }
    // Null means this list has no such button: the title list, for example, has no 1186.
    return nullptr;
}

CWnd* DvdMenuTasklistView::View()
{
    // Two steps up, because the list sits in its host dialog and createHost makes the view the
    // host's parent.
    CWnd* host = GetParent();
    return host != nullptr ? host->GetParent() : nullptr;
}

BOOL DvdMenuTasklistView::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // The high word holds the notification and the low word the control id. Clicks are matched
    // against m_buttons, so a new button needs a table row and no message map entry. In the title
    // list, 1181 leads to kEditTitle.
    if (HIWORD(wParam) == BN_CLICKED) {
        for (const Button& button : m_buttons) {
            if (button.id == LOWORD(wParam)) {
                Act(button.action);
                return TRUE;
            }
        }
    }
    return TaskListArrangementView::OnCommand(wParam, lParam);
}

void DvdMenuTasklistView::Act(Button::Action action)
{
    CWnd* view = View();
    // Help is handled before the view is tested, as it goes through the main window and works
    // without one.
    if (action == Button::kHelp) {
        ShowHtmlHelp(MainWindow() ? MainWindow()->m_hWnd : nullptr, kHelpContextCommand, m_helpContext);
        return;
    }
    if (view == nullptr || !view->m_hWnd) return;
    // Comes before the title test because the super-chapter settings do not depend on a title
    // glyph.
    if (action == Button::kSuperChapter) {
        view->PostMessage(WM_VARNIS_MENU_SET_SUPER_CHAPTER, 0, 0);
        return;
    }
    // Texts and fonts need a selected menu.
    ILGlyphEffectText* title = m_facade != nullptr ? m_facade->GetMenuTitleGlyph() : nullptr;
    if (title == nullptr) return;
    switch (action) {
    case Button::kEditTitle:
        // The glyph travels in wParam and the caption's id in lParam; the title list passes 0 as
        // its caption, the other two kMovieMenuTitleCaption.
        view->PostMessage(WM_VARNIS_MENU_SET_TEXT_STRING, reinterpret_cast<WPARAM>(title), m_titleCaption);
        break;
    // The 1 or 0 in wParam tells OnSetTextProperty whether the title or the button page was asked
    // for.
    case Button::kTitleFont: view->PostMessage(WM_VARNIS_MENU_SET_TEXT_PROPERTY, 1, 0); break;
    case Button::kButtonFont: view->PostMessage(WM_VARNIS_MENU_SET_TEXT_PROPERTY, 0, 0); break;
    default: break;
    }
}

// Uses 1181 and 1184 for the title text and font where the other two lists use 1180 and 1182, and
// offers no super-chapter button.
DvdMenuEditTitleMenuTasklistView::DvdMenuEditTitleMenuTasklistView(DvdMenuFacade* facade)
    : DvdMenuTasklistView(MenuScreenIds::kTitleTaskTemplate, MenuScreenIds::kTitleTaskCaption,
                          {{1181, Button::kEditTitle}, {1184, Button::kTitleFont}, {1183, Button::kButtonFont},
                           {1185, Button::kHelp}},
                          0, 1041, facade)
{
}

DvdMenuEditMovieMenuTasklistView::DvdMenuEditMovieMenuTasklistView(DvdMenuFacade* facade)
    : DvdMenuTasklistView(MenuScreenIds::kMovieTaskTemplate, MenuScreenIds::kMovieTaskCaption,
                          {{1180, Button::kEditTitle}, {1182, Button::kTitleFont}, {1183, Button::kButtonFont},
                           {1185, Button::kHelp}, {1186, Button::kSuperChapter}},
                          MenuScreenIds::kMovieMenuTitleCaption, 1042, facade)
{
}

// One list serves the three still groups, 2 to 4; it differs from the movie list in its template,
// caption and help context.
DvdMenuEditStillMenuTasklistView::DvdMenuEditStillMenuTasklistView(DvdMenuFacade* facade)
    : DvdMenuTasklistView(MenuScreenIds::kStillTaskTemplate, MenuScreenIds::kStillTaskCaption,
                          {{1180, Button::kEditTitle}, {1182, Button::kTitleFont}, {1183, Button::kButtonFont},
                           {1185, Button::kHelp}, {1186, Button::kSuperChapter}},
                          MenuScreenIds::kMovieMenuTitleCaption, 1043, facade)
{
}

// -------------------------------------------------------------------- view

BEGIN_MESSAGE_MAP(DvdMenuView, WriteStepView)
ON_REGISTERED_MESSAGE(WM_VARNIS_SELECT_TITLE_MENU, OnSelectTitleMenu)
ON_REGISTERED_MESSAGE(WM_VARNIS_SELECT_MOVIE_MENU, OnSelectMovieMenu)
ON_REGISTERED_MESSAGE(WM_VARNIS_SELECT_STILL_MENU, OnSelectStillMenu)
ON_REGISTERED_MESSAGE(WM_VARNIS_CREATE_DVD_MENU, OnCreateDvdMenu)
ON_REGISTERED_MESSAGE(WM_VARNIS_SELECT_NEXT_MENU, OnSelectNextMenu)
ON_REGISTERED_MESSAGE(WM_VARNIS_SELECT_PREVIOUS_MENU, OnSelectPreviousMenu)
ON_REGISTERED_MESSAGE(WM_VARNIS_MENU_SET_TEXT_STRING, OnSetTextString)
ON_REGISTERED_MESSAGE(WM_VARNIS_MENU_SET_TEXT_PROPERTY, OnSetTextProperty)
ON_REGISTERED_MESSAGE(WM_VARNIS_MENU_SET_BGM, OnSetBgm)
ON_REGISTERED_MESSAGE(WM_VARNIS_MENU_SET_THEME, OnSetTheme)
ON_REGISTERED_MESSAGE(WM_VARNIS_MENU_SET_SUPER_CHAPTER, OnSetSuperChapter)
ON_REGISTERED_MESSAGE(WM_VARNIS_SETTING_SLIDESHOW, OnSettingSlideShow)
ON_REGISTERED_MESSAGE(WM_VARNIS_WRITER_MENU_PREVIW_START, OnPreviewStart)
ON_REGISTERED_MESSAGE(WM_VARNIS_WRITER_MENU_EDIT_START, OnWriteStart)
ON_MESSAGE(kRefreshTextFrames, OnRefreshTextFrames)
END_MESSAGE_MAP()

DvdMenuView::DvdMenuView(ILHubward* hub)
    : WriteStepView(ShellIds::kDvdMenuView, kTitleText, hub), m_adapter(m_facade), m_builder(&m_normal), m_editDialog(&m_facade), m_movieList(new DvdMenuEditMovieMenuTasklistView(&m_facade)),
      m_stillList(new DvdMenuEditStillMenuTasklistView(&m_facade)),
      m_titleList(new DvdMenuEditTitleMenuTasklistView(&m_facade)), m_movieHost(m_movieList, 2, 0, nullptr),
      m_stillHost(m_stillList, 2, 0, nullptr), m_titleHost(m_titleList, 2, 0, nullptr)
{
    // Both dialogs must use the same builder as the view, or their contents would be laid out for
    // a different panel size.
    m_editDialog.SetRectBuilder(m_builder);
    m_stepDialog.SetRectBuilder(m_builder);
    m_editDialog.GetMenuWindow().SetFacade(&m_facade);
    // Registered last, once the dialogs are set up, since a notification may arrive from then on.
    m_facade.addObserver(this);
}

DvdMenuView::~DvdMenuView()
{
    // Leaves the observer list before anything is freed, so no notification reaches a
    // half-destroyed view.
    m_facade.deleteObserver(this);
    FreeUnshownTaskList(m_movieHost, m_movieList);
    FreeUnshownTaskList(m_stillHost, m_stillList);
    FreeUnshownTaskList(m_titleHost, m_titleList);
}

void DvdMenuView::SetLayoutMode(int mode)
{
    // Modes other than 0 and 1 keep the current builder, which is then handed out again.
    if (mode == 0) {
        m_builder = &m_normal;
    } else if (mode == 1) {
        m_builder = &m_compact;
    }
    m_editDialog.SetRectBuilder(m_builder);
    m_stepDialog.SetRectBuilder(m_builder);
}

void DvdMenuView::Accept(AbstractDvdMenuVisitor& visitor)
{
    // The order matters for the initialize visitor: VisitView creates the windows that the visits
    // below work on.
    visitor.VisitView(*this);
    visitor.VisitEditDialog(m_editDialog);
    if (m_movieList) visitor.VisitMovieMenuTaskList(*m_movieList);
    if (m_stillList) visitor.VisitStillMenuTaskList(*m_stillList);
    if (m_titleList) visitor.VisitTitleMenuTaskList(*m_titleList);
    visitor.VisitStepDialog(m_stepDialog);
}

void DvdMenuView::ActivateStep(bool active)
{
    if (!active) {
        // Leaving the screen stops the disk timer and nothing else; menus and selection stay for
        // the next visit.
        m_stepDialog.EnableTimer(false);
        return;
    }
    m_stepDialog.Activate(true);
    MenuWindow& menu = m_editDialog.GetMenuWindow();
    const SIZE size = m_facade.GetResolutionSize();
    // The size goes in before the canvas is made, so that a new canvas can match the disc's
    // resolution.
    menu.SetDvdSize(size.cx, size.cy);
    if (menu.NeedsCanvas()) menu.CreateCanvas();
    // A wParam of 0 asks for a refresh of buttons and selection without generating the menus
    // again.
    if (m_hWnd) PostMessage(WM_VARNIS_CREATE_DVD_MENU, 0, 0);
}

void DvdMenuView::OnMenuProduced(LAuthorlyCommandResult& produced)
{
    // The menu window is this window's thread's. The reports raised
    // elsewhere (the menu creation's progress, on the conversion and
    // menu-video threads) name no menu: their frame refresh is posted.
    if (::GetWindowThreadProcessId(m_hWnd, nullptr) != ::GetCurrentThreadId()) {
        PostMessage(kRefreshTextFrames, 0, 0);
        return;
    }
    MenuWindow& menu = m_editDialog.GetMenuWindow();
    // Drawing the menu walks its glyphs, which a tape-format run's
    // end may be walking on its own thread.
    ModelHold model(ModelOf(m_facade));
    // A report with no glyph, or with one that is not a menu, keeps the menu on show and renews
    // just the text frames.
    if (auto* shown = dynamic_cast<ILGlyphMenu*>(produced.glyph)) menu.SetMenu(shown);
    menu.SetTextRects(m_facade.GetMenuTextRectsListInformation());
}

LRESULT DvdMenuView::OnRefreshTextFrames(WPARAM, LPARAM)
{
    try {
        // A hidden screen has no frames to renew, so the posted message is dropped.
        if (::IsWindowVisible(m_hWnd))
            m_editDialog.GetMenuWindow().SetTextRects(m_facade.GetMenuTextRectsListInformation());
    } catch (...) {
        // As the direct refresh: a failing producer leaves the frames as they are.
    }
    return 0;
}

int DvdMenuView::GetSelectedGroup() const
{
    // The panel's group, which may differ from the producer's until SelectGroupEntry has run.
    return m_editDialog.GetSelectedGroup();
}

void DvdMenuView::SelectGroupEntry(int group, int entry)
{
    // Here group is a button index from 0 to 4, while entry is a position in the producer's set.
    // The panel's group is set first because UpdateGroupTools and ShowGroupTaskList read it.
    if (m_editDialog.m_hWnd) m_editDialog.SetMenuGroup(group);
    const ILMenuGroupInformationSet& groups = m_facade.GetMenuGroupInformationSet();
    // Comes before UpdatePageButtons, which reads the page index and count of the group selected
    // here. An entry outside the set leaves the producer's selection as it was.
    if (entry >= 0 && entry < groups.GetCount()) m_facade.SelectMenuGroup(groups.GetAt(entry));
    UpdateGroupTools();
    UpdatePageButtons();
    ShowGroupTaskList();
}

void DvdMenuView::SelectTitleMenu() { SelectGroupEntry(0, 0); }
void DvdMenuView::SelectMovieMenu() { SelectGroupEntry(1, 1); }

void DvdMenuView::SelectStillMenu(int type)
{
    // Accepts the three still types alone; SelectRememberedGroup also counts on this to ignore
    // unknown types.
    if (type < 2 || type > 4) return;
    const ILMenuGroupInformationSet& groups = m_facade.GetMenuGroupInformationSet();
    // Whether the movie group holds entry 1 affects where the still groups sit, so the rule that
    // turns a type into an entry is told.
    const bool movie = groups.GetCount() > 1 && groups.GetAt(1).GetType() == 1;
    SelectGroupEntry(type, MenuScreenRules::StillGroupEntry(type, movie));
}

void DvdMenuView::SelectRememberedGroup()
{
    // The producer's selection outlasts a refresh, and this brings the panel back in line with it.
    const int type = m_facade.GetSelectedMenuGroupType();
    if (type == 0) {
        SelectTitleMenu();
    } else if (type == 1) {
        SelectMovieMenu();
    } else {
        SelectStillMenu(type);
    }
}

LRESULT DvdMenuView::OnSelectTitleMenu(WPARAM, LPARAM)
{
    SelectTitleMenu();
    return 0;
}

LRESULT DvdMenuView::OnSelectMovieMenu(WPARAM, LPARAM)
{
    SelectMovieMenu();
    return 0;
}

LRESULT DvdMenuView::OnSelectStillMenu(WPARAM type, LPARAM)
{
    // Here wParam is the group type, 2 to 4, not an entry in the set.
    SelectStillMenu(static_cast<int>(type));
    return 0;
}

void DvdMenuView::ReportMenuFailure()
{
    // The screen stays as it was, on the group the producer remembers.
    MenuScreenBoxes::Show(MenuScreenBoxes::Kind::Error, kMenuGenerationFailed, this);
    // The refresh asks the producer again and may fail as well. Callers are already in a catch
    // block of a message handler, so a second exception must end here.
    try {
        UpdateGroupButtons();
        SelectRememberedGroup();
    } catch (...) {
    }
}

LRESULT DvdMenuView::OnCreateDvdMenu(WPARAM generate, LPARAM)
{
    try {
        // Only a wParam of 1 generates; other values refresh the screen. A false answer is turned
        // into an exception so that it takes the same path as a throwing producer.
        if (generate == 1 && !m_facade.GenerateMenu(m_facade.GetContentTitle())) {
            throw std::runtime_error("GenerateDvdTheme failed.");
        }
        UpdateGroupButtons();
        UpdatePageButtons();
        UpdateGroupTools();
        ShowGroupTaskList();
        // Selecting the group repeats the page, tool and list updates for the right group. The
        // calls above still count when the remembered type is outside 0 to 4, as SelectStillMenu
        // then returns early.
        SelectRememberedGroup();
    } catch (...) {
        ReportMenuFailure();
    }
    return 0;
}

void DvdMenuView::UpdateGroupButtons()
{
    if (!m_editDialog.m_hWnd) return;
    std::vector<int> types;
    const ILMenuGroupInformationSet& groups = m_facade.GetMenuGroupInformationSet();
    // The types are collected in entry order, and the rule derives the state of the buttons from
    // them.
    for (int i = 0; i < groups.GetCount(); ++i) types.push_back(groups.GetAt(i).GetType());
    const MenuScreenRules::GroupButtons state = MenuScreenRules::GroupButtonsOf(types);
    CWnd& still1 = m_editDialog.GetGroupButton(2);
    std::u16string text = WindowText(&still1);
    // Any old number is removed before a new one is added, so repeated refreshes do not pile up:
    // "Still 1" becomes "Still" and then, if still numbered, "Still 1" again.
    const std::size_t numbered = text.find(u" 1");
    if (numbered != std::u16string::npos) text.erase(numbered, 2);
    if (state.firstStillNumbered) text += u" 1";
    SetTextIfChanged(&still1, text);
    // The title group can be chosen whatever the set contains.
    m_editDialog.GetGroupButton(0).EnableWindow(TRUE);
    m_editDialog.GetGroupButton(1).EnableWindow(state.movieEnabled);
    still1.EnableWindow(state.firstStillEnabled);
    // The second and third still buttons are hidden when not needed, whereas the movie and first
    // still buttons stay visible and are greyed. Hidden ones are disabled as well.
    m_editDialog.GetGroupButton(3).ShowWindow(state.secondStillShown ? SW_SHOW : SW_HIDE);
    m_editDialog.GetGroupButton(3).EnableWindow(state.secondStillShown);
    m_editDialog.GetGroupButton(4).ShowWindow(state.thirdStillShown ? SW_SHOW : SW_HIDE);
    m_editDialog.GetGroupButton(4).EnableWindow(state.thirdStillShown);
}

void DvdMenuView::UpdatePageButtons()
{
    if (!m_editDialog.m_hWnd) return;
    const MenuScreenRules::PageButtons state =
        MenuScreenRules::PageButtonsOf(m_facade.GetPageIndex(), m_facade.GetPageCount());
    // Touches a button only when its state really changes, which saves needless repainting.
    // Comparing with FALSE turns the BOOL into a bool first.
    auto setEnabled = [](CWnd& button, bool on) {
        if (button.m_hWnd && (button.IsWindowEnabled() != FALSE) != on) button.EnableWindow(on);
    };
    setEnabled(m_editDialog.GetPreviousButton(), state.previousEnabled);
    setEnabled(m_editDialog.GetNextButton(), state.nextEnabled);
    CString page;
    page.Format(u"%d / %d", state.shownIndex, state.shownCount);
    SetTextIfChanged(m_editDialog.GetDlgItem(MenuPanelDialog::kPageText), page.Str());
}

void DvdMenuView::UpdateGroupTools()
{
    if (!m_editDialog.m_hWnd) return;
    RectButton& superChapters = m_editDialog.GetSettingButton(DvdMenuEditDialog::kSuperChapter);
    // Super chapters belong to movie and still groups, so the button goes away on the title menu.
    superChapters.ShowWindow(m_editDialog.GetSelectedGroup() == 0 ? SW_HIDE : SW_SHOW);
    // Depends on the disc's content, not on the selected group.
    m_editDialog.GetSettingButton(DvdMenuEditDialog::kSlideShow).EnableWindow(m_facade.HasSlideShowContent());
}

void DvdMenuView::ShowGroupTaskList()
{
    const int group = m_editDialog.GetSelectedGroup();
    const struct {
        TaskListTemplateDialog* host;
        // Groups 2, 3 and 4 share the still list, so exactly one host is shown for a group from 0
        // to 4.
        bool shown;
    } hosts[] = {{&m_titleHost, group == 0}, {&m_movieHost, group == 1}, {&m_stillHost, group >= 2}};
    for (const auto& h : hosts) {
        if (h.host->m_hWnd) h.host->ShowWindow(h.shown ? SW_SHOW : SW_HIDE);
    }
}

LRESULT DvdMenuView::OnSelectNextMenu(WPARAM, LPARAM)
{
    const int index = m_facade.GetPageIndex();
    // Page indices start at 0. With three pages, index 2 gives 3 < 3, so the last page stays put,
    // and an empty group does nothing either.
    if (index + 1 < m_facade.GetPageCount()) {
        m_facade.SelectMenu(index + 1);
        UpdatePageButtons();
    }
    return 0;
}

LRESULT DvdMenuView::OnSelectPreviousMenu(WPARAM, LPARAM)
{
    const int index = m_facade.GetPageIndex();
    // On the first page there is nothing before it, and the message is ignored.
    if (index != 0) {
        m_facade.SelectMenu(index - 1);
        UpdatePageButtons();
    }
    return 0;
}

INT_PTR DvdMenuView::RunModal(VarnisDialog& dialog)
{
    // When a hook is set, it stands in for the modal loop, and its answer is treated as the
    // dialog's result.
    return m_modalHook ? m_modalHook(dialog) : dialog.DoModal();
}

LRESULT DvdMenuView::OnSetTextString(WPARAM glyph, LPARAM caption)
{
    auto* text = reinterpret_cast<ILGlyphEffectText*>(glyph);
    if (text == nullptr) return 0;
    const std::u16string old = text->GetText().GetString();
    // Empty means cancelled, which differs from an empty string: a title cleared with OK is still
    // passed on.
    std::optional<std::u16string> entered;
    // Has its own hook because the entered text must come back, not just a result code.
    if (m_textInputHook) {
        entered = m_textInputHook(old, static_cast<UINT>(caption));
    } else {
        TextInputDialog input(CString(old), static_cast<UINT>(caption), this);
        if (input.DoModal() == IDOK) entered = input.GetText().Str();
    }
    // Unchanged text is not sent, sparing the producer a needless update.
    if (entered && *entered != old) m_facade.SetTextStringData(text, LString(*entered));
    return 0;
}

LRESULT DvdMenuView::OnSetTextProperty(WPARAM titlePage, LPARAM)
{
    ILTextPropertyInformation& title = m_facade.GetMenuTitleProperty();
    ILTextPropertyInformation& button = m_facade.GetMenuButtonCaptionProperty();
    // The flags tell the dialog whether the title menu is selected and whether to open on the
    // title page.
    FontFormControlDialog dialog(GetSelectedGroup() == 0, titlePage == 1, title, button, &m_adapter, this);
    // The values go back to the producer on OK alone. The title call names no glyph by passing
    // null.
    if (RunModal(dialog) == IDOK) {
        m_facade.SetMenuTitleProperty(nullptr, title);
        m_facade.SetMenuButtonProperty(button);
    }
    return 0;
}

LRESULT DvdMenuView::OnSetBgm(WPARAM, LPARAM)
{
    SettingBGMDialog dialog(&m_adapter, this);
    // The result is not looked at: the view has nothing to store or refresh afterwards.
    RunModal(dialog);
    return 0;
}

LRESULT DvdMenuView::OnSetTheme(WPARAM, LPARAM)
{
    ThemeSelectDialog dialog(&m_adapter, this);
    // A new theme needs the menus generated again, hence 1. The message is handled after this
    // function has returned and the dialog is gone.
    if (RunModal(dialog) == IDOK) PostMessage(WM_VARNIS_CREATE_DVD_MENU, 1, 0);
    return 0;
}

LRESULT DvdMenuView::OnSettingSlideShow(WPARAM, LPARAM)
{
    SettingSlideShowDialog dialog(m_facade.GetSlideShowInformation(),
                                  [this](ILSlideShowInformation&) { m_facade.ReflectSlideShowInformation(); }, this);
    RunModal(dialog);
    return 0;
}

LRESULT DvdMenuView::OnSetSuperChapter(WPARAM, LPARAM)
{
    // Taken from the producer, not the panel, since its group is the one being edited. For the
    // title menu, type 0, nothing happens.
    const int type = m_facade.GetSelectedMenuGroupType();
    try {
        if (type == 1) {
            SettingMovieSuperChapterDialog dialog(&m_adapter, this);
            if (RunModal(dialog) != IDOK) return 0;
            // The window lets go of its menu before the rebuild replaces it, or it could draw
            // glyphs that no longer exist. Selecting the group afterwards brings up the new menu.
            m_editDialog.GetMenuWindow().SetMenu(nullptr);
            m_facade.ReflectCutInformationSet();
            SelectMovieMenu();
        } else if (type >= 2 && type <= 4) {
            // The dialog counts still groups from 0, so types 2, 3 and 4 become 0, 1 and 2.
            SettingStillSuperChapterDialog dialog(&m_adapter, type - 2, this);
            if (RunModal(dialog) != IDOK) return 0;
            m_editDialog.GetMenuWindow().SetMenu(nullptr);
            m_facade.ReflectStillInformationSet();
            SelectStillMenu(type);
        }
    } catch (...) {
        // A failed rebuild arrives as the facade's exception; the user is told and the remembered
        // group is selected again.
        ReportMenuFailure();
    }
    return 0;
}

// ------------------------------------------------------------ registration

bool RegisterDvdMenuScreen()
{
    // Ties the view to its three visitors by type, so a new visitor with the same role has to be
    // named here.
    StepViewEntry entry =
        MakeStepViewEntry<DvdMenuView, DvdMenuInitializeVisitor, DvdMenuToolTipVisitor, DvdMenuModeChangeVisitor>();
    StepViewTable::Register(ShellIds::kDvdMenuView, std::move(entry));
    return true;
}

} // namespace Varnis
