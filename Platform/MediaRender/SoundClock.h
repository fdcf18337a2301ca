#pragma once
// The clock of the preview's sound renderer, the master of playback: the
// sound played moves it. While none waits to be played (a part without
// sound, a starved device, or a recorder that took it all at once) the
// monotonic clock stands in, so that pictures still move; paused, it stands
// still. It never runs backwards.
namespace Discaro::Media {

class SoundClock {
public:
    // played: seconds of sound played so far; waiting: whether sound waits
    // to be played; wall: monotonic seconds. Answers the clock's seconds.
    double Advance(double played, bool waiting, bool paused, double wall)
    {
        if (played > m_lastPlayed)
            m_now += played - m_lastPlayed;
        else if (!paused && !waiting && m_started && wall > m_lastWall)
            m_now += wall - m_lastWall;
        if (played > m_lastPlayed) m_lastPlayed = played;
        m_lastWall = wall;
        m_started = true;
        return m_now;
    }

private:
    double m_now = 0, m_lastPlayed = 0, m_lastWall = 0;
    bool m_started = false;
};

} // namespace Discaro::Media
