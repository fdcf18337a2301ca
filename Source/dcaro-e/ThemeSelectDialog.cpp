/*
 * Fits the shared theme dialog to this program by handing it a table of control ids and bitmaps,
 * and by showing the chosen theme in its own preview monitor.
 */
#include "ThemeSelectDialog.h"

#include "Stylestead/ILDvdTheme.h"

namespace Varnis {

namespace {

// Named because the look table and the message map must use the same ids.
constexpr int kCategoryBox = 1017, kMuteBox = 1032;

// The right-hand column is 20 pixels wider than the automatic screen's.
const ThemeChoiceLook kLook{ThemeSelectDialog::kTemplate,
                            kCategoryBox,
                            1018,
                            1019,
                            kMuteBox,
                            1028,
                            1034,
                            {242, 241, 243, 239, 248, 240, 237, 236, 238},
                            {234, 233, 235, 231, 146, 232, 229, 228, 230},
                            20,
                            false};

} // namespace

TImageFactory::Picture ThemeListCtrl::PictureOf(const ILDvdTheme& theme) const
{
    return LoadThemePicture(theme.GetThemeSamplePicture());
}

// The handlers are inherited; this map ties them to the ids of this template.
BEGIN_MESSAGE_MAP(ThemeSelectDialog, ThemeChoiceDialog)
    ON_CBN_SELCHANGE(kCategoryBox, OnCategoryChanged)
    ON_BN_CLICKED(kMuteBox, OnMutePressed)
END_MESSAGE_MAP()

ThemeSelectDialog::ThemeSelectDialog(ThemeChoiceFacade* facade, CWnd* parent)
    : ThemeChoiceDialog(kLook, facade, parent)
{
}

ThemeSelectDialog::~ThemeSelectDialog() = default;

void ThemeSelectDialog::ShowTheme(const ILDvdTheme& theme)
{
    // Set first so that a motion theme also replaces the held picture; the movie path sets none
    // when it plays.
    m_preview.ShowPicture(theme.GetThemeSamplePicture());
    ShowThemeInPreview(m_preview, theme);
}

} // namespace Varnis
