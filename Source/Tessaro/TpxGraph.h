#pragma once
// The capture graph of a Tapex device: the driver's capture filter, the TS
// transform and file writer ("Packrel.ax") that writes the stream as it
// arrives and passes it on, and the TS splitter ("Demuxa.ax") behind it.
// The batch graph is the same graph with the splitter left at its own
// settings and connected intelligently. Built and used on the main worker.
#include <memory>
#include <string>

#include "Capvault/PluginGraph.h"
#include "Demuxa/SplitterSettings.h"
#include "Packrel/TsWriterControl.h"

namespace Tessaro {

class TpxGraph : public Capvault::PluginGraph {
public:
    // A running graph over the driver's filter (videoSystem 0: 525 lines,
    // 1: 625). Only the manager, the run and the event handle fail the
    // build; a writer or splitter that cannot be had leaves a running graph
    // without it.
    static HRESULT Build(IBaseFilter* driver, DWORD videoSystem, DWORD bitRate, bool batch,
                         std::unique_ptr<TpxGraph>& out);
    ~TpxGraph() override;
    void FreeEvent(LONG code, LONG_PTR param1, LONG_PTR param2) override;

    // Null when the writer could not be added.
    ITsFileWriterControl* Writer() const { return m_control.Get(); }
    IFileSinkFilter* Sink() const { return m_sink.Get(); }
    IMPEG2SplitterSettings* Splitter() const { return m_splitter.Get(); }

    const bool batch;
    bool writing = false;
    bool firstInformation = false; // until the splitter's stream information was taken
    std::u16string folder, name;
    // The stream-running test: the writer's last tick and whether a check
    // saw it in time once already.
    std::uint32_t lastTick = 0;
    bool seenOnce = false;

private:
    explicit TpxGraph(bool isBatch) : batch(isBatch) { }
    void AddWriter(IBaseFilter* driver, DWORD bitRate);
    void AddSplitter(DWORD videoSystem);

    Discaro::Com::Ptr<ITsFileWriterControl> m_control;
    Discaro::Com::Ptr<IFileSinkFilter> m_sink;
    Discaro::Com::Ptr<IPin> m_writerOut;
    Discaro::Com::Ptr<IMPEG2SplitterSettings> m_splitter;
};

} // namespace Tessaro
