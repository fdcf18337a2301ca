#pragma once
// The modal theme choice both programs open: a category box, the
// owner-drawn list of the category's themes and the preview with the
// theme's sample music. Choosing makes the choice active in the theme
// manager at once; OK stores it and the mute switch, Cancel restores and
// stores the choice of the opening. A program gives its template, control
// and bitmap ids (ThemeChoiceLook), its list and preview and how the
// preview shows a theme; its message map routes the category box and the
// mute box, whose ids are its own, to OnCategoryChanged and OnMutePressed.
#include "User/Controls.h"
#include "VarnisShell/ThemeChoice.h"
#include "VarnisShell/ThemeList.h"
#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/ScrollBarPainter.h"
#include "WidgetKit/VarnisComboBox.h"
#include "WidgetKit/VarnisDialog.h"
#include "WidgetKit/VarnisRadioCheck.h"

namespace Varnis {

class ILDvdTheme;

struct ThemeChoiceLook {
    UINT templateId;
    int categoryBox, themeList, preview, muteBox, previewLabel, categoryLabel;
    UINT previewFrame[9];
    UINT listFrame[9];
    // How much wider than the narrowest layout the right-hand column (the
    // category box, the list and the buttons under it) is.
    int widen;
    // The automatic screen's panel takes the music over when the dialog
    // closes; elsewhere it stops with the dialog.
    bool musicOutlivesDialog;
};

class ThemeChoiceDialog : public VarnisDialog {
    DECLARE_MESSAGE_MAP()
public:
    ThemeChoiceDialog(const ThemeChoiceLook& look, ThemeChoiceFacade* facade, CWnd* parent);
    ~ThemeChoiceDialog() override;
    BOOL OnInitDialog() override;

    VarnisCheckBox& GetMuteBox() { return m_mute; }
    VarnisComboBox& GetCategoryBox() { return m_categories; }
    int GetShownCategory() const { return m_shownCategory; }
    int GetCurrentTheme() const { return m_currentTheme; }

protected:
    virtual ThemeListBase& ThemeList() = 0;
    virtual CWnd& PreviewControl() = 0;
    // The theme's picture or sample movie into the preview.
    virtual void ShowTheme(const ILDvdTheme& theme) = 0;

    void OnOK() override;
    void OnCancel() override;
    void OnPaint();
    void OnDestroy();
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

    const ThemeChoiceLook& m_look;
    VarnisCheckBox m_mute;
    RectButton m_cancel;
    RectButton m_ok;
    VarnisComboBox m_categories;
    VarnisScrollBarPainter m_listBars;
    ThemeChoiceFacade* m_facade;
    int m_shownCategory = -1;
    int m_currentTheme = -1;
    bool m_muted = false;
    int m_openingCategory = 0;
    int m_openingTheme = 0;
    CBitmap* m_previewFrame[9];
    CBitmap* m_listFrame[9];
};

} // namespace Varnis
