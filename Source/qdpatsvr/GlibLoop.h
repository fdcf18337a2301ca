#pragma once
// A GLib main loop on a thread of its own, for the D-Bus parts (the icon,
// the console session, the tests' fake desktop services): objects and
// signal subscriptions made inside Start's setup are served on that thread.
#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <initializer_list>
#include <thread>
#include <type_traits>

namespace Qdpatsvr {

class GlibLoopThread {
public:
    // Runs setup on the new thread (its context the thread's default), then
    // the loop; returns once setup has run. teardown runs on the thread after
    // the loop ends.
    explicit GlibLoopThread(const std::function<void()>& setup, std::function<void()> teardown = {})
        : m_context(g_main_context_new()), m_loop(g_main_loop_new(m_context, FALSE)), m_teardown(std::move(teardown))
    {
        std::promise<void> ready;
        auto done = ready.get_future();
        m_thread = std::thread([this, &setup, &ready] {
            g_main_context_push_thread_default(m_context);
            if (setup) setup();
            ready.set_value();
            g_main_loop_run(m_loop);
            if (m_teardown) m_teardown();
            g_main_context_pop_thread_default(m_context);
        });
        done.wait();
    }
    ~GlibLoopThread()
    {
        Invoke([this] {
            g_main_loop_quit(m_loop);
            return true;
        });
        m_thread.join();
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
    }
    GlibLoopThread(const GlibLoopThread&) = delete;
    GlibLoopThread& operator=(const GlibLoopThread&) = delete;

    // Runs f on the loop's thread and waits for its result.
    template <class F>
    auto Invoke(F f) -> decltype(f())
    {
        using R = decltype(f());
        struct Call {
            F f;
            std::promise<R> result;
        } call{std::move(f), {}};
        auto future = call.result.get_future();
        g_main_context_invoke(
            m_context,
            [](gpointer data) -> gboolean {
                auto* c = static_cast<Call*>(data);
                c->result.set_value(c->f());
                return G_SOURCE_REMOVE;
            },
            &call);
        return future.get();
    }

private:
    GMainContext* m_context;
    GMainLoop* m_loop;
    std::function<void()> m_teardown;
    std::thread m_thread;
};

// Whether a bus can be reached without starting one: its address in the
// environment variable, or one of the given sockets present. (GLib would
// otherwise launch a session bus of its own for an X display.)
inline bool BusConfigured(const char* variable, std::initializer_list<const char*> sockets)
{
    if (const char* address = std::getenv(variable); address && *address) return true;
    for (const char* socket : sockets)
        if (socket && ::access(socket, F_OK) == 0) return true;
    return false;
}

} // namespace Qdpatsvr
