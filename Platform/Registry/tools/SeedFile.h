#pragma once
// The installation's values for the machine hive, kept in the repository as a
// tab-separated file: key path, value name, type (REG_SZ or REG_DWORD) and
// the value (text, or a decimal or 0x-hexadecimal number). Lines starting
// with '#' and empty lines are skipped.
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "Registry/Registry.h"

namespace Discaro::Registry {

struct SeedEntry {
    std::u16string key;
    std::u16string name;
    std::uint32_t type = REG_NONE;
    std::vector<std::uint8_t> data;
};

// False with error naming the line when a line is malformed.
bool ParseSeedFile(std::istream& in, std::vector<SeedEntry>& entries, std::string& error);

// Writes every entry; writing the same file twice gives the same store.
bool ApplySeed(const Store& store, const std::vector<SeedEntry>& entries, std::string& error);

} // namespace Discaro::Registry
