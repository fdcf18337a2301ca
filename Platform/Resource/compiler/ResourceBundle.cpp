#include "ResourceBundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "Base/UniqueFd.h"

namespace Discaro::Resource {

namespace {

bool isNumber(const std::string& s)
{
    if (s.empty() || s.size() > 5) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return std::stoul(s) <= 0xFFFF;
}

std::string cQuote(const std::string& bytes)
{
    std::string out = "\"";
    char tmp[8];
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x7F && c != '?') {
            out += char(c);
        } else {
            std::snprintf(tmp, sizeof tmp, "\\%03o", c);
            out += tmp;
        }
    }
    return out + "\"";
}

std::string idExpr(const std::string& s)
{
    if (isNumber(s)) return "MAKEINTRESOURCEA(" + s + ")";
    return cQuote(s);
}

std::string typeExpr(const std::string& s)
{
    if (s == "BITMAP") return "RT_BITMAP";
    if (s == "RCDATA") return "RT_RCDATA";
    return idExpr(s);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A file named by a bundle line: a relative path without "..", leading
// (after links are resolved) to a regular file inside the bundle's folder.
// Opened without waiting, so that a pipe cannot hold the build. Empty when
// it is fine, else what is wrong.
std::string readBundleFile(const std::string& folder, const std::string& path, std::string& bytes)
{
    if (path.empty() || path[0] == '/') return "file path must be relative to the bundle: " + path;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..") return "file path must stay inside the bundle's folder: " + path;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    const std::string base = folder.empty() ? std::string(".") : folder;
    char resolvedFolder[PATH_MAX];
    char resolvedFile[PATH_MAX];
    const std::string full = (folder.empty() ? std::string() : folder) + path;
    if (!::realpath(base.c_str(), resolvedFolder) || !::realpath(full.c_str(), resolvedFile)) {
        return "cannot read " + path;
    }
    std::string inside = resolvedFolder;
    if (inside.back() != '/') inside += '/';
    if (std::string(resolvedFile).compare(0, inside.size(), inside) != 0) {
        return "file path must stay inside the bundle's folder: " + path;
    }
    UniqueFd fd(::open(resolvedFile, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0) return "cannot read " + path;
    if (!S_ISREG(st.st_mode)) return "not a regular file: " + path;
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) return "cannot read " + path;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return std::string();
}

} // namespace

bool ParseBundle(std::istream& in, const std::string& bundleName, const std::string& folder, Bundle& bundle,
                 std::string& error)
{
    std::string line;
    int n = 0;
    const auto fail = [&](const std::string& what) {
        error = bundleName + ":" + std::to_string(n) + ": " + what;
        return false;
    };
    while (std::getline(in, line)) {
        ++n;
        std::size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] == '#') continue;
        std::istringstream words(line.substr(start));
        std::string kind;
        words >> kind;
        if (kind == "module") {
            words >> bundle.module;
            if (bundle.module.empty()) return fail("module needs a name");
        } else if (kind == "string") {
            std::string id;
            words >> id;
            if (!isNumber(id)) return fail("string id must be a number up to 65535");
            std::size_t q = line.find('"');
            std::size_t end = line.find_last_of('"');
            if (q == std::string::npos || end == q) return fail("string text must be quoted");
            std::string text;
            for (std::size_t i = q + 1; i < end; ++i) {
                char c = line[i];
                if (c != '\\') {
                    text += c;
                    continue;
                }
                if (++i >= end) return fail("dangling escape");
                switch (line[i]) {
                case 'n': text += '\n'; break;
                case 'r': text += '\r'; break;
                case 't': text += '\t'; break;
                case '\\': text += '\\'; break;
                case '"': text += '"'; break;
                case 'x': {
                    // Exactly two hexadecimal digits: no sign, no blank.
                    const int high = i + 2 < end ? hexDigit(line[i + 1]) : -1;
                    const int low = i + 2 < end ? hexDigit(line[i + 2]) : -1;
                    if (high < 0 || low < 0) return fail("\\x needs two hexadecimal digits");
                    text += char(high * 16 + low);
                    i += 2;
                    break;
                }
                default: return fail("unknown escape");
                }
            }
            const unsigned number = static_cast<unsigned>(std::stoul(id));
            for (const auto& s : bundle.strings)
                if (s.first == number) return fail("string id " + id + " given twice");
            bundle.strings.emplace_back(number, text);
        } else if (kind == "file") {
            Bundle::File f;
            std::string path;
            words >> f.type >> f.name >> path;
            if (path.empty()) return fail("file needs a type, a name and a path");
            const std::string wrong = readBundleFile(folder, path, f.bytes);
            if (!wrong.empty()) return fail(wrong);
            bundle.files.push_back(std::move(f));
        } else {
            return fail("unknown line kind " + kind);
        }
    }
    return true;
}

std::string EmitSource(const Bundle& bundle, const std::string& bundleName, const std::string& symbol, bool main)
{
    std::ostringstream out;
    out << "// Written by discaro-rc from " << bundleName << "; do not edit.\n"
        << "#include \"Resource/Resource.h\"\n\nnamespace {\n";
    out << "const ResourceString strings[] = {\n";
    for (const auto& s : bundle.strings) out << "    {" << s.first << "u, " << cQuote(s.second) << "},\n";
    out << "    {0u, nullptr}};\n";
    for (std::size_t i = 0; i < bundle.files.size(); ++i) {
        out << "const unsigned char bytes" << i << "[] = {";
        for (std::size_t k = 0; k < bundle.files[i].bytes.size(); ++k)
            out << (k % 16 ? "" : "\n    ") << unsigned(static_cast<unsigned char>(bundle.files[i].bytes[k])) << ",";
        out << "0};\n";
    }
    out << "const ResourceData data[] = {\n";
    for (std::size_t i = 0; i < bundle.files.size(); ++i)
        out << "    {" << typeExpr(bundle.files[i].type) << ", " << idExpr(bundle.files[i].name) << ", bytes" << i
            << ", " << bundle.files[i].bytes.size() << "u},\n";
    out << "    {nullptr, nullptr, nullptr, 0u}};\n";
    out << "const ResourceTable table = {" << (bundle.module.empty() ? "nullptr" : cQuote(bundle.module))
        << ", strings, " << bundle.strings.size() << ", data, " << bundle.files.size() << "};\n";
    out << "struct Registration {\n"
        << "    HMODULE handle = RegisterResourceModule(&table, " << (main ? "true" : "false") << ");\n"
        << "    ~Registration() { UnregisterResourceModule(handle); }\n"
        << "};\n"
        << "Registration& registration()\n{\n    static Registration r;\n    return r;\n}\n"
        << "[[maybe_unused]] const HMODULE atLoad = registration().handle;\n"
        << "} // namespace\n\n"
        << "__attribute__((visibility(\"hidden\"))) HMODULE " << symbol
        << "()\n{\n    return registration().handle;\n}\n";
    return out.str();
}

} // namespace Discaro::Resource
