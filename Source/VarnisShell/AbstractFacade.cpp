/*
 * Forwards each notification to a copy of the observer list while a ledger, m_owed, records the
 * calls still to be made. Both update and notifyObservers go through Deliver; the list itself is
 * touched under m_listLock. Detaching with a wait and destroying the observers first change the
 * list, then wait on the ledger.
 */
#include "VarnisShell/AbstractFacade.h"

#include <vector>

namespace Varnis {

// Marking the list changed and notifying are one step here: two package
// threads notifying at once would otherwise meet on one changed flag, and
// the second notification would be lost.
void AbstractFacade::update(SKObservable*, void* argument)
{
    Deliver(true, argument);
}

void AbstractFacade::addObserver(SKObserver* o)
{
    std::lock_guard hold(m_listLock);
    SKObservable::addObserver(o);
}

void AbstractFacade::deleteObserver(SKObserver* o)
{
    std::lock_guard hold(m_listLock);
    SKObservable::deleteObserver(o);
}

void AbstractFacade::deleteObserverAndWait(SKObserver* o)
{
    deleteObserver(o);
    m_owed.waitSettled(o);
}

void AbstractFacade::deleteObservers()
{
    std::lock_guard hold(m_listLock);
    SKObservable::deleteObservers();
}

void AbstractFacade::notifyObservers(void* argument)
{
    Deliver(false, argument);
}

void AbstractFacade::Deliver(bool changedNow, void* argument)
{
    std::vector<SKObserver*> snapshot;
    {
        std::lock_guard hold(m_listLock);
        // The base class is named explicitly because the overrides here take m_listLock again, and
        // a std::mutex cannot be locked twice by one thread.
        if (!changedNow && !SKObservable::hasChanged()) return;
        SKObservable::clearChanged();
        snapshot = observers;
        // Recorded before the lock is given up; otherwise deleteObserverAndWait could slip in
        // between, find nothing owed and return with a call still to come.
        m_owed.owe(snapshot);
    }
    SKDeliveryGuard<SKObserver> guard(m_owed, snapshot);
    for (SKObserver* o : snapshot) {
        o->update(this, argument);
        guard.step();
    }
}

bool AbstractFacade::hasChanged()
{
    std::lock_guard hold(m_listLock);
    return SKObservable::hasChanged();
}

int AbstractFacade::countObservers()
{
    std::lock_guard hold(m_listLock);
    return SKObservable::countObservers();
}

void AbstractFacade::destroyObservers()
{
    std::vector<SKObserver*> doomed;
    {
        std::lock_guard hold(m_listLock);
        doomed.swap(observers);
    }
    m_owed.waitSettled(nullptr);
    // Deleted last to first and without the lock, so an observer's destructor may still call
    // deleteObserver.
    for (std::size_t i = doomed.size(); i-- > 0;) delete doomed[i];
}

bool AbstractFacade::containsObserver(SKObserver* o)
{
    std::lock_guard hold(m_listLock);
    return SKObservable::containsObserver(o);
}

void AbstractFacade::setChanged()
{
    std::lock_guard hold(m_listLock);
    SKObservable::setChanged();
}

void AbstractFacade::clearChanged()
{
    std::lock_guard hold(m_listLock);
    SKObservable::clearChanged();
}

} // namespace Varnis
