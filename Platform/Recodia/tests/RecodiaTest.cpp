// The transcoder over program streams made by ffmpeg, judged by ffprobe.
#include <gtest/gtest.h>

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
// stream; mpeg1.mpg: the same picture as MPEG-1.
std::string Clips()
{
    return TestSupport::RunFixture("recodia-clips-2", [](const std::string& dir) {
        const std::string ff = "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi "
                               "-i sine=sample_rate=48000 -t 3 -ac 2 -vf noise=alls=30:allf=t ";
        return std::system((ff +
                            "-c:v mpeg2video -aspect 4:3 -b:v 8M -maxrate 9.8M -bufsize 1835k -c:a pcm_dvd "
                            "-f dvd " +
                            dir + "/clip.mpg")
                               .c_str()) == 0 &&
            std::system((ff + "-c:v mpeg1video -b:v 4M -c:a mp2 -f mpeg " + dir + "/mpeg1.mpg").c_str()) == 0;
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
