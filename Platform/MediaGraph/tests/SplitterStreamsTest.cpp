// A program stream's two streams, each to a sink of its own: every stream
// gets its samples in order, one segment and one end per run, through a
// seek while the sound's sink holds its samples (so the reading thread
// waits on the sound), a stop and a second run.
#include <gtest/gtest.h>

#include "Com/Com.h"
#include "MediaFixtures.h"
#include "MediaGraph/FilterGraph.h"
#include "MediaGraph/Strmif.h"
#include "MediaGraph/SystemFilters.h"
#include "MediaGraph/TestFilters.h"
#include "MediaGraph/Uuids.h"

#include <chrono>
#include <thread>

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

SinkCounters CountersOf(ICountingSink* sink)
{
    SinkCounters c;
    sink->GetCounters(&c);
    return c;
}

template <class F>
bool Eventually(F done)
{
    for (int i = 0; i < 2000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

struct Streams {
    Held<IGraphBuilder> graph;
    Held<IBaseFilter> splitter, videoSink, audioSink;
    Held<ICountingSink> video, audio;
    Held<IMediaControl> control;
    Held<IMediaEventEx> events;
    Held<IMediaSeeking> seeking;
};

TEST(SplitterStreams, EachStreamKeepsItsOrderThroughASeekAStopAndASecondRun)
{
    const std::string path = MediaTest::Media::Get().Path("program.mpg");
    ASSERT_FALSE(path.empty());
    const std::u16string wide(path.begin(), path.end());
    Streams s;
    ASSERT_EQ(CreateFilterGraph(nullptr, IID_IGraphBuilder, s.graph.Out()), S_OK);
    ASSERT_EQ(CreateSystemFilter(CLSID_MPEG2Splitter, &s.splitter.p), S_OK);
    ASSERT_EQ(CreateCountingSink(&s.videoSink.p), S_OK);
    ASSERT_EQ(CreateCountingSink(&s.audioSink.p), S_OK);
    ASSERT_EQ(s.videoSink.p->QueryInterface(IID_ICountingSink, s.video.Out()), S_OK);
    ASSERT_EQ(s.audioSink.p->QueryInterface(IID_ICountingSink, s.audio.Out()), S_OK);
    s.video.p->AcceptMajorType(&MEDIATYPE_Video);
    s.audio.p->AcceptMajorType(&MEDIATYPE_Audio);
    ASSERT_EQ(s.graph.p->AddFilter(s.splitter.p, u"Splitter"), S_OK);
    ASSERT_EQ(s.graph.p->AddFilter(s.videoSink.p, u"Video"), S_OK);
    ASSERT_EQ(s.graph.p->AddFilter(s.audioSink.p, u"Audio"), S_OK);
    ASSERT_EQ(s.graph.p->RenderFile(wide.c_str(), nullptr), S_OK);
    ASSERT_EQ(s.graph.p->QueryInterface(IID_IMediaControl, s.control.Out()), S_OK);
    ASSERT_EQ(s.graph.p->QueryInterface(IID_IMediaEventEx, s.events.Out()), S_OK);
    ASSERT_EQ(s.graph.p->QueryInterface(IID_IMediaSeeking, s.seeking.Out()), S_OK);

    const auto runToEnd = [&] {
        LONG code = 0;
        ASSERT_EQ(s.events.p->WaitForCompletion(60000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
    };
    const auto wholeRun = [&](SinkCounters& video, SinkCounters& audio) {
        s.video.p->ResetCounters();
        s.audio.p->ResetCounters();
        ASSERT_EQ(s.control.p->Run(), S_OK);
        runToEnd();
        // Its result is the file source's too (a pulled pin decommits no
        // allocator): not what is judged here.
        s.control.p->Stop();
        video = CountersOf(s.video.p);
        audio = CountersOf(s.audio.p);
    };

    SinkCounters video, audio;
    wholeRun(video, audio);
    for (const SinkCounters* c : {&video, &audio}) {
        EXPECT_GT(c->samples, 10);
        EXPECT_TRUE(c->timesIncreasing);
        EXPECT_EQ(c->newSegments, 1);
        EXPECT_EQ(c->endOfStreams, 1);
        EXPECT_EQ(c->flushes, 0);
    }

    // The sound's sink holds what it gets: its buffers run dry and the
    // reading thread waits for one, with the video's samples still going.
    s.video.p->ResetCounters();
    s.audio.p->ResetCounters();
    s.audio.p->HoldSamples(TRUE);
    ASSERT_EQ(s.control.p->Run(), S_OK);
    ASSERT_TRUE(Eventually([&] { return CountersOf(s.audio.p).samples > 0 && CountersOf(s.video.p).samples > 0; }));
    LONGLONG to = 0;
    ASSERT_EQ(s.seeking.p->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    s.audio.p->HoldSamples(FALSE);
    runToEnd();
    s.control.p->Stop();
    for (ICountingSink* sink : {s.video.p, s.audio.p}) {
        const SinkCounters c = CountersOf(sink);
        EXPECT_EQ(c.flushes, 1);
        EXPECT_EQ(c.newSegments, 2);
        EXPECT_EQ(c.endOfStreams, 1);
    }
    // Whatever came before the seek, the whole of each stream came after it.
    EXPECT_GE(CountersOf(s.video.p).samples, video.samples);
    EXPECT_GE(CountersOf(s.audio.p).samples, audio.samples);

    // And from the start again, the same as the first run.
    ASSERT_EQ(s.seeking.p->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    SinkCounters videoAgain, audioAgain;
    wholeRun(videoAgain, audioAgain);
    EXPECT_EQ(videoAgain.samples, video.samples);
    EXPECT_EQ(videoAgain.bytes, video.bytes);
    EXPECT_EQ(audioAgain.samples, audio.samples);
    EXPECT_EQ(audioAgain.bytes, audio.bytes);
    EXPECT_EQ(videoAgain.endOfStreams, 1);
    EXPECT_EQ(audioAgain.endOfStreams, 1);
}

} // namespace
