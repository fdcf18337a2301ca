/*
 * Simulates a decoder's code buffer to find how early a stream must start so that its units are
 * complete at their decoding times. ComputeStartScr loads up to two groups into a ring, guesses a
 * start and runs Multiplex; after an underflow it moves the start earlier by the shortfall and
 * runs again from a saved state. Within a run BuildPack takes bytes from the ring, CommitPack adds
 * them to the buffer level, and Remove takes whole units out, moving the shared clock forward when
 * needed. Open must succeed first.
 */
#include "EsBufferModel.h"

#include <cstring>

#include "Base/DvdNumbers.h"
#include "ClockAndJumps.h"

namespace Velmora {

namespace {

// Rows are looked up by position, so their order is fixed. Stream names are padded to 11
// characters, which with the terminator fill name[12] and keep trace columns aligned.
constexpr EsKindParams kKinds[11] = {
    {"MPEG video ", 237568, 1, 0, 22, 2012, 2025, Discaro::Dvd::SYSTEM_CLOCK_HZ, 10},
    {"MPEG audio ", 4096, 8, 0, 17, 2017, 2025, Discaro::Dvd::SYSTEM_CLOCK_HZ, 5},
    {"AC-3 audio ", 4096, 8, 4, 21, 2013, 2021, Discaro::Dvd::SYSTEM_CLOCK_HZ, 5},
    {"DTS audio  ", 4096, 8, 4, 21, 2013, 2021, Discaro::Dvd::SYSTEM_CLOCK_HZ, 5},
    {"SDDS audio ", 4096, 0, 1, 18, 2016, 2024, Discaro::Dvd::SYSTEM_CLOCK_HZ, 5},
    {"L.PCM audio", 4096, 8, 7, 24, 2010, 2018, Discaro::Dvd::SYSTEM_CLOCK_HZ, 5},
    {"Sub-picture", 53248, 32, 1, 18, 2016, 2024, Discaro::Dvd::SYSTEM_CLOCK_HZ, 5},
    {"", 0, 0, 0, 0, 0, 0, 0, 0},
    {"", 0, 0, 0, 0, 0, 0, 0, 0},
    {"", 0, 0, 0, 0, 0, 0, 0, 0},
    {"NAVI PCI   ", 2940, 1, 0, 31, 980, 980, 1620000000, 0},
};

// Whole 90 kHz ticks of a 27 MHz time; Ext gives the remainder. 43885 splits into base 146 and
// extension 85.
std::uint32_t Base(std::int64_t t)
{
    return static_cast<std::uint32_t>(t / 300);
}
std::uint32_t Ext(std::int64_t t)
{
    return static_cast<std::uint32_t>(t % 300) & 0xFFF;
}

} // namespace

// An index outside 0 to 10 gives the blank row 7, with all sizes zero, instead of an error.
const EsKindParams& EsKind(int index)
{
    return kKinds[index >= 0 && index < 11 ? index : 7];
}

EsBufferModel::EsBufferModel(int kind, int mpegId)
{
    state_.params = EsKind(kind);
    state_.mpegId = mpegId;
    // Video with mpegId 1 is the one case that departs from the table. Reset repeats this choice,
    // so change both together.
    state_.capacity = mpegId == 1 && kind == 0 ? 47104 : state_.params.buffer;
    plainPayload_ = state_.params.plainPayload;
    stampBytes_ = state_.params.stampBytes;
    // For video the first pack offers 2025 - 10 - 3 = 2012 bytes and later ones 2015.
    firstPayload_ = plainPayload_ - stampBytes_ - 3;
    nextPayload_ = plainPayload_ - stampBytes_;
    payloadInUse_ = &firstPayload_;
}

EsBufferModel::~EsBufferModel() = default;

// Hands out the first-pack size once and the later size from then on, so it must be called once
// per pack. Going back to the first size means restoring payloadInUse_.
int EsBufferModel::NextPayloadSize()
{
    const int value = *payloadInUse_;
    payloadInUse_ = &nextPayload_;
    return value;
}

int EsBufferModel::TimeStampBytes() const
{
    return state_.params.stampBytes;
}

int EsBufferModel::CurrentAuRemainder(const AuRecord** starting, int* bytes)
{
    *starting = nullptr;
    *bytes = 0;
    if (state_.ended) return 0;
    const EsRingEntry& e = state_.ring[state_.delivery % kEsRing];
    const int remaining = e.au.size - e.delivered;
    if (remaining <= 0) return 0;
    *bytes = remaining;
    // Set only while no byte of the unit has been delivered, which tells a beginning from a
    // continuation.
    if (e.delivered == 0) *starting = &e.au;
    return 1;
}

int EsBufferModel::TakeBytes(const AuRecord** starting, int room, int* taken)
{
    int remaining = 0;
    *taken = 0;
    if (!CurrentAuRemainder(starting, &remaining)) return 0;
    EsRingEntry& e = state_.ring[state_.delivery % kEsRing];
    *taken = room < remaining ? room : remaining;
    e.delivered += *taken;
    // The index moves on only with the unit's last byte. Meeting the entry of kind -1 ends
    // delivery at once, so the end entry is not handed out as data.
    if (e.delivered >= e.au.size) {
        state_.delivery = (state_.delivery + 1) % kEsRing;
        if (state_.ring[state_.delivery].au.kind == -1) state_.ended = true;
    }
    return 1;
}

int EsBufferModel::CurrentAu(const AuRecord** au)
{
    if (state_.ended) {
        *au = nullptr;
        return 0;
    }
    *au = &state_.ring[state_.delivery % kEsRing].au;
    return 1;
}

bool EsBufferModel::IsDrained() const
{
    // fill counts the end entry too, so decode has to pass that entry as well.
    return state_.ended && state_.fill == state_.decode;
}

const char* EsBufferModel::ErrorText(HRESULT code) const
{
    // HRESULT is signed and these codes have the top bit set, so the comparison uses the unsigned
    // value.
    switch (static_cast<std::uint32_t>(code)) {
    case 0x80007000: return "unknow errro occured";
    case 0x80007001: return "code buffer underflow";
    case 0x80007002: return "Bytes of AU is larger than one of the code buffer";
    case 0x80007003: return "remain data in the code buffer";
    case 0x80007004: return "video rate is too low";
    case 0x80007005: return "sector alignment failed";
    default: return nullptr;
    }
}

// Takes the oldest unit out and returns 0, or returns 1 when the ring is empty or, with due set,
// when the unit's time has not come. Without due, scr is ignored.
HRESULT EsBufferModel::Remove(std::int64_t scr, bool due)
{
    if (state_.decode == state_.fill) return 1;
    EsRingEntry& e = state_.ring[state_.decode];
    const std::int64_t dts = static_cast<std::int64_t>(e.au.firstTime) * 300;
    if (due && scr < dts) return 1;
    --state_.ausInBuffer;
    TraceRemoval(e);
    state_.bytes -= e.au.size;
    state_.secondBytes -= e.second;
    // Taking a unit ahead of time pulls the shared clock forward to its decoding time; the clock
    // is not moved back here.
    if (state_.clock && *state_.clock < dts) *state_.clock = dts;
    // On underflow the negative level stays in place and decode does not advance, because
    // ComputeStartScr reads the shortfall from it. A 30000-byte unit with 28000 bytes present
    // leaves -2000.
    if (state_.bytes < 0 || state_.secondBytes < 0) {
        TraceError("code buffer underflow");
        return ES_E_UNDERFLOW;
    }
    state_.decode = static_cast<std::uint16_t>((state_.decode + 1) % kEsRing);
    return 0;
}

HRESULT EsBufferModel::RemoveDueAu(std::int64_t scr)
{
    return Remove(scr, true);
}
HRESULT EsBufferModel::RemoveNextAu(std::int64_t scr)
{
    return Remove(scr, false);
}

// AuiEsBuffer ----------------------------------------------------------------------------

AuiEsBuffer::AuiEsBuffer(int kind, int mpegId) : EsBufferModel(kind, mpegId)
{ }

AuiEsBuffer::~AuiEsBuffer()
{
    // During destruction this resolves to this class's Close, so an override in a derived class is
    // not reached.
    Close();
}

HRESULT AuiEsBuffer::Open(const std::string& path, int skip)
{
    if (path.empty()) return E_INVALIDARG;
    path_ = path;
    const HRESULT hr = Reset();
    if (FAILED(hr)) return hr;
    if (skip > 0) SkipGroups(file_, skip);
    // ReadFirstAu and ComputeStartScr seek back to this position, so the skipped groups stay
    // skipped.
    startPosition_ = std::ftell(file_);
    return S_OK;
}

HRESULT AuiEsBuffer::Reset()
{
    Close();
    file_ = OpenWideOrReport(path_, "r");
    firstDecoding_ = firstPresentation_ = lastDecoding_ = lastPresentation_ = 0;
    state_.pair[0] = 0;
    // The kind number is not stored, so video is recognised by its table name, trailing space
    // included.
    state_.capacity =
        state_.mpegId == 1 && std::strcmp(state_.params.name, "MPEG video ") == 0 ? 47104 : state_.params.buffer;
    // A model without its file has nothing to simulate.
    return file_ ? S_OK : E_FAIL;
}

void AuiEsBuffer::Close()
{
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

// Peeks at the first group for its decoding time and the size of its first unit. The file is left
// after that group, so seek back before FillRing. An empty group still returns S_OK, with bytes
// and count 0.
HRESULT AuiEsBuffer::ReadFirstAu(std::int64_t& firstDecoding, std::int32_t& bytes, std::int32_t& count)
{
    if (!file_) return E_FAIL;
    std::fseek(file_, startPosition_, SEEK_SET);
    AuGroup g;
    ReadGroup(file_, g);
    firstDecoding = static_cast<std::int64_t>(g.startDecoding) * 300;
    bytes = 0;
    count = static_cast<std::int32_t>(g.aus.size());
    if (!g.aus.empty()) {
        bytes = g.aus[0].size;
        // A kind 0 entry counts together with the one after it: 100 bytes followed by 30000 give
        // 30100.
        if (g.aus[0].kind == 0 && g.aus.size() > 1) bytes += g.aus[1].size;
    }
    return S_OK;
}

// Appends one group per call: 0 means records were added, 1 that there was nothing to add. Entries
// copied before a failure stay in the ring.
HRESULT AuiEsBuffer::FillRing()
{
    if (state_.ended || !file_) return 1;
    AuGroup g;
    ReadGroup(file_, g);
    if (g.aus.empty() || g.kind == -1) return 1;
    for (const AuRecord& r : g.aus) {
        // Two groups and the end entry must fit the ring.
        if (state_.fill >= kEsRing - 1) {
            TraceError("unknow errro occured");
            return ES_E_UNKNOWN;
        }
        EsRingEntry& e = state_.ring[state_.fill];
        e = EsRingEntry();
        e.au = r;
        e.head = r.kind == 0 ? 1 : 0;
        // A unit exactly as large as the buffer is refused too, since CommitPack insists on one
        // byte staying free.
        if (r.size >= state_.capacity) {
            TraceError("Bytes of AU is larger than one of the code buffer");
            return ES_E_AU_TOO_LARGE;
        }
        state_.fill = static_cast<std::uint16_t>(state_.fill + 1);
    }
    return 0;
}

HRESULT AuiEsBuffer::QueryRoom(std::int64_t, EsBufferState** out)
{
    // One free byte is enough here; BuildPack and CommitPack decide whether the whole pack fits.
    // After delivery has ended the state is still handed out while a built pack waits, or that
    // pack would not be committed.
    const bool room = state_.capacity - state_.bytes - state_.secondBytes > 0;
    *out = room && !(state_.ended && pending_.empty()) ? &state_ : nullptr;
    return 0;
}

HRESULT AuiEsBuffer::CheckPackSize(int stamp, int header, int stuffing, int payload)
{
    if (stamp + header + stuffing + payload == static_cast<int>(Discaro::Dvd::PACK_SIZE)) return 0;
    if (trace && *trace)
        std::fprintf(*trace, "%s\nheadrleng: %d\nstampleng: %d\nstuffleng: %d\nploadleng: %d\n", state_.params.name,
                     header, stamp, stuffing, payload);
    TraceError("sector alignment failed");
    return ES_E_ALIGNMENT;
}

HRESULT AuiEsBuffer::BuildPack(std::int64_t scr)
{
    // A waiting pack is only tested again, as its bytes have already left the ring. With a
    // capacity of 237568 and a payload of 2015, a level of 235552 passes and 235553 waits.
    if (!pending_.empty())
        return state_.capacity - state_.pendingSecond - state_.pendingPayload - state_.secondBytes <= state_.bytes ? 1
                                                                                                                   : 0;
    int room = NextPayloadSize();
    const int initial = room;
    const int header = static_cast<int>(Discaro::Dvd::PACK_SIZE) - room;
    int placed = 0;
    int stamp = 0;
    const AuRecord* stamped = nullptr;
    const AuRecord* au = nullptr;
    while (room > 0 && CurrentAu(&au)) {
        const EsRingEntry& e = state_.ring[state_.delivery % kEsRing];
        // A group always starts a pack of its own.
        if (placed > 0 && e.head && e.delivered == 0) break;
        // Only the first kind 1 unit that begins in this pack is stamped, and the stamp comes out
        // of the payload room.
        if (!stamped && au->kind == 1 && e.delivered == 0) {
            stamp = TimeStampBytes();
            room -= stamp;
            stamped = au;
        }
        const AuRecord* starting = nullptr;
        int taken = 0;
        if (!TakeBytes(&starting, room, &taken) || taken == 0) break;
        placed += taken;
        room -= taken;
    }
    // Take a first video pack with 2012 bytes offered and a header of 36: a 100-byte kind 0 entry,
    // a stamp of 10 and 1902 bytes of a long unit make placed 2002 and stuffing 0, and 10 + 36 + 0
    // + 2002 is 2048. A pack cut short by a new group is filled up with stuffing.
    const int stuffing = initial - stamp - placed;
    if (placed > 0)
        pending_.push_back(PackLine{Base(scr), static_cast<std::uint16_t>(Ext(scr)), 0, 0, stuffing,
                                    stamped ? stamped->presentation : 0u, stamped ? stamped->firstTime : 0u});
    state_.pendingPayload = placed;
    state_.pendingSecond = 0;
    return CheckPackSize(stamp, header, stuffing, placed);
}

// A return of 1 changes nothing, so the same pack can be offered again once a removal has made
// room.
HRESULT AuiEsBuffer::CommitPack(std::int64_t scr)
{
    if (!pending_.empty() &&
        state_.capacity - state_.pendingSecond - state_.pendingPayload - state_.secondBytes <= state_.bytes)
        return 1;
    for (const PackLine& p : pending_) {
        if (!packList || !*packList) break;
        // Zero stands for no time, so a line carries both times, the PTS alone or neither.
        if (p.pts && p.dts)
            std::fprintf(*packList, "%08x %03x %3d %2d %4d %08x %08x\n", p.base, p.ext, p.stream, p.sub, p.stuffing,
                         p.pts, p.dts);
        else if (p.pts)
            std::fprintf(*packList, "%08x %03x %3d %2d %4d %08x\n", p.base, p.ext, p.stream, p.sub, p.stuffing, p.pts);
        else
            std::fprintf(*packList, "%08x %03x %3d %2d %4d\n", p.base, p.ext, p.stream, p.sub, p.stuffing);
    }
    pending_.clear();
    ++state_.packs;
    // Units count once their last byte is delivered. Adding kEsRing keeps the unsigned difference
    // right after a wrap: delivery 2 and accounted 46 give (2 + 48 - 46) % 48 = 4.
    state_.ausInBuffer +=
        static_cast<std::int32_t>((state_.delivery + kEsRing - state_.accounted) % static_cast<std::uint32_t>(kEsRing));
    if (tracing && trace && *trace)
        std::fprintf(*trace, "%08x %03x  PK[%2d,%2d]: %6d(%4d)->%6d %dAUs;\n", Base(scr), Ext(scr), state_.pair[0],
                     state_.pair[1], state_.bytes, state_.pendingPayload, state_.bytes + state_.pendingPayload,
                     state_.ausInBuffer);
    state_.bytes += state_.pendingPayload;
    state_.secondBytes += state_.pendingSecond;
    state_.total += state_.pendingPayload;
    for (std::uint32_t i = state_.accounted; i != state_.delivery; i = (i + 1) % kEsRing)
        state_.ring[i].committed = state_.ring[i].delivered;
    state_.accounted = state_.delivery;
    state_.pendingPayload = 0;
    state_.pendingSecond = 0;
    return 0;
}

// Each pass either sends a pack and moves the clock by packInterval, or lets removals make room.
// state_.clock must be set beforehand, as it is used here without a null test.
HRESULT AuiEsBuffer::Multiplex(std::int64_t start)
{
    std::int64_t scr = start;
    HRESULT r = 0;
    while (!IsDrained()) {
        EsBufferState* room = nullptr;
        QueryRoom(scr, &room);
        bool sent = false;
        if (room) {
            r = BuildPack(scr);
            if (r < 0) break;
            if (r == 0) {
                r = CommitPack(scr);
                if (r < 0) break;
                sent = r == 0;
            }
        }
        bool removed = false;
        if (sent) {
            *state_.clock += packInterval;
            scr = *state_.clock;
            lastPackScr_ = scr;
            while ((r = RemoveDueAu(scr)) == 0) removed = true;
            if (r < 0) break;
        } else {
            const std::int64_t next = *state_.clock + packInterval;
            if (state_.ended) {
                // With delivery finished, the next unit is taken whatever its time and the clock
                // jumps there.
                r = RemoveNextAu(next);
                if (r < 0) break;
                removed = true;
            } else {
                while ((r = RemoveDueAu(next)) == 0) removed = true;
                if (r < 0) break;
            }
            // Remove has already moved the clock if a unit left, so the full step is taken only
            // when none did.
            if (!removed) *state_.clock = next;
        }
        // A 1 only meant that no further unit was due; it is not a failure.
        r = 0;
        if (sent || removed) {
            scr = *state_.clock;
            if (packList && *packList) std::fflush(*packList);
            if (trace && *trace) std::fflush(*trace);
        }
    }
    return r < 0 ? r : 0;
}

void AuiEsBuffer::TraceEs(const char* text)
{
    if (!trace || !*trace) return;
    const std::int64_t now = state_.clock ? *state_.clock : 0;
    TraceEsState(*trace, Base(now), Ext(now), state_.ended, state_.pair[0], state_.pair[1], state_.bytes,
                 state_.secondBytes, state_.capacity, state_.total);
    if (text) TraceEsMessage(*trace, Base(now), Ext(now), state_.pair[0], state_.pair[1], text);
}

// Remove calls this after lowering ausInBuffer but before lowering bytes, so the line shows the
// old level beside the new unit count.
void AuiEsBuffer::TraceRemoval(const EsRingEntry& e)
{
    if (!tracing || !trace || !*trace) return;
    const std::int64_t now = state_.clock ? *state_.clock : 0;
    TraceAuState(*trace, Base(now), Ext(now), state_.pair[0], state_.pair[1], state_.bytes, e.au.size, e.au.kind,
                 e.au.firstTime, e.au.presentation, e.au.size, state_.ausInBuffer, e.head != 0);
}

// Errors do not depend on tracing: they are written whenever a trace file is set.
void AuiEsBuffer::TraceError(const char* text)
{
    TraceEs(text);
}

void AuiEsBuffer::TraceBegin(std::int64_t normal, std::int64_t preu, std::int64_t wait)
{
    if (!trace || !*trace) return;
    std::FILE* f = *trace;
    const EsKindParams& p = state_.params;
    std::fprintf(f, "\n%d %s stream: %8d %2d %2d %4d %4d %4d%s", state_.stream, p.name, state_.capacity, p.streams,
                 p.subHeader, p.firstHeader, p.firstPayload, p.plainPayload, "\n");
    TraceEs(nullptr);
    std::fprintf(f, "\nstart DTS: %08x  PTS: %08x %s", Base(firstDecoding_), Base(firstPresentation_), "\n");
    std::fprintf(f, "end   DTS: %08x  PTS: %08x %s", Base(lastDecoding_), Base(lastPresentation_), "\n");
    std::fprintf(f, "  mux wait-time: %ld%s", static_cast<long>(wait), "\n");
    std::fprintf(f, "  SCR interval :  Normal %ld, PREU %ld%s", static_cast<long>(normal), static_cast<long>(preu),
                 "\n");
    std::fprintf(f, "  SCR_interval exchange at near SCR= %08x%s", 0u, "\n");
    std::fputs("\n", f);
    const std::int64_t now = state_.clock ? *state_.clock : 0;
    TraceTimeLine(f, Base(now), Ext(now), "The begin of multiplex");
}

// Runs after every try. The delay is the time that passed between the last pack sent and the end
// of the run.
void AuiEsBuffer::TraceEnd(HRESULT result, std::int64_t endScr)
{
    if (!trace || !*trace) return;
    std::FILE* f = *trace;
    const std::int64_t now = state_.clock ? *state_.clock : 0;
    std::fprintf(f, "\n  delay  time: %ld%s", static_cast<long>(now - endScr), "\n");
    TraceEs(nullptr);
    char text[96];
    std::snprintf(text, sizeof text, "The end of multiplex and result code %08X", static_cast<unsigned>(result));
    TraceTimeLine(f, Base(now), Ext(now), text);
}

// Once the tries have begun, startScr and delay are written even when the result is an error; an
// earlier failure leaves them untouched.
HRESULT AuiEsBuffer::ComputeStartScr(std::int64_t& startScr, std::int64_t& delay)
{
    if (!file_) return E_FAIL;
    std::int64_t first = 0;
    std::int32_t bytes = 0;
    std::int32_t count = 0;
    ReadFirstAu(first, bytes, count);
    // Packs are rounded up and one interval is added: 30100 bytes need 15 packs, so wait is 16 *
    // 43885 = 702160, cut to 702000 to start the first try on a whole 90 kHz tick.
    const std::int64_t n = (bytes + plainPayload_ - 1) / plainPayload_;
    std::int64_t wait = (n + 1) * packInterval;
    wait -= wait % 300;
    std::int64_t start = first - wait;
    clock_ = start;
    state_.clock = &clock_;
    firstDecoding_ = first;
    TraceBegin(packInterval, packInterval, wait);
    std::fseek(file_, startPosition_, SEEK_SET);
    HRESULT hr = FillRing();
    if (hr < 0) return hr;
    state_.ring[0].head = 0;
    // A return of 1 is accepted here, so a stream with a single group can still be simulated.
    hr = FillRing();
    if (hr < 0) return hr;
    state_.ring[state_.fill].au = AuRecord();
    state_.ring[state_.fill].au.kind = -1;
    state_.fill = static_cast<std::uint16_t>(state_.fill + 1);
    // Each try starts from this copy without reading the file again. The payload pointer lies
    // outside the state and needs its own copy, or a retry would begin with the later pack size.
    const EsBufferState saved = state_;
    const std::int32_t* savedPayload = payloadInUse_;
    std::int64_t previous = 0;
    bool havePrevious = false;
    HRESULT result = 0;
    for (int k = 1; k <= 10; ++k) {
        state_ = saved;
        payloadInUse_ = savedPayload;
        pending_.clear();
        clock_ = start;
        state_.clock = &clock_;
        if (k > 1 && trace && *trace) std::fprintf(*trace, "RE-TRY to calcurate start SCR. (%d th)\n\n", k - 1);
        result = Multiplex(start);
        TraceEnd(result, lastPackScr_);
        // Only an underflow can be cured by starting earlier; success and other errors end the
        // search.
        if (result != ES_E_UNDERFLOW) break;
        const std::int64_t c = clock_;
        // Gives up when the underflow came more than one interval earlier than in the try before.
        if (havePrevious && c < previous - packInterval) break;
        previous = c;
        havePrevious = true;
        std::int64_t deficit = -state_.bytes;
        if (-state_.secondBytes > deficit) deficit = -state_.secondBytes;
        // A shortfall of 5000 bytes takes 3 packs of 2025, so the start moves 3 * 43885 = 131655
        // counts earlier.
        start -= (deficit + plainPayload_ - 1) / plainPayload_ * packInterval;
    }
    startScr = start;
    delay = first - start;
    return result;
}

} // namespace Velmora
