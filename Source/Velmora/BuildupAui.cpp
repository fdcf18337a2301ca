// Stage buildup_aui: cuts the EAUI files of the encoded parts along the cells
// of each VOB into the VOB's AUI files, on the VOB's own time base.
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Base/PackInfoLine.h"
#include "StreamTypes.h"
#include "VobMessageRouter.h"
#include "VobStageRunner.h"
#include "WorkFiles.h"

namespace Velmora {

namespace {

// The earliest presentation time of the VOB's first video group is moved to this value, and
// gap.info opens with it as the start of the VOB.
constexpr std::uint32_t VOB_START = 0xFFFF;
constexpr long DEFAULT_MARGIN = 6000;
constexpr int MAX_PARTS = 3;

// A run of neighbouring cell_def.table lines that share one encoded part. first and last are GOP
// numbers within that part's EAUI file, counted from 0, both included.
struct Part {
    int enc = 0;
    int first = 0;
    int last = 0;
};

// in reaches back from the start of the VOB's first part, out back from the end of its last part.
// Both move audio limits alone; video and sub-picture cuts ignore them.
struct Margins {
    long in = DEFAULT_MARGIN;
    long out = DEFAULT_MARGIN;
};

struct EncStream {
    int type = 0;
    int number = 0;
    std::string rest; // the line after type and number
};

// One stream's AUI file of the VOB and what crosses a join of parts.
struct SlotState {
    File aui;
    // The first audio unit refused at the end of a part, held until the next part's first unit
    // shows whether it still fits in between.
    std::optional<AuLine> pending; // on the VOB's time base
    std::uint32_t lastEnd = 0;
    bool wrote = false;
};

// The joins of one audio stream: element 0 is the join of parts 0 and 1, element 1 that of parts 1
// and 2. stop is where the sound ends, gap the ticks until it resumes.
struct GapJoin {
    std::uint32_t stop[2] = {0, 0};
    std::uint32_t gap[2] = {0, 0};
    bool set[2] = {false, false};
};

// Slots without an argument are filled with empty text, so the message cannot pick up text set
// earlier. The throw keeps the noreturn promise even if the message call comes back.
[[noreturn]] void Fail(int id, const std::string& s0, const std::string& s1 = {}, const std::string& s2 = {})
{
    SetSlot(0, "%s", s0.c_str());
    SetSlot(1, "%s", s1.c_str());
    SetSlot(2, "%s", s2.c_str());
    FailWithMessage(id);
    throw Discaro::Com::ReportedFailure(STAGE_E_REPORTED);
}

// A format with a single %d leaves b unread, which printf allows; snprintf cuts the text at 95
// characters.
std::string Fmt(const char* format, int a, int b = 0)
{
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

// Line k belongs to VOB k, so element 0 stays unused. A number missing from a line is taken from
// the line before, while VOBs past the end of the file keep the default: after "3000 4000" and
// "5000", VOB 2 has 5000 and 4000, VOB 3 has 6000 and 6000.
std::vector<Margins> ReadMargins(int numVobs)
{
    std::vector<Margins> margins(static_cast<std::size_t>(numVobs) + 1);
    File f = TryOpen(FolderPath("kalpha.args"), "r");
    if (!f) f = TryOpen(FolderPath("buildup_aui_kalpha.args"), "r");
    if (!f) return margins;
    std::string line;
    Margins last;
    for (int k = 1; k <= numVobs && ReadTextLine(f.get(), line); ++k) {
        long in = last.in;
        long out = last.out;
        std::sscanf(line.c_str(), "%ld%ld", &in, &out);
        last = {in, out};
        margins[static_cast<std::size_t>(k)] = last;
    }
    return margins;
}

// Neighbouring cells of the same enc are joined by moving last: enc 1 GOPs 0-4, enc 1 GOPs 5-9 and
// enc 2 GOPs 0-3 give {1,0,9} and {2,0,3}. An enc that returns after another one opens a new part,
// and a fourth part ends the stage.
std::vector<Part> ReadParts(int vob)
{
    File f = OpenRead(FolderPath("INFO/cell_def.table"));
    std::vector<Part> parts;
    std::string line;
    while (ReadTextLine(f.get(), line)) {
        int v = 0, cell = 0, vf = 0, vl = 0, enc = 0, first = 0, last = 0;
        if (std::sscanf(line.c_str(), "%d %d %d %d %d %d %d", &v, &cell, &vf, &vl, &enc, &first, &last) != 7 ||
            v != vob)
            continue;
        if (parts.empty() || parts.back().enc != enc) {
            if (static_cast<int>(parts.size()) == MAX_PARTS)
                Fail(19, "cell_def.table", Fmt("VOB:%d", vob), "Too many enc parts ( >3 )exist");
            parts.push_back({enc, first, last});
        } else {
            parts.back().last = last;
        }
    }
    return parts;
}

std::vector<EncStream> ReadEncList(int enc)
{
    File f = OpenRead(FolderPathF("ENC/ENC%d/enc.list", enc));
    std::vector<EncStream> streams;
    std::string line;
    while (ReadTextLine(f.get(), line)) {
        EncStream s;
        int used = 0;
        // %n stores how far the scan got without adding to the result, so 2 still means both
        // numbers were read.
        if (std::sscanf(line.c_str(), "%d %d%n", &s.type, &s.number, &used) != 2) continue;
        s.rest = line.substr(static_cast<std::size_t>(used));
        streams.push_back(std::move(s));
    }
    return streams;
}

// The subtraction is modulo 2^32. Pass offset 0 for a line that is already on the VOB's time base,
// or it would be shifted twice.
void WriteAui(std::FILE* f, const AuLine& a, std::uint32_t offset)
{
    // Narrowing to a signed byte turns type 255 into -1, the number an end line carries in the
    // file.
    const int type = static_cast<std::int8_t>(a.type);
    const std::uint32_t first = a.dts - offset;
    const std::uint32_t second = a.second - offset;
    // "%d %08x %08x %8d", then " 0 %d" for a line of six fields, written
    // number by number.
    char line[96];
    char* p = Discaro::Text::PutDecimal(line, type, 0);
    *p++ = ' ';
    p = Discaro::Text::PutHex(p, first, 8);
    *p++ = ' ';
    p = Discaro::Text::PutHex(p, second, 8);
    *p++ = ' ';
    p = Discaro::Text::PutDecimal(p, a.size, 8);
    if (a.fields == 6) {
        *p++ = ' ';
        *p++ = '0';
        *p++ = ' ';
        p = Discaro::Text::PutDecimal(p, type == 0 ? a.sixth : a.sixthOther, 0);
    }
    *p++ = '\n';
    std::fwrite(line, 1, static_cast<std::size_t>(p - line), f);
}

// Moves all three times together, so comparisons between pts and second stay valid after the
// shift.
AuLine Shifted(AuLine a, std::uint32_t offset)
{
    a.dts -= offset;
    a.second -= offset;
    a.pts -= offset;
    return a;
}

bool IsEnd(const AuLine& a)
{
    return a.fields <= 0 || a.type == 255;
}

// The smallest presentation time of the group at the file position, and
// the group's first line; the file is left at the next group.
struct Group {
    AuLine head;
    std::uint32_t start = 0;
    std::vector<AuLine> lines;
};

// The first line is accepted whatever its type, so callers must check for type 0 themselves. The
// start is a minimum over all lines because units are stored in decoding order, where the first
// need not be shown first.
Group ReadGroup(std::FILE* f)
{
    Group g;
    g.head = ReadAuLine(f);
    if (IsEnd(g.head)) return g;
    g.start = g.head.pts;
    g.lines.push_back(g.head);
    for (;;) {
        const long position = std::ftell(f);
        const AuLine a = ReadAuLine(f);
        // The line that stops the group is put back, so the next read sees the following head or
        // the end line.
        if (IsEnd(a) || a.type == 0) {
            std::fseek(f, position, SEEK_SET);
            break;
        }
        if (a.pts < g.start) g.start = a.pts;
        g.lines.push_back(a);
    }
    return g;
}

} // namespace

// Each VOB is built part by part. Video goes first, because its first group fixes the offset that
// moves the part onto the VOB's time base and its end limits the other streams. The end of one
// part becomes the base of the next, which keeps the times running on across joins.
int buildup_aui(int argc, char** argv)
{
    BeginStage(argc, argv, "buildup_aui", "2.00.3", "Setting up AUI files...\n");
    const Contents contents = ReadContents();
    const std::vector<Margins> margins = ReadMargins(contents.numVobs);
    File structure = OpenRead(FolderPath("vob_struct.info"));
    for (int v = 1; v <= contents.numVobs; ++v) {
        VobBlock block;
        ReadVobBlock(v, structure.get(), block);
        // Such a VOB gets its video AUI file and aui.list, but no es.list, no other streams and no
        // gap.info.
        const bool laterAngle = block.bracket == 1 && block.angles.size() > 1 && block.angles.front() != v &&
            std::find(block.angles.begin(), block.angles.end(), v) != block.angles.end();
        const Margins m = margins[static_cast<std::size_t>(v)];
        StagePrint("VOB:%d  in:%-6ld out:%-6ld       \r", v, m.in, m.out);
        const std::vector<Part> parts = ReadParts(v);

        const std::string vobFolder = FolderPathF("VOB%d", v);
        // The VOB folders are this stage's to lay out.
        ::mkdir(vobFolder.c_str(), 0755);
        ::mkdir((vobFolder + "/AUI").c_str(), 0755);
        File auiList = OpenWrite(vobFolder + "/aui.list");
        std::map<int, SlotState> slots;
        GapJoin gaps[17];
        File esList;
        if (!laterAngle) esList = OpenWrite(vobFolder + "/es.list");
        std::uint32_t base = VOB_START;
        std::optional<AuLine> closing;
        for (std::size_t p = 0; p < parts.size(); ++p) {
            const Part& part = parts[p];
            const bool lastPart = p + 1 == parts.size();
            const std::vector<EncStream> streams = ReadEncList(part.enc);
            // Opens a stream's AUI file and lists it on first use; later parts find the slot and
            // go on writing to the same file, so a stream is listed once per VOB.
            auto slotFor = [&](const EncStream& s) -> SlotState& {
                const int index = StreamIndex(s.type, s.number);
                SlotState& state = slots[index];
                if (!state.aui) {
                    char name[64];
                    std::snprintf(name, sizeof name, "%s.%d.aui", StageTypeName(s.type), s.number);
                    // The video file has an extra 0 at the end of its name on disk, while aui.list
                    // carries the name without it.
                    const std::string disk = s.type == ST_VIDEO ? std::string(name) + "0" : std::string(name);
                    state.aui = OpenWrite(vobFolder + "/AUI/" + disk);
                    std::fprintf(auiList.get(), "%2d %2d %s%c%s\n", s.type, s.number, "AUI", '/', name);
                }
                return state;
            };

            // Video: the part's GOPs, and from them the part's offset and end.
            const EncStream* video = nullptr;
            for (const EncStream& s : streams)
                if (s.type == ST_VIDEO) video = &s;
            File eaui = video ? TryOpen(FolderPathF("ENC/ENC%d/Video.0.eaui", part.enc), "r") : File();
            // Reached both when enc.list names no video and when the file cannot be opened.
            // Without video there is neither an offset nor an end for the part.
            if (!eaui) Fail(13, "Video eaui file", Fmt("ENC:%d", part.enc));
            int skipped = 0;
            // Groups cannot be found without reading, so those before the part are read through;
            // their line count becomes the skipped column of es.list.
            for (int g = 0; g < part.first; ++g) {
                const Group group = ReadGroup(eaui.get());
                if (IsEnd(group.head) || group.head.type != 0)
                    Fail(19, "Video eaui file", Fmt("ENC:%d GOP:%d", part.enc, g), "GOP must start with a header");
                skipped += static_cast<int>(group.lines.size());
            }
            SlotState& videoSlot = slotFor(*video);
            int written = 0;
            int gops = 0;
            std::uint32_t t = 0;
            std::uint32_t offset = 0;
            for (int g = part.first; g <= part.last; ++g) {
                const Group group = ReadGroup(eaui.get());
                if (IsEnd(group.head) || group.head.type != 0)
                    Fail(19, "Video eaui file", Fmt("ENC:%d GOP:%d", part.enc, g), "GOP must start with a header");
                if (g == part.first) {
                    t = group.start;
                    // Unsigned wrap is intended: with t 0 and base 0000ffff the offset is
                    // ffff0001, and 0 minus that gives 0000ffff again.
                    offset = t - base;
                }
                for (const AuLine& a : group.lines) WriteAui(videoSlot.aui.get(), a, offset);
                written += static_cast<int>(group.lines.size());
                ++gops;
            }
            // The earliest time, on the encoder's time base, at which audio may still end and be
            // kept. In the first part it lies m.in before the video and is held at 0: t 9000 with
            // in 6000 gives 3000, t 5000 gives 0. Later parts use t itself.
            const std::uint32_t rDts0 =
                p == 0 ? (static_cast<std::uint32_t>(m.in) >= t ? 0 : t - static_cast<std::uint32_t>(m.in)) : t;
            StagePrint("\nrDTS0:%08x %08x Video-startAui:%d\n", rDts0, t, skipped);
            StagePrint("gopCount:%d Video-auiCount:%d\n", gops, written);
            // The part ends where the next GOP starts, or at the end line.
            const long afterPart = std::ftell(eaui.get());
            // Read ahead and put back, so that a following group can be read whole, head included.
            const AuLine next = ReadAuLine(eaui.get());
            std::fseek(eaui.get(), afterPart, SEEK_SET);
            std::uint32_t endE;
            if (!IsEnd(next) && next.type == 0) {
                const Group following = ReadGroup(eaui.get());
                // The next group's smallest presentation time is the end, not its head's time,
                // since other units of that group may be shown before the head.
                endE = following.start - offset;
                AuLine close = following.head;
                close.type = 255;
                close.fields = 4;
                close.size = 0;
                close.dts = following.head.dts - offset;
                close.second = following.start - offset;
                closing = close;
            } else {
                // With no further group, the second time of the end line closes the part.
                endE = next.second - offset;
                AuLine close = Shifted(next, offset);
                close.fields = 4;
                closing = close;
            }
            if (esList)
                for (const EncStream& s : streams)
                    if (s.type == ST_VIDEO) {
                        const auto name = QuoteToken(s.rest);
                        std::fprintf(esList.get(), "%d %2d %2d %2d %10d %10d %s\n", static_cast<int>(p), part.enc,
                                     s.type, s.number, skipped, written, name ? name->c_str() : "");
                    }

            // The other streams of the part.
            if (!laterAngle) {
                for (const EncStream& s : streams) {
                    if (s.type == ST_VIDEO) continue;
                    SlotState& slot = slotFor(s);
                    // Index 0 is video, 1 to 16 are audio; anything above is cut by the video
                    // limits without margins.
                    const int index = StreamIndex(s.type, s.number);
                    const bool audio = index >= 1 && index <= 16;
                    File in = OpenRead(FolderPathF("ENC/ENC%d/%s.%d.eaui", part.enc, StageTypeName(s.type), s.number));
                    int skip = 0;
                    int taken = 0;
                    // On the VOB's time base, like the shifted times it is compared with. Earlier
                    // parts take no margin, as their audio runs on into the next part.
                    const std::uint32_t limit = audio && lastPart ? endE - static_cast<std::uint32_t>(m.out) : endE;
                    bool first = true;
                    std::uint32_t ets = slot.lastEnd;
                    for (;;) {
                        const AuLine a = ReadAuLine(in.get());
                        if (IsEnd(a)) break;
                        const std::uint32_t startsAt = a.pts;
                        const std::uint32_t endsAt = a.second;
                        // Skipping stops at the first unit taken. Audio is judged by its end, so a
                        // unit reaching across rDts0 is kept: with rDts0 3000, 0-2880 is skipped
                        // and 2880-5760 is not.
                        if (taken == 0 && (audio ? endsAt < rDts0 : startsAt < t)) {
                            ++skip;
                            continue;
                        }
                        const AuLine shifted = Shifted(a, offset);
                        // A VOB that no other runs on into keeps every audio
                        // unit that starts before its last picture ends.
                        const bool whole = lastPart && m.out == 0;
                        // Other audio must end before the limit: with endE 100000 and out 6000,
                        // the limit is 94000, so 90000-92880 is taken and 92880-95760 refused.
                        // With out 0 in the last part, a unit from 99000 to 101880 is still taken.
                        const bool take = audio ? (whole ? shifted.pts < endE : shifted.second < limit)
                                                : shifted.pts < endE;
                        if (!take) {
                            if (audio) slot.pending = shifted;
                            break;
                        }
                        if (first && audio && p > 0) {
                            const std::uint32_t pts0 = shifted.pts;
                            // The held unit is written if the new part's first unit starts no
                            // earlier than its end; otherwise the two would overlap and it is
                            // dropped. Held 100000-102880 before a start at 103000 is written and
                            // leaves a gap of 120.
                            if (slot.pending && pts0 >= slot.pending->second) {
                                WriteAui(slot.aui.get(), *slot.pending, 0);
                                slot.lastEnd = slot.pending->second;
                            }
                            ets = slot.lastEnd;
                            StagePrint("\nETS:%08x PTS0:%08x NXT:%08x\n", ets, pts0, shifted.second);
                            // Bounds the join arrays to what gap.info has room for: eight streams
                            // with two joins each.
                            if (index <= 8 && p <= 2) {
                                GapJoin& join = gaps[index];
                                // A stop of 0 marks a join without a gap. The gap itself is
                                // unsigned, so an overlap of 120 ticks is stored as ffffff88.
                                join.stop[p - 1] = pts0 == ets ? 0 : ets;
                                join.gap[p - 1] = pts0 - ets;
                                join.set[p - 1] = true;
                            }
                        }
                        if (first) {
                            // Once the join is settled the held unit must go, or a part whose
                            // audio runs out early would leave it to be written at a later join.
                            slot.pending.reset();
                            StagePrint("rDTS0:%08x PTS:%08x startAui:%d\n", rDts0, shifted.pts, skip);
                        }
                        first = false;
                        WriteAui(slot.aui.get(), a, offset);
                        slot.lastEnd = shifted.second;
                        slot.wrote = true;
                        ++taken;
                    }
                    if (audio && p > 0) StagePrint("GOP:%08x PTS:%08x ETS:%08x auiCount:%d\n", t, base, ets, taken);
                    if (esList) {
                        const auto name = QuoteToken(s.rest);
                        std::fprintf(esList.get(), "%d %2d %2d %2d %10d %10d %s\n", static_cast<int>(p), part.enc,
                                     s.type, s.number, skip, taken, name ? name->c_str() : "");
                    }
                }
            }
            // The next part's first presentation time will land exactly on this part's end.
            base = endE;
        }
        auto videoIt = slots.find(0);
        // Each part replaces closing, so the line written here is that of the last part.
        if (videoIt != slots.end() && closing)
            std::fprintf(videoIt->second.aui.get(), "-1 %08x %08x %8d\n", closing->dts, closing->second, 0);
        slots.clear();
        if (!laterAngle) {
            File gap = OpenWrite(vobFolder + "/AUI/gap.info");
            std::fprintf(gap.get(), "%08x %08x\n", VOB_START, base);
            // A zero first value lets the second move to the front: 0 and 0001a2b0 are written as
            // 0001a2b0 00000000.
            auto pair = [&](std::uint32_t a, std::uint32_t b) {
                if (a != 0)
                    std::fprintf(gap.get(), "%08x %08x\n", a, b);
                else
                    std::fprintf(gap.get(), "%08x %08x\n", b, 0u);
            };
            // The order is fixed by position alone: eight lines of stops, then eight of gaps, with
            // zeros for streams that have none.
            for (int s = 1; s <= 8; ++s) pair(gaps[s].stop[0], gaps[s].stop[1]);
            for (int s = 1; s <= 8; ++s) pair(gaps[s].gap[0], gaps[s].gap[1]);
        }
    }
    StagePrint("Done.\n");
    return 0;
}

} // namespace Velmora
