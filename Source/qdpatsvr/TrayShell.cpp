/*
 * Runs the background program around one hidden window, whose messages open the dialogs and popup
 * menu, switch the camcorder watching on and off and bring about the end. TrayShell builds the
 * icon manager, the watching and the device detector in that order, and ShutDown releases them in
 * reverse, because the later ones refer to the earlier. Clicks, menu choices and outside requests
 * arrive at Handle, which passes commands on to Command and so to the modal dialogs. An end is a
 * posted WM_CLOSE: its default handling destroys the window, WM_DESTROY posts the quit message,
 * and Run leaves its loop and shuts down. Animation frames come from a second thread, so the
 * icon's state is kept behind a mutex.
 */
#include "TrayShell.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "Base/Utf8.h"
#include "Events/WinEvent.h"
#include "Resource/DialogTemplate.h"
#include "Shell/DesktopEntry.h"
#include "SimulatedBus.h"
#include "User/Controls.h"
#include "User/Devices.h"
#include "User/UserBackend.h"

namespace Qdpatsvr {

namespace {

// The shell of this process: the dialog procedures and the window procedure
// reach it here (the dialogs and flags are process-wide, main thread only).
TrayShell* g_shell = nullptr;

std::u16string U16(const std::string& text)
{
    return Discaro::Text::Utf8ToUtf16(text);
}

std::string U8(const std::u16string& text)
{
    return Discaro::Text::Utf16ToUtf8(text, U'\uFFFD');
}

// Compares bytes without decoding UTF-8. The casts matter: std::tolower is undefined for a
// negative char, which bytes from 0x80 up can be.
bool SamePathIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Uses the size of the primary screen: a window 400 wide on a screen 1920 wide goes to x = 760. A
// window larger than the screen gets a negative position and sticks out equally on both sides.
// Size, stacking order and activation stay as they were.
void CentreOnDesktop(HWND window)
{
    RECT r{};
    if (!GetWindowRect(window, &r)) return;
    const int w = r.right - r.left, h = r.bottom - r.top;
    SetWindowPos(window, nullptr, (GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2, 0,
                 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Handed to NoticeProc by address through the dialog's init parameter, so it must live until the
// box has read it.
struct NoticeRequest {
    std::u16string text;
    std::u16string caption;
};

INT_PTR NoticeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        // lParam carries the request only in WM_INITDIALOG. Both texts are copied into the
        // controls here, and nothing keeps the pointer.
        const auto* request = reinterpret_cast<const NoticeRequest*>(lParam);
        SetDlgItemTextW(dialog, kCtlNoticeText, request->text.c_str());
        SetWindowTextW(dialog, request->caption.c_str());
        CentreOnDesktop(dialog);
        return TRUE;
    }
    // IDCANCEL also covers the Escape key and the close box, so the notice can be dismissed
    // without an OK click.
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

// Modal: returns the value given to EndDialog once the dialog has closed. A template that cannot
// be loaded gives -1, as a failed dialog creation does; callers compare with IDOK, so a dialog
// that never appeared counts as not confirmed.
INT_PTR ShowDialog(HMODULE resources, UINT id, HWND owner, DLGPROC procedure, LPARAM parameter)
{
    Discaro::Resource::DialogTemplate form;
    if (!LoadDialogTemplate(resources, MAKEINTRESOURCEA(id), form)) return -1;
    return DialogBoxIndirectParamW(nullptr, form, owner, procedure, parameter);
}

} // namespace

std::u16string LoadText(HMODULE resources, UINT id)
{
    std::u16string buffer(128, u'\0');
    for (;;) {
        const int n = LoadStringW(resources, id, buffer.data(), static_cast<int>(buffer.size()));
        if (n < 0) return {};
        // LoadStringW cuts a long text to the buffer and returns the cut length, so a nearly full
        // buffer may mean a truncated text. With 128 units a result of up to 126 is accepted; 127
        // could be cut and leads to another try with 256. A missing string gives 0 and so an empty
        // text.
        if (static_cast<std::size_t>(n) + 2 <= buffer.size()) return buffer.substr(0, static_cast<std::size_t>(n));
        buffer.resize(buffer.size() + 128);
    }
}

// ---------------------------------------------------------------- icon

void TaskTrayIcon::SetIdle()
{
    // The text is loaded before the lock is taken, so the mutex is not held during resource
    // access.
    const std::u16string tip = LoadText(m_resources, kStrTipIdle);
    std::lock_guard hold(m_mutex);
    // An idle tip of 64 units or more is not cut but skipped, leaving the previous tip in place,
    // unlike the busy tip, which NextFrame shortens to 63.
    if (tip.size() < 64) m_tip = tip;
    m_icon = kIconIdle;
}

void TaskTrayIcon::NextFrame()
{
    // The frame counter is the process's: a new animation goes on where the
    // last one stopped.
    static std::atomic<unsigned> frame{0};
    const std::u16string tip = LoadText(m_resources, kStrTipBusy);
    std::lock_guard hold(m_mutex);
    m_tip = tip.substr(0, 63);
    // Cycles through icons 135 to 138. The counter may overflow without a jump, since the range of
    // an unsigned is a multiple of 4.
    m_icon = kIconFrame0 + (frame.fetch_add(1) % 4);
}

bool TaskTrayIcon::Add()
{
    std::lock_guard hold(m_mutex);
    // The back end is called with the mutex held, here and in Modify and Delete, so calls from the
    // animation thread and the main thread cannot overlap. Without a back end the result is false.
    return m_backEnd && m_backEnd->Add(m_icon, m_tip);
}

bool TaskTrayIcon::Modify()
{
    std::lock_guard hold(m_mutex);
    return m_backEnd && m_backEnd->Modify(m_icon, m_tip);
}

bool TaskTrayIcon::Delete()
{
    std::lock_guard hold(m_mutex);
    return m_backEnd && m_backEnd->Delete();
}

UINT TaskTrayIcon::Icon() const
{
    std::lock_guard hold(m_mutex);
    return m_icon;
}

std::u16string TaskTrayIcon::Tip() const
{
    std::lock_guard hold(m_mutex);
    return m_tip;
}

TaskTrayIconManager::TaskTrayIconManager(HMODULE resources, NotificationIcon* backEnd, DWORD frameMs)
    : m_icon(resources, backEnd), m_frameMs(frameMs), m_stop(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    // The idle state is set before Add, so the icon has its tip from its first appearance.
    m_icon.SetIdle();
    m_icon.Add();
}

TaskTrayIconManager::~TaskTrayIconManager()
{
    // The order matters: signal the thread, wait for it, and only then close the event it waits
    // on. The icon is deleted last, because the ending thread still changes it back to idle.
    StopAnimation();
    {
        std::lock_guard hold(m_mutex);
        // Joining under m_mutex cannot deadlock, as the animation thread takes only the icon's own
        // mutex, never this one.
        if (m_thread.joinable()) m_thread.join();
    }
    if (m_stop) CloseHandle(m_stop);
    m_icon.Delete();
}

void TaskTrayIconManager::StartAnimation()
{
    // Without the event the thread could neither time its frames nor be stopped, so there is no
    // animation then.
    if (!m_stop) return;
    std::lock_guard hold(m_mutex);
    // One animation at a time: a running one is stopped and waited for.
    if (m_thread.joinable()) {
        SetEvent(m_stop);
        m_thread.join();
    }
    // Reset only after the old thread has been joined. Earlier, that thread could miss the signal
    // and the join would wait forever.
    ResetEvent(m_stop);
    m_thread = std::thread([this] {
        // The wait is both the frame timer and the stop check: a timeout means draw the next
        // frame, any other result ends the loop. The first frame therefore appears one interval
        // after the start, and a stop takes effect without waiting out the interval.
        while (WaitForSingleObject(m_stop, m_frameMs) == WAIT_TIMEOUT) {
            m_icon.NextFrame();
            m_icon.Modify();
        }
        // The thread itself restores the idle icon, so no frame can be drawn after it.
        m_icon.SetIdle();
        m_icon.Modify();
    });
}

void TaskTrayIconManager::StopAnimation()
{
    // Only signals and does not wait, so the caller is not held up. The finished thread stays
    // joinable until the next StartAnimation or the destructor joins it, and the idle icon may
    // return slightly after this call.
    if (m_stop) SetEvent(m_stop);
}

// ---------------------------------------------------------------- autostart

std::string AutostartFolder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the base directory rules require, and the folder
    // under HOME is used instead.
    if (config && *config == '/') return std::string(config) + "/autostart";
    const char* home = std::getenv("HOME");
    // With no usable HOME the result is empty, which leaves StartupRegister without an entry path.
    return home && *home ? std::string(home) + "/.config/autostart" : std::string();
}

// Works out the path of the entry without touching the disk. Slashes in the caption become dashes,
// because the caption serves as a file name: "A/B" gives "A-B.desktop". Without a folder or a
// caption m_entry stays empty, and Register and Unregister then do nothing.
StartupRegister::StartupRegister(std::string programPath, const std::u16string& caption)
    : m_program(std::move(programPath))
{
    std::string name = U8(caption);
    for (char& c : name)
        if (c == '/') c = '-';
    const std::string folder = AutostartFolder();
    if (!folder.empty() && !name.empty()) m_entry = folder + "/" + name + ".desktop";
}

void StartupRegister::Register()
{
    if (m_entry.empty() || m_program.empty()) return;
    struct stat st {};
    // lstat does not follow links, so even a dangling link counts as an existing entry and is left
    // alone.
    if (::lstat(m_entry.c_str(), &st) == 0) return;
    const std::string folder = m_entry.substr(0, m_entry.rfind('/'));
    // Makes the missing folders from the top down: "/home/u/.config" tries "/home", "/home/u",
    // then the whole path. Starting at 1 skips the leading slash. Results are ignored, since
    // existing folders fail here as a matter of course; a folder that is really missing shows up
    // when the file is opened.
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at == folder.size() || folder[at] == '/') ::mkdir(folder.substr(0, at).c_str(), 0700);
    }
    Discaro::Shell::Shortcut entry;
    entry.target = m_program;
    entry.application = true;
    std::string text = Discaro::Shell::DesktopEntryText(entry);
    // The desktop shows the entry under the program's caption.
    const std::string name = m_entry.substr(m_entry.rfind('/') + 1, m_entry.size() - m_entry.rfind('/') - 9);
    // The leading newline ties the match to the start of a line, so a key such as GenericName= is
    // not taken for it.
    const std::size_t at = text.find("\nName=");
    if (at != std::string::npos) {
        const std::size_t end = text.find('\n', at + 1);
        text.replace(at + 1, end - at - 1, "Name=" + name);
    }
    // Written whole beside the entry, then moved in: never a half entry.
    const std::string temporary = m_entry + ".new";
    {
        // The enclosing block closes the stream, and so flushes the text, before the rename.
        std::ofstream out(temporary, std::ios::trunc);
        out << text;
        if (!out) {
            ::unlink(temporary.c_str());
            return;
        }
    }
    if (::rename(temporary.c_str(), m_entry.c_str()) != 0) ::unlink(temporary.c_str());
}

void StartupRegister::Unregister()
{
    // Deletes only an application entry whose target is this program's path, letter case aside. An
    // entry that cannot be read or that starts something else stays.
    if (m_entry.empty()) return;
    Discaro::Shell::Shortcut entry;
    if (!Discaro::Shell::ReadShortcut(m_entry, entry) || !entry.application) return;
    if (!SamePathIgnoringCase(entry.target, m_program)) return;
    ::unlink(m_entry.c_str());
}

// ---------------------------------------------------------------- devices

const BYTE kCaptureInterfaceClass[16] = {0x3D, 0x77, 0xE8, 0x65, 0x56, 0x8F, 0xD0, 0x11,
                                         0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96};

namespace {

constexpr char16_t kDetectorClass[] = u"CamWatcherWindowMessageReceiver";
// Private messages the detector's window posts to itself, so the watching changes from the message
// queue and not inside the device notification.
constexpr UINT kMsgArrived = 2174;
constexpr UINT kMsgRemoved = 2175;

} // namespace

DeviceChangeDetector::DeviceChangeDetector(CamWatchingManager& owner) : m_owner(owner)
{
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = &DeviceChangeDetector::WindowProc;
    c.lpszClassName = kDetectorClass;
    RegisterClassExW(&c);
    m_window = CreateWindowExW(0, kDetectorClass, u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (!m_window) return;
    // Set before the registration, so notifications find their detector. Messages sent during
    // window creation come earlier, find null here and get default handling only.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    std::memcpy(filter.dbcc_classguid, kCaptureInterfaceClass, sizeof filter.dbcc_classguid);
    m_registration = RegisterDeviceNotificationW(m_window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    // The simulated bus knows nothing of windows: its devices are announced
    // to the layer as a device driver's would be.
    m_busListener = WatchSimulatedBus([](bool arrived, const std::u16string& path) {
        Discaro::User::BroadcastDeviceInterface(kCaptureInterfaceClass,
                                                arrived ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE, path);
    });
}

DeviceChangeDetector::~DeviceChangeDetector()
{
    // Both sources of notifications are cut before the window goes, and the window goes before its
    // class, since a class with a living window cannot be unregistered.
    UnwatchSimulatedBus(m_busListener);
    if (m_registration) UnregisterDeviceNotification(m_registration);
    if (m_window) DestroyWindow(m_window);
    UnregisterClassW(kDetectorClass, nullptr);
}

// Works in two steps: a device notification posts a private message to this same window, and that
// message, taken from the queue later, calls the owner. Arrivals of the registered class are
// passed on whatever the device, removals only for the device being watched.
LRESULT DeviceChangeDetector::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<DeviceChangeDetector*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self) {
        const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
        const bool byInterface = header && header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE;
        if (message == WM_DEVICECHANGE && wParam == DBT_DEVICEARRIVAL && byInterface)
            PostMessageW(window, kMsgArrived, 0, 0);
        // The name is compared now, while the notification is being handled, because the structure
        // behind lParam is valid only during the message. The posted message carries no name.
        if (message == WM_DEVICECHANGE && wParam == DBT_DEVICEREMOVECOMPLETE && byInterface &&
            self->m_owner.IsCurrentDevice(reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header)->dbcc_name))
            PostMessageW(window, kMsgRemoved, 0, 0);
        if (message == kMsgArrived) self->m_owner.OnDeviceArrival();
        if (message == kMsgRemoved) self->m_owner.OnCurrentDeviceRemoved();
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// ---------------------------------------------------------------- shell

TrayShell::TrayShell(Setup setup) : m_setup(std::move(setup))
{
    // Set before Create, so the static window and dialog procedures can find the shell as soon as
    // there is a window.
    g_shell = this;
}

TrayShell::~TrayShell()
{
    // Does nothing if Run has already shut down. It does the work here when Create failed or the
    // loop was never run.
    ShutDown();
    if (m_window) DestroyWindow(m_window);
    UnregisterClassW(kWindowClass, nullptr);
    // The pointer is cleared only if it still means this shell, so a newer one is not cut off.
    if (g_shell == this) g_shell = nullptr;
}

// A failure part way returns false and leaves what was already built to the destructor. Watching
// starts last, when the icon, the detector and the window are in place.
bool TrayShell::Create()
{
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = &TrayShell::WindowProc;
    c.lpszClassName = kWindowClass;
    if (!RegisterClassExW(&c)) return false;
    m_window = CreateWindowExW(0, kWindowClass, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (!m_window) return false;
    m_iconManager = std::make_unique<TaskTrayIconManager>(m_setup.resources, m_setup.icon);
    m_watching = std::make_unique<CamWatchingManager>(m_iconManager.get(), m_setup.settings, m_setup.pollMs);
    m_detector = std::make_unique<DeviceChangeDetector>(*m_watching);
    m_startup = std::make_unique<StartupRegister>(m_setup.programPath, LoadText(m_setup.resources, kStrCaption));
    m_startup->Register();
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m_watching.get()));
    // SetWindowLongPtrW returns the previous value, and 0 is also its failure result, so success
    // is checked by reading the pointer back.
    if (GetWindowLongPtrW(m_window, GWLP_USERDATA) != reinterpret_cast<LONG_PTR>(m_watching.get())) return false;
    m_watching->Start();
    return true;
}

int TrayShell::Run()
{
    Discaro::User::LoopScope scope("message loop");
    MSG message{};
    int code = 0;
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        // GetMessageW returns 0 for the quit message, whose wParam is the exit code, and a
        // negative value on an error, which ends the loop with code 0.
        if (got == 0) {
            code = static_cast<int>(message.wParam);
            break;
        }
        if (got < 0) break;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    ShutDown();
    return code;
}

// Runs once, from Run or from the destructor, whichever comes first. The detector is released
// before the watching it refers to, and the watching before the icon manager it was given.
// Afterwards m_watching is null, which the other methods check for.
void TrayShell::ShutDown()
{
    if (m_shutDown) return;
    m_shutDown = true;
    if (m_watching) m_watching->Stop();
    // The entry survives unless the user unticked the box in the end dialog or a terminate request
    // came in.
    if (!m_keepEntry && m_startup) m_startup->Unregister();
    m_detector.reset();
    m_watching.reset();
    m_iconManager.reset();
}

HWND TrayShell::OpenDialog(UINT id) const
{
    switch (id) {
    case kDialogAbout: return m_about;
    case kDialogMain: return m_main;
    case kDialogEnd: return m_end;
    default: return nullptr;
    }
}

// Worked out afresh for each menu. With only the about box open, open and about are greyed but end
// is still offered; with the end dialog up all three are greyed. A refusal notice alone greys open
// and end.
std::vector<UINT> TrayShell::GreyedCommands() const
{
    const bool anyDialog = m_about || m_main || m_end;
    std::vector<UINT> greyed;
    if (anyDialog || m_refusalShown) greyed.push_back(kCmdOpen);
    if (m_end || m_refusalShown) greyed.push_back(kCmdEnd);
    if (anyDialog) greyed.push_back(kCmdAbout);
    return greyed;
}

void TrayShell::Notice(HMODULE resources, HWND owner, const std::u16string& text)
{
    // The request may live on the stack because the box is modal: ShowDialog returns only after it
    // has closed.
    NoticeRequest request{text, LoadText(resources, kStrCaption)};
    ShowDialog(resources, kDialogNotice, owner, NoticeProc, reinterpret_cast<LPARAM>(&request));
}

// True when nothing is being watched or the watching is not busy; otherwise tells the user and
// returns false. The notice runs its own message loop, so another end command can arrive while it
// is up; m_refusalShown makes that one fail silently instead of stacking a second box.
bool TrayShell::EndingAllowed(HWND asking)
{
    if (!m_watching || !m_watching->IsBusy()) return true;
    if (!m_refusalShown) {
        m_refusalShown = true;
        Notice(m_setup.resources, asking, LoadText(m_setup.resources, kStrBusyRefusal));
        m_refusalShown = false;
    }
    return false;
}

INT_PTR TrayShell::RunDialog(UINT id, HWND owner)
{
    return ShowDialog(m_setup.resources, id, owner, &TrayShell::DialogProc, static_cast<LPARAM>(id));
}

INT_PTR TrayShell::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    TrayShell* shell = g_shell;
    if (!shell) return FALSE;
    if (message == WM_INITDIALOG) {
        const auto id = static_cast<UINT>(lParam);
        // Keeps the id with the dialog, as lParam carries it only now. Messages that arrive before
        // this read 0, which matches none of the dialogs.
        SetWindowLongPtrW(dialog, DWLP_USER, static_cast<LONG_PTR>(id));
        if (id == kDialogAbout) {
            shell->m_about = dialog;
            const std::u16string name = LoadText(shell->m_setup.resources, kStrCaption) + u" " + U16(kProgramVersion);
            SetDlgItemTextW(dialog, kCtlAboutName, name.c_str());
            SetDlgItemTextW(dialog, kCtlAboutCopyright, U16(kProgramCopyright).c_str());
        } else if (id == kDialogMain) {
            shell->m_main = dialog;
        } else if (id == kDialogEnd) {
            shell->m_end = dialog;
            CheckDlgButton(dialog, kCtlKeepEntry, BST_CHECKED);
        }
        CentreOnDesktop(dialog);
        return TRUE;
    }
    const auto id = static_cast<UINT>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (message == WM_DESTROY) {
        // Each handle is set in WM_INITDIALOG and cleared here, so a non-null handle means an open
        // dialog. OpenDialog, the menu and Command rely on that.
        if (shell->m_about == dialog) shell->m_about = nullptr;
        if (shell->m_main == dialog) shell->m_main = nullptr;
        if (shell->m_end == dialog) shell->m_end = nullptr;
        return FALSE;
    }
    if (message != WM_COMMAND) return FALSE;
    const int command = LOWORD(wParam);
    if (command == IDOK || command == IDCANCEL) {
        // Unticking the box counts only together with OK; cancelling leaves m_keepEntry as it was.
        if (id == kDialogEnd && command == IDOK && IsDlgButtonChecked(dialog, kCtlKeepEntry) != BST_CHECKED)
            shell->m_keepEntry = false;
        EndDialog(dialog, command);
        return TRUE;
    }
    if (id == kDialogMain && command == kCtlEndButton) {
        if (shell->m_end || !shell->EndingAllowed(dialog)) return TRUE;
        const INT_PTR answer = shell->RunDialog(kDialogEnd, dialog);
        // Asked again because the watching may have become busy while the end dialog was open. The
        // close is posted, not sent, so this handler can first end the main dialog, which closes
        // whatever the answer was.
        if (answer == IDOK && shell->EndingAllowed(dialog)) PostMessageW(shell->m_window, WM_CLOSE, 0, 0);
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

LRESULT TrayShell::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // While CreateWindowExW is still running m_window is null, so the creation messages take the
    // default path.
    if (g_shell && g_shell->m_window == window) return g_shell->Handle(message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

void TrayShell::Command(UINT command)
{
    switch (command) {
    case kCmdOpen:
        if (m_refusalShown) return;
        // Picks the topmost dialog: the end dialog can lie over the main one and must be answered
        // first. An open about box is also brought forward instead of opening the main dialog.
        if (HWND open = m_end ? m_end : m_main ? m_main : m_about) {
            SetForegroundWindow(open);
            return;
        }
        RunDialog(kDialogMain, m_window);
        return;
    case kCmdEnd:
        if (m_end) {
            SetForegroundWindow(m_end);
        } else if (m_main) {
            // Acts as a press of the main dialog's own end button, so the end dialog is owned by
            // the main one and both close together.
            PostMessageW(m_main, WM_COMMAND, kCtlEndButton, 0);
        } else if (EndingAllowed(m_window)) {
            if (RunDialog(kDialogEnd, m_window) == IDOK && EndingAllowed(m_window))
                PostMessageW(m_window, WM_CLOSE, 0, 0);
        }
        return;
    case kCmdAbout:
        if (m_about)
            SetForegroundWindow(m_about);
        else
            RunDialog(kDialogAbout, m_window);
        return;
    default: return;
    }
}

void TrayShell::ShowPopupMenu()
{
    HMENU menu = LoadMenuW(m_setup.resources, MAKEINTRESOURCEW(kMenuPopup));
    if (!menu) return;
    HMENU popup = GetSubMenu(menu, 0);
    if (popup) {
        // The menu is loaded anew for each click, so only greying is needed and nothing has to be
        // enabled again.
        for (UINT command : GreyedCommands()) EnableMenuItem(popup, command, MF_BYCOMMAND | MF_GRAYED);
        // Without the foreground a popup menu of a notification icon does not close when the user
        // clicks elsewhere.
        SetForegroundWindow(m_window);
        // At the click: the pointer's position is known only over the
        // program's own windows, and the icon is the desktop's.
        POINT at{};
        if (!m_setup.icon || !m_setup.icon->TakeClickPoint(&at)) GetCursorPos(&at);
        // Called without TPM_RETURNCMD, so the choice comes back to the hidden window as
        // WM_COMMAND.
        TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_BOTTOMALIGN, at.x, at.y, 0, m_window, nullptr);
    }
    // Also frees the popup, which is a part of the loaded menu.
    DestroyMenu(menu);
}

LRESULT TrayShell::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case kMsgTrayCallback:
        if (wParam != kTrayIconId) return 0;
        // A left click takes the same path as the request of a second program start.
        if (lParam == WM_LBUTTONDOWN) return Handle(kMsgBringForward, 0, 0);
        if (lParam == WM_RBUTTONDOWN) ShowPopupMenu();
        return 0;
    case kMsgBringForward:
        SetForegroundWindow(m_window);
        // Posted, because the command may run a modal dialog and this call would not return until
        // it closed.
        PostMessageW(m_window, WM_COMMAND, kCmdOpen, 0);
        return 0;
    case kMsgTerminate:
        // ShutDown will remove the autostart entry. This end asks no question and does not pass
        // through EndingAllowed, so it also works while the watching is busy.
        m_keepEntry = false;
        PostMessageW(m_window, WM_CLOSE, 0, 0);
        return 0;
    case kMsgDisplayLost:
        // From the outermost loop, after a box or the menu up.
        if (Discaro::User::AtOutermostLoop(m_window, kMsgDisplayLost)) PostMessageW(m_window, WM_CLOSE, 0, 0);
        return 0;
    case kMsgSessionChange:
        // Null before Create has built the watching and after ShutDown has released it.
        if (!m_watching) return 0;
        if (wParam == kConsoleConnect) m_watching->Start();
        if (wParam == kConsoleDisconnect) m_watching->Stop();
        return 0;
    case WM_COMMAND: Command(LOWORD(wParam)); return 0;
    // WM_CLOSE ends here too: the default handling destroys the window, which leads to WM_DESTROY
    // above.
    default: return DefWindowProcW(m_window, message, wParam, lParam);
    }
}

} // namespace Qdpatsvr
