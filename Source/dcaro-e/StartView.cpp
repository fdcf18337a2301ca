/*
 * Runs the start screen: it lays out the four panels and turns the choices made in them into
 * project settings. Visitors create, place and re-place the windows with rectangles from the
 * current builder; Accept visits the view first, since that visit makes the dialogs the later ones
 * reach into. The dialogs then report choices as registered messages. Their handlers store the
 * value through the facade first and then post to the main window, because whether the writer step
 * is enabled is read back from the facade. The view keeps a builder pointer, copied into its
 * dialogs, and a flag for the first activation.
 */
#include "StartView.h"

#include "VarnisShell/AppHelpers.h"
#include "FrameSteps.h"
#include "ShellIds.h"
#include "ShellServices.h"
#include "Stylestead/ILThemeCategory.h"
#include "Utility/Exceptions.h"
#include "Utility/LUnique.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/OffscreenDC.h"
#include "WidgetKit/RegisteredMessages.h"

namespace Varnis {

namespace {

constexpr UINT kThemeDialogTemplate = 144;
constexpr UINT kContentDialogTemplate = 136;
constexpr UINT kStepDialogTemplate = 146;
constexpr UINT kTaskListTemplate = 145;
constexpr UINT kTaskListCaption = 30001;
constexpr UINT kDiskUsageText = 30000;
constexpr UINT kNextToolTip = 40100;
constexpr UINT kTitleText = 1025;
constexpr UINT kNextButton = 1040;
constexpr UINT kHddIndicator = 1096;
constexpr UINT kDvdIndicator = 1097;
constexpr UINT kUsageText = 1117;
constexpr UINT kOpenProjectButton = 1167;
constexpr UINT_PTR kDiskTimer = 1001;

// A window that has not been created is skipped, so a layout can be applied whichever panels exist
// at the time.
void Move(CWnd& window, const RECT& rect)
{
    if (window.m_hWnd) window.MoveWindow(CRect(rect), TRUE);
}

// An id the dialog does not have is skipped, so a control can be missing from the template without
// stopping the rest of the layout.
void MoveItem(CWnd& dialog, UINT id, const RECT& rect)
{
    if (CWnd* item = dialog.GetDlgItem(static_cast<int>(id))) item->MoveWindow(CRect(rect), TRUE);
}

CWnd* MainWindow() { return AfxGetMainWnd(); }

} // namespace

// ---------------------------------------------------------------- visitors

void StartInitializeVisitor::VisitView(StartView& view)
{
    StartPanelRects panels;
    m_builder->GetPanelRects(panels);
    Move(view.GetTitleText(), panels.title);
    StartThemeDialog& theme = view.GetThemeDialog();
    // Each dialog is created, then moved, then shown, so it comes up at its place in the layout
    // rather than where its template puts it.
    theme.Create(kThemeDialogTemplate, &view);
    Move(theme, panels.themeDialog);
    theme.ShowWindow(SW_SHOW);
    StartContentDialog& content = view.GetContentDialog();
    content.Create(kContentDialogTemplate, &view);
    Move(content, panels.contentDialog);
    content.ShowWindow(SW_SHOW);
    StartStepDialog& step = view.GetStepDialog();
    step.Create(kStepDialogTemplate, &view);
    Move(step, panels.stepDialog);
    step.ShowWindow(SW_SHOW);
    TaskListTemplateDialog& host = view.GetTaskListHost();
    host.Create(&view);
    Move(host, panels.taskListHost);
    if (StartTaskListView* list = view.GetTaskListView()) {
        // This has to follow the host's Create: CreateButtons does nothing while the list has no
        // window, and the open button must be attached before it is added as a control.
        list->CreateButtons();
        list->AddControl(&list->GetOpenButton());
    }
    host.ShowWindow(SW_SHOW);
}

void StartInitializeVisitor::VisitThemeDialog(StartThemeDialog& dialog)
{
    StartThemeControlRects rects;
    m_builder->GetThemeDialogControlRects(rects);
    MoveItem(dialog, 1027, rects.titleLabel);
    MoveItem(dialog, 1024, rects.titleBox);
    MoveItem(dialog, 1028, rects.preview);
    MoveItem(dialog, 1026, rects.categoryLabel);
    // The box's rectangle includes its open list; this windowing layer keeps
    // a combo box the height it was made with, so only the top row moves.
    if (CWnd* box = dialog.GetDlgItem(1025)) {
        CRect now;
        box->GetWindowRect(&now);
        RECT row = rects.categoryBox;
        // Keeps the height the box has now and takes only the other three sides from the builder:
        // with a top of 100 and a current height of 24, the bottom becomes 124 however tall the
        // builder's rectangle is.
        row.bottom = row.top + now.Height();
        box->MoveWindow(CRect(row), TRUE);
    }
    MoveItem(dialog, 1085, rects.muteBox);
    // The samples are a scroll view made here at their final rectangle, so there is no control to
    // move as there is for the others.
    dialog.CreateSamples(rects.samples);
}

void StartInitializeVisitor::VisitContentDialog(StartContentDialog& dialog)
{
    StartContentControlRects rects;
    m_builder->GetContentDialogControlRects(rects);
    MoveItem(dialog, 1022, rects.heading);
    MoveItem(dialog, 1017, rects.movieBox);
    MoveItem(dialog, 1018, rects.high);
    MoveItem(dialog, 1019, rects.normal);
    MoveItem(dialog, 1020, rects.longTime);
    MoveItem(dialog, 1021, rects.stillBox);
    MoveItem(dialog, 1374, rects.album);
    MoveItem(dialog, 1375, rects.slideShow);
    MoveItem(dialog, 1376, rects.both);
}

void StartInitializeVisitor::VisitStepDialog(StartStepDialog& dialog)
{
    StartStepControlRects rects;
    m_builder->GetStepDialogControlRects(rects);
    Move(dialog.GetNextButton(), rects.next);
    // The casts give both indicators one common pointer type, which the braced list needs.
    // SS_BITMAP makes a static control show a picture instead of text, and SS_CENTERIMAGE centres
    // it in the rectangle.
    for (CStatic* indicator : {static_cast<CStatic*>(&dialog.GetDvdIndicator()), static_cast<CStatic*>(&dialog.GetHddIndicator())}) {
        if (!indicator->m_hWnd) continue;
        indicator->ModifyStyle(0, SS_BITMAP | SS_CENTERIMAGE);
    }
    Move(dialog.GetDvdIndicator(), rects.dvdIndicator);
    // State 0 is only the starting picture; OnCalculateDvdCapacity replaces it once the disc's use
    // has been worked out.
    dialog.GetDvdIndicator().SetState(0);
    Move(dialog.GetHddIndicator(), rects.hddIndicator);
    dialog.GetHddIndicator().SetState(0);
    MoveItem(dialog, 1115, rects.label1115);
    MoveItem(dialog, 1116, rects.label1116);
    MoveItem(dialog, kUsageText, rects.usageText);
}

void StartInitializeVisitor::VisitTaskList(StartTaskListView& view)
{
    if (view.m_hWnd) view.Arrange(true);
}

// A mode change resizes the view and moves its four panels. This visitor's other visits are empty,
// so the controls inside the theme, content and step dialogs are not moved here.
void StartModeChangeVisitor::VisitView(StartView& view)
{
    RECT whole;
    m_builder->GetViewRect(whole);
    // SWP_NOMOVE makes the 0, 0 position meaningless: only the width and height are applied,
    // without changing the stacking order or the active window.
    view.SetWindowPos(nullptr, 0, 0, whole.right - whole.left, whole.bottom - whole.top,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    StartPanelRects panels;
    m_builder->GetPanelRects(panels);
    Move(view.GetThemeDialog(), panels.themeDialog);
    Move(view.GetContentDialog(), panels.contentDialog);
    Move(view.GetStepDialog(), panels.stepDialog);
    // The panel follows inside its host.
    Move(view.GetTaskListHost(), panels.taskListHost);
    if (StartTaskListView* list = view.GetTaskListView(); list && list->m_hWnd) list->Arrange(true);
}

void StartToolTipVisitor::VisitThemeDialog(StartThemeDialog& dialog)
{
    // The check on the handle lets the visitor come again without creating a second tooltip
    // window.
    if (!dialog.GetToolTipCtrl().m_hWnd) dialog.GetToolTipCtrl().Create(&dialog, 0);
}

void StartToolTipVisitor::VisitStepDialog(StartStepDialog& dialog)
{
    CToolTip& tips = dialog.GetToolTipCtrl();
    // The tooltip window must exist before the button can be added to it.
    if (!tips.m_hWnd) tips.Create(&dialog, 0);
    if (dialog.GetNextButton().m_hWnd) tips.AddTool(&dialog.GetNextButton(), kNextToolTip);
}

// ------------------------------------------------------------- step dialog

BEGIN_MESSAGE_MAP(StartStepDialog, StepPanelDialog)
    ON_BN_CLICKED(kNextButton, OnNext)
END_MESSAGE_MAP()

StartStepDialog::StartStepDialog()
    : StepPanelDialog(kStepDialogTemplate,
                      {kHddIndicator, kDvdIndicator, kNextButton, kUsageText, kDiskUsageText, kDiskTimer})
{
}

// The wish is not remembered: a call made before the button has a window is lost, and the button
// keeps the state it was created with.
void StartStepDialog::EnableNextButton(bool on)
{
    if (GetNextButton().m_hWnd) GetNextButton().EnableWindow(on);
}

void StartStepDialog::OnNext()
{
    CWnd* main = MainWindow();
    if (!main) return;
    // The next step depends on the frame: video capturing if it offers capture, still import
    // otherwise. The message is posted, so this click handler returns before the main window
    // changes views.
    const bool capture = FrameOffersCapture(main);
    main->PostMessage(capture ? WM_VARNIS_VIDEO_CAPTURING_VIEW : WM_VARNIS_STILL_IMPORT_VIEW, 0, 0);
}

// Returns false and leaves the output untouched while no builder is set.
bool StartStepDialog::GetFrameRects(StepPanelFrameRects& frames) const
{
    if (!m_builder) return false;
    StartStepFrameRects rects;
    m_builder->GetStepDialogFrameRects(rects);
    // The values are matched by position, so their order here must follow the fields of
    // StepPanelFrameRects.
    frames = {rects.leftStrip, rects.bottomStrip, rects.line};
    return true;
}

// --------------------------------------------------------------- task list

BEGIN_MESSAGE_MAP(StartTaskListView, TaskListArrangementView)
    ON_BN_CLICKED(kOpenProjectButton, OnOpenProject)
END_MESSAGE_MAP()

StartTaskListView::StartTaskListView() : TaskListArrangementView(kTaskListTemplate, 2, kTaskListCaption) { }

void StartTaskListView::CreateButtons()
{
    // Attaches to the button the template already made. The second test keeps a repeated call from
    // subclassing the same control twice.
    if (m_hWnd && !m_open.m_hWnd) m_open.SubclassDlgItem(kOpenProjectButton, this);
}

void StartTaskListView::OnOpenProject()
{
    if (CWnd* main = MainWindow()) main->PostMessage(WM_VARNIS_PROJECT_OPEN, 0, 0);
}

// -------------------------------------------------------------------- view

BEGIN_MESSAGE_MAP(StartView, StepScreenView)
    ON_REGISTERED_MESSAGE(WM_VARNIS_THEME_CATEGORY_CHANGE, OnThemeCategoryChange)
    ON_REGISTERED_MESSAGE(WM_VARNIS_THEME_SELECT, OnThemeSelect)
    ON_REGISTERED_MESSAGE(WM_VARNIS_ENABLE_VIDEO_CAPTURING, OnEnableVideoCapturing)
    ON_REGISTERED_MESSAGE(WM_VARNIS_ENABLE_STILL_IMPORT, OnEnableStillImport)
    ON_REGISTERED_MESSAGE(WM_VARNIS_SET_CREATE_STILL, OnSetCreateStill)
    ON_REGISTERED_MESSAGE(WM_VARNIS_SET_CREATE_ALBUM, OnSetCreateAlbum)
    ON_REGISTERED_MESSAGE(WM_VARNIS_SET_CREATE_SLIDESHOW, OnSetCreateSlideShow)
    ON_REGISTERED_MESSAGE(WM_VARNIS_SET_MOVIE_QUALITY, OnSetMovieQuality)
    ON_REGISTERED_MESSAGE(WM_VARNIS_SET_CONTENT_TITLE, OnSetContentTitle)
    ON_REGISTERED_MESSAGE(WM_VARNIS_CALCULATE_DVD_CAPACITY, OnCalculateDvdCapacity)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

StartView::StartView(ILHubward* hub)
    : StepScreenView(ShellIds::kStartView, kTitleText), m_facade(hub), m_builder(&m_normal),
      m_themeDialog(&m_facade), m_contentDialog(&m_facade), m_taskList(new StartTaskListView),
      m_taskListHost(m_taskList, 0, 0, nullptr)
{
    // m_builder was given the address of m_normal before that member was constructed, which is
    // fine for a bare address; the builder is handed on here, when all members exist.
    m_themeDialog.SetRectBuilder(m_builder);
    m_contentDialog.SetRectBuilder(m_builder);
    m_stepDialog.SetRectBuilder(m_builder);
}

StartView::~StartView()
{
    // The panel was made with new in the constructor and is held as a plain pointer. The
    // destructor's body runs before the members go, so the host is still whole when it is passed
    // here.
    FreeUnshownTaskList(m_taskListHost, m_taskList);
}

// Mode 0 picks the normal layout and 1 the compact one; another value keeps the current builder.
// The three dialogs hold their own copies of the pointer, so each must be told, or it would go on
// measuring with the old layout. No window moves here; that is the work of StartModeChangeVisitor.
void StartView::SetLayoutMode(int mode)
{
    if (mode == 0) m_builder = &m_normal;
    else if (mode == 1) m_builder = &m_compact;
    m_themeDialog.SetRectBuilder(m_builder);
    m_contentDialog.SetRectBuilder(m_builder);
    m_stepDialog.SetRectBuilder(m_builder);
}

void StartView::Accept(AbstractStartVisitor& visitor)
{
    // The view's visit must stay first: during initialization it creates the dialogs whose
    // controls the following visits look up.
    visitor.VisitView(*this);
    visitor.VisitThemeDialog(m_themeDialog);
    visitor.VisitContentDialog(m_contentDialog);
    visitor.VisitStepDialog(m_stepDialog);
    if (m_taskList) visitor.VisitTaskList(*m_taskList);
}

void StartView::ActivateStep(bool active)
{
    if (!active) {
        // Leaving the step also uses up the first activation. Activate, leave, activate posts the
        // project initialization once; a view that is told to leave before it was ever activated
        // does not post it at all.
        m_firstActivation = false;
        m_themeDialog.GetPreview().StopAndRelease();
        StopThemeMusic();
    }
    if (m_themeDialog.m_hWnd) m_themeDialog.ActivateStep(active);
    if (m_contentDialog.m_hWnd) m_contentDialog.ActivateStep(active);
    m_stepDialog.ActivateStep(active);
    if (active && m_firstActivation) {
        m_firstActivation = false;
        // Posted rather than sent, so this activation is complete before the main window starts on
        // the project.
        PostToMain(WM_VARNIS_INIT_PROJECT, 0, 0);
    }
}

void StartView::RefreshThemePreview()
{
    if (m_themeDialog.m_hWnd) m_themeDialog.ShowActiveTheme();
}

void StartView::RefreshProject()
{
    if (m_contentDialog.m_hWnd) m_contentDialog.Refresh();
    if (m_themeDialog.m_hWnd) m_themeDialog.Refresh();
}

void StartView::CommitContentTitle()
{
    // Goes to the facade directly instead of through a posted message, so the title has been
    // handed over when the caller continues. Without a dialog window the stored title is left as
    // it is.
    if (m_themeDialog.m_hWnd) m_facade.SetContentTitle(m_themeDialog.GetContentTitle());
}

// Without a main window the message is dropped. That suits the plain numbers passed by the callers
// here, but a pointer whose receiver must free it would leak.
void StartView::PostToMain(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (CWnd* main = MainWindow()) main->PostMessage(message, wParam, lParam);
}

void StartView::UpdateWriterStep()
{
    // One kind of content is enough: with no movie and no stills but a slide show, the main window
    // gets 1. The answers come from the facade, so a handler must store its change before calling
    // this.
    const bool enable =
        m_facade.WillCreateMovieTitle() || m_facade.WillCreateStillTitle() || m_facade.WillCreateSlideShow();
    PostToMain(WM_VARNIS_ENABLE_DVD_WRITER, enable ? 1 : 0, 0);
}

LRESULT StartView::OnThemeCategoryChange(WPARAM index, LPARAM)
{
    unsigned category = static_cast<unsigned>(index);
    try {
        m_facade.SetActiveThemeCategoryIndex(category);
    } catch (const ArrayIndexOutOfBoundsException&) {
        m_facade.SetActiveThemeCategoryIndex(0);
        // The local index follows the fallback, so the category looked up, shown and saved below
        // is the one that was really made active.
        category = 0;
    }
    ILThemeCategory* active = m_facade.GetThemeCategoryObservable(category);
    // SelectTheme reads the active category back from the facade, so the category has to be set
    // before this call. Starting at theme 0 also saves a theme index that belongs to the new
    // category.
    SelectTheme(0);
    if (StartThemeSamples* samples = m_themeDialog.GetSamples()) samples->SetCategory(active);
    SaveThemeDword(kThemeChoiceKey, kSelectedCategoryValue, category);
    return 0;
}

LRESULT StartView::OnThemeSelect(WPARAM index, LPARAM)
{
    SelectTheme(index);
    return 0;
}

// Serves both a press on a sample and a change of category. An index the category rejects becomes
// 0: asking for theme 12 of 5 shows and saves theme 0. If 0 is rejected too, it returns before
// showing or saving anything.
void StartView::SelectTheme(WPARAM index)
{
    ILThemeCategory* category = m_facade.GetThemeCategoryObservable(m_facade.GetActiveThemeCategoryIndex());
    if (!category) return;
    unsigned theme = static_cast<unsigned>(index);
    try {
        category->SetActiveThemeIndex(theme);
    } catch (const ArrayIndexOutOfBoundsException&) {
        theme = 0;
        try {
            category->SetActiveThemeIndex(0);
        } catch (const ArrayIndexOutOfBoundsException&) {
            // A category without themes: nothing to show.
            return;
        }
    }
    // The index was accepted above, so it names a theme of this category. The choice is saved even
    // when there is no dialog window to show it.
    if (m_themeDialog.m_hWnd) m_themeDialog.ShowTheme(*category->GetTheme(theme));
    SaveThemeDword(kThemeChoiceKey, kSelectedThemeValue, theme);
}

// Receives the message from its own screen and passes the same message on to the main window. The
// two parameters are independent: the first says whether a movie is made, the second whether the
// next button is usable. Only the value 1 counts as on.
LRESULT StartView::OnEnableVideoCapturing(WPARAM movie, LPARAM enableNext)
{
    m_facade.SetShouldCreateMovieTitle(movie == 1);
    PostToMain(WM_VARNIS_ENABLE_VIDEO_CAPTURING, movie, 0);
    UpdateWriterStep();
    m_stepDialog.EnableNextButton(enableNext == 1);
    return 0;
}

// Unlike the movie handler this stores nothing; the photo, album and slide show settings arrive in
// messages of their own, handled below.
LRESULT StartView::OnEnableStillImport(WPARAM still, LPARAM enableNext)
{
    PostToMain(WM_VARNIS_ENABLE_STILL_IMPORT, still, 0);
    UpdateWriterStep();
    m_stepDialog.EnableNextButton(enableNext == 1);
    return 0;
}

LRESULT StartView::OnSetCreateStill(WPARAM on, LPARAM)
{
    m_facade.SetShouldUsePhotoContent(on == 1);
    UpdateWriterStep();
    return 0;
}

LRESULT StartView::OnSetCreateAlbum(WPARAM on, LPARAM)
{
    m_facade.SetShouldCreateStillTitle(on == 1);
    UpdateWriterStep();
    return 0;
}

LRESULT StartView::OnSetCreateSlideShow(WPARAM on, LPARAM)
{
    m_facade.SetShouldCreateSlideShow(on == 1);
    UpdateWriterStep();
    return 0;
}

LRESULT StartView::OnSetMovieQuality(WPARAM quality, LPARAM)
{
    // WPARAM is unsigned, so this one test admits just 0, 1 and 2; a posted -1 arrives as a huge
    // number and is ignored.
    if (quality <= 2) m_facade.SetMovieQuality(static_cast<int>(quality));
    return 0;
}

LRESULT StartView::OnSetContentTitle(WPARAM title, LPARAM)
{
    // The message carries ownership of a string made with new. Taking it into the unique_ptr first
    // frees it on every way out, even if the facade throws; a null pointer is ignored.
    std::unique_ptr<LString> text(reinterpret_cast<LString*>(title));
    if (text) m_facade.SetContentTitle(*text);
    return 0;
}

void StartView::OnDestroy()
{
    // A title the theme dialog posted just before the view went is never
    // handled: its string is still the view's to free.
    MSG pending;
    // The filter takes only title messages for this window, and the loop empties the queue because
    // several may be waiting. It must run while the window handle is still valid, before the
    // window's destruction is finished.
    while (::PeekMessageW(&pending, m_hWnd, WM_VARNIS_SET_CONTENT_TITLE, WM_VARNIS_SET_CONTENT_TITLE, PM_REMOVE))
        delete reinterpret_cast<LString*>(pending.wParam);
    StepScreenView::OnDestroy();
}

LRESULT StartView::OnCalculateDvdCapacity(WPARAM, LPARAM)
{
    const unsigned long capacity = m_facade.GetDiscCapacity();
    // The facade fills this in by reference; the indicator's state is then derived from the used
    // and total amounts together.
    unsigned long used = 0;
    m_facade.CalculateDvdCapacity(used);
    m_stepDialog.GetDvdIndicator().SetState(DvdIndicatorState(used, capacity));
    return 0;
}

// ------------------------------------------------------------ registration

bool RegisterStartScreen()
{
    StepViewEntry entry = MakeStepViewEntry<StartView, StartInitializeVisitor, StartToolTipVisitor, StartModeChangeVisitor>();
    // The casts in these three callbacks are unchecked. They hold only while the entry is
    // registered for StartView, so that the view passed in is really one of this class.
    entry.refreshThemePreview = [](AbstractView& view) { static_cast<StartView&>(view).RefreshThemePreview(); };
    entry.refreshProject = [](AbstractView& view) { static_cast<StartView&>(view).RefreshProject(); };
    entry.commitContentTitle = [](AbstractView& view) { static_cast<StartView&>(view).CommitContentTitle(); };
    StepViewTable::Register(ShellIds::kStartView, std::move(entry));
    return true;
}

} // namespace Varnis
