#include "SKSync.h"

#include "SKThread.h"

SKSync::SKSync(SKMutex* mutex) : lock(mutex->handle())
{
    if (int rc = sk_cond_init(&cond)) SK_REPORT_ERROR("SKSync::SKSync", rc);
}

SKSync::~SKSync()
{
    sk_cond_destroy(cond);
}

void SKSync::wait()
{
    if (int rc = sk_cond_wait(cond, lock)) SK_REPORT_ERROR("SKSync::wait", rc);
}

bool SKSync::timedwait(int ms)
{
    int rc = sk_cond_timedwait(cond, lock, ms);
    if (rc == -1) return false;
    if (rc) SK_REPORT_ERROR("SKSync::timedwait", rc);
    return true;
}

void SKSync::signal()
{
    if (int rc = sk_cond_signal(cond)) SK_REPORT_ERROR("SKSync::signal", rc);
}

void SKSync::broadcast()
{
    if (int rc = sk_cond_broadcast(cond)) SK_REPORT_ERROR("SKSync::broadcast", rc);
}

// ---------------------------------------------------------------------------

SKSemaphore::SKSemaphore(int initial) : sync(&mutex), count(initial)
{ }

SKSemaphore::~SKSemaphore() = default;

void SKSemaphore::wait()
{
    wait(SK_INFINITE);
}

bool SKSemaphore::wait(int ms)
{
    mutex.lock();
    if (ms == 0) {
        const bool taken = count > 0;
        if (taken) --count;
        mutex.unlock();
        return taken;
    }
    while (count <= 0) {
        // A waiter counts itself out when it wakes, whether released or timed
        // out, so a post never accounts for a thread that already left.
        ++blocked;
        bool released = true;
        if (ms < 0)
            sync.wait();
        else
            released = sync.timedwait(ms);
        --blocked;
        if (!released) {
            mutex.unlock();
            return false;
        }
    }
    --count;
    mutex.unlock();
    return true;
}

void SKSemaphore::post()
{
    mutex.lock();
    ++count;
    const bool wake = blocked > 0;
    mutex.unlock();
    if (wake) sync.signal();
}

// ---------------------------------------------------------------------------

SKSyncObject::SKSyncObject() : entryCondition(&entryLock), monitorOwner(SKThread::None)
{ }

SKSyncObject::~SKSyncObject() = default;

void SKSyncObject::lock()
{
    const int self = SKThread::currentThreadId();
    if (monitorOwner.load(std::memory_order_relaxed) == self) {
        ++monitorNest;
        return;
    }
    entryLock.lock();
    while (monitorOwner.load(std::memory_order_relaxed) != SKThread::None) {
        ++waiters;
        entryCondition.wait();
    }
    monitorOwner.store(self, std::memory_order_relaxed);
    monitorNest = 1;
    entryLock.unlock();
}

void SKSyncObject::unlock()
{
    if (monitorOwner.load(std::memory_order_relaxed) == SKThread::currentThreadId() && monitorNest > 1) {
        --monitorNest;
        return;
    }
    entryLock.lock();
    if (--monitorNest == 0) {
        monitorOwner.store(SKThread::None, std::memory_order_relaxed);
        if (waiters > 0) {
            --waiters;
            entryLock.unlock();
            entryCondition.signal();
            return;
        }
    }
    entryLock.unlock();
}

int SKSyncObject::unlockAll()
{
    const int self = SKThread::currentThreadId();
    int nest = 0;
    entryLock.lock();
    if (monitorOwner.load(std::memory_order_relaxed) == self) {
        nest = monitorNest;
        monitorNest = 0;
        monitorOwner.store(SKThread::None, std::memory_order_relaxed);
        if (waiters > 0) {
            waiters = 0;
            entryLock.unlock();
            entryCondition.broadcast();
            return nest;
        }
    }
    entryLock.unlock();
    return nest;
}

void SKSyncObject::relock(int nest)
{
    if (nest <= 0) return;
    lock();
    if (nest > 1) {
        entryLock.lock();
        monitorNest = nest;
        entryLock.unlock();
    }
}

bool SKSyncObject::consistent()
{
    return true;
}

// ---------------------------------------------------------------------------

SKSynchronized::SKSynchronized(SKSyncObject* object, bool release) : monitor(object), savedNest(-1)
{
    if (release)
        savedNest = object->unlockAll();
    else
        object->lock();
}

SKSynchronized::~SKSynchronized()
{
    if (savedNest < 0)
        monitor->unlock();
    else
        monitor->relock(savedNest);
}
