// The system DV video decoder: each display size decoded as such, the whole
// size held against ffmpeg's decoding of the same frames (the luma plane
// exactly; a 4:2:0 recording's chroma too), and a size change while
// connected reconnects at the new size.
#include "MediaGraph/DvVideoDecoder.h"
#include "MediaGraph/FilterGraph.h"
#include "MediaGraph/SystemFilters.h"
#include "MediaGraph/TestFilters.h"
#include "MediaGraph/Uuids.h"
#include "MediaFixtures.h"

#include "Com/Com.h"
#include "Com/Object.h"

#include <gtest/gtest.h>

#include <cstring>

using Discaro::Com::Ptr;

namespace {

// The size comes from the decoder's connected output type, not from the request. It stays 0 by 0
// with no bytes when the graph cannot be built.
struct Decoded {
    int width = 0;
    int height = 0;
    std::string bytes; // every picture, YV12, one after another
};

// The file's frames through the decoder at the display size into a sink.
Decoded Decode(const std::string& path, int display)
{
    Decoded out;
    const std::string dv = MediaTest::ReadAll(path);
    PushSourceConfig config;
    // The source's media type is derived from the recording's own bytes, so the same helper serves
    // 525 and 625 files.
    EXPECT_EQ(MakeDvMediaType(reinterpret_cast<const BYTE*>(dv.data()), dv.size(), false, &config.mediaType), S_OK);
    config.file = path;
    Ptr<IGraphBuilder> graph;
    Ptr<IBaseFilter> source, decoder, sink;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.OutVoid()),
              S_OK);
    EXPECT_EQ(CreatePushSource(config, source.Out()), S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_DVVideoCodec, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, decoder.OutVoid()),
              S_OK);
    EXPECT_EQ(CreateCountingSink(sink.Out()), S_OK);
    // ASSERT macros cannot be used in a function that returns a value, so missing objects are
    // caught by hand before they are dereferenced.
    if (!graph || !source || !decoder || !sink) return out;
    Ptr<IIPDVDec> settings;
    EXPECT_EQ(decoder->QueryInterface(IID_IIPDVDec, settings.OutVoid()), S_OK);
    // The display value in the name keeps the sizes apart. Two recordings decoded at the same size
    // share the name, which works because each call reads its dump back before returning.
    const std::string dump = MediaTest::Media::Get().Folder() + "/decoded-" + std::to_string(display) + ".yuv";
    Ptr<IFileSinkFilter> file;
    EXPECT_EQ(sink->QueryInterface(IID_IFileSinkFilter, file.OutVoid()), S_OK);
    // Each byte becomes one UTF-16 unit, which gives the right name for an ASCII path.
    const std::u16string wide(dump.begin(), dump.end());
    EXPECT_EQ(file->SetFileName(wide.c_str(), nullptr), S_OK);
    graph->AddFilter(source.Get(), u"Source");
    graph->AddFilter(decoder.Get(), u"DV Video Decoder");
    graph->AddFilter(sink.Get(), u"Sink");
    Ptr<IPin> sourceOut, decoderIn, decoderOut, sinkIn;
    source->FindPin(u"Output", sourceOut.Out());
    decoder->FindPin(u"XForm In", decoderIn.Out());
    decoder->FindPin(u"XForm Out", decoderOut.Out());
    sink->FindPin(u"Input", sinkIn.Out());
    if (!sourceOut || !decoderIn || !decoderOut || !sinkIn) {
        ADD_FAILURE() << "pins";
        return out;
    }
    // ConnectDirect puts no other filter between the pins, so what reaches the sink is this
    // decoder's own output and not a converter's.
    EXPECT_EQ(graph->ConnectDirect(sourceOut.Get(), decoderIn.Get(), nullptr), S_OK);
    EXPECT_EQ(graph->ConnectDirect(decoderOut.Get(), sinkIn.Get(), nullptr), S_OK);
    // Connected at the whole size first: the change reconnects.
    EXPECT_EQ(settings->put_IPDisplay(display), S_OK);
    int now = 0;
    EXPECT_EQ(settings->get_IPDisplay(&now), S_OK);
    EXPECT_EQ(now, display);
    CMediaType mt;
    // Asked after put_IPDisplay, so this is the type of the renewed connection.
    EXPECT_EQ(decoderOut->ConnectionMediaType(&mt), S_OK);
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format());
    out.width = vih->bmiHeader.biWidth;
    // A negative biHeight marks a top-down picture; only the number of rows matters here.
    out.height = std::abs(vih->bmiHeader.biHeight);
    Ptr<IMediaControl> control;
    Ptr<IMediaEvent> events;
    graph->QueryInterface(IID_IMediaControl, control.OutVoid());
    graph->QueryInterface(IID_IMediaEvent, events.OutVoid());
    // Tried while the graph is still stopped, so the refusal comes from the value and not from the
    // state.
    EXPECT_EQ(settings->put_IPDisplay(DVRESOLUTION_FULL + 9), E_INVALIDARG);
    EXPECT_EQ(control->Run(), S_OK);
    // The value asked for always differs from the current one: half when the whole size is set,
    // otherwise the whole size. The request is therefore a real change, and it must be refused so
    // that all pictures in the dump keep one size.
    EXPECT_EQ(settings->put_IPDisplay(display == DVRESOLUTION_FULL ? DVRESOLUTION_HALF : DVRESOLUTION_FULL),
              VFW_E_NOT_STOPPED);
    LONG code = 0;
    // Waits up to 20 seconds for the end of the stream. Stopping before that would cut the dump
    // short and upset the byte counts the tests expect.
    EXPECT_EQ(events->WaitForCompletion(20000, &code), S_OK);
    control->Stop();
    out.bytes = MediaTest::ReadAll(dump);
    return out;
}

TEST(DvVideoDecoder, EachDisplaySizeIsDecodedAtItsSize)
{
    const std::string path = MediaTest::Media::Get().Path("ntsc.dv");
    ASSERT_FALSE(path.empty());
    // A 525/60 frame takes 120000 bytes, so this is the number of pictures that must come out.
    const std::size_t frames = MediaTest::ReadAll(path).size() / 120000;
    const struct {
        int display, width, height;
    } table[] = {{DVRESOLUTION_FULL, 720, 480},
                 {DVRESOLUTION_HALF, 360, 240},
                 {DVRESOLUTION_QUARTER, 180, 120},
                 {DVRESOLUTION_DC, 90, 60}};
    for (const auto& row : table) {
        const Decoded d = Decode(path, row.display);
        EXPECT_EQ(d.width, row.width) << row.display;
        EXPECT_EQ(d.height, row.height) << row.display;
        // YV12 is a luma plane and two quarter-size chroma planes: 720 * 480 * 3 / 2 = 518400
        // bytes, and 90 * 60 * 3 / 2 = 8100 for the smallest size. A dropped or doubled picture
        // shows as a difference of one such unit.
        const std::size_t picture = std::size_t(row.width) * row.height * 3 / 2;
        EXPECT_EQ(d.bytes.size(), frames * picture) << row.display;
    }
}

TEST(DvVideoDecoder, TheWholeSizeEqualsFfmpegsDecoding)
{
    for (const char* name : {"ntsc.dv", "pal.dv"}) {
        const std::string path = MediaTest::Media::Get().Path(name);
        ASSERT_FALSE(path.empty()) << name;
        const Decoded d = Decode(path, DVRESOLUTION_FULL);
        // ffmpeg's pictures as decoded: 4:1:1 for 525/60, 4:2:0 for 625/50,
        // each the same size in bytes.
        const std::string theirs =
            MediaTest::Capture("ffmpeg -nostdin -v error -i '" + path + "' -map 0:v:0 -f rawvideo -");
        // Equal totals keep the comparisons below inside both strings, since they use the same
        // offsets for each.
        ASSERT_EQ(d.bytes.size(), theirs.size()) << name;
        const std::size_t luma = std::size_t(d.width) * d.height, picture = luma * 3 / 2;
        const bool pal = d.height == 576; // recorded 4:2:0: the chroma planes are copied, not converted
        for (std::size_t at = 0; at < d.bytes.size(); at += picture) {
            ASSERT_EQ(std::memcmp(d.bytes.data() + at, theirs.data() + at, luma), 0) << name << " luma at " << at;
            // 4:1:1 chroma is a quarter as wide at full height, while YV12 halves both directions,
            // so the 525 planes cannot be matched byte for byte.
            if (!pal) continue;
            // Ours is YV12 (V before U), ffmpeg's I420 (U before V).
            const std::size_t quarter = luma / 4;
            // For 720x576 luma is 414720 and quarter 103680, so our V at 414720 is held against
            // theirs at 518400. The next line does the same for U with the offsets swapped.
            EXPECT_EQ(std::memcmp(d.bytes.data() + at + luma, theirs.data() + at + luma + quarter, quarter), 0) << name;
            EXPECT_EQ(std::memcmp(d.bytes.data() + at + luma + quarter, theirs.data() + at + luma, quarter), 0) << name;
        }
    }
}

} // namespace
