// The splitter as its callers use it: PCM ranges against dd, MPEG ranges,
// tape-format conversions and regulations judged by ffprobe, dvdauthor and
// mpeg2dec, refusals, aborts and failures.
#include "Cleavon/ILCleavon.h"
#include "CleavonTestSupport.h"

#include "Base/testing/RunFixture.h"
#include "Base/testing/SmallTmpfs.h"
#include "Base/testing/TempDir.h"
#include "Events/Clock.h"
#include "Events/WinEvent.h"
#include "Pfsrc/SKObservable.h"
#include "QltMediaObject/testing/TestMedia.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace Varnis;

namespace {

using CleavonTest::FileAt;
using CleavonTest::Notice;
using CleavonTest::Recorder;

// The media of every case, made once per run.
std::string Media(const std::string& name)
{
    static const std::string folder = TestSupport::RunFixture("cleavon-media", [](const std::string& dir) {
        // 3 s of raw 48 kHz stereo whose bytes tell their position.
        std::string pcm(576000, '\0');
        for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
        TestSupport::WriteFile(dir + "/tone.pcm", pcm);
        const std::string ff = "ffmpeg -nostdin -y -hide_banner -loglevel error ";
        const std::string ntsc = QltTest::Ramp("720x480", "30000/1001", 3) + " " + QltTest::Tone(48000, 3);
        const std::string noisy =
            "-f lavfi -i \"testsrc=size=720x480:rate=30000/1001:duration=2,noise=alls=40:allf=t\" " +
            QltTest::Tone(48000, 2);
        const std::string commands[] = {
            ff + ntsc + " -frames:v 90 -c:v mpeg2video -b:v 4M -g 12 -c:a mp2 -b:a 192k -ar 48000 -f vob '" + dir +
                "/clip.mpg'",
            ff + ntsc + " -frames:v 90 -c:v mpeg2video -b:v 4M -g 12 -c:a ac3 -b:a 192k -ar 48000 -f vob '" + dir +
                "/ac3.mpg'",
            ff + QltTest::Ramp("352x240", "30000/1001", 2) + " " + QltTest::Tone(44100, 2) +
                " -frames:v 60 -c:v mpeg1video -b:v 1150k -c:a mp2 -b:a 224k -ar 44100 -f mpeg '" + dir + "/vcd.mpg'",
            ff + noisy + " -frames:v 60 -c:v mpeg2video -b:v 8M -g 15 -c:a mp2 -ar 48000 -f mpegts '" + dir +
                "/plain.ts'",
            ff + QltTest::Ramp("720x480", "30000/1001", 6) + " " + QltTest::Tone(48000, 6) +
                " -c:v mpeg2video -b:v 6M -c:a mp2 -ar 48000 -f vob '" + dir + "/long.mpg'",
        };
        for (const std::string& c : commands)
            if (QltTest::Run(c) != 0) return false;
        // The tape format: a transport stream behind three null packets.
        std::string null(188, '\xFF');
        null[0] = 0x47;
        null[1] = 0x1F;
        null[2] = static_cast<char>(0xFF);
        null[3] = 0x10;
        TestSupport::WriteFile(dir + "/clip.tpx", null + null + null + TestSupport::ReadFile(dir + "/plain.ts"));
        return true;
    });
    EXPECT_FALSE(folder.empty());
    return folder + "/" + name;
}

// Runs one job to its end; the notices it sent.
std::vector<Notice> RunJob(const std::function<bool(ILCleavon&)>& start, Recorder& recorder, bool abortFirst = false)
{
    ILCleavon* splitter = CreateCleavon();
    EXPECT_NE(splitter, nullptr);
    splitter->AddObserver(&recorder);
    if (abortFirst) splitter->Abort();
    const bool started = start(*splitter);
    EXPECT_TRUE(started);
    if (started) splitter->WaitForFinish();
    splitter->Release();
    return recorder.notices;
}

std::vector<Notice> RunJob(const std::function<bool(ILCleavon&)>& start, bool abortFirst = false)
{
    Recorder recorder;
    return RunJob(start, recorder, abortFirst);
}

Notice Last(const std::vector<Notice>& notices)
{
    return notices.empty() ? Notice{-1, -1, -1} : notices.back();
}

// What ffprobe finds in a file, from one run of it: under load a run of
// ffprobe costs about as much as a render of these short clips, so each
// output is judged by one. The container's name and, of the first stream of
// each type ("video", "audio"), the entries asked, frames counted by decoding.
class Probed {
public:
    explicit Probed(const std::string& path)
    {
        std::istringstream lines(QltTest::Capture(
            "ffprobe -v error -count_frames -show_entries "
            "format=format_name:stream=index,codec_type,codec_name,width,height,sample_rate,nb_read_frames "
            "-of flat '" +
            path + "'"));
        // format.format_name="mpeg", streams.stream.0.codec_type="video", ...
        std::map<std::string, std::map<std::string, std::string>> byIndex;
        for (std::string line; std::getline(lines, line);) {
            const auto equals = line.find('=');
            if (equals == std::string::npos) continue;
            std::string key = line.substr(0, equals), value = line.substr(equals + 1);
            if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
            if (key == "format.format_name") format_ = value;
            const std::string prefix = "streams.stream.";
            if (key.compare(0, prefix.size(), prefix) != 0) continue;
            const auto dot = key.find('.', prefix.size());
            if (dot == std::string::npos) continue;
            byIndex[key.substr(prefix.size(), dot - prefix.size())][key.substr(dot + 1)] = value;
        }
        for (auto& [index, entries] : byIndex) {
            auto& first = streams_[entries["codec_type"]];
            if (first.empty()) first = entries;
        }
    }
    const std::string& Format() const { return format_; }
    std::string Of(const std::string& type, const std::string& key) const
    {
        const auto stream = streams_.find(type);
        if (stream == streams_.end()) return {};
        const auto entry = stream->second.find(key);
        return entry == stream->second.end() ? std::string() : entry->second;
    }
    // Decoded video frames, -1 without a video stream.
    int Frames() const { return streams_.count("video") ? std::atoi(Of("video", "nb_read_frames").c_str()) : -1; }

private:
    std::string format_;
    std::map<std::string, std::map<std::string, std::string>> streams_;
};

class Cleavon : public ::testing::Test {
protected:
    TestSupport::TempDir dir;
};

TEST_F(Cleavon, PcmRangesAreMillisecondsBothEndsIncluded)
{
    const std::string in = Media("tone.pcm");
    const std::string whole = TestSupport::ReadFile(in);
    struct Case {
        unsigned long from, to;
        std::size_t offset, length, data; // data: bytes of the input, the rest zeros
    } cases[] = {
        {1000, 1999, 192000, 192000, 192000},
        {0, 0, 0, 192, 192},
        {2500, 3499, 480000, 192000, 96000}, // past the end: silence
        {0, 2999, 0, 576000, 576000}, // more than one buffer
    };
    for (const Case& c : cases) {
        const auto notices =
            RunJob([&](ILCleavon& s) { return s.Split(FileAt(in), true, c.from, c.to, FileAt(dir / "out.pcm")); });
        EXPECT_EQ(notices.front(), (Notice{0, 0, 0}));
        EXPECT_EQ(Last(notices), (Notice{2, 100, 0})) << c.from;
        const std::string out = TestSupport::ReadFile(dir / "out.pcm");
        ASSERT_EQ(out.size(), c.length) << c.from;
        EXPECT_EQ(out.substr(0, c.data), whole.substr(c.offset, c.data)) << c.from;
        EXPECT_EQ(out.substr(c.data), std::string(c.length - c.data, '\0')) << c.from;
    }
}

TEST_F(Cleavon, PcmFailuresAndAbort)
{
    std::filesystem::create_directory(dir / "folder");
    const std::string in = Media("tone.pcm");
    EXPECT_EQ(
        Last(RunJob([&](ILCleavon& s) { return s.Split(FileAt(dir / "folder"), true, 0, 10, FileAt(dir / "a.pcm")); })),
        (Notice{3, 0, CLEAVON_FILE_ERROR}));
    EXPECT_EQ(Last(RunJob([&](ILCleavon& s) { return s.Split(FileAt(in), true, 0, 10, FileAt(dir / "folder")); })),
              (Notice{3, 0, CLEAVON_FILE_ERROR}));
    EXPECT_EQ(RunJob([&](ILCleavon& s) { return s.Split(FileAt(in), true, 0, 2000, FileAt(dir / "b.pcm")); }, true),
              (std::vector<Notice>{{0, 0, 0}, {2, 100, CLEAVON_ABORTED}}));
}

// The process's clock made virtual for one test, the test's thread taking
// part: time stands still while it runs, and jumps when it waits.
struct VirtualClock {
    VirtualClock()
    {
        Discaro::Events::Clock::UseVirtual(1000);
        Discaro::Events::Clock::JoinThread();
    }
    ~VirtualClock()
    {
        Discaro::Events::Clock::LeaveThread();
        Discaro::Events::Clock::UseReal();
    }
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;
};

// The threads of this process, from its status file.
int ThreadCount()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, 8, "Threads:") == 0) return std::atoi(line.c_str() + 8);
    return -1;
}

// A splitter released while its job cannot end waits 10 s for it, then
// goes: the job runs on with what it shares and tells the caller's
// observers nothing once Release has returned. On the virtual clock, which
// the kit's timed waits follow: the job's first notice lasts until the
// release's 10 s have passed, at once.
TEST_F(Cleavon, ReleaseGivesUpAfterTenSecondsAndTheJobRunsOnUnheard)
{
    const std::string in = Media("tone.pcm");
    // ThreadSanitizer's runtime starts a helper thread of its own with the
    // process's first thread; one made and joined first counts it in.
    std::thread([] {}).join();
    const int threads = ThreadCount();
    const VirtualClock clock;
    Recorder recorder;
    std::atomic<bool> released{false}, noticeEnded{false};
    std::atomic<int> heardAfter{0};
    std::atomic<std::uint64_t> releaseEnds{UINT64_MAX};
    const HANDLE inNotice = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    recorder.onNotice = [&](const Notice& n) {
        if (released.load()) ++heardAfter;
        if (n.type != 0) return;
        SetEvent(inNotice);
        // This thread takes no part in the clock: it looks, and the time
        // moves with the release's wait alone.
        while (Discaro::Events::Clock::Now() < releaseEnds.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        noticeEnded = true;
    };
    ILCleavon* splitter = CreateCleavon();
    splitter->AddObserver(&recorder);
    ASSERT_TRUE(splitter->Split(FileAt(in), true, 0, 2999, FileAt(dir / "out.pcm")));
    ASSERT_EQ(WaitForSingleObject(inNotice, INFINITE), WAIT_OBJECT_0);
    const std::uint64_t start = Discaro::Events::Clock::Now();
    releaseEnds = start + 10000;
    splitter->Release();
    released = true;
    EXPECT_EQ(Discaro::Events::Clock::Now() - start, 10000u);
    // The notice under way is told to its end before the observers go.
    EXPECT_TRUE(noticeEnded.load());
    // The job ends by itself, its file whole.
    for (int k = 0; k < 500 && ThreadCount() > threads; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ThreadCount(), threads);
    EXPECT_EQ(heardAfter.load(), 0);
    EXPECT_EQ(TestSupport::ReadFile(dir / "out.pcm"), TestSupport::ReadFile(in));
    CloseHandle(inNotice);
}

TEST_F(Cleavon, RefusedRequestsReportNothing)
{
    const std::string in = Media("clip.tpx");
    struct Case {
        const char* what;
        std::function<bool(ILCleavon&)> start;
    } cases[] = {
        {"rate below the least",
         [&](ILCleavon& s) { return s.ConvertTpx(FileAt(in), FileAt(dir / "o.mpg"), 3669999); }},
        {"kind 1", [&](ILCleavon& s) { return s.SplitTpx(FileAt(in), 1, 0, 10, FileAt(dir / "o.mpg"), 5000000); }},
        {"range below the least rate",
         [&](ILCleavon& s) { return s.SplitTpx(FileAt(in), 2, 0, 10, FileAt(dir / "o.mpg"), 3669999); }},
    };
    for (const Case& c : cases) {
        ILCleavon* splitter = CreateCleavon();
        Recorder recorder;
        splitter->AddObserver(&recorder);
        EXPECT_FALSE(c.start(*splitter)) << c.what;
        splitter->WaitForFinish(); // nothing started: returns at once
        splitter->Release();
        EXPECT_TRUE(recorder.notices.empty()) << c.what;
    }
}

TEST_F(Cleavon, DriverPcmRangeEqualsDd)
{
    const std::string tool = DISCARO_MEDIASPLIT;
    const std::string in = Media("tone.pcm");
    ASSERT_EQ(QltTest::Run(tool + " pcm '" + in + "' '" + (dir / "split.pcm") + "' 1000 1999"), 0);
    ASSERT_EQ(QltTest::Run("dd if='" + in + "' of='" + (dir / "dd.pcm") + "' bs=192000 skip=1 count=1"), 0);
    EXPECT_EQ(TestSupport::ReadFile(dir / "split.pcm"), TestSupport::ReadFile(dir / "dd.pcm"));
    // Refused and bad requests exit 2, failed jobs 1.
    EXPECT_EQ(WEXITSTATUS(QltTest::Run(tool + " tpx '" + in + "' '" + (dir / "x.mpg") + "' 3669999")), 2);
    EXPECT_EQ(WEXITSTATUS(QltTest::Run(tool + " pcm '" + in + "'")), 2);
    EXPECT_EQ(WEXITSTATUS(QltTest::Run(tool + " mpeg '" + in + "' '" + (dir / "y.mpg") + "' 0 10")), 1);
}

TEST_F(Cleavon, MpegRangesKeepEveryFrameOfTheRange)
{
    const std::string tool = DISCARO_MEDIASPLIT;
    struct Case {
        const char* source;
        unsigned from, to;
        const char* codec;
    } cases[] = {
        {"clip.mpg", 0, 0, "mpeg2video"},
        {"clip.mpg", 10, 39, "mpeg2video"},
        {"clip.mpg", 45, 89, "mpeg2video"}, // up to the last frame
        {"vcd.mpg", 5, 24, "mpeg1video"}, // the same format as the source
    };
    for (const Case& c : cases) {
        const std::string out = dir / "range.mpg";
        ASSERT_EQ(QltTest::Run(tool + " mpeg '" + Media(c.source) + "' '" + out + "' " + std::to_string(c.from) + " " +
                               std::to_string(c.to)),
                  0)
            << c.source << " " << c.from;
        const Probed probed(out);
        EXPECT_EQ(probed.Frames(), static_cast<int>(c.to - c.from + 1)) << c.source << " " << c.from;
        EXPECT_EQ(probed.Of("video", "codec_name"), c.codec);
        EXPECT_EQ(probed.Format(), "mpeg");
    }
}

TEST_F(Cleavon, MpegRangePastTheEndEndsWithAnError)
{
    const std::string in = Media("clip.mpg");
    const auto notices =
        RunJob([&](ILCleavon& s) { return s.Split(FileAt(in), false, 200, 300, FileAt(dir / "past.mpg")); });
    EXPECT_EQ(Last(notices), (Notice{3, 0, CLEAVON_RENDER_ENDED}));
    EXPECT_FALSE(std::filesystem::exists(dir / "past.mpg"));
    // A file with no MPEG video cannot be set up.
    EXPECT_EQ(Last(RunJob([&](ILCleavon& s) {
                  return s.Split(FileAt(Media("tone.pcm")), false, 0, 10, FileAt(dir / "none.mpg"));
              })),
              (Notice{3, 0, CLEAVON_SETUP_ERROR}));
}

// The rate the first MPEG video sequence header states, bit/s.
std::uint64_t HeaderRate(const std::string& bytes)
{
    const std::size_t at = bytes.find(std::string("\0\0\1\xB3", 4));
    if (at == std::string::npos || at + 11 > bytes.size()) return 0;
    const auto b = [&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<std::uint8_t>(bytes[at + 4 + i])); };
    return ((b(4) << 10) | (b(5) << 2) | (b(6) >> 6)) * 400;
}

TEST_F(Cleavon, TapeFormatConversionIsADvdStreamAtTheAskedRate)
{
    const std::string tool = DISCARO_MEDIASPLIT;
    const std::string in = Media("clip.tpx");
    struct Case {
        unsigned long asked;
        double low, high; // Mbit/s of the video
    } cases[] = {
        {5000000, 4.0, 6.0}, {9000000, 6.5, 8.4}, // lowered to 7,620,000
    };
    for (const Case& c : cases) {
        const std::string out = dir / "tpx.mpg";
        ASSERT_EQ(QltTest::Run(tool + " tpx '" + in + "' '" + out + "' " + std::to_string(c.asked)), 0);
        const Probed probed(out);
        EXPECT_EQ(probed.Format(), "mpeg");
        EXPECT_EQ(probed.Of("video", "codec_name"), "mpeg2video");
        EXPECT_EQ(probed.Of("video", "width") + "x" + probed.Of("video", "height"), "720x480");
        EXPECT_EQ(probed.Frames(), 60);
        const std::string video =
            QltTest::CaptureBytes("ffmpeg -v error -i '" + out + "' -map 0:v -c copy -f mpeg2video -");
        const double rate = static_cast<double>(video.size()) * 8 / 2.0 / 1e6;
        EXPECT_GT(rate, c.low) << c.asked;
        EXPECT_LT(rate, c.high) << c.asked;
        // Beside MPEG audio the suite takes no higher peak onto a disc.
        EXPECT_LE(HeaderRate(TestSupport::ReadFile(out)), 9000000u) << c.asked;
        EXPECT_EQ(QltTest::Run("mpeg2dec -o null '" + out + "'"), 0);
        EXPECT_EQ(QltTest::Run("VIDEO_FORMAT=NTSC dvdauthor -o '" + (dir / "dvd") + "' -t '" + out + "'"), 0);
        EXPECT_TRUE(std::filesystem::exists(dir / "dvd/VIDEO_TS/VTS_01_1.VOB"));
        std::filesystem::remove_all(dir / "dvd");
    }
    // A range of the tape-format file.
    ASSERT_EQ(QltTest::Run(tool + " tpx-split '" + in + "' '" + (dir / "part.mpg") + "' 12 41 5000000"), 0);
    EXPECT_EQ(Probed(dir / "part.mpg").Frames(), 30);
}

TEST_F(Cleavon, RegulationKeepsTheFrameCount)
{
    const std::string tool = DISCARO_MEDIASPLIT;
    struct Case {
        const char* kind;
        const char* source;
        int frames; // of the source, as the media fixture makes it
        const char* audio;
    } cases[] = {
        {"regulate", "clip.mpg", 90, "mp2"},
        {"regulate", "ac3.mpg", 90, "mp2"}, // AC-3 goes out as MPEG audio
        {"regulate-strong", "clip.mpg", 90, "mp2"},
        {"regulate", "vcd.mpg", 60, "mp2"},
    };
    for (const Case& c : cases) {
        const std::string out = dir / "regulated.mpg";
        ASSERT_EQ(QltTest::Run(tool + " " + c.kind + " '" + Media(c.source) + "' '" + out + "'"), 0) << c.source;
        const Probed probed(out);
        EXPECT_EQ(probed.Frames(), c.frames) << c.kind << " " << c.source;
        EXPECT_EQ(probed.Of("audio", "codec_name"), c.audio) << c.source;
        EXPECT_EQ(probed.Of("audio", "sample_rate"), "48000") << c.source;
    }
}

TEST_F(Cleavon, AbortDuringARenderEndsItAndLeavesNoOutput)
{
    const std::string in = Media("long.mpg");
    const std::string out = dir / "aborted.mpg";
    ILCleavon* splitter = CreateCleavon();
    Recorder recorder;
    // The caller aborts once the render is under way.
    recorder.onNotice = [&](const Notice& n) {
        if (n.type == 1 && n.progress >= 5) splitter->Abort();
    };
    splitter->AddObserver(&recorder);
    ASSERT_TRUE(splitter->RegulateMpeg(FileAt(in), FileAt(out)));
    splitter->WaitForFinish();
    splitter->Release();
    const auto notices = recorder.notices;
    EXPECT_EQ(Last(notices), (Notice{2, 100, CLEAVON_ABORTED}));
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(Cleavon, FullDiskEndsTheRenderWithCode3)
{
    TestSupport::SmallTmpfs disk(256);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    const std::string in = Media("clip.tpx");
    const auto notices =
        RunJob([&](ILCleavon& s) { return s.ConvertTpx(FileAt(in), FileAt(disk / "full.mpg"), 7000000); });
    EXPECT_EQ(Last(notices), (Notice{3, 0, CLEAVON_DISK_FULL}));
    EXPECT_FALSE(std::filesystem::exists(disk / "full.mpg"));
}

} // namespace
