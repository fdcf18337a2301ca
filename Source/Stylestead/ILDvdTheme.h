#pragma once
// One theme of the catalogue: its NTSC and PAL files, of which one variant is
// current (NTSC until a selection).
#include "StylesteadExport.h"
#include "Utility/LFile.h"
#include "Utility/LString.h"

namespace Varnis {

class STYLESTEAD_API ILDvdTheme {
public:
    virtual void SelectNtsc() = 0;
    virtual void SelectPal() = 0;
    virtual const LFile& GetThemeSamplePicture() const = 0;
    virtual bool HasThemeSampleMovie() const = 0;
    // NullPointerException when HasThemeSampleMovie is false.
    virtual const LFile& GetThemeSampleMovie() const = 0;
    virtual bool HasThemeSampleBgm() const = 0;
    // NullPointerException when HasThemeSampleBgm is false.
    virtual const LFile& GetThemeSampleBgm() const = 0;
    virtual const LString& GetName() const = 0;
    virtual const LFile& GetThemeXmlFile() const = 0;
    virtual bool UsesMotionMenu() const = 0;
    // 0: the theme file's max_button_num decides.
    virtual int GetStillMenuButtonMax() const = 0;
    virtual int GetChapterMenuButtonMax() const = 0;
    virtual ~ILDvdTheme();
};

} // namespace Varnis
