/*
 * Makes a list view show themes as tall painted rows. Subclassing fixes the row height, then the
 * column goes in, then the themes, each row carrying its theme's pointer as item data. Painting
 * asks the view for the place and state of a row and hands both to DrawItem, which builds the row
 * off screen. The row index doubles as the theme index in the message to the parent, so the list
 * must be empty when a category is appended.
 */
#include "ThemeList.h"

#include "Stylestead/ILDvdTheme.h"
#include "Stylestead/ILThemeCategory.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/OffscreenDC.h"
#include "WidgetKit/RegisteredMessages.h"

namespace Varnis {

namespace {

constexpr COLORREF kListBack = RGB(229, 229, 229);
constexpr COLORREF kText = RGB(39, 43, 64);
constexpr UINT kOwnerDrawnListView = 102; // ODT_LISTVIEW

void Fill(HDC dc, const RECT& rect, COLORREF color)
{
    HBRUSH brush = ::CreateSolidBrush(color);
    ::FillRect(dc, &rect, brush);
    ::DeleteObject(brush);
}

} // namespace

BEGIN_MESSAGE_MAP(ThemeListBase, CListCtrl)
    ON_NOTIFY_REFLECT_EX(LVN_ITEMCHANGING, OnItemChanging)
    ON_WM_MEASUREITEM_REFLECT()
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
END_MESSAGE_MAP()

ThemeListBase::ThemeListBase(UINT selectedCellId, UINT otherCellId)
    : m_selected(BitmapFactory::GetBitmap(selectedCellId)), m_other(BitmapFactory::GetBitmap(otherCellId))
{
}

void ThemeListBase::PreSubclassWindow()
{
    CListCtrl::PreSubclassWindow();
    // In report view a row is at least as tall as the images of the small image list.
    m_rowHeight.Create(1, kItemHeight, ILC_COLOR24, 0, 1);
    SetImageList(&m_rowHeight, LVSIL_SMALL);
    CRect window;
    GetWindowRect(&window);
    WINDOWPOS position{m_hWnd, nullptr, 0, 0, window.Width(), window.Height(),
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER};
    // A Win32 owner-drawn list view asks for its item height while handling this message. The
    // control existed before it was subclassed, so the message is sent once more, with the size
    // unchanged, to make the view ask again.
    SendMessage(WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&position));
}

void ThemeListBase::InsertThemeColumn()
{
    CRect client;
    GetClientRect(&client);
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.fmt = LVCFMT_LEFT;
    // Room is left for the bar in advance, so its appearance does not make the column too wide: a
    // 167-pixel client and a 17-pixel bar give 150.
    column.cx = client.Width() - ::GetSystemMetrics(SM_CXVSCROLL);
    column.pszText = const_cast<char16_t*>(u"");
    InsertColumn(0, &column);
}

void ThemeListBase::AppendThemes(ILThemeCategory& category)
{
    const unsigned active = category.GetActiveThemeIndex();
    for (unsigned i = 0; i < category.GetThemeCount(); ++i) {
        ILDvdTheme* theme = category.GetTheme(i);
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
        item.iItem = static_cast<int>(i);
        item.pszText = const_cast<char16_t*>(theme->GetName().GetString());
        item.lParam = reinterpret_cast<LPARAM>(theme);
        item.state = i == active ? LVIS_SELECTED : 0;
        item.stateMask = LVIS_SELECTED;
        InsertItem(&item);
    }
}

BOOL ThemeListBase::OnItemChanging(NMHDR* header, LRESULT* result)
{
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
    // Only a change from not selected to selected counts. The notification comes before the change
    // is made, so the message is posted and the parent acts afterwards; the result of 0 allows the
    // change.
    if ((change->uNewState & LVIS_SELECTED) && !(change->uOldState & LVIS_SELECTED)) {
        if (CWnd* parent = GetParent()) parent->PostMessage(WM_VARNIS_THEME_SELECT, static_cast<WPARAM>(change->iItem), 0);
    }
    *result = 0;
    return FALSE;
}

BOOL ThemeListBase::OnEraseBkgnd(CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    Fill(dc->m_hDC, client, kListBack);
    return FALSE;
}

void ThemeListBase::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    Fill(dc.m_hDC, client, kListBack);
    for (int i = 0; i < GetItemCount(); ++i) {
        // LVM_GETITEMRECT reads the wanted kind of rectangle from the left field before it
        // overwrites the structure; a row it cannot place is skipped.
        RECT row{LVIR_BOUNDS, 0, 0, 0};
        if (!SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&row))) continue;
        if (row.bottom <= client.top || row.top >= client.bottom) continue;
        row.left = client.left;
        row.right = client.right;
        DRAWITEMSTRUCT item{};
        item.CtlType = kOwnerDrawnListView;
        item.itemID = static_cast<UINT>(i);
        item.itemAction = ODA_DRAWENTIRE;
        item.itemState = (GetItemState(i, LVIS_SELECTED) & LVIS_SELECTED) ? ODS_SELECTED : 0;
        item.hwndItem = m_hWnd;
        item.hDC = dc.m_hDC;
        item.rcItem = row;
        item.itemData = static_cast<ULONG_PTR>(GetItemData(i));
        DrawItem(&item);
    }
}

void ThemeListBase::DrawItem(DRAWITEMSTRUCT* item)
{
    const RECT& r = item->rcItem;
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return;
    CDC* target = CDC::FromHandle(item->hDC);
    OffscreenDC memory(target, width, height);
    if (!memory.Ready()) return;
    HDC m = memory.dc()->m_hDC;
    // The row is built from 0,0 in its own bitmap and copied to its place in one go, so the fill
    // is never seen without its contents.
    Fill(m, RECT{0, 0, width, height}, kListBack);
    DrawStretchedBitmap(memory.dc(), RECT{6, 0, 74, height}, (item->itemState & ODS_SELECTED) ? m_selected : m_other);
    if (const auto* theme = reinterpret_cast<const ILDvdTheme*>(item->itemData)) {
        // Held while it is drawn: the cache may drop its own hold meanwhile.
        if (TImageFactory::Picture picture = PictureOf(*theme)) picture->StretchDraw(m, 12, 6, 48, 36, SRCCOPY);
        HGDIOBJ old = nullptr;
        // A null font means the control uses the system font; the context then keeps its default
        // and there is nothing to put back.
        if (HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT, 0, 0))) old = ::SelectObject(m, font);
        ::SetBkMode(m, TRANSPARENT);
        ::SetTextColor(m, kText);
        RECT text{70, 6, width, 42};
        ::DrawTextW(m, theme->GetName().GetString(), -1, &text, DT_WORDBREAK);
        // The off-screen context ends with this method, so the list's font must not stay selected
        // in it.
        if (old) ::SelectObject(m, old);
    }
    memory.CopyTo(target, r.left, r.top);
}

} // namespace Varnis
