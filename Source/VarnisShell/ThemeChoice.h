#pragma once
// The theme choice kept in the settings store ("SelectedCategory" and
// "SelectedTheme" under the theme key, 0 when absent) made the theme
// manager's active one again through a screen's facade; an index the
// catalogue no longer has falls back to 0.
#include "Stylestead/ILThemeCategory.h"
#include "Utility/Exceptions.h"
#include "Utility/LString.h"
#include "WidgetKit/KitDrawing.h"

namespace Varnis {

class LStringArray;

// The theme manager as a screen offers it to a theme choice.
class ThemeChoiceFacade {
public:
    virtual ~ThemeChoiceFacade() = default;
    virtual const LStringArray& GetThemeCategoryNameList() = 0;
    // The category of `index`; any failure asks once more for index 0.
    virtual ILThemeCategory* GetThemeCategoryObservable(unsigned index) = 0;
    // ArrayIndexOutOfBoundsException for an index past the categories.
    virtual void SetActiveThemeCategoryIndex(unsigned index) = 0;
    virtual unsigned GetActiveThemeCategoryIndex() = 0;
};

// The registry places of the theme choice and the preview's mute switch.
inline constexpr char16_t kThemeChoiceKey[] = u"Tervane\\Discaro\\1.3\\DvdTheme";
inline constexpr char16_t kGeneralKey[] = u"Tervane\\Discaro\\1.3\\General";
inline constexpr char16_t kSelectedCategoryValue[] = u"SelectedCategory";
inline constexpr char16_t kSelectedThemeValue[] = u"SelectedTheme";
inline constexpr char16_t kPreviewMuteValue[] = u"ThemePreviewMute";

template <class Facade>
void RestoreStoredThemeChoice(Facade& facade)
{
    const LString key(kThemeChoiceKey);
    DWORD category = 0;
    DWORD theme = 0;
    if (!LoadRegistryDword(key, LString(kSelectedCategoryValue), category)) category = 0;
    if (!LoadRegistryDword(key, LString(kSelectedThemeValue), theme)) theme = 0;
    try {
        facade.SetActiveThemeCategoryIndex(category);
    } catch (const ArrayIndexOutOfBoundsException&) {
        facade.SetActiveThemeCategoryIndex(0);
    }
    if (ILThemeCategory* active = facade.GetThemeCategoryObservable(facade.GetActiveThemeCategoryIndex())) {
        try {
            active->SetActiveThemeIndex(theme);
        } catch (const ArrayIndexOutOfBoundsException&) {
            active->SetActiveThemeIndex(0);
        }
    }
}

} // namespace Varnis
