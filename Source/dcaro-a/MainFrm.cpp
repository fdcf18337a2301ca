/*
 * Runs the main window of the automatic program, from its fixed, centred size to the end of the
 * message loop. GetFrameSize is the one source of the size: PreCreateWindow creates the window
 * with it and OnGetMinMaxInfo holds the window to it. The layout mode comes from the application
 * object, so it must be set before the frame is created. Private messages let a later start raise
 * the window and let a lost display close it.
 */
#include "MainFrm.h"

#include "QuickoraServices.h"
#include "QuickoraBoxes.h"
#include "QuickoraIds.h"
#include "VarnisAPI.h"
#include "User/UserBackend.h"
#include "VarnisShell/AppHelpers.h"
#include "WidgetKit/BitmapFactory.h"

#ifndef WM_QUERYENDSESSION
#define WM_QUERYENDSESSION 0x0011
#endif
#ifndef WM_POWERBROADCAST
#define WM_POWERBROADCAST 0x0218
#endif

namespace Varnis {

using namespace QuickoraIds;

namespace {

// Caption, system menu and minimise box: no sizing border, no maximise box,
// no document title.
constexpr DWORD kFrameStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr UINT kHelpCommand = 57670;

int LayoutMode()
{
    return QuickoraLayoutMode();
}

} // namespace

IMPLEMENT_DYNCREATE(CMainFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_GETMINMAXINFO()
AFX_WM(WM_NCPAINT, AFX_THIS(t)->OnNcPaint(); return 0;)
ON_MESSAGE(WM_CAPTION_PAINT, OnPaintCaption)
ON_MESSAGE(WM_QUERYENDSESSION, OnQueryEndSession)
ON_MESSAGE(WM_POWERBROADCAST, OnPowerBroadcast)
ON_MESSAGE(kRaiseQuickoraFrame, OnRaise)
ON_MESSAGE(kDisplayLostMessage, OnDisplayLost)
ON_COMMAND(kHelpCommand, OnHelp)
END_MESSAGE_MAP()

CMainFrame::CMainFrame()
{
    m_storageGuard.Start();
}

CMainFrame::~CMainFrame() = default;

const char16_t* CMainFrame::WindowClassName()
{
    return kSharedFrameClass;
}

// Any mode other than 1 counts as the normal layout. With a caption height of 23, mode 0 gives
// 1024 x 661 and mode 1 gives 800 x 542. Keeping the first result means a caption height changed
// later cannot make the limits disagree with the window already created.
CSize CMainFrame::GetFrameSize(int layoutMode)
{
    // Each layout's size is fixed at its first use.
    static CSize sizes[2];
    static bool known[2] = {false, false};
    const int index = layoutMode == 1 ? 1 : 0;
    if (!known[index]) {
        const int caption = GetSystemMetrics(SM_CYCAPTION);
        sizes[index] = index == 1 ? CSize(800, caption + 519) : CSize(1024, caption + 638);
        known[index] = true;
    }
    return sizes[index];
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCTW& cs)
{
    // The base fills in the structure first, so the shared class, the style and the size set
    // afterwards are the ones that stand. A failure of either call cancels the creation.
    if (!CFrameWnd::PreCreateWindow(cs) || !UseSharedFrameClass(cs, kFrameResource)) return FALSE;
    cs.style = kFrameStyle | WS_CLIPCHILDREN;
    const CSize size = GetFrameSize(LayoutMode());
    cs.cx = size.cx;
    cs.cy = size.cy;
    return TRUE;
}

int CMainFrame::OnCreate(CREATESTRUCTW* cs)
{
    // Returning -1 from WM_CREATE makes Windows destroy the window and the creation fail.
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    // No menu: the template's frame resource has none.
    m_captionPainter.Install(this, WM_CAPTION_PAINT);
    // The application's PreTranslateMessage fetches this handle for each message and skips the
    // translation while it is null.
    m_accelerator =
        LoadAcceleratorsW(reinterpret_cast<HINSTANCE>(AfxGetResourceHandle()), MAKEINTRESOURCEW(kFrameResource));
    CString title;
    title.LoadString(kApplicationTitle);
    SetWindowText(title.GetString());
    CRect window;
    GetWindowRect(&window);
    // Centres by the window's real width and height: a 1024 wide frame on a 1920 wide screen
    // starts at x = 448.
    const int x = (GetSystemMetrics(SM_CXSCREEN) - window.Width()) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - window.Height()) / 2;
    SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
}

void CMainFrame::OnDestroy()
{
    Default();
    CWinThread* thread = AfxGetThread();
    // Just the thread's main window may end the program. The pointer is cleared first so that
    // nothing reaches the destroyed frame through it while the loop winds down.
    if (thread && thread->m_pMainWnd == this) {
        thread->m_pMainWnd = nullptr;
        PostQuitMessage(0);
    }
}

void CMainFrame::OnGetMinMaxInfo(MINMAXINFO* info)
{
    const CSize size = GetFrameSize(LayoutMode());
    info->ptMaxSize = POINT{size.cx, size.cy};
    // Equal smallest and largest tracking sizes leave nothing to resize. Windows can send this
    // message before WM_CREATE, so nothing here may rely on what OnCreate sets up.
    info->ptMinTrackSize = info->ptMaxSize;
    info->ptMaxTrackSize = info->ptMaxSize;
    info->ptMaxPosition =
        POINT{(GetSystemMetrics(SM_CXSCREEN) - size.cx) / 2, (GetSystemMetrics(SM_CYSCREEN) - size.cy) / 2};
}

void CMainFrame::OnNcPaint()
{
    PaintFlatFrameBorder(m_hWnd);
}

LRESULT CMainFrame::OnPaintCaption(WPARAM active, LPARAM lParam)
{
    return PaintFrameCaption(m_captionPainter, m_captionFont, active, lParam, kCaptionActive, kCaptionInactive,
                             [] { return Quickora::LoadQuickoraString(kApplicationTitle); });
}

LRESULT CMainFrame::OnQueryEndSession(WPARAM, LPARAM)
{
    // The default handling runs, but its answer is dropped: the zero returned below is what
    // refuses the end of the session.
    Default();
    return 0;
}

LRESULT CMainFrame::OnPowerBroadcast(WPARAM event, LPARAM)
{
    return AnswerPowerBroadcast(event);
}

LRESULT CMainFrame::OnRaise(WPARAM, LPARAM)
{
    // A minimised window has to be restored first, since bringing it to the top does not open it.
    if (IsIconic(m_hWnd)) ShowWindow(SW_RESTORE);
    BringWindowToTop(m_hWnd);
    SetForegroundWindow(m_hWnd);
    return 0;
}

LRESULT CMainFrame::OnDisplayLost(WPARAM, LPARAM)
{
    // From the outermost loop, after the boxes and dialogs up, as the
    // screen's Exit closes: the program ends as it does then.
    if (Discaro::User::AtOutermostLoop(m_hWnd, kDisplayLostMessage)) SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    return 0;
}

void CMainFrame::OnHelp()
{
    VarnisAPI::ShowHtmlHelp(AfxGetMainWnd() ? AfxGetMainWnd()->m_hWnd : nullptr, 0, 0);
}

} // namespace Varnis
