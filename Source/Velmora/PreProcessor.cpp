// Stage pre_processor: the EAUI file of every elementary stream of every
// encoded part, from the encoder's per-stream descriptions.
#include <cstring>
#include <string>
#include <vector>

#include "Base/PackInfoLine.h"
#include "StreamTypes.h"
#include "VobMessageRouter.h"
#include "VobStageRunner.h"
#include "WorkFiles.h"

namespace Velmora {

namespace {

// Turns each line of every encoding's enc.list into one EAUI file of units with a type, two times
// and a size. Video works its times out from the picture types and repeat counts, and Units lays
// out AC-3, DTS and LPCM at a fixed step over the length given by the line's timecodes.
// Subpictures and the remaining audio types take their units from an .enci file. All of them count
// in 90 kHz ticks from FIRST_PTS and write through WriteUnit, so the streams of an encoding share
// one time origin. Bad input goes to Fail19, which throws.
constexpr std::uint32_t FIRST_PTS = 0x4CA2;
constexpr int MAX_PENDING_B = 8;

struct Slots3 {
    std::string s0, s1, s2;
};

// All three slots are set before the message is sent, the empty ones too, so that none is left
// holding another message's text.
[[noreturn]] void Fail19(const Slots3& s)
{
    SetSlot(0, "%s", s.s0.c_str());
    SetSlot(1, "%s", s.s1.c_str());
    SetSlot(2, "%s", s.s2.c_str());
    FailWithMessage(19);
    throw Discaro::Com::ReportedFailure(STAGE_E_REPORTED);
}

std::string Fmt(const char* format, int value)
{
    char b[64];
    std::snprintf(b, sizeof b, format, value);
    return b;
}

// "%2d  %08x  %08x  %6lu", a line per unit written number by number.
void WriteUnit(std::FILE* f, int type, std::uint32_t first, std::uint32_t second, unsigned long size)
{
    // A size of 1792 at the first audio time gives " 3  00004ca2  000057e2    1792". The buffer
    // also holds the widest int and 64-bit size: 11 + 20 + 2 + 20 + 1 = 54 characters.
    char line[80];
    char* p = Discaro::Text::PutDecimal(line, type, 2);
    for (const std::uint32_t time : {first, second}) {
        *p++ = ' ';
        *p++ = ' ';
        p = Discaro::Text::PutHex(p, time, 8);
    }
    *p++ = ' ';
    *p++ = ' ';
    p = Discaro::Text::PutDecimal(p, size, 6);
    *p++ = '\n';
    std::fwrite(line, 1, static_cast<std::size_t>(p - line), f);
}

// One input line held back until its times are final. An anchor's pts stays provisional until
// flush, since it depends on the pictures that follow.
struct Picture {
    int type;
    unsigned long size;
    long long dts; // 27 MHz
    long long pts;
};

// The clock c runs in presentation order. A type 3 picture is decoded and shown at c; any other
// picture is decoded at c, but shown only when the next anchor or group line arrives, or the input
// ends. For types 1, 3, 3, 2 without repeats, the first picture is decoded one period before
// FIRST_PTS and shown two periods after it, with the type 3 pictures shown in between.
void Video(int enc, std::FILE* out, long long period)
{
    const std::string path = FolderPathF("ENC/ENC%d/Video.0.enci", enc);
    File in = OpenRead(path);
    // 27 MHz is 300 times 90 kHz, so an NTSC frame of 3003 ticks becomes 900900. The finer unit
    // keeps half frames exact; WriteUnit gets the value divided back.
    const long long p27 = period * 300;
    // One period early, so that the first anchor is decoded a frame before FIRST_PTS and c stands
    // at FIRST_PTS after it.
    long long c = static_cast<long long>(FIRST_PTS) * 300 - p27;
    int previousAnchorRepeat = 0;
    bool haveAnchor = false;
    std::vector<Picture> pending; // decoding order, not yet written
    int anchorIndex = -1; // the pending anchor whose presentation time is open
    // The repeat count adds half frames: 0 lasts 900900 in NTSC and 1 lasts 1351350.
    auto duration = [&](int n) { return (n + 2) * p27 / 2; };
    auto flush = [&](long long anchorPts) {
        // Must come before the loop, because a group line copies this time from its anchor.
        if (anchorIndex >= 0) pending[static_cast<std::size_t>(anchorIndex)].pts = anchorPts;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            Picture& pic = pending[i];
            if (pic.type == 0) {
                // The group's line carries the times of the picture after it.
                for (std::size_t k = i + 1; k < pending.size(); ++k)
                    if (pending[k].type == 1 || pending[k].type == 2) {
                        pic.dts = pending[k].dts;
                        pic.pts = pending[k].pts;
                        break;
                    }
            }
            WriteUnit(out, pic.type, static_cast<std::uint32_t>(pic.dts / 300),
                      static_cast<std::uint32_t>(pic.pts / 300), pic.size);
        }
        pending.clear();
        anchorIndex = -1;
    };
    std::string line;
    unsigned long lineNo = 0;
    while (ReadTextLine(in.get(), line)) {
        ++lineNo;
        int type = 0;
        unsigned long size = 0;
        int third = 0;
        int repeat = 0;
        char rest[256];
        if (std::sscanf(line.c_str(), "%d %lu %d %d %255s", &type, &size, &third, &repeat, rest) < 4) {
            // Closes the picture file before the failure is reported.
            in.reset();
            char l[32];
            std::snprintf(l, sizeof l, "Line:%lu", lineNo);
            Fail19({"Picture information file (Video.0.enci)", Fmt("ENC:%d", enc), l});
        }
        if (type == 0) {
            if (anchorIndex >= 0 || !pending.empty()) {
                // A group line waits for its picture's times; anything before
                // it is complete once the anchor's presentation time is known.
                if (anchorIndex >= 0) flush(c);
            }
            pending.push_back({0, size, c, c});
        } else if (type == 3) {
            // Counts back to the nearest group line or anchor, that line included. After such a
            // line six type 3 pictures are accepted; at the seventh, since is 7 and the check
            // fails.
            int since = 0;
            for (std::size_t i = pending.size(); i > 0; --i) {
                ++since;
                const int t = pending[i - 1].type;
                if (t == 0 || t == 1 || t == 2) break;
            }
            if (since + 1 >= MAX_PENDING_B) {
                SetSlot(0, "%s", "");
                FailWithMessage(23);
                throw Discaro::Com::ReportedFailure(STAGE_E_REPORTED);
            }
            pending.push_back({3, size, c, c});
            c += duration(repeat);
        } else {
            if (anchorIndex >= 0) flush(c);
            pending.push_back({type, size, c, c});
            anchorIndex = static_cast<int>(pending.size()) - 1;
            // While an anchor is decoded the previous one is on display, so the clock moves by the
            // previous anchor's duration, not its own. The first anchor has none before it and
            // takes one plain period.
            c += haveAnchor ? duration(previousAnchorRepeat) : p27;
            previousAnchorRepeat = repeat;
            haveAnchor = true;
        }
    }
    // No later picture will settle the last anchor's presentation time, so the final clock does.
    flush(c);
    const long long end = c + duration(previousAnchorRepeat);
    // The closing line has type -1 and size 0. It carries the last anchor's presentation time and
    // the moment that picture's display ends.
    WriteUnit(out, -1, static_cast<std::uint32_t>(c / 300), static_cast<std::uint32_t>(end / 300), 0);
}

// Frames of a timecode text "h:m:s:f"; false when it does not scan.
bool Timecode(const char* text, int rate, long& frames)
{
    int h = 0, m = 0, s = 0, f = 0;
    if (std::sscanf(text, "%d:%d:%d:%d", &h, &m, &s, &f) != 4) return false;
    // Counts every second as rate frames, with no dropped numbers: 0:1:0:12 is 1512 frames at 25
    // and 1812 at 30.
    frames = (static_cast<long>(h) * 3600 + m * 60 + s) * rate + f;
    return true;
}

// The text of an enc.list line after its stream's name.
std::string AfterName(const std::string& rest)
{
    // A quoted name may contain blanks, so the closing quote ends it. Without a pair of quotes the
    // name ends at the first blank after it; a line with nothing more gives an empty string.
    const auto open = rest.find('"');
    const auto close = open == std::string::npos ? std::string::npos : rest.find('"', open + 1);
    if (close != std::string::npos) return rest.substr(close + 1);
    std::size_t i = rest.find_first_not_of(" \t");
    i = i == std::string::npos ? rest.size() : rest.find_first_of(" \t", i);
    return i == std::string::npos ? std::string() : rest.substr(i);
}

// The stream's length from the timecodes after its name.
long long AudioLength(const std::string& rest, int enc, int lineNo, int rate, long long period)
{
    const std::string after = AfterName(rest);
    char start[64] = "";
    char end[64] = "";
    long a = 0;
    long b = 0;
    Slots3 s{"enc.list", Fmt("ENC:%d", enc), Fmt("Line:%d\n", lineNo)};
    // The tests run left to right, so a timecode is parsed only once both texts have been read.
    if (std::sscanf(after.c_str(), "%63s %63s", start, end) != 2 || !Timecode(start, rate, a) ||
        !Timecode(end, rate, b))
        Fail19(s);
    if (b < a) {
        s.s1 += " Timecode is decreasing";
        Fail19(s);
    }
    // Frames times ticks per frame: 250 PAL frames are 900000 ticks. Equal timecodes give 0, for
    // which Units writes nothing.
    return (b - a) * period;
}

// The AC-3 bit rate (kbit/s) of the part's own source, which an AC-3 line
// may give after its timecodes: the VOBs of one stream may carry AC-3 of
// different rates, and es.globals holds one rate a stream. The stream's rate
// of es.globals where the line gives none.
int PartAc3Rate(const std::string& rest, int enc, int lineNo, int stream)
{
    char start[64] = "";
    char end[64] = "";
    int rate = 0;
    if (std::sscanf(AfterName(rest).c_str(), "%63s %63s %d", start, end, &rate) != 3) return stream;
    // A rate that is present but outside 64 to 448, or not a multiple of 16, is an error and does
    // not fall back to the stream's rate.
    if (rate < 64 || rate > 448 || rate % 16 != 0)
        Fail19({"enc.list", Fmt("ENC:%d", enc), Fmt("Line:%d AC3 rate\n", lineNo)});
    return rate;
}

// Writes units until one starts at or after the end, so the last may run past it: a length of 3600
// with a step of 2880 gives two units. The step must not be 0, or the loop would not end.
void Units(std::FILE* out, long long length, std::uint32_t step, unsigned long size)
{
    const long long limit = FIRST_PTS + length;
    for (long long t = FIRST_PTS; t < limit; t += step)
        WriteUnit(out, 3, static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(t + step), size);
}

// The rate must match an entry exactly. 0 means an unknown rate, which the caller reports before
// any unit is written.
unsigned long DtsUnitSize(int rate)
{
    static const int rates[7] = {188, 251, 377, 503, 755, 1510, 1536};
    static const unsigned long sizes[7] = {251, 335, 503, 671, 1006, 2013, 2048}; // not a DVD number: DTS frame bytes
    for (int i = 0; i < 7; ++i)
        if (rates[i] == rate) return sizes[i];
    return 0;
}

} // namespace

int pre_processor(int argc, char** argv)
{
    BeginStage(argc, argv, "pre_processor", "1.11", "Generating EAUI files...\n");
    const Contents contents = ReadContents();
    EsGlobals globals;
    ReadEsGlobals(globals);
    // Ticks of one frame at 90 kHz. The NTSC timecodes count 30 frames a second, while 3003 ticks
    // a frame gives the true 29.97.
    const long long period = globals.ntsc ? 3003 : 3600;
    const int rate = globals.ntsc ? 30 : 25;
    for (int e = 1; e <= contents.numEncs; ++e) {
        StagePrint("ENC:%d\n", e);
        File list = OpenRead(FolderPathF("ENC/ENC%d/enc.list", e));
        std::string line;
        int lineNo = 0;
        while (ReadTextLine(list.get(), line)) {
            // Counted before blank lines are skipped, so that messages give the line's real place
            // in the file.
            ++lineNo;
            if (line.find_first_not_of(" \t") == std::string::npos) continue;
            int type = 0;
            int number = 0;
            int used = 0;
            const Slots3 listSlots{"enc.list", Fmt("ENC:%d", e), Fmt("Line:%d\n", lineNo)};
            if (std::sscanf(line.c_str(), "%d %d%n", &type, &number, &used) != 2 || type > 12 || type < 0)
                Fail19(listSlots);
            const std::string rest = line.substr(static_cast<std::size_t>(used));
            if (type != ST_VIDEO && type != ST_AC3 && type != ST_DTS && type != ST_LPCM && type != ST_SUBP &&
                type != ST_AUDIO_MAIN && type != ST_AUDIO_EXT)
                Fail19(listSlots);
            // Video allows only stream 0, subpictures 0 to 31 and the others 0 to 7. The rate and
            // LPCM tables below are indexed by this number without another check.
            if ((type == ST_VIDEO && number != 0) || number < 0 || (type != ST_SUBP && number > 7) || number > 31)
                Fail19(listSlots);
            File out = OpenWrite(FolderPathF("ENC/ENC%d/%s.%d.eaui", e, StageTypeName(type), number));
            switch (type) {
            case ST_VIDEO:
                StagePrint("  Video\n");
                Video(e, out.get(), period);
                break;
            case ST_AC3: {
                StagePrint("  AC3#%d\n", number);
                const int r = globals.ac3Rate[number];
                if (r < 0) Fail19({"es.globals", Fmt("AC3 #%d", number), ""});
                // An AC-3 frame of 1536 samples at 48 kHz lasts 32 ms, or 2880 ticks, and takes 4
                // bytes per kbit/s: 192 gives 768 bytes.
                Units(out.get(), AudioLength(rest, e, lineNo, rate, period), 2880,
                      static_cast<unsigned long>(PartAc3Rate(rest, e, lineNo, r)) * 4);
                break;
            }
            case ST_DTS: {
                StagePrint("  DTS#%d\n", number);
                const int r = globals.dtsRate[number];
                if (r < 0) Fail19({"es.globals", Fmt("DTS #%d", number), ""});
                const unsigned long size = DtsUnitSize(r);
                if (size == 0) Fail19({"es.globals", Fmt("DTS #%d", number), Fmt("Rate %d", r)});
                // 960 ticks are 512 samples at 48 kHz, the span the byte counts in DtsUnitSize
                // belong to.
                Units(out.get(), AudioLength(rest, e, lineNo, rate, period), 960, size);
                break;
            }
            case ST_LPCM: {
                StagePrint("  LPCM#%d\n", number);
                const int q = globals.lpcm[number][2];
                const int f = globals.lpcm[number][3];
                const int ch = globals.lpcm[number][4];
                if (q < 0 || f < 0 || ch < 0) Fail19({"es.globals", Fmt("LPCM #%d", number), ""});
                // 150 ticks are 80 samples at 48 kHz. With q, f and ch at 0, 0 and 1 the size is 4
                // * 1 * 2 * 40 = 320 bytes, which is 80 samples of 16 bits for two channels.
                Units(out.get(), AudioLength(rest, e, lineNo, rate, period), 150,
                      static_cast<unsigned long>((q + 4) * (f + 1) * (ch + 1) * 40));
                break;
            }
            case ST_SUBP: {
                StagePrint("  Sub-pict#%d\n", number);
                const std::string path = FolderPathF("ENC/ENC%d/SubP.%d.enci", e, number);
                File in = OpenRead(path);
                std::string l;
                int n = 0;
                while (ReadTextLine(in.get(), l)) {
                    ++n;
                    unsigned start = 0, length = 0, size = 0;
                    if (std::sscanf(l.c_str(), "%u %u %u", &start, &length, &size) != 3) {
                        in.reset();
                        Fail19({path, Fmt("Line:%d", n), ""});
                    }
                    const auto p = static_cast<std::uint32_t>(period);
                    // Start and length are in frames: start 10 and length 5 in PAL give 55618 and
                    // 73618. The arithmetic is unsigned 32-bit and wraps.
                    WriteUnit(out.get(), 3, start * p + FIRST_PTS, (start + length) * p + FIRST_PTS, size);
                }
                break;
            }
            default: {
                const bool main = type == ST_AUDIO_MAIN;
                StagePrint(main ? "  Audio-Main#%d\n" : "  Audio-Ext#%d\n", number);
                File in = OpenRead(FolderPathF("ENC/ENC%d/%s.%d.enci", e, StageTypeName(type), number));
                std::string l;
                std::uint32_t t = FIRST_PTS;
                while (ReadTextLine(in.get(), l)) {
                    int size = 0;
                    // A line without a number is passed over and takes no time, so the units stay
                    // contiguous.
                    if (std::sscanf(l.c_str(), "%d", &size) != 1) continue;
                    // 2160 ticks are 24 ms, the 1152 samples of an MPEG audio frame at 48 kHz.
                    WriteUnit(out.get(), 3, t, t + 2160, static_cast<unsigned long>(size));
                    t += 2160;
                }
                break;
            }
            }
        }
    }
    StagePrint("Done.\n");
    return 0;
}

} // namespace Velmora
