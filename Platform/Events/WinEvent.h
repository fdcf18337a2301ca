#pragma once
// Events for signalling between threads of one process, with the Win32
// semantics the ported code relies on:
// - an auto-reset event releases one waiter and clears itself; a set made
//   while nobody waits is kept until a wait consumes it;
// - a manual-reset event stays set, releasing every waiter, until reset;
// - time limits are milliseconds on CLOCK_MONOTONIC (INFINITE waits without
//   end), so a change of the wall clock neither shortens nor stretches a wait.
// Named events are not offered here: events shared between processes belong
// to the inter-process channel.
#include "Base/WinTypes.h"

#ifndef INFINITE
#define INFINITE 0xFFFFFFFFu
#endif
#ifndef WAIT_OBJECT_0
#define WAIT_OBJECT_0 0x00000000u
#endif
#ifndef WAIT_TIMEOUT
#define WAIT_TIMEOUT 0x00000102u
#endif
#ifndef WAIT_FAILED
#define WAIT_FAILED 0xFFFFFFFFu
#endif

#define DISCARO_EVENTS_API __attribute__((visibility("default")))

// Answers null for a non-null name or when nothing could be made.
DISCARO_EVENTS_API HANDLE CreateEventW(void* attributes, BOOL manualReset, BOOL initialState, const char16_t* name);
DISCARO_EVENTS_API BOOL SetEvent(HANDLE event);
DISCARO_EVENTS_API BOOL ResetEvent(HANDLE event);
// WAIT_OBJECT_0 when the event was (or became) set within the limit,
// WAIT_TIMEOUT when not; WAIT_FAILED for a handle that is not an event.
DISCARO_EVENTS_API DWORD WaitForSingleObject(HANDLE event, DWORD milliseconds);
// Waits for any of up to 64 events (waitAll must be FALSE): WAIT_OBJECT_0 + i
// for the lowest set index i, whose auto-reset set it consumes.
DISCARO_EVENTS_API DWORD WaitForMultipleObjects(DWORD count, const HANDLE* events, BOOL waitAll, DWORD milliseconds);
// Closes an event made by CreateEventW (the only handles of this layer).
// Closing while another thread still waits on it is the caller's fault.
DISCARO_EVENTS_API BOOL CloseHandle(HANDLE event);
// Other layers' handles (a drive opened by the windowing layer) close
// through CloseHandle too: a closer answers TRUE for a handle it owns and
// closed, FALSE for one it does not know (it must not read through it).
typedef BOOL (*HandleCloser)(HANDLE handle);
DISCARO_EVENTS_API void AddHandleCloser(HandleCloser closer);
