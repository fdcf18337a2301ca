// The font-family enumeration over the machine's font configuration.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Gdi/FontFamilies.h"

namespace {

struct Report {
    std::u16string face;
    int charSet;
    DWORD type;
};

// The callback gets a pointer to this through its LPARAM and fills it in. A negative stopAfter
// means no limit.
struct Collected {
    std::vector<Report> reports;
    int stopAfter = -1;
};

int collect(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD type, LPARAM data)
{
    auto* collected = reinterpret_cast<Collected*>(data);
    std::u16string face;
    // LF_FACESIZE bounds the scan, so a name that fills the array without a terminator is not read
    // past its end.
    for (int i = 0; i < LF_FACESIZE && font->lfFaceName[i] != 0; ++i) face.push_back(font->lfFaceName[i]);
    EXPECT_EQ(font->lfCharSet, metrics->tmCharSet);
    collected->reports.push_back({face, font->lfCharSet, type});
    // Zero ends the enumeration: with stopAfter 1, the first report brings the size to 1 and the
    // answer is 0.
    return collected->stopAfter >= 0 && static_cast<int>(collected->reports.size()) >= collected->stopAfter ? 0 : 1;
}

std::vector<Report> Enumerate(int charSet, const std::u16string& face = {}, int stopAfter = -1, int* answer = nullptr)
{
    LOGFONTW font{};
    font.lfCharSet = static_cast<BYTE>(charSet);
    // Stops one element short, so the zeroed last one stays as terminator and a longer name is
    // cut.
    for (std::size_t i = 0; i < face.size() && i + 1 < LF_FACESIZE; ++i) font.lfFaceName[i] = face[i];
    Collected collected;
    collected.stopAfter = stopAfter;
    const int result = EnumFontFamiliesExW(nullptr, &font, collect, reinterpret_cast<LPARAM>(&collected), 0);
    if (answer) *answer = result;
    return collected.reports;
}

TEST(GdiFontFamilies, EveryCharacterSetReportsEachFamilyOncePerSet)
{
    const std::vector<Report> all = Enumerate(DEFAULT_CHARSET);
    ASSERT_FALSE(all.empty()) << "the machine has fonts";
    std::set<std::pair<std::u16string, int>> seen;
    for (const Report& r : all) {
        EXPECT_NE(r.charSet, DEFAULT_CHARSET);
        // The insertion reports false when the pair is already in the set.
        EXPECT_TRUE(seen.insert({r.face, r.charSet}).second) << "reported twice";
    }
    // A family asked by its own name reports the same sets as in the list.
    const std::u16string first = all.front().face;
    std::set<int> listed, asked;
    for (const Report& r : all) {
        if (r.face == first) listed.insert(r.charSet);
    }
    // Both sides are sets, so the order in which the two enumerations report does not matter.
    for (const Report& r : Enumerate(DEFAULT_CHARSET, first)) {
        EXPECT_EQ(r.face, first);
        asked.insert(r.charSet);
    }
    EXPECT_EQ(asked, listed);
}

TEST(GdiFontFamilies, OneCharacterSetReportsOnlyItsFamilies)
{
    const std::vector<Report> latin = Enumerate(ANSI_CHARSET);
    for (const Report& r : latin) EXPECT_EQ(r.charSet, ANSI_CHARSET);
    std::set<std::u16string> faces;
    for (const Report& r : latin) EXPECT_TRUE(faces.insert(r.face).second);
    // Symbol stands for no Latin coverage: no family is in both.
    for (const Report& r : Enumerate(SYMBOL_CHARSET)) {
        EXPECT_EQ(r.charSet, SYMBOL_CHARSET);
        EXPECT_EQ(faces.count(r.face), 0u);
    }
}

TEST(GdiFontFamilies, TheCallbackEndsTheEnumeration)
{
    int answer = -1;
    EXPECT_EQ(Enumerate(DEFAULT_CHARSET, {}, 1, &answer).size(), 1u);
    EXPECT_EQ(answer, 0);
    // With no match the callback does not run; 1 is expected, which tells this apart from a
    // stopped enumeration.
    Enumerate(DEFAULT_CHARSET, u"No Such Family Anywhere", -1, &answer);
    EXPECT_EQ(answer, 1);
    // A null LOGFONTW has to answer 0 before any callback, as collect would dereference the zero
    // passed as data.
    EXPECT_EQ(EnumFontFamiliesExW(nullptr, nullptr, collect, 0, 0), 0);
}

} // namespace
