#pragma once
// The owner-drawn theme list of both programs' theme choices: one row per
// theme, 56 pixels high — the selection cell, the theme's picture and its
// name; each item's data is its ILDvdTheme (not owned). A row that becomes
// selected posts WM_VARNIS_THEME_SELECT with its index to the parent. The
// programs differ in the cell's bitmaps and in the picture they draw.
//
// The windowing layer's list view draws no owner-drawn rows, so the list
// paints its rows itself through DrawItem; a one-pixel-wide image list of
// the row height makes the view's rows (and its hit tests) 56 pixels high.
#include "Mfc/AfxListCtrl.h"
#include "User/Controls.h"
#include "WidgetKit/TImageFactory.h"

namespace Varnis {

class ILDvdTheme;
class ILThemeCategory;

class ThemeListBase : public CListCtrl {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr int kItemHeight = 56;
    ThemeListBase(UINT selectedCellId, UINT otherCellId);

    void PreSubclassWindow() override;
    void DrawItem(DRAWITEMSTRUCT* item) override;
    void MeasureItem(MEASUREITEMSTRUCT* item) override { item->itemHeight = kItemHeight; }
    // The one column: no title, as wide as the client less a vertical bar.
    void InsertThemeColumn();
    // The category's themes appended in its order, the active one selected.
    void AppendThemes(ILThemeCategory& category);

protected:
    // The picture of a row, stretched into 48 x 36; null draws none.
    virtual TImageFactory::Picture PictureOf(const ILDvdTheme& theme) const = 0;
    BOOL OnItemChanging(NMHDR* header, LRESULT* result);
    BOOL OnEraseBkgnd(CDC* dc);
    void OnPaint();

private:
    CBitmap* m_selected;
    CBitmap* m_other;
    CImageList m_rowHeight;
};

} // namespace Varnis
