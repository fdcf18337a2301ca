#pragma once
// A lock of the standard library whose contended wait lets virtual time run.
// Plain, a taking-part thread blocked on it counts as busy, so a holder that
// waits for time to pass (a worker's Sleep, a timed stop) waits for ever.
// Uncontended it costs what the lock costs.
#include <mutex>

#include "Clock.h"

namespace Discaro::Events {

template <class Mutex>
class ClockLock : public Mutex {
public:
    void lock()
    {
        if (Mutex::try_lock()) return;
        const Clock::Blocked blocked;
        Mutex::lock();
    }
};

} // namespace Discaro::Events
