/*
 * Tells a window when this process's login session becomes active or inactive, as systemd-logind
 * reports it on the system bus. The constructor hands two callbacks to a GlibLoopThread: one runs
 * Start, which finds the session, subscribes to its property changes and reads the first value;
 * the other undoes the subscription. Signals then go through Changed, which posts a message only
 * when the value flips. Without a bus or a session the path stays empty and no message is posted.
 */
#include "ConsoleSession.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "GlibLoop.h"

namespace Qdpatsvr {

namespace {

constexpr char kLogin[] = "org.freedesktop.login1";
constexpr char kLoginPath[] = "/org/freedesktop/login1";
constexpr char kManager[] = "org.freedesktop.login1.Manager";
constexpr char kSession[] = "org.freedesktop.login1.Session";
constexpr int kCallTimeoutMs = 2000;

bool SystemBusConfigured()
{
    return BusConfigured("DBUS_SYSTEM_BUS_ADDRESS", {"/run/dbus/system_bus_socket", "/var/run/dbus/system_bus_socket"});
}

} // namespace

struct ConsoleSession::Impl {
    HWND window = nullptr;
    GDBusConnection* bus = nullptr;
    guint subscription = 0;
    std::unique_ptr<GlibLoopThread> loop;
    mutable std::mutex mutex;
    std::string path;
    // Taken as active until a read says otherwise, so if the first read fails, a later true posts
    // nothing.
    bool active = true;

    GVariant* Call(const char* object, const char* interface, const char* method, GVariant* args, const char* reply)
    {
        // The call consumes the floating reference of args, so callers do not free it. Errors are
        // not passed on; a null result is the only sign of failure, and a non-null reply belongs
        // to the caller.
        return g_dbus_connection_call_sync(bus, kLogin, object, interface, method, args, G_VARIANT_TYPE(reply),
                                           G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    }

    bool ReadActive(bool& out)
    {
        GVariant* reply = Call(path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", kSession, "Active"), "(v)");
        if (!reply) return false;
        GVariant* value = nullptr;
        // Unpacking "v" gives a new reference to the inner value, so it and the reply are released
        // separately.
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
        GVariant* reply =
            Call(kLoginPath, kManager, "GetSessionByPID", g_variant_new("(u)", guint32(::getpid())), "(o)");
        if (!reply) {
            const char* id = std::getenv("XDG_SESSION_ID");
            if (id && *id) reply = Call(kLoginPath, kManager, "GetSession", g_variant_new("(s)", id), "(o)");
        }
        if (!reply) return {};
        const gchar* object = nullptr;
        // "&o" borrows the string from the reply, so it is copied before the reply is released.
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
        // GLib ends the process when a connection from g_bus_get_sync closes, unless this is
        // turned off; losing the bus must not end the program.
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
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* args,
               gpointer data) {
                auto* self = static_cast<Impl*>(data);
                // Child 1 holds the changed properties with their values. A signal about other
                // properties also lacks "Active" and leads to the read below; Changed then drops
                // the unchanged value.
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
        // Read after subscribing, so that a change between the two steps is not missed. The value
        // is stored directly, without a message for the starting state.
        bool now = true;
        if (ReadActive(now)) active = now;
        return true;
    }
};

ConsoleSession::ConsoleSession(HWND window) : m(std::make_unique<Impl>())
{
    m->window = window;
    Impl* impl = m.get();
    m->loop = std::make_unique<GlibLoopThread>(
        [impl] {
            if (!impl->Start()) {
                std::lock_guard hold(impl->mutex);
                impl->path.clear();
            }
        },
        [impl] {
            if (impl->subscription) g_dbus_connection_signal_unsubscribe(impl->bus, impl->subscription);
            if (impl->bus) g_object_unref(impl->bus);
        });
}

ConsoleSession::~ConsoleSession()
{
    // Ends the loop while the rest of Impl is alive. Members are destroyed in reverse order, so
    // otherwise the path and mutex that its callbacks use would go first.
    m->loop.reset();
}

std::string ConsoleSession::SessionPath() const
{
    std::lock_guard hold(m->mutex);
    return m->path;
}

} // namespace Qdpatsvr
