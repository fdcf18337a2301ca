// Stage mk_vobui: the sectors of the VOB set in disc order (interleave.info),
// each read from its VOB's pack.info, give per VOBU its sector range,
// presentation times, reference-picture ends and cell, and per audio and
// sub-picture stream the sector where each unit starts: what the navigation
// data and the bit generator need.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Base/PackInfoLine.h"
#include "StageMessages.h"
#include "VobMessageRouter.h"
#include "VobStageRunner.h"
#include "WorkFiles.h"

namespace Velmora {

namespace {

// Indices come from StreamIndex: 0 is the video, 1 to 8 are audio and 17 to 48 sub-pictures.
constexpr int kStreams = 53;
constexpr int kMaxSlots = 10;

struct Au {
    int type = -2; // -2 when no line is left
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    long size = 0;
    int sixth = 0; // display duration, 0 on GOP lines
    std::uint32_t Pts() const { return type == 3 ? first : second; }
};

// Lines with fewer than four numbers are passed over. A null file reads like one at its end and
// gives type -2, so callers can use streams that were not opened.
Au ReadAu(std::FILE* f)
{
    Au a;
    std::string line;
    while (f && ReadTextLine(f, line)) {
        int type = 0, fifth = 0, sixth = 0;
        unsigned first = 0, second = 0;
        long size = 0;
        const int n = Discaro::Text::ScanNumbers<"%d %x %x %ld %d %d">(line.c_str(), &type, &first, &second, &size,
                                                                       &fifth, &sixth);
        if (n < 4) continue;
        a.type = type;
        a.first = first;
        a.second = second;
        a.size = size;
        // The sixth column of a GOP line is its cell number; only a picture's
        // sixth column is a display duration (a still's sequence end time).
        a.sixth = n >= 6 && type != 0 ? sixth : 0;
        return a;
    }
    return a;
}

// Both sector bounds are inclusive. The refs are the sectors where the first three reference
// pictures end, with 0 for those the VOBU does not have.
struct VobuRec {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t startPts = 0;
    std::uint32_t endPts = 0;
    std::uint32_t displayEnd = 0;
    std::uint32_t refs[3] = {0, 0, 0};
    int cell = 0;
    bool valid = false;
    bool lastOfCell = false;
};

struct StreamRec {
    File list;
    File sync;
    // Bytes of units already read from the list that packs have yet to carry.
    long pending = 0;
};

struct Slot {
    int vob = 0;
    File packInfo;
    File vobuInfo;
    long pendingVideo = 0;
    StreamRec streams[kStreams];
    // Two VOBUs are held because a VOBU's end time is the start time of the next, and that can
    // still move down while the next one's video is read. A VOBU is therefore written when the
    // second navigation pack after its own arrives.
    VobuRec vobus[2];
    int current = 0;
    int count = 0;
    long line = 0;
    PackRecord record;
    bool tracking = false;
    int refsStarted = 0;
    std::uint32_t lastVideoSector = 0;
    VobuRec& Cur() { return vobus[current]; }
    VobuRec& Prev() { return vobus[1 - current]; }
};

struct Run {
    std::vector<bool> interleaved;
    File structure;
    File interleave;
    File adrs;
    File cells;
    File numvobu;
    std::vector<std::unique_ptr<Slot>> slots;
    // First sector after the current run of interleave.info; the owner is valid for sectors below
    // it.
    unsigned runEnd = 0;
    Slot* owner = nullptr;
    long ilvLine = 0;
    // The VOBU that the next navigation pack closes in vobu_adrs.info.
    bool open = false;
    int openVob = 0;
    int openCell = 0;
    std::uint32_t openStart = 0;
    std::uint32_t openEnd = 0;
};

void WriteVobu(Run& run, Slot& slot, const VobuRec& v)
{
    const int n =
        std::fprintf(slot.vobuInfo.get(), "%2d %2d\t%10lu %10lu\t%08x %08x\t%10lu %10lu %10lu\t%08x\n", slot.vob,
                     v.cell, static_cast<unsigned long>(v.start), static_cast<unsigned long>(v.end), v.startPts,
                     v.endPts, static_cast<unsigned long>(v.refs[0]), static_cast<unsigned long>(v.refs[1]),
                     static_cast<unsigned long>(v.refs[2]), v.displayEnd);
    if (n < 0) FailNumbered(30, {Fmt("VOB%d vobu.info near SA=%08x", slot.vob, v.start)});
    // The last VOBU of a cell also ends the cell, so its end time and end sector make up the
    // cell's line in cell.info.
    if (v.lastOfCell) std::fprintf(run.cells.get(), "%2d %3d\t%08x %08x\n", slot.vob, v.cell, v.endPts, v.end);
}

void WriteAdrs(Run& run)
{
    // Nothing is open before the first navigation pack of the disc.
    if (!run.open) return;
    const int ilv = run.openVob >= 1 && run.openVob <= static_cast<int>(run.interleaved.size()) - 1 &&
            run.interleaved[static_cast<std::size_t>(run.openVob)]
        ? 1
        : 0;
    std::fprintf(run.adrs.get(), "%2d  %2d  ", run.openVob, run.openCell);
    std::fprintf(run.adrs.get(), "%10lu %10lu %d\n", static_cast<unsigned long>(run.openStart),
                 static_cast<unsigned long>(run.openEnd), ilv);
}

std::unique_ptr<Slot> OpenSlot(int vob)
{
    auto slot = std::make_unique<Slot>();
    slot->vob = vob;
    const std::string folder = FolderPathF("VOB%d", vob);
    slot->packInfo = OpenRead(folder + "/pack.info");
    std::error_code ignored;
    std::filesystem::create_directories(folder + "/BITGEN", ignored);
    slot->vobuInfo = OpenWrite(folder + "/BITGEN/vobu.info");
    File syncList = OpenWrite(folder + "/BITGEN/sync.list");
    slot->record.firstPackBits = ~std::uint64_t{0};
    File list = OpenRead(folder + "/aui.list");
    std::string line;
    while (ReadTextLine(list.get(), line)) {
        if (!line.empty() && line[0] == '#') continue;
        int type = 0, number = 0;
        char file[512];
        if (std::sscanf(line.c_str(), "%d %d %511s", &type, &number, file) != 3 || type == 10) continue;
        const int index = StreamIndex(type, number);
        StreamRec& s = slot->streams[index];
        const std::string path = folder + "/" + file;
        s.list = OpenRead(path);
        const bool audio = index >= 1 && index <= 8;
        const bool subp = index >= 17 && index <= 48;
        // Video and other streams get a list but no sync file, and so do audio and sub-picture
        // streams whose list is empty. SyncStep then still counts their bytes without writing.
        if (FileSize(path) <= 0 || (!audio && !subp)) continue;
        char name[64];
        std::snprintf(name, sizeof name, "%s%c%s%d.sync", "BITGEN", '/', audio ? "audio" : "subp", number);
        s.sync = OpenWrite(folder + "/" + name);
        std::fprintf(syncList.get(), "%d %d %s\n", audio ? 0 : 1, number, name);
    }
    return slot;
}

void CloseSlot(Run& run, Slot& slot)
{
    std::fprintf(run.numvobu.get(), "%d\t%d\n", slot.vob, slot.count);
    VobuRec& cur = slot.Cur();
    VobuRec& prev = slot.Prev();
    // The older VOBU goes first to keep vobu.info in order, and its end time needs the current
    // one's start.
    if (prev.valid) {
        prev.endPts = cur.startPts;
        WriteVobu(run, slot, prev);
        prev.valid = false;
    }
    // The packs must have carried exactly the bytes of the units read; a remainder means that
    // pack.info and the video list disagree.
    if (slot.pendingVideo != 0) {
        FailNumbered(17, {"Video", Fmt("VOB%d", slot.vob), Fmt("%ld bytes remained", slot.pendingVideo)});
    }
    if (cur.valid) {
        // The last VOBU has no successor to take an end time from. VideoPack reads no further than
        // its packs need, so a closing line after the last picture is still unread here and
        // supplies it.
        const Au closing = ReadAu(slot.streams[0].list.get());
        cur.endPts = closing.Pts();
        cur.lastOfCell = true;
        WriteVobu(run, slot, cur);
        cur.valid = false;
    }
}

void CloseSlots(Run& run)
{
    for (auto& s : run.slots) CloseSlot(run, *s);
    run.slots.clear();
    run.owner = nullptr; // it pointed into the slots just freed
}

Slot* FindSlot(Run& run, int vob)
{
    for (auto& s : run.slots)
        if (s->vob == vob) return s.get();
    return nullptr;
}

// The slot that owns sector s; null at the end of interleave.info.
Slot* Owner(Run& run, std::uint32_t s)
{
    // Most sectors end here: interleave.info is read only when the current run is used up.
    if (run.owner && s < run.runEnd) return run.owner;
    std::string line;
    if (!ReadTextLine(run.interleave.get(), line)) return nullptr;
    ++run.ilvLine;
    int vob = 0, length = 0;
    unsigned start = 0;
    // Runs must join without gap or overlap, so a new line has to start exactly at the sector
    // asked for.
    if (std::sscanf(line.c_str(), "%d %u %d", &vob, &start, &length) != 3 || start != s || length < 0) {
        FailNumbered(6, {"'" + line + "'"});
    }
    run.runEnd = start + static_cast<unsigned>(length);
    Slot* slot = FindSlot(run, vob);
    // A VOB without a slot means the previous line of vob_struct.info is finished. Its slots are
    // closed and those of the next line are opened together, because the units of an interleaved
    // block alternate between its VOBs. Both files must therefore follow the same order.
    if (!slot) {
        CloseSlots(run);
        std::vector<int> vobs;
        int index = 0;
        bool notEnded = false;
        if (ReadVobNumbers(run.structure.get(), vobs, index, notEnded) > kMaxSlots || vobs.size() > kMaxSlots)
            FailNumbered(8);
        for (int v : vobs) run.slots.push_back(OpenSlot(v));
        slot = FindSlot(run, vob);
        if (!slot) {
            FailNumbered(7, {Fmt("%ld", run.ilvLine), Fmt("%d", vob)});
        }
    }
    run.owner = slot;
    return slot;
}

void SyncStep(StreamRec& s, long bytes, std::uint32_t sector, int cell)
{
    // A unit belongs to the sector that holds its first byte. With nothing pending, a pack of 2000
    // bytes and units of 768 reads three units, stamps them with this sector and leaves 304 bytes
    // pending for the next pack. A unit that would begin exactly at the pack's end waits for the
    // following one.
    while (s.pending < bytes) {
        const Au a = ReadAu(s.list.get());
        if (a.type == -2) break;
        if (s.sync) std::fprintf(s.sync.get(), "%08x %08x %08x %d\n", a.Pts(), a.second, sector, cell);
        s.pending += a.size;
    }
    s.pending -= bytes;
}

void NaviPack(Run& run, Slot& slot, std::uint32_t s)
{
    // Must come before the open fields are overwritten below, as they still describe the VOBU that
    // this pack ends.
    WriteAdrs(run);
    VobuRec& cur = slot.Cur();
    VobuRec& prev = slot.Prev();
    if (prev.valid) {
        prev.endPts = cur.startPts;
        WriteVobu(run, slot, prev);
    }
    // A nonzero cell number in the pack opens that cell; 0 carries on the cell of the VOBU before.
    // The VOBU before is still held in memory, so it can be marked as its cell's last at this
    // point.
    const int cell = slot.record.naviCell != 0 ? slot.record.naviCell : cur.cell;
    if (slot.record.naviCell != 0 && cur.valid) cur.lastOfCell = true;
    // The current VOBU becomes the previous one, and the record just written is reused for the new
    // one.
    slot.current = 1 - slot.current;
    VobuRec& next = slot.Cur();
    next = VobuRec();
    next.valid = true;
    next.start = next.end = s;
    next.startPts = next.endPts = slot.record.pts;
    next.cell = cell;
    ++slot.count;
    slot.tracking = false;
    slot.refsStarted = 0;
    // The navigation stream's own line at the head of the video list.
    if (std::FILE* video = slot.streams[0].list.get()) {
        // The line is consumed only if it is an empty type 0 entry. Anything else belongs to the
        // video packs, so the position is restored.
        const long at = std::ftell(video);
        const Au a = ReadAu(video);
        if (!(a.type == 0 && a.size == 0)) std::fseek(video, at, SEEK_SET);
    }
    run.open = true;
    run.openVob = slot.vob;
    run.openCell = cell;
    run.openStart = run.openEnd = s;
}

void VideoPack(Slot& slot, std::uint32_t s)
{
    VobuRec& v = slot.Cur();
    const long payload = slot.record.payload;
    if (slot.tracking && slot.pendingVideo == 0 && slot.refsStarted > 0) {
        v.refs[slot.refsStarted - 1] = slot.lastVideoSector;
        slot.tracking = false;
    }
    Au last;
    // Reads the units that begin in this pack. A list that ends before the payload is covered does
    // not fit pack.info and fails.
    while (slot.pendingVideo < payload) {
        const Au a = ReadAu(slot.streams[0].list.get());
        if (a.type == -1 || a.type == -2) {
            FailNumbered(11, {"aui file"});
        }
        last = a;
        const std::uint32_t pts = a.Pts();
        // The navigation pack's time is only a first value; pictures shown earlier or later than
        // it widen the range.
        if (pts < v.startPts) v.startPts = pts;
        if (pts > v.endPts) v.endPts = pts;
        if (a.sixth != 0) v.displayEnd = pts + static_cast<std::uint32_t>(a.sixth);
        slot.pendingVideo += a.size;
        if (a.type == 1 || a.type == 2) {
            // A unit that begins in this pack shows that the tracked reference picture ended here.
            // Tracking then moves to the new picture, unless three have been followed already.
            if (slot.tracking) v.refs[slot.refsStarted - 1] = s;
            slot.tracking = slot.refsStarted < 3;
            if (slot.tracking) ++slot.refsStarted;
        } else if (a.type == 0 || a.type == 3) {
            if (slot.tracking) v.refs[slot.refsStarted - 1] = s;
            slot.tracking = false;
        }
    }
    slot.pendingVideo -= payload;
    if (slot.tracking && slot.pendingVideo == 0) {
        // When a unit with a display duration ends a pack of at most four bytes, the picture is
        // taken to end in the sector before: at sector 120 the reference end becomes 119.
        v.refs[slot.refsStarted - 1] = last.sixth != 0 && payload <= 4 && s > 0 ? s - 1 : s;
        slot.tracking = false;
    }
    slot.lastVideoSector = s;
}

} // namespace

int mk_vobui(int argc, char** argv)
{
    BeginStage(argc, argv, "mk_vobui", "2.01.0", "Making VOBU information files... ");
    Run run;
    run.structure = OpenRead(FolderPath("vob_struct.info"));
    run.interleave = OpenRead(FolderPath("interleave.info"));
    run.adrs = OpenWrite(FolderPath("INFO/vobu_adrs.info"));
    run.cells = OpenWrite(FolderPath("INFO/cell.info"));
    run.numvobu = OpenWrite(FolderPath("INFO/numvobu.list"));
    const Contents contents = ReadContents();
    run.interleaved.assign(static_cast<std::size_t>(std::max(contents.numVobs, 0)) + 1, false);
    {
        // A handle of its own, because run.structure is read line by line in step with the slots
        // and must not be moved by this scan.
        File structure = OpenRead(FolderPath("vob_struct.info"));
        for (int v = 1; v <= contents.numVobs; ++v) {
            VobBlock block;
            run.interleaved[static_cast<std::size_t>(v)] = ReadVobBlock(v, structure.get(), block) >= 2;
        }
    }
    std::uint32_t s = 0;
    for (;; ++s) {
        Slot* slot = Owner(run, s);
        if (!slot) break;
        if (s % 5000 == 0) StageStatus("Sector:%10d VOB:%6d\r", static_cast<int>(s), slot->vob);
        PackRecord& r = slot->record;
        // Takes one pack from the owning VOB's own pack.info, so a VOB's packs stay in sequence
        // however its units are interleaved with others.
        if (!ReadPackLine(slot->packInfo.get(), r, slot->line, slot->vob)) {
            FailNumbered(11,
                         {"pack.info",
                          Fmt("VOB:%u Line:%u", static_cast<unsigned>(slot->vob), static_cast<unsigned>(slot->line))});
        }
        if (r.type == -1) {
            FailNumbered(4, {Fmt("%d", slot->vob), Fmt("%ld", slot->line), "End of pack info"});
        }
        const int cell = slot->Cur().cell;
        switch (r.type) {
        case 10: NaviPack(run, *slot, s); break;
        case 0: VideoPack(*slot, s); break;
        case 1:
            // For this type the padding field holds the number of packet lines that follow the
            // pack line. They have to be read even when not counted, or the next pack would start
            // in the middle of them. Stream ids from 0xD0 up take no units from the list.
            for (int p = 0; p < r.padding; ++p) {
                PackRecord packet = r;
                ReadPacketLine(slot->packInfo.get(), packet, slot->line, slot->vob);
                r.firstPackBits = packet.firstPackBits;
                if (packet.streamId < 0xD0)
                    SyncStep(slot->streams[StreamIndex(11, r.streamNumber)], packet.payload, s, cell);
            }
            break;
        case 2:
        // The private header is part of the pack's payload but not of the units: 4 bytes for types
        // 2 and 3, 7 for type 5 and 1 for type 6.
        case 3: SyncStep(slot->streams[StreamIndex(r.type, r.streamNumber)], r.payload - 4, s, cell); break;
        case 5: SyncStep(slot->streams[StreamIndex(r.type, r.streamNumber)], r.payload - 7, s, cell); break;
        case 6:
            // Sub-picture units are listed under the first sector of their VOBU, not the sector of
            // their own pack.
            SyncStep(slot->streams[StreamIndex(r.type, r.streamNumber)], r.payload - 1, slot->Cur().start, cell);
            break;
        default: break;
        }
        slot->Cur().end = s;
        // The open VOBU is the one of the latest navigation pack in disc order; packs of another
        // VOB must not extend it.
        if (run.open && run.openVob == slot->vob) run.openEnd = s;
    }
    // Fetched before CloseSlots, which clears the owner. The last open VOBU has no navigation pack
    // after it to write it, hence the extra call.
    const int lastVob = run.owner ? run.owner->vob : 0;
    WriteAdrs(run);
    CloseSlots(run);
    StageStatus("Sector:%10d VOB:%6d\n", static_cast<int>(s), lastVob);
    StagePrint("Done.%s", " ");
    return 0;
}

} // namespace Velmora
