// Stage def_cell: cuts every encoded part into cells along the program
// lists of the chains, groups the cells into VOBs, expands angle blocks and
// writes the cell and VOB description files of the working folder.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "VobMessageRouter.h"
#include "VobStageRunner.h"
#include "WorkFiles.h"

namespace Velmora {

namespace {

// Counts boundaries, not cells: 256 cut points make at most 255 cells in one part.
constexpr int MAX_CUT_POINTS = 256;
constexpr int MAX_CELLS_IN_VOB = 255;
// Each cell's entry in a VOB info file has this many lines after its CELL line, whether they are
// copied or filled with zeros.
constexpr int PROGRAM_INFO_LINES = 42;
constexpr int END_FLAG = 16;

// One line of a chain's program list. first and last are both inclusive and count within the part
// enc; zero in ilb or aglb means no interleaved block or no angle block.
struct ProgramLine {
    int program, enc, first, last, ilb, aglb;
    int lastLine; // 1 on the last line of its chain's file
    int pgc;
};

// One row of the cell table that the steps of this stage pass along and rewrite in place. Rows of
// one VOB must stay next to each other, because VOB changes are found by comparing neighbours.
struct Cell {
    int enc = 0, first = 0, last = 0, ilb = 0, aglb = 0;
    // link is 1 for a copied piece of the preceding VOB at the head of an interleaved VOB, -1 for
    // a piece of the following VOB at its tail, and 0 for an ordinary cell.
    int vob = 0, number = 0, link = 0;
    // -1 means no owner yet, which WriteVobInfos tests to let the first claim stand.
    int pgc = -1, program = -1;
    int endFlag = 0;
    int connection = 0; // while building pgcall.info
};

// Sets all three slots, so no text from an earlier message stays in the third, then throws;
// callers rely on not getting control back.
[[noreturn]] void Fail19(const std::string& s0, const std::string& s1 = {})
{
    SetSlot(0, "%s", s0.c_str());
    SetSlot(1, "%s", s1.c_str());
    SetSlot(2, "%s", "");
    FailWithMessage(19);
    throw Discaro::Com::ReportedFailure(STAGE_E_REPORTED);
}

bool BlankLine(const std::string& line)
{
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

std::vector<std::vector<ProgramLine>> ReadChains(int numPgcs)
{
    // Chains are indexed by their own number, so slot 0 stays empty and later loops start at 1.
    // Reading from the highest number down affects which faulty file is reported first, not where
    // a chain is stored.
    std::vector<std::vector<ProgramLine>> chains(static_cast<std::size_t>(numPgcs) + 1);
    for (int nn = numPgcs; nn >= 1; --nn) {
        File f = OpenRead(FolderPathF("INFO/pgc%02d.info", nn));
        std::string line;
        int lineNo = 0;
        auto& chain = chains[static_cast<std::size_t>(nn)];
        while (ReadTextLine(f.get(), line)) {
            // Blank lines are counted too, so the number in the message matches the line in the
            // file.
            ++lineNo;
            if (BlankLine(line)) continue;
            ProgramLine p{};
            p.pgc = nn;
            // A line needs six numbers and a range that does not run backwards; a range of a
            // single position, with first equal to last, is accepted.
            if (std::sscanf(line.c_str(), "%d %d %d %d %d %d", &p.program, &p.enc, &p.first, &p.last, &p.ilb,
                            &p.aglb) != 6 ||
                p.last < p.first) {
                f.reset();
                char n[16];
                char l[32];
                std::snprintf(n, sizeof n, "%d", nn);
                std::snprintf(l, sizeof l, "Line:%d", lineNo);
                Fail19(n, l);
            }
            chain.push_back(p);
        }
        if (!chain.empty()) chain.back().lastLine = 1;
    }
    return chains;
}

// pgcall.info from the program lines of every chain.
void WritePgcAll(const std::vector<std::vector<ProgramLine>>& chains, int numEncs)
{
    // Lines are gathered from the highest chain down to the first. The cell loop below overwrites
    // as it goes, so where chains share a cell the lowest-numbered one decides its block numbers
    // and owner.
    std::vector<ProgramLine> m;
    for (std::size_t nn = chains.size() - 1; nn >= 1; --nn)
        for (const ProgramLine& p : chains[nn]) m.push_back(p);

    for (const ProgramLine& a : m) {
        if (a.ilb == 0 && a.aglb == 0) continue;
        for (const ProgramLine& b : m) {
            if (a.enc != b.enc || b.first < a.first || a.last < b.last) continue;
            if (a.ilb != b.ilb || a.aglb != b.aglb) {
                SetSlot(0, "%02d", b.pgc);
                SetSlot(1, "%s", "");
                FailWithMessage(27);
                throw Discaro::Com::ReportedFailure(STAGE_E_REPORTED);
            }
        }
    }
    // Lines of one part keep the order they were read in.
    std::stable_sort(m.begin(), m.end(), [](const ProgramLine& a, const ProgramLine& b) { return a.enc < b.enc; });

    std::vector<Cell> cells;
    for (int e = 1; e <= numEncs; ++e) {
        // Each range contributes its first position and the one after its last, and neighbouring
        // cuts then bound the cells. Ranges 0-99 and 50-149 give cuts 0, 50, 100, 150 and so the
        // cells 0-49, 50-99 and 100-149. Each cut is kept once, as a duplicate would make an empty
        // cell.
        std::vector<int> cuts;
        for (const ProgramLine& p : m) {
            if (p.enc != e) continue;
            for (int c : {p.first, p.last + 1})
                if (std::find(cuts.begin(), cuts.end(), c) == cuts.end()) cuts.push_back(c);
        }
        if (static_cast<int>(cuts.size()) > MAX_CUT_POINTS) {
            char s1[96];
            std::snprintf(s1, sizeof s1, "Set %d Cells, shall be less than %d", static_cast<int>(cuts.size()),
                          MAX_CUT_POINTS);
            Fail19("Too many number of Cell in an ENC", s1);
        }
        std::sort(cuts.begin(), cuts.end());
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
            Cell c;
            c.enc = e;
            c.first = cuts[i];
            c.last = cuts[i + 1] - 1;
            // Stays 0 for a stretch between two ranges that no program line covers; such a gap
            // still becomes a cell.
            c.pgc = 0;
            cells.push_back(c);
        }
    }
    for (const ProgramLine& p : m) {
        for (Cell& c : cells) {
            if (c.enc != p.enc || p.first > c.first || p.last < c.last) continue;
            c.ilb = p.ilb;
            c.aglb = p.aglb;
            c.pgc = p.pgc;
            // Set once any program line that ends exactly with this cell is the last of its chain;
            // later lines ending here do not clear it.
            if (p.last == c.last && c.connection == 0) c.connection = p.lastLine;
        }
    }
    auto cellEndingAt = [&](int enc, int last) -> int {
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (cells[i].enc == enc && cells[i].last == last) return static_cast<int>(i);
        return -1;
    };
    auto cellStartingAt = [&](int enc, int first) -> int {
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (cells[i].enc == enc && cells[i].first == first) return static_cast<int>(i);
        return -1;
    };
    // Looks for chains that leave the table's order. If no line of the same chain starts exactly
    // on the next cell, playback goes elsewhere from here and the connection ends. A chain whose
    // final line ends on the table's last cell is left as it was.
    for (std::size_t nn = 1; nn < chains.size(); ++nn) {
        const auto& chain = chains[nn];
        for (std::size_t k = 0; k < chain.size(); ++k) {
            const int i = cellEndingAt(chain[k].enc, chain[k].last);
            if (i < 0) continue;
            const bool lastOfTable = i + 1 == static_cast<int>(cells.size());
            if (k + 1 == chain.size() && lastOfTable) continue;
            bool continues = false;
            if (!lastOfTable) {
                const Cell& next = cells[static_cast<std::size_t>(i) + 1];
                for (const ProgramLine& p : chain)
                    if (p.enc == next.enc && p.first == next.first) continues = true;
            }
            if (!continues) cells[static_cast<std::size_t>(i)].connection = 1;
        }
    }
    // Inside one part the break is taken back, so the value 1 survives only on the last cell of a
    // part. This has to come before the two passes below, which set breaks that must stay.
    for (std::size_t i = 0; i + 1 < cells.size(); ++i)
        if (cells[i].connection == 1 && cells[i + 1].enc == cells[i].enc) cells[i].connection = 0;
    // Plain VOBs of two ENCs are not joined seamlessly: a chain that goes on
    // from one into the other goes on to other sound, which starts with that
    // VOB's pictures and covers none of the lead a seamless join would take
    // from this VOB's end. The join ends the connection, and each VOB keeps
    // its sound to its last picture.
    for (std::size_t i = 0; i + 1 < cells.size(); ++i)
        if (cells[i].ilb == 0 && cells[i + 1].ilb == 0 && cells[i + 1].enc != cells[i].enc) cells[i].connection = 1;
    // Marks the cell in front of an interleaved range when a chain enters that range without
    // having a line that ends on that cell. The value 2 replaces whatever was there, and
    // ReadPgcAll treats it like 1.
    for (std::size_t nn = 1; nn < chains.size(); ++nn) {
        const auto& chain = chains[nn];
        for (const ProgramLine& p : chain) {
            if (p.ilb == 0) continue;
            const int i = cellStartingAt(p.enc, p.first);
            if (i <= 0) continue;
            const Cell& previous = cells[static_cast<std::size_t>(i) - 1];
            bool ends = false;
            for (const ProgramLine& q : chain)
                if (q.enc == previous.enc && q.last == previous.last) ends = true;
            if (!ends) cells[static_cast<std::size_t>(i) - 1].connection = 2;
        }
    }
    File out = OpenWrite(FolderPath("INFO/pgcall.info"));
    int n = 0;
    for (const Cell& c : cells)
        std::fprintf(out.get(), "%4d %4d %10d %10d %3d %3d %d %d\n", ++n, c.enc, c.first, c.last, c.ilb, c.aglb,
                     c.connection, c.pgc);
}

std::vector<Cell> ReadPgcAll()
{
    // The stage goes on from the written table. The eighth column, the chain number, is not read
    // back, so each cell starts again with pgc -1 as WriteVobInfos needs.
    File f = OpenRead(FolderPath("INFO/pgcall.info"));
    std::vector<Cell> cells;
    std::string line;
    while (ReadTextLine(f.get(), line)) {
        Cell c;
        int sequence = 0;
        int connection = 0;
        if (std::sscanf(line.c_str(), "%d %d %d %d %d %d %d", &sequence, &c.enc, &c.first, &c.last, &c.ilb, &c.aglb,
                        &connection) != 7)
            continue;
        if (connection == 1 || connection == 2) c.endFlag = END_FLAG;
        cells.push_back(c);
    }
    return cells;
}

void ExpandAngleBlocks(std::vector<Cell>& cells)
{
    // Copies are appended while the loop runs; the bound is fixed beforehand so that they are not
    // expanded in their turn.
    const std::size_t original = cells.size();
    for (std::size_t i = 0; i < original; ++i) {
        const int aglb = cells[i].aglb;
        if (aglb <= 0) continue;
        const std::string name = FolderPathF("INFO/angle_block%02d.info", aglb);
        File f = OpenRead(name);
        std::string line;
        const bool have = ReadTextLine(f.get(), line);
        // The first line decides the kind of block, and an empty file counts as neither. A
        // non-seamless block has its number negated from here on, which later steps use to tell
        // the two kinds apart.
        const bool seamless = have && line.compare(0, 8, "Seamless") == 0;
        const bool nonSeamless = have && line.compare(0, 12, "Non-Seamless") == 0;
        if (!seamless && !nonSeamless) {
            f.reset();
            char s0[32];
            std::snprintf(s0, sizeof s0, "angle_block%02d.info", aglb);
            Fail19(s0, "First line must be \"Seamless\" or \"Non-Seamless\"");
        }
        std::size_t end = i;
        while (end < original && cells[end].aglb == aglb) ++end;
        // The run of cells with this angle number is shifted to start at 0 in each further part. A
        // run 100-149, 150-199 becomes 0-49, 50-99 in the part named on the line.
        const int base = cells[i].first;
        const int number = nonSeamless ? -aglb : aglb;
        while (ReadTextLine(f.get(), line)) {
            int enc = 0;
            if (std::sscanf(line.c_str(), "%d", &enc) != 1) continue;
            for (std::size_t k = i; k < end; ++k) {
                // Taken by value, because push_back may move the table's storage.
                Cell copy = cells[k];
                copy.enc = enc;
                copy.first -= base;
                copy.last -= base;
                copy.aglb = number;
                cells.push_back(copy);
            }
        }
        for (std::size_t k = i; k < end; ++k) cells[k].aglb = number;
        // The loop's own increment then lands on the first cell after the run.
        i = end - 1;
    }
}

void GroupAndOrder(std::vector<Cell>& cells)
{
    // A new VOB begins where the part or the interleaved block changes. The numbers are
    // provisional: they mark groups for the reordering and are replaced below.
    int vob = 1;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0 && (cells[i].enc != cells[i - 1].enc || cells[i].ilb != cells[i - 1].ilb)) ++vob;
        cells[i].vob = vob;
    }
    std::vector<bool> emitted(cells.size(), false);
    std::vector<Cell> order;
    auto lastOfVob = [&](std::size_t i) { return i + 1 == cells.size() || cells[i + 1].vob != cells[i].vob; };
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (emitted[i]) continue;
        emitted[i] = true;
        order.push_back(cells[i]);
        // Once an interleaved VOB is complete, all later cells with the same block and angle
        // numbers are pulled up behind it. This brings the angle copies from the table's end to
        // their block: provisional VOBs 1, 2, 3, 4 with 4 an angle of 2 come out as 1, 2, 4, 3.
        if (lastOfVob(i) && cells[i].ilb != 0) {
            for (std::size_t k = i + 1; k < cells.size(); ++k) {
                if (emitted[k] || cells[k].ilb != cells[i].ilb || cells[k].aglb != cells[i].aglb) continue;
                emitted[k] = true;
                order.push_back(cells[k]);
            }
        }
    }
    // Numbers VOBs again in their new order, so they rise without gaps and the last cell holds the
    // VOB count.
    int renumbered = 0;
    int old = -1;
    for (Cell& c : order) {
        if (c.vob != old) {
            old = c.vob;
            ++renumbered;
        }
        c.vob = renumbered;
    }
    cells = std::move(order);
}

void WriteVobStruct(const std::vector<Cell>& cells)
{
    // Writes one line for each plain VOB or interleaved block, with a semicolon where the
    // connection ends. Square brackets enclose seamless angles and round ones non-seamless angles;
    // a final seamless block of VOBs 2 and 3 reads "{[ 2  3 ]};".
    File out = OpenWrite(FolderPath("vob_struct.info"));
    std::size_t i = 0;
    while (i < cells.size()) {
        const int ilb = cells[i].ilb;
        if (ilb == 0) {
            const int vob = cells[i].vob;
            // Only the flag of the VOB's last cell counts, since each cell overwrites it. In a
            // block, by contrast, a flag on any cell ends the line with a semicolon.
            bool end = false;
            while (i < cells.size() && cells[i].vob == vob && cells[i].ilb == 0) end = cells[i++].endFlag != 0;
            std::fprintf(out.get(), end || i == cells.size() ? "%d;\n" : "%d\n", vob);
            continue;
        }
        const int firstAglb = cells[i].aglb;
        std::fputs(firstAglb > 0 ? "{[ " : firstAglb < 0 ? "{( " : "{ ", out.get());
        bool endFlag = false;
        while (i < cells.size() && cells[i].ilb == ilb) {
            const int vob = cells[i].vob;
            while (i < cells.size() && cells[i].vob == vob && cells[i].ilb == ilb) endFlag |= cells[i++].endFlag != 0;
            std::fprintf(out.get(), "%d ", vob);
            const bool more = i < cells.size();
            // Past the table's end the next record is blank (AGLB# 0): only an
            // angle group closes there, a plain interleaved block has none.
            if (firstAglb != 0 && (!more || cells[i].aglb != firstAglb))
                std::fputs(firstAglb > 0 ? "]" : ")", out.get());
            if (more && cells[i].ilb == ilb) std::fputs(" ", out.get());
        }
        std::fputs(endFlag || i == cells.size() ? "};\n" : "}\n", out.get());
    }
}

// Link cells between an interleaved block and the VOBs around it.
void InsertLinks(std::vector<Cell>& cells, int numVobs)
{
    // Relies on the file that WriteVobStruct has just written: its semicolons decide whether a
    // block is joined to its neighbours and so needs link cells.
    File vs = OpenRead(FolderPath("vob_struct.info"));
    auto lastCellOf = [&](int vob) -> int {
        int found = -1;
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (cells[i].vob == vob) found = static_cast<int>(i);
        return found;
    };
    auto firstCellOf = [&](int vob) -> int {
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (cells[i].vob == vob) return static_cast<int>(i);
        return -1;
    };
    int v = 1;
    while (v <= numVobs) {
        VobBlock block;
        ReadVobBlock(v, vs.get(), block);
        // A plain VOB gets no links of its own; it can only give up pictures to a block beside it.
        if (block.vobs.size() <= 1) {
            ++v;
            continue;
        }
        const int b1 = block.vobs.front();
        const int bm = block.vobs.back();
        const bool allAngles = !block.angles.empty() && block.angles.size() == block.vobs.size();
        // The part number is fetched before anything is inserted, because inserted cells shift the
        // indices and a link at the tail would become the VOB's last cell.
        const int b1Last = lastCellOf(b1);
        const int b1Enc = b1Last >= 0 ? cells[static_cast<std::size_t>(b1Last)].enc : -1;
        bool previousEnded = true;
        if (b1 > 1) {
            VobBlock before;
            ReadVobBlock(b1 - 1, vs.get(), before);
            previousEnded = !before.notEnded;
        }
        if (!previousEnded && b1 > 1) {
            const int p = lastCellOf(b1 - 1);
            if (p >= 0) {
                // A copy, since the original is shortened next and the inserts move the table's
                // elements.
                const Cell prev = cells[static_cast<std::size_t>(p)];
                // No links are made where the block consists of angles alone and the neighbour
                // comes from the same part as its first VOB.
                if (!(allAngles && prev.enc == b1Enc)) {
                    const int u = prev.last;
                    // The last four positions leave the preceding cell, and every VOB of the block
                    // receives its own copy in front. A cell ending at 499 then ends at 495, and
                    // each link covers 496-499. This counts on the cell being longer than four
                    // positions.
                    cells[static_cast<std::size_t>(p)].last = u - 4;
                    for (int vob : block.vobs) {
                        const int at = firstCellOf(vob);
                        if (at < 0) continue;
                        Cell link = prev;
                        link.first = u - 3;
                        link.last = u;
                        link.link = 1;
                        link.ilb = cells[static_cast<std::size_t>(at)].ilb;
                        link.aglb = cells[static_cast<std::size_t>(at)].aglb;
                        link.vob = vob;
                        link.endFlag = 0;
                        cells.insert(cells.begin() + at, link);
                    }
                }
            }
        }
        if (block.notEnded && bm < numVobs) {
            const int n = firstCellOf(bm + 1);
            if (n >= 0) {
                const Cell next = cells[static_cast<std::size_t>(n)];
                if (!(allAngles && next.enc == b1Enc)) {
                    const int f = next.first;
                    // The mirror image at the block's end: a following cell that starts at 1000
                    // now starts at 1004, and each VOB gets 1000-1003 appended after its last
                    // cell.
                    cells[static_cast<std::size_t>(n)].first = f + 4;
                    for (int vob : block.vobs) {
                        const int at = lastCellOf(vob);
                        if (at < 0) continue;
                        // This reference holds only until the insert, so the values it supplies
                        // are put into link first.
                        const Cell& after = cells[static_cast<std::size_t>(at)];
                        Cell link = next;
                        link.first = f;
                        link.last = f + 3;
                        link.link = -1;
                        link.ilb = after.ilb;
                        link.aglb = after.aglb;
                        link.vob = after.vob;
                        link.endFlag = 0;
                        cells.insert(cells.begin() + at + 1, link);
                    }
                }
            }
        }
        // Continues behind the whole block, whose VOBs have all been served.
        v = bm + 1;
    }
}

void NumberCells(std::vector<Cell>& cells)
{
    // Counts from 1 in each VOB. It has to follow InsertLinks, because link cells take numbers too
    // and WritePgcDefs relies on a link being numbered directly beside its neighbour.
    int number = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        number = (i > 0 && cells[i].vob == cells[i - 1].vob) ? number + 1 : 1;
        cells[i].number = number;
        if (number > MAX_CELLS_IN_VOB) {
            char s1[96];
            std::snprintf(s1, sizeof s1, "VOB%d, CELL%d should be less %d", cells[i].vob, 257, 256);
            Fail19("Too many number of Cell in a VOB", s1);
        }
    }
}

struct DefLine {
    int program, vob, cell;
};

std::vector<std::vector<DefLine>> WritePgcDefs(const std::vector<std::vector<ProgramLine>>& chains,
                                               const std::vector<Cell>& cells)
{
    std::vector<std::vector<DefLine>> defs(chains.size());
    for (std::size_t nn = 1; nn < chains.size(); ++nn) {
        struct Listed {
            int program, vob, cell, link;
        };
        std::vector<Listed> listed;
        for (const ProgramLine& p : chains[nn]) {
            // Walks the table once for each program line and takes the cells that join up from
            // first to last. Copies of a link share one range, so the first one in the table
            // matches and moves expected past the others.
            int expected = p.first;
            for (const Cell& c : cells)
                if (c.enc == p.enc && c.first == expected && c.last <= p.last) {
                    listed.push_back({p.program, c.vob, c.number, c.link});
                    expected = c.last + 1;
                }
        }
        File out = OpenWrite(FolderPathF("INFO/pgc%02zu.def", nn));
        // The link found may belong to another VOB of the block than the one this chain plays, so
        // its place is taken from the neighbour in the chain. If the match is VOB 2 cell 1 but the
        // next entry is VOB 3 cell 2, the line becomes VOB 3 cell 1. Links at the tail use the
        // previous entry plus one in the same way.
        for (std::size_t k = 0; k < listed.size(); ++k) {
            DefLine d{listed[k].program, listed[k].vob, listed[k].cell};
            if (listed[k].link == 1 && k + 1 < listed.size()) {
                d.vob = listed[k + 1].vob;
                d.cell = listed[k + 1].cell - 1;
            } else if (listed[k].link == -1 && k > 0) {
                d.vob = listed[k - 1].vob;
                d.cell = listed[k - 1].cell + 1;
            }
            std::fprintf(out.get(), "%3d %3d %3d\n", d.program, d.vob, d.cell);
            defs[nn].push_back(d);
        }
    }
    return defs;
}

void WriteCellDefTable(const std::vector<Cell>& cells)
{
    File out = OpenWrite(FolderPath("INFO/cell_def.table"));
    // Running position within the VOB, set back at each new one. If the first cell holds 100
    // positions, a second cell covering 500-549 of its part is listed as 100-149.
    int inVob = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i == 0 || cells[i].vob != cells[i - 1].vob) inVob = 0;
        const Cell& c = cells[i];
        const int first = inVob;
        const int last = first + (c.last - c.first);
        std::fprintf(out.get(), "%3d %3d %8d %8d   %3d %8d %8d\n", c.vob, c.number, first, last, c.enc, c.first,
                     c.last);
        inVob += c.last - c.first + 1;
    }
}

bool Exists(const std::string& path)
{
    // A file that cannot be opened for reading counts as absent.
    return static_cast<bool>(TryOpen(path, "r"));
}

void WriteVobInfos(const std::vector<std::vector<DefLine>>& defs, std::vector<Cell>& cells, int numVobs)
{
    // Gives each cell the first chain and program that play it and have an info file. Chains are
    // taken in ascending order, so a cell shared by several keeps the lowest of them.
    for (std::size_t nn = 1; nn < defs.size(); ++nn)
        for (const DefLine& d : defs[nn]) {
            if (!Exists(FolderPathF("INFO/pgc%02zu_prog%02d.info", nn, d.program))) continue;
            for (Cell& c : cells)
                if (c.vob == d.vob && c.number == d.cell && c.pgc < 0) {
                    c.pgc = static_cast<int>(nn);
                    c.program = d.program;
                    break;
                }
        }
    // Copies in a seamless angle block are in no chain's list, so they borrow owners from a VOB of
    // the same block that has them. The two VOBs are walked in step from the first owned cell,
    // which assumes the same cell layout in each. Non-seamless blocks have negative numbers and
    // are passed over.
    for (int v = 1; v <= numVobs; ++v) {
        auto first = std::find_if(cells.begin(), cells.end(), [&](const Cell& c) { return c.vob == v; });
        if (first == cells.end() || first->pgc >= 0 || first->aglb <= 0) continue;
        const int aglb = first->aglb;
        auto owned = std::find_if(cells.begin(), cells.end(),
                                  [&](const Cell& c) { return c.aglb == aglb && c.pgc >= 0 && c.vob != v; });
        for (auto it = first; it != cells.end() && it->vob == v && owned != cells.end(); ++it, ++owned) {
            it->pgc = owned->pgc;
            it->program = owned->program;
        }
    }
    for (int v = 1; v <= numVobs; ++v) {
        File out = OpenWrite(FolderPathF("INFO/vob%02d.info", v));
        for (const Cell& c : cells) {
            if (c.vob != v) continue;
            std::fprintf(out.get(), "CELL: %d\n", c.number);
            // A cell without an owner gets a placeholder of the same length, one line of eight
            // zeros and 41 of a single zero.
            if (c.pgc < 0) {
                std::fputs("00000000\n", out.get());
                for (int k = 1; k < PROGRAM_INFO_LINES; ++k) std::fputs("0\n", out.get());
                continue;
            }
            const std::string path = FolderPathF("INFO/pgc%02d_prog%02d.info", c.pgc, c.program);
            File in = OpenRead(path);
            std::vector<std::string> lines;
            std::string line;
            while (ReadTextLine(in.get(), line)) lines.push_back(line);
            // The length has to match exactly, since a shorter or longer file would shift the
            // entries of the cells that follow.
            if (lines.size() != PROGRAM_INFO_LINES) {
                in.reset();
                out.reset();
                Fail19(path);
            }
            for (const std::string& l : lines) std::fprintf(out.get(), "%s\n", l.c_str());
        }
    }
}

} // namespace

int def_cell(int argc, char** argv)
{
    BeginStage(argc, argv, "def_cell", "1.12", "Cell configuration...\n");
    const Contents contents = ReadContents();
    const auto chains = ReadChains(contents.numPgcs);
    WritePgcAll(chains, contents.numEncs);
    std::vector<Cell> cells = ReadPgcAll();
    ExpandAngleBlocks(cells);
    GroupAndOrder(cells);
    // Renumbering leaves the highest VOB number on the last cell. The count stays valid after
    // InsertLinks, which adds cells to existing VOBs but makes no new ones.
    const int numVobs = cells.empty() ? 0 : cells.back().vob;
    WriteVobStruct(cells);
    InsertLinks(cells, numVobs);
    NumberCells(cells);
    const auto defs = WritePgcDefs(chains, cells);
    WriteCellDefTable(cells);
    {
        File f = OpenAppend(FolderPath("INFO/contents.info"));
        std::fprintf(f.get(), "NUM_VOBS        %d\n", numVobs);
    }
    WriteVobInfos(defs, cells, numVobs);
    StagePrint("Done.          \n");
    return 0;
}

} // namespace Velmora
