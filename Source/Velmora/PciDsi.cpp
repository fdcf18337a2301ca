// Stage pci_dsi: per VOBU the navigation values that depend on its
// neighbourhood (cell time, search pointers, interleaved-unit addresses,
// angle destinations, sync addresses, audio gaps), one 560-byte
// little-endian record each in VOBn/BITGEN/navi.dat for the bit generator.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "StageMessages.h"
#include "VobMessageRouter.h"
#include "VobStageRunner.h"
#include "WorkFiles.h"

namespace Velmora {

namespace {

// Size of one navi.dat record. The highest bytes written are 558 and 559, so a new field needs a
// free offset or a larger size, and the reader of navi.dat has to follow.
constexpr std::size_t kRecord = 560;
// Bounds both the timed searches in Target and the search for the next VOBU with video, so a
// distant target can be missing even when the cell goes on.
constexpr int kLook = 500;
// All ones in the low 30 bits means "no target"; bits 31 and 30 stay free for the flags that
// Pointer and SearchPointers add.
constexpr std::uint32_t kNone = 0x3FFFFFFF;

// One line of vobu.info. Sectors first and last are both inclusive, while the time span is half
// open: start belongs to the VOBU, end to the next one. Times count 90000 per second. A zero in
// refs means that entry is absent, and refs[0] alone decides whether the VOBU counts as having
// video.
struct Vobu {
    int vob = 0;
    int cell = 0;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t refs[3] = {0, 0, 0};
    std::uint32_t displayEnd = 0;
    bool Video() const { return refs[0] != 0; }
};

// One interleaved unit, a run of sectors. Last() is inclusive and wraps below first when size is
// 0, so the default value used for "no unit" must be screened with hasIlvu before Last() is
// trusted.
struct Ilvu {
    std::uint32_t first = 0;
    std::uint32_t size = 0;
    std::uint32_t Last() const { return first + size - 1; }
};

struct CellEnd {
    int vob = 0;
    int cell = 0;
    std::uint32_t endPts = 0;
    std::uint32_t lastSector = 0;
};

// A sync point with the time span it covers and the sector it sits in; SyncTarget selects by end,
// the callers then use sector and cell.
struct SyncEntry {
    std::uint32_t pts = 0;
    std::uint32_t end = 0;
    std::uint32_t sector = 0;
    int cell = 0;
};

// The entries of one stream plus a read cursor that only moves forward. The flag present is kept
// apart from entries because a listed sub-picture stream without a usable entry is written
// differently from a stream that is not listed.
struct SyncStream {
    std::vector<SyncEntry> entries;
    std::size_t at = 0;
    bool present = false;
};

void Put32(std::uint8_t* b, std::size_t offset, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Keeps the low 16 bits only, so callers clamp or flag larger values first where that matters.
void Put16(std::uint8_t* b, std::size_t offset, std::uint32_t v)
{
    b[offset] = static_cast<std::uint8_t>(v);
    b[offset + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Lines that do not yield all ten fields are skipped silently. Sectors and refs are decimal, the
// three times hexadecimal. File order is kept, and the searches by index rely on it being the
// playing order.
std::vector<Vobu> ReadVobus(const std::string& path)
{
    File f = OpenRead(path);
    std::vector<Vobu> vobus;
    std::string line;
    while (ReadTextLine(f.get(), line)) {
        Vobu v;
        long first = 0, last = 0, r1 = 0, r2 = 0, r3 = 0;
        unsigned long start = 0, end = 0, display = 0;
        short cell = 0;
        if (std::sscanf(line.c_str(), "%d %hd %ld %ld %lx %lx %ld %ld %ld %lx", &v.vob, &cell, &first, &last, &start,
                        &end, &r1, &r2, &r3, &display) != 10)
            continue;
        v.cell = cell;
        v.first = static_cast<std::uint32_t>(first);
        v.last = static_cast<std::uint32_t>(last);
        v.start = static_cast<std::uint32_t>(start);
        v.end = static_cast<std::uint32_t>(end);
        v.refs[0] = static_cast<std::uint32_t>(r1);
        v.refs[1] = static_cast<std::uint32_t>(r2);
        v.refs[2] = static_cast<std::uint32_t>(r3);
        v.displayEnd = static_cast<std::uint32_t>(display);
        vobus.push_back(v);
    }
    return vobus;
}

// Reads the shared list anew and keeps the units of one VOB in file order. That order matters
// twice: the main loop walks the units forward by sector, and seamless angles are matched by unit
// index across VOBs.
std::vector<Ilvu> IlvusOf(int vob)
{
    File f = OpenRead(FolderPath("interleave.info"));
    std::vector<Ilvu> ilvus;
    std::string line;
    while (ReadTextLine(f.get(), line)) {
        int v = 0, size = 0;
        long first = 0;
        if (std::sscanf(line.c_str(), "%d %ld %d", &v, &first, &size) == 3 && v == vob)
            ilvus.push_back(Ilvu{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(size)});
    }
    return ilvus;
}

std::vector<CellEnd> ReadCellEnds()
{
    File f = OpenRead(FolderPath("INFO/cell.info"));
    std::vector<CellEnd> cells;
    std::string line;
    while (ReadTextLine(f.get(), line)) {
        CellEnd c;
        if (std::sscanf(line.c_str(), "%d %d %x %x", &c.vob, &c.cell, &c.endPts, &c.lastSector) == 4)
            cells.push_back(c);
    }
    return cells;
}

// The kind of the structure line after the one that holds vob: '{', '[',
// '(' when it opens a block or group, else 0.
char NextEntryKind(int vob, std::FILE* structure)
{
    // The handle is shared with ReadVobBlock and used again for each VOB, so its position on entry
    // is unknown.
    std::rewind(structure);
    const std::string text = std::to_string(vob);
    std::string line;
    bool found = false;
    while (ReadTextLine(structure, line)) {
        if (found) {
            for (char c : line)
                if (c == '{' || c == '[' || c == '(') return c;
            return 0;
        }
        std::vector<int> numbers;
        int n = 0;
        bool in = false;
        // The added space ends a number that runs to the end of the line. Comparing whole numbers
        // keeps VOB 1 from matching a line that holds only 12.
        for (char c : line + " ") {
            if (c >= '0' && c <= '9') {
                n = n * 10 + (c - '0');
                in = true;
            } else if (in) {
                numbers.push_back(n);
                n = 0;
                in = false;
            }
        }
        for (int x : numbers)
            if (x == vob) found = true;
    }
    return 0;
}

// Packs two decimal digits into one byte, tens in the high half: 29 becomes 0x29. Hundreds are
// dropped, so callers pass values below 100.
std::uint8_t Bcd(int v)
{
    return static_cast<std::uint8_t>(((v / 10) % 10) << 4 | (v % 10));
}

// Timing in 90 kHz ticks, with NTSC as the default: 3003 ticks per frame, counted as 30 frames per
// second. The value preUnit is about 1.5 s, 45 frames of 3003 ticks here and 135000 ticks for the
// 25-frame setting.
struct Video {
    std::uint32_t period = 3003;
    int rate = 30;
    std::uint32_t preUnit = 135135;
};

// A search target within the same cell at most kLook VOBUs away whose span
// holds the time; -1 for none.
long Target(const std::vector<Vobu>& v, std::size_t i, long long time, int direction)
{
    // A backward search near the start of the stream asks for a negative time, which no VOBU can
    // hold.
    if (time < 0) return -1;
    for (int k = 1; k <= kLook; ++k) {
        const long j = static_cast<long>(i) + direction * k;
        // Leaving the cell or the list ends the search at once, since search pointers never cross
        // a cell boundary.
        if (j < 0 || j >= static_cast<long>(v.size()) || v[static_cast<std::size_t>(j)].cell != v[i].cell) return -1;
        const Vobu& t = v[static_cast<std::size_t>(j)];
        if (time >= t.start && time < t.end) return j;
    }
    return -1;
}

// Turns a target index into a sector distance without sign; the direction follows from the slot it
// is stored in. Bit 31 says the target has video. From first sector 1000 to a video VOBU at 1400
// the result is 400 with bit 31, 0x80000190. A missing target gives kNone with no flags.
std::uint32_t Pointer(const std::vector<Vobu>& v, std::size_t i, long j)
{
    if (j < 0) return kNone;
    const Vobu& t = v[static_cast<std::size_t>(j)];
    const std::uint32_t distance = j > static_cast<long>(i) ? t.first - v[i].first : v[i].first - t.first;
    return (distance & kNone) | (t.Video() ? 0x80000000u : 0);
}

// Whether a VOBU with video lies strictly between a and b (indexes, either
// order).
bool VideoBetween(const std::vector<Vobu>& v, long a, long b)
{
    if (a > b) std::swap(a, b);
    for (long k = a + 1; k < b; ++k)
        if (v[static_cast<std::size_t>(k)].Video()) return true;
    return false;
}

// Fills bytes 96 to 263 of the record: next video, forward targets from longest to shortest, next
// and previous VOBU, backward targets from shortest to longest, previous video.
void SearchPointers(std::uint8_t* rec, const std::vector<Vobu>& v, std::size_t i)
{
    // Signed and 64 bits wide so that subtracting up to 120 s can go below zero, where Target
    // rejects it, instead of wrapping to a huge time.
    const long long now = v[i].start;
    // Forward slots run downwards, backward slots upwards. Forward 0.5 s lands at 172 and 120 s at
    // 100; backward 0.5 s lands at 184 and 120 s at 256. The gap at 176 and 180 is for the direct
    // neighbours.
    auto offsetsOf = [](int direction, int step) {
        // steps: 0..14 are 0.5 s .. 7.5 s; 15..18 are 10, 30, 60, 120 s.
        if (direction > 0) return step < 15 ? 116 + (14 - step) * 4 : 100 + (18 - step) * 4;
        return step < 15 ? 184 + step * 4 : 244 + (step - 15) * 4;
    };
    static const long long kLong[4] = {10, 30, 60, 120};
    for (int direction : {1, -1}) {
        long targets[19];
        // Steps must run from short to long, because each of the four long steps looks at the
        // result of the step before it; 10 s is compared with 7.5 s.
        for (int s = 0; s < 19; ++s) {
            const long long t = s < 15 ? 45000LL * (s + 1) : 90000LL * kLong[s - 15];
            targets[s] = Target(v, i, now + direction * t, direction);
            std::uint32_t value = Pointer(v, i, targets[s]);
            if (s >= 15) {
                const long shorter = targets[s - 1];
                // Bit 30 tells that the jump passes over video lying between the next shorter
                // target and this one.
                if (targets[s] >= 0 && shorter >= 0 && VideoBetween(v, shorter, targets[s])) value |= 0x40000000u;
                // The long jump finds nothing although the shorter one did. The rest of the cell
                // beyond the shorter target is scanned, and bit 30 is set on kNone if it still
                // holds video. With 45 s left in the cell, 60 s is handled here, while 120 s stays
                // a plain kNone because its shorter target is already missing.
                if (targets[s] < 0 && shorter >= 0) {
                    value = kNone;
                    long k = shorter + direction;
                    for (;
                         k >= 0 && k < static_cast<long>(v.size()) && v[static_cast<std::size_t>(k)].cell == v[i].cell;
                         k += direction)
                        if (v[static_cast<std::size_t>(k)].Video()) {
                            value |= 0x40000000u;
                            break;
                        }
                }
            }
            Put32(rec, static_cast<std::size_t>(offsetsOf(direction, s)), value);
        }
    }
    const bool hasNext = i + 1 < v.size() && v[i + 1].cell == v[i].cell;
    const bool hasPrev = i > 0 && v[i - 1].cell == v[i].cell;
    Put32(rec, 176, hasNext ? Pointer(v, i, static_cast<long>(i + 1)) : kNone);
    Put32(rec, 180, hasPrev ? Pointer(v, i, static_cast<long>(i - 1)) : kNone);
    // Bit 31 together with the "no target" distance and bit 30 clear; it stays when no later VOBU
    // of the cell within reach has video.
    std::uint32_t fwdVideo = 0xBFFFFFFFu;
    for (int k = 1; k <= kLook && i + static_cast<std::size_t>(k) < v.size(); ++k) {
        const Vobu& t = v[i + static_cast<std::size_t>(k)];
        if (t.cell != v[i].cell) break;
        if (t.Video()) {
            fwdVideo = ((t.first - v[i].first) & kNone) | 0x80000000u;
            break;
        }
    }
    Put32(rec, 96, fwdVideo);
    std::uint32_t bwdVideo = 0xBFFFFFFFu;
    if (hasPrev)
        for (std::size_t k = i; k-- > 0;)
            if (v[k].Video()) {
                bwdVideo = ((v[i].first - v[k].first) & kNone) | 0x80000000u;
                break;
            }
    Put32(rec, 260, bwdVideo);
}

// The entry whose end time is after the time; reading stays before it.
const SyncEntry* SyncTarget(SyncStream& s, std::uint32_t time)
{
    while (s.at < s.entries.size() && s.entries[s.at].end <= time) ++s.at;
    return s.at < s.entries.size() ? &s.entries[s.at] : nullptr;
}

} // namespace

// Each VOB is handled on its own: its text lists are loaded first, its place in the structure file
// decides between interleaved, angle and plain handling, and then one pass over the VOBUs builds
// and writes the records. Several cursors move along with that pass, so the VOBUs must be visited
// in order. A VOB without VOBUs leaves an empty navi.dat.
int pci_dsi(int argc, char** argv)
{
    BeginStage(argc, argv, "pci_dsi", "2.01.0", "Preprocessing for the PCI DSI packet... ");
    EsGlobals globals;
    ReadEsGlobals(globals);
    Video video;
    if (!globals.ntsc) video = Video{3600, 25, 135000};
    const Contents contents = ReadContents();
    File structure = OpenRead(FolderPath("vob_struct.info"));
    const std::vector<CellEnd> cellEnds = ReadCellEnds();
    for (int n = 1; n <= contents.numVobs; ++n) {
        StageStatus("VOB%d..\r", n);
        const std::string folder = FolderPathF("VOB%d", n);
        File navi = OpenWriteBinary(folder + "/BITGEN/navi.dat");
        const std::vector<Vobu> vobus = ReadVobus(folder + "/BITGEN/vobu.info");
        // gap.info: the first 17 lines holding two hexadecimal numbers.
        std::vector<std::array<std::uint32_t, 2>> gaps;
        {
            const std::string path = folder + "/AUI/gap.info";
            File g = OpenRead(path);
            std::string line;
            while (gaps.size() < 17 && ReadTextLine(g.get(), line)) {
                unsigned a = 0, b = 0;
                if (std::sscanf(line.c_str(), "%x %x", &a, &b) == 2) gaps.push_back({a, b});
            }
            // The count is checked here because the code below indexes gaps up to 16 without
            // looking: entry 0 holds the video start and end, entries 1 to 8 and 9 to 16 hold two
            // pairs for each of the eight audio streams.
            if (gaps.size() < 17)
                FailNumbered(19,
                             {path,
                              "shall contain hexadecimal string of VOB_V_S_PTM, VOB_V_E_PTM, VOB_A_STP_PTM "
                              "and VOB_A_GAP_LEN.\n"});
        }
        // Declared inside the VOB loop so that entries, cursors and present flags start afresh for
        // each VOB.
        SyncStream audio[8];
        SyncStream subp[32];
        {
            const std::string path = folder + "/BITGEN/sync.list";
            File list = OpenRead(path);
            std::string line;
            int lineNo = 0;
            while (ReadTextLine(list.get(), line)) {
                ++lineNo;
                short kind = 0, number = 0;
                // One byte more than the 511 characters the scan may store, for the terminating
                // zero.
                char name[512];
                if (std::sscanf(line.c_str(), "%hd %hd %511s", &kind, &number, name) != 3) continue;
                SyncStream* s = nullptr;
                if (kind == 0) {
                    // The number is used as an index on the next line, so this relies on
                    // FailNumbered not returning; the same holds for s after an unknown type.
                    if (number < 0 || number > 7) FailNumbered(19, {path, "", Fmt("Line:%d", lineNo)});
                    s = &audio[number];
                } else if (kind == 1) {
                    if (number < 0 || number > 31) FailNumbered(19, {path, "# of sub-picture streams exceeds 32"});
                    s = &subp[number];
                } else {
                    FailNumbered(19, {path, "Unknown type"});
                }
                s->present = true;
                File f = OpenRead(folder + "/" + name);
                std::string e;
                while (ReadTextLine(f.get(), e)) {
                    SyncEntry x;
                    if (std::sscanf(e.c_str(), "%x %x %x %d", &x.pts, &x.end, &x.sector, &x.cell) == 4)
                        s->entries.push_back(x);
                }
            }
        }
        VobBlock block;
        const int blockSize = ReadVobBlock(n, structure.get(), block);
        const char nextKind = NextEntryKind(n, structure.get());
        // Angle handling needs the VOB to be listed among the angles; the bracket value then
        // selects seamless (1) or non-seamless (0).
        const bool inAngles = std::find(block.angles.begin(), block.angles.end(), n) != block.angles.end();
        const bool seamless = inAngles && block.bracket == 1;
        const bool nonSeamless = inAngles && block.bracket == 0;
        const std::vector<Ilvu> ilvus = IlvusOf(n);
        std::vector<std::vector<Ilvu>> angleIlvus;
        std::vector<std::vector<Vobu>> angleVobus;
        // The units of all angles are loaded in the order of block.angles, which is also the order
        // of the angle slots in the record.
        if (seamless)
            for (int a : block.angles) {
                angleIlvus.push_back(IlvusOf(a));
                if (angleIlvus.back().empty()) FailNumbered(19, {"interleave.info", Fmt("VOB:%d", a)});
            }
        // Non-seamless angles are matched by time rather than by unit, so the complete VOBU list
        // of each angle is needed.
        if (nonSeamless)
            for (std::size_t k = 0; k < block.angles.size(); ++k) {
                const std::string path = FolderPathF("VOB%d/BITGEN/vobu.info", block.angles[k]);
                angleVobus.push_back(ReadVobus(path));
                if (angleVobus.back().empty())
                    FailNumbered(19, {path, Fmt("Angle:%d VOB:%d", static_cast<int>(k + 1), block.angles[k])});
            }
        std::size_t ilvu = 0;
        int cellId = -1;
        std::uint32_t framesAtCell = 0;
        CellEnd cellEnd;
        bool preUnitStarted = false;
        // front() on an empty vector is undefined, hence the test, although the loop then does not
        // run.
        const std::uint32_t vobStart = vobus.empty() ? 0 : vobus.front().start;
        for (std::size_t i = 0; i < vobus.size(); ++i) {
            const Vobu& v = vobus[i];
            std::uint8_t rec[kRecord];
            // Fields that do not apply, such as unused angle slots, are never written and must
            // read as zero.
            std::memset(rec, 0, sizeof rec);
            while (ilvu + 1 < ilvus.size() && ilvus[ilvu].Last() < v.first) ++ilvu;
            // The cursor stops on the last unit, so this is false only when the VOB has no units
            // at all.
            const bool hasIlvu = ilvu < ilvus.size();
            const Ilvu cur = hasIlvu ? ilvus[ilvu] : Ilvu{};
            std::uint32_t category = 0;
            if (blockSize > 1) {
                // Category bits: 14 marks a VOBU in an interleaved block, 13 the one that opens
                // its unit, 12 the one that closes it. A VOBU filling a whole unit gets all three.
                category |= 1u << 14;
                if (hasIlvu && v.first == cur.first) category |= 1u << 13;
                if (hasIlvu && v.last == cur.Last()) category |= 1u << 12;
            } else if (block.notEnded && nextKind == '{' &&
                       static_cast<long long>(v.end) > static_cast<long long>(gaps[0][1]) - video.preUnit) {
                // Bit 15 marks the run-up to a following '{' entry: VOBUs ending within preUnit of
                // the VOB's video end. With a video end of 900000 and NTSC timing, that is any end
                // above 764865. The signed 64-bit comparison keeps short VOBs from wrapping below
                // zero. The first VOBU to qualify gets bit 13.
                category |= 1u << 15;
                if (!preUnitStarted) {
                    category |= 1u << 13;
                    preUnitStarted = true;
                } else if (hasIlvu && v.last == cur.Last()) {
                    category |= 1u << 12;
                }
            }
            // On entering a cell, the frame count at its start and its end data are fetched once
            // and reused for the cell's other VOBUs.
            if (v.cell != cellId) {
                cellId = v.cell;
                framesAtCell = (v.start - vobStart) / video.period;
                bool found = false;
                for (const CellEnd& c : cellEnds)
                    if (c.vob == n && c.cell == v.cell) {
                        cellEnd = c;
                        found = true;
                    }
                if (!found) FailNumbered(19, {"cell.info", Fmt("EPTM for the Cell %d of VOB %d not found", v.cell, n)});
            }
            // Both terms are whole frames counted from the VOB start, so the cell time begins at
            // 0. In the first cell, 135135 ticks at 3003 per frame give 45 frames, that is 1
            // second and 15 frames at rate 30.
            const std::uint32_t frames = (v.start - vobStart) / video.period - framesAtCell;
            const std::uint32_t rate = static_cast<std::uint32_t>(video.rate);
            const std::uint32_t ff = frames % rate;
            const std::uint32_t ss = frames / rate % 60;
            const std::uint32_t mm = frames / rate / 60 % 60;
            const std::uint32_t hh = frames / rate / 3600 % 24;
            // Frames stay below 30, so their BCD form leaves the top two bits free for the rate
            // code: frame 15 at rate 30 gives 0x15 with 0xC0, 0xD5.
            rec[20] = static_cast<std::uint8_t>(Bcd(static_cast<int>(ff)) | (video.rate == 30 ? 0xC0 : 0x40));
            rec[21] = Bcd(static_cast<int>(ss));
            rec[22] = Bcd(static_cast<int>(mm));
            rec[23] = Bcd(static_cast<int>(hh));
            Put32(rec, 0, seamless ? 6 : nonSeamless ? 5 : 0);
            Put32(rec, 4, v.first);
            Put32(rec, 8, v.start);
            Put32(rec, 12, v.end);
            Put32(rec, 16, v.displayEnd);
            Put32(rec, 80, v.last - v.first);
            // References become offsets from the VOBU's first sector; an absent one stays 0, since
            // subtracting would wrap it.
            for (int r = 0; r < 3; ++r)
                Put32(rec, 84 + 4 * static_cast<std::size_t>(r), v.refs[r] ? v.refs[r] - v.first : 0);
            if (blockSize > 1 && hasIlvu) {
                // Distances to the end of the current unit and to the start of the next are
                // relative to this VOBU, not to the unit. All ones stand for "no next unit".
                Put32(rec, 408, cur.Last() - v.first);
                const bool next = ilvu + 1 < ilvus.size();
                Put32(rec, 412, next ? ilvus[ilvu + 1].first - v.first : 0xFFFFFFFFu);
                Put16(rec, 556, next ? ilvus[ilvu + 1].size : 0xFFFF);
            }
            if (seamless) {
                // Nine slots of four bytes fill 24 to 59 and nine sizes of two bytes start at 60;
                // a tenth angle would overwrite the first size.
                for (std::size_t a = 0; a < angleIlvus.size() && a < 9; ++a) {
                    const auto& list = angleIlvus[a];
                    // The cell's last unit has no angle jump, even if the list goes on with the
                    // next cell.
                    const bool atCellEnd = hasIlvu && cur.Last() == cellEnd.lastSector;
                    if (atCellEnd || ilvu + 1 >= list.size()) {
                        Put32(rec, 24 + 4 * a, 0xFFFFFFFFu);
                    } else {
                        // Uses this VOB's unit index in the other angle's list, so all angles must
                        // be cut into matching units. The sector is stored as an absolute address,
                        // unlike the fields above.
                        Put32(rec, 24 + 4 * a, list[ilvu + 1].first);
                        Put16(rec, 60 + 2 * a, list[ilvu + 1].size);
                    }
                }
            } else if (nonSeamless) {
                for (std::size_t a = 0; a < angleVobus.size() && a < 9; ++a) {
                    std::uint32_t dest = 0x7FFFFFFF;
                    // Less than 108000 ticks (1.2 s) before the cell end no destination is given
                    // and 0x7FFFFFFF stays.
                    if (cellEnd.endPts < v.start || cellEnd.endPts - v.start >= 108000) {
                        const auto& list = angleVobus[a];
                        bool found = false;
                        for (std::size_t k = 0; k < list.size(); ++k)
                            if (v.start >= list[k].start && v.start < list[k].end) {
                                // Picks the nearer VOBU boundary. For a span of 0 to 45000, a
                                // start at 30000 is past the middle and takes the next VOBU, while
                                // 20000 takes this one.
                                const bool late = v.start - list[k].start > (list[k].end - list[k].start) / 2;
                                dest = late && k + 1 < list.size() ? list[k + 1].first : list[k].first;
                                found = true;
                                break;
                            }
                        if (!found) FailNumbered(20, {Fmt("%d", static_cast<int>(a + 1))});
                    }
                    Put32(rec, 24 + 4 * a, dest);
                }
            }
            SearchPointers(rec, vobus, i);
            for (int s = 0; s < 8; ++s) {
                std::uint32_t value = 0;
                // Sync distance in sectors, limited to 15 bits, with bit 15 set when the sync
                // sector lies before the VOBU: 120 sectors back gives 0x8078. Streams that are
                // absent or have run out of entries give 0.
                if (audio[s].present)
                    if (const SyncEntry* t = SyncTarget(audio[s], v.start)) {
                        if (t->sector >= v.first)
                            value = std::min<std::uint32_t>(t->sector - v.first, 0x7FFF);
                        else
                            value = 0x8000 | std::min<std::uint32_t>(v.first - t->sector, 0x7FFF);
                    }
                Put16(rec, 264 + 2 * static_cast<std::size_t>(s), value);
            }
            for (int s = 0; s < 32; ++s) {
                std::uint32_t value = 0;
                // Three outcomes: 0 for a stream that is not listed, 0x7FFFFFFF for a listed one
                // without a matching entry, and otherwise the distance back with bit 31 set. Only
                // an entry of the same cell in an earlier sector matches.
                if (subp[s].present) {
                    value = 0x7FFFFFFF;
                    const SyncEntry* t = SyncTarget(subp[s], v.start);
                    if (t && t->cell == v.cell && t->sector < v.first) value = (v.first - t->sector) | 0x80000000u;
                }
                Put32(rec, 280 + 4 * static_cast<std::size_t>(s), value);
            }
            for (int s = 0; s < 8; ++s) {
                Put32(rec, 416 + 8 * static_cast<std::size_t>(s), gaps[1 + static_cast<std::size_t>(s)][0]);
                Put32(rec, 420 + 8 * static_cast<std::size_t>(s), gaps[1 + static_cast<std::size_t>(s)][1]);
                Put32(rec, 480 + 8 * static_cast<std::size_t>(s), gaps[9 + static_cast<std::size_t>(s)][0]);
                Put32(rec, 484 + 8 * static_cast<std::size_t>(s), gaps[9 + static_cast<std::size_t>(s)][1]);
            }
            Put32(rec, 544, gaps[0][0]);
            Put32(rec, 548, gaps[0][1]);
            Put32(rec, 552, category);
            if (!(blockSize > 1 && hasIlvu)) Put16(rec, 556, 0);
            rec[558] = static_cast<std::uint8_t>(n);
            rec[559] = static_cast<std::uint8_t>(v.cell);
            if (std::fwrite(rec, 1, kRecord, navi.get()) != kRecord) FailNumbered(21);
        }
    }
    StagePrint("Done.  %s", " ");
    return 0;
}

} // namespace Velmora
