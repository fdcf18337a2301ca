/*
 * Turns seed text into registry values and writes them to a store, in two separate steps.
 * ParseSeedFile reads line by line, splits at tabs and converts each value to the bytes the
 * registry holds, stopping at the first bad line. ApplySeed then passes those bytes on unchanged.
 * Both report failure through their return value and the error text, which is left as it was on
 * success.
 */
#include "SeedFile.h"

#include <cerrno>
#include <cstdlib>

#include "Base/Utf8.h"

namespace Discaro::Registry {

namespace {

// Empty fields are kept, so n tabs give n + 1 fields: "a", tab, tab, "b" yields "a", "" and "b".
// The field count check in ParseSeedFile relies on this.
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
        // getline removes only the newline, so a CRLF file would otherwise leave a carriage return
        // in the last field.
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
            // Each UTF-16 unit is stored low byte first: "A" (0x0041) becomes 41 00.
            for (char16_t c : text) {
                e.data.push_back(static_cast<std::uint8_t>(c & 0xFF));
                e.data.push_back(static_cast<std::uint8_t>(c >> 8));
            }
            // The terminating NUL is part of the data, so an empty text still gives two bytes.
            e.data.push_back(0);
            e.data.push_back(0);
        } else if (fields[2] == "REG_DWORD") {
            // Decimal, or hexadecimal after 0x, and nothing else: strtoull
            // alone would take a sign, leading white space, and a leading
            // zero as the start of an octal number ("010" as 8).
            const std::string& v = fields[3];
            // A bare "0x" is not taken as hexadecimal; it is then read as decimal, where the x
            // refuses it.
            const bool hex = v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X');
            const std::string digits = hex ? v.substr(2) : v;
            bool ok = !digits.empty() &&
                digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") == std::string::npos;
            unsigned long long n = 0;
            if (ok) {
                // strtoull reports overflow through errno and does not clear it on success, so an
                // old error must be reset first. The limit then refuses values such as 4294967296,
                // which fit 64 bits but not 32.
                errno = 0;
                n = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
                ok = errno == 0 && n <= 0xFFFFFFFFull;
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
        // Entries read before a bad line stay in the list, so callers must go by the return value.
        entries.push_back(std::move(e));
    }
    return true;
}

bool ApplySeed(const Store& store, const std::vector<SeedEntry>& entries, std::string& error)
{
    // Entries are written one at a time and the first failure ends the loop; nothing here takes
    // back those before it.
    for (const SeedEntry& e : entries) {
        if (!store.SetValue(e.key, e.name, e.type, e.data.data(), e.data.size())) {
            error = "cannot write to " + store.File();
            return false;
        }
    }
    return true;
}

} // namespace Discaro::Registry
