/*
 * Passes quit, close and call messages from any thread to the one that takes them, in the order
 * posted, through a queue guarded by one mutex.
 */
#include "MessageLoop.h"

namespace Assemblo {

namespace {
thread_local MessageLoop* t_current = nullptr;
} // namespace

void MessageLoop::Post(Message message)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_queue.push_back(std::move(message));
    }
    m_ready.notify_one();
}

bool MessageLoop::Peek(Message& message)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_queue.empty()) return false;
    message = std::move(m_queue.front());
    m_queue.pop_front();
    return true;
}

MessageLoop::Message MessageLoop::Get()
{
    std::unique_lock<std::mutex> hold(m_lock);
    // The condition is tested before sleeping and after each wake, so an earlier post is not
    // missed and a spurious wake never reads an empty queue.
    m_ready.wait(hold, [this] { return !m_queue.empty(); });
    Message message = std::move(m_queue.front());
    m_queue.pop_front();
    return message;
}

void MessageLoop::Dispatch(Message& message)
{
    if (message.kind == Kind::Call && message.call) message.call();
}

MessageLoop* MessageLoop::Current()
{
    return t_current;
}

void MessageLoop::SetCurrent(MessageLoop* loop)
{
    t_current = loop;
}

} // namespace Assemblo
