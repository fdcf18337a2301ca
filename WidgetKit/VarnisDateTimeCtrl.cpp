/*
 * Skins the system's date-time control by letting it handle a message first where its content
 * matters and then painting the button over the result. Hover comes from mouse messages, while a
 * press is followed by a 100 ms timer that polls the cursor and the left button until it is up.
 * Both paths share the hot and pressed flags and the last cursor position, and both draw through
 * DrawDropButton, which does nothing without a painter.
 */
#include "VarnisDateTimeCtrl.h"

#include "VarnisEdit.h"

namespace {

constexpr UINT kQueryUiState = 0x0129; // WM_QUERYUISTATE

bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

bool LeftButtonDown() { return (::GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0; }

} // namespace

BOOL AbstractDateTimeCtrl::SubclassUpDown(CWnd* spin)
{
    if (!(GetStyle() & DTS_UPDOWN) || !spin) return 0;
    return spin->SubclassWindow(::GetWindow(m_hWnd, GW_CHILD));
}

RECT AbstractDateTimeCtrl::ClientButton() const
{
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    // The button takes the full client height and the width of a vertical scroll bar, measured
    // from the right edge.
    client.left = client.right - ::GetSystemMetrics(SM_CXVSCROLL);
    return client;
}

RECT AbstractDateTimeCtrl::ScreenButton() const
{
    RECT w;
    ::GetWindowRect(m_hWnd, &w);
    // Leaves 2 pixels at the right for the border: with a window right edge of 300 and a scroll
    // bar width of 17, the button spans 281 to 298.
    return RECT{w.right - 2 - ::GetSystemMetrics(SM_CXVSCROLL), w.top, w.right - 2, w.bottom};
}

void AbstractDateTimeCtrl::DrawDropButton(bool disabled, bool pressed, bool hot)
{
    if (!m_painter) return;
    HDC client = ::GetDC(m_hWnd);
    if (!client) return;
    CDC dc;
    dc.Attach(client);
    m_painter->DrawDropButton(&dc, ClientButton(), disabled, pressed, hot);
    // Detached so that the CDC's destructor does not delete a handle that ReleaseDC has to give
    // back.
    dc.Detach();
    ::ReleaseDC(m_hWnd, client);
}

void AbstractDateTimeCtrl::Track()
{
    m_pressed = true;
    POINT p;
    ::GetCursorPos(&p);
    RECT w;
    ::GetWindowRect(m_hWnd, &w);
    const RECT b = ScreenButton();
    const bool inWindow = Inside(w, p);
    const bool moved = p.x != m_last.x || p.y != m_last.y;
    // Crossing the window's edge is handled before plain movement, so a tick that re-enters over
    // the button shows hot, and the next move there shows pressed.
    if (!m_outside && !inWindow) {
        m_outside = true;
        m_hot = false;
        Normal();
    } else if (m_outside && inWindow) {
        m_outside = false;
        m_hot = Inside(b, p);
        if (m_hot)
            Hot();
        else
            Normal();
    } else if (!m_outside && moved) {
        m_last = p;
        m_hot = Inside(b, p);
        if (m_hot)
            Pressed();
        else
            Normal();
    } else if (m_outside && moved) {
        m_last = p;
        Normal();
    }
    // The first tick that finds the left button up ends the tracking, whatever the cursor
    // position, and clears the three flags together.
    if (!LeftButtonDown()) {
        KillTimer(kTrackTimer);
        m_pressed = m_outside = m_hot = false;
        Normal();
    }
}

void AbstractDateTimeCtrl::OnNcPaint()
{
    if (!m_painter) return;
    PaintNonClient(m_hWnd, [this](CDC* dc, const RECT& rect) { m_painter->DrawFrame(dc, rect, false); });
}

LRESULT AbstractDateTimeCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    const bool upDown = (GetStyle() & DTS_UPDOWN) != 0;
    // In up-down mode there is no drop-down button to paint or track, so these messages go
    // straight to the system's control.
    if (upDown && (message == WM_PAINT || message == WM_MOUSEMOVE || message == WM_LBUTTONUP ||
                   message == WM_NCMOUSEMOVE))
        return CWnd::WindowProc(message, wParam, lParam);
    switch (message) {
    case WM_PAINT: {
        const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
        // Painted after the system's own painting, which would otherwise cover the button. A press
        // shows only while the button is also hot.
        if (!m_hot)
            Normal();
        else if (m_pressed)
            Pressed();
        else
            Hot();
        return result;
    }
    case WM_NCPAINT: OnNcPaint(); return 0;
    case kQueryUiState:
        Pressed();
        SetTimer(kTrackTimer, 100);
        break;
    case WM_TIMER:
        if (wParam == kTrackTimer) Track();
        break;
    case WM_MOUSEMOVE: {
        // A leave request is used up by one WM_MOUSELEAVE, so each move asks again.
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, m_hWnd, 0};
        ::TrackMouseEvent(&track);
        const bool onButton = Inside(ClientButton(), CPoint(lParam));
        if (m_hot && !onButton) {
            m_hot = false;
            Normal();
        } else if (!m_hot && onButton) {
            m_hot = true;
            Hot();
        }
        if (m_pressed && !LeftButtonDown()) m_pressed = false;
        break;
    }
    case WM_LBUTTONUP: {
        const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
        if (m_pressed) {
            m_pressed = false;
            Normal();
        }
        return result;
    }
    case WM_NCMOUSEMOVE: {
        const POINT p = CPoint(lParam);
        if (wParam == HTBORDER && (p.x != m_last.x || p.y != m_last.y)) {
            m_last = p;
            Normal();
        }
        break;
    }
    case WM_SETCURSOR: {
        if (!m_pressed) break;
        POINT p;
        ::GetCursorPos(&p);
        // Screen coordinates, as in Track: whichever of the two sees a new position first records
        // it, and the other then skips the repaint.
        if (p.x != m_last.x || p.y != m_last.y) {
            m_last = p;
            if (Inside(ScreenButton(), p))
                Pressed();
            else
                Normal();
        }
        return 0;
    }
    case WM_MOUSELEAVE:
        if (m_hot) {
            m_hot = false;
            Invalidate(TRUE);
        }
        return 0;
    default: break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
