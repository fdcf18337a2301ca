#include "TpxGraph.h"

#include "Com/Com.h"
#include "MediaGraph/Uuids.h"

using Discaro::Com::Ptr;

namespace Tessaro {

namespace {

HRESULT FromModule(const char* file, REFCLSID clsid, Ptr<IBaseFilter>& out)
{
    return Capvault::FilterFromModule(reinterpret_cast<const void*>(&FromModule), file, clsid, out);
}

// The notifications the device turns into events: all of the splitter's.
constexpr std::uint32_t kSplitterNotifications = 0x1FFE;

} // namespace

HRESULT TpxGraph::Build(IBaseFilter* driver, DWORD videoSystem, DWORD bitRate, bool batch,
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
    if (FAILED(hr = g->RunLive())) return hr;
    out = std::move(g);
    return S_OK;
}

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

void TpxGraph::AddSplitter(DWORD videoSystem)
{
    Ptr<IBaseFilter> splitter;
    if (FAILED(FromModule("Demuxa.ax", CLSID_MPEG2TSSplitter, splitter)) ||
        FAILED(m_graph->AddFilter(splitter.Get(), u"Tervane MPEG Splitter")))
        return;
    if (SUCCEEDED(splitter->QueryInterface(IID_IMPEG2SplitterSettings, m_splitter.OutVoid()))) {
        if (!batch) {
            SplitterVideoInfo info{};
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
    const HRESULT hr = batch ? m_graph->Connect(m_writerOut.Get(), in.Get())
                             : m_graph->ConnectDirect(m_writerOut.Get(), in.Get(), nullptr);
    if (SUCCEEDED(hr) && !batch) firstInformation = true;
}

void TpxGraph::FreeEvent(LONG code, LONG_PTR param1, LONG_PTR param2)
{
    // The writer's file-done blocks are its host's to free.
    if (code == EC_TSWRITER_FILE_DONE) {
        if (auto* info = reinterpret_cast<TsFileDoneInfo*>(param2)) {
            CoTaskMemFree(info->date);
            CoTaskMemFree(info);
        }
        CoTaskMemFree(reinterpret_cast<void*>(param1));
        return;
    }
    PluginGraph::FreeEvent(code, param1, param2);
}

TpxGraph::~TpxGraph()
{
    Drain();
}

} // namespace Tessaro
