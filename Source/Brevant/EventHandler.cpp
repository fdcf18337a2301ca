/*
 * Delivers events to a changing set of observers and keeps the task index they are reported with.
 * The observer list and the task index have separate locks, and neither is held while an observer
 * runs. An event passed to Publish is given away, so the caller must not touch it afterwards.
 */
#include "EventHandler.h"

#include <algorithm>
#include <vector>

#include "Utility/LDebug.h"

namespace Quickora {

void PublishingObservable::addObserver(SKObserver* o)
{
    std::lock_guard<std::mutex> hold(m_lock);
    SKObservable::addObserver(o);
}

void PublishingObservable::deleteObserver(SKObserver* o)
{
    std::lock_guard<std::mutex> hold(m_lock);
    SKObservable::deleteObserver(o);
}

void PublishingObservable::deleteObservers()
{
    std::lock_guard<std::mutex> hold(m_lock);
    SKObservable::deleteObservers();
}

int PublishingObservable::countObservers()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return SKObservable::countObservers();
}

bool PublishingObservable::containsObserver(SKObserver* o)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return SKObservable::containsObserver(o);
}

int PublishingObservable::Publish(void* argument)
{
    std::vector<SKObserver*> snapshot;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        snapshot = observers;
    }
    // The lock is already released here, so an update may add or remove observers without
    // deadlocking; the change counts from the next publication. An observer removed meanwhile may
    // still get this call.
    for (SKObserver* o : snapshot) o->update(this, argument);
    return static_cast<int>(snapshot.size());
}

EventHandler::EventHandler() = default;

EventHandler::~EventHandler() = default;

void EventHandler::Publish(EventQuickora* event)
{
    if (event == nullptr) return;
    // The count comes from the very snapshot that was called, so the event is deleted only when
    // nobody received it.
    if (m_observable.Publish(event) == 0) delete event;
}

void EventHandler::SetTaskCount(std::uint32_t n)
{
    std::lock_guard<std::mutex> hold(m_taskLock);
    m_taskIndex.SetCount(n);
}

void EventHandler::SetTaskIndex(std::uint32_t i)
{
    std::lock_guard<std::mutex> hold(m_taskLock);
    m_taskIndex.SetIndex(i);
}

void EventHandler::IncrementTask()
{
    std::lock_guard<std::mutex> hold(m_taskLock);
    m_taskIndex.Increment();
}

void EventHandler::ResetTaskIndex()
{
    std::lock_guard<std::mutex> hold(m_taskLock);
    m_taskIndex.ResetIndex();
}

TaskIndex EventHandler::GetTaskIndex() const
{
    std::lock_guard<std::mutex> hold(m_taskLock);
    // A copy, so that count and index belong to the same moment.
    return m_taskIndex;
}

void EventHandler::SendAbortedEvent()
{
    Varnis::LFILE_LOG(u"EventHandler::SendAbortedEvent QUICKORA_ABORTED notified.\n");
    Publish(new EventQuickora(1008, 0));
}

} // namespace Quickora
