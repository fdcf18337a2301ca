/*
 * Reads and writes the text files through which the stages hand their work to one another. Paths
 * are built on the folder in Globals, so BeginStage or SetStageIdentity must have run first. Most
 * readers take a line at a time, check its fields and, on a bad one, fill the message slots and
 * call Fail, which throws and does not return. Pack lists are layered: ReadPackLine and
 * ReadPacketLine parse single lines, ReadWholePack joins them, and PackListCursor walks a VOB with
 * it. The header flags and the time offset are process-wide.
 */
#include "WorkFiles.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Base/DvdNumbers.h"
#include "Base/PackInfoLine.h"
#include "Base/ReadBuffer.h"
#include "VobMessageRouter.h"
#include "Base/NewFile.h"

namespace Velmora {

namespace {

// A VOB number's digits; a number too long for an int stays at its largest
// value (no VOB has it) instead of overflowing.
int AppendDigit(int number, char digit)
{
    // The limit is 214748363: ten times that plus 9 is 2147483639, which still fits. From
    // 214748364 on the number goes to the largest value, and further digits leave it there.
    if (number > (0x7FFFFFFF - 9) / 10) return 0x7FFFFFFF;
    return number * 10 + (digit - '0');
}

// Both flags change only after contents.info has passed all its checks, so a failed read leaves
// the values of the last good one.
int g_sectorHeader = 0;
int g_scramble = 0;
std::uint32_t g_timeOffset = 0;

// Reading backwards looks for the start of a line at most this far from its end, which also limits
// the length of a line. The window is the amount loaded at once.
constexpr long REVERSE_BLOCK = 512;
constexpr long REVERSE_WINDOW = 1L << 20;
constexpr std::size_t REVERSE_OUTPUT_BUFFER = 64 * 1024;

[[noreturn]] void Fail(int id)
{
    FailWithMessage(id);
    // Without a current object the line is logged and the stage still ends.
    throw Discaro::Com::ReportedFailure(STAGE_E_REPORTED);
}

// Messages 1 and 2 use slot 0 alone, so texts left in the other slots do not show here.
File OpenOrFail(const std::string& path, const char* mode, int message)
{
    File f(Discaro::FopenNew(path, mode));
    if (!f) {
        SetSlot(0, "%s", path.c_str());
        Fail(message);
    }
    return f;
}

// Slots outlive the failure they were filled for. A caller that fills only some of them clears
// them first, or old texts would appear in its message.
void ClearSlots()
{
    for (auto& s : Globals().slots) s.clear();
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

// With an empty folder the relative path is returned as it is and so depends on the process's
// current directory.
std::string FolderPath(std::string_view relative)
{
    const std::string& folder = Globals().folder;
    if (folder.empty()) return std::string(relative);
    if (folder.back() == '/') return folder + std::string(relative);
    return folder + "/" + std::string(relative);
}

std::string FolderPathF(const char* format, ...)
{
    // Names longer than 1023 bytes are cut.
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return FolderPath(buffer);
}

File OpenRead(const std::string& path)
{
    return OpenOrFail(path, "r", 1);
}
File OpenWrite(const std::string& path)
{
    return OpenOrFail(path, "w", 2);
}
File OpenReadBinary(const std::string& path)
{
    return OpenOrFail(path, "rb", 1);
}
File OpenWriteBinary(const std::string& path)
{
    return OpenOrFail(path, "wb", 2);
}
File OpenAppend(const std::string& path)
{
    return OpenOrFail(path, "a+", 2);
}
// For callers that deal with a missing file themselves: the result is empty and nothing is
// reported.
File TryOpen(const std::string& path, const char* mode)
{
    return File(Discaro::FopenNew(path, mode));
}

// False means the end of the file or a read error, while an empty line gives true and an empty
// string. A last line without a line feed still counts as a line.
bool ReadTextLine(std::FILE* file, std::string& line)
{
    // getline finds the line's end in stdio's buffer at once; its buffer is
    // the thread's, for the stages read their files a line at a time.
    struct Buffer {
        char* text = nullptr;
        std::size_t capacity = 0;
        ~Buffer() { std::free(text); }
    };
    thread_local Buffer buffer;
    line.clear();
    // getline enlarges the buffer as needed, so lines have no length limit, and the buffer is kept
    // for the next call.
    const ssize_t n = ::getline(&buffer.text, &buffer.capacity, file);
    if (n <= 0) return false;
    std::size_t length = static_cast<std::size_t>(n);
    if (buffer.text[length - 1] == '\n') --length;
    line.assign(buffer.text, length);
    // One carriage return is taken off after the line feed, so files with either line ending read
    // the same.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// contents.info -------------------------------------------------------------------

Contents ReadContents()
{
    File f = OpenRead(FolderPath("INFO/contents.info"));
    Contents c;
    // -1 marks a flag that the file has not given, which 0 could not do since it is a valid value.
    int sectorHeader = -1;
    int scramble = -1;
    std::string line;
    int lineNo = 0;
    while (ReadTextLine(f.get(), line)) {
        ++lineNo;
        char key[256];
        char value[256];
        // Lines with fewer than two words are skipped, and so are unknown keys further down. When
        // a key is repeated, its last value counts.
        if (std::sscanf(line.c_str(), "%255s %255s", key, value) != 2) continue;
        const int v = std::atoi(value);
        if (std::strcmp(key, "NUM_PGCS") == 0)
            c.numPgcs = v;
        else if (std::strcmp(key, "NUM_ENCS") == 0)
            c.numEncs = v;
        else if (std::strcmp(key, "NUM_VOBS") == 0)
            c.numVobs = v;
        else if (std::strcmp(key, "SECTOR_HEADER") == 0 || std::strcmp(key, "SCRAMBLE") == 0) {
            // The second letter tells the two keys apart: E in SECTOR_HEADER and C in SCRAMBLE.
            const bool header = key[1] == 'E';
            if (v != 0 && v != 1) {
                f.reset();
                SetSlot(0, "contents.info");
                SetSlot(1, "%s", header ? "SECTORE_HEADER" : "SCRAMBLE");
                SetSlot(2, "Line:%d", lineNo);
                Fail(19);
            }
            (header ? sectorHeader : scramble) = v;
        }
    }
    f.reset();
    // Only the first gap found is reported. SCRAMBLE may be absent as long as SECTOR_HEADER is 0,
    // and it then counts as 0.
    const char* missing = nullptr;
    if (c.numEncs <= 0)
        missing = "NUM_ENCS not assigned";
    else if (c.numPgcs <= 0)
        missing = "NUM_PGCS not assigned";
    else if (sectorHeader < 0)
        missing = "SECTOR_HEADER not assigned";
    else if (sectorHeader == 1 && scramble < 0)
        missing = "SCRAMBLE not assigned";
    if (missing) {
        ClearSlots();
        SetSlot(0, "contents.info");
        SetSlot(1, "%s", missing);
        Fail(19);
    }
    g_sectorHeader = sectorHeader;
    g_scramble = scramble < 0 ? 0 : scramble;
    return c;
}

int SectorHeaderFlag()
{
    return g_sectorHeader;
}
int ScrambleFlag()
{
    return g_scramble;
}

// es.globals ------------------------------------------------------------------------

EsGlobals::EsGlobals()
{
    // -1 marks a stream for which es.globals has no line.
    for (auto& stream : lpcm)
        for (auto& v : stream) v = -1;
    for (auto& v : ac3Rate) v = -1;
    for (auto& v : dtsRate) v = -1;
}

// The first number of a line selects its form: 0 is video, 5 is LPCM, 2 is AC3 and 3 is DTS. Lines
// that do not start with a number, and those of other kinds, are skipped. The record is reset
// first, so nothing remains from an earlier read, and at least one valid video line is required.
void ReadEsGlobals(EsGlobals& g)
{
    g = EsGlobals();
    File f = OpenRead(FolderPath("INFO/es.globals"));
    std::string line;
    int lineNo = 0;
    int number = 0;
    bool video = false;
    while (ReadTextLine(f.get(), line)) {
        ++lineNo;
        int kind = 0;
        int n = 0;
        const int got = std::sscanf(line.c_str(), "%d %d", &kind, &n);
        if (got < 1) continue;
        if (got == 2) number = n;
        bool ok = true;
        if (kind == 0) {
            char formula[64];
            char mpeg[64];
            int k = 0;
            int s = 0;
            if (std::sscanf(line.c_str(), "%d %d %63s %63s", &k, &s, formula, mpeg) != 4) {
                ok = false;
            } else {
                const bool ntsc = std::strcmp(formula, "NTSC") == 0;
                const bool mpeg1 = std::strcmp(mpeg, "MPEG1") == 0;
                // Both words must be known ones in capitals: "0 0 NTSC MPEG2" passes and "0 0 ntsc
                // MPEG2" ends the stage.
                ok = (ntsc || std::strcmp(formula, "PAL") == 0) && (mpeg1 || std::strcmp(mpeg, "MPEG2") == 0);
                g.ntsc = ntsc ? 1 : 0;
                g.mpeg1 = mpeg1 ? 1 : 0;
                video = video || ok;
            }
        } else if (kind == 5 || kind == 2 || kind == 3) {
            // The record holds streams 0 to 7 only: a larger number is an
            // invalid line, not a write past the table.
            if (number < 0 || number > 7) ok = false;
            if (ok && kind == 5) {
                int v[8];
                ok = std::sscanf(line.c_str(), "%d %d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                                 &v[6], &v[7]) == 8;
                if (ok) {
                    // The last two values of the line are stored first. The line "5 1 a b c d e f"
                    // fills the entries of stream 1 with e, f, a, b, c, d.
                    const int order[6] = {7, 8, 3, 4, 5, 6};
                    for (int i = 0; i < 6; ++i) g.lpcm[number][i] = v[order[i] - 1];
                }
            } else if (ok) {
                int k = 0;
                int s = 0;
                int rate = 0;
                ok = std::sscanf(line.c_str(), "%d %d %d", &k, &s, &rate) == 3;
                if (ok && kind == 2) {
                    // For example, 448 passes, while 72 is in range but not a multiple of 16 and
                    // makes the line invalid.
                    ok = rate >= 64 && rate <= 448 && rate % 16 == 0;
                    if (ok) g.ac3Rate[number] = rate;
                } else if (ok) {
                    ok = rate == 188 || rate == 251 || rate == 377 || rate == 503 || rate == 755 || rate == 1510 ||
                        rate == 1536;
                    if (ok) g.dtsRate[number] = rate;
                }
            }
        }
        if (!ok) {
            f.reset();
            ClearSlots();
            SetSlot(0, "es.globals");
            SetSlot(1, "Line:%d", lineNo);
            Fail(19);
        }
    }
    if (!video) {
        f.reset();
        ClearSlots();
        SetSlot(0, "es.globals");
        SetSlot(1, "Shall has Video in VOB");
        Fail(19);
    }
}

// This reader takes its folder as an argument and reports through StageMessage, so it does not end
// the stage by throwing as ReadEsGlobals does.
std::int32_t ReadVideoFormatW(const std::string& folder, int& lines, int& mpegVersion)
{
    const std::string path = folder + "/INFO/es.globals";
    File f = TryOpen(path, "r");
    if (!f) {
        StageMessage('E', "ERROR: can't open %s.%s", path.c_str(), " ");
        return static_cast<std::int32_t>(0x80004005);
    }
    std::string line;
    while (ReadTextLine(f.get(), line)) {
        int kind = -1;
        int number = -1;
        char formula[64] = "";
        char mpeg[64] = "";
        if (std::sscanf(line.c_str(), "%d %d %63s %63s", &kind, &number, formula, mpeg) >= 2 && kind == 0 &&
            number == 0) {
            // Any word other than NTSC counts as 625 lines and any other than MPEG1 as version 2.
            // The words are optional, so a line of just "0 0" gives 625 and 2.
            lines = std::strcmp(formula, "NTSC") == 0 ? 525 : 625;
            mpegVersion = std::strcmp(mpeg, "MPEG1") == 0 ? 1 : 2;
            return 0;
        }
    }
    StageMessage('E', "ERROR: Illegal format on %s.%s", path.c_str(), " ");
    return 0;
}

// vob_struct.info -------------------------------------------------------------------

int ReadVobBlock(int vob, std::FILE* file, VobBlock& block)
{
    std::rewind(file);
    char text[16];
    std::snprintf(text, sizeof text, "%d", vob);
    std::string line;
    int lineNo = 0;
    auto fail = [&](const char* what) {
        ClearSlots();
        SetSlot(0, "%s", what);
        SetSlot(1, "Line:%d", lineNo);
        Fail(18);
    };
    while (ReadTextLine(file, line)) {
        ++lineNo;
        // A quick filter on the digits alone: looking for VOB 1 also lets a line with 12 through.
        // Such a line is parsed in full and must be well formed, but the exact comparison below
        // then passes it over.
        if (line.find(text) == std::string::npos) continue;
        block = VobBlock();
        // Stays true when the line has no semicolon. Text after a semicolon is not looked at.
        block.notEnded = true;
        bool inGroup = false;
        bool braces = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (c == ';') {
                block.notEnded = false;
                break;
            }
            if (c == '}' || IsBlank(c)) continue;
            if (c == '(' || c == '[') {
                // Groups cannot be nested, and fail throws, so parsing does not go on from here.
                if (inGroup) fail("Nesting error");
                inGroup = true;
                // Tells the two kinds of group apart: 1 for square brackets and 0 for round ones.
                // With several groups on a line the last one decides.
                block.bracket = c == '[' ? 1 : 0;
            } else if (c == ')' || c == ']') {
                inGroup = false;
            } else if (c == '{') {
                braces = true;
            } else if (c >= '0' && c <= '9') {
                int number = 0;
                while (i < line.size() && line[i] >= '0' && line[i] <= '9') number = AppendDigit(number, line[i++]);
                // The digit loop stops one past the number, and the outer loop steps on by itself.
                // Without this step back, the character after a number, perhaps a closing bracket,
                // would be skipped.
                --i;
                if (block.vobs.size() >= 10) {
                    ClearSlots();
                    SetSlot(0, "Too many number of VOBS in the interleaved block");
                    SetSlot(1, "Line:%d", lineNo);
                    SetSlot(2, "(maxmum %d VOBS)", 10);
                    Fail(18);
                }
                block.vobs.push_back(number);
                if (inGroup) {
                    if (block.angles.size() >= 9) fail("Too many angle VOBs in the angle block");
                    block.angles.push_back(number);
                }
            } else {
                fail("");
            }
        }
        // Several VOBs on one line are valid only within braces, while a single one may stand
        // alone.
        if (block.vobs.size() > 1 && !braces) fail("");
        for (int v : block.vobs)
            if (v == vob) return static_cast<int>(block.vobs.size());
    }
    ClearSlots();
    SetSlot(0, "Unable to seach the VOB_ID=%d enquired", vob);
    SetSlot(1, ".");
    Fail(18);
}

// Reads the next line from the current position and collects its VOB numbers without checking how
// brackets pair. The end of the file gives 0 with notEnded false, whereas an empty line gives 0
// with notEnded true, so callers need both values to tell them apart.
int ReadVobNumbers(std::FILE* file, std::vector<int>& vobs, int& lineIndex, bool& notEnded)
{
    vobs.clear();
    std::string line;
    if (!ReadTextLine(file, line)) {
        notEnded = false;
        return 0;
    }
    ++lineIndex;
    notEnded = true;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ';') {
            notEnded = false;
            break;
        }
        if (IsBlank(c) || std::strchr("()[]{}", c)) continue;
        if (c >= '0' && c <= '9') {
            int number = 0;
            while (i < line.size() && line[i] >= '0' && line[i] <= '9') number = AppendDigit(number, line[i++]);
            --i;
            vobs.push_back(number);
            continue;
        }
        ClearSlots();
        SetSlot(1, "Line:%d", lineIndex);
        Fail(18);
    }
    return static_cast<int>(vobs.size());
}

// Line n of the list belongs to VOB n, so the lines before it are read and dropped. A list that is
// too short ends the stage with message 11, and a line that does not start with a number with
// message 19.
long PackCountOfVob(std::FILE* file, int vob)
{
    std::rewind(file);
    std::string line;
    for (int k = 1; k <= vob; ++k) {
        if (!ReadTextLine(file, line)) {
            ClearSlots();
            SetSlot(0, "packinfo.list");
            Fail(11);
        }
    }
    long count = 0;
    if (std::sscanf(line.c_str(), "%ld", &count) != 1) {
        ClearSlots();
        SetSlot(0, "packinfo.list");
        SetSlot(1, "Incomplete field at");
        SetSlot(2, "line %d", vob);
        Fail(19);
    }
    return count;
}

// pack.info -------------------------------------------------------------------------

int StreamIndex(int type, int number)
{
    auto bad = [&](const char* what) {
        ClearSlots();
        SetSlot(0, "%s", what);
        SetSlot(1, "%d", number);
        Fail(9);
    };
    switch (type) {
    case 0: return 0;
    // These audio types share places, so AC3 stream 2 and LPCM stream 2 both give 3. Numbering
    // audio streams across the types keeps them apart.
    case 2:
    case 3:
    case 5:
    case 11:
        if (number < 0 || number >= 8) bad("Audio");
        return number + 1;
    case 12:
        if (number < 0 || number >= 8) bad("Audio");
        return number + 9;
    case 6:
        if (number < 0 || number >= 32) bad("Sub-picture");
        return number + 17;
    case 7: return 49;
    case 8:
    case 10: return 50;
    case 9: return 51;
    case 13: return 52;
    default:
        ClearSlots();
        SetSlot(0, "StreamNum");
        Fail(34);
    }
}

namespace {

// Stops counting at the limit, so a line with more fields than that gives the limit itself.
int CountFields(const std::string& line, int limit)
{
    int n = 0;
    std::size_t i = 0;
    while (i < line.size() && n < limit) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        if (i >= line.size()) break;
        ++n;
        while (i < line.size() && !IsBlank(line[i])) ++i;
    }
    return n;
}

[[noreturn]] void InvalidPack(std::FILE*, int fields, unsigned long scr, unsigned ext, int type, int number, int fifth,
                              unsigned long pts, unsigned long dts, int vob, long line, const char* kind)
{
    // The values as parsed go to the callback first, since the numbered message names only the
    // VOB, the line and the kind of pack.
    StagePrint("%d %08lx %03hx %d %d %d %08lx %08lx\n", fields, scr, static_cast<unsigned short>(ext), type, number,
               fifth, pts, dts);
    ClearSlots();
    SetSlot(0, "%d", vob);
    SetSlot(1, "%ld", line);
    SetSlot(2, "%s", kind);
    Fail(4);
}

} // namespace

// Parses one line into r and checks its number of fields against the pack type. False means the
// end of the file; a bad line throws. The record is both input and output: firstPackBits carries
// over from line to line, so one record must serve a whole VOB. The line counter goes up even when
// no line is left.
bool ReadPackLine(std::FILE* file, PackRecord& r, long& lineCounter, int vob)
{
    // The thread's: a line per pack, and a string of its own for each cost
    // an allocation per pack.
    thread_local std::string line;
    ++lineCounter;
    if (!ReadTextLine(file, line)) return false;
    const int fields = CountFields(line, 8);
    unsigned long scr = 0;
    unsigned short ext = 0;
    int type = 0;
    int number = 0;
    int fifth = 0;
    unsigned long pts = 0;
    unsigned long dts = 0;
    Discaro::Text::ScanPackInfoLine(line.c_str(), &scr, &ext, &type, &number, &fifth, &pts, &dts);
    auto invalid = [&](const char* kind) {
        InvalidPack(file, fields, scr, ext, type, number, fifth, pts, dts, vob, lineCounter, kind);
    };
    r.scrBase = static_cast<std::uint32_t>(scr);
    r.scrExt = ext;
    r.type = static_cast<std::int8_t>(type);
    r.streamNumber = static_cast<std::uint8_t>(number);
    // The field count alone shows which times are present: the sixth field is the PTS and the
    // seventh the DTS, so a DTS implies a PTS.
    r.hasPts = fields >= 6 ? 1 : 0;
    r.hasDts = fields >= 7 ? 1 : 0;
    r.pts = static_cast<std::uint32_t>(pts);
    r.dts = static_cast<std::uint32_t>(dts);
    r.naviCell = 0;
    r.firstPack = 0;
    r.payload = 0;
    r.headerStuffing = 0;
    r.padding = 0;
    switch (type) {
    case -1:
        if (fields != 3) invalid("End of pack info");
        r.valid = 1;
        return true;
    case 0:
        // A video pack has both times or neither, so six fields are refused.
        if ((fields != 5 && fields != 7) || number != 0) invalid("Video pack");
        r.streamId = 0xE0;
        break;
    case 1:
        if (fields != 5 || number < 0 || number >= 8) invalid("MPEG Audio pack");
        // For an MPEG audio pack the fifth field is the number of packet lines that follow, kept
        // in padding. The caller must read that many with ReadPacketLine before the next pack
        // line.
        r.padding = static_cast<std::int16_t>(fifth);
        r.valid = 1;
        return true;
    case 10:
        if (fields <= 3) invalid("Navi pack");
        r.streamId = Discaro::Dvd::PRIVATE_STREAM_2;
        // The fourth field of a navi pack is not a stream number, so it is moved to naviCell and
        // the stream number is set to 0.
        r.naviCell = static_cast<std::int16_t>(number);
        r.streamNumber = 0;
        r.valid = 1;
        return true;
    default: {
        r.streamId = Discaro::Dvd::PRIVATE_STREAM_1;
        const char* kind = type == 2 ? "AC3 pack"
            : type == 3              ? "DTS pack"
            : type == 5              ? "LPCM pack"
            : type == 6              ? "Sub-picture pack"
            : type == 7              ? "VBI pack"
                                     : "undefined pack";
        if (fields != 5 && fields != 6) invalid(kind);
        if (type == 2 || type == 3 || type == 5) {
            if (number < 0 || number >= 8) invalid(kind);
        } else if (type == 6) {
            if (number < 0 || number >= 32) invalid(kind);
        } else if (type == 7) {
            if (number != 0) invalid(kind);
        } else {
            invalid(kind);
        }
        break;
    }
    }
    const int index = StreamIndex(type, number);
    const std::uint64_t bit = std::uint64_t{1} << index;
    // A set bit means that the stream's first pack is still to come. It is cleared at once, so
    // later packs of the stream do not count as first.
    r.firstPack = (r.firstPackBits & bit) ? 1 : 0;
    r.firstPackBits &= ~bit;
    // 9 bytes without times, 14 with a PTS and 19 with both. A stream's first pack adds 3.
    int header = 9;
    if (r.hasPts) header = 14;
    if (r.hasDts) header += 5;
    if (r.firstPack) header += 3;
    // Fewer than 8 spare bytes are put into the header as stuffing and 8 or more become padding.
    // The other of the two stays 0 from above.
    if (fifth >= 8)
        r.padding = static_cast<std::int16_t>(fifth);
    else
        r.headerStuffing = static_cast<std::int16_t>(fifth);
    // A first video pack with both times and no spare bytes has 2034 - 22 = 2012 bytes of payload.
    // A payload of 0 is accepted for video alone.
    const int payload = 2034 - r.padding - r.headerStuffing - header;
    if (payload < 0 || (payload == 0 && type != 0)) {
        ClearSlots();
        SetSlot(0, "%d", vob);
        SetSlot(1, "%ld", lineCounter);
        Fail(5);
    }
    r.payload = static_cast<std::int16_t>(payload);
    r.valid = 1;
    return true;
}

// Reads one packet line of an MPEG audio pack and returns the packet's length in bytes. The stream
// number must still be the one from the pack line. Unlike ReadPackLine, it treats the end of the
// file as an error, because the pack line has announced this packet.
int ReadPacketLine(std::FILE* file, PackRecord& r, long& lineCounter, int vob)
{
    std::string line;
    ++lineCounter;
    if (!ReadTextLine(file, line)) {
        ClearSlots();
        SetSlot(0, "pack.info");
        Fail(11);
    }
    int part = 0;
    short stuffing = 0;
    short payload = 0;
    unsigned long pts = 0;
    const int got = Discaro::Text::ScanNumbers<"%d %hd %hd %lx">(line.c_str(), &part, &stuffing, &payload, &pts);
    if ((got != 3 && got != 4) || (part != 11 && part != 12)) {
        ClearSlots();
        SetSlot(0, "%d", vob);
        SetSlot(1, "%ld", lineCounter);
        SetSlot(2, "MPEG Audio packet");
        Fail(4);
    }
    r.streamId = static_cast<std::uint8_t>((part == 11 ? 0xC0 : 0xD0) + r.streamNumber);
    r.headerStuffing = stuffing;
    r.payload = payload;
    r.hasPts = got == 4 ? 1 : 0;
    r.pts = static_cast<std::uint32_t>(pts);
    const int index = StreamIndex(part, r.streamNumber);
    const std::uint64_t bit = std::uint64_t{1} << index;
    r.firstPack = (r.firstPackBits & bit) ? 1 : 0;
    r.firstPackBits &= ~bit;
    // With no stuffing, 1152 bytes of payload, a PTS and the stream's first packet, this is 9 +
    // 1152 + 5 + 3 = 1169.
    return 9 + stuffing + payload + (r.hasPts ? 5 : 0) + (r.firstPack ? 3 : 0);
}

namespace {

// Reads one pack line with the packet lines of an MPEG audio pack.
bool ReadWholePack(std::FILE* file, PackRecord& r, long& line, int vob)
{
    if (!ReadPackLine(file, r, line, vob)) return false;
    if (r.type == 1)
        for (int i = 0; i < r.padding; ++i) {
            // The packet is read into a copy so that its payload, stuffing and stream id do not
            // replace those of the pack. Only the first-pack bits are carried back.
            PackRecord packet = r;
            ReadPacketLine(file, packet, line, vob);
            r.firstPackBits = packet.firstPackBits;
        }
    return true;
}

// The sum is made in 64 bits because a 32-bit base times 300 would overflow.
long long Ticks(std::uint32_t base, std::uint32_t ext)
{
    return static_cast<long long>(base) * 300 + ext;
}

} // namespace

// Reads past the pack and says what it was: 1 for a navi pack, -1 for the end mark and 0 for any
// other. The end of the file also gives 0.
int PackListCursor::NextPackKind()
{
    if (!ReadWholePack(file_.get(), record_, line_, vob_)) return 0;
    if (record_.type == 10) return 1;
    if (record_.type == -1) return -1;
    return 0;
}

// Stops in front of the next navi pack or end mark, so that ReadVobu can start there. Returns the
// navi pack's naviCell, or -1 at the end mark or the end of the file.
int PackListCursor::SkipToNextNavi()
{
    for (;;) {
        const long position = std::ftell(file_.get());
        const long line = line_;
        if (!ReadWholePack(file_.get(), record_, line_, vob_)) return -1;
        if (record_.type == 10 || record_.type == -1) {
            // The position and the line number go back together, or later messages would name the
            // wrong line. Reading the line twice does no harm, as these two types leave the
            // first-pack bits alone.
            std::fseek(file_.get(), position, SEEK_SET);
            line_ = line;
            return record_.type == 10 ? record_.naviCell : -1;
        }
    }
}

// Measures one VOBU, from the navi pack at the current position up to the next navi pack or the
// end mark, and returns its number of packs. The file is left in front of that next line, so calls
// can follow one another.
long PackListCursor::ReadVobu(VobuRecord& vobu, bool& cellStart)
{
    vobu = VobuRecord();
    cellStart = false;
    auto notNavi = [&](const char* what) {
        ClearSlots();
        SetSlot(0, "%d", vob_);
        SetSlot(1, "%ld", line_);
        SetSlot(2, "%s", what);
        Fail(4);
    };
    if (!ReadWholePack(file_.get(), record_, line_, vob_)) notNavi("EOF error");
    if (record_.type != 10) notNavi("must be a NAVI pack");
    vobu.sectors = 1;
    vobu.firstScrBase = vobu.lastScrBase = record_.scrBase;
    vobu.firstScrExt = vobu.lastScrExt = record_.scrExt;
    long long previous = 0;
    for (;;) {
        const long position = std::ftell(file_.get());
        const long line = line_;
        if (!ReadWholePack(file_.get(), record_, line_, vob_)) break;
        if (record_.type == 10 || record_.type == -1) {
            // A number other than 0 on the following navi pack means that a cell begins after this
            // VOBU.
            if (record_.type == 10 && record_.naviCell != 0) cellStart = true;
            std::fseek(file_.get(), position, SEEK_SET);
            line_ = line;
            break;
        }
        ++vobu.sectors;
        vobu.lastScrBase = record_.scrBase;
        vobu.lastScrExt = record_.scrExt;
        const long long now = Ticks(record_.scrBase, record_.scrExt);
        // Packs 54000 ticks apart give a rate of 8192. A clock that stands still or goes back is
        // left out, which also avoids a division by zero.
        if (now - previous > 0) {
            const long rate = static_cast<long>(442368000LL / (now - previous));
            if (rate > vobu.peakRate) vobu.peakRate = rate;
        }
        previous = now;
    }
    const long long span = Ticks(vobu.lastScrBase, vobu.lastScrExt) - Ticks(vobu.firstScrBase, vobu.firstScrExt);
    // The number of packs less one is the number of gaps between the first and last clock values:
    // 3 packs over 108000 ticks give 8192. A VOBU of a navi pack alone has no span and gets 0.
    vobu.averageRate = span > 0 ? static_cast<long>((vobu.sectors - 1) * 442368000LL / span) : 0;
    return vobu.sectors;
}

// AU lines --------------------------------------------------------------------------

std::uint32_t& GlobalTimeOffset()
{
    return g_timeOffset;
}

// The caller must test fields first: at the end of the file, or on a line that does not start with
// a number, it keeps its initial value. That value counts as no line in PeekGopLine and GopSpan.
AuLine ReadAuLine(std::FILE* file)
{
    AuLine a;
    std::string line;
    if (!ReadTextLine(file, line)) return a;
    int type = -1;
    unsigned long first = 0;
    unsigned long second = 0;
    long size = 0;
    int fifth = 0;
    int sixth = 0;
    const int got = Discaro::Text::ScanNumbers<"%d %lx %lx %ld %d %d">(line.c_str(), &type, &first, &second, &size,
                                                                          &fifth, &sixth);
    if (got <= 0) return a;
    a.fields = got;
    // Narrowing turns a type of -1 into 255, the value that GopSpan tests for.
    a.type = static_cast<std::uint8_t>(type);
    a.dts = static_cast<std::uint32_t>(first);
    a.second = static_cast<std::uint32_t>(second);
    // Lines of type 3 take their first time as the PTS as well; in other lines the second time is
    // the PTS.
    a.pts = type == 3 ? a.dts : a.second;
    a.size = static_cast<std::int32_t>(size);
    if (type == 0) {
        a.fifth = got >= 5 ? fifth : 0;
        a.sixth = got >= 6 ? sixth : 0;
    } else {
        a.sixthOther = got >= 6 ? sixth : 0;
    }
    return a;
}

// Takes the next line only if it is of type 0 with size 0. Otherwise the file goes back to where
// it was and the caller's line is left unchanged.
bool PeekGopLine(std::FILE* file, AuLine& line)
{
    const long position = std::ftell(file);
    const AuLine a = ReadAuLine(file);
    if (a.fields > 0 && a.type == 0 && a.size == 0) {
        line = a;
        return true;
    }
    std::fseek(file, position, SEEK_SET);
    return false;
}

// Finds the smallest PTS among the lines from a type 0 line up to the next one, since lines need
// not be in PTS order. With an offset of 1000 and values 9000, 3000 and 6000, pts is 8000 and
// smallestFirst is 2000. If the first line is of another type, that line alone is used. The start
// position is returned so that a caller can go back.
GopSpanResult GopSpan(std::FILE* file)
{
    GopSpanResult r;
    r.position = std::ftell(file);
    const AuLine first = ReadAuLine(file);
    if (first.fields <= 0) return r;
    r.type = first.type;
    r.pts = first.pts - g_timeOffset;
    std::uint32_t smallest = first.pts;
    if (first.type != 0) {
        r.smallestFirst = smallest - g_timeOffset;
        return r;
    }
    for (;;) {
        const long position = std::ftell(file);
        const AuLine a = ReadAuLine(file);
        if (a.fields <= 0) break;
        if (a.type == 0 || a.type == 255) {
            // The line that ends the span is put back, because it begins the next one.
            std::fseek(file, position, SEEK_SET);
            break;
        }
        if (a.pts < smallest) smallest = a.pts;
    }
    r.smallestFirst = smallest - g_timeOffset;
    return r;
}

// Adds ticks to a clock whose extension is in the low 16 bits of extWord; the high 16 bits are
// kept. Base 10 and extension 290 plus 20 ticks make 3310, which is base 11 and extension 10. A
// result below zero is held at 0.
void AddTicks16(std::uint32_t& base, std::uint32_t& extWord, std::int32_t ticks)
{
    long long value = static_cast<long long>(base) * 300 + (extWord & 0xFFFF) + ticks;
    if (value < 0) value = 0;
    base = static_cast<std::uint32_t>(value / 300);
    extWord = (extWord & 0xFFFF0000u) | static_cast<std::uint32_t>(value % 300);
}

// mux.history, reversal, sizes --------------------------------------------------------

void AppendHistory(const char* version)
{
    AppendHistoryTagged(Globals().module.c_str(), version);
}

void AppendHistoryTagged(const char* tag, const char* version)
{
    // Here a file that cannot be opened ends the stage with message 2, whereas AppendHistoryW
    // skips the entry without a word.
    File f = OpenAppend(FolderPath("mux.history"));
    std::fprintf(f.get(), "%-20s %s\n", tag, version);
}

void AppendHistoryW(const std::string& folder, const char* format, ...)
{
    File f = TryOpen(folder + "/mux.history", "a+");
    if (!f) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(f.get(), format, args);
    va_end(args);
}

// Copies the lines in reverse order, so the lines a, b, c come out as c, b, a. Each keeps its own
// line feed and its bytes are not changed. An empty source gives an empty destination.
void ReverseLines(const std::string& source, const std::string& destination)
{
    // The output's buffer outlives the output stream. Neither buffer is
    // cleared first: fresh pages are dear, and most work files are small.
    const auto buffer = std::make_unique_for_overwrite<char[]>(REVERSE_OUTPUT_BUFFER);
    File in = OpenReadBinary(source);
    File out = OpenWriteBinary(destination);
    auto readFailure = [&] {
        in.reset();
        out.reset();
        ClearSlots();
        SetSlot(0, "File:%s", source.c_str());
        Fail(29);
    };
    // A write per line, to a file of this thread's alone: without the lock.
    auto write = [&](const char* bytes, std::size_t n) {
        if (::fwrite_unlocked(bytes, 1, n, out.get()) != n) {
            in.reset();
            out.reset();
            ClearSlots();
            SetSlot(0, "File:%s", destination.c_str());
            Fail(30);
        }
    };
    if (std::fseek(in.get(), 0, SEEK_END) != 0) readFailure();
    long end = std::ftell(in.get());
    // The file is read backwards a window at a time, not a line at a time
    // (a seek and a read per pack of pack.info); lines longer than a block
    // still fail as they always did.
    const long windowSize = std::min(end, REVERSE_WINDOW);
    const Discaro::ReadBuffer windowBytes = Discaro::MakeReadBuffer(static_cast<std::size_t>(windowSize));
    char* const window = reinterpret_cast<char*>(windowBytes.get());
    // The buffer has to be set before the first write to the stream.
    std::setvbuf(out.get(), buffer.get(), _IOFBF, REVERSE_OUTPUT_BUFFER);
    // Starting at the end of the file makes the first round of the loop load a window.
    long windowStart = end;
    while (end > 0) {
        // The block is the stretch in which the last remaining line must begin. Once it reaches
        // below the window, a new window ending at the current position is loaded. In a file of
        // 3000000 bytes the first window starts at 1951424.
        const long start = end > REVERSE_BLOCK ? end - REVERSE_BLOCK : 0;
        if (start < windowStart) {
            windowStart = end > windowSize ? end - windowSize : 0;
            const auto length = static_cast<std::size_t>(end - windowStart);
            if (std::fseek(in.get(), windowStart, SEEK_SET) != 0 ||
                std::fread(window, 1, length, in.get()) != length)
                readFailure();
        }
        // The last complete line: the bytes after the last line feed that
        // comes before the final byte, within a block of the end.
        long cut = end - 1;
        while (cut > start && window[static_cast<std::size_t>(cut - 1 - windowStart)] != '\n') --cut;
        // Reaching the block's start without a line feed means that the line is too long. At the
        // start of the file it is simply the first line, which needs no line feed before it.
        if (cut == start && start > 0) readFailure(); // a line of 512 bytes or more
        write(window + (cut - windowStart), static_cast<std::size_t>(end - cut));
        end = cut;
    }
    // The last bytes may still be in the buffer, so a full disk can show only here. Closing the
    // stream would not report it.
    if (std::fflush(out.get()) != 0) {
        ClearSlots();
        SetSlot(0, "File:%s", destination.c_str());
        Fail(30);
    }
}

// A file that cannot be opened ends the stage with message 1 and does not give a size of 0.
long FileSize(const std::string& path)
{
    File f = OpenReadBinary(path);
    std::fseek(f.get(), 0, SEEK_END);
    return std::ftell(f.get());
}

// Takes the first quoted text with its quotes, or else the first word. A quote without a partner
// is an ordinary character, and only blank text gives no value.
std::optional<std::string> QuoteToken(std::string_view text)
{
    const auto open = text.find('"');
    if (open != std::string_view::npos) {
        const auto close = text.find('"', open + 1);
        if (close != std::string_view::npos) return std::string(text.substr(open, close - open + 1));
    }
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i >= text.size()) return std::nullopt;
    std::size_t j = i;
    while (j < text.size() && !IsBlank(text[j])) ++j;
    return std::string(text.substr(i, j - i));
}

// Unlike QuoteToken, this drops the quotes and gives an empty string for blank text. The limit of
// 259 units holds for an unquoted word only.
std::u16string UnquoteTokenW(std::u16string_view text)
{
    const auto open = text.find(u'"');
    if (open != std::u16string_view::npos) {
        const auto close = text.find(u'"', open + 1);
        if (close != std::u16string_view::npos) return std::u16string(text.substr(open + 1, close - open - 1));
    }
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    std::size_t i = 0;
    while (i < text.size() && blank(text[i])) ++i;
    std::size_t j = i;
    while (j < text.size() && !blank(text[j])) ++j;
    return std::u16string(text.substr(i, std::min<std::size_t>(j - i, 259)));
}

// The comparison is case-sensitive and expects forward slashes.
bool IsMenuOrTitlePath(std::u16string_view path)
{
    if (path.find(u"VMG/MENU") != std::u16string_view::npos) return true;
    const auto vts = path.find(u"VMG/VTS");
    if (vts == std::u16string_view::npos) return false;
    // The search goes on behind the first match, so a second VTS part is needed:
    // "VMG/VTS/VTS_01/TITLE" passes and "VMG/VTS_01/TITLE" does not.
    const auto later = path.find(u"VTS", vts + 7);
    if (later == std::u16string_view::npos) return false;
    return path.find(u"/MENU", later) != std::u16string_view::npos ||
        path.find(u"/TITLE", later) != std::u16string_view::npos;
}

} // namespace Velmora
