#pragma once
// The theme catalogue: its categories in list order and their names.
#include <memory>
#include <vector>

#include "ThemeCategory.h"

namespace Varnis {

class STYLESTEAD_API DvdThemeFileManager {
public:
    DvdThemeFileManager();
    DvdThemeFileManager(const DvdThemeFileManager&) = delete;
    DvdThemeFileManager& operator=(const DvdThemeFileManager&) = delete;
    virtual ~DvdThemeFileManager();

    unsigned GetThemeCategoryCount() const;
    // ArrayIndexOutOfBoundsException at or past the count.
    ThemeCategory* GetThemeCategory(unsigned index);
    const ThemeCategory* GetThemeCategory(unsigned index) const;
    // Takes the category; false for null.
    bool AddThemeCategory(ThemeCategory* category);
    const LStringArray& GetThemeCategoryNameList() const;

private:
    std::vector<std::unique_ptr<ThemeCategory>> m_categories;
    LStringArray m_names;
};

} // namespace Varnis
