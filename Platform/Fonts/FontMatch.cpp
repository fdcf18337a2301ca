/*
 * Turns a face name and style into a font file with fontconfig and keeps each answer for the life
 * of the process. MatchFont looks in its cache and on a miss calls matchUncached, which replaces
 * an aliased face by its family and asks for the best match. One lock guards the cache; another
 * lets one thread at a time do the matching.
 */
#include "FontMatch.h"

#include <fontconfig/fontconfig.h>

#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

namespace Discaro::Fonts {

namespace {

struct Alias {
    const char* face;
    const char* family;
};

// Faces compared byte for byte in UTF-8, as the system compared its names.
const Alias kAliases[] = {
    {"Arial", "Liberation Sans"},
    {"MS UI Gothic", "IPAPGothic"},
    {"\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", "IPAPGothic"},
    {"\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", "IPAGothic"},
};

std::mutex& configLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

const char* AliasedFamily(const std::string& face)
{
    std::string name = !face.empty() && face[0] == '@' ? face.substr(1) : face;
    for (const Alias& a : kAliases)
        if (name == a.face) return a.family;
    return nullptr;
}

namespace {
bool matchUncached(const std::string& face, bool bold, bool italic, MatchedFont& out);
} // namespace

bool MatchFont(const std::string& face, bool bold, bool italic, MatchedFont& out)
{
    // Matching is slow and the configuration does not change while the
    // suite runs: each answer is kept.
    static std::mutex lock;
    // Never deleted, so the map remains usable by code that runs during static destruction.
    static auto* cache = new std::map<std::tuple<std::string, bool, bool>, std::pair<bool, MatchedFont>>;
    // The face goes in as given, so "@Arial" and "Arial" get separate entries with the same
    // answer.
    auto key = std::make_tuple(face, bold, italic);
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = cache->find(key);
        if (it != cache->end()) {
            // Failures are cached too; out is left untouched for them.
            if (it->second.first) out = it->second.second;
            return it->second.first;
        }
    }
    MatchedFont found;
    // Runs without the cache lock, so lookups of known faces need not wait for a slow match. Two
    // threads may therefore miss the same key and both work it out; emplace keeps the first entry
    // and ignores the second.
    bool ok = matchUncached(face, bold, italic, found);
    std::lock_guard<std::mutex> guard(lock);
    cache->emplace(key, std::make_pair(ok, found));
    if (ok) out = found;
    return ok;
}

namespace {
bool matchUncached(const std::string& face, bool bold, bool italic, MatchedFont& out)
{
    // AliasedFamily strips the "@" for its own lookup only. It has to go here as well, or a face
    // without an alias would be searched for with the sign in its name.
    std::string name = !face.empty() && face[0] == '@' ? face.substr(1) : face;
    if (const char* alias = AliasedFamily(name)) name = alias;
    std::lock_guard<std::mutex> guard(configLock());
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    // fontconfig expects the configuration's rules and then the defaults to be applied to a
    // pattern before FcFontMatch; without them the match may be wrong.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;
    FcChar8* file = nullptr;
    bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch;
    if (ok) {
        out = MatchedFont{};
        out.file = reinterpret_cast<const char*>(file);
        int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(match, FC_SLANT, 0, &slant);
        out.index = index;
        // Demibold and anything heavier counts as bold, and every slant other than roman as
        // italic, so oblique fonts are included.
        out.bold = weight >= FC_WEIGHT_DEMIBOLD;
        out.italic = slant != FC_SLANT_ROMAN;
        FcChar8* family = nullptr;
        for (int n = 0; FcPatternGetString(match, FC_FAMILY, n, &family) == FcResultMatch; ++n) {
            out.families.emplace_back(reinterpret_cast<const char*>(family));
            // fontconfig returns its closest font even when the family is not installed, and this
            // comparison tells the two cases apart. It uses the name after aliasing: "Arial" sets
            // the flag when Liberation Sans is found.
            if (FcStrCmpIgnoreCase(family, reinterpret_cast<const FcChar8*>(name.c_str())) == 0) out.hasFamily = true;
        }
    }
    // file and family point into this pattern, so it can be destroyed only now that out holds
    // copies.
    FcPatternDestroy(match);
    return ok;
}
} // namespace

} // namespace Discaro::Fonts
