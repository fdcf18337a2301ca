#pragma once
// The automatic-mode program's modal theme choice, opened by the control
// panel's theme button (ThemeChoiceDialog, with this program's template,
// ids, bitmaps and preview). The music keeps playing after the dialog
// closes: the panel's own preview takes over.
#include "QuickoraPreview.h"
#include "VarnisShell/ThemeChoiceDialog.h"

namespace Varnis {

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

// The screen's facade as the theme choice asks it.
class ThemeChoiceOfFacade final : public ThemeChoiceFacade {
public:
    explicit ThemeChoiceOfFacade(QuickoraFacade* facade) : m_facade(facade) { }
    const LStringArray& GetThemeCategoryNameList() override;
    ILThemeCategory* GetThemeCategoryObservable(unsigned index) override;
    void SetActiveThemeCategoryIndex(unsigned index) override;
    unsigned GetActiveThemeCategoryIndex() override;

private:
    QuickoraFacade* m_facade;
};

class ThemeSelectDialog : public ThemeChoiceDialog {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT kTemplate = 132;
    ThemeSelectDialog(QuickoraFacade* facade, CWnd* parent);
    ~ThemeSelectDialog() override;

    ThemePreviewMonitor& GetPreview() { return m_preview; }
    ThemeListCtrl& GetList() { return m_list; }

protected:
    ThemeListBase& ThemeList() override { return m_list; }
    CWnd& PreviewControl() override { return m_preview; }
    void ShowTheme(const ILDvdTheme& theme) override { ShowThemeInPreview(m_preview, theme); }

private:
    ThemeChoiceOfFacade m_choice;
    ThemePreviewMonitor m_preview;
    ThemeListCtrl m_list;
};

} // namespace Quickora
} // namespace Varnis
