// Stage cell_info: per program chain, the cells' playback times and four
// addresses and the VOBUs' elapsed times, from the chain's cell list and
// each VOB's VOBU table.
#include <algorithm>
#include <string>
#include <vector>

#include "StageMessages.h"
#include "VobMessageRouter.h"
#include "VobStageRunner.h"
#include "WorkFiles.h"

namespace Velmora {

namespace {

// first and last are sector numbers, both included; start and end are times in ticks.
struct VobuLine {
    int vob = 0;
    int cell = 0;
    unsigned long first = 0;
    unsigned long last = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};

// Lines without all six fields are passed over, but a line naming another VOB ends the stage, as
// the table would not belong to this folder.
std::vector<VobuLine> ReadVobuTable(int w)
{
    File f = OpenRead(FolderPathF("VOB%d/BITGEN/vobu.info", w));
    std::vector<VobuLine> lines;
    std::string line;
    while (ReadTextLine(f.get(), line)) {
        VobuLine v;
        if (std::sscanf(line.c_str(), "%d %d %lu %lu %x %x", &v.vob, &v.cell, &v.first, &v.last, &v.start, &v.end) != 6)
            continue;
        if (v.vob != w) FailNumbered(19, {Fmt("Invalid vob#%d number in VOB%d vobu.info ", v.vob, w)});
        lines.push_back(v);
    }
    return lines;
}

// period is the number of ticks per frame, rate the whole number of frames counted as one second.
struct Clock {
    std::uint32_t period;
    std::uint32_t rate;
    // Fills hours, minutes, seconds and frames. Ticks short of a full frame are dropped and hours
    // wrap at 24. With 3003 and 30, 273273 ticks are 91 frames, giving 00:00:03:01.
    void Split(std::uint32_t ticks, int out[4]) const
    {
        const std::uint32_t frames = ticks / period;
        out[3] = static_cast<int>(frames % rate);
        const std::uint32_t seconds = frames / rate;
        out[2] = static_cast<int>(seconds % 60);
        out[1] = static_cast<int>(seconds / 60 % 60);
        out[0] = static_cast<int>(seconds / 3600 % 24);
    }
};

} // namespace

// For each line of a chain's list, the cell is looked up in the VOBU table of its VOB, or of all
// VOBs of its angle block, and its times and sectors are written out.
int cell_info(int argc, char** argv)
{
    BeginStage(argc, argv, "cell_info", "2.00.2", "Generating PGC related info files for INFO_MAKER...\n");
    EsGlobals globals;
    ReadEsGlobals(globals);
    const Clock clock = globals.ntsc ? Clock{3003, 30} : Clock{3600, 25};
    const Contents contents = ReadContents();
    File structure = OpenRead(FolderPath("vob_struct.info"));
    for (int nn = 1; nn <= contents.numPgcs; ++nn) {
        File def = OpenRead(FolderPathF("INFO/pgc%02d.def", nn));
        File vobuOut = OpenWrite(FolderPathF("INFO/mux_vobu_pgc%02d.info", nn));
        File vobuTicks = OpenWrite(FolderPathF("INFO/mux_vobu_pgc_%02d.info", nn));
        File cellOut = OpenWrite(FolderPathF("INFO/mux_cell_pgc%02d.info", nn));
        // Playing time of the cells already handled in this chain; it starts again at 0 for the
        // next chain.
        std::uint32_t chainElapsed = 0;
        std::string line;
        while (ReadTextLine(def.get(), line)) {
            int program = 0, v = 0, c = 0;
            if (std::sscanf(line.c_str(), "%d %d %d", &program, &v, &c) != 3) continue;
            VobBlock block;
            const int size = ReadVobBlock(v, structure.get(), block);
            const bool interleaved = size > 1;
            std::vector<std::pair<int, int>> runs; // VOB, angle
            // A VOB of an angle block stands for the whole block, giving one run per angle
            // numbered from 1. Otherwise there is a single run, marked -1 if the VOB is in an
            // interleaved block and 0 if not.
            if (std::find(block.angles.begin(), block.angles.end(), v) != block.angles.end()) {
                int a = 0;
                for (int w : block.angles) runs.push_back({w, ++a});
            } else {
                runs.push_back({v, interleaved ? -1 : 0});
            }
            for (const auto& [w, a] : runs) {
                const std::vector<VobuLine> table = ReadVobuTable(w);
                // The table size stands for "not found"; a VOB without this cell is passed over
                // below.
                std::size_t first = table.size();
                std::size_t last = table.size();
                for (std::size_t k = 0; k < table.size(); ++k)
                    if (table[k].cell == c) {
                        if (first == table.size()) first = k;
                        last = k;
                    }
                if (first == table.size()) continue;
                const std::uint32_t s = table[first].start;
                // Angles are alternatives over the same stretch of time, so elapsed times are
                // written for angle 1 or a cell without angles, not once per angle.
                if (a < 2)
                    for (std::size_t k = first; k <= last; ++k) {
                        if (table[k].cell != c) continue;
                        // With 180180 ticks behind it in the chain, a VOBU 45045 ticks into its
                        // cell gets 225225.
                        const std::uint32_t elapsed = table[k].start - s + chainElapsed;
                        int t[4];
                        clock.Split(elapsed, t);
                        std::fprintf(vobuOut.get(), "%3d %3d %10lu %02d:%02d:%02d:%02d\n", w, c, table[k].first, t[0],
                                     t[1], t[2], t[3]);
                        std::fprintf(vobuTicks.get(), "%3d %3d %10lu %02d:%02d:%02d:%02d %08x\n", w, c, table[k].first,
                                     t[0], t[1], t[2], t[3], elapsed);
                    }
                unsigned long filvuEnd = 0;
                if (interleaved) {
                    // The first interleaved unit runs while VOBUs follow each
                    // other sector by sector; a cell of one VOBU ends it at that
                    // VOBU unless the next VOBU continues it.
                    filvuEnd = table[first].last;
                    // In a cell of several VOBUs with sectors 0-99, 100-199 and 500-599, the unit
                    // ends at 199. The walk is bounded by the table, not by the cell.
                    for (std::size_t k = first + 1; first != last && k < table.size(); ++k) {
                        if (table[k].first != filvuEnd + 1) break;
                        filvuEnd = table[k].last;
                    }
                }
                // The cell's length runs to the end of its last VOBU, not to that VOBU's start.
                const std::uint32_t e = table[last].end;
                int t[4];
                clock.Split(e - s, t);
                std::fprintf(cellOut.get(), "%2d %4d %2d %2d %02d:%02d:%02d:%02d %10lu %10lu %10lu %10lu\n", program, w,
                             c, a, t[0], t[1], t[2], t[3], table[first].first, filvuEnd, table[last].first,
                             table[last].last);
                // Added after the cell's own lines are written, so they count from its start, and
                // for one angle alone, so that a block of three angles lengthens the chain once.
                if (a < 2) chainElapsed += e - s;
            }
        }
    }
    StagePrint("Done.\n");
    return 0;
}

} // namespace Velmora
