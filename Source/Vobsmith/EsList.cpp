/*
 * Turns each VOB's es.list, whose lines name a run of access units in a stream, into es.list2,
 * whose lines name a byte range in a file. The list is copied, then four passes in turn read
 * es.list2 whole, change its lines and write it back: A turns units into bytes, B sorts and drops
 * empty entries, C replaces .adr lists by the files they name, D probes the audio files and adds
 * remarks. Each pass relies on what the earlier ones wrote. CheckEsFiles holds a finished list
 * against the files on disk.
 */
#include "EsList.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "AdrList.h"
#include "Base/DvdNumbers.h"
#include "Base/Utf8.h"
#include "CommandLine.h"
#include "StreamProbes.h"
#include "WorkFile.h"

namespace Vobsmith {

namespace {

constexpr std::size_t LIST2_LINE_UNITS = 1040;
constexpr std::size_t LIST_LINE_UNITS = 512;
constexpr std::size_t EAUI_LINE_UNITS = 520;
constexpr std::size_t TAIL_BYTES = 260;

std::string Utf8(std::u16string_view text)
{
    return Discaro::Text::Utf16ToUtf8(text, U'?');
}

std::u16string Utf16(std::string_view text)
{
    return Discaro::Text::Utf8ToUtf16(text);
}

// Text that does not start with a number gives 0 and no error; the same holds for the two
// functions below.
std::int32_t Signed(const std::u16string& item)
{
    return static_cast<std::int32_t>(std::strtol(Utf8(item).c_str(), nullptr, 10));
}

std::uint32_t Unsigned(const std::u16string& item)
{
    return static_cast<std::uint32_t>(std::strtoul(Utf8(item).c_str(), nullptr, 10));
}

std::uint64_t Unsigned64(const std::u16string& item)
{
    return std::strtoull(Utf8(item).c_str(), nullptr, 10);
}

std::string VobFile(const std::string& folder, int vob, const char* name)
{
    return folder + "/VOB" + std::to_string(vob) + "/" + name;
}

// One parsed list line with its remark as written.
struct Line {
    EsListEntry entry;
    std::u16string remark; // "\t...\n" or "\n"
};

// Gives the name part of the .eaui file for a kind. Null means that the kind has no such file
// here, and UnitsToBytes then leaves the entry as it was parsed.
const char* EauiName(std::int32_t kind)
{
    switch (kind) {
    case KIND_VIDEO: return "Video";
    case KIND_AC3: return "AC3";
    case KIND_DTS: return "DTS";
    case KIND_LPCM: return "LPCM";
    case KIND_SUBP: return "SubP";
    case KIND_NAVI: return "Navi";
    case KIND_AUDIO_MAIN: return "AudioM";
    case KIND_AUDIO_EXT: return "AudioE";
    default: return nullptr;
    }
}

// Reads es.list2 whole; minItems 9 for the passes after A.
HRESULT ReadList2(const std::string& path, std::vector<Line>& lines, int maxItems, int minItems)
{
    // A limit of 0 switches that check off. The remark of each line stays empty; what the file
    // said about it survives only in the entry's fields, so a pass that wants a remark in its
    // output has to set it again.
    lines.clear();
    WorkFile f;
    if (!f.Open(path, "r", 0)) return ES_E_COPY;
    std::u16string text;
    while (f.ReadLine(text, LIST2_LINE_UNITS)) {
        Line l;
        const int items = ParseEsListLine(text, l.entry);
        // The first line outside the limits fails the whole list, and the pass returns before it
        // writes, so es.list2 stays as the pass before left it.
        if (maxItems > 0 && items > maxItems) return ES_E_TOO_MANY_ITEMS;
        if (minItems > 0 && items < minItems) return ES_E_TOO_FEW_ITEMS;
        lines.push_back(std::move(l));
    }
    return S_OK;
}

std::u16string RemarkOf(const EsListEntry& e)
{
    // Each remark brings its own line end, which is why WriteList2 asks FormatEsListLine for none.
    switch (e.remarkKind) {
    case REMARK_IEC958: return u"\tWITH_IEC958TS\n";
    case REMARK_WAV16: return u"\tWAV_16BITS\n";
    case REMARK_WAV8: return u"\tWAV_8BITS\n";
    default: break;
    }
    if (e.padding > 0) return u"\tWITH_PADDING\n";
    return u"\n";
}

HRESULT WriteList2(const std::string& path, const std::vector<Line>& lines)
{
    WorkFile f;
    if (!f.Open(path, "w", 0)) return ES_E_COPY;
    // The whole text is built before the single write, because the passes replace the very file
    // they have read.
    std::u16string all;
    for (const Line& l : lines) all += FormatEsListLine(l.entry, false) + (l.remark.empty() ? u"\n" : l.remark);
    return f.WriteText(all) < 0 ? ES_E_COPY : S_OK;
}

HRESULT Copy(const std::string& from, const std::string& to)
{
    WorkFile in;
    if (!in.Open(from, "r", 1)) return ES_E_COPY;
    WorkFile out;
    if (!out.Open(to, "w", 0)) return ES_E_COPY;
    std::u16string line;
    std::u16string all;
    while (in.ReadLine(line, LIST_LINE_UNITS)) all += line;
    return out.WriteText(all) < 0 ? ES_E_COPY : S_OK;
}

// Pass A for one entry: access units to bytes.
void UnitsToBytes(const std::string& folder, EsListEntry& e)
{
    if (e.kind == KIND_HLI) {
        // These units have a fixed size, so the range needs no .eaui file: firstAu 3 and auCount 2
        // give an offset of 3 and a size of 2 times HLI_UNIT_BYTES.
        e.unitSize = HLI_UNIT_BYTES;
        e.offset = std::uint64_t{e.firstAu} * HLI_UNIT_BYTES;
        e.size = std::uint64_t{e.auCount} * HLI_UNIT_BYTES;
        return;
    }
    const char* name = EauiName(e.kind);
    if (name == nullptr) return;
    char path[1024];
    std::snprintf(path, sizeof path, "%s/ENC/ENC%d/%s.%d.eaui", folder.c_str(), e.encNo, name, e.streamNo);
    WorkFile f;
    // A missing .eaui file is no error at this point; the entry goes on with an empty byte range.
    if (!f.Open(path, "r", 1)) {
        e.offset = e.size = 0;
        e.unitSize = 0;
        return;
    }
    std::uint64_t offsetSum = 0;
    std::uint64_t sizeSum = 0;
    std::uint32_t lastSize = 0;
    std::u16string text;
    if (e.kind == KIND_VIDEO || e.kind == KIND_SUBP || e.kind == KIND_NAVI || e.kind == KIND_AUDIO_EXT) {
        std::uint64_t counted = 0;
        const std::uint64_t wanted = std::uint64_t{e.firstAu} + e.auCount;
        while (counted < wanted && f.ReadLine(text, EAUI_LINE_UNITS)) {
            const std::string line = Utf8(text);
            int first = 0;
            unsigned long start = 0;
            unsigned long end = 0;
            unsigned long size = 0;
            unsigned long fifth = 0;
            unsigned long sixth = 0;
            const int got =
                std::sscanf(line.c_str(), "%d %lx %lx %lu %lu %lu", &first, &start, &end, &size, &fifth, &sixth);
            // Lines without the first four fields are passed over and do not count as units.
            if (got < 4) continue;
            // Taken before the video adjustment below, so unitSize holds the size as listed, not
            // the reduced one.
            lastSize = static_cast<std::uint32_t>(size);
            if (e.kind == KIND_VIDEO) {
                // A video line of size 0 is not counted as a unit, so it uses up neither firstAu
                // nor auCount. The 4 bytes come off only when all six fields were read, the first
                // and sixth are not 0, and more than 4 bytes are there.
                if (size == 0) continue;
                if (got == 6 && first != 0 && size > 4 && sixth != 0) size -= 4;
            }
            if (counted < e.firstAu)
                offsetSum += size;
            else
                sizeSum += size;
            ++counted;
        }
    } else {
        // Constant-size units: the first and the last line tell everything.
        if (!f.ReadLine(text, EAUI_LINE_UNITS)) return;
        int first = 0;
        unsigned long s = 0;
        unsigned long b = 0;
        unsigned long en = 0;
        unsigned long u = 0;
        if (std::sscanf(Utf8(text).c_str(), "%d %lx %lx %lu", &first, &s, &en, &u) < 2) return;
        b = s;
        lastSize = static_cast<std::uint32_t>(u);
        // Only the last 260 bytes are read, so the length of the file does not matter. The jump
        // may land inside a line; a cut line that happens to parse is replaced by the whole lines
        // after it, since the last one with four fields wins. A shorter file is read again from
        // its start.
        const std::int64_t size = f.Size();
        if (size > static_cast<std::int64_t>(TAIL_BYTES))
            f.Seek(size - static_cast<std::int64_t>(TAIL_BYTES), WorkFile::Begin);
        else
            f.Rewind();
        while (f.ReadLine(text, EAUI_LINE_UNITS)) {
            unsigned long lb = 0;
            unsigned long le = 0;
            unsigned long lu = 0;
            if (std::sscanf(Utf8(text).c_str(), "%d %lx %lx %lu", &first, &lb, &le, &lu) == 4) {
                b = lb;
                en = le;
                lastSize = static_cast<std::uint32_t>(lu);
            }
        }
        // The 32-bit unsigned differences below stay right even when the counter passes its top
        // value between the first and the last line.
        const std::uint32_t start = static_cast<std::uint32_t>(s);
        const std::uint32_t unitStart = static_cast<std::uint32_t>(b);
        const std::uint32_t unitEnd = static_cast<std::uint32_t>(en);
        // Equal start and end would divide by zero; the range then stays empty.
        if (unitEnd != unitStart) {
            // The whole span divided by the last unit's span gives the number of units. With a
            // first start of 0 and a last unit from 90 to 100, n is 10. For firstAu 8, auCount 5
            // and a unit size of 768, only 2 units are left, so the offset is 6144 and the size
            // 1536. A firstAu of n or more gives an empty range.
            const std::uint32_t n = (unitEnd - start) / (unitEnd - unitStart);
            if (e.firstAu < n) {
                offsetSum = std::uint64_t{e.firstAu} * lastSize;
                sizeSum = std::uint64_t{std::min(e.auCount, n - e.firstAu)} * lastSize;
            }
        }
    }
    e.offset = offsetSum;
    e.size = sizeSum;
    e.unitSize = lastSize;
}

HRESULT PassA(const std::string& folder, const std::string& list2)
{
    std::vector<Line> lines;
    // The copied list may have at most 7 items a line, since offset, size and unit size are what
    // this pass adds. From here on each line has at least 9 items, which the later passes demand.
    const HRESULT hr = ReadList2(list2, lines, 7, 0);
    if (hr != S_OK) return hr;
    for (Line& l : lines) UnitsToBytes(folder, l.entry);
    return WriteList2(list2, lines);
}

HRESULT PassB(const std::string& list2)
{
    std::vector<Line> lines;
    const HRESULT hr = ReadList2(list2, lines, 0, 9);
    if (hr != S_OK) return hr;
    // The stable sort keeps the list's order among entries of one kind and stream, which is the
    // order in which their data follow each other. Pass C needs such entries side by side to
    // number them.
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
        if (a.entry.kind != b.entry.kind) return a.entry.kind < b.entry.kind;
        return a.entry.streamNo < b.entry.streamNo;
    });
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](const Line& l) { return l.entry.auCount == 0; }),
                lines.end());
    for (Line& l : lines) l.remark = RemarkOf(l.entry);
    return WriteList2(list2, lines);
}

HRESULT PassC(const std::string& list2)
{
    std::vector<Line> lines;
    HRESULT hr = ReadList2(list2, lines, 0, 9);
    if (hr != S_OK) return hr;
    std::vector<Line> out;
    for (const Line& l : lines) {
        const EsListEntry& e = l.entry;
        // Only an .adr path without a leading colon has flag 2; other entries pass through
        // unchanged.
        if (e.pathFlag != 2) {
            out.push_back(l);
            continue;
        }
        const std::int32_t asked = e.kind == KIND_AC3 ? SEGMENT_AC3
            : e.kind == KIND_DTS                      ? SEGMENT_DTS
            : e.kind == KIND_LPCM                     ? SEGMENT_PCM
                                                      : SEGMENT_ANY;
        AdrList adr;
        hr = adr.Read(Utf8(e.path), asked);
        if (hr != S_OK) return hr;
        // The segments of the .adr list are taken as one continuous stream, and [start, end) is
        // the entry's part of it. For segments of 1000 and 500 bytes with effective offset 0, an
        // entry with offset 800 and size 400 becomes two lines: offset 800, size 200 in the first
        // file and offset 0, size 200 in the second.
        const std::uint64_t start = e.offset;
        const std::uint64_t end = e.offset + e.size;
        std::uint64_t p = 0;
        bool first = true;
        AdrSegment s;
        while (p < end && adr.Next(s) == S_OK) {
            // A segment of 8-bit samples counts double in the stream position, so 500 bytes of it
            // move p on by 1000.
            const bool eight = s.segmentKind == SEGMENT_WAV8;
            const std::uint64_t length = static_cast<std::uint64_t>(s.effectiveSize) * (eight ? 2 : 1);
            // Segments that end at or before start only move p forward and give no line.
            if (start < p + length) {
                Line copy = l;
                EsListEntry& c = copy.entry;
                c.path = Utf16(s.path);
                c.pathFlag = EndsWith(c.path, u".adr") ? 2 : 3;
                if (first) {
                    c.offset = (start - p) + static_cast<std::uint64_t>(s.effectiveOffset);
                    c.size =
                        end <= p + length ? end - start : static_cast<std::uint64_t>(s.effectiveSize) - (start - p);
                    if (eight) c.size /= 2;
                    first = false;
                } else {
                    c.offset = static_cast<std::uint64_t>(s.effectiveOffset);
                    if (end <= p + length)
                        c.size = eight ? (end - p) / 2 : end - p;
                    else
                        c.size = static_cast<std::uint64_t>(s.effectiveSize);
                }
                out.push_back(std::move(copy));
            }
            p += length;
        }
    }
    // seq counts within each run of equal kind and stream.
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Three lines of one stream get 0, 1 and 2, and the next stream starts at 0 again. Only
        // neighbours are compared, so this holds because pass B has sorted the list.
        const bool same =
            i > 0 && out[i].entry.kind == out[i - 1].entry.kind && out[i].entry.streamNo == out[i - 1].entry.streamNo;
        out[i].entry.seq = same ? out[i - 1].entry.seq + 1 : 0;
    }
    return WriteList2(list2, out);
}

std::u16string Comment(const char* kind, HRESULT code)
{
    // The text splits into several items, so a line carrying it exceeds the 11 items
    // ParseEsListLine accepts and reads back as a blank entry. It is a note for whoever opens the
    // list after a failure.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "\t// %s hr=%08x\n", kind, static_cast<unsigned>(code));
    return Utf16(buffer);
}

HRESULT PassD(const std::string& list2)
{
    std::vector<Line> lines;
    HRESULT hr = ReadList2(list2, lines, 0, 9);
    if (hr != S_OK) return hr;
    std::vector<Line> out;
    HRESULT failure = S_OK;
    // The loop works on a copy of each line and ends at the first failure. The lines done so far,
    // with the failing one last, are still written.
    for (Line l : lines) {
        EsListEntry& e = l.entry;
        l.remark = RemarkOf(e);
        const std::string path = Utf8(e.path);
        if (e.kind == KIND_AC3) {
            Ac3Probe probe;
            if (probe.Probe(path) == 0) {
                l.remark = Comment("AC3", static_cast<HRESULT>(0x80004143));
                out.push_back(std::move(l));
                failure = ES_E_REMARK;
                break;
            }
            // On a mismatch the remark is set, but the entry is still worked out with the size
            // found in the file, and the loop ends only after the line is stored.
            if (probe.FrameSize() != e.unitSize) {
                l.remark = Comment("AC3", static_cast<HRESULT>(0x80004144));
                failure = ES_E_REMARK;
            }
            e.unitSize = probe.FrameSize();
            if (e.unitSize > 0) {
                // The offset now counts from the start of this file, which pass C may have
                // changed, so the unit numbers are derived anew: offset 7680 and size 1536 with
                // units of 768 give firstAu 10 and auCount 2.
                e.firstAu = static_cast<std::uint32_t>(e.offset / e.unitSize);
                e.auCount = static_cast<std::uint32_t>(e.size / e.unitSize);
            }
            if (probe.Kind() == 2) {
                // Here each frame in the file takes unitSize plus a header, so the range is scaled
                // to the wider step while unitSize keeps the bare frame size.
                const std::uint64_t w = e.unitSize + IEC958_HEADER_BYTES;
                e.offset = std::uint64_t{e.firstAu} * w;
                e.size = std::uint64_t{e.auCount} * w;
                // The check keeps the mismatch note from being overwritten; a failure at this
                // point can only come from this entry.
                if (failure == S_OK) l.remark = u"\tWITH_IEC958TS\n";
            }
        } else if (e.kind == KIND_LPCM) {
            if (e.unitSize > 0) {
                // Done before the data offset is added below, so that firstAu counts from the
                // first audio byte and not from the WAVE header.
                e.firstAu = static_cast<std::uint32_t>(e.offset / e.unitSize);
                e.auCount = static_cast<std::uint32_t>(e.size / e.unitSize);
            }
            WaveProbe probe;
            if (probe.Probe(path) == 2) {
                // The list counts audio bytes; in a WAVE file they start at its
                // data chunk.
                e.offset += probe.DataOffset();
                if (probe.BitsPerSample() == 16) {
                    l.remark = u"\tWAV_16BITS\n";
                } else if (probe.BitsPerSample() == 8) {
                    // Each 8-bit sample counts as two bytes of a unit: 1000 bytes with a unit size
                    // of 200 make 10 units, not 5.
                    if (e.unitSize > 0) e.auCount = static_cast<std::uint32_t>((e.size * 2) / e.unitSize);
                    l.remark = u"\tWAV_8BITS\n";
                } else if (probe.BitsPerSample() == 24) {
                    // The channel count after the underscore is read back by ParseEsListLine,
                    // which accepts one digit from 1 to 8.
                    l.remark = u"\tWAV_24BITS_" + Utf16(std::to_string(probe.Channels())) + u"\n";
                }
            }
        } else if (e.kind == KIND_DTS) {
            if (e.unitSize > 0) {
                e.firstAu = static_cast<std::uint32_t>(e.offset / e.unitSize);
                e.auCount = static_cast<std::uint32_t>(e.size / e.unitSize);
            }
            DtsProbe probe;
            if (probe.Probe(path) == 0) {
                l.remark = Comment("DTS", static_cast<HRESULT>(0x80004454));
                out.push_back(std::move(l));
                failure = ES_E_REMARK;
                break;
            }
            if (probe.FrameSize() != e.unitSize) {
                l.remark = Comment("DTS", static_cast<HRESULT>(0x80004455));
                failure = ES_E_REMARK;
            }
            e.unitSize = probe.FrameSize();
            if (e.unitSize > 0) {
                e.firstAu = static_cast<std::uint32_t>(e.offset / e.unitSize);
                e.auCount = static_cast<std::uint32_t>(e.size / e.unitSize);
            }
            if (probe.Kind() == 2) {
                // As with AC3 above, but the extra bytes for each frame come from the probe and
                // not from a constant.
                const std::uint64_t w = e.unitSize + probe.Padding();
                e.offset = std::uint64_t{e.firstAu} * w;
                e.size = std::uint64_t{e.auCount} * w;
                if (failure == S_OK) l.remark = u"\tWITH_PADDING\n";
            }
        }
        out.push_back(std::move(l));
        if (failure != S_OK) break;
    }
    hr = WriteList2(list2, out);
    // A failed probe outranks a failed write, so the caller learns the first cause.
    return failure != S_OK ? failure : hr;
}

} // namespace

int ParseEsListLine(std::u16string_view line, EsListEntry& entry)
{
    // The entry is reset first, so a line with an unusable count leaves a blank entry and not the
    // previous line's values.
    entry = EsListEntry();
    // FormatEsListLine pads the first number with blanks, and a leading blank would make
    // SplitCommandLine return an empty first item and shift the others by one.
    const std::vector<std::u16string> items = SplitCommandLine(TrimChars(line, u" \t\r\n"));
    const int count = static_cast<int>(items.size());
    // Seven items are a line of es.list, nine add offset and size, ten the unit size, eleven a
    // remark. Eight would be an offset without a size. The count is returned in any case and the
    // caller judges it.
    if (count < 7 || count == 8 || count > 11) return count;
    EsListEntry e;
    if (count == 11) {
        const std::u16string& remark = items[10];
        if (remark.find(u"WITH_IEC958TS") != std::u16string::npos) {
            e.remarkKind = REMARK_IEC958;
            e.unitExtra = static_cast<std::int32_t>(IEC958_HEADER_BYTES);
        } else if (remark.find(u"WITH_PADDING") != std::u16string::npos) {
            e.padding = static_cast<std::int32_t>(Discaro::Dvd::PACK_SIZE) - Signed(items[9]);
        } else if (remark.find(u"WAV_16BITS") != std::u16string::npos) {
            e.remarkKind = REMARK_WAV16;
        } else if (remark.find(u"WAV_8BITS") != std::u16string::npos) {
            e.remarkKind = REMARK_WAV8;
        } else if (const std::size_t at = remark.find(u"WAV_24BITS"); at != std::u16string::npos) {
            e.remarkKind = REMARK_WAV24;
            // WAV_24BITS has 10 characters, so the underscore is at + 10 and the digit at + 11.
            // Without a valid digit, channels keeps its default.
            const std::size_t digit = at + 11;
            if (remark.size() > digit && remark[at + 10] == u'_' && remark[digit] >= u'1' && remark[digit] <= u'8')
                e.channels = remark[digit] - u'0';
        }
    }
    if (count >= 10) e.unitSize = Unsigned(items[9]);
    if (count >= 9) {
        e.offset = Unsigned64(items[7]);
        e.size = Unsigned64(items[8]);
    }
    e.seq = Signed(items[0]);
    e.encNo = Signed(items[1]);
    e.kind = Signed(items[2]);
    e.streamNo = Signed(items[3]);
    e.firstAu = Unsigned(items[4]);
    e.auCount = Unsigned(items[5]);
    std::u16string path = items[6];
    // A leading colon is a mark and not part of the path; FormatEsListLine puts it back while the
    // flag is 1.
    if (!path.empty() && path[0] == u':') {
        e.pathFlag = 1;
        path.erase(0, 1);
    } else {
        e.pathFlag = 2;
    }
    path = TrimChars(UnquoteSpaces(path), u"\r\n");
    // Overrides the flag set above, so only .adr paths keep 1 or 2. The ending is tested before
    // the path is cut to 260 units.
    if (!EndsWith(path, u".adr")) e.pathFlag = 3;
    if (path.size() > 260) path.resize(260);
    e.path = std::move(path);
    entry = std::move(e);
    return count;
}

std::u16string FormatEsListLine(const EsListEntry& e, bool withNewline)
{
    char head[128];
    // The mark stands directly before the path and outside its quotes, so after splitting it is
    // still the first character of item 7.
    std::snprintf(head, sizeof head, "%2d %3d %2d %2d\t%u\t%u\t%c", e.seq, e.encNo, e.kind, e.streamNo, e.firstAu,
                  e.auCount, e.pathFlag == 1 ? ':' : ' ');
    std::u16string out = Utf16(head);
    // An empty path is written as "" so that the line keeps its items.
    if (e.path.empty() || e.path.find(u' ') != std::u16string::npos)
        out += u"\"" + e.path + u"\"";
    else
        out += e.path;
    char tail[96];
    std::snprintf(tail, sizeof tail, "\t%" PRIu64 "\t%" PRIu64, e.offset, e.size);
    out += Utf16(tail);
    // With the unit size as tenth item, a one-word remark becomes the eleventh, where
    // ParseEsListLine looks for it. The other kinds end at nine.
    if (e.kind == KIND_AC3 || e.kind == KIND_DTS || e.kind == KIND_LPCM) {
        std::snprintf(tail, sizeof tail, "\t%u", e.unitSize);
        out += Utf16(tail);
    }
    if (withNewline) out += u'\n';
    return out;
}

HRESULT CreateEsList2(const std::string& workFolder, int vobCount)
{
    for (int vob = 1; vob <= vobCount; ++vob) {
        const std::string list2 = VobFile(workFolder, vob, "es.list2");
        // Later steps run only while hr is S_OK. The first VOB that fails ends the loop; es.list2
        // files of earlier VOBs remain finished and later VOBs are not touched.
        HRESULT hr = Copy(VobFile(workFolder, vob, "es.list"), list2);
        if (hr == S_OK) hr = PassA(workFolder, list2);
        if (hr == S_OK) hr = PassB(list2);
        if (hr == S_OK) hr = PassC(list2);
        if (hr == S_OK) hr = PassD(list2);
        if (hr != S_OK) return hr;
    }
    return S_OK;
}

HRESULT CheckEsFiles(const std::string& workFolder, int vobCount)
{
    for (int vob = 1; vob <= vobCount; ++vob) {
        std::vector<Line> lines;
        HRESULT hr = ReadList2(VobFile(workFolder, vob, "es.list2"), lines, 0, 9);
        if (hr != S_OK) return hr;
        bool video = false;
        for (const Line& l : lines) {
            WorkFile f;
            if (!f.Open(Utf8(l.entry.path), "r", 1)) return ES_E_NO_FILE;
            const std::int64_t size = f.Size();
            // A range that ends exactly at the end of the file passes; one byte more fails.
            if (size < 0 || l.entry.offset + l.entry.size > static_cast<std::uint64_t>(size)) return ES_E_FILE_SHORT;
            if (l.entry.kind == KIND_VIDEO) video = true;
        }
        // Each VOB needs a video entry of its own; one in another VOB does not count.
        if (!video) return ES_E_NO_VIDEO;
    }
    return S_OK;
}

const char* EsListCodeText(HRESULT code)
{
    // HRESULT is signed and these codes have the top bit set, so the cast is needed for the labels
    // to match. A code without a text gives an empty string, not null.
    switch (static_cast<std::uint32_t>(code)) {
    case 0x80004553:
    case 0x80004554: return "ES LIST has invalid number of items.";
    case 0x80004555: return "The ES file or ADR file does not exist.";
    case 0x80004556: return "Bytes of the ES file is less than bytes inquired  by offset + request bytes.";
    case 0x80004557: return "Unable to creat a copy of ES LIST file.";
    case 0x80004558: return "Unable to convert AUs to bytes.";
    case 0x80004559: return "Unable to append ES files refered by ADR files.";
    case 0x8000455A: return "Unable to append remarks of AC3,WAV,or DTS.";
    case 0x8000455B: return "Video type is not listed.";
    default: return "";
    }
}

} // namespace Vobsmith
