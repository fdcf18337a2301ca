// The graph core: a push source and a counting sink joined directly, through
// run, pause, stop, flush, seek and completion, with the stops that must
// always return.
#include "MediaGraph/FilterGraph.h"
#include "MediaGraph/TestFilters.h"

#include "Com/Com.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Drives a filter graph in process: a push source sends made-up frames to a sink that counts them,
// and the tests hold the counters, events and states against values worked out by hand. Rig builds
// that pair for the streaming tests, while tests that need another clock, source setting or pin
// build their own graph. Streaming goes on outside the test's thread, so a counter is polled with
// Eventually or read after WaitForCompletion. Times are in units of 100 ns, so kFrame is 40 ms, or
// 25 frames a second.
constexpr REFERENCE_TIME kFrame = 400000;

// Takes over one COM reference without adding to it and releases it when it goes out of scope.
template <class T>
struct Ptr {
    T* p = nullptr;
    ~Ptr()
    {
        if (p) p->Release();
    }
    // Hands out the raw slot for out-parameters and releases nothing first, so pass a Ptr that is
    // still empty.
    T** operator&() { return &p; }
    T* operator->() const { return p; }
    operator T*() const { return p; }
};

// A failed query is recorded but does not end the test. Used as a temporary, the reference lives
// to the end of the full expression, long enough for one chained call.
template <class T>
Ptr<T> Query(IUnknown* unk, REFIID iid)
{
    Ptr<T> out;
    EXPECT_EQ(unk->QueryInterface(iid, reinterpret_cast<void**>(&out.p)), S_OK);
    return out;
}

// FORMAT_None means no format block goes with the type. That is enough here, since the sink counts
// samples and decodes nothing.
CMediaType VideoType()
{
    CMediaType mt(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_dvsd);
    mt.SetFormatType(&FORMAT_None);
    return mt;
}

// The pin comes back with a reference the caller must release, which is why callers put it
// straight into a Ptr's p.
IPin* PinOf(IBaseFilter* filter, const char16_t* name)
{
    IPin* pin = nullptr;
    EXPECT_EQ(filter->FindPin(name, &pin), S_OK);
    return pin;
}

// Waits for a condition with a generous bound, so that a fault shows as a
// failure rather than a hung test.
template <class F>
bool Eventually(F&& f)
{
    // 2000 tries with 5 ms between them bound the wait at about 10 seconds. The condition is tried
    // before the first sleep, so one that already holds costs nothing.
    for (int i = 0; i < 2000; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Returns a snapshot. While the graph streams, the counters may already have moved on when the
// caller looks at it.
SinkCounters CountersOf(IBaseFilter* sink)
{
    SinkCounters c;
    Query<ICountingSink>(sink, IID_ICountingSink)->GetCounters(&c);
    return c;
}

// A graph with a source of `frames` frames and a counting sink, connected.
struct Rig {
    // Members are destroyed in reverse order, so the control, event and seeking interfaces and the
    // filters are let go before the graph itself.
    Ptr<IGraphBuilder> graph;
    Ptr<IBaseFilter> source;
    Ptr<IBaseFilter> sink;
    Ptr<IMediaControl> control;
    Ptr<IMediaEventEx> events;
    Ptr<IMediaSeeking> seeking;

    // buffers limits how many samples can be out at once. Tests that hold samples pass 2, so the
    // source runs dry after two frames. The checks are EXPECT because a constructor cannot use
    // gtest's ASSERT macros.
    explicit Rig(LONGLONG frames, LONG buffers = 4)
    {
        EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&graph.p)),
                  S_OK);
        PushSourceConfig config;
        config.mediaType = VideoType();
        config.frameBytes = 1000;
        config.frameCount = frames;
        config.frameDuration = kFrame;
        config.buffers = buffers;
        EXPECT_EQ(CreatePushSource(config, &source), S_OK);
        EXPECT_EQ(CreateCountingSink(&sink), S_OK);
        // Both filters must be in the graph before their pins are joined: ConnectDirect answers
        // VFW_E_NOT_IN_GRAPH for a pin of a filter that was not added.
        EXPECT_EQ(graph->AddFilter(source, u"Source"), S_OK);
        EXPECT_EQ(graph->AddFilter(sink, u"Sink"), S_OK);
        Ptr<IPin> out, in;
        out.p = PinOf(source, u"Output");
        in.p = PinOf(sink, u"Input");
        EXPECT_EQ(graph->ConnectDirect(out, in, nullptr), S_OK);
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control.p));
        graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events.p));
        graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking.p));
    }
    ~Rig()
    {
        // Runs before any member is released, so a test that left early on a failed ASSERT does
        // not let go of filters that are still streaming.
        if (control) control->Stop();
    }
    // The pointer is borrowed: it is good while the Rig lives, and a caller must neither release
    // it nor put it in a Ptr.
    ICountingSink* Sink()
    {
        ICountingSink* s = nullptr;
        sink->QueryInterface(IID_ICountingSink, reinterpret_cast<void**>(&s));
        s->Release(); // the filter keeps it alive
        return s;
    }
};

TEST(GraphCore, RunsToCompletionWithEveryFrameInOrder)
{
    Rig rig(50);
    ASSERT_EQ(rig.control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(rig.events->WaitForCompletion(10000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    const SinkCounters c = CountersOf(rig.sink);
    // 50 frames of 1000 bytes give 50000 bytes, and the last frame ends at 50 * 400000 = 20000000
    // units, or 2 seconds.
    EXPECT_EQ(c.samples, 50);
    EXPECT_EQ(c.bytes, 50000);
    EXPECT_EQ(c.endOfStreams, 1);
    EXPECT_EQ(c.discontinuities, 1); // the first sample of a run
    EXPECT_TRUE(c.timesIncreasing);
    EXPECT_EQ(c.lastEnd, 50 * kFrame);
    // Progress is where the sink is; the duration is the source's.
    LONGLONG position = -1, duration = -1;
    EXPECT_EQ(rig.seeking->GetCurrentPosition(&position), S_OK);
    EXPECT_EQ(position, 50 * kFrame);
    EXPECT_EQ(rig.seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 50 * kFrame);
    // The host sees one EC_COMPLETE in the queue.
    LONG ev;
    LONG_PTR p1, p2;
    // WaitForCompletion reported the code but left the event in the queue, so GetEvent still finds
    // it. With a timeout of 0 the second GetEvent does not wait and gives E_ABORT for the empty
    // queue.
    ASSERT_EQ(rig.events->GetEvent(&ev, &p1, &p2, 0), S_OK);
    EXPECT_EQ(ev, EC_COMPLETE);
    EXPECT_EQ(rig.events->FreeEventParams(ev, p1, p2), S_OK);
    EXPECT_EQ(rig.events->GetEvent(&ev, &p1, &p2, 0), E_ABORT);
}

TEST(GraphCore, RunsAgainAfterStop)
{
    Rig rig(10);
    // The counters add up across runs, so each round clears them first. A source that did not go
    // back to its first frame after Stop, or a completion left over from the round before, would
    // show as fewer than 10 samples.
    for (int round = 0; round < 3; ++round) {
        Query<ICountingSink>(rig.sink, IID_ICountingSink)->ResetCounters();
        ASSERT_EQ(rig.control->Run(), S_OK);
        LONG code = 0;
        ASSERT_EQ(rig.events->WaitForCompletion(10000, &code), S_OK) << round;
        EXPECT_EQ(code, EC_COMPLETE);
        EXPECT_EQ(CountersOf(rig.sink).samples, 10) << round;
        ASSERT_EQ(rig.control->Stop(), S_OK);
    }
}

TEST(GraphCore, StreamingStartsAtPauseButCompletesOnlyWhenRunning)
{
    Rig rig(5);
    ASSERT_EQ(rig.control->Pause(), S_OK);
    // All five frames and the end of the stream reach the sink while the graph is only paused.
    ASSERT_TRUE(Eventually([&] { return CountersOf(rig.sink).endOfStreams == 1; }));
    EXPECT_EQ(CountersOf(rig.sink).samples, 5);
    LONG code = 0;
    // A paused graph refuses the wait outright with VFW_E_WRONG_STATE, where a running one that
    // has not finished gives E_ABORT.
    EXPECT_EQ(rig.events->WaitForCompletion(0, &code), VFW_E_WRONG_STATE);
    LONG ev;
    LONG_PTR p1, p2;
    EXPECT_EQ(rig.events->GetEvent(&ev, &p1, &p2, 0), E_ABORT);
    ASSERT_EQ(rig.control->Run(), S_OK);
    // No new data arrives after Run, so the end of stream delivered during the pause must be what
    // completes the graph. If it were lost, this wait would time out.
    ASSERT_EQ(rig.events->WaitForCompletion(10000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
}

TEST(GraphCore, StopReturnsWhileTheSourceWaitsForABuffer)
{
    Rig rig(1000, 2);
    ICountingSink* sink = rig.Sink();
    // The sink now keeps every sample it gets, so no buffer goes back to the source's allocator.
    sink->HoldSamples(TRUE);
    ASSERT_EQ(rig.control->Run(), S_OK);
    // Both buffers are held downstream: the source now waits in GetBuffer.
    ASSERT_TRUE(Eventually([&] { return CountersOf(rig.sink).samples == 2; }));
    // Stop is called on another thread so that this one can limit how long it waits for the
    // answer.
    auto stopped = std::async(std::launch::async, [&] { return rig.control->Stop(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "Stop hung";
    EXPECT_EQ(stopped.get(), S_OK);
    // State_Stopped is 0, so starting from -1 shows that GetState really wrote the state.
    OAFilterState state = -1;
    EXPECT_EQ(rig.control->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    // And the graph is whole: it runs again to the end.
    sink->HoldSamples(FALSE);
    sink->ResetCounters();
    ASSERT_EQ(rig.control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(rig.events->WaitForCompletion(20000, &code), S_OK);
    EXPECT_EQ(CountersOf(rig.sink).samples, 1000);
}

TEST(GraphCore, SeekWhileRunningFlushesAndRestartsAtTheNewPosition)
{
    Rig rig(100, 2);
    ICountingSink* sink = rig.Sink();
    // Holding samples stops the source after exactly two frames, so the seek happens at a known
    // point and the counts below are exact.
    sink->HoldSamples(TRUE);
    ASSERT_EQ(rig.control->Run(), S_OK);
    ASSERT_TRUE(Eventually([&] { return CountersOf(rig.sink).samples == 2; }));
    // The target is 60 * 400000 = 24000000 units, or 2.4 seconds. The stop position is left alone
    // by AM_SEEKING_NoPositioning.
    LONGLONG to = 60 * kFrame;
    ASSERT_EQ(rig.seeking->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    // The flush must free the two held buffers, otherwise the source could send nothing more. Two
    // frames from the new position then arrive and are held in turn, which makes four in all.
    ASSERT_TRUE(Eventually([&] { return CountersOf(rig.sink).samples == 4; }));
    sink->HoldSamples(FALSE);
    LONG code = 0;
    ASSERT_EQ(rig.events->WaitForCompletion(10000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    const SinkCounters c = CountersOf(rig.sink);
    // One segment opens with the run and another after the flush. The first pass never reached its
    // end, so only the second one delivers an end of stream.
    EXPECT_EQ(c.flushes, 1);
    EXPECT_EQ(c.newSegments, 2);
    EXPECT_EQ(c.samples, 2 + 40); // two before the seek, frames 60..99 after
    EXPECT_EQ(c.endOfStreams, 1);
    EXPECT_EQ(c.lastEnd, 40 * kFrame); // times restart at the segment
    EXPECT_EQ(c.discontinuities, 2); // each segment starts with one
}

TEST(GraphCore, AbortCodesEndTheWaitWithTheirOwnCode)
{
    for (LONG abort : {EC_ERRORABORT, EC_USERABORT}) {
        // With a million frames, two buffers and a sink that gives none back, the stream cannot
        // end, so only the Notify calls below can end the wait.
        Rig rig(1000000, 2);
        rig.Sink()->HoldSamples(TRUE); // never completes by itself
        ASSERT_EQ(rig.control->Run(), S_OK);
        LONG code = 0;
        // The graph is running but not done, so a wait of 0 gives E_ABORT at once.
        EXPECT_EQ(rig.events->WaitForCompletion(0, &code), E_ABORT);
        Ptr<IMediaEventSink> sink = Query<IMediaEventSink>(rig.graph, IID_IMediaEventSink);
        // The abort goes in first and the completion right behind it. The wait must report the
        // abort, so a later EC_COMPLETE may not replace a code that already ended the run.
        sink->Notify(abort, E_FAIL, 0);
        sink->Notify(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(rig.sink.p));
        ASSERT_EQ(rig.events->WaitForCompletion(1000, &code), S_OK);
        EXPECT_EQ(code, abort);
        rig.Sink()->HoldSamples(FALSE);
        rig.control->Stop();
    }
}

TEST(GraphCore, OnlyConnectedRenderedInputsAreAwaited)
{
    // A second sink left unconnected must not keep the graph from completing.
    Rig rig(3);
    // No end of stream can reach this sink, as its input has no peer. A graph that counted it
    // among the renderers to wait for would run into the timeout.
    Ptr<IBaseFilter> idle;
    ASSERT_EQ(CreateCountingSink(&idle), S_OK);
    ASSERT_EQ(rig.graph->AddFilter(idle, u"Dump"), S_OK);
    ASSERT_EQ(rig.control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(rig.events->WaitForCompletion(10000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
}

TEST(GraphCore, EventHandleIsReadableWhileEventsWait)
{
    Rig rig(2);
    OAEVENT handle = -1;
    ASSERT_EQ(rig.events->GetEventHandle(&handle), S_OK);
    // The handle is a file descriptor a host can put in its own poll loop. A timeout of 0 only
    // looks: poll returns 1 if the descriptor is ready and 0 if not.
    auto readable = [&] {
        pollfd p{static_cast<int>(handle), POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    };
    EXPECT_FALSE(readable());
    ASSERT_EQ(rig.control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(rig.events->WaitForCompletion(10000, &code), S_OK);
    // WaitForCompletion does not take the event, so the handle stays readable until GetEvent
    // empties the queue.
    EXPECT_TRUE(readable());
    LONG ev;
    LONG_PTR p1, p2;
    ASSERT_EQ(rig.events->GetEvent(&ev, &p1, &p2, 0), S_OK);
    EXPECT_FALSE(readable());
}

TEST(GraphManager, NamesAreMadeUniqueAndFilterListsFollow)
{
    Ptr<IGraphBuilder> graph;
    ASSERT_EQ(CreateFilterGraph(nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph.p)), S_OK);
    Ptr<IBaseFilter> a, b, c;
    CreateNullRenderer(&a);
    CreateNullRenderer(&b);
    CreateNullRenderer(&c);
    EXPECT_EQ(graph->AddFilter(a, u"Sink"), S_OK);
    // A name already in use is not an error: the filter is added under a changed name, and the
    // success code VFW_S_DUPLICATE_NAME tells the caller so.
    EXPECT_EQ(graph->AddFilter(b, u"Sink"), VFW_S_DUPLICATE_NAME);
    EXPECT_EQ(graph->AddFilter(c, nullptr), S_OK);
    // Here it is the filter, not the name, that is already in the graph, and that is refused even
    // under a new name.
    EXPECT_EQ(graph->AddFilter(a, u"Again"), VFW_E_DUPLICATE_NAME);
    FILTER_INFO info{};
    ASSERT_EQ(b->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.achName), u"Sink 0001");
    ASSERT_TRUE(info.pGraph);
    // QueryFilterInfo hands out a counted reference to the graph, which the caller has to release.
    info.pGraph->Release();
    Ptr<IBaseFilter> found;
    ASSERT_EQ(graph->FindFilterByName(u"Sink 0001", &found), S_OK);
    EXPECT_EQ(found.p, b.p);
    EXPECT_EQ(graph->RemoveFilter(b), S_OK);
    EXPECT_EQ(graph->RemoveFilter(b), VFW_E_NOT_FOUND);
    Ptr<IBaseFilter> gone;
    EXPECT_EQ(graph->FindFilterByName(u"Sink 0001", &gone), VFW_E_NOT_FOUND);
    Ptr<IEnumFilters> e;
    ASSERT_EQ(graph->EnumFilters(&e), S_OK);
    IBaseFilter* listed[4] = {};
    ULONG got = 0;
    // S_FALSE says that fewer than the four asked for were left, and got says how many slots were
    // filled.
    EXPECT_EQ(e->Next(4, listed, &got), S_FALSE);
    ASSERT_EQ(got, 2u);
    EXPECT_EQ(listed[0], c.p); // newest first
    EXPECT_EQ(listed[1], a.p);
    // Next adds a reference to each filter it lists.
    for (ULONG i = 0; i < got; ++i) listed[i]->Release();
}

TEST(GraphManager, ConnectDirectRefusesWhatCannotConnect)
{
    Rig rig(3);
    Ptr<IPin> out, in;
    out.p = PinOf(rig.source, u"Output");
    in.p = PinOf(rig.sink, u"Input");
    EXPECT_EQ(rig.graph->ConnectDirect(out, in, nullptr), VFW_E_ALREADY_CONNECTED);
    // Disconnect frees one end only, so a connection takes two calls to undo.
    EXPECT_EQ(rig.graph->Disconnect(out), S_OK);
    EXPECT_EQ(rig.graph->Disconnect(in), S_OK);

    // The sink takes audio only; the source offers video.
    Query<ICountingSink>(rig.sink, IID_ICountingSink)->AcceptMajorType(&MEDIATYPE_Audio);
    EXPECT_TRUE(FAILED(rig.graph->ConnectDirect(out, in, nullptr)));
    Ptr<IPin> peer;
    // A refused connection must leave neither pin believing it has a peer, so both ends are asked.
    EXPECT_EQ(out->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(in->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    // Null lifts the restriction again, which the successful connection further down depends on.
    Query<ICountingSink>(rig.sink, IID_ICountingSink)->AcceptMajorType(nullptr);

    // The output has to come first. The graph does not swap the pins for the caller.
    EXPECT_EQ(rig.graph->ConnectDirect(in, out, nullptr), VFW_E_INVALID_DIRECTION);
    Ptr<IBaseFilter> outsider;
    CreateNullRenderer(&outsider);
    Ptr<IPin> foreign;
    foreign.p = PinOf(outsider, u"Input");
    EXPECT_EQ(rig.graph->ConnectDirect(out, foreign, nullptr), VFW_E_NOT_IN_GRAPH);

    // The same two pins still connect, so the refusals above left nothing behind in them.
    ASSERT_EQ(rig.graph->ConnectDirect(out, in, nullptr), S_OK);
    ASSERT_EQ(rig.control->Pause(), S_OK);
    // The pins are both connected and in a paused graph, and VFW_E_NOT_STOPPED is the answer, so
    // the state is checked before the connection.
    EXPECT_EQ(rig.graph->ConnectDirect(out, in, nullptr), VFW_E_NOT_STOPPED);
    rig.control->Stop();

    // Removing a filter breaks its connections at both ends.
    EXPECT_EQ(rig.graph->RemoveFilter(rig.sink), S_OK);
    EXPECT_EQ(out->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
}

// An input that, each time the pin connecting to it asks it something,
// looks whether that pin's filter lock is free: another thread takes it.
class LockProbeInput final : public CBaseInputPin {
public:
    LockProbeInput(CBaseFilter* filter, CCritSec* lock, HRESULT* phr)
        : CBaseInputPin("LockProbeInput", filter, lock, phr, u"Input")
    { }
    // S_FALSE is a refusal here: only S_OK counts as accepting a type. The accept switch lets the
    // test go down both paths.
    HRESULT CheckMediaType(const CMediaType* mt) override
    {
        return accept && mt->majortype == MEDIATYPE_Video ? S_OK : S_FALSE;
    }
    HRESULT EnumMediaTypes(IEnumMediaTypes** out) override
    {
        // The look comes before the base class does its part, while the connecting pin is still
        // waiting inside its call.
        Look("its types");
        return CBaseInputPin::EnumMediaTypes(out);
    }
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override
    {
        Look("to take the connection");
        return CBaseInputPin::ReceiveConnection(connector, mt);
    }

    // Must be set before the first connection attempt, because Look locks it without a check for
    // null.
    CCritSec* upstream = nullptr;
    bool accept = true;
    int asks = 0;
    std::vector<std::string> askedHoldingIt;
    // Each taker ends once the connection has given the lock up.
    std::vector<std::future<void>> takers;

private:
    // Starts a thread that takes the upstream lock and drops it at once. If it has not managed
    // that within 10 seconds, the lock counts as held by the connecting side and the question is
    // noted in askedHoldingIt.
    void Look(const char* ask)
    {
        ++asks;
        auto taker = std::async(std::launch::async, [lock = upstream] { CAutoLock hold(lock); });
        if (taker.wait_for(std::chrono::seconds(10)) != std::future_status::ready) askedHoldingIt.push_back(ask);
        // The future has to outlive this call. Destroying one from std::async waits for its
        // thread, and that thread may be waiting for a lock the caller of this method holds, which
        // would be a deadlock.
        takers.push_back(std::move(taker));
    }
};

constexpr CLSID kLockProbe = Discaro::Com::MakeGuid("5B0D3C39-6A0E-4C5B-9D2D-0F4E2C7A91B4");

class LockProbe final : public CBaseFilter {
public:
    explicit LockProbe(HRESULT* phr)
        : CBaseFilter("LockProbe", nullptr, &filterLock, kLockProbe, phr), input(this, &filterLock, phr)
    { }
    int GetPinCount() override { return 1; }
    // Returns a plain pointer with no added reference, and null for an index past the single pin.
    CBasePin* GetPin(int n) override { return n == 0 ? &input : nullptr; }

    CCritSec filterLock; // before the pin, which keeps it
    LockProbeInput input;
};

// The graph tries an output on inputs upstream of it too (Render takes the
// filters in the order they were added), so an output that asked its peer
// while holding its own filter's lock would take two filters' locks in the
// order opposite to the one their own connection took them in.
TEST(GraphManager, TheInputIsAskedWithTheOutputFiltersLockFree)
{
    // Taking and refusing follow different paths through the connection, and the lock must be free
    // on both.
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "taken" : "refused");
        Ptr<IGraphBuilder> graph;
        ASSERT_EQ(CreateFilterGraph(nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph.p)), S_OK);
        PushSourceConfig config;
        config.mediaType = VideoType();
        config.frameBytes = 1000;
        config.frameCount = 1;
        Ptr<IBaseFilter> source;
        ASSERT_EQ(CreatePushSource(config, &source), S_OK);
        HRESULT hr = S_OK;
        auto* probe = new LockProbe(&hr);
        // A new object starts with a count of zero. This reference is the test's own, and it keeps
        // the probe alive after RemoveFilter until the release at the end of the loop.
        probe->NonDelegatingAddRef();
        probe->input.upstream = static_cast<CBaseFilter*>(source.p)->FilterLock();
        probe->input.accept = accept;
        EXPECT_EQ(graph->AddFilter(source, u"Source"), S_OK);
        EXPECT_EQ(graph->AddFilter(probe, u"Probe"), S_OK);
        Ptr<IPin> out;
        out.p = PinOf(source, u"Output");

        const HRESULT connected = graph->ConnectDirect(out, &probe->input, nullptr);
        // Clearing the list waits for each taker thread to end. That works only now that
        // ConnectDirect has returned and given up any lock it held.
        probe->input.takers.clear();
        EXPECT_EQ(SUCCEEDED(connected), accept);
        EXPECT_EQ(probe->input.IsConnected(), accept);
        // Keeps the next check from passing merely because nothing was asked. The message there
        // calls front() only on failure, when the list has an entry.
        EXPECT_GE(probe->input.asks, 2);
        EXPECT_TRUE(probe->input.askedHoldingIt.empty()) << "asked " << probe->input.askedHoldingIt.front();

        graph->RemoveFilter(probe);
        probe->NonDelegatingRelease();
    }
}

TEST(GraphManager, ReplaceableClockGivesStreamTime)
{
    // A clock of the test's own, standing still at 42 s.
    struct FixedClock final : CUnknown, IReferenceClock {
        FixedClock() : CUnknown("FixedClock", nullptr) { }
        DECLARE_IUNKNOWN
        HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override
        {
            if (iid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), out);
            return CUnknown::NonDelegatingQueryInterface(iid, out);
        }
        HRESULT GetTime(REFERENCE_TIME* t) override
        {
            *t = 42 * UNITS;
            return S_OK;
        }
        HRESULT AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HANDLE, DWORD_PTR*) override { return E_NOTIMPL; }
        HRESULT AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HANDLE, DWORD_PTR*) override { return E_NOTIMPL; }
        HRESULT Unadvise(DWORD_PTR) override { return E_NOTIMPL; }
    };
    Rig rig(1);
    auto* clock = new FixedClock;
    clock->NonDelegatingAddRef();
    Ptr<IMediaFilter> filter = Query<IMediaFilter>(rig.graph, IID_IMediaFilter);
    // The clock is set on the graph and then read back from the source, so the graph must pass it
    // on to a filter it already holds.
    ASSERT_EQ(filter->SetSyncSource(clock), S_OK);
    Ptr<IReferenceClock> used;
    ASSERT_EQ(rig.source->GetSyncSource(&used), S_OK);
    // The cast matters because the class has two bases, so the IReferenceClock part need not sit
    // at the object's own address.
    EXPECT_EQ(used.p, static_cast<IReferenceClock*>(clock));
    REFERENCE_TIME t = 0;
    used->GetTime(&t);
    EXPECT_EQ(t, 42 * UNITS);
    // Gives up the test's own reference only; used still holds one until the test ends.
    clock->NonDelegatingRelease();
}

} // namespace

namespace {

TEST(PushSource, InjectedDiscontinuitiesAreFlaggedAndSkipTime)
{
    Ptr<IGraphBuilder> graph;
    ASSERT_EQ(CreateFilterGraph(nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph.p)), S_OK);
    PushSourceConfig config;
    config.mediaType = VideoType();
    config.frameBytes = 10;
    config.frameCount = 10;
    config.frameDuration = kFrame;
    // Two gaps of five frames add ten frame lengths to the ten frames sent, so the last sample
    // ends at 20 * 400000 = 8000000 units. The duration counts the gaps as well.
    config.discontinuities = {4, 7};
    config.gapAtDiscontinuity = 5 * kFrame; // a tape gap of five frames each
    Ptr<IBaseFilter> source, sink;
    ASSERT_EQ(CreatePushSource(config, &source), S_OK);
    ASSERT_EQ(CreateCountingSink(&sink), S_OK);
    graph->AddFilter(source, u"Source");
    graph->AddFilter(sink, u"Sink");
    Ptr<IPin> out, in;
    out.p = PinOf(source, u"Output");
    in.p = PinOf(sink, u"Input");
    ASSERT_EQ(graph->ConnectDirect(out, in, nullptr), S_OK);
    Ptr<IMediaControl> control = Query<IMediaControl>(graph, IID_IMediaControl);
    Ptr<IMediaEvent> events = Query<IMediaEvent>(graph, IID_IMediaEvent);
    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(events->WaitForCompletion(10000, &code), S_OK);
    control->Stop();
    const SinkCounters c = CountersOf(sink);
    EXPECT_EQ(c.samples, 10);
    EXPECT_EQ(c.discontinuities, 3); // the start and the two injected
    EXPECT_EQ(c.lastEnd, (10 + 10) * kFrame);
    LONGLONG duration = 0;
    Ptr<IMediaSeeking> seeking = Query<IMediaSeeking>(graph, IID_IMediaSeeking);
    EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 20 * kFrame);
}

TEST(PushSource, RefusesAFileItCannotReplay)
{
    PushSourceConfig config;
    config.mediaType = VideoType();
    config.file = "/nonexistent/tape.dv";
    Ptr<IBaseFilter> source;
    // The missing file must be found out at creation, not later when the graph runs, and the
    // out-pointer must stay null.
    EXPECT_TRUE(FAILED(CreatePushSource(config, &source)));
    EXPECT_EQ(source.p, nullptr);
}

} // namespace

namespace {

// A clock the test moves by hand.
struct ManualClock final : CUnknown, IReferenceClock {
    ManualClock() : CUnknown("ManualClock", nullptr) { }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), out);
        return CUnknown::NonDelegatingQueryInterface(iid, out);
    }
    HRESULT GetTime(REFERENCE_TIME* t) override
    {
        *t = now.load();
        return S_OK;
    }
    HRESULT AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HANDLE, DWORD_PTR*) override { return E_NOTIMPL; }
    HRESULT AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HANDLE, DWORD_PTR*) override { return E_NOTIMPL; }
    HRESULT Unadvise(DWORD_PTR) override { return E_NOTIMPL; }
    // Atomic because the test moves it while the graph's threads read it. It starts at 1000
    // seconds, far past the last frame's start of 4 * kFrame, so a source that took clock time for
    // stream time would send all five frames at once.
    std::atomic<REFERENCE_TIME> now{1000 * UNITS};
};

TEST(PushSource, RealTimeReplayWaitsForTheGraphClock)
{
    Ptr<IGraphBuilder> graph;
    ASSERT_EQ(CreateFilterGraph(nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph.p)), S_OK);
    auto* clock = new ManualClock;
    clock->NonDelegatingAddRef();
    // The clock is set before the filters are added, so the graph must hand it to filters that
    // join later.
    Query<IMediaFilter>(graph, IID_IMediaFilter)->SetSyncSource(clock);
    PushSourceConfig config;
    config.mediaType = VideoType();
    config.frameBytes = 10;
    config.frameCount = 5;
    config.frameDuration = kFrame;
    config.realTime = true;
    Ptr<IBaseFilter> source, sink;
    ASSERT_EQ(CreatePushSource(config, &source), S_OK);
    ASSERT_EQ(CreateCountingSink(&sink), S_OK);
    graph->AddFilter(source, u"Source");
    graph->AddFilter(sink, u"Sink");
    Ptr<IPin> out, in;
    out.p = PinOf(source, u"Output");
    in.p = PinOf(sink, u"Input");
    ASSERT_EQ(graph->ConnectDirect(out, in, nullptr), S_OK);
    Ptr<IMediaControl> control = Query<IMediaControl>(graph, IID_IMediaControl);
    ASSERT_EQ(control->Run(), S_OK);
    // At stream time 0 only the first frame is due.
    ASSERT_TRUE(Eventually([&] { return CountersOf(sink).samples == 1; }));
    // 50 ms is longer than one 40 ms frame, so a source that went by real time instead of the
    // graph's clock would have sent a second frame by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(CountersOf(sink).samples, 1);
    // Stream time is now 800000. Frames start at 0, 400000, 800000 and so on, so the first three
    // are due and the fourth is not.
    clock->now += 2 * kFrame;
    ASSERT_TRUE(Eventually([&] { return CountersOf(sink).samples == 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(CountersOf(sink).samples, 3);
    // This puts stream time at 12 frame lengths, past the start of the fifth and last frame, so
    // the rest of the stream can run out.
    clock->now += 10 * kFrame;
    LONG code = 0;
    ASSERT_EQ(Query<IMediaEvent>(graph, IID_IMediaEvent)->WaitForCompletion(10000, &code), S_OK);
    EXPECT_EQ(CountersOf(sink).samples, 5);
    control->Stop();
    clock->NonDelegatingRelease();
}

} // namespace
