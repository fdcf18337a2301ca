// The DVD graph over the media graph's player: the navigator calls become
// the player's requests, flags are the player's business (a flush is what
// every jump does there anyway). Without a sink of the caller's, the
// player's decoders feed the audio renderer: sound goes to Platform/Sound
// at the volume set, and pictures to the video window. Pictures are paced
// by the audio renderer's clock (the sound played is the master), or by a
// clock of the caller's; a recorder takes sound at once, so headless runs
// go at full speed.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "Glimvue/DvdGraph.h"
#include "Glimvue/SoundClock.h"
#include "MediaGraph/DvdDecoders.h"
#include "Sound/Sound.h"
#include "User/User.h"

namespace Glimvue {
namespace {

namespace Dvd = Discaro::MediaGraph::Dvd;

// Decoded sound to the sound device, scaled by the volume; its clock is
// the master of playback.
class AudioRenderer : public Dvd::Clock {
public:
    double Now() override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        return m_clock.Advance(PlayedLocked(), m_output && m_output->Waiting() > 0, m_paused, wall);
    }

    // Hundredths of a decibel, -10000 (silence) to 0.
    void SetVolume(long volume) { m_gain.store(volume <= -10000 ? 0.0 : std::pow(10.0, double(volume) / 2000.0)); }
    // The control's thread pauses; the player thread plays.
    void Pause(bool paused)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_paused = paused;
        if (m_output) m_output->Pause(paused);
    }
    void Play(const std::int16_t* samples, std::size_t count, int rate, int channels)
    {
        const double gain = m_gain.load();
        m_scaled.assign(samples, samples + count);
        if (gain != 1.0)
            for (std::int16_t& v : m_scaled) v = static_cast<std::int16_t>(std::lround(v * gain));
        // Half a second ahead of the device at most.
        const std::size_t ahead = std::size_t(rate) * std::size_t(channels) / 2;
        for (bool first = true;; first = false) {
            {
                std::lock_guard<std::mutex> hold(m_lock);
                if (first) {
                    if (!m_output || m_output->Rate() != rate || m_output->Channels() != channels) {
                        m_playedBefore = PlayedLocked(); // what waits in the old output is dropped
                        m_queued = 0;
                        m_output = Discaro::Sound::OpenOutput(rate, channels);
                        if (m_output && m_paused) m_output->Pause(true);
                    }
                    if (!m_output) return;
                    if (m_output->Queue(m_scaled.data(), m_scaled.size())) m_queued += m_scaled.size();
                }
                if (m_paused || m_output->Waiting() <= ahead) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

private:
    // Seconds of sound played by this output and those before it.
    double PlayedLocked() const
    {
        if (!m_output) return m_playedBefore;
        const std::size_t waiting = std::min(m_output->Waiting(), m_queued);
        return m_playedBefore + double(m_queued - waiting) / (double(m_output->Rate()) * m_output->Channels());
    }

    std::atomic<double> m_gain{1.0};
    std::mutex m_lock; // guards everything below
    bool m_paused = false;
    std::unique_ptr<Discaro::Sound::Output> m_output;
    std::vector<std::int16_t> m_scaled;
    std::size_t m_queued = 0; // samples given to m_output
    double m_playedBefore = 0;
    SoundClock m_clock;
};

// The video window drains its mouse and key input to the window it names
// (the event window), in its own coordinates.
LRESULT VideoProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_KEYDOWN:
        if (HWND drain = reinterpret_cast<HWND>(GetWindowLongPtrW(window, GWLP_USERDATA)))
            return SendMessageW(drain, message, wParam, lParam);
        return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

// The video window: a child of its owner that the player thread draws each
// picture into, with the sub-picture and the highlighted button over it.
class VideoRenderer {
public:
    ~VideoRenderer()
    {
        if (m_window && IsWindow(m_window)) DestroyWindow(m_window);
    }
    // On the control's thread.
    // Without an owner (full screen) the window is a pop-up of its own.
    void Apply(const VideoWindowState& state)
    {
        if (!state.owner && m_owner) Detach();
        if (!m_window || GetParent(m_window) != state.owner) {
            Detach();
            if (!state.owner && !state.foreground) return; // released, not full screen
            RegisterWindowClass(u"GlimvueVideo", VideoProc);
            HWND created = CreateWindowExW(0, u"GlimvueVideo", u"", (state.owner ? WS_CHILD : WS_POPUP) | WS_CLIPSIBLINGS,
                                           state.x, state.y, state.width, state.height, state.owner, nullptr, nullptr,
                                           nullptr);
            std::lock_guard<std::mutex> hold(m_lock);
            m_window = created;
            m_owner = state.owner;
        }
        if (!m_window) return;
        SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state.drain));
        SetWindowPos(m_window, nullptr, state.x, state.y, state.width, state.height, SWP_NOZORDER);
        ShowWindow(m_window, state.visible ? SW_SHOW : SW_HIDE);
        if (!state.owner && state.foreground) SetForegroundWindow(m_window);
    }
    // On the player thread.
    void Draw(Dvd::Decoders& decoders, const AVFrame& picture)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_window) return;
        decoders.Composite(picture, m_pixels);
        if (m_pixels.empty()) return;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = picture.width;
        info.bmiHeader.biHeight = -picture.height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        DrawVideoFrame(m_window, &info, m_pixels.data());
    }

private:
    void Detach()
    {
        HWND window;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            window = m_window;
            m_window = nullptr;
            m_owner = nullptr;
        }
        if (window && IsWindow(window)) DestroyWindow(window);
    }

    std::mutex m_lock; // the window, while a picture goes into it
    HWND m_window = nullptr;
    HWND m_owner = nullptr;
    std::vector<std::uint32_t> m_pixels;
};

// The renderers' decoders and an observer of the caller's, both fed.
class TeeSink : public Dvd::Sink {
public:
    TeeSink(Dvd::Sink* first, Dvd::Sink* second) : m_first(first), m_second(second) {}
    void OnPacket(const Dvd::Packet& p) override
    {
        m_first->OnPacket(p);
        m_second->OnPacket(p);
    }
    void OnHighlight(const Dvd::Highlight& h) override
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
    Dvd::Sink* m_first;
    Dvd::Sink* m_second;
};

class PlayerNavigator : public IDvdNavigator {
public:
    // With a sink, the player feeds it alone; without, the renderers, and
    // the observer too when there is one.
    PlayerNavigator(Dvd::Sink* sink, Dvd::Clock* clock, Dvd::Sink* observer)
        : m_decoders(sink ? nullptr
                          : std::make_unique<Dvd::Decoders>(
                                [this](const AVFrame& picture) { m_renderer.Draw(*m_decoders, picture); },
                                [this](const std::int16_t* samples, std::size_t count, int rate, int channels) {
                                    m_audio.Play(samples, count, rate, channels);
                                })),
          m_tee(!sink && observer ? std::make_unique<TeeSink>(m_decoders.get(), observer) : nullptr),
          m_player(sink ? sink : m_tee ? static_cast<Dvd::Sink*>(m_tee.get()) : m_decoders.get(),
                   clock ? clock : sink ? nullptr : &m_audio)
    {
    }
    void VideoWindowChanged() override { m_renderer.Apply(m_video); }
    bool Open(const std::string& path) { return m_player.Open(path); }

    bool Run() override
    {
        m_audio.Pause(false);
        return m_player.Run();
    }
    bool Stop() override { return m_player.Stop(); }
    bool PauseGraph() override { return m_player.Pause(true); }
    bool GetEvent(long& code, long& p1, long& p2) override { return m_player.GetEvent(code, p1, p2); }
    bool SetNotify(std::function<void()> notify) override
    {
        m_player.SetNotify(std::move(notify));
        return true;
    }
    bool GetPosition(double& seconds) override
    {
        seconds = m_player.PositionSeconds();
        return true;
    }
    // Hundredths of a decibel, -10000 (silence) to 0 (full).
    bool SetVolume(long volume) override
    {
        if (volume < -10000 || volume > 0) return false;
        m_audio.SetVolume(volume);
        return true;
    }
    VideoWindowState* VideoWindow() override { return &m_video; }

    bool SetDVDDirectory(const std::string&) override { return true; } // opened by the render
    bool PlayTitle(long title, long) override { return m_player.TitlePlay(int(title)); }
    bool PlayAtTimeInTitle(long title, std::uint32_t time, long) override
    {
        return m_player.TimePlay(int(title), int(time & 0xFF), int(time >> 8 & 0xFF), int(time >> 16 & 0xFF),
                                 int(time >> 24 & 0xFF));
    }
    bool PlayChapterInTitle(long title, long chapter, long) override { return m_player.PartPlay(int(title), int(chapter)); }
    bool PlayNextChapter(long) override { return m_player.NextChapter(); }
    bool PlayPrevChapter(long) override { return m_player.PreviousChapter(); }
    bool PlayForwards(double speed, long) override { return speed > 0 && m_player.Scan(speed); }
    bool PlayBackwards(double speed, long) override { return speed > 0 && m_player.Scan(-speed); }
    bool ShowMenu(long menu, long) override { return menu >= 2 && menu <= 7 && m_player.MenuCall(int(menu)); }
    bool ReturnFromSubmenu(long) override { return m_player.GoUp(); }
    bool Resume(long) override { return m_player.MenuCall(1); } // the escape from a menu
    bool Pause(bool on) override
    {
        m_audio.Pause(on);
        return m_player.Pause(on);
    }
    bool SelectRelativeButton(long direction) override { return m_player.SelectRelativeButton(int(direction)); }
    bool ActivateButton() override { return m_player.ActivateButton(); }
    bool SelectAtPosition(long x, long y) override { return m_player.SelectAt(int(x), int(y)); }
    bool SelectAndActivateButton(long button) override { return button > 0 && m_player.SelectAndActivate(int(button)); }
    bool SelectAngle(long angle, long) override { return m_player.SelectAngle(int(angle)); }
    bool SelectAudioStream(long stream, long) override { return m_player.SelectAudio(int(stream)); }
    bool SelectSubpictureStream(long stream, long) override { return m_player.SelectSubpicture(int(stream)); }
    bool SetSubpictureState(bool on, long) override { return m_player.SetSubpictureDisplay(on); }

    bool GetCurrentLocation(long& title, long& chapter) override
    {
        Dvd::Location location;
        if (!m_player.GetLocation(location)) return false;
        title = location.title;
        chapter = location.chapter;
        return true;
    }
    bool GetNumberOfChapters(long title, long& chapters) override
    {
        int count = 0;
        if (!m_player.GetNumberOfChapters(int(title), count)) return false;
        chapters = count;
        return true;
    }
    bool GetCurrentDomain(long& domain) override
    {
        Dvd::Location location;
        if (!m_player.GetLocation(location)) return false;
        domain = location.domain;
        return true;
    }
    bool GetCurrentAngle(long& available, long& current) override
    {
        Dvd::Streams s;
        if (!m_player.GetAngles(s)) return false;
        available = s.count;
        current = s.current;
        return true;
    }
    bool GetCurrentAudio(long& available, long& current) override
    {
        Dvd::Streams s;
        if (!m_player.GetAudio(s)) return false;
        available = s.count;
        current = s.current;
        return true;
    }
    bool GetCurrentSubpicture(long& available, long& current, bool& disabled) override
    {
        Dvd::Streams s;
        if (!m_player.GetSubpicture(s)) return false;
        available = s.count;
        current = s.current;
        disabled = s.disabled;
        return true;
    }
    bool GetButtonAtPosition(long x, long y, long& button) override
    {
        int b = 0;
        if (!m_player.ButtonAt(int(x), int(y), b) || b == 0) return false;
        button = b;
        return true;
    }
    bool GetAllGPRMs(std::uint16_t registers[16]) override
    {
        std::uint16_t sprm[24];
        return m_player.GetRegisters(registers, sprm);
    }
    bool GetAllSPRMs(std::uint16_t registers[24]) override
    {
        std::uint16_t gprm[16];
        return m_player.GetRegisters(gprm, registers);
    }

private:
    AudioRenderer m_audio;
    VideoRenderer m_renderer;
    std::unique_ptr<Dvd::Decoders> m_decoders; // before the player, which uses it until joined
    std::unique_ptr<TeeSink> m_tee;
    Dvd::Player m_player;
    VideoWindowState m_video;
};

} // namespace

NavigatorFactory PlayerNavigatorFactory(Dvd::Sink* sink, Dvd::Clock* clock, Dvd::Sink* observer)
{
    return [sink, clock, observer](const std::string& path) -> std::unique_ptr<IDvdNavigator> {
        auto navigator = std::make_unique<PlayerNavigator>(sink, clock, observer);
        if (!navigator->Open(path)) return nullptr;
        return navigator;
    };
}

} // namespace Glimvue
