/*
 * Checks that separately built modules carrying the kit share none of its state. The test binary
 * has its own copy, and module A and module B have theirs, reached through plain functions that
 * pass thread objects as untyped pointers. The first test compares name counters, adopted main
 * threads and lookups from a thread that A started. The second asks the dynamic linker whether kit
 * symbols can be seen from outside the loaded libraries.
 */
#include <cstring>
#include <string>

#include <dlfcn.h>

#include "KitTestSupport.h"
#include "Pfsrc/SKThread.h"
#include "module/KitModule.h"

namespace {

std::string nameIn(void (*threadName)(void*, char*, int), void* thread)
{
    char name[32];
    threadName(thread, name, sizeof name);
    return name;
}

int nextNumber(void (*newThreadName)(char*, int))
{
    char name[32];
    newThreadName(name, sizeof name);
    EXPECT_EQ('t', name[0]);
    return std::stoi(name + 1);
}

// Filled in by the started thread and read without a lock, so the test counts on
// kitModuleA_runInThread returning only when the function is over.
struct Seen {
    void* inA = nullptr;
    void* inB = nullptr;
    SKThread* here = nullptr;
    std::string nameInA;
};

// Each module that carries the kit has its own thread table, name counter and
// adopted "Main"; a thread started by one module is unknown to the others.
TEST(Modules, EachModuleHasItsOwnThreadTable)
{
    // Names count per module: A's names do not move B's counter.
    const int b1 = nextNumber(kitModuleB_newThreadName);
    const int a1 = nextNumber(kitModuleA_newThreadName);
    EXPECT_EQ(a1 + 1, nextNumber(kitModuleA_newThreadName));
    EXPECT_EQ(b1 + 1, nextNumber(kitModuleB_newThreadName));

    // These three queries must precede the new thread: currentThread adopts whoever asks while its
    // module has no main thread, so the null answers below need a "Main" already in place.
    SKThread* mainHere = SKThread::currentThread();
    void* mainA = kitModuleA_currentThread();
    void* mainB = kitModuleB_currentThread();
    ASSERT_NE(nullptr, mainA);
    ASSERT_NE(nullptr, mainB);
    EXPECT_NE(mainA, mainB);
    EXPECT_NE(static_cast<void*>(mainHere), mainA);
    EXPECT_EQ("Main", nameIn(kitModuleA_threadName, mainA));
    EXPECT_EQ("Main", nameIn(kitModuleB_threadName, mainB));

    Seen seen;
    kitModuleA_runInThread(
        [](void* p) {
            Seen* s = static_cast<Seen*>(p);
            s->inA = kitModuleA_currentThread();
            s->inB = kitModuleB_currentThread();
            s->here = SKThread::currentThread();
            s->nameInA = nameIn(kitModuleA_threadName, s->inA);
        },
        &seen);
    EXPECT_NE(nullptr, seen.inA);
    // With a1 = 5, the check above took t6, so this thread is t7.
    EXPECT_EQ("t" + std::to_string(a1 + 2), seen.nameInA);
    EXPECT_EQ(nullptr, seen.inB);
    EXPECT_EQ(nullptr, seen.here);
}

TEST(Modules, KitSymbolsStayInsideEachModule)
{
    for (const char* library : {"libStrandkitModuleA.so", "libStrandkitModuleB.so"}) {
        // RTLD_NOLOAD yields a handle only for a library already in the process, so this inspects
        // the loaded copy; dlclose then gives back just this reference.
        void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(nullptr, handle) << library;
        // Finding an exported function first shows that the handle works, which gives the null
        // answers below their meaning.
        EXPECT_NE(nullptr,
                  dlsym(handle, std::strstr(library, "A") ? "kitModuleA_currentThread" : "kitModuleB_currentThread"));
        EXPECT_EQ(nullptr, dlsym(handle, "_ZN8SKThread13currentThreadEv"));
        EXPECT_EQ(nullptr, dlsym(handle, "_Z13sk_thread_selfv"));
        EXPECT_EQ(nullptr, dlsym(handle, "_ZTV8SKThread"));
        dlclose(handle);
    }
}

} // namespace
