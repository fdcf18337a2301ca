/*
 * Builds the IFO field model of a disc from ifoml.xml, completes it with the sectors and times
 * that the working folder's text files record, and writes the image. Compose parses the document
 * and feeds the model; ComposeTree then goes through the menu and title domains, running LayOut
 * and ApplyLpcm on each. LayOut pairs the document's cells with the scheduler's cells and copies
 * their VOBUs into the tree. The image is written last, since it needs the layout of every domain.
 * A disagreement between document and working folder ends the step with a std::runtime_error that
 * names the place.
 */
#include "Compose.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "Base/DvdNumbers.h"
#include "Base/ImageFolder.h"
#include "Base/Utf8.h"
#include "Com/Com.h"
#include "Com/Object.h"
#include "Orbisant/DVDMuxer.h"
#include "Orbisant/PreviewImageMuxer.h"
#include "Orbisant/cMuxerException.h"
#include "Orbisant/cVMGI.h"
#include "StepFiles.h"
#include "Xml/XmlSupport.h"

namespace BuildSteps {

namespace {

using namespace Orbisant;

struct Vobu {
    // Both sectors are inclusive.
    std::uint32_t first = 0, last = 0;
    std::int64_t start = 0, end = 0; // 90 kHz
};

// Returns the number on the first line that starts with key. A missing key throws instead of
// giving a default, because the counts read here decide how many files LayOut opens. The folder
// must end in a slash, as in all helpers here that take one.
int ContentsValue(const std::string& folder, const std::string& key)
{
    for (const std::string& line : Lines(folder + "INFO/contents.info")) {
        std::istringstream in(line);
        std::string k;
        long v = 0;
        if (in >> k >> v && k == key) return static_cast<int>(v);
    }
    throw std::runtime_error(folder + "INFO/contents.info has no " + key);
}

bool IsNtsc(const std::string& folder)
{
    for (const std::string& line : Lines(folder + "INFO/es.globals")) {
        int kind = -1, number = -1;
        // One byte more than the 15 characters that sscanf may store, for the terminating zero.
        char system[16] = {};
        if (std::sscanf(line.c_str(), "%d %d %15s", &kind, &number, system) == 3 && kind == 0)
            return std::string(system) == "NTSC";
    }
    throw std::runtime_error(folder + "INFO/es.globals has no video line");
}

// An IFOML cell by VOB and cell number, with its block and the angle its VOB
// is in that block (0 for the first, and for a block of one VOB).
struct FoundCell {
    // These point into the VOB set itself, and LayOut uses the same addresses as map keys, so
    // blocks, VOBs and cells must not be added or removed while it runs.
    CVOB_BLK* block = nullptr;
    int angle = 0;
    CCell* cell = nullptr;
};

bool FindCell(CVobSet& vobs, int vobIdn, int cellIdn, FoundCell& found)
{
    // VOB numbers start at 1 and run on through the blocks. With blocks of 1, 3 and 1 VOBs, VOB 3
    // is the second VOB of the second block, so its angle is 1.
    int v = 0;
    for (int b = 0; b < vobs.blocks.GetCount(); ++b) {
        CVOB_BLK& block = vobs.blocks.GetAt(b);
        for (int k = 0; k < block.vobs.GetCount(); ++k) {
            if (++v != vobIdn) continue;
            CVOB& vob = block.vobs.GetAt(k);
            // Cell numbers start at 1 too; 0 or a number past the VOB's last cell counts as not
            // found.
            if (cellIdn < 1 || cellIdn > vob.cells.GetCount()) return false;
            found = {&block, k, &vob.cells.GetAt(cellIdn - 1)};
            return true;
        }
    }
    return false;
}

// The scheduled VOBs of the interleaved block that begins with VOB first
// (vob_struct.info: one line per VOB or block, e.g. "{[ 2  3 ]}"), in order.
std::vector<int> ScheduledBlock(const std::string& folder, int first)
{
    for (const std::string& line : Lines(folder + "vob_struct.info")) {
        if (line.find('{') == std::string::npos) continue;
        std::vector<int> vobs;
        // Picks out each run of digits and skips brackets and spaces: "{[ 2  3 ]}" becomes 2, 3.
        for (std::size_t at = 0; (at = line.find_first_of("0123456789", at)) != std::string::npos;) {
            const std::size_t end = line.find_first_not_of("0123456789", at);
            vobs.push_back(std::atoi(line.substr(at, end - at).c_str()));
            at = end;
        }
        // A block is known only by its first VOB: asking for 2 finds the block 2, 3, asking for 3
        // does not. The empty list returned then fails the caller's comparison of angle counts.
        if (!vobs.empty() && vobs.front() == first) return vobs;
    }
    return {};
}

// A stretch of sectors, both ends inclusive.
struct Run {
    std::uint32_t first = 0, last = 0;
};

// The interleaved units of each scheduled VOB in disc order
// (interleave.info: VOB, first sector, sectors).
std::map<int, std::vector<Run>> InterleavedUnits(const std::string& folder)
{
    std::map<int, std::vector<Run>> units;
    for (const std::string& line : Lines(folder + "interleave.info")) {
        int vob = 0;
        unsigned long first = 0, sectors = 0;
        // A line with no sectors must be skipped, since its last sector would come out before its
        // first.
        if (std::sscanf(line.c_str(), "%d %lu %lu", &vob, &first, &sectors) != 3 || sectors == 0) continue;
        // First sector 100 with 16 sectors gives the unit 100 to 115.
        units[vob].push_back({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(first + sectors - 1)});
    }
    return units;
}

// An angle's VOB as the block's interleaved units hold it: per cell the
// VOBUs of each unit (VobuGroups) and the unit it begins in, per unit the
// cells' groups and its sectors. Every VOBU lies in a unit of its VOB.
void LayOutAngle(CVOB& vob, const std::vector<Run>& runs, const std::string& label, int scheduledVob)
{
    // Starts from empty tables, so nothing from an earlier layout remains in the units; the cells'
    // groups are cleared below for the same reason.
    vob.IlvuTable.assign(runs.size(), IlvuEntry{});
    for (std::size_t r = 0; r < runs.size(); ++r) {
        vob.IlvuTable[r].FirstSector = static_cast<std::int32_t>(runs[r].first);
        vob.IlvuTable[r].LastSector = static_cast<std::int32_t>(runs[r].last);
    }
    for (int c = 0; c < vob.cells.GetCount(); ++c) {
        CCell& cell = vob.cells.GetAt(c);
        cell.VobuGroups.clear();
        cell.FirstIlvu = -1;
        // The search starts at the first unit again for each cell, because a cell may begin in the
        // unit where the one before it ended. Within a cell it only moves forward, so units and
        // VOBUs must both be in ascending sector order.
        std::size_t r = 0;
        for (int u = 0; u < cell.vobus.GetCount(); ++u) {
            const std::uint32_t first = cell.vobus.GetAt(u).FirstSector.GetLong();
            const std::uint32_t last = cell.vobus.GetAt(u).LastSector.GetLong();
            while (r < runs.size() && runs[r].last < first) ++r;
            // The unit reached is the first that does not end before the VOBU. The VOBU is refused
            // if there is no such unit, if it begins in the gap before the unit, or if it runs
            // over the unit's end. With units 100-115 and 132-147, a VOBU at 112-118 is refused.
            if (r == runs.size() || first < runs[r].first || last > runs[r].last)
                throw std::runtime_error(label + ": a VOBU of scheduled VOB " + std::to_string(scheduledVob) +
                                         " at sector " + std::to_string(first) + " lies outside its interleaved units");
            IlvuEntry& unit = vob.IlvuTable[r];
            // Opens a new group whenever the cell enters a unit. If VOBUs 0 and 1 of cell 0 lie in
            // unit 0 and VOBU 2 in unit 1, the cell's groups are {0, 1} and {2}; unit 0 lists (0,
            // 0) and unit 1 lists (0, 1). Cells come in ascending order, so looking at the unit's
            // last entry is enough.
            if (unit.Vobus.empty() || unit.Vobus.back().first != c) {
                if (cell.FirstIlvu < 0) cell.FirstIlvu = static_cast<std::int32_t>(r);
                // The group's index is the size before the group is added, so this line has to
                // come before the next.
                unit.Vobus.emplace_back(c, static_cast<std::int32_t>(cell.VobuGroups.size()));
                cell.VobuGroups.emplace_back();
            }
            cell.VobuGroups.back().push_back(u);
        }
    }
}

// Every language unit's chains, unit after unit: the numbering of the
// working folder's pgcNN files.
template <class Units>
std::vector<CPGCI*> LanguageUnitChains(Units& units)
{
    std::vector<CPGCI*> chains;
    // Without exactly one table of units the list is empty, and LayOut then accepts only a working
    // folder that counts no program chains.
    if (units.GetCount() != 1) return chains;
    for (int u = 0; u < units.GetAt(0).units.GetCount(); ++u) {
        auto& unit = units.GetAt(0).units.GetAt(u);
        for (int p = 0; p < unit.chains.GetCount(); ++p) chains.push_back(&unit.chains.GetAt(p));
    }
    return chains;
}

// Works in three passes: it reads all scheduled VOBUs, pairs each cell the chains play with a
// scheduled cell while setting the playing times, then fills the cells and interleaved units of
// every VOB. The label serves only the error messages. The tree is changed in place, so after an
// exception it is partly filled.
void LayOut(const std::string& folder, const std::string& label, CVobSet& vobs, const std::vector<CPGCI*>& chains,
            const std::string& vobFile)
{
    const int pgcs = ContentsValue(folder, "NUM_PGCS");
    const int vobCount = ContentsValue(folder, "NUM_VOBS");
    // Chains and pgcNN files are paired by position alone, so differing counts would give a chain
    // another chain's cells.
    if (pgcs != static_cast<int>(chains.size()))
        throw std::runtime_error(label + ": the working folder holds " + std::to_string(pgcs) +
                                 " program chains, IFOML " + std::to_string(chains.size()));
    const bool ntsc = IsNtsc(folder);
    // Length of a frame in 90 kHz ticks: 90000 / 3003 is 29.97 frames a second, 90000 / 3600 is
    // 25.
    const std::int64_t period = ntsc ? 3003 : 3600;

    // Keyed by scheduled VOB and cell. The lines keep their file order, and the first and last of
    // a list are later taken as the beginning and end of the cell.
    std::map<std::pair<int, int>, std::vector<Vobu>> vobusOf;
    for (int v = 1; v <= vobCount; ++v) {
        const std::string path = folder + "VOB" + std::to_string(v) + "/BITGEN/vobu.info";
        for (const std::string& line : Lines(path)) {
            int vob = 0, cell = 0;
            unsigned long first = 0, last = 0, start = 0, end = 0;
            // The sectors are decimal but the two times are hexadecimal: bbb is 3003 ticks, one
            // NTSC frame.
            if (std::sscanf(line.c_str(), "%d %d %lu %lu %lx %lx", &vob, &cell, &first, &last, &start, &end) != 6)
                continue;
            if (vob != v) throw std::runtime_error(path + " names VOB " + std::to_string(vob));
            vobusOf[{vob, cell}].push_back({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last),
                                            static_cast<std::int64_t>(start), static_cast<std::int64_t>(end)});
        }
    }

    // The chains name every angle of a block; the scheduler's chains only
    // the first, whose block of VOBs holds the others in their order.
    std::map<CCell*, std::pair<int, int>> placed;
    // The scheduled VOB numbers of a block, indexed by angle. Like placed, this map outlives the
    // loop over the chains, so a block played by several chains is checked against its first use.
    std::map<CVOB_BLK*, std::vector<int>> scheduledAngles;
    bool anyBlock = false;
    // Only selects which of the two messages below explains a surplus of scheduled cells.
    for (int b = 0; b < vobs.blocks.GetCount(); ++b) anyBlock = anyBlock || vobs.blocks.GetAt(b).vobs.GetCount() > 1;
    for (std::size_t n = 0; n < chains.size(); ++n) {
        char name[48];
        // Chain 0 reads pgc01.def, chain 1 pgc02.def.
        std::snprintf(name, sizeof name, "INFO/pgc%02zu.def", n + 1);
        std::vector<std::pair<int, int>> cells;
        for (const std::string& line : Lines(folder + name)) {
            int program = 0, vob = 0, cell = 0;
            if (std::sscanf(line.c_str(), "%d %d %d", &program, &vob, &cell) == 3) cells.emplace_back(vob, cell);
        }
        CPGCI& pgc = *chains[n];
        // All positions are looked up before any is paired, because the number of first angles
        // must be known to judge the scheduler's list.
        std::vector<FoundCell> found(static_cast<std::size_t>(pgc.cellPosition.GetCount()));
        std::size_t firstAngles = 0;
        for (int j = 0; j < pgc.cellPosition.GetCount(); ++j) {
            CC_POSI& position = pgc.cellPosition.GetAt(j);
            const int vobIdn = static_cast<int>(position.C_VOB_IDN.GetValue());
            const int cellIdn = static_cast<int>(position.C_IDN.GetValue());
            if (!FindCell(vobs, vobIdn, cellIdn, found[static_cast<std::size_t>(j)]))
                throw std::runtime_error(label + ": PGC " + std::to_string(n + 1) + " plays VOB " +
                                         std::to_string(vobIdn) + " cell " + std::to_string(cellIdn) +
                                         ", which the VOBS does not hold");
            // A chain of one plain cell, a block of three angles and another plain cell has five
            // positions but three first angles, so its def file must list three cells.
            if (found[static_cast<std::size_t>(j)].angle == 0) ++firstAngles;
        }
        // A block entered or left without a break from a cell of another
        // ENC is joined by link cells: copies of that cell's last (or first)
        // GOPs at the head (or end) of every angle, which IFOML has no cells
        // for.
        if (cells.size() > firstAngles && anyBlock)
            throw std::runtime_error(label + ": " + name + " holds " + std::to_string(cells.size()) +
                                     " cells, IFOML's PGC " + std::to_string(n + 1) + " " +
                                     std::to_string(firstAngles) +
                                     ": the scheduler joined an angle block to the cell before or after it by link "
                                     "cells, which are not composed; let the block's first angle continue the "
                                     "source of the cells around it");
        // The pairing below takes one entry of cells for each first angle without checking the
        // index, so the counts must be equal here.
        if (cells.size() != firstAngles)
            throw std::runtime_error(label + ": " + name + " holds " + std::to_string(cells.size()) +
                                     " cells, IFOML's PGC " + std::to_string(n + 1) + " " +
                                     std::to_string(firstAngles) + " (without the later angles of its blocks)");
        std::int64_t chainFrames = 0;
        std::size_t next = 0;
        for (int j = 0; j < pgc.cellPosition.GetCount(); ++j) {
            const FoundCell& f = found[static_cast<std::size_t>(j)];
            std::pair<int, int> scheduled;
            if (f.block->vobs.GetCount() == 1) {
                scheduled = cells[next++];
            } else if (f.angle == 0) {
                scheduled = cells[next++];
                const std::vector<int> angles = ScheduledBlock(folder, scheduled.first);
                if (static_cast<int>(angles.size()) != f.block->vobs.GetCount())
                    throw std::runtime_error(label + ": the angle block of scheduled VOB " +
                                             std::to_string(scheduled.first) + " has " + std::to_string(angles.size()) +
                                             " VOBs, IFOML's " + std::to_string(f.block->vobs.GetCount()));
                // emplace leaves an existing entry alone, so when a block is played again this
                // returns the angles of its first use for comparison.
                const auto known = scheduledAngles.emplace(f.block, angles).first;
                if (known->second != angles)
                    throw std::runtime_error(label + ": an angle block is made of two different scheduled blocks");
            } else {
                // A later angle has no entry in the def file; its scheduled VOB comes from the
                // list stored with the block's first angle. That angle must therefore have been
                // paired already, in this chain or an earlier one.
                const auto known = scheduledAngles.find(f.block);
                const auto at = placed.find(&f.block->vobs.GetAt(0).cells.GetAt(0));
                if (known == scheduledAngles.end() || at == placed.end())
                    throw std::runtime_error(label + ": PGC " + std::to_string(n + 1) +
                                             " plays a later angle of a block before its first");
                scheduled = {known->second[static_cast<std::size_t>(f.angle)], at->second.second};
            }
            // Several chains may play one cell, but a cell has room for only one set of sectors,
            // so each use must lead to the same scheduled cell.
            const auto at = placed.emplace(f.cell, scheduled).first;
            if (at->second != scheduled)
                throw std::runtime_error(label + ": an IFOML cell of VOB " +
                                         std::to_string(pgc.cellPosition.GetAt(j).C_VOB_IDN.GetValue()) +
                                         " is made of two different scheduled cells");
            const auto vobus = vobusOf.find(at->second);
            if (vobus == vobusOf.end() || vobus->second.empty())
                throw std::runtime_error(label + ": no VOBU of scheduled VOB " + std::to_string(at->second.first) +
                                         " cell " + std::to_string(at->second.second));
            // Measured from the start of the first VOBU to the end of the last; a part of a frame
            // is dropped. On NTSC, 0 to 45045 gives 15 frames.
            const std::int64_t frames = (vobus->second.back().end - vobus->second.front().start) / period;
            // The playback table may be shorter than the position table. Such a cell gets no time
            // of its own but still counts towards the chain.
            if (j < pgc.cellPlayback.GetCount()) {
                CTimeCodeField& time = pgc.cellPlayback.GetAt(j).C_PBTM;
                // Set to zero first because AddFrames adds to what the field holds; the last
                // argument carries the frame rate.
                time.SetTime(0, 0, 0, 0, ntsc ? 1 : 0);
                time.AddFrames(static_cast<int>(frames));
            }
            // The angles of a block play beside each other.
            if (f.angle == 0) chainFrames += frames;
        }
        // A 15-frame cell followed by a block of two 30-frame angles gives 45 frames, not 75.
        pgc.PGC_GI.PGC_PB_TM.SetTime(0, 0, 0, 0, ntsc ? 1 : 0);
        pgc.PGC_GI.PGC_PB_TM.AddFrames(static_cast<int>(chainFrames));
    }

    std::uint32_t lastSector = 0;
    int v = 0;
    std::map<int, std::vector<Run>> interleaved;
    for (int b = 0; b < vobs.blocks.GetCount(); ++b) {
        CVOB_BLK& block = vobs.blocks.GetAt(b);
        // interleave.info is needed only where a block has several VOBs, so a domain without
        // angles never opens it.
        if (block.vobs.GetCount() > 1 && interleaved.empty()) interleaved = InterleavedUnits(folder);
        for (int k = 0; k < block.vobs.GetCount(); ++k) {
            ++v;
            CVOB& vob = block.vobs.GetAt(k);
            for (int c = 0; c < vob.cells.GetCount(); ++c) {
                CCell& cell = vob.cells.GetAt(c);
                const auto at = placed.find(&cell);
                // Sectors come only through the pairing with a chain, so a cell that no chain
                // plays cannot be laid out.
                if (at == placed.end())
                    throw std::runtime_error(label + ": VOB " + std::to_string(v) + " cell " + std::to_string(c + 1) +
                                             " is played by no program chain");
                // The list exists and is not empty: the pairing refused any scheduled cell without
                // VOBUs, so front and back below have an element.
                const std::vector<Vobu>& list = vobusOf[at->second];
                cell.vobus.SetArrayLength(static_cast<std::int32_t>(list.size()));
                for (std::size_t i = 0; i < list.size(); ++i) {
                    CVobu& vobu = cell.vobus.GetAt(static_cast<int>(i));
                    vobu.FirstSector.SetLong(list[i].first);
                    vobu.LastSector.SetLong(list[i].last);
                    vobu.StartTime = static_cast<std::int32_t>(list[i].start);
                    vobu.EndTime = static_cast<std::int32_t>(list[i].end);
                }
                cell.FirstSector.SetLong(list.front().first);
                cell.LastSector.SetLong(list.back().last);
                cell.StartTime = static_cast<std::int32_t>(list.front().start);
                cell.EndTime = static_cast<std::int32_t>(list.back().end);
                lastSector = std::max(lastSector, list.back().last);
            }
            if (block.vobs.GetCount() > 1) {
                // The scheduled VOB of the first cell stands for the whole angle. If
                // interleave.info does not name it, the lookup gives no units and LayOutAngle
                // throws at the first VOBU.
                const int scheduled = placed[&vob.cells.GetAt(0)].first;
                // Has to follow the cell loop, since it reads the VOBU sectors filled in there.
                LayOutAngle(vob, interleaved[scheduled], label, scheduled);
                // A player changes angle from a unit to the next of another.
                if (vob.IlvuTable.size() != block.vobs.GetAt(0).IlvuTable.size())
                    throw std::runtime_error(label + ": the angles of scheduled VOB " + std::to_string(scheduled) +
                                             "'s block are cut into different numbers of interleaved units");
            }
        }
    }
    const std::uint32_t sectors = VobSetSectors(vobFile);
    // Sectors count from 0, so a file of 100 sectors can hold a VOBU that ends at sector 99 at
    // most.
    if (lastSector >= sectors) throw std::runtime_error(vobFile + " is shorter than its VOBUs");
    // Taken from the file size and not from the last VOBU, so the set covers its files to the end.
    vobs.LastSectorField.SetLong(sectors - 1);
}

// The title set's (or menu's) audio attributes of its LPCM streams as the
// working folder's es.globals built them: quantisation, sampling rate and
// channels (the document's attributes only say linear PCM).
void ApplyLpcm(const std::string& folder, const std::vector<CAudioAttributeField*>& attributes)
{
    for (const std::string& line : Lines(folder + "INFO/es.globals")) {
        int kind = -1, number = -1, q = 0, f = 0, c = 0;
        // Only lines of kind 5 with five numbers are used; other streams keep the attributes the
        // document gave them.
        if (std::sscanf(line.c_str(), "%d %d %d %d %d", &kind, &number, &q, &f, &c) != 5 || kind != 5) continue;
        // The stream number is an index into the list the caller built, so that list must be in
        // stream order. The limits also keep each value inside its bits of the byte written below.
        if (number < 0 || number >= static_cast<int>(attributes.size()) || q < 0 || q > 2 || f < 0 || f > 1 || c < 0 ||
            c > 7)
            throw std::runtime_error(folder + "INFO/es.globals: no LPCM stream of this domain: " + line);
        CByteBuffer& bytes = attributes[static_cast<std::size_t>(number)]->Bytes();
        // The mask limits the change to the top three bits; the lower five stay as they were.
        bytes.SetByteMasked(0, 0x80, 0xE0);
        // q goes to bits 6-7, f to bits 4-5 and c to bits 0-2, while bit 3 is kept. With q 1, f 0
        // and c 1 the byte is 0x41, or 0x49 if bit 3 was set. c is stored as read, so es.globals
        // must already hold the field's code.
        bytes.SetByteAt(1, static_cast<std::uint8_t>(q << 6 | f << 4 | (bytes.GetByteAt(1) & 0x08) | c));
    }
}

std::string Two(int n)
{
    char d[16];
    std::snprintf(d, sizeof d, "%02d", n);
    return d;
}

} // namespace

// Adds up the files of one VOB set. Only a name ending in _1.VOB is continued in further parts;
// VIDEO_TS.VOB and the _0.VOB menu files are measured alone.
std::uint32_t VobSetSectors(const std::string& firstFile)
{
    std::uint64_t bytes = 0;
    const std::string tail = "_1.VOB";
    const bool continued =
        firstFile.size() > tail.size() && firstFile.compare(firstFile.size() - tail.size(), tail.size(), tail) == 0;
    for (int part = 1; part <= (continued ? 9 : 1); ++part) {
        std::string file = firstFile;
        // The part digit is the fifth character from the end, just before ".VOB".
        if (continued) file[file.size() - 5] = static_cast<char>('0' + part);
        struct stat st { };
        if (::stat(file.c_str(), &st) != 0) {
            // The first part must exist; a later one that is missing simply ends the set.
            if (part == 1) throw std::runtime_error("Failed to open " + file);
            break;
        }
        // An empty file is refused as well. As every part is a whole number of sectors, the
        // division at the end leaves no remainder.
        if (st.st_size == 0 || st.st_size % Discaro::Dvd::SECTOR_SIZE != 0)
            throw std::runtime_error(file + " is not a whole number of sectors");
        bytes += static_cast<std::uint64_t>(st.st_size);
    }
    return static_cast<std::uint32_t>(bytes / Discaro::Dvd::SECTOR_SIZE);
}

void Compose(const std::string& projectFolder)
{
    std::string folder = projectFolder;
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    folder += '/';
    Discaro::Xml::DocumentPtr document;
    if (Discaro::Xml::ParseFile(folder + "ifoml.xml", document) != Discaro::Xml::ParseResult::Ok || !document)
        throw std::runtime_error("'" + folder + "ifoml.xml' cannot be read");

    Discaro::Com::Ptr<IDVDMuxer> muxer;
    if (FAILED(CoCreateInstance(CLSID_DVDMuxer, nullptr, CLSCTX_INPROC_SERVER, IID_IDVDMuxer, muxer.OutVoid())) ||
        !muxer)
        throw std::runtime_error("the IFO field model cannot be made");
    // A second interface of the same object: what the feed fills in through the muxer is what
    // ComposeTree then completes through the tree.
    Discaro::Com::Ptr<IDVDMuxerTree> tree;
    if (FAILED(muxer->QueryInterface(IID_IDVDMuxerTree, tree.OutVoid())) || !tree)
        throw std::runtime_error("the IFO field model offers no tree");
    PreviewImageMuxer feed(muxer.Get());
    if (FAILED(feed.FeedDvd(document.get()))) throw std::runtime_error("ifoml.xml does not fill the IFO field model");

    ComposeTree(*tree->Tree(), folder);
}

// Takes a tree that is already filled from the document, so it can be called without Compose; that
// is why it brings the folder to one trailing slash itself.
void ComposeTree(CDVD& dvd, const std::string& projectFolder)
{
    std::string folder = projectFolder;
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    folder += '/';
    // The disc goes into the work folder; the server puts it in place.
    const std::string image = folder + Discaro::kImageWorkFolderName;
    try {
        // Menus are optional, here and in each title set: without a menu VOB set their working
        // folder is not read.
        if (dvd.VMGI.menuVobs.GetCount() == 1) {
            LayOut(folder + "VMG/MENU/", "VMGM/MENU", dvd.VMGI.menuVobs.GetAt(0),
                   LanguageUnitChains(dvd.VMGI.menuPgciUnits), image + "/VIDEO_TS.VOB");
            ApplyLpcm(folder + "VMG/MENU/", {&dvd.VMGI.VMGI_MAT.VMGM_AST_ATR});
        }
        for (int i = 0; i < dvd.titleSets.GetCount(); ++i) {
            CVTSI& vtsi = dvd.titleSets.GetAt(i);
            // Title sets are numbered from 1 with at least two digits, so the first one uses VTS01
            // and VTS_01_1.VOB.
            const std::string n = Two(i + 1);
            CTitleSetAttributes& attributes = vtsi.VTSI_MAT.attributes;
            if (vtsi.menuVobs.GetCount() == 1) {
                LayOut(folder + "VMG/VTS" + n + "/MENU/", "VTS" + n + "/MENU", vtsi.menuVobs.GetAt(0),
                       LanguageUnitChains(vtsi.menuPgciUnits), image + "/VTS_" + n + "_0.VOB");
                ApplyLpcm(folder + "VMG/VTS" + n + "/MENU/", {&attributes.VTSM_AST_ATR});
            }
            std::vector<CPGCI*> chains;
            for (int p = 0; p < vtsi.VTS_PGCIT.chains.GetCount(); ++p)
                chains.push_back(&vtsi.VTS_PGCIT.chains.GetAt(p));
            LayOut(folder + "VMG/VTS" + n + "/TITLE/", "VTS" + n + "/TITLE", vtsi.VTSTT_VOBS, chains,
                   image + "/VTS_" + n + "_1.VOB");
            std::vector<CAudioAttributeField*> titleAudio;
            // Taken by reference, so that ApplyLpcm changes the attributes in the tree and not
            // copies of them.
            for (CVTS_AST_ATR& a : attributes.VTS_AST_ATR) titleAudio.push_back(&a);
            ApplyLpcm(folder + "VMG/VTS" + n + "/TITLE/", titleAudio);
        }
        // Must come after all domains are laid out, as it writes the fields filled in above.
        dvd.WriteLaidOutImage(Discaro::Text::Utf8ToUtf16(image));
    } catch (const CMuxerException& e) {
        // Turned into a std::runtime_error so that callers that catch std::exception, as the
        // component server does, can report it. An exception without text is shown by its code.
        throw std::runtime_error(
            "the IFO field model refused the layout: " +
            (e.HasText() ? Discaro::Text::Utf16ToUtf8(e.GetText(), U'?') : "error " + std::to_string(e.GetCode())));
    }
}

} // namespace BuildSteps
