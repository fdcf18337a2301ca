// The scheduler's buffer model (units queue as the falling SCR reaches their
// DTS), the GOP plan with its pads, the choice of the stream for the next
// pack, and the checks after each step.
#include <algorithm>
#include <cstring>

#include "ClockAndJumps.h"
#include "EsBufferModel.h"
#include "SchedulerInternal.h"
#include "VobMessageRouter.h"

namespace Velmora::Sched {

namespace {

const StreamType& TypeOf(const Elm& e)
{
    return S().types[e.type];
}

// The caller passes the level from before its change, so the line shows the step between the two.
// Both levels count owed header bytes, and the last argument is set when the buffer ends up
// exactly full.
void Trace(const Elm& e, long before, const ScanRecord& r)
{
    State& s = S();
    if (!s.verbose || !s.muxLog) return;
    const long after = e.queued + e.owed;
    TraceAuLine(s.muxLog.get(), s.scr.base, s.scr.ext, e.type, static_cast<int>(e.number), before, after, r.kind,
                r.decoding, r.presentation, r.size, after == TypeOf(e).bufsize);
}

// Queues a unit; stuffing units take room in the queue but no buffer bytes.
void Enqueue(Elm& e, const ScanRecord& r, bool counted, bool overflowTest)
{
    // The level is read before the push. Callers raise owed first, so that the headers of the unit
    // are already part of the peak and of the overflow test.
    State& s = S();
    const long before = e.queued + e.owed;
    e.queue.push_back(QueuedAu{r, r.size});
    if (counted) e.queued += r.size;
    e.next = s.scr;
    e.peak = std::max(e.peak, e.queued + e.owed);
    Trace(e, before, r);
    // The test uses the peak, which now includes this unit. A level equal to the buffer size
    // passes.
    if (overflowTest && e.peak > TypeOf(e).bufsize) StreamFail(e, "buffer overflow");
}

// The copy keeps the unit's times, so a stuffing unit at the front of the queue gives the cell and
// delay tests the same DTS as its unit. The flags are cleared so that they stay on the real unit
// alone.
ScanRecord Stuffing(const ScanRecord& unit, std::int32_t size)
{
    ScanRecord r = unit;
    r.kind = 9;
    r.size = size;
    r.fifth = 0;
    r.gapFlag = 0;
    r.sixth = 0;
    return r;
}

// The smallest PTS of the group after the current one on the reversed
// video list; 0 at its end.
std::uint32_t NextGroupMinimum(std::FILE* file)
{
    char line[300];
    while (std::fgets(line, sizeof line, file)) {
        // Starting at 1 keeps a line without a leading number from passing for a head line.
        int kind = 1;
        if (std::sscanf(line, "%d", &kind) == 1 && kind == 0) break;
    }
    if (std::feof(file)) return 0;
    return AuLineScanner::GroupMinimum(file);
}

// Works on peeked lines only, so LoadVideo can take the same lines afterwards. In decoding order,
// pictures of kinds 1, 2, 3, 1, 2 give two runs with counts 3 and 2.
void PlanGop(Elm& video)
{
    State& s = S();
    // The GOP's lines up to its head line, which follows its pictures in
    // the reversed list; runs in decoding order, each opened by an I picture.
    std::vector<ScanRecord> lines;
    ScanRecord r;
    bool head = false;
    std::uint32_t smallest = 0;
    for (std::size_t k = 0; video.PeekAt(k, r); ++k) {
        lines.push_back(r);
        if (k == 0 || r.presentation < smallest) smallest = r.presentation;
        if (r.kind == 0) {
            head = true;
            break;
        }
    }
    // In the reversed list the line before the head is the first picture decoded. It must be of
    // kind 1, or the walk below would reach for a run before one has been opened.
    if (!head || lines.size() < 2 || lines[lines.size() - 2].kind != 1) StreamFail(video, "can't read a video GOP");
    GopPlan& p = s.plan;
    p.runs.clear();
    for (auto it = lines.rbegin() + 1; it != lines.rend(); ++it) {
        if (it->kind == 1) p.runs.push_back(GopRun{});
        GopRun& run = p.runs.back();
        ++run.count;
        run.total += it->size;
        run.lastSize = it->size;
    }
    const ScanRecord& h = lines.back();
    p.dts = Ticks90(h.decoding);
    p.size = h.size;
    p.fifth = h.fifth;
    p.sixth = h.sixth;
    // Only the GOP holding the exchange time and those before it keep 1.
    if (video.nextGopPts < smallest && p.fifth != 0) p.fifth = 3;
    PlanGopPads(p);
    // Loading goes backwards in time, so it begins with the last run in decoding order.
    p.cursor = static_cast<int>(p.runs.size()) - 1;
    p.valid = true;
}

void LoadVideo(Elm& v)
{
    State& s = S();
    GopPlan& p = s.plan;
    while (!v.ended) {
        ScanRecord r;
        if (!v.PeekAt(0, r)) {
            v.ended = true;
            break;
        }
        // A unit whose DTS equals the SCR is loaded; the first earlier one ends the loop and stays
        // in the list for a later call.
        if (CmpClk(DtsOf(r), s.scr) < 0) break;
        if (!v.Take(r)) StreamFail(v, "can't read AUI");
        if (p.cursor >= 0 && r.kind != 0) {
            GopRun& run = p.runs[static_cast<std::size_t>(p.cursor)];
            // The counter still equals the count only at the first unit taken from a run, which is
            // its last picture in decoding order. The pad goes into the queue ahead of that
            // picture and so follows it in stream time.
            if (run.remaining == run.count && run.pad > 0) Enqueue(v, Stuffing(r, run.pad), false, true);
            if (--run.remaining <= 0) --p.cursor;
        }
        s.lastVideoDts = DtsOf(r);
        if (r.kind == 0) {
            p.valid = false;
            s.newGop = true;
        } else {
            s.newGop = false;
        }
        // The plan may have changed the value to 3, so lines that carry the field take it from the
        // plan.
        if (r.fifth != 0) r.fifth = p.fifth;
        // The navigation stream's own unit.
        if (r.kind == 0 && r.size == 0 && r.fifth != 0) continue;
        Enqueue(v, r, true, true);
        if (s.newGop) {
            ScanRecord next;
            // With newGop set and the plan invalid, the next LoadAccessUnits would plan another
            // GOP. Marking the end here prevents that at the end of the list, where PlanGop would
            // find no head line and fail the stream.
            if (!v.PeekAt(0, next)) v.ended = true;
            break;
        }
    }
}

void LoadNavi(Elm& n)
{
    State& s = S();
    while (!n.ended) {
        ScanRecord r;
        if (!n.PeekAt(0, r)) {
            n.ended = true;
            break;
        }
        if (CmpClk(DtsOf(r), s.scr) < 0) break;
        if (r.kind == 0 && r.size == 0 && r.fifth != 0) {
            // Without room for the 980 bytes the line is left untaken and is tried again once
            // packs have drained the buffer. This is why the unit is queued without the overflow
            // test.
            if (n.queued + kNaviUnitBytes > TypeOf(n).bufsize) break;
            if (!n.Take(r)) StreamFail(n, "can't read AUI");
            r.kind = 10;
            r.size = kNaviUnitBytes;
            r.fifth = s.plan.fifth;
            n.state = 2;
            Enqueue(n, r, true, false);
        } else if (!n.Take(r)) {
            // Other lines are taken and dropped, since the navigation stream has no use for them.
            StreamFail(n, "can't read AUI");
        }
    }
}

void LoadOther(Elm& e)
{
    State& s = S();
    const StreamType& t = TypeOf(e);
    while (!e.ended) {
        ScanRecord r;
        if (!e.PeekAt(0, r)) {
            e.ended = true;
            break;
        }
        if (CmpClk(DtsOf(r), s.scr) < 0) break;
        if (!e.Take(r)) StreamFail(e, "can't read AUI");
        if (e.type == 1) {
            // The threshold is the smallest PTS of a video group. The first unit at or below it is
            // flagged, and the threshold then moves to the next group in the reversed list, so it
            // falls along with the units.
            if (e.aux && r.decoding <= e.nextGopPts) {
                r.gapFlag = 1;
                e.nextGopPts = NextGroupMinimum(e.aux.get());
            }
        } else if (e.type == 2 || e.type == 3 || e.type == 5) {
            e.owed += t.privh;
        } else if (e.type == 6) {
            ScanRecord next;
            const bool more = e.PeekAt(0, next);
            // The end is set before the sizes are worked out: with the list reversed, the last
            // line is the first unit in time, which has 3 bytes less room in its first pack.
            if (!more) e.ended = true;
            const std::int32_t tail = TailStuffing(t, e.ended, r.size);
            if (tail != 0) Enqueue(e, Stuffing(r, tail), false, true);
            const GopPlan& p = s.plan;
            // Picks the earliest unit that is not before the GOP. With the GOP at 9000 and units
            // at 12600, 10800 and 7200, only 10800 passes. Of several units at 9000, the one taken
            // last passes.
            if (more && p.sixth != 0 && CmpClk(DtsOf(r), p.dts) >= 0 && CmpClk(p.dts, DtsOf(next)) > 0) {
                r.sixth = p.sixth;
                e.state = 2;
            }
            e.owed += PrivateHeaderNeed(t, e.ended, r.size);
        }
        Enqueue(e, r, true, true);
    }
}

bool IsSubOrNavi(const Elm& e)
{
    return e.type == 6 || e.type == kNaviType;
}

} // namespace

State& S()
{
    static State state;
    return state;
}

void ResetStreamTypes(bool mpeg1)
{
    // The buffers and payloads of the elementary-stream model's own table.
    for (int i = 0; i < kStreamTypes; ++i) {
        const EsKindParams& kind = EsKind(i);
        StreamType& type = S().types[i];
        std::memcpy(type.name, kind.name, sizeof type.name);
        type.bufsize = kind.buffer;
        type.maxstreams = kind.streams;
        type.privh = kind.subHeader;
        type.maxhdr = kind.firstHeader;
        type.stampcap = kind.firstPayload;
        type.cap = kind.plainPayload;
        type.delaylimit = kind.delayLimit;
        type.stamplen = kind.stampBytes;
    }
    S().mpeg1 = mpeg1;
    // Has to follow the loop, which would put the table's own buffer size back.
    if (mpeg1) S().types[0].bufsize = 47104;
}

// Built anew for each scan, so that it carries the gap times and the SCR of that moment.
ScanContext Elm::Context() const
{
    ScanContext c;
    c.file = file.get();
    c.gapTimes[0] = gap1;
    c.gapTimes[1] = gap2;
    const State& s = S();
    if (s.verbose && s.muxLog) {
        c.trace = s.muxLog.get();
        c.traceBase = s.scr.base;
        c.traceExt = s.scr.ext;
    }
    c.type = type;
    c.number = static_cast<int>(number);
    return c;
}

bool Elm::PeekAt(std::size_t k, ScanRecord& r)
{
    while (ahead.size() <= k) {
        ScanContext c = Context();
        ScanRecord line;
        if (!AuLineScanner::ScanLine(c, line)) {
            if (c.trace)
                std::fprintf(c.trace, "%08x %03x  ES[%2d,%2d]: %s\n", c.traceBase, c.traceExt, c.type, c.number,
                             "end of stream");
            // Lines already held in ahead remain usable: a failed look at a distant line does not
            // stop a later Take of the next one. The end is not recorded here, so callers set
            // ended themselves.
            r = ScanRecord();
            return false;
        }
        ahead.push_back(line);
    }
    r = ahead[k];
    return true;
}

bool Elm::Take(ScanRecord& r)
{
    if (!PeekAt(0, r)) return false;
    ahead.pop_front();
    // The gap times may have been read after the line was.
    r.gapFlag = r.decoding == gap1 || r.decoding == gap2 ? 1 : 0;
    return true;
}

int CmpClk(const Clk& a, const Clk& b)
{
    return CmpCLK(a.base, a.ext, b.base, b.ext);
}
std::int32_t SubClk(const Clk& a, const Clk& b)
{
    return SubCLK(a.base, a.ext, b.base, b.ext);
}
std::int32_t SubClkSat(const Clk& a, const Clk& b)
{
    return SubCLKSat(a.base, a.ext, b.base, b.ext);
}
Clk AddClk(Clk c, std::int32_t ticks)
{
    AddCLK(c.base, c.ext, ticks);
    return c;
}

void WriteStreamTable(std::FILE* f)
{
    for (int i = 0; i < kStreamTypes; ++i) {
        const StreamType& t = S().types[i];
        // Unused rows are skipped, but the index printed is still the table row, so it matches the
        // type numbers in other lines.
        if (t.bufsize == 0) continue;
        const int n[6] = {t.bufsize, t.maxstreams, t.privh, t.maxhdr, t.stampcap, t.cap};
        TraceStreamEntry(f, i, t.name, n);
    }
    std::fputs("\n", f);
}

namespace {
std::vector<EsTraceLine> EsLines()
{
    std::vector<EsTraceLine> lines;
    for (const auto& e : S().elms)
        lines.push_back(
            EsTraceLine{e->type, static_cast<int>(e->number), e->queued, e->owed, e->peak, e->packed, e->ended});
    return lines;
}
} // namespace

void WriteEsTable(std::FILE* f)
{
    const State& s = S();
    for (const EsTraceLine& l : EsLines())
        TraceEsLine(f, s.scr.base, s.scr.ext, l.type, l.number, l.a, l.b, l.c, l.total, l.flagged);
}

void StreamFail(const Elm& elm, const char* text)
{
    State& s = S();
    const std::vector<EsTraceLine> lines = EsLines();
    TraceEsError(s.muxLog.get(), s.packInfo.get(), s.scr.base, s.scr.ext, elm.type, static_cast<int>(elm.number), text,
                 lines.data(), static_cast<int>(lines.size()));
    throw Discaro::Com::ReportedFailure(STAGE_E_REPORTED);
}

// Header bytes for the packs that one unit spans. With stampcap 2000, cap 2010 and privh 4, a
// later unit of 5000 bytes leaves 2997 after its first 2003, which gives 1 + 2 = 3 headers, or 12
// bytes.
std::int32_t PrivateHeaderNeed(const StreamType& t, bool first, std::int32_t size)
{
    const std::int32_t room = t.stampcap + (first ? 0 : 3);
    if (room >= size) return t.privh;
    return t.privh * ((size - room) / t.cap + 2);
}

// Fills the last pack of a unit. With stampcap 2000, cap 2010 and 5000 bytes in a unit that is not
// the first, 2997 % 2010 leaves 987 in the last pack, so 1023 are added. An exact fit would give a
// whole cap and is turned into 0.
std::int32_t TailStuffing(const StreamType& t, bool first, std::int32_t size)
{
    const std::int32_t room = t.stampcap + (first ? 0 : 3);
    if (room >= size) return room - size;
    const std::int32_t tail = t.cap - ((size - room) % t.cap);
    return tail == t.cap ? 0 : tail;
}

void PlanGopPads(GopPlan& plan)
{
    std::int32_t acc = plan.size + (plan.sixth == 1 ? 3 : 0);
    const std::size_t n = plan.runs.size();
    for (std::size_t i = 0; i < n; ++i) {
        GopRun& run = plan.runs[i];
        acc += run.total;
        // The first pack after a boundary holds 2015 bytes and the following ones 2025. For 5000
        // bytes, 2985 % 2025 leaves 960 in the last pack, so the pad is 1065.
        std::int32_t pad = acc <= 2015 ? 2015 - acc : 2025 - ((acc - 2015) % 2025);
        if (pad == 2025) pad = 0;
        // A last picture too large to end in the pad's pack lets the next
        // run start in that pack instead.
        if (i + 1 != n && pad > 10 && 2025 - pad <= run.lastSize - 4) {
            run.pad = 0;
            // The free room carries over as a negative count. With 1065 bytes free, a next run of
            // 3080 fills them and then exactly one pack of 2015, so its pad is 0.
            acc = -pad;
        } else {
            run.pad = pad;
            acc = 0;
        }
        run.remaining = run.count;
    }
}

void LoadAccessUnits()
{
    State& s = S();
    // Planning comes first because LoadVideo needs the pads and LoadOther the GOP's DTS. State
    // starts with newGop false, so it must be set before the first call for a plan to be made.
    if (s.video && !s.video->ended && s.newGop && !s.plan.valid) PlanGop(*s.video);
    for (const auto& e : s.elms) {
        if (e.get() == s.navi) continue;
        if (e.get() == s.video)
            LoadVideo(*e);
        else
            LoadOther(*e);
    }
    // Comes last because the unit takes its fifth field from the plan, which the steps above may
    // have replaced.
    if (s.navi) LoadNavi(*s.navi);
}

bool PassesCellTest(const Elm& e, const Clk& cellStart)
{
    if (e.queue.empty()) return true;
    return CmpClk(DtsOf(e.queue.front().rec), cellStart) >= 0;
}

Elm* SelectStream(std::int32_t interval, const Clk& cellStart)
{
    // The rules are tried in the order written and the first match wins; the numbers are only
    // labels kept in reason. A null result means that no pack can be built now.
    State& s = S();
    auto pick = [](Elm* e, int rule) {
        e->reason = rule;
        return e;
    };
    auto cellOk = [&](const Elm& e) { return !IsSubOrNavi(e) || PassesCellTest(e, cellStart); };

    // 1: a buffer that the units of the next two pack intervals would overflow.
    {
        std::int32_t limit = 2 * interval;
        std::int32_t distance = 2 * interval;
        Elm* candidate = nullptr;
        for (const auto& ep : s.elms) {
            Elm& e = *ep;
            // Nothing queued, nothing to pack ahead: a unit too large for
            // its buffer is reported when it loads.
            if (e.state == 1 || e.ended || IsSubOrNavi(e) || e.queue.empty()) continue;
            const StreamType& t = TypeOf(e);
            std::int64_t occupancy = e.owed + e.queued;
            ScanRecord r;
            for (std::size_t k = 0; distance <= limit && e.PeekAt(k, r); ++k) {
                // Passing true assumes the smaller room, so the header estimate does not fall
                // below what loading will charge.
                occupancy += PrivateHeaderNeed(t, true, r.size) + r.size;
                distance = SubClkSat(s.scr, DtsOf(r));
                // The limit starts at two intervals, 87770 for kInterval10M, and shrinks to the
                // candidate's distance, so a later stream replaces it only by overflowing sooner.
                if (distance < limit && occupancy > t.bufsize) {
                    candidate = &e;
                    limit = distance;
                    break;
                }
            }
        }
        if (candidate) return pick(candidate, 1);
    }
    // 2: the next unit would overflow.
    {
        Elm* best = nullptr;
        std::int32_t bestDistance = 0;
        for (const auto& ep : s.elms) {
            Elm& e = *ep;
            if (e.state == 1 || e.ended || e.type == kNaviType || e.queue.empty()) continue;
            if (e.type == 6 && !PassesCellTest(e, cellStart)) continue;
            ScanRecord r;
            if (!e.PeekAt(0, r)) continue;
            const StreamType& t = TypeOf(e);
            if (static_cast<std::int64_t>(e.owed) + e.queued + PrivateHeaderNeed(t, true, r.size) + r.size <= t.bufsize)
                continue;
            // As the SCR falls, the unit with the smallest distance loads first, so its buffer is
            // the most urgent.
            const std::int32_t d = SubClkSat(s.scr, DtsOf(r));
            if (!best || d < bestDistance) {
                best = &e;
                bestDistance = d;
            }
        }
        if (best) return pick(best, 2);
    }
    // 3: a unit that has waited longer than half its limit.
    {
        Elm* best = nullptr;
        std::int32_t bestDelay = 0;
        for (const auto& ep : s.elms) {
            Elm& e = *ep;
            // A video stream that has ended is passed over here and in rule 6; its remaining bytes
            // are left to rules 8 and 10.
            if ((&e == s.video && e.ended) || e.state == 1 || e.queued <= 0 || e.queue.empty() || !cellOk(e)) continue;
            const std::int32_t delay = SubClk(DtsOf(e.queue.front().rec), s.scr);
            // CheckCodeBufferDelay fails the stream beyond the full limit, so acting at half of it
            // leaves time to pack the unit.
            if (delay > TypeOf(e).delaylimit / 2 && (!best || delay > bestDelay)) {
                best = &e;
                bestDelay = delay;
            }
        }
        if (best) return pick(best, 3);
    }
    // 4: sub-pictures.
    if (s.subpicture) {
        bool from = false;
        for (const auto& ep : s.elms) {
            Elm& e = *ep;
            if (&e == s.subpicture) from = true;
            if (!from || e.type != 6) continue;
            // List order is the priority: the first sub-picture stream that qualifies is taken,
            // however full the others are.
            if (e.queued > 0 && PassesCellTest(e, cellStart) && (e.state == 0 || e.state == 2)) return pick(&e, 4);
        }
    }
    // 5: navigation.
    if (s.navi && s.navi->queued > 0 && s.navi->state != 1 && PassesCellTest(*s.navi, cellStart))
        return pick(s.navi, 5);
    // 6: the fullest buffer holding at least a pack.
    {
        Elm* best = nullptr;
        for (const auto& ep : s.elms) {
            Elm& e = *ep;
            const StreamType& t = TypeOf(e);
            if ((&e == s.video && e.ended) || e.state == 1 || e.queued < t.cap || !cellOk(e)) continue;
            if (!best) {
                best = &e;
                continue;
            }
            const StreamType& bt = TypeOf(*best);
            // Compares fill ratios by cross-multiplying, in 64 bits. A level of 40 in a buffer of
            // 50 beats 150 in 200, since 40 * 200 = 8000 exceeds 150 * 50 = 7500. A tie keeps the
            // earlier stream.
            const std::int64_t mine = static_cast<std::int64_t>(e.owed + e.queued) * bt.bufsize;
            const std::int64_t theirs = static_cast<std::int64_t>(best->owed + best->queued) * t.bufsize;
            if (mine > theirs) best = &e;
        }
        if (best) return pick(best, 6);
    }
    // 7: what is left of a stream whose list has ended.
    for (const auto& ep : s.elms)
        if (ep.get() != s.video && ep->state != 1 && ep->ended && ep->queued > 0) return pick(ep.get(), 7);
    if (!s.video) return nullptr;
    Elm& v = *s.video;
    // 8
    if (v.ended && v.queued >= 2016) return pick(&v, 8);
    // 12: a queue of exactly one pack that ends on a VOBU's GOP line.
    if (!v.ended && v.queued == 2015) {
        // Finds the last counted unit. Units of 1000, 1000 and 15 bring the rest from 2015 to 1015
        // and then 15, where the third matches. Stuffing is not subtracted because queued does not
        // include it.
        std::int32_t rest = v.queued;
        for (const QueuedAu& u : v.queue) {
            if (u.remaining == rest) {
                if (u.rec.kind == 0 && u.rec.fifth != 0) return pick(&v, 12);
                break;
            }
            if (u.rec.kind != 9) rest -= u.remaining;
        }
    }
    // 10: only the video is left. An empty video queue gives no pack.
    bool othersEnded = true;
    for (const auto& ep : s.elms)
        if (ep.get() != s.video && !ep->ended) othersEnded = false;
    if (othersEnded && v.ended && !v.queue.empty()) return pick(&v, 10);
    return nullptr;
}

void CheckCodeBufferDelay()
{
    State& s = S();
    for (const auto& ep : s.elms) {
        const Elm& e = *ep;
        if (e.queued <= 0 || e.queue.empty()) continue;
        // The front unit has the latest DTS in the queue and has therefore waited longest, so it
        // stands for the whole stream.
        const Clk dts = DtsOf(e.queue.front().rec);
        if (CmpClk(dts, s.scr) > 0 && SubClkSat(dts, s.scr) > TypeOf(e).delaylimit)
            StreamFail(e, "exceeds code-buffer delay limit");
    }
}

void UpdateSubpictureBlocking(const Clk& start)
{
    State& s = S();
    for (const auto& ep : s.elms) {
        Elm& e = *ep;
        if (e.type != 6) continue;
        // Adding 32 keeps the index from going negative: at index 3 the slot is 25. A slot still
        // at zero always blocks the stream, so the times must be filled in before this is called.
        const Clk tenBack = e.packTimes[(e.packTimeIndex + 32 - 10) % 32];
        const std::int64_t now = static_cast<std::int64_t>(s.scr.base) * 300 + s.scr.ext;
        auto ticks = [](const Clk& c) { return static_cast<std::int64_t>(c.base) * 300 + c.ext; };
        // Time falls, so earlier packs have later times. A stream is blocked while the pack ten
        // slots back lies within the window, or while the start is too near. A stream in state 2
        // that is not blocked keeps its tie.
        if (ticks(tenBack) < now + kSubpictureWindow || ticks(start) < now + kSubpictureTail)
            e.state = 1;
        else if (e.state == 1)
            e.state = 0;
    }
}

void ClearSubpictureStates()
{
    // Drops the tie to a VOBU start as well as the block.
    for (const auto& ep : S().elms)
        if (ep->type == 6) ep->state = 0;
}

void ClampNextTimes()
{
    State& s = S();
    // The SCR only moves down, so a next time above it is already out of reach; earlier times are
    // kept.
    for (const auto& ep : s.elms)
        if (CmpClk(ep->next, s.scr) > 0) ep->next = s.scr;
}

} // namespace Velmora::Sched
