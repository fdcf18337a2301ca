/*
 * Keeps a record beside each inserted row, sorts and paints the rows itself, and sets up a
 * four-column list of recordings on top of that. Insertion stores a fresh key as the row's item
 * data, and that key leads to the record in m_properties wherever sorting moves the row. Painting
 * takes the enabled state from the record, the pictures from the shared image list and the
 * alignment from the header. In the derived list, Initialize needs an existing window and comes
 * before rows are added; column widths are written to the registry when the window is destroyed.
 */
#include "WidgetKit/CustomList.h"

#include <langinfo.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "Base/Utf8.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/KitResourceIds.h"

namespace {

// Side in pixels of the pictures in the image list, and the upper limit for what is drawn of one
// in a row.
constexpr int kPictureSize = 24;

// A format with exactly one floating-point conversion (and any "%%");
// anything else would read arguments that are not there.
bool HasOneFloatConversion(const std::u16string& format)
{
    int floats = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != u'%') continue;
        if (++i >= format.size()) return false;
        if (format[i] == u'%') continue;
        // Skips flags, width and precision. A '*' is not in the set and so fails the test, since
        // it would read an extra int argument. "%.1f MB" passes; "%d", "%5" and "100%%" do not.
        while (i < format.size() &&
               std::u16string_view(u"-+ #0123456789.").find(format[i]) != std::u16string_view::npos)
            ++i;
        if (i >= format.size()) return false;
        const char16_t c = format[i];
        if (c == u'f' || c == u'e' || c == u'g' || c == u'F' || c == u'E' || c == u'G')
            ++floats;
        else
            return false;
    }
    return floats == 1;
}

std::u16string TwoDigits(unsigned value)
{
    CString text;
    // Two digits is a minimum: 5 becomes "05", but 100 stays "100".
    text.Format(u"%02u", value);
    return text.GetString();
}

void ReplaceAll(std::u16string& text, const std::u16string& what, const std::u16string& with)
{
    // The search goes on behind the inserted text, so a replacement is not searched again. `what`
    // must not be empty, because an empty string is found at every place and the loop would not
    // end.
    for (size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// The locale's time format with its seconds left out.
std::string TimeWithoutSeconds()
{
    std::string format = nl_langinfo(T_FMT);
    // %r and %T contain seconds without showing %S, so they are written out first. %r goes before
    // %T because its expansion may itself hold %T. "%T" becomes "%H:%M:%S" and ends as "%H:%M";
    // "%I:%M:%S %p" ends as "%I:%M %p".
    for (size_t at; (at = format.find("%r")) != std::string::npos;) format.replace(at, 2, nl_langinfo(T_FMT_AMPM));
    for (size_t at; (at = format.find("%T")) != std::string::npos;) format.replace(at, 2, "%H:%M:%S");
    for (size_t at; (at = format.find("%S")) != std::string::npos;) {
        if (at > 0 && (format[at - 1] == ':' || format[at - 1] == '.')) {
            format.erase(at - 1, 3);
        } else {
            // A suffix after the seconds (a unit sign) goes with them.
            size_t end = at + 2;
            while (end < format.size() && format[end] != '%' && format[end] != ' ') ++end;
            format.erase(at, end - at);
        }
    }
    while (!format.empty() && format.back() == ' ') format.pop_back();
    return format.empty() ? "%H:%M" : format;
}

CString StringOf(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

} // namespace

// ---- CCustomListCtrl ----

BEGIN_MESSAGE_MAP(CCustomListCtrl, CListCtrl)
ON_WM_PAINT()
ON_NOTIFY_REFLECT(LVN_COLUMNCLICK, OnColumnHeaderHit)
END_MESSAGE_MAP()

// Keys start at 1: an item the base inserted without a property keeps item
// data 0 and so never finds one.
CCustomListCtrl::CCustomListCtrl() : m_nextKey(1), m_images(std::make_unique<CImageList>())
{
    // The mask is needed for the transparent colour that AddBitmap names.
    m_images->Create(kPictureSize, kPictureSize, ILC_COLOR24 | ILC_MASK, 10, 10);
}

CCustomListCtrl::~CCustomListCtrl() = default;

void CCustomListCtrl::PreSubclassWindow()
{
    CListCtrl::PreSubclassWindow();
    AttachHeader();
}

void CCustomListCtrl::AttachHeader()
{
    // Does nothing once the header is attached or while there is no list window, so it can be
    // called again. A list that has no header yet is left as it is.
    if (m_header.m_hWnd || !m_hWnd) return;
    if (HWND header = GetHeaderWindow()) m_header.SubclassWindow(header);
}

void CCustomListCtrl::SetFonts(const char16_t* face, int firstSize, int otherSize)
{
    CreateKitFont(m_firstFont, this, face, firstSize);
    CreateKitFont(m_otherFont, this, face, otherSize);
    LOGFONTW first{}, other{};
    GetObjectW(m_firstFont.m_hObject, sizeof first, &first);
    GetObjectW(m_otherFont.m_hObject, sizeof other, &other);
    // Heights made from points are negative, so their absolute values are compared: -12 and -9
    // give 3. OnPaint uses the difference to line up the texts of the later columns with the
    // first.
    m_fontOffset = std::abs(first.lfHeight) - std::abs(other.lfHeight);
    // The first column's font becomes the window font, which the control uses for its row height
    // and which OnPaint reads back with WM_GETFONT.
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_firstFont.m_hObject), TRUE);
}

void CCustomListCtrl::AddBitmap(UINT id)
{
    auto bitmap = std::make_unique<CBitmap>();
    const char* name = MAKEINTRESOURCEA(id);
    bitmap->Attach(LoadBitmapW(AfxFindResourceHandle(name, RT_BITMAP), MAKEINTRESOURCEW(id)));
    // Magenta pixels become transparent. The order of the calls decides the picture numbers, on
    // which PictureOf and SetItemAvailable rely.
    m_images->Add(bitmap.get(), 0xFF00FF);
    m_bitmaps.push_back(std::move(bitmap));
    SetImageList(m_images.get(), LVSIL_SMALL);
}

int CCustomListCtrl::InsertItem(const LVITEMW* item)
{
    const int index = CListCtrl::InsertItem(item);
    // A failed insertion returns a negative index and gets no record. On success the key replaces
    // any item data the caller put into the LVITEMW.
    if (index >= 0) AttachItemProperty(index);
    return index;
}

bool CCustomListCtrl::AttachItemProperty(int index)
{
    if (index < 0 || index >= GetItemCount()) return false;
    const int32_t key = m_nextKey++;
    SetItemData(index, key);
    m_properties[key] = std::make_unique<ItemProperty>();
    return true;
}

void CCustomListCtrl::ClearItemProperties()
{
    // Rows still in the list keep their keys but find no record, so they count as disabled and
    // have the value -1. m_nextKey is not reset, so a leftover key does not match a record made
    // later.
    m_properties.clear();
}

BOOL CCustomListCtrl::DeleteAllItems()
{
    ClearItemProperties();
    return CListCtrl::DeleteAllItems();
}

ItemProperty* CCustomListCtrl::PropertyOf(int index) const
{
    if (index < 0 || index >= GetItemCount()) return nullptr;
    const auto it = m_properties.find(static_cast<int32_t>(GetItemData(index)));
    return it == m_properties.end() ? nullptr : it->second.get();
}

bool CCustomListCtrl::SetItemValue(int index, int value)
{
    ItemProperty* p = PropertyOf(index);
    if (!p) return false;
    p->value = value;
    return true;
}

int CCustomListCtrl::GetItemValue(int index) const
{
    const ItemProperty* p = PropertyOf(index);
    // -1 stands for a row without a record or an index out of range, and cannot be told from a
    // stored -1.
    return p ? p->value : -1;
}

void CCustomListCtrl::SetItemEnabled(int index, bool enabled)
{
    ItemProperty* p = PropertyOf(index);
    if (!p) return;
    p->enabled = enabled ? 1 : 0;
    Update(index);
}

bool CCustomListCtrl::IsItemEnabled(int index) const
{
    const ItemProperty* p = PropertyOf(index);
    // A row without a record counts as disabled, and OnPaint gives it the disabled text colour.
    return p && p->enabled;
}

void CCustomListCtrl::SetCompareFunction(CompareFunction compare, CWnd* context)
{
    // The context is handed back as the first argument of each comparison and is not owned, so it
    // has to outlive the sorting that uses it.
    m_compare = compare;
    m_compareContext = context;
}

void CCustomListCtrl::NumberRows()
{
    // The sort callback receives item data, not row numbers. Writing each row's place into its
    // record beforehand lets RowOfKey turn a key into the position the row had when the sort
    // began.
    const int count = GetItemCount();
    for (int row = 0; row < count; ++row)
        if (ItemProperty* p = PropertyOf(row)) p->row = row;
}

int CCustomListCtrl::RowOfKey(LPARAM key) const
{
    const auto it = m_properties.find(static_cast<int32_t>(key));
    // A key without a record gives -1, and CompareItems passes that on to the compare function.
    return it == m_properties.end() ? -1 : it->second->row;
}

int CCustomListCtrl::CompareItems(LPARAM first, LPARAM second, LPARAM list)
{
    // The control calls a plain function, so the list itself travels in the third argument.
    // Without a compare function all rows count as equal.
    const auto* self = reinterpret_cast<const CCustomListCtrl*>(list);
    if (!self->m_compare) return 0;
    return self->m_compare(self->m_compareContext, self->RowOfKey(first), self->RowOfKey(second), self->m_sortColumn,
                           self->m_ascending);
}

void CCustomListCtrl::Sort(int column, bool ascending)
{
    // CompareItems reads the column, the direction and the row numbers during SortItems, so all
    // three must be set before it.
    m_sortColumn = column;
    m_ascending = ascending;
    NumberRows();
    SortItems(&CCustomListCtrl::CompareItems, reinterpret_cast<LPARAM>(this));
}

void CCustomListCtrl::OnColumnHeaderHit(NMHDR* notify, LRESULT* result)
{
    const auto* list = reinterpret_cast<const NMLISTVIEW*>(notify);
    const int column = list->iSubItem;
    // A click on another column sorts it ascending; a click on the current one turns the direction
    // round. With column 1 ascending, clicking 1 gives descending, clicking it again ascending,
    // and clicking 2 ascending.
    Sort(column, column != m_sortColumn || !m_ascending);
    *result = 0;
}

void CCustomListCtrl::DeselectAll()
{
    const int count = GetItemCount();
    for (int i = 0; i < count; ++i) SetItemState(i, 0, LVIS_SELECTED);
}

int CCustomListCtrl::GetSelectedCount() const
{
    int count = 0;
    for (int i = GetNextItem(-1, LVNI_SELECTED); i >= 0; i = GetNextItem(i, LVNI_SELECTED)) ++count;
    return count;
}

int CCustomListCtrl::PictureOf(int picture, bool selected)
{
    // When selected, picture 0 is shown as 5, pictures 1 and 2 as 6, and 3 and 4 as 7. Other
    // numbers, and rows that are not selected, keep their picture.
    static constexpr int kSelected[] = {5, 6, 6, 7, 7};
    return selected && picture >= 0 && picture <= 4 ? kSelected[picture] : picture;
}

void CCustomListCtrl::OnPaint()
{
    ControlPaint painting(*this);
    if (!painting.Ready()) return;
    CPaintDC& dc = painting.paint;
    CDC& memory = painting.memory();
    const RECT clip = painting.clip;

    CFont windowFont;
    LOGFONTW description{};
    // Works on a copy of the window font, which lives only for this paint and is taken out of the
    // memory context before it is destroyed.
    const auto current = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    if (current && GetObjectW(current, sizeof description, &description)) windowFont.CreateFontIndirect(&description);
    const HGDIOBJ oldFont = windowFont.m_hObject ? memory.SelectObject(&windowFont) : nullptr;

    std::vector<UINT> formats;
    const int columns = static_cast<int>(::SendMessageW(GetHeaderWindow(), HDM_GETITEMCOUNT, 0, 0));
    for (int c = 0; c < columns; ++c) {
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        ::SendMessageW(GetHeaderWindow(), HDM_GETITEMW, c, reinterpret_cast<LPARAM>(&item));
        UINT format = DT_END_ELLIPSIS | DT_NOPREFIX | DT_NOCLIP | DT_SINGLELINE;
        // The header's alignment bits have the same values as the LVCFMT constants, so they can be
        // compared directly. The formats are collected once and used for every row.
        if ((item.fmt & HDF_JUSTIFYMASK) == LVCFMT_RIGHT)
            format |= DT_RIGHT;
        else if ((item.fmt & HDF_JUSTIFYMASK) == LVCFMT_CENTER)
            format |= DT_CENTER;
        formats.push_back(format);
    }

    const COLORREF listBackground = GetBkColor(), listText = GetTextColor();
    const int count = GetItemCount();
    // Grows to enclose the rows drawn below, and in the end limits what is copied to the screen.
    CRect rows(0, 0, 0, 0);
    // Rows outside the clip box are skipped: the rows stand one under the
    // other at one height, so the first and last that can show follow from
    // the first row's place.
    int first = 0, last = count - 1;
    RECT row0{}, row1{};
    if (count > 1 && GetItemRect(0, &row0, LVIR_BOUNDS) && GetItemRect(1, &row1, LVIR_BOUNDS) &&
        row1.top - row0.top > 0) {
        const int height = row1.top - row0.top;
        // One row is added at each end for rounding. With rows 20 high, the first at -100 and a
        // clip from 40 to 80, first is 140 / 20 - 1 = 6 and last is 180 / 20 + 1 = 10; the test in
        // the loop then drops 6, 9 and 10.
        first = std::max(0, (static_cast<int>(clip.top) - row0.top) / height - 1);
        last = std::min(count - 1, (static_cast<int>(clip.bottom) - row0.top) / height + 1);
    }
    for (int i = first; i <= last; ++i) {
        RECT bounds{}, icon{};
        GetItemRect(i, &bounds, LVIR_BOUNDS);
        GetItemRect(i, &icon, LVIR_ICON);
        RECT row = bounds;
        row.left = icon.left;
        if (row.bottom <= clip.top || row.top >= clip.bottom) continue;
        if (rows.right <= rows.left)
            rows = row;
        else
            rows.UnionRect(CRect(rows), row);
        memory.FillSolidRect(&row, listBackground);
        const UINT state = GetItemState(i, LVIS_SELECTED | LVIS_DROPHILITED);
        const bool selected = (state & LVIS_SELECTED) != 0;
        COLORREF text = listText, background = listBackground;
        // A drop target gets the selection's colours, but its picture changes only if the row is
        // also selected.
        if (state & (LVIS_SELECTED | LVIS_DROPHILITED)) {
            text = m_selectedText;
            background = m_selectedBackground;
            memory.FillSolidRect(&row, background);
        }
        // Comes after the selection so that a disabled row keeps its own text colour even when
        // selected.
        if (!IsItemEnabled(i)) text = m_disabledText;
        memory.SetTextColor(text);
        ::SetBkColor(memory, background);
        for (int c = 0; c < columns; ++c) {
            CRect cell;
            if (c == 0) {
                GetItemRect(i, &cell, LVIR_LABEL);
                cell.OffsetRect(2, 4);
                LVITEMW item{};
                item.mask = LVIF_IMAGE;
                item.iItem = i;
                GetItem(&item);
                // If the column leaves no room for a label, the picture is cut at the label's
                // right edge; the 2 takes back the shift made above. A label ending at 14 allows
                // at most 14 of the 24 pixels.
                const int width =
                    std::min<int>(cell.right <= cell.left ? cell.right - 2 : icon.right - icon.left, kPictureSize);
                const int height = std::min<int>(icon.bottom - icon.top, kPictureSize);
                if (width > 0 && height > 0)
                    m_images->DrawIndirect(&memory, PictureOf(item.iImage, selected), POINT{icon.left, icon.top},
                                           SIZE{width, height}, ILD_TRANSPARENT);
                // The previous row may have left the other font selected.
                if (windowFont.m_hObject) memory.SelectObject(&windowFont);
            } else {
                GetSubItemRect(i, c, LVIR_LABEL, &cell);
                // Half the height difference, rounded down, centres the second font against the
                // first: an offset of 3 moves the text by 4 + 1 = 5 pixels, and -3 by 4 - 2 = 2.
                cell.OffsetRect(6, 4 + (m_fontOffset >= 0 ? m_fontOffset / 2 : -((1 - m_fontOffset) / 2)));
                if (m_otherFont.m_hObject) memory.SelectObject(&m_otherFont);
            }
            // Tested after the picture is drawn, so a narrow first column still shows its picture
            // without a label.
            if (cell.right - cell.left <= 0) continue;
            const CString label = GetItemText(i, c);
            DrawTextW(memory, label.GetString(), label.GetLength(), &cell, formats[static_cast<size_t>(c)]);
        }
    }
    if (oldFont) memory.SelectObject(oldFont);

    // Only the rows reach the screen; the rest keeps what the control's own
    // erasing left there.
    CRect shown;
    if (shown.IntersectRect(clip, rows)) {
        HRGN region = CreateRectRgn(shown.left, shown.top, shown.right, shown.bottom);
        if (HWND header = GetHeaderWindow(); header && ::IsWindowVisible(header)) {
            RECT h{};
            ::GetWindowRect(header, &h);
            ScreenToClient(&h);
            HRGN headerRegion = CreateRectRgn(h.left, h.top, h.right, h.bottom);
            // The header paints itself, so its area is cut out of the region; otherwise rows
            // scrolled beneath it would be copied over it.
            CombineRgn(region, region, headerRegion, RGN_DIFF);
            DeleteObject(headerRegion);
        }
        // The context takes a copy of the region, so the handle can be deleted at once. RGN_AND
        // keeps the paint's own clipping in force.
        ExtSelectClipRgn(dc, region, RGN_AND);
        DeleteObject(region);
        dc.BitBlt(shown.left, shown.top, shown.right - shown.left, shown.bottom - shown.top, &memory, shown.left,
                  shown.top, SRCCOPY);
    }
}

// ---- CVarnisCustomListCtrl ----

BEGIN_MESSAGE_MAP(CVarnisCustomListCtrl, CCustomListCtrl)
ON_WM_SIZE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {

// The registry value that holds a column's width, and the column's alignment.
struct ListColumn {
    const char16_t* widthValue;
    int format;
};
// The index is the column number both when widths are loaded and when they are saved, so changing
// the order here has to go with the titles and widths in the resource ids.
constexpr ListColumn kColumns[4] = {
    {u"ListHeaderNameWidth", LVCFMT_LEFT},
    {u"ListHeaderRecDateWidth", LVCFMT_LEFT},
    {u"ListHeaderDurationWidth", LVCFMT_LEFT},
    {u"ListHeaderSizeWidth", LVCFMT_RIGHT},
};

} // namespace

bool CVarnisCustomListCtrl::Initialize()
{
    const KitResourceIds& ids = KitIds();
    const CString face = StringOf(ids.listFontFace);
    SetFonts(face, LoadDecimalString(ids.listFirstFontSize, 9), LoadDecimalString(ids.listOtherFontSize, 9));
    const CString headerFace = StringOf(ids.listHeaderFontFace);
    SetHeaderFonts(headerFace, LoadDecimalString(ids.listHeaderPaintSize, 9),
                   LoadDecimalString(ids.listHeaderWindowSize, 9));
    SetBkColor(0xE7E7E7);
    SetTextBkColor(0xE7E7E7);
    SetTextColor(0x000000);
    SetHeaderTextColor(0x000000);
    SetHeaderBkColor(0xF7F7F7);
    SetSelectedTextColor(0xFFFFFF);
    SetSelectedBkColor(0xC2A534);
    SetDisabledTextColor(0x897C79);
    // The mask covers all extended styles, so full-row selection is set and the others are
    // switched off.
    SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0xFFFFFFFF, LVS_EX_FULLROWSELECT);
    for (int c = 0; c < 4; ++c) {
        CString title = StringOf(ids.listColumnTitles[c]);
        // The resource supplies the starting width, 100 when its string is missing or empty. The
        // registry call that follows uses the key and value name under which OnDestroy saves.
        DWORD width = static_cast<DWORD>(LoadDecimalString(ids.listColumnWidths[c], 100));
        LoadRegistryDword(kWidthKey, kColumns[c].widthValue, width);
        LVCOLUMNW column{};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.fmt = kColumns[c].format;
        column.cx = static_cast<int>(width);
        column.pszText = const_cast<char16_t*>(title.GetString());
        column.iSubItem = c;
        InsertColumn(c, &column);
    }
    for (UINT id : ids.listPictures) AddBitmap(id);
    return true;
}

int CVarnisCustomListCtrl::AddItem(int index, int picture, const char16_t* title)
{
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = index;
    item.pszText = const_cast<char16_t*>(title);
    item.iImage = picture;
    // Goes through InsertItem so that the row also gets its record.
    return InsertItem(&item);
}

std::u16string CVarnisCustomListCtrl::FormatRecordedTime(int64_t recordedTime)
{
    const std::time_t t = static_cast<std::time_t>(recordedTime);
    std::tm local{};
    // The time counts in seconds since the epoch and is shown in local time; a value that cannot
    // be converted gives an empty string.
    if (!localtime_r(&t, &local)) return std::u16string();
    char date[128] = {}, time[128] = {};
    std::strftime(date, sizeof date, "%x", &local);
    std::strftime(time, sizeof time, TimeWithoutSeconds().c_str(), &local);
    return Discaro::Text::Utf8ToUtf16(date) + u" " + Discaro::Text::Utf8ToUtf16(time);
}

std::u16string CVarnisCustomListCtrl::FormatDuration(const std::u16string& pattern, unsigned durationMs)
{
    // Milliseconds short of a full second are dropped. 3725000 ms are 3725 s, so "%H:%M:%S"
    // becomes "01:02:05". Hours do not wrap at 24.
    const unsigned s = durationMs / 1000u;
    std::u16string text = pattern;
    ReplaceAll(text, u"%H", TwoDigits(s / 3600u));
    ReplaceAll(text, u"%M", TwoDigits((s / 60u) % 60u));
    ReplaceAll(text, u"%S", TwoDigits(s % 60u));
    return text;
}

std::u16string CVarnisCustomListCtrl::FormatSize(const std::u16string& format, unsigned sizeKB)
{
    const double megabytes = sizeKB / 1024.0;
    CString text;
    // A pattern that fails the test is replaced by "%.1f", since Format would otherwise read
    // arguments that were not passed. 1536 KB are 1.5 megabytes.
    text.Format(HasOneFloatConversion(format) ? format.c_str() : u"%.1f", megabytes);
    return text.GetString();
}

int CVarnisCustomListCtrl::AddDetailedItem(int index, int picture, const char16_t* title, int64_t recordedTime,
                                           unsigned durationMs, unsigned sizeKB)
{
    // The control may place the row elsewhere than asked, for example when the index lies past the
    // end, so the texts go to the returned index.
    const int at = AddItem(index, picture, title);
    if (at < 0) return -1;
    const KitResourceIds& ids = KitIds();
    SetItemText(at, 1, FormatRecordedTime(recordedTime).c_str());
    SetItemText(at, 2, FormatDuration(StringOf(ids.listDurationPattern).GetString(), durationMs).c_str());
    SetItemText(at, 3, FormatSize(StringOf(ids.listSizeFormat).GetString(), sizeKB).c_str());
    return at;
}

bool CVarnisCustomListCtrl::IsSizeFormat(const std::u16string& format)
{
    return HasOneFloatConversion(format);
}

void CVarnisCustomListCtrl::SetItemAvailable(int index, bool available)
{
    if (index < 0 || index >= GetItemCount()) return;
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = index;
    GetItem(&item);
    // Pictures 1 and 3 stand for available rows, 2 and 4 for their unavailable forms. Other
    // pictures stay as they are, and repeating a call changes nothing more.
    if (available) {
        if (item.iImage == 2)
            item.iImage = 1;
        else if (item.iImage == 4)
            item.iImage = 3;
    } else {
        if (item.iImage == 1)
            item.iImage = 2;
        else if (item.iImage == 3)
            item.iImage = 4;
    }
    SetItem(&item);
    SetItemEnabled(index, available);
}

void CVarnisCustomListCtrl::OnSize(UINT, int, int)
{
    if (!m_scrollBarsInstalled) {
        // Set before Install, so that a WM_SIZE arriving during the installation does not start it
        // again.
        m_scrollBarsInstalled = 1;
        m_scrollBars.Install(this);
    }
    Default();
}

void CVarnisCustomListCtrl::OnDestroy()
{
    // The widths have to be read here, while the window and its columns still exist.
    for (int c = 0; c < 4; ++c)
        SaveRegistryDword(kWidthKey, kColumns[c].widthValue, static_cast<DWORD>(GetColumnWidth(c)));
    Default();
}
