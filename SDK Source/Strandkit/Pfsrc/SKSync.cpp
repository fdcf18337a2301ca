#include "SKSync.h"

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
    // Signalled under the lock: a waiter counted here may already have been
    // released by the post before, come back and take this count, and end the
    // semaphore while this post still signals on it.
    mutex.lock();
    ++count;
    if (blocked > 0) sync.signal();
    mutex.unlock();
}

// ---------------------------------------------------------------------------

SKSyncObject::SKSyncObject() : entryCondition(&entryLock), monitorOwner(kNoOwner) { }

SKSyncObject::~SKSyncObject() = default;

// The monitor is taken and given back with one atomic operation; the entry
// lock and condition serve only threads that must sleep. A waiter counts
// itself, then tries once more before it sleeps, and a leaving owner gives
// the monitor back before it looks at the count (both sequentially
// consistent): either the waiter's last try finds the monitor free or the
// owner finds the waiter counted. The waiter holds the entry lock from its
// count until its sleep has begun, and the owner takes the entry lock before
// it signals, so the signal cannot come too early. As before, a thread that
// arrives while the monitor is free enters at once, also ahead of sleepers;
// a woken sleeper that finds the monitor taken again counts itself again.

namespace {

// Turns of a short wait for an owner that is about to leave, before a thread
// goes to sleep: a sleep and its wake-up cost far more than the few dozen
// instructions a monitor is usually held for.
constexpr int kSpinTurns = 64;

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

} // namespace

void SKSyncObject::enterSlowly(int self)
{
    for (int turn = 0; turn < kSpinTurns; ++turn) {
        cpuRelax();
        if (monitorOwner.load(std::memory_order_relaxed) == kNoOwner && tryEnter(self)) return;
    }
    entryLock.lock();
    for (;;) {
        if (tryEnter(self)) break;
        waiters.fetch_add(1, std::memory_order_seq_cst);
        if (tryEnter(self)) {
            // Nobody can have answered the count: that needs the entry lock.
            waiters.fetch_sub(1, std::memory_order_relaxed);
            break;
        }
        entryCondition.wait();
    }
    entryLock.unlock();
}

void SKSyncObject::wakeOne()
{
    entryLock.lock();
    if (waiters.load(std::memory_order_relaxed) > 0) {
        waiters.fetch_sub(1, std::memory_order_relaxed);
        entryLock.unlock();
        entryCondition.signal();
        return;
    }
    entryLock.unlock();
}

int SKSyncObject::unlockAll()
{
    if (monitorOwner.load(std::memory_order_relaxed) != sk_thread_self()) return 0;
    const int nest = monitorNest;
    monitorNest = 0;
    monitorOwner.store(kNoOwner, std::memory_order_seq_cst);
    if (waiters.load(std::memory_order_seq_cst) > 0) {
        entryLock.lock();
        const bool any = waiters.exchange(0, std::memory_order_relaxed) > 0;
        entryLock.unlock();
        if (any) entryCondition.broadcast();
    }
    return nest;
}

void SKSyncObject::relock(int nest)
{
    if (nest <= 0) return;
    lock();
    if (nest > 1) monitorNest = nest;
}

bool SKSyncObject::consistent()
{
    return true;
}
