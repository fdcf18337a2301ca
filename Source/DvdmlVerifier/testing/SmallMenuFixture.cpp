/*
 * Edits the text of a small menu document so that its menu gains a second program, PG.9, whose
 * cell CELL.9 has navigation but no video.
 */
#include "SmallMenuFixture.h"

namespace TestSupport {

bool MakeSmallMenuWithACellWithoutVideo(std::string& text, const std::string& titleClip, const std::string& clip,
                                        const std::string& attributes, std::string& missing)
{
    // Changes the first match only. When there is none, the wanted text goes into missing so the
    // caller can tell which part of the document differs. Earlier edits stay in text even when a
    // later one fails.
    auto replace = [&](const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        if (at == std::string::npos) {
            missing = from;
            return false;
        }
        text.replace(at, from.size(), to);
        return true;
    };
    if (!replace(R"(<V_ATR ID="V_ATR.2" Aspect="4:3" Coding="MPEG-2" Letterbox="Off" Resolution="720x480")",
                 R"(<V_ATR ID="V_ATR.2" Aspect="4:3" )" + attributes) ||
        !replace(titleClip + R"("/></VIDEO><NAVIGATION ID="NAVIGATION.3">)",
                 clip + R"("/></VIDEO><NAVIGATION ID="NAVIGATION.3">)"))
        return false;
    // The second cell's navigation is the first one's under new ids.
    const std::string open = R"(<NAVIGATION ID="NAVIGATION.3">)";
    const std::size_t from = text.find(open);
    // A failed first search is passed on as npos, so one test covers both searches.
    const std::size_t end = from == std::string::npos ? from : text.find("</NAVIGATION>", from);
    if (end == std::string::npos) {
        missing = open;
        return false;
    }
    // 13 is the length of "</NAVIGATION>", so the copy includes its closing tag.
    std::string navigation = text.substr(from, end + 13 - from);
    // IDs must stay unique in the document, so NAVIGATION.3 becomes NAVIGATION.9 and
    // VOBU_UOP_CTL.3 becomes VOBU_UOP_CTL.9.
    for (const std::string id : {"NAVIGATION.", "VOBU_UOP_CTL."}) {
        const std::size_t at = navigation.find(id + "3");
        if (at == std::string::npos) {
            missing = id + "3";
            return false;
        }
        navigation.replace(at, id.size() + 1, id + "9");
    }
    // Both halves are needed: C.9 in the program chain refers to CELL.9, which the second
    // replacement adds to the VOB.
    return replace(R"(</C></PG></PGCI></PGCIT></LU><VOBS ID="VOBS.2">)",
                   R"(</C></PG><PG ID="PG.9" Label="Label.PG.9"><C ID="C.9" Access="Permitted" Cell="CELL.9" )"
                   R"(Label="Label.C.9" Still_Time="0"></C></PG></PGCI></PGCIT></LU><VOBS ID="VOBS.2">)") &&
        replace("</CELL></VOB></VOB_BLK></VOBS></VMGM>",
                R"(</CELL><CELL ID="CELL.9">)" + navigation + "</CELL></VOB></VOB_BLK></VOBS></VMGM>");
}

} // namespace TestSupport
