/*
 * Simulates a tape deck or camcorder on a clock, with cassettes loaded from text index files and
 * their media files. Commands only change State under its mutex and wake the deck's thread, which
 * applies pending modes, moves the head, hands frames to the sink while playing and takes frames
 * from the write queue while recording. Winding is not stepped: Advance works out the head's place
 * from the time passed whenever someone looks. AvcCommand offers the same deck through raw AV/C
 * bytes. Frames recorded stay in memory and hide the media file's frames at the same place.
 */
#include "SimTape.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

#include "Base/WinError.h"
#include "Events/Clock.h"
#include "Events/EventIds.h"
#include "Events/WinThread.h"
#include "TapeBus.h"

namespace Discaro::TapeDriver {

namespace {

constexpr BYTE kStable = 0x0C; // IMPLEMENTED/STABLE
constexpr BYTE kAccepted = 0x09;
constexpr BYTE kRejected = 0x0A;
constexpr BYTE kNotImplemented = 0x08;
constexpr LONG kVendorStatusBytes = 14;
// Eight frames are 320 ms of 625-line video; beyond that WriteFrame waits for the head to take
// one.
constexpr std::size_t kWriteQueueFrames = 8;
constexpr std::size_t kTsPacketBytes = 188;

// The modes whose motion Advance derives from elapsed time. PLAY and RECORD are left out because
// the deck's thread moves the head for them, one whole frame at a time.
bool ContinuousMode(LONG mode)
{
    switch (mode) {
    case ED_MODE_FF:
    case ED_MODE_REW:
    case ED_MODE_PLAY_FASTEST_FWD:
    case ED_MODE_PLAY_SLOWEST_FWD:
    case ED_MODE_PLAY_FASTEST_REV:
    case ED_MODE_PLAY_SLOWEST_REV:
    case ED_MODE_REV_PLAY: return true;
    default: return false;
    }
}

// The forward shuttles show pictures as they go.
bool PictureSearch(LONG mode)
{
    return mode == ED_MODE_PLAY_FASTEST_FWD || mode == ED_MODE_PLAY_SLOWEST_FWD;
}

bool KnownMode(LONG mode)
{
    switch (mode) {
    case ED_MODE_PLAY:
    case ED_MODE_STOP:
    case ED_MODE_FREEZE:
    case ED_MODE_RECORD:
    case ED_MODE_RECORD_FREEZE:
    case ED_MODE_STEP_FWD:
    case ED_MODE_STEP_REV: return true;
    default: return ContinuousMode(mode);
    }
}

// Two decimal digits in one byte: 59 becomes 0x59. Right for 0 to 99 only.
BYTE Bcd(unsigned v)
{
    return static_cast<BYTE>(((v / 10) << 4) | (v % 10));
}

HRESULT DeviceGone()
{
    return HRESULT_FROM_WIN32(ERROR_DEV_NOT_EXIST);
}

// Cuts the comment before the blanks, so that "kind dv625  # note" leaves no trailing spaces. A
// '#' inside a file name is cut as well.
std::string Trim(std::string s)
{
    const auto hash = s.find('#');
    if (hash != std::string::npos) s.erase(hash);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(i);
}

} // namespace

const char* KindName(StreamKind kind)
{
    switch (kind) {
    case StreamKind::Dv525: return "dv525";
    case StreamKind::Dv625: return "dv625";
    case StreamKind::Ts525: return "ts525";
    case StreamKind::Ts625: return "ts625";
    }
    return "dv625";
}

// Searches through KindName, so both directions share one set of names. An unknown name leaves
// kind untouched.
bool ParseKindName(const std::string& name, StreamKind& kind)
{
    for (StreamKind k : {StreamKind::Dv525, StreamKind::Dv625, StreamKind::Ts525, StreamKind::Ts625})
        if (name == KindName(k)) {
            kind = k;
            return true;
        }
    return false;
}

// ---------------------------------------------------------------- kinds

bool IsDv(StreamKind kind)
{
    return kind == StreamKind::Dv525 || kind == StreamKind::Dv625;
}

bool Is625(StreamKind kind)
{
    return kind == StreamKind::Dv625 || kind == StreamKind::Ts625;
}

// Track numbers (ATN) count tracks, not frames: frame 100 starts at ATN 1200 on a 625 tape and at
// 1000 on a 525 tape. Head positions, stretches and seek targets are all in this unit.
std::uint32_t AtnPerFrame(StreamKind kind)
{
    return Is625(kind) ? 12 : 10;
}

double FramePeriodMs(StreamKind kind)
{
    return Is625(kind) ? 40.0 : 1001.0 / 30.0;
}

// The same period as FramePeriodMs in units of 100 ns: 40 ms is 400000, and 33.3667 ms rounds to
// 333667.
LONGLONG FrameDuration(StreamKind kind)
{
    return Is625(kind) ? 400000 : 333667;
}

// For a transport stream, the bytes of one frame period rounded up to whole 188-byte packets. With
// no rate given, 25 Mbit/s over 40 ms is 125000 bytes, or 664.9 packets, so 665 packets and 125020
// bytes. DV frames have a fixed size and ignore the rate.
std::uint32_t StreamFrameBytes(StreamKind kind, std::uint32_t rate)
{
    if (kind == StreamKind::Dv525) return 120000;
    if (kind == StreamKind::Dv625) return 144000;
    const double bits = rate ? rate : 25000000.0;
    const double bytes = bits / 8.0 * FramePeriodMs(kind) / 1000.0;
    return static_cast<std::uint32_t>(std::ceil(bytes / 188.0)) * 188;
}

// Packs hours, minutes, seconds and frames as BCD, hours in the top byte. Frame 90061 at 25 a
// second is 3602 seconds and 11 frames, giving 0x01000211. The 525 kinds count 30 to the second
// without skipping numbers, and the hours wrap at 24.
DWORD TimecodeOfFrame(std::uint64_t frame, StreamKind kind)
{
    const unsigned fps = Is625(kind) ? 25 : 30;
    const std::uint64_t seconds = frame / fps;
    const unsigned ff = static_cast<unsigned>(frame % fps);
    const unsigned ss = static_cast<unsigned>(seconds % 60);
    const unsigned mm = static_cast<unsigned>((seconds / 60) % 60);
    const unsigned hh = static_cast<unsigned>((seconds / 3600) % 24);
    return static_cast<DWORD>(Bcd(hh)) << 24 | static_cast<DWORD>(Bcd(mm)) << 16 | static_cast<DWORD>(Bcd(ss)) << 8 |
        Bcd(ff);
}

TapeDriver::~TapeDriver() = default;

// ---------------------------------------------------------------- tapes

const TapeStretch* SimTapeCassette::StretchAt(std::uint32_t atn) const
{
    // Finds the first stretch that ends after atn. With stretches 0 to 1200 and 1200 to 2400, ATN
    // 1200 lands in the second. The start is not checked, so this relies on the stretches being
    // sorted and without gaps, as LoadTape enforces.
    auto it = std::upper_bound(stretches.begin(), stretches.end(), atn,
                               [](std::uint32_t a, const TapeStretch& s) { return a < s.endAtn; });
    return it == stretches.end() ? nullptr : &*it;
}

// Reads the index line by line, then checks what only the whole can show: frame size, media length
// and the order of the stretches. Any failure returns null with a reason in *error, if the caller
// gave one. Media and memory names are taken relative to the index's folder.
std::shared_ptr<SimTapeCassette> LoadTape(const std::filesystem::path& index, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error) *error = index.string() + ": " + why;
        return std::shared_ptr<SimTapeCassette>();
    };
    std::ifstream in(index);
    if (!in) return fail("cannot be read");
    auto tape = std::make_shared<SimTapeCassette>();
    std::string line, memoryName;
    bool header = false, haveKind = false, haveMedia = false;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        line = Trim(line);
        if (line.empty()) continue;
        std::istringstream words(line);
        std::string key;
        words >> key;
        const std::string where = "line " + std::to_string(lineNo);
        if (!header) {
            int version = 0;
            if (key != "simtape" || !(words >> version) || version != 1) return fail("not a tape index");
            header = true;
            continue;
        }
        if (key == "kind") {
            std::string k;
            words >> k;
            if (!ParseKindName(k, tape->kind)) return fail(where + ": unknown kind");
            haveKind = true;
        } else if (key == "frame-bytes") {
            long long n = 0;
            if (!(words >> n) || n <= 0 || n > (1 << 24)) return fail(where + ": bad frame size");
            tape->frameBytes = static_cast<std::uint32_t>(n);
        } else if (key == "media") {
            std::string name;
            std::getline(words >> std::ws, name);
            if (name.empty()) return fail(where + ": no media name");
            tape->media = index.parent_path() / name;
            haveMedia = true;
        } else if (key == "memory") {
            std::getline(words >> std::ws, memoryName);
        } else if (key == "flags") {
            std::string f;
            words >> f;
            if (f == "none")
                tape->flags = CassetteFlags::None;
            else if (f == "protected")
                tape->flags = CassetteFlags::Protected;
            else if (f == "cleaning")
                tape->flags = CassetteFlags::Cleaning;
            else
                return fail(where + ": unknown flags");
        } else if (key == "recorded" || key == "blank") {
            long long start = -1, end = -1, first = 0;
            if (!(words >> start >> end) || (key == "recorded" && !(words >> first)))
                return fail(where + ": bad stretch");
            // The end limit 0x7FFFFF is 23 bits, as many as the track number control command in
            // AvcAnswer can carry.
            if (start < 0 || end <= start || end > 0x7FFFFF || first < 0) return fail(where + ": bad stretch");
            TapeStretch s;
            s.startAtn = static_cast<std::uint32_t>(start);
            s.endAtn = static_cast<std::uint32_t>(end);
            s.recorded = key == "recorded";
            s.firstFrame = static_cast<std::uint64_t>(first);
            tape->stretches.push_back(s);
        } else {
            return fail(where + ": unknown item " + key);
        }
    }
    if (!header || !haveKind || !haveMedia) return fail("kind or media missing");
    // A DV frame size follows from the system, so a frame-bytes line in the index has no effect on
    // DV tapes.
    if (IsDv(tape->kind)) tape->frameBytes = tape->kind == StreamKind::Dv625 ? 144000 : 120000;
    std::error_code ec;
    const auto mediaBytes = std::filesystem::file_size(tape->media, ec);
    if (ec) return fail("media " + tape->media.string() + " cannot be read");
    // Rounds down: a partial frame at the end of the media file does not count.
    const std::uint64_t mediaFrames = mediaBytes / tape->frameBytes;
    const std::uint32_t apf = AtnPerFrame(tape->kind);
    std::uint32_t expect = 0;
    for (const auto& s : tape->stretches) {
        // The first stretch must start at 0 and each next one where the last ended; StretchAt
        // depends on it.
        if (s.startAtn != expect) return fail("stretches leave a gap or overlap at ATN " + std::to_string(expect));
        if (s.startAtn % apf || s.endAtn % apf) return fail("a stretch does not end on a frame");
        // For "recorded 0 1200 50" on a 625 tape the stretch is 100 frames from media frame 50 on,
        // so the media must hold at least 150.
        if (s.recorded && s.firstFrame + (s.endAtn - s.startAtn) / apf > mediaFrames)
            return fail("a recorded stretch reaches past the media file");
        expect = s.endAtn;
    }
    if (!memoryName.empty()) {
        std::ifstream mem(index.parent_path() / memoryName, std::ios::binary);
        mem.read(reinterpret_cast<char*>(tape->memory.data()), static_cast<std::streamsize>(tape->memory.size()));
        if (mem.gcount() != static_cast<std::streamsize>(tape->memory.size()))
            return fail("memory " + memoryName + " is not 8192 bytes");
    }
    return tape;
}

// Writes the index and, when any memory byte is set, a .mic file beside it. The media file is not
// written, and only its file name is stored, so the index has to be placed in the media's folder
// for LoadTape to find it.
bool SaveTape(const SimTapeCassette& tape, const std::filesystem::path& index, std::string* error)
{
    const bool emptyMemory = std::all_of(tape.memory.begin(), tape.memory.end(), [](BYTE b) { return b == 0; });
    std::ofstream out(index, std::ios::trunc);
    out << "simtape 1\nkind " << KindName(tape.kind) << "\nframe-bytes " << tape.frameBytes << "\nmedia "
        << tape.media.filename().string() << "\nflags "
        << (tape.flags == CassetteFlags::Protected      ? "protected"
                : tape.flags == CassetteFlags::Cleaning ? "cleaning"
                                                        : "none")
        << "\n";
    const std::string memoryName = index.filename().string() + ".mic";
    if (!emptyMemory) out << "memory " << memoryName << "\n";
    for (const auto& s : tape.stretches) {
        if (s.recorded)
            out << "recorded " << s.startAtn << " " << s.endAtn << " " << s.firstFrame << "\n";
        else
            out << "blank " << s.startAtn << " " << s.endAtn << "\n";
    }
    // Closing flushes the stream, so a disk that fills up late still shows in the check below.
    out.close();
    if (!out) {
        if (error) *error = index.string() + ": cannot be written";
        return false;
    }
    if (!emptyMemory) {
        std::ofstream mem(index.parent_path() / memoryName, std::ios::binary | std::ios::trunc);
        mem.write(reinterpret_cast<const char*>(tape.memory.data()), static_cast<std::streamsize>(tape.memory.size()));
        if (!mem) {
            if (error) *error = memoryName + ": cannot be written";
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- frame faults

namespace {

// Every pack of a DV frame: subcode, VAUX and AAUX.
template <class F>
void ForEachPack(std::vector<BYTE>& frame, F edit)
{
    // A DV frame is a run of 80-byte blocks, each with 3 id bytes whose first top three bits give
    // the section. Video and header blocks hold no packs handled here and are passed over.
    for (std::size_t block = 0; block + 80 <= frame.size(); block += 80) {
        BYTE* b = frame.data() + block;
        switch (b[0] >> 5) {
        case 1: // subcode: six sync blocks of 3 id bytes and a pack
            // The packs start at bytes 6, 14, 22 and so on up to 46 of the block.
            for (int i = 0; i < 6; ++i) edit(b + 3 + 8 * i + 3);
            break;
        case 2: // VAUX: fifteen packs
            for (int i = 0; i < 15; ++i) edit(b + 3 + 5 * i);
            break;
        case 3: // audio: one AAUX pack
            edit(b + 3);
            break;
        default: break;
        }
    }
}

} // namespace

// Changes a DV frame in place and may resize it, so the caller must pass a copy of its own. The
// deck does this for mapped frames before calling.
void ApplyFrameFault(FrameFault fault, std::vector<BYTE>& frame)
{
    switch (fault) {
    case FrameFault::None: return;
    case FrameFault::CopyProtected:
        // Copy generation management "never" in both source-control packs.
        ForEachPack(frame, [](BYTE* p) {
            if (p[0] == 0x61 || p[0] == 0x51) p[1] = static_cast<BYTE>(p[1] | 0xC0);
        });
        return;
    case FrameFault::DateGoesBack:
        // A year earlier in every recording-date pack.
        ForEachPack(frame, [](BYTE* p) {
            if (p[0] != 0x62 && p[0] != 0x52) return;
            // The year is BCD: 0x04 reads as 4 and goes back as 0x03, while 0x00 wraps to 0x99. A
            // byte of 0xFF reads as 165, which is no year, and the check below leaves it alone.
            const int year = ((p[4] >> 4) & 0x0F) * 10 + (p[4] & 0x0F);
            if (year > 99) return;
            const int earlier = (year + 99) % 100;
            p[4] = Bcd(static_cast<unsigned>(earlier));
        });
        return;
    case FrameFault::OtherSystem: {
        // The other system's frame size and flag: ten or twelve DIF sequences.
        const bool was625 = frame.size() >= 4 && (frame[3] & 0x80);
        // The flag had to be read before this. Going to 525 cuts the last two sequences; going to
        // 625 adds two filled with zeros. The loop then sets the system flag in every sequence,
        // the new ones included.
        frame.resize(was625 ? 120000 : 144000, 0);
        for (std::size_t seq = 0; seq + 12000 <= frame.size(); seq += 12000) {
            BYTE& dsf = frame[seq + 3];
            dsf = static_cast<BYTE>(was625 ? (dsf & 0x7F) : (dsf | 0x80));
            // The video source packs of the auxiliary blocks say so too (50/60 bit).
            for (std::size_t block = 3; block <= 5; ++block)
                for (std::size_t pack = 0; pack < 15; ++pack) {
                    // Pack positions inside blocks 3 to 5 of the sequence: the first is at byte
                    // 240 + 3 = 243. A byte other than 0x60 at the start means another pack, which
                    // stays as it is.
                    BYTE* p = &frame[seq + block * 80 + 3 + 5 * pack];
                    if (p[0] == 0x60) p[3] = static_cast<BYTE>(was625 ? (p[3] & ~0x20) : (p[3] | 0x20));
                }
        }
        return;
    }
    }
}

// ---------------------------------------------------------------- cassette memory

std::array<BYTE, kCassetteMemoryBytes> MakeCassetteMemory(const std::vector<MemoryRecording>& recordings,
                                                          std::uint32_t tapeId, std::time_t firstDate)
{
    // The memory is laid out in 16-byte packs, so pack k starts at byte 16 * k: pack 20 at 320,
    // and the first recording, pack 28, at 448.
    std::array<BYTE, kCassetteMemoryBytes> m{};
    // There is room for (8192 - 448) / 16 = 484 recordings; those beyond are left out without an
    // error.
    const std::size_t n = std::min<std::size_t>(recordings.size(), (kCassetteMemoryBytes - 448) / 16);
    auto word = [&](std::size_t at, unsigned v) {
        m[at] = static_cast<BYTE>(v & 0xFF);
        m[at + 1] = static_cast<BYTE>((v >> 8) & 0xFF);
    };
    // Pack 20: one event segment, packs 28 to 27 + n.
    m[320] = 4;
    if (n) {
        // Three recordings fill packs 28 to 30, so A is 31, B is 30 and C stays 28. With no
        // recordings all three words stay zero.
        word(322, static_cast<unsigned>(28 + n)); // A: past the first segment
        word(324, static_cast<unsigned>(27 + n)); // B: end of the first segment
        word(326, 28); // C: below A, so no second segment
    }
    // Pack 21: the tape id.
    m[336] = 5;
    // The top bit is dropped. The two halves are stored high half first, each low byte first:
    // 0x12345678 gives 0x34, 0x12 at bytes 339 and 340, and 0x78, 0x56 at 342 and 343.
    const std::uint32_t id = tapeId & 0x7FFFFFFF;
    m[336 + 3] = static_cast<BYTE>((id >> 16) & 0xFF);
    m[336 + 4] = static_cast<BYTE>((id >> 24) & 0xFF);
    m[336 + 6] = static_cast<BYTE>(id & 0xFF);
    m[336 + 7] = static_cast<BYTE>((id >> 8) & 0xFF);
    // Pack 22: the last recording number.
    m[352] = 6;
    word(360, static_cast<unsigned>(n));
    m[368] = 7;
    // Pack 24: the label.
    m[384] = 8;
    const char label[] = "SIMTAPE";
    // sizeof counts the closing zero, so the length is 7 and the zero is not copied.
    m[386] = sizeof label - 1;
    m[388] = 'B';
    std::memcpy(&m[394], label, sizeof label - 1);
    for (std::size_t i = 0; i < n; ++i) {
        BYTE* p = &m[448 + 16 * i];
        const auto& r = recordings[i];
        p[0] = 0x11;
        // Start and end track numbers take three bytes each, low byte first.
        for (int k = 0; k < 3; ++k) {
            p[1 + k] = static_cast<BYTE>((r.startAtn >> (8 * k)) & 0xFF);
            p[4 + k] = static_cast<BYTE>((r.endAtn >> (8 * k)) & 0xFF);
        }
        // Recordings are numbered from 1, so the last one carries the number stored in pack 22.
        p[7] = static_cast<BYTE>((i + 1) & 0xFF);
        p[8] = static_cast<BYTE>(((i + 1) >> 8) & 0xFF);
        // A recording without a date of its own gets one ten minutes after the one before it: the
        // third lies 1200 seconds past firstDate.
        const std::time_t when = r.date.value_or(firstDate + static_cast<std::time_t>(600 * i));
        std::tm t{};
        gmtime_r(&when, &t);
        // Years since 2000 in seven bits, split over two bytes. 2023 is 23, or 0x17: the 1 goes
        // into the top three bits of byte 11 and the 7 into the upper half of byte 12. Dates
        // before 2000 become 2000.
        const unsigned year = static_cast<unsigned>(std::clamp(t.tm_year - 100, 0, 126));
        p[9] = static_cast<BYTE>(t.tm_min & 0x3F);
        p[10] = static_cast<BYTE>((t.tm_wday << 5) | (t.tm_hour & 0x1F));
        p[11] = static_cast<BYTE>(((year >> 4) << 5) | (t.tm_mday & 0x1F));
        p[12] = static_cast<BYTE>(((year & 0x0F) << 4) | ((t.tm_mon + 1) & 0x0F));
    }
    return m;
}

// ---------------------------------------------------------------- the deck

namespace {

// A stretch of a cassette's media file mapped, so that frames reach the
// sink straight from the page cache instead of through a read into a copy
// of their own (a full-rate tape is otherwise copied once more than a real
// device's stream is). The deck maps the file a window at a time, not
// whole: a thread sanitizer keeps shadow memory for every page of a mapping
// that was read, so a whole tape of gigabytes would exhaust the machine. A
// delivery under way shares its window: an eject or the next window must
// not unmap the frame the sink is taking.
struct MediaMap {
    // Windows start on multiples of kStep and reach twice as far, so any
    // frame shorter than a step that starts in one lies in it whole.
    static constexpr std::uint64_t kStep = 32ull << 20;
    const BYTE* data = nullptr;
    std::uint64_t base = 0; // the file offset of data[0]
    std::size_t size = 0;
    MediaMap() = default;
    // Not copyable, because the destructor unmaps and a second owner would unmap the same pages
    // again.
    MediaMap(const MediaMap&) = delete;
    MediaMap& operator=(const MediaMap&) = delete;
    ~MediaMap()
    {
        if (data) munmap(const_cast<BYTE*>(data), size);
    }
    bool Holds(std::uint64_t offset, std::uint64_t bytes) const
    {
        return offset >= base && offset + bytes <= base + size;
    }
    // The window holding `offset` of a file of fileSize bytes.
    static std::shared_ptr<const MediaMap> Of(int fd, std::uint64_t offset, std::uint64_t fileSize)
    {
        // Rounds down to a step: offset 40 MiB gives a window from 32 to 96 MiB, cut short at the
        // end of the file. mmap needs a page-aligned offset, and a multiple of 32 MiB is one.
        const std::uint64_t base = offset / kStep * kStep;
        if (fd < 0 || base >= fileSize) return nullptr;
        const auto size = static_cast<std::size_t>(std::min(2 * kStep, fileSize - base));
        // A mapping outlives its descriptor, so Insert may close the file while a delivery still
        // reads from this window.
        void* at = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(base));
        if (at == MAP_FAILED) return nullptr;
        // The tape plays through the window: its pages are read ahead at
        // once, not a fault at a time while the deck holds its frame (a
        // media file out of the cache made the deck wait on the disk for
        // every frame).
        (void)madvise(at, size, MADV_SEQUENTIAL);
        (void)madvise(at, size, MADV_WILLNEED);
        auto map = std::make_shared<MediaMap>();
        map->data = static_cast<const BYTE*>(at);
        map->base = base;
        map->size = size;
        return map;
    }
};

} // namespace

// Everything the commands and the deck's thread share. The mutex guards it, except for sink, which
// has sinkMutex, and quit, which is atomic. Identity and timing are set in the constructor before
// the thread starts and stay unchanged, so they may be read without the lock.
struct SimTapeDeck::State {
    DeviceIdentity identity;
    SimTapeTiming timing;

    mutable std::mutex mutex;
    std::shared_ptr<SimTapeCassette> cassette;
    int mediaFd = -1;
    std::uint64_t mediaSize = 0; // of mediaFd
    mutable std::shared_ptr<const MediaMap> window; // of mediaFd, the last one used
    bool present = true;
    bool suspended = false;

    LONG mode = ED_MODE_STOP;
    bool hasPending = false;
    LONG pendingMode = 0;
    // Steps commanded again before the first was carried out: a deck takes
    // each step it accepted.
    unsigned pendingSteps = 1;
    std::uint64_t pendingAt = 0;
    double pos = 0; // ATN
    std::uint64_t posTime = 0;
    // Clock time in milliseconds at which the next frame is due. It is fractional so that periods
    // of 33.3667 ms add up without drifting.
    double nextDue = 0;
    // While playing, pos stays on the frame already handed out until the next one is due. This
    // flag tells the thread, and LeavePlay, that the head still has to move past it.
    bool shown = false; // the frame at pos was given out
    // Starts at -2 and not -1, so that frame 0 as the first one given also counts as a
    // discontinuity.
    std::int64_t lastGiven = -2; // frame number of the last frame given out
    bool seeking = false;
    std::uint32_t seekTarget = 0;
    bool micOpen = false;

    // Faults by opcode. The key 0x100, which no opcode byte can equal, stands for every opcode
    // without an entry of its own.
    std::map<int, AvcFault> avcFaults;
    int avcLog = -1;
    long memoryFaultFrom = -1;
    FrameFault frameFault = FrameFault::None;
    std::uint32_t frameFaultFrom = 0;
    bool mediaStatusFails = false;
    int cameraStatus = -1;
    std::vector<BYTE> hostStatuses;

    HANDLE removed = nullptr; // manual: set while unplugged
    HANDLE wake = nullptr;
    HANDLE changed = nullptr; // manual: pulsed on each mode change
    HANDLE writeSpace = nullptr;
    HANDLE thread = nullptr;
    std::atomic<bool> quit{false};

    // A sink must not call SetFrameSink or RemoveFrameSink from its own callbacks, since the
    // thread already holds this lock there and would wait for itself.
    std::mutex sinkMutex; // held while the sink runs
    FrameSink* sink = nullptr;

    std::deque<std::vector<BYTE>> writeQueue;
    std::vector<BYTE> writeRest; // a transport stream's packets short of a period
    bool writesRefused = false;
    // An overlay on the media file, which is opened read-only: ReadFrame looks here first. It is
    // lost when the cassette changes.
    std::map<std::uint64_t, std::vector<BYTE>> written; // frames recorded, by frame number

    std::uint32_t Apf() const { return cassette ? AtnPerFrame(cassette->kind) : AtnPerFrame(identity.system); }
    double RealPeriodMs() const { return FramePeriodMs(cassette ? cassette->kind : identity.system); }
    // pace speeds up the whole deck: at 2 a 40 ms frame lasts 20 ms, and Speed, which divides by
    // this period, doubles with it.
    double PeriodMs() const { return RealPeriodMs() / timing.pace; }
    double EndAtn() const { return cassette ? cassette->EndAtn() : 0; }

    // A 625 tape at pace 1 plays 12 tracks in 40 ms, or 0.3 a millisecond; a windSpeed of 100
    // makes that 30. The result is negative toward the start of the tape. While seeking, the side
    // the target lies on decides the direction and wanted is ignored.
    double Speed(LONG wanted) const // ATN per millisecond
    {
        const double play = Apf() / PeriodMs();
        if (seeking) return (seekTarget >= pos ? 1 : -1) * timing.windSpeed * play;
        switch (wanted) {
        case ED_MODE_FF: return timing.windSpeed * play;
        case ED_MODE_REW: return -timing.windSpeed * play;
        case ED_MODE_PLAY_FASTEST_FWD: return timing.shuttleFast * play;
        case ED_MODE_PLAY_SLOWEST_FWD: return timing.shuttleSlow * play;
        case ED_MODE_PLAY_FASTEST_REV: return -timing.shuttleFast * play;
        case ED_MODE_PLAY_SLOWEST_REV: return -timing.shuttleSlow * play;
        case ED_MODE_REV_PLAY: return -play;
        default: return 0;
        }
    }

    // Mode changes go through here so that WaitForMode wakes. Callers hold the mutex.
    void SetModeNow(LONG wanted)
    {
        mode = wanted;
        SetEvent(changed);
    }

    // The head moves from posTime to now in the current mode.
    void Advance(std::uint64_t now)
    {
        const double v = (seeking || ContinuousMode(mode)) ? Speed(mode) : 0;
        if (now > posTime && v != 0) pos += v * static_cast<double>(now - posTime);
        // The position's time never runs backward, so a call with an earlier time moves nothing
        // and no stretch of time is counted twice.
        if (now > posTime) posTime = now;
        // The ends are checked even when no time passed: a wind started at
        // its end must stop at once, or a virtual clock never moves on.
        if (v == 0) return;
        // Within a hair of a target counts as there: a head left a rounding
        // error short would be due again at once, forever, on a virtual clock.
        constexpr double kHair = 1e-6;
        if (v > 0 && pos >= EndAtn() - kHair) pos = std::max(pos, EndAtn());
        if (v < 0 && pos <= kHair) pos = std::min(pos, 0.0);
        if (seeking && std::fabs(pos - seekTarget) <= kHair) pos = seekTarget;
        // The seek is checked before the ends of the tape, so a seek to ATN 0 ends paused there
        // and not in STOP like a rewind that reaches the start.
        if (seeking && ((v > 0 && pos >= seekTarget) || (v < 0 && pos <= seekTarget))) {
            pos = seekTarget;
            seeking = false;
            SetModeNow(ED_MODE_FREEZE);
        } else if (v < 0 && pos <= 0) {
            pos = 0;
            seeking = false;
            SetModeNow(ED_MODE_STOP);
        } else if (v > 0 && pos >= EndAtn()) {
            pos = EndAtn();
            seeking = false;
            SetModeNow(ED_MODE_STOP);
        }
    }

    void LeavePlay()
    {
        // Moves past the frame already given out: leaving play while the frame at 1200 is showing
        // puts the head at 1212 on a 625 tape, so playing again does not repeat it. It has to run
        // while mode still holds the old mode.
        if ((mode == ED_MODE_PLAY || mode == ED_MODE_RECORD) && shown) pos = std::min(pos + Apf(), EndAtn());
        shown = false;
    }

    void ApplyMode(LONG wanted, std::uint64_t at, unsigned steps = 1)
    {
        LeavePlay();
        seeking = false;
        const std::uint32_t apf = Apf();
        // A wind can stop between frames, but the new mode starts on a frame boundary: 1205.3
        // becomes 1200 with 12 tracks a frame.
        pos = std::floor(pos / apf) * apf;
        switch (wanted) {
        // Stops at the start of the last frame, not at the end of the tape. An empty tape keeps
        // the head at 0.
        case ED_MODE_STEP_FWD: pos = std::min(pos + steps * apf, std::max(EndAtn() - apf, 0.0)); break;
        case ED_MODE_STEP_REV: pos = std::max(pos - steps * apf, 0.0); break;
        case ED_MODE_PLAY:
        case ED_MODE_RECORD:
        case ED_MODE_PLAY_FASTEST_FWD:
        // Counts from the time the command was due, not from when the thread woke, so a late
        // wake-up does not shift the frame schedule.
        case ED_MODE_PLAY_SLOWEST_FWD: nextDue = static_cast<double>(at); break;
        default: break;
        }
        SetModeNow(wanted);
    }

    // Frame f of the tape: its bytes in the mapped media file at *mapped
    // (with the mapping in *map, null otherwise), or read into out (whose
    // storage is used again from frame to frame); false when it is blank.
    bool ReadFrame(std::uint64_t f, std::vector<BYTE>& out, const BYTE** mapped,
                   std::shared_ptr<const MediaMap>* map) const
    {
        *mapped = nullptr;
        // A recorded frame wins over the media file. It is copied out, with *mapped left null,
        // because the map of recorded frames may change once the lock is released.
        auto w = written.find(f);
        if (w != written.end()) {
            out = w->second;
            return !out.empty();
        }
        const std::uint32_t atn = static_cast<std::uint32_t>(f * Apf());
        const TapeStretch* s = cassette->StretchAt(atn);
        if (!s || !s->recorded || mediaFd < 0) return false;
        // In a stretch from ATN 1200 with firstFrame 50, tape frame 110 is at ATN 1320, ten frames
        // in, and so is media frame 60.
        const std::uint64_t mediaFrame = s->firstFrame + (atn - s->startAtn) / Apf();
        const std::uint64_t offset = mediaFrame * cassette->frameBytes;
        // These two conditions mean that the window holding the frame's first byte holds all of
        // it. If they fail, or mapping does, the frame is read with pread below.
        if (offset + cassette->frameBytes <= mediaSize && cassette->frameBytes < MediaMap::kStep) {
            if (!window || !window->Holds(offset, cassette->frameBytes))
                window = MediaMap::Of(mediaFd, offset, mediaSize);
            if (window) {
                *mapped = window->data + (offset - window->base);
                *map = window;
                return true;
            }
        }
        out.resize(cassette->frameBytes);
        const ssize_t got =
            pread(mediaFd, out.data(), out.size(), static_cast<off_t>(mediaFrame * cassette->frameBytes));
        // A short read or an error counts as blank tape.
        return got == static_cast<ssize_t>(out.size());
    }

    // Answers from the tape's layout alone without touching the media, so time code queries stay
    // cheap.
    bool FrameRecorded(std::uint64_t f) const
    {
        if (written.count(f)) return true;
        const TapeStretch* s = cassette ? cassette->StretchAt(static_cast<std::uint32_t>(f * Apf())) : nullptr;
        return s && s->recorded;
    }
};

namespace {

// How long the driver's receive (and record) buffers hold the stream while
// nobody takes it.
constexpr double kReceiveBufferMs = 1000;

// What one round of the deck's thread hands to the sink. It is filled under the state mutex and
// used after that is released, so it must own or share whatever it points to.
struct Delivery {
    std::vector<BYTE> frame; // its storage kept from one to the next
    const BYTE* mapped = nullptr; // the frame in the media's mapping instead
    std::size_t mappedBytes = 0;
    std::shared_ptr<const MediaMap> map; // held while the sink takes it
    bool hasFrame = false;
    std::uint32_t atn = 0;
    bool discontinuity = false;
    std::uint32_t missed = 0;
    bool any = false;
};

} // namespace

// The events and the starting time are set before the thread is created, because the thread uses
// them at once.
SimTapeDeck::SimTapeDeck(DeviceIdentity identity, SimTapeTiming timing) : m(std::make_unique<State>())
{
    m->identity = std::move(identity);
    m->timing = timing;
    // removed and changed are manual-reset, as they show a state that several waiters may look at.
    // wake and writeSpace reset themselves after releasing one waiter.
    m->removed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m->changed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m->writeSpace = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m->posTime = Events::Clock::Now();
    m->thread = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* self = static_cast<SimTapeDeck*>(p);
            State& s = *self->m;
            Delivery d;
            for (;;) {
                d.hasFrame = d.discontinuity = d.any = false;
                d.atn = d.missed = 0;
                d.mapped = nullptr;
                // Lets go of the last window before the thread sleeps, so a replaced cassette's
                // mapping is not kept alive by an idle deck.
                d.map.reset();
                DWORD wait = INFINITE;
                {
                    std::lock_guard hold(s.mutex);
                    if (s.quit.load()) break;
                    const std::uint64_t now = Events::Clock::Now();
                    if (s.hasPending && s.pendingAt <= now) {
                        // Moves the head in the old mode only up to the moment the command took
                        // effect. The Advance after this block covers the remaining time in the
                        // new mode.
                        s.Advance(s.pendingAt);
                        s.hasPending = false;
                        s.ApplyMode(s.pendingMode, s.pendingAt, s.pendingSteps);
                    }
                    s.Advance(now);
                    const bool framed = s.cassette && s.present && !s.suspended &&
                        (s.mode == ED_MODE_PLAY || s.mode == ED_MODE_RECORD || PictureSearch(s.mode));
                    if (framed && static_cast<double>(now) >= s.nextDue) {
                        const std::uint32_t apf = s.Apf();
                        const double period = s.PeriodMs();
                        // Frames that came due while this thread was away (a late
                        // wake-up, a sink slow to take the last one) wait in the
                        // driver's receive buffers, taken one after another; only
                        // those beyond the buffers' second went by.
                        auto late = static_cast<std::uint32_t>((static_cast<double>(now) - s.nextDue) / period);
                        // A forward search moves by its speed; it shows the frame under
                        // the head once a period.
                        const bool search = PictureSearch(s.mode);
                        // The buffers hold 1000 / 40 = 25 frames of a 625 tape. Thirty periods
                        // late means 5 frames are lost and the head skips 60 tracks; twenty late
                        // means none, and the overdue frames go out one after another, as nextDue
                        // still lies in the past.
                        if (!search) late -= std::min(late, static_cast<std::uint32_t>(kReceiveBufferMs / s.RealPeriodMs()));
                        if (s.shown && !search) s.pos += apf;
                        if (late) {
                            if (!search) s.pos += static_cast<double>(late) * apf;
                            s.nextDue += late * period;
                            if (s.mode == ED_MODE_PLAY) d.missed = late, d.any = true;
                        }
                        s.nextDue += period;
                        // No whole frame is left, so the tape stops at its end. This is also how
                        // play and record end, as Advance does not move the head in those modes.
                        if (s.pos + apf > s.EndAtn()) {
                            s.pos = s.EndAtn();
                            s.shown = false;
                            s.SetModeNow(ED_MODE_STOP);
                        } else {
                            s.shown = true;
                            // A search leaves the head between frames, so the nearest one is
                            // shown. In play and record the head is on a frame boundary and the
                            // division is exact.
                            const auto f = search ? static_cast<std::uint64_t>(std::llround(s.pos / apf))
                                                  : static_cast<std::uint64_t>(s.pos / apf);
                            if (s.mode == ED_MODE_PLAY || search) {
                                d.hasFrame = s.ReadFrame(f, d.frame, &d.mapped, &d.map);
                                d.mappedBytes = s.cassette->frameBytes;
                                if (d.hasFrame) {
                                    d.atn = static_cast<std::uint32_t>(f * apf);
                                    if (s.frameFault != FrameFault::None && d.atn >= s.frameFaultFrom &&
                                        IsDv(s.cassette->kind)) {
                                        // The mapping is read-only and shows the media file
                                        // itself, so the fault goes into a private copy.
                                        if (d.mapped) d.frame.assign(d.mapped, d.mapped + s.cassette->frameBytes);
                                        d.mapped = nullptr;
                                        ApplyFrameFault(s.frameFault, d.frame);
                                    }
                                    // Blank frames do not update lastGiven, so the first recorded
                                    // frame after a gap is marked, just like the first one after a
                                    // wind.
                                    d.discontinuity = s.lastGiven + 1 != static_cast<std::int64_t>(f);
                                    s.lastGiven = static_cast<std::int64_t>(f);
                                    d.any = true;
                                }
                            } else if (!s.writeQueue.empty()) {
                                // The frame under the head takes the oldest queued one. With an
                                // empty queue the head still moves on and the tape keeps what it
                                // had there. Signalling lets a waiting WriteFrame or EndWrites
                                // look again.
                                s.written[f] = std::move(s.writeQueue.front());
                                s.writeQueue.pop_front();
                                SetEvent(s.writeSpace);
                            }
                        }
                    }
                    if (!d.any) {
                        // Sleep until the next thing that happens by itself.
                        double next = -1;
                        auto consider = [&](double at) {
                            if (at >= 0 && (next < 0 || at < next)) next = at;
                        };
                        if (s.hasPending) consider(static_cast<double>(s.pendingAt));
                        if (s.cassette && s.present && !s.suspended &&
                            (s.mode == ED_MODE_PLAY || s.mode == ED_MODE_RECORD || PictureSearch(s.mode)))
                            consider(s.nextDue);
                        const double v = (s.seeking || ContinuousMode(s.mode)) ? s.Speed(s.mode) : 0;
                        if (v != 0) {
                            const double target = s.seeking ? s.seekTarget : (v > 0 ? s.EndAtn() : 0);
                            // The time the motion will reach its end or seek target: 3000 tracks
                            // away at 30 a millisecond is 100 ms from now. No polling is needed in
                            // between.
                            consider(static_cast<double>(now) + std::fabs(target - s.pos) / std::fabs(v));
                        }
                        if (next >= 0)
                            wait = static_cast<DWORD>(std::max(0.0, std::ceil(next - static_cast<double>(now))));
                    }
                }
                if (d.any) {
                    // On a virtual clock the tape waits for its frame to be taken.
                    const Events::Clock::Hold still;
                    // Taken after the state mutex was released, so the sink may call the deck's
                    // queries and commands from its callbacks.
                    std::lock_guard hold(s.sinkMutex);
                    if (s.sink) {
                        if (d.missed) s.sink->OnFramesMissed(d.missed);
                        if (d.hasFrame && d.mapped)
                            s.sink->OnFrame(d.mapped, d.mappedBytes, d.atn, d.discontinuity);
                        else if (d.hasFrame)
                            s.sink->OnFrame(d.frame.data(), d.frame.size(), d.atn, d.discontinuity);
                    }
                    // Goes round again without waiting, since the next frame may already be due.
                    continue;
                }
                WaitForSingleObject(s.wake, wait);
            }
            return 0;
        },
        this, 0, nullptr);
}

// Ends the thread before closing anything it uses. Both events are set because the thread may be
// asleep without a time limit and a writer may be waiting for room.
SimTapeDeck::~SimTapeDeck()
{
    m->quit = true;
    SetEvent(m->wake);
    SetEvent(m->writeSpace);
    if (m->thread) {
        WaitForSingleObject(m->thread, INFINITE);
        CloseHandle(m->thread);
    }
    if (m->avcLog >= 0) close(m->avcLog);
    if (m->mediaFd >= 0) close(m->mediaFd);
    for (HANDLE h : {m->removed, m->wake, m->changed, m->writeSpace})
        if (h) CloseHandle(h);
}

void SimTapeDeck::Insert(std::shared_ptr<SimTapeCassette> cassette)
{
    std::lock_guard hold(m->mutex);
    if (m->mediaFd >= 0) close(m->mediaFd);
    m->mediaFd = cassette ? open(cassette->media.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    struct stat st { };
    m->mediaSize =
        m->mediaFd >= 0 && fstat(m->mediaFd, &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    // The window belongs to the old file. A delivery under way holds its own share, so the frame
    // it is passing on stays mapped.
    m->window.reset();
    m->cassette = std::move(cassette);
    // Frames recorded on the previous cassette are dropped here; RecordedMedia has to be read
    // before.
    m->written.clear();
    m->pos = 0;
    m->posTime = Events::Clock::Now();
    m->hasPending = false;
    m->seeking = false;
    m->shown = false;
    m->lastGiven = -2;
    m->micOpen = false;
    m->SetModeNow(ED_MODE_STOP);
    SetEvent(m->wake);
}

void SimTapeDeck::Eject()
{
    Insert(nullptr);
}

// Brings the head up to date before stopping it, so it stays where the tape had got to. The
// removed event stays set until Replug, and waiting writers are woken to find the device gone.
void SimTapeDeck::Unplug()
{
    std::lock_guard hold(m->mutex);
    m->Advance(Events::Clock::Now());
    m->LeavePlay();
    m->present = false;
    m->hasPending = false;
    m->seeking = false;
    m->SetModeNow(ED_MODE_STOP);
    SetEvent(m->removed);
    SetEvent(m->wake);
    SetEvent(m->writeSpace);
}

void SimTapeDeck::Replug()
{
    std::lock_guard hold(m->mutex);
    m->present = true;
    // Time spent unplugged must not count as motion.
    m->posTime = Events::Clock::Now();
    ResetEvent(m->removed);
}

// The deck stays present, but mode and status calls time out and AV/C commands go unanswered until
// Resume. The removed event is not set.
void SimTapeDeck::Suspend()
{
    std::lock_guard hold(m->mutex);
    m->Advance(Events::Clock::Now());
    m->LeavePlay();
    m->suspended = true;
    m->hasPending = false;
    m->seeking = false;
    m->SetModeNow(ED_MODE_STOP);
    SetEvent(m->wake);
}

void SimTapeDeck::Resume()
{
    std::lock_guard hold(m->mutex);
    m->suspended = false;
    m->posTime = Events::Clock::Now();
}

bool SimTapeDeck::Suspended() const
{
    std::lock_guard hold(m->mutex);
    return m->suspended;
}

// The None fault deletes the entry, so a fault set for all opcodes under 0x100 applies to this
// opcode again.
void SimTapeDeck::SetAvcFault(int opcode, AvcFault fault)
{
    std::lock_guard hold(m->mutex);
    if (fault == AvcFault::None)
        m->avcFaults.erase(opcode);
    else
        m->avcFaults[opcode] = fault;
}

void SimTapeDeck::SetMemoryReadFault(long fromAddress)
{
    std::lock_guard hold(m->mutex);
    m->memoryFaultFrom = fromAddress;
}

void SimTapeDeck::SetFrameFault(FrameFault fault, std::uint32_t fromAtn)
{
    std::lock_guard hold(m->mutex);
    m->frameFault = fault;
    m->frameFaultFrom = fromAtn;
}

void SimTapeDeck::SetMediaStatusFails(bool fails)
{
    std::lock_guard hold(m->mutex);
    m->mediaStatusFails = fails;
}

void SimTapeDeck::SetCameraStatus(int status)
{
    std::lock_guard hold(m->mutex);
    m->cameraStatus = status;
}

std::vector<BYTE> SimTapeDeck::HostStatuses() const
{
    std::lock_guard hold(m->mutex);
    return m->hostStatuses;
}

// Reading the position also advances it, so a finished wind is noticed here even if the thread has
// not run yet. The result is rounded down to the start of the frame.
std::uint32_t SimTapeDeck::HeadAtn() const
{
    std::lock_guard hold(m->mutex);
    m->Advance(Events::Clock::Now());
    const std::uint32_t apf = m->Apf();
    return static_cast<std::uint32_t>(m->pos / apf) * apf;
}

LONG SimTapeDeck::Mode() const
{
    std::lock_guard hold(m->mutex);
    m->Advance(Events::Clock::Now());
    return m->mode;
}

bool SimTapeDeck::WaitForMode(LONG mode, DWORD milliseconds)
{
    // The caller takes part in the clock while it waits: woken by a change,
    // it looks before virtual time moves on, or a record over a short blank
    // tape could come and go unseen.
    struct Taking {
        Taking() { Events::Clock::JoinThread(); }
        ~Taking() { Events::Clock::LeaveThread(); }
    } taking;
    const std::uint64_t end = Events::Clock::Now() + milliseconds;
    for (;;) {
        {
            std::lock_guard hold(m->mutex);
            m->Advance(Events::Clock::Now());
            // A command accepted but not yet carried out would otherwise let the old mode pass as
            // the answer.
            if (m->mode == mode && !m->hasPending) return true;
            // Reset under the mutex that mode changes hold too: a change after this check sets the
            // event again, so the wait below cannot miss it.
            ResetEvent(m->changed);
        }
        const std::uint64_t now = Events::Clock::Now();
        if (milliseconds != INFINITE && now >= end) return false;
        // Motion ends by the head thread's own clock; look again now and then.
        const DWORD slice =
            milliseconds == INFINITE ? 1000 : static_cast<DWORD>(std::min<std::uint64_t>(end - now, 1000));
        WaitForSingleObject(m->changed, slice);
    }
}

std::size_t SimTapeDeck::RecordedFrames() const
{
    std::lock_guard hold(m->mutex);
    return m->written.size();
}

std::vector<BYTE> SimTapeDeck::RecordedMedia() const
{
    std::lock_guard hold(m->mutex);
    std::vector<BYTE> media;
    // Frames come out in tape order whatever order they were recorded in. Gaps between them leave
    // no filler.
    for (const auto& [frame, bytes] : m->written) media.insert(media.end(), bytes.begin(), bytes.end());
    return media;
}

DeviceIdentity SimTapeDeck::Identity() const
{
    return m->identity;
}

std::u16string SimTapeDeck::DevicePath() const
{
    static const char hex[] = "0123456789abcdef";
    std::u16string eui;
    for (int shift = 60; shift >= 0; shift -= 4) eui += static_cast<char16_t>(hex[(m->identity.eui64 >> shift) & 0xF]);
    const char16_t* kind = m->identity.kind == DeviceKind::Deck ? u"deck" : u"camcorder";
    const char16_t* format = IsDv(m->identity.system) ? u"dv" : u"ts";
    return u"\\\\?\\avc#simtape&" + std::u16string(kind) + u"&" + format + u"#" + eui +
        u"#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
}

bool SimTapeDeck::Present() const
{
    std::lock_guard hold(m->mutex);
    return m->present;
}

HRESULT SimTapeDeck::GetCapability(LONG capability, LONG* value)
{
    if (!value) return E_POINTER;
    std::lock_guard hold(m->mutex);
    if (!m->present) return DeviceGone();
    if (capability != ED_DEVCAP_DEVICE_TYPE) return E_NOTIMPL;
    switch (m->identity.kind) {
    case DeviceKind::Camera: *value = ED_DEVTYPE_CAMERA; break;
    case DeviceKind::Deck: *value = ED_DEVTYPE_VCR; break;
    case DeviceKind::Unit3838: *value = ED_DEVTYPE_TUNER; break;
    }
    return S_OK;
}

// Only accepts the command: the mode changes commandLatencyMs later on the deck's thread, and S_OK
// says nothing about having reached it. A new command replaces one still waiting. Without a
// cassette only STOP is taken, and a protected or cleaning cassette refuses to record.
HRESULT SimTapeDeck::SetMode(LONG mode)
{
    std::lock_guard hold(m->mutex);
    if (!m->present) return DeviceGone();
    if (m->suspended) return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    if (!KnownMode(mode)) return E_INVALIDARG;
    if (!m->cassette && mode != ED_MODE_STOP) return E_FAIL;
    if ((mode == ED_MODE_RECORD || mode == ED_MODE_RECORD_FREEZE) && m->cassette &&
        m->cassette->flags != CassetteFlags::None)
        return E_FAIL;
    const bool step = mode == ED_MODE_STEP_FWD || mode == ED_MODE_STEP_REV;
    // Three forward steps sent within the latency become one pending step of three frames. Another
    // mode in between starts the count at 1 again. Each repeat also restarts the latency.
    m->pendingSteps = step && m->hasPending && m->pendingMode == mode ? m->pendingSteps + 1 : 1;
    m->hasPending = true;
    m->pendingMode = mode;
    m->pendingAt = Events::Clock::Now() + m->timing.commandLatencyMs;
    SetEvent(m->wake);
    return S_OK;
}

HRESULT SimTapeDeck::GetMode(LONG* mode)
{
    if (!mode) return E_POINTER;
    std::lock_guard hold(m->mutex);
    if (!m->present) return DeviceGone();
    if (m->suspended) return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    m->Advance(Events::Clock::Now());
    *mode = m->mode;
    return S_OK;
}

HRESULT SimTapeDeck::GetStatus(LONG item, LONG* value)
{
    if (!value) return E_POINTER;
    std::lock_guard hold(m->mutex);
    // The removal event is handled before the presence check, as a caller must be able to get and
    // release it for a device that is already gone.
    switch (item) {
    case ED_DEV_REMOVED_HEVENT_GET: *value = EventToId(m->removed); return *value ? S_OK : E_FAIL;
    case ED_DEV_REMOVED_HEVENT_RELEASE: ReleaseEventId(*value); return S_OK;
    default: break;
    }
    if (!m->present) return DeviceGone();
    if (m->suspended) return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    switch (item) {
    case ED_MEDIA_TYPE:
        if (m->mediaStatusFails) return E_FAIL;
        *value = m->cassette ? ED_MEDIA_DVC : ED_MEDIA_NOT_PRESENT;
        return S_OK;
    case ED_RECORD_INHIBIT: *value = m->cassette && m->cassette->flags == CassetteFlags::Protected ? 1 : 0; return S_OK;
    default: return E_NOTIMPL;
    }
}

HRESULT SimTapeDeck::GetBasicParameter(LONG parameter, LONG* value)
{
    if (!value) return E_POINTER;
    std::lock_guard hold(m->mutex);
    if (!m->present) return DeviceGone();
    if (m->suspended) return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    if (parameter != ED_TRANSBASIC_INPUT_SIGNAL && parameter != ED_TRANSBASIC_OUTPUT_SIGNAL) return E_NOTIMPL;
    const StreamKind system = m->identity.system;
    if (IsDv(system)) {
        *value = Is625(system) ? ED_TRANSBASIC_SIGNAL_625_50_SD : ED_TRANSBASIC_SIGNAL_525_60_SD;
    } else {
        // The signal names the stream's rate class: 25, 12.5 or 6.25 Mbit/s.
        const double rate = static_cast<double>(m->identity.opcr0Rate);
        const bool p = Is625(system);
        // A rate of 0 is taken as the full rate. 12.5 Mbit/s falls in the middle class, and
        // anything under 10 Mbit/s in the lowest.
        if (rate == 0 || rate >= 20e6)
            *value = p ? ED_TRANSBASIC_SIGNAL_2500_50_MPEG : ED_TRANSBASIC_SIGNAL_2500_60_MPEG;
        else if (rate >= 10e6)
            *value = p ? ED_TRANSBASIC_SIGNAL_1250_50_MPEG : ED_TRANSBASIC_SIGNAL_1250_60_MPEG;
        else
            *value = p ? ED_TRANSBASIC_SIGNAL_0625_50_MPEG : ED_TRANSBASIC_SIGNAL_0625_60_MPEG;
    }
    return S_OK;
}

// The file is opened before the lock is taken, so a slow disk does not hold up the deck. If it
// cannot be opened, logging is simply off. An empty path turns it off as well.
void SimTapeDeck::SetAvcLog(const std::filesystem::path& file)
{
    const int fd = file.empty() ? -1 : ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    std::lock_guard hold(m->mutex);
    if (m->avcLog >= 0) ::close(m->avcLog);
    m->avcLog = fd;
}

namespace {

// One line per write, so lines of several processes never mix.
void LogAvc(int fd, BYTE opcode, const char* what)
{
    if (fd < 0) return;
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%d %02x %s\n", static_cast<int>(::getpid()), opcode, what);
    if (n > 0) [[maybe_unused]] auto written = ::write(fd, line, static_cast<std::size_t>(n));
}

} // namespace

HRESULT SimTapeDeck::AvcCommand(BYTE* buffer, LONG* length)
{
    if (!buffer || !length) return E_POINTER;
    const LONG n = *length;
    if (n < 3 || n > 512) return E_INVALIDARG;
    int log = -1;
    DWORD answerMs = 0;
    {
        std::lock_guard hold(m->mutex);
        // A duplicate keeps the log open for this command's end line even if SetAvcLog closes the
        // deck's descriptor meanwhile.
        log = m->avcLog >= 0 ? ::dup(m->avcLog) : -1;
        answerMs = m->timing.avcAnswerMs;
    }
    const BYTE opcode = buffer[2];
    LogAvc(log, opcode, "begin");
    // Sleeps without the lock, so the tape keeps moving while the answer is on its way.
    if (answerMs) Sleep(answerMs);
    // Taken from the request now, because AvcAnswer writes its answer code over the same buffer.
    const bool exchange = n == kVendorStatusBytes && buffer[0] == 0x01 && opcode == 0x00 && buffer[11] == 0x10;
    const BYTE host = exchange ? buffer[12] : 0;
    const HRESULT hr = AvcAnswer(buffer, length);
    // The host status an answered exchange carried goes on its end line, so
    // that every command stays a begin line and an end line.
    char end[24] = "end";
    if (exchange && buffer[0] == kStable) std::snprintf(end, sizeof end, "end host %02x", host);
    LogAvc(log, opcode, end);
    if (log >= 0) ::close(log);
    return hr;
}

// Answers in place: the first byte becomes the response code and the operands are filled in.
// Faults and the silent case are settled first; then each command is recognised by its type,
// address, opcode and exact length, and whatever matches none gets NOT IMPLEMENTED.
HRESULT SimTapeDeck::AvcAnswer(BYTE* buffer, LONG* length)
{
    const LONG n = *length;
    AvcFault fault = AvcFault::None;
    bool silent = false;
    {
        std::lock_guard hold(m->mutex);
        if (!m->present) return DeviceGone();
        auto f = m->avcFaults.find(buffer[2]);
        if (f == m->avcFaults.end()) f = m->avcFaults.find(0x100);
        if (f != m->avcFaults.end()) fault = f->second;
        silent = m->suspended || fault == AvcFault::Silent;
    }
    if (silent) {
        // Waits out the timeout with the lock released, so the deck and other callers carry on.
        Sleep(m->timing.avcTimeoutMs);
        return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    }
    // Sets the response code and the matching result together. Rejected and not implemented become
    // errors; accepted and stable become S_OK.
    auto answer = [&](BYTE code) -> HRESULT {
        buffer[0] = code;
        if (code == kNotImplemented) return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
        if (code == kRejected) return HRESULT_FROM_WIN32(ERROR_REQ_NOT_ACCEP);
        return S_OK;
    };
    if (fault == AvcFault::Rejected) return answer(kRejected);
    if (fault == AvcFault::NotImplemented) return answer(kNotImplemented);

    std::lock_guard hold(m->mutex);
    State& s = *m;
    // Time has passed since the request came in, so the head and mode are brought up to date
    // before any of the answers below use them.
    s.Advance(Events::Clock::Now());
    const BYTE ctype = buffer[0], address = buffer[1], opcode = buffer[2];
    const bool tape = address == 0x20, unit = address == 0xFF;
    const std::uint32_t apf = s.Apf();

    // TRANSPORT STATE
    if (ctype == 0x01 && tape && opcode == 0xD0 && n == 4) {
        BYTE op = 0xC1, operand = 0x60;
        if (s.cassette) {
            switch (s.mode) {
            case ED_MODE_PLAY: op = 0xC3, operand = 0x75; break;
            case ED_MODE_FREEZE:
            case ED_MODE_STEP_FWD:
            case ED_MODE_STEP_REV: op = 0xC3, operand = 0x7D; break;
            case ED_MODE_REV_PLAY: op = 0xC3, operand = 0x65; break;
            case ED_MODE_PLAY_FASTEST_FWD: op = 0xC3, operand = 0x3F; break;
            case ED_MODE_PLAY_SLOWEST_FWD: op = 0xC3, operand = 0x30; break;
            case ED_MODE_PLAY_FASTEST_REV: op = 0xC3, operand = 0x4F; break;
            case ED_MODE_PLAY_SLOWEST_REV: op = 0xC3, operand = 0x40; break;
            case ED_MODE_RECORD: op = 0xC2, operand = 0x75; break;
            case ED_MODE_RECORD_FREEZE: op = 0xC2, operand = 0x7D; break;
            case ED_MODE_FF: op = 0xC4, operand = 0x75; break;
            case ED_MODE_REW: op = 0xC4, operand = 0x65; break;
            default: op = 0xC4, operand = 0x60; break;
            }
        }
        buffer[2] = op;
        buffer[3] = operand;
        return answer(kStable);
    }
    // The unit's status: the special unit answers 0x38 0x38.
    if (ctype == 0x01 && unit && opcode == 0x20 && n == 8 && buffer[3] == 0xF0) {
        switch (s.identity.kind) {
        case DeviceKind::Unit3838: buffer[4] = 0x38, buffer[5] = 0x38; break;
        case DeviceKind::Deck: buffer[4] = 0x00, buffer[5] = 0x00; break;
        case DeviceKind::Camera: buffer[4] = 0x20, buffer[5] = 0x38; break;
        }
        return answer(kStable);
    }
    // SUBUNIT INFO: the tape recorder, and the camera when there is one.
    if (ctype == 0x01 && unit && opcode == 0x31 && n == 8) {
        buffer[4] = 0x20;
        buffer[5] = s.identity.kind == DeviceKind::Deck ? 0xFF : 0x38;
        buffer[6] = 0xFF;
        buffer[7] = 0xFF;
        return answer(kStable);
    }
    // TIME CODE: the frame under the head.
    if (ctype == 0x01 && tape && opcode == 0x51 && n == 8 && buffer[3] == 0x71) {
        if (!s.cassette) return answer(kRejected);
        const auto f = static_cast<std::uint64_t>(s.pos / apf);
        if (!s.FrameRecorded(f)) {
            // Blank tape has no time code, so all four bytes are 0xFF while the command itself
            // still succeeds.
            std::fill(buffer + 4, buffer + 8, 0xFF);
            return answer(kStable);
        }
        const DWORD tc = TimecodeOfFrame(f, s.cassette->kind);
        // Low byte first, so the frames come first and the hours last: 0x01000211 is sent as 11 02
        // 00 01 in hexadecimal.
        for (int i = 0; i < 4; ++i) buffer[4 + i] = static_cast<BYTE>((tc >> (8 * i)) & 0xFF);
        return answer(kStable);
    }
    // Starts winding at once, without the latency SetMode has, and cancels a pending command that
    // would break the seek off. The target is rounded down to a frame, so 1205 becomes 1200 with
    // 12 tracks a frame. While it runs the mode reads as FF or REW; Advance turns it into FREEZE
    // on arrival.
    auto seekTo = [&](std::uint32_t atn) -> HRESULT {
        if (!s.cassette || atn >= s.EndAtn()) return answer(kRejected);
        s.LeavePlay();
        s.hasPending = false;
        s.seeking = true;
        s.seekTarget = atn / apf * apf;
        s.SetModeNow(s.seekTarget >= s.pos ? ED_MODE_FF : ED_MODE_REW);
        SetEvent(s.wake);
        return answer(kAccepted);
    };
    // ABSOLUTE TRACK NUMBER control: wind to it and pause there.
    if (ctype == 0x00 && tape && opcode == 0x52 && n == 8 && buffer[3] == 0x20)
        return seekTo(static_cast<std::uint32_t>(buffer[4] & 0x7F) | static_cast<std::uint32_t>(buffer[5]) << 7 |
                      static_cast<std::uint32_t>(buffer[6]) << 15);
    // The maker's vendor-dependent camera STATUS: the probe form (byte 11
    // 0x00, byte 12 0x10) and the exchange form (byte 11 0x10, byte 12 the
    // host's status); byte 13 answers the camera's status.
    if (ctype == 0x01 && tape && opcode == 0x00 && n == kVendorStatusBytes) {
        static const BYTE fixed[5] = {0x02, 0x04, 0x02, 0x03, 0x01};
        if (s.cameraStatus < 0 || std::memcmp(buffer + 3, kTapexCompanyId, 3) != 0 ||
            std::memcmp(buffer + 6, fixed, 5) != 0 || (buffer[11] != 0x00 && buffer[11] != 0x10))
            return answer(kNotImplemented);
        // Only the exchange form carries a host status; a probe leaves the list as it was.
        if (buffer[11] == 0x10) s.hostStatuses.push_back(buffer[12]);
        buffer[13] = static_cast<BYTE>(s.cameraStatus);
        return answer(kStable);
    }
    // The Tapex vendor-dependent seek.
    if (ctype == 0x00 && tape && opcode == 0x00 && n == 16) {
        static const BYTE fixed[6] = {0x02, 0x04, 0x02, 0x02, 0x53, 0x20};
        if (std::memcmp(buffer + 3, kTapexCompanyId, 3) != 0 || std::memcmp(buffer + 6, fixed, 6) != 0 ||
            buffer[15] != 0x17)
            return answer(kNotImplemented);
        return seekTo(static_cast<std::uint32_t>(buffer[12]) | static_cast<std::uint32_t>(buffer[13]) << 8 |
                      static_cast<std::uint32_t>(buffer[14]) << 16);
    }
    // Cassette memory: open and close.
    if (ctype == 0x00 && tape && opcode == 0x60 && n == 4) {
        if (!s.cassette || !s.cassette->hasMemory) return answer(kRejected);
        // 0x01 opens the memory and any other value closes it. READ MIC is rejected until it is
        // open.
        s.micOpen = buffer[3] == 0x01;
        return answer(kAccepted);
    }
    // READ MIC: up to the asked length from the address.
    if (ctype == 0x00 && tape && opcode == 0x61 && n == 6) {
        const unsigned asked = buffer[3];
        const unsigned at = static_cast<unsigned>(buffer[4]) << 8 | buffer[5];
        if (!s.cassette || !s.micOpen || at >= kCassetteMemoryBytes) return answer(kRejected);
        if (s.memoryFaultFrom >= 0 && static_cast<long>(at) >= s.memoryFaultFrom) return answer(kRejected);
        // Cut at the end of the memory: 16 bytes asked at address 8190 gives 2, and the length
        // answered is 8.
        const unsigned given = std::min<unsigned>(asked, static_cast<unsigned>(kCassetteMemoryBytes) - at);
        buffer[3] = static_cast<BYTE>(given);
        // Writes past the 6 bytes the request had, so the caller's buffer needs room for the
        // header and the length it asked for, up to 261 bytes.
        std::memcpy(buffer + 6, s.cassette->memory.data() + at, given);
        // A cleaning cassette says so in its memory's tape-type bits, whatever
        // the memory file holds: readers learn it there, not from the flags.
        constexpr unsigned kTapeTypeAt = 160;
        // Only when byte 160 lies within this read. A read of 64 bytes from 128 has it 32 bytes
        // in, at buffer index 38. The cassette's own memory is not changed.
        if (s.cassette->flags == CassetteFlags::Cleaning && at <= kTapeTypeAt && kTapeTypeAt < at + given) {
            BYTE& type = buffer[6 + kTapeTypeAt - at];
            type = static_cast<BYTE>((type & ~0x0C) | 0x04);
        }
        *length = static_cast<LONG>(6 + given);
        return answer(kAccepted);
    }
    return answer(kNotImplemented);
}

// dwFlags on entry chooses what is read. The track number is available on blank tape too, while
// the time code and recording time need a recorded frame and otherwise fail.
HRESULT SimTapeDeck::ReadTimecode(TIMECODE_SAMPLE* sample)
{
    if (!sample) return E_POINTER;
    std::lock_guard hold(m->mutex);
    if (!m->present) return DeviceGone();
    if (m->suspended) return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    if (!m->cassette) return E_FAIL;
    m->Advance(Events::Clock::Now());
    const std::uint32_t apf = m->Apf();
    const auto f = static_cast<std::uint64_t>(m->pos / apf);
    // Clock milliseconds to units of 100 ns.
    sample->qwTick = static_cast<LONGLONG>(Events::Clock::Now()) * 10000;
    sample->timecode.wFrameRate = 0;
    sample->timecode.wFrameFract = 0;
    switch (sample->dwFlags) {
    case ED_DEVCAP_ATN_READ: sample->timecode.dwFrames = static_cast<DWORD>(f * apf); return S_OK;
    case ED_DEVCAP_TIMECODE_READ:
    case ED_DEVCAP_RTC_READ:
        if (!m->FrameRecorded(f)) return E_FAIL;
        sample->timecode.dwFrames = TimecodeOfFrame(f, m->cassette->kind);
        return S_OK;
    default: return E_INVALIDARG;
    }
}

void SimTapeDeck::SetFrameSink(FrameSink* sink)
{
    // Taking the sink lock waits out a delivery in progress.
    std::lock_guard hold(m->sinkMutex);
    m->sink = sink;
}

void SimTapeDeck::RemoveFrameSink(FrameSink* sink)
{
    std::lock_guard hold(m->sinkMutex);
    // Clears the sink only if it is still this one, so a late removal does not cut off a
    // successor. Once this returns, the old sink is not being called any more.
    if (m->sink == sink) m->sink = nullptr;
}

// Queues data for the head to record and blocks while the queue is full. DV takes exactly one
// frame a call; a transport stream takes any number of whole 188-byte packets, which are gathered
// into periods of frameBytes. S_FALSE means the deck is not recording or writes are refused.
HRESULT SimTapeDeck::WriteFrame(const BYTE* data, std::size_t size)
{
    if (!data) return E_POINTER;
    std::size_t taken = 0;
    for (;;) {
        {
            std::lock_guard hold(m->mutex);
            if (!m->present) return DeviceGone();
            if (m->quit) return E_FAIL;
            // Packets short of a period are dropped as well, or they would turn up at the start of
            // the next recording.
            if (!m->cassette || m->mode != ED_MODE_RECORD || m->writesRefused) {
                m->writeRest.clear();
                return S_FALSE;
            }
            const std::size_t frame = m->cassette->frameBytes;
            if (IsDv(m->cassette->kind)) {
                if (size != frame) return E_INVALIDARG;
                if (m->writeQueue.size() < kWriteQueueFrames) {
                    m->writeQueue.emplace_back(data, data + size);
                    return S_OK;
                }
            } else {
                if (size % kTsPacketBytes) return E_INVALIDARG;
                // Whole periods go to the queue while it has room; the rest
                // waits for the next write.
                while (m->writeQueue.size() < kWriteQueueFrames && taken < size) {
                    // Takes no more than completes the period: with 100000 of 125020 bytes
                    // gathered, the next 25020 go in. taken keeps its value across the waits, so
                    // data already accepted is not queued twice.
                    const std::size_t n = std::min(size - taken, frame - m->writeRest.size());
                    m->writeRest.insert(m->writeRest.end(), data + taken, data + taken + n);
                    taken += n;
                    if (m->writeRest.size() == frame) m->writeQueue.push_back(std::exchange(m->writeRest, {}));
                }
                if (taken == size) return S_OK;
            }
        }
        // The time limit matters because a mode change signals another event and not this one: a
        // writer left waiting when recording stops finds out at the next look.
        WaitForSingleObject(m->writeSpace, 1000);
    }
}

// Finishes a recording: fills up the last period, then waits until the head has taken everything
// queued. S_OK also covers a deck being destroyed; S_FALSE means that recording had ended or
// writes were refused.
HRESULT SimTapeDeck::EndWrites()
{
    {
        std::lock_guard hold(m->mutex);
        if (!m->present) return DeviceGone();
        if (!m->cassette || m->mode != ED_MODE_RECORD || m->writesRefused) {
            m->writeRest.clear();
            return S_FALSE;
        }
        if (!m->writeRest.empty()) {
            // Null packets (PID 0x1FFF, payload only) fill the period.
            std::vector<BYTE>& rest = m->writeRest;
            while (rest.size() < m->cassette->frameBytes) {
                const BYTE header[4] = {0x47, 0x1F, 0xFF, 0x10};
                rest.insert(rest.end(), header, header + 4);
                // Each null packet is the 4-byte header and 184 bytes of 0xFF, 188 in all.
                rest.resize(rest.size() + kTsPacketBytes - 4, 0xFF);
            }
            // Goes in even when the queue is full, since no further write can follow to carry this
            // remainder.
            m->writeQueue.push_back(std::exchange(rest, {}));
        }
    }
    for (;;) {
        {
            std::lock_guard hold(m->mutex);
            if (!m->present) return DeviceGone();
            if (m->quit || m->writeQueue.empty()) return S_OK;
            if (m->writesRefused) return S_FALSE;
            if (m->mode != ED_MODE_RECORD) {
                // The tape stopped, for example at its end, so nothing will take these frames any
                // more.
                m->writeQueue.clear();
                return S_FALSE;
            }
        }
        WaitForSingleObject(m->writeSpace, 100);
    }
}

void SimTapeDeck::RefuseWrites(bool refuse)
{
    {
        std::lock_guard hold(m->mutex);
        m->writesRefused = refuse;
        if (refuse) m->writeRest.clear();
    }
    // A write waiting for room gives up now: on a virtual clock the room
    // may never come while the stopping thread waits for that write.
    if (refuse) SetEvent(m->writeSpace);
}

// Makes a deck whose system matches the cassette, which must not be null because its kind is read
// here. The cassette goes in before the deck is plugged, so whoever finds it on the bus sees it
// loaded.
std::shared_ptr<SimTapeDeck> PlugDeck(std::shared_ptr<SimTapeCassette> cassette, const std::string& model,
                                      std::uint64_t eui64, SimTapeTiming timing)
{
    DeviceIdentity identity;
    identity.kind = DeviceKind::Deck;
    identity.model = model;
    identity.eui64 = eui64;
    identity.system = cassette->kind;
    // A transport-stream tape plays in the Tapex deck, whose unit model
    // text its plug-in knows it by.
    if (!IsDv(cassette->kind)) identity.unitModelText = "QKR-TPXDECK";
    auto deck = std::make_shared<SimTapeDeck>(identity, timing);
    deck->Insert(std::move(cassette));
    TapeBus::Instance().Plug(deck);
    return deck;
}

} // namespace Discaro::TapeDriver
