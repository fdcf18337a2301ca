/*
 * Plays a DVD volume through a DirectShow graph. The builder creates the graph, adds the navigator
 * filter as its source, renders the two output pins and then opens the player. The player's
 * packets go to the decoders or to a caller's sink; decoded pictures and sound come back on the
 * player's thread and are copied into the pins' buffers. Control calls reach the player from the
 * application's side, and a graph that pauses or stops first cuts deliveries off. Sinks and clocks
 * have to be set before the volume is rendered, which succeeds once per builder.
 */
#include "MediaGraph/DvdGraphBuilder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "Com/Object.h"
#include "MediaGraph/BaseClasses.h"
#include "MediaGraph/DvdDecoders.h"
#include "MediaGraph/DvdPlayer.h"
#include "MediaGraph/FormatStructs.h"
#include "MediaGraph/Uuids.h"

namespace Discaro::MediaGraph::Dvd {
namespace {

using Discaro::Com::Ptr;

// The navigator filter's own class id (it is made only by the builder).
constexpr CLSID kNavigatorClass = Discaro::Com::MakeGuid("9B8C4620-2C1A-11D0-8493-00A02438AD48");

// The largest DVD picture, and one buffer's worth of sound (whole frames
// of up to eight channels fit it).
constexpr int kLargestWidth = 720, kLargestHeight = 576;
// For 16-bit stereo this is 16,384 frames, about a third of a second at 48 kHz.
constexpr long kSoundBufferBytes = 64 * 1024;

// Describes uncompressed 32-bit pictures without row padding: 720 x 480 gives 1,382,400 bytes. The
// negative height declares the first row to be the top one, so DeliverPicture can copy its pixels
// in one block.
CMediaType PictureType(int width, int height)
{
    CMediaType mt(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_RGB32);
    mt.SetFormatType(&FORMAT_VideoInfo);
    mt.SetSampleSize(static_cast<ULONG>(width) * height * 4);
    VIDEOINFOHEADER vih{};
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = width;
    vih.bmiHeader.biHeight = -height; // top-down
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = 32;
    vih.bmiHeader.biSizeImage = static_cast<DWORD>(width) * height * 4;
    mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
    return mt;
}

CMediaType SoundType(int rate, int channels)
{
    CMediaType mt(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_PCM);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    mt.SetSampleSize(static_cast<ULONG>(channels) * 2);
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = 1; // PCM
    wfx.nChannels = static_cast<WORD>(channels);
    wfx.nSamplesPerSec = static_cast<DWORD>(rate);
    wfx.wBitsPerSample = 16;
    wfx.nBlockAlign = static_cast<WORD>(channels * 2);
    // 48 kHz stereo has 4-byte frames and so 192,000 bytes per second.
    wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
    mt.SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof wfx);
    return mt;
}

class NavigatorFilter;

// One output of the navigator; the video output also answers where the
// title is (IMediaSeeking, the current position only), which the
// renderer passes on to the graph.
class NavigatorOutput final : public CBaseOutputPin, public IMediaSeeking {
public:
    NavigatorOutput(NavigatorFilter* filter, CCritSec* lock, HRESULT* phr, bool video);
    // Both base classes derive from IUnknown, so the pin needs one set of its three methods to
    // answer for both.
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override
    {
        // The sound pin does not offer the interface, so the position has a single source in the
        // graph.
        if (m_video && iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), out);
        return CBaseOutputPin::NonDelegatingQueryInterface(iid, out);
    }
    HRESULT CheckMediaType(const CMediaType* mt) override
    {
        // Only the major type and subtype are compared. Picture size, sample rate and channel
        // count are left open, since they may change with a later sample.
        return *mt->Type() == (m_video ? MEDIATYPE_Video : MEDIATYPE_Audio) &&
                       *mt->Subtype() == (m_video ? MEDIASUBTYPE_RGB32 : MEDIASUBTYPE_PCM)
                   ? S_OK
                   : S_FALSE;
    }
    // NTSC's picture and 48 kHz stereo first; a stream that differs says so
    // with its first sample.
    HRESULT GetMediaType(int position, CMediaType* mt) override
    {
        if (position < 0) return E_INVALIDARG;
        // One type is offered. Its numbers equal the starting values of m_pictureWidth,
        // m_pictureHeight, m_soundRate and m_soundChannels; keep them in step, or a first sample
        // that differs from the connection goes out without its new type.
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        *mt = m_video ? PictureType(720, 480) : SoundType(48000, 2);
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override
    {
        // The renderer's wishes are raised where needed and never lowered. Video buffers hold 720
        // x 576 x 4 = 1,658,880 bytes from the start, although the type offered needs less, so a
        // change to a PAL picture needs no new allocator.
        props->cBuffers = std::max<long>(props->cBuffers, m_video ? 2 : 4);
        props->cbBuffer = std::max<long>(props->cbBuffer, m_video ? long(kLargestWidth) * kLargestHeight * 4
                                                                  : kSoundBufferBytes);
        ALLOCATOR_PROPERTIES actual{};
        const HRESULT hr = allocator->SetProperties(props, &actual);
        if (FAILED(hr)) return hr;
        return actual.cbBuffer > 0 ? S_OK : E_FAIL;
    }

    HRESULT GetCapabilities(DWORD* caps) override
    {
        if (!caps) return E_POINTER;
        *caps = AM_SEEKING_CanGetCurrentPos;
        return S_OK;
    }
    HRESULT CheckCapabilities(DWORD* caps) override
    {
        if (!caps) return E_POINTER;
        // Returns S_OK when all that was asked is there, S_FALSE when part of it is and E_FAIL
        // when none is. Asking for the current position together with forward seeking leaves the
        // first flag and returns S_FALSE.
        const DWORD asked = *caps;
        *caps &= AM_SEEKING_CanGetCurrentPos;
        return *caps == asked ? S_OK : (*caps ? S_FALSE : E_FAIL);
    }
    HRESULT IsFormatSupported(const GUID* f) override { return f && *f == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE; }
    HRESULT QueryPreferredFormat(GUID* f) override { return f ? (*f = TIME_FORMAT_MEDIA_TIME, S_OK) : E_POINTER; }
    HRESULT GetTimeFormat(GUID* f) override { return QueryPreferredFormat(f); }
    HRESULT IsUsingTimeFormat(const GUID* f) override { return IsFormatSupported(f); }
    HRESULT SetTimeFormat(const GUID* f) override { return f && *f == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG; }
    HRESULT GetDuration(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT GetStopPosition(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT GetCurrentPosition(LONGLONG* current) override;
    HRESULT ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override { return E_NOTIMPL; }
    // The pin reports a position but takes none: moves within the disc go through IDvdControl2.
    HRESULT SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) override { return E_NOTIMPL; }
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override
    {
        // A request for the stop position fails the whole call, and current is then left
        // unwritten.
        if (stop) return E_NOTIMPL;
        return current ? GetCurrentPosition(current) : S_OK;
    }
    HRESULT GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    // Only normal speed is accepted here; faster play goes through PlayForwards and PlayBackwards.
    HRESULT SetRate(double rate) override { return rate == 1.0 ? S_OK : E_NOTIMPL; }
    HRESULT GetRate(double* rate) override { return rate ? (*rate = 1.0, S_OK) : E_POINTER; }
    HRESULT GetPreroll(LONGLONG* preroll) override { return preroll ? (*preroll = 0, S_OK) : E_POINTER; }

private:
    // The filter has this pin as a member and so outlives it; the pointer is not counted.
    NavigatorFilter* m_navigator;
    bool m_video;
};

// The players' packets to two sinks.
class TeeSink final : public Sink {
public:
    // Both sinks are borrowed and must outlive the tee. Each call reaches the first and returns
    // from it before the second sees it, on the caller's thread.
    TeeSink(Sink* first, Sink* second) : m_first(first), m_second(second) {}
    void OnPacket(const Packet& p) override
    {
        m_first->OnPacket(p);
        m_second->OnPacket(p);
    }
    void OnHighlight(const Highlight& h) override
    {
        m_first->OnHighlight(h);
        m_second->OnHighlight(h);
    }
    void OnDiscontinuity() override
    {
        m_first->OnDiscontinuity();
        m_second->OnDiscontinuity();
    }
    void OnStill() override
    {
        m_first->OnStill();
        m_second->OnStill();
    }
    void OnPalette(const std::uint32_t* clut) override
    {
        m_first->OnPalette(clut);
        m_second->OnPalette(clut);
    }

private:
    Sink* m_first;
    Sink* m_second;
};

// The sound renderer's clock, standing still while the navigator pauses:
// pictures go on from where they stopped.
class RendererClock final : public Clock {
public:
    explicit RendererClock(IReferenceClock* clock) : m_clock(clock, true) {}
    double Now() override
    {
        REFERENCE_TIME now = 0;
        m_clock->GetTime(&now);
        // Reference time counts units of 100 ns, ten million to the second.
        const double seconds = double(now) / 1e7;
        std::lock_guard<std::mutex> hold(m_lock);
        // During a pause the answer stays at the moment of the pause, less the time lost in
        // earlier ones.
        if (m_paused) return m_pausedAt - m_lost;
        return seconds - m_lost;
    }
    void Pause(bool on)
    {
        REFERENCE_TIME now = 0;
        m_clock->GetTime(&now);
        const double seconds = double(now) / 1e7;
        std::lock_guard<std::mutex> hold(m_lock);
        // A repeated request changes nothing. Without this a second pause would move m_pausedAt
        // forward, and a resume without a pause, which Unfrozen often asks for, would add to
        // m_lost.
        if (on == m_paused) return;
        // Paused at 100 s and resumed at 107 s, the clock adds 7 s to m_lost, so Now goes on from
        // 100. The lower bound of zero keeps m_lost from shrinking if the source clock has stepped
        // back.
        if (on)
            m_pausedAt = seconds;
        else
            m_lost += std::max(0.0, seconds - m_pausedAt);
        m_paused = on;
    }

private:
    Ptr<IReferenceClock> m_clock;
    // Guards the three values below, because Pause comes from control calls while the player reads
    // Now.
    std::mutex m_lock;
    bool m_paused = false;
    double m_pausedAt = 0, m_lost = 0;
};

HRESULT Result(bool ok) { return ok ? S_OK : E_FAIL; }

// The navigator: the player on its thread, its decoders and its two
// outputs. Pictures and sound go out only while the graph runs; a graph
// that pauses or stops first takes any delivery under way out of the
// renderers (a paused video renderer holds what it gets), so the player's
// thread never waits on a renderer while a request waits on it.
class NavigatorFilter final : public CBaseFilter, public IDvdControl2, public IDvdInfo2 {
public:
    NavigatorFilter(IUnknown* outer, HRESULT* phr)
        : CBaseFilter("DVD Navigator", outer, &m_filterLock, kNavigatorClass, phr),
          m_videoOut(this, &m_filterLock, phr, true),
          m_soundOut(this, &m_filterLock, phr, false)
    { }
    // Joins the player's thread while the pins and decoders it delivers through still exist.
    ~NavigatorFilter() override { Shutdown(); }

    // The filter and both DVD interfaces each bring an IUnknown; these three send them all to the
    // base filter's, so the object has one identity and one count.
    HRESULT QueryInterface(REFIID iid, void** out) override { return CBaseFilter::QueryInterface(iid, out); }
    ULONG AddRef() override { return CBaseFilter::AddRef(); }
    ULONG Release() override { return CBaseFilter::Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IDvdControl2) return GetInterface(static_cast<IDvdControl2*>(this), out);
        if (iid == IID_IDvdInfo2) return GetInterface(static_cast<IDvdInfo2*>(this), out);
        return CBaseFilter::NonDelegatingQueryInterface(iid, out);
    }

    int GetPinCount() override { return 2; }
    // The order is relied on: RenderDvdVideoVolume takes pin 0 for video and pin 1 for sound.
    CBasePin* GetPin(int n) override { return n == 0 ? static_cast<CBasePin*>(&m_videoOut) : n == 1 ? &m_soundOut : nullptr; }

    // Made once the graph is connected: the player with its sinks and clock.
    bool Open(const std::string& folder, Sink* sink, Sink* observer, Clock* clock, IReferenceClock* soundClock)
    {
        // A caller's sink takes the packets alone: no decoders are made, so the pins deliver
        // nothing, the observer is not called and the sound renderer's clock is not used.
        if (!sink) {
            m_decoders = std::make_unique<Decoders>(
                [this](const AVFrame& picture) { DeliverPicture(picture); },
                [this](const std::int16_t* samples, std::size_t count, int rate, int channels) {
                    DeliverSound(samples, count, rate, channels);
                });
            // The decoders come first, so the observer sees a packet after they have dealt with
            // it.
            if (observer) m_tee = std::make_unique<TeeSink>(m_decoders.get(), observer);
            // A clock set by the caller wins over the sound renderer's. With neither, the player
            // is given null.
            if (!clock && soundClock) {
                m_rendererClock = std::make_unique<RendererClock>(soundClock);
                clock = m_rendererClock.get();
            }
        }
        Sink* feed = sink ? sink : m_tee ? static_cast<Sink*>(m_tee.get()) : m_decoders.get();
        m_player = std::make_unique<Player>(feed, clock);
        if (!m_player->Open(folder)) {
            // Takes down the player, decoders, tee and clock made above, so a failed open leaves
            // the filter as one without a player.
            Shutdown();
            return false;
        }
        // On the player's thread, which Shutdown joins: the player itself,
        // not the member Shutdown empties first.
        m_player->SetNotify([this, player = m_player.get()] {
            // Each notice empties the player's event queue into the graph, so several events
            // waiting behind one notice all get through.
            long code = 0, p1 = 0, p2 = 0;
            while (player->GetEvent(code, p1, p2)) NotifyEvent(code, p1, p2);
        });
        return true;
    }
    // Joins the player's thread; every later call is refused.
    void Shutdown()
    {
        // The player is moved out under the lock but destroyed outside it. A thread calling Live
        // during the join therefore gets null at once and does not wait for the join to end.
        std::unique_ptr<Player> player;
        {
            std::lock_guard<std::mutex> hold(m_playerLock);
            player = std::move(m_player);
        }
        // Has to come first: until the thread is joined it may still call the tee, the decoders
        // and the clock. A second Shutdown finds all of them empty and does nothing.
        player.reset();
        m_tee.reset();
        m_decoders.reset();
        m_rendererClock.reset();
    }
    double Position()
    {
        Player* p = Live();
        // Without a player the position reads as zero, which is not reported as an error.
        return p ? p->PositionSeconds() : 0.0;
    }

    // The graph's states.
    HRESULT Run(REFERENCE_TIME start) override
    {
        const HRESULT hr = CBaseFilter::Run(start);
        // Raised after the base class's change of state, because a graph passes through Pause on
        // its way to running and Pause clears the flag.
        m_delivering = true;
        // Set while Move starts the graph. Deliveries are open by now, but the player is left
        // alone so that it does not begin at a place the command is about to change.
        if (m_runForMove) return hr;
        Unfrozen(); // running ends the player's pause
        if (Player* p = Live()) p->Run();
        return hr;
    }
    HRESULT Pause() override
    {
        // Read before the base class changes the state. A pause on the way from stopped to running
        // must not pause the player, only one that interrupts running.
        const bool wasRunning = State() == State_Running;
        Withhold();
        const HRESULT hr = CBaseFilter::Pause();
        if (Player* p = Live(); p && wasRunning) p->Pause(true);
        return hr;
    }
    HRESULT Stop() override
    {
        // Withholding first frees a player's thread that is held in a renderer; otherwise the stop
        // request could wait on it.
        Withhold();
        if (Player* p = Live()) p->Stop();
        return CBaseFilter::Stop();
    }

    // IDvdControl2.
    HRESULT SetDVDDirectory(LPCWSTR path) override { return path && Live() ? S_OK : E_FAIL; } // opened by the render
    HRESULT PlayTitle(ULONG title, DWORD, IDvdCmd** cmd) override
    {
        return Move(cmd, [&](Player& p) { return p.TitlePlay(int(title)); });
    }
    HRESULT PlayChapterInTitle(ULONG title, ULONG chapter, DWORD, IDvdCmd** cmd) override
    {
        return Move(cmd, [&](Player& p) { return p.PartPlay(int(title), int(chapter)); });
    }
    HRESULT PlayAtTimeInTitle(ULONG title, DVD_HMSF_TIMECODE* time, DWORD, IDvdCmd** cmd) override
    {
        if (!time) return E_POINTER;
        return Move(cmd, [&](Player& p) {
            return p.TimePlay(int(title), time->bHours, time->bMinutes, time->bSeconds, time->bFrames);
        });
    }
    HRESULT PlayNextChapter(DWORD, IDvdCmd** cmd) override
    {
        return Move(cmd, [](Player& p) { return p.NextChapter(); });
    }
    HRESULT PlayPrevChapter(DWORD, IDvdCmd** cmd) override
    {
        return Move(cmd, [](Player& p) { return p.PreviousChapter(); });
    }
    HRESULT PlayForwards(double speed, DWORD, IDvdCmd** cmd) override
    {
        // The order of the conditions counts: the clock is released only after the player has
        // accepted the scan. Ask is used and not Move, so a stopped graph is not started.
        return Ask(cmd, [&](Player& p) { return speed > 0 && p.Scan(speed) && Unfrozen(); });
    }
    HRESULT PlayBackwards(double speed, DWORD, IDvdCmd** cmd) override
    {
        // The caller gives a positive speed and the sign carries the direction: 8.0 becomes a scan
        // at -8.0.
        return Ask(cmd, [&](Player& p) { return speed > 0 && p.Scan(-speed) && Unfrozen(); });
    }
    HRESULT ShowMenu(DVD_MENU_ID menu, DWORD, IDvdCmd** cmd) override
    {
        // The menu ids run from 2 (title) to 7 (chapter). Others are refused here, which keeps out
        // the 1 that Resume passes for its own purpose.
        return Move(cmd, [&](Player& p) { return menu >= DVD_MENU_Title && menu <= DVD_MENU_Chapter && p.MenuCall(menu); });
    }
    // The escape from a menu back to where the title was left.
    HRESULT Resume(DWORD, IDvdCmd** cmd) override
    {
        return Move(cmd, [](Player& p) { return p.MenuCall(1); });
    }
    HRESULT ReturnFromSubmenu(DWORD, IDvdCmd** cmd) override
    {
        return Move(cmd, [](Player& p) { return p.GoUp(); });
    }
    HRESULT Pause(BOOL on) override
    {
        // Pauses the player while the graph keeps running. The renderer's clock follows only if
        // the player agrees; otherwise pictures would stand still during play.
        return Ask(nullptr, [&](Player& p) {
            if (!p.Pause(on != FALSE)) return false;
            if (m_rendererClock) m_rendererClock->Pause(on != FALSE);
            return true;
        });
    }
    HRESULT SelectRelativeButton(DVD_RELATIVE_BUTTON direction) override
    {
        // Moving the highlight does not move playback, so it goes through Ask and leaves a stopped
        // graph stopped.
        return Ask(nullptr, [&](Player& p) { return p.SelectRelativeButton(int(direction)); });
    }
    HRESULT ActivateButton() override
    {
        // An activated button may lead elsewhere on the disc, so this counts as a move and starts
        // a stopped graph.
        return Move(nullptr, [](Player& p) { return p.ActivateButton(); });
    }
    HRESULT SelectAtPosition(POINT point) override
    {
        return Ask(nullptr, [&](Player& p) { return p.SelectAt(int(point.x), int(point.y)); });
    }
    HRESULT SelectAndActivateButton(ULONG button) override
    {
        // Buttons count from 1, and 0 is refused before it reaches the player.
        return Move(nullptr, [&](Player& p) { return button > 0 && p.SelectAndActivate(int(button)); });
    }
    HRESULT SelectAngle(ULONG angle, DWORD, IDvdCmd** cmd) override
    {
        return Ask(cmd, [&](Player& p) { return p.SelectAngle(int(angle)); });
    }
    HRESULT SelectAudioStream(ULONG stream, DWORD, IDvdCmd** cmd) override
    {
        return Ask(cmd, [&](Player& p) { return p.SelectAudio(int(stream)); });
    }
    HRESULT SelectSubpictureStream(ULONG stream, DWORD, IDvdCmd** cmd) override
    {
        return Ask(cmd, [&](Player& p) { return p.SelectSubpicture(int(stream)); });
    }
    HRESULT SetSubpictureState(BOOL on, DWORD, IDvdCmd** cmd) override
    {
        return Ask(cmd, [&](Player& p) { return p.SetSubpictureDisplay(on != FALSE); });
    }

    // IDvdInfo2.
    HRESULT GetCurrentDomain(DVD_DOMAIN* domain) override
    {
        if (!domain) return E_POINTER;
        Location l;
        // The comma expression writes the result only after the query has succeeded; on failure
        // the caller's variable is untouched. The other queries below keep to the same rule.
        return Ask(nullptr, [&](Player& p) { return p.GetLocation(l) && (*domain = DVD_DOMAIN(l.domain), true); });
    }
    HRESULT GetCurrentLocation(DVD_PLAYBACK_LOCATION2* location) override
    {
        if (!location) return E_POINTER;
        Location l;
        return Ask(nullptr, [&](Player& p) {
            if (!p.GetLocation(l)) return false;
            *location = DVD_PLAYBACK_LOCATION2{};
            // Only title and chapter are filled in; the time code and flags keep the zeros of the
            // cleared struct.
            location->TitleNum = ULONG(l.title);
            location->ChapterNum = ULONG(l.chapter);
            return true;
        });
    }
    HRESULT GetNumberOfChapters(ULONG title, ULONG* chapters) override
    {
        if (!chapters) return E_POINTER;
        int count = 0;
        return Ask(nullptr, [&](Player& p) { return p.GetNumberOfChapters(int(title), count) && (*chapters = ULONG(count), true); });
    }
    HRESULT GetCurrentAngle(ULONG* available, ULONG* current) override
    {
        return StreamsOf(&Player::GetAngles, available, current, nullptr);
    }
    HRESULT GetCurrentAudio(ULONG* available, ULONG* current) override
    {
        return StreamsOf(&Player::GetAudio, available, current, nullptr);
    }
    HRESULT GetCurrentSubpicture(ULONG* available, ULONG* current, BOOL* disabled) override
    {
        // Checked here because StreamsOf takes a null disabled to mean that the caller has no use
        // for it, as with angles and audio.
        if (!disabled) return E_POINTER;
        return StreamsOf(&Player::GetSubpicture, available, current, disabled);
    }
    HRESULT GetButtonAtPosition(POINT point, ULONG* button) override
    {
        if (!button) return E_POINTER;
        int b = 0;
        // A button number of zero counts as no button at the point and gives E_FAIL.
        return Ask(nullptr, [&](Player& p) { return p.ButtonAt(int(point.x), int(point.y), b) && b > 0 && (*button = ULONG(b), true); });
    }
    HRESULT GetAllGPRMs(GPRMARRAY* registers) override
    {
        if (!registers) return E_POINTER;
        // The player hands out both register banks in one call; the bank not asked for lands in
        // this local array and is dropped.
        std::uint16_t sprm[24];
        return Ask(nullptr, [&](Player& p) { return p.GetRegisters(*registers, sprm); });
    }
    HRESULT GetAllSPRMs(SPRMARRAY* registers) override
    {
        if (!registers) return E_POINTER;
        std::uint16_t gprm[16];
        return Ask(nullptr, [&](Player& p) { return p.GetRegisters(gprm, *registers); });
    }

private:
    // Lets the renderer's clock run again. It returns true so that it can close a chain of
    // conditions, and does nothing when there is no such clock.
    bool Unfrozen()
    {
        if (m_rendererClock) m_rendererClock->Pause(false);
        return true;
    }
    // Null before Open and after Shutdown. The lock covers the reading of the pointer, not the
    // call made through it.
    Player* Live()
    {
        std::lock_guard<std::mutex> hold(m_playerLock);
        return m_player.get();
    }
    template <class F> HRESULT Ask(IDvdCmd** cmd, F&& call)
    {
        // No command object is ever made, so a caller who asks for one gets null. The call returns
        // E_UNEXPECTED without a player and E_FAIL when the player refuses.
        if (cmd) *cmd = nullptr;
        Player* p = Live();
        if (!p) return E_UNEXPECTED;
        return Result(call(*p));
    }
    // A command that moves playback starts reading (the player's way); a
    // stopped graph runs first, so that nothing read is lost, and stops
    // again when the command is refused.
    template <class F> HRESULT Move(IDvdCmd** cmd, F&& call)
    {
        Ptr<IMediaControl> control;
        // Only a stopped filter inside a graph that has media control is started; in other cases
        // the command goes straight to the player.
        const bool start = State() == State_Stopped && m_pGraph &&
                           SUCCEEDED(m_pGraph->QueryInterface(IID_IMediaControl, control.OutVoid())) && control;
        if (start) {
            m_runForMove = true; // the command, not Run, says where to read
            control->Run();
            m_runForMove = false;
        }
        // PlayTitle(2) on a stopped graph runs it with the player left idle, then TitlePlay(2)
        // starts the reading. If that returns false, the result is E_FAIL and the graph is stopped
        // again.
        const HRESULT hr = Ask(cmd, std::forward<F>(call));
        if (start && hr != S_OK) control->Stop();
        return hr;
    }
    // The member pointer picks which of the player's queries fills s, so angles, audio and
    // sub-pictures share the null checks and the rule that nothing is written on failure.
    HRESULT StreamsOf(bool (Player::*query)(Streams&), ULONG* available, ULONG* current, BOOL* disabled)
    {
        if (!available || !current) return E_POINTER;
        Streams s;
        return Ask(nullptr, [&](Player& p) {
            if (!(p.*query)(s)) return false;
            *available = ULONG(s.count);
            *current = ULONG(s.current);
            if (disabled) *disabled = s.disabled ? TRUE : FALSE;
            return true;
        });
    }

    // No more deliveries, and the one under way (if any) taken out of a
    // renderer that would hold it.
    void Withhold()
    {
        // The order matters. Clearing the flag stops new deliveries, the flush makes the renderers
        // let go of a sample they hold, and taking the lock waits until the delivery under way has
        // left. Only then may the flush end; ended sooner, a renderer could take hold of that last
        // sample again.
        m_delivering = false;
        m_videoOut.DeliverBeginFlush();
        m_soundOut.DeliverBeginFlush();
        { std::lock_guard<std::mutex> wait(m_deliverLock); }
        m_videoOut.DeliverEndFlush();
        m_soundOut.DeliverEndFlush();
    }

    // On the player's thread.
    void DeliverPicture(const AVFrame& picture)
    {
        if (!m_delivering || !m_videoOut.IsConnected()) return;
        // Done before the lock is taken, so Withhold never waits for the drawing of a picture.
        m_decoders->Composite(picture, m_pixels);
        const int width = picture.width, height = picture.height;
        const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
        // Drops a picture whose pixel count does not match its size or which is larger than the
        // buffers were agreed for. 720 x 576 just fits.
        if (m_pixels.size() * 4 != bytes || width > kLargestWidth || height > kLargestHeight) return;
        std::lock_guard<std::mutex> hold(m_deliverLock);
        // Asked again under the lock: Withhold may have cleared the flag during the drawing, and a
        // sample sent now would reach a renderer after the wait there had ended.
        if (!m_delivering) return;
        IMediaSample* sample = nullptr;
        // The sample gets no start or stop time, so the moment a picture goes out is the moment
        // the player hands it over.
        if (FAILED(m_videoOut.GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || !sample) return;
        BYTE* data = nullptr;
        if (SUCCEEDED(sample->GetPointer(&data)) && data && sample->GetSize() >= long(bytes)) {
            // The new type travels with the first sample of a new size, and the size is remembered
            // so that later samples go without it. From 720 x 480 to 720 x 576 one sample carries
            // a type.
            if (width != m_pictureWidth || height != m_pictureHeight) {
                CMediaType changed = PictureType(width, height);
                sample->SetMediaType(&changed);
                m_pictureWidth = width;
                m_pictureHeight = height;
            }
            std::memcpy(data, m_pixels.data(), bytes);
            sample->SetActualDataLength(long(bytes));
            m_videoOut.Deliver(sample);
        }
        sample->Release();
    }
    void DeliverSound(const std::int16_t* samples, std::size_t count, int rate, int channels)
    {
        if (!m_delivering || !m_soundOut.IsConnected() || channels <= 0) return;
        // Held for the whole loop, waits for free buffers included; the flush in Withhold is what
        // ends such a wait.
        std::lock_guard<std::mutex> hold(m_deliverLock);
        const std::size_t frameBytes = std::size_t(channels) * 2;
        // count is in single samples over all channels, not in frames, so two bytes each give the
        // total.
        std::size_t left = count * 2;
        const auto* bytes = reinterpret_cast<const BYTE*>(samples);
        // Looks at the flag before each buffer, so a long block ends early when deliveries are
        // withheld. A remainder shorter than one frame is dropped.
        while (left >= frameBytes && m_delivering) {
            IMediaSample* sample = nullptr;
            if (FAILED(m_soundOut.GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || !sample) return;
            BYTE* data = nullptr;
            const std::size_t room = sample->GetSize() > 0 ? std::size_t(sample->GetSize()) / frameBytes * frameBytes : 0;
            // Buffers carry whole frames only. With six channels a frame is 12 bytes and a
            // 65,536-byte buffer takes 65,532. So 48,000 samples, 96,000 bytes, go out as 65,532
            // and then 30,468.
            const std::size_t part = std::min(left, room) / frameBytes * frameBytes;
            // A buffer too small for one frame ends the delivery; going on would loop without
            // progress.
            if (part == 0 || FAILED(sample->GetPointer(&data)) || !data) {
                sample->Release();
                return;
            }
            // As with pictures, only the first sample in a new format carries the type.
            if (rate != m_soundRate || channels != m_soundChannels) {
                CMediaType changed = SoundType(rate, channels);
                sample->SetMediaType(&changed);
                m_soundRate = rate;
                m_soundChannels = channels;
            }
            std::memcpy(data, bytes, part);
            sample->SetActualDataLength(long(part));
            m_soundOut.Deliver(sample);
            sample->Release();
            bytes += part;
            left -= part;
        }
    }

    CCritSec m_filterLock;
    NavigatorOutput m_videoOut;
    NavigatorOutput m_soundOut;
    std::mutex m_playerLock; // m_player itself; the player serves its own calls
    std::unique_ptr<RendererClock> m_rendererClock;
    std::unique_ptr<Decoders> m_decoders; // before the player, which feeds it until joined
    std::unique_ptr<TeeSink> m_tee;
    std::unique_ptr<Player> m_player;
    // Written by the graph's calls and read on the player's thread without a lock, hence atomic.
    std::atomic<bool> m_delivering{false};
    bool m_runForMove = false; // on the graph's thread only
    std::mutex m_deliverLock; // held while a sample goes out
    // Kept between pictures so that its storage can be reused; only the player's thread touches
    // it.
    std::vector<std::uint32_t> m_pixels;
    int m_pictureWidth = 720, m_pictureHeight = 480; // of the connection, then of the last change
    int m_soundRate = 48000, m_soundChannels = 2;
};

NavigatorOutput::NavigatorOutput(NavigatorFilter* filter, CCritSec* lock, HRESULT* phr, bool video)
    : CBaseOutputPin(video ? "DvdVideoOut" : "DvdSoundOut", filter, lock, phr, video ? u"Video" : u"Audio"),
      m_navigator(filter),
      m_video(video)
{ }

HRESULT NavigatorOutput::GetCurrentPosition(LONGLONG* current)
{
    // Seconds become units of 100 ns: 12.5 s reads as 125,000,000.
    if (!current) return E_POINTER;
    *current = static_cast<LONGLONG>(m_navigator->Position() * 1e7);
    return S_OK;
}

class DvdGraphBuilder : public IDvdGraphBuilder, public IDvdPlayerSeams, public Discaro::Com::ObjectRoot {
public:
    ~DvdGraphBuilder() override
    {
        // The graph stops before anything is taken apart, which also withholds deliveries.
        if (m_control) m_control->Stop();
        if (m_navigator) m_navigator->Shutdown(); // the player's thread goes before anything it feeds
        m_soundClock.Reset();
        m_video.Reset();
        m_sound.Reset();
        m_control.Reset();
        // Gives back the reference taken in RenderDvdVideoVolume. The graph holds its own and is
        // let go last.
        if (m_navigator) m_navigator->Release();
        m_graph.Reset();
    }

    HRESULT GetFiltergraph(IGraphBuilder** graph) override
    {
        if (!graph) return E_POINTER;
        *graph = m_graph.Get();
        // Before a volume is rendered there is no graph, and the caller's pointer has by then been
        // set to null.
        if (!*graph) return E_UNEXPECTED;
        (*graph)->AddRef();
        return S_OK;
    }
    HRESULT GetDvdInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!m_navigator) return E_UNEXPECTED;
        // The DVD interfaces come from the navigator, the window from the video renderer and the
        // volume control from the sound renderer. A stream that found no renderer answers
        // E_NOINTERFACE.
        if (iid == IID_IDvdControl2 || iid == IID_IDvdInfo2) return m_navigator->NonDelegatingQueryInterface(iid, out);
        if (iid == IID_IVideoWindow && m_video) return m_video->QueryInterface(iid, out);
        if (iid == IID_IBasicAudio && m_sound) return m_sound->QueryInterface(iid, out);
        return E_NOINTERFACE;
    }
    HRESULT RenderDvdVideoVolume(LPCWSTR path, DWORD, AM_DVD_RENDERSTATUS* status) override
    {
        if (status) *status = AM_DVD_RENDERSTATUS{};
        if (!path) return E_POINTER;
        // A failure after the graph has been created also uses the builder up, because m_graph
        // stays set; another attempt needs a new builder.
        if (m_graph) return E_UNEXPECTED; // once per builder
        HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                      m_graph.OutVoid());
        if (FAILED(hr)) return hr;
        m_graph->QueryInterface(IID_IMediaControl, m_control.OutVoid());
        HRESULT made = S_OK;
        m_navigator = new (std::nothrow) NavigatorFilter(nullptr, &made);
        if (!m_navigator) return E_OUTOFMEMORY;
        // The builder's own reference, which keeps the navigator alive apart from the graph's
        // until the destructor.
        m_navigator->NonDelegatingAddRef();
        if (FAILED(made)) return made;
        hr = m_graph->AddFilter(m_navigator, u"DVD Navigator");
        if (FAILED(hr)) return hr;
        // Each stream to the renderer the process registered for it.
        DWORD failed = 0;
        // A stream that cannot be rendered is only noted in failed, so a machine without a sound
        // device still gets its picture.
        for (int n = 0; n < 2; ++n) {
            CBasePin* pin = m_navigator->GetPin(n);
            if (FAILED(m_graph->Render(pin))) failed |= n == 0 ? AM_DVD_STREAM_VIDEO : AM_DVD_STREAM_AUDIO;
            Ptr<IPin> peer;
            // An unconnected pin leaves m_video or m_sound empty, which GetDvdInterface allows
            // for.
            if (FAILED(pin->ConnectedTo(peer.Out())) || !peer) continue;
            PIN_INFO info{};
            if (FAILED(peer->QueryPinInfo(&info)) || !info.pFilter) continue;
            (n == 0 ? m_video : m_sound) = Ptr<IBaseFilter>(info.pFilter);
        }
        // Has to wait for the connection, as the clock belongs to the renderer found above.
        // Without a sound renderer m_soundClock stays null.
        if (m_sound) m_sound->QueryInterface(IID_IReferenceClock, m_soundClock.OutVoid());
        const std::string folder = Discaro::Text::Utf16ToUtf8(path, U'\uFFFD');
        // Comes last because the decoders deliver into connected pins and the player is given its
        // clock when it is made.
        if (!m_navigator->Open(folder, m_sink, m_observer, m_clock, m_soundClock.Get())) {
            if (status) status->bDvdVolInvalid = TRUE;
            return E_FAIL;
        }
        if (status) {
            status->iNumStreams = 2;
            status->iNumStreamsFailed = (failed & AM_DVD_STREAM_VIDEO ? 1 : 0) + (failed & AM_DVD_STREAM_AUDIO ? 1 : 0);
            status->dwFailedStreamsFlag = failed;
        }
        // With only the sound missing, the status shows two streams and one failed, and the result
        // is S_FALSE: a success code, as the graph can still play.
        return failed ? S_FALSE : S_OK;
    }

    HRESULT SetSink(Sink* sink) override { return Seam(m_sink, sink); }
    HRESULT SetObserver(Sink* observer) override { return Seam(m_observer, observer); }
    HRESULT SetClock(Clock* clock) override { return Seam(m_clock, clock); }

protected:
    void* GetInterface(REFIID iid) override
    {
        // Each cast yields the address of the base asked for. The bases lie at different places in
        // the object, so a plain this would not do behind a void pointer.
        if (iid == IID_IDvdGraphBuilder) return static_cast<IDvdGraphBuilder*>(this);
        if (iid == IID_IDvdPlayerSeams) return static_cast<IDvdPlayerSeams*>(this);
        return nullptr;
    }

private:
    // Serves all three setters. Values are taken only before the graph exists, because Open reads
    // them once; a later change would have no effect and is refused.
    template <class T> HRESULT Seam(T*& field, T* value)
    {
        if (m_graph) return E_UNEXPECTED;
        field = value;
        return S_OK;
    }

    Ptr<IGraphBuilder> m_graph;
    Ptr<IMediaControl> m_control;
    NavigatorFilter* m_navigator = nullptr; // counted
    Ptr<IBaseFilter> m_video, m_sound;
    Ptr<IReferenceClock> m_soundClock;
    // Borrowed, like the two below: the caller keeps them alive until the builder, and with it the
    // player's thread, is gone.
    Sink* m_sink = nullptr;
    Sink* m_observer = nullptr;
    Clock* m_clock = nullptr;
};

} // namespace

void RegisterDvdGraphBuilder()
{
    // The static object registers the class on the first call and lasts until the process ends;
    // further calls do nothing.
    static const Discaro::Com::ProcessClass builder(CLSID_DvdGraphBuilder,
                                                    &Discaro::Com::CreateObject<DvdGraphBuilder>);
}

} // namespace Discaro::MediaGraph::Dvd
