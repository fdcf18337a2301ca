/*
 * Shows one still in a dialog at a chosen zoom and lets the user browse, turn, delete and date it.
 * The dialog finds the current still by its index in the whole list and hands it to the scrolling
 * area, which loads a 24-bit picture, fits the zoom, renders a scaled and turned copy and paints
 * from that copy. Turns, deletions and date changes go to the facade; its notifications come back
 * as a posted message, and only then are the index, the picture and the controls brought up to
 * date. The list index and the position counted among the browsed stills are kept apart and must
 * move together.
 */
#include "StillMagnify.h"

#include <new>

#include "ImageToolkit/TEffectImage.h"
#include "Keelform/ILGlyphStill.h"
#include "Keelform/ILGlyphStillList.h"
#include "Keelform/LStillPictureCalculator.h"
#include "Photarch/LStillListCommandResult.h"
#include "MovieEditRules.h"
#include "ShellBoxes.h"
#include "StepViewChrome.h"
#include "StillEditBoxes.h"
#include "StillEditFacade.h"
#include "VarnisApp.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/KitHost.h"
#include "WidgetKit/OffscreenDC.h"
#include "WidgetKit/RegisteredMessages.h"

namespace Varnis {

namespace {

constexpr UINT kTemplate = 221;
constexpr UINT kAcceleratorTable = 838;
constexpr UINT kCtlColorStatic = 6;
constexpr COLORREF kFace = RGB(245, 245, 247);

constexpr UINT kPreviousBitmaps[12] = {706, 705, 707, 697, 708, 698, 700, 699, 701, 703, 702, 704};
constexpr UINT kNextBitmaps[12] = {719, 718, 720, 710, 709, 711, 713, 712, 714, 716, 715, 717};

// Holds a control's rectangle for each of the two layouts. The values are edges, not sizes: {13,
// 11, 108, 43} makes a control 95 wide and 32 high.
struct Placement {
    int id;
    RECT normal, compact;
};
constexpr Placement kPlacements[] = {
    {1073, {13, 11, 108, 43}, {4, 11, 99, 43}},     {1074, {110, 11, 205, 43}, {99, 11, 194, 43}},
    {1075, {215, 11, 251, 43}, {198, 11, 234, 43}}, {1076, {252, 11, 288, 43}, {234, 11, 270, 43}},
    {1078, {298, 11, 334, 43}, {274, 11, 310, 43}}, {1077, {335, 11, 371, 43}, {310, 11, 346, 43}},
    {1079, {381, 11, 417, 43}, {350, 11, 386, 43}}, {1080, {427, 11, 527, 43}, {390, 11, 480, 43}},
    {1151, {557, 4, 617, 23}, {486, 4, 546, 23}},   {1152, {557, 23, 617, 42}, {486, 23, 546, 42}},
    {1084, {619, 4, 767, 23}, {546, 4, 694, 23}},   {1083, {619, 23, 767, 42}, {546, 23, 694, 42}},
    {1081, {777, 11, 886, 43}, {698, 11, 794, 43}},
};

} // namespace

// ---------------------------------------------------------------------------
// The view area.

BEGIN_MESSAGE_MAP(StillEditMagnifyViewArea, CScrollView)
    ON_WM_ERASEBKGND()
    ON_WM_SIZE()
    ON_MESSAGE(WM_MOUSEACTIVATE, OnMouseActivate)
END_MESSAGE_MAP()

StillEditMagnifyViewArea::~StillEditMagnifyViewArea() = default;

// The MFC base version deletes the object at this point, and the dialog's destructor would then
// delete it a second time.
void StillEditMagnifyViewArea::PostNcDestroy()
{
    // The dialog keeps a pointer and deletes the area itself.
}

BOOL StillEditMagnifyViewArea::CreateArea(CWnd* parent, const RECT& rect)
{
    return Create(nullptr, u"ViewArea", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_TABSTOP, rect, parent, 0);
}

// Has to run before the first SetStill: the zero scroll size set here would otherwise replace the
// size that Render has computed.
void StillEditMagnifyViewArea::OnInitialUpdate()
{
    CScrollView::OnInitialUpdate();
    m_scrollPainter.Install(this);
    SetScrollSizes(MM_TEXT, CSize(0, 0));
}

// Passing null empties the area. FitToWindow then returns at once and the old rendering stays in
// memory, but OnDraw also tests m_source, so the repaint shows plain black.
void StillEditMagnifyViewArea::SetStill(ILGlyphStill* still)
{
    m_still = still;
    m_source.reset();
    if (still) {
        TImageFactory::Picture picture = TImageFactory::GetThumbnail(still->GetCopyFile().GetPathName());
        // A picture of another depth is converted in place. If that fails, m_source stays empty
        // and the area is black, though the still remains the current one.
        if (picture && (picture->GetBitCount() == 24 || SUCCEEDED(TEffectImage::ConvertDepth(*picture, 24))))
            m_source = std::move(picture);
    }
    FitToWindow();
    if (m_hWnd) Invalidate(FALSE);
}

// Without a source the zoom keeps its last value.
void StillEditMagnifyViewArea::FitToWindow()
{
    if (!m_source) return;
    CRect client;
    if (m_hWnd) GetClientRect(&client);
    // The height can be negative, as in a top-down bitmap, hence the absolute value. The angle
    // goes in as well because a turned picture takes up a different width and height.
    m_zoom = StillEdit::FitZoom(m_source->GetWidth(), std::abs(m_source->GetHeight()), m_still ? m_still->GetAngle() : 0,
                                client.Width(), client.Height());
    Render();
    if (m_hWnd) Invalidate(FALSE);
}

void StillEditMagnifyViewArea::ZoomIn()
{
    m_zoom = StillEdit::ZoomIn(m_zoom);
    Render();
    if (m_hWnd) Invalidate(FALSE);
}

void StillEditMagnifyViewArea::ZoomOut()
{
    m_zoom = StillEdit::ZoomOut(m_zoom);
    Render();
    if (m_hWnd) Invalidate(FALSE);
}

// Starts from the unscaled m_source on each call, so repeated zooming and turning don't add up
// losses. The angle is read from the still each time, which lets a turn take effect without
// loading the picture again. The new picture replaces m_rendered only once all steps have
// succeeded.
void StillEditMagnifyViewArea::Render()
{
    if (!m_still || !m_source) return;
    // A picture that cannot be made at this size (no memory for it) leaves
    // the previous rendering on the screen.
    auto next = std::unique_ptr<TImage>(new (std::nothrow) TImage);
    if (!next) return;
    try {
        if (!LStillPictureCalculator::Stretch(*next, m_zoom, *m_source) || !next->IsValid()) return;
        LStillPictureCalculator::Rotate(*next, m_still->GetAngle());
    } catch (const std::bad_alloc&) {
        return;
    }
    if (!next->IsValid()) return;
    m_rendered = std::move(next);
    // Set after the rotation, because the scroll range must match the turned picture: at a quarter
    // turn width and height change places.
    SetScrollSizes(MM_TEXT, CSize(m_rendered->GetWidth(), std::abs(m_rendered->GetHeight())));
    // A region value of 1 asks for the whole non-client area, so the scroll bars are redrawn along
    // with the new range.
    if (m_hWnd) SendMessage(WM_NCPAINT, 1, 0);
}

void StillEditMagnifyViewArea::OnDraw(CDC* dc)
{
    // Only the visible part is composed: the same pixels as a buffer of the
    // whole scroll size, without a picture-sized buffer at high zooms.
    CRect client;
    GetClientRect(&client);
    const CPoint scroll = GetScrollPosition();
    OffscreenDC buffer(dc, client.Width(), client.Height());
    CDC* target = buffer.Ready() ? buffer.dc() : dc;
    // The view's own DC is already shifted by the scroll position, the buffer is not. With a
    // scroll of 150, a wide picture goes to -150 in the buffer; drawn directly it goes to 150 -
    // 150 = 0, which the DC shifts to the same place on screen.
    const POINT origin = buffer.Ready() ? POINT{0, 0} : POINT{scroll.x, scroll.y};
    // The fill covers the whole visible part because WM_ERASEBKGND paints nothing here; without it
    // old pixels would stay around a small picture.
    target->FillSolidRect(origin.x, origin.y, client.Width(), client.Height(), RGB(0, 0, 0));
    if (m_source && m_rendered && m_rendered->IsValid()) {
        const int w = m_rendered->GetWidth();
        const int h = std::abs(m_rendered->GetHeight());
        // Each direction is centred on its own: a width of 400 in a client of 600 starts at 100,
        // while a picture wider than the client starts at 0 and is scrolled.
        const int x = w < client.Width() ? (client.Width() - w) / 2 : 0;
        const int y = h < client.Height() ? (client.Height() - h) / 2 : 0;
        if (HDC source = m_rendered->GetDC()) {
            ::BitBlt(target->m_hDC, origin.x + x - scroll.x, origin.y + y - scroll.y, w, h, source, 0, 0, SRCCOPY);
            m_rendered->ReleaseDC();
        }
    }
    if (buffer.Ready()) buffer.CopyTo(dc, scroll.x, scroll.y);
}

// Resizing keeps the zoom and does not fit the picture again. The whole area is repainted because
// the centring depends on the client size.
void StillEditMagnifyViewArea::OnSize(UINT kind, int cx, int cy)
{
    CScrollView::OnSize(kind, cx, cy);
    Render();
    Invalidate(FALSE);
}

// ---------------------------------------------------------------------------
// The dialog.

BEGIN_MESSAGE_MAP(StillEditMagnifyDialog, VarnisDialog)
    ON_WM_PAINT()
    ON_WM_SIZE()
    ON_WM_GETMINMAXINFO()
    ON_WM_CTLCOLOR()
    ON_REGISTERED_MESSAGE(WM_VARNIS_STILL_EDIT_UPDATE, OnStillEditUpdate)
END_MESSAGE_MAP()

StillEditMagnifyDialog::StillEditMagnifyDialog(StillEditFacade& facade, CWnd* parent)
    : VarnisDialog(kTemplate, parent), m_facade(facade), m_previous(kPreviousBitmaps, 1), m_next(kNextBitmaps, 0),
      m_turnPositive(442, 451, 452, 453), m_turnNegative(454, 463, 464, 465), m_zoomIn(689, 692, 690, 691),
      m_zoomOut(685, 688, 686, 687), m_fit(677, 680, 678, 679), m_area(new StillEditMagnifyViewArea),
      m_compact(::KitLayoutMode() == 1)
{
    m_facade.addObserver(this);
    for (UINT id : {234u, 233u, 235u, 231u, 146u, 232u, 229u, 228u, 230u, 676u}) BitmapFactory::GetBitmap(id);
    m_brush = CreateSolidBrush(kFace);
    // Decided once, when the dialog is made: if anything is selected at that moment, browsing
    // stays limited to selected stills.
    m_selectedOnly = m_facade.GetSelectedStillCount() != 0;
    if (m_selectedOnly) {
        ILGlyphStillList* list = m_facade.GetStillList();
        const std::uint32_t n = list ? list->GetChildCount() : 0;
        for (std::uint32_t i = 0; i < n; ++i)
            if (list->GetChildAt(i)->IsSelected()) {
                // Starts at the first selected still. If the stills at 3 and 5 are selected,
                // m_index becomes 3 while m_position stays 0, since it counts only the browsed
                // ones.
                m_index = static_cast<int>(i);
                break;
            }
    }
}

// The area's window must be destroyed before the object is deleted, and since its PostNcDestroy
// keeps the object alive, the delete here is the one that frees it.
StillEditMagnifyDialog::~StillEditMagnifyDialog()
{
    m_facade.deleteObserver(this);
    DeleteObject(m_brush);
    if (m_area->m_hWnd) m_area->DestroyWindow();
    delete m_area;
}

int StillEditMagnifyDialog::GetBrowseCount()
{
    return m_selectedOnly ? m_facade.GetSelectedStillCount() : m_facade.GetStillCount();
}

// m_index is checked against the whole list even when only selected stills are browsed. The result
// may be an unselected still right after a deletion, which OnStillEditUpdate corrects.
ILGlyphStill* StillEditMagnifyDialog::GetCurrentStill()
{
    if (GetBrowseCount() == 0 || m_index < 0 || m_index >= m_facade.GetStillCount()) return nullptr;
    return m_facade.GetStillList()->GetStillAt(static_cast<std::uint32_t>(m_index));
}

// Steps at least once and then skips unselected stills if browsing is limited. With 1 and 4
// selected and m_index at 1, it passes 2 and 3 and returns the still at 4. With advance false it
// only looks ahead, as UpdateControls does; with true it moves m_index, but m_position is left to
// the caller. At the end of the list it returns null and changes nothing.
ILGlyphStill* StillEditMagnifyDialog::GetNextStill(bool advance)
{
    ILGlyphStill* still = GetCurrentStill();
    if (!still) return nullptr;
    ILGlyphStillList* list = m_facade.GetStillList();
    int index = m_index;
    do {
        still = list->GetNextStill(still);
        ++index;
    } while (still && m_selectedOnly && !still->IsSelected());
    if (still && advance) m_index = index;
    return still;
}

// The mirror of GetNextStill, with the same rules for advance, for null and for m_position.
ILGlyphStill* StillEditMagnifyDialog::GetPreviousStill(bool advance)
{
    ILGlyphStill* still = GetCurrentStill();
    if (!still) return nullptr;
    ILGlyphStillList* list = m_facade.GetStillList();
    int index = m_index;
    do {
        still = list->GetPreviousStill(still);
        --index;
    } while (still && m_selectedOnly && !still->IsSelected());
    if (still && advance) m_index = index;
    return still;
}

void StillEditMagnifyDialog::Enable(int id, bool on)
{
    EnableControl(m_hWnd, id, on);
}

// Must follow each change of still, zoom or list, since the button states and the title are
// computed here from the current values.
void StillEditMagnifyDialog::UpdateControls()
{
    if (!m_hWnd) return;
    ILGlyphStill* still = GetCurrentStill();
    if (!still) {
        // The close button 1081 is left out on purpose of this list, so the dialog can still be
        // closed when no still is left.
        for (int id : {1073, 1074, 1075, 1076, 1078, 1077, 1079, 1080, 1083, 1084}) Enable(id, false);
        SetWindowText(u"");
        return;
    }
    const char16_t* path = still->GetOriginalSource().GetString();
    // m_position counts from 0 and the title from 1: the first of five stills reads "1 / 5" after
    // its path.
    SetWindowText(MovieEdit::FormatText(u"%s %d / %d", path ? path : u"", m_position + 1, GetBrowseCount()).c_str());
    Enable(1073, GetPreviousStill(false) != nullptr);
    Enable(1074, GetNextStill(false) != nullptr);
    const bool canZoomIn = m_area->CanZoomIn();
    // At the largest zoom the button is about to be disabled, and a disabled window that holds the
    // focus gets no keys. The focus therefore moves to the dialog first, and only while the button
    // is still enabled.
    if (!canZoomIn && ::IsWindowEnabled(::GetDlgItem(m_hWnd, 1077))) SetFocus();
    Enable(1077, canZoomIn);
    Enable(1078, m_area->CanZoomOut());
    const std::int32_t time = still->GetPhotoDateTime();
    StillEdit::LocalFields local{};
    // A time of -1 means no date. Such a still, or one whose time can't be converted, leaves the
    // old values in the pickers but disables both.
    const bool dated = time != -1 && StillEdit::SecondsToLocalTime(time, local);
    if (dated) {
        SYSTEMTIME shown{};
        shown.wYear = static_cast<WORD>(local.year);
        shown.wMonth = static_cast<WORD>(local.month);
        shown.wDay = static_cast<WORD>(local.day);
        shown.wHour = static_cast<WORD>(local.hour);
        shown.wMinute = static_cast<WORD>(local.minute);
        shown.wSecond = static_cast<WORD>(local.second);
        // Both pickers receive the complete date and time, although OnDateTimeChange later takes
        // only one half from each.
        for (int id : {1083, 1084})
            if (HWND picker = ::GetDlgItem(m_hWnd, id))
                ::SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&shown));
    }
    Enable(1083, dated);
    Enable(1084, dated);
}

// The order matters: controls are subclassed before the tooltips need their windows, and the area
// gets its still before UpdateControls asks it about the zoom.
BOOL StillEditMagnifyDialog::OnInitDialog()
{
    VarnisDialog::OnInitDialog();
    const std::pair<CWnd*, UINT> controls[] = {{&m_previous, 1073}, {&m_next, 1074},    {&m_turnPositive, 1075},
                                               {&m_turnNegative, 1076}, {&m_zoomIn, 1077}, {&m_zoomOut, 1078},
                                               {&m_fit, 1079},      {&m_delete, 1080},  {&m_close, 1081}};
    for (const auto& [control, id] : controls) control->SubclassDlgItem(id, this);
    for (const Placement& p : kPlacements)
        if (HWND control = ::GetDlgItem(m_hWnd, p.id)) {
            const RECT& r = m_compact ? p.compact : p.normal;
            ::MoveWindow(control, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
        }
    if (m_compact) {
        CRect window;
        GetWindowRect(&window);
        // Only the height changes. A caption of 19 pixels gives 539, the minimum height that
        // OnGetMinMaxInfo sets for the compact layout.
        SetWindowPos(nullptr, 0, 0, window.Width(), GetSystemMetrics(SM_CYCAPTION) + 520,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    m_toolTip.Create(this);
    const std::pair<CWnd*, UINT> tips[] = {{&m_next, 41001},         {&m_previous, 41000}, {&m_turnPositive, 41002},
                                           {&m_turnNegative, 41003}, {&m_zoomIn, 41004},   {&m_zoomOut, 41005},
                                           {&m_fit, 41006},          {&m_delete, 41007}};
    for (const auto& [control, text] : tips)
        if (control->m_hWnd && m_toolTip.m_hWnd) m_toolTip.AddTool(control, text);
    CRect client;
    GetClientRect(&client);
    // Leaves 16 pixels at the sides and bottom and starts at 54, below the row of controls.
    // PlaceArea must use the same margins: a 900 by 600 client gives 868 by 530 in both.
    if (m_area->CreateArea(this, CRect(16, 54, client.right - 16, client.bottom - 16))) {
        m_area->OnInitialUpdate();
        m_area->SetStill(GetCurrentStill());
    }
    m_date.SubclassDlgItem(1084, this);
    m_time.SubclassDlgItem(1083, this);
    if (m_time.m_hWnd) m_time.SubclassUpDown(&m_timeSpin);
    // From 1970-01-01 00:00:00 UTC to 2038-01-01 00:00:00 local time: the
    // dates a 32-bit count of seconds holds.
    StillEdit::LocalFields first{};
    if (StillEdit::SecondsToLocalTime(0, first)) {
        SYSTEMTIME range[2] = {};
        // The lower end is the local form of second 0, so five hours behind UTC it falls on
        // 1969-12-31 at 19:00. The 0 after the month is the day of the week.
        range[0] = SYSTEMTIME{static_cast<WORD>(first.year), static_cast<WORD>(first.month), 0,
                              static_cast<WORD>(first.day),  static_cast<WORD>(first.hour), static_cast<WORD>(first.minute),
                              static_cast<WORD>(first.second), 0};
        // Stays below the limit of a signed 32-bit count, which is reached on 2038-01-19.
        range[1] = SYSTEMTIME{2038, 1, 0, 1, 0, 0, 0, 0};
        for (CWnd* picker : {static_cast<CWnd*>(&m_date), static_cast<CWnd*>(&m_time)})
            if (picker->m_hWnd) picker->SendMessage(DTM_SETRANGE, GDTR_MIN | GDTR_MAX, reinterpret_cast<LPARAM>(range));
    }
    UpdateControls();
    m_accelerators = LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kAcceleratorTable));
    return TRUE;
}

// Either picker leads to the same handler, because a still has a single date made from both.
BOOL StillEditMagnifyDialog::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->code == DTN_DATETIMECHANGE && (header->idFrom == 1083 || header->idFrom == 1084)) {
        OnDateTimeChange();
        if (result) *result = 0;
        return TRUE;
    }
    return VarnisDialog::OnNotify(wParam, lParam, result);
}

// Accelerators are tried before the dialog's own key handling and arrive in OnCommand as commands.
// Wheel messages go to the window with the focus, often a button, so they are passed on to the
// area, which scrolls wherever the focus is.
BOOL StillEditMagnifyDialog::PreTranslateMessage(MSG* message)
{
    if (m_accelerators && ::TranslateAcceleratorW(m_hWnd, m_accelerators, message)) return TRUE;
    if (message->message == WM_MOUSEWHEEL && m_area->m_hWnd) {
        m_area->SendMessage(WM_MOUSEWHEEL, message->wParam, message->lParam);
        return TRUE;
    }
    return VarnisDialog::PreTranslateMessage(message);
}

BOOL StillEditMagnifyDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    switch (LOWORD(wParam)) {
    case 1073: OnPrevious(); return TRUE;
    case 1074: OnNext(); return TRUE;
    case 1075: OnTurn(true); return TRUE;
    case 1076: OnTurn(false); return TRUE;
    case 1077:
    case 32801:
        m_area->ZoomIn();
        UpdateControls();
        return TRUE;
    case 1078:
    case 32802:
        m_area->ZoomOut();
        UpdateControls();
        return TRUE;
    case 1079:
        m_area->FitToWindow();
        UpdateControls();
        return TRUE;
    case 1080: OnDelete(); return TRUE;
    case 1081: EndDialog(IDOK); return TRUE;
    case 32800:
    case 32803:
        // These commands can arrive while the button is disabled, so they look ahead first.
        // Without the test, OnNext at the last still would clear the picture and still count
        // m_position up.
        if (GetNextStill(false)) OnNext();
        return TRUE;
    case 32799:
    case 32804:
        if (GetPreviousStill(false)) OnPrevious();
        return TRUE;
    default: return VarnisDialog::OnCommand(wParam, lParam);
    }
}

// Expects that a next still exists. m_index moves inside GetNextStill and m_position here, which
// keeps the two in step.
void StillEditMagnifyDialog::OnNext()
{
    ILGlyphStill* still = GetNextStill(true);
    m_area->SetStill(still);
    ++m_position;
    UpdateControls();
}

void StillEditMagnifyDialog::OnPrevious()
{
    ILGlyphStill* still = GetPreviousStill(true);
    m_area->SetStill(still);
    --m_position;
    UpdateControls();
}

// Changes nothing on the screen itself: the picture is redrawn when the facade's notification
// reaches OnStillEditUpdate.
void StillEditMagnifyDialog::OnTurn(bool positive)
{
    const UINT id = positive ? 12012 : 12013;
    if (StillEditBoxes::CheckInformation(id, u"ShowStillMagnifyTurnWarning", nullptr) == IDOK)
        m_facade.RotatePictureDirect(GetCurrentStill(), positive ? 900 : -900);
}

// m_index and m_position stay as they are until the deletion is reported, because the new position
// depends on the list after the removal.
void StillEditMagnifyDialog::OnDelete()
{
    if (StillEditBoxes::CheckInformation(12011, u"ShowStillMagnifyDeleteWarning", nullptr) == IDOK)
        m_facade.DeletePictureDirect(GetCurrentStill());
}

void StillEditMagnifyDialog::OnDateTimeChange()
{
    ILGlyphStill* still = GetCurrentStill();
    if (!still || !m_date.m_hWnd || !m_time.m_hWnd) return;
    // Each picker returns a full date and time, but the half it doesn't show can be out of date,
    // so the date fields come from one and the clock fields from the other.
    SYSTEMTIME date{};
    SYSTEMTIME clock{};
    m_date.SendMessage(DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&date));
    m_time.SendMessage(DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&clock));
    const StillEdit::LocalFields local{date.wYear, date.wMonth, date.wDay, clock.wHour, clock.wMinute, clock.wSecond};
    m_facade.SetPictureDate(still, StillEdit::LocalTimeToSeconds(local.year, local.month, local.day, local.hour,
                                                                 local.minute, local.second));
}

// Only posts, so the work is done later in the dialog's own message loop, whichever thread
// notifies. Just the command id travels, and nothing of the result object is used after this
// returns.
void StillEditMagnifyDialog::update(SKObservable* source, void* argument)
{
    if (!dynamic_cast<StillEditFacade*>(source) || !argument || !m_hWnd) return;
    auto* result = dynamic_cast<LStillListCommandResult*>(static_cast<LCommandResult*>(argument));
    if (result) ::PostMessageW(m_hWnd, WM_VARNIS_STILL_EDIT_UPDATE, static_cast<WPARAM>(result->GetCommandID()), 0);
}

// By now the list no longer holds the deleted still, so the same m_index points at its follower.
// Other commands skip the first part and keep the zoom: the still is merely rendered again, with
// its new angle if it was turned.
LRESULT StillEditMagnifyDialog::OnStillEditUpdate(WPARAM commandId, LPARAM)
{
    if (commandId == CommandDeletePictureDirect) {
        const int count = GetBrowseCount();
        ILGlyphStill* still = nullptr;
        if (m_selectedOnly) {
            if (count == 0) {
                still = nullptr;
            } else if (m_position == count) {
                --m_position;
                --m_index;
                still = GetCurrentStill();
                if (still && !still->IsSelected()) still = GetPreviousStill(true);
            } else {
                still = GetCurrentStill();
                // With 1 and 4 selected and 1 deleted, the old still 4 is now at 3. m_index is
                // still 1, and the search moves it to 3 while m_position stays 0.
                if (still && !still->IsSelected()) still = GetNextStill(true);
            }
        } else {
            // Of five stills, deleting the last gives a count of 4 equal to m_position, and both
            // values drop to 3. Deleting the only still takes both to -1, and GetCurrentStill
            // returns null.
            if (m_position == count) {
                --m_position;
                --m_index;
            }
            still = GetCurrentStill();
        }
        m_area->SetStill(still);
    }
    m_area->Render();
    m_area->Invalidate(FALSE);
    UpdateControls();
    return 0;
}

void StillEditMagnifyDialog::PlaceArea()
{
    CRect client;
    GetClientRect(&client);
    // A size message can come before OnInitDialog has created the area's window, hence the test.
    if (m_area->m_hWnd) m_area->MoveWindow(16, 54, client.Width() - 32, client.Height() - 70);
}

void StillEditMagnifyDialog::OnSize(UINT, int, int)
{
    Default();
    PlaceArea();
    Invalidate(FALSE);
}

void StillEditMagnifyDialog::OnGetMinMaxInfo(MINMAXINFO* info)
{
    // The widths lie just above the right ends of the control rows in kPlacements, 794 and 886.
    info->ptMinTrackSize = m_compact ? POINT{800, 539} : POINT{900, 645};
}

void StillEditMagnifyDialog::OnPaint()
{
    PaintFramedDialog(*this, m_area);
}

HBRUSH StillEditMagnifyDialog::OnCtlColor(CDC* dc, CWnd*, UINT kind)
{
    // The text background must have the same colour as the brush, or the text would stand on a
    // differing strip. The system doesn't free a brush returned here, so the dialog keeps it until
    // its destructor.
    if (kind == kCtlColorStatic) {
        ::SetBkColor(dc->m_hDC, kFace);
        ::SetTextColor(dc->m_hDC, RGB(39, 43, 64));
        return m_brush;
    }
    return reinterpret_cast<HBRUSH>(Default());
}

} // namespace Varnis
