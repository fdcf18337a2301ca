#pragma once
// The base of every event handler of the automatic mode and the edit-mode
// conversion: observed by the stage above (its observable), observing a
// package (its update), and counting the items of the step at hand.
#include <cstdint>
#include <mutex>

#include "Pfsrc/SKObservable.h"
#include "QuickoraEvents.h"
#include "TaskIndex.h"

namespace Quickora {

// An observer list that packages' threads and the event thread publish to
// at once: each publication reaches a snapshot of the list, in the order the
// observers were added, on the publishing thread, and no publication is lost
// to another's clearing of the changed flag.
class PublishingObservable : public SKObservable {
public:
    void addObserver(SKObserver* o) override;
    void deleteObserver(SKObserver* o) override;
    void deleteObservers() override;
    int countObservers() override;
    bool containsObserver(SKObserver* o) override;
    // Calls update(this, argument) on every observer; the changed flag plays
    // no part. Answers how many observers were called.
    int Publish(void* argument);

private:
    std::mutex m_lock;
};

class EventHandler : public SKSafeObserver {
public:
    EventHandler();
    ~EventHandler() override;

    void update(SKObservable* source, void* argument) override = 0;

    // Hands the event to the observers, the first of which takes it over
    // (it posts it to the stage); without an observer the event is deleted.
    void Publish(EventQuickora* event);
    // Logs and publishes 1008: the run was aborted.
    void SendAbortedEvent();

    void AddObserver(SKObserver* o) { m_observable.addObserver(o); }
    void RemoveObserver(SKObserver* o) { m_observable.deleteObserver(o); }
    int CountObservers() { return m_observable.countObservers(); }

    // The task index is written by the event thread and by packages'
    // threads; it has a lock of its own, never held while publishing.
    void SetTaskCount(std::uint32_t n);
    void SetTaskIndex(std::uint32_t i);
    void IncrementTask();
    void ResetTaskIndex();
    TaskIndex GetTaskIndex() const;

protected:
    PublishingObservable& Observable() { return m_observable; }

private:
    PublishingObservable m_observable;
    mutable std::mutex m_taskLock;
    TaskIndex m_taskIndex;
};

} // namespace Quickora
