/*
 * Pictures arrive on the upstream filter's thread, wait there for their time, and are then handed
 * to a preview window. The input pin's Receive leads to the filter's Render, which sleeps in
 * WaitFor and then fills a PreviewPicture for ShowFrame. Run, Pause, Stop and a flush each change
 * their state first and then call Wake, so that a sleeping picture looks at the state again. The
 * IVideoWindow calls pass to the same window object or keep a value to be read back. The two
 * functions at the end put this one filter under two class ids.
 */
#include "VideoRenderer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "MediaGraph/BaseClasses.h"
#include "MediaGraph/CreateObject.h"
#include "MediaGraph/Strmif.h"
#include "MediaGraph/Uuids.h"
#include "MediaGraph/PictureLayout.h"
#include "RendererCommon.h"
#include "RenderWindowInternal.h"

namespace Discaro::Media {

namespace {

class PreviewVideoRenderer;

// The filter's only pin. It checks the format, then lends the upstream thread to the filter's
// Render for as long as the picture has to wait.
class RendererInput final : public CRenderedInputPin {
public:
    RendererInput(PreviewVideoRenderer* renderer, CCritSec* lock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT BeginFlush() override;
    // S_OK says that Receive may block, which it does: WaitFor sleeps inside it until the picture
    // is due.
    HRESULT ReceiveCanBlock() override { return S_OK; }

private:
    // Not owned: the pin is a member of the renderer it points to, so it cannot outlive it.
    PreviewVideoRenderer* m_renderer;
};

// Shows each picture when the graph's clock reaches its time (at once while
// no clock runs), in a child window of the owner; waits while paused.
class PreviewVideoRenderer final : public CBaseFilter, public NoAutomation<IVideoWindow>, public IPreviewFrames {
public:
    PreviewVideoRenderer(IUnknown* outer, HRESULT* phr)
        : CBaseFilter("Video Renderer", outer, &m_filterLock, CLSID_VideoRenderer, phr),
          m_input(this, &m_filterLock, phr), m_window(MakePreviewWindow())
    {
        // The pass-through has this filter's owner as its outer object, so a plain AddRef would
        // count on the filter and keep it alive forever. The non-delegating count is the
        // pass-through's own.
        m_position = new CRendererPosPassThru("RendererPosition", CBaseFilter::GetOwner(), phr, &m_input);
        m_position->NonDelegatingAddRef();
    }
    ~PreviewVideoRenderer() override { m_position->NonDelegatingRelease(); }

    // The bases each bring their own IUnknown methods; these three overrides send them all to the
    // one count and the one query of CBaseFilter.
    HRESULT QueryInterface(REFIID iid, void** out) override { return CBaseFilter::QueryInterface(iid, out); }
    ULONG AddRef() override { return CBaseFilter::AddRef(); }
    ULONG Release() override { return CBaseFilter::Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IVideoWindow) return GetInterface(static_cast<IVideoWindow*>(this), out);
        if (iid == IID_IPreviewFrames) return GetInterface(static_cast<IPreviewFrames*>(this), out);
        // Seeking is answered by the pass-through, which was made with the input pin so that it
        // can ask upstream.
        if (iid == IID_IMediaSeeking || iid == IID_IMediaPosition) return m_position->NonDelegatingQueryInterface(iid, out);
        return CBaseFilter::NonDelegatingQueryInterface(iid, out);
    }

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_input : nullptr; }

    HRESULT Run(REFERENCE_TIME start) override
    {
        HRESULT hr = CBaseFilter::Run(start);
        Wake();
        return hr;
    }
    HRESULT Pause() override
    {
        // Must come before CBaseFilter::Pause, after which the filter is no longer stopped. Only a
        // start from stopped shows the window: one hidden by its owner during playback stays
        // hidden through a later pause.
        if (m_autoShow && IsStopped() && m_window->GetOwner() && !m_window->IsVisible()) m_window->SetVisible(true);
        HRESULT hr = CBaseFilter::Pause();
        Wake();
        return hr;
    }
    HRESULT Stop() override
    {
        // The state changes before the wake. The other way round, a woken picture could still find
        // the filter running and go back to sleep until its time.
        HRESULT hr = CBaseFilter::Stop();
        Wake();
        return hr;
    }
    void Wake()
    {
        // WaitFor holds this lock from its look at the state until it sleeps. So a change it did
        // not see raises the generation only after the sleep began, and no wake is lost.
        std::lock_guard<std::mutex> hold(m_waitLock);
        ++m_generation;
        m_wake.notify_all();
    }

    // Waits for the picture's time; false when a flush, a stop or a seek
    // came first (the picture is dropped).
    bool WaitFor(IMediaSample* sample)
    {
        REFERENCE_TIME start = 0, end = 0;
        // A sample without a time is not an error: it is shown as soon as the filter runs.
        const bool timed = SUCCEEDED(sample->GetTime(&start, &end));
        std::unique_lock<std::mutex> hold(m_waitLock);
        for (;;) {
            // Looked at again after each sleep, so a flush or stop wins even over a picture that
            // has just become due.
            if (m_input.IsFlushing() || IsStopped()) return false;
            if (State() == State_Running) {
                REFERENCE_TIME now = 0;
                // StreamTime fails when there is no clock to ask, and the picture then goes out at
                // once. A late picture is shown too, not dropped.
                if (!timed || FAILED(StreamTime(now)) || now >= start) return true;
                const unsigned long long generation = m_generation;
                // Times are in units of 100 ns, so dividing by 10 gives microseconds: 400000 units
                // ahead sleeps 40 ms. After the sleep the graph's clock is asked again, since it
                // need not keep pace with the one that timed the sleep.
                m_wake.wait_for(hold, std::chrono::microseconds((start - now) / 10),
                                [&] { return m_generation != generation; });
            } else {
                const unsigned long long generation = m_generation;
                // Paused, the picture is held here. Wake normally ends the sleep; the 50 ms limit
                // has the state looked at again even without one.
                m_wake.wait_for(hold, std::chrono::milliseconds(50), [&] { return m_generation != generation; });
            }
        }
    }

    // Runs on the thread that delivers the sample. A picture that is dropped still answers S_OK,
    // so that upstream goes on sending; only a sample without a readable buffer is an error.
    HRESULT Render(IMediaSample* sample)
    {
        m_position->RegisterMediaTime(sample);
        if (!WaitFor(sample)) return S_OK;
        BYTE* bits = nullptr;
        if (FAILED(sample->GetPointer(&bits))) return E_POINTER;
        const CMediaType& mt = m_input.CurrentMediaType();
        PreviewPicture picture;
        if (!PictureSize(mt, picture.width, picture.height)) return S_OK;
        if (*mt.Subtype() == MEDIASUBTYPE_YV12) {
            // A sample shorter than its format promises is dropped, since the window would
            // otherwise read past the buffer's end.
            if (sample->GetActualDataLength() < Yv12Bytes(picture.width, picture.height)) return S_OK;
            const Yv12Planes p = Yv12Layout(bits, picture.width, picture.height);
            picture.layout = PreviewPicture::Layout::Yuv420;
            // YV12 stores V ahead of U in memory, while PreviewPicture wants Y, U, V; the planes
            // are therefore assigned by name and not by their order in the buffer.
            picture.planes[0] = p.y;
            picture.planes[1] = p.u;
            picture.planes[2] = p.v;
            picture.strides[0] = picture.width;
            picture.strides[1] = picture.strides[2] = p.chromaWidth;
        } else {
            // Four bytes a pixel without padding: 640 by 480 needs 1228800 bytes.
            if (sample->GetActualDataLength() < picture.width * picture.height * 4) return S_OK;
            picture.planes[0] = bits;
            picture.strides[0] = picture.width * 4;
        }
        if (m_window) m_window->ShowFrame(picture);
        // Reached only by pictures that got through the wait and the size checks; stopping does
        // not set it back.
        ++m_frames;
        return S_OK;
    }

    std::int64_t FramesShown() override { return m_frames; }

    // IVideoWindow: the owner, style, place and visibility of the window; the
    // rest belongs to a top-level video window, which this one never is.
    HRESULT put_Caption(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Caption(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_WindowStyle(LONG style) override
    {
        m_window->SetStyle(style);
        return S_OK;
    }
    HRESULT get_WindowStyle(LONG* style) override
    {
        if (!style) return E_POINTER;
        *style = m_window->GetStyle();
        return S_OK;
    }
    // Kept for its owner to read back: a child window takes no frame.
    HRESULT put_WindowStyleEx(LONG style) override
    {
        // The window is not told of this value.
        m_styleEx = style;
        return S_OK;
    }
    HRESULT get_WindowStyleEx(LONG* style) override
    {
        if (!style) return E_POINTER;
        *style = m_styleEx;
        return S_OK;
    }
    // With AutoShow on (as made) the window shows itself when the graph
    // starts; off, it keeps the visibility its owner gives it.
    HRESULT put_AutoShow(LONG autoShow) override
    {
        m_autoShow = autoShow != 0;
        return S_OK;
    }
    HRESULT get_AutoShow(LONG* autoShow) override
    {
        if (!autoShow) return E_POINTER;
        *autoShow = m_autoShow ? -1 : 0;
        // Automation's true is -1, so a value put as 1 reads back as -1.
        return S_OK;
    }
    HRESULT put_WindowState(LONG) override { return E_NOTIMPL; }
    HRESULT get_WindowState(LONG*) override { return E_NOTIMPL; }
    HRESULT put_BackgroundPalette(LONG) override { return E_NOTIMPL; }
    HRESULT get_BackgroundPalette(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Visible(LONG visible) override
    {
        m_window->SetVisible(visible != 0);
        return S_OK;
    }
    HRESULT get_Visible(LONG* visible) override
    {
        if (!visible) return E_POINTER;
        *visible = m_window->IsVisible() ? -1 : 0;
        return S_OK;
    }
    HRESULT put_Left(LONG) override { return E_NOTIMPL; }
    HRESULT get_Left(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Width(LONG) override { return E_NOTIMPL; }
    HRESULT get_Width(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Top(LONG) override { return E_NOTIMPL; }
    HRESULT get_Top(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Height(LONG) override { return E_NOTIMPL; }
    HRESULT get_Height(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Owner(OAHWND owner) override
    {
        return m_window->SetOwner(reinterpret_cast<HWND>(owner)) ? S_OK : E_FAIL;
    }
    HRESULT get_Owner(OAHWND* owner) override
    {
        if (!owner) return E_POINTER;
        *owner = reinterpret_cast<OAHWND>(m_window->GetOwner());
        return S_OK;
    }
    // The window's mouse and key messages go on to the drain.
    HRESULT put_MessageDrain(OAHWND drain) override
    {
        // Kept here as well because PreviewWindowOps offers no way to read the drain back.
        m_drain = drain;
        m_window->SetDrain(reinterpret_cast<HWND>(drain));
        return S_OK;
    }
    HRESULT get_MessageDrain(OAHWND* drain) override
    {
        if (!drain) return E_POINTER;
        *drain = m_drain;
        return S_OK;
    }
    HRESULT get_BorderColor(LONG*) override { return E_NOTIMPL; }
    HRESULT put_BorderColor(LONG) override { return E_NOTIMPL; }
    HRESULT get_FullScreenMode(LONG*) override { return E_NOTIMPL; }
    HRESULT put_FullScreenMode(LONG) override { return E_NOTIMPL; }
    // Without an owner the window becomes a pop-up of its own (full screen).
    HRESULT SetWindowForeground(LONG focus) override
    {
        // A zero focus changes nothing and still succeeds.
        if (focus) m_window->ShowForeground();
        return S_OK;
    }
    HRESULT NotifyOwnerMessage(OAHWND, LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
    HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override
    {
        m_window->SetPosition(left, top, width, height);
        return S_OK;
    }
    HRESULT GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) override
    {
        // All four pointers are required; with one missing, none is written.
        if (!left || !top || !width || !height) return E_POINTER;
        m_window->GetPosition(*left, *top, *width, *height);
        return S_OK;
    }
    HRESULT GetMinIdealImageSize(LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT GetMaxIdealImageSize(LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT GetRestorePosition(LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT HideCursor(LONG) override { return E_NOTIMPL; }
    HRESULT IsCursorHidden(LONG*) override { return E_NOTIMPL; }

private:
    // Declared ahead of m_input, which keeps its address, so the lock is built before the pin and
    // destroyed after it.
    CCritSec m_filterLock;
    RendererInput m_input;
    // Holds one non-delegating reference, taken in the constructor and given back in the
    // destructor.
    CRendererPosPassThru* m_position = nullptr;
    std::unique_ptr<PreviewWindowOps> m_window;
    std::atomic<LONGLONG> m_frames{0};
    std::atomic<bool> m_autoShow{true};
    std::atomic<OAHWND> m_drain{0};
    std::atomic<LONG> m_styleEx{0};
    // Guards m_generation. The sleep in WaitFor lets go of it, which is how Wake gets in.
    std::mutex m_waitLock;
    std::condition_variable m_wake;
    // Counts the wakes. A sleeper compares it with the value it saw before, so a spurious wake-up
    // does not end the sleep.
    unsigned long long m_generation = 0;
};

RendererInput::RendererInput(PreviewVideoRenderer* renderer, CCritSec* lock, HRESULT* phr)
    : CRenderedInputPin("RendererInput", renderer, lock, phr, u"Input"), m_renderer(renderer)
{
}

HRESULT RendererInput::CheckMediaType(const CMediaType* mt)
{
    const bool planar = *mt->Subtype() == MEDIASUBTYPE_YV12;
    // The order matters: the format block is read as a VIDEOINFOHEADER only after its type and
    // length have been checked.
    if (*mt->Type() != MEDIATYPE_Video || (!planar && *mt->Subtype() != MEDIASUBTYPE_RGB32) ||
        *mt->FormatType() != FORMAT_VideoInfo || mt->FormatLength() < sizeof(VIDEOINFOHEADER))
        return VFW_E_TYPE_NOT_ACCEPTED;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt->Format());
    // A planar picture is top-down whatever the sign of its height.
    const bool rows = planar ? vih->bmiHeader.biBitCount == 12 : vih->bmiHeader.biBitCount == 32;
    // YV12 averages 12 bits a pixel, 8 of luma and 4 of chroma. Either sign of height passes, but
    // not zero.
    return vih->bmiHeader.biWidth > 0 && vih->bmiHeader.biHeight != 0 && rows ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT RendererInput::Receive(IMediaSample* sample)
{
    // Anything but S_OK, even a success code such as S_FALSE, goes back upstream and the sample is
    // not shown.
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    if (m_bAtEndOfStream) return VFW_E_SAMPLE_REJECTED_EOS;
    return m_renderer->Render(sample);
}

HRESULT RendererInput::BeginFlush()
{
    // The base marks the pin as flushing first; a picture woken before that would find no flush
    // and sleep again.
    HRESULT hr = CRenderedInputPin::BeginFlush();
    m_renderer->Wake();
    return hr;
}

} // namespace

void RegisterVideoRenderer()
{
    // Being a function's static, it is made on the first call and stays registered until the
    // process ends.
    static const Discaro::Com::ProcessClass renderer(CLSID_VideoRenderer, &CreateMediaObject<PreviewVideoRenderer>);
}

std::unique_ptr<Discaro::Com::ProcessClass> RegisterMixingRendererClass()
{
    auto mixer =
        std::make_unique<Discaro::Com::ProcessClass>(CLSID_VideoMixingRenderer, &CreateMediaObject<PreviewVideoRenderer>);
    // A refused registration is turned into null, so a caller need only test the pointer.
    if (!mixer->Registered()) mixer.reset();
    return mixer;
}

} // namespace Discaro::Media
