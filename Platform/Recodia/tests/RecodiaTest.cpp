// The transcoder over program streams made by ffmpeg, judged by ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Base/testing/Commands.h"
#include "Base/testing/RunFixture.h"
#include "Base/testing/TempDir.h"
#include "Pfsrc/SKObservable.h"
#include "Recodia/Recodia.h"

using namespace Varnis;
namespace fs = std::filesystem;

namespace {

using TestSupport::Output;

// clip.mpg: 3 s of 720x480 MPEG-2 at 8 Mbit/s with LPCM, as a DVD program
// stream; mpeg1.mpg: the same picture as MPEG-1; ntsc-dvd.mpg: what ffmpeg's
// NTSC DVD target writes (square pixels, AC-3), at an AC-3 rate whose frames
// begin in the last bytes of a PES packet within the first 3 s.
std::string Clips()
{
    return TestSupport::RunFixture("recodia-clips-3", [](const std::string& dir) {
        const std::string ff = "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi "
                               "-i sine=sample_rate=48000 -t 3 -ac 2 -vf noise=alls=30:allf=t ";
        return std::system((ff +
                            "-c:v mpeg2video -aspect 4:3 -b:v 8M -maxrate 9.8M -bufsize 1835k -c:a pcm_dvd "
                            "-f dvd " +
                            dir + "/clip.mpg")
                               .c_str()) == 0 &&
            std::system((ff + "-c:v mpeg1video -b:v 4M -c:a mp2 -f mpeg " + dir + "/mpeg1.mpg").c_str()) == 0 &&
            std::system((ff + "-target ntsc-dvd -b:a 160k " + dir + "/ntsc-dvd.mpg").c_str()) == 0;
    });
}

struct Report {
    int status, value, code;
};

class Recorder : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        auto* r = dynamic_cast<LRecodiaResult*>(static_cast<LCommandResult*>(argument));
        if (!r) return;
        std::lock_guard<std::mutex> hold(m_lock);
        reports.push_back({r->m_status, r->m_value, r->m_code});
        if (abortOnProgress && r->m_status == 1) abortOnProgress->Abort();
        m_changed.notify_all();
    }
    bool WaitForEnd()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(120),
                                  [&] { return !reports.empty() && reports.back().status >= 2; });
    }
    std::vector<Report> reports;
    ILRecodia* abortOnProgress = nullptr;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
};

LString L(const std::string& path)
{
    return LString(Utf8ToUtf16(path));
}

class RecodiaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clips = Clips();
        ASSERT_FALSE(clips.empty());
        recodia.reset(CreateRecodia());
        ASSERT_TRUE(recodia);
        recodia->AddObserver(&recorder);
        ASSERT_TRUE(recodia->Initialize(1, 1));
    }

    std::string clips;
    TestSupport::TempDir dir;
    Recorder recorder;
    std::unique_ptr<ILRecodia> recodia;
};

std::string Probe(const std::string& path, const std::string& stream, const std::string& entries)
{
    return Output("ffprobe -v error -select_streams " + stream + " -show_entries " + entries +
                  " -of default=nw=1:nk=1 '" + path + "'");
}

TEST_F(RecodiaTest, VideoIsReencodedAtTheRateAndAudioCopied)
{
    const std::string out = dir.path() + "/out.mpg";
    ASSERT_TRUE(recodia->Transcode(1, L(clips + "/clip.mpg"), L(out), 5000000));
    ASSERT_TRUE(recorder.WaitForEnd());
    ASSERT_GE(recorder.reports.size(), 2u);
    EXPECT_EQ(0, recorder.reports.front().status);
    for (std::size_t i = 1; i + 1 < recorder.reports.size(); ++i) {
        EXPECT_EQ(1, recorder.reports[i].status);
        EXPECT_LT(recorder.reports[i].value, 100);
    }
    EXPECT_EQ(2, recorder.reports.back().status);
    EXPECT_EQ(100, recorder.reports.back().value);

    EXPECT_EQ("mpeg2video\n720\n480\n", Probe(out, "v", "stream=codec_name,width,height"));
    const std::string frames = Probe(out, "v", "stream=nb_read_frames -count_frames");
    EXPECT_EQ(Probe(clips + "/clip.mpg", "v", "stream=nb_read_frames -count_frames"), frames);
    EXPECT_EQ("pcm_dvd\n48000\n2\n", Probe(out, "a", "stream=codec_name,sample_rate,channels"));
    // The video's own bytes over its length: the asked rate, not the source's.
    std::istringstream sizes(Probe(out, "v", "packet=size"));
    double bytes = 0, size;
    while (sizes >> size) bytes += size;
    const double seconds = std::stod(frames) * 1001.0 / 30000.0;
    EXPECT_LT(bytes * 8 / seconds, 5000000 * 1.05);
    // A noisy picture fills what it is given: the source's 8 Mbit/s were
    // not copied.
    EXPECT_GT(bytes * 8 / seconds, 5000000 * 0.8);
}

// The AC-3 PES packets of a program stream as written: each one's PTS (of
// the first frame that begins in it, 90 kHz) and how many frames began in
// the stream before that one. Read from the packets' headers, not through
// libavformat's reader, whose time stamps are what is at fault.
struct Ac3Pes {
    long pts, framesBefore;
};
std::vector<Ac3Pes> ReadAc3Pes(const std::string& path)
{
    const std::string d = TestSupport::ReadFile(path);
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(d[i]); };
    std::vector<Ac3Pes> found;
    long frames = 0;
    for (std::size_t i = 0; i + 14 < d.size();) {
        if (byte(i) != 0 || byte(i + 1) != 0 || byte(i + 2) != 1) {
            ++i;
            continue;
        }
        if (byte(i + 3) == 0xBA) {
            i += 14 + (byte(i + 13) & 7);
            continue;
        }
        const std::size_t length = byte(i + 4) << 8 | byte(i + 5);
        const std::size_t sub = i + 9 + byte(i + 8);
        if (byte(i + 3) == 0xBD && sub + 4 < d.size() && (byte(sub) & 0xF8) == 0x80 && byte(i + 7) & 0x80) {
            const long pts = long(byte(i + 9) >> 1 & 7) << 30 | long(byte(i + 10)) << 22 |
                long(byte(i + 11) >> 1) << 15 | long(byte(i + 12)) << 7 | long(byte(i + 13) >> 1);
            found.push_back({pts, frames});
        }
        if (byte(i + 3) == 0xBD && sub + 4 < d.size() && (byte(sub) & 0xF8) == 0x80) frames += byte(sub + 1);
        i += 6 + length;
    }
    return found;
}

// The reader stamps one AC-3 frame of the source with its successor's time,
// and the next frame with the same: the copy keeps every frame, each PES
// packet's time that of its first frame.
TEST_F(RecodiaTest, CopiedAc3FramesKeepTheirTimes)
{
    const std::string source = clips + "/ntsc-dvd.mpg";
    std::istringstream text(Probe(source, "a", "packet=dts"));
    std::vector<long> read;
    for (long t; text >> t;) read.push_back(t);
    ASSERT_GT(read.size(), 80u);
    ASSERT_FALSE(std::is_sorted(read.begin(), read.end(), std::less_equal<long>()))
        << "the source no longer shows the reader's fault";
    const std::vector<Ac3Pes> in = ReadAc3Pes(source);
    ASSERT_FALSE(in.empty());

    const std::string out = dir.path() + "/out.mpg";
    ASSERT_TRUE(recodia->Transcode(1, L(source), L(out), 5000000));
    ASSERT_TRUE(recorder.WaitForEnd());
    ASSERT_EQ(2, recorder.reports.back().status) << "code " << recorder.reports.back().code;
    EXPECT_EQ("ac3\n", Probe(out, "a", "stream=codec_name"));
    const std::vector<Ac3Pes> copied = ReadAc3Pes(out);
    ASSERT_FALSE(copied.empty());
    // 1536 samples at 48 kHz: 2880 ticks a frame.
    for (const Ac3Pes& pes : copied)
        EXPECT_EQ(copied.front().pts + 2880 * (pes.framesBefore - copied.front().framesBefore), pes.pts)
            << "the PES packet after " << pes.framesBefore << " frames";
    EXPECT_EQ(in.back().framesBefore - in.front().framesBefore,
              copied.back().framesBefore - copied.front().framesBefore);
}

TEST_F(RecodiaTest, AbortEndsWithStatusThreeAndNoOutput)
{
    recorder.abortOnProgress = recodia.get();
    const std::string out = dir.path() + "/out.mpg";
    ASSERT_TRUE(recodia->Transcode(1, L(clips + "/clip.mpg"), L(out), 5000000));
    ASSERT_TRUE(recorder.WaitForEnd());
    EXPECT_EQ(3, recorder.reports.back().status);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(RecodiaTest, FailuresCarryTheirCodeAndLeaveNoOutput)
{
    TestSupport::WriteFile(dir.path() + "/noise.mpg", std::string(100000, '\x47'));
    struct Case {
        std::string input, output;
        int code;
    };
    const Case cases[] = {
        {dir.path() + "/missing.mpg", dir.path() + "/a.mpg", RECODIA_READ_ERROR},
        {dir.path() + "/noise.mpg", dir.path() + "/b.mpg", RECODIA_BAD_SOURCE},
        {clips + "/mpeg1.mpg", dir.path() + "/c.mpg", RECODIA_BAD_SOURCE},
        {clips + "/clip.mpg", dir.path() + "/no/such/folder/d.mpg", RECODIA_WRITE_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input + " -> " + c.output);
        Recorder local;
        std::unique_ptr<ILRecodia> transcoder(CreateRecodia());
        transcoder->AddObserver(&local);
        transcoder->Initialize(1, 1);
        ASSERT_TRUE(transcoder->Transcode(1, L(c.input), L(c.output), 5000000));
        ASSERT_TRUE(local.WaitForEnd());
        EXPECT_EQ(4, local.reports.back().status);
        EXPECT_EQ(c.code, local.reports.back().code);
        EXPECT_FALSE(fs::exists(c.output));
    }
}

TEST_F(RecodiaTest, RequestsThatCannotStartAreRefusedSilently)
{
    std::unique_ptr<ILRecodia> fresh(CreateRecodia());
    fresh->AddObserver(&recorder);
    const LString in = L(clips + "/clip.mpg"), out = L(dir.path() + "/out.mpg");
    EXPECT_FALSE(fresh->Transcode(1, in, out, 5000000)); // not initialised
    EXPECT_FALSE(recodia->Transcode(1, in, out, 0));
    EXPECT_FALSE(recodia->Transcode(1, LString(), out, 5000000));
    EXPECT_FALSE(recodia->Transcode(1, in, LString(), 5000000));
    EXPECT_TRUE(recorder.reports.empty());
    ASSERT_TRUE(recodia->Transcode(1, in, out, 5000000));
    EXPECT_FALSE(recodia->Transcode(1, in, out, 5000000)); // one transcode per object
}

TEST(RecodiaSwitches, HardwareSwitchesAreRememberedButNeverUsed)
{
    std::unique_ptr<ILRecodia> transcoder(CreateRecodia());
    EnableHardwareTranscode();
    EXPECT_TRUE(IsHardwareTranscodeEnabled());
    EXPECT_FALSE(transcoder->UsesHardware());
    DisableHardwareTranscode();
    EXPECT_FALSE(IsHardwareTranscodeEnabled());
}

} // namespace
