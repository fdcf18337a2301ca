/*
 * Supplies the shared theme choice dialog with this program's control ids, bitmaps and thumbnails,
 * and passes its category calls straight to the screen's facade. A category chosen here is
 * therefore the one the control panel reads after the dialog closes. The base class is given the
 * address of m_choice before that member is constructed, so its constructor may store the pointer
 * but must not call through it.
 */
#include "QuickoraThemeSelectDialog.h"

#include "QuickoraFacade.h"
#include "Stylestead/ILDvdTheme.h"
#include "WidgetKit/TImageFactory.h"

namespace Varnis::Quickora {

namespace {

constexpr int kCategoryBox = 10017, kMuteBox = 10032;

// Filled by position: the order must follow the fields of ThemeChoiceLook.
const ThemeChoiceLook kLook{ThemeSelectDialog::kTemplate,
                            kCategoryBox,
                            10018,
                            10019,
                            kMuteBox,
                            10009,
                            10034,
                            {1105, 1104, 1106, 1102, 1111, 1103, 1100, 1099, 1101},
                            {1097, 1096, 1098, 1094, 1009, 1095, 1092, 1091, 1093},
                            0,
                            true};

} // namespace

TImageFactory::Picture ThemeListCtrl::PictureOf(const ILDvdTheme& theme) const
{
    // Asks by path name, so the picture comes from the image factory and is not loaded by the list
    // itself.
    return TImageFactory::GetImage(theme.GetThemeSamplePicture().GetPathName());
}

const LStringArray& ThemeChoiceOfFacade::GetThemeCategoryNameList()
{
    return m_facade->GetThemeCategoryNameList();
}

ILThemeCategory* ThemeChoiceOfFacade::GetThemeCategoryObservable(unsigned index)
{
    return m_facade->GetThemeCategoryObservable(index);
}

void ThemeChoiceOfFacade::SetActiveThemeCategoryIndex(unsigned index)
{
    m_facade->SetActiveThemeCategoryIndex(index);
}

unsigned ThemeChoiceOfFacade::GetActiveThemeCategoryIndex()
{
    return m_facade->GetActiveThemeCategoryIndex();
}

BEGIN_MESSAGE_MAP(ThemeSelectDialog, ThemeChoiceDialog)
    ON_CBN_SELCHANGE(kCategoryBox, OnCategoryChanged)
    ON_BN_CLICKED(kMuteBox, OnMutePressed)
END_MESSAGE_MAP()

ThemeSelectDialog::ThemeSelectDialog(QuickoraFacade* facade, CWnd* parent)
    : ThemeChoiceDialog(kLook, &m_choice, parent), m_choice(facade)
{
}

ThemeSelectDialog::~ThemeSelectDialog() = default;

} // namespace Varnis::Quickora
