#pragma once
// The lock every sender of raw AV/C commands takes, in whatever process:
// one slot of the metered section that all of them share, so that only one
// command is in flight to the bus at a time. A holder waits at most 300 ms;
// a caller that did not get it goes on with its command anyway.
#include "AvcLockName.h"
#include "Ipc/NamedObjects.h"

namespace Capvault {

inline constexpr unsigned kAvcLockWaitMs = 300;

class AvcCommandLock {
public:
    AvcCommandLock();
    ~AvcCommandLock();
    AvcCommandLock(const AvcCommandLock&) = delete;
    AvcCommandLock& operator=(const AvcCommandLock&) = delete;

    // True when the slot was taken within 300 ms; false at once without a
    // section.
    bool Acquire();
    // Gives the slot back only when this holder has it.
    void Release();
    bool Held() const { return m_held; }

private:
    Discaro::Ipc::MeteredSection m_section;
    bool m_open = false;
    bool m_held = false;
};

// Holds the lock for a scope.
class AvcCommandScope {
public:
    explicit AvcCommandScope(AvcCommandLock& lock) : m_lock(lock) { m_lock.Acquire(); }
    ~AvcCommandScope() { m_lock.Release(); }
    AvcCommandScope(const AvcCommandScope&) = delete;
    AvcCommandScope& operator=(const AvcCommandScope&) = delete;

private:
    AvcCommandLock& m_lock;
};

} // namespace Capvault
