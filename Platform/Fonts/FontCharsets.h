#pragma once
// The character sets of the logical-font description and the language of
// the font configuration each stands for: the one table through which the
// font-family lists and the family enumeration ask about coverage.
#include <cstddef>

#ifndef DISCARO_WIN_CHARSETS_DEFINED
#define DISCARO_WIN_CHARSETS_DEFINED
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define SHIFTJIS_CHARSET 128
#define HANGUL_CHARSET 129
#define JOHAB_CHARSET 130
#define GB2312_CHARSET 134
#define CHINESEBIG5_CHARSET 136
#define GREEK_CHARSET 161
#define TURKISH_CHARSET 162
#define VIETNAMESE_CHARSET 163
#define HEBREW_CHARSET 177
#define ARABIC_CHARSET 178
#define BALTIC_CHARSET 186
#define RUSSIAN_CHARSET 204
#define THAI_CHARSET 222
#define EASTEUROPE_CHARSET 238
#endif

#ifndef DISCARO_WIN_FONTTYPES_DEFINED
#define DISCARO_WIN_FONTTYPES_DEFINED
#define RASTER_FONTTYPE 0x0001
#define DEVICE_FONTTYPE 0x0002
#define TRUETYPE_FONTTYPE 0x0004
#endif

namespace Discaro::Fonts {

// Null for DEFAULT_CHARSET (every font qualifies); "" for a set the font
// configuration cannot be asked about (SYMBOL_CHARSET among them).
const char* LanguageOfCharSet(int charSet);

// The character sets that stand for a language, in ascending order: those a
// family can be reported under when every set is asked for.
struct LanguageCharSets {
    const int* sets;
    std::size_t count;
};
LanguageCharSets CharSetsWithLanguage();

} // namespace Discaro::Fonts
