/*
 * Builds a filter graph, runs it without a clock and hands out its events, and finds pins for
 * connecting filters. Make must succeed before RunLive, which uses the graph and its control
 * unchecked, while Stop, NextEvent and FreeEvent tolerate a graph that was never made. Each event
 * taken with NextEvent has to go back through FreeEvent.
 */
#include "PluginGraph.h"

#include "Com/Com.h"
#include "MediaGraph/FilterGraph.h"
#include "MediaGraph/Uuids.h"
#include "PluginModule.h"

using Discaro::Com::Ptr;

namespace Capvault {

PluginGraph::~PluginGraph() = default;

HRESULT PluginGraph::Make()
{
    HRESULT hr = CreateFilterGraph(nullptr, IID_IGraphBuilder, m_graph.OutVoid());
    if (FAILED(hr) || FAILED(hr = m_graph->QueryInterface(IID_IMediaControl, m_media.OutVoid())) ||
        FAILED(hr = m_graph->QueryInterface(IID_IMediaEventEx, m_events.OutVoid())))
        return hr;
    OAEVENT fd = -1;
    if (FAILED(hr = m_events->GetEventHandle(&fd))) return hr;
    m_eventFd = static_cast<int>(fd);
    return S_OK;
}

HRESULT PluginGraph::RunLive()
{
    Ptr<IMediaFilter> filter;
    // The clock has to be taken away before Run; a graph without IMediaFilter is run as it is.
    if (SUCCEEDED(m_graph->QueryInterface(IID_IMediaFilter, filter.OutVoid()))) filter->SetSyncSource(nullptr);
    return m_media->Run();
}

void PluginGraph::Stop()
{
    if (m_media) m_media->Stop();
}

bool PluginGraph::NextEvent(LONG& code, LONG_PTR& param1, LONG_PTR& param2)
{
    return m_events && m_events->GetEvent(&code, &param1, &param2, 0) == S_OK;
}

void PluginGraph::FreeEvent(LONG code, LONG_PTR param1, LONG_PTR param2)
{
    if (m_events) m_events->FreeEventParams(code, param1, param2);
}

void PluginGraph::Drain()
{
    // Stopping comes first so that the running graph does not go on adding events while the loop
    // empties the queue. FreeEvent is virtual, and from the base destructor a derived override
    // would no longer be reached.
    Stop();
    LONG code;
    LONG_PTR p1, p2;
    while (NextEvent(code, p1, p2)) FreeEvent(code, p1, p2);
}

Ptr<IPin> FindPin(IBaseFilter* filter, PIN_DIRECTION wanted, const GUID& major)
{
    Ptr<IEnumPins> pins;
    if (!filter || FAILED(filter->EnumPins(pins.Out())) || !pins) return {};
    Ptr<IPin> pin;
    while (pins->Next(1, pin.Out(), nullptr) == S_OK) {
        PIN_DIRECTION direction = PINDIR_INPUT;
        if (FAILED(pin->QueryDirection(&direction)) || direction != wanted) continue;
        // Whether the pin is already connected is not looked at.
        if (major == GUID_NULL) return pin;
        Ptr<IEnumMediaTypes> types;
        if (FAILED(pin->EnumMediaTypes(types.Out())) || !types) continue;
        AM_MEDIA_TYPE* type = nullptr;
        bool found = false;
        while (!found && types->Next(1, &type, nullptr) == S_OK && type) {
            found = type->majortype == major;
            // Each type handed out belongs to this loop, so it is freed whether it matched or not.
            DeleteMediaType(type);
            type = nullptr;
        }
        if (found) return pin;
    }
    return {};
}

HRESULT FilterFromModule(const void* addressInModule, std::string_view file, REFCLSID clsid, Ptr<IBaseFilter>& out)
{
    return CreateFilterFromModule(addressInModule, file, clsid, IID_IBaseFilter, out.OutVoid());
}

} // namespace Capvault
