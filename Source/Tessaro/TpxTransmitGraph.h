#pragma once
// The write-back graph of a Tapex device: a list of transport-stream files
// read as one stream ("multasync.ax"), handed on by "sph.ax" to the input
// pin of the driver's capture filter, which records it. Built, used and
// destroyed on the main worker, which holds the device lock (then the graph
// lock, the device's one order) around every call: connections, runs and
// stops touch the driver's filter.
#include <memory>
#include <string>

#include "CaptureFilters/TransmitFilters.h"
#include "Capvault/PluginGraph.h"

namespace Tessaro {

class TpxTransmitGraph : public Capvault::PluginGraph {
public:
    // A graph with the driver's filter, the reader (holding file when one is
    // given and the reader takes it, then connected) and the SPH filter.
    // out is left empty on a failure; a file the reader refuses is none.
    static HRESULT Build(IBaseFilter* driver, const std::u16string* file, std::unique_ptr<TpxTransmitGraph>& out);
    ~TpxTransmitGraph() override;

    // The rates the SPH filter sends at (0: left as they are).
    void WriteRates(DWORD transmitRate, DWORD streamRate);
    // AddTransmitFile's type: 0 starts a recording (the reader's flag 1),
    // 1 continues one (flag 0). The first file connects the graph.
    HRESULT AddFile(const std::u16string& name, DWORD type);
    HRESULT Start();
    HRESULT Abort();
    // Whether the reader delivered its whole list (true when it cannot
    // tell).
    bool ReadWhole() const;

    bool HasFile() const { return m_hasFile; }
    bool running = false;

private:
    explicit TpxTransmitGraph(IBaseFilter* driver);
    HRESULT AddSph();
    HRESULT ConnectFile();

    Discaro::Com::Ptr<IBaseFilter> m_driver, m_reader, m_sph;
    Discaro::Com::Ptr<IMultiFileList> m_list;
    std::u16string m_file;
    bool m_hasFile = false;
    bool m_connected = false;
    SphSettings m_rates{0, 0, 0};
};

} // namespace Tessaro
