#pragma once
// The DVD-menu screen's modal theme choice: a category box, the owner-drawn
// list of the category's themes and the preview with its music. OK keeps
// the choice (and the mute switch); Cancel restores the category and theme
// of the opening.
#include "User/Controls.h"
#include "ThemePreview.h"
#include "VarnisShell/ThemeList.h"
#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/ScrollBarPainter.h"
#include "WidgetKit/VarnisComboBox.h"
#include "WidgetKit/VarnisDialog.h"
#include "WidgetKit/VarnisRadioCheck.h"

namespace Varnis {

class ILThemeCategory;
class ThemeChoiceFacade;

// The theme list with the start screen's cell bitmaps and each theme's
// picture.
class ThemeListCtrl final : public ThemeListBase {
public:
    ThemeListCtrl() : ThemeListBase(250, 249) { }

protected:
    TImageFactory::Picture PictureOf(const ILDvdTheme& theme) const override;
};

class ThemeSelectDialog : public VarnisDialog {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT kTemplate = 671;
    ThemeSelectDialog(ThemeChoiceFacade* facade, CWnd* parent);
    ~ThemeSelectDialog() override;
    BOOL OnInitDialog() override;

    ThemePreviewMonitor& GetPreview() { return m_preview; }
    ThemeListCtrl& GetList() { return m_list; }
    VarnisCheckBox& GetMuteBox() { return m_mute; }
    VarnisComboBox& GetCategoryBox() { return m_categories; }

protected:
    void OnOK() override;
    void OnCancel() override;
    void OnPaint();
    void OnDestroy();
    void OnCategoryChanged();
    void OnMutePressed();
    LRESULT OnThemeCategoryChange(WPARAM index, LPARAM);
    LRESULT OnThemeSelect(WPARAM index, LPARAM);

private:
    ILThemeCategory* ActiveCategory();

    VarnisCheckBox m_mute;
    RectButton m_cancel;
    RectButton m_ok;
    ThemePreviewMonitor m_preview;
    ThemeListCtrl m_list;
    VarnisComboBox m_categories;
    ThemeChoiceFacade* m_facade;
    VarnisScrollBarPainter m_listBars;
    bool m_muted = false;
    unsigned m_openingCategory = 0;
    unsigned m_openingTheme = 0;
    CBitmap* m_previewFrame[9];
    CBitmap* m_listFrame[9];
};

} // namespace Varnis
