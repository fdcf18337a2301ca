// Stage sch: every VOB of the build multiplexed backwards in time, one pack
// per step, from the reversed access-unit lists into pack.info.RR, with the
// VOB's log in MUX/mux.log and its pack count in packinfo.list.RR.
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ClockAndJumps.h"
#include "SchedulerInternal.h"
#include "VobMessageRouter.h"
#include "VobStageRunner.h"
#include "WorkFiles.h"

namespace Velmora {

using namespace Sched;

namespace {

// Parses the reversed VOB structure and schedules each VOB from its end towards its start. sch
// reads an entry and calls ScheduleVob, which opens the streams named in imux.list and then
// repeats one cycle: choose a stream, build a pack, load more units. The streams, the SCR, the log
// and the output file live in the State returned by S(), so one VOB must be closed before the next
// is opened. The startup delay of one entry becomes the wait of the next, which ties the VOBs
// together in reading order. Failures throw from SchFail.
constexpr const char* kVersion = "22.3";
constexpr const char* kDate = "Nov.4,2002";
constexpr int kMaxCells = 255;
// The stop query can be a round trip into the client's process, which on
// a busy machine costs as much as the work on the packs between two
// queries. Half a megabyte of the VOB (well under a millisecond of work)
// after the first; the gap then doubles up to 8 MB, a few milliseconds.
constexpr unsigned long kStopQueryPacks = 256;
constexpr unsigned long kStopQueryPacksMost = 4096;

// What a scheduled VOB hands back to sch: packs goes to packinfo.list.RR, and startupDelay may
// become the next entry's wait.
struct VobRecord {
    int vob = 0;
    unsigned long packs = 0;
    std::int32_t startupDelay = 0;
};

// The stage's failure: reported, and the stage ends even without an object
// to report to.
[[noreturn]] __attribute__((format(printf, 1, 2))) void SchFail(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    // Text beyond 1023 characters is cut off.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Passed through "%s" so that a percent sign in the finished text, from a path for example, is
    // not read as a format.
    StageFail("%s", text);
    throw Discaro::Com::ReportedFailure(STAGE_E_REPORTED);
}

// The returned file is never null, since a failed open throws; callers use it without a check.
File OpenOrQuit(const std::string& path, const char* mode)
{
    File f = TryOpen(path, mode);
    if (!f) SchFail("can't open %s.\n", path.c_str());
    return f;
}

// Also ends the runs that only print help or the stream table, so those finish as a failure as
// well.
[[noreturn]] void Quit()
{
    SchFail("quit %08x", static_cast<unsigned>(-1));
}

void Usage(const char* name)
{
    StagePrint("\n");
    StagePrint("%s: DVD-VOBS scheduling software [vers.%s,%s]     \n", name, kVersion, kDate);
    StagePrint("usage: %s [options]                               \n", name);
    StagePrint("[options]                                         \n");
    StagePrint("    <workdir>  ; working directory (default:\".\")\n");
    StagePrint("    -verbose   ; verbose logging mode             \n");
    StagePrint("    -system    ; display system parameters        \n");
    StagePrint("    -h (-help) ; display help message             \n");
    StagePrint("\n");
}

// Looks for the line of stream 0 0. Lines before it must still begin with two integers, and lines
// after it are not read.
void ReadVideoKind()
{
    State& s = S();
    const std::string path = FolderPath("INFO/es.globals");
    File f = OpenOrQuit(path, "r");
    std::string line;
    while (ReadTextLine(f.get(), line)) {
        int a = 0, b = 0;
        if (std::sscanf(line.c_str(), "%d %d", &a, &b) != 2) {
            StagePrint("Illegal format on %s\n", path.c_str());
            Quit();
        }
        if (a != 0 || b != 0) continue;
        char formula[64] = {};
        char mpeg[64] = {};
        if (std::sscanf(line.c_str(), "%d %d %63s %63s", &a, &b, formula, mpeg) != 4) {
            StagePrint("Illegal format on %s\n", path.c_str());
            Quit();
        }
        if (std::strcmp(formula, "NTSC") == 0)
            s.exchangeOffset = 40540500;
        else if (std::strcmp(formula, "PAL") == 0)
            s.exchangeOffset = 40500000;
        else
            SchFail("unknown the video formula: %s\n", formula);
        // Has to happen before a VOB is opened, because OpenVobStreams takes names and stream
        // limits from this table.
        ResetStreamTypes(std::strcmp(mpeg, "MPEG1") == 0);
        StagePrint("formula: %s, video: %s\n", formula, mpeg);
        return;
    }
    SchFail("Unable to get the video formula and MPEG ID\n");
}

// After one line that is read and ignored come two blocks of eight lines, one line per stream
// number. The gap is the sum of both blocks: stream 2 adds the third line of each. All sixteen
// lines must parse, even those of other streams.
void ReadGapTimes(int vob, Elm& e)
{
    File f = OpenOrQuit(FolderPathF("VOB%d/AUI/gap.info", vob), "r");
    std::string line;
    if (!ReadTextLine(f.get(), line)) SchFail("Invalid gap.info for VOB%d\n", vob);
    for (int pass = 0; pass < 2; ++pass)
        for (unsigned i = 0; i < 8; ++i) {
            unsigned a = 0, b = 0;
            if (!ReadTextLine(f.get(), line) || std::sscanf(line.c_str(), "%x %x", &a, &b) != 2)
                SchFail("Invalid gap.info for VOB%d\n", vob);
            if (i != e.number) continue;
            if (pass == 0) {
                e.gap1 = a;
                e.gap2 = b;
            } else {
                e.gap1 += a;
                e.gap2 += b;
            }
        }
}

void ReadLpcmAttributes(Elm& e)
{
    const std::string path = FolderPath("INFO/es.globals");
    File f = OpenOrQuit(path, "r");
    std::string line;
    while (ReadTextLine(f.get(), line)) {
        int type = 0, number = 0, q = 0, fr = 0, c = 0;
        const int n = std::sscanf(line.c_str(), "%d %d %d %d %d", &type, &number, &q, &fr, &c);
        // Other streams' lines are skipped however they look; only the line of this stream must be
        // complete and in range.
        if (n < 2 || type != 5 || number != static_cast<int>(e.number)) continue;
        if (n != 5 || q < 0 || q > 2 || fr < 0 || fr > 1 || c < 0 || c > 7)
            SchFail("Illegal format on %s\n", path.c_str());
        // 0, 1 and 2 give 16, 20 and 24 bits.
        const int bits = 16 + 4 * q;
        StagePrint("L.PCM attribute: %d[bits]/%d[kHz]/%d[ch]\n", bits, fr ? 96 : 48, c + 1);
        e.lpcmFrameBits = bits * (c + 1);
        // Bytes of 2010 left over after whole pairs of sample frames. 16-bit stereo has 32 bits a
        // frame: 502 fit, in 251 pairs, which take 2008 bytes and leave 2. With 24 bits and six
        // channels, 55 pairs take 1980 bytes and leave 30.
        e.lpcmSpare = 2010 - ((2010 * 8 / e.lpcmFrameBits) / 2 * e.lpcmFrameBits * 2) / 8;
        return;
    }
    SchFail("Can't find L.PCM attribute\n");
}

// Opens a stream and reads as far as its first real unit. Video and NAVI read the same list
// through separate files, so each has to take the closing record off for itself.
Elm& NewElm(int type, int kind, unsigned number, const std::string& path)
{
    State& s = S();
    auto e = std::make_unique<Elm>();
    e->type = type;
    e->kind = kind;
    e->number = number;
    e->file = OpenOrQuit(path, "r");
    ScanRecord r;
    if (type == 0 || type == kNaviType) {
        if (!e->Take(r)) SchFail("Can't read the first AUI");
        // In the reversed list the closing line of type -1 and size 0 comes first.
        if (r.kind != -1 || r.size != 0) SchFail("Illegal format on the first video AUI");
        if (type == 0) {
            s.videoEndDts = DtsOf(r);
            s.videoEndPts = Ticks90(r.presentation);
        }
    }
    // The record is only looked at here and stays available for loading. A stream without any unit
    // fails.
    if (!e->PeekAt(0, r)) SchFail("Illegal format on the first %s AUI", s.types[type].name);
    e->next = DtsOf(r);
    s.elms.push_back(std::move(e));
    // Remains valid while more streams are added, because the vector moves the owning pointers and
    // not the objects.
    return *s.elms.back();
}

void OpenVobStreams(int vob)
{
    State& s = S();
    const std::string folder = FolderPathF("VOB%d", vob);
    File list = OpenOrQuit(folder + "/imux.list", "r");
    s.packInfo = OpenOrQuit(folder + "/pack.info.RR", "w");
    std::error_code ignored;
    std::filesystem::create_directories(folder + "/MUX", ignored);
    s.muxLog = OpenOrQuit(folder + "/MUX/mux.log", "w");
    // The State is shared by all VOBs, so clock, streams and plan start afresh here.
    s.scr = Clk{};
    s.elms.clear();
    s.video = s.navi = s.subpicture = nullptr;
    s.plan = GopPlan();
    std::string videoPath;
    std::string line;
    int lineNo = 0;
    while (ReadTextLine(list.get(), line)) {
        ++lineNo;
        if (!line.empty() && line[0] == '#') continue;
        int type = 0;
        int number = 0;
        char first[512] = {};
        char second[512] = {};
        const int n = std::sscanf(line.c_str(), "%d %d %511s %511s", &type, &number, first, second);
        // Types beyond the table have no buffer to model.
        if (n < 3 || n > 4 || type < 0 || type >= kStreamTypes || number < 0)
            SchFail("Illegal format on %s%sVOB%d%s%s; line%d\n", Globals().folder.c_str(), "/", vob, "/", "imux.list",
                    lineNo);
        const std::string path = folder + "/" + first;
        const auto u = static_cast<unsigned>(number);
        // Audio of type 1 opens the video list a second time, so the path must be known already.
        if (type == 1 && videoPath.empty()) SchFail("Video must be assigned first in imux.list\n");
        if (type == 0) {
            Elm& v = NewElm(0, 0, u, path);
            // NAVI has no line of its own in imux.list; it is made from the video line and linked
            // to the video both ways.
            Elm& navi = NewElm(kNaviType, kNaviType, u, path);
            v.partner = &navi;
            navi.partner = &v;
            videoPath = path;
        } else if (type == 1) {
            // Four fields mean a split stream: the first file becomes kind 11, the second kind 12.
            Elm& a = NewElm(1, n == 4 ? 11 : 1, u, path);
            // A separate handle on the video list, so that reading group times here does not move
            // the video stream's own position.
            a.aux = OpenOrQuit(videoPath, "r");
            a.nextGopPts = AuLineScanner::GroupMinimum(a.aux.get());
            if (n == 3) {
                ReadGapTimes(vob, a);
            } else {
                Elm& b = NewElm(1, 12, u, folder + "/" + second);
                a.partner = &b;
                b.partner = &a;
                // For a split stream the gap times go to the second half only.
                ReadGapTimes(vob, b);
            }
        } else if (type == 5) {
            Elm& e = NewElm(5, 5, u, path);
            ReadLpcmAttributes(e);
            ReadGapTimes(vob, e);
        } else if (type == 2 || type == 3) {
            ReadGapTimes(vob, NewElm(type, type, u, path));
        } else {
            NewElm(type, type, u, path);
        }
    }
    for (const auto& e : s.elms) {
        if (e->type == 0 && !s.video) s.video = e.get();
        if (e->type == kNaviType && !s.navi) s.navi = e.get();
        if (e->type == 6 && !s.subpicture) s.subpicture = e.get();
    }
    if (!s.video) SchFail("Can't read the first AUI");
    // A split stream is two elements but counts once, because kind 12 is left out. The count is
    // checked against the table's limit for the type.
    for (int t = 0; t < kStreamTypes; ++t) {
        int count = 0;
        for (const auto& e : s.elms)
            if (e->type == t && (t != 1 || e->kind == 1 || e->kind == 11)) ++count;
        if (count == 0) continue;
        const char* name = t == 0 && s.mpeg1 ? "MPEG1 video" : s.types[t].name;
        std::fprintf(s.muxLog.get(), "%-2d %s streams\n", count, name);
        StagePrint("%-2d %s streams\n", count, name);
        if (count > s.types[t].maxstreams) SchFail("Too many %s streams.\n", name);
    }
    std::fputs("\n", s.muxLog.get());
}

// Reads hexadecimal times up to the first text that is not one. An empty file gives an empty list,
// and the 256th entry fails.
std::vector<Clk> ReadCellStarts(int vob)
{
    File f = OpenOrQuit(FolderPathF("VOB%d/AUI/cell.sptm", vob), "r");
    std::vector<Clk> starts;
    unsigned t = 0;
    while (std::fscanf(f.get(), "%x", &t) == 1) {
        starts.push_back(Ticks90(t));
        if (starts.size() > kMaxCells) SchFail("Too many cells in VOB%d/AUI/cell.sptm\n", vob);
    }
    return starts;
}

// The latest time before the SCR at which a stream next becomes relevant.
Clk NextEventTime()
{
    // Returns zero when nothing is left before the SCR. It also has a side effect: a stream
    // standing exactly at the SCR with no further record is marked ended, and AllDone depends on
    // that mark.
    State& s = S();
    Clk best;
    for (const auto& e : s.elms) {
        Clk t = e->next;
        // Such a stream's own time would not move the clock, so its next record's time is used.
        if (CmpClk(e->next, s.scr) == 0) {
            ScanRecord r;
            if (e->PeekAt(0, r)) {
                t = DtsOf(r);
            } else {
                e->ended = true;
                t = Clk{};
            }
        }
        if (CmpClk(t, s.scr) < 0 && CmpClk(t, best) > 0) best = t;
    }
    return best;
}

bool AllDone()
{
    // A stream counts as finished only when its input has ended and both its queue and its queued
    // amount are empty.
    for (const auto& e : S().elms)
        if (!e->ended || !e->queue.empty() || e->queued != 0) return false;
    return true;
}

void LogTimed(const char* text)
{
    State& s = S();
    std::fprintf(s.muxLog.get(), "%08x %03x  %s\n", s.scr.base, s.scr.ext, text);
}

// Order matters: the closing table is written while the streams still exist, the bare pointers are
// cleared with the elements they point into, and the log closes last because both writes need it.
void CloseVob(const char* endText)
{
    State& s = S();
    s.packInfo.reset();
    LogTimed(endText);
    WriteEsTable(s.muxLog.get());
    s.elms.clear();
    s.video = s.navi = s.subpicture = nullptr;
    s.muxLog.reset();
}

// False when a stop was requested.
bool ScheduleVob(VobRecord& record, std::int32_t own, std::int32_t starting, std::int32_t wait)
{
    State& s = S();
    const int vob = record.vob;
    StagePrint("scheduling VOB#%-2d %s\n", vob, own == kInterval8M ? "in ILVB" : " ");
    StagePrint("wait-time: %ld\n", static_cast<long>(wait));
    OpenVobStreams(vob);
    const std::vector<Clk> cells = ReadCellStarts(vob);
    std::size_t cellsLeft = cells.size();
    // Cells are taken from the last to the first, as the clock runs backwards. Without cells the
    // start time stays zero.
    Clk cellStart = cellsLeft ? cells[cellsLeft - 1] : Clk{};
    // Borrowed from the State, so it must not be used after CloseVob.
    std::FILE* log = s.muxLog.get();
    WriteStreamTable(log);
    WriteEsTable(log);
    std::fputs("\n", log);
    std::fprintf(log, "video end DTS: %08x %03x\n", s.videoEndDts.base, s.videoEndDts.ext);
    std::fprintf(log, "viedo end PTS: %08x %03x\n", s.videoEndPts.base, s.videoEndPts.ext);
    std::fprintf(log, "mux wait-time: %ld,  SCR Interval: %ld(%ld)\n", static_cast<long>(wait), static_cast<long>(own),
                 static_cast<long>(starting));
    std::fputs("\n", log);

    Clk start;
    // Without a wait the clock starts at the latest time among the streams; otherwise it starts
    // that far before the video's end DTS.
    if (wait == 0) {
        for (const auto& e : s.elms)
            if (CmpClk(e->next, start) > 0) start = e->next;
    } else {
        start = AddClk(s.videoEndDts, -wait);
    }
    s.newGop = true;
    s.scr = start;
    LoadAccessUnits();
    // ClampNextTimes runs here with the SCR at the next event. The SCR then goes back to the
    // start, where the first pack is counted from.
    s.scr = NextEventTime();
    ClampNextTimes();
    s.scr = start;
    s.startScr = start;
    LogTimed("The beginning of multiplex");
    std::fprintf(s.packInfo.get(), "%08x %03x %3d\n", start.base, start.ext, -1);

    const Clk offset = AddClk(Clk{}, s.exchangeOffset);
    Clk exchange;
    // Stays zero when the video ends no later than the offset.
    if (CmpClk(s.videoEndPts, offset) > 0) exchange = AddClk(s.videoEndPts, -s.exchangeOffset);
    s.video->nextGopPts = exchange.base;
    std::fprintf(log, "%08x %03x  SCR_interval exchange time: %08x %03x\n", s.scr.base, s.scr.ext, exchange.base,
                 exchange.ext);
    for (const auto& e : s.elms) {
        for (Clk& c : e->packTimes) c = start;
        e->packTimeIndex = 10;
    }

    int naviPending = 0;
    int pendingCell = 0;
    PendingGop gop;
    bool exchanged = false;
    unsigned long packs = 0;
    unsigned long lastStatus = ~0ul;
    unsigned long stopQueried = ~0ul;
    unsigned long stopGap = kStopQueryPacks;
    std::int32_t interval = starting;
    // Each pass either builds one pack or only moves the clock. It ends when the streams are
    // finished and no NAVI pack is owed, so the last NAVI pack is still written.
    for (;;) {
        const bool allDone = AllDone();
        if (allDone && naviPending == 0) {
            record.startupDelay = SubClk(s.lastVideoDts, s.scr);
            StagePrint("startup delay: %ld\n", static_cast<long>(record.startupDelay));
            StagePrint("pack: %lu\n", packs);
            StageStatus("pack: %lu\n", packs);
            record.packs = packs;
            CloseVob("The end of muxliplex\n");
            return true;
        }
        // Asked at the first pack, then at gaps growing from
        // kStopQueryPacks to kStopQueryPacksMost packs.
        if (stopQueried == ~0ul || packs - stopQueried >= stopGap) {
            // Queries fall at packs 0, 256, 768, 1792, 3840 and 7936, and every 4096 packs after
            // that.
            if (stopQueried != ~0ul) stopGap = std::min(2 * stopGap, kStopQueryPacksMost);
            stopQueried = packs;
            if (StopRequested() == STAGE_E_STOPPED) {
                record.packs = packs;
                CloseVob("Press Stop key and the end of muxliplex\n");
                return false;
            }
        }
        // Passes that only move the clock leave the count unchanged, and lastStatus keeps the same
        // number from being reported again.
        if (packs % 1000 == 0 && packs != lastStatus) {
            StageStatus("pack: %lu\r", packs);
            lastStatus = packs;
        }
        Elm* p = SelectStream(interval, cellStart);
        if (!p && naviPending == 0) {
            if (s.verbose) LogTimed("SCR jumping");
            // This call may mark streams as ended, so the check below asks AllDone again instead
            // of using the value from the top of the loop. Without that check a clock that cannot
            // move would loop forever.
            const Clk to = NextEventTime();
            // No stream can move and no unit is left to load.
            if (CmpClk(to, s.scr) >= 0 || (to.base == 0 && to.ext == 0 && !AllDone()))
                StreamFail(*s.video, "no stream can be packed");
            s.scr = to;
        } else {
            // The clock is lowered before the pack is built, so the pack belongs to the new SCR.
            s.scr = AddClk(s.scr, -interval);
            if (!p) {
                // Nothing was selected but a NAVI pack is owed; with the video as p, the test
                // below leads to BuildNaviPack.
                p = s.video;
                if (s.verbose) LogTimed("will produce NAVI because of no-selection");
            }
            const bool byRule = p->reason >= 1 && p->reason <= 3;
            // An owed NAVI pack goes first, except that a stream other than video chosen for
            // reasons 1 to 3 may still precede it. Selecting the NAVI stream itself also leads to
            // a NAVI pack.
            if ((naviPending == 0 || (p != s.video && byRule)) && p != s.navi) {
                switch (p->kind) {
                case 0: {
                    VideoPackResult r = BuildVideoPack(*p);
                    if (r.naviPending != 0) {
                        // Set only when the video pack calls for a NAVI pack, so an earlier
                        // request is not cleared by a video pack without one.
                        naviPending = r.naviPending;
                        pendingCell = r.cell;
                        gop = r.gop;
                    }
                    break;
                }
                case 1:
                case 2:
                case 3:
                case 5: BuildAudioPack(*p); break;
                case 6: BuildSubpicturePack(*p); break;
                // Either half may be selected, but both are always packed together, with kind 11
                // as the first argument.
                case 11: BuildSplitAudioPack(*p, *p->partner); break;
                case 12: BuildSplitAudioPack(*p->partner, *p); break;
                case 4: StreamFail(*p, "not supported yet");
                default: StreamFail(*p, "unknown pack_type");
                }
                p->reason = 0;
            } else {
                BuildNaviPack(*p, allDone, pendingCell, gop);
                ClearSubpictureStates();
                // The interval changes from starting to own once per VOB, at the first NAVI pack
                // whose pending value is 1. When both are equal this changes nothing.
                if (!exchanged && naviPending == 1) {
                    interval = own;
                    exchanged = true;
                    std::fprintf(log, "%08x %03x  SCR_interval exchanged right before PTS:%08x\n", s.scr.base,
                                 s.scr.ext, gop.present ? gop.rec.presentation : 0u);
                }
                // Cell numbers count from 1. With three cells, a NAVI pack for cell 3 lowers
                // cellsLeft to 2 and makes cells[1] the current start. After the first cell the
                // start stays as it is.
                if (cellsLeft > 0 && pendingCell == static_cast<int>(cellsLeft)) {
                    --cellsLeft;
                    if (cellsLeft > 0) cellStart = cells[cellsLeft - 1];
                }
                naviPending = 0;
            }
            ++packs;
        }
        // Runs after clock moves as well as after packs, since both lower the SCR and can bring
        // new units into reach.
        LoadAccessUnits();
        CheckCodeBufferDelay();
        UpdateSubpictureBlocking(start);
        ClampNextTimes();
    }
}

} // namespace

int sch(int argc, char** argv)
{
    // The State outlives a run, so what an earlier run left open or set is cleared first.
    State& s = S();
    s.folder = ".";
    s.verbose = false;
    s.elms.clear();
    s.packInfo.reset();
    s.muxLog.reset();
    bool system = false;
    bool help = false;
    const char* bad = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (a[0] != '-')
            s.folder = a;
        else if (std::strcmp(a, "-verbose") == 0)
            s.verbose = true;
        else if (std::strcmp(a, "-system") == 0)
            system = true;
        else if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "-help") == 0)
            help = true;
        else if (!bad)
            bad = a;
    }
    SetStageIdentity("sch", s.folder);
    AppendHistory(kVersion);
    ResetStreamTypes(false);
    if (bad) SchFail("Illegal option :%s\n", bad);
    if (system || help) {
        if (system) {
            std::fflush(stderr);
            WriteStreamTable(stderr);
        }
        if (help) Usage(argv[0]);
        Quit();
    }

    File structure = OpenOrQuit(FolderPath("vob_struct.info.RR"), "r");
    File packList = OpenOrQuit(FolderPath("packinfo.list.RR"), "w");
    {
        File version = OpenOrQuit(FolderPath("scheduler_verion"), "w");
        std::fprintf(version.get(), "Program: %s\n", argv[0]);
        std::fprintf(version.get(), "Project: DVD-VOBS scheduling software on Windows NT\n");
        std::fprintf(version.get(), "Version: %s\n", kVersion);
        std::fprintf(version.get(), "Date   : %s\n", kDate);
    }
    ReadVideoKind();

    // What the parser accepts next: a new entry, the content of braces, the first number in
    // brackets, or the end of an entry. After that first number the state is EndOfEntry, in which
    // further numbers are accepted too.
    enum Mask { NumberOrBrace, InsideBraces, NumberOnly, EndOfEntry };
    enum Kind { Plain, Braces, Brackets };
    Kind previousKind = Plain;
    std::int32_t previousDelay = 0;
    std::string line;
    int lineNo = 0;
    // The lines are in reverse order, so each entry is followed by the one that plays before it.
    while (ReadTextLine(structure.get(), line)) {
        ++lineNo;
        Mask mask = NumberOrBrace;
        Kind kind = Plain;
        bool inBraces = false;
        std::vector<VobRecord> done;
        std::int32_t largest = 0;
        unsigned long lastPacks = 0;
        std::int32_t lastDelay = 0;
        auto syntax = [&] {
            StagePrint("syntax error at %s; line%d\n", "vob_struct.info.RR", lineNo);
            Quit();
        };
        // Goes one step past the end so that the '\0' case checks that the entry is complete. An
        // empty line fails there.
        for (std::size_t i = 0; i <= line.size(); ++i) {
            if (StopRequested() == STAGE_E_STOPPED) return STAGE_E_STOPPED;
            const char ch = i < line.size() ? line[i] : '\0';
            if (ch == ' ' || ch == '\t') continue;
            if (ch >= '0' && ch <= '9') {
                std::size_t j = i;
                int vob = 0;
                // The bound stops the number at six significant digits, so the int cannot
                // overflow.
                while (j < line.size() && line[j] >= '0' && line[j] <= '9' && vob < 100000)
                    vob = vob * 10 + (line[j++] - '0');
                // A semicolon later in the line cuts the tie to the entry read before: the wait is
                // 0, and a plain VOB starts at its own interval.
                const bool semicolon = line.find(';', j) != std::string::npos;
                VobRecord record{vob, 0, 0};
                // Further numbers after a scheduled one reuse its result. For [3 4 5] only 3 is
                // scheduled, and 4 and 5 take over its pack count and delay.
                if (mask == EndOfEntry) {
                    record.packs = lastPacks;
                    record.startupDelay = lastDelay;
                } else {
                    std::int32_t own = kInterval10M;
                    std::int32_t starting = kInterval10M;
                    std::int32_t wait = 0;
                    if (!inBraces) {
                        if (!semicolon) {
                            wait = previousDelay;
                            // A plain VOB tied to a braced entry starts at that entry's interval
                            // and changes to its own during ScheduleVob.
                            starting = previousKind == Plain ? kInterval10M : kInterval8M;
                        }
                        kind = Plain;
                    } else {
                        own = starting = kInterval8M;
                        if (!semicolon) wait = previousDelay;
                    }
                    if (!ScheduleVob(record, own, starting, wait)) return STAGE_E_STOPPED;
                    lastPacks = record.packs;
                    lastDelay = record.startupDelay;
                    // Directly inside braces the state stays as it is, so each number there is
                    // scheduled separately.
                    if (!inBraces || mask == NumberOnly) mask = EndOfEntry;
                }
                // The first record sets the value outright, so the initial 0 cannot hide a line of
                // negative delays.
                largest = done.empty() ? record.startupDelay : std::max(largest, record.startupDelay);
                done.push_back(record);
                // The loop's own increment then lands on the character after the number.
                i = j - 1;
                continue;
            }
            switch (ch) {
            case '{':
                if (mask != NumberOrBrace) syntax();
                kind = Braces;
                inBraces = true;
                mask = InsideBraces;
                break;
            case '(':
            case ')':
                // Parentheses are accepted inside braces but change no state, and they are not
                // matched in pairs.
                if (mask != InsideBraces) syntax();
                break;
            case '[':
                if (mask != InsideBraces) syntax();
                kind = Brackets;
                mask = NumberOnly;
                break;
            case ']':
                if (mask != EndOfEntry || !inBraces) syntax();
                mask = InsideBraces;
                break;
            case '}':
                if (mask != InsideBraces) syntax();
                mask = EndOfEntry;
                inBraces = false;
                break;
            case ';':
            case '\n':
            case '\0':
                if (mask != EndOfEntry) syntax();
                break;
            default: syntax();
            }
        }
        // Written last to first, because rev_pi reverses the whole file: counts of 1, 2, 3 in one
        // entry are stored as 3, 2, 1 and come out in order.
        for (auto it = done.rbegin(); it != done.rend(); ++it) std::fprintf(packList.get(), "%lu\n", it->packs);
        std::fflush(packList.get());
        // The largest delay among the entry's VOBs serves as the wait for every VOB of the next
        // entry that has no semicolon.
        previousDelay = largest;
        previousKind = kind;
    }
    StagePrint("Done.\n");
    return 0;
}

} // namespace Velmora
