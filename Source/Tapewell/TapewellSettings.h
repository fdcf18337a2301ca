#pragma once
// The capture package's settings, read each time they matter.
#include <cstdint>
#include <optional>

namespace Tapewell {

// "Software\Tervane\Discaro\1.3\Tapewell" and the suite's General key.
inline constexpr char16_t kSettingsKey[] = u"Tervane\\Discaro\\1.3\\Tapewell";
inline constexpr char16_t kGeneralKey[] = u"Tervane\\Discaro\\1.3\\General";

// A DWORD value, or none when the key or the value is missing.
std::optional<std::uint32_t> ReadSetting(const char16_t* key, const char16_t* name);

// The blank stretch that ends an automatic capture, in ms (10000 when unset).
std::uint32_t NoRecordDuration();
// The limit of a capture in minutes: the "MaxRecordingTime" value plus 5,
// or 0 (no limit) when the value is missing.
std::uint32_t MaxRecordingMinutes();

} // namespace Tapewell
