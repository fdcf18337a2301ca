#pragma once
// The graph manager and the system clock, as a process class: CoCreateInstance
// of CLSID_FilterGraph (or CreateFilterGraph) gives a graph that connects pins
// directly, runs and stops its filters downstream first, collects their events
// and answers seeking for the whole graph (IMediaSeeking, and IMediaPosition
// in seconds over it). IBasicAudio goes to the first filter that has one.
//
// Completion: when the graph runs, every filter with a connected rendered
// input (an input pin that reports no internal connections, or any input of
// a filter without outputs) is counted; one EC_COMPLETE reaches the host when
// all of them have sent theirs. EC_ERRORABORT and EC_USERABORT end
// WaitForCompletion with their own codes.
#include "BaseClasses.h"
#include "MediaGraphExport.h"

// Samples of EC_* parameters the host reads and frees; codes from EC_USER on
// are private to filter and host, and the graph frees nothing of theirs.
MEDIAGRAPH_API HRESULT CreateFilterGraph(IUnknown* outer, REFIID iid, void** out);

// The default reference clock: the monotonic clock in 100-ns units.
MEDIAGRAPH_API HRESULT CreateSystemClock(IReferenceClock** out);

// IMediaEventEx notify flag: the event handle is not signalled.
#define AM_MEDIAEVENT_NONOTIFY 0x01
