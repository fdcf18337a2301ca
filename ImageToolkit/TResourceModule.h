#pragma once
// Per-thread stack of the modules from which the toolkit loads resources.
#include "Resource/Resource.h"

class TResourceModule {
public:
    static constexpr int kDepth = 32;
    // A push beyond kDepth entries is refused (returns false).
    static bool Push(HMODULE module);
    static void Pop();
    // Top of the calling thread's stack; the main program when it is empty.
    static HMODULE Get();
    // Pushes not yet popped, over all threads.
    static long Outstanding();
};
