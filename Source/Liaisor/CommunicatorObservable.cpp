/*
 * Keeps the last command's value for two uses: handing it to observers and lending its sequence
 * byte to the next outgoing record. The list and the values change under one monitor. Notification
 * runs on a copy of the list after the monitor is left.
 */
#include "CommunicatorObservable.h"

#include <algorithm>

namespace Varnis::Link {

void CommunicatorObservable::addObserver(SKObserver* o)
{
    SKSynchronized hold(this);
    if (o != nullptr && std::find(observers.begin(), observers.end(), o) == observers.end()) observers.push_back(o);
}

void CommunicatorObservable::deleteObserver(SKObserver* o)
{
    SKSynchronized hold(this);
    observers.erase(std::remove(observers.begin(), observers.end(), o), observers.end());
}

int CommunicatorObservable::countObservers()
{
    SKSynchronized hold(this);
    return static_cast<int>(observers.size());
}

void CommunicatorObservable::Publish(const std::uint8_t* command)
{
    std::vector<SKObserver*> snapshot;
    {
        SKSynchronized hold(this);
        m_pending = command[0] | (command[1] << 8) | (command[2] << 16) | (static_cast<std::uint32_t>(command[3]) << 24);
        // Observers get their own copy, because one that sends a record while being notified sets
        // m_pending to 0 through TakeSequence.
        m_published = m_pending;
        snapshot = observers;
    }
    for (SKObserver* o : snapshot) o->update(this, &m_published);
}

void CommunicatorObservable::Remember(std::uint8_t sequence)
{
    SKSynchronized hold(this);
    m_pending = sequence;
}

std::uint8_t CommunicatorObservable::TakeSequence()
{
    SKSynchronized hold(this);
    const auto sequence = static_cast<std::uint8_t>(m_pending & 0xFF);
    m_pending = 0;
    return sequence;
}

} // namespace Varnis::Link
