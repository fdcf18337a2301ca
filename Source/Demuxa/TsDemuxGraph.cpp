/*
 * Builds a filter graph with a source, the TS splitter and two counting sinks, runs it until an
 * ending event or a failed wait, and gathers the events and the sinks' counters into one result.
 * The source is connected to the splitter before the sinks are attached, because the splitter's
 * output pins are looked up only after that connection. A failure before the graph runs returns
 * early, with the counters still at their defaults.
 */
#include "TsDemuxGraph.h"

#include "SplitterFilter.h"

#include "MediaGraph/FilterGraph.h"
#include "MediaGraph/AsyncReader.h"
#include "MediaGraph/TestFilters.h"

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "Com/Object.h"

namespace {

using Discaro::Com::Ptr;

CMediaType TransportType()
{
    CMediaType mt;
    mt.InitMediaType();
    mt.SetType(&MEDIATYPE_Stream);
    mt.SetSubtype(&MEDIASUBTYPE_MPEG2_TRANSPORT);
    mt.SetFormatType(&FORMAT_None);
    return mt;
}

// The caller owns the filter in out, which stays set even when naming the file fails.
HRESULT Sink(const std::string& file, IBaseFilter** out)
{
    HRESULT hr = CreateCountingSink(out);
    if (FAILED(hr)) return hr;
    Ptr<IFileSinkFilter> sink;
    (*out)->QueryInterface(IID_IFileSinkFilter, sink.OutVoid());
    const std::u16string wide = Discaro::Text::Utf8ToUtf16(file);
    return sink->SetFileName(wide.c_str(), nullptr);
}

// A sink without ICountingSink leaves the outputs untouched, so the defaults of TsDemuxResult,
// such as a first start of -1, survive.
void Count(IBaseFilter* sink, LONGLONG& bytes, LONGLONG& samples, REFERENCE_TIME& first, LONGLONG& discontinuities,
           LONG& segments)
{
    Ptr<ICountingSink> counting;
    if (FAILED(sink->QueryInterface(IID_ICountingSink, counting.OutVoid()))) return;
    SinkCounters c;
    counting->GetCounters(&c);
    bytes = c.bytes;
    samples = c.samples;
    first = c.firstStart;
    discontinuities = c.discontinuities;
    segments = c.newSegments;
}

} // namespace

TsDemuxResult RunTsDemux(const std::string& input, const std::string& videoFile, const std::string& audioFile,
                         const TsDemuxOptions& options)
{
    TsDemuxResult r;
    Ptr<IGraphBuilder> graph;
    r.hr = CreateFilterGraph(nullptr, IID_IGraphBuilder, graph.OutVoid());
    if (FAILED(r.hr)) return r;
    Ptr<IBaseFilter> source, videoSink, audioSink;
    const CMediaType transport = TransportType();
    if (options.push) {
        PushSourceConfig config;
        config.mediaType = transport;
        config.file = input;
        config.frameBytes = options.pushBytes;
        config.buffers = 8;
        // The file length need not be a multiple of pushBytes: 100,000 bytes in samples of 65,536
        // leave a tail of 34,464.
        config.keepShortLastFrame = true;
        config.discontinuities = options.discontinuities;
        r.hr = CreatePushSource(config, source.Out());
    } else {
        r.hr = CreateFileSourceAsync(nullptr, IID_IBaseFilter, source.OutVoid());
        if (SUCCEEDED(r.hr)) {
            Ptr<IFileSourceFilter> load;
            source->QueryInterface(IID_IFileSourceFilter, load.OutVoid());
            const std::u16string path = Discaro::Text::Utf8ToUtf16(input);
            r.hr = load->Load(path.c_str(), &transport);
        }
    }
    if (FAILED(r.hr)) return r;
    HRESULT hr = S_OK;
    CUnknown* object = CMPEG2TSSplitterFilter::CreateInstance(nullptr, &hr);
    if (!object) {
        r.hr = E_OUTOFMEMORY;
        return r;
    }
    Ptr<IBaseFilter> splitter;
    // A new CUnknown starts with no references; this query takes the first one, and the smart
    // pointer then owns the filter.
    r.hr = object->NonDelegatingQueryInterface(IID_IBaseFilter, splitter.OutVoid());
    if (FAILED(r.hr)) return r;
    {
        Ptr<IMPEG2SplitterSettings> settings;
        splitter->QueryInterface(IID_IMPEG2SplitterSettings, settings.OutVoid());
        // Set before the pins connect, so that parsing done during the connection already follows
        // these flags.
        settings->SetNotifyFlags(options.notifyFlags);
    }
    graph->AddFilter(source.Get(), u"Source");
    graph->AddFilter(splitter.Get(), u"Splitter");
    {
        Ptr<IPin> out, in;
        source->FindPin(u"Output", out.Out());
        if (!out) {
            // The File Source names its pin by number.
            Ptr<IEnumPins> e;
            source->EnumPins(e.Out());
            ULONG got = 0;
            e->Next(1, out.Out(), &got);
        }
        splitter->FindPin(u"Input", in.Out());
        if (!out || !in) {
            r.hr = VFW_E_NOT_FOUND;
            return r;
        }
        // ConnectDirect puts no other filter in between, so the splitter gets the source's own
        // samples.
        r.hr = graph->ConnectDirect(out.Get(), in.Get(), nullptr);
        if (FAILED(r.hr)) return r;
    }
    r.hr = Sink(videoFile, videoSink.Out());
    if (SUCCEEDED(r.hr)) r.hr = Sink(audioFile, audioSink.Out());
    if (FAILED(r.hr)) return r;
    graph->AddFilter(videoSink.Get(), u"Video Sink");
    graph->AddFilter(audioSink.Get(), u"Audio Sink");
    {
        Ptr<IEnumPins> e;
        splitter->EnumPins(e.Out());
        Ptr<IPin> pin;
        ULONG got = 0;
        while (e->Next(1, pin.Out(), &got) == S_OK && got == 1) {
            PIN_INFO info{};
            pin->QueryPinInfo(&info);
            // QueryPinInfo adds a reference to the filter it returns, which the caller must
            // release.
            if (info.pFilter) info.pFilter->Release();
            const std::u16string name(info.achName);
            IBaseFilter* target = name == u"Video" ? videoSink.Get() : name == u"Audio" ? audioSink.Get() : nullptr;
            if (info.dir == PINDIR_OUTPUT && target) {
                Ptr<IPin> in;
                target->FindPin(u"Input", in.Out());
                // The result is not needed here: one connected stream is enough, and the check
                // below asks the sinks what was really connected.
                if (in) graph->ConnectDirect(pin.Get(), in.Get(), nullptr);
            }
        }
    }
    {
        // Without a connected output nothing would ever complete.
        Ptr<IPin> videoIn, audioIn, peer1, peer2;
        videoSink->FindPin(u"Input", videoIn.Out());
        audioSink->FindPin(u"Input", audioIn.Out());
        const bool video = videoIn && SUCCEEDED(videoIn->ConnectedTo(peer1.Out()));
        const bool audio = audioIn && SUCCEEDED(audioIn->ConnectedTo(peer2.Out()));
        if (!video && !audio) {
            r.hr = VFW_E_NOT_FOUND;
            return r;
        }
    }
    Ptr<IMediaControl> control;
    Ptr<IMediaEvent> events;
    graph->QueryInterface(IID_IMediaControl, control.OutVoid());
    graph->QueryInterface(IID_IMediaEvent, events.OutVoid());
    r.hr = control->Run();
    if (FAILED(r.hr)) return r;
    for (;;) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // The timeout covers each wait, not the whole run: at 5,000 ms, a graph that reports
        // something every 4 seconds never times out. INFINITE becomes -1 in the cast and still
        // means no limit.
        const HRESULT got = events->GetEvent(&code, &p1, &p2, static_cast<LONG>(options.timeoutMs));
        if (FAILED(got)) {
            r.hr = E_ABORT;
            break;
        }
        // Only the raw values are kept. FreeEventParams may release what they refer to, so a
        // caller must not follow a pointer or string among them.
        r.events.push_back({code, p1, p2});
        events->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) {
            // An EC_ERRORABORT leaves hr a success code, so callers must look at both hr and code.
            // After a failed wait, code stays 0.
            r.code = code;
            break;
        }
    }
    // Stopping first ends the streaming, so the counters are final when read. A timed-out run
    // comes through here too and reports what had arrived by then.
    control->Stop();
    Count(videoSink.Get(), r.videoBytes, r.videoSamples, r.videoFirstStart, r.videoDiscontinuities, r.videoNewSegments);
    Count(audioSink.Get(), r.audioBytes, r.audioSamples, r.audioFirstStart, r.audioDiscontinuities, r.audioNewSegments);
    return r;
}
