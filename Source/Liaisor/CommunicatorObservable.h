#pragma once
// The command observable of the camcorder link: its observers get every
// accepted command; it keeps the command whose sequence byte the next
// outgoing record carries.
#include <cstdint>
#include <vector>

#include "Pfsrc/SKObservable.h"
#include "Pfsrc/SKSync.h"

namespace Varnis::Link {

class CommunicatorObservable : public SKObservable, public virtual SKSyncObject {
public:
    // The list changes under the monitor; a publication goes to a snapshot
    // (observers are added and removed while the reader thread publishes).
    void addObserver(SKObserver* o) override;
    void deleteObserver(SKObserver* o) override;
    int countObservers() override;

    // Stores the command's four bytes and notifies its observers with a
    // pointer to the stored value, outside the monitor.
    void Publish(const std::uint8_t* command);
    // Stores only the sequence byte, without notifying (a refused command).
    void Remember(std::uint8_t sequence);
    // The pending command's sequence byte; the pending value becomes 0.
    std::uint8_t TakeSequence();

private:
    std::uint32_t m_pending = 0;
    std::uint32_t m_published = 0; // what the observers are handed
};

} // namespace Varnis::Link
