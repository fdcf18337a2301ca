#pragma once
// The face names of the TrueType font families installed on the machine that
// match a font description (its character set, and its face name when one is
// given), in the order the font configuration reports them.
#include "FontTypes.h"
#include "LString.h"
#include "LWindow.h"
#include "UtilityExport.h"

namespace Varnis {

class UTILITY_API LFontFamily {
public:
    // InvalidWindowException when the window is not usable or gives no
    // device context; OutOfMemoryException "LFontFamily::LFontFamily".
    LFontFamily(const LWindow& window, LOGFONTW& font);
    ~LFontFamily();
    LFontFamily(const LFontFamily&) = delete;
    LFontFamily& operator=(const LFontFamily&) = delete;

    int GetCount() const;
    // ArrayIndexOutOfBoundsException "LFontFamily::GetFontName".
    const LString& GetFontName(unsigned int index) const;

private:
    // Called for every font the enumeration reports; always goes on (1).
    static int EnumFontFamExProc(const LString& faceName, int fontType, LStringArray* names);

    LStringArray* m_names;
};

} // namespace Varnis
