// The DV to MPEG writer in a graph behind a DV source: the files it makes
// (judged by ffprobe, mpeg2dec and dvdauthor), when they are complete, its
// settings interface and its refusals.
#include "Morphel/IDvToMpeg.h"

#include "DvCodec/DvCodecLoader.h"
#include "DvCodec/testing/DvFixtures.h"
#include "FileSystem/VolumeQuery.h"
#include "FilterModule/testing/FilterTesting.h"
#include "MediaGraph/SystemFilters.h"
#include "MediaGraph/Uuids.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace FilterTesting;

namespace {

constexpr CLSID kReader = Discaro::Com::MakeGuid("27D0E11A-81FD-4163-B023-C8F6187A50C4");

std::u16string U16(const std::string& s)
{
    return Discaro::Text::Utf8ToUtf16(s);
}

// Has ffprobe decode the stream and count the frames, rather than trust a header. The result is
// text, so tests compare it with strings.
std::string FramesIn(const std::string& path)
{
    return DvTest::Capture("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                           "-of default=nw=1:nk=1 '" +
                           path + "'");
}

// Creates the writer through the module, as a host would, so the module's class registration is
// exercised too.
Ptr<IBaseFilter> Writer()
{
    Ptr<IBaseFilter> writer;
    EXPECT_EQ(CreateFromModule(DISCARO_MORPHEL_MODULE, CLSID_DvToMpegWriter, &writer), S_OK);
    return writer;
}

// A DV source (the raw reader, or a push source of `frameBytes` samples)
// feeding a writer with the given settings.
struct Rig {
    Graph graph;
    Ptr<IBaseFilter> source;
    Ptr<IBaseFilter> writer;
    // With frames at 0 the whole file is read by the raw reader; otherwise a push source delivers
    // that many samples. The writer is named and configured before the graph runs, since the
    // stream's settings are read at its first frame and the priority is refused after it.
    Rig(const std::string& dv, const std::string& out, LONG audioMode, LONGLONG frames = 0, LONG frameBytes = 0)
    {
        if (frames == 0) {
            EXPECT_EQ(CreateFromModule(DISCARO_FRAMVO_MODULE, kReader, &source), S_OK);
            EXPECT_EQ(Query<IFileSourceFilter>(source, IID_IFileSourceFilter)->Load(U16(dv).c_str(), nullptr), S_OK);
        } else {
            PushSourceConfig config;
            // The media type is built from the DV data itself, so that it matches what the push
            // source delivers.
            const auto bytes = DvTest::ReadBytes(dv);
            EXPECT_EQ(MakeDvMediaType(bytes.data(), bytes.size(), true, &config.mediaType), S_OK);
            config.file = dv;
            config.frameCount = frames;
            config.frameBytes = frameBytes;
            EXPECT_EQ(CreatePushSource(config, &source), S_OK);
        }
        writer = Writer();
        auto settings = Query<IDvToMpeg>(writer, IID_IDvToMpeg);
        EXPECT_EQ(settings->SetAudioMode(audioMode), S_OK);
        EXPECT_EQ(settings->SetVideoBitRate(6000000), S_OK);
        EXPECT_EQ(settings->SetEncodePriority(-2), S_OK);
        EXPECT_EQ(Query<IFileSinkFilter>(writer, IID_IFileSinkFilter)->SetFileName(U16(out).c_str(), nullptr), S_OK);
        graph.graph->AddFilter(source, u"Source");
        graph.graph->AddFilter(writer, u"Writer");
        EXPECT_EQ(graph.Connect(source, u"Output", writer, u"Input"), S_OK);
    }
};

class DvToMpegWriter : public ::testing::Test {
protected:
    void SetUp() override { Discaro::DvCodec::SetCodecFolder({}); }
    TestSupport::TempDir dir;
};

// A recording as a camcorder makes it (track numbers, dates, a second
// recording, unlocked audio), read by the raw reader, which re-locks the
// audio: the program stream passes ffprobe, mpeg2dec and dvdauthor.
TEST_F(DvToMpegWriter, ProgramStreamPassesTheOutsideJudges)
{
    const std::string dv = dir / "stamped.dv";
    ASSERT_EQ(DvTest::Run(std::string(DISCARO_DVSTAMP) + " '" + DvTest::Media::Get().Path("ntsc.dv") + "' '" + dv +
                          "' --atn 0 --date '2024-05-17 10:20:30' --break-at 15 --unlock"),
              0);
    const std::string out = dir / "movie.mpg";
    {
        // The inner scope matters: leaving it releases the writer, and only then is the file
        // complete enough to be judged below.
        Rig rig(dv, out, 2);
        ASSERT_EQ(rig.graph.RunToEnd(), EC_COMPLETE);
    }
    EXPECT_EQ(DvTest::Probe(out, "v:0", "codec_name,width,height,field_order,r_frame_rate"),
              "mpeg2video\n720\n480\nbb\n30000/1001");
    EXPECT_EQ(DvTest::Probe(out, "a:0", "codec_name,sample_rate"), "mp2\n48000");
    // A 525/60 frame is 120000 bytes, so the file size gives the expected count; a frame dropped
    // on the way would show as a difference.
    EXPECT_EQ(FramesIn(out), std::to_string(DvTest::ReadBytes(dv).size() / 120000));
    EXPECT_EQ(DvTest::Run("mpeg2dec -o null '" + out + "'"), 0);
    const std::string xml = TestSupport::WriteFile(dir / "dvd.xml",
                                                   "<dvdauthor><vmgm/><titleset><titles><pgc><vob file=\"" + out +
                                                       "\"/></pgc></titles></titleset></dvdauthor>");
    // dvdauthor needs to be told the video format, here through the environment, because the XML
    // does not give one.
    EXPECT_EQ(DvTest::Run("VIDEO_FORMAT=NTSC dvdauthor -o '" + (dir / "disc") + "' -x '" + xml + "'"), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "disc/VIDEO_TS/VTS_01_1.VOB"));
}

TEST_F(DvToMpegWriter, VideoOnlyModeWritesAnElementaryStream)
{
    const std::string out = dir / "movie.m2v";
    {
        Rig rig(DvTest::Media::Get().Path("pal.dv"), out, 4);
        ASSERT_EQ(rig.graph.RunToEnd(), EC_COMPLETE);
    }
    EXPECT_EQ(DvTest::ProbeFormat(out, "format_name"), "mpegvideo");
    EXPECT_EQ(DvTest::Probe(out, "v:0", "width,height,field_order"), "720\n576\nbb");
    // 25 frames are eight groups of three and one more, so this also covers a last group with a
    // single frame.
    EXPECT_EQ(FramesIn(out), "25");
}

// Eight frames: six go in two groups as they come; the last two only when
// the writer goes. Stopping the graph completes nothing.
TEST_F(DvToMpegWriter, TrailingGroupIsWrittenWhenTheWriterIsReleased)
{
    const std::string out = dir / "eight.m2v";
    // Not in an inner scope, unlike the other tests, because the file is examined while the writer
    // is still alive.
    Rig rig(DvTest::Media::Get().Path("ntsc.dv"), out, 4, 8);
    ASSERT_EQ(rig.graph.RunToEnd(), EC_COMPLETE);
    rig.graph.control->Stop();
    auto settings = Query<IDvToMpeg>(rig.writer, IID_IDvToMpeg);
    // The writer still counts its eight frames after Stop, so the priority stays locked and the
    // value set by the Rig is kept.
    EXPECT_EQ(settings->SetEncodePriority(0), E_FAIL) << "frames were taken";
    LONG priority = 0;
    EXPECT_EQ(settings->GetEncodePriority(&priority), S_OK);
    EXPECT_EQ(priority, -2);
    // The last two frames are still in the writer's memory at this point.
    EXPECT_NE(FramesIn(out), "8");
    // The graph, the settings pointer and the Rig each hold a reference to the same object. All
    // three must go before the destructor runs and writes the last two frames.
    rig.graph.graph->RemoveFilter(rig.writer);
    settings = {};
    rig.writer = {};
    EXPECT_EQ(FramesIn(out), "8");
}

TEST_F(DvToMpegWriter, SamplesOfOtherLengthsAreIgnored)
{
    const std::string out = dir / "none.m2v";
    {
        // 130000 bytes is neither 120000 nor 144000, so each sample is skipped with S_OK: the
        // graph completes normally and no file is opened.
        Rig rig(DvTest::Media::Get().Path("ntsc.dv"), out, 4, 5, 130000);
        ASSERT_EQ(rig.graph.RunToEnd(), EC_COMPLETE);
    }
    EXPECT_FALSE(std::filesystem::exists(out));
}

// Under 1,024,000 bytes free the writer closes the stream and aborts the
// graph, so that no host mistakes the short file for a whole one.
TEST_F(DvToMpegWriter, ShortDiskAbortsTheGraph)
{
    // Reports one byte less than the writer's limit of 1024000; exactly 1024000 would be accepted.
    struct Full final : Discaro::FileSystem::VolumeQuery {
        bool GetSpace(const std::string&, Discaro::FileSystem::VolumeSpace& space) const override
        {
            space.availableBytes = 1023999;
            space.totalBytes = 1 << 30;
            return true;
        }
        bool CanHoldLargeFiles(const std::string&) const override { return true; }
        bool IsSameVolume(const std::string&, const std::string&) const override { return true; }
    } full;
    // The query is replaced for the whole process by a pointer to a local object, so it must be
    // put back before this test returns.
    Discaro::FileSystem::SetVolumeQuery(&full);
    const std::string out = dir / "full.m2v";
    {
        Rig rig(DvTest::Media::Get().Path("ntsc.dv"), out, 4);
        EXPECT_EQ(rig.graph.RunToEnd(), EC_ERRORABORT);
    }
    Discaro::FileSystem::SetVolumeQuery(nullptr);
    // The space check comes before the file is opened, so the first frame already aborts and
    // nothing is created.
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(DvToMpegWriter, SettingsAndNames)
{
    auto writer = Writer();
    auto settings = Query<IDvToMpeg>(writer, IID_IDvToMpeg);
    using Getter = HRESULT (IDvToMpeg::*)(LONG*);
    using Setter = HRESULT (IDvToMpeg::*)(LONG);
    // Getter, setter and default of each setting, so that one loop can check them all alike.
    const struct {
        Getter get;
        Setter set;
        LONG initial;
    } values[] = {
        {&IDvToMpeg::GetAudioMode, &IDvToMpeg::SetAudioMode, 2},
        {&IDvToMpeg::GetVideoBitRate, &IDvToMpeg::SetVideoBitRate, 8000000},
        {&IDvToMpeg::GetEncodeMode, &IDvToMpeg::SetEncodeMode, 1},
        {&IDvToMpeg::GetReservedValue, &IDvToMpeg::SetReservedValue, 0},
        {&IDvToMpeg::GetAudioBitRate, &IDvToMpeg::SetAudioBitRate, 256000},
        {&IDvToMpeg::GetExtraOption, &IDvToMpeg::SetExtraOption, 0},
        {&IDvToMpeg::GetEncodePriority, &IDvToMpeg::SetEncodePriority, 0},
    };
    for (const auto& v : values) {
        // A value that is no setting's default, so a getter that returned S_OK without writing
        // would be noticed.
        LONG value = -99;
        EXPECT_EQ((settings.p->*v.get)(nullptr), E_POINTER);
        EXPECT_EQ((settings.p->*v.get)(&value), S_OK);
        EXPECT_EQ(value, v.initial);
        // Changing each setting in turn also shows that the setters do not share storage: a later
        // entry overwritten by an earlier setter would fail its check for the default.
        EXPECT_EQ((settings.p->*v.set)(v.initial + 7), S_OK);
        EXPECT_EQ((settings.p->*v.get)(&value), S_OK);
        EXPECT_EQ(value, v.initial + 7);
    }
    auto sink = Query<IFileSinkFilter>(writer, IID_IFileSinkFilter);
    EXPECT_EQ(sink->SetFileName(nullptr, nullptr), E_POINTER);
    // 206 is ERROR_FILENAME_EXCED_RANGE. The two lengths stand on either side of the limit: 261 is
    // refused and 260 accepted.
    EXPECT_EQ(sink->SetFileName(std::u16string(261, u'a').c_str(), nullptr), HRESULT_FROM_WIN32(206));
    EXPECT_EQ(sink->SetFileName(std::u16string(260, u'a').c_str(), nullptr), S_OK);
    LPOLESTR name = nullptr;
    AM_MEDIA_TYPE mt;
    // Filled with a pattern so that the null pbFormat below proves GetCurFile clears the whole
    // structure, not just the two types it sets.
    std::memset(&mt, 0xAB, sizeof mt);
    ASSERT_EQ(sink->GetCurFile(&name, &mt), S_OK);
    EXPECT_EQ(std::u16string(name), std::u16string(260, u'a'));
    // The name was allocated for the caller with CoTaskMemAlloc.
    CoTaskMemFree(name);
    EXPECT_EQ(mt.majortype, MEDIATYPE_Video);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_dvsd);
    EXPECT_EQ(mt.pbFormat, nullptr);
    // One object: every interface leads back to the same identity.
    auto unknown = Query<IUnknown>(settings, IID_IUnknown);
    auto filter = Query<IBaseFilter>(sink, IID_IBaseFilter);
    EXPECT_EQ(Query<IUnknown>(filter, IID_IUnknown).p, unknown.p);
    // Seeking is offered even before the input pin is connected.
    EXPECT_NE(Query<IMediaSeeking>(writer, IID_IMediaSeeking).p, nullptr);
}

} // namespace
