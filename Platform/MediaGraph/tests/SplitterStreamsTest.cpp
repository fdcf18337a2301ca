// A program stream's two streams, each to a sink of its own, with the
// splitter's stream threads on: every stream gets its samples in order, one
// segment and one end per run, through a seek while the sound's sink holds
// its samples (so the reading thread waits on the sound), a stop and a
// second run.
#include <gtest/gtest.h>

#include "Com/Com.h"
#include "Com/Object.h"
#include "MediaFixtures.h"
#include "MediaGraph/FilterGraph.h"
#include "MediaGraph/Strmif.h"
#include "MediaGraph/SystemFilters.h"
#include "MediaGraph/TestFilters.h"
#include "MediaGraph/Uuids.h"

#include <chrono>
#include <thread>

namespace {

using Discaro::Com::Ptr;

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
    Ptr<IGraphBuilder> graph;
    Ptr<IBaseFilter> splitter, videoSink, audioSink;
    Ptr<ICountingSink> video, audio;
    Ptr<IMediaControl> control;
    Ptr<IMediaEventEx> events;
    Ptr<IMediaSeeking> seeking;
};

// The splitter with a counting sink for its video and one for its sound,
// each stream on a thread of its own.
void MakeGraph(Streams& s, const CLSID& splitter)
{
    ASSERT_EQ(CreateFilterGraph(nullptr, IID_IGraphBuilder, s.graph.OutVoid()), S_OK);
    ASSERT_EQ(CreateSystemFilter(splitter, s.splitter.Out()), S_OK);
    ASSERT_EQ(CreateCountingSink(s.videoSink.Out()), S_OK);
    ASSERT_EQ(CreateCountingSink(s.audioSink.Out()), S_OK);
    ASSERT_EQ(s.videoSink->QueryInterface(IID_ICountingSink, s.video.OutVoid()), S_OK);
    ASSERT_EQ(s.audioSink->QueryInterface(IID_ICountingSink, s.audio.OutVoid()), S_OK);
    s.video->AcceptMajorType(&MEDIATYPE_Video);
    s.audio->AcceptMajorType(&MEDIATYPE_Audio);
    ASSERT_EQ(s.graph->AddFilter(s.splitter.Get(), u"Splitter"), S_OK);
    ASSERT_EQ(s.graph->AddFilter(s.videoSink.Get(), u"Video"), S_OK);
    ASSERT_EQ(s.graph->AddFilter(s.audioSink.Get(), u"Audio"), S_OK);
    Ptr<ISplitterStreamThreads> threads;
    ASSERT_EQ(s.splitter->QueryInterface(IID_ISplitterStreamThreads, threads.OutVoid()), S_OK);
    ASSERT_EQ(threads->SetStreamThreads(TRUE), S_OK);
}

TEST(SplitterStreams, EachStreamKeepsItsOrderThroughASeekAStopAndASecondRun)
{
    const std::string path = MediaTest::Media::Get().Path("program.mpg");
    ASSERT_FALSE(path.empty());
    const std::u16string wide(path.begin(), path.end());
    Streams s;
    MakeGraph(s, CLSID_MPEG2Splitter);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ASSERT_EQ(s.graph->RenderFile(wide.c_str(), nullptr), S_OK);
    ASSERT_EQ(s.graph->QueryInterface(IID_IMediaControl, s.control.OutVoid()), S_OK);
    ASSERT_EQ(s.graph->QueryInterface(IID_IMediaEventEx, s.events.OutVoid()), S_OK);
    ASSERT_EQ(s.graph->QueryInterface(IID_IMediaSeeking, s.seeking.OutVoid()), S_OK);

    const auto runToEnd = [&] {
        LONG code = 0;
        ASSERT_EQ(s.events->WaitForCompletion(60000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
    };
    const auto wholeRun = [&](SinkCounters& video, SinkCounters& audio) {
        s.video->ResetCounters();
        s.audio->ResetCounters();
        ASSERT_EQ(s.control->Run(), S_OK);
        runToEnd();
        // Its result is the file source's too (a pulled pin decommits no
        // allocator): not what is judged here.
        s.control->Stop();
        video = CountersOf(s.video.Get());
        audio = CountersOf(s.audio.Get());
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
    s.video->ResetCounters();
    s.audio->ResetCounters();
    s.audio->HoldSamples(TRUE);
    ASSERT_EQ(s.control->Run(), S_OK);
    ASSERT_TRUE(Eventually([&] { return CountersOf(s.audio.Get()).samples > 0 && CountersOf(s.video.Get()).samples > 0; }));
    LONGLONG to = 0;
    ASSERT_EQ(s.seeking->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    s.audio->HoldSamples(FALSE);
    runToEnd();
    s.control->Stop();
    for (ICountingSink* sink : {s.video.Get(), s.audio.Get()}) {
        const SinkCounters c = CountersOf(sink);
        EXPECT_EQ(c.flushes, 1);
        EXPECT_EQ(c.newSegments, 2);
        EXPECT_EQ(c.endOfStreams, 1);
    }
    // Whatever came before the seek, the whole of each stream came after it.
    EXPECT_GE(CountersOf(s.video.Get()).samples, video.samples);
    EXPECT_GE(CountersOf(s.audio.Get()).samples, audio.samples);

    // And from the start again, the same as the first run.
    ASSERT_EQ(s.seeking->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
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

// With whole video a program stream's video comes in the file's own packets
// (joined), the sound still in frames (or, for LPCM, in its packets): each
// stream's bytes, in order, and the sound's samples are those of a run that
// cuts the video into pictures, in a second run too, and turned off again,
// the pictures come back.
TEST(SplitterStreams, WholeVideoKeepsEachStreamsBytesAndTheSoundsFrames)
{
    struct Case {
        const char* file;
        CLSID splitter;
    };
    for (const Case& c : {Case{"program.mpg", CLSID_MPEG2Splitter}, Case{"ac3.mpg", CLSID_MPEG2Splitter},
                          Case{"lpcm.mpg", CLSID_MPEG2Splitter}, Case{"system.mpg", CLSID_MPEG1Splitter}}) {
        SCOPED_TRACE(c.file);
        const std::string path = MediaTest::Media::Get().Path(c.file);
        ASSERT_FALSE(path.empty());
        const std::u16string wide(path.begin(), path.end());
        TestSupport::TempDir dir;
        Streams s;
        MakeGraph(s, c.splitter);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        Ptr<ISplitterWholeVideo> whole;
        ASSERT_EQ(s.splitter->QueryInterface(IID_ISplitterWholeVideo, whole.OutVoid()), S_OK);
        ASSERT_EQ(s.graph->RenderFile(wide.c_str(), nullptr), S_OK);
        ASSERT_EQ(s.graph->QueryInterface(IID_IMediaControl, s.control.OutVoid()), S_OK);
        ASSERT_EQ(s.graph->QueryInterface(IID_IMediaEventEx, s.events.OutVoid()), S_OK);

        struct Run {
            SinkCounters video, audio;
            std::string videoBytes, audioBytes;
        };
        int runs = 0;
        const auto run = [&](BOOL wholeVideo, Run& r) {
            const std::string v = dir / ("video" + std::to_string(runs));
            const std::string a = dir / ("audio" + std::to_string(runs++));
            const std::u16string wv(v.begin(), v.end()), wa(a.begin(), a.end());
            for (auto [sink, name] : {std::pair{s.videoSink.Get(), &wv}, std::pair{s.audioSink.Get(), &wa}}) {
                Ptr<IFileSinkFilter> file;
                ASSERT_EQ(sink->QueryInterface(IID_IFileSinkFilter, file.OutVoid()), S_OK);
                ASSERT_EQ(file->SetFileName(name->c_str(), nullptr), S_OK);
            }
            ASSERT_EQ(whole->SetWholeVideo(wholeVideo), S_OK);
            s.video->ResetCounters();
            s.audio->ResetCounters();
            ASSERT_EQ(s.control->Run(), S_OK);
            LONG code = 0;
            ASSERT_EQ(s.events->WaitForCompletion(60000, &code), S_OK);
            EXPECT_EQ(code, EC_COMPLETE);
            s.control->Stop();
            r.video = CountersOf(s.video.Get());
            r.audio = CountersOf(s.audio.Get());
            r.videoBytes = TestSupport::ReadFile(v);
            r.audioBytes = TestSupport::ReadFile(a);
        };
        Run cut, joined, joinedAgain, cutAgain;
        run(FALSE, cut);
        run(TRUE, joined);
        run(TRUE, joinedAgain);
        run(FALSE, cutAgain);
        ASSERT_GT(cut.video.samples, 10);
        ASSERT_GT(cut.audio.samples, 10);
        EXPECT_FALSE(cut.videoBytes.empty());
        EXPECT_TRUE(joined.videoBytes == cut.videoBytes);
        EXPECT_TRUE(joined.audioBytes == cut.audioBytes);
        EXPECT_EQ(joined.audio.samples, cut.audio.samples);
        EXPECT_LT(joined.video.samples, cut.video.samples);
        EXPECT_TRUE(joinedAgain.videoBytes == cut.videoBytes);
        EXPECT_TRUE(joinedAgain.audioBytes == cut.audioBytes);
        EXPECT_EQ(joinedAgain.audio.samples, cut.audio.samples);
        for (const Run* r : {&joined, &joinedAgain, &cutAgain}) {
            EXPECT_EQ(r->video.endOfStreams, 1);
            EXPECT_EQ(r->audio.endOfStreams, 1);
            EXPECT_EQ(r->video.newSegments, 1);
        }
        EXPECT_EQ(cutAgain.video.samples, cut.video.samples);
        EXPECT_TRUE(cutAgain.videoBytes == cut.videoBytes);
        EXPECT_TRUE(cutAgain.audioBytes == cut.audioBytes);
    }
}
