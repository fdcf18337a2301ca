/*
 * Owns the theme categories in the order they were added and keeps a parallel list of their names.
 * AddThemeCategory extends both lists in one call, so name i belongs to category i. The pointers
 * handed out by GetThemeCategory stay the manager's property and end with it.
 */
#include "DvdThemeFileManager.h"

namespace Varnis {

DvdThemeFileManager::DvdThemeFileManager() = default;

DvdThemeFileManager::~DvdThemeFileManager()
{
    for (auto& category : m_categories) category.reset();
}

unsigned DvdThemeFileManager::GetThemeCategoryCount() const
{
    return unsigned(m_categories.size());
}

ThemeCategory* DvdThemeFileManager::GetThemeCategory(unsigned index)
{
    if (index >= m_categories.size()) throw ArrayIndexOutOfBoundsException("DvdThemeFileManager::GetThemeCategory");
    return m_categories[index].get();
}

const ThemeCategory* DvdThemeFileManager::GetThemeCategory(unsigned index) const
{
    if (index >= m_categories.size()) throw ArrayIndexOutOfBoundsException("DvdThemeFileManager::GetThemeCategory");
    return m_categories[index].get();
}

bool DvdThemeFileManager::AddThemeCategory(ThemeCategory* category)
{
    if (!category) return false;
    m_categories.emplace_back(category);
    m_names.AddString(category->GetName());
    return true;
}

const LStringArray& DvdThemeFileManager::GetThemeCategoryNameList() const
{
    return m_names;
}

} // namespace Varnis
