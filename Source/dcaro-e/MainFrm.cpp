/*
 * Runs the program's main window and moves it between seven step views. A bar button or a
 * registered message reaches a Show...Step method, which checks whether the change is allowed and
 * calls Switch. Switch makes the view on first use through its StepViewTable entry, exchanges it
 * with the old one, rearranges the step bar, then stops or starts the cut conversion. m_step,
 * m_currentView and m_views hold the result, and m_switching keeps a second change out until the
 * first, including its transition, is over. The bar must exist before pairs are collapsed, and the
 * transition must be queued before the views are exchanged.
 */
#include "MainFrm.h"

#include "Hubward/ILHubward.h"
#include "User/Controls.h"
#include "VarnisShell/AppHelpers.h"
#include "BurnellView.h"
#include "DvdMenuView.h"
#include "FrameSteps.h"
#include "ShellBoxes.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitResourceIds.h"
#include "ShellIds.h"
#include "StartView.h"
#include "TapewellView.h"
#include "ShellServices.h"
#include "WidgetKit/RegisteredMessages.h"

namespace Varnis {

using namespace ShellIds;

namespace {

// The step screens this program has, in the step-view table from the start.
[[maybe_unused]] const bool kStartScreenRegistered = RegisterStartScreen();
[[maybe_unused]] const bool kWriterScreenRegistered = RegisterWriterScreen();
[[maybe_unused]] const bool kDvdMenuScreenRegistered = RegisterDvdMenuScreen();
[[maybe_unused]] const bool kCaptureScreenRegistered = RegisterCaptureScreen();

// OnCreate sets this property and OnDestroy removes it, so both have to use the same text.
const char16_t kInstanceProperty[] = u"Global\\069F9F06-939F-4768-BE7F-265E64393E60";
constexpr DWORD kFrameStyle = 0x00CA8000; // caption, system menu, minimise box, title from the document

// View id and bar button of each step, in step order.
constexpr UINT kViewIds[7] = {kStartView,     kCaptureView, kMovieEditView, kStillImportView,
                              kStillEditView, kWriteView,   kDvdMenuView};
// The pairs' buttons: first (upper) and second (lower).
constexpr UINT kPairFirst[3] = {kCaptureButton, kStillImportButton, kWriteButton};
// The index in both pair tables is the pair number PairOf returns: 0 capture and movie edit, 1
// still import and still edit, 2 write and DVD menu. The tables and PairOf have to change
// together.
constexpr UINT kPairSecond[3] = {kMovieEditButton, kStillEditButton, kDvdMenuButton};

// Height of a pair's first button while it stands alone. An expanded pair takes 55 pixels instead,
// split 33 and 22 or 21 and 34.
constexpr int kCollapsedHeight = 38;

} // namespace

// ---- Step-guide bar ------------------------------------------------------------

BOOL StepGuideBar::Create(CFrameWnd* frame)
{
    // A failure here makes the frame's OnCreate return -1, which ends the creation of the window.
    if (!CStepGuideDialogBar::Create(frame, KitIds().stepGuideTemplate, CBRS_TOP, kStepBar)) return FALSE;
    // The height has to be set before RecalcLayout, so that the layout docks the bar with 63
    // pixels and leaves the rest to the view.
    m_sizeDefault.cy = 63;
    frame->RecalcLayout();
    return TRUE;
}

// Maps a command id to one of the six paired buttons. The start, menu and help ids give null, so
// callers have to test the result.
NaviButton2* StepGuideBar::PairButton(UINT id)
{
    switch (id) {
    case kCaptureButton: return &GetCaptureButton();
    case kMovieEditButton: return &GetMovieEditButton();
    case kStillImportButton: return &GetStillImportButton();
    case kStillEditButton: return &GetStillEditButton();
    case kWriteButton: return &GetWriteButton();
    case kDvdMenuButton: return &GetDvdMenuButton();
    default: return nullptr;
    }
}

// The state is recorded first, for whatever id is given, and then passed to the button. The start
// button needs its own branch because PairButton does not know it.
void StepGuideBar::SetHighlighted(UINT id, bool on)
{
    m_highlighted[id] = on;
    if (id == kStartButton)
        GetStartButton().SetHighlighted(on);
    else if (NaviButton2* button = PairButton(id))
        button->SetHighlighted(on);
}

// For an id outside the pairs, such as the start button, the state is recorded but no button
// changes.
void StepGuideBar::SetActive(UINT id, bool on)
{
    m_active[id] = on;
    if (NaviButton2* button = PairButton(id)) button->SetActive(on);
}

// An id that was never set reads as false. Using find instead of the index operator keeps the
// query const and adds no entry to the map.
bool StepGuideBar::IsHighlighted(UINT id) const
{
    auto it = m_highlighted.find(id);
    return it != m_highlighted.end() && it->second;
}

bool StepGuideBar::IsActive(UINT id) const
{
    auto it = m_active.find(id);
    return it != m_active.end() && it->second;
}

// Ids without a case, among them the DVD menu button, are ignored without a report.
void StepGuideBar::SetEnabledFlag(UINT id, bool on)
{
    switch (id) {
    case kStartButton: EnableStart(on); break;
    case kCaptureButton: EnableCapture(on); break;
    case kMovieEditButton: EnableMovieEdit(on); break;
    case kStillImportButton: EnableStillImport(on); break;
    case kStillEditButton: EnableStillEdit(on); break;
    case kWriteButton: EnableWrite(on); break;
    case kMenuButton: EnableMenu(on); break;
    default: break;
    }
}

// ---- Frame ----------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CMainFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_GETMINMAXINFO()
ON_REGISTERED_MESSAGE(WM_VARNIS_START_VIEW, OnStartView)
ON_REGISTERED_MESSAGE(WM_VARNIS_VIDEO_CAPTURING_VIEW, OnCaptureView)
ON_REGISTERED_MESSAGE(WM_VARNIS_MOVIE_EDIT_VIEW, OnMovieEditView)
ON_REGISTERED_MESSAGE(WM_VARNIS_STILL_IMPORT_VIEW, OnStillImportView)
ON_REGISTERED_MESSAGE(WM_VARNIS_STILL_EDIT_VIEW, OnStillEditView)
ON_REGISTERED_MESSAGE(WM_VARNIS_DVD_WRITER_VIEW, OnWriterView)
ON_REGISTERED_MESSAGE(WM_VARNIS_DVD_MENU_VIEW, OnDvdMenuView)
ON_REGISTERED_MESSAGE(WM_VARNIS_ENABLE_START, OnEnableStart)
ON_REGISTERED_MESSAGE(WM_VARNIS_ENABLE_VIDEO_CAPTURING, OnEnableCapture)
ON_REGISTERED_MESSAGE(WM_VARNIS_ENABLE_MOVIE_EDIT, OnEnableMovieEdit)
ON_REGISTERED_MESSAGE(WM_VARNIS_ENABLE_STILL_IMPORT, OnEnableStillImport)
ON_REGISTERED_MESSAGE(WM_VARNIS_ENABLE_STILL_EDIT, OnEnableStillEdit)
ON_REGISTERED_MESSAGE(WM_VARNIS_ENABLE_DVD_WRITER, OnEnableWriter)
ON_REGISTERED_MESSAGE(WM_VARNIS_ENABLE_MENU, OnEnableMenu)
ON_REGISTERED_MESSAGE(WM_VARNIS_DENY_ACCELARATOR, OnDenyAccelerator)
ON_MESSAGE(kRaiseFrameMessage, OnRaise)
ON_MESSAGE(WM_CAPTION_PAINT, OnPaintCaption)
AFX_WM(WM_NCPAINT, AFX_THIS(t)->OnNcPaint(); return 0;)
ON_REGISTERED_MESSAGE(WM_VARNIS_ACCEPT_ACCELARATOR, OnAcceptAccelerator)
ON_COMMAND(kStartButton, OnStartCommand)
ON_COMMAND(kCaptureButton, OnCaptureCommand)
ON_COMMAND(kMovieEditButton, OnMovieEditCommand)
ON_COMMAND(kStillImportButton, OnStillImportCommand)
ON_COMMAND(kStillEditButton, OnStillEditCommand)
ON_COMMAND(kWriteButton, OnWriteCommand)
ON_COMMAND(kDvdMenuButton, OnDvdMenuCommand)
ON_COMMAND(kHelpButton, OnHelp)
// Project commands (MainFrmProject.cpp).
ON_COMMAND(kMenuNew, OnProjectNew)
ON_COMMAND(kCommandNew, OnProjectNew)
ON_COMMAND(kMenuOpen, OnProjectOpen)
ON_COMMAND(kCommandOpen, OnProjectOpen)
ON_COMMAND(kMenuSave, OnProjectSave)
ON_COMMAND(kCommandSave, OnProjectSave)
ON_COMMAND(kMenuSaveAs, OnProjectSaveAs)
ON_REGISTERED_MESSAGE(WM_VARNIS_PROJECT_NEW, OnProjectNewMessage)
ON_REGISTERED_MESSAGE(WM_VARNIS_PROJECT_OPEN, OnProjectOpenMessage)
ON_REGISTERED_MESSAGE(WM_VARNIS_PROJECT_SAVE, OnProjectSaveMessage)
ON_REGISTERED_MESSAGE(WM_VARNIS_INIT_PROJECT, OnInitProject)
ON_REGISTERED_MESSAGE(WM_VARNIS_LOAD_PROJECT_END, OnLoadProjectEnd)
// Frame commands and system events (MainFrmCommands.cpp).
ON_COMMAND(kMenuButton, OnShowMenu)
ON_COMMAND(kMenuSettings, OnSettings)
ON_COMMAND(kMenuHelp, OnHelp)
ON_COMMAND(kCommandHelp, OnHelp)
ON_REGISTERED_MESSAGE(WM_VARNIS_HELP, OnHelpMessage)
ON_COMMAND(kMenuAbout, OnAbout)
ON_COMMAND(kMenuExit, OnExit)
ON_WM_CLOSE()
ON_WM_TIMER()
ON_MESSAGE(WM_QUERYENDSESSION, OnQueryEndSession)
ON_MESSAGE(WM_POWERBROADCAST, OnPowerBroadcast)
ON_MESSAGE(WM_APP + 72, OnSignal)
ON_MESSAGE(kDisplayLostMessage, OnDisplayLost)
ON_REGISTERED_MESSAGE(WM_VARNIS_SEND_VIDEO_CAPSULE, OnSendCapsule)
ON_COMMAND(kMenuLaunchEditor, OnLaunchMovieEditor)
ON_UPDATE_COMMAND_UI(kMenuLaunchEditor, OnUpdateLaunchMovieEditor)
ON_COMMAND(kMenuEditorCommand, OnEditorCommand)
ON_UPDATE_COMMAND_UI(kMenuEditorCommand, OnUpdateMovieEditorCommand)
END_MESSAGE_MAP()

CMainFrame::CMainFrame() : m_facade(ShellHubward())
{
    m_storageGuard.Start();
}

CMainFrame::~CMainFrame() = default;

const char16_t* CMainFrame::WindowClassName()
{
    return kSharedFrameClass;
}

// The caption height is added so that the area below it stays the same whatever the system's
// caption metric. With a caption of 23 pixels, mode 1 gives 800 x 543 and any other mode gives
// 1024 x 702.
CSize CMainFrame::GetFrameSize(int layoutMode)
{
    const int caption = GetSystemMetrics(SM_CYCAPTION);
    return layoutMode == 1 ? CSize(800, caption + 520) : CSize(1024, caption + 679);
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCTW& cs)
{
    if (!CFrameWnd::PreCreateWindow(cs) || !UseSharedFrameClass(cs, kFrameResource)) return FALSE;
    // Replaces the style the base class prepared. Without a sizing border or maximise box the user
    // cannot resize the frame, and WS_CLIPCHILDREN keeps the frame's painting off the bar and the
    // views.
    cs.style = kFrameStyle | WS_CLIPCHILDREN;
    const CSize size = GetFrameSize(ShellLayoutMode());
    cs.cx = size.cx;
    cs.cy = size.cy;
    return TRUE;
}

int CMainFrame::OnCreate(CREATESTRUCTW* cs)
{
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    if (!m_bar.Create(this)) return -1;
    // The painter asks for the caption's picture with WM_CAPTION_PAINT, which the message map
    // sends to OnPaintCaption.
    m_captionPainter.Install(this, WM_CAPTION_PAINT);
    // The program's name (string 1) is the frame's title.
    const std::u16string title = Shell::LoadShellString(1);
    SetWindowText(title.empty() ? u"Discaro" : title.c_str());
    // The second buttons always show highlighted while they are visible;
    // they show only while their pair is expanded, and none is yet.
    for (UINT id : kPairSecond) m_bar.SetHighlighted(id, true);
    // Needs the bar's buttons, so it comes after m_bar.Create. It leaves the three first buttons
    // at collapsed height, neither highlighted nor active, and hides the three second ones.
    for (int pair = 0; pair < 3; ++pair) CollapseStepPair(pair);
    CRect window;
    GetWindowRect(&window);
    // Centres on the primary screen with the size PreCreateWindow chose: a 1024 pixel wide frame
    // on a 1920 pixel screen starts at x = 448.
    const int x = (GetSystemMetrics(SM_CXSCREEN) - window.Width()) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - window.Height()) / 2;
    SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // A second start of the program finds this window by the property.
    SetPropW(m_hWnd, kInstanceProperty, reinterpret_cast<HANDLE>(1));
    ListenForSignals();
    return 0;
}

void CMainFrame::OnDestroy()
{
    // Windows expects a window's properties to be removed before the window is gone, so this
    // happens while the handle is still valid.
    RemovePropW(m_hWnd, kInstanceProperty);
    EndCommands();
    Default();
    CWinThread* thread = AfxGetThread();
    // The message loop is ended only if this frame is the thread's main window. The pointer is
    // cleared first so that later code asking for the main window gets null, not a destroyed
    // frame.
    if (thread && thread->m_pMainWnd == this) {
        thread->m_pMainWnd = nullptr;
        PostQuitMessage(0);
    }
}

void CMainFrame::OnGetMinMaxInfo(MINMAXINFO* info)
{
    // Equal minimum and maximum track sizes fix the window's size. The size is read from
    // ShellLayoutMode() at each request, while ChangeLayout uses its argument, so the two have to
    // agree when the layout changes.
    const CSize size = GetFrameSize(ShellLayoutMode());
    info->ptMaxSize = POINT{size.cx, size.cy};
    info->ptMinTrackSize = info->ptMaxSize;
    info->ptMaxTrackSize = info->ptMaxSize;
    info->ptMaxPosition =
        POINT{(GetSystemMetrics(SM_CXSCREEN) - size.cx) / 2, (GetSystemMetrics(SM_CYSCREEN) - size.cy) / 2};
}

// Returns a hidden, initialised view, or null when the id has no table entry, nothing is made or
// the window fails. It does not store the view; EnsureView does that.
CWnd* CMainFrame::CreateStepView(UINT viewId, ILHubward* hub)
{
    const StepViewEntry* entry = StepViewTable::Find(viewId);
    if (!entry || !entry->make) return nullptr;
    // The view on show lends the new one its rectangle and its document. If there is no such view,
    // the rectangle stays empty until RecalcLayout places the view, and the context carries no
    // document.
    CView* reference = m_currentView ? m_currentView : GetActiveView();
    CRect rect;
    if (reference) {
        reference->GetWindowRect(&rect);
        ScreenToClient(&rect);
    }
    AbstractView* view = entry->make(hub);
    if (!view) return nullptr;
    CCreateContext context;
    context.m_pCurrentDoc = reference ? reference->GetDocument() : nullptr;
    context.m_pCurrentFrame = this;
    // A view whose window cannot be made deletes itself.
    if (!view->Create(nullptr, nullptr, 0, rect, this, viewId, &context)) return nullptr;
    // Hidden before OnInitialUpdate, so that the unfinished screen does not appear over the
    // current step; ActivateStepView shows it later.
    view->ShowWindow(SW_HIDE);
    view->OnInitialUpdate();
    return view;
}

// Gives the stored view of a step or makes it. created is true only when this call made the view,
// which lets Switch tell a first visit from a return. A failure stores null, so the next attempt
// tries again.
AbstractView* CMainFrame::EnsureView(int step, bool& created)
{
    created = false;
    if (m_views[step]) return m_views[step];
    const UINT viewId = kViewIds[step];
    const StepViewEntry* entry = StepViewTable::Find(viewId);
    AbstractView* view = nullptr;
    try {
        view = static_cast<AbstractView*>(CreateStepView(viewId, ShellHubward()));
        if (view) {
            // entry needs no test here: a view exists only if CreateStepView found an entry for
            // the same id. The layout mode is set before initialise runs.
            if (entry->setLayoutMode) entry->setLayoutMode(*view, ShellLayoutMode());
            if (entry->initialise) entry->initialise(*view);
        }
    } catch (const std::exception&) {
        // Reached with a view when setting the layout mode or initialising threw. The window is
        // destroyed and the object not deleted, because a CView deletes itself when its window
        // goes.
        if (view) view->DestroyWindow();
        view = nullptr;
    }
    m_views[step] = view;
    created = view != nullptr;
    return view;
}

// Exchanges the shown view. While a transition runs it does nothing, since the transition still
// depends on the views as they are.
void CMainFrame::ActivateStepView(AbstractView* view)
{
    if (m_transitionRunning) return;
    // The old step's screen copy is taken before the views change.
    if (IsAnimationEnabled()) BeginTransition();
    CView* old = m_currentView ? m_currentView : GetActiveView();
    SetActiveView(view, TRUE);
    // On a repeated activation old and view are the same, and hiding or renumbering it would take
    // the shown view out of the layout.
    if (old && old != view) {
        if (old->IsKindOf(RUNTIME_CLASS(AbstractView))) static_cast<AbstractView*>(old)->ActivateStep(false);
        old->ShowWindow(SW_HIDE);
        // Only the shown view holds the pane id, so the layout moves it alone.
        const int oldId = old->IsKindOf(RUNTIME_CLASS(AbstractView))
            ? static_cast<int>(static_cast<CFormView*>(old)->GetTemplateId())
            : AFX_IDW_PANE_FIRST + 1;
        ::SetWindowLongPtrW(old->m_hWnd, GWLP_ID, oldId);
    }
    view->ActivateStep(true);
    view->ShowWindow(SW_SHOW);
    ::SetWindowLongPtrW(view->m_hWnd, GWLP_ID, AFX_IDW_PANE_FIRST);
    // Has to follow the exchange of ids: RecalcLayout gives the space left by the bar to the
    // window with AFX_IDW_PANE_FIRST, which is now the new view.
    RecalcLayout();
    // Assigned last, so GetCurrentStepView still reports the old step to code that runs inside
    // ActivateStep.
    m_currentView = view;
}

// Numbers outside 0 to 6 give 0, which covers kStepNone (100) before the first step is shown.
UINT CMainFrame::GetStepViewId(int step)
{
    return step >= 0 && step < 7 ? kViewIds[step] : 0;
}

// The start step and kStepNone belong to no pair and give -1. CollapseStepPair accepts that value,
// but the expand methods index the tables with it unchecked and must not receive it.
int CMainFrame::PairOf(int step)
{
    switch (step) {
    case kStepCapture:
    case kStepMovieEdit: return 0;
    case kStepStillImport:
    case kStepStillEdit: return 1;
    case kStepWrite:
    case kStepDvdMenu: return 2;
    default: return -1;
    }
}

// Clears the first button's states and hides the second. The second keeps its highlight, which
// OnCreate set once for good, and its active state, which ExpandPairAtFirst resets.
void CMainFrame::CollapseStepPair(int pair)
{
    if (pair < 0) return;
    m_bar.SetHighlighted(kPairFirst[pair], false);
    m_bar.SetActive(kPairFirst[pair], false);
    if (CWnd* first = m_bar.GetButton(kPairFirst[pair])) {
        CRect r;
        first->GetWindowRect(&r);
        // GetWindowRect answers in screen coordinates, while MoveWindow expects those of the
        // parent bar.
        m_bar.ScreenToClient(&r);
        first->MoveWindow(r.left, r.top, r.Width(), kCollapsedHeight);
    }
    // Hidden as a window, not by its style alone: the bar must repaint the
    // area the button leaves, and the frame's own invalidation clips its
    // children and never reaches the bar.
    if (CWnd* second = m_bar.GetButton(kPairSecond[pair])) second->ShowWindow(SW_HIDE);
    Invalidate();
}

// Shows a pair's second button directly below its first, the first keeping
// its left edge, top and width.
void CMainFrame::PlacePair(int pair, int firstHeight, int secondHeight)
{
    CWnd* first = m_bar.GetButton(kPairFirst[pair]);
    CWnd* second = m_bar.GetButton(kPairSecond[pair]);
    if (!first || !second) return;
    CRect r;
    first->GetWindowRect(&r);
    m_bar.ScreenToClient(&r);
    first->MoveWindow(r.left, r.top, r.Width(), firstHeight);
    // The second button starts where the first ends. With the first at top 10, heights 33 and 22
    // put the second at 43, and 21 and 34 put it at 31; both end at 65, so a change within the
    // pair keeps its outline.
    second->MoveWindow(r.left, r.top + firstHeight, r.Width(), secondHeight);
    // Setting the style bit alone draws nothing, so the Invalidate below is needed to make the
    // button appear.
    second->ModifyStyle(0, WS_VISIBLE);
    second->Invalidate();
}

// The first button is the current step and gets the larger share. Highlight and active state are
// both set because CollapseStepPair cleared them.
void CMainFrame::ExpandPairAtFirst(int pair)
{
    m_bar.SetHighlighted(kPairFirst[pair], true);
    m_bar.SetActive(kPairFirst[pair], true);
    m_bar.SetActive(kPairSecond[pair], false);
    PlacePair(pair, 33, 22);
}

// Gives the larger share to the second button. The first button's highlight is left as it was.
void CMainFrame::ExpandPairAtSecond(int pair)
{
    m_bar.SetActive(kPairFirst[pair], false);
    m_bar.SetActive(kPairSecond[pair], true);
    PlacePair(pair, 21, 34);
}

// The conversion of the story board's cuts, through the screen that holds
// the movie package's facade; a work folder without room is warned about.
void CMainFrame::StartCutConversion(int step)
{
    AbstractView* view = m_views[step];
    const StepViewEntry* entry = StepViewTable::Find(kViewIds[step]);
    if (!view || !entry) return;
    // The conversion starts only when the entry has a space check and that check succeeds;
    // otherwise the user is warned. A step whose view was never made returned above.
    if (entry->hasEnoughWorkFolderSpace && entry->hasEnoughWorkFolderSpace(*view)) {
        if (entry->startCutConversion) entry->startCutConversion(*view);
    } else {
        Shell::Warning(m_hWnd, kNoWorkSpaceForConversion);
    }
}

void CMainFrame::StartCutConversionFromCapture()
{
    StartCutConversion(kStepCapture);
}
void CMainFrame::StartCutConversionFromWriter()
{
    StartCutConversion(kStepWrite);
}

// Returns true without asking unless a movie title should be created and will not be. False means
// the user declined, and the callers then stay on the start step.
bool CMainFrame::ConfirmQualityChange()
{
    if (!m_facade.ShouldCreateMovieTitle() || m_facade.WillCreateMovieTitle()) return true;
    return Shell::CheckWarning(m_hWnd, kQualityChange, u"ShowQualityChangeWarning") == IDOK;
}

// What a Show...Step method adds to the common course of Switch. titleWarning matters only for the
// start step and visited only for the write step; other targets pass a default plan.
struct CMainFrame::SwitchPlan {
    bool titleWarning = false; // start: warn when the view already existed
    int visited = -1; // write: the visited flag to set (-1: the usual rule)
};

// Expects the caller to have ruled out a running switch and a change to the current step. The flag
// is set before any view is made, so messages handled meanwhile cannot start a second switch.
void CMainFrame::Switch(int target, const SwitchPlan& plan)
{
    m_switching = true;
    // m_step keeps naming the old step until the end of the method; the bar and the cut conversion
    // are decided by comparing previous with target.
    const int previous = m_step;
    // The DVD-menu step clears the write view's visited flag before its own
    // view is made.
    const StepViewEntry* writeEntry = StepViewTable::Find(kWriteView);
    if (target == kStepDvdMenu && previous == kStepWrite && m_views[kStepWrite] && writeEntry && writeEntry->setVisited)
        writeEntry->setVisited(*m_views[kStepWrite], false);
    bool created = false;
    AbstractView* view = EnsureView(target, created);
    // Without a view the old step stays on show: the bar, m_step and the current view have not
    // been touched yet.
    if (!view) {
        Shell::Error(m_hWnd, kStepUnavailable);
        m_switching = false;
        return;
    }
    if (!created && target == kStepStart && plan.titleWarning)
        Shell::OkCheck(m_hWnd, kTitleReflect, u"ShowTitleReflectWarning");
    // Queued before ActivateStepView, because the transition that begins there plays what is in
    // the queue.
    if (IsAnimationEnabled()) QueueTransition(target);
    // Runs after EnsureView, so a write view made just now gets its flag too. Entering the write
    // step stores the plan's value, and going to any other step but the DVD menu marks the write
    // view visited.
    if (m_views[kStepWrite] && writeEntry && writeEntry->setVisited && target != kStepDvdMenu)
        writeEntry->setVisited(*m_views[kStepWrite], target == kStepWrite ? plan.visited == 1 : true);
    ActivateStepView(view);

    // The step-guide bar.
    const int previousPair = PairOf(previous);
    // From movie edit to capture the pair stays 0 and is only divided anew. From capture to still
    // import pair 0 collapses before pair 1 expands. On the very first switch the previous pair is
    // -1 and nothing collapses.
    switch (target) {
    case kStepStart:
        m_bar.SetHighlighted(kStartButton, true);
        CollapseStepPair(previousPair);
        break;
    case kStepCapture:
    case kStepStillImport:
    case kStepWrite:
        if (previous == kStepStart) {
            m_bar.SetHighlighted(kStartButton, false);
            Invalidate();
        } else if (previousPair != PairOf(target)) {
            CollapseStepPair(previousPair);
        }
        ExpandPairAtFirst(PairOf(target));
        break;
    default: ExpandPairAtSecond(PairOf(target));
    }

    // The cut conversion runs while the capture pair is not shown.
    const bool fromCapturePair = previous == kStepCapture || previous == kStepMovieEdit;
    // At most one branch runs: entering capture stops the conversion, leaving the capture pair
    // starts it, and a pending resume is looked at only when neither applies. Moving between
    // capture and movie edit does not start it.
    if (target == kStepCapture) {
        const StepViewEntry* entry = StepViewTable::Find(kCaptureView);
        if (entry && entry->stopCutConversion) entry->stopCutConversion(*view);
    } else if (fromCapturePair && target != kStepMovieEdit) {
        StartCutConversionFromCapture();
    } else if (target == kStepWrite && m_resumeWriting) {
        StartCutConversionFromWriter();
        m_resumeWriting = false;
    }
    m_step = target;
    // A running transition's end starts the preview (and its music) once
    // the start screen is in place.
    if (target == kStepStart && !m_transitionRunning) {
        const StepViewEntry* entry = StepViewTable::Find(kStartView);
        if (entry && entry->refreshThemePreview) entry->refreshThemePreview(*view);
    }
    // A running transition clears the flag when it ends.
    if (!m_transitionRunning) m_switching = false;
}

// warn asks for the title message, which Switch shows only if the start view already existed.
void CMainFrame::ShowStartStep(bool warn)
{
    if (m_switching || m_step == kStepStart) return;
    SwitchPlan plan;
    plan.titleWarning = warn;
    Switch(kStepStart, plan);
}

void CMainFrame::ShowCaptureStep()
{
    if (m_switching || m_step == kStepCapture) return;
    // The question is asked only when leaving the start step, and before Switch, so declining
    // changes nothing.
    if (m_step == kStepStart && !ConfirmQualityChange()) return;
    Switch(kStepCapture, SwitchPlan{});
}

void CMainFrame::ShowMovieEditStep()
{
    if (m_switching || m_step == kStepMovieEdit) return;
    Switch(kStepMovieEdit, SwitchPlan{});
}

void CMainFrame::ShowStillImportStep()
{
    if (m_switching) return;
    // The MPEG-1 refusal comes before the already-current test.
    if (m_facade.IsMpeg1Mode()) {
        Shell::Warning(m_hWnd, kStillImportInMpeg1);
        return;
    }
    if (m_step == kStepStillImport) return;
    if (m_step == kStepStart && !ConfirmQualityChange()) return;
    Switch(kStepStillImport, SwitchPlan{});
}

void CMainFrame::ShowStillEditStep()
{
    if (m_switching || m_step == kStepStillEdit) return;
    Switch(kStepStillEdit, SwitchPlan{});
}

void CMainFrame::ShowWriteStep(bool visited)
{
    if (m_switching) return;
    // Already on the write step there is nothing to switch and visited is ignored. A pending
    // resume is carried out once and its flag cleared.
    if (m_step == kStepWrite) {
        if (m_resumeWriting) {
            StartCutConversionFromWriter();
            m_resumeWriting = false;
        }
        return;
    }
    SwitchPlan plan;
    plan.visited = visited ? 1 : 0;
    Switch(kStepWrite, plan);
}

void CMainFrame::ShowDvdMenuStep()
{
    if (m_switching || m_step == kStepDvdMenu) return;
    Switch(kStepDvdMenu, SwitchPlan{});
}

// Only views already made are changed here; one made later gets its mode in EnsureView. For each,
// the mode is set before changeMode applies it.
void CMainFrame::ChangeLayout(int mode)
{
    CRect window;
    GetWindowRect(&window);
    const CSize size = GetFrameSize(mode);
    // Start, capture, movie edit, still edit, still import, DVD menu, write.
    for (int step :
         {kStepStart, kStepCapture, kStepMovieEdit, kStepStillEdit, kStepStillImport, kStepDvdMenu, kStepWrite}) {
        AbstractView* view = m_views[step];
        const StepViewEntry* entry = StepViewTable::Find(kViewIds[step]);
        if (!view || !entry) continue;
        if (entry->setLayoutMode) entry->setLayoutMode(*view, mode);
        if (entry->changeMode) entry->changeMode(*view);
    }
    // The top left corner stays where the user put it; the frame is resized but not centred again.
    SetWindowPos(nullptr, window.left, window.top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

LRESULT CMainFrame::OnStartView(WPARAM wParam, LPARAM)
{
    // A wParam of 1 suppresses the title message; any other value allows it, as the start button
    // does.
    ShowStartStep(wParam != 1);
    return 0;
}
LRESULT CMainFrame::OnCaptureView(WPARAM, LPARAM)
{
    ShowCaptureStep();
    return 0;
}
LRESULT CMainFrame::OnMovieEditView(WPARAM, LPARAM)
{
    ShowMovieEditStep();
    return 0;
}
LRESULT CMainFrame::OnStillImportView(WPARAM, LPARAM)
{
    ShowStillImportStep();
    return 0;
}
LRESULT CMainFrame::OnStillEditView(WPARAM, LPARAM)
{
    ShowStillEditStep();
    return 0;
}
LRESULT CMainFrame::OnWriterView(WPARAM wParam, LPARAM)
{
    ShowWriteStep(wParam == 1);
    return 0;
}
LRESULT CMainFrame::OnDvdMenuView(WPARAM, LPARAM)
{
    ShowDvdMenuStep();
    return 0;
}

// Exactly 1 enables the button; any other wParam disables it.
#define VARNIS_ENABLE_HANDLER(handler, id)                                                                             \
    LRESULT CMainFrame::handler(WPARAM wParam, LPARAM)                                                                 \
    {                                                                                                                  \
        m_bar.SetEnabledFlag(id, wParam == 1);                                                                         \
        return 0;                                                                                                      \
    }
VARNIS_ENABLE_HANDLER(OnEnableStart, kStartButton)
VARNIS_ENABLE_HANDLER(OnEnableCapture, kCaptureButton)
VARNIS_ENABLE_HANDLER(OnEnableMovieEdit, kMovieEditButton)
VARNIS_ENABLE_HANDLER(OnEnableStillImport, kStillImportButton)
VARNIS_ENABLE_HANDLER(OnEnableStillEdit, kStillEditButton)
VARNIS_ENABLE_HANDLER(OnEnableWriter, kWriteButton)
VARNIS_ENABLE_HANDLER(OnEnableMenu, kMenuButton)
#undef VARNIS_ENABLE_HANDLER

LRESULT CMainFrame::OnDenyAccelerator(WPARAM, LPARAM)
{
    // Denials are counted so that several screens can hold the accelerators off at once. After two
    // denials and one acceptance the count is 1 and they stay off.
    ++m_denyCount;
    SetShellAcceleratorsEnabled(0);
    return 0;
}

LRESULT CMainFrame::OnAcceptAccelerator(WPARAM, LPARAM)
{
    --m_denyCount;
    // Accelerators return only when the count is back at 0, so each acceptance has to answer an
    // earlier denial.
    if (m_denyCount == 0) SetShellAcceleratorsEnabled(1);
    return 0;
}

LRESULT CMainFrame::OnPaintCaption(WPARAM active, LPARAM lParam)
{
    return PaintFrameCaption(m_captionPainter, m_captionFont, active, lParam, KitIds().captionActive,
                             KitIds().captionInactive, [this] {
                                 CString text;
                                 GetWindowText(text);
                                 // Before the first step is shown there is no current view, so the
                                 // frame's active document is used. With the window text Discaro
                                 // and a document titled Holiday, the caption reads Discaro -
                                 // Holiday.
                                 CDocument* document =
                                     m_currentView ? m_currentView->GetDocument() : GetActiveDocument();
                                 // A document without a title (no project yet) adds nothing.
                                 if (document && !document->GetTitle().IsEmpty())
                                     text += CString(u" - ") + document->GetTitle();
                                 return text;
                             });
}

// The border: a grey frame with a darker line along the right and bottom
// edges; the caption painter draws the caption over it.
void CMainFrame::OnNcPaint()
{
    PaintFlatFrameBorder(m_hWnd);
}

// A later start of the program asked for this window.
LRESULT CMainFrame::OnRaise(WPARAM, LPARAM)
{
    // A minimised window is restored first, since bringing it to the top would leave it minimised.
    if (IsIconic(m_hWnd)) ShowWindow(SW_RESTORE);
    BringWindowToTop(m_hWnd);
    SetForegroundWindow(m_hWnd);
    return 0;
}

void CMainFrame::OnStartCommand()
{
    ShowStartStep(true);
}
void CMainFrame::OnCaptureCommand()
{
    ShowCaptureStep();
}
void CMainFrame::OnMovieEditCommand()
{
    ShowMovieEditStep();
}
void CMainFrame::OnStillImportCommand()
{
    ShowStillImportStep();
}
void CMainFrame::OnStillEditCommand()
{
    ShowStillEditStep();
}
void CMainFrame::OnDvdMenuCommand()
{
    ShowDvdMenuStep();
}

// Hands the write view's own flag back to it, so the button does not alter it. After write to DVD
// menu the flag is false and the return passes false; after write to start it is true and the
// return passes true. Without a write view it counts as visited.
void CMainFrame::OnWriteCommand()
{
    bool visited = true;
    const StepViewEntry* entry = StepViewTable::Find(kWriteView);
    if (m_views[kStepWrite] && entry && entry->isVisited) visited = entry->isVisited(*m_views[kStepWrite]);
    ShowWriteStep(visited);
}

void CMainFrame::OnHelp()
{
    ShowHtmlHelp(m_hWnd, 0, 0);
}

bool FrameOffersCapture(CWnd* main)
{
    // The class test also makes the cast below valid, and a null window is answered with false.
    if (!main || !main->IsKindOf(RUNTIME_CLASS(CMainFrame))) return false;
    NaviButton2& button = static_cast<CMainFrame*>(main)->GetStepBar().GetCaptureButton();
    // The handle is tested first because IsWindowEnabled needs an existing window.
    return button.m_hWnd && button.IsWindowEnabled();
}

} // namespace Varnis
