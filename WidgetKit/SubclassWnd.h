#pragma once
// Window hooks: an object that takes over the window procedure of a window
// that already exists, without a window class of its own. Any number of
// hooks may sit on one window; the newest sees each message first and
// passes it on (WindowProc of the base, or Default) to the next older one
// and, after the oldest, to the window's own procedure. CSubclassWndMap
// keeps each hooked window's chain, newest first. At WM_NCDESTROY every
// hook of the window is removed before the saved procedure alone sees it.
// User-interface thread only; a hook must not be destroyed while hooked.
#include "Mfc/Afx.h"
// The controls' numbers before the class layer's fallback spellings of them.
#include "User/Controls.h"
#include "Mfc/AfxCtrl.h"

class CSubclassWnd : public CObject {
    DECLARE_DYNAMIC(CSubclassWnd)
public:
    CSubclassWnd() = default;
    ~CSubclassWnd() override = default;
    CSubclassWnd(const CSubclassWnd&) = delete;
    CSubclassWnd& operator=(const CSubclassWnd&) = delete;

    // Hooks the window (which must not be hooked by this object yet), or
    // with null unhooks this hook. Always TRUE.
    BOOL HookWindow(CWnd* window);
    BOOL IsHooked() const { return m_hWndHooked != nullptr; }
    HWND GetHookedHandle() const { return m_hWndHooked; }
    CWnd* GetHookedWindow() const { return m_pWndHooked; }

    // The next older hook's WindowProc, or the saved window procedure.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The shifts from screen coordinates to the hooked window's window
    // rectangle (not its client area); FALSE when there is no window.
    virtual BOOL ScreenToWindowRect(RECT* rect);
    virtual BOOL ScreenToWindowPoint(POINT* point);

protected:
    // The current message (the class layer's record, which a handler may
    // change before) passed on through the base WindowProc, never an
    // override of it.
    LRESULT Default();

private:
    friend class CSubclassWndMap;
    friend LRESULT SubclassWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    CWnd* m_pWndHooked = nullptr;
    // The hooked window's handle: calls go by it, so a temporary window
    // object (a parent found by handle) may be hooked as well.
    HWND m_hWndHooked = nullptr;
    WNDPROC m_pOldWndProc = nullptr;
    CSubclassWnd* m_pNext = nullptr;
};

class CSubclassWndMap : public CMapPtrToPtr {
public:
    static CSubclassWndMap& Instance();

    // The newest hook of the window, or null.
    CSubclassWnd* FindHook(HWND window) const;
    void AddHook(HWND window, CSubclassWnd* hook);
    void RemoveHook(CSubclassWnd* hook);
    // Newest first; the last removal puts the saved procedure back.
    void RemoveAllHooks(HWND window);

private:
    CSubclassWndMap() = default;
};

// The window procedure of every hooked window.
LRESULT SubclassWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
