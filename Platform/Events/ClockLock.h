#pragma once
// A lock of the standard library whose contended wait lets virtual time run.
// Plain, a taking-part thread blocked on it counts as busy, so a holder that
// waits for time to pass (a worker's Sleep, a timed stop) waits for ever.
//
// A contended lock waits in this layer, on an event the holder sets as it
// lets go, and tries again: the set marks the waiter busy at once, as any
// set does. A thread blocked inside the lock itself would count as waiting
// until it had run, and on a loaded machine time could jump many deadlines
// ahead between the release and the moment it got the lock (a deck's record
// command reached it hundreds of virtual seconds late). Uncontended it costs
// what the lock costs and one atomic add on the way out.
#include <atomic>
#include <mutex>

#include "Clock.h"

namespace Discaro::Events {

template <class Mutex>
class ClockLock : public Mutex {
public:
    ClockLock() = default;
    ~ClockLock()
    {
        if (m_released) CloseHandle(m_released);
    }
    ClockLock(const ClockLock&) = delete;
    ClockLock& operator=(const ClockLock&) = delete;

    void lock()
    {
        if (Mutex::try_lock()) return;
        if (!m_released) {
            Mutex::lock();
            return;
        }
        // Counted before the next try, so that a release between a failed
        // try and the wait still sets the event (it stays set for the wait).
        m_waiting.fetch_add(1);
        while (!Mutex::try_lock()) WaitForSingleObject(m_released, INFINITE);
        m_waiting.fetch_sub(1);
    }
    void unlock()
    {
        Mutex::unlock();
        // Read by a read-modify-write, not a load: either it comes after a
        // waiter's count and sees it, or before, and then the waiter's try
        // (after its count) finds the lock free.
        if (m_waiting.fetch_add(0) > 0) SetEvent(m_released);
    }

private:
    std::atomic<int> m_waiting{0};
    // Auto-reset: each release lets one waiter try; one that loses the lock
    // to a newcomer waits for the newcomer's release.
    HANDLE m_released = CreateEventW(nullptr, FALSE, FALSE, nullptr);
};

} // namespace Discaro::Events
