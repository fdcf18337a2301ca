#pragma once
// Typed attribute readers, keyword maps and the readers of a theme file's
// composite elements. Readers never throw for bad content: a missing element,
// an unreadable attribute, a keyword outside its map or a wrong element count
// is a false result, and what was written before the failing step stays.
#include <cstdint>
#include <map>

#include "DomDocument.h"
#include "StylesteadExport.h"
#include "ThemeRecords.h"

namespace Varnis {

// Keywords match exactly, case included.
class STYLESTEAD_API LStringIntConvertMap {
public:
    virtual ~LStringIntConvertMap();
    bool Find(const LString& keyword, std::int32_t& value) const;

protected:
    std::map<std::u16string, std::int32_t> m_map;
};

class STYLESTEAD_API LStringBoolConvertMap {
public:
    LStringBoolConvertMap(); // "on" and "off"
    virtual ~LStringBoolConvertMap();
    bool Find(const LString& keyword, bool& value) const;

protected:
    std::map<std::u16string, bool> m_map;
};

class STYLESTEAD_API DomHorizAlignConverMap : public LStringIntConvertMap {
public:
    DomHorizAlignConverMap();
};

class STYLESTEAD_API DomVertAlignConverMap : public LStringIntConvertMap {
public:
    DomVertAlignConverMap();
};

class STYLESTEAD_API DomGradiationTypeConverMap : public LStringIntConvertMap {
public:
    DomGradiationTypeConverMap();
};

// The folder (ending in '/') of the theme file opened last; every source
// attribute is resolved against it. Process-wide and unguarded: one theme
// file is read at a time.
STYLESTEAD_API LString& CurrentThemeFileFolder();

// Leading white space, an optional sign, the digits up to the first other
// character; 0 without digits; clamped to 32 bits.
STYLESTEAD_API std::int32_t ParseThemeInteger(const LString& text);

STYLESTEAD_API bool ReadIntAttribute(DomNode node, const LString& name, std::int32_t& out,
                                     const LStringIntConvertMap* map = nullptr);
STYLESTEAD_API bool ReadBoolAttribute(DomNode node, const LString& name, bool& out, const LStringBoolConvertMap* map);
STYLESTEAD_API bool ReadByteAttribute(DomNode node, const LString& name, std::uint8_t& out);

STYLESTEAD_API bool ReadColor(DomNode node, std::uint32_t& color);
STYLESTEAD_API bool ReadArea(DomNode node, ThemeArea& area);
STYLESTEAD_API bool ReadSource(DomNode node, LString& path);
STYLESTEAD_API bool ReadPicture(DomNode node, ThemePicture& picture);
STYLESTEAD_API bool ReadMenuTitles(DomNode menu, LString (&titles)[THEME_MENU_TITLE_COUNT]);
STYLESTEAD_API bool ReadFont(DomNode node, ThemeTextInformation& text);
STYLESTEAD_API bool ReadStyle(DomNode node, TextPropertyRecord& block);
STYLESTEAD_API bool ReadAlign(DomNode node, TextPropertyRecord& block);
STYLESTEAD_API bool ReadEdge(DomNode node, TextPropertyRecord& block);
STYLESTEAD_API bool ReadShade(DomNode node, TextPropertyRecord& block);
STYLESTEAD_API bool ReadGradation(DomNode node, TextPropertyRecord& block);
STYLESTEAD_API bool ReadText(DomNode node, ThemeTextInformation& text);
STYLESTEAD_API bool ReadButton(DomNode node, ThemeButtonInformation& button);
// Null when the button cannot be read; the caller owns the record.
STYLESTEAD_API ThemeButtonInformation* CreateThemeButton(DomNode node);
STYLESTEAD_API bool ReadNaviButtonSet(DomNode node, ThemeButtonInformation& previous, ThemeButtonInformation& next,
                                      ThemeButtonInformation& top);
STYLESTEAD_API bool ReadColorInfo(DomNode node, ColorInfo& info);
STYLESTEAD_API bool ReadButtonColorInfo(DomNode node, ButtonColorInfo& info);
STYLESTEAD_API bool ReadColorInfoTable(DomNode node, ButtonColorInfo (&infos)[THEME_BUTTON_COLOR_INFO_COUNT]);
STYLESTEAD_API bool ReadColorMap(DomNode node, std::uint32_t (&colors)[THEME_COLOR_COUNT]);
STYLESTEAD_API bool ReadThemeColorInformation(DomNode group, ThemeColorInformation& information);

} // namespace Varnis
