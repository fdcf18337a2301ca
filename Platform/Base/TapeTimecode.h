#pragma once
// The time-code record of tape devices, one definition for the capture
// filters' time-code reader and the camcorder plug-ins: dwFrames holds the
// time code as four BCD bytes, least significant first (frames, seconds,
// minutes, hours), or an ATN when that was asked.
#include "Base/WinTypes.h"

struct TIMECODE {
    WORD wFrameRate;
    WORD wFrameFract;
    DWORD dwFrames;
};
