#pragma once
// The desktop services the tests stand in for, each on a connection and a
// loop thread of its own on the session bus: the base FakeService, and an
// org.kde.StatusNotifierWatcher that keeps the names registered with it,
// counts the items' signals and reads their properties as a desktop would.
#include <gio/gio.h>

#include <atomic>
#include <functional>
#include <memory>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qdpatsvr/GlibLoop.h"

namespace QdpatsvrTest {

using namespace std::chrono_literals;

inline constexpr char kWatcherXml[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  </interface>
</node>)xml";

// The desktop's side: a watcher that keeps the names registered with it,
// and counts the item's signals.
// A service of the test's own on the session bus: a connection of its own,
// its well-known name, and its objects served on a loop thread.
class FakeService {
public:
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

protected:
    explicit FakeService(const char* introspection)
        : m_bus(G_DBUS_CONNECTION(g_dbus_connection_new_for_address_sync(
              g_getenv("DBUS_SESSION_BUS_ADDRESS"),
              GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
              nullptr, nullptr, nullptr))),
          m_node(g_dbus_node_info_new_for_xml(introspection, nullptr))
    { }
    ~FakeService()
    {
        m_loop.reset();
        if (m_bus) {
            g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
            g_object_unref(m_bus);
        }
        g_dbus_node_info_unref(m_node);
    }
    // Registers the objects on the loop thread, then takes the name.
    void Serve(const char* name, const std::function<void()>& registerObjects)
    {
        if (!m_bus) return;
        m_loop = std::make_unique<Qdpatsvr::GlibLoopThread>([this, name, &registerObjects] {
            registerObjects();
            GVariant* owned = g_dbus_connection_call_sync(
                m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
            if (owned) g_variant_unref(owned);
        });
    }

    GDBusConnection* m_bus;
    GDBusNodeInfo* m_node;
    std::unique_ptr<Qdpatsvr::GlibLoopThread> m_loop;
};

// The desktop's side: a watcher that keeps the names registered with it,
// and counts the item's signals.
class FakeWatcher : public FakeService {
public:
    FakeWatcher() : FakeService(kWatcherXml)
    {
        Serve("org.kde.StatusNotifierWatcher", [this] {
            static const GDBusInterfaceVTable vtable = {[](GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                                           const gchar*, GVariant* args,
                                                           GDBusMethodInvocation* invocation, gpointer data) {
                                                            auto* self = static_cast<FakeWatcher*>(data);
                                                            const gchar* service = nullptr;
                                                            g_variant_get(args, "(&s)", &service);
                                                            std::lock_guard hold(self->m_mutex);
                                                            self->m_registered.push_back(service);
                                                            g_dbus_method_invocation_return_value(invocation, nullptr);
                                                        },
                                                        nullptr,
                                                        nullptr,
                                                        {}};
            g_dbus_connection_register_object(m_bus, "/StatusNotifierWatcher", m_node->interfaces[0], &vtable, this,
                                              nullptr, nullptr);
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
        });
    }
    std::vector<std::string> Registered()
    {
        std::lock_guard hold(m_mutex);
        return m_registered;
    }
    // A property of the item, read as a desktop would.
    GVariant* Get(const std::string& item, const char* property)
    {
        GVariant* reply =
            g_dbus_connection_call_sync(m_bus, item.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                                        "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", property),
                                        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (!reply) return nullptr;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        return value;
    }
    // A click at x, y of the screen.
    bool Call(const std::string& item, const char* method, int x = 5, int y = 5)
    {
        GVariant* reply = g_dbus_connection_call_sync(m_bus, item.c_str(), "/StatusNotifierItem",
                                                      "org.kde.StatusNotifierItem", method, g_variant_new("(ii)", x, y),
                                                      nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
        return reply != nullptr;
    }
    std::atomic<int> newIcons{0}, newTips{0};

private:
    std::mutex m_mutex;
    std::vector<std::string> m_registered;
};

} // namespace QdpatsvrTest
