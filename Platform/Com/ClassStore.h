#pragma once
// Private: the class table's view of the settings store. Reads go to the
// user hive first, then the machine hive.
#include <optional>
#include <string>
#include <string_view>

#include "Registry/Registry.h"

namespace Discaro::Com::Detail {

inline constexpr std::u16string_view CLASSES_ROOT = u"Software\\Classes";

// REG_SZ text of value name under key (UTF-16LE, the terminator dropped).
std::optional<std::u16string> ReadText(const Registry::Store& store, std::u16string_view key, std::u16string_view name);
// The same, user hive first, then the machine hive.
std::optional<std::u16string> ReadClassText(std::u16string_view key, std::u16string_view name);
bool WriteText(const Registry::Store& store, std::u16string_view key, std::u16string_view name,
               std::u16string_view text);

} // namespace Discaro::Com::Detail
