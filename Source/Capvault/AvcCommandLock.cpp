/*
 * Takes at most one slot of a named section shared between processes; two flags make repeated
 * calls harmless and destruction gives a held slot back.
 */
#include "AvcCommandLock.h"

namespace Capvault {

AvcCommandLock::AvcCommandLock() : m_open(m_section.Create(1, 1, kAvcLockName) == 0) { }

AvcCommandLock::~AvcCommandLock()
{
    Release();
}

bool AvcCommandLock::Acquire()
{
    if (!m_open || m_held) return m_held;
    m_held = m_section.Acquire(kAvcLockWaitMs) == Discaro::Ipc::kWaitSignalled;
    return m_held;
}

void AvcCommandLock::Release()
{
    if (!m_held) return;
    m_held = false;
    m_section.Release(1);
}

} // namespace Capvault
