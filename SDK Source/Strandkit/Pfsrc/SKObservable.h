#pragma once
// Observer lists. The plain list calls its observers in the order they were
// added, on the notifying thread, with no lock. The safe list may be used from
// any thread; it calls a snapshot of its observers last-added first, with none
// of the notifying thread's holds on the list kept (notifyObserversLocked
// keeps the caller's outer holds). An observer removed from the safe list by
// deleteObserverAndWait gets no call from another thread after it returns.
#include <vector>

#include "SKDelivery.h"
#include "SKSync.h"

class SKObservable;

class SK_HIDDEN SKObserver {
public:
    virtual void update(SKObservable* source, void* argument) = 0;
    virtual bool isSafe();
    virtual ~SKObserver();
};

class SK_HIDDEN SKObservable {
public:
    SKObservable();
    SKObservable(const SKObservable&) = delete;
    SKObservable& operator=(const SKObservable&) = delete;

    virtual void addObserver(SKObserver* o);
    virtual void deleteObserver(SKObserver* o);
    virtual void deleteObservers();
    virtual void notifyObservers(void* argument);
    virtual void notifyObservers();
    virtual bool hasChanged();
    virtual int countObservers();
    // Deletes every observer, last entry first; an observer's destructor may
    // remove itself meanwhile. The list is empty afterwards.
    virtual void destroyObservers();
    virtual ~SKObservable();
    virtual bool isObservable();
    virtual bool containsObserver(SKObserver* o);
    virtual void setChanged();
    virtual void clearChanged();

protected:
    std::vector<SKObserver*> observers;
    bool changed = false;
};

class SK_HIDDEN SKSafeObserver : public SKObserver, public virtual SKSyncObject {
public:
    void update(SKObservable* source, void* argument) override = 0;
    bool isSafe() override;
    ~SKSafeObserver() override;
    // Runs update under this observer's own monitor, so its updates never
    // overlap each other or its other synchronized members.
    virtual void safeUpdate(SKObservable* source, void* argument);
};

class SK_HIDDEN SKSafeObservable : public SKObservable, public virtual SKSyncObject {
public:
    SKSafeObservable();

    void addObserver(SKObserver* o) override;
    void deleteObserver(SKObserver* o) override;
    // Removes the observer and returns once no notification on another
    // thread still owes it a call, so its owner may delete it. Call it
    // holding nothing an observer's update may wait for.
    void deleteObserverAndWait(SKObserver* o);
    // The waiting half alone, for an owner that removes under a lock an
    // observer's update may need and waits once it has given that lock up.
    void waitForObserver(SKObserver* o);
    // waitForObserver for at most `milliseconds`: whether no call is owed.
    bool waitForObserverFor(SKObserver* o, int milliseconds);
    void deleteObservers() override;
    void notifyObservers(void* argument) override;
    void notifyObservers() override;
    bool hasChanged() override;
    int countObservers() override;
    void destroyObservers() override;
    ~SKSafeObservable() override;
    bool isObservable() override;
    bool containsObserver(SKObserver* o) override;
    void setChanged() override;
    void clearChanged() override;
    virtual void notifyObserversLocked(void* argument);
    virtual void notifyObserversLocked();

private:
    void deliver(const std::vector<SKObserver*>& snapshot, void* argument);
    // In delivery order, last added first.
    bool takeSnapshot(std::vector<SKObserver*>& snapshot);

    SKDeliveryLedger ledger;
};
