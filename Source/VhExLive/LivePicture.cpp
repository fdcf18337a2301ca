/*
 * Plays a live MPEG stream in a child window through a media graph. Build opens the source and
 * puts it into a graph, Feed hands it the received bytes, and Start adds the decoders, renders the
 * source's output and runs the graph inside the owner's window. Stop ends playback and drops the
 * interfaces that Start took; Release then drops the graph and closes the source. The stored
 * interfaces double as the state: a control interface means the picture counts as running.
 */
#include "LivePicture.h"

#include "Com/Com.h"
#include "Com/Object.h"
#include "MediaGraph/Strmif.h"
#include "MediaGraph/Uuids.h"
#include "MediaRender/VideoRenderer.h"
#include "Ramvia/IRamviaFeed.h"
#include "nodratn2/SceneThumbnails.h"

namespace VhExLiveWire {

namespace {

using Discaro::Com::Ptr;

// The live picture's decoder class: the media layer's MPEG video decoder
// (nodratn2.ax, registered by the installation) under the class id the
// picture graph asks for.
inline constexpr CLSID CLSID_LiveVideoDecoder = Discaro::Com::MakeGuid("DAF7870B-1143-4AD3-BB83-6BE69C930075");
constexpr LONG kPictureTypeProperty = 1030;
constexpr LONG kChildStyle = 0x40000000L | 0x04000000L; // WS_CHILD | WS_CLIPSIBLINGS

// The decoder's picture-type property for a decode option.
LONG PictureTypeMask(int decodeOption)
{
    // Every option other than 1 and 3, including 0, gets the last mask.
    return decodeOption == 1 ? 0x11111111 : decodeOption == 3 ? 0x77777777 : 0x33333333;
}

// Creates the installed decoder in answer to a request for the picture's own class id, passing the
// outer object on so that aggregation still works.
HRESULT CreateLiveVideoDecoder(IUnknown* outer, REFIID iid, void** out)
{
    return CoCreateInstance(CLSID_MpegVideoDecoder, outer, CLSCTX_INPROC_SERVER, iid, out);
}

void RegisterPictureClasses()
{
    // A function-local static, so the class is registered on the first call only and stays
    // registered until the process ends.
    static const Discaro::Com::ProcessClass decoder(CLSID_LiveVideoDecoder, &CreateLiveVideoDecoder);
    Discaro::Media::RegisterVideoRenderer();
}

template <class Interface>
bool Create(REFCLSID clsid, REFIID iid, Ptr<Interface>& out)
{
    // A call that reports success but delivers no pointer counts as a failure, so callers can use
    // the result without another check.
    return SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, out.OutVoid())) && out;
}

// Brings every filter of the graph into `wanted`: one that does not report
// it within 100 ms is told itself and the walk starts over. The rounds are
// bounded: a filter that never settles must not hold the user-interface
// thread.
void SettleFilters(IFilterGraph* graph, FILTER_STATE wanted)
{
    for (int round = 0; round < 16; ++round) {
        // A new enumerator each round starts again at the first filter, since changing one filter
        // can unsettle others already passed.
        Ptr<IEnumFilters> filters;
        if (FAILED(graph->EnumFilters(filters.Out())) || !filters) return;
        bool told = false;
        Ptr<IBaseFilter> filter;
        while (!told && filters->Next(1, filter.Out(), nullptr) == S_OK) {
            FILTER_STATE state = State_Stopped;
            // Must be exactly S_OK: a filter still in transition answers with another success
            // code, which SUCCEEDED would let through.
            if (filter->GetState(100, &state) == S_OK && state == wanted) continue;
            // Any wanted state other than paused ends in Stop, so this cannot be used to bring
            // filters to running.
            if (wanted == State_Paused)
                filter->Pause();
            else
                filter->Stop();
            told = true;
        }
        if (!told) return;
    }
}

// The video window of the graph: its renderer's.
Ptr<IVideoWindow> VideoWindowOf(IFilterGraph* graph)
{
    Ptr<IEnumFilters> filters;
    if (FAILED(graph->EnumFilters(filters.Out())) || !filters) return {};
    Ptr<IBaseFilter> filter;
    while (filters->Next(1, filter.Out(), nullptr) == S_OK) {
        Ptr<IVideoWindow> window;
        if (SUCCEEDED(filter->QueryInterface(IID_IVideoWindow, window.OutVoid())) && window) return window;
    }
    return {};
}

// Polls the graph's state in 100-ms steps, at most ten of them.
void AwaitState(IMediaControl* control, OAFilterState wanted)
{
    // Gives up after about a second without telling the caller, which is why Stop goes over the
    // filters afterwards in either case.
    for (int poll = 0; poll < 10; ++poll) {
        OAFilterState state = State_Stopped;
        if (control->GetState(100, &state) == S_OK && state == wanted) return;
    }
}

} // namespace

// Source, graph, sourceFilter and builder last from Build to Release; control, events and window
// last from Start to Stop.
struct LivePicture::Objects {
    Ptr<IRamviaFeed> source;
    Ptr<IFilterGraph> graph;
    Ptr<IBaseFilter> sourceFilter;
    Ptr<IGraphBuilder> builder;
    Ptr<IMediaControl> control;
    Ptr<IMediaEvent> events;
    Ptr<IVideoWindow> window;

    void CloseSource()
    {
        // Closed explicitly, because dropping this reference does not end the source while the
        // graph still holds its filter.
        if (source) source->Close();
        source.Reset();
    }
};

LivePicture::LivePicture() : m(std::make_unique<Objects>()) { }

LivePicture::~LivePicture()
{
    // A link that ends during a stream stops its picture first: the
    // streaming threads must not outlive the graph's interfaces.
    if (m->control) Stop();
    // Already empty after Stop; these matter when Start failed after finding the window but before
    // it got the control. What was obtained from the graph goes before the graph, and the source
    // is closed last.
    m->window.Reset();
    m->events.Reset();
    m->control.Reset();
    m->builder.Reset();
    m->sourceFilter.Reset();
    m->graph.Reset();
    m->CloseSource();
}

// A repeated call replaces the source but keeps an existing graph. If a step after opening the
// source fails, the source stays set, so HasSource can be true although Build returned false;
// Release clears it.
bool LivePicture::Build()
{
    m->CloseSource();
    if (!Create(CLSID_RamviaReader, IID_IRamviaFeed, m->source)) return false;
    if (FAILED(m->source->Open())) {
        m->source.Reset();
        return false;
    }
    if (!m->graph && !Create(CLSID_FilterGraph, IID_IFilterGraph, m->graph)) return false;
    return SUCCEEDED(m->source->QueryInterface(IID_IBaseFilter, m->sourceFilter.OutVoid())) && m->sourceFilter &&
           SUCCEEDED(m->graph->AddFilter(m->sourceFilter.Get(), nullptr)) &&
           SUCCEEDED(m->graph->QueryInterface(IID_IGraphBuilder, m->builder.OutVoid())) && m->builder;
}

void LivePicture::Feed(const char* data, std::size_t count)
{
    // Without a source the bytes are dropped, and the result of Write is not passed on.
    if (m->source) m->source->Write(reinterpret_cast<const BYTE*>(data), static_cast<ULONG>(count));
}

// Needs a successful Build. The decoders go into the graph before Render because the graph tries
// the filters it already holds before it looks for registered ones. Option 0 leaves out the
// demultiplexer.
bool LivePicture::Start(HWND owner, int width, int height, int decodeOption)
{
    if (!m->sourceFilter || !m->builder) return false;
    RegisterPictureClasses();
    Ptr<IPin> output;
    if (FAILED(m->sourceFilter->FindPin(u"Output", output.Out())) || !output) return false;
    if (decodeOption != 0) {
        Ptr<IBaseFilter> demultiplexer;
        if (!Create(CLSID_MPEG2Demultiplexer, IID_IBaseFilter, demultiplexer) ||
            FAILED(m->builder->AddFilter(demultiplexer.Get(), nullptr)))
            return false;
    }
    Ptr<IBaseFilter> decoder;
    if (!Create(CLSID_LiveVideoDecoder, IID_IBaseFilter, decoder)) return false;
    Ptr<IDecoderSettings> settings;
    // Optional: a decoder without this interface is used with its own settings. It is set before
    // the decoder is connected.
    if (SUCCEEDED(decoder->QueryInterface(IID_IDecoderSettings, settings.OutVoid())) && settings)
        settings->SetValue(kPictureTypeProperty, PictureTypeMask(decodeOption));
    if (FAILED(m->builder->AddFilter(decoder.Get(), nullptr))) return false;
    Ptr<IBaseFilter> audio;
    if (!Create(CLSID_MpegAudioDecoder, IID_IBaseFilter, audio) ||
        FAILED(m->builder->AddFilter(audio.Get(), nullptr)))
        return false;
    if (FAILED(m->builder->Render(output.Get()))) return false;
    m->window = VideoWindowOf(m->graph.Get());
    OAEVENT event = 0;
    // The order matters: owner, child style and position are set before the window is made
    // visible, so it does not appear first as a window of its own. The chain ends at the first
    // failure, and Run comes last.
    return m->window && SUCCEEDED(m->window->put_Owner(reinterpret_cast<OAHWND>(owner))) &&
           SUCCEEDED(m->window->put_WindowStyle(kChildStyle)) &&
           SUCCEEDED(m->window->SetWindowPosition(0, 0, width, height)) &&
           SUCCEEDED(m->builder->QueryInterface(IID_IMediaControl, m->control.OutVoid())) && m->control &&
           SUCCEEDED(m->builder->QueryInterface(IID_IMediaEvent, m->events.OutVoid())) && m->events &&
           SUCCEEDED(m->window->put_Visible(-1)) && SUCCEEDED(m->events->GetEventHandle(&event)) &&
           SUCCEEDED(m->control->Run());
}

// Pauses before stopping and waits a bounded time for each state. A second call finds no control
// and only resets empty pointers. The graph and the source stay until Release.
void LivePicture::Stop()
{
    if (m->control) {
        m->control->Pause();
        AwaitState(m->control.Get(), State_Paused);
        if (m->graph) SettleFilters(m->graph.Get(), State_Paused);
        m->control->Stop();
        // Bounded like the pause: what has not stopped by then is stopped
        // filter by filter.
        AwaitState(m->control.Get(), State_Stopped);
        if (m->graph) SettleFilters(m->graph.Get(), State_Stopped);
    }
    m->events.Reset();
    m->control.Reset();
    m->window.Reset();
}

void LivePicture::Hide()
{
    if (!m->window) return;
    // Turned off first, or the renderer could show the window again by itself at the next change
    // of state.
    m->window->put_AutoShow(0);
    m->window->put_Visible(0);
}

// Call Stop first: control, events and window are not dropped here and would keep referring to a
// graph that is being given up.
void LivePicture::Release()
{
    m->builder.Reset();
    m->sourceFilter.Reset();
    m->graph.Reset();
    m->CloseSource();
}

bool LivePicture::HasSource() const { return static_cast<bool>(m->source); }
bool LivePicture::HasGraph() const { return static_cast<bool>(m->graph); }
// Tells that Start obtained the control and Stop has not yet dropped it, not which state the graph
// is in.
bool LivePicture::Running() const { return static_cast<bool>(m->control); }

// Also 0 when there is no window or the renderer does not offer the counter, so 0 alone does not
// prove that nothing was drawn.
long long LivePicture::PicturesShown() const
{
    Ptr<IPreviewFrames> frames;
    if (!m->window || FAILED(m->window->QueryInterface(IID_IPreviewFrames, frames.OutVoid())) || !frames) return 0;
    return frames->FramesShown();
}

} // namespace VhExLiveWire
