// The interleaved blocks. Units are cut from the block's end towards its
// start; start sectors are counted backwards from the block's end while the
// units are decided, so that a unit's jump distance to the next unit of its
// VOB is known when it is tested. The decided units go to a diagnostics file
// in that order and to interleave.info in disc order.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ClockAndJumps.h"
#include "InterleaveInternal.h"
#include "StageMessages.h"
#include "VobMessageRouter.h"
#include "WorkFiles.h"

namespace Velmora::Ilv {

namespace {

struct Vobu {
    long sectors = 0;
    long avg = 0;
    long peak = 0;
    long long first = 0; // SCR, 27 MHz
    long long last = 0;
};

struct Cell {
    int first = 0; // VOBU indexes
    int last = 0;
    int vobus = 0;
    long sectors = 0;
    int free = 0; // VOBUs not yet written
};

struct Vob {
    int number = 0;
    long packs = 0;
    std::vector<Vobu> vobus;
    std::vector<Cell> cells;
    int cell = 0; // current cell, -1 when none is left
    int latest = 0; // where the next unit starts taking VOBUs, going back
    int remVobus = 0;
    long remSectors = 0;
    long written = 0;
};

enum : int { kValid = 4, kShort = 2, kWritten = 8, kCellUsed = 0x40, kFirstCell = 0x80 };

struct Cand {
    int earliest = -1;
    int latest = -1;
    int count = 0;
    long sectors = 0;
    long avg = 0;
    long peak = 0;
    long long first = 0;
    long long last = 0;
    long reach = 0;
    long start = 0;
    int cell = -1;
    int status = 0;
};

struct TurnFailed { };

long long Ticks(std::uint32_t base, std::uint32_t ext)
{
    return static_cast<long long>(base) * 300 + ext;
}

std::vector<Vob> LoadBlock(const std::vector<int>& numbers, const char* process)
{
    std::vector<Vob> vobs;
    File list = OpenRead(FolderPath("packinfo.list"));
    for (int n : numbers) {
        Vob v;
        v.number = n;
        v.packs = PackCountOfVob(list.get(), n);
        StagePrint("VOB%d.", n);
        PackListCursor cursor(OpenRead(FolderPathF("VOB%d/pack.info", n)), n);
        const long at = std::ftell(cursor.Get());
        if (cursor.NextPackKind() != 1)
            FailNumbered(4, {Fmt("%d", n), Fmt("%ld", cursor.Line()), "must be a NAVI pack"});
        std::fseek(cursor.Get(), at, SEEK_SET);
        bool startsCell = true;
        for (;;) {
            const long here = std::ftell(cursor.Get());
            const int kind = cursor.NextPackKind();
            std::fseek(cursor.Get(), here, SEEK_SET);
            if (kind != 1) break;
            VobuRecord r;
            bool nextStartsCell = false;
            cursor.ReadVobu(r, nextStartsCell);
            if (startsCell) {
                Cell c;
                c.first = static_cast<int>(v.vobus.size());
                v.cells.push_back(c);
            }
            Cell& c = v.cells.back();
            c.last = static_cast<int>(v.vobus.size());
            ++c.vobus;
            c.sectors += r.sectors;
            v.vobus.push_back(Vobu{r.sectors, r.averageRate, r.peakRate, Ticks(r.firstScrBase, r.firstScrExt),
                                   Ticks(r.lastScrBase, r.lastScrExt)});
            startsCell = nextStartsCell;
        }
        long sectors = 0;
        int count = 0;
        for (Cell& c : v.cells) {
            c.free = c.vobus;
            sectors += c.sectors;
            count += c.vobus;
        }
        if (sectors != v.packs || count != static_cast<int>(v.vobus.size()))
            FailNumbered(19, {Fmt("%s", process), "link error", Fmt("in VOB%d.", n)});
        v.remVobus = count;
        v.remSectors = sectors;
        v.cell = static_cast<int>(v.cells.size()) - 1;
        v.latest = v.cells.empty() ? -1 : v.cells.back().last;
        vobs.push_back(std::move(v));
    }
    return vobs;
}

class Block {
public:
    Block(const BlockInput& input, const char* kind)
        : input_(input), kind_(kind), count_(static_cast<int>(input.vobs.size()))
    {
        process_ = Fmt("%s %dVOBs process", kind_, count_);
        vobs_ = LoadBlock(input.vobs, process_.c_str());
        diagPath_ = FolderPath("interleave.info") + "." + std::to_string(input.vobs.front()) + ".RR";
        diag_ = OpenWrite(diagPath_);
    }

    // up to n VOBUs from c.latest back to its cell's first VOBU; 1 valid, 2
    // valid with fewer VOBUs, 0 short, -1 over the jump distance, -2 fewer
    // than 2 VOBUs.
    int CheckIlvu(const Vob& v, int n, Cand& c, const Cand* next)
    {
        const Cell& cell = v.cells[static_cast<std::size_t>(c.cell)];
        int k = c.latest;
        c.count = 0;
        c.sectors = 0;
        c.peak = 0;
        while (c.count < n && k >= cell.first) {
            const Vobu& u = v.vobus[static_cast<std::size_t>(k)];
            c.sectors += u.sectors;
            c.peak = std::max(c.peak, u.peak);
            ++c.count;
            --k;
        }
        c.earliest = k + 1;
        if (c.count < 2) {
            reason_ = {Fmt("VOB%d can not interleave", v.number),
                       Fmt("[ILVU shall contain %d or more VOBUs, but %d VOBUs]", 2, c.count)};
            return -2;
        }
        c.first = v.vobus[static_cast<std::size_t>(c.earliest)].first;
        c.last = v.vobus[static_cast<std::size_t>(c.latest)].last;
        const long long span = c.last - c.first;
        c.avg = span > 0 ? static_cast<long>((c.sectors - 1) * 442368000LL / span) : 0;
        const long f = next ? c.start + 1 - next->start - next->sectors : 0;
        const int j = AllowedJumpDistance(static_cast<int>(c.avg), static_cast<int>(c.peak),
                                          static_cast<int>(c.sectors), static_cast<int>(f));
        c.reach = j;
        if (j == 0) {
            reason_ = {Fmt("VOB%d can not interleave", v.number),
                       Fmt("[%ld is short to minILVU_SZ %ld.%03ld %ld %ld.%03ld]", c.sectors, c.avg / 1000,
                           c.avg % 1000, f, c.peak / 1000, c.peak % 1000)};
            return 0;
        }
        if (j < 0) {
            reason_ = {Fmt("VOB%d can not interleave", v.number),
                       Fmt("[over JumpDistance %ld.%03ld %ld %ld.%03ld]", c.avg / 1000, c.avg % 1000, f, c.peak / 1000,
                           c.peak % 1000)};
            return -1;
        }
        if (c.count == n) return 1;
        reason_ = {Fmt("VOB%d can interleave", v.number),
                   Fmt("[smaller of VOBU numbers %d < %d inquired]", c.count, n)};
        return 2;
    }

    void Diag(const std::vector<Cand>& set, int turn, bool failed)
    {
        for (int i = count_ - 1; i >= 0; --i) {
            const Cand& c = set[static_cast<std::size_t>(i)];
            if (c.count == 0 && failed) continue;
            const int min = MinimumUnitPacks(static_cast<int>(c.avg), 0, 0, static_cast<int>(c.reach));
            std::fprintf(diag_.get(), "%s%2d %8ld %8ld\t#%4d %2d %2d %2ld.%03ld %2ld.%03ld %5ld %5d\n",
                         failed ? "?" : "", vobs_[static_cast<std::size_t>(i)].number, c.start, c.sectors, turn,
                         c.cell + 1, c.count, c.avg / 1000, c.avg % 1000, c.peak / 1000, c.peak % 1000, c.reach, min);
            if (!failed) lines_.push_back({vobs_[static_cast<std::size_t>(i)].number, c.sectors});
        }
        std::fflush(diag_.get());
    }

    // Marks a set written: remaining counts go down by it.
    void Write(std::vector<Cand>& set, int turn)
    {
        Diag(set, turn, false);
        for (int i = 0; i < count_; ++i) {
            Cand& c = set[static_cast<std::size_t>(i)];
            Vob& v = vobs_[static_cast<std::size_t>(i)];
            c.status |= kWritten;
            v.remVobus -= c.count;
            v.remSectors -= c.sectors;
            v.written += c.sectors;
            v.cells[static_cast<std::size_t>(c.cell)].free -= c.count;
        }
        written_ = set;
        hasWritten_ = true;
        nextStart_ = set.front().start + set.front().sectors;
    }

    [[noreturn]] void Fail(const std::string& text)
    {
        FailNumbered(19,
                     {Fmt("%s, see %s of the file %s", process_.c_str(), text.c_str(), diagPath_.c_str()),
                      reason_.size() > 0 ? reason_[0] : "", reason_.size() > 1 ? reason_[1] : ""});
    }

    long Finish(std::FILE* out)
    {
        // The jump into the block from the contiguous VOB before it.
        if (hasWritten_)
            for (const Cand& c : written_) {
                const long distance = nextStart_ - c.start - c.sectors + 1;
                if (input_.carriedReach < distance) {
                    reason_ = {"seamless jump not allowed",
                               Fmt("jD%ld < %ld", static_cast<long>(input_.carriedReach), distance)};
                    Fail("tail");
                }
            }
        long remains = 0;
        for (const Vob& v : vobs_) remains += v.packs - v.written;
        if (remains != 0)
            FailNumbered(19,
                         {Fmt("%s %dVOBs", kind_, count_), Fmt("Not consume all of packs. Remains %ld packs", remains),
                          "Source Code Error"});
        long sector = input_.startSector;
        for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
            std::fprintf(out, "%2d %8ld %8ld\n", it->first, sector, it->second);
            sector += it->second;
        }
        return sector;
    }

protected:
    BlockInput input_;
    const char* kind_;
    int count_;
    std::string process_;
    std::vector<Vob> vobs_;
    std::string diagPath_;
    File diag_;
    std::vector<std::string> reason_;
    std::vector<std::pair<int, long>> lines_; // decided order: VOB, sectors
    std::vector<Cand> written_;
    bool hasWritten_ = false;
    long nextStart_ = 0;
};

class UnEvenBlock : public Block {
public:
    explicit UnEvenBlock(const BlockInput& input) : Block(input, "Un-even ILV") { }

    long Run(std::FILE* out)
    {
        std::vector<Cand> prev;
        bool prevOpen = false;
        int turn = 0;
        for (;;) {
            int lead = -1;
            for (int i = 0; i < count_; ++i) {
                const Vob& v = vobs_[static_cast<std::size_t>(i)];
                if (lead < 0 || v.remVobus < Lead(lead).remVobus ||
                    (v.remVobus == Lead(lead).remVobus && v.remSectors < Lead(lead).remSectors))
                    lead = i;
            }
            if (Lead(lead).cell < 0) break;
            std::vector<Cand> cur(static_cast<std::size_t>(count_));
            bool failed = false;
            try {
                Candidates(lead, cur, prevOpen ? &prev : nullptr);
                EndOfTurn(cur, prev, prevOpen);
            } catch (const TurnFailed&) {
                failed = true;
            }
            if (failed) {
                if (prevOpen && (prev.front().status & kValid)) Diag(prev, turn + 1, true);
                if (cur.front().status & (kValid | kShort)) Diag(cur, turn + 1, true);
                Fail("? mark");
            }
            const bool prevValid = prevOpen && AllValid(prev);
            if (prevValid) Write(prev, ++turn);
            prevOpen = false;
            std::vector<Cand>* last = prevValid ? &written_ : nullptr;
            if (AllValid(cur)) {
                prev = cur;
                prevOpen = true;
                last = &prev;
                bool used = false;
                for (const Cand& c : cur) used = used || (c.status & kCellUsed);
                if (used) {
                    Write(prev, ++turn);
                    prevOpen = false;
                    last = &written_;
                }
            }
            if (prevOpen) nextStart_ = prev.front().start + prev.front().sectors;
            if (!last) {
                // Nothing could be decided in this turn.
                reason_ = {"no interleaved unit decided", ""};
                Fail("? mark");
            }
            for (int i = 0; i < count_; ++i) {
                Vob& v = vobs_[static_cast<std::size_t>(i)];
                const Cand& c = (*last)[static_cast<std::size_t>(i)];
                // A re-test lets every unit of the set absorb the rest of its
                // cell, also where the cell was not counted as used up: such
                // a VOB goes on in its previous cell as well, or the next
                // turn would lead with a VOB that has nothing left.
                const bool drained = c.cell >= 0 && c.earliest <= v.cells[static_cast<std::size_t>(c.cell)].first;
                if ((c.status & kCellUsed) || drained) {
                    v.cell = c.cell - 1;
                    v.latest = v.cell >= 0 ? v.cells[static_cast<std::size_t>(v.cell)].last : -1;
                } else {
                    v.latest = c.earliest - 1;
                }
            }
        }
        if (prevOpen) Write(prev, ++turn);
        return Finish(out);
    }

private:
    const Vob& Lead(int i) const { return vobs_[static_cast<std::size_t>(i)]; }

    static bool AllValid(const std::vector<Cand>& set)
    {
        for (const Cand& c : set)
            if (!(c.status & kValid)) return false;
        return !set.empty();
    }

    int Available(const Vob& v) const
    {
        if (v.cell < 0) return 0;
        return v.latest - v.cells[static_cast<std::size_t>(v.cell)].first + 1;
    }

    void Candidates(int lead, std::vector<Cand>& cur, const std::vector<Cand>* next)
    {
        const Vob& l = Lead(lead);
        if (l.remSectors == 0) FailNumbered(19, {process_, Fmt("Source Code Error arround Line %d", 420)});
        long total = 0;
        for (const Vob& v : vobs_) total += v.remSectors;
        const double ratio = static_cast<double>(total) / static_cast<double>(l.remSectors) - 1.0;
        // The leading unit: VOBUs until it bridges what the others put
        // between it and its next unit.
        int n = 0;
        long sectors = 0;
        long avg = 0;
        long peak = 0;
        const int available = Available(l);
        for (int k = l.latest; k > l.latest - available; --k) {
            const Vobu& u = l.vobus[static_cast<std::size_t>(k)];
            sectors += u.sectors;
            avg = n == 0 ? u.avg : (avg + u.avg) / 2;
            peak = std::max(peak, u.peak);
            ++n;
            const long distance = std::min<long>(static_cast<long>(static_cast<double>(sectors) * ratio),
                                                 JumpLimitForRate(static_cast<int>(peak)));
            const int r = AllowedJumpDistance(static_cast<int>(avg), static_cast<int>(peak), static_cast<int>(sectors),
                                              static_cast<int>(distance));
            if (r < 0)
                FailNumbered(19,
                             {Fmt("Un-even ILV %dVOBs", count_), "seamless jump not allowed",
                              Fmt("VOB%d vo%ld pack%ld < %ld", l.number, avg, sectors, distance)});
            if (r >= 1 && n >= 2) break;
        }
        if (available - n < 2) n = available;
        const int leadCount = n;
        const long leadSectors = sectors;
        std::vector<int> counts(static_cast<std::size_t>(count_));
        for (int i = 0; i < count_; ++i) {
            const Vob& v = vobs_[static_cast<std::size_t>(i)];
            if (i == lead) {
                counts[static_cast<std::size_t>(i)] = leadCount;
                continue;
            }
            const int avail = Available(v);
            const long target =
                static_cast<long>(std::ceil(static_cast<double>(v.remSectors) / static_cast<double>(l.remSectors))) *
                leadSectors;
            int a = 0;
            long got = 0;
            for (int k = v.latest; k > v.latest - avail && (got < target || a < 2); --k) {
                got += v.vobus[static_cast<std::size_t>(k)].sectors;
                ++a;
            }
            const int b = leadCount *
                static_cast<int>(std::ceil(static_cast<double>(v.remVobus) /
                                           static_cast<double>(std::max(l.remVobus, 1))));
            int m = std::max({a, b, 2});
            m = std::min(m, avail);
            if (avail - m < 2) m = avail;
            counts[static_cast<std::size_t>(i)] = m;
        }
        long start = nextStart_;
        for (int i = count_ - 1; i >= 0; --i) {
            const Vob& v = vobs_[static_cast<std::size_t>(i)];
            Cand& c = cur[static_cast<std::size_t>(i)];
            c.start = start;
            c.cell = v.cell;
            c.latest = v.latest;
            const Cand* after = next ? &(*next)[static_cast<std::size_t>(i)]
                : hasWritten_        ? &written_[static_cast<std::size_t>(i)]
                                     : nullptr;
            int m = counts[static_cast<std::size_t>(i)];
            int r = v.cell >= 0 && v.latest >= 0 ? CheckIlvu(v, m, c, after) : -2;
            while (r == 0 && c.earliest > v.cells[static_cast<std::size_t>(v.cell)].first)
                r = CheckIlvu(v, ++m, c, after);
            bool turnFails = false;
            if (r == 1 || r == 2) {
                c.status = kValid;
            } else if (r == -1) {
                c.status = kValid;
                turnFails = true;
            } else {
                c.status = kShort;
            }
            start += c.sectors;
            if (turnFails) throw TurnFailed{};
        }
    }

    // Lays a set again from its last VOB's start and tests each unit with
    // the counts given (all VOBUs still free in its cell when 0).
    bool Relay(std::vector<Cand>& set, const std::vector<Cand>* after, const std::vector<int>& counts)
    {
        long start = set.back().start;
        for (int i = count_ - 1; i >= 0; --i) {
            const Vob& v = vobs_[static_cast<std::size_t>(i)];
            Cand& c = set[static_cast<std::size_t>(i)];
            c.start = start;
            const int n = counts[static_cast<std::size_t>(i)] > 0
                ? counts[static_cast<std::size_t>(i)]
                : c.latest - v.cells[static_cast<std::size_t>(c.cell)].first + 1;
            const int r = CheckIlvu(v, n, c, after ? &(*after)[static_cast<std::size_t>(i)] : nullptr);
            if (r < 1) return false;
            start += c.sectors;
        }
        return true;
    }

    void EndOfTurn(std::vector<Cand>& cur, std::vector<Cand>& prev, bool prevOpen)
    {
        const std::vector<Cand>* beforePrev = hasWritten_ ? &written_ : nullptr;
        // a. Merge: a unit whose cell ran out joins the one after it.
        bool anyShort = false;
        for (const Cand& c : cur) anyShort = anyShort || (c.status & kShort);
        if (anyShort) {
            if (!prevOpen || !AllValid(prev)) throw TurnFailed{};
            std::vector<int> counts;
            for (int i = 0; i < count_; ++i)
                counts.push_back(prev[static_cast<std::size_t>(i)].count + cur[static_cast<std::size_t>(i)].count);
            if (!Relay(prev, beforePrev, counts)) throw TurnFailed{};
            for (Cand& c : cur) c = Cand{};
        }
        // b. Cell ends.
        bool firstCellUsed = false;
        bool onlySecondCells = true;
        bool anyUsed = false;
        bool restLeft = false; // a cell counted as used up still has free VOBUs
        for (int i = 0; i < count_; ++i) {
            Vob& v = vobs_[static_cast<std::size_t>(i)];
            if (v.cell < 0) continue;
            Cand& p = prev.size() ? prev[static_cast<std::size_t>(i)] : cur[static_cast<std::size_t>(i)];
            Cand& c = cur[static_cast<std::size_t>(i)];
            const bool pOpen = prevOpen && (p.status & kValid) && !(p.status & kWritten);
            int left = v.cells[static_cast<std::size_t>(v.cell)].free - (pOpen ? p.count : 0);
            if (pOpen && p.status == kValid) left -= p.count;
            if (c.status & kValid) left -= c.count;
            if (left > 0) continue;
            Cand* later = (c.status & kValid) ? &c : pOpen ? &p : nullptr;
            if (!later) continue;
            later->status = kValid | kCellUsed | (v.cell == 0 ? kFirstCell : 0);
            anyUsed = true;
            if (v.cell == 0) firstCellUsed = true;
            if (v.cell != 1) onlySecondCells = false;
            if (later->earliest > v.cells[static_cast<std::size_t>(v.cell)].first) restLeft = true;
        }
        // c. The first cells end together.
        if (firstCellUsed)
            for (const Vob& v : vobs_)
                if (v.cell > 0)
                    FailNumbered(19,
                                 {"too complicate configuration of CELL to interleave",
                                  "[top VOBU of CELL shall be aligned at top of ILVU]"});
        // d. Re-test: the latest units absorb the rest of their cells.
        const bool curValid = !cur.empty() && (cur.front().status & kValid);
        const bool prevValid = prevOpen && !prev.empty() && (prev.front().status & kValid);
        // A third or later cell counted as used up with VOBUs still free
        // would leave them out of every unit and fail the block with packs
        // left over: those cells are re-tested too.
        if (firstCellUsed || (anyUsed && (onlySecondCells || restLeft))) {
            const std::vector<int> all(static_cast<std::size_t>(count_), 0);
            if (curValid) {
                if (!Relay(cur, prevValid ? &prev : beforePrev, all)) throw TurnFailed{};
            } else if (prevValid) {
                if (!Relay(prev, beforePrev, all)) throw TurnFailed{};
            }
            // e. Re-cut the last two sets evenly.
            if (curValid && prevValid) {
                std::vector<Cand> p2 = prev;
                std::vector<Cand> c2 = cur;
                std::vector<int> pc;
                for (int i = 0; i < count_; ++i) {
                    const int total = prev[static_cast<std::size_t>(i)].count + cur[static_cast<std::size_t>(i)].count;
                    int half = total / 2;
                    if (total % 2 == 1 &&
                        cur[static_cast<std::size_t>(i)].count < prev[static_cast<std::size_t>(i)].count)
                        ++half;
                    pc.push_back(half);
                }
                bool ok = Relay(p2, beforePrev, pc);
                if (ok) {
                    std::vector<int> cc;
                    for (int i = 0; i < count_; ++i) {
                        Cand& c = c2[static_cast<std::size_t>(i)];
                        const Cand& p = p2[static_cast<std::size_t>(i)];
                        cc.push_back(prev[static_cast<std::size_t>(i)].count + cur[static_cast<std::size_t>(i)].count -
                                     p.count);
                        c.latest = p.earliest - 1;
                    }
                    c2.back().start = p2.front().start + p2.front().sectors;
                    ok = Relay(c2, &p2, cc);
                }
                if (ok) {
                    for (int i = 0; i < count_; ++i) {
                        p2[static_cast<std::size_t>(i)].status = prev[static_cast<std::size_t>(i)].status;
                        c2[static_cast<std::size_t>(i)].status = cur[static_cast<std::size_t>(i)].status;
                    }
                    prev = p2;
                    cur = c2;
                }
            }
        }
    }
};

// Every angle gets a unit in each turn, all with the same VOBUs of the same
// cell, so that a player can switch angles at every unit's end.
class SeamlessBlock : public Block {
public:
    explicit SeamlessBlock(const BlockInput& input) : Block(input, "SeamlessAngle") { }

    long Run(std::FILE* out)
    {
        const Vob& a0 = vobs_.front();
        const std::string process = Fmt("SeamlessAngle=%d process", count_);
        for (const Vob& v : vobs_) {
            if (v.cells.size() != a0.cells.size())
                FailNumbered(19,
                             {process, "different CELL numbers between", Fmt("VOB%d and VOB%d.", a0.number, v.number)});
            if (v.vobus.size() != a0.vobus.size())
                FailNumbered(19,
                             {process, "different VOBU numbers between", Fmt("VOB%d and VOB%d.", a0.number, v.number)});
            for (std::size_t c = 0; c < v.cells.size(); ++c)
                if (v.cells[c].vobus != a0.cells[c].vobus)
                    FailNumbered(19,
                                 {process, Fmt("different VOBU numbers of CELL%d between", static_cast<int>(c + 1)),
                                  Fmt("VOB%d and VOB%d.", a0.number, v.number)});
        }
        for (int c = static_cast<int>(a0.cells.size()) - 1; c >= 0; --c) {
            const Cell& cell = a0.cells[static_cast<std::size_t>(c)];
            int latest = cell.last;
            int turn = 0;
            std::vector<Cand> prev;
            bool prevOpen = false;
            while (latest >= cell.first) {
                const Cand* after = prevOpen ? &prev.back() : hasWritten_ ? &written_.back() : nullptr;
                std::vector<Cand> cur(static_cast<std::size_t>(count_));
                long start = prevOpen ? prev.front().start + prev.front().sectors : nextStart_;
                bool shortCell = false;
                int most = 0;
                for (int a = count_ - 1; a >= 0; --a) {
                    const Vob& v = vobs_[static_cast<std::size_t>(a)];
                    Cand& x = cur[static_cast<std::size_t>(a)];
                    x.start = start;
                    x.cell = c;
                    x.latest = latest;
                    int n = 0;
                    bool met = false;
                    while (latest - n >= cell.first) {
                        ++n;
                        const int r = CheckIlvu(v, n, x, after);
                        if (r < 0 && n >= 2) {
                            if (x.reach < 0)
                                FailNumbered(19,
                                             {Fmt("SeamlessAngle %dVOBs", count_), "seamless jump not allowed",
                                              Fmt("VOB%d vo%ld pack%ld < %ld", v.number, x.avg, x.sectors,
                                                  after ? x.start - after->start - after->sectors + 1 : 0L)});
                        }
                        if (r >= 1 && n >= 2) {
                            met = true;
                            break;
                        }
                    }
                    if (!met) shortCell = true;
                    x.status = met ? kValid : kShort;
                    most = std::max(most, x.count);
                    start += x.sectors;
                }
                if (shortCell) {
                    if (!prevOpen)
                        FailNumbered(19,
                                     {Fmt("VOB%d CELL%d can not interleave", a0.number, c + 1),
                                      Fmt("[lack of VOBU numbers %d %d %d]", latest - cell.first + 1, cell.vobus, 2)});
                    const Cand* beyond = hasWritten_ ? &written_.back() : nullptr;
                    std::vector<int> counts;
                    for (int a = 0; a < count_; ++a)
                        counts.push_back(prev[static_cast<std::size_t>(a)].count +
                                         cur[static_cast<std::size_t>(a)].count);
                    if (!Lay(prev, beyond, counts)) {
                        Diag(prev, turn + 1, true);
                        Fail("? mark");
                    }
                    Write(prev, ++turn);
                    prevOpen = false;
                    break;
                }
                bool equal = true;
                for (const Cand& x : cur) equal = equal && x.count == most;
                if (!equal && !Lay(cur, after, std::vector<int>(static_cast<std::size_t>(count_), most))) {
                    Diag(cur, turn + 1, true);
                    Fail("? mark");
                }
                if (after)
                    for (const Cand& x : cur)
                        if (x.reach < x.start - after->start - after->sectors + 1) {
                            reason_ = {"seamless jump not allowed",
                                       Fmt("VOB%d vo%ld jD%ld < %ld.", vobs_.front().number, x.avg, x.reach,
                                           x.start - after->start - after->sectors + 1)};
                            Diag(cur, turn + 1, true);
                            Fail("? mark");
                        }
                if (prevOpen) Write(prev, ++turn);
                prev = cur;
                prevOpen = true;
                nextStart_ = prev.front().start + prev.front().sectors;
                latest = cur.front().earliest - 1;
                if (latest < cell.first) {
                    Write(prev, ++turn);
                    prevOpen = false;
                }
            }
        }
        return Finish(out);
    }

private:
    // Lays a set again from its last angle's start, every unit with the
    // count given, against one unit after it.
    bool Lay(std::vector<Cand>& set, const Cand* after, const std::vector<int>& counts)
    {
        long start = set.back().start;
        for (int a = count_ - 1; a >= 0; --a) {
            Cand& x = set[static_cast<std::size_t>(a)];
            x.start = start;
            if (CheckIlvu(vobs_[static_cast<std::size_t>(a)], counts[static_cast<std::size_t>(a)], x, after) != 1)
                return false;
            x.status = kValid;
            start += x.sectors;
        }
        return true;
    }
};

} // namespace

long UnEven(const BlockInput& input, std::FILE* out)
{
    if (input.vobs.size() < 2 || input.vobs.size() > 10)
        FailNumbered(19, {Fmt("Un-even ILV %dVOBs process", static_cast<int>(input.vobs.size()))});
    UnEvenBlock block(input);
    return block.Run(out);
}

long SeamlessAngle(const BlockInput& input, std::FILE* out)
{
    if (input.vobs.size() < 2 || input.vobs.size() > 9)
        FailNumbered(19, {Fmt("SeamlessAngle %dVOBs process", static_cast<int>(input.vobs.size()))});
    SeamlessBlock block(input);
    return block.Run(out);
}

} // namespace Velmora::Ilv
