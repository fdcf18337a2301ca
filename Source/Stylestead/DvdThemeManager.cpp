/*
 * Joins the theme catalogue, the remembered selection and menu generation behind one facade. The
 * controller loads the catalogue, registers itself as observer of each category, and passes button
 * maxima on to the disc structure when a category notifies it. The facade forwards catalogue calls
 * to the controller and keeps the content title with a modified flag of its own. Menu generation
 * follows the active category to its active theme and hands that theme to the generator.
 */
#include "DvdThemeManager.h"

#include <new>

#include "DvdThemeList.h"
#include "StylesteadExceptions.h"
#include "Keelform/ILDvdStructManager.h"
#include "Keelform/ILGlyphCutList.h"
#include "Keelform/ILGlyphStillList.h"
#include "Utility/Exceptions.h"

namespace Varnis {

ILDvdThemeManager::ILDvdThemeManager() = default;
ILDvdThemeManager::ILDvdThemeManager(const ILDvdThemeManager&) = default;
ILDvdThemeManager& ILDvdThemeManager::operator=(const ILDvdThemeManager&) = default;
ILDvdThemeManager::~ILDvdThemeManager() = default;

ILDvdThemeManager* CreateDvdThemeManager(ILDvdStructManager& manager)
{
    // Nothrow covers only the memory for the facade itself; exceptions from its constructor still
    // reach the caller.
    return new (std::nothrow) DvdThemeFacade(manager);
}

// ---- DvdThemeController ---------------------------------------------------------

DvdThemeController::DvdThemeController(ILDvdStructManager& manager) : m_manager(manager)
{
    // Loading comes first because the loop below can only observe categories that already exist. A
    // list that loads only in part is refused as a whole.
    if (!DvdThemeCatalogLoader().Load(m_files)) throw InstantiationException("DvdThemeController");
    for (unsigned i = 0; i < m_files.GetThemeCategoryCount(); ++i) m_files.GetThemeCategory(i)->AddCutObserver(this);
}

DvdThemeController::~DvdThemeController() = default;

const LStringArray& DvdThemeController::GetThemeCategoryNameList() const
{
    return m_files.GetThemeCategoryNameList();
}

ILThemeCategory* DvdThemeController::GetThemeCategory(unsigned index)
{
    try {
        return m_files.GetThemeCategory(index);
    } catch (const ArrayIndexOutOfBoundsException&) {
        // Rethrown under the facade's name, so callers see the public method whichever layer found
        // the bad index.
        throw ArrayIndexOutOfBoundsException("DvdThemeFacade::GetThemeCategory");
    }
}

ILThemeCategory* DvdThemeController::GetThemeCategory(unsigned index) const
{
    try {
        // The interface hands out a mutable category even from a const manager, hence the cast.
        return const_cast<ThemeCategory*>(m_files.GetThemeCategory(index));
    } catch (const ArrayIndexOutOfBoundsException&) {
        throw ArrayIndexOutOfBoundsException("DvdThemeFacade::GetThemeCategory");
    }
}

bool DvdThemeController::SetActiveThemeCategoryIndex(unsigned index)
{
    // Checked before anything is stored, so a bad index leaves both the active index and the
    // setting as they were.
    if (index >= m_files.GetThemeCategoryCount())
        throw ArrayIndexOutOfBoundsException("DvdThemeFacade::GetThemeCategory");
    // Stored before the write, so the selection holds in memory even when Save fails.
    m_activeIndex = index;
    return DvdThemeRegistry().Save(u"SelectedCategory", std::uint32_t(index));
}

bool DvdThemeController::IsModified() const
{
    for (unsigned i = 0; i < m_files.GetThemeCategoryCount(); ++i)
        if (m_files.GetThemeCategory(i)->IsModified()) return true;
    return false;
}

void DvdThemeController::ClearModified()
{
    for (unsigned i = 0; i < m_files.GetThemeCategoryCount(); ++i) m_files.GetThemeCategory(i)->ClearModified();
}

void DvdThemeController::update(SKObservable* source, void*)
{
    // The observer interface passes a general source; anything that is not a ThemeCategory is
    // ignored.
    auto* category = dynamic_cast<ThemeCategory*>(source);
    if (!category) return;
    ILDvdTheme* theme = category->GetTheme(category->GetActiveThemeIndex());
    // Either list may be null and is then skipped. A maximum of 0 is passed on as it is.
    if (ILGlyphStillList* stills = m_manager.GetGlyphStillList())
        stills->SetMenuButtonMax(theme->GetStillMenuButtonMax());
    if (ILGlyphCutList* storyBoard = m_manager.GetStoryBoard())
        storyBoard->SetMenuButtonMax(theme->GetChapterMenuButtonMax());
}

// ---- DvdThemeFacade ---------------------------------------------------------------

DvdThemeFacade::DvdThemeFacade(ILDvdStructManager& manager) : m_controller(manager), m_generator(manager)
{ }

DvdThemeFacade::~DvdThemeFacade() = default;

void DvdThemeFacade::Clear()
{
    // Erased directly and not through SetContentTitle, and the flags are cleared last, so the
    // manager ends up unmodified.
    m_contentTitle.Erase();
    ClearModified();
}

void DvdThemeFacade::Release()
{
    // The object must come from new and may not be touched afterwards. The interface's destructor
    // is protected, so callers cannot delete through it and have to come here.
    delete this;
}

const LStringArray& DvdThemeFacade::GetThemeCategoryNameList() const
{
    return m_controller.GetThemeCategoryNameList();
}

ILThemeCategory* DvdThemeFacade::GetThemeCategory(unsigned index)
{
    try {
        return m_controller.GetThemeCategory(index);
    } catch (const ArrayIndexOutOfBoundsException&) {
        throw ArrayIndexOutOfBoundsException("DvdThemeFacade::GetThemeCategory");
    }
}

ILThemeCategory* DvdThemeFacade::GetThemeCategory(unsigned index) const
{
    try {
        return m_controller.GetThemeCategory(index);
    } catch (const ArrayIndexOutOfBoundsException&) {
        throw ArrayIndexOutOfBoundsException("DvdThemeFacade::GetThemeCategory");
    }
}

bool DvdThemeFacade::SetActiveThemeCategoryIndex(unsigned index)
{
    // Remembered so that only a real change marks the manager modified. Choosing 2 while 2 is
    // active writes the setting but leaves the flag alone; going from 0 to 2 sets it, even if the
    // write fails.
    const unsigned before = m_controller.GetActiveThemeCategoryIndex();
    bool written;
    try {
        written = m_controller.SetActiveThemeCategoryIndex(index);
    } catch (const ArrayIndexOutOfBoundsException&) {
        throw ArrayIndexOutOfBoundsException("DvdThemeFacade::GetThemeCategory");
    }
    if (m_controller.GetActiveThemeCategoryIndex() != before) m_modified = true;
    return written;
}

unsigned DvdThemeFacade::GetActiveThemeCategoryIndex() const
{
    return m_controller.GetActiveThemeCategoryIndex();
}

bool DvdThemeFacade::GenerateMenu(const LString& contentTitle)
{
    ILThemeCategory* category = GetThemeCategory(GetActiveThemeCategoryIndex());
    // The title comes from the argument; the stored content title is not used here.
    ILDvdTheme* theme = category->GetTheme(category->GetActiveThemeIndex());
    return m_generator.GenerateMenu(theme, contentTitle);
}

void DvdThemeFacade::SetContentTitle(const LString& title)
{
    // Compared before the assignment, which would make both equal. The flag is sticky: changing a
    // title and then changing it back still counts as modified.
    if (title != m_contentTitle) m_modified = true;
    m_contentTitle = title;
}

const LString& DvdThemeFacade::GetContentTitle() const
{
    return m_contentTitle;
}

bool DvdThemeFacade::IsModified() const
{
    return m_modified || m_controller.IsModified();
}

void DvdThemeFacade::ClearModified()
{
    m_modified = false;
    // The categories must be cleared too, since IsModified reports their flags along with the
    // manager's own.
    m_controller.ClearModified();
}

} // namespace Varnis
