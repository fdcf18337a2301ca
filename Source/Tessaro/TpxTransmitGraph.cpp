/*
 * Builds and runs a graph that reads a list of files, passes them through the SPH filter and hands
 * them to the driver's input pin. Build adds the filters and connects them at once if it has a
 * file; otherwise the first AddFile does. Rates may be written at any point after Build, because
 * they are remembered and given again to a replaced SPH filter. Start and Abort keep the running
 * flag, and the destructor empties the graph so that the driver's filter can be used in another.
 */
#include "TpxTransmitGraph.h"

#include <vector>

#include "CaptureFilters/CaptureFilterIds.h"
#include "Com/Com.h"
#include "MediaGraph/Uuids.h"

using Discaro::Com::Ptr;

namespace Tessaro {

namespace {

HRESULT FromModule(const char* file, REFCLSID clsid, Ptr<IBaseFilter>& out)
{
    return Capvault::FilterFromModule(reinterpret_cast<const void*>(&FromModule), file, clsid, out);
}

// Both ends of a connection.
void Unhook(IGraphBuilder* graph, IPin* pin)
{
    Ptr<IPin> peer;
    // The peer has to be asked for first: once the pin is disconnected it no longer knows its
    // other end.
    if (SUCCEEDED(pin->ConnectedTo(peer.Out())) && peer) graph->Disconnect(peer.Get());
    graph->Disconnect(pin);
}

} // namespace

TpxTransmitGraph::TpxTransmitGraph(IBaseFilter* driver) : m_driver(driver, true)
{ }

HRESULT TpxTransmitGraph::Build(IBaseFilter* driver, const std::u16string* file, std::unique_ptr<TpxTransmitGraph>& out)
{
    // Destroys a graph the caller still held before the driver's filter joins the new one, as a
    // filter can be in one graph at a time.
    out.reset();
    if (!driver) return E_FAIL;
    // Owned from here on, so each early return below runs the destructor, which takes the driver's
    // filter out again.
    std::unique_ptr<TpxTransmitGraph> g(new TpxTransmitGraph(driver));
    HRESULT hr = g->Make();
    if (FAILED(hr) || FAILED(hr = g->m_graph->AddFilter(driver, u"Tervane MPEG Transport Stream"))) return hr;
    if (FAILED(hr = FromModule("multasync.ax", CLSID_MultiFileReader, g->m_reader))) return hr;
    g->m_reader->QueryInterface(IID_IMultiFileList, g->m_list.OutVoid());
    // The flag 1 marks the file as the start of a recording, as type 0 does in AddFile.
    if (file && g->m_list && SUCCEEDED(g->m_list->AddFile(file->c_str(), 1))) {
        g->m_file = *file;
        g->m_hasFile = true;
    }
    if (FAILED(hr = g->m_graph->AddFilter(g->m_reader.Get(), u"Tervane Multi Async Reader")) ||
        FAILED(hr = g->AddSph()))
        return hr;
    if (g->m_hasFile && FAILED(hr = g->ConnectFile())) return hr;
    out = std::move(g);
    return S_OK;
}

HRESULT TpxTransmitGraph::AddSph()
{
    HRESULT hr = FromModule("sph.ax", CLSID_SphFilter, m_sph);
    if (FAILED(hr) || FAILED(hr = m_graph->AddFilter(m_sph.Get(), u"Tervane SPH Filter"))) return hr;
    // A filter made anew keeps the rates its predecessor was given.
    if (m_rates.transmitRate || m_rates.streamRate) WriteRates(m_rates.transmitRate, m_rates.streamRate);
    return S_OK;
}

void TpxTransmitGraph::WriteRates(DWORD transmitRate, DWORD streamRate)
{
    // Remembered before the filter is asked for, so the rates are kept for the next AddSph even if
    // this filter cannot take them.
    m_rates.transmitRate = transmitRate;
    m_rates.streamRate = streamRate;
    Ptr<ISphSettings> settings;
    if (!m_sph || FAILED(m_sph->QueryInterface(IID_ISphSettings, settings.OutVoid()))) return;
    // Read, changed and written back: a rate of 0 and the fields not named here return to the
    // filter as they were.
    SphSettings s{};
    if (FAILED(settings->GetSettings(&s))) return;
    if (transmitRate) s.transmitRate = transmitRate;
    if (streamRate) s.streamRate = streamRate;
    settings->SetSettings(&s);
}

// The reader's output to the device's input through the SPH filter. The
// stream is first run once into a null renderer through a filter that is
// then replaced by a fresh one, which meets the device clean.
HRESULT TpxTransmitGraph::ConnectFile()
{
    // S_FALSE is a success code, so callers testing with FAILED go on as if the connection had
    // just been made.
    if (m_connected) return S_FALSE;
    {
        // These pins belong to the SPH filter about to be replaced. The block releases them at its
        // end, and the real connection looks its pins up afresh.
        const Ptr<IPin> out = Capvault::FindPin(m_reader.Get(), PINDIR_OUTPUT);
        const Ptr<IPin> sphIn = Capvault::FindPin(m_sph.Get(), PINDIR_INPUT);
        const Ptr<IPin> sphOut = Capvault::FindPin(m_sph.Get(), PINDIR_OUTPUT);
        // If this link cannot be made, the trial run is skipped and the connection below uses the
        // SPH filter already there.
        if (out && sphIn && sphOut && SUCCEEDED(m_graph->ConnectDirect(out.Get(), sphIn.Get(), nullptr))) {
            Ptr<IBaseFilter> renderer;
            if (SUCCEEDED(FromModule("nullrnd.ax", CLSID_NullRendererModule, renderer)) &&
                SUCCEEDED(m_graph->AddFilter(renderer.Get(), nullptr)))
                if (const Ptr<IPin> in = Capvault::FindPin(renderer.Get(), PINDIR_INPUT))
                    m_graph->ConnectDirect(sphOut.Get(), in.Get(), nullptr);
            m_media->Run();
            m_media->Stop();
            // That run's completion is no write-back's.
            LONG code = 0;
            // An event's parameters may own memory, so each one fetched is also freed.
            LONG_PTR p1 = 0, p2 = 0;
            while (NextEvent(code, p1, p2)) FreeEvent(code, p1, p2);
            // Freeing the SPH output and then the reader's output, with their peers, leaves the
            // old filter unconnected before it is removed.
            Unhook(m_graph.Get(), sphOut.Get());
            Unhook(m_graph.Get(), out.Get());
            if (renderer) m_graph->RemoveFilter(renderer.Get());
            m_graph->RemoveFilter(m_sph.Get());
            m_sph.Reset();
            // Fills m_sph again and passes on the remembered rates, so the new filter sends as the
            // old one was told to.
            AddSph();
        }
    }
    const Ptr<IPin> out = Capvault::FindPin(m_reader.Get(), PINDIR_OUTPUT);
    const Ptr<IPin> sphIn = Capvault::FindPin(m_sph.Get(), PINDIR_INPUT);
    const Ptr<IPin> sphOut = Capvault::FindPin(m_sph.Get(), PINDIR_OUTPUT);
    const Ptr<IPin> deviceIn = Capvault::FindPin(m_driver.Get(), PINDIR_INPUT);
    if (!out || !sphIn || !sphOut || !deviceIn) return E_FAIL;
    HRESULT hr = m_graph->ConnectDirect(out.Get(), sphIn.Get(), nullptr);
    if (FAILED(hr)) return hr;
    hr = m_graph->ConnectDirect(sphOut.Get(), deviceIn.Get(), nullptr);
    m_connected = true;
    // A refused device link also undoes the reader's link, so the reader is not left feeding an
    // SPH filter that leads nowhere.
    if (FAILED(hr)) Unhook(m_graph.Get(), out.Get());
    return hr;
}

HRESULT TpxTransmitGraph::AddFile(const std::u16string& name, DWORD type)
{
    if (type > 1) return E_FAIL;
    const DWORD flag = type == 0 ? 1 : 0;
    // Once there is a file, later ones just join the reader's list; the connection is not touched.
    if (m_hasFile) return m_list ? m_list->AddFile(name.c_str(), flag) : E_FAIL;
    HRESULT hr = E_FAIL;
    if (m_list && SUCCEEDED(hr = m_list->AddFile(name.c_str(), flag))) hr = ConnectFile();
    m_file = name;
    m_hasFile = true;
    return hr;
}

HRESULT TpxTransmitGraph::Start()
{
    const HRESULT hr = RunLive();
    // Set from the result, so a failed start leaves Abort nothing to stop.
    running = SUCCEEDED(hr);
    return hr;
}

HRESULT TpxTransmitGraph::Abort()
{
    if (!running) return E_FAIL;
    const HRESULT hr = m_media->Stop();
    // A failed stop leaves the flag set, so Abort can be called again.
    if (SUCCEEDED(hr)) running = false;
    return hr;
}

bool TpxTransmitGraph::ReadWhole() const
{
    LONGLONG delivered = 0, listed = 0;
    if (!m_list || FAILED(m_list->GetProgress(&delivered, &listed))) return true;
    // 300 delivered of 500 listed gives false; equal counts, 0 and 0 included, give true.
    return delivered == listed;
}

TpxTransmitGraph::~TpxTransmitGraph()
{
    Drain();
    // The driver's filter joins the next graph: nothing may stay hooked
    // to it.
    if (m_graph) {
        // Collected before any is removed, because a change to the graph puts its enumerator out
        // of step. The references also keep the filters alive during the removal.
        std::vector<Ptr<IBaseFilter>> filters;
        Ptr<IEnumFilters> all;
        if (SUCCEEDED(m_graph->EnumFilters(all.Out())) && all) {
            Ptr<IBaseFilter> f;
            while (all->Next(1, f.Out(), nullptr) == S_OK) filters.push_back(f);
        }
        for (const Ptr<IBaseFilter>& f : filters) m_graph->RemoveFilter(f.Get());
    }
    // The list is cleared last, when the reader is out of the graph and no longer connected.
    if (m_list) m_list->ClearFiles();
}

} // namespace Tessaro
