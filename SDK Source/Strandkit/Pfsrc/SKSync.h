#pragma once
// Conditions, the counting semaphore and the re-entrant monitor that classes
// inherit to lock themselves (the synchronized-method model).
#include <atomic>

#include "SKMutex.h"

// A condition bound for life to one SKMutex, which must outlive it.
class SK_HIDDEN SKSync {
public:
    explicit SKSync(SKMutex* mutex);
    ~SKSync();
    SKSync(const SKSync&) = delete;
    SKSync& operator=(const SKSync&) = delete;

    // The caller holds the bound mutex; it is given up while sleeping.
    void wait();
    // True when released by signal or broadcast, false when the time ran out.
    bool timedwait(int ms);
    void signal();
    void broadcast();

private:
    sk_cond_t cond = nullptr;
    sk_mutex_t lock;
};

class SK_HIDDEN SKSemaphore {
public:
    explicit SKSemaphore(int count);
    virtual ~SKSemaphore();

    void wait();
    // SK_INFINITE waits as wait(); 0 polls; a positive time gives each sleep at
    // most ms and answers false, taking nothing, when one sleep runs out.
    bool wait(int ms);
    void post();

protected:
    SKMutex mutex;
    SKSync sync;
    int count;
    int blocked = 0;
};

class SK_HIDDEN SKSyncObject {
public:
    SKSyncObject();
    virtual ~SKSyncObject();
    SKSyncObject(const SKSyncObject&) = delete;
    SKSyncObject& operator=(const SKSyncObject&) = delete;

    void lock();
    void unlock();
    // Leaves every level the caller holds and answers how many that were;
    // 0 and no change when the caller is not the owner.
    int unlockAll();
    void relock(int nest);
    virtual bool consistent();

protected:
    SKMutex entryLock;
    SKSync entryCondition;
    // Threads asleep on the entry condition. Raised by a waiter and lowered
    // by a releasing owner under entryLock; read without it by an owner
    // that leaves, to skip the entry lock when nobody sleeps.
    std::atomic<int> waiters{0};
    // The monitor itself: taken by swapping None for the caller's id, given
    // back by storing None. A thread that finds itself the owner can only
    // have been made so by its own earlier write, so re-entry and nested
    // exit need neither the lock nor a fence.
    std::atomic<int> monitorOwner;
    // Changed only by the owner.
    int monitorNest = 0;

private:
    bool tryEnter(int self);
    void enterSlowly(int self);
    void wakeOne();
};

// Holds the monitor for a scope, or (release true) gives up every hold of the
// calling thread for the scope and takes exactly those back at its end.
class SK_HIDDEN SKSynchronized {
public:
    explicit SKSynchronized(SKSyncObject* monitor, bool release = false);
    virtual ~SKSynchronized();
    SKSynchronized(const SKSynchronized&) = delete;
    SKSynchronized& operator=(const SKSynchronized&) = delete;

private:
    SKSyncObject* monitor;
    int savedNest;
};
