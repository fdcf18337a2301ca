// The MPEG video decoder at the outside decoder's class id, in a graph
// behind the system splitter: every picture of ffmpeg-made MPEG-1 and MPEG-2
// streams comes out as a bottom-up 32-bit picture of the stream's colours.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "Base/testing/TempDir.h"
#include "FilterModule/testing/FilterTesting.h"
#include "MediaGraph/MpegVideoDecoderFilter.h"
#include "MediaGraph/SystemFilters.h"
#include "MediaGraph/Uuids.h"

using namespace FilterTesting;

namespace {

struct Case {
    const char* name;
    const char* recipe;
    const CLSID* splitter;
    const char16_t* splitterOut;
};

TEST(MediaGraphMpegVideoDecoder, DecodesEveryPictureBehindTheSplitter)
{
    TestSupport::TempDir dir;
    // The upper half red, the lower half blue: the row order shows.
    const char* halves = "-f lavfi -i color=c=red:size=352x144:rate=25 -f lavfi -i color=c=blue:size=352x144:rate=25 "
                         "-filter_complex vstack -t 1";
    const Case cases[] = {
        {"mpeg2.mpg", "-c:v mpeg2video -b:v 2M -f vob", &CLSID_MPEG2Splitter, u"Video"},
        {"mpeg1.mpg", "-c:v mpeg1video -b:v 1M -f mpeg", &CLSID_MPEG1Splitter, u"Video"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir / c.name;
        const std::string dump = dir / (std::string(c.name) + ".rgb");
        ASSERT_EQ(
            std::system(("ffmpeg -nostdin -y -loglevel error " + std::string(halves) + " " + c.recipe + " '" + in + "'")
                            .c_str()),
            0);
        Graph graph;
        Ptr<IBaseFilter> source, splitter, decoder, sink;
        ASSERT_EQ(CreateSystemFilter(CLSID_AsyncReader, &source), S_OK);
        ASSERT_EQ(Query<IFileSourceFilter>(source, IID_IFileSourceFilter)
                      ->Load(Discaro::Text::Utf8ToUtf16(in).c_str(), nullptr),
                  S_OK);
        ASSERT_EQ(CreateSystemFilter(*c.splitter, &splitter), S_OK);
        // Made by class id, as the programs make it.
        ASSERT_EQ(CoCreateInstance(CLSID_TervaneMpegVideoDecoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&decoder.p)),
                  S_OK);
        ASSERT_EQ(CreateCountingSink(&sink), S_OK);
        ASSERT_EQ(Query<IFileSinkFilter>(sink, IID_IFileSinkFilter)
                      ->SetFileName(Discaro::Text::Utf8ToUtf16(dump).c_str(), nullptr),
                  S_OK);
        for (IBaseFilter* f : {source.p, splitter.p, decoder.p, sink.p}) graph.graph->AddFilter(f, nullptr);
        ASSERT_EQ(graph.Connect(source, u"Output", splitter, u"Input"), S_OK);
        ASSERT_EQ(graph.Connect(splitter, c.splitterOut, decoder, u"XForm In"), S_OK);
        ASSERT_EQ(graph.Connect(decoder, u"XForm Out", sink, u"Input"), S_OK);
        EXPECT_EQ(graph.RunToEnd(), EC_COMPLETE);
        graph.control->Stop();
        const SinkCounters counters = CountersOf(sink);
        constexpr LONGLONG kPicture = 352 * 288 * 4;
        EXPECT_EQ(counters.samples, 25);
        EXPECT_EQ(counters.bytes, 25 * kPicture);
        std::ifstream file(dump, std::ios::binary);
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ASSERT_EQ(static_cast<LONGLONG>(bytes.size()), 25 * kPicture);
        // Bottom-up BGRA: the first row is the picture's last (blue), the
        // last row its first (red).
        auto pixel = [&](int x, int y) { return &bytes[static_cast<std::size_t>((y * 352 + x) * 4)]; };
        const unsigned char* bottom = pixel(176, 10);
        const unsigned char* top = pixel(176, 277);
        EXPECT_GT(bottom[0], 200);
        EXPECT_LT(bottom[2], 40);
        EXPECT_GT(top[2], 200);
        EXPECT_LT(top[0], 40);
    }
}

} // namespace
