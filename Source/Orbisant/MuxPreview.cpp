// The preview DVD: each VOB set multiplexed twice with the same pack
// order (counting, then writing), its blocks, VOBs and cells laid out in
// sectors and time, angle blocks interleaved VOBU by VOBU.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Base/Utf8.h"
#include "MuxPackContext.h"
#include "cVMGI.h"
#include "Base/NewFile.h"

namespace Orbisant {

namespace {

std::string Narrow(const std::u16string& s)
{
    return Discaro::Text::Utf16ToUtf8(s, 0xFFFD);
}

bool Exists(const std::u16string& path)
{
    // stat follows symbolic links, and a failure for whatever reason, such as a parent folder that
    // may not be searched, counts as not there.
    struct stat st { };
    return ::stat(Narrow(path).c_str(), &st) == 0;
}

void MakeFolder(const std::u16string& path)
{
    // The result of mkdir is dropped, so a caller that depends on the folder asks Exists
    // afterwards, as MultiplexDomains does for the root. mkdir makes one level only: the parent
    // must already be there.
    if (!Exists(path)) ::mkdir(Narrow(path).c_str(), 0755);
}

void MakeEmptyFile(const std::u16string& path)
{
    const int fd = Discaro::OpenNewFile(Narrow(path));
    if (fd >= 0) ::close(fd);
}

// The longest name the preview puts below its folder.
constexpr std::size_t kLongestSuffix = sizeof("/vts_01_1/subpicture31.pvf") - 1;

} // namespace

// Pass 1 fixes each block's first VOB number, start time and first sector from the end of the
// block before it; pass 2 walks the same blocks and leaves those values alone. Both passes must
// therefore meet the blocks in the same order.
void CVobSet::Multiplex(const std::u16string& path, int domain, CFileTable& fileTable)
{
    CPackContext context(fileTable, IsPal != 0);
    context.SetPath(path, domain);
    // One frame in 90 kHz ticks: 90000 / 25 = 3600 for PAL, 90000 * 1001 / 30000 = 3003 for NTSC.
    // The first block starts six frames in, at 21600 or 18018.
    const std::int32_t period = IsPal != 0 ? 3600 : 3003;
    for (int pass = 1; pass <= 2; ++pass) {
        context.StartVob(pass);
        std::int32_t sector = 0;
        std::int32_t vobIdn = 1;
        std::int32_t time = 6 * period;
        const std::int32_t count = blocks.GetCount();
        for (std::int32_t n = 0; n < count; ++n) {
            CVOB_BLK& block = blocks.GetAt(n);
            if (pass == 1) {
                block.IsPal = IsPal;
                block.FirstVobIdn = vobIdn;
                block.StartTime = time;
                block.FirstSector.SetLong(static_cast<std::uint32_t>(sector));
            }
            block.SpuSequence = SpuSequence;
            // True only for a single-VOB block with an angle block straight after it; the last
            // block, or an angle block followed by another, gives false. CVOB::End turns it into
            // PreUnitTime.
            const bool nextIsAngleBlock =
                n + 1 < count && block.vobs.GetCount() == 1 && blocks.GetAt(n + 1).vobs.GetCount() > 1;
            block.Multiplex(context, nextIsAngleBlock, pass);
            SpuSequence = block.SpuSequence;
            // LastSector is inclusive, so a block ending at sector 499 puts the next one at 500.
            // VOB numbers run on in the same way: blocks of 1, 3 and 1 VOBs begin at numbers 1, 2
            // and 5.
            sector = static_cast<std::int32_t>(block.LastSector.GetLong()) + 1;
            time = block.EndTime;
            vobIdn += block.vobs.GetCount();
        }
        if (pass == 1) context.PresizeFiles();
        LastSectorField.SetLong(static_cast<std::uint32_t>(sector - 1));
    }
}

// Each round gives every VOB one turn, and the running sector passes from one VOB to the next, so
// two angles land on disc as A0 B0 A1 B1. A block with one VOB takes the same path with default
// interleave parameters. At the end of pass 1 an angle block records where its units fell, which
// pass 2 needs.
void CVOB_BLK::Multiplex(CPackContext& context, bool nextIsAngleBlock, int pass)
{
    const std::int32_t N = vobs.GetCount();
    if (N == 0) throw CMuxerException(Err::IndexOutOfRange);
    std::vector<bool> begun(static_cast<std::size_t>(N), false);
    std::vector<int> results(static_cast<std::size_t>(N), 0);
    for (std::int32_t j = 0; j < N; ++j) vobs.GetAt(j).IsPal = IsPal;
    std::int32_t sector = 0;
    for (std::int32_t round = 0;; ++round) {
        for (std::int32_t j = 0; j < N; ++j) {
            CVOB& vob = vobs.GetAt(j);
            if (!begun[static_cast<std::size_t>(j)]) {
                // Begin waits for the VOB's first turn because its first sector is known only once
                // the VOB before it has placed its first unit. All VOBs of the block share one
                // StartTime.
                if (j == 0) sector = static_cast<std::int32_t>(FirstSector.GetLong());
                vob.StartTime = StartTime;
                vob.FirstSector.SetLong(static_cast<std::uint32_t>(sector));
                vob.SpuSequence = SpuSequence;
                vob.Begin(context, pass);
                SpuSequence = vob.SpuSequence;
                begun[static_cast<std::size_t>(j)] = true;
            }
            InterleaveParameters p;
            // These distances point forward, so only pass 2 can fill them, from the table pass 1
            // left. Say angle A has units at sectors 100-149 and 200-259, angle B at 150-199 and
            // 260-309. In round 0, A gets ilvuEnd 49, nextIlvuStart 100 and nextIlvuSize 60; its
            // entry for B gets angleStart 160 and angleSize 50.
            if (pass == 2 && N > 1) {
                const std::vector<IlvuEntry>& T = vob.IlvuTable;
                if (round >= static_cast<std::int32_t>(T.size())) throw CMuxerException(159);
                const IlvuEntry& unit = T[static_cast<std::size_t>(round)];
                p.isInterleaved = p.unitStart = p.unitEnd = 1;
                p.ilvuEnd = unit.LastSector - unit.FirstSector;
                // The VOB's last unit has nothing to lead on to; -1, 0xFFFF and 0x7FFFFFFF are the
                // marks for that.
                if (round + 1 == static_cast<std::int32_t>(T.size())) {
                    p.nextIlvuStart = -1;
                    p.nextIlvuSize = 0xFFFF;
                    for (std::int32_t k = 0; k < N && k < 9; ++k) p.angleStart[k] = 0x7FFFFFFF;
                } else {
                    const IlvuEntry& next = T[static_cast<std::size_t>(round + 1)];
                    p.nextIlvuStart = next.FirstSector - unit.FirstSector;
                    p.nextIlvuSize = static_cast<std::uint16_t>(next.LastSector - next.FirstSector + 1);
                    for (std::int32_t k = 0; k < N && k < 9; ++k) {
                        // At the end of a cell the angle targets are marked absent, while
                        // nextIlvuStart and nextIlvuSize still lead on to the first unit of the
                        // next cell.
                        if (unit.LastOfCell == 1) {
                            p.angleStart[k] = 0x7FFFFFFF;
                            continue;
                        }
                        const std::vector<IlvuEntry>& other = vobs.GetAt(k).IlvuTable;
                        if (round + 1 >= static_cast<std::int32_t>(other.size())) throw CMuxerException(159);
                        const IlvuEntry& target = other[static_cast<std::size_t>(round + 1)];
                        p.angleStart[k] = target.FirstSector - unit.FirstSector;
                        p.angleSize[k] = static_cast<std::uint16_t>(target.LastSector - target.FirstSector + 1);
                    }
                }
            }
            vob.NextSector = sector;
            vob.SpuSequence = SpuSequence;
            results[static_cast<std::size_t>(j)] = vob.MultiplexVobu(context, pass, FirstVobIdn + j, p);
            SpuSequence = vob.SpuSequence;
            sector = vob.NextSector;
            // In pass 1 End fixes the VOB's last sector and end time; in pass 2 it returns at
            // once, and the lines below read the pass 1 values again.
            if (results[static_cast<std::size_t>(j)] == 1) {
                vob.End(pass, nextIsAngleBlock);
                LastSector.SetLong(vob.LastSector.GetLong());
                sector = static_cast<std::int32_t>(vob.LastSector.GetLong()) + 1;
                // The first VOB sets the block's end time and the others must match it to the
                // tick, since the next block takes a single start time from it.
                if (j == 0)
                    EndTime = vob.EndTime;
                else if (EndTime != vob.EndTime)
                    throw CMuxerException(158);
            }
        }
        // All VOBs must run out in the same round, so that each unit has a counterpart in every
        // angle. The check also keeps a finished VOB from being given another turn.
        for (std::int32_t j = 1; j < N; ++j)
            if (results[static_cast<std::size_t>(j)] != results[0]) throw CMuxerException(159);
        if (results[0] == 1) break;
    }
    if (pass != 1 || N < 2) return;
    for (std::int32_t j = 0; j < N; ++j) {
        CVOB& vob = vobs.GetAt(j);
        // Every VOBU becomes an interleaved unit of its own. The table runs on through all cells
        // of the VOB, so the round number is its index in pass 2: cells of 4 and 3 VOBUs get
        // FirstIlvu 0 and 4, and entries 3 and 6 are marked LastOfCell.
        vob.IlvuTable.clear();
        for (std::int32_t ci = 0; ci < vob.cells.GetCount(); ++ci) {
            CCell& cell = vob.cells.GetAt(ci);
            cell.VobuGroups.clear();
            cell.FirstIlvu = static_cast<std::int32_t>(vob.IlvuTable.size());
            for (std::int32_t g = 0; g < cell.vobus.GetCount(); ++g) {
                cell.VobuGroups.push_back({g});
                IlvuEntry entry;
                entry.Vobus.emplace_back(ci, g);
                entry.FirstSector = static_cast<std::int32_t>(cell.vobus.GetAt(g).FirstSector.GetLong());
                entry.LastSector = static_cast<std::int32_t>(cell.vobus.GetAt(g).LastSector.GetLong());
                entry.LastOfCell = g + 1 == cell.vobus.GetCount() ? 1 : 0;
                vob.IlvuTable.push_back(entry);
            }
        }
    }
}

// Hands the VOB's running state to the cell at CurrentCell. NextSector, Clock and CellTime must be
// up to date before the call, which is why Begin and MultiplexVobu set them first.
void CVOB::StartCell(CPackContext& context, int pass)
{
    CCell& cell = cells.GetAt(CurrentCell);
    cell.FirstSector.SetLong(static_cast<std::uint32_t>(NextSector));
    cell.StartClock.MoveFrom(Clock);
    cell.StartTime = CellTime;
    cell.VobStartTime = VobStartTime;
    // End sets EndTime when pass 1 closes the VOB, so during pass 1 there is no end time to hand
    // on yet.
    if (pass == 2) cell.VobEndTime = EndTime;
    cell.IsPal = IsPal;
    cell.SpuSequence = SpuSequence;
    cell.PrepareClips(context, pass, CurrentCell + 1);
    SpuSequence = cell.SpuSequence;
}

// Each VOB starts its own clock at zero, whereas CellTime starts at the time handed down by the
// block. Opening the first cell here lets MultiplexVobu assume that the current cell is ready.
void CVOB::Begin(CPackContext& context, int pass)
{
    Clock.SetScr(0, 0);
    Clock.Encode();
    NextSector = static_cast<std::int32_t>(FirstSector.GetLong());
    CellTime = StartTime;
    VobStartTime = CellTime;
    CurrentCell = 0;
    if (cells.GetCount() == 0) throw CMuxerException(Err::IndexOutOfRange);
    StartCell(context, pass);
}

// Returns 1 only when the last cell has finished. If a finished cell has a successor, that one is
// opened within the same call and the result is still 0.
int CVOB::MultiplexVobu(CPackContext& context, int pass, int vobIdn, const InterleaveParameters& p)
{
    CCell& cell = cells.GetAt(CurrentCell);
    // Passed in anew at every turn, because in an angle block the units of other VOBs lie between
    // two units of this one.
    cell.NextSector = NextSector;
    const int done =
        cell.ScheduleVobu(context, pass, vobIdn, CurrentCell + 1, p.isInterleaved, p.unitStart, p.unitEnd, p.ilvuEnd,
                          p.nextIlvuStart, p.nextIlvuSize, p.angleStart, p.angleSize, PreUnitTime);
    NextSector = cell.NextSector;
    if (done == 0) return 0;
    cell.Finish();
    // The clock goes on from the cell's EndClock by one pack; this must come before StartCell,
    // which takes the next cell's StartClock from it.
    Clock.MoveFrom(cell.EndClock);
    Clock.AdvancePack();
    CellTime = cell.EndTime;
    CurrentCell += 1;
    if (CurrentCell >= cells.GetCount()) return 1;
    StartCell(context, pass);
    return 0;
}

void CVOB::End(int pass, bool nextIsAngleBlock)
{
    // The totals of pass 1 must stand during pass 2, where StartCell, MultiplexVobu and the block
    // read them.
    if (pass != 1) return;
    EndTime = CellTime;
    // The mark lies 38 PAL frames (136800 ticks, 1.52 s) or 45 NTSC frames (135135 ticks, about
    // 1.5 s) before the end of a VOB that leads into an angle block; -1 means there is none.
    PreUnitTime = nextIsAngleBlock ? EndTime - (IsPal != 0 ? 38 * 3600 : 45 * 3003) : -1;
    LastSector.SetLong(static_cast<std::uint32_t>(NextSector - 1));
}

// ---------------------------------------------------------------------------

void CDVD::ApplyLpcmParameters(CPGCI& pgc, CVobSet& vobs, CAudioAttributeField* const (&attributes)[8])
{
    const int controls = attributes[0]->IsMenuAttribute() ? 1 : 8;
    for (int c = 0; c < pgc.cellPosition.GetCount(); ++c) {
        CC_POSI& position = pgc.cellPosition.GetAt(c);
        const auto vobNumber = static_cast<std::int32_t>(position.C_VOB_IDN.GetValue());
        const auto cellNumber = static_cast<std::int32_t>(position.C_IDN.GetValue());
        CCell* cell = nullptr;
        std::int32_t counted = 0;
        // VOBs are counted from 1 through all blocks, which matches the numbers given out by
        // CVobSet::Multiplex: with blocks of 1, 3 and 1 VOBs, number 5 is the one in the third
        // block. A position that names no existing VOB or cell is skipped.
        for (int b = 0; b < vobs.blocks.GetCount() && cell == nullptr; ++b) {
            CVOB_BLK& block = vobs.blocks.GetAt(b);
            for (int v = 0; v < block.vobs.GetCount() && cell == nullptr; ++v) {
                if (++counted != vobNumber) continue;
                CVOB& vob = block.vobs.GetAt(v);
                if (cellNumber >= 1 && cellNumber <= vob.cells.GetCount()) cell = &vob.cells.GetAt(cellNumber - 1);
            }
        }
        if (cell == nullptr) continue;
        for (int a = 0; a < cell->audio.GetCount(); ++a) {
            CAudioElement& element = cell->audio.GetAt(a);
            for (int k = 0; k < controls; ++k) {
                const int s = pgc.PGC_GI.PGC_AST_CTL[k].GetStreamNumber();
                // The loop does not stop at a match, so if two controls name the same stream the
                // later one wins. In the same way a cell used by several chains keeps the values
                // set last.
                if (s != element.Audio_Stream.GetHint() || attributes[k]->GetCoding() != 3) continue;
                element.quantisation = attributes[k]->GetQuantisation();
                element.sampleRateCode = attributes[k]->IsFs96kHz() ? 3 : 2;
                element.channels = attributes[k]->GetChannelCount();
            }
        }
    }
}

void CDVD::ApplyVmgmAudio()
{
    if (VMGI.menuPgciUnits.GetCount() != 1)
        throw CMuxerException::WithText(u"DVD spec error V14-2 : VMGM_VOBS but no VMGM_PGCIT_UT");
    // The single menu attribute fills all eight places only because ApplyLpcmParameters takes
    // eight pointers.
    CAudioAttributeField* a = &VMGI.VMGI_MAT.VMGM_AST_ATR;
    CAudioAttributeField* const attributes[8] = {a, a, a, a, a, a, a, a};
    CVMGM_PGCI_UT& ut = VMGI.menuPgciUnits.GetAt(0);
    for (int u = 0; u < ut.units.GetCount(); ++u)
        for (int p = 0; p < ut.units.GetAt(u).chains.GetCount(); ++p)
            ApplyLpcmParameters(ut.units.GetAt(u).chains.GetAt(p), VMGI.menuVobs.GetAt(0), attributes);
}

void CDVD::ApplyVtsmAudio(int i)
{
    CVTSI& vtsi = titleSets.GetAt(i);
    if (vtsi.menuPgciUnits.GetCount() != 1)
        throw CMuxerException::WithText(u"DVD spec error V14-2 : VTSI[%d] VTSM_VOBS but no VTSM_PGCIT_UT", i);
    CAudioAttributeField* a = &vtsi.VTSI_MAT.attributes.VTSM_AST_ATR;
    CAudioAttributeField* const attributes[8] = {a, a, a, a, a, a, a, a};
    CVTSM_PGCI_UT& ut = vtsi.menuPgciUnits.GetAt(0);
    for (int u = 0; u < ut.units.GetCount(); ++u)
        for (int p = 0; p < ut.units.GetAt(u).chains.GetCount(); ++p)
            ApplyLpcmParameters(ut.units.GetAt(u).chains.GetAt(p), vtsi.menuVobs.GetAt(0), attributes);
}

void CDVD::ApplyTitleAudio(int i)
{
    CVTSI& vtsi = titleSets.GetAt(i);
    CTitleSetAttributes& at = vtsi.VTSI_MAT.attributes;
    CAudioAttributeField* const attributes[8] = {&at.VTS_AST_ATR[0], &at.VTS_AST_ATR[1], &at.VTS_AST_ATR[2],
                                                 &at.VTS_AST_ATR[3], &at.VTS_AST_ATR[4], &at.VTS_AST_ATR[5],
                                                 &at.VTS_AST_ATR[6], &at.VTS_AST_ATR[7]};
    for (int p = 0; p < vtsi.VTS_PGCIT.chains.GetCount(); ++p)
        ApplyLpcmParameters(vtsi.VTS_PGCIT.chains.GetAt(p), vtsi.VTSTT_VOBS, attributes);
}

// The disc menu goes first, then for each title set its titles and after them its menu. The TV
// system and audio parameters are put in place before each Multiplex call, whose domain argument
// is 0 for the disc menu, 1 for a set's menu and 2 for titles.
void CDVD::MultiplexDomains(const std::u16string& rootDir)
{
    // A trailing separator would double every separator after it.
    std::u16string root = rootDir;
    while (root.size() > 1 && root.back() == u'/') root.pop_back();
    // The suffix measures 26 units, so the root may take up at most kMaxNameUnits less 26; testing
    // here fails before anything is created.
    if (root.empty() || root.size() + kLongestSuffix > CbaseFile::kMaxNameUnits)
        throw CMuxerException::WithText(u"Error - Preview folder path unusable or too long: %s", root.c_str());
    MakeFolder(root);
    if (!Exists(root)) throw CMuxerException(Err::CreateFile);

    fileTable.entries.clear();
    fileTable.packTables.clear();
    fileTable.root = root;
    // The counter is lent to each VOB set and read back afterwards, so it runs on across the whole
    // disc and does not restart with each set.
    std::int32_t sequence = 1;
    try {
        if (VMGI.menuVobs.GetCount() == 1) {
            const std::u16string folder = root + u"/video_ts";
            MakeFolder(folder);
            CVobSet& vobs = VMGI.menuVobs.GetAt(0);
            vobs.SetTvSystem(VMGI.VMGI_MAT.VMGM_V_ATR.GetTvSystem());
            ApplyVmgmAudio();
            vobs.SpuSequence = sequence;
            vobs.Multiplex(folder, 0, fileTable);
            sequence = vobs.SpuSequence;
            MakeEmptyFile(folder + u".vob");
        }
        for (int i = 0; i < titleSets.GetCount(); ++i) {
            // The folder and file names have room for two digits: index 11 gives "12", index 98
            // gives "99", and a hundredth set throws.
            if (i + 1 > 99) throw CMuxerException(Err::Undefined);
            const char16_t digits[3] = {static_cast<char16_t>(u'0' + (i + 1) / 10),
                                        static_cast<char16_t>(u'0' + (i + 1) % 10), 0};
            const std::u16string base = root + u"/vts_" + digits;
            CVTSI& vtsi = titleSets.GetAt(i);
            vtsi.VTSTT_VOBS.SetTvSystem(vtsi.VTSI_MAT.attributes.VTS_V_ATR.GetTvSystem());
            ApplyTitleAudio(i);
            vtsi.VTSTT_VOBS.SpuSequence = sequence;
            vtsi.VTSTT_VOBS.Multiplex(base, 2, fileTable);
            sequence = vtsi.VTSTT_VOBS.SpuSequence;
            if (vtsi.menuVobs.GetCount() == 1) {
                const std::u16string folder = base + u"_0";
                MakeFolder(folder);
                CVobSet& vobs = vtsi.menuVobs.GetAt(0);
                vobs.SetTvSystem(vtsi.VTSI_MAT.attributes.VTSM_V_ATR.GetTvSystem());
                ApplyVtsmAudio(i);
                vobs.SpuSequence = sequence;
                vobs.Multiplex(folder, 1, fileTable);
                sequence = vobs.SpuSequence;
                MakeEmptyFile(folder + u".vob");
            }
        }
        fileTable.Write();
    } catch (...) {
        // What is written stays; the handles go at once.
        fileTable.CloseAll(false);
        throw;
    }
    fileTable.CloseAll();
}

void CDVD::CreatePreview(const std::u16string& root)
{
    // Stays false if MultiplexDomains throws, so a broken run does not pass for a finished layout.
    laidOut = false;
    MultiplexDomains(root);
    laidOut = true;
    Resolve();
    // The check comes after Resolve and before any IFO file is written; on failure the files
    // already multiplexed remain.
    if (!IsComplete())
        throw CMuxerException::WithText(u"Error - Can Not Create Preview DVD, IFO File Information is Incomplete");
    WriteIfoFiles(fileTable.root);
}

} // namespace Orbisant
