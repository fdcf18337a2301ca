/*
 * Splits a media file into one output file per stream by building a filter graph, running it and
 * reading the sinks' counters. DumpMedia picks source and splitter by the file's extension,
 * connects them, then gives each splitter output a sink of its own, with a decoder between where
 * audio is not PCM. Connections are made before the graph runs, and counters are read after it
 * stops. A failure of the whole run is returned in the result's hr, while a stream that cannot be
 * connected is left out of the list of pins.
 */
#include "MediaDump.h"

#include "FilterGraph.h"
#include "SystemFilters.h"
#include "TestFilters.h"

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "Com/Object.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>

namespace {

using Discaro::Com::Ptr;

// Which splitter reads which extension.
struct ExtensionRow {
    const char* extension;
    const CLSID* splitter; // null: by the File Source's subtype
};

// Keys are in lower case with their dot, as Extension returns them. Raw .dv is missing because
// DumpMedia handles it before looking here.
const ExtensionRow kExtensions[] = {
    {".avi", &CLSID_AviSplitter},
    {".wav", &CLSID_WAVEParser},
    {".mp3", &CLSID_MPEG1Splitter},
    {".mp2", &CLSID_MPEG1Splitter},
    {".m1v", &CLSID_MPEG1Splitter},
    {".m2v", &CLSID_MPEG2Splitter},
    {".vob", &CLSID_MPEG2Splitter},
    {".m2p", &CLSID_MPEG2Splitter},
    {".mpg", nullptr},
    {".mpeg", nullptr},
};

std::string Lower(std::string s)
{
    // The unsigned char matters: std::tolower is undefined for negative values, which a plain char
    // can hold for bytes outside ASCII.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string Extension(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "/a.b/clip" has no extension, while
    // "/in/Clip.AVI" gives ".avi".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return Lower(path.substr(dot));
}

// The pin comes back with a reference that the caller must take over, which is why callers store
// it straight into a Ptr. Null means that no pin matched.
IPin* FirstPin(IBaseFilter* filter, PIN_DIRECTION want, bool unconnected)
{
    Ptr<IEnumPins> e;
    if (FAILED(filter->EnumPins(e.Out()))) return nullptr;
    Ptr<IPin> pin;
    ULONG got = 0;
    while (e->Next(1, pin.Out(), &got) == S_OK && got == 1) {
        PIN_DIRECTION dir;
        pin->QueryDirection(&dir);
        Ptr<IPin> peer;
        const bool connected = SUCCEEDED(pin->ConnectedTo(peer.Out())) && peer;
        if (dir == want && (!unconnected || !connected)) return pin.Detach();
    }
    return nullptr;
}

// The leading index keeps two streams of the same kind apart, as in "0-video.m2v", "1-audio.pcm"
// and "2-audio.pcm". Callers pass the type that reaches the sink, not the compressed one.
std::string FileNameFor(int index, const CMediaType& mt)
{
    std::string kind = "data", ext = ".bin";
    if (mt.majortype == MEDIATYPE_Video) {
        kind = "video";
        if (mt.subtype == MEDIASUBTYPE_dvsd)
            ext = ".dv";
        else if (mt.subtype == MEDIASUBTYPE_MPEG2_VIDEO)
            ext = ".m2v";
        else if (mt.subtype == MEDIASUBTYPE_MPEG1Payload || mt.subtype == MEDIASUBTYPE_MPEG1Video)
            ext = ".m1v";
    } else if (mt.majortype == MEDIATYPE_Audio) {
        kind = "audio";
        ext = ".pcm";
    }
    return std::to_string(index) + "-" + kind + ext;
}

// Uses the first free pin on each side, so the order in which a filter lists its pins decides what
// gets connected. The null type leaves the choice of format to the pins.
HRESULT ConnectPins(IGraphBuilder* graph, IBaseFilter* from, IBaseFilter* to)
{
    Ptr<IPin> out, in;
    *out.Out() = FirstPin(from, PINDIR_OUTPUT, true);
    *in.Out() = FirstPin(to, PINDIR_INPUT, true);
    if (!out || !in) return VFW_E_NOT_FOUND;
    return graph->ConnectDirect(out.Get(), in.Get(), nullptr);
}

} // namespace

DumpResult DumpMedia(const std::string& input, const std::string& outputFolder, DWORD timeoutMs)
{
    DumpResult result;
    Ptr<IGraphBuilder> graph;
    result.hr = CreateFilterGraph(nullptr, IID_IGraphBuilder, graph.OutVoid());
    if (FAILED(result.hr)) return result;
    const std::string ext = Extension(input);
    Ptr<IBaseFilter> source, splitter;
    if (ext == ".dv") {
        // Raw DV comes in as a camcorder would give it: the push source.
        std::ifstream file(input, std::ios::binary);
        std::vector<BYTE> first(144000);
        file.read(reinterpret_cast<char*>(first.data()), static_cast<std::streamsize>(first.size()));
        PushSourceConfig config;
        // Only the bytes really read are passed on, so a short or unreadable file is judged by its
        // true length and not by the zeros that fill the buffer.
        result.hr = MakeDvMediaType(first.data(), static_cast<std::size_t>(file.gcount()), true, &config.mediaType);
        if (FAILED(result.hr)) return result;
        config.file = input;
        // In units of 100 ns: 400000 is 40 ms, or 25 frames a second, and 333667 is 1001/30000 s
        // rounded, or about 29.97 frames a second.
        config.frameDuration = config.mediaType.lSampleSize == 144000 ? 400000 : 333667;
        result.hr = CreatePushSource(config, source.Out());
        if (SUCCEEDED(result.hr)) result.hr = CreateSystemFilter(CLSID_DVSplitter, splitter.Out());
    } else {
        result.hr = CreateSystemFilter(CLSID_AsyncReader, source.Out());
        if (FAILED(result.hr)) return result;
        Ptr<IFileSourceFilter> load;
        source->QueryInterface(IID_IFileSourceFilter, load.OutVoid());
        const std::u16string path = Discaro::Text::Utf8ToUtf16(input);
        result.hr = load->Load(path.c_str(), nullptr);
        if (FAILED(result.hr)) return result;
        const CLSID* which = nullptr;
        bool known = false;
        for (const ExtensionRow& row : kExtensions)
            if (ext == row.extension) {
                which = row.splitter;
                known = true;
            }
        // A separate flag is needed because a null splitter is a valid table entry, meaning that
        // the source decides.
        if (!known) {
            result.hr = VFW_E_UNSUPPORTED_STREAM;
            return result;
        }
        if (!which) {
            AM_MEDIA_TYPE mt{};
            LPOLESTR name = nullptr;
            load->GetCurFile(&name, &mt);
            CoTaskMemFree(name);
            // The subtype is read from the source after Load. Whatever is not an MPEG-2 program
            // stream goes to the MPEG-1 splitter.
            which = mt.subtype == MEDIASUBTYPE_MPEG2_PROGRAM ? &CLSID_MPEG2Splitter : &CLSID_MPEG1Splitter;
            FreeMediaType(mt);
        }
        result.hr = CreateSystemFilter(*which, splitter.Out());
    }
    if (FAILED(result.hr)) return result;
    // Both filters join the graph before their pins are connected, since ConnectDirect works on
    // filters that are in it.
    graph->AddFilter(source.Get(), u"Source");
    graph->AddFilter(splitter.Get(), u"Splitter");
    result.hr = ConnectPins(graph.Get(), source.Get(), splitter.Get());
    if (FAILED(result.hr)) return result;

    // Interleaved DV (a type-1 AVI) goes on through the DV Splitter.
    {
        Ptr<IPin> first;
        *first.Out() = FirstPin(splitter.Get(), PINDIR_OUTPUT, true);
        AM_MEDIA_TYPE* mt = nullptr;
        Ptr<IEnumMediaTypes> types;
        ULONG got = 0;
        // Only the first type offered by the first free output is looked at. If there is none, the
        // splitter stays as it is.
        if (first && SUCCEEDED(first->EnumMediaTypes(types.Out())) && types->Next(1, &mt, &got) == S_OK) {
            const bool interleaved = mt->majortype == MEDIATYPE_Interleaved && mt->subtype == MEDIASUBTYPE_dvsd;
            DeleteMediaType(mt);
            if (interleaved) {
                IBaseFilter* dv = nullptr;
                result.hr = CreateSystemFilter(CLSID_DVSplitter, &dv);
                if (FAILED(result.hr)) return result;
                graph->AddFilter(dv, u"DV Splitter");
                // Must come before splitter is overwritten, as it is still the upstream side here.
                // From then on only the DV Splitter's outputs get sinks.
                result.hr = ConnectPins(graph.Get(), splitter.Get(), dv);
                // The DV Splitter stands in for the first splitter.
                *splitter.Out() = dv;
                if (FAILED(result.hr)) return result;
            }
        }
    }

    // Every splitter output to a sink, through a decoder where audio is compressed.
    std::vector<Ptr<IPin>> outputs;
    {
        Ptr<IEnumPins> e;
        splitter->EnumPins(e.Out());
        Ptr<IPin> pin;
        ULONG got = 0;
        // The pins are gathered first, so the loop that connects them walks a fixed list rather
        // than a live enumerator.
        while (e->Next(1, pin.Out(), &got) == S_OK && got == 1) {
            PIN_DIRECTION dir;
            pin->QueryDirection(&dir);
            if (dir == PINDIR_OUTPUT) outputs.push_back(std::move(pin));
        }
    }
    std::vector<Ptr<IBaseFilter>> sinks;
    int index = 0;
    for (const Ptr<IPin>& output : outputs) {
        IPin* out = output.Get();
        CMediaType mt;
        {
            Ptr<IEnumMediaTypes> types;
            AM_MEDIA_TYPE* first = nullptr;
            ULONG got = 0;
            if (SUCCEEDED(out->EnumMediaTypes(types.Out())) && types->Next(1, &first, &got) == S_OK) {
                mt = *first;
                DeleteMediaType(first);
            }
        }
        PIN_INFO info{};
        out->QueryPinInfo(&info);
        // QueryPinInfo returns the filter with a reference added, which would leak if it were not
        // dropped here.
        if (info.pFilter) info.pFilter->Release();
        DumpedPin dumped;
        dumped.pin = Discaro::Text::Utf16ToUtf8(info.achName, U'?');
        Ptr<IPin> feed = output;
        CMediaType sinkType = mt;
        if (mt.majortype == MEDIATYPE_Audio && mt.subtype != MEDIASUBTYPE_PCM) {
            Ptr<IBaseFilter> decoder;
            const CLSID& clsid = mt.subtype == MEDIASUBTYPE_MP3 ? CLSID_MP3Decoder : CLSID_MpegAudioDecoder;
            HRESULT hr = CreateSystemFilter(clsid, decoder.Out());
            if (SUCCEEDED(hr)) {
                graph->AddFilter(decoder.Get(), u"Decoder");
                Ptr<IPin> in;
                *in.Out() = FirstPin(decoder.Get(), PINDIR_INPUT, true);
                hr = graph->ConnectDirect(out, in.Get(), nullptr);
                if (SUCCEEDED(hr)) {
                    // The sink is now fed by the decoder's output. The output is looked up only
                    // after the decoder's input is connected. sinkType serves only to name the
                    // file.
                    feed = Ptr<IPin>(FirstPin(decoder.Get(), PINDIR_OUTPUT, true));
                    sinkType = CMediaType(&MEDIATYPE_Audio);
                    sinkType.SetSubtype(&MEDIASUBTYPE_PCM);
                }
            }
            if (FAILED(hr)) {
                // The index advances for a skipped stream too, so file numbers follow the
                // splitter's outputs: if stream 1 has no decoder, the files start with 0 and 2.
                ++index;
                continue; // an audio stream no decoder takes stays unconnected
            }
        }
        Ptr<IBaseFilter> sinkFilter;
        CreateCountingSink(sinkFilter.Out());
        IBaseFilter* sink = sinkFilter.Get();
        graph->AddFilter(sink, u"Sink");
        dumped.file = outputFolder + "/" + FileNameFor(index++, sinkType);
        Ptr<IFileSinkFilter> fileSink;
        sink->QueryInterface(IID_IFileSinkFilter, fileSink.OutVoid());
        const std::u16string path = Discaro::Text::Utf8ToUtf16(dumped.file);
        fileSink->SetFileName(path.c_str(), nullptr);
        Ptr<IPin> in;
        *in.Out() = FirstPin(sink, PINDIR_INPUT, true);
        HRESULT hr = graph->ConnectDirect(feed.Get(), in.Get(), nullptr);
        feed.Reset();
        if (FAILED(hr)) {
            graph->RemoveFilter(sink);
            continue;
        }
        // Sinks and result pins grow together, so that entry i of one belongs to entry i of the
        // other when the counters are read.
        sinks.push_back(std::move(sinkFilter));
        result.pins.push_back(dumped);
    }
    outputs.clear();

    Ptr<IMediaControl> control;
    Ptr<IMediaEvent> events;
    graph->QueryInterface(IID_IMediaControl, control.OutVoid());
    graph->QueryInterface(IID_IMediaEvent, events.OutVoid());
    // Nothing is run without a sink, and the result then lists no pins.
    if (sinks.empty()) {
        result.hr = VFW_E_CANNOT_RENDER;
    } else {
        result.hr = control->Run();
        if (SUCCEEDED(result.hr)) {
            HRESULT wait =
                events->WaitForCompletion(timeoutMs == INFINITE ? -1 : static_cast<LONG>(timeoutMs), &result.code);
            // A wait that fails, for instance by running out of time, becomes the result, but the
            // graph is still stopped and the counts so far are returned.
            if (FAILED(wait)) result.hr = wait;
        }
        // Called even if Run failed, since some filters may have started, and before the counters
        // are read so that they no longer change.
        control->Stop();
    }
    for (std::size_t i = 0; i < sinks.size(); ++i) {
        Ptr<ICountingSink> counting;
        sinks[i]->QueryInterface(IID_ICountingSink, counting.OutVoid());
        SinkCounters c;
        counting->GetCounters(&c);
        result.pins[i].samples = c.samples;
        result.pins[i].bytes = c.bytes;
    }
    sinks.clear();
    return result;
}
