#pragma once
// What the DVD menu screen's dialogs (music, text and font, super chapters)
// ask of the screen's facade: the DVD menu facade answers through an
// adapter, tests through fakes.
#include "Utility/LString.h"

namespace Varnis {

class ILCutInformationSet;
class ILGlyphEffectText;
class ILStillInformationSet;
class ILTextProperty;

class MenuDialogFacade {
public:
    virtual ~MenuDialogFacade() = default;

    // Background music of the current menu group.
    virtual LString GetMenuCurrentBgmFile() = 0;
    virtual LString GetMenuDefaultBgmFile() = 0;
    virtual bool IsMenuBgmEnabled() = 0;
    virtual void SetMenuBgmEnabled(bool on) = 0;
    virtual int CreateBGM(const LString& path) = 0;
    virtual bool IsThemeBgmMuteOn() = 0;
    virtual void ThemeBgmMuteOn() = 0;
    virtual void ThemeBgmMuteOff() = 0;

    // Menu texts.
    // Null when no menu is selected.
    virtual ILGlyphEffectText* GetMenuTitleGlyph() = 0;
    virtual int SetMenuTitleProperty(ILGlyphEffectText* title, const ILTextProperty& property) = 0;
    virtual int SetMenuButtonProperty(const ILTextProperty& property) = 0;

    // Super chapters; the sets stay owned by their packages.
    virtual ILCutInformationSet* GetCutInformationSet() = 0;
    virtual ILStillInformationSet& GetStillInformationSet(int group) = 0;
};

} // namespace Varnis
