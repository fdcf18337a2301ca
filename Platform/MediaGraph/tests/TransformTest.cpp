// Transforms: an in-place filter passes the upstream's buffers through
// without a copy, and quality messages from downstream reach AlterQuality.
#include "MediaGraph/FilterGraph.h"
#include "MediaGraph/TestFilters.h"
#include "MediaGraph/TransInPlace.h"

#include "Base/testing/TempDir.h"
#include "Base/Utf8.h"
#include "Com/Com.h"

#include <gtest/gtest.h>

namespace {

// Builds a small graph of a push source, a byte-inverting in-place filter and a sink that writes a
// file, and checks what comes out of it. Chain creates the filters and adds them to the graph; a
// test then makes the connections it needs, source side first, because the filter's output has no
// type until its input is connected. The first test runs the graph and compares the dumped bytes,
// while the quality test calls the output pin directly and never runs the graph.
constexpr CLSID kInvert = Discaro::Com::MakeGuid("CF79D8CA-84C0-4B64-83D3-29EECE264B68");

// Inverts every byte where it lies; keeps what quality messages it gets.
class Invert final : public CTransInPlaceFilter {
public:
    Invert() : CTransInPlaceFilter("Invert", nullptr, kInvert) { }
    // An answer other than S_OK refuses the type, so the pin connects for video only.
    HRESULT CheckInputType(const CMediaType* mt) override { return mt->majortype == MEDIATYPE_Video ? S_OK : S_FALSE; }
    HRESULT Transform(IMediaSample* sample) override
    {
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        // The complement is computed as an int, and the cast brings it back to one byte: 0x02
        // becomes 0xFD.
        for (LONG i = 0; i < sample->GetActualDataLength(); ++i) p[i] = static_cast<BYTE>(~p[i]);
        ++transformed;
        return S_OK;
    }
    HRESULT AlterQuality(Quality q) override
    {
        // Stored before the answer is chosen, so a test can see that a declined message was still
        // offered here. S_FALSE leaves the message to go on upstream.
        lastProportion = q.Proportion;
        return handleQuality ? S_OK : S_FALSE;
    }
    // Atomic because samples may arrive on another thread than the one the test reads the count
    // from.
    std::atomic<int> transformed{0};
    LONG lastProportion = 0;
    bool handleQuality = true;
};

struct Chain {
    IGraphBuilder* graph = nullptr;
    IBaseFilter* source = nullptr;
    Invert* invert = nullptr;
    IBaseFilter* sink = nullptr;

    Chain(LONGLONG frames, const std::string& dump)
    {
        CreateFilterGraph(nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
        PushSourceConfig config;
        config.mediaType.SetType(&MEDIATYPE_Video);
        config.mediaType.SetSubtype(&MEDIASUBTYPE_dvsd);
        config.mediaType.SetFormatType(&FORMAT_None);
        config.frameBytes = 100;
        config.frameCount = frames;
        CreatePushSource(config, &source);
        invert = new Invert;
        // The chain keeps its own reference, so the tests can read the filter's fields directly
        // for as long as the chain lives. The destructor gives it back with the matching
        // NonDelegatingRelease.
        invert->NonDelegatingAddRef();
        CreateCountingSink(&sink);
        IFileSinkFilter* file = nullptr;
        sink->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&file));
        const std::u16string wide = Discaro::Text::Utf8ToUtf16(dump);
        file->SetFileName(wide.c_str(), nullptr);
        file->Release();
        graph->AddFilter(source, u"Source");
        graph->AddFilter(invert, u"Invert");
        graph->AddFilter(sink, u"Sink");
    }
    ~Chain()
    {
        // The graph goes first, while the references held here still keep its filters alive.
        graph->Release();
        source->Release();
        invert->NonDelegatingRelease();
        sink->Release();
    }
    HRESULT Connect(IBaseFilter* from, const char16_t* out, IBaseFilter* to, const char16_t* in)
    {
        IPin* o = nullptr;
        IPin* i = nullptr;
        from->FindPin(out, &o);
        to->FindPin(in, &i);
        // A pin that was not found gives E_FAIL instead of a null pin passed to the graph. The
        // null type leaves the choice to the two pins.
        HRESULT hr = o && i ? graph->ConnectDirect(o, i, nullptr) : E_FAIL;
        if (o) o->Release();
        if (i) i->Release();
        return hr;
    }
};

TEST(TransInPlace, SamplesPassThroughOneAllocatorAndAreChangedInPlace)
{
    // Declared before the chain and so destroyed after it, when the chain has released the sink
    // that writes into this directory.
    TestSupport::TempDir dir;
    Chain chain(20, dir / "out.bin");
    ASSERT_EQ(chain.Connect(chain.source, u"Output", chain.invert, u"Input"), S_OK);
    ASSERT_EQ(chain.Connect(chain.invert, u"Output", chain.sink, u"Input"), S_OK);
    // One allocator on both sides is what lets the filter hand on the very buffer it received.
    EXPECT_FALSE(chain.invert->UsingDifferentAllocators());
    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    chain.graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    chain.graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(events->WaitForCompletion(10000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    control->Stop();
    control->Release();
    events->Release();
    EXPECT_EQ(chain.invert->transformed.load(), 20);
    const std::string out = TestSupport::ReadFile(dir / "out.bin");
    ASSERT_EQ(out.size(), 2000u);
    // Frame n is expected to carry the byte n before inversion, 100 bytes a frame: offset 250 lies
    // in frame 2 and must read 0xFD.
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(static_cast<BYTE>(out[i]), static_cast<BYTE>(~(i / 100))) << i;
}

TEST(TransInPlace, OutputTakesOnlyTheInputsType)
{
    TestSupport::TempDir dir;
    Chain chain(1, dir / "out.bin");
    IPin* out = nullptr;
    chain.invert->FindPin(u"Out", &out);
    ASSERT_TRUE(out);
    IPin* sinkIn = nullptr;
    chain.sink->FindPin(u"Input", &sinkIn);
    // Without an input the output has no type to offer.
    EXPECT_TRUE(FAILED(chain.graph->ConnectDirect(out, sinkIn, nullptr)));
    sinkIn->Release();
    out->Release();
}

TEST(TransformFilter, QualityGoesToAlterQualityThenUpstream)
{
    TestSupport::TempDir dir;
    Chain chain(1, dir / "out.bin");
    ASSERT_EQ(chain.Connect(chain.source, u"Output", chain.invert, u"Input"), S_OK);
    ASSERT_EQ(chain.Connect(chain.invert, u"Output", chain.sink, u"Input"), S_OK);
    IPin* out = nullptr;
    chain.invert->FindPin(u"Output", &out);
    IQualityControl* qc = nullptr;
    ASSERT_EQ(out->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&qc)), S_OK);
    Quality q{Famine, 800, 0, 0};
    EXPECT_EQ(qc->Notify(chain.sink, q), S_OK);
    EXPECT_EQ(chain.invert->lastProportion, 800);
    // Declined here: it goes upstream, where the source does not take it.
    chain.invert->handleQuality = false;
    q.Proportion = 500;
    EXPECT_EQ(qc->Notify(chain.sink, q), E_NOTIMPL);
    // The new proportion arrived although the filter declined it, which shows AlterQuality is
    // asked before the message goes upstream.
    EXPECT_EQ(chain.invert->lastProportion, 500);
    qc->Release();
    out->Release();
}

} // namespace
