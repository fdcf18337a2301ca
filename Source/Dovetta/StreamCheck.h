#pragma once
// The capture stream check's timing. The main worker checks every
// kStreamCheckMs whether the writer's last frame is less than kStreamQuietMs
// old (the stream runs) or not (it stopped). While the stream runs, a check
// before the last frame is kStreamQuietMs old cannot find it stopped, so the
// worker sleeps through those: it wakes at the first step of its 100 ms
// grid at which the stream may be found stopped, the same check as before.
// Each wake-up of the worker stands a virtual clock still; a capture on one
// waited for a hand-off between threads at every step.
#include "Base/WinTypes.h"

namespace Dovetta {

inline constexpr DWORD kStreamCheckMs = 100;
inline constexpr DWORD kStreamQuietMs = 2001;

// The wait before the next check that may change the running flag, the
// last frame `since` ms old (when the stream runs).
constexpr DWORD StreamCheckDelay(bool running, DWORD since)
{
    if (!running || since >= kStreamQuietMs) return kStreamCheckMs;
    return (kStreamQuietMs - since + kStreamCheckMs - 1) / kStreamCheckMs * kStreamCheckMs;
}

} // namespace Dovetta
