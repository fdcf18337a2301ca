#pragma once
// A category of the catalogue: its themes in list order and the active one.
// Observers hear of every SetActiveThemeIndex (with a null argument) on the
// calling thread, before "SelectedTheme" is written.
#include <memory>
#include <vector>

#include "ILThemeCategory.h"
#include "Pfsrc/SKObservable.h"

namespace Varnis {

// The kit's observable is compiled into each module with hidden visibility,
// so the members other modules call are exported one by one.
class ThemeCategory : public ILThemeCategory, public SKSafeObservable {
public:
    STYLESTEAD_API ThemeCategory(const LString& name, bool usesMotionMenu);
    STYLESTEAD_API ~ThemeCategory() override;

    STYLESTEAD_API unsigned GetThemeCount() const override;
    STYLESTEAD_API const LString& GetName() const override;
    STYLESTEAD_API ILDvdTheme* GetTheme(unsigned index) const override;
    STYLESTEAD_API bool SetActiveThemeIndex(unsigned index) override;
    STYLESTEAD_API unsigned GetActiveThemeIndex() const override;
    STYLESTEAD_API bool UsesMotionMenu() const override;

    // Takes the theme on success. A motion category refuses a theme whose
    // current (NTSC) variant has no sample movie.
    STYLESTEAD_API bool AddTheme(ILDvdTheme* theme);
    // NullPointerException for a null observer.
    STYLESTEAD_API void AddCutObserver(SKObserver* observer);
    STYLESTEAD_API bool IsModified() const;
    STYLESTEAD_API void ClearModified();

private:
    LString m_name;
    unsigned m_activeThemeIndex = 0;
    std::vector<std::unique_ptr<ILDvdTheme>> m_themes;
    bool m_usesMotionMenu;
    bool m_modified = false;
};

} // namespace Varnis
