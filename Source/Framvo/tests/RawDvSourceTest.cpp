// The raw DV reader in a graph: frame counts, seeking and rates as a
// counting sink sees them, and the audio of each second re-locked as libdv
// counts it.
#include "DvCodec/DvCodecLoader.h"
#include "DvCodec/testing/DvFixtures.h"
#include "FilterModule/testing/FilterTesting.h"

#include "MediaGraph/Uuids.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace FilterTesting;
using namespace Discaro::DvCodec;

namespace {

// The same literal as CLSID_RawDvSrcFilter, whose header is not included here; the two must change
// together.
constexpr CLSID kReader = Discaro::Com::MakeGuid("27D0E11A-81FD-4163-B023-C8F6187A50C4");

std::vector<std::uint8_t> Frames(const std::string& name)
{
    return DvTest::ReadBytes(DvTest::Media::Get().Path(name));
}

void Save(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // reader opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Ptr<IBaseFilter> Reader(const std::string& path, HRESULT* load = nullptr)
{
    Ptr<IBaseFilter> reader;
    EXPECT_EQ(CreateFromModule(DISCARO_FRAMVO_MODULE, kReader, &reader), S_OK);
    auto source = Query<IFileSourceFilter>(reader, IID_IFileSourceFilter);
    // Handed to the caller instead of checked, so a test can go on with a filter whose load
    // failed.
    const HRESULT hr = source->Load(Discaro::Text::Utf8ToUtf16(path).c_str(), nullptr);
    if (load) *load = hr;
    return reader;
}

// Reader -> counting sink dumping to `dump`.
struct Rig {
    Graph graph;
    Ptr<IBaseFilter> reader;
    Ptr<IBaseFilter> sink;
    Rig(const std::string& path, const std::string& dump)
    {
        reader = Reader(path);
        EXPECT_EQ(CreateCountingSink(&sink), S_OK);
        if (!dump.empty())
            Query<IFileSinkFilter>(sink, IID_IFileSinkFilter)
                ->SetFileName(Discaro::Text::Utf8ToUtf16(dump).c_str(), nullptr);
        graph.graph->AddFilter(reader, u"Reader");
        graph.graph->AddFilter(sink, u"Sink");
        // Needs the file already loaded, as the pin refuses media types without one.
        EXPECT_EQ(graph.Connect(reader, u"Output", sink, u"Input"), S_OK);
    }
    Ptr<IMediaSeeking> Seeking()
    {
        // Asked of the output pin, the class that implements IMediaSeeking.
        auto pin = PinOf(reader, u"Output");
        return Query<IMediaSeeking>(pin, IID_IMediaSeeking);
    }
};

// Samples per frame as libdv reads them.
std::vector<int> AudioCounts(const std::vector<std::uint8_t>& bytes, std::size_t frameBytes)
{
    DvAudio audio;
    EXPECT_EQ(audio.Load(nullptr), LOAD_OK);
    std::vector<int> counts;
    // Room for 2000 samples of two channels, above the 1602 a frame that the tests expect.
    std::vector<std::int16_t> pcm(4000);
    for (std::size_t k = 0; k + frameBytes <= bytes.size(); k += frameBytes) {
        DvBlockInfo info{};
        // A frame that fails to decode counts as -1, which keeps index and frame number in step.
        counts.push_back(audio.AudioDec(bytes.data() + k, pcm.data(), &info) == 0 ? info.word[DvBlockInfo::Samples]
                                                                                  : -1);
    }
    audio.Release();
    return counts;
}

// Frames whose audio carries `samples` per frame at the rate code.
std::vector<std::uint8_t> WithAudioCount(std::vector<std::uint8_t> bytes, std::size_t frameBytes, int frames,
                                         int rateCode, int samples)
{
    DvAudio audio;
    EXPECT_EQ(audio.Load(nullptr), LOAD_OK);
    std::vector<std::uint8_t> out;
    std::vector<std::int16_t> pcm(2 * samples, 1000);
    for (int k = 0; k < frames; ++k) {
        // Frames are taken in turn and start over when more are asked for than `bytes` holds, so
        // it must hold at least one: with 30 frames, k = 31 copies frame 1.
        std::vector<std::uint8_t> frame(bytes.begin() + (k % (bytes.size() / frameBytes)) * frameBytes,
                                        bytes.begin() + (k % (bytes.size() / frameBytes) + 1) * frameBytes);
        DvBlockInfo info{};
        info.word[DvBlockInfo::Frequency] = rateCode;
        info.word[DvBlockInfo::Samples] = samples;
        EXPECT_EQ(audio.AudioEnc(frame.data(), pcm.data(), &info), 0);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    audio.Release();
    return out;
}

class RawDvSource : public ::testing::Test {
protected:
    // The reader throws when the codec cannot be loaded, and Load would then return E_FAIL.
    void SetUp() override { SetCodecFolder(DISCARO_DVCODEC_FOLDER); }
    void TearDown() override { SetCodecFolder({}); }
    TestSupport::TempDir dir;
};

TEST_F(RawDvSource, TrailingPartialFrameIsIgnored)
{
    auto pal = Frames("pal.dv");
    pal.resize(10 * 144000 + 5000);
    Save(dir / "ten.dv", pal);
    Rig rig(dir / "ten.dv", {});
    LONGLONG duration = 0, stop = 0;
    auto seeking = rig.Seeking();
    EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(seeking->GetStopPosition(&stop), S_OK);
    // 10 frames * 400000. The stop position is the start of the last frame, 9 * 400000, yet that
    // frame is delivered and ends at 4000000.
    EXPECT_EQ(duration, 4000000);
    EXPECT_EQ(stop, 3600000);
    EXPECT_EQ(rig.graph.RunToEnd(), EC_COMPLETE);
    const auto c = CountersOf(rig.sink);
    EXPECT_EQ(c.samples, 10);
    EXPECT_EQ(c.lastStart, 3600000);
    EXPECT_EQ(c.lastEnd, 4000000);
}

TEST_F(RawDvSource, LoadsOnceAndReportsItsFile)
{
    Save(dir / "pal.dv", Frames("pal.dv"));
    const struct {
        const char* what;
        std::string first;
        HRESULT firstResult;
    } cases[] = {
        {"a good file", dir / "pal.dv", S_OK},
        {"a missing file", dir / "none.dv", E_FAIL},
        {"a file of no whole frame", TestSupport::WriteFile(dir / "short.dv", std::string(200000, '\0')), E_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HRESULT hr = S_OK;
        auto reader = Reader(c.first, &hr);
        EXPECT_EQ(hr, c.firstResult);
        auto source = Query<IFileSourceFilter>(reader, IID_IFileSourceFilter);
        // A good file is refused too: the first Load counts whether or not it succeeded, and its
        // name is the one reported below.
        EXPECT_EQ(source->Load(Discaro::Text::Utf8ToUtf16(dir / "pal.dv").c_str(), nullptr), E_FAIL);
        LPOLESTR name = nullptr;
        ASSERT_EQ(source->GetCurFile(&name, nullptr), S_OK);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(Discaro::Text::Utf16ToUtf8(name, U'?'), c.first);
        CoTaskMemFree(name);
    }
    Ptr<IBaseFilter> fresh;
    ASSERT_EQ(CreateFromModule(DISCARO_FRAMVO_MODULE, kReader, &fresh), S_OK);
    // Starts as a non-null value to show that GetCurFile writes null before any load.
    LPOLESTR name = reinterpret_cast<LPOLESTR>(1);
    EXPECT_EQ(Query<IFileSourceFilter>(fresh, IID_IFileSourceFilter)->GetCurFile(&name, nullptr), S_OK);
    EXPECT_EQ(name, nullptr);
}

TEST_F(RawDvSource, SeekStartsAtTheFrameOfThatTime)
{
    auto pal = Frames("pal.dv");
    pal.insert(pal.end(), pal.begin(), pal.end()); // two seconds
    Save(dir / "two.dv", pal);
    {
        Rig rig(dir / "two.dv", dir / "dump.dv");
        // One second in units of 100 ns: 10,000,000 / 400000 is frame 25.
        LONGLONG start = 10000000;
        ASSERT_EQ(rig.Seeking()->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
        EXPECT_EQ(rig.graph.RunToEnd(), EC_COMPLETE);
        const auto c = CountersOf(rig.sink);
        EXPECT_EQ(c.samples, 25);
        // Time stamps count from the sought position, not from the start of the file.
        EXPECT_EQ(c.firstStart, 0);
    }
    // Read after the rig of the block above is gone, so the sink is no longer writing the file.
    const auto dump = DvTest::ReadBytes(dir / "dump.dv");
    ASSERT_EQ(dump.size(), 25u * 144000);
    EXPECT_TRUE(std::equal(dump.begin(), dump.end(), pal.begin() + 25 * 144000)) << "frames 25 on, as recorded";
}

TEST_F(RawDvSource, RatesAboveOneShortenFramesAndOneIsRefused)
{
    Save(dir / "ntsc.dv", Frames("ntsc.dv"));
    Rig rig(dir / "ntsc.dv", {});
    auto seeking = rig.Seeking();
    // 1.0 is the excluded limit: the check accepts only rates above it.
    EXPECT_EQ(seeking->SetRate(1.0), E_INVALIDARG);
    EXPECT_EQ(seeking->SetRate(0.5), E_INVALIDARG);
    EXPECT_EQ(seeking->SetRate(2.0), S_OK);
    EXPECT_EQ(rig.graph.RunToEnd(), EC_COMPLETE);
    const auto c = CountersOf(rig.sink);
    // 333667 / 2 is 166833.5, cut to whole units.
    EXPECT_EQ(c.lastEnd - c.lastStart, 166833);
}

// One second of 525/60 48 kHz audio: 48048 samples is left as it is, 48000
// is spread again 1602/1601; the last, shorter window is always re-encoded.
TEST_F(RawDvSource, AudioIsReLockedPerSecond)
{
    const auto ntsc = Frames("ntsc.dv");
    const struct {
        const char* what;
        int frames;
        int rateCode;
        int samples;
        bool unchanged;
    } cases[] = {
        {"48000 a second", 30, 0, 1600, false},
        {"44.1 kHz", 30, 1, 1470, false},
        {"32 kHz", 30, 2, 1067, false},
        {"a shorter last window", 35, 0, 1602, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto input = WithAudioCount(ntsc, 120000, c.frames, c.rateCode, c.samples);
        Save(dir / "in.dv", input);
        // Keeps a case from reading the dump of the one before it.
        std::filesystem::remove(dir / "out.dv");
        {
            Rig rig(dir / "in.dv", dir / "out.dv");
            ASSERT_EQ(rig.graph.RunToEnd(), EC_COMPLETE);
        }
        const auto counts = AudioCounts(DvTest::ReadBytes(dir / "out.dv"), 120000);
        ASSERT_EQ(counts.size(), static_cast<std::size_t>(c.frames));
        long total = 0;
        for (int k = 0; k < 30; ++k) total += counts[k];
        // The 48 kHz pattern repeats every five frames: 1602 + 1602 + 1601 + 1602 + 1601 is 8008,
        // and six of those make 48048. The 35-frame case comes in with 30 * 1602 = 48060, so its
        // first window is re-locked too. The other totals are 30 * 1471 + 14 = 44144 and 30 * 1067
        // + 22 = 32032.
        EXPECT_EQ(total, c.rateCode == 0 ? 48048 : c.rateCode == 1 ? 44144 : 32032);
        EXPECT_EQ(counts[0], c.rateCode == 0 ? 1602 : c.rateCode == 1 ? 1472 : 1068);
        EXPECT_EQ(counts[2], c.rateCode == 0 ? 1601 : c.rateCode == 1 ? 1471 : 1068);
        const int tail[5] = {1602, 1602, 1601, 1602, 1601};
        // A window cut short by the end of the file takes the pattern from its first position.
        for (int k = 30; k < c.frames; ++k) EXPECT_EQ(counts[k], tail[k - 30]) << k;
    }
    // A whole second of locked audio as ffmpeg writes it (1600, 1602, 1602,
    // 1602, 1602, ...) stays byte for byte.
    auto locked = std::vector<std::uint8_t>(ntsc.begin(), ntsc.begin() + 29 * 120000);
    // Stands in for frame 29: both 4 and 29 are fifth in their group of five, so the sequence of
    // counts holds and the second still sums to 48048.
    locked.insert(locked.end(), ntsc.begin() + 4 * 120000, ntsc.begin() + 5 * 120000);
    Save(dir / "locked.dv", locked);
    std::filesystem::remove(dir / "out.dv");
    {
        Rig rig(dir / "locked.dv", dir / "out.dv");
        ASSERT_EQ(rig.graph.RunToEnd(), EC_COMPLETE);
    }
    const auto out = DvTest::ReadBytes(dir / "out.dv");
    // The order of counts differs from the reader's own 1602, 1602, 1601, and the second is still
    // left alone.
    EXPECT_EQ(out, locked);
}

// 44.1 kHz in 525/60: every tenth re-encoded window adds a sample at
// position 29.
TEST_F(RawDvSource, TenthWindowAtFortyFourKiloHertzAddsOneSample)
{
    // Ten windows of 30 frames. Each sums to 30 * 1470 = 44100 instead of 44144, so all ten are
    // re-encoded and counted.
    const auto input = WithAudioCount(Frames("ntsc.dv"), 120000, 300, 1, 1470);
    Save(dir / "long.dv", input);
    {
        Rig rig(dir / "long.dv", dir / "out.dv");
        ASSERT_EQ(rig.graph.RunToEnd(), EC_COMPLETE);
    }
    const auto counts = AudioCounts(DvTest::ReadBytes(dir / "out.dv"), 120000);
    ASSERT_EQ(counts.size(), 300u);
    // Frame 30 * w + 29 is the last of window w; the extra sample comes in frame 299.
    for (int w = 0; w < 10; ++w) EXPECT_EQ(counts[30 * w + 29], w == 9 ? 1472 : 1471) << w;
}

} // namespace
