#pragma once
// The machine's installed fonts as the font configuration (fontconfig)
// lists them: the stand-in for the system's font-family enumeration.
#include <functional>
#include <string>

namespace Discaro::Fonts {

enum class FontFormat { TrueType, OtherOutline, Bitmap };

// Calls back once per font file and face of the configuration, in its own
// order (its folders as listed, the files of each in name order), for every
// font that has the family (any, when empty; compared without case) and
// supports the language (a fontconfig language tag such as "ja"; any, when
// null). The family passed on is the asked-for name as the font spells it,
// else the font's first family name, in UTF-8.
void EnumerateFonts(const std::string& family, const char* language,
                    const std::function<void(const std::string& family, FontFormat format)>& callback);

} // namespace Discaro::Fonts
