#pragma once
// What every graph of a plug-in's device object has: the manager, its
// events (the descriptor the main worker watches) and a run without a
// reference clock, plus the pin and module look-ups the graphs are built
// with.
#include <string_view>

#include "Com/Object.h"
#include "MediaGraph/Strmif.h"

namespace Capvault {

class PluginGraph {
public:
    virtual ~PluginGraph();
    PluginGraph(const PluginGraph&) = delete;
    PluginGraph& operator=(const PluginGraph&) = delete;

    void Stop();
    // The graph's event descriptor (readable while events wait).
    int EventDescriptor() const { return m_eventFd; }
    // The next event without waiting; false when none is left.
    bool NextEvent(LONG& code, LONG_PTR& param1, LONG_PTR& param2);
    virtual void FreeEvent(LONG code, LONG_PTR param1, LONG_PTR param2);

protected:
    PluginGraph() = default;
    // The manager, its control and its events.
    HRESULT Make();
    // A live source: the tape sets the pace, not a clock.
    HRESULT RunLive();
    // Ends the events; derived destructors call it while they still stand.
    void Drain();

    Discaro::Com::Ptr<IGraphBuilder> m_graph;
    Discaro::Com::Ptr<IMediaControl> m_media;
    Discaro::Com::Ptr<IMediaEventEx> m_events;
    int m_eventFd = -1;
};

// The first pin of the direction, or of the direction with a type of the
// major type (GUID_NULL: any).
Discaro::Com::Ptr<IPin> FindPin(IBaseFilter* filter, PIN_DIRECTION wanted, const GUID& major = GUID_NULL);

// A filter made from a module file beside the plug-in that holds
// addressInModule.
HRESULT FilterFromModule(const void* addressInModule, std::string_view file, REFCLSID clsid,
                         Discaro::Com::Ptr<IBaseFilter>& out);

} // namespace Capvault
