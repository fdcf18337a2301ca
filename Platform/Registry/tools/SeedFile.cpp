#include "SeedFile.h"

#include <cerrno>
#include <cstdlib>

namespace Discaro::Registry {

namespace {

// Strict UTF-8 to UTF-16: the data file is ours, a bad byte is an error.
bool Utf8To16(const std::string& in, std::u16string& out)
{
    out.clear();
    for (std::size_t i = 0; i < in.size();) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        std::uint32_t cp;
        std::size_t n;
        if (c < 0x80) { cp = c; n = 1; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; n = 2; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; n = 3; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; n = 4; }
        else return false;
        if (i + n > in.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            const unsigned char d = static_cast<unsigned char>(in[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        static const std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return true;
}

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
        if (!Utf8To16(fields[0], e.key) || !Utf8To16(fields[1], e.name) || e.key.empty()) {
            error = where + "bad key or value name";
            return false;
        }
        if (fields[2] == "REG_SZ") {
            std::u16string text;
            if (!Utf8To16(fields[3], text)) {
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
            char* end = nullptr;
            errno = 0;
            const unsigned long long n = v.empty() || v[0] == '-' || v[0] == '+' || v[0] == ' '
                ? 0 : std::strtoull(v.c_str(), &end, 0);
            if (v.empty() || !end || *end != '\0' || errno != 0 || n > 0xFFFFFFFFull || v[0] == '-' || v[0] == '+' || v[0] == ' ') {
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
