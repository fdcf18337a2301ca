#pragma once
// The wait every other wait of the process is built on (the windowing
// layer's message loops use it): any of the handles, or any descriptor
// becoming ready, within a time limit on the process clock.
#include <poll.h>

#include "WinEvent.h"

// WAIT_OBJECT_0 + i for the lowest set handle i (an auto-reset event is
// consumed), WAIT_OBJECT_0 + count when a descriptor is ready (revents
// filled), WAIT_TIMEOUT, or WAIT_FAILED for a handle that is not waitable.
DISCARO_EVENTS_API DWORD WaitForObjectsOrDescriptors(DWORD count, const HANDLE* handles, pollfd* fds, nfds_t fdCount,
                                                     DWORD milliseconds);

namespace Discaro::Events {
// Whether the calling thread takes part in virtual time (Clock.h): a wait
// built outside this layer follows that time only for such a thread.
DISCARO_EVENTS_API bool ThreadTakesPartInClock();
} // namespace Discaro::Events
