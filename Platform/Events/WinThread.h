#pragma once
// Threads as waitable handles in the events' table: a thread handle is set
// when its thread ends, WaitForSingleObject and MsgWaitForMultipleObjects
// take it, GetExitCodeThread reads what it returned, and one CloseHandle
// releases it (the thread runs on when its handle is closed first).
#include "WinEvent.h"

#ifndef STILL_ACTIVE
#define STILL_ACTIVE 259
#endif
#ifndef CREATE_SUSPENDED
#define CREATE_SUSPENDED 0x00000004
#endif

typedef DWORD (*LPTHREAD_START_ROUTINE)(void* parameter);

// Null when no thread could be made; CREATE_SUSPENDED is refused (nothing
// here resumes threads).
DISCARO_EVENTS_API HANDLE CreateThread(void* attributes, std::size_t stackSize, LPTHREAD_START_ROUTINE start,
                                       void* parameter, DWORD flags, DWORD* threadId);
DISCARO_EVENTS_API BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
// Ids are the kernel's thread ids.
DISCARO_EVENTS_API DWORD GetCurrentThreadId();
