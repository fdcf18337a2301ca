// The control playing real discs headless at full speed: some authored by
// dvdauthor (two chapters; one whose first play sets g10 and waits in a
// menu; a menu of two buttons, whose landings dvdnav-walk judges) and a
// preview folder of the suite's own road, whose placeholder VOBs the
// virtual-VOB engine serves to libdvdnav in this process.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Base/Utf8.h"
#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"
#include "Glimvue/Preview.h"
#include "MediaGraph/DvdDecoders.h"
#include "Sound/Sound.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/md5.h>
}
#include <png.h>
#include <sstream>
#include "User/User.h"
#include "User/testing/Headless.h"

using TestSupport::Capture;

namespace Glimvue {
namespace {

namespace Dvd = Discaro::MediaGraph::Dvd;

// The callbacks come from the player's thread while the test reads from its own, so the highlight
// list sits behind `lock` and the flags and counters are atomics.
class CountingSink : public Dvd::Sink {
public:
    std::mutex lock;
    std::vector<Dvd::Highlight> highlights;
    std::atomic<bool> still{false};
    void OnStill() override { still = true; }
    void OnHighlight(const Dvd::Highlight& h) override
    {
        std::lock_guard<std::mutex> hold(lock);
        highlights.push_back(h);
    }
    // Searches the whole history and not the current state: once a button has been highlighted
    // this stays true until `highlights` is cleared. `found` gets the first match, not the latest.
    bool Highlighted(int button, Dvd::Highlight* found = nullptr)
    {
        std::lock_guard<std::mutex> hold(lock);
        for (const auto& h : highlights)
            if (h.button == button) {
                if (found) *found = h;
                return true;
            }
        return false;
    }
    std::atomic<int> video{0}, audio{0}, subpicture{0};
    std::atomic<std::int64_t> videoBytes{0};
    // -1 means no stamped video packet yet, so a test can wait for firstPts >= 0 to know that
    // pictures have begun.
    std::atomic<std::int64_t> firstPts{-1}, lastPts{-1}; // of the stamped video packets
    void OnPacket(const Dvd::Packet& p) override
    {
        switch (p.kind) {
        case Dvd::StreamKind::Video:
            ++video;
            videoBytes += std::int64_t(p.size);
            if (p.pts >= 0) {
                if (firstPts < 0) firstPts = p.pts;
                // Kept as a maximum, since pictures are not stored in the order they are shown and
                // a later packet may carry an earlier stamp.
                if (p.pts > lastPts) lastPts = p.pts;
            }
            break;
        case Dvd::StreamKind::Audio: ++audio; break;
        case Dvd::StreamKind::Subpicture: ++subpicture; break;
        }
    }
};

// Holds no lock, unlike the sink above: Invoke must run on the test's own thread, the one that
// pumps messages and reads the log.
class EventLog : public IPreviewEventSink {
public:
    std::vector<PreviewEvent> events;
    void Invoke(const PreviewEvent& e) override { events.push_back(e); }
    bool Has(int id) const
    {
        for (const auto& e : events)
            if (e.id == id) return true;
        return false;
    }
    // Gives the first value of each matching event in order of arrival, so comparing the result
    // with {1, 2} checks order and count together. Events without values are passed over.
    std::vector<long> Values(int id) const
    {
        std::vector<long> out;
        for (const auto& e : events)
            if (e.id == id && !e.values.empty()) out.push_back(e.values[0]);
        return out;
    }
};

// The discs are made once for the suite and shared through s_dir; each test gets a new control,
// sink and log. A test picks a disc with Open, starts play, then waits in PumpUntil for what the
// sink or the log should show.
class GlimvueControlPlay : public Discaro::User::Testing::HeadlessTest {
protected:
    // Each group of commands is chained with && and ends in an echo, so its marker ("menu made",
    // "still made") reaches s_log only if every step before it succeeded. A test looks for the
    // marker of the disc it needs and prints the whole log when it is absent.
    static void SetUpTestSuite()
    {
        s_dir = new TestSupport::TempDir;
        const std::string d = s_dir->path();
        ::setenv("DISCARO_REGISTRY_USER", (d + "/user.sqlite").c_str(), 1);
        ::setenv("LC_ALL", "C", 1);
        const std::string title = d + "/title.mpg", menu = d + "/menu.mpg";
        // Four seconds in two chapters; the menu is one picture held forever.
        s_log = Capture(
            "ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=4 -f lavfi -i "
            "sine=frequency=440:duration=4:sample_rate=48000 -target ntsc-dvd -b:v 1500k -aspect 4:3 '" +
            title + "' </dev/null 2>&1 && ffmpeg -v error -y -f lavfi -i color=c=blue:size=720x480:rate=30000/1001:duration=1 "
            "-f lavfi -i anullsrc=r=48000:cl=stereo -t 1 -target ntsc-dvd -b:v 1000k -aspect 4:3 '" + menu +
            "' </dev/null 2>&1 && dvdauthor -o '" + d + "/plain' -t -c 0,2 '" + title +
            "' >/dev/null 2>&1 && VIDEO_FORMAT=NTSC dvdauthor -o '" + d + "/plain' -T >/dev/null 2>&1 && echo plain made");
        // The stream is a temporary, closed at the end of this statement, so the XML is complete
        // on disc before dvdauthor reads it below. The same holds for the other XML files.
        std::ofstream(d + "/menu.xml") << "<dvdauthor dest=\"" << d << "/menu\">\n"
                                       << "<vmgm><fpc>g10=1; jump vmgm menu 1;</fpc><menus><pgc entry=\"title\">"
                                       << "<vob file=\"" << menu << "\" pause=\"inf\"/></pgc></menus></vmgm>\n"
                                       << "<titleset><titles><pgc><vob file=\"" << title
                                       << "\" chapters=\"0,2\"/></pgc></titles></titleset>\n</dvdauthor>\n";
        s_log += Capture("dvdauthor -x '" + d + "/menu.xml' >/dev/null 2>&1 && echo menu made");
        // One second of pictures, then a still of two seconds.
        std::ofstream(d + "/still.xml") << "<dvdauthor dest=\"" << d << "/still\">\n<vmgm/><titleset><titles><pgc>"
                                        << "<vob file=\"" << menu << "\" pause=\"2\"/></pgc></titles></titleset>\n"
                                        << "</dvdauthor>\n";
        s_log += Capture("VIDEO_FORMAT=NTSC dvdauthor -x '" + d + "/still.xml' >/dev/null 2>&1 && echo still made");
        // A menu of two buttons (rows at y 100 and 300), one for each title.
        std::ofstream(d + "/spu.xml") << "<subpictures><stream><spu start=\"00:00:00.00\" force=\"yes\" highlight=\"" << d
                                      << "/hl.png\" select=\"" << d
                                      << "/hl.png\" autooutline=\"infer\" autoorder=\"rows\"/></stream></subpictures>\n";
        // Both titles are cut from the same title.mpg, so a test can tell which button was taken
        // only by the title number reported, not by the pictures.
        std::ofstream(d + "/buttons.xml")
            << "<dvdauthor dest=\"" << d << "/buttons\">\n<vmgm><fpc>jump vmgm menu 1;</fpc><menus><pgc entry=\"title\">"
            << "<button name=\"1\">jump title 1;</button><button name=\"2\">jump title 2;</button><vob file=\"" << d
            << "/menub.mpg\" pause=\"inf\"/></pgc></menus></vmgm>\n<titleset><titles><pgc><vob file=\"" << title
            << "\"/></pgc><pgc><vob file=\"" << title << "\"/></pgc></titles></titleset>\n</dvdauthor>\n";
        // The two rectangles cover x 100 to 299, with y 100 to 159 for the first button and 300 to
        // 359 for the second. The tests' pointer positions, pixel probes and expected highlight
        // edges depend on these numbers, so change them together.
        s_log += Capture("convert -size 720x480 xc:none -fill red -draw 'rectangle 100,100 299,159' -draw 'rectangle "
                         "100,300 299,359' -colors 2 -type PaletteAlpha '" + d + "/hl.png' 2>&1 && spumux '" + d +
                         "/spu.xml' < '" + menu + "' > '" + d + "/menub.mpg' 2>/dev/null && dvdauthor -x '" + d +
                         "/buttons.xml' >/dev/null 2>&1 && echo buttons made");
        // The road's preview of the same title.
        s_log += Capture("ffmpeg -v error -y -i '" + title + "' -map 0:v -c:v copy -f mpeg2video '" + d +
                         "/title.m2v' </dev/null 2>&1 && ffmpeg -v error -y -i '" + title +
                         "' -map 0:a -c:a copy -f ac3 '" + d + "/title.ac3' </dev/null 2>&1 && mkdir -p '" + d +
                         "/preview' && '" + std::string(DISCARO_TITLE_DVDML) + "' --title '" + d + "/title.m2v' '" + d +
                         "/title.ac3' '" + d + "/preview/title.dvdml' 2>&1 && '" + std::string(DISCARO_IFOML) +
                         "' --preview '" + d + "/preview/title.dvdml' '" + d + "/preview' 2>&1 && echo preview made");
        // Writes the preview out as a folder whose VOBs can be read without the engine, which the
        // tests need for ffmpeg and for a bare Dvd::Player.
        s_log += Capture("'" + std::string(DISCARO_MATERIALISE) + "' '" + d + "/preview' '" + d +
                         "/materialised' 2>&1 && echo materialised");
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override
    {
        HeadlessTest::SetUp();
        ASSERT_NE(s_log.find("plain made"), std::string::npos) << s_log;
        // The host and the control are 720 by 480, the size of the disc's picture, so the pointer
        // positions the tests send are picture coordinates too.
        m_host = CreateWindowExW(0, u"Static", u"host", WS_VISIBLE, 0, 0, 720, 480, nullptr, nullptr, nullptr, nullptr);
        m_preview = std::make_unique<CPreview>();
        // A null clock lets play run at full speed. Tests that need pacing or another sink set
        // their own factory before they call Open.
        m_preview->SetNavigatorFactory(PlayerNavigatorFactory(&m_sink, nullptr));
        m_preview->Advise(&m_log);
        ASSERT_TRUE(m_preview->CreateControlWindow(m_host, 0, 0, 720, 480));
        // Drops whatever creating the control has logged, so the tests can compare whole event
        // lists.
        m_log.events.clear();
    }
    void TearDown() override
    {
        // The control goes before the base fixture's teardown, and while the sink and the log it
        // was given still exist.
        m_preview.reset();
        HeadlessTest::TearDown();
    }

    // This thread is the control's: it pumps until `done` or 30 seconds.
    template <class F> bool PumpUntil(F done)
    {
        // Tests `done` before it pumps, so a condition that already holds returns at once with no
        // message dispatched. The steady clock keeps the limit free of changes to the system time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            MSG m;
            bool any = false;
            // Empties the queue before `done` is asked again, so events that were posted together
            // are all in the log when the wait ends.
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
                DispatchMessageW(&m);
                any = true;
            }
            if (std::chrono::steady_clock::now() > deadline) return false;
            // Sleeps only when the queue was empty, which yields to the player's thread without
            // delaying messages that are already waiting.
            if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Success needs both the S_OK and a 1 in `res`, and the disc must be left stopped: Open alone
    // starts no play. The ASSERT macros need a void function, and a failing one leaves only this
    // helper.
    void Open(const std::string& folder)
    {
        long res = 0;
        const std::u16string path = Discaro::Text::Utf8ToUtf16(folder);
        ASSERT_EQ(m_preview->Open(path.c_str(), &res), S_OK);
        ASSERT_EQ(res, 1);
        long state = -1;
        m_preview->get_DvdPlayState(&state);
        ASSERT_EQ(state, DvdStateStopped);
    }

    // The log must hold no earlier kEvPlayComplete, or the wait ends at once; a test that plays
    // twice clears the log in between.
    void PlayToTheEnd()
    {
        ASSERT_EQ(m_preview->Play(), S_OK);
        ASSERT_TRUE(PumpUntil([&] { return m_log.Has(kEvPlayComplete); })) << "no end of play";
        EXPECT_EQ(m_log.events.back().id, kEvPlayComplete);
        // The end of play has a fixed order: full screen is cancelled first, and the completion
        // event is the very last one.
        EXPECT_EQ(m_log.events[m_log.events.size() - 2].id, kEvCancelFullScreen);
        EXPECT_EQ(m_log.Values(kEvTitleChange), std::vector<long>{1});
        long state = -1;
        m_preview->get_DvdPlayState(&state);
        // The end of play also closes the disc, so playing again takes another Open. A chapter
        // request now answers S_FALSE and not an error.
        EXPECT_EQ(state, DvdStateNotOpen);
        EXPECT_EQ(m_preview->NextChapter(), S_FALSE);
        // Loose floors, not exact counts: four seconds at 30000/1001 pictures a second are about
        // 120 pictures.
        EXPECT_GT(m_sink.video.load(), 100);
        EXPECT_GT(m_sink.audio.load(), 10);
    }

    static TestSupport::TempDir* s_dir;
    static std::string s_log;
    HWND m_host = nullptr;
    CountingSink m_sink;
    EventLog m_log;
    // Declared last and so destroyed first, before the sink and the log it points to.
    std::unique_ptr<CPreview> m_preview;
};

// Every picture's checksum, in order, as ffmpeg's framemd5 reports them.
std::vector<std::string> FfmpegPictures(const std::string& vob)
{
    std::vector<std::string> lines;
    // framemd5 prints header lines starting with '#', then one line a picture with the checksum in
    // its last field; grep and awk leave just that field. If ffmpeg fails the list is empty, which
    // the caller must check for.
    std::istringstream listed(Capture("ffmpeg -v error -i '" + vob +
                                      "' -map 0:v -f framemd5 - 2>/dev/null | grep -v '^#' | awk '{print $NF}'"));
    for (std::string line; std::getline(listed, line);) lines.push_back(line);
    return lines;
}

// Hashes the visible bytes of the three planes one after another, as framemd5 does for packed
// 4:2:0 pictures of 8 bits. For 720 by 480 that is 345600 bytes of luma and twice 86400 of chroma.
std::string PictureMd5(const AVFrame& f)
{
    AVMD5* md5 = av_md5_alloc();
    av_md5_init(md5);
    for (int plane = 0; plane < 3; ++plane) {
        // Chroma planes have half the width and height, rounded up so that an odd size keeps its
        // last column and row: 5 gives 3.
        const int width = plane ? (f.width + 1) / 2 : f.width, height = plane ? (f.height + 1) / 2 : f.height;
        // Goes row by row because linesize may be larger than the width; the padding bytes would
        // otherwise change the sum.
        for (int y = 0; y < height; ++y) av_md5_update(md5, f.data[plane] + std::ptrdiff_t(y) * f.linesize[plane], std::size_t(width));
    }
    std::uint8_t sum[16];
    av_md5_final(md5, sum);
    av_free(md5);
    char text[33];
    // Each call writes two digits and a terminator that the next call overwrites; the last one
    // lands in text[32], hence 33 characters.
    for (int i = 0; i < 16; ++i) std::snprintf(text + i * 2, 3, "%02x", sum[i]);
    return text;
}

TestSupport::TempDir* GlimvueControlPlay::s_dir = nullptr;
std::string GlimvueControlPlay::s_log;

TEST_F(GlimvueControlPlay, PlaysADvdauthorDiscToItsEnd)
{
    Open(s_dir->path() + "/plain");
    PlayToTheEnd();
    EXPECT_EQ(m_log.Values(kEvChapterStart), (std::vector<long>{1, 2}));
    // One time event a second, each followed by its text.
    std::vector<std::string> times;
    // The bound i + 1 < size keeps the look at the following event inside the log, and holds for
    // an empty log too.
    for (std::size_t i = 0; i + 1 < m_log.events.size(); ++i)
        if (m_log.events[i].id == kEvCurrentTime) {
            EXPECT_EQ(m_log.events[i + 1].id, kEvCurrentTimeString);
            times.push_back(Discaro::Text::Utf16ToUtf8(m_log.events[i + 1].text, U'?'));
        }
    // A disc of four seconds reports 0 to 3; the end itself brings no fifth time event.
    EXPECT_EQ(times, (std::vector<std::string>{"00:00:00", "00:00:01", "00:00:02", "00:00:03"}));
}

// Plays the disc once in full for a baseline count, then scans it and compares. The first run
// closed the disc, and its completion event would end the second wait, hence the clear and the new
// Open.
TEST_F(GlimvueControlPlay, ForwardScanShowsOnlySomeIPictures)
{
    Open(s_dir->path() + "/plain");
    PlayToTheEnd();
    const int played = m_sink.video.load();
    m_sink.video = 0;
    m_log.events.clear();
    Open(s_dir->path() + "/plain");
    // The rate first: at full speed the whole disc may be read before a
    // request that follows the run.
    ASSERT_TRUE(m_preview->Wrapper().PlayForwards(4.0));
    ASSERT_EQ(m_preview->ForwardScan(4.0), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return m_log.Has(kEvPlayComplete); }));
    EXPECT_GT(m_sink.video.load(), 0);
    // Multiplies instead of dividing `played`, so no remainder is lost: with 400 packets played,
    // 99 pass and 100 fail.
    EXPECT_LT(m_sink.video.load() * 4, played) << "one packet of an I picture from some VOBUs";
    // Normal play of this disc gives four time events, one a second, so fewer than four means that
    // the scan skipped some.
    EXPECT_LT(m_log.Values(kEvCurrentTime).size(), 4u) << "seconds stepped over";
}

// A clock the test moves by hand.
class VirtualClock : public Dvd::Clock {
public:
    // Atomic, because the player reads it while the test moves it. The tests treat the starting
    // 100.0 as the moment play begins, so 101.0 stands for one second in.
    std::atomic<double> now{100.0};
    double Now() override { return now.load(); }
};

TEST_F(GlimvueControlPlay, PicturesWaitForTheVirtualClock)
{
    VirtualClock clock;
    m_preview->SetNavigatorFactory(PlayerNavigatorFactory(&m_sink, &clock));
    Open(s_dir->path() + "/plain");
    ASSERT_EQ(m_preview->Play(), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return m_sink.firstPts >= 0; }));
    // Uses PumpUntil as a timed pump in real time: its condition is simply that the time has
    // passed, and its result is ignored.
    const auto pumpFor = [&](int milliseconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        PumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
    };
    pumpFor(300);
    EXPECT_EQ(m_sink.lastPts.load(), m_sink.firstPts.load()) << "the clock stands: no later picture";
    // The waiting thread still answers: a pause and its end, then a query.
    EXPECT_EQ(m_preview->Pause(), S_OK);
    // The second Pause ends the first; without it the player would stay paused and the later waits
    // would run out.
    EXPECT_EQ(m_preview->Pause(), S_OK);
    long title = 0;
    EXPECT_EQ(m_preview->GetCurrentTitle(&title), S_OK);
    EXPECT_EQ(title, 1);

    // One second on: the pictures of that second, and none beyond it.
    clock.now = 101.0;
    // Stamps count 90000 a second, and one picture at 30000/1001 a second lasts 90000 * 1001 /
    // 30000 = 3003 of them.
    const std::int64_t second = 90000, frame = 3003;
    // Waits until the stamps are within three pictures of a full second, past 90000 - 9009 =
    // 80991, as the last picture before the mark need not fall exactly on it. The upper bound is
    // checked after a further pause, to give a picture sent too early time to show up.
    ASSERT_TRUE(PumpUntil([&] { return m_sink.lastPts - m_sink.firstPts > second - 3 * frame; }));
    pumpFor(300);
    EXPECT_LE(m_sink.lastPts - m_sink.firstPts, second);
    EXPECT_FALSE(m_log.Has(kEvPlayComplete));

    // Far past the end of the title, so each remaining picture is due at once and play can run
    // out.
    clock.now = 1e6;
    ASSERT_TRUE(PumpUntil([&] { return m_log.Has(kEvPlayComplete); }));
    EXPECT_GT(m_sink.lastPts - m_sink.firstPts, 3 * second) << "the whole title went out";
}

TEST_F(GlimvueControlPlay, AFiniteStillWaitsItsSecondsOnTheClock)
{
    ASSERT_NE(s_log.find("still made"), std::string::npos) << s_log;
    VirtualClock clock;
    m_preview->SetNavigatorFactory(PlayerNavigatorFactory(&m_sink, &clock));
    Open(s_dir->path() + "/still");
    ASSERT_EQ(m_preview->Play(), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return m_sink.firstPts >= 0; }));
    clock.now = 101.5; // past the second of pictures
    ASSERT_TRUE(PumpUntil([&] { return m_sink.lastPts - m_sink.firstPts > 90000 - 3 * 3003; }));
    // Real time passes here while the virtual clock stands at 101.5, so a still that were timed by
    // the system clock would have used up part of its wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    PumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
    EXPECT_FALSE(m_log.Has(kEvPlayComplete)) << "the still holds while the clock stands";
    // The still lasts two seconds. Even if it is counted only from the 101.5 set above, it ends at
    // 103.5, just before this time.
    clock.now = 103.6;
    EXPECT_TRUE(PumpUntil([&] { return m_log.Has(kEvPlayComplete); }));
}

TEST_F(GlimvueControlPlay, SoundGoesToTheAudioRendererAtTheVolumeSet)
{
    ::setenv("DISCARO_SOUND_BACKEND", "recorder", 1);
    // With no sink given, the sound takes the control's normal way to the audio renderer, where
    // the recorder backend keeps the samples for the test.
    m_preview->SetNavigatorFactory(PlayerNavigatorFactory());
    const struct {
        long volume;
        bool silent;
    } cases[] = {{100, false}, {0, true}};
    for (const auto& c : cases) {
        // The recording is shared by the whole process; without this the silent case would still
        // find the sound of the first one.
        Discaro::Sound::ClearRecording();
        m_log.events.clear();
        Open(s_dir->path() + "/plain");
        ASSERT_EQ(m_preview->SetVolume(c.volume), S_OK);
        ASSERT_EQ(m_preview->Play(), S_OK);
        ASSERT_TRUE(PumpUntil([&] { return m_log.Has(kEvPlayComplete); }));
        const std::vector<std::int16_t> played = Discaro::Sound::RecordedSamples();
        // More than three of the four seconds at 48000 samples a second, asked of both cases:
        // volume 0 must still deliver samples, only with the value zero.
        EXPECT_GT(played.size(), 48000u * 3) << c.volume;
        bool anySound = false;
        for (std::int16_t v : played) anySound = anySound || v != 0;
        EXPECT_EQ(anySound, !c.silent) << c.volume;
    }
}

TEST_F(GlimvueControlPlay, FirstPlayRegistersAndResume)
{
    ASSERT_NE(s_log.find("menu made"), std::string::npos) << s_log;
    Open(s_dir->path() + "/menu");
    ASSERT_EQ(m_preview->FirstPlay(), S_OK);
    long domain = 0;
    // Domain 2 is the menu. The query is repeated while pumping because FirstPlay returns before
    // the navigator need have got there.
    ASSERT_TRUE(PumpUntil([&] { return m_preview->GetCurrentDomain(&domain) == S_OK && domain == 2; }));
    // The registers come back as an event and not through the return value, and the event must be
    // in the log by the time the call returns.
    ASSERT_EQ(m_preview->GetGPRMs(0), S_OK);
    ASSERT_TRUE(m_log.Has(kEvGPRMsChanged));
    // A reference into the log's vector, which the next event may move; it is read here before
    // Play can add one.
    const PreviewEvent& registers = m_log.events.back();
    ASSERT_EQ(registers.values.size(), 16u);
    EXPECT_EQ(registers.values[10], 1) << "r11 is register 10";
    // The flag is set and a menu shows: Play resumes, or plays title 1 when
    // there is nothing to resume.
    EXPECT_EQ(m_preview->Play(), S_OK);
    EXPECT_TRUE(PumpUntil([&] { return m_log.Has(kEvTitleChange); }));
    EXPECT_EQ(m_log.Values(kEvTitleChange), std::vector<long>{1});
}

TEST_F(GlimvueControlPlay, MenuButtonsByKeysAndMouse)
{
    ASSERT_NE(s_log.find("buttons made"), std::string::npos) << s_log;
    Open(s_dir->path() + "/buttons");
    HWND events = m_preview->EventWindow().Window();
    ASSERT_EQ(m_preview->FirstPlay(), S_OK);
    // Waits for the still as well as the highlight, so the menu has reached its endless pause
    // before any key is sent.
    ASSERT_TRUE(PumpUntil([&] { return m_sink.Highlighted(1) && m_sink.still; })) << "the menu's first button is highlighted";
    long domain = 0;
    ASSERT_EQ(m_preview->GetCurrentDomain(&domain), S_OK);
    EXPECT_EQ(domain, 2);
    // Keys drained from the video window: down to the second button, enter.
    SendMessageW(events, WM_KEYDOWN, VK_DOWN, 0);
    Dvd::Highlight second;
    ASSERT_TRUE(PumpUntil([&] { return m_sink.Highlighted(2, &second); }));
    EXPECT_EQ(second.sx, 100);
    EXPECT_EQ(second.sy, 300);
    // The drawn rectangle ends at x 299 and y 359; the check allows the highlight's edge to fall
    // one pixel short.
    EXPECT_GE(second.ex, 298);
    EXPECT_GE(second.ey, 358);
    SendMessageW(events, WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_TRUE(PumpUntil([&] { return m_log.Has(kEvTitleChange); }));
    EXPECT_EQ(m_log.Values(kEvTitleChange), std::vector<long>{2});
    // dvdnav-walk reads the same disc by itself, so the button targets are confirmed without going
    // through the control.
    const std::string walked =
        Capture("'" + std::string(DVDNAV_WALK) + "' '" + s_dir->path() + "/buttons' 2>/dev/null");
    EXPECT_NE(walked.find("button 2 -> title 2 chapter 1"), std::string::npos) << walked;
    EXPECT_NE(walked.find("button 1 -> title 1 chapter 1"), std::string::npos) << walked;

    // The title plays to its end at full speed; in the menu again, a
    // click on the first button plays title 1.
    ASSERT_TRUE(PumpUntil([&] { return m_log.Has(kEvPlayComplete); }));
    // Clears what the first half left behind, as the waits below look through the whole history:
    // the old highlight of button 2 and the old title change would satisfy them at once. Play has
    // completed, so the highlight list is not being written here.
    m_log.events.clear();
    m_sink.highlights.clear();
    m_sink.still = false;
    Open(s_dir->path() + "/buttons");
    ASSERT_EQ(m_preview->FirstPlay(), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return m_sink.Highlighted(1) && m_sink.still; }));
    SendMessageW(events, WM_MOUSEMOVE, 0, MAKELPARAM(150, 320));
    ASSERT_TRUE(PumpUntil([&] { return m_sink.Highlighted(2); })) << "the pointer highlights what it is over";
    SendMessageW(events, WM_MOUSEMOVE, 0, MAKELPARAM(150, 120));
    // Only the release of the button is sent, and that is enough to activate the button under the
    // pointer.
    SendMessageW(events, WM_LBUTTONUP, 0, MAKELPARAM(150, 120));
    ASSERT_TRUE(PumpUntil([&] { return m_log.Has(kEvTitleChange); }));
    EXPECT_EQ(m_log.Values(kEvTitleChange), std::vector<long>{1});
}

TEST_F(GlimvueControlPlay, MenuPictureShowsTheHighlight)
{
    ASSERT_NE(s_log.find("buttons made"), std::string::npos) << s_log;
    std::mutex lock;
    AVFrame* last = nullptr;
    std::atomic<int> highlighted{0};
    // A decoder set that also tells the test which button is lit. It passes the highlight to its
    // base first, so once the test reads the number, the base already has the highlight that
    // Composite will draw.
    struct Watching : Dvd::Decoders {
        using Dvd::Decoders::Decoders;
        std::atomic<int>* button = nullptr;
        std::atomic<bool> still{false};
        void OnStill() override { still = true; }
        void OnHighlight(const Dvd::Highlight& h) override
        {
            Dvd::Decoders::OnHighlight(h);
            *button = h.button;
        }
    } decoders(
        [&](const AVFrame& f) {
            std::lock_guard<std::mutex> hold(lock);
            // The test owns `last`: the old reference is freed (a null one is allowed) and a new
            // one is taken, since the decoder's frame is lent only for the call.
            av_frame_free(&last);
            last = av_frame_clone(&f);
        },
        nullptr);
    // Must be set before the disc is opened, as OnHighlight writes through this pointer without
    // testing it.
    decoders.button = &highlighted;
    m_preview->SetNavigatorFactory(PlayerNavigatorFactory(&decoders, nullptr));
    Open(s_dir->path() + "/buttons");
    ASSERT_EQ(m_preview->FirstPlay(), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return highlighted.load() == 1 && decoders.still; }));
    SendMessageW(m_preview->EventWindow().Window(), WM_KEYDOWN, VK_DOWN, 0);
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard<std::mutex> hold(lock);
        return highlighted.load() == 2 && last && decoders.ShowsSubpicture();
    }));
    std::vector<std::uint32_t> pixels;
    {
        std::lock_guard<std::mutex> hold(lock);
        // The lock stays held while the picture is composited; otherwise a new picture could free
        // the frame in the middle of it.
        decoders.Composite(*last, pixels);
        ASSERT_EQ(pixels.size(), 720u * 480u);
    }
    const std::string png = s_dir->path() + "/menu-highlight.png";
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 720;
    image.height = 480;
    // Each pixel is a 32-bit value with red in bits 16 to 23 and green in 8 to 15, which lies in
    // memory as B, G, R, A on a little-endian machine.
    image.format = PNG_FORMAT_BGRA;
    ASSERT_TRUE(png_image_write_to_file(&image, png.c_str(), 0, pixels.data(), 0, nullptr));
    auto at = [&](int x, int y) { return pixels[std::size_t(y) * 720 + std::size_t(x)]; };
    // One point inside each button's rectangle and one clear of both. The menu is a single flat
    // colour, so any difference between the points comes from the highlight.
    const std::uint32_t inSecond = at(200, 330), inFirst = at(200, 130), outside = at(600, 450);
    EXPECT_NE(inSecond, outside) << "the selected button is drawn in its highlight colours";
    EXPECT_EQ(inFirst, outside) << "the other button is not";
    EXPECT_GT((inSecond >> 16) & 0xFF, (inSecond >> 8) & 0xFF) << std::hex << inSecond << ": red over blue";
    {
        std::lock_guard<std::mutex> hold(lock);
        av_frame_free(&last);
    }
    // Ends play while the decoders, the mutex and the frame still exist. They are locals of this
    // test, gone before TearDown would release the control.
    m_preview->Close();
}

TEST_F(GlimvueControlPlay, VideoWindowShowsTheMenuWithItsHighlight)
{
    ASSERT_NE(s_log.find("buttons made"), std::string::npos) << s_log;
    ::setenv("DISCARO_SOUND_BACKEND", "recorder", 1);
    // Here the sink is the third argument: it listens while the control's own video window and
    // sound do the output, so the window can be compared with a reference picture.
    m_preview->SetNavigatorFactory(PlayerNavigatorFactory(nullptr, nullptr, &m_sink));
    Open(s_dir->path() + "/buttons");
    ASSERT_EQ(m_preview->FirstPlay(), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return m_sink.Highlighted(1) && m_sink.still; }));
    SendMessageW(m_preview->EventWindow().Window(), WM_KEYDOWN, VK_DOWN, 0);
    // Checked without pumping: SendMessageW returns only when the key has been handled, and the
    // highlight must have reached the sink by then.
    ASSERT_TRUE(m_sink.Highlighted(2)) << "the request returns after the highlight went out";
    // The shared renderer's window paints the newest picture on this thread.
    const auto settle = [&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        PumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
    };
    settle();
    Discaro::User::Testing::ExpectMatchesReference(m_preview->ControlWindow(), GLIMVUE_TESTDATA,
                                                   "menu-second-button");

    // The pointer over the video window reaches the navigator through the
    // event window the video window drains to.
    auto videoChild = [&] {
        for (HWND child = GetWindow(m_preview->ControlWindow(), GW_CHILD); child;
             child = GetWindow(child, GW_HWNDNEXT)) {
            char16_t name[32] = {};
            GetClassNameW(child, name, 32);
            if (std::u16string(name) == u"DiscaroPreviewVideo") return child;
        }
        // The cast gives both returns the type HWND; a bare nullptr would make the lambda's return
        // type ambiguous.
        return static_cast<HWND>(nullptr);
    };
    HWND video = videoChild();
    ASSERT_NE(video, nullptr) << "the shared video renderer's window in the control's";
    SendMessageW(video, WM_MOUSEMOVE, 0, MAKELPARAM(150, 120));
    EXPECT_TRUE(PumpUntil([&] {
        // Looks at the newest highlight only, as button 1 was already lit when the menu opened and
        // Highlighted(1) would be true without any pointer move.
        std::lock_guard<std::mutex> hold(m_sink.lock);
        return m_sink.highlights.back().button == 1;
    }));
    // Full screen moves the picture into a pop-up of its own, and back.
    ASSERT_EQ(m_preview->SetFullScreen(), S_OK);
    // The old child window is destroyed, not moved. Back from full screen there is a new one, so
    // `video` must not be used after this point.
    EXPECT_FALSE(IsWindow(video));
    EXPECT_EQ(videoChild(), nullptr);
    ASSERT_EQ(m_preview->CancelFullScreen(), S_OK);
    EXPECT_EQ(m_preview->VideoWindow()->owner, m_preview->ControlWindow());
    EXPECT_NE(videoChild(), nullptr);
}

TEST_F(GlimvueControlPlay, PlaysARoadPreviewThroughTheEngine)
{
    ASSERT_NE(s_log.find("preview made"), std::string::npos) << s_log;
    Open(s_dir->path() + "/preview");
    PlayToTheEnd();
    // A second Open during play replaces graph and engine.
    Open(s_dir->path() + "/preview");
    ASSERT_EQ(m_preview->Play(), S_OK);
    Open(s_dir->path() + "/plain");
    // Cleared after Open and not before, so the title and chapter events of the interrupted run
    // cannot add to those PlayToTheEnd compares.
    m_log.events.clear();
    PlayToTheEnd();
}

// The road's disc holds one title of three chapters of a second each.
// Time play lands on the VOBU that plays the asked time: in the second
// chapter, no more than a GOP (18 pictures) before 1.5 s, as libdvdnav
// itself reports the position after the jump.
TEST_F(GlimvueControlPlay, TimePlayStartsWithinAGopOfTheTimeAsked)
{
    ASSERT_NE(s_log.find("materialised"), std::string::npos) << s_log;
    // A GOP is 18 * 1001 / 30000 = 0.6006 seconds, so a landing anywhere after 0.8994 and up to
    // 1.5 passes. That range begins just before the second chapter at 1 second, which is why the
    // chapter is checked as well.
    const double asked = 1.5, gop = 18 * 1001.0 / 30000;
    {
        VirtualClock clock; // it stands: the player holds the first pictures after the jump
        CountingSink sink;
        Dvd::Player player(&sink, &clock);
        ASSERT_TRUE(player.Open(s_dir->path() + "/materialised"));
        // Title 1 at 0 hours, 0 minutes, 1 second and 15 frames, which is half a second more at 30
        // frames a second.
        ASSERT_TRUE(player.TimePlay(1, 0, 0, 1, 15));
        long chapter = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((chapter == 0 || player.PositionSeconds() <= 0) && std::chrono::steady_clock::now() < deadline) {
            long code = 0, p1 = 0, p2 = 0;
            while (player.GetEvent(code, p1, p2))
                if (code == Dvd::kChapterStart && chapter == 0) chapter = p1;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(chapter, 2);
        EXPECT_LE(player.PositionSeconds(), asked);
        EXPECT_GT(player.PositionSeconds(), asked - gop);
        EXPECT_FALSE(player.TimePlay(1, 0, 0, 10, 0)) << "past the title's end";
        EXPECT_FALSE(player.TimePlay(2, 0, 0, 0, 0)) << "no such title";
    }
    // Through the control over the preview's served VOBs; the time comes as
    // hours, minutes, seconds and frames from the lowest byte.
    Open(s_dir->path() + "/preview");
    // Seconds sit in the third byte and frames in the fourth, so this is 0x0F010000: 1 second and
    // 15 frames, the same time as above.
    EXPECT_EQ(m_preview->TimePlay(1, 1L << 16 | 15L << 24), S_OK);
    long state = -1;
    m_preview->get_DvdPlayState(&state);
    EXPECT_EQ(state, DvdStatePlaying);
    ASSERT_TRUE(PumpUntil([&] { return m_log.Has(kEvChapterStart); }));
    // Takes the first entry because play goes on at full speed and may already have reported
    // chapter 3.
    EXPECT_EQ(m_log.Values(kEvChapterStart).front(), 2);
    EXPECT_EQ(m_preview->TimePlay(1, 10L << 16), S_FALSE) << "past the title's end";
}

TEST_F(GlimvueControlPlay, PicturesAreFfmpegsDecodeOfTheVob)
{
    ASSERT_NE(s_log.find("materialised"), std::string::npos) << s_log;
    // Pairs the folder the control plays with the VOB that ffmpeg decodes. The preview is played
    // through the engine but compared with its materialised copy, so the bytes served must give
    // the same pictures as the bytes written out.
    const struct {
        const char* folder;
        const char* vob;
    } discs[] = {{"plain", "plain/VIDEO_TS/VTS_01_1.VOB"}, {"preview", "materialised/VIDEO_TS/VTS_01_1.VOB"}};
    for (const auto& disc : discs) {
        // Filled by the decoder callbacks without a lock, so the list is read only after play has
        // completed and the decoders are drained.
        std::vector<std::string> sums;
        std::int64_t samples = 0;
        Dvd::Decoders decoders([&](const AVFrame& f) { sums.push_back(PictureMd5(f)); },
                               [&](const std::int16_t*, std::size_t count, int, int) { samples += std::int64_t(count); });
        // Each round has decoders of its own that end with it, so the factory must be replaced
        // before the next Open.
        m_preview->SetNavigatorFactory(PlayerNavigatorFactory(&decoders, nullptr));
        m_log.events.clear();
        Open(s_dir->path() + "/" + disc.folder);
        ASSERT_EQ(m_preview->Play(), S_OK);
        ASSERT_TRUE(PumpUntil([&] { return m_log.Has(kEvPlayComplete); })) << disc.folder;
        // Decoders hold back pictures to put them in order; without the drain the last ones would
        // be missing from `sums`.
        decoders.Drain(); // the player thread is gone with the graph
        const std::vector<std::string> want = FfmpegPictures(s_dir->path() + "/" + disc.vob);
        // Stops here if ffmpeg gave nothing, as two empty lists would compare equal.
        ASSERT_FALSE(want.empty()) << disc.vob;
        EXPECT_EQ(sums, want) << disc.folder;
        EXPECT_GT(samples, 48000 * 2) << disc.folder << ": seconds of sound";
    }
}

} // namespace
} // namespace Glimvue
