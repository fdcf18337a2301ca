// The graph manager.
#include "FilterGraph.h"

#include "GraphInternal.h"

#include "Com/Com.h"
#include "Com/Object.h"
#include "NotifyWindow.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

namespace {

// Null until the host sets a poster. It is read afresh for each post, so a change takes effect
// with the next event.
std::atomic<MediaGraphWindowPoster> g_windowPoster{nullptr};

MediaGraphWindowPoster WindowPoster()
{
    return g_windowPoster.load(std::memory_order_acquire);
}

// ---------------------------------------------------------------- system clock

class SystemClock final : public CUnknown, public IReferenceClock {
public:
    SystemClock() : CUnknown("SystemClock", nullptr) { }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), out);
        return CUnknown::NonDelegatingQueryInterface(iid, out);
    }
    // Counts 100 ns units from the monotonic clock, which changes of the wall time do not move.
    // With tv_sec 12 and tv_nsec 345678900 the result is 120000000 + 3456789 = 123456789.
    HRESULT GetTime(REFERENCE_TIME* time) override
    {
        if (!time) return E_POINTER;
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        *time = static_cast<REFERENCE_TIME>(ts.tv_sec) * UNITS + ts.tv_nsec / 100;
        return S_OK;
    }
    HRESULT AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HANDLE, DWORD_PTR*) override { return E_NOTIMPL; }
    HRESULT AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HANDLE, DWORD_PTR*) override { return E_NOTIMPL; }
    HRESULT Unadvise(DWORD_PTR) override { return E_NOTIMPL; }
};

using Discaro::Com::Ptr;

// The pins of a filter, each with a reference.
std::vector<IPin*> PinsOf(IBaseFilter* filter)
{
    std::vector<IPin*> pins;
    Ptr<IEnumPins> e;
    if (FAILED(filter->EnumPins(e.Out())) || !e) return pins;
    IPin* pin = nullptr;
    ULONG got = 0;
    while (e->Next(1, &pin, &got) == S_OK && got == 1) pins.push_back(pin);
    return pins;
}

// Gives back the references PinsOf collected. Each caller of PinsOf must come through here on
// every path.
void ReleaseAll(std::vector<IPin*>& pins)
{
    for (IPin* p : pins) p->Release();
    pins.clear();
}

// The answer stays PINDIR_INPUT when the pin writes none.
PIN_DIRECTION DirectionOf(IPin* pin)
{
    PIN_DIRECTION d = PINDIR_INPUT;
    pin->QueryDirection(&d);
    return d;
}

// The pointer returned carries no reference, so callers compare it or look it up with InGraph
// before they use it as a filter. It is null when the pin gives no information or has no owner,
// and InGraph then answers false.
IBaseFilter* OwnerOf(IPin* pin)
{
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
    if (info.pFilter) info.pFilter->Release(); // the graph holds it; identity only
    return info.pFilter;
}

// Holds the filters, connects their pins, drives them through stopped, paused and running, and
// gathers their events. Two locks divide the work: m_lock covers the filter list and state
// changes, m_eventMutex the event queue and the completion count. Where both are needed, m_lock
// comes first, as in ResetCompletion. Notify takes only m_eventMutex, so a filter thread can
// report an event while another thread holds m_lock to stop that filter. Seeking and position
// calls are passed on to the filters that IsRenderer picks out.
class FilterGraph final : public CUnknown,
                          public IGraphBuilder,
                          public IMediaControl,
                          public IMediaEventEx,
                          public IMediaEventSink,
                          public IMediaSeeking,
                          public IMediaPosition,
                          public IBasicAudio,
                          public IMediaFilter {
public:
    explicit FilterGraph(IUnknown* outer) : CUnknown("FilterGraph", outer)
    {
        // If this fails m_eventFd stays -1: GetEventHandle then fails, but GetEvent and
        // WaitForCompletion go on working through the condition variable.
        m_eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        CreateSystemClock(&m_clock);
    }

    ~FilterGraph() override
    {
        // The filters must be stopped before their pins are taken apart below.
        Stop();
        // Filters leave the graph before it goes.
        while (!m_filters.empty()) {
            Entry e = m_filters.back();
            m_filters.pop_back();
            DisconnectFilter(e.filter);
            e.filter->JoinFilterGraph(nullptr, nullptr);
            e.filter->Release();
        }
        if (m_clock) m_clock->Release();
        if (m_eventFd >= 0) close(m_eventFd);
    }

    DECLARE_IUNKNOWN

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override
    {
        // Several bases derive from IUnknown and IDispatch, so each cast names the one base that
        // answers. For IDispatch that is IMediaControl, and a given identifier yields the same
        // pointer each time.
        if (iid == IID_IGraphBuilder || iid == IID_IFilterGraph)
            return GetInterface(static_cast<IGraphBuilder*>(this), out);
        if (iid == IID_IMediaControl || iid == IID_IDispatch)
            return GetInterface(static_cast<IMediaControl*>(this), out);
        if (iid == IID_IMediaEventEx || iid == IID_IMediaEvent)
            return GetInterface(static_cast<IMediaEventEx*>(this), out);
        if (iid == IID_IMediaEventSink) return GetInterface(static_cast<IMediaEventSink*>(this), out);
        if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), out);
        if (iid == IID_IMediaPosition) return GetInterface(static_cast<IMediaPosition*>(this), out);
        if (iid == IID_IBasicAudio) return GetInterface(static_cast<IBasicAudio*>(this), out);
        if (iid == IID_IMediaFilter || iid == IID_IPersist) return GetInterface(static_cast<IMediaFilter*>(this), out);
        return CUnknown::NonDelegatingQueryInterface(iid, out);
    }

    // ------------------------------------------------------------ IFilterGraph

    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override
    {
        if (!filter) return E_POINTER;
        CAutoLock lock(&m_lock);
        for (const Entry& e : m_filters)
            if (e.filter == filter) return VFW_E_DUPLICATE_NAME;
        std::u16string wanted = name && *name ? std::u16string(name) : u"Filter";
        std::u16string unique = wanted;
        HRESULT result = S_OK;
        for (int n = 1; NameTaken(unique); ++n) {
            // " 0001", " 0002", ... as the platform's graph names copies.
            char16_t suffix[8];
            // Writes the digits from the right: n = 37 puts '7' in suffix[4], '3' in suffix[3] and
            // '0' in the two before, giving " 0037". Four digits are all there is room for, hence
            // the limit of 9999 below.
            int v = n;
            for (int i = 4; i >= 1; --i, v /= 10) suffix[i] = static_cast<char16_t>(u'0' + v % 10);
            suffix[0] = u' ';
            unique = wanted + std::u16string(suffix, 5);
            result = VFW_S_DUPLICATE_NAME;
            if (n > 9999) return VFW_E_DUPLICATE_NAME;
        }
        HRESULT hr =
            filter->JoinFilterGraph(static_cast<IFilterGraph*>(static_cast<IGraphBuilder*>(this)), unique.c_str());
        // A filter that refuses to join is left without a reference and outside the list.
        if (FAILED(hr)) return hr;
        filter->AddRef();
        // A filter that arrives later gets the same clock as those already there; SetSyncSource
        // reaches only the filters present when it is called.
        if (m_clock) filter->SetSyncSource(m_clock);
        m_filters.push_back({filter, unique});
        return result;
    }

    HRESULT RemoveFilter(IBaseFilter* filter) override
    {
        if (!filter) return E_POINTER;
        CAutoLock lock(&m_lock);
        for (auto it = m_filters.begin(); it != m_filters.end(); ++it) {
            if (it->filter != filter) continue;
            // Only this filter is stopped, and before its pins go, so that it is not streaming
            // while it is disconnected.
            if (m_state != State_Stopped) filter->Stop();
            DisconnectFilter(filter);
            filter->SetSyncSource(nullptr);
            filter->JoinFilterGraph(nullptr, nullptr);
            m_filters.erase(it);
            // Comes last because it may drop the final reference, after which the filter must not
            // be touched. RemoveFilter gives up here the reference AddFilter took.
            filter->Release();
            return S_OK;
        }
        return VFW_E_NOT_FOUND;
    }

    HRESULT EnumFilters(IEnumFilters** out) override
    {
        if (!out) return E_POINTER;
        std::vector<IBaseFilter*> filters;
        {
            CAutoLock lock(&m_lock);
            // Most recently added first, as the platform's graph lists them.
            for (auto it = m_filters.rbegin(); it != m_filters.rend(); ++it) filters.push_back(it->filter);
        }
        return MakeFilterEnumerator(std::move(filters), out);
    }

    HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) override
    {
        if (!name || !filter) return E_POINTER;
        CAutoLock lock(&m_lock);
        for (const Entry& e : m_filters) {
            if (e.name == name) {
                *filter = e.filter;
                e.filter->AddRef();
                return S_OK;
            }
        }
        *filter = nullptr;
        return VFW_E_NOT_FOUND;
    }

    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) override
    {
        if (!out || !in) return E_POINTER;
        CAutoLock lock(&m_lock);
        // Connections change only in a stopped graph: the renderer set counted by ResetCompletion
        // and the order from DownstreamFirst both rest on them.
        if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
        // A pin whose owner cannot be told also ends here, because InGraph never finds a null
        // filter.
        if (!InGraph(OwnerOf(out)) || !InGraph(OwnerOf(in))) return VFW_E_NOT_IN_GRAPH;
        if (DirectionOf(out) != PINDIR_OUTPUT || DirectionOf(in) != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
        return out->Connect(in, mt);
    }

    HRESULT Reconnect(IPin* pin) override
    {
        if (!pin) return E_POINTER;
        CAutoLock lock(&m_lock);
        if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
        Ptr<IPin> peer;
        if (FAILED(pin->ConnectedTo(peer.Out())) || !peer) return VFW_E_NOT_CONNECTED;
        // The caller may pass either end of the connection; the two are sorted into output and
        // input here, since Connect is called on the output.
        IPin* out = DirectionOf(pin) == PINDIR_OUTPUT ? pin : peer.Get();
        IPin* in = out == pin ? peer.Get() : pin;
        CMediaType mt;
        // Read before the disconnect, while the connection still has a type; the pins are then
        // joined again with that same type.
        out->ConnectionMediaType(&mt);
        out->Disconnect();
        in->Disconnect();
        return out->Connect(in, &mt);
    }

    HRESULT Disconnect(IPin* pin) override
    {
        if (!pin) return E_POINTER;
        CAutoLock lock(&m_lock);
        return pin->Disconnect();
    }

    HRESULT SetDefaultSyncSource() override
    {
        Ptr<IReferenceClock> clock;
        HRESULT hr = CreateSystemClock(clock.Out());
        if (FAILED(hr)) return hr;
        return SetSyncSource(clock.Get());
    }

    // ------------------------------------------------------------ IGraphBuilder

    HRESULT Connect(IPin* out, IPin* in) override { return ConnectDirect(out, in, nullptr); }
    // Connects the pin to a free input of a filter already in the graph
    // (those added first are tried first), then renders that filter's
    // outputs in turn; a video stream nothing takes goes to a new Video
    // Renderer, a sound stream to a new sound renderer, when the process
    // registered them. Streams left over make the answer VFW_S_PARTIAL_RENDER.
    HRESULT Render(IPin* out) override
    {
        // Works together with RenderOutputsOf: each calls the other, one connection further
        // downstream each time, until a filter has no free outputs left.
        if (!out) return E_POINTER;
        if (DirectionOf(out) != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
        Ptr<IPin> peer;
        if (SUCCEEDED(out->ConnectedTo(peer.Out())) && peer) return VFW_E_ALREADY_CONNECTED;
        std::vector<IBaseFilter*> candidates;
        {
            // Held only while the candidates are gathered. ConnectDirect takes the lock again for
            // each attempt and checks the state and membership anew.
            CAutoLock lock(&m_lock);
            if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
            if (!InGraph(OwnerOf(out))) return VFW_E_NOT_IN_GRAPH;
            for (const Entry& e : m_filters)
                if (e.filter != OwnerOf(out)) candidates.push_back(e.filter);
        }
        for (IBaseFilter* filter : candidates) {
            auto pins = PinsOf(filter);
            bool connected = false;
            for (IPin* in : pins) {
                Ptr<IPin> other;
                // Once one input has taken the stream the remaining pins are passed over, since an
                // output has a single peer.
                if (connected || DirectionOf(in) != PINDIR_INPUT) continue;
                if (SUCCEEDED(in->ConnectedTo(other.Out())) && other) continue;
                connected = SUCCEEDED(ConnectDirect(out, in, nullptr));
            }
            ReleaseAll(pins);
            // The first filter that accepts the pin settles the choice; what becomes of its own
            // outputs is the answer of the whole call.
            if (connected) return RenderOutputsOf(filter);
        }
        if (OffersMajorType(out, MEDIATYPE_Stream) || OffersMajorType(out, MEDIATYPE_Interleaved))
            return RenderThroughSplitter(out);
        // Video is asked about first, so a pin that offers both kinds goes to the video renderer.
        const bool video = OffersMajorType(out, MEDIATYPE_Video);
        if (!video && !OffersMajorType(out, MEDIATYPE_Audio)) return VFW_E_CANNOT_RENDER;
        Ptr<IBaseFilter> renderer;
        if (FAILED(CoCreateInstance(video ? CLSID_VideoRenderer : CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IBaseFilter, reinterpret_cast<void**>(renderer.Out()))))
            return VFW_E_CANNOT_RENDER;
        HRESULT hr = AddFilter(renderer.Get(), video ? u"Video Renderer" : u"Default DirectSound Device");
        if (FAILED(hr)) return hr;
        auto pins = PinsOf(renderer.Get());
        hr = VFW_E_CANNOT_RENDER;
        // Stops trying at the first input that connects, because hr is then no longer a failure.
        for (IPin* in : pins)
            if (FAILED(hr) && DirectionOf(in) == PINDIR_INPUT) hr = ConnectDirect(out, in, nullptr);
        ReleaseAll(pins);
        if (FAILED(hr)) {
            // Takes the renderer created above out again, so a failed attempt leaves no
            // unconnected filter in the graph.
            RemoveFilter(renderer.Get());
            return VFW_E_CANNOT_RENDER;
        }
        return S_OK;
    }

    // A File Source (Async.) for the file, then its output rendered.
    HRESULT RenderFile(LPCWSTR file, LPCWSTR) override
    {
        Ptr<IBaseFilter> source;
        HRESULT hr = AddSourceFilter(file, file, source.Out());
        if (FAILED(hr)) return hr;
        return RenderOutputsOf(source.Get());
    }

    // Creates the source, loads the file and only then adds the filter, so a file that cannot be
    // opened never shows up in the graph. On success the caller gets a reference of its own beside
    // the one the graph holds. Without a name the filter is called by its file.
    HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** out) override
    {
        if (!file || !out) return E_POINTER;
        *out = nullptr;
        Ptr<IBaseFilter> source;
        HRESULT hr = CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                      reinterpret_cast<void**>(source.Out()));
        if (FAILED(hr)) return hr;
        Ptr<IFileSourceFilter> load;
        hr = source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(load.Out()));
        if (FAILED(hr)) return hr;
        hr = load->Load(file, nullptr);
        if (FAILED(hr)) return hr;
        hr = AddFilter(source.Get(), name ? name : file);
        if (FAILED(hr)) return hr;
        *out = source.Get();
        (*out)->AddRef();
        return S_OK;
    }
    HRESULT SetLogFile(DWORD_PTR) override { return S_OK; }
    HRESULT Abort() override
    {
        m_abort = true;
        return S_OK;
    }
    HRESULT ShouldOperationContinue() override { return m_abort ? S_FALSE : S_OK; }

    // ------------------------------------------------------------ IDispatch (no type information)

    HRESULT GetTypeInfoCount(UINT* count) override
    {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

    // ------------------------------------------------------------ IMediaControl / IMediaFilter

    HRESULT Run() override { return Run(0); }

    // From stopped, the graph passes through paused first, so each filter has its resources before
    // any is told to run. The start time passed in is not used; the clock is read instead. If any
    // filter fails, the whole graph is stopped and the first error returned.
    HRESULT Run(REFERENCE_TIME) override
    {
        CAutoLock lock(&m_lock);
        if (m_state == State_Running) return S_OK;
        if (m_state == State_Stopped) {
            // Must come before the filters start: a short stream could report its end at once, and
            // a later reset would wipe that out.
            ResetCompletion(true);
            HRESULT hr = PauseAll();
            if (FAILED(hr)) {
                StopAll();
                return hr;
            }
        }
        REFERENCE_TIME now = 0;
        // One reading is shared by all filters, so they measure stream time from the same base.
        // Without a clock it stays 0.
        if (m_clock) m_clock->GetTime(&now);
        HRESULT result = S_OK;
        for (IBaseFilter* f : DownstreamFirst()) {
            // The loop goes on after a failure and keeps the first error, so later filters are
            // still told to run before StopAll stops them all.
            HRESULT hr = f->Run(now);
            if (FAILED(hr) && SUCCEEDED(result)) result = hr;
        }
        m_state = State_Running;
        if (FAILED(result)) {
            StopAll();
            return result;
        }
        return S_OK;
    }

    HRESULT Pause() override
    {
        CAutoLock lock(&m_lock);
        // Only a start from stopped counts the renderers anew. Pausing a running graph keeps the
        // ends of stream already reported.
        if (m_state == State_Stopped) ResetCompletion(true);
        HRESULT hr = PauseAll();
        if (FAILED(hr)) StopAll();
        return hr;
    }

    HRESULT Stop() override
    {
        CAutoLock lock(&m_lock);
        return StopAll();
    }

    HRESULT GetState(LONG, OAFilterState* state) override
    {
        if (!state) return E_POINTER;
        *state = m_state;
        return S_OK;
    }

    HRESULT GetState(DWORD, FILTER_STATE* state) override
    {
        if (!state) return E_POINTER;
        *state = m_state;
        return S_OK;
    }

    HRESULT RenderFile(BSTR) override { return E_NOTIMPL; }
    HRESULT AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
    HRESULT get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
    HRESULT get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }

    // Passing through paused lets the filters take in data at their present position before the
    // graph stops.
    HRESULT StopWhenReady() override
    {
        CAutoLock lock(&m_lock);
        PauseAll();
        return StopAll();
    }

    HRESULT GetClassID(CLSID* clsid) override
    {
        if (!clsid) return E_POINTER;
        *clsid = CLSID_FilterGraph;
        return S_OK;
    }

    HRESULT SetSyncSource(IReferenceClock* clock) override
    {
        CAutoLock lock(&m_lock);
        // Taken before the old clock is released: when both are the same object and the graph
        // holds the last reference, the other order would destroy it. A null clock is allowed and
        // is passed on, leaving the filters without one.
        if (clock) clock->AddRef();
        if (m_clock) m_clock->Release();
        m_clock = clock;
        for (const Entry& e : m_filters) e.filter->SetSyncSource(clock);
        return S_OK;
    }

    HRESULT GetSyncSource(IReferenceClock** clock) override
    {
        if (!clock) return E_POINTER;
        CAutoLock lock(&m_lock);
        *clock = m_clock;
        if (m_clock) m_clock->AddRef();
        return S_OK;
    }

    // ------------------------------------------------------------ events

    HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override
    {
        std::lock_guard<std::mutex> guard(m_eventMutex);
        if (code == EC_COMPLETE && !m_cancelled.count(EC_COMPLETE)) {
            // The second parameter names the filter that finished. It serves as a key in the sets
            // and is not called.
            auto* filter = reinterpret_cast<IBaseFilter*>(param2);
            if (!m_renderers.count(filter) || m_completed.count(filter)) return S_OK;
            m_completed.insert(filter);
            if (m_completed.size() == m_renderers.size()) PostLocked(EC_COMPLETE, S_OK, 0);
            return S_OK;
        }
        PostLocked(code, param1, param2);
        return S_OK;
    }

    HRESULT GetEventHandle(OAEVENT* handle) override
    {
        if (!handle) return E_POINTER;
        if (m_eventFd < 0) return E_FAIL;
        *handle = m_eventFd;
        return S_OK;
    }

    // Takes the oldest event. A negative timeout waits without end and 0 only polls; when time
    // runs out the outputs are zeroed and the answer is E_ABORT.
    HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) override
    {
        if (!code || !param1 || !param2) return E_POINTER;
        std::unique_lock<std::mutex> lock(m_eventMutex);
        auto ready = [this] { return !m_events.empty(); };
        if (timeoutMs < 0)
            m_eventCv.wait(lock, ready);
        else if (!m_eventCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
            *code = 0;
            *param1 = *param2 = 0;
            return E_ABORT;
        }
        const Event e = m_events.front();
        m_events.pop_front();
        // The descriptor stays readable until the last event is taken, so a host that polls it can
        // fetch one event per wake-up. Being non-blocking, the read returns at once even if
        // notification was off and nothing was written.
        if (m_events.empty() && m_eventFd >= 0) {
            eventfd_t drained;
            eventfd_read(m_eventFd, &drained);
        }
        *code = e.code;
        *param1 = e.param1;
        *param2 = e.param2;
        return S_OK;
    }

    // Waits for the code that ended the run without taking anything from the event queue. The
    // result stays until the next ResetCompletion, so it can still be asked for after the graph
    // has been stopped.
    HRESULT WaitForCompletion(LONG timeoutMs, LONG* code) override
    {
        if (!code) return E_POINTER;
        *code = 0;
        std::unique_lock<std::mutex> lock(m_eventMutex);
        auto done = [this] { return m_completion != 0; };
        if (!done()) {
            // If the graph is not running, no end can be expected, and a wait without a timeout
            // might never return.
            if (m_state != State_Running) return VFW_E_WRONG_STATE;
            if (timeoutMs < 0)
                m_eventCv.wait(lock, done);
            else if (!m_eventCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), done))
                return E_ABORT;
        }
        *code = m_completion;
        return S_OK;
    }

    HRESULT CancelDefaultHandling(LONG code) override
    {
        std::lock_guard<std::mutex> guard(m_eventMutex);
        // EC_COMPLETE is the one code Notify treats specially; for others there is nothing to
        // cancel.
        if (code != EC_COMPLETE) return S_FALSE;
        m_cancelled.insert(code);
        return S_OK;
    }

    HRESULT RestoreDefaultHandling(LONG code) override
    {
        std::lock_guard<std::mutex> guard(m_eventMutex);
        m_cancelled.erase(code);
        return S_OK;
    }

    // No parameter of the events this graph raises is allocated; private
    // codes (EC_USER and up) carry what their filter allocated, which their
    // host frees.
    HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }

    // Every event posts `message` (wParam 0, lParam the instance data) to
    // the window, as long as the notify flags allow; a null window stops it.
    HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instance) override
    {
        // Without a poster no message could be delivered. Clearing the window with null is
        // accepted either way.
        if (window && !WindowPoster()) return E_NOTIMPL;
        std::lock_guard<std::mutex> guard(m_eventMutex);
        m_notifyWindow = reinterpret_cast<HWND>(window);
        m_notifyMessage = static_cast<UINT>(message);
        m_notifyInstance = instance;
        // Events already waiting are announced at once.
        for (std::size_t i = 0; m_notifyWindow && i < m_events.size(); ++i) NotifyWindowLocked();
        return S_OK;
    }

    HRESULT SetNotifyFlags(LONG flags) override
    {
        // Refuses any bit other than AM_MEDIAEVENT_NONOTIFY. That flag silences the descriptor and
        // the window messages, while events are still queued and waiting callers still wake.
        if (flags & ~AM_MEDIAEVENT_NONOTIFY) return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(m_eventMutex);
        m_notifyFlags = flags;
        return S_OK;
    }

    HRESULT GetNotifyFlags(LONG* flags) override
    {
        if (!flags) return E_POINTER;
        std::lock_guard<std::mutex> guard(m_eventMutex);
        *flags = m_notifyFlags;
        return S_OK;
    }

    // ------------------------------------------------------------ seeking

    HRESULT GetCapabilities(DWORD* caps) override
    {
        if (!caps) return E_POINTER;
        DWORD all = ~DWORD(0);
        bool any = false;
        ForEachRendererSeeking([&](IMediaSeeking* s) {
            DWORD c = 0;
            if (SUCCEEDED(s->GetCapabilities(&c))) {
                all &= c;
                any = true;
            }
        });
        // The graph itself can always report where its sinks are.
        *caps = (any ? all : 0) | AM_SEEKING_CanGetCurrentPos;
        return S_OK;
    }

    // Narrows *caps to what the graph has. S_OK means all that was asked for, S_FALSE a part of
    // it, E_FAIL none; asking for nothing gives S_OK.
    HRESULT CheckCapabilities(DWORD* caps) override
    {
        if (!caps) return E_POINTER;
        DWORD have = 0;
        GetCapabilities(&have);
        const DWORD asked = *caps;
        *caps &= have;
        return *caps == asked ? S_OK : (*caps ? S_FALSE : E_FAIL);
    }

    HRESULT IsFormatSupported(const GUID* format) override
    {
        if (!format) return E_POINTER;
        return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
    }
    HRESULT QueryPreferredFormat(GUID* format) override
    {
        if (!format) return E_POINTER;
        *format = TIME_FORMAT_MEDIA_TIME;
        return S_OK;
    }
    HRESULT GetTimeFormat(GUID* format) override { return QueryPreferredFormat(format); }
    HRESULT IsUsingTimeFormat(const GUID* format) override { return IsFormatSupported(format); }
    HRESULT SetTimeFormat(const GUID* format) override
    {
        if (!format) return E_POINTER;
        return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_NOTIMPL;
    }

    // The longest stream decides the graph's duration.
    HRESULT GetDuration(LONGLONG* duration) override
    {
        if (!duration) return E_POINTER;
        bool any = false;
        LONGLONG longest = 0;
        ForEachRendererSeeking([&](IMediaSeeking* s) {
            LONGLONG d = 0;
            if (SUCCEEDED(s->GetDuration(&d))) {
                // The first answer replaces the starting 0 outright; later ones are compared with
                // it. With streams of 50000000 and 48000000 units the graph reports 50000000.
                longest = any ? std::max(longest, d) : d;
                any = true;
            }
        });
        if (!any) return E_NOTIMPL;
        *duration = longest;
        return S_OK;
    }

    // Takes the latest stop of all renderers, matching GetDuration: the graph is done only when
    // its last stream is.
    HRESULT GetStopPosition(LONGLONG* stop) override
    {
        if (!stop) return E_POINTER;
        bool any = false;
        LONGLONG latest = 0;
        ForEachRendererSeeking([&](IMediaSeeking* s) {
            LONGLONG t = 0;
            if (SUCCEEDED(s->GetStopPosition(&t))) {
                latest = any ? std::max(latest, t) : t;
                any = true;
            }
        });
        if (!any) return E_NOTIMPL;
        *stop = latest;
        return S_OK;
    }

    // Where the slowest sink is: the end of the last sample it received.
    HRESULT GetCurrentPosition(LONGLONG* current) override
    {
        if (!current) return E_POINTER;
        bool any = false;
        LONGLONG slowest = 0;
        ForEachRendererSeeking([&](IMediaSeeking* s) {
            LONGLONG t = 0;
            // Only S_OK counts, so a sink that answers with another success code is passed over.
            // If none has a position yet, the target of the last absolute seek is reported.
            if (s->GetCurrentPosition(&t) == S_OK) {
                slowest = any ? std::min(slowest, t) : t;
                any = true;
            }
        });
        *current = any ? slowest : m_seekStart.load();
        return S_OK;
    }

    HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                              const GUID* sourceFormat) override
    {
        if (!target) return E_POINTER;
        // A null format stands for the current one, which here is media time, so the only
        // conversion offered is a plain copy.
        const bool targetOk = !targetFormat || *targetFormat == TIME_FORMAT_MEDIA_TIME;
        const bool sourceOk = !sourceFormat || *sourceFormat == TIME_FORMAT_MEDIA_TIME;
        if (!targetOk || !sourceOk) return E_NOTIMPL;
        *target = source;
        return S_OK;
    }

    // A seek while running pauses the graph, moves every stream (the
    // sources flush what is under way) and runs again.
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override
    {
        CAutoLock lock(&m_lock);
        const FILTER_STATE was = m_state;
        // Besides holding the filters still, this sets m_state to paused; Run below would return
        // at once if it were still State_Running.
        if (was == State_Running) PauseAll();
        HRESULT result = E_NOTIMPL;
        bool any = false;
        ForEachRendererSeeking([&](IMediaSeeking* s) {
            // Each renderer gets fresh copies, because SetPositions may write through its pointers
            // and one renderer's answer must not become the next one's target.
            LONGLONG cur = current ? *current : 0, st = stop ? *stop : 0;
            HRESULT hr = s->SetPositions(current ? &cur : nullptr, currentFlags, stop ? &st : nullptr, stopFlags);
            // The first success stands: answers of failure, success, failure give success.
            // E_NOTIMPL remains when no renderer can seek.
            if (!any || FAILED(result)) result = hr;
            any = true;
        });
        // Kept for GetCurrentPosition until a sink has a sample after the seek. A relative move
        // gives no position to store, so it leaves the value alone.
        if (current && (currentFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning)
            m_seekStart = *current;
        // Each renderer must report its end again after the seek. The set of renderers is kept,
        // since seeking changes no connection.
        ResetCompletion(false);
        if (was == State_Running) {
            HRESULT hr = Run(0);
            if (FAILED(hr)) return hr;
        }
        return result;
    }

    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override
    {
        if (current) {
            HRESULT hr = GetCurrentPosition(current);
            if (FAILED(hr)) return hr;
        }
        if (stop) return GetStopPosition(stop);
        return S_OK;
    }

    // A graph counts as available from 0 up to its full duration; the error of GetDuration is
    // passed on when no renderer knows one.
    HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override
    {
        if (earliest) *earliest = 0;
        if (latest) return GetDuration(latest);
        return S_OK;
    }

    HRESULT SetRate(double rate) override
    {
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // rates.
        if (!(rate > 0.0)) return E_INVALIDARG;
        HRESULT result = E_NOTIMPL;
        ForEachRendererSeeking([&](IMediaSeeking* s) {
            HRESULT hr = s->SetRate(rate);
            if (FAILED(result) || FAILED(hr)) result = hr;
        });
        if (SUCCEEDED(result)) m_rate = rate;
        return result;
    }

    HRESULT GetRate(double* rate) override
    {
        if (!rate) return E_POINTER;
        *rate = m_rate;
        return S_OK;
    }

    HRESULT GetPreroll(LONGLONG* preroll) override
    {
        if (!preroll) return E_POINTER;
        *preroll = 0;
        return S_OK;
    }

    // ------------------------------------------------------------ IMediaPosition (seconds, over the seeking above)

    HRESULT get_Duration(REFTIME* length) override { return Seconds(&FilterGraph::GetDuration, length); }
    HRESULT put_CurrentPosition(REFTIME time) override
    {
        // Seconds become 100 ns units: 1.5 gives 15000000. The stop position is left as it is.
        LONGLONG at = static_cast<LONGLONG>(time * 1e7);
        return SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    }
    HRESULT get_CurrentPosition(REFTIME* time) override { return Seconds(&FilterGraph::GetCurrentPosition, time); }
    HRESULT get_StopTime(REFTIME* time) override { return Seconds(&FilterGraph::GetStopPosition, time); }
    HRESULT put_StopTime(REFTIME time) override
    {
        LONGLONG at = static_cast<LONGLONG>(time * 1e7);
        return SetPositions(nullptr, AM_SEEKING_NoPositioning, &at, AM_SEEKING_AbsolutePositioning);
    }
    HRESULT get_PrerollTime(REFTIME* time) override { return Seconds(&FilterGraph::GetPreroll, time); }
    HRESULT put_PrerollTime(REFTIME) override { return E_NOTIMPL; }
    HRESULT put_Rate(double rate) override { return SetRate(rate); }
    HRESULT get_Rate(double* rate) override { return GetRate(rate); }
    HRESULT CanSeekForward(LONG* can) override { return Can(AM_SEEKING_CanSeekForwards, can); }
    HRESULT CanSeekBackward(LONG* can) override { return Can(AM_SEEKING_CanSeekBackwards, can); }

    // ------------------------------------------------------------ IBasicAudio (the first filter that has one)

    HRESULT put_Volume(LONG volume) override { return OnSoundRenderer([&](IBasicAudio* a) { return a->put_Volume(volume); }); }
    HRESULT get_Volume(LONG* volume) override { return OnSoundRenderer([&](IBasicAudio* a) { return a->get_Volume(volume); }); }
    HRESULT put_Balance(LONG balance) override
    {
        return OnSoundRenderer([&](IBasicAudio* a) { return a->put_Balance(balance); });
    }
    HRESULT get_Balance(LONG* balance) override
    {
        return OnSoundRenderer([&](IBasicAudio* a) { return a->get_Balance(balance); });
    }

private:
    // The graph owns one reference to each filter listed, taken in AddFilter and given up in
    // RemoveFilter or the destructor.
    struct Entry {
        IBaseFilter* filter;
        std::u16string name;
    };

    // Runs one of the seeking getters and divides by 1e7, so 25000000 units become 2.5 seconds. On
    // failure *out is not written.
    HRESULT Seconds(HRESULT (FilterGraph::*get)(LONGLONG*), REFTIME* out)
    {
        if (!out) return E_POINTER;
        LONGLONG units = 0;
        const HRESULT hr = (this->*get)(&units);
        if (FAILED(hr)) return hr;
        *out = static_cast<REFTIME>(units) / 1e7;
        return S_OK;
    }
    // Answers in the Automation manner, where true is -1.
    HRESULT Can(DWORD capability, LONG* can)
    {
        if (!can) return E_POINTER;
        DWORD caps = 0;
        GetCapabilities(&caps);
        *can = (caps & capability) ? -1 : 0;
        return S_OK;
    }
    // Finds the filter under m_lock but makes the call after releasing it, holding the interface
    // through audio. Without such a filter the answer is E_NOTIMPL.
    template <class F> HRESULT OnSoundRenderer(F&& call)
    {
        Ptr<IBasicAudio> audio;
        {
            CAutoLock lock(&m_lock);
            for (const Entry& e : m_filters)
                if (SUCCEEDED(e.filter->QueryInterface(IID_IBasicAudio, audio.OutVoid())) && audio) break;
        }
        return audio ? call(audio.Get()) : E_NOTIMPL;
    }

    // Every unconnected output of the filter rendered: S_OK when all were,
    // VFW_S_PARTIAL_RENDER when some were, VFW_E_CANNOT_RENDER when none.
    // A byte stream nothing in the graph takes goes through the system
    // splitter of its container, whose streams are then rendered; a splitter
    // none of whose streams finds a taker leaves the graph again.
    HRESULT RenderThroughSplitter(IPin* out)
    {
        // The stream rows cover the subtypes that SubtypeOf in FileSource.cpp can recognise; an
        // AVI file thus leads to CLSID_AviSplitter. A new container needs an entry in both tables.
        static const struct {
            const GUID* major;
            const GUID* subtype;
            const CLSID* splitter;
        } kSplitters[] = {
            {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_PROGRAM, &CLSID_MPEG2Splitter},
            {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1System, &CLSID_MPEG1Splitter},
            {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1Video, &CLSID_MPEG1Splitter},
            {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1Audio, &CLSID_MPEG1Splitter},
            {&MEDIATYPE_Stream, &MEDIASUBTYPE_Avi, &CLSID_AviSplitter},
            {&MEDIATYPE_Stream, &MEDIASUBTYPE_WAVE, &CLSID_WAVEParser},
            {&MEDIATYPE_Interleaved, &MEDIASUBTYPE_dvsd, &CLSID_DVSplitter},
        };
        for (const auto& entry : kSplitters) {
            // The first row the pin offers decides. If its splitter cannot be created or
            // connected, the rows after it are not tried.
            if (!OffersMajorType(out, *entry.major, entry.subtype)) continue;
            Ptr<IBaseFilter> splitter;
            if (FAILED(CoCreateInstance(*entry.splitter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                        reinterpret_cast<void**>(splitter.Out()))))
                return VFW_E_CANNOT_RENDER;
            if (FAILED(AddFilter(splitter.Get(), nullptr))) return VFW_E_CANNOT_RENDER;
            auto pins = PinsOf(splitter.Get());
            HRESULT hr = VFW_E_CANNOT_RENDER;
            for (IPin* in : pins)
                if (FAILED(hr) && DirectionOf(in) == PINDIR_INPUT) hr = ConnectDirect(out, in, nullptr);
            ReleaseAll(pins);
            // Connecting the splitter is not enough: its streams must find takers as well, and hr
            // now carries that result. A partial rendering is a success code and keeps the
            // splitter.
            if (SUCCEEDED(hr)) hr = RenderOutputsOf(splitter.Get());
            if (SUCCEEDED(hr)) return hr;
            RemoveFilter(splitter.Get());
            return VFW_E_CANNOT_RENDER;
        }
        return VFW_E_CANNOT_RENDER;
    }

    // Counts the free outputs tried and those rendered. Three tried and two rendered give
    // VFW_S_PARTIAL_RENDER; so do two of two when one of them was itself only partial further
    // down. A filter with no free output, such as a renderer, gives S_OK, which ends the
    // recursion.
    HRESULT RenderOutputsOf(IBaseFilter* filter)
    {
        auto pins = PinsOf(filter);
        int tried = 0, rendered = 0;
        bool partial = false; // somewhere downstream a stream was left over
        for (IPin* pin : pins) {
            Ptr<IPin> peer;
            if (DirectionOf(pin) != PINDIR_OUTPUT) continue;
            if (SUCCEEDED(pin->ConnectedTo(peer.Out())) && peer) continue;
            ++tried;
            const HRESULT hr = Render(pin);
            if (SUCCEEDED(hr)) ++rendered;
            partial = partial || hr == VFW_S_PARTIAL_RENDER;
        }
        ReleaseAll(pins);
        if (tried == 0 || (rendered == tried && !partial)) return S_OK;
        return rendered ? VFW_S_PARTIAL_RENDER : VFW_E_CANNOT_RENDER;
    }

    // Whether the pin offers the major type (and the subtype, when given).
    static bool OffersMajorType(IPin* pin, const GUID& major, const GUID* subtype = nullptr)
    {
        // Walks the types the pin lists until one fits. Each type handed out belongs to the caller
        // and is deleted once compared, the matching one included.
        Ptr<IEnumMediaTypes> types;
        if (FAILED(pin->EnumMediaTypes(types.Out())) || !types) return false;
        AM_MEDIA_TYPE* mt = nullptr;
        ULONG got = 0;
        bool found = false;
        while (!found && types->Next(1, &mt, &got) == S_OK && got == 1) {
            found = mt->majortype == major && (!subtype || mt->subtype == *subtype);
            DeleteMediaType(mt);
        }
        return found;
    }
    struct Event {
        LONG code;
        LONG_PTR param1;
        LONG_PTR param2;
    };

    bool NameTaken(const std::u16string& name) const
    {
        for (const Entry& e : m_filters)
            if (e.name == name) return true;
        return false;
    }

    // Compares addresses only, so it may be given a pointer that carries no reference. The callers
    // hold m_lock, as the list must not change during the walk.
    bool InGraph(IBaseFilter* filter) const
    {
        for (const Entry& e : m_filters)
            if (e.filter == filter) return true;
        return false;
    }

    // Both ends are told, since Disconnect on a pin clears only that pin's side. The peer is held
    // by its own reference meanwhile.
    void DisconnectFilter(IBaseFilter* filter)
    {
        auto pins = PinsOf(filter);
        for (IPin* pin : pins) {
            Ptr<IPin> peer;
            if (SUCCEEDED(pin->ConnectedTo(peer.Out())) && peer) {
                peer->Disconnect();
                pin->Disconnect();
            }
        }
        ReleaseAll(pins);
    }

    // The filters each of whose downstream neighbours comes before it.
    std::vector<IBaseFilter*> DownstreamFirst()
    {
        std::vector<IBaseFilter*> order;
        std::set<IBaseFilter*> seen;
        std::function<void(IBaseFilter*)> visit = [&](IBaseFilter* f) {
            // Visits a filter once even when several paths lead to it, and ends the walk should
            // connections form a loop.
            if (!seen.insert(f).second) return;
            auto pins = PinsOf(f);
            for (IPin* pin : pins) {
                if (DirectionOf(pin) != PINDIR_OUTPUT) continue;
                Ptr<IPin> peer;
                if (SUCCEEDED(pin->ConnectedTo(peer.Out())) && peer) {
                    IBaseFilter* next = OwnerOf(peer.Get());
                    if (next && InGraph(next)) visit(next);
                }
            }
            ReleaseAll(pins);
            order.push_back(f);
        };
        for (const Entry& e : m_filters) visit(e.filter);
        return order;
    }

    // A filter that renders: a connected input that reports no internal
    // connections, or any connected input of a filter without outputs.
    bool IsRenderer(IBaseFilter* filter)
    {
        auto pins = PinsOf(filter);
        bool hasOutput = false;
        for (IPin* pin : pins) hasOutput |= DirectionOf(pin) == PINDIR_OUTPUT;
        bool renders = false;
        for (IPin* pin : pins) {
            if (DirectionOf(pin) != PINDIR_INPUT) continue;
            Ptr<IPin> peer;
            if (FAILED(pin->ConnectedTo(peer.Out())) || !peer) continue;
            ULONG count = 0;
            // Called with no array, it only asks for the number. S_OK with 0 means the input feeds
            // no output; E_NOTIMPL stands for the usual case of feeding all of them, so it marks a
            // renderer only when there are no outputs.
            HRESULT hr = pin->QueryInternalConnections(nullptr, &count);
            if ((hr == S_OK && count == 0) || (hr == E_NOTIMPL && !hasOutput)) {
                renders = true;
                break;
            }
        }
        ReleaseAll(pins);
        return renders;
    }

    // Gathers the renderers under m_lock and calls them after that lock is released, so a slow
    // answer does not by itself block the graph. SetPositions already holds m_lock around this,
    // which is why the lock must be one its thread can take again.
    template <class F>
    void ForEachRendererSeeking(F&& f)
    {
        std::vector<Ptr<IBaseFilter>> renderers;
        {
            CAutoLock lock(&m_lock);
            for (const Entry& e : m_filters)
                if (IsRenderer(e.filter)) renderers.emplace_back(e.filter, true);
        }
        for (const Ptr<IBaseFilter>& r : renderers) {
            Ptr<IMediaSeeking> s;
            if (SUCCEEDED(r->QueryInterface(IID_IMediaSeeking, s.OutVoid())) && s) f(s.Get());
        }
    }

    // Forgets which streams have ended. With recount true, it also works out anew which filters
    // must report; the caller holds m_lock, since the filter list is read.
    void ResetCompletion(bool recount)
    {
        // Filled before m_eventMutex is taken, because IsRenderer calls into the filters and one
        // that raised an event there would wait on the lock for ever.
        std::set<IBaseFilter*> renderers;
        if (recount)
            for (const Entry& e : m_filters)
                if (IsRenderer(e.filter)) renderers.insert(e.filter);
        std::lock_guard<std::mutex> guard(m_eventMutex);
        if (recount) m_renderers = std::move(renderers);
        m_completed.clear();
        m_completion = 0;
        // Nothing renders: complete at once rather than never.
        if (recount && m_renderers.empty()) PostLocked(EC_COMPLETE, S_OK, 0);
    }

    // The caller holds m_eventMutex. Queues the event and wakes all three kinds of listener: the
    // descriptor, the window and the threads waiting inside the graph.
    void PostLocked(LONG code, LONG_PTR param1, LONG_PTR param2)
    {
        // The first code that ends the run is kept: an EC_USERABORT after EC_COMPLETE is queued
        // but does not change what WaitForCompletion returns.
        if (m_completion == 0 && (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT))
            m_completion = code;
        const bool wasEmpty = m_events.empty();
        m_events.push_back({code, param1, param2});
        // Written only when the queue goes from empty to filled, so one read in GetEvent is enough
        // to clear it.
        if (wasEmpty && m_eventFd >= 0 && !(m_notifyFlags & AM_MEDIAEVENT_NONOTIFY)) eventfd_write(m_eventFd, 1);
        NotifyWindowLocked();
        // GetEvent and WaitForCompletion wait on the same variable for different things; waking
        // just one thread could pick the wrong one.
        m_eventCv.notify_all();
    }

    void NotifyWindowLocked()
    {
        // The poster is called with m_eventMutex held, so it must not call back into the event
        // methods on the same thread.
        if (!m_notifyWindow || (m_notifyFlags & AM_MEDIAEVENT_NONOTIFY)) return;
        if (MediaGraphWindowPoster post = WindowPoster())
            post(m_notifyWindow, m_notifyMessage, 0, static_cast<LPARAM>(m_notifyInstance));
    }

    // Pauses every filter even after one fails and returns the first error. The state becomes
    // paused in either case; Run and Pause answer a failure with StopAll.
    HRESULT PauseAll()
    {
        HRESULT result = S_OK;
        for (IBaseFilter* f : DownstreamFirst()) {
            HRESULT hr = f->Pause();
            if (FAILED(hr) && SUCCEEDED(result)) result = hr;
        }
        m_state = State_Paused;
        return result;
    }

    // Tries every filter and ends as stopped even when one reports an error, of which the first is
    // returned. Stopping renderers first frees an upstream thread that is blocked delivering to
    // them.
    HRESULT StopAll()
    {
        HRESULT result = S_OK;
        for (IBaseFilter* f : DownstreamFirst()) {
            HRESULT hr = f->Stop();
            if (FAILED(hr) && SUCCEEDED(result)) result = hr;
        }
        m_state = State_Stopped;
        return result;
    }

    CCritSec m_lock;
    std::vector<Entry> m_filters;
    // Atomic because GetState and WaitForCompletion read it without m_lock.
    std::atomic<FILTER_STATE> m_state{State_Stopped};
    IReferenceClock* m_clock = nullptr;
    std::atomic<bool> m_abort{false};
    // Atomic because GetCurrentPosition reads it without m_lock.
    std::atomic<LONGLONG> m_seekStart{0};
    double m_rate = 1.0;

    // Guards the queue, the completion sets and the notify settings below. The descriptor is set
    // once in the constructor and needs no lock.
    std::mutex m_eventMutex;
    std::condition_variable m_eventCv;
    std::deque<Event> m_events;
    // The filters whose end of stream is awaited, as counted when the graph last left stopped. The
    // pointers are keys and hold no references.
    std::set<IBaseFilter*> m_renderers;
    std::set<IBaseFilter*> m_completed;
    std::set<LONG> m_cancelled;
    // 0 while the run has not ended; otherwise the code that ended it.
    LONG m_completion = 0;
    LONG m_notifyFlags = 0;
    int m_eventFd = -1;
    HWND m_notifyWindow = nullptr;
    UINT m_notifyMessage = 0;
    LONG_PTR m_notifyInstance = 0;
};

// Registered for CoCreateInstance while the library is loaded.
const Discaro::Com::ProcessClass g_graphClass(CLSID_FilterGraph, &CreateFilterGraph);

} // namespace

HRESULT CreateFilterGraph(IUnknown* outer, REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    // Under COM's aggregation rules an outer object may ask only for IUnknown at creation, because
    // it needs the inner object's own, non-delegating one.
    if (outer && iid != IID_IUnknown) return E_NOINTERFACE;
    auto* graph = new (std::nothrow) FilterGraph(outer);
    if (!graph) return E_OUTOFMEMORY;
    // Keeps the graph alive across the query. If no interface is given out, the release below is
    // the last one and destroys it.
    graph->NonDelegatingAddRef();
    HRESULT hr = graph->NonDelegatingQueryInterface(iid, out);
    graph->NonDelegatingRelease();
    return hr;
}

HRESULT CreateSystemClock(IReferenceClock** out)
{
    if (!out) return E_POINTER;
    auto* clock = new (std::nothrow) SystemClock();
    if (!clock) return E_OUTOFMEMORY;
    // This reference passes to the caller. The clock is never aggregated, so the non-delegating
    // count is its only one.
    clock->NonDelegatingAddRef();
    *out = clock;
    return S_OK;
}

void SetMediaGraphWindowPoster(MediaGraphWindowPoster poster)
{
    // Pairs with the acquire load in WindowPoster: a thread that sees the new poster also sees
    // what was written before it was set.
    g_windowPoster.store(poster, std::memory_order_release);
}
