// The capture package over the DV camcorder plug-in and a simulated deck on
// the virtual clock: a PAL tape of six recordings (blank to the end) scanned,
// captured whole and in pieces; a 20-minute tape of the same shape (its long
// recording over five minutes) cut by the recording time limit; and the ways
// an automatic capture ends before the tape does.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <numeric>
#include <optional>

#include "Base/testing/Commands.h"
#include "Base/testing/RunFixture.h"
#include "Base/testing/TempDir.h"
#include "CaptureListeners.h"
#include "Com/Com.h"
#include "Com/Registration.h"
#include "TapeDriver/SimTape.h"
#include "TapeDriver/TapeBus.h"
#include "VideoDeviceController.h"
#include "VirtualTime.h"

using namespace Discaro::TapeDriver;
namespace fs = std::filesystem;

namespace {

// The recordings' lengths in seconds; the third outlasts the five minutes
// of the shortest recording time limit.
constexpr double kLengths[] = {12, 8, 310, 10, 6, 14};
// The tape captured whole and in pieces: the same shape in seconds, its
// third recording longer than a piece. A longer tape would prove nothing
// more: each piece and file is judged frame for frame all the same.
constexpr double kShortLengths[] = {3, 2, 8, 2, 2, 3};
constexpr unsigned long kPieceSeconds = 5;
constexpr std::uint64_t kFrameBytes = 144000;

HRESULT RegisterModule(const char* path)
{
    void* module = dlopen(path, RTLD_NOW);
    if (!module) return E_FAIL;
    auto call = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"));
    return call ? call() : E_FAIL;
}

// The framework and the DV plug-in, into the process's own user store
// (CaptureListeners.h), which the tools the tests start inherit.
void RegisterThePlugIn()
{
    Discaro::Com::SetRegistrationTarget(Discaro::Com::RegistrationTarget::User);
    ASSERT_EQ(RegisterModule(CAPTURE_FRAMEWORK_MODULE), S_OK);
    ASSERT_EQ(RegisterModule(DOVETTA_MODULE), S_OK);
}

std::uint64_t Frames(double seconds)
{
    return static_cast<std::uint64_t>(seconds * 25);
}

// Ten seconds of ffmpeg's PAL DV, looped past the recordings' total, made
// into the short tape with fifteen seconds of blank after them (more than
// the blank that ends an automatic capture), once per test run.
std::string ShortTapeIndex()
{
    const std::string folder = TestSupport::RunFixture("capture-road-short-tape", [](const std::string& dir) {
        std::string lengths;
        for (double l : kShortLengths) lengths += (lengths.empty() ? "" : ",") + std::to_string(static_cast<int>(l));
        return TestSupport::Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
                                "sine=frequency=1000:sample_rate=48000 -t 10 -ac 2 -target pal-dv '" +
                                dir + "/ten.dv'") == 0 &&
            TestSupport::Run("ffmpeg -nostdin -v error -y -stream_loop 2 -i '" + dir +
                             "/ten.dv' -c copy -f dv '" + dir + "/long.dv'") == 0 &&
            TestSupport::Run("'" + std::string(DISCARO_SIMTAPE) + "' make '" + dir + "/tape' '" + dir + "/long.dv' --lengths " +
                             lengths + " --blank-end 15") == 0 &&
            fs::remove(dir + "/long.dv") && fs::remove(dir + "/ten.dv");
    });
    return folder.empty() ? folder : folder + "/tape";
}

// The same, as a 20-minute tape of kLengths, and a minute of three
// recordings for the command-line tool beside it.
std::string TapeIndex()
{
    const std::string folder = TestSupport::RunFixture("capture-road-tape", [](const std::string& dir) {
        const double total = std::accumulate(std::begin(kLengths), std::end(kLengths), 0.0);
        std::string lengths;
        for (double l : kLengths) lengths += (lengths.empty() ? "" : ",") + std::to_string(static_cast<int>(l));
        return TestSupport::Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
                                "sine=frequency=1000:sample_rate=48000 -t 10 -ac 2 -target pal-dv '" +
                                dir + "/ten.dv'") == 0 &&
            TestSupport::Run("ffmpeg -nostdin -v error -y -stream_loop " + std::to_string(int(total / 10)) + " -i '" +
                             dir + "/ten.dv' -c copy -f dv '" + dir + "/long.dv'") == 0 &&
            TestSupport::Run("'" + std::string(DISCARO_SIMTAPE) + "' make '" + dir + "/tape' '" + dir + "/long.dv' --lengths " +
                             lengths + " --blank-end " + std::to_string(int(1200 - total))) == 0 &&
            // A minute of three recordings for the command-line tool.
            TestSupport::Run("'" + std::string(DISCARO_SIMTAPE) + "' make '" + dir + "/minute' '" + dir +
                             "/long.dv' --lengths 20,20,20 --blank-end 15") == 0 &&
            fs::remove(dir + "/long.dv") && fs::remove(dir + "/ten.dv");
    });
    return folder.empty() ? folder : folder + "/tape";
}

// The notifications, and on each transport change (2) the state the manager
// then reports, while sampling is on.
struct CodesAndStates : Codes {
    Varnis::ILVideoDeviceManager* manager = nullptr;
    std::atomic<bool> sampling{false};
    std::mutex stateLock;
    std::vector<int> states;
    void update(SKObservable* source, void* argument) override
    {
        Codes::update(source, argument);
        if (*static_cast<std::int32_t*>(argument) != 2 || !sampling) return;
        const int state = manager->GetTransportState();
        std::lock_guard hold(stateLock);
        if (states.empty() || states.back() != state) states.push_back(state);
    }
    std::vector<int> Sampled()
    {
        std::lock_guard hold(stateLock);
        return states;
    }
};

// Whether needles appear in haystack in their order, others between them.
bool InOrder(const std::vector<int>& haystack, std::initializer_list<int> needles)
{
    auto at = haystack.begin();
    for (int n : needles) {
        at = std::find(at, haystack.end(), n);
        if (at == haystack.end()) return false;
        ++at;
    }
    return true;
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether the files, joined, are `whole` byte for byte; compared a piece at a
// time, as a tape's media runs to gigabytes (which a sanitizer's shadow
// memory multiplies). *equal counts the bytes found equal.
bool JoinedEqual(const std::vector<fs::path>& files, const fs::path& whole, std::uint64_t* equal)
{
    std::ifstream expected(whole, std::ios::binary);
    std::vector<char> got(1 << 20), wanted(1 << 20);
    *equal = 0;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        for (;;) {
            in.read(got.data(), static_cast<std::streamsize>(got.size()));
            const std::streamsize n = in.gcount();
            if (n == 0) break;
            expected.read(wanted.data(), n);
            if (expected.gcount() != n || std::memcmp(got.data(), wanted.data(), static_cast<std::size_t>(n)) != 0)
                return false;
            *equal += static_cast<std::uint64_t>(n);
        }
    }
    return !expected.read(wanted.data(), 1) && expected.gcount() == 0;
}

class CaptureRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterThePlugIn(); }

    void SetUp() override
    {
        ClearSettings();
        m_time = std::make_unique<VirtualTime>();
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        m_manager = Varnis::CreateVideoDeviceManager();
        ASSERT_TRUE(m_manager);
        m_codes.manager = m_manager;
        m_folder = m_dir / "captured";
        fs::create_directory(m_folder);
    }

    void TearDown() override
    {
        if (m_manager) {
            m_manager->StopAutoCapturing();
            m_manager->StopBatchCapturing();
            if (m_manager->IsConnected()) m_manager->RemoveCapturingEventListener(&m_heard);
            m_manager->Disconnect();
            m_manager->Release();
        }
        if (m_deck) TapeBus::Instance().Unplug(m_deck);
        m_deck.reset();
        CoUninitialize();
        m_time.reset();
    }

    // The deck, holding the tape of `index`, plugged in place of any before.
    void Insert(const std::string& index)
    {
        ASSERT_FALSE(index.empty());
        std::string error;
        m_tape = LoadTape(index, &error);
        ASSERT_TRUE(m_tape) << error;
        if (m_deck) TapeBus::Instance().Unplug(m_deck);
        m_deck = PlugDeck(m_tape, "Sim Deck", 0x0080450000000D01ull);
    }

    // Connects to the deck, which holds the 20-minute tape unless the case
    // inserted another.
    void Connect()
    {
        if (!m_deck) {
            ASSERT_NO_FATAL_FAILURE(Insert(TapeIndex()));
        }
        const Varnis::LFolder folder(LString(std::u16string(m_folder.begin(), m_folder.end()).c_str()));
        ASSERT_TRUE(m_manager->Connect(folder, nullptr, nullptr, 0, true, false, &m_codes));
        // The plug-in knows the cassette, the transport and the kind of
        // device once it has polled the deck; it scans only a deck it knows
        // for one, and the answers come in no fixed order.
        for (int waited = 0; (m_manager->GetMediumState() == 0 || m_manager->GetTransportState() == 0 ||
                              m_manager->GetDeviceKind() == 0) &&
             waited < 100;
             ++waited)
            Sleep(100);
        m_manager->AddCapturingEventListener(&m_heard);
    }

    // The captured files in the order they were reported.
    std::vector<fs::path> Files()
    {
        std::vector<fs::path> out;
        for (const auto& e : m_heard.Of(Varnis::TAPEWELL_EVENT_FILE_CAPTURED)) {
            const std::u16string path = e.GetCapturedFilename().GetString();
            out.emplace_back(std::string(path.begin(), path.end()));
        }
        return out;
    }

    // The events heard, for a failure's text.
    std::string Told()
    {
        std::string out;
        std::lock_guard hold(m_heard.lock);
        for (const auto& e : m_heard.events)
            out += std::to_string(e.GetEventID()) + "/" + std::to_string(e.GetCapturingError()) + "/" +
                std::to_string(e.GetCapturingCompleteCause()) + " ";
        return out;
    }

    // Every file, joined, is the tape's media byte for byte.
    void ExpectTheTapesMedia(const std::vector<fs::path>& files)
    {
        std::uint64_t equal = 0;
        EXPECT_TRUE(JoinedEqual(files, m_tape->media, &equal)) << equal << " bytes equal";
    }

    TestSupport::TempDir m_dir;
    std::string m_folder;
    std::shared_ptr<SimTapeCassette> m_tape;
    std::unique_ptr<VirtualTime> m_time;
    std::shared_ptr<SimTapeDeck> m_deck;
    Varnis::ILVideoDeviceManager* m_manager = nullptr;
    Heard m_heard;
    CodesAndStates m_codes;
};

TEST_F(CaptureRoad, ScanWholeTapeAndPieces)
{
    ASSERT_NO_FATAL_FAILURE(Insert(ShortTapeIndex()));
    ASSERT_NO_FATAL_FAILURE(Connect());
    const auto recorded = static_cast<std::uint32_t>(
        std::accumulate(std::begin(kShortLengths), std::end(kShortLengths), 0.0) * 1000);

    // Each scene's duration ends ten frames early; the 400 ms a segment adds make it whole.
    m_manager->ScanTape(true);
    ASSERT_TRUE(m_heard.WaitFor(Varnis::TAPEWELL_EVENT_TAPE_INFORMATION));
    const auto info = m_heard.Of(Varnis::TAPEWELL_EVENT_TAPE_INFORMATION)[0];
    EXPECT_EQ(info.GetNumOfBatchCapturing(), 6u);
    EXPECT_EQ(info.GetRecordTime(), recorded);

    // The whole tape from its start: a file per recording.
    m_codes.Take();
    m_codes.sampling = true;
    const DWORD started = GetTickCount();
    ASSERT_TRUE(m_manager->StartAutoCapturing(true));
    ASSERT_TRUE(m_heard.WaitFor(Varnis::TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE));
    m_codes.sampling = false;
    // Rewound from where the scan left the tape, stopped at its start, played.
    const auto states = m_codes.Sampled();
    EXPECT_TRUE(InOrder(states, {kStateRewind, kStateStop, kStatePlay}))
        << ::testing::PrintToString(states);
    EXPECT_EQ(m_heard.Of(Varnis::TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE)[0].GetCapturingCompleteCause(),
              LCapturingEvent::CAPTURING_COMPLETE_NORMAL);
    EXPECT_TRUE(m_heard.Of(Varnis::TAPEWELL_EVENT_ERROR).empty());
    const auto codes = m_codes.Take();
    EXPECT_NE(std::find(codes.begin(), codes.end(), 6), codes.end()) << "the stream's end was told";
    // The last recording's end, then "NoRecordDuration" of blank.
    EXPECT_GE(m_heard.TimeOf(Varnis::TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE) - started, recorded + 10000u);
    for (const auto& p : m_heard.Of(Varnis::TAPEWELL_EVENT_PROGRESS)) EXPECT_LE(p.GetProgress(), 99u);
    EXPECT_FALSE(m_heard.Of(Varnis::TAPEWELL_EVENT_PROGRESS).empty());

    const auto files = Files();
    ASSERT_EQ(files.size(), 6u);
    const auto dates = m_heard.Of(Varnis::TAPEWELL_EVENT_FILE_CAPTURED);
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i].filename().string().substr(0, 7), "Capture");
        EXPECT_EQ(fs::file_size(files[i]), Frames(kShortLengths[i]) * kFrameBytes) << files[i];
        // Recordings start ten minutes apart.
        // Each recording began ten minutes after the last one ended (dates in whole seconds).
        if (i > 0) {
            EXPECT_NEAR(dates[i].GetRecordingDate() - dates[i - 1].GetRecordingDate(), 600 + kShortLengths[i - 1], 1)
                << i;
        }
    }
    EXPECT_EQ(TestSupport::Capture("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                                   "stream=nb_read_packets -of default=nw=1:nk=1 '" +
                                   files[0].string() + "'"),
              std::to_string(Frames(kShortLengths[0])) + "\n");
    ExpectTheTapesMedia(files);
    for (const auto& f : files) fs::remove(f);

    // In pieces of at most kPieceSeconds: the long recording is cut in two.
    m_heard.Clear();
    ASSERT_TRUE(m_manager->StartBatchCapturing(kPieceSeconds));
    for (std::size_t piece = 1;; ++piece) {
        const int answer = m_manager->CaptureNextBatchItem();
        if (answer == 2) break;
        ASSERT_EQ(answer, 0) << piece;
        ASSERT_TRUE(m_heard.WaitFor(Varnis::TAPEWELL_EVENT_BATCH_PIECE_CAPTURED, piece)) << piece;
        ASSERT_LE(piece, 7u);
    }
    EXPECT_EQ(m_heard.Of(Varnis::TAPEWELL_EVENT_BATCH_PIECE_CAPTURED).size(), 7u);
    EXPECT_TRUE(m_heard.Of(Varnis::TAPEWELL_EVENT_ERROR).empty());
    const auto pieces = Files();
    ASSERT_EQ(pieces.size(), 7u);
    // Only the piece that starts inside the long recording, where the camcorder
    // made no cut, says its file was divided by force.
    const auto told = m_heard.Of(Varnis::TAPEWELL_EVENT_FILE_CAPTURED);
    const bool forced[] = {false, false, false, true, false, false, false};
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(told[i].IsForceDividing(), forced[i]) << i;
    EXPECT_EQ(fs::file_size(pieces[0]), Frames(kShortLengths[0]) * kFrameBytes);
    EXPECT_EQ(fs::file_size(pieces[2]) + fs::file_size(pieces[3]), Frames(kShortLengths[2]) * kFrameBytes);
    ExpectTheTapesMedia(pieces);
}

TEST_F(CaptureRoad, AutomaticCaptureEndedEarly)
{
    struct Case {
        const char* what;
        std::function<void(const std::shared_ptr<SimTapeDeck>&)> act;
        std::optional<std::int32_t> error;
        LCapturingEvent::CAPTURING_COMPLETE_CAUSE cause;
    } cases[] = {
        {"fast forward on the deck", [](const auto& deck) { deck->SetMode(ED_MODE_FF); },
         Varnis::TAPEWELL_ERROR_TRANSPORT_LEFT_PLAY, LCapturingEvent::CAPTURING_COMPLETE_EARLY},
        {"unplugged", [](const auto& deck) { TapeBus::Instance().Unplug(deck); },
         Varnis::TAPEWELL_ERROR_DEVICE_REMOVED, LCapturingEvent::CAPTURING_COMPLETE_EARLY},
        {"the other system", [](const auto& deck) { deck->SetFrameFault(FrameFault::OtherSystem, 0); },
         Varnis::TAPEWELL_ERROR_OTHER_VIDEO_SYSTEM, LCapturingEvent::CAPTURING_COMPLETE_EARLY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        m_heard.Clear();
        ASSERT_NO_FATAL_FAILURE(Connect());
        ASSERT_TRUE(m_manager->StartAutoCapturing(true));
        ASSERT_TRUE(m_heard.WaitFor(Varnis::TAPEWELL_EVENT_FILE_STARTED));
        Sleep(5000);
        c.act(m_deck);
        ASSERT_TRUE(m_heard.WaitFor(Varnis::TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE));
        const auto errors = m_heard.Of(Varnis::TAPEWELL_EVENT_ERROR);
        ASSERT_FALSE(errors.empty()) << Told();
        EXPECT_EQ(errors[0].GetCapturingError(), *c.error);
        EXPECT_EQ(m_heard.Of(Varnis::TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE)[0].GetCapturingCompleteCause(), c.cause);
    }
}

TEST_F(CaptureRoad, StopWhileRewindingCapturesNothing)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    // Played on the deck half a minute in, so that the automatic capture rewinds first.
    m_deck->SetMode(ED_MODE_PLAY);
    Sleep(30000);
    m_deck->SetMode(ED_MODE_STOP);
    Sleep(2000);
    ASSERT_GT(m_deck->HeadAtn(), 0u) << m_deck->Mode();
    ASSERT_TRUE(m_manager->StartAutoCapturing(true));
    ASSERT_TRUE(m_deck->WaitForMode(ED_MODE_REW, 10000));
    m_manager->StopAutoCapturing();
    ASSERT_TRUE(m_heard.WaitFor(Varnis::TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE));
    EXPECT_EQ(m_heard.Of(Varnis::TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE)[0].GetCapturingCompleteCause(),
              LCapturingEvent::CAPTURING_COMPLETE_ABORTED);
    EXPECT_TRUE(m_heard.Of(Varnis::TAPEWELL_EVENT_ERROR).empty());
    EXPECT_TRUE(m_heard.Of(Varnis::TAPEWELL_EVENT_FILE_STARTED).empty());
    EXPECT_TRUE(fs::is_empty(m_folder));
}

TEST_F(CaptureRoad, RecordingTimeLimitAfterAScan)
{
    SaveSetting(Tapewell::kGeneralKey, u"MaxRecordingTime", 0); // five minutes
    ASSERT_NO_FATAL_FAILURE(Connect());
    m_manager->ScanTape(true);
    ASSERT_TRUE(m_heard.WaitFor(Varnis::TAPEWELL_EVENT_TAPE_INFORMATION));
    // Without a scan's figures there is no progress, hence no limit.
    ASSERT_EQ(m_heard.Of(Varnis::TAPEWELL_EVENT_TAPE_INFORMATION)[0].GetNumOfBatchCapturing(), 6u);
    const DWORD first = GetTickCount();
    ASSERT_TRUE(m_manager->StartAutoCapturing(true));
    ASSERT_TRUE(m_heard.WaitFor(Varnis::TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE));
    EXPECT_EQ(m_heard.Of(Varnis::TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE)[0].GetCapturingCompleteCause(),
              LCapturingEvent::CAPTURING_COMPLETE_EARLY);
    const DWORD ended = m_heard.TimeOf(Varnis::TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE) - first;
    EXPECT_GE(ended, 300000u);
    EXPECT_LT(ended, 320000u);
    // The files hold the tape's frames from its start, and stop inside the long recording.
    std::uint64_t bytes = 0;
    for (const auto& f : Files()) bytes += fs::file_size(f);
    EXPECT_GT(bytes, Frames(kLengths[0] + kLengths[1]) * kFrameBytes);
    EXPECT_LT(bytes, Frames(kLengths[0] + kLengths[1] + kLengths[2]) * kFrameBytes);
}

// discaro-capture on the minute's tape, the time virtual: every line it
// prints, its files together the tape's media, its exit status.
TEST_F(CaptureRoad, TheCommandLineToolCapturesAMinuteTape)
{
    const std::string minute = fs::path(TapeIndex()).parent_path() / "minute";
    const std::string media = minute + ".media";
    // The tool plugs a deck of its own; the case plugs none.
    struct Case {
        const char* job;
        std::size_t files;
    } cases[] = {{"auto", 3}, {"batch 7", 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job);
        const fs::path folder = m_dir / (std::string("tool-") + c.job[0]);
        fs::create_directory(folder);
        const std::string out = TestSupport::Capture("'" + std::string(DISCARO_CAPTURE) + "' '" + minute + "' '" + folder.string() +
                                                     "' " + c.job + "; echo status $?");
        EXPECT_NE(out.find("status 0"), std::string::npos) << out;
        std::vector<fs::path> files;
        for (const auto& f : fs::directory_iterator(folder)) files.push_back(f.path());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files.size(), c.files) << out;
        for (const auto& f : files)
            EXPECT_NE(out.find("event 1 error 0 file " + f.string() + " "), std::string::npos) << f;
        std::uint64_t equal = 0;
        EXPECT_TRUE(JoinedEqual(files, media, &equal)) << equal << " bytes equal";
    }
}

// The capture folder on a disk too small: discaro-capture in a mount
// namespace of its own over a small tmpfs, the files copied out before the
// namespace (and its disk) goes. Too small for the second recording, the
// capture ends with a full disk and keeps the first; too small for the
// writer's buffer and reserve, it is refused at once as a full disk. Either
// way the tool's status says it failed.
TEST_F(CaptureRoad, AFullDiskEndsTheCaptureAndKeepsTheEarlierFiles)
{
    const fs::path disk = m_dir / "disk";
    fs::create_directory(disk);
    const std::string mount = "unshare -m sh -c 'mount --make-rprivate / && mount -t tmpfs -o size=";
    if (TestSupport::Run(mount + "1m tmpfs \"$0\"' '" + disk.string() + "' 2>/dev/null") != 0)
        GTEST_SKIP() << "no private mount namespace to hold a small disk (needs root or user namespaces)";
    const std::string minute = fs::path(TapeIndex()).parent_path() / "minute";
    // The writer stops while the free space is less than its buffer and reserve
    // (some 66 MB): on 180 MiB the first 20 s recording (72 MB) fits, the second does not.
    struct Case {
        const char* size;
        std::size_t files;
    } cases[] = {{"180m", 2}, {"40m", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const fs::path kept = m_dir / (std::string("kept-") + c.size);
        fs::create_directory(kept);
        const std::string out = TestSupport::Capture(
            mount + c.size + " tmpfs \"$0\" && { \"$1\" \"$2\" \"$0\" auto; echo status $?; }; cp \"$0\"/* \"$3\"/' '" +
            disk.string() + "' '" + std::string(DISCARO_CAPTURE) + "' '" + minute + "' '" + kept.string() + "' 2>/dev/null");
        EXPECT_NE(out.find("event 2 error 6 "), std::string::npos) << out;
        EXPECT_NE(out.find("status 1"), std::string::npos) << out;
        const auto complete = out.find("event 3 ");
        ASSERT_NE(complete, std::string::npos) << out;
        EXPECT_NE(out.substr(complete, out.find('\n', complete) - complete).find(" cause 1 "), std::string::npos) << out;
        std::vector<fs::path> files;
        for (const auto& f : fs::directory_iterator(kept)) files.push_back(f.path());
        std::sort(files.begin(), files.end());
        ASSERT_EQ(files.size(), c.files) << out;
        if (files.empty()) continue;
        EXPECT_LT(fs::file_size(files[1]), Frames(20) * kFrameBytes);
        const auto first = ReadBytes(files[0]);
        const auto media = ReadBytes(minute + ".media");
        ASSERT_EQ(first.size(), Frames(20) * kFrameBytes) << out;
        EXPECT_TRUE(std::equal(first.begin(), first.end(), media.begin()));
    }
}

// Batch capture after a scan at the deck's fastest search, which shows one
// frame in ten: every recording the scan finds, the short ones too, becomes
// one file of all its frames, judged against the tape (discaro-capture in its
// own process, on the virtual clock).
class BatchCaptureRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterThePlugIn(); }
    // Twelve seconds of ffmpeg's NTSC and PAL DV, made once per test run.
    static std::string Sources()
    {
        return TestSupport::RunFixture("capture-road-sources", [](const std::string& dir) {
            const std::string input = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=";
            const std::string sound = " -f lavfi -i sine=frequency=1000:sample_rate=48000 -t 12 -ac 2 -target ";
            return TestSupport::Run(input + "720x480:rate=30000/1001" + sound + "ntsc-dv '" + dir + "/ntsc.dv'") == 0 &&
                TestSupport::Run(input + "720x576:rate=25" + sound + "pal-dv '" + dir + "/pal.dv'") == 0;
        });
    }
    TestSupport::TempDir m_dir;
};

// Whether the file is the frames of the tape's media from frame `first` on.
bool FramesOfTheTape(const fs::path& file, const SimTapeCassette& tape, std::uint64_t first)
{
    const auto bytes = ReadBytes(file);
    const auto media = ReadBytes(tape.media);
    const std::uint64_t from = first * tape.frameBytes;
    return bytes.size() % tape.frameBytes == 0 && from + bytes.size() <= media.size() &&
        std::equal(bytes.begin(), bytes.end(), media.begin() + static_cast<std::ptrdiff_t>(from));
}

// A capture killed at any moment leaves no file posing as whole: the one it
// was writing says by its name that it is unfinished, the next start cuts it
// to its whole frames (or removes it), and the files closed before it are
// the tape's recordings.
TEST_F(BatchCaptureRoad, AKilledCapturesFileIsRepairedByTheNextStart)
{
    const std::string sources = Sources();
    ASSERT_FALSE(sources.empty());
    const fs::path tape = m_dir / "tape";
    ASSERT_EQ(TestSupport::Run("'" + std::string(DISCARO_SIMTAPE) + "' make '" + tape.string() + "' '" + sources +
                               "/pal.dv' --lengths 4,4,4 --blank-end 3"),
              0);
    std::string error;
    const auto cassette = LoadTape(tape, &error);
    ASSERT_TRUE(cassette) << error;
    const std::uint32_t apf = AtnPerFrame(cassette->kind);
    int repairs = 0;
    // Killed after this many progress reports (a second of tape each).
    for (int moment : {1, 2, 4, 5, 7, 9, 10}) {
        SCOPED_TRACE("killed after progress " + std::to_string(moment));
        const fs::path folder = m_dir / ("killed-" + std::to_string(moment));
        fs::create_directory(folder);
        FILE* run = popen(("exec 2>&1; echo $$; exec '" + std::string(DISCARO_CAPTURE) + "' '" + tape.string() + "' '" + folder.string() +
                           "' batch 300")
                              .c_str(),
                          "r");
        ASSERT_TRUE(run);
        char line[512];
        pid_t pid = 0;
        int heard = 0;
        std::string told;
        while (fgets(line, sizeof line, run)) {
            told += line;
            if (pid == 0) pid = static_cast<pid_t>(std::atol(line));
            if (std::strncmp(line, "event 5 ", 8) == 0 && ++heard == moment && pid > 0) kill(pid, SIGKILL);
        }
        pclose(run);
        ASSERT_EQ(heard, moment) << told;
        // What the killed capture left: whole files, and at most one unfinished.
        std::vector<fs::path> whole, unfinished;
        for (const auto& f : fs::directory_iterator(folder))
            (f.path().extension() == ".part" ? unfinished : whole).push_back(f.path());
        std::sort(whole.begin(), whole.end());
        EXPECT_LE(unfinished.size(), 1u) << told;
        ASSERT_LE(whole.size(), 3u);
        for (std::size_t i = 0; i < whole.size(); ++i) {
            EXPECT_EQ(fs::file_size(whole[i]),
                      (cassette->stretches[i].endAtn - cassette->stretches[i].startAtn) / apf * cassette->frameBytes);
            EXPECT_TRUE(FramesOfTheTape(whole[i], *cassette, cassette->stretches[i].firstFrame)) << whole[i];
        }

        // The next start in that folder.
        const std::string out = TestSupport::Capture("'" + std::string(DISCARO_CAPTURE) + "' '" + tape.string() + "' '" +
                                                     folder.string() + "' auto 2>&1; echo status $?");
        // Whole, though the tape's end came before the blank that ends a capture.
        EXPECT_NE(out.find("event 3 "), std::string::npos) << out;
        EXPECT_NE(out.find("status 0"), std::string::npos) << out;
        for (const auto& f : fs::directory_iterator(folder)) EXPECT_NE(f.path().extension(), ".part") << f.path();
        for (std::size_t i = 0; i < whole.size(); ++i)
            EXPECT_TRUE(FramesOfTheTape(whole[i], *cassette, cassette->stretches[i].firstFrame)) << whole[i];
        if (unfinished.empty()) continue;
        // Repaired: the first frames of the recording it was taking, whole; or gone.
        const fs::path repaired = fs::path(unfinished[0]).replace_extension();
        if (!fs::exists(repaired)) continue;
        const std::size_t index = whole.size();
        ASSERT_LT(index, 3u);
        EXPECT_GT(fs::file_size(repaired), 0u);
        EXPECT_TRUE(FramesOfTheTape(repaired, *cassette, cassette->stretches[index].firstFrame)) << repaired;
        ++repairs;
    }
    EXPECT_GT(repairs, 0) << "no moment left frames to repair";
}

TEST_F(BatchCaptureRoad, EveryRecordingTheScanFindsIsOneFileOfAllItsFrames)
{
    const std::string sources = Sources();
    ASSERT_FALSE(sources.empty());
    // Recordings of whole and odd lengths; each at least ten frames, so that
    // the search shows one of its frames; tapes with blank after their last
    // recording, and one recorded to its end.
    struct Case {
        const char* source;
        const char* lengths;
        const char* blankEnd;
    } cases[] = {
        {"ntsc", "6,3,1", "3"},  {"pal", "3,3", "3"},  {"pal", "4,2", "3"}, {"pal", "2.28,0.52,1.32", "3"},
        {"ntsc", "0.5,2.3,0.4,1.1", "3"}, {"ntsc", "6,3,1", "0"},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.source) + "-" + c.lengths + "-" + c.blankEnd;
        SCOPED_TRACE(name);
        const fs::path tape = m_dir / name;
        const fs::path folder = m_dir / (name + "-files");
        fs::create_directory(folder);
        ASSERT_EQ(TestSupport::Run("'" + std::string(DISCARO_SIMTAPE) + "' make '" + tape.string() + "' '" + sources + "/" + c.source +
                                   ".dv' --lengths " + c.lengths + " --blank-end " + c.blankEnd),
                  0);
        std::string error;
        const auto cassette = LoadTape(tape, &error);
        ASSERT_TRUE(cassette) << error;
        std::vector<TapeStretch> recordings;
        for (const auto& s : cassette->stretches)
            if (s.recorded) recordings.push_back(s);
        const std::string out = TestSupport::Capture("'" + std::string(DISCARO_CAPTURE) + "' '" + tape.string() + "' '" +
                                                     folder.string() + "' batch 300 2>&1; echo status $?");
        EXPECT_NE(out.find("status 0"), std::string::npos) << out;
        EXPECT_NE(out.find("event 4 error 0 "), std::string::npos) << out;
        EXPECT_NE(out.find(" segments " + std::to_string(recordings.size()) + " "), std::string::npos) << out;
        std::vector<fs::path> files;
        for (const auto& f : fs::directory_iterator(folder)) files.push_back(f.path());
        std::sort(files.begin(), files.end());
        ASSERT_EQ(files.size(), recordings.size()) << out;
        const auto media = ReadBytes(cassette->media);
        const std::uint32_t apf = AtnPerFrame(cassette->kind);
        for (std::size_t i = 0; i < files.size(); ++i) {
            const auto bytes = ReadBytes(files[i]);
            const std::uint64_t frames = (recordings[i].endAtn - recordings[i].startAtn) / apf;
            EXPECT_EQ(bytes.size() / cassette->frameBytes, frames) << files[i];
            const auto from = media.begin() + static_cast<std::ptrdiff_t>(recordings[i].firstFrame * cassette->frameBytes);
            EXPECT_TRUE(bytes.size() == frames * cassette->frameBytes && std::equal(bytes.begin(), bytes.end(), from))
                << files[i] << ": not the recording's frames";
        }
    }
}

} // namespace
