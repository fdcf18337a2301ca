/*
 * Starts, guards and ends the automatic program. InitInstance opens the camcorder link, makes sure
 * no other GUI program runs and the display fits, builds the hub on the link, and then creates the
 * document, frame and view; ExitInstance undoes this. The order matters: the resource module must
 * be there before any message text, and the layout before the frame. Other code reaches the
 * application through g_app, while the threads of control that must find the window go through
 * g_raiseTarget.
 */
#include "QuickoraApp.h"

#include <atomic>

#include "Brevant/ILQuickoraAndConversionManager.h"
#include "Com/Object.h"
#include "Hubward/ILHubward.h"
#include "Ipc/SingleInstance.h"
#include "Liaisor/ILLiaisor.h"
#include "MainFrm.h"
#include "QuickoraBoxes.h"
#include "QuickoraFacade.h"
#include "QuickoraIds.h"
#include "QuickoraMessages.h"
#include "QuickoraView.h"
#include "Utility/LUnique.h"
#include "VarnisAPI.h"
#include "VarnisKit/LProjectAdministrationChecker.h"
#include "User/UserBackend.h"
#include "VarnisShell/AppHelpers.h"
#include "WidgetKit/KitHost.h"
#include "WidgetKit/KitResourceIds.h"
#include "WidgetKit/RegisteredMessages.h"

namespace Varnis {

using namespace QuickoraIds;

namespace {

const char16_t kGeneralKey[] = u"Tervane\\Discaro\\1.3\\General";
constexpr int kLinkTimeoutMs = 2000;

// Null before the application is constructed and after it is destroyed; the accessors below then
// answer with mode 0, a null hub or false.
std::atomic<CVarnisQuickoraApp*> g_app{nullptr};
// The frame a later start raises; set once the frame exists.
std::atomic<HWND> g_raiseTarget{nullptr};

DWORD LoadGeneralDword(const char16_t* name)
{
    // The zero is what the caller gets if the load leaves the value unwritten, so a state never
    // saved reads like a program that has ended.
    DWORD value = 0;
    VarnisAPI::LoadRegistryDword(LString(kGeneralKey), LString(name), value);
    return value;
}

class QuickoraKitHost final : public KitHost {
public:
    int GetLayoutMode() const override { return QuickoraApp() ? QuickoraApp()->GetLayoutMode() : 0; }
    const LStringArray& GetStillExtensionList() const override { return Varnis::GetStillExtensionList(); }
};

QuickoraKitHost g_kitHost;


// The camcorder waits for an answer before the user is asked anything.
void ReplyFirst(ILLiaisor& link)
{
    link.SendReply(0, kLinkTimeoutMs);
}

void EndLink(ILLiaisor& link)
{
    link.SendEnd(kLinkTimeoutMs);
}

CWnd* ForegroundOwner()
{
    HWND foreground = GetForegroundWindow();
    return foreground ? CWnd::FromHandle(foreground) : nullptr;
}

} // namespace

CVarnisQuickoraApp* QuickoraApp()
{
    return g_app.load();
}

int QuickoraLayoutMode()
{
    CVarnisQuickoraApp* app = QuickoraApp();
    return app ? app->GetLayoutMode() : 0;
}

ILHubward* QuickoraHubward()
{
    CVarnisQuickoraApp* app = QuickoraApp();
    return app ? app->GetHubward() : nullptr;
}

bool QuickoraNoCheck()
{
    CVarnisQuickoraApp* app = QuickoraApp();
    return app && app->IsNoCheck();
}

// ---- Document and about box ----------------------------------------------------------

IMPLEMENT_DYNCREATE(CVarnisQuickoraDoc, CDocument)

CQuickoraAboutDlg::CQuickoraAboutDlg() : VarnisDialog(kAboutTemplate, nullptr)
{ }

BOOL CQuickoraAboutDlg::OnInitDialog()
{
    VarnisDialog::OnInitDialog();
    if (HWND ok = ::GetDlgItem(m_hWnd, IDOK)) {
        m_ok.SubclassWindow(ok);
        CRect client;
        GetClientRect(&client);
        // Places the button by its right and bottom margins of 4 and 3: in a client area of 300 x
        // 200 its corner lands at 235, 164.
        m_ok.MoveWindow(client.right - 4 - 61, client.bottom - 3 - 33, 61, 33);
    }
    CWnd* versionLine = GetDlgItem(kAboutVersionText);
    if (!versionLine) return FALSE;
    LString version;
    if (!VarnisAPI::LoadRegistryString(LString(u"Tervane\\Discaro\\1.3"), LString(u"Version"), version))
        version = LString(u"1.0.00.00000");
    CString format;
    // The control's own template text is the format, so it must hold exactly one string
    // placeholder for the version.
    versionLine->GetWindowText(format);
    CString text;
    text.Format(format.GetString(), version.str().c_str());
    versionLine->SetWindowText(text.GetString());
    return TRUE;
}

// ---- Application ------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CVarnisQuickoraApp, CWinApp)
ON_COMMAND(57664, ShowAboutBox)
END_MESSAGE_MAP()

CVarnisQuickoraApp::CVarnisQuickoraApp() : CWinApp(u"dcaro-a")
{
    // The first object to be constructed becomes the application; a further one leaves the pointer
    // alone. The destructor uses the same exchange so that it clears the pointer just when it
    // holds this object.
    CVarnisQuickoraApp* expected = nullptr;
    g_app.compare_exchange_strong(expected, this);
    // InitInstance calls these factories later, and treats an empty one like one that returned
    // null.
    m_communicatorFactory = [] { return CreateLiaisor(); };
    m_hubFactory = [](ILLiaisor* link) { return CreateHubward(link); };
}

CVarnisQuickoraApp::~CVarnisQuickoraApp()
{
    CVarnisQuickoraApp* expected = this;
    g_app.compare_exchange_strong(expected, nullptr);
    g_raiseTarget = nullptr;
}

void CVarnisQuickoraApp::ShowAboutBox()
{
    CQuickoraAboutDlg about;
    about.DoModal();
}

void CVarnisQuickoraApp::SetLayoutMode(int mode)
{
    if (mode != m_layoutMode) m_layoutMode = mode;
}

// Returns true if this start may go on, and then keeps m_instance so that the lock lasts until
// ExitInstance. On a refusal it tells the user where there is something to tell and drops the
// object; ending the link is left to the caller.
bool CVarnisQuickoraApp::GuardSingleInstance(ILLiaisor& link)
{
    m_instance = std::make_unique<Discaro::Ipc::SingleInstance>(m_instanceName);
    switch (m_instance->Acquire()) {
    case Discaro::Ipc::SingleInstance::kFirst:
        // The listener gets the atomic itself, not its value, because no frame exists yet;
        // InitInstance stores the window in it later.
        ListenForLaterStarts(*m_instance, g_raiseTarget, kRaiseQuickoraFrame);
        return true;
    case Discaro::Ipc::SingleInstance::kRunning: {
        // Whoever holds the lock is asked to the front first.
        AskRunningInstanceToRaise(m_instanceName);
        // The saved state tells who holds the lock: InitInstance writes 1 once the start is
        // complete, and ExitInstance writes 0. State 0 without a clean-up window therefore also
        // covers a program still starting, and this start then ends without a message.
        switch (LoadGeneralDword(u"DiscaroState")) {
        case 0:
            if (LProjectAdministrationChecker::GetHwndValue() != 0) {
                ReplyFirst(link);
                Quickora::Warning(kCleanUpToolRuns, ForegroundOwner());
            }
            break;
        case 2:
            ReplyFirst(link);
            Quickora::Warning(kEditingProgramRuns, ForegroundOwner());
            break;
        default: // this program: its window was raised
            break;
        }
        break;
    }
    default:
        // The guard's files cannot be made: as a lock the user may not open.
        ReplyFirst(link);
        Quickora::Warning(kInstanceAccessDenied);
        break;
    }
    m_instance.reset();
    return false;
}

bool CVarnisQuickoraApp::HubIsUsable() const
{
    try {
        // The facade is built just to see whether its constructor throws; the object itself is not
        // used.
        QuickoraFacade probe(m_hub);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

BOOL CVarnisQuickoraApp::InitInstance()
{
    // 1. The resource module; without it there is no text to say so with.
    m_resources = LoadLibraryExW(m_resourceModuleName.c_str(), nullptr, 0);
    if (!m_resources) return FALSE;
    AfxSetResourceHandle(reinterpret_cast<HINSTANCE>(m_resources));
    RegisterGuiMessages();
    RegisterQuickoraMessages();
    // The display going away ends the program as closing its frame would.
    EndWhenDisplayGoes(g_raiseTarget, kDisplayLostMessage);
    InstallKitProgram("automatic");
    InstallKitHost(&g_kitHost);

    // 2. Command line; collaboration mode before the link is made.
    CVarnisCommandLineInfo commandLine;
    commandLine.ParseCommandLine(m_arguments);
    if (commandLine.IsCollaborationRequested()) LUnique::GetInstance()->SetCamcorderCollaborationMode(true);

    // 3. The camcorder link, opened before anything can refuse the start.
    Discaro::Com::Ptr<ILLiaisor> link(m_communicatorFactory ? m_communicatorFactory() : nullptr);
    // A negative result is a failed open. From here on, each refusal up to the hub check must call
    // EndLink before it returns, so that the camcorder side learns that the program is ending.
    if (!link || link->Open() < 0) return FALSE;

    // 4, 5. One GUI program at a time, and a display it fits.
    if (!GuardSingleInstance(*link.Get())) {
        EndLink(*link.Get());
        return FALSE;
    }
    if (!VarnisAPI::CheckDisplayCapability()) {
        ReplyFirst(*link.Get());
        Quickora::Error(kDisplayRefused);
        EndLink(*link.Get());
        return FALSE;
    }

    // 6-8. Splash, layout, test mode.
    CSplashWnd::SetBitmapId(kSplashBitmap);
    CSplashWnd::SetEnabled(commandLine.m_showSplash ? 1 : 0);
    CSplashWnd::Show(m_pMainWnd);
    // A screen 600 lines high or less gets the compact layout whatever the command line asks,
    // since the normal frame needs 638 lines plus the caption. At 768 lines the command line
    // decides.
    if (GetSystemMetrics(SM_CYSCREEN) > 600)
        SetLayoutMode(commandLine.IsCompactRequested() ? 1 : 0);
    else
        SetLayoutMode(1);
    m_noCheck = commandLine.IsNoCheck();

    // 9, 10.
    VarnisAPI::FirstBootSetup();
    VarnisAPI::LoadOptionalApis();
    m_hub = m_hubFactory ? m_hubFactory(link.Get()) : nullptr;
    // A hub, once made, owns the link.
    ILLiaisor& linked = *(m_hub ? link.Detach() : link.Get());
    // The screen cannot work without the hub's managers: the camcorder is
    // answered and told the program ends, and so is the user.
    if (!m_hub || !HubIsUsable()) {
        ReplyFirst(linked);
        EndLink(linked);
        Quickora::Error(kPackagesMissing);
        // The hub owns the link, so it is released after the last use of linked. Without a hub,
        // the smart pointer still holds the link and lets it go on return.
        if (m_hub) {
            m_hub->Release();
            m_hub = nullptr;
        }
        return FALSE;
    }

    // 11, 12. Sockets need no start-up here.
    VarnisAPI::CallSetThemeAppProperties(6);

    // 13, 14. Document, frame and the screen.
    m_template = std::make_unique<CSingleDocTemplate>(kFrameResource, RUNTIME_CLASS(CVarnisQuickoraDoc),
                                                      RUNTIME_CLASS(CMainFrame), RUNTIME_CLASS(CVarnisQuickoraView));
    // The frame is created hidden and shown further down. An exception while the document, frame
    // or view is built counts as a failed start, as does a missing main window.
    try {
        if (!m_template->OpenDocumentFile(nullptr, FALSE) || !m_pMainWnd) return FALSE;
    } catch (const std::exception&) {
        return FALSE;
    }
    // The target is stored before DisplayGone is asked. The other way round, a display lost
    // between the two steps would find no window and go unnoticed.
    g_raiseTarget = m_pMainWnd->m_hWnd;
    // Gone while the start ran: the handler had no frame to tell.
    if (Discaro::User::DisplayGone()) m_pMainWnd->PostMessage(kDisplayLostMessage, 0, 0);
    m_pMainWnd->ShowWindow(SW_SHOW);
    m_pMainWnd->UpdateWindow();

    // 15. Missing folders are replaced by the temporary folder.
    CString replaced;
    if (VarnisAPI::EnsureWorkFolder(replaced) && !replaced.IsEmpty()) {
        // The camcorder is answered before the box waits for the user, as with ReplyFirst, but
        // through the hub's manager now that the hub owns the link.
        m_hub->GetQuickoraAndConversionManager()->GetQuickoraManager()->ReplyToCamcorder();
        CString text;
        text.Format(Quickora::LoadQuickoraString(kWorkFolderReplaced).GetString(), replaced.GetString());
        Quickora::WarningText(kWorkFolderReplaced, text);
    }
    if (VarnisAPI::EnsureCaptureFolder(replaced) && !replaced.IsEmpty()) {
        m_hub->GetQuickoraAndConversionManager()->GetQuickoraManager()->ReplyToCamcorder();
        CString text;
        text.Format(Quickora::LoadQuickoraString(kCaptureFolderReplaced).GetString(), replaced.GetString());
        Quickora::WarningText(kCaptureFolderReplaced, text);
    }

    // 16-18.
    VarnisAPI::SaveRegistryDword(LString(kGeneralKey), LString(u"DiscaroState"), 1);
    // Marks the saved state as this program's own. A start that was refused never sets it, so its
    // ExitInstance cannot overwrite the state of the program that is running.
    m_stateWritten = true;
    m_screenSaverWasActive = SwitchOffScreenSaver();
    m_autoPlay.Register();
    return TRUE;
}

// MFC also calls this after InitInstance has returned FALSE, hence the checks on the hub and on
// m_stateWritten.
int CVarnisQuickoraApp::ExitInstance()
{
    m_autoPlay.Revoke();
    RestoreScreenSaver(m_screenSaverWasActive);
    // Cleared before the teardown below, so that a later start or a lost display no longer
    // addresses a frame that is gone.
    g_raiseTarget = nullptr;
    if (m_hub) {
        m_hub->Release();
        m_hub = nullptr;
    }
    m_template.reset();
    ReleaseCachesAndResources(m_resources);
    if (m_stateWritten) {
        VarnisAPI::SaveRegistryDword(LString(kGeneralKey), LString(u"DiscaroState"), 0);
        m_stateWritten = false;
    }
    VarnisAPI::UninitializeHelp();
    // The lock goes after the state has been set back to 0. Released earlier, it would let a new
    // start write its 1, which this program would then overwrite.
    m_instance.reset();
    return CWinApp::ExitInstance();
}

BOOL CVarnisQuickoraApp::PreTranslateMessage(MSG* message)
{
    // The splash sees each message first and can swallow it. The frame's accelerators come next
    // and need both a frame and a loaded table, so messages that arrive before the frame exists
    // fall through to the base.
    if (CSplashWnd::FilterMessage(message)) return TRUE;
    auto* frame = dynamic_cast<CMainFrame*>(m_pMainWnd);
    if (frame && frame->GetAccelerator() &&
        ::TranslateAcceleratorW(frame->m_hWnd, frame->GetAccelerator(), message))
        return TRUE;
    return CWinApp::PreTranslateMessage(message);
}

} // namespace Varnis
