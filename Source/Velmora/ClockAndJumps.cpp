/*
 * Works on clock values held as a base count plus a 27 MHz extension, formats buffer-model log
 * lines, and relates a unit's size and bit rate to the distance that can be jumped after it. Both
 * subtractions share Split and Fits and differ in how they treat a result too wide for 32 bits.
 * ContiguousVobSummary walks the pack list, measures the rate over the closing VOBUs and passes it
 * to AllowedJumpDistance. That function and MinimumUnitPacks solve one formula in opposite
 * directions, so their constants have to change together.
 */
#include "ClockAndJumps.h"

#include <climits>
#include <cctype>
#include <cmath>
#include <deque>

#include "Base/DvdNumbers.h"
#include "VobMessageRouter.h"
#include "WorkFiles.h"

namespace Velmora {

namespace {

constexpr long long TICKS_PER_BASE = Discaro::Dvd::SCR_EXTENSION_MODULUS;
// Bits in a 2048-byte pack times clock ticks per millisecond, so packs * RATE_FACTOR / ticks comes
// out directly in kbit/s.
constexpr long long RATE_FACTOR = 442368000LL; // 2048 x 8 x 27000
constexpr long LONG_VOB_PACKS = 1600;
constexpr long TAIL_BYTES = 40000;

struct JumpClass {
    int limit;
    int maxRate;
    int minimum;
};
// The order matters: the index is the distance class in steps of 5000 sectors, and
// AllowedJumpDistance takes the last entry whose minimum is met, so the minimums have to rise from
// entry to entry.
constexpr JumpClass kClasses[4] = {{5000, 8000, 210}, {10000, 8000, 260}, {15000, 7500, 290}, {20000, 7000, 310}};
constexpr int READ_RATE = 11000;
constexpr float JUMP_FACTOR = 1.4894251f;
// Rounded reciprocal of JUMP_FACTOR, used by MinimumUnitPacks to undo the multiplication in
// AllowedJumpDistance.
constexpr double JUMP_FACTOR_INVERSE = 0.6714;

struct Difference {
    long long base;
    long long ext;
};

// Subtracts with a borrow so that ext ends up non-negative even when the whole difference is
// negative. With 300 ticks to a base unit, (10,5) - (7,8) gives ext -3 + 300 = 297 and base 3 - 1
// = 2, which is 897 ticks. Both extensions must be below the modulus for this to hold.
Difference Split(std::uint32_t base1, std::uint32_t ext1, std::uint32_t base2, std::uint32_t ext2)
{
    long long ext = static_cast<long long>(ext1) - ext2;
    long long base = static_cast<long long>(base1) - base2;
    if (ext1 < ext2) {
        ext += TICKS_PER_BASE;
        --base;
    }
    return {base, ext};
}

bool Fits(const Difference& d)
{
    // Dividing first keeps the test clear of the 32-bit product it guards. The room taken by ext
    // is subtracted before the division, so base * TICKS_PER_BASE + ext cannot pass 0x7FFFFFFF. On
    // the negative side ext moves the result towards zero, so the same bound is enough.
    const long long limit = (0x7FFFFFFFLL - d.ext) / TICKS_PER_BASE;
    return d.base <= limit && d.base >= -limit;
}

} // namespace

std::int32_t SubCLK(std::uint32_t base1, std::uint32_t ext1, std::uint32_t base2, std::uint32_t ext2)
{
    const Difference d = Split(base1, ext1, base2, ext2);
    if (!Fits(d)) {
        StagePrint("\n (%08x,%03x) - (%08x,%03x)\n", base1, ext1, base2, ext2);
        StagePrint("ERROR: overflow at SubCLK()\n");
        StageFail("quit %08x", static_cast<unsigned>(-1));
        return SubCLKSat(base1, ext1, base2, ext2);
    }
    return static_cast<std::int32_t>(d.base * TICKS_PER_BASE + d.ext);
}

std::int32_t SubCLKSat(std::uint32_t base1, std::uint32_t ext1, std::uint32_t base2, std::uint32_t ext2)
{
    const Difference d = Split(base1, ext1, base2, ext2);
    // A difference that does not fit lies beyond the limit on one side or the other, so the sign
    // of the base alone picks the end to saturate at.
    if (!Fits(d)) return d.base > 0 ? INT32_MAX : INT32_MIN;
    return static_cast<std::int32_t>(d.base * TICKS_PER_BASE + d.ext);
}

int CmpCLK(std::uint32_t base1, std::uint32_t ext1, std::uint32_t base2, std::uint32_t ext2)
{
    if (base1 == base2 && ext1 == ext2) return 0;
    if (base1 < base2 || (base1 == base2 && ext1 < ext2)) return -1;
    return 1;
}

void AddCLK(std::uint32_t& base, std::uint32_t& ext, std::int32_t ticks)
{
    long long b = base;
    long long e = ext;
    if (ticks < 0) {
        // Widened before negation, because the lowest 32-bit value has no positive counterpart in
        // 32 bits. With 300 ticks to a base unit, (5,10) minus 320 ticks gives m % 300 = 20, which
        // needs a borrow: ext becomes 290 and the base 5 - 2 = 3.
        const long long m = -static_cast<long long>(ticks);
        const long long borrow = e < m % TICKS_PER_BASE ? 1 : 0;
        e = e - m % TICKS_PER_BASE + borrow * TICKS_PER_BASE;
        b -= m / TICKS_PER_BASE + borrow;
        if (b < 0) {
            StageFail("ERROR: underflow at AddCLK()\n");
            b = 0;
        }
    } else {
        e += ticks % TICKS_PER_BASE;
        const long long carry = e >= TICKS_PER_BASE ? 1 : 0;
        e -= carry * TICKS_PER_BASE;
        b += ticks / TICKS_PER_BASE + carry;
        if (b > 0xFFFFFFFFLL) {
            StageFail("ERROR: overflow at AddCLK()\n");
            b = 0xFFFFFFFFLL;
        }
    }
    base = static_cast<std::uint32_t>(b);
    ext = static_cast<std::uint32_t>(e);
}

long ContiguousVobSummary(ContiguousVob& v, std::FILE* out)
{
    {
        File list = OpenRead(FolderPath("packinfo.list"));
        v.packs = PackCountOfVob(list.get(), v.vob);
    }
    PackListCursor cursor(OpenRead(FolderPathF("VOB%d/pack.info", v.vob)), v.vob);
    // The cursor and the ftell and fseek calls below work on the same FILE, so moving f moves the
    // place from which the cursor reads next.
    std::FILE* f = cursor.Get();
    auto notNavi = [&](const char* what) {
        SetSlot(0, "%s: %d", "Contiguous", v.vob);
        SetSlot(1, "%ld", cursor.Line());
        SetSlot(2, "%s", what);
        FailWithMessage(4);
        throw Discaro::Com::ReportedFailure(STAGE_E_REPORTED);
    };
    long start = std::ftell(f);
    if (cursor.NextPackKind() != 1) notNavi("must be a NAVI pack");
    // NextPackKind has consumed the pack it looked at, so the position goes back for the VOBU loop
    // to read that pack again.
    std::fseek(f, start, SEEK_SET);
    // Only the closing VOBUs count for the rate, so a long list is entered near its end instead of
    // being read through. The start is still checked above in either case.
    if (v.packs > LONG_VOB_PACKS) {
        std::fseek(f, 0, SEEK_END);
        const long size = std::ftell(f);
        std::fseek(f, size > TAIL_BYTES ? size - TAIL_BYTES : 0, SEEK_SET);
        std::string line;
        ReadTextLine(f, line); // the rest of a cut line
        for (;;) {
            const long at = std::ftell(f);
            if (!ReadTextLine(f, line)) break;
            // Stops on the first line that begins with a hex digit and steps back to its start, so
            // that SkipToNextNavi begins on a whole line rather than in the middle of one.
            if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0]))) {
                std::fseek(f, at, SEEK_SET);
                break;
            }
        }
        if (cursor.SkipToNextNavi() < 0) {
            SetSlot(0, "%s:", "Contiguous");
            SetSlot(1, "can't find Navi-pack in VOB%d/pack.info", v.vob);
            SetSlot(2, ", check that file.");
            FailWithMessage(19);
            throw Discaro::Com::ReportedFailure(STAGE_E_REPORTED);
        }
    }
    std::deque<VobuRecord> kept;
    // Peeks at the next pack, rewinds, and lets ReadVobu take the whole unit. The loop ends at the
    // first position that does not show a NAVI pack, with at most the last three VOBUs kept.
    for (;;) {
        start = std::ftell(f);
        const int kind = cursor.NextPackKind();
        std::fseek(f, start, SEEK_SET);
        if (kind != 1) break;
        VobuRecord vobu;
        bool cellStart = false;
        cursor.ReadVobu(vobu, cellStart);
        kept.push_back(vobu);
        if (kept.size() > 3) kept.pop_front();
    }
    if (kept.empty()) {
        v.rate = 0;
        v.peakRate = 0;
        // With no VOBU to measure, the VOB puts no limit on jumps.
        v.jumpLimit = INT32_MAX;
    } else {
        long sectors = 0;
        v.peakRate = 0;
        for (const VobuRecord& k : kept) {
            sectors += k.sectors;
            if (k.peakRate > v.peakRate) v.peakRate = k.peakRate;
        }
        // Runs from the first clock reference of the oldest kept VOBU to the last one of the
        // newest, both turned into single 27 MHz counts.
        const long long span = (static_cast<long long>(kept.back().lastScrBase) * 300 + kept.back().lastScrExt) -
            (static_cast<long long>(kept.front().firstScrBase) * 300 + kept.front().firstScrExt);
        // Between the first and last pack of n sectors lie n - 1 pack intervals, hence the minus
        // one. For 301 sectors over 13,500,000 ticks, half a second, this gives 300 * 442368000 /
        // 13500000 = 9830 kbit/s. A span of zero or less yields 0, which AllowedJumpDistance
        // handles in a branch of its own.
        v.rate = span > 0 ? static_cast<long>((sectors - 1) * RATE_FACTOR / span) : 0;
        v.jumpLimit =
            AllowedJumpDistance(static_cast<int>(v.rate), static_cast<int>(v.peakRate), static_cast<int>(v.packs), 0);
    }
    if (out) std::fprintf(out, "%2d %8d %8d\n", v.vob, static_cast<int>(v.startSector), static_cast<int>(v.packs));
    return v.startSector + v.packs;
}

// Trace lines ---------------------------------------------------------------------------

void TraceStreamEntry(std::FILE* f, int index, const char* typeName, const int n[6])
{
    std::fprintf(f, "%-2d %s stream: %8d %2d %2d %4d %4d %4d\n", index, typeName, n[0], n[1], n[2], n[3], n[4], n[5]);
}

void TraceEsLine(std::FILE* f, std::uint32_t base, std::uint32_t ext, int type, int number, long a, long b, long c,
                 long total, bool flagged)
{
    std::fprintf(f, "%08x %03x  ES[%2d,%2d]: %6d %6d %6d %8d%s", base, ext, type, number, static_cast<int>(a),
                 static_cast<int>(b), static_cast<int>(c), static_cast<int>(total), flagged ? " *\n" : "\n");
}

void TraceAuLine(std::FILE* f, std::uint32_t base, std::uint32_t ext, int type, int number, long before, long after,
                 int auType, std::uint32_t t1, std::uint32_t t2, long size, bool full)
{
    std::fprintf(f, "%08x %03x  AU[%2d,%2d]: %6d->%6d ; [%2d %08x %08x %6d]%s", base, ext, type, number,
                 static_cast<int>(before), static_cast<int>(after), auType, t1, t2, static_cast<int>(size),
                 full ? " full\n" : "\n");
}

void TracePkLine(std::FILE* f, std::uint32_t base, std::uint32_t ext, int type, int number, long after, long before,
                 int c1, int c2, int tail)
{
    static const char* const tails[3] = {"\n", " no more data\n", " empty\n"};
    std::fprintf(f, "%08x %03x  PK[%2d,%2d]: %6d->%6d ; (%d,%d) %s", base, ext, type, number, static_cast<int>(after),
                 static_cast<int>(before), c1, c2, tails[tail < 0 || tail > 2 ? 0 : tail]);
}

void TraceEsError(std::FILE* trace, std::FILE* second, std::uint32_t base, std::uint32_t ext, int type, int number,
                  const char* text, const EsTraceLine* lines, int count)
{
    // Both files are flushed before StageFail, since the stage may end there and buffered lines
    // would be lost. Either pointer may be null.
    if (trace) {
        std::fprintf(trace, "\n%08x %03x  ES[%2d,%2d]: %s\n\n", base, ext, type, number, text);
        for (int i = 0; i < count; ++i)
            TraceEsLine(trace, base, ext, lines[i].type, lines[i].number, lines[i].a, lines[i].b, lines[i].c,
                        lines[i].total, lines[i].flagged);
        std::fflush(trace);
    }
    if (second) std::fflush(second);
    StageFail("\nES[%2d,%2d]: %s\n", type, number, text);
}

void TraceTimeLine(std::FILE* f, std::uint32_t base, std::uint32_t ext, const char* text)
{
    std::fprintf(f, "%08x %03x  %s%s", base, ext, text, "\n");
}

void TraceEsMessage(std::FILE* f, std::uint32_t base, std::uint32_t ext, int type, int number, const char* text)
{
    std::fprintf(f, "%s%08x %03x  ES[%2d,%2d]: %s%s%s", "\n", base, ext, type, number, "\n", text, "\n");
}

void TraceStreamLine(std::FILE* f, int index, const char* name, const int n[6])
{
    std::fprintf(f, "%d %s stream: %8d %2d %2d %4d %4d %4d%s", index, name, n[0], n[1], n[2], n[3], n[4], n[5], "\n");
}

void TraceEsState(std::FILE* f, std::uint32_t base, std::uint32_t ext, bool ended, int type, int number, long a, long b,
                  long c, long long count)
{
    std::fprintf(f, "%08x %03x  %s[%2d,%2d]: %6ld %6ld %6ld %10lld%s", base, ext, ended ? "EE" : "ES", type, number, a,
                 b, c, count, "\n");
}

void TraceAuState(std::FILE* f, std::uint32_t base, std::uint32_t ext, int type, int number, long fill, long delta,
                  int auType, std::uint32_t t1, std::uint32_t t2, long size, int counter, bool marked)
{
    std::fprintf(f, "%08x %03x  AU[%2d,%2d]: %6ld(%4ld); [%2d %08x %08x %6ld] %2d %c%s", base, ext, type, number, fill,
                 delta, auType, t1, t2, size, counter, marked ? '@' : ' ', "\n");
}

void TracePackState(std::FILE* f, std::uint32_t base, std::uint32_t ext, int state, int type, int number, long before,
                    long beforeDelta, long after, long afterDelta, bool full, const QueuedUnit* units, int count,
                    bool ended)
{
    static const char* const names[3] = {"PK", "P!", "P?"};
    std::fprintf(f, "%08x %03x  %s[%2d,%2d]: %6ld(%4ld)->%6ld(%4ld) %dAUs;", base, ext,
                 names[state < 0 || state > 2 ? 0 : state], type, number, before, beforeDelta, after, afterDelta,
                 count);
    std::fputs(full ? " buffer full\n" : "\n", f);
    // units must hold at least count entries. The bracketed remainder shows a unit that is partly
    // in the buffer.
    for (int i = 0; i < count; ++i) {
        const QueuedUnit& u = units[i];
        if (u.remaining == u.size)
            std::fprintf(f, "\t\t\t\t[%2d %08x %08x %6ld]\n", u.type, u.t1, u.t2, u.size);
        else
            std::fprintf(f, "\t\t\t\t[%2d %08x %08x %6ld(%6ld)]\n", u.type, u.t1, u.t2, u.size, u.remaining);
    }
    if (ended) std::fputs("no more AU\n", f);
}

void TraceRemoval(std::FILE* f, std::uint32_t base, std::uint32_t ext, int type, int number, long before,
                  long beforeDelta, long after, long afterDelta, int units, const QueuedUnit& removed, int counter,
                  int problem)
{
    std::fprintf(f, "%08x %03x  RM[%2d,%2d]: %6ld(%4ld)->%6ld(%4ld) %dAUs;\n\t\t\t\t[%2d %08x %08x %6ld]%2d", base, ext,
                 type, number, before, beforeDelta, after, afterDelta, units, removed.type, removed.t1, removed.t2,
                 removed.size, counter);
    std::fputs(problem == 1 ? "buffer underflow\n" : problem == 2 ? "buffer empty\n" : "\n", f);
}

// Jump rules ---------------------------------------------------------------------------

int JumpLimitForRate(int rate)
{
    // Reads the peak-rate ceilings of kClasses from the strictest end: 7200 misses the first test
    // and gets 15000. Above 8000 this still answers 5000, where AllowedJumpDistance answers -1.
    if (rate <= 7000) return 20000;
    if (rate <= 7500) return 15000;
    if (rate <= 8000) return 10000;
    return 5000;
}

int AllowedJumpDistance(int rate, int maxRate, int unitPacks, int distance)
{
    // -1 means that the distance or peak rate is out of range, and 0 that the unit is too small
    // for the distance asked. A positive result is at least as large as that distance.
    if (distance > 20000) return -1;
    // Exact multiples stay in the lower class: 5000 gives 0 and 5001 gives 1. The check above
    // keeps the index at 3 or below.
    const int j = distance >= 1 ? (distance - 1) / 5000 : 0;
    if (maxRate > kClasses[j].maxRate) return -1;
    const long double factor = static_cast<long double>(JUMP_FACTOR);
    long double value;
    // A rate of zero would divide by zero below, so it takes a form without the division.
    if (rate == 0)
        value = (static_cast<long double>(unitPacks) * READ_RATE - 32) * factor;
    else
        value = ((static_cast<long double>(READ_RATE) - rate) * unitPacks / rate - 32) * factor;
    // At rate 5000 with 200 packs, (6000 * 200 / 5000 - 32) * 1.4894 is 309.8, cut to 309. That
    // meets the minimums 210, 260 and 290 but not 310, so k is 2 and the result 15000 before the
    // peak-rate caps.
    const long long e = static_cast<long long>(std::trunc(value));
    if (e < kClasses[j].minimum) return 0;
    int k = 0;
    for (int c = 0; c < 4; ++c)
        if (kClasses[c].minimum <= e) k = c;
    int result = 5000 * (k + 1);
    // A peak above 7500 caps the result at 10000 and one above 7000 at 15000, in line with the
    // ceilings in kClasses. Peaks above 8000 have already returned -1.
    if (maxRate > 7500 && result > 10000) result = 10000;
    if (maxRate > 7000 && maxRate <= 7500 && result > 15000) result = 15000;
    return result;
}

int MinimumUnitPacks(int rate, int, int, int distance)
{
    if (rate == 0) return 0;
    // A rate at or above the reading rate leaves no time to fill a buffer.
    if (rate >= READ_RATE) return INT32_MAX;
    int j = distance >= 1 ? (distance - 1) / 5000 : 0;
    // Distances past 20000 are treated as the top class here, not refused.
    if (j > 3) j = 3;
    // Solves the formula of AllowedJumpDistance for the pack count and rounds up. At rate 5000 in
    // the lowest class, (210 * 0.6714 + 32) * 5000 / 6000 is 144.2, so 145 packs are needed.
    const double packs = (kClasses[j].minimum * JUMP_FACTOR_INVERSE + 32) * rate / (READ_RATE - rate);
    return static_cast<int>(std::ceil(packs));
}

} // namespace Velmora
