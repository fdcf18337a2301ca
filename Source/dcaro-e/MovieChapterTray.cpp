/*
 * Shows movie cuts as a horizontally scrolled row of item windows with selection and drag and
 * drop, and reuses that tray in a trash box dialog. SetCutList keeps a borrowed list, and
 * RebuildItems fits windows and buttons to it. The selection lives in the glyphs; item windows
 * mirror it. An item sends a press to the tray, which changes the selection and posts a notice
 * upward. Dragged cuts carry a random token that the drop targets check before they turn OLE calls
 * into window messages.
 */
#include "MovieChapterTray.h"
#include "Com/Object.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>

#include "Events/Clock.h"
#include "Hubward/ILHubward.h"
#include "ImageToolkit/TImage.h"
#include "Keelform/ILGlyphComposite.h"
#include "Keelform/ILGlyphCut.h"
#include "MovieEditRules.h"
#include "ShellBoxes.h"
#include "User/DropFiles.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/KitHost.h"
#include "WidgetKit/OffscreenDC.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/RegisteredMessages.h"

namespace Varnis {

namespace {

constexpr int kItemTemplate = 162;
// "Missing", under the item of a cut whose movie is not where the project
// says.
constexpr UINT kMissingText = 21009;
// Where an item's picture goes, and the colours of a missing movie's.
constexpr RECT kPictureRect{12, 12, 92, 72};
constexpr COLORREF kMissingFace = RGB(96, 96, 104);
constexpr COLORREF kMissingName = RGB(255, 255, 255);
constexpr int kTrashTemplate = 583;
constexpr UINT kItemTimer = 1;
constexpr COLORREF kTrayBackground = RGB(229, 229, 229);
// A COLORREF holds blue in the high byte, so this is red 192, green 194, blue 204.
constexpr COLORREF kItemStaticBackground = 0xCCC2C0;
constexpr COLORREF kTrashFace = RGB(245, 245, 247);
constexpr COLORREF kTrashText = RGB(39, 43, 64);

// Hours, minutes and seconds in the time format of string 21005.
std::u16string TimeText(std::uint32_t hours, std::uint32_t minutes, std::uint32_t seconds)
{
    return MovieEdit::TimeText(Shell::LoadShellString(21005), {hours, minutes, seconds});
}

// OnCtlColor gets the message as an offset from WM_CTLCOLORMSGBOX: 0x138 - 0x132 = 6.
constexpr UINT kCtlColorStatic = 6; // WM_CTLCOLORSTATIC - WM_CTLCOLORMSGBOX

// Also true for rectangles with swapped edges. A cleared m_ghost counts as empty, which is how the
// drop target knows that no ghost is on screen.
bool RectEmpty(const RECT* rect)
{
    return rect->right <= rect->left || rect->bottom <= rect->top;
}

void ClearRect(RECT* rect)
{
    *rect = RECT{};
}

// The single-id capsule formats and the list format, by name.
constexpr const char16_t* kFormatNames[5] = {u"CF_VARNIS_MOVIE", u"VidhavenCapsuleTape", u"VidhavenCapsuleList",
                                             u"VidhavenCapsuleMulti", u"VidhavenCapsuleNotPlay"};

// Asks for the format without fetching the data. A format of 0 means that its registration failed
// and counts as not offered.
bool Offers(IDataObject* data, UINT format)
{
    if (!data || !format) return false;
    FORMATETC request{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    return data->QueryGetData(&request) == S_OK;
}

// The bytes of one format, or empty when it is not offered.
std::vector<unsigned char> ReadFormat(IDataObject* data, UINT format)
{
    std::vector<unsigned char> bytes;
    if (!data || !format) return bytes;
    FORMATETC request{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (data->GetData(&request, &medium) != S_OK) return bytes;
    if (const void* block = GlobalLock(medium.hGlobal)) {
        const auto* begin = static_cast<const unsigned char*>(block);
        // Copied while the block is locked, so the result stays valid after the medium is
        // released.
        bytes.assign(begin, begin + GlobalSize(medium.hGlobal));
        GlobalUnlock(medium.hGlobal);
    }
    // Runs even if the lock failed, because a successful GetData leaves the medium to the caller.
    ReleaseStgMedium(&medium);
    return bytes;
}

} // namespace

// ---------------------------------------------------------------------------
// The dragged cut.

LocalDrag::LocalDrag(const char16_t* formatName) : m_formatName(formatName) { }

// Registered on first use. A failed registration leaves 0, so the next call tries again.
UINT LocalDrag::Format()
{
    if (!m_format) m_format = RegisterClipboardFormatW(m_formatName);
    return m_format;
}

// Starts a drag by putting a fresh random token into a data object. The picture is only borrowed
// and must live until End.
IDataObject* LocalDrag::Begin(TImage* picture)
{
    // Seeded once and shared by later drags.
    static std::mt19937_64 generator{std::random_device{}()};
    // End resets the token to 0, so 0 is kept out of the drawn values and the loop draws again if
    // it comes up.
    m_token = 0;
    while (m_token == 0) m_token = generator();
    m_picture = picture;
    m_active = true;
    IDataObject* data = CreateDataObject();
    if (!data) return nullptr;
    HGLOBAL block = GlobalAlloc(GHND, sizeof(m_token));
    if (void* bytes = GlobalLock(block)) {
        std::memcpy(bytes, &m_token, sizeof(m_token));
        GlobalUnlock(block);
    }
    FORMATETC format{static_cast<CLIPFORMAT>(Format()), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{TYMED_HGLOBAL, block, nullptr};
    // TRUE hands the memory block to the data object, which is why it is not freed here.
    data->SetData(&format, &medium, TRUE);
    return data;
}

void LocalDrag::End()
{
    m_token = 0;
    m_picture = nullptr;
    m_active = false;
}

// A registered format name is shared by all processes of the session, so finding the format is not
// enough. The size and the token must match too, which tells this drag from one begun in another
// running instance.
bool LocalDrag::IsOurs(IDataObject* data)
{
    if (!m_active) return false;
    const std::vector<unsigned char> bytes = ReadFormat(data, Format());
    if (bytes.size() != sizeof(std::uint64_t)) return false;
    std::uint64_t token;
    std::memcpy(&token, bytes.data(), sizeof(token));
    return token == m_token;
}

namespace MovieCutDrag {
namespace {
LocalDrag& Current()
{
    // One drag state for the whole process, created on first use, so the drag's start and the drop
    // targets look at the same token.
    static LocalDrag drag(kFormatNames[0]);
    return drag;
}
} // namespace

UINT Format()
{
    return Current().Format();
}

IDataObject* Begin(TImage* picture)
{
    return Current().Begin(picture);
}

void End()
{
    Current().End();
}

bool IsOurs(IDataObject* data)
{
    return Current().IsOurs(data);
}

TImage* Picture()
{
    return Current().Picture();
}

} // namespace MovieCutDrag

// ---------------------------------------------------------------------------
// Drop targets.

EmbeddedDropTarget::~EmbeddedDropTarget()
{
    // Does nothing if the owner has revoked already, since Revoke clears m_window.
    Revoke();
}

// m_window is stored only after success, so Revoke touches nothing but a registration made here.
// RegisterDragDrop needs OLE initialised on the calling thread.
BOOL EmbeddedDropTarget::Register(CWnd* window)
{
    if (!window || !window->m_hWnd) return FALSE;
    if (RegisterDragDrop(window->m_hWnd, this) != S_OK) return FALSE;
    m_window = window->m_hWnd;
    return TRUE;
}

void EmbeddedDropTarget::Revoke()
{
    if (m_window) RevokeDragDrop(m_window);
    m_window = nullptr;
}

// Counts no reference here. The targets in this file are members of their windows and share their
// lifetime.
HRESULT EmbeddedDropTarget::QueryInterface(REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDropTarget) {
        *out = static_cast<IDropTarget*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT CutMessageDropTarget::DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect)
{
    // Remembered for DragOver, which OLE calls without a data object.
    m_offered = MovieCutDrag::IsOurs(data);
    if (m_offered && m_window) SendMessageW(m_window, m_messages.enter, 0, 0);
    if (effect) *effect = m_offered ? DROPEFFECT_MOVE : DROPEFFECT_NONE;
    return S_OK;
}

HRESULT CutMessageDropTarget::DragOver(DWORD, POINTL, DWORD* effect)
{
    if (m_offered && m_window) SendMessageW(m_window, m_messages.over, 0, 0);
    if (effect) *effect = m_offered ? DROPEFFECT_MOVE : DROPEFFECT_NONE;
    return S_OK;
}

HRESULT CutMessageDropTarget::DragLeave()
{
    // Sent even when the drag was not ours; the receivers just return to their normal look.
    if (m_window) SendMessageW(m_window, m_messages.leave, 0, 0);
    m_offered = false;
    return S_OK;
}

HRESULT CutMessageDropTarget::Drop(IDataObject* data, DWORD, POINTL, DWORD* effect)
{
    // Checks the data object itself instead of relying on m_offered. OLE does not call DragLeave
    // after a drop, so m_offered is reset here and the windows' drop handlers must restore their
    // normal look themselves.
    const bool ours = MovieCutDrag::IsOurs(data);
    m_offered = false;
    if (!ours) {
        if (effect) *effect = DROPEFFECT_NONE;
        return S_FALSE;
    }
    if (m_window) SendMessageW(m_window, m_messages.drop, 0, 0);
    if (effect) *effect = DROPEFFECT_MOVE;
    return S_OK;
}

// ---------------------------------------------------------------------------
// Move-to and combine buttons, the trash-box picture.

BEGIN_MESSAGE_MAP(MovieEditMoveToButton, ColleagueHotIcon)
    ON_REGISTERED_MESSAGE(WM_VARNIS_MOVE_TO_BUTTON_DRAG_ENTER, OnDragEnter)
    ON_REGISTERED_MESSAGE(WM_VARNIS_MOVE_TO_BUTTON_DRAG_LEAVE, OnDragLeave)
    ON_REGISTERED_MESSAGE(WM_VARNIS_MOVE_TO_BUTTON_DROP, OnDrop)
END_MESSAGE_MAP()

MovieEditMoveToButton::MovieEditMoveToButton()
    : ColleagueHotIcon(523, 524, 526, 525),
      m_target({WM_VARNIS_MOVE_TO_BUTTON_DRAG_ENTER, WM_VARNIS_MOVE_TO_BUTTON_DRAG_OVER,
                WM_VARNIS_MOVE_TO_BUTTON_DRAG_LEAVE, WM_VARNIS_MOVE_TO_BUTTON_DROP})
{
}

MovieEditMoveToButton::~MovieEditMoveToButton()
{
    // The registration points at m_target, which is destroyed together with the button.
    m_target.Revoke();
}

// Paints the highlight straight onto the window and stores no state, so an ordinary repaint, as
// OnDragLeave asks for, brings back the normal look.
LRESULT MovieEditMoveToButton::OnDragEnter(WPARAM, LPARAM)
{
    CClientDC dc(this);
    CRect client;
    GetClientRect(&client);
    DrawStretchedBitmap(&dc, client, BitmapFactory::GetBitmap(525));
    return 0;
}

LRESULT MovieEditMoveToButton::OnDragLeave(WPARAM, LPARAM)
{
    Invalidate();
    return 0;
}

LRESULT MovieEditMoveToButton::OnDrop(WPARAM, LPARAM)
{
    // Button, tray, panel, view.
    CWnd* view = GetParent() ? GetParent()->GetParent() : nullptr;
    view = view ? view->GetParent() : nullptr;
    // Control ids are k + 1, so id 3 posts index 2. Posting lets the OLE drop call finish before
    // the view reacts, which matters because a changed cut list can make the tray delete this
    // button.
    if (view && view->m_hWnd)
        view->PostMessage(WM_VARNIS_MOVIE_EDIT_MOVE_TO, static_cast<WPARAM>(GetDlgCtrlID() - 1), 0);
    Invalidate();
    return 0;
}

MovieEditCombineButton::MovieEditCombineButton() : ColleagueHotIcon(519, 520, 522, 521) { }

BEGIN_MESSAGE_MAP(MovieTrashboxStatic, CStatic)
    ON_REGISTERED_MESSAGE(WM_VARNIS_MOVIE_TRASHBOX_DRAG_ENTER, OnDragEnter)
    ON_REGISTERED_MESSAGE(WM_VARNIS_MOVIE_TRASHBOX_DRAG_LEAVE, OnDragLeave)
    ON_REGISTERED_MESSAGE(WM_VARNIS_MOVIE_TRASHBOX_DROP, OnDrop)
    ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

MovieTrashboxStatic::MovieTrashboxStatic()
    : m_target({WM_VARNIS_MOVIE_TRASHBOX_DRAG_ENTER, WM_VARNIS_MOVIE_TRASHBOX_DRAG_OVER,
                WM_VARNIS_MOVIE_TRASHBOX_DRAG_LEAVE, WM_VARNIS_MOVIE_TRASHBOX_DROP})
{
}

MovieTrashboxStatic::~MovieTrashboxStatic()
{
    m_target.Revoke();
}

// The id is kept even when there is no window to show it.
void MovieTrashboxStatic::Show(UINT id)
{
    m_shown = id;
    if (m_hWnd) SetBitmap(static_cast<HBITMAP>(BitmapFactory::GetBitmap(id)->m_hObject));
}

// Starts with the picture of an empty box and then registers the window, which must exist by now.
BOOL MovieTrashboxStatic::RegisterDropTarget()
{
    Show(1368);
    return m_target.Register(this);
}

// Picks the idle picture: 1368 for an empty box, 1365 for a filled one. The drag handlers use 1369
// and 1366 over them and return to the idle pair by m_empty.
void MovieTrashboxStatic::SetEmpty(bool empty)
{
    m_empty = empty;
    Show(empty ? 1368 : 1365);
}

LRESULT MovieTrashboxStatic::OnDragEnter(WPARAM, LPARAM)
{
    Show(m_empty ? 1369 : 1366);
    return 0;
}

LRESULT MovieTrashboxStatic::OnDragLeave(WPARAM, LPARAM)
{
    Show(m_empty ? 1368 : 1365);
    return 0;
}

LRESULT MovieTrashboxStatic::OnDrop(WPARAM, LPARAM)
{
    CWnd* view = GetParent() ? GetParent()->GetParent() : nullptr;
    if (view && view->m_hWnd) view->PostMessage(WM_VARNIS_VIDEO_CAPTURING_REMOVE_CHAPTER, 0, 0);
    // The removal is only posted, so m_empty still holds the old state here. The picture of a
    // filled box appears once SetEmpty(false) is called.
    Show(m_empty ? 1368 : 1365);
    return 0;
}

void MovieTrashboxStatic::OnLButtonDblClk(UINT, CPoint)
{
    CWnd* view = GetParent() ? GetParent()->GetParent() : nullptr;
    if (view && view->m_hWnd) view->PostMessage(WM_VARNIS_MOVIE_TRASHBOX_OPEN, 0, 0);
    Default();
}

// ---------------------------------------------------------------------------
// The tray's item.

namespace {
// Counts thumbnail requests over all items of the process; OnReloadThumbnail raises it and
// DecodeCount reads it.
std::atomic<std::uint64_t> g_decodes{0};
}

BEGIN_MESSAGE_MAP(TapewellChapterDialog, CDialog)
    ON_MESSAGE(WM_USER + 1, OnReloadThumbnail)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_HSCROLL()
    ON_WM_TIMER()
    ON_WM_CTLCOLOR()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

std::vector<LMissingCut> ProjectMissingCuts(ILHubward* hub)
{
    // No hub or no project gives an empty list.
    ILWorkara* project = hub ? hub->GetWorkara() : nullptr;
    return project ? project->GetMissingCuts() : std::vector<LMissingCut>{};
}

// The kind decides the look: kind 0 has its own pair of backgrounds and is the one with a working
// slider, and kind 2 hides its number. A live item has no cut yet and shows a running time.
TapewellChapterDialog::TapewellChapterDialog(int kind, bool live, int number, CWnd* parent)
    : CDialog(kItemTemplate, parent), m_slider(672, 674, 673, 671, 825, 827, 826, 824), m_number(number),
      m_kind(kind), m_normalBitmap(kind == 0 ? 595 : 597), m_selectedBitmap(kind == 0 ? 596 : 598), m_live(live)
{
    m_brush = CreateSolidBrush(kItemStaticBackground);
}

TapewellChapterDialog::~TapewellChapterDialog()
{
    if (m_brush) DeleteObject(m_brush);
}

std::uint64_t TapewellChapterDialog::DecodeCount()
{
    return g_decodes.load();
}

BOOL TapewellChapterDialog::CreateItem(CWnd* tray)
{
    return CDialog::Create(kItemTemplate, tray);
}

// Places the controls by hand. Each one is checked for a window first, so a control that could not
// be attached is passed over.
BOOL TapewellChapterDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_slider.SubclassDlgItem(1036, this);
    m_numberText.SubclassDlgItem(1044, this);
    m_lengthText.SubclassDlgItem(1030, this);
    if (m_numberText.m_hWnd) {
        m_numberText.MoveWindow(11, 79, 30, 11);
        m_numberText.ShowWindow(m_kind == 2 ? SW_HIDE : SW_SHOW);
    }
    if (m_lengthText.m_hWnd) m_lengthText.MoveWindow(41, 79, 52, 11);
    if (m_slider.m_hWnd) {
        if (m_kind == 0) {
            m_slider.MoveWindow(7, 90, 90, 11);
        } else {
            // Other kinds have no seeking, so their slider is shrunk to nothing and hidden.
            m_slider.MoveWindow(0, 0, 0, 0);
            m_slider.ShowWindow(SW_HIDE);
        }
    }
    // A live item counts up from zero, refreshed once a second, until SetChapter gives it a cut.
    if (m_live) {
        m_numberText.SetWindowText(MovieEdit::FormatText(u"%03d", m_number).c_str());
        m_startTick = GetTickCount();
        m_lengthText.SetWindowText(TimeText(0, 0, 0).c_str());
        SetTimer(kItemTimer, 1000, nullptr);
    }
    return TRUE;
}

void TapewellChapterDialog::WriteLength(std::uint32_t ms)
{
    if (!m_lengthText.m_hWnd) return;
    // Splits milliseconds and drops the fraction: 3725000 gives 1 hour, 62 % 60 = 2 minutes and
    // 3725 % 60 = 5 seconds.
    m_lengthText.SetWindowText(TimeText(ms / 3600000, ms / 60000 % 60, ms / 1000 % 60).c_str());
}

// Binds the item to a cut and number. Item windows are reused as the list changes, so this may
// replace an earlier cut.
void TapewellChapterDialog::SetChapter(ILGlyphCut* cut, int number, bool force)
{
    // The first call ends the live state, so the timer no longer writes over the length.
    if (m_live) {
        m_live = false;
        if (m_hWnd) KillTimer(kItemTimer);
    }
    const std::uint32_t length = cut ? cut->GetDuration() : 0;
    // Skips the work, and above all a new thumbnail, when nothing visible changed. A trimmed cut
    // is noticed by its length; force covers changes that leave pointer, number and length alike.
    if (cut == m_cut && number == m_number && length == m_length && !force) return;
    m_cut = cut;
    m_number = number;
    m_length = length;
    // Back to the start, in step with the slider, which is set to 0 below.
    m_position = 0;
    m_selected = cut && cut->IsSelected();
    // Posted, so filling a long tray does not wait for the thumbnails. Until the message arrives
    // the item keeps its former picture.
    if (m_hWnd) PostMessage(WM_USER + 1, 0, 0);
    if (m_kind != 2 && m_numberText.m_hWnd)
        m_numberText.SetWindowText(MovieEdit::FormatText(u"%03d", number).c_str());
    if (m_kind == 0 && m_slider.m_hWnd) m_slider.SendMessage(TBM_SETPOS, TRUE, 0);
    WriteLength(length);
    if (m_hWnd) Invalidate(FALSE);
}

// Turns the item into a placeholder without a cut. It writes into the child controls, so the
// window must have been created before.
void TapewellChapterDialog::SetMissing(const LMissingCut& cut)
{
    m_missing = true;
    // With no cut the item counts as unselected, and OnReloadThumbnail fetches nothing.
    m_cut = nullptr;
    m_thumbnail.reset();
    m_selected = false;
    m_length = 0;
    const std::u16string path = cut.files.empty() ? std::u16string() : cut.files.front().str();
    const std::size_t slash = path.find_last_of(u'/');
    // Keeps the name after the last slash: "clips/day/a.mpg" gives "a.mpg". A path without a slash
    // is used whole, and a cut without files gives an empty name.
    m_missingFile = slash == std::u16string::npos ? path : path.substr(slash + 1);
    if (m_numberText.m_hWnd) m_numberText.SetWindowText(u"");
    if (m_lengthText.m_hWnd) m_lengthText.SetWindowText(Shell::LoadShellString(kMissingText).c_str());
    EnableControls(false);
    if (m_hWnd) Invalidate(FALSE);
}

// Runs from the message that SetChapter posts and directly from OnHScroll. It reads m_cut and
// m_position when it runs, so a late message fetches the current picture, not an outdated one. The
// item owns the image it gets.
LRESULT TapewellChapterDialog::OnReloadThumbnail(WPARAM, LPARAM)
{
    m_thumbnail.reset();
    if (m_cut) {
        m_thumbnail.reset(m_cut->GetThumbnailAt(m_position));
        ++g_decodes;
    }
    Invalidate(FALSE);
    return 0;
}

void TapewellChapterDialog::UpdateSelection()
{
    // Copies the state from the cut, which is where the selection really lives.
    m_selected = m_cut && m_cut->IsSelected();
    if (m_hWnd) Invalidate(FALSE);
}

void TapewellChapterDialog::EnableControls(bool enable)
{
    if (m_kind == 0 && m_slider.m_hWnd) m_slider.EnableWindow(enable);
}

void TapewellChapterDialog::OnPaint()
{
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    OffscreenDC buffer(&paint, client.Width(), client.Height());
    // Paints directly on the window when the off-screen buffer could not be made.
    CDC* dc = buffer.Ready() ? buffer.dc() : &paint;
    const bool selected = m_cut && !m_live && m_cut->IsSelected();
    dc->FillSolidRect(&client, kItemStaticBackground);
    DrawStretchedBitmap(dc, client, BitmapFactory::GetBitmap(selected ? m_selectedBitmap : m_normalBitmap));
    // The picture area is 80 by 60 at (12, 12). A thumbnail comes first, then the live
    // placeholder, then the missing file's name.
    if (m_thumbnail && m_thumbnail->IsValid()) {
        if (HDC source = m_thumbnail->GetDC()) {
            ::BitBlt(dc->m_hDC, 12, 12, m_thumbnail->GetWidth(), std::abs(m_thumbnail->GetHeight()), source, 0,
                     0, SRCCOPY);
            m_thumbnail->ReleaseDC();
        }
    } else if (m_live) {
        DrawStretchedBitmap(dc, CRect(12, 12, 92, 72), BitmapFactory::GetBitmap(217));
    } else if (m_missing) {
        RECT picture = kPictureRect;
        dc->FillSolidRect(&picture, kMissingFace);
        // Leaves a margin of 3, so the name wraps within x 15 to 89 and y 15 to 69.
        picture = RECT{picture.left + 3, picture.top + 3, picture.right - 3, picture.bottom - 3};
        ::SetBkMode(dc->m_hDC, TRANSPARENT);
        ::SetTextColor(dc->m_hDC, kMissingName);
        dc->DrawText(m_missingFile.c_str(), static_cast<int>(m_missingFile.size()), &picture,
                     DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    if (buffer.Ready()) buffer.CopyTo(&paint, 0, 0);
}

// Sent, not posted: the tray has updated the selection when this returns, and OnLButtonDown relies
// on that. The number is 1-based.
void TapewellChapterDialog::ReportPress(WPARAM flags)
{
    if (CWnd* tray = GetParent()) tray->SendMessage(WM_VARNIS_VIDEO_CAPTURING_CHAPTER_LBUTTONDOWN, flags, m_number);
}

HRESULT LeftButtonDropSource::QueryInterface(REFIID iid, void** out)
{
    // No reference is counted: StartDrag keeps the source on its stack, and DoDragDrop returns
    // only when the drag is over.
    if (iid == IID_IUnknown || iid == IID_IDropSource) {
        *out = static_cast<IDropSource*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// Escape is looked at first, so it cancels even while the button is up; otherwise releasing the
// left button drops.
HRESULT LeftButtonDropSource::QueryContinueDrag(BOOL escape, DWORD keyState)
{
    if (escape) return DRAGDROP_S_CANCEL;
    return (keyState & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
}

// Runs the whole drag before returning. The thumbnail is lent to the drag as its picture, and End
// takes that pointer back.
void TapewellChapterDialog::StartDrag()
{
    Discaro::Com::Ptr<IDataObject> data(MovieCutDrag::Begin(m_thumbnail.get()));
    if (!data) return;
    LeftButtonDropSource source;
    DWORD effect = DROPEFFECT_NONE;
    DoDragDrop(data.Get(), &source, DROPEFFECT_MOVE, &effect);
    data.Reset();
    MovieCutDrag::End();
    // Nobody took the cut, so the press counts as a plain click after all. With cuts 2, 3 and 4
    // selected, pressing 3 and letting go without a drop leaves only 3 selected.
    if (effect == DROPEFFECT_NONE) ReportPress(MK_LBUTTON);
}

void TapewellChapterDialog::OnLButtonDown(UINT flags, CPoint)
{
    if (m_missing) {
        // Nothing to select or move until the movie is back.
    } else if (m_kind == 2) {
        // Kind 2 items can be selected but not dragged.
        ReportPress(flags);
    } else if (m_cut && m_cut->IsSelected() && !(flags & (MK_SHIFT | MK_CONTROL))) {
        // A plain press on a selected cut is not reported first, because that would reduce a
        // multiple selection to this cut before the drag could move it.
        StartDrag();
    } else {
        ReportPress(flags);
        // Asked again, since the tray may just have selected this cut. One press can thus select
        // and drag.
        if (m_cut && m_cut->IsSelected() && !(flags & (MK_SHIFT | MK_CONTROL))) StartDrag();
    }
    Default();
}

void TapewellChapterDialog::OnHScroll(UINT code, UINT, CWnd*)
{
    if (code != SB_ENDSCROLL && m_slider.m_hWnd) {
        // 1 is MK_LBUTTON without a modifier, so moving the slider of an unselected cut selects
        // that cut alone.
        if (!(m_cut && m_cut->IsSelected())) ReportPress(1);
        const auto p = static_cast<int>(m_slider.SendMessage(TBM_GETPOS, 0, 0));
        const auto max = static_cast<int>(m_slider.SendMessage(TBM_GETRANGEMAX, 0, 0));
        const auto position =
            static_cast<std::uint32_t>(MovieEdit::SeekTargetFor(p, max, static_cast<std::int64_t>(m_length)));
        // Several slider messages can lead to the same position; a new thumbnail is fetched only
        // for a different one.
        if (position != m_position) {
            m_position = position;
            // Called directly, so the picture follows the thumb without waiting in the message
            // queue.
            OnReloadThumbnail(0, 0);
        }
    }
    Default();
}

void TapewellChapterDialog::OnTimer(UINT_PTR id)
{
    if (id == kItemTimer && m_live) {
        // Measured from the start tick rather than by counting timer messages, so late or lost
        // ones add no drift. Unsigned subtraction stays right when the tick count wraps. For t =
        // 3725000 the next line shows 1 hour, 125000 / 60000 = 2 minutes and 5 seconds.
        const DWORD t = GetTickCount() - m_startTick;
        m_lengthText.SetWindowText(TimeText(t / 3600000, t % 3600000 / 60000, t % 60000 / 1000).c_str());
    }
    Default();
}

HBRUSH TapewellChapterDialog::OnCtlColor(CDC* dc, CWnd*, UINT kind)
{
    if (kind == kCtlColorStatic) {
        ::SetBkColor(dc->m_hDC, kItemStaticBackground);
        // The item keeps ownership of the brush and deletes it in its destructor, so it outlives
        // the painting.
        return m_brush;
    }
    return reinterpret_cast<HBRUSH>(Default());
}

void TapewellChapterDialog::OnDestroy()
{
    if (m_live) KillTimer(kItemTimer);
    // Frees the picture with the window; the object itself is deleted later by the tray.
    m_thumbnail.reset();
    Default();
}

// ---------------------------------------------------------------------------
// The tray's drop target.

MovieChapterTrayDropTarget::MovieChapterTrayDropTarget()
{
    // Index 0 is the dragged cut, 1 to 4 are the capsule formats. The loops below start at 1 for
    // that reason.
    for (int i = 0; i < 5; ++i) m_formats[i] = RegisterClipboardFormatW(kFormatNames[i]);
}

HRESULT MovieChapterTrayDropTarget::DragEnter(IDataObject* data, DWORD, POINTL point, DWORD* effect)
{
    // A cut of our own gets a ghost picture, but the effect depends on capsules alone, so the tray
    // does not accept the cut.
    m_cutOffered = MovieCutDrag::IsOurs(data);
    m_capsulesOffered = false;
    for (int i = 1; i < 5; ++i) m_capsulesOffered = m_capsulesOffered || Offers(data, m_formats[i]);
    if (m_cutOffered) PaintGhost(point);
    if (effect) *effect = m_capsulesOffered ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
}

HRESULT MovieChapterTrayDropTarget::DragOver(DWORD, POINTL point, DWORD* effect)
{
    if (m_cutOffered) PaintGhost(point);
    // A dragged cut is never dropped on the tray itself.
    if (effect) *effect = m_capsulesOffered ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
}

HRESULT MovieChapterTrayDropTarget::DragLeave()
{
    // Has the tray repaint where the last ghost was drawn, including the background.
    if (m_window && !RectEmpty(&m_ghost)) InvalidateRect(m_window, &m_ghost, TRUE);
    ClearRect(&m_ghost);
    m_cutOffered = m_capsulesOffered = false;
    return S_OK;
}

// Draws an 80 by 60 picture centred on the pointer, directly on the tray's window. A pointer at
// client (200, 100) gives x 160 to 240 and y 70 to 130.
void MovieChapterTrayDropTarget::PaintGhost(POINTL screenPoint)
{
    if (!m_window) return;
    POINT p{screenPoint.x, screenPoint.y};
    ScreenToClient(m_window, &p);
    const RECT next{p.x - 40, p.y - 30, p.x + 40, p.y + 30};
    HDC dc = GetDC(m_window);
    if (!dc) return;
    // Wipes the previous ghost first, or the drag would leave a trail.
    if (!RectEmpty(&m_ghost)) {
        HBRUSH background = CreateSolidBrush(kTrayBackground);
        FillRect(dc, &m_ghost, background);
        DeleteObject(background);
    }
    if (TImage* picture = MovieCutDrag::Picture(); picture && picture->IsValid()) {
        if (HDC source = picture->GetDC()) {
            // Half-transparent: every other pixel of the picture over the tray.
            BLENDFUNCTION blend{AC_SRC_OVER, 0, 128, 0};
            AlphaBlend(dc, next.left, next.top, 80, 60, source, 0, 0, picture->GetWidth(),
                       std::abs(picture->GetHeight()), blend);
            picture->ReleaseDC();
        }
    } else {
        // Without a usable picture a plain grey block stands for the cut.
        HBRUSH ghost = CreateSolidBrush(RGB(180, 180, 190));
        FillRect(dc, &next, ghost);
        DeleteObject(ghost);
    }
    ReleaseDC(m_window, dc);
    // Kept so that the next move or DragLeave can remove it.
    m_ghost = next;
}

// The first capsule format on offer decides: if its bytes cannot be read, later formats are not
// tried. Format 3 carries a list and replaces m_capsules, while the others carry one id that is
// added to it.
bool MovieChapterTrayDropTarget::ReadCapsules(IDataObject* data)
{
    for (int i = 1; i < 5; ++i) {
        if (!Offers(data, m_formats[i])) continue;
        const std::vector<unsigned char> bytes = ReadFormat(data, m_formats[i]);
        if (i == 3) {
            const auto ids = MovieEdit::ReadCapsuleList(bytes.data(), bytes.size());
            if (!ids) return false;
            m_capsules.assign(ids->begin(), ids->end());
            return true;
        }
        const auto id = MovieEdit::ReadSingleCapsule(bytes.data(), bytes.size());
        if (!id) return false;
        m_capsules.push_back(*id);
        return true;
    }
    return false;
}

HRESULT MovieChapterTrayDropTarget::Drop(IDataObject* data, DWORD, POINTL, DWORD* effect)
{
    ClearRect(&m_ghost);
    // The whole tray is repainted, since the ghost's place was just forgotten.
    if (m_window) InvalidateRect(m_window, nullptr, TRUE);
    m_cutOffered = m_capsulesOffered = false;
    HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    const bool taken = ReadCapsules(data);
    // The message carries no data; the ids wait in m_capsules until the receiver reads them.
    // Posting lets the drag source finish first.
    if (taken && m_window) PostMessageW(m_window, WM_VARNIS_ORVELLE_DROPPED, 0, 0);
    SetCursor(previous);
    if (effect) *effect = taken ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return taken ? S_OK : S_FALSE;
}

// ---------------------------------------------------------------------------
// The tray.

BEGIN_MESSAGE_MAP(MovieChapterTray, CScrollView)
    ON_WM_LBUTTONDOWN()
    ON_WM_ERASEBKGND()
    ON_WM_DESTROY()
    ON_MESSAGE(WM_DROPFILES, OnDropFiles)
    ON_MESSAGE(WM_MOUSEACTIVATE, OnMouseActivate)
    ON_REGISTERED_MESSAGE(WM_VARNIS_VIDEO_CAPTURING_CHAPTER_LBUTTONDOWN, OnItemClicked)
    ON_REGISTERED_MESSAGE(WM_VARNIS_ORVELLE_DROPPED, OnCapsulesDropped)
END_MESSAGE_MAP()

MovieChapterTray::MovieChapterTray(int kind) : m_kind(kind)
{
    // Layout mode 1 moves the items of the capture tray up from 11 to 5; the movie edit tray uses
    // 5 in either mode.
    m_compact = ::KitLayoutMode() == 1;
    m_itemHeight = kind == kCapture ? 106 : 101;
    m_itemTop = kind == kCapture ? (m_compact ? 5 : 11) : kind == kMovieEdit ? 5 : 11;
}

MovieChapterTray::~MovieChapterTray() = default;

// CView deletes itself in this call. The empty override prevents that, since a later delete by the
// owner would free the tray twice.
void MovieChapterTray::PostNcDestroy()
{
    // The owners keep a pointer and delete the tray themselves.
}

BOOL MovieChapterTray::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                              UINT id, void* context)
{
    return CScrollView::Create(className, windowName, style, rect, parent, id, context);
}

// Must follow Create, as it needs the window. The client size measured here is what the scroll
// calculations below use, and the tool tip must exist before buttons can be added to it.
void MovieChapterTray::OnInitialUpdate()
{
    CScrollView::OnInitialUpdate();
    m_scrollPainter.Install(this);
    GetClientRect(&m_clientRect);
    SetScrollSizes(MM_TEXT, CSize(m_clientRect.right - m_clientRect.left, m_clientRect.bottom - m_clientRect.top));
    DragAcceptFiles(m_hWnd, TRUE);
    m_dropTarget.Register(this);
    m_toolTip.Create(this);
}

// Without a list there are no cuts, which also keeps the selection loops from touching a null
// list.
int MovieChapterTray::CutCount() const
{
    return m_list ? static_cast<int>(m_list->GetChildCount()) : 0;
}

// Gives null for an index outside the list and for a child that is not a cut, so callers must
// check.
ILGlyphCut* MovieChapterTray::CutAt(int index) const
{
    if (!m_list || index < 0 || index >= CutCount()) return nullptr;
    return dynamic_cast<ILGlyphCut*>(m_list->GetChildAt(static_cast<std::uint32_t>(index)));
}

// The window above the parent, or null while the tray has no such ancestor.
CWnd* MovieChapterTray::Owner() const
{
    CWnd* parent = GetParent();
    return parent ? parent->GetParent() : nullptr;
}

void MovieChapterTray::PostChangeNotice()
{
    // The trash box dialog is the tray's direct parent; for the other kinds the receiver is one
    // level further up.
    CWnd* target = m_kind == kTrashBox ? GetParent() : Owner();
    if (target && target->m_hWnd) target->PostMessage(WM_VARNIS_VIDEO_CAPTURING_CHAPTER_CHANGE_STATE, 0, 0);
}

// Takes positions in the unscrolled row and shifts them by the scroll offset, because child
// windows are placed in client coordinates. Scrolled by 150, an item at 200 goes to 50.
void MovieChapterTray::Place(CWnd* window, int left, int top, int right, int bottom)
{
    const int x = GetScrollPosition().x;
    window->MoveWindow(left - x, top, right - left, bottom - top);
}

// The list is borrowed and must stay valid while the tray shows it. The selection is refreshed
// last, when the items match the list.
void MovieChapterTray::SetCutList(ILGlyphComposite* list, bool forceRefresh, bool autoScroll)
{
    m_list = list;
    m_autoScroll = autoScroll;
    RebuildItems(forceRefresh);
    RefreshSelection();
}

void MovieChapterTray::SetMissingCuts(const std::vector<LMissingCut>& cuts)
{
    const auto same = [](const LMissingCut& a, const LMissingCut& b) {
        return a.position == b.position && a.chapter == b.chapter && a.captionTitle == b.captionTitle &&
            a.files == b.files;
    };
    // This form of std::equal compares the lengths as well. An unchanged list keeps its windows,
    // which avoids flicker.
    if (std::equal(cuts.begin(), cuts.end(), m_missingCuts.begin(), m_missingCuts.end(), same)) return;
    m_missingCuts = cuts;
    for (TapewellChapterDialog* item : m_missingItems) {
        item->DestroyWindow();
        delete item;
    }
    m_missingItems.clear();
    for (const LMissingCut& cut : cuts) {
        auto* item = new (std::nothrow) TapewellChapterDialog(m_kind, false, 0);
        if (!item) break;
        if (!item->CreateItem(this)) {
            delete item;
            break;
        }
        // Comes after CreateItem because it writes into the item's controls.
        item->SetMissing(cut);
        m_missingItems.push_back(item);
    }
    // The number of items changed, so both the places and the scroll range must follow.
    PlaceMissingItems();
    if (m_kind == kMovieEdit)
        UpdateMovieEditExtent();
    else
        UpdateScrollSizes();
}

// Missing cuts stand behind the real ones: with 4 items the first missing cut takes slot 4. It
// must run again whenever the number of items changes.
void MovieChapterTray::PlaceMissingItems()
{
    for (std::size_t j = 0; j < m_missingItems.size(); ++j) {
        const MovieEdit::Box box = MovieEdit::ItemRect(static_cast<int>(m_items.size() + j), m_itemTop, m_itemHeight);
        Place(m_missingItems[j], box.left, box.top, box.right, box.bottom);
        m_missingItems[j]->ShowWindow(SW_SHOW);
    }
}

// An item joins m_items only once its window exists, so the list holds no windowless entries. Its
// shown number is index + 1.
bool MovieChapterTray::CreateItem(int index, bool capturing)
{
    auto* item = new (std::nothrow) TapewellChapterDialog(m_kind, capturing, index + 1);
    if (!item) return false;
    if (!item->CreateItem(this)) {
        delete item;
        return false;
    }
    m_items.push_back(item);
    const MovieEdit::Box box = MovieEdit::ItemRect(index, m_itemTop, m_itemHeight);
    Place(item, box.left, box.top, box.right, box.bottom);
    item->ShowWindow(SW_SHOW);
    return true;
}

// Fits the item windows to the list by adding or removing at the end, then binds them anew.
// Windows are reused, so a cut may move to another item.
void MovieChapterTray::RebuildItems(bool force)
{
    const int n = CutCount();
    // Must come before the items change: the button plan compares the old item count with the new
    // cut count, and afterwards the two would be equal.
    if (m_kind == kMovieEdit) RebuildButtons();
    for (int m = static_cast<int>(m_items.size()); m < n; ++m)
        if (!CreateItem(m, false)) break;
    while (static_cast<int>(m_items.size()) > n) {
        TapewellChapterDialog* item = m_items.back();
        m_items.pop_back();
        item->DestroyWindow();
        delete item;
    }
    // Bounded by both counts, since creating an item may have failed.
    for (int i = 0; i < n && i < static_cast<int>(m_items.size()); ++i) {
        ILGlyphCut* cut = CutAt(i);
        if (!cut) return;
        m_items[static_cast<std::size_t>(i)]->SetChapter(cut, i + 1, force);
    }
    PlaceMissingItems();
    // The movie edit tray sets its scroll range in RebuildButtons instead.
    if (m_kind != kMovieEdit) UpdateScrollSizes();
}

bool MovieChapterTray::CreateMoveToButton(int k)
{
    auto* button = new (std::nothrow) MovieEditMoveToButton;
    if (!button) return false;
    const MovieEdit::Box box = MovieEdit::MoveToButtonRect(k);
    const int x = GetScrollPosition().x;
    // The id is k + 1 because valid ids start at 1; OnCommand and the button's own drop handler
    // subtract it again.
    if (!button->Create(u"Button", u"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW,
                        CRect(box.left - x, box.top, box.right - x, box.bottom), this, static_cast<UINT>(k + 1))) {
        delete button;
        return false;
    }
    // Registration needs the window, so it follows Create.
    button->RegisterDropTarget();
    if (m_toolTip.m_hWnd) m_toolTip.AddTool(button, 40321u);
    m_moveTo.push_back(button);
    return true;
}

// Combine buttons take ids from kFirstCombineId on, above the move-to buttons, which lets
// OnCommand tell the two apart by range. They are no drop targets.
bool MovieChapterTray::CreateCombineButton(int k)
{
    auto* button = new (std::nothrow) MovieEditCombineButton;
    if (!button) return false;
    const MovieEdit::Box box = MovieEdit::CombineButtonRect(k);
    const int x = GetScrollPosition().x;
    if (!button->Create(u"Button", u"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW,
                        CRect(box.left - x, box.top, box.right - x, box.bottom), this,
                        static_cast<UINT>(k + MovieEdit::kFirstCombineId))) {
        delete button;
        return false;
    }
    if (m_toolTip.m_hWnd) m_toolTip.AddTool(button, 40320u);
    m_combine.push_back(button);
    return true;
}

// Carries out one of three plans: remove all buttons, cut both lists back to a given size, or add
// the listed ones.
void MovieChapterTray::RebuildButtons()
{
    const int n = CutCount();
    const MovieEdit::ButtonPlan plan =
        MovieEdit::PlanButtons(static_cast<int>(m_items.size()), n, m_moveTo.size(), m_combine.size());
    if (plan.unchanged) return;
    if (plan.removeAll) {
        for (MovieEditMoveToButton* button : m_moveTo) {
            // Revoked while the window still exists, since RevokeDragDrop needs a valid handle.
            button->RevokeDropTarget();
            button->DestroyWindow();
            delete button;
        }
        for (MovieEditCombineButton* button : m_combine) {
            button->DestroyWindow();
            delete button;
        }
        m_moveTo.clear();
        m_combine.clear();
    } else if (plan.shrink) {
        while (m_moveTo.size() > plan.keepMoveTo) {
            m_moveTo.back()->RevokeDropTarget();
            m_moveTo.back()->DestroyWindow();
            delete m_moveTo.back();
            m_moveTo.pop_back();
        }
        while (m_combine.size() > plan.keepCombine) {
            m_combine.back()->DestroyWindow();
            delete m_combine.back();
            m_combine.pop_back();
        }
    } else {
        // Created in pairs, as the plan lists them.
        const std::size_t pairs = std::max(plan.addMoveTo.size(), plan.addCombine.size());
        for (std::size_t i = 0; i < pairs; ++i) {
            if (i < plan.addMoveTo.size()) CreateMoveToButton(plan.addMoveTo[i]);
            if (i < plan.addCombine.size()) CreateCombineButton(plan.addCombine[i]);
        }
    }
    // Reached only when the plan changed something.
    UpdateMovieEditExtent();
}

void MovieChapterTray::UpdateMovieEditExtent()
{
    // Uses the list's count, not m_items.size(), because RebuildItems gets here before it has
    // created or removed the items.
    const int n = CutCount() + static_cast<int>(m_missingItems.size());
    const int extent = MovieEdit::MovieTrayScrollExtent(n, m_clientRect.right - m_clientRect.left,
                                                        GetSystemMetrics(SM_CYHSCROLL));
    if (extent > 0) {
        SetScrollSizes(MM_TEXT, CSize(extent, 0));
        // Goes to the far end, so the newest cuts are in view.
        if (m_autoScroll) ScrollToPosition(CPoint(extent, 0));
    } else {
        SetScrollSizes(MM_TEXT,
                       CSize(m_clientRect.right - m_clientRect.left, m_clientRect.bottom - m_clientRect.top));
    }
    // Sent so that the frame and its scroll bar are redrawn at once; 1 as the region means the
    // whole frame.
    SendMessage(WM_NCPAINT, 1, 0);
}

// Counts the windows, so a live item without a cut has room as well. If the row fits, the range
// equals the client size and no scrolling is left.
void MovieChapterTray::UpdateScrollSizes()
{
    const auto rightEnd = static_cast<unsigned>(static_cast<int>(m_items.size() + m_missingItems.size()) *
                                                    MovieEdit::kItemPitch +
                                                MovieEdit::kLeftMargin);
    const auto width = static_cast<unsigned>(m_clientRect.right - m_clientRect.left);
    if (width < rightEnd) {
        SetScrollSizes(MM_TEXT, CSize(static_cast<int>(rightEnd), 0));
        if (m_kind == kCapture && m_autoScroll)
            ScrollToPosition(CPoint(static_cast<int>(rightEnd) - MovieEdit::kGap, 0));
    } else {
        SetScrollSizes(MM_TEXT,
                       CSize(m_clientRect.right - m_clientRect.left, m_clientRect.bottom - m_clientRect.top));
    }
    SendMessage(WM_NCPAINT, 1, 0);
}

// Adds a live item that has no cut behind it. Missing items must then move one slot on. With 3
// cuts it becomes item 4; once the list has 4 cuts, SetChapter turns it into an ordinary item.
bool MovieChapterTray::AddCapturingItem()
{
    if (!CreateItem(static_cast<int>(m_items.size()), true)) return false;
    PlaceMissingItems();
    UpdateScrollSizes();
    return true;
}

// Writes the state into the glyphs themselves. Without refresh the windows keep showing the old
// state, which lets a caller combine several changes into one repaint.
bool MovieChapterTray::SetEvery(bool selected, bool refresh)
{
    if (!m_list) return false;
    for (int i = 0; i < CutCount(); ++i)
        if (ILGlyph* child = m_list->GetChildAt(static_cast<std::uint32_t>(i))) child->SetSelected(selected);
    if (refresh) RefreshSelection();
    return true;
}

bool MovieChapterTray::SelectAll(bool refresh)
{
    return SetEvery(true, refresh);
}

bool MovieChapterTray::DeselectAll(bool refresh)
{
    return SetEvery(false, refresh);
}

bool MovieChapterTray::SelectItem(int index, bool refresh)
{
    if (!m_list) return false;
    if (index < 0 || index >= CutCount()) return false;
    m_list->GetChildAt(static_cast<std::uint32_t>(index))->SetSelected(true);
    if (refresh) RefreshSelection();
    return true;
}

bool MovieChapterTray::ToggleItem(int index, bool refresh)
{
    if (!m_list) return false;
    if (index < 0 || index >= CutCount()) return false;
    ILGlyph* child = m_list->GetChildAt(static_cast<std::uint32_t>(index));
    child->SetSelected(!child->IsSelected());
    if (refresh) RefreshSelection();
    return true;
}

// Both ends are 0-based and included. A range that is reversed or reaches outside the list is
// refused as a whole. Cuts selected earlier stay selected.
bool MovieChapterTray::SelectRange(int first, int last, bool refresh)
{
    if (!m_list) return false;
    if (first > last || first < 0 || last > CutCount() - 1) return false;
    for (int i = first; i <= last; ++i) m_list->GetChildAt(static_cast<std::uint32_t>(i))->SetSelected(true);
    if (refresh) RefreshSelection();
    return true;
}

void MovieChapterTray::RefreshSelection()
{
    int selected = 0;
    for (int i = 0; i < CutCount() && i < static_cast<int>(m_items.size()); ++i) {
        ILGlyphCut* cut = CutAt(i);
        if (!cut) continue;
        TapewellChapterDialog* item = m_items[static_cast<std::size_t>(i)];
        // Repaints only the items whose shown state differs from their cut.
        if (item->IsSelected() != cut->IsSelected()) item->UpdateSelection();
        if (cut->IsSelected()) ++selected;
    }
    // In the capture tray the sliders work with no cut or one cut selected; from two on they are
    // disabled.
    if (m_kind == kCapture)
        for (TapewellChapterDialog* item : m_items) item->EnableControls(selected < 2);
}

LRESULT MovieChapterTray::OnItemClicked(WPARAM flags, LPARAM number)
{
    if (!(flags & MK_LBUTTON)) return 0;
    // Items report numbers from 1, the list counts from 0.
    const int i = static_cast<int>(number) - 1;
    if (flags & MK_SHIFT) {
        if (m_anchor == 0) {
            SelectItem(i, true);
            m_anchor = static_cast<int>(number);
        } else {
            DeselectAll(false);
            // The anchor is 1-based, with 0 for none. With anchor 5, a shift press on item 2
            // selects indices 1 to 4, which are items 2 to 5. The anchor stays, so the next shift
            // press spans from the same item.
            SelectRange(std::min(i, m_anchor - 1), std::max(i, m_anchor - 1), true);
        }
    } else if (flags & MK_CONTROL) {
        ToggleItem(i, true);
        // The anchor moves here even if the press has just deselected the item.
        m_anchor = static_cast<int>(number);
    } else {
        DeselectAll(false);
        SelectItem(i, true);
        m_anchor = static_cast<int>(number);
    }
    PostChangeNotice();
    return 0;
}

// A press beside the items clears the selection and the anchor. In the movie edit tray the preview
// is stopped first, by a sent message, so this is done before the selection changes.
void MovieChapterTray::OnLButtonDown(UINT, CPoint)
{
    if (m_kind == kMovieEdit)
        if (CWnd* owner = Owner(); owner && owner->m_hWnd) owner->SendMessage(WM_VARNIS_MOVIE_EDIT_STOP_PREVIEW, 0, 0);
    DeselectAll(true);
    m_anchor = 0;
    PostChangeNotice();
    Default();
}

LRESULT MovieChapterTray::OnMouseActivate(WPARAM, LPARAM)
{
    SetFocus();
    return Default();
}

BOOL MovieChapterTray::OnEraseBkgnd(CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    dc->FillSolidRect(&client, kTrayBackground);
    // TRUE reports the background as erased, so no default erase follows.
    return TRUE;
}

LRESULT MovieChapterTray::OnDropFiles(WPARAM drop, LPARAM)
{
    // The drop handle goes to the owner with the message; without an owner it is released here, or
    // its memory would leak.
    if (CWnd* owner = Owner(); owner && owner->m_hWnd)
        owner->SendMessage(WM_VARNIS_DROPPED_FILES, drop, 0);
    else
        DragFinish(reinterpret_cast<HDROP>(drop));
    return 0;
}

LRESULT MovieChapterTray::OnCapsulesDropped(WPARAM wParam, LPARAM lParam)
{
    // The tray's drop target posts to the tray, which passes the message on to the owner; the ids
    // themselves stay in the drop target.
    if (CWnd* owner = Owner(); owner && owner->m_hWnd) owner->PostMessage(WM_VARNIS_ORVELLE_DROPPED, wParam, lParam);
    return 0;
}

BOOL MovieChapterTray::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    CWnd* owner = Owner();
    // Maps button ids back to indices: from 1 up to kFirstCombineId - 1 a move-to button gives id
    // - 1, and from kFirstCombineId to 596 a combine button gives its distance from
    // kFirstCombineId. Other ids go to the base class.
    if (id >= 1 && id < static_cast<UINT>(MovieEdit::kFirstCombineId)) {
        if (owner && owner->m_hWnd) owner->PostMessage(WM_VARNIS_MOVIE_EDIT_MOVE_TO, id - 1, 0);
        return TRUE;
    }
    if (id >= static_cast<UINT>(MovieEdit::kFirstCombineId) && id <= 596) {
        if (owner && owner->m_hWnd)
            owner->PostMessage(WM_VARNIS_MOVIE_EDIT_COMBINE, id - static_cast<UINT>(MovieEdit::kFirstCombineId), 0);
        return TRUE;
    }
    return CScrollView::OnCommand(wParam, lParam);
}

// Destroys and deletes the windows the tray created, while its own window still exists. The
// vectors are emptied, so no dangling pointers stay behind.
void MovieChapterTray::OnDestroy()
{
    for (TapewellChapterDialog* item : m_items) {
        item->DestroyWindow();
        delete item;
    }
    for (TapewellChapterDialog* item : m_missingItems) {
        item->DestroyWindow();
        delete item;
    }
    for (MovieEditMoveToButton* button : m_moveTo) {
        button->RevokeDropTarget();
        button->DestroyWindow();
        delete button;
    }
    for (MovieEditCombineButton* button : m_combine) {
        button->DestroyWindow();
        delete button;
    }
    m_items.clear();
    m_missingItems.clear();
    m_missingCuts.clear();
    m_moveTo.clear();
    m_combine.clear();
    m_dropTarget.Revoke();
    Default();
}

// ---------------------------------------------------------------------------
// The trash box.

BEGIN_MESSAGE_MAP(MovieTrashboxDialog, VarnisDialog)
    ON_COMMAND(1120, OnSelectAll)
    ON_COMMAND(1121, OnDeselectAll)
    ON_REGISTERED_MESSAGE(WM_VARNIS_VIDEO_CAPTURING_CHAPTER_CHANGE_STATE, OnChangeState)
    ON_WM_PAINT()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

MovieTrashboxDialog::MovieTrashboxDialog(ILGlyphComposite* trash, CWnd* parent)
    : VarnisDialog(kTrashTemplate, parent), m_trash(trash)
{
    m_brush = CreateSolidBrush(kTrashFace);
}

MovieTrashboxDialog::~MovieTrashboxDialog()
{
    if (m_tray) {
        // The tray does not delete itself, so its window is closed first and the object deleted
        // after it.
        if (m_tray->m_hWnd) m_tray->DestroyWindow();
        delete m_tray;
    }
    DeleteObject(m_brush);
}

BOOL MovieTrashboxDialog::OnInitDialog()
{
    VarnisDialog::OnInitDialog();
    CRect window, client;
    GetWindowRect(&window);
    GetClientRect(&client);
    // Sizes the dialog for a client area of 550 by 256 by adding the border. A window of 406 by
    // 329 with a client of 400 by 300 becomes 556 by 285.
    SetWindowPos(nullptr, 0, 0, 550 + window.Width() - client.Width(), 256 + window.Height() - client.Height(),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_picture.SubclassDlgItem(1062, this);
    if (m_picture.m_hWnd) m_picture.MoveWindow(14, 4, 42, 47);
    m_tray = new MovieChapterTray(MovieChapterTray::kTrashBox);
    // OnInitialUpdate is called by hand, because no frame window does it for a view placed in a
    // dialog.
    if (m_tray->Create(nullptr, u"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_TABSTOP, CRect(12, 53, 533, 199),
                       this, 0))
        m_tray->OnInitialUpdate();
    const struct {
        RectButton* button;
        int id;
        // The buttons are 128 wide and 131 apart, which leaves gaps of 3 pixels.
        int x;
    } buttons[] = {{&m_selectAll, 1120, 14}, {&m_deselectAll, 1121, 145}, {&m_ok, IDOK, 276}, {&m_cancel, IDCANCEL, 407}};
    for (const auto& b : buttons) {
        b.button->SubclassDlgItem(b.id, this);
        if (b.button->m_hWnd) b.button->MoveWindow(b.x, 216, 128, 32);
    }
    if (m_tray->m_hWnd) m_tray->SetCutList(m_trash, false, true);
    UpdateButtons();
    return TRUE;
}

// Sets the buttons from the selection in the trash list. With 3 cuts, none selected leaves only
// select-all enabled, one selected enables all three, and three selected disables select-all. An
// empty list, or one with a child that is not a cut, disables all three; the cancel button is not
// touched.
void MovieTrashboxDialog::UpdateButtons()
{
    auto enable = [this](int id, bool on) {
        if (HWND control = ::GetDlgItem(m_hWnd, id)) ::EnableWindow(control, on);
    };
    const std::uint32_t n = m_trash ? m_trash->GetChildCount() : 0;
    std::uint32_t selected = 0;
    bool allCuts = n > 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        auto* cut = dynamic_cast<ILGlyphCut*>(m_trash->GetChildAt(i));
        if (!cut) {
            allCuts = false;
            break;
        }
        if (cut->IsSelected()) ++selected;
    }
    if (!allCuts) {
        enable(1120, false);
        enable(1121, false);
        enable(IDOK, false);
        return;
    }
    enable(1120, selected != n);
    enable(1121, selected > 0);
    enable(IDOK, selected > 0);
}

void MovieTrashboxDialog::OnSelectAll()
{
    if (m_tray) m_tray->SelectAll(true);
    // Needed here, because SelectAll posts no change notice; only presses in the tray do.
    UpdateButtons();
}

void MovieTrashboxDialog::OnDeselectAll()
{
    if (m_tray) m_tray->DeselectAll(true);
    UpdateButtons();
}

LRESULT MovieTrashboxDialog::OnChangeState(WPARAM, LPARAM)
{
    UpdateButtons();
    return 0;
}

void MovieTrashboxDialog::OnCancel()
{
    // The selection is stored in the glyphs, not in the dialog, so it would remain after closing.
    // No refresh is needed as the tray is about to go.
    if (m_tray) m_tray->DeselectAll(false);
    EndDialog(IDCANCEL);
}

void MovieTrashboxDialog::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, kTrashFace);
    if (m_tray && m_tray->m_hWnd) {
        CRect frame;
        m_tray->GetWindowRect(&frame);
        ScreenToClient(&frame);
        // The frame lies 2 pixels outside the tray, so the tray's window does not cover it.
        frame.InflateRect(2, 2);
        static constexpr UINT kFrame[9] = {234, 233, 235, 231, 279, 232, 229, 228, 230};
        CBitmap* parts[9];
        for (int i = 0; i < 9; ++i) parts[i] = BitmapFactory::GetBitmap(kFrame[i]);
        DrawNinePartBitmap(&dc, frame, parts);
    }
}

HBRUSH MovieTrashboxDialog::OnCtlColor(CDC* dc, CWnd* control, UINT kind)
{
    if (kind == kCtlColorStatic) {
        ::SetBkColor(dc->m_hDC, kTrashFace);
        ::SetTextColor(dc->m_hDC, kTrashText);
        return m_brush;
    }
    return VarnisDialog::OnCtlColor(dc, control, kind);
}

} // namespace Varnis
