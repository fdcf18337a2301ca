/*
 * Turns the nodes of a theme document into theme records, from single attributes up to whole
 * buttons and colour tables. The small readers convert one attribute's text to a number, flag,
 * colour or path; the larger ones find child nodes, pass them down and stop at the first required
 * item that fails. A false result can therefore leave a record partly filled, with the fields
 * before the failure already written. File paths are built on the shared CurrentThemeFileFolder,
 * which has to be set before anything with a source attribute is read.
 */
#include "ThemeReaders.h"

#include <limits>
#include <new>

#include "ThemeTextFile.h"

namespace Varnis {

LStringIntConvertMap::~LStringIntConvertMap() = default;

bool LStringIntConvertMap::Find(const LString& keyword, std::int32_t& value) const
{
    // An unknown keyword leaves value as it was, so callers that need a default must set it
    // themselves, as ReadIntAttribute does.
    const auto it = m_map.find(keyword.str());
    if (it == m_map.end()) return false;
    value = it->second;
    return true;
}

LStringBoolConvertMap::LStringBoolConvertMap()
{
    m_map[u"on"] = true;
    m_map[u"off"] = false;
}

LStringBoolConvertMap::~LStringBoolConvertMap() = default;

bool LStringBoolConvertMap::Find(const LString& keyword, bool& value) const
{
    const auto it = m_map.find(keyword.str());
    if (it == m_map.end()) return false;
    value = it->second;
    return true;
}

DomHorizAlignConverMap::DomHorizAlignConverMap()
{
    // These values and the vertical ones are separate bits, because ReadAlign ORs one of each into
    // a single field. A new keyword needs a bit that neither map uses.
    m_map[u"left"] = 2;
    m_map[u"center"] = 1;
    m_map[u"right"] = 4;
}

DomVertAlignConverMap::DomVertAlignConverMap()
{
    m_map[u"top"] = 16;
    m_map[u"middle"] = 32;
    m_map[u"bottom"] = 64;
}

DomGradiationTypeConverMap::DomGradiationTypeConverMap()
{
    m_map[u"solid"] = 0;
    m_map[u"up_down"] = 1;
    m_map[u"left_right"] = 2;
    m_map[u"circle"] = 3;
}

LString& CurrentThemeFileFolder()
{
    // Never deleted, so the reference stays valid even while other statics are destroyed at exit.
    // Every caller shares and can change this one string.
    static LString* const folder = new LString();
    return *folder;
}

// Follows atoi's leniency but saturates instead of overflowing. Parsing stops at the first
// character that is not a digit, so " -12px" gives -12, and text without leading digits gives 0.
std::int32_t ParseThemeInteger(const LString& text)
{
    const std::u16string& s = text.str();
    std::size_t at = 0;
    // The white space the C library skips.
    while (at < s.size() && (s[at] == u' ' || (s[at] >= u'\t' && s[at] <= u'\r'))) ++at;
    bool negative = false;
    if (at < s.size() && (s[at] == u'+' || s[at] == u'-')) negative = s[at++] == u'-';
    std::int64_t value = 0;
    // One past the largest int32, which is also the magnitude of the smallest. Clamping to it
    // after each digit keeps the 64-bit value from overflowing however long the text is:
    // "99999999999" ends as 2147483647 and "-99999999999" as -2147483648.
    constexpr std::int64_t limit = std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1;
    for (; at < s.size() && s[at] >= u'0' && s[at] <= u'9'; ++at) {
        value = value * 10 + (s[at] - u'0');
        if (value > limit) value = limit;
    }
    if (negative) return std::int32_t(-value);
    return value >= limit ? std::numeric_limits<std::int32_t>::max() : std::int32_t(value);
}

bool ReadIntAttribute(DomNode node, const LString& name, std::int32_t& out, const LStringIntConvertMap* map)
{
    LString text;
    // out is written on every path, with 0 on failure. Without a map the attribute only has to be
    // present: "abc" reads as 0 and still returns true, so the result does not show that the text
    // was a number.
    if (GetAttribute(node, name, text) != S_OK) {
        out = 0;
        return false;
    }
    if (map) {
        if (!map->Find(text, out)) {
            out = 0;
            return false;
        }
        return true;
    }
    out = ParseThemeInteger(text);
    return true;
}

bool ReadBoolAttribute(DomNode node, const LString& name, bool& out, const LStringBoolConvertMap* map)
{
    LString text;
    // A null map counts as a failed read, since there is no built-in idea of which words mean
    // true.
    if (!map || GetAttribute(node, name, text) != S_OK || !map->Find(text, out)) {
        out = false;
        return false;
    }
    return true;
}

bool ReadByteAttribute(DomNode node, const LString& name, std::uint8_t& out)
{
    std::int32_t value = 0;
    const bool read = ReadIntAttribute(node, name, value);
    // Keeps the low eight bits rather than clamping: 300 becomes 44 and -1 becomes 255. A missing
    // attribute gives 0.
    out = std::uint8_t(std::uint32_t(value) & 0xFF);
    return read;
}

namespace {

bool ReadFlag(DomNode node, const char16_t* name, std::uint8_t& field)
{
    const LStringBoolConvertMap map;
    bool value = false;
    const bool read = ReadBoolAttribute(node, name, value, &map);
    // The field is 0 both for "off" and for a missing or unknown word; only the return value tells
    // them apart.
    field = value ? 1 : 0;
    return read;
}

} // namespace

bool ReadColor(DomNode node, std::uint32_t& color)
{
    std::uint8_t r = 0, g = 0, b = 0;
    // The colour is assigned only once all three channels are read, so on failure it keeps its old
    // value. Callers that need a defined colour then have to set one themselves.
    if (!ReadByteAttribute(node, u"r", r) || !ReadByteAttribute(node, u"g", g) || !ReadByteAttribute(node, u"b", b))
        return false;
    // Red goes in the low byte, then green, then blue: r=255, g=128, b=0 gives 255 + 32768 =
    // 33023.
    color = std::uint32_t(r) + 256u * g + 65536u * b;
    return true;
}

bool ReadArea(DomNode node, ThemeArea& area)
{
    if (!ReadIntAttribute(node, u"x", area.x) || !ReadIntAttribute(node, u"y", area.y) ||
        !ReadIntAttribute(node, u"width", area.width) || !ReadIntAttribute(node, u"height", area.height))
        return false;
    // The angle is optional, unlike the position and size, and defaults to 0.
    if (!ReadIntAttribute(node, u"angle", area.angle)) area.angle = 0;
    return true;
}

bool ReadSource(DomNode node, LString& path)
{
    LString text;
    // An empty source counts as missing. The path is cleared so that a reused record cannot keep
    // the previous one.
    if (GetAttribute(node, u"source", text) != S_OK || text.IsEmpty()) {
        path.Erase();
        return false;
    }
    // The two parts are joined as they are, so a separator between them has to come from the
    // folder or the attribute.
    path = CurrentThemeFileFolder();
    path.Append(text);
    return true;
}

bool ReadPicture(DomNode node, ThemePicture& picture)
{
    return ReadSource(node, picture.path) && ReadArea(node, picture.area);
}

bool ReadMenuTitles(DomNode menu, LString (&titles)[THEME_MENU_TITLE_COUNT])
{
    static const char16_t* const names[THEME_MENU_TITLE_COUNT] = {
        u"all_play_title",    u"chapter_menu_title", u"slide_show_title", u"still_menu_title",
        u"still_menu_title1", u"still_menu_title2",  u"still_menu_title3"};
    for (int i = 0; i < THEME_MENU_TITLE_COUNT; ++i) {
        // All seven titles are required. The order of names fixes which slot of titles each one
        // fills, so it must match the indexes the callers use.
        if (GetAttribute(menu, names[i], titles[i]) != S_OK) return false;
    }
    return true;
}

bool ReadFont(DomNode node, ThemeTextInformation& text)
{
    TextPropertyRecord& block = text.property;
    // The menu builders point these at texts they own.
    block.text = nullptr;
    block.promptText = nullptr;
    block.singleByteFontFace = nullptr;
    block.multiByteFontFace = nullptr;
    block.unused2[4] = 0;
    if (!ReadColor(node, block.textColor)) return false;
    if (!ReadFlag(node, u"auto_size", block.autoSize)) return false;
    if (!ReadIntAttribute(node, u"font_size", block.fontSize)) return false;
    // The face names go into the strings beside the block; the block's own face pointers stay null
    // here.
    if (GetAttribute(node, u"single_byte_font_face", text.singleByteFontFace) != S_OK) return false;
    return GetAttribute(node, u"multi_byte_font_face", text.multiByteFontFace) == S_OK;
}

bool ReadStyle(DomNode node, TextPropertyRecord& block)
{
    return ReadFlag(node, u"bold", block.bold) && ReadFlag(node, u"italic", block.italic);
}

bool ReadAlign(DomNode node, TextPropertyRecord& block)
{
    const DomHorizAlignConverMap horizontal;
    const DomVertAlignConverMap vertical;
    std::int32_t h = 0, v = 0;
    const bool readH = ReadIntAttribute(node, u"horiz_align", h, &horizontal);
    // Stored before the check, so a missing horizontal keyword leaves 0 and a missing vertical one
    // leaves just the horizontal bit.
    block.alignment = std::uint32_t(h);
    if (!readH) return false;
    if (!ReadIntAttribute(node, u"vert_align", v, &vertical)) return false;
    // For example, right and bottom give 4 | 64 = 68.
    block.alignment = std::uint32_t(h) | std::uint32_t(v);
    return true;
}

bool ReadEdge(DomNode node, TextPropertyRecord& block)
{
    // Colour and width count only as a pair, which the outer edge then copies. If either fails,
    // both edge fields return to 0, undoing a colour that was read without a width; ReadText
    // ignores the result and relies on this.
    if (ReadColor(node, block.edgeColor) && ReadIntAttribute(node, u"width", block.edgeWidth)) {
        block.outerEdgeWidth = block.edgeWidth;
        block.outerEdgeColor = block.edgeColor;
        return true;
    }
    block.edgeColor = 0;
    block.edgeWidth = 0;
    return false;
}

bool ReadShade(DomNode node, TextPropertyRecord& block)
{
    // Cleared first because ReadColor leaves its target alone on failure and ReadText ignores the
    // result. The shade flag is read last, so it becomes 1 only when the colour and both offsets
    // were read.
    block.shadeColor = 0;
    block.shadeOffsetX = 0;
    block.shadeOffsetY = 0;
    block.shade = 0;
    return ReadColor(node, block.shadeColor) && ReadIntAttribute(node, u"offset_x", block.shadeOffsetX) &&
        ReadIntAttribute(node, u"offset_y", block.shadeOffsetY) && ReadFlag(node, u"shade", block.shade);
}

bool ReadGradation(DomNode node, TextPropertyRecord& block)
{
    block.gradationColor1 = 0;
    block.gradationColor2 = 0;
    const DomGradiationTypeConverMap types;
    // A missing or unknown type leaves the mode at 0, the same value as "solid". Once read, the
    // mode stays even if a colour node below is missing, and that colour is then 0.
    if (!ReadIntAttribute(node, u"gradation_type", block.gradationMode, &types)) return false;
    const DomNode initial = SelectNode(node, u"InitialColor");
    if (!initial || !ReadColor(initial, block.gradationColor1)) return false;
    const DomNode final = SelectNode(node, u"FinalColor");
    return final && ReadColor(final, block.gradationColor2);
}

bool ReadText(DomNode node, ThemeTextInformation& text)
{
    text.property.size = sizeof(TextPropertyRecord);
    if (!ReadArea(node, text.area)) return false;
    // The string is optional, so the result is ignored. The area, Font, Style and Align are
    // required.
    GetAttribute(node, u"string", text.text);
    const DomNode font = SelectNode(node, u"Font");
    if (!font || !ReadFont(font, text)) return false;
    const DomNode style = SelectNode(node, u"Style");
    if (!style || !ReadStyle(style, text.property)) return false;
    const DomNode align = SelectNode(node, u"Align");
    if (!align || !ReadAlign(align, text.property)) return false;
    // These three decorations are optional and cannot fail the text. Each reader sets its own
    // fallback values, but only when its node exists; without the node the fields keep what they
    // held.
    if (const DomNode edge = SelectNode(node, u"Edge")) ReadEdge(edge, text.property);
    if (const DomNode shade = SelectNode(node, u"Shade")) ReadShade(shade, text.property);
    if (const DomNode gradation = SelectNode(node, u"Gradation")) ReadGradation(gradation, text.property);
    return true;
}

bool ReadButton(DomNode node, ThemeButtonInformation& button)
{
    const DomNode text = SelectNode(node, u"Text");
    if (!text || !ReadText(text, button.text)) return false;
    const DomNode picture = SelectNode(node, u"ButtonPicture");
    if (!picture || !ReadArea(picture, button.picture.area)) return false;
    // The picture needs an area but not a source; without one the path is left empty and the
    // button is still accepted.
    ReadSource(picture, button.picture.path);
    // The frame is optional as a whole, and a frame with unreadable attributes does not fail the
    // button either.
    if (const DomNode frame = SelectNode(node, u"ButtonFrame")) {
        ReadArea(frame, button.frame.area);
        ReadSource(frame, button.frame.path);
    }
    return true;
}

ThemeButtonInformation* CreateThemeButton(DomNode node)
{
    // The caller owns the result. Null stands both for a failed allocation of the object and for a
    // node that ReadButton rejects.
    auto* button = new (std::nothrow) ThemeButtonInformation();
    if (!button) return nullptr;
    if (!ReadButton(node, *button)) {
        delete button;
        return nullptr;
    }
    return button;
}

bool ReadNaviButtonSet(DomNode node, ThemeButtonInformation& previous, ThemeButtonInformation& next,
                       ThemeButtonInformation& top)
{
    // Paths and targets are paired by position and must be reordered together. The parameters run
    // previous, next, top and share one type, so swapped arguments would still compile. Each path
    // takes the first Button at any depth below its parent element.
    const char16_t* const paths[3] = {u".//PreviousMenuButton//Button", u".//NextMenuButton//Button",
                                      u".//TopMenuButton//Button"};
    ThemeButtonInformation* const buttons[3] = {&previous, &next, &top};
    for (int i = 0; i < 3; ++i) {
        const DomNode button = SelectNodeAt(node, paths[i], 0);
        if (!button || !ReadButton(button, *buttons[i])) return false;
    }
    return true;
}

bool ReadColorInfo(DomNode node, ColorInfo& info)
{
    const char16_t* const paths[4] = {u".//BackgroundColorTable//ColorPack", u".//PatternColorTable//ColorPack",
                                      u".//Emphasis1ColorTable//ColorPack", u".//Emphasis2ColorTable//ColorPack"};
    std::int32_t* const fields[8] = {&info.backgroundIndex, &info.backgroundContrast, &info.patternIndex,
                                     &info.patternContrast, &info.emphasis1Index,     &info.emphasis1Contrast,
                                     &info.emphasis2Index,  &info.emphasis2Contrast};
    // Pack i fills the fields 2i and 2i + 1: for i = 2, the Emphasis1 pack sets fields 4 and 5,
    // emphasis1Index and emphasis1Contrast.
    for (int i = 0; i < 4; ++i) {
        const DomNode pack = SelectNodeAt(node, paths[i], 0);
        if (!pack || !ReadIntAttribute(pack, u"index", *fields[2 * i]) ||
            !ReadIntAttribute(pack, u"contrast", *fields[2 * i + 1]))
            return false;
    }
    return true;
}

bool ReadButtonColorInfo(DomNode node, ButtonColorInfo& info)
{
    // The select colours are read first; if they fail, the action colours are not touched.
    const DomNode select = SelectNodeAt(node, u".//SelectColorInfo//ColorInfo", 0);
    if (!select || !ReadColorInfo(select, info.select)) return false;
    const DomNode action = SelectNodeAt(node, u".//ActionColorInfo//ColorInfo", 0);
    return action && ReadColorInfo(action, info.action);
}

bool ReadColorInfoTable(DomNode node, ButtonColorInfo (&infos)[THEME_BUTTON_COLOR_INFO_COUNT])
{
    DomNodeList list;
    long length = 0;
    // The count has to match exactly, so surplus entries are refused like missing ones. The search
    // covers every depth below the node, so nested matches count too. The check also keeps the
    // indexes passed to GetNodeAt within the list.
    if (SelectNodes(node, u".//ButtonColorInfo", list, length) != S_OK || length != THEME_BUTTON_COLOR_INFO_COUNT)
        return false;
    for (int i = 0; i < THEME_BUTTON_COLOR_INFO_COUNT; ++i) {
        if (!ReadButtonColorInfo(GetNodeAt(list, i), infos[i])) return false;
    }
    return true;
}

bool ReadColorMap(DomNode node, std::uint32_t (&colors)[THEME_COLOR_COUNT])
{
    DomNodeList list;
    long length = 0;
    if (SelectNodes(node, u".//Color", list, length) != S_OK || length != THEME_COLOR_COUNT) return false;
    // A colour's place in the list is its index in the table, so reordering Color nodes in a theme
    // changes which colour an index selects.
    for (int i = 0; i < THEME_COLOR_COUNT; ++i) {
        if (!ReadColor(GetNodeAt(list, i), colors[i])) return false;
    }
    return true;
}

bool ReadThemeColorInformation(DomNode group, ThemeColorInformation& information)
{
    // Every part of the group is required, and a failure leaves the earlier parts filled in.
    const DomNode map = SelectNode(group, u"ColorMap");
    if (!map || !ReadColorMap(map, information.colors)) return false;
    const DomNode table = SelectNode(group, u"ColorInfoTable");
    if (!table || !ReadColorInfoTable(table, information.buttonColorInfo)) return false;
    const DomNode defaults = SelectNodeAt(group, u".//DefaultColorInfo//ColorInfo", 0);
    if (!defaults || !ReadColorInfo(defaults, information.defaultColorInfo)) return false;
    const DomNode movie = SelectNode(group, u"AttackMovie");
    if (!movie || !ReadSource(movie, information.attackMoviePath)) return false;
    const DomNode music = SelectNode(group, u"AttackBgm");
    LString link;
    // Unlike the movie, the music's source names a link file. Its full path goes to
    // ReadLinkedFilePath, which supplies attackBgmPath and decides the result of the whole read.
    if (!music || !ReadSource(music, link)) return false;
    // A missing link file stays missing: the theme folder may be read-only.
    return Stylestead::ReadLinkedFilePath(information.attackBgmPath, link);
}

} // namespace Varnis
