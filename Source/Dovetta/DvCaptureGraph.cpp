#include "DvCaptureGraph.h"

#include <vector>

#include "CaptureFilters/CaptureFilterIds.h"
#include "Capvault/PluginModule.h"
#include "Com/Com.h"
#include "MediaGraph/FilterGraph.h"
#include "MediaGraph/Uuids.h"
#include "TapeDriver/TapeBus.h"

using Discaro::Com::Ptr;

namespace Dovetta {

namespace {

HRESULT FromModule(const char* file, REFCLSID clsid, Ptr<IBaseFilter>& out)
{
    return Capvault::FilterFromModule(reinterpret_cast<const void*>(&FromModule), file, clsid, out);
}

using Capvault::FindPin;

Ptr<IPin> PinNamed(IBaseFilter* filter, const char16_t* name)
{
    Ptr<IPin> pin;
    filter->FindPin(name, pin.Out());
    return pin;
}

} // namespace

HRESULT DeviceGraph::AddDriver(IBaseFilter* driver, Ptr<IPin>& interleaved)
{
    const HRESULT hr = m_graph->AddFilter(driver, Discaro::TapeDriver::kDvDriverName);
    if (FAILED(hr)) return hr;
    interleaved = FindPin(driver, PINDIR_OUTPUT, MEDIATYPE_Interleaved);
    return interleaved ? S_OK : E_FAIL;
}

HRESULT CaptureGraph::Build(IBaseFilter* driver, std::unique_ptr<CaptureGraph>& out)
{
    out.reset();
    if (!driver) return E_FAIL;
    std::unique_ptr<CaptureGraph> g(new CaptureGraph());
    HRESULT hr = g->Make();
    if (FAILED(hr)) return hr;
    if (FAILED(hr = FromModule("Framrel.ax", CLSID_RawDvWriter, g->m_writer)) ||
        FAILED(hr = g->m_writer->QueryInterface(IID_IRawDvWriter, g->m_control.OutVoid())) ||
        FAILED(hr = g->m_writer->QueryInterface(IID_IFileSinkFilter, g->m_sink.OutVoid())))
        return hr;
    if (FAILED(hr = g->Connect(driver))) return hr;
    out = std::move(g);
    return S_OK;
}

HRESULT CaptureGraph::Connect(IBaseFilter* driver)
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
    const Ptr<IPin> video = FindPin(splitter.Get(), PINDIR_OUTPUT, MEDIATYPE_Video);
    if (!video) return E_FAIL;

    Ptr<IBaseFilter> tee;
    if (FAILED(hr = CoCreateInstance(CLSID_SmartTee, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, tee.OutVoid())) ||
        FAILED(hr = m_graph->AddFilter(tee.Get(), u"Smart Tee")))
        return hr;
    Ptr<IPin> teeIn = FindPin(tee.Get(), PINDIR_INPUT);
    if (!teeIn) return E_FAIL;
    if (FAILED(hr = m_graph->ConnectDirect(video.Get(), teeIn.Get(), nullptr))) return hr;
    const Ptr<IPin> capture = PinNamed(tee.Get(), u"Capture");
    if (!capture) return E_FAIL;

    if (FAILED(hr = m_graph->AddFilter(m_writer.Get(), u"Tervane rawDV File Writer"))) return hr;
    Ptr<IPin> writerIn = FindPin(m_writer.Get(), PINDIR_INPUT);
    if (!writerIn) return E_FAIL;
    if (FAILED(hr = m_graph->ConnectDirect(capture.Get(), writerIn.Get(), nullptr))) return hr;

    return RunLive();
}

HRESULT CaptureGraph::Rebuild(IBaseFilter* driver)
{
    m_media->Stop();
    std::vector<Ptr<IBaseFilter>> filters;
    Ptr<IEnumFilters> list;
    if (SUCCEEDED(m_graph->EnumFilters(list.Out())) && list) {
        Ptr<IBaseFilter> f;
        while (list->Next(1, f.Out(), nullptr) == S_OK) filters.push_back(f);
    }
    for (auto& f : filters) m_graph->RemoveFilter(f.Get());
    return Connect(driver);
}

void CaptureGraph::FreeEvent(LONG code, LONG_PTR param1, LONG_PTR param2)
{
    // The writer's file-done blocks are its host's to free.
    if (code == EC_RAWDV_FILE_DONE) {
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
    Drain();
}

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
    if (FAILED(hr = FromModule("nullrnd.ax", CLSID_NullRendererModule, renderer)) ||
        FAILED(hr = g->m_graph->AddFilter(renderer.Get(), nullptr)))
        return hr;
    Ptr<IPin> rendererIn = FindPin(renderer.Get(), PINDIR_INPUT);
    if (!rendererIn) return E_FAIL;
    if (FAILED(hr = g->m_graph->ConnectDirect(scanOut.Get(), rendererIn.Get(), nullptr))) return hr;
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
