#include "KitModule.h"

#include <cstring>

#include "Pfsrc/SKThread.h"

#define KIT_CONCAT2(a, b, c) a##b##c
#define KIT_CONCAT(a, b, c) KIT_CONCAT2(a, b, c)
#define KIT_FN(name) KIT_CONCAT(kitModule, KIT_MODULE_NAME, _##name)

namespace {

void copyOut(const char* text, char* out, int size)
{
    std::strncpy(out, text, static_cast<size_t>(size) - 1);
    out[size - 1] = '\0';
}

struct Callback final : SKRunnable {
    void (*fn)(void*);
    void* argument;
    Callback(void (*function)(void*), void* arg) : fn(function), argument(arg) { }
    void run() override { fn(argument); }
};

} // namespace

KIT_MODULE_EXPORT void* KIT_FN(currentThread)()
{
    return SKThread::currentThread();
}

KIT_MODULE_EXPORT void KIT_FN(threadName)(void* thread, char* out, int size)
{
    copyOut(static_cast<SKThread*>(thread)->getName(), out, size);
}

// A thread object without a system thread: it only takes the next name.
KIT_MODULE_EXPORT void KIT_FN(newThreadName)(char* out, int size)
{
    SKThread* t = new SKThread(-1);
    copyOut(t->getName(), out, size);
    delete t;
}

KIT_MODULE_EXPORT void KIT_FN(runInThread)(void (*fn)(void*), void* argument)
{
    Callback callback(fn, argument);
    SKThread* t = new SKThread(&callback, SKThread::DEFAULT_STACK_SIZE);
    t->start();
    t->join();
}
