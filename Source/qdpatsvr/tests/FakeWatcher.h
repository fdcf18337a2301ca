/*
 * Receives tray icon registrations over D-Bus and lets a test query the icon's item in return. The
 * constructor starts a loop thread that exports the watcher object, subscribes to the item's
 * signals and then asks for the well-known name; it returns once m_ready is set. After that the
 * loop thread adds names under m_mutex and raises the atomic counters, while the test reads copies
 * and makes blocking calls over the same connection. Without a bus connection no thread starts,
 * and a null m_loop tells the destructor there is nothing to stop.
 */
#pragma once
// The desktop's side of the notification area for the tests: an
// org.kde.StatusNotifierWatcher on the session bus that keeps the names
// registered with it, counts the items' signals and reads their properties
// as a desktop would. Its own connection and main loop thread.
#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace QdpatsvrTest {

using namespace std::chrono_literals;

// The single string argument has to agree with the "(&s)" format the method handler unpacks.
inline constexpr char kWatcherXml[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  </interface>
</node>)xml";

// The desktop's side: a watcher that keeps the names registered with it,
// and counts the item's signals.
class FakeWatcher {
public:
    FakeWatcher()
    {
        m_bus = G_DBUS_CONNECTION(g_dbus_connection_new_for_address_sync(
            g_getenv("DBUS_SESSION_BUS_ADDRESS"),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr));
        if (!m_bus) return;
        // A context of its own keeps the callbacks away from the default context, which the
        // program under test may be using.
        m_context = g_main_context_new();
        m_loop = g_main_loop_new(m_context, FALSE);
        // Parsed before the thread starts, because the thread reads interfaces[0] from it.
        m_node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
        m_thread = std::thread([this] {
            // GDBus delivers calls and signals to the context that is the thread's default at
            // registration. Without this push they would go to the global default context, which
            // this thread does not run.
            g_main_context_push_thread_default(m_context);
            static const GDBusInterfaceVTable vtable = {
                [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant* args,
                   GDBusMethodInvocation* invocation, gpointer data) {
                    auto* self = static_cast<FakeWatcher*>(data);
                    const gchar* service = nullptr;
                    // "&s" borrows the string from args; storing it as a std::string below makes
                    // the copy that outlives the call.
                    g_variant_get(args, "(&s)", &service);
                    std::lock_guard hold(self->m_mutex);
                    self->m_registered.push_back(service);
                    self->m_sender = sender;
                    // An empty reply completes the call; without one the registering item would
                    // wait until its timeout.
                    g_dbus_method_invocation_return_value(invocation, nullptr);
                },
                nullptr, nullptr, {}};
            g_dbus_connection_register_object(m_bus, "/StatusNotifierWatcher", m_node->interfaces[0], &vtable, this,
                                              nullptr, nullptr);
            // The null sender lets signals from any connection through, and the null member lets
            // through every signal of the interface, so the handler picks by name.
            g_dbus_connection_signal_subscribe(
                m_bus, nullptr, "org.kde.StatusNotifierItem", nullptr, "/StatusNotifierItem", nullptr,
                G_DBUS_SIGNAL_FLAGS_NONE,
                [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant*,
                   gpointer data) {
                    auto* self = static_cast<FakeWatcher*>(data);
                    if (!std::strcmp(signal, "NewIcon")) ++self->newIcons;
                    if (!std::strcmp(signal, "NewToolTip")) ++self->newTips;
                },
                this, nullptr);
            // The name is requested last, so an item that sees it appear finds the object and the
            // subscription already in place.
            GVariant* owned = g_dbus_connection_call_sync(
                m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
            if (owned) g_variant_unref(owned);
            // Set even if the name request failed, so the constructor cannot wait forever. A call
            // that arrives before the loop runs stays queued in the context.
            m_ready = true;
            g_main_loop_run(m_loop);
            g_main_context_pop_thread_default(m_context);
        });
        while (!m_ready) std::this_thread::sleep_for(5ms);
    }
    ~FakeWatcher()
    {
        if (!m_loop) return;
        // The loop thread owns the pushed context, so the quit is queued and runs inside the loop.
        // A direct quit could come before g_main_loop_run and be lost.
        g_main_context_invoke(
            m_context,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            m_loop);
        // Joined before anything is released, since the callbacks use these objects and this
        // instance.
        m_thread.join();
        g_object_unref(m_bus);
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
        g_dbus_node_info_unref(m_node);
    }
    std::vector<std::string> Registered()
    {
        std::lock_guard hold(m_mutex);
        return m_registered;
    }
    // A property of the item, read as a desktop would.
    GVariant* Get(const std::string& item, const char* property)
    {
        GVariant* reply = g_dbus_connection_call_sync(
            m_bus, item.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.kde.StatusNotifierItem", property), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        // Null stands for an error reply, a reply of another type or no answer within 2000 ms.
        if (!reply) return nullptr;
        GVariant* value = nullptr;
        // Unpacking "v" gives a new reference that survives the reply's release; the caller has to
        // unref it.
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        return value;
    }
    bool Call(const std::string& item, const char* method)
    {
        GVariant* reply = g_dbus_connection_call_sync(m_bus, item.c_str(), "/StatusNotifierItem",
                                                      "org.kde.StatusNotifierItem", method, g_variant_new("(ii)", 5, 5),
                                                      nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        // The reply's content does not matter: a non-null reply means the item answered without an
        // error.
        if (reply) g_variant_unref(reply);
        return reply != nullptr;
    }
    // Raised on the loop thread and read by the test, hence atomic.
    std::atomic<int> newIcons{0}, newTips{0};

private:
    GDBusConnection* m_bus = nullptr;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    GDBusNodeInfo* m_node = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_ready{false};
    std::mutex m_mutex;
    std::vector<std::string> m_registered;
    std::string m_sender;
};

} // namespace QdpatsvrTest
