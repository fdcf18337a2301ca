// The writer filters behind the system splitters, judged by ffprobe and by
// the bytes they write.
#include "Base/testing/Commands.h"
#include "ConversionFilters/ConversionFilterIds.h"

#include "Base/testing/TempDir.h"
#include "FilterModule/testing/FilterTesting.h"
#include "MediaGraph/CodecBackEnds.h"
#include "MediaGraph/SystemFilters.h"
#include "MediaGraph/Uuids.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/packet.h>
}

#include <sys/resource.h>

#include <cmath>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <map>

using namespace FilterTesting;

namespace {

// The filter that Run places between source and writer when it is given no parser; it comes from
// the module DISCARO_WAVORIN_FOR_TESTS.
constexpr CLSID kPuller = Discaro::Com::MakeGuid("9CC0D9A4-DB93-49F8-8B11-7BEC20152BEB");

// Drops the newlines at the end, so that a tool's answer can be compared with a plain string.
std::string Capture(const std::string& command)
{
    std::string out = TestSupport::Capture(command);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Gives the bare values, one to a line and without their keys. The path stands in single quotes
// for the shell, so it must not contain one.
std::string Probe(const std::string& path, const std::string& entries)
{
    return Capture("ffprobe -v error -show_entries stream=" + entries + " -of default=nw=1:nk=1 '" + path + "'");
}

// The source clips are made once and shared by the suite through s_dir, while dir is new for each
// test and takes its output. Run builds the graph for one conversion and plays it to its end.
class Writers : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TestSupport::TempDir;
        const std::map<std::string, std::string> recipes = {
            {"tone.wav", "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 1 -ac 2 -c:a pcm_s16le"},
            {"mono.wav", "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 -ac 1 -c:a pcm_s16le"},
            {"stereo48.wav", "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 3 -ac 2 -c:a pcm_s16le"},
            {"program.mpg",
             "-f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine=sample_rate=48000 -t 1 "
             "-ac 2 -c:v mpeg2video -b:v 2M -c:a mp2 -f vob"},
        };
        // -nostdin keeps ffmpeg from reading the input of the test process.
        for (const auto& [name, recipe] : recipes)
            std::system(("ffmpeg -nostdin -y -loglevel error " + recipe + " '" + (*s_dir / name) + "'").c_str());
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static std::string Media(const std::string& name) { return *s_dir / name; }

    // source file -> [parser] -> writer(out); the graph's end code.
    LONG Run(const std::string& in, const CLSID* parser, const char16_t* parserOut, const std::string& writerModule,
             REFCLSID writerClass, const std::string& out, bool checkPosition = false, LONG ac3Index = -1)
    {
        Graph graph;
        Ptr<IBaseFilter> source, middle, writer;
        EXPECT_EQ(CreateSystemFilter(CLSID_AsyncReader, &source), S_OK);
        Query<IFileSourceFilter>(source, IID_IFileSourceFilter)->Load(Discaro::Text::Utf8ToUtf16(in).c_str(), nullptr);
        // With no parser the raw file goes through kPuller, whose output pin the callers name
        // "Output 1".
        if (parser) {
            EXPECT_EQ(CreateSystemFilter(*parser, &middle), S_OK);
        } else {
            EXPECT_EQ(CreateFromModule(DISCARO_WAVORIN_FOR_TESTS, kPuller, &middle), S_OK);
        }
        EXPECT_EQ(CreateFromModule(writerModule, writerClass, &writer), S_OK);
        // The default of -1 leaves the writer's own bit rate index untouched.
        if (ac3Index >= 0) {
            EXPECT_EQ(Query<IAc3EncoderSettings>(writer, IID_IAc3EncoderSettings)->SetBitRateIndex(ac3Index), S_OK);
        }
        // The name has to be set before the graph runs, as the writer makes its file on leaving
        // the stopped state.
        EXPECT_EQ(Query<IFileSinkFilter>(writer, IID_IFileSinkFilter)
                      ->SetFileName(Discaro::Text::Utf8ToUtf16(out).c_str(), nullptr),
                  S_OK);
        graph.graph->AddFilter(source, u"Source");
        graph.graph->AddFilter(middle, u"Parser");
        graph.graph->AddFilter(writer, u"Writer");
        // The source side is connected first, because a parser works out what its output pins
        // offer from the data it reads upstream.
        EXPECT_EQ(graph.Connect(source, u"Output", middle, u"Input"), S_OK);
        EXPECT_EQ(graph.Connect(middle, parserOut, writer, u"Input"), S_OK);
        const LONG code = graph.RunToEnd();
        // Positions are in units of 100 ns, so the clips of one second must have come past 0.9 s.
        // The position is asked for before the graph is stopped.
        if (checkPosition) {
            LONGLONG position = -1;
            EXPECT_EQ(Query<IMediaSeeking>(writer, IID_IMediaSeeking)->GetCurrentPosition(&position), S_OK);
            EXPECT_GT(position, 9000000);
        }
        graph.control->Stop();
        return code;
    }

    static TestSupport::TempDir* s_dir;
    TestSupport::TempDir dir;
};
TestSupport::TempDir* Writers::s_dir = nullptr;

// Big-endian 48 kHz stereo in (the puller swaps it), the same bytes out.
TEST_F(Writers, PcmThroughThePullerComesBackByteForByte)
{
    // A second of 48 kHz stereo at 16 bits is 48000 * 2 * 2 = 192000 bytes. This is two seconds
    // and 1000 frames more, so the stream does not end on a full second.
    std::string pcm(192000 * 2 + 4000, '\0');
    // The product alone repeats every 256 bytes; the shifted index changes the pattern every 512,
    // so a lost, doubled or swapped block shows. Byte 0 is 0 and byte 512 is 1.
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<char>((i * 31) ^ (i >> 9));
    const std::string in = TestSupport::WriteFile(dir / "in.pcm", pcm);
    const std::string out = dir / "out.pcm";
    ASSERT_EQ(Run(in, nullptr, u"Output 1", DISCARO_PCM_WRITER, CLSID_TervanePcmWriter, out), EC_COMPLETE);
    // Compared inside EXPECT_TRUE so that a mismatch does not print both files.
    EXPECT_TRUE(TestSupport::ReadFile(out) == pcm);
}

// The process's write calls so far (threads that ended included).
long WriteCalls()
{
    // Linux lists the counters here as pairs of a name with its colon and a value. If the name is
    // not found the answer is -1, which the caller's ASSERT_GE catches.
    std::ifstream io("/proc/self/io");
    std::string key;
    long value = 0;
    while (io >> key >> value)
        if (key == "syscw:") return value;
    return -1;
}

// What a writer makes is gathered into large writes, not written a page at
// a time: ten seconds of AC-3 (a frame of 768 bytes each 32 ms, written
// on the encoding thread) cost the system a few calls.
TEST_F(Writers, OutputReachesTheFileInLargeWrites)
{
    std::string pcm(192000 * 10, '\0');
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<char>((i * 7) ^ (i >> 11));
    const std::string in = TestSupport::WriteFile(dir / "in.pcm", pcm);
    const std::string out = dir / "out.ac3";
    // Taken after the input file is written, so that those writes are not counted.
    const long before = WriteCalls();
    ASSERT_GE(before, 0);
    ASSERT_EQ(Run(in, nullptr, u"Output 1", DISCARO_AC3_WRITER, CLSID_TervaneAc3Writer, out), EC_COMPLETE);
    // At the default 384000 bits per second ten seconds make about 480000 bytes, which would take
    // some 117 writes of 4096 bytes. The count covers the whole process, so it leaves room for a
    // few others.
    EXPECT_LT(WriteCalls() - before, 10);
    EXPECT_GT(std::filesystem::file_size(out), 200000u);
}

TEST_F(Writers, WaveBecomesBigEndian48kStereo)
{
    const std::string out = dir / "tone.pcm";
    ASSERT_EQ(
        Run(Media("tone.wav"), &CLSID_WAVEParser, u"output", DISCARO_PCM_WRITER, CLSID_TervanePcmWriter, out, true),
        EC_COMPLETE);
    const auto size = TestSupport::ReadFile(out).size();
    // One second is 192000 bytes and a millisecond is 192, so the length may be off by 20 ms,
    // which allows for the change from 44100 Hz at the edges.
    EXPECT_NEAR(static_cast<double>(size), 192000.0, 192.0 * 20);
    // sox reads it as the raw format and finds the tone's level.
    auto rms = [](const std::string& input) {
        const std::string stat = Capture("sox " + input + " -n stat 2>&1 | grep 'RMS     amplitude'");
        // -1 stands for a sox run that printed no level.
        return stat.empty() ? -1.0 : std::atof(stat.substr(stat.find(':') + 1).c_str());
    };
    const double level = rms("-t raw -r 48000 -e signed -b 16 -c 2 -B '" + out + "'");
    // Needed beside the comparison below: if sox failed on both files, both levels would be -1 and
    // would agree.
    EXPECT_GT(level, 0.01);
    EXPECT_NEAR(level, rms("'" + Media("tone.wav") + "'"), 0.002);
}

// Only the channels change: the converter holds nothing back, so the end of
// the stream adds no samples.
TEST_F(Writers, Mono48kBecomesStereoWithNothingAddedAtTheEnd)
{
    const std::string out = dir / "mono.pcm";
    ASSERT_EQ(Run(Media("mono.wav"), &CLSID_WAVEParser, u"output", DISCARO_PCM_WRITER, CLSID_TervanePcmWriter, out),
              EC_COMPLETE);
    // Exact, unlike the resampled tone: 48000 mono samples become 48000 * 2 channels * 2 bytes.
    EXPECT_EQ(TestSupport::ReadFile(out).size(), 192000u);
    const std::string left = Capture("sox -t raw -r 48000 -e signed -b 16 -c 2 -B '" + out +
                                     "' -n remix 1 stat 2>&1 | grep 'RMS     amplitude'");
    const std::string right = Capture("sox -t raw -r 48000 -e signed -b 16 -c 2 -B '" + out +
                                      "' -n remix 2 stat 2>&1 | grep 'RMS     amplitude'");
    ASSERT_FALSE(left.empty());
    EXPECT_GT(std::atof(left.substr(left.find(':') + 1).c_str()), 0.01);
    // Compares the lines as sox printed them. As left is known not to be empty, this also fails
    // when right is.
    EXPECT_EQ(left, right);
}

TEST_F(Writers, Ac3AtTheIndexedRateOrItsDefault)
{
    // An index of -1 is not passed to the writer, so that case shows the default rate.
    const struct {
        LONG index;
        const char* rate;
    } cases[] = {{8, "128000"}, {-1, "384000"}, {15, "448000"}};
    for (const auto& c : cases) {
        const std::string out = dir / ("tone" + std::to_string(c.index) + ".ac3");
        ASSERT_EQ(Run(Media("tone.wav"), &CLSID_WAVEParser, u"output", DISCARO_AC3_WRITER, CLSID_TervaneAc3Writer, out,
                      false, c.index),
                  EC_COMPLETE);
        EXPECT_EQ(Probe(out, "codec_name,sample_rate,channels,bit_rate"), std::string("ac3\n48000\n2\n") + c.rate);
    }
    // A writer outside any graph is enough here, since the settings answer without a connection or
    // a file.
    Ptr<IBaseFilter> writer;
    ASSERT_EQ(CreateFromModule(DISCARO_AC3_WRITER, CLSID_TervaneAc3Writer, &writer), S_OK);
    auto settings = Query<IAc3EncoderSettings>(writer, IID_IAc3EncoderSettings);
    // The nearest values outside the accepted range of 0 to 15, one at each end.
    EXPECT_EQ(settings->SetBitRateIndex(16), E_INVALIDARG);
    EXPECT_EQ(settings->SetBitRateIndex(-1), E_INVALIDARG);
}

// The encoding runs beside the graph's thread: what it writes is still the
// encoder's own encoding of every sample, in order, to the last frame.
TEST_F(Writers, Ac3IsTheEncodingOfEverySampleInOrder)
{
    const std::string out = dir / "stereo48.ac3";
    // Index 8 is the 128000 given to the reference encoder below. The clip is already 48 kHz
    // stereo, so its samples reach the writer's encoder unchanged.
    ASSERT_EQ(Run(Media("stereo48.wav"), &CLSID_WAVEParser, u"output", DISCARO_AC3_WRITER, CLSID_TervaneAc3Writer, out,
                  false, 8),
              EC_COMPLETE);
    const std::string wave = TestSupport::ReadFile(Media("stereo48.wav"));
    // The chunk name is followed by a four-byte size, so the samples start 8 bytes after it.
    // Everything from there to the end of the file is taken as sound.
    const auto data = wave.find("data");
    ASSERT_NE(data, std::string::npos);
    std::vector<std::int16_t> samples((wave.size() - data - 8) / 2);
    std::memcpy(samples.data(), wave.data() + data + 8, samples.size() * 2);
    Discaro::Media::AudioEncoderConfig config;
    config.codec = Discaro::Media::AudioCodec::Ac3;
    config.bitRate = 128000;
    auto encoder = Discaro::Media::AudioEncoder::Create(config);
    ASSERT_TRUE(encoder);
    std::vector<Discaro::Media::PacketPtr> packets;
    // The reference gets all samples in one call and leaves config.threads alone, while the writer
    // encodes block by block with up to four threads. Equal bytes therefore also show that neither
    // changes the result.
    ASSERT_TRUE(encoder->Encode(samples.data(), samples.size() / 2, packets));
    ASSERT_TRUE(encoder->Flush(packets));
    std::string expected;
    for (const auto& packet : packets) expected.append(reinterpret_cast<const char*>(packet->data), packet->size);
    // Three seconds at 128000 bits per second are about 48000 bytes; the bound keeps two nearly
    // empty results from passing as equal.
    ASSERT_GT(expected.size(), 40000u);
    EXPECT_TRUE(TestSupport::ReadFile(out) == expected);
}

TEST_F(Writers, VideoDumpWritesTheElementaryStream)
{
    const std::string out = dir / "video.m2v";
    ASSERT_EQ(Run(Media("program.mpg"), &CLSID_MPEG2Splitter, u"Video", DISCARO_VIDEO_DUMP, CLSID_TervaneVideoDump, out,
                  true),
              EC_COMPLETE);
    // The dump has no container, so ffprobe must recognise it from the video data itself.
    EXPECT_EQ(Capture("ffprobe -v error -show_entries format=format_name -of default=nw=1:nk=1 '" + out + "'"),
              "mpegvideo");
    // One second at 25 frames per second; -count_frames makes ffprobe decode the stream, so a dump
    // cut short gives fewer.
    EXPECT_EQ(Capture("ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of default=nw=1:nk=1 '" +
                      out + "'"),
              "25");
}

// A file size limit makes the writes fail as a full disk would; the AC-3
// writer learns of it on its encoding thread.
TEST_F(Writers, AFailedWriteAbortsAndLeavesNoFile)
{
    // Both outputs run well past the limit of 100000 bytes: three seconds of PCM are 576000, and
    // twenty seconds of AC-3 at the default rate about 960000.
    const struct {
        const char* module;
        CLSID writer;
        std::size_t seconds;
        rlim_t limit;
    } cases[] = {{DISCARO_PCM_WRITER, CLSID_TervanePcmWriter, 3, 100000},
                 {DISCARO_AC3_WRITER, CLSID_TervaneAc3Writer, 20, 100000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        std::string pcm(192000 * c.seconds, '\0');
        for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<char>((i * 31) ^ (i >> 9));
        // Written before the limit is lowered, as the input is itself larger than the limit.
        const std::string in = TestSupport::WriteFile(dir / "in.pcm", pcm);
        const std::string out = dir / "out";
        struct rlimit saved { };
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // By default this signal ends the process; once it is ignored, a write past the limit
        // returns an error that the writer can handle.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        // Only the soft limit is lowered, so the process may raise it again afterwards.
        small.rlim_cur = c.limit;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // The code is kept and checked only after the limit and the signal handler are back, so a
        // failed check cannot leave them changed for later tests.
        const LONG code = Run(in, nullptr, u"Output 1", c.module, c.writer, out);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        EXPECT_EQ(code, EC_ERRORABORT);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

} // namespace
