#pragma once
// The DVD playback engine of the preview: libdvdnav on one player thread.
// Every navigator call runs on that thread; the methods below are requests
// to it and return its answer. The thread reads blocks while running,
// splits each pack into its elementary streams (E0 video, 80-8F AC-3/DTS,
// A0-A7 LPCM, 20-3F sub-pictures, C0-C7 MPEG audio) and hands the chosen
// audio and sub-picture stream to the sink; the navigator's changes become
// graph notifications (EC_DVD_*) in a queue that the owner drains, after a
// notify callback tells it that something is waiting.
//
// libdvdnav has no pause, scan or stream choice by number: those live here.
// Pause stops reading; a scan reads only the first video packet (the I
// picture) of each VOBU and reports its rate as speed × 10000.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Discaro::MediaGraph::Dvd {

// Notification codes as the graph's event queue carries them.
inline constexpr long kComplete = 0x01;
inline constexpr long kDomainChange = 0x101;
inline constexpr long kTitleChange = 0x102;
inline constexpr long kChapterStart = 0x103;
inline constexpr long kAudioStreamChange = 0x104;
inline constexpr long kSubpictureStreamChange = 0x105;
inline constexpr long kAngleChange = 0x106;
inline constexpr long kButtonChange = 0x107;
inline constexpr long kCurrentTime = 0x10B;
inline constexpr long kError = 0x10C;
inline constexpr long kStillOn = 0x10D;
inline constexpr long kRateChange = 0x110;
inline constexpr long kPlaybackStopped = 0x112;

enum class StreamKind { Video, Audio, Subpicture };

// One elementary-stream packet of a pack. `substream` is the stream id for
// video and MPEG audio (E0, C0-C7) and the private-stream-1 id otherwise
// (80-8F, A0-A7, 20-3F); pts is -1 when the packet carries none. Audio
// data starts after the private stream's 3 header bytes: an LPCM packet
// starts with its 3 bytes describing the samples.
struct Packet {
    StreamKind kind;
    int substream;
    std::int64_t pts;
    const std::uint8_t* data;
    std::size_t size;
};

// The highlighted button's rectangle and colours as the navigator reports
// it: palette holds four colour numbers (bits 16-31, pixel code 3 highest)
// and four contrasts (bits 0-15).
struct Highlight {
    int button = 0;
    int sx = 0, sy = 0, ex = 0, ey = 0;
    std::uint32_t palette = 0;
};

class Sink {
public:
    virtual ~Sink() = default;
    virtual void OnPacket(const Packet& packet) = 0;
    virtual void OnHighlight(const Highlight&) {}
    // A still without end began: nothing more is read until a request.
    virtual void OnStill() {}
    // The sub-pictures' 16 colours, each 0x00YYCrCb.
    virtual void OnPalette(const std::uint32_t*) {}
    // The video restarts (a jump or a new cell sequence): decoders flush.
    virtual void OnDiscontinuity() {}
};

// The clock playback runs against: the sound renderer's in a player (the
// sound played is the master), a virtual one that tests move. Each picture
// waits until the clock has moved as far past the first picture of its run
// (since the last jump) as its time stamp has; finite stills wait their
// seconds on it. Requests are served while the thread waits. With no clock
// the thread reads at full speed and finite stills end at once.
class Clock {
public:
    virtual ~Clock() = default;
    // Seconds; any start, never running backwards.
    virtual double Now() = 0;
};

struct Location {
    int title = 0; // 0 outside a title
    int chapter = 0;
    int domain = 5; // 1 first play, 2 manager menu, 3 title-set menu, 4 title, 5 stop
};

struct Streams {
    int count = 0;
    int current = 0;
    bool disabled = false;
};

class Player {
public:
    Player(Sink* sink, Clock* clock);
    ~Player(); // stops and joins the thread, closes the navigator
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Opens the folder (dvdnav_open2) on the thread; false when it is no
    // DVD volume.
    bool Open(const std::string& folder);
    // Called on the player thread after events were queued.
    void SetNotify(std::function<void()> notify);
    // Pops the oldest notification; false when none waits.
    bool GetEvent(long& code, long& p1, long& p2);

    bool Run(); // starts or continues reading
    bool Stop(); // stops reading; position kept
    bool Running() const;
    double PositionSeconds() const; // the title time of the last block

    bool TitlePlay(int title);
    bool PartPlay(int title, int part);
    bool TimePlay(int title, int hours, int minutes, int seconds, int frames);
    bool NextChapter();
    bool PreviousChapter();
    bool MenuCall(int menu); // 2 title, 3 root, 4 sub-picture, 5 audio, 6 angle, 7 chapter; 8 escape
    bool GoUp();
    bool SelectRelativeButton(int direction); // 1 up, 2 down, 3 left, 4 right
    bool ActivateButton();
    bool SelectAt(int x, int y);
    // The button whose area holds (x, y), 0 when none.
    bool ButtonAt(int x, int y, int& button);
    bool SelectAndActivate(int button);
    bool SelectAngle(int angle);
    bool SelectAudio(int stream);
    bool SelectSubpicture(int stream);
    bool SetSubpictureDisplay(bool on);
    bool Pause(bool on);
    bool Scan(double speed); // negative: backwards; 1.0: normal play

    bool GetLocation(Location& location);
    bool GetNumberOfChapters(int title, int& chapters);
    bool GetAngles(Streams& angles);
    bool GetAudio(Streams& audio);
    bool GetSubpicture(Streams& subpicture);
    bool GetHighlight(Highlight& highlight);
    // The registers (libdvdnav 6.1 only, see FindRegisters); false when they
    // cannot be read.
    bool GetRegisters(std::uint16_t gprm[16], std::uint16_t sprm[24]);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace Discaro::MediaGraph::Dvd
