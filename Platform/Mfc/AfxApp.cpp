// The application object, the thread's message pump and resource handles.
#include "Resource/Resource.h"

#include <atomic>

#include "MediaGraph/NotifyWindow.h"
#include "Mfc/AfxGdi.h"
#include "User/UserBackend.h"

namespace {

// The first CWinApp constructed claims this slot and later ones leave it alone, so AfxGetApp keeps
// giving the same object until that one is destroyed.
std::atomic<CWinApp*> theApp{nullptr};
std::atomic<HINSTANCE> resourceHandle{nullptr};

// Hands out a reference to the calling thread's own slot, so callers both read it and assign
// through it. Another thread's slot can't be reached from here.
CWinThread*& CurrentThread()
{
    thread_local CWinThread* thread = nullptr;
    return thread;
}

// A media graph's SetNotifyWindow posts through this layer's windows.
const bool mediaPosterInstalled = (SetMediaGraphWindowPoster(&PostMessageW), true);

// The frame's control bars update their commands in idle time.
constexpr UINT kIdleUpdateCmdUI = 0x0363;

} // namespace

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)
IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

CWinThread::CWinThread() : m_nThreadID(GetCurrentThreadId())
{
    // Only the first object built on a thread registers itself here; Run replaces the entry while
    // its loop is active.
    if (!CurrentThread()) CurrentThread() = this;
}

CWinThread::~CWinThread()
{
    if (CurrentThread() == this) CurrentThread() = nullptr;
}

int CWinThread::ExitInstance()
{
    return m_nExitCode;
}

BOOL CWinThread::PreTranslateMessage(MSG* message)
{
    CWnd* main = GetMainWnd();
    return CWnd::WalkPreTranslateTree(main ? main->m_hWnd : nullptr, message);
}

BOOL CWinThread::IsIdleMessage(MSG* message)
{
    // Repeated mouse moves and the paint and caret-timer messages do not
    // restart the idle work: they come on their own while nothing happens.
    static thread_local POINT lastMove{-1, -1};
    // Zero matches neither mouse message, so the first move on each thread counts as new whatever
    // its position.
    static thread_local UINT lastMoveMessage = 0;
    // Two WM_MOUSEMOVE messages at (10, 10) give TRUE, then FALSE. A WM_NCMOUSEMOVE at that point
    // gives TRUE again, because the message kind is compared too.
    if (message->message == WM_MOUSEMOVE || message->message == WM_NCMOUSEMOVE) {
        const bool same = message->message == lastMoveMessage && message->pt.x == lastMove.x &&
                          message->pt.y == lastMove.y;
        lastMove = message->pt;
        lastMoveMessage = message->message;
        return !same;
    }
    return message->message != WM_PAINT && message->message != 0x0118;
}

BOOL CWinThread::PumpMessage()
{
    // GetMessageW returns zero on WM_QUIT, whose wParam is the exit code. It is stored here for
    // ExitInstance to return.
    if (!GetMessageW(&m_msgCur, nullptr, 0, 0)) {
        m_nExitCode = static_cast<int>(m_msgCur.wParam);
        return FALSE;
    }
    // A nonzero result means the message was already consumed, so dispatching it as well would
    // handle it twice.
    if (!PreTranslateMessage(&m_msgCur)) {
        TranslateMessage(&m_msgCur);
        DispatchMessageW(&m_msgCur);
    }
    return TRUE;
}

int CWinThread::Run()
{
    Discaro::User::LoopScope scope("message loop");
    // Kept so that a Run nested inside another one gives the slot back when it ends.
    CWinThread* const outer = CurrentThread();
    CurrentThread() = this;
    bool idle = true;
    LONG idleCount = 0;
    MSG peek;
    for (;;) {
        // PM_NOREMOVE leaves the message queued for PumpMessage. Idle passes count 0, 1 and so on
        // until OnIdle returns FALSE or a message arrives; the base OnIdle takes two passes.
        while (idle && !PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE))
            if (!OnIdle(idleCount++)) idle = false;
        // Once idle work is done and the queue is empty, PumpMessage blocks in GetMessageW, so the
        // loop doesn't spin.
        do {
            if (!PumpMessage()) {
                CurrentThread() = outer;
                return ExitInstance();
            }
            if (IsIdleMessage(&m_msgCur)) {
                idle = true;
                idleCount = 0;
            }
        } while (PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE));
    }
}

BOOL CWinThread::OnIdle(LONG count)
{
    // Pass 0 refreshes command states and returns TRUE to ask for another pass, in which the
    // temporary wrappers are dropped.
    if (count <= 0) {
        if (CWnd* main = GetMainWnd(); main && main->m_hWnd && main->IsWindowVisible()) {
            main->SendMessage(kIdleUpdateCmdUI, TRUE, 0);
            main->SendMessageToDescendants(kIdleUpdateCmdUI, TRUE, 0, TRUE);
        }
        return TRUE;
    }
    // Temporary wrapper pointers must not be kept across idle time, since they are deleted here.
    CWnd::DeleteTempMap();
    CDC::DeleteTempMap();
    return FALSE;
}

CWinApp::CWinApp(LPCWSTR appName) : m_pszAppName(appName)
{
    CWinApp* expected = nullptr;
    theApp.compare_exchange_strong(expected, this);
    m_hInstance = reinterpret_cast<HINSTANCE>(GetModuleHandleA(nullptr));
}

CWinApp::~CWinApp()
{
    // Clears the slot only if this object holds it, so destroying a second application object
    // leaves the first registered.
    CWinApp* expected = this;
    theApp.compare_exchange_strong(expected, nullptr);
}

BOOL CWinApp::OnIdle(LONG count)
{
    return CWinThread::OnIdle(count);
}

BOOL CWinApp::OnCmdMsg(UINT id, UINT code, void* extra, AFX_CMDHANDLERINFO* handlerInfo)
{
    return CCmdTarget::OnCmdMsg(id, code, extra, handlerInfo);
}

CWinApp* AfxGetApp()
{
    return theApp.load();
}

CWinThread* AfxGetThread()
{
    CWinThread* thread = CurrentThread();
    // A thread without its own CWinThread falls back to the application object, and so
    // AfxGetMainWnd asks that object for the window.
    return thread ? thread : AfxGetApp();
}

CWnd* AfxGetMainWnd()
{
    CWinThread* thread = AfxGetThread();
    return thread ? thread->GetMainWnd() : nullptr;
}

HINSTANCE AfxGetInstanceHandle()
{
    CWinApp* app = AfxGetApp();
    return app && app->m_hInstance ? app->m_hInstance : reinterpret_cast<HINSTANCE>(GetModuleHandleA(nullptr));
}

HINSTANCE AfxGetResourceHandle()
{
    HINSTANCE resources = resourceHandle.load();
    return resources ? resources : AfxGetInstanceHandle();
}

void AfxSetResourceHandle(HINSTANCE resources)
{
    resourceHandle.store(resources);
}

HINSTANCE AfxFindResourceHandle(const char* name, const char* type)
{
    // The resource handle first, then the program's own module.
    HINSTANCE resources = AfxGetResourceHandle();
    if (FindResourceA(resources, name, type)) return resources;
    HINSTANCE program = AfxGetInstanceHandle();
    // When neither module has the resource, the resource handle is still returned, so a non-null
    // result doesn't prove that the resource exists.
    return FindResourceA(program, name, type) ? program : resources;
}
