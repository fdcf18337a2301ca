/*
 * Takes the editing program from start to end. InitInstance runs its steps in a fixed order:
 * resources, the single-instance guard and the display checks come before the hub, and the hub
 * before the document and frame. A failed step up to the frame ends the start, while the later
 * ones only warn. ExitInstance gives back what was taken, and the free Shell functions reach the
 * application object through g_app.
 */
#include "VarnisApp.h"

#include <atomic>
#include <filesystem>

#include "User/UserBackend.h"
#include "VarnisShell/AppHelpers.h"
#include "VideoPreviewCheck.h"
#include "Base/Utf8.h"
#include "Authorly/ILAuthorly.h"
#include "Hubward/ILHubward.h"
#include "Ipc/SingleInstance.h"
#include "MainFrm.h"
#include "Resource/Resource.h"
#include "ShellBoxes.h"
#include "ShellIds.h"
#include "Utility/LFolder.h"
#include "Utility/LUnique.h"
#include "VarnisKit/LProjectAdministrationChecker.h"
#include "WidgetKit/RegisteredMessages.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/KitHost.h"
#include "WidgetKit/KitResourceIds.h"
#include "WidgetKit/TImageFactory.h"
#include "Workara/ILWorkara.h"

namespace Varnis {

using namespace ShellIds;

namespace {

const char16_t kGeneralKey[] = u"Tervane\\Discaro\\1.3\\General";

// The first application object built, or null when there is none, so readers test it before use.
std::atomic<CVarnisApp*> g_app{nullptr};
// The frame a later start raises; set once the frame exists.
std::atomic<HWND> g_raiseTarget{nullptr};

DWORD LoadGeneralDword(const char16_t* name, DWORD fallback)
{
    DWORD value = fallback;
    // A missing value yields the fallback, whatever the failed read left in the variable.
    return LoadRegistryDword(LString(kGeneralKey), LString(name), value) ? value : fallback;
}

void SaveGeneralDword(const char16_t* name, DWORD value)
{
    SaveRegistryDword(LString(kGeneralKey), LString(name), value);
}

// What the widget kit asks of the program.
class ShellKitHost final : public KitHost {
public:
    // Layout 0 stands in while no application object exists.
    int GetLayoutMode() const override { return ShellApp() ? ShellApp()->GetLayoutMode() : 0; }
    const LStringArray& GetStillExtensionList() const override { return Varnis::GetStillExtensionList(); }
};

ShellKitHost g_kitHost;

} // namespace

CVarnisApp* ShellApp()
{
    return g_app.load();
}

// The caller chooses in `outside` what it gets when no application object exists.
int ShellLayoutMode(int outside)
{
    CVarnisApp* app = ShellApp();
    return app ? app->GetLayoutMode() : outside;
}

ILHubward* ShellHubward()
{
    CVarnisApp* app = ShellApp();
    return app ? app->GetHubward() : nullptr;
}

// Does nothing without an application object. The switch is read in PreTranslateMessage, for the
// step view's accelerators only.
void SetShellAcceleratorsEnabled(int enabled)
{
    if (CVarnisApp* app = ShellApp()) app->SetAcceleratorsEnabled(enabled);
}

// ---- Document and initial view ----------------------------------------------------

IMPLEMENT_DYNCREATE(CVarnisDoc, CDocument)
IMPLEMENT_DYNCREATE(CVarnisView, CFormView)

BEGIN_MESSAGE_MAP(CVarnisView, CFormView)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CVarnisView::CVarnisView() : CFormView(kInitialViewTemplate)
{ }

BOOL CVarnisView::OnEraseBkgnd(CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    CBrush background;
    background.CreateSolidBrush(RGB(128, 130, 135));
    dc->FillRect(&client, &background);
    // TRUE tells Windows the background is done, so it is not erased again.
    return TRUE;
}

void CVarnisView::OnInitialUpdate()
{
    CFormView::OnInitialUpdate();
    // The parent need not be a frame, hence the checked cast.
    if (auto* frame = dynamic_cast<CFrameWnd*>(GetParent())) frame->RecalcLayout();
}

// ---- About box --------------------------------------------------------------------

CAboutDlg::CAboutDlg() : VarnisDialog(kAboutTemplate, nullptr)
{ }

CString CAboutDlg::VersionText()
{
    LString version;
    if (!LoadRegistryString(LString(u"Tervane\\Discaro\\1.3"), LString(u"Version"), version))
        return CString(u"1.0.00.00000");
    return CString(version.str());
}

BOOL CAboutDlg::OnInitDialog()
{
    VarnisDialog::OnInitDialog();
    if (HWND ok = ::GetDlgItem(m_hWnd, IDOK)) {
        m_ok.SubclassWindow(ok);
        CRect client;
        GetClientRect(&client);
        // Places the button 4 pixels from the right edge and 3 from the bottom. In a client area
        // of 300 by 200 its corner lands at 235, 164.
        m_ok.MoveWindow(client.right - 4 - 61, client.bottom - 3 - 33, 61, 33);
    }
    CWnd* versionLine = GetDlgItem(kAboutVersionText);
    if (!versionLine) return FALSE;
    CString format;
    // The control's own text is the format string, so the template must hold exactly one string
    // placeholder there. It is read before being overwritten with the result.
    versionLine->GetWindowText(format);
    CString text;
    text.Format(format.GetString(), VersionText().GetString());
    versionLine->SetWindowText(text.GetString());
    return TRUE;
}

// ---- Application ------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CVarnisApp, CWinApp)
ON_COMMAND(57664, ShowAboutBox)
END_MESSAGE_MAP()

void CVarnisApp::ShowAboutBox()
{
    CAboutDlg about;
    about.DoModal();
}

CVarnisApp::CVarnisApp() : CWinApp(u"dcaro-e")
{
    CVarnisApp* expected = nullptr;
    // Succeeds only while g_app is null, so a second object does not displace the first.
    g_app.compare_exchange_strong(expected, this);
    // Only stored here; the hub is made when InitInstance calls it.
    m_hubFactory = [] { return CreateHubward(nullptr); };
}

CVarnisApp::~CVarnisApp()
{
    CVarnisApp* expected = this;
    // Clears the pointer only if this object is the registered one.
    g_app.compare_exchange_strong(expected, nullptr);
    g_raiseTarget = nullptr;
}

// Before the frame has a window only the number is kept, which is how InitInstance sets the
// layout. Afterwards a changed mode is passed on to the frame at once.
void CVarnisApp::SetLayoutMode(int mode)
{
    if (mode == m_layoutMode) return;
    m_layoutMode = mode;
    if (auto* frame = dynamic_cast<CMainFrame*>(m_pMainWnd); frame && frame->m_hWnd) frame->ChangeLayout(mode);
}

// Gives true only to the start that gets the lock. Another start raises the running program, and
// the published DiscaroState then decides whether a message is shown as well.
bool CVarnisApp::GuardSingleInstance()
{
    m_instance = std::make_unique<Discaro::Ipc::SingleInstance>(m_instanceName);
    switch (m_instance->Acquire()) {
    case Discaro::Ipc::SingleInstance::kFirst:
        ListenForLaterStarts(*m_instance, g_raiseTarget, kRaiseFrameMessage);
        return true;
    case Discaro::Ipc::SingleInstance::kRunning:
        // Whoever holds the lock is asked to the front first, whatever it is.
        RaiseRunningInstance();
        break;
    default:
        // The guard's files cannot be made: as a mutex the user may not open.
        Shell::Warning(nullptr, kInstanceAccessDenied);
        return false;
    }
    // A missing value counts as 0. In that case a message appears only if the checker reports a
    // window.
    switch (LoadGeneralDword(u"DiscaroState", 0)) {
    case 1: Shell::Warning(GetForegroundWindow(), kAutomaticModeRuns); break;
    case 2: // another editing program, raised above: nothing to say
        break;
    case 0:
        if (LProjectAdministrationChecker::GetHwndValue() != 0) Shell::Warning(GetForegroundWindow(), kCleanUpToolRuns);
        break;
    default: break;
    }
    return false;
}

bool CVarnisApp::RaiseRunningInstance()
{
    return AskRunningInstanceToRaise(m_instanceName);
}

// Each FALSE here ends the start. A screen 600 pixels high or less gets layout 1 whatever the
// command line says; from 601 on, the command line decides.
BOOL CVarnisApp::InitInstance()
{
    // 2. The resource module; without it there is no text to say so with.
    m_resources = LoadLibraryExW(m_resourceModuleName.c_str(), nullptr, 0);
    if (!m_resources) return FALSE;
    // Must come before the first message box or template, since their resources are looked up in
    // this module.
    AfxSetResourceHandle(reinterpret_cast<HINSTANCE>(m_resources));
    RegisterGuiMessages();
    InstallKitResourceIds(EditingKitResourceIds());
    // The display going away ends the program as closing its frame would.
    EndWhenDisplayGoes(g_raiseTarget, kDisplayLostMessage);
    // The host is a static object, so the pointer stays valid after this method returns.
    InstallKitHost(&g_kitHost);

    // 3. One running editing program; a later start raises the first.
    if (!GuardSingleInstance()) return FALSE;

    // 4, 5. The display and the playback path.
    if (!CheckDisplayCapability()) {
        Shell::Error(nullptr, kDisplayRefused);
        return FALSE;
    }
    if (!CheckVideoPreview()) {
        Shell::Error(nullptr, kVideoPlaybackRefused);
        return FALSE;
    }

    // 6, 7. Command line and splash.
    CVarnisCommandLineInfo commandLine;
    commandLine.ParseCommandLine(m_arguments);
    // The command line has to be parsed by now, because it can switch the splash off.
    CSplashWnd::SetEnabled(commandLine.m_showSplash ? 1 : 0);
    CSplashWnd::Show(nullptr);

    // 8, 9. Layout and the project named on the command line.
    if (GetSystemMetrics(SM_CYSCREEN) <= 600)
        SetLayoutMode(1);
    else
        SetLayoutMode(commandLine.IsCompactRequested() ? 1 : 0);
    m_projectFile = commandLine.GetProjectFile();

    // 10, 11.
    ApplyFirstBootSettings();
    LoadOptionalApis();

    // 12. Every screen relies on the hub and on the packages this build
    // makes; without them the program cannot work.
    m_hub = m_hubFactory ? m_hubFactory() : nullptr;
    // A hub lacking one of these three parts is refused just like no hub at all.
    if (!m_hub || !m_hub->GetAuthorly() || !m_hub->GetWorkara() || !m_hub->GetThemeManager()) {
        Shell::Error(nullptr, kPackagesMissing);
        return FALSE;
    }

    // 13, 14. Sockets need no start-up here; visual styles have no switch.
    CallSetThemeAppProperties(6);

    // 15, 16. Document, frame and initial view.
    m_template = std::make_unique<CSingleDocTemplate>(kFrameResource, RUNTIME_CLASS(CVarnisDoc),
                                                      RUNTIME_CLASS(CMainFrame), RUNTIME_CLASS(CVarnisView));
    // FALSE keeps the new frame hidden until ShowWindow below. The null path asks for an empty
    // document; the project from the command line is only held in m_projectFile.
    if (!m_template->OpenDocumentFile(nullptr, FALSE) || !m_pMainWnd) return FALSE;
    // Stored before the display is asked about: a loss before this line is caught by the check, a
    // later one by the handler.
    g_raiseTarget = m_pMainWnd->m_hWnd;
    // Gone while the start ran: the handler had no frame to tell.
    if (Discaro::User::DisplayGone()) m_pMainWnd->PostMessage(kDisplayLostMessage, 0, 0);

    // 17-19.
    if (!commandLine.GetCapsulePath().IsEmpty()) m_capsulePath = commandLine.GetCapsulePath();
    // Posted, so the frame is shown and painted first; the message waits until the queue is next
    // pumped.
    m_pMainWnd->PostMessage(WM_VARNIS_START_VIEW, 0, 0);
    m_pMainWnd->ShowWindow(SW_SHOW);
    m_pMainWnd->UpdateWindow();

    // 20-22. Warnings that do not stop the start.
    if (IsRemoteSession()) Shell::Warning(nullptr, kRemoteSession);
    CString replaced;
    if (EnsureWorkFolder(replaced) && !replaced.IsEmpty())
        Shell::WarningWithText(nullptr, kWorkFolderReplaced,
                               Shell::FormatShellString(kWorkFolderReplaced, replaced.Str()));
    if (EnsureCaptureFolder(replaced) && !replaced.IsEmpty())
        Shell::WarningWithText(nullptr, kCaptureFolderReplaced,
                               Shell::FormatShellString(kCaptureFolderReplaced, replaced.Str()));

    // 23. The other programs of the suite now see the editing program run.
    SaveGeneralDword(u"DiscaroState", 2);
    // Tells ExitInstance that the published state is this program's to clear.
    m_statePublished = true;

    // 24-26.
    CheckFreeSpace();
    // The result is kept so that ExitInstance can restore the setting.
    m_screenSaverWasActive = SwitchOffScreenSaver();
    m_autoPlay.Register();
    return TRUE;
}

// Compares the free space of both folders with the capacities kept in the registry, and only
// warns. The wanted values must be in the unit GetFreeDiskSpace returns; the messages show them
// divided by 1024, so 20480 reads as 20.
void CVarnisApp::CheckFreeSpace()
{
    LUnique* unique = LUnique::GetInstance();
    const LFolder capture = unique->GetCaptureFolder();
    const LFolder work = unique->GetWorkFolder();
    // A missing capacity reads as 0, and no free space is below that, so there is no warning.
    const DWORD captureWanted = LoadGeneralDword(u"CaptureCapacity", 0);
    const DWORD workWanted = LoadGeneralDword(u"WorkCapacity", 0);
    std::uint64_t captureFree = 0, workFree = 0;
    try {
        captureFree = capture.GetFreeDiskSpace();
        workFree = work.GetFreeDiskSpace();
    } catch (const std::exception&) {
        // If either folder cannot be measured, neither is judged.
        return;
    }
    // On separate volumes each folder is judged alone, so two warnings can follow.
    if (!SameVolume(capture.GetPath(), work.GetPath())) {
        if (captureFree < captureWanted)
            Shell::WarningWithText(nullptr, kFreeSpaceCapture,
                                   Shell::FormatShellString(kFreeSpaceCapture, captureWanted >> 10));
        if (workFree < workWanted)
            Shell::WarningWithText(nullptr, kFreeSpaceWork, Shell::FormatShellString(kFreeSpaceWork, workWanted >> 10));
        return;
    }
    // On a shared volume the needs add up. With 20480 and 10240 wanted, 25000 free would do for
    // either but is below 30720, so the warning names 30.
    const DWORD both = captureWanted + workWanted;
    if (captureFree < both)
        Shell::WarningWithText(nullptr, kFreeSpaceOneDrive, Shell::FormatShellString(kFreeSpaceOneDrive, both >> 10));
}

// The hub and the template go before the caches and the resource module.
int CVarnisApp::ExitInstance()
{
    m_autoPlay.Revoke();
    RestoreScreenSaver(m_screenSaverWasActive);
    g_raiseTarget = nullptr;
    if (m_hub) {
        m_hub->Release();
        m_hub = nullptr;
    }
    m_template.reset();
    ReleaseCachesAndResources(m_resources);
    // A start that gave up early must not clear the state of the program already running. The
    // clearing also comes before m_instance is reset: were the lock freed first, a new start could
    // publish its 2 and lose it to this 0.
    if (m_statePublished) {
        SaveGeneralDword(u"DiscaroState", 0);
        m_statePublished = false;
    }
    CloseHtmlHelp();
    m_instance.reset();
    Sleep(1000);
    return CWinApp::ExitInstance();
}

// TRUE means the message is used up. The splash is asked first, then the current step view's
// accelerators, then the framework.
BOOL CVarnisApp::PreTranslateMessage(MSG* message)
{
    if (CSplashWnd::FilterMessage(message)) return TRUE;
    auto* frame = dynamic_cast<CMainFrame*>(m_pMainWnd);
    if (frame && m_acceleratorsEnabled) {
        // There may be no current step view; the message then goes on to the framework, as it does
        // while accelerators are off.
        if (AbstractView* view = frame->GetCurrentStepView();
            view && ::TranslateAcceleratorW(view->m_hWnd, view->GetAccelerator(), message))
            return TRUE;
    }
    return CWinApp::PreTranslateMessage(message);
}

} // namespace Varnis
