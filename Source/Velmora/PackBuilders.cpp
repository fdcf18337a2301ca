// The pack builders: how many queued bytes of a stream the next pack carries,
// its time stamps, buffer extension and stuffing, and its pack.info line.
// Queues are consumed latest unit first and, within a unit, last bytes
// first: the pack in which a unit's remaining bytes run out holds its start.
#include <algorithm>

#include "Base/DvdNumbers.h"
#include "Base/PackInfoLine.h"
#include "ClockAndJumps.h"
#include "SchedulerInternal.h"
#include "VobMessageRouter.h"

namespace Velmora::Sched {

namespace {

constexpr int kPackBytes = static_cast<int>(Discaro::Dvd::PACK_SIZE);

const StreamType& TypeOf(const Elm& e)
{
    return S().types[e.type];
}

std::FILE* Out()
{
    return S().packInfo.get();
}

// One pack.info line, built number by number (a line per pack: printf's
// cost showed in every build) and written with its LF.
class Line {
public:
    // "%08x %03x %3d %2d %4d", the line of a pack.
    Line(const Clk& c, int type, int number, int fifth)
    {
        Hex(c.base, 8).Hex(c.ext, 3).Decimal(type, 3).Decimal(number, 2).Decimal(fifth, 4);
    }
    // "                 %2d %4d %4d", a packet line within an audio pack.
    Line(int kind, int stuffing, int payload)
    {
        // Sixteen blanks plus the one that Decimal puts before its number make the seventeen of
        // the format.
        for (int i = 0; i < 16; ++i) *end_++ = ' ';
        Decimal(kind, 2).Decimal(stuffing, 4).Decimal(payload, 4);
    }
    // Another " %08x".
    Line& Stamp(std::uint32_t value) { return Hex(value, 8); }
    void Put(std::FILE* file)
    {
        *end_++ = '\n';
        // The file is the stage's alone: a lock taken per line showed.
        ::fwrite_unlocked(text_, 1, static_cast<std::size_t>(end_ - text_), file);
    }

private:
    Line& Hex(std::uint32_t value, int width)
    {
        // The first number of a line gets no blank before it; Decimal needs no such test because
        // no line begins with it.
        if (end_ != text_) *end_++ = ' ';
        end_ = Discaro::Text::PutHex(end_, value, width);
        return *this;
    }
    Line& Decimal(int value, int width)
    {
        *end_++ = ' ';
        end_ = Discaro::Text::PutDecimal(end_, value, width);
        return *this;
    }

    // Has no bounds check. The longest line in use, a pack with two time stamps, takes 43
    // characters with its LF as long as the numbers fit their widths.
    char text_[128];
    char* end_ = text_;
};

void PackLine(int type, const Elm& e, int fifth)
{
    Line(S().scr, type, static_cast<int>(e.number), fifth).Put(Out());
}

void PackLinePts(int type, const Elm& e, int fifth, std::uint32_t pts)
{
    Line(S().scr, type, static_cast<int>(e.number), fifth).Stamp(pts).Put(Out());
}

// Lengths in bytes: none, a presentation time alone, or presentation and decoding time.
void CheckStamp(const Elm& e, int stamp)
{
    if (stamp != 0 && stamp != 5 && stamp != 10) StreamFail(e, "timestamp error");
}

void CheckAlignment(const Elm& e, int stamp, int ext, int stuffing, int payload)
{
    const int privh = TypeOf(e).privh;
    // The 23 bytes are the 14 of the pack header and the 9 of the packet header. A video pack with
    // both time stamps and 2015 bytes of data gives 10 + 2015 + 23 = 2048. Negative stuffing means
    // the parts did not fit, even if the sum comes out right.
    if (stuffing >= 0 && privh + stamp + ext + stuffing + payload + 23 == kPackBytes) return;
    if (std::FILE* log = S().muxLog.get())
        std::fprintf(log,
                     "\npack head: %d\npkt  base: %d\nstampleng: %d\nextenleng: %d\nprivhleng: %d\nstuffleng: "
                     "%d\nploadleng: %d\n",
                     14, 9, stamp, ext, privh, stuffing, payload);
    StreamFail(e, "sector alignment failed");
}

// Takes the pack's bytes out of the queue count and traces the pack. The caller measures before
// ahead of any change to queued or owed, so that the trace shows the fill on both sides of the
// pack.
void Finish(Elm& e, int payload, long before)
{
    e.queued -= payload;
    e.packed += payload;
    if (e.queued < 0) StreamFail(e, "buffer underflow");
    State& s = S();
    if (s.verbose && s.muxLog) {
        // Tells an empty queue at the end of the stream (1) from one that has merely run dry (2).
        const int tail = e.queue.empty() ? (e.ended ? 1 : 2) : 0;
        TracePkLine(s.muxLog.get(), s.scr.base, s.scr.ext, e.type, static_cast<int>(e.number), e.queued + e.owed,
                    before, e.reason, e.state, tail);
    }
}

void Pop(Elm& e)
{
    e.queue.pop_front();
    // BuildSplitAudioPack compares this count between its two streams to decide whose turn it is.
    ++e.taken;
}

void RequireUnits(const Elm& e)
{
    if (e.queue.empty()) StreamFail(e, "buffer underflow");
}

} // namespace

VideoPackResult BuildVideoPack(Elm& e)
{
    RequireUnits(e);
    const long before = e.queued + e.owed;
    VideoPackResult result;
    // What a 2048-byte pack leaves after the 23 bytes of pack and packet header.
    int room = 2025;
    int payload = 0;
    int stuffing = 0;
    int stamp = 0;
    int ext = 0;
    ScanRecord stamped;
    while (room > 0) {
        QueuedAu& u = e.queue.front();
        const int r = u.remaining;
        // The unit reaches back into the pack before, so its last bytes fill this one. It gets no
        // time stamp here, as its start is still queued.
        if (r > room) {
            payload += room;
            u.remaining -= room;
            break;
        }
        const int kind = u.rec.kind;
        if (kind == 0) {
            payload += r;
            result.naviPending = u.rec.fifth;
            result.cell = u.rec.sixth;
            result.gop = PendingGop{true, u.rec};
            // A group header closes the pack at the front, since filling runs backwards; what is
            // left becomes stuffing. With 1500 bytes of room, a 30-byte header and the 3-byte
            // extension, 1467 are stuffed.
            ext = u.rec.sixth == 1 ? 3 : 0;
            Pop(e);
            stuffing += room - r - ext;
            if (S().verbose && S().muxLog)
                std::fprintf(S().muxLog.get(), "%08x %03x  gop->pack align\n", S().scr.base, S().scr.ext);
            break;
        }
        if (kind == 1) {
            // The picture's first bytes go to the pack before, which then
            // carries its time stamps.
            if (room == 2025 && r >= 2016 && r <= 2025) {
                // The two time stamps would no longer fit beside the whole picture. A picture of
                // 2020 bytes leaves 5 for the pack before, and 2015 + 10 + 23 still fills this
                // one.
                payload += 2015;
                u.remaining -= 2015;
                stuffing = 10;
                break;
            }
            stamp = 10;
            stamped = u.rec;
        } else if (kind == 9) {
            // Units of kind 9 are padding: they use up room but count as stuffing, not as data.
            stuffing += r;
        } else if (kind != 2 && kind != 3) {
            StreamFail(e, "unknown AU type");
        }
        if (kind != 9) payload += r;
        room -= r + stamp;
        Pop(e);
        if (e.queue.empty()) {
            stuffing += room;
            break;
        }
    }
    CheckStamp(e, stamp);
    const Clk& c = S().scr;
    if (stamp == 0)
        PackLine(0, e, stuffing);
    else
        Line(c, 0, static_cast<int>(e.number), stuffing).Stamp(stamped.presentation).Stamp(stamped.decoding).Put(Out());
    CheckAlignment(e, stamp, ext, stuffing, payload);
    Finish(e, payload, before);
    return result;
}

void BuildAudioPack(Elm& e)
{
    RequireUnits(e);
    const StreamType& t = TypeOf(e);
    const long before = e.queued + e.owed;
    int room = t.stampcap;
    int payload = 0;
    int stuffing = 0;
    int stamp = 0;
    int ext = 0;
    ScanRecord last;
    bool lastGap = false;
    auto startsHere = [&](QueuedAu& u) {
        if (u.rec.kind != 3) StreamFail(e, "unknown AU type");
        stamp = 5;
        // Overwritten by each unit that starts here. As units come latest first, the pack ends up
        // with the time of the earliest one, which is the first to start in it when played.
        last = u.rec;
        lastGap = u.rec.gapFlag != 0;
        Pop(e);
        if (e.kind == 2 || e.kind == 3) {
            // Private header bytes are given back per unit started, not per pack; a total below
            // zero means more were released than had been counted in.
            e.owed -= t.privh;
            if (e.owed < 0) StreamFail(e, "privhleng < 0");
        } else if (e.kind == 5) {
            e.owed -= t.privh;
            if (e.owed < 0) StreamFail(e, "private header length < 0");
        }
    };
    if (e.kind == 5) {
        int take = std::min(room - e.lpcmSpare, e.queued);
        // Cuts the amount down to whole sample frames: with 32 bits a frame, 2005 bytes become
        // 2004, and the byte cut off is covered by the stuffing set next.
        take = (take * 8 / e.lpcmFrameBits) * e.lpcmFrameBits / 8;
        stuffing = room - take;
        while (take > 0 && !e.queue.empty()) {
            QueuedAu& u = e.queue.front();
            const int r = u.remaining;
            if (r > take) {
                payload += take;
                u.remaining -= take;
                take = 0;
                break;
            }
            payload += r;
            take -= r;
            startsHere(u);
            // A gap, or the end of the queue, closes the pack early and turns the unused amount
            // into stuffing. Once the stream has ended, the pack also carries the 3-byte buffer
            // extension.
            if (lastGap || e.queue.empty()) {
                if (e.ended) ext = 3;
                stuffing += take;
                break;
            }
        }
    } else {
        while (room > 0) {
            QueuedAu& u = e.queue.front();
            const int r = u.remaining;
            if (r > room) {
                // A DTS frame is never split across packs.
                if (e.kind == 3) {
                    stuffing += room;
                } else {
                    payload += room;
                    u.remaining -= room;
                }
                room = 0;
                break;
            }
            payload += r;
            room -= r;
            startsHere(u);
            if (e.queue.empty() || lastGap) {
                stuffing += room;
                room = 0;
                if (e.ended) ext = 3;
                break;
            }
        }
    }
    // An audio pack must contain the start of at least one unit; one filled from the middle of a
    // unit alone is refused.
    if (stamp == 0) StreamFail(e, "NO timestamp");
    if (ext == 0) {
        // The bytes kept for the buffer extension carry data when a unit
        // goes on in the pack before.
        if ((e.kind == 1 || e.kind == 2) && !lastGap && e.queued - payload > 2 && !e.queue.empty() &&
            e.queue.front().remaining > 3) {
            // The unit must keep at least one byte. Otherwise its start would move into this pack
            // without the time stamp being set from it.
            payload += 3;
            e.queue.front().remaining -= 3;
        } else {
            stuffing += 3;
        }
    }
    if (e.kind == 5 && (payload * 8) % e.lpcmFrameBits != 0) StreamFail(e, "sample alignment error");
    CheckStamp(e, stamp);
    if (e.kind == 1) {
        // Stuffing of 8 bytes or more is written as 0 here, although the full amount still counts
        // in the size check. The pack line that follows has the packet count in its fifth column,
        // and mk_vobui reads that many packet lines.
        Line(11, stuffing < 8 ? stuffing : 0, payload).Stamp(last.presentation).Put(Out());
        PackLine(1, e, 1);
    } else {
        PackLinePts(e.type, e, stuffing, last.presentation);
    }
    CheckAlignment(e, stamp, ext, stuffing, payload);
    Finish(e, payload, before);
}

void BuildSubpicturePack(Elm& e)
{
    RequireUnits(e);
    const StreamType& t = TypeOf(e);
    const long before = e.queued + e.owed;
    int room = t.cap;
    int payload = 0;
    int stuffing = 0;
    int stamp = 0;
    int ext = 0;
    ScanRecord last;
    // A pack takes data from one unit only. Room left over at the unit's start is not added to
    // stuffing, so padding units taken before it must have used up exactly that room, or
    // CheckAlignment fails.
    while (room > 0 && !e.queue.empty()) {
        QueuedAu& u = e.queue.front();
        if (u.rec.kind == 9) {
            stuffing += u.rec.size;
            room -= u.rec.size;
            Pop(e);
            // Padding belongs to a unit that precedes it in the stream, so it cannot be the last
            // thing queued.
            if (e.queue.empty()) StreamFail(e, "ardptr == awrptr");
            continue;
        }
        const int r = u.remaining;
        if (r > room) {
            payload += room;
            u.remaining -= room;
            room = 0;
            break;
        }
        payload += r;
        room -= r;
        stamp = 5;
        last = u.rec;
        Pop(e);
        // The unit tied to a VOBU start waits for that VOBU's navigation pack.
        if (last.sixth > 0) e.state = 1;
        if (e.ended && e.queue.empty()) ext = 3;
        break;
    }
    // One private header per pack, unlike audio, where it is released per unit.
    e.owed -= t.privh;
    if (e.owed < 0) StreamFail(e, "privhleng < 0");
    e.packTimes[e.packTimeIndex] = S().scr;
    // A ring of the last 32 pack times; the 33rd overwrites the oldest.
    e.packTimeIndex = (e.packTimeIndex + 1) % 32;
    CheckStamp(e, stamp);
    if (stamp)
        PackLinePts(6, e, stuffing, last.presentation);
    else
        PackLine(6, e, stuffing);
    CheckAlignment(e, stamp, ext, stuffing, payload);
    Finish(e, payload, before);
}

void BuildSplitAudioPack(Elm& base, Elm& extension)
{
    int packsize = 14;
    // The pack without its 14-byte header; the 9 bytes of packet header are charged to every
    // packet, since there can be several.
    int room = 2034;
    int packets = 0;
    Elm* chosen = &base;
    const int maxhdr = S().types[1].maxhdr;
    for (;;) {
        // Equal counts pick the extension, unequal ones the base. A frame's extension part is thus
        // taken first and its base part next, and as filling runs backwards the base part comes
        // ahead of it in the stream.
        chosen = base.taken != extension.taken ? &base : &extension;
        Elm& e = *chosen;
        // An empty queue leaves the pack short, which the size test reports.
        if (e.queue.empty()) break;
        const long before = e.queued + e.owed;
        QueuedAu& u = e.queue.front();
        if (u.rec.kind != 3) StreamFail(e, "unknown AU type");
        const int avail = room - maxhdr;
        const int r = u.remaining;
        int payload = 0;
        int leftover = 0;
        int stamp = 0;
        int ext = 0;
        ScanRecord last;
        bool gap = false;
        if (r > avail) {
            payload = avail;
            u.remaining -= avail;
            // A packet without a unit start needs neither buffer extension nor time stamp, so
            // their 3 and 5 bytes can carry data, provided the unit keeps a byte for the pack
            // before. With 600 available and 1000 remaining, the payload grows to 603 and then
            // 608, leaving 392.
            if (e.queued - payload >= 3 && u.remaining >= 4) {
                payload += 3;
                u.remaining -= 3;
            } else {
                leftover = 3;
            }
            if (e.queued - payload >= 5 && u.remaining >= 6) {
                payload += 5;
                u.remaining -= 5;
            } else {
                leftover += 5;
            }
        } else {
            payload = r;
            leftover = avail - r;
            stamp = 5;
            last = u.rec;
            gap = last.gapFlag != 0;
            Pop(e);
            if (e.queue.empty() && e.ended)
                ext = 3;
            else
                leftover += 3;
        }
        packsize += 9 + payload + stamp + ext;
        ++packets;
        Elm& partner = e.partner ? *e.partner : e;
        // Another packet follows only if the partner has data and a full header still fits. A gap
        // closes the pack, so that nothing from before the gap shares it.
        const bool last_packet = partner.queue.empty() || leftover < maxhdr || gap;
        const int stuffing = last_packet && leftover < 8 ? leftover : 0;
        if (stamp)
            Line(e.kind, stuffing, payload).Stamp(last.presentation).Put(Out());
        else
            Line(e.kind, stuffing, payload).Put(Out());
        Finish(e, payload, before);
        if (last_packet) {
            // Counts the whole leftover, though the packet line shows it only below 8 bytes, so
            // that the total can be tested against the pack size.
            packsize += leftover;
            break;
        }
        room = leftover;
    }
    PackLine(1, *chosen, packets);
    if (packsize != kPackBytes) StreamFail(*chosen, "sector alignment failed");
}

void BuildNaviPack(Elm& e, bool allDone, int& pendingCell, PendingGop& gop)
{
    State& s = S();
    // Once everything has been packed, the clock extension is dropped from this pack's time.
    if (allDone) s.scr.ext = 0;
    const char* name = "VIDEO";
    // With a navigation stream of its own, the cell and group come from its next unit and replace
    // the pending ones. For any other stream the values the caller passes in are used as they
    // stand.
    if (&e == s.navi) {
        RequireUnits(e);
        const QueuedAu u = e.queue.front();
        Pop(e);
        e.queued -= kNaviUnitBytes;
        e.packed += kNaviUnitBytes;
        if (e.queued < 0) StreamFail(e, "buffer underflow");
        pendingCell = u.rec.sixth;
        gop = PendingGop{true, u.rec};
        name = "NAVI";
    }
    // Without a pending group the line still gets a time column, filled with ones, and the trace
    // says "failed".
    const std::uint32_t pts = gop.present ? gop.rec.presentation : 0xFFFFFFFFu;
    Line(s.scr, 10, pendingCell, 0).Stamp(pts).Put(Out());
    if (s.verbose && s.muxLog)
        std::fprintf(s.muxLog.get(), "%08x %03x  %s's NAVI_pack %s ; (%d,%d)\n", s.scr.base, s.scr.ext, name,
                     gop.present ? "success" : "failed", e.reason, e.state);
}

} // namespace Velmora::Sched
