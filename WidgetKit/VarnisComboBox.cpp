#include "VarnisComboBox.h"

AbstractComboBox::~AbstractComboBox()
{
    if (m_listWindow.m_hWnd) m_listWindow.Detach();
}

void AbstractComboBox::Geometry(RECT& inner, RECT& client) const
{
    ::GetClientRect(m_hWnd, &client);
    const int e = ::GetSystemMetrics(SM_CXEDGE), t = ::GetSystemMetrics(SM_CXHTHUMB);
    inner = RECT{client.left + e, client.top + e, client.right - e - t, client.bottom - e};
}

void AbstractComboBox::DrawBackground(CDC* dc, const RECT& rect, bool disabled)
{
    if (m_painter) m_painter->DrawBackground(dc, rect, disabled);
}

void AbstractComboBox::DrawFrame(CDC* dc, const RECT& rect, bool plain)
{
    if (m_painter) m_painter->DrawFrame(dc, rect, plain);
}

void AbstractComboBox::DrawDropButton(CDC* dc, const RECT& rect, bool disabled, bool pressed, bool hot)
{
    if (m_painter) m_painter->DrawDropButton(dc, rect, disabled, pressed, hot);
}

void AbstractComboBox::DrawCombo()
{
    HDC client = ::GetDC(m_hWnd);
    if (!client) return;
    CDC dc;
    dc.Attach(client);
    RECT inner, all;
    Geometry(inner, all);
    // The system's painting of the selection stays.
    ::ExcludeClipRect(client, inner.left, inner.top, inner.right, inner.bottom);
    const bool disabled = !IsWindowEnabled();
    DrawBackground(&dc, all, disabled);
    DrawFrame(&dc, all, disabled || !m_hot);
    const int t = ::GetSystemMetrics(SM_CXHTHUMB);
    DrawDropButton(&dc, RECT{inner.right, inner.top, inner.right + t, inner.bottom}, disabled, m_pressed, m_buttonHot);
    dc.Detach();
    ::ReleaseDC(m_hWnd, client);
}

void AbstractComboBox::TrackHover(POINT point)
{
    bool redraw = false;
    if (!m_hot && !m_hoverTimer) {
        SetTimer(kHoverTimer, 100);
        m_hoverTimer = true;
        m_hot = true;
        redraw = true;
    }
    RECT inner, client;
    Geometry(inner, client);
    const int e = ::GetSystemMetrics(SM_CXEDGE);
    const CRect hover(inner.right + e + 1, inner.top, client.right, client.bottom);
    if (hover.PtInRect(point) && !m_buttonHot && !m_buttonTimer) {
        SetTimer(kButtonTimer, 100);
        m_buttonTimer = true;
        m_buttonHot = true;
        redraw = true;
    }
    if (redraw) DrawCombo();
}

void AbstractComboBox::OnTimer(UINT_PTR id)
{
    POINT cursor;
    ::GetCursorPos(&cursor);
    CRect window;
    GetWindowRect(&window);
    if (id == kHoverTimer) {
        if (!window.PtInRect(cursor)) {
            KillTimer(kHoverTimer);
            m_hoverTimer = false;
            m_hot = false;
            Invalidate(TRUE);
        }
    } else if (id == kButtonTimer) {
        RECT inner, client;
        Geometry(inner, client);
        const int e = ::GetSystemMetrics(SM_CXEDGE);
        const CRect hover(window.left + inner.right + e + 1, window.top + inner.top, window.right, window.bottom);
        if (!hover.PtInRect(cursor)) {
            KillTimer(kButtonTimer);
            m_buttonTimer = false;
            m_buttonHot = false;
            Invalidate(TRUE);
        }
    } else if (id == kDropTimer) {
        // The open list holds the mouse: the look follows it all the same.
        ::ScreenToClient(m_hWnd, &cursor);
        TrackHover(cursor);
    }
}

void AbstractComboBox::OnCloseUp()
{
    if (m_dropTimer) {
        KillTimer(kDropTimer);
        m_dropTimer = false;
    }
    if (m_listWindow.m_hWnd) {
        if (m_listPainter) m_listPainter->Install(nullptr);
        m_listWindow.Detach();
    }
    m_pressed = false;
    DrawCombo();
}

BOOL AbstractComboBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_COMMAND) {
        switch (HIWORD(wParam)) {
        case CBN_SETFOCUS:
            KillTimer(kHoverTimer);
            m_hoverTimer = false;
            m_hot = true;
            break;
        case CBN_KILLFOCUS:
            m_hot = false;
            DrawCombo();
            break;
        case CBN_DROPDOWN:
            if (!m_dropTimer) {
                SetTimer(kDropTimer, 100);
                m_dropTimer = true;
            }
            break;
        case CBN_CLOSEUP: OnCloseUp(); break;
        default: break;
        }
    }
    // The parent sees these notifications as well.
    return CComboBox::OnChildNotify(message, wParam, lParam, result);
}

LRESULT AbstractComboBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        const LRESULT result = CComboBox::WindowProc(message, wParam, lParam);
        DrawCombo();
        return result;
    }
    case WM_LBUTTONDOWN:
        m_pressed = true;
        DrawCombo();
        break;
    case WM_LBUTTONUP: m_pressed = false; break;
    case WM_CAPTURECHANGED:
        m_pressed = false;
        DrawCombo();
        break;
    case WM_SETFOCUS: {
        const LRESULT result = CComboBox::WindowProc(message, wParam, lParam);
        KillTimer(kHoverTimer);
        m_hoverTimer = false;
        m_hot = true;
        return result;
    }
    case WM_KILLFOCUS: {
        const LRESULT result = CComboBox::WindowProc(message, wParam, lParam);
        m_hot = false;
        DrawCombo();
        return result;
    }
    case WM_MOUSEMOVE: TrackHover(CPoint(lParam)); break;
    case WM_TIMER: OnTimer(static_cast<UINT_PTR>(wParam)); break;
    case WM_CTLCOLORLISTBOX: {
        HWND list = reinterpret_cast<HWND>(lParam);
        if (!m_listWindow.m_hWnd && list && m_listWindow.Attach(list)) {
            if (m_listPainter) m_listPainter->Install(&m_listWindow);
            ::RedrawWindow(list, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
        }
        break;
    }
    default: break;
    }
    return CComboBox::WindowProc(message, wParam, lParam);
}

VarnisComboBox::VarnisComboBox()
{
    SetPainter(&m_widgetPainter);
    SetListPainter(&m_scrollPainter);
}

VarnisComboBox::~VarnisComboBox()
{
    // A list still attached (the combo box went while open) is let go.
    if (AttachedList()) {
        m_scrollPainter.Install(nullptr);
    }
}
