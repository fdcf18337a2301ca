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

    // Re-entry, nested exit and an entry or exit nobody contends for are
    // inline: a monitor is entered on nearly every call of the classes that
    // inherit it, mostly by its owner again.
    void lock()
    {
        const int self = sk_thread_self();
        const int owner = monitorOwner.load(std::memory_order_relaxed);
        if (owner == self) {
            ++monitorNest;
            return;
        }
        if (owner != kNoOwner || !tryEnter(self)) enterSlowly(self);
        monitorNest = 1;
    }
    void unlock()
    {
        if (monitorNest > 1) {
            --monitorNest;
            return;
        }
        monitorNest = 0;
        monitorOwner.store(kNoOwner, std::memory_order_seq_cst);
        if (waiters.load(std::memory_order_seq_cst) > 0) wakeOne();
    }
    // Leaves every level the caller holds and answers how many that were;
    // 0 and no change when the caller is not the owner.
    int unlockAll();
    void relock(int nest);
    virtual bool consistent();

    // The owner of a free monitor: SKThread::None (SKThread.h asserts they
    // agree, as threads wait on monitors and not the other way round).
    static constexpr int kNoOwner = -1;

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
    bool tryEnter(int self)
    {
        int expected = kNoOwner;
        return monitorOwner.compare_exchange_strong(expected, self, std::memory_order_seq_cst,
                                                    std::memory_order_relaxed);
    }
    void enterSlowly(int self);
    void wakeOne();
};

// Holds the monitor for a scope, or (release true) gives up every hold of the
// calling thread for the scope and takes exactly those back at its end.
class SK_HIDDEN SKSynchronized {
public:
    explicit SKSynchronized(SKSyncObject* object, bool release = false) : monitor(object), savedNest(-1)
    {
        if (release)
            savedNest = object->unlockAll();
        else
            object->lock();
    }
    virtual ~SKSynchronized()
    {
        if (savedNest < 0)
            monitor->unlock();
        else
            monitor->relock(savedNest);
    }
    SKSynchronized(const SKSynchronized&) = delete;
    SKSynchronized& operator=(const SKSynchronized&) = delete;

private:
    SKSyncObject* monitor;
    int savedNest;
};
