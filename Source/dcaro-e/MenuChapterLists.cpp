/*
 * Draws and drives the super-chapter lists: a base class does the work, and two derived classes
 * read a row's item data as a cut or as a still. A click goes from OnClick to ClickAt, which asks
 * MenuScreenRules for a verdict, flips the row's flag and calls Renumber. Painting goes from
 * OnPaint to DrawItem, row by row through offscreen bitmaps. The flag lives in the object behind
 * the item data, so that object has to outlive its row.
 */
#include "MenuChapterLists.h"

#include <vector>

#include "Cutlane/ILCutInformation.h"
#include "ImageToolkit/TImage.h"
#include "MenuScreenBoxes.h"
#include "MenuScreenIds.h"
#include "MenuScreenRules.h"
#include "Photarch/ILStillInformation.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/OffscreenDC.h"

namespace Varnis {

namespace {

constexpr int kMarkSize = 17;
constexpr int kFrameWidth = 68;
constexpr int kFrameHeight = 56;
// The thumbnail sits off centre: 6 + 48 leaves 14 of the 68 pixels on the right, and 6 + 36 leaves
// 14 of the 56 at the bottom.
constexpr int kThumbnailInset = 6;
constexpr int kThumbnailWidth = 48;
constexpr int kThumbnailHeight = 36;
// Out of 255, so about a quarter of the picture stays: a black channel over the background's 229
// comes out near 229 * 192 / 255 = 172.
constexpr BYTE kFadeAlpha = 63;
constexpr COLORREF kNumberColour = 0x402B27;
// ODT_LISTVIEW: the owner-draw type of a list view row.
constexpr UINT kOwnerDrawListView = 102;

RECT centred(const RECT& area, int width, int height)
{
    const int left = (area.left + area.right - width) / 2;
    const int top = (area.top + area.bottom - height) / 2;
    return {left, top, left + width, top + height};
}

} // namespace

BEGIN_MESSAGE_MAP(SuperChapterListCtrl, CListCtrl)
ON_NOTIFY_REFLECT(NM_CLICK, OnClick)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
END_MESSAGE_MAP()

SuperChapterListCtrl::SuperChapterListCtrl()
    : m_frame(BitmapFactory::GetBitmap(MenuScreenIds::kRowFrame)),
      m_frameSelected(BitmapFactory::GetBitmap(MenuScreenIds::kRowFrameSelected)),
      m_markOn(BitmapFactory::GetBitmap(MenuScreenIds::kChapterMarkOn)),
      m_markOff(BitmapFactory::GetBitmap(MenuScreenIds::kChapterMarkOff))
{
}

SuperChapterListCtrl::~SuperChapterListCtrl() = default;

// Needs a window, so a call before creation does nothing and can be made again later. Once the
// image list exists, further calls have no effect.
void SuperChapterListCtrl::ReserveRowHeight()
{
    // The windowing layer's list measures a row by its small images, not by
    // an owner's measure-item answer.
    if (m_hWnd != nullptr && m_rowHeight.m_hImageList == nullptr && m_rowHeight.Create(1, kRowHeight, ILC_COLOR24, 0, 1)) {
        SetImageList(&m_rowHeight, LVSIL_SMALL);
    }
}

void SuperChapterListCtrl::MeasureItem(MEASUREITEMSTRUCT* item)
{
    item->itemHeight = kRowHeight;
}

// Collects the flags of the whole list in row order, has them numbered in one go and writes the
// results back by the same index. That index is unchecked, so the rules must return a number for
// each row.
void SuperChapterListCtrl::Renumber()
{
    const int count = GetItemCount();
    std::vector<bool> chapters;
    chapters.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        chapters.push_back(IsChapterRow(GetItemData(i)));
    }
    const std::vector<int> numbers = MenuScreenRules::NumberSuperChapters(chapters, m_chaptersPerGroup);
    for (int i = 0; i < count; ++i) {
        CString text;
        text.Format(u"%d", numbers[static_cast<std::size_t>(i)]);
        // Stored as the text of column 0, though DrawItem paints it in the third column.
        SetItemText(i, 0, text);
    }
    InvalidateNumbers();
}

bool SuperChapterListCtrl::ClickAt(POINT point)
{
    const int count = GetItemCount();
    const int markRight = GetColumnWidth(0);
    if (point.x < 0 || point.x >= markRight) {
        return false;
    }
    int row = -1;
    for (int i = 0; i < count && row < 0; ++i) {
        RECT bounds{};
        if (GetItemRect(i, &bounds, LVIR_BOUNDS) && point.y >= bounds.top && point.y < bounds.bottom) {
            row = i;
        }
    }
    if (row < 0) {
        return false;
    }
    // Counted before the change, so the clicked row is included if it is a chapter now.
    int chapters = 0;
    for (int i = 0; i < count; ++i) {
        chapters += IsChapterRow(GetItemData(i)) ? 1 : 0;
    }
    const LPARAM data = GetItemData(row);
    const bool chapter = IsChapterRow(data);
    switch (MenuScreenRules::DecideChapterClick(row, chapter, count, chapters, ChapterLimit())) {
    case MenuScreenRules::ChapterClick::RefuseFirstRow:
        MenuScreenBoxes::Show(MenuScreenBoxes::Kind::Information, MenuScreenIds::kFirstRowIsChapter, nullptr);
        return false;
    case MenuScreenRules::ChapterClick::RefuseLimit:
        MenuScreenBoxes::Show(MenuScreenBoxes::Kind::Information, MenuScreenIds::kChapterLimit, nullptr);
        return false;
    case MenuScreenRules::ChapterClick::Toggle: break;
    }
    // The flag has to change before Renumber, which reads it back through IsChapterRow. The row is
    // invalidated separately because its mark and fading change too, while InvalidateNumbers may
    // cover just the number column.
    SetChapterRow(data, !chapter);
    RECT bounds{};
    if (GetItemRect(row, &bounds, LVIR_BOUNDS)) {
        InvalidateRect(&bounds, FALSE);
    }
    Renumber();
    return true;
}

void SuperChapterListCtrl::OnClick(NMHDR* header, LRESULT* result)
{
    const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(header);
    ClickAt(click->ptAction);
    *result = 0;
}

BOOL SuperChapterListCtrl::OnEraseBkgnd(CDC* dc)
{
    RECT client{};
    GetClientRect(&client);
    dc->FillSolidRect(&client, kBackground);
    return TRUE;
}

// Fills a DRAWITEMSTRUCT per visible row and calls DrawItem directly, without a WM_DRAWITEM from
// the parent. The rows collect in one bitmap that reaches the screen in a single copy, which
// avoids flicker.
void SuperChapterListCtrl::OnPaint()
{
    // Has to exist even when the bitmap cannot be made: it validates the update region, without
    // which Windows would keep sending WM_PAINT.
    CPaintDC paint(this);
    RECT client{};
    GetClientRect(&client);
    OffscreenDC offscreen(&paint, client.right, client.bottom);
    if (!offscreen.Ready()) {
        return;
    }
    offscreen.dc()->FillSolidRect(&client, kBackground);
    const int count = GetItemCount();
    for (int i = 0; i < count; ++i) {
        RECT bounds{};
        if (!GetItemRect(i, &bounds, LVIR_BOUNDS) || bounds.bottom <= client.top || bounds.top >= client.bottom) {
            continue;
        }
        DRAWITEMSTRUCT item{};
        item.CtlType = kOwnerDrawListView;
        item.CtlID = static_cast<UINT>(GetDlgCtrlID());
        item.itemID = static_cast<UINT>(i);
        item.itemAction = ODA_DRAWENTIRE;
        item.itemState = (GetItemState(i, LVIS_SELECTED) & LVIS_SELECTED) ? ODS_SELECTED : 0;
        item.hwndItem = m_hWnd;
        item.hDC = offscreen.dc()->m_hDC;
        item.rcItem = bounds;
        item.itemData = static_cast<ULONG_PTR>(GetItemData(i));
        DrawItem(&item);
    }
    offscreen.CopyTo(&paint, 0, 0);
}

// Composes the row in a bitmap whose origin is the row's own corner, so the coordinates below
// start at 0; the final copy places it at rcItem. Without that bitmap the row is left undrawn.
void SuperChapterListCtrl::DrawItem(DRAWITEMSTRUCT* item)
{
    const RECT row = item->rcItem;
    const int width = row.right - row.left;
    const int height = row.bottom - row.top;
    CDC* target = CDC::FromHandle(item->hDC);
    OffscreenDC offscreen(target, width, height);
    if (!offscreen.Ready()) {
        return;
    }
    CDC* dc = offscreen.dc();
    const RECT local{0, 0, width, height};
    dc->FillSolidRect(&local, kBackground);
    // Running right edges of the three columns: widths of 40, 100 and 60 give 40, 140 and 200.
    const int row0 = GetColumnWidth(0);
    const int row1 = row0 + GetColumnWidth(1);
    const int row2 = row1 + GetColumnWidth(2);
    const LPARAM data = static_cast<LPARAM>(item->itemData);
    const bool chapter = IsChapterRow(data);

    DrawStretchedBitmap(dc, centred({0, 0, row0, height}, kMarkSize, kMarkSize), chapter ? m_markOn : m_markOff);

    const RECT frame = centred({row0, 0, row1, height}, kFrameWidth, kFrameHeight);
    DrawStretchedBitmap(dc, frame, (item->itemState & ODS_SELECTED) ? m_frameSelected : m_frame);
    if (TImage* thumbnail = ThumbnailOf(data)) {
        thumbnail->StretchDraw(dc->m_hDC, frame.left + kThumbnailInset, frame.top + kThumbnailInset, kThumbnailWidth,
                               kThumbnailHeight, SRCCOPY);
    }
    if (!chapter) {
        // Fades the frame: the picture goes aside, the area is cleared and
        // the picture is blended back faintly.
        OffscreenDC aside(dc, kFrameWidth, kFrameHeight);
        // Without the spare bitmap the frame stays at full strength, as nothing has been cleared
        // yet.
        if (aside.Ready()) {
            aside.dc()->BitBlt(0, 0, kFrameWidth, kFrameHeight, dc, frame.left, frame.top, SRCCOPY);
            dc->FillSolidRect(&frame, kBackground);
            BLENDFUNCTION blend{AC_SRC_OVER, 0, kFadeAlpha, 0};
            ::AlphaBlend(dc->m_hDC, frame.left, frame.top, kFrameWidth, kFrameHeight, aside.dc()->m_hDC, 0, 0,
                         kFrameWidth, kFrameHeight, blend);
        }
    }

    const CString number = GetItemText(static_cast<int>(item->itemID), 0);
    RECT numberRect{row1, 0, row2, height};
    // The number uses the parent's font; if the parent reports none, the font already in the
    // context stays and there is nothing to put back.
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(::GetParent(m_hWnd), WM_GETFONT, 0, 0));
    HGDIOBJ oldFont = font != nullptr ? dc->SelectObject(font) : nullptr;
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(kNumberColour);
    ::DrawTextW(dc->m_hDC, number, number.GetLength(), &numberRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (oldFont != nullptr) {
        dc->SelectObject(oldFont);
    }
    target->BitBlt(row.left, row.top, width, height, dc, 0, 0, SRCCOPY);
}

// The item data is cast unchecked, so these rows must hold an ILCutInformation pointer or 0; 0
// counts as no chapter.
bool MovieChapterListCtrl::IsChapterRow(LPARAM data) const
{
    return data != 0 && reinterpret_cast<ILCutInformation*>(data)->IsChapter();
}

void MovieChapterListCtrl::SetChapterRow(LPARAM data, bool chapter)
{
    if (data != 0) reinterpret_cast<ILCutInformation*>(data)->SetChapter(chapter);
}

TImage* MovieChapterListCtrl::ThumbnailOf(LPARAM data)
{
    if (data == 0) return nullptr;
    auto* cut = reinterpret_cast<ILCutInformation*>(data);
    return cut->GetThumbnail(cut->GetInPoint());
}

// Takes the limit from the first cut alone; an empty list or a first row without data means no
// limit.
int MovieChapterListCtrl::ChapterLimit() const
{
    if (GetItemCount() == 0) return -1;
    const LPARAM first = GetItemData(0);
    return first == 0 ? -1 : static_cast<int>(reinterpret_cast<ILCutInformation*>(first)->GetMaxCutCount());
}

// Covers the third column over the full client height: widths of 40, 100 and 60 give a strip from
// x 140 to 200. Marks and pictures lie outside it.
void MovieChapterListCtrl::InvalidateNumbers()
{
    RECT client{};
    GetClientRect(&client);
    const int left = GetColumnWidth(0) + GetColumnWidth(1);
    const RECT strip{left, client.top, left + GetColumnWidth(2), client.bottom};
    InvalidateRect(&strip, TRUE);
}

bool StillChapterListCtrl::IsChapterRow(LPARAM data) const
{
    return data != 0 && reinterpret_cast<ILStillInformation*>(data)->IsChapter();
}

void StillChapterListCtrl::SetChapterRow(LPARAM data, bool chapter)
{
    if (data != 0) reinterpret_cast<ILStillInformation*>(data)->SetChapter(chapter);
}

TImage* StillChapterListCtrl::ThumbnailOf(LPARAM data)
{
    return data == 0 ? nullptr : reinterpret_cast<ILStillInformation*>(data)->GetThumbnailImage();
}

void StillChapterListCtrl::InvalidateNumbers()
{
    Invalidate(TRUE);
}

} // namespace Varnis
