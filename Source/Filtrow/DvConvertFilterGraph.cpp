/*
 * Converts a DV, MPEG or audio file into separate video and audio files by assembling a graph of
 * media filters and running it. DvConvertFilterGraph creates the graph and picks one builder for
 * the input type; the builder creates the filters, keeps them in slots numbered by filter id and
 * connects their pins. Build() must succeed before Run(), and the state, completion and progress
 * calls then poll the graph. The builders hold a video and an audio code in which 0 means no such
 * stream, and the DV and MPEG builders set a code to 0 when its stream cannot be connected, so one
 * stream can go on without the other.
 */
#include "DvConvertFilterGraph.h"

#include "ConversionFilters/ConversionFilterIds.h"
#include "Morphel/IDvToMpeg.h"

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "Com/Object.h"
#include "MediaGraph/FilterGraph.h"
#include "MediaGraph/SystemFilters.h"
#include "MediaGraph/Uuids.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace Varnis::FiltrowGraph {

namespace {

// A null file marks a system filter, created through CoCreateInstance. Otherwise the file names a
// module that CreateFilter opens itself, asking it for the class clsid.
struct FilterRow {
    const char16_t* name;
    const char* file;
    CLSID clsid;
};

// The position in this table is the filter id, which is also the slot number in the builder, so
// the rows must keep the order of the id constants. AddFilterById accepts ids 0 to 16; another row
// needs a larger array and a larger bound there.
const FilterRow kFilters[17] = {
    {u"Tervane rawDV Reader", "Framvo.ax", Discaro::Com::MakeGuid("27D0E11A-81FD-4163-B023-C8F6187A50C4")},
    {u"DV Splitter", nullptr, CLSID_DVSplitter},
    {u"Tervane DV to MPEG Writer", "Morphel.ax", CLSID_DvToMpegWriter},
    {u"Tervane PCM Writer", "TervaneRawPcmWriter.ax", CLSID_TervanePcmWriter},
    {u"Tervane AC3 Encoder", "TervaneDolbyAC3Writer.ax", CLSID_TervaneAc3Writer},
    {u"File Source Async", nullptr, CLSID_AsyncReader},
    {u"Tervane PCM File Puller", "Wavorin.ax", Discaro::Com::MakeGuid("9CC0D9A4-DB93-49F8-8B11-7BEC20152BEB")},
    {u"AVI Splitter", nullptr, CLSID_AviSplitter},
    {u"WAVE Parser", nullptr, CLSID_WAVEParser},
    {u"MPEG1 Splitter", nullptr, CLSID_MPEG1Splitter},
    {u"MPEG2 Splitter", nullptr, CLSID_MPEG2Splitter},
    {u"MPEG Layer-3 Decoder", nullptr, CLSID_MP3Decoder},
    {u"Tervane Video Dump", "tvdump.ax", CLSID_TervaneVideoDump},
    {u"MPEG Audio Decoder", nullptr, CLSID_MpegAudioDecoder},
    {u"MPEG1 Audio Decoder", nullptr, Discaro::Com::MakeGuid("4A2286E0-7BEF-11CE-9BD9-0000E202599C")},
    {u"DV Muxer", nullptr, Discaro::Com::MakeGuid("129D7E40-C10D-11D0-AFB9-00AA00B67A42")},
    {u"MPEG2 Demultiplexer", nullptr, CLSID_MPEG2Demultiplexer},
};

// When this is false, the MPEG-2 builder leaves out the demultiplexer and uses the splitter alone.
std::atomic<bool> g_xpOrLater{true};

// Holds a folder that replaces the converter's own when filter modules are looked up; while it is
// empty, the real location is used. The function-local static is constructed on first use, so it
// is ready even for a call during start-up.
std::string& ModuleFolderOverride()
{
    static std::string folder;
    return folder;
}

using Discaro::Com::Ptr;

// Accepts a null object and answers false, so callers can pass a slot that was not filled. True
// guarantees that out holds a usable interface.
template <class T>
bool QueryOf(IUnknown* unk, REFIID iid, Ptr<T>& out)
{
    return unk && SUCCEEDED(unk->QueryInterface(iid, out.OutVoid())) && out.Get();
}

std::u16string Wide(const LString& s)
{
    return s.str();
}

// The AC-3 writer is filter 3 for PCM (code 1) and filter 4 for everything else.
int WriterId(int audioCode)
{
    return audioCode == 1 ? PcmWriter : Ac3Encoder;
}

} // namespace

int Ac3RateIndex(unsigned bitRate)
{
    // The result lies between 5 and 15 and is the last table entry that the rate reaches. The
    // table is in kbit/s and the argument in bit/s, so an entry of 192 is reached from 192000 on.
    // A rate below all of them still gives 5.
    int index = 5;
    for (int i = 5; i < 16; ++i)
        if (bitRate >= static_cast<unsigned>(AC3_RATES_KBPS[i]) * 1000u) index = i;
    return index;
}

namespace Testing {
void SetWindowsXpOrLater(bool later)
{
    g_xpOrLater = later;
}
void SetModuleFolder(const std::string& folder)
{
    ModuleFolderOverride() = folder;
}
} // namespace Testing

// ---------------------------------------------------------------- base

BaseCreateFilterGraph::~BaseCreateFilterGraph()
{
    // Releases the filters in the reverse of the order they were added, so those added later go
    // before the source. Clearing the slot keeps a filter from being released twice.
    for (int i = m_added - 1; i >= 0; --i) {
        IBaseFilter*& filter = m_filters[m_order[i]];
        if (filter) filter->Release();
        filter = nullptr;
    }
}

// Creates filter number id, stores it in *out and adds it to the graph under its table name. The
// destructor releases it if out is the builder's own slot for that id; with another pointer the
// reference stays with the caller.
bool BaseCreateFilterGraph::AddFilterById(IBaseFilter** out, int id)
{
    if (id < 0 || id > 16 || !m_graph) return false;
    const FilterRow& row = kFilters[id];
    if (FAILED(CreateFilter(row.file, row.clsid, out)) || !*out) return false;
    // Recorded before the graph is asked, so a filter that was created but refused by the graph is
    // still released by the destructor.
    if (out == &m_filters[id]) m_order[m_added++] = id;
    return SUCCEEDED(m_graph->AddFilter(*out, row.name));
}

// Returns a new filter in *out with one reference for the caller. A module that cannot be opened,
// or that lacks the entry point, gives E_FAIL.
HRESULT BaseCreateFilterGraph::CreateFilter(const char* file, REFCLSID clsid, IBaseFilter** out)
{
    if (!file)
        return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IBaseFilter,
                                reinterpret_cast<void**>(out));
    // The filter modules sit beside the converter's own.
    Dl_info info{};
    // The address of a function in this module lets dladdr report which file the module was loaded
    // from.
    if (!dladdr(reinterpret_cast<const void*>(&Ac3RateIndex), &info) || !info.dli_fname) return E_FAIL;
    std::string path = info.dli_fname;
    // The added "/module" stands in for a file name, so that the cut at the last slash below
    // leaves the whole override folder.
    if (!ModuleFolderOverride().empty()) path = ModuleFolderOverride() + "/module";
    if (path.size() >= 260) return E_FAIL;
    const auto slash = path.rfind('/');
    // The last path component is replaced by the filter's file: "/a/b/conv.so" becomes
    // "/a/b/Morphel.ax". Without a slash just the bare file name remains, and dlopen then looks
    // for it in its usual search places.
    path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + file;
    // RTLD_NOW makes a missing symbol fail here and not in the middle of a conversion. RTLD_LOCAL
    // keeps the modules' symbols apart, as they are all asked for the same entry point name.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return E_FAIL;
    using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
    auto get = reinterpret_cast<GetClassObject>(dlsym(module, "DllGetClassObject"));
    if (!get) {
        dlclose(module);
        return E_FAIL;
    }
    Discaro::Com::Ptr<IClassFactory> factory;
    HRESULT hr = get(clsid, IID_IClassFactory, factory.OutVoid());
    if (SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(out));
    // The factory's code lives in the module, so it has to be released before the dlclose below.
    // Left to the end of the scope, its Release would run in unloaded code.
    factory.Reset();
    if (FAILED(hr)) dlclose(module); // kept for the life of the process once it made a filter
    return hr;
}

// Finds the first unconnected pin in the given direction. With a major type, the pin must also
// offer at least one media type of that kind; null takes the first free pin. On success the caller
// owns the reference in *out, otherwise *out is null.
bool BaseCreateFilterGraph::FindPin(IBaseFilter* filter, PIN_DIRECTION direction, const GUID* major, IPin** out)
{
    *out = nullptr;
    Ptr<IEnumPins> pins;
    if (!filter || FAILED(filter->EnumPins(pins.Out()))) return false;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        // Takes over the reference that Next returned without adding one, so each continue below
        // releases the pin.
        Ptr<IPin> held;
        *held.Out() = pin;
        Ptr<IPin> peer;
        // A pin with a peer is in use already. Skipping it lets a second call on the same splitter
        // find the next free output.
        if (SUCCEEDED(pin->ConnectedTo(peer.Out()))) continue;
        PIN_DIRECTION dir;
        if (FAILED(pin->QueryDirection(&dir)) || dir != direction) continue;
        bool take = !major;
        if (!take) {
            Ptr<IEnumMediaTypes> types;
            if (SUCCEEDED(pin->EnumMediaTypes(types.Out()))) {
                AM_MEDIA_TYPE* mt = nullptr;
                // The test of take comes before Next, so no further media type is fetched after a
                // match. Each one fetched is freed, the matching one too.
                while (!take && types->Next(1, &mt, nullptr) == S_OK) {
                    take = mt->majortype == *major;
                    DeleteMediaType(mt);
                }
            }
        }
        if (take) {
            *out = held.Detach();
            return true;
        }
    }
    return false;
}

// The major type restricts the upstream output alone; the downstream filter gives its first free
// input. ConnectDirect puts no other filter in between, so the connection fails if the two pins
// cannot agree on a format.
bool BaseCreateFilterGraph::ConnectFilters(IBaseFilter* upstream, IBaseFilter* downstream, const GUID* major)
{
    Ptr<IPin> out, in;
    if (!m_graph || !FindPin(upstream, PINDIR_OUTPUT, major, out.Out()) ||
        !FindPin(downstream, PINDIR_INPUT, nullptr, in.Out()))
        return false;
    return SUCCEEDED(m_graph->ConnectDirect(out.Get(), in.Get(), nullptr));
}

// The audio pin is looked up first just to tell a source without sound from a connection that
// failed. The first case is remembered in m_noAudioPin. The pin found here is let go, and
// ConnectFilters searches for it again.
bool BaseCreateFilterGraph::ConnectAudio(IBaseFilter* splitter, IBaseFilter* downstream)
{
    Ptr<IPin> audio;
    if (!FindPin(splitter, PINDIR_OUTPUT, &MEDIATYPE_Audio, audio.Out())) {
        m_noAudioPin = true;
        return false;
    }
    return ConnectFilters(splitter, downstream, &MEDIATYPE_Audio);
}

bool BaseCreateFilterGraph::WatchAc3Writes(OutputWriteWatch watch, void* context)
{
    // The AC-3 writer's slot is filled only where the sound is encoded.
    Ptr<IFileSinkWriteWatch> writes;
    // HasAudio() is needed beside the slot check: when the audio could not be connected, the
    // encoder has left the graph but still sits in its slot.
    return HasAudio() && QueryOf(Slot(Ac3Encoder), IID_IFileSinkWriteWatch, writes) &&
        SUCCEEDED(writes->SetWriteWatch(watch, context));
}

// Takes the filter out of the graph but not out of its slot. The slot's reference remains until
// the destructor releases it.
bool BaseCreateFilterGraph::RemoveFilter(IBaseFilter* filter)
{
    return m_graph && filter && SUCCEEDED(m_graph->RemoveFilter(filter));
}

bool BaseCreateFilterGraph::LoadSource(IBaseFilter* filter, const LString& path)
{
    Ptr<IFileSourceFilter> source;
    // A filter without this interface has no file to load, which counts as success. SetSinkFile
    // treats its filter in the same way.
    if (!QueryOf(filter, IID_IFileSourceFilter, source)) return true;
    return SUCCEEDED(source->Load(Wide(path).c_str(), nullptr));
}

bool BaseCreateFilterGraph::SetSinkFile(IBaseFilter* filter, const LString& path)
{
    Ptr<IFileSinkFilter> sink;
    if (!QueryOf(filter, IID_IFileSinkFilter, sink)) return true;
    return SUCCEEDED(sink->SetFileName(Wide(path).c_str(), nullptr));
}

// Video code 5 selects mode 2 and code 7 selects mode 4; other codes are refused before a setting
// is changed. The first setting that fails ends the call, leaving those made before it in place.
bool BaseCreateFilterGraph::ConfigureTranscoder(IBaseFilter* filter, unsigned videoBitRate, int videoCode,
                                                bool applyExtra)
{
    Ptr<IDvToMpeg> settings;
    if (!QueryOf(filter, IID_IDvToMpeg, settings)) return false;
    LONG mode;
    if (videoCode == 5)
        mode = 2;
    else if (videoCode == 7)
        mode = 4;
    else
        return false;
    if (FAILED(settings->SetAudioMode(mode))) return false;
    if (FAILED(settings->SetVideoBitRate(static_cast<LONG>(videoBitRate)))) return false;
    if (applyExtra && FAILED(settings->SetEncodePriority(-2))) return false;
    return true;
}

bool BaseCreateFilterGraph::SetAc3BitRate(IBaseFilter* filter, unsigned audioBitRate)
{
    // A rate of 0 means none was asked for, so the encoder keeps its own setting and is not even
    // queried.
    if (audioBitRate == 0) return true;
    Ptr<IAc3EncoderSettings> settings;
    if (!QueryOf(filter, IID_IAc3EncoderSettings, settings)) return false;
    return SUCCEEDED(settings->SetBitRateIndex(Ac3RateIndex(audioBitRate)));
}

// Leaves *position alone when the filter is missing or cannot seek, and returns an error that
// GetProgress takes as the sign to ask the whole graph.
HRESULT BaseCreateFilterGraph::GetPositionOf(IBaseFilter* filter, LONGLONG* position)
{
    if (!position) return E_POINTER;
    Ptr<IMediaSeeking> seeking;
    if (!QueryOf(filter, IID_IMediaSeeking, seeking)) return E_NOINTERFACE;
    return seeking->GetCurrentPosition(position);
}

bool BaseCreateFilterGraph::IsWindowsXpOrLater()
{
    return g_xpOrLater.load();
}

// ---------------------------------------------------------------- builders

namespace {

// Types 1 and 2: a DV source and splitter, the DV-to-MPEG writer for the
// video and a writer for the audio.
class DvInputGraph : public BaseCreateFilterGraph {
public:
    DvInputGraph(IGraphBuilder*& graph, int sourceId, int splitterId, int v, int a)
        : BaseCreateFilterGraph(graph), m_source(sourceId), m_splitter(splitterId), m_v(v), m_a(a)
    { }

    // Creates just the writers for the streams asked for; a code of 0 skips its writer. The first
    // failure ends the call, and the filters made so far are released with the builder.
    bool AddFilters() override
    {
        if (!AddFilterById(&Slot(m_source), m_source) || !AddFilterById(&Slot(m_splitter), m_splitter)) return false;
        if (m_v && !AddFilterById(&Slot(DvToMpegWriter), DvToMpegWriter)) return false;
        if (m_a && !AddFilterById(&Slot(WriterId(m_a)), WriterId(m_a))) return false;
        return true;
    }
    bool SetSourceFile(const LString& path) override { return LoadSource(Slot(m_source), path); }
    bool SetDestinationFiles(const LString& video, const LString& audio) override
    {
        // An empty path leaves the sink without a file name and is not an error.
        if (m_v && !video.IsEmpty() && !SetSinkFile(Slot(DvToMpegWriter), video)) return false;
        if (m_a && !audio.IsEmpty() && !SetSinkFile(Slot(WriterId(m_a)), audio)) return false;
        return true;
    }
    // The link from source to splitter must succeed, since both streams depend on it. After that
    // each stream is tried by itself, and one that fails loses its writer and its code. The result
    // is false when no stream is left.
    bool Connect() override
    {
        if (!ConnectFilters(Slot(m_source), Slot(m_splitter), nullptr)) return false;
        if (m_v && !ConnectFilters(Slot(m_splitter), Slot(DvToMpegWriter), nullptr)) {
            RemoveFilter(Slot(DvToMpegWriter));
            m_v = 0;
        }
        if (m_a) {
            const int writer = WriterId(m_a);
            if (!ConnectAudio(Slot(m_splitter), Slot(writer))) {
                RemoveFilter(Slot(writer));
                m_a = 0;
            }
        }
        return m_v || m_a;
    }
    bool SetParameters(unsigned videoBitRate, unsigned audioBitRate, bool applyExtra) override
    {
        if (m_v) return ConfigureTranscoder(Slot(DvToMpegWriter), videoBitRate, m_v, applyExtra);
        if (m_a == 2) return SetAc3BitRate(Slot(Ac3Encoder), audioBitRate);
        return true;
    }
    // Before Connect() this tells what was asked for, afterwards what was really connected.
    bool HasVideo() override { return m_v != 0; }
    bool HasAudio() override { return m_a != 0; }

protected:
    int m_source, m_splitter;
    // Start as the requested codes and drop to 0 in Connect() when the stream cannot be connected.
    int m_v, m_a;
};

// Types 3 and 4: a program stream split, its video dumped as an elementary
// stream and its audio decoded for a writer.
class MpegInputGraph : public BaseCreateFilterGraph {
public:
    MpegInputGraph(IGraphBuilder*& graph, bool mpeg2, int v, int a)
        : BaseCreateFilterGraph(graph), m_mpeg2(mpeg2), m_v(v), m_a(a)
    { }

    bool AddFilters() override
    {
        if (!AddFilterById(&Slot(FileSourceAsync), FileSourceAsync)) return false;
        if (!AddFilterById(&Slot(Splitter()), Splitter())) return false;
        // The demultiplexer is added next to the splitter and not in its place. Connect() decides
        // between them, so both must be in the graph by then.
        if (m_mpeg2 && IsWindowsXpOrLater() && !AddFilterById(&Slot(Mpeg2Demultiplexer), Mpeg2Demultiplexer))
            return false;
        if (m_v && !AddFilterById(&Slot(VideoDump), VideoDump)) return false;
        if (m_a &&
            (!AddFilterById(&Slot(MpegAudioDecoder), MpegAudioDecoder) ||
             !AddFilterById(&Slot(WriterId(m_a)), WriterId(m_a))))
            return false;
        return true;
    }
    bool SetSourceFile(const LString& path) override { return LoadSource(Slot(FileSourceAsync), path); }
    bool WatchSourceReads(FileReadWatch watch, void* context) override
    {
        // False when the source filter does not offer the interface. Build() goes on without a
        // watch in that case.
        Ptr<IFileSourceReadWatch> reads;
        return QueryOf(Slot(FileSourceAsync), IID_IFileSourceReadWatch, reads) &&
            SUCCEEDED(reads->SetReadWatch(watch, context));
    }
    bool WatchVideoWrites(OutputWriteWatch watch, void* context) override
    {
        Ptr<IFileSinkWriteWatch> writes;
        // Without video there is no dump to watch, so the code is tested before the slot.
        return m_v && QueryOf(Slot(VideoDump), IID_IFileSinkWriteWatch, writes) &&
            SUCCEEDED(writes->SetWriteWatch(watch, context));
    }
    bool SetDestinationFiles(const LString& video, const LString& audio) override
    {
        if (m_v && !video.IsEmpty() && !SetSinkFile(Slot(VideoDump), video)) return false;
        if (m_a && !audio.IsEmpty() && !SetSinkFile(Slot(WriterId(m_a)), audio)) return false;
        return true;
    }
    bool Connect() override
    {
        IBaseFilter* split = nullptr;
        // The demultiplexer comes first where it was added; if it is absent or refuses the source,
        // the splitter is tried. The filter not chosen stays in the graph unconnected, and
        // everything below uses split.
        if (Slot(Mpeg2Demultiplexer) && ConnectFilters(Slot(FileSourceAsync), Slot(Mpeg2Demultiplexer), nullptr))
            split = Slot(Mpeg2Demultiplexer);
        else if (ConnectFilters(Slot(FileSourceAsync), Slot(Splitter()), nullptr))
            split = Slot(Splitter());
        if (!split) return false;
        if (m_v && !ConnectFilters(split, Slot(VideoDump), &MEDIATYPE_Video)) m_v = 0;
        if (m_a) {
            const int writer = WriterId(m_a);
            // The sound takes two links, splitter to decoder and decoder to writer. If either
            // fails, the audio is given up as a whole and the video may continue.
            if (!ConnectAudio(split, Slot(MpegAudioDecoder)) ||
                !ConnectFilters(Slot(MpegAudioDecoder), Slot(writer), &MEDIATYPE_Audio)) {
                RemoveFilter(Slot(writer));
                m_a = 0;
            }
        }
        // The video is only copied: it need not be cut into pictures.
        if (m_v) {
            Discaro::Com::Ptr<ISplitterWholeVideo> whole;
            // This interface is optional. A splitter without it is used as it is, and the outcome
            // of the call does not affect the build.
            if (SUCCEEDED(split->QueryInterface(IID_ISplitterWholeVideo, whole.OutVoid()))) whole->SetWholeVideo(TRUE);
        }
        // The video is copied while the sound is decoded (and encoded
        // again), each into a file of its own: neither waits for the other.
        if (m_v && m_a) {
            Discaro::Com::Ptr<ISplitterStreamThreads> threads;
            if (SUCCEEDED(split->QueryInterface(IID_ISplitterStreamThreads, threads.OutVoid())))
                threads->SetStreamThreads(TRUE);
        }
        return m_v || m_a;
    }
    bool SetParameters(unsigned, unsigned audioBitRate, bool) override
    {
        return m_a == 2 ? SetAc3BitRate(Slot(Ac3Encoder), audioBitRate) : true;
    }
    bool HasVideo() override { return m_v != 0; }
    bool HasAudio() override { return m_a != 0; }
    HRESULT GetFilterPosition(LONGLONG* position) override
    {
        // The video dump's position is the measure of progress. Without video this fails on
        // purpose, and GetProgress then takes the position of the whole graph.
        return m_v ? GetPositionOf(Slot(VideoDump), position) : E_FAIL;
    }

private:
    int Splitter() const { return m_mpeg2 ? Mpeg2Splitter : Mpeg1Splitter; }
    bool m_mpeg2;
    int m_v, m_a;
};

// Types 5 to 8: an audio file through its parser (and decoder) to a writer.
class AudioInputGraph : public BaseCreateFilterGraph {
public:
    // The chain lists the filter ids from the source to the last filter before the writer, in the
    // order in which Connect() links them.
    AudioInputGraph(IGraphBuilder*& graph, std::initializer_list<int> chain, int a)
        : BaseCreateFilterGraph(graph), m_chain(chain), m_a(a)
    { }

    bool AddFilters() override
    {
        for (int id : m_chain)
            if (!AddFilterById(&Slot(id), id)) return false;
        return AddFilterById(&Slot(WriterId(m_a)), WriterId(m_a));
    }
    bool SetSourceFile(const LString& path) override { return LoadSource(Slot(FileSourceAsync), path); }
    bool SetDestinationFiles(const LString&, const LString& audio) override
    {
        return audio.IsEmpty() || SetSinkFile(Slot(WriterId(m_a)), audio);
    }
    bool Connect() override
    {
        // Links each filter to its neighbour: for MP3 that is source to splitter, splitter to
        // decoder, and finally decoder to writer. There is one stream here, so any failed link
        // fails the whole graph. ConnectAudio is not used, so a missing audio pin is not recorded.
        // Writing i + 1 < size() avoids subtracting from an unsigned size.
        for (std::size_t i = 0; i + 1 < m_chain.size(); ++i)
            if (!ConnectFilters(Slot(m_chain[i]), Slot(m_chain[i + 1]), nullptr)) return false;
        return !m_a || ConnectFilters(Slot(m_chain.back()), Slot(WriterId(m_a)), &MEDIATYPE_Audio);
    }
    bool SetParameters(unsigned, unsigned audioBitRate, bool) override
    {
        return m_a == 2 ? SetAc3BitRate(Slot(Ac3Encoder), audioBitRate) : true;
    }

private:
    std::vector<int> m_chain;
    int m_a;
};

} // namespace

class RawDvInputFilterGraph final : public DvInputGraph {
public:
    RawDvInputFilterGraph(IGraphBuilder*& graph, int v, int a) : DvInputGraph(graph, RawDvReader, DvSplitter, v, a) { }
    // Progress is measured at the reader, by how far it has got through the input.
    HRESULT GetFilterPosition(LONGLONG* position) override { return GetPositionOf(Slot(RawDvReader), position); }
};
class DvAviInputFilterGraph final : public DvInputGraph {
public:
    // The AVI splitter takes the place of the DV splitter, and the rest of the DV builder works
    // unchanged.
    DvAviInputFilterGraph(IGraphBuilder*& graph, int v, int a) : DvInputGraph(graph, FileSourceAsync, AviSplitter, v, a)
    { }
};
class Mpeg1InputFilterGraph final : public MpegInputGraph {
public:
    Mpeg1InputFilterGraph(IGraphBuilder*& graph, int v, int a) : MpegInputGraph(graph, false, v, a) { }
};
class Mpeg2InputFilterGraph final : public MpegInputGraph {
public:
    Mpeg2InputFilterGraph(IGraphBuilder*& graph, int v, int a) : MpegInputGraph(graph, true, v, a) { }
};
class WaveInputFilterGraph final : public AudioInputGraph {
public:
    WaveInputFilterGraph(IGraphBuilder*& graph, int a) : AudioInputGraph(graph, {FileSourceAsync, WaveParser}, a) { }
};
class PcmInputFilterGraph final : public AudioInputGraph {
public:
    PcmInputFilterGraph(IGraphBuilder*& graph, int a) : AudioInputGraph(graph, {FileSourceAsync, PcmFilePuller}, a) { }
};
class Mp3InputFilterGraph final : public AudioInputGraph {
public:
    // The MPEG-1 splitter also serves plain audio files here, standing between the source and the
    // decoder.
    Mp3InputFilterGraph(IGraphBuilder*& graph, int a)
        : AudioInputGraph(graph, {FileSourceAsync, Mpeg1Splitter, Mp3Decoder}, a)
    { }
};
// An AC-3 file decoded to PCM (AC-3 out of AC-3 is refused by the converter).
class Ac3InputFilterGraph final : public AudioInputGraph {
public:
    Ac3InputFilterGraph(IGraphBuilder*& graph, int a)
        : AudioInputGraph(graph, {FileSourceAsync, Mpeg1Splitter, MpegAudioDecoder}, a)
    { }
};

// ---------------------------------------------------------------- wrapper

DvConvertFilterGraph::DvConvertFilterGraph(const LFile& input, int graphType, const LString& videoPath, int videoCode,
                                           const LString& audioPath, int audioCode)
    : m_input(input), m_graphType(graphType), m_videoPath(videoPath), m_audioPath(audioPath)
{
    // A constructor has no result to return, so a failure leaves m_graph null and no builder is
    // made. Build() then returns false.
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                IID_IGraphBuilder, reinterpret_cast<void**>(&m_graph))))
        m_graph = nullptr;
    if (!m_graph) return;
    // A type outside this list creates no builder, which also shows up as a failed Build().
    switch (graphType) {
    case RawDv: m_builder = new RawDvInputFilterGraph(m_graph, videoCode, audioCode); break;
    case DvAvi: m_builder = new DvAviInputFilterGraph(m_graph, videoCode, audioCode); break;
    case Mpeg1: m_builder = new Mpeg1InputFilterGraph(m_graph, videoCode, audioCode); break;
    case Mpeg2: m_builder = new Mpeg2InputFilterGraph(m_graph, videoCode, audioCode); break;
    case Wave: m_builder = new WaveInputFilterGraph(m_graph, audioCode); break;
    case Pcm: m_builder = new PcmInputFilterGraph(m_graph, audioCode); break;
    case Mp3: m_builder = new Mp3InputFilterGraph(m_graph, audioCode); break;
    case Ac3: m_builder = new Ac3InputFilterGraph(m_graph, audioCode); break;
    default: break;
    }
}

DvConvertFilterGraph::~DvConvertFilterGraph()
{
    // Stopped first, so that the filters are no longer streaming while their watches are removed
    // and they are released. The builder goes before the graph, because its filters were added to
    // that graph.
    Stop();
    // The watch may go with this graph; its source may be held on to.
    if (m_watching && m_builder) m_builder->WatchSourceReads(nullptr, nullptr);
    if (m_watchingWrites && m_builder) m_builder->WatchVideoWrites(nullptr, nullptr);
    if (m_watchingAc3Writes && m_builder) m_builder->WatchAc3Writes(nullptr, nullptr);
    delete m_builder;
    if (m_graph) m_graph->Release();
}

// Works after Build() has created the filters. The result is remembered so that the destructor
// removes a watch just where one was set.
bool DvConvertFilterGraph::WatchVideoWrites(OutputWriteWatch watch, void* context)
{
    m_watchingWrites = m_builder && m_builder->WatchVideoWrites(watch, context);
    return m_watchingWrites;
}

bool DvConvertFilterGraph::WatchAc3Writes(OutputWriteWatch watch, void* context)
{
    m_watchingAc3Writes = m_builder && m_builder->WatchAc3Writes(watch, context);
    return m_watchingAc3Writes;
}

// Each step needs the one before it: filters before the source file, and rates and output names
// before the pins are connected. A failure removes the builder, so a second Build() on this object
// returns false too.
bool DvConvertFilterGraph::Build()
{
    bool built = m_builder && m_builder->AddFilters() && m_builder->SetSourceFile(m_input.GetPathName());
    // The watch sees the reads from the splitter's first on: it reads as it
    // is connected.
    if (built && m_watch) m_watching = m_builder->WatchSourceReads(m_watch, m_watchContext);
    built = built && m_builder->SetParameters(m_videoBitRate, m_audioBitRate, true) &&
        m_builder->SetDestinationFiles(m_videoPath, m_audioPath) && m_builder->Connect();
    if (!built) {
        // Read before the builder is deleted, as the answer is kept there. It is taken on failure
        // alone: a source without sound whose video connects still builds.
        m_sourceLacksAudio = m_builder && m_builder->NoAudioPin();
        Stop();
        // The source filter can outlive the builder, so it must not keep a callback into an object
        // that may be gone.
        if (m_watching && m_builder) m_builder->WatchSourceReads(nullptr, nullptr);
        m_watching = false;
        delete m_builder;
        m_builder = nullptr;
    }
    return built;
}

// True means that the graph accepted the command, not that it is running yet. WaitUntilRunning()
// tells when it is.
bool DvConvertFilterGraph::Run()
{
    Ptr<IMediaControl> control;
    return QueryOf(m_graph, IID_IMediaControl, control) && SUCCEEDED(control->Run());
}

bool DvConvertFilterGraph::Stop()
{
    Ptr<IMediaControl> control;
    return QueryOf(m_graph, IID_IMediaControl, control) && SUCCEEDED(control->Stop());
}

// Returns 0 once the graph runs, 1 if it has finished already and 2 on an error or when the tries
// are used up. Each try waits up to 500 ms for the state, with 1 ms between tries, so 10 tries
// take about 5 seconds at most.
int DvConvertFilterGraph::WaitUntilRunning(unsigned tries)
{
    Ptr<IMediaControl> control;
    if (!QueryOf(m_graph, IID_IMediaControl, control)) return 2;
    for (unsigned i = 0; i < tries; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        OAFilterState state = 0;
        // Anything but S_OK means that the change of state is still under way or that the call
        // failed. Both use up a try.
        if (control->GetState(500, &state) != S_OK) continue;
        if (state == State_Running) return 0;
        if (state == State_Paused) continue;
        if (state != State_Stopped) return 2;
        // A short input can be finished before its running state is seen. The completion event
        // tells that apart from a graph that has not started yet, for which the loop goes on.
        if (IsComplete()) {
            Stop();
            return 1;
        }
    }
    return 2;
}

// Polls with a timeout of 0 and so does not block. It returns 0 while the graph is unfinished or
// missing, and that matches none of the codes the two callers compare it with.
LONG DvConvertFilterGraph::CompletionCode()
{
    Ptr<IMediaEvent> events;
    LONG code = 0;
    if (!QueryOf(m_graph, IID_IMediaEvent, events) || events->WaitForCompletion(0, &code) != S_OK) return 0;
    return code;
}

bool DvConvertFilterGraph::IsComplete()
{
    return CompletionCode() == EC_COMPLETE;
}

bool DvConvertFilterGraph::IsAborted()
{
    const LONG code = CompletionCode();
    return code == EC_ERRORABORT || code == EC_USERABORT;
}

// Returns -1 when there is no graph, no event interface or no handle.
int DvConvertFilterGraph::EventDescriptor()
{
    Ptr<IMediaEvent> events;
    OAEVENT handle = -1;
    if (!QueryOf(m_graph, IID_IMediaEvent, events) || FAILED(events->GetEventHandle(&handle))) return -1;
    return static_cast<int>(handle);
}

// Empties the queue without waiting. The parameters of each event are freed, since some events
// carry allocated data in them.
void DvConvertFilterGraph::DrainEvents()
{
    Ptr<IMediaEvent> events;
    if (!QueryOf(m_graph, IID_IMediaEvent, events)) return;
    LONG code;
    LONG_PTR param1, param2;
    // The completion is kept apart from the queue: reading the queue loses
    // nothing IsComplete and IsAborted answer from.
    while (events->GetEvent(&code, &param1, &param2, 0) == S_OK) events->FreeEventParams(code, param1, param2);
}

// Scales the position to 0..scale: with a scale of 100, position 3000 of 12000 gives 300000 /
// 12000 = 25. An unknown or zero duration gives 0, which also avoids a division by zero.
unsigned DvConvertFilterGraph::GetProgress(unsigned short scale)
{
    Ptr<IMediaSeeking> seeking;
    if (!QueryOf(m_graph, IID_IMediaSeeking, seeking)) return 0;
    LONGLONG duration = 0;
    if (FAILED(seeking->GetDuration(&duration)) || duration == 0) return 0;
    LONGLONG position = 0;
    // The builder's own measure is preferred, and anything but S_OK falls back to the position of
    // the whole graph.
    if (!m_builder || m_builder->GetFilterPosition(&position) != S_OK) {
        if (FAILED(seeking->GetCurrentPosition(&position))) return 0;
    }
    // The multiplication comes first, in 64 bits, because dividing first would cut the fraction to
    // 0 until the end.
    return static_cast<unsigned>(static_cast<std::int64_t>(position) * scale / duration);
}

// False as well after a failed Build(), since the builder is gone by then. After a successful one
// it tells whether the video was really connected.
bool DvConvertFilterGraph::HasVideo()
{
    return m_builder && m_builder->HasVideo();
}

bool DvConvertFilterGraph::HasAudio()
{
    return m_builder && m_builder->HasAudio();
}

} // namespace Varnis::FiltrowGraph
