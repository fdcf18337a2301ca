#include "SKThread.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Entry {
    int id;
    SKThread* thread;
};

// Pairs kept sorted by id (compared unsigned); a new pair goes after every
// pair with a smaller or equal id.
class SKThreadTable {
public:
    SKThreadTable()
    {
        entries = static_cast<Entry*>(std::malloc(sizeof(Entry) * static_cast<size_t>(capacity)));
        if (!entries) SK_REPORT_ERROR("SKThreadTable::SKThreadTable", SK_ENOMEM);
    }

    void insert(int id, SKThread* thread)
    {
        if (count == capacity) {
            Entry* grown =
                static_cast<Entry*>(std::realloc(entries, sizeof(Entry) * static_cast<size_t>(capacity) * 2));
            if (!grown) SK_REPORT_ERROR("SKThreadTable::insert", SK_ENOMEM);
            entries = grown;
            capacity *= 2;
        }
        const int at = upperBound(id);
        std::memmove(entries + at + 1, entries + at, sizeof(Entry) * static_cast<size_t>(count - at));
        entries[at] = {id, thread};
        ++count;
    }

    // The newest object registered for the id.
    SKThread* find(int id) const
    {
        const int at = upperBound(id);
        return at > 0 && entries[at - 1].id == id ? entries[at - 1].thread : nullptr;
    }

    // Removes the pair {id, thread} only, never another object's pair that a
    // reused id brought in.
    void remove(int id, SKThread* thread)
    {
        for (int at = upperBound(id) - 1; at >= 0 && entries[at].id == id; --at) {
            if (entries[at].thread == thread) {
                std::memmove(entries + at, entries + at + 1, sizeof(Entry) * static_cast<size_t>(count - at - 1));
                --count;
                return;
            }
        }
    }

private:
    int upperBound(int id) const
    {
        const uint32_t key = static_cast<uint32_t>(id);
        int lo = 0, hi = count;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (static_cast<uint32_t>(entries[mid].id) <= key)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

    Entry* entries = nullptr;
    int capacity = 16;
    int count = 0;
};

// Class-wide state of this module; never freed, since kit threads may still
// be running while the module shuts down.
struct ClassState {
    SKThreadTable table;
    SKMutex classLock;
    SKThread* mainThread = nullptr;
    unsigned nameCounter = 0;
};

ClassState* g_state = nullptr;

ClassState& classState()
{
    SKThread::init();
    return *g_state;
}

char* copyName(const char* text)
{
    char* copy = strdup(text);
    if (!copy) SK_REPORT_ERROR("SKThread::SKThread", SK_ENOMEM);
    return copy;
}

} // namespace

void SKThread::init()
{
    static ClassState* once = g_state = new ClassState;
    (void)once;
}

int SKThread::currentThreadId()
{
    return sk_thread_self();
}

SKThread* SKThread::adoptLocked(int id)
{
    SKThread* t = new SKThread(Adopt{}, id);
    classState().table.insert(id, t);
    classState().mainThread = t;
    return t;
}

SKThread* SKThread::currentThread()
{
    ClassState& s = classState();
    const int self = currentThreadId();
    s.classLock.lock();
    SKThread* t = s.table.find(self);
    if (!t && !s.mainThread) t = adoptLocked(self);
    s.classLock.unlock();
    return t;
}

SKThread* SKThread::findThread(int id)
{
    ClassState& s = classState();
    s.classLock.lock();
    SKThread* t = s.table.find(id);
    s.classLock.unlock();
    return t;
}

void SKThread::sleep(int ms)
{
    // No time at all only yields.
    sk_thread_sleep(ms);
}

SKThread::SKThread(Adopt, int threadId)
    : endCondition(&lock), name(copyName("Main")), id(threadId), state(MAIN), alive(true)
{ }

SKThread::SKThread(int stackSize) : endCondition(&lock)
{
    construct(stackSize);
}

SKThread::SKThread(SKRunnable* runnable, int stackSize) : endCondition(&lock), target(runnable)
{
    construct(stackSize);
}

void SKThread::construct(int stackSize)
{
    ClassState& s = classState();
    const int self = currentThreadId();
    SKThread* creator = currentThread();

    s.classLock.lock();
    if (!creator) creator = adoptLocked(self);
    parent = creator;

    char generated[16];
    std::snprintf(generated, sizeof generated, "t%u", ++s.nameCounter);
    name = copyName(generated);
    id = None;

    if (stackSize != -1) {
        int newId = None;
        if (int rc = createContext(&SKThread::body, this, stackSize, 0, &newId)) {
            s.classLock.unlock();
            SK_REPORT_ERROR("SKThread::newContext", rc);
        }
        id = newId;
        const int inherited = parent->getPriority();
        if (inherited != getPriority()) setPriority(inherited);
        s.table.insert(id, this);
    }
    s.classLock.unlock();
}

SKThread::~SKThread()
{
    if (alive) SK_REPORT_INVALID("Please do not delete SKThread.");
    if (id != None) {
        ClassState& s = classState();
        s.classLock.lock();
        s.table.remove(id, this);
        s.classLock.unlock();
        // A system thread that was never started would otherwise wait for
        // ever.
        if (!started) sk_thread_discard(id);
    }
    std::free(name);
}

int SKThread::createContext(sk_thread_entry entry, void* argument, int stackSize, int, int* newId)
{
    return sk_thread_create(name, stackSize, entry, argument, newId);
}

unsigned SKThread::body(void* argument)
{
    SKThread* self = static_cast<SKThread*>(argument);
    self->run();

    // The id leaves the table as soon as the thread is over, so a later
    // thread that gets the same system id is never mistaken for this one,
    // even when this object is kept until someone joins it.
    ClassState& s = classState();
    s.classLock.lock();
    s.table.remove(self->id, self);
    s.classLock.unlock();

    self->lock.lock();
    self->exitCode = 0;
    self->alive = false;
    // Wake the joiner whoever it is: a thread this module did not start has
    // no object to be recorded as joiner, and must not wait for ever.
    self->endCondition.broadcast();
    const int endState = self->state;
    self->lock.unlock();
    if (endState != JOINABLE) delete self;
    sk_thread_exit(0);
}

void SKThread::start()
{
    lock.lock();
    alive = true;
    started = true;
    lock.unlock();
    // After the resume the thread may run to its end and, detached, delete
    // this object: nothing below may touch it.
    const int threadId = id;
    if (int rc = sk_thread_resume(threadId)) SK_REPORT_ERROR("SKThread::start", rc);
}

void SKThread::run()
{
    if (target) target->run();
}

int SKThread::join(int ms)
{
    SKThread* caller = currentThread();
    lock.lock();
    if (state != JOINABLE) {
        lock.unlock();
        return NOT_JOINABLE;
    }
    while (alive) {
        joiner = caller;
        if (ms <= 0) {
            endCondition.wait();
        } else if (!endCondition.timedwait(ms)) {
            joiner = nullptr;
            lock.unlock();
            return JOIN_TIMEOUT;
        }
    }
    const int code = exitCode;
    lock.unlock();
    delete this;
    return code;
}

void SKThread::setJoinable(bool joinable)
{
    lock.lock();
    if (state != MAIN) state = joinable ? JOINABLE : DETACHED;
    lock.unlock();
}

bool SKThread::isJoinable()
{
    lock.lock();
    const bool joinable = state == JOINABLE;
    lock.unlock();
    return joinable;
}

int SKThread::getId()
{
    return id;
}

void SKThread::setPriority(int pri)
{
    if (pri < MIN_PRIORITY || pri > MAX_PRIORITY) SK_REPORT_INVALID("pri < MIN_PRIORITY || pri > MAX_PRIORITY");
    if (int rc = sk_thread_setprio(id, pri)) SK_REPORT_ERROR("SKThread::setPriority", rc);
}

int SKThread::getPriority()
{
    int pri = 5;
    if (int rc = sk_thread_getprio(id, &pri)) SK_REPORT_ERROR("SKThread::getPriority", rc);
    return pri;
}

bool SKThread::isAlive()
{
    lock.lock();
    const bool a = alive;
    lock.unlock();
    return a;
}

void SKThread::setUserData(void* data)
{
    lock.lock();
    userData = data;
    lock.unlock();
}

void* SKThread::getUserData()
{
    lock.lock();
    void* data = userData;
    lock.unlock();
    return data;
}
