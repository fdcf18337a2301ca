#pragma once
// The value texts of the project file and the tables between them and the
// model's numbers.
#include <cstdint>

#include "Utility/LString.h"

namespace Varnis::ProjectValues {

inline constexpr char16_t ON[] = u"on";
inline constexpr char16_t OFF[] = u"off";
inline constexpr char16_t TRUE_TEXT[] = u"true";
inline constexpr char16_t FALSE_TEXT[] = u"false";
inline constexpr char16_t USE_BGM_ON[] = u"ON";
inline constexpr char16_t USE_BGM_OFF[] = u"OFF";
inline constexpr char16_t NORMAL[] = u"normal";
inline constexpr char16_t WIDE[] = u"wide";
inline constexpr char16_t DEPENDENT_ON_FILE[] = u"dependent_on_file";
inline constexpr char16_t NTSC[] = u"ntsc";
inline constexpr char16_t PAL[] = u"pal";
inline constexpr char16_t NTSC_480[] = u"ntsc_480";
inline constexpr char16_t PAL_576[] = u"pal_576";
inline constexpr char16_t MPEG1[] = u"mpeg1";
inline constexpr char16_t MPEG2[] = u"mpeg2";
inline constexpr char16_t TOP[] = u"top";
inline constexpr char16_t CHAPTER[] = u"chapter";
inline constexpr char16_t STILL[] = u"still";
inline constexpr char16_t BY_BGM[] = u"by_bgm";
inline constexpr char16_t BY_TIME[] = u"by_time";
inline constexpr std::int32_t DEFAULT_PLAY_TIME = 5000;

// Language index to code: outside 0 to 8 "en"; code to index: unknown 1.
LString LanguageCode(int index);
int LanguageIndex(const LString& code);
// Quality index to text: outside 0 to 2 empty; text to index: unknown 0.
LString QualityName(int index);
int QualityIndex(const LString& name);
// Alignment flags to text (left, right, centre tested in this order; none
// empty); text to the one flag, 0 for an unknown text.
LString AlignName(std::uint32_t flags);
std::uint32_t AlignFlag(const LString& name);
// Leading white space, an optional sign and the leading digits; 0 when
// there are none.
std::int64_t LeadingInteger(const LString& text);
LString Decimal(std::int64_t value);

} // namespace Varnis::ProjectValues
