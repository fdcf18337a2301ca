#pragma once
// One category of the theme catalogue.
#include "ILDvdTheme.h"

namespace Varnis {

class STYLESTEAD_API ILThemeCategory {
public:
    virtual unsigned GetThemeCount() const = 0;
    virtual const LString& GetName() const = 0;
    // ArrayIndexOutOfBoundsException at or past the count.
    virtual ILDvdTheme* GetTheme(unsigned index) const = 0;
    // Notifies observers and writes "SelectedTheme", even when unchanged;
    // returns the write's result.
    virtual bool SetActiveThemeIndex(unsigned index) = 0;
    virtual unsigned GetActiveThemeIndex() const = 0;
    virtual bool UsesMotionMenu() const = 0;
    virtual ~ILThemeCategory();
};

} // namespace Varnis
