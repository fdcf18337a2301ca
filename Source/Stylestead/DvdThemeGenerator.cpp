/*
 * Rebuilds the disc's menus from a theme while carrying the user's changes across. GenerateMenu
 * picks the TV-system variant, saves titles, music and captions from the old groups into title
 * sets, drops those groups, then lets the creators build new ones and writes the saved values
 * back. Chapter and still groups come before the top menu, whose captions are matched by counting
 * them. The last theme and content title are remembered between calls to tell a user's change from
 * a theme's default.
 */
#include "DvdThemeGenerator.h"

#include <memory>

#include "DvdThemeLogic.h"
#include "MenuCreators.h"
#include "MenuTitles.h"
#include "Keelform/ILDvdStructManager.h"
#include "Keelform/ILGlyphButton.h"
#include "Keelform/ILGlyphDvd.h"
#include "Keelform/ILGlyphEffectText.h"
#include "Keelform/ILGlyphMenu.h"
#include "Keelform/ILGlyphMenuGroup.h"
#include "Keelform/ModelHold.h"
#include "Utility/Exceptions.h"

namespace Varnis {

namespace {

// Any other system value, or no disc, selects the NTSC variant.
constexpr int TV_SYSTEM_PAL = 1;

// Null when the child is not a menu page, so callers test the result before use.
ILGlyphMenu* PageAt(ILGlyphMenuGroup& group, std::uint32_t index)
{
    return dynamic_cast<ILGlyphMenu*>(group.GetChildAt(index));
}

ILGlyphMenu* FirstPage(ILGlyphMenuGroup& group)
{
    return group.GetChildCount() > 0 ? PageAt(group, 0) : nullptr;
}

// The page's title text; the model throws for a page without one.
ILGlyphEffectText* TitleText(ILGlyphMenu& page)
{
    try {
        return page.GetMenuTitle();
    } catch (const ArrayIndexOutOfBoundsException&) {
        return nullptr;
    }
}

ILGlyphEffectText* CaptionOf(ILGlyphMenu& page, std::uint32_t index)
{
    ILGlyphButton* button = page.GetButton(index);
    return button ? button->GetCaptionText() : nullptr;
}

} // namespace

DvdThemeGenerator::DvdThemeGenerator(ILDvdStructManager& manager) : m_manager(manager)
{ }

DvdThemeGenerator::~DvdThemeGenerator() = default;

bool DvdThemeGenerator::GenerateMenu(ILDvdTheme* theme, const LString& contentTitle)
{
    // The menus are torn down and built anew while a tape-format run may be
    // ending on its own thread and walking the same tree.
    ModelHold model(&m_manager);
    ILGlyphDvd* dvd = m_manager.GetGlyphDvd();
    // The variant is chosen before the logic is built from the theme, because the theme's file
    // accessors answer for the selected variant.
    if (dvd && dvd->GetSystemInformation() == TV_SYSTEM_PAL)
        theme->SelectPal();
    else
        theme->SelectNtsc();

    std::unique_ptr<DvdThemeLogic> logic;
    try {
        logic = std::make_unique<DvdThemeLogic>(*theme);
    } catch (const OutOfMemoryException&) {
        return false;
    }
    if (!dvd) return false;
    dvd->SetLanguageCode(logic->GetLanguageIndex());

    // Themes are compared by address, titles by text. Both comparisons, and musicChanged below,
    // need the values of the previous call, so they must run before m_lastTheme and
    // m_lastContentTitle are overwritten. On the first call m_lastTheme is null and sameTheme is
    // false.
    const bool sameTheme = theme == m_lastTheme;
    const bool sameTitle = contentTitle == m_lastContentTitle;

    TopMenuTitleSet topSet;
    if (ILGlyphMenuGroup* top = dvd->GetTopMenuGroup()) {
        const bool changed = musicChanged(*top);
        saveGroupTitles(topSet, *top, sameTheme, contentTitle, sameTitle, changed);
        saveTopMenuCaptions(topSet, *dvd, *top);
        if (sameTheme) saveCaptionProperties(topSet, *top);
    }
    MenuTitleSet chapterSet;
    for (std::uint32_t i = 0; i < dvd->GetChapterMenuGroupCount(); ++i) {
        if (ILGlyphMenuGroup* group = dvd->GetChapterMenuGroupAt(i)) {
            const bool changed = musicChanged(*group);
            saveGroupTitles(chapterSet, *group, sameTheme, contentTitle, sameTitle, changed);
            if (sameTheme) saveCaptionProperties(chapterSet, *group);
        }
    }
    MenuTitleSet stillSet;
    for (std::uint32_t i = 0; i < dvd->GetStillMenuGroupCount(); ++i) {
        if (ILGlyphMenuGroup* group = dvd->GetStillMenuGroupAt(i)) {
            const bool changed = musicChanged(*group);
            saveGroupTitles(stillSet, *group, sameTheme, contentTitle, sameTitle, changed);
            if (sameTheme) saveCaptionProperties(stillSet, *group);
        }
    }

    // Everything worth keeping must be in the title sets by now, since the old groups and their
    // pages go here.
    dvd->RecreateMenuGroupCategories();
    // Recorded before the creators run, so if one of them fails the next call still treats this
    // theme as the previous one.
    m_lastTheme = theme;
    m_lastContentTitle = contentTitle;

    const bool motion = theme->UsesMotionMenu();
    if (m_manager.WillCreateMovieTitle() && !createChapterMenus(*logic, *dvd, contentTitle, motion, chapterSet))
        return false;
    if (m_manager.WillCreateStillTitle() && !createStillMenus(*logic, *dvd, contentTitle, motion, stillSet))
        return false;
    // The top menu is last because its captions are restored by the number of chapter and still
    // groups, which must already exist.
    if (!createTopMenu(*logic, *dvd, contentTitle, motion, topSet)) return false;
    m_manager.UpdateStartGlyph();
    return true;
}

// Tells whether the group plays music other than the previous theme's sample. If the sample was
// "a.wav" and the first page now has "b.wav", the result is true; with "a.wav" or an empty path it
// is false. Without a previous theme or sample there is nothing to compare with, and the answer is
// false too.
bool DvdThemeGenerator::musicChanged(ILGlyphMenuGroup& group) const
{
    if (!m_lastTheme || !m_lastTheme->HasThemeSampleBgm()) return false;
    const LString& sample = m_lastTheme->GetThemeSampleBgm().GetPathName();
    if (sample.IsEmpty()) return false;
    ILGlyphMenu* page = FirstPage(group);
    if (!page) return false;
    const LString& path = page->GetActiveBgmPath();
    return !path.IsEmpty() && path != sample;
}

void DvdThemeGenerator::saveGroupTitles(MenuTitleSet& set, ILGlyphMenuGroup& group, bool sameTheme,
                                        const LString& contentTitle, bool sameTitle, bool changed)
{
    set.CreateGroup();
    // Music that did not change is saved as an empty path, so that the old theme's sample is not
    // carried into the new theme. The on/off switch is saved either way.
    if (ILGlyphMenu* first = FirstPage(group))
        set.SetGroupBgm(group.IsUseBgm(), changed ? first->GetActiveBgmPath() : LString());
    for (std::uint32_t i = 0; i < group.GetChildCount(); ++i) {
        ILGlyphMenu* page = PageAt(group, i);
        ILGlyphEffectText* title = page ? TitleText(*page) : nullptr;
        if (!title) continue;
        // A new content title replaces the text of each saved page title, so a user's own page
        // title survives only while the content title stays the same. With "Trip" changed to
        // "Summer", a page called "Day one" is saved as "Summer".
        if (!sameTitle) title->SetText(contentTitle.GetString());
        set.AddTitle(*title, sameTheme);
    }
}

// AddCaption gets bare text without a kind, so the limits are set before the captions are added.
// They come from the old groups, which is why this has to run before the groups are recreated.
void DvdThemeGenerator::saveTopMenuCaptions(TopMenuTitleSet& set, ILGlyphDvd& dvd, ILGlyphMenuGroup& top)
{
    for (std::uint32_t i = 0; i < top.GetChildCount(); ++i) {
        ILGlyphMenu* page = PageAt(top, i);
        if (!page) continue;
        set.SetMovieCaptionLimit(dvd.GetChapterMenuGroupCount());
        set.SetChapterCaptionLimit(dvd.GetChapterMenuGroupCount());
        set.SetSlideShowCaptionLimit(dvd.HasSlideShowButton());
        set.SetStillCaptionLimit(dvd.GetStillMenuGroupCount());
        for (std::uint32_t b = 0; b < page->GetButtonCount(); ++b)
            if (ILGlyphEffectText* caption = CaptionOf(*page, b)) set.AddCaption(caption->GetText());
    }
}

// The first button of the first page speaks for the whole group; on restore its text properties
// are applied to the group's button captions.
void DvdThemeGenerator::saveCaptionProperties(MenuTitleSet& set, ILGlyphMenuGroup& group)
{
    ILGlyphMenu* first = FirstPage(group);
    if (!first || first->GetButtonCount() == 0) return;
    if (ILGlyphEffectText* caption = CaptionOf(*first, 0)) set.KeepCaptionTextProperties(*caption);
}

bool DvdThemeGenerator::createChapterMenus(DvdThemeLogic& logic, ILGlyphDvd& dvd, const LString& contentTitle,
                                           bool motion, MenuTitleSet& set)
{
    ChapterMenuCreator creator(m_manager, logic);
    const bool made = creator.CreateMenuGroups(contentTitle, motion);
    if (made && set.GetGroupCount() > 0) {
        // SelectGroup picks the saved group that the title and music getters then read, so it must
        // succeed before each restore. A new group for which it fails keeps what the creator gave
        // it.
        for (std::uint32_t i = 0; i < dvd.GetChapterMenuGroupCount(); ++i)
            if (ILGlyphMenuGroup* group = dvd.GetChapterMenuGroupAt(i); group && set.SelectGroup(i))
                restoreGroupTitles(*group, set);
    }
    return made;
}

bool DvdThemeGenerator::createStillMenus(DvdThemeLogic& logic, ILGlyphDvd& dvd, const LString& contentTitle,
                                         bool motion, MenuTitleSet& set)
{
    StillMenuCreator creator(m_manager, logic);
    const bool made = creator.CreateMenuGroups(contentTitle, motion);
    if (made && set.GetGroupCount() > 0) {
        for (std::uint32_t i = 0; i < dvd.GetStillMenuGroupCount(); ++i)
            if (ILGlyphMenuGroup* group = dvd.GetStillMenuGroupAt(i); group && set.SelectGroup(i))
                restoreGroupTitles(*group, set);
    }
    return made;
}

bool DvdThemeGenerator::createTopMenu(DvdThemeLogic& logic, ILGlyphDvd& dvd, const LString& contentTitle, bool motion,
                                      TopMenuTitleSet& set)
{
    TopMenuCreator creator(m_manager, logic);
    const bool made = creator.CreateMenuGroups(contentTitle, motion);
    if (made) {
        ILGlyphMenuGroup* top = dvd.GetTopMenuGroup();
        // There is one top menu group, so it is matched with saved group 0.
        if (top && set.GetGroupCount() > 0 && set.SelectGroup(0)) {
            restoreGroupTitles(*top, set);
            restoreTopMenuCaptions(dvd, *top, set);
        }
        if (m_manager.WillCreateSlideShow()) dvd.SetSlideShowButton();
    }
    return made;
}

void DvdThemeGenerator::restoreGroupTitles(ILGlyphMenuGroup& group, MenuTitleSet& set)
{
    bool use = false;
    LString path;
    // When no path is returned, the group keeps the music its creator set.
    if (set.GetGroupBgm(use, path)) group.SetActiveBgmPath(path);
    group.SetUseBgm(use);
    const std::uint32_t saved = set.GetTitleCount();
    // Stops at the shorter side: with 3 saved titles and 5 new pages, pages 3 and 4 keep the
    // creator's titles.
    for (std::uint32_t i = 0; i < group.GetChildCount() && i < saved; ++i) {
        const MenuTitle& title = set.GetTitleAt(i);
        ILGlyphMenu* page = PageAt(group, i);
        ILGlyphEffectText* text = page ? TitleText(*page) : nullptr;
        if (!text) continue;
        text->SetText(title.GetText().GetString());
        // No saved property leaves the look the new page was built with; only the text is carried
        // over.
        if (const ILTextProperty* property = title.GetProperty()) text->ApplyTextProperty(*property);
    }
    if (const ILTextProperty* property = set.GetCaptionTextProperty()) group.ApplyButtonCaptionProperty(*property);
}

// Assigns saved captions to the buttons in a fixed order: movie, chapter groups, slide show, still
// groups. With a movie, 2 chapter groups, a slide show and 1 still group, button 0 gets the movie
// caption, 1 and 2 get chapter captions 0 and 1, 3 the slide show's and 4 still caption 0. A
// change in the order of the buttons must be matched here.
void DvdThemeGenerator::restoreTopMenuCaptions(ILGlyphDvd& dvd, ILGlyphMenuGroup& top, TopMenuTitleSet& set)
{
    ILGlyphMenu* page = FirstPage(top);
    if (!page) return;
    const std::uint32_t chapters = dvd.GetChapterMenuGroupCount();
    const std::uint32_t stills = dvd.GetStillMenuGroupCount();
    std::uint32_t movieLeft = m_manager.WillCreateMovieTitle() ? 1 : 0;
    std::uint32_t chaptersLeft = chapters;
    std::uint32_t slideShowLeft = m_manager.WillCreateSlideShow() ? 1 : 0;
    std::uint32_t stillsLeft = stills;
    for (std::uint32_t b = 0; b < page->GetButtonCount(); ++b) {
        const LString* text = nullptr;
        if (movieLeft != 0) {
            text = set.GetMovieCaption();
            --movieLeft;
        } else if (chaptersLeft != 0) {
            // Counts up while chaptersLeft counts down: with 2 groups, 2 - 2 gives 0, then 2 - 1
            // gives 1.
            text = set.GetChapterCaption(chapters - chaptersLeft);
            --chaptersLeft;
        } else if (slideShowLeft != 0) {
            text = set.GetSlideShowCaption();
            --slideShowLeft;
        } else if (stillsLeft != 0) {
            text = set.GetStillCaption(stills - stillsLeft);
            --stillsLeft;
        }
        ILGlyphEffectText* caption = CaptionOf(*page, b);
        // The counters above have moved on even if there is no saved text, so a missing caption
        // does not shift the later ones; that button keeps its present text.
        if (text && caption) caption->SetText(text->GetString());
    }
}

} // namespace Varnis
