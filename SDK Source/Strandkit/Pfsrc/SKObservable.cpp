/*
 * Keeps lists of observers and calls them once a change has been flagged. Without a setChanged
 * beforehand a notification does nothing, and the flag is cleared before the calls, so an update
 * can flag the next change. The plain list calls from its live entries. The safe one copies them
 * and books the owed calls in its ledger under one hold of its monitor, then calls from the copy,
 * and waiting removals watch that ledger.
 */
#include "SKObservable.h"

#include <algorithm>

bool SKObserver::isSafe()
{
    return false;
}

SKObserver::~SKObserver() = default;

// ---------------------------------------------------------------------------

SKObservable::SKObservable() = default;

SKObservable::~SKObservable() = default;

void SKObservable::addObserver(SKObserver* o)
{
    // An observer already listed is not added again, so it gets one call per notification.
    if (!o || std::find(observers.begin(), observers.end(), o) != observers.end()) return;
    observers.push_back(o);
}

void SKObservable::deleteObserver(SKObserver* o)
{
    if (!o) return;
    auto it = std::find(observers.begin(), observers.end(), o);
    if (it != observers.end()) observers.erase(it);
}

void SKObservable::deleteObservers()
{
    observers.clear();
}

void SKObservable::notifyObservers(void* argument)
{
    if (!hasChanged()) return;
    clearChanged();
    // Fixed before the calls: observers added by an update land beyond n and wait for the next
    // notification.
    const size_t n = observers.size();
    for (size_t i = 0; i < n; ++i) observers[i]->update(this, argument);
}

void SKObservable::notifyObservers()
{
    notifyObservers(nullptr);
}

bool SKObservable::hasChanged()
{
    return changed;
}

int SKObservable::countObservers()
{
    return static_cast<int>(observers.size());
}

void SKObservable::destroyObservers()
{
    for (size_t i = observers.size(); i-- > 0;) {
        // A destructor may have removed entries meanwhile.
        if (i >= observers.size()) {
            // Goes on with the last entry left: if the list shrank to 2 while i was 3, the next
            // index is 1.
            i = observers.size();
            continue;
        }
        SKObserver* o = observers[i];
        // Cleared before the delete, so a destructor that removes its own observer finds no entry
        // and the others do not shift.
        observers[i] = nullptr;
        delete o;
    }
    observers.clear();
}

bool SKObservable::isObservable()
{
    return true;
}

bool SKObservable::containsObserver(SKObserver* o)
{
    return o && std::find(observers.begin(), observers.end(), o) != observers.end();
}

void SKObservable::setChanged()
{
    changed = true;
}

void SKObservable::clearChanged()
{
    changed = false;
}

// ---------------------------------------------------------------------------

bool SKSafeObserver::isSafe()
{
    return true;
}

SKSafeObserver::~SKSafeObserver() = default;

void SKSafeObserver::safeUpdate(SKObservable* source, void* argument)
{
    SKSynchronized hold(this);
    update(source, argument);
}

// ---------------------------------------------------------------------------

SKSafeObservable::SKSafeObservable() = default;

SKSafeObservable::~SKSafeObservable() = default;

void SKSafeObservable::addObserver(SKObserver* o)
{
    SKSynchronized hold(this);
    SKObservable::addObserver(o);
}

void SKSafeObservable::deleteObserver(SKObserver* o)
{
    SKSynchronized hold(this);
    SKObservable::deleteObserver(o);
}

void SKSafeObservable::deleteObserverAndWait(SKObserver* o)
{
    // Removal comes first: snapshots taken afterwards lack the observer, so the calls to wait for
    // can only run out.
    deleteObserver(o);
    waitForObserver(o);
}

void SKSafeObservable::waitForObserver(SKObserver* o)
{
    ledger.waitSettled(o);
}

bool SKSafeObservable::waitForObserverFor(SKObserver* o, int milliseconds)
{
    return ledger.waitSettledFor(o, milliseconds);
}

void SKSafeObservable::deleteObservers()
{
    SKSynchronized hold(this);
    SKObservable::deleteObservers();
}

bool SKSafeObservable::hasChanged()
{
    return SKObservable::hasChanged();
}

int SKSafeObservable::countObservers()
{
    SKSynchronized hold(this);
    return SKObservable::countObservers();
}

void SKSafeObservable::destroyObservers()
{
    std::vector<SKObserver*> doomed;
    {
        SKSynchronized hold(this);
        // Observers that remove themselves while being deleted then find an empty list, and the
        // monitor is free during the wait for deliveries that may need it.
        doomed.swap(observers);
    }
    ledger.waitSettled(nullptr);
    for (size_t i = doomed.size(); i-- > 0;) delete doomed[i];
}

bool SKSafeObservable::isObservable()
{
    return true;
}

bool SKSafeObservable::containsObserver(SKObserver* o)
{
    SKSynchronized hold(this);
    return SKObservable::containsObserver(o);
}

void SKSafeObservable::setChanged()
{
    SKSynchronized hold(this);
    SKObservable::setChanged();
}

void SKSafeObservable::clearChanged()
{
    SKSynchronized hold(this);
    SKObservable::clearChanged();
}

bool SKSafeObservable::takeSnapshot(std::vector<SKObserver*>& snapshot)
{
    SKSynchronized hold(this);
    // Test, copy and clearing share one hold, so of two threads notifying after one change only
    // one delivers.
    if (!SKObservable::hasChanged()) return false;
    // Observers added as A, B, C are called as C, B, A.
    snapshot.assign(observers.rbegin(), observers.rend());
    ledger.owe(snapshot);
    SKObservable::clearChanged();
    return true;
}

void SKSafeObservable::deliver(const std::vector<SKObserver*>& snapshot, void* argument)
{
    // If the second of three updates throws, the first is already paid and the guard pays the
    // other two, so no waiting removal hangs.
    SKDeliveryGuard<SKObserver> guard(ledger, snapshot);
    for (SKObserver* o : snapshot) {
        if (o->isSafe())
            static_cast<SKSafeObserver*>(o)->safeUpdate(this, argument);
        else
            o->update(this, argument);
        guard.step();
    }
}

void SKSafeObservable::notifyObservers(void* argument)
{
    std::vector<SKObserver*> snapshot;
    if (!takeSnapshot(snapshot)) return;
    // Gives up the thread's holds on the monitor while the observers run, so other threads can
    // change the list meanwhile.
    SKSynchronized release(this, true);
    deliver(snapshot, argument);
}

void SKSafeObservable::notifyObservers()
{
    notifyObservers(nullptr);
}

void SKSafeObservable::notifyObserversLocked(void* argument)
{
    std::vector<SKObserver*> snapshot;
    if (!takeSnapshot(snapshot)) return;
    // Holds the caller had before stay in place, so other threads wait at the monitor until these
    // updates have returned.
    deliver(snapshot, argument);
}

void SKSafeObservable::notifyObserversLocked()
{
    notifyObserversLocked(nullptr);
}
