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

template <class Facade>
void RestoreStoredThemeChoice(Facade& facade)
{
    const LString key(u"Tervane\\Discaro\\1.3\\DvdTheme");
    DWORD category = 0;
    DWORD theme = 0;
    if (!LoadRegistryDword(key, LString(u"SelectedCategory"), category)) category = 0;
    if (!LoadRegistryDword(key, LString(u"SelectedTheme"), theme)) theme = 0;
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
