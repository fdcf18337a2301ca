/*
 * Runs the movie edit screen: buttons, slider and drops reach the view as window messages, the
 * view turns them into facade calls, and the windows are refilled from the facade's story board
 * when results come back. The panels hold little logic and mostly pass registered messages up to
 * the view. Results enter through update on the notifier's thread, which leaves errors and
 * progress under m_pendingLock and then sends or posts a WM_USER message, so the windows are
 * changed from their own message handlers. RefreshPlayList rebuilds the play table and selected
 * length from the selected cuts, and seeking and dividing rely on them. ActivateStep starts and
 * ends the observation, and OnDestroy waits for a notification still under way.
 */
#include "MovieEditView.h"
#include "Com/Object.h"

#include <cmath>

#include "VarnisShell/AppHelpers.h"
#include "MainFrm.h"
#include "MovieOpenFileDialog.h"
#include "NetworkImport.h"
#include "OrvelleImportProgressDialog.h"
#include "Orvelle/ILOrvelle.h"
#include "Cutlane/LMovieCommandResult.h"
#include "Keelform/ILGlyphCut.h"
#include "Keelform/ILGlyphCutList.h"
#include "Keelform/ILPlayable.h"
#include "ShellBoxes.h"
#include "ShellIds.h"
#include "User/DropFiles.h"
#include "Utility/LFile.h"
#include "Utility/LUnique.h"
#include "Utility/LVideoSource.h"
#include "VarnisApp.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/KitHost.h"
#include "WidgetKit/OffscreenDC.h"
#include "WidgetKit/RegisteredMessages.h"
#include "WidgetKit/VarnisMessageBox.h"

namespace Varnis {

namespace {

constexpr UINT kAccelerators = 833;
constexpr UINT kCtlColorStatic = 6; // WM_CTLCOLORSTATIC - WM_CTLCOLORMSGBOX
constexpr UINT kStepTimer = 1003;
// Shared by the panel's fill, the statics' text background and their brush; if one of them
// differed, the labels would show as boxes on the panel.
constexpr COLORREF kPanelStatic = RGB(216, 244, 245);
constexpr COLORREF kText = RGB(39, 43, 64);
const char16_t* const kGeneralKey = u"Tervane\\Discaro\\1.3\\General";

// The file and network buttons' 36 bitmaps, and the divide button's.
constexpr UINT kSetA[36] = {307, 278, 255, 173,   172,   174, 276, 269, 277, 259, 258, 260,
                            10002, 171, 175, 256, 275, 257, 265, 264, 266, 167, 10003, 10004,
                            262, 261, 263, 273, 272, 274, 170, 10005, 164, 270, 267, 271};
constexpr UINT kSetB[36] = {662, 661, 655, 659, 658, 660, 656, 663, 657, 635, 634, 628,
                            632, 631, 633, 629, 636, 630, 644, 643, 637, 641, 640, 642,
                            638, 645, 639, 653, 652, 646, 650, 649, 651, 647, 654, 648};

std::u16string Str(UINT id)
{
    return Shell::LoadShellString(id);
}

// A function-local static is built at the first call, so the hook can be set from any start-up
// code regardless of initialisation order. While it is empty, AskBox shows real boxes.
MovieEditView::BoxHook& BoxHookSlot()
{
    static MovieEditView::BoxHook hook;
    return hook;
}

// Built at the first call like the box hook. While it is empty, ChooseMovieSources opens the real
// file dialog.
MovieEditView::FileChooser& FileChooserSlot()
{
    static MovieEditView::FileChooser chooser;
    return chooser;
}

// Re-entrancy guards of the two reports, program-wide.
bool g_movieReportFree = true;
bool g_playerReportFree = true;

// A warning (kind 0) or a yes/no question (kind 1), or the tests' answer.
INT_PTR AskBox(int kind, UINT stringId, const std::u16string& text, CWnd* owner)
{
    // The hook is asked before any window is made and gets the final wording: an empty text is
    // replaced by the resource string of the id.
    if (BoxHookSlot()) return BoxHookSlot()(kind, stringId, text.empty() ? Str(stringId) : text);
    // A question takes its wording from the id alone; a text passed along with kind 1 reaches only
    // the hook.
    if (kind == 1) return VarnisMessageBox::YesNo(stringId, owner);
    if (text.empty()) return VarnisMessageBox::Warning(stringId, owner);
    return VarnisMessageBox::Warning(CString(text), owner);
}

// The argument of WM_USER + 9, passed as a pointer in wParam. It lives on the notifying thread's
// stack, so the message has to be sent and not posted: a posted one would be handled after the
// struct is gone.
struct TrayRefresh {
    bool force = false;
    bool autoScroll = false;
    bool selectNew = false;
    ILGlyphComposite* list = nullptr;
};

// Mode 1 is the compact layout. The application's setting wins; without an application object the
// kit's own setting is used.
int LayoutMode()
{
    return ShellApp() ? ShellApp()->GetLayoutMode() : ::KitLayoutMode();
}

// The array reference fixes the number of ids at nine, so a table of another length does not
// compile.
void DrawNine(CDC* dc, const RECT& rect, const UINT (&ids)[9])
{
    CBitmap* parts[9];
    for (int i = 0; i < 9; ++i) parts[i] = BitmapFactory::GetBitmap(ids[i]);
    DrawNinePartBitmap(dc, rect, parts);
}

} // namespace

// Counts what ForEachCut hands over as cuts, which need not equal GetChildCount when a list holds
// children of another type. The callback returns true to go on to the next cut.
std::uint32_t CountCuts(ILGlyphComposite* list)
{
    std::uint32_t count = 0;
    ForEachCut(list, [&](std::uint32_t, ILGlyphCut&) {
        ++count;
        return true;
    });
    return count;
}

// {code, file name} of every entry with a file, and the list emptied. An
// entry may hold only a path: its name is the path's last part.
std::vector<std::pair<int, std::u16string>> TakeErrorEntries(LErrorFileList& errors)
{
    std::vector<std::pair<int, std::u16string>> entries;
    for (std::uint32_t i = 0; i < errors.GetCount(); ++i) {
        const char16_t* path = errors.GetFilePath(i).GetString();
        const std::u16string text = path ? path : u"";
        // An entry without a path has no name to show and is dropped, together with its error
        // code.
        if (text.empty()) continue;
        const std::size_t slash = text.find_last_of(u"/\\");
        // "C:\clips\a.mpg" gives "a.mpg"; a text without a separator is taken whole. Both kinds of
        // slash count as separators.
        entries.emplace_back(errors.GetErrorCode(i), slash == std::u16string::npos ? text : text.substr(slash + 1));
    }
    // Emptying the list makes each error show up in one report only. The callers hold
    // m_pendingLock around the whole call, because update fills the same list from the notifying
    // thread.
    errors.Clear();
    return entries;
}

// A report's string with the file names as its argument; a string that
// takes none (shared with other screens) gets them appended.
std::u16string ReportText(UINT stringId, const std::u16string& names)
{
    const std::u16string format = Str(stringId);
    // Any percent sign sends the string through the formatter. Without one, names such as
    // "\na.mpg" simply follow the string, each on a line of its own.
    if (format.find(u'%') == std::u16string::npos) return format + names;
    return Shell::FormatShellString(stringId, names);
}

// ---------------------------------------------------------------------------
// The player panel.

BEGIN_MESSAGE_MAP(MovieEditEditDialog, CDialog)
    ON_WM_HSCROLL()
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

MovieEditEditDialog::MovieEditEditDialog(CWnd* parent)
    : CDialog(137, parent), m_fileButton(kSetA), m_networkButton(kSetA), m_divideButton(kSetB),
      m_slider(665, 667, 666, 664, 816, 819, 817, 815), m_stepBack(515, 516, 518, 517),
      m_stepForward(511, 512, 514, 513), m_returnToTop(507, 508, 510, 509), m_playPause(503, 504, 506, 505),
      m_playAll(527, 528, 530, 529), m_tray(new MovieChapterTray(MovieChapterTray::kMovieEdit)),
      m_compact(LayoutMode() == 1)
{
    // OnCtlColor hands this brush to the system, which does not take ownership of it. It therefore
    // lives as long as the dialog object and is deleted in the destructor.
    m_brush = CreateSolidBrush(kPanelStatic);
}

MovieEditEditDialog::~MovieEditEditDialog()
{
    // The tray's window goes before its C++ object, so that the last window messages still find
    // the complete derived class.
    if (m_tray->m_hWnd) m_tray->DestroyWindow();
    delete m_tray;
    DeleteObject(m_brush);
}

BOOL MovieEditEditDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    const std::pair<CWnd*, int> controls[] = {
        {&m_fileButton, 1006}, {&m_networkButton, 1017}, {&m_trashbox, 1089},  {&m_cutNumber, 1044},
        {&m_divideButton, 1068}, {&m_totalTime, 1067},  {&m_position, 1030},   {&m_slider, 1036},
        {&m_stepBack, 1014},   {&m_stepForward, 1007},  {&m_returnToTop, 1065}, {&m_playPause, 1063},
        {&m_playAll, 1064}};
    for (const auto& [control, id] : controls) control->SubclassDlgItem(static_cast<UINT>(id), this);
    // Registering needs an existing window handle, hence only after the control has been
    // subclassed. DestroyWindow takes the registration back.
    if (m_trashbox.m_hWnd) m_trashbox.RegisterDropTarget();
    return TRUE;
}

BOOL MovieEditEditDialog::DestroyWindow()
{
    // Revoked before the base call, because OLE identifies a drop target by its window handle and
    // that handle is invalid once the dialog's children are destroyed.
    m_trashbox.RevokeDropTarget();
    return CDialog::DestroyWindow();
}

// Translates button clicks into the registered messages the view handles. Notifications other than
// BN_CLICKED, and ids outside the table, go to the base class.
BOOL MovieEditEditDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    struct Route {
        UINT id;
        UINT* message;
        bool preview;
    };
    // The table stores addresses of the message variables, since registered message numbers are
    // assigned at run time and are not compile-time constants.
    const Route routes[] = {{1063, &WM_VARNIS_MOVIE_EDIT_PLAYPAUSE, true},
                            {1007, &WM_VARNIS_MOVIE_EDIT_STEPFORWARD, true},
                            {1014, &WM_VARNIS_MOVIE_EDIT_STEPREVERSE, true},
                            {1065, &WM_VARNIS_MOVIE_EDIT_RETURNTOTOP, true},
                            {1064, &WM_VARNIS_MOVIE_EDIT_PLAYALL, true},
                            {1068, &WM_VARNIS_MOVIE_EDIT_DIVIDE, true},
                            {1006, &WM_VARNIS_MOVIE_EDIT_FILE_OPEN, false},
                            {1017, &WM_VARNIS_MOVIE_EDIT_NETWORK_FILE_OPEN, false}};
    for (const Route& route : routes) {
        if (route.id != id || HIWORD(wParam) != BN_CLICKED) continue;
        CWnd* parent = GetParent();
        // Posted, so the button finishes its own click handling before the view starts work that
        // may open a modal box.
        if (parent && parent->m_hWnd) parent->PostMessage(*route.message, 0, 0);
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

// Sent and not posted, so that the view reads the slider's position while this scroll message is
// still being handled. Default then gives the original message to the dialog.
void MovieEditEditDialog::OnHScroll(UINT code, UINT position, CWnd*)
{
    if (CWnd* parent = GetParent(); parent && parent->m_hWnd)
        parent->SendMessage(WM_VARNIS_MOVIE_EDIT_SLIDER_MOVE, code, position);
    Default();
}

void MovieEditEditDialog::OnPaint()
{
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    OffscreenDC buffer(&paint, client.Width(), client.Height());
    // If the off-screen buffer cannot be made, everything is drawn straight to the window; it may
    // flicker but still appears. The copy at the end is then skipped.
    CDC* dc = buffer.Ready() ? buffer.dc() : &paint;
    static constexpr UINT kBackground[9] = {281, 280, 282, 279, 279, 279, 247, 246, 268};
    static constexpr UINT kFrame1[9] = {381, 380, 382, 378, 377, 379, 375, 306, 376};
    static constexpr UINT kFrame2[9] = {234, 233, 235, 231, 146, 232, 229, 228, 230};
    static constexpr UINT kFrame3[9] = {242, 241, 243, 239, 248, 240, 237, 236, 238};
    static constexpr UINT kFrame3Compact[9] = {901, 900, 895, 898, 248, 899, 896, 902, 897};
    // The panel colour under its picture, which may be missing.
    dc->FillSolidRect(&client, kPanelStatic);
    DrawNine(dc, client, kBackground);
    // The frame rectangles come from the layout builder, so before SetLayoutMode has supplied one
    // only the background is drawn. Entries 0 to 3 are nine-part frames, 4 to 6 single stretched
    // bitmaps, painted in that order so that later ones lie on top.
    if (m_builder) {
        std::array<RECT, 7> r{};
        m_builder->GetPanelPaint(r);
        DrawNine(dc, r[0], kFrame1);
        DrawNine(dc, r[1], kFrame2);
        DrawNine(dc, r[2], m_compact ? kFrame3Compact : kFrame3);
        DrawNine(dc, r[3], kFrame1);
        DrawStretchedBitmap(dc, r[4], BitmapFactory::GetBitmap(627));
        DrawStretchedBitmap(dc, r[5], BitmapFactory::GetBitmap(626));
        DrawStretchedBitmap(dc, r[6], BitmapFactory::GetBitmap(668));
    }
    if (buffer.Ready()) buffer.CopyTo(&paint, 0, 0);
}

HBRUSH MovieEditEditDialog::OnCtlColor(CDC* dc, CWnd*, UINT kind)
{
    if (kind == kCtlColorStatic) {
        ::SetBkColor(dc->m_hDC, kPanelStatic);
        ::SetTextColor(dc->m_hDC, kText);
        // The brush fills the control and the background colour fills behind its letters, so both
        // have to be returned in the same colour.
        return m_brush;
    }
    return reinterpret_cast<HBRUSH>(Default());
}

// ---------------------------------------------------------------------------
// The step panel.

MovieEditStepDialog::MovieEditStepDialog(CWnd* parent)
    : ScreenStepDialog(147, kStepTimer, &WM_VARNIS_VIDEO_CAPTURING_VIEW, parent)
{
    // The callback returns false while there is no builder, which tells the base class that the
    // rectangles were not filled in.
    SetPaintRects([this](std::array<RECT, 3>& rects) {
        if (m_builder) m_builder->GetStepPaint(rects);
        return m_builder != nullptr;
    });
}

void MovieEditStepDialog::SetFacade(MovieEditFacade* facade)
{
    // The lambda keeps the bare pointer, so the facade has to live as long as the question can be
    // asked. A null facade answers no.
    SetPhotoQuestion([facade] { return facade && facade->ShouldUsePhotoContent(); });
}

// ---------------------------------------------------------------------------
// Task lists.

MovieEditMaterialTasklistView::MovieEditMaterialTasklistView()
    : MaterialTasklistView(755, &WM_VARNIS_MOVIE_EDIT_FILE_OPEN)
{
}

BEGIN_MESSAGE_MAP(MovieEditClipTasklistView, TaskListArrangementView)
END_MESSAGE_MAP()

MovieEditClipTasklistView::MovieEditClipTasklistView() : TaskListArrangementView(754, 1, 30003) { }

void MovieEditClipTasklistView::AddButtons()
{
    // Buttons are added to the list in this order. An id that the dialog template does not contain
    // fails to subclass and is left out of the list.
    const std::pair<TaskListButton*, int> order[] = {
        {&m_combine, 1175}, {&m_remove, 1170}, {&m_trash, 1171}, {&m_help1, 1176}, {&m_help2, 1177}};
    for (const auto& [button, id] : order)
        if (button->SubclassDlgItem(static_cast<UINT>(id), this)) AddControl(button);
}

TaskListButton* MovieEditClipTasklistView::GetButton(int id)
{
    switch (id) {
    case 1171: return &m_trash;
    case 1170: return &m_remove;
    case 1176: return &m_help1;
    case 1177: return &m_help2;
    case 1175: return &m_combine;
    default: return nullptr;
    }
}

BOOL MovieEditClipTasklistView::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (HIWORD(wParam) != BN_CLICKED) return TaskListArrangementView::OnCommand(wParam, lParam);
    // The list sits in a host window and the host in the view, so the view is two parents up.
    // Either step may give null while windows are being built or torn down, and post then does
    // nothing.
    CWnd* view = GetParent() ? GetParent()->GetParent() : nullptr;
    auto post = [view](UINT message) {
        if (view && view->m_hWnd) view->PostMessage(message, 0, 0);
    };
    HWND main = AfxGetMainWnd() ? AfxGetMainWnd()->m_hWnd : nullptr;
    switch (LOWORD(wParam)) {
    case 1171: post(WM_VARNIS_MOVIE_TRASHBOX_OPEN); return TRUE;
    case 1170:
        // The confirmation belongs to this button: OnRemoveChapter removes without asking, so
        // whoever posts the message decides whether the user is asked first.
        if (AskBox(1, 12005, {}, this) == IDYES) post(WM_VARNIS_VIDEO_CAPTURING_REMOVE_CHAPTER);
        return TRUE;
    case 1176: ShowHtmlHelp(main, 15, 1010); return TRUE;
    case 1177: ShowHtmlHelp(main, 15, 1011); return TRUE;
    case 1175: post(WM_VARNIS_MOVIE_EDIT_COMBINE_NEXT_CUT); return TRUE;
    default: return TaskListArrangementView::OnCommand(wParam, lParam);
    }
}

// ---------------------------------------------------------------------------
// The view.

IMPLEMENT_DYNAMIC(MovieEditView, AbstractView)

BEGIN_MESSAGE_MAP(MovieEditView, AbstractView)
    ON_WM_ERASEBKGND()
    ON_WM_DESTROY()
    ON_MESSAGE(WM_NCPAINT, OnNcPaintMessage)
    ON_MESSAGE(WM_USER + 1, OnUpdateTaskList)
    ON_MESSAGE(WM_USER + 2, OnUpdatePlayerControls)
    ON_MESSAGE(WM_USER + 3, OnUpdatePosition)
    ON_MESSAGE(WM_USER + 4, OnRequestCapsules)
    ON_MESSAGE(WM_USER + 7, OnReportMovieErrors)
    ON_MESSAGE(WM_USER + 8, OnReportPlayerErrors)
    ON_MESSAGE(WM_USER + 9, OnUpdateCutTray)
    ON_MESSAGE(WM_USER + 10, OnCapsuleFinished)
    ON_REGISTERED_MESSAGE(WM_VARNIS_MOVIE_EDIT_PLAYPAUSE, OnPlayPause)
    ON_REGISTERED_MESSAGE(WM_VARNIS_MOVIE_EDIT_STEPFORWARD, OnStepForward)
    ON_REGISTERED_MESSAGE(WM_VARNIS_MOVIE_EDIT_STEPREVERSE, OnStepReverse)
    ON_REGISTERED_MESSAGE(WM_VARNIS_MOVIE_EDIT_RETURNTOTOP, OnReturnToTop)
    ON_REGISTERED_MESSAGE(WM_VARNIS_MOVIE_EDIT_PLAYALL, OnPlayAll)
    ON_REGISTERED_MESSAGE(WM_VARNIS_MOVIE_EDIT_DIVIDE, OnDivide)
    ON_REGISTERED_MESSAGE(WM_VARNIS_MOVIE_EDIT_MOVE_TO, OnMoveTo)
    ON_REGISTERED_MESSAGE(WM_VARNIS_MOVIE_EDIT_COMBINE, OnCombine)
    ON_REGISTERED_MESSAGE(WM_VARNIS_MOVIE_EDIT_COMBINE_NEXT_CUT, OnCombineNext)
    ON_REGISTERED_MESSAGE(WM_VARNIS_MOVIE_TRASHBOX_OPEN, OnTrashboxOpen)
    ON_REGISTERED_MESSAGE(WM_VARNIS_VIDEO_CAPTURING_REMOVE_CHAPTER, OnRemoveChapter)
    ON_REGISTERED_MESSAGE(WM_VARNIS_VIDEO_CAPTURING_RESTORE_CHAPTER, OnRestoreChapter)
    ON_REGISTERED_MESSAGE(WM_VARNIS_VIDEO_CAPTURING_CHAPTER_CHANGE_STATE, OnChapterChangeState)
    ON_REGISTERED_MESSAGE(WM_VARNIS_MOVIE_EDIT_SLIDER_MOVE, OnSliderMove)
    ON_REGISTERED_MESSAGE(WM_VARNIS_MOVIE_EDIT_STOP_PREVIEW, OnStopPreview)
    ON_REGISTERED_MESSAGE(WM_VARNIS_CALCULATE_DVD_CAPACITY, OnCalculateCapacity)
    ON_REGISTERED_MESSAGE(WM_VARNIS_MOVIE_EDIT_FILE_OPEN, OnFileOpen)
    ON_REGISTERED_MESSAGE(WM_VARNIS_MOVIE_EDIT_NETWORK_FILE_OPEN, OnNetworkOpen)
    ON_REGISTERED_MESSAGE(WM_VARNIS_DROPPED_FILES, OnDroppedFiles)
    ON_REGISTERED_MESSAGE(WM_VARNIS_ORVELLE_DROPPED, OnCapsulesDropped)
    ON_REGISTERED_MESSAGE(WM_VARNIS_SEND_VIDEO_CAPSULE, OnSendCapsule)
END_MESSAGE_MAP()

MovieEditView::MovieEditView(ILHubward* hub)
    : AbstractView(131), m_title(true), m_facade(hub), m_editDialog(this),
      m_materialList(new MovieEditMaterialTasklistView), m_clipList(new MovieEditClipTasklistView),
      m_materialHost(m_materialList, m_materialList->GetStyle(), 0, this),
      m_clipHost(m_clipList, m_clipList->GetStyle(), 0, this), m_stepDialog(this)
{
    // Asks ahead of time for bitmaps that OnEraseBkgnd and OnNcPaint draw. The results are not
    // kept here, because the painting code asks for them again by id.
    for (UINT id : {466u, 279u, 302u, 812u, 813u}) BitmapFactory::GetBitmap(id);
    m_stepDialog.SetFacade(&m_facade);
}

MovieEditView::~MovieEditView()
{
    // Covers a view object that is deleted without its window having gone through OnDestroy, so
    // the facade keeps no pointer to it.
    m_facade.RemoveObserver(this);
}

void MovieEditView::SetBoxHook(BoxHook hook)
{
    BoxHookSlot() = std::move(hook);
}

void MovieEditView::SetFileChooser(FileChooser chooser)
{
    FileChooserSlot() = std::move(chooser);
}

INT_PTR MovieEditView::Box(int kind, UINT stringId, const std::u16string& text)
{
    return AskBox(kind, stringId, text, this);
}

// Builds the title font from the dialog's own font, so that the title follows the face and size of
// the template.
void MovieEditView::OnInitialUpdate()
{
    AbstractView::OnInitialUpdate();
    LOGFONTW description{};
    // WM_GETFONT returns null for a window that uses the system font; the stock GUI font then
    // serves as the model.
    if (HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT, 0, 0)))
        ::GetObjectW(font, sizeof(description), &description);
    else
        ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(description), &description);
    // Multiplying before dividing keeps the rounding error small: a height of -11 becomes -33 / 2
    // = -16 in the compact layout and -22 in the normal one. The negative sign, which means
    // character height, is preserved.
    description.lfHeight = LayoutMode() == 1 ? description.lfHeight * 3 / 2 : description.lfHeight * 2;
    description.lfWeight = FW_NORMAL;
    description.lfQuality = ANTIALIASED_QUALITY;
    m_titleFont.CreateFontIndirect(&description);
    m_title.SubclassDlgItem(1049, this);
    // WM_SETFONT does not hand over ownership, so m_titleFont has to outlive the title control's
    // use of it.
    if (m_title.m_hWnd) m_title.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_titleFont.m_hObject), TRUE);
    m_accelerator = LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kAccelerators));
}

// Both dialogs share the view's builder pointer and have to be switched together with it. A mode
// other than 0 or 1 keeps the builder already in use.
void MovieEditView::SetLayoutMode(int mode)
{
    if (mode == 0) m_builder = &m_normalBuilder;
    if (mode == 1) m_builder = &m_compactBuilder;
    m_editDialog.SetRectBuilder(m_builder);
    m_stepDialog.SetRectBuilder(m_builder);
}

void MovieEditView::Accept(AbstractMovieEditVisitor& visitor)
{
    visitor.VisitView(*this);
    visitor.VisitEditDialog(m_editDialog);
    visitor.VisitStepDialog(m_stepDialog);
    visitor.VisitMaterialTasklist(*m_materialList);
    visitor.VisitClipTasklist(*m_clipList);
}

// Returns a copy made under the lock, so position and cut index come from the same notice even
// while update is writing a new one.
PlayerProgress MovieEditView::GetProgress() const
{
    std::lock_guard<std::mutex> hold(m_pendingLock);
    return m_progress;
}

void MovieEditView::ActivateStep(bool active)
{
    if (active) {
        // Set before AddObserver, because update drops every notification while the target is
        // null.
        m_notifyTarget = m_hWnd;
        m_facade.AddObserver(this);
        // The view does not observe the facade while the step is inactive, so the tray is rebuilt
        // by force to catch up with whatever changed meanwhile.
        UpdateCutTray(true, true);
        m_stepDialog.Activate(true);
        return;
    }
    // Leaving the step undoes the preview first: pause, take away the play list, reset the
    // progress. Only then is the observer removed. RefreshPlayList supplies a play list again on
    // the next activation.
    PauseIfPlaying();
    m_facade.SetPlayList(nullptr);
    {
        std::lock_guard<std::mutex> hold(m_pendingLock);
        m_progress = {};
    }
    m_facade.RemoveObserver(this);
    m_stepDialog.Activate(false);
}

// Called on the notifier's thread, so it changes no window directly. Data goes into members under
// m_pendingLock, followed by a message that makes the window's thread pick it up. Results that are
// neither a movie nor a player result are passed on as possible finished capsules.
void MovieEditView::update(SKObservable*, void* argument)
{
    // Read once into a local, so that the checks and sends below use one handle even if OnDestroy
    // clears the member meanwhile.
    const HWND target = m_notifyTarget;
    if (!target || !argument) return;
    // A cast from void pointer adjusts nothing, so the notifier has to have passed exactly an
    // LCommandResult pointer.
    auto* base = static_cast<LCommandResult*>(argument);
    if (auto* movie = dynamic_cast<LMovieCommandResult*>(base)) {
        const MovieEdit::MovieNotificationRow row = MovieEdit::RowForMovieCommand(movie->commandId);
        if (!row.handled || !movie->storyBoard) return;
        m_lastResultCode = movie->resultCode;
        if (movie->resultCode != 0) {
            // The lock ends with this block, before the SendMessageW below. That send leads to
            // RefreshPlayList, which takes the same mutex; holding it here would leave both sides
            // waiting for each other.
            std::lock_guard<std::mutex> hold(m_pendingLock);
            movie->errorFiles.Copy(m_movieErrors);
            m_movieErrorsPending = true;
        }
        TrayRefresh refresh;
        refresh.autoScroll = row.autoScroll;
        // New cuts are selected only after success; a failed command keeps the user's selection.
        refresh.selectNew = movie->resultCode == 0 && row.selectNew;
        refresh.list = movie->storyBoard;
        // The notifying thread waits until the tray shows the new board.
        ::SendMessageW(target, WM_USER + 9, reinterpret_cast<WPARAM>(&refresh), 0);
        // Comes after the send, so the tray already shows the new board when the error box opens.
        // It is posted, so the notifying thread is not held up while the user reads the box.
        if (movie->resultCode != 0) ::PostMessageW(target, WM_USER + 7, 0, 0);
        return;
    }
    if (auto* player = dynamic_cast<LPlayerCommandResult*>(base)) {
        if (player->resultCode == 1) {
            {
                // The error list is copied because the result object belongs to the notifier and
                // may be gone by the time the posted report runs.
                std::lock_guard<std::mutex> hold(m_pendingLock);
                player->errorFiles.Copy(m_playerErrors);
                m_playerErrorsPending = true;
            }
            ::PostMessageW(target, WM_USER + 8, 0, 0);
        } else if (player->commandId == PlayerProgressNotice) {
            {
                std::lock_guard<std::mutex> hold(m_pendingLock);
                // Each notice overwrites the one before. If several arrive before the window
                // handles WM_USER + 3, the display simply shows the newest.
                m_progress = player->progress;
            }
            ::PostMessageW(target, WM_USER + 3, 0, 0);
        } else if (player->commandId == PlayerEnded) {
            // Player state 2 means playing and 1 means at rest. Reaching the end counts as at
            // rest, so the play button starts playback again and stepping is allowed.
            m_playerState = 1;
        }
        return;
    }
    PostFinishedCapsule(target, WM_USER + 10, argument);
}

LRESULT MovieEditView::OnUpdateCutTray(WPARAM wParam, LPARAM)
{
    const auto* refresh = reinterpret_cast<const TrayRefresh*>(wParam);
    if (!refresh) return 0;
    MovieChapterTray* tray = m_editDialog.GetChapterTray();
    if (refresh->selectNew && refresh->list && tray) {
        // The old selection is cleared first, so that the new last cut ends up as the only
        // selected one and becomes the play list built by UpdateCutTray.
        tray->DeselectAll(false);
        const std::uint32_t count = refresh->list->GetChildCount();
        if (count > 0)
            if (ILGlyph* last = refresh->list->GetChildAt(count - 1)) last->SetSelected(true);
        // The anchor is given as a position counted from 1: with five cuts the last child has
        // index 4 and the anchor becomes 5. An empty list gives 0.
        tray->SetShiftAnchor(static_cast<int>(count));
    }
    UpdateCutTray(refresh->force, refresh->autoScroll);
    return 0;
}

// Brings the whole screen in line with the story board: next button, tray, play list and times at
// once, task list and player buttons through posted messages. Without a board only the cut number
// is cleared.
void MovieEditView::UpdateCutTray(bool forceRefresh, bool autoScroll)
{
    MovieChapterTray* tray = m_editDialog.GetChapterTray();
    if (tray && tray->m_hWnd) tray->SetFocus();
    ILGlyphCutList* board = m_facade.GetStoryBoard();
    if (!board) {
        if (m_editDialog.m_hWnd) m_editDialog.SetDlgItemText(1044, u"");
        return;
    }
    const bool allowed =
        m_facade.WillCreateMovieTitle() || m_facade.WillCreateStillTitle() || m_facade.WillCreateSlideShow();
    if (m_stepDialog.m_hWnd) {
        CWnd& next = m_stepDialog.GetNextButton();
        // Acts only when the state really changes, so the main frame is told about the DVD writer
        // once per change and not on every refresh.
        if (next.m_hWnd && (next.IsWindowEnabled() != FALSE) != allowed) {
            next.EnableWindow(allowed);
            if (CWnd* main = AfxGetMainWnd()) main->PostMessage(WM_VARNIS_ENABLE_DVD_WRITER, allowed ? 1 : 0, 0);
        }
    }
    if (tray && tray->m_hWnd) {
        tray->SetCutList(board, forceRefresh, autoScroll);
        tray->SetMissingCuts(ProjectMissingCuts(m_facade.GetHubward()));
    }
    RefreshPlayList();
    // These two run after the current message and read the selection as it stands then, so
    // selection changes made in between are included.
    PostMessage(WM_USER + 1, 0, 0);
    PostMessage(WM_USER + 2, 0, 0);
}

// Makes the selected cuts the play list and puts the preview back to its start. The caller has to
// pause a running preview beforehand, because m_playerState is set to 1 here without a call to
// Pause.
void MovieEditView::RefreshPlayList()
{
    ILPlayable* playing = m_facade.GetPlayingCutList();
    if (!playing) {
        if (m_editDialog.m_hWnd) m_editDialog.SetDlgItemText(1044, u"");
        return;
    }
    ILGlyphCutList* board = m_facade.GetStoryBoard();
    m_playTable.clear();
    m_selectedLength = 0;
    ForEachCut(board, [&](std::uint32_t i, ILGlyphCut& cut) {
        if (cut.IsSelected()) {
            const std::uint32_t length = cut.GetDuration();
            // One entry per selected cut in board order: its number counted from 1, and its
            // length. Cuts of 10, 20 and 30 seconds with the first and third selected give {1,
            // 10000} and {3, 30000}, and a selected length of 40000. The player's cut index counts
            // entries of this table, not cuts of the board.
            m_playTable.emplace_back(static_cast<int>(i + 1), length);
            m_selectedLength += length;
        }
        return true;
    });
    {
        std::lock_guard<std::mutex> hold(m_pendingLock);
        // The old position refers to the previous play list and would point at the wrong cut in
        // the new table.
        m_progress = {};
    }
    if (m_editDialog.GetSlider().m_hWnd) m_editDialog.GetSlider().SendMessage(TBM_SETPOS, TRUE, 0);
    m_facade.SetPlayList(playing);
    m_playerState = 1;
    UpdateTotalTimeDisplay(board);
}

void MovieEditView::SetTextIfChanged(int controlId, const std::u16string& text)
{
    if (!m_editDialog.m_hWnd) return;
    HWND control = ::GetDlgItem(m_editDialog.m_hWnd, controlId);
    if (!control) return;
    char16_t current[256] = {};
    ::GetWindowTextW(control, current, 256);
    // Writing only changed text spares the control a repaint on each progress notice. A text of
    // 256 characters or more never equals the shortened copy read back and is written every time.
    if (std::u16string(current) != text) ::SetWindowTextW(control, text.c_str());
}

// Adds up all cuts of the board, selected or not, unlike m_selectedLength. A missing board or a
// child that is not a cut shows zero time and leaves the position display alone; an empty board
// counts as valid and also shows zero.
void MovieEditView::UpdateTotalTimeDisplay(ILGlyphComposite* board)
{
    std::int64_t sum = 0;
    bool allCuts = board != nullptr;
    if (board) {
        const std::uint32_t n = board->GetChildCount();
        for (std::uint32_t i = 0; i < n; ++i) {
            auto* cut = dynamic_cast<ILGlyphCut*>(board->GetChildAt(i));
            if (!cut) {
                allCuts = false;
                break;
            }
            sum += cut->GetDuration();
        }
    }
    const std::u16string format = Str(21005);
    if (!allCuts) {
        if (m_editDialog.m_hWnd) m_editDialog.SetDlgItemText(1067, MovieEdit::TimeText(format, {}).c_str());
        return;
    }
    // A sum of 3725000 ms shows as 1 hour, 2 minutes and 5 seconds. The sum is 64 bits wide, so
    // many long cuts can be added without overflow.
    if (m_editDialog.m_hWnd)
        m_editDialog.SetDlgItemText(1067, MovieEdit::TimeText(format, MovieEdit::SplitLength(sum)).c_str());
    UpdatePositionDisplay();
}

void MovieEditView::UpdatePositionDisplay()
{
    // One copy serves the time text, the slider and the cut number, so the three agree with each
    // other.
    const PlayerProgress progress = GetProgress();
    SetTextIfChanged(1030, MovieEdit::TimeText(Str(21005), MovieEdit::SplitLength(progress.positionMs)));
    VarnisSliderCtrl& slider = m_editDialog.GetSlider();
    if (slider.m_hWnd) {
        // The range is read from the control each time, so this code depends on no fixed slider
        // maximum.
        const auto min = static_cast<int>(slider.SendMessage(TBM_GETRANGEMIN, 0, 0));
        const auto max = static_cast<int>(slider.SendMessage(TBM_GETRANGEMAX, 0, 0));
        slider.SendMessage(TBM_SETPOS, TRUE,
                           MovieEdit::SliderPositionFor(progress.positionMs, m_selectedLength, min, max));
    }
    // An empty table clears the cut number. A cut index outside the table, which can come from a
    // notice for an earlier play list, leaves the shown number unchanged.
    if (m_playTable.empty()) {
        SetTextIfChanged(1044, u"");
    } else if (progress.cutIndex >= 0 && static_cast<std::size_t>(progress.cutIndex) < m_playTable.size()) {
        // The number shown is the cut's place on the board: with entries for cuts 1 and 3, cut
        // index 1 shows 3. A plain number is shown when the string resource is empty.
        const std::u16string format = Str(21004);
        SetTextIfChanged(1044, MovieEdit::FormatText(format.empty() ? u"%d" : format.c_str(),
                                                     m_playTable[static_cast<std::size_t>(progress.cutIndex)].first));
    }
}

void MovieEditView::UpdatePlayerControls()
{
    ILGlyphCutList* board = m_facade.GetStoryBoard();
    bool anySelected = false;
    ForEachCut(board, [&](std::uint32_t, ILGlyphCut& cut) {
        // Returning false ends the walk at the first selected cut. If none is selected, the last
        // assignment leaves the flag false.
        anySelected = cut.IsSelected();
        return !anySelected;
    });
    if (m_editDialog.m_hWnd) {
        for (int id : {1065, 1014, 1007, 1063, 1068, 1036})
            if (HWND control = ::GetDlgItem(m_editDialog.m_hWnd, id)) ::EnableWindow(control, anySelected);
        if (!anySelected && m_editDialog.GetSlider().m_hWnd) m_editDialog.GetSlider().SendMessage(TBM_SETPOS, TRUE, 0);
        // Play all depends on the board having a child and not on the selection, because OnPlayAll
        // selects everything itself.
        if (HWND playAll = ::GetDlgItem(m_editDialog.m_hWnd, 1064))
            ::EnableWindow(playAll, board && board->GetChildCount() > 0);
    }
    ILGlyphCutList* trash = m_facade.GetTrashBox();
    m_editDialog.GetTrashbox().SetEmpty(!trash || CountCuts(trash) == 0);
}

// Switches each task button on or off from one count of the board and the trash box, and arranges
// the list once at the end, after all states are set.
void MovieEditView::UpdateTaskList()
{
    ILGlyphCutList* board = m_facade.GetStoryBoard();
    const std::uint32_t n = board ? board->GetChildCount() : 0;
    std::uint32_t selected = 0;
    std::uint32_t last = 0;
    ForEachCut(board, [&](std::uint32_t i, ILGlyphCut& cut) {
        if (cut.IsSelected()) {
            ++selected;
            last = i;
        }
        return true;
    });
    ILGlyphCutList* trash = m_facade.GetTrashBox();
    const bool trashHolds = trash && CountCuts(trash) > 0;
    // Combining with the next cut needs exactly one selected cut that has a successor. With three
    // cuts, selected index 1 gives 2 != 3 and enables it; index 2 gives 3 == 3 and does not.
    // OnCombineNext relies on this.
    const std::pair<int, bool> states[] = {{1170, selected > 0},
                                           {1171, trashHolds},
                                           {1175, selected == 1 && last + 1 != n},
                                           {1176, n > 1},
                                           {1177, n > 0}};
    for (const auto& [id, on] : states)
        if (TaskListButton* button = m_clipList->GetButton(id); button && button->m_hWnd) button->Enable(on);
    if (m_clipList->m_hWnd) m_clipList->Arrange(false);
}

LRESULT MovieEditView::OnUpdateTaskList(WPARAM, LPARAM)
{
    UpdateTaskList();
    return 0;
}

LRESULT MovieEditView::OnUpdatePlayerControls(WPARAM, LPARAM)
{
    UpdatePlayerControls();
    return 0;
}

LRESULT MovieEditView::OnUpdatePosition(WPARAM, LPARAM)
{
    UpdatePositionDisplay();
    return 0;
}

// Asks the facade to pause only in state 2, so handlers can call it before every edit or seek
// without checking the state first.
void MovieEditView::PauseIfPlaying()
{
    if (m_playerState == 2) {
        m_facade.Pause();
        m_playerState = 1;
    }
}

LRESULT MovieEditView::OnPlayPause(WPARAM, LPARAM)
{
    if (m_playerState == 2) {
        m_facade.Pause();
        m_playerState = 1;
    } else {
        m_facade.Play();
        m_playerState = 2;
    }
    return 0;
}

LRESULT MovieEditView::OnStepForward(WPARAM, LPARAM)
{
    // Stepping works only at rest; during playback the request is dropped without pausing.
    if (m_playerState == 1) m_facade.StepForward();
    return 0;
}

LRESULT MovieEditView::OnStepReverse(WPARAM, LPARAM)
{
    if (m_playerState == 1) m_facade.StepBackward();
    return 0;
}

LRESULT MovieEditView::OnReturnToTop(WPARAM, LPARAM)
{
    m_facade.SeekToStart();
    PauseIfPlaying();
    return 0;
}

LRESULT MovieEditView::OnStopPreview(WPARAM, LPARAM)
{
    PauseIfPlaying();
    return 0;
}

LRESULT MovieEditView::OnPlayAll(WPARAM, LPARAM)
{
    ILGlyphCutList* board = m_facade.GetStoryBoard();
    if (!board || board->GetChildCount() == 0) return 0;
    // Has to come before UpdateCutTray, since RefreshPlayList sets the state to 1 and a later
    // PauseIfPlaying would then do nothing.
    PauseIfPlaying();
    if (MovieChapterTray* tray = m_editDialog.GetChapterTray()) tray->SelectAll(true);
    // Rebuilds the play list from the new selection. Play has to follow it, otherwise the old play
    // list would start and the state would be put back to 1.
    UpdateCutTray(false, true);
    m_facade.Play();
    m_playerState = 2;
    return 0;
}

LRESULT MovieEditView::OnSliderMove(WPARAM code, LPARAM)
{
    // Letting go of the slider sends this code too; it is dropped here before it can pause the
    // preview or reach the tracker.
    if (code == SB_ENDSCROLL) return 0;
    PauseIfPlaying();
    // Decides whether this message steps, seeks or is dropped. While the thumb is dragged only
    // every fifth message gets through, so the player is not flooded with seeks.
    switch (MovieEdit::ProgramThumbTracking().Next(static_cast<unsigned>(code))) {
    case MovieEdit::ThumbTracking::Verdict::Ignore:
    case MovieEdit::ThumbTracking::Verdict::Dropped: return 0;
    case MovieEdit::ThumbTracking::Verdict::StepBack: m_facade.StepBackward(); return 0;
    case MovieEdit::ThumbTracking::Verdict::StepForward: m_facade.StepForward(); return 0;
    case MovieEdit::ThumbTracking::Verdict::Seek: break;
    }
    VarnisSliderCtrl& slider = m_editDialog.GetSlider();
    if (!slider.m_hWnd) return 0;
    // The control is asked for its position because scroll messages carry one only for thumb
    // codes; page and line moves do not.
    const auto p = static_cast<int>(slider.SendMessage(TBM_GETPOS, 0, 0));
    const auto max = static_cast<int>(slider.SendMessage(TBM_GETRANGEMAX, 0, 0));
    const int target = MovieEdit::SeekTargetFor(p, max, m_selectedLength);
    bool seek = false;
    {
        std::lock_guard<std::mutex> hold(m_pendingLock);
        // A target equal to the known position causes no seek. Otherwise the position is stored
        // right away, so the next slider message compares against the new target without waiting
        // for the player.
        if (target != m_progress.positionMs) {
            m_progress.positionMs = target;
            seek = true;
        }
    }
    // Called after the lock is released: update takes the same mutex, so a notification raised
    // during the seek would otherwise be blocked.
    if (seek) m_facade.Seek(target);
    return 0;
}

LRESULT MovieEditView::OnDivide(WPARAM, LPARAM)
{
    if (m_selectedLength == 0) return 0;
    PauseIfPlaying();
    // Asks the facade directly, after pausing, because m_progress is only as recent as the last
    // notice handled and the cut has to be divided exactly where the player stopped.
    const PlayerProgress progress = m_facade.GetProgress();
    {
        std::lock_guard<std::mutex> hold(m_pendingLock);
        m_progress = progress;
    }
    // No current cut, or an index from another play list, gives no table entry to divide.
    if (progress.cutIndex < 0 || static_cast<std::size_t>(progress.cutIndex) >= m_playTable.size()) return 0;
    const auto& entry = m_playTable[static_cast<std::size_t>(progress.cutIndex)];
    const auto offset = static_cast<std::uint32_t>(progress.offsetInCutMs);
    switch (MovieEdit::DecideDivide(offset, entry.second)) {
    case MovieEdit::DivideAction::Nothing: return 0;
    case MovieEdit::DivideAction::Ask:
        if (Box(1, 20086) == IDNO) return 0;
        break;
    case MovieEdit::DivideAction::Divide: break;
    }
    // Recorded before the command, since the error report reads it to choose its boxes and the
    // result may arrive at any time after the call.
    m_operationKind = MovieEdit::kOperationDivide;
    // The table counts cuts from 1 and the facade from 0. With entries for cuts 1 and 3, cut index
    // 1 divides board index 2, at an offset measured from the start of that cut and not of the
    // play list.
    m_facade.DivideCut(static_cast<std::uint32_t>(entry.first - 1), static_cast<std::int32_t>(offset));
    return 0;
}

LRESULT MovieEditView::OnMoveTo(WPARAM target, LPARAM)
{
    if (m_facade.GetStoryBoard()) m_facade.MoveSelectedCutsTo(static_cast<std::uint32_t>(target));
    return 0;
}

LRESULT MovieEditView::OnCombine(WPARAM left, LPARAM)
{
    // wParam is the index of the left cut of the pair; its right neighbour is joined to it.
    m_facade.CombineCut(static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(left + 1));
    return 0;
}

LRESULT MovieEditView::OnCombineNext(WPARAM, LPARAM)
{
    ILGlyphCutList* board = m_facade.GetStoryBoard();
    if (!board) return 0;
    const std::uint32_t n = board->GetChildCount();
    std::uint32_t i = 0;
    // Stops at the first selected cut. The button that posts this message is enabled only for a
    // single selected cut that has a successor, so i + 1 is then a valid index.
    for (; i < n; ++i) {
        auto* cut = dynamic_cast<ILGlyphCut*>(board->GetChildAt(i));
        if (!cut || cut->IsSelected()) break;
    }
    m_facade.CombineCut(i, i + 1);
    return 0;
}

LRESULT MovieEditView::OnTrashboxOpen(WPARAM, LPARAM)
{
    // While this pointer is set, OnCommand ignores the delete command, so the key cannot remove
    // board cuts behind the open dialog. It is set back to null after the delete for the same
    // test.
    m_trashDialog = new MovieTrashboxDialog(m_facade.GetTrashBox(), this);
    const INT_PTR result = m_trashDialog->DoModal();
    // Posted, so the restore runs after the dialog object is deleted and this handler has
    // returned.
    if (result == IDOK) PostMessage(WM_VARNIS_VIDEO_CAPTURING_RESTORE_CHAPTER, 0, 0);
    delete m_trashDialog;
    m_trashDialog = nullptr;
    return 0;
}

LRESULT MovieEditView::OnRemoveChapter(WPARAM, LPARAM)
{
    if (m_facade.GetStoryBoard()) m_facade.RemoveCut();
    return 0;
}

LRESULT MovieEditView::OnRestoreChapter(WPARAM, LPARAM)
{
    if (m_facade.GetTrashBox()) m_facade.RestoreCut();
    return 0;
}

LRESULT MovieEditView::OnChapterChangeState(WPARAM, LPARAM)
{
    // The play list consists of the selected cuts, so a changed selection makes a new one. The
    // tray is not refreshed, since the board's cuts and their order are the same.
    RefreshPlayList();
    PostMessage(WM_USER + 1, 0, 0);
    PostMessage(WM_USER + 2, 0, 0);
    return 0;
}

LRESULT MovieEditView::OnCalculateCapacity(WPARAM, LPARAM)
{
    const auto capacity = static_cast<std::uint32_t>(m_facade.GetDiscCapacity());
    unsigned long used = 0;
    m_facade.CalculateDvdCapacity(used);
    // The indicator shows tenths rounded up: 1000 MB used of 4000 MB is 2.5 tenths and shows as 3,
    // so a small amount already lights the first step.
    m_stepDialog.GetDvdIndicator().SetState(
        static_cast<int>(MovieEdit::CapacityLevel(static_cast<std::uint32_t>(used), capacity)));
    return 0;
}

void MovieEditView::ImportVideoSources(const LVideoSourceList& sources)
{
    // Files chosen, dropped or fetched over the network all pass through here, so they share one
    // operation kind. It is set before the command because the error report reads it.
    m_operationKind = MovieEdit::kOperationFileImport;
    m_facade.CreateCutsWithoutDuplicateCheck(sources);
}

LVideoSourceList ChooseMovieSources(CWnd* owner, const MovieOpenFileDialog::Taken& taken)
{
    LString folder;
    LoadRegistryString(kGeneralKey, u"MovieImportFolder", folder);
    const std::u16string initial = folder.GetString() ? folder.GetString() : u"";
    std::vector<std::u16string> paths;
    if (FileChooserSlot()) {
        paths = FileChooserSlot()(owner, initial);
    } else {
        MovieOpenFileDialog dialog(initial, Str(11002), owner, taken);
        // A cancelled dialog leaves the paths empty, so the returned list is empty and OnFileOpen
        // imports nothing.
        if (dialog.DoModal() == IDOK) paths = dialog.GetPaths();
    }
    LVideoSourceList sources;
    for (const std::u16string& path : paths) {
        const LFile file{LString(path.c_str())};
        sources.AddVideoSource(LVideoSource(file, false));
        // Written for each file, so the folder of the last one in the list is where the next
        // dialog opens. A cancelled dialog leaves the stored folder as it was.
        SaveRegistryString(kGeneralKey, u"MovieImportFolder", file.GetFolderPath());
    }
    return sources;
}

// Turns a drop handle into video sources and takes over the handle: DragFinish frees it at the
// end, so the caller must not use it afterwards. A null handle gives an empty list.
LVideoSourceList TakeDroppedSources(HDROP drop)
{
    LVideoSourceList sources;
    if (!drop) return sources;
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        // The reported length leaves out the terminator, but the call writes one. For "C:\a.mpg"
        // the length is 8, the buffer holds 9, and the resize cuts it back to 8 so that no zero
        // character stays in the path.
        std::u16string path(length + 1, u'\0');
        DragQueryFileW(drop, i, reinterpret_cast<LPWSTR>(path.data()), length + 1);
        path.resize(length);
        sources.AddVideoSource(LVideoSource(LFile(LString(path.c_str())), false));
    }
    DragFinish(drop);
    return sources;
}

LRESULT MovieEditView::OnFileOpen(WPARAM, LPARAM)
{
    // The dialog asks this callback about a path; a format of 0 from the facade means the file is
    // not taken.
    const LVideoSourceList sources = ChooseMovieSources(this, [this](const std::u16string& path) {
        return m_facade.GetVideoFormatOfFile(LFile(LString(path.c_str()))) != 0;
    });
    if (sources.GetCount() > 0) ImportVideoSources(sources);
    return 0;
}

LRESULT MovieEditView::OnNetworkOpen(WPARAM, LPARAM)
{
    const NetworkImport::Outcome outcome =
        NetworkImport::RunImport(this, NetworkImport::RequiredKind(m_facade.IsMpeg1Mode(), m_facade.IsEmpty()));
    if (outcome.addSources && outcome.sources.GetCount() > 0) ImportVideoSources(outcome.sources);
    return 0;
}

LRESULT MovieEditView::OnDroppedFiles(WPARAM wParam, LPARAM)
{
    auto drop = reinterpret_cast<HDROP>(wParam);
    if (!drop) return 0;
    ImportVideoSources(TakeDroppedSources(drop));
    return 0;
}

LRESULT MovieEditView::OnCapsulesDropped(WPARAM, LPARAM)
{
    if (MovieChapterTray* tray = m_editDialog.GetChapterTray()) {
        std::list<std::uint32_t>& dropped = tray->GetDropTarget().GetDroppedCapsules();
        // New ids go behind those already waiting, so capsules are requested in the order they
        // came. The drop target's list is emptied at once, otherwise the next drop would request
        // the same ones again.
        m_capsuleQueue.insert(m_capsuleQueue.end(), dropped.begin(), dropped.end());
        dropped.clear();
    }
    ::SetForegroundWindow(m_hWnd);
    PostMessage(WM_USER + 4, 0, 0);
    return 0;
}

LRESULT MovieEditView::OnSendCapsule(WPARAM, LPARAM text)
{
    TakeCapsuleText(text, m_capsuleQueue);
    PostMessage(WM_USER + 4, 0, 0);
    return 0;
}

LRESULT MovieEditView::OnRequestCapsules(WPARAM, LPARAM)
{
    // The batch gets the facade's operations as callbacks and works on the view's own queue, into
    // which both the drop and the text message put their numbers.
    ImportCapsuleBatch(m_capsuleQueue, this,
                       {[this](unsigned long number) { m_facade.RequestCapsule(number); },
                        [this] { m_facade.CancelAllCapsules(); },
                        [this](SKObserver* box) { m_facade.AddObserver(box); },
                        [this](SKObserver* box) { m_facade.RemoveObserver(box); }});
    return 0;
}

LRESULT MovieEditView::OnCapsuleFinished(WPARAM capsule, LPARAM)
{
    // wParam carries the object itself as a pointer. Messages of this kind still waiting when the
    // window is destroyed are dealt with in OnDestroy.
    const Discaro::Com::Ptr<ILOrvelle> finished(reinterpret_cast<ILOrvelle*>(capsule));
    if (!finished) return 0;
    m_operationKind = MovieEdit::kOperationCapsuleImport;
    m_facade.CreateCutFromOrvelle(finished.Get());
    return 0;
}

void MovieEditView::ReportMovieErrors()
{
    // A message box runs its own message loop, so another report request can arrive while one is
    // open. It returns here at once, without taking entries or stacking a second box on the first.
    if (!g_movieReportFree) return;
    g_movieReportFree = false;
    std::vector<std::pair<int, std::u16string>> entries;
    {
        // The lock covers only the taking of the list. The boxes below run a message loop whose
        // handlers take the same mutex, and update has to be able to store new errors while a box
        // is open.
        std::lock_guard<std::mutex> hold(m_pendingLock);
        entries = TakeErrorEntries(m_movieErrors);
        m_movieErrorsPending = false;
    }
    MovieEdit::ReportContext context;
    context.operationKind = m_operationKind;
    context.lastResultCode = m_lastResultCode;
    // Cuts in the trash box count as well, so a project whose cuts have all been removed still
    // counts as having some.
    context.cutsExist = CountCuts(m_facade.GetStoryBoard()) > 0 || CountCuts(m_facade.GetTrashBox()) > 0;
    context.normalAspect = LUnique::GetInstance()->IsVideoAspectRatioNormal();
    context.ntsc = LUnique::GetInstance()->IsVideoSystemNTSC();
    for (const MovieEdit::ReportBox& box : MovieEdit::PlanMovieReport(entries, context)) {
        if (box.plain)
            Box(0, box.stringId);
        else
            Box(0, box.stringId, ReportText(box.stringId, box.names));
    }
    g_movieReportFree = true;
}

void MovieEditView::ReportPlayerErrors()
{
    if (!g_playerReportFree) return;
    g_playerReportFree = false;
    std::vector<std::pair<int, std::u16string>> entries;
    {
        std::lock_guard<std::mutex> hold(m_pendingLock);
        // The whole list is taken although at most one box follows; the remaining player errors
        // are discarded with it.
        entries = TakeErrorEntries(m_playerErrors);
        m_playerErrorsPending = false;
    }
    if (const auto box = MovieEdit::PlanPlayerReport(entries))
        Box(0, box->stringId, ReportText(box->stringId, box->names));
    g_playerReportFree = true;
}

LRESULT MovieEditView::OnReportMovieErrors(WPARAM, LPARAM)
{
    ReportMovieErrors();
    return 0;
}

LRESULT MovieEditView::OnReportPlayerErrors(WPARAM, LPARAM)
{
    ReportPlayerErrors();
    return 0;
}

BOOL MovieEditView::OnCommand(WPARAM wParam, LPARAM lParam)
{
    HWND main = AfxGetMainWnd() ? AfxGetMainWnd()->m_hWnd : nullptr;
    switch (LOWORD(wParam)) {
    // Keyboard and menu commands post the same messages as the buttons, so both ways run the same
    // handlers and follow the same state checks.
    case 32794: PostMessage(WM_VARNIS_MOVIE_EDIT_PLAYPAUSE, 0, 0); return TRUE;
    case 32795: PostMessage(WM_VARNIS_MOVIE_EDIT_RETURNTOTOP, 0, 0); return TRUE;
    case 32793: PostMessage(WM_VARNIS_MOVIE_EDIT_STEPREVERSE, 0, 0); return TRUE;
    case 32792: PostMessage(WM_VARNIS_MOVIE_EDIT_STEPFORWARD, 0, 0); return TRUE;
    case 57635:
        // Removes without the question that the task list button asks. While the trash box dialog
        // is open the command is swallowed.
        if (!m_trashDialog) PostMessage(WM_VARNIS_VIDEO_CAPTURING_REMOVE_CHAPTER, 0, 0);
        return TRUE;
    case 32783:
        if (main) ::SendMessageW(main, WM_VARNIS_PROJECT_NEW, 0, 0);
        return TRUE;
    case 32784:
        if (main) ::SendMessageW(main, WM_VARNIS_PROJECT_OPEN, 0, 0);
        return TRUE;
    case 32785:
        if (main) ::SendMessageW(main, WM_VARNIS_PROJECT_SAVE, 0, 0);
        return TRUE;
    case 32786: ShowHtmlHelp(main, 0, 0); return TRUE;
    default: return AbstractView::OnCommand(wParam, lParam);
    }
}

BOOL MovieEditView::OnEraseBkgnd(CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    OffscreenDC buffer(dc, client.Width(), client.Height());
    CDC* target = buffer.Ready() ? buffer.dc() : dc;
    // Painted in layers: the whole area first, then a band 7 pixels high at the bottom, then a
    // single light line directly above it.
    target->FillSolidRect(&client, RGB(128, 130, 135));
    target->FillSolidRect(0, client.bottom - 7, client.Width(), 7, RGB(192, 194, 204));
    target->FillSolidRect(0, client.bottom - 8, client.Width(), 1, RGB(229, 229, 229));
    if (m_builder) {
        RECT strip{};
        m_builder->GetViewStrip(strip);
        DrawVerticalThreePartBitmap(target, strip, BitmapFactory::GetBitmap(812), BitmapFactory::GetBitmap(813),
                                    BitmapFactory::GetBitmap(813));
    }
    if (buffer.Ready()) buffer.CopyTo(dc, 0, 0);
    return FALSE;
}

LRESULT MovieEditView::OnNcPaintMessage(WPARAM, LPARAM)
{
    OnNcPaint();
    return 0;
}

void MovieEditView::OnNcPaint()
{
    CWindowDC dc(this);
    CRect window, client;
    GetWindowRect(&window);
    GetClientRect(&client);
    POINT origin{0, 0};
    ClientToScreen(&origin);
    client.OffsetRect(origin.x - window.left, origin.y - window.top);
    // The window DC has its origin at the window's top left corner. With the window at (100, 50)
    // and the client origin at (103, 62) on the screen, the client rectangle moves by (3, 12).
    // That step has to come first, because this one sets the window's left and top to 0.
    window.OffsetRect(-window.left, -window.top);
    ::ExcludeClipRect(dc.m_hDC, client.left, client.top, client.right, client.bottom);
    dc.FillSolidRect(&window, RGB(128, 130, 135));
    dc.FillSolidRect(0, 0, window.Width(), 2, RGB(245, 245, 247));
    DrawStretchedBitmap(&dc, CRect(0, 2, window.Width(), 12), BitmapFactory::GetBitmap(466));
    dc.FillSolidRect(0, window.bottom - 9, window.Width(), 9, RGB(192, 194, 204));
    dc.FillSolidRect(0, window.bottom - 10, window.Width(), 1, RGB(229, 229, 229));
    if (m_stepDialog.m_hWnd) {
        CRect step;
        m_stepDialog.GetWindowRect(&step);
        ScreenToClient(&step);
        const CRect shadow(step.right + 2, step.top + 2, step.right + 4, step.bottom + 2);
        DrawVerticalThreePartBitmap(&dc, shadow, BitmapFactory::GetBitmap(279), BitmapFactory::GetBitmap(279),
                                    BitmapFactory::GetBitmap(302));
    }
}

void MovieEditView::OnDestroy()
{
    // Cleared first, so that notifications starting from now on return at once and the wait below
    // covers only those already running.
    m_notifyTarget = nullptr;
    // A notification already under way may be sending to this window: its
    // sends are served until it is over, so nothing of the view is freed
    // under it.
    m_facade.RemoveObserverAndWait(this, [] {
        // Looking into the queue makes the system deliver messages sent from other threads, which
        // frees a notifier waiting in SendMessageW. PM_NOREMOVE leaves posted messages in the
        // queue, among them the capsules collected below.
        MSG message;
        ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    });
    // Capsules still queued will no longer reach OnCapsuleFinished, so they are released here,
    // while the window handle is valid and after the last notification that could post another.
    ReleaseQueuedCapsules(m_hWnd, WM_USER + 10);
    AbstractView::OnDestroy();
}

void RegisterMovieEditScreen()
{
    StepViewTable::Register(ShellIds::kMovieEditView,
                            MakeStepViewEntry<MovieEditView, MovieEditInitializeVisitor, MovieEditToolTipVisitor,
                                              MovieEditModeChangeVisitor>());
}

} // namespace Varnis
