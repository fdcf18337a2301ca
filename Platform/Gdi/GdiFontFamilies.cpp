/*
 * Answers a GDI font family query by running several searches through Fonts::EnumerateFonts and
 * merging them into one list. The first search, without a language, fixes which families exist and
 * their order; later searches, one per character set with a language, only add character sets to
 * those families. The symbol set is deduced last, from absence in the ANSI language search. The
 * callback then runs once for each pair of family and character set, so a family that gathered no
 * set is not reported.
 */
#include "FontFamilies.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Base/Utf8.h"
#include "Fonts/FontEnumeration.h"

namespace {

namespace Fonts = Discaro::Fonts;

struct FamilyEntry {
    std::string family;
    int fontType;
    std::vector<int> charSets;
};

// Formats other than TrueType and bitmap give 0, meaning neither type flag is set.
int fontTypeOf(Fonts::FontFormat format)
{
    switch (format) {
    case Fonts::FontFormat::TrueType: return TRUETYPE_FONTTYPE;
    case Fonts::FontFormat::Bitmap: return RASTER_FONTTYPE;
    default: return 0;
    }
}

// Folds ASCII case only: family names are compared as the configuration
// compares them.
std::string foldCase(const std::string& name)
{
    std::string folded = name;
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

// The index maps a folded name to a position, not a pointer, so it stays valid when the vector
// grows. References and pointers handed out do not survive a later Note that adds a family.
class FamilyCollector {
public:
    // Remembers the family (with the first format seen) and returns its entry.
    FamilyEntry& Note(const std::string& family, Fonts::FontFormat format)
    {
        const std::string key = foldCase(family);
        auto found = m_index.find(key);
        if (found == m_index.end()) {
            // The size is read before push_back, so it equals the position the new entry is about
            // to take.
            found = m_index.emplace(key, m_entries.size()).first;
            m_entries.push_back({family, fontTypeOf(format), {}});
        }
        return m_entries[found->second];
    }
    FamilyEntry* Find(const std::string& family)
    {
        auto found = m_index.find(foldCase(family));
        return found == m_index.end() ? nullptr : &m_entries[found->second];
    }
    std::vector<FamilyEntry>& Entries() { return m_entries; }

private:
    std::vector<FamilyEntry> m_entries;
    std::map<std::string, std::size_t> m_index;
};

void addCharSet(FamilyEntry& entry, int charSet)
{
    // Keeps the sets unique, so a family listed twice for one language still gets one callback for
    // that set.
    if (std::find(entry.charSets.begin(), entry.charSets.end(), charSet) == entry.charSets.end()) {
        entry.charSets.push_back(charSet);
    }
}

void copyName(WCHAR* target, std::size_t capacity, const std::u16string& name)
{
    // The capacity counts the terminator and must be at least 1. With a capacity of 32, a name of
    // 40 units is cut to 31 plus the zero.
    const std::size_t n = std::min(name.size(), capacity - 1);
    std::copy_n(name.data(), n, target);
    target[n] = 0;
}

} // namespace

int EnumFontFamiliesExW(HDC, const LOGFONTW* font, FONTENUMPROCW proc, LPARAM data, DWORD)
{
    if (font == nullptr || proc == nullptr) {
        return 0;
    }
    std::u16string face;
    // The bound matters when the face name fills the whole array without a terminator.
    for (std::size_t i = 0; i < LF_FACESIZE && font->lfFaceName[i] != 0; ++i) {
        face.push_back(font->lfFaceName[i]);
    }
    const std::string family = Discaro::Text::Utf16ToUtf8(face, U'\uFFFD');
    const int asked = font->lfCharSet;

    // Every family of the face first: their order is the order reported.
    FamilyCollector families;
    Fonts::EnumerateFonts(family, nullptr, [&families](const std::string& name, Fonts::FontFormat format) {
        families.Note(name, format);
    });
    std::vector<int> wanted;
    if (asked == DEFAULT_CHARSET) {
        const Fonts::LanguageCharSets sets = Fonts::CharSetsWithLanguage();
        wanted.assign(sets.sets, sets.sets + sets.count);
        wanted.push_back(SYMBOL_CHARSET);
    } else {
        wanted.push_back(asked);
    }
    for (const int charSet : wanted) {
        if (charSet == SYMBOL_CHARSET) {
            continue;
        }
        const char* language = Fonts::LanguageOfCharSet(charSet);
        // A set without a language adds nothing; if it was the one asked for, no callback runs and
        // the result is 1.
        if (language == nullptr || *language == '\0') {
            continue;
        }
        Fonts::EnumerateFonts(family, language, [&families, charSet](const std::string& name, Fonts::FontFormat) {
            if (FamilyEntry* entry = families.Find(name)) addCharSet(*entry, charSet);
        });
    }
    if (std::find(wanted.begin(), wanted.end(), SYMBOL_CHARSET) != wanted.end()) {
        std::vector<bool> latin(families.Entries().size(), false);
        Fonts::EnumerateFonts(family, Fonts::LanguageOfCharSet(ANSI_CHARSET),
                              [&families, &latin](const std::string& name, Fonts::FontFormat) {
                                  if (FamilyEntry* entry = families.Find(name)) {
                                      // Pointer subtraction gives the entry's position. This holds
                                      // because no family is added after the flags are sized.
                                      latin[static_cast<std::size_t>(entry - families.Entries().data())] = true;
                                  }
                              });
        for (std::size_t i = 0; i < latin.size(); ++i) {
            // Sets found earlier stay: a family matched for Greek but not for the ANSI language
            // ends up with both 161 and 2.
            if (!latin[i]) addCharSet(families.Entries()[i], SYMBOL_CHARSET);
        }
    }

    int answer = 1;
    for (FamilyEntry& entry : families.Entries()) {
        std::sort(entry.charSets.begin(), entry.charSets.end());
        const std::u16string name = Discaro::Text::Utf8ToUtf16(entry.family);
        for (const int charSet : entry.charSets) {
            ENUMLOGFONTEXW described{};
            // Starting from the request carries the caller's other fields, such as height and
            // weight, into each reported font.
            described.elfLogFont = *font;
            described.elfLogFont.lfCharSet = static_cast<BYTE>(charSet);
            copyName(described.elfLogFont.lfFaceName, LF_FACESIZE, name);
            copyName(described.elfFullName, LF_FULLFACESIZE, name);
            TEXTMETRICW metrics{};
            metrics.tmCharSet = static_cast<BYTE>(charSet);
            answer = proc(&described.elfLogFont, &metrics, static_cast<DWORD>(entry.fontType), data);
            // A zero from the callback ends the whole enumeration, not just this family; otherwise
            // the last callback's value is returned.
            if (answer == 0) {
                return 0;
            }
        }
    }
    return answer;
}
