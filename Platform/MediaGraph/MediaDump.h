#pragma once
// What discaro-mediadump does, as a function the tests call too: builds the
// graph a file's extension asks for (File Source, or the push source for raw
// DV, then the extension's splitter, then an MPEG audio decoder on compressed
// audio), runs it with a counting sink writing each pin to a file, and
// reports what every sink received.
#include "BaseClasses.h"
#include "MediaGraphExport.h"

#include <string>
#include <vector>

struct DumpedPin {
    std::string pin; // the splitter's pin name
    std::string file; // where its data went
    LONGLONG samples = 0;
    LONGLONG bytes = 0;
};

struct DumpResult {
    HRESULT hr = S_OK; // failure to build or run the graph
    LONG code = 0; // EC_COMPLETE, EC_ERRORABORT or EC_USERABORT once run
    std::vector<DumpedPin> pins;
};

// timeoutMs bounds the wait for the end (INFINITE: no bound); a graph that
// takes longer is stopped and reported with E_ABORT.
MEDIAGRAPH_API DumpResult DumpMedia(const std::string& input, const std::string& outputFolder,
                                    DWORD timeoutMs = INFINITE);
