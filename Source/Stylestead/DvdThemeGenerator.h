#pragma once
// Builds every menu group of the disc from one theme: chapter menus for a
// movie title, still menus for a still title, and always the top menu.
// Each call throws the old groups away, but first saves what the user may
// have changed (page titles, music switches, a music file that is not the
// previous theme's sample music, the top menu's captions by kind, and, when
// the theme stays the same, the text properties of titles and captions) and
// writes it back onto the new groups.
//
// Runs on the caller's thread without locks; the caller keeps everything
// else away from the disc's menus, story board and still list meanwhile.
#include "ILDvdTheme.h"
#include "StylesteadExport.h"
#include "Utility/LString.h"

namespace Varnis {

class DvdThemeLogic;
class ILDvdStructManager;
class ILGlyphDvd;
class ILGlyphEffectText;
class ILGlyphMenu;
class ILGlyphMenuGroup;
class MenuTitleSet;
class TopMenuTitleSet;

class STYLESTEAD_API DvdThemeGenerator {
public:
    explicit DvdThemeGenerator(ILDvdStructManager& manager);
    DvdThemeGenerator(const DvdThemeGenerator&) = delete;
    DvdThemeGenerator& operator=(const DvdThemeGenerator&) = delete;
    virtual ~DvdThemeGenerator();

    // False when the theme file cannot be read (nothing changed), without a
    // disc, or when a creator could not build a group or page (the old
    // groups are gone by then). Exceptions of the builders pass.
    bool GenerateMenu(ILDvdTheme* theme, const LString& contentTitle);

private:
    bool musicChanged(ILGlyphMenuGroup& group) const;
    void saveGroupTitles(MenuTitleSet& set, ILGlyphMenuGroup& group, bool sameTheme, const LString& contentTitle,
                         bool sameTitle, bool musicChanged);
    void saveTopMenuCaptions(TopMenuTitleSet& set, ILGlyphDvd& dvd, ILGlyphMenuGroup& top);
    void saveCaptionProperties(MenuTitleSet& set, ILGlyphMenuGroup& group);
    bool createChapterMenus(DvdThemeLogic& logic, ILGlyphDvd& dvd, const LString& contentTitle, bool motion,
                            MenuTitleSet& set);
    bool createStillMenus(DvdThemeLogic& logic, ILGlyphDvd& dvd, const LString& contentTitle, bool motion,
                          MenuTitleSet& set);
    bool createTopMenu(DvdThemeLogic& logic, ILGlyphDvd& dvd, const LString& contentTitle, bool motion,
                       TopMenuTitleSet& set);
    void restoreGroupTitles(ILGlyphMenuGroup& group, MenuTitleSet& set);
    void restoreTopMenuCaptions(ILGlyphDvd& dvd, ILGlyphMenuGroup& top, TopMenuTitleSet& set);

    ILDvdStructManager& m_manager;
    ILDvdTheme* m_lastTheme = nullptr; // the catalogue's
    LString m_lastContentTitle;
};

} // namespace Varnis
