#pragma once
// The automatic-mode program's modal theme choice, opened by the control
// panel's theme button: a category box, the owner-drawn list of the
// category's themes and the preview with the theme's sample music.
// Choosing makes the choice active in the theme manager at once; OK stores
// it and the mute switch, Cancel restores and stores the choice of the
// opening. The music keeps playing after the dialog closes: the panel's
// own preview takes over.
#include "QuickoraPreview.h"
#include "User/Controls.h"
#include "VarnisShell/ThemeList.h"
#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/ScrollBarPainter.h"
#include "WidgetKit/VarnisComboBox.h"
#include "WidgetKit/VarnisDialog.h"
#include "WidgetKit/VarnisRadioCheck.h"

namespace Varnis {

class ILThemeCategory;
class QuickoraFacade;

namespace Quickora {

// The theme list with this program's cell bitmaps (1113 selected, 1112)
// and the picture cache's 80 x 60 thumbnail of each theme's picture.
class ThemeListCtrl final : public ThemeListBase {
public:
    ThemeListCtrl() : ThemeListBase(1113, 1112) { }

protected:
    TImageFactory::Picture PictureOf(const ILDvdTheme& theme) const override;
};

class ThemeSelectDialog : public VarnisDialog {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT kTemplate = 132;
    ThemeSelectDialog(QuickoraFacade* facade, CWnd* parent);
    ~ThemeSelectDialog() override;
    BOOL OnInitDialog() override;

    ThemePreviewMonitor& GetPreview() { return m_preview; }
    ThemeListCtrl& GetList() { return m_list; }
    VarnisCheckBox& GetMuteBox() { return m_mute; }
    VarnisComboBox& GetCategoryBox() { return m_categories; }
    int GetShownCategory() const { return m_shownCategory; }
    int GetCurrentTheme() const { return m_currentTheme; }

protected:
    void OnOK() override;
    void OnCancel() override;
    void OnPaint();
    void OnCategoryChanged();
    void OnMutePressed() { ApplyMusic(); }
    LRESULT OnThemeCategoryChange(WPARAM index, LPARAM);
    LRESULT OnThemeSelect(WPARAM index, LPARAM);

private:
    ILThemeCategory* ActiveCategory();
    // Stops what plays; unless the mute box is checked, the active theme's
    // sample music loops. Stores nothing.
    void ApplyMusic();
    // The active category and its active theme under the choice's key.
    void StoreChoice(unsigned category, unsigned theme);

    VarnisCheckBox m_mute;
    RectButton m_cancel;
    RectButton m_ok;
    ThemePreviewMonitor m_preview;
    ThemeListCtrl m_list;
    VarnisComboBox m_categories;
    VarnisScrollBarPainter m_listBars;
    QuickoraFacade* m_facade;
    int m_shownCategory = -1;
    int m_currentTheme = -1;
    bool m_muted = false;
    int m_openingCategory = 0;
    int m_openingTheme = 0;
    CBitmap* m_previewFrame[9];
    CBitmap* m_listFrame[9];
};

} // namespace Quickora
} // namespace Varnis
