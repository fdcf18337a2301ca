// The notification icon on a private session bus (the test runs under
// dbus-run-session) with a watcher of the test's own: registration, the
// properties a desktop reads, clicks turned into the window's messages, and
// the animation's frames every 500 ms.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "Base/testing/ScopedEnv.h"
#include "User/User.h"
#include "qdpatsvr/ConsoleSession.h"
#include "qdpatsvr/StatusNotifier.h"
#include "FakeDesktop.h"

using namespace Qdpatsvr;
using QdpatsvrTest::FakeWatcher;
using namespace std::chrono_literals;

namespace {

// Takes over the caller's reference, so a property just read can be passed straight in. A null
// variant gives an empty string, which turns a failed read into a plain mismatch in the test.
std::string Text(GVariant* v)
{
    std::string s = v ? g_variant_get_string(v, nullptr) : "";
    if (v) g_variant_unref(v);
    return s;
}

// The first pixmap's bytes.
std::vector<std::uint8_t> Pixels(GVariant* v)
{
    std::vector<std::uint8_t> out;
    if (!v) return out;
    // An empty pixmap array gives the same empty vector as a null variant; in both cases nothing
    // is left referenced.
    if (g_variant_n_children(v) > 0) {
        GVariant* first = g_variant_get_child_value(v, 0);
        // Each pixmap is a tuple of width, height and bytes, so child 2 is the picture data.
        GVariant* bytes = g_variant_get_child_value(first, 2);
        gsize n = 0;
        const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &n, 1));
        // The data pointer belongs to the bytes variant, so the contents are copied before the
        // references are dropped.
        out.assign(data, data + n);
        g_variant_unref(bytes);
        g_variant_unref(first);
    }
    g_variant_unref(v);
    return out;
}

// Reads member 2 of the tooltip tuple, which follows the icon name and the icon pixmaps. The "&s"
// format only borrows the string from the variant, so it is copied before the unref. Like Text,
// this consumes the reference it is given.
std::string TipTitle(GVariant* v)
{
    if (!v) return {};
    const gchar* title = nullptr;
    g_variant_get_child(v, 2, "&s", &title);
    std::string s = title ? title : "";
    g_variant_unref(v);
    return s;
}

// Gives each test the resource module and a window whose procedure is just DefWindowProcW. The
// tests take the messages under test out of the queue themselves, so nothing is dispatched to the
// window.
class QdpatsvrIcon : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(g_getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
        resources = LoadLibraryExW(u"qdpAsRes", nullptr, 0);
        ASSERT_NE(resources, nullptr);
        WNDCLASSEXW c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = DefWindowProcW;
        c.lpszClassName = u"QdpatsvrIconTest";
        // Runs before every test with the same class name, so the result is not checked here; a
        // class that is really missing shows up as a null window below.
        RegisterClassExW(&c);
        window = CreateWindowExW(0, u"QdpatsvrIconTest", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        DestroyWindow(window);
        FreeLibrary(resources);
    }
    // The next callback message the window got, as its mouse message.
    LPARAM NextClick()
    {
        MSG m{};
        // Polls for about two seconds (400 times 5 ms), as the message may arrive after the D-Bus
        // call has returned. The filter range is one message wide and leaves other messages
        // queued. The 0 returned on timeout equals no mouse message the tests expect.
        for (int i = 0; i < 400; ++i) {
            if (PeekMessageW(&m, window, kMsgTrayCallback, kMsgTrayCallback, PM_REMOVE)) {
                EXPECT_EQ(m.wParam, static_cast<WPARAM>(kTrayIconId));
                return m.lParam;
            }
            std::this_thread::sleep_for(5ms);
        }
        return 0;
    }
    HMODULE resources = nullptr;
    HWND window = nullptr;
};

TEST_F(QdpatsvrIcon, WithoutAWatcherThereIsNoIcon)
{
    StatusNotifier icon(GetModuleHandleA(nullptr), u"Watch");
    // No FakeWatcher exists here, so the bus is reachable but nobody takes the registration. A
    // failed Add must leave no bus name behind, and Modify and Delete must then fail too.
    EXPECT_FALSE(icon.Add(kIconIdle, u"tip"));
    EXPECT_EQ(icon.BusName(), "");
    EXPECT_FALSE(icon.Modify(kIconFrame0, u"tip"));
    EXPECT_FALSE(icon.Delete());
}

TEST_F(QdpatsvrIcon, WithoutABusThereIsNoIcon)
{
    TestSupport::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    // With no address set, GLib falls back to the bus socket in the runtime directory, so that has
    // to lead nowhere as well.
    TestSupport::ScopedEnv runtime("XDG_RUNTIME_DIR", "/nonexistent");
    StatusNotifier icon(GetModuleHandleA(nullptr), u"Watch");
    EXPECT_FALSE(icon.Add(kIconIdle, u"tip"));
}

TEST_F(QdpatsvrIcon, TheItemShowsItsIconAndTipAndPassesClicksOn)
{
    // Must exist before Add, which fails when there is no watcher to register with.
    FakeWatcher watcher;
    const std::u16string caption = LoadText(resources, kStrCaption);
    StatusNotifier icon(GetModuleHandleA(nullptr), caption);
    // Names the window that is to get the click messages; NextClick looks only at this one.
    icon.SetWindow(window);
    ASSERT_TRUE(icon.Add(kIconIdle, u"Idle tip"));
    const std::string item = icon.BusName();
    ASSERT_FALSE(item.empty());
    EXPECT_EQ(watcher.Registered(), std::vector<std::string>{item});
    EXPECT_EQ(Text(watcher.Get(item, "Title")), "Discaro Camcorder Watch");
    EXPECT_EQ(TipTitle(watcher.Get(item, "ToolTip")), "Idle tip");
    // The expected bytes come from the same loader the program has, so this checks that the
    // picture crosses the bus unchanged, not what it looks like.
    const IconPixels idle = LoadIconPixels(GetModuleHandleA(nullptr), kIconIdle);
    EXPECT_EQ(Pixels(watcher.Get(item, "IconPixmap")), idle.argb);

    ASSERT_TRUE(watcher.Call(item, "Activate"));
    EXPECT_EQ(NextClick(), static_cast<LPARAM>(WM_LBUTTONDOWN));
    ASSERT_TRUE(watcher.Call(item, "ContextMenu", 612, 741));
    EXPECT_EQ(NextClick(), static_cast<LPARAM>(WM_RBUTTONDOWN));
    // Where the menu is to open: the point of the click, once.
    POINT at{};
    ASSERT_TRUE(icon.TakeClickPoint(&at));
    EXPECT_EQ(at.x, 612);
    EXPECT_EQ(at.y, 741);
    EXPECT_FALSE(icon.TakeClickPoint(&at));

    // Picture and tip are replaced by one call, under the same bus name: the reads below still use
    // the item found after Add.
    ASSERT_TRUE(icon.Modify(kIconFrame0 + 2, u"Busy tip"));
    EXPECT_EQ(Pixels(watcher.Get(item, "IconPixmap")), LoadIconPixels(GetModuleHandleA(nullptr), kIconFrame0 + 2).argb);
    EXPECT_EQ(TipTitle(watcher.Get(item, "ToolTip")), "Busy tip");

    ASSERT_TRUE(icon.Delete());
    EXPECT_EQ(watcher.Get(item, "Title"), nullptr) << "the name is given up";
}

TEST_F(QdpatsvrIcon, AWatchedCamcorderTurnsTheIconEvery500Ms)
{
    FakeWatcher watcher;
    StatusNotifier icon(GetModuleHandleA(nullptr), LoadText(resources, kStrCaption));
    {
        // The manager adds the icon when constructed, as the bus name right after it shows, and
        // deletes it when destroyed. The inner block ends its life before the last check, while
        // the notifier is still there to be asked.
        TaskTrayIconManager manager(resources, &icon);
        const std::string item = icon.BusName();
        ASSERT_FALSE(item.empty());
        const auto idle = Pixels(watcher.Get(item, "IconPixmap"));
        manager.StartAnimation();
        // The pictures as a desktop sees them change, over 2.6 s: a frame
        // every 500 ms is four or five changes; slower or faster is wrong.
        std::vector<std::vector<std::uint8_t>> frames;
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < 2600ms) {
            auto p = Pixels(watcher.Get(item, "IconPixmap"));
            // Records a picture only when it differs from the one before and is not the idle one.
            // Sampling every 20 ms sees a 500 ms frame about 25 times, but it is stored once.
            if (p != idle && (frames.empty() || p != frames.back())) frames.push_back(std::move(p));
            std::this_thread::sleep_for(20ms);
        }
        // The bounds are one wider on each side than the expected four or five, to allow for
        // scheduling delays.
        EXPECT_GE(frames.size(), 3u);
        EXPECT_LE(frames.size(), 6u);
        // The cycle has four pictures, so frames[4] must equal frames[0] and frames[5] must equal
        // frames[1]. With four or fewer recorded there is nothing to compare.
        for (std::size_t i = 4; i < frames.size(); ++i) EXPECT_EQ(frames[i], frames[i - 4]) << "four frames in turn";
        EXPECT_EQ(TipTitle(watcher.Get(item, "ToolTip")), std::string("Discaro Camcorder Watch: camcorder connected"));
        manager.StopAnimation();
        // Gives the idle picture up to a second to come back; the check after the loop decides.
        for (int i = 0; i < 100 && Pixels(watcher.Get(item, "IconPixmap")) != idle; ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(Pixels(watcher.Get(item, "IconPixmap")), idle);
        // The icon changes before its NewIcon leaves, and the watcher counts
        // signals on its own loop thread: the last ones may still be coming.
        const int changes = static_cast<int>(frames.size()) + 1;
        for (int i = 0; i < 100 && watcher.newIcons.load() < changes; ++i) std::this_thread::sleep_for(10ms);
        EXPECT_GE(watcher.newIcons.load(), changes) << "a NewIcon for every change";
    }
    EXPECT_EQ(icon.BusName(), "") << "the manager's end deletes the icon";
}

// The order of the interfaces matters: FakeLogind registers them by index, the manager as 0 and
// the session as 1.
constexpr char kLoginXml[] = R"xml(<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSessionByPID"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
    <method name="GetSession"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.login1.Session">
    <property name="Active" type="b" access="read"/>
  </interface>
</node>)xml";

// Both the answer to the manager's methods and the place where the session object is registered,
// so a client that follows the answer finds the Active property.
constexpr char kSessionPath[] = "/org/freedesktop/login1/session/c7";

// logind as the watcher sees it: one session whose Active the test turns.
class FakeLogind : public QdpatsvrTest::FakeService {
public:
    FakeLogind() : FakeService(kLoginXml)
    {
        Serve("org.freedesktop.login1", [this] {
            // One handler answers both methods with the same path and looks at neither the method
            // name nor the arguments, so any process id or session name leads to the one session.
            static const GDBusInterfaceVTable manager = {
                [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                   GDBusMethodInvocation* invocation,
                   gpointer) { g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kSessionPath)); },
                nullptr,
                nullptr,
                {}};
            static const GDBusInterfaceVTable session = {
                nullptr,
                [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**, gpointer data)
                    -> GVariant* { return g_variant_new_boolean(static_cast<FakeLogind*>(data)->active.load()); },
                nullptr,
                {}};
            g_dbus_connection_register_object(m_bus, "/org/freedesktop/login1", m_node->interfaces[0], &manager, this,
                                              nullptr, nullptr);
            g_dbus_connection_register_object(m_bus, kSessionPath, m_node->interfaces[1], &session, this, nullptr,
                                              nullptr);
        });
    }
    // Turns Active; announced as a change, or only as invalidated.
    void SetActive(bool on, bool invalidatedOnly)
    {
        // Set before the signal is emitted, so a listener that reads the property back on hearing
        // it gets the new value.
        active = on;
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        if (!invalidatedOnly) g_variant_builder_add(&changed, "{sv}", "Active", g_variant_new_boolean(on));
        // Passing invalidated + 1 starts at the terminating null and so sends an empty list. The
        // property is thus named either among the changed values or among the invalidated ones,
        // not in both.
        const gchar* invalidated[] = {"Active", nullptr};
        g_dbus_connection_emit_signal(m_bus, nullptr, kSessionPath, "org.freedesktop.DBus.Properties",
                                      "PropertiesChanged",
                                      g_variant_new("(sa{sv}^as)", "org.freedesktop.login1.Session", &changed,
                                                    invalidatedOnly ? invalidated : invalidated + 1),
                                      nullptr);
        // Pushes the signal out of this connection before returning, so the caller can start
        // waiting for its effect.
        g_dbus_connection_flush_sync(m_bus, nullptr, nullptr);
    }
    // Atomic because the property getter may run on another thread than the test that sets it.
    std::atomic<bool> active{true};
};

TEST_F(QdpatsvrIcon, TheConsoleSessionComingAndGoingReachesTheWindow)
{
    // The private bus stands in for the system bus.
    TestSupport::ScopedEnv system("DBUS_SYSTEM_BUS_ADDRESS", g_getenv("DBUS_SESSION_BUS_ADDRESS"));
    // Has to be serving before ConsoleSession is built, since the session path is checked directly
    // after construction.
    FakeLogind logind;
    ConsoleSession console(window);
    ASSERT_EQ(console.SessionPath(), kSessionPath);
    // Returns the next session message's wParam, or 0 after about two seconds of silence. The last
    // expectation below wants that 0, so it waits the full time.
    auto next = [&]() -> WPARAM {
        MSG m{};
        for (int i = 0; i < 400; ++i) {
            if (PeekMessageW(&m, window, kMsgSessionChange, kMsgSessionChange, PM_REMOVE)) return m.wParam;
            std::this_thread::sleep_for(5ms);
        }
        return 0;
    };
    logind.SetActive(false, false);
    EXPECT_EQ(next(), kConsoleDisconnect);
    // The signal carries no value this time; the connect message can only come from reading Active
    // again.
    logind.SetActive(true, true);
    EXPECT_EQ(next(), kConsoleConnect);
    logind.SetActive(true, false); // no change: nothing
    EXPECT_EQ(next(), 0u);
}

TEST_F(QdpatsvrIcon, WithoutLogindNothingIsWatched)
{
    TestSupport::ScopedEnv system("DBUS_SYSTEM_BUS_ADDRESS", g_getenv("DBUS_SESSION_BUS_ADDRESS"));
    // The bus is reachable but nobody owns logind's name on it, so the lookup fails and the path
    // stays empty.
    ConsoleSession console(window);
    EXPECT_EQ(console.SessionPath(), "");
}

} // namespace
