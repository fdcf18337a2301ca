// RenderFile: a file source, then each stream to a free input of a filter
// already in the graph.
#include <gtest/gtest.h>

#include "Com/Com.h"
#include "MediaFixtures.h"
#include "MediaGraph/FilterGraph.h"
#include "MediaGraph/Strmif.h"
#include "MediaGraph/SystemFilters.h"
#include "MediaGraph/TestFilters.h"
#include "MediaGraph/Uuids.h"

namespace {

template <class T>
struct Held {
    T* p = nullptr;
    ~Held()
    {
        if (p) p->Release();
    }
    void** Out() { return reinterpret_cast<void**>(&p); }
};

TEST(RenderFile, StreamsGoToFreeInputsOfTheFiltersInTheGraphAndTheRestIsReported)
{
    const std::string path = MediaTest::Media::Get().Path("program.mpg");
    ASSERT_FALSE(path.empty());
    const std::u16string wide(path.begin(), path.end());

    Held<IGraphBuilder> graph;
    ASSERT_EQ(CreateFilterGraph(nullptr, IID_IGraphBuilder, graph.Out()), S_OK);
    Held<IBaseFilter> splitter, sink;
    ASSERT_EQ(CreateSystemFilter(CLSID_MPEG2Splitter, &splitter.p), S_OK);
    ASSERT_EQ(CreateCountingSink(&sink.p), S_OK);
    Held<ICountingSink> counts;
    ASSERT_EQ(sink.p->QueryInterface(IID_ICountingSink, counts.Out()), S_OK);
    counts.p->AcceptMajorType(&MEDIATYPE_Video);
    ASSERT_EQ(graph.p->AddFilter(splitter.p, u"Splitter"), S_OK);
    ASSERT_EQ(graph.p->AddFilter(sink.p, u"Sink"), S_OK);

    // The video reaches the sink; the audio finds no taker and no renderer
    // is made for it.
    EXPECT_EQ(graph.p->RenderFile(wide.c_str(), nullptr), VFW_S_PARTIAL_RENDER);
    Held<IBaseFilter> source;
    EXPECT_EQ(graph.p->FindFilterByName(wide.c_str(), &source.p), S_OK);
    Held<IMediaControl> control;
    ASSERT_EQ(graph.p->QueryInterface(IID_IMediaControl, control.Out()), S_OK);
    ASSERT_EQ(control.p->Run(), S_OK);
    Held<IMediaEventEx> events;
    ASSERT_EQ(graph.p->QueryInterface(IID_IMediaEventEx, events.Out()), S_OK);
    LONG code = 0;
    EXPECT_EQ(events.p->WaitForCompletion(60000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    control.p->Stop();
    SinkCounters c;
    counts.p->GetCounters(&c);
    EXPECT_GT(c.samples, 0);
    EXPECT_EQ(c.endOfStreams, 1);
}

TEST(RenderFile, WhatCannotBeOpenedOrTakenFails)
{
    Held<IGraphBuilder> graph;
    ASSERT_EQ(CreateFilterGraph(nullptr, IID_IGraphBuilder, graph.Out()), S_OK);
    EXPECT_TRUE(FAILED(graph.p->RenderFile(u"/nonexistent/movie.mpg", nullptr)));
    // A file source alone: the splitter its container calls for is made,
    // but none of its streams has a taker (no video renderer is registered
    // here), so the splitter leaves the graph again.
    const std::string path = MediaTest::Media::Get().Path("program.mpg");
    const std::u16string wide(path.begin(), path.end());
    Held<IGraphBuilder> other;
    ASSERT_EQ(CreateFilterGraph(nullptr, IID_IGraphBuilder, other.Out()), S_OK);
    EXPECT_EQ(other.p->RenderFile(wide.c_str(), nullptr), VFW_E_CANNOT_RENDER);
    Held<IEnumFilters> filters;
    ASSERT_EQ(other.p->EnumFilters(&filters.p), S_OK);
    int count = 0;
    IBaseFilter* filter = nullptr;
    while (filters.p->Next(1, &filter, nullptr) == S_OK) {
        ++count;
        filter->Release();
    }
    EXPECT_EQ(count, 1); // the file source
}

// With no splitter in the graph, a program stream's byte stream goes through
// the system's MPEG-2 splitter, whose video reaches the filter that takes it.
TEST(RenderFile, AByteStreamNothingTakesGoesThroughItsContainersSplitter)
{
    const std::string path = MediaTest::Media::Get().Path("program.mpg");
    ASSERT_FALSE(path.empty());
    const std::u16string wide(path.begin(), path.end());
    Held<IGraphBuilder> graph;
    ASSERT_EQ(CreateFilterGraph(nullptr, IID_IGraphBuilder, graph.Out()), S_OK);
    Held<IBaseFilter> sink;
    ASSERT_EQ(CreateCountingSink(&sink.p), S_OK);
    Held<ICountingSink> counts;
    ASSERT_EQ(sink.p->QueryInterface(IID_ICountingSink, counts.Out()), S_OK);
    counts.p->AcceptMajorType(&MEDIATYPE_Video);
    ASSERT_EQ(graph.p->AddFilter(sink.p, u"Sink"), S_OK);
    EXPECT_EQ(graph.p->RenderFile(wide.c_str(), nullptr), VFW_S_PARTIAL_RENDER);
    Held<IEnumPins> pins;
    ASSERT_EQ(sink.p->EnumPins(&pins.p), S_OK);
    Held<IPin> input, peer;
    ASSERT_EQ(pins.p->Next(1, &input.p, nullptr), S_OK);
    ASSERT_EQ(input.p->ConnectedTo(&peer.p), S_OK);
    PIN_INFO info{};
    ASSERT_EQ(peer.p->QueryPinInfo(&info), S_OK);
    ASSERT_NE(info.pFilter, nullptr);
    CLSID splitter{};
    info.pFilter->GetClassID(&splitter);
    info.pFilter->Release();
    EXPECT_EQ(splitter, CLSID_MPEG2Splitter);
}

} // namespace
