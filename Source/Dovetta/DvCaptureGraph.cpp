/*
 * Builds and steers the filter graphs that carry DV between a camcorder's driver filter and the
 * disk: one records, one plays a file out to the driver, one scans what the driver delivers. Each
 * Build works on a graph of its own and hands it out only after its last step, so a failure leaves
 * the caller's pointer empty. The shared base holds the graph, its media control and the preview
 * decoder. Window and volume calls look for a renderer in the graph and so must come after
 * rendering. Capture and scan finish with RunLive, while transmission waits for Run.
 */
#include "DvCaptureGraph.h"
#include "RiffFrameCount.h"

#include <cmath>
#include <vector>

#include "CaptureFilters/CaptureFilterIds.h"
#include "Capvault/PluginModule.h"
#include "Com/Com.h"
#include "MediaGraph/DvVideoDecoder.h"
#include "MediaGraph/FilterGraph.h"
#include "MediaGraph/Uuids.h"
#include "MediaRender/AudioRenderer.h"
#include "TapeDriver/TapeBus.h"

using Discaro::Com::Ptr;

namespace Dovetta {

namespace {

HRESULT FromModule(const char* file, REFCLSID clsid, Ptr<IBaseFilter>& out)
{
    return Capvault::FilterFromModule(reinterpret_cast<const void*>(&FromModule), file, clsid, out);
}

using Capvault::FindPin;

// The name is the pin's identifier as IBaseFilter::FindPin takes it. The HRESULT is dropped, so an
// unknown name shows only as a null pin, which the caller has to test.
Ptr<IPin> PinNamed(IBaseFilter* filter, const char16_t* name)
{
    Ptr<IPin> pin;
    filter->FindPin(name, pin.Out());
    return pin;
}

// The maker's DV video decoder, an outside module beside the plug-in, and
// its settings interface (slot 5 is never called).
constexpr CLSID CLSID_MakersDvDecoder = Discaro::Com::MakeGuid("00ACDE00-082B-11D1-8E21-444553540000");
constexpr IID IID_IMakersDvDecoderSettings = Discaro::Com::MakeGuid("DA46B640-1596-11D1-BFA2-00A024EC9DA6");
constexpr char kMakersDecoderFile[] = "tdvvd.ax";
// WS_CHILD: the windowing layer's header and the media layer's bitmap
// structures do not meet in one file.
constexpr LONG kChildStyle = 0x40000000;

// The order of the methods is the binary contract. IUnknown takes slots 0 to 2, the decode size
// pair 3 and 4, and Reserved keeps 5 filled so that the interlace pair lands on 6 and 7.
struct DISCARO_COM_INTERFACE IMakersDvDecoderSettings : IUnknown {
    virtual HRESULT GetDecodeSize(LONG* size) = 0;
    virtual HRESULT SetDecodeSize(LONG size) = 0;
    virtual HRESULT Reserved() = 0;
    virtual HRESULT GetInterlace(LONG* interlace) = 0;
    virtual HRESULT SetInterlace(LONG interlace) = 0;
};

// The first output pin of the filter that is not the one given.
// The first input pin nothing is connected to.
Ptr<IPin> FreeInput(IBaseFilter* filter)
{
    Ptr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.Out())) || !pins) return {};
    Ptr<IPin> pin;
    while (pins->Next(1, pin.Out(), nullptr) == S_OK) {
        PIN_DIRECTION direction = PINDIR_OUTPUT;
        Ptr<IPin> peer;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_INPUT &&
            pin->ConnectedTo(peer.Out()) == VFW_E_NOT_CONNECTED)
            return pin;
    }
    return {};
}

// Pins are told apart by interface pointer. With a null pin given, the first output of all is
// returned, which TransmitGraph::Build relies on when its tee has no preview pin.
Ptr<IPin> OtherOutput(IBaseFilter* filter, IPin* other)
{
    Ptr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.Out())) || !pins) return {};
    Ptr<IPin> pin;
    while (pins->Next(1, pin.Out(), nullptr) == S_OK) {
        PIN_DIRECTION direction = PINDIR_INPUT;
        if (pin.Get() != other && SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) return pin;
    }
    return {};
}

// Asks the filters in the graph's own order and stops at the first that has the interface. Null
// means that none has it or that the list could not be had; callers turn that into E_NOINTERFACE.
template <class Interface>
Ptr<Interface> FirstInGraph(IGraphBuilder* graph, REFIID iid)
{
    Ptr<Interface> found;
    Ptr<IEnumFilters> list;
    if (FAILED(graph->EnumFilters(list.Out())) || !list) return found;
    Ptr<IBaseFilter> f;
    while (!found && list->Next(1, f.Out(), nullptr) == S_OK) f->QueryInterface(iid, found.OutVoid());
    return found;
}

} // namespace

// Finds out by making the decoder and letting it go again. With fromFile the module file is tried,
// the same way AddPreviewDecoder goes; without it, the COM registration is.
bool MakersDecoderAvailable(bool fromFile)
{
    Ptr<IBaseFilter> decoder;
    if (fromFile) return SUCCEEDED(FromModule(kMakersDecoderFile, CLSID_MakersDvDecoder, decoder));
    return SUCCEEDED(
        CoCreateInstance(CLSID_MakersDvDecoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, decoder.OutVoid()));
}

bool DeviceGraph::IsRunning()
{
    OAFilterState state = State_Stopped;
    // Waits up to a second for a state change under way. One still unfinished then also returns a
    // success code, so a graph on its way to running counts as running.
    return m_media && SUCCEEDED(m_media->GetState(1000, &state)) && state == State_Running;
}

HRESULT DeviceGraph::Run()
{
    return m_media ? m_media->Run() : E_FAIL;
}

// Adds the decoder without connecting it: the later Render call tries the filters already in the
// graph before it brings in others. This must therefore come before the preview pin is rendered.
HRESULT DeviceGraph::AddPreviewDecoder()
{
    Discaro::Media::RegisterVideoRenderer();
    Discaro::Media::RegisterAudioRenderer();
    Ptr<IBaseFilter> decoder;
    // The flag remembers which decoder was taken, because the two are set through different
    // interfaces. The system's decoder is the fallback, and only its failure ends the call.
    m_makersDecoder = SUCCEEDED(FromModule(kMakersDecoderFile, CLSID_MakersDvDecoder, decoder));
    HRESULT hr = S_OK;
    if (!m_makersDecoder &&
        FAILED(hr = CoCreateInstance(CLSID_DVVideoCodec, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     decoder.OutVoid())))
        return hr;
    if (FAILED(hr = m_graph->AddFilter(decoder.Get(), u"DV Video Decoder"))) return hr;
    m_decoder = decoder;
    return S_OK;
}

// Needs the video renderer, so it runs after Render. The window is kept hidden while owner, style
// and place are set, and shown last, so that it first appears where it belongs.
HRESULT DeviceGraph::ApplyWindow(const PreviewSettings& settings)
{
    const auto window = FirstInGraph<IVideoWindow>(m_graph.Get(), IID_IVideoWindow);
    if (!window) return E_NOINTERFACE;
    // Otherwise the renderer would show its window by itself as soon as the graph changes state,
    // whatever settings.visible says.
    HRESULT hr = window->put_AutoShow(0);
    if (SUCCEEDED(hr) && !settings.visible) hr = window->put_Visible(0);
    if (SUCCEEDED(hr) && settings.owner) {
        const auto owner = reinterpret_cast<OAHWND>(settings.owner);
        hr = window->put_Owner(owner);
        if (SUCCEEDED(hr)) hr = window->put_WindowStyle(kChildStyle);
        // Mouse and keyboard messages that reach the video window are passed on to the owner.
        if (SUCCEEDED(hr)) hr = window->put_MessageDrain(owner);
    }
    if (SUCCEEDED(hr) && settings.hasRect) {
        // A rectangle of 10, 20, 330, 260 gives 320 by 240: the window is first placed at 319 by
        // 239, then at full size.
        const RECT& r = settings.rect;
        const LONG width = r.right - r.left, height = r.bottom - r.top;
        // One pixel smaller first: the same place twice would not redraw.
        hr = window->SetWindowPosition(r.left, r.top, width - 1, height - 1);
        if (SUCCEEDED(hr)) hr = window->SetWindowPosition(r.left, r.top, width, height);
    }
    if (SUCCEEDED(hr) && settings.visible) hr = window->put_Visible(-1);
    return hr;
}

// The size goes to either decoder unchanged, 1001 for kDecodeHalf for example. Interlace reaches
// the maker's decoder only; with the system's it has no effect. Without a preview there is no
// decoder and the answer is E_FAIL.
HRESULT DeviceGraph::SetDecodeSize(LONG size, LONG interlace)
{
    if (!m_decoder) return E_FAIL;
    if (m_makersDecoder) {
        Ptr<IMakersDvDecoderSettings> settings;
        HRESULT hr = m_decoder->QueryInterface(IID_IMakersDvDecoderSettings, settings.OutVoid());
        if (SUCCEEDED(hr)) hr = settings->SetDecodeSize(size);
        if (SUCCEEDED(hr)) hr = settings->SetInterlace(interlace);
        return hr;
    }
    Ptr<IIPDVDec> system;
    HRESULT hr = m_decoder->QueryInterface(IID_IIPDVDec, system.OutVoid());
    return SUCCEEDED(hr) ? system->put_IPDisplay(static_cast<int>(size)) : hr;
}

HRESULT DeviceGraph::GetDecodeSize(LONG& size, LONG& interlace)
{
    if (!m_decoder) return E_FAIL;
    if (m_makersDecoder) {
        Ptr<IMakersDvDecoderSettings> settings;
        HRESULT hr = m_decoder->QueryInterface(IID_IMakersDvDecoderSettings, settings.OutVoid());
        if (SUCCEEDED(hr)) hr = settings->GetDecodeSize(&size);
        if (SUCCEEDED(hr)) hr = settings->GetInterlace(&interlace);
        return hr;
    }
    // The system's decoder has no interlace setting to report, so the caller's value stays as it
    // was, and size is written only after a successful read.
    Ptr<IIPDVDec> system;
    HRESULT hr = m_decoder->QueryInterface(IID_IIPDVDec, system.OutVoid());
    int display = 0;
    if (SUCCEEDED(hr)) hr = system->get_IPDisplay(&display);
    if (SUCCEEDED(hr)) size = display;
    return hr;
}

// Turns a percentage into hundredths of a decibel, 2000 times the base-10 logarithm of the share:
// 100 gives 0, 50 gives -602, 1 gives -4000. A value of 101 or more changes nothing in the
// renderer but asks for its present level, which is written back into volume.
HRESULT DeviceGraph::ApplyVolume(DWORD& volume)
{
    const auto audio = FirstInGraph<IBasicAudio>(m_graph.Get(), IID_IBasicAudio);
    if (!audio) return E_NOINTERFACE;
    if (volume >= 101) {
        LONG level = 0;
        const HRESULT hr = audio->get_Volume(&level);
        // The inverse of the formula below, cut to a whole number: -602 gives 50.
        if (SUCCEEDED(hr)) volume = static_cast<DWORD>(std::pow(10.0, level * 0.0005) * 100.0);
        return hr;
    }
    // Zero has no logarithm, so it goes straight to -10000, the lowest level IBasicAudio knows.
    if (volume == 0) return audio->put_Volume(-10000);
    return audio->put_Volume(static_cast<LONG>(std::log10(volume * 0.01) * 2000.0));
}

// The driver has to be in the graph before its pin can be connected. One without an interleaved
// output is refused with E_FAIL, though it has been added by then.
HRESULT DeviceGraph::AddDriver(IBaseFilter* driver, Ptr<IPin>& interleaved)
{
    const HRESULT hr = m_graph->AddFilter(driver, Discaro::TapeDriver::kDvDriverName);
    if (FAILED(hr)) return hr;
    interleaved = FindPin(driver, PINDIR_OUTPUT, MEDIATYPE_Interleaved);
    return interleaved ? S_OK : E_FAIL;
}

HRESULT CaptureGraph::Build(IBaseFilter* driver, PreviewSettings* preview, std::unique_ptr<CaptureGraph>& out)
{
    out.reset();
    if (!driver) return E_FAIL;
    std::unique_ptr<CaptureGraph> g(new CaptureGraph());
    HRESULT hr = g->Make();
    if (FAILED(hr)) return hr;
    // The writer and its two interfaces are made here and not in Connect, so that Rebuild can put
    // the same writer into a new chain and pointers to its control and sink stay good.
    if (FAILED(hr = FromModule("Framrel.ax", CLSID_RawDvWriter, g->m_writer)) ||
        FAILED(hr = g->m_writer->QueryInterface(IID_IRawDvWriter, g->m_control.OutVoid())) ||
        FAILED(hr = g->m_writer->QueryInterface(IID_IFileSinkFilter, g->m_sink.OutVoid())))
        return hr;
    if (FAILED(hr = g->Connect(driver, preview))) return hr;
    out = std::move(g);
    return S_OK;
}

// Lays the chain from the driver through stamper, splitter and Smart Tee to the writer, then the
// optional preview, and starts it. Build and Rebuild share it, so it expects an empty graph and a
// writer already made.
HRESULT CaptureGraph::Connect(IBaseFilter* driver, PreviewSettings* preview)
{
    Ptr<IPin> interleaved;
    HRESULT hr = AddDriver(driver, interleaved);
    if (FAILED(hr)) return hr;

    Ptr<IBaseFilter> stamper;
    if (FAILED(hr = FromModule("dvstamp.ax", CLSID_DvStamper, stamper)) ||
        FAILED(hr = m_graph->AddFilter(stamper.Get(), u"DV Stamper")))
        return hr;
    Ptr<IPin> stampIn = FindPin(stamper.Get(), PINDIR_INPUT), stampOut = FindPin(stamper.Get(), PINDIR_OUTPUT);
    if (!stampIn || !stampOut) return E_FAIL;
    if (FAILED(hr = m_graph->ConnectDirect(interleaved.Get(), stampIn.Get(), nullptr))) return hr;

    Ptr<IBaseFilter> splitter;
    if (FAILED(hr = CoCreateInstance(CLSID_DVSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     splitter.OutVoid())) ||
        FAILED(hr = m_graph->AddFilter(splitter.Get(), u"DV Splitter")))
        return hr;
    Ptr<IPin> splitIn = FindPin(splitter.Get(), PINDIR_INPUT);
    if (!splitIn) return E_FAIL;
    if (FAILED(hr = m_graph->ConnectDirect(stampOut.Get(), splitIn.Get(), nullptr))) return hr;
    // Looked for only now, because a splitter offers its outputs once its input is connected.
    const Ptr<IPin> video = FindPin(splitter.Get(), PINDIR_OUTPUT, MEDIATYPE_Video);
    if (!video) return E_FAIL;

    Ptr<IBaseFilter> tee;
    if (FAILED(hr = CoCreateInstance(CLSID_SmartTee, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, tee.OutVoid())) ||
        FAILED(hr = m_graph->AddFilter(tee.Get(), u"Smart Tee")))
        return hr;
    Ptr<IPin> teeIn = FindPin(tee.Get(), PINDIR_INPUT);
    if (!teeIn) return E_FAIL;
    if (FAILED(hr = m_graph->ConnectDirect(video.Get(), teeIn.Get(), nullptr))) return hr;
    // The writer must hang on this pin: when time is short, the Smart Tee drops frames on its
    // preview side to keep the capture side whole.
    const Ptr<IPin> capture = PinNamed(tee.Get(), u"Capture");
    if (!capture) return E_FAIL;

    if (FAILED(hr = m_graph->AddFilter(m_writer.Get(), u"Tervane rawDV File Writer"))) return hr;
    Ptr<IPin> writerIn = FindPin(m_writer.Get(), PINDIR_INPUT);
    if (!writerIn) return E_FAIL;
    if (FAILED(hr = m_graph->ConnectDirect(capture.Get(), writerIn.Get(), nullptr))) return hr;

    if (preview) {
        const Ptr<IPin> previewPin = OtherOutput(tee.Get(), capture.Get());
        const Ptr<IPin> audio = FindPin(splitter.Get(), PINDIR_OUTPUT, MEDIATYPE_Audio);
        if (!previewPin || !audio) return E_FAIL;
        // The order matters: the decoder goes in before its pin is rendered, the window and size
        // calls follow the picture's rendering, and the volume follows the sound's. A failure
        // anywhere here fails the whole capture, not just the preview.
        if (FAILED(hr = AddPreviewDecoder()) || FAILED(hr = m_graph->Render(previewPin.Get())) ||
            FAILED(hr = ApplyWindow(*preview)) || FAILED(hr = SetDecodeSize(preview->decodeSize, preview->interlace)) ||
            FAILED(hr = m_graph->Render(audio.Get())) || FAILED(hr = ApplyVolume(preview->volume)))
            return hr;
    }
    return RunLive();
}

// Empties the graph and lays the chain anew around the same writer. Unlike Build it works on the
// live object, so a failure leaves the graph partly built.
HRESULT CaptureGraph::Rebuild(IBaseFilter* driver, PreviewSettings* preview)
{
    m_media->Stop();
    // The filters are gathered first, since removing one puts the enumerator out of step with the
    // graph. The held references also keep each filter alive until the loop is through.
    std::vector<Ptr<IBaseFilter>> filters;
    Ptr<IEnumFilters> list;
    if (SUCCEEDED(m_graph->EnumFilters(list.Out())) && list) {
        Ptr<IBaseFilter> f;
        while (list->Next(1, f.Out(), nullptr) == S_OK) filters.push_back(f);
    }
    for (auto& f : filters) m_graph->RemoveFilter(f.Get());
    // A rebuild without a preview must not leave the old decoder within reach; the decode size
    // calls then return E_FAIL.
    m_decoder.Reset();
    m_makersDecoder = false;
    return Connect(driver, preview);
}

void CaptureGraph::FreeEvent(LONG code, LONG_PTR param1, LONG_PTR param2)
{
    // The writer's file-done blocks are its host's to free.
    if (code == EC_RAWDV_FILE_DONE) {
        // The date is a block of its own and goes before the structure that points to it. The
        // block in param1 is freed even when param2 is null.
        if (auto* info = reinterpret_cast<RawDvFileDoneInfo*>(param2)) {
            CoTaskMemFree(info->date);
            CoTaskMemFree(info);
        }
        CoTaskMemFree(reinterpret_cast<void*>(param1));
        return;
    }
    DeviceGraph::FreeEvent(code, param1, param2);
}

CaptureGraph::~CaptureGraph()
{
    // Done here and not left to the base destructor, where a virtual call would no longer reach
    // the FreeEvent above.
    Drain();
}

// Lays the chain from file source through a tee to the driver's input, with an optional preview
// from the tee's other output. The graph is handed out built but not started.
HRESULT TransmitGraph::Build(IBaseFilter* driver, const std::u16string& file, PreviewSettings* preview,
                             std::unique_ptr<TransmitGraph>& out)
{
    out.reset();
    if (!driver) return E_FAIL;
    std::unique_ptr<TransmitGraph> g(new TransmitGraph());
    // Set before anything else because AddAviTee reads the frame count from this path.
    g->file = file;
    HRESULT hr = g->Make();
    if (FAILED(hr) || FAILED(hr = g->m_graph->AddFilter(driver, nullptr))) return hr;

    Ptr<IBaseFilter> source;
    Ptr<IFileSourceFilter> load;
    if (FAILED(hr = CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     source.OutVoid())) ||
        FAILED(hr = source->QueryInterface(IID_IFileSourceFilter, load.OutVoid())) ||
        FAILED(hr = load->Load(file.c_str(), nullptr)))
        return hr;
    const Ptr<IPin> bytes = FindPin(source.Get(), PINDIR_OUTPUT);
    if (!bytes) return E_FAIL;
    if (FAILED(hr = g->m_graph->AddFilter(source.Get(), nullptr))) return hr;
    // What the source says of its bytes decides, not the file's extension: one offered type of
    // stream and AVI is enough, and everything else is taken as raw DV. Each type handed out is
    // the caller's to delete.
    bool avi = false;
    Ptr<IEnumMediaTypes> types;
    if (SUCCEEDED(bytes->EnumMediaTypes(types.Out())) && types) {
        AM_MEDIA_TYPE* type = nullptr;
        while (types->Next(1, &type, nullptr) == S_OK && type) {
            avi = avi || (type->majortype == MEDIATYPE_Stream && type->subtype == MEDIASUBTYPE_Avi);
            DeleteMediaType(type);
            type = nullptr;
        }
    }
    if (FAILED(hr = avi ? g->AddAviTee(bytes.Get()) : g->AddRawTee(bytes.Get()))) return hr;
    // May be null. Then the first output of the tee goes to the driver, and the graph is built as
    // if no preview had been asked for.
    const Ptr<IPin> previewPin = PinNamed(g->m_tee.Get(), u"DV Preview");
    const Ptr<IPin> transmit = OtherOutput(g->m_tee.Get(), previewPin.Get());
    const Ptr<IPin> record = FindPin(driver, PINDIR_INPUT);
    if (!transmit || !record) return E_FAIL;
    if (FAILED(hr = g->m_graph->ConnectDirect(transmit.Get(), record.Get(), nullptr))) return hr;

    if (preview && previewPin) {
        Ptr<IBaseFilter> sound;
        // Decoder and sound renderer both go in ahead of the single Render call, which then finds
        // them in the graph for picture and sound.
        if (FAILED(hr = g->AddPreviewDecoder()) ||
            FAILED(hr = CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                         sound.OutVoid())) ||
            FAILED(hr = g->m_graph->AddFilter(sound.Get(), u"Default DirectSound Device")) ||
            FAILED(hr = g->m_graph->Render(previewPin.Get())) ||
            FAILED(hr = g->SetDecodeSize(preview->decodeSize, preview->interlace)) ||
            FAILED(hr = g->ApplyWindow(*preview)) || FAILED(hr = g->ApplyVolume(preview->volume)))
            return hr;
    } else {
        // Without a preview the tape sets the pace, not a clock.
        Ptr<IMediaFilter> filter;
        if (SUCCEEDED(g->m_graph->QueryInterface(IID_IMediaFilter, filter.OutVoid()))) filter->SetSyncSource(nullptr);
    }
    out = std::move(g);
    return S_OK;
}

// Raw DV needs no splitter, so the source feeds the tee directly. The tee is kept in m_tee, where
// Build looks for its outputs and SetBlank for its interface.
HRESULT TransmitGraph::AddRawTee(IPin* bytes)
{
    HRESULT hr;
    if (FAILED(hr = FromModule("rawdvtee.ax", CLSID_RawDvTee, m_tee)) ||
        FAILED(hr = m_graph->AddFilter(m_tee.Get(), nullptr)))
        return hr;
    const Ptr<IPin> teeIn = FindPin(m_tee.Get(), PINDIR_INPUT);
    return teeIn ? m_graph->ConnectDirect(bytes, teeIn.Get(), nullptr) : E_FAIL;
}

// Brings both kinds of DV AVI to one interleaved stream for the tee. The kind is read from the
// splitter's pins once the file is connected: video and audio apart, or interleaved.
HRESULT TransmitGraph::AddAviTee(IPin* bytes)
{
    Ptr<IBaseFilter> splitter;
    HRESULT hr;
    if (FAILED(hr = CoCreateInstance(CLSID_AviSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     splitter.OutVoid())) ||
        FAILED(hr = m_graph->AddFilter(splitter.Get(), nullptr)))
        return hr;
    const Ptr<IPin> splitIn = FindPin(splitter.Get(), PINDIR_INPUT);
    if (!splitIn) return E_FAIL;
    if (FAILED(hr = m_graph->ConnectDirect(bytes, splitIn.Get(), nullptr))) return hr;
    Ptr<IPin> stream;
    const Ptr<IPin> video = FindPin(splitter.Get(), PINDIR_OUTPUT, MEDIATYPE_Video);
    const Ptr<IPin> audio = FindPin(splitter.Get(), PINDIR_OUTPUT, MEDIATYPE_Audio);
    if (video && audio) {
        // A type-2 file: its frames and its sound joined by the DV muxer.
        Ptr<IBaseFilter> mux;
        if (FAILED(hr = CoCreateInstance(CLSID_DVMux, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, mux.OutVoid())) ||
            FAILED(hr = m_graph->AddFilter(mux.Get(), nullptr)))
            return hr;
        const Ptr<IPin> first = FreeInput(mux.Get());
        if (!first) return E_FAIL;
        if (FAILED(hr = m_graph->ConnectDirect(video.Get(), first.Get(), nullptr))) return hr;
        // Asked for again only after the video is connected, so that the search passes over the
        // input just taken.
        const Ptr<IPin> next = FreeInput(mux.Get());
        if (!next) return E_FAIL;
        if (FAILED(hr = m_graph->ConnectDirect(audio.Get(), next.Get(), nullptr))) return hr;
        stream = FindPin(mux.Get(), PINDIR_OUTPUT);
    } else {
        // A type-1 file: its one stream is interleaved DV already, frames
        // with their sound, which the tee takes as it is.
        stream = FindPin(splitter.Get(), PINDIR_OUTPUT, MEDIATYPE_Interleaved);
    }
    // A file with video but no audio ends here: it skips the muxer and has no interleaved pin
    // either.
    if (!stream) return VFW_E_UNSUPPORTED_STREAM;
    Ptr<IDvTeeFrameCount> count;
    if (FAILED(hr = FromModule("dvtee.ax", CLSID_DvTee, m_tee)) ||
        FAILED(hr = m_tee->QueryInterface(IID_IDvTeeFrameCount, count.OutVoid())) ||
        FAILED(hr = count->SetFrameCount(DvAviFrameCountOfFile(file))) ||
        FAILED(hr = m_graph->AddFilter(m_tee.Get(), nullptr)))
        return hr;
    const Ptr<IPin> teeIn = FindPin(m_tee.Get(), PINDIR_INPUT);
    return teeIn ? m_graph->ConnectDirect(stream.Get(), teeIn.Get(), nullptr) : E_FAIL;
}

// Works only after Build has set the tee, and only if that tee has the blank interface; otherwise
// the answer is E_FAIL and nothing is changed.
HRESULT TransmitGraph::SetBlank(DWORD before, DWORD after)
{
    Ptr<IDvTeeBlank> blank;
    if (!m_tee || FAILED(m_tee->QueryInterface(IID_IDvTeeBlank, blank.OutVoid()))) return E_FAIL;
    return blank->SetBlank(before, after);
}

TransmitGraph::~TransmitGraph()
{
    Drain();
}

// Lays the chain from driver through scan filter to a null renderer and starts it. The scan
// interface is kept in m_scan for use while the graph runs.
HRESULT ScanGraph::Build(IBaseFilter* driver, BYTE setting, std::unique_ptr<ScanGraph>& out)
{
    out.reset();
    if (!driver) return E_FAIL;
    std::unique_ptr<ScanGraph> g(new ScanGraph());
    HRESULT hr = g->Make();
    Ptr<IPin> interleaved;
    if (FAILED(hr) || FAILED(hr = g->AddDriver(driver, interleaved))) return hr;
    Ptr<IBaseFilter> scan, renderer;
    if (FAILED(hr = FromModule("Sweepo.ax", CLSID_DvScanFilter, scan)) ||
        FAILED(hr = scan->QueryInterface(IID_IDvScan, g->m_scan.OutVoid())) ||
        FAILED(hr = g->m_graph->AddFilter(scan.Get(), u"DV Scan Filter")))
        return hr;
    Ptr<IPin> scanIn = FindPin(scan.Get(), PINDIR_INPUT), scanOut = FindPin(scan.Get(), PINDIR_OUTPUT);
    if (!scanIn || !scanOut) return E_FAIL;
    if (FAILED(hr = g->m_graph->ConnectDirect(interleaved.Get(), scanIn.Get(), nullptr))) return hr;
    // Nothing is shown or stored in a scan, but the scan filter's output still needs a filter to
    // take its samples.
    if (FAILED(hr = FromModule("nullrnd.ax", CLSID_NullRendererModule, renderer)) ||
        FAILED(hr = g->m_graph->AddFilter(renderer.Get(), nullptr)))
        return hr;
    Ptr<IPin> rendererIn = FindPin(renderer.Get(), PINDIR_INPUT);
    if (!rendererIn) return E_FAIL;
    if (FAILED(hr = g->m_graph->ConnectDirect(scanOut.Get(), rendererIn.Get(), nullptr))) return hr;
    // Set before the graph starts, so that the first frames already fall under it.
    g->m_scan->SetStopOnEarlierDate(setting);
    if (FAILED(hr = g->RunLive())) return hr;
    out = std::move(g);
    return S_OK;
}

ScanGraph::~ScanGraph()
{
    Drain();
}

} // namespace Dovetta
