#pragma once
// The process's one clock. Every tick count, Sleep, timed wait of this layer
// and timer of the windowing layer reads it, so tests can make time virtual:
// virtual time stands still while any taking-part thread is busy and jumps
// to the nearest deadline once all of them wait in one of this layer's waits
// (a thread blocked anywhere else, in a read or a lock, counts as busy).
//
// Taking part: threads made by CreateThread, threads owning a message queue
// of the windowing layer, and any thread that calls Clock::JoinThread. A
// thread that takes no part never holds virtual time back.
#include <time.h>

#include <atomic>
#include <cstdint>

#include "WinEvent.h"

namespace Discaro::Events {

namespace detail {
// The virtual clock's switch and time; written only under the events' lock.
DISCARO_EVENTS_API extern std::atomic<bool> gVirtual;
DISCARO_EVENTS_API extern std::atomic<std::uint64_t> gVirtualNow;
} // namespace detail

class DISCARO_EVENTS_API Clock {
public:
    // Milliseconds since an arbitrary start, never going back.
    static std::uint64_t Now();
    // The same clock read cheaply, a few milliseconds behind Now at most
    // (virtual time exactly): for time stamps, never for deadlines.
    static std::uint64_t Coarse()
    {
        if (detail::gVirtual.load(std::memory_order_acquire)) return detail::gVirtualNow.load(std::memory_order_acquire);
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
        return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    }
    // Switches to virtual time starting at `start` (tests, before any thread
    // of theirs waits); UseReal switches back.
    static void UseVirtual(std::uint64_t start);
    static void UseReal();
    static bool IsVirtual();
    // Moves virtual time on by hand, waking every wait whose deadline passes.
    static void Advance(std::uint64_t milliseconds);
    // Counted calls: a thread leaves as often as it joined.
    static void JoinThread();
    static void LeaveThread();
    // Whether anything else may still happen without the calling thread:
    // another taking-part thread is busy, or some wait has a deadline.
    static bool OthersActive();
    // While a thread holds the clock its waits count as busy, so virtual
    // time stands still until it lets go: a simulated device handing over a
    // frame that its taker is slow to accept must not find itself late.
    class DISCARO_EVENTS_API Hold {
    public:
        Hold();
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
    };
};

} // namespace Discaro::Events

// 32-bit wrapping milliseconds of the clock.
DISCARO_EVENTS_API DWORD GetTickCount();
DISCARO_EVENTS_API ULONGLONG GetTickCount64();
DISCARO_EVENTS_API void Sleep(DWORD milliseconds);
