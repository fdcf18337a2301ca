#pragma once
// The cross-process lock of raw AV/C commands to a camcorder: one slot of the
// metered section every sender of such commands shares (the capture
// plug-ins and the cassette-memory reader take the same one), so that the
// tray program's status exchanges never meet another program's command on
// the bus.
#include <cstdint>

#include "Base/WinTypes.h"
#include "Capvault/AvcLockName.h"

namespace Qdpatsvr {

using Capvault::kAvcLockName;
inline constexpr DWORD kAvcLockWaitMs = 5000;

// The metered section in its flat form: an opaque record and four calls.
struct MeteredSectionRecord;
// Null for bad counts (maximum <= 0, maximum < initial, initial < 0), a name
// over 128 characters, or objects that cannot be made. A later creator of a
// name keeps the first one's counts.
MeteredSectionRecord* MeteredSectionCreate(std::int32_t initialCount, std::int32_t maximumCount, const char16_t* name);
// 0 when a count was taken, 258 when the time ran out (also without a record).
int MeteredSectionAcquire(MeteredSectionRecord* section, DWORD timeoutMs);
bool MeteredSectionRelease(MeteredSectionRecord* section, std::int32_t count, std::int32_t* previous);
// Closes and frees; null is ignored.
void MeteredSectionClose(MeteredSectionRecord* section);

class AVCCmdLock {
public:
    AVCCmdLock();
    ~AVCCmdLock();
    AVCCmdLock(const AVCCmdLock&) = delete;
    AVCCmdLock& operator=(const AVCCmdLock&) = delete;

    // True when the slot was taken within the time; false without a section.
    bool Enter(DWORD timeoutMs = kAvcLockWaitMs);
    // Gives the slot back when this lock holds it.
    void Leave();
    bool Held() const { return m_held; }

private:
    MeteredSectionRecord* m_section = nullptr;
    bool m_held = false;
};

} // namespace Qdpatsvr
