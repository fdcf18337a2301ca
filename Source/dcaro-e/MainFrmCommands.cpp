// What reaches the frame besides the steps and the project: the pop-up
// menu, help and about, closing, the end of the session and power events
// (with the signals that stand for them here), the outside movie editor,
// and the recorder capsule named on the command line.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "User/UserBackend.h"
#include "VarnisShell/AppHelpers.h"
#include "Utility/LString.h"
#include "WidgetKit/VarnisMessageBox.h"
#include "MainFrm.h"
#include "Resource/ResourceRecords.h"
#include "SettingsPages.h"
#include "ShellBoxes.h"
#include "ShellIds.h"
#include "VarnisApp.h"
#include "WidgetKit/RegisteredMessages.h"

extern char** environ;

namespace Varnis {

using namespace ShellIds;

UINT WM_VARNIS_SEND_VIDEO_CAPSULE = RegisterWindowMessageW(u"WM_VARNIS_SEND_VIDEO_CAPSULE");

namespace {

constexpr UINT_PTR kEditorTimer = 65;
constexpr UINT_PTR kCapsuleStartTimer = 195;
constexpr UINT_PTR kCapsuleSendTimer = 260;
constexpr UINT kSignalMessage = WM_APP + 72;

// The write end of the frame's signal pipe; the handler only writes the
// signal's number there.
std::atomic<int> g_signalWrite{-1};
// What the three signals did before the frame took them, given back after.
struct sigaction g_previous[3];
constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

void OnSignalArrived(int number)
{
    const int saved = errno;
    const int fd = g_signalWrite.load();
    if (fd >= 0) {
        const char byte = static_cast<char>(number);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

// A copy the receiver of the message owns and frees with delete[].
char16_t* CopyText(const char16_t* text)
{
    const std::size_t length = std::char_traits<char16_t>::length(text);
    auto* copy = new char16_t[length + 1];
    std::memcpy(copy, text, (length + 1) * sizeof(char16_t));
    return copy;
}

HMENU BuildMenu(const std::vector<Discaro::Resource::MenuItemTemplate>& items)
{
    using Kind = Discaro::Resource::MenuItemTemplate::Kind;
    HMENU menu = CreatePopupMenu();
    for (const auto& item : items) {
        switch (item.kind) {
        case Kind::Separator: AppendMenuW(menu, MF_SEPARATOR, 0, nullptr); break;
        case Kind::Popup:
            AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(BuildMenu(item.children)), item.text.c_str());
            break;
        case Kind::Item:
            // The editor's commands are never offered in the menu.
            if (item.id == kMenuLaunchEditor || item.id == kMenuEditorCommand) break;
            AppendMenuW(menu, MF_STRING, item.id, item.text.c_str());
            break;
        }
    }
    return menu;
}

} // namespace

// ---- Pop-up menu, help, about ------------------------------------------------

HMENU CMainFrame::MakePopupMenu()
{
    Discaro::Resource::MenuTemplate layout;
    if (!LoadMenuTemplate(reinterpret_cast<HMODULE>(AfxGetResourceHandle()), MAKEINTRESOURCEA(kPopupMenu), layout))
        return nullptr;
    return BuildMenu(layout.items);
}

void CMainFrame::OnShowMenu()
{
    HMENU menu = MakePopupMenu();
    if (!menu) return;
    CRect button;
    m_bar.GetMenuButton().GetWindowRect(&button);
    if (HMENU popup = GetSubMenu(menu, 0)) TrackPopupMenu(popup, TPM_LEFTALIGN, button.left, button.bottom, 0, m_hWnd, nullptr);
    DestroyMenu(menu);
}

void CMainFrame::OnSettings()
{
    if (ShellApp()) ShellApp()->SetAcceleratorsEnabled(0);
    const INT_PTR result = RunSettingsSheet(m_facade, this);
    if (result == IDOK && m_currentView && m_currentView->m_hWnd)
        ::PostMessageW(m_currentView->m_hWnd, WM_VARNIS_CHANGE_SETTINGS, 0, 0);
    if (ShellApp()) ShellApp()->SetAcceleratorsEnabled(1);
}

LRESULT CMainFrame::OnHelpMessage(WPARAM, LPARAM)
{
    OnHelp();
    return 0;
}

void CMainFrame::OnAbout()
{
    if (ShellApp()) ShellApp()->ShowAboutBox();
}

// ---- Closing, the session, power ----------------------------------------------

void CMainFrame::OnClose()
{
    AbstractView* capture = m_views[kStepCapture];
    const StepViewEntry* entry = StepViewTable::Find(kCaptureView);
    if (capture && entry && entry->isCaptureRunning && entry->isCaptureRunning(*capture)) {
        Shell::Warning(m_hWnd, kCaptureRunsAtClose);
        return;
    }
    if (QuerySaveModified() == IDCANCEL) return;
    DestroyWindow();
}

void CMainFrame::OnExit()
{
    OnClose();
}

LRESULT CMainFrame::OnQueryEndSession(WPARAM, LPARAM)
{
    // The session may end only after the user chose; this program refuses
    // every end, after offering to save.
    QuerySaveModified();
    return FALSE;
}

LRESULT CMainFrame::OnDisplayLost(WPARAM, LPARAM)
{
    // Ended from the outermost loop, after the boxes and dialogs up.
    if (!Discaro::User::AtOutermostLoop(m_hWnd, kDisplayLostMessage)) return 0;
    // The close box's road without its questions: nobody can see them.
    KeepProjectUnasked();
    DestroyWindow();
    return 0;
}

LRESULT CMainFrame::OnPowerBroadcast(WPARAM event, LPARAM)
{
    return AnswerPowerBroadcast(event);
}

void CMainFrame::ListenForSignals()
{
    if (m_signalPipe[0] >= 0 || ::pipe2(m_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_signalWrite.store(m_signalPipe[1]);
    struct sigaction action{};
    action.sa_handler = OnSignalArrived;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &action, &g_previous[i]);
    WatchDescriptor(m_signalPipe[0], POLLIN, m_hWnd, kSignalMessage);
}

void CMainFrame::StopListeningForSignals()
{
    if (m_signalPipe[0] < 0) return;
    for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
    g_signalWrite.store(-1);
    WatchDescriptor(m_signalPipe[0], 0, m_hWnd, kSignalMessage);
    ::close(m_signalPipe[0]);
    ::close(m_signalPipe[1]);
    m_signalPipe[0] = m_signalPipe[1] = -1;
}

LRESULT CMainFrame::OnSignal(WPARAM, LPARAM)
{
    char numbers[16];
    ssize_t count = 0;
    bool close = false;
    bool endSession = false;
    while ((count = ::read(m_signalPipe[0], numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            if (numbers[i] == SIGINT)
                close = true;
            else
                endSession = true;
        }
    }
    WatchDescriptor(m_signalPipe[0], POLLIN, m_hWnd, kSignalMessage);
    if (endSession) SendMessage(WM_QUERYENDSESSION, 0, 0);
    if (close) PostMessage(WM_CLOSE, 0, 0);
    return 0;
}

// ---- The outside movie editor ------------------------------------------------------

bool CMainFrame::FindMovieEditor(std::u16string& folder)
{
    LString version;
    if (!LoadRegistryString(LString(u"Tervane\\Reelbrisk"), LString(u"CURRENTVERSION"), version)) return false;
    // A plain comparison of the texts, as the editor's installer wrote them.
    if (version.str() < std::u16string(u"3.3")) return false;
    LString path;
    if (!LoadRegistryString(LString((u"Tervane\\Reelbrisk\\" + version.str()).c_str()), LString(u"InstallPath"), path) ||
        path.IsEmpty())
        return false;
    folder = path.str();
    return true;
}

void CMainFrame::OnUpdateLaunchMovieEditor(CCmdUI* ui)
{
    std::u16string folder;
    ui->Enable(m_step == kStepMovieEdit && FindMovieEditor(folder));
}

void CMainFrame::OnUpdateMovieEditorCommand(CCmdUI* ui)
{
    std::u16string folder;
    ui->Enable((m_step == kStepCapture || m_step == kStepMovieEdit) && FindMovieEditor(folder));
}

void CMainFrame::OnLaunchMovieEditor()
{
    std::u16string folder;
    if (!FindMovieEditor(folder)) return;
    // The program itself, never a shell: a folder with spaces stays one
    // argument and cannot name another program.
    if (!folder.empty() && folder.back() != u'/' && folder.back() != u'\\') folder += u'/';
    const std::string program = Utf16ToUtf8(folder + u"Reelbrk.exe");
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) pid = 0;
    m_editor = pid;
    SetTimer(kEditorTimer, 100);
}

// ---- The command-line capsule ------------------------------------------------------

void CMainFrame::StartCommandLineCapsule()
{
    if (!ShellApp() || ShellApp()->GetCapsulePath().IsEmpty()) return;
    SendMessage(WM_VARNIS_VIDEO_CAPTURING_VIEW, 0, 0);
    if (IsAnimationEnabled())
        SetTimer(kCapsuleSendTimer, 500);
    else
        SendCommandLineCapsule();
}

void CMainFrame::SendCommandLineCapsule()
{
    if (!ShellApp()) return;
    ::PostMessageW(m_hWnd, WM_VARNIS_SEND_VIDEO_CAPSULE, 1,
                   reinterpret_cast<LPARAM>(CopyText(ShellApp()->GetCapsulePath().str().c_str())));
}

LRESULT CMainFrame::OnSendCapsule(WPARAM owned, LPARAM lParam)
{
    const auto* path = reinterpret_cast<const char16_t*>(lParam);
    LRESULT forwarded = 0;
    if (path) {
        AbstractView* target = nullptr;
        if (m_step == kStepCapture && m_views[kStepCapture]) {
            const StepViewEntry* entry = StepViewTable::Find(kCaptureView);
            const bool running = entry && entry->isCaptureRunning && entry->isCaptureRunning(*m_views[kStepCapture]);
            if (!running) target = m_views[kStepCapture];
        } else if (m_step == kStepMovieEdit) {
            target = m_views[kStepMovieEdit];
        }
        if (target && target->m_hWnd) {
            ::PostMessageW(target->m_hWnd, WM_VARNIS_SEND_VIDEO_CAPSULE, 0, reinterpret_cast<LPARAM>(CopyText(path)));
            forwarded = 1;
        }
    }
    if (owned) delete[] path;
    return forwarded;
}

// ---- Timers ------------------------------------------------------------------------------

void CMainFrame::OnTimer(UINT_PTR id)
{
    if (OnTransitionTimer(id)) return;
    switch (id) {
    case kEditorTimer:
        if (m_editor > 0) {
            int status = 0;
            if (::waitpid(m_editor, &status, WNOHANG) == 0) return;
        }
        m_editor = 0;
        KillTimer(kEditorTimer);
        return;
    // Each acts once: a tick of a timer already killed does nothing.
    case kCapsuleStartTimer:
        if (m_switching || !KillTimer(kCapsuleStartTimer)) return;
        StartCommandLineCapsule();
        return;
    case kCapsuleSendTimer:
        if (m_switching || !KillTimer(kCapsuleSendTimer)) return;
        SendCommandLineCapsule();
        return;
    default: Default();
    }
}

void CMainFrame::EndCommands()
{
    StopListeningForSignals();
    if (m_transitionRunning) EndTransition();
    // The editor runs on by itself; only its end is no longer awaited.
    m_editor = 0;
}

} // namespace Varnis
