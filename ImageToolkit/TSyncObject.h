#pragma once
// The toolkit's lock interface and the recursive lock every picture owns.
#include <mutex>

class TSyncObject {
public:
    virtual ~TSyncObject() = default;
    virtual void Enter() = 0;
    virtual void Leave() = 0;
};

class TCriticalSection : public TSyncObject {
public:
    ~TCriticalSection() override = default;
    void Enter() override { m_mutex.lock(); }
    void Leave() override { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex; // recursive on one thread, like the system's
};

// Holds a TSyncObject for a scope.
class TLockScope {
public:
    explicit TLockScope(TSyncObject& lock) : m_lock(lock) { m_lock.Enter(); }
    ~TLockScope() { m_lock.Leave(); }
    TLockScope(const TLockScope&) = delete;
    TLockScope& operator=(const TLockScope&) = delete;

private:
    TSyncObject& m_lock;
};
