// The addresses the multiplex decides, entered into the IFO tables when the
// DVD root resolves (before its subtrees), and the IFO files written from
// the resolved tree.
#include <string>
#include <vector>

#include "Base/DvdNumbers.h"
#include "Base/Utf8.h"
#include "cVMGI.h"

namespace Orbisant {

namespace {

// A cell of a VOB set by its number, counting every cell of every VOB from 1
// in VOB order, with where it sits.
struct FoundCell {
    CVOB_BLK* block = nullptr;
    CVOB* vob = nullptr;
    CCell* cell = nullptr;
    int blockIndex = 0;
    // Counts from 0 within its own VOB, so 0 means the VOB's first cell; the category bits and the
    // time maps rely on that.
    int cellIndex = 0;
};

// Takes the cell counts of the VOBs off the number until it falls inside one. With VOBs of 3 and 2
// cells, number 4 leaves 1 after the first VOB and lands on cell index 0 of the second. A number
// below 1 or beyond the last cell returns false and leaves found unchanged.
bool FindCell(CVobSet& vobs, std::int32_t number, FoundCell& found)
{
    if (number < 1) return false;
    std::int32_t remaining = number;
    for (int b = 0; b < vobs.blocks.GetCount(); ++b) {
        CVOB_BLK& block = vobs.blocks.GetAt(b);
        for (int v = 0; v < block.vobs.GetCount(); ++v) {
            CVOB& vob = block.vobs.GetAt(v);
            if (remaining > vob.cells.GetCount()) {
                remaining -= vob.cells.GetCount();
                continue;
            }
            found = {&block, &vob, &vob.cells.GetAt(remaining - 1), b, remaining - 1};
            return true;
        }
    }
    return false;
}

// Two or more VOBs in a block are angles, whose sectors lie interleaved; the table fillers below
// branch on this test.
bool IsAngleBlock(CVOB_BLK& block)
{
    return block.vobs.GetCount() > 1;
}

std::uint32_t First(CCell& cell, int vobu)
{
    return cell.vobus.GetAt(vobu).FirstSector.GetLong();
}

std::uint32_t Last(CCell& cell, int vobu)
{
    return cell.vobus.GetAt(vobu).LastSector.GetLong();
}

// Lists where the cells lie: one piece for a cell outside an angle block, but one for each
// non-empty interleaved unit of a cell inside one, because sectors of the other angles lie between
// those units. The pieces are gathered first, since the entry count is set before the entries are
// filled.
template <class Table>
void FillCellAddresses(Table& table, CVobSet& vobs)
{
    struct Piece {
        int vob, cell;
        std::uint32_t start, end;
    };
    std::vector<Piece> pieces;
    // Numbers the VOBs from 1 across the blocks and advances even for a VOB without cells. It ends
    // one past the last number, hence the subtraction below.
    int vobIdn = 1;
    for (int b = 0; b < vobs.blocks.GetCount(); ++b) {
        CVOB_BLK& block = vobs.blocks.GetAt(b);
        const bool angles = IsAngleBlock(block);
        for (int v = 0; v < block.vobs.GetCount(); ++v, ++vobIdn) {
            CVOB& vob = block.vobs.GetAt(v);
            for (int c = 0; c < vob.cells.GetCount(); ++c) {
                CCell& cell = vob.cells.GetAt(c);
                if (!angles) {
                    pieces.push_back({vobIdn, c + 1, cell.FirstSector.GetLong(), cell.LastSector.GetLong()});
                    continue;
                }
                for (const std::vector<std::int32_t>& unit : cell.VobuGroups) {
                    if (unit.empty()) continue;
                    pieces.push_back({vobIdn, c + 1, First(cell, unit.front()), Last(cell, unit.back())});
                }
            }
        }
    }
    const int n = static_cast<int>(pieces.size());
    table.VOB_Ns.SetValue(vobIdn - 1);
    table.SetEntryCount(n);
    // The end address counts bytes from 0: 8 bytes ahead of the entries plus 12 for each entry,
    // less one. Three pieces give 12 x 3 + 7 = 43.
    table.EA.SetLong(static_cast<std::uint32_t>(12 * n + 7));
    for (int i = 0; i < n; ++i) {
        auto& entry = table.Entry(i);
        entry.vobNumber.SetValue(pieces[static_cast<std::size_t>(i)].vob);
        entry.cellNumber.SetValue(pieces[static_cast<std::size_t>(i)].cell);
        entry.start.SetLong(pieces[static_cast<std::size_t>(i)].start);
        entry.end.SetLong(pieces[static_cast<std::size_t>(i)].end);
    }
}

// Gathers the first sectors of the VOBUs in the order they lie in the file, which outside angle
// blocks is plain VOB, cell and VOBU order. For angle blocks the multiplexer must have filled
// IlvuTable and VobuGroups beforehand.
template <class Map>
void FillVobuMap(Map& map, CVobSet& vobs)
{
    std::vector<std::uint32_t> starts;
    for (int b = 0; b < vobs.blocks.GetCount(); ++b) {
        CVOB_BLK& block = vobs.blocks.GetAt(b);
        if (!IsAngleBlock(block)) {
            for (int v = 0; v < block.vobs.GetCount(); ++v) {
                CVOB& vob = block.vobs.GetAt(v);
                for (int c = 0; c < vob.cells.GetCount(); ++c)
                    for (int u = 0; u < vob.cells.GetAt(c).vobus.GetCount(); ++u)
                        starts.push_back(First(vob.cells.GetAt(c), u));
            }
            continue;
        }
        // In file order: unit by unit, each unit angle by angle.
        const std::size_t units = block.vobs.GetAt(0).IlvuTable.size();
        // With two angles A and B of two units each, the order is A0, B0, A1, B1. Finishing one
        // angle before the next would make the sectors jump back.
        for (std::size_t r = 0; r < units; ++r)
            for (int v = 0; v < block.vobs.GetCount(); ++v) {
                CVOB& vob = block.vobs.GetAt(v);
                // The unit count comes from the first angle, so an angle with fewer units would
                // leave a hole in the interleaving and is refused.
                if (r >= vob.IlvuTable.size()) throw CMuxerException(Err::IndexOutOfRange);
                for (const auto& [cellIndex, group] : vob.IlvuTable[r].Vobus) {
                    CCell& cell = vob.cells.GetAt(cellIndex);
                    for (std::int32_t vobu : cell.VobuGroups.at(static_cast<std::size_t>(group)))
                        starts.push_back(First(cell, vobu));
                }
            }
    }
    map.SetVobuCount(static_cast<int>(starts.size()));
    for (std::size_t i = 0; i < starts.size(); ++i) map.Entry(static_cast<int>(i)).SetLong(starts[i]);
}

// The hint of C_FVOBU_SA carries the cell number that FindCell looks up. An entry without a hint,
// or with a number that no cell has, keeps the values it holds.
void FillCellPlayback(CPGCI& pgc, CVobSet& vobs, bool titleDomain)
{
    for (int i = 0; i < pgc.cellPlayback.GetCount(); ++i) {
        CC_PBI& entry = pgc.cellPlayback.GetAt(i);
        FoundCell found;
        if (!entry.C_FVOBU_SA.HasHint() || !FindCell(vobs, entry.C_FVOBU_SA.GetHint(), found)) continue;
        CCell& cell = *found.cell;
        const int vobus = cell.vobus.GetCount();
        // Without a VOBU there is no first or last sector to enter, and the index vobus - 1 would
        // be negative.
        if (vobus == 0) throw CMuxerException(Err::IndexOutOfRange);
        entry.C_FVOBU_SA.SetLong(First(cell, 0));
        entry.C_LVOBU_SA.SetLong(First(cell, vobus - 1));
        entry.C_LVOBU_EA.SetLong(Last(cell, vobus - 1));
        const bool angles = IsAngleBlock(*found.block);
        if (angles && !titleDomain) throw CMuxerException(Err::Undefined);
        if (angles) {
            const auto first = static_cast<std::size_t>(cell.FirstIlvu);
            const std::vector<IlvuEntry>& units = found.vob->IlvuTable;
            // FirstIlvu must name the unit this cell opens, so the first VOBU group of that unit
            // has to belong to the same cell. Otherwise the end sector entered below would
            // describe another cell's unit.
            if (first >= units.size() || units[first].Vobus.empty() ||
                units[first].Vobus.front().first != found.cellIndex)
                throw CMuxerException(Err::Undefined);
            entry.C_FILVU_EA.SetLong(static_cast<std::uint32_t>(units[first].LastSector));
            entry.C_CAT.SetBit2(true);
            entry.C_CAT.SetBit0(true);
        } else {
            entry.C_FILVU_EA.SetLong(0);
        }
        // Bit 1 marks the first cell of a VOB. Bit 3, decided for titles alone, stays clear just
        // for the first cell of a VOB in the set's first block. So cell index 0 in block index 2
        // gets both, and cell index 1 in block index 0 gets bit 3 without bit 1.
        entry.C_CAT.SetBit1(found.cellIndex == 0);
        if (titleDomain) entry.C_CAT.SetBit3(!(found.cellIndex == 0 && found.blockIndex == 0));
    }
}

// The frame-rate bits of a chain's playback time: unset ones take the
// domain's system, set ones must agree with it.
void FillFrameRate(CPGCI& pgc, int tvSystem)
{
    CTimeCodeField& time = pgc.PGC_GI.PGC_PB_TM;
    // The code is compared with the TV system number directly, which leaves 2 as the mark of a
    // time not yet set. A chain coded 1 in a domain of system 0 throws.
    const int code = time.GetFrameRateCode();
    if (code == 2)
        time.SetTvSystem(tvSystem);
    else if (code != tvSystem)
        throw CMuxerException(Err::InvalidTvSystem);
}

// Runs f over the chains of each unit in turn. Without a menu table f is not called, so callers
// need not test for one first.
template <class Units, class F>
void ForEachMenuPgc(Units& pgciUnits, F f)
{
    if (pgciUnits.GetCount() != 1) return;
    auto& table = pgciUnits.GetAt(0);
    for (int u = 0; u < table.units.GetCount(); ++u)
        for (int p = 0; p < table.units.GetAt(u).chains.GetCount(); ++p) f(table.units.GetAt(u).chains.GetAt(p));
}

// The time maps of the title chains: entry i names the VOBU playing at
// (i + 1) x TMU seconds into its chain, with the discontinuity bit when a
// VOB began since the entry before.
void FillTimeMaps(CVTSI& vtsi)
{
    if (vtsi.timeMaps.GetCount() != 1) return;
    CVTS_TMAPT& table = vtsi.timeMaps.GetAt(0);
    // Map k belongs to chain k; when one list is longer, its surplus is left as it is.
    for (int k = 0; k < table.maps.GetCount() && k < vtsi.VTS_PGCIT.chains.GetCount(); ++k) {
        CVTS_TMAP& map = table.maps.GetAt(k);
        CPGCI& pgc = vtsi.VTS_PGCIT.chains.GetAt(k);
        struct Vobu {
            std::uint32_t sector;
            std::int64_t end; // in the chain's time
            bool newVob;
        };
        std::vector<Vobu> played;
        std::int64_t elapsed = 0;
        for (int i = 0; i < pgc.cellPlayback.GetCount(); ++i) {
            CC_PBI& entry = pgc.cellPlayback.GetAt(i);
            FoundCell found;
            if (!entry.C_FVOBU_SA.HasHint() || !FindCell(vtsi.VTSTT_VOBS, entry.C_FVOBU_SA.GetHint(), found)) continue;
            // The other angles of a block play beside the first, not after it.
            if (IsAngleBlock(*found.block) && found.vob != &found.block->vobs.GetAt(0)) continue;
            CCell& cell = *found.cell;
            for (int v = 0; v < cell.vobus.GetCount(); ++v) {
                const CVobu& vobu = cell.vobus.GetAt(v);
                // The cell's start is taken off the VOBU's end and the time already played is
                // added. In a cell starting at 72000, a VOBU ending at 108000 after 360000 played
                // gives 396000. The chain's first VOBU is not flagged, as nothing played before
                // it.
                played.push_back({vobu.FirstSector.GetLong(), elapsed + vobu.EndTime - cell.StartTime,
                                  v == 0 && found.cellIndex == 0 && !played.empty()});
            }
            elapsed += cell.EndTime - cell.StartTime;
        }
        // The search below reads played[j] from index 0 on, so it needs at least one VOBU.
        if (played.empty()) continue;
        const std::int64_t unit = static_cast<std::int64_t>(map.TMU.GetValue()) * Discaro::Dvd::PTS_CLOCK_HZ;
        // The times sought do not fall, so j never has to go back. A VOBU ending exactly at the
        // time is passed over: with TMU 4 and a 90 kHz clock the first entry seeks 360000, and
        // among VOBUs 36000 long that picks the eleventh, which starts there. Entries past the
        // chain's end repeat the last VOBU.
        std::size_t previous = 0, j = 0;
        for (int i = 0; i < map.entries.GetCount(); ++i) {
            const std::int64_t at = (i + 1) * unit;
            while (j + 1 < played.size() && played[j].end <= at) ++j;
            bool discontinuity = false;
            // Looks at the VOBUs skipped since the previous entry as well as the chosen one, so a
            // short VOB that began and ended between two entries still sets the bit.
            for (std::size_t q = previous + 1; q <= j; ++q) discontinuity = discontinuity || played[q].newVob;
            map.entries.GetAt(i).SetEntry(played[j].sector, discontinuity);
            previous = j;
        }
    }
}

std::string Narrow(const std::u16string& s)
{
    return Discaro::Text::Utf16ToUtf8(s, 0xFFFD);
}

} // namespace

// Carries the results of the multiplex from the VOB sets into the tables, so sectors, VOBU groups
// and interleaved units must be in place by then. Until laidOut is set it does nothing. Tables
// that contradict each other throw and are not adjusted.
void CDVD::ComputeAddresses()
{
    // Without title sets there is nothing to place: the completeness check
    // refuses such a disc.
    const int sets = titleSets.GetCount();
    if (!laidOut || sets == 0) return;

    // Cell address tables, VOBU maps and cell playback entries.
    for (int i = 0; i < sets; ++i) {
        CVTSI& vtsi = titleSets.GetAt(i);
        FillCellAddresses(vtsi.VTS_C_ADT, vtsi.VTSTT_VOBS);
        if (vtsi.menuCellAddresses.GetCount() == 1 && vtsi.menuVobs.GetCount() == 1)
            FillCellAddresses(vtsi.menuCellAddresses.GetAt(0), vtsi.menuVobs.GetAt(0));
    }
    const bool vmgMenus = VMGI.menuVobs.GetCount() == 1;
    if (vmgMenus && VMGI.menuCellAddresses.GetCount() == 1)
        FillCellAddresses(VMGI.menuCellAddresses.GetAt(0), VMGI.menuVobs.GetAt(0));
    for (int i = 0; i < sets; ++i) {
        CVTSI& vtsi = titleSets.GetAt(i);
        FillVobuMap(vtsi.VTS_VOBU_ADMAP, vtsi.VTSTT_VOBS);
        if (vtsi.menuVobuMap.GetCount() == 1 && vtsi.menuVobs.GetCount() == 1)
            FillVobuMap(vtsi.menuVobuMap.GetAt(0), vtsi.menuVobs.GetAt(0));
    }
    if (vmgMenus && VMGI.menuVobuMaps.GetCount() == 1) FillVobuMap(VMGI.menuVobuMaps.GetAt(0), VMGI.menuVobs.GetAt(0));
    for (int i = 0; i < sets; ++i) {
        CVTSI& vtsi = titleSets.GetAt(i);
        for (int p = 0; p < vtsi.VTS_PGCIT.chains.GetCount(); ++p)
            FillCellPlayback(vtsi.VTS_PGCIT.chains.GetAt(p), vtsi.VTSTT_VOBS, true);
        if (vtsi.menuVobs.GetCount() == 1)
            ForEachMenuPgc(vtsi.menuPgciUnits,
                           [&](CPGCI& pgc) { FillCellPlayback(pgc, vtsi.menuVobs.GetAt(0), false); });
        FillTimeMaps(vtsi);
    }
    if (vmgMenus)
        ForEachMenuPgc(VMGI.menuPgciUnits, [&](CPGCI& pgc) { FillCellPlayback(pgc, VMGI.menuVobs.GetAt(0), false); });

    // Frame rates of every chain, the first-play chain PAL-coded unless set.
    if (VMGI.menuPgciUnits.GetCount() == 1) {
        const int vmgmTv = VMGI.VMGI_MAT.VMGM_V_ATR.GetTvSystem();
        ForEachMenuPgc(VMGI.menuPgciUnits, [&](CPGCI& pgc) { FillFrameRate(pgc, vmgmTv); });
    }
    if (VMGI.VMGI_MAT.firstPlay.GetCount() == 1) {
        CTimeCodeField& time = VMGI.VMGI_MAT.firstPlay.GetAt(0).PGC_GI.PGC_PB_TM;
        if (time.GetFrameRateCode() == 2) time.SetTvSystem(1);
    }
    for (int i = 0; i < sets; ++i) {
        CVTSI& vtsi = titleSets.GetAt(i);
        const int titleTv = vtsi.VTSI_MAT.attributes.VTS_V_ATR.GetTvSystem();
        for (int p = 0; p < vtsi.VTS_PGCIT.chains.GetCount(); ++p)
            FillFrameRate(vtsi.VTS_PGCIT.chains.GetAt(p), titleTv);
        if (vtsi.menuPgciUnits.GetCount() == 1) {
            const int menuTv = vtsi.VTSI_MAT.attributes.VTSM_V_ATR.GetTvSystem();
            ForEachMenuPgc(vtsi.menuPgciUnits, [&](CPGCI& pgc) { FillFrameRate(pgc, menuTv); });
        }
    }
    // The chain each title enters by.
    for (int i = 0; i < sets; ++i) {
        CVTSI& vtsi = titleSets.GetAt(i);
        CVTS_PTT_SRPT& ptt = vtsi.VTS_PTT_SRPT;
        for (int u = 0; u < ptt.units.GetCount(); ++u) {
            CTTU& unit = ptt.units.GetAt(u);
            if (unit.pointers.GetCount() == 0) continue;
            // A title's first part names its chain, counted from 1, so the range is checked before
            // 1 is taken off. Titles that share a chain set the same bit again, which changes
            // nothing.
            const auto pgcn = static_cast<std::int32_t>(unit.pointers.GetAt(0).PGCN.GetValue());
            if (pgcn < 1 || pgcn > vtsi.VTS_PGCIT.pointers.GetCount()) throw CMuxerException(Err::Undefined);
            vtsi.VTS_PGCIT.pointers.GetAt(pgcn - 1).category.Bytes().SetBit(0, 7, true);
        }
    }

    // The title-set attribute table copies each title set's attributes.
    VMGI.VTS_ATRT.SetTitleSetCount(sets);
    for (int i = 0; i < sets; ++i) {
        CVTSI& vtsi = titleSets.GetAt(i);
        CVTS_ATR& atr = VMGI.VTS_ATRT.entries.GetAt(i);
        atr.VTS_ATRI.attributes.CopyValues(vtsi.VTSI_MAT.attributes);
        atr.VTS_CAT.CopyValue(vtsi.VTSI_MAT.VTS_CAT);
    }

    // Where the video manager ends and each title set begins: directly
    // after the one before, the first on a 32-sector block.
    VMGI.VMGI_MAT.VMG_EA.SetLong(static_cast<std::uint32_t>(VMGI.GetVmgSectors() - 1));
    std::vector<std::uint32_t> starts;
    std::uint32_t start = static_cast<std::uint32_t>(VMGI.GetFirstTitleSetSector());
    for (int i = 0; i < sets; ++i) {
        // A running sum: a first set at sector 64 with 1000 sectors puts the second at 1064. The
        // titles then pick their start by VTSN, which counts from 1.
        starts.push_back(start);
        start += titleSets.GetAt(i).GetTotalSectors();
    }
    CTT_SRPT& titles = VMGI.TT_SRPT;
    for (int t = 0; t < titles.pointers.GetCount(); ++t) {
        CTT_SRP& title = titles.pointers.GetAt(t);
        const auto vtsn = static_cast<int>(title.VTSN.GetValue());
        // A title of a title set that does not exist has no start to take.
        if (vtsn < 1 || vtsn > sets) throw CMuxerException(Err::IndexOutOfRange);
        title.VTS_SA.SetLong(starts[static_cast<std::size_t>(vtsn - 1)]);
    }

    // Menu attributes of domains without menus are cleared.
    if (!vmgMenus) {
        CVMGI_MAT& mat = VMGI.VMGI_MAT;
        mat.VMGM_V_ATR.Clear();
        mat.VMGM_AST_ATR.Clear();
        mat.VMGM_AST_Ns.SetValue(0);
        mat.VMGM_SPST_Ns.SetValue(0);
    }
    for (int i = 0; i < sets; ++i) {
        CVTSI& vtsi = titleSets.GetAt(i);
        if (vtsi.menuVobs.GetCount() == 1) continue;
        CTitleSetAttributes& a = vtsi.VTSI_MAT.attributes;
        a.VTSM_V_ATR.Clear();
        a.VTSM_AST_ATR.Clear();
        a.VTSM_AST_Ns.SetValue(0);
        a.VTSM_SPST_Ns.SetValue(0);
    }

    // Each title unit is a title of the search table, with as many parts.
    int next = 0;
    // The index next runs on across the title sets: sets with 2 and 1 title units are compared
    // with titles 0, 1 and 2. The search table must therefore list its titles in title-set order.
    for (int i = 0; i < sets; ++i) {
        CVTS_PTT_SRPT& ptt = titleSets.GetAt(i).VTS_PTT_SRPT;
        for (int u = 0; u < ptt.units.GetCount(); ++u, ++next) {
            if (next >= titles.pointers.GetCount()) throw CMuxerException(Err::IndexOutOfRange);
            if (static_cast<int>(titles.pointers.GetAt(next).PTT_Ns.GetValue()) !=
                ptt.units.GetAt(u).pointers.GetCount())
                throw CMuxerException(Err::Undefined);
        }
    }
}

// Writes the tree as it stands at the call: it neither sets laidOut nor resolves, so both must
// have happened before if the addresses are to be filled in.
void CDVD::WriteIfoFiles(const std::u16string& root)
{
    VMGI.WriteIfoFile(Narrow(root + u"/video_ts.ifo"));
    for (int i = 0; i < titleSets.GetCount(); ++i) {
        const int n = i + 1;
        if (n > 99) throw CMuxerException(Err::Undefined);
        // The name has room for two digits: 7 becomes 07, and 99 is the last number that fits. The
        // closing 0 ends the string for the concatenation.
        const char16_t digits[3] = {static_cast<char16_t>(u'0' + n / 10), static_cast<char16_t>(u'0' + n % 10), 0};
        titleSets.GetAt(i).WriteIfoFile(Narrow(root + u"/vts_" + digits + u"_0.ifo"));
    }
}

void CDVD::WriteLaidOutImage(const std::u16string& folder)
{
    // Must come before Resolve, or ComputeAddresses returns at once and leaves the tables without
    // their addresses.
    laidOut = true;
    Resolve();
    // Tested before the first file is written, so an incomplete disc leaves no output from this
    // call.
    if (!IsComplete())
        throw CMuxerException::WithText(u"Error - Can Not Create DVD Image, IFO File Information is Incomplete");
    // Both files are written from the same image, so their bytes are identical.
    const auto both = [](const std::u16string& base, const std::vector<std::uint8_t>& image) {
        WriteImageFile(Narrow(base + u".IFO"), image);
        WriteImageFile(Narrow(base + u".BUP"), image);
    };
    both(folder + u"/VIDEO_TS", WriteImage(VMGI));
    for (int i = 0; i < titleSets.GetCount(); ++i) {
        const int n = i + 1;
        if (n > 99) throw CMuxerException(Err::Undefined);
        const char16_t digits[3] = {static_cast<char16_t>(u'0' + n / 10), static_cast<char16_t>(u'0' + n % 10), 0};
        both(folder + u"/VTS_" + digits + u"_0", titleSets.GetAt(i).MakeIfoImage());
    }
}

} // namespace Orbisant
