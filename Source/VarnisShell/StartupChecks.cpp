/*
 * Shows a splash picture at start-up and registers an object that declines AutoPlay. The splash is
 * a single self-deleting window tracked by g_splash: Show creates it, and its timer, a key or a
 * mouse press ends it through Hide. The AutoPlay part puts a reference-counted object into an
 * in-process table, and the wrapper keeps the cookie needed to take it out again.
 */
#include "VarnisShell/StartupChecks.h"

#include <mutex>
#include <vector>

#include "Com/Object.h"

namespace Varnis {

// ---- Splash -----------------------------------------------------------------------

namespace {

CSplashWnd* g_splash = nullptr;
int g_splashEnabled = 0;
constexpr UINT_PTR kSplashTimer = 1;
UINT g_splashBitmap = 102;

} // namespace

BEGIN_MESSAGE_MAP(CSplashWnd, CWnd)
ON_WM_CREATE()
ON_WM_PAINT()
ON_WM_TIMER()
END_MESSAGE_MAP()

void CSplashWnd::SetEnabled(int enabled)
{
    g_splashEnabled = enabled;
}
void CSplashWnd::SetBitmapId(UINT id)
{
    g_splashBitmap = id;
}
CSplashWnd* CSplashWnd::Current()
{
    return g_splash;
}

void CSplashWnd::Show(CWnd* parent)
{
    // The splash is off until SetEnabled is called with a nonzero value, and a second call while
    // one is up does nothing.
    if (!g_splashEnabled || g_splash) return;
    auto* splash = new CSplashWnd;
    HBITMAP bitmap =
        LoadBitmapW(reinterpret_cast<HINSTANCE>(AfxGetResourceHandle()), MAKEINTRESOURCEW(g_splashBitmap));
    BITMAP size{};
    // A missing or unreadable bitmap only means no splash; start-up goes on.
    if (!bitmap || !GetObjectW(bitmap, sizeof size, &size)) {
        if (bitmap) DeleteObject(bitmap);
        delete splash;
        return;
    }
    // From here m_bitmap owns the handle, so the bitmap is deleted together with the splash.
    splash->m_bitmap.Attach(bitmap);
    g_splash = splash;
    const LPCWSTR className = AfxRegisterWndClass(0, nullptr, nullptr);
    if (!splash->CreateEx(0, className, nullptr, WS_POPUP | WS_VISIBLE, 0, 0, size.bmWidth, size.bmHeight,
                          parent ? parent->m_hWnd : nullptr, nullptr)) {
        // PostNcDestroy has not run for a window never made.
        g_splash = nullptr;
        delete splash;
        return;
    }
    splash->UpdateWindow();
}

CSplashWnd::~CSplashWnd()
{
    if (g_splash == this) g_splash = nullptr;
}

void CSplashWnd::PostNcDestroy()
{
    // The window object was made with new and is deleted here, after its last message. The
    // destructor then clears g_splash.
    delete this;
}

int CSplashWnd::OnCreate(CREATESTRUCTW* cs)
{
    if (Default() == -1) return -1;
    // Show creates the window at 0, 0 and it is centred here: a 640 x 400 picture on a 1920 x 1080
    // screen goes to x 640, y 340.
    const int x = (GetSystemMetrics(SM_CXSCREEN) - cs->cx) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - cs->cy) / 2;
    SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The splash closes by itself after 750 ms.
    SetTimer(kSplashTimer, 750);
    return 0;
}

void CSplashWnd::OnPaint()
{
    CPaintDC dc(this);
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    // The previous bitmap is selected back at the end, because GDI cannot delete a bitmap that is
    // still selected into a device context.
    HGDIOBJ old = ::SelectObject(memory.m_hDC, m_bitmap.m_hObject);
    BITMAP size{};
    GetObjectW(m_bitmap.m_hObject, sizeof size, &size);
    ::BitBlt(dc.m_hDC, 0, 0, size.bmWidth, size.bmHeight, memory.m_hDC, 0, 0, SRCCOPY);
    ::SelectObject(memory.m_hDC, old);
}

void CSplashWnd::OnTimer(UINT_PTR)
{
    // Hide deletes this object, so nothing here may touch a member after it.
    Hide();
}

BOOL CSplashWnd::FilterMessage(const MSG* message)
{
    if (!g_splash) return FALSE;
    // The target window is not looked at, so a press anywhere in the program counts. Paint and
    // timer messages pass through, which the splash needs to draw and to close.
    switch (message->message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN: Hide(); return TRUE;
    default: return FALSE;
    }
}

void CSplashWnd::Hide()
{
    if (!g_splash) return;
    // Destroying the window also deletes the object and sets g_splash to null, so the pointer must
    // not be used below.
    g_splash->DestroyWindow();
    if (CWnd* main = AfxGetMainWnd()) main->UpdateWindow();
}

// ---- AutoPlay ----------------------------------------------------------------------

HRESULT CQueryCancelAutoPlay::QueryInterface(REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IQueryCancelAutoPlay) {
        *out = static_cast<IQueryCancelAutoPlay*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG CQueryCancelAutoPlay::AddRef()
{
    return static_cast<ULONG>(++m_references);
}

ULONG CQueryCancelAutoPlay::Release()
{
    // The new count is kept in a local because the object may be gone by the time it is returned.
    const long left = --m_references;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

HRESULT CQueryCancelAutoPlay::AllowAutoPlay(LPCWSTR, DWORD, LPCWSTR, DWORD)
{
    return S_FALSE;
}

namespace {

struct Registration {
    IID moniker;
    IUnknown* object;
};

// Guards both g_table and g_nextCookie.
std::mutex g_tableLock;
std::map<DWORD, Registration> g_table;
DWORD g_nextCookie = 1;

} // namespace

DWORD RunningObjectTable::Register(const IID& moniker, IUnknown* object)
{
    // A null object gets cookie 0, the value the wrapper reads as "nothing registered".
    if (!object) return 0;
    object->AddRef();
    std::lock_guard<std::mutex> hold(g_tableLock);
    const DWORD cookie = g_nextCookie++;
    g_table[cookie] = Registration{moniker, object};
    return cookie;
}

HRESULT RunningObjectTable::Revoke(DWORD cookie)
{
    // The table's reference goes once the lock is left.
    Discaro::Com::Ptr<IUnknown> object;
    {
        std::lock_guard<std::mutex> hold(g_tableLock);
        auto it = g_table.find(cookie);
        if (it == g_table.end()) return E_INVALIDARG;
        // The release waits until the lock is left, because dropping the last reference runs a
        // destructor, and a call from there into the table would deadlock on this mutex.
        object = Discaro::Com::Ptr<IUnknown>(it->second.object);
        g_table.erase(it);
    }
    return S_OK;
}

IUnknown* RunningObjectTable::Find(const IID& moniker)
{
    std::lock_guard<std::mutex> hold(g_tableLock);
    // The map is ordered by cookie, so of two objects under one moniker, with cookies 1 and 2, the
    // first is returned until it is revoked.
    for (auto& [cookie, registration] : g_table)
        if (registration.moniker == moniker) {
            // The reference is taken under the lock; otherwise a Revoke on another thread could
            // drop the last one before the caller has its own. The caller must release it.
            registration.object->AddRef();
            return registration.object;
        }
    return nullptr;
}

int RunningObjectTable::Count()
{
    std::lock_guard<std::mutex> hold(g_tableLock);
    return static_cast<int>(g_table.size());
}

CQueryCancelAutoPlayWrapper::~CQueryCancelAutoPlayWrapper()
{
    Revoke();
}

HRESULT CQueryCancelAutoPlayWrapper::Register()
{
    const Discaro::Com::Ptr<CQueryCancelAutoPlay> object(new (std::nothrow) CQueryCancelAutoPlay);
    if (!object) return E_FAIL;
    Discaro::Com::Ptr<IUnknown> unknown;
    if (FAILED(object->QueryInterface(IID_IUnknown, unknown.OutVoid()))) return E_FAIL;
    // The table keeps the object alive.
    m_cookie = RunningObjectTable::Register(CLSID_AutoPlayMoniker, unknown.Get());
    return S_OK;
}

HRESULT CQueryCancelAutoPlayWrapper::Revoke()
{
    if (m_cookie != 0) {
        RunningObjectTable::Revoke(m_cookie);
        // Clearing the cookie lets the destructor run after an explicit Revoke without revoking
        // twice.
        m_cookie = 0;
    }
    return S_OK;
}

} // namespace Varnis
