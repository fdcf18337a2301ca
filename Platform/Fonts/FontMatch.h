#pragma once
// Finding the font file behind a face name: the suite's aliases of the
// system's faces, then the font configuration's best match.
#include <string>
#include <vector>

namespace Discaro::Fonts {

// The installed family that stands for a face of the system the suite was
// made for ("Arial" is Liberation Sans, the Japanese Gothic faces are
// IPAPGothic); null when the face has no alias. A leading "@" (vertical
// writing) is ignored.
const char* AliasedFamily(const std::string& face);

struct MatchedFont {
    std::string file;
    int index = 0;
    std::vector<std::string> families; // as the font lists them
    bool bold = false; // the font itself is bold
    bool italic = false; // the font itself is italic or oblique
    bool hasFamily = false; // the font carries the asked-for family name
};

// The font the configuration prefers for the family (after the alias) and
// style; false when there is none at all.
bool MatchFont(const std::string& face, bool bold, bool italic, MatchedFont& out);

} // namespace Discaro::Fonts
