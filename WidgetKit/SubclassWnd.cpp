/*
 * Routes the messages of existing windows through chains of hook objects. The map holds the newest
 * hook of each window handle, and each hook links to the next older one. SubclassWindowProc
 * replaces the window's own procedure when the first hook arrives, records the current message and
 * calls the head of the chain, and the base WindowProc hands the message down until the saved
 * procedure gets it. Removing the last hook restores that procedure.
 */
#include "SubclassWnd.h"

IMPLEMENT_DYNAMIC(CSubclassWnd, CObject)

BOOL CSubclassWnd::HookWindow(CWnd* window)
{
    if (window) {
        CSubclassWndMap::Instance().AddHook(window->m_hWnd, this);
        m_pWndHooked = window;
        m_hWndHooked = window->m_hWnd;
    } else if (m_pWndHooked) {
        // Removal needs the handle and the saved procedure, so the fields are cleared after it.
        CSubclassWndMap::Instance().RemoveHook(this);
        m_pOldWndProc = nullptr;
        m_pWndHooked = nullptr;
        m_hWndHooked = nullptr;
    }
    return TRUE;
}

// Just the oldest hook calls the saved procedure; a hook with a successor passes the message on
// instead.
LRESULT CSubclassWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_pNext) return m_pNext->WindowProc(message, wParam, lParam);
    if (!m_pOldWndProc || !m_hWndHooked) return 0;
    return ::CallWindowProcW(m_pOldWndProc, m_hWndHooked, message, wParam, lParam);
}

LRESULT CSubclassWnd::Default()
{
    const MSG* current = AfxGetCurrentMessage();
    return CSubclassWnd::WindowProc(current->message, current->wParam, current->lParam);
}

BOOL CSubclassWnd::ScreenToWindowRect(RECT* rect)
{
    POINT topLeft{rect->left, rect->top}, bottomRight{rect->right, rect->bottom};
    // On failure the rectangle is left as it was.
    if (!CSubclassWnd::ScreenToWindowPoint(&topLeft)) return FALSE;
    CSubclassWnd::ScreenToWindowPoint(&bottomRight);
    *rect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    return TRUE;
}

BOOL CSubclassWnd::ScreenToWindowPoint(POINT* point)
{
    if (!m_hWndHooked || !::IsWindow(m_hWndHooked)) return FALSE;
    RECT window;
    ::GetWindowRect(m_hWndHooked, &window);
    // With the window's corner at (300, 200), the screen point (310, 230) becomes (10, 30).
    point->x -= window.left;
    point->y -= window.top;
    return TRUE;
}

CSubclassWndMap& CSubclassWndMap::Instance()
{
    static CSubclassWndMap map;
    return map;
}

CSubclassWnd* CSubclassWndMap::FindHook(HWND window) const
{
    void* head = nullptr;
    return Lookup(window, head) ? static_cast<CSubclassWnd*>(head) : nullptr;
}

// Hooking A and then B leaves B in the map with A as its next, and both hold the window's original
// procedure. Copying it lets whichever hook is removed last restore it, in any order of removal.
void CSubclassWndMap::AddHook(HWND window, CSubclassWnd* hook)
{
    CSubclassWnd* head = FindHook(window);
    hook->m_pNext = head;
    SetAt(window, hook);
    if (head) {
        hook->m_pOldWndProc = head->m_pOldWndProc;
    } else {
        hook->m_pOldWndProc = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassWindowProc)));
    }
}

void CSubclassWndMap::RemoveHook(CSubclassWnd* hook)
{
    if (!hook->m_hWndHooked) return;
    HWND window = hook->m_hWndHooked;
    CSubclassWnd* head = FindHook(window);
    if (!head) return;
    // A head with a successor just hands over its place in the map; without one the key goes and
    // the window gets its procedure back. A hook further down is unlinked from its newer
    // neighbour, and the window procedure stays.
    if (head == hook) {
        if (hook->m_pNext) {
            SetAt(window, hook->m_pNext);
        } else {
            RemoveKey(window);
            ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(hook->m_pOldWndProc));
        }
    } else {
        CSubclassWnd* before = head;
        while (before->m_pNext && before->m_pNext != hook) before = before->m_pNext;
        if (before->m_pNext == hook) before->m_pNext = hook->m_pNext;
    }
    hook->m_pNext = nullptr;
}

// Ends because unhooking the head makes the next older hook the head, until the key is gone.
void CSubclassWndMap::RemoveAllHooks(HWND window)
{
    while (CSubclassWnd* head = FindHook(window)) head->HookWindow(nullptr);
}

LRESULT SubclassWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Nested messages sent while a hook works must not disturb the record
    // an outer hook's Default reads.
    MSG* current = AfxGetCurrentMessage();
    const MSG saved = *current;
    current->hwnd = window;
    current->message = message;
    current->wParam = wParam;
    current->lParam = lParam;
    LRESULT result = 0;
    CSubclassWnd* head = CSubclassWndMap::Instance().FindHook(window);
    if (!head) {
        result = ::DefWindowProcW(window, message, wParam, lParam);
    } else if (message == WM_NCDESTROY) {
        // Taken first, because RemoveAllHooks clears the field in each hook.
        const WNDPROC savedProcedure = head->m_pOldWndProc;
        CSubclassWndMap::Instance().RemoveAllHooks(window);
        result = ::CallWindowProcW(savedProcedure, window, message, wParam, lParam);
    } else {
        result = head->WindowProc(message, wParam, lParam);
    }
    *current = saved;
    return result;
}
