// The preview player: positions as cut positions, source frames, the play
// list's refusals, stepping and stopping, a whole play to its end with its
// notices and sound, and the tool's pictures compared with ffmpeg's.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <thread>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/testing/Commands.h"
#include "Base/testing/ScopedEnv.h"
#include "Base/testing/TempDir.h"
#include "Keelform/ILPlayable.h"
#include "Sound/Sound.h"
#include "User/User.h"
#include "User/testing/Headless.h"
#include "UserSeam/UserWindowSystem.h"
#include "Utility/LWindow.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "Viewick/ViewickInternal.h"

namespace {

using namespace Varnis;
using TestSupport::Capture;
using TestSupport::Run;

// Tests the preview player at three levels: the arithmetic of positions and frames alone, the
// manager driven inside this process on a headless window, and the command line tool run as a
// process of its own. For the manager, ListOf supplies a play list of chosen files and lengths and
// Notices collects what is sent back, so a test acts through the manager and then looks at the
// notices, the preview's frame or the recorded sound. The clips are made by ffmpeg on first use
// and shared by the player's and the tool's tests.
const SettingsTest::ScopedHives g_root("viewick-tests");

// ---- Positions ---------------------------------------------------------------------------

TEST(ViewickTranslator, PositionsFallIntoTheCutsOfTheList)
{
    // Two sources of cut 0 count once; cut 1 follows at the out point + 1.
    const ProgressInformationTranslator t({{0, 5000}, {0, 5000}, {1, 3000}});
    ASSERT_EQ(t.Segments().size(), 2u);
    // The first segment runs from 0 to 5000, so the second starts at 5001 and ends 3000 later, at
    // 8001.
    EXPECT_EQ(t.Segments()[1].segment.GetInPoint(), 5001u);
    EXPECT_EQ(t.Segments()[1].segment.GetOutPoint(), 8001u);
    // Expected values are position, offset in the cut and cut index. The out point 5000 already
    // belongs to cut 1 with offset 0, and offsets count from there: 6000 gives 6000 - 5000 = 1000.
    // From the last out point on, the result is cut 0 again: 9000 gives 9000 - 8001 = 999.
    struct Case {
        std::int32_t ms;
        PlayerProgress expected;
    } cases[] = {
        {0, {0, 0, 0}}, {4999, {4999, 4999, 0}}, {5000, {5000, 0, 1}}, {6000, {6000, 1000, 1}},
        {8001, {8001, 0, 0}}, {9000, {9000, 999, 0}},
    };
    for (const Case& c : cases) {
        const PlayerProgress p = t.Translate(c.ms);
        EXPECT_EQ(p.positionMs, c.expected.positionMs) << c.ms;
        EXPECT_EQ(p.offsetInCutMs, c.expected.offsetInCutMs) << c.ms;
        EXPECT_EQ(p.cutIndex, c.expected.cutIndex) << c.ms;
    }
    // With no cuts there is no out point to subtract, so the offset is the position itself.
    const ProgressInformationTranslator none(std::vector<std::pair<std::int32_t, std::uint32_t>>{});
    EXPECT_EQ(none.Translate(700).offsetInCutMs, 700);
}

TEST(ViewickFrames, ASourcesLastFrameIsOneBeforeItsOutPointAndOneMoreInPal)
{
    // At 29.97 frames a second 1000 ms fall into frame 29, so the last frame is 28; at 25 they
    // give frame 25, and PAL takes off two, which makes 23. 2000 ms fall into frame 59, hence 58.
    // An empty segment, and 40 ms in PAL (frame 1 less two), stay at 0 instead of wrapping below
    // it.
    struct Case {
        std::uint32_t frameLength;
        bool pal;
        std::uint32_t in, out, first, last;
    } cases[] = {
        {LFrame::NTSC_FRAME, false, 0, 1000, 0, 28},
        {LFrame::PAL_FRAME, true, 0, 1000, 0, 23},
        {LFrame::NTSC_FRAME, false, 1000, 2000, 29, 58},
        {LFrame::NTSC_FRAME, false, 0, 0, 0, 0},
        {LFrame::PAL_FRAME, true, 0, 40, 0, 0},
    };
    for (const Case& c : cases) {
        // 99 is no expected result, so a call that leaves an output unwritten fails.
        std::uint32_t first = 99, last = 99;
        SourceFrames(FrameClock{c.frameLength}, c.pal, LSegment(c.in, c.out), first, last);
        EXPECT_EQ(first, c.first) << c.in << "-" << c.out;
        EXPECT_EQ(last, c.last) << c.in << "-" << c.out;
    }
}

// ---- The player in a headless window --------------------------------------------------------

// Clips made once per run: red 6 s and blue 5 s with a tone, a 1 s one.
struct Clips {
    Clips()
    {
        const std::string make = "ffmpeg -v error -y -f lavfi -i color=%s:s=352x240:r=30000/1001:d=%s "
                                 "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=%s "
                                 "-c:v mpeg2video -b:v 2M -c:a mp2 -f vob '%s'";
        // The format takes the seconds twice, for the picture's length and for the tone's, before
        // the path. Colour and seconds make the file name, as in red6.mpg.
        auto clip = [&](const std::string& colour, const std::string& seconds) {
            const std::string path = folder.path() + "/" + colour + seconds + ".mpg";
            char command[1024];
            std::snprintf(command, sizeof command, make.c_str(), colour.c_str(), seconds.c_str(), seconds.c_str(),
                          path.c_str());
            // EXPECT and not ASSERT, because a fatal assertion returns without a value and this
            // lambda has to return the path.
            EXPECT_EQ(Run(command), 0) << command;
            return path;
        };
        red = clip("red", "6");
        blue = clip("blue", "5");
        green = clip("green", "1");
        hue = folder.path() + "/hue.mpg";
        // The hue turns by 0.2 radians, about 11 degrees, from one frame to the next, so
        // neighbouring frames differ in colour and a seek can be checked to the frame. This clip
        // has no sound.
        EXPECT_EQ(Run("ffmpeg -v error -y -f lavfi -i testsrc2=s=352x240:r=30000/1001:d=5 -vf 'hue=H=n*0.2' "
                      "-c:v mpeg2video -b:v 6M -f vob '" + hue + "'"),
                  0);
    }
    TestSupport::TempDir folder{TestSupport::TempDir::Public};
    std::string red, blue, green, hue;
};

// The clips are built at the first call, so a run of tests that need none does not start ffmpeg.
const Clips& TheClips()
{
    static const Clips clips; // its folder goes when the program ends
    return clips;
}

// Every file a cut of one source, as long as given.
class ListOf final : public ILPlayable {
public:
    // A total of 0 makes the play time the sum of the sources. Another value is reported as given,
    // whatever the sources add up to, so a one second clip can stand for eight hours.
    ListOf(std::vector<std::pair<std::string, std::uint32_t>> sources, std::uint32_t total = 0) : m_total(total)
    {
        for (auto& [path, ms] : sources) {
            LFile file;
            // A file that does not exist keeps the default LFile and still gets its entry, so the
            // list can carry a missing source. The path is widened char by char, which needs ASCII
            // names.
            if (std::filesystem::exists(path)) file = LFile::Existing(LString(std::u16string(path.begin(), path.end())));
            m_files.push_back(std::make_unique<LFile>(file));
            m_durations.push_back(ms);
            // This tests the parameter and not m_total, which is no longer 0 after the first
            // source with a length.
            if (total == 0) m_total += ms;
        }
    }
    std::uint32_t GetSourceCount() override { return static_cast<std::uint32_t>(m_files.size()); }
    const LFile& GetSourceFile(std::uint32_t i) override { return *m_files.at(i); }
    void GetSourceSegment(std::uint32_t i, LSegment& s) override { s.SetSegment(0, m_durations.at(i)); }
    std::uint32_t GetPlayTime() override { return m_total; }
    // This query and the next return false and leave the segment unwritten, where the tool's play
    // list fills it in.
    bool GetSourceSegmentInCut(std::uint32_t, LSegment&) override { return false; }
    bool GetSourceSegmentInSequence(std::uint32_t, LSegment&) override { return false; }
    std::int32_t GetCutIndexOfSource(std::uint32_t i) override
    {
        return i < m_files.size() ? static_cast<std::int32_t>(i) : -1;
    }
    std::uint32_t GetSourceInCutDuration(std::uint32_t i) override { return m_durations.at(i); }
    bool IsSourceBilingual(std::uint32_t) override { return false; }

private:
    std::vector<std::unique_ptr<LFile>> m_files;
    std::vector<std::uint32_t> m_durations;
    std::uint32_t m_total;
};

// Keeps a copy of each result, so that a test can examine it after the sender has gone on. The
// lock allows notices to arrive on another thread than the test's.
class Notices : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        // The void pointer has to go back to LCommandResult first, the type it is taken to have
        // been sent as; dynamic_cast can then check for the derived class.
        const auto* r = dynamic_cast<const LPlayerCommandResult*>(static_cast<LCommandResult*>(argument));
        // A failure here returns from update alone; the test goes on, marked as failed.
        ASSERT_NE(r, nullptr);
        std::lock_guard<std::mutex> hold(m_lock);
        m_all.push_back(*r);
        m_changed.notify_all();
    }
    // Returns a copy, so a caller can index it while more notices arrive.
    std::vector<LPlayerCommandResult> All()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_all;
    }
    // Searches the whole list at each wake, so an end that came before the call counts too. After
    // 20 s it returns false, and a play that does not end fails its test instead of hanging it.
    bool WaitForEnd()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(20), [&] {
            for (const auto& r : m_all)
                if (r.commandId == PlayerEnded) return true;
            return false;
        });
    }
    void Clear()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_all.clear();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<LPlayerCommandResult> m_all;
};

class ViewickPlayer : public Discaro::User::Testing::HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        InstallUserWindowSystem();
        window = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr, nullptr,
                                 nullptr);
        ASSERT_NE(window, nullptr);
        // The cast from the interface to the class opens Player(), through which Quillet() reaches
        // the preview.
        manager = static_cast<ViewickManager*>(CreateViewickManager());
        manager->AddObserver(&notices);
    }
    void TearDown() override
    {
        // The manager is released while the notices it was given still exist: the fixture's
        // members are destroyed after TearDown.
        manager->Release();
        HeadlessTest::TearDown();
    }
    QuilletViewick& Quillet() { return manager->Player().Quillet(); }

    // As a member it is in place before SetUp creates the manager.
    TestSupport::ScopedEnv sound{"DISCARO_SOUND_BACKEND", "recorder"};
    HWND window = nullptr;
    ViewickManager* manager = nullptr;
    Notices notices;
};

TEST_F(ViewickPlayer, WithoutAWindowNothingOpensAndNothingIsSaid)
{
    // The list is a good one, so the missing SetWindow is all that keeps the preview from opening.
    ListOf list({{TheClips().green, 1000}});
    manager->SetPlayList(&list);
    EXPECT_EQ(Quillet().Preview(), nullptr);
    EXPECT_TRUE(notices.All().empty());
}

TEST_F(ViewickPlayer, EightHoursAreTheLongestPlayList)
{
    manager->SetWindow(LWindow(window));
    // 8 x 3600 x 1000 ms are 28800000. The limit itself still opens and one millisecond more is
    // refused, with the same clip in both cases.
    struct Case {
        std::uint32_t total;
        bool opens;
    } cases[] = {{28800000, true}, {28800001, false}};
    for (const Case& c : cases) {
        notices.Clear();
        ListOf list({{TheClips().green, 1000}}, c.total);
        manager->SetPlayList(&list);
        EXPECT_EQ(Quillet().Preview() != nullptr, c.opens) << c.total;
        const auto all = notices.All();
        if (c.opens) {
            EXPECT_TRUE(all.empty());
        } else {
            ASSERT_EQ(all.size(), 1u);
            EXPECT_EQ(all[0].commandId, PlayerPlayListRefused);
            EXPECT_EQ(all[0].resultCode, 1);
            // The length belongs to the list as a whole, so this refusal names no file.
            EXPECT_EQ(all[0].errorFiles.GetCount(), 0u);
        }
    }
}

TEST_F(ViewickPlayer, AMissingSourceRefusesTheListWithOneErrorFile)
{
    manager->SetWindow(LWindow(window));
    // The missing file stands between two good ones, so a count of one shows that the good ones
    // are not reported along with it.
    ListOf list({{TheClips().green, 1000}, {TheClips().folder.path() + "/gone.mpg", 1000}, {TheClips().blue, 1000}});
    manager->SetPlayList(&list);
    EXPECT_EQ(Quillet().Preview(), nullptr);
    const auto all = notices.All();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].commandId, PlayerPlayListRefused);
    EXPECT_EQ(all[0].resultCode, 1);
    ASSERT_EQ(all[0].errorFiles.GetCount(), 1u);
    EXPECT_EQ(all[0].errorFiles.GetErrorCode(0), 0);
}

TEST_F(ViewickPlayer, StepsWrapAroundAndSeekingToZeroStops)
{
    manager->SetWindow(LWindow(window));
    ListOf list({{TheClips().green, 1000}, {TheClips().blue, 1000}});
    manager->SetPlayList(&list);
    ASSERT_NE(Quillet().Preview(), nullptr);
    const std::uint32_t last = Quillet().LastFrame();
    EXPECT_EQ(last, 57u) << "two sources of frames 0 to 28";
    std::uint32_t at = 99;
    // One step back from frame 0 lands on the last frame, 57, and one step forward from there on
    // 0.
    manager->StepBackward();
    Quillet().Preview()->GetPosition(&at);
    EXPECT_EQ(at, last);
    manager->StepForward();
    Quillet().Preview()->GetPosition(&at);
    EXPECT_EQ(at, 0u);
    // 1500 ms at 29.97 frames a second give 44.96, cut down to frame 44. The progress keeps the
    // milliseconds asked for, not the time of that frame.
    manager->Seek(1500);
    Quillet().Preview()->GetPosition(&at);
    EXPECT_EQ(at, 44u);
    const PlayerProgress sought = notices.All().back().progress;
    EXPECT_EQ(sought.positionMs, 1500);
    EXPECT_EQ(sought.offsetInCutMs, 500) << "offsets in a cut count from the out point before it";
    EXPECT_EQ(sought.cutIndex, 1);
    manager->Seek(0);
    Quillet().Preview()->GetPosition(&at);
    EXPECT_EQ(at, 0u);
    PlayerProgress now;
    manager->GetProgress(&now);
    EXPECT_EQ(now.positionMs, 0);
}

TEST_F(ViewickPlayer, APlayReportsItsPositionAndItsEndAndPlaysTheSound)
{
    manager->SetWindow(LWindow(window));
    ListOf list({{TheClips().green, 1000}});
    manager->SetPlayList(&list);
    // Emptied before the play, so that the sample count below is this play's alone.
    Discaro::Sound::ClearRecording();
    manager->Play();
    ASSERT_TRUE(notices.WaitForEnd());
    const auto all = notices.All();
    ASSERT_GE(all.size(), 4u) << "the play's own, at least one periodic, the end's two";
    // The end is a fixed pair: a progress notice back at position 0, then PlayerEnded.
    EXPECT_EQ(all[all.size() - 2].commandId, PlayerProgressNotice);
    EXPECT_EQ(all[all.size() - 2].progress.positionMs, 0);
    EXPECT_EQ(all.back().commandId, PlayerEnded);
    int periodic = 0;
    // Leaves out the first notice and the two of the end. Writing i + 2 < size avoids an unsigned
    // subtraction. A second holds five periods of 200 ms, so asking for three leaves room for
    // delays.
    for (std::size_t i = 1; i + 2 < all.size(); ++i) periodic += all[i].commandId == PlayerProgressNotice;
    EXPECT_GE(periodic, 3) << "every 200 ms of a second";
    // The tone has 48000 samples a second, so the bound asks for more than five sixths of them.
    EXPECT_GT(Discaro::Sound::RecordedSampleCount(), 40000u) << "most of a second of the mono tone";
    EXPECT_EQ(Quillet().Preview()->GetShownCount(), Quillet().LastFrame() + 1u) << "every frame from the first";
}

TEST_F(ViewickPlayer, ANewPlayListWhilePlayingEndsTheOldPlayerFirst)
{
    manager->SetWindow(LWindow(window));
    ListOf first({{TheClips().red, 6000}});
    manager->SetPlayList(&first);
    manager->Play();
    // Long enough for the play to get going and far below the clip's 6 s, so the list is replaced
    // in mid-play.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ListOf second({{TheClips().green, 1000}});
    manager->SetPlayList(&second);
    // Cleared once SetPlayList has returned, since notices up to then may still be the old play's.
    // The wait that follows is longer than the 200 ms between progress notices, so a player still
    // running would show itself.
    notices.Clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(notices.All().empty()) << "no notice of the old list after it was replaced";
}

// ---- The tool ------------------------------------------------------------------------------------

std::string Tool(const std::string& arguments, int* status)
{
    const std::string out = TestSupport::Output(std::string("'") + DISCARO_PREVIEW + "' " + arguments, status);
    // After a normal exit the wait status is replaced by the exit code, which callers compare with
    // 0 or 1; another kind of end leaves it raw.
    if (status && WIFEXITED(*status)) *status = WEXITSTATUS(*status);
    return out;
}

// The colour at the window's centre, from a PNG.
std::uint32_t Centre(const std::string& png)
{
    std::vector<std::uint32_t> pixels;
    int w = 0, h = 0;
    // Near looks at the low 24 bits, so the value for an unreadable picture counts as white there,
    // far from both red and blue.
    if (!Discaro::User::Testing::ReadPng(png, pixels, w, h) || w == 0) return 0xFFFFFFFF;
    // Middle row times width plus middle column: 320 x 240 gives 120 x 320 + 160 = 38560. The mask
    // drops the top byte, leaving the colour.
    return pixels[static_cast<std::size_t>(h / 2 * w + w / 2)] & 0xFFFFFF;
}

// Each of the three colour bytes may be off by up to 24, since MPEG-2 coding and the colour
// conversion do not give back a pure colour exactly.
bool Near(std::uint32_t pixel, std::uint32_t rgb)
{
    for (int shift : {0, 8, 16}) {
        const int a = static_cast<int>((pixel >> shift) & 0xFF), b = static_cast<int>((rgb >> shift) & 0xFF);
        if (std::abs(a - b) > 24) return false;
    }
    return true;
}

TEST(ViewickTool, SeeksShowTheCutOfTheirPosition)
{
    const Clips& clips = TheClips();
    // The red clip lasts 6 s, so 2000 ms lie in it and 8000 ms about 2 s into the blue one.
    struct Case {
        int ms;
        std::uint32_t rgb;
    } cases[] = {{2000, 0xFF0000}, {8000, 0x0000FF}};
    for (const Case& c : cases) {
        const std::string png = clips.folder.path() + "/at" + std::to_string(c.ms) + ".png";
        int status = -1;
        const std::string out =
            Tool(png + " " + std::to_string(c.ms) + " '" + clips.red + "' '" + clips.blue + "'", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_TRUE(Near(Centre(png), c.rgb)) << c.ms << ": " << std::hex << Centre(png);
    }
}

TEST(ViewickTool, ThePictureOfASeekIsTheFrameFfmpegDecodesThere)
{
    const Clips& clips = TheClips();
    const std::string png = clips.folder.path() + "/hue3000.png";
    const std::string reference = clips.folder.path() + "/hue89.png";
    int status = -1;
    Tool(png + " 3000 '" + clips.hue + "'", &status);
    ASSERT_EQ(status, 0);
    // Frame 89 (3000 ms at 29.97 frames a second), scaled as the player scales.
    ASSERT_EQ(TestSupport::Run("ffmpeg -v error -y -i '" + clips.hue + "' -vf 'select=eq(n\\,89),scale=320:240:flags=bicubic+"
                  "accurate_rnd+full_chroma_int,format=rgb24' -frames:v 1 '" + reference + "'"),
              0);
    // ffmpeg logs the result to stderr, hence the redirection. The pattern admits letters because
    // equal pictures print inf.
    const std::string psnr = Capture("ffmpeg -i '" + png + "' -i '" + reference +
                                     "' -lavfi psnr -f null - 2>&1 | grep -o 'average:[0-9.inf]*'");
    // rfind from position 0 tests for a prefix. It is asserted because the value is cut out after
    // these 8 characters and std::stod throws on text that is no number.
    ASSERT_EQ(psnr.rfind("average:", 0), 0u) << psnr;
    const std::string value = psnr.substr(8);
    EXPECT_TRUE(value == "inf" || std::stod(value) >= 30.0) << psnr;
}

TEST(ViewickTool, AMissingFileRefusesThePlayList)
{
    const Clips& clips = TheClips();
    int status = -1;
    const std::string out = Tool(clips.folder.path() + "/none.png 1000 '" + clips.red + "' '" + clips.folder.path() +
                                     "/missing.mpg'",
                                 &status);
    EXPECT_EQ(status, 1);
    // In the tool's output this is command 5 with result 1. A single line break shows that neither
    // the seek after the refusal nor clearing the list prints a further notice.
    EXPECT_EQ(out.rfind("notice 5 1 ", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    EXPECT_FALSE(std::filesystem::exists(clips.folder.path() + "/none.png"));
}

} // namespace
