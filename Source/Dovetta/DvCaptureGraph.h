#pragma once
// The capture graph of a DV device: the driver's capture filter, the DV
// stamper ("dvstamp.ax"), the DV splitter, the Smart Tee and the raw DV file
// writer ("Framrel.ax") on its capture branch; run without a reference
// clock. Built and used on the device's main worker.
#include <memory>
#include <string>

#include "Com/Object.h"
#include "Framrel/IRawDvWriter.h"

namespace Dovetta {

class CaptureGraph {
public:
    // A running graph over the driver's filter; the writer is loaded from the
    // plug-in's folder. The failing step's result otherwise.
    static HRESULT Build(IBaseFilter* driver, std::unique_ptr<CaptureGraph>& out);
    ~CaptureGraph();
    CaptureGraph(const CaptureGraph&) = delete;
    CaptureGraph& operator=(const CaptureGraph&) = delete;

    // After a stream error: every filter out, the same filters in again
    // with the same writer, run again.
    HRESULT Rebuild(IBaseFilter* driver);
    void Stop();

    // The graph's event descriptor (readable while events wait).
    int EventDescriptor() const { return m_eventFd; }
    // The next event without waiting; false when none is left.
    bool NextEvent(LONG& code, LONG_PTR& param1, LONG_PTR& param2);
    void FreeEvent(LONG code, LONG_PTR param1, LONG_PTR param2);

    IRawDvWriter* Writer() const { return m_control.Get(); }
    IFileSinkFilter* Sink() const { return m_sink.Get(); }

    bool writing = false;
    std::u16string folder, name;

private:
    CaptureGraph() = default;
    HRESULT Connect(IBaseFilter* driver);

    Discaro::Com::Ptr<IGraphBuilder> m_graph;
    Discaro::Com::Ptr<IMediaControl> m_media;
    Discaro::Com::Ptr<IMediaEventEx> m_events;
    Discaro::Com::Ptr<IBaseFilter> m_writer;
    Discaro::Com::Ptr<IRawDvWriter> m_control;
    Discaro::Com::Ptr<IFileSinkFilter> m_sink;
    int m_eventFd = -1;
};

} // namespace Dovetta
