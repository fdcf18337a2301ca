// The preview control against a navigator of the test's making: which
// calls it makes, what it answers, which events reach the host and in which
// order, and how the play state moves.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "Base/testing/TempDir.h"
#include "Glimvue/FormatMixer.h"
#include "Glimvue/Preview.h"
#include "User/User.h"
#include "User/testing/Headless.h"

namespace Glimvue {
namespace {

// A navigator that does what the test allows and records every call.
class FakeNavigator : public IDvdNavigator {
public:
    // Both pointers are borrowed from the fixture and must outlive the navigator. The count goes
    // up here and down in the destructor, so a test can tell from it whether the control has
    // released a graph.
    explicit FakeNavigator(std::vector<std::string>* log, int* alive) : m_log(log), m_alive(alive) { ++*m_alive; }
    ~FakeNavigator() override { --*m_alive; }

    std::set<std::string> refuse; // call names that fail
    // The defaults put playback in title 1, chapter 1. Of the domains used in these tests, 2 is
    // the manager menu, 3 a title-set menu and 4 a title.
    long title = 1, chapter = 1, domain = 4;
    bool locationReadable = true;
    bool registersReadable = true;
    std::uint16_t gprms[16] = {};
    // Waiting notifications as code and two parameters, oldest first. Deliver fills the queue and
    // GetEvent empties it.
    std::vector<std::array<long, 3>> events;
    VideoWindowState video;
    HWND notifyWindow = nullptr;

    // Logs the call before looking at the refusals, so a refused call still shows in the log: with
    // ShowMenu refused, MenuCall(9) leaves "ShowMenu 9 1" and gets false.
    bool Call(const std::string& name, const std::string& args = "")
    {
        m_log->push_back(args.empty() ? name : name + " " + args);
        return !refuse.count(name);
    }
    // Joins the numbers with single spaces, so {1, 3, 1} becomes "1 3 1". The expected call
    // strings in the tests depend on this exact form.
    static std::string Args(std::initializer_list<long> values)
    {
        std::ostringstream out;
        bool first = true;
        for (long v : values) {
            out << (first ? "" : " ") << v;
            first = false;
        }
        return out.str();
    }

    bool Run() override { return Call("Run"); }
    bool Stop() override { return Call("Stop"); }
    bool PauseGraph() override { return Call("PauseGraph"); }
    // Takes the oldest event off the queue. False means the queue is empty, which is how a reader
    // that drains it knows to stop; the three outputs are then left as they were.
    bool GetEvent(long& code, long& p1, long& p2) override
    {
        if (events.empty()) return false;
        code = events.front()[0];
        p1 = events.front()[1];
        p2 = events.front()[2];
        events.erase(events.begin());
        return true;
    }
    // Not logged, like the queries below, so the expected call lists hold only commands. The fake
    // never posts to this window itself; Deliver sends the message in its place.
    bool SetNotifyWindow(HWND window, UINT, LONG_PTR) override
    {
        notifyWindow = window;
        return true;
    }
    bool GetPosition(double& seconds) override
    {
        // Has more digits than milliseconds can hold, to show the rounding: 12345.6 ms must come
        // out as 12345, not 12346.
        seconds = 12.3456;
        return true;
    }
    // The call is logged first and the range checked after, so a level above 0 or below -10000 is
    // refused but still visible in the log.
    bool SetVolume(long v) override { return Call("SetVolume", Args({v})) && v <= 0 && v >= -10000; }
    VideoWindowState* VideoWindow() override { return &video; }
    bool SetDVDDirectory(const std::string&) override { return Call("SetDVDDirectory"); }
    bool PlayTitle(long t, long flags) override { return Call("PlayTitle", Args({t, flags})); }
    bool PlayAtTimeInTitle(long t, std::uint32_t time, long flags) override
    {
        // Splits the packed time into its four bytes, lowest first, then adds the flags. 7680 is
        // 0x1E00, so its bytes are logged as 0 30 0 0.
        return Call("PlayAtTimeInTitle", Args({t, long(time & 0xFF), long(time >> 8 & 0xFF), long(time >> 16 & 0xFF),
                                                long(time >> 24), flags}));
    }
    bool PlayChapterInTitle(long t, long c, long flags) override { return Call("PlayChapterInTitle", Args({t, c, flags})); }
    bool PlayNextChapter(long flags) override { return Call("PlayNextChapter", Args({flags})); }
    bool PlayPrevChapter(long flags) override { return Call("PlayPrevChapter", Args({flags})); }
    // The speed is logged in tenths to keep the log in whole numbers: 2.0 becomes 20 and 1.0
    // becomes 10.
    bool PlayForwards(double speed, long flags) override { return Call("PlayForwards", Args({long(speed * 10), flags})); }
    bool PlayBackwards(double speed, long flags) override { return Call("PlayBackwards", Args({long(speed * 10), flags})); }
    bool ShowMenu(long menu, long flags) override { return Call("ShowMenu", Args({menu, flags})); }
    bool ReturnFromSubmenu(long flags) override { return Call("ReturnFromSubmenu", Args({flags})); }
    bool Resume(long flags) override { return Call("Resume", Args({flags})); }
    bool Pause(bool on) override { return Call("Pause", Args({on})); }
    bool SelectRelativeButton(long d) override { return Call("SelectRelativeButton", Args({d})); }
    bool ActivateButton() override { return Call("ActivateButton"); }
    bool SelectAtPosition(long x, long y) override { return Call("SelectAtPosition", Args({x, y})); }
    bool SelectAndActivateButton(long b) override { return Call("SelectAndActivateButton", Args({b})); }
    bool GetCurrentLocation(long& t, long& c) override
    {
        // A failed read leaves both outputs untouched, so a caller that ignores the result would
        // go on with its own old values.
        if (!locationReadable) return false;
        t = title;
        c = chapter;
        return true;
    }
    bool GetCurrentDomain(long& d) override
    {
        d = domain;
        return true;
    }
    bool GetCurrentSubpicture(long& available, long& current, bool& disabled) override
    {
        available = 2;
        current = 1;
        disabled = false;
        return true;
    }
    // There is never a button under the pointer, and the output is not written. The click test
    // relies on this to see button 0 activated.
    bool GetButtonAtPosition(long, long, long&) override { return false; }
    bool GetAllGPRMs(std::uint16_t r[16]) override
    {
        if (!registersReadable) return false;
        std::copy(gprms, gprms + 16, r);
        return true;
    }

private:
    // The log belongs to the fixture, so the calls can still be read after the control has
    // destroyed this navigator.
    std::vector<std::string>* m_log;
    int* m_alive;
};

// Indexed by PreviewEvent::id. Ids start at 1, so the empty first entry keeps the names in step; a
// new event needs its name at the position of its id.
const char* const kEventNames[] = {"",
                                   "PlayComplete",
                                   "TitleChange",
                                   "ChapterStart",
                                   "CurrentTime",
                                   "CurrentTimeString",
                                   "PreviewPath",
                                   "GPRMsChanged",
                                   "SPRMsChanged",
                                   "VideoAttributesChanged",
                                   "AudioAttributesChanged",
                                   "SubpictureAttributesChanged",
                                   "DvdError",
                                   "SubPictureChnage",
                                   "SubAudioChnage",
                                   "SubAngleChnage",
                                   "CallRemoconDialog",
                                   "CancelFullScreen"};

// Turns each event into one line, name first and values in brackets, such as
// "CurrentTime(327680)", so that a test can compare both content and order with a plain list of
// strings.
class RecordingSink : public IPreviewEventSink {
public:
    std::vector<std::string> seen;
    void Invoke(const PreviewEvent& e) override
    {
        std::string line = kEventNames[e.id];
        line += "(";
        bool first = true;
        for (long v : e.values) {
            line += (first ? "" : ",") + std::to_string(v);
            first = false;
        }
        // Keeps three cases apart: an event without text adds nothing, a null text adds the bare
        // word null, and a real text is put in quotes, even when it is empty.
        if (e.hasText) line += e.nullText ? "null" : "\"" + Discaro::Text::Utf16ToUtf8(e.text, U'?') + "\"";
        seen.push_back(line + ")");
    }
};

// Runs a real CPreview whose navigator factory hands out FakeNavigators. Commands are checked
// through m_calls, events through m_sink and the play state through State(); notifications go in
// through Deliver. OpenFake has to come before anything that uses m_nav.
class GlimvueControl : public Discaro::User::Testing::HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        // The settings path is set to a file in this test's own temporary folder before the
        // control is created, so the control starts without settings left by another test.
        m_env = std::make_unique<TestSupport::TempDir>();
        ::setenv("DISCARO_REGISTRY_USER", (m_env->path() + "/user.sqlite").c_str(), 1);
        m_host = CreateWindowExW(0, u"Static", u"host", WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
        m_preview = std::make_unique<CPreview>();
        // Called when a folder is opened. An attempt is counted even if it yields no navigator,
        // and a null result plays the part of a folder without a DVD volume. Ownership passes to
        // the control; m_nav only observes.
        m_preview->SetNavigatorFactory([this](const std::string&) -> std::unique_ptr<IDvdNavigator> {
            ++m_made;
            if (m_noVolume) return nullptr;
            auto nav = std::make_unique<FakeNavigator>(&m_calls, &m_alive);
            m_nav = nav.get();
            return nav;
        });
        // The sink is attached before the window is made, so creation events land in it too; they
        // are cleared below so that each test starts with an empty list.
        m_preview->Advise(&m_sink);
        ASSERT_TRUE(m_preview->CreateControlWindow(m_host, 0, 0, 640, 480));
        m_sink.seen.clear();
        // This is a static member, so the zero applies to every control in the process and not
        // just to this fixture's.
        CTervaneDvdGraph::s_cueWaitMilliseconds = 0;
    }
    void TearDown() override
    {
        // The control must go while the members it reports to still exist. m_sink and m_calls are
        // declared after m_preview and would otherwise be destroyed before it, leaving a closing
        // graph to write into a dead log. Its windows also have to go before the base class tears
        // down.
        m_preview.reset();
        HeadlessTest::TearDown();
    }

    // Opens the temporary folder and then empties both logs, so a test sees only what its own
    // steps cause. A failed assertion here leaves this helper but not the calling test.
    void OpenFake()
    {
        long res = 0;
        ASSERT_EQ(m_preview->Open(m_env->path().c_str() == nullptr ? nullptr : Folder().c_str(), &res), S_OK);
        ASSERT_EQ(res, 1);
        m_calls.clear();
        m_sink.seen.clear();
    }
    // The text is kept in a member so that the pointer from c_str() is still valid after the
    // return. The next call assigns it again.
    const std::u16string& Folder()
    {
        m_folder = Discaro::Text::Utf8ToUtf16(m_env->path());
        return m_folder;
    }
    // Queues the whole batch and then sends a single message, so the control has to drain the
    // queue on its own. SendMessageW returns only after the handler has run, so results can be
    // checked at once. The graph must be open, since m_nav is used directly.
    void Deliver(std::initializer_list<std::array<long, 3>> events)
    {
        for (const auto& e : events) m_nav->events.push_back(e);
        SendMessageW(m_preview->EventWindow().Window(), kNavigatorMessage, 0, 0);
    }
    long State()
    {
        // Starts at -1 so that a getter that writes nothing is not mistaken for a real state.
        long s = -1;
        m_preview->get_DvdPlayState(&s);
        return s;
    }

    std::unique_ptr<TestSupport::TempDir> m_env;
    std::u16string m_folder;
    HWND m_host = nullptr;
    std::unique_ptr<CPreview> m_preview;
    RecordingSink m_sink;
    std::vector<std::string> m_calls;
    // Points to the navigator made last and dangles once the control releases it, on a second
    // open, on Close or at the end of play.
    FakeNavigator* m_nav = nullptr;
    int m_alive = 0, m_made = 0;
    bool m_noVolume = false;
};

TEST_F(GlimvueControl, OpenReportsWhatStopsIt)
{
    // A value other than 0 shows that Open writes its result even when it fails.
    long res = 7;
    EXPECT_EQ(m_preview->Open(nullptr, &res), S_FALSE);
    EXPECT_EQ(res, 0);
    EXPECT_EQ(State(), DvdStateNotOpen);
    ASSERT_EQ(m_sink.seen.size(), 1u);
    EXPECT_EQ(m_sink.seen[0], "DvdError(\"No preview folder was given.\")");

    m_sink.seen.clear();
    m_noVolume = true;
    EXPECT_EQ(m_preview->Open(Folder().c_str(), &res), S_FALSE);
    EXPECT_EQ(res, 0);
    EXPECT_FALSE(m_preview->HasGraph());
    EXPECT_EQ(m_sink.seen, std::vector<std::string>{"DvdError(\"The folder holds no DVD volume that can be played.\")"});

    // A string the resource library lacks arrives as a null text.
    m_sink.seen.clear();
    m_preview->ReportError(84);
    EXPECT_EQ(m_sink.seen, std::vector<std::string>{"DvdError(null)"});
}

TEST_F(GlimvueControl, SecondOpenReplacesGraphAndEngine)
{
    OpenFake();
    EXPECT_EQ(State(), DvdStateStopped);
    CFormatMixer* first = CurrentEngine();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(m_alive, 1);
    OpenFake();
    // Two navigators were made but one is alive, so the second open released the first graph
    // instead of adding to it.
    EXPECT_EQ(m_made, 2);
    EXPECT_EQ(m_alive, 1) << "the old graph is released";
    EXPECT_NE(CurrentEngine(), nullptr);
    // Close keeps the engine; destroying the window removes it.
    EXPECT_EQ(m_preview->Close(), S_OK);
    EXPECT_EQ(m_alive, 0);
    EXPECT_NE(CurrentEngine(), nullptr);
    m_preview->DestroyControlWindow();
    EXPECT_EQ(CurrentEngine(), nullptr);
}

TEST_F(GlimvueControl, WithoutGraphNavigatorMethodsAnswerFalse)
{
    long out = 0;
    const std::vector<std::pair<const char*, std::function<HRESULT()>>> calls = {
        {"Play", [&] { return m_preview->Play(); }},
        {"Stop", [&] { return m_preview->Stop(); }},
        {"NextChapter", [&] { return m_preview->NextChapter(); }},
        {"PreviousChapter", [&] { return m_preview->PreviousChapter(); }},
        {"TitlePlay", [&] { return m_preview->TitlePlay(1); }},
        {"ChapterPlay", [&] { return m_preview->ChapterPlay(2); }},
        {"TimePlay", [&] { return m_preview->TimePlay(1, 7680); }},
        {"GetCurrentTitle", [&] { return m_preview->GetCurrentTitle(&out); }},
        {"GetGPRMs", [&] { return m_preview->GetGPRMs(0); }},
        {"SetVolume", [&] { return m_preview->SetVolume(50); }},
        {"ForwardScan", [&] { return m_preview->ForwardScan(2); }},
        {"ButtonActivate", [&] { return m_preview->ButtonActivate(); }},
        {"CloseRemoconDialog", [&] { return m_preview->CloseRemoconDialog(); }},
        {"FirstPlay", [&] { return m_preview->FirstPlay(); }},
    };
    for (const auto& [name, call] : calls) EXPECT_EQ(call(), S_FALSE) << name;
    // Pause and Close are the exceptions: with nothing open they have nothing to do and still
    // succeed, and the state stays NotOpen.
    EXPECT_EQ(m_preview->Pause(), S_OK);
    EXPECT_EQ(m_preview->Close(), S_OK);
    EXPECT_EQ(State(), DvdStateNotOpen);
}

TEST_F(GlimvueControl, PlayStateAfterEachMethod)
{
    // One row gives the state before, the calls the navigator refuses, the method, and then the
    // expected result, state and exact list of navigator calls.
    struct Case {
        const char* name;
        long before;
        std::set<std::string> refuse;
        std::function<HRESULT(CPreview&)> call;
        HRESULT result;
        long after;
        std::vector<std::string> calls;
    };
    // The three volume levels fit v * v - 10000: 0 gives -10000, 100 gives 0, and 101 gives 201,
    // which the fake refuses because it is above 0. A forward scan ends in Playing, since
    // FastForward is entered only when the navigator reports the new rate. A refused menu call
    // still moves the state to Playing, while a refused Run leaves it as it was.
    const std::vector<Case> cases = {
        {"pause while stopped does nothing", DvdStateStopped, {}, [](CPreview& p) { return p.Pause(); }, S_OK,
         DvdStateStopped, {}},
        {"pause while scanning", DvdStateFastForward, {}, [](CPreview& p) { return p.Pause(); }, S_OK, DvdStatePaused,
         {"Pause 1"}},
        {"refused menu still plays", DvdStateStopped, {"ShowMenu"}, [](CPreview& p) { return p.MenuCall(9); },
         S_FALSE, DvdStatePlaying, {"ShowMenu 9 1"}},
        {"time play takes plain bytes, lowest first", DvdStateStopped, {}, [](CPreview& p) { return p.TimePlay(1, 7680); },
         S_OK, DvdStatePlaying, {"PlayAtTimeInTitle 1 0 30 0 0 0"}},
        {"volume 100 is full", DvdStatePlaying, {}, [](CPreview& p) { return p.SetVolume(100); }, S_OK,
         DvdStatePlaying, {"SetVolume 0"}},
        {"volume 0 is silence", DvdStatePlaying, {}, [](CPreview& p) { return p.SetVolume(0); }, S_OK,
         DvdStatePlaying, {"SetVolume -10000"}},
        {"volume 101 is refused", DvdStatePlaying, {}, [](CPreview& p) { return p.SetVolume(101); }, S_FALSE,
         DvdStatePlaying, {"SetVolume 201"}},
        {"scan runs the graph first", DvdStateStopped, {}, [](CPreview& p) { return p.ForwardScan(2.0); }, S_OK,
         DvdStatePlaying, {"Run", "PlayForwards 20 0"}},
        {"stop needs another state than NotOpen", DvdStateNotOpen, {}, [](CPreview& p) { return p.Stop(); }, S_FALSE,
         DvdStateNotOpen, {}},
        {"refused run reports", DvdStateStopped, {"Run"}, [](CPreview& p) { return p.FirstPlay(); }, S_FALSE,
         DvdStateStopped, {"Run"}},
        {"first play runs forwards", DvdStateStopped, {}, [](CPreview& p) { return p.FirstPlay(); }, S_OK,
         DvdStatePlaying, {"Run", "PlayForwards 10 0"}},
        {"chapter play flushes", DvdStateStopped, {}, [](CPreview& p) { return p.ChapterPlay(3); }, S_OK,
         DvdStatePlaying, {"PlayChapterInTitle 1 3 1"}},
        {"cue pauses", DvdStatePlaying, {}, [](CPreview& p) { return p.CueToPlay(); }, S_OK, DvdStatePaused,
         {"Run", "PauseGraph"}},
        {"return from a sub-menu flushes", DvdStatePlaying, {}, [](CPreview& p) { return p.ReturnFromSubmenu(); }, S_OK,
         DvdStatePlaying, {"ReturnFromSubmenu 1"}},
    };
    for (const Case& c : cases) {
        // A fresh graph for every row keeps refusals and logged calls from carrying over. The
        // refusals are set after opening, so they cannot make the opening itself fail.
        OpenFake();
        m_nav->refuse = c.refuse;
        // Written straight into the control, which reaches the starting state without navigator
        // calls that would appear in the log.
        m_preview->m_PlayState = c.before;
        EXPECT_EQ(c.call(*m_preview), c.result) << c.name;
        EXPECT_EQ(State(), c.after) << c.name;
        EXPECT_EQ(m_calls, c.calls) << c.name;
    }
}

TEST_F(GlimvueControl, PauseReturnsToTheStateBefore)
{
    OpenFake();
    // FastForward rather than Playing, because only a state other than the usual one shows that
    // the second Pause restores what was remembered.
    m_preview->m_PlayState = DvdStateFastForward;
    EXPECT_EQ(m_preview->Pause(), S_OK);
    EXPECT_EQ(State(), DvdStatePaused);
    EXPECT_EQ(m_preview->Pause(), S_OK);
    EXPECT_EQ(State(), DvdStateFastForward);
    EXPECT_EQ(m_calls, (std::vector<std::string>{"Pause 1", "Pause 0"}));
}

TEST_F(GlimvueControl, NotificationsBecomeEvents)
{
    OpenFake();
    m_preview->m_PlayState = DvdStatePlaying;
    // Time codes are packed decimal digits with hours in the lowest byte, then minutes, seconds
    // and frames. Five seconds is therefore 0x05 in the third byte, 327680 as a number, and eleven
    // hours is 0x11, which is 17.
    const long fiveSeconds = 0x00050000, elevenHours = 0x00000011;
    Deliver({{0x102, 2, 0}, {0x103, 1, 0}, {0x10B, fiveSeconds, 0}, {0x10B, elevenHours, 0}, {0x104, 1, 0},
             {0x105, 3, 0}, {0x106, 2, 0}});
    // Each time notification gives two events, the number first and the text after it; the other
    // notifications give one each.
    EXPECT_EQ(m_sink.seen, (std::vector<std::string>{"TitleChange(2)", "ChapterStart(1)", "CurrentTime(327680)",
                                                     "CurrentTimeString(\"00:00:05\")", "CurrentTime(17)",
                                                     "CurrentTimeString(\"11:00:00\")", "SubAudioChnage(1)",
                                                     "SubPictureChnage(3)", "SubAngleChnage(2)"}));
    // The title notification said 2, but the fake's location still says title 1, and the chapter
    // start that followed read it again.
    EXPECT_EQ(m_preview->CurrentTitle(), 1) << "the navigator's location wins at a chapter start";
    EXPECT_EQ(m_preview->CurrentChapter(), 1);
}

TEST_F(GlimvueControl, EndOfPlayLeavesFullScreenThenCompletes)
{
    OpenFake();
    m_preview->m_PlayState = DvdStatePlaying;
    ASSERT_EQ(m_preview->SetFullScreen(), S_OK);
    EXPECT_EQ(m_nav->video.owner, nullptr);
    // The title change is queued behind the end of play on purpose. Handling the first event
    // releases the graph, so the loop must stop there. m_nav is no longer valid after this line.
    Deliver({{0x112, 0, 0}, {0x102, 5, 0}});
    EXPECT_EQ(m_sink.seen, (std::vector<std::string>{"CancelFullScreen()", "PlayComplete()"}))
        << "events after the end are not read from a released graph";
    EXPECT_EQ(State(), DvdStateNotOpen);
    EXPECT_EQ(m_calls, (std::vector<std::string>{"Stop"}));
    EXPECT_EQ(m_alive, 0);
    EXPECT_EQ(m_preview->NextChapter(), S_FALSE);
}

TEST_F(GlimvueControl, RateAndTimeNotificationsMoveTheState)
{
    struct Case {
        long before;
        std::array<long, 3> event;
        long after;
    };
    // Rates are in ten-thousandths: 10000 is normal speed, 20000 twice that, and a negative rate
    // runs backwards. A rate of 0 does not end a pause. A time notification starts Playing from
    // Stopped but does not break off a scan. The error row has to stay last, because the checks
    // after the loop use the graph it leaves.
    const Case cases[] = {
        {DvdStateStopped, {0x110, 10000, 0}, DvdStatePlaying}, // through the state message
        {DvdStatePlaying, {0x110, 20000, 0}, DvdStateFastForward},
        {DvdStatePlaying, {0x110, -20000, 0}, DvdStateFastBackward},
        {DvdStatePaused, {0x110, 0, 0}, DvdStatePaused},
        {DvdStateFastForward, {0x10B, 0x10000, 0}, DvdStateFastForward},
        {DvdStateStopped, {0x10B, 0x10000, 0}, DvdStatePlaying},
        {DvdStatePlaying, {0x10C, 0, 0}, DvdStateNotOpen},
    };
    for (const Case& c : cases) {
        OpenFake();
        m_preview->m_PlayState = c.before;
        Deliver({c.event});
        EXPECT_EQ(State(), c.after) << std::hex << c.event[0] << " " << c.event[1];
    }
    // After a navigator error the graph stays and running plays again.
    EXPECT_TRUE(m_preview->HasGraph());
    // Stop fails although the graph is there, because it goes by the state, which the error set to
    // NotOpen. FirstPlay needs only the graph.
    EXPECT_EQ(m_preview->Stop(), S_FALSE);
    EXPECT_EQ(m_preview->FirstPlay(), S_OK);
    EXPECT_EQ(State(), DvdStatePlaying);
}

TEST_F(GlimvueControl, StepBackComparesDecimalTimes)
{
    struct Case {
        const char* name;
        long start, now; // BCD time codes
        bool titleChanged;
        std::string call;
    };
    // The times are compared as decimal hhmmss figures, not as seconds. 0:00:58 is 58 and 0:01:00
    // is 100, so they differ by 42 although only two seconds passed, and the chapter restarts. The
    // rows settle 2 as a step back and 10 as a restart, but not where between them the limit lies.
    const Case cases[] = {
        {"2 seconds in: previous chapter", 0x00100000, 0x00120000, false, "PlayPrevChapter 0"},
        {"10 seconds in: the chapter again", 0x00100000, 0x00200000, false, "PlayChapterInTitle 1 1 1"},
        {"0:00:58 to 0:01:00 differs by 42", 0x00580000, 0x00000100, false, "PlayChapterInTitle 1 1 1"},
        {"after a title change: previous chapter", 0x00100000, 0x00200000, true, "PlayPrevChapter 0"},
    };
    for (const Case& c : cases) {
        OpenFake();
        m_preview->m_PlayState = DvdStatePlaying;
        // The start time is sent both before and after the chapter start, so the case holds
        // whichever of the two the control takes as the start of the chapter.
        Deliver({{0x102, 1, 0}, {0x10B, c.start, 0}, {0x103, 1, 0}, {0x10B, c.start, 0}, {0x10B, c.now, 0}});
        // A title change after the last time makes the step go to the previous chapter, even
        // though 10 seconds have passed.
        if (c.titleChanged) Deliver({{0x102, 1, 0}});
        m_calls.clear();
        EXPECT_EQ(m_preview->PreviousChapter(), S_OK) << c.name;
        EXPECT_EQ(m_calls, std::vector<std::string>{c.call}) << c.name;
    }
}

TEST_F(GlimvueControl, RegisterPollsFireNowThenOnChange)
{
    OpenFake();
    m_nav->gprms[10] = 1;
    // Registers are 16 bits without sign, but the event carries them as signed numbers: 40000 -
    // 65536 is -25536.
    m_nav->gprms[15] = 40000;
    HWND events = m_preview->EventWindow().Window();
    EXPECT_EQ(m_preview->GetGPRMs(500), S_OK);
    ASSERT_EQ(m_sink.seen.size(), 1u);
    EXPECT_EQ(m_sink.seen[0], "GPRMsChanged(0,0,0,0,0,0,0,0,0,0,1,0,0,0,0,-25536)");
    // The timer tick is sent by hand, so the test neither waits for the 500 ms period nor depends
    // on it.
    SendMessageW(events, WM_TIMER, 1001, 0);
    EXPECT_EQ(m_sink.seen.size(), 1u) << "no change, no event";
    m_nav->gprms[0] = 7;
    SendMessageW(events, WM_TIMER, 1001, 0);
    EXPECT_EQ(m_sink.seen.size(), 2u);
    // A period of 0 has two meanings: while polling it stops the timer without an event, and when
    // no poll is running it fires the registers once.
    EXPECT_EQ(m_preview->GetGPRMs(0), S_OK);
    EXPECT_EQ(m_sink.seen.size(), 2u) << "stopping is silent";
    EXPECT_EQ(m_preview->EventWindow().PollPeriod(1001), 0);
    EXPECT_EQ(m_preview->GetGPRMs(0), S_OK);
    EXPECT_EQ(m_sink.seen.size(), 3u) << "0 while not polling fires once";
    // A failed read still fires the cache.
    m_nav->registersReadable = false;
    EXPECT_EQ(m_preview->GetGPRMs(0), S_OK);
    // The leading 7 comes from the last successful read, as this one was refused.
    EXPECT_EQ(m_sink.seen.back(), "GPRMsChanged(7,0,0,0,0,0,0,0,0,0,1,0,0,0,0,-25536)");
    // Close leaves the timer alone; its ticks do nothing.
    m_nav->registersReadable = true;
    EXPECT_EQ(m_preview->GetGPRMs(250), S_OK);
    m_preview->Close();
    const std::size_t before = m_sink.seen.size();
    SendMessageW(events, WM_TIMER, 1001, 0);
    EXPECT_EQ(m_sink.seen.size(), before);
}

TEST_F(GlimvueControl, ResumeNeedsTheFlagAndAMenu)
{
    struct Case {
        const char* name;
        bool readable;
        std::uint16_t g10;
        long domain;
        std::vector<std::string> calls;
    };
    // The flag is the lowest bit of register 10: 1 and 3 have it, 2 does not. Play resumes only
    // with the flag set and the domain a menu, 2 or 3; otherwise, and also when the registers
    // cannot be read, it starts title 1.
    const Case cases[] = {
        {"flag set in the manager menu", true, 1, 2, {"Resume 1"}},
        {"flag set in a title-set menu", true, 3, 3, {"Resume 1"}},
        {"flag clear", true, 2, 2, {"PlayTitle 1 1"}},
        {"flag set in a title", true, 1, 4, {"PlayTitle 1 1"}},
        {"registers cannot be read", false, 1, 2, {"PlayTitle 1 1"}},
    };
    for (const Case& c : cases) {
        OpenFake();
        m_nav->registersReadable = c.readable;
        m_nav->gprms[10] = c.g10;
        m_nav->domain = c.domain;
        EXPECT_EQ(m_preview->Play(), S_OK) << c.name;
        EXPECT_EQ(State(), DvdStatePlaying) << c.name;
        EXPECT_EQ(m_calls, c.calls) << c.name;
        // Both ways of starting must also make the video window visible.
        EXPECT_TRUE(m_nav->video.visible) << c.name;
    }
}

TEST_F(GlimvueControl, InputAndMenuCommandsReachTheNavigator)
{
    OpenFake();
    HWND events = m_preview->EventWindow().Window();
    SendMessageW(events, WM_MOUSEMOVE, 0, MAKELPARAM(100, 50));
    SendMessageW(events, WM_LBUTTONUP, 0, MAKELPARAM(30, 40));
    SendMessageW(events, WM_KEYDOWN, VK_LEFT, 0);
    SendMessageW(events, WM_KEYDOWN, VK_RETURN, 0);
    // With the location unreadable, the menu command that follows must add no call, which is why
    // the expected list ends at ActivateButton.
    m_nav->locationReadable = false;
    SendMessageW(events, WM_COMMAND, 0x8004, 0);
    EXPECT_EQ(m_calls, (std::vector<std::string>{"SelectAtPosition 100 50", "SelectAndActivateButton 0",
                                                 "SelectRelativeButton 3", "ActivateButton"}))
        << "no button there activates 0; no location, no chapter play";
    // The click at x = 30 replaced the 100 of the earlier mouse move.
    EXPECT_EQ(m_preview->EventWindow().LastX(), 30);

    m_calls.clear();
    m_preview->m_PlayState = DvdStatePlaying;
    SendMessageW(events, WM_COMMAND, 0x8008, 0);
    // Ending through this command reports CancelFullScreen alone; PlayComplete is kept for play
    // that reaches its end.
    EXPECT_EQ(m_sink.seen, std::vector<std::string>{"CancelFullScreen()"});
    EXPECT_EQ(State(), DvdStateNotOpen);
    EXPECT_EQ(m_calls, std::vector<std::string>{"Stop"});
}

TEST_F(GlimvueControl, SubpictureDisplayAndSafety)
{
    OpenFake();
    long display = -1;
    EXPECT_EQ(m_preview->GetCurrentSubpictureDisplay(&display), S_OK);
    // The navigator gives a "disabled" flag and the control answers with its opposite, so false
    // there becomes 1 here.
    EXPECT_EQ(display, 1);
    long position = 0;
    EXPECT_EQ(m_preview->GetPlayPosition(&position), S_OK);
    EXPECT_EQ(position, 12345);
    // The first argument says which option bits are meant and the second what they should be.
    // Turning on either bit fails; naming both and leaving them off succeeds.
    EXPECT_EQ(m_preview->SetInterfaceSafetyOptions(1, 1), E_FAIL);
    EXPECT_EQ(m_preview->SetInterfaceSafetyOptions(2, 2), E_FAIL);
    EXPECT_EQ(m_preview->SetInterfaceSafetyOptions(3, 0), S_OK);
}

// The recent folder comes from the class its ProgID names; with no such
// class in the settings the window is made without a PreviewPath event.
TEST_F(GlimvueControl, NoRecentListClassNoPreviewPath)
{
    // A second control is needed because the fixture clears the events of its own window's
    // creation. This sink is attached before the window is made, so a PreviewPath event would be
    // caught.
    CPreview other;
    RecordingSink sink;
    other.Advise(&sink);
    ASSERT_TRUE(other.CreateControlWindow(m_host, 0, 0, 320, 240));
    EXPECT_TRUE(sink.seen.empty());
}

} // namespace
} // namespace Glimvue
