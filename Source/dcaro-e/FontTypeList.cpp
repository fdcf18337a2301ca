/*
 * Enumerates the installed TrueType families twice, once for Japanese faces and once for general
 * ones, and fills a combo box from each result. Both passes go through one callback that takes the
 * acceptance test as a function pointer and collects names in m_faces. The Japanese pass must run
 * first, because the second combo box leaves out what it recorded.
 */
#include "FontTypeList.h"

#include <algorithm>

#include "VarnisShell/AppHelpers.h"
#include "Gdi/FontFamilies.h"
#include "MenuScreenIds.h"

namespace Varnis {

namespace {

// The face taken last by either enumeration; it lets a family reported for
// several character sets in a row be looked at once.
constexpr std::size_t kRememberedLength = 64;
std::u16string& lastTaken()
{
    static std::u16string name;
    return name;
}

struct Enumeration {
    std::vector<std::u16string>* faces;
    bool (*takes)(const std::u16string&, DWORD, int);
};

int takeFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD fontType, LPARAM data)
{
    const auto* enumeration = reinterpret_cast<const Enumeration*>(data);
    std::u16string face;
    for (std::size_t i = 0; i < LF_FACESIZE && font->lfFaceName[i] != 0; ++i) {
        face.push_back(font->lfFaceName[i]);
    }
    // Returning 1 asks Windows to continue, so a rejected or repeated face never ends the
    // enumeration.
    if (!enumeration->takes(face, fontType, font->lfCharSet) || face == lastTaken()) {
        return 1;
    }
    std::vector<std::u16string>& faces = *enumeration->faces;
    // One family is reported once per character set and not necessarily in a row, so the whole
    // list is searched for duplicates.
    if (std::find(faces.begin(), faces.end(), face) != faces.end()) {
        return 1;
    }
    lastTaken() = face.substr(0, kRememberedLength);
    faces.push_back(face);
    return 1;
}

void enumerate(std::vector<std::u16string>& faces, bool (*takes)(const std::u16string&, DWORD, int))
{
    LOGFONTW all{};
    // DEFAULT_CHARSET with an empty face name requests the families of every character set;
    // filtering is left to the callback.
    all.lfCharSet = DEFAULT_CHARSET;
    Enumeration enumeration{&faces, takes};
    EnumFontFamiliesExW(nullptr, &all, takeFace, reinterpret_cast<LPARAM>(&enumeration), 0);
    // std::u16string orders by code units, case-sensitively.
    std::sort(faces.begin(), faces.end());
}

bool sameFaceIgnoringCase(const std::u16string& left, const std::u16string& right)
{
    return CString(left).CompareNoCase(right.c_str()) == 0;
}

} // namespace

bool FontTypeList::TakesJapaneseFace(const std::u16string& face, DWORD fontType, int charSet)
{
    return fontType == TRUETYPE_FONTTYPE && !face.empty() && face[0] != u'$' && charSet == SHIFTJIS_CHARSET;
}

// Japanese faces can pass this test as well; FillFontCombo removes them later.
bool FontTypeList::TakesGeneralFace(const std::u16string& face, DWORD fontType, int charSet)
{
    return fontType == TRUETYPE_FONTTYPE && !face.empty() && face[0] != u'@' && face[0] != u'$' &&
           charSet != SYMBOL_CHARSET && charSet != GB2312_CHARSET;
}

void FontTypeList::ForgetLastTaken()
{
    lastTaken().clear();
}

void FontTypeList::FillJapaneseFonts(CComboBox& combo)
{
    enumerate(m_faces, &FontTypeList::TakesJapaneseFace);
    for (const std::u16string& face : m_faces) {
        // Vertical twins, marked by a leading @, pass the Japanese test but are not offered.
        // Reading the first character is valid because empty names were rejected.
        if (face[0] == u'@') {
            continue;
        }
        combo.AddString(face.c_str());
        m_japanese.push_back({face, {}, false});
    }
}

void FontTypeList::EnumerateFonts()
{
    // Drops the Japanese pass's names, which would otherwise mix with the general ones.
    m_faces.clear();
    enumerate(m_faces, &FontTypeList::TakesGeneralFace);
}

void FontTypeList::FillFontCombo(CComboBox& combo)
{
    if (IsJapaneseLanguage()) {
        CString same;
        same.LoadString(MenuScreenIds::kSameAsJapaneseFace);
        // This entry is not a font, so it is not added to m_comboFaces.
        combo.AddString(same);
    }
    for (const std::u16string& face : m_faces) {
        const bool japanese = std::any_of(m_japanese.begin(), m_japanese.end(), [&face](const JapaneseFace& pair) {
            return sameFaceIgnoringCase(pair.face, face);
        });
        if (!japanese) {
            combo.AddString(face.c_str());
            m_comboFaces.push_back(face);
        }
    }
}

} // namespace Varnis
