// The output queue's batching and ordering, and the asynchronous reader with
// the pull pin reading a whole file through it.
#include "MediaGraph/AsyncReader.h"
#include "MediaGraph/FilterGraph.h"
#include "MediaGraph/OutputQueue.h"
#include "MediaGraph/PullPin.h"
#include "MediaGraph/SystemFilters.h"
#include "MediaGraph/TestFilters.h"

#include "Base/testing/TempDir.h"
#include "Base/Utf8.h"
#include "Com/Com.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Polls a condition that another thread will make true. It looks 2000 times with 5 ms between, so
// it gives up after roughly ten seconds, but returns at the first success, so a passing test loses
// little time. The condition is called repeatedly while workers run, so it must read only what is
// safe to read then.
template <class F>
bool Eventually(F&& f)
{
    for (int i = 0; i < 2000; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A paused counting sink as the downstream pin, and samples to send it.
struct QueueRig {
    // Each pointer here holds one reference, which the destructor gives back.
    IBaseFilter* sink = nullptr;
    IPin* input = nullptr;
    ICountingSink* counting = nullptr;
    IMemAllocator* allocator = nullptr;

    // The pool size matters where a queue holds samples back: a test that sends more than this
    // before some come home would wait in GetBuffer on its own thread.
    explicit QueueRig(LONG buffers = 32)
    {
        CreateCountingSink(&sink);
        sink->FindPin(u"Input", &input);
        sink->QueryInterface(IID_ICountingSink, reinterpret_cast<void**>(&counting));
        // The sink is driven by hand without a graph; it must have left the stopped state before
        // its pin is sent samples.
        sink->Pause();
        CMemAllocator::Create(&allocator);
        // Buffers of 16 bytes with no alignment demand and no prefix, which matches the length
        // Sample sets.
        ALLOCATOR_PROPERTIES want{buffers, 16, 1, 0}, got{};
        allocator->SetProperties(&want, &got);
        allocator->Commit();
    }
    ~QueueRig()
    {
        // The tests declare their queue after the rig, so the queue is destroyed first, while the
        // pin it delivers to still exists.
        sink->Stop();
        allocator->Decommit();
        allocator->Release();
        counting->Release();
        input->Release();
        sink->Release();
    }
    // Null once the allocator is decommitted.
    IMediaSample* Sample(LONG n)
    {
        IMediaSample* s = nullptr;
        // With no flags GetBuffer waits for a free buffer; a decommit from another thread ends
        // that wait with a failure.
        if (FAILED(allocator->GetBuffer(&s, nullptr, nullptr, 0))) return nullptr;
        // Sample n covers 10n to 10n+10, so number 9 starts at 90. Times that rise with n let the
        // sink's counters show lost order and name the last sample.
        REFERENCE_TIME start = n * 10, stop = start + 10;
        s->SetTime(&start, &stop);
        s->SetActualDataLength(16);
        return s;
    }
    SinkCounters Counters()
    {
        SinkCounters c;
        counting->GetCounters(&c);
        return c;
    }
};

TEST(OutputQueue, DirectExactBatchesWaitUntilFullOrSentAnyway)
{
    QueueRig rig;
    HRESULT hr = S_OK;
    // Not automatic, not queued, exact batches of 3. Of five samples the first three leave as one
    // batch and two stay behind until SendAnyway brings the total to 5.
    COutputQueue queue(rig.input, &hr, FALSE, FALSE, 3, TRUE);
    ASSERT_EQ(hr, S_OK);
    EXPECT_FALSE(queue.IsQueued());
    for (LONG n = 0; n < 5; ++n) EXPECT_EQ(queue.Receive(rig.Sample(n)), S_OK);
    EXPECT_EQ(rig.Counters().samples, 3);
    queue.SendAnyway();
    EXPECT_EQ(rig.Counters().samples, 5);
    // Without a worker thread the end has reached the sink when the call returns, so the counter
    // is read without polling.
    queue.EOS();
    EXPECT_EQ(rig.Counters().endOfStreams, 1);
}

TEST(OutputQueue, SamplesPassedWithASendGoAtOnceDirectOrQueued)
{
    for (const BOOL queued : {FALSE, TRUE}) {
        SCOPED_TRACE(queued ? "queued" : "direct");
        QueueRig rig;
        HRESULT hr = S_OK;
        COutputQueue queue(rig.input, &hr, FALSE, queued, 50, TRUE); // exact batches: nothing goes by itself
        ASSERT_EQ(hr, S_OK);
        IMediaSample* samples[7];
        // Taking seven at once is possible because the pool holds 32; nothing has been sent yet
        // that could come back.
        for (LONG n = 0; n < 7; ++n) samples[n] = rig.Sample(n);
        LONG taken = 0;
        // Three samples are short of the batch of 50 and wait. The next call sends them along with
        // its own four, which makes the seven counted below.
        EXPECT_EQ(queue.ReceiveMultiple(samples, 3, &taken), S_OK);
        EXPECT_EQ(taken, 3);
        EXPECT_EQ(queue.ReceiveMultipleAndSendAnyway(samples + 3, 4, &taken), S_OK);
        EXPECT_EQ(taken, 4);
        // The polling is for the queued pass, where a worker delivers; in the direct pass the
        // first look already succeeds.
        EXPECT_TRUE(Eventually([&] { return rig.Counters().samples == 7; }));
        EXPECT_TRUE(rig.Counters().timesIncreasing);
        EXPECT_TRUE(Eventually([&] { return queue.IsIdle(); }));
    }
}

TEST(OutputQueue, AutomaticModeDeliversDirectlyToAPinThatDoesNotBlock)
{
    QueueRig rig;
    HRESULT hr = S_OK;
    // Both the automatic and the queued argument are TRUE. Automatic wins: the queue asks the pin
    // whether Receive can block and drops the thread when it cannot.
    COutputQueue queue(rig.input, &hr, TRUE, TRUE, 1, FALSE, 10);
    EXPECT_FALSE(queue.IsQueued()); // the sink says Receive never blocks
    queue.Receive(rig.Sample(0));
    EXPECT_EQ(rig.Counters().samples, 1);
}

TEST(OutputQueue, QueuedDeliveryKeepsOrderAndEndsWithEndOfStream)
{
    QueueRig rig;
    HRESULT hr = S_OK;
    // A batch size of 4 that is not exact: ten samples do not divide by four, so the remainder
    // must go out as a smaller batch.
    COutputQueue queue(rig.input, &hr, FALSE, TRUE, 4, FALSE);
    ASSERT_TRUE(queue.IsQueued());
    // The segment goes through the same queue as the samples, so it keeps its place ahead of them.
    queue.NewSegment(0, 1000, 1.0);
    for (LONG n = 0; n < 10; ++n) EXPECT_EQ(queue.Receive(rig.Sample(n)), S_OK);
    queue.EOS();
    // The end is the last thing queued, so once the sink has counted it the sample counters are
    // final and need no polling of their own.
    ASSERT_TRUE(Eventually([&] { return rig.Counters().endOfStreams == 1; }));
    const SinkCounters c = rig.Counters();
    EXPECT_EQ(c.samples, 10); // a partial last batch is not held back
    EXPECT_EQ(c.newSegments, 1);
    EXPECT_TRUE(c.timesIncreasing);
    EXPECT_EQ(c.lastStart, 90);
    EXPECT_TRUE(Eventually([&] { return queue.IsIdle(); }));
}

// A sender drawing on a pool twice the wake batch waits for a buffer only
// while a batch waits in the queue, and so has woken the worker: it never
// waits for a sample the worker sleeps on. What is short of a batch at the
// end goes with the end.
TEST(OutputQueue, AWakeBatchOfHalfThePoolNeverStrandsItsSender)
{
    constexpr LONG kSamples = 41;
    // Four buffers against a wake batch of two, the ratio under test. A larger pool would let the
    // sender run on without having to wait for returns so soon.
    QueueRig rig(4);
    HRESULT hr = S_OK;
    COutputQueue queue(rig.input, &hr, FALSE, TRUE, 1, FALSE);
    ASSERT_TRUE(queue.IsQueued());
    queue.SetWakeBatch(2);
    queue.NewSegment(0, 1000, 1.0);
    std::atomic<LONG> sent{0};
    // The sender has its own thread so that the test can notice a stall and break it; on the
    // test's thread a stranded wait would hang the program.
    std::thread sender([&] {
        for (LONG n = 0; n < kSamples; ++n) {
            IMediaSample* sample = rig.Sample(n);
            // Null means the pool was decommitted below after a stall, so the sender leaves with
            // its count short of 41.
            if (!sample) return;
            queue.Receive(sample);
            ++sent;
        }
    });
    const bool through = Eventually([&] { return sent == kSamples; });
    if (!through) rig.allocator->Decommit(); // ends the sender's wait for a buffer
    // Joined before the assertion, because a failed ASSERT returns from the test and destroying a
    // thread that is still joinable ends the program.
    sender.join();
    ASSERT_TRUE(through) << "the sender waited for a buffer after " << sent.load() << " samples";
    // 41 is odd and cannot be split into pairs, so a last sample may be lying short of a wake
    // batch; the end pushes it out.
    queue.EOS();
    ASSERT_TRUE(Eventually([&] { return rig.Counters().endOfStreams == 1; }));
    const SinkCounters c = rig.Counters();
    EXPECT_EQ(c.samples, kSamples);
    EXPECT_TRUE(c.timesIncreasing);
    // The last sample is number 40, which starts at 400.
    EXPECT_EQ(c.lastStart, (kSamples - 1) * 10);
}

TEST(OutputQueue, FlushDropsWhatWaitsAndPassesTheFlushOn)
{
    QueueRig rig;
    HRESULT hr = S_OK;
    COutputQueue queue(rig.input, &hr, FALSE, TRUE, 100, TRUE); // exact batches of 100: nothing goes
    for (LONG n = 0; n < 5; ++n) queue.Receive(rig.Sample(n));
    queue.BeginFlush();
    queue.EndFlush();
    // The flush calls pass straight to the pin rather than through the queue, so the count is read
    // at once.
    EXPECT_EQ(rig.Counters().flushes, 1);
    // This would push out anything still held, so a count of zero afterwards shows that the five
    // were dropped and are not just waiting for a full batch.
    queue.SendAnyway();
    ASSERT_TRUE(Eventually([&] { return queue.IsIdle(); }));
    EXPECT_EQ(rig.Counters().samples, 0);
    // Every sample came home to the allocator.
    IMediaSample* all[32] = {};
    // Taking the whole pool without waiting works only if the five dropped samples were released;
    // one still held would give a timeout here.
    for (auto& s : all) ASSERT_EQ(rig.allocator->GetBuffer(&s, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    for (auto* s : all) s->Release();
}

// A reading thread that runs on to the end of its file while its stream is
// flushed (a seek) queues that end during the flush: it must not reach the
// pin after the flush, or the stream the seek starts is taken as ended.
TEST(OutputQueue, AnEndQueuedDuringAFlushNeverFollowsIt)
{
    QueueRig rig;
    HRESULT hr = S_OK;
    COutputQueue queue(rig.input, &hr, FALSE, TRUE, 1, FALSE);
    ASSERT_TRUE(queue.IsQueued());
    // Whether the worker picks up the end before EndFlush depends on thread timing, so the race is
    // repeated to catch different interleavings.
    for (int round = 0; round < 50; ++round) {
        queue.BeginFlush();
        queue.EOS();
        queue.EndFlush();
    }
    // A stray end must have had its chance to arrive before the zero is checked, hence the wait
    // for an idle queue.
    ASSERT_TRUE(Eventually([&] { return queue.IsIdle(); }));
    EXPECT_EQ(rig.Counters().endOfStreams, 0);
    // The stream after the flush goes through whole, its end included.
    queue.NewSegment(0, 1000, 1.0);
    for (LONG n = 0; n < 3; ++n) EXPECT_EQ(queue.Receive(rig.Sample(n)), S_OK);
    queue.EOS();
    ASSERT_TRUE(Eventually([&] { return rig.Counters().endOfStreams == 1; }));
    EXPECT_EQ(rig.Counters().samples, 3);
    EXPECT_EQ(rig.Counters().flushes, 50);
}

// A filter whose input pulls a whole stream through CPullPin and counts it.
class PullCounter final : public CBaseFilter {
public:
    explicit PullCounter(bool sync)
        : CBaseFilter("PullCounter", nullptr, &m_lock, CLSID_NullRenderer), m_input(this, sync)
    { }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_input : nullptr; }
    HRESULT Pause() override
    {
        CAutoLock lock(&m_lock);
        // Read before the base class changes the state: only the step from stopped to paused
        // starts the pulling thread, while a pause from running finds it already started.
        const bool wasStopped = IsStopped();
        HRESULT hr = CBaseFilter::Pause();
        if (SUCCEEDED(hr) && wasStopped) hr = m_input.m_pull.Active();
        return hr;
    }
    HRESULT Stop() override
    {
        CAutoLock lock(&m_lock);
        // Pulling ends before the filter's state changes. The lock is held meanwhile, so Receive
        // and EndOfStream must not take it, or the pulling thread could never finish.
        m_input.m_pull.Inactive();
        return CBaseFilter::Stop();
    }
    // The counters are written on the pulling thread while the test polls them, so they are
    // atomic.
    std::atomic<LONGLONG> bytes{0};
    std::atomic<int> ends{0};
    std::atomic<int> errors{0};
    // Not atomic: the pulling thread appends to it, and the test reads it after waiting for ends
    // to show that the stream is over.
    std::string data;

private:
    class Pull final : public CPullPin {
    public:
        explicit Pull(PullCounter* owner) : m_owner(owner) { }
        HRESULT Receive(IMediaSample* s) override
        {
            BYTE* p = nullptr;
            s->GetPointer(&p);
            // The actual length counts, not the buffer size, so a short last read adds no padding
            // to the data.
            m_owner->data.append(reinterpret_cast<char*>(p), static_cast<std::size_t>(s->GetActualDataLength()));
            m_owner->bytes += s->GetActualDataLength();
            return S_OK;
        }
        HRESULT EndOfStream() override
        {
            ++m_owner->ends;
            return S_OK;
        }
        void OnError(HRESULT) override { ++m_owner->errors; }
        HRESULT BeginFlush() override { return S_OK; }
        HRESULT EndFlush() override { return S_OK; }

    private:
        PullCounter* m_owner;
    };
    class Input final : public CBaseInputPin {
    public:
        Input(PullCounter* owner, bool sync)
            : CBaseInputPin("PullInput", owner, &owner->m_lock, nullptr, u"Input"), m_pull(owner), m_sync(sync)
        { }
        HRESULT CheckMediaType(const CMediaType* mt) override
        {
            // S_FALSE is a refusal here although it is a success code; the base classes accept a
            // type on S_OK alone.
            return mt->majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
        }
        // The pull pin takes its data from the reader interface of the upstream pin, so the
        // connection is made through it. The null leaves the choice of allocator open, and m_sync
        // picks blocking reads or overlapped requests.
        HRESULT CompleteConnect(IPin* pin) override { return m_pull.Connect(pin, nullptr, m_sync); }
        HRESULT BreakConnect() override
        {
            // Lets go of the upstream reader before the base class clears up its side of the
            // connection.
            m_pull.Disconnect();
            return CBaseInputPin::BreakConnect();
        }
        Pull m_pull;
        bool m_sync;
    };
    // Declared before m_input, which is given this lock's address, so it is built first and
    // destroyed last.
    CCritSec m_lock;
    Input m_input;
};

TEST(PullPin, ReadsTheWholeFileThroughTheAsyncReader)
{
    TestSupport::TempDir dir;
    std::string content(300000, '\0');
    // The value steps by 7, and by one more at multiples of 251: position 250 holds 1750 and 251
    // holds 1758, both cut to a byte. The extra step keeps the pattern from repeating every 256
    // bytes, so a lost, doubled or misplaced block changes the comparison.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 251);
    const std::string path = TestSupport::WriteFile(dir / "data.bin", content);
    // The same file goes once through blocking reads and once through overlapped requests, with
    // fresh filters and a fresh graph each time.
    for (bool sync : {true, false}) {
        IBaseFilter* source = nullptr;
        ASSERT_EQ(CreateSystemFilter(CLSID_AsyncReader, &source), S_OK);
        IFileSourceFilter* load = nullptr;
        source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&load));
        const std::u16string wide = Discaro::Text::Utf8ToUtf16(path);
        ASSERT_EQ(load->Load(wide.c_str(), nullptr), S_OK);
        load->Release();
        auto* counter = new PullCounter(sync);
        // The test's own reference, apart from what the graph holds, keeps the counter alive until
        // its results are read and the graph is gone.
        counter->NonDelegatingAddRef();
        IGraphBuilder* graph = nullptr;
        CreateFilterGraph(nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
        graph->AddFilter(source, u"Source");
        graph->AddFilter(counter, u"Counter");
        IPin* out = nullptr;
        IPin* in = nullptr;
        source->FindPin(u"Output", &out);
        counter->FindPin(u"Input", &in);
        ASSERT_EQ(graph->ConnectDirect(out, in, nullptr), S_OK);
        IMediaControl* control = nullptr;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        ASSERT_EQ(control->Pause(), S_OK); // the pull pin starts here
        EXPECT_TRUE(Eventually([&] { return counter->ends.load() == 1; })) << sync;
        EXPECT_EQ(counter->bytes.load(), static_cast<LONGLONG>(content.size()));
        EXPECT_TRUE(counter->data == content) << sync;
        EXPECT_EQ(counter->errors.load(), 0);
        // Stopping ends the pulling thread before the pins and filters it works on are released.
        control->Stop();
        control->Release();
        out->Release();
        in->Release();
        graph->Release();
        counter->NonDelegatingRelease();
        source->Release();
    }
}

TEST(AsyncReader, RequestsComeBackAndAFlushFailsTheWaitingOnes)
{
    TestSupport::TempDir dir;
    // 1024 bytes with a different letter from position 1000 on, so a read from the wrong end of
    // the file shows.
    const std::string path = TestSupport::WriteFile(dir / "data.bin", std::string(1000, 'x') + std::string(24, 'y'));
    IBaseFilter* source = nullptr;
    ASSERT_EQ(CreateSystemFilter(CLSID_AsyncReader, &source), S_OK);
    IFileSourceFilter* load = nullptr;
    source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&load));
    const std::u16string wide = Discaro::Text::Utf8ToUtf16(path);
    ASSERT_EQ(load->Load(wide.c_str(), nullptr), S_OK);
    load->Release();
    IPin* out = nullptr;
    source->FindPin(u"Output", &out);
    IAsyncReader* reader = nullptr;
    ASSERT_EQ(out->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader)), S_OK);
    LONGLONG total = 0, available = 0;
    EXPECT_EQ(reader->Length(&total, &available), S_OK);
    EXPECT_EQ(total, 1024);
    // Two buffers of 600 bytes, so both requests can be out together.
    ALLOCATOR_PROPERTIES props{2, 600, 1, 0};
    IMemAllocator* allocator = nullptr;
    ASSERT_EQ(reader->RequestAllocator(nullptr, &props, &allocator), S_OK);
    allocator->Commit();
    IMediaSample* a = nullptr;
    IMediaSample* b = nullptr;
    allocator->GetBuffer(&a, nullptr, nullptr, 0);
    allocator->GetBuffer(&b, nullptr, nullptr, 0);
    // The second request reaches past the end: it is cut to what is there.
    REFERENCE_TIME s0 = 0, e0 = 600 * UNITS, s1 = 600 * UNITS, e1 = 1200 * UNITS;
    // The reader takes byte positions as sample times, multiplied by UNITS. The requests cover
    // bytes 0 to 600 and 600 to 1200, and the file ends at 1024, which leaves 424 for the second.
    a->SetTime(&s0, &e0);
    b->SetTime(&s1, &e1);
    // The number travels with the request and comes back from WaitForNext.
    ASSERT_EQ(reader->Request(a, 1), S_OK);
    ASSERT_EQ(reader->Request(b, 2), S_OK);
    LONG seen = 0;
    // The requests may finish in either order, so the number tells them apart and the lengths are
    // added up: 600 + 424 = 1024.
    for (int i = 0; i < 2; ++i) {
        IMediaSample* done = nullptr;
        DWORD_PTR user = 0;
        ASSERT_TRUE(SUCCEEDED(reader->WaitForNext(5000, &done, &user)));
        seen += done->GetActualDataLength();
        BYTE* p = nullptr;
        done->GetPointer(&p);
        if (user == 1) {
            EXPECT_EQ(done->GetActualDataLength(), 600);
            EXPECT_EQ(p[599], 'x');
        } else {
            EXPECT_EQ(done->GetActualDataLength(), 424);
            // Index 423 of the second sample is byte 1023 of the file, its last.
            EXPECT_EQ(p[423], 'y');
        }
    }
    EXPECT_EQ(seen, 1024);
    // While flushing, nothing is waited for.
    reader->BeginFlush();
    IMediaSample* none = nullptr;
    DWORD_PTR user = 0;
    // With an endless wait, the call can only return because the flush refuses it; a reader that
    // waited would hang the test here.
    EXPECT_EQ(reader->WaitForNext(INFINITE, &none, &user), VFW_E_WRONG_STATE);
    EXPECT_EQ(reader->Request(a, 3), VFW_E_WRONG_STATE);
    reader->EndFlush();
    BYTE tail[24];
    // SyncRead takes plain byte positions, without the UNITS factor. Its success also shows that
    // the reader works again after EndFlush.
    EXPECT_EQ(reader->SyncRead(1000, 24, tail), S_OK);
    EXPECT_EQ(tail[23], 'y');
    a->Release();
    b->Release();
    allocator->Decommit();
    allocator->Release();
    reader->Release();
    out->Release();
    source->Release();
}

} // namespace

// ---------------------------------------------------------------- factory templates

#include "MediaGraph/FactoryTemplate.h"

namespace {

// An id of the test's own, so registering and removing it leaves the entries of real filters
// alone.
constexpr CLSID kTestClass = Discaro::Com::MakeGuid("CB4EF025-808B-4E1C-99BF-3FE45999B5E0");

// The video entry has no subtype; it is stored as the null GUID, which is what the test reads
// back.
const AMOVIESETUP_MEDIATYPE kInputTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}, {&MEDIATYPE_Video, nullptr}};
// The flags after the name are rendered, output, zero and many, in that order. The count near the
// end of each row must match the array that follows it.
const AMOVIESETUP_PIN kPins[] = {
    {u"Input", TRUE, FALSE, FALSE, FALSE, nullptr, nullptr, 2, kInputTypes},
    {u"Output", FALSE, TRUE, TRUE, TRUE, nullptr, nullptr, 0, nullptr},
};
const AMOVIESETUP_FILTER kSetup = {&kTestClass, u"Test Renderer", MERIT_DO_NOT_USE, 2, kPins};
// The class id is the test's, but the maker builds a null renderer, so the object reports
// CLSID_NullRenderer and not kTestClass.
const CFactoryTemplate kTemplates[] = {{u"Test Renderer", &kTestClass, NewNullRendererObject, nullptr, &kSetup}};

TEST(FactoryTemplate, SetupDataIsStoredUnderTheClassAndRemovedWithIt)
{
    ASSERT_EQ(FactoryRegister(kTemplates, 1, u"/opt/discaro/Test.ax", true, Discaro::Registry::Hive::CurrentUser),
              S_OK);
    FilterSetup setup;
    ASSERT_TRUE(ReadFilterSetup(kTestClass, Discaro::Registry::Hive::CurrentUser, &setup));
    EXPECT_EQ(setup.name, u"Test Renderer");
    EXPECT_EQ(setup.merit, static_cast<DWORD>(MERIT_DO_NOT_USE));
    ASSERT_EQ(setup.pins.size(), 2u);
    // The order in which the pins are read back is not relied on, so each is picked by its name.
    const FilterSetupPin& in = setup.pins[0].name == u"Input" ? setup.pins[0] : setup.pins[1];
    const FilterSetupPin& out = setup.pins[0].name == u"Input" ? setup.pins[1] : setup.pins[0];
    EXPECT_TRUE(in.rendered);
    EXPECT_FALSE(in.output);
    EXPECT_TRUE(out.output && out.zero && out.many);
    ASSERT_EQ(in.types.size(), 2u);
    EXPECT_EQ(in.types[0].first, MEDIATYPE_Audio);
    EXPECT_EQ(in.types[0].second, MEDIASUBTYPE_PCM);
    EXPECT_EQ(in.types[1].second, GUID{});
    // The same call with false removes the entry, after which reading the setup must fail.
    ASSERT_EQ(FactoryRegister(kTemplates, 1, u"/opt/discaro/Test.ax", false, Discaro::Registry::Hive::CurrentUser),
              S_OK);
    EXPECT_FALSE(ReadFilterSetup(kTestClass, Discaro::Registry::Hive::CurrentUser, &setup));
}

TEST(FactoryTemplate, ClassObjectMakesTheFilterAndRefusesOthers)
{
    IClassFactory* factory = nullptr;
    ASSERT_EQ(FactoryGetClassObject(kTemplates, 1, kTestClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
    CLSID clsid{};
    filter->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_NullRenderer);
    filter->Release();
    IUnknown* outer = factory; // any outer object: aggregation must ask for IUnknown
    EXPECT_EQ(factory->CreateInstance(outer, IID_IBaseFilter, reinterpret_cast<void**>(&filter)), E_NOINTERFACE);
    factory->Release();
    void* none = nullptr;
    // An id that no template in the table carries is refused before there is any factory.
    EXPECT_EQ(FactoryGetClassObject(kTemplates, 1, CLSID_FilterGraph, IID_IClassFactory, &none),
              CLASS_E_CLASSNOTAVAILABLE);
}

} // namespace

// ---------------------------------------------------------------- events

namespace {

// A look (Check, a wait of zero) answers at once and takes an auto-reset
// event's signal as a wait would; a manual one stays set until Reset.
TEST(AMEvent, ALookConsumesOnlyAnAutoResetSignal)
{
    for (const bool manual : {false, true}) {
        SCOPED_TRACE(manual ? "manual" : "auto");
        CAMEvent event(manual);
        EXPECT_FALSE(event.Check());
        event.Set();
        EXPECT_TRUE(event.Check());
        // The look above used up an auto-reset signal, so this wait succeeds only for the manual
        // event; the expected result is therefore the flag itself. The second half checks the same
        // with the two calls swapped.
        EXPECT_EQ(event.Wait(0), manual);
        event.Set();
        EXPECT_TRUE(event.Wait(1));
        EXPECT_EQ(event.Check(), manual);
        // Needed for the manual event, which is still set; the auto-reset one is already clear.
        event.Reset();
        EXPECT_FALSE(event.Check());
    }
}

} // namespace

// ---------------------------------------------------------------- allocator and samples

namespace {

TEST(MemAllocator, GetBufferWaitsForAReturnAndFailsOnceDecommitted)
{
    IMemAllocator* allocator = nullptr;
    ASSERT_EQ(CMemAllocator::Create(&allocator), S_OK);
    // 100 bytes at an alignment of 16 cannot stay 100: the size must be a multiple of 16 that is
    // no smaller, such as 112.
    ALLOCATOR_PROPERTIES want{1, 100, 16, 0}, got{};
    ASSERT_EQ(allocator->SetProperties(&want, &got), S_OK);
    EXPECT_EQ(got.cbBuffer % 16, 0);
    EXPECT_GE(got.cbBuffer, 100);
    IMediaSample* held = nullptr;
    EXPECT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    ASSERT_EQ(allocator->Commit(), S_OK);
    // The properties are fixed while the allocator is committed, even with no sample out.
    EXPECT_EQ(allocator->SetProperties(&want, &got), VFW_E_ALREADY_COMMITTED);
    ASSERT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
    IMediaSample* none = nullptr;
    // The only buffer is held, so a request that may not wait times out at once.
    EXPECT_EQ(allocator->GetBuffer(&none, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    // A waiter gets the sample when it comes back...
    std::atomic<HRESULT> waited{E_FAIL};
    std::thread waiter([&] {
        IMediaSample* s = nullptr;
        waited = allocator->GetBuffer(&s, nullptr, nullptr, 0);
        if (s) s->Release();
    });
    // Gives the waiter time to block. If it is slower than that it still gets the sample, so the
    // delay decides what is exercised and not whether the test passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    held->Release();
    waiter.join();
    EXPECT_EQ(waited.load(), S_OK);
    // ... and gives up when the allocator is decommitted.
    ASSERT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
    std::thread stopped([&] {
        IMediaSample* s = nullptr;
        waited = allocator->GetBuffer(&s, nullptr, nullptr, 0);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The sample is still held, so only the decommit can end the wait. A thread that reached
    // GetBuffer late would get the same error.
    allocator->Decommit();
    stopped.join();
    EXPECT_EQ(waited.load(), VFW_E_NOT_COMMITTED);
    held->Release();
    // An alignment of 3 is not a power of two.
    ALLOCATOR_PROPERTIES odd{1, 100, 3, 0};
    EXPECT_EQ(allocator->SetProperties(&odd, &got), VFW_E_BADALIGN);
    allocator->Release();
}

// Takers and returners on four threads: a sample is never in two hands,
// none is lost, and all are home at the end.
TEST(MemAllocator, ConcurrentTakersAndReturnersNeverShareASample)
{
    IMemAllocator* allocator = nullptr;
    ASSERT_EQ(CMemAllocator::Create(&allocator), S_OK);
    constexpr LONG kSamples = 6;
    ALLOCATOR_PROPERTIES want{kSamples, 8, 1, 0}, got{};
    ASSERT_EQ(allocator->SetProperties(&want, &got), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    {
        IMediaSample* fresh[kSamples] = {};
        for (auto& s : fresh) {
            // Holding all six at once makes sure that each buffer is reached, so each one starts
            // with the mark 0 that the takers expect.
            ASSERT_EQ(allocator->GetBuffer(&s, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
            BYTE* p = nullptr;
            s->GetPointer(&p);
            p[0] = 0;
        }
        for (auto* s : fresh) s->Release();
    }
    std::atomic<int> errors{0};
    // Each taker hands its samples to a returner through a little queue of
    // its own, so samples cross threads as they do between a splitter and
    // its queue's worker.
    struct Lane {
        std::mutex lock;
        std::vector<IMediaSample*> samples;
        // Set under the lock after the taker's last push, so a returner that sees it knows that
        // nothing more will be added.
        bool done = false;
    };
    Lane lanes[2];
    std::vector<std::thread> threads;
    for (Lane& lane : lanes) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                IMediaSample* s = nullptr;
                // Six buffers serve two takers, so this often waits for a returner; that is where
                // handing over between threads is put to the test.
                if (allocator->GetBuffer(&s, nullptr, nullptr, 0) != S_OK) {
                    ++errors;
                    // Leaving the loop still reaches the code that sets done, so the returner ends
                    // as well.
                    break;
                }
                BYTE* p = nullptr;
                s->GetPointer(&p);
                // A sample in two hands would find the other's mark.
                if (p[0] != 0) ++errors;
                // Marked before the push, because from then on the sample belongs to the returner
                // and the taker must not touch it.
                p[0] = 1;
                std::lock_guard<std::mutex> guard(lane.lock);
                lane.samples.push_back(s);
            }
            std::lock_guard<std::mutex> guard(lane.lock);
            lane.done = true;
        });
        threads.emplace_back([&] {
            for (;;) {
                std::vector<IMediaSample*> taken;
                bool done;
                {
                    std::lock_guard<std::mutex> guard(lane.lock);
                    // The whole list is taken in one step and the samples are released outside the
                    // lock, so the taker can go on pushing meanwhile.
                    taken.swap(lane.samples);
                    done = lane.done;
                }
                for (IMediaSample* s : taken) {
                    BYTE* p = nullptr;
                    s->GetPointer(&p);
                    // Cleared before Release: afterwards another taker may already hold the
                    // buffer, and a late write would wipe out its mark.
                    p[0] = 0;
                    s->Release();
                }
                // Both values come from one visit under the lock, so done with an empty list means
                // that nothing is left. Done with samples in hand goes round once more.
                if (done && taken.empty()) return;
                if (taken.empty()) std::this_thread::yield();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(errors.load(), 0);
    IMediaSample* all[kSamples] = {};
    // All six must be home without waiting, and the request for a seventh must fail; a lost sample
    // or one returned twice would upset one of the two.
    for (auto& s : all) ASSERT_EQ(allocator->GetBuffer(&s, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    IMediaSample* extra = nullptr;
    EXPECT_EQ(allocator->GetBuffer(&extra, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    for (auto* s : all) s->Release();
    allocator->Decommit();
    allocator->Release();
}

// A sample out across a decommit keeps the properties fixed until it is
// back; then a new commit hands out exactly the new count.
TEST(MemAllocator, SamplesOutAcrossADecommitHoldThePropertiesUntilBack)
{
    IMemAllocator* allocator = nullptr;
    ASSERT_EQ(CMemAllocator::Create(&allocator), S_OK);
    ALLOCATOR_PROPERTIES want{2, 8, 1, 0}, got{};
    ASSERT_EQ(allocator->SetProperties(&want, &got), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample* out = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&out, nullptr, nullptr, 0), S_OK);
    // Decommitting succeeds with a sample still out, but the allocator cannot change its buffers
    // until that one returns.
    ASSERT_EQ(allocator->Decommit(), S_OK);
    ALLOCATOR_PROPERTIES three{3, 8, 1, 0};
    EXPECT_EQ(allocator->SetProperties(&three, &got), VFW_E_BUFFERS_OUTSTANDING);
    out->Release();
    ASSERT_EQ(allocator->SetProperties(&three, &got), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    // Room for one more than the new count: three requests succeed and the fourth times out, so
    // neither the old count of two nor a sum of both is in force.
    IMediaSample* samples[4] = {};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(allocator->GetBuffer(&samples[i], nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    EXPECT_EQ(allocator->GetBuffer(&samples[3], nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    for (int i = 0; i < 3; ++i) samples[i]->Release();
    allocator->Decommit();
    allocator->Release();
}

// A run of samples taken at one visit: the first waits, the rest are only
// those at home (the stack of returns included), and every one counts as
// out until it is back, across a decommit too.
TEST(MemAllocator, GetBuffersTakesWhatIsHomeAndCountsEachAsOut)
{
    IMemAllocator* allocator = nullptr;
    ASSERT_EQ(CMemAllocator::Create(&allocator), S_OK);
    // GetBuffers belongs to the base class and not to IMemAllocator, so the test needs the
    // concrete type.
    auto* base = dynamic_cast<CBaseAllocator*>(allocator);
    ASSERT_NE(base, nullptr);
    ALLOCATOR_PROPERTIES want{4, 8, 1, 0}, got{};
    ASSERT_EQ(allocator->SetProperties(&want, &got), S_OK);
    IMediaSample* run[8] = {};
    // Starts at -1 so that the zero written on failure can be told from a value left alone.
    LONG taken = -1;
    EXPECT_EQ(base->GetBuffers(run, 8, &taken), VFW_E_NOT_COMMITTED);
    EXPECT_EQ(taken, 0);
    ASSERT_EQ(allocator->Commit(), S_OK);
    ASSERT_EQ(base->GetBuffers(run, 3, &taken), S_OK);
    ASSERT_EQ(taken, 3);
    run[0]->Release();
    run[1]->Release();
    // One left in the reserve, two on the stack of returns: all three come.
    IMediaSample* more[8] = {};
    // Eight are asked for, but one never left and two came back, so three are handed out and the
    // call does not wait for the rest.
    ASSERT_EQ(base->GetBuffers(more, 8, &taken), S_OK);
    ASSERT_EQ(taken, 3);
    // The three new ones and run[2], which is still out, must be four different samples; a set
    // would shrink if one had been given out twice.
    std::set<IMediaSample*> distinct(more, more + 3);
    distinct.insert(run[2]);
    EXPECT_EQ(distinct.size(), 4u);
    // None at home: the first waits for a return.
    std::atomic<LONG> waited{-1};
    std::thread waiter([&] {
        // Asks for two, but only more[0] comes back, so one is delivered: the call waits for the
        // first sample and not for a full run.
        IMediaSample* one[2] = {};
        LONG n = 0;
        if (base->GetBuffers(one, 2, &n) == S_OK) {
            waited = n;
            for (LONG i = 0; i < n; ++i) one[i]->Release();
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Still -1 after the pause, so the waiter has not been given a sample while none was home.
    EXPECT_EQ(waited.load(), -1);
    more[0]->Release();
    waiter.join();
    EXPECT_EQ(waited.load(), 1);
    // The waiter has returned its sample, so three are out now: more[1], more[2] and run[2]. The
    // new properties are refused until the last of them is back.
    ASSERT_EQ(allocator->Decommit(), S_OK);
    ALLOCATOR_PROPERTIES two{2, 8, 1, 0};
    EXPECT_EQ(allocator->SetProperties(&two, &got), VFW_E_BUFFERS_OUTSTANDING);
    more[1]->Release();
    more[2]->Release();
    EXPECT_EQ(allocator->SetProperties(&two, &got), VFW_E_BUFFERS_OUTSTANDING);
    run[2]->Release();
    EXPECT_EQ(allocator->SetProperties(&two, &got), S_OK);
    allocator->Release();
}

TEST(MediaSample, PropertiesAreClearedWhenTheSampleComesBack)
{
    IMemAllocator* allocator = nullptr;
    CMemAllocator::Create(&allocator);
    // With a single buffer the second GetBuffer must hand out the same sample again, so anything
    // left over from the first use would show.
    ALLOCATOR_PROPERTIES want{1, 64, 1, 0}, got{};
    allocator->SetProperties(&want, &got);
    allocator->Commit();
    IMediaSample* s = nullptr;
    allocator->GetBuffer(&s, nullptr, nullptr, 0);
    REFERENCE_TIME start = 5, stop = 9;
    s->SetTime(&start, &stop);
    s->SetSyncPoint(TRUE);
    s->SetDiscontinuity(TRUE);
    s->SetActualDataLength(10);
    // One byte more than the 64 of the buffer is refused.
    EXPECT_EQ(s->SetActualDataLength(65), VFW_E_BUFFER_OVERFLOW);
    CMediaType audio(&MEDIATYPE_Audio);
    EXPECT_EQ(s->SetMediaType(&audio), S_OK);
    s->Release();
    allocator->GetBuffer(&s, nullptr, nullptr, 0);
    REFERENCE_TIME a, b;
    EXPECT_EQ(s->GetTime(&a, &b), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(s->IsDiscontinuity(), S_FALSE);
    AM_MEDIA_TYPE* mt = nullptr;
    EXPECT_EQ(s->GetMediaType(&mt), S_FALSE);
    s->SetTime(&start, nullptr);
    EXPECT_EQ(s->GetTime(&a, &b), VFW_S_NO_STOP_TIME);
    // With no stop time set, GetTime reports the start plus one, here 6, and says so through its
    // success code.
    EXPECT_EQ(b, start + 1);
    s->Release();
    allocator->Decommit();
    allocator->Release();
}

TEST(InputPin, ATypeChangeThePinRefusesEndsTheStream)
{
    QueueRig rig;
    // The sink now takes video only, so the audio type attached to the sample below is a change it
    // must refuse.
    rig.counting->AcceptMajorType(&MEDIATYPE_Video);
    IMemInputPin* input = nullptr;
    ASSERT_EQ(rig.input->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input)), S_OK);
    IMediaSample* s = rig.Sample(0);
    CMediaType audio(&MEDIATYPE_Audio);
    s->SetMediaType(&audio);
    EXPECT_EQ(input->Receive(s), VFW_E_INVALIDMEDIATYPE);
    s->Release();
    EXPECT_EQ(rig.Counters().samples, 0);
    // The pin now refuses until a flush clears the error.
    s = rig.Sample(1);
    // This sample carries no type of its own, so the refusal comes from the error the pin
    // remembers and not from the sample.
    EXPECT_EQ(input->Receive(s), VFW_E_RUNTIME_ERROR);
    s->Release();
    input->Release();
}

} // namespace
