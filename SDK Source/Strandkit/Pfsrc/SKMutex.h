/*
 * Owns one platform lock for the object's lifetime; a thread that holds it must not lock it again.
 */
#pragma once
// A plain lock.
#include "SKPlatform.h"

class SK_HIDDEN SKMutex {
public:
    SKMutex();
    ~SKMutex();
    SKMutex(const SKMutex&) = delete;
    SKMutex& operator=(const SKMutex&) = delete;

    void lock() { sk_mutex_lock(mutex); }
    void unlock() { sk_mutex_unlock(mutex); }

    // Lent for calls such as sk_cond_wait; ownership stays here.
    sk_mutex_t handle() const { return mutex; }

private:
    sk_mutex_t mutex = nullptr;
};
