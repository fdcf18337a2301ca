#pragma once
// The capture graph of discaro-dvcapture and its benchmark: a push source
// replaying a DV file, the DV scan filter and the raw DV writer, run to the
// end of the file with the writer's events handed to the caller.
#include "MediaGraph/Strmif.h"

#include <functional>
#include <string>
#include <vector>

struct CaptureOptions {
    std::string input, pattern;
    bool scanOnly = false, realTime = false, mpeg2 = false;
    double speed = 1.0; // with realTime: how many times faster than a tape plays
    DWORD mode = 0, videoRate = 0, split = 0x1F, accept = 0x3F, start = 0xFFFFFFFF, end = 0xFFFFFFFF;
    bool setRange = false;
    unsigned long long maxSize = 0;
};

struct CaptureScene {
    std::uint32_t start, end;
    std::int32_t trackFormat;
};

// 0 on success, 1 when the graph cannot be made or run (why on stderr), 2
// when the pattern is refused. onEvent sees every event; the file-done
// blocks are freed after it returns. pal tells the caller the system.
int RunCapture(const CaptureOptions& options, const std::function<void(LONG, LONG_PTR, LONG_PTR)>& onEvent,
               std::vector<CaptureScene>* scenes, bool* pal);
