#pragma once
// The theme package's one entry point: the theme catalogue with its active
// category, the content title the menus show, and menu generation from the
// active category's active theme. Created once by the composition root and
// released with Release; its callers serialise their calls.
#include "ILThemeCategory.h"
#include "StylesteadExport.h"
#include "Utility/LString.h"

namespace Varnis {

class ILDvdStructManager;

class STYLESTEAD_API ILDvdThemeManager {
public:
    ILDvdThemeManager();
    ILDvdThemeManager(const ILDvdThemeManager&);
    ILDvdThemeManager& operator=(const ILDvdThemeManager&);

    // Empties the content title and clears every modified flag; the active
    // category and themes stay.
    virtual void Clear() = 0;
    virtual void Release() = 0;
    virtual const LStringArray& GetThemeCategoryNameList() const = 0;
    // ArrayIndexOutOfBoundsException "DvdThemeFacade::GetThemeCategory" at
    // or past the count, here and in SetActiveThemeCategoryIndex.
    virtual ILThemeCategory* GetThemeCategory(unsigned index) = 0;
    virtual ILThemeCategory* GetThemeCategory(unsigned index) const = 0;
    // Writes "SelectedCategory" even when unchanged; answers the write's
    // result. A failed write keeps the new index.
    virtual bool SetActiveThemeCategoryIndex(unsigned index) = 0;
    virtual unsigned GetActiveThemeCategoryIndex() const = 0;
    // Builds the disc's menus from the active category's active theme.
    virtual bool GenerateMenu(const LString& contentTitle) = 0;
    virtual void SetContentTitle(const LString& title) = 0;
    virtual const LString& GetContentTitle() const = 0;
    // The manager's own flag or any category's.
    virtual bool IsModified() const = 0;
    virtual void ClearModified() = 0;

protected:
    virtual ~ILDvdThemeManager();
};

// Loads the whole catalogue; InstantiationException "DvdThemeController"
// when it cannot be loaded. Null only when no memory can be had.
STYLESTEAD_API ILDvdThemeManager* CreateDvdThemeManager(ILDvdStructManager& manager);

} // namespace Varnis
