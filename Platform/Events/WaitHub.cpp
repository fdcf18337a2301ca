// The one hub behind the whole layer: events (WinEvent.h), the waits on
// them and on descriptors (EventsWait.h), threads (WinThread.h) and the
// process clock that may wait on them (Clock.h) share its lock, its waiters
// and its virtual time, so they are made here together, below those headers.
#include "WinEvent.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <new>
#include <vector>

#include "Clock.h"
#include "EventsWait.h"
#include "WinThread.h"

namespace Discaro::Events::detail {
std::atomic<bool> gVirtual{false};
std::atomic<std::uint64_t> gVirtualNow{0};
} // namespace Discaro::Events::detail

namespace {

constexpr std::uint32_t kEventMagic = 0x45564E54; // "EVNT"
constexpr std::uint32_t kThreadMagic = 0x54485244; // "THRD"
constexpr std::uint64_t kNever = UINT64_MAX;

// Events and thread handles share one shape: a thread handle is a
// manual-reset event set when its thread ends.
struct Object {
    std::uint32_t magic = kEventMagic;
    bool manualReset = false;
    bool signalled = false;
    int references = 1; // the handle, and for threads the running thread
    DWORD exitCode = STILL_ACTIVE;
    LPTHREAD_START_ROUTINE start = nullptr;
    void* parameter = nullptr;
    DWORD threadId = 0;
};

// One blocked wait, listed so that a set, a clock jump or Advance can mark
// it woken at once: from that moment its thread counts as busy again, so a
// second jump cannot slip in before the woken thread has run.
struct Waiter {
    Object* const* objects = nullptr;
    DWORD count = 0;
    std::uint64_t deadline = kNever;
    bool counted = false; // its thread takes part in virtual time
    bool woken = false;
    int wakeFd = -1; // for waits that also poll descriptors
    pthread_cond_t* cond = nullptr; // the waiting thread's own, for the others
};

// One lock serves every event. Each waiting thread sleeps on a condition of
// its own, woken only when one of its handles is set or its deadline comes:
// a set wakes no thread that does not wait for it (with many threads, waking
// all of them on every set cost more than the work the set announced).
struct Hub {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed;
    // The clock's state lives outside, where Clock::Coarse reads it inline.
    std::atomic<bool>& isVirtual = Discaro::Events::detail::gVirtual;
    std::atomic<std::uint64_t>& virtualNow = Discaro::Events::detail::gVirtualNow;
    int joined = 0; // threads taking part in virtual time
    int joinedWaiting = 0; // of them, those blocked in a wait here
    std::vector<Waiter*> waiters;
    Hub()
    {
        pthread_condattr_t attributes;
        pthread_condattr_init(&attributes);
        pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
        pthread_cond_init(&changed, &attributes);
        pthread_condattr_destroy(&attributes);
    }
};

Hub& TheHub()
{
    static Hub* hub = new Hub; // outlives threads still waiting at exit
    return *hub;
}

struct Locked {
    Hub& hub;
    explicit Locked(Hub& h) : hub(h) { pthread_mutex_lock(&hub.lock); }
    ~Locked() { pthread_mutex_unlock(&hub.lock); }
};

thread_local int tJoinCount = 0;
// Clock::Hold depth of the thread.
thread_local int tHoldCount = 0;

// The condition the thread's waits sleep on. Plain thread storage, made on
// the first wait and never torn down (a condition holds no resources), so
// that waits from other objects' destructors at the thread's end find it.
thread_local pthread_cond_t tWaitCondition;
thread_local bool tWaitConditionMade = false;

pthread_cond_t* ThreadCondition()
{
    if (!tWaitConditionMade) {
        pthread_condattr_t attributes;
        pthread_condattr_init(&attributes);
        pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
        pthread_cond_init(&tWaitCondition, &attributes);
        pthread_condattr_destroy(&attributes);
        tWaitConditionMade = true;
    }
    return &tWaitCondition;
}

// The thread's descriptor that wakes its polls; closed when the thread ends.
struct WakeFd {
    int fd = -1;
    ~WakeFd()
    {
        if (fd >= 0) close(fd);
    }
};
thread_local WakeFd tWakeFd;

int ThreadWakeFd()
{
    if (tWakeFd.fd < 0) tWakeFd.fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return tWakeFd.fd;
}

Object* AsWaitable(HANDLE handle)
{
    auto* object = static_cast<Object*>(handle);
    return object != nullptr && (object->magic == kEventMagic || object->magic == kThreadMagic) ? object : nullptr;
}

Object* AsEvent(HANDLE handle)
{
    auto* object = static_cast<Object*>(handle);
    return object != nullptr && object->magic == kEventMagic ? object : nullptr;
}

std::uint64_t RealNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

std::uint64_t NowLocked(const Hub& hub)
{
    return hub.isVirtual.load() ? hub.virtualNow.load() : RealNow();
}

// Hub lock held.
void Wake(Hub& hub, Waiter& waiter)
{
    if (waiter.woken) return;
    waiter.woken = true;
    if (waiter.counted) --hub.joinedWaiting;
    if (waiter.wakeFd >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(waiter.wakeFd, &one, sizeof one);
    } else {
        pthread_cond_signal(waiter.cond);
    }
}

// Every waiter looks at its handles and its deadline again. Hub lock held.
void Rouse(Hub& hub)
{
    for (Waiter* waiter : hub.waiters) {
        if (waiter->wakeFd >= 0)
            Wake(hub, *waiter);
        else
            pthread_cond_signal(waiter->cond);
    }
}

void WakeWaitersOf(Hub& hub, const Object* object)
{
    for (Waiter* waiter : hub.waiters) {
        if (waiter->wakeFd >= 0) {
            Wake(hub, *waiter); // it polls descriptors; let it look again
            continue;
        }
        for (DWORD i = 0; i < waiter->count; ++i) {
            if (waiter->objects[i] == object) {
                Wake(hub, *waiter);
                break;
            }
        }
    }
}

// Wakes the waits whose deadline has come.
void WakeDue(Hub& hub)
{
    const std::uint64_t now = NowLocked(hub);
    for (Waiter* waiter : hub.waiters) {
        if (waiter->deadline <= now) Wake(hub, *waiter);
    }
}

// Virtual time jumps to the nearest deadline when no taking-part thread is
// busy. Hub lock held.
void MaybeJump(Hub& hub)
{
    if (!hub.isVirtual.load() || hub.joinedWaiting < hub.joined) return;
    std::uint64_t nearest = kNever;
    for (const Waiter* waiter : hub.waiters) {
        if (!waiter->woken) nearest = std::min(nearest, waiter->deadline);
    }
    if (nearest == kNever) return;
    if (nearest > hub.virtualNow.load()) hub.virtualNow.store(nearest);
    WakeDue(hub);
}

int FirstSignalled(Object* const* objects, DWORD count)
{
    for (DWORD i = 0; i < count; ++i) {
        if (objects[i]->signalled) {
            if (!objects[i]->manualReset) objects[i]->signalled = false;
            return static_cast<int>(i);
        }
    }
    return -1;
}

timespec AsTimespec(std::uint64_t milliseconds)
{
    timespec at{};
    at.tv_sec = static_cast<time_t>(milliseconds / 1000u);
    at.tv_nsec = static_cast<long>(milliseconds % 1000u) * 1000000L;
    return at;
}

void ReleaseReference(Object* object) // hub lock held
{
    if (--object->references == 0) {
        object->magic = 0;
        delete object;
    }
}

DWORD WaitCore(DWORD count, const HANDLE* handles, pollfd* fds, nfds_t fdCount, DWORD milliseconds)
{
    if (count > 64 || (count > 0 && handles == nullptr) || (fdCount > 0 && fds == nullptr)) return WAIT_FAILED;
    Object* objects[64];
    for (DWORD i = 0; i < count; ++i) {
        objects[i] = AsWaitable(handles[i]);
        if (objects[i] == nullptr) return WAIT_FAILED;
    }
    std::vector<pollfd> polled;
    if (fdCount > 0) {
        polled.assign(fds, fds + fdCount);
        polled.push_back(pollfd{ThreadWakeFd(), POLLIN, 0});
    }
    Hub& hub = TheHub();
    Locked held(hub);
    // Real time is read to the millisecond below; the deadline rounds up so
    // that a wait never ends early.
    const std::uint64_t start = hub.isVirtual.load() ? hub.virtualNow.load() : RealNow() + 1;
    const std::uint64_t deadline = milliseconds == INFINITE ? kNever : start + milliseconds;
    for (;;) {
        const int index = FirstSignalled(objects, count);
        if (index >= 0) return WAIT_OBJECT_0 + static_cast<DWORD>(index);
        if (fdCount > 0 && poll(fds, fdCount, 0) > 0) return WAIT_OBJECT_0 + count;
        if (milliseconds == 0 || NowLocked(hub) >= deadline) return WAIT_TIMEOUT;

        Waiter waiter;
        waiter.objects = objects;
        waiter.count = count;
        waiter.deadline = deadline;
        waiter.counted = tJoinCount > 0 && tHoldCount == 0;
        waiter.wakeFd = fdCount > 0 ? polled.back().fd : -1;
        waiter.cond = ThreadCondition();
        hub.waiters.push_back(&waiter);
        if (waiter.counted) ++hub.joinedWaiting;
        MaybeJump(hub);
        if (!waiter.woken) {
            const bool timed = deadline != kNever && !hub.isVirtual.load();
            if (fdCount == 0) {
                if (timed) {
                    const timespec at = AsTimespec(deadline);
                    pthread_cond_timedwait(waiter.cond, &hub.lock, &at);
                } else {
                    pthread_cond_wait(waiter.cond, &hub.lock);
                }
            } else {
                int timeout = -1;
                if (timed) timeout = static_cast<int>(std::min<std::uint64_t>(deadline - RealNow(), INT_MAX));
                pthread_mutex_unlock(&hub.lock);
                for (pollfd& p : polled) p.revents = 0;
                poll(polled.data(), polled.size(), timeout < 0 ? -1 : timeout);
                std::uint64_t drained;
                [[maybe_unused]] ssize_t got = read(polled.back().fd, &drained, sizeof drained);
                pthread_mutex_lock(&hub.lock);
            }
        }
        hub.waiters.erase(std::find(hub.waiters.begin(), hub.waiters.end(), &waiter));
        if (waiter.counted && !waiter.woken) --hub.joinedWaiting;
    }
}

void* ThreadMain(void* argument)
{
    auto* object = static_cast<Object*>(argument);
    tJoinCount = 1; // counted by CreateThread already
    {
        Hub& hub = TheHub();
        Locked held(hub);
        object->threadId = GetCurrentThreadId();
        pthread_cond_broadcast(&hub.changed);
    }
    const DWORD code = object->start(object->parameter);
    Hub& hub = TheHub();
    Locked held(hub);
    object->exitCode = code;
    object->signalled = true;
    WakeWaitersOf(hub, object);
    ReleaseReference(object);
    tJoinCount = 0;
    --hub.joined;
    MaybeJump(hub);
    return nullptr;
}

} // namespace

namespace Discaro::Events {

std::uint64_t Clock::Now()
{
    const Hub& hub = TheHub();
    return hub.isVirtual.load() ? hub.virtualNow.load() : RealNow();
}

void Clock::UseVirtual(std::uint64_t start)
{
    Hub& hub = TheHub();
    Locked held(hub);
    hub.virtualNow.store(start);
    hub.isVirtual.store(true);
    Rouse(hub);
}

void Clock::UseReal()
{
    Hub& hub = TheHub();
    Locked held(hub);
    hub.isVirtual.store(false);
    for (Waiter* waiter : hub.waiters) Wake(hub, *waiter); // each re-reads its deadline
}

bool Clock::IsVirtual()
{
    return TheHub().isVirtual.load();
}

void Clock::Advance(std::uint64_t milliseconds)
{
    Hub& hub = TheHub();
    Locked held(hub);
    if (!hub.isVirtual.load()) return;
    hub.virtualNow.fetch_add(milliseconds);
    WakeDue(hub);
}

void Clock::JoinThread()
{
    Hub& hub = TheHub();
    Locked held(hub);
    if (tJoinCount++ == 0) ++hub.joined;
}

void Clock::LeaveThread()
{
    Hub& hub = TheHub();
    Locked held(hub);
    if (tJoinCount == 0) return;
    if (--tJoinCount == 0) {
        --hub.joined;
        MaybeJump(hub);
    }
}

bool ThreadTakesPartInClock()
{
    return tJoinCount > 0;
}

Clock::Hold::Hold()
{
    ++tHoldCount;
}

Clock::Hold::~Hold()
{
    --tHoldCount;
}

bool Clock::OthersActive()
{
    Hub& hub = TheHub();
    Locked held(hub);
    const int self = tJoinCount > 0 ? 1 : 0;
    if (hub.joined - hub.joinedWaiting - self > 0) return true;
    for (const Waiter* waiter : hub.waiters)
        if (!waiter->woken && waiter->deadline != kNever) return true;
    return false;
}

} // namespace Discaro::Events

DWORD GetTickCount()
{
    return static_cast<DWORD>(Discaro::Events::Clock::Now());
}

ULONGLONG GetTickCount64()
{
    return Discaro::Events::Clock::Now();
}

void Sleep(DWORD milliseconds)
{
    WaitCore(0, nullptr, nullptr, 0, milliseconds);
}

HANDLE CreateEventW(void*, BOOL manualReset, BOOL initialState, const char16_t* name)
{
    if (name != nullptr) return nullptr;
    auto* event = new (std::nothrow) Object;
    if (event == nullptr) return nullptr;
    event->manualReset = manualReset != FALSE;
    event->signalled = initialState != FALSE;
    return event;
}

BOOL SetEvent(HANDLE handle)
{
    Object* event = AsEvent(handle);
    if (event == nullptr) return FALSE;
    Hub& hub = TheHub();
    Locked held(hub);
    event->signalled = true;
    WakeWaitersOf(hub, event);
    return TRUE;
}

BOOL ResetEvent(HANDLE handle)
{
    Object* event = AsEvent(handle);
    if (event == nullptr) return FALSE;
    Locked held(TheHub());
    event->signalled = false;
    return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    if (count == 0 || waitAll != FALSE) return WAIT_FAILED;
    return WaitCore(count, handles, nullptr, 0, milliseconds);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForObjectsOrDescriptors(DWORD count, const HANDLE* handles, pollfd* fds, nfds_t fdCount, DWORD milliseconds)
{
    return WaitCore(count, handles, fds, fdCount, milliseconds);
}

namespace {
constexpr int kMaxClosers = 8;
std::atomic<HandleCloser> gClosers[kMaxClosers];
} // namespace

void AddHandleCloser(HandleCloser closer)
{
    for (auto& slot : gClosers) {
        HandleCloser expected = nullptr;
        if (slot.load() == closer || slot.compare_exchange_strong(expected, closer)) return;
    }
}

BOOL CloseHandle(HANDLE handle)
{
    // Foreign handles first: they are asked by value, never read here.
    for (auto& slot : gClosers)
        if (HandleCloser closer = slot.load(); closer != nullptr && closer(handle)) return TRUE;
    Object* object = AsWaitable(handle);
    if (object == nullptr) return FALSE;
    Locked held(TheHub());
    ReleaseReference(object);
    return TRUE;
}

HANDLE CreateThread(void*, std::size_t stackSize, LPTHREAD_START_ROUTINE start, void* parameter, DWORD flags,
                    DWORD* threadId)
{
    if (start == nullptr || (flags & CREATE_SUSPENDED) != 0) return nullptr;
    auto* object = new (std::nothrow) Object;
    if (object == nullptr) return nullptr;
    object->magic = kThreadMagic;
    object->manualReset = true;
    object->references = 2;
    object->start = start;
    object->parameter = parameter;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (stackSize > 0) pthread_attr_setstacksize(&attributes, std::max<std::size_t>(stackSize, PTHREAD_STACK_MIN));
    Hub& hub = TheHub();
    {
        Locked held(hub);
        ++hub.joined; // before it runs, so time cannot jump past its start
    }
    pthread_t thread;
    if (pthread_create(&thread, &attributes, ThreadMain, object) != 0) {
        pthread_attr_destroy(&attributes);
        Locked held(hub);
        --hub.joined;
        delete object;
        return nullptr;
    }
    pthread_attr_destroy(&attributes);
    if (threadId != nullptr) {
        Locked held(hub);
        while (object->threadId == 0) pthread_cond_wait(&hub.changed, &hub.lock);
        *threadId = object->threadId;
    }
    return object;
}

BOOL GetExitCodeThread(HANDLE handle, DWORD* exitCode)
{
    auto* object = static_cast<Object*>(handle);
    if (object == nullptr || object->magic != kThreadMagic || exitCode == nullptr) return FALSE;
    Locked held(TheHub());
    *exitCode = object->exitCode;
    return TRUE;
}

DWORD GetCurrentThreadId()
{
    return static_cast<DWORD>(syscall(SYS_gettid));
}
