// The DVD graph the control plays through, as the component layer makes it
// (CLSID_DvdGraphBuilder): the navigator's interfaces, the renderers'
// and the filter graph's, on a disc of dvdauthor's played to its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"
#include "Com/Com.h"
#include "Com/Object.h"
#include "Glimvue/DvdGraph.h"
#include "MediaGraph/DvdGraphBuilder.h"
#include "MediaGraph/Uuids.h"
#include "MediaRender/VideoRenderer.h"
#include "Sound/Sound.h"

namespace Glimvue {
namespace {

using Discaro::Com::Ptr;

// Both tests work from one folder that the suite makes once: title.mpg at its top and the authored
// volume under disc. The first test renders the top folder to get a refusal, the second renders
// disc.
class GlimvueControlGraph : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TestSupport::TempDir;
        const std::string d = s_dir->path();
        // The steps are chained with &&, so "made" is printed only if all of them succeed.
        // Chapters start at seconds 0 and 2 of a 3-second title, figures the playback test counts
        // on. The second dvdauthor run writes the volume's top-level tables, which have to follow
        // the title set.
        s_log = TestSupport::Capture(
            "ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=3 -f lavfi -i "
            "sine=frequency=440:duration=3:sample_rate=48000 -target ntsc-dvd -b:v 1500k -aspect 4:3 '" + d +
            "/title.mpg' </dev/null 2>&1 && dvdauthor -o '" + d + "/disc' -t -c 0,2 '" + d +
            "/title.mpg' >/dev/null 2>&1 && VIDEO_FORMAT=NTSC dvdauthor -o '" + d + "/disc' -T >/dev/null 2>&1 && echo made");
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        // A failed assertion in SetUp keeps the test body from running, and the log then shows
        // what ffmpeg printed.
        ASSERT_NE(s_log.find("made"), std::string::npos) << s_log;
        ::setenv("DISCARO_SOUND_BACKEND", "recorder", 1);
        PlayerNavigatorFactory(); // the builder and the renderers, as the control registers them
    }
    // An ASSERT macro needs a void function, so a failure is recorded here with EXPECT and the
    // caller has to test the pointer before using it.
    static Ptr<IDvdGraphBuilder> Builder()
    {
        Ptr<IDvdGraphBuilder> builder;
        EXPECT_EQ(CoCreateInstance(CLSID_DvdGraphBuilder, nullptr, CLSCTX_INPROC_SERVER, IID_IDvdGraphBuilder,
                                   builder.OutVoid()),
                  S_OK);
        return builder;
    }

    static TestSupport::TempDir* s_dir;
    static std::string s_log;
};
TestSupport::TempDir* GlimvueControlGraph::s_dir = nullptr;
std::string GlimvueControlGraph::s_log;

TEST_F(GlimvueControlGraph, AFolderWithoutAVolumeIsRefused)
{
    Ptr<IDvdGraphBuilder> builder = Builder();
    ASSERT_TRUE(builder);
    Ptr<IDvdControl2> dvd;
    EXPECT_EQ(builder->GetDvdInterface(IID_IDvdControl2, dvd.OutVoid()), E_UNEXPECTED) << "nothing before the render";
    const std::u16string folder = Discaro::Text::Utf8ToUtf16(s_dir->path());
    AM_DVD_RENDERSTATUS status{};
    // The folder exists but holds no volume at its top. Even this failed render makes the
    // navigator available, which is why the same GetDvdInterface call changes from E_UNEXPECTED to
    // S_OK.
    EXPECT_EQ(builder->RenderDvdVideoVolume(folder.c_str(), AM_DVD_SWDEC_ONLY, &status), E_FAIL);
    EXPECT_TRUE(status.bDvdVolInvalid);
    EXPECT_EQ(builder->GetDvdInterface(IID_IDvdControl2, dvd.OutVoid()), S_OK);
    EXPECT_EQ(dvd->PlayTitle(1, DVD_CMD_FLAG_Flush, nullptr), E_UNEXPECTED) << "a navigator without a volume refuses";
}

TEST_F(GlimvueControlGraph, PlaysThroughTheRenderersAndTellsTheGraph)
{
    // The sound check near the end wants more than 48000 * 5 / 2 = 120000 samples, 2.5 of the
    // title's 3 seconds, so samples from earlier sound must not be counted.
    Discaro::Sound::ClearRecording();
    Ptr<IDvdGraphBuilder> builder = Builder();
    ASSERT_TRUE(builder);
    const std::u16string folder = Discaro::Text::Utf8ToUtf16(s_dir->path() + "/disc");
    AM_DVD_RENDERSTATUS status{};
    ASSERT_EQ(builder->RenderDvdVideoVolume(folder.c_str(), AM_DVD_SWDEC_ONLY, &status), S_OK);
    EXPECT_EQ(status.iNumStreamsFailed, 0);
    EXPECT_EQ(builder->RenderDvdVideoVolume(folder.c_str(), AM_DVD_SWDEC_ONLY, nullptr), E_UNEXPECTED) << "once";
    Ptr<IDvdPlayerSeams> seams;
    ASSERT_EQ(builder->QueryInterface(IID_IDvdPlayerSeams, seams.OutVoid()), S_OK);
    EXPECT_EQ(seams->SetSink(nullptr), E_UNEXPECTED) << "seams are set before the render";

    Ptr<IDvdControl2> dvd;
    Ptr<IDvdInfo2> info;
    Ptr<IVideoWindow> video;
    Ptr<IBasicAudio> sound;
    Ptr<IMediaSeeking> none;
    ASSERT_EQ(builder->GetDvdInterface(IID_IDvdControl2, dvd.OutVoid()), S_OK);
    ASSERT_EQ(builder->GetDvdInterface(IID_IDvdInfo2, info.OutVoid()), S_OK);
    ASSERT_EQ(builder->GetDvdInterface(IID_IVideoWindow, video.OutVoid()), S_OK);
    ASSERT_EQ(builder->GetDvdInterface(IID_IBasicAudio, sound.OutVoid()), S_OK);
    EXPECT_EQ(builder->GetDvdInterface(IID_IMediaSeeking, none.OutVoid()), E_NOINTERFACE);
    Ptr<IGraphBuilder> graph;
    ASSERT_EQ(builder->GetFiltergraph(graph.Out()), S_OK);
    Ptr<IMediaControl> control;
    Ptr<IMediaEventEx> events;
    Ptr<IMediaPosition> position;
    // This one is asked of the graph, while sound came through the builder; a level set here and
    // read there shows that the two share it.
    Ptr<IBasicAudio> volume;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.OutVoid()), S_OK);
    ASSERT_EQ(graph->QueryInterface(IID_IMediaEventEx, events.OutVoid()), S_OK);
    ASSERT_EQ(graph->QueryInterface(IID_IMediaPosition, position.OutVoid()), S_OK);
    ASSERT_EQ(graph->QueryInterface(IID_IBasicAudio, volume.OutVoid()), S_OK);

    // The graph's level is the sound renderer's.
    EXPECT_EQ(volume->put_Volume(-2500), S_OK);
    LONG level = 0;
    EXPECT_EQ(sound->get_Volume(&level), S_OK);
    EXPECT_EQ(level, -2500);
    EXPECT_TRUE(FAILED(volume->put_Volume(201)));
    EXPECT_EQ(volume->put_Volume(0), S_OK);

    // A play command runs the stopped graph; no command object is handed out.
    IDvdCmd* cmd = reinterpret_cast<IDvdCmd*>(&level);
    // cmd starts as a non-null address that is not dereferenced, so null afterwards proves the
    // call wrote it.
    ASSERT_EQ(dvd->PlayTitle(1, DVD_CMD_FLAG_Flush, &cmd), S_OK);
    EXPECT_EQ(cmd, nullptr);
    OAFilterState state = State_Stopped;
    EXPECT_EQ(control->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);

    std::vector<std::array<long, 2>> seen;
    // Bounds the wait for a graph that does not reach its end. Each GetEvent waits at most 100 ms,
    // so the loop does not spin, and on a timeout the check of the last event fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        if (events->GetEvent(&code, &p1, &p2, 100) != S_OK) continue;
        seen.push_back({long(code), long(p1)});
        // Some events own what their parameters point to, so each one fetched is released, after
        // p1 has been copied as a number.
        events->FreeEventParams(code, p1, p2);
        if (code == 0x112) break;
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back()[0], 0x112) << "the end of playback";
    const auto has = [&](long code, long p1) {
        return std::find(seen.begin(), seen.end(), std::array<long, 2>{code, p1}) != seen.end();
    };
    EXPECT_TRUE(has(0x102, 1)) << "title 1";
    EXPECT_TRUE(has(0x103, 1) && has(0x103, 2)) << "both chapters";
    // The seconds stand in the third byte, 2 << 16 = 0x00020000, with the other bytes zero.
    EXPECT_TRUE(has(0x10B, 0x00020000)) << "second 2 as BCD";

    REFTIME at = 0;
    EXPECT_EQ(position->get_CurrentPosition(&at), S_OK);
    EXPECT_GT(at, 2.0) << "where the title's last block was";
    Ptr<IPreviewFrames> frames;
    ASSERT_EQ(video->QueryInterface(IID_IPreviewFrames, frames.OutVoid()), S_OK);
    // Three seconds at 30000/1001 frames a second are about 90 pictures; 80 leaves room for a few
    // not shown.
    EXPECT_GT(frames->FramesShown(), 80) << "the pictures went to the shared video renderer";
    // The disc's sound is mono: its first packet changed the renderer's type.
    EXPECT_GT(Discaro::Sound::RecordedSampleCount(), 48000u * 5 / 2) << "the sound to the shared sound renderer";

    // Once playback has ended the navigator still has to answer; which domain it reports is left
    // open.
    DVD_DOMAIN domain = DVD_DOMAIN_Title;
    EXPECT_EQ(info->GetCurrentDomain(&domain), S_OK);
    EXPECT_EQ(control->Stop(), S_OK);
}

} // namespace
} // namespace Glimvue
