// The kit's layer over pthreads.
#include "SKPlatform.h"

#include "Events/Clock.h"
#include "Events/EventsWait.h"
#include "Events/WinEvent.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// Failure injection for tests. The fast path is one relaxed load.

namespace {

struct Injection {
    const char* function;
    int error;
};

constexpr int kMaxInjections = 8;
std::atomic<int> g_armed{0};
pthread_mutex_t g_injectLock = PTHREAD_MUTEX_INITIALIZER;
Injection g_injections[kMaxInjections];

int injected(const char* function)
{
    if (g_armed.load(std::memory_order_relaxed) == 0) return 0;
    int error = 0;
    pthread_mutex_lock(&g_injectLock);
    for (Injection& i : g_injections) {
        if (i.function && std::strcmp(i.function, function) == 0) {
            error = i.error;
            i.function = nullptr;
            g_armed.fetch_sub(1, std::memory_order_relaxed);
            break;
        }
    }
    pthread_mutex_unlock(&g_injectLock);
    return error;
}

timespec deadlineAfter(int ms)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

// Tests may make the process's clock virtual (Events/Clock.h): then a thread
// that takes part in it sleeps and makes its timed waits in that clock's
// waits, so that their time limits pass with the time the rest of the
// process sees. Its waits without a limit, and every wait of a thread that
// takes no part (the kit's own threads do not join) or on the real clock,
// are the kit's as they always were: a taking-part thread blocked on a
// monitor still holds virtual time, as the code over the kit expects.
bool onVirtualClock()
{
    return Discaro::Events::Clock::IsVirtual() && Discaro::Events::ThreadTakesPartInClock();
}

int initMonotonicCond(pthread_cond_t* cond)
{
    pthread_condattr_t attr;
    int rc = pthread_condattr_init(&attr);
    if (rc) return rc;
    rc = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    if (rc == 0) rc = pthread_cond_init(cond, &attr);
    pthread_condattr_destroy(&attr);
    return rc;
}

} // namespace

void sk_test_fail_next(const char* function, int error)
{
    pthread_mutex_lock(&g_injectLock);
    for (Injection& i : g_injections) {
        if (!i.function) {
            i.function = function;
            i.error = error;
            g_armed.fetch_add(1, std::memory_order_relaxed);
            break;
        }
    }
    pthread_mutex_unlock(&g_injectLock);
}

// ---------------------------------------------------------------------------
// Priorities

int sk_priority_to_system(int kitPriority)
{
    switch (kitPriority) {
    case 1:
    case 2: return SK_PRIORITY_LOWEST;
    case 3:
    case 4: return SK_PRIORITY_BELOW_NORMAL;
    case 5:
    case 6: return SK_PRIORITY_NORMAL;
    case 7:
    case 8: return SK_PRIORITY_ABOVE_NORMAL;
    case 9:
    case 10: return SK_PRIORITY_HIGHEST;
    default: return SK_PRIORITY_NORMAL;
    }
}

int sk_priority_from_system(int systemPriority)
{
    switch (systemPriority) {
    case SK_PRIORITY_HIGHEST: return 10;
    case SK_PRIORITY_ABOVE_NORMAL: return 7;
    case SK_PRIORITY_BELOW_NORMAL: return 3;
    case SK_PRIORITY_LOWEST: return 1;
    default: return 5;
    }
}

namespace {

// Nice values for the system priorities. A thread's priority is relative to
// its process's, so a program started under `nice` keeps its threads' spread
// above its own nice value (its main thread's, which `nice` sets), capped at
// the weakest the system knows. Raising a thread above its current nice value
// needs privileges, so only lowering is ever applied; the requested level is
// remembered in the thread's record and read back from there.
int niceFor(int systemPriority, int processNice)
{
    int offset = 0;
    switch (systemPriority) {
    case SK_PRIORITY_LOWEST: offset = 10; break;
    case SK_PRIORITY_BELOW_NORMAL: offset = 5; break;
    case SK_PRIORITY_ABOVE_NORMAL: offset = -5; break;
    case SK_PRIORITY_HIGHEST: offset = -10; break;
    default: break;
    }
    constexpr int weakest = 19;
    return std::min(processNice + offset, weakest);
}

// ---------------------------------------------------------------------------
// Thread records: one doubly linked list per module, newest first.

struct ThreadRec {
    ThreadRec* next = nullptr;
    ThreadRec* prev = nullptr;
    int id = -1;
    pthread_t handle{};
    int systemPriority = SK_PRIORITY_NORMAL;
    bool idKnown = false;
    bool resumed = false;
    bool discarded = false;
    sk_thread_entry entry = nullptr;
    void* argument = nullptr;
};

pthread_mutex_t g_threadsLock = PTHREAD_MUTEX_INITIALIZER;
// Wakes creators waiting for a new thread's id and suspended threads waiting
// to be resumed.
pthread_cond_t g_threadsGate = PTHREAD_COND_INITIALIZER;
ThreadRec* g_threads = nullptr;

ThreadRec* findThread(int id)
{
    for (ThreadRec* r = g_threads; r; r = r->next)
        if (r->id == id) return r;
    return nullptr;
}

void unlinkThread(ThreadRec* r)
{
    if (r->prev)
        r->prev->next = r->next;
    else
        g_threads = r->next;
    if (r->next) r->next->prev = r->prev;
    r->next = r->prev = nullptr;
}

void* threadStart(void* p)
{
    ThreadRec* r = static_cast<ThreadRec*>(p);
    pthread_mutex_lock(&g_threadsLock);
    r->id = sk_thread_self();
    r->idKnown = true;
    pthread_cond_broadcast(&g_threadsGate);
    while (!r->resumed && !r->discarded) pthread_cond_wait(&g_threadsGate, &g_threadsLock);
    const bool run = r->resumed;
    sk_thread_entry entry = r->entry;
    void* argument = r->argument;
    pthread_mutex_unlock(&g_threadsLock);
    unsigned code = run ? entry(argument) : 0;
    sk_thread_exit(code);
}

} // namespace

constinit thread_local int sk_thread_self_id = 0;

int sk_thread_self_slow()
{
    sk_thread_self_id = static_cast<int>(gettid());
    return sk_thread_self_id;
}

int sk_thread_create(const char*, int, sk_thread_entry entry, void* argument, int* id)
{
    if (int e = injected("sk_thread_create")) return e;
    ThreadRec* r = new (std::nothrow) ThreadRec;
    if (!r) return SK_ENOMEM;
    r->entry = entry;
    r->argument = argument;

    // The platform's default stack (several MiB) is kept: a stack size asked
    // for by a caller is a minimum, and every caller asks for less.
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc) {
        delete r;
        return rc;
    }
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    rc = pthread_create(&r->handle, &attr, threadStart, r);
    pthread_attr_destroy(&attr);
    if (rc) {
        delete r;
        return rc;
    }
    pthread_mutex_lock(&g_threadsLock);
    while (!r->idKnown) pthread_cond_wait(&g_threadsGate, &g_threadsLock);
    r->next = g_threads;
    if (g_threads) g_threads->prev = r;
    g_threads = r;
    *id = r->id;
    pthread_mutex_unlock(&g_threadsLock);
    return 0;
}

int sk_thread_resume(int id)
{
    if (int e = injected("sk_thread_resume")) return e;
    pthread_mutex_lock(&g_threadsLock);
    ThreadRec* r = findThread(id);
    if (r && !r->discarded) {
        r->resumed = true;
        pthread_cond_broadcast(&g_threadsGate);
    }
    pthread_mutex_unlock(&g_threadsLock);
    return r ? 0 : ESRCH;
}

int sk_thread_discard(int id)
{
    pthread_mutex_lock(&g_threadsLock);
    ThreadRec* r = findThread(id);
    if (r && !r->resumed) {
        r->discarded = true;
        pthread_cond_broadcast(&g_threadsGate);
    }
    pthread_mutex_unlock(&g_threadsLock);
    return 0;
}

void sk_thread_exit(unsigned code)
{
    const int self = sk_thread_self();
    pthread_mutex_lock(&g_threadsLock);
    ThreadRec* r = findThread(self);
    if (r) unlinkThread(r);
    pthread_mutex_unlock(&g_threadsLock);
    delete r;
    pthread_exit(reinterpret_cast<void*>(static_cast<uintptr_t>(code)));
}

int sk_thread_setprio(int id, int kitPriority)
{
    if (int e = injected("sk_thread_setprio")) return e;
    const int systemPriority = sk_priority_to_system(kitPriority);
    int rc = 0;
    pthread_mutex_lock(&g_threadsLock);
    // The record is removed before its thread ends, so the id cannot belong to
    // another thread while we hold the list.
    if (ThreadRec* r = findThread(id)) {
        errno = 0;
        const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(id));
        const int processNice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
        if ((current == -1 || processNice == -1) && errno != 0) {
            rc = errno;
        } else {
            const int wanted = niceFor(systemPriority, processNice);
            if (wanted > current && setpriority(PRIO_PROCESS, static_cast<id_t>(id), wanted) != 0) rc = errno;
        }
        if (rc == 0) r->systemPriority = systemPriority;
    } else {
        rc = ESRCH;
    }
    pthread_mutex_unlock(&g_threadsLock);
    return rc;
}

int sk_thread_getprio(int id, int* kitPriority)
{
    if (int e = injected("sk_thread_getprio")) return e;
    pthread_mutex_lock(&g_threadsLock);
    ThreadRec* r = findThread(id);
    *kitPriority = sk_priority_from_system(r ? r->systemPriority : SK_PRIORITY_NORMAL);
    pthread_mutex_unlock(&g_threadsLock);
    return 0;
}

int sk_thread_sleep(int ms)
{
    if (ms <= 0) return sk_thread_yield();
    if (onVirtualClock()) {
        Sleep(static_cast<DWORD>(ms));
        return 0;
    }
    timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) { }
    return 0;
}

int sk_thread_yield()
{
    sched_yield();
    return 0;
}

// ---------------------------------------------------------------------------
// Locks

struct sk_mutex_rec {
    pthread_mutex_t m;
};

int sk_mutex_init(sk_mutex_t* mutex)
{
    if (int e = injected("sk_mutex_init")) return e;
    sk_mutex_rec* r = new (std::nothrow) sk_mutex_rec;
    if (!r) return SK_ENOMEM;
    if (int rc = pthread_mutex_init(&r->m, nullptr)) {
        delete r;
        return rc;
    }
    *mutex = r;
    return 0;
}

int sk_mutex_destroy(sk_mutex_t mutex)
{
    pthread_mutex_destroy(&mutex->m);
    delete mutex;
    return 0;
}

int sk_mutex_lock(sk_mutex_t mutex)
{
    pthread_mutex_lock(&mutex->m);
    return 0;
}

int sk_mutex_unlock(sk_mutex_t mutex)
{
    pthread_mutex_unlock(&mutex->m);
    return 0;
}

// ---------------------------------------------------------------------------
// Conditions: a guard, a FIFO list of waiters and a list of spare nodes. Each
// waiter sleeps on its own node, so a signal wakes exactly the thread it
// releases.

namespace {

struct CondNode {
    CondNode* next = nullptr;
    CondNode* prev = nullptr;
    int id = 0;
    bool listed = false;
    pthread_cond_t wake;
    // Set with every release, for a waiter on the virtual clock; made by the
    // first such wait (auto-reset: a set left from an earlier use wakes the
    // next waiter once, and it finds itself still listed).
    HANDLE clockWake = nullptr;
};

CondNode* newNode()
{
    CondNode* n = new (std::nothrow) CondNode;
    if (!n) return nullptr;
    if (initMonotonicCond(&n->wake) != 0) {
        delete n;
        return nullptr;
    }
    return n;
}

void freeNode(CondNode* n)
{
    pthread_cond_destroy(&n->wake);
    if (n->clockWake) CloseHandle(n->clockWake);
    delete n;
}

} // namespace

struct sk_cond_rec {
    pthread_mutex_t guard;
    CondNode* first = nullptr;
    CondNode* last = nullptr;
    CondNode* spare = nullptr;
};

namespace {

void releaseFirst(sk_cond_rec* c)
{
    CondNode* n = c->first;
    c->first = n->next;
    if (c->first)
        c->first->prev = nullptr;
    else
        c->last = nullptr;
    n->next = n->prev = nullptr;
    n->listed = false;
    pthread_cond_signal(&n->wake);
    if (n->clockWake) SetEvent(n->clockWake);
}

// The timed sleep of a listed waiter on the virtual clock, under the guard,
// until it is released, its time runs out (ETIMEDOUT) or the clock turns
// real again (0, still listed: the caller sleeps on to the real deadline it
// had).
int sleepOnVirtualClock(sk_cond_rec* c, CondNode* n, int ms)
{
    if (!n->clockWake) {
        n->clockWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!n->clockWake) return SK_ENOMEM;
    }
    const std::uint64_t deadline = Discaro::Events::Clock::Now() + static_cast<std::uint64_t>(ms);
    while (n->listed && onVirtualClock()) {
        const std::uint64_t now = Discaro::Events::Clock::Now();
        if (now >= deadline) return ETIMEDOUT;
        pthread_mutex_unlock(&c->guard);
        WaitForSingleObject(n->clockWake, static_cast<DWORD>(deadline - now));
        pthread_mutex_lock(&c->guard);
    }
    return 0;
}

void unlistNode(sk_cond_rec* c, CondNode* n)
{
    if (n->prev)
        n->prev->next = n->next;
    else
        c->first = n->next;
    if (n->next)
        n->next->prev = n->prev;
    else
        c->last = n->prev;
    n->next = n->prev = nullptr;
    n->listed = false;
}

} // namespace

int sk_cond_init(sk_cond_t* cond)
{
    if (int e = injected("sk_cond_init")) return e;
    sk_cond_rec* c = new (std::nothrow) sk_cond_rec;
    if (!c) return SK_ENOMEM;
    c->spare = newNode();
    if (!c->spare || pthread_mutex_init(&c->guard, nullptr) != 0) {
        if (c->spare) freeNode(c->spare);
        delete c;
        return SK_ENOMEM;
    }
    *cond = c;
    return 0;
}

int sk_cond_destroy(sk_cond_t c)
{
    for (CondNode* n = c->first; n;) {
        CondNode* next = n->next;
        freeNode(n);
        n = next;
    }
    for (CondNode* n = c->spare; n;) {
        CondNode* next = n->next;
        freeNode(n);
        n = next;
    }
    pthread_mutex_destroy(&c->guard);
    delete c;
    return 0;
}

int sk_cond_wait(sk_cond_t cond, sk_mutex_t callerLock)
{
    return sk_cond_timedwait(cond, callerLock, SK_INFINITE);
}

int sk_cond_timedwait(sk_cond_t c, sk_mutex_t callerLock, int ms)
{
    if (int e = injected("sk_cond_timedwait")) return e;
    const int self = sk_thread_self();
    const timespec deadline = ms >= 0 ? deadlineAfter(ms) : timespec{};

    pthread_mutex_lock(&c->guard);
    CondNode* n = c->spare;
    if (n) {
        c->spare = n->next;
    } else {
        n = newNode();
        if (!n) {
            pthread_mutex_unlock(&c->guard);
            return SK_ENOMEM;
        }
    }
    n->id = self;
    n->next = nullptr;
    n->prev = c->last;
    if (c->last)
        c->last->next = n;
    else
        c->first = n;
    c->last = n;
    n->listed = true;

    // The node is listed before the caller's lock is given up, so a signal
    // given by a thread that holds that lock cannot miss this waiter.
    pthread_mutex_unlock(&callerLock->m);
    int rc = ms >= 0 && onVirtualClock() ? sleepOnVirtualClock(c, n, ms) : 0;
    while (n->listed && rc == 0) {
        rc = ms < 0 ? pthread_cond_wait(&n->wake, &c->guard) : pthread_cond_timedwait(&n->wake, &c->guard, &deadline);
        if (rc != 0 && rc != ETIMEDOUT) break;
    }
    pthread_mutex_unlock(&c->guard);

    pthread_mutex_lock(&callerLock->m);
    // Decided under the caller's lock: a thread released while its time ran
    // out counts as released, so the signal that released it is never lost.
    pthread_mutex_lock(&c->guard);
    const bool released = !n->listed;
    if (!released) unlistNode(c, n);
    n->next = c->spare;
    c->spare = n;
    pthread_mutex_unlock(&c->guard);
    if (released) return 0;
    return rc == ETIMEDOUT ? -1 : (rc ? rc : -1);
}

int sk_cond_signal(sk_cond_t c)
{
    if (int e = injected("sk_cond_signal")) return e;
    pthread_mutex_lock(&c->guard);
    if (c->first) releaseFirst(c);
    pthread_mutex_unlock(&c->guard);
    return 0;
}

int sk_cond_broadcast(sk_cond_t c)
{
    if (int e = injected("sk_cond_broadcast")) return e;
    pthread_mutex_lock(&c->guard);
    while (c->first) releaseFirst(c);
    pthread_mutex_unlock(&c->guard);
    return 0;
}

// ---------------------------------------------------------------------------
// Message queue

struct sk_msgq_rec {
    sk_mutex_t lock = nullptr;
    sk_cond_t notEmpty = nullptr;
    sk_cond_t notFull = nullptr;
    int waitingReceivers = 0;
    int waitingSenders = 0;
    unsigned char* slots = nullptr;
    int* lengths = nullptr;
    int capacity = 0;
    int maxLength = 0;
    int head = 0;
    int count = 0;
    bool deleted = false;
};

namespace {

void freeQueue(sk_msgq_rec* q)
{
    if (q->notFull) sk_cond_destroy(q->notFull);
    if (q->notEmpty) sk_cond_destroy(q->notEmpty);
    if (q->lock) sk_mutex_destroy(q->lock);
    delete[] q->lengths;
    delete[] q->slots;
    delete q;
}

} // namespace

int sk_msgq_create(const char*, int capacity, int maxLength, sk_msgq_t* queue)
{
    if (int e = injected("sk_msgq_create")) return e;
    sk_msgq_rec* q = new (std::nothrow) sk_msgq_rec;
    if (!q) return SK_ENOMEM;
    q->capacity = capacity;
    q->maxLength = maxLength;
    q->slots = new (std::nothrow) unsigned char[static_cast<size_t>(capacity) * static_cast<size_t>(maxLength)];
    q->lengths = new (std::nothrow) int[static_cast<size_t>(capacity)];
    if (!q->slots || !q->lengths || sk_mutex_init(&q->lock) != 0 || sk_cond_init(&q->notEmpty) != 0 ||
        sk_cond_init(&q->notFull) != 0) {
        freeQueue(q);
        return SK_ENOMEM;
    }
    *queue = q;
    return 0;
}

int sk_msgq_destroy(sk_msgq_t q, const char*)
{
    // Every thread blocked at this moment is woken and leaves, counting itself
    // out under the lock; the memory goes only when none of them is left.
    sk_mutex_lock(q->lock);
    q->deleted = true;
    if (q->waitingReceivers > 0) sk_cond_broadcast(q->notEmpty);
    if (q->waitingSenders > 0) sk_cond_broadcast(q->notFull);
    while (q->waitingReceivers > 0 || q->waitingSenders > 0) {
        sk_mutex_unlock(q->lock);
        sk_thread_yield();
        sk_mutex_lock(q->lock);
    }
    sk_mutex_unlock(q->lock);
    freeQueue(q);
    return 0;
}

int sk_msgq_send(sk_msgq_t q, const void* message, int length)
{
    if (int e = injected("sk_msgq_send")) return e;
    sk_mutex_lock(q->lock);
    for (;;) {
        if (q->count < q->capacity) {
            const int slot = (q->head + q->count) % q->capacity;
            std::memcpy(q->slots + static_cast<size_t>(slot) * static_cast<size_t>(q->maxLength), message,
                        static_cast<size_t>(length));
            q->lengths[slot] = length;
            ++q->count;
            int rc = q->waitingReceivers > 0 ? sk_cond_signal(q->notEmpty) : 0;
            sk_mutex_unlock(q->lock);
            return rc;
        }
        ++q->waitingSenders;
        int rc = sk_cond_wait(q->notFull, q->lock);
        --q->waitingSenders;
        if (q->deleted) {
            sk_mutex_unlock(q->lock);
            return -1;
        }
        if (rc != 0) {
            sk_mutex_unlock(q->lock);
            return rc;
        }
    }
}

int sk_msgq_receive(sk_msgq_t q, void* buffer, int bufferSize, int* length, int timeoutMs)
{
    if (int e = injected("sk_msgq_receive")) return e;
    *length = -1;
    sk_mutex_lock(q->lock);
    if (q->deleted) {
        sk_mutex_unlock(q->lock);
        return -1;
    }
    if (timeoutMs != 0) {
        while (q->count == 0) {
            ++q->waitingReceivers;
            int rc = sk_cond_timedwait(q->notEmpty, q->lock, timeoutMs < 0 ? SK_INFINITE : timeoutMs);
            --q->waitingReceivers;
            if (q->deleted) {
                sk_mutex_unlock(q->lock);
                return -1;
            }
            if (rc == -1) break;
            if (rc != 0) {
                sk_mutex_unlock(q->lock);
                return rc;
            }
        }
    }
    int rc = 0;
    if (q->count > 0) {
        const int taken = q->lengths[q->head];
        if (taken > bufferSize) {
            sk_mutex_unlock(q->lock);
            return EMSGSIZE;
        }
        std::memcpy(buffer, q->slots + static_cast<size_t>(q->head) * static_cast<size_t>(q->maxLength),
                    static_cast<size_t>(taken));
        --q->count;
        q->head = (q->head + 1) % q->capacity;
        *length = taken;
        if (q->waitingSenders > 0) rc = sk_cond_signal(q->notFull);
    }
    sk_mutex_unlock(q->lock);
    return rc;
}

int sk_msgq_waiting(sk_msgq_t q, int* receivers, int* senders)
{
    sk_mutex_lock(q->lock);
    *receivers = q->waitingReceivers;
    *senders = q->waitingSenders;
    sk_mutex_unlock(q->lock);
    return 0;
}

// ---------------------------------------------------------------------------
// Failure reports

namespace {

[[noreturn]] void report(const char* prefix, const char* file, int line, const char* text, const char* errorText)
{
    constexpr size_t kLimit = 128;
    char number[16];
    std::snprintf(number, sizeof number, "%d", line);
    const char* pieces[][2] = {
        {prefix, " "},
        {file ? file : "", ":"},
        {number, " "},
        {text ? text : "", ""},
        {errorText ? " errno=" : nullptr, errorText},
    };
    char out[kLimit + 1];
    size_t used = 0;
    size_t running = 0;
    for (auto& piece : pieces) {
        if (!piece[0]) continue;
        const size_t a = std::strlen(piece[0]);
        const size_t b = std::strlen(piece[1]);
        // Every piece counts towards the limit, whether it fits or not, so a
        // piece is either written whole or dropped.
        running += a + b;
        if (running < kLimit) {
            std::memcpy(out + used, piece[0], a);
            std::memcpy(out + used + a, piece[1], b);
            used += a + b;
        }
    }
    out[used++] = '\n';
    ssize_t ignored = write(STDERR_FILENO, out, used);
    (void)ignored;
    std::abort();
}

} // namespace

void sk_report_invalid(const char* file, int line, const char* text)
{
    report("invalid!!", file, line, text, nullptr);
}

void sk_report_error(const char* file, int line, const char* text, int error)
{
    char buffer[96];
    const char* errorText = strerror_r(error, buffer, sizeof buffer);
    report("error!!", file, line, text, errorText);
}
