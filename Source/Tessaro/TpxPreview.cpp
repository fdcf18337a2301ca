/*
 * Renders a splitter's video and sound inside a capture graph and carries the preview settings
 * over to the filters. Build comes first: it adds the decoders, renders the pins and stores the
 * interfaces the other methods work through. Until those are there, ApplyWindow does nothing and
 * the volume and decode calls return E_FAIL. Filters made by one Build are kept in members and
 * taken up again by the next, so an object serves a single graph.
 */
#include "TpxPreview.h"

#include <cmath>

#include "CaptureFilters/CaptureFilterIds.h"
#include "Capvault/PluginGraph.h"
#include "Com/Com.h"
#include "MediaGraph/Uuids.h"

using Discaro::Com::Ptr;

namespace Tessaro {

namespace {

constexpr LONG kDecodeProperty = 1030;
constexpr LONG kSilence = -10000;
constexpr LONG kChildStyle = 0x40000000L; // WS_CHILD

HRESULT FromModule(const char* file, REFCLSID clsid, Ptr<IBaseFilter>& out)
{
    return Capvault::FilterFromModule(reinterpret_cast<const void*>(&FromModule), file, clsid, out);
}

// The video window of the renderer the graph rendered into.
Ptr<IVideoWindow> WindowOf(IGraphBuilder* graph)
{
    // Takes the first filter in the graph's enumeration that offers IVideoWindow; an empty pointer
    // means that none does.
    Ptr<IEnumFilters> filters;
    if (FAILED(graph->EnumFilters(filters.Out())) || !filters) return {};
    Ptr<IBaseFilter> f;
    while (filters->Next(1, f.Out(), nullptr) == S_OK) {
        Ptr<IVideoWindow> window;
        if (SUCCEEDED(f->QueryInterface(IID_IVideoWindow, window.OutVoid())) && window) return window;
    }
    return {};
}

} // namespace

LONG AttenuationOf(DWORD volume)
{
    // The logarithm of 0 is minus infinity, so silence needs its own case. Otherwise 100 gives 0
    // and 50 gives -602 (2000 * log10(0.5), cut towards zero).
    if (volume == 0) return kSilence;
    return static_cast<LONG>(2000.0 * std::log10(static_cast<double>(volume) / 100.0));
}

DWORD VolumeOf(LONG attenuation)
{
    // -602 gives 50.003, cut to 50, and -10000 gives 0.001, cut to 0.
    return static_cast<DWORD>(100.0 * std::pow(10.0, static_cast<double>(attenuation) / 2000.0));
}

void PreviewBranch::Build(IGraphBuilder* graph, IBaseFilter* splitter, PreviewSettings& settings)
{
    const Ptr<IPin> video = Capvault::FindPin(splitter, PINDIR_OUTPUT, MEDIATYPE_Video);
    const Ptr<IPin> audio = Capvault::FindPin(splitter, PINDIR_OUTPUT, MEDIATYPE_Audio);
    if (!m_videoDecoder) {
        Ptr<IBaseFilter> decoder;
        if (FAILED(FromModule("nodratn2.ax", CLSID_MpegVideoDecoder, decoder)) ||
            FAILED(graph->AddFilter(decoder.Get(), u"Tervane MPEG Video Decoder")))
            return;
        // Stored only once the graph has taken the filter, so a failed attempt is made again by
        // the next Build.
        m_videoDecoder = decoder;
        m_videoDecoder->QueryInterface(IID_IDecoderSettings, m_decoderSettings.OutVoid());
    }
    // Written on every Build, since a decoder kept from an earlier one may hold another value.
    if (m_decoderSettings) m_decoderSettings->SetValue(kDecodeProperty, static_cast<LONG>(settings.decodeProperty));
    if (!video) return;
    // Render tries the filters already in the graph first, which is why the decoder is added
    // before this call.
    if (FAILED(graph->Render(video.Get()))) {
        // Without a renderer the decoder would decode for nobody.
        Ptr<IPin> peer;
        if (SUCCEEDED(video->ConnectedTo(peer.Out())) && peer) {
            // The graph's Disconnect frees one pin, so each end of the link gets its own call.
            graph->Disconnect(peer.Get());
            graph->Disconnect(video.Get());
        }
        return;
    }
    m_window = WindowOf(graph);
    ApplyWindow(settings);
    if (audio) {
        bool ready = m_audioDecoder && m_soundRenderer;
        if (!ready) {
            Ptr<IBaseFilter> decoder, renderer;
            ready = SUCCEEDED(FromModule("tmadtn.ax", CLSID_PreviewAudioDecoder, decoder)) &&
                SUCCEEDED(graph->AddFilter(decoder.Get(), u"Tervane MPEG Audio Decoder")) &&
                SUCCEEDED(CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                           renderer.OutVoid())) &&
                SUCCEEDED(graph->AddFilter(renderer.Get(), u"DirectSound Renderer"));
            // The decoder may have joined the graph before a later step failed; left there, it
            // would be joined by a second one at the next Build. The renderer needs no such step,
            // as adding it comes last.
            if (decoder && !ready) graph->RemoveFilter(decoder.Get());
            if (ready) {
                m_audioDecoder = decoder;
                m_soundRenderer = renderer;
                m_soundRenderer->QueryInterface(IID_IBasicAudio, m_audio.OutVoid());
            }
        }
        if (ready) {
            Ptr<IMediaFilter> media;
            // With no reference clock the graph's renderers show and play samples as they arrive
            // instead of waiting for their time stamps.
            if (SUCCEEDED(graph->QueryInterface(IID_IMediaFilter, media.OutVoid()))) media->SetSyncSource(nullptr);
            if (SUCCEEDED(graph->Render(audio.Get()))) ApplyVolume(settings);
        }
    }
}

void PreviewBranch::ApplyWindow(const PreviewSettings& s)
{
    if (!m_window) return;
    // Stops the renderer from showing the window by itself when the graph runs; visibility then
    // follows the settings.
    m_window->put_AutoShow(0);
    if (!s.visible) m_window->put_Visible(0);
    if (s.owner) {
        const auto owner = reinterpret_cast<OAHWND>(s.owner);
        m_window->put_Owner(owner);
        m_window->put_WindowStyle(kChildStyle);
        // Mouse and keyboard messages of the video window go on to the owner.
        m_window->put_MessageDrain(owner);
    }
    if (s.rectSet) {
        // Once a pixel short and then whole: the renderer always sees a size
        // change, and lays its picture out again.
        const LONG width = s.rect.right - s.rect.left, height = s.rect.bottom - s.rect.top;
        m_window->SetWindowPosition(s.rect.left, s.rect.top, width - 1, height - 1);
        m_window->SetWindowPosition(s.rect.left, s.rect.top, width, height);
    }
    // Showing comes last, so the window appears already owned and placed. -1 is the OLE true.
    if (s.visible) m_window->put_Visible(-1);
}

HRESULT PreviewBranch::ApplyVolume(PreviewSettings& s)
{
    if (!m_audio) return E_FAIL;
    if (s.volume <= 100) return m_audio->put_Volume(AttenuationOf(s.volume));
    LONG level = 0;
    const HRESULT hr = m_audio->get_Volume(&level);
    // The level read replaces the request in the settings, so a later graph starts from that
    // volume.
    if (SUCCEEDED(hr)) s.volume = VolumeOf(level);
    return hr;
}

HRESULT PreviewBranch::SetDecodeProperty(DWORD value)
{
    return m_decoderSettings ? m_decoderSettings->SetValue(kDecodeProperty, static_cast<LONG>(value)) : E_FAIL;
}

HRESULT PreviewBranch::ReadDecodeProperty()
{
    LONG value = 0;
    return m_decoderSettings ? m_decoderSettings->GetValue(kDecodeProperty, &value) : E_FAIL;
}

} // namespace Tessaro
