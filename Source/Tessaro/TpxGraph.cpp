/*
 * Builds, runs and tears down the DirectShow graphs fed by a Tapex driver filter. TpxGraph::Build
 * adds the writer, then the splitter on the writer's output, then the preview on the splitter;
 * each stage needs the member that the one before sets on success, m_writerOut and then
 * m_splitterFilter. A missing stage thus drops those behind it, yet the graph still runs.
 * TpxScanGraph is strict instead: Connect links driver, splitter, decoder and null renderer in
 * stream order and gives up at the first break. Both Build functions hand out a graph only after
 * RunLive succeeded.
 */
#include "TpxGraph.h"

#include "CaptureFilters/CaptureFilterIds.h"
#include "Com/Com.h"
#include "MediaGraph/Uuids.h"

using Discaro::Com::Ptr;

namespace Tessaro {

namespace {

// Passes its own address along, a location inside the module this code is linked into, next to the
// file name and the class id.
HRESULT FromModule(const char* file, REFCLSID clsid, Ptr<IBaseFilter>& out)
{
    return Capvault::FilterFromModule(reinterpret_cast<const void*>(&FromModule), file, clsid, out);
}

// The notifications the device turns into events: all of the splitter's;
// the scan leaves out the broadcast flag.
constexpr std::uint32_t kSplitterNotifications = 0x1FFE;
// Equals 0x1FFE with bits 10 and 11 (0x0C00) cleared.
constexpr std::uint32_t kScanNotifications = 0x13FE;
// Pictures the decoder keeps per store.
constexpr LONG kPicturesKept = 4;

} // namespace

// Until the last step g owns the graph, so an early return destroys it and leaves out null.
HRESULT TpxGraph::Build(IBaseFilter* driver, DWORD videoSystem, DWORD bitRate, bool batch, PreviewSettings* preview,
                        std::unique_ptr<TpxGraph>& out)
{
    out.reset();
    if (!driver) return E_FAIL;
    std::unique_ptr<TpxGraph> g(new TpxGraph(batch));
    HRESULT hr = g->Make();
    if (FAILED(hr)) return hr;
    if (FAILED(hr = g->m_graph->AddFilter(driver, u"Tervane MPEG Transport Stream"))) return hr;
    g->AddWriter(driver, bitRate);
    if (g->m_writerOut) g->AddSplitter(videoSystem);
    // Passes run as false because RunLive below starts the finished graph once, and its result
    // decides the build.
    if (preview && !batch && preview->enabled) g->BuildPreview(*preview, false);
    if (FAILED(hr = g->RunLive())) return hr;
    out = std::move(g);
    return S_OK;
}

// Only the last step sets m_writerOut, so a non-null value tells Build that the writer is added
// and connected. m_control and m_sink are fetched earlier and can be set even when a later step
// failed.
void TpxGraph::AddWriter(IBaseFilter* driver, DWORD bitRate)
{
    const Ptr<IPin> source = Capvault::FindPin(driver, PINDIR_OUTPUT);
    Ptr<IBaseFilter> writer;
    if (!source || FAILED(FromModule("Packrel.ax", CLSID_MPEG2TSFileWriter, writer))) return;
    if (SUCCEEDED(writer->QueryInterface(IID_ITsFileWriterControl, m_control.OutVoid())))
        m_control->SetHeaderValue(bitRate);
    writer->QueryInterface(IID_IFileSinkFilter, m_sink.OutVoid());
    if (FAILED(m_graph->AddFilter(writer.Get(), u"MPEG2-TS Transform and File Writer"))) return;
    const Ptr<IPin> in = Capvault::FindPin(writer.Get(), PINDIR_INPUT);
    if (!in || FAILED(m_graph->ConnectDirect(source.Get(), in.Get(), nullptr))) return;
    m_writerOut = Capvault::FindPin(writer.Get(), PINDIR_OUTPUT);
}

// Needs a non-null m_writerOut, which is used here unchecked. m_splitterFilter is stored only
// after the connection succeeded, so a preview is never built over an unconnected splitter.
void TpxGraph::AddSplitter(DWORD videoSystem)
{
    Ptr<IBaseFilter> splitter;
    if (FAILED(FromModule("Demuxa.ax", CLSID_MPEG2TSSplitter, splitter)) ||
        FAILED(m_graph->AddFilter(splitter.Get(), u"Tervane MPEG Splitter")))
        return;
    if (SUCCEEDED(splitter->QueryInterface(IID_IMPEG2SplitterSettings, m_splitter.OutVoid()))) {
        if (!batch) {
            SplitterVideoInfo info{};
            // The structure is read first so that fields not changed here keep the splitter's
            // values. A videoSystem of 1 gives frame rate code 3 (25 frames a second in MPEG-2)
            // and height 576; any other value gives code 4 (29.97) and 480.
            if (SUCCEEDED(m_splitter->GetVideoInfo(&info))) {
                const bool is625 = videoSystem == 1;
                info.frameRateCode = is625 ? 3 : 4;
                info.height = is625 ? 576 : 480;
                info.vbvSize = is625 ? 1679366 : 229376;
                m_splitter->SetVideoInfo(&info);
            }
        }
        m_splitter->SetNotifyFlags(kSplitterNotifications);
    }
    const Ptr<IPin> in = Capvault::FindPin(splitter.Get(), PINDIR_INPUT);
    if (!in) return;
    // Connect may insert further filters between the two pins; ConnectDirect joins exactly these
    // two or fails.
    const HRESULT hr = batch ? m_graph->Connect(m_writerOut.Get(), in.Get())
                             : m_graph->ConnectDirect(m_writerOut.Get(), in.Get(), nullptr);
    if (SUCCEEDED(hr) && !batch) firstInformation = true;
    if (SUCCEEDED(hr)) m_splitterFilter = splitter;
}

void TpxGraph::BuildPreview(PreviewSettings& settings, bool run)
{
    if (!m_splitterFilter) return;
    preview.Build(m_graph.Get(), m_splitterFilter.Get(), settings);
    if (run) RunLive();
}

void TpxGraph::FreeEvent(LONG code, LONG_PTR param1, LONG_PTR param2)
{
    // The writer's file-done blocks are its host's to free.
    if (code == EC_TSWRITER_FILE_DONE) {
        // The date is freed before the block because the block holds the only pointer used to
        // reach it. param1 is task memory too, and CoTaskMemFree accepts null. The return keeps
        // the base class from handling the same parameters again.
        if (auto* info = reinterpret_cast<TsFileDoneInfo*>(param2)) {
            CoTaskMemFree(info->date);
            CoTaskMemFree(info);
        }
        CoTaskMemFree(reinterpret_cast<void*>(param1));
        return;
    }
    PluginGraph::FreeEvent(code, param1, param2);
}

// Drain is called here while the object is still a TpxGraph: in the base destructor a virtual
// FreeEvent call would no longer reach the override above.
TpxGraph::~TpxGraph()
{
    Drain();
}

// Rows are padded to four bytes. Divisor 2 gives 360 x 288: 1080 * 288 + 40 = 311080. Divisor 8
// gives 90 x 72, where a row of 270 bytes grows to 272: 272 * 72 + 40 = 19624. The whole word is
// compared, so the low byte must be zero for a case to match.
ScenePictureSize ScenePictureSizeOf(WORD sizeCode)
{
    switch (sizeCode) {
    case 0x100: return {2, 311080};
    case 0x000:
    case 0x200: return {4, 77800};
    case 0x300: return {8, 19624};
    default: return {4, 311080};
    }
}

HRESULT TpxScanGraph::Build(IBaseFilter* driver, WORD sizeCode, std::unique_ptr<TpxScanGraph>& out)
{
    out.reset();
    if (!driver) return E_FAIL;
    std::unique_ptr<TpxScanGraph> g(new TpxScanGraph());
    HRESULT hr = g->Make();
    if (FAILED(hr)) return hr;
    g->m_driver = Ptr<IBaseFilter>(driver, true);
    g->m_graph->AddFilter(driver, u"Tervane MPEG Transport Stream");
    if (FAILED(hr = g->Connect(driver, sizeCode))) return hr;
    out = std::move(g);
    return S_OK;
}

HRESULT TpxScanGraph::Connect(IBaseFilter* driver, WORD sizeCode)
{
    const Ptr<IPin> source = Capvault::FindPin(driver, PINDIR_OUTPUT);
    if (!source) return E_FAIL;
    Ptr<IBaseFilter> splitter;
    HRESULT hr = FromModule("Demuxa.ax", CLSID_MPEG2TSSplitter, splitter);
    if (FAILED(hr) || FAILED(hr = m_graph->AddFilter(splitter.Get(), u"Tervane MPEG Splitter"))) return hr;
    Ptr<IMPEG2SplitterSettings> settings;
    if (SUCCEEDED(splitter->QueryInterface(IID_IMPEG2SplitterSettings, settings.OutVoid())))
        settings->SetNotifyFlags(kScanNotifications);
    const Ptr<IPin> splitIn = Capvault::FindPin(splitter.Get(), PINDIR_INPUT);
    if (!splitIn) return E_FAIL;
    if (FAILED(hr = m_graph->ConnectDirect(source.Get(), splitIn.Get(), nullptr))) return hr;
    const Ptr<IPin> video = Capvault::FindPin(splitter.Get(), PINDIR_OUTPUT, MEDIATYPE_Video);
    if (!video) return E_FAIL;

    Ptr<IBaseFilter> decoder;
    if (FAILED(hr = FromModule("nodratn2.ax", CLSID_MpegVideoDecoder, decoder)) ||
        FAILED(hr = m_graph->AddFilter(decoder.Get(), u"Tervane MPEG Video Thumbnail")))
        return hr;
    const Ptr<IPin> decodeIn = Capvault::FindPin(decoder.Get(), PINDIR_INPUT);
    const Ptr<IPin> decodeOut = Capvault::FindPin(decoder.Get(), PINDIR_OUTPUT);
    if (!decodeIn || !decodeOut) return E_FAIL;
    if (FAILED(hr = m_graph->ConnectDirect(video.Get(), decodeIn.Get(), nullptr)) ||
        FAILED(hr = decoder->QueryInterface(IID_ISceneThumbnails, m_thumbnails.OutVoid())))
        return hr;
    // The divisor given to the decoder and the published pictureBytes come from the same entry, so
    // they must be changed together.
    const ScenePictureSize size = ScenePictureSizeOf(sizeCode);
    pictureBytes = size.bytes;
    if (FAILED(hr = m_thumbnails->SetThumbnailFormat(size.divisor, kPicturesKept))) return hr;

    // The renderer only ends the chain; the pictures are fetched through m_thumbnails.
    Ptr<IBaseFilter> renderer;
    if (FAILED(hr = FromModule("nullrnd.ax", CLSID_NullRendererModule, renderer)) ||
        FAILED(hr = m_graph->AddFilter(renderer.Get(), nullptr)))
        return hr;
    const Ptr<IPin> rendererIn = Capvault::FindPin(renderer.Get(), PINDIR_INPUT);
    if (!rendererIn) return E_FAIL;
    if (FAILED(hr = m_graph->ConnectDirect(decodeOut.Get(), rendererIn.Get(), nullptr))) return hr;
    return RunLive();
}

// Touches the driver's own output pins only and does nothing without a driver. The destructor
// below does not call it, so the graph's owner has to.
void TpxScanGraph::DisconnectDriver()
{
    Ptr<IEnumPins> pins;
    if (!m_driver || FAILED(m_driver->EnumPins(pins.Out())) || !pins) return;
    Ptr<IPin> pin;
    // The fetched count may be null because one pin is asked for at a time.
    while (pins->Next(1, pin.Out(), nullptr) == S_OK) {
        PIN_DIRECTION direction = PINDIR_INPUT;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) m_graph->Disconnect(pin.Get());
    }
}

// The body runs before the members are released, so m_thumbnails and m_driver are still held
// during Drain.
TpxScanGraph::~TpxScanGraph()
{
    Drain();
}

} // namespace Tessaro
