// The tray program's shell driven headless in process: the hidden window's
// messages, the dialogs, the popup menu's greyed commands, the end rules
// and the autostart entry; and every resource id the program asks for.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "Base/testing/ScopedEnv.h"
#include "Com/Com.h"
#include "Events/Clock.h"
#include "Ipc/SingleInstance.h"
#include "Resource/DialogTemplate.h"
#include "Shell/DesktopEntry.h"
#include "SimDecks.h"
#include "User/Controls.h"
#include "User/testing/Headless.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "qdpatsvr/StatusNotifier.h"
#include "qdpatsvr/TrayShell.h"

using namespace Qdpatsvr;
using Discaro::User::ScriptCall;

namespace {

// Imitates a button's own notification: id in the low word, BN_CLICKED in the high word and the
// button's handle as lParam. It is sent, so the dialog has handled the click when this returns.
void Click(HWND dialog, int id)
{
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Uses lstat, which does not follow links, so even a symbolic link with a missing target counts as
// existing.
bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

TEST(QdpatsvrResources, EveryIdTheProgramAsksForExists)
{
    HMODULE texts = LoadLibraryExW(u"qdpAsRes", nullptr, 0);
    ASSERT_NE(texts, nullptr);
    for (UINT id : {kStrCaption, kStrTipIdle, kStrTipBusy, kStrBusyRefusal, kStrStartMenu})
        EXPECT_FALSE(LoadText(texts, id).empty()) << id;
    // Tips must fit the notification icon's 64 units with their end.
    EXPECT_LT(LoadText(texts, kStrTipIdle).size(), 64u);
    EXPECT_LT(LoadText(texts, kStrTipBusy).size(), 64u);
    struct DialogIds {
        UINT dialog;
        std::vector<int> controls;
    };
    // Pairs each dialog with the controls the program addresses in it. Further controls in a
    // template do no harm; a missing one is reported with the dialog's and the control's id.
    for (const DialogIds& d : std::vector<DialogIds>{{kDialogAbout, {kCtlAboutName, kCtlAboutCopyright, IDOK}},
                                                     {kDialogMain, {kCtlEndButton, IDOK}},
                                                     {kDialogEnd, {kCtlKeepEntry, IDOK, IDCANCEL}},
                                                     {kDialogNotice, {kCtlNoticeText, IDOK}}}) {
        Discaro::Resource::DialogTemplate form;
        ASSERT_TRUE(LoadDialogTemplate(texts, MAKEINTRESOURCEA(d.dialog), form)) << d.dialog;
        for (int control : d.controls) {
            bool found = false;
            for (const auto& item : form.controls) found = found || item.id == control;
            EXPECT_TRUE(found) << d.dialog << " " << control;
        }
    }
    HMENU menu = LoadMenuW(texts, MAKEINTRESOURCEW(kMenuPopup));
    ASSERT_NE(menu, nullptr);
    HMENU popup = GetSubMenu(menu, 0);
    ASSERT_NE(popup, nullptr);
    std::vector<UINT> commands;
    // Collects every position in order, so a command added, removed or moved fails the comparison,
    // and so does a separator.
    for (int i = 0; i < GetMenuItemCount(popup); ++i) commands.push_back(GetMenuItemID(popup, i));
    EXPECT_EQ(commands, (std::vector<UINT>{kCmdOpen, kCmdEnd, kCmdAbout}));
    // The popup belongs to the menu it was taken from and is destroyed with it, so it gets no call
    // of its own.
    DestroyMenu(menu);
    // The icons are the program's own.
    HMODULE program = GetModuleHandleA(nullptr);
    for (UINT id : std::initializer_list<UINT>{kIconProgram, kIconIdle, kIconFrame0, kIconFrame0 + 1, kIconFrame0 + 2,
                                               kIconFrame0 + 3}) {
        const IconPixels p = LoadIconPixels(program, id);
        EXPECT_EQ(p.width, 32) << id;
        EXPECT_EQ(p.argb.size(), 32u * 32u * 4u) << id;
    }
    // Network order, not premultiplied: the idle camcorder's grey body at
    // (15, 15) and a clear corner (tray-art.py draws them).
    const IconPixels idle = LoadIconPixels(program, kIconIdle);
    // Four bytes a pixel, rows from the top: (15 * 32 + 15) * 4 = 1980. The four bytes from there
    // are alpha 255, red 128, green 132 and blue 140.
    const std::size_t body = (15 * 32 + 15) * 4;
    EXPECT_EQ(std::vector<std::uint8_t>(idle.argb.begin() + body, idle.argb.begin() + body + 4),
              (std::vector<std::uint8_t>{255, 128, 132, 140}));
    EXPECT_EQ(idle.argb[0], 0) << "alpha of the corner";
    FreeLibrary(texts);
}

// Records what the shell shows in the notification area.
class RecordingIcon : public NotificationIcon {
public:
    bool Add(UINT icon, const std::u16string& tip) override { return Note("add", icon, tip); }
    bool Modify(UINT icon, const std::u16string& tip) override { return Note("modify", icon, tip); }
    // Recorded as "delete 0". The empty tip is not stored, so LastTip still gives the last text
    // shown before the deletion.
    bool Delete() override { return Note("delete", 0, u""); }
    bool TakeClickPoint(POINT* at) override
    {
        // Every method that touches the recorded state takes this lock, so the shell may call the
        // icon from another thread than the test's.
        std::lock_guard hold(m_mutex);
        if (!m_clicked) return false;
        *at = m_click;
        // The point is handed out once. A further call returns false and leaves the caller's POINT
        // untouched until ClickAt sets a new one.
        m_clicked = false;
        return true;
    }
    void ClickAt(POINT at)
    {
        std::lock_guard hold(m_mutex);
        m_click = at;
        m_clicked = true;
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard hold(m_mutex);
        return m_calls;
    }
    std::u16string LastTip()
    {
        std::lock_guard hold(m_mutex);
        return m_lastTip;
    }

private:
    bool Note(const char* what, UINT icon, const std::u16string& tip)
    {
        std::lock_guard hold(m_mutex);
        // Written as the call's name, a space and the icon's id, for example "add 131"; the tests
        // compare these texts.
        m_calls.push_back(std::string(what) + " " + std::to_string(icon));
        if (!tip.empty()) m_lastTip = tip;
        return true;
    }
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::u16string m_lastTip;
    POINT m_click{};
    bool m_clicked = false;
};

// Runs a shell against a settings and configuration directory of the test's own, with the
// recording icon in place of a real one. Tests queue messages and ScriptCall steps first and then
// enter shell.Run(), whose loop works through them in order.
class QdpatsvrShell : public Discaro::User::Testing::HeadlessTest {
protected:
    void SetUp() override
    {
        // The base class goes first, so that the choice of the real clock below is the one that
        // stays in force.
        HeadlessTest::SetUp();
        // The channel and the watcher wait in real time (the channel's
        // reader would hold a virtual clock still).
        Discaro::Events::Clock::UseReal();
        resources = LoadLibraryExW(u"qdpAsRes", nullptr, 0);
        ASSERT_NE(resources, nullptr);
        entry = hives.root + "/config/autostart/" + "Discaro Camcorder Watch.desktop";
    }
    void TearDown() override
    {
        FreeLibrary(resources);
        HeadlessTest::TearDown();
    }
    // Reads the settings afresh on each call. The shell gets only a pointer to the fixture's icon,
    // which must outlive it; the tests keep their shells as locals, which end before the fixture
    // does.
    TrayShell::Setup MakeSetup()
    {
        TrayShell::Setup s;
        s.resources = resources;
        // Need not exist on the machine. It is the target the written autostart entry must name,
        // and what an entry found there is compared with.
        s.programPath = "/opt/discaro/bin/qdpatsvr";
        s.icon = &icon;
        s.settings = ReadTraySettings();
        return s;
    }

    // Must stay ahead of the two environment overrides, whose values are built from its root.
    // Members are destroyed in reverse, so the environment is restored before the directory object
    // goes.
    SettingsTest::ScopedHives hives{"qdpatsvr-shell"};
    // Leads the autostart entry into the test's directory and away from the user's own; the path
    // in entry is built to match.
    TestSupport::ScopedEnv config{"XDG_CONFIG_HOME", hives.root + "/config"};
    TestSupport::ScopedEnv scope{"DISCARO_IPC_SCOPE", hives.root};
    HMODULE resources = nullptr;
    RecordingIcon icon;
    std::string entry;
};

TEST_F(QdpatsvrShell, AStartWritesTheAutostartEntryAndAClickOpensTheMainDialog)
{
    TrayShell shell(MakeSetup());
    ASSERT_TRUE(shell.Create());
    Discaro::Shell::Shortcut written;
    // Read back directly after Create: the entry is written at the start, not at the end.
    ASSERT_TRUE(Discaro::Shell::ReadShortcut(entry, written));
    EXPECT_EQ(written.target, "/opt/discaro/bin/qdpatsvr");
    EXPECT_TRUE(written.arguments.empty());
    EXPECT_EQ(icon.Calls().front(), "add 131");
    EXPECT_EQ(icon.LastTip(), LoadText(resources, kStrTipIdle));

    // Only queued here. The loop starts with shell.Run() at the end, and the dialog is there when
    // the first scripted step looks for it.
    PostMessageW(shell.Window(), kMsgTrayCallback, kTrayIconId, WM_LBUTTONDOWN);
    ScriptCall([&] {
        HWND main = shell.OpenDialog(kDialogMain);
        ASSERT_NE(main, nullptr);
        // A second start's request activates the open dialog, no second one.
        SendMessageW(shell.Window(), kMsgBringForward, 0, 0);
    });
    // A step of its own, so that the loop turns between the request to come forward and the check
    // of its result.
    ScriptCall([&] {
        HWND main = shell.OpenDialog(kDialogMain);
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(GetForegroundWindow(), main);
        Click(main, IDOK);
    });
    ScriptCall([&] {
        EXPECT_EQ(shell.OpenDialog(kDialogMain), nullptr);
        // Other mouse messages and other icon ids are ignored.
        SendMessageW(shell.Window(), kMsgTrayCallback, kTrayIconId, WM_MOUSEMOVE);
        // The right mouse message with an icon id that is not kTrayIconId; both parts have to
        // match before a dialog opens.
        SendMessageW(shell.Window(), kMsgTrayCallback, 7, WM_LBUTTONDOWN);
        PostMessageW(shell.Window(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(shell.Run(), 0);
    // Asked again after the loop has ended, when a dialog wrongly opened by the ignored messages
    // would have shown up.
    EXPECT_EQ(shell.OpenDialog(kDialogMain), nullptr);
    EXPECT_TRUE(Exists(entry)) << "kept: the end was not asked to remove it";
    EXPECT_EQ(icon.Calls().back(), "delete 0");
}

TEST_F(QdpatsvrShell, TheMenuGreysOpenAndAboutWhileAboutIsOpen)
{
    TrayShell shell(MakeSetup());
    ASSERT_TRUE(shell.Create());
    // With no dialog open all three commands are available.
    EXPECT_TRUE(shell.GreyedCommands().empty());
    PostMessageW(shell.Window(), WM_COMMAND, kCmdAbout, 0);
    ScriptCall([&] {
        HWND about = shell.OpenDialog(kDialogAbout);
        ASSERT_NE(about, nullptr);
        char16_t text[128] = {};
        GetWindowTextW(GetDlgItem(about, kCtlAboutName), text, 128);
        EXPECT_EQ(std::u16string(text), LoadText(resources, kStrCaption) + u" 1.3.0.0");
        // Only End stays available while the About box is open.
        EXPECT_EQ(shell.GreyedCommands(), (std::vector<UINT>{kCmdOpen, kCmdAbout}));
        // Posted, not sent: the menu runs a loop of its own, and a sent message would not return
        // to this step before the menu closed.
        PostMessageW(shell.Window(), kMsgTrayCallback, kTrayIconId, WM_RBUTTONDOWN);
    });
    // The menu's own loop runs now; Escape closes it.
    Discaro::User::ScriptKey(VK_ESCAPE);
    ScriptCall([&] {
        // Escape went to the menu, not to the About box under it.
        ASSERT_NE(shell.OpenDialog(kDialogAbout), nullptr);
        Click(shell.OpenDialog(kDialogAbout), IDOK);
    });
    ScriptCall([&] {
        EXPECT_EQ(shell.OpenDialog(kDialogAbout), nullptr);
        EXPECT_TRUE(shell.GreyedCommands().empty());
        PostMessageW(shell.Window(), WM_CLOSE, 0, 0);
    });
    shell.Run();
}

// The menu opens where the desktop says the icon was clicked, its bottom
// left corner at the point, wherever the pointer last crossed a window of
// the program's.
TEST_F(QdpatsvrShell, TheMenuOpensAtThePointOfTheClick)
{
    TrayShell shell(MakeSetup());
    ASSERT_TRUE(shell.Create());
    // Set before the tray message is posted, so that the point is waiting when the shell opens the
    // menu.
    icon.ClickAt({300, 500});
    PostMessageW(shell.Window(), kMsgTrayCallback, kTrayIconId, WM_RBUTTONDOWN);
    ScriptCall([&] {
        // Two pixels right of the click and two above it, which lies inside a menu whose bottom
        // left corner is at (300, 500).
        HWND menu = WindowFromPoint({302, 498});
        ASSERT_NE(menu, nullptr);
        char16_t kind[16] = {};
        GetClassNameW(menu, kind, 16);
        // The window class that Win32 reserves for popup menus, so the window found is the menu
        // and not some other one.
        EXPECT_EQ(std::u16string(kind), u"#32768");
        RECT r{};
        GetWindowRect(menu, &r);
        EXPECT_EQ(r.left, 300);
        EXPECT_EQ(r.bottom, 500);
    });
    Discaro::User::ScriptKey(VK_ESCAPE);
    ScriptCall([&] { PostMessageW(shell.Window(), WM_CLOSE, 0, 0); });
    shell.Run();
}

// One way of ending the program: from the main dialog's button or the menu, with the keep box
// checked or not when OK is pressed, and whether the autostart entry must then still exist.
struct EndCase {
    const char* name;
    bool viaMainDialog;
    bool keepChecked;
    bool entryKept;
};

// Found by GoogleTest through argument lookup; it shows the case's name in messages instead of the
// struct's raw bytes.
void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.name;
}

class QdpatsvrShellEnd : public QdpatsvrShell, public ::testing::WithParamInterface<EndCase> { };

TEST_P(QdpatsvrShellEnd, TheEndConfirmationDecidesOnTheEntry)
{
    const EndCase& c = GetParam();
    TrayShell shell(MakeSetup());
    ASSERT_TRUE(shell.Create());
    if (c.viaMainDialog) {
        PostMessageW(shell.Window(), WM_COMMAND, kCmdOpen, 0);
        // Posted, so this step is over before the confirmation opens and the next step can look
        // for it. The bare id as wParam has a zero high word, which is BN_CLICKED.
        ScriptCall([&] { PostMessageW(shell.OpenDialog(kDialogMain), WM_COMMAND, kCtlEndButton, 0); });
    } else {
        PostMessageW(shell.Window(), WM_COMMAND, kCmdEnd, 0);
    }
    ScriptCall([&] {
        HWND end = shell.OpenDialog(kDialogEnd);
        ASSERT_NE(end, nullptr);
        // The box starts checked on both routes, so only the cases that drop the entry have to
        // touch it.
        EXPECT_EQ(IsDlgButtonChecked(end, kCtlKeepEntry), static_cast<UINT>(BST_CHECKED));
        // While the confirmation is open every command is greyed, End included, so a second one
        // cannot be asked for from the menu.
        EXPECT_EQ(shell.GreyedCommands(), (std::vector<UINT>{kCmdOpen, kCmdEnd, kCmdAbout}));
        if (!c.keepChecked) CheckDlgButton(end, kCtlKeepEntry, BST_UNCHECKED);
        Click(end, IDOK);
    });
    // The window closes by itself; the main dialog went with the answer.
    EXPECT_EQ(shell.Run(), 0);
    EXPECT_EQ(shell.OpenDialog(kDialogMain), nullptr);
    EXPECT_EQ(Exists(entry), c.entryKept);
}

// Both routes with both answers. The entry's fate follows the check box alone; the route makes no
// difference.
const EndCase kEnds[] = {
    {"MenuKeepChecked", false, true, true},
    {"MenuKeepUnchecked", false, false, false},
    {"MainDialogKeepUnchecked", true, false, false},
    {"MainDialogKeepChecked", true, true, true},
};

// The name becomes part of the test's name, so it must be unique in the table and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, QdpatsvrShellEnd, ::testing::ValuesIn(kEnds),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(QdpatsvrShell, TerminateRemovesOnlyThisProgramsEntry)
{
    // The first pass finds an entry for this program, spelt in other letter case; the second finds
    // one whose target is another program. Only the first may be removed.
    for (bool ours : {true, false}) {
        // The entry is planted before any shell has run, so its directory may not be there yet.
        std::filesystem::create_directories(hives.root + "/config/autostart");
        Discaro::Shell::Shortcut other;
        other.target = ours ? "/OPT/discaro/bin/QDPATSVR" : "/usr/bin/other-program";
        other.application = true;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the shell is created.
        std::ofstream(entry) << Discaro::Shell::DesktopEntryText(other);
        TrayShell shell(MakeSetup());
        ASSERT_TRUE(shell.Create());
        PostMessageW(shell.Window(), kMsgTerminate, 0, 0);
        EXPECT_EQ(shell.Run(), 0);
        // False in both passes, although the file survives the second. The wish to drop the entry
        // is not enough; its target must also be this program.
        EXPECT_FALSE(shell.KeepEntry());
        // Paths compare without letter case, as the shell's did.
        EXPECT_EQ(Exists(entry), !ours) << ours;
    }
}

TEST_F(QdpatsvrShell, EndingIsRefusedWhileTheAutomaticModeWorks)
{
    // Holds the lock named by kGuiLockName for the whole test. Being declared before the shell, it
    // is released only after the shell is gone.
    Discaro::Ipc::SingleInstance gui(kGuiLockName);
    ASSERT_EQ(gui.Acquire(), Discaro::Ipc::SingleInstance::kFirst);
    TrayShell shell(MakeSetup());
    ASSERT_TRUE(shell.Create());
    // Sets the working state by hand, so no device is needed; the assertion below makes sure the
    // shell really counts as busy before End is tried.
    shell.Watching()->Mediator().SetState(2, true);
    ASSERT_TRUE(shell.Watching()->IsBusy());
    PostMessageW(shell.Window(), WM_COMMAND, kCmdEnd, 0);
    ScriptCall([&] {
        EXPECT_EQ(shell.OpenDialog(kDialogEnd), nullptr) << "no confirmation: the refusal";
        // The refusal is found as the active window and recognised by its text, after the check
        // that no confirmation was opened.
        HWND notice = GetActiveWindow();
        ASSERT_NE(notice, nullptr);
        char16_t text[256] = {};
        GetWindowTextW(GetDlgItem(notice, kCtlNoticeText), text, 256);
        EXPECT_EQ(std::u16string(text), LoadText(resources, kStrBusyRefusal));
        // About stays available during the refusal, unlike during the confirmation, which greys
        // all three commands.
        EXPECT_EQ(shell.GreyedCommands(), (std::vector<UINT>{kCmdOpen, kCmdEnd}));
        Click(notice, IDOK);
    });
    ScriptCall([&] {
        EXPECT_TRUE(IsWindow(shell.Window())) << "still running";
        shell.Watching()->Mediator().SetState(0, true); // host status 16: idle
        // The same command as before, now in the idle state: this time it must lead to the
        // confirmation, which the next step answers.
        PostMessageW(shell.Window(), WM_COMMAND, kCmdEnd, 0);
    });
    ScriptCall([&] { Click(shell.OpenDialog(kDialogEnd), IDOK); });
    EXPECT_EQ(shell.Run(), 0);
}

TEST_F(QdpatsvrShell, TheConsoleSessionStartsAndStopsWatching)
{
    TrayShell shell(MakeSetup());
    ASSERT_TRUE(shell.Create());
    EXPECT_TRUE(shell.Watching()->Enabled());
    // Sent, so the handler has finished before the next line looks. No loop is needed until the
    // closing message at the end.
    SendMessageW(shell.Window(), kMsgSessionChange, kConsoleDisconnect, 0);
    EXPECT_FALSE(shell.Watching()->Enabled());
    SendMessageW(shell.Window(), kMsgSessionChange, kConsoleConnect, 0);
    EXPECT_TRUE(shell.Watching()->Enabled());
    PostMessageW(shell.Window(), WM_CLOSE, 0, 0);
    shell.Run();
}

TEST_F(QdpatsvrShell, PluggingAndUnpluggingTheCamcorderStartsAndStopsTheWatching)
{
    using namespace QdpatsvrTest;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    TrayShell shell(MakeSetup());
    ASSERT_TRUE(shell.Create());
    EXPECT_FALSE(shell.Watching()->HasDevice());
    auto other = PlugDeck(2, -1); // not the maker's: nothing to watch
    // Declared outside the steps because one plugs the deck in and later ones count its exchanges
    // and unplug it.
    std::shared_ptr<Deck> camcorder;
    // By this step the loop has had its chance to handle the other maker's deck, and it must still
    // not count as a device.
    ScriptCall([&] {
        EXPECT_FALSE(shell.Watching()->HasDevice());
        camcorder = PlugDeck(1, 0x10);
    });
    // Each plugging or unplugging is checked in the step after it, since the shell learns of it
    // through the loop that runs between steps.
    ScriptCall([&] {
        EXPECT_TRUE(shell.Watching()->HasDevice());
        // The watcher exchanges with it, and the icon turns.
        for (int i = 0; i < 200 && ExchangeCount(camcorder) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_GT(ExchangeCount(camcorder), 0u);
        UnplugDeck(other); // another device's removal changes nothing
    });
    ScriptCall([&] {
        EXPECT_TRUE(shell.Watching()->HasDevice());
        // The watched deck itself goes this time, so the next step must find no device, where the
        // other deck's removal left it in place.
        UnplugDeck(camcorder);
    });
    ScriptCall([&] {
        EXPECT_FALSE(shell.Watching()->HasDevice());
        PostMessageW(shell.Window(), WM_CLOSE, 0, 0);
    });
    shell.Run();
    CoUninitialize();
}

} // namespace
