#include "LFontFamily.h"

#include <memory>
#include <new>
#include <string>

#include "Fonts/FontCharsets.h"
#include "Fonts/FontEnumeration.h"

namespace Varnis {

namespace {

namespace Fonts = Discaro::Fonts;

std::u16string faceNameOf(const LOGFONTW& font)
{
    std::u16string face;
    for (std::size_t i = 0; i < LF_FACESIZE && font.lfFaceName[i] != 0; ++i) {
        face.push_back(font.lfFaceName[i]);
    }
    return face;
}

// Runs the callback for every font that matches the description, once per
// font file and face: a family of several styles is reported several times.
template <class Callback>
void enumerateFonts(const LOGFONTW& font, Callback callback)
{
    const char* language = Fonts::LanguageOfCharSet(font.lfCharSet);
    if (language != nullptr && *language == '\0') {
        return;
    }
    Fonts::EnumerateFonts(Utf16ToUtf8(faceNameOf(font)), language,
                          [&callback](const std::string& family, Fonts::FontFormat format) {
                              LString name;
                              name.SetMBCSString(family.c_str());
                              callback(name,
                                       format == Fonts::FontFormat::TrueType     ? TRUETYPE_FONTTYPE
                                           : format == Fonts::FontFormat::Bitmap ? RASTER_FONTTYPE
                                                                                 : 0);
                          });
}

} // namespace

LFontFamily::LFontFamily(const LWindow& window, LOGFONTW& font) : m_names(nullptr)
{
    try {
        m_names = new LStringArray();
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryException("LFontFamily::LFontFamily");
    }
    try {
        // The window must be usable and give a context, as for any drawing;
        // the font configuration itself does not depend on it.
        window.GetDC();
        enumerateFonts(font, [this](const LString& face, int type) { EnumFontFamExProc(face, type, m_names); });
    } catch (const InvalidWindowException&) {
        delete m_names;
        m_names = nullptr;
        throw;
    } catch (const std::bad_alloc&) {
        delete m_names;
        m_names = nullptr;
        throw OutOfMemoryException("LFontFamily::LFontFamily");
    }
}

LFontFamily::~LFontFamily()
{
    delete m_names;
}

int LFontFamily::GetCount() const
{
    return m_names == nullptr ? 0 : static_cast<int>(m_names->GetCount());
}

const LString& LFontFamily::GetFontName(unsigned int index) const
{
    if (m_names == nullptr || index >= m_names->GetCount()) {
        throw ArrayIndexOutOfBoundsException("LFontFamily::GetFontName");
    }
    return m_names->GetString(index);
}

int LFontFamily::EnumFontFamExProc(const LString& faceName, int fontType, LStringArray* names)
{
    // TrueType only: not raster or vector fonts, nor TrueType device fonts.
    if (fontType != TRUETYPE_FONTTYPE) {
        return 1;
    }
    // The vertical-writing twin of a family.
    if (!faceName.IsEmpty() && faceName.GetString()[0] == u'@') {
        return 1;
    }
    // Drops the repeats of a family, and a family whose name is part of a
    // name already listed.
    for (std::uint32_t i = 0; i < names->GetCount(); ++i) {
        if (names->GetString(i).Find(faceName, 0) != LString::STRING_NOT_FOUND) {
            return 1;
        }
    }
    names->AddString(faceName);
    return 1;
}

} // namespace Varnis
