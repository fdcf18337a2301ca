#include "MediaGraph/DvdPlayer.h"

#include <dvdnav/dvdnav.h>
#include <dvdnav/version.h>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/nav_read.h>
#include <sys/uio.h>
#include <cstdio>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "Base/DvdNumbers.h"

namespace Discaro::MediaGraph::Dvd {
namespace {

// Big-endian reads of a pack.
inline unsigned Be16(const std::uint8_t* p) { return (unsigned(p[0]) << 8) | p[1]; }

std::int64_t PesPts(const std::uint8_t* pes, std::size_t size)
{
    // pes points at the byte after PES_packet_length.
    if (size < 8 || (pes[0] & 0xC0) != 0x80 || !(pes[1] & 0x80)) return -1;
    const std::uint8_t* t = pes + 3;
    return (std::int64_t(t[0] & 0x0E) << 29) | (std::int64_t(t[1]) << 22) | (std::int64_t(t[2] & 0xFE) << 14) |
           (std::int64_t(t[3]) << 7) | (t[4] >> 1);
}

// Copies memory that may not be mapped; false instead of a fault.
bool Peek(const void* address, void* buffer, std::size_t size, std::size_t& got)
{
    iovec local{buffer, size};
    iovec remote{const_cast<void*>(address), size};
    const ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    got = n > 0 ? std::size_t(n) : 0;
    return n > 0;
}

// libdvdnav keeps its virtual machine's registers private. For the 6.1
// series their block is the first member of the machine's state inside the
// machine that the navigator points to: 24 system registers, then 16
// general ones. The block is found by the language codes the player wrote
// into system registers 0, 16 and 18 just before, through reads that
// cannot fault; another version, or no match, leaves the registers unread.
const std::uint16_t* FindRegisters(dvdnav_t* nav, const std::uint16_t codes[3])
{
#if DVDNAV_VERSION_MAJOR == 6 && DVDNAV_VERSION_MINOR == 1
    std::vector<std::uintptr_t> words(1024);
    std::size_t got = 0;
    if (!Peek(nav, words.data(), words.size() * sizeof(std::uintptr_t), got)) return nullptr;
    std::vector<std::uint16_t> target(2048); // words of the register block searched, not a DVD number
    for (std::size_t w = 0; w < got / sizeof(std::uintptr_t); ++w) {
        const std::uintptr_t candidate = words[w];
        if (candidate < 4096 || candidate % alignof(std::uint16_t) != 0) continue;
        std::size_t read = 0;
        if (!Peek(reinterpret_cast<const void*>(candidate), target.data(), target.size() * 2, read)) continue;
        const std::size_t units = read / 2;
        for (std::size_t i = 0; i + 40 <= units; i += 2)
            if (target[i] == codes[0] && target[i + 16] == codes[1] && target[i + 18] == codes[2])
                return reinterpret_cast<const std::uint16_t*>(candidate) + i;
    }
#else
    (void)nav;
    (void)codes;
#endif
    return nullptr;
}

// A BCD time of the IFO structures in ticks, reckoned as the navigator
// reckons cell lengths (3000 ticks a frame at 30, 3600 at 25), so that its
// interpolation can be predicted from the same figures.
std::uint64_t NavigatorTicks(const dvd_time_t& t)
{
    auto bcd = [](unsigned v) { return std::uint64_t((v >> 4) * 10 + (v & 0x0F)); };
    std::uint64_t ticks = (bcd(t.hour) * 3600 + bcd(t.minute) * 60 + bcd(t.second)) * ::Discaro::Dvd::PTS_CLOCK_HZ;
    const std::uint64_t frames = ((t.frame_u & 0x30) >> 4) * 10 + (t.frame_u & 0x0F);
    return ticks + frames * ((t.frame_u & 0x80) ? 3000 : 3600);
}

struct DvdReadCloser {
    void operator()(dvd_reader_t* d) const { DVDClose(d); }
    void operator()(ifo_handle_t* i) const { ifoClose(i); }
    void operator()(dvd_file_t* f) const { DVDCloseFile(f); }
};

// The time to hand dvdnav_time_search so that it lands on the VOBU that
// plays `ticks` into the title. The navigator finds its sector by
// interpolating within the cell, which on a stream of varying rate misses
// by seconds; here the cell's VOBUs are searched by their own elapsed times
// (the DSI of each navigation pack), and the time given back is the least
// one whose interpolation falls inside that VOBU. False when the title does
// not exist or is shorter than `ticks`.
bool TimeSearchTarget(const std::string& folder, int title, std::uint64_t ticks, std::uint64_t& search)
{
    std::unique_ptr<dvd_reader_t, DvdReadCloser> dvd(DVDOpen(folder.c_str()));
    if (!dvd) return false;
    std::unique_ptr<ifo_handle_t, DvdReadCloser> vmg(ifoOpen(dvd.get(), 0));
    if (!vmg || !vmg->tt_srpt || title < 1 || title > vmg->tt_srpt->nr_of_srpts) return false;
    const title_info_t& info = vmg->tt_srpt->title[title - 1];
    std::unique_ptr<ifo_handle_t, DvdReadCloser> vts(ifoOpen(dvd.get(), info.title_set_nr));
    if (!vts || !vts->vts_ptt_srpt || !vts->vts_pgcit || !vts->vts_vobu_admap ||
        info.vts_ttn < 1 || info.vts_ttn > vts->vts_ptt_srpt->nr_of_srpts)
        return false;
    const ttu_t& ttu = vts->vts_ptt_srpt->title[info.vts_ttn - 1];
    if (ttu.nr_of_ptts < 1) return false;
    const unsigned pgcn = ttu.ptt[0].pgcn;
    if (pgcn < 1 || pgcn > vts->vts_pgcit->nr_of_pgci_srp) return false;
    const pgc_t* pgc = vts->vts_pgcit->pgci_srp[pgcn - 1].pgc;
    if (!pgc || !pgc->cell_playback) return false;

    std::uint64_t before = 0;
    for (unsigned n = 0; n < pgc->nr_of_cells; ++n) {
        const cell_playback_t& cell = pgc->cell_playback[n];
        if (cell.block_type == BLOCK_TYPE_ANGLE_BLOCK && cell.block_mode != BLOCK_MODE_FIRST_CELL) continue;
        const std::uint64_t length = NavigatorTicks(cell.playback_time);
        if (ticks >= before + length) {
            before += length;
            continue;
        }
        const std::uint64_t into = ticks - before;
        const std::uint64_t sectors = std::uint64_t(cell.last_sector) - cell.first_sector + 1;
        search = ticks; // the navigator's own guess, should the packs not answer
        const vobu_admap_t* map = vts->vts_vobu_admap;
        const std::size_t count = (map->last_byte + 1 - VOBU_ADMAP_SIZE) / 4;
        std::vector<std::uint32_t> starts;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t at = map->vobu_start_sectors[i];
            if (at >= cell.first_sector && at <= cell.last_sector) starts.push_back(at);
        }
        std::unique_ptr<dvd_file_t, DvdReadCloser> vobs(DVDOpenFile(dvd.get(), info.title_set_nr, DVD_READ_TITLE_VOBS));
        if (starts.empty() || !vobs || length == 0) return true;
        // Elapsed time of the cell at a VOBU; -1 when its first block is no navigation pack.
        auto elapsed = [&](std::uint32_t sector) -> std::int64_t {
            unsigned char block[DVD_VIDEO_LB_LEN];
            if (DVDReadBlocks(vobs.get(), int(sector), 1, block) != 1) return -1;
            if (block[0] != 0 || block[1] != 0 || block[2] != 1 || block[3] != ::Discaro::Dvd::PACK_START_CODE ||
                block[DSI_START_BYTE - 1] != 1)
                return -1;
            dsi_t dsi{};
            navRead_DSI(&dsi, block + DSI_START_BYTE);
            return std::int64_t(NavigatorTicks(dsi.dsi_gi.c_eltm));
        };
        // The last VOBU that starts at or before the asked time.
        std::size_t low = 0, high = starts.size(); // answer in [low, high)
        while (high - low > 1) {
            const std::size_t mid = low + (high - low) / 2;
            const std::int64_t at = elapsed(starts[mid]);
            if (at < 0) return true;
            if (std::uint64_t(at) <= into) low = mid; else high = mid;
        }
        const std::uint64_t offset = starts[low] - cell.first_sector;
        search = before + (offset * length + sectors - 1) / sectors;
        return true;
    }
    return false;
}

} // namespace

struct Player::State {
    Sink* sink = nullptr;
    Clock* clock = nullptr;
    dvdnav_t* nav = nullptr;
    std::string folder; // the volume nav reads
    const std::uint16_t* registers = nullptr; // SPRM 0-23, then GPRM 0-15

    std::mutex lock; // guards everything below
    std::condition_variable wake;
    std::deque<std::function<void()>> requests;
    std::deque<std::array<long, 3>> events;
    std::function<void()> notify;
    bool quit = false;
    bool running = false;
    bool paused = false;
    bool ended = false;
    bool infiniteStill = false;
    double rate = 1.0;
    double position = 0;

    // Player thread only.
    int audioStream = 0; // logical numbers, chosen here
    int subpictureStream = 0;
    bool subpictureOn = true;
    int lastTitle = 0, lastPart = 0, lastSecond = -1, lastButton = -1;
    bool scanVideoSent = false;
    bool pendingNotify = false;
    std::int64_t anchorPts = -1; // the first picture's since the last jump; -1: none yet
    double anchorTime = 0; // the clock when it went out
    bool jumped = false; // a request moved playback while the thread waited
    std::thread thread;

    void Post(long code, long p1, long p2 = 0)
    {
        std::lock_guard<std::mutex> hold(lock);
        events.push_back({code, p1, p2});
        pendingNotify = true;
    }

    template <class F> auto Do(F&& f) -> decltype(f())
    {
        using R = decltype(f());
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
        auto answer = task->get_future();
        {
            std::lock_guard<std::mutex> hold(lock);
            requests.emplace_back([task] { (*task)(); });
        }
        wake.notify_all();
        return answer.get();
    }

    // A navigation request leaves any still and the end behind and, as
    // a navigator does, starts reading from where it leads.
    bool Moved(dvdnav_status_t status)
    {
        if (status != DVDNAV_STATUS_OK) return false;
        anchorPts = -1;
        std::lock_guard<std::mutex> hold(lock);
        infiniteStill = false;
        ended = false;
        running = true;
        jumped = true;
        return true;
    }

    // Holds a picture back until the clock reaches its time; false when a
    // request served meanwhile moved playback (the rest of the block is
    // stale) or the player closes.
    bool Pace(std::int64_t pts)
    {
        if (!clock) return true;
        const double now = clock->Now();
        const double due = anchorTime + double(pts - anchorPts) / ::Discaro::Dvd::PTS_CLOCK_HZ;
        // A run starts at its first picture; a stamp that goes back more
        // than reordering explains, or leaps ahead with no jump said,
        // starts one too.
        if (anchorPts < 0 || pts + ::Discaro::Dvd::PTS_CLOCK_HZ < anchorPts || due - now > kLongestWait) {
            anchorPts = pts;
            anchorTime = now;
            return true;
        }
        return WaitForClock(due);
    }

    static constexpr double kLongestWait = 5.0; // seconds

    // Waits until the clock reads `due` while running and not paused,
    // serving requests as they come.
    bool WaitForClock(double due)
    {
        for (;;) {
            const double left = due - clock->Now();
            std::function<void()> request;
            {
                std::unique_lock<std::mutex> hold(lock);
                if (quit) return false;
                if (requests.empty()) {
                    if (left <= 0 && running && !paused) return true;
                    // Slices: the clock does not say when it moves.
                    const long slice = std::clamp(long(left * 1000), 1L, 20L);
                    wake.wait_for(hold, std::chrono::milliseconds(slice), [&] { return quit || !requests.empty(); });
                    continue;
                }
                request = std::move(requests.front());
                requests.pop_front();
                jumped = false;
            }
            request();
            Flush();
            std::lock_guard<std::mutex> hold(lock);
            if (jumped) return false;
        }
    }

    pci_t* Pci() { return nav ? dvdnav_get_current_nav_pci(nav) : nullptr; }

    void Loop()
    {
        std::vector<std::uint8_t> block(DVD_VIDEO_LB_LEN);
        for (;;) {
            std::function<void()> request;
            bool read = false;
            {
                std::unique_lock<std::mutex> hold(lock);
                wake.wait(hold, [&] {
                    return quit || !requests.empty() ||
                           (nav && running && !paused && !ended && !infiniteStill);
                });
                if (quit) return;
                if (!requests.empty()) {
                    request = std::move(requests.front());
                    requests.pop_front();
                } else {
                    read = true;
                }
            }
            if (request) request();
            if (read) ReadOne(block.data());
            Flush();
        }
    }

    void Flush()
    {
        std::function<void()> call;
        {
            std::lock_guard<std::mutex> hold(lock);
            if (!pendingNotify) return;
            pendingNotify = false;
            call = notify;
        }
        if (call) call();
    }

    void CheckLocation()
    {
        int32_t title = 0, part = 0;
        if (dvdnav_current_title_info(nav, &title, &part) != DVDNAV_STATUS_OK || title <= 0) {
            lastTitle = lastPart = 0;
            return;
        }
        if (title != lastTitle) {
            Post(kTitleChange, title);
            lastTitle = title;
            lastPart = 0;
            lastSecond = -1;
        }
        if (part != lastPart) {
            Post(kChapterStart, part);
            lastPart = part;
        }
    }

    void CheckTime()
    {
        const std::int64_t ticks = dvdnav_get_current_time(nav);
        if (ticks < 0 || lastTitle == 0) return;
        const int second = int(ticks / ::Discaro::Dvd::PTS_CLOCK_HZ);
        {
            std::lock_guard<std::mutex> hold(lock);
            position = double(ticks) / ::Discaro::Dvd::PTS_CLOCK_HZ;
        }
        if (second == lastSecond) return;
        lastSecond = second;
        const int h = second / 3600, m = second / 60 % 60, s = second % 60;
        // BCD nibbles from the lowest: hour units, hour tens, minute units, ...
        const long code = long((h % 10) | (h / 10 % 10) << 4 | (m % 10) << 8 | (m / 10) << 12 | (s % 10) << 16 |
                               (s / 10) << 20);
        Post(kCurrentTime, code);
    }

    void Demux(const std::uint8_t* pack, std::size_t size)
    {
        if (!sink || size < 14 || Be16(pack) != 0 || pack[2] != 1 || pack[3] != ::Discaro::Dvd::PACK_START_CODE) return;
        std::size_t at = 14 + (pack[13] & 7);
        double rateNow;
        {
            std::lock_guard<std::mutex> hold(lock);
            rateNow = rate;
        }
        const bool scanning = rateNow != 1.0;
        while (at + 6 <= size) {
            const std::uint8_t* p = pack + at;
            if (Be16(p) != 0 || p[2] != 1) return;
            const unsigned id = p[3];
            const std::size_t length = Be16(p + 4);
            const std::size_t end = at + 6 + length;
            if (end > size) return;
            const std::uint8_t* pes = p + 6;
            std::size_t headerEnd = 0;
            if (length >= 3 && (pes[0] & 0xC0) == 0x80) headerEnd = 3 + std::size_t(pes[2]);
            if (headerEnd && headerEnd <= length) {
                const std::int64_t pts = PesPts(pes, length);
                const std::uint8_t* payload = pes + headerEnd;
                std::size_t payloadSize = length - headerEnd;
                if (id == 0xE0) {
                    if (!scanning && pts >= 0 && !Pace(pts)) return;
                    if (!scanning || !scanVideoSent) {
                        sink->OnPacket({StreamKind::Video, int(id), pts, payload, payloadSize});
                        scanVideoSent = scanning;
                    }
                } else if (!scanning && id >= 0xC0 && id <= 0xC7) {
                    if (Physical(true) == int(id)) sink->OnPacket({StreamKind::Audio, int(id), pts, payload, payloadSize});
                } else if (!scanning && id == ::Discaro::Dvd::PRIVATE_STREAM_1 && payloadSize > 0) {
                    const int sub = payload[0];
                    if (sub >= 0x20 && sub <= 0x3F) {
                        if (subpictureOn && Physical(false) == sub)
                            sink->OnPacket({StreamKind::Subpicture, sub, pts, payload + 1, payloadSize - 1});
                    } else if ((sub >= 0x80 && sub <= 0x8F) || (sub >= 0xA0 && sub <= 0xA7)) {
                        // AC-3 and DTS carry 3 header bytes after the
                        // sub-stream id (frame count, first access unit);
                        // LPCM 6, of which the last 3 describe its samples
                        // and stay with the packet for its decoder.
                        const std::size_t skip = 4;
                        if (Physical(true) == sub && payloadSize > skip)
                            sink->OnPacket({StreamKind::Audio, sub, pts, payload + skip, payloadSize - skip});
                    }
                }
            }
            at = end;
        }
    }

    // The stream id the chosen logical stream has in the current domain,
    // -1 when it has none.
    int Physical(bool audio)
    {
        if (audio) {
            const int8_t physical = dvdnav_get_audio_logical_stream(nav, std::uint8_t(audioStream));
            if (physical < 0) return -1;
            const std::uint16_t format = dvdnav_audio_stream_format(nav, std::uint8_t(audioStream));
            switch (format) {
            case DVD_AUDIO_FORMAT_AC3: return 0x80 + physical;
            case DVD_AUDIO_FORMAT_DTS: return 0x88 + physical;
            case DVD_AUDIO_FORMAT_LPCM: return 0xA0 + physical;
            case DVD_AUDIO_FORMAT_MPEG2_EXT: return 0xC0 + physical;
            default: return 0x80 + physical;
            }
        }
        const int8_t physical = dvdnav_get_spu_logical_stream(nav, std::uint8_t(subpictureStream));
        return physical < 0 ? -1 : 0x20 + physical;
    }

    void ReadOne(std::uint8_t* buffer)
    {
        int32_t event = 0, length = 0;
        if (dvdnav_get_next_block(nav, buffer, &event, &length) != DVDNAV_STATUS_OK) {
            Post(kError, 0);
            std::lock_guard<std::mutex> hold(lock);
            running = false;
            return;
        }
        switch (event) {
        case DVDNAV_BLOCK_OK:
            Demux(buffer, std::size_t(length));
            CheckTime();
            break;
        case DVDNAV_STILL_FRAME: {
            const int seconds = reinterpret_cast<dvdnav_still_event_t*>(buffer)->length;
            if (seconds >= 0xFF) {
                {
                    std::lock_guard<std::mutex> hold(lock);
                    infiniteStill = true;
                }
                Post(kStillOn, 0);
                if (sink) sink->OnStill();
                break;
            }
            // A request that moves playback ends the still by itself.
            if (clock && seconds > 0 && !WaitForClock(clock->Now() + seconds)) break;
            dvdnav_still_skip(nav);
            break;
        }
        case DVDNAV_WAIT: dvdnav_wait_skip(nav); break;
        case DVDNAV_SPU_STREAM_CHANGE:
            Post(kSubpictureStreamChange, reinterpret_cast<dvdnav_spu_stream_change_event_t*>(buffer)->logical);
            break;
        case DVDNAV_AUDIO_STREAM_CHANGE:
            Post(kAudioStreamChange, reinterpret_cast<dvdnav_audio_stream_change_event_t*>(buffer)->logical);
            break;
        case DVDNAV_VTS_CHANGE:
            Post(kDomainChange, CurrentDomain());
            CheckLocation();
            break;
        case DVDNAV_CELL_CHANGE: CheckLocation(); break;
        case DVDNAV_NAV_PACKET:
            scanVideoSent = false;
            ReportButton();
            ScanStep();
            break;
        case DVDNAV_HIGHLIGHT:
            SendHighlight(int(reinterpret_cast<dvdnav_highlight_event_t*>(buffer)->buttonN));
            break;
        case DVDNAV_SPU_CLUT_CHANGE:
            if (sink) sink->OnPalette(reinterpret_cast<const std::uint32_t*>(buffer));
            break;
        case DVDNAV_HOP_CHANNEL:
            anchorPts = -1;
            if (sink) sink->OnDiscontinuity();
            break;
        case DVDNAV_STOP: {
            Post(kPlaybackStopped, 0);
            std::lock_guard<std::mutex> hold(lock);
            ended = true;
            running = false;
            break;
        }
        default: break;
        }
    }

    // While scanning, the next VOBU is the one the search table of this
    // VOBU's DSI names about speed × half a second of play away (its I
    // picture is all that is shown of it); where the table names none the
    // reading goes on as it is.
    void ScanStep()
    {
        double speed;
        {
            std::lock_guard<std::mutex> hold(lock);
            speed = rate;
        }
        if (speed == 1.0) return;
        const dsi_t* dsi = dvdnav_get_current_nav_dsi(nav);
        if (!dsi) return;
        // Seconds apart of the entries fwda[0..18]; bwda runs the other way.
        static const double kSpan[19] = {120, 60, 30, 10, 7.5, 7, 6.5, 6, 5.5, 5, 4.5, 4, 3.5, 3, 2.5, 2, 1.5, 1, 0.5};
        const double wanted = (speed < 0 ? -speed : speed) * 0.5;
        int best = 18;
        for (int i = 0; i < 19; ++i)
            if (kSpan[i] <= wanted + 1e-9) {
                best = i;
                break;
            }
        const std::uint32_t entry = speed > 0 ? dsi->vobu_sri.fwda[best] : dsi->vobu_sri.bwda[18 - best];
        const std::uint32_t offset = entry & 0x3FFFFFFF;
        if (!(entry & 0x80000000u) || offset == 0 || offset == SRI_END_OF_CELL) return;
        if (dvdnav_sector_search(nav, speed > 0 ? std::int64_t(offset) : -std::int64_t(offset), SEEK_CUR) !=
            DVDNAV_STATUS_OK)
            return;
        anchorPts = -1;
        if (sink) sink->OnDiscontinuity();
    }

    // A new highlighted button (a menu's first, or one selected while a
    // still shows and nothing is read) goes out at once.
    void ReportButton()
    {
        int32_t button = 0;
        if (dvdnav_get_current_highlight(nav, &button) == DVDNAV_STATUS_OK && button != lastButton) {
            lastButton = button;
            Post(kButtonChange, button);
            SendHighlight(button);
        }
    }

    void SendHighlight(int button)
    {
        if (!sink) return;
        Highlight highlight;
        highlight.button = button;
        dvdnav_highlight_area_t area{};
        pci_t* pci = Pci();
        if (button > 0 && pci && dvdnav_get_highlight_area(pci, button, 0, &area) == DVDNAV_STATUS_OK) {
            highlight.sx = area.sx;
            highlight.sy = area.sy;
            highlight.ex = area.ex;
            highlight.ey = area.ey;
            highlight.palette = area.palette;
        }
        sink->OnHighlight(highlight);
    }

    int CurrentDomain()
    {
        if (!nav) return 5;
        if (dvdnav_is_domain_fp(nav)) return 1;
        if (dvdnav_is_domain_vmgm(nav)) return 2;
        if (dvdnav_is_domain_vtsm(nav)) return 3;
        if (dvdnav_is_domain_vts(nav)) return 4;
        return 5;
    }
};

Player::Player(Sink* sink, Clock* clock) : m_state(std::make_unique<State>())
{
    m_state->sink = sink;
    m_state->clock = clock;
    m_state->thread = std::thread([s = m_state.get()] { s->Loop(); });
}

Player::~Player()
{
    {
        std::lock_guard<std::mutex> hold(m_state->lock);
        m_state->quit = true;
    }
    m_state->wake.notify_all();
    m_state->thread.join();
    if (m_state->nav) dvdnav_close(m_state->nav);
}

bool Player::Open(const std::string& folder)
{
    State* s = m_state.get();
    return s->Do([s, folder] {
        if (s->nav) {
            dvdnav_close(s->nav);
            s->nav = nullptr;
            s->registers = nullptr;
        }
        static const dvdnav_logger_cb quiet = {[](void*, dvdnav_logger_level_t, const char*, va_list) {}};
        dvdnav_t* nav = nullptr;
        if (dvdnav_open2(&nav, nullptr, &quiet, folder.c_str()) != DVDNAV_STATUS_OK) return false;
        dvdnav_set_readahead_flag(nav, 0);
        dvdnav_set_PGC_positioning_flag(nav, 1);
        s->nav = nav;
        s->folder = folder;
        // Marks in three language registers to find the block by, then
        // the languages a player starts with.
        static const std::uint16_t marks[3] = {('z' << 8) | 'x', ('z' << 8) | 'y', ('z' << 8) | 'z'};
        dvdnav_menu_language_select(nav, const_cast<char*>("zx"));
        dvdnav_audio_language_select(nav, const_cast<char*>("zy"));
        dvdnav_spu_language_select(nav, const_cast<char*>("zz"));
        s->registers = FindRegisters(nav, marks);
        dvdnav_menu_language_select(nav, const_cast<char*>("en"));
        dvdnav_audio_language_select(nav, const_cast<char*>("en"));
        dvdnav_spu_language_select(nav, const_cast<char*>("en"));
        return true;
    });
}

void Player::SetNotify(std::function<void()> notify)
{
    std::lock_guard<std::mutex> hold(m_state->lock);
    m_state->notify = std::move(notify);
}

bool Player::GetEvent(long& code, long& p1, long& p2)
{
    std::lock_guard<std::mutex> hold(m_state->lock);
    if (m_state->events.empty()) return false;
    const auto e = m_state->events.front();
    m_state->events.pop_front();
    code = e[0];
    p1 = e[1];
    p2 = e[2];
    return true;
}

bool Player::Run()
{
    State* s = m_state.get();
    return s->Do([s] {
        s->anchorPts = -1; // the clock went on while stopped
        std::lock_guard<std::mutex> hold(s->lock);
        if (!s->nav) return false;
        s->running = true;
        s->paused = false;
        return true;
    });
}

bool Player::Stop()
{
    State* s = m_state.get();
    return s->Do([s] {
        std::lock_guard<std::mutex> hold(s->lock);
        s->running = false;
        return s->nav != nullptr;
    });
}

bool Player::Running() const
{
    std::lock_guard<std::mutex> hold(m_state->lock);
    return m_state->running && !m_state->ended;
}

double Player::PositionSeconds() const
{
    std::lock_guard<std::mutex> hold(m_state->lock);
    return m_state->position;
}

#define DVD_REQUEST(...)                                                                                               \
    State* s = m_state.get();                                                                                          \
    return s->Do([&]() -> bool {                                                                                       \
        if (!s->nav) return false;                                                                                     \
        __VA_ARGS__                                                                                                         \
    })

bool Player::TitlePlay(int title) { DVD_REQUEST(return s->Moved(dvdnav_title_play(s->nav, title));); }
bool Player::PartPlay(int title, int part) { DVD_REQUEST(return s->Moved(dvdnav_part_play(s->nav, title, part));); }
bool Player::TimePlay(int title, int hours, int minutes, int seconds, int frames)
{
    DVD_REQUEST({
        if (hours < 0 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59 || frames < 0) return false;
        const std::uint64_t ticks =
            (std::uint64_t(hours) * 3600 + std::uint64_t(minutes) * 60 + std::uint64_t(seconds)) * ::Discaro::Dvd::PTS_CLOCK_HZ +
            std::uint64_t(frames) * 3003;
        // libdvdnav's own time play always refuses (it is not implemented there).
        std::uint64_t search = 0;
        if (!TimeSearchTarget(s->folder, title, ticks, search)) return false;
        if (!s->Moved(dvdnav_title_play(s->nav, title))) return false;
        if (dvdnav_time_search(s->nav, search) == DVDNAV_STATUS_OK) return true;
        // It will not seek while the position it last read was a still
        // (a menu's, before the jump): leave the still and ask again.
        dvdnav_still_skip(s->nav);
        return dvdnav_time_search(s->nav, search) == DVDNAV_STATUS_OK;
    });
}
bool Player::NextChapter() { DVD_REQUEST(return s->Moved(dvdnav_next_pg_search(s->nav));); }
bool Player::PreviousChapter() { DVD_REQUEST(return s->Moved(dvdnav_prev_pg_search(s->nav));); }
bool Player::MenuCall(int menu)
{
    DVD_REQUEST({
        if (menu < DVD_MENU_Escape || menu > DVD_MENU_Part) return false;
        return s->Moved(dvdnav_menu_call(s->nav, DVDMenuID_t(menu)));
    });
}
bool Player::GoUp() { DVD_REQUEST(return s->Moved(dvdnav_go_up(s->nav));); }
bool Player::SelectRelativeButton(int direction)
{
    DVD_REQUEST({
        pci_t* pci = s->Pci();
        if (!pci) return false;
        dvdnav_status_t status = DVDNAV_STATUS_ERR;
        switch (direction) {
        case 1: status = dvdnav_upper_button_select(s->nav, pci); break;
        case 2: status = dvdnav_lower_button_select(s->nav, pci); break;
        case 3: status = dvdnav_left_button_select(s->nav, pci); break;
        case 4: status = dvdnav_right_button_select(s->nav, pci); break;
        default: return false;
        }
        s->ReportButton();
        return status == DVDNAV_STATUS_OK;
    });
}
bool Player::ActivateButton()
{
    DVD_REQUEST({
        pci_t* pci = s->Pci();
        return pci && s->Moved(dvdnav_button_activate(s->nav, pci));
    });
}
bool Player::SelectAt(int x, int y)
{
    DVD_REQUEST({
        pci_t* pci = s->Pci();
        if (!pci || dvdnav_mouse_select(s->nav, pci, x, y) != DVDNAV_STATUS_OK) return false;
        s->ReportButton();
        return true;
    });
}
bool Player::ButtonAt(int x, int y, int& button)
{
    DVD_REQUEST({
        pci_t* pci = s->Pci();
        if (!pci) return false;
        button = 0;
        for (int b = 1; b <= pci->hli.hl_gi.btn_ns && b <= 36; ++b) {
            const btni_t& area = pci->hli.btnit[b - 1];
            if (x >= int(area.x_start) && x <= int(area.x_end) && y >= int(area.y_start) && y <= int(area.y_end)) {
                button = b;
                break;
            }
        }
        return true;
    });
}
bool Player::SelectAndActivate(int button)
{
    DVD_REQUEST({
        pci_t* pci = s->Pci();
        return pci && s->Moved(dvdnav_button_select_and_activate(s->nav, pci, button));
    });
}
bool Player::SelectAngle(int angle) { DVD_REQUEST(return dvdnav_angle_change(s->nav, angle) == DVDNAV_STATUS_OK;); }
bool Player::SelectAudio(int stream)
{
    DVD_REQUEST({
        if (stream < 0 || stream > 7 || dvdnav_get_audio_logical_stream(s->nav, std::uint8_t(stream)) < 0)
            return false;
        s->audioStream = stream;
        s->Post(kAudioStreamChange, stream);
        return true;
    });
}
bool Player::SelectSubpicture(int stream)
{
    DVD_REQUEST({
        if (stream < 0 || stream > 31 || dvdnav_get_spu_logical_stream(s->nav, std::uint8_t(stream)) < 0)
            return false;
        s->subpictureStream = stream;
        s->Post(kSubpictureStreamChange, stream);
        return true;
    });
}
bool Player::SetSubpictureDisplay(bool on) { DVD_REQUEST(s->subpictureOn = on; return true;); }
bool Player::Pause(bool on)
{
    DVD_REQUEST({
        std::lock_guard<std::mutex> hold(s->lock);
        s->paused = on;
        return true;
    });
}
bool Player::Scan(double speed)
{
    DVD_REQUEST({
        if (speed == 0) return false;
        {
            std::lock_guard<std::mutex> hold(s->lock);
            s->rate = speed;
            s->paused = false;
        }
        s->Post(kRateChange, long(speed * 10000));
        return true;
    });
}

bool Player::GetLocation(Location& location)
{
    DVD_REQUEST({
        // Outside titles and menus (a still of the first play, say) the
        // navigator reports no location: title and chapter 0 there.
        int32_t title = 0, part = 0;
        if (dvdnav_current_title_info(s->nav, &title, &part) != DVDNAV_STATUS_OK) title = part = 0;
        location.title = title > 0 ? title : 0;
        location.chapter = title > 0 ? part : 0;
        location.domain = s->CurrentDomain();
        return true;
    });
}
bool Player::GetNumberOfChapters(int title, int& chapters)
{
    DVD_REQUEST({
        int32_t parts = 0;
        if (dvdnav_get_number_of_parts(s->nav, title, &parts) != DVDNAV_STATUS_OK) return false;
        chapters = parts;
        return true;
    });
}
bool Player::GetAngles(Streams& angles)
{
    DVD_REQUEST({
        int32_t current = 0, count = 0;
        if (dvdnav_get_angle_info(s->nav, &current, &count) != DVDNAV_STATUS_OK) return false;
        angles = {count, current, false};
        return true;
    });
}
bool Player::GetAudio(Streams& audio)
{
    DVD_REQUEST({
        int count = 0;
        for (int i = 0; i < 8; ++i)
            if (dvdnav_get_audio_logical_stream(s->nav, std::uint8_t(i)) >= 0) count = i + 1;
        audio = {count, s->audioStream, false};
        return true;
    });
}
bool Player::GetSubpicture(Streams& subpicture)
{
    DVD_REQUEST({
        int count = 0;
        for (int i = 0; i < 32; ++i)
            if (dvdnav_get_spu_logical_stream(s->nav, std::uint8_t(i)) >= 0) count = i + 1;
        subpicture = {count, s->subpictureStream, !s->subpictureOn};
        return true;
    });
}
bool Player::GetHighlight(Highlight& highlight)
{
    DVD_REQUEST({
        int32_t button = 0;
        pci_t* pci = s->Pci();
        if (!pci || dvdnav_get_current_highlight(s->nav, &button) != DVDNAV_STATUS_OK) return false;
        highlight = {};
        highlight.button = button;
        dvdnav_highlight_area_t area{};
        if (button > 0 && dvdnav_get_highlight_area(pci, button, 0, &area) == DVDNAV_STATUS_OK) {
            highlight.sx = area.sx;
            highlight.sy = area.sy;
            highlight.ex = area.ex;
            highlight.ey = area.ey;
            highlight.palette = area.palette;
        }
        return true;
    });
}
bool Player::GetRegisters(std::uint16_t gprm[16], std::uint16_t sprm[24])
{
    DVD_REQUEST({
        if (!s->registers) return false;
        std::memcpy(sprm, s->registers, 24 * sizeof(std::uint16_t));
        std::memcpy(gprm, s->registers + 24, 16 * sizeof(std::uint16_t));
        return true;
    });
}

#undef DVD_REQUEST

} // namespace Discaro::MediaGraph::Dvd
