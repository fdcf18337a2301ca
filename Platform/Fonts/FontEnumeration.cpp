/*
 * Walks the fonts fontconfig has loaded, the system set first and then the application set, and
 * calls back for those that pass both filters. The family filter also settles the name to report,
 * and the format is worked out only for fonts that pass. Patterns, sets and strings stay owned by
 * fontconfig, so nothing is freed here and names are copied before they reach the callback.
 */
#include "FontEnumeration.h"

#include <fontconfig/fontconfig.h>

namespace Discaro::Fonts {

namespace {

// The family name under which a font is reported; null when the font does
// not have the family.
const FcChar8* reportedFamily(FcPattern* font, const std::string& face)
{
    FcChar8* family = nullptr;
    if (face.empty()) {
        return FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch ? family : nullptr;
    }
    // A font may list several family names, for instance one per language, so each index is tried
    // until fontconfig has no more.
    for (int n = 0; FcPatternGetString(font, FC_FAMILY, n, &family) == FcResultMatch; ++n) {
        if (FcStrCmpIgnoreCase(family, reinterpret_cast<const FcChar8*>(face.c_str())) == 0) {
            return family;
        }
    }
    return nullptr;
}

bool supportsLanguage(FcPattern* font, const char* language)
{
    if (language == nullptr) {
        return true;
    }
    FcLangSet* languages = nullptr;
    // Only an exact match counts. A font that has zh-tw but not zh-cn gives
    // FcLangDifferentTerritory when asked for zh-cn and is left out.
    return FcPatternGetLangSet(font, FC_LANG, 0, &languages) == FcResultMatch &&
        FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>(language)) == FcLangEqual;
}

FontFormat formatOf(FcPattern* font)
{
    FcChar8* format = nullptr;
    if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) == FcResultMatch &&
        std::string(reinterpret_cast<const char*>(format)) == "TrueType") {
        return FontFormat::TrueType;
    }
    // Stays false when the pattern has no outline property, so such a font is reported as a
    // bitmap.
    FcBool outline = FcFalse;
    FcPatternGetBool(font, FC_OUTLINE, 0, &outline);
    return outline ? FontFormat::OtherOutline : FontFormat::Bitmap;
}

} // namespace

void EnumerateFonts(const std::string& family, const char* language,
                    const std::function<void(const std::string& family, FontFormat format)>& callback)
{
    FcConfig* config = FcConfigGetCurrent();
    if (config == nullptr) {
        return;
    }
    for (FcSetName setName : {FcSetSystem, FcSetApplication}) {
        FcFontSet* fonts = FcConfigGetFonts(config, setName);
        if (fonts == nullptr) {
            continue;
        }
        for (int i = 0; i < fonts->nfont; ++i) {
            FcPattern* candidate = fonts->fonts[i];
            const FcChar8* name = reportedFamily(candidate, family);
            if (name == nullptr || !supportsLanguage(candidate, language)) {
                continue;
            }
            callback(std::string(reinterpret_cast<const char*>(name)), formatOf(candidate));
        }
    }
}

} // namespace Discaro::Fonts
