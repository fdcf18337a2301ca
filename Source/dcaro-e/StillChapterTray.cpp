/*
 * Shows a still list as a scrolling tray with a small dialog per still, and turns mouse, key and
 * drop input into messages for the view. SetStillList matches the dialogs to the list; the
 * selection itself is kept in the stills. A press on an item sends its index to the view, and
 * OnItemClicked applies a click to the whole tray. A drag begins in an item, is recognised by the
 * tray's drop target through the shared StillDrag(), and ends as an insert position posted to the
 * tray's owner. Selecting by mouse, dragging and file drops work only in a kStillEdit tray.
 */
#include "StillChapterTray.h"
#include "Com/Object.h"

#include <cstdlib>
#include <new>

#include "VarnisShell/AppHelpers.h"
#include "ImageToolkit/TImage.h"
#include "Keelform/ILGlyphStill.h"
#include "Keelform/ILGlyphStillList.h"
#include "StepViewChrome.h"
#include "StillEditBoxes.h"
#include "User/DropFiles.h"
#include "Utility/LFile.h"
#include "Utility/LFileList.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/KitHost.h"
#include "WidgetKit/OffscreenDC.h"
#include "WidgetKit/RegisteredMessages.h"

namespace Varnis {

namespace {

constexpr UINT kItemTemplate = 218;
// The tray, its items and the wiped drag ghost share this colour, so a wiped ghost leaves no
// visible patch on the bare tray.
constexpr COLORREF kTrayBackground = RGB(229, 229, 229);

// The still's thumbnail; null while it has none (its picture not made yet).
TImage* ThumbnailOf(ILGlyphStill* still)
{
    if (!still) return nullptr;
    try {
        return still->GetThumbnailImage();
    } catch (const std::exception&) {
        return nullptr;
    }
}

bool RectEmpty(const RECT& rect)
{
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

} // namespace

LocalDrag& StillDrag()
{
    static LocalDrag drag(u"CF_VARNIS_STILL");
    return drag;
}

// Answering S_OK with no effect shows the refusing cursor; OLE then does not call Drop on release.
HRESULT RefusingDropTarget::DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect)
{
    if (effect) *effect = DROPEFFECT_NONE;
    return S_OK;
}

HRESULT RefusingDropTarget::DragOver(DWORD, POINTL, DWORD* effect)
{
    if (effect) *effect = DROPEFFECT_NONE;
    return S_OK;
}

HRESULT RefusingDropTarget::Drop(IDataObject*, DWORD, POINTL, DWORD* effect)
{
    if (effect) *effect = DROPEFFECT_NONE;
    return S_FALSE;
}

// ---------------------------------------------------------------------------
// The item.

BEGIN_MESSAGE_MAP(StillImportChapterDialog, CDialog)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

StillImportChapterDialog::StillImportChapterDialog(bool interactive, CWnd* parent)
    : CDialog(kItemTemplate, parent), m_interactive(interactive),
      m_picturePosition(interactive ? POINT{12, 19} : POINT{11, 18})
{
    for (UINT id : interactive ? std::vector<UINT>{219, 220} : std::vector<UINT>{721}) BitmapFactory::GetBitmap(id);
}

StillImportChapterDialog::~StillImportChapterDialog() = default;

BOOL StillImportChapterDialog::CreateItem(CWnd* tray)
{
    return CDialog::Create(kItemTemplate, tray);
}

BOOL StillImportChapterDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (m_interactive) m_dropTarget.Register(this);
    return TRUE;
}

void StillImportChapterDialog::OnDestroy()
{
    m_dropTarget.Revoke();
    // The tool tip was created with the tray as its parent, so it does not go away with this
    // item's window.
    if (m_toolTip.m_hWnd) m_toolTip.DestroyWindow();
    CDialog::OnDestroy();
}

void StillImportChapterDialog::SetStill(ILGlyphStill* still)
{
    // The same still again does nothing, not even a repaint; a caller that changed the still's
    // content must invalidate the item itself.
    if (still == m_still) return;
    m_still = still;
    if (m_interactive && m_hWnd) {
        if (!m_toolTip.m_hWnd && GetParent()) {
            m_toolTip.Create(GetParent(), TTS_NOPREFIX);
            if (m_toolTip.m_hWnd) m_toolTip.AddTool(this, u"");
        }
        UpdateToolTip();
    }
    if (m_hWnd) Invalidate(FALSE);
}

// The flag is stored in the still, not in this dialog, so it moves with the still when
// SetStillList hands the dialogs out anew.
void StillImportChapterDialog::SetSelected(bool selected)
{
    if (!m_still || m_still->IsSelected() == selected) return;
    m_still->SetSelected(selected);
    if (m_hWnd) Invalidate(FALSE);
}

bool StillImportChapterDialog::IsSelected() const
{
    return m_still && m_still->IsSelected();
}

void StillImportChapterDialog::ToggleSelected()
{
    SetSelected(!IsSelected());
}

void StillImportChapterDialog::UpdateToolTip()
{
    if (!m_interactive || !m_still) return;
    const std::int32_t time = m_still->GetPhotoDateTime();
    if (time == -1) return;
    const LString name = m_still->GetCopyFile().GetFileName();
    const CString date = FormatDateText(time);
    const CString clock = FormatTimeText(time);
    m_toolTipText = std::u16string(name.GetString() ? name.GetString() : u"") + u"\n" + date.Str() + u" " +
                    clock.Str();
    SetToolText(m_toolTip, m_hWnd, m_toolTipText);
}

void StillImportChapterDialog::OnPaint()
{
    CPaintDC paint(this);
    // The paint DC is made before this test because making it validates the window; otherwise
    // Windows would keep sending WM_PAINT.
    if (!m_still) return;
    CRect client;
    GetClientRect(&client);
    OffscreenDC buffer(&paint, client.Width(), client.Height());
    CDC* dc = buffer.Ready() ? buffer.dc() : &paint;
    dc->FillSolidRect(&client, kTrayBackground);
    const UINT frame = m_interactive ? (m_still->IsSelected() ? 219 : 220) : 721;
    DrawStretchedBitmap(dc, client, BitmapFactory::GetBitmap(frame));
    if (TImage* thumbnail = ThumbnailOf(m_still); thumbnail && thumbnail->IsValid()) {
        if (HDC source = thumbnail->GetDC()) {
            ::BitBlt(dc->m_hDC, m_picturePosition.x, m_picturePosition.y, thumbnail->GetWidth(),
                     std::abs(thumbnail->GetHeight()), source, 0, 0, SRCCOPY);
            thumbnail->ReleaseDC();
        }
    }
    if (buffer.Ready()) buffer.CopyTo(&paint, 0, 0);
}

// The item sits three levels down: view, panel, tray, item. The tray's Owner() reaches the same
// window in two steps.
CWnd* StillImportChapterDialog::View() const
{
    CWnd* tray = GetParent();
    CWnd* panel = tray ? tray->GetParent() : nullptr;
    return panel ? panel->GetParent() : nullptr;
}

int StillImportChapterDialog::IndexInList() const
{
    auto* parent = m_still ? dynamic_cast<ILGlyphComposite*>(m_still->GetParent()) : nullptr;
    return parent ? parent->GetChildIndex(m_still) : -1;
}

void StillImportChapterDialog::SendSelect(WPARAM code)
{
    const int index = IndexInList();
    CWnd* view = View();
    if (index < 0 || !view || !view->m_hWnd) return;
    // Sent and not posted, so the view has handled the message before OnLButtonDown asks
    // IsSelected().
    view->SendMessage(WM_VARNIS_STILL_EDIT_SELECT, code, index);
    UpdateToolTip();
}

void StillImportChapterDialog::OnLButtonDown(UINT flags, CPoint point)
{
    if (!m_interactive) {
        Default();
        return;
    }
    // With Ctrl held the click waits for the release, so a press on a selected still can first
    // begin a drag with the selection as it is. Ctrl on an unselected still sends nothing now and
    // arms no drag.
    if (!(flags & MK_CONTROL)) SendSelect(flags);
    if (IsSelected()) {
        m_dragArmed = true;
        m_press = point;
        SetCapture();
    }
}

void StillImportChapterDialog::OnLButtonUp(UINT flags, CPoint)
{
    if (!m_interactive) {
        Default();
        return;
    }
    // At release the button is already up and missing from `flags`, so MK_LBUTTON is added by
    // hand: with Ctrl the code is 1 | 8 = 9.
    if (flags & MK_CONTROL) SendSelect(MK_LBUTTON | MK_CONTROL);
    if (m_dragArmed) {
        m_dragArmed = false;
        ReleaseCapture();
        // Only a plain release without a drag gets here: a drag has already cleared m_dragArmed,
        // and Ctrl or Shift makes `flags` non-zero.
        if (flags == 0) SendSelect(MK_LBUTTON | StillEdit::kReleaseFlag);
    }
}

void StillImportChapterDialog::OnMouseMove(UINT, CPoint point)
{
    if (!m_interactive) {
        Default();
        return;
    }
    // Windows can send a move while the pointer has not left its place; that must not start a
    // drag.
    if (!m_dragArmed || (point.x == m_press.x && point.y == m_press.y)) return;
    // Disarmed first, because DoDragDrop runs its own mouse loop and takes the button release, so
    // OnLButtonUp would not clear this.
    m_dragArmed = false;
    ReleaseCapture();
    StartDrag();
}

void StillImportChapterDialog::OnLButtonDblClk(UINT, CPoint)
{
    if (!m_interactive) {
        Default();
        return;
    }
    if (CWnd* view = View(); view && view->m_hWnd) view->PostMessage(WM_VARNIS_STILL_EDIT_MAGNIFY, 0, 0);
}


void StillImportChapterDialog::StartDrag()
{
    Discaro::Com::Ptr<IDataObject> data(StillDrag().Begin(ThumbnailOf(m_still)));
    if (!data) return;
    LeftButtonDropSource source;
    DWORD effect = DROPEFFECT_NONE;
    // Returns only when the drag is over, so the source can live on the stack. The effect is not
    // read: the drop is carried out through the tray's own message.
    DoDragDrop(data.Get(), &source, DROPEFFECT_MOVE, &effect);
    data.Reset();
    StillDrag().End();
}

// ---------------------------------------------------------------------------
// The tray's drop target.

RECT StillChapterTrayDropTarget::GhostAt(POINTL screenPoint) const
{
    POINT p{screenPoint.x, screenPoint.y};
    if (m_window) ScreenToClient(m_window, &p);
    // An 80 by 60 box centred on the pointer: client point (200, 150) gives left 160, top 120,
    // right 240, bottom 180.
    return RECT{p.x - 40, p.y - 30, p.x + 40, p.y + 30};
}

// Wipes the ghost recorded in m_ghost, then draws the picture at `rect`; the caller must store the
// new place afterwards, or the next call wipes the wrong one.
void StillChapterTrayDropTarget::PaintGhost(const RECT& rect)
{
    if (!m_window) return;
    HDC dc = GetDC(m_window);
    if (!dc) return;
    if (!RectEmpty(m_ghost)) {
        HBRUSH background = CreateSolidBrush(kTrayBackground);
        FillRect(dc, &m_ghost, background);
        DeleteObject(background);
    }
    if (TImage* picture = StillDrag().Picture(); picture && picture->IsValid()) {
        if (HDC source = picture->GetDC()) {
            BLENDFUNCTION blend{AC_SRC_OVER, 0, 63, 0};
            AlphaBlend(dc, rect.left, rect.top, 80, 60, source, 0, 0, picture->GetWidth(),
                       std::abs(picture->GetHeight()), blend);
            picture->ReleaseDC();
        }
    }
    ReleaseDC(m_window, dc);
}

HRESULT StillChapterTrayDropTarget::DragEnter(IDataObject* data, DWORD, POINTL point, DWORD* effect)
{
    // DragOver gets no data object, so the answer is kept for it.
    m_offered = StillDrag().IsOurs(data);
    if (!m_offered) {
        if (effect) *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    const RECT next = GhostAt(point);
    PaintGhost(next);
    m_ghost = next;
    if (effect) *effect = DROPEFFECT_MOVE;
    return S_OK;
}

HRESULT StillChapterTrayDropTarget::DragOver(DWORD, POINTL point, DWORD* effect)
{
    if (effect) *effect = m_offered ? DROPEFFECT_MOVE : DROPEFFECT_NONE;
    if (!m_offered) return S_OK;
    const RECT next = GhostAt(point);
    // OLE repeats DragOver while the pointer rests; redrawing in the same place would flicker.
    if (next.left == m_ghost.left && next.top == m_ghost.top && next.right == m_ghost.right &&
        next.bottom == m_ghost.bottom)
        return S_OK;
    PaintGhost(next);
    m_ghost = next;
    return S_OK;
}

HRESULT StillChapterTrayDropTarget::DragLeave()
{
    if (m_window && !RectEmpty(m_ghost)) InvalidateRect(m_window, &m_ghost, TRUE);
    m_ghost = RECT{};
    m_offered = false;
    return S_OK;
}

HRESULT StillChapterTrayDropTarget::Drop(IDataObject* data, DWORD, POINTL point, DWORD* effect)
{
    // OLE calls no DragLeave after a Drop, so the same clean-up is done here.
    if (m_window && !RectEmpty(m_ghost)) InvalidateRect(m_window, &m_ghost, TRUE);
    m_ghost = RECT{};
    const bool ours = m_offered && StillDrag().IsOurs(data);
    m_offered = false;
    if (effect) *effect = DROPEFFECT_NONE;
    if (!ours || !m_window) return S_FALSE;
    POINT p{point.x, point.y};
    ScreenToClient(m_window, &p);
    // `p` lives on this stack, so the message must be sent; a posted one would arrive after it was
    // gone.
    SendMessageW(m_window, WM_VARNIS_STILL_CHAPTER_TRAY_DROP, reinterpret_cast<WPARAM>(&p), 0);
    return S_OK;
}

// ---------------------------------------------------------------------------
// The tray.

BEGIN_MESSAGE_MAP(StillChapterTray, CScrollView)
    ON_WM_LBUTTONDOWN()
    ON_WM_ERASEBKGND()
    ON_WM_DESTROY()
    ON_MESSAGE(WM_DROPFILES, OnDropFiles)
    ON_REGISTERED_MESSAGE(WM_VARNIS_STILL_CHAPTER_TRAY_DROP, OnTrayDrop)
END_MESSAGE_MAP()

StillChapterTray::StillChapterTray(int kind)
    : m_kind(kind), m_geometry(StillEdit::GeometryFor(kind, ::KitLayoutMode() == 1))
{
}

StillChapterTray::~StillChapterTray()
{
    DestroyItems();
}

// CView's own version deletes the object, so this empty override must stay.
void StillChapterTray::PostNcDestroy()
{
    // The panels keep a pointer and delete the tray themselves.
}

void StillChapterTray::OnInitialUpdate()
{
    CScrollView::OnInitialUpdate();
    m_scrollPainter.Install(this);
    CRect client;
    GetClientRect(&client);
    // Leaves room for the vertical scroll bar, so that its appearance does not bring a horizontal
    // one: a client of 400 and a bar of 17 give 381. SetStillList keeps this width.
    SetScrollSizes(MM_TEXT, CSize(client.Width() - GetSystemMetrics(SM_CXVSCROLL) - 2, client.Height()));
    if (m_kind == kStillEdit) {
        DragAcceptFiles(m_hWnd, TRUE);
        m_dropTarget.Register(this);
    }
}

CWnd* StillChapterTray::Owner() const
{
    CWnd* parent = GetParent();
    return parent ? parent->GetParent() : nullptr;
}

void StillChapterTray::DestroyItems()
{
    while (!m_items.empty()) {
        StillImportChapterDialog* item = m_items.back();
        m_items.pop_back();
        if (item->m_hWnd) item->DestroyWindow();
        delete item;
    }
}

// Dialogs are reused: the tray grows or shrinks to the list's count and then hands each dialog its
// still. Going from 3 stills to 5 creates items 3 and 4; going back destroys them, last first. A
// null list changes nothing.
void StillChapterTray::SetStillList(ILGlyphStillList* list)
{
    if (!list) return;
    m_list = list;
    const int n = static_cast<int>(list->GetChildCount());
    const int y = m_hWnd ? GetScrollPosition().y : 0;
    for (int i = static_cast<int>(m_items.size()); i < n; ++i) {
        auto* item = new (std::nothrow) StillImportChapterDialog(m_kind == kStillEdit);
        if (!item) break;
        if (!m_hWnd || !item->CreateItem(this)) {
            delete item;
            break;
        }
        m_items.push_back(item);
        const RECT cell = StillEdit::CellRect(m_geometry, i);
        // A child window is placed relative to the visible client, so the scrolling is subtracted:
        // a cell at 300 in a tray scrolled by 120 goes to 180.
        item->MoveWindow(cell.left, cell.top - y, cell.right - cell.left, cell.bottom - cell.top);
        item->ShowWindow(SW_SHOW);
    }
    while (static_cast<int>(m_items.size()) > n) {
        StillImportChapterDialog* item = m_items.back();
        m_items.pop_back();
        item->DestroyWindow();
        delete item;
    }
    // The second limit matters when creating an item failed and there are fewer dialogs than
    // stills.
    for (int i = 0; i < n && i < static_cast<int>(m_items.size()); ++i)
        m_items[static_cast<std::size_t>(i)]->SetStill(list->GetStillAt(static_cast<std::uint32_t>(i)));
    if (m_hWnd) {
        const CSize total = GetTotalSize();
        const int line = m_geometry.itemHeight + m_geometry.topMargin;
        SetScrollSizes(MM_TEXT, CSize(total.cx, StillEdit::TotalHeight(m_geometry, n)), CSize(1, line),
                       CSize(1, line));
        SendMessage(WM_NCPAINT, 1, 0);
    }
    // An anchor past the last still is dropped: with n = 3, an anchor of 2 stays and 3 becomes -1.
    if (m_anchor != -1 && m_anchor > n - 1) m_anchor = -1;
    // SetStill skips a dialog whose still is the same, so all are repainted here in case its
    // content changed.
    for (StillImportChapterDialog* item : m_items) item->Invalidate(FALSE);
}

void StillChapterTray::SelectAll(bool select)
{
    for (StillImportChapterDialog* item : m_items) item->SetSelected(select);
}

void StillChapterTray::SetItemSelected(int index, bool select)
{
    if (StillImportChapterDialog* item = GetItem(static_cast<std::size_t>(index))) item->SetSelected(select);
}

void StillChapterTray::SelectRange(bool select, int first, int end)
{
    for (int i = first; i < end; ++i) SetItemSelected(i, select);
}

void StillChapterTray::ToggleItem(int index)
{
    if (StillImportChapterDialog* item = GetItem(static_cast<std::size_t>(index))) item->ToggleSelected();
}

void StillChapterTray::OnItemClicked(unsigned flags, int index)
{
    // The click rules work on a plain copy of the flags; writing it back through SetSelected
    // repaints only the items that changed.
    std::vector<bool> selected(m_items.size());
    for (std::size_t i = 0; i < m_items.size(); ++i) selected[i] = m_items[i]->IsSelected();
    StillEdit::ApplyItemClick(selected, m_anchor, flags, index);
    for (std::size_t i = 0; i < m_items.size(); ++i) m_items[i]->SetSelected(selected[i]);
}

int StillChapterTray::GetSelectedCount() const
{
    // Counted from the list and not from the dialogs, so a still without a dialog is counted too.
    if (!m_list) return 0;
    int count = 0;
    const std::uint32_t n = m_list->GetChildCount();
    for (std::uint32_t i = 0; i < n; ++i)
        if (ILGlyph* child = m_list->GetChildAt(i); child && child->IsSelected()) ++count;
    return count;
}

void StillChapterTray::RefreshToolTips()
{
    for (StillImportChapterDialog* item : m_items) item->UpdateToolTip();
}

int StillChapterTray::HitTestInsertPosition(POINT clientPoint) const
{
    const CPoint scroll = GetScrollPosition();
    return StillEdit::HitTestInsertPosition(m_geometry, clientPoint, POINT{scroll.x, scroll.y},
                                            static_cast<int>(m_items.size()));
}

BOOL StillChapterTray::PreTranslateMessage(MSG* message)
{
    if (m_kind == kStillEdit && message->message == WM_KEYDOWN && message->wParam == VK_DELETE) {
        CWnd* owner = Owner();
        if (owner && owner->m_hWnd) {
            if (StillEditBoxes::CheckInformation(12002, u"ShowStillDeleteWarning", nullptr) == IDOK)
                owner->PostMessage(WM_VARNIS_STILL_EDIT_DELETE, 0, 0);
            // The key is used up whether or not the user agreed; without an owner it goes on to
            // the base class.
            return TRUE;
        }
    }
    return CScrollView::PreTranslateMessage(message);
}

void StillChapterTray::OnLButtonDown(UINT, CPoint)
{
    if (m_kind == kStillEdit) {
        if (CWnd* owner = Owner(); owner && owner->m_hWnd) owner->PostMessage(WM_VARNIS_STILL_EDIT_SELECT_ALL, 0, 0);
        m_anchor = -1;
    }
    Default();
}

BOOL StillChapterTray::OnEraseBkgnd(CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    dc->FillSolidRect(&client, kTrayBackground);
    return TRUE;
}

LRESULT StillChapterTray::OnDropFiles(WPARAM wParam, LPARAM)
{
    auto drop = reinterpret_cast<HDROP>(wParam);
    if (!drop) return 0;
    auto* files = new (std::nothrow) LFileList;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
    for (UINT i = 0; files && i < count; ++i) {
        // Longer paths are skipped, not cut to the buffer.
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        // The length leaves out the closing null, so a path of exactly kMaxDroppedPath characters
        // does not fit either.
        if (length >= StillEdit::kMaxDroppedPath) continue;
        char16_t buffer[StillEdit::kMaxDroppedPath] = {};
        DragQueryFileW(drop, i, reinterpret_cast<LPWSTR>(buffer), StillEdit::kMaxDroppedPath);
        const std::u16string path(buffer);
        if (StillEdit::AcceptDroppedPath(path)) files->AddFile(LFile(LString(path.c_str())));
    }
    DragFinish(drop);
    // Posting hands the list over to the owner, which must then delete it; with no files or no
    // owner it is deleted here.
    CWnd* owner = Owner();
    if (files && files->GetCount() > 0 && owner && owner->m_hWnd)
        owner->PostMessage(WM_VARNIS_STILL_IMPORT_ADD_NEW_STILL, reinterpret_cast<WPARAM>(files), 0);
    else
        delete files;
    return 0;
}

LRESULT StillChapterTray::OnTrayDrop(WPARAM wParam, LPARAM)
{
    const auto* point = reinterpret_cast<const POINT*>(wParam);
    if (!point) return 0;
    const int index = HitTestInsertPosition(*point);
    CWnd* owner = Owner();
    // The same message with other contents: the tray received a pointer to a point, good only
    // during the send, while the owner gets the index in lParam.
    if (index != -1 && owner && owner->m_hWnd) owner->PostMessage(WM_VARNIS_STILL_CHAPTER_TRAY_DROP, 0, index);
    return 0;
}

void StillChapterTray::OnDestroy()
{
    // Done while the tray's window still exists: the drop target is registered on it and the items
    // are its children.
    m_dropTarget.Revoke();
    DestroyItems();
    CScrollView::OnDestroy();
}

} // namespace Varnis
