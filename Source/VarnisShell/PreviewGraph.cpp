/*
 * Builds, runs and tears down the filter graph that plays a theme movie inside a given window.
 * Build creates the graph, adds the demultiplexer and the MPEG decoder, lets RenderFile complete
 * the chain, then fetches the control, window, seeking and event interfaces. These are held as raw
 * counted pointers, and Release gives them all back, whether called by Build, after a failure, or
 * by the destructor. Once built, the owner starts playback with Run and reads the graph's events
 * through TakeEvent.
 */
#include "PreviewGraph.h"

#include "Com/Com.h"
#include "Com/Object.h"
#include "MediaGraph/Strmif.h"
#include "MediaGraph/Uuids.h"
#include "PreviewFilters.h"

namespace Varnis {

namespace {

template <class Interface>
void ReleaseHeld(Interface*& held)
{
    // Clearing the pointer makes a repeated release do nothing, and it also makes Built and the
    // null checks tell the truth after a failed Build.
    if (held) held->Release();
    held = nullptr;
}

template <class Interface>
bool Make(REFCLSID clsid, REFIID iid, Interface*& out)
{
    return SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void**>(&out)));
}

} // namespace

bool PreviewGraph::Build(const char16_t* path, HWND window, UINT message, LONG videoStyle, int width, int height)
{
    Release();
    RegisterPreviewFilters();
    // The order matters: filters already in the graph are tried first when RenderFile connects
    // pins, so both must be added before it. The renderer can only be found after RenderFile. The
    // first failing step skips the rest.
    bool built = Make(CLSID_FilterGraph, IID_IGraphBuilder, m_graph) &&
                 Make(CLSID_MPEG2Demultiplexer, IID_IBaseFilter, m_splitter) &&
                 SUCCEEDED(m_graph->AddFilter(m_splitter, u"MPEG-2 Demultiplexer")) &&
                 Make(CLSID_PreviewMpegVideoDecoder, IID_IBaseFilter, m_decoder) &&
                 SUCCEEDED(m_graph->AddFilter(m_decoder, u"Tervane MPEG Video Decoder")) &&
                 SUCCEEDED(m_graph->RenderFile(path, nullptr)) &&
                 SUCCEEDED(m_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_control))) &&
                 AttachVideoWindow(window, videoStyle, width, height) &&
                 SUCCEEDED(m_graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_seeking)));
    DWORD capabilities = 0;
    built = built && SUCCEEDED(m_seeking->GetCapabilities(&capabilities)) && capabilities != 0 &&
            SUCCEEDED(m_graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&m_events))) &&
            SUCCEEDED(m_events->SetNotifyWindow(reinterpret_cast<OAHWND>(window), static_cast<LONG>(message), 0));
    if (!built) Release();
    return built;
}

bool PreviewGraph::AttachVideoWindow(HWND window, LONG style, int width, int height)
{
    Discaro::Com::Ptr<IBaseFilter> renderer;
    // The renderer is looked up by the name it carries in the graph, so Build fails if it is
    // registered there under another one.
    if (FAILED(m_graph->FindFilterByName(u"Video Renderer", renderer.Out())) || !renderer) return false;
    const bool found = SUCCEEDED(renderer->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&m_video)));
    // m_video holds its own reference to the renderer, so the filter pointer is no longer needed.
    renderer.Reset();
    return found && SUCCEEDED(m_video->put_Owner(reinterpret_cast<OAHWND>(window))) &&
           SUCCEEDED(m_video->put_WindowStyle(style)) &&
           SUCCEEDED(m_video->SetWindowPosition(0, 0, width, height));
}

std::int64_t PreviewGraph::FramesShown() const
{
    if (!m_video) return 0;
    Discaro::Com::Ptr<IPreviewFrames> frames;
    if (FAILED(m_video->QueryInterface(IID_IPreviewFrames, frames.OutVoid()))) return 0;
    return frames->FramesShown();
}

bool PreviewGraph::Run() { return m_control && SUCCEEDED(m_control->Run()); }

void PreviewGraph::Stop()
{
    if (!m_control) return;
    m_control->Pause();
    m_control->StopWhenReady();
}

PreviewGraph::Event PreviewGraph::TakeEvent()
{
    LONG code = 0;
    LONG_PTR first = 0, second = 0;
    // A timeout of 0 makes GetEvent fail on an empty queue, which ends the loop. Events behind the
    // returned one stay queued, so one window message may call for repeated calls until None comes
    // back.
    while (m_events && SUCCEEDED(m_events->GetEvent(&code, &first, &second, 0))) {
        // GetEvent may allocate the parameters, so they are freed for every event, including those
        // that are ignored.
        m_events->FreeEventParams(code, first, second);
        if (code == EC_COMPLETE) return Event::Complete;
        if (code == EC_USERABORT) return Event::UserAbort;
    }
    return Event::None;
}

void PreviewGraph::SeekToStart()
{
    LONGLONG start = 0;
    if (m_seeking) m_seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

void PreviewGraph::Release()
{
    // Messages are stopped first, and the video window is hidden and detached from its owner while
    // m_video is still held.
    if (m_events) m_events->SetNotifyWindow(0, 0, 0);
    if (m_video) {
        m_video->put_Visible(0);
        m_video->put_Owner(0);
    }
    ReleaseHeld(m_video);
    ReleaseHeld(m_control);
    ReleaseHeld(m_graph);
    ReleaseHeld(m_events);
    ReleaseHeld(m_seeking);
    ReleaseHeld(m_decoder);
    ReleaseHeld(m_splitter);
}

} // namespace Varnis
