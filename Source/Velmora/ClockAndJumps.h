#pragma once
// 27 MHz clock arithmetic, the rate summary of a contiguous VOB, the trace
// lines of the multiplex simulations, and the DVD-Video seamless-jump limits.
// Rates are kbit/s, unit sizes packs, jump distances sectors.
#include <cstdint>
#include <cstdio>
#include <string>

namespace Velmora {

// (base1, ext1) - (base2, ext2) in 27 MHz ticks; ends the stage when the
// difference does not fit 32 bits.
std::int32_t SubCLK(std::uint32_t base1, std::uint32_t ext1, std::uint32_t base2, std::uint32_t ext2);
// The same, saturated at 0x7FFFFFFF or 0x80000000.
std::int32_t SubCLKSat(std::uint32_t base1, std::uint32_t ext1, std::uint32_t base2, std::uint32_t ext2);
int CmpCLK(std::uint32_t base1, std::uint32_t ext1, std::uint32_t base2, std::uint32_t ext2);
// (base, ext) + ticks; ends the stage on underflow or overflow of the base.
void AddCLK(std::uint32_t& base, std::uint32_t& ext, std::int32_t ticks);

struct ContiguousVob {
    int vob = 0;
    long startSector = 0;
    long packs = 0;
    long rate = 0;
    long peakRate = 0;
    long jumpLimit = 0;
};
// Writes "%2d %8d %8d\n" (VOB, start sector, packs) and returns the next
// VOB's start sector.
long ContiguousVobSummary(ContiguousVob& vob, std::FILE* out);

// Trace lines of the scheduler's ANSI trace file.
void TraceStreamEntry(std::FILE* f, int index, const char* typeName, const int figures[6]);
void TraceEsLine(std::FILE* f, std::uint32_t base, std::uint32_t ext, int type, int number, long a, long b, long c,
                 long total, bool flagged);
void TraceAuLine(std::FILE* f, std::uint32_t base, std::uint32_t ext, int type, int number, long before, long after,
                 int auType, std::uint32_t t1, std::uint32_t t2, long size, bool full);
// tail: 0 plain, 1 " no more data", 2 " empty".
void TracePkLine(std::FILE* f, std::uint32_t base, std::uint32_t ext, int type, int number, long after, long before,
                 int c1, int c2, int tail);

// The scheduler's error line of a stream: the text, every ES line of the
// streams given, both trace files flushed, then the stage ends with
// "\nES[%2d,%2d]: %s\n".
struct EsTraceLine {
    int type, number;
    long a, b, c, total;
    bool flagged;
};
void TraceEsError(std::FILE* trace, std::FILE* second, std::uint32_t base, std::uint32_t ext, int type, int number,
                  const char* text, const EsTraceLine* lines, int count);

// Trace lines of the elementary-stream buffer models (their logs are UTF-8;
// each ends with a line feed).
void TraceTimeLine(std::FILE* f, std::uint32_t base, std::uint32_t ext, const char* text);
void TraceEsMessage(std::FILE* f, std::uint32_t base, std::uint32_t ext, int type, int number, const char* text);
void TraceStreamLine(std::FILE* f, int index, const char* name, const int figures[6]);
void TraceEsState(std::FILE* f, std::uint32_t base, std::uint32_t ext, bool ended, int type, int number, long a, long b,
                  long c, long long count);
void TraceAuState(std::FILE* f, std::uint32_t base, std::uint32_t ext, int type, int number, long fill, long delta,
                  int auType, std::uint32_t t1, std::uint32_t t2, long size, int counter, bool marked);
struct QueuedUnit {
    int type;
    std::uint32_t t1, t2;
    long size;
    long remaining; // shown in brackets when not the whole unit
};
// state: 0 "PK", 1 "P!", 2 "P?".
void TracePackState(std::FILE* f, std::uint32_t base, std::uint32_t ext, int state, int type, int number, long before,
                    long beforeDelta, long after, long afterDelta, bool full, const QueuedUnit* units, int count,
                    bool ended);
// problem: 0 none, 1 "buffer underflow", 2 "buffer empty".
void TraceRemoval(std::FILE* f, std::uint32_t base, std::uint32_t ext, int type, int number, long before,
                  long beforeDelta, long after, long afterDelta, int units, const QueuedUnit& removed, int counter,
                  int problem);

int JumpLimitForRate(int rate);
int AllowedJumpDistance(int rate, int maxRate, int unitPacks, int distance);
int MinimumUnitPacks(int rate, int unused, int unused2, int distance);

} // namespace Velmora
