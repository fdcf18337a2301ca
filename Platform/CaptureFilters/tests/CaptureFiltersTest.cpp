// The capture road's filters: the DV stamper and the Smart Tee between a DV
// source and its sinks (the capture gets every frame byte for byte even when
// the preview cannot keep up), and the null renderer at the end of a graph.
#include <gtest/gtest.h>

#include <filesystem>

#include "CaptureFilters/CaptureFilterIds.h"
#include "DvCodec/testing/DvFixtures.h"
#include "FilterModule/testing/FilterTesting.h"
#include "MediaGraph/SystemFilters.h"
#include "MediaGraph/Uuids.h"

using namespace FilterTesting;

namespace {

// The media type is built from the file's own bytes, so the same helper serves NTSC and PAL files.
// Failures are noted with EXPECT, since a function that returns a value cannot use ASSERT.
Ptr<IBaseFilter> DvSource(const std::string& file)
{
    const auto bytes = DvTest::ReadBytes(file);
    PushSourceConfig config;
    EXPECT_EQ(MakeDvMediaType(bytes.data(), bytes.size(), true, &config.mediaType), S_OK);
    config.file = file;
    Ptr<IBaseFilter> source;
    EXPECT_EQ(CreatePushSource(config, &source), S_OK);
    return source;
}

// Creates a filter through its registered class id, unlike CreateFromModule, which is given the
// module as well.
Ptr<IBaseFilter> Make(REFCLSID clsid)
{
    Ptr<IBaseFilter> filter;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&filter.p)),
              S_OK);
    return filter;
}

// Builds source, stamper, splitter and tee, with one counting sink on each tee branch. The capture
// sink writes a file that must equal the source file, while the preview sink holds its samples and
// so starves its own branch. Both frame sizes are run.
TEST(DovettaGraphFilters, TheCaptureBranchGetsEveryFrameWhileAStalledPreviewDrops)
{
    for (const char* name : {"ntsc.dv", "pal.dv"}) {
        SCOPED_TRACE(name);
        const std::string file = DvTest::Media::Get().Path(name);
        ASSERT_FALSE(file.empty());
        Graph g;
        Ptr<IBaseFilter> source = DvSource(file), stamper, splitter = Make(CLSID_DVSplitter), tee = Make(CLSID_SmartTee);
        ASSERT_EQ(CreateFromModule(DVSTAMP_MODULE, CLSID_DvStamper, &stamper), S_OK);
        Ptr<IBaseFilter> capture, preview;
        ASSERT_EQ(CreateCountingSink(&capture), S_OK);
        ASSERT_EQ(CreateCountingSink(&preview), S_OK);
        const std::string out = DvTest::Media::Get().Folder() + "/captured-" + name;
        ASSERT_EQ(Query<IFileSinkFilter>(capture, IID_IFileSinkFilter)->SetFileName(Discaro::Text::Utf8ToUtf16(out).c_str(), nullptr),
                  S_OK);
        // Set before the graph runs, so that the preview keeps its buffers from the first sample
        // on.
        Query<ICountingSink>(preview, IID_ICountingSink)->HoldSamples(TRUE);
        for (auto [filter, label] : {std::pair{source.p, u"Source"}, {stamper.p, u"DV Stamper"}, {splitter.p, u"DV Splitter"},
                                     {tee.p, u"Smart Tee"}, {capture.p, u"Capture"}, {preview.p, u"Preview"}})
            ASSERT_EQ(g.graph->AddFilter(filter, label), S_OK);
        // The tee's outputs take their type from its input.
        EXPECT_NE(g.Connect(tee, u"Capture", capture, u"Input"), S_OK);
        // Connected from the source downwards, because each later pin needs the type settled by
        // the one before; the tee's outputs come last.
        ASSERT_EQ(g.Connect(source, u"Output", stamper, u"Input"), S_OK);
        ASSERT_EQ(g.Connect(stamper, u"Output", splitter, u"Input"), S_OK);
        ASSERT_EQ(g.Connect(splitter, u"DVVidOut0", tee, u"Input"), S_OK);
        ASSERT_EQ(g.Connect(tee, u"Capture", capture, u"Input"), S_OK);
        ASSERT_EQ(g.Connect(tee, u"Preview", preview, u"Input"), S_OK);
        // The run must complete although the preview still holds its samples: a stalled branch may
        // not block the end of the stream.
        EXPECT_EQ(g.RunToEnd(), EC_COMPLETE);
        g.control->Stop();

        // Equal bytes show that no frame was lost, repeated or changed on the way, the stamper
        // included.
        EXPECT_EQ(DvTest::ReadBytes(out), DvTest::ReadBytes(file));
        const SinkCounters captured = CountersOf(capture), previewed = CountersOf(preview);
        EXPECT_TRUE(captured.timesIncreasing);
        // The captured samples carry times, and the first one does not start before zero.
        EXPECT_GE(captured.firstStart, 0);
        // The held preview ran out of buffers at once and dropped the rest,
        // without times.
        EXPECT_GT(previewed.samples, 0);
        // Some samples must arrive and some must be missing; the exact number depends on the
        // buffers and is not tested.
        EXPECT_LT(previewed.samples, captured.samples);
        EXPECT_EQ(previewed.firstStart, -1);
    }
}

// Connects the source straight to the renderer and checks that the graph ends by itself.
TEST(DovettaGraphFilters, TheNullRendererEndsAnyStream)
{
    const std::string file = DvTest::Media::Get().Path("pal.dv");
    Graph g;
    Ptr<IBaseFilter> source = DvSource(file), renderer;
    ASSERT_EQ(CreateFromModule(NULLRND_MODULE, CLSID_NullRendererModule, &renderer), S_OK);
    ASSERT_EQ(g.graph->AddFilter(source, u"Source"), S_OK);
    ASSERT_EQ(g.graph->AddFilter(renderer, u"Null"), S_OK);
    ASSERT_EQ(g.Connect(source, u"Output", renderer, u"Input"), S_OK);
    EXPECT_EQ(g.RunToEnd(), EC_COMPLETE);
    // The renderer discards the data but counts it, so the total must match the file's size to the
    // byte.
    EXPECT_EQ(CountersOf(renderer).bytes, static_cast<LONGLONG>(std::filesystem::file_size(file)));
}

} // namespace
