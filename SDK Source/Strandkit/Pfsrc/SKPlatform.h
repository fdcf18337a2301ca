#pragma once
// The kit's thin layer over the operating system. Every function answers 0
// for success or an error number; the kit's classes turn a non-zero answer
// into a failure report. Nothing here reports or aborts by itself.
//
// The kit is linked into every module that uses it, and everything it
// declares is hidden, so each module has its own thread list, locks and
// class-wide state.

#define SK_HIDDEN __attribute__((visibility("hidden")))

#if defined(__FILE_NAME__)
#define SK_FILE __FILE_NAME__
#else
#define SK_FILE __FILE__
#endif

#pragma GCC visibility push(hidden)

// Time limits given in milliseconds; a negative limit waits without end.
constexpr int SK_INFINITE = -1;
// The error number for memory that could not be allocated.
constexpr int SK_ENOMEM = 12;

// System thread priorities; the kit's scale 1..10 maps onto these five.
constexpr int SK_PRIORITY_LOWEST = -2;
constexpr int SK_PRIORITY_BELOW_NORMAL = -1;
constexpr int SK_PRIORITY_NORMAL = 0;
constexpr int SK_PRIORITY_ABOVE_NORMAL = 1;
constexpr int SK_PRIORITY_HIGHEST = 2;

int sk_priority_to_system(int kitPriority);
int sk_priority_from_system(int systemPriority);

typedef unsigned (*sk_thread_entry)(void* argument);

// Threads are created suspended and run their entry only after a resume.
int sk_thread_create(const char* name, int stackSize, sk_thread_entry entry, void* argument, int* id);
int sk_thread_resume(int id);
// Lets a created thread that was never resumed end without running its entry.
int sk_thread_discard(int id);
[[noreturn]] void sk_thread_exit(unsigned code);
int sk_thread_setprio(int id, int kitPriority);
int sk_thread_getprio(int id, int* kitPriority);
int sk_thread_sleep(int ms);
int sk_thread_yield();
// The calling thread's system id, kept per thread once asked for: monitors
// ask on every entry, so the common case is one thread-local load inline.
extern constinit thread_local int sk_thread_self_id;
int sk_thread_self_slow();
inline int sk_thread_self()
{
    const int id = sk_thread_self_id;
    return __builtin_expect(id != 0, 1) ? id : sk_thread_self_slow();
}

struct sk_mutex_rec;
typedef sk_mutex_rec* sk_mutex_t;
int sk_mutex_init(sk_mutex_t* mutex);
int sk_mutex_destroy(sk_mutex_t mutex);
int sk_mutex_lock(sk_mutex_t mutex);
int sk_mutex_unlock(sk_mutex_t mutex);

// Conditions release their waiters first come, first served; a signal or
// broadcast with nobody waiting is lost. A timed wait answers -1 when the time
// ran out.
struct sk_cond_rec;
typedef sk_cond_rec* sk_cond_t;
int sk_cond_init(sk_cond_t* cond);
int sk_cond_destroy(sk_cond_t cond);
int sk_cond_wait(sk_cond_t cond, sk_mutex_t callerLock);
int sk_cond_timedwait(sk_cond_t cond, sk_mutex_t callerLock, int ms);
int sk_cond_signal(sk_cond_t cond);
int sk_cond_broadcast(sk_cond_t cond);

// Bounded queue of copied messages. Send and receive answer -1 when the queue
// was destroyed while the caller waited; receive writes -1 as the length when
// no message was taken, and answers EMSGSIZE (taking nothing) when the buffer
// cannot hold the next message.
struct sk_msgq_rec;
typedef sk_msgq_rec* sk_msgq_t;
int sk_msgq_create(const char* name, int capacity, int maxLength, sk_msgq_t* queue);
int sk_msgq_destroy(sk_msgq_t queue, const char* name);
int sk_msgq_send(sk_msgq_t queue, const void* message, int length);
int sk_msgq_receive(sk_msgq_t queue, void* buffer, int bufferSize, int* length, int timeoutMs);

// One-line report to standard error, then abort.
[[noreturn]] void sk_report_invalid(const char* file, int line, const char* text);
[[noreturn]] void sk_report_error(const char* file, int line, const char* text, int error);

// Test hooks: make the next call of the named layer function (for example
// "sk_mutex_init") answer the given error; read how many threads wait on a
// queue.
void sk_test_fail_next(const char* function, int error);
int sk_msgq_waiting(sk_msgq_t queue, int* receivers, int* senders);

#pragma GCC visibility pop

#define SK_REPORT_INVALID(text) sk_report_invalid(SK_FILE, __LINE__, text)
#define SK_REPORT_ERROR(text, error) sk_report_error(SK_FILE, __LINE__, text, error)
