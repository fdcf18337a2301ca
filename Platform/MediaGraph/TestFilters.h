#pragma once
// Filters for tests and tools: a push source that replays a file (or makes
// frames of its own) at full speed or in real time, with discontinuities
// injected where asked, as a camcorder delivers them; a counting sink that
// counts, keeps time stamps, can dump what it receives into a file and can
// hold its samples to make its upstream wait; and a null renderer.
#include "BaseClasses.h"
#include "MediaGraphExport.h"

#include <functional>
#include <set>
#include <string>

inline constexpr CLSID CLSID_TestPushSource = Discaro::Com::MakeGuid("19758F13-D32F-456E-B735-97D5E37622D7");
inline constexpr CLSID CLSID_CountingSink = Discaro::Com::MakeGuid("73D93590-9297-42CD-8D1C-37F4F6B725DC");
inline constexpr CLSID CLSID_NullRenderer = Discaro::Com::MakeGuid("F2F09D36-473B-4B30-A53F-DA401AB9E428");
inline constexpr IID IID_ICountingSink = Discaro::Com::MakeGuid("9AAB6A7D-13CA-452E-BA83-EA8A951AA7AE");

struct PushSourceConfig {
    CMediaType mediaType; // what the output offers, the only type it takes
    std::string file; // replayed frame by frame; empty: frames of its own
    LONG frameBytes = 0; // 0 with a file: DV frames, sized by their header
    REFERENCE_TIME frameDuration = 333667;
    LONGLONG frameCount = 0; // frames of its own; with a file, 0 = the whole file
    bool realTime = false; // wait for the clock before each frame
    std::set<LONGLONG> discontinuities; // frame numbers flagged as discontinuous
    REFERENCE_TIME gapAtDiscontinuity = 0; // time skipped at each of them
    LONG buffers = 4;
    bool keepShortLastFrame = false; // a file's shorter tail is replayed too (byte streams)
    // Called on the streaming thread before each frame is made: a consumer
    // whose own thread must keep up can hold the source until it has, so
    // that what it does no longer hangs on how fast the machine runs.
    std::function<void()> beforeFrame;
};

// A push source with one output pin "Output" and IMediaSeeking on it.
MEDIAGRAPH_API HRESULT CreatePushSource(const PushSourceConfig& config, IBaseFilter** out);

struct SinkCounters {
    LONGLONG samples = 0;
    LONGLONG bytes = 0;
    LONGLONG discontinuities = 0;
    LONGLONG syncPoints = 0;
    REFERENCE_TIME firstStart = -1;
    REFERENCE_TIME lastStart = -1;
    REFERENCE_TIME lastEnd = -1;
    LONG endOfStreams = 0;
    LONG flushes = 0;
    LONG newSegments = 0;
    bool timesIncreasing = true; // each start at or after the previous one
};

struct DISCARO_COM_INTERFACE ICountingSink : IUnknown {
    virtual HRESULT GetCounters(SinkCounters* counters) = 0;
    virtual HRESULT ResetCounters() = 0;
    // While held, received samples are kept (and the upstream allocator runs dry).
    virtual HRESULT HoldSamples(BOOL hold) = 0;
    // Only types of this major type are taken (null: any).
    virtual HRESULT AcceptMajorType(const GUID* major) = 0;
};

// A sink with one rendered input "Input"; IFileSinkFilter makes it write
// every sample's bytes, in order, to the named file.
MEDIAGRAPH_API HRESULT CreateCountingSink(IBaseFilter** out);
MEDIAGRAPH_API HRESULT CreateNullRenderer(IBaseFilter** out);
// The same as a factory template's creation function: a new object with no
// reference taken yet.
MEDIAGRAPH_API CUnknown* NewNullRendererObject(IUnknown* outer, HRESULT* phr);
