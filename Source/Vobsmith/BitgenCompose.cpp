// The composition: the scheduler's pack plan of every VOB of the domain,
// sector by sector, into the VOB file of the run.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Base/DvdNumbers.h"
#include "Base/PackInfoLine.h"
#include "Base/Utf8.h"
#include "BitgenContext.h"
#include "CommandLine.h"
#include "ComposeState.h"
#include "MirelStager/MirelCall.h"
#include "Orbisant/PackAssembly.h"

namespace Vobsmith {

namespace {

namespace Packs = Orbisant::Packs;

constexpr int PAYLOAD_ROOM = 2034; // a pack minus its 14-byte header
// ParseNavi reads up to byte 559, so a shorter record must not reach it.
constexpr std::size_t NAVI_RECORD_BYTES = 560;
// Counts the bytes after the 6-byte packet header, the substream byte included. With 14 bytes of
// pack header, 6 + 980 here and 6 + 1018 for the DSI, a 2048-byte pack leaves exactly 24 bytes for
// the system header.
constexpr int PCI_LENGTH = 980;
constexpr int DSI_LENGTH = 1018;
constexpr int PACKS_PER_FLUSH = 64;
constexpr std::uint8_t SEQUENCE_END[4] = {0x00, 0x00, 0x01, 0xB7};

std::string Utf8(std::u16string_view text)
{
    return Discaro::Text::Utf16ToUtf8(text, U'?');
}

std::u16string Utf16(std::string_view text)
{
    return Discaro::Text::Utf8ToUtf16(text);
}

// Counts runs of non-blank characters. The callers need it because scanned fields default to zero
// and scanf ignores trailing words, so neither shows how many columns a line really has.
int CountWords(std::string_view line)
{
    int n = 0;
    bool in = false;
    for (char c : line) {
        const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (!blank && !in) ++n;
        in = !blank;
    }
    return n;
}

std::uint32_t Le32(const unsigned char* p)
{
    // Only the top byte needs the cast: shifted by 24 as a signed int, a value of 0x80 or more
    // would run into the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t Le16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// The slot of a stream, or -1 when the kind or number has none.
int SlotOf(int kind, int number)
{
    switch (kind) {
    case 0: return SLOT_VIDEO;
    // These four kinds share slots 1 to 8, so two main audio streams of different coding cannot
    // have the same number within a VOB. Kind 12 has its own range, 9 to 16, and can stand beside
    // a kind 11 stream of the same number. Sub-picture 3 lands in slot 20.
    case 2:
    case 3:
    case 5:
    case 11: return number >= 0 && number < 8 ? 1 + number : -1;
    case 12: return number >= 0 && number < 8 ? 9 + number : -1;
    case 6: return number >= 0 && number < 32 ? 17 + number : -1;
    case 7: return SLOT_VBI;
    case 8:
    case 10: return SLOT_NAVI;
    case 9: return SLOT_DSI;
    case 13: return SLOT_PADDING;
    default: return -1;
    }
}

// One pack line after checking. The payload counts everything behind the PES header, substream
// bytes included. Stuffing lies inside the PES header, while padding is the full size of a
// separate packet after it; ReadPackLine sets at most one of the two.
struct PackInfoLine {
    std::uint32_t scrBase = 0;
    std::uint16_t scrExt = 0;
    int kind = 0;
    int number = 0;
    int slot = 0;
    std::uint8_t streamId = 0;
    int payload = 0;
    int stuffing = 0;
    int padding = 0;
    int cell = 0;
    int sizeValue = 0;
    bool first = false;
    bool hasPts = false;
    bool hasDts = false;
    std::uint32_t pts = 0;
    std::uint32_t dts = 0;
};

// The decoded form of one navi.dat record. Times are still absolute and angle targets are still
// sector numbers; WriteNaviPack makes them relative.
struct NaviRecord {
    std::uint32_t angleMode, lbn, sPtm, ePtm, seEPtm, cEltm;
    std::uint32_t angleDest[9];
    std::uint16_t angleSize[9];
    std::uint32_t vobuEa, ref[3];
    std::uint32_t sri[42];
    std::uint16_t aSync[8];
    std::uint32_t spSync[32];
    std::uint32_t ilvuEa, nextIlvuSa;
    std::uint32_t stop[8][2];
    std::uint32_t gap[8][2];
    std::uint32_t vStart, vEnd;
    std::uint16_t smlCat, nextIlvuSize;
    std::uint8_t vobIdn, cellIdn;
};

NaviRecord ParseNavi(const unsigned char* b)
{
    // Decodes by fixed little-endian offsets, not by copying over the struct, so the struct's own
    // layout does not matter. Bytes 78 to 79 and 554 to 555 are gaps in the record and are not
    // read.
    NaviRecord r{};
    r.angleMode = Le32(b);
    r.lbn = Le32(b + 4);
    r.sPtm = Le32(b + 8);
    r.ePtm = Le32(b + 12);
    r.seEPtm = Le32(b + 16);
    r.cEltm = Le32(b + 20);
    for (int i = 0; i < 9; ++i) r.angleDest[i] = Le32(b + 24 + 4 * i);
    for (int i = 0; i < 9; ++i) r.angleSize[i] = Le16(b + 60 + 2 * i);
    r.vobuEa = Le32(b + 80);
    for (int i = 0; i < 3; ++i) r.ref[i] = Le32(b + 84 + 4 * i);
    for (int i = 0; i < 42; ++i) r.sri[i] = Le32(b + 96 + 4 * i);
    for (int i = 0; i < 8; ++i) r.aSync[i] = Le16(b + 264 + 2 * i);
    for (int i = 0; i < 32; ++i) r.spSync[i] = Le32(b + 280 + 4 * i);
    r.ilvuEa = Le32(b + 408);
    r.nextIlvuSa = Le32(b + 412);
    for (int i = 0; i < 8; ++i) {
        r.stop[i][0] = Le32(b + 416 + 8 * i);
        r.stop[i][1] = Le32(b + 420 + 8 * i);
        r.gap[i][0] = Le32(b + 480 + 8 * i);
        r.gap[i][1] = Le32(b + 484 + 8 * i);
    }
    r.vStart = Le32(b + 544);
    r.vEnd = Le32(b + 548);
    r.smlCat = Le16(b + 552);
    r.nextIlvuSize = Le16(b + 556);
    r.vobIdn = b[558];
    r.cellIdn = b[559];
    return r;
}

// Builds the output one sector at a time. InterleaveStep picks the VOB that owns the sector,
// ReadPackLine takes that VOB's next plan line, and BuildPack writes the pack at the writer's
// cursor, pulling stream bytes through FillPayload. Each VOB keeps its own file positions and
// counters in its VobState, so interleaved VOBs resume where they stopped. Failures go through
// Raise, which sets the run's error flag; the steps test it with Failed and Run leaves its loop.
class Composer {
public:
    explicit Composer(BitgenContext& context)
        : ctx_(context), log_(context.Log()), out_(context.Writer()), folder_(context.WorkFolder())
    { }
    HRESULT Run();

private:
    // Errors: the message, the run's error flag.
    void Raise(int id) { ctx_.RaiseError(id); }
    // The device error alone does not say which file met the full disk.
    void RaiseWriteFailure()
    {
        Raise(20);
        log_.SetMessageArgument(0, "%s", out_.FailedPath().c_str());
        Raise(29);
    }
    bool Failed() const { return ctx_.ErrorRaised(); }
    std::string VobPath(int vob, const char* name) const { return folder_ + "/VOB" + std::to_string(vob) + "/" + name; }

    bool ReadContents();
    bool ReadEsGlobals();
    bool SumPackCounts();
    // 0 continue, 1 end of the plan, -1 error.
    int InterleaveStep();
    bool ReadBlock();
    void SetUpVob(VobState& v);
    void CloseBlock();
    int StreamSlot(int kind, int number);

    bool ReadPackLine(VobState& v, PackInfoLine& line);
    // The next line of pack.info: one the look-ahead read, else the file's.
    bool TakePackInfoText(VobState& v, PackInfoText& text);
    // The file's next line; false at its end.
    static bool ReadPackInfoText(VobState& v, PackInfoText& text);
    void PlanSequenceEndCode(VobState& v);
    void BuildPack(VobState& v, PackInfoLine& line);

    std::size_t PesHeader(VobState& v, const PackInfoLine& line, int slot, std::uint8_t id, int dataBytes, int stuffing,
                          bool pts, bool dts, std::uint32_t ptsValue, std::uint32_t dtsValue, bool first);
    void WriteVideoPacket(VobState& v, const PackInfoLine& line);
    void WritePrivatePacket(VobState& v, const PackInfoLine& line);
    void WriteMpegAudioPack(VobState& v, const PackInfoLine& line);
    void WritePadding(VobState& v, int size);
    int WriteAuHeaderFields(StreamState& s, int size, int offset);
    void FillPayload(VobState& v, int slot, int size);
    bool ReadAu(StreamState& s, AuRecord& au);
    bool OpenNextEsFile(VobState& v, int slot, bool warn);
    bool ReadConverted(VobState& v, int slot, unsigned char* to, std::size_t count);
    void CheckEsStart(VobState& v, int slot, const unsigned char* bytes, std::size_t length, const AuRecord& au);
    void Count(VobState& v, int slot, std::size_t header, std::size_t payload);

    void WriteNaviPack(VobState& v, const PackInfoLine& line);
    bool ReadCellBlock(VobState& v, int cell);

    BitgenContext& ctx_;
    BitgenLog& log_;
    VobWriter& out_;
    std::string folder_;

    bool scramble_ = false;
    bool mpeg1_ = false;
    // Set per stream number when es.globals supplies the format. WritePrivatePacket refuses an
    // LPCM packet whose entry is still false, as the zeros in the table would pass for a real
    // format.
    bool lpcmKnown_[8] = {};
    int lpcm_[8][6] = {}; // quantization, frequency, channels, dynamic range, emphasis, mute

    WorkFile vobStruct_;
    WorkFile interleave_;
    std::uint64_t totalPacks_ = 0;
    // Owns the states of the VOBs open together. The pointer in current_ aims into this list and
    // must be reset whenever the list is cleared.
    std::vector<std::unique_ptr<VobState>> block_;
    VobState* current_ = nullptr;
    // First sector after the current run of the interleave plan. While sector_ is below it, no new
    // plan line is read.
    std::uint32_t runEnd_ = 0;
    // Number of the last plan line read, counted from 1 and used in messages.
    std::uint32_t interleaveLine_ = 0;
    // Sector being built, counted over the whole output and not per VOB. Plan lines and navigation
    // records are both checked against it.
    std::uint32_t sector_ = 0;

    // Sequence end code of the current VOBU.
    bool seInsert_ = false;
    // Index of the receiving pack among the unit's video packs, counted from 0, or -1 for no
    // receiver. The matching entry of seBytes_ says how many of the four code bytes that pack
    // takes.
    int seReceiver_[2] = {-1, -1};
    int seBytes_[2] = {0, 0};
    // Video packs met so far in the unit. WriteVideoPacket compares it with the receivers, so it
    // must advance in step with the count made by PlanSequenceEndCode.
    int seVideoPacks_ = 0;
    // Code bytes already written. It outlives a single pack, so a split code goes on at the right
    // byte.
    int seWritten_ = 0;

    // Cursor position at the start of the pack under construction, null between packs. Run uses it
    // to measure the pack and to cut off one that failed.
    unsigned char* packStart_ = nullptr;
    std::u16string statusText_;
};

int Composer::StreamSlot(int kind, int number)
{
    // Adds error reporting to SlotOf for callers to which a stream without a slot is a fault.
    // OpenNextEsFile calls SlotOf directly, because a list entry of another kind is just one to
    // pass over.
    const int slot = SlotOf(kind, number);
    if (slot >= 0) return slot;
    if (kind == 2 || kind == 3 || kind == 5 || kind == 11 || kind == 12 || kind == 6) {
        log_.SetMessageArgument(0, "%s", kind == 6 ? "Sub-picture" : "Audio");
        log_.SetMessageArgument(1, "%d", number);
        Raise(8);
    } else {
        log_.SetMessageArgument(0, "StreamNum");
        Raise(32);
    }
    return -1;
}

// contents.info ------------------------------------------------------------------

bool Composer::ReadContents()
{
    // Only the presence of the two counts and of the sector header key matters here; their values
    // are not kept. The scramble switch is the one setting that outlives the call.
    WorkFile f;
    if (!f.Open(folder_ + "/INFO/contents.info", "r", 1)) return false;
    int numPgcs = 0;
    int numEncs = 0;
    bool sectorHeader = false;
    std::u16string text;
    int lineNo = 0;
    while (f.ReadLine(text, 512)) {
        ++lineNo;
        char key[512];
        char value[512];
        // Lines with fewer than two words, such as blank ones, are passed over.
        if (std::sscanf(Utf8(text).c_str(), "%511s %511s", key, value) != 2) continue;
        const int v = std::atoi(value);
        if (std::strcmp(key, "NUM_PGCS") == 0)
            numPgcs = v;
        else if (std::strcmp(key, "NUM_ENCS") == 0)
            numEncs = v;
        else if (std::strcmp(key, "SECTOR_HEADER") == 0)
            sectorHeader = true;
        else if (std::strcmp(key, "SCRAMBLE") == 0) {
            // Compared as text because atoi would turn any word that is not a number into 0 and
            // quietly switch scrambling off.
            if (std::strcmp(value, "0") != 0 && std::strcmp(value, "1") != 0) {
                log_.SetMessageArgument(0, "contents.info");
                log_.SetMessageArgument(1, "SCRAMBLE");
                log_.SetMessageArgument(2, "Line:%d", lineNo);
                Raise(18);
                return false;
            }
            scramble_ = v == 1;
        }
    }
    // Tested after the whole file is read, so the keys may come in any order. A count of zero or
    // below is treated like a missing one, and the first gap in this order is the one reported.
    const char* missing = numEncs <= 0 ? "NUM_ENCS not assigned"
        : numPgcs <= 0                 ? "NUM_PGCS not assigned"
        : !sectorHeader                ? "SECTOR_HEADER not assigned"
                                       : nullptr;
    if (missing) {
        log_.SetMessageArgument(0, "contents.info");
        log_.SetMessageArgument(1, "%s", missing);
        log_.SetMessageArgument(2, "%s", "");
        Raise(18);
        return false;
    }
    return true;
}

// es.globals -----------------------------------------------------------------------

bool Composer::ReadEsGlobals()
{
    WorkFile f;
    std::u16string text;
    int lineNo = 0;
    bool video = false;
    // Returns false so that a check can report and leave in a single statement.
    auto bad = [&](const char* what) {
        log_.SetMessageArgument(0, "es.globals");
        log_.SetMessageArgument(1, "%s", what);
        log_.SetMessageArgument(2, "%s", "");
        Raise(18);
        return false;
    };
    // Without the file no packet could say which video buffer or LPCM
    // format it carries.
    if (!f.Open(folder_ + "/INFO/es.globals", "r", 1)) return bad("No such file");
    char where[32];
    while (f.ReadLine(text, 512)) {
        ++lineNo;
        std::snprintf(where, sizeof where, "Line:%d", lineNo);
        const std::string line = Utf8(text);
        int type = 0;
        int number = 0;
        if (std::sscanf(line.c_str(), "%d %d", &type, &number) < 1) continue;
        // The scans below stop after their last field, so only the word count catches a line with
        // too many columns.
        const int words = CountWords(line);
        if (type == 0) {
            char tv[64];
            char mpeg[64];
            if (words != 4 || std::sscanf(line.c_str(), "%d %d %63s %63s", &type, &number, tv, mpeg) != 4)
                return bad(where);
            if ((std::strcmp(tv, "NTSC") != 0 && std::strcmp(tv, "PAL") != 0) ||
                (std::strcmp(mpeg, "MPEG1") != 0 && std::strcmp(mpeg, "MPEG2") != 0))
                return bad(where);
            // Kept for PesHeader, which picks the video buffer entry by it.
            mpeg1_ = std::strcmp(mpeg, "MPEG1") == 0;
            video = true;
        } else if (type == 5) {
            int v[8];
            if (words != 8 ||
                std::sscanf(line.c_str(), "%d %d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                            &v[7]) != 8)
                return bad(where);
            if (v[1] < 0 || v[1] > 7) return bad(where);
            // Columns 3 to 8 become entries 0 to 5 of the stream's row, in the order given at the
            // field. Column 2 is the stream number and was range-checked first because it indexes
            // the table.
            for (int i = 0; i < 6; ++i) lpcm_[v[1]][i] = v[2 + i];
            lpcmKnown_[v[1]] = true;
        } else if (type == 2 || type == 3) {
            int k = 0;
            int n = 0;
            int rate = 0;
            if (words != 3 || std::sscanf(line.c_str(), "%d %d %d", &k, &n, &rate) != 3) return bad(where);
            if (n < 0 || n > 7) return bad(where);
            // The rate is checked but not stored. Type 2 takes multiples of 16 from 64 to 448, so
            // 192 passes and 200 does not; type 3 takes only the listed values.
            const bool ok = type == 2
                ? (rate >= 64 && rate <= 448 && rate % 16 == 0)
                : (rate == 188 || rate == 251 || rate == 377 || rate == 503 || rate == 755 || rate == 1510);
            if (!ok) return bad(where);
        }
    }
    if (!video) return bad("Shall has Video in VOB");
    return true;
}

bool Composer::SumPackCounts()
{
    WorkFile f;
    totalPacks_ = 0;
    // The total serves the progress display only, so a missing list is no error. The total then
    // stays 0 and Run reports progress at sector 0 alone.
    if (!f.Open(folder_ + "/packinfo.list", "r", 1)) return true;
    std::u16string text;
    int lineNo = 0;
    while (f.ReadLine(text, 512)) {
        ++lineNo;
        unsigned count = 0;
        if (std::sscanf(Utf8(text).c_str(), "%u", &count) != 1) {
            log_.SetMessageArgument(0, "packinfo.list");
            log_.SetMessageArgument(1, "Line:%d", lineNo);
            log_.SetMessageArgument(2, "%s", "");
            Raise(18);
            return false;
        }
        totalPacks_ += count;
    }
    return true;
}

// Blocks and the interleave plan -------------------------------------------------------

void Composer::CloseBlock()
{
    // A VOB that was opened but received no pack gets no status. The states must still exist while
    // the status is written, so the list is cleared afterwards, and current_ is reset because it
    // would point to a destroyed state.
    for (auto& v : block_) {
        if (v->packs > 0) WriteMuxStatus(folder_, *v);
    }
    block_.clear();
    current_ = nullptr;
}

bool Composer::ReadBlock()
{
    std::u16string text;
    // One line of the structure file is one block. False without an error flag means that the file
    // has ended, and InterleaveStep relies on this to tell that case from a reported failure.
    if (!vobStruct_.ReadLine(text, 512)) return false;
    std::vector<int> vobs;
    const std::string line = Utf8(text);
    for (std::size_t i = 0; i < line.size();) {
        // Anything but a digit separates numbers, so "1-3, 5" names the VOBs 1, 3 and 5 and not a
        // range.
        if (line[i] < '0' || line[i] > '9') {
            ++i;
            continue;
        }
        int n = 0;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
            // Further digits are consumed but no longer added, which keeps a long digit run from
            // overflowing the int.
            if (n < 100000) n = n * 10 + (line[i] - '0');
            ++i;
        }
        vobs.push_back(static_cast<short>(n));
    }
    if (vobs.size() > 10) {
        Raise(7);
        return false;
    }
    for (int n : vobs) {
        auto v = std::make_unique<VobState>();
        v->vob = n;
        // Runs before the state joins the block. SetUpVob returns nothing, so the error flag is
        // the sign of failure tested below.
        SetUpVob(*v);
        block_.push_back(std::move(v));
        if (Failed()) return false;
    }
    return true;
}

void Composer::SetUpVob(VobState& v)
{
    const int n = v.vob;
    // The result is not tested here: ReadPackLine reports a plan that is not open when the first
    // line is wanted.
    v.packInfo.Open(VobPath(n, "pack.info"), "r", 1);
    v.ahead.clear();
    v.lineCount = 0;
    // Sets the lowest SLOT_COUNT bits, one per slot; a count of 3 would give binary 111. A set bit
    // means that the slot's first packet is still to come.
    v.firstPacketBits = (std::uint64_t{1} << SLOT_COUNT) - 1;

    WorkFile aui;
    if (aui.Open(VobPath(n, "aui.list"), "r", 1)) {
        std::u16string text;
        while (aui.ReadLine(text, 512)) {
            const std::string line = Utf8(text);
            if (!line.empty() && line[0] == '#') continue;
            int kind = 0;
            int number = 0;
            char name[512];
            if (std::sscanf(line.c_str(), "%d %d %511s", &kind, &number, name) != 3) continue;
            const int slot = StreamSlot(kind, number);
            if (slot < 0) return;
            // Slots from this limit on have no entry in the stream table, so indexing it with them
            // would run past its end.
            if (slot >= STREAM_SLOTS) continue;
            v.streams[slot].auFile.Open(VobPath(n, name), "r", 1);
            // These are the main audio slots. Kind 12 falls in slots 9 to 16 and is left out, so
            // an extension does not count as another audio stream.
            if (slot >= 1 && slot <= 8) {
                v.audioKinds[slot] = kind;
                ++v.audioStreams;
            }
        }
    }
    // Navigation records use the slot's access-unit file as a plain binary file, which
    // WriteNaviPack reads record by record.
    v.streams[SLOT_NAVI].auFile.Open(VobPath(n, "BITGEN/navi.dat"), "r", 0);

    if (v.esList2.Open(VobPath(n, "es.list2"), "r", 0)) {
        std::u16string text;
        // Finds the encoder number of the first video entry, which the second way of opening the
        // highlight data needs.
        int videoEnc = -1;
        while (v.esList2.ReadLine(text, 1040)) {
            EsListEntry e;
            ParseEsListLine(text, e);
            if (e.kind == KIND_VIDEO) {
                videoEnc = e.encNo;
                break;
            }
        }
        // Catches both a list without video, where the start value -1 remains, and an entry whose
        // encoder number is not positive.
        if (videoEnc <= 0) {
            log_.SetMessageArgument(0, "VOB%d shall contain a Video Stream (%s)", n, VobPath(n, "es.list2").c_str());
            log_.SetMessageArgument(1, "%s", "");
            log_.SetMessageArgument(2, "%s", "");
            Raise(18);
            return;
        }
        HRESULT hr = v.highlight.FromEsList(v.esList2);
        // The list is asked first and the encoder's contents only if that gives no S_OK. Of the
        // final results, E_FAIL is an error; any other value but S_OK means a VOB without
        // highlights, whose navigation packs get zeros instead.
        if (hr != S_OK) hr = v.highlight.FromEncContents(folder_, n, videoEnc);
        if (hr == E_FAIL) {
            log_.SetMessageArgument(0, "can't seek file %s", "HLI.dat");
            log_.SetMessageArgument(1, "VOB %d, ENC %d", n, videoEnc);
            log_.SetMessageArgument(2, "%s", "");
            Raise(18);
            return;
        }
        v.hasHighlight = hr == S_OK;
        v.esList2.Rewind();
    }

    if (v.packInfo.IsOpen()) {
        std::u16string text;
        // The first line's clock becomes the VOB's zero point. It is subtracted from the clocks
        // and presentation times of its packs, so the first pack has a clock base of 0 wherever
        // the plan started counting.
        if (v.packInfo.ReadLine(text, 512)) {
            unsigned long base = 0;
            unsigned short ext = 0;
            std::sscanf(Utf8(text).c_str(), "%lx %hx", &base, &ext);
            v.baseScr = static_cast<std::uint32_t>(base);
            v.baseExt = ext;
        }
        // The first line was only looked at; without going back, the VOB would lose its first
        // pack.
        v.packInfo.Rewind();
    }
    char name[32];
    std::snprintf(name, sizeof name, "INFO/vob%02d.info", n);
    v.vobInfo.Open(folder_ + "/" + name, "r", 1);
    if (scramble_) v.encrypt.Open(VobPath(n, "BITGEN/encrypt.info"), "r", 1);
}

int Composer::InterleaveStep()
{
    // Still inside the current run, so the same VOB supplies this sector too.
    if (sector_ < runEnd_ && current_ != nullptr) return 0;
    std::u16string text;
    if (!interleave_.ReadLine(text, 512)) {
        CloseBlock();
        return 1;
    }
    ++interleaveLine_;
    int vob = 0;
    unsigned first = 0;
    int count = 0;
    // An unreadable line is an error of the plan, not its end: a short VOB
    // must not pass for a finished one.
    if (std::sscanf(Utf8(text).c_str(), "%d %u %d", &vob, &first, &count) != 3 || first != sector_) {
        CloseBlock();
        log_.SetMessageArgument(0, "%u", interleaveLine_);
        Raise(5);
        return -1;
    }
    // For the line "3 120 40", read at sector 120, the run ends at 160 and VOB 3 supplies sectors
    // 120 to 159.
    runEnd_ = sector_ + static_cast<std::uint32_t>(count);
    // A VOB of the open block goes on with its kept state. This is what lets several VOBs
    // alternate.
    for (auto& v : block_)
        if (v->vob == vob) {
            current_ = v.get();
            return 0;
        }
    // The VOB is not in the open block, so that block is finished and exactly one further line of
    // the structure file is tried. Blocks are read forward, so a VOB of a closed block cannot be
    // picked up again.
    CloseBlock();
    if (!ReadBlock()) {
        // ReadBlock reports its own errors; only the plain end of the structure file still needs a
        // message.
        if (!Failed()) {
            log_.SetMessageArgument(0, "%u", interleaveLine_);
            log_.SetMessageArgument(1, "%d", vob);
            Raise(6);
        }
        return -1;
    }
    for (auto& v : block_)
        if (v->vob == vob) {
            current_ = v.get();
            return 0;
        }
    log_.SetMessageArgument(0, "%u", interleaveLine_);
    log_.SetMessageArgument(1, "%d", vob);
    Raise(6);
    return -1;
}

// pack.info ------------------------------------------------------------------------------

void ScanPackInfoText(PackInfoText& t)
{
    // Stores how many fields were read and marks the text as scanned, so a line parsed during
    // look-ahead is not parsed again when its pack is built.
    t.fields =
        Discaro::Text::ScanPackInfoLine(t.Text(), &t.scr, &t.ext, &t.kind, &t.number, &t.size, &t.pts, &t.dts);
    t.scanned = true;
}

bool Composer::TakePackInfoText(VobState& v, PackInfoText& text)
{
    // Queued lines come first because the file already stands behind them. Reading the file
    // directly while the queue holds lines would change the order of the packs.
    if (!v.ahead.empty()) {
        text = std::move(v.ahead.front());
        v.ahead.pop_front();
        return true;
    }
    text = PackInfoText();
    return ReadPackInfoText(v, text);
}

bool Composer::ReadPackInfoText(VobState& v, PackInfoText& text)
{
    if (!v.packInfo.IsOpen() || !v.packInfo.ReadAnsiLine(v.line, 512)) return false;
    text.Assign(v.line);
    return true;
}

bool Composer::ReadPackLine(VobState& v, PackInfoLine& l)
{
    l = PackInfoLine();
    PackInfoText t;
    if (!TakePackInfoText(v, t)) {
        log_.SetMessageArgument(0, "pack.info");
        log_.SetMessageArgument(1, "VOB:%u Line:%u", v.vob, v.lineCount);
        Raise(10);
        return false;
    }
    // Counted when a line is consumed and not when the look-ahead reads it, so messages name the
    // line of the pack being built.
    ++v.lineCount;
    const int words = CountWords(t.Text());
    if (!t.scanned) ScanPackInfoText(t);
    const unsigned long scr = t.scr;
    const unsigned short ext = t.ext;
    const int kind = t.kind;
    const int number = t.number;
    const int size = t.size;
    const unsigned long pts = t.pts;
    const unsigned long dts = t.dts;
    l.scrBase = static_cast<std::uint32_t>(scr);
    l.scrExt = ext;
    l.kind = kind;
    l.number = number;
    l.sizeValue = size;
    auto invalid = [&](const char* name) {
        // Logs the values as they were scanned before raising the error, because the message
        // itself gives only the VOB, the line and the pack type.
        char raw[256];
        std::snprintf(raw, sizeof raw, "%d %lx %hx %d %d %d %lx %lx\n", words, scr, ext, kind, number, size, pts, dts);
        log_.SendFreeText(Utf16(raw));
        log_.SetMessageArgument(0, "%u", v.vob);
        log_.SetMessageArgument(1, "%lu", static_cast<unsigned long>(v.lineCount));
        log_.SetMessageArgument(2, "%s", name);
        Raise(3);
        return false;
    };
    switch (kind) {
    case 0:
        // Video has either no time stamps or both, hence 5 or 7 words. The private streams take 5
        // or 6, as they have no DTS.
        if ((words != 5 && words != 7) || number != 0) return invalid("Video pack");
        l.streamId = 0xE0;
        break;
    case 1:
        // The size column holds the number of packet lines that follow, so there is no slot or
        // payload to work out yet. WriteMpegAudioPack takes those lines and does it for each
        // packet.
        if (words != 5 || number < 0 || number > 7) return invalid("MPEG Audio pack");
        return true;
    case 2:
        if ((words != 5 && words != 6) || number < 0 || number >= 8) return invalid("AC3 pack");
        l.streamId = Discaro::Dvd::PRIVATE_STREAM_1;
        break;
    case 3:
        if ((words != 5 && words != 6) || number < 0 || number >= 8) return invalid("DTS pack");
        l.streamId = Discaro::Dvd::PRIVATE_STREAM_1;
        break;
    case 5:
        if ((words != 5 && words != 6) || number < 0 || number >= 8) return invalid("LPCM pack");
        l.streamId = Discaro::Dvd::PRIVATE_STREAM_1;
        break;
    case 6:
        if ((words != 5 && words != 6) || number < 0 || number >= 32) return invalid("Sub-picture pack");
        l.streamId = Discaro::Dvd::PRIVATE_STREAM_1;
        break;
    case 7:
        if ((words != 5 && words != 6) || number != 0) return invalid("VBI pack");
        l.streamId = Discaro::Dvd::PRIVATE_STREAM_1;
        break;
    case 10:
        if (words < 4) return invalid("Navi pack");
        // The number column of a navigation line is the cell that starts here, with 0 when the
        // cell goes on.
        l.cell = number;
        l.streamId = Discaro::Dvd::PRIVATE_STREAM_2;
        return true;
    case -1:
        if (words != 3) return invalid("End of pack info");
        return true;
    default: return invalid("undefined pack");
    }
    // Presence is judged by the column count, since a stamp of 0 is a valid value.
    l.hasPts = words >= 6;
    l.hasDts = words >= 7;
    l.pts = static_cast<std::uint32_t>(pts);
    l.dts = static_cast<std::uint32_t>(dts);
    l.slot = StreamSlot(kind, number);
    if (l.slot < 0) return false;
    const std::uint64_t bit = std::uint64_t{1} << l.slot;
    // Testing and clearing go together, so exactly one packet per slot is marked as first.
    // PesHeader gives that packet the buffer entry, for which the header sum below reserves 3
    // bytes.
    l.first = (v.firstPacketBits & bit) != 0;
    v.firstPacketBits &= ~bit;
    // Sizes up to 7 become stuffing inside the PES header, larger ones a separate padding packet.
    // The smallest padding is therefore 8 bytes, enough for the 6-byte header of such a packet.
    if (size <= 7)
        l.stuffing = size < 0 ? 0 : size;
    else
        l.padding = size;
    // A basic header has 9 bytes and each time stamp adds 5. A first video packet with both stamps
    // takes 9 + 10 + 3 = 22 and leaves 2012 bytes of payload; a plain one leaves 2025.
    const int header = 9 + (l.hasPts ? 5 : 0) + (l.hasDts ? 5 : 0) + (l.first ? 3 : 0) + l.stuffing;
    l.payload = PAYLOAD_ROOM - header - l.padding;
    // Only video may end up with no payload at all, because WriteVideoPacket turns such a pack
    // into pure padding.
    if (l.payload < 0 || (kind != 0 && l.payload <= 0)) {
        log_.SetMessageArgument(0, "%u", v.vob);
        log_.SetMessageArgument(1, "%lu", static_cast<unsigned long>(v.lineCount));
        Raise(4);
        return false;
    }
    return true;
}

void Composer::PlanSequenceEndCode(VobState& v)
{
    // Decides, before the unit's packs are built, which of its last video packs take the 4-byte
    // end code. Run calls this once the navigation line has been taken, so the look-ahead starts
    // with the line after it. WriteNaviPack settles later whether the plan is used.
    seReceiver_[0] = seReceiver_[1] = -1;
    seBytes_[0] = seBytes_[1] = 0;
    seVideoPacks_ = 0;
    seWritten_ = 0;
    int videoPacks = 0;
    int lastSize = 0;
    int skipLines = 0;
    // The lines up to the next navigation pack are read once: the packs
    // take them from the look-ahead, scanned, instead of reading them again.
    for (std::size_t i = 0;; ++i) {
        if (i == v.ahead.size()) {
            if (!ReadPackInfoText(v, v.ahead.emplace_back())) {
                // Takes back the empty entry added for the failed read; otherwise it would later
                // be handed out as a pack line.
                v.ahead.pop_back();
                break;
            }
        }
        PackInfoText& t = v.ahead[i];
        // These are the packet lines of an MPEG audio pack. They have other columns and must not
        // be taken for pack lines.
        if (skipLines > 0) {
            --skipLines;
            continue;
        }
        if (!t.scanned) ScanPackInfoText(t);
        if (t.fields < 3) continue;
        if (t.kind == 10 || t.kind == -1) break;
        if (t.kind == 1) skipLines = t.size > 0 ? t.size : 0;
        if (t.kind == 0) {
            ++videoPacks;
            lastSize = t.size;
        }
    }
    if (videoPacks == 0) return;
    // The last pack's size column decides, taking a 9-byte header: below 2022 at least 2025 - 2021
    // = 4 payload bytes remain, enough for the whole code.
    if (lastSize < 2022) {
        seReceiver_[0] = videoPacks - 1;
        seBytes_[0] = 4;
    } else if (lastSize <= 2024) {
        // The last pack has 3, 2 or 1 bytes left, so the code is split. A size of 2022 puts 1 byte
        // in the pack before and 3 in the last; 2024 puts 3 and 1.
        seReceiver_[0] = videoPacks - 2;
        seBytes_[0] = lastSize - 2021;
        seReceiver_[1] = videoPacks - 1;
        seBytes_[1] = 4 - (lastSize - 2021);
    } else {
        // The last pack has no payload left, so the whole code goes into the video pack before it.
        seReceiver_[0] = videoPacks - 2;
        seBytes_[0] = 4;
    }
}

// Packets ----------------------------------------------------------------------------------

void Composer::Count(VobState& v, int slot, std::size_t header, std::size_t payload)
{
    SlotStats& s = v.stats[slot];
    s.header += header;
    s.payload += payload;
    s.packets += 1;
}

std::size_t Composer::PesHeader(VobState& v, const PackInfoLine& line, int slot, std::uint8_t id, int dataBytes,
                                int stuffing, bool pts, bool dts, std::uint32_t ptsValue, std::uint32_t dtsValue,
                                bool first)
{
    (void)line;
    Packs::PesPacket p;
    p.streamId = id;
    // Stamps are written relative to the VOB's first clock, like the pack clocks; mixing both
    // bases would break their relation.
    if (pts) p.pts = ptsValue - v.baseScr;
    if (pts && dts) p.dts = dtsValue - v.baseScr;
    p.stuffing = static_cast<std::uint8_t>(stuffing);
    if (first) {
        // The slot is tested before the stream id where the id is not enough: VBI shares its id
        // with the other private streams but needs another buffer entry.
        if (slot == SLOT_VIDEO)
            p.pstd = mpeg1_ ? Packs::PStd::VideoMpeg1 : Packs::PStd::Video;
        else if (id >= 0xC0 && id <= 0xDF)
            p.pstd = Packs::PStd::MpegAudio;
        else if (slot == SLOT_VBI)
            p.pstd = Packs::PStd::Private2;
        else
            p.pstd = Packs::PStd::Private1;
    }
    // The length given to the header counts the bytes the caller will write behind it. The cursor
    // is moved past the header, so the payload must follow at once.
    const std::size_t n = Packs::WritePesHeader(out_.Cursor(), p, static_cast<std::size_t>(dataBytes));
    out_.Skip(static_cast<std::ptrdiff_t>(n));
    return n;
}

void Composer::WritePadding(VobState& v, int size)
{
    // The size covers the packet's own 6 header bytes. Zero is accepted and writes nothing, so
    // callers can pass a remainder without testing it.
    if (Failed() || size <= 0) return;
    Packs::WritePaddingPacket(out_.Cursor(), static_cast<std::size_t>(size));
    out_.Skip(size);
    Count(v, SLOT_PADDING, 6, static_cast<std::size_t>(size - 6));
}

bool Composer::ReadAu(StreamState& s, AuRecord& au)
{
    // Cleared first, so a failed read does not leave the values of an earlier unit behind.
    au = AuRecord();
    std::string line;
    if (!s.auFile.IsOpen() || !s.auFile.ReadAnsiLine(line, 512)) return false;
    int type = 0;
    unsigned long pts = 0;
    unsigned long dts = 0;
    long size = 0;
    int fifth = 0;
    int sixth = 0;
    const int got =
        Discaro::Text::ScanNumbers<"%d %lx %lx %ld %d %d">(line.c_str(), &type, &pts, &dts, &size, &fifth, &sixth);
    if (got <= 0) return false;
    au.type = static_cast<std::int16_t>(type);
    au.pts = static_cast<std::uint32_t>(pts);
    // For type 3 the decoding time is taken from the presentation time, whatever the third column
    // holds.
    au.dts = type == 3 ? au.pts : static_cast<std::uint32_t>(dts);
    au.size = size;
    au.fifth = fifth;
    au.sixth = sixth;
    // Lets FillPayload tell a sixth column holding 0 from one that is absent.
    au.fields = got;
    return true;
}

int Composer::WriteAuHeaderFields(StreamState& s, int size, int offset)
{
    // Units start inside the packet at left, left + next unit, ...; the
    // access-unit file is read ahead and put back.
    const std::int64_t left = s.leftInUnit;
    std::int64_t r = left;
    int count = 0;
    const std::int64_t at = s.auFile.Position();
    // With 500 bytes left of the current unit, room for 2000 and following units of 600 bytes,
    // units start at 500, 1100 and 1700, so the count is 3.
    while (r < size) {
        AuRecord au;
        // A file that ends early leaves the count where it is; the payload
        // fill then reports the short stream.
        if (!ReadAu(s, au) || au.size <= 0) break;
        ++count;
        r += au.size;
    }
    // FillPayload reads the same records again when it really starts those units, so the file must
    // stand where it stood before.
    s.auFile.Seek(at, WorkFile::Begin);
    out_.PutByte(static_cast<unsigned>(count));
    // The pointer names the first unit that starts in the packet, or 0 if none does. The offset
    // covers the bytes between pointer and data: with 500 bytes left and offset 1 it is 501, and a
    // unit at the very start gives 1.
    out_.PutUInt16BE(left < size ? static_cast<unsigned>(offset + left) : 0u);
    return count;
}

bool Composer::OpenNextEsFile(VobState& v, int slot, bool warn)
{
    StreamState& s = v.streams[slot];
    s.es.Close();
    if (v.esList2.IsOpen()) {
        // The list is searched from the top each time. The wanted entry is found by slot and
        // sequence number, so entries of different streams may be mixed.
        v.esList2.Rewind();
        std::u16string text;
        while (v.esList2.ReadLine(text, 1040)) {
            EsListEntry e;
            ParseEsListLine(text, e);
            if (SlotOf(e.kind, e.streamNo) != slot || e.kind == KIND_HLI || e.seq != s.nextSeq) continue;
            // Advanced before the size test, so an empty segment is used up and the search goes on
            // down the list for the next number.
            ++s.nextSeq;
            if (e.size == 0) continue;
            if (!s.es.Open(Utf8(e.path), "r", 1)) break;
            s.entry = e;
            s.es.Seek(static_cast<std::int64_t>(e.offset), WorkFile::Begin);
            const std::int64_t fileSize = s.es.Size();
            // A file shorter than its segment is just reported here. The run fails later, if a
            // read really meets the end.
            if (warn && fileSize >= 0 && static_cast<std::uint64_t>(fileSize) - e.offset < e.size) {
                char detail[160];
                std::snprintf(detail, sizeof detail, "size=%" PRId64 ", point=%" PRId64 " , required=%" PRId64,
                              fileSize, static_cast<std::int64_t>(e.offset), static_cast<std::int64_t>(e.size));
                log_.SendText(IDS_SHORT_FILE, LEVEL_MESSAGE, {e.path, Utf16(detail)});
            }
            // Both this and the consumed count add up over all segments of the stream. Their
            // difference is what remains of the current one.
            s.available += e.size;
            return true;
        }
    }
    log_.SetMessageArgument(0, "Elementary stream #%d\nFIND NEXT ES failed.", slot);
    Raise(12);
    return false;
}

// Reads count bytes of the slot's stream as DVD bytes: LPCM segments are
// converted from their WAVE samples and may run on into the next segment.
bool Composer::ReadConverted(VobState& v, int slot, unsigned char* to, std::size_t count)
{
    StreamState& s = v.streams[slot];
    const bool lpcm = s.entry.kind == KIND_LPCM;
    // Other streams are copied unchanged in one read. Such a read does not cross into the next
    // segment; FillPayload changes segments between units.
    if (!lpcm) {
        const long n = s.es.ReadBytes(to, count);
        if (n != static_cast<long>(count)) return false;
        s.consumed += count;
        return true;
    }
    const int remark = s.entry.remarkKind;
    // A 24-bit group is two sample frames: of one channel, or of two.
    const std::size_t group24 = s.entry.channels == 1 ? 6 : 12;
    // Conversion works on whole groups: 12 bytes for 24-bit stereo, 6 for mono, one sample
    // otherwise. An 8-bit sample takes 1 byte in and gives 2 out, so source and output sizes can
    // differ.
    const std::size_t in = remark == REMARK_WAV24 ? group24 : remark == REMARK_WAV16 ? 2 : 1;
    const std::size_t outUnit = remark == REMARK_WAV24    ? group24
        : remark == REMARK_WAV16 || remark == REMARK_WAV8 ? 2
                                                          : 1;
    std::size_t done = 0;
    // Bytes converted for the last call but not wanted then come first. Asking for 5 bytes of
    // 16-bit samples converts three samples, or 6 bytes, and the sixth waits here.
    while (done < count && !s.carry.empty()) {
        to[done++] = s.carry.front();
        s.carry.erase(s.carry.begin());
    }
    while (done < count) {
        unsigned char group[12];
        std::size_t got = 0;
        while (got < in) {
            // Tested inside the group, so a group may begin in one segment and end in the next.
            // The counters run in source bytes, not in converted ones.
            if (s.consumed >= s.available && !OpenNextEsFile(v, slot, false)) return false;
            const std::size_t want = std::min<std::uint64_t>(in - got, s.available - s.consumed);
            const long n = s.es.ReadBytes(group + got, want);
            if (n != static_cast<long>(want)) return false;
            got += want;
            s.consumed += want;
        }
        unsigned char conv[12];
        if (remark == REMARK_NONE) {
            conv[0] = group[0];
        } else {
            const int bits = remark == REMARK_WAV24 ? 24 : remark == REMARK_WAV16 ? 16 : 8;
            // The channel count is 1 for the 6-byte group alone; all other groups are converted
            // with 2.
            Packs::ConvertWavToDvdLpcm(group, in, conv, bits, remark == REMARK_WAV24 && group24 == 6 ? 1 : 2);
        }
        for (std::size_t i = 0; i < outUnit; ++i) {
            if (done < count)
                to[done++] = conv[i];
            else
                s.carry.push_back(conv[i]);
        }
    }
    return true;
}

void Composer::CheckEsStart(VobState& v, int slot, const unsigned char* b, std::size_t n, const AuRecord& au)
{
    // Looks at the first bytes of a unit just placed in the pack. Each test asks for enough bytes
    // first, since a unit starting near the end of a packet may show only part of its sync word
    // there.
    const StreamState& s = v.streams[slot];
    const int kind = s.entry.kind;
    const char* what = nullptr;
    const char* why = nullptr;
    char name[64];
    if (kind == KIND_VIDEO) {
        // A unit of type 0 has to open with a sequence header (B3) or a group header (B8); any
        // other type opens directly with a picture start code.
        if (au.type != 0 && n >= 4 && !(b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0)) {
            what = "Video stream";
            why = "missing Picture_start_code";
        } else if (au.type == 0 && n >= 4 && !(b[0] == 0 && b[1] == 0 && b[2] == 1 && (b[3] == 0xB3 || b[3] == 0xB8))) {
            what = "Video stream";
            why = "missing Sequence_header_code or Group_start_code";
        }
    } else if (kind == KIND_M1A || kind == KIND_AUDIO_MAIN) {
        if (n >= 1 && b[0] != 0xFF) {
            std::snprintf(name, sizeof name, "MPEG1,2 main stream [#%d]", s.entry.streamNo);
            what = name;
            why = "missing Sync-word=FF";
        }
    } else if (kind == KIND_AC3) {
        if (n >= 2 && !(b[0] == 0x0B && b[1] == 0x77)) {
            std::snprintf(name, sizeof name, "AC3 stream [#%d]", s.entry.streamNo);
            what = name;
            why = "missing Sync-word=0B77";
        } else if (n >= 5 && b[4] >= 0x40) {
            std::snprintf(name, sizeof name, "AC3 stream [#%d]", s.entry.streamNo);
            what = name;
            why = "not 48kHz";
        }
    } else if (kind == KIND_DTS) {
        if (n >= 4 && !(b[0] == 0x7F && b[1] == 0xFE && b[2] == 0x80 && b[3] == 0x01)) {
            std::snprintf(name, sizeof name, "dts stream [#%d]", s.entry.streamNo);
            what = name;
            why = "missing Sync-word=7FFE8001";
        }
    } else if (kind == KIND_AUDIO_EXT) {
        // The 12-bit sync 7FF fills the first byte and the upper half of the second; the lower
        // half may hold anything.
        if (n >= 2 && !(b[0] == 0x7F && b[1] >= 0xF0)) {
            std::snprintf(name, sizeof name, "MPEG2 ext stream [#%d]", s.entry.streamNo);
            what = name;
            why = "missing Sync-word=7FF";
        }
    }
    if (what == nullptr) return;
    log_.SetMessageArgument(0, "%s", what);
    log_.SetMessageArgument(1, "%s", why);
    log_.SetMessageArgument(2, "at DTS %08x Pack %d VOB %d\n%s\nES file=%s", au.pts, static_cast<int>(v.packs), v.vob,
                            folder_.c_str(), Utf8(s.entry.path).c_str());
    Raise(18);
}

void Composer::FillPayload(VobState& v, int slot, int size)
{
    // Copies bytes until the packet is full, starting units as needed. What remains of a unit
    // stays in leftInUnit for the stream's next packet: a 3000-byte unit in a payload of 2012
    // leaves 988.
    StreamState& s = v.streams[slot];
    while (size > 0 && !Failed()) {
        bool started = false;
        AuRecord au;
        if (s.leftInUnit <= 0) {
            // Padding behind the previous unit is skipped only now that another unit is wanted. It
            // must count as consumed before the segment test below, or the segment would not
            // appear used up.
            if (s.trailingSkip > 0 && s.es.IsOpen()) {
                s.es.Seek(s.trailingSkip, WorkFile::Current);
                s.consumed += s.trailingSkip;
                s.trailingSkip = 0;
            }
            if (s.consumed == s.available && !OpenNextEsFile(v, slot, true)) return;
            // An access-unit file that ends before the scheduled payload is a
            // short stream, not units of size 0 to count for ever.
            if (!ReadAu(s, au) || au.size <= 0) {
                log_.SetMessageArgument(0, "Elementary stream #%d", slot);
                log_.SetMessageArgument(1, "VOB:%d Line:%u", v.vob, v.lineCount);
                Raise(10);
                return;
            }
            if (s.entry.kind == KIND_AC3) {
                // Each AC3 unit has this many bytes in front of it in the file. They are skipped
                // and are not part of the unit's size, so they do not reach the output.
                s.leadingSkip = static_cast<std::uint32_t>(s.entry.unitExtra);
            } else if (s.entry.kind == KIND_DTS && s.entry.padding > 0) {
                // Noted now but skipped when the following unit starts, as these bytes lie behind
                // this unit's data.
                s.trailingSkip = static_cast<std::uint32_t>(s.entry.padding);
            } else if (s.entry.kind == KIND_VIDEO) {
                // A unit flagged in the sixth column loses 4 bytes if the segment cannot supply
                // its full size. With 5000 listed and 4996 left, 4996 are read instead of running
                // past the segment's end.
                if (au.type != 0 && au.fields == 6 && au.sixth != 0 && au.size > 4 &&
                    s.available - s.consumed < static_cast<std::uint64_t>(au.size))
                    au.size -= 4;
            }
            s.leftInUnit = au.size;
            if (s.leadingSkip > 0 && s.es.IsOpen()) {
                s.es.Seek(s.leadingSkip, WorkFile::Current);
                s.consumed += s.leadingSkip;
                s.leadingSkip = 0;
            }
            started = true;
        }
        const int n = static_cast<int>(std::min<std::int64_t>(size, s.leftInUnit));
        // The bytes are read straight into the pack buffer. The cursor moves only after the read
        // and the check, so the check sees the unit's first bytes in place.
        unsigned char* at = out_.Cursor();
        if (!ReadConverted(v, slot, at, static_cast<std::size_t>(n))) {
            log_.SetMessageArgument(0, "Elementary stream #%d", slot);
            log_.SetMessageArgument(1, "VOB:%d Line:%u", v.vob, v.lineCount);
            Raise(10);
            return;
        }
        if (started) CheckEsStart(v, slot, at, static_cast<std::size_t>(n), au);
        out_.Skip(n);
        s.leftInUnit -= n;
        size -= n;
    }
}

void Composer::WriteVideoPacket(VobState& v, const PackInfoLine& l)
{
    if (Failed()) return;
    // Every video pack of the unit counts, also one without room for video,
    // so that the receivers of the end code stay where the plan put them.
    int code = 0;
    if (seInsert_) {
        for (int i = 0; i < 2; ++i)
            if (seReceiver_[i] == seVideoPacks_) code += seBytes_[i];
        ++seVideoPacks_;
    }
    if (l.payload < 1) {
        // The padding fills all the room behind the pack header, so the pack keeps its full size
        // without a PES header for video.
        WritePadding(v, PAYLOAD_ROOM);
        return;
    }
    const std::size_t header =
        PesHeader(v, l, SLOT_VIDEO, 0xE0, l.payload, l.stuffing, l.hasPts, l.hasDts, l.pts, l.dts, l.first);
    // The plan assumed a header without time stamps. A longer header may leave less room, and
    // without this limit the video size below would become negative.
    if (code > l.payload) code = l.payload;
    // The header already states the full payload, so the video gives up exactly as many bytes as
    // the code takes.
    FillPayload(v, SLOT_VIDEO, l.payload - code);
    // The index goes on from the pack before. In a split of 1 and 3 bytes, the first pack ends
    // with 00 and the second with 00 01 B7.
    for (int i = 0; i < code && seWritten_ < 4; ++i) out_.PutByte(SEQUENCE_END[seWritten_++]);
    Count(v, SLOT_VIDEO, header, static_cast<std::size_t>(l.payload));
    if (l.padding > 0) WritePadding(v, l.padding);
}

void Composer::WritePrivatePacket(VobState& v, const PackInfoLine& l)
{
    if (Failed()) return;
    // The stream number is added to a base for each coding, so AC3 stream 2 becomes 0x82 and
    // sub-picture 3 becomes 0x23. Of the bytes ahead of the data, one is this id, three are the
    // unit count and pointer of audio, and LPCM has three more for its format.
    const int n = l.number;
    std::uint8_t sub = 0;
    int subBytes = 1;
    const char* name = nullptr;
    const char* auName = nullptr;
    switch (l.kind) {
    case 2:
        sub = static_cast<std::uint8_t>(0x80 + n);
        subBytes = 4;
        name = "AC3";
        auName = "AUI file for AC3 %d";
        break;
    case 3:
        sub = static_cast<std::uint8_t>(0x88 + n);
        subBytes = 4;
        name = "DTS";
        auName = "AUI file for DTS %d";
        break;
    case 5:
        sub = static_cast<std::uint8_t>(0xA0 + n);
        subBytes = 7;
        name = "LPCM";
        auName = "AUI file for LPCM %d";
        break;
    case 6:
        sub = static_cast<std::uint8_t>(0x20 + n);
        name = "Sub-picture";
        break;
    default:
        sub = 0x48;
        name = "VBI";
        break;
    }
    StreamState& s = v.streams[l.slot];
    // Tested up front for audio alone, because the unit fields written into its header need the
    // file before any payload is copied.
    if (auName != nullptr && !s.auFile.IsOpen()) {
        log_.SetMessageArgument(0, auName, n);
        log_.SetMessageArgument(1, "VOB:%d Line:%u", v.vob, v.lineCount);
        Raise(12);
        return;
    }
    // Without this test the size left for the stream data could fall below zero.
    if (l.payload < subBytes) {
        log_.SetMessageArgument(0, "%s", name);
        log_.SetMessageArgument(1, "VOB:%d Line:%u", v.vob, v.lineCount);
        Raise(13);
        return;
    }
    const std::size_t header =
        PesHeader(v, l, l.slot, Discaro::Dvd::PRIVATE_STREAM_1, l.payload, l.stuffing, l.hasPts, l.hasDts, l.pts, l.dts, l.first);
    out_.PutByte(sub);
    if (l.kind == 2 || l.kind == 3) {
        // The pointer counts from its own last byte, so data right behind it is at 1. For LPCM,
        // three format bytes lie between, which makes it 4.
        WriteAuHeaderFields(s, l.payload - 4, 1);
    } else if (l.kind == 5) {
        if (!lpcmKnown_[n]) {
            log_.SetMessageArgument(0, "es.globals");
            log_.SetMessageArgument(1, "LPCM %d has no attributes", n);
            log_.SetMessageArgument(2, "%s", "");
            Raise(18);
            return;
        }
        const int frames = WriteAuHeaderFields(s, l.payload - 7, 4);
        int& frame = v.lpcmFrame[n];
        const int* a = lpcm_[n];
        // Emphasis goes to bit 7, mute to bit 6 and the number of the first frame starting here to
        // the low bits. If no frame starts in the packet, 31 stands in place of a number.
        out_.PutByte(static_cast<unsigned>((a[4] << 7) | (a[5] << 6) | (frames > 0 ? frame : 31)));
        // Quantization fills the top two bits, frequency the next ones and channels the low bits:
        // 1, 0 and 1 give 0x41.
        out_.PutByte(static_cast<unsigned>((a[0] << 6) | (a[1] << 4) | a[2]));
        out_.PutByte(static_cast<unsigned>(a[3]));
        // Advanced after its use above, so the packet carries the number of its first new frame.
        // Numbers run from 0 to 19: frame 18 with 3 units started makes the next 21 - 20 = 1.
        frame += frames;
        while (frame >= 20) frame -= 20;
    }
    FillPayload(v, l.slot, l.payload - subBytes);
    Count(v, l.slot, header + static_cast<std::size_t>(subBytes), static_cast<std::size_t>(l.payload - subBytes));
    if (l.padding > 0) WritePadding(v, l.padding);
}

void Composer::WriteMpegAudioPack(VobState& v, const PackInfoLine& l)
{
    struct Packet {
        int kind;
        int stuffing;
        int payload;
        bool hasPts;
        std::uint32_t pts;
        int slot;
        bool first;
    };
    // All packets are read and measured before any is written, because leftover room may still
    // have to go into the header of the last one.
    std::vector<Packet> packets;
    int used = 0;
    for (int i = 0; i < l.sizeValue; ++i) {
        PackInfoText t;
        if (!TakePackInfoText(v, t)) {
            log_.SetMessageArgument(0, "pack.info");
            log_.SetMessageArgument(1, "VOB:%u Line:%u", v.vob, v.lineCount);
            Raise(10);
            return;
        }
        ++v.lineCount;
        const char* const line = t.Text();
        const int words = CountWords(line);
        int kind = 0;
        short stuffing = 0;
        short payload = 0;
        unsigned long pts = 0;
        // The columns are kind, stuffing, payload and an optional PTS. As in ReadPackLine, the
        // word count tells whether the stamp is there.
        std::sscanf(line, "%d %hd %hd %lx", &kind, &stuffing, &payload, &pts);
        // A PES header holds at most 32 stuffing bytes.
        if ((kind != 11 && kind != 12) || (words != 3 && words != 4) || stuffing < 0 || stuffing > 32 || payload <= 0) {
            log_.SetMessageArgument(0, "%u", v.vob);
            log_.SetMessageArgument(1, "%lu", static_cast<unsigned long>(v.lineCount));
            log_.SetMessageArgument(2, "MPEG Audio packet");
            Raise(3);
            return;
        }
        Packet p{kind, stuffing, payload, words == 4, static_cast<std::uint32_t>(pts), 0, false};
        // Main and extension packets share the number of the pack line but get separate slots, so
        // each has its own data position and its own first packet.
        p.slot = StreamSlot(kind, l.number);
        if (p.slot < 0) return;
        const std::uint64_t bit = std::uint64_t{1} << p.slot;
        p.first = (v.firstPacketBits & bit) != 0;
        v.firstPacketBits &= ~bit;
        // Must match what PesHeader writes. Packets of 1000 bytes, one with a PTS and one without,
        // take 1014 + 1009 = 2023 and leave 11 bytes for padding.
        used += 9 + p.payload + p.stuffing + (p.hasPts ? 5 : 0) + (p.first ? 3 : 0);
        packets.push_back(p);
    }
    int padding = PAYLOAD_ROOM - used;
    // A padding packet needs 6 bytes: less room goes into the last header.
    if (padding > 0 && padding < 6 && !packets.empty() && packets.back().stuffing + padding <= 32) {
        packets.back().stuffing += padding;
        padding = 0;
    }
    // Either the packets exceed the pack, or 1 to 5 bytes remain that neither a padding packet nor
    // the last header can take.
    if (padding < 0 || (padding > 0 && padding < 6)) {
        log_.SetMessageArgument(0, "%u", v.vob);
        log_.SetMessageArgument(1, "%lu", static_cast<unsigned long>(v.lineCount));
        Raise(4);
        return;
    }
    for (const Packet& p : packets) {
        if (Failed()) return;
        const std::uint8_t id = static_cast<std::uint8_t>((p.kind == 11 ? 0xC0 : 0xD0) + l.number);
        const std::size_t header =
            PesHeader(v, l, p.slot, id, p.payload, p.stuffing, p.hasPts, false, p.pts, 0, p.first);
        FillPayload(v, p.slot, p.payload);
        Count(v, p.slot, header, static_cast<std::size_t>(p.payload));
    }
    WritePadding(v, padding);
}

// Navigation pack --------------------------------------------------------------------------

bool Composer::ReadCellBlock(VobState& v, int cell)
{
    // Takes the next 43 lines of the VOB's info file: one passed over, the mask, and 41 ISRC
    // entries. The file is read forward without looking for the cell number, so the cells must
    // come in the order in which it lists them.
    v.cell = cell;
    log_.SetMessageArgument(0, "%s%02d.info", "vob", v.vob);
    std::u16string text;
    auto eof = [&]() {
        log_.SetMessageArgument(1, "VOB:%d Cell:%d", v.vob, cell);
        Raise(10);
        return false;
    };
    // The second read overwrites the first, so the mask comes from the block's second line.
    if (!v.vobInfo.IsOpen() || !v.vobInfo.ReadLine(text, 512) || !v.vobInfo.ReadLine(text, 512)) return eof();
    unsigned mask = 0;
    if (std::sscanf(Utf8(text).c_str(), "%x", &mask) != 1) return eof();
    v.uopMask = mask;
    // Entries 0 to 8 go into every navigation pack. Entries 9 to 40 form four groups of eight, of
    // which a pack carries one.
    for (int i = 0; i < 41; ++i) {
        if (!v.vobInfo.ReadLine(text, 512)) return eof();
        const std::string line = Utf8(text);
        int number = 0;
        // Clears what the previous cell left. An entry marked 0 stays all zero, which is also how
        // empty groups are recognised below.
        std::memset(v.isrc[i], 0, 10);
        if (std::sscanf(line.c_str(), "%d", &number) != 1 || number == 0) continue;
        char word[512] = "";
        if (std::sscanf(line.c_str(), "%d %511s", &number, word) != 2 || number != 1 || std::strlen(word) != 12) {
            log_.SetMessageArgument(0, "%s#.dat", "cell");
            log_.SetMessageArgument(1, "RECI:ISRC%d VOB:%d Cell:%d", i, v.vob, cell);
            log_.SetMessageArgument(2, "%s", "");
            Raise(18);
            return false;
        }
        std::uint8_t codes[13];
        // Digits become their value and letters their character code less 48, so A gives 17 and Z
        // gives 42.
        for (int c = 0; c < 12; ++c) {
            const char ch = word[c];
            if (ch >= '0' && ch <= '9')
                codes[c] = static_cast<std::uint8_t>(ch - '0');
            else if (ch >= 'A' && ch <= 'Z')
                codes[c] = static_cast<std::uint8_t>(ch - 48);
            else {
                log_.SetMessageArgument(0, "%c", ch);
                Raise(31);
                return false;
            }
        }
        // Seven characters remain for four bytes of two digits each, so the last half byte needs a
        // filler.
        codes[12] = 0;
        // The first byte marks the entry as present and the next five hold one code each. The rest
        // is packed in pairs: the final characters 9800123 become 98 00 12 30.
        v.isrc[i][0] = 0x80;
        for (int c = 0; c < 5; ++c) v.isrc[i][1 + c] = codes[c];
        for (int b = 0; b < 4; ++b)
            v.isrc[i][6 + b] = static_cast<std::uint8_t>((codes[5 + 2 * b] << 4) | codes[6 + 2 * b]);
    }
    v.groups.clear();
    // Keeps only groups with at least one byte set, so no pack is spent on an empty group. Group
    // 1, for example, covers entries 17 to 24.
    for (int g = 0; g < 4; ++g) {
        bool any = false;
        for (int e = 9 + 8 * g; e < 17 + 8 * g; ++e)
            for (int b = 0; b < 10; ++b) any = any || v.isrc[e][b] != 0;
        if (any) v.groups.push_back(g);
    }
    // Each cell starts again with its first used group; an old index could lie past the end of the
    // new list.
    v.rotation = 0;
    return true;
}

void Composer::WriteNaviPack(VobState& v, const PackInfoLine& l)
{
    // The system header is told how many of the VOB's main audio streams are MPEG audio; other
    // codings are not counted.
    int audioBound = 0;
    for (int s = 1; s <= v.audioStreams && s <= 8; ++s)
        if (v.audioKinds[s] == 11 || v.audioKinds[s] == 12) ++audioBound;
    out_.Skip(static_cast<std::ptrdiff_t>(Packs::WriteSystemHeader(out_.Cursor(), audioBound)));
    ++v.systemHeaders;
    WorkFile& navi = v.streams[SLOT_NAVI].auFile;
    if (!navi.IsOpen()) {
        log_.SetMessageArgument(0, "Navi data");
        log_.SetMessageArgument(1, "VOB:%d Line:%u", v.vob, v.lineCount);
        Raise(12);
        return;
    }
    unsigned char raw[NAVI_RECORD_BYTES];
    // Records are taken strictly in order, one for each navigation pack. The sector comparison
    // below shows whether the records and the plan have drifted apart.
    if (navi.ReadBytes(raw, sizeof raw) != static_cast<long>(sizeof raw)) {
        log_.SetMessageArgument(0, "Navi pack data");
        log_.SetMessageArgument(1, "VOB:%d Line:%u", v.vob, v.lineCount);
        Raise(10);
        return;
    }
    NaviRecord r = ParseNavi(raw);
    const std::uint32_t base = v.baseScr;
    // The unit gets an end code if its end time lies after the start and not beyond the end of the
    // unit. Only then is that time made relative; otherwise it is written as read, so a 0 stays 0
    // instead of wrapping round.
    if (r.sPtm < r.seEPtm && r.seEPtm <= r.ePtm) {
        seInsert_ = true;
        r.seEPtm -= base;
    } else {
        seInsert_ = false;
    }
    r.sPtm -= base;
    r.ePtm -= base;
    r.vStart -= base;
    r.vEnd -= base;
    for (int a = 0; a < 8; ++a)
        for (int k = 0; k < 2; ++k)
            if (r.gap[a][k] != 0) r.stop[a][k] -= base;

    // PCI.
    out_.Skip(static_cast<std::ptrdiff_t>(Packs::WriteShortPesHeader(out_.Cursor(), Discaro::Dvd::PRIVATE_STREAM_2, PCI_LENGTH)));
    out_.PutByte(0x00);
    // The record was prepared for a fixed sector, and its addresses count from there, so a pack at
    // any other place cannot use it.
    if (r.lbn != sector_) {
        Raise(15);
        return;
    }
    // Cell 0 means that the previous cell goes on, so its mask, ISRC entries and rotation stay in
    // use.
    if (l.cell != 0 && !ReadCellBlock(v, l.cell)) return;
    out_.PutUInt32BE(r.lbn);
    out_.PutUInt16BE(0);
    out_.PutUInt16BE(0);
    out_.PutUInt32BE(v.uopMask);
    out_.PutUInt32BE(r.sPtm);
    out_.PutUInt32BE(r.ePtm);
    out_.PutUInt32BE(r.seEPtm);
    out_.PutUInt32BE(r.cEltm);
    for (int i = 0; i < 32; ++i) out_.PutByte(0);
    const std::uint32_t lbn = r.lbn;
    // Filled for angle mode 5 only. Targets become distances with the top bit set for backward:
    // from sector 1000, target 1500 gives 500 and target 400 gives 600 with the top bit,
    // 0x80000258. The value 0x7FFFFFFF passes unchanged.
    for (std::uint32_t t : r.angleDest) {
        std::uint32_t a = 0;
        if (r.angleMode != 5 || t == 0)
            a = 0;
        else if (t == 0x7FFFFFFF)
            a = 0x7FFFFFFF;
        else if (t > lbn)
            a = t - lbn;
        else
            a = (lbn - t) | 0x80000000u;
        out_.PutUInt32BE(a);
    }
    unsigned char* hli = out_.Cursor();
    if (v.hasHighlight) {
        // Each navigation pack uses up 694 bytes of the highlight data, read directly into the
        // pack.
        if (v.highlight.ReadBytes(hli, 694) != 694) {
            log_.SetMessageArgument(0, "Highlight data for VOB%d", v.vob);
            log_.SetMessageArgument(1, "%s", "");
            Raise(10);
            return;
        }
        // Nonzero low bits mean that the block holds highlight times. The three at bytes 2, 6 and
        // 10 are big-endian and absolute, so they are rebased in place; all ones is a marker and
        // not a time, so it is kept.
        if ((hli[1] & 0x03) >= 1) {
            for (int at : {2, 6, 10}) {
                std::uint32_t t =
                    (std::uint32_t{hli[at]} << 24) | (hli[at + 1] << 16) | (hli[at + 2] << 8) | hli[at + 3];
                if (t == 0xFFFFFFFF) continue;
                t -= base;
                hli[at] = static_cast<unsigned char>(t >> 24);
                hli[at + 1] = static_cast<unsigned char>(t >> 16);
                hli[at + 2] = static_cast<unsigned char>(t >> 8);
                hli[at + 3] = static_cast<unsigned char>(t);
            }
        }
    } else {
        std::memset(hli, 0, 694);
    }
    out_.Skip(694);
    for (int e = 0; e < 9; ++e) out_.PutBytes(v.isrc[e], 10);
    // Packs of a cell take turns with the used groups: with groups 0 and 2 they carry 0, 2, 0 and
    // so on. With none in use, group 0 is written, which is all zero.
    const int g = v.groups.empty() ? 0 : v.groups[v.rotation];
    for (int e = 9 + 8 * g; e < 17 + 8 * g; ++e) out_.PutBytes(v.isrc[e], 10);
    // One bit tells which group was sent: group 2 gives 4, and 0 means none.
    out_.PutByte(v.groups.empty() ? 0u : (1u << g));
    // Brings the data behind the packet header to exactly PCI_LENGTH: 962 bytes so far plus 18
    // make 980.
    for (int i = 0; i < 18; ++i) out_.PutByte(0);
    if (!v.groups.empty()) v.rotation = (v.rotation + 1) % v.groups.size();
    // The 7 header bytes are the 6 of the packet header and the substream byte, which is why the
    // payload is one less than the length.
    Count(v, SLOT_NAVI, 7, PCI_LENGTH - 1);

    // DSI.
    out_.Skip(static_cast<std::ptrdiff_t>(Packs::WriteShortPesHeader(out_.Cursor(), Discaro::Dvd::PRIVATE_STREAM_2, DSI_LENGTH)));
    out_.PutByte(0x01);
    // The clock comes from the plan line and not from the navigation record, and it is rebased
    // just as in the pack header.
    out_.PutUInt32BE(l.scrBase - base);
    out_.PutUInt32BE(r.lbn);
    out_.PutUInt32BE(r.vobuEa);
    for (std::uint32_t e : r.ref) out_.PutUInt32BE(e);
    out_.PutUInt16BE(r.vobIdn);
    // Reserved in the format: only a recordable disc gets the adapted mark.
    out_.PutByte(ctx_.AdaptedDisc() ? 1u : 0u);
    out_.PutByte(r.cellIdn);
    out_.PutUInt32BE(r.cEltm);
    out_.PutUInt16BE(r.smlCat);
    out_.PutUInt32BE(r.ilvuEa);
    out_.PutUInt32BE(r.nextIlvuSa);
    out_.PutUInt16BE(r.nextIlvuSize);
    out_.PutUInt32BE(r.vStart);
    out_.PutUInt32BE(r.vEnd);
    // All eight stop pairs come first and then all eight gap pairs, unlike the alternating loop
    // that read them.
    for (auto& s : r.stop) {
        out_.PutUInt32BE(s[0]);
        out_.PutUInt32BE(s[1]);
    }
    for (auto& gp : r.gap) {
        out_.PutUInt32BE(gp[0]);
        out_.PutUInt32BE(gp[1]);
    }
    // The counterpart for angle mode 6, so at most one of the two tables is filled. The marker is
    // all ones here and is written as 0x7FFFFFFF. A target equal to this sector gives 0, where the
    // other table sets the top bit.
    for (int i = 0; i < 9; ++i) {
        const std::uint32_t t = r.angleDest[i];
        std::uint32_t a = 0;
        if (r.angleMode != 6 || t == 0)
            a = 0;
        else if (t == 0xFFFFFFFF)
            a = 0x7FFFFFFF;
        else if (t >= lbn)
            a = t - lbn;
        else
            a = (lbn - t) | 0x80000000u;
        out_.PutUInt32BE(a);
        out_.PutUInt16BE(r.angleSize[i]);
    }
    for (std::uint32_t e : r.sri) out_.PutUInt32BE(e);
    for (std::uint16_t e : r.aSync) out_.PutUInt16BE(e);
    for (std::uint32_t e : r.spSync) out_.PutUInt32BE(e);
    // Fills the packet: the fields above take 547 bytes, and 547 + 471 is DSI_LENGTH. A field
    // added above must shorten this by its size.
    std::memset(out_.Cursor(), 0, 471);
    out_.Skip(471);
    Count(v, SLOT_DSI, 7, DSI_LENGTH - 1);
}

// One pack ---------------------------------------------------------------------------------

void Composer::BuildPack(VobState& v, PackInfoLine& l)
{
    // The clock base is written relative to the VOB's first line, while the extension is passed on
    // as planned.
    out_.Skip(static_cast<std::ptrdiff_t>(Packs::WritePackHeader(out_.Cursor(), l.scrBase - v.baseScr, l.scrExt)));
    ++v.packs;
    // Each writer has to fill the 2034 bytes behind the header exactly. A kind without a writer
    // leaves the header alone, and Run rejects that pack by its size.
    switch (l.kind) {
    case 0: WriteVideoPacket(v, l); break;
    case 1: WriteMpegAudioPack(v, l); break;
    case 2:
    case 3:
    case 5:
    case 6:
    case 7: WritePrivatePacket(v, l); break;
    case 10: WriteNaviPack(v, l); break;
    default: break;
    }
}

HRESULT Composer::Run()
{
    // Settings and plans are read before the output is opened, so a fault in them is found before
    // anything is written.
    if (!ReadContents() || !ReadEsGlobals()) return E_FAIL;
    if (!vobStruct_.Open(folder_ + "/vob_struct.info", "r", 1)) return E_FAIL;
    if (!interleave_.Open(folder_ + "/interleave.info", "r", 1)) return E_FAIL;
    if (!SumPackCounts()) return E_FAIL;
    if (!out_.Open()) return E_FAIL;

    bool stop = false;
    int percent = 0;
    double thresholdSum = 0;
    std::uint64_t threshold = 0;
    int lastCell = 0;
    int sinceFlush = 0;
    for (sector_ = 0;; ++sector_) {
        const int step = InterleaveStep();
        // Both the end of the plan and an error leave the loop here; the error flag tells them
        // apart at the end.
        if (step != 0) break;
        // A stop asked for during the progress report takes effect here, after the pack of that
        // sector was completed.
        if (stop) break;
        VobState& v = *current_;
        PackInfoLine line;
        if (!ReadPackLine(v, line)) break;
        if (line.kind == 10) {
            // Continuing units have cell 0, so the last real number is kept for the status text.
            if (line.cell != 0) lastCell = line.cell;
            char text[64];
            std::snprintf(text, sizeof text, "VOB:%d Cell:%d ", v.vob, lastCell);
            statusText_ = Utf16(text);
            // Has to run before the packs of the unit are built, and after this line was taken, or
            // the look-ahead would end at the line itself.
            PlanSequenceEndCode(v);
        } else if (line.cell != 0) {
            lastCell = line.cell;
        }
        // The step is a hundredth of the total, summed as a fraction so that rounding does not
        // pile up: 250 packs give reports at sectors 0, 2, 5 and 7.
        if (sector_ == threshold) {
            // If the plan holds more packs than the list promised, the display stays at 100
            // percent.
            if (percent > 99) percent = 99;
            char pct[16];
            std::snprintf(pct, sizeof pct, "%d%%", percent + 1);
            ctx_.ReportStatus(statusText_ + Utf16(pct));
            if (ctx_.ReportProgress(percent + 1, percent) != S_OK) stop = true;
            ++percent;
            thresholdSum += static_cast<double>(totalPacks_) / 100.0;
            threshold = static_cast<std::uint64_t>(thresholdSum);
        }
        packStart_ = out_.Cursor();
        BuildPack(v, line);
        if (Failed()) break;
        const std::ptrdiff_t bytes = out_.Cursor() - packStart_;
        // Everything in the output is addressed by sector, so a pack one byte too long or short
        // would displace all that follow. The error raised here also has the pack cut off below.
        if (bytes != Discaro::Dvd::PACK_SIZE) {
            log_.SetMessageArgument(0, "Sector:%u VOB:%u Line:%u", sector_, v.vob, v.lineCount);
            Raise(11);
            break;
        }
        out_.CountPackBytes(static_cast<unsigned>(bytes));
        // The pack is complete, so a later error must not cut it off.
        packStart_ = nullptr;
        if (++sinceFlush == PACKS_PER_FLUSH) {
            sinceFlush = 0;
            if (!out_.Flush()) {
                RaiseWriteFailure();
                break;
            }
        }
    }
    // What was built stays: a failed pack is cut off, whole ones are written.
    if (packStart_ != nullptr && Failed()) out_.SetCursor(packStart_);
    // The writes handed on are waited for: a failed one fails the VOB.
    const bool written = out_.Flush() && out_.Finish();
    // A failure already reported is the real cause and is not covered by a second message.
    if (!written && !Failed()) RaiseWriteFailure();
    // Writes the status of the VOBs still open when the loop was left early. After a normal end
    // the list is already empty and this does nothing.
    CloseBlock();
    out_.Close();
    // A stop by the user outranks any error in the result, and the calling object, if there is
    // one, is told as well.
    if (stop) {
        if (ctx_.Call() != nullptr) ctx_.Call()->set_Stop(VARIANT_TRUE);
        return BITGEN_E_STOPPED;
    }
    return Failed() ? E_FAIL : S_OK;
}

} // namespace

HRESULT BitgenCompose(BitgenContext& context)
{
    // A new Composer for each call, so no counters, open files or plans carry over from an earlier
    // run.
    Composer composer(context);
    return composer.Run();
}

} // namespace Vobsmith
