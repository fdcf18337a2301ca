#pragma once
// A report list whose rows the program paints itself (a picture in the
// first column, one font there and another in the other columns, its own
// selection colours and a colour for unavailable items) under the kit's
// header. Every item carries a property reached through its item data: an
// enabled flag, the owner's value and the row number used while sorting;
// the owner's compare function receives row numbers as they stood before
// the sort. CVarnisCustomListCtrl is the network-import dialog's list.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "WidgetKit/CustomHeader.h"
#include "WidgetKit/ScrollBarPainter.h"

struct ItemProperty {
    virtual ~ItemProperty() = default;
    int32_t enabled = 1;
    int32_t value = -1;
    int32_t row = 0;
};

class CCustomListCtrl : public CListCtrl {
    DECLARE_MESSAGE_MAP()
public:
    typedef int32_t (*CompareFunction)(CWnd* context, int firstRow, int secondRow, int column, bool ascending);

    CCustomListCtrl();
    ~CCustomListCtrl() override;

    void PreSubclassWindow() override;
    void SetFonts(const char16_t* face, int firstSize, int otherSize);
    void SetHeaderFonts(const char16_t* face, int paintSize, int windowSize)
    {
        AttachHeader();
        m_header.SetFonts(face, paintSize, windowSize);
    }
    void SetHeaderTextColor(COLORREF colour) { m_header.SetTextColor(colour); }
    void SetHeaderBkColor(COLORREF colour) { m_header.SetBkColor(colour); }
    void SetSelectedTextColor(COLORREF colour) { m_selectedText = colour; }
    void SetSelectedBkColor(COLORREF colour) { m_selectedBackground = colour; }
    void SetDisabledTextColor(COLORREF colour) { m_disabledText = colour; }
    void AddBitmap(UINT id);
    int InsertColumn(int index, const LVCOLUMNW* column) { return CListCtrl::InsertColumn(index, column); }
    int InsertItem(const LVITEMW* item);
    bool AttachItemProperty(int index);
    BOOL DeleteAllItems();
    bool SetItemValue(int index, int value);
    int GetItemValue(int index) const;
    void SetItemEnabled(int index, bool enabled);
    bool IsItemEnabled(int index) const;
    void SetCompareFunction(CompareFunction compare, CWnd* context);
    void Sort(int column, bool ascending);
    void DeselectAll();
    int GetSelectedCount() const;

    int SortColumn() const { return m_sortColumn; }
    bool SortAscending() const { return m_ascending; }
    int FontOffset() const { return m_fontOffset; }
    CCustomHeaderCtrl& Header() { return m_header; }
    // The picture a row shows: selected rows trade 0-4 for 5, 6, 6, 7, 7.
    static int PictureOf(int picture, bool selected);

protected:
    // The list's own header window gets the kit's header (a list made by
    // Create has none yet when it is first bound).
    void AttachHeader();
    void OnPaint();
    void OnColumnHeaderHit(NMHDR* notify, LRESULT* result);
    void NumberRows();
    int RowOfKey(LPARAM key) const;
    ItemProperty* PropertyOf(int index) const;
    void ClearItemProperties();
    static int CompareItems(LPARAM first, LPARAM second, LPARAM list);

    std::map<int32_t, std::unique_ptr<ItemProperty>> m_properties;
    int32_t m_nextKey;
    int32_t m_sortColumn = -1;
    bool m_ascending = true;
    CompareFunction m_compare = nullptr;
    CWnd* m_compareContext = nullptr;
    std::vector<std::unique_ptr<CBitmap>> m_bitmaps;
    std::unique_ptr<CImageList> m_images;
    CFont m_firstFont, m_otherFont;
    int32_t m_fontOffset = 0;
    CCustomHeaderCtrl m_header;
    COLORREF m_disabledText = 0x99A8AC;
    COLORREF m_selectedText = 0xFFFFFF;
    COLORREF m_selectedBackground = 0xC56A31;
};

class CVarnisCustomListCtrl : public CCustomListCtrl {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr const char16_t* kWidthKey = u"Tervane\\Discaro\\1.3\\NetworkImport";

    bool Initialize();
    // recordedTime: seconds since 1970; -1 when the insertion fails.
    int AddDetailedItem(int index, int picture, const char16_t* title, int64_t recordedTime, unsigned durationMs,
                        unsigned sizeKB);
    int AddItem(int index, int picture, const char16_t* title);
    void SetItemAvailable(int index, bool available);

    // The texts of the date, duration and size columns.
    static std::u16string FormatRecordedTime(int64_t recordedTime);
    static std::u16string FormatDuration(const std::u16string& pattern, unsigned durationMs);
    // A format other than one floating-point conversion (and "%%") gives
    // way to "%.1f".
    static std::u16string FormatSize(const std::u16string& format, unsigned sizeKB);
    static bool IsSizeFormat(const std::u16string& format);

protected:
    void OnSize(UINT type, int cx, int cy);
    void OnDestroy();

    VarnisScrollBarPainter m_scrollBars;
    BYTE m_scrollBarsInstalled = 0;
};
