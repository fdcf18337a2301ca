// Stage setflags: groups the GOPs of each VOB's video into VOBUs of 0.4 s to
// 1.2 s that never straddle a cell boundary, and writes the flagged video AUI
// file and the cells' start times.
#include <string>
#include <vector>

#include "Base/DvdNumbers.h"
#include "VobMessageRouter.h"
#include "VobStageRunner.h"
#include "WorkFiles.h"

namespace Velmora {

namespace {

// Times are ticks of the 90 kHz clock: 36000 / 90000 = 0.4 s and 108000 / 90000 = 1.2 s.
// Differences of times are unsigned here, so the earlier time has to be the one subtracted.
constexpr std::uint32_t MIN_VOBU = 36000;
constexpr std::uint32_t MAX_VOBU = 108000;

// Both bounds are GOP indices counted from 0 within the VOB, and both are inclusive.
struct CellRange {
    int number;
    int first;
    int last;
};

struct Gop {
    std::vector<AuLine> lines;
    std::uint32_t time = 0;
};

// Slot 2 is emptied so that no text of an earlier message shows up in this one. The throw keeps
// the [[noreturn]] promise even if FailWithMessage comes back.
[[noreturn]] void Fail(int id, const std::string& s0, const std::string& s1 = {})
{
    SetSlot(0, "%s", s0.c_str());
    SetSlot(1, "%s", s1.c_str());
    SetSlot(2, "%s", "");
    FailWithMessage(id);
    throw Discaro::Com::ReportedFailure(STAGE_E_REPORTED);
}

// Rows of other VOBs and rows without four numbers are skipped but still counted for the error
// text. An empty result means that the VOB has no cells.
std::vector<CellRange> ReadCells(int vob)
{
    File f = OpenRead(FolderPath("INFO/cell_def.table"));
    std::vector<CellRange> cells;
    std::string line;
    int lineNo = 0;
    int gops = 0;
    while (ReadTextLine(f.get(), line)) {
        ++lineNo;
        int v = 0, cell = 0, first = 0, last = 0;
        if (std::sscanf(line.c_str(), "%d %d %d %d", &v, &cell, &first, &last) != 4 || v != vob) continue;
        // Cells must follow each other without gap or overlap, starting at GOP 0: after a cell 0
        // to 9 the next one has to start at 10.
        if (first != gops) {
            f.reset();
            char l[32];
            std::snprintf(l, sizeof l, "Line:%d", lineNo);
            Fail(19, "cell_def.table", l);
        }
        cells.push_back({cell, first, last});
        gops += last - first + 1;
    }
    return cells;
}

void WriteLine(std::FILE* f, const AuLine& a, int flag, int cell)
{
    // The end mark is compared as 255 when read but written as -1, hence the signed view of the
    // byte. Flag and cell number are used for type 0 lines only.
    const int type = static_cast<std::int8_t>(a.type);
    if (type == 0)
        std::fprintf(f, "%d %08x %08x %8d %d %d\n", 0, a.dts, a.second, a.size, flag, cell);
    else if (a.fields >= 5)
        std::fprintf(f, "%d %08x %08x %8d 0 %d\n", type, a.dts, a.second, a.size, a.sixthOther);
    else
        std::fprintf(f, "%d %08x %08x %8d\n", type, a.dts, a.second, a.size);
}

// Reads all GOPs into memory, then walks from one VOBU start to the next. Each round lists the
// possible starts of the next VOBU, picks one of them (the cut), writes the GOPs before it with
// flag 0 and goes on from there.
void FlagVob(int vob)
{
    const std::vector<CellRange> cells = ReadCells(vob);
    if (cells.empty()) return;
    const int lastGop = cells.back().last;
    File in = OpenRead(FolderPathF("VOB%d/AUI/Video.0.aui0", vob));
    // The GOPs the cells need, and the end line.
    std::vector<Gop> gops;
    AuLine end;
    int lineNo = 0;
    {
        AuLine a = ReadAuLine(in.get());
        ++lineNo;
        while (!(a.fields <= 0 || a.type == 255)) {
            // A type 0 line opens a GOP. Lines ahead of the first one still get a GOP, so that
            // back() has something to return.
            if (a.type == 0 || gops.empty()) gops.push_back(Gop{{}, a.pts});
            Gop& g = gops.back();
            g.lines.push_back(a);
            // Pictures are stored in decoding order, and one that follows the first may be shown
            // before it, so the GOP's start is the smallest time.
            if (a.pts < g.time) g.time = a.pts;
            a = ReadAuLine(in.get());
            ++lineNo;
        }
        end = a;
    }
    if (static_cast<int>(gops.size()) <= lastGop) {
        char s1[64];
        std::snprintf(s1, sizeof s1, "VOB:%d Line:%d", vob, lineNo);
        Fail(11, "Video.0.aui", s1);
    }
    // Without an end line the last GOP's own start stands in for the end of the video.
    const std::uint32_t endTime = end.fields > 0 ? end.second : gops.back().time;
    const auto count = static_cast<int>(gops.size());
    // Index `count` and above give the end of the video, so the end can be treated like one more
    // GOP start.
    auto timeOf = [&](int g) { return g < count ? gops[static_cast<std::size_t>(g)].time : endTime; };
    auto cellStartingAt = [&](int g) -> int {
        for (std::size_t c = 0; c < cells.size(); ++c)
            if (cells[c].first == g) return static_cast<int>(c);
        return -1;
    };

    File out = OpenWrite(FolderPathF("VOB%d/AUI/Video.0.aui", vob));
    File sptm = OpenWrite(FolderPathF("VOB%d/AUI/cell.sptm", vob));
    std::vector<bool> announced(cells.size(), false);
    auto writeGop = [&](int g, int flag) {
        const Gop& gop = gops[static_cast<std::size_t>(g)];
        int cellNumber = 0;
        if (flag) {
            const int c = cellStartingAt(g);
            // Only a flagged GOP can announce a cell, and each cell adds its number and its line
            // in cell.sptm once.
            if (c >= 0 && !announced[static_cast<std::size_t>(c)]) {
                announced[static_cast<std::size_t>(c)] = true;
                cellNumber = cells[static_cast<std::size_t>(c)].number;
                std::fprintf(sptm.get(), "%08x\n", gop.time);
            }
        }
        for (std::size_t i = 0; i < gop.lines.size(); ++i)
            WriteLine(out.get(), gop.lines[i], i == 0 ? flag : 0, i == 0 ? cellNumber : 0);
    };

    int g = 0;
    while (g <= lastGop) {
        const std::uint32_t tg = timeOf(g);
        writeGop(g, 1);
        // L: the GOPs after g up to the first that starts more than 1.2 s
        // after it, or the end.
        std::vector<int> l;
        // The list has at least one entry, and its last entry is either the end or a start beyond
        // 1.2 s.
        for (int k = g + 1;; ++k) {
            l.push_back(k);
            if (k >= count || timeOf(k) - tg > MAX_VOBU) break;
        }
        const bool endsWithEnd = l.back() >= count;
        if (l.front() < count && timeOf(l.front()) - tg > MAX_VOBU)
            StageStatus("VOB:%d GOP:%d lasts %u ms, more than 1.2 s: it makes a VOBU of its own\n", vob, g,
                        (timeOf(l.front()) - tg) / 90);
        const auto size = static_cast<int>(l.size());
        // l[i] is the earliest start that gives this VOBU 0.4 s. If none does, the last entry is
        // taken.
        int i = size - 1;
        for (int k = 0; k < size; ++k)
            if (timeOf(l[static_cast<std::size_t>(k)]) - tg >= MIN_VOBU) {
                i = k;
                break;
            }
        // The next cell: the first cell that starts after g.
        int nextCell = -1;
        for (std::size_t c = 0; c < cells.size(); ++c)
            if (cells[c].first > g) {
                nextCell = cells[c].first;
                break;
            }
        // A cell start before l[i] would leave this VOBU shorter than 0.4 s, so the stage fails
        // with the GOP number of that cell.
        for (int k = 0; k < i; ++k)
            if (l[static_cast<std::size_t>(k)] == nextCell) {
                char s0[32];
                std::snprintf(s0, sizeof s0, "%d", nextCell);
                Fail(3, s0);
            }
        int cut = i;
        if (nextCell >= 0) {
            int k = -1;
            for (int p = 0; p < size; ++p)
                if (l[static_cast<std::size_t>(p)] == nextCell) k = p;
            const std::uint32_t nextStart = timeOf(nextCell);
            if (k >= i) {
                // The piece between l[i] and the cell start would be too short for a VOBU, so it
                // joins this one. With l[i] at 43200 and the cell at 75600 the rest is 32400, and
                // the VOBU runs to 75600.
                if (nextStart - timeOf(l[static_cast<std::size_t>(i)]) < MIN_VOBU) cut = k;
            } else if (k < 0) {
                // The next cell starts beyond the list. A cut within 1 s is sought that leaves 0.4
                // to 1.2 s before that cell. With GOPs of 43200 and the cell at 172800, the cut at
                // 43200 leaves 129600, too much; the one at 86400 leaves 86400 and is taken.
                for (int p = i; p < size; ++p) {
                    const std::uint32_t tp = timeOf(l[static_cast<std::size_t>(p)]);
                    const std::uint32_t ahead = nextStart - tp;
                    if (l[static_cast<std::size_t>(p)] < count && tp - tg <= Discaro::Dvd::PTS_CLOCK_HZ && ahead >= MIN_VOBU &&
                        ahead <= MAX_VOBU) {
                        cut = p;
                        break;
                    }
                }
            }
        }
        // The same care at the end of the video: with the cut at 43200 and the end at 64800, the
        // remaining 21600 ticks are taken into this VOBU.
        if (endsWithEnd && endTime - tg <= MAX_VOBU && endTime - timeOf(l[static_cast<std::size_t>(cut)]) < MIN_VOBU)
            cut = size - 1;
        for (int p = 0; p < cut; ++p) {
            const int gop = l[static_cast<std::size_t>(p)];
            if (gop < count && gop <= lastGop) writeGop(gop, 0);
        }
        // The GOP at the cut is not written yet; the next round writes it with flag 1.
        g = l[static_cast<std::size_t>(cut)];
        if (g >= count) break;
    }
    std::fprintf(out.get(), "-1 %08x %08x %8d\n", end.dts, end.second, end.size);
}

} // namespace

int setflags(int argc, char** argv)
{
    BeginStage(argc, argv, "setflags", "2.00", "Set Flags...\n");
    const Contents contents = ReadContents();
    for (int v = 1; v <= contents.numVobs; ++v) {
        StagePrint("VOB:%d\r", v);
        // A failure leaves FlagVob as an exception that is not caught here, so the VOBs after it
        // are not processed.
        FlagVob(v);
    }
    StagePrint("Done.\n");
    return 0;
}

} // namespace Velmora
