/*
 * Implements auto-reset and manual-reset events inside one process. A handle is a pointer to a
 * heap object, accepted when its magic number matches. Setting raises the object's flag under the
 * shared lock and rouses the sleepers, who look at their own flags again. The flag carries the
 * signal, not the wake-up, so a set made before a wait begins is still found.
 */
#include "WinEvent.h"

#include <pthread.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <new>

namespace {

constexpr std::uint32_t kMagic = 0x45564E54; // "EVNT"

struct Event {
    std::uint32_t magic = kMagic;
    bool manualReset = false;
    bool signalled = false;
};

// One lock and one condition serve every event: a set wakes all waiters, each
// re-checks its own handles. Waits on several events need nothing more, and
// the number of events and waiters in this suite is small.
struct Hub {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed;
    Hub()
    {
        pthread_condattr_t attributes;
        pthread_condattr_init(&attributes);
        // Must be the clock Deadline reads, since the timed wait compares an absolute time against
        // it.
        pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
        pthread_cond_init(&changed, &attributes);
        pthread_condattr_destroy(&attributes);
    }
};

Hub& TheHub()
{
    static Hub hub;
    return hub;
}

Event* AsEvent(HANDLE handle)
{
    auto* event = static_cast<Event*>(handle);
    return event != nullptr && event->magic == kMagic ? event : nullptr;
}

timespec Deadline(DWORD milliseconds)
{
    timespec at{};
    clock_gettime(CLOCK_MONOTONIC, &at);
    at.tv_sec += milliseconds / 1000;
    at.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    // The timed wait rejects nanoseconds of a full second or more, so the excess is carried: 1700
    // ms from 10.6 s gives 11 s and 1300000000 ns, which becomes 12.3 s.
    if (at.tv_nsec >= 1000000000L) {
        at.tv_sec += 1;
        at.tv_nsec -= 1000000000L;
    }
    return at;
}

struct Locked {
    Hub& hub;
    explicit Locked(Hub& h) : hub(h) { pthread_mutex_lock(&hub.lock); }
    ~Locked() { pthread_mutex_unlock(&hub.lock); }
};

} // namespace

HANDLE CreateEventW(void*, BOOL manualReset, BOOL initialState, const char16_t* name)
{
    if (name != nullptr) return nullptr;
    auto* event = new (std::nothrow) Event;
    if (event == nullptr) return nullptr;
    event->manualReset = manualReset != FALSE;
    event->signalled = initialState != FALSE;
    return event;
}

BOOL SetEvent(HANDLE handle)
{
    Event* event = AsEvent(handle);
    if (event == nullptr) return FALSE;
    Hub& hub = TheHub();
    Locked held(hub);
    event->signalled = true;
    // Waking a single thread could pick one that waits for another event, and the right waiter
    // would sleep on.
    pthread_cond_broadcast(&hub.changed);
    return TRUE;
}

BOOL ResetEvent(HANDLE handle)
{
    Event* event = AsEvent(handle);
    if (event == nullptr) return FALSE;
    Locked held(TheHub());
    event->signalled = false;
    return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    if (count == 0 || count > 64 || handles == nullptr || waitAll != FALSE) return WAIT_FAILED;
    Event* events[64];
    for (DWORD i = 0; i < count; ++i) {
        events[i] = AsEvent(handles[i]);
        if (events[i] == nullptr) return WAIT_FAILED;
    }
    Hub& hub = TheHub();
    // Fixed once before the loop, so wake-ups meant for other events do not stretch the limit.
    // INFINITE never uses it.
    const timespec deadline = Deadline(milliseconds == INFINITE ? 0 : milliseconds);
    Locked held(hub);
    for (;;) {
        for (DWORD i = 0; i < count; ++i) {
            if (events[i]->signalled) {
                // Tested and cleared under one hold of the lock, so one set of an auto-reset event
                // satisfies a single waiter.
                if (!events[i]->manualReset) events[i]->signalled = false;
                return WAIT_OBJECT_0 + i;
            }
        }
        // A zero limit still gets the look above, which may consume a set.
        if (milliseconds == 0) return WAIT_TIMEOUT;
        if (milliseconds == INFINITE) {
            pthread_cond_wait(&hub.changed, &hub.lock);
        } else if (pthread_cond_timedwait(&hub.changed, &hub.lock, &deadline) == ETIMEDOUT) {
            // A set that raced the time-out still counts, as it would have
            // been seen by a wait that began a moment later.
            for (DWORD i = 0; i < count; ++i) {
                if (events[i]->signalled) {
                    if (!events[i]->manualReset) events[i]->signalled = false;
                    return WAIT_OBJECT_0 + i;
                }
            }
            return WAIT_TIMEOUT;
        }
    }
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

// Wakes no waiter; a null handle or a wrong magic number gives FALSE.
BOOL CloseHandle(HANDLE handle)
{
    Event* event = AsEvent(handle);
    if (event == nullptr) return FALSE;
    {
        Locked held(TheHub());
        event->magic = 0;
    }
    delete event;
    return TRUE;
}
