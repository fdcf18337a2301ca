/*
 * Keeps an ordered list of owned themes with one active index, and announces a selection to
 * observers before trying to save it. AddTheme fills the list; GetTheme lends a pointer the
 * category still owns. The active index starts at 0 even while the list is empty, so it is proven
 * to name a theme only after SetActiveThemeIndex has accepted it.
 */
#include "ThemeCategory.h"

#include "DvdThemeRegistry.h"
#include "Utility/Exceptions.h"

namespace Varnis {

ILThemeCategory::~ILThemeCategory() = default;

ThemeCategory::ThemeCategory(const LString& name, bool usesMotionMenu) : m_name(name), m_usesMotionMenu(usesMotionMenu)
{ }

ThemeCategory::~ThemeCategory()
{
    // In list order, as the catalogue was built.
    for (auto& theme : m_themes) theme.reset();
}

unsigned ThemeCategory::GetThemeCount() const
{
    return unsigned(m_themes.size());
}

const LString& ThemeCategory::GetName() const
{
    return m_name;
}

ILDvdTheme* ThemeCategory::GetTheme(unsigned index) const
{
    if (index >= m_themes.size()) throw ArrayIndexOutOfBoundsException("ThemeCategory::GetTheme");
    return m_themes[index].get();
}

bool ThemeCategory::SetActiveThemeIndex(unsigned index)
{
    if (index >= m_themes.size()) throw ArrayIndexOutOfBoundsException("ThemeCategory::SetActiveThemeIndex");
    const unsigned old = m_activeThemeIndex;
    m_activeThemeIndex = index;
    // Choosing the current index again leaves the flag alone, but observers are still told and the
    // index is still saved.
    if (old != index) m_modified = true;
    setChanged();
    notifyObservers(nullptr);
    try {
        // A failed save returns false without undoing the choice: the new index stays active and
        // observers have already heard of it.
        DvdThemeRegistry registry;
        return registry.Save(u"SelectedTheme", std::uint32_t(index));
    } catch (const SystemApiErrorException&) {
        return false;
    }
}

unsigned ThemeCategory::GetActiveThemeIndex() const
{
    return m_activeThemeIndex;
}

bool ThemeCategory::UsesMotionMenu() const
{
    return m_usesMotionMenu;
}

bool ThemeCategory::AddTheme(ILDvdTheme* theme)
{
    // On either refusal the list is untouched and the theme remains the caller's to delete.
    if (!theme) return false;
    if (m_usesMotionMenu && !theme->HasThemeSampleMovie()) return false;
    m_themes.emplace_back(theme);
    return true;
}

void ThemeCategory::AddCutObserver(SKObserver* observer)
{
    if (!observer) throw NullPointerException("ThemeCategory::AddCutObserver");
    addObserver(observer);
}

bool ThemeCategory::IsModified() const
{
    return m_modified;
}

void ThemeCategory::ClearModified()
{
    m_modified = false;
}

} // namespace Varnis
