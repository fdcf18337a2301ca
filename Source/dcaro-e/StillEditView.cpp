/*
 * Runs the still edit screen: an edit panel with the tray and its buttons, a step panel with
 * navigation and fill indicators, and the view that owns both and the facade. The edit panel's
 * buttons mostly post registered messages to the view, which calls the facade or opens a modal
 * box. Results come back through update, which posts again so that the tray and controls change on
 * the window's thread. SetLayoutMode gives the panels the rectangles their painting uses, and
 * ActivateStep attaches the view to the facade and starts or stops the step timer.
 */
#include "StillEditView.h"

#include <memory>

#include "VarnisShell/AppHelpers.h"
#include "Keelform/ILGlyphStillList.h"
#include "Keelform/ModelHold.h"
#include "Keelform/ModelHold.h"
#include "MenuSettingsDialogs.h"
#include "MovieEditRules.h"
#include "Photarch/LStillListCommandResult.h"
#include "ShellBoxes.h"
#include "ShellIds.h"
#include "StepViewChrome.h"
#include "StillEditBoxes.h"
#include "StillMagnify.h"
#include "StillProcessDialogs.h"
#include "Utility/LUnique.h"
#include "VarnisApp.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/KitHost.h"
#include "WidgetKit/OffscreenDC.h"
#include "WidgetKit/RegisteredMessages.h"

namespace Varnis {

namespace {

constexpr UINT kCtlColorStatic = 6; // WM_CTLCOLORSTATIC - WM_CTLCOLORMSGBOX
constexpr UINT kStepTimer = 1005;
// As a COLORREF this is 0xF7F5F5, the value the radio buttons and check box receive in the
// constructors below; a new colour has to be changed in both forms.
constexpr COLORREF kFace = RGB(245, 245, 247);
constexpr COLORREF kText = RGB(39, 43, 64);
const char16_t* const kGeneralKey = u"Tervane\\Discaro\\1.3\\General";

int LayoutMode()
{
    // Before there is an application object the kit's own mode is used. Mode 1 selects the compact
    // pictures and font.
    return ShellApp() ? ShellApp()->GetLayoutMode() : ::KitLayoutMode();
}

void DrawNine(CDC* dc, const RECT& rect, const UINT (&ids)[9])
{
    CBitmap* parts[9];
    for (int i = 0; i < 9; ++i) parts[i] = BitmapFactory::GetBitmap(ids[i]);
    DrawNinePartBitmap(dc, rect, parts);
}

// The turning buttons' pictures by the layout: normal, disabled, pressed,
// hover.
UINT TurnBitmap(bool positive, int look)
{
    static constexpr UINT kNormal[2][4] = {{458, 455, 456, 457}, {446, 443, 444, 445}};
    static constexpr UINT kCompact[2][4] = {{462, 459, 460, 461}, {450, 447, 448, 449}};
    // The first index is the direction, the second the look: in the compact layout
    // TurnBitmap(true, 1) is 447.
    return (LayoutMode() == 1 ? kCompact : kNormal)[positive ? 1 : 0][look];
}

StillEditView::ModalHook& ModalSlot()
{
    static StillEditView::ModalHook hook;
    return hook;
}

// The system fills the control's background with the returned brush after this call, so the brush
// has to stay alive; both panels pass the one they keep until their destructor.
HBRUSH StaticColours(CDC* dc, HBRUSH brush)
{
    ::SetBkColor(dc->m_hDC, kFace);
    ::SetTextColor(dc->m_hDC, kText);
    return brush;
}

} // namespace

// ---------------------------------------------------------------------------
// The edit panel.

BEGIN_MESSAGE_MAP(StillEditEditDialog, CDialog)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

StillEditEditDialog::StillEditEditDialog(CWnd* parent)
    : CDialog(154, parent), m_album(true, 0xF7F5F5), m_slideShow(true, 0xF7F5F5), m_both(true, 0xF7F5F5),
      m_original(false, 0xF7F5F5), m_turnPositive(TurnBitmap(true, 0), TurnBitmap(true, 1), TurnBitmap(true, 2),
                                                   TurnBitmap(true, 3)),
      m_turnNegative(TurnBitmap(false, 0), TurnBitmap(false, 1), TurnBitmap(false, 2), TurnBitmap(false, 3)),
      m_tray(new StillChapterTray(StillChapterTray::kStillEdit))
{
    // One brush serves the panel's whole life. Creating it in OnCtlColor would leak a handle each
    // time a static control is painted.
    m_brush = CreateSolidBrush(kFace);
}

StillEditEditDialog::~StillEditEditDialog()
{
    // The panel owns the tray and deletes it after its window is gone. An MFC view normally
    // deletes itself in PostNcDestroy, so this relies on the tray's override of that method not
    // doing so.
    if (m_tray->m_hWnd) m_tray->DestroyWindow();
    delete m_tray;
    DeleteObject(m_brush);
}

BOOL StillEditEditDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    const std::pair<CWnd*, UINT> controls[] = {
        {&m_album, 1377},     {&m_slideShow, 1378}, {&m_both, 1379},          {&m_original, 1095},
        {&m_slideShowSettings, 1092}, {&m_selectAll, 1072}, {&m_clear, 1073}, {&m_turnPositive, 1074},
        {&m_turnNegative, 1075}, {&m_magnify, 1076}, {&m_sort, 1077},         {&m_delete, 1078},
        {&m_counter, 1200}};
    // The template's controls exist only once the dialog window does, so the members are attached
    // here and not in the constructor.
    for (const auto& [control, id] : controls) control->SubclassDlgItem(id, this);
    return TRUE;
}

void StillEditEditDialog::Accept(AbstractStillEditVisitor& visitor)
{
    visitor.VisitEditDialog(*this);
}

StillEditFacade* StillEditEditDialog::Facade() const
{
    // The view is the parent passed to Create. Without a window, or under another parent, the
    // result is null, and the callers test for that.
    auto* view = dynamic_cast<StillEditView*>(GetParent());
    return view ? &view->GetFacade() : nullptr;
}

void StillEditEditDialog::PostToView(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Posting lets the click handler return before the view opens a modal box or rebuilds the
    // tray. Without a parent window the request is dropped.
    if (CWnd* parent = GetParent(); parent && parent->m_hWnd) parent->PostMessage(message, wParam, lParam);
}

void StillEditEditDialog::Enable(int id, bool on)
{
    EnableControl(m_hWnd, id, on);
}

bool StillEditEditDialog::Checked(int id) const
{
    // A missing window or control counts as not checked.
    HWND control = m_hWnd ? ::GetDlgItem(m_hWnd, id) : nullptr;
    return control && ::SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void StillEditEditDialog::SetChecked(int id, bool on)
{
    if (HWND control = m_hWnd ? ::GetDlgItem(m_hWnd, id) : nullptr)
        ::SendMessageW(control, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

void StillEditEditDialog::SelectStill(unsigned flags, int index)
{
    m_tray->OnItemClicked(flags, index);
    // The button states are derived from the tray's selection, so they are refreshed after the
    // tray has changed.
    UpdateCounter();
}

void StillEditEditDialog::SelectAll(bool select)
{
    m_tray->SelectAll(select);
    UpdateCounter();
    // The button just used may now be disabled, as 1072 is once everything is selected. Focus
    // moves to the view so that it does not stay on a control that takes no input.
    if (CWnd* parent = GetParent(); parent && parent->m_hWnd) parent->SetFocus();
}

void StillEditEditDialog::UpdateCounter()
{
    const int selected = m_tray->GetSelectedCount();
    StillEditFacade* facade = Facade();
    const int total = facade ? facade->GetStillCount() : 0;
    // With 3 of 12 selected all five buttons are on and the counter reads "3 / 12"; with 12 of 12,
    // select all goes off.
    const StillEdit::SelectionButtons buttons = StillEdit::ButtonsFor(selected, total);
    for (int id : {1074, 1075, 1078}) Enable(id, buttons.turnAndDelete);
    Enable(1072, buttons.selectAll);
    Enable(1073, buttons.clear);
    if (m_counter.m_hWnd) m_counter.SetWindowText(MovieEdit::FormatText(u"%d / %d", selected, total).c_str());
}

void StillEditEditDialog::UpdateControls()
{
    StillEditFacade* facade = Facade();
    const int total = facade ? facade->GetStillCount() : 0;
    if (total != 0) {
        for (int id : {1076, 1077, 1377, 1378, 1379, 1095}) Enable(id, true);
        // 1377 is the choice of an album without a slide show, so the slide show settings stay
        // available for 1378 and 1379.
        Enable(1092, !Checked(1377));
        const bool any = m_tray->GetSelectedCount() != 0;
        for (int id : {1074, 1075, 1078}) Enable(id, any);
    } else {
        for (int id : {1074, 1075, 1076, 1077, 1078, 1377, 1378, 1379, 1095, 1092}) Enable(id, false);
    }
    // Needed after both branches: 1072 and 1073 are in neither list above and get their state only
    // here.
    UpdateCounter();
}

void StillEditEditDialog::Refresh(bool active)
{
    if (!active) return;
    UpdateCounter();
    ShowCreateOptions();
}

void StillEditEditDialog::ShowCreateOptions()
{
    StillEditFacade* facade = Facade();
    if (!facade) return;
    const bool album = facade->ShouldCreateStillTitle();
    const bool slideShow = facade->ShouldCreateSlideShow();
    // None of the three radio buttons stands for making neither, so in that case they keep their
    // present state.
    if (album || slideShow) {
        SetChecked(1379, album && slideShow);
        SetChecked(1377, album && !slideShow);
        SetChecked(1378, slideShow && !album);
    }
    SetChecked(1095, facade->ShouldCopyOriginalImage());
    Enable(1092, slideShow);
}

void StillEditEditDialog::Turn(bool positive)
{
    StillEditFacade* facade = Facade();
    if (!facade) return;
    // The count is read once and used twice: in the question's text and, through lParam, in the
    // progress dialog that OnTurn opens.
    const int count = facade->GetSelectedStillCount();
    const UINT id = positive ? 12009 : 12010;
    if (StillEditBoxes::CheckInformation(id, Shell::FormatShellString(id, count), u"ShowStillTurnWarning",
                                         nullptr) == IDOK)
        PostToView(WM_VARNIS_STILL_EDIT_TURN, positive ? 1 : 0, count);
}

void StillEditEditDialog::Delete()
{
    if (StillEditBoxes::CheckInformation(12002, u"ShowStillDeleteWarning", nullptr) == IDOK)
        PostToView(WM_VARNIS_STILL_EDIT_DELETE);
}

void StillEditEditDialog::Sort()
{
    StillEditSortDialog dialog(nullptr);
    // The dialog is gone by the time the view handles the post, so the choice travels as a number:
    // 1 by date, 0 by name.
    if (StillEditView::RunModal(dialog) == IDOK) PostToView(WM_VARNIS_STILL_EDIT_SORT, dialog.IsSortByDate() ? 1 : 0);
}

BOOL StillEditEditDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (HIWORD(wParam) != BN_CLICKED) return CDialog::OnCommand(wParam, lParam);
    const auto state = [this](int id) -> WPARAM { return Checked(id) ? 1 : 0; };
    switch (LOWORD(wParam)) {
    case 1377:
        // Three radio choices map onto two producer flags, so a click posts both: 1377 gives album
        // 1 and slide show 0, 1378 the reverse, 1379 sets both to 1.
        PostToView(WM_VARNIS_SET_CREATE_ALBUM, state(1377));
        PostToView(WM_VARNIS_SET_CREATE_SLIDESHOW, 1 - state(1377));
        break;
    case 1378:
        // The flag that goes on is posted first. With the album switched off first, both could be
        // off for a moment, and UpdateNextButton, which runs after each message, could turn the
        // next button off and on again.
        PostToView(WM_VARNIS_SET_CREATE_SLIDESHOW, state(1378));
        PostToView(WM_VARNIS_SET_CREATE_ALBUM, 1 - state(1378));
        break;
    case 1379:
        PostToView(WM_VARNIS_SET_CREATE_ALBUM, state(1379));
        PostToView(WM_VARNIS_SET_CREATE_SLIDESHOW, state(1379));
        break;
    case 1095: PostToView(WM_VARNIS_SET_CREATE_ORIGINAL, state(1095)); return TRUE;
    case 1092:
        // Sent rather than posted, so the settings box has closed before this handler returns.
        if (CWnd* parent = GetParent(); parent && parent->m_hWnd) parent->SendMessage(WM_VARNIS_SETTING_SLIDESHOW, 0, 0);
        return TRUE;
    case 1072: PostToView(WM_VARNIS_STILL_EDIT_SELECT_ALL, 1); return TRUE;
    case 1073: PostToView(WM_VARNIS_STILL_EDIT_SELECT_ALL, 0); return TRUE;
    case 1074: Turn(true); return TRUE;
    case 1075: Turn(false); return TRUE;
    case 1076: PostToView(WM_VARNIS_STILL_EDIT_MAGNIFY); return TRUE;
    case 1077: Sort(); return TRUE;
    case 1078: Delete(); return TRUE;
    default: return CDialog::OnCommand(wParam, lParam);
    }
    // The create options: the settings follow whether a slide show is made.
    Enable(1092, !Checked(1377));
    return TRUE;
}

BOOL StillEditEditDialog::PreTranslateMessage(MSG* message)
{
    // MFC offers a key to the parents of the focused window as well, so Delete works while a
    // control inside the panel has the focus. The message still continues to the base class
    // afterwards.
    if (message->message == WM_KEYDOWN && message->wParam == VK_DELETE && GetParent()) Delete();
    return CDialog::PreTranslateMessage(message);
}

void StillEditEditDialog::OnPaint()
{
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    OffscreenDC buffer(&paint, client.Width(), client.Height());
    // Drawing goes into a buffer that is copied in one step at the end, which avoids flicker. If
    // the buffer could not be made, the same code draws straight to the window and the copy is
    // skipped.
    CDC* dc = buffer.Ready() ? buffer.dc() : &paint;
    static constexpr UINT kBackground[9] = {281, 280, 282, 279, 279, 279, 247, 246, 268};
    static constexpr UINT kTrayFrame[9] = {234, 233, 235, 231, 279, 232, 229, 228, 230};
    dc->FillSolidRect(&client, kFace);
    DrawNine(dc, client, kBackground);
    // The frames depend on the layout; without a builder only the background is drawn.
    if (m_builder) {
        std::array<RECT, 2> r{};
        m_builder->GetEditDialogFrameRects(r);
        DrawNine(dc, r[0], kTrayFrame);
        const RECT& o = r[1];
        // Polyline does not close a figure, so the first point is repeated as the ninth. The
        // corners are cut by two pixels: {332, 473, 773, 546} starts at (334, 473), runs to (770,
        // 473) and goes on to (772, 475).
        const POINT outline[9] = {{o.left + 2, o.top},         {o.right - 3, o.top},        {o.right - 1, o.top + 2},
                                  {o.right - 1, o.bottom - 3}, {o.right - 3, o.bottom - 1}, {o.left + 2, o.bottom - 1},
                                  {o.left, o.bottom - 3},      {o.left, o.top + 2},         {o.left + 2, o.top}};
        HPEN pen = CreatePen(PS_SOLID, 1, RGB(143, 204, 227));
        HGDIOBJ old = SelectObject(dc->m_hDC, pen);
        Polyline(dc->m_hDC, outline, 9);
        // A pen cannot be deleted while it is selected into a device context, so the old one goes
        // back first.
        SelectObject(dc->m_hDC, old);
        DeleteObject(pen);
    }
    if (buffer.Ready()) buffer.CopyTo(&paint, 0, 0);
}

HBRUSH StillEditEditDialog::OnCtlColor(CDC* dc, CWnd*, UINT kind)
{
    if (kind == kCtlColorStatic) return StaticColours(dc, m_brush);
    return reinterpret_cast<HBRUSH>(Default());
}

// ---------------------------------------------------------------------------
// The sort box.

BEGIN_MESSAGE_MAP(StillEditSortDialog, VarnisDialog)
END_MESSAGE_MAP()

StillEditSortDialog::StillEditSortDialog(CWnd* parent)
    : VarnisDialog(751, parent), m_date(true, 0xF7F5F5), m_name(true, 0xF7F5F5)
{
}

BOOL StillEditSortDialog::OnInitDialog()
{
    VarnisDialog::OnInitDialog();
    m_ok.SubclassDlgItem(IDOK, this);
    m_cancel.SubclassDlgItem(IDCANCEL, this);
    m_date.SubclassDlgItem(1168, this);
    m_name.SubclassDlgItem(1169, this);
    // 0 stands for the date and any other stored value for the name. OnOK writes back only 0 or 1.
    DWORD value = 0;
    LoadRegistryDword(LString(kGeneralKey), LString(u"SortBy"), value);
    ::CheckRadioButton(m_hWnd, 1168, 1169, value == 0 ? 1168 : 1169);
    return TRUE;
}

void StillEditSortDialog::OnOK()
{
    // Read while the window still exists, because Sort asks for the choice after the box has
    // closed. Cancelling stores nothing.
    m_byDate = ::IsDlgButtonChecked(m_hWnd, 1168) == BST_CHECKED;
    SaveRegistryDword(LString(kGeneralKey), LString(u"SortBy"), m_byDate ? 0 : 1);
    EndDialog(IDOK);
}

// ---------------------------------------------------------------------------
// The step panel.

BEGIN_MESSAGE_MAP(StillEditStepDialog, CDialog)
    ON_BN_CLICKED(1031, OnBack)
    ON_BN_CLICKED(1040, OnNext)
    ON_WM_TIMER()
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

StillEditStepDialog::StillEditStepDialog(CWnd* parent) : CDialog(152, parent)
{
    m_brush = CreateSolidBrush(kFace);
    // Requests the pictures ahead of the first paint; OnPaint asks for the same ids again, so the
    // results are not kept here.
    for (UINT id : {305u, 304u, 303u, 302u, 279u}) BitmapFactory::GetBitmap(id);
}

StillEditStepDialog::~StillEditStepDialog()
{
    DeleteObject(m_brush);
}

BOOL StillEditStepDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_disk.SubclassDlgItem(1096, this);
    m_disc.SubclassDlgItem(1097, this);
    m_back.SubclassDlgItem(1031, this);
    m_next.SubclassDlgItem(1040, this);
    return TRUE;
}

void StillEditStepDialog::Accept(AbstractStillEditVisitor& visitor)
{
    visitor.VisitStepDialog(*this);
}

void StillEditStepDialog::SetActive(bool active)
{
    if (!m_hWnd) return;
    if (active) {
        // The timer's first tick comes only after 5 seconds, so OnTimer is also called directly to
        // fill the texts and indicators at once.
        SetTimer(kStepTimer, 5000, nullptr);
        OnTimer(kStepTimer);
    } else {
        KillTimer(kStepTimer);
    }
}

void StillEditStepDialog::OnBack()
{
    // The main window changes the screens. Posting lets this click finish before the change
    // begins.
    if (CWnd* main = AfxGetMainWnd()) main->PostMessage(WM_VARNIS_STILL_IMPORT_VIEW, 0, 0);
}

void StillEditStepDialog::OnNext()
{
    if (CWnd* main = AfxGetMainWnd()) main->PostMessage(WM_VARNIS_DVD_WRITER_VIEW, 1, 0);
}

void StillEditStepDialog::OnTimer(UINT_PTR id)
{
    if (id == kStepTimer) {
        CString text;
        int level = 0;
        const LFolder& folder = LUnique::GetInstance()->GetWorkFolder();
        if (FormatDiskUsageText(30000, &folder, text, level)) {
            char16_t current[256] = {};
            ::GetWindowTextW(::GetDlgItem(m_hWnd, 1117), current, 256);
            // The text is set only when it differs from what the control shows, which spares a
            // repaint every 5 seconds. The disk indicator changes together with it.
            if (text.Str() != std::u16string(current)) {
                SetDlgItemText(1117, text);
                m_disk.SetState(level);
            }
        }
        // The estimate needs the facade, which the view owns; OnCalculateDvdCapacity answers by
        // setting the other indicator. It is asked for even when the disk text could not be
        // formed.
        if (CWnd* parent = GetParent(); parent && parent->m_hWnd)
            parent->PostMessage(WM_VARNIS_CALCULATE_DVD_CAPACITY, 0, 0);
    }
    Default();
}

void StillEditStepDialog::OnPaint()
{
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    OffscreenDC buffer(&paint, client.Width(), client.Height());
    CDC* dc = buffer.Ready() ? buffer.dc() : &paint;
    dc->FillSolidRect(&client, kFace);
    DrawStretchedBitmap(dc, client, BitmapFactory::GetBitmap(279));
    if (m_builder) {
        std::array<RECT, 3> r{};
        m_builder->GetStepDialogFrameRects(r);
        DrawVerticalThreePartBitmap(dc, r[0], BitmapFactory::GetBitmap(305), BitmapFactory::GetBitmap(304),
                                    BitmapFactory::GetBitmap(303));
        DrawStretchedBitmap(dc, r[1], BitmapFactory::GetBitmap(302));
        dc->FillSolidRect(&r[2], RGB(192, 194, 204));
    }
    if (buffer.Ready()) buffer.CopyTo(&paint, 0, 0);
}

HBRUSH StillEditStepDialog::OnCtlColor(CDC* dc, CWnd*, UINT kind)
{
    if (kind == kCtlColorStatic) return StaticColours(dc, m_brush);
    return reinterpret_cast<HBRUSH>(Default());
}

// ---------------------------------------------------------------------------
// The view.

IMPLEMENT_DYNAMIC(StillEditView, AbstractView)

BEGIN_MESSAGE_MAP(StillEditView, AbstractView)
    ON_WM_ERASEBKGND()
    ON_WM_DESTROY()
    ON_WM_SHOWWINDOW()
    ON_MESSAGE(WM_NCPAINT, OnNcPaintMessage)
    ON_REGISTERED_MESSAGE(WM_VARNIS_SET_STILLLIST_TO_CHAPTER_TRAY, OnSetStillList)
    ON_REGISTERED_MESSAGE(WM_VARNIS_STILL_EDIT_SELECT, OnSelect)
    ON_REGISTERED_MESSAGE(WM_VARNIS_STILL_EDIT_SELECT_ALL, OnSelectAll)
    ON_REGISTERED_MESSAGE(WM_VARNIS_STILL_EDIT_TURN, OnTurn)
    ON_REGISTERED_MESSAGE(WM_VARNIS_STILL_EDIT_SORT, OnSort)
    ON_REGISTERED_MESSAGE(WM_VARNIS_STILL_EDIT_DELETE, OnDelete)
    ON_REGISTERED_MESSAGE(WM_VARNIS_STILL_EDIT_MAGNIFY, OnMagnify)
    ON_REGISTERED_MESSAGE(WM_VARNIS_STILL_EDIT_UPDATE, OnUpdate)
    ON_REGISTERED_MESSAGE(WM_VARNIS_SET_PICTURE_DATE, OnSetPictureDate)
    ON_REGISTERED_MESSAGE(WM_VARNIS_SET_CREATE_ALBUM, OnSetCreateAlbum)
    ON_REGISTERED_MESSAGE(WM_VARNIS_SET_CREATE_SLIDESHOW, OnSetCreateSlideShow)
    ON_REGISTERED_MESSAGE(WM_VARNIS_SET_CREATE_ORIGINAL, OnSetCreateOriginal)
    ON_REGISTERED_MESSAGE(WM_VARNIS_STILL_IMPORT_ADD_NEW_STILL, OnAddNewStill)
    ON_REGISTERED_MESSAGE(WM_VARNIS_SETTING_SLIDESHOW, OnSettingSlideShow)
    ON_REGISTERED_MESSAGE(WM_VARNIS_STILL_CHAPTER_TRAY_DROP, OnTrayDrop)
    ON_REGISTERED_MESSAGE(WM_VARNIS_CALCULATE_DVD_CAPACITY, OnCalculateDvdCapacity)
END_MESSAGE_MAP()

StillEditView::StillEditView(ILHubward* hub)
    : AbstractView(133), m_title(true), m_facade(hub), m_editDialog(this), m_stepDialog(this)
{
}

StillEditView::~StillEditView()
{
    // Repeats the detach of OnDestroy for a view that is deleted without having had its window
    // destroyed; removing an observer that is not in the list does nothing.
    m_facade.deleteObserver(this);
}

void StillEditView::SetModalHook(ModalHook hook)
{
    ModalSlot() = std::move(hook);
}

INT_PTR StillEditView::RunModal(VarnisDialog& dialog)
{
    // With a hook installed the dialog window is never opened, and the hook's value stands for the
    // button that would have closed it.
    if (ModalSlot()) return ModalSlot()(dialog);
    return dialog.DoModal();
}

void StillEditView::OnInitialUpdate()
{
    AbstractView::OnInitialUpdate();
    SetStepTitleFont(*this, m_title, 1047, m_titleFont, LayoutMode() == 1);
    m_accelerator = LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(128));
    // Each start of the program offers sorting by date first.
    SaveRegistryDword(LString(kGeneralKey), LString(u"SortBy"), 0);
}

void StillEditView::SetLayoutMode(int mode)
{
    // Any mode other than 0 and 1 keeps the present builder. The builders are members of the view
    // and the panels receive only a pointer, so the view has to outlive their use of it.
    if (mode == 0) m_builder = &m_normalBuilder;
    if (mode == 1) m_builder = &m_compactBuilder;
    m_editDialog.SetRectBuilder(m_builder);
    m_stepDialog.SetRectBuilder(m_builder);
}

void StillEditView::Accept(AbstractStillEditVisitor& visitor)
{
    // The view must come first: the initialising visitor creates the panel windows there, and the
    // next two calls place the controls inside them.
    visitor.VisitView(*this);
    visitor.VisitEditDialog(m_editDialog);
    visitor.VisitStepDialog(m_stepDialog);
}

void StillEditView::ActivateStep(bool active)
{
    // While m_shown is false, update discards results. IsWindowVisible is also false when a parent
    // is hidden; OnShowWindow then sets the flag once the window appears.
    m_shown = active && m_hWnd && ::IsWindowVisible(m_hWnd);
    if (active) {
        // Attached before the tray is filled, so a change made after the list was read is still
        // reported to update.
        m_facade.addObserver(this);
        UpdateStillTray();
        m_editDialog.Refresh(true);
        m_stepDialog.SetActive(true);
        return;
    }
    m_facade.deleteObserver(this);
    m_editDialog.Refresh(false);
    m_stepDialog.SetActive(false);
}

void StillEditView::update(SKObservable* source, void* argument)
{
    // This may run on the thread the still package notified on, so it touches no control and only
    // posts. Results for a hidden screen are dropped, since ActivateStep fills the tray again
    // anyway.
    if (!m_shown || !dynamic_cast<StillEditFacade*>(source) || !argument) return;
    // A void pointer has to be cast back to the type it was passed as, so LCommandResult comes
    // first; only then can dynamic_cast pick out still list results. Other results are ignored.
    auto* result = dynamic_cast<LStillListCommandResult*>(static_cast<LCommandResult*>(argument));
    if (!result) return;
    ::PostMessageW(m_hWnd, result->GetCommandID() == CommandSetPictureDate ? WM_VARNIS_SET_PICTURE_DATE
                                                                             : WM_VARNIS_STILL_EDIT_UPDATE,
                   0, 0);
}

void StillEditView::UpdateStillTray()
{
    ++m_trayRefreshes;
    // Kept to the end of the function, so the tray, the counter and the next button are all
    // updated under the same hold.
    ModelHold model(ModelOf(m_facade));
    if (StillChapterTray* tray = m_editDialog.GetChapterTray(); tray && tray->m_hWnd)
        tray->SetStillList(m_facade.GetStillList());
    m_editDialog.UpdateControls();
    UpdateNextButton();
}

void StillEditView::UpdateNextButton()
{
    const bool allowed =
        m_facade.WillCreateMovieTitle() || m_facade.WillCreateStillTitle() || m_facade.WillCreateSlideShow();
    CWnd& next = m_stepDialog.GetNextButton();
    // Returning when nothing changes means the main window hears only of real changes.
    // IsWindowEnabled gives a BOOL, so it is turned into a bool before the comparison.
    if (!next.m_hWnd || (next.IsWindowEnabled() != FALSE) == allowed) return;
    next.EnableWindow(allowed);
    if (CWnd* main = AfxGetMainWnd()) main->PostMessage(WM_VARNIS_ENABLE_DVD_WRITER, allowed ? 1 : 0, 0);
}

LRESULT StillEditView::OnSetStillList(WPARAM, LPARAM)
{
    ModelHold model(ModelOf(m_facade));
    // Fills the tray alone; unlike UpdateStillTray it leaves the counter and the buttons as they
    // are.
    if (StillChapterTray* tray = m_editDialog.GetChapterTray(); tray && tray->m_hWnd)
        tray->SetStillList(m_facade.GetStillList());
    return 0;
}

LRESULT StillEditView::OnSelect(WPARAM flags, LPARAM index)
{
    m_editDialog.SelectStill(static_cast<unsigned>(flags), static_cast<int>(index));
    return 0;
}

LRESULT StillEditView::OnSelectAll(WPARAM select, LPARAM)
{
    m_editDialog.SelectAll(select == 1);
    return 0;
}

LRESULT StillEditView::OnTurn(WPARAM positive, LPARAM count)
{
    StillRotateProcessDialog dialog(m_facade, static_cast<int>(count), positive == 1, this);
    RunModal(dialog);
    return 0;
}

LRESULT StillEditView::OnSort(WPARAM byDate, LPARAM)
{
    // The tray is not refilled here. It follows when the package reports a still list result
    // through update.
    if (byDate == 1)
        m_facade.SortPicturesByDate();
    else
        m_facade.SortPicturesByName();
    return 0;
}

LRESULT StillEditView::OnDelete(WPARAM, LPARAM)
{
    m_facade.DeletePictures();
    // The counter and buttons are refreshed at once, while refilling the tray is left to the
    // posted update message.
    m_editDialog.UpdateControls();
    return 0;
}

LRESULT StillEditView::OnMagnify(WPARAM, LPARAM)
{
    {
        // The inner block ends the dialog's life, so its destructor has run before the panel is
        // refreshed.
        StillEditMagnifyDialog dialog(m_facade, nullptr);
        RunModal(dialog);
    }
    m_editDialog.UpdateControls();
    // Dates set in the magnifier arrive as posted messages during its modal loop and only mark
    // this flag, so the tool tips are rewritten once however many dates changed.
    if (m_dateChanged) {
        if (StillChapterTray* tray = m_editDialog.GetChapterTray()) tray->RefreshToolTips();
        m_dateChanged = false;
    }
    return 0;
}

LRESULT StillEditView::OnUpdate(WPARAM, LPARAM)
{
    UpdateStillTray();
    return 0;
}

LRESULT StillEditView::OnSetPictureDate(WPARAM, LPARAM)
{
    // Only the tool tips depend on the date, so the tray is not refilled; OnMagnify reads the flag
    // after its box has closed.
    m_dateChanged = true;
    return 0;
}

LRESULT StillEditView::OnSetCreateAlbum(WPARAM on, LPARAM)
{
    m_facade.SetShouldCreateStillTitle(on == 1);
    // Has to follow the setter, since UpdateNextButton asks the facade anew what will be created.
    UpdateNextButton();
    return 0;
}

LRESULT StillEditView::OnSetCreateSlideShow(WPARAM on, LPARAM)
{
    m_facade.SetShouldCreateSlideShow(on == 1);
    UpdateNextButton();
    return 0;
}

LRESULT StillEditView::OnSetCreateOriginal(WPARAM on, LPARAM)
{
    m_facade.SetShouldCopyOriginalImage(on == 1);
    return 0;
}

LRESULT StillEditView::OnAddNewStill(WPARAM files, LPARAM)
{
    // The sender hands over ownership with the message, so the list is deleted on every way out.
    // It is declared before the dialog that refers to it and therefore destroyed after it. A null
    // pointer is ignored.
    std::unique_ptr<LFileList> list(reinterpret_cast<LFileList*>(files));
    if (!list) return 0;
    StillImportProcessDialog dialog(m_facade, *list, this);
    RunModal(dialog);
    return 0;
}

LRESULT StillEditView::OnSettingSlideShow(WPARAM, LPARAM)
{
    // The callback passes changes on to the producer without the box knowing the facade. It
    // captures this, which holds because the box is modal and ends before the handler returns.
    SettingSlideShowDialog dialog(
        m_facade.GetSlideShowInformation(), [this](ILSlideShowInformation&) { m_facade.ReflectSlideShowInformation(); },
        nullptr);
    RunModal(dialog);
    return 0;
}

LRESULT StillEditView::OnTrayDrop(WPARAM, LPARAM index)
{
    m_facade.ChangeSelectPictureOrder(static_cast<int>(index));
    return 0;
}

LRESULT StillEditView::OnCalculateDvdCapacity(WPARAM, LPARAM)
{
    const unsigned long capacity = m_facade.GetDiscCapacity();
    unsigned long used = 0;
    // Only the size is used; whether it fits shows in the level, where 2350 of 4700 gives 5 and a
    // need above the capacity gives more than 10.
    m_facade.EstimateFitsDisc(used);
    m_stepDialog.GetDvdIndicator().SetState(static_cast<int>(StillEdit::CapacityLevel(used, capacity)));
    return 0;
}

BOOL StillEditView::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // Project commands are tried first; the base class sees only what SendProjectCommand reports
    // as not handled.
    if (SendProjectCommand(LOWORD(wParam))) return TRUE;
    return AbstractView::OnCommand(wParam, lParam);
}

BOOL StillEditView::OnEraseBkgnd(CDC* dc)
{
    // Without a builder the strip stays an empty rectangle.
    RECT strip{};
    if (m_builder) m_builder->GetSeparatorRect(strip);
    m_chrome.PaintBackground(*this, dc, strip);
    return FALSE;
}

LRESULT StillEditView::OnNcPaintMessage(WPARAM, LPARAM)
{
    // The default handler is not called, so no standard border is drawn over this frame.
    m_chrome.PaintFrame(*this, m_stepDialog);
    return 0;
}

void StillEditView::OnShowWindow(BOOL show, UINT)
{
    m_shown = show != FALSE;
    Default();
}

void StillEditView::OnDestroy()
{
    // Both steps come before the window goes away. deleteObserver waits for a delivery running on
    // another thread, so afterwards no result can be posted to the destroyed window.
    m_shown = false;
    m_facade.deleteObserver(this);
    AbstractView::OnDestroy();
}

void RegisterStillEditScreen()
{
    // Runs during static initialisation through StillEditRegistrar, so it must not depend on the
    // application object or on globals of other units that may not be built yet.
    StepViewEntry entry =
        MakeStepViewEntry<StillEditView, StillEditInitializeVisitor, StillEditToolTipVisitor, StillEditModeChangeVisitor>();
    // The cast holds only for the view type named in this entry, so the callback must be given a
    // view made from it.
    entry.refreshProject = [](AbstractView& view) { static_cast<StillEditView&>(view).UpdateStillTray(); };
    StepViewTable::Register(ShellIds::kStillEditView, std::move(entry));
}

} // namespace Varnis
