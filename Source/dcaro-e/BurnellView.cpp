/*
 * Builds and runs the DVD-writer screen: a view with an edit panel, a step panel and a task list,
 * placed by visitors that take their rectangles from a layout builder. Activating the step posts a
 * message to the view itself; its handler has the facade generate the menu if asked, then brings
 * the group buttons, page controls and selection into line with the facade. Clicks come back as
 * registered messages, change the facade's selection and refresh the page controls. The facade is
 * the shared state: the view observes it and both panels are given a pointer to it.
 */
#include "BurnellView.h"

#include <stdexcept>

#include "VarnisShell/AppHelpers.h"
#include "Authorly/ILAuthorlyInformation.h"
#include "AuthorlyResults/LAuthorlyCommandResult.h"
#include "Keelform/ILGlyphMenu.h"
#include "Keelform/ModelHold.h"
#include "ShellIds.h"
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

constexpr UINT kTitleText = 1045;
constexpr UINT kDiskUsageText = 30000;
constexpr UINT kMenuGenerationFailed = 20220;
constexpr UINT kStatic1115 = 1115;
constexpr UINT kStatic1116 = 1116;

// Tool tips of the edit dialog's nine tools and the round button.
constexpr struct {
    UINT control;
    UINT tip;
} kEditTips[] = {{1098, 41405}, {1099, 41406}, {1101, 41404}, {1102, 41403}, {1103, 41402},
                 {1111, 41201}, {1112, 41200}, {1113, 41401}, {1114, 41400}};
constexpr UINT kRoundTip = 41300;

CWnd* MainWindow() { return AfxGetMainWnd(); }

void PostToMain(UINT message)
{
    // Posted, so the caller returns before the main window acts on it. Without a main window the
    // request is dropped.
    if (CWnd* main = MainWindow()) main->PostMessage(message, 0, 0);
}

} // namespace

// ---------------------------------------------------------------- visitors

void BurnellInitializeVisitor::VisitView(BurnellView& view)
{
    // Creates the child windows that the later visits of the same pass fill and arrange, which is
    // why Accept calls this visit first. Each child is placed before it is shown, so it does not
    // appear at its template position.
    BurnellPanelRects panels;
    m_builder->GetPanelRects(panels);
    MoveControl(&view.GetTitleText(), panels.title);
    BurnellEditDialog& edit = view.GetEditDialog();
    edit.Create(BurnellEditDialog::kTemplate, &view);
    MoveControl(&edit, panels.editDialog);
    edit.ShowWindow(SW_SHOW);
    BurnellStepDialog& step = view.GetStepDialog();
    step.Create(BurnellStepDialog::kTemplate, &view);
    MoveControl(&step, panels.stepDialog);
    step.ShowWindow(SW_SHOW);
    TaskListTemplateDialog& host = view.GetTaskListHost();
    host.Create(&view);
    MoveControl(&host, panels.taskListHost);
    if (BurnellEditMenuTasklistView* list = view.GetTaskList()) {
        // The help button has to be attached to its window before the list takes it in as a
        // control.
        list->CreateButtons();
        list->AddControl(&list->GetHelpButton());
    }
    host.ShowWindow(SW_SHOW);
}

void BurnellInitializeVisitor::VisitEditDialog(BurnellEditDialog& dialog)
{
    BurnellEditControlRects rects;
    m_builder->GetEditDialogRects(rects);
    // These rectangles are relative to the edit dialog, unlike the panel rectangles, which are
    // relative to the view.
    for (int i = 0; i < 5; ++i) MoveControl(&dialog.GetGroupButton(i), rects.groups[i]);
    MoveControl(&dialog.GetPreviewButton(), rects.preview);
    MoveControl(&dialog.GetWriteButton(), rects.write);
    MoveControl(&dialog.GetPreviousButton(), rects.previous);
    MoveControl(dialog.GetDlgItem(MenuPanelDialog::kPageText), rects.pageText);
    MoveControl(&dialog.GetNextButton(), rects.next);
    MoveControl(&dialog.GetMenuWindow(), rects.menuWindow);
    dialog.SetSelectedGroup(0);
}

void BurnellInitializeVisitor::VisitStepDialog(BurnellStepDialog& dialog)
{
    BurnellStepControlRects rects;
    m_builder->GetStepDialogControlRects(rects);
    MoveControl(&dialog.GetRoundButton(), rects.roundButton);
    // The casts give both indicators one common type for the list. ModifyStyle needs an existing
    // window, hence the test of the handle.
    for (CStatic* indicator : {static_cast<CStatic*>(&dialog.GetDvdIndicator()), static_cast<CStatic*>(&dialog.GetHddIndicator())})
        if (indicator->m_hWnd) indicator->ModifyStyle(0, SS_BITMAP | SS_CENTERIMAGE);
    MoveControl(&dialog.GetDvdIndicator(), rects.dvdIndicator);
    dialog.GetDvdIndicator().SetState(0);
    MoveControl(&dialog.GetHddIndicator(), rects.hddIndicator);
    dialog.GetHddIndicator().SetState(0);
    MoveControl(dialog.GetDlgItem(kStatic1115), rects.static1115);
    MoveControl(dialog.GetDlgItem(kStatic1116), rects.static1116);
    MoveControl(dialog.GetDlgItem(BurnellStepDialog::kUsageText), rects.usageText);
}

void BurnellInitializeVisitor::VisitTaskList(BurnellEditMenuTasklistView& list)
{
    if (list.m_hWnd) list.Arrange(true);
}

void BurnellModeChangeVisitor::VisitView(BurnellView& view)
{
    RECT whole;
    m_builder->GetViewRect(whole);
    // SWP_NOMOVE makes the two zeros meaningless: the view keeps its position and takes just the
    // new size, 1018 by 610 in the normal layout and 794 by 451 in the compact one.
    view.SetWindowPos(nullptr, 0, 0, whole.right - whole.left, whole.bottom - whole.top,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    BurnellPanelRects panels;
    m_builder->GetPanelRects(panels);
    MoveControl(&view.GetEditDialog(), panels.editDialog);
    MoveControl(&view.GetStepDialog(), panels.stepDialog);
}

void BurnellToolTipVisitor::VisitEditDialog(BurnellEditDialog& dialog)
{
    CToolTip& tips = dialog.GetToolTipCtrl();
    if (!dialog.m_hWnd) return;
    // The tool tip window is created on the first visit and reused afterwards. It needs the dialog
    // as its parent, so a dialog without a window is left out above.
    if (!tips.m_hWnd) tips.Create(&dialog, 0);
    for (const auto& tool : kEditTips)
        if (CWnd* control = dialog.GetDlgItem(static_cast<int>(tool.control))) tips.AddTool(control, tool.tip);
}

void BurnellToolTipVisitor::VisitStepDialog(BurnellStepDialog& dialog)
{
    CToolTip& tips = dialog.GetToolTipCtrl();
    if (!dialog.m_hWnd) return;
    if (!tips.m_hWnd) tips.Create(&dialog, 0);
    if (dialog.GetRoundButton().m_hWnd) tips.AddTool(&dialog.GetRoundButton(), kRoundTip);
}

// ------------------------------------------------------------ edit dialogs

BurnellEditDialog::BurnellEditDialog(DvdMenuFacade* facade)
    : MenuPanelDialog(kTemplate, MenuWindow::kViewOnly, facade)
{
}

// The two edit dialogs share one panel class and differ in whether the menu can be edited and in
// the messages their buttons stand for. The pair answered here is the one in BurnellView's message
// map.
UINT BurnellEditDialog::PreviewMessage() const { return WM_VARNIS_WRITER_PREVIW_START; }
UINT BurnellEditDialog::WriteMessage() const { return WM_VARNIS_WRITER_EDIT_START; }

DvdMenuEditDialog::DvdMenuEditDialog(DvdMenuFacade* facade) : MenuPanelDialog(kTemplate, MenuWindow::kEdit, facade) { }

UINT DvdMenuEditDialog::PreviewMessage() const { return WM_VARNIS_WRITER_MENU_PREVIW_START; }
UINT DvdMenuEditDialog::WriteMessage() const { return WM_VARNIS_WRITER_MENU_EDIT_START; }

// An id outside the range from kTheme to kSuperChapter gives the first button, so the index stays
// within the range that OnInitDialog fills.
RectButton& DvdMenuEditDialog::GetSettingButton(UINT id) { return m_settings[id >= kTheme && id <= kSuperChapter ? id - kTheme : 0]; }

BOOL DvdMenuEditDialog::OnInitDialog()
{
    MenuPanelDialog::OnInitDialog();
    // Relies on the setting ids being consecutive: the distance from kTheme is the index into
    // m_settings. An id inserted between them needs a button in the template and a place in the
    // array.
    for (UINT id = kTheme; id <= kSuperChapter; ++id) m_settings[id - kTheme].SubclassDlgItem(static_cast<int>(id), this);
    return TRUE;
}

// False reports that the id is not one of this dialog's own. A new setting button needs a case
// here as well as its place in the id range.
bool DvdMenuEditDialog::OnOwnButton(UINT id)
{
    switch (id) {
    case kTheme: SendToView(WM_VARNIS_MENU_SET_THEME); return true;
    case kMusic: SendToView(WM_VARNIS_MENU_SET_BGM); return true;
    case kTextProperty: SendToView(WM_VARNIS_MENU_SET_TEXT_PROPERTY, 1); return true;
    case kSlideShow: SendToView(WM_VARNIS_SETTING_SLIDESHOW); return true;
    case kSuperChapter: SendToView(WM_VARNIS_MENU_SET_SUPER_CHAPTER); return true;
    default: return false;
    }
}

// ------------------------------------------------------------- step dialog

BEGIN_MESSAGE_MAP(BurnellStepDialog, StepPanelDialog)
    ON_BN_CLICKED(kRoundButton, OnRoundButton)
END_MESSAGE_MAP()

BurnellStepDialog::BurnellStepDialog(DvdMenuFacade* facade)
    : StepPanelDialog(kTemplate, {kHdd, kDvd, kRoundButton, kUsageText, kDiskUsageText, kDiskTimer}), m_facade(facade)
{
}

void BurnellStepDialog::OnRoundButton()
{
    // The condition groups as facade and photo content together, so a missing facade leads to the
    // video capturing screen.
    PostToMain(m_facade && m_facade->ShouldUsePhotoContent() ? WM_VARNIS_STILL_IMPORT_VIEW : WM_VARNIS_VIDEO_CAPTURING_VIEW);
}

bool BurnellStepDialog::GetFrameRects(StepPanelFrameRects& frames) const
{
    // Without a builder the caller's rectangles stay untouched and false tells it so.
    if (!m_builder) return false;
    BurnellStepFrameRects rects;
    m_builder->GetStepDialogFrameRects(rects);
    frames = {rects.leftStrip, rects.bottomStrip, rects.line};
    return true;
}

// --------------------------------------------------------------- task list

BEGIN_MESSAGE_MAP(BurnellEditMenuTasklistView, TaskListArrangementView)
    ON_BN_CLICKED(kHelpButton, OnHelpButton)
END_MESSAGE_MAP()

BurnellEditMenuTasklistView::BurnellEditMenuTasklistView() : TaskListArrangementView(kTemplate, 2, kCaption) { }

void BurnellEditMenuTasklistView::CreateButtons()
{
    // The second test keeps a repeated call from subclassing the button again, which MFC does not
    // allow for an attached window.
    if (m_hWnd && !m_help.m_hWnd) m_help.SubclassDlgItem(kHelpButton, this);
}

void BurnellEditMenuTasklistView::OnHelpButton()
{
    ShowHtmlHelp(MainWindow() ? MainWindow()->m_hWnd : nullptr, 15 /* HH_HELP_CONTEXT */, 1031);
}

// -------------------------------------------------------------------- view

BEGIN_MESSAGE_MAP(BurnellView, WriteStepView)
    ON_REGISTERED_MESSAGE(WM_VARNIS_SELECT_TITLE_MENU, OnSelectTitleMenu)
    ON_REGISTERED_MESSAGE(WM_VARNIS_SELECT_MOVIE_MENU, OnSelectMovieMenu)
    ON_REGISTERED_MESSAGE(WM_VARNIS_SELECT_STILL_MENU, OnSelectStillMenu)
    ON_REGISTERED_MESSAGE(WM_VARNIS_CREATE_DVD_MENU, OnCreateDvdMenu)
    ON_REGISTERED_MESSAGE(WM_VARNIS_SELECT_NEXT_MENU, OnSelectNextMenu)
    ON_REGISTERED_MESSAGE(WM_VARNIS_SELECT_PREVIOUS_MENU, OnSelectPreviousMenu)
    ON_REGISTERED_MESSAGE(WM_VARNIS_WRITER_EDIT_START, OnWriteStart)
    ON_REGISTERED_MESSAGE(WM_VARNIS_WRITER_PREVIW_START, OnPreviewStart)
END_MESSAGE_MAP()

BurnellView::BurnellView(ILHubward* hub)
    : WriteStepView(ShellIds::kWriteView, kTitleText, hub), m_builder(&m_normal),
      m_editDialog(&m_facade), m_stepDialog(&m_facade), m_taskList(new BurnellEditMenuTasklistView),
      m_taskListHost(m_taskList, 0, 0, nullptr)
{
    m_editDialog.SetRectBuilder(m_builder);
    m_stepDialog.SetRectBuilder(m_builder);
    // Matched by deleteObserver in the destructor, which runs before the members are torn down, so
    // the facade cannot notify a view that is already going away.
    m_facade.addObserver(this);
}

BurnellView::~BurnellView()
{
    m_facade.deleteObserver(this);
    FreeUnshownTaskList(m_taskListHost, m_taskList);
}

// A value other than 0 or 1 keeps the current builder. The dialogs hold pointers of their own, so
// they must be given the new one too. No window moves here; BurnellModeChangeVisitor does that
// from the rectangles of its builder.
void BurnellView::SetLayoutMode(int mode)
{
    if (mode == 0) m_builder = &m_normal;
    else if (mode == 1) m_builder = &m_compact;
    m_editDialog.SetRectBuilder(m_builder);
    m_stepDialog.SetRectBuilder(m_builder);
}

void BurnellView::Accept(AbstractBurnellVisitor& visitor)
{
    // The view comes first because an initializing visitor creates the dialogs there, and the
    // visits below need their windows.
    visitor.VisitView(*this);
    visitor.VisitEditDialog(m_editDialog);
    visitor.VisitStepDialog(m_stepDialog);
    if (m_taskList) visitor.VisitTaskList(*m_taskList);
}

void BurnellView::ActivateStep(bool active)
{
    m_stepDialog.ActivateStep(active);
    if (!active) return;
    MenuWindow& preview = m_editDialog.GetMenuWindow();
    const SIZE size = m_facade.GetResolutionSize();
    // The size is set before the canvas is created, so that the canvas can be made for the
    // resolution the facade currently reports.
    preview.SetDvdSize(size.cx, size.cy);
    preview.CreateCanvas();
    // Posted, so the activation finishes before any menu is generated. The flag travels in the
    // message and is then set: if it was false, this activation shows the existing menu, and the
    // next one generates anew unless the flag is cleared again.
    if (m_hWnd) PostMessage(WM_VARNIS_CREATE_DVD_MENU, m_rebuild ? 1 : 0, 0);
    m_rebuild = true;
}

void BurnellView::OnMenuProduced(LAuthorlyCommandResult& produced)
{
    // A result with another kind of glyph, or with none, gives null here and leaves the preview as
    // it is.
    if (auto* menu = dynamic_cast<ILGlyphMenu*>(produced.glyph)) {
        // Must stay in scope until SetMenu returns, so that the model is held while the preview
        // takes the menu.
        ModelHold model(ModelOf(m_facade));
        m_editDialog.GetMenuWindow().SetMenu(menu);
    }
}

// The button index is a fixed place from 0 to 4, while the entry is a position in the facade's
// current set of groups, and the two can differ. An entry outside the set still marks the button
// but leaves the facade's selection alone.
void BurnellView::SelectGroup(int buttonIndex, int entry)
{
    m_editDialog.SetSelectedGroup(buttonIndex);
    const ILMenuGroupInformationSet& groups = m_facade.GetMenuGroupInformationSet();
    if (entry >= 0 && entry < groups.GetCount()) m_facade.SelectMenuGroup(groups.GetAt(entry));
    RefreshPageControls();
}

LRESULT BurnellView::OnSelectTitleMenu(WPARAM, LPARAM)
{
    SelectGroup(0, 0);
    return 0;
}

LRESULT BurnellView::OnSelectMovieMenu(WPARAM, LPARAM)
{
    SelectGroup(1, 1);
    return 0;
}

LRESULT BurnellView::OnSelectStillMenu(WPARAM group, LPARAM)
{
    if (group < 2 || group > 4) return 0;
    const ILMenuGroupInformationSet& groups = m_facade.GetMenuGroupInformationSet();
    const bool movie = groups.GetCount() > 1 && groups.GetAt(1).GetType() == 1;
    // Still groups follow the title and, if there is one, the movie group. Button 3 is therefore
    // entry 3 in a set with a movie group (3 - 1 + 1) and entry 2 in a set without.
    SelectGroup(static_cast<int>(group), static_cast<int>(group) - 1 + (movie ? 1 : 0));
    return 0;
}

LRESULT BurnellView::OnCreateDvdMenu(WPARAM rebuild, LPARAM)
{
    if (rebuild == 1) {
        try {
            // A false return is turned into an exception, so that it ends in the same warning as a
            // standard exception thrown by GenerateMenu itself.
            if (!m_facade.GenerateMenu(m_facade.GetContentTitle())) throw std::runtime_error("GenerateDvdTheme failed.");
        } catch (const std::exception&) {
            // Buttons, pages and selection stay as they were.
            ShowWriteBox(WriteBox{WriteBoxKind::Warning, kMenuGenerationFailed, LoadResourceText(kMenuGenerationFailed), false});
            return 0;
        }
    }
    // The buttons must match the new set of groups before one is selected. The handlers are then
    // called directly, which marks the button for the facade's current group type; a type outside
    // 0 to 4 selects nothing.
    RefreshGroupButtons();
    RefreshPageControls();
    const int type = m_facade.GetSelectedMenuGroupType();
    if (type == 0) OnSelectTitleMenu(0, 0);
    else if (type == 1) OnSelectMovieMenu(0, 0);
    else if (type >= 2 && type <= 4) OnSelectStillMenu(static_cast<WPARAM>(type), 0);
    return 0;
}

void BurnellView::RefreshGroupButtons()
{
    if (!m_editDialog.m_hWnd) return;
    CWnd& movie = m_editDialog.GetGroupButton(1);
    CWnd& still1 = m_editDialog.GetGroupButton(2);
    CWnd& still2 = m_editDialog.GetGroupButton(3);
    CWnd& still3 = m_editDialog.GetGroupButton(4);
    movie.EnableWindow(FALSE);
    still1.EnableWindow(FALSE);
    std::u16string text = WindowText(&still1);
    // Takes off the number that an earlier call may have added. A caption "Photo 1" becomes
    // "Photo" and gets its " 1" back below if a second still group exists; without this step it
    // would grow to "Photo 1 1".
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, u" 1") == 0) text.resize(text.size() - 2);
    still2.ShowWindow(SW_HIDE);
    still3.ShowWindow(SW_HIDE);
    const ILMenuGroupInformationSet& groups = m_facade.GetMenuGroupInformationSet();
    // Starts from everything but the title being disabled or hidden, and turns on what the set
    // contains. The first still button stays visible but disabled without a group, while the
    // second and third are hidden.
    for (int i = 0; i < groups.GetCount(); ++i) {
        switch (groups.GetAt(i).GetType()) {
        case 1: movie.EnableWindow(TRUE); break;
        case 2: still1.EnableWindow(TRUE); break;
        case 3:
            still2.ShowWindow(SW_SHOW);
            still2.EnableWindow(TRUE);
            text += u" 1";
            break;
        case 4:
            still3.ShowWindow(SW_SHOW);
            still3.EnableWindow(TRUE);
            break;
        default: break;
        }
    }
    SetTextIfChanged(&still1, text);
    m_editDialog.GetGroupButton(0).EnableWindow(TRUE);
}

void BurnellView::RefreshPageControls()
{
    if (!m_editDialog.m_hWnd) return;
    const int count = m_facade.GetPageCount();
    const int index = m_facade.GetPageIndex();
    // A button already in the wanted state is left alone, which spares it a needless repaint.
    auto setEnabled = [](CWnd& button, bool on) {
        if (button.m_hWnd && (button.IsWindowEnabled() != FALSE) != on) button.EnableWindow(on);
    };
    setEnabled(m_editDialog.GetPreviousButton(), count > 1 && index != 0);
    // The index counts from 0 and the display from 1. On the last of three pages the index is 2, 2
    // + 1 equals the count, Next is disabled and the text reads "3 / 3". With a single page both
    // buttons are disabled.
    setEnabled(m_editDialog.GetNextButton(), count > 1 && index + 1 != count);
    const std::string page = std::to_string(index + 1) + " / " + std::to_string(count);
    // Widening character by character is enough because the text holds nothing but digits, spaces,
    // a slash and possibly a minus sign.
    SetTextIfChanged(m_editDialog.GetDlgItem(MenuPanelDialog::kPageText), std::u16string(page.begin(), page.end()));
}

LRESULT BurnellView::OnSelectNextMenu(WPARAM, LPARAM)
{
    const int index = m_facade.GetPageIndex();
    // On the last page the request is ignored instead of wrapping round to the first.
    if (index + 1 < m_facade.GetPageCount()) m_facade.SelectMenu(index + 1);
    RefreshPageControls();
    return 0;
}

LRESULT BurnellView::OnSelectPreviousMenu(WPARAM, LPARAM)
{
    const int index = m_facade.GetPageIndex();
    // The first page is the lower end; there the selection stays and just the controls are
    // refreshed.
    if (index > 0) m_facade.SelectMenu(index - 1);
    RefreshPageControls();
    return 0;
}

// ------------------------------------------------------------ registration

bool RegisterWriterScreen()
{
    // The table works with AbstractView, so the functions below cast down without a check. That
    // holds as long as the entry is used with the BurnellView type it is made for.
    StepViewEntry entry =
        MakeStepViewEntry<BurnellView, BurnellInitializeVisitor, BurnellToolTipVisitor, BurnellModeChangeVisitor>();
    entry.hasEnoughWorkFolderSpace = [](AbstractView& view) {
        return static_cast<BurnellView&>(view).GetFacade().HasEnoughWorkFolderSpace();
    };
    entry.startCutConversion = [](AbstractView& view) { static_cast<BurnellView&>(view).GetFacade().StartCutConversion(); };
    entry.isVisited = [](AbstractView& view) { return static_cast<BurnellView&>(view).IsVisited(); };
    entry.setVisited = [](AbstractView& view, bool on) { static_cast<BurnellView&>(view).SetVisited(on); };
    // Registered under the id that BurnellView's constructor passes to its base, so the two must
    // stay the same. The entry is moved from here and must not be used afterwards.
    StepViewTable::Register(ShellIds::kWriteView, std::move(entry));
    return true;
}

} // namespace Varnis
