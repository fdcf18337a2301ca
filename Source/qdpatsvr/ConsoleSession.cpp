#include "ConsoleSession.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

namespace Qdpatsvr {

namespace {

constexpr char kLogin[] = "org.freedesktop.login1";
constexpr char kLoginPath[] = "/org/freedesktop/login1";
constexpr char kManager[] = "org.freedesktop.login1.Manager";
constexpr char kSession[] = "org.freedesktop.login1.Session";
constexpr int kCallTimeoutMs = 2000;

bool SystemBusConfigured()
{
    if (const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"); address && *address) return true;
    return ::access("/run/dbus/system_bus_socket", F_OK) == 0 || ::access("/var/run/dbus/system_bus_socket", F_OK) == 0;
}

} // namespace

struct ConsoleSession::Impl {
    HWND window = nullptr;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* bus = nullptr;
    guint subscription = 0;
    std::thread thread;
    mutable std::mutex mutex;
    std::string path;
    bool active = true;

    GVariant* Call(const char* object, const char* interface, const char* method, GVariant* args, const char* reply)
    {
        return g_dbus_connection_call_sync(bus, kLogin, object, interface, method, args, G_VARIANT_TYPE(reply),
                                           G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    }

    bool ReadActive(bool& out)
    {
        GVariant* reply = Call(path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", kSession, "Active"), "(v)");
        if (!reply) return false;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        const bool ok = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN);
        if (ok) out = g_variant_get_boolean(value);
        if (value) g_variant_unref(value);
        g_variant_unref(reply);
        return ok;
    }

    void Changed(bool now)
    {
        if (now == active) return;
        active = now;
        PostMessageW(window, kMsgSessionChange, now ? kConsoleConnect : kConsoleDisconnect, 0);
    }

    // This process's session: by its pid, else by the session id logind gave
    // the login.
    std::string FindSession()
    {
        GVariant* reply = Call(kLoginPath, kManager, "GetSessionByPID", g_variant_new("(u)", guint32(::getpid())), "(o)");
        if (!reply) {
            const char* id = std::getenv("XDG_SESSION_ID");
            if (id && *id) reply = Call(kLoginPath, kManager, "GetSession", g_variant_new("(s)", id), "(o)");
        }
        if (!reply) return {};
        const gchar* object = nullptr;
        g_variant_get(reply, "(&o)", &object);
        std::string found = object ? object : "";
        g_variant_unref(reply);
        return found;
    }

    bool Start()
    {
        if (!SystemBusConfigured()) return false;
        bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
        if (!bus) return false;
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        const std::string found = FindSession();
        if (found.empty()) return false;
        {
            std::lock_guard hold(mutex);
            path = found;
        }
        subscription = g_dbus_connection_signal_subscribe(
            bus, kLogin, "org.freedesktop.DBus.Properties", "PropertiesChanged", path.c_str(), kSession,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* args, gpointer data) {
                auto* self = static_cast<Impl*>(data);
                GVariant* changed = g_variant_get_child_value(args, 1);
                gboolean now = FALSE;
                bool known = g_variant_lookup(changed, "Active", "b", &now);
                g_variant_unref(changed);
                if (!known) {
                    // Sent as invalidated only: read it.
                    bool read = false;
                    if (!self->ReadActive(read)) return;
                    now = read;
                }
                self->Changed(now);
            },
            this, nullptr);
        bool now = true;
        if (ReadActive(now)) active = now;
        return true;
    }
};

ConsoleSession::ConsoleSession(HWND window) : m(std::make_unique<Impl>())
{
    m->window = window;
    m->context = g_main_context_new();
    m->loop = g_main_loop_new(m->context, FALSE);
    std::promise<void> started;
    auto ready = started.get_future();
    m->thread = std::thread([impl = m.get(), &started] {
        g_main_context_push_thread_default(impl->context);
        if (!impl->Start()) {
            std::lock_guard hold(impl->mutex);
            impl->path.clear();
        }
        started.set_value();
        g_main_loop_run(impl->loop);
        if (impl->subscription) g_dbus_connection_signal_unsubscribe(impl->bus, impl->subscription);
        if (impl->bus) g_object_unref(impl->bus);
        g_main_context_pop_thread_default(impl->context);
    });
    ready.wait();
}

ConsoleSession::~ConsoleSession()
{
    g_main_context_invoke(
        m->context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        m->loop);
    m->thread.join();
    g_main_loop_unref(m->loop);
    g_main_context_unref(m->context);
}

std::string ConsoleSession::SessionPath() const
{
    std::lock_guard hold(m->mutex);
    return m->path;
}

} // namespace Qdpatsvr
