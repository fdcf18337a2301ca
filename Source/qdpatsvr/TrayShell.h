#pragma once
// The tray program's shell: the hidden window and its messages, the
// notification icon and its animation, the popup menu, the three dialogs,
// the autostart entry and the end rules. The program (main.cpp) adds the
// command line, the one-instance lock and the icon's back end.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "CamWatching.h"
#include "Resource/Resource.h"
#include "User/User.h"

namespace Qdpatsvr {

// Resource ids.
enum : UINT {
    kIconProgram = 128,
    kIconIdle = 131,
    kIconFrame0 = 135, // to 138
    kDialogAbout = 103,
    kDialogMain = 104,
    kDialogEnd = 132,
    kDialogNotice = 150, // the program's message box
    kMenuPopup = 133,
    kStrCaption = 1001,
    kStrTipIdle = 1002,
    kStrTipBusy = 1003,
    kStrBusyRefusal = 1004,
    kStrStartMenu = 1005,
    kCtlAboutName = 1006,
    kCtlAboutCopyright = 1007,
    kCtlKeepEntry = 1008,
    kCtlNoticeText = 1160,
    kCtlEndButton = 14,
    kCmdOpen = 32773,
    kCmdEnd = 32774,
    kCmdAbout = 32775,
};

// Messages of the hidden window.
enum : UINT {
    kMsgTrayCallback = 1125, // wParam the icon id, lParam the mouse message
    kTrayIconId = 1126,
    kMsgBringForward = 1127,
    kMsgTerminate = 1128, // end without keeping the autostart entry
    kMsgDisplayLost = 1129, // the display went away: end as a close does
    kMsgSessionChange = 0x02B1, // wParam 1 console connected, 2 disconnected
};
inline constexpr WPARAM kConsoleConnect = 1;
inline constexpr WPARAM kConsoleDisconnect = 2;

inline constexpr char16_t kWindowClass[] = u"Discaro Automatic Server-DDE11ADE-945D-4a45-B12A-5B38A427B49D";
inline constexpr char kProgramVersion[] = "1.3.0.0";
inline constexpr char kProgramCopyright[] = "Copyright (C) 2026 Tervane. All rights reserved.";

// A text of the resource module; the buffer grows by 128 units until the
// text fits with room to spare.
std::u16string LoadText(HMODULE resources, UINT id);

// The notification area's item as the desktop shows it: one icon and a tip.
// Add, modify and delete are the shell's; failures are the caller's to
// ignore.
class NotificationIcon {
public:
    virtual ~NotificationIcon() = default;
    virtual bool Add(UINT iconId, const std::u16string& tip) = 0;
    virtual bool Modify(UINT iconId, const std::u16string& tip) = 0;
    virtual bool Delete() = 0;
    // Where the desktop said the icon was clicked last (screen coordinates),
    // once; false when it did not say.
    virtual bool TakeClickPoint(POINT* at)
    {
        (void)at;
        return false;
    }
};

class TaskTrayIcon {
public:
    TaskTrayIcon(HMODULE resources, NotificationIcon* backEnd) : m_resources(resources), m_backEnd(backEnd) { }
    void SetIdle();
    void NextFrame();
    bool Add();
    bool Modify();
    bool Delete();
    UINT Icon() const;
    std::u16string Tip() const;

private:
    HMODULE m_resources;
    NotificationIcon* m_backEnd;
    mutable std::mutex m_mutex;
    UINT m_icon = kIconIdle;
    std::u16string m_tip;
};

// Shows the idle icon from construction to destruction and animates it while
// a camcorder is watched: a frame every 500 ms.
class TaskTrayIconManager : public TrayAnimation {
public:
    TaskTrayIconManager(HMODULE resources, NotificationIcon* backEnd, DWORD frameMs = 500);
    ~TaskTrayIconManager() override;
    void StartAnimation() override;
    void StopAnimation() override;
    TaskTrayIcon& Icon() { return m_icon; }

private:
    TaskTrayIcon m_icon;
    const DWORD m_frameMs;
    HANDLE m_stop = nullptr; // manual-reset
    std::mutex m_mutex;
    std::thread m_thread;
};

// The autostart entry "<caption>.desktop" in the user's autostart folder.
class StartupRegister {
public:
    StartupRegister(std::string programPath, const std::u16string& caption);
    // Writes the entry when no file is there.
    void Register();
    // Removes the entry only when it starts this program.
    void Unregister();
    const std::string& EntryPath() const { return m_entry; }

private:
    std::string m_program;
    std::string m_entry;
};

// The user's autostart folder ($XDG_CONFIG_HOME/autostart).
std::string AutostartFolder();

// Hears capture devices come and go: a window registered for the capture
// device interface class; an arrival (re)activates the watching, the
// removal of the watched camcorder deactivates it. The simulated camcorder
// bus of this process is announced to the windowing layer here too.
class DeviceChangeDetector {
public:
    explicit DeviceChangeDetector(CamWatchingManager& owner);
    ~DeviceChangeDetector();
    DeviceChangeDetector(const DeviceChangeDetector&) = delete;
    DeviceChangeDetector& operator=(const DeviceChangeDetector&) = delete;
    HWND Window() const { return m_window; }

private:
    static LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    CamWatchingManager& m_owner;
    HWND m_window = nullptr;
    void* m_registration = nullptr;
    int m_busListener = 0;
};

// The capture devices' interface class {65E8773D-8F56-11D0-A3B9-00A0C9223196}.
extern const BYTE kCaptureInterfaceClass[16];

class TrayShell {
public:
    struct Setup {
        HMODULE resources = nullptr;
        std::string programPath; // absolute
        NotificationIcon* icon = nullptr; // may be null: no icon
        TraySettings settings;
        DWORD pollMs = 1000;
    };

    explicit TrayShell(Setup setup);
    ~TrayShell();
    TrayShell(const TrayShell&) = delete;
    TrayShell& operator=(const TrayShell&) = delete;

    // Steps 6 to 9 of the start: the window, the icon, the watching, the
    // autostart entry. False when the window cannot be made.
    bool Create();
    // Runs the loop until the quit message, then shuts down in order;
    // returns the quit code.
    int Run();

    HWND Window() const { return m_window; }
    bool KeepEntry() const { return m_keepEntry; }
    CamWatchingManager* Watching() { return m_watching.get(); }
    DeviceChangeDetector* Detector() { return m_detector.get(); }
    TaskTrayIconManager* IconManager() { return m_iconManager.get(); }
    HWND OpenDialog(UINT id) const;
    // The commands the popup menu greys now.
    std::vector<UINT> GreyedCommands() const;
    // Shows a notice (text and the caption string) modally.
    static void Notice(HMODULE resources, HWND owner, const std::u16string& text);

private:
    static LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR RunDialog(UINT id, HWND owner);
    bool EndingAllowed(HWND asking);
    void Command(UINT command);
    void ShowPopupMenu();
    void ShutDown();

    Setup m_setup;
    HWND m_window = nullptr;
    std::unique_ptr<TaskTrayIconManager> m_iconManager;
    std::unique_ptr<CamWatchingManager> m_watching;
    std::unique_ptr<DeviceChangeDetector> m_detector;
    std::unique_ptr<StartupRegister> m_startup;
    bool m_keepEntry = true;
    bool m_refusalShown = false;
    HWND m_about = nullptr, m_main = nullptr, m_end = nullptr;
    bool m_shutDown = false;
};

} // namespace Qdpatsvr
