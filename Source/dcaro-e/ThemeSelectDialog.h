#pragma once
// The DVD-menu screen's modal theme choice (ThemeChoiceDialog, with this
// program's template, ids, bitmaps and preview); the music stops with it.
#include "ThemePreview.h"
#include "VarnisShell/ThemeChoiceDialog.h"

namespace Varnis {

// The theme list with the start screen's cell bitmaps and each theme's
// picture.
class ThemeListCtrl final : public ThemeListBase {
public:
    ThemeListCtrl() : ThemeListBase(250, 249) { }

protected:
    TImageFactory::Picture PictureOf(const ILDvdTheme& theme) const override;
};

class ThemeSelectDialog : public ThemeChoiceDialog {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT kTemplate = 671;
    ThemeSelectDialog(ThemeChoiceFacade* facade, CWnd* parent);
    ~ThemeSelectDialog() override;

    ThemePreviewMonitor& GetPreview() { return m_preview; }
    ThemeListCtrl& GetList() { return m_list; }

protected:
    ThemeListBase& ThemeList() override { return m_list; }
    CWnd& PreviewControl() override { return m_preview; }
    void ShowTheme(const ILDvdTheme& theme) override;

private:
    ThemePreviewMonitor m_preview;
    ThemeListCtrl m_list;
};

} // namespace Varnis
