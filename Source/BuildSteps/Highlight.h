#pragma once
// The build's highlight step, run on one VOB domain's working folder once
// the scheduler has laid out its VOBUs. The button tables (HLI elements) of
// the project's IFOML cells are encoded by the multiplexer's highlight
// target (EncodeHLI, the times moved to the cell's start) and written per
// encoded part into ENC/ENC<e>/hli.dat: one 694-byte record per VOBU, the
// part's VOBs in cell_def.table order, which the part's enc_contents.info
// names in its "HIGHLIGHT 1 path" line for the bit generator. A table goes
// into the VOBU in which its start time falls and stays for the cell's
// later VOBUs, whose copies say "as before" (status 2); VOBUs before it and
// cells without a table get zero records. A part without any table gets no
// file, and a HIGHLIGHT line of an earlier build is taken away.
#include <cstdint>
#include <string>
#include <vector>

#include "SubPictureCut.h"

namespace BuildSteps {

// Throws std::runtime_error with the line to report.
void Highlight(const std::string& workingFolder);

// The project folder and the IFOML domain of a working folder
// (PROJECT/VMG/MENU, PROJECT/VMG/VTSnn/MENU or PROJECT/VMG/VTSnn/TITLE);
// false for any other path.
struct DomainPath {
    std::string project;
    int titleSet = 0; // 0 for the VMG's menus, else 1 to 99
    bool menu = false;
};
bool ParseDomainPath(const std::string& workingFolder, DomainPath& out);

// What a VOBU's record holds, given the VOBUs of one cell as frame ranges
// from the cell's start and the start frames of the cell's tables in
// document order: for each VOBU the index of the table it carries (-1 for
// none) and whether the table starts there (status 1) or is carried on
// (status 2).
struct VobuHighlight {
    int table = -1;
    bool fresh = false;
};
std::vector<VobuHighlight> PlaceHighlights(const std::vector<std::pair<std::int64_t, std::int64_t>>& vobuFrames,
                                           const std::vector<std::int64_t>& tableStartFrames);

} // namespace BuildSteps
