#pragma once
// What discaro-tsdemux does, as a function the tests call too: a transport
// stream file, pulled through File Source (Async.) or pushed in 65,536-byte
// samples, through the TS splitter into two dumping sinks, one for its
// "Video" pin and one for its "Audio" pin.
#include "MediaGraph/BaseClasses.h"

#include <set>
#include <string>
#include <vector>

struct TsDemuxOptions {
    bool push = false;
    LONG pushBytes = 65536; // bytes per pushed sample
    std::uint32_t notifyFlags = 0x0002;
    DWORD timeoutMs = INFINITE;
    std::set<LONGLONG> discontinuities; // pushed samples marked discontinuous (the first always is)
};

struct TsDemuxEvent {
    LONG code;
    LONG_PTR param1, param2;
};

struct TsDemuxResult {
    HRESULT hr = S_OK; // failure to build or run the graph
    LONG code = 0; // EC_COMPLETE, EC_ERRORABORT, ...
    LONGLONG videoBytes = 0, audioBytes = 0;
    LONGLONG videoSamples = 0, audioSamples = 0;
    REFERENCE_TIME videoFirstStart = -1, audioFirstStart = -1;
    LONGLONG videoDiscontinuities = 0, audioDiscontinuities = 0; // samples marked so
    LONG videoNewSegments = 0, audioNewSegments = 0;
    std::vector<TsDemuxEvent> events; // every event the graph reported, in order
};

TsDemuxResult RunTsDemux(const std::string& input, const std::string& videoFile, const std::string& audioFile,
                         const TsDemuxOptions& options);
