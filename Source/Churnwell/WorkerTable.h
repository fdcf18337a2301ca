#pragma once
// The worker threads of a conversion processor, at most `limit` at once: a
// thread made for a task is started while a slot is free, taken back
// (joined) once it has ended, and at the end every one is aborted and
// joined. The processors differ only in how a thread names its task and how
// it is aborted: Traits gives `static Task* TaskOf(Thread*)` and
// `static void Abort(Thread*)`.
#include <list>

#include "Pfsrc/SKThread.h"

namespace Varnis {

template <class Thread, class Task, class Traits>
class WorkerTable final : public SKSyncObject {
public:
    explicit WorkerTable(unsigned limit) : m_limit(limit) { }

    bool HasFreeSlot()
    {
        SKSynchronized hold(this);
        return m_threads.size() < m_limit;
    }

    // Starts the thread made for a task; false when none could be made.
    bool Start(Thread* thread)
    {
        SKSynchronized hold(this);
        if (!thread) return false;
        thread->setJoinable(true);
        m_threads.push_back(thread);
        thread->start();
        return true;
    }

    // The task of a thread that has ended, its thread joined; null when all
    // still run.
    Task* CollectFinished()
    {
        SKSynchronized hold(this);
        for (auto it = m_threads.begin(); it != m_threads.end(); ++it) {
            Thread* thread = *it;
            if (thread->isAlive()) continue;
            Task* task = Traits::TaskOf(thread);
            m_threads.erase(it);
            thread->join();
            return task;
        }
        return nullptr;
    }

    void AbortAll()
    {
        SKSynchronized hold(this);
        for (Thread* thread : m_threads) Traits::Abort(thread);
        for (Thread* thread : m_threads) thread->join();
        m_threads.clear();
    }

    void SetLimit(unsigned limit)
    {
        SKSynchronized hold(this);
        m_limit = limit;
    }

private:
    std::list<Thread*> m_threads;
    unsigned m_limit;
};

} // namespace Varnis
