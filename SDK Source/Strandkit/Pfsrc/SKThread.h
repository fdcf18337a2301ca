#pragma once
// Threads: named, prioritised, started explicitly, joined with a time limit,
// and a current-thread query that also answers for the first thread the kit
// did not start (adopted as "Main"). The class-wide state exists once per
// module.
#include "SKSync.h"

class SK_HIDDEN SKRunnable {
public:
    virtual void run() = 0;

protected:
    ~SKRunnable() = default;
};

class SK_HIDDEN SKThread {
public:
    static constexpr int None = -1;
    static constexpr int MIN_PRIORITY = 1;
    static constexpr int MAX_PRIORITY = 10;
    static constexpr int DEFAULT_STACK_SIZE = 16384;
    // join's answers besides a thread's exit code.
    static constexpr int NOT_JOINABLE = 0x7FFFFFFF;
    static constexpr int JOIN_TIMEOUT = 0x7FFFFFFE;

    explicit SKThread(int stackSize);
    SKThread(SKRunnable* target, int stackSize);
    virtual ~SKThread();
    SKThread(const SKThread&) = delete;
    SKThread& operator=(const SKThread&) = delete;

    virtual void setJoinable(bool joinable);
    virtual bool isJoinable();
    virtual void start();
    virtual void run();
    virtual int getId();

    // Waits for the end of the thread and deletes this object; ms 0 or less
    // waits without limit.
    int join(int ms = 0);
    void setPriority(int pri);
    int getPriority();
    bool isAlive();
    void setUserData(void* data);
    void* getUserData();
    const char* getName() const { return name; }

    static void init();
    static int currentThreadId();
    static SKThread* currentThread();
    static void sleep(int ms);

protected:
    virtual int createContext(sk_thread_entry entry, void* argument, int stackSize, int flags, int* id);

    // The object registered for a system thread id in this module, or none.
    static SKThread* findThread(int id);

private:
    enum State { MAIN = 0, DETACHED = 1, JOINABLE = 2 };
    struct Adopt { };
    SKThread(Adopt, int id);

    void construct(int stackSize);
    static unsigned body(void* argument);
    static SKThread* adoptLocked(int id);

    SKMutex lock;
    int exitCode = 0;
    SKThread* joiner = nullptr;
    SKSync endCondition;
    void* userData = nullptr;
    char* name = nullptr;
    int id = None;
    int state = JOINABLE;
    SKThread* parent = nullptr;
    SKRunnable* target = nullptr;
    bool alive = false;
    bool started = false;
};

static_assert(SKThread::None == SKSyncObject::kNoOwner);
