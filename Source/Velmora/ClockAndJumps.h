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

int JumpLimitForRate(int rate);
int AllowedJumpDistance(int rate, int maxRate, int unitPacks, int distance);
int MinimumUnitPacks(int rate, int unused, int unused2, int distance);

} // namespace Velmora
