/*
 * Exports a tray icon as a D-Bus object, announces it to the desktop's watcher and turns clicks on
 * it into window messages. Public calls store the icon and tip under a mutex, then run their bus
 * work on the GLib loop thread and wait for it. The host's property reads and clicks arrive on
 * that same thread and take the mutex themselves. Add has to succeed before Modify sends change
 * signals, and Delete undoes it while keeping the connection for a later Add.
 */
#include "StatusNotifier.h"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Base/Utf8.h"
#include "GlibLoop.h"

namespace Qdpatsvr {

namespace {

constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr int kCallTimeoutMs = 2000;

constexpr char kIntrospection[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

bool SessionBusConfigured()
{
    // With XDG_RUNTIME_DIR at /run/user/1000 the socket looked for is /run/user/1000/bus; without
    // the variable a null entry is passed, which BusConfigured skips.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string socket = runtime && *runtime ? std::string(runtime) + "/bus" : std::string();
    return BusConfigured("DBUS_SESSION_BUS_ADDRESS", {socket.empty() ? nullptr : socket.c_str()});
}

} // namespace

IconPixels LoadIconPixels(HMODULE module, UINT id)
{
    IconPixels out;
    // The layer's icons are top-down 32-bit sections of premultiplied BGRA.
    HICON icon = LoadIconW(module, MAKEINTRESOURCEW(id));
    if (!icon) return out;
    DIBSECTION section{};
    // GetObjectW fills a whole DIBSECTION only for a DIB section; for another kind of bitmap or
    // depth the result stays empty.
    if (GetObjectW(icon, sizeof section, &section) == sizeof section && section.dsBm.bmBits &&
        section.dsBm.bmBitsPixel == 32) {
        const int w = section.dsBm.bmWidth, h = std::abs(section.dsBm.bmHeight);
        out.width = w;
        out.height = h;
        out.argb.reserve(static_cast<std::size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(section.dsBm.bmBits) +
                static_cast<std::ptrdiff_t>(y) * section.dsBm.bmWidthBytes;
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* p = row + x * 4;
                const unsigned a = p[3];
                // The item's colours are not premultiplied.
                auto channel = [a](unsigned c) -> std::uint8_t {
                    // Undoes the premultiplication with rounding: alpha 128 and stored 64 give (64
                    // * 255 + 64) / 128 = 128. Alpha 0 would divide by zero and has no colour to
                    // recover, and min keeps a channel larger than its alpha within a byte.
                    return static_cast<std::uint8_t>(a == 0 ? 0 : std::min(255u, (c * 255 + a / 2) / a));
                };
                // Memory holds B, G, R, A, while the item wants A, R, G, B, hence the indices 3,
                // 2, 1, 0.
                out.argb.insert(out.argb.end(), {static_cast<std::uint8_t>(a), channel(p[2]), channel(p[1]), channel(p[0])});
            }
        }
    }
    DestroyIcon(icon);
    return out;
}

struct StatusNotifier::Impl {
    std::string title;
    // Filled before the loop thread starts and not changed afterwards.
    std::map<UINT, IconPixels> pixmaps;

    std::mutex mutex; // guards the state the bus thread reads
    UINT icon = kIconIdle;
    std::string tip;
    std::string busName;
    // Atomic because SetWindow stores it without the mutex while Click reads it on the loop
    // thread.
    std::atomic<HWND> window{nullptr};
    bool clicked = false; // under mutex, with clickPoint
    POINT clickPoint{};

    // The connection and the registration id are touched on the loop thread alone, so they need no
    // lock.
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* node = nullptr;
    guint registration = 0;
    std::unique_ptr<GlibLoopThread> loop;

    // Blocks until f has run. Callers must not hold the mutex here: the loop thread may be waiting
    // for it in Property or Click, and each side would then wait for the other.
    template <class F>
    auto OnBusThread(F f) -> decltype(f())
    {
        return loop->Invoke(std::move(f));
    }

    // Builds a list of at most one picture. An unknown or empty icon gives an empty list, which
    // still has the type the interface declares.
    GVariant* Pixmap(UINT id)
    {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
        auto it = pixmaps.find(id);
        if (it != pixmaps.end() && !it->second.argb.empty()) {
            const IconPixels& p = it->second;
            // The array copies the pixels, and the builder takes over its floating reference, so
            // nothing is freed here.
            GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, p.argb.data(), p.argb.size(), 1);
            g_variant_builder_add(&list, "(ii@ay)", p.width, p.height, bytes);
        }
        return g_variant_builder_end(&list);
    }

    // Answers a property read with a new floating value, which GDBus takes over. The mutex is held
    // throughout, so Pixmap runs under it and must not lock it again.
    GVariant* Property(const char* name)
    {
        std::lock_guard hold(mutex);
        if (!std::strcmp(name, "Category")) return g_variant_new_string("Hardware");
        if (!std::strcmp(name, "Id")) return g_variant_new_string("qdpatsvr");
        if (!std::strcmp(name, "Title")) return g_variant_new_string(title.c_str());
        if (!std::strcmp(name, "Status")) return g_variant_new_string("Active");
        if (!std::strcmp(name, "WindowId")) return g_variant_new_int32(0);
        if (!std::strcmp(name, "IconPixmap")) return Pixmap(icon);
        if (!std::strcmp(name, "OverlayIconPixmap") || !std::strcmp(name, "AttentionIconPixmap"))
            return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
        // The fields are icon name, icon pictures, title and text; the tip goes into the title
        // field and the others stay empty.
        if (!std::strcmp(name, "ToolTip"))
            return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                                 tip.c_str(), "");
        if (!std::strcmp(name, "ItemIsMenu")) return g_variant_new_boolean(FALSE);
        if (!std::strcmp(name, "IconName") || !std::strcmp(name, "OverlayIconName") ||
            !std::strcmp(name, "AttentionIconName") || !std::strcmp(name, "AttentionMovieName"))
            return g_variant_new_string("");
        return nullptr;
    }

    void Click(const char* method, GVariant* parameters)
    {
        const HWND target = window.load();
        if (!target) return;
        // Scroll carries (is) instead of (ii), so it leaves the stored point alone.
        if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ii)"))) {
            gint32 x = 0, y = 0;
            g_variant_get(parameters, "(ii)", &x, &y);
            std::lock_guard hold(mutex);
            clickPoint = {x, y};
            // The point is stored before the message is posted, so the window finds it when it
            // handles the click. A second click before that overwrites the first.
            clicked = true;
        }
        if (!std::strcmp(method, "Activate")) PostMessageW(target, kMsgTrayCallback, kTrayIconId, WM_LBUTTONDOWN);
        if (!std::strcmp(method, "ContextMenu")) PostMessageW(target, kMsgTrayCallback, kTrayIconId, WM_RBUTTONDOWN);
    }

    void Emit(const char* signal)
    {
        if (bus) g_dbus_connection_emit_signal(bus, nullptr, kItemPath, kItemInterface, signal, nullptr, nullptr);
    }

    // Runs on the loop thread and returns true at once when already registered. The object is
    // exported first, then the name is requested, then the watcher is told, so that a host reading
    // the properties right after the announcement finds them. A failure after the export is rolled
    // back through Unregister.
    bool Register()
    {
        if (registration) return true;
        if (!bus) {
            if (!SessionBusConfigured()) return false;
            bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
            if (!bus) return false;
            // A connection from g_bus_get_sync ends the process by default when the bus goes away;
            // this keeps the program running without its icon.
            g_dbus_connection_set_exit_on_close(bus, FALSE);
        }
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
               GDBusMethodInvocation* invocation, gpointer data) {
                static_cast<Impl*>(data)->Click(method, parameters);
                // Each method gets an empty reply, even one that Click does nothing with, so the
                // caller does not wait for a timeout.
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError** error,
               gpointer data) -> GVariant* {
                GVariant* v = static_cast<Impl*>(data)->Property(property);
                if (!v) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
                return v;
            },
            nullptr,
            {}};
        // GDBus runs these callbacks in the default context of the thread that registers, so
        // registering from another thread would leave them off this loop.
        registration =
            g_dbus_connection_register_object(bus, kItemPath, node->interfaces[0], &vtable, this, nullptr, nullptr);
        if (!registration) return false;
        // Process 4242 asks for org.kde.StatusNotifierItem-4242-1.
        const std::string name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
        GVariant* owned = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", name.c_str(), 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
        guint32 reply = 0;
        if (owned) {
            g_variant_get(owned, "(u)", &reply);
            g_variant_unref(owned);
        }
        // Reply 1 means this connection now owns the name; with any other reply, or none, the
        // watcher is not called.
        GVariant* registered = reply == 1
            ? g_dbus_connection_call_sync(bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                                          g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                          kCallTimeoutMs, nullptr, nullptr)
            : nullptr;
        if (!registered) {
            // The name is passed for release only if it was obtained.
            Unregister(reply == 1 ? name : std::string());
            return false;
        }
        g_variant_unref(registered);
        std::lock_guard hold(mutex);
        // Set last, so Modify sends no signals for an item the watcher has not accepted.
        busName = name;
        return true;
    }

    // Withdraws the object and, for a non-empty name, gives the name back; the connection stays
    // open. It locks the mutex itself at the end, so a caller must not hold it.
    void Unregister(const std::string& name)
    {
        if (registration) g_dbus_connection_unregister_object(bus, registration);
        registration = 0;
        if (!name.empty()) {
            GVariant* released = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
            if (released) g_variant_unref(released);
        }
        std::lock_guard hold(mutex);
        busName.clear();
    }
};

StatusNotifier::StatusNotifier(HMODULE icons, std::u16string title) : m(std::make_unique<Impl>())
{
    m->title = Discaro::Text::Utf16ToUtf8(title, U'\uFFFD');
    for (UINT id :
         {UINT(kIconIdle), UINT(kIconFrame0), UINT(kIconFrame0 + 1), UINT(kIconFrame0 + 2), UINT(kIconFrame0 + 3)})
        m->pixmaps[id] = LoadIconPixels(icons, id);
    m->node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    // No setup is needed: the connection is made by the first Add, on this thread.
    m->loop = std::make_unique<GlibLoopThread>(nullptr);
}

// The order matters. Delete and the release of the connection need the running loop, resetting the
// loop joins its thread, and the interface description goes last because the exported object
// refers to it.
StatusNotifier::~StatusNotifier()
{
    Delete();
    m->OnBusThread([impl = m.get()] {
        if (impl->bus) {
            // Sends out what is still queued before the reference is dropped.
            g_dbus_connection_flush_sync(impl->bus, nullptr, nullptr);
            g_object_unref(impl->bus);
            impl->bus = nullptr;
        }
        return true;
    });
    m->loop.reset();
    g_dbus_node_info_unref(m->node);
}

void StatusNotifier::SetWindow(HWND window)
{
    m->window = window;
}

bool StatusNotifier::TakeClickPoint(POINT* at)
{
    std::lock_guard hold(m->mutex);
    if (!m->clicked) return false;
    *at = m->clickPoint;
    m->clicked = false;
    return true;
}

bool StatusNotifier::Add(UINT iconId, const std::u16string& tip)
{
    {
        // Stored before registering, since the host may read the icon and tip as soon as the
        // watcher knows the item. The scope ends the lock before the wait on the loop thread.
        std::lock_guard hold(m->mutex);
        m->icon = iconId;
        m->tip = Discaro::Text::Utf16ToUtf8(tip, U'\uFFFD');
    }
    return m->node && m->OnBusThread([impl = m.get()] { return impl->Register(); });
}

// Stores the new values even when the item is not registered, but then returns false. Signals
// carry no values, only a hint to read again, so the state is updated first. The same icon with a
// new tip sends NewToolTip alone.
bool StatusNotifier::Modify(UINT iconId, const std::u16string& tip)
{
    bool iconChanged = false, tipChanged = false;
    {
        std::lock_guard hold(m->mutex);
        const std::string text = Discaro::Text::Utf16ToUtf8(tip, U'\uFFFD');
        iconChanged = m->icon != iconId;
        tipChanged = m->tip != text;
        m->icon = iconId;
        m->tip = text;
        if (m->busName.empty()) return false;
    }
    return m->OnBusThread([impl = m.get(), iconChanged, tipChanged] {
        if (iconChanged) impl->Emit("NewIcon");
        if (tipChanged) impl->Emit("NewToolTip");
        return true;
    });
}

bool StatusNotifier::Delete()
{
    return m->OnBusThread([impl = m.get()] {
        if (!impl->registration) return false;
        std::string name;
        {
            std::lock_guard hold(impl->mutex);
            // Copied out because Unregister locks the same mutex, which is not recursive.
            name = impl->busName;
        }
        impl->Unregister(name);
        return true;
    });
}

std::string StatusNotifier::BusName() const
{
    std::lock_guard hold(m->mutex);
    return m->busName;
}

} // namespace Qdpatsvr
