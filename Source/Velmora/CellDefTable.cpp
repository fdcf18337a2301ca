/*
 * Loads the cell_def.table lines of one VOB, either cell by cell or joined into encoded parts, and
 * hands them out through a cursor. Start and end times are then filled in by walking the VOB's
 * video AUI file once, group by group, alongside the records. Loading must come first, then
 * resolving, then writing the start times, since each step works on the records left by the one
 * before.
 */
#include "CellDefTable.h"

#include <cstdio>

#include "AuiFiles.h"
#include "WorkFiles.h"

namespace Velmora {

namespace {

constexpr std::size_t MAX_PARTS = 4;

} // namespace

int CellDefTable::Load(int vob, bool parts)
{
    cells_.clear();
    cursor_ = 0;
    File f = TryOpen(folder_ + "/INFO/cell_def.table", "r");
    if (!f) return 0;
    std::string line;
    while (ReadTextLine(f.get(), line)) {
        CellRecord r;
        long first = 0, last = 0, encFirst = 0, encLast = 0;
        if (std::sscanf(line.c_str(), "%d %d %ld %ld %d %ld %ld", &r.vob, &r.cell, &first, &last, &r.enc, &encFirst,
                        &encLast) != 7 ||
            r.vob != vob)
            continue;
        r.firstInVob = static_cast<std::int32_t>(first);
        r.lastInVob = static_cast<std::int32_t>(last);
        r.firstInEnc = static_cast<std::int32_t>(encFirst);
        r.lastInEnc = static_cast<std::int32_t>(encLast);
        // The joined record keeps the cell number and first GOPs of its first line.
        if (parts && !cells_.empty() && cells_.back().enc == r.enc) {
            cells_.back().lastInVob = r.lastInVob;
            cells_.back().lastInEnc = r.lastInEnc;
            continue;
        }
        // A fifth part ends the reading without an error; the four before it are kept.
        if (parts && cells_.size() == MAX_PARTS) break;
        cells_.push_back(r);
    }
    return static_cast<int>(cells_.size());
}

int CellDefTable::LoadVob(int vob)
{
    return Load(vob, false);
}

int CellDefTable::LoadVobParts(int vob)
{
    return Load(vob, true);
}

HRESULT CellDefTable::Next(CellRecord* record)
{
    if (!record || cursor_ >= cells_.size()) return S_FALSE;
    *record = cells_[cursor_++];
    return S_OK;
}

// gop numbers the group read last while a cell is worked on, and the next one between cells. Cells
// 0-4 and 5-9 read groups 0 to 4, then 5 to 9. Records must therefore be in file order and follow
// on without holes, as firstInVob is checked but not used to seek.
HRESULT CellDefTable::ResolveTimes(const std::string& path)
{
    File f = TryOpen(path, "r");
    if (!f) return E_INVALIDARG;
    AuiReader reader;
    HRESULT result = S_OK;
    int gop = 0; // the next GOP's number within the VOB
    for (CellRecord& r : cells_) {
        if (result < 0 || std::feof(f.get())) break;
        if (r.firstInVob < 0 || r.lastInVob < r.firstInVob || r.firstInEnc < 0 || r.lastInEnc < r.firstInEnc) {
            result = CELL_E_BAD_RECORD;
            break;
        }
        AuGroup g = reader.ReadGroupSummary(f.get());
        if (g.kind == -1) {
            result = CELL_E_SHORT_FILE;
            break;
        }
        r.startTime = g.startPresentation;
        std::uint32_t end = g.endPresentation;
        while (gop < r.lastInVob) {
            g = reader.ReadGroupSummary(f.get());
            if (g.kind == -1) {
                result = CELL_E_SHORT_FILE;
                break;
            }
            ++gop;
            end = g.endPresentation;
        }
        r.endTime = end;
        ++gop;
    }
    return result;
}

HRESULT CellDefTable::WriteStartTimes(const std::string& path)
{
    if (cells_.empty()) return E_FAIL;
    std::string target = path;
    if (target.empty()) target = folder_ + "/VOB" + std::to_string(cells_.front().vob) + "/AUI/cell.sptm";
    File f = TryOpen(target, "w");
    if (!f) return E_FAIL;
    for (const CellRecord& r : cells_) std::fprintf(f.get(), "%08x\n", r.startTime);
    return S_OK;
}

} // namespace Velmora
