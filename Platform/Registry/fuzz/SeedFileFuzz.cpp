// The seed-file reader against any text: it accepts or names a line, and
// every entry it accepts has the shape the store expects of its type.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "SeedFile.h"

using namespace Discaro::Registry;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<SeedEntry> entries;
    std::string error;
    if (!ParseSeedFile(in, entries, error)) {
        if (error.rfind("line ", 0) != 0) std::abort();
        return 0;
    }
    for (const SeedEntry& entry : entries) {
        if (entry.key.empty()) std::abort();
        if (entry.type == REG_DWORD) {
            if (entry.data.size() != 4) std::abort();
        } else if (entry.type == REG_SZ) {
            const std::size_t n = entry.data.size();
            if (n < 2 || n % 2 != 0 || entry.data[n - 1] != 0 || entry.data[n - 2] != 0) std::abort();
        } else {
            std::abort();
        }
    }
    return 0;
}
