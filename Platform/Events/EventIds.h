#pragma once
// Event handles that travel as 32-bit numbers (a LONG argument of a component
// method, such as a stop event) are ids into one process-local table: a
// number that was never handed out, or was released, names no event, so a
// stray value can never be taken for a pointer.
#include "WinEvent.h"

// A nonzero id for the event (the same id while it stays registered); 0 for
// a null handle.
DISCARO_EVENTS_API LONG EventToId(HANDLE event);
// The event of an id; null when the id names none.
DISCARO_EVENTS_API HANDLE EventFromId(LONG id);
DISCARO_EVENTS_API void ReleaseEventId(LONG id);
