#pragma once
// The graphs of a DV device. The capture graph: the driver's capture
// filter, the DV stamper ("dvstamp.ax"), the DV splitter, the Smart Tee and
// the raw DV file writer ("Framrel.ax") on its capture branch. The scan
// graph: the driver's filter, the DV scan filter and a null renderer. Both
// run without a reference clock; built and used on the main worker.
#include <memory>
#include <string>

#include "Capvault/PluginGraph.h"
#include "Com/Object.h"
#include "Framrel/IRawDvWriter.h"
#include "Sweepo/IDvScan.h"

namespace Dovetta {

// Every graph of the device: the plug-ins' common graph, with the driver's
// filter added by its interleaved pin.
class DeviceGraph : public Capvault::PluginGraph {
protected:
    DeviceGraph() = default;
    HRESULT AddDriver(IBaseFilter* driver, Discaro::Com::Ptr<IPin>& interleaved);
};

class CaptureGraph : public DeviceGraph {
public:
    // A running graph over the driver's filter; the writer is loaded from the
    // plug-in's folder. The failing step's result otherwise.
    static HRESULT Build(IBaseFilter* driver, std::unique_ptr<CaptureGraph>& out);
    ~CaptureGraph() override;

    // After a stream error: every filter out, the same filters in again
    // with the same writer, run again.
    HRESULT Rebuild(IBaseFilter* driver);
    void FreeEvent(LONG code, LONG_PTR param1, LONG_PTR param2) override;

    IRawDvWriter* Writer() const { return m_control.Get(); }
    IFileSinkFilter* Sink() const { return m_sink.Get(); }

    bool writing = false;
    std::u16string folder, name;
    bool batch = false; // built for batch capture
    bool rangeStartSeen = false;

private:
    CaptureGraph() = default;
    HRESULT Connect(IBaseFilter* driver);

    Discaro::Com::Ptr<IBaseFilter> m_writer;
    Discaro::Com::Ptr<IRawDvWriter> m_control;
    Discaro::Com::Ptr<IFileSinkFilter> m_sink;
};

// The scene scan: the driver's filter, the DV scan filter ("Sweepo.ax") and
// the null renderer ("nullrnd.ax").
class ScanGraph : public DeviceGraph {
public:
    static HRESULT Build(IBaseFilter* driver, BYTE setting, std::unique_ptr<ScanGraph>& out);
    ~ScanGraph() override;
    IDvScan* Scan() const { return m_scan.Get(); }
    bool complete = false; // the scan filter said it is done

private:
    ScanGraph() = default;
    Discaro::Com::Ptr<IDvScan> m_scan;
};

} // namespace Dovetta
