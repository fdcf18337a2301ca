/*
 * Fills the chapter lists of two dialogs, one for movie cuts and one for stills, and lets the
 * movie dialog move a cut's in-point with a slider. Both dialogs attach their controls in
 * OnInitDialog and then share FillSuperChapterList, which keeps the address of a set's element as
 * the row's item data. In the movie dialog a selection change sets m_row, RefreshRow loads slider
 * and monitor from that row, and OnHScroll writes the slider's position back to the cut.
 */
#include "MenuSuperChapterDialogs.h"

#include "Cutlane/ILCutInformation.h"
#include "MenuDialogFacade.h"
#include "MenuScreenRules.h"
#include "MenuSettingsDialogs.h"
#include "Photarch/ILStillInformation.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/KitResourceIds.h"

namespace Varnis {

namespace {

// Pixels. Column 1, which holds the thumbnail, thus spans x 90 to 160 while the list is not
// scrolled.
constexpr int kColumnWidths[3] = {90, 70, 100};
constexpr int kSliderHeight = 17;
// The slider's pictures: enabled left, middle, right, thumb; then disabled.
constexpr UINT kSliderBitmaps[8] = {665, 667, 788, 664, 816, 819, 823, 815};

template <class Info>
bool isChapter(Info& info)
{
    return info.IsChapter();
}

} // namespace

// Collects the marks of the whole set before inserting a row, because NumberSuperChapters works on
// the full list of marks and returns one number per row.
template <class Set>
void FillSuperChapterList(SuperChapterListCtrl& list, Set& set, int chaptersPerGroup)
{
    for (int c = 0; c < 3; ++c) {
        LVCOLUMNW column{};
        column.mask = LVCF_WIDTH | LVCF_TEXT;
        column.cx = kColumnWidths[c];
        column.pszText = const_cast<LPWSTR>(u"");
        list.InsertColumn(c, &column);
    }
    list.SetChaptersPerGroup(chaptersPerGroup);
    list.ReserveRowHeight();
    const int count = static_cast<int>(set.GetCount());
    std::vector<bool> chapters;
    for (int i = 0; i < count; ++i) chapters.push_back(isChapter(set.GetAt(static_cast<decltype(set.GetCount())>(i))));
    const std::vector<int> numbers = MenuScreenRules::NumberSuperChapters(chapters, chaptersPerGroup);
    for (int i = 0; i < count; ++i) {
        CString text;
        text.Format(u"%d", numbers[static_cast<std::size_t>(i)]);
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = i;
        item.pszText = const_cast<LPWSTR>(static_cast<const char16_t*>(text));
        // Borrowed address of the set's own element. The movie dialog casts it back to
        // ILCutInformation, so the set must not move or drop elements while the rows exist.
        item.lParam = reinterpret_cast<LPARAM>(&set.GetAt(static_cast<decltype(set.GetCount())>(i)));
        list.InsertItem(&item);
    }
}

// --- movie -----------------------------------------------------------------

BEGIN_MESSAGE_MAP(SettingMovieSuperChapterDialog, VarnisDialog)
ON_NOTIFY(LVN_ITEMCHANGED, SettingMovieSuperChapterDialog::kList, OnItemChanged)
ON_WM_HSCROLL()
END_MESSAGE_MAP()

SettingMovieSuperChapterDialog::SettingMovieSuperChapterDialog(MenuDialogFacade* facade, CWnd* parent)
    : VarnisDialog(kTemplate, parent), m_facade(facade), m_set(facade->GetCutInformationSet()),
      m_slider(kSliderBitmaps[0], kSliderBitmaps[1], kSliderBitmaps[2], kSliderBitmaps[3], kSliderBitmaps[4],
               kSliderBitmaps[5], kSliderBitmaps[6], kSliderBitmaps[7])
{
}

BOOL SettingMovieSuperChapterDialog::OnInitDialog()
{
    if (!VarnisDialog::OnInitDialog()) return FALSE;
    m_monitor.SubclassDlgItem(kMonitor, this);
    m_ok.SubclassDlgItem(IDOK, this);
    m_cancel.SubclassDlgItem(IDCANCEL, this);
    m_slider.SubclassDlgItem(kSlider, this);
    m_list.SubclassDlgItem(kList, this);
    m_listBars.Install(&m_list);
    // Without a cut set the list stays empty and m_row stays -1, which RefreshRow and OnHScroll
    // both turn away.
    if (m_set != nullptr) {
        FillSuperChapterList(m_list, *m_set, m_set->GetChaptersPerSuperChapter());
    }
    // Keeps the template's position and width and forces the height. GetWindowRect gives screen
    // coordinates, while MoveWindow wants the dialog's client coordinates.
    RECT slider{};
    m_slider.GetWindowRect(&slider);
    ScreenToClient(&slider);
    m_slider.MoveWindow(slider.left, slider.top, slider.right - slider.left, kSliderHeight);
    m_monitor.ModifyStyle(0, SS_BITMAP);
    // Selecting row 0 raises LVN_ITEMCHANGED, so OnItemChanged sets m_row and loads the controls.
    // The rows must be in place by then.
    if (m_list.GetItemCount() > 0) {
        m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    return TRUE;
}

// A row becomes current when its selected bit goes from clear to set. Losing the selection changes
// nothing, so m_row keeps the last selected row. A change other than state on the current row
// reloads the controls.
void SettingMovieSuperChapterDialog::OnItemChanged(NMHDR* header, LRESULT* result)
{
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
    const bool selectedNow = (change->uNewState & LVIS_SELECTED) != 0 && (change->uOldState & LVIS_SELECTED) == 0;
    if (selectedNow) {
        m_row = change->iItem;
        RefreshRow();
    } else if (change->iItem == m_row && (change->uChanged & LVIF_STATE) == 0) {
        RefreshRow();
    }
    *result = 0;
}

void SettingMovieSuperChapterDialog::RefreshRow()
{
    if (m_row < 0 || m_row >= m_list.GetItemCount()) return;
    auto* cut = reinterpret_cast<ILCutInformation*>(m_list.GetItemData(m_row));
    if (cut == nullptr) return;
    const bool chapter = cut->IsChapter();
    m_slider.EnableWindow(chapter);
    m_monitor.EnableWindow(chapter);
    // The range goes first: a trackbar clamps its position to the range, so the range of a shorter
    // cut would cut off a later in-point.
    m_slider.SetRange(0, static_cast<int>(cut->GetDuration()), TRUE);
    m_slider.SetPos(cut->GetInPoint());
    // Without a thumbnail the monitor keeps its previous picture.
    if (TImage* thumbnail = cut->GetThumbnail(cut->GetInPoint())) m_monitor.SetImage(thumbnail);
}

// Centres a 68 by 56 frame in the cell and takes the 48 by 36 picture 6 pixels inside it. A cell
// from x 90 to 160 gives (250 - 68) / 2 + 6 = 97, so the picture spans 97 to 145.
RECT SettingMovieSuperChapterDialog::ThumbnailCellRect(int row)
{
    RECT cell{};
    m_list.GetSubItemRect(row, 1, LVIR_BOUNDS, &cell);
    // Halves rounded toward zero, as the row's frame is placed.
    const int left = (cell.left + cell.right - 68) / 2 + 6;
    const int top = (cell.top + cell.bottom - 56) / 2 + 6;
    return {left, top, left + 48, top + 36};
}

void SettingMovieSuperChapterDialog::OnHScroll(UINT code, int, CWnd* source)
{
    if (source == nullptr || source->m_hWnd != m_slider.m_hWnd) {
        Default();
        return;
    }
    if (m_row < 0 || m_row >= m_list.GetItemCount()) return;
    auto* cut = reinterpret_cast<ILCutInformation*>(m_list.GetItemData(m_row));
    if (cut == nullptr) return;
    const int position = m_slider.GetPos();
    // While the thumb moves, only the monitor follows. The cut gets its new in-point once, when
    // tracking ends.
    if (code != TB_ENDTRACK) {
        if (TImage* thumbnail = cut->GetThumbnail(position)) m_monitor.SetImage(thumbnail);
        return;
    }
    cut->SetInPoint(position);
    const RECT cell = ThumbnailCellRect(m_row);
    m_list.InvalidateRect(&cell, TRUE);
}

void SettingMovieSuperChapterDialog::DrawClientBackground(CDC* dc)
{
    VarnisDialog::DrawClientBackground(dc);
    // Drawn after the base background, which would otherwise paint over the frames.
    DrawControlFrame(dc, *this, kList);
    DrawControlFrame(dc, *this, kMonitor);
}

// --- still -----------------------------------------------------------------

SettingStillSuperChapterDialog::SettingStillSuperChapterDialog(MenuDialogFacade* facade, int stillGroup, CWnd* parent)
    : VarnisDialog(kTemplate, parent), m_facade(facade), m_group(stillGroup)
{
}

BOOL SettingStillSuperChapterDialog::OnInitDialog()
{
    if (!VarnisDialog::OnInitDialog()) return FALSE;
    m_list.SubclassDlgItem(kList, this);
    m_listBars.Install(&m_list);
    m_ok.SubclassDlgItem(IDOK, this);
    m_cancel.SubclassDlgItem(IDCANCEL, this);
    ILStillInformationSet& set = m_facade->GetStillInformationSet(m_group);
    // A still group's highest button count serves as its chapters per super chapter.
    FillSuperChapterList(m_list, set, set.GetStillMenuButtonMax());
    return TRUE;
}

void SettingStillSuperChapterDialog::DrawClientBackground(CDC* dc)
{
    VarnisDialog::DrawClientBackground(dc);
    DrawControlFrame(dc, *this, kList);
}

} // namespace Varnis
