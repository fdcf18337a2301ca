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
#include "Base/Utf8.h"
#include "Resource/ResourceRecords.h"

namespace Discaro::Resource {

namespace {

bool isNumber(const std::string& s)
{
    if (s.empty() || s.size() > 5) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return std::stoul(s) <= 0xFFFF;
}

// A bitmap may be named instead of numbered (found by LoadBitmapW(name),
// case-insensitively): a letter or '_', then letters, digits and '_'.
bool isResourceName(const std::string& s)
{
    if (s.empty() || s.size() > 64 || (s[0] >= '0' && s[0] <= '9')) return false;
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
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


// The text between from and to with its escapes (\\ \" \n \r \t \xHH)
// decoded; empty when fine, else what is wrong.
std::string decodeEscapes(const std::string& line, std::size_t from, std::size_t end, std::string& text)
{
    for (std::size_t i = from; i < end; ++i) {
        char c = line[i];
        if (c != '\\') {
            text += c;
            continue;
        }
        if (++i >= end) return "dangling escape";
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
            if (high < 0 || low < 0) return "\\x needs two hexadecimal digits";
            text += char(high * 16 + low);
            i += 2;
            break;
        }
        default: return "unknown escape";
        }
    }
    return std::string();
}

struct Token {
    std::string text;
    bool quoted = false;
};

// Words and quoted texts of a line (after its kind); a '#' outside quotes
// starts a comment.
std::string splitTokens(const std::string& line, std::vector<Token>& out)
{
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            std::size_t j = i + 1;
            while (j < line.size() && line[j] != '"') j += line[j] == '\\' ? 2 : 1;
            if (j >= line.size()) return "unterminated quoted text";
            Token t;
            t.quoted = true;
            const std::string wrong = decodeEscapes(line, i + 1, j, t.text);
            if (!wrong.empty()) return wrong;
            out.push_back(std::move(t));
            i = j + 1;
        } else {
            std::size_t j = i;
            while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r' && line[j] != '"') ++j;
            out.push_back(Token{line.substr(i, j - i), false});
            i = j;
        }
    }
    return std::string();
}

// A signed decimal number within int range.
bool parseInt(const Token& t, int& v)
{
    if (t.quoted || t.text.empty() || t.text.size() > 11) return false;
    std::size_t i = t.text[0] == '-' ? 1 : 0;
    if (i == t.text.size()) return false;
    for (std::size_t k = i; k < t.text.size(); ++k)
        if (t.text[k] < '0' || t.text[k] > '9') return false;
    const long long n = std::stoll(t.text);
    if (n < INT_MIN || n > INT_MAX) return false;
    v = static_cast<int>(n);
    return true;
}

// Decimal or 0x hexadecimal, up to 32 bits.
bool parseUnsigned(const std::string& s, std::uint32_t& v)
{
    if (s.empty() || s.size() > 10) return false;
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    unsigned long long n = 0;
    for (std::size_t k = hex ? 2 : 0; k < s.size(); ++k) {
        const int d = hex ? hexDigit(s[k]) : (s[k] >= '0' && s[k] <= '9' ? s[k] - '0' : -1);
        if (d < 0) return false;
        n = n * (hex ? 16 : 10) + static_cast<unsigned>(d);
    }
    if (n > 0xFFFFFFFFull) return false;
    v = static_cast<std::uint32_t>(n);
    return true;
}

struct NamedValue {
    const char* name;
    std::uint32_t value;
};

// Window, dialog and control styles by their Win32 names.
constexpr NamedValue kStyles[] = {
    {"WS_OVERLAPPED", 0x00000000},  {"WS_POPUP", 0x80000000},      {"WS_CHILD", 0x40000000},
    {"WS_MINIMIZE", 0x20000000},    {"WS_VISIBLE", 0x10000000},    {"WS_DISABLED", 0x08000000},
    {"WS_CLIPSIBLINGS", 0x04000000}, {"WS_CLIPCHILDREN", 0x02000000}, {"WS_MAXIMIZE", 0x01000000},
    {"WS_CAPTION", 0x00C00000},     {"WS_BORDER", 0x00800000},     {"WS_DLGFRAME", 0x00400000},
    {"WS_VSCROLL", 0x00200000},     {"WS_HSCROLL", 0x00100000},    {"WS_SYSMENU", 0x00080000},
    {"WS_THICKFRAME", 0x00040000},  {"WS_GROUP", 0x00020000},      {"WS_TABSTOP", 0x00010000},
    {"WS_MINIMIZEBOX", 0x00020000}, {"WS_MAXIMIZEBOX", 0x00010000},
    {"DS_SETFONT", 0x40},           {"DS_MODALFRAME", 0x80},       {"DS_SETFOREGROUND", 0x200},
    {"DS_3DLOOK", 0x4},             {"DS_FIXEDSYS", 0x8},          {"DS_CONTROL", 0x400},
    {"DS_CENTER", 0x800},           {"DS_SHELLFONT", 0x48},
    {"BS_PUSHBUTTON", 0x0},         {"BS_DEFPUSHBUTTON", 0x1},     {"BS_CHECKBOX", 0x2},
    {"BS_AUTOCHECKBOX", 0x3},       {"BS_RADIOBUTTON", 0x4},       {"BS_3STATE", 0x5},
    {"BS_AUTO3STATE", 0x6},         {"BS_GROUPBOX", 0x7},          {"BS_AUTORADIOBUTTON", 0x9},
    {"BS_OWNERDRAW", 0xB},          {"BS_LEFTTEXT", 0x20},         {"BS_ICON", 0x40},
    {"BS_BITMAP", 0x80},            {"BS_LEFT", 0x100},            {"BS_RIGHT", 0x200},
    {"BS_CENTER", 0x300},           {"BS_MULTILINE", 0x2000},
    {"ES_LEFT", 0x0},               {"ES_CENTER", 0x1},            {"ES_RIGHT", 0x2},
    {"ES_MULTILINE", 0x4},          {"ES_UPPERCASE", 0x8},         {"ES_LOWERCASE", 0x10},
    {"ES_PASSWORD", 0x20},          {"ES_AUTOVSCROLL", 0x40},      {"ES_AUTOHSCROLL", 0x80},
    {"ES_NOHIDESEL", 0x100},        {"ES_READONLY", 0x800},        {"ES_WANTRETURN", 0x1000},
    {"ES_NUMBER", 0x2000},
    {"SS_LEFT", 0x0},               {"SS_CENTER", 0x1},            {"SS_RIGHT", 0x2},
    {"SS_ICON", 0x3},               {"SS_BLACKRECT", 0x4},         {"SS_GRAYRECT", 0x5},
    {"SS_WHITERECT", 0x6},          {"SS_BLACKFRAME", 0x7},        {"SS_ETCHEDHORZ", 0x10},
    {"SS_ETCHEDVERT", 0x11},        {"SS_ETCHEDFRAME", 0x12},      {"SS_OWNERDRAW", 0xD},
    {"SS_BITMAP", 0xE},             {"SS_LEFTNOWORDWRAP", 0xC},    {"SS_NOPREFIX", 0x80},
    {"SS_NOTIFY", 0x100},           {"SS_CENTERIMAGE", 0x200},     {"SS_SUNKEN", 0x1000},
    {"SS_ENDELLIPSIS", 0x4000},
    {"LBS_NOTIFY", 0x1},            {"LBS_SORT", 0x2},             {"LBS_NOINTEGRALHEIGHT", 0x100},
    {"LBS_OWNERDRAWFIXED", 0x10},   {"LBS_HASSTRINGS", 0x40},      {"LBS_EXTENDEDSEL", 0x800},
    {"CBS_SIMPLE", 0x1},            {"CBS_DROPDOWN", 0x2},         {"CBS_DROPDOWNLIST", 0x3},
    {"CBS_AUTOHSCROLL", 0x40},      {"CBS_SORT", 0x100},           {"CBS_HASSTRINGS", 0x200},
    {"CBS_OWNERDRAWFIXED", 0x10},
    {"WS_EX_DLGMODALFRAME", 0x1},   {"WS_EX_NOPARENTNOTIFY", 0x4}, {"WS_EX_TOPMOST", 0x8},
    {"WS_EX_ACCEPTFILES", 0x10},    {"WS_EX_TRANSPARENT", 0x20},   {"WS_EX_TOOLWINDOW", 0x80},
    {"WS_EX_WINDOWEDGE", 0x100},    {"WS_EX_CLIENTEDGE", 0x200},   {"WS_EX_CONTEXTHELP", 0x400},
    {"WS_EX_STATICEDGE", 0x20000},  {"WS_EX_CONTROLPARENT", 0x10000}, {"WS_EX_APPWINDOW", 0x40000},
};

// Calls part for each '|'-joined part of a word; false when one is refused.
template <typename Part>
bool eachPart(const Token& t, Part part)
{
    if (t.quoted) return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = t.text.find('|', start);
        if (!part(t.text.substr(start, bar == std::string::npos ? std::string::npos : bar - start))) return false;
        if (bar == std::string::npos) return true;
        start = bar + 1;
    }
}

// Names (joined by '|') or a number.
bool parseStyle(const Token& t, std::uint32_t& v)
{
    v = 0;
    return eachPart(t, [&](const std::string& part) {
        std::uint32_t one = 0;
        bool known = parseUnsigned(part, one);
        for (const NamedValue& n : kStyles)
            if (!known && part == n.name) {
                one = n.value;
                known = true;
            }
        v |= one;
        return known;
    });
}

// Virtual keys: VK_ names, a letter or digit, or a number.
constexpr NamedValue kKeys[] = {
    {"VK_BACK", 0x08},   {"VK_TAB", 0x09},    {"VK_RETURN", 0x0D}, {"VK_ESCAPE", 0x1B}, {"VK_SPACE", 0x20},
    {"VK_PRIOR", 0x21},  {"VK_NEXT", 0x22},   {"VK_END", 0x23},    {"VK_HOME", 0x24},   {"VK_LEFT", 0x25},
    {"VK_UP", 0x26},     {"VK_RIGHT", 0x27},  {"VK_DOWN", 0x28},   {"VK_INSERT", 0x2D}, {"VK_DELETE", 0x2E},
    {"VK_F1", 0x70},     {"VK_F2", 0x71},     {"VK_F3", 0x72},     {"VK_F4", 0x73},     {"VK_F5", 0x74},
    {"VK_F6", 0x75},     {"VK_F7", 0x76},     {"VK_F8", 0x77},     {"VK_F9", 0x78},     {"VK_F10", 0x79},
    {"VK_F11", 0x7A},    {"VK_F12", 0x7B},    {"VK_ADD", 0x6B},    {"VK_SUBTRACT", 0x6D},
};

bool parseKey(const Token& t, std::uint16_t& key)
{
    if (t.quoted) return false;
    if (t.text.size() == 1 && std::isalnum(static_cast<unsigned char>(t.text[0]))) {
        key = static_cast<std::uint16_t>(std::toupper(static_cast<unsigned char>(t.text[0])));
        return true;
    }
    for (const NamedValue& n : kKeys)
        if (t.text == n.name) {
            key = static_cast<std::uint16_t>(n.value);
            return true;
        }
    std::uint32_t v = 0;
    if (!parseUnsigned(t.text, v) || v == 0 || v > 0xFE) return false;
    key = static_cast<std::uint16_t>(v);
    return true;
}

// NONE, or SHIFT, CONTROL, ALT joined by '|'.
bool parseModifiers(const Token& t, std::uint8_t& flags)
{
    flags = 0x01; // FVIRTKEY
    if (!t.quoted && t.text == "NONE") return true;
    return eachPart(t, [&](const std::string& part) {
        const std::uint8_t bit = part == "SHIFT" ? 0x04 : part == "CONTROL" ? 0x08 : part == "ALT" ? 0x10 : 0;
        flags |= bit;
        return bit != 0;
    });
}

// A BMP file the drawing layer reads: a DIB of
// 1, 4, 8, 16, 24 or 32 bits, uncompressed, with a BITMAPINFOHEADER and every
// row present.
// Empty when fine, else what is wrong.
std::string checkBmp(const std::string& bytes)
{
    auto u16 = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]) |
                                     (static_cast<unsigned char>(bytes[at + 1]) << 8));
    };
    auto u32 = [&](std::size_t at) { return u16(at) | (u16(at + 2) << 16); };
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return "not a BMP file";
    const unsigned headerSize = u32(14);
    if (headerSize != 40) return "unsupported BMP (only BITMAPINFOHEADER)";
    const int width = static_cast<int>(u32(18)), height = static_cast<int>(u32(22));
    const unsigned bpp = u16(28), compression = u32(30), used = u32(46), offset = u32(10);
    if (width <= 0 || height == 0 || width > 16384 || height > 16384 || height < -16384) return "unsupported BMP size";
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return "unsupported BMP depth";
    if (compression != 0) return "unsupported BMP compression";
    const std::size_t colours = bpp <= 8 ? (used ? used : (1u << bpp)) : 0;
    if (bpp <= 8 && colours > (1u << bpp)) return "unsupported BMP colour table";
    const std::size_t stride = ((static_cast<std::size_t>(width) * bpp + 31) / 32) * 4;
    const std::size_t rows = static_cast<std::size_t>(height < 0 ? -height : height);
    const std::size_t table = 14 + 40 + colours * 4;
    if (offset < table || offset > bytes.size() || (bytes.size() - offset) / stride < rows) return "truncated BMP";
    return std::string();
}

} // namespace

namespace {

constexpr int kMaxIncludeDepth = 8;

bool parseLines(std::istream& in, const std::string& bundleName, const std::string& folder, Bundle& bundle,
                std::string& error, const std::vector<std::string>& searchFolders, int depth);

// An included bundle file: its path checked as a `file` line's is, in the
// including file's folder first, then in each search folder.
bool parseInclude(const std::string& path, const std::string& folder, Bundle& bundle, std::string& error,
                  const std::vector<std::string>& searchFolders, int depth, std::string& wrong)
{
    std::vector<std::string> places{folder};
    places.insert(places.end(), searchFolders.begin(), searchFolders.end());
    std::string bytes, found;
    bool haveIt = false;
    for (const std::string& place : places) {
        std::string refused = readBundleFile(place, path, bytes);
        if (refused.empty()) {
            found = place;
            haveIt = true;
            break;
        }
        // A path that leaves its folder is refused, not looked for further.
        if (refused.find("must") != std::string::npos || refused.find("not a regular") != std::string::npos) {
            wrong = refused;
            return false;
        }
    }
    if (!haveIt) {
        wrong = "cannot find included " + path;
        return false;
    }
    const std::string name = found + path;
    const std::string includedFolder = name.substr(0, name.find_last_of('/') + 1);
    std::istringstream included(bytes);
    return parseLines(included, name, includedFolder, bundle, error, searchFolders, depth + 1);
}

bool parseLines(std::istream& in, const std::string& bundleName, const std::string& folder, Bundle& bundle,
                std::string& error, const std::vector<std::string>& searchFolders, int depth)
{
    std::string line;
    int n = 0;
    const auto fail = [&](const std::string& what) {
        error = bundleName + ":" + std::to_string(n) + ": " + what;
        return false;
    };
    // The block being read: a dialog's controls, a menu's popups (a stack of
    // the item lists being filled) or an accelerator table.
    enum class Block { None, Dialog, Menu, Accelerators } block = Block::None;
    std::string blockId;
    int blockLine = 0;
    DialogTemplate dialog;
    MenuTemplate menu;
    std::vector<std::vector<MenuItemTemplate>*> popups;
    std::vector<AcceleratorTemplate> accelerators;
    const auto addEntry = [&](unsigned type, const std::string& id, std::string bytes) {
        for (const Bundle::File& f : bundle.files)
            if (f.type == std::to_string(type) && f.name == id) return false;
        bundle.files.push_back(Bundle::File{std::to_string(type), id, std::move(bytes)});
        return true;
    };
    const auto utf16 = [](const std::string& text) { return Discaro::Text::Utf8ToUtf16(text); };
    while (std::getline(in, line)) {
        ++n;
        std::size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] == '#') continue;
        std::istringstream words(line.substr(start));
        std::string kind;
        words >> kind;
        std::vector<Token> args;
        if (block != Block::None || kind == "dialog" || kind == "menu" || kind == "accelerators" ||
            kind == "bitmap" || kind == "icon") {
            const std::size_t after = start + kind.size();
            const std::string wrong = splitTokens(line.substr(after), args);
            if (!wrong.empty()) return fail(wrong);
        }
        if (block == Block::Dialog) {
            if (kind == "end") {
                if (!args.empty()) return fail("end takes nothing");
                if (!addEntry(kTypeDialog, blockId, EncodeDialog(dialog)))
                    return fail("dialog " + blockId + " given twice");
                block = Block::None;
                continue;
            }
            if (kind != "control") return fail("a dialog holds control lines up to end");
            // control ID CLASS "text" X Y W H STYLE EXSTYLE
            DialogControlTemplate c;
            if (args.size() != 9) return fail("control needs ID CLASS \"text\" X Y W H STYLE EXSTYLE");
            if (!parseInt(args[0], c.id) || c.id < -1 || c.id > 0xFFFF) return fail("control id must be a number");
            if (c.id == 0xFFFF) c.id = -1;
            if (args[1].quoted || args[1].text.empty()) return fail("control needs a class");
            if (!args[2].quoted) return fail("control text must be quoted");
            if (!parseInt(args[3], c.x) || !parseInt(args[4], c.y) || !parseInt(args[5], c.width) ||
                !parseInt(args[6], c.height) || c.width < 0 || c.height < 0)
                return fail("control needs X Y W H in pixels");
            if (!parseStyle(args[7], c.style) || !parseStyle(args[8], c.exStyle)) return fail("unknown control style");
            c.className = utf16(args[1].text);
            c.text = utf16(args[2].text);
            dialog.controls.push_back(std::move(c));
            continue;
        }
        if (block == Block::Menu) {
            if (kind == "end") {
                if (!args.empty()) return fail("end takes nothing");
                popups.pop_back();
                if (popups.empty()) {
                    if (!addEntry(kTypeMenu, blockId, EncodeMenu(menu))) return fail("menu " + blockId + " given twice");
                    block = Block::None;
                }
                continue;
            }
            MenuItemTemplate item;
            if (kind == "popup") {
                if (args.size() != 1 || !args[0].quoted) return fail("popup needs a quoted text");
                if (popups.size() > 8) return fail("popups nest too deep");
                item.kind = MenuItemTemplate::Kind::Popup;
                item.text = utf16(args[0].text);
                popups.back()->push_back(std::move(item));
                popups.push_back(&popups.back()->back().children);
            } else if (kind == "item") {
                int id = 0;
                if (args.size() != 2 || !args[0].quoted || !parseInt(args[1], id) || id < 0 || id > 0xFFFF)
                    return fail("item needs a quoted text and an id");
                item.text = utf16(args[0].text);
                item.id = static_cast<unsigned>(id);
                popups.back()->push_back(std::move(item));
            } else if (kind == "separator") {
                if (!args.empty()) return fail("separator takes nothing");
                item.kind = MenuItemTemplate::Kind::Separator;
                popups.back()->push_back(std::move(item));
            } else {
                return fail("a menu holds popup, item and separator lines up to end");
            }
            continue;
        }
        if (block == Block::Accelerators) {
            if (kind == "end") {
                if (!args.empty()) return fail("end takes nothing");
                if (!addEntry(kTypeAccelerator, blockId, EncodeAccelerators(accelerators)))
                    return fail("accelerators " + blockId + " given twice");
                block = Block::None;
                continue;
            }
            AcceleratorTemplate a;
            int id = 0;
            if (kind != "key" || args.size() != 3) return fail("accelerators hold key VK MODIFIERS ID lines up to end");
            if (!parseKey(args[0], a.key)) return fail("unknown key");
            if (!parseModifiers(args[1], a.flags)) return fail("modifiers are NONE or SHIFT|CONTROL|ALT");
            if (!parseInt(args[2], id) || id < 0 || id > 0xFFFF) return fail("key needs a command id");
            a.command = static_cast<std::uint16_t>(id);
            accelerators.push_back(a);
            continue;
        }
        if (kind == "dialog") {
            // dialog ID X Y W H "caption" STYLE EXSTYLE "face" POINTS
            dialog = DialogTemplate{};
            if (args.size() != 10 || !isNumber(args[0].text) || args[0].quoted)
                return fail("dialog needs ID X Y W H \"caption\" STYLE EXSTYLE \"face\" POINTS");
            if (!parseInt(args[1], dialog.x) || !parseInt(args[2], dialog.y) || !parseInt(args[3], dialog.width) ||
                !parseInt(args[4], dialog.height) || dialog.width < 0 || dialog.height < 0)
                return fail("dialog needs X Y W H in pixels");
            if (!args[5].quoted || !args[8].quoted) return fail("dialog caption and face must be quoted");
            if (!parseStyle(args[6], dialog.style) || !parseStyle(args[7], dialog.exStyle))
                return fail("unknown dialog style");
            if (!parseInt(args[9], dialog.points) || dialog.points < 0 || dialog.points > 72)
                return fail("dialog font size must be 0 to 72 points");
            dialog.caption = utf16(args[5].text);
            dialog.face = utf16(args[8].text);
            block = Block::Dialog;
            blockId = args[0].text;
            blockLine = n;
        } else if (kind == "menu" || kind == "accelerators") {
            if (args.size() != 1 || args[0].quoted || !isNumber(args[0].text)) return fail(kind + " needs a numeric id");
            blockId = args[0].text;
            blockLine = n;
            if (kind == "menu") {
                menu = MenuTemplate{};
                popups.assign(1, &menu.items);
                block = Block::Menu;
            } else {
                accelerators.clear();
                block = Block::Accelerators;
            }
        } else if (kind == "bitmap" || kind == "icon") {
            const bool named = kind == "bitmap" && !args.empty() && isResourceName(args[0].text);
            if (args.size() != 2 || args[0].quoted || !(isNumber(args[0].text) || named) || args[1].quoted)
                return fail(kind == "bitmap" ? "bitmap needs a numeric id or a name, and a file"
                                             : kind + " needs a numeric id and a file");
            std::string bytes;
            const std::string wrong = readBundleFile(folder, args[1].text, bytes);
            if (!wrong.empty()) return fail(wrong);
            if (kind == "bitmap") {
                const std::string bad = checkBmp(bytes);
                if (!bad.empty()) return fail(bad + ": " + args[1].text);
                bytes.erase(0, 14); // kept as a packed DIB
            } else if (bytes.size() < 8 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
                return fail("icon must be a PNG file: " + args[1].text);
            }
            if (!addEntry(kind == "bitmap" ? kTypeBitmap : kTypeIcon, args[0].text, std::move(bytes)))
                return fail(kind + " " + args[0].text + " given twice");
        } else if (kind == "include") {
            std::string path, more;
            words >> path >> more;
            if (path.empty() || !more.empty()) return fail("include needs one path");
            if (depth >= kMaxIncludeDepth) return fail("includes nest too deep");
            std::string wrong;
            if (!parseInclude(path, folder, bundle, error, searchFolders, depth, wrong)) {
                if (!wrong.empty()) return fail(wrong);
                return false;
            }
        } else if (kind == "module") {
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
            const std::string wrong = decodeEscapes(line, q + 1, end, text);
            if (!wrong.empty()) return fail(wrong);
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
    if (block != Block::None) {
        n = blockLine;
        return fail("block without end");
    }
    return true;
}

} // namespace

bool ParseBundle(std::istream& in, const std::string& bundleName, const std::string& folder, Bundle& bundle,
                 std::string& error, const std::vector<std::string>& searchFolders)
{
    return parseLines(in, bundleName, folder, bundle, error, searchFolders, 0);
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
