/*
 * Holds the still import screen together: one view owns the title, the browse, edit and step
 * panels and the task list, and keeps them in line with the project through the facade. Activation
 * makes the view an observer; a change notice is posted back to the view, whose handler refills
 * the tray and then sets the buttons that depend on the stills. Files to import arrive as a
 * message carrying a list, which the view takes over and passes to a modal dialog. SetLayoutMode
 * chooses the rectangle builder shared by the panels, and painting that needs rectangles copes
 * with having none.
 */
#include "StillImportView.h"

#include <memory>

#include "VarnisShell/AppHelpers.h"
#include "Keelform/ILGlyphStillList.h"
#include "Keelform/ModelHold.h"
#include "Photarch/LStillListCommandResult.h"
#include "ShellIds.h"
#include "StillEditRules.h"
#include "StillEditView.h"
#include "StillProcessDialogs.h"
#include "VarnisApp.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/KitHost.h"
#include "WidgetKit/OffscreenDC.h"
#include "WidgetKit/RegisteredMessages.h"

namespace Varnis {

namespace {

constexpr COLORREF kFace = RGB(245, 245, 247);

int LayoutMode()
{
    // The kit's own layout mode stands in when there is no application object.
    return ShellApp() ? ShellApp()->GetLayoutMode() : ::KitLayoutMode();
}

void PostToMain(UINT message, WPARAM wParam)
{
    // The message is posted, not sent, so the main window acts on it after the current handler has
    // returned. With no main window the request is dropped.
    if (CWnd* main = AfxGetMainWnd()) main->PostMessage(message, wParam, 0);
}

void DrawNine(CDC* dc, const RECT& rect, const UINT (&ids)[9])
{
    // The ids must be listed in the order DrawNinePartBitmap expects its nine parts; the same
    // bitmap may fill several places.
    CBitmap* parts[9];
    for (int i = 0; i < 9; ++i) parts[i] = BitmapFactory::GetBitmap(ids[i]);
    DrawNinePartBitmap(dc, rect, parts);
}

} // namespace

// ---------------------------------------------------------------------------
// The edit panel.

BEGIN_MESSAGE_MAP(StillImportEditDialog, CDialog)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

StillImportEditDialog::StillImportEditDialog(CWnd* parent)
    : CDialog(151, parent), m_tray(new StillChapterTray(StillChapterTray::kStillImport))
{
}

StillImportEditDialog::~StillImportEditDialog()
{
    // The window goes before the object, because a window still alive would send its messages to a
    // deleted tray. Without this the base class would destroy the child window only after the
    // delete.
    if (m_tray->m_hWnd) m_tray->DestroyWindow();
    delete m_tray;
}

void StillImportEditDialog::Initialize(const AbstractStillImportRectBuilder& builder)
{
    RECT tray{};
    builder.GetTrayRect(tray);
    // The handle test makes a second call harmless: the tray is created once. OnInitialUpdate is
    // called by hand because the tray sits in a dialog, and there is no frame window to trigger
    // it.
    if (!m_tray->m_hWnd && m_tray->Create(nullptr, u"StillImportChapterTray",
                                          WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_TABSTOP, tray, this, 1070))
        m_tray->OnInitialUpdate();
}

void StillImportEditDialog::OnPaint()
{
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    OffscreenDC buffer(&paint, client.Width(), client.Height());
    // If the off-screen buffer could not be made, drawing goes straight to the window, and the
    // copy at the end is left out.
    CDC* dc = buffer.Ready() ? buffer.dc() : &paint;
    static constexpr UINT kBackground[9] = {289, 288, 290, 279, 279, 279, 279, 279, 279};
    static constexpr UINT kTrayFrame[9] = {234, 233, 235, 231, 279, 232, 229, 228, 230};
    dc->FillSolidRect(&client, kFace);
    DrawNine(dc, client, kBackground);
    // The tray frame needs a layout. Before a builder is set only the panel background is painted.
    if (m_builder) {
        RECT frame{};
        m_builder->GetTrayFrameRect(frame);
        DrawNine(dc, frame, kTrayFrame);
    }
    if (buffer.Ready()) buffer.CopyTo(&paint, 0, 0);
}

// ---------------------------------------------------------------------------
// The step panel.

BEGIN_MESSAGE_MAP(StillImportStepDialog, ScreenStepDialog)
    ON_BN_CLICKED(1031, OnBackToPrevious)
END_MESSAGE_MAP()

StillImportStepDialog::StillImportStepDialog(AbstractStillFacade& facade, CWnd* parent)
    : ScreenStepDialog(141, 1004, &WM_VARNIS_START_VIEW, parent), m_facade(facade)
{
    WatchWorkFolder();
    for (UINT id : {305u, 304u, 279u, 303u, 302u}) BitmapFactory::GetBitmap(id);
}

void StillImportStepDialog::SetRectBuilder(const AbstractStillImportRectBuilder* builder)
{
    m_builder = builder;
    // The callback reads m_builder when it is called, not now, so it follows a later change of
    // layout. It answers false without a builder and leaves the rectangles untouched. It holds
    // this panel's pointer, so it must not be called after the panel is gone.
    SetPaintRects([this](std::array<RECT, 3>& rects) {
        if (!m_builder) return false;
        RECT r[3];
        m_builder->GetStepPaintRects(r);
        for (std::size_t i = 0; i < 3; ++i) rects[i] = r[i];
        return true;
    });
}

void StillImportStepDialog::OnBackToPrevious()
{
    // Going back depends on the project: to the video capturing screen when a movie title is to be
    // created, otherwise to the start screen.
    PostToMain(m_facade.ShouldCreateMovieTitle() ? WM_VARNIS_VIDEO_CAPTURING_VIEW : WM_VARNIS_START_VIEW, 0);
}

// ---------------------------------------------------------------------------
// The task list.

BEGIN_MESSAGE_MAP(StillImportStillTasklistView, TaskListArrangementView)
    ON_BN_CLICKED(kHelpButton, OnHelpButton)
END_MESSAGE_MAP()

StillImportStillTasklistView::StillImportStillTasklistView() : TaskListArrangementView(kTemplate, 2, kCaption) { }

void StillImportStillTasklistView::CreateButtons()
{
    // A control can be subclassed by one object only once, so a button that already has its window
    // is skipped and the call may be repeated.
    if (m_hWnd && !m_help.m_hWnd) m_help.SubclassDlgItem(kHelpButton, this);
}

void StillImportStillTasklistView::OnHelpButton()
{
    CWnd* main = AfxGetMainWnd();
    ShowHtmlHelp(main ? main->m_hWnd : nullptr, 15 /* HH_HELP_CONTEXT */, 1021);
}

// ---------------------------------------------------------------------------
// The view.

IMPLEMENT_DYNAMIC(StillImportView, AbstractView)

BEGIN_MESSAGE_MAP(StillImportView, AbstractView)
    ON_WM_ERASEBKGND()
    ON_WM_DESTROY()
    ON_WM_SHOWWINDOW()
    ON_MESSAGE(WM_NCPAINT, OnNcPaintMessage)
    ON_REGISTERED_MESSAGE(WM_VARNIS_STILL_IMPORT_UPDATE, OnUpdate)
    ON_REGISTERED_MESSAGE(WM_VARNIS_STILL_IMPORT_ADD_NEW_STILL, OnAddNewStill)
    ON_REGISTERED_MESSAGE(WM_VARNIS_CALCULATE_DVD_CAPACITY, OnCalculateDvdCapacity)
END_MESSAGE_MAP()

StillImportView::StillImportView(ILHubward* hub)
    : AbstractView(ShellIds::kStillImportView), m_title(true), m_facade(hub), m_browseDialog(this),
      m_editDialog(this), m_taskList(new StillImportStillTasklistView), m_taskListHost(m_taskList, 2, 0, nullptr),
      m_stepDialog(m_facade, this)
{
    for (UINT id : {466u, 300u, 301u, 299u, 812u, 813u, 814u}) BitmapFactory::GetBitmap(id);
}

StillImportView::~StillImportView()
{
    // The view stops observing before its members are destroyed, so the facade cannot notify a
    // half-destroyed object. OnDestroy does the same, but a view that never had a window does not
    // pass through it.
    m_facade.deleteObserver(this);
    FreeUnshownTaskList(m_taskListHost, m_taskList);
}

void StillImportView::OnInitialUpdate()
{
    AbstractView::OnInitialUpdate();
    SetStepTitleFont(*this, m_title, 1046, m_titleFont, LayoutMode() == 1);
    m_accelerator = LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(128));
}

void StillImportView::SetLayoutMode(int mode)
{
    // Modes other than 0 and 1 keep the builder in use. This only hands out the rectangles; moving
    // the windows is the work of the visitors.
    if (mode == 0) m_builder = &m_normalBuilder;
    if (mode == 1) m_builder = &m_compactBuilder;
    m_browseDialog.SetRectBuilder(m_builder);
    m_editDialog.SetRectBuilder(m_builder);
    m_stepDialog.SetRectBuilder(m_builder);
}

void StillImportView::Accept(AbstractStillImportVisitor& visitor)
{
    // The view comes first because the initialise visitor creates the panel windows there, and the
    // visits that follow need those windows.
    visitor.VisitView(*this);
    visitor.VisitBrowseDialog(m_browseDialog);
    visitor.VisitEditDialog(m_editDialog);
    visitor.VisitStepDialog(m_stepDialog);
    // The task list is visited only once its host has a window.
    if (m_taskListHost.m_hWnd && m_taskList) visitor.VisitTaskList(*m_taskList);
}

void StillImportView::ActivateStep(bool active)
{
    // Being active is not enough: the flag also needs a window that is visible at this moment, and
    // update posts nothing while it is false.
    m_shown = active && m_hWnd && ::IsWindowVisible(m_hWnd);
    if (active) {
        // Observing starts before the tray is filled, so the tray shows the current stills and
        // later changes are reported. Deactivation below undoes the observing and the disk watch.
        m_facade.addObserver(this);
        UpdateStillTray();
        m_stepDialog.WatchDiskSpace(true);
        m_browseDialog.Activate(true);
        return;
    }
    m_facade.deleteObserver(this);
    m_stepDialog.WatchDiskSpace(false);
}

// The refresh is posted to the view itself, so it runs after the notifying call has returned and
// not in the middle of the change.
void StillImportView::update(SKObservable*, void*)
{
    // A hidden screen drops the news: activation refreshes the tray anyway.
    if (m_shown) ::PostMessageW(m_hWnd, WM_VARNIS_STILL_IMPORT_UPDATE, 0, 0);
}

void StillImportView::UpdateStillTray()
{
    ++m_trayRefreshes;
    // The hold lasts to the end of the method, so it spans both the filling of the tray and the
    // reading of the list in UpdateStepEnables.
    ModelHold model(ModelOf(m_facade));
    if (StillChapterTray* tray = m_editDialog.GetChapterTray(); tray && tray->m_hWnd)
        tray->SetStillList(m_facade.GetStillList());
    UpdateStepEnables();
}

void StillImportView::UpdateStepEnables()
{
    ILGlyphStillList* list = m_facade.GetStillList();
    // A missing list counts like an empty one and turns still editing off.
    PostToMain(WM_VARNIS_ENABLE_STILL_EDIT, list && list->GetChildCount() != 0 ? 1 : 0);
    const bool allowed =
        m_facade.WillCreateMovieTitle() || m_facade.WillCreateStillTitle() || m_facade.WillCreateSlideShow();
    CWnd& next = m_stepDialog.GetNextButton();
    // IsWindowEnabled may return any non-zero value, so it is made a plain bool before the
    // comparison. When the button already matches, nothing is done; the DVD writer message
    // therefore goes out only on a change, not at every refresh of the tray.
    if (!next.m_hWnd || (next.IsWindowEnabled() != FALSE) == allowed) return;
    next.EnableWindow(allowed);
    PostToMain(WM_VARNIS_ENABLE_DVD_WRITER, allowed ? 1 : 0);
}

LRESULT StillImportView::OnUpdate(WPARAM, LPARAM)
{
    UpdateStillTray();
    return 0;
}

LRESULT StillImportView::OnAddNewStill(WPARAM files, LPARAM)
{
    // The message carries ownership of the list. Taking it into a unique_ptr at once frees it on
    // every way out; the sender must not use or delete it after posting.
    std::unique_ptr<LFileList> list(reinterpret_cast<LFileList*>(files));
    if (!list) return 0;
    {
        // The dialog is given the list that the pointer owns, so the inner block ends the dialog's
        // life before the list is freed.
        StillImportProcessDialog dialog(m_facade, *list, this);
        StillEditView::RunModal(dialog);
    }
    list.reset();
    PostToMain(WM_VARNIS_ENABLE_STILL_EDIT, 1);
    return 0;
}

LRESULT StillImportView::OnCalculateDvdCapacity(WPARAM, LPARAM)
{
    const unsigned long capacity = m_facade.GetDiscCapacity();
    // EstimateFitsDisc fills in the used amount through its argument. Its return value is not
    // needed, since the indicator's level is worked out from used and capacity.
    unsigned long used = 0;
    m_facade.EstimateFitsDisc(used);
    m_stepDialog.GetDvdIndicator().SetState(static_cast<int>(StillEdit::CapacityLevel(used, capacity)));
    return 0;
}

BOOL StillImportView::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // Project commands are offered first, by the low word that holds the command id; only those
    // not taken reach the base class.
    if (SendProjectCommand(LOWORD(wParam))) return TRUE;
    return AbstractView::OnCommand(wParam, lParam);
}

BOOL StillImportView::OnEraseBkgnd(CDC* dc)
{
    // Without a builder both bars stay empty rectangles. They are drawn after the background,
    // which would otherwise cover them.
    RECT bars[2]{};
    if (m_builder) m_builder->GetViewBars(bars);
    m_chrome.PaintBackground(*this, dc, RECT{});
    DrawVerticalThreePartBitmap(dc, bars[0], BitmapFactory::GetBitmap(812), BitmapFactory::GetBitmap(813),
                                BitmapFactory::GetBitmap(814));
    DrawHorizontalThreePartBitmap(dc, bars[1], BitmapFactory::GetBitmap(300), BitmapFactory::GetBitmap(301),
                                  BitmapFactory::GetBitmap(299));
    return FALSE;
}

LRESULT StillImportView::OnNcPaintMessage(WPARAM, LPARAM)
{
    // The frame is drawn here in full and the message is not passed on, so the standard window
    // border does not appear.
    m_chrome.PaintFrame(*this, m_stepDialog);
    return 0;
}

void StillImportView::OnShowWindow(BOOL show, UINT)
{
    // Keeps the flag in line when the view is shown or hidden without a call to ActivateStep.
    // Default then passes the same message on for its normal handling.
    m_shown = show != FALSE;
    Default();
}

void StillImportView::OnDestroy()
{
    // The flag is cleared first, so a late notice no longer posts to a window that is going away.
    m_shown = false;
    m_facade.deleteObserver(this);
    AbstractView::OnDestroy();
}

void RegisterStillImportScreen()
{
    StepViewEntry entry = MakeStepViewEntry<StillImportView, StillImportInitializeVisitor, StillImportToolTipVisitor,
                                            StillImportModeChangeVisitor>();
    // The table deals in AbstractView, so the callback casts down. That holds because the entry is
    // registered under this view's own id and creates this type.
    entry.refreshProject = [](AbstractView& view) { static_cast<StillImportView&>(view).UpdateStillTray(); };
    StepViewTable::Register(ShellIds::kStillImportView, std::move(entry));
}

} // namespace Varnis
