/*
 * Reads shortcuts from symbolic links and desktop entry files, and writes the text of desktop
 * entries. ReadShortcut takes a link's target directly; for an entry it gathers the keys, undoes
 * the value escapes, and then decodes the URL or splits the Exec line according to the type.
 * DesktopEntryText works the other way, quoting the program word first and escaping the whole
 * value last. The two layers must keep that order, because value escapes lie outside Exec quoting.
 */
#include "DesktopEntry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

namespace Discaro::Shell {

namespace {

std::string folderOf(const std::string& path)
{
    // "/x/y" gives "/x", "/x" gives "/", and a bare name gives ".".
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Exec= words: quoted words lose their quotes; field codes (%f, %U, ...)
// are dropped, "%%" is a percent sign.
std::vector<std::string> execWords(const std::string& exec)
{
    std::vector<std::string> words;
    std::string word;
    // inWord is kept apart from the word's text, so that "" in quotes still yields an empty
    // argument.
    bool inWord = false, quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size())
                word += exec[++i];
            else if (c == '"')
                quoted = false;
            else
                word += c;
        } else if (c == '"') {
            // A quote may open in the middle of a word: a"b c"d is the single word ab cd.
            quoted = inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else if (c == '%' && i + 1 < exec.size()) {
            if (exec[i + 1] == '%') word += '%';
            // A dropped field code does not start a word, so a lone %f leaves no empty argument
            // behind.
            inWord = inWord || exec[i + 1] == '%';
            ++i;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

std::string quoteWord(const std::string& word)
{
    // An empty word needs quotes as well, or it would vanish when the line is split.
    if (!word.empty() && word.find_first_of(" \t\"\\$`%") == std::string::npos) return word;
    std::string out = "\"";
    for (char c : word) {
        if (c == '"' || c == '\\' || c == '$' || c == '`') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}

// Values escape newline, tab and backslash.
std::string unescapeValue(const std::string& value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (value[i] == '\\' && i + 1 < value.size()) {
            char n = value[++i];
            // An unknown escape gives the character itself, which also turns a double backslash
            // into one.
            out += n == 'n' ? '\n' : n == 't' ? '\t' : n == 's' ? ' ' : n == 'r' ? '\r' : n;
        } else {
            out += value[i];
        }
    }
    return out;
}

// A raw newline would end the entry's line and let the rest read as another key. Backslashes are
// doubled so that a backslash followed by n in a path is not read back as a newline.
std::string escapeValue(const std::string& value)
{
    std::string out;
    for (char c : value) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::string PathFromFileUrl(const std::string& url)
{
    std::string rest;
    // The cut at 7, or at 16 with localhost, keeps the slash that begins the path. A plain
    // absolute path is returned undecoded.
    if (url.compare(0, 8, "file:///") == 0)
        rest = url.substr(7);
    else if (url.compare(0, 17, "file://localhost/") == 0)
        rest = url.substr(16);
    else if (!url.empty() && url[0] == '/')
        return url;
    else
        return "";
    std::string out;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // Both digits must be present and valid, otherwise the percent sign stays as it is. "%20"
        // gives 2 * 16 + 0 = 32, a space.
        if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
            out += char(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
            i += 2;
        } else {
            out += rest[i];
        }
    }
    return out;
}

std::string FileUrlFromPath(const std::string& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
            out += char(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool ReadShortcut(const std::string& path, Shortcut& shortcut)
{
    shortcut = Shortcut{};
    struct stat st;
    // lstat looks at the link itself; stat would follow it and the link would never be seen.
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
        // A size of 0 falls back to 255. The extra byte exposes truncation: readlink does not
        // report it, so a completely filled buffer is refused below.
        std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return false;
        std::string target(buffer.data(), static_cast<std::size_t>(n));
        // A relative target counts from the link's folder, not the current one: docs/a in
        // /home/u/link gives /home/u/docs/a. Whether the target exists is not checked.
        shortcut.target = target[0] == '/' ? target : folderOf(path) + "/" + target;
        return true;
    }
    // Folders, pipes and devices are refused before opening, as are files above 1,048,576 bytes.
    if (!S_ISREG(st.st_mode) || st.st_size > (1 << 20)) return false;
    std::ifstream in(path);
    std::string line, section, type, url, exec;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            section = line;
            continue;
        }
        // Other groups can carry keys of the same name, such as Exec, which must not replace
        // these.
        if (section != "[Desktop Entry]") continue;
        // The first equals sign splits the line, so a value may contain more of them.
        std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = line.substr(0, equals);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        std::size_t start = equals + 1;
        while (start < line.size() && line[start] == ' ') ++start;
        // Spaces are skipped before unescaping, so a leading space written as \s survives.
        const std::string value = unescapeValue(line.substr(start));
        if (key == "Type")
            type = value;
        else if (key == "URL")
            url = value;
        else if (key == "Exec")
            exec = value;
        else if (key == "Comment")
            shortcut.description = value;
        else if (key == "Icon")
            shortcut.icon = value;
        else if (key == "Path")
            shortcut.workingDirectory = value;
    }
    // Decided after the whole file is read, because Type may come after URL or Exec.
    if (type == "Link") {
        shortcut.target = PathFromFileUrl(url);
    } else if (type == "Application") {
        std::vector<std::string> words = execWords(exec);
        if (!words.empty()) {
            shortcut.application = true;
            shortcut.target = words[0];
            // Words are quoted again so their borders survive in one string: app "a b" %f c gives
            // the target app and the arguments "a b" c.
            for (std::size_t i = 1; i < words.size(); ++i)
                shortcut.arguments += (i > 1 ? " " : "") + quoteWord(words[i]);
        }
    }
    // False can leave other fields filled, for example the description of a link with a web
    // address.
    return !shortcut.target.empty();
}

std::string DesktopEntryText(const Shortcut& shortcut)
{
    std::ostringstream out;
    std::string name = shortcut.target;
    std::size_t slash = name.find_last_of('/');
    // A target ending in a slash has no last part and keeps its full path as the name.
    if (slash != std::string::npos && slash + 1 < name.size()) name = name.substr(slash + 1);
    out << "[Desktop Entry]\n";
    out << "Version=1.0\n";
    out << "Name=" << escapeValue(name) << "\n";
    if (shortcut.application) {
        out << "Type=Application\n";
        out << "Exec=" << escapeValue(quoteWord(shortcut.target));
        // The arguments are already in Exec syntax; quoting them again would fuse them into one
        // word.
        if (!shortcut.arguments.empty()) out << " " << escapeValue(shortcut.arguments);
        out << "\n";
    } else {
        out << "Type=Link\n";
        out << "URL=" << escapeValue(FileUrlFromPath(shortcut.target)) << "\n";
    }
    if (!shortcut.description.empty()) out << "Comment=" << escapeValue(shortcut.description) << "\n";
    if (!shortcut.icon.empty()) out << "Icon=" << escapeValue(shortcut.icon) << "\n";
    if (!shortcut.workingDirectory.empty()) out << "Path=" << escapeValue(shortcut.workingDirectory) << "\n";
    return out.str();
}

} // namespace Discaro::Shell
