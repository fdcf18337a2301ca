#include "SeedFile.h"

#include <cerrno>
#include <cstdlib>

#include "Base/Utf8.h"

namespace Discaro::Registry {

namespace {

std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return fields;
}

} // namespace

bool ParseSeedFile(std::istream& in, std::vector<SeedEntry>& entries, std::string& error)
{
    entries.clear();
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const std::string where = "line " + std::to_string(number) + ": ";
        const auto fields = SplitTabs(line);
        if (fields.size() != 4) {
            error = where + "expected 4 tab-separated fields";
            return false;
        }
        SeedEntry e;
        // The data file is ours: text that is not UTF-8 is refused, not carried.
        if (!Text::DecodeUtf8(fields[0], e.key) || !Text::DecodeUtf8(fields[1], e.name) || e.key.empty()) {
            error = where + "bad key or value name";
            return false;
        }
        if (fields[2] == "REG_SZ") {
            std::u16string text;
            if (!Text::DecodeUtf8(fields[3], text)) {
                error = where + "value is not UTF-8";
                return false;
            }
            e.type = REG_SZ;
            for (char16_t c : text) {
                e.data.push_back(static_cast<std::uint8_t>(c & 0xFF));
                e.data.push_back(static_cast<std::uint8_t>(c >> 8));
            }
            e.data.push_back(0);
            e.data.push_back(0);
        } else if (fields[2] == "REG_DWORD") {
            const std::string& v = fields[3];
            // strtoull would take a sign or leading blanks; the file has none.
            bool ok = !v.empty() && v[0] != '-' && v[0] != '+' && v[0] != ' ';
            unsigned long long n = 0;
            if (ok) {
                char* end = nullptr;
                errno = 0;
                n = std::strtoull(v.c_str(), &end, 0);
                ok = *end == '\0' && errno == 0 && n <= 0xFFFFFFFFull;
            }
            if (!ok) {
                error = where + "bad REG_DWORD number";
                return false;
            }
            e.type = REG_DWORD;
            for (int k = 0; k < 4; ++k) e.data.push_back(static_cast<std::uint8_t>((n >> (8 * k)) & 0xFF));
        } else {
            error = where + "type must be REG_SZ or REG_DWORD";
            return false;
        }
        entries.push_back(std::move(e));
    }
    return true;
}

bool ApplySeed(const Store& store, const std::vector<SeedEntry>& entries, std::string& error)
{
    for (const SeedEntry& e : entries) {
        if (!store.SetValue(e.key, e.name, e.type, e.data.data(), e.data.size())) {
            error = "cannot write to " + store.File();
            return false;
        }
    }
    return true;
}

} // namespace Discaro::Registry
