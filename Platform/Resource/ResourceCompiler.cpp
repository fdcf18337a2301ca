// Turns a resource bundle (text file in the repository) into a C++ source
// holding the module's tables and their registration.
//
// Bundle lines:
//   # comment
//   module <name>
//   string <id> "<text>"           escapes: \\ \" \n \r \t \xHH
//   file <type> <name> <path>      type: BITMAP, RCDATA, a number or a word;
//                                  name: a number or a word; path relative
//                                  to the bundle
// Usage: discaro-rc <bundle> <output.cpp> <symbol> <main:0|1>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& where, int line, const std::string& what)
{
    std::cerr << where << ":" << line << ": " << what << "\n";
    std::exit(1);
}

bool isNumber(const std::string& s)
{
    if (s.empty() || s.size() > 5)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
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
    if (isNumber(s))
        return "MAKEINTRESOURCEA(" + s + ")";
    return cQuote(s);
}

std::string typeExpr(const std::string& s)
{
    if (s == "BITMAP")
        return "RT_BITMAP";
    if (s == "RCDATA")
        return "RT_RCDATA";
    return idExpr(s);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: discaro-rc <bundle> <output.cpp> <symbol> <main:0|1>\n";
        return 2;
    }
    std::string bundle = argv[1];
    std::string dir = bundle.substr(0, bundle.find_last_of('/') + 1);
    std::ifstream in(bundle);
    if (!in)
        fail(bundle, 0, "cannot open");
    std::string module;
    std::vector<std::pair<unsigned, std::string>> strings;
    struct File {
        std::string type, name, bytes;
    };
    std::vector<File> files;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        std::size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] == '#')
            continue;
        std::istringstream words(line.substr(start));
        std::string kind;
        words >> kind;
        if (kind == "module") {
            words >> module;
        } else if (kind == "string") {
            std::string id;
            words >> id;
            if (!isNumber(id))
                fail(bundle, n, "string id must be a number up to 65535");
            std::size_t q = line.find('"');
            std::size_t end = line.find_last_of('"');
            if (q == std::string::npos || end == q)
                fail(bundle, n, "string text must be quoted");
            std::string text;
            for (std::size_t i = q + 1; i < end; ++i) {
                char c = line[i];
                if (c != '\\') {
                    text += c;
                    continue;
                }
                if (++i >= end)
                    fail(bundle, n, "dangling escape");
                switch (line[i]) {
                case 'n': text += '\n'; break;
                case 'r': text += '\r'; break;
                case 't': text += '\t'; break;
                case '\\': text += '\\'; break;
                case '"': text += '"'; break;
                case 'x':
                    if (i + 2 >= end)
                        fail(bundle, n, "\\x needs two hexadecimal digits");
                    text += char(std::stoi(line.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                    break;
                default: fail(bundle, n, "unknown escape");
                }
            }
            for (const auto& s : strings)
                if (s.first == std::stoul(id))
                    fail(bundle, n, "string id " + id + " given twice");
            strings.emplace_back(std::stoul(id), text);
        } else if (kind == "file") {
            File f;
            std::string path;
            words >> f.type >> f.name >> path;
            if (path.empty())
                fail(bundle, n, "file needs a type, a name and a path");
            std::ifstream data(dir + path, std::ios::binary);
            if (!data)
                fail(bundle, n, "cannot read " + path);
            std::ostringstream all;
            all << data.rdbuf();
            f.bytes = all.str();
            files.push_back(f);
        } else {
            fail(bundle, n, "unknown line kind " + kind);
        }
    }

    std::ostringstream out;
    out << "// Written by discaro-rc from " << bundle << "; do not edit.\n"
        << "#include \"Resource/Resource.h\"\n\nnamespace {\n";
    out << "const ResourceString strings[] = {\n";
    for (const auto& s : strings)
        out << "    {" << s.first << "u, " << cQuote(s.second) << "},\n";
    out << "    {0u, nullptr}};\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        out << "const unsigned char bytes" << i << "[] = {";
        for (std::size_t k = 0; k < files[i].bytes.size(); ++k)
            out << (k % 16 ? "" : "\n    ") << unsigned(static_cast<unsigned char>(files[i].bytes[k]))
                << ",";
        out << "0};\n";
    }
    out << "const ResourceData data[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i)
        out << "    {" << typeExpr(files[i].type) << ", " << idExpr(files[i].name) << ", bytes" << i
            << ", " << files[i].bytes.size() << "u},\n";
    out << "    {nullptr, nullptr, nullptr, 0u}};\n";
    out << "const ResourceTable table = {" << (module.empty() ? "nullptr" : cQuote(module))
        << ", strings, " << strings.size() << ", data, " << files.size() << "};\n";
    out << "struct Registration {\n"
        << "    HMODULE handle = RegisterResourceModule(&table, " << (argv[4][0] == '1' ? "true" : "false")
        << ");\n"
        << "    ~Registration() { UnregisterResourceModule(handle); }\n"
        << "};\n"
        << "Registration& registration()\n{\n    static Registration r;\n    return r;\n}\n"
        << "[[maybe_unused]] const HMODULE atLoad = registration().handle;\n"
        << "} // namespace\n\n"
        << "__attribute__((visibility(\"hidden\"))) HMODULE " << argv[3]
        << "()\n{\n    return registration().handle;\n}\n";
    std::string text = out.str();
    // Leave an unchanged output alone so that nothing rebuilds needlessly.
    std::ifstream old(argv[2], std::ios::binary);
    std::ostringstream oldText;
    if (old)
        oldText << old.rdbuf();
    if (!old || oldText.str() != text) {
        std::ofstream o(argv[2], std::ios::binary);
        o << text;
        if (!o)
            fail(argv[2], 0, "cannot write");
    }
    return 0;
}
