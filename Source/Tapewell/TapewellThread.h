#pragma once
// Runs a body on a detached kit thread of the lowest priority that takes
// part in the process clock. Whatever the body needs alive it must hold
// itself (the capture objects hold a reference to themselves).
#include <condition_variable>
#include <functional>
#include <mutex>

namespace Tapewell {

// The hand-over of a new thread's start. The starter waits outside the
// clock's waits, so it counts as busy until the new thread has joined the
// clock; waiting in one of the clock's waits would let virtual time jump
// before the new thread takes part.
class StartLatch {
public:
    void Open()
    {
        std::lock_guard hold(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    void Wait()
    {
        std::unique_lock hold(m_lock);
        m_changed.wait(hold, [this] { return m_open; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
};

// False when the thread could not be made; the body then never runs.
bool StartDetachedThread(std::function<void()> body);

} // namespace Tapewell
