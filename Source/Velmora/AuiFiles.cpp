/*
 * Parses and writes line-based text lists: time-stamped unit records, the streams named in an
 * encoder folder's enc.list, gap times, lead times and the VOB layout of vob_struct.info. The
 * record readers work straight on a caller's open file and take its position as their state, so
 * peeking methods put the position back while reading methods leave it at the next group. The list
 * classes instead load a whole file into entries_, then hand the entries out through Next, which
 * moves cursor_. Loading or selecting again empties the list and rewinds that cursor. The writers
 * are free functions that open their file by path for one call.
 */
#include "AuiFiles.h"

#include <cstring>

#include "Base/Utf8.h"

#include "VobMessageRouter.h"
#include "WorkFiles.h"
#include "Base/NewFile.h"
#include "Base/PackInfoLine.h"

namespace Velmora {

namespace {

// A VOB number's digits; a number too long for an int stays at its largest
// value (no VOB has it) instead of overflowing.
int AppendDigit(int number, char digit)
{
    // The limit is 214748363: that times ten plus 9 is 2147483639, which still fits. Once the
    // largest value is reached it is above the limit, so further digits leave it there.
    if (number > (0x7FFFFFFF - 9) / 10) return 0x7FFFFFFF;
    return number * 10 + (digit - '0');
}

constexpr int MAX_LINE = 256;
// Sizes the buffer in ReadLimited, so it has to stay the largest max that a caller passes.
constexpr int MAX_SCAN_LINE = 260;
constexpr int MAX_VOBS_ON_LINE = 9;
// Stands in for both k and n of a lead time entry that kalpha.args does not fill.
constexpr std::int32_t DEFAULT_LEAD = 6000;

// One line of at most max characters without its line end; false at the end.
bool ReadLimited(std::FILE* file, std::string& line, int max)
{
    char buffer[MAX_SCAN_LINE + 2];
    // fgets counts the terminating NUL, hence the plus one. The rest of a longer line stays in the
    // file and comes back as the next line.
    if (!std::fgets(buffer, max + 1, file)) return false;
    line = buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return true;
}

std::string Trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
    return s;
}

} // namespace

// The names are part of the .eaui file names that EncStreamList::Append builds, so changing one
// changes which file is looked for.
const char* TypeName(int type)
{
    switch (type) {
    case 0: return "Video";
    case 2: return "AC3";
    case 3: return "DTS";
    case 4: return "SDDS";
    case 5: return "LPCM";
    case 6: return "SubP";
    case 11: return "AudioM";
    case 12: return "AudioE";
    default: return "undefined";
    }
}

// The highest number accepted is 0 for type 0, 31 for type 6 and 7 for the other known types. An
// unknown type has its own error code, whatever the number.
HRESULT CheckStream(int type, int number)
{
    switch (type) {
    case 0: return number >= 1 ? AUI_E_BAD_NUMBER : S_OK;
    case 2:
    case 3:
    case 4:
    case 5:
    case 11:
    case 12: return number >= 8 ? AUI_E_BAD_NUMBER : S_OK;
    case 6: return number >= 32 ? AUI_E_BAD_NUMBER : S_OK;
    default: return AUI_E_BAD_TYPE;
    }
}

// AuiReader -------------------------------------------------------------------------

AuiReader::~AuiReader() = default;

AuRecord AuiReader::ReadLine(std::FILE* file) const
{
    AuRecord r;
    std::string line;
    if (!file || !ReadLimited(file, line, MAX_LINE)) return r;
    int kind = -1;
    unsigned long first = 0;
    unsigned long second = 0;
    long size = 0;
    int fifth = 0;
    int sixth = 0;
    const int n =
        Discaro::Text::ScanNumbers<"%d %lx %lx %ld %d %d">(line.c_str(), &kind, &first, &second, &size, &fifth, &sixth);
    r.fieldCount = n;
    // A line without a leading number is reported as kind -1, the same kind as a closing line.
    // Callers tell the two apart by fieldCount, which is above zero for a real closing line.
    if (n <= 0) {
        r.kind = -1;
        return r;
    }
    r.kind = kind;
    // The subtraction is unsigned and wraps: with timeOffset 0x20, 0x100 becomes 0xE0 and 0x10
    // becomes 0xFFFFFFF0.
    r.firstTime = static_cast<std::uint32_t>(first) - timeOffset;
    r.secondTime = static_cast<std::uint32_t>(second) - timeOffset;
    // For kind 3 the first time counts as the presentation time; the other kinds take it from the
    // second column.
    r.presentation = kind == 3 ? r.firstTime : r.secondTime;
    r.size = static_cast<std::int32_t>(size);
    // The last two columns depend on the kind. A kind 0 line holds the VOBU flag and cell number
    // there; on other lines the fifth is dropped and the sixth is a duration, 0 when absent.
    if (n > 4) {
        if (kind == 0) {
            r.vobuFlag = fifth;
            r.cellNumber = n > 5 ? sixth : 0;
        } else {
            r.duration = n > 5 ? sixth : 0;
        }
    }
    return r;
}

// A group is its head line plus the lines up to the next kind 0 or -1 line, which is left unread.
// The result is 0 on every path, so callers see the end of the list by group.kind being -1.
// Without withAus the times are still worked out, but no records are kept.
int AuiReader::ReadGroupInto(std::FILE* file, AuGroup& group, bool withAus) const
{
    group = AuGroup();
    group.filePosition = std::ftell(file);
    const AuRecord head = ReadLine(file);
    group.kind = head.kind;
    if (head.fieldCount <= 0) {
        group.kind = -1;
        return 0;
    }
    group.startPresentation = head.presentation;
    group.startDecoding = head.firstTime;
    if (withAus) group.aus.push_back(head);
    // The closing line forms a group of its own that ends where it starts, and nothing after it is
    // read.
    if (head.kind == -1) {
        group.endPresentation = head.presentation;
        group.endDecoding = head.firstTime;
        return 0;
    }
    for (;;) {
        const long position = std::ftell(file);
        const AuRecord r = ReadLine(file);
        if (r.fieldCount <= 0 || r.kind == 0 || r.kind == -1) {
            // The line just read belongs to the next group, so step back to let the next call find
            // it as its head.
            std::fseek(file, position, SEEK_SET);
            if (r.kind == -1 && r.fieldCount > 0) {
                group.endPresentation = r.presentation;
                group.endDecoding = r.firstTime;
            } else if (r.kind == 0) {
                // A group ends where the next one starts, and that start is the smallest
                // presentation time in the next group, not its head's. If the next head presents
                // at 0x3000 and a later line at 0x2000, the end is 0x2000. Peeking leaves the file
                // at the next head.
                const AuGroup next = PeekGroupSummary(file);
                group.endPresentation = next.startPresentation;
                group.endDecoding = next.startDecoding;
            }
            break;
        }
        // Units are not listed in presentation order, so a line after the head can present earlier
        // and pull the start back.
        if (r.presentation < group.startPresentation) group.startPresentation = r.presentation;
        if (r.duration != 0) {
            // Each non-zero duration overwrites the one before, so the last such line in the group
            // sets the explicit end.
            group.explicitEnd = r.presentation + static_cast<std::uint32_t>(r.duration);
            group.hasExplicitEnd = 1;
        }
        if (withAus) group.aus.push_back(r);
    }
    return 0;
}

int AuiReader::ReadGroup(std::FILE* file, AuGroup& group) const
{
    return ReadGroupInto(file, group, true);
}

AuGroup AuiReader::ReadGroupSummary(std::FILE* file) const
{
    AuGroup g;
    ReadGroupInto(file, g, false);
    return g;
}

// Repeats the scan of ReadGroupInto without working out the end times. It can't simply call that
// method, which itself peeks at the following group: the calls would nest through the rest of the
// list.
AuGroup AuiReader::PeekGroupSummary(std::FILE* file) const
{
    const long position = std::ftell(file);
    AuGroup g;
    g.filePosition = position;
    const AuRecord head = ReadLine(file);
    g.kind = head.fieldCount > 0 ? head.kind : -1;
    if (head.fieldCount > 0) {
        g.startPresentation = head.presentation;
        g.startDecoding = head.firstTime;
        if (head.kind != -1) {
            for (;;) {
                const AuRecord r = ReadLine(file);
                if (r.fieldCount <= 0 || r.kind == 0 || r.kind == -1) break;
                if (r.presentation < g.startPresentation) g.startPresentation = r.presentation;
                if (r.duration != 0) {
                    g.explicitEnd = r.presentation + static_cast<std::uint32_t>(r.duration);
                    g.hasExplicitEnd = 1;
                }
            }
        }
    }
    std::fseek(file, position, SEEK_SET);
    return g;
}

void AuiReader::SkipGroups(std::FILE* file, int count) const
{
    // Each summary read stops at the next head line, so a count of 2 from the first head leaves
    // the file at the third.
    for (int i = 0; i < count; ++i) ReadGroupSummary(file);
}

AuRecord AuiReader::ReadLastLine(std::FILE* file) const
{
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    if (size > 128) {
        // Only the tail is searched, to avoid reading a long list through. The seek usually lands
        // inside a line, so the first piece is thrown away; the last line must therefore be short
        // enough to start after that piece.
        std::fseek(file, -128, SEEK_END);
        std::string partial;
        ReadLimited(file, partial, MAX_LINE);
    } else {
        std::fseek(file, 0, SEEK_SET);
    }
    AuRecord last;
    for (;;) {
        const AuRecord r = ReadLine(file);
        // A line without numbers is passed over until the file ends. A real closing line has
        // fields, so it gets past this test, is kept as the last record and stops the loop.
        if (r.fieldCount <= 0 && r.kind == -1) {
            if (std::feof(file)) break;
            continue;
        }
        last = r;
        if (r.kind == -1) break;
    }
    return last;
}

// Only the first line is judged, and the caller's position is restored. A list that opens with its
// closing line counts as unreadable too.
HRESULT AuiReader::CheckReadable(std::FILE* file) const
{
    if (!file) return E_INVALIDARG;
    const long position = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    const AuRecord r = ReadLine(file);
    std::fseek(file, position, SEEK_SET);
    return r.kind == -1 ? AUI_E_UNREADABLE : S_OK;
}

int AuiReader::IsFieldPeriod625(std::FILE* file) const
{
    const long position = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    const AuRecord r = ReadLine(file);
    std::fseek(file, position, SEEK_SET);
    // timeOffset was taken from both times, so it cancels out here. A difference of 3600 gives 1,
    // 3003 gives 0, and equal times give 1.
    return (r.secondTime - r.firstTime) % 1800 == 0 ? 1 : 0;
}

namespace {

std::string Format(const AuRecord& r, const char* end)
{
    char line[128];
    // Records read with five or six fields get six columns, others four. The second time column
    // holds the presentation time, so for kind 3 both columns show the first time, and the fifth
    // column is 0 for kinds other than 0. Times go out as stored, with timeOffset already removed.
    if (r.fieldCount == 5 || r.fieldCount == 6)
        std::snprintf(line, sizeof line, "%d %08x %08x %8d %d %d%s", r.kind, r.firstTime, r.presentation, r.size,
                      r.kind == 0 ? r.vobuFlag : 0, r.kind == 0 ? r.cellNumber : r.duration, end);
    else
        std::snprintf(line, sizeof line, "%d %08x %08x %8d%s", r.kind, r.firstTime, r.presentation, r.size, end);
    return line;
}

} // namespace

void AuiReader::WriteLine(std::FILE* file, const AuRecord& record)
{
    if (file) std::fputs(Format(record, "\n").c_str(), file);
}

std::string AuiReader::FormatLine(const AuRecord& record)
{
    // The carriage return is already in the text, so it suits a binary stream; a Windows text
    // stream would add a second one.
    return Format(record, "\r\n");
}

// EncStreamList ---------------------------------------------------------------------

int EncStreamList::Append(int part, int type, int number)
{
    char folder[32];
    std::snprintf(folder, sizeof folder, "ENC/ENC%d", part);
    // Set before the list is opened, so it names the part last asked for even when that part has
    // no enc.list.
    partFolder_ = folder_ + "/" + folder;
    File f = TryOpen(partFolder_ + "/enc.list", "r");
    if (!f) return 0;
    int added = 0;
    std::string line;
    while (ReadTextLine(f.get(), line)) {
        int t = 0;
        int n = 0;
        int used = 0;
        // %n is not counted in the result, so two numbers are enough. It stores where the text
        // after them begins: 4 for a line starting "2 1 x".
        if (std::sscanf(line.c_str(), "%d %d %n", &t, &n, &used) < 2) continue;
        // A negative number takes every stream of the type.
        if (t != type || (number >= 0 && n != number)) continue;
        EncStreamEntry e;
        e.type = t;
        e.number = n;
        char name[64];
        // Type 2, number 1 in part 3 gives ENC/ENC3/AC3.1.eaui below the base folder.
        std::snprintf(name, sizeof name, "/%s.%d.eaui", TypeName(t), n);
        e.eauiPath = partFolder_ + name;
        e.sourcePath = Discaro::Text::Utf16ToUtf8(
            UnquoteTokenW(Discaro::Text::Utf8ToUtf16(line.substr(static_cast<std::size_t>(used)))), U'?');
        entries_.push_back(std::move(e));
        ++added;
    }
    return added;
}

int EncStreamList::Select(int part, int type, int number)
{
    entries_.clear();
    cursor_ = 0;
    return Append(part, type, number);
}

int EncStreamList::SelectAudio(int part)
{
    entries_.clear();
    cursor_ = 0;
    // Each Append reads enc.list anew for one type, so entries come out in this type order and,
    // within a type, in file order. Types 4 and 12 are not selected.
    for (int type : {2, 11, 3, 5}) Append(part, type, -1);
    return static_cast<int>(entries_.size());
}

int EncStreamList::SelectAll(int part)
{
    entries_.clear();
    cursor_ = 0;
    for (int type : {0, 2, 11, 3, 5, 6}) Append(part, type, -1);
    return static_cast<int>(entries_.size());
}

// Returns 0 with an entry and 1 at the end, when entry is left as it was.
int EncStreamList::Next(EncStreamEntry& entry)
{
    if (cursor_ >= entries_.size()) return 1;
    entry = entries_[cursor_++];
    return 0;
}

// One line with at least two words is enough. A file that opens but has no such line gives the
// same error as a missing one, though only the failed open posts a message.
HRESULT EncStreamList::CheckEaui(const EncStreamEntry& entry)
{
    File f(OpenWideOrReport(entry.eauiPath, "r"));
    if (!f) return AUI_E_NO_EAUI;
    std::string line;
    while (ReadTextLine(f.get(), line)) {
        char a[64];
        char b[64];
        if (std::sscanf(line.c_str(), "%63s %63s", a, b) == 2) return S_OK;
    }
    return AUI_E_NO_EAUI;
}

// StreamListReader --------------------------------------------------------------------

HRESULT StreamListReader::Read(std::FILE* file)
{
    entries_.clear();
    cursor_ = 0;
    if (!file) return E_INVALIDARG;
    std::string line;
    while (ReadTextLine(file, line)) {
        line = Trimmed(line);
        int type = 0;
        int number = 0;
        int at = 0;
        char word[512];
        // The third conversion only makes sure that some text follows the numbers. The entry takes
        // the rest of the line from at, so a path with blanks in it is kept whole.
        if (std::sscanf(line.c_str(), "%d %d %n%511s", &type, &number, &at, word) < 3) continue;
        const HRESULT hr = CheckStream(type, number);
        // A bad type or number ends the reading, but the entries gathered before it remain in the
        // list.
        if (hr != S_OK) return hr;
        entries_.push_back({type, number, line.substr(static_cast<std::size_t>(at))});
    }
    return S_OK;
}

int StreamListReader::Next(StreamListEntry& entry)
{
    if (cursor_ >= entries_.size()) return 1;
    entry = entries_[cursor_++];
    return 0;
}

// AuLineScanner -----------------------------------------------------------------------

int AuLineScanner::ScanLine(ScanContext& c, ScanRecord& r)
{
    std::string line;
    if (!c.file || !ReadLimited(c.file, line, MAX_SCAN_LINE)) return 0;
    int kind = 0;
    unsigned first = 0;
    unsigned second = 0;
    int size = 0;
    int fifth = 0;
    int sixth = 0;
    const int n =
        Discaro::Text::ScanNumbers<"%d %x %x %d %d %d">(line.c_str(), &kind, &first, &second, &size, &fifth, &sixth);
    // A line with fewer than four numbers gives 0 just like the end of the file, and r is left
    // alone. Loops over ScanLine therefore stop at a blank line too.
    if (n < 4) return 0;
    r = ScanRecord();
    r.kind = kind;
    r.size = size;
    r.presentation = kind == 3 ? first : second;
    r.decoding = first;
    r.fifth = n > 4 ? fifth : 0;
    r.sixth = n > 5 ? sixth : 0;
    // Compares the first time as it stands in the file, since no offset is applied in this
    // scanner.
    r.gapFlag = (first == c.gapTimes[0] || first == c.gapTimes[1]) ? 1 : 0;
    return 1;
}

int AuLineScanner::PeekLine(ScanContext& c, ScanRecord& r)
{
    const long position = c.file ? std::ftell(c.file) : 0;
    const int got = ScanLine(c, r);
    if (c.file) std::fseek(c.file, position, SEEK_SET);
    // On failure ScanLine leaves r untouched, so clear it here to keep the caller from seeing an
    // older line.
    if (!got) {
        r = ScanRecord();
        if (c.trace)
            std::fprintf(c.trace, "%08x %03x  ES[%2d,%2d]: %s\n", c.traceBase, c.traceExt, c.type, c.number,
                         "end of stream");
    }
    return got;
}

// Looks from the current position up to and including the next kind 0 line, then restores the
// position. The result is 0 if no line there has three numbers.
std::uint32_t AuLineScanner::GroupMinimum(std::FILE* file)
{
    const long position = std::ftell(file);
    std::uint32_t smallest = 0;
    bool any = false;
    std::string line;
    while (ReadLimited(file, line, MAX_SCAN_LINE)) {
        int kind = 0;
        unsigned first = 0;
        unsigned second = 0;
        if (Discaro::Text::ScanNumbers<"%d %x %x">(line.c_str(), &kind, &first, &second) < 3) continue;
        // The flag is needed because smallest starts at 0, which no unsigned time could undercut.
        if (!any || second < smallest) smallest = second;
        any = true;
        if (kind == 0) break;
    }
    std::fseek(file, position, SEEK_SET);
    return any ? smallest : 0;
}

// Here the kind 0 head comes last in the file and closes the group. The position is put back to
// the start of the group, and the result is the number of lines, head included, or 0 if no head
// was found.
int AuLineScanner::ReadGroupShape(ScanContext& c, GroupShape& shape)
{
    shape = GroupShape();
    const long position = std::ftell(c.file);
    std::vector<ScanRecord> lines;
    ScanRecord r;
    bool head = false;
    while (ScanLine(c, r)) {
        lines.push_back(r);
        if (r.kind == 0) {
            head = true;
            break;
        }
    }
    std::fseek(c.file, position, SEEK_SET);
    if (!head) return 0;
    // Decoding order runs from the head line back to the list's position.
    const ScanRecord& h = lines.back();
    shape.decoding = h.decoding;
    shape.size = h.size;
    shape.fifth = h.fifth;
    shape.sixth = h.sixth;
    // The line just before the head is the first unit in decoding order.
    shape.opensWithIPicture = lines.size() > 1 && lines[lines.size() - 2].kind == 1;
    // Walks back from the head; each kind 1 line opens a new run. With file lines of kind 2, 2, 1
    // and sizes 100, 200, 900 before the head, this gives one run of 3 units, 1200 bytes and
    // lastBytes 100.
    for (auto it = lines.rbegin() + 1; it != lines.rend(); ++it) {
        if (it->kind == 1) shape.runs.emplace_back();
        // Units decoded before the first kind 1 line belong to no run and are left out of the
        // totals.
        if (shape.runs.empty()) continue;
        GroupRun& run = shape.runs.back();
        ++run.units;
        run.bytes += it->size;
        run.lastBytes = it->size;
    }
    shape.runCount = static_cast<std::int32_t>(shape.runs.size());
    // The position is back at the group's start, so GroupMinimum sees the same lines. With
    // threshold 0x1000 and a minimum of 0x1200, a fifth of 1 becomes 3, while 0 stays 0.
    if (c.threshold < GroupMinimum(c.file) && shape.fifth != 0) shape.fifth = 3;
    return static_cast<int>(lines.size());
}

// List writers --------------------------------------------------------------------------

HRESULT CreateEmptyList(const std::string& path)
{
    if (path.empty()) return E_INVALIDARG;
    File f = TryOpen(path, "w");
    return f ? S_OK : E_FAIL;
}

HRESULT AppendAuiListLine(const std::string& path, int type, int number, const std::string& relative)
{
    if (path.empty()) return E_INVALIDARG;
    File f = TryOpen(path, "a");
    if (!f) return E_FAIL;
    // StreamListReader::Read can parse this layout: two numbers, then the path as the rest of the
    // line.
    std::fprintf(f.get(), "%2d %3d %s\n", type, number, relative.c_str());
    return S_OK;
}

HRESULT AppendEsListLine(const std::string& path, int span, int part, int type, int number, std::uint32_t skipped,
                         std::uint32_t written, const std::string& eauiPath)
{
    if (path.empty()) return E_INVALIDARG;
    File f = TryOpen(path, "a");
    if (!f) return E_FAIL;
    std::string trimmed;
    bool tab = false;
    for (char ch : eauiPath) {
        if (ch == '\t') tab = true;
        if (ch != '\r' && ch != '\n' && ch != '\t') trimmed += ch;
    }
    // Quotes are checked after line ends and tabs are gone, so a quoted path followed by a tab
    // still loses its pair and isn't quoted twice below.
    if (trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"')
        trimmed = trimmed.substr(1, trimmed.size() - 2);
    // Tabs are taken out of the path, but if it had one anywhere, a single tab is written before
    // the line end.
    std::fprintf(f.get(), "%2d %3d %2d %3d %8u %8u\t%c\"%s\"%s", span, part, type, number, skipped, written, ' ',
                 trimmed.c_str(), tab ? "\t\n" : "\n");
    return S_OK;
}

HRESULT WriteEauiList(const std::string& path, const EncStreamList& streams)
{
    if (path.empty()) return E_INVALIDARG;
    File f = TryOpen(path, "w+b");
    if (!f) return E_FAIL;
    // The outer loop fixes the order by type; within a type the order of selection stays. Entries
    // of types not named here are not written.
    for (int type : {0, 2, 11, 3, 5, 6})
        for (const EncStreamEntry& e : streams.Entries()) {
            if (e.type != type) continue;
            const auto slash = e.sourcePath.find_last_of('/');
            // Only the file name of the source is kept and is then placed under the part folder. A
            // path without a slash is used whole.
            const std::string name = slash == std::string::npos ? e.sourcePath : e.sourcePath.substr(slash + 1);
            std::fprintf(f.get(), "%d %d %s/%s\r\n", e.type, e.number, streams.PartFolder().c_str(), name.c_str());
        }
    return S_OK;
}

HRESULT WriteGapInfo(const std::string& vobFolder, const AudioGapTable& t)
{
    File f = TryOpen(vobFolder + "/AUI/gap.info", "w");
    if (!f) return E_FAIL;
    auto pair = [&](std::uint32_t a, std::uint32_t b) {
        // A pair with no first time is written with its second time moved to the front: 0 and
        // 0x1f40 become 00001f40 00000000.
        if (a == 0)
            std::fprintf(f.get(), "%08x %08x\n", b, 0u);
        else
            std::fprintf(f.get(), "%08x %08x\n", a, b);
    };
    // The lines carry no labels, so their order is the format: VOB limits, then the stop pairs,
    // then the gap pairs.
    std::fprintf(f.get(), "%08x %08x\n", t.vobStart, t.vobEnd);
    for (const auto& s : t.stop) pair(s[0], s[1]);
    for (const auto& g : t.gap) pair(g[0], g[1]);
    return S_OK;
}

// kalpha.args ---------------------------------------------------------------------------

HRESULT LeadTimeList::Load(const std::string& folder, int count)
{
    entries_.clear();
    cursor_ = 0;
    if (folder.empty() || count <= 0) return E_INVALIDARG;
    // Filling the list first means a short or absent file still leaves exactly count entries, the
    // rest with default lead times.
    entries_.assign(static_cast<std::size_t>(count), LeadTimeEntry{DEFAULT_LEAD, DEFAULT_LEAD, 0, 0, 0, 0, 0});
    File f = TryOpen(folder + "/kalpha.args", "r");
    if (!f) f = TryOpen(folder + "/buildup_aui_kalpha.args", "r");
    // 1 is S_FALSE, which still passes as success. It is returned with or without a file, so the
    // result does not tell whether values were read.
    if (!f) return 1;
    char buffer[65];
    std::size_t at = 0;
    std::string line;
    // Lines come in pieces of at most 64 characters and are joined until a line end or the end of
    // the file, so a last line without a line end still counts.
    while (at < entries_.size() && std::fgets(buffer, sizeof buffer, f.get())) {
        line += buffer;
        // A NUL in the text makes a piece empty: it ends nothing.
        if ((line.empty() || line.back() != '\n') && !std::feof(f.get())) continue;
        long k = 0, n = 0;
        char mark = 0;
        int vob = 0, enc = 0, line_ = 0, own = 0;
        unsigned result = 0;
        const int got =
            std::sscanf(line.c_str(), "%ld %ld %c %d %d %08x %d %d", &k, &n, &mark, &vob, &enc, &result, &line_, &own);
        line.clear();
        // A line without two leading numbers uses up no entry, so the next good line takes that
        // place.
        if (got < 2) continue;
        LeadTimeEntry& e = entries_[at++];
        e.k = static_cast<std::int32_t>(k);
        e.n = static_cast<std::int32_t>(n);
        // Columns missing at the end of a line keep their zero from the fill above. The mark is
        // read only to step over it.
        if (got >= 4) e.vob = static_cast<std::int16_t>(vob);
        if (got >= 5) e.enc = static_cast<std::int16_t>(enc);
        if (got >= 6) e.result = static_cast<std::int32_t>(result);
        if (got >= 7) e.line = line_;
        if (got >= 8) e.ownK = own;
    }
    return 1;
}

int LeadTimeList::Next(LeadTimeEntry& entry)
{
    if (cursor_ >= entries_.size()) return 1;
    entry = entries_[cursor_++];
    return 0;
}

// vob_struct.info -------------------------------------------------------------------------

int VobStructList::Load(const std::string& folder)
{
    entries_.clear();
    cursor_ = 0;
    File f = TryOpen(folder + "/vob_struct.info", "r");
    if (!f) return 0;
    std::string line;
    int lineNo = 0;
    while (ReadLimited(f.get(), line, MAX_LINE)) {
        // Blank lines count as well, so VOBs separated by one get line numbers that differ by two.
        ++lineNo;
        std::vector<VobStructEntry> onLine;
        // A bracket sets the kind for the numbers after it until another bracket changes it. "1 [2
        // 3] 4" gives kinds 1, 6, 6, 2; a closing bracket leads to 2, not back to 1.
        int kind = 1;
        int bracketed = 0;
        bool ended = false;
        bool failed = false;
        for (std::size_t i = 0; i < line.size() && !ended && !failed; ++i) {
            const char ch = line[i];
            if (ch == ' ' || ch == '\t' || ch == '}') continue;
            if (ch == '(') {
                kind = 14;
            } else if (ch == '[') {
                kind = 6;
            } else if (ch == ')' || ch == ']' || ch == '{') {
                kind = 2;
            } else if (ch >= '0' && ch <= '9') {
                int number = 0;
                while (i < line.size() && line[i] >= '0' && line[i] <= '9') number = AppendDigit(number, line[i++]);
                // The digit loop stops one past the number, and the for loop steps on again;
                // without this the character after a number, such as a closing bracket, would be
                // lost.
                --i;
                if (number == 0) {
                    failed = true;
                    break;
                }
                // Further numbers are parsed but dropped. The cap also keeps a member position
                // below 16, so it fits under the count that is shifted in later.
                if (static_cast<int>(onLine.size()) == MAX_VOBS_ON_LINE) continue;
                const bool inBracket = kind == 6 || kind == 14;
                onLine.push_back({number, kind, inBracket ? ++bracketed : 0, lineNo});
            } else if (ch == ';') {
                // A semicolon marks every VOB of the line by adding 128 to its kind, and the rest
                // of the line is ignored.
                for (auto& e : onLine) e.kind += 128;
                ended = true;
            } else {
                failed = true;
            }
        }
        // A zero or an unexpected character drops the whole line and ends the loading; entries
        // from earlier lines stay.
        if (failed) break;
        // The count is known only after the whole line is read, so it is added here above the low
        // four bits. In "[2 3]" the members 1 and 2 become 33 and 34.
        if (onLine.size() > 1)
            for (auto& e : onLine)
                if (e.kind == 6 || e.kind == 14) e.member |= bracketed << 4;
        entries_.insert(entries_.end(), onLine.begin(), onLine.end());
    }
    return static_cast<int>(entries_.size());
}

int VobStructList::Next(VobStructEntry* entry)
{
    if (!entry || cursor_ >= entries_.size()) return 1;
    *entry = entries_[cursor_++];
    return 0;
}

// The caller owns the returned file and must close it, as CheckEaui does through File. On failure
// the message is posted here and the result is null.
std::FILE* OpenWideOrReport(const std::string& path, const char* mode)
{
    std::FILE* f = Discaro::FopenNew(path, mode);
    if (!f) StageMessage('E', "ERROR: can't open %s.%s", path.c_str(), " ");
    return f;
}

} // namespace Velmora
