#pragma once
// Waits on and wakes 32-bit words in shared memory, across processes (never
// the process-private futex operations).
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace Discaro::Ipc::detail {

// Sleeps while *word equals expected, at most ms milliseconds (woken early
// by a wake or a signal; callers look again).
inline void FutexWait(std::atomic<std::uint32_t>* word, std::uint32_t expected, std::uint64_t ms)
{
    timespec limit{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000L)};
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT, expected, &limit, nullptr, 0);
}

inline void FutexWake(std::atomic<std::uint32_t>* word, int count)
{
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE, count, nullptr, nullptr, 0);
}

} // namespace Discaro::Ipc::detail
