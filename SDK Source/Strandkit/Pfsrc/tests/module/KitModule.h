#pragma once
// A small module that carries its own copy of the kit; built twice (A and B).
// Its entry points are named after the module so both can be loaded at once.
#define KIT_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

#define KIT_MODULE_DECLARE(M)                                                                                          \
    KIT_MODULE_EXPORT void* kitModule##M##_currentThread();                                                            \
    KIT_MODULE_EXPORT void kitModule##M##_threadName(void* thread, char* out, int size);                               \
    KIT_MODULE_EXPORT void kitModule##M##_newThreadName(char* out, int size);                                          \
    KIT_MODULE_EXPORT void kitModule##M##_runInThread(void (*fn)(void*), void* argument);

KIT_MODULE_DECLARE(A)
KIT_MODULE_DECLARE(B)
