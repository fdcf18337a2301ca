// The PCM file puller behind the system file source: one-second samples of
// byte-swapped PCM, stamped one second apart, and its type rules.
#include "FilterModule/testing/FilterTesting.h"

#include "Base/testing/TempDir.h"
#include "MediaGraph/FormatStructs.h"
#include "MediaGraph/SystemFilters.h"
#include "MediaGraph/Uuids.h"

#include <gtest/gtest.h>

using namespace FilterTesting;

namespace {

constexpr CLSID kPuller = Discaro::Com::MakeGuid("9CC0D9A4-DB93-49F8-8B11-7BEC20152BEB");

// Builds the chain of file reader, puller and counting sink and connects it, ready to run. The
// checks are EXPECT_ because the ASSERT_ macros return from the function and cannot be used in a
// constructor.
struct Rig {
    Graph graph;
    Ptr<IBaseFilter> source, puller, sink;
    explicit Rig(const std::string& file, const std::string& dump = {})
    {
        EXPECT_EQ(CreateSystemFilter(CLSID_AsyncReader, &source), S_OK);
        EXPECT_EQ(Query<IFileSourceFilter>(source, IID_IFileSourceFilter)
                      ->Load(Discaro::Text::Utf8ToUtf16(file).c_str(), nullptr),
                  S_OK);
        EXPECT_EQ(CreateFromModule(DISCARO_WAVORIN_MODULE, kPuller, &puller), S_OK);
        EXPECT_EQ(CreateCountingSink(&sink), S_OK);
        // Without a dump path the sink gets no file name and the test uses its counters alone.
        if (!dump.empty())
            Query<IFileSinkFilter>(sink, IID_IFileSinkFilter)
                ->SetFileName(Discaro::Text::Utf8ToUtf16(dump).c_str(), nullptr);
        graph.graph->AddFilter(source, u"Source");
        graph.graph->AddFilter(puller, u"Puller");
        graph.graph->AddFilter(sink, u"Sink");
        // This link has to come first: the puller's output refuses a connection while its input
        // has none.
        EXPECT_EQ(graph.Connect(source, u"Output", puller, u"Input"), S_OK);
        EXPECT_EQ(graph.Connect(puller, u"Output 1", sink, u"Input"), S_OK);
    }
};

// 16-bit stereo PCM, 4 bytes a frame, so 48000 gives 192000 bytes a second and 44100 gives 176400.
CMediaType Pcm(DWORD rate)
{
    WAVEFORMATEX wfx{1, 2, rate, rate * 4, 4, 16, 0};
    CMediaType mt(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_PCM);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    mt.SetFormat(reinterpret_cast<BYTE*>(&wfx), sizeof wfx);
    return mt;
}

class PcmFilePuller : public ::testing::Test {
protected:
    // The fixture is built anew for each test, so every test can use the name in.pcm, and the
    // directory outlives a Rig local to the test body.
    TestSupport::TempDir dir;
};

// 192,001 bytes: a whole second and one byte, each stamped a second long.
TEST_F(PcmFilePuller, DeliversSecondsByteSwapped)
{
    std::string pcm(192001, '\0');
    // Neighbouring bytes always differ, so an unswapped pair shows up; the i / 256 term keeps the
    // pattern from repeating every 256 bytes.
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<char>(i * 7 + i / 256);
    const std::string file = TestSupport::WriteFile(dir / "in.pcm", pcm);
    {
        Rig rig(file, dir / "out.pcm");
        LONGLONG duration = 0;
        auto seeking = Query<IMediaSeeking>(PinOf(rig.puller, u"Output 1"), IID_IMediaSeeking);
        ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
        // In 100 ns units, rounded down: 192001 * 10000000 / 192000 = 10000052.08. The duration
        // counts the odd byte exactly, while the stamps below give it a full second.
        EXPECT_EQ(duration, 10000052);
        LONGLONG current = 0;
        EXPECT_EQ(seeking->GetCurrentPosition(&current), E_NOTIMPL);
        ASSERT_EQ(rig.graph.RunToEnd(), EC_COMPLETE);
        const auto c = CountersOf(rig.sink);
        EXPECT_EQ(c.samples, 2);
        EXPECT_EQ(c.bytes, 192001);
        EXPECT_EQ(c.firstStart, 0);
        EXPECT_EQ(c.lastStart, 10000000);
        EXPECT_EQ(c.lastEnd, 20000000);
        LONGLONG start = 0, stop = 0;
        // After the run the positions are the stamps of the last sample, not the bounds of the
        // file.
        EXPECT_EQ(seeking->GetPositions(&start, &stop), S_OK);
        EXPECT_EQ(start, 10000000);
        EXPECT_EQ(stop, 20000000);
    }
    // The inner scope has destroyed the rig by now, dropping its hold on the sink before the dump
    // is read.
    const std::string out = TestSupport::ReadFile(dir / "out.pcm");
    ASSERT_EQ(out.size(), 192001u);
    bool swapped = true;
    // Checks the 96000 byte pairs of the first second and stops at the first mismatch. The last
    // byte has no partner and is covered only by the size check.
    for (std::size_t i = 0; i + 1 < 192000 && swapped; i += 2) swapped = out[i] == pcm[i + 1] && out[i + 1] == pcm[i];
    EXPECT_TRUE(swapped);
}

// A stop and a new run read the file again from its start, stamped from 0;
// positions set by a caller change nothing.
TEST_F(PcmFilePuller, RunsAgainFromTheStartAndIgnoresSeeks)
{
    const std::string file = TestSupport::WriteFile(dir / "in.pcm", std::string(3 * 192000, 'x'));
    Rig rig(file);
    auto seeking = Query<IMediaSeeking>(PinOf(rig.puller, u"Output 1"), IID_IMediaSeeking);
    // Two seconds in: if the seek were obeyed, the first round would not deliver all three
    // samples.
    LONGLONG at = 20000000;
    EXPECT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    for (int round = 0; round < 2; ++round) {
        Query<ICountingSink>(rig.sink, IID_ICountingSink)->ResetCounters();
        ASSERT_EQ(rig.graph.RunToEnd(), EC_COMPLETE) << round;
        const auto c = CountersOf(rig.sink);
        EXPECT_EQ(c.samples, 3) << round;
        EXPECT_EQ(c.firstStart, 0) << round;
        // EC_COMPLETE does not stop a filter graph by itself, so the next round needs this to
        // start from the stopped state.
        rig.graph.control->Stop();
    }
}

TEST_F(PcmFilePuller, OffersOneTypeAndTakesOnlyItsOwnFormat)
{
    const std::string file = TestSupport::WriteFile(dir / "in.pcm", std::string(1000, 'x'));
    Rig rig(file);
    auto output = PinOf(rig.puller, u"Output 1");
    Ptr<IEnumMediaTypes> types;
    ASSERT_EQ(output->EnumMediaTypes(&types), S_OK);
    AM_MEDIA_TYPE* mt[2] = {};
    ULONG fetched = 0;
    // Two types are asked for and one exists, hence S_FALSE with a count of 1.
    EXPECT_EQ(types->Next(2, mt, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(mt[0]->majortype, MEDIATYPE_Audio);
    EXPECT_EQ(mt[0]->subtype, MEDIASUBTYPE_PCM);
    ASSERT_EQ(mt[0]->cbFormat, 18u);
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt[0]->pbFormat);
    EXPECT_EQ(wfx->nSamplesPerSec, 48000u);
    EXPECT_EQ(wfx->nAvgBytesPerSec, 192000u);
    EXPECT_EQ(wfx->nBlockAlign, 4);
    // The caller owns what Next returns, both the structure and its format block.
    DeleteMediaType(mt[0]);
    const CMediaType ours = Pcm(48000), other = Pcm(44100);
    EXPECT_EQ(output->QueryAccept(&ours), S_OK);
    // S_FALSE is a success code, so a refusal must be compared by value; SUCCEEDED would pass it.
    EXPECT_EQ(output->QueryAccept(&other), S_FALSE);
    CMediaType video(&MEDIATYPE_Video);
    EXPECT_EQ(output->QueryAccept(&video), S_FALSE);
}

TEST_F(PcmFilePuller, AnOutputCannotConnectBeforeTheInput)
{
    Ptr<IBaseFilter> puller, sink;
    ASSERT_EQ(CreateFromModule(DISCARO_WAVORIN_MODULE, kPuller, &puller), S_OK);
    ASSERT_EQ(CreateCountingSink(&sink), S_OK);
    Graph graph;
    graph.graph->AddFilter(puller, u"Puller");
    graph.graph->AddFilter(sink, u"Sink");
    EXPECT_FALSE(SUCCEEDED(graph.Connect(puller, u"Output 1", sink, u"Input")));
    int pins = 0;
    Ptr<IEnumPins> list;
    ASSERT_EQ(puller->EnumPins(&list), S_OK);
    IPin* pin = nullptr;
    while (list->Next(1, &pin, nullptr) == S_OK) {
        ++pins;
        // Next hands out each pin with a reference that the caller must release.
        pin->Release();
    }
    EXPECT_EQ(pins, 2);
}

} // namespace
