#pragma once
// The server thread's message queue: "quit" ends the server's loop, "close"
// asks it to end (SIGTERM posts one), and calls are work that other threads
// hand to the server thread. Posting is safe from any thread; the thread
// that runs the loop takes the messages.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace Assemblo {

class MessageLoop {
public:
    enum class Kind { Quit, Close, Call };
    struct Message {
        Kind kind = Kind::Call;
        std::function<void()> call;
    };

    void Post(Message message);
    void PostQuit() { Post({Kind::Quit, {}}); }
    void PostClose() { Post({Kind::Close, {}}); }
    // The next message without waiting; false when none waits.
    bool Peek(Message& message);
    // The next message, waiting for one.
    Message Get();
    // Runs a call message; quit and close need no work of their own.
    static void Dispatch(Message& message);

    // The loop of the calling thread, if it has one.
    static MessageLoop* Current();
    static void SetCurrent(MessageLoop* loop);

private:
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<Message> m_queue;
};

} // namespace Assemblo
