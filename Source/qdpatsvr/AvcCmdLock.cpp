/*
 * Uses a named metered section with a single slot as a lock: Enter takes the one count, and Leave
 * or the destructor gives it back. The free functions accept a null record, so a lock whose
 * section could not be made still works as an object, but its Enter returns false.
 */
#include "AvcCmdLock.h"

#include <new>

#include "Ipc/NamedObjects.h"

namespace Qdpatsvr {

struct MeteredSectionRecord {
    Discaro::Ipc::MeteredSection section;
};

MeteredSectionRecord* MeteredSectionCreate(std::int32_t initialCount, std::int32_t maximumCount, const char16_t* name)
{
    auto* record = new (std::nothrow) MeteredSectionRecord;
    if (!record) return nullptr;
    if (record->section.Create(initialCount, maximumCount, name ? name : u"") != 0) {
        delete record;
        return nullptr;
    }
    return record;
}

int MeteredSectionAcquire(MeteredSectionRecord* section, DWORD timeoutMs)
{
    if (!section) return Discaro::Ipc::kWaitTimedOut;
    return section->section.Acquire(timeoutMs) == Discaro::Ipc::kWaitSignalled ? 0 : Discaro::Ipc::kWaitTimedOut;
}

bool MeteredSectionRelease(MeteredSectionRecord* section, std::int32_t count, std::int32_t* previous)
{
    return section && section->section.Release(count, previous);
}

void MeteredSectionClose(MeteredSectionRecord* section)
{
    delete section;
}

AVCCmdLock::AVCCmdLock() : m_section(MeteredSectionCreate(1, 1, kAvcLockName))
{ }

AVCCmdLock::~AVCCmdLock()
{
    Leave();
    MeteredSectionClose(m_section);
}

bool AVCCmdLock::Enter(DWORD timeoutMs)
{
    // An Enter while the slot is already held returns true without taking a second count, so one
    // Leave undoes several Enters.
    if (!m_section || m_held) return m_held;
    m_held = MeteredSectionAcquire(m_section, timeoutMs) == 0;
    return m_held;
}

void AVCCmdLock::Leave()
{
    if (!m_held) return;
    MeteredSectionRelease(m_section, 1, nullptr);
    m_held = false;
}

} // namespace Qdpatsvr
