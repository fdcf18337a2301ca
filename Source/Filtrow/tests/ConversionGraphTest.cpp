// The conversion graphs built, run to their end and judged by the outside
// tools: DV to MPEG-2 and PCM, program streams to video elementary streams
// and AC-3, audio files to PCM and AC-3; the outputs each type drops and
// the AC-3 rate table.
#include "Filtrow/DvConvertFilterGraph.h"

#include "DvCodec/testing/DvFixtures.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <filesystem>
#include <vector>
#include <thread>

using namespace Varnis;
using namespace Varnis::FiltrowGraph;

namespace {

// What Convert saw of one graph. Everything starts as false, so an early return reports the steps
// not reached as not done.
struct Outcome {
    bool built = false;
    bool completed = false;
    bool hasVideo = false, hasAudio = false;
};

// Gives each test its own output folder and resets the process-wide settings around it, so that
// tests can switch modules or demultiplexers freely.
class ConversionGraph : public ::testing::Test {
protected:
    void SetUp() override { Testing::SetModuleFolder(DISCARO_MODULE_FOLDER); }
    // Both settings are global to the process: a module folder or platform choice left by one test
    // would otherwise change the graphs of the next.
    void TearDown() override
    {
        Testing::SetModuleFolder({});
        Testing::SetWindowsXpOrLater(true);
    }

    // Makes the named source with ffmpeg on first use and returns its path; later calls find the
    // file and skip the encoding. Names without a recipe are passed on to the shared DV fixtures.
    static std::string Media(const std::string& name)
    {
        static const std::map<std::string, std::string> recipes = {
            {"program.mpg",
             "-f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i "
             "sine=frequency=440:sample_rate=48000 -t 1 -ac 2 -c:v mpeg2video -b:v 4M -c:a mp2 "
             "-b:a 192k -f vob"},
            {"system.mpg",
             "-f lavfi -i testsrc=size=352x240:rate=30000/1001 -f lavfi -i "
             "sine=frequency=440:sample_rate=44100 -t 1 -ac 2 -c:v mpeg1video -b:v 1M -c:a mp2 "
             "-b:a 128k -f mpeg"},
            {"lpcm.mpg",
             "-f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i "
             "sine=frequency=440:sample_rate=48000 -t 1 -ac 2 -c:v mpeg2video -b:v 4M -c:a pcm_dvd -f vob"},
            {"ac3.mpg",
             "-f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i "
             "sine=frequency=440:sample_rate=48000 -t 1 -ac 2 -c:v mpeg2video -b:v 4M -c:a ac3 -b:a 192k -f vob"},
            {"silent.mpg", "-f lavfi -i testsrc=size=720x576:rate=25 -t 1 -an -c:v mpeg2video -b:v 4M -f vob"},
            {"tone.wav", "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 1 -ac 2 -c:a pcm_s16le -f wav"},
            {"tone.mp3",
             "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 1 -ac 2 -c:a libmp3lame -b:a 128k "
             "-f mp3"},
            {"tone.pcm", "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 -ac 2 -f s16be"},
            {"tone.ac3", "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 -ac 2 -c:a ac3 -b:a 192k -f ac3"},
            {"mono.ac3", "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 -ac 1 -c:a ac3 -b:a 96k -f ac3"},
        };
        // Static, so the sources are shared by the tests of the process and removed when it ends,
        // unlike the outputs in dir.
        static TestSupport::TempDir media;
        const std::string path = media / name;
        if (!std::filesystem::exists(path)) {
            auto it = recipes.find(name);
            if (it == recipes.end()) return DvTest::Media::Get().Path(name);
            DvTest::Run("ffmpeg -nostdin -y " + it->second + " '" + path + "'");
        }
        return path;
    }

    // Builds one graph, runs it and waits for its end, writing to the fixture's video and audio
    // paths. An output code of 0 asks for no such output, and a rate of 0 leaves the graph's own
    // default in place.
    Outcome Convert(const std::string& input, int type, int v, int a, unsigned videoRate = 0, unsigned audioRate = 0)
    {
        Outcome outcome;
        DvConvertFilterGraph graph(LFile(LString(Utf8ToUtf16(input))), type, LString(Utf8ToUtf16(video)), v,
                                   LString(Utf8ToUtf16(audio)), a);
        if (videoRate) graph.SetVideoBitRate(videoRate);
        if (audioRate) graph.SetAudioBitRate(audioRate);
        outcome.built = graph.Build();
        // Asked after Build, because building can drop an output that the source cannot feed, as
        // the silent program stream shows.
        outcome.hasVideo = graph.HasVideo();
        outcome.hasAudio = graph.HasAudio();
        if (!outcome.built || !graph.Run()) return outcome;
        // A return of 1 is taken as the run being over already, which a short source can manage
        // within the wait.
        if (graph.WaitUntilRunning(500) == 1) {
            outcome.completed = true;
            return outcome;
        }
        // Gives up after 1200 waits of 50 ms, about 60 seconds, so a graph that hangs fails the
        // test instead of blocking it. An abort ends the loop early and leaves completed false.
        for (int i = 0; i < 1200 && !graph.IsComplete() && !graph.IsAborted(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        outcome.completed = graph.IsComplete();
        return outcome;
    }

    // Has to stay ahead of the two paths: members are initialised in order of declaration, and
    // both are built from it.
    TestSupport::TempDir dir;
    std::string video = dir / "video.out";
    std::string audio = dir / "audio.out";
};

// Length of a headerless PCM file in seconds, read as 48 kHz, 16-bit, stereo, big-endian: 192000
// bytes make one second. sox prints its statistics on standard error, hence the redirection before
// grep. Returns -1 when no length was printed.
double SoxSeconds(const std::string& pcm)
{
    const std::string out =
        DvTest::Capture("sox -t raw -r 48000 -e signed -b 16 -c 2 -B '" + pcm + "' -n stat 2>&1 | grep Length");
    return out.empty() ? -1 : std::atof(out.substr(out.find(':') + 1).c_str());
}

// The cases sit on and just below the steps: 95999 still gives 5 and 96000 gives 6. Requests under
// the lowest step stay at 5, and those above 448000 stay at 15.
TEST(Ac3RateIndexTable, LargestNominalRateNotAboveTheRequest)
{
    const struct {
        unsigned rate;
        int index;
    } cases[] = {{0, 5},      {79999, 5},   {80000, 5},   {95999, 5},   {96000, 6},   {111999, 6},
                 {128000, 8}, {192000, 10}, {383999, 13}, {384000, 14}, {448000, 15}, {640000, 15}};
    for (const auto& c : cases) EXPECT_EQ(Ac3RateIndex(c.rate), c.index) << c.rate;
}

// A zero after progress has been made is reported as 99, and so is anything from 100 up. In the
// second case 40 passes, the 0 becomes 99, and 50 passes again, so the reported values may still
// fall.
TEST(ProgressReportRule, NeverHundredAndNeverBackToZero)
{
    const struct {
        std::vector<unsigned> raw;
        std::vector<int> reported;
    } cases[] = {
        {{0, 0, 5}, {0, 0, 5}},
        {{40, 0, 50}, {40, 99, 50}},
        {{100, 250, 0}, {99, 99, 99}},
    };
    for (const auto& c : cases) {
        // The rule depends on what was reported before, so each case needs a fresh object.
        ProgressReport report;
        std::vector<int> got;
        for (unsigned raw : c.raw) got.push_back(report.Next(raw));
        EXPECT_EQ(got, c.reported);
    }
}

// Raw DV to an MPEG-2 program stream and PCM of the video's length.
TEST_F(ConversionGraph, RawDvToProgramStreamAndPcm)
{
    const auto o = Convert(DvTest::Media::Get().Path("ntsc.dv"), RawDv, 5, 1, 6000000);
    ASSERT_TRUE(o.built);
    ASSERT_TRUE(o.completed);
    EXPECT_TRUE(o.hasVideo && o.hasAudio);
    // "bb" is bottom field first, the field order of DV, so this also shows that the fields were
    // not swapped in encoding.
    EXPECT_EQ(DvTest::Probe(video, "v:0", "codec_name,width,height,field_order"), "mpeg2video\n720\n480\nbb");
    EXPECT_EQ(DvTest::Probe(video, "a:0", "codec_name,sample_rate"), "mp2\n48000");
    const double frames = static_cast<double>(DvTest::ReadBytes(DvTest::Media::Get().Path("ntsc.dv")).size() / 120000);
    // The sound has to match the picture's length: 30 frames at 30000/1001 per second make 1.001
    // seconds.
    EXPECT_NEAR(SoxSeconds(audio), frames * 1001 / 30000, 0.01);
}

// Video code 7 gives the elementary stream; codes the transcoder does not
// know fail the build.
TEST_F(ConversionGraph, DvVideoCodesChooseTheTranscoderMode)
{
    // Audio code 0 leaves the sound out, so only the transcoder's mode decides the result.
    const auto es = Convert(DvTest::Media::Get().Path("pal.dv"), RawDv, 7, 0);
    ASSERT_TRUE(es.completed);
    EXPECT_EQ(DvTest::ProbeFormat(video, "format_name"), "mpegvideo");
    EXPECT_FALSE(Convert(DvTest::Media::Get().Path("pal.dv"), RawDv, 3, 0).built);
}

// A program stream without sound: the audio output is dropped, the writer
// leaves the graph, the video is still made; asked for audio alone, the
// build fails and says why.
TEST_F(ConversionGraph, SourceWithoutSoundDropsTheAudioOutput)
{
    const auto o = Convert(Media("silent.mpg"), Mpeg2, 7, 1);
    ASSERT_TRUE(o.built);
    EXPECT_TRUE(o.hasVideo);
    EXPECT_FALSE(o.hasAudio);
    EXPECT_TRUE(o.completed);
    EXPECT_EQ(DvTest::Probe(video, "v:0", "codec_name"), "mpeg2video");
    // Built directly and not through Convert, which would always pass a video path and does not
    // hand out the graph to ask for the reason.
    DvConvertFilterGraph audioOnly(LFile(LString(Utf8ToUtf16(Media("silent.mpg")))), Mpeg2, LString(), 0,
                                   LString(Utf8ToUtf16(audio)), 1);
    EXPECT_FALSE(audioOnly.Build());
    EXPECT_TRUE(audioOnly.SourceLacksAudio());
    // The counterpart: the same request on a source with sound builds, so the reason above comes
    // from the source and not from asking for audio alone.
    DvConvertFilterGraph missing(LFile(LString(Utf8ToUtf16(Media("program.mpg")))), Mpeg2, LString(), 0,
                                 LString(Utf8ToUtf16(audio)), 1);
    EXPECT_TRUE(missing.Build());
    EXPECT_FALSE(missing.SourceLacksAudio());
}

// The DV Splitter offers its audio pin for silent DV too; nothing comes
// through it, and the converter fills the silence afterwards.
TEST_F(ConversionGraph, SilentDvGivesAnEmptyPcm)
{
    const auto o = Convert(DvTest::Media::Get().Path("ntsc-silent.dv"), RawDv, 5, 1);
    ASSERT_TRUE(o.completed);
    // The writer still creates its file; it just receives no samples.
    EXPECT_EQ(std::filesystem::file_size(audio), 0u);
    EXPECT_EQ(DvTest::Probe(video, "v:0", "codec_name"), "mpeg2video");
}

// The AC-3 rate comes out as requested and at 48 kHz, even for system.mpg, whose sound is 44.1 kHz
// and has to be resampled.
TEST_F(ConversionGraph, ProgramStreamsToElementaryVideoAndAc3)
{
    const struct {
        const char* file;
        int type;
        bool xp;
        const char* videoCodec;
    } cases[] = {
        {"program.mpg", Mpeg2, true, "mpeg2video"},
        {"program.mpg", Mpeg2, false, "mpeg2video"},
        {"system.mpg", Mpeg1, true, "mpeg1video"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.xp ? " demultiplexer" : " splitter"));
        // Chooses which filter takes the program stream apart, the demultiplexer for true and the
        // splitter for false; it has to be set before the graph is built.
        Testing::SetWindowsXpOrLater(c.xp);
        // Without the removal, a case that wrote nothing could pass on the files of the case
        // before it.
        std::filesystem::remove(video);
        std::filesystem::remove(audio);
        const auto o = Convert(Media(c.file), c.type, 7, 2, 0, 192000);
        ASSERT_TRUE(o.built);
        ASSERT_TRUE(o.completed);
        EXPECT_EQ(DvTest::Probe(video, "v:0", "codec_name"), c.videoCodec);
        EXPECT_EQ(DvTest::Probe(audio, "a:0", "codec_name,sample_rate,bit_rate"), "ac3\n48000\n192000");
    }
}

// The end of a run is news on the graph's descriptor, which the progress
// loop sleeps on; taking the news keeps the completion and quiets the
// descriptor, so the loop neither misses the end nor spins on it.
TEST_F(ConversionGraph, EndOfRunWakesTheDescriptorAndOutlivesTheDrain)
{
    DvConvertFilterGraph graph(LFile(LString(Utf8ToUtf16(Media("program.mpg")))), Mpeg2, LString(Utf8ToUtf16(video)), 7,
                               LString(Utf8ToUtf16(audio)), 2);
    ASSERT_TRUE(graph.Build());
    const int news = graph.EventDescriptor();
    ASSERT_GE(news, 0);
    ASSERT_TRUE(graph.Run());
    pollfd fd{news, POLLIN, 0};
    while (!graph.IsComplete() && !graph.IsAborted()) {
        // The timeout of 60 seconds turns a missed wake-up into a failure; without it the test
        // would hang here.
        ASSERT_EQ(poll(&fd, 1, 60000), 1) << "the graph ran on without news";
        graph.DrainEvents();
    }
    EXPECT_TRUE(graph.IsComplete());
    graph.DrainEvents();
    EXPECT_TRUE(graph.IsComplete());
    // A timeout of 0 only asks for the present state, and a result of 0 means that nothing is left
    // to read.
    EXPECT_EQ(poll(&fd, 1, 0), 0);
}

// The sound of a program stream, MPEG, LPCM or AC-3, becomes the PCM file a
// linear-PCM disc takes: the tone, whole, in the file's byte order.
TEST_F(ConversionGraph, ProgramStreamSoundToPcm)
{
    // Each of the three sound codings goes through both ways of taking the stream apart.
    for (const char* file : {"program.mpg", "lpcm.mpg", "ac3.mpg"}) {
        for (const bool xp : {true, false}) {
            SCOPED_TRACE(std::string(file) + (xp ? " demultiplexer" : " splitter"));
            Testing::SetWindowsXpOrLater(xp);
            std::filesystem::remove(audio);
            const auto o = Convert(Media(file), Mpeg2, 0, 1);
            ASSERT_TRUE(o.built);
            ASSERT_TRUE(o.completed);
            // Coded sound comes in whole frames, 24 ms for MPEG layer II and 32 ms for AC-3 at 48
            // kHz, so the length can be off by a frame or so at the ends.
            EXPECT_NEAR(SoxSeconds(audio), 1.0, 0.06);
            // A tone read in the wrong byte order jumps from sample to sample.
            const std::string stat =
                DvTest::Capture("sox -t raw -r 48000 -e signed -b 16 -c 2 -B '" + audio + "' -n stat 2>&1 | cat");
            // Finds the label, then reads the number after the next colon. A label that is not
            // there gives -1.
            const auto value = [&](const char* name) {
                const std::size_t at = stat.find(name);
                return at == std::string::npos ? -1.0 : std::atof(stat.c_str() + stat.find(':', at) + 1);
            };
            // Silence of the right length would pass the other checks; this one needs an audible
            // tone.
            EXPECT_GT(value("RMS     amplitude"), 0.01) << stat;
            // At 48 kHz a 440 Hz sine changes by at most about 0.058 of its amplitude between two
            // samples, so a tone of amplitude 0.5 stays under 0.03.
            EXPECT_LT(value("Maximum delta"), 0.05) << stat;
            // The -1 of a missing label would satisfy the upper bound, so it is ruled out here.
            EXPECT_GE(value("Maximum delta"), 0.0) << stat;
        }
    }
}

// No rate is given, so the AC-3 cases, audio codes 2 and 10, show the encoder's default of 384000
// bit/s. The PCM cases are measured as 48 kHz stereo, so one second for the 44.1 kHz or mono
// sources means that they were converted too.
TEST_F(ConversionGraph, AudioFilesToPcmAndAc3)
{
    const struct {
        const char* file;
        int type;
        int a;
    } cases[] = {
        {"tone.wav", Wave, 1},
        {"tone.mp3", Mp3, 1},
        {"tone.pcm", Pcm, 2},
        {"tone.wav", Wave, 10},
        {"tone.ac3", Ac3, 1},
        {"mono.ac3", Ac3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::filesystem::remove(audio);
        const auto o = Convert(Media(c.file), c.type, 0, c.a);
        ASSERT_TRUE(o.built);
        ASSERT_TRUE(o.completed);
        if (c.a == 1)
            EXPECT_NEAR(SoxSeconds(audio), 1.0, 0.06);
        else
            EXPECT_EQ(DvTest::Probe(audio, "a:0", "codec_name,bit_rate"), "ac3\n384000");
    }
}

TEST_F(ConversionGraph, MissingFilterModuleFailsTheBuild)
{
    // Declared before the conversions so that the empty folder exists for both of them.
    TestSupport::TempDir empty;
    // Replaces the folder from SetUp; TearDown clears it again. Both a video and an audio graph
    // are tried, as they load different filters.
    Testing::SetModuleFolder(empty.path());
    EXPECT_FALSE(Convert(DvTest::Media::Get().Path("ntsc.dv"), RawDv, 5, 1).built);
    EXPECT_FALSE(Convert(Media("tone.wav"), Wave, 0, 1).built);
}

} // namespace
