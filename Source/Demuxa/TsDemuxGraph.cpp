#include "TsDemuxGraph.h"

#include "SplitterFilter.h"

#include "MediaGraph/FilterGraph.h"
#include "MediaGraph/AsyncReader.h"
#include "MediaGraph/TestFilters.h"

#include "Base/Utf8.h"
#include "Com/Com.h"

namespace {

template <class T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref()
    {
        if (p) p->Release();
    }
    T** operator&() { return &p; }
    T* operator->() const { return p; }
    operator T*() const { return p; }
};

CMediaType TransportType()
{
    CMediaType mt;
    mt.InitMediaType();
    mt.SetType(&MEDIATYPE_Stream);
    mt.SetSubtype(&MEDIASUBTYPE_MPEG2_TRANSPORT);
    mt.SetFormatType(&FORMAT_None);
    return mt;
}

HRESULT Sink(const std::string& file, IBaseFilter** out)
{
    HRESULT hr = CreateCountingSink(out);
    if (FAILED(hr)) return hr;
    Ref<IFileSinkFilter> sink;
    (*out)->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink.p));
    const std::u16string wide = Discaro::Text::Utf8ToUtf16(file);
    return sink->SetFileName(wide.c_str(), nullptr);
}

void Count(IBaseFilter* sink, LONGLONG& bytes, LONGLONG& samples, REFERENCE_TIME& first, LONGLONG& discontinuities,
           LONG& segments)
{
    Ref<ICountingSink> counting;
    if (FAILED(sink->QueryInterface(IID_ICountingSink, reinterpret_cast<void**>(&counting.p)))) return;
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
    Ref<IGraphBuilder> graph;
    r.hr = CreateFilterGraph(nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph.p));
    if (FAILED(r.hr)) return r;
    Ref<IBaseFilter> source, videoSink, audioSink;
    const CMediaType transport = TransportType();
    if (options.push) {
        PushSourceConfig config;
        config.mediaType = transport;
        config.file = input;
        config.frameBytes = options.pushBytes;
        config.buffers = 8;
        config.keepShortLastFrame = true;
        config.discontinuities = options.discontinuities;
        r.hr = CreatePushSource(config, &source);
    } else {
        r.hr = CreateFileSourceAsync(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&source.p));
        if (SUCCEEDED(r.hr)) {
            Ref<IFileSourceFilter> load;
            source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&load.p));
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
    Ref<IBaseFilter> splitter;
    r.hr = object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&splitter.p));
    if (FAILED(r.hr)) return r;
    {
        Ref<IMPEG2SplitterSettings> settings;
        splitter->QueryInterface(IID_IMPEG2SplitterSettings, reinterpret_cast<void**>(&settings.p));
        settings->SetNotifyFlags(options.notifyFlags);
    }
    graph->AddFilter(source, u"Source");
    graph->AddFilter(splitter, u"Splitter");
    {
        Ref<IPin> out, in;
        source->FindPin(u"Output", &out);
        if (!out) {
            // The File Source names its pin by number.
            Ref<IEnumPins> e;
            source->EnumPins(&e);
            ULONG got = 0;
            e->Next(1, &out.p, &got);
        }
        splitter->FindPin(u"Input", &in);
        if (!out || !in) {
            r.hr = VFW_E_NOT_FOUND;
            return r;
        }
        r.hr = graph->ConnectDirect(out, in, nullptr);
        if (FAILED(r.hr)) return r;
    }
    r.hr = Sink(videoFile, &videoSink);
    if (SUCCEEDED(r.hr)) r.hr = Sink(audioFile, &audioSink);
    if (FAILED(r.hr)) return r;
    graph->AddFilter(videoSink, u"Video Sink");
    graph->AddFilter(audioSink, u"Audio Sink");
    {
        Ref<IEnumPins> e;
        splitter->EnumPins(&e);
        IPin* pin = nullptr;
        ULONG got = 0;
        while (e->Next(1, &pin, &got) == S_OK && got == 1) {
            PIN_INFO info{};
            pin->QueryPinInfo(&info);
            if (info.pFilter) info.pFilter->Release();
            const std::u16string name(info.achName);
            IBaseFilter* target = name == u"Video" ? videoSink.p : name == u"Audio" ? audioSink.p : nullptr;
            if (info.dir == PINDIR_OUTPUT && target) {
                Ref<IPin> in;
                target->FindPin(u"Input", &in);
                if (in) graph->ConnectDirect(pin, in, nullptr);
            }
            pin->Release();
        }
    }
    {
        // Without a connected output nothing would ever complete.
        Ref<IPin> videoIn, audioIn, peer1, peer2;
        videoSink->FindPin(u"Input", &videoIn);
        audioSink->FindPin(u"Input", &audioIn);
        const bool video = videoIn && SUCCEEDED(videoIn->ConnectedTo(&peer1));
        const bool audio = audioIn && SUCCEEDED(audioIn->ConnectedTo(&peer2));
        if (!video && !audio) {
            r.hr = VFW_E_NOT_FOUND;
            return r;
        }
    }
    Ref<IMediaControl> control;
    Ref<IMediaEvent> events;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control.p));
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events.p));
    r.hr = control->Run();
    if (FAILED(r.hr)) return r;
    for (;;) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        const HRESULT got = events->GetEvent(&code, &p1, &p2, static_cast<LONG>(options.timeoutMs));
        if (FAILED(got)) {
            r.hr = E_ABORT;
            break;
        }
        r.events.push_back({code, p1, p2});
        events->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) {
            r.code = code;
            break;
        }
    }
    control->Stop();
    Count(videoSink, r.videoBytes, r.videoSamples, r.videoFirstStart, r.videoDiscontinuities, r.videoNewSegments);
    Count(audioSink, r.audioBytes, r.audioSamples, r.audioFirstStart, r.audioDiscontinuities, r.audioNewSegments);
    return r;
}
