// The DVD graph over the media graph's player: the navigator calls become
// the player's requests, flags are the player's business (a flush is what
// every jump does there anyway).
#include "Glimvue/DvdGraph.h"

namespace Glimvue {
namespace {

namespace Dvd = Discaro::MediaGraph::Dvd;

class PlayerNavigator : public IDvdNavigator {
public:
    PlayerNavigator(Dvd::Sink* sink, Dvd::Clock* clock) : m_player(sink, clock) {}
    bool Open(const std::string& path) { return m_player.Open(path); }

    bool Run() override
    {
        m_paused = false;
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
        m_volume = volume;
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
    bool Pause(bool on) override { return m_player.Pause(on); }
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

    long Volume() const { return m_volume; }

private:
    Dvd::Player m_player;
    VideoWindowState m_video;
    long m_volume = 0;
    bool m_paused = false;
};

} // namespace

NavigatorFactory PlayerNavigatorFactory(Dvd::Sink* sink, Dvd::Clock* clock)
{
    return [sink, clock](const std::string& path) -> std::unique_ptr<IDvdNavigator> {
        auto navigator = std::make_unique<PlayerNavigator>(sink, clock);
        if (!navigator->Open(path)) return nullptr;
        return navigator;
    };
}

} // namespace Glimvue
