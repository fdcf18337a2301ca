#pragma once
// The scheduler's process-wide state, its stream records (ELMs), the buffer
// model and stream choice, and the pack builders. The scheduler runs
// backwards in time: the bytes of every access unit whose DTS is not earlier
// than the SCR and that are not yet packed sit in the decoder's buffer, so a
// stream's buffer is the queue of loaded, not yet packed units, filled as the
// SCR falls to their DTS and drained by the packs.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "AuiFiles.h"
#include "WorkFiles.h"

namespace Velmora::Sched {

inline constexpr std::int32_t kInterval10M = 43885; // 10.08 Mbit/s, cut
inline constexpr std::int32_t kInterval8M = 55296; // 8 Mbit/s
inline constexpr std::int32_t kNaviUnitBytes = 980;
inline constexpr std::int32_t kSubpictureWindow = 1316571;
inline constexpr std::int32_t kSubpictureTail = 394971;

// Column order of the stream-type table.
struct StreamType {
    char name[12];
    std::int32_t bufsize;
    std::int32_t maxstreams;
    std::int32_t privh;
    std::int32_t maxhdr;
    std::int32_t stampcap;
    std::int32_t cap;
    std::int32_t delaylimit;
    std::int32_t stamplen;
};
inline constexpr int kStreamTypes = 11;
inline constexpr int kNaviType = 10;

struct Clk {
    std::uint32_t base = 0;
    std::uint32_t ext = 0;
};

// A queued access unit: its line record and the bytes not yet packed.
struct QueuedAu {
    ScanRecord rec;
    std::int32_t remaining = 0;
};

struct Elm {
    File file;
    File aux; // a second handle on the video list (MPEG audio only)
    std::uint32_t nextGopPts = 0;
    int type = 0;
    int kind = 0;
    unsigned number = 0;
    Clk next;
    std::int32_t queued = 0;
    std::int32_t owed = 0;
    std::int32_t lpcmSpare = 0;
    std::int32_t lpcmFrameBits = 0;
    // Grows as needed: a stream never wraps over units it has not packed.
    std::deque<QueuedAu> queue;
    std::int32_t peak = 0;
    Elm* partner = nullptr;
    int state = 0; // 0 normal, 1 blocked, 2 tied to a VOBU start
    int reason = 0;
    Clk packTimes[32];
    int packTimeIndex = 0;
    std::int32_t packed = 0;
    bool ended = false;
    std::uint32_t taken = 0; // units packed so far (the read index)
    std::uint32_t gap1 = 0;
    std::uint32_t gap2 = 0;

    ScanContext Context() const;
    // Lines read ahead of the list's position are kept, so that looking
    // ahead costs no seeking; k counts from the next line. False at the end
    // (the end-of-stream trace line is written then when tracing).
    bool PeekAt(std::size_t k, ScanRecord& r);
    bool Take(ScanRecord& r);
    std::deque<ScanRecord> ahead;
};

// The plan of the video GOP being loaded: its runs in decoding order (a run
// begins at an I picture) with the stuffing that puts the next run on a pack
// boundary.
struct GopRun {
    std::int32_t count = 0;
    std::int32_t total = 0;
    std::int32_t lastSize = 0;
    std::int32_t pad = 0;
    std::int32_t remaining = 0;
};
struct GopPlan {
    bool valid = false;
    std::vector<GopRun> runs;
    int cursor = -1; // the run being loaded, -1 for none
    Clk dts;
    std::int32_t size = 0;
    std::int32_t fifth = 0;
    std::int32_t sixth = 0;
};

// What a navigation pack writes for the VOBU it starts.
struct PendingGop {
    bool present = false;
    ScanRecord rec;
};

struct State {
    std::string folder = ".";
    bool verbose = false;
    Clk scr;
    std::int32_t exchangeOffset = 0;
    StreamType types[kStreamTypes];
    bool mpeg1 = false;
    Clk videoEndDts;
    Clk videoEndPts;
    Clk lastVideoDts;
    File packInfo;
    File muxLog;
    std::vector<std::unique_ptr<Elm>> elms; // in the order of the stream list
    Elm* video = nullptr;
    Elm* subpicture = nullptr; // the first
    Elm* navi = nullptr;
    bool newGop = false;
    GopPlan plan;
    Clk startScr;
};
State& S();
// The working copy of the stream-type table for a build's video kind.
void ResetStreamTypes(bool mpeg1);

int CmpClk(const Clk& a, const Clk& b);
std::int32_t SubClk(const Clk& a, const Clk& b);
std::int32_t SubClkSat(const Clk& a, const Clk& b);
Clk AddClk(Clk c, std::int32_t ticks);
inline Clk Ticks90(std::uint32_t base)
{
    return Clk{base, 0};
}
inline Clk DtsOf(const ScanRecord& r)
{
    return Clk{r.decoding, static_cast<std::uint32_t>(r.reserved2)};
}

// The stream failure: the text and the ES table to mux.log, then the stage
// ends.
[[noreturn]] void StreamFail(const Elm& elm, const char* text);
void WriteStreamTable(std::FILE* f);
void WriteEsTable(std::FILE* f);

// Buffer model and stream choice.
std::int32_t PrivateHeaderNeed(const StreamType& t, bool first, std::int32_t size);
std::int32_t TailStuffing(const StreamType& t, bool first, std::int32_t size);
// Pads of the plan's runs from its GOP size and sixth field.
void PlanGopPads(GopPlan& plan);
void LoadAccessUnits();
Elm* SelectStream(std::int32_t interval, const Clk& cellStart);
void CheckCodeBufferDelay();
void UpdateSubpictureBlocking(const Clk& start);
void ClearSubpictureStates();
void ClampNextTimes();
// The unit at the read index passes the cell test (an empty queue passes).
bool PassesCellTest(const Elm& elm, const Clk& cellStart);

// The pack builders; each writes its lines to S().packInfo.
struct VideoPackResult {
    int naviPending = 0;
    int cell = 0;
    PendingGop gop;
};
VideoPackResult BuildVideoPack(Elm& elm);
void BuildAudioPack(Elm& elm); // kinds 1, 2, 3, 5
void BuildSubpicturePack(Elm& elm);
void BuildSplitAudioPack(Elm& base, Elm& extension);
// The navigation pack; with the navigation ELM its unit is taken, with any
// other the pending cell and GOP are written.
void BuildNaviPack(Elm& elm, bool allDone, int& pendingCell, PendingGop& gop);

} // namespace Velmora::Sched
