#include "FontCharsets.h"

#include <iterator>

namespace Discaro::Fonts {

namespace {

// JOHAB shares Korean with HANGUL; asked by the table below it would report
// every Korean family twice, so it stays out of the enumerated sets.
constexpr int kLanguageSets[] = {
    ANSI_CHARSET,       SHIFTJIS_CHARSET, HANGUL_CHARSET,  GB2312_CHARSET, CHINESEBIG5_CHARSET,
    GREEK_CHARSET,      TURKISH_CHARSET,  VIETNAMESE_CHARSET, HEBREW_CHARSET, ARABIC_CHARSET,
    BALTIC_CHARSET,     RUSSIAN_CHARSET,  THAI_CHARSET,    EASTEUROPE_CHARSET,
};

} // namespace

const char* LanguageOfCharSet(int charSet)
{
    switch (charSet) {
    case DEFAULT_CHARSET: return nullptr;
    case ANSI_CHARSET: return "en";
    case SHIFTJIS_CHARSET: return "ja";
    case HANGUL_CHARSET:
    case JOHAB_CHARSET: return "ko";
    case GB2312_CHARSET: return "zh-cn";
    case CHINESEBIG5_CHARSET: return "zh-tw";
    case GREEK_CHARSET: return "el";
    case TURKISH_CHARSET: return "tr";
    case VIETNAMESE_CHARSET: return "vi";
    case HEBREW_CHARSET: return "he";
    case ARABIC_CHARSET: return "ar";
    case BALTIC_CHARSET: return "lt";
    case RUSSIAN_CHARSET: return "ru";
    case THAI_CHARSET: return "th";
    case EASTEUROPE_CHARSET: return "pl";
    default: return "";
    }
}

LanguageCharSets CharSetsWithLanguage()
{
    return {kLanguageSets, std::size(kLanguageSets)};
}

} // namespace Discaro::Fonts
