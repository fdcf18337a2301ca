#include "TapewellSettings.h"

#include "Utility/LRegistry.h"

namespace Tapewell {

std::optional<std::uint32_t> ReadSetting(const char16_t* key, const char16_t* name)
{
    try {
        Varnis::LRegistry registry{Varnis::LString(key)};
        std::uint32_t value = 0;
        if (registry.Load(Varnis::LString(name), value)) return value;
    } catch (...) {
        // A key that cannot be opened is a setting left at its default.
    }
    return std::nullopt;
}

std::uint32_t NoRecordDuration()
{
    return ReadSetting(kSettingsKey, u"NoRecordDuration").value_or(10000);
}

std::uint32_t MaxRecordingMinutes()
{
    const auto minutes = ReadSetting(kGeneralKey, u"MaxRecordingTime");
    return minutes ? *minutes + 5 : 0;
}

} // namespace Tapewell
